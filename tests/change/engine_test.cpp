// The erase engine on real files in a temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "change/core/delvsitr.h"
#include "common/catalogue.h"
#include "common/lang.h"
#include "engine_support.h"
#include "texts_change.h"

namespace txt = kuvo::texts::change;

using namespace kuvo::change;
using kuvo::LoadText;
using kuvo::test::fileMap;
using kuvo::test::readFile;
using kuvo::test::RecordingUi;
using kuvo::test::RecordingWriter;
using kuvo::test::SmallDisk;
using kuvo::test::writeFile;

namespace {

constexpr qint64 kNoon = 12LL * 3600 * 1000; // throw-away number 216000

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kuvo::setActiveCatalogue(kuvo::Catalogue::fromResource(":/catalogue/change.tsv"));
        kuvo::LangOffset = kuvo::kOffsetEnglish;
        ASSERT_TRUE(dir.isValid());
        options.writer = &writer;
        options.msecsSinceMidnight = [] { return kNoon; };
        writer.chunkSize = 4096; // several chunks per pass
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString make(const QString& name, const QByteArray& content)
    {
        const QString p = path(name);
        EXPECT_TRUE(writeFile(p, content));
        return p;
    }
    QStringList folder() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    EraseReport run(QStringList list, Strength strength)
    {
        EraseReport r = DelVSITR(list, strength, ui, options);
        EXPECT_TRUE(list.isEmpty());
        return r;
    }

    QTemporaryDir dir;
    RecordingUi ui;
    RecordingWriter writer;
    EraseOptions options;
};

// Bytes that differ from every pass pattern.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray b(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = char(0x20 + (seed >> 16) % 0x50);
    }
    return b;
}

