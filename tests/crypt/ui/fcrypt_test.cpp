// Crypt's main window as a whole: its controls and texts, the command line, the tab
// rules, the busy display and its clock, the layout in every language, the buttons.
#include "fcrypt_test.h"

namespace txt = kuvo::texts::crypt;

using namespace kuvo::test;

// Unlike the file panel cases, no temporary folder is made here.
void FCryptTest::init()
{
    kuvo::test::useCatalogue(QStringLiteral("crypt"), kuvo::kOffsetEnglish);
    owned = std::make_unique<FakePlatform>();
    fp = owned.get();
}

// --- Composition ---------------------------------------------------------------

void FCryptTest::controlsCarryDesignNamesAndTexts_data()
{
    QTest::addColumn<qint16>("offset");
    QTest::addColumn<QString>("encryptText");
    QTest::addColumn<QString>("firstTab");
    // Each row gives a language offset and the captions expected in that language.
    QTest::addRow("English") << kuvo::kOffsetEnglish << "Encrypt text"
                             << "Encrypt/Decrypt Text";
    QTest::addRow("German") << kuvo::kOffsetGerman << "Text verschlüsseln"
                            << "Text ver-/entschlüsseln";
    QTest::addRow("Spanish") << kuvo::kOffsetSpanish << "Cifrar texto"
                             << "Cifrar/descifrar texto";
}

void FCryptTest::controlsCarryDesignNamesAndTexts()
{
    QFETCH(qint16, offset);
    QFETCH(QString, encryptText);
    QFETCH(QString, firstTab);
    // Set before the window is built, so the window's texts come from that language.
    kuvo::LangOffset = offset;
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QCOMPARE(w->objectName(), "FCrypt");
    QCOMPARE(w->windowTitle(), QString::fromUtf8("Kuvo-Crypt SE™ Lite"));
    // Every named control must exist under its design name.
    const QStringList names = {
        "lblTitle",         "ucShape1",       "TabStr",          "Frame_0",         "Frame_1",
        "TabFileCrypt",     "FramFileEnrypt", "FramFileDecrypt", "FramePwd",        "FrameW",
        "CmdReturn",        "txtResults",     "Label2",          "LstCryptFiles",   "CmdAdCryptdfile",
        "CmdDelCryptFiles", "OptFiles",       "OptDirs",         "TxtEncrFileName", "CmdBrowseCryptOut",
        "ChkEraseEncr",     "TxtDecrFile",    "Command7",        "TxtDecrOutPath",  "CmdBrowseOutPath",
        "PictArbeitampel",  "ProgressBar1",   "ProgressBar2",    "CmdCancel",       "Label7",
        "TxtCode",          "ChkHPwd",        "cmdPassgen",      "Command3",        "LabCodeb",
        "Label1",           "PictAmpel",      "Shape1",          "Label3",          "Command1",
        "Command2",         "LblLink",        "Command4",        "Command5",        "CmdMail"};
    for (const QString& name : names)
        QVERIFY2(w->findChild<QWidget*>(name), qPrintable(name));
    // Six lamps (0 to 5), five count images (0 to 4), and five stars and five key places (1 to 5).
    for (int i = 0; i <= 5; ++i)
        QVERIFY(w->findChild<kuvo::Lamp*>(QStringLiteral("AmpelL_%1").arg(i)));
    for (int i = 0; i <= 4; ++i)
        QVERIFY(w->findChild<QLabel*>(QStringLiteral("ImgCount_%1").arg(i)));
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(w->findChild<QLabel*>(QStringLiteral("Stern_%1").arg(i)));
        QVERIFY(w->findChild<QLabel*>(QStringLiteral("SchlusselPlatz_%1").arg(i)));
    }
    // The busy clock's timer ticks every 800 ms.
    QCOMPARE(w->findChild<QTimer*>("TmrCount")->interval(), 800);
    QCOMPARE(w->findChild<QPushButton*>("Command1")->text(), encryptText);
    QCOMPARE(ui.TabStr->tabText(0), firstTab);
    QCOMPARE(ui.TabStr->tabText(1), text(txt::FilesTab));
    QCOMPARE(ui.TabFileCrypt->tabText(0), text(txt::EncryptTab));
    QCOMPARE(ui.TabFileCrypt->tabText(1), text(txt::DecryptTab));
    QCOMPARE(w->findChild<QLabel*>("Label7")->text(), text(txt::PleaseWaitCalculating));
    QCOMPARE(w->findChild<QCheckBox*>("ChkEraseEncr")->text(), text(txt::EraseInputsAfterwards));
    QCOMPARE(w->findChild<QLabel*>("lblTitle")->text(), "Kuvo-Crypt");
    // Nothing was left as a "#N" placeholder.
    for (auto* b : w->findChildren<QAbstractButton*>())
        QVERIFY2(!b->text().startsWith('#'), qPrintable(b->objectName()));
    for (auto* l : w->findChildren<QLabel*>())
        QVERIFY2(!l->text().startsWith('#'), qPrintable(l->objectName()));
}

