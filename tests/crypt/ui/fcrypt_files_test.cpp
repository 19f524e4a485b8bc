// Crypt's file panel: the input list, encrypting into a container, restoring
// it, and handing the stored inputs to Change, driven through the window's
// controls with every dialog answered by the fake platform.
#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <functional>
#include <future>
#include <memory>

#include "common/catalogue.h"
#include "common/handover.h"
#include "common/lamp.h"
#include "common/lang.h"
#include "crypt/ui/fcrypt.h"
#include "tests/crypt/ui/crypt_controls.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_files.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

using kuvo::Answer;
using kuvo::test::CryptControls;
using kuvo::test::FakePlatform;

using kuvo::test::pseudoRandom;
using kuvo::test::readFile;
using kuvo::test::treeOf;
using kuvo::test::writeFile;

namespace {

std::unique_ptr<FCrypt> makeWindow(FakePlatform& fp, const QString& commandLine = QStringLiteral("/filee"))
{
    auto w = std::make_unique<FCrypt>(fp.platform(), commandLine);
    w->findDataFile = [](const QString&) { return QString(); };
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

QString text(kuvo::TextId id, const QString& s1 = QString())
{
    return kuvo::LoadText(id, s1);
}

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

QByteArray prose(qsizetype size, int seed)
{
    static const char* words[] = {"cipher ", "block ", "secret ", "folder ", "window ", "light\n"};
    QByteArray b;
    quint32 s = quint32(seed);
    while (b.size() < size) {
        s = s * 1664525u + 1013904223u;
        b += words[(s >> 24) % 6];
    }
    b.truncate(size);
    return b;
}

// Large files written in pieces, so the test itself holds little memory.
bool putLarge(const QString& path, qint64 size, const std::function<QByteArray(qint64, int)>& piece)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    constexpr qint64 kPiece = 1 << 20;
    for (qint64 done = 0, n = 0; done < size; done += kPiece, ++n) {
        const QByteArray b = piece(std::min(kPiece, size - done), int(n));
        if (f.write(b) != b.size())
            return false;
    }
    return true;
}

// Each file's SHA-256, read in pieces.
QMap<QString, QByteArray> digestsOf(const QString& folder)
{
    QMap<QString, QByteArray> digests;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        QCryptographicHash h(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly) && h.addData(&f))
            digests[QDir(folder).relativeFilePath(f.fileName())] = h.result();
    }
    return digests;
}

QStringList rows(const FCrypt& w)
{
    const CryptControls ui(w);
    QStringList r;
    for (int i = 0; i < ui.LstCryptFiles->count(); ++i)
        r << ui.LstCryptFiles->item(i)->text();
    return r;
}

QString workingLights(const FCrypt& w)
{
    const CryptControls ui(w);
    QString s;
    s += ui.AmpelL[5]->isOn() ? 'R' : '-';
    s += ui.AmpelL[4]->isOn() ? 'Y' : '-';
    s += ui.AmpelL[3]->isOn() ? 'G' : '-';
    return s;
}

void CmdDelCryptFilesClear(FCrypt& w)
{
    const CryptControls ui(w);
    ui.LstCryptFiles->clearSelection();
    QTest::mouseClick(ui.CmdDelCryptFiles, Qt::LeftButton);
}

// A drop of local paths from the file manager, sent where Qt delivers it: the viewport.
bool drop(FCrypt& w, const QStringList& paths, QMimeData* data = nullptr)
{
    const CryptControls ui(w);
    std::unique_ptr<QMimeData> owned(data ? data : new QMimeData);
    if (!data) {
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        owned->setUrls(urls);
    }
    QWidget* target = ui.LstCryptFiles->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

const QRegularExpression kContainerName(QStringLiteral("^[a-z0-9]{8}\\.kuvo$"));

bool suggestedIn(const FCrypt& w, const QString& folder)
{
    const CryptControls ui(w);
    const QString name = ui.TxtEncrFileName->text();
    return name.startsWith(folder) && kContainerName.match(name.mid(folder.size())).hasMatch();
}

// Runs fetchHandover on another thread while this one serves the window's events.
QStringList fetch(const QString& token, QString* why = nullptr)
{
    auto result = std::async(std::launch::async, [token] {
        QString reason;
        QStringList paths = kuvo::fetchHandover(token, 5000, &reason);
        return std::make_pair(paths, reason);
    });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    auto [paths, reason] = result.get();
    if (why)
        *why = reason;
    return paths;
}

} // namespace

class FCryptFilesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void addFilesFromTheDialog();
    void addDirectoryTree();
    void directoryModeRefusesMore();
    void dropsOfFilesAndFolders();
    void dropsThatAreIgnored();
    void scansNameWhatTheyLeaveOut();
    void repeatedNamesAreAskedAboutFirst();
    void removeAndDeleteKey_data();
    void removeAndDeleteKey();
    void longPathsScrollSideways();
    void commandLineGoesThroughTheListRule();
    void outputBrowseButton();

    void filesRoundTripThroughTheWindow();
    void directoryModeRoundTrip();
    void refusedBeforeTheRun_data();
    void refusedBeforeTheRun();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void cancelDuringFirstFileLeavesNoContainer();
    void lightsForFourFiles();
    void decryptOutputFolderRules();

    void eraseHandsOverOnlyStoredFiles();
    void eraseDeclinedOrImpossible_data();
    void eraseDeclinedOrImpossible();
    void closeWaitsForChangeToFetch();
    void realMessageBoxAnswersAsClicked_data();
    void realMessageBoxAnswersAsClicked();

    void closingDuringRunCancelsThenCloses_data();
    void closingDuringRunCancelsThenCloses();
    void returnDuringRunStartsLauncherAfterwards();
    void noDropsWhileBusy();
    void largeTreeStaysResponsive();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    void encrypt(FCrypt& w, const QString& passphrase = QStringLiteral("pass phrase"));
    void decrypt(FCrypt& w, const QString& container, const QString& outputFolder,
                 const QString& passphrase = QStringLiteral("pass phrase"));

    std::unique_ptr<FakePlatform> owned;
    FakePlatform* fp = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_runtime;
};

void FCryptFilesTest::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); // the hand-over's sockets
}

