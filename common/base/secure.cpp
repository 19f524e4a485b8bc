/*
 * Wraps system calls for secrets: explicit_bzero for wiping, getrandom for random bytes, prctl and
 * setrlimit against dumps, and mlock against swap. SecretLock rounds its secret out to whole pages
 * and counts, in one process-wide map under one mutex, how many live locks cover each page, so a
 * page is unlocked only when the last lock over it is destroyed.
 */
#include "secure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kuvo {

void secureZero(void* data, std::size_t size)
{
    if (data && size)
        explicit_bzero(data, size);
}

void randomBytes(void* data, std::size_t size)
{
    auto* p = static_cast<unsigned char*>(data);
    // getrandom may fill less than asked or be interrupted by a signal, so the loop goes on from
    // where it stopped until every byte is filled.
    while (size > 0) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "getrandom failed: %s\n", std::strerror(errno));
            std::abort();
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void protectProcessMemory()
{
    // Neither can fail for a process that lowers its own limits; were they to,
    // the program would still run, only as unprotected as any other.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

namespace {

// How many live SecretLocks hold each locked page: munlock is not counted.
std::mutex g_pagesMutex;
std::map<std::uintptr_t, int> g_lockedPages;

// Asked of the system once; a failing sysconf falls back to 4096.
std::uintptr_t pageSize()
{
    static const std::uintptr_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? std::uintptr_t(s) : std::uintptr_t(4096);
    }();
    return size;
}

} // namespace

SecretLock::SecretLock(const void* data, std::size_t size)
{
    if (!data || size == 0)
        return;
    const std::uintptr_t page = pageSize();
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds out to whole pages: with 4096-byte pages, 32 bytes at 0x1FF0 give m_first 0x1000 and
    // m_end 0x3000, two pages.
    m_first = begin / page * page;
    m_end = (begin + size + page - 1) / page * page;
    // The mutex is held across mlock and the counting, so another lock's destructor cannot unlock
    // a shared page between the two.
    const std::lock_guard guard(g_pagesMutex);
    if (::mlock(reinterpret_cast<const void*>(m_first), m_end - m_first) != 0)
        return;
    m_locked = true;
    for (std::uintptr_t p = m_first; p < m_end; p += page)
        ++g_lockedPages[p];
}

SecretLock::~SecretLock()
{
    if (!m_locked)
        return;
    const std::uintptr_t page = pageSize();
    const std::lock_guard guard(g_pagesMutex);
    for (std::uintptr_t p = m_first; p < m_end; p += page) {
        const auto it = g_lockedPages.find(p);
        if (it == g_lockedPages.end() || --it->second > 0)
            continue;
        g_lockedPages.erase(it);
        ::munlock(reinterpret_cast<const void*>(p), page);
    }
}

} // namespace kuvo
