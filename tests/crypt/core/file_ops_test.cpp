// Encrypting files into a container and restoring them, through the same
// entry points the window and the command line use.
#include <QDirIterator>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "crypt/core/decrypt_files.h"
#include "crypt/core/encrypt_files.h"
#include "crypt/core/input_list.h"
#include "files_test_util.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

using namespace kuvo;
using namespace kuvo::test;

namespace {

// Fixture with a fresh temporary folder, one key derived from a passphrase, and a FakeUi that
// records errors, questions, light changes and callbacks for every run.
class FileOps : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString dir; // ends in "/"
    // Tests that need a different key build it with keyOf and pass it to decrypt or listed;
    // otherwise the helpers use this one.
    CipherKey key = keyOf(u"correct horse battery");
    FakeUi ui;

    void SetUp() override
    {
        // Messages are compared as English text, so the English catalogue is selected before each
        // test.
        useCryptCatalogueEnglish();
        dir = tmp.path() + "/";
    }

    // Each call builds its own CRijndael. Tests that cancel build the cipher themselves and call
    // EncryptFiles or DecryptContainer directly.
    EncryptResult encrypt(const QStringList& entries, const QString& container,
                          const QString& tag = FilesModeTag())
    {
        CRijndael cipher;
        return EncryptFiles({entries, tag, container}, key, cipher, ui);
    }
    DecryptResult decrypt(const QString& container, const QString& out, const CipherKey* other = nullptr)
    {
        // The output folder is created first, so a test about existing content must create that
        // content before calling this.
        QDir().mkpath(out);
        CRijndael cipher;
        return DecryptContainer({container, out}, other ? *other : key, cipher, ui);
    }
    // Writes content to dir + name, where name may contain sub-folders, and returns the full path
    // so it can serve as an input.
    QString file(const QString& name, const QByteArray& content)
    {
        writeFile(dir + name, content);
        return dir + name;
    }
    // Files and folders below folder, temporary ones included.
    QStringList everythingIn(const QString& folder) const
    {
        QStringList all;
        // Hidden entries are included so a temporary file left by an aborted write shows up in the
        // comparison.
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << QDir(folder).relativeFilePath(it.next());
        all.sort();
        return all;
    }
    QByteArray containerBytes(const QString& path) const { return readFile(path); }
    // What ListContainer hands out, in order.
    std::vector<ListedEntry> listed(const QString& container, ListResult* result = nullptr,
                                    const CipherKey* other = nullptr)
    {
        std::vector<ListedEntry> entries;
        CRijndael cipher;
        // The callback collects each entry in the order ListContainer reports it; the status is
        // copied out only when asked for.
        const ListResult r = ListContainer(container, other ? *other : key, cipher, ui,
                                           [&](const ListedEntry& e) { entries.push_back(e); });
        if (result)
            *result = r;
        return entries;
    }
};

// One container holds a text file, an empty file and random bytes.
TEST_F(FileOps, ThreeFilesRoundTripWithNamesAndBytes)
{
    const QByteArray text = prose(100000, 1), empty, random = noise(50000, 2);
    const QStringList inputs{file("in/a.txt", text), file("in/empty.bin", empty), file("in/r.bin", random)};
    const EncryptResult enc = encrypt(inputs, dir + "c.kuvo");
    // If the run did not finish, the collected error messages are printed.
    ASSERT_EQ(enc.status, EncryptResult::Status::Done) << ui.errors.join("\n").toStdString();
    EXPECT_EQ(enc.notStored, 0);
    EXPECT_TRUE(ui.errors.isEmpty());

    const DecryptResult dec = decrypt(dir + "c.kuvo", dir + "out/");
    ASSERT_EQ(dec.status, DecryptResult::Status::Done) << ui.errors.join("\n").toStdString();
    EXPECT_EQ(dec.restored, 3);
    const std::map<QString, QByteArray> expected{{"a.txt", text}, {"empty.bin", empty}, {"r.bin", random}};
    EXPECT_EQ(treeOf(dir + "out"), expected);

    // A reader that decrypts each piece whole and hands the block to uncompress sees the same.
    const auto plain = readLikeOriginal(containerBytes(dir + "c.kuvo"), key);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].name, "a.txt");
    EXPECT_TRUE(plain[0].blockOk);
    EXPECT_EQ(plain[0].content, text);
    // As the helper reports them, the text entry carries a flag below 32 and the empty file the
    // flag 99.
    EXPECT_LT(plain[0].flag, 32);
    EXPECT_EQ(plain[1].flag, 99);
    EXPECT_EQ(plain[2].content, random);
}