void FCryptFilesTest::init()
{
    kuvo::test::useCatalogue(QStringLiteral("crypt"), kuvo::kOffsetEnglish);
    owned = std::make_unique<FakePlatform>();
    fp = owned.get();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void FCryptFilesTest::encrypt(FCrypt& w, const QString& passphrase)
{
    const CryptControls ui(w);
    ui.TabStr->setCurrentIndex(1);
    ui.TabFileCrypt->setCurrentIndex(0);
    ui.TxtCode->setText(passphrase);
    fp->dialogs.answers.prepend(Answer::Ok); // the reminder to memorize the passphrase
    click(ui.Command4);
}

void FCryptFilesTest::decrypt(FCrypt& w, const QString& container, const QString& outputFolder,
                              const QString& passphrase)
{
    const CryptControls ui(w);
    ui.TabStr->setCurrentIndex(1);
    ui.TabFileCrypt->setCurrentIndex(1);
    ui.TxtDecrFile->setText(container);
    ui.TxtDecrOutPath->setText(outputFolder);
    ui.TxtCode->setText(passphrase);
    click(ui.Command5);
}

// --- Input list ---------------------------------------------------------------------

void FCryptFilesTest::addFilesFromTheDialog()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    fp->dialogs.filesAnswers << QStringList{"/data/in/b.txt", "/data//in/a.txt", "/data/in/b.txt",
                                            "/data/in/B.txt"};
    click(ui.CmdAdCryptdfile);
    QCOMPARE(fp->dialogs.calls.size(), 1);
    QCOMPARE(fp->dialogs.calls[0].kind, "openMany");
    QCOMPARE(fp->dialogs.calls[0].title, text(txt::SelectFileToEncrypt));
    QCOMPARE(fp->dialogs.calls[0].filter, text(txt::AllFilesFilter));
    // Doubled separators reduced, the exact duplicate refused, case counts.
    QCOMPARE(rows(*w), (QStringList{"/data/in/b.txt", "/data/in/a.txt", "/data/in/B.txt"}));
    QCOMPARE(w->listTag(), "d");
    QVERIFY(ui.OptFiles->isEnabled());
    QVERIFY(!ui.OptDirs->isEnabled());
    QVERIFY2(suggestedIn(*w, "/data/in/"), qPrintable(ui.TxtEncrFileName->text()));

    // Every addition makes a new suggestion beside the first entry; a cancel changes nothing.
    const QString first = ui.TxtEncrFileName->text();
    fp->dialogs.filesAnswers << QStringList{"/elsewhere/c.txt", "/data/in/a.txt"};
    click(ui.CmdAdCryptdfile);
    QCOMPARE(rows(*w).size(), 4);
    QVERIFY(suggestedIn(*w, "/data/in/"));
    QVERIFY(ui.TxtEncrFileName->text() != first);
    const QString second = ui.TxtEncrFileName->text();
    click(ui.CmdAdCryptdfile); // no scripted answer: the dialog is cancelled
    QCOMPARE(rows(*w).size(), 4);
    QCOMPARE(ui.TxtEncrFileName->text(), second);
}

void FCryptFilesTest::addDirectoryTree()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const QString root = path("tree");
    QVERIFY(writeFile(root + "/b.txt", "b"));
    QVERIFY(writeFile(root + "/a/z.txt", "z"));
    QVERIFY(writeFile(root + "/a/deep/y.bin", "y"));
    QVERIFY(writeFile(root + "/c.txt", "c"));
    QVERIFY(QFile::link(root + "/b.txt", root + "/link-to-b")); // links are not followed
    ui.OptDirs->setChecked(true);

    // A cancelled browser and an empty folder change nothing.
    click(ui.CmdAdCryptdfile);
    QDir().mkpath(path("empty"));
    fp->dialogs.fileAnswers << path("empty");
    click(ui.CmdAdCryptdfile);
    QVERIFY(rows(*w).isEmpty());
    QCOMPARE(w->listTag(), QString());
    QVERIFY(ui.OptFiles->isEnabled() && ui.OptDirs->isEnabled());

    // While scanning, the busy panel shows only the waiting text and Cancel.
    bool scanDisplay = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (w->isBusy())
            scanDisplay = !ui.FrameW->isHidden() && !ui.Label7->isHidden() && !ui.CmdCancel->isHidden() &&
                          ui.ProgressBar1->isHidden() && ui.ProgressBar2->isHidden() &&
                          ui.ImgCount[0]->isHidden() && ui.PictArbeitampel->isHidden() &&
                          !ui.Frame[1]->isEnabled();
    });
    watch.start(0);
    fp->dialogs.fileAnswers << root;
    click(ui.CmdAdCryptdfile);
    watch.stop();
    QCOMPARE(fp->dialogs.calls.last().kind, "folder");
    QCOMPARE(rows(*w),
             (QStringList{root + "/a/deep/y.bin", root + "/a/z.txt", root + "/b.txt", root + "/c.txt"}));
    QCOMPARE(w->listTag(), "v" + root + "/");
    QVERIFY(!ui.OptFiles->isEnabled() && !ui.OptDirs->isEnabled());
    QVERIFY(suggestedIn(*w, root + "/"));
    QVERIFY(scanDisplay);
    QVERIFY(!w->isBusy());
    QVERIFY(ui.FrameW->isHidden());
    QVERIFY(!ui.ProgressBar1->isHidden() && !ui.ImgCount[0]->isHidden()); // restored for the next run
}

void FCryptFilesTest::directoryModeRefusesMore()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("tree/one"), "1"));
    QVERIFY(writeFile(path("loose"), "x"));
    ui.OptDirs->setChecked(true);
    fp->dialogs.fileAnswers << path("tree");
    click(ui.CmdAdCryptdfile);
    QCOMPARE(rows(*w), QStringList{path("tree/one")});
    const int calls = int(fp->dialogs.calls.size());

    click(ui.CmdAdCryptdfile); // does nothing at all
    QCOMPARE(fp->dialogs.calls.size(), calls);
    ui.OptFiles->setChecked(true);
    QVERIFY(!drop(*w, {path("loose")})); // refused, with a beep, and OptDirs selected again
    QCOMPARE(fp->dialogs.beeps, 1);
    QVERIFY(ui.OptDirs->isChecked());
    QCOMPARE(rows(*w), QStringList{path("tree/one")});
    QCOMPARE(w->listTag(), "v" + path("tree/"));
}

void FCryptFilesTest::dropsOfFilesAndFolders()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("in/x.txt"), "x"));
    QVERIFY(writeFile(path("folder/a.txt"), "a"));
    QVERIFY(writeFile(path("folder/sub/b.txt"), "b"));
    ui.OptDirs->setChecked(true); // a drop always means files mode
    QVERIFY(drop(*w, {path("in/x.txt"), path("folder"), path("in//x.txt")}));
    QCOMPARE(rows(*w), (QStringList{path("in/x.txt"), path("folder/a.txt"), path("folder/sub/b.txt")}));
    QCOMPARE(w->listTag(), "d");
    QVERIFY(ui.OptFiles->isChecked());
    QVERIFY(!ui.OptDirs->isEnabled());
    QVERIFY(suggestedIn(*w, path("in/")));
    QVERIFY(!w->isBusy());

    // A read-only folder is still a folder.
    QVERIFY(writeFile(path("ro/c.txt"), "c"));
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(drop(*w, {path("ro")}));
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(rows(*w).last(), path("ro/c.txt"));
}