QByteArray sample(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

// ---------------------------------------------------------------- one file, each strength

struct StrengthRow {
    Strength strength;
    int size;
    QList<unsigned char> passes;
    QList<int> statuses; // per file, then the end
    QStringList lights;
};

void PrintTo(const StrengthRow& row, std::ostream* os)
{
    *os << "strength " << int(row.strength) << ", " << row.size << " bytes";
}

class StrengthTest : public EngineTest, public ::testing::WithParamInterface<StrengthRow> {};

TEST_P(StrengthTest, passesStatusesLightsAndBars)
{
    const StrengthRow row = GetParam();
    const QString file = make("secret.txt", sample(row.size));
    const EraseReport report = run({file}, row.strength);

    ASSERT_EQ(writer.passes.size(), row.passes.size());
    for (qsizetype k = 0; k < row.passes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(writer.passes[k].byte, row.passes[k]);
        EXPECT_EQ(writer.passes[k].length, row.size);
        EXPECT_EQ(writer.passes[k].sizeAfter, row.size); // the length never changes
        EXPECT_TRUE(writer.passes[k].uniform);
    }
    EXPECT_EQ(ui.statusIds(), row.statuses);
    EXPECT_EQ(ui.lights, row.lights);
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
    EXPECT_EQ(ui.busy, (QList<bool>{true, false}));
    EXPECT_EQ(ui.files, (QStringList{file, QString()}));
    EXPECT_EQ(ui.overall.first(), qMakePair(0, 1));
    EXPECT_EQ(ui.overall.last(), qMakePair(1, 1));
    // Bar of width 90: starts at 1 and grows by FileStep for every step of the strength.
    const int step = FileStep(90, row.strength);
    QList<int> bars{1};
    for (int s = 0; s < stepsPerFile(row.strength); ++s)
        bars << bars.last() + step;
    EXPECT_EQ(ui.bars, bars);
    EXPECT_EQ(report.end, EraseReport::End::Finished);
    EXPECT_EQ(report.erased, QStringList{file});
    EXPECT_TRUE(folder().isEmpty()) << folder().join(",").toStdString(); // no throw-away name left
}

const QList<unsigned char> kVsitr{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xAA};

INSTANTIATE_TEST_SUITE_P(
    Engine, StrengthTest,
    ::testing::Values(
        StrengthRow{Strength::Normal, 10000, {}, {135, 139, 140}, {"R", "G"}},
        StrengthRow{Strength::Once, 10000, {0x00}, {135, 136, 137, 139, 140}, {"R", "RY", "RYG", "G"}},
        StrengthRow{Strength::Twice,
                    10000,
                    {0x00, 0xFF},
                    {135, 136, 137, 138, 139, 140},
                    {"R", "RY", "Y", "YG", "G"}},
        StrengthRow{
            Strength::Vsitr, 10000, kVsitr, {135, 136, 137, 138, 139, 140}, {"R", "RY", "Y", "YG", "G"}},
        // An empty file: nothing to write, yet every pass and bar step happens.
        StrengthRow{Strength::Vsitr, 0, kVsitr, {135, 136, 137, 138, 139, 140}, {"R", "RY", "Y", "YG", "G"}},
        StrengthRow{Strength::Once, 0, {0x00}, {135, 136, 137, 139, 140}, {"R", "RY", "RYG", "G"}}),
    [](const auto& info) {
        return "strength" + std::to_string(int(info.param.strength)) + "_size" +
               std::to_string(info.param.size);
    });

TEST_F(EngineTest, vsitrLightsWithinThePasses)
{
    // Yellow alone through the six alternating passes, green joins before the seventh.
    QStringList lightsAtPass;
    writer.onPass = [&] { lightsAtPass << ui.lights.last(); };
    run({make("a", "abc")}, Strength::Vsitr);
    EXPECT_EQ(lightsAtPass, (QStringList{"Y", "Y", "Y", "Y", "Y", "Y", "YG"}));
}

TEST_F(EngineTest, severalFilesResetTheBarAndCountOverall)
{
    const QStringList files{make("a", "1"), make("b", "22"), make("c", "333")};
    run(files, Strength::Once);
    EXPECT_EQ(ui.overall, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(ui.bars, (QList<int>{1, 46, 91, 1, 46, 91, 1, 46, 91}));
    EXPECT_EQ(ui.lights, (QStringList{"R", "RY", "RYG", "G", "R", "RY", "RYG", "G", "R", "RY", "RYG", "G"}));
    EXPECT_TRUE(folder().isEmpty());
}

// ---------------------------------------------------------------- pure rules

TEST(EngineRules, fileStepRoundsHalvesToEven)
{
    struct Row {
        int width;
        Strength strength;
        int step;
    } rows[] = {{100, Strength::Normal, 0}, {100, Strength::Once, 50}, {100, Strength::Twice, 25},
                {100, Strength::Vsitr, 11}, {5, Strength::Once, 2},    {7, Strength::Once, 4},
                {10, Strength::Twice, 2},   {14, Strength::Twice, 4},  {18, Strength::Twice, 4},
                {45, Strength::Vsitr, 5},   {0, Strength::Vsitr, 0},   {329, Strength::Vsitr, 37}};
    for (const Row& r : rows)
        EXPECT_EQ(FileStep(r.width, r.strength), r.step) << r.width << "/" << int(r.strength);
}

TEST(EngineRules, shortenPath)
{
    struct Row {
        const char *in, *out;
    } rows[] = {
        {"/home/someone/Documents/Reports/2007/annual.txt", "/ho.../2007/annual.txt"},
        {"/home/a/b.txt", "/home/a/b.txt"}, // short enough
        {"/a-very-long-folder-name-indeed/file.txt",
         "/a-very-long-folder-name-indeed/file.txt"}, // nothing to cut
        {"no-separator-in-this-rather-long-name.txt", "no-separator-in-this-rather-long-name.txt"},
        {"/srv/xx/yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy/z", "/sr.../yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy/z"},
        {"/srv/x/yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy/z", "/srv/x/yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy/z"}, // no gain
    };
    for (const Row& r : rows)
        EXPECT_EQ(ShortenPath(r.in, 30), QString(r.out)) << r.in;
    EXPECT_EQ(ShortenPath("/home/someone/x/y.txt", 10), "/ho.../x/y.txt");
}

TEST(EngineRules, throwAwayName)
{
    EXPECT_EQ(throwAwayNumber(kNoon), 216000);
    EXPECT_EQ(throwAwayNumber(0), 0);
    EXPECT_EQ(throwAwayNumber(199), 0);
    EXPECT_EQ(throwAwayNumber(200), 1);
    EXPECT_EQ(throwAwayNumber(86399999), 431999);
    EXPECT_EQ(throwAwayName("/data/x.txt", 216000), "/data/del.del216000");
    EXPECT_EQ(throwAwayName("/x.txt", 7), "/del.del7");
    EXPECT_EQ(throwAwayName("x.txt", 5), "del.del5");
}

TEST(EngineRules, passTable)
{
    EXPECT_EQ(passPatterns(Strength::Normal), QList<unsigned char>{});
    EXPECT_EQ(passPatterns(Strength::Twice), (QList<unsigned char>{0x00, 0xFF})); // "3 times" is two passes
    EXPECT_EQ(passPatterns(Strength::Vsitr), kVsitr);
    EXPECT_EQ((QList<int>{stepsPerFile(Strength::Normal), stepsPerFile(Strength::Once),
                          stepsPerFile(Strength::Twice), stepsPerFile(Strength::Vsitr)}),
              (QList<int>{0, 2, 4, 9}));
    // The strength list's positions, and beyond its ends.
    EXPECT_EQ((QList<Strength>{StrengthAt(-1), StrengthAt(0), StrengthAt(2), StrengthAt(3), StrengthAt(9)}),
              (QList<Strength>{Strength::Normal, Strength::Normal, Strength::Twice, Strength::Vsitr,
                               Strength::Vsitr}));
}

// ---------------------------------------------------------------- names

TEST_F(EngineTest, renamesToTheTimeOfDayBeforeDeleting)
{
    const QString file = make("doc.txt", "content");
    QStringList seen;
    ui.onYield = [&] {
        if (!ui.statusIds().isEmpty() && ui.statusIds().last() == 139)
            seen << folder().join(',');
    };
    run({file}, Strength::Normal);
    EXPECT_TRUE(seen.contains("del.del216000")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(folder().isEmpty());
}

TEST_F(EngineTest, leftoverThrowAwayFileSurvives)
{
    // Two files in the same 0.2 s, and a leftover that already holds the first name.
    const QString leftover = make("del.del216000", "not ours");
    const QStringList files{make("a.txt", "aaaa"), make("b.txt", "bbbb")};
    QStringList seen;
    ui.onYield = [&] {
        if (!ui.statusIds().isEmpty() && ui.statusIds().last() == 139)
            seen << folder().join(',');
    };
    const EraseReport report = run(files, Strength::Vsitr);
    EXPECT_EQ(readFile(leftover), "not ours");
    EXPECT_EQ(folder(), QStringList{"del.del216000"});
    EXPECT_TRUE(seen.contains("b.txt,del.del216000,del.del216001")) << seen.join(" | ").toStdString();
    EXPECT_EQ(report.erased, files);
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
}

TEST_F(EngineTest, noFreeThrowAwayNameLeavesTheFile)
{
    options.nameTries = 3;
    for (int n = 216000; n < 216003; ++n)
        make(QString("del.del%1").arg(n), "old");
    const QString file = make("kept.txt", "secret");
    const EraseReport report = run({file}, Strength::Once);
    EXPECT_EQ(readFile(file), QByteArray(6, '\0')); // overwritten, still there
    EXPECT_EQ(report.noName, QStringList{file});
    EXPECT_TRUE(report.erased.isEmpty());
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[0], LoadText(txt::NoThrowAwayName, file));
    EXPECT_EQ(folder().size(), 4);
}

// ---------------------------------------------------------------- file kinds

TEST_F(EngineTest, readOnlyFileIsOverwrittenAndErased)
{
    const QString file = make("ro.txt", sample(5000));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    const EraseReport report = run({file}, Strength::Vsitr);
    ASSERT_EQ(writer.passes.size(), 7);
    for (const auto& p : writer.passes) {
        EXPECT_TRUE(p.mode & S_IWUSR);
        EXPECT_TRUE(p.uniform);
    }
    EXPECT_EQ(report.erased, QStringList{file});
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(EngineTest, linkIsRemovedAndItsTargetNeverTouched)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("target.txt");
    ASSERT_TRUE(writeFile(target, "precious"));
    const QString link = path("link");
    const QString dangling = path("dangling");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("missing"), dangling));
    const EraseReport report = run({link, dangling}, Strength::Vsitr);
    EXPECT_TRUE(writer.passes.isEmpty());
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("missing"))); // never created
    EXPECT_TRUE(folder().isEmpty());
    EXPECT_EQ(report.erased, (QStringList{link, dangling}));
    EXPECT_EQ(ui.statusIds(), (QList<int>{135, 139, 135, 139, 140}));
}