// A fresh window: not busy, timer stopped, the empty passphrase rated, hidden passphrase, files
// mode, no list tag, no message.
void FCryptTest::startsIdleWithEmptyPassphraseRated()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(!shown(ui.FrameW));
    QVERIFY(shown(ui.PictAmpel));
    QVERIFY(!shown(ui.PictArbeitampel));
    QVERIFY(!ui.TmrCount->isActive());
    QCOMPARE(ui.Label3->text(), text(txt::VerdictNotSecure));
    QCOMPARE(lights(*w), "R--");
    QCOMPARE(keysShown(*w), 0);
    QVERIFY(ui.ChkHPwd->isChecked());
    QCOMPARE(ui.TxtCode->echoMode(), QLineEdit::Password);
    QVERIFY(ui.OptFiles->isChecked());
    QCOMPARE(w->listTag(), QString());
    QVERIFY(fp->dialogs.messages.isEmpty());
}

// --- Command line -----------------------------------------------------------------

void FCryptTest::commandLine_data()
{
    // Each row pairs a command line with the tabs, list, tag and fields it must set.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("mainTab");
    QTest::addColumn<int>("fileTab");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("optDirs");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("container");
    // An empty line leaves the window on the Text tab.
    QTest::addRow("none") << "" << 0 << 0 << QStringList() << true << ""
                          << ""
                          << "";
    // Switches are matched without regard to case.
    QTest::addRow("filee capitals") << "/FILEE" << 1 << 0 << QStringList() << true << ""
                                    << ""
                                    << "";
    // Letters after /filed still select Files, Decrypt.
    QTest::addRow("filed and letters") << "/filedxyz" << 1 << 1 << QStringList() << true << ""
                                       << ""
                                       << "";
    // Files are read up to /outputfile; the double space adds no entry, and the container name
    // keeps its space.
    QTest::addRow("setencrfiles") << "/setEncrFiles /a/x.txt  /b/y.txt /outputfile /out/my file.kuvo" << 1
                                  << 0 << QStringList{"/a/x.txt", "/b/y.txt"} << false << "d"
                                  << "/out/my file.kuvo"
                                  << "";
    // The second /a is refused as a duplicate.
    QTest::addRow("setencrfiles duplicate")
        << "/setencrfiles /a /a" << 1 << 0 << QStringList{"/a"} << false << "d"
        << ""
        << "";
    // /outputfile with nothing after it sets no name, and with no files OptDirs stays enabled.
    QTest::addRow("only outputfile") << "/setencrfiles /outputfile" << 1 << 0 << QStringList() << true << ""
                                     << ""
                                     << "";
    // Everything after the switch, spaces included, is the container to open.
    QTest::addRow("setdecrfile") << "/setdecrfile /my box/a b.kuvo" << 1 << 1 << QStringList() << true << ""
                                 << ""
                                 << "/my box/a b.kuvo";
    // Without a path the switch does nothing and the Text tab stays.
    QTest::addRow("setdecrfile no blank") << "/setdecrfile" << 0 << 0 << QStringList() << true << ""
                                          << ""
                                          << "";
}

