// The byte interface: message layout, padding, chaining across pieces, yield
// points, cancel results and the handling of inputs without bounds, on every
// block engine this processor has.
#include "crypt/cipher/rijndael.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>

using namespace cipher_test;
using kuvo::CRijndael;

namespace {

// Records every progress range and value and counts yields. onYield is called with the running
// count, so a case can act at a chosen yield, for example by cancelling. reset clears the records
// but keeps onYield.
class RecordingObserver : public kuvo::CipherObserver {
public:
    void progressRange(float minimum, float maximum) override { ranges.push_back({minimum, maximum}); }
    void progressValue(float value) override { values.push_back(value); }
    void yieldNow() override
    {
        ++yields;
        if (onYield)
            onYield(yields);
    }

    std::vector<std::pair<float, float>> ranges;
    std::vector<float> values;
    int yields = 0;
    std::function<void(int)> onYield;

    void reset()
    {
        ranges.clear();
        values.clear();
        yields = 0;
    }
};

Bytes block(const Bytes& data, std::size_t b)
{
    // Returns block b as 32 bytes. The data must hold at least 32·(b + 1) bytes.
    return Bytes(data.begin() + std::ptrdiff_t(32 * b), data.begin() + std::ptrdiff_t(32 * b + 32));
}

Bytes padded(Bytes data)
{
    // Rounds the length up to a multiple of 32 with zeros. 33 bytes become 64, 32 stays 32, and 0
    // stays 0.
    data.resize((data.size() + 31) / 32 * 32, 0);
    return data;
}

Bytes xorBlocks(Bytes a, const Bytes& b)
{
    // XORs b into a byte by byte over a's length, so b must be at least as long as a.
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] ^= b[i];
    return a;
}

// Expected answers come from single blocks on the portable engine; the objects
// under test run on the engine the test is for.
class Stream : public testing::Test {
protected:
    // The fixed seed makes the key and the messages repeat across runs and engines. single is
    // keyed on the portable engine inside its own scope. The engine under test is then forced for
    // the rest of the case, so every object keyed later, cipher included, picks it.
    explicit Stream(const std::string& engine) : rng(20240611), key(randomBytes(rng, 32))
    {
        {
            ForcedEngine portable("portable");
            single.gentables();
            single.gkey(8, 8, key);
        }
        forced.emplace(engine);
        cipher.setObserver(&observer);
    }

    Bytes E(Bytes b) const
    {
        // b is a copy, so the caller's block is left unchanged.
        single.Encrypt(b);
        return b;
    }

    // CBC with a zero initialisation vector and zero padding, built from single blocks.
    Bytes expectedCiphertext(const Bytes& message) const
    {
        // Each padded block is XORed with the previous output block, starting from zeros, and then
        // encrypted. A 33-byte message gives two blocks, or 64 bytes of output.
        const Bytes p = padded(message);
        Bytes out, prev(32, 0);
        for (std::size_t b = 0; b < p.size() / 32; ++b) {
            prev = E(xorBlocks(block(p, b), prev));
            out.insert(out.end(), prev.begin(), prev.end());
        }
        return out;
    }

    std::mt19937 rng;
    Bytes key;
    RecordingObserver observer;
    CRijndael cipher;
    CRijndael single; // an independent object for single-block answers
    // Held in an optional so the forcing starts only after single is keyed; it ends with the
    // fixture.
    std::optional<ForcedEngine> forced;
};