// What a scan passes over is told in one message, before anything is encrypted.
void FCryptFilesTest::scansNameWhatTheyLeaveOut()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("tree/a.txt"), "a"));
    QVERIFY(writeFile(path("elsewhere.txt"), "e"));
    QVERIFY(QFile::link(path("elsewhere.txt"), path("tree/link.txt")));
    ui.OptDirs->setChecked(true);
    fp->dialogs.fileAnswers << path("tree");
    click(ui.CmdAdCryptdfile);
    QCOMPARE(rows(*w), QStringList{path("tree/a.txt")});
    QCOMPARE(fp->dialogs.texts(), QStringList{text(txt::ItemsLeftOut) + "\n" + path("tree/link.txt") + ": " +
                                              text(txt::LeftOutLink)});

    // A drop tells once for all its folders.
    CmdDelCryptFilesClear(*w);
    fp->dialogs.messages.clear();
    QVERIFY(writeFile(path("two/b.txt"), "b"));
    QVERIFY(QFile::link(path("elsewhere.txt"), path("two/link2.txt")));
    QVERIFY(drop(*w, {path("tree"), path("two")}));
    QCOMPARE(fp->dialogs.messages.size(), 1);
    QVERIFY(fp->dialogs.messages[0].text.contains(path("tree/link.txt")));
    QVERIFY(fp->dialogs.messages[0].text.contains(path("two/link2.txt")));
}

// Flattened files of one name: restoring would keep one, so the window asks first.
void FCryptFilesTest::repeatedNamesAreAskedAboutFirst()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("proj/a/readme.txt"), "a"));
    QVERIFY(writeFile(path("proj/b/readme.txt"), "b"));
    QVERIFY(drop(*w, {path("proj")}));
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.TxtCode->setText("pass phrase");
    fp->dialogs.answers << Answer::No;
    click(ui.Command4);
    QCOMPARE(fp->dialogs.messages.size(), 1);
    QCOMPARE(fp->dialogs.messages[0].buttons, kuvo::Buttons::YesNo);
    QCOMPARE(fp->dialogs.messages[0].text, text(txt::RepeatedNamesQuestion) + "\n" +
                                               path("proj/a/readme.txt") + ", " + path("proj/b/readme.txt") +
                                               "\n\n" + text(txt::RepeatedNamesGoOn));
    QVERIFY(!QFile::exists(path("c.kuvo")));
    QCOMPARE(ui.TxtCode->text(), "pass phrase"); // nothing was taken

    fp->dialogs.answers << Answer::Yes << Answer::Ok;
    click(ui.Command4);
    QVERIFY(QFile::exists(path("c.kuvo")));
}

void FCryptFilesTest::dropsThatAreIgnored()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    auto* plain = new QMimeData;
    plain->setText("/not/a/file/list");
    QVERIFY(!drop(*w, {}, plain));
    auto* remote = new QMimeData;
    remote->setUrls({QUrl("https://example.org/file.txt")});
    QVERIFY(!drop(*w, {}, remote));
    QVERIFY(rows(*w).isEmpty());
    QCOMPARE(w->listTag(), QString());
    QVERIFY(ui.TxtEncrFileName->text().isEmpty());
    QCOMPARE(fp->dialogs.beeps, 0);
}

void FCryptFilesTest::removeAndDeleteKey_data()
{
    QTest::addColumn<bool>("deleteKey");
    QTest::addRow("Remove button") << false;
    QTest::addRow("Delete key") << true;
}

void FCryptFilesTest::removeAndDeleteKey()
{
    QFETCH(bool, deleteKey);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const auto remove = [&] {
        if (deleteKey)
            QTest::keyClick(ui.LstCryptFiles, Qt::Key_Delete);
        else
            click(ui.CmdDelCryptFiles);
    };
    fp->dialogs.filesAnswers << QStringList{"/d/1", "/d/2", "/d/3"};
    click(ui.CmdAdCryptdfile);
    const QString name = ui.TxtEncrFileName->text();

    ui.LstCryptFiles->setCurrentRow(1);
    remove();
    QCOMPARE(rows(*w), (QStringList{"/d/1", "/d/3"}));
    QCOMPARE(ui.LstCryptFiles->currentRow(), 0); // the first entry is selected next
    QVERIFY(ui.LstCryptFiles->item(0)->isSelected());
    QCOMPARE(w->inputList().entries(), rows(*w));
    QCOMPARE(w->listTag(), "d");
    QVERIFY(!ui.OptDirs->isEnabled());

    ui.LstCryptFiles->clearSelection();
    remove(); // nothing selected: everything goes
    QVERIFY(rows(*w).isEmpty());
    QVERIFY(w->inputList().isEmpty());
    QCOMPARE(w->listTag(), QString());
    QVERIFY(ui.OptFiles->isEnabled() && ui.OptDirs->isEnabled());
    QCOMPARE(ui.TxtEncrFileName->text(), name); // the container name stays

    // A removed path can be added again.
    fp->dialogs.filesAnswers << QStringList{"/d/1"};
    click(ui.CmdAdCryptdfile);
    QCOMPARE(rows(*w), QStringList{"/d/1"});
}

void FCryptFilesTest::longPathsScrollSideways()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const QString longPath = "/" + QString("very long folder name/").repeated(20) + "file.txt";
    fp->dialogs.filesAnswers << QStringList{longPath};
    click(ui.CmdAdCryptdfile);
    QCoreApplication::processEvents();
    QScrollBar* bar = ui.LstCryptFiles->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QVERIFY(bar->maximum() + ui.LstCryptFiles->viewport()->width() >=
            ui.LstCryptFiles->fontMetrics().horizontalAdvance(longPath));
    QCOMPARE(ui.LstCryptFiles->item(0)->text(), longPath); // shown whole, not cut
}

void FCryptFilesTest::commandLineGoesThroughTheListRule()
{
    // Doubled separators are reduced by the same rule the other additions use.
    auto w = makeWindow(*fp, "/setencrfiles /a//b.txt /a/b.txt  /c.txt /outputfile /o/x y.kuvo");
    const CryptControls ui(*w);
    QCOMPARE(rows(*w), (QStringList{"/a/b.txt", "/c.txt"}));
    QCOMPARE(w->inputList().entries(), rows(*w));
    QCOMPARE(w->listTag(), "d");
    QVERIFY(!ui.OptDirs->isEnabled());
    QCOMPARE(ui.TxtEncrFileName->text(), "/o/x y.kuvo");
    QCOMPARE(ui.TabStr->currentIndex(), 1);
    QCOMPARE(ui.TabFileCrypt->currentIndex(), 0);
}

