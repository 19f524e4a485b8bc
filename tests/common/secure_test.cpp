// Keeping secrets out of core files and swap.
#include <array>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/base/secure.h"
#include "crypt/cipher/rijndael.h"

namespace {

// Locked memory of this process in KiB (VmLck of /proc/self/status).
long lockedKiB()
{
    // Reads the number after "VmLck:" as KiB, or returns -1 when no such line is found.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// AddressSanitizer replaces mlock and munlock with calls that lock nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLockingWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLockingWorks = false;
#else
constexpr bool kLockingWorks = true;
#endif
#else
constexpr bool kLockingWorks = true;
#endif

// A process with euid 0 counts as having room. Otherwise the soft limit must be unlimited or cover
// the bytes plus a 64 KiB margin; four 4096-byte pages, for example, need 16384 + 65536 = 81920
// bytes.
bool roomToLock(std::size_t bytes)
{
    rlimit limit{};
    if (::geteuid() == 0)
        return true;
    return ::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 &&
           (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= bytes + 64 * 1024);
}

// Run in a forked child so the test process keeps its own settings. The child must end up
// non-dumpable, with soft and hard core limits of 0. rlimit starts at {1, 1} so only a successful
// getrlimit can pass, and _exit skips the test framework's teardown in the copy.
TEST(ProtectProcessMemory, LeavesNoCoreToWrite)
{
    // In a child: the test process itself stays as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kuvo::protectProcessMemory();
        rlimit core{1, 1};
        const bool ok = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && ::getrlimit(RLIMIT_CORE, &core) == 0 &&
                        core.rlim_cur == 0 && core.rlim_max == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SecretLock, KeepsSharedPagesLockedUntilTheLastSecretGoes)
{
    if (!kLockingWorks)
        GTEST_SKIP() << "AddressSanitizer makes mlock lock nothing";
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!roomToLock(std::size_t(4 * page)))
        GTEST_SKIP() << "RLIMIT_MEMLOCK leaves no room to lock memory here";
    // Two secrets on one page, a third spanning the page boundary behind it.
    void* raw = nullptr;
    // Three page-aligned pages. first (offset 0, 32 bytes) and the key (offset 64) share page 0,
    // while across starts 8 bytes before page 1 and runs into it. The expected VmLck is +1 page,
    // then +2, back to +1 while first still holds page 0, and finally the starting value: locks
    // are counted per page.
    ASSERT_EQ(::posix_memalign(&raw, std::size_t(page), std::size_t(3 * page)), 0);
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(raw), &std::free);
    const long before = lockedKiB();
    ASSERT_GE(before, 0);
    const long pageKiB = page / 1024;
    {
        kuvo::SecretLock first(buffer.get(), 32);
        ASSERT_TRUE(first.locked());
        EXPECT_EQ(lockedKiB(), before + pageKiB);
        {
            // The key is built in place at offset 64, and SecretLock takes its size from the
            // object, 32 bytes.
            const auto* key = new (buffer.get() + 64) std::array<std::uint8_t, 32>{};
            kuvo::SecretLock second(*key);
            kuvo::SecretLock across(buffer.get() + page - 8, 16);
            EXPECT_TRUE(second.locked() && across.locked());
            EXPECT_EQ(lockedKiB(), before + 2 * pageKiB);
        }
        // The first page still holds a live secret.
        EXPECT_EQ(lockedKiB(), before + pageKiB);
    }
    EXPECT_EQ(lockedKiB(), before);
}

TEST(SecretLock, WithoutRoomTheProgramGoesOn)
{
    if (!kLockingWorks)
        GTEST_SKIP() << "AddressSanitizer makes mlock lock nothing";
    // The child forbids all locking. A root process ignores the limit, so it drops to uid 65534
    // and exits with 3 if that fails. Exit code 0 means the lock reported failure and the program
    // carried on to zero the secret.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No locking allowed at all (a privileged process ignores the limit: drop it too).
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_MEMLOCK, &none);
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(3);
        char secret[64] = "a passphrase";
        kuvo::SecretLock lock(secret, sizeof secret);
        kuvo::secureZero(secret, sizeof secret);
        ::_exit(lock.locked() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SecretLock, CipherKeySchedulesStayOutOfSwap)
{
    if (!kLockingWorks)
        GTEST_SKIP() << "AddressSanitizer makes mlock lock nothing";
    // Constructing a cipher locks its key schedule, so VmLck rises. The heap object's destruction
    // must return VmLck to where it started.
    if (!roomToLock(sizeof(kuvo::CRijndael) + 2 * std::size_t(::sysconf(_SC_PAGESIZE))))
        GTEST_SKIP() << "RLIMIT_MEMLOCK leaves no room to lock memory here";
    const long before = lockedKiB();
    {
        auto cipher = std::make_unique<kuvo::CRijndael>();
        EXPECT_TRUE(cipher->keyScheduleLocked());
        EXPECT_GT(lockedKiB(), before);
    }
    EXPECT_EQ(lockedKiB(), before);
}

} // namespace
