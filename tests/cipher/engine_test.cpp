// The block engines: each hardware engine against the portable one on random
// keys and blocks, on CBC runs of every length the interleaved loops treat
// differently, on odd buffer addresses and in place, and on chains continued
// across pieces; and how the engine for a key is chosen.
#include "crypt/cipher/block_engine.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

using namespace cipher_test;
using kuvo::CRijndael;
using kuvo::rijndael::BlockEngine;

namespace {

// Searches the engines available for Nb = 8 by name and throws invalid_argument if none matches. A
// parameter naming an absent engine then fails its case instead of silently testing a different
// engine.
const BlockEngine& engineNamed(const std::string& name)
{
    for (const BlockEngine* engine : kuvo::rijndael::availableEngines(8))
        if (name == engine->name)
            return *engine;
    throw std::invalid_argument("no block engine " + name);
}

// Returns only the hardware engines. On a processor without any, the list is empty and the suites
// built from it stay uninstantiated.
std::vector<std::string> hardwareEngineNames()
{
    std::vector<std::string> names;
    for (const BlockEngine* engine : kuvo::rijndael::hardwareEngines(8))
        names.push_back(engine->name);
    return names;
}

// A key schedule for Nb = 8; which engine the object would pick is beside the point.
struct Keyed {
    // Generates tables and keys a private CRijndael with a random key of nk words. The cases then
    // drive the engine functions directly with that object's tables and schedule.
    Keyed(std::mt19937& rng, int nk)
    {
        cipher.gentables();
        cipher.gkey(8, nk, randomBytes(rng, std::size_t(4 * nk)));
    }
    const kuvo::rijndael::Tables& tables() const { return cipher.tables(); }
    const kuvo::rijndael::KeySchedule& key() const { return cipher.keySchedule(); }
    CRijndael cipher;
};

enum class Direction { Encrypt, Decrypt };

// Picks the engine's CBC encrypt or decrypt function by direction. chain holds the running 32-byte
// chaining value and is updated by the call, which lets a later call continue the same chain.
void cbc(const BlockEngine& engine, Direction d, const Keyed& k, std::uint8_t* chain, const std::uint8_t* in,
         std::uint8_t* out, std::size_t blocks)
{
    (d == Direction::Encrypt ? engine.encryptCbc : engine.decryptCbc)(k.tables(), k.key(), chain, in, out,
                                                                      blocks);
}

// --- Single blocks on random keys of every length ---------------------------------

class HardwareEngine : public testing::TestWithParam<std::string> {};

TEST_P(HardwareEngine, SingleBlocksMatchThePortableEngine)
{
    const BlockEngine& hw = engineNamed(GetParam());
    const BlockEngine& portable = kuvo::rijndael::portableEngine(8);
    std::mt19937 rng(14);
    for (int nk : {4, 6, 8}) {
        for (int t = 0; t < 100; ++t) {
            const Keyed k(rng, nk);
            for (int b = 0; b < 8; ++b) {
                const Bytes plain = randomBytes(rng, 32);
                Bytes want(32), got(32), back(32);
                portable.encrypt(k.tables(), k.key(), plain.data(), want.data());
                hw.encrypt(k.tables(), k.key(), plain.data(), got.data());
                ASSERT_EQ(got, want) << "Nk " << nk << " block " << toHex(plain);
                hw.decrypt(k.tables(), k.key(), got.data(), back.data());
                ASSERT_EQ(back, plain);
                portable.decrypt(k.tables(), k.key(), plain.data(), want.data());
                hw.decrypt(k.tables(), k.key(), plain.data(), got.data());
                ASSERT_EQ(got, want);

                // In place.
                Bytes buff = plain;
                hw.encrypt(k.tables(), k.key(), buff.data(), buff.data());
                hw.decrypt(k.tables(), k.key(), buff.data(), buff.data());
                ASSERT_EQ(buff, plain);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, HardwareEngine, testing::ValuesIn(hardwareEngineNames()),
                         [](const auto& info) { return testName(info.param); });
// A processor without AES instructions has none to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HardwareEngine);

// --- CBC runs: lengths, buffer addresses, in place ---------------------------------

struct Run {
    std::size_t blocks;
    std::size_t inOffset; // bytes past a 64-byte boundary
    std::size_t outOffset;
    // When this is set, outOffset is not used, because the output goes to the input's own address.
    bool inPlace;
};

void PrintTo(const Run& r, std::ostream* os)
{
    *os << r.blocks << " blocks" << (r.inPlace ? " in place" : "") << ", in at +" << r.inOffset
        << ", out at +" << r.outOffset;
}

void PrintTo(Direction d, std::ostream* os)
{
    *os << (d == Direction::Encrypt ? "encrypt" : "decrypt");
}

std::string runName(const Run& r)
{
    // For example, 9 blocks in place at +7 and +7 is named Blocks9_InPlace_In7_Out7. Zero offsets
    // add nothing to the name.
    std::string name = "Blocks" + std::to_string(r.blocks);
    if (r.inPlace)
        name += "_InPlace";
    if (r.inOffset || r.outOffset)
        name += "_In" + std::to_string(r.inOffset) + "_Out" + std::to_string(r.outOffset);
    return name;
}

std::vector<Run> runs()
{
    std::vector<Run> all;
    // Every tail of the loops that take four and eight blocks at a time, over a
    // few rounds of each, and stretches as long as the piecewise calls hand over.
    for (std::size_t b = 0; b <= 26; ++b)
        all.push_back({b, 0, 0, false});
    // Lengths just below, at and above 32, 500 and 1000 blocks.
    for (std::size_t b : {31u, 32u, 33u, 499u, 500u, 1001u})
        all.push_back({b, 0, 0, false});
    // Small block counts combined with input and output offsets up to 47 bytes past the boundary,
    // including input and output offsets that differ.
    for (std::size_t b : {1u, 3u, 7u, 8u, 9u, 17u})
        for (auto [in, out] : {std::pair{1, 0}, {0, 3}, {5, 13}, {15, 31}, {33, 47}})
            all.push_back({b, std::size_t(in), std::size_t(out), false});
    for (std::size_t b : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 100u})
        all.push_back({b, 0, 0, true});
    // In place at the same odd offset for input and output.
    for (std::size_t b : {1u, 9u, 17u})
        all.push_back({b, 7, 7, true});
    return all;
}

// The portable engine too: against itself it shows that it may work in place.
class CbcRun : public testing::TestWithParam<std::tuple<std::string, Run, Direction>> {};

TEST_P(CbcRun, MatchesThePortableEngine)
{
    const auto& [name, run, direction] = GetParam();
    const BlockEngine& hw = engineNamed(name);
    // The seed is derived from the run so each case repeats on rerun. For example, 9 blocks at +1
    // and +0 give 9·131 + 7 + 0 = 1186.
    std::mt19937 rng(unsigned(run.blocks * 131 + run.inOffset * 7 + run.outOffset));
    const Keyed k(rng, 8);
    const std::size_t n = 32 * run.blocks;

    const Bytes input = randomBytes(rng, n);
    const Bytes chainIn = randomBytes(rng, 32);
    Bytes want(n);
    Bytes wantChain = chainIn;
    // Expected output and final chain come from the portable engine on plain vector buffers.
    cbc(kuvo::rijndael::portableEngine(8), direction, k, wantChain.data(), input.data(), want.data(),
        run.blocks);

    // Guard bytes all round show writes out of bounds.
    constexpr std::size_t guard = 64;
    // Both buffers start as the same random fill. Its extra 192 bytes leave the 64 guard bytes
    // before the data, plus at least 64 bytes after it, even at the largest offset of 47.
    const Bytes fill = randomBytes(rng, n + 2 * guard + 64);
    Bytes inBuffer = fill, outBuffer = fill;
    std::uint8_t* in = inBuffer.data() + guard + run.inOffset;
    std::uint8_t* out = run.inPlace ? in : outBuffer.data() + guard + run.outOffset;
    if (n > 0) // no blocks: input.data() may be null
        std::memcpy(in, input.data(), n);
    const Bytes inBefore = inBuffer;
    Bytes chain = chainIn;
    cbc(hw, direction, k, chain.data(), in, out, run.blocks);

    EXPECT_EQ(Bytes(out, out + n), want);
    EXPECT_EQ(chain, wantChain);
    Bytes& written = run.inPlace ? inBuffer : outBuffer;
    // Everything in the written buffer before the output, and after its n bytes, must still equal
    // the fill, so any stray write shows up.
    const std::size_t at = std::size_t(out - written.data());
    EXPECT_EQ(Bytes(written.begin(), written.begin() + std::ptrdiff_t(at)),
              Bytes(fill.begin(), fill.begin() + std::ptrdiff_t(at)));
    EXPECT_EQ(Bytes(written.begin() + std::ptrdiff_t(at + n), written.end()),
              Bytes(fill.begin() + std::ptrdiff_t(at + n), fill.end()));
    // With separate buffers, the whole input buffer, guards included, must also be unchanged.
    if (!run.inPlace) {
        EXPECT_EQ(inBuffer, inBefore);
    }
}

std::string cbcRunName(const testing::TestParamInfo<CbcRun::ParamType>& info)
{
    const auto& [name, run, direction] = info.param;
    // For example, Blocks3 on some engine in the decrypt direction gets that engine's test name
    // followed by _Decrypt_Blocks3.
    return testName(name) + (direction == Direction::Encrypt ? "_Encrypt_" : "_Decrypt_") + runName(run);
}

INSTANTIATE_TEST_SUITE_P(Engines, CbcRun,
                         testing::Combine(testing::ValuesIn(engineNames()), testing::ValuesIn(runs()),
                                          testing::Values(Direction::Encrypt, Direction::Decrypt)),
                         cbcRunName);

// --- A chain continued across two pieces, split at every block ----------------------

constexpr std::size_t kSplitMessageBlocks = 19;

class SplitChain : public testing::TestWithParam<std::tuple<std::string, std::size_t>> {};

TEST_P(SplitChain, TwoPiecesEqualOneRunOnThePortableEngine)
{
    // The 19-block message is cut after block split, for every split from 0 to 19. The two pieces
    // share one chain. At 0 and 19 one piece is empty, so a zero-block call must leave the chain
    // as it found it.
    const auto& [name, split] = GetParam();
    const BlockEngine& hw = engineNamed(name);
    std::mt19937 rng(unsigned(split + 1));
    const Keyed k(rng, 8);
    const std::size_t n = 32 * kSplitMessageBlocks;
    const Bytes input = randomBytes(rng, n);
    const Bytes chainIn = randomBytes(rng, 32);

    for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
        SCOPED_TRACE(d == Direction::Encrypt ? "encrypt" : "decrypt");
        Bytes want(n), wantChain = chainIn;
        cbc(kuvo::rijndael::portableEngine(8), d, k, wantChain.data(), input.data(), want.data(),
            kSplitMessageBlocks);

        Bytes got(n), chain = chainIn;
        cbc(hw, d, k, chain.data(), input.data(), got.data(), split);
        cbc(hw, d, k, chain.data(), input.data() + 32 * split, got.data() + 32 * split,
            kSplitMessageBlocks - split);
        EXPECT_EQ(got, want);
        EXPECT_EQ(chain, wantChain);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SplitChain,
                         testing::Combine(testing::ValuesIn(hardwareEngineNames()),
                                          testing::Range(std::size_t(0), kSplitMessageBlocks + 1)),
                         [](const auto& info) {
                             return testName(std::get<0>(info.param)) + "_AfterBlock" +
                                    std::to_string(std::get<1>(info.param));
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SplitChain);

// --- Choice of engine ---------------------------------------------------------------

// Sets or removes KUVO_CIPHER_ENGINE for one test and puts the old value back.
class EngineVariable {
public:
    explicit EngineVariable(const char* value)
    {
        // Saves any current value before changing it. A null value removes the variable.
        if (const char* old = std::getenv(kName))
            saved_ = old;
        value ? setenv(kName, value, 1) : unsetenv(kName);
    }
    // Puts the saved value back, or removes the variable if there was none before.
    ~EngineVariable() { saved_ ? setenv(kName, saved_->c_str(), 1) : unsetenv(kName); }

private:
    static constexpr const char* kName = "KUVO_CIPHER_ENGINE";
    std::optional<std::string> saved_;
};

// Returns the engine a fresh object picks when keyed for block size nb with a fixed 8-word key,
// under the current variable and forcing.
std::string keyedEngine(int nb)
{
    CRijndael c;
    c.gentables();
    c.gkey(nb, 8, Bytes(32, 1));
    return c.engineName();
}

TEST(EngineChoice, BestAvailableUnlessThePortableOneIsAskedFor)
{
    // engineNames(8) puts portable first and the best engine last. Blocks of 4 or 6 words have
    // only the portable engine.
    const std::vector<std::string> names = engineNames(8);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "portable");
    EXPECT_EQ(engineNames(4), std::vector<std::string>{"portable"});
    EXPECT_EQ(engineNames(6), std::vector<std::string>{"portable"});
    testing::Test::RecordProperty("best_engine", names.back());

    {
        EngineVariable unset(nullptr);
        EXPECT_EQ(keyedEngine(8), names.back());
        EXPECT_EQ(keyedEngine(4), "portable");
    }
    {
        // Setting the variable to aesni still yields the best engine. Only the value portable is
        // shown to change the choice.
        EngineVariable other("aesni");
        EXPECT_EQ(keyedEngine(8), names.back());
    }
    {
        // The variable selects portable here, but a forced engine below takes precedence over it.
        EngineVariable portable("portable");
        EXPECT_EQ(keyedEngine(8), "portable");
        // A test may still ask for a particular engine.
        ForcedEngine forced(names.back());
        EXPECT_EQ(keyedEngine(8), names.back());
    }
}

#if defined(__x86_64__)
TEST(EngineChoice, AProcessorWithAesInstructionsGetsAHardwareEngine)
{
    // The case runs only on x86-64 with AES and SSE4.1. There it requires at least one engine
    // besides portable; otherwise it is skipped.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("aes") || !__builtin_cpu_supports("sse4.1"))
        GTEST_SKIP() << "no AES instructions here";
    EXPECT_GE(engineNames(8).size(), 2u);
}
#endif

TEST(EngineChoice, ForcingAnEngine)
{
    EngineVariable unset(nullptr);
    const std::string best = engineNames(8).back();
    CRijndael noKey;
    // An object that has no key reports an empty engine name.
    EXPECT_STREQ(noKey.engineName(), "");

    // An unknown name is refused, and the choice stays the best engine.
    EXPECT_FALSE(kuvo::rijndael::forceEngine("no-such-engine"));
    EXPECT_EQ(keyedEngine(8), best);
    {
        ForcedEngine forced("portable");
        EXPECT_EQ(keyedEngine(8), "portable");
    }
    EXPECT_EQ(keyedEngine(8), best);
    {
        // An engine for 256-bit blocks leaves other block sizes to the normal choice.
        ForcedEngine forced(best);
        EXPECT_EQ(keyedEngine(4), "portable");
    }
    // The key keeps the engine it was set up with.
    CRijndael c;
    c.gentables();
    {
        ForcedEngine forced("portable");
        // The key is set while the forcing is in effect; the engine name is read after the
        // forcing's scope has ended.
        c.gkey(8, 8, Bytes(32, 1));
    }
    EXPECT_STREQ(c.engineName(), "portable");
}

} // namespace
