// kuvo encrypt / decrypt / list as a user runs them: real processes, real files.
#include <QDirIterator>
#include <QtTest>

#include "tests/support/program_run.h"
#include "tests/support/test_files.h"

using kuvo::test::ProgramRun;

using kuvo::test::pseudoRandom;
using kuvo::test::treeOf;
using kuvo::test::writeFile;

namespace {

// Result of one program run: code stays -1 unless the process finished in time, and out and err
// hold standard output and standard error decoded as UTF-8.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class FilesCliTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void directoryTreeRoundTrip();
    void filesModeFlattensFolders();
    void existingOutputIsNeverOverwrittenSilently();
    void wrongPassphraseCreatesNothing();
    void messagesFollowTheLanguageSetting();
    void usageErrors_data();
    void usageErrors();

private:
    // Runs the built kuvo binary with its working directory set to the test's temporary folder, so
    // relative output would land there; by default the child gets this process's environment.
    Run kuvo(const QStringList& args,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Recreated by init before every test function, so each test starts in a fresh, empty folder
    // and the previous one is removed with the old object.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_pass;
};

Run FilesCliTest::kuvo(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir->path());
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"), args);
    // With standard input closed, any attempt to prompt for a passphrase reads end of file at
    // once; the "no passphrase, no terminal" row of usageErrors relies on this to end with exit
    // code 2 instead of hanging.
    p.closeWriteChannel(); // no terminal: nothing may be asked
    Run r;
    // Two minutes at most; on timeout the default Run comes back with code -1 and empty output, so
    // every check on the code fails. The QProcess destructor then ends the still running program.
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void FilesCliTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_pass = path("pass");
    QVERIFY(writeFile(m_pass, "Süße Grüße 2024\n")); // one trailing newline is not part of it
}

