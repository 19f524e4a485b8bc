// The erase engine on real files in a temporary folder: each strength, the pure
// rules, the throw-away names, the kinds of file, and one file under several names.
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
#include "common/core/catalogue.h"
#include "engine_fixture.h"
#include "texts_change.h"

namespace txt = kuvo::texts::change;

using namespace kuvo::change;
using kuvo::LoadText;
using kuvo::test::EngineTest;
using kuvo::test::fileMap;
using kuvo::test::kNoon;
using kuvo::test::noise;
using kuvo::test::readFile;
using kuvo::test::RecordingUi;
using kuvo::test::RecordingWriter;
using kuvo::test::sample;
using kuvo::test::SmallDisk;
using kuvo::test::writeFile;

namespace {

// ---------------------------------------------------------------- one file, each strength

struct StrengthRow {
    Strength strength;
    int size;
    // The expected byte of each pass, in order; empty for a strength that only deletes.
    QList<unsigned char> passes;
    // Expected catalogue ids as RecordingUi::statusIds returns them: those shown for the one file,
    // then a single closing id.
    QList<int> statuses; // per file, then the end
    QStringList lights;
};

// Gives a failing row a short readable name instead of raw bytes.
void PrintTo(const StrengthRow& row, std::ostream* os)
{
    *os << "strength " << int(row.strength) << ", " << row.size << " bytes";
}

// Combines the fixture's temporary folder and recorders with one StrengthRow per instance.
class StrengthTest : public EngineTest, public ::testing::WithParamInterface<StrengthRow> {};

TEST_P(StrengthTest, passesStatusesLightsAndBars)
{
    const StrengthRow row = GetParam();
    // sample uses only lower-case letters, none equal to a pass byte, so uniform holds only after
    // the pass has written; an empty file is uniform trivially.
    const QString file = make("secret.txt", sample(row.size));
    const EraseReport report = run({file}, row.strength);

    // Asserted first, so the indexed loop below never reads past the recorded passes.
    ASSERT_EQ(writer.passes.size(), row.passes.size());
    for (qsizetype k = 0; k < row.passes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(writer.passes[k].byte, row.passes[k]);
        // Each pass covers the whole file, 10000 bytes or 0.
        EXPECT_EQ(writer.passes[k].length, row.size);
        EXPECT_EQ(writer.passes[k].sizeAfter, row.size); // the length never changes
        EXPECT_TRUE(writer.passes[k].uniform);
    }
    EXPECT_EQ(ui.statusIds(), row.statuses);
    EXPECT_EQ(ui.lights, row.lights);
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
    // busy is switched on once at the start and off once at the end.
    EXPECT_EQ(ui.busy, (QList<bool>{true, false}));
    // The current file is shown, then cleared with an empty string when the run ends.
    EXPECT_EQ(ui.files, (QStringList{file, QString()}));
    EXPECT_EQ(ui.overall.first(), qMakePair(0, 1));
    EXPECT_EQ(ui.overall.last(), qMakePair(1, 1));
    // Bar of width 90: starts at 1 and grows by FileStep for every step of the strength.
    const int step = FileStep(90, row.strength);
    // For Once on width 90, the step is 45 over 2 steps, giving 1, 46, 91; for Vsitr it is 10 over
    // 9 steps, also ending at 91.
    QList<int> bars{1};
    for (int s = 0; s < stepsPerFile(row.strength); ++s)
        bars << bars.last() + step;
    EXPECT_EQ(ui.bars, bars);
    EXPECT_EQ(report.end, EraseReport::End::Finished);
    EXPECT_EQ(report.erased, QStringList{file});
    EXPECT_TRUE(folder().isEmpty()) << folder().join(",").toStdString(); // no throw-away name left
}

// Shared by the strength rows and passTable, so both check the same seven bytes in the same order.
const QList<unsigned char> kVsitr{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xAA};

// Normal shows no ids between 135 and 139, Once lacks 138, and Twice and Vsitr share ids and
// lights, differing only in their passes.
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
        // Names combine the strength's integer value and the size, since neither alone is unique
        // across rows.
        return "strength" + std::to_string(int(info.param.strength)) + "_size" +
               std::to_string(info.param.size);
    });

TEST_F(EngineTest, vsitrLightsWithinThePasses)
{
    // Yellow alone through the six alternating passes, green joins before the seventh.
    QStringList lightsAtPass;
    // onPass fires as each pass is recorded, so the last light state at that moment is what the UI
    // showed during the pass.
    writer.onPass = [&] { lightsAtPass << ui.lights.last(); };
    run({make("a", "abc")}, Strength::Vsitr);
    EXPECT_EQ(lightsAtPass, (QStringList{"Y", "Y", "Y", "Y", "Y", "Y", "YG"}));
}