// The tests that need nothing but an engine.
class StreamOn : public Stream, public testing::WithParamInterface<std::string> {
protected:
    StreamOn() : Stream(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Engines, StreamOn, testing::ValuesIn(engineNames()),
                         [](const auto& info) { return testName(info.param); });

// The tests with a table of sizes: each row on each engine.
template <typename Row>
class StreamTable : public Stream, public testing::WithParamInterface<std::tuple<Row, std::string>> {
protected:
    // The engine is the second tuple element; row() reads the first.
    StreamTable() : Stream(std::get<1>(this->GetParam())) {}
    const Row& row() const { return std::get<0>(this->GetParam()); }
    const std::string& engine() const { return std::get<1>(this->GetParam()); }
};

using SizePair = std::pair<std::size_t, std::size_t>;

template <typename Row> std::string rowName(const testing::TestParamInfo<std::tuple<Row, std::string>>& info)
{
    const auto& [row, engine] = info.param;
    // Joins the two row numbers and the engine's test name with underscores.
    return std::to_string(row.first) + "_" + std::to_string(row.second) + "_" + testName(engine);
}

// --- Layout and padding ---------------------------------------------------------

class Lengths : public StreamTable<SizePair> {};

TEST_P(Lengths, OutputIsPaddedCbcWithZeroVector)
{
    // in is the message length and out the expected ciphertext length, for example 33 and 64.
    const auto [in, out] = row();
    const Bytes message = randomBytes(rng, in);
    const Bytes expected = expectedCiphertext(message);
    ASSERT_EQ(expected.size(), out);

    auto viaData = cipher.EncryptData(message, key);
    ASSERT_TRUE(viaData);
    EXPECT_EQ(*viaData, expected);

    EXPECT_EQ(cipher.engineName(), engine());

    // A second object using the piecewise interface must give the same bytes for the whole message
    // in one call with the flag false. It must also choose the forced engine.
    CRijndael piecewise;
    ASSERT_TRUE(piecewise.EncryptPrepareKey(key));
    EXPECT_EQ(piecewise.engineName(), engine());
    auto viaDo = piecewise.EncryptDo(message, false);
    ASSERT_TRUE(viaDo);
    EXPECT_EQ(*viaDo, expected);

    // Decryption keeps the padding zeros, in both interfaces.
    auto back = cipher.DecryptData(expected, key);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, padded(message));
    auto backDo = piecewise.DecryptDo(expected, false);
    ASSERT_TRUE(backDo);
    EXPECT_EQ(*backDo, padded(message));
    EXPECT_FALSE(cipher.isCancelled());
    EXPECT_FALSE(piecewise.isCancelled());
}

// Rows cover one byte, one byte short of a block, exact blocks, one byte over a block, and 16001
// bytes padded to 16032.
INSTANTIATE_TEST_SUITE_P(Stream, Lengths,
                         testing::Combine(testing::Values(SizePair{1, 32}, SizePair{31, 32}, SizePair{32, 32},
                                                          SizePair{33, 64}, SizePair{64, 64},
                                                          SizePair{1000, 1024}, SizePair{16001, 16032}),
                                          testing::ValuesIn(engineNames())),
                         [](const auto& info) { return rowName(info); });

// --- Passwords ------------------------------------------------------------------

TEST_P(StreamOn, PasswordIsCutOrZeroFilledTo32Bytes)
{
    const Bytes message = randomBytes(rng, 100);

    // A 40-byte password encrypts like its first 32 bytes, while a 10-byte one matches a piecewise
    // key made of those bytes zero-filled to 32.
    const Bytes long40 = randomBytes(rng, 40);
    const Bytes first32(long40.begin(), long40.begin() + 32);
    EXPECT_EQ(cipher.EncryptData(message, long40), cipher.EncryptData(message, first32));

    const Bytes short10 = randomBytes(rng, 10);
    Bytes zeroFilled = short10;
    zeroFilled.resize(32, 0);
    CRijndael piecewise;
    ASSERT_TRUE(piecewise.EncryptPrepareKey(zeroFilled));
    const auto viaShort = cipher.EncryptData(message, short10);
    EXPECT_EQ(viaShort, piecewise.EncryptDo(message, false));
    EXPECT_EQ(cipher.DecryptData(*viaShort, short10), padded(message));
    EXPECT_NE(viaShort, cipher.EncryptData(message, first32));
}

TEST_P(StreamOn, PrepareKeyNeeds32BytesAndIgnoresTheRest)
{
    const Bytes message = randomBytes(rng, 70);
    Bytes key40 = concat(key, randomBytes(rng, 8));
    ASSERT_TRUE(cipher.EncryptPrepareKey(key40));
    EXPECT_EQ(cipher.EncryptDo(message, false), expectedCiphertext(message));

    // A failed setup leaves no key behind, not even the previous one.
    EXPECT_FALSE(cipher.EncryptPrepareKey(Bytes(31, 1)));
    EXPECT_FALSE(cipher.hasKey());
    EXPECT_THROW(cipher.EncryptDo(message, false), std::logic_error);
    EXPECT_THROW(cipher.DecryptDo(Bytes(32, 0), false), std::logic_error);
    // An empty key is refused as well.
    EXPECT_FALSE(cipher.EncryptPrepareKey({}));
}

// --- Chaining across pieces -----------------------------------------------------

class Pieces : public StreamTable<SizePair> {};