TEST_F(FileOps, LargeFilesAreWrittenAsContinuationPiecesThatAnyReaderReads)
{
    // 12 MiB of noise and 40 MiB of text: one piece per 2 MiB chunk, read back by
    // a decoder that knows only the format's rules.
    const QByteArray random = noise(12 << 20, 3), text = prose(40 << 20, 4);
    const QStringList inputs{file("in/noise.bin", random), file("in/text.txt", text)};
    ASSERT_EQ(encrypt(inputs, dir + "big.kuvo").status, EncryptResult::Status::Done);
    const auto plain = readLikeOriginal(containerBytes(dir + "big.kuvo"), key);
    // The first chunk is 34 + L bytes short of 2 MiB. For 12 MiB that leaves 10 MiB + 34 + L,
    // which is five full chunks plus a remainder, so 7 pieces. The same count gives 21 pieces for
    // 40 MiB.
    ASSERT_EQ(plain.size(), 2u);
    for (const auto& e : plain) {
        EXPECT_TRUE(e.blockOk) << e.name.toStdString();
        EXPECT_TRUE(e.content == (e.name == "noise.bin" ? random : text)) << e.name.toStdString();
    }
    EXPECT_EQ(plain[0].pieces, 7);  // 12 MiB: the first chunk is 34 + L bytes short of 2 MiB
    EXPECT_EQ(plain[1].pieces, 21); // 40 MiB
    ASSERT_EQ(decrypt(dir + "big.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    EXPECT_TRUE(readFile(dir + "out/noise.bin") == random);
    EXPECT_TRUE(readFile(dir + "out/text.txt") == text);
}

TEST_F(FileOps, EmptyFileWithThirtyCharacterNameMakesThe71ByteContainer)
{
    const QString name = "abcdefghijklmnopqrstuvwxyz.txt";
    ASSERT_EQ(name.size(), 30);
    // An empty file with a 30-character name gives one piece: a 4-byte length plus 64 ciphertext
    // bytes, 68 bytes. A 3-byte entry list brings the total to 71.
    ASSERT_EQ(encrypt({file(name, {})}, dir + "e.kuvo").status, EncryptResult::Status::Done);
    const QByteArray c = containerBytes(dir + "e.kuvo");
    ASSERT_EQ(c.size(), 71);
    // The stored length is one less than the ciphertext length: 63 for 64 bytes.
    EXPECT_EQ(le32(reinterpret_cast<const std::uint8_t*>(c.constData())), 63u); // 64 bytes of ciphertext
    // This is the entry list as traced in VanishedMiddleFile. 0x44 is the single size digit for
    // 68, 0xFF ends the entry, and 0x02 is the list's length.
    EXPECT_EQ(c.right(3), QByteArray("\x44\xFF\x02", 3));
    const auto plain = readLikeOriginal(c, key);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].flag, 99);
    EXPECT_EQ(plain[0].name, name.toLatin1());
    ASSERT_EQ(decrypt(dir + "e.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    EXPECT_EQ(treeOf(dir + "out"), (std::map<QString, QByteArray>{{name, {}}}));
}

TEST_F(FileOps, DirectoryModeStoresSubFoldersAndRecreatesThem)
{
    file("tree/sub/name.txt", "inner");
    file("tree/top.txt", "top");
    InputFileList list;
    // AddDirectoryTree collects every file below tree/, and DirectoryModeTag has names stored
    // relative to that folder.
    AddDirectoryTree(list, dir + "tree/");
    ASSERT_EQ(encrypt(list.entries(), dir + "d.kuvo", DirectoryModeTag(dir + "tree/")).status,
              EncryptResult::Status::Done);
    const auto plain = readLikeOriginal(containerBytes(dir + "d.kuvo"), key);
    ASSERT_EQ(plain.size(), 2u);
    // Sub-folders are stored with a backslash as separator.
    EXPECT_EQ(plain[0].name, "sub\\name.txt");
    EXPECT_EQ(plain[1].name, "top.txt");

    ASSERT_EQ(decrypt(dir + "d.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    // Restoring recreates sub/, so the output tree matches the input tree file for file.
    EXPECT_EQ(treeOf(dir + "out"), treeOf(dir + "tree"));
    // A folder that exists already is used as it is.
    file("out2/sub/other.txt", "keep");
    ASSERT_EQ(decrypt(dir + "d.kuvo", dir + "out2").status, DecryptResult::Status::Done);
    EXPECT_EQ(readFile(dir + "out2/sub/name.txt"), "inner");
    EXPECT_EQ(readFile(dir + "out2/sub/other.txt"), "keep");
}

TEST_F(FileOps, VanishedMiddleFileGetsEntrySizeZero)
{
    // The middle path never existed, so it fails while the other two are stored.
    const QStringList inputs{file("a.txt", prose(5000, 5)), dir + "gone.txt", file("c.txt", prose(70000, 6))};
    const EncryptResult enc = encrypt(inputs, dir + "v.kuvo");
    ASSERT_EQ(enc.status, EncryptResult::Status::Done);
    // There is exactly one error, for gone.txt, and the run still counts as done.
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_TRUE(ui.errors[0].startsWith("Error: " + dir + "gone.txt: ")) << ui.errors[0].toStdString();
    ASSERT_EQ(enc.entrySizes.size(), 3u);
    EXPECT_EQ(enc.entrySizes[1], 0u);
    EXPECT_EQ(enc.notStored, 1);

    // The entry list: S1 digits, FF, FF (no digits for the missing file), S3 digits, FF, then its length.
    QByteArray list;
    // Appends v in base 255, least significant digit first. Zero appends no digits at all, which
    // is how the missing file's entry stays empty.
    const auto digits = [&](std::uint32_t v) {
        for (; v > 0; v /= 255)
            list += char(v % 255);
    };
    digits(enc.entrySizes[0]);
    // The first FF ends entry one; the second is the missing entry's own terminator.
    list += "\xFF\xFF";
    digits(enc.entrySizes[2]);
    list += '\xFF';
    const QByteArray c = containerBytes(dir + "v.kuvo");
    ASSERT_LT(list.size(), 255);
    // The container ends with the entry list followed by one byte holding its length, which must
    // stay below 255 here.
    EXPECT_EQ(c.right(list.size() + 1), list + char(list.size()));
    // No bytes are stored for the missing file. The container is the two stored pieces plus the
    // list and its length byte.
    EXPECT_EQ(qint64(c.size()), qint64(enc.entrySizes[0]) + enc.entrySizes[2] + list.size() + 1);

    ui.errors.clear();
    const DecryptResult dec = decrypt(dir + "v.kuvo", dir + "out/");
    ASSERT_EQ(dec.status, DecryptResult::Status::Done) << ui.errors.join("\n").toStdString();
    EXPECT_EQ(dec.restored, 2);
    EXPECT_EQ(readFile(dir + "out/c.txt"), readFile(dir + "c.txt"));
}

TEST_F(FileOps, EntryListLongerThan254BytesRestoresEveryFile)
{
    QStringList inputs;
    // 130 empty files, f000 to f129, each have a size below 255. That gives 130 entries of one
    // digit plus FF: 260 bytes, more than one length byte can hold.
    for (int i = 0; i < 130; ++i)
        inputs << file(QString("many/f%1").arg(i, 3, 10, QChar('0')), {});
    const EncryptResult enc = encrypt(inputs, dir + "m.kuvo");
    ASSERT_EQ(enc.status, EncryptResult::Status::Done);
    const QByteArray c = containerBytes(dir + "m.kuvo");
    // The last two bytes match 260 written as the base-255 digits 5 and 1.
    EXPECT_EQ(c.right(2), QByteArray("\x05\x01", 2)); // 260 bytes of entry list
    const DecryptResult dec = decrypt(dir + "m.kuvo", dir + "out/");
    ASSERT_EQ(dec.status, DecryptResult::Status::Done);
    EXPECT_EQ(dec.restored, 130);
    EXPECT_TRUE(QFile::exists(dir + "out/f129"));
}

TEST_F(FileOps, ContainerWithContinuationPiecesIsRestored)
{
    QByteArray content = prose(3 << 20, 7) + noise(2 << 20, 8);
    const QByteArray name = "big.bin";
    // 2097152 - 34 - 7 = 2097111 bytes go in the first piece. Then comes one full 2 MiB piece,
    // then the remaining 1048617 bytes of the 5 MiB content.
    const qsizetype first = 2097152 - 34 - name.size();
    ContainerBuilder b(key);
    const Bytes b1 = block(content.left(first));
    // ContainerBuilder writes the pieces by hand; the flag argument is the first block's size
    // modulo 32.
    b.entry(name, std::uint8_t(b1.size() % 32), b1,
            {block(content.mid(first, 2097152)), block(content.mid(first + 2097152))});
    // A small entry after the big one checks that reading resumes at the right place after the
    // continuation pieces.
    b.file("small.txt", "after the big one");
    b.save(dir + "cont.kuvo");

    const DecryptResult dec = decrypt(dir + "cont.kuvo", dir + "out/");
    ASSERT_EQ(dec.status, DecryptResult::Status::Done) << ui.errors.join("\n").toStdString();
    EXPECT_TRUE(readFile(dir + "out/big.bin") == content);
    EXPECT_EQ(readFile(dir + "out/small.txt"), "after the big one");

    ListResult r;
    const auto entries = listed(dir + "cont.kuvo", &r);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "big.bin");
    // The listed size covers the whole content over all pieces, not just the first.
    EXPECT_EQ(entries[0].size, std::uint64_t(content.size()));
    // "after the big one" is 17 bytes.
    EXPECT_EQ(entries[1].size, 17u);
}

TEST_F(FileOps, ContinuationPieceThatDoesNotFollowOnIsDamage)
{
    // The first chunk is shorter than the layout says: the second piece's
    // content would leave a gap, so the entry is refused and nothing is left.
    const QByteArray content = prose(3 << 20, 9);
    ContainerBuilder b(key);
    const Bytes b1 = block(content.left(1000));
    // The first piece holds only 1000 bytes, far fewer than a first piece followed by continuation
    // pieces must hold.
    b.entry("gap.bin", std::uint8_t(b1.size() % 32), b1, {block(content.mid(1000))});
    b.save(dir + "gap.kuvo");
    EXPECT_EQ(decrypt(dir + "gap.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    EXPECT_EQ(ui.errors, (QStringList{"1 entries could not be restored:\ngap.bin: the entry is damaged"}));
    // Nothing is created for the damaged entry, not even a temporary file.
    EXPECT_TRUE(everythingIn(dir + "out").isEmpty());
}

// One light scenario: whether encrypting or decrypting is tested, how many files are used, and the
// expected log of light changes.
struct LightCase {
    const char* name;
    bool encrypting;
    int files;
    QStringList log; // "overall progress value:lamps on"
};

// Lets gtest show the case by its name in test names and failure messages.
void PrintTo(const LightCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightSequences : public FileOps, public ::testing::WithParamInterface<LightCase> {};

TEST_P(LightSequences, FollowTheRunsProgress)
{
    const LightCase& c = GetParam();
    QStringList inputs;
    for (int i = 0; i < c.files; ++i)
        inputs << file(QString("in/%1.txt").arg(i), prose(100, std::uint32_t(i)));
    ASSERT_EQ(encrypt(inputs, dir + "l.kuvo").status, EncryptResult::Status::Done);
    if (!c.encrypting) {
        // The FakeUi is replaced, so the log holds only the decryption's light changes and not
        // those of the encryption that made the container.
        ui = FakeUi();
        ASSERT_EQ(decrypt(dir + "l.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    }
    EXPECT_EQ(ui.lightLog, c.log);
    // One message per change: a run of many entries must not send one per entry.
    EXPECT_EQ(ui.lightCalls, ui.lightLog.size());
}

// With forty files, decryption moves through R, RY, Y, YG to G at about a quarter, half and three
// quarters of the entries, and at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightSequences,
    ::testing::Values(LightCase{"encryptFour", true, 4, {"0:R", "2:RY", "3:Y", "4:YG", "4:G"}},
                      LightCase{"encryptOne", true, 1, {"0:R", "1:RY", "1:Y", "1:YG", "1:G"}},
                      LightCase{"encryptEight", true, 8, {"0:R", "3:RY", "5:Y", "7:YG", "8:G"}},
                      LightCase{"decryptOne", false, 1, {"0:R", "1:G"}},
                      LightCase{"decryptFour", false, 4, {"0:R", "1:RY", "2:Y", "4:YG", "4:G"}},
                      LightCase{"decryptForty", false, 40, {"0:R", "10:RY", "20:Y", "31:YG", "40:G"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileOps, CancelDuringTheFirstFileLeavesNoContainer)
{
    const QStringList inputs{file("in/big.bin", noise(3 << 20, 10)), file("in/b.txt", "b")};
    CRijndael cipher;
    // Every yield requests a cancel, so the run stops at the first point that checks it, during
    // the 3 MiB first file.
    ui.onYield = [&] { cipher.cancel(); };
    const EncryptResult r = EncryptFiles({inputs, FilesModeTag(), dir + "x.kuvo"}, key, cipher, ui);
    EXPECT_EQ(r.status, EncryptResult::Status::Cancelled);
    EXPECT_TRUE(ui.errors.isEmpty());
    // Only the inputs remain: no container and no temporary file beside it.
    EXPECT_EQ(everythingIn(dir), (QStringList{"in", "in/b.txt", "in/big.bin"}));
}

TEST_F(FileOps, CancelWhileRestoringLeavesNoPartialFile)
{
    const QByteArray big = noise(3 << 20, 11);
    ASSERT_EQ(encrypt({file("in/big.bin", big), file("in/z.txt", "z")}, dir + "c.kuvo").status,
              EncryptResult::Status::Done);
    CRijndael cipher;
    // Cancel once the big file is partly written.
    ui.onEntryProgress = [&](int permille) {
        // Only a progress strictly between 0 and 1000 permille means the big file is partly
        // written.
        if (permille > 0 && permille < 1000)
            cipher.cancel();
    };
    QDir().mkpath(dir + "out");
    const DecryptResult r = DecryptContainer({dir + "c.kuvo", dir + "out/"}, key, cipher, ui);
    EXPECT_EQ(r.status, DecryptResult::Status::Cancelled);
    EXPECT_TRUE(ui.errors.isEmpty());
    // The partly written big.bin is removed, and z.txt is never started.
    EXPECT_TRUE(everythingIn(dir + "out").isEmpty()) << everythingIn(dir + "out").join(",").toStdString();
}

TEST_F(FileOps, ThreeByteContainerHasNoUsableContent)
{
    // Three bytes cannot even hold the 4-byte length that comes before the first piece.
    file("three.kuvo", "abc");
    EXPECT_EQ(decrypt(dir + "three.kuvo", dir + "out/").status, DecryptResult::Status::Failed);
    EXPECT_EQ(ui.errors, QStringList{"File has no usable content!"});
    EXPECT_TRUE(everythingIn(dir + "out").isEmpty());
}

TEST_F(FileOps, MissingContainerIsAnError)
{
    EXPECT_EQ(decrypt(dir + "none.kuvo", dir + "out/").status, DecryptResult::Status::Failed);
    ASSERT_EQ(ui.errors.size(), 1);
    // The message starts with the path and goes on with the system's reason.
    EXPECT_TRUE(ui.errors[0].startsWith("Error: " + dir + "none.kuvo: "));
}

// --- Faults mended against the format's first programs ---------------------------

class TraversalNames : public FileOps, public ::testing::WithParamInterface<const char*> {};

TEST_P(TraversalNames, AreRefusedAndTheRunGoesOn)
{
    const QByteArray name = GetParam();
    ContainerBuilder b(key);
    b.file("fine.txt", "fine");
    b.file(name, "payload");
    b.file("after.txt", "after");
    b.save(dir + "evil.kuvo");
    // The output sits two folders deep, so a name climbing out with .. would land inside a/ and be
    // caught by the check below.
    const QString out = dir + "a/b/out/";
    EXPECT_EQ(decrypt(dir + "evil.kuvo", out).status, DecryptResult::Status::Incomplete);
    // Error messages show the name with forward slashes.
    const QString shown = QString::fromLatin1(name).replace('\\', '/');
    EXPECT_EQ(ui.errors, QStringList{"1 entries could not be restored:\n" + shown +
                                     ": unsafe name: it would be written outside the output folder"});
    // Nothing is written for the refused entry; the entries around it are restored.
    EXPECT_EQ(everythingIn(dir + "a"), (QStringList{"b", "b/out", "b/out/after.txt", "b/out/fine.txt"}));
}

// The cases are relative climbs in backslash and slash form, an absolute path, a drive letter, an
// empty path part, a bare .. and a name ending in a separator.
INSTANTIATE_TEST_SUITE_P(Cases, TraversalNames,
                         ::testing::Values("..\\evil.txt", "sub\\..\\..\\evil.txt", "\\tmp\\evil.txt",
                                           "C:\\evil.txt", "sub\\\\evil.txt", "sub/../../evil.txt", "..",
                                           "sub\\"));

TEST_F(FileOps, LinkedFolderInTheOutputIsNotFollowed)
{
    ContainerBuilder b(key);
    b.file("sub\\x.txt", "x");
    b.save(dir + "l.kuvo");
    QDir().mkpath(dir + "elsewhere");
    QDir().mkpath(dir + "out");
    // out/sub is a link to elsewhere, so writing sub\x.txt through it would land outside the
    // output folder.
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "elsewhere").constData(),
                        QFile::encodeName(dir + "out/sub").constData()),
              0);
    EXPECT_EQ(decrypt(dir + "l.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    EXPECT_TRUE(everythingIn(dir + "elsewhere").isEmpty());
    ASSERT_EQ(ui.errors.size(), 1);
    // The link is not used as a folder; the entry fails with the system's Not a directory message.
    EXPECT_TRUE(ui.errors[0].endsWith("sub/x.txt: Not a directory")) << ui.errors[0].toStdString();
}

TEST_F(FileOps, WrongPassphraseCreatesNothing)
{
    file("tree/sub/deep/a.txt", prose(3000, 12));
    file("tree/b.bin", noise(3000, 13));
    file("tree/empty", {});
    InputFileList list;
    AddDirectoryTree(list, dir + "tree/");
    ASSERT_EQ(encrypt(list.entries(), dir + "w.kuvo", DirectoryModeTag(dir + "tree/")).status,
              EncryptResult::Status::Done);
    // Near misses, a change of case, the empty passphrase and unrelated ones must each fail before
    // anything is written.
    for (const char16_t* wrong : {u"correct horse batterz", u"Correct horse battery", u"", u"x", u"wrong"}) {
        ui.errors.clear();
        const CipherKey other = keyOf(wrong);
        EXPECT_EQ(decrypt(dir + "w.kuvo", dir + "out/", &other).status, DecryptResult::Status::Failed);
        EXPECT_EQ(ui.errors, QStringList{LoadText(txt::NotPossibleNothingCreated)});
        // Not even the sub/deep folders of the directory-mode container appear.
        EXPECT_TRUE(everythingIn(dir + "out").isEmpty()) << everythingIn(dir + "out").join(",").toStdString();
    }
}

TEST_F(FileOps, DamagedFirstPieceCreatesNothing)
{
    ASSERT_EQ(encrypt({file("in/a.txt", prose(3000, 14))}, dir + "d.kuvo").status,
              EncryptResult::Status::Done);
    QByteArray c = containerBytes(dir + "d.kuvo");
    // Past the 4-byte length, one flipped bit at ciphertext byte 40 must make the whole first
    // piece unusable.
    c[4 + 40] = char(c[4 + 40] ^ 0x01); // inside the second block: the name and magic
    file("d2.kuvo", c);
    EXPECT_EQ(decrypt(dir + "d2.kuvo", dir + "out/").status, DecryptResult::Status::Failed);
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::NotPossibleNothingCreated)});
    EXPECT_TRUE(everythingIn(dir + "out").isEmpty());

    // A first piece whose length is not whole blocks.
    ui.errors.clear();
    c = containerBytes(dir + "d.kuvo");
    // Flipping the lowest bit of the length prefix gives a first piece whose length is not whole
    // blocks.
    c[0] = char(c[0] ^ 0x01);
    file("d3.kuvo", c);
    EXPECT_EQ(decrypt(dir + "d3.kuvo", dir + "out/").status, DecryptResult::Status::Failed);
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::NotPossibleNothingCreated)});
}

TEST_F(FileOps, DamageLaterInAnEntryKeepsTheOldFile)
{
    // A stream damaged near its end shows only after the output was begun.
    const QByteArray content = noise(1 << 20, 15);
    Bytes body = block(content);
    // The changed byte lies 100 bytes before the block's end, so the damage shows only after
    // writing has begun.
    body[body.size() - 100] ^= 0x55;
    ContainerBuilder b(key);
    b.file("first.txt", "first");
    b.entry("big.bin", std::uint8_t(body.size() % 32), body);
    b.save(dir + "late.kuvo");
    file("out/big.bin", "old content");
    // The user agrees to replace the existing big.bin, yet the failed restore must leave its old
    // content in place.
    ui.overwriteAnswers = {OverwriteChoice::Overwrite};
    EXPECT_EQ(decrypt(dir + "late.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    EXPECT_EQ(ui.errors, QStringList{"1 entries could not be restored:\nbig.bin: the entry is damaged"});
    EXPECT_EQ(readFile(dir + "out/big.bin"), "old content");
    // first.txt is restored, and no temporary file is left beside big.bin.
    EXPECT_EQ(everythingIn(dir + "out"), (QStringList{"big.bin", "first.txt"}));
}

TEST_F(FileOps, ContainerOverItsOwnInputIsRefusedBeforeAnythingChanges)
{
    const QString a = file("in/a.txt", "precious a"), b = file("in/b.txt", "precious b");
    ASSERT_EQ(::symlink(QFile::encodeName(a).constData(), QFile::encodeName(dir + "link.kuvo").constData()),
              0);
    // The container path is given as three spellings of an input: through a non-existent sub/..,
    // with a doubled slash, and as a link to a.txt.
    for (const QString& container : {dir + "in/sub/../b.txt", dir + "in//a.txt", dir + "link.kuvo"}) {
        ui.errors.clear();
        EXPECT_EQ(encrypt({a, b}, container).status, EncryptResult::Status::Failed);
        EXPECT_EQ(ui.errors, QStringList{LoadText(txt::ContainerIsAnInput, container)});
    }
    EXPECT_EQ(readFile(a), "precious a");
    EXPECT_EQ(readFile(b), "precious b");
    // Neither input was truncated or replaced, and no container or temporary file appeared next to
    // them.
    EXPECT_EQ(everythingIn(dir + "in"), (QStringList{"a.txt", "b.txt"}));
}

TEST_F(FileOps, FileTooLargeForTheFormatGetsEntrySizeZero)
{
    const QString huge = dir + "huge.bin";
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // At 2^31 bytes the file is reported as too large and gets entry size 0, while the small
        // file after it is stored.
        ASSERT_TRUE(f.resize(qint64(1) << 31)); // sparse: nothing is read
    }
    const EncryptResult r = encrypt({huge, file("small.txt", "small")}, dir + "t.kuvo");
    ASSERT_EQ(r.status, EncryptResult::Status::Done);
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::FileTooLarge, huge)});
    EXPECT_EQ(r.entrySizes[0], 0u);
    EXPECT_GT(r.entrySizes[1], 0u);
    ASSERT_EQ(decrypt(dir + "t.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    EXPECT_EQ(treeOf(dir + "out"), (std::map<QString, QByteArray>{{"small.txt", "small"}}));
}

TEST_F(FileOps, ClaimedContentLengthIsNeverTrusted)
{
    rusage before{};
    // Peak memory before the run, to compare with the peak after it.
    getrusage(RUSAGE_SELF, &before);
    ContainerBuilder b(key);
    // The piece claims 0xFFFFFFFF bytes of content but holds ten. The restore must write what is
    // there without reserving room for the claim.
    b.entry("claims4g.txt", 0, block("ten bytes!", 0xFFFFFFFFu));
    b.save(dir + "claim.kuvo");
    ASSERT_EQ(decrypt(dir + "claim.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    EXPECT_EQ(readFile(dir + "out/claims4g.txt"), "ten bytes!");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Peak memory may grow by less than 64 MiB, far below the 4 GiB claimed.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024); // KiB

    // More content than claimed is damage.
    ContainerBuilder more(key);
    // 5000 bytes of content under a claim of 100 make the first piece damaged, so nothing is
    // created.
    more.entry("short-claim.txt", 0, block(prose(5000, 16), 100));
    more.save(dir + "more.kuvo");
    ui.errors.clear();
    EXPECT_EQ(decrypt(dir + "more.kuvo", dir + "out2/").status, DecryptResult::Status::Failed);
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::NotPossibleNothingCreated)});
    EXPECT_TRUE(everythingIn(dir + "out2").isEmpty());
}

TEST_F(FileOps, FileChangingWhileReadIsNotStoredAndTheContainerStaysSound)
{
    const QString a = file("in/a.txt", "first"), grows = file("in/grows.bin", noise(8 << 20, 18)),
                  c = file("in/c.txt", "third");
    bool appended = false;
    // Once the second file has started, one byte is appended to it, so its size no longer matches
    // what is being read.
    ui.onYield = [&] {
        if (ui.started.size() == 2 && !appended) {
            QFile f(grows);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("x");
            appended = true;
        }
    };
    const EncryptResult r = encrypt({a, grows, c}, dir + "g.kuvo");
    ASSERT_TRUE(appended);
    ASSERT_EQ(r.status, EncryptResult::Status::Done);
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::FileChangedWhileRead, grows)});
    // The changed file gets entry size 0, while a.txt and c.txt are stored.
    EXPECT_EQ(r.entrySizes[1], 0u);
    // What was written of the failed record was cut off again: the next
    // record starts where it would have started.
    ui.errors.clear();
    // The callback is cleared so the decryption's yields append nothing.
    ui.onYield = nullptr;
    ASSERT_EQ(decrypt(dir + "g.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    EXPECT_EQ(treeOf(dir + "out"), (std::map<QString, QByteArray>{{"a.txt", "first"}, {"c.txt", "third"}}));
}

TEST_F(FileOps, NamesWindows1252CannotHoldGoAsUtf8)
{
    // Café fits Windows-1252 and is stored in that single-byte form. The Japanese name with the
    // check mark does not fit, so it is stored as UTF-8.
    const QString utf8Name = QString::fromUtf8("日本語 ✓.txt"), ansiName = QString::fromUtf8("Café.txt");
    const EncryptResult r =
        encrypt({file(utf8Name, "u"), file(ansiName, "a"), file("back\\slash.txt", "b")}, dir + "n.kuvo");
    ASSERT_EQ(r.status, EncryptResult::Status::Done);
    // A backslash in a file name would read as a folder separator in the container, so that file
    // is refused and gets entry size 0.
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::NameWithBackslash, dir + "back\\slash.txt")});
    EXPECT_EQ(r.entrySizes[2], 0u);
    const auto plain = readLikeOriginal(containerBytes(dir + "n.kuvo"), key);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].name, utf8Name.toUtf8());
    EXPECT_EQ(plain[1].name, "Caf\xE9.txt");
    ui.errors.clear();
    ASSERT_EQ(decrypt(dir + "n.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    // Both names come back as the same Unicode names on restore.
    EXPECT_EQ(treeOf(dir + "out"), (std::map<QString, QByteArray>{{utf8Name, "u"}, {ansiName, "a"}}));
}

TEST_F(FileOps, FileNamedThroughALinkIsReadAsNamed)
{
    const QString target = file("real.txt", "the target's bytes");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir + "alias.txt").constData()),
        0);
    // The entry is named after the link, alias.txt, but holds the target's bytes.
    ASSERT_EQ(encrypt({dir + "alias.txt"}, dir + "s.kuvo").status, EncryptResult::Status::Done);
    ASSERT_EQ(decrypt(dir + "s.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    EXPECT_EQ(treeOf(dir + "out"), (std::map<QString, QByteArray>{{"alias.txt", "the target's bytes"}}));
}

TEST_F(FileOps, SpecialFilesAndUnwritableContainersAreErrors)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "fifo").constData(), 0600), 0);
    const EncryptResult r = encrypt({dir + "fifo", file("ok.txt", "ok")}, dir + "f.kuvo");
    ASSERT_EQ(r.status, EncryptResult::Status::Done); // the FIFO was not opened for a blocking read
    // The FIFO gets entry size 0 and one error, while ok.txt is stored.
    EXPECT_EQ(r.entrySizes[0], 0u);
    ASSERT_EQ(ui.errors.size(), 1);

    ui.errors.clear();
    // A container in a folder that does not exist fails the whole run, with the system's reason
    // after the path.
    EXPECT_EQ(encrypt({dir + "ok.txt"}, dir + "no/such/folder/c.kuvo").status, EncryptResult::Status::Failed);
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_TRUE(ui.errors[0].startsWith("Error: " + dir + "no/such/folder/c.kuvo: "));

    // A folder as the container is refused before any work is done.
    ui.errors.clear();
    ui.lightLog.clear();
    QDir().mkpath(dir + "folder.kuvo");
    EXPECT_EQ(encrypt({dir + "ok.txt"}, dir + "folder.kuvo").status, EncryptResult::Status::Failed);
    EXPECT_EQ(ui.errors, QStringList{"Error: " + dir + "folder.kuvo: Is a directory"});
    // The lights never leave their starting state.
    EXPECT_EQ(ui.lightLog, QStringList{"0:R"});
    EXPECT_TRUE(everythingIn(dir + "folder.kuvo").isEmpty());
}