void FCryptTest::commandLine()
{
    QFETCH(QString, line);
    QFETCH(int, mainTab);
    QFETCH(int, fileTab);
    QFETCH(QStringList, files);
    QFETCH(bool, optDirs);
    QFETCH(QString, tag);
    QFETCH(QString, output);
    QFETCH(QString, container);
    auto w = makeWindow(*fp, line);
    const CryptControls ui(*w);
    QCOMPARE(ui.TabStr->currentIndex(), mainTab);
    QCOMPARE(ui.TabFileCrypt->currentIndex(), fileTab);
    QStringList listed;
    for (int i = 0; i < ui.LstCryptFiles->count(); ++i)
        listed << ui.LstCryptFiles->item(i)->text();
    QCOMPARE(listed, files);
    QCOMPARE(ui.OptDirs->isEnabled(), optDirs);
    QCOMPARE(w->listTag(), tag);
    QCOMPARE(ui.TxtEncrFileName->text(), output);
    QCOMPARE(ui.TxtDecrFile->text(), container);
    // Only the panel for the chosen tab is shown.
    QCOMPARE(shown(ui.Frame[1]), mainTab == 1);
    QCOMPARE(shown(ui.FramFileDecrypt), fileTab == 1);
    // None of these lines shows a message.
    QVERIFY(fp->dialogs.messages.isEmpty());
}

void FCryptTest::usageBox()
{
    auto w = makeWindow(*fp, "/?");
    const CryptControls ui(*w);
    QCOMPARE(fp->dialogs.messages.size(), 1);
    const auto& m = fp->dialogs.messages.first();
    QCOMPARE(m.title, "Kuvo Crypt Lite");
    QCOMPARE(m.buttons, kuvo::Buttons::Ok);
    // The usage text names the running executable by its base name and uses a CR LF break.
    QCOMPARE(m.text, "Parameters for Kuvo Crypt:\r\n" +
                         QFileInfo(QCoreApplication::applicationFilePath()).baseName() +
                         " [/setEncrFiles <list of files> /outputfile <file>]|[/setDecrFile <file>]");
    QCOMPARE(ui.TabStr->currentIndex(), 0);
    QVERIFY(shown(ui.Command1));
}

// --- Tabs ----------------------------------------------------------------------------

void FCryptTest::tabRules_data()
{
    // Each row gives a tab pair and the controls that must then be visible.
    QTest::addColumn<int>("mainTab");
    QTest::addColumn<int>("fileTab");
    QTest::addColumn<QStringList>("visible");
    // These stay visible on every tab.
    const QStringList always = {"FramePwd", "CmdMail", "CmdReturn"};
    QTest::addRow("text") << 0 << 0 << always + QStringList{"Frame_0", "Command1", "Command2", "LblLink"};
    // On the Text tab the file sub-tab has no effect.
    QTest::addRow("text after decrypt tab")
        << 0 << 1 << always + QStringList{"Frame_0", "Command1", "Command2", "LblLink"};
    QTest::addRow("files encrypt") << 1 << 0 << always + QStringList{"Frame_1", "FramFileEnrypt", "Command4"};
    QTest::addRow("files decrypt") << 1 << 1
                                   << always + QStringList{"Frame_1", "FramFileDecrypt", "Command5"};
}

void FCryptTest::tabRules()
{
    QFETCH(int, mainTab);
    QFETCH(int, fileTab);
    QFETCH(QStringList, visible);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Visit the other panels first, so every rule is exercised by a change.
    ui.TabStr->setCurrentIndex(1 - mainTab);
    ui.TabFileCrypt->setCurrentIndex(1 - fileTab);
    ui.TabStr->setCurrentIndex(mainTab);
    ui.TabFileCrypt->setCurrentIndex(fileTab);
    const QStringList all = {"Frame_0",  "Frame_1",  "FramFileEnrypt", "FramFileDecrypt",
                             "Command1", "Command2", "LblLink",        "Command4",
                             "Command5", "FramePwd", "CmdMail",        "CmdReturn"};
    // Each control must be visible exactly when the row lists it.
    for (const QString& name : all)
        QVERIFY2(w->findChild<QWidget*>(name)->isVisible() == visible.contains(name), qPrintable(name));
}

// --- Busy display ---------------------------------------------------------------------

