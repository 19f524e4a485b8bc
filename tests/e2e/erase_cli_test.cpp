// kuvo erase as a script or a person at a terminal uses it.
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/program_run.h"
#include "tests/support/test_files.h"

using kuvo::test::writeFile;

namespace {

// Holds what a run of kuvo left behind. exitCode stays -1 when the program did not start within 5
// s or did not end within 60 s. err holds standard error followed by standard output, so checks
// can find text from either stream.
struct Result {
    int exitCode = -1;
    QString err;
};

// A default Where keeps the test's own working folder and its own user.
struct Where {
    QString folder;            // working folder; "" keeps the test's
    bool unprivileged = false; // as an ordinary user (nobody), even when the test runs as root
};

constexpr uid_t kNobody = 65534;

// Starts kuvo in one of three ways. When the test is root and an unprivileged run is asked for,
// setpriv is used. When a terminal is asked for, script is used. Otherwise kuvo runs directly with
// a pipe as stdin. The input is written in full and the channel is then closed, so kuvo reads end
// of file after it.
Result runKuvo(const QStringList& args, const QByteArray& input = {}, bool terminal = false,
               const Where& where = {})
{
    const QString exe = QDir(kuvo::test::ProgramRun::binDir()).filePath("kuvo");
    QProcess p;
    if (!where.folder.isEmpty())
        p.setWorkingDirectory(where.folder);
    // If the test is not root, it already runs as an ordinary user, so the request falls through
    // to the other two branches. setpriv switches the real and effective user and group to 65534
    // and drops the supplementary groups, so root's extra groups give no access.
    if (where.unprivileged && ::geteuid() == 0) {
        p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", exe} + args);
    } else if (terminal) {
        // script gives the command a terminal of its own; what it prints comes back on stdout.
        QStringList quoted;
        for (const QString& a : QStringList{exe} + args)
            quoted << "'" + QString(a).replace("'", "'\\''") + "'";
        // -q hides script's own banner, -e makes script exit with the command's code, and
        // /dev/null discards the session log.
        p.start("script", {"-qec", quoted.join(' '), "/dev/null"});
    } else {
        p.start(exe, args);
    }
    if (!p.waitForStarted(5000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput())};
}

} // namespace

class EraseCliTest : public QObject {
    Q_OBJECT
private slots:
    void eachStrength_data();
    void eachStrength();
    void folderStandsForItsPlainFiles();
    void refusesWithoutATerminal();
    void asksOnATerminal_data();
    void asksOnATerminal();
    void exitStatusCountsEveryNamedFile();
    void sameFileNamedTwice();
    void linkedFilesNeedTheOption();
    void unreadableFolderIsAnError();
    void usageErrors_data();
    void usageErrors();
};

void EraseCliTest::eachStrength_data()
{
    QTest::addColumn<QString>("strength");
    // The empty row is named "default" and passes no --strength option. "vsitr" and "VSITR" both
    // appear to show that the value is accepted in any case.
    for (const char* s : {"normal", "once", "twice", "vsitr", "VSITR", ""})
        QTest::addRow("%s", *s ? s : "default") << QString(s);
}

void EraseCliTest::eachStrength()
{
    QFETCH(QString, strength);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.txt"), b = dir.filePath("b.txt");
    QVERIFY(writeFile(a, "alpha") && writeFile(b, QByteArray(70000, 'b')));
    QStringList args{"erase", "--yes"};
    if (!strength.isEmpty())
        args << "--strength=" + strength;
    const Result r = runKuvo(args + QStringList{a, b});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains("Done!"), qPrintable(r.err));
    // Both files must be gone, leaving the folder entirely empty.
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // The default strength and vsitr both report writing values, and the normal strength must not
    // report opening the file. These are the only progress messages this test checks for each
    // strength.
    if (strength.isEmpty() || strength.toLower() == "vsitr")
        QVERIFY2(r.err.contains("Writing values..."), qPrintable(r.err));
    if (strength == "normal")
        QVERIFY2(!r.err.contains("Opening file..."), qPrintable(r.err));
}

// A named folder stands for the plain files directly inside it, hidden ones included. The
// subfolder and its file stay. A symbolic link inside is removed without touching its target.
void EraseCliTest::folderStandsForItsPlainFiles()
{
    QTemporaryDir dir, outside;
    const QString folder = dir.filePath("f");
    QVERIFY(QDir().mkpath(folder + "/sub"));
    QVERIFY(writeFile(folder + "/x", "x") && writeFile(folder + "/.y", "y") &&
            writeFile(folder + "/sub/z", "z"));
    const QString target = outside.filePath("target");
    QVERIFY(writeFile(target, "precious"));
    QVERIFY(QFile::link(target, folder + "/link"));
    const Result r = runKuvo({"erase", "-y", "-s", "once", folder});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"sub"});
    QVERIFY(QFileInfo::exists(folder + "/sub/z"));
    QFile t(target);
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll(), "precious"); // the link went, not what it points to
}

void EraseCliTest::refusesWithoutATerminal()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    QVERIFY(writeFile(a, "keep"));
    // Even with "y" piped in, stdin is not a terminal, so kuvo refuses with usage code 2 and names
    // --yes.
    const Result r = runKuvo({"erase", a}, "y\n");
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("--yes"), qPrintable(r.err));
    QVERIFY(QFileInfo::exists(a));
}

void EraseCliTest::asksOnATerminal_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("erased");
    QTest::addRow("yes") << QByteArray("y\n") << true;
    QTest::addRow("no") << QByteArray("n\n") << false;
    // A bare Enter takes the default answer, which is no.
    QTest::addRow("just Enter") << QByteArray("\n") << false;
}