TEST_F(EngineTest, severalFilesResetTheBarAndCountOverall)
{
    const QStringList files{make("a", "1"), make("b", "22"), make("c", "333")};
    run(files, Strength::Once);
    // The maximum is the list length, and the value rises once per finished file.
    EXPECT_EQ(ui.overall, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    // The bar restarts at 1 for every file and rises by 45, half the width, for each of Once's two
    // steps.
    EXPECT_EQ(ui.bars, (QList<int>{1, 46, 91, 1, 46, 91, 1, 46, 91}));
    // Each file repeats the full R, RY, RYG, G cycle.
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
    // Worked examples: 100 / 9 for Vsitr is 11.1, giving 11. 5 / 2 for Once is 2.5, giving 2, and
    // 7 / 2 is 3.5, giving 4. 18 / 4 for Twice is 4.5, giving 4. So ties go to the even neighbour,
    // and width 0 or Normal gives 0.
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
    // The rows expect the first three characters, then "...", then the last folder and the file
    // name. The path stays whole when it fits in 30, when there is no middle to drop, or when the
    // cut is no shorter, as with "/srv/x" against "/sr...".
    for (const Row& r : rows)
        EXPECT_EQ(ShortenPath(r.in, 30), QString(r.out)) << r.in;
    // With a limit of 10 the result is still 14 characters: the last folder and the file name are
    // kept even when they alone exceed the limit.
    EXPECT_EQ(ShortenPath("/home/someone/x/y.txt", 10), "/ho.../x/y.txt");
}

TEST(EngineRules, throwAwayName)
{
    // The number is milliseconds since midnight divided by 200, rounded down. Noon, 43,200,000 ms,
    // gives 216000; the day's last millisecond gives 431999.
    EXPECT_EQ(throwAwayNumber(kNoon), 216000);
    EXPECT_EQ(throwAwayNumber(0), 0);
    EXPECT_EQ(throwAwayNumber(199), 0);
    EXPECT_EQ(throwAwayNumber(200), 1);
    EXPECT_EQ(throwAwayNumber(86399999), 431999);
    // Only the file name is replaced, keeping the folder; a path without a folder gets a bare
    // name.
    EXPECT_EQ(throwAwayName("/data/x.txt", 216000), "/data/del.del216000");
    EXPECT_EQ(throwAwayName("/x.txt", 7), "/del.del7");
    EXPECT_EQ(throwAwayName("x.txt", 5), "del.del5");
}

TEST(EngineRules, passTable)
{
    EXPECT_EQ(passPatterns(Strength::Normal), QList<unsigned char>{});
    EXPECT_EQ(passPatterns(Strength::Twice), (QList<unsigned char>{0x00, 0xFF})); // "3 times" is two passes
    EXPECT_EQ(passPatterns(Strength::Vsitr), kVsitr);
    // Steps per file exceed passes: Once has 1 pass and 2 steps, Twice 2 and 4, Vsitr 7 and 9.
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
    // The engine cannot be paused, so the folder is sampled from inside each UI yield while status
    // 139 is showing.
    ui.onYield = [&] {
        if (!ui.statusIds().isEmpty() && ui.statusIds().last() == 139)
            seen << folder().join(',');
    };
    // Normal writes no passes, so the rename is the only change before the delete.
    run({file}, Strength::Normal);
    EXPECT_TRUE(seen.contains("del.del216000")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(folder().isEmpty());
}

TEST_F(EngineTest, leftoverThrowAwayFileSurvives)
{
    // Two files in the same 0.2 s, and a leftover that already holds the first name.
    const QString leftover = make("del.del216000", "not ours");
    // With the clock fixed at noon, both files compute 216000, which the leftover already holds.
    const QStringList files{make("a.txt", "aaaa"), make("b.txt", "bbbb")};
    QStringList seen;
    ui.onYield = [&] {
        if (!ui.statusIds().isEmpty() && ui.statusIds().last() == 139)
            seen << folder().join(',');
    };
    const EraseReport report = run(files, Strength::Vsitr);
    EXPECT_EQ(readFile(leftover), "not ours");
    EXPECT_EQ(folder(), QStringList{"del.del216000"});
    // a.txt sits under the next free number, 216001, while b.txt still waits and the leftover
    // stays in place.
    EXPECT_TRUE(seen.contains("b.txt,del.del216000,del.del216001")) << seen.join(" | ").toStdString();
    // The taken name does not make either file count as a failure.
    EXPECT_EQ(report.erased, files);
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
}

TEST_F(EngineTest, noFreeThrowAwayNameLeavesTheFile)
{
    // Three tries against 216000 to 216002, all already taken, exhaust every candidate.
    options.nameTries = 3;
    for (int n = 216000; n < 216003; ++n)
        make(QString("del.del%1").arg(n), "old");
    const QString file = make("kept.txt", "secret");
    const EraseReport report = run({file}, Strength::Once);
    // The pass of zeros runs before the rename is tried, so the content is gone but the name
    // remains.
    EXPECT_EQ(readFile(file), QByteArray(6, '\0')); // overwritten, still there
    EXPECT_EQ(report.noName, QStringList{file});
    EXPECT_TRUE(report.erased.isEmpty());
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[0], LoadText(txt::NoThrowAwayName, file));
    // The three leftovers plus the kept file.
    EXPECT_EQ(folder().size(), 4);
}

// ---------------------------------------------------------------- file kinds

TEST_F(EngineTest, readOnlyFileIsOverwrittenAndErased)
{
    const QString file = make("ro.txt", sample(5000));
    // 0444 removes the owner's write bit before the run.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    const EraseReport report = run({file}, Strength::Vsitr);
    ASSERT_EQ(writer.passes.size(), 7);
    for (const auto& p : writer.passes) {
        // Each pass saw the owner's write bit set, so the engine restored it before writing.
        EXPECT_TRUE(p.mode & S_IWUSR);
        EXPECT_TRUE(p.uniform);
    }
    EXPECT_EQ(report.erased, QStringList{file});
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A read-only file left alone, here for content shared with a name outside the
// list, keeps its mode under every name: nothing about it changes.
TEST_F(EngineTest, readOnlyFileLeftAloneKeepsItsMode)
{
    // The second name lives in another folder, outside the list, so the engine has to ask.
    QTemporaryDir elsewhere;
    const QString h1 = make("h1.txt", "shared secret");
    const QString h2 = elsewhere.filePath("h2.txt");
    ASSERT_EQ(::link(QFile::encodeName(h1).constData(), QFile::encodeName(h2).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(h1).constData(), 0444), 0);
    ui.linkAnswer = false;
    const EraseReport report = run({h1}, Strength::Vsitr);
    ASSERT_EQ(report.linkedLeft.size(), 1);
    EXPECT_TRUE(writer.passes.isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(h2).constData(), &st), 0);
    // Hard links share one mode, so the 0444 set through h1 reads back unchanged through h2.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(readFile(h1), "shared secret");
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
    // Each link shows only ids 135 and 139, none of the pass ids, followed by the run's closing
    // 140.
    EXPECT_EQ(ui.statusIds(), (QList<int>{135, 139, 135, 139, 140}));
}

TEST_F(EngineTest, pipesAndFoldersAreLeftAloneAndReportedOnce)
{
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString sub = path("sub");
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString file = make("plain.txt", "x");
    // Opening a FIFO for writing waits for a reader, so the ten-second bound catches an engine
    // that tries.
    const auto start = std::chrono::steady_clock::now();
    const EraseReport report = run({fifo, sub, file}, Strength::Vsitr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(writer.passes.size(), 7); // the plain file only
    EXPECT_EQ(folder(), (QStringList{"fifo", "sub"}));
    // Reported in list order; both appear in one message ahead of Done!.
    EXPECT_EQ(report.notRegular, (QStringList{fifo, sub}));
    EXPECT_EQ(ui.messages, (QStringList{LoadText(txt::NotRegularFiles) + "\n" + fifo + "\n" + sub, "Done!"}));
    // Skipped entries still count toward overall progress.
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
    // 5 GiB plus 3 bytes, with only the last 5000 bytes written; everything before them stays a
    // hole.
    const qint64 size = (qint64(5) << 30) + 3;
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), size), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(size - 5000) && f.write(sample(5000)) == 5000);
    f.close();
    run({file}, Strength::Once);
    ASSERT_EQ(writer.passes.size(), 1);
    ASSERT_FALSE(writer.passes[0].extents.isEmpty());
    // The first extent starts past 4 GiB, so the engine writes data regions only and keeps offsets
    // beyond 32 bits.
    EXPECT_GT(writer.passes[0].extents.first().offset, qint64(4) << 30);
    EXPECT_EQ(writer.passes[0].extents.last().offset + writer.passes[0].extents.last().length, size);
    // uniform is not checked because the file exceeds 64 MiB; dataUniform covers the extents
    // written.
    EXPECT_TRUE(writer.passes[0].dataUniform);
    EXPECT_EQ(writer.passes[0].sizeAfter, size);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(EngineTest, writerOverwritesInChunksWithoutChangingTheLength)
{
    // 10001 is one byte past ten chunks of 1000, so the last chunk is partial.
    const QString file = make("f.bin", sample(10001));
    PassWriter w;
    w.chunkSize = 1000;
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The writer is called directly, with an empty yield and a write-only descriptor; 0 means
    // success.
    EXPECT_EQ(w.writePass(fd, {{0, 10001}}, 0xAA, {}), 0);
    EXPECT_EQ(readFile(file), QByteArray(10001, char(0xAA)));
    // Only what is asked: two pieces, the bytes between them untouched.
    EXPECT_EQ(w.writePass(fd, {{0, 10}, {2500, 3000}}, 0x00, {}), 0);
    ::close(fd);
    const QByteArray after = readFile(file);
    // Offsets 10 to 2499 and 5500 to the end keep 0xAA: 2490 and 4501 bytes.
    EXPECT_EQ(after.left(10), QByteArray(10, '\0'));
    EXPECT_EQ(after.mid(10, 2490), QByteArray(2490, char(0xAA)));
    EXPECT_EQ(after.mid(2500, 3000), QByteArray(3000, '\0'));
    EXPECT_EQ(after.mid(5500), QByteArray(10001 - 5500, char(0xAA)));
}