TEST_F(FileOps, ExistingFilesAreReplacedRenamedOrSkippedAsAnswered)
{
    const QStringList inputs{file("in/1.txt", "one"), file("in/2.txt", "two"), file("in/3.txt", "three")};
    ASSERT_EQ(encrypt(inputs, dir + "o.kuvo").status, EncryptResult::Status::Done);
    file("out/1.txt", "old 1");
    file("out/2.txt", "old 2");
    file("out/3.txt", "old 3");
    // Answers are used in question order: replace 1.txt, then pick another name for 2.txt and for
    // 3.txt.
    ui.overwriteAnswers = {OverwriteChoice::Overwrite, OverwriteChoice::OtherName,
                           OverwriteChoice::OtherName};
    // The second save-as answer is empty, which counts as skipping 3.txt: 2 restored, 1 skipped.
    ui.saveAsAnswers = {dir + "elsewhere.txt", ""};
    const DecryptResult r = decrypt(dir + "o.kuvo", dir + "out/");
    ASSERT_EQ(r.status, DecryptResult::Status::Done);
    EXPECT_EQ(r.restored, 2);
    EXPECT_EQ(r.skipped, 1);
    ASSERT_EQ(ui.questions.size(), 3);
    EXPECT_EQ(ui.questions[0], LoadText(txt::OverwriteQuestion, dir + "out/1.txt"));
    EXPECT_EQ(readFile(dir + "out/1.txt"), "one");
    EXPECT_EQ(readFile(dir + "out/2.txt"), "old 2");
    // 2.txt went to the chosen other name, while out/2.txt kept its old content.
    EXPECT_EQ(readFile(dir + "elsewhere.txt"), "two");
    EXPECT_EQ(readFile(dir + "out/3.txt"), "old 3");
}

