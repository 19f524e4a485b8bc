/*
 * Holds the helpers every fuzz target uses. fail prints the broken check and aborts, and show
 * renders text or bytes readably for its messages. AllocationWatch counts allocations through the
 * sanitizer's malloc and free hooks: the hooks update shared atomic counters only while at least
 * one watch is alive, and each new watch resets them. Input hands out fuzzed bytes from the front
 * as bytes, bounded numbers and slices. useCryptCatalogue loads the English texts.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "common/core/catalogue.h"
#include "common/core/lang.h"

// The sanitizer runtimes' allocator hooks; absent (null) in a build without one.
extern "C" {
// Declared weak, so in a build without a sanitizer both names resolve to null.
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace kuvo::fuzz {

void fail(const char* what, const char* file, int line, const std::string& detail)
{
    std::fprintf(stderr, "\n*** invariant broken at %s:%d: %s\n", file, line, what);
    if (!detail.empty())
        std::fprintf(stderr, "*** %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string show(const QString& text)
{
    std::string out = "\"";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
            out += char(u);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u));
            out += buf;
        }
    }
    return out + "\"";
}

std::string show(const QByteArray& bytes)
{
    std::string out;
    for (const char c : bytes) {
        char buf[4];
        // Two upper-case hex digits per byte: "AB" shows as 4142.
        std::snprintf(buf, sizeof buf, "%02X", unsigned(std::uint8_t(c)));
        out += buf;
    }
    return out;
}

namespace {

// Count of live watches; the hooks do nothing while it is zero.
std::atomic<int> g_watches{0};
std::atomic<std::size_t> g_largest{0};
// Signed, because freeing a block allocated before the watch started can take it below zero.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void onMalloc(const volatile void*, std::size_t size)
{
    if (g_watches.load(std::memory_order_relaxed) == 0)
        return;
    std::size_t largest = g_largest.load(std::memory_order_relaxed);
    // Retries with the freshly read value until size is no longer larger or the swap succeeds.
    while (size > largest && !g_largest.compare_exchange_weak(largest, size))
        ;
    const long long live = g_live.fetch_add((long long)size) + (long long)size;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live))
        ;
}

void onFree(const volatile void* p)
{
    if (g_watches.load(std::memory_order_relaxed) == 0 || !p)
        return;
    // The free hook gets no size, so the sanitizer is asked how large the block was.
    g_live.fetch_sub((long long)__sanitizer_get_allocated_size(p));
}

bool installHooks()
{
    // Evaluated once; true only when both functions exist and installing the hooks returns
    // nonzero.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_get_allocated_size &&
                                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

void resetCounters()
{
    g_largest = 0;
    g_live = 0;
    g_peak = 0;
}

// Where the self-test keeps its block, so that the allocation cannot be optimised away.
void* volatile g_sink = nullptr;

} // namespace

bool AllocationWatch::watching()
{
    static const bool works = [] {
        if (!installHooks())
            return false;
        // A watch that saw nothing would pass every check: it must see this.
        resetCounters();
        g_watches.fetch_add(1);
        // A 3 MiB block allocated while counting; it is freed after counting stops, so it does not
        // lower the figures.
        g_sink = std::malloc(3 << 20);
        g_watches.fetch_sub(1);
        std::free(g_sink);
        const bool seen = g_largest.load() >= (3u << 20) && g_peak.load() >= (3 << 20);
        FUZZ_CHECK(seen, "the allocator hooks are installed but report nothing");
        return true;
    }();
    return works;
}

AllocationWatch::AllocationWatch()
{
    watching();
    // Each watch measures from zero; a second live watch resets the first one's figures too.
    resetCounters();
    g_watches.fetch_add(1);
}

AllocationWatch::~AllocationWatch()
{
    g_watches.fetch_sub(1);
}

std::size_t AllocationWatch::largest() const
{
    return g_largest.load();
}

std::size_t AllocationWatch::peak() const
{
    // A negative peak (more freed than allocated) reads as 0.
    return std::size_t(std::max(0LL, g_peak.load()));
}

std::uint8_t Input::byte()
{
    if (m_left == 0)
        return 0;
    --m_left;
    return *m_data++;
}

std::uint32_t Input::number(std::uint32_t most)
{
    if (most == 0)
        return 0;
    std::uint64_t value = 0;
    // One byte per 8 bits of most: most = 300 reads two bytes, and 0x01 0x2C gives 300, then 300 %
    // 301 = 300. Fewer bytes are read once the input runs out.
    for (std::uint64_t range = most; range > 0 && m_left > 0; range >>= 8)
        value = value << 8 | byte();
    return std::uint32_t(value % (std::uint64_t(most) + 1));
}

QByteArray Input::bytes(std::size_t most)
{
    // A count above the bytes left is cut to what is left; a most above 32 bits is capped.
    const std::size_t n =
        std::min<std::size_t>(number(std::uint32_t(std::min<std::size_t>(most, 0xFFFFFFFF))), m_left);
    QByteArray out(reinterpret_cast<const char*>(m_data), qsizetype(n));
    m_data += n;
    m_left -= n;
    return out;
}

QByteArray Input::rest()
{
    QByteArray out(reinterpret_cast<const char*>(m_data), qsizetype(m_left));
    m_data += m_left;
    m_left = 0;
    return out;
}

void useCryptCatalogue()
{
    setActiveCatalogue(Catalogue::fromResource(QStringLiteral(":/catalogue/crypt.tsv")));
    LangOffset = kOffsetEnglish;
}

} // namespace kuvo::fuzz