// ---------------------------------------------------------------- names shared by one file

TEST_F(EngineTest, sameFileNamedTwiceIsErasedOnceAndTheRunGoesOn)
{
    ASSERT_TRUE(QDir().mkdir(path("d")));
    const QString x = make("d/x.txt", "secret x"), y = make("d/y.txt", "secret y");
    const QString z = make("z.txt", "zzz");
    // "d/./x.txt" and "d/../d/y.txt" name the same files as x and y, leaving three distinct files.
    const EraseReport report = run({x, y, path("d/./x.txt"), path("d/../d/y.txt"), z}, Strength::Once);
    EXPECT_EQ(writer.passes.size(), 3); // one pass for each file, whatever it is called
    EXPECT_EQ(ui.messages, QStringList{"Done!"});
    EXPECT_EQ(report.end, EraseReport::End::Finished);
    EXPECT_TRUE(QDir(path("d")).isEmpty());
    EXPECT_EQ(folder(), QStringList{"d"});
    // The overall maximum counts the 3 distinct files, not the five names given.
    EXPECT_EQ(ui.overall.last(), qMakePair(3, 3));
}

struct LinkRow {
    const char* name;
    Strength strength;
    bool listBoth; // both names of the file are in the list
    bool answer;   // to the question, when it comes
    // Whether the question about other names is expected.
    bool asked;
    bool overwritten; // the shared content
    // Whether h1 is expected to be deleted.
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
    // h2 is a hard link in another folder, so h1's content has one name outside the list unless
    // listBoth adds it.
    ASSERT_EQ(::link(QFile::encodeName(h1).constData(), QFile::encodeName(h2).constData()), 0);
    const QString plain = make("plain.txt", "plain");
    ui.linkAnswer = row.answer;
    QStringList list{h1, plain};
    // Inserted at position 1, giving the order h1, h2, plain.
    if (row.listBoth)
        list.insert(1, h2);
    const EraseReport report = run(list, row.strength);

