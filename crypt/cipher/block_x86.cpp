// Rijndael-256 (Nb = 8, 14 rounds) on the processor's AES round instructions.
//
// The 256-bit state lives in two 128-bit halves, columns 0-3 and 4-7. AESENC is
// ShiftRows, SubBytes, MixColumns and AddRoundKey on four columns; Rijndael-256
// shifts rows 1, 2 and 3 by 1, 3 and 4 of eight columns, so some bytes cross
// between the halves. Before each round the crossing bytes are exchanged and each
// half is shuffled so that the instruction's own ShiftRows carries every byte to
// its place. Decryption is the equivalent inverse cipher: AESDEC with the
// InvMixColumn-transformed round keys gkey keeps in RoundKeysInverse.
//
// The exchange costs two dependent one-cycle steps per round, in one of three ways:
// - blend the crossing bytes over (PBLENDVB), then shuffle each half (PSHUFB);
// - shuffle each half twice, keeping only its own or only the other half's bytes,
//   and OR the two;
// - shuffle each half, then pick bytes from the two with VPTERNLOGD.
// CBC encryption is serial, so the latency of a round is what counts there;
// decryption runs several blocks side by side and counts instructions.
//
// Three engines, each used only where the processor reports what it needs:
//   "aesni"        AES-NI, SSE4.1       blend; decryption four blocks at a time
//   "vaes"         + VAES, AVX2         decryption eight blocks at a time, the
//                                       same half of two blocks in one 256-bit
//                                       register, shuffle and OR; encryption as aesni
//   "vaes-avx512"  + AVX-512 F and VL   VPTERNLOGD in both directions
//
// The choice is made at run time with __builtin_cpu_supports, and each engine's
// functions carry their own target attribute: the library itself needs no more
// than x86-64 and runs, on the portable engine, on any processor.
#include "crypt/cipher/block_engine.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define KUVO_X86_ENGINES 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kuvo::rijndael {

#if KUVO_X86_ENGINES

namespace {

constexpr int kRounds = 14;
constexpr int kBlock = 32;
// Serial encryption needs each plaintext block only at the end of the block
// before, too late to hide a miss; input and output are asked for 16 blocks ahead.
constexpr std::uintptr_t kPrefetchAhead = 16 * kBlock;
// ShiftRow offsets of rows 0..3 for eight columns.
constexpr int kShiftRow[4] = {0, 1, 3, 4};

// --- Masks, derived from the row shifts and checked at compile time -----------

struct Bytes16 {
    std::uint8_t b[16];
    constexpr bool operator==(const Bytes16&) const = default;
};

struct Source {
    int half;
    int pos; // column within the half
};

// Where the byte comes from that the round instruction on half `half` needs in
// row r of column p: its own (Inv)ShiftRows carries that byte to column o of the
// half, which Rijndael-256's row shift fills from column o + 4*half ± offset.
constexpr Source roundSource(bool inverse, int half, int p, int r)
{
    const int o = inverse ? (p + r) & 3 : (p - r) & 3;
    const int column = 4 * half + o;
    const int from = inverse ? (column - kShiftRow[r]) & 7 : (column + kShiftRow[r]) & 7;
    return {from / 4, from % 4};
}

// 0x80 where a half takes the other half's byte at the same place.
constexpr Bytes16 blendMask(bool inverse)
{
    Bytes16 v{};
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 4; ++r) {
            const Source s = roundSource(inverse, 0, p, r);
            if (s.half != 0)
                v.b[4 * s.pos + r] = 0x80;
        }
    return v;
}

// The byte shuffle that follows the blend.
constexpr Bytes16 shuffleMask(bool inverse)
{
    Bytes16 v{};
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 4; ++r)
            v.b[4 * p + r] = std::uint8_t(4 * roundSource(inverse, 0, p, r).pos + r);
    return v;
}

// One blend mask and one shuffle serve both halves, the blend's operands swapped.
constexpr bool masksServeBothHalves(bool inverse)
{
    const Bytes16 blend = blendMask(inverse);
    const Bytes16 shuffle = shuffleMask(inverse);
    for (int h = 0; h < 2; ++h)
        for (int p = 0; p < 4; ++p)
            for (int r = 0; r < 4; ++r) {
                const Source s = roundSource(inverse, h, p, r);
                if (shuffle.b[4 * p + r] != 4 * s.pos + r || (blend.b[4 * s.pos + r] != 0) != (s.half != h))
                    return false;
            }
    return true;
}

static_assert(masksServeBothHalves(false) && masksServeBothHalves(true));
static_assert(blendMask(false) ==
              Bytes16{0, 0x80, 0x80, 0x80, 0, 0, 0x80, 0x80, 0, 0, 0x80, 0x80, 0, 0, 0, 0x80});
static_assert(shuffleMask(false) == Bytes16{0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3});
static_assert(blendMask(true) ==
              Bytes16{0, 0, 0, 0x80, 0, 0, 0x80, 0x80, 0, 0, 0x80, 0x80, 0, 0x80, 0x80, 0x80});