TEST_F(EngineTest, pipesAndFoldersAreLeftAloneAndReportedOnce)
{
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString sub = path("sub");
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString file = make("plain.txt", "x");
    const auto start = std::chrono::steady_clock::now();
    const EraseReport report = run({fifo, sub, file}, Strength::Vsitr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(writer.passes.size(), 7); // the plain file only
    EXPECT_EQ(folder(), (QStringList{"fifo", "sub"}));
    EXPECT_EQ(report.notRegular, (QStringList{fifo, sub}));
    EXPECT_EQ(ui.messages, (QStringList{LoadText(txt::NotRegularFiles) + "\n" + fifo + "\n" + sub, "Done!"}));
    EXPECT_EQ(ui.overall.last(), qMakePair(3, 3));
}

TEST_F(EngineTest, devicesAreNeverOpenedForWriting)
{
    // /dev/null is a device every system has; the engine must neither write nor delete it.
    const EraseReport report = run({"/dev/null"}, Strength::Once);
    EXPECT_TRUE(writer.passes.isEmpty());
    EXPECT_TRUE(QFileInfo::exists("/dev/null"));
    EXPECT_EQ(report.notRegular, QStringList{"/dev/null"});
}

TEST_F(EngineTest, largeLengthsAreNotCut)
{
    // A sparse file past 4 GiB whose data lies beyond 4 GiB: offsets stay 64-bit.
    const QString file = make("big.img", "");
    const qint64 size = (qint64(5) << 30) + 3;
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), size), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(size - 5000) && f.write(sample(5000)) == 5000);
    f.close();
    run({file}, Strength::Once);
    ASSERT_EQ(writer.passes.size(), 1);
    ASSERT_FALSE(writer.passes[0].extents.isEmpty());
    EXPECT_GT(writer.passes[0].extents.first().offset, qint64(4) << 30);
    EXPECT_EQ(writer.passes[0].extents.last().offset + writer.passes[0].extents.last().length, size);
    EXPECT_TRUE(writer.passes[0].dataUniform);
    EXPECT_EQ(writer.passes[0].sizeAfter, size);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(EngineTest, writerOverwritesInChunksWithoutChangingTheLength)
{
    const QString file = make("f.bin", sample(10001));
    PassWriter w;
    w.chunkSize = 1000;
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(w.writePass(fd, {{0, 10001}}, 0xAA, {}), 0);
    EXPECT_EQ(readFile(file), QByteArray(10001, char(0xAA)));
    // Only what is asked: two pieces, the bytes between them untouched.
    EXPECT_EQ(w.writePass(fd, {{0, 10}, {2500, 3000}}, 0x00, {}), 0);
    ::close(fd);
    const QByteArray after = readFile(file);
    EXPECT_EQ(after.left(10), QByteArray(10, '\0'));
    EXPECT_EQ(after.mid(10, 2490), QByteArray(2490, char(0xAA)));
    EXPECT_EQ(after.mid(2500, 3000), QByteArray(3000, '\0'));
    EXPECT_EQ(after.mid(5500), QByteArray(10001 - 5500, char(0xAA)));
}