void FilesCliTest::directoryTreeRoundTrip()
{
    const QString tree = path("tree");
    // 13 bytes a line times 30000 lines gives the 390000 that list reports for notes.txt.
    QVERIFY(writeFile(tree + "/notes.txt", QByteArray("line of text\n").repeated(30000)));
    QVERIFY(writeFile(tree + "/empty", {}));
    // 3 << 20 is 3145728 bytes of seeded pseudo-random data, the size list must show for
    // sub/noise.bin.
    QVERIFY(writeFile(tree + "/sub/noise.bin", pseudoRandom(3 << 20, 1)));
    // The content "utf-8 name" is 10 bytes, the size expected for this file in the listing.
    QVERIFY(writeFile(tree + "/sub/deeper/" + QString::fromUtf8("日記 é.txt"), "utf-8 name"));
    QVERIFY(writeFile(tree + "/sub/deeper/small", "s"));

    Run r = kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", m_pass, "--dir", tree});
    QVERIFY2(r.code == 0, qPrintable(r.err));

    // The same passphrase written without the newline opens it.
    QVERIFY(writeFile(path("pass2"), "Süße Grüße 2024"));
    r = kuvo({"list", path("c.kuvo"), "--passphrase-file", path("pass2")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // One line per file, size, tab, then the path relative to the tree with '/' separators, in
    // this fixed order; folders get no line of their own and the empty file is listed with size 0.
    QCOMPARE(r.out, QString::fromUtf8("0\tempty\n390000\tnotes.txt\n1\tsub/deeper/small\n"
                                      "10\tsub/deeper/日記 é.txt\n3145728\tsub/noise.bin\n"));
    // The run's working directory is the temporary folder, so a "sub" folder here would mean list
    // wrote files instead of only reading.
    QVERIFY(!QFileInfo::exists(path("sub")));

    // out/new does not exist yet, so decrypt must create the nested output folder itself.
    r = kuvo({"decrypt", path("c.kuvo"), "-C", path("out/new"), "--passphrase-file", m_pass});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // treeOf maps each relative path to its bytes, so names, nesting, the empty file and every
    // content must match exactly.
    QCOMPARE(treeOf(path("out/new")), treeOf(tree));

    // Without -C the container's folder is the output folder.
    QDir().mkpath(path("beside"));
    QVERIFY(QFile::copy(path("c.kuvo"), path("beside/c.kuvo")));
    r = kuvo({"decrypt", path("beside/c.kuvo"), "--passphrase-file", m_pass});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // The file is only present at this depth if the whole tree was restored beneath the folder
    // that holds the copied container.
    QCOMPARE(QFile(path("beside/sub/deeper/small")).size(), 1);
}

void FilesCliTest::filesModeFlattensFolders()
{
    QVERIFY(writeFile(path("a.txt"), "a"));
    QVERIFY(writeFile(path("folder/b.txt"), "b"));
    QVERIFY(writeFile(path("folder/inner/c.txt"), "c"));
    Run r =
        kuvo({"encrypt", "-o", path("f.kuvo"), "--passphrase-file", m_pass, path("a.txt"), path("folder")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = kuvo({"decrypt", path("f.kuvo"), "-C", path("out"), "--passphrase-file", m_pass});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QMap<QString, QByteArray> expected{{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}};
    // b.txt and c.txt come back at the top level next to a.txt, with no folder structure.
    QCOMPARE(treeOf(path("out")), expected);
}

void FilesCliTest::existingOutputIsNeverOverwrittenSilently()
{
    QVERIFY(writeFile(path("in/x.txt"), "new x"));
    QVERIFY(writeFile(path("in/y.txt"), "new y"));
    QVERIFY(writeFile(path("c.kuvo"), "an older container"));
    Run r = kuvo(
        {"encrypt", "-o", path("c.kuvo"), "--passphrase-file", m_pass, path("in/x.txt"), path("in/y.txt")});
    // Exit code 1 marks a refused or failed run; usage errors end with 2 instead.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("The output file " + path("c.kuvo") + " already exists and was not overwritten."),
             qPrintable(r.err));
    r = kuvo({"encrypt", "-o", path("c.kuvo"), "--overwrite", "--passphrase-file", m_pass, path("in/x.txt"),
              path("in/y.txt")});
    QVERIFY2(r.code == 0, qPrintable(r.err));

    QVERIFY(writeFile(path("out/x.txt"), "old x"));
    r = kuvo({"decrypt", path("c.kuvo"), "-C", path("out"), "--passphrase-file", m_pass});
    QCOMPARE(r.code, 1); // x refused, y restored
    QVERIFY2(r.err.contains(path("out") + "/x.txt already exists"), qPrintable(r.err));
    QFile x(path("out/x.txt"));
    QVERIFY(x.open(QIODevice::ReadOnly));
    // The refused file keeps its old contents byte for byte.
    QCOMPARE(x.readAll(), QByteArray("old x"));
    x.close();
    QCOMPARE(treeOf(path("out")).value("y.txt"), QByteArray("new y"));
    r = kuvo({"decrypt", path("c.kuvo"), "-C", path("out"), "--overwrite", "--passphrase-file", m_pass});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(treeOf(path("out")).value("x.txt"), QByteArray("new x"));
    // The container over its own input is refused before anything is touched.
    r = kuvo({"encrypt", "-o", path("in/../in/x.txt"), "--overwrite", "--passphrase-file", m_pass,
              path("in/x.txt")});
    QCOMPARE(r.code, 1);
    // The input still holds "new x", so nothing was written over it.
    QCOMPARE(treeOf(path("in")).value("x.txt"), QByteArray("new x"));
}

void FilesCliTest::wrongPassphraseCreatesNothing()
{
    QVERIFY(writeFile(path("tree/sub/x"), "x"));
    QVERIFY(
        kuvo({"encrypt", "-o", path("w.kuvo"), "--passphrase-file", m_pass, "--dir", path("tree")}).code ==
        0);
    // Differs from the real passphrase only in the umlauts and the ß.
    QVERIFY(writeFile(path("wrong"), "Suse Grusse 2024\n"));
    const Run r = kuvo({"decrypt", path("w.kuvo"), "-C", path("out"), "--passphrase-file", path("wrong")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("Not possible! Check input and password. No file was created."),
             qPrintable(r.err));
    // Not even the output folder given with -C is created when decryption fails.
    QVERIFY(!QFileInfo::exists(path("out")));
    QCOMPARE(kuvo({"list", path("w.kuvo"), "--passphrase-file", path("wrong")}).code, 1);
}

void FilesCliTest::messagesFollowTheLanguageSetting()
{
    // ml.ini "1" is German.
    QTemporaryDir config;
    QDir().mkpath(config.filePath("kuvo-security-tools"));
    QVERIFY(writeFile(config.filePath("kuvo-security-tools/ml.ini"), "1"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME sends the program to the private config folder holding ml.ini.
    env.insert("XDG_CONFIG_HOME", config.path());
    // Three bytes cannot be a container, so decrypt fails before the passphrase matters and prints
    // its "no usable content" text.
    QVERIFY(writeFile(path("three.kuvo"), "abc"));
    const Run r = kuvo({"decrypt", path("three.kuvo"), "--passphrase-file", m_pass}, env);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("Die Datei hat keinen verwendbaren Inhalt!"), qPrintable(r.err));
}

void FilesCliTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addRow("encrypt without -o") << QStringList{"encrypt", "a"};
    QTest::addRow("encrypt files and --dir") << QStringList{"encrypt", "-o", "c", "--dir", "d", "a"};
    QTest::addRow("encrypt nothing") << QStringList{"encrypt", "-o", "c"};
    QTest::addRow("test two") << QStringList{"test", "a", "b"};
    QTest::addRow("list unknown option") << QStringList{"list", "--overwrite", "a"};
    // Neither --passphrase-file nor an open standard input is given, so the passphrase cannot be
    // obtained.
    QTest::addRow("no passphrase, no terminal") << QStringList{"list", "a.kuvo"};
}

void FilesCliTest::usageErrors()
{
    QFETCH(QStringList, args);
    const Run r = kuvo(args);
    // Every row must be rejected as a usage error with exit code 2.
    QCOMPARE(r.code, 2);
    // The hint names the command's own help where there is a command.
    QVERIFY2(r.err.contains("Try 'kuvo ") && r.err.contains("--help'."), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(FilesCliTest)
#include "files_cli_test.moc"
