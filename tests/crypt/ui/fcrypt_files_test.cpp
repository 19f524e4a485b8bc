// Crypt's input list: files and folders from the dialogs, drops and the command line,
// what scans leave out, removing rows, and the container name suggested.
#include "fcrypt_files_test.h"

namespace txt = kuvo::texts::crypt;

using kuvo::Answer;

using namespace kuvo::test;

// Runs once before every case. m_runtime belongs to the test object, so the folder it names
// outlives all cases that use the hand-over.
void FCryptFilesTest::initTestCase()
{
    // QVERIFY returns on failure, so the variable is never pointed at a folder that could not be
    // made.
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); // the hand-over's sockets
}

// Runs before each case, so every case starts from the same state: English texts, a new
// FakePlatform with no queued answers, calls, beeps or messages, and an empty temporary folder for
// path().
void FCryptFilesTest::init()
{
    kuvo::test::useCatalogue(QStringLiteral("crypt"), kuvo::kOffsetEnglish);
    // Reassigning owned destroys the previous case's FakePlatform; fp is the non-owning pointer
    // the helpers and cases use.
    owned = std::make_unique<FakePlatform>();
    fp = owned.get();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Drives a run the way a user would: Files tab (index 1), Encrypt sub-tab (index 0), passphrase,
// then the Encrypt button; the input list and container name must already be set.
void FCryptFilesTest::encrypt(FCrypt& w, const QString& passphrase)
{
    const CryptControls ui(w);
    ui.TabStr->setCurrentIndex(1);
    ui.TabFileCrypt->setCurrentIndex(0);
    ui.TxtCode->setText(passphrase);
    // Prepended, so this answer sits ahead of any answers the case queued before calling.
    fp->dialogs.answers.prepend(Answer::Ok); // the reminder to memorize the passphrase
    click(ui.Command4);
}

// Same route as encrypt(), but on the Decrypt sub-tab (index 1) with the container and output
// folder typed in; no dialog answer is queued here.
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
    // Default command line "/filee", so the window opens on Files, Encrypt.
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // One click takes this whole list: an exact duplicate of b.txt, a.txt with a doubled
    // separator, and B.txt differing only in case.
    fp->dialogs.filesAnswers << QStringList{"/data/in/b.txt", "/data//in/a.txt", "/data/in/b.txt",
                                            "/data/in/B.txt"};
    click(ui.CmdAdCryptdfile);
    QCOMPARE(fp->dialogs.calls.size(), 1);
    QCOMPARE(fp->dialogs.calls[0].kind, "openMany");
    QCOMPARE(fp->dialogs.calls[0].title, text(txt::SelectFileToEncrypt));
    QCOMPARE(fp->dialogs.calls[0].filter, text(txt::AllFilesFilter));
    // Doubled separators reduced, the exact duplicate refused, case counts.
    QCOMPARE(rows(*w), (QStringList{"/data/in/b.txt", "/data/in/a.txt", "/data/in/B.txt"}));
    // "d" is the tag of a list built in files mode; directory mode gives "v" plus the folder, as
    // in addDirectoryTree.
    QCOMPARE(w->listTag(), "d");
    // Once files are listed, directory mode is locked until the list is emptied again.
    QVERIFY(ui.OptFiles->isEnabled());
    QVERIFY(!ui.OptDirs->isEnabled());
    // The suggestion goes in the folder of the first entry, /data/in/b.txt, so it must read
    // /data/in/ followed by eight lowercase letters or digits and ".kuvo".
    QVERIFY2(suggestedIn(*w, "/data/in/"), qPrintable(ui.TxtEncrFileName->text()));

    // Every addition makes a new suggestion beside the first entry; a cancel changes nothing.
    const QString first = ui.TxtEncrFileName->text();
    // c.txt is new and a.txt is already listed, so 3 + 1 = 4 rows.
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
    // path() places everything under this case's temporary folder.
    const QString root = path("tree");
    QVERIFY(writeFile(root + "/b.txt", "b"));
    QVERIFY(writeFile(root + "/a/z.txt", "z"));
    QVERIFY(writeFile(root + "/a/deep/y.bin", "y"));
    QVERIFY(writeFile(root + "/c.txt", "c"));
    QVERIFY(QFile::link(root + "/b.txt", root + "/link-to-b")); // links are not followed
    // Directory mode is chosen first, so the add button opens the folder browser ("folder" below)
    // instead of the file dialog.
    ui.OptDirs->setChecked(true);

    // A cancelled browser and an empty folder change nothing.
    click(ui.CmdAdCryptdfile);
    // The first click above had no answer; this folder exists but holds no files, so the list and
    // tag stay empty and neither option is locked.
    QDir().mkpath(path("empty"));
    fp->dialogs.fileAnswers << path("empty");
    click(ui.CmdAdCryptdfile);
    QVERIFY(rows(*w).isEmpty());
    QCOMPARE(w->listTag(), QString());
    QVERIFY(ui.OptFiles->isEnabled() && ui.OptDirs->isEnabled());

    // While scanning, the busy panel shows only the waiting text and Cancel.
    bool scanDisplay = false;
    // A zero-interval timer fires whenever the event loop is free, so it samples the display only
    // if the scan processes events; it records the layout only while the window reports busy.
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
    // The click returns after the scan has finished, which is why the busy state is checked as
    // over afterwards.
    click(ui.CmdAdCryptdfile);
    watch.stop();
    QCOMPARE(fp->dialogs.calls.last().kind, "folder");
    // Sorted by path, deeper folders included; link-to-b is absent because links are not followed.
    QCOMPARE(rows(*w),
             (QStringList{root + "/a/deep/y.bin", root + "/a/z.txt", root + "/b.txt", root + "/c.txt"}));
    // Directory mode tags the list with "v" and the chosen folder with a trailing slash.
    QCOMPARE(w->listTag(), "v" + root + "/");
    QVERIFY(!ui.OptFiles->isEnabled() && !ui.OptDirs->isEnabled());
    QVERIFY(suggestedIn(*w, root + "/"));
    // True only if some timer tick saw the waiting-only layout during the scan.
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
    // Kept so the next click can be shown to open no dialog.
    const int calls = int(fp->dialogs.calls.size());

    click(ui.CmdAdCryptdfile); // does nothing at all
    QCOMPARE(fp->dialogs.calls.size(), calls);
    // Switching to files mode while a directory list is loaded is undone by the refused drop
    // below.
    ui.OptFiles->setChecked(true);
    QVERIFY(!drop(*w, {path("loose")})); // refused, with a beep, and OptDirs selected again
    QCOMPARE(fp->dialogs.beeps, 1);
    QVERIFY(ui.OptDirs->isChecked());
    QCOMPARE(rows(*w), QStringList{path("tree/one")});
    // The drop left the directory list and its tag untouched.
    QCOMPARE(w->listTag(), "v" + path("tree/"));
}

