// The block cipher: published known answers, agreement with a plain
// implementation from the definition, the generated tables and misuse. The
// block-level tests run on every block engine this processor has.
#include "crypt/cipher/rijndael.h"
#include "reference_rijndael.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace cipher_test;
using kuvo::CRijndael;

namespace {

// nb and nk are the block and key lengths in 32-bit words, passed straight to gkey. key, plain and
// cipher are hex strings for one key, one block and its ciphertext.
struct KnownAnswer {
    const char* name;
    int nb;
    int nk;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Builds a 32-byte key whose byte j is 2j + 10. Byte 0 is 0x0a and byte 31 is 2·31 + 10 = 72,
// which is 0x48.
std::string keyBytes2jPlus10()
{
    Bytes k(32);
    for (int j = 0; j < 32; ++j)
        k[j] = std::uint8_t(2 * j + 10);
    return toHex(k);
}

// Defined before kKnownAnswers, so within this file it is constructed first. The table keeps only
// its c_str pointer, so this string has to exist before the table and outlive it.
const std::string kSelfTestKey = keyBytes2jPlus10();

const KnownAnswer kKnownAnswers[] = {
    {"Fips197_C1_Aes128", 4, 4, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"Fips197_C2_Aes192", 4, 6, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"Fips197_C3_Aes256", 4, 8, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"Gladman_256_256", 8, 8, "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
    {"Nessie_256_256_Set1_Vector0", 8, 8, "8000000000000000000000000000000000000000000000000000000000000000",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "e62abce069837b65309be4eda2c0e149fe56c07b7082d3287f592c4a4927a277"},
    {"SelfTest_256_256", 8, 8, kSelfTestKey.c_str(),
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "45af6c269326fd935edd24733cff74fc1aa358841a6cd80b79f242d983f8ff2e"},
};

// A published vector on one engine.
struct KnownAnswerRun {
    KnownAnswer vector;
    std::string engine;
};

// Makes GoogleTest print a parameter as the vector name and engine instead of raw bytes.
void PrintTo(const KnownAnswerRun& run, std::ostream* os)
{
    *os << run.vector.name << " on " << run.engine;
}

// Pairs each vector with each engine that engineNames lists for that vector's block size. A vector
// with nb 4 therefore runs only on the engines offered for 4-word blocks.
std::vector<KnownAnswerRun> knownAnswerRuns()
{
    std::vector<KnownAnswerRun> runs;
    for (const KnownAnswer& v : kKnownAnswers)
        for (const std::string& engine : engineNames(v.nb))
            runs.push_back({v, engine});
    return runs;
}

class KnownAnswerTest : public testing::TestWithParam<KnownAnswerRun> {};

TEST_P(KnownAnswerTest, EncryptAndDecrypt)
{
    const KnownAnswer& v = GetParam().vector;
    // The forcing is held for the whole case so that gkey picks this engine. The assertion after
    // gkey confirms that it did.
    ForcedEngine forced(GetParam().engine);
    const Bytes key = fromHex(v.key);
    CRijndael c;
    // gentables must come before gkey; the misuse test shows that gkey throws logic_error
    // otherwise.
    c.gentables();
    c.gkey(v.nb, v.nk, key);
    ASSERT_EQ(c.engineName(), GetParam().engine);
    Bytes block = fromHex(v.plain);
    // Encrypt and Decrypt work in place, so Decrypt starts from the ciphertext that was just
    // checked.
    c.Encrypt(block);
    EXPECT_EQ(toHex(block), v.cipher);
    c.Decrypt(block);
    EXPECT_EQ(toHex(block), v.plain);

    // The reference the random comparisons lean on must know the answers too.
    reference::Rijndael ref(v.nb, v.nk, key.data());
    EXPECT_EQ(toHex(ref.encrypt(fromHex(v.plain))), v.cipher);
    EXPECT_EQ(toHex(ref.decrypt(fromHex(v.cipher))), v.plain);
}

INSTANTIATE_TEST_SUITE_P(Published, KnownAnswerTest, testing::ValuesIn(knownAnswerRuns()),
                         [](const auto& info) {
                             // Joins the vector name and the engine's test name, giving each
                             // instance a distinct name.
                             return std::string(info.param.vector.name) + "_" + testName(info.param.engine);
                         });

class NessieIterated : public testing::TestWithParam<std::string> {};

TEST_P(NessieIterated, Nessie256EncryptedThousandTimesInARow)
{
    // Starting from an all-zero block, this encrypts 1000 times under a key whose only set bit is
    // the top bit of byte 0, then checks the final block. Decrypting 1000 times must then give
    // zeros again.
    ForcedEngine forced(GetParam());
    Bytes key(32, 0);
    key[0] = 0x80;
    CRijndael c;
    c.gentables();
    c.gkey(8, 8, key);
    Bytes block(32, 0);
    for (int i = 0; i < 1000; ++i)
        c.Encrypt(block);
    EXPECT_EQ(toHex(block), "16990d2f01f21a61678538bd10f1f231a1dcb8d4e73cddf6a33b5b5fa2368e14");
    for (int i = 0; i < 1000; ++i)
        c.Decrypt(block);
    EXPECT_EQ(block, Bytes(32, 0));
}

INSTANTIATE_TEST_SUITE_P(Engines, NessieIterated, testing::ValuesIn(engineNames()),
                         [](const auto& info) { return testName(info.param); });

// --- All nine size pairs against the reference --------------------------------

struct SizePair {
    int nb;
    int nk;
    std::string engine;
};

void PrintTo(const SizePair& p, std::ostream* os)
{
    *os << "Nb " << p.nb << ", Nk " << p.nk << " on " << p.engine;
}

std::vector<SizePair> sizePairs()
{
    // Covers three block sizes times three key sizes, multiplied by the engines listed for each
    // block size. A size with only the portable engine contributes three cases.
    std::vector<SizePair> pairs;
    for (int nb : {4, 6, 8})
        for (int nk : {4, 6, 8})
            for (const std::string& engine : engineNames(nb))
                pairs.push_back({nb, nk, engine});
    return pairs;
}

class SizePairTest : public testing::TestWithParam<SizePair> {};

TEST_P(SizePairTest, MatchesReferenceAndRoundTrips)
{
    const auto& [nb, nk, engine] = GetParam();
    ForcedEngine forced(engine);
    // The seed depends only on the size pair; for example, nb 6 and nk 8 give 68. Each engine
    // therefore sees the same keys and blocks, and a failure repeats on rerun.
    std::mt19937 rng(unsigned(nb * 10 + nk));
    const int blockBytes = 4 * nb;
    // nb = nk = 8 is what the suite uses: give it the most keys.
    const int keys = (nb == 8 && nk == 8) ? 300 : 40;
    for (int t = 0; t < keys; ++t) {
        const Bytes key = randomBytes(rng, std::size_t(4 * nk));
        CRijndael c;
        c.gentables();
        c.gkey(nb, nk, key);
        ASSERT_EQ(c.engineName(), engine);
        reference::Rijndael ref(nb, nk, key.data());

        // The round count and every forward schedule word are checked before any block is
        // encrypted. A faulty schedule is then reported at the word where it differs, not as a
        // wrong ciphertext.
        ASSERT_EQ(c.keySchedule().RoundCount, ref.rounds());
        for (int i = 0; i < ref.words(); ++i)
            ASSERT_EQ(c.keySchedule().RoundKeysForward[i], ref.word(i)) << "word " << i;

        for (int blk = 0; blk < 8; ++blk) {
            const Bytes plain = randomBytes(rng, std::size_t(blockBytes));
            // Sentinel bytes past the block must survive both directions.
            Bytes buff = concat(plain, Bytes{0xA5, 0x5A, 0x00, 0xFF, 0x11});
            const Bytes tail(buff.begin() + blockBytes, buff.end());

            c.Encrypt(buff);
            const Bytes cipher(buff.begin(), buff.begin() + blockBytes);
            ASSERT_EQ(cipher, ref.encrypt(plain)) << "key " << toHex(key) << " block " << toHex(plain);
            ASSERT_EQ(Bytes(buff.begin() + blockBytes, buff.end()), tail);

            c.Decrypt(buff);
            ASSERT_EQ(Bytes(buff.begin(), buff.begin() + blockBytes), plain);
            ASSERT_EQ(Bytes(buff.begin() + blockBytes, buff.end()), tail);

            // The reference's own decrypt must also give back the plaintext, independently of the
            // object under test.
            ASSERT_EQ(ref.decrypt(cipher), plain);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSizes, SizePairTest, testing::ValuesIn(sizePairs()), [](const auto& info) {
    return "Nb" + std::to_string(info.param.nb) + "Nk" + std::to_string(info.param.nk) + "_" +
           testName(info.param.engine);
});

TEST(Rijndael256, FourteenRoundsUseAll120RoundKeyWords)
{
    std::mt19937 rng(256);
    const Bytes key = randomBytes(rng, 32);
    CRijndael c;
    c.gentables();
    c.gkey(8, 8, key);
    reference::Rijndael ref(8, 8, key.data());
    EXPECT_EQ(c.keySchedule().RoundCount, 14);
    ASSERT_EQ(ref.words(), 120);
    EXPECT_EQ(ref.words(), kuvo::rijndael::MaxRoundKeyWords);
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(c.keySchedule().RoundKeysForward[i], ref.word(i)) << "word " << i;
}

// --- Generated tables ----------------------------------------------------------

TEST(Tables, PublishedFacts)
{
    // Spot checks of single entries. GfMultiply must give zero whenever a factor is zero, whatever
    // the other factor is.
    CRijndael c;
    c.gentables();
    const auto& t = c.tables();
    EXPECT_EQ(t.SboxForward[0x00], 0x63);
    EXPECT_EQ(t.SboxForward[0x01], 0x7C);
    EXPECT_EQ(t.SboxForward[0x53], 0xED);
    EXPECT_EQ(t.SboxInverse[0x63], 0x00);
    // The log table stores the logarithm of 1 as 255, and ExpTable[255] is 1, so both tables are
    // checked at their wrap point. LogTable[0] is held at 0.
    EXPECT_EQ(t.LogTable[1], 255);
    EXPECT_EQ(t.LogTable[0], 0);
    EXPECT_EQ(t.ExpTable[255], 1);
    EXPECT_EQ(c.GfMultiply(0x57, 0x83), 0xC1);
    EXPECT_EQ(c.GfMultiply(0x00, 0x83), 0x00);

    using kuvo::rijndael::PackWord;
    // Rotating left by 24 bits moves the byte given first to PackWord into the last position and
    // shifts the others forward by one.
    EXPECT_EQ(kuvo::rijndael::RotateLeft32(PackWord(0x0B, 0x0D, 0x09, 0x0E), 24),
              PackWord(0x0D, 0x09, 0x0E, 0x0B));

    const Bytes rcon = fromHex("01020408102040801b366cd8ab4d9a2f5ebc63c697356ad4b37dfaefc591");
    // Comparing the whole RoundConstants array with the listed bytes checks its length as well as
    // its contents.
    EXPECT_EQ(Bytes(std::begin(t.RoundConstants), std::end(t.RoundConstants)), rcon);
}

TEST(Tables, AgreeWithFieldArithmetic)
{
    CRijndael c;
    c.gentables();
    const auto& t = c.tables();
    const auto& ref = reference::sboxes();
    // Each of the 256 entries is rebuilt from the reference S-boxes and field multiplication. The
    // forward round table packs 2s, s, s, 3s; the inverse table packs 0E, 09, 0D, 0B times the
    // inverse S-box value. GfMultiply is sampled at every seventh second factor.
    for (int i = 0; i < 256; ++i) {
        const auto b = std::uint8_t(i);
        ASSERT_EQ(t.SboxForward[i], ref.fwd[i]) << i;
        ASSERT_EQ(t.SboxInverse[i], ref.inv[i]) << i;
        const std::uint8_t s = ref.fwd[i];
        ASSERT_EQ(t.RoundTableForward[i],
                  kuvo::rijndael::PackWord(reference::mul(2, s), s, s, reference::mul(3, s)));
        const std::uint8_t si = ref.inv[i];
        ASSERT_EQ(t.RoundTableInverse[i],
                  kuvo::rijndael::PackWord(reference::mul(0x0E, si), reference::mul(0x09, si),
                                           reference::mul(0x0D, si), reference::mul(0x0B, si)));
        for (int j = 0; j < 256; j += 7)
            ASSERT_EQ(c.GfMultiply(b, std::uint8_t(j)), reference::mul(b, std::uint8_t(j)))
                << i << " * " << j;
    }
}

TEST(Tables, RebuildingGivesIdenticalTables)
{
    CRijndael c;
    c.gentables();
    // The tables are copied before gentables runs a second time on the same object. The two
    // results are then compared byte for byte over the whole struct.
    const kuvo::rijndael::Tables first = c.tables();
    c.gentables();
    EXPECT_EQ(std::memcmp(&first, &c.tables(), sizeof first), 0);
}

// --- Misuse is refused, never silently wrong ----------------------------------

TEST(Misuse, IsReportedByExceptions)
{
    const Bytes key(32, 7);
    Bytes block(32, 0);

    // Each misuse has its own exception type. logic_error covers a call made before its setup,
    // invalid_argument an nb of 5 or an nk of 10, and out_of_range a key or block too short for
    // the sizes.
    CRijndael noTables;
    EXPECT_THROW(noTables.gkey(8, 8, key), std::logic_error);

    CRijndael noKey;
    noKey.gentables();
    EXPECT_THROW(noKey.Encrypt(block), std::logic_error);
    EXPECT_THROW(noKey.Decrypt(block), std::logic_error);
    EXPECT_THROW(noKey.gkey(5, 8, key), std::invalid_argument);
    EXPECT_THROW(noKey.gkey(8, 10, key), std::invalid_argument);
    EXPECT_THROW(noKey.gkey(8, 8, Bytes(31, 7)), std::out_of_range);
    // The refused gkey calls leave the object without a key.
    EXPECT_FALSE(noKey.hasKey());

    CRijndael c;
    c.gentables();
    c.gkey(8, 8, key);
    Bytes shortBlock(31, 0);
    EXPECT_THROW(c.Encrypt(shortBlock), std::out_of_range);
    EXPECT_THROW(c.Decrypt(shortBlock), std::out_of_range);
    // A refused short block is left untouched.
    EXPECT_EQ(shortBlock, Bytes(31, 0));
}

} // namespace