static_assert(shuffleMask(true) == Bytes16{0, 1, 14, 15, 4, 5, 2, 3, 8, 9, 6, 7, 12, 13, 10, 11});

enum Way { kBlend, kShuffleOr, kTernary };

// The two constants each way works with.
struct CrossMasks {
    Bytes16 first;
    Bytes16 second;
};

constexpr CrossMasks crossMasks(Way way, bool inverse)
{
    const Bytes16 blend = blendMask(inverse);
    const Bytes16 shuffle = shuffleMask(inverse);
    if (way == kBlend)
        return {blend, shuffle};
    // Shuffled first: whether the byte that lands at i comes from the other half.
    Bytes16 own{}, other{}, pick{};
    for (int i = 0; i < 16; ++i) {
        const bool crosses = blend.b[shuffle.b[i]] != 0;
        own.b[i] = crosses ? 0x80 : shuffle.b[i]; // PSHUFB writes zero for 0x80
        other.b[i] = crosses ? shuffle.b[i] : 0x80;
        pick.b[i] = crosses ? 0xFF : 0x00;
    }
    return way == kShuffleOr ? CrossMasks{own, other} : CrossMasks{shuffle, pick};
}

// --- One kernel source, compiled once per engine --------------------------------

#define KUVO_INLINE inline __attribute__((always_inline))

const std::uint8_t* bytes(const std::uint32_t* words)
{
    return reinterpret_cast<const std::uint8_t*>(words);
}

// An address past the buffer is fine for a prefetch, but not as a pointer.
const char* ahead(const void* p)
{
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + kPrefetchAhead);
}

namespace aesni {
#define KUVO_TARGET __attribute__((target("aes,ssse3,sse4.1")))
#define KUVO_ENCRYPT 1
#define KUVO_WIDE 0
constexpr Way kSerialWay = kBlend;
constexpr Way kParallelWay = kBlend;
#include "crypt/cipher/block_x86_kernels.inc"
#undef KUVO_TARGET
#undef KUVO_ENCRYPT
#undef KUVO_WIDE
} // namespace aesni

// Encrypts with aesni's code: on recent Intel cores the SSE form of PBLENDVB takes
// one cycle, its VEX form (the only one in AVX code) two or three.
namespace vaes {
#define KUVO_TARGET __attribute__((target("aes,ssse3,sse4.1,avx,avx2,vaes")))
#define KUVO_ENCRYPT 0
#define KUVO_WIDE 1
constexpr Way kParallelWay = kShuffleOr;
#include "crypt/cipher/block_x86_kernels.inc"
#undef KUVO_TARGET
#undef KUVO_ENCRYPT
#undef KUVO_WIDE
} // namespace vaes

namespace avx512 {
#define KUVO_TARGET __attribute__((target("aes,ssse3,sse4.1,avx,avx2,vaes,avx512f,avx512vl")))
#define KUVO_ENCRYPT 1
#define KUVO_WIDE 1
constexpr Way kSerialWay = kTernary;
constexpr Way kParallelWay = kTernary;
#include "crypt/cipher/block_x86_kernels.inc"
#undef KUVO_TARGET
#undef KUVO_ENCRYPT
#undef KUVO_WIDE
} // namespace avx512

// --- Engines ---------------------------------------------------------------------

// A single block is CBC of one block after an all-zero chain, so the block calls
// run the very code the stream calls do.
template <auto Cbc>
void single(const Tables& t, const KeySchedule& k, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint8_t chain[kBlock] = {};
    Cbc(t, k, chain, in, out, 1);
}

template <auto Encrypt, auto Decrypt> constexpr BlockEngine engine(const char* name)
{
    return {name, single<Encrypt>, single<Decrypt>, Encrypt, Decrypt};
}

constexpr BlockEngine kAesni = engine<aesni::encryptCbc, aesni::decryptCbc>("aesni");
constexpr BlockEngine kVaes = engine<aesni::encryptCbc, vaes::decryptCbc>("vaes");
constexpr BlockEngine kVaes512 = engine<avx512::encryptCbc, avx512::decryptCbc>("vaes-avx512");

// CPUID leaf 7, ECX bit 9: clang 14 cannot name VAES to __builtin_cpu_supports.
bool processorHasVaes()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 9));
}

} // namespace

std::vector<const BlockEngine*> hardwareEngines(int nb)
{
    if (nb != 8)
        return {};
    static const std::vector<const BlockEngine*> engines = [] {
        __builtin_cpu_init();
        // AVX2 and AVX-512 are reported only where the system also saves the
        // wider registers, which VAES needs as well.
        const bool aes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3") &&
                         __builtin_cpu_supports("sse4.1");
        const bool vaes = aes && __builtin_cpu_supports("avx2") && processorHasVaes();
        const bool avx512 = vaes && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
        std::vector<const BlockEngine*> found;
        if (aes)
            found.push_back(&kAesni);
        if (vaes)
            found.push_back(&kVaes);
        if (avx512)
            found.push_back(&kVaes512);
        return found;
    }();
    return engines;
}

#else

std::vector<const BlockEngine*> hardwareEngines(int)
{
    return {};
}

#endif

} // namespace kuvo::rijndael