void FCryptFilesTest::outputBrowseButton()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    ui.TxtEncrFileName->setText("/typed.kuvo");
    click(ui.CmdBrowseCryptOut); // cancelled
    QCOMPARE(ui.TxtEncrFileName->text(), "/typed.kuvo");
    fp->dialogs.fileAnswers << "/chosen/name";
    click(ui.CmdBrowseCryptOut);
    QCOMPARE(ui.TxtEncrFileName->text(), "/chosen/name"); // no extension added
    QCOMPARE(fp->dialogs.calls.last().kind, "save");
    QCOMPARE(fp->dialogs.calls.last().title, "Kuvo-Crypt");
    QCOMPARE(fp->dialogs.calls.last().filter, text(txt::ContainerFilter));
}

// --- Encrypt and decrypt ------------------------------------------------------------

void FCryptFilesTest::filesRoundTripThroughTheWindow()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("finish.wav"), "RIFF"));
    w->findDataFile = [this](const QString& name) { return path(name); };
    const QByteArray t = prose(200000, 1), r = pseudoRandom(70000, 2);
    QVERIFY(writeFile(path("in/notes.txt"), t));
    QVERIFY(writeFile(path("in/empty"), {}));
    QVERIFY(writeFile(path("in/sub/noise.bin"), r));
    fp->dialogs.filesAnswers << QStringList{path("in/notes.txt"), path("in/empty"), path("in/sub/noise.bin")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));

    encrypt(*w);
    QCOMPARE(fp->dialogs.messages.size(), 1);
    QCOMPARE(fp->dialogs.messages[0].title, "Kuvo Crypt");
    QCOMPARE(fp->dialogs.messages[0].text, text(txt::MemorizePassword));
    QCOMPARE(fp->dialogs.messages[0].buttons, kuvo::Buttons::OkCancel);
    QVERIFY(QFileInfo(path("c.kuvo")).size() > 0);
    QCOMPARE(w->lastContainer(), path("c.kuvo"));
    QCOMPARE(fp->sound.played, QStringList{path("finish.wav")});
    QVERIFY(ui.TxtCode->text().isEmpty());
    QVERIFY(!w->isBusy());
    QVERIFY(!ui.TmrCount->isActive());
    QVERIFY(ui.PictArbeitampel->isHidden());
    QCOMPARE(ui.ProgressBar2->value(), 3);
    QCOMPARE(ui.ProgressBar2->maximum(), 3);
    QVERIFY(fp->processes.started.isEmpty()); // erasing not ticked: no question, no Change
    QCOMPARE(rows(*w).size(), 3);             // the list stays for another run

    decrypt(*w, path("c.kuvo"), path("out/"));
    QCOMPARE(fp->dialogs.messages.size(), 1); // no message after a good run
    QCOMPARE(fp->sound.played.size(), 2);
    QCOMPARE(treeOf(path("out")),
             (QMap<QString, QByteArray>{{"notes.txt", t}, {"empty", {}}, {"noise.bin", r}}));
    QVERIFY(ui.TxtCode->text().isEmpty());
    QVERIFY(!w->isBusy());
    QCOMPARE(ui.ProgressBar2->value(), 3);
    QCOMPARE(workingLights(*w), "--G");

    // A wrong passphrase creates nothing and tells so.
    decrypt(*w, path("c.kuvo"), path("wrong/"), "other");
    QVERIFY(!QFileInfo::exists(path("wrong"))); // not even the missing output folder was made
    QCOMPARE(fp->dialogs.messages.size(), 2);
    QCOMPARE(fp->dialogs.messages.last().text, text(txt::NotPossibleNothingCreated));
    QCOMPARE(fp->dialogs.messages.last().title, "Kuvo Crypt Lite");
    QCOMPARE(fp->sound.played.size(), 2);
}

void FCryptFilesTest::directoryModeRoundTrip()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const QString root = path("tree");
    QVERIFY(writeFile(root + "/top.txt", prose(5000, 3)));
    QVERIFY(writeFile(root + "/sub/mid.bin", pseudoRandom(9000, 4)));
    QVERIFY(writeFile(root + "/sub/deeper/low.txt", "low"));
    QVERIFY(writeFile(root + "/sub/deeper/" + QString::fromUtf8("Grüße €.txt"), "names"));
    ui.OptDirs->setChecked(true);
    fp->dialogs.fileAnswers << root;
    click(ui.CmdAdCryptdfile);
    QCOMPARE(rows(*w).size(), 4);
    const QString container = ui.TxtEncrFileName->text();
    QVERIFY(container.startsWith(root + "/")); // the suggestion lies in the chosen folder

    encrypt(*w);
    QVERIFY2(QFileInfo::exists(container), qPrintable(fp->dialogs.texts().join('\n')));
    QCOMPARE(w->lastContainer(), container);
    const auto expected = [&] {
        auto tree = treeOf(root);
        tree.remove(QDir(root).relativeFilePath(container));
        return tree;
    }();
    QVERIFY(writeFile(path("out/sub/keep.txt"), "already here")); // an existing sub-folder is used as it is
    decrypt(*w, container, path("out"));                          // the box gets its "/" first
    QCOMPARE(ui.TxtDecrOutPath->text(), path("out/"));
    auto restored = treeOf(path("out"));
    QCOMPARE(restored.take("sub/keep.txt"), QByteArray("already here"));
    QCOMPARE(restored, expected);
    QCOMPARE(fp->dialogs.messages.size(), 1);
}

void FCryptFilesTest::refusedBeforeTheRun_data()
{
    QTest::addColumn<bool>("withFiles");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<bool>("remindOk");
    QTest::addColumn<QStringList>("messages");
    const QString reminder = "190";
    QTest::addRow("empty list") << false << "c.kuvo"
                                << "pw" << true << QStringList{"114"};
    QTest::addRow("no container name") << true << ""
                                       << "pw" << true << QStringList{"114"};
    QTest::addRow("reminder cancelled") << true << "c.kuvo"
                                        << "pw" << false << QStringList{reminder};
    QTest::addRow("empty passphrase") << true << "c.kuvo"
                                      << "" << true << QStringList{reminder, "114"};
    QTest::addRow("passphrase outside Windows-1252")
        << true << "c.kuvo" << QString::fromUtf8("pass✓") << true << QStringList{reminder, "202"};
}

