// Small helpers for secrets: wiping memory, drawing random bytes, keeping them
// out of swap and core files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kuvo {

// Overwrites memory in a way the optimiser may not drop.
void secureZero(void* data, std::size_t size);

template <typename Container> void secureZero(Container& c)
{
    if (!c.empty())
        secureZero(c.data(), c.size() * sizeof(c[0]));
}

// Fills the buffer from the system's cryptographic generator (getrandom).
// Aborts the process if the generator fails: weak randomness is never used.
void randomBytes(void* data, std::size_t size);

// Keeps this process's memory, passphrases and keys among it, out of core files
// and away from other processes of the same user (ptrace, /proc/PID/mem): the
// process is made non-dumpable and its core size 0. Every program calls it first
// thing in main.
void protectProcessMemory();

// Keeps the pages of a secret in RAM while it lives (mlock), so they are never
// written to swap. Best effort: where RLIMIT_MEMLOCK leaves no room nothing is
// locked and the program goes on. A page shared by several secrets stays locked
// until the last of them goes.
class SecretLock {
public:
    SecretLock(const void* data, std::size_t size);
    // A secret held by value (a key array).
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    explicit SecretLock(const T& secret) : SecretLock(&secret, sizeof secret) {}
    ~SecretLock();
    SecretLock(const SecretLock&) = delete;
    SecretLock& operator=(const SecretLock&) = delete;
    bool locked() const { return m_locked; }

private:
    std::uintptr_t m_first = 0; // first page
    std::uintptr_t m_end = 0;   // one past the last page
    bool m_locked = false;
};

} // namespace kuvo