void EraseCliTest::asksOnATerminal()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, erased);
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("needs script(1) for a terminal");
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    QVERIFY(writeFile(a, "data"));
    const Result r = runKuvo({"erase", a}, answer, true);
    QVERIFY2(r.err.contains("Are you sure you want to delete these files? [y/N]"), qPrintable(r.err));
    QCOMPARE(QFileInfo::exists(a), !erased);
    // Declining leaves the file in place and still makes the run fail with code 1.
    QCOMPARE(r.exitCode, erased ? 0 : 1);
}

void EraseCliTest::exitStatusCountsEveryNamedFile()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), missing = dir.filePath("missing"), fifo = dir.filePath("pipe");
    QVERIFY(writeFile(a, "data"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // A missing name fails the run, but the other names are still erased.
    Result r = runKuvo({"erase", "-y", a, missing});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!QFileInfo::exists(a)); // the others are still erased
    QVERIFY2(r.err.contains("cannot erase '" + missing + "'"), qPrintable(r.err));

    // A pipe is listed under the non-regular heading and also reported as not erased. It stays in
    // place.
    r = runKuvo({"erase", "-y", fifo});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(QFileInfo::exists(fifo));
    QVERIFY2(r.err.contains("These items are not regular files and were not erased:\n" + fifo),
             qPrintable(r.err));
    QVERIFY2(r.err.contains("not erased: " + fifo), qPrintable(r.err));
}

void EraseCliTest::sameFileNamedTwice()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("d"));
    QVERIFY(writeFile(dir.filePath("d/x.txt"), "x") && writeFile(dir.filePath("d/y.txt"), "y") &&
            writeFile(dir.filePath("other.txt"), "other"));
    // This runs inside the temporary folder. "./d/x.txt" is also covered by "d", so the second
    // naming must not fail as a vanished file.
    const Result r = runKuvo({"erase", "-y", "d", "./d/x.txt", "other.txt"}, {}, false, {dir.path()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(!r.err.contains("No such file"), qPrintable(r.err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"d"});
    QVERIFY(QDir(dir.filePath("d")).isEmpty());
}

// h1 and h2 are hard links to the same content, held in two different folders.
void EraseCliTest::linkedFilesNeedTheOption()
{
    QTemporaryDir dir, elsewhere;
    const QString h1 = dir.filePath("h1.txt"), h2 = elsewhere.filePath("h2.txt"),
                  plain = dir.filePath("p.txt");
    QVERIFY(writeFile(h1, "shared") && writeFile(plain, "plain"));
    QCOMPARE(::link(QFile::encodeName(h1).constData(), QFile::encodeName(h2).constData()), 0);

    Result r = runKuvo({"erase", "-y", "-s", "once", h1, plain});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!QFileInfo::exists(plain)); // the others are still erased
    QCOMPARE(kuvo::test::readFile(h1), "shared");
    QCOMPARE(kuvo::test::readFile(h2), "shared");
    // The refusal names the count of other links: h1 has exactly 1 other name, h2.
    QVERIFY2(r.err.contains("kuvo: left alone: " + h1 + " shares its content with 1 other name"),
             qPrintable(r.err));
    QVERIFY2(r.err.contains("--overwrite-linked"), qPrintable(r.err));
    QVERIFY2(!r.err.contains("not erased: " + h1), qPrintable(r.err)); // said once

    r = runKuvo({"erase", "-y", "-s", "once", "--overwrite-linked", h1});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(h1));
    // With the option, kuvo overwrites in place. "shared" is 6 bytes long, so h2 now reads back as
    // 6 zero bytes at the same length.
    QCOMPARE(kuvo::test::readFile(h2), QByteArray(6, '\0')); // the content under the other name

    const Result help = runKuvo({"erase", "--help"});
    QVERIFY2(help.err.contains("--overwrite-linked"), qPrintable(help.err));
}

void EraseCliTest::unreadableFolderIsAnError()
{
    // Root ignores folder permissions, so the refusal can only be seen as another user.
    if (::geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("running as root without setpriv: cannot run kuvo as an ordinary user here");
    QTemporaryDir dir;
    // Everyone may reach the test's folder; nobody but its owner may read "locked".
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    const QString locked = dir.filePath("locked");
    QVERIFY(writeFile(locked + "/a.txt", "a"));
    // Only the owner's write bit is left, so nobody can neither list nor search "locked".
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    // An empty folder keeps the test's working folder, and true runs kuvo as nobody.
    const Result r = runKuvo({"erase", "-y", locked}, {}, false, {QString(), true});
    // Owner rights come back before any check, because a failed check returns at once and the
    // folder must stay removable.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("kuvo: cannot erase '" + locked + "': cannot read the folder: Permission denied"),
             qPrintable(r.err));
    // The refusal must be reported as an error, not as a folder with nothing in it.
    QVERIFY2(!r.err.contains("nothing to erase"), qPrintable(r.err));
    QCOMPARE(kuvo::test::readFile(locked + "/a.txt"), "a");
}

void EraseCliTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addRow("no file") << QStringList{"erase", "--yes"};
    QTest::addRow("bad strength") << QStringList{"erase", "--strength", "hard", "x"};
    QTest::addRow("unknown option") << QStringList{"erase", "--force", "x"};
}

void EraseCliTest::usageErrors()
{
    QFETCH(QStringList, args);
    const Result r = runKuvo(args);
    // Each usage error exits with code 2, and the message carries the "kuvo: erase:" prefix.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("kuvo: erase:"), qPrintable(r.err));
    const Result help = runKuvo({"erase", "--help"});
    QCOMPARE(help.exitCode, 0);
    // The help text may arrive on either stream, since err combines both.
    QVERIFY(help.err.contains("Usage: kuvo erase"));
}

QTEST_GUILESS_MAIN(EraseCliTest)
#include "erase_cli_test.moc"