void FCryptFilesTest::refusedBeforeTheRun()
{
    QFETCH(bool, withFiles);
    QFETCH(QString, output);
    QFETCH(QString, passphrase);
    QFETCH(bool, remindOk);
    QFETCH(QStringList, messages);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // A container written earlier: a refused run must not leave it for the mail to attach.
    QVERIFY(writeFile(path("a.txt"), "a"));
    fp->dialogs.filesAnswers << QStringList{path("a.txt")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("earlier.kuvo"));
    encrypt(*w);
    QCOMPARE(w->lastContainer(), path("earlier.kuvo"));
    CmdDelCryptFilesClear(*w);
    fp->dialogs.messages.clear();

    if (withFiles) {
        fp->dialogs.filesAnswers << QStringList{path("a.txt")};
        click(ui.CmdAdCryptdfile);
    }
    ui.TxtEncrFileName->setText(output.isEmpty() ? QString() : path(output));
    ui.TxtCode->setText(passphrase);
    fp->dialogs.answers << (remindOk ? Answer::Ok : Answer::Cancel);
    click(ui.Command4);
    QStringList shown;
    for (const auto& m : fp->dialogs.messages)
        shown << (m.text == text(txt::MemorizePassword)             ? "190"
                  : m.text == text(txt::NotPossible)                ? "114"
                  : m.text == text(txt::PassphraseNotRepresentable) ? "202"
                                                                    : m.text);
    QCOMPARE(shown, messages);
    QVERIFY(!QFileInfo::exists(path("c.kuvo")));
    QVERIFY(w->lastContainer().isEmpty());
    QVERIFY(!w->isBusy());
    QVERIFY(ui.FrameW->isHidden());
    QVERIFY(!ui.TmrCount->isActive());
    QCOMPARE(ui.TxtCode->text(), passphrase); // nothing took the key: the user can correct it
}

void FCryptFilesTest::overwriteQuestion_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QString>("saveAs"); // for "No"; "" cancels the save dialog
    QTest::addColumn<QByteArray>("expectA");
    QTest::addColumn<bool>("otherWritten");
    QTest::addRow("Yes overwrites") << QList<Answer>{Answer::Yes} << "" << QByteArray("new a") << false;
    QTest::addRow("No, then another name")
        << QList<Answer>{Answer::No} << "renamed.txt" << QByteArray("old a") << true;
    QTest::addRow("No, then no name skips")
        << QList<Answer>{Answer::No} << "" << QByteArray("old a") << false;
}

void FCryptFilesTest::overwriteQuestion()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(QString, saveAs);
    QFETCH(QByteArray, expectA);
    QFETCH(bool, otherWritten);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("in/a.txt"), "new a"));
    QVERIFY(writeFile(path("in/b.txt"), "new b"));
    fp->dialogs.filesAnswers << QStringList{path("in/a.txt"), path("in/b.txt")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    encrypt(*w);
    QVERIFY(QFileInfo::exists(path("c.kuvo")));
    QVERIFY(writeFile(path("out/a.txt"), "old a"));
    fp->dialogs.messages.clear();
    fp->dialogs.answers = answers;
    fp->dialogs.fileAnswers << (saveAs.isEmpty() ? QString() : path("out/" + saveAs));

    decrypt(*w, path("c.kuvo"), path("out/"));
    QCOMPARE(fp->dialogs.messages.size(), 1);
    QCOMPARE(fp->dialogs.messages[0].buttons, kuvo::Buttons::YesNo);
    QCOMPARE(fp->dialogs.messages[0].title, "Kuvo Crypt Lite");
    QCOMPARE(fp->dialogs.messages[0].text, text(txt::OverwriteQuestion, path("out/a.txt")));
    if (answers.first() == Answer::No) {
        QCOMPARE(fp->dialogs.calls.last().kind, "save");
        QCOMPARE(fp->dialogs.calls.last().title, text(txt::SaveFileContent));
        QCOMPARE(fp->dialogs.calls.last().filter, text(txt::AllFilesFilter));
    }
    QCOMPARE(readFile(path("out/a.txt")), expectA);
    QCOMPARE(readFile(path("out/b.txt")), QByteArray("new b")); // the run goes on after the question
    QCOMPARE(QFileInfo::exists(path("out/renamed.txt")), otherWritten);
    if (otherWritten)
        QCOMPARE(readFile(path("out/renamed.txt")), QByteArray("new a"));
    QCOMPARE(fp->dialogs.unscripted, 0);
}

void FCryptFilesTest::cancelDuringFirstFileLeavesNoContainer()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("finish.wav"), "RIFF"));
    w->findDataFile = [this](const QString& name) { return path(name); };
    // Text: it takes a while to compress, where noise is only stored.
    QVERIFY(writeFile(path("big.bin"), prose(48 << 20, 5)));
    QVERIFY(writeFile(path("small.txt"), "small"));
    fp->dialogs.filesAnswers << QStringList{path("big.bin"), path("small.txt")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.ChkEraseEncr->setChecked(true);
    int barAtCancel = -1;
    QTimer::singleShot(150, ui.CmdCancel, [&] {
        barAtCancel = ui.ProgressBar2->value();
        click(ui.CmdCancel);
    });
    encrypt(*w);
    QCOMPARE(barAtCancel, 0); // still in the first file
    QVERIFY(w->cancelRequested());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"big.bin", "finish.wav", "small.txt"})); // no container, no temporary left
    QVERIFY(w->lastContainer().isEmpty());
    QVERIFY(fp->sound.played.isEmpty());
    QCOMPARE(fp->dialogs.messages.size(), 1); // the reminder only: no erase offer
    QVERIFY(fp->processes.started.isEmpty());
    QVERIFY(ui.TxtCode->text().isEmpty());
    QVERIFY(!w->isBusy());
}

void FCryptFilesTest::lightsForFourFiles()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files << path(QString("in/f%1.txt").arg(i));
        QVERIFY(writeFile(files.last(), prose(300000, i)));
    }
    fp->dialogs.filesAnswers << files;
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    // The lamps as each file starts (ProgressBar1 back at 0) and after the last one.
    QStringList seen;
    const auto sample = [&] {
        const QString now = workingLights(*w);
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
    };
    connect(ui.ProgressBar1, &QProgressBar::valueChanged, this, sample);
    connect(ui.ProgressBar2, &QProgressBar::valueChanged, this, sample);
    encrypt(*w);
    sample();
    QVERIFY(QFileInfo::exists(path("c.kuvo")));
    // Red alone through file 1, yellow joins after file 2, red goes after file 3, green alone at the end.
    QCOMPARE(seen, (QStringList{"R--", "RY-", "-Y-", "--G"}));

    seen.clear();
    decrypt(*w, path("c.kuvo"), path("out/"));
    sample();
    QCOMPARE(treeOf(path("out")).size(), 4);
    // m = 3: yellow from the first entry on, red off after the second, green alone at the end.
    QCOMPARE(seen, (QStringList{"R--", "RY-", "-Y-", "--G"}));
}

