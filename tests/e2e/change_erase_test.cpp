// Starts the real change program: with a hand-over served by this test, with a
// token that names nothing, and, under a private X server, answering its
// question with real key presses.
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

#include "common/network/handover.h"
#include "tests/support/program_run.h"
#include "tests/support/test_files.h"

using kuvo::test::ProgramRun;

using kuvo::test::writeFile;

namespace {

// A private X server for the test's lifetime.
class XServer {
public:
    bool start()
    {
        // Returns false without starting anything if either tool is missing, and the caller then
        // skips the case.
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty())
            return false;
        // Tries up to 20 display numbers, starting at 300 + pid % 300, so the start lies between
        // 300 and 599; for pid 1234 it is :334. A number whose socket or lock file already exists
        // is skipped.
        for (int n = 300 + ::getpid() % 300, tries = 0; tries < 20; ++n, ++tries) {
            if (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QString("/tmp/.X%1-lock").arg(n)))
                continue;
            m_display = QString(":%1").arg(n);
            m_process.start("Xvfb", {m_display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
            // If Xvfb fails to start, the whole attempt is given up rather than trying the next
            // number.
            if (!m_process.waitForStarted(5000))
                return false;
            QElapsedTimer t;
            t.start();
            // Waits up to 5 s for the display socket to appear. If Xvfb exits or the time runs
            // out, it is killed and the next number is tried.
            while (t.elapsed() < 5000 && m_process.state() == QProcess::Running) {
                if (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
                    return true;
                QThread::msleep(50);
            }
            m_process.kill();
            m_process.waitForFinished();
        }
        return false;
    }
    ~XServer()
    {
        // Asks Xvfb to stop, allows it 3 s, then kills it.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString display() const { return m_display; }
    // Sends one key press through xdotool to this server's display. It returns true only if
    // xdotool finished within 5 s with exit code 0, so start must have succeeded first.
    bool key(const QString& key)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        p.setProcessEnvironment(env);
        p.start("xdotool", {"key", key});
        return p.waitForFinished(5000) && p.exitCode() == 0;
    }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace

class ChangeEraseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void handoverListIsShownWithTheQuestion();
    void handoverTokenThatNamesNothing();
    void realKeysAnswerTheQuestion_data();
    void realKeysAnswerTheQuestion();

private:
    QTemporaryDir m_runtime;
};

void ChangeEraseTest::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // The test's server and the program it starts meet in this folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void ChangeEraseTest::handoverListIsShownWithTheQuestion()
{
    QTemporaryDir dir;
    // The files are listed out of order, and one name contains a space; the probe must still count
    // all 3.
    const QStringList files{dir.filePath("b.txt"), dir.filePath("a.txt"), dir.filePath("c d.txt")};
    for (const QString& f : files)
        QVERIFY(writeFile(f, "content"));
    kuvo::HandoverServer server;
    const QString token = server.serve(files);
    QVERIFY(!token.isEmpty());

    ProgramRun run;
    run.setLangDigit("0");
    run.setEnv("XDG_RUNTIME_DIR", m_runtime.path());
    QVERIFY(run.start("change", {"/hen", token}));
    // The probe shows the count of the copied list and the question box over the window.
    QTRY_VERIFY_WITH_TIMEOUT(run.probe().contains("LblFiles\tenabled\tFiles: 3"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(run.probe().contains("window \tErase Files"), 15000);
    // The program fetched the list exactly once.
    QCOMPARE(server.servedCount(), 1);
    for (const QString& f : files)
        QVERIFY(QFileInfo::exists(f)); // nothing erased before the answer
}

void ChangeEraseTest::handoverTokenThatNamesNothing()
{
    ProgramRun run;
    run.setLangDigit("1");
    run.setEnv("XDG_RUNTIME_DIR", m_runtime.path());
    // No server serves this token. With language digit 1, the label reads "Dateien: 0", no
    // question box appears, and the program keeps running.
    QVERIFY(run.start("change", {"/hen", "987654321"}));
    QTRY_VERIFY_WITH_TIMEOUT(run.probe().contains("LblFiles\tenabled\tDateien: 0"), 15000);
    // The wait gives a wrongly raised question time to show up before the probe is checked.
    QTest::qWait(500);
    QVERIFY2(!run.probe().contains("Erase Files"), qPrintable(run.probe())); // no question
    QVERIFY(run.process().state() == QProcess::Running);
}

void ChangeEraseTest::realKeysAnswerTheQuestion_data()
{
    QTest::addColumn<bool>("handover");
    QTest::addRow("/en path") << false;
    QTest::addRow("/hen token") << true;
}

void ChangeEraseTest::realKeysAnswerTheQuestion()
{
    QFETCH(bool, handover);
    XServer x;
    if (!x.start())
        QSKIP("needs Xvfb and xdotool");
    QTemporaryDir dir;
    const QStringList files = handover ? QStringList{dir.filePath("one"), dir.filePath("two")}
                                       : QStringList{dir.filePath("only file.bin")};
    for (const QString& f : files)
        QVERIFY(writeFile(f, QByteArray(100000, 'x')));
    kuvo::HandoverServer server;
    QStringList args{"/en", files.first()};
    // The /en row passes only the first path. The /hen row passes a token that serves every file.
    if (handover)
        args = QStringList{"/hen", server.serve(files)};

    ProgramRun run;
    run.setLangDigit("0");
    run.setEnv("XDG_RUNTIME_DIR", m_runtime.path());
    // xcb makes the program draw on the Xvfb display, so the xdotool keys reach it.
    run.setEnv("QT_QPA_PLATFORM", "xcb");
    run.setEnv("DISPLAY", x.display());
    QVERIFY(run.start("change", args));
    QTRY_VERIFY_WITH_TIMEOUT(run.probe().contains("window \tErase Files"), 15000);
    QTest::qWait(300);
    QVERIFY(x.key("Return")); // Yes is the default button
    for (const QString& f : files)
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(f), 15000);
    // The status label is accepted whether it is enabled or disabled.
    QTRY_VERIFY_WITH_TIMEOUT(run.probe().contains("LblStat\tenabled\tFinished!") ||
                                 run.probe().contains("LblStat\tdisabled\tFinished!"),
                             15000);
    QVERIFY(x.key("Return")); // the "Done!" box
    if (handover) {
        QVERIFY(run.waitForExit(15000)); // started by Crypt: closes after the run
        QCOMPARE(run.process().exitCode(), 0);
    } else {
        QTest::qWait(500);
        QCOMPARE(run.process().state(), QProcess::Running); // started with one path: stays open
        QTRY_VERIFY_WITH_TIMEOUT(run.probe().contains("LblFiles\tenabled\tFiles: 1"), 5000);
    }
    // Every file has been erased, so the folder ends up empty.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The test itself needs no GUI; only the program it starts draws windows.
QTEST_GUILESS_MAIN(ChangeEraseTest)
#include "change_erase_test.moc"
