// FrmChange as a widget: its layout, the list rules, drops, and the drive,
// folder and file lists.
#include "frmchange_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/widgets/lamp.h"
#include "common/widgets/ucshape.h"
#include "engine_support.h"
#include "texts_change.h"

namespace txt = kuvo::texts::change;

using kuvo::Buttons;
using kuvo::LoadText;
using kuvo::test::control;
using kuvo::test::drop;
using kuvo::test::dropControl;
using kuvo::test::dropFiles;
using kuvo::test::FakePlatform;
using kuvo::test::items;

// The runtime folder is pointed at the test's own temporary folder, so whatever the code under
// test places there stays out of the user's.
void FrmChangeTest::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void FrmChangeTest::init()
{
    // Each test starts with the English catalogue, a fresh temporary folder and a fresh fake
    // platform; cleanup deletes both.
    kuvo::test::useCatalogue("change", kuvo::kOffsetEnglish);
    m_dir = new QTemporaryDir;
    m_fp = new FakePlatform;
}

void FrmChangeTest::cleanup()
{
    delete m_fp;
    delete m_dir;
}

void FrmChangeTest::startsIdleWithThePlaceholder()
{
    FrmChange w(m_fp->platform(), QString());
    QCOMPARE(w.windowTitle(), "Kuvo Crypt SE - Securely erase files");
    QCOMPARE(control<QLabel>(&w, "lblTitle")->text(), "Securely erase files");
    QCOMPARE(control<QLabel>(&w, "Label1")->text(), "Files to securely delete:");
    QCOMPARE(control<QLabel>(&w, "Label4")->text(), "Strength of erasing:");
    QCOMPARE(control<QPushButton>(&w, "Command1")->text(), "Go");
    QCOMPARE(control<QPushButton>(&w, "CmdCancel")->text(), "Cancel");
    QCOMPARE(control<QGroupBox>(&w, "FrameW")->title(), "Please wait while the computer is working...");
    QCOMPARE(control<QLabel>(&w, "LblFiles")->text(), "Files: 0");

    auto* strength = control<QComboBox>(&w, "CmbDelArt");
    // Four strengths, the last (index 3) chosen at start.
    QCOMPARE(strength->count(), 4);
    QCOMPARE(strength->itemText(0), "Normal (fastest but not secure)");
    QCOMPARE(strength->itemText(2), "Overwrite 3 times");
    QCOMPARE(strength->currentIndex(), 3);

    auto* list = control<QListWidget>(&w, "List1");
    // The placeholder is the only item and the list is disabled; it is not counted among the
    // entries.
    QCOMPARE(items(list), QStringList{"Drag files here"});
    QVERIFY(!list->isEnabled());
    QVERIFY(w.showsPlaceholder());
    QVERIFY(w.entries().isEmpty());
    QVERIFY(control(&w, "FrameW")->isHidden());

    for (const char* name : {"List1", "LstFile", "Drive1", "Dir1", "CmbDelArt"})
        QCOMPARE(control(&w, name)->palette().color(QPalette::Base), QColor(255, 255, 128));
    auto* shape = control<kuvo::UcShape>(&w, "ucShape1");
    QCOMPARE(shape->Rounding(), 20);
    QCOMPARE(shape->ForeColorRef(), 0u);
    QCOMPARE(shape->FillColorRef(), kuvo::kSystemButtonFace);

    // The drive list holds the mounted volumes; the browser opens on the current folder.
    QStringList drives;
    auto* drive = control<QComboBox>(&w, "Drive1");
    for (int i = 0; i < drive->count(); ++i)
        drives << drive->itemText(i);
    // "/" is mounted on any system this runs on; on failure the whole drive list is printed.
    QVERIFY2(drives.contains("/"), qPrintable(drives.join(",")));
    QCOMPARE(w.dirPath(), QDir::currentPath());
    // The constructor does not show the window.
    QCOMPARE(w.isVisible(), false);
    // A short wait lets queued work run; an empty command line must bring no message.
    QTest::qWait(20);
    QVERIFY(m_fp->dialogs.messages.isEmpty());
}