TEST_P(Pieces, TwoPiecesEqualOneMessage)
{
    // In every row, x is a whole number of blocks, so only the last piece, y, needs padding.
    const auto [xLen, yLen] = row();
    const Bytes x = randomBytes(rng, xLen);
    const Bytes y = randomBytes(rng, yLen);
    const Bytes whole = concat(x, y);

    ASSERT_TRUE(cipher.EncryptPrepareKey(key));
    auto cx = cipher.EncryptDo(x, false);
    ASSERT_TRUE(cx);
    // After a piece, the encrypt chain holds that piece's last ciphertext block, which the next
    // piece is chained from.
    EXPECT_EQ(Bytes(cipher.EncryptChain().begin(), cipher.EncryptChain().end()),
              block(*cx, cx->size() / 32 - 1));
    auto cy = cipher.EncryptDo(y, true);
    ASSERT_TRUE(cy);
    const Bytes joined = concat(*cx, *cy);

    CRijndael other;
    EXPECT_EQ(other.EncryptData(whole, key), joined);

    auto px = cipher.DecryptDo(*cx, false);
    ASSERT_TRUE(px);
    // The decrypt chain likewise ends on the last ciphertext block consumed, not on a plaintext
    // block.
    EXPECT_EQ(Bytes(cipher.DecryptChain().begin(), cipher.DecryptChain().end()),
              block(*cx, cx->size() / 32 - 1));
    auto py = cipher.DecryptDo(*cy, true);
    ASSERT_TRUE(py);
    EXPECT_EQ(concat(*px, *py), padded(whole));
}

// The longer rows put yield positions inside both pieces and across the boundary between them.
INSTANTIATE_TEST_SUITE_P(Stream, Pieces,
                         testing::Combine(testing::Values(SizePair{32, 1}, SizePair{64, 45},
                                                          SizePair{32 * 500, 32 * 600 + 5},
                                                          SizePair{32 * 777, 32 * 1001}),
                                          testing::ValuesIn(engineNames())),
                         [](const auto& info) { return rowName(info); });

TEST_P(StreamOn, ChainsAreIndependentOfEachOtherAndOfTheWholeMessageCalls)
{
    ASSERT_TRUE(cipher.EncryptPrepareKey(key));
    const Bytes a = randomBytes(rng, 96);
    auto ca = cipher.EncryptDo(a, false);
    ASSERT_TRUE(ca);
    const auto encChain = cipher.EncryptChain();

    // Decrypting something unrelated moves only the decrypt chain.
    ASSERT_TRUE(cipher.DecryptDo(randomBytes(rng, 64), false));
    EXPECT_EQ(cipher.EncryptChain(), encChain);
    const auto decChain = cipher.DecryptChain();

    // A whole-message call replaces the key but keeps both chains.
    ASSERT_TRUE(cipher.EncryptData(randomBytes(rng, 50), randomBytes(rng, 32)));
    ASSERT_TRUE(cipher.DecryptData(randomBytes(rng, 64), randomBytes(rng, 32)));
    EXPECT_EQ(cipher.EncryptChain(), encChain);
    EXPECT_EQ(cipher.DecryptChain(), decChain);
}

// --- Yield points and progress --------------------------------------------------

class Yields : public StreamTable<std::pair<std::size_t, int>> {};