// ---------------------------------------------------------------- cancel and failures

TEST_F(EngineTest, cancelDuringAFileFinishesItAndTouchesNoMore)
{
    const QStringList files{make("1.txt", "one"), make("2.txt", "two"), make("3.txt", "three")};
    writer.onPass = [&] { ui.cancel = true; }; // Cancel pressed during the first pass
    QStringList list = files;
    const EraseReport report = DelVSITR(list, Strength::Twice, ui, options);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(writer.passes.size(), 2); // the first file got both its passes
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    EXPECT_EQ(readFile(files[1]), "two");
    EXPECT_EQ(readFile(files[2]), "three");
    EXPECT_EQ(ui.statuses.last(), "Aborted!");
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_FALSE(ui.cancel);
    EXPECT_EQ(report.end, EraseReport::End::Cancelled);
    EXPECT_EQ(report.erased, QStringList{files[0]});
}

class VanishedTest : public EngineTest, public ::testing::WithParamInterface<Strength> {};

TEST_P(VanishedTest, overwriteStrengthsEndTheRun)
{
    const QString first = make("first", "1111");
    const QString gone = path("gone.txt");
    const QString last = make("last", "2222");
    const EraseReport report = run({first, gone, last}, GetParam());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(gone)); // never created by the open
    EXPECT_EQ(readFile(last), "2222");
    EXPECT_EQ(ui.messages, QStringList{"Error: " + gone + ": No such file or directory"});
    EXPECT_EQ(ui.statusIds().mid(ui.statusIds().size() - 2), (QList<int>{136, 143}));
    EXPECT_EQ(report.end, EraseReport::End::Failed);
    EXPECT_EQ(ui.busy.last(), false);
}

