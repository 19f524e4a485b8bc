// Containers travel between the real "kuvo" command line and Crypt's window
// (driven here in-process, its dialogs answered by the fake platform): each
// restores what the other stored, tree for tree.
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QtTest>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "crypt/ui/fcrypt.h"
#include "tests/crypt/ui/crypt_controls.h"
#include "tests/support/fake_platform.h"
#include "tests/support/program_run.h"
#include "tests/support/test_files.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

using kuvo::test::CryptControls;
using kuvo::test::FakePlatform;
using kuvo::test::ProgramRun;

using kuvo::test::pseudoRandom;
using kuvo::test::treeOf;
using kuvo::test::writeFile;

namespace {

// Contains letters outside ASCII; the CLI reads it from a UTF-8 file, while the window gets it
// typed as a QString.
const QString kPassphrase = QString::fromUtf8("Zwölf Boxkämpfer jagen Viktor");

} // namespace

class FilesWindowCliTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cliEncryptWindowDecrypt();
    void windowEncryptCliDecrypt();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A tree with sub-folders, an empty file, text, noise and names outside ASCII.
    void makeTree(const QString& root);
    int kuvo(const QStringList& args, QString* err);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void FilesWindowCliTest::init()
{
    // English texts are loaded so that LoadText in windowEncryptCliDecrypt yields the same message
    // the window shows.
    kuvo::test::useCatalogue(QStringLiteral("crypt"), kuvo::kOffsetEnglish);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // One trailing newline is appended, as a passphrase file from an editor would have; the CLI
    // does not count it as part of the passphrase.
    QVERIFY(writeFile(path("pass"), kPassphrase.toUtf8() + '\n'));
}

void FilesWindowCliTest::makeTree(const QString& root)
{
    QVERIFY(writeFile(root + "/readme.txt", QByteArray("A line of plain text.\n").repeated(20000)));
    QVERIFY(writeFile(root + "/empty", {}));
    QVERIFY(writeFile(root + "/sub/noise.bin", pseudoRandom(1 << 20, 11)));
    QVERIFY(writeFile(root + "/sub/deeper/" + QString::fromUtf8("Café €5.txt"), "Windows-1252 name"));
    QVERIFY(writeFile(root + "/sub/deeper/" + QString::fromUtf8("日本.txt"), "UTF-8 name"));
}

int FilesWindowCliTest::kuvo(const QStringList& args, QString* err)
{
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return -1;
    *err = QString::fromUtf8(p.readAllStandardError());
    // A crash, like a timeout, returns -1, so it cannot pass for exit code 0.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void FilesWindowCliTest::cliEncryptWindowDecrypt()
{
    makeTree(path("tree"));
    QString err;
    QCOMPARE(kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", path("pass"), "--dir", path("tree")},
                  &err),
             0);

    FakePlatform fp;
    FCrypt w(fp.platform(), QStringLiteral("/setdecrfile ") + path("c.kuvo"));
    const CryptControls ui(w);
    w.findDataFile = [](const QString&) { return QString(); };
    w.show();
    // With a container preselected, the output path starts as the container's folder with a
    // trailing slash.
    QCOMPARE(ui.TxtDecrOutPath->text(), m_dir->path() + "/");
    ui.TxtDecrOutPath->setText(path("restored/"));
    ui.TxtCode->setText(kPassphrase);
    QTest::mouseClick(ui.Command5, Qt::LeftButton);
    // Any message shown during decryption fails the test, and its texts are printed.
    QVERIFY2(fp.dialogs.messages.isEmpty(), qPrintable(fp.dialogs.texts().join('\n')));
    QCOMPARE(treeOf(path("restored")), treeOf(path("tree")));
}

void FilesWindowCliTest::windowEncryptCliDecrypt()
{
    makeTree(path("tree"));
    FakePlatform fp;
    // "/filee" opens the window on its encrypt-files panel.
    FCrypt w(fp.platform(), QStringLiteral("/filee"));
    const CryptControls ui(w);
    w.findDataFile = [](const QString&) { return QString(); };
    w.show();
    ui.OptDirs->setChecked(true);
    // The queued answer makes the file dialog return the tree folder.
    fp.dialogs.fileAnswers << path("tree");
    QTest::mouseClick(ui.CmdAdCryptdfile, Qt::LeftButton);
    // The five files of makeTree are listed one by one; folders get no entry.
    QCOMPARE(ui.LstCryptFiles->count(), 5);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.TxtCode->setText(kPassphrase);
    // Ok answers the single message expected after encrypting, the one checked on the next line.
    fp.dialogs.answers << kuvo::Answer::Ok;
    QTest::mouseClick(ui.Command4, Qt::LeftButton);
    QCOMPARE(fp.dialogs.texts(), QStringList{kuvo::LoadText(txt::MemorizePassword)});
    QCOMPARE(w.lastContainer(), path("c.kuvo"));

    QString err;
    QCOMPARE(
        kuvo({"decrypt", path("c.kuvo"), "-C", path("restored"), "--passphrase-file", path("pass")}, &err),
        0);
    // A successful decrypt writes nothing to standard error.
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(treeOf(path("restored")), treeOf(path("tree")));
}

QTEST_MAIN(FilesWindowCliTest)
#include "files_window_cli_test.moc"