TEST_P(Yields, PiecewiseCallsYieldAtEvery500thBlockFromBlockZero)
{
    // expectedYields counts blocks 0, 500, 1000 and so on within the padded message. For example,
    // 32·1000 + 1 bytes pad to 1001 blocks and yield at 0, 500 and 1000: three times.
    const auto [bytes, expectedYields] = row();
    ASSERT_TRUE(cipher.EncryptPrepareKey(key));
    const Bytes message = randomBytes(rng, bytes);

    auto c = cipher.EncryptDo(message, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(observer.yields, expectedYields);
    EXPECT_EQ(*c, expectedCiphertext(message));

    observer.yields = 0;
    ASSERT_TRUE(cipher.DecryptDo(*c, false));
    EXPECT_EQ(observer.yields, expectedYields);
    // The piecewise calls report no progress at all, unlike the whole-message calls below.
    EXPECT_TRUE(observer.ranges.empty());
    EXPECT_TRUE(observer.values.empty());
}

// Blocks 0, 500, 1000, ... and no others: the boundaries pin the positions.
INSTANTIATE_TEST_SUITE_P(Stream, Yields,
                         testing::Combine(testing::Values(std::pair<std::size_t, int>{32, 1},
                                                          std::pair<std::size_t, int>{32 * 500, 1},
                                                          std::pair<std::size_t, int>{32 * 501, 2},
                                                          std::pair<std::size_t, int>{32 * 1000, 2},
                                                          std::pair<std::size_t, int>{32 * 1001, 3},
                                                          std::pair<std::size_t, int>{32 * 1000 + 1, 3},
                                                          std::pair<std::size_t, int>{32 * 1500, 3},
                                                          std::pair<std::size_t, int>{32 * 1501, 4}),
                                          testing::ValuesIn(engineNames())),
                         [](const auto& info) { return rowName(info); });

TEST_P(StreamOn, WholeMessageCallsYieldAndReportProgressAfterEveryBlock)
{
    const Bytes message = randomBytes(rng, 32 * 4 + 3); // five blocks
    auto c = cipher.EncryptData(message, key);
    ASSERT_TRUE(c);
    // Five blocks give five yields and a range from 0 to 6. The values begin with two zeros, rise
    // by one per block to 4, and jump to the maximum of 6 on completion.
    const std::vector<float> progress = {0, 0, 1, 2, 3, 4, 6};
    EXPECT_EQ(observer.yields, 5);
    ASSERT_EQ(observer.ranges.size(), 1u);
    EXPECT_EQ(observer.ranges[0], std::make_pair(0.0f, 6.0f));
    EXPECT_EQ(observer.values, progress);

    observer.reset();
    ASSERT_TRUE(cipher.DecryptData(*c, key));
    EXPECT_EQ(observer.yields, 5);
    EXPECT_EQ(observer.ranges.size(), 1u);
    EXPECT_EQ(observer.values, progress);

    // Not from the main window: the same yields, no progress.
    observer.reset();
    ASSERT_TRUE(cipher.EncryptData(message, key, true));
    EXPECT_EQ(observer.yields, 5);
    EXPECT_TRUE(observer.ranges.empty());
    EXPECT_TRUE(observer.values.empty());
}

TEST_P(StreamOn, WorksWithoutObserver)
{
    CRijndael quiet;
    const Bytes message = randomBytes(rng, 1234);
    EXPECT_EQ(quiet.EncryptData(message, key), expectedCiphertext(message));
}

// --- Cancel -----------------------------------------------------------------------

TEST_P(StreamOn, CancelBeforeWholeMessageCallKeepsOnlyBlockZero)
{
    // Four blocks after padding; the cancel flag is set before the call.
    const Bytes message = randomBytes(rng, 32 * 3 + 1);
    const Bytes expected = expectedCiphertext(message);
    cipher.cancel();

    // The whole-message call still completes block 0 before it stops. It returns the full padded
    // size with the remaining 96 bytes zero, and yields once.
    auto c = cipher.EncryptData(message, key);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 128u);
    EXPECT_EQ(block(*c, 0), block(expected, 0));
    EXPECT_EQ(Bytes(c->begin() + 32, c->end()), Bytes(96, 0));
    EXPECT_EQ(observer.yields, 1);

    // The flag is still set, so decryption stops after block 0 in the same way, bringing the yield
    // count to 2.
    auto p = cipher.DecryptData(expected, key);
    ASSERT_TRUE(p);
    EXPECT_EQ(block(*p, 0), block(message, 0));
    EXPECT_EQ(Bytes(p->begin() + 32, p->end()), Bytes(96, 0));
    EXPECT_EQ(observer.yields, 2);
    EXPECT_TRUE(cipher.isCancelled()); // never cleared by the class
}

TEST_P(StreamOn, CancelDuringWholeMessageCallReturnsTheBlocksDone)
{
    const Bytes message = randomBytes(rng, 32 * 10);
    const Bytes expected = expectedCiphertext(message);
    // Setting doCancel at the fourth yield leaves four blocks done. 128 bytes match and the other
    // six blocks are zero, and the last progress value stays at 3.
    observer.onYield = [&](int n) {
        if (n == 4)
            cipher.doCancel = true;
    };
    auto c = cipher.EncryptData(message, key);
    ASSERT_TRUE(c);
    EXPECT_EQ(Bytes(c->begin(), c->begin() + 128), Bytes(expected.begin(), expected.begin() + 128));
    EXPECT_EQ(Bytes(c->begin() + 128, c->end()), Bytes(32 * 6, 0));
    EXPECT_EQ(observer.values.back(), 3.0f); // the bar is not filled on cancel
}

// A window may run the cipher on a worker thread and cancel from its own.
TEST_P(StreamOn, CancelFromAnotherThreadIsSeenAtTheYieldPoint)
{
    ASSERT_TRUE(cipher.EncryptPrepareKey(key));
    // The worker blocks inside its first yield until the main thread has cancelled, so the flag is
    // set at a known point. The call then returns nothing without reaching a second yield.
    const Bytes message(32 * 5000, 0x5A);
    std::binary_semaphore firstYield(0), cancelled(0);
    observer.onYield = [&](int n) {
        if (n == 1) {
            firstYield.release();
            cancelled.acquire();
        }
    };
    // Starts holding a value, so EXPECT_FALSE shows that the worker's empty result replaced it.
    std::optional<Bytes> result = Bytes{};
    std::thread worker([&] { result = cipher.EncryptDo(message, false); });
    firstYield.acquire();
    cipher.cancel();
    cancelled.release();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(observer.yields, 1);
}

