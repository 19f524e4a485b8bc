// Damaged and hostile containers, odd names and interrupted runs: every good
// entry comes back, every bad one is named, and nothing changes without a word.
#include <QDirIterator>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypt/core/container.h"
#include "crypt/core/decrypt_files.h"
#include "crypt/core/encrypt_files.h"
#include "crypt/core/input_list.h"
#include "files_test_util.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

using namespace kuvo;
using namespace kuvo::test;

namespace {

// Fixture for every test here: a fresh temporary folder, one fixed key used both to build and to
// read containers, and a FakeUi that records errors, questions, lamp states and yields, so each
// test can check exactly what the user was told.
class NothingLost : public ::testing::Test {
protected:
    // Each test gets its own QTemporaryDir, which Qt removes with everything in it when the
    // fixture is destroyed.
    QTemporaryDir tmp;
    // Because of the trailing slash, helpers and tests can append relative names directly, as in
    // dir + "out/x.txt".
    QString dir; // ends in "/"
    // ContainerBuilder and decrypt both use this key, so any refusal in these tests comes from
    // damage and not from a wrong passphrase.
    CipherKey key = keyOf(u"correct horse battery");
    FakeUi ui;

    void SetUp() override
    {
        // Error texts are compared word for word, so the English catalogue must be active before
        // any run produces a message.
        useCryptCatalogueEnglish();
        dir = tmp.path() + "/";
    }
    EncryptResult encrypt(const EncryptRequest& request)
    {
        // Each run gets a new cipher object; the flood test below cancels a run through its
        // cipher, so a shared one could carry a cancel into later runs.
        CRijndael cipher;
        return EncryptFiles(request, key, cipher, ui);
    }
    DecryptResult decrypt(const QString& container, const QString& out)
    {
        // Creates the output folder first; tests that put files or folders there beforehand rely
        // on mkpath succeeding on an existing path.
        QDir().mkpath(out);
        CRijndael cipher;
        return DecryptContainer({container, out}, key, cipher, ui);
    }
    QString file(const QString& name, const QByteArray& content)
    {
        // Returns the full path so a test can create an input and keep its name in one line, as at
        // 397.
        writeFile(dir + name, content);
        return dir + name;
    }
    // Lists files and folders recursively, hidden ones included, as paths relative to the folder
    // and sorted. A dot-named temporary left behind therefore shows up, and comparisons do not
    // depend on directory order; out/x.txt/inside gives "x.txt" and "x.txt/inside".
    QStringList everythingIn(const QString& folder) const
    {
        QStringList all;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << QDir(folder).relativeFilePath(it.next());
        all.sort();
        return all;
    }
    // A container of three text files whose middle block is made unreadable.
    void saveWithDamagedBlock(const QString& path, int damaged)
    {
        // The builder writes entries directly with the fixture's key, so a test can damage bytes
        // that a normal encryption run would never produce.
        ContainerBuilder b(key);
        for (int i = 0; i < 3; ++i) {
            // The three contents differ in size (20000, 20001, 20002) and seed (40 to 42), so a
            // mix-up between entries would show in the restored files.
            const QByteArray content = prose(20000 + i, std::uint32_t(40 + i));
            Bytes body = block(content);
            if (i == damaged)
                body[body.size() / 2] ^= 0x5A;
            // The second argument is body.size() % 32, the same value used for the continuation
            // entry at 228; a body of 1000 bytes gives 8.
            b.entry("f" + QByteArray::number(i) + ".txt", std::uint8_t(body.size() % 32), body);
        }
        b.save(path);
    }
};

// --- Restoring: every good entry comes back, and every bad one is named -----------

struct DamageCase {
    const char* name;
    // Only 0, 1 and 2 make sense, since saveWithDamagedBlock writes exactly three entries.
    int damaged;          // index of the entry whose block is damaged
    // Compared with everythingIn, so the damaged entry must leave no file at all, not even an
    // empty one.
    QStringList restored; // what the output folder holds afterwards
    QString note;         // how the damaged entry is named
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedEntries : public NothingLost, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedEntries, AreNamedAndTheEntriesAfterThemStillComeBack)
{
    const DamageCase& c = GetParam();
    saveWithDamagedBlock(dir + "c.kuvo", c.damaged);
    // Incomplete rather than Failed: the undamaged entries are still restored, so the run is only
    // partly lost.
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    // Exactly one error for the whole run: a count, then one line per lost entry.
    EXPECT_EQ(ui.errors, QStringList{"1 entries could not be restored:\n" + c.note});
    EXPECT_EQ(everythingIn(dir + "out"), c.restored); // nothing of the damaged one, not even empty
    // Not green: the run did not restore everything.
    EXPECT_EQ(ui.lightLog.last(), "3:Y");
}

// The name generator turns each case name into the test's suffix, such as
// Cases/DamagedEntries.AreNamed…/middle.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedEntries,
    ::testing::Values(DamageCase{"middle", 1, {"f0.txt", "f2.txt"}, "f1.txt: the entry is damaged"},
                      DamageCase{"last", 2, {"f0.txt", "f1.txt"}, "f2.txt: the entry is damaged"},
                      // The first entry's name and block header are sound: that proves the passphrase.
                      DamageCase{
                          "firstAfterItsHeader", 0, {"f1.txt", "f2.txt"}, "f0.txt: the entry is damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NothingLost, DamagedFirstEntryIsNamedOnceALaterEntryProvesThePassphrase)
{
    ContainerBuilder b(key);
    b.file("first.txt", "first");
    b.file("second.txt", "second");
    b.file("third.txt", "third");
    b.records[4 + 40] ^= 0x01; // the first entry's name and block header
    b.save(dir + "c.kuvo");
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    // The entry's own name is unreadable, so the message falls back to its position, counted from
    // 1.
    EXPECT_EQ(ui.errors, QStringList{"1 entries could not be restored:\nentry no. 1: the entry is damaged"});
    EXPECT_EQ(treeOf(dir + "out"),
              (std::map<QString, QByteArray>{{"second.txt", "second"}, {"third.txt", "third"}}));
}

TEST_F(NothingLost, NameThatCannotBeCreatedIsNamedAndTheRunGoesOn)
{
    // 200 Windows-1252 bytes grow to 400 bytes of UTF-8: too long for a Linux name.
    const QByteArray longName(200, '\xE9');
    ContainerBuilder b(key);
    b.file("before.txt", "before");
    b.file(longName, "long");
    b.file("after.txt", "after");
    b.save(dir + "c.kuvo");
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    // The name is shown decoded as 200 characters U+00E9, followed by the system's text for the
    // failed create.
    EXPECT_EQ(ui.errors, QStringList{"1 entries could not be restored:\n" + QString(200, QChar(0xE9)) +
                                     ": File name too long"});
    // Both neighbours of the refused entry are restored, so one failed create does not stop the
    // run.
    EXPECT_EQ(everythingIn(dir + "out"), (QStringList{"after.txt", "before.txt"}));
}

TEST_F(NothingLost, ControlCharactersInAStoredNameAreRefusedAndShownEscaped)
{
    ContainerBuilder b(key);
    b.file("evil\x1b]0;owned\x07.txt", "payload");
    b.file("fake\nline", "payload");
    b.file("fine.txt", "fine");
    b.save(dir + "c.kuvo");
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    // Control bytes are shown as \x and two lowercase hex digits: ESC as \x1b, BEL as \x07, the
    // line feed as \x0a. Each refused entry thus stays on one line of the message.
    EXPECT_EQ(ui.errors, QStringList{"2 entries could not be restored:\n"
                                     "evil\\x1b]0;owned\\x07.txt: the name contains control characters\n"
                                     "fake\\x0aline: the name contains control characters"});
    // The two refused entries leave nothing behind; only the plain name is written.
    EXPECT_EQ(everythingIn(dir + "out"), QStringList{"fine.txt"});
}

TEST_F(NothingLost, FolderInTheWayIsNamedWithoutTheOverwriteQuestion)
{
    ContainerBuilder b(key);
    b.file("x.txt", "x");
    b.file("y.txt", "y");
    b.save(dir + "c.kuvo");
    // A folder that has a child of its own sits exactly where x.txt would be restored.
    QDir().mkpath(dir + "out/x.txt/inside");
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    // A folder is not offered for overwriting; the entry goes straight into the error list.
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(ui.errors, QStringList{"1 entries could not be restored:\nx.txt: a folder " + dir +
                                     "out/x.txt is in the way"});
    // The entry after the blocked one is still restored.
    EXPECT_EQ(readFile(dir + "out/y.txt"), "y");
}

// A later entry of the same name never replaces what this run restored.
TEST_F(NothingLost, RepeatedNamesGetFreeNamesWhenRestored)
{
    ContainerBuilder b(key);
    b.file("readme.txt", "from a");
    b.file("readme.txt", "from b");
    b.file("readme.txt", "from c");
    b.file("notes", "n1");
    b.file("notes", "n2");
    b.save(dir + "c.kuvo");
    // These two files exist before the run; only the first has the name of a stored entry.
    file("out/readme.txt", "was there before");
    file("out/readme (2).txt", "also there before");
    // One answer for the one question expected below.
    ui.overwriteAnswers = {OverwriteChoice::Overwrite};
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    // Only the file from before the run was asked about.
    EXPECT_EQ(ui.questions.size(), 1);
    // The first readme.txt overwrites the old file after the user's answer. "readme (2).txt" is
    // already taken, so the two repeats go to (3) and (4). A name without an extension gets the
    // suffix at its end, as in "notes (2)".
    EXPECT_EQ(treeOf(dir + "out"), (std::map<QString, QByteArray>{{"readme.txt", "from a"},
                                                                  {"readme (2).txt", "also there before"},
                                                                  {"readme (3).txt", "from b"},
                                                                  {"readme (4).txt", "from c"},
                                                                  {"notes", "n1"},
                                                                  {"notes (2)", "n2"}}));
    const QString out = dir + "out/";
    // The count covers only renamed entries (three here), and every line gives full paths for both
    // the stored name and the name used.
    EXPECT_EQ(ui.errors, QStringList{"3 entries were restored under another name:\n" + out +
                                     "readme.txt was restored as " + out +
                                     "readme (3).txt, because an earlier entry had the same name\n" + out +
                                     "readme.txt was restored as " + out +
                                     "readme (4).txt, because an earlier entry had the same name\n" + out +
                                     "notes was restored as " + out +
                                     "notes (2), because an earlier entry had the same name"});
}

// --- The entry list must add up ----------------------------------------------------

struct ListCase {
    const char* name;
    // ±32 moves the recorded size by a whole multiple of 32 bytes.
    int delta; // added to the middle entry's size
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryListsThatDoNotAddUp : public NothingLost, public ::testing::WithParamInterface<ListCase> {};

TEST_P(EntryListsThatDoNotAddUp, AreDamageAndWhatCanBeRestoredIs)
{
    // The middle entry has continuation pieces: they must stay with it.
    const QByteArray big = prose(2500000, 30);
    // 2097152 − 34 − 7 = 2097111 bytes for the first piece, the first-chunk size for the
    // 7-character name "two.txt". The remaining 402889 bytes of the 2500000 go into one
    // continuation piece.
    const qsizetype first = 2097152 - 34 - 7;
    ContainerBuilder b(key);
    b.file("one.txt", "one");
    const Bytes b1 = block(big.left(first));
    // The fourth argument lists the continuation pieces, each compressed on its own.
    b.entry("two.txt", std::uint8_t(b1.size() % 32), b1, {block(big.mid(first))});
    b.file("three.txt", "three");
    // sizes[1] is the middle entry's recorded size; changing it by delta makes the entry list
    // disagree with the bytes that follow.
    b.sizes[1] += std::uint32_t(GetParam().delta);
    b.save(dir + "c.kuvo");
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Incomplete);
    // The mismatch gets one general message, not a per-entry error, because every entry is still
    // restored.
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::EntryListDoesNotAddUp)});
    // The records name their own pieces: every entry is still found and restored.
    EXPECT_EQ(treeOf(dir + "out"),
              (std::map<QString, QByteArray>{{"one.txt", "one"}, {"two.txt", big}, {"three.txt", "three"}}));
    // The last lamp state must not end in G, although all three files came back.
    EXPECT_NE(ui.lightLog.last().right(1), "G");
    ListResult listed;
    CRijndael cipher;
    // Listing the same container must also report the mismatch; the callback ignores the entries.
    listed = ListContainer(dir + "c.kuvo", key, cipher, ui, [](const ListedEntry&) {});
    EXPECT_FALSE(listed.ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryListsThatDoNotAddUp,
                         ::testing::Values(ListCase{"less", -32}, ListCase{"more", 32}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EmptyCase {
    const char* name;
    // Written to disk as they are, with no ContainerBuilder, so the container has only these
    // bytes.
    container::TrailerBytes bytes;
    TextId message;
};

void PrintTo(const EmptyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContainersWithoutFiles : public NothingLost, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(ContainersWithoutFiles, RestoreNothingAndSaySo)
{
    Bytes bytes = GetParam().bytes;
    writeFile(dir + "c.kuvo",
              QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // Failed, not Incomplete: no entry at all could be restored.
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Failed);
    EXPECT_EQ(ui.errors, QStringList{LoadText(GetParam().message)});
    // Every lamp state during the run is checked, not only the last one.
    for (const QString& lamps : ui.lightLog)
        EXPECT_FALSE(lamps.endsWith('G')) << lamps.toStdString(); // no green "success"
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContainersWithoutFiles,
    ::testing::Values(EmptyCase{"allSizesZero", container::EncodeTrailer(std::vector<std::uint32_t>(5, 0)),
                                txt::NoStoredFiles},
                      // An entry list of no bytes cannot end in its 0xFF.
                      EmptyCase{"noEntries", {0x11, 0x11, 0x11, 0x11, 0xFF, 0x00}, txt::NoUsableContent}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Floods of empty entries --------------------------------------------------------

class FloodOfEmptyEntries : public NothingLost {
protected:
    // Three million empty entries follow the one real file, enough that a loop without yields or a
    // record per entry would show.
    static constexpr std::uint32_t kEmpty = 3000000;
    void SetUp() override
    {
        // The base SetUp sets dir and the catalogue, which the builder's save path needs.
        NothingLost::SetUp();
        ContainerBuilder b(key);
        b.file("real.txt", "the only file");
        // The zero sizes go after real.txt's size, so the real file comes first and the flood
        // follows it.
        b.sizes.insert(b.sizes.end(), kEmpty, 0);
        b.save(dir + "flood.kuvo");
    }
};

TEST_F(FloodOfEmptyEntries, LetsTheWindowBreatheAndIsCancellable)
{
    EXPECT_EQ(decrypt(dir + "flood.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    EXPECT_EQ(readFile(dir + "out/real.txt"), "the only file");
    // More than one yield shows the window got events during the flood, not only at its end.
    EXPECT_GT(ui.yields, 1); // not one long stretch without events
    // Skipping millions of empty entries still moves progress all the way to its maximum.
    EXPECT_EQ(ui.progressValue, ui.progressMaximum);

    // Cancel in the middle of the flood is seen at once.
    CRijndael cipher;
    int yields = 0;
    // Cancels on the second yield; a count of exactly 2 afterwards proves the run stopped before
    // yielding again.
    ui.onYield = [&] {
        if (++yields == 2)
            cipher.cancel();
    };
    // A separate output folder, so the first run's real.txt does not meet this run as an existing
    // file.
    EXPECT_EQ(DecryptContainer({dir + "flood.kuvo", dir + "out2/", true}, key, cipher, ui).status,
              DecryptResult::Status::Cancelled);
    EXPECT_EQ(yields, 2);
}

// Listing holds no record per entry: its memory stays flat however many there are.
TEST_F(FloodOfEmptyEntries, IsListedInBoundedMemory)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child lists the container and reports through the pipe, then leaves with _exit. It never
    // returns into the test runner, which would go on with other tests and remove the shared
    // temporary folder.
    if (child == 0) {
        CRijndael cipher;
        std::uint64_t listed = 0;
        const ListResult r =
            ListContainer(dir + "flood.kuvo", key, cipher, ui, [&](const ListedEntry&) { ++listed; });
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // The first value is 1 only if listing succeeded and the callback ran exactly once; the
        // second is the peak resident size.
        const long report[2] = {r.ok && listed == 1 ? 1L : 0L, usage.ru_maxrss};
        [[maybe_unused]] auto w = ::write(fds[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(fds[1]);
    long report[2] = {};
    // Reads both values at once; a short read means the child died before writing.
    ASSERT_EQ(::read(fds[0], report, sizeof report), ssize_t(sizeof report));
    ::close(fds[0]);
    // Reaps the child so no zombie remains for later tests.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(report[0], 1);
    // ru_maxrss is in KiB on Linux, so the limit is 100 MiB.
    EXPECT_LT(report[1], 100 * 1024); // KiB
}

// --- Names: read and written as the format means them -----------------------------

TEST_F(NothingLost, WindowsNamesFromTheOriginalsComeBackAsWritten)
{
    ContainerBuilder b(key);
    // Windows-1252 bytes: 0xC9 is É and 0x96 the en dash, both shown as such in the expected
    // names.
    b.file("CAF\xC9\x96"
           "BAR.txt",
           "dash");
    // Bytes that happen to be valid UTF-8 are still read as Windows-1252, giving "Ã©" for each é.
    b.file("\xC3\xA9t\xC3\xA9.txt", "looks like utf-8");
    // The backslash becomes a folder separator, and 0xFC and 0xDF become ü and ß.
    b.file("sub\\Gr\xFC\xDF"
           "e.txt",
           "greetings");
    b.save(dir + "c.kuvo");
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    EXPECT_EQ(treeOf(dir + "out"),
              (std::map<QString, QByteArray>{{QString::fromUtf8("CAFÉ–BAR.txt"), "dash"},
                                             {QString::fromUtf8("Ã©tÃ©.txt"), "looks like utf-8"},
                                             {QString::fromUtf8("sub/Grüße.txt"), "greetings"}}));
}

TEST_F(NothingLost, FileNamesThatAreNotUtf8AreStoredByteForByte)
{
    // 0xE9 alone is not valid UTF-8, so the name is built and opened as raw bytes with POSIX
    // calls.
    const QByteArray odd = QFile::encodeName(dir) + "caf\xE9.txt";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bytes", 5), 5);
    ::close(fd);
    // The native byte name goes in alongside its decoded QString, so encryption can store the
    // bytes as they are.
    EncryptRequest request{{QFile::decodeName(odd)}, FilesModeTag(), dir + "c.kuvo", {odd}, {}};
    ASSERT_EQ(encrypt(request).status, EncryptResult::Status::Done);
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join('\n').toStdString();
    // Read back by the test's own decoder, which takes names as the raw stored bytes.
    const auto plain = readLikeOriginal(readFile(dir + "c.kuvo"), key);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].name, "caf\xE9.txt");
    EXPECT_EQ(decrypt(dir + "c.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    // On restore, the stored byte 0xE9 is read as Windows-1252 é and written as UTF-8.
    EXPECT_EQ(readFile(dir + "out/" + QString::fromUtf8("café.txt")), "bytes");
}

TEST_F(NothingLost, FlattenedFilesOfOneNameAreFoundBeforeAnythingIsWritten)
{
    file("proj/a/readme.txt", "a");
    file("proj/b/readme.txt", "b");
    file("proj/c/other.txt", "c");
    InputFileList list;
    AddDirectoryTree(list, dir + "proj");
    EncryptRequest flat{list.entries(), FilesModeTag(), dir + "c.kuvo", list.natives(), {}};
    // Without folders, the two readme.txt files would get one stored name, so they are reported
    // before anything is written; other.txt is unique and not listed.
    EXPECT_EQ(RepeatedStoredNames(flat),
              (QList<QStringList>{{dir + "proj/a/readme.txt", dir + "proj/b/readme.txt"}}));
    EncryptRequest tree{list.entries(), DirectoryModeTag(dir + "proj/"), dir + "c.kuvo", list.natives(), {}};
    // In folder mode the stored names keep a/ and b/, so nothing repeats.
    EXPECT_TRUE(RepeatedStoredNames(tree).isEmpty());
}

// --- Encrypting: nothing left out without a word --------------------------------------

TEST_F(NothingLost, FileRewrittenInPlaceWhileReadIsNotStored)
{
    // 8 MiB of noise takes long enough to read that yields happen while it is open.
    const QString a = file("in/a.txt", "first"), big = file("in/big.bin", noise(8 << 20, 18));
    bool rewritten = false;
    ui.onYield = [&] {
        // Fires once, after the second file has started, and overwrites the first 7 bytes in
        // place, so the size stays the same.
        if (ui.started.size() == 2 && !rewritten) {
            // Same size, new bytes: only the file's times tell.
            QFile f(big);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write("changed");
            rewritten = true;
        }
    };
    const EncryptResult r = encrypt({{a, big}, FilesModeTag(), dir + "c.kuvo"});
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(r.status, EncryptResult::Status::Done);
    // The changed file is named once, with its path, and the run still ends Done.
    EXPECT_EQ(ui.errors, QStringList{LoadText(txt::FileChangedWhileRead, big)});
    // The changed file is kept in the container with size 0.
    EXPECT_EQ(r.entrySizes[1], 0u);
}

TEST_F(NothingLost, RunThatStoresNothingKeepsTheOldContainer)
{
    file("backup.kuvo", "the old container's bytes");
    // Neither input exists, so the run has nothing to store.
    const EncryptResult r = encrypt({{dir + "gone1", dir + "gone2"}, FilesModeTag(), dir + "backup.kuvo"});
    EXPECT_EQ(r.status, EncryptResult::Status::Failed);
    EXPECT_EQ(ui.errors.last(), LoadText(txt::NothingStoredNoContainer, dir + "backup.kuvo"));
    // The old container is neither replaced nor truncated.
    EXPECT_EQ(readFile(dir + "backup.kuvo"), "the old container's bytes");
    // No temporary or partial file is left next to it.
    EXPECT_EQ(everythingIn(dir), QStringList{"backup.kuvo"});
}

// --- Interrupted runs leave no plaintext -----------------------------------------------

TEST_F(NothingLost, FilesBeingWrittenHaveNoNameUntilComplete)
{
    // 6 MiB of noise gives several yields while the container and the restored file are being
    // written.
    const QByteArray content = noise(6 << 20, 21);
    const QString big = file("in/big.bin", content);
    QDir().mkpath(dir + "out");
    QStringList seen;
    bool partial = false;
    // Takes a snapshot of the output folder at every yield, hidden names included.
    ui.onYield = [&] {
        for (const QString& name : everythingIn(dir + "out")) {
            if (!seen.contains(name))
                seen << name;
            // Catches the restored file under its final name before it has all its bytes.
            if (name == "big.bin" && QFileInfo(dir + "out/big.bin").size() != content.size())
                partial = true;
        }
    };
    ASSERT_EQ(encrypt({{big}, FilesModeTag(), dir + "out/c.kuvo"}).status, EncryptResult::Status::Done);
    // Checked before decrypting, so this covers only the encryption run.
    EXPECT_TRUE(seen.isEmpty()) << seen.join(',').toStdString(); // no container before it was whole
    ASSERT_EQ(decrypt(dir + "out/c.kuvo", dir + "out/").status, DecryptResult::Status::Done);
    // No temporary name ever showed, and the restored file only ever whole.
    for (const QString& name : seen)
        EXPECT_TRUE(name == "c.kuvo" || name == "big.bin") << name.toStdString();
    EXPECT_FALSE(partial);
    EXPECT_EQ(everythingIn(dir + "out"), (QStringList{"big.bin", "c.kuvo"}));
}

// Whole files get the mode any new file gets, the umask's say included: the
// container, a restored file, and one that replaced a file of looser mode.
TEST_F(NothingLost, FinishedFilesGetTheModeOfANewFile)
{
    const QString a = file("in/a.txt", prose(5000, 1));
    const QString b = file("in/b.txt", prose(7000, 2));
    file("out/b.txt", "older, and open to all");
    ASSERT_EQ(::chmod(QFile::encodeName(dir + "out/b.txt").constData(), 0666), 0);
    // With umask 027, a new file made with 0666 gets 0666 & ~027 = 0640.
    const mode_t old = ::umask(027);
    const EncryptResult encrypted = encrypt({{a, b}, FilesModeTag(), dir + "c.kuvo"});
    ui.overwriteAnswers = {OverwriteChoice::Overwrite};
    const DecryptResult decrypted = decrypt(dir + "c.kuvo", dir + "out/");
    ::umask(old);
    ASSERT_EQ(encrypted.status, EncryptResult::Status::Done);
    ASSERT_EQ(decrypted.status, DecryptResult::Status::Done);
    for (const char* name : {"c.kuvo", "out/a.txt", "out/b.txt"}) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(dir + name).constData(), &st), 0) << name;
        // Even the file that replaced a 0666 b.txt ends at 0640.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
    EXPECT_EQ(readFile(dir + "out/b.txt"), prose(7000, 2));
}

TEST_F(NothingLost, LeftoversOfKilledRunsAreRemovedUnlessStillInUse)
{
    QDir().mkpath(dir + "out");
    // Two names of the form .kuvo-, twelve letters, .part, as these runs leave them.
    const QByteArray stale = ".kuvo-abcdefghijkl.part", busy = ".kuvo-mnopqrstuvwx.part";
    file("out/" + stale, "plaintext of a killed run");
    file("out/" + busy, "a run that is still writing");
    // Different enough that removal must leave it alone.
    file("out/.kuvo-notmine.part", "not ours: another pattern");
    const int held = ::open(QFile::encodeName(dir + "out/" + busy).constData(), O_RDONLY);
    // An exclusive flock held here marks this file as still being written by a live run.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int folder = ::open(QFile::encodeName(dir + "out").constData(), O_RDONLY | O_DIRECTORY);
    // Returns the number removed: only the unlocked file of the right form.
    EXPECT_EQ(container::OutputFile::removeStaleTemporaries(folder), 1);
    ::close(folder);
    ::close(held);
    // The stale file is gone; the locked one and the foreign one remain.
    EXPECT_EQ(everythingIn(dir + "out"), (QStringList{".kuvo-mnopqrstuvwx.part", ".kuvo-notmine.part"}));
}

} // namespace