void FrmChangeTest::layout_data()
{
    // Twips / 15; positions inside FramDel are relative to it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    // An empty name stands for the window itself, compared by size from the origin.
    QTest::addRow("window") << "" << QRect(0, 0, 633, 361);
    QTest::addRow("ucShape1") << "ucShape1" << QRect(2, 32, 629, 328);
    QTest::addRow("Drive1") << "Drive1" << QRect(8, 40, 305, 21);
    QTest::addRow("Dir1") << "Dir1" << QRect(8, 67, 305, 81);
    QTest::addRow("LstFile") << "LstFile" << QRect(320, 40, 305, 106);
    QTest::addRow("FramDel") << "FramDel" << QRect(10, 173, 611, 177);
    QTest::addRow("List1") << "List1" << QRect(8, 48, 593, 69);
    QTest::addRow("Command1") << "Command1" << QRect(512, 120, 89, 25);
    QTest::addRow("FrameW") << "FrameW" << QRect(160, 80, 329, 217);
}

void FrmChangeTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    FrmChange w(m_fp->platform(), QString());
    const QWidget* c = name.isEmpty() ? &w : control(&w, qPrintable(name));
    QCOMPARE(name.isEmpty() ? QRect(QPoint(0, 0), w.size()) : c->geometry(), rect);
    if (!name.isEmpty())
        return;
    // Controls that grow to their texts keep the design's place.
    QCOMPARE(control(&w, "lblTitle")->pos(), QPoint(8, 0));
    // CmdReturn keeps its design corner: a 153 by 21 control at (456, 323) ends at (608, 343),
    // since QRect's bottomRight is inclusive.
    QCOMPARE(control(&w, "CmdReturn")->geometry().bottomRight(), QPoint(456 + 153 - 1, 323 + 21 - 1));
    // Only the combo's top is fixed, so it may widen to fit its texts.
    QCOMPARE(control(&w, "CmbDelArt")->geometry().top(), 120);
    QCOMPARE(control(&w, "LblFiles")->pos(), QPoint(8, 120));
    QCOMPARE(control(&w, "Label3")->pos(), QPoint(8, 152));
}

void FrmChangeTest::textsFitInEveryLanguage_data()
{
    QTest::addColumn<qint16>("offset");
    QTest::addRow("English") << kuvo::kOffsetEnglish;
    QTest::addRow("German") << kuvo::kOffsetGerman;
    QTest::addRow("Spanish") << kuvo::kOffsetSpanish;
}

void FrmChangeTest::textsFitInEveryLanguage()
{
    QFETCH(qint16, offset);
    kuvo::test::useCatalogue("change", offset);
    FrmChange w(m_fp->platform(), QString());
    for (const char* name :
         {"lblTitle", "Label1", "LblFiles", "Label4", "Command1", "CmdReturn", "CmbDelArt", "CmdCancel"}) {
        const QWidget* c = control(&w, name);
        QVERIFY2(c->sizeHint().width() <= c->width(),
                 qPrintable(QString("%1: %2 > %3").arg(name).arg(c->sizeHint().width()).arg(c->width())));
        QVERIFY2(c->geometry().right() < c->parentWidget()->width(), name);
    }
    // Nothing overlaps inside the list panel, nor on the window outside it.
    const auto siblings = [](QWidget* parent, const QStringList& names) {
        // Each pair is checked once, j running above i.
        for (int i = 0; i < names.size(); ++i)
            for (int j = i + 1; j < names.size(); ++j) {
                const QRect a = control(parent, qPrintable(names[i]))->geometry();
                const QRect b = control(parent, qPrintable(names[j]))->geometry();
                QVERIFY2(!a.intersects(b), qPrintable(names[i] + " overlaps " + names[j]));
            }
    };
    siblings(control(&w, "FramDel"),
             {"Label1", "ImgErase", "List1", "LblFiles", "Label4", "CmbDelArt", "Command1"});
    siblings(&w, {"lblTitle", "Drive1", "Dir1", "LstFile", "Label3", "FramDel"});
    // CmdReturn sits on the window while Command1 sits inside FramDel at (10, 173), so Command1 is
    // moved into window coordinates before comparing.
    QVERIFY(!control(&w, "CmdReturn")
                 ->geometry()
                 .intersects(control(control(&w, "FramDel"), "Command1")->geometry().translated(10, 173)));
    siblings(control(&w, "FrameW"),
             {"Label8", "LblStat", "LblFile", "Picture1", "PictFileProgress", "ProgressBar1", "CmdCancel"});
}

