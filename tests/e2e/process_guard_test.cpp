// Every program that may hold a passphrase or key leaves no core file: it sets
// its core size to 0 and makes itself non-dumpable before anything else, which
// also keeps other processes of the user from reading its memory.
#include <QtTest>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/program_run.h"

using kuvo::test::ProgramRun;

namespace {

// "Max core file size" of /proc/PID/limits: soft and hard.
QString coreLimit(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.mid(26)).simplified();
    return QStringLiteral("<missing>");
}

constexpr uid_t kNobody = 65534;

} // namespace

class ProcessGuardTest : public QObject {
    Q_OBJECT
private slots:
    void kuvoWaitingForItsPassphrase();
    void windows_data();
    void windows();
};

// kuvo blocks on a FIFO named as its passphrase file: caught before it has read a byte.
void ProcessGuardTest::kuvoWaitingForItsPassphrase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Run as another user where the test may, so that the owner of /proc/PID tells: the
    // kernel gives root the /proc files of a process that is not dumpable.
    const bool asNobody = ::geteuid() == 0;
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
    const QByteArray fifo = QFile::encodeName(dir.filePath("pass"));
    QCOMPARE(::mkfifo(fifo.constData(), 0666), 0);
    QCOMPARE(::chmod(fifo.constData(), 0666), 0);

    QProcess p;
    p.setWorkingDirectory(dir.path());
    if (asNobody) {
        p.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(99);
        });
    }
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"),
            {"list", dir.filePath("c.kuvo"), "--passphrase-file", dir.filePath("pass")});
    QVERIFY(p.waitForStarted());
    const qint64 pid = p.processId();
    // Limits and dumpability are set together, before the FIFO is opened.
    QTRY_COMPARE_WITH_TIMEOUT(coreLimit(pid), QString("0 0 bytes"), 10000);
    struct stat st;
    QCOMPARE(::stat(qPrintable(QStringLiteral("/proc/%1/status").arg(pid)), &st), 0);
    QCOMPARE(st.st_uid, uid_t(0)); // not dumpable: its /proc files belong to root
    p.kill();
    QVERIFY(p.waitForFinished(10000));
}

void ProcessGuardTest::windows_data()
{
    QTest::addColumn<QString>("program");
    QTest::addRow("crypt") << "crypt";
    QTest::addRow("change") << "change";
    QTest::addRow("varnhold") << "varnhold";
}

void ProcessGuardTest::windows()
{
#ifndef KUVO_WITH_WINDOWS
    QSKIP("built without the windows (KUVO_BUILD_WIDGETS=OFF)");
#else
    QFETCH(QString, program);
    ProgramRun run;
    run.setLangDigit("2");
    QVERIFY(run.start(program));
    const qint64 pid = run.process().processId();
    QTRY_VERIFY_WITH_TIMEOUT(!run.probe().isEmpty(), 20000); // its window is up
    QCOMPARE(coreLimit(pid), QString("0 0 bytes"));
#endif
}

QTEST_GUILESS_MAIN(ProcessGuardTest)
#include "process_guard_test.moc"
