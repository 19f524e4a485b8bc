// Starts the real programs and checks that each opens in the language of ml.ini.
#include <QtTest>
#include <sys/stat.h>

#include "tests/support/program_run.h"

using kuvo::test::ProgramRun;

// Each private slot runs as its own Qt test, and a slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void opensInStoredLanguage_data();
    void opensInStoredLanguage();
    void kuvoHelp();
    void cryptArguments_data();
    void cryptArguments();
    void probeFileIsPrivate();
    void programsCarryNoProbe();
};

void StartupTest::opensInStoredLanguage_data()
{
    // Every row names the program to start, the digit written as ml.ini, and two probe lines that
    // must both show up: the window line with its title and one control line.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("digit");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("control");
    // Crypt's title line is the same in every language, so its rows differ only in the control's
    // caption.
    const QString crypt = "window FCrypt\tKuvo-Crypt SE™ Lite";
    // The row with an empty digit expects the same English caption as digit "0" gives Change in
    // "change en".
    QTest::addRow("crypt none") << "crypt" << QByteArray() << crypt
                                << "CmdReturn\tenabled\tReturn to main menu";
    QTest::addRow("crypt de") << "crypt" << QByteArray("1") << crypt
                              << "CmdReturn\tenabled\tZurück zum Hauptmenü";
    QTest::addRow("change es")
        << "change" << QByteArray("2")
        << "window FrmChange\tKuvo Crypt SE - Borrar ficheros seguramente y irrecuperable"
        << "CmdReturn\tenabled\tVolver al menú principal";
    QTest::addRow("change en") << "change" << QByteArray("0")
                               << "window FrmChange\tKuvo Crypt SE - Securely erase files"
                               << "CmdReturn\tenabled\tReturn to main menu";
    // Only the control's name and the tab after it are matched here; the German caption itself is
    // checked after the wait in opensInStoredLanguage.
    QTest::addRow("varnhold de") << "varnhold" << QByteArray("1") << "window Form1\tKuvo Security Tools Lite"
                                 << "CmdNext\t";
    // For this row the control value is a bare caption, so it matches wherever "&Seguir >" appears
    // in the probe.
    QTest::addRow("varnhold es") << "varnhold" << QByteArray("2") << "window Form1\tKuvo Security Tools Lite"
                                 << "&Seguir >";
}

// The title and the control are waited for one after the other, and on a timeout the probe text
// read so far becomes the failure message.
void StartupTest::opensInStoredLanguage()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, digit);
    QFETCH(QString, title);
    QFETCH(QString, control);
    ProgramRun run;
    run.setLangDigit(digit);
    QVERIFY(run.start(program));
    QVERIFY2(run.waitForProbe(title), qPrintable(run.probe()));
    QVERIFY2(run.waitForProbe(control), qPrintable(run.probe()));
    // This runs after both waits have succeeded, so the probe already holds the control line whose
    // caption is checked.
    if (program == "varnhold" && digit == "1")
        QVERIFY2(run.probe().contains("&Weiter >"), qPrintable(run.probe()));
}

// One QProcess is reused for three runs, each given up to 5000 ms: help and version exit 0, an
// unknown command exits 2.
void StartupTest::kuvoHelp()
{
    QProcess p;
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"), {"--help"});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().startsWith("Usage: kuvo"));
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"), {"--version"});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    // KUVO_VERSION is pasted into the literal, so stdout must be exactly this one line, newline
    // included.
    QCOMPARE(p.readAllStandardOutput(), "kuvo (Kuvo Security Tools Lite) " KUVO_VERSION "\n");
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"), {"no-such-command"});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
}

// Crypt started as a desktop starts it: every file one argument, blanks, quotes and
// non-ASCII letters kept; the whole line in one argument is still split at blanks.
void StartupTest::cryptArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // The path has a doubled blank, non-ASCII letters and both kinds of quotes, and every one must
    // survive unchanged.
    const QString odd = "/tmp/a  b/Grüße \"q\" 'x'.txt";
    // A probe control line is two spaces, then the name, state and text separated by tabs; list
    // items are joined by " | ".
    QTest::addRow("files") << QStringList{"/setencrfiles", odd, "/tmp/second one.txt", "/outputfile",
                                          "/o/c d.kuvo"}
                           << "  LstCryptFiles\tenabled\t" + odd + " | /tmp/second one.txt\n";
    QTest::addRow("output") << QStringList{"/setencrfiles", odd, "/outputfile", "/o/c d.kuvo"}
                            << "  TxtEncrFileName\tenabled\t/o/c d.kuvo\n";
    // This is a single argument, so it is split at blanks: "/tmp/a", "/tmp/b" and "c" become the
    // list, and the split stops at "/outputfile".
    QTest::addRow("one text") << QStringList{"/setEncrFiles /tmp/a /tmp/b c /outputfile x y"}
                              << "  LstCryptFiles\tenabled\t/tmp/a | /tmp/b | c\n";
    QTest::addRow("container") << QStringList{"/setdecrfile", "/tmp/my  box/Ärger \"1\" 'a'.kuvo"}
                               << "  TxtDecrFile\tenabled\t/tmp/my  box/Ärger \"1\" 'a'.kuvo\n";
}

void StartupTest::cryptArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    ProgramRun run;
    // The language is fixed to English, although the expected lines carry no translated text.
    run.setLangDigit("0");
    QVERIFY(run.start("crypt", args));
    QVERIFY2(run.waitForProbe(expected), qPrintable(run.probe()));
}

// The probe's file is private (0600) and written beside a link, never through it.
void StartupTest::probeFileIsPrivate()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("elsewhere.txt");
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("keep") == 4);
    f.close();
    ProgramRun run;
    // The symlink is planted at the probe path before the program starts; the target's content
    // tells whether the program wrote through it.
    QVERIFY(QFile::link(target, run.probePath()));
    QVERIFY(run.start("crypt"));
    QVERIFY2(run.waitForProbe("window FCrypt\t"), qPrintable(run.probe()));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    struct stat st {};
    // lstat does not follow links, so a regular file here means the link was replaced rather than
    // used.
    QCOMPARE(::lstat(QFile::encodeName(run.probePath()).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    // Only the permission bits are compared, and they must be exactly 0600.
    QCOMPARE(st.st_mode & 0777, 0600u);
}

// The programs users start carry no trace of the probe.
void StartupTest::programsCarryNoProbe()
{
    // Each installed binary is read whole and searched for the probe's marker strings.
    for (const QString& program : QStringList{"crypt", "change", "varnhold", "kuvo"}) {
        QFile f(QDir(ProgramRun::binDir()).filePath(program));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QByteArray bytes = f.readAll();
        for (const char* trace : {"KUVO_TEST_PROBE", "writeProbe", "installTestProbe"})
            QVERIFY2(!bytes.contains(trace), qPrintable(program + ": " + trace));
    }
}

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