void FrmChangeTest::listRules_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("entries");
    // Rows give paths added in order and the entries expected: exact duplicates and paths that
    // differ only by doubled separators are kept once, case differences count, empty paths are
    // dropped and first-added order stays.
    QTest::addRow("duplicate") << QStringList{"/t/a.txt", "/t/a.txt"} << QStringList{"/t/a.txt"};
    QTest::addRow("doubled separators")
        << QStringList{"/t//a.txt", "/t/a.txt", "//t///a.txt"} << QStringList{"/t/a.txt"};
    QTest::addRow("case counts") << QStringList{"/t/A.TXT", "/t/a.txt"}
                                 << QStringList{"/t/A.TXT", "/t/a.txt"};
    QTest::addRow("empty never added") << QStringList{"", "/t/b"} << QStringList{"/t/b"};
    QTest::addRow("order kept") << QStringList{"/z", "/a", "/m", "/a"} << QStringList{"/z", "/a", "/m"};
}

void FrmChangeTest::listRules()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, entries);
    FrmChange w(m_fp->platform(), QString());
    QMimeData nothing;
    drop(control(&w, "FramDel"), &nothing); // a drop without files only removes the placeholder
    QVERIFY(!w.showsPlaceholder());
    QVERIFY(control(&w, "List1")->isEnabled());
    QVERIFY(w.entries().isEmpty());
    for (const QString& p : added)
        w.AddUniqueFile(p);
    QCOMPARE(w.entries(), entries);
}

void FrmChangeTest::goNeedsRealEntries()
{
    FrmChange w(m_fp->platform(), QString());
    // With only the placeholder, Go shows one OK message and leaves the placeholder in place.
    QTest::mouseClick(control(&w, "Command1"), Qt::LeftButton); // placeholder only: one entry, disabled
    QCOMPARE(m_fp->dialogs.messages.size(), 1);
    QCOMPARE(m_fp->dialogs.messages[0].title, "Erase Files");
    QCOMPARE(m_fp->dialogs.messages[0].text, "Please drag a file into the list!");
    QCOMPARE(m_fp->dialogs.messages[0].buttons, Buttons::Ok);
    QVERIFY(w.showsPlaceholder());
}

void FrmChangeTest::deleteKey()
{
    FrmChange w(m_fp->platform(), QString());
    const QStringList files{make("a"), make("b"), make("c")};
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), files);
    auto* list = control<QListWidget>(&w, "List1");
    auto* count = control<QLabel>(&w, "LblFiles");
    QCOMPARE(count->text(), "Files: 3");

    // Row 1 alone is removed and the count follows.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(w.entries(), (QStringList{files[0], files[2]}));
    QCOMPARE(count->text(), "Files: 2");

    list->clearSelection();
    QTest::keyClick(list, Qt::Key_Delete); // nothing selected: the whole list goes
    QVERIFY(w.entries().isEmpty());
    QCOMPARE(count->text(), "Files: 0");
    QVERIFY(!w.showsPlaceholder()); // clearing does not bring it back

    // A cleared list still refuses Go.
    QTest::mouseClick(control(&w, "Command1"), Qt::LeftButton);
    QCOMPARE(m_fp->dialogs.texts(), QStringList{"Please drag a file into the list!"});

    // Cleared entries may come again.
    w.AddUniqueFile(files[0]);
    QCOMPARE(w.entries(), QStringList{files[0]});
}