void FCryptTest::setBusyWithProgress()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // The clock reads this lamp's time, so the run starts at second 1000.
    ui.FrameW->secondOfDay = [] { return 1000; };
    // Preset so the check below shows SetBusy resetting both bars to their minimum.
    ui.ProgressBar1->setValue(40);
    ui.ProgressBar2->setValue(7);
    // false as the second argument: the busy panel with progress bars and clock.
    w->SetBusy(true, false);
    QVERIFY(w->isBusy());
    QVERIFY(ui.FrameW->isVisible());
    QVERIFY(!shown(ui.PictAmpel));
    for (QWidget* panel : {static_cast<QWidget*>(ui.Frame[0]), static_cast<QWidget*>(ui.Frame[1]),
                           static_cast<QWidget*>(ui.FramePwd)})
        QVERIFY(!panel->isEnabled());
    QVERIFY(ui.CmdCancel->isEnabled());
    // Cancel and Return stay usable while the panels are disabled.
    QVERIFY(ui.CmdReturn->isEnabled());
    QVERIFY(ui.ProgressBar1->isVisible() && ui.ProgressBar2->isVisible());
    QCOMPARE(ui.ProgressBar1->value(), ui.ProgressBar1->minimum());
    QCOMPARE(ui.ProgressBar2->value(), ui.ProgressBar2->minimum());
    QVERIFY(ui.TmrCount->isActive());
    QCOMPARE(ui.FrameW->clockStart(), 1000);
    QCOMPARE(clockText(*w), "00:00");
    QCOMPARE(w->cursor().shape(), Qt::WaitCursor);

    w->SetBusy(false, false);
    QVERIFY(!w->isBusy());
    QVERIFY(!shown(ui.FrameW));
    QVERIFY(shown(ui.PictAmpel));
    QVERIFY(!shown(ui.PictArbeitampel));
    QVERIFY(ui.Frame[0]->isEnabled() && ui.Frame[1]->isEnabled() && ui.FramePwd->isEnabled());
    QVERIFY(!ui.TmrCount->isActive());
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
}

void FCryptTest::setBusyWithoutProgress()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Shown first, to prove that SetBusy hides it.
    ui.PictArbeitampel->show();
    // true as the second argument: only the waiting text and Cancel, with no clock.
    w->SetBusy(true, true);
    QVERIFY(ui.FrameW->isVisible());
    QVERIFY(ui.Label7->isVisible());
    QVERIFY(ui.CmdCancel->isVisible());
    QVERIFY(!shown(ui.ProgressBar1) && !shown(ui.ProgressBar2));
    QVERIFY(!shown(ui.PictArbeitampel));
    for (QLabel* img : ui.ImgCount)
        QVERIFY(!shown(img));
    // Without progress the clock timer does not run.
    QVERIFY(!ui.TmrCount->isActive());
    QVERIFY(!ui.FramePwd->isEnabled());

    w->SetBusy(false, true);
    QVERIFY(!shown(ui.FrameW));
    QVERIFY(shown(ui.ProgressBar1) && shown(ui.ProgressBar2));
    for (QLabel* img : ui.ImgCount)
        QVERIFY(shown(img));
    QVERIFY(ui.FramePwd->isEnabled());
}

void FCryptTest::clockAcrossMidnight()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // 23:59:50, that is second 86390 of the day.
    int now = 23 * 3600 + 59 * 60 + 50;
    ui.FrameW->secondOfDay = [&now] { return now; };
    w->SetBusy(true, false);
    QCOMPARE(clockText(*w), "00:00");
    // Past midnight: 86400 − 86390 + 5 = 15 seconds, shown as 00:15.
    now = 5;
    ui.FrameW->TmrCount_Timer();
    QCOMPARE(clockText(*w), "00:15");
    // 15 + 70 = 85 seconds, shown as 01:25.
    now = 75;
    ui.FrameW->TmrCount_Timer();
    QCOMPARE(clockText(*w), "01:25");
    w->SetBusy(false, false);
}

