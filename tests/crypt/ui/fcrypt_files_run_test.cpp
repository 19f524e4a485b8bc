// Encrypting files into a container and restoring it through the window: round trips,
// refusals, the overwrite question, Cancel, the working light, the output folder.
#include "fcrypt_files_test.h"

namespace txt = kuvo::texts::crypt;

using kuvo::Answer;

using namespace kuvo::test;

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