void FrmChangeTest::dropsFromTheFileManager()
{
    FrmChange w(m_fp->platform(), QString());
    const QString a = make("one.txt"), b = make("two.txt"), c = make("three.txt");
    // The drop on the disabled list still counts; the second drop adds b but not a again, and the
    // folder with a doubled separator is listed with a single one.
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), {a}); // disabled list: the panel takes it
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), {b, a});
    dropFiles(control(&w, "FramDel"), {c});
    // A drop on the window itself is taken too.
    dropFiles(&w, {m_dir->path() + "//four.txt"});
    QCOMPARE(w.entries(), (QStringList{a, b, c, m_dir->path() + "/four.txt"}));
    QCOMPARE(control<QLabel>(&w, "LblFiles")->text(), "Files: 4");
}

void FrmChangeTest::droppedFolderAddsOnlyItsOwnFiles()
{
    FrmChange w(m_fp->platform(), QString());
    const QString folder = m_dir->filePath("drop");
    const QString a = make("drop/a.txt"), hidden = make("drop/.hidden");
    make("drop/sub/deep.txt");
    QVERIFY(QFile::link(m_dir->filePath("drop/sub"), folder + "/link-to-sub"));
    QVERIFY(QFile::link(a, folder + "/link-to-a"));
    QVERIFY(
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner)); // read-only folder
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), {folder});
    // Write permission is given back so the temporary folder can be removed.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Here the listed order is the names' byte order: ".hidden", "a.txt", "link-to-a".
    QCOMPARE(w.entries(), (QStringList{hidden, a, folder + "/link-to-a"}));
    QCOMPARE(control<QLabel>(&w, "LblFiles")->text(), "Files: 3");
    // A link to a folder dropped by itself stands for that folder's files, each listed.
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), {folder + "/link-to-sub"});
    QCOMPARE(w.entries(), (QStringList{hidden, a, folder + "/link-to-a", folder + "/link-to-sub/deep.txt"}));
}

void FrmChangeTest::folderDraggedFromDir1()
{
    FrmChange w(m_fp->platform(), QString());
    const QString shown = QFileInfo(make("shown/s.txt")).path();
    const QString highlighted = QFileInfo(make("picked/p1.txt")).path();
    make("picked/p2.txt");
    w.setDirPath(shown);
    w.highlightDir(highlighted);
    QCOMPARE(w.dirHighlighted(), highlighted);

    // A drag from LstFile dropped on the list is ignored.
    dropControl(control<QListWidget>(&w, "List1")->viewport(), "LstFile"); // only Dir1 counts
    QVERIFY(w.showsPlaceholder());
    dropControl(&w, "Dir1"); // the window itself takes file-manager drops only
    QVERIFY(w.showsPlaceholder());
    dropControl(control<QListWidget>(&w, "List1")->viewport(), "Dir1");
    QCOMPARE(w.entries(), (QStringList{highlighted + "/p1.txt", highlighted + "/p2.txt"}));
    // The same folder dropped again adds nothing, since both files are already listed.
    dropControl(control(&w, "FramDel"), "Dir1");
    QCOMPARE(w.entries().size(), 2);
    QCOMPARE(control<QLabel>(&w, "LblFiles")->text(), "Files: 2");
}