INSTANTIATE_TEST_SUITE_P(Engine, VanishedTest,
                         ::testing::Values(Strength::Once, Strength::Twice, Strength::Vsitr));

TEST_F(EngineTest, vanishedFileWithoutOverwriteIsSilentUnlessLast)
{
    const QString gone = path("gone.txt");
    const QString other = make("other", "x");
    EraseReport report = run({gone, other}, Strength::Normal);
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
    EXPECT_EQ(ui.statuses.last(), "Finished!");
    EXPECT_EQ(report.erased, QStringList{other});

    ui = RecordingUi();
    const QString another = make("another", "y");
    report = run({another, gone}, Strength::Normal);
    EXPECT_EQ(ui.messages, QStringList{"Error: " + gone + ": No such file or directory"});
    EXPECT_EQ(ui.statuses.last(), "Aborted!");
    EXPECT_FALSE(QFileInfo::exists(another));
    EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(EngineTest, fileThatCannotBeWrittenEndsTheRunUntouched)
{
    // It is never deleted unoverwritten: the run stops with the reason.
    const QString locked = make("locked", "keep me");
    const QString after = make("after", "later");
    if (!kuvo::test::setLocked(locked, true))
        GTEST_SKIP() << "cannot make a file unwritable here";
    const EraseReport report = run({locked, after}, Strength::Once);
    kuvo::test::setLocked(locked, false);
    EXPECT_EQ(readFile(locked), "keep me");
    EXPECT_EQ(readFile(after), "later");
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("Error: " + locked + ": ")) << ui.messages[0].toStdString();
    EXPECT_EQ(report.end, EraseReport::End::Failed);
}