TEST_P(StreamOn, CancelBeforePiecewiseCallGivesNothingAndKeepsTheChain)
{
    ASSERT_TRUE(cipher.EncryptPrepareKey(key));
    auto first = cipher.EncryptDo(randomBytes(rng, 64), false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(cipher.DecryptDo(*first, false));
    const auto encChain = cipher.EncryptChain();
    const auto decChain = cipher.DecryptChain();
    observer.yields = 0;

    cipher.cancel();
    // With the flag set, each piecewise call returns nothing after its yield at block 0, and
    // neither chain moves.
    EXPECT_FALSE(cipher.EncryptDo(randomBytes(rng, 32 * 600), true));
    EXPECT_FALSE(cipher.DecryptDo(randomBytes(rng, 32 * 600), true));
    EXPECT_EQ(observer.yields, 2); // each stopped at block 0
    EXPECT_EQ(cipher.EncryptChain(), encChain);
    EXPECT_EQ(cipher.DecryptChain(), decChain);
}

TEST_P(StreamOn, CancelAtBlock500OfPiecewiseCallKeepsTheChain)
{
    ASSERT_TRUE(cipher.EncryptPrepareKey(key));
    auto first = cipher.EncryptDo(randomBytes(rng, 64), false);
    ASSERT_TRUE(first);
    const auto encChain = cipher.EncryptChain();
    observer.yields = 0;
    // The second yield falls at block 500. Cancelling there makes the whole call return nothing,
    // and the chain stays as it was before the call.
    observer.onYield = [&](int n) {
        if (n == 2)
            cipher.cancel();
    };
    EXPECT_FALSE(cipher.EncryptDo(randomBytes(rng, 32 * 1200), true));
    EXPECT_EQ(observer.yields, 2);
    EXPECT_EQ(cipher.EncryptChain(), encChain);
}

// --- Lengths that are not a multiple of 32, and inputs without bounds ------------

TEST_P(StreamOn, DecryptOfBadLengthDiffersBetweenTheTwoInterfaces)
{
    // DecryptData refuses 33 bytes up front: no yield, no progress, no key set up, and the cancel
    // flag is not touched. DecryptDo also returns nothing, but it sets the cancel flag.
    const Bytes bad = randomBytes(rng, 33);
    EXPECT_FALSE(cipher.DecryptData(bad, key));
    EXPECT_FALSE(cipher.isCancelled());
    EXPECT_EQ(observer.yields, 0);
    EXPECT_TRUE(observer.ranges.empty());
    EXPECT_FALSE(cipher.hasKey()); // refused before any key setup

    ASSERT_TRUE(cipher.EncryptPrepareKey(key));
    EXPECT_FALSE(cipher.DecryptDo(bad, false));
    EXPECT_TRUE(cipher.isCancelled());
}

TEST_P(StreamOn, EmptyInputsStandForArraysWithoutBounds)
{
    // An empty message or an empty password makes each call return nothing, with no key left
    // behind, no yield and no cancel.
    const Bytes empty;
    const Bytes some(10, 1);
    EXPECT_FALSE(cipher.EncryptData(empty, key));
    EXPECT_FALSE(cipher.EncryptData(some, empty));
    EXPECT_FALSE(cipher.DecryptData(empty, key));
    EXPECT_FALSE(cipher.DecryptData(Bytes(32, 0), empty));
    EXPECT_FALSE(cipher.hasKey());
    EXPECT_FALSE(cipher.EncryptPrepareKey(empty));

    ASSERT_TRUE(cipher.EncryptPrepareKey(key));
    EXPECT_FALSE(cipher.EncryptDo(empty, false));
    EXPECT_FALSE(cipher.DecryptDo(empty, true));
    EXPECT_FALSE(cipher.isCancelled());
    EXPECT_EQ(observer.yields, 0);
}

TEST_P(StreamOn, PiecewiseCallsNeedAKey)
{
    // Without a prepared key, the piecewise calls throw instead of returning nothing.
    EXPECT_THROW(cipher.EncryptDo(Bytes(32, 0), false), std::logic_error);
    EXPECT_THROW(cipher.DecryptDo(Bytes(32, 0), false), std::logic_error);
}

} // namespace
