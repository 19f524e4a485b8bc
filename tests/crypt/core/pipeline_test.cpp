// The parallel container pipeline: files cut into continuation pieces at the
// format's chunk boundaries, read back by our reader and by a decoder that knows
// only the format's rules; damage amid good entries; cancel.
#include <gtest/gtest.h>

#include "crypt/core/block_codec.h"
#include "crypt/core/container_format.h"
#include "crypt/core/decrypt_files.h"
#include "crypt/core/encrypt_files.h"
#include "crypt/core/input_list.h"
#include "crypt/core/restore_support.h"
#include "files_test_util.h"

using namespace kuvo;
using namespace kuvo::test;

namespace {

constexpr qint64 kChunk = 2097152;

struct BoundaryCase {
    const char* name;
    bool directoryMode;
};

void PrintTo(const BoundaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChunkBoundaries : public ::testing::TestWithParam<BoundaryCase> {
protected:
    QTemporaryDir tmp;
    CipherKey key = keyOf(u"chunk boundaries 2 MiB");
    FakeUi ui;
    void SetUp() override { useCryptCatalogueEnglish(); }
};

// Sizes around every boundary: empty, one byte, the first chunk (2 MiB - 34 - L)
// and one either side, a whole further chunk and one either side, several chunks.
TEST_P(ChunkBoundaries, RoundTripInEveryShape)
{
    const bool tree = GetParam().directoryMode;
    const QString root = tmp.path() + "/in/";
    const QString sub = tree ? "sub/" : "";
    // The stored name's length decides where the first chunk ends.
    const auto firstChunk = [&](const QString& name) {
        return qint64(container::FirstChunkBytes(std::size_t((sub + name).size())));
    };
    std::map<QString, QByteArray> expected;
    QStringList entries;
    const auto add = [&](const QString& name, qint64 size) {
        // Alternating noise (stored) and text (compressed) exercises both kinds of chunk.
        const QByteArray content =
            entries.size() % 2 ? noise(size, std::uint32_t(size)) : prose(size, int(size));
        writeFile(root + sub + name, content);
        expected[sub + name] = content;
        entries << root + sub + name;
    };
    add("empty", 0);
    add("one", 1);
    for (int d : {-1, 0, 1})
        add(QString("first%1").arg(d + 1), firstChunk(QString("first%1").arg(d + 1)) + d);
    for (int d : {-1, 0, 1})
        add(QString("second%1").arg(d + 1), firstChunk(QString("second%1").arg(d + 1)) + kChunk + d);
    add("several", 3 * kChunk + 12345);

    const QString container = tmp.path() + "/c.kuvo";
    CRijndael cipher;
    const EncryptRequest request{entries, tree ? DirectoryModeTag(root) : FilesModeTag(), container};
    ASSERT_EQ(EncryptFiles(request, key, cipher, ui).status, EncryptResult::Status::Done)
        << ui.errors.join('\n').toStdString();

    // A decoder written from the format's rules alone reads every piece.
    std::map<QString, QByteArray> decoded;
    for (const PlainEntry& e : readLikeOriginal(readFile(container), key)) {
        EXPECT_TRUE(e.blockOk) << e.name.toStdString();
        const QString name = QString::fromLatin1(e.name).replace('\\', '/');
        decoded[name] = e.content;
        const qint64 size = e.content.size();
        const qint64 first = firstChunk(name.mid(sub.size()));
        const int pieces = size <= first ? 1 : int(1 + (size - first + kChunk - 1) / kChunk);
        EXPECT_EQ(e.pieces, pieces) << name.toStdString();
        EXPECT_EQ(e.flag == 99, size == 0) << name.toStdString();
    }
    EXPECT_TRUE(decoded == expected);

    CRijndael reader;
    ASSERT_EQ(DecryptContainer({container, tmp.path() + "/out/", true}, key, reader, ui).status,
              DecryptResult::Status::Done);
    EXPECT_TRUE(treeOf(tmp.path() + "/out") == expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChunkBoundaries,
                         ::testing::Values(BoundaryCase{"files", false}, BoundaryCase{"directory", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage in a piece of a big entry, amid good entries whose pieces are being
// decoded on other threads: the entry is named, the others all come back.
TEST(Pipeline, DamagedPieceAmidGoodEntriesIsNamed)
{
    useCryptCatalogueEnglish();
    QTemporaryDir tmp;
    const CipherKey key = keyOf(u"parallel damage");
    const QByteArray big = prose(5 * kChunk, 3);
    const qsizetype first = qsizetype(container::FirstChunkBytes(7));
    ContainerBuilder b(key);
    for (int i = 0; i < 8; ++i)
        b.file("a" + QByteArray::number(i) + ".txt", prose(100000 + i, i));
    std::vector<Bytes> rest;
    for (qsizetype at = first; at < big.size(); at += kChunk)
        rest.push_back(block(big.mid(at, kChunk)));
    rest[2][rest[2].size() / 2] ^= 0x33; // the fourth piece's stream
    const Bytes b1 = block(big.left(first));
    b.entry("big.txt", std::uint8_t(b1.size() % 32), b1, rest);
    for (int i = 0; i < 8; ++i)
        b.file("z" + QByteArray::number(i) + ".txt", prose(50000 + i, 20 + i));
    b.save(tmp.path() + "/c.kuvo");

    FakeUi ui;
    CRijndael cipher;
    EXPECT_EQ(DecryptContainer({tmp.path() + "/c.kuvo", tmp.path() + "/out/", true}, key, cipher, ui).status,
              DecryptResult::Status::Incomplete);
    EXPECT_EQ(ui.errors, QStringList{"1 entries could not be restored:\nbig.txt: the entry is damaged"});
    const auto restored = treeOf(tmp.path() + "/out");
    EXPECT_EQ(restored.size(), 16u);
    EXPECT_EQ(restored.count("big.txt"), 0u);
    EXPECT_EQ(restored.at("z7.txt"), prose(50007, 27));
}

// Small pieces go to the workers many at a time, each allowed to inflate to
// little in memory; one that holds more (a single piece of 6 MiB of zeros, as
// other writers store it) is read again as a stream and comes back whole.
TEST(Pipeline, SmallPieceThatInflatesFarIsStreamed)
{
    useCryptCatalogueEnglish();
    QTemporaryDir tmp;
    const CipherKey key = keyOf(u"small pieces, large content");
    ContainerBuilder b(key);
    std::map<QString, QByteArray> expected;
    const auto add = [&](const QByteArray& name, const QByteArray& content) {
        b.file(name, content);
        expected[QString::fromLatin1(name)] = content;
    };
    for (int i = 0; i < 40; ++i)
        add("s" + QByteArray::number(i) + ".txt", prose(3000 + i, i));
    add("zeros.bin", QByteArray(6 << 20, '\0'));
    add("pattern.bin", QByteArray("0123456789abcdef").repeated(200000));
    for (int i = 0; i < 40; ++i)
        add("t" + QByteArray::number(i) + ".txt", prose(7000 + i, 50 + i));
    b.save(tmp.path() + "/c.kuvo");

    FakeUi ui;
    CRijndael cipher;
    EXPECT_EQ(DecryptContainer({tmp.path() + "/c.kuvo", tmp.path() + "/out/", true}, key, cipher, ui).status,
              DecryptResult::Status::Done)
        << ui.errors.join('\n').toStdString();
    EXPECT_TRUE(treeOf(tmp.path() + "/out") == expected);
}

// A file's writes wait in memory only so many at a time: the oldest is waited
// for once more are queued, and its error is still the one reported.
TEST(Pipeline, WritesInHandAreBounded)
{
    std::vector<std::promise<int>> done(restore::kWritesInHand + 3);
    restore::PendingFile file;
    for (std::size_t i = 0; i < restore::kWritesInHand; ++i)
        file.add(done[i].get_future());
    EXPECT_EQ(file.writes.size(), restore::kWritesInHand);
    done[0].set_value(EIO);
    done[1].set_value(0);
    done[2].set_value(ENOSPC);
    for (std::size_t i = restore::kWritesInHand; i < done.size(); ++i)
        file.add(done[i].get_future()); // would block had the oldest not ended
    EXPECT_EQ(file.writes.size(), restore::kWritesInHand);
    for (std::size_t i = 3; i < done.size(); ++i)
        done[i].set_value(0);
    EXPECT_EQ(file.wait(), EIO);
}

// Content that will not shrink is stored (zlib level 0, FLEVEL 0 in the
// stream's header); everything else gets the default level. Either way the
// block inflates to the content.
TEST(Pipeline, IncompressibleContentIsStoredAndTheRestCompressed)
{
    QByteArray cycle; // every byte value once: even counts, yet it repeats
    for (int i = 0; i < 256; ++i)
        cycle += char((i * 167 + 13) & 0xff);
    QByteArray sevenBits = noise(256 * 1024, 9);
    for (char& c : sevenBits)
        c = char(c & 0x7f);
    const struct {
        const char* name;
        QByteArray content;
        bool stored;
    } cases[] = {
        {"noise, 2 MiB", noise(kChunk, 1), true},
        {"noise, 8 KiB", noise(8 * 1024, 2), true},
        {"noise too short to try", noise(3 * 1024, 3), false},
        {"text", prose(kChunk, 4), false},
        {"short text", prose(6000, 5), false},
        {"a repeated cycle of all byte values", cycle.repeated(400), false},
        {"noise of seven bits", sevenBits, false},
        {"noise with a text head", prose(200 * 1024, 6) + noise(64 * 1024, 7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes content = toBytes(c.content);
        const Bytes block = container::CompressBlock(content);
        ASSERT_GT(block.size(), 10u);
        // CMF 0x78; FLG 0x01 for level 0, 0x9c for the default level.
        EXPECT_EQ(block[8], 0x78);
        EXPECT_EQ(block[9], c.stored ? 0x01 : 0x9c);
        if (c.stored) { // the header, zlib's own 6 bytes and 5 per stored block of 16 KiB or more
            EXPECT_LE(block.size(), content.size() + 8 + 6 + 5 * (content.size() / 16000 + 1));
        }
        EXPECT_EQ(container::DecompressBlock(block), std::optional<Bytes>(content));
    }
}

// What a held piece inflates to decides how it is read: whole, as a stream when
// it holds more than the caller can keep, or not at all when it is damaged.
TEST(Pipeline, InflateBlockTellsWholeTooLargeAndDamaged)
{
    using container::InflateStatus;
    const Bytes text = toBytes(prose(300 * 1024, 11));
    const Bytes block = container::CompressBlock(text);
    ASSERT_FALSE(block.empty());
    const auto withClaim = [&](std::uint32_t claim) {
        Bytes b = block;
        container::PutLe32(b.data() + 4, claim);
        return b;
    };
    const auto padded = [&] {
        Bytes b = block;
        b.insert(b.end(), 31, 0x5a); // the cipher's padding after the stream
        return b;
    }();
    const auto flipped = [&](std::size_t at) {
        Bytes b = block;
        b[at] ^= 0x40;
        return b;
    };
    const Bytes cut(block.begin(), block.begin() + std::ptrdiff_t(block.size() / 2));
    const Bytes noMagic = [&] {
        Bytes b = block;
        b[0] ^= 1;
        return b;
    }();
    const std::uint32_t n = std::uint32_t(text.size());
    const struct {
        const char* name;
        Bytes bytes;
        std::size_t cap;
        InflateStatus status;
    } cases[] = {
        {"whole", block, n, InflateStatus::Ok},
        {"padding after the stream", padded, n, InflateStatus::Ok},
        {"a claim larger than the content", withClaim(n + 5000), n + 5000, InflateStatus::Ok},
        {"a claim of 4 GiB on a short block", withClaim(0xFFFFFFFFu), 0xFFFFFFFFu, InflateStatus::Ok},
        {"more than the cap, within the claim", block, n - 1, InflateStatus::TooLarge},
        {"more than claimed", withClaim(n - 1), n, InflateStatus::Damaged},
        {"more than claimed and the cap", withClaim(n - 1), 1000, InflateStatus::TooLarge},
        {"a damaged checksum", flipped(block.size() - 1), n, InflateStatus::Damaged},
        {"a damaged stream", flipped(block.size() / 2), n, InflateStatus::Damaged},
        {"cut short", cut, n, InflateStatus::Damaged},
        {"no magic", noMagic, n, InflateStatus::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes content{1, 2, 3};
        EXPECT_EQ(container::InflateBlock(c.bytes, c.cap, content), c.status);
        EXPECT_EQ(content, c.status == InflateStatus::Ok ? text : Bytes{});
    }
    Bytes content;
    const Bytes one = container::CompressBlock(Bytes(1, 'x'));
    EXPECT_EQ(container::InflateBlock(one, 1, content), InflateStatus::Ok);
    EXPECT_EQ(content, Bytes(1, 'x'));
}

// A cancel reaches the workers at once: no container, and nothing left behind.
TEST(Pipeline, CancelDuringParallelCompressionLeavesNoContainer)
{
    useCryptCatalogueEnglish();
    QTemporaryDir tmp;
    const CipherKey key = keyOf(u"cancel the pipeline");
    QStringList entries;
    for (int i = 0; i < 6; ++i) {
        writeFile(tmp.path() + QString("/in/t%1.txt").arg(i), prose(6 * kChunk, i));
        entries << tmp.path() + QString("/in/t%1.txt").arg(i);
    }
    FakeUi ui;
    CRijndael cipher;
    ui.onEntryProgress = [&](int permille) {
        if (permille > 0)
            cipher.cancel();
    };
    EXPECT_EQ(EncryptFiles({entries, FilesModeTag(), tmp.path() + "/c.kuvo"}, key, cipher, ui).status,
              EncryptResult::Status::Cancelled);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

} // namespace
