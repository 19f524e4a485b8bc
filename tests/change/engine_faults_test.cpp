// The erase engine when things go wrong: Cancel, files that vanish or cannot be
// written or removed, sparse files on a full disk, and what the run then reports.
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
    // Read-only and set-user-id: made writable for the passes, and once a pass has
    // written part of it, it stays read-only but not set-user-id.
    ASSERT_EQ(::chmod(QFile::encodeName(sparse.path).constData(), 04444), 0);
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
    EXPECT_EQ(after.st_mode & 07777, 0444u);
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