void FCryptTest::clockMinutesWrapAfter99()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    int now = 3000;
    ui.FrameW->secondOfDay = [&now] { return now; };
    w->SetBusy(true, false);
    // 99 × 60 + 59 = 5999 seconds later, the largest time shown.
    now += 99 * 60 + 59;
    ui.FrameW->TmrCount_Timer();
    QCOMPARE(clockText(*w), "99:59");
    QCOMPARE(ui.FrameW->clockMinutes(), qint16(99));
    // 6000 seconds is 100 minutes, which shows as 00:00 with the minute count back at 0.
    now += 1;
    ui.FrameW->TmrCount_Timer();
    QCOMPARE(clockText(*w), "00:00");
    QCOMPARE(ui.FrameW->clockMinutes(), qint16(0));
    // 61 more seconds: 01:01.
    now += 61;
    ui.FrameW->TmrCount_Timer();
    QCOMPARE(clockText(*w), "01:01");
    // A new run starts from zero again.
    w->SetBusy(false, false);
    w->SetBusy(true, false);
    QCOMPARE(clockText(*w), "00:00");
    w->SetBusy(false, false);
}

// --- Layout --------------------------------------------------------------------------------

void FCryptTest::layoutFitsInEveryLanguage_data()
{
    // Three languages times five states give fifteen rows, tagged for example "de busy".
    QTest::addColumn<qint16>("offset");
    QTest::addColumn<QString>("state");
    for (auto [lang, offset] : {std::pair{"en", kuvo::kOffsetEnglish}, std::pair{"de", kuvo::kOffsetGerman},
                                std::pair{"es", kuvo::kOffsetSpanish}})
        for (const char* state : {"text", "encrypt", "decrypt", "busy", "keys"})
            QTest::addRow("%s %s", lang, state) << offset << QString(state);
}

// No visible named control overlaps a visible named sibling, leaves its parent, or cuts its caption.
void FCryptTest::layoutFitsInEveryLanguage()
{
    QFETCH(qint16, offset);
    QFETCH(QString, state);
    kuvo::LangOffset = offset;
    // "encrypt" and "decrypt" open their file panels; the other states open on the Text tab.
    auto w = makeWindow(*fp, state == "encrypt" ? "/filee" : state == "decrypt" ? "/filed" : "");
    const CryptControls ui(*w);
    // A strong passphrase, so the keys and verdict of the top band are shown.
    ui.TxtCode->setText(QString("Ab1{").repeated(8));
    // Eleven characters give the middle band instead.
    if (state == "keys")
        ui.TxtCode->setText("Abcdefghij1"); // the longest verdict of the middle band
    if (state == "busy") {
        ui.PictArbeitampel->show();
        w->SetBusy(true, false);
    }
    // Lets the layout settle before geometry is measured.
    QCoreApplication::processEvents();
    // Only controls whose names start with a letter, so unnamed widgets are skipped.
    const QList<QWidget*> controls = w->findChildren<QWidget*>(QRegularExpression("^[A-Za-z]"));
    // The pair is sorted by name, so "SchlusselPlatz_3|Stern_3" passes (same last digit) and
    // "AmpelL_2|Shape1" passes as a lamp in its housing.
    auto allowedOverlap = [](const QString& a, const QString& b) {
        const QString pair = a < b ? a + "|" + b : b + "|" + a;
        // The busy panel covers the working area; a key and its empty place share a spot; lamps sit in their
        // housing.
        return pair.contains("FrameW") || (pair.startsWith("SchlusselPlatz_") && a.right(1) == b.right(1)) ||
               (pair.startsWith("AmpelL_") && pair.contains("|Shape"));
    };
    for (QWidget* c : controls) {
        if (!c->isVisible() || qobject_cast<QTimer*>(c) || c->objectName().startsWith("qt_"))
            continue;
        const QString name = c->objectName();
        QWidget* parent = c->parentWidget();
        // Direct children of the window are not checked against its bounds.
        if (parent != w.get())
            QVERIFY2(parent->rect().contains(c->geometry()), qPrintable(name + " leaves its parent"));
        // Only text labels; pixmap labels are left out.
        if (auto* label = qobject_cast<QLabel*>(c); label && label->pixmap().isNull()) {
            if (label->wordWrap())
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(name + " cut"));
            else
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(name + " cut"));
        }
        // Push buttons need their caption width plus 12 pixels.
        if (auto* push = qobject_cast<QPushButton*>(c))
            QVERIFY2(push->width() >= push->fontMetrics().horizontalAdvance(push->text()) + 12,
                     qPrintable(name + " cut"));
        else if (auto* button = qobject_cast<QAbstractButton*>(c))
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(name + " cut"));
        // Only siblings under the same parent are compared.
        for (QWidget* other : controls) {
            if (other == c || other->parentWidget() != parent || !other->isVisible() ||
                other->objectName().startsWith("qt_") || allowedOverlap(name, other->objectName()))
                continue;
            QVERIFY2(!c->geometry().intersects(other->geometry()),
                     qPrintable(name + " overlaps " + other->objectName()));
        }
    }
    // With KUVO_SHOT_DIR set, each row saves a screenshot named after its tag, e.g. "en-busy.png".
    const QString shots = qEnvironmentVariable("KUVO_SHOT_DIR");
    if (!shots.isEmpty())
        w->grab().save(QDir(shots).filePath(QString(QTest::currentDataTag()).replace(' ', '-') + ".png"));
    if (state == "busy")
        w->SetBusy(false, false);
}