void FCryptFilesTest::dropsOfFilesAndFolders()
{
    // Default "/filee" puts the window on Files, Encrypt.
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("in/x.txt"), "x"));
    QVERIFY(writeFile(path("folder/a.txt"), "a"));
    QVERIFY(writeFile(path("folder/sub/b.txt"), "b"));
    ui.OptDirs->setChecked(true); // a drop always means files mode
    // in//x.txt reduces to in/x.txt and is refused as a duplicate; the folder is expanded into its
    // files, so the order is x.txt, then the folder's files.
    QVERIFY(drop(*w, {path("in/x.txt"), path("folder"), path("in//x.txt")}));
    QCOMPARE(rows(*w), (QStringList{path("in/x.txt"), path("folder/a.txt"), path("folder/sub/b.txt")}));
    QCOMPARE(w->listTag(), "d");
    QVERIFY(ui.OptFiles->isChecked());
    QVERIFY(!ui.OptDirs->isEnabled());
    // The suggestion follows the first entry, in/x.txt.
    QVERIFY(suggestedIn(*w, path("in/")));
    QVERIFY(!w->isBusy());

    // A read-only folder is still a folder.
    QVERIFY(writeFile(path("ro/c.txt"), "c"));
    // Owner write permission is removed to make the folder read-only; it is given back afterwards
    // so QTemporaryDir can delete it.
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(drop(*w, {path("ro")}));
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Rows from a later drop are appended after the earlier ones.
    QCOMPARE(rows(*w).last(), path("ro/c.txt"));
}