TEST_F(EngineTest, deletionFailuresDoNotEndTheRun)
{
    const QString sub = path("fixed");
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString a = sub + "/a", b = sub + "/b";
    ASSERT_TRUE(writeFile(a, "aaa") && writeFile(b, "bbb"));
    const QString c = make("c", "ccc");
    if (!kuvo::test::setLocked(sub, true))
        GTEST_SKIP() << "cannot lock a folder here";
    const EraseReport report = run({a, c, b}, Strength::Once);
    kuvo::test::setLocked(sub, false);
    EXPECT_EQ(readFile(a), QByteArray(3, '\0')); // overwritten, could not be deleted
    EXPECT_EQ(readFile(b), QByteArray(3, '\0'));
    EXPECT_FALSE(QFileInfo::exists(c));
    // The earlier file is listed; the last one's failure ends the run, saying what happened.
    ASSERT_EQ(ui.messages.size(), 2) << ui.messages.join(" | ").toStdString();
    const QString reason = QString::fromLocal8Bit(std::strerror(EPERM));
    EXPECT_EQ(ui.messages[0],
              LoadText(txt::NotDeleted) + "\n" + a + ": " + LoadText(txt::NameNotRemoved, reason));
    EXPECT_EQ(ui.messages[1], "Error: " + b + ": " + LoadText(txt::NameNotRemoved, reason));
    EXPECT_EQ(ui.statuses.last(), "Aborted!");
    EXPECT_EQ(report.erased, QStringList{c});
    EXPECT_EQ(report.nameLeft, (QStringList{a, b}));
}

// ---------------------------------------------------------------- sparse files and a full disk

enum class Disk { SmallTmpfs, FullDiskSeam };

// A sparse file: pieces of data with holes between them.
struct SparseFile {
    QString path;
    qint64 size = 0;
    QList<QPair<qint64, QByteArray>> pieces;

    bool create()
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return false;
        for (const auto& [offset, bytes] : pieces)
            if (!f.seek(offset) || f.write(bytes) != bytes.size())
                return false;
        return f.flush();
    }
};

class SparseTest : public EngineTest, public ::testing::WithParamInterface<Disk> {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (GetParam() == Disk::SmallTmpfs) {
            if (!disk.mounted())
                GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.why.toStdString()
                             << "); the full-disk seam rows cover the same cases";
            folder = disk.path();
        } else {
            folder = dir.path();
        }
    }
    // What the small disk can hold: the tmpfs's own limit, or the seam's room.
    void limitRoom(qint64 seamRoom)
    {
        if (GetParam() == Disk::FullDiskSeam)
            writer.room = seamRoom;
    }

    SmallDisk disk{"4m"};
    QString folder;
};

