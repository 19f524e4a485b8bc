// kuvo on a disk that runs full: while it writes a container, while it restores
// and while it erases. Each time a clear error and exit code 1, nothing half
// written under a final name, an existing file kept and the inputs intact.
//
// Two kinds of full disk: a real 4 MiB tmpfs (needs the right to mount; the
// rows skip, saying why, where it is missing) and a seam preloaded into kuvo
// that fails every write below a folder, as a full copy-on-write file system
// does even to overwrite. Erasing overwrites in place, which takes no room on a
// tmpfs, so only the seam can fill the disk under it.
#include <QDirIterator>
#include <QtTest>
#include <cstring>

#include "tests/support/fault_env.h"
#include "tests/support/program_run.h"
#include "tests/support/test_files.h"

using kuvo::test::ProgramRun;
using kuvo::test::pseudoRandom;
using kuvo::test::readFile;
using kuvo::test::SmallDisk;
using kuvo::test::writeFile;

namespace {

enum class Disk { SmallTmpfs, Seam };

struct Run {
    int code = -1;
    QString err;
};

QStringList everythingIn(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(folder).relativeFilePath(it.next());
    all.removeAll("lost+found");
    all.sort();
    return all;
}

const QString kNoSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

} // namespace

Q_DECLARE_METATYPE(Disk)

class DiskFullCliTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void writingAContainer_data();
    void writingAContainer();
    void restoring_data();
    void restoring();
    void erasing();

private:
    // The folder that runs full, for this row; empty after a skip.
    QString fullFolder(Disk disk);
    Run kuvo(const QStringList& args);
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SmallDisk> m_disk;
    QString m_seamFolder; // the folder the seam fills, when the row uses it
    QString m_pass;
};

void DiskFullCliTest::init()
{
    m_disk.reset();
    m_seamFolder.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_pass = path("pass");
    QVERIFY(writeFile(m_pass, "a good passphrase 42!\n"));
}

QString DiskFullCliTest::fullFolder(Disk disk)
{
    if (disk == Disk::Seam) {
        m_seamFolder = path("full");
        QDir().mkpath(m_seamFolder);
        return m_seamFolder;
    }
    m_disk = std::make_unique<SmallDisk>(QStringLiteral("4m"));
    if (!m_disk->mounted())
        return {};
    return m_disk->path();
}

Run DiskFullCliTest::kuvo(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!m_seamFolder.isEmpty()) {
        ProgramRun::preload(env, kuvo::test::faultLibrary());
        env.insert("KUVO_FAULT_NOSPACE", m_seamFolder);
    }
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir->path());
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"), args);
    p.closeWriteChannel(); // no terminal: nothing may be asked
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void DiskFullCliTest::writingAContainer_data()
{
    QTest::addColumn<Disk>("disk");
    QTest::addRow("smallTmpfs") << Disk::SmallTmpfs;
    QTest::addRow("fullDiskSeam") << Disk::Seam;
}

void DiskFullCliTest::writingAContainer()
{
    QFETCH(Disk, disk);
    const QString full = fullFolder(disk);
    if (full.isEmpty())
        QSKIP(qPrintable("cannot mount a tmpfs here (" + m_disk->why + "); the seam row covers the case"));
    const QByteArray input = pseudoRandom(6 << 20, 31); // does not compress: more than the disk holds
    QVERIFY(writeFile(path("big.bin"), input));
    const QByteArray old = "the container from before";
    QVERIFY(writeFile(full + "/c.kuvo", old));
    const qint64 freeBefore = m_disk ? m_disk->freeBytes() : 0;

    const Run r = kuvo(
        {"encrypt", "-o", full + "/c.kuvo", "--overwrite", "--passphrase-file", m_pass, path("big.bin")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(full + "/c.kuvo: " + kNoSpace), qPrintable(r.err));
    QCOMPARE(everythingIn(full), QStringList{"c.kuvo"});
    QCOMPARE(readFile(full + "/c.kuvo"), old);
    QCOMPARE(readFile(path("big.bin")), input);
    if (m_disk)
        QCOMPARE(m_disk->freeBytes(), freeBefore); // the unfinished container gave its room back
}

void DiskFullCliTest::restoring_data()
{
    QTest::addColumn<Disk>("disk");
    QTest::addColumn<QStringList>("restoredBefore"); // entries that still fitted
    QTest::addRow("smallTmpfs") << Disk::SmallTmpfs << QStringList{"a.txt"};
    QTest::addRow("fullDiskSeam") << Disk::Seam << QStringList{};
}

void DiskFullCliTest::restoring()
{
    QFETCH(Disk, disk);
    QFETCH(QStringList, restoredBefore);
    // Stored in name order: a.txt, big.bin, z.txt.
    const QByteArray big = pseudoRandom(6 << 20, 32);
    QVERIFY(writeFile(path("tree/a.txt"), "first"));
    QVERIFY(writeFile(path("tree/big.bin"), big));
    QVERIFY(writeFile(path("tree/z.txt"), "last"));
    const Run enc =
        kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", m_pass, "--dir", path("tree")});
    QVERIFY2(enc.code == 0, qPrintable(enc.err));
    const QByteArray container = readFile(path("c.kuvo"));

    const QString full = fullFolder(disk);
    if (full.isEmpty())
        QSKIP(qPrintable("cannot mount a tmpfs here (" + m_disk->why + "); the seam row covers the case"));
    const QString out = full + "/out";
    QVERIFY(QDir().mkpath(out));
    QVERIFY(writeFile(out + "/big.bin", "the big file from before"));

    const Run r = kuvo({"decrypt", path("c.kuvo"), "-C", out, "--overwrite", "--passphrase-file", m_pass});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(kNoSpace), qPrintable(r.err));
    // The run ends there: every later entry would meet the same full disk.
    QStringList expected = restoredBefore;
    expected << "big.bin";
    expected.sort();
    QCOMPARE(everythingIn(out), expected);
    QCOMPARE(readFile(out + "/big.bin"), QByteArray("the big file from before"));
    for (const QString& name : restoredBefore)
        QCOMPARE(readFile(out + "/" + name), readFile(path("tree/" + name)));
    QCOMPARE(readFile(path("c.kuvo")), container);
}

void DiskFullCliTest::erasing()
{
    const QString full = fullFolder(Disk::Seam);
    const QByteArray first = pseudoRandom(100000, 33), second = "the second file";
    QVERIFY(writeFile(full + "/first.bin", first));
    QVERIFY(writeFile(full + "/second.txt", second));
    const Run r = kuvo({"erase", "--yes", "--strength", "once", full + "/first.bin", full + "/second.txt"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("Error: " + full + "/first.bin: " + kNoSpace), qPrintable(r.err));
    QVERIFY2(r.err.contains("kuvo: not erased: " + full + "/first.bin"), qPrintable(r.err));
    // A file that could not be overwritten is never deleted as it is.
    QCOMPARE(readFile(full + "/first.bin"), first);
    QCOMPARE(readFile(full + "/second.txt"), second);
    QCOMPARE(everythingIn(full), (QStringList{"first.bin", "second.txt"}));
}

QTEST_GUILESS_MAIN(DiskFullCliTest)
#include "disk_full_cli_test.moc"