// What a scan passes over is told in one message, before anything is encrypted.
void FCryptFilesTest::scansNameWhatTheyLeaveOut()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("tree/a.txt"), "a"));
    QVERIFY(writeFile(path("elsewhere.txt"), "e"));
    // A link inside the tree pointing at a file outside it; scans leave links out.
    QVERIFY(QFile::link(path("elsewhere.txt"), path("tree/link.txt")));
    ui.OptDirs->setChecked(true);
    fp->dialogs.fileAnswers << path("tree");
    click(ui.CmdAdCryptdfile);
    QCOMPARE(rows(*w), QStringList{path("tree/a.txt")});
    // One message: the ItemsLeftOut heading, a line break, then "path: reason" for the link.
    QCOMPARE(fp->dialogs.texts(), QStringList{text(txt::ItemsLeftOut) + "\n" + path("tree/link.txt") + ": " +
                                              text(txt::LeftOutLink)});

    // A drop tells once for all its folders.
    CmdDelCryptFilesClear(*w);
    // Cleared so that only the drop's message is counted.
    fp->dialogs.messages.clear();
    QVERIFY(writeFile(path("two/b.txt"), "b"));
    QVERIFY(QFile::link(path("elsewhere.txt"), path("two/link2.txt")));
    // tree is dropped again beside two; both links must be named in a single message.
    QVERIFY(drop(*w, {path("tree"), path("two")}));
    QCOMPARE(fp->dialogs.messages.size(), 1);
    QVERIFY(fp->dialogs.messages[0].text.contains(path("tree/link.txt")));
    QVERIFY(fp->dialogs.messages[0].text.contains(path("two/link2.txt")));
}

// Flattened files of one name: restoring would keep one, so the window asks first.
void FCryptFilesTest::repeatedNamesAreAskedAboutFirst()
{
    // Default "/filee" opens the encrypt panel used below.
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("proj/a/readme.txt"), "a"));
    QVERIFY(writeFile(path("proj/b/readme.txt"), "b"));
    // Dropping the folder lists proj/a/readme.txt and proj/b/readme.txt, which share a name once
    // flattened.
    QVERIFY(drop(*w, {path("proj")}));
    // A set container name so its absence or presence can be checked.
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.TxtCode->setText("pass phrase");
    // No declines the repeated-names question.
    fp->dialogs.answers << Answer::No;
    click(ui.Command4);
    // Exactly one message: the question comes before anything else, so no passphrase reminder was
    // shown.
    QCOMPARE(fp->dialogs.messages.size(), 1);
    QCOMPARE(fp->dialogs.messages[0].buttons, kuvo::Buttons::YesNo);
    QCOMPARE(fp->dialogs.messages[0].text, text(txt::RepeatedNamesQuestion) + "\n" +
                                               path("proj/a/readme.txt") + ", " + path("proj/b/readme.txt") +
                                               "\n\n" + text(txt::RepeatedNamesGoOn));
    // Declining creates no container.
    QVERIFY(!QFile::exists(path("c.kuvo")));
    QCOMPARE(ui.TxtCode->text(), "pass phrase"); // nothing was taken

    // Yes goes on past the question; Ok then answers the passphrase reminder that encrypt() also
    // answers.
    fp->dialogs.answers << Answer::Yes << Answer::Ok;
    click(ui.Command4);
    QVERIFY(QFile::exists(path("c.kuvo")));
}

void FCryptFilesTest::dropsThatAreIgnored()
{
    // Nothing in these drops is a local file, so the drag is turned away at entry.
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // drop() takes ownership of the given QMimeData, so it is not deleted here.
    auto* plain = new QMimeData;
    plain->setText("/not/a/file/list");
    // Plain text with no URLs is refused even though it looks like a path.
    QVERIFY(!drop(*w, {}, plain));
    auto* remote = new QMimeData;
    // A remote URL is not a local file and is refused too.
    remote->setUrls({QUrl("https://example.org/file.txt")});
    QVERIFY(!drop(*w, {}, remote));
    QVERIFY(rows(*w).isEmpty());
    QCOMPARE(w->listTag(), QString());
    QVERIFY(ui.TxtEncrFileName->text().isEmpty());
    // Unlike the refusal in directory mode, these drops make no beep.
    QCOMPARE(fp->dialogs.beeps, 0);
}