TEST_P(SparseTest, onlyTheDataIsOverwrittenAndTheHolesStay)
{
    const qint64 size = qint64(2) << 30;
    SparseFile sparse{
        folder + "/disk.img",
        size,
        {{0, noise(65536, 1)}, {qint64(1) << 30, noise(65536, 2)}, {size - 10000, noise(10000, 3)}}};
    const qint64 freeBefore = disk.freeBytes();
    ASSERT_TRUE(sparse.create());
    limitRoom(0); // not one byte more than the file already takes
    const int fd = ::open(QFile::encodeName(sparse.path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const kuvo::change::Extents map = fileMap(fd);
    ASSERT_EQ(map.size(), 3) << "the file system reports no holes";

    const EraseReport report = run({sparse.path}, Strength::Vsitr);
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
    EXPECT_EQ(report.end, EraseReport::End::Finished);
    ASSERT_EQ(writer.passes.size(), 7);
    for (qsizetype k = 0; k < writer.passes.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& pass = writer.passes[k];
        EXPECT_EQ(pass.extents, map);    // asked to write the data only
        EXPECT_TRUE(pass.dataUniform);   // and every byte of it
        EXPECT_EQ(pass.mapAfter, map);   // the holes are still holes
        EXPECT_EQ(pass.sizeAfter, size); // the length never changes
    }
    // The descriptor still reaches the erased content: the last pattern, holes unchanged.
    EXPECT_EQ(fileMap(fd), map);
    char byte = 0;
    EXPECT_EQ(::pread(fd, &byte, 1, (qint64(1) << 30) + 100), 1);
    EXPECT_EQ(uchar(byte), 0xAA);
    ::close(fd);
    EXPECT_FALSE(QFileInfo::exists(sparse.path));
    if (GetParam() == Disk::SmallTmpfs) {
        EXPECT_EQ(disk.freeBytes(), freeBefore);
    }
}

TEST_P(SparseTest, fullDiskStopsThePassesAndGivesTheSpaceBack)
{
    // A file system that cannot report holes: the passes write the whole length
    // as they always did, until the disk runs full.
    options.findExtents = [](int, qint64) { return std::optional<kuvo::change::Extents>(); };
    const qint64 size = qint64(64) << 20;
    const QByteArray tail = noise(262144, 5);
    SparseFile sparse{folder + "/big.img", size, {{0, noise(262144, 4)}, {qint64(32) << 20, tail}}};
    ASSERT_TRUE(sparse.create());
    const QString later = folder + "/later.txt";
    ASSERT_TRUE(writeFile(later, "untouched"));
    limitRoom(qint64(1) << 20);
    const qint64 freeBefore = disk.freeBytes();
    const int fd = ::open(QFile::encodeName(sparse.path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before;
    ASSERT_EQ(::fstat(fd, &before), 0);

    const EraseReport report = run({sparse.path, later}, Strength::Vsitr);
    ASSERT_EQ(writer.passes.size(), 1); // the first pass ran out of room, no other followed
    EXPECT_EQ(writer.passes[0].result, ENOSPC);
    EXPECT_EQ(writer.releases, 1);
    EXPECT_EQ(report.end, EraseReport::End::Failed);
    EXPECT_EQ(ui.messages,
              QStringList{"Error: " + sparse.path + ": " + QString::fromLocal8Bit(std::strerror(ENOSPC)) +
                          "\n" + LoadText(txt::DiskFullFreed)});
    EXPECT_EQ(ui.statuses.last(), "Aborted!");
    // Left in place, no bigger on the disk than before the erase.
    struct stat after;
    ASSERT_EQ(::fstat(fd, &after), 0);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_size, size);
    EXPECT_LE(after.st_blocks, before.st_blocks);
    char start[16];
    EXPECT_EQ(::pread(fd, start, sizeof start, 0), qint64(sizeof start));
    EXPECT_EQ(QByteArray(start, sizeof start), QByteArray(sizeof start, '\0')); // the pass got this far
    QByteArray rest(tail.size(), '\0');
    EXPECT_EQ(::pread(fd, rest.data(), rest.size(), qint64(32) << 20), rest.size());
    EXPECT_EQ(rest, tail); // never reached
    ::close(fd);
    EXPECT_EQ(readFile(later), "untouched");
    if (GetParam() == Disk::SmallTmpfs) {
        EXPECT_GE(disk.freeBytes(), freeBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, SparseTest, ::testing::Values(Disk::SmallTmpfs, Disk::FullDiskSeam),
                         [](const auto& info) {
                             return info.param == Disk::SmallTmpfs ? "smallTmpfs" : "fullDiskSeam";
                         });

// ---------------------------------------------------------------- names shared by one file

TEST_F(EngineTest, sameFileNamedTwiceIsErasedOnceAndTheRunGoesOn)
{
    ASSERT_TRUE(QDir().mkdir(path("d")));
    const QString x = make("d/x.txt", "secret x"), y = make("d/y.txt", "secret y");
    const QString z = make("z.txt", "zzz");
    const EraseReport report = run({x, y, path("d/./x.txt"), path("d/../d/y.txt"), z}, Strength::Once);
    EXPECT_EQ(writer.passes.size(), 3); // one pass for each file, whatever it is called
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
    EXPECT_EQ(report.end, EraseReport::End::Finished);
    EXPECT_TRUE(QDir(path("d")).isEmpty());
    EXPECT_EQ(folder(), QStringList{"d"});
    EXPECT_EQ(ui.overall.last(), qMakePair(3, 3));
}

struct LinkRow {
    const char* name;
    Strength strength;
    bool listBoth; // both names of the file are in the list
    bool answer;   // to the question, when it comes
    bool asked;
    bool overwritten; // the shared content
    bool firstGone;
};

void PrintTo(const LinkRow& row, std::ostream* os)
{
    *os << row.name;
}

class LinkTest : public EngineTest, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(LinkTest, sharedContentIsOverwrittenOnlyWhenAnswered)
{
    const LinkRow row = GetParam();
    QTemporaryDir elsewhere;
    const QString h1 = make("h1.txt", "shared secret");
    const QString h2 = elsewhere.filePath("h2.txt");
    ASSERT_EQ(::link(QFile::encodeName(h1).constData(), QFile::encodeName(h2).constData()), 0);
    const QString plain = make("plain.txt", "plain");
    ui.linkAnswer = row.answer;
    QStringList list{h1, plain};
    if (row.listBoth)
        list.insert(1, h2);
    const EraseReport report = run(list, row.strength);

    if (row.asked) {
        ASSERT_EQ(ui.questions.size(), 1);
        EXPECT_EQ(ui.questions[0], LoadText(txt::LinkedFiles) + "\n" + h1 + " (" + LoadText(txt::OtherNames) +
                                       " 1)\n\n" + LoadText(txt::OverwriteLinked));
    } else {
        EXPECT_TRUE(ui.questions.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(plain));
    EXPECT_EQ(QFileInfo::exists(h1), !row.firstGone);
    EXPECT_EQ(QFileInfo::exists(h2), !row.listBoth);
    if (!row.listBoth) {
        EXPECT_EQ(readFile(h2), row.overwritten ? QByteArray(13, char(0xAA)) : QByteArray("shared secret"));
    }
    if (row.asked && !row.answer) {
        ASSERT_EQ(report.linkedLeft.size(), 1);
        EXPECT_EQ(report.linkedLeft[0].path, h1);
        EXPECT_EQ(report.linkedLeft[0].otherNames, 1);
    } else {
        EXPECT_TRUE(report.linkedLeft.isEmpty());
    }
    // Each file is overwritten once: both names of one file are one file.
    EXPECT_EQ(writer.passes.size(),
              row.strength == Strength::Vsitr ? (row.overwritten || row.listBoth ? 14 : 7) : 0);
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
}

INSTANTIATE_TEST_SUITE_P(
    Engine, LinkTest,
    ::testing::Values(LinkRow{"answerNo", Strength::Vsitr, false, false, true, false, false},
                      LinkRow{"answerYes", Strength::Vsitr, false, true, true, true, true},
                      LinkRow{"bothNamesListed", Strength::Vsitr, true, false, false, true, true},
                      LinkRow{"normalOverwritesNothing", Strength::Normal, false, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- saying what happened

TEST_F(EngineTest, aPipeLastDoesNotReportAnEarlierFilesDeletionError)
{
    const QString sub = path("fixed");
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString a = sub + "/a";
    ASSERT_TRUE(writeFile(a, "aaa"));
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (!kuvo::test::setLocked(sub, true))
        GTEST_SKIP() << "cannot lock a folder here";
    const EraseReport report = run({a, fifo}, Strength::Once);
    kuvo::test::setLocked(sub, false);
    EXPECT_EQ(readFile(a), QByteArray(3, '\0'));
    ASSERT_EQ(ui.messages.size(), 3) << ui.messages.join(" | ").toStdString();
    EXPECT_EQ(ui.messages[0], LoadText(txt::NotRegularFiles) + "\n" + fifo);
    EXPECT_TRUE(ui.messages[1].startsWith(LoadText(txt::NotDeleted) + "\n" + a + ": "))
        << ui.messages[1].toStdString();
    EXPECT_EQ(ui.messages[2], "Done!"); // the last file handled, the pipe, left nothing pending
    EXPECT_EQ(report.end, EraseReport::End::Finished);
    EXPECT_EQ(report.nameLeft, QStringList{a});
}

} // namespace