void FCryptFilesTest::decryptOutputFolderRules()
{
    auto w = makeWindow(*fp, "/filed");
    const CryptControls ui(*w);
    const auto leave = [&] {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(ui.TxtDecrOutPath, &out);
    };
    // Choosing the container sets the output folder to its folder.
    fp->dialogs.fileAnswers << "/box/sub/c.kuvo";
    click(ui.Command7);
    QCOMPARE(fp->dialogs.calls.last().kind, "open");
    QCOMPARE(fp->dialogs.calls.last().title, text(txt::SelectFileToDecrypt));
    QCOMPARE(fp->dialogs.calls.last().filter, text(txt::ContainerFilter));
    QCOMPARE(ui.TxtDecrFile->text(), "/box/sub/c.kuvo");
    QCOMPARE(ui.TxtDecrOutPath->text(), "/box/sub/");
    click(ui.Command7); // cancelled: unchanged
    QCOMPARE(ui.TxtDecrFile->text(), "/box/sub/c.kuvo");

    ui.TxtDecrOutPath->setText("/restore/here");
    leave();
    QCOMPARE(ui.TxtDecrOutPath->text(), "/restore/here/");
    ui.TxtDecrOutPath->clear();
    leave();
    QCOMPARE(ui.TxtDecrOutPath->text(), "/box/sub/");

    // Every change of the container resets the output folder.
    ui.TxtDecrOutPath->setText("/restore/here/");
    ui.TxtDecrFile->setText("/other/c2.kuvo");
    QCOMPARE(ui.TxtDecrOutPath->text(), "/other/");

    // The folder browser: a choice is validated, a cancel keeps what the box held.
    fp->dialogs.fileAnswers << "/picked";
    click(ui.CmdBrowseOutPath);
    QCOMPARE(fp->dialogs.calls.last().kind, "folder");
    QCOMPARE(ui.TxtDecrOutPath->text(), "/picked/");
    click(ui.CmdBrowseOutPath);
    QCOMPARE(ui.TxtDecrOutPath->text(), "/picked/");
    ui.TxtDecrOutPath->clear();
    click(ui.CmdBrowseOutPath);
    QCOMPARE(ui.TxtDecrOutPath->text(), "/other/");

    // A bare container name lies in the current folder: never "/".
    ui.TxtDecrFile->setText("bare.kuvo");
    QCOMPARE(ui.TxtDecrOutPath->text(), QDir::currentPath() + "/");
    ui.TxtDecrFile->clear();
    ui.TxtDecrOutPath->clear();
    leave();
    QCOMPARE(ui.TxtDecrOutPath->text(), QString());

    // Decrypting with no container named is refused before the passphrase is taken.
    ui.TxtCode->setText("pw");
    click(ui.Command5);
    QCOMPARE(fp->dialogs.texts(), QStringList{text(txt::NotPossible)});
    QCOMPARE(ui.TxtCode->text(), "pw");
    QVERIFY(!w->isBusy());

    // "/setdecrfile" sets the folder too.
    auto w2 = makeWindow(*fp, "/setdecrfile /my box/a b.kuvo");
    QCOMPARE(CryptControls(*w2).TxtDecrOutPath->text(), "/my box/");
}

// --- Erase hand-over ------------------------------------------------------------------

void FCryptFilesTest::eraseHandsOverOnlyStoredFiles()
{
    QVERIFY(writeFile(path("in/one.txt"), "one"));
    QVERIFY(writeFile(path("in/gone.txt"), "soon gone"));
    QVERIFY(writeFile(path("in/three.txt"), "three"));
    QDir::setCurrent(path("in"));
    // A relative path from the command line is handed over in full.
    auto w = makeWindow(*fp, QString("/setencrfiles %1 gone.txt three.txt /outputfile %2")
                                 .arg(path("in/one.txt"), path("c.kuvo")));
    const CryptControls ui(*w);
    QVERIFY(QFile::remove(path("in/gone.txt")));
    ui.ChkEraseEncr->setChecked(true);
    encrypt(*w);
    QDir::setCurrent(m_dir->path());

    const QStringList texts = fp->dialogs.texts();
    QCOMPARE(texts.size(), 3); // reminder, the vanished file's error, the erase question
    QVERIFY2(texts[1].contains("gone.txt"), qPrintable(texts[1]));
    QCOMPARE(texts[2],
             text(txt::EncryptedFileSavedAs, path("c.kuvo")) + " " + text(txt::OriginalsWillBeErased));
    QCOMPARE(fp->dialogs.messages[2].buttons, kuvo::Buttons::OkCancel);
    QCOMPARE(fp->dialogs.messages[2].title, "Kuvo Crypt Lite");

    QCOMPARE(fp->processes.started.size(), 1);
    const auto& started = fp->processes.started.first();
    QCOMPARE(started.program, "change");
    QCOMPARE(started.arguments.size(), 2);
    QCOMPARE(started.arguments[0], "/hen");
    const QString token = started.arguments[1];
    QVERIFY(QRegularExpression("^[0-9]{1,20}$").match(token).hasMatch());
    QVERIFY(!w->isBusy()); // idle at once, still serving

    QString why;
    QCOMPARE(fetch(token, &why), (QStringList{path("in/one.txt"), path("in/three.txt")}));
    // Served as long as Crypt runs: Change may ask again.
    QCOMPARE(fetch(token, &why), (QStringList{path("in/one.txt"), path("in/three.txt")}));
    QVERIFY(QFileInfo::exists(path("in/one.txt"))); // Crypt itself erases nothing
}

void FCryptFilesTest::eraseDeclinedOrImpossible_data()
{
    QTest::addColumn<bool>("anyStored");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("startFails");
    QTest::addColumn<QStringList>("after"); // messages after the reminder, by text id
    QTest::addRow("question cancelled") << true << Answer::Cancel << false << QStringList{"116"};
    QTest::addRow("Change cannot be started") << true << Answer::Ok << true << QStringList{"116", "118"};
    // A run that stored nothing writes no container at all, and says so.
    QTest::addRow("nothing stored: no offer") << false << Answer::Ok << false << QStringList{"103", "219"};
}