// Both rows run the same scenario; only the way of removing differs.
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
    // Removes with the Delete key on the list or with the Remove button, depending on the row.
    const auto remove = [&] {
        if (deleteKey)
            QTest::keyClick(ui.LstCryptFiles, Qt::Key_Delete);
        else
            click(ui.CmdDelCryptFiles);
    };
    // Three files in files mode, giving tag "d" and a suggested container name.
    fp->dialogs.filesAnswers << QStringList{"/d/1", "/d/2", "/d/3"};
    click(ui.CmdAdCryptdfile);
    const QString name = ui.TxtEncrFileName->text();

    // Selects the middle entry, /d/2.
    ui.LstCryptFiles->setCurrentRow(1);
    remove();
    QCOMPARE(rows(*w), (QStringList{"/d/1", "/d/3"}));
    QCOMPARE(ui.LstCryptFiles->currentRow(), 0); // the first entry is selected next
    QVERIFY(ui.LstCryptFiles->item(0)->isSelected());
    // The window's input list must stay in step with the rows shown.
    QCOMPARE(w->inputList().entries(), rows(*w));
    QCOMPARE(w->listTag(), "d");
    QVERIFY(!ui.OptDirs->isEnabled());

    ui.LstCryptFiles->clearSelection();
    // With no selection every entry is removed, the tag is cleared and both options are unlocked.
    remove(); // nothing selected: everything goes
    QVERIFY(rows(*w).isEmpty());
    QVERIFY(w->inputList().isEmpty());
    QCOMPARE(w->listTag(), QString());
    QVERIFY(ui.OptFiles->isEnabled() && ui.OptDirs->isEnabled());
    QCOMPARE(ui.TxtEncrFileName->text(), name); // the container name stays

    // A removed path can be added again.
    fp->dialogs.filesAnswers << QStringList{"/d/1"};
    // The path is accepted again, so removal also cleared it from the duplicate check.
    click(ui.CmdAdCryptdfile);
    QCOMPARE(rows(*w), QStringList{"/d/1"});
}

void FCryptFilesTest::longPathsScrollSideways()
{
    // Default "/filee" opens the encrypt panel.
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // 1 + 20 × 22 + 8 = 449 characters, far wider than the list.
    const QString longPath = "/" + QString("very long folder name/").repeated(20) + "file.txt";
    fp->dialogs.filesAnswers << QStringList{longPath};
    click(ui.CmdAdCryptdfile);
    // Lets the list lay out so its scroll range reflects the long row.
    QCoreApplication::processEvents();
    QScrollBar* bar = ui.LstCryptFiles->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // The scroll range plus the visible width must cover the whole text's pixel width.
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
    // The list arguments also open Files, Encrypt.
    QCOMPARE(ui.TabStr->currentIndex(), 1);
    QCOMPARE(ui.TabFileCrypt->currentIndex(), 0);
}

void FCryptFilesTest::outputBrowseButton()
{
    // Default "/filee" opens the encrypt panel.
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    ui.TxtEncrFileName->setText("/typed.kuvo");
    click(ui.CmdBrowseCryptOut); // cancelled
    QCOMPARE(ui.TxtEncrFileName->text(), "/typed.kuvo");
    // The chosen name has no extension and stays as chosen.
    fp->dialogs.fileAnswers << "/chosen/name";
    click(ui.CmdBrowseCryptOut);
    QCOMPARE(ui.TxtEncrFileName->text(), "/chosen/name"); // no extension added
    // The browse button uses a save dialog titled with the product name and the container filter.
    QCOMPARE(fp->dialogs.calls.last().kind, "save");
    QCOMPARE(fp->dialogs.calls.last().title, "Kuvo-Crypt");
    QCOMPARE(fp->dialogs.calls.last().filter, text(txt::ContainerFilter));
}

// Creates the application and runs the class's private slots as test cases.
QTEST_MAIN(FCryptFilesTest)