// --- Buttons -------------------------------------------------------------------------------

void FCryptTest::returnToMainMenu()
{
    // The button behaves the same whether the launcher starts or is reported not found.
    for (bool startFails : {false, true}) {
        // A separate fake platform per round, so each round counts its own starts and messages.
        FakePlatform local;
        if (startFails)
            local.processes.results["varnhold"] =
                kuvo::StartResult{kuvo::StartResult::Status::NotFound, "none"};
        auto w = makeWindow(local);
        const CryptControls ui(*w);
        click(ui.CmdReturn);
        // Exactly one start of "varnhold", with no arguments.
        QCOMPARE(local.processes.started.size(), 1);
        QCOMPARE(local.processes.started[0].program, "varnhold");
        QVERIFY(local.processes.started[0].arguments.isEmpty());
        // The window is hidden in both rounds and shows no message, even when the start failed.
        QVERIFY(!w->isVisible());
        QVERIFY(local.dialogs.messages.isEmpty());
    }
}

void FCryptTest::onlineLink()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    click(ui.LblLink);
    // A single Ok message comes before the page is opened.
    QCOMPARE(fp->dialogs.texts(), QStringList{text(txt::AuthorizeCertificate)});
    QCOMPARE(fp->dialogs.messages[0].buttons, kuvo::Buttons::Ok);
    QCOMPARE(fp->desktop.opened.size(), 1);
    // Only the scheme and path of the opened address are checked.
    QCOMPARE(fp->desktop.opened[0].scheme(), "https");
    QCOMPARE(fp->desktop.opened[0].path(), "/crypt/crypt.php");
}

void FCryptTest::fileAndFolderHelpers()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // FileExists holds only for an existing file: a folder, an empty path or a missing path all
    // fail; DirExists holds only for a folder.
    QVERIFY(FCrypt::FileExists(file));
    QVERIFY(!FCrypt::FileExists(dir.path()));
    QVERIFY(!FCrypt::FileExists(""));
    QVERIFY(!FCrypt::FileExists(dir.filePath("missing")));
    QVERIFY(FCrypt::DirExists(dir.path()));
    QVERIFY(!FCrypt::DirExists(file));
    QVERIFY(!FCrypt::DirExists(dir.filePath("missing")));

    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Two answers: the folder, then an empty answer.
    fp->dialogs.fileAnswers << dir.path() << "";
    QCOMPARE(w->BrowseForFolder("pick"), dir.path());
    // An empty answer returns an empty result, and each call opens a folder dialog with the given
    // title.
    QCOMPARE(w->BrowseForFolder(""), QString());
    QCOMPARE(fp->dialogs.calls.size(), 2);
    QCOMPARE(fp->dialogs.calls[0].kind, "folder");
    QCOMPARE(fp->dialogs.calls[0].title, "pick");

    // An empty path is ignored, the exact repeat refused, and "/x/A" kept as distinct, giving two
    // rows.
    w->AddUniqueFile("");
    w->AddUniqueFile("/x/a");
    w->AddUniqueFile("/x/a");
    w->AddUniqueFile("/x/A");
    QCOMPARE(ui.LstCryptFiles->count(), 2);
}

QTEST_MAIN(FCryptTest)