void FCryptFilesTest::eraseDeclinedOrImpossible()
{
    QFETCH(bool, anyStored);
    QFETCH(Answer, answer);
    QFETCH(bool, startFails);
    QFETCH(QStringList, after);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("a.txt"), "a"));
    fp->dialogs.filesAnswers << QStringList{path("a.txt")};
    click(ui.CmdAdCryptdfile);
    if (!anyStored)
        QVERIFY(QFile::remove(path("a.txt")));
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.ChkEraseEncr->setChecked(true);
    if (startFails)
        fp->processes.results["change"] = kuvo::StartResult{kuvo::StartResult::Status::NotFound, {}};
    fp->dialogs.answers << answer;
    encrypt(*w);
    QStringList shown;
    for (const auto& m : fp->dialogs.messages.mid(1)) {
        if (m.text.startsWith(text(txt::EncryptedFileSavedAs, path("c.kuvo"))))
            shown << "116";
        else if (m.text == text(txt::ChangeCouldNotStart))
            shown << "118";
        else if (m.text.startsWith(text(txt::Error)))
            shown << "103";
        else if (m.text == text(txt::NothingStoredNoContainer, path("c.kuvo")))
            shown << "219";
        else
            shown << m.text;
    }
    QCOMPARE(shown, after);
    QCOMPARE(fp->processes.started.size(), startFails ? 1 : 0);
    QCOMPARE(QFileInfo::exists(path("c.kuvo")), anyStored); // complete, or none at all
    QCOMPARE(w->lastContainer(), anyStored ? path("c.kuvo") : QString());
    QVERIFY(!w->isBusy());
    QVERIFY(QDir(m_runtime.path())
                .entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot)
                .filter("kuvo-handover-")
                .isEmpty()); // no socket left serving
}

void FCryptFilesTest::closeWaitsForChangeToFetch()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("a.txt"), "a"));
    fp->dialogs.filesAnswers << QStringList{path("a.txt")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.ChkEraseEncr->setChecked(true);
    encrypt(*w);
    QCOMPARE(fp->processes.started.size(), 1);
    const QString token = fp->processes.started.first().arguments.value(1);

    // Closed before Change fetched the list: the window waits for it.
    w->close();
    QTest::qWait(100);
    QVERIFY(w->isVisible());
    QCOMPARE(fetch(token), QStringList{path("a.txt")});
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 3000);
}

// The reminder and the erase question go through the real message box in the
// program: its OK must come back as OK.
void FCryptFilesTest::realMessageBoxAnswersAsClicked_data()
{
    QTest::addColumn<kuvo::Buttons>("buttons");
    QTest::addColumn<int>("click"); // a QMessageBox::StandardButton
    QTest::addColumn<Answer>("answer");
    QTest::addRow("OK of OK/Cancel") << kuvo::Buttons::OkCancel << int(QMessageBox::Ok) << Answer::Ok;
    QTest::addRow("Cancel of OK/Cancel")
        << kuvo::Buttons::OkCancel << int(QMessageBox::Cancel) << Answer::Cancel;
    QTest::addRow("Yes") << kuvo::Buttons::YesNo << int(QMessageBox::Yes) << Answer::Yes;
    QTest::addRow("No") << kuvo::Buttons::YesNo << int(QMessageBox::No) << Answer::No;
    QTest::addRow("OK alone") << kuvo::Buttons::Ok << int(QMessageBox::Ok) << Answer::Ok;
}

void FCryptFilesTest::realMessageBoxAnswersAsClicked()
{
    QFETCH(kuvo::Buttons, buttons);
    QFETCH(int, click);
    QFETCH(Answer, answer);
    bool clicked = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || clicked)
            return;
        if (QAbstractButton* b = box->button(QMessageBox::StandardButton(click))) {
            clicked = true;
            b->click();
        } else {
            box->reject();
        }
    });
    poll.start(10);
    const Answer got =
        kuvo::realPlatform().dialogs->message(nullptr, "Kuvo Crypt", text(txt::MemorizePassword), buttons);
    QVERIFY(clicked);
    QCOMPARE(got, answer);
}

// --- Closing during a run and responsiveness --------------------------------------------------

void FCryptFilesTest::closingDuringRunCancelsThenCloses_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addRow("encrypting") << false;
    QTest::addRow("decrypting") << true;
}

void FCryptFilesTest::closingDuringRunCancelsThenCloses()
{
    QFETCH(bool, decrypting);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("big.bin"), pseudoRandom(64 << 20, 6)));
    QVERIFY(writeFile(path("second.txt"), "second"));
    fp->dialogs.filesAnswers << QStringList{path("big.bin"), path("second.txt")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    if (decrypting) {
        encrypt(*w);
        QVERIFY(QFileInfo::exists(path("c.kuvo")));
    }
    bool openWhileEnding = false;
    QTimer::singleShot(60, w.get(), [&] {
        w->close();
        openWhileEnding = w->isVisible() && w->isBusy();
    });
    if (decrypting)
        decrypt(*w, path("c.kuvo"), path("out/"));
    else
        encrypt(*w);
    QVERIFY2(openWhileEnding, qPrintable(fp->dialogs.texts().join('\n'))); // the close waited for the run
    QTRY_VERIFY(!w->isVisible());
    if (decrypting) {
        QVERIFY(treeOf(path("out")).isEmpty()); // the file being restored was not left behind
    } else {
        QVERIFY(!QFileInfo::exists(path("c.kuvo"))); // the incomplete container is gone
    }
    QVERIFY(fp->processes.started.isEmpty());
}

void FCryptFilesTest::returnDuringRunStartsLauncherAfterwards()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Text: it takes a while to compress, where noise is only stored.
    QVERIFY(writeFile(path("big.bin"), prose(48 << 20, 7)));
    fp->dialogs.filesAnswers << QStringList{path("big.bin")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    int startedAtClick = -1;
    QTimer::singleShot(150, ui.CmdReturn, [&] {
        click(ui.CmdReturn);
        startedAtClick = int(fp->processes.started.size());
    });
    encrypt(*w);
    QCOMPARE(startedAtClick, 0);
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(fp->processes.started.size(), 1);
    QCOMPARE(fp->processes.started.first().program, "varnhold");
    QVERIFY(!QFileInfo::exists(path("c.kuvo")));
}

void FCryptFilesTest::noDropsWhileBusy()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Text: it takes a while to compress, where noise is only stored.
    QVERIFY(writeFile(path("big.bin"), prose(48 << 20, 8)));
    QVERIFY(writeFile(path("late/one.txt"), "late"));
    fp->dialogs.filesAnswers << QStringList{path("big.bin")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    bool refused = false, stillBusy = false;
    QTimer::singleShot(100, w.get(), [&] {
        refused = !drop(*w, {path("late")}) && !drop(*w, {path("late/one.txt")});
        stillBusy = w->isBusy() && !ui.Frame[1]->isEnabled();
    });
    encrypt(*w);
    QVERIFY(refused);
    QVERIFY(stillBusy);
    QCOMPARE(rows(*w), QStringList{path("big.bin")});
    QCOMPARE(w->inputList().entries(), rows(*w));
    QVERIFY(QFileInfo::exists(path("c.kuvo")));
}