TEST_F(FileOps, SameFileAndPassphraseGiveDifferentContainers)
{
    const QString in = file("in/a.txt", "same");
    ASSERT_EQ(encrypt({in}, dir + "1.kuvo").status, EncryptResult::Status::Done);
    ASSERT_EQ(encrypt({in}, dir + "2.kuvo").status, EncryptResult::Status::Done);
    const QByteArray c1 = containerBytes(dir + "1.kuvo"), c2 = containerBytes(dir + "2.kuvo");
    ASSERT_EQ(c1.size(), c2.size());
    int same = 0;
    // The 4-byte length prefix and the 3-byte entry list are left out; of the rest, fewer than 10
    // bytes may match by chance.
    for (qsizetype i = 4; i < c1.size() - 3; ++i)
        same += c1[i] == c2[i];
    EXPECT_LT(same, 10);
}

TEST_F(FileOps, ListShowsNamesAndSizesAndWritesNothing)
{
    // The second input does not exist, so only two entries are stored.
    const QStringList inputs{file("in/a.txt", prose(12345, 17)), dir + "in/gone", file("in/e", {})};
    ASSERT_EQ(encrypt(inputs, dir + "list.kuvo").status, EncryptResult::Status::Done);
    const QStringList before = everythingIn(dir);
    ListResult r;
    const auto entries = listed(dir + "list.kuvo", &r);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(entries.size(), 2u); // the file that was not stored has no entry to show
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].size, 12345u);
    EXPECT_EQ(entries[1].name, "e");
    EXPECT_EQ(entries[1].size, 0u);
    // Listing leaves the folder exactly as it was.
    EXPECT_EQ(everythingIn(dir), before);

    ui.errors.clear();
    const CipherKey other = keyOf(u"not it");
    // A wrong key yields no entries, ok is false, and the message is the same as for decryption.
    EXPECT_TRUE(listed(dir + "list.kuvo", &r, &other).empty());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::NotPossibleNothingCreated)});
}

TEST_F(FileOps, OutputFolderRules)
{
    // The default output folder is the container's folder with a trailing slash. An empty choice
    // falls back to it, and a chosen folder gets a slash added when it lacks one.
    EXPECT_EQ(DefaultOutputFolder("/home/u/c.kuvo"), "/home/u/");
    EXPECT_EQ(ValidatedOutputFolder("", "/home/u/c.kuvo"), "/home/u/");
    EXPECT_EQ(ValidatedOutputFolder("/tmp/x", "/home/u/c.kuvo"), "/tmp/x/");
    EXPECT_EQ(ValidatedOutputFolder("/tmp/x/", "/home/u/c.kuvo"), "/tmp/x/");
}

} // namespace