void FrmChangeTest::fileBrowser()
{
    FrmChange w(m_fp->platform(), QString());
    const QString folder = QFileInfo(make("browse/b.txt")).path();
    make("browse/a.txt");
    make("browse/c.txt");
    make("browse/sub/not-listed.txt");
    w.setDirPath(folder);
    auto* files = control<QListWidget>(&w, "LstFile");
    QCOMPARE(items(files), (QStringList{"a.txt", "b.txt", "c.txt"}));

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect bRect = files->visualItemRect(files->item(1));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, bRect.center());
    // A single click shows the file's full path in Label3; a double click adds it.
    QCOMPARE(control<QLabel>(&w, "Label3")->text(), folder + "/b.txt");
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, bRect.center());
    QCOMPARE(w.entries(), QStringList{folder + "/b.txt"});

    // Several selected, Enter adds them in list order.
    files->clearSelection();
    files->item(2)->setSelected(true);
    files->item(0)->setSelected(true);
    QTest::keyClick(files, Qt::Key_Return);
    QCOMPARE(w.entries(), (QStringList{folder + "/b.txt", folder + "/a.txt", folder + "/c.txt"}));
    QCOMPARE(control<QLabel>(&w, "LblFiles")->text(), "Files: 3");
}

// A name that is not UTF-8 reads as text that names another file (here one truly
// named so): the browser lets neither be taken, and a drop of one is refused and named.
void FrmChangeTest::namesThatAreNotUtf8AreNotTaken()
{
    FrmChange w(m_fp->platform(), QString());
    const QString folder = QFileInfo(make("odd/ok.txt")).path();
    // The lookalike is named with the text that the odd name reads as.
    const QString lookalike = make(QString::fromUtf8("odd/caf\uFFFD.txt"), "lookalike");
    const QByteArray odd = QFile::encodeName(folder) + "/caf\xE9.txt";
    // open with O_EXCL makes the name from the exact bytes and fails if it already exists.
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    w.setDirPath(folder);
    auto* files = control<QListWidget>(&w, "LstFile");
    const QString shown = QFileInfo(lookalike).fileName();
    QCOMPARE(items(files), (QStringList{shown, "ok.txt"})); // the two read as one name
    for (int i = 0; i < files->count(); ++i)
        QCOMPARE(bool(files->item(i)->flags() & Qt::ItemIsEnabled), files->item(i)->text() == "ok.txt");
    files->selectAll();
    QTest::keyClick(files, Qt::Key_Return);
    QCOMPARE(w.entries(), QStringList{folder + "/ok.txt"});

    QMimeData mime;
    // The URL is built from the raw bytes, percent-encoded with slashes kept, so the drop carries
    // the exact name.
    mime.setUrls({QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"))});
    drop(control<QListWidget>(&w, "List1")->viewport(), &mime);
    ::unlink(odd.constData()); // QTemporaryDir would not find it by its text
    QCOMPARE(w.entries(), QStringList{folder + "/ok.txt"});
    // The refusal shows the name as it reads, which is the lookalike's text.
    QCOMPARE(m_fp->dialogs.texts(), QStringList{LoadText(txt::NamesNotUtf8) + "\n" + lookalike});
}

void FrmChangeTest::folderListOpensDownToTheFolder()
{
    FrmChange w(m_fp->platform(), QString());
    const QString folder = QFileInfo(make("deep/er/still/x.txt")).path();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The folder is set after showing, so the tree must open down to a folder it has not yet read.
    w.setDirPath(folder);
    auto* dir1 = control<QTreeView>(&w, "Dir1");
    auto* model = qobject_cast<QFileSystemModel*>(dir1->model());
    QVERIFY(model);
    // The rows are read in the background; the folder must end up highlighted and in view.
    QTRY_COMPARE(model->filePath(dir1->currentIndex()), folder);
    QTRY_VERIFY(dir1->viewport()->rect().intersects(dir1->visualRect(dir1->currentIndex())));
    // Every folder above the current one is expanded.
    for (QModelIndex up = dir1->currentIndex().parent(); up.isValid(); up = up.parent())
        QVERIFY2(dir1->isExpanded(up), qPrintable(model->filePath(up)));
}

void FrmChangeTest::folderListOpensOnTheCurrentFolderAtOnce()
{
    // Far below "/", whose many rows are read in the background after the window shows.
    const QString folder = QFileInfo(make("here/and/now/x.txt")).path();
    const QString before = QDir::currentPath();
    // The current folder is changed only for the constructor and put back at once, so later tests
    // start where they did.
    QVERIFY(QDir::setCurrent(folder));
    FrmChange w(m_fp->platform(), QString());
    QDir::setCurrent(before);
    auto* dir1 = control<QTreeView>(&w, "Dir1");
    auto* model = qobject_cast<QFileSystemModel*>(dir1->model());
    QVERIFY(model);
    bool rootRead = false;
    // Marks when the root folder's rows have been read in the background.
    connect(model, &QFileSystemModel::directoryLoaded, this, [&](const QString& path) {
        if (path == QDir::rootPath())
            rootRead = true;
    });
    const auto shown = [&] {
        const QModelIndex current = dir1->currentIndex();
        return model->filePath(current) == folder &&
               dir1->viewport()->rect().intersects(dir1->visualRect(current));
    };
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(shown()); // at once, not only once the folders have been read
    QElapsedTimer clock;
    clock.start();
    // Polls every 2 ms until the root is read or 20 seconds pass, checking that the folder stays
    // current and in view all the while.
    while (!rootRead && clock.elapsed() < 20000) {
        QTest::qWait(2);
        QVERIFY2(shown(), qPrintable(QString("after %1 ms").arg(clock.elapsed())));
    }
    QVERIFY(rootRead);
    // A last check after 100 ms catches changes made just after the root was read.
    QTest::qWait(100);
    QVERIFY(shown());
}

void FrmChangeTest::unreadableFolderIsNotTakenForEmpty()
{
    // Everyone may reach the test's folder; nobody but its owner may read "locked".
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                     QFileDevice::ExeOther));
    make("locked/a.txt");
    make("locked/b.txt");
    const QString locked = m_dir->filePath("locked");
    // Only write permission is left to the owner: the folder cannot be read or entered.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    FrmChange w(m_fp->platform(), QString());
    const QString expected = LoadText(txt::FoldersUnreadable) + "\n" + locked + ": " +
                             QString::fromLocal8Bit(std::strerror(EACCES));
    {
        kuvo::test::Unprivileged user;
        // With no ordinary user to run as, the test is skipped, as its message says.
        if (!user.active())
            QSKIP("running as root and cannot check files as an ordinary user here");
        // The drop names the folder with the system's text for EACCES instead of treating it as
        // empty.
        dropFiles(control<QListWidget>(&w, "List1")->viewport(), {locked});
        QCOMPARE(m_fp->dialogs.texts(), QStringList{expected});
        QCOMPARE(m_fp->dialogs.messages[0].title, "Erase Files");

        w.highlightDir(locked);
        // Dragging the highlighted locked folder from Dir1 shows the same message again and adds
        // nothing.
        dropControl(control<QListWidget>(&w, "List1")->viewport(), "Dir1");
        QCOMPARE(m_fp->dialogs.texts(), (QStringList{expected, expected}));
        QVERIFY(w.entries().isEmpty());

        // The file browser says so instead of showing an empty folder.
        w.setDirPath(locked);
        auto* files = control<QListWidget>(&w, "LstFile");
        QCOMPARE(items(files), QStringList{"(" + LoadText(txt::FolderUnreadable) + ": " +
                                           QString::fromLocal8Bit(std::strerror(EACCES)) + ")"});
        // The one row holds the reason in brackets, is disabled, and Enter on it adds nothing.
        QVERIFY(!(files->item(0)->flags() & Qt::ItemIsEnabled));
        files->item(0)->setSelected(true);
        QTest::keyClick(files, Qt::Key_Return);
        QVERIFY(w.entries().isEmpty());
    }
    // Read and enter permissions come back so the folder can be listed and removed with the
    // temporary folder.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QTEST_MAIN(FrmChangeTest)