// While a large mixed tree is encrypted and decrypted, the window serves its
// events without a gap of 50 ms, repaints, and Cancel acts within 100 ms.
// KUVO_RESPONSIVE_MIB sizes the tree.
void FCryptFilesTest::largeTreeStaysResponsive()
{
    if (qEnvironmentVariableIsEmpty("KUVO_RESPONSIVENESS"))
        QSKIP("runs as cryptui_responsiveness_test, alone on the machine");
    const qint64 mib = qEnvironmentVariableIntValue("KUVO_RESPONSIVE_MIB") > 0
                           ? qEnvironmentVariableIntValue("KUVO_RESPONSIVE_MIB")
                           : 128;
    const QString root = path("big");
    // Half incompressible, a quarter text, a quarter small files in folders.
    QVERIFY(putLarge(root + "/noise.bin", mib << 19,
                     [](qint64 n, int i) { return pseudoRandom(n, quint32(8 + i)); }));
    QVERIFY(putLarge(root + "/text/log.txt", mib << 18, [](qint64 n, int i) { return prose(n, 9 + i); }));
    const qint64 small = 256 << 10;
    for (qint64 i = 0, n = (mib << 18) / small; i < n; ++i)
        QVERIFY(
            writeFile(root + QString("/many/%1/f%2.dat").arg(i % 7).arg(i), pseudoRandom(small, quint32(i))));

    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    ui.OptDirs->setChecked(true);
    fp->dialogs.fileAnswers << root;
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));

    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    ui.ProgressBar1->installEventFilter(&counter);

    struct Timing {
        qint64 clickToEnd = -1;
        int paintsBeforeCancel = 0;
    };
    const auto cancelAfter = [&](int ms, Timing& t, QElapsedTimer& sinceCancel) {
        QTimer::singleShot(ms, ui.CmdCancel, [&] {
            t.paintsBeforeCancel = paints;
            sinceCancel.start();
            click(ui.CmdCancel);
        });
    };

    // The longest stretch without events during a run.
    int longestGapMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestGapMs = std::max(longestGapMs, int(sinceTick.elapsed()));
        sinceTick.start();
    });

    // One round: encrypting cancelled in the middle, a whole run timed, then decrypting
    // it cancelled the same way, and a whole decrypt timed.
    struct Round {
        Timing enc, dec;
        qint64 encryptMs = 0, decryptMs = 0;
        int encryptGapMs = 0, decryptGapMs = 0;
        bool fast() const
        {
            return encryptGapMs < 50 && decryptGapMs < 50 && enc.clickToEnd >= 0 && enc.clickToEnd < 100 &&
                   dec.clickToEnd >= 0 && dec.clickToEnd < 100 && enc.paintsBeforeCancel >= 3 &&
                   dec.paintsBeforeCancel >= 2;
        }
    };
    const auto round = [&](Round& r) {
        QElapsedTimer sinceCancel;
        paints = 0;
        cancelAfter(600, r.enc, sinceCancel);
        encrypt(*w);
        r.enc.clickToEnd = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        QVERIFY2(sinceCancel.isValid(), qPrintable(fp->dialogs.texts().join('\n')));
        QVERIFY(!QFileInfo::exists(path("c.kuvo")));

        longestGapMs = 0;
        sinceTick.invalidate();
        QElapsedTimer whole;
        whole.start();
        ticker.start();
        encrypt(*w);
        r.encryptMs = whole.elapsed();
        r.encryptGapMs = longestGapMs;
        QVERIFY2(QFileInfo::exists(path("c.kuvo")), qPrintable(fp->dialogs.texts().join('\n')));

        sinceCancel.invalidate();
        paints = 0;
        // Restoring runs several times faster than storing: Cancel comes early enough
        // to find the run busy.
        cancelAfter(int(std::clamp<qint64>(r.encryptMs / 8, 40, 250)), r.dec, sinceCancel);
        decrypt(*w, path("c.kuvo"), path("out/"));
        r.dec.clickToEnd = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        QVERIFY2(sinceCancel.isValid(), "the run ended before Cancel was pressed: use a larger tree");
        QVERIFY(QDir(path("out")).removeRecursively());
        longestGapMs = 0;
        sinceTick.invalidate();
        whole.restart();
        decrypt(*w, path("c.kuvo"), path("out/"));
        r.decryptMs = whole.elapsed();
        r.decryptGapMs = longestGapMs;
        ticker.stop();
        QCOMPARE(fp->dialogs.texts(),
                 QStringList(2, text(txt::MemorizePassword))); // the two reminders, no error
        QCOMPARE(digestsOf(path("out")), digestsOf(root));
    };

    // The machine is shared: a round that another program slowed down is run again,
    // up to three rounds. A window that stalls on its own fails all of them.
    Round r;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        r = Round{};
        fp->dialogs.messages.clear();
        round(r);
        if (QTest::currentTestFailed())
            return;
        qInfo(
            "round %d, %lld MiB tree: encrypt %lld ms, decrypt %lld ms; longest gap between events %d ms and "
            "%d ms; Cancel answered after %lld ms (encrypt) and %lld ms (decrypt); %d and %d repaints before "
            "Cancel",
            attempt, mib, r.encryptMs, r.decryptMs, r.encryptGapMs, r.decryptGapMs, r.enc.clickToEnd,
            r.dec.clickToEnd, r.enc.paintsBeforeCancel, r.dec.paintsBeforeCancel);
        if (r.fast())
            break;
        QVERIFY(QFile::remove(path("c.kuvo")));
        QVERIFY(QDir(path("out")).removeRecursively());
    }
    QVERIFY2(r.encryptGapMs < 50 && r.decryptGapMs < 50, "events are served all through the runs");
    QVERIFY2(r.enc.clickToEnd >= 0 && r.enc.clickToEnd < 100, "Cancel acts within 100 ms (encrypt)");
    QVERIFY2(r.dec.clickToEnd >= 0 && r.dec.clickToEnd < 100, "Cancel acts within 100 ms (decrypt)");
    QVERIFY2(r.enc.paintsBeforeCancel >= 3, "the window repaints while encrypting");
    QVERIFY2(r.dec.paintsBeforeCancel >= 2, "the window repaints while decrypting");
}

QTEST_MAIN(FCryptFilesTest)
#include "fcrypt_files_test.moc"