    if (row.asked) {
        ASSERT_EQ(ui.questions.size(), 1);
        // The question names h1 with its count of other names, 1, between the two catalogue texts.
        EXPECT_EQ(ui.questions[0], LoadText(txt::LinkedFiles) + "\n" + h1 + " (" + LoadText(txt::OtherNames) +
                                       " 1)\n\n" + LoadText(txt::OverwriteLinked));
    } else {
        EXPECT_TRUE(ui.questions.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(plain));
    EXPECT_EQ(QFileInfo::exists(h1), !row.firstGone);
    EXPECT_EQ(QFileInfo::exists(h2), !row.listBoth);
    if (!row.listBoth) {
        // Vsitr's last pass is 0xAA, so overwritten content reads as 13 bytes of 0xAA, the length
        // of "shared secret".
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

// With Vsitr, plain gets seven passes and overwritten shared content seven more, 14 in all.
// bothNamesListed is never asked because every name is in the list. Normal writes nothing, so it
// never asks, and it deletes h1 but leaves h2's content.
INSTANTIATE_TEST_SUITE_P(
    Engine, LinkTest,
    ::testing::Values(LinkRow{"answerNo", Strength::Vsitr, false, false, true, false, false},
                      LinkRow{"answerYes", Strength::Vsitr, false, true, true, true, true},
                      LinkRow{"bothNamesListed", Strength::Vsitr, true, false, false, true, true},
                      LinkRow{"normalOverwritesNothing", Strength::Normal, false, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
