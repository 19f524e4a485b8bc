// First-run language, the options dialog and the about window.
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QtTest>

#include "common/core/catalogue.h"
#include "common/core/links.h"
#include "common/widgets/platform/qtplatform.h"
#include "launcher/form1.h"
#include "launcher/frminfo.h"
#include "launcher/frmopt.h"
#include "launcher/language.h"
#include "launcher_test_util.h"
#include "texts_launcher.h"

namespace txt = kuvo::texts::launcher;

using namespace kuvo;
using kuvo::test::FakePlatform;

namespace {

// Backdates ml.ini so that any later write shows in its modification time.
QDateTime backdateLangFile()
{
    // setFileTime works only on an open file, so the file is opened first. If either step fails
    // the run stops, because the later time comparisons would mean nothing.
    QFile f(langFilePath());
    // Two days back is far enough that a write made during the test gives a later time, whatever
    // the file system's time resolution.
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(old, QFileDevice::FileModificationTime))
        qFatal("cannot backdate %s", qPrintable(langFilePath()));
    f.close();
    // Returns the time as the file system reports it rather than `old`, so it compares like for
    // like with langFileTime.
    return QFileInfo(langFilePath()).lastModified();
}

// A new QFileInfo on each call, so the time is read from disk again rather than taken from an
// earlier object.
QDateTime langFileTime()
{
    return QFileInfo(langFilePath()).lastModified();
}

// Clicks the wizard's Options button and returns the dialog found among the form's children by
// object name. The result is null if no dialog was made, which every caller checks with QVERIFY
// before using it.
QDialog* openOptions(Form1& form)
{
    QTest::mouseClick(form.findChild<QPushButton*>("cmdOptions"), Qt::LeftButton);
    return form.findChild<QDialog*>("FrmOpt");
}

} // namespace

// Each slot is one Qt Test case, and each _data slot supplies the rows for the slot of the same
// name without the suffix. init and cleanup run around every case and every row.
class OptionsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstRunLanguage_data();
    void firstRunLanguage();
    void languageSets();
    void aboutBesideWizard_data();
    void aboutBesideWizard();
    void secondStartDoesNotDetect();
    void firstRunWithUnwritableSetting();

    void optionsOpeningIndex_data();
    void optionsOpeningIndex();
    void okWithoutChangeWritesNothing();
    void okWithChangeWritesAndTellsInOldLanguage();
    void cancelAfterChangeWritesNothing();
    void okWithUnwritableSetting();
    void themeHint_data();
    void themeHint();
    void aboutFromOptions();
    void noThemeHintOnLinuxDesktops_data();
    void noThemeHintOnLinuxDesktops();

    void aboutWindow_data();
    void aboutWindow();
};

void OptionsTest::init()
{
    // Every case starts from the English catalogue and a stored "0". Cases that need another start
    // overwrite the file or remove it.
    test::useCatalogue("launcher", kOffsetEnglish);
    test::writeLangFileBytes("0");
}

void OptionsTest::cleanup()
{
    // The folder left by blockLangFile is removed before the file, so the next case finds neither
    // a folder nor a file at the path.
    test::unblockLangFile();
    test::removeLangFile();
}

void OptionsTest::firstRunLanguage_data()
{
    // Columns are the system language id, the bytes the first run must store, the LangOffset it
    // must set and the Next caption it must show.
    QTest::addColumn<int>("langId");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("next");
    // German territories, and also the neutral German id, store "1" with offset 0. Spanish
    // territories store "2" with 1900. Neutral Spanish, English and French fall back to "0" with
    // 900.
    QTest::addRow("0x0807 German Switzerland") << 0x0807 << QByteArray("1") << 0 << "&Weiter >";
    QTest::addRow("0x0007 neutral German") << 0x0007 << QByteArray("1") << 0 << "&Weiter >";
    QTest::addRow("0x4C0A Spanish Nicaragua") << 0x4C0A << QByteArray("2") << 1900 << "&Seguir >";
    QTest::addRow("0x500A Spanish Puerto Rico") << 0x500A << QByteArray("2") << 1900 << "&Seguir >";
    QTest::addRow("0x000A neutral Spanish") << 0x000A << QByteArray("0") << 900 << "&Next >";
    QTest::addRow("0x0409 English US") << 0x0409 << QByteArray("0") << 900 << "&Next >";
    QTest::addRow("0x040C French") << 0x040C << QByteArray("0") << 900 << "&Next >";
}

void OptionsTest::firstRunLanguage()
{
    QFETCH(int, langId);
    QFETCH(QByteArray, stored);
    QFETCH(int, offset);
    QFETCH(QString, next);
    // With no language file the launcher takes the first-run path, detecting, storing and using
    // the language before the form is shown.
    test::removeLangFile();
    FakePlatform fp;
    fp.system.langId = quint16(langId);
    Form1 form(fp.platform());
    QCOMPARE(test::langFileBytes(), stored);
    QCOMPARE(int(LangOffset), offset);
    QCOMPARE(form.findChild<QPushButton*>("CmdNext")->text(), next);
    QVERIFY(form.languageStart().firstRun);

    form.show();
    // Retried until QTRY's timeout, so the about window may be opened from the event loop after
    // show returns.
    QTRY_VERIFY(form.findChild<QDialog*>("FrmInfo"));
    auto* about = form.findChild<QDialog*>("FrmInfo");
    QVERIFY(about->isVisible());
    QVERIFY(!about->isModal());
    // The whole frame, title bar included, must lie in the screen's available area.
    QVERIFY(form.screen()->availableGeometry().contains(about->frameGeometry()));
    QVERIFY(fp.dialogs.messages.isEmpty());
}

void OptionsTest::languageSets()
{
    using launcher::LangIndex;
    using launcher::languageForSystemId;
    // The six German ids accepted; 0x1407 is accepted while 0x1807, listed below, is not.
    for (quint16 id : {0x0407, 0x0007, 0x0C07, 0x0807, 0x1007, 0x1407})
        QCOMPARE(languageForSystemId(id), LangIndex::German);
    // 1034 + 1024k runs from 0x040A at k = 0 to 0x500A at k = 19, all with low byte 0x0A. The next
    // step, 0x540A, and the neutral 0x000A one step below are checked below to map to English.
    for (int k = 0; k < 20; ++k)
        QCOMPARE(languageForSystemId(quint16(1034 + 1024 * k)), LangIndex::Spanish);
    // Neither the neutral ids nor other territories of the same languages.
    for (quint16 id : {0x000A, 0x540A, 0x1807, 0x0009, 0x0809, 0x0410, 0x0000, 0xFFFF})
        QCOMPARE(languageForSystemId(id), LangIndex::English);
}

void OptionsTest::aboutBesideWizard_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("wizard");
    QTest::addColumn<QPoint>("wizardAt");
    QTest::addColumn<QPoint>("aboutAt");
    // The about window is 403 by 480 with a gap of 16 (see aboutBesideWizard), so the pair is 529
    // + 16 + 403 = 948 wide. When it fits nowhere else it is centred: on a 1280 screen (1280 -
    // 948) / 2 = 166 for the wizard and 166 + 545 = 711 for the about window.
    const QRect wide(0, 0, 1920, 1080);
    // Right edge 695 + 529 = 1224, plus 16 is 1240, and 1240 + 403 = 1643 fits in 1920. The wizard
    // stays put.
    QTest::addRow("room on the right")
        << wide << QRect(695, 329, 529, 421) << QPoint(695, 329) << QPoint(1240, 329);
    // On the right, 1845 + 403 would pass 1920. On the left, 1300 - 16 - 403 = 881, and the wizard
    // does not move.
    QTest::addRow("room on the left only")
        << wide << QRect(1300, 100, 529, 421) << QPoint(1300, 100) << QPoint(881, 100);
    // 1280 wide, wizard centred: neither side has room, so the pair moves to the middle.
    QTest::addRow("pair to the middle")
        << QRect(0, 0, 1280, 900) << QRect(375, 239, 529, 421) << QPoint(166, 239) << QPoint(711, 239);
    // 800 is less than 948, so the wizard stays and the about window is pushed against the right
    // edge: 800 - 403 = 397, overlapping the wizard.
    QTest::addRow("screen too narrow")
        << QRect(0, 0, 800, 600) << QRect(135, 89, 529, 421) << QPoint(135, 89) << QPoint(397, 89);
    // The screen is lower than the wizard, but the wizard keeps y = 0 and the about window takes
    // its top; x is 100 + 529 + 16 = 645.
    QTest::addRow("kept on a low screen")
        << QRect(0, 0, 1920, 400) << QRect(100, 0, 529, 421) << QPoint(100, 0) << QPoint(645, 0);
    // The same as the centred row, shifted by the screen's left edge: 1920 + 166 = 2086 and 2086 +
    // 545 = 2631.
    QTest::addRow("second screen") << QRect(1920, 0, 1280, 900) << QRect(2295, 239, 529, 421)
                                   << QPoint(2086, 239) << QPoint(2631, 239);
}

void OptionsTest::aboutBesideWizard()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, wizard);
    QFETCH(QPoint, wizardAt);
    QFETCH(QPoint, aboutAt);
    const QSize about(403, 480);
    const auto place = launcher::placeBeside(screen, wizard, about, 16);
    QCOMPARE(place.wizard, wizardAt);
    QCOMPARE(place.window, aboutAt);
    // No overlap is required only where the pair fits side by side; the narrow-screen row overlaps
    // on purpose.
    if (screen.width() >= wizard.width() + 16 + about.width())
        QVERIFY(!QRect(place.window, about).intersects(QRect(place.wizard, wizard.size())));
}

void OptionsTest::secondStartDoesNotDetect()
{
    test::writeLangFileBytes("2");
    // Backdated before the form is built, so any write during start-up would move the time.
    const QDateTime before = backdateLangFile();
    FakePlatform fp;
    fp.system.langId = 0x0407;
    Form1 form(fp.platform());
    form.show();
    // A negative check: the short wait lets any deferred first-run work run before the file and
    // the about window are inspected.
    QTest::qWait(50);
    // The stored "2" wins over the German system id.
    QCOMPARE(int(LangOffset), int(kOffsetSpanish));
    QCOMPARE(test::langFileBytes(), QByteArray("2"));
    QCOMPARE(langFileTime(), before);
    QVERIFY(!form.languageStart().firstRun);
    QVERIFY(!form.findChild<QDialog*>("FrmInfo"));
}

void OptionsTest::firstRunWithUnwritableSetting()
{
    // A folder at the path makes both reading and writing fail, even for root. 0x0C07 is one of
    // the German ids in languageSets.
    test::blockLangFile();
    FakePlatform fp;
    fp.system.langId = 0x0C07;
    Form1 form(fp.platform());
    form.show();
    // Retried, since the message may come from the event loop after show.
    QTRY_COMPARE(fp.dialogs.messages.size(), 1);
    // The message comes in the detected language, and the launcher goes on in it.
    QCOMPARE(fp.dialogs.messages[0].title, QString("Kuvo Security Tools Lite"));
    QVERIFY2(
        fp.dialogs.messages[0].text.startsWith("Die Spracheinstellung konnte nicht gespeichert werden: "),
        qPrintable(fp.dialogs.messages[0].text));
    QVERIFY(fp.dialogs.messages[0].text.contains("ml.ini"));
    QCOMPARE(int(LangOffset), int(kOffsetGerman));
    QCOMPARE(form.findChild<QPushButton*>("CmdNext")->text(), QString("&Weiter >"));
    QVERIFY(form.isVisible());
    QVERIFY(form.findChild<QDialog*>("FrmInfo"));
}

void OptionsTest::optionsOpeningIndex_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("index");
    QTest::addRow("english") << QByteArray("0") << 0;
    QTest::addRow("german") << QByteArray("1") << 1;
    // Only the first byte counts: "2xyz" opens at index 2.
    QTest::addRow("spanish with tail") << QByteArray("2xyz") << 2;
}

void OptionsTest::optionsOpeningIndex()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, index);
    test::writeLangFileBytes(stored);
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    QDialog* options = openOptions(form);
    QVERIFY(options);
    FIND(cmb, QComboBox, *options, "CmbLang");
    QCOMPARE(cmb->count(), 3);
    QCOMPARE(cmb->itemText(0), QString("English"));
    QCOMPARE(cmb->itemText(1), QString("Deutsch"));
    QCOMPARE(cmb->itemText(2), QString("Español"));
    QVERIFY(!cmb->isEditable());
    QCOMPARE(cmb->currentIndex(), index);
    QCOMPARE(options->windowTitle(), LoadText(txt::Options));
    QCOMPARE(options->findChild<QPushButton*>("CmdAbout")->text(), LoadText(txt::About));
}

void OptionsTest::okWithoutChangeWritesNothing()
{
    test::writeLangFileBytes("1");
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    // Backdated after start-up and before the dialog opens, so only a write made by OK would
    // change the time.
    const QDateTime before = backdateLangFile();
    QDialog* options = openOptions(form);
    QVERIFY(options);
    QTest::mouseClick(options->findChild<QPushButton*>("CmdOk"), Qt::LeftButton);
    QTRY_VERIFY(!form.findChild<QDialog*>("FrmOpt"));
    QCOMPARE(langFileTime(), before);
    QVERIFY(fp.dialogs.messages.isEmpty());
}

void OptionsTest::okWithChangeWritesAndTellsInOldLanguage()
{
    // Only the leading digit is rewritten: "0tail" becomes "1tail" and the bytes after it stay.
    test::writeLangFileBytes("0tail");
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    QDialog* options = openOptions(form);
    QVERIFY(options);
    options->findChild<QComboBox*>("CmbLang")->setCurrentIndex(1);
    QTest::mouseClick(options->findChild<QPushButton*>("CmdOk"), Qt::LeftButton);
    QCOMPARE(test::langFileBytes(), QByteArray("1tail"));
    // The restart notice is in English, the language the launcher runs in, not the newly chosen
    // German.
    QCOMPARE(fp.dialogs.texts(),
             QStringList{"You need to restart the software to apply the language settings."});
    QCOMPARE(fp.dialogs.messages[0].title, QString("Kuvo Security Tools Lite"));
    // The running launcher keeps its language.
    QCOMPARE(int(LangOffset), int(kOffsetEnglish));
    QCOMPARE(form.findChild<QPushButton*>("CmdNext")->text(), QString("&Next >"));
    QTRY_VERIFY(!form.findChild<QDialog*>("FrmOpt"));
    // Opening again shows the stored choice.
    options = openOptions(form);
    QCOMPARE(options->findChild<QComboBox*>("CmbLang")->currentIndex(), 1);
}

void OptionsTest::cancelAfterChangeWritesNothing()
{
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    const QDateTime before = backdateLangFile();
    // Both ways of cancelling, the Cancel button and then Escape, each after choosing Spanish. The
    // file must still hold the "0" written by init, with its old time.
    for (bool byKey : {false, true}) {
        QDialog* options = openOptions(form);
        QVERIFY(options);
        options->findChild<QComboBox*>("CmbLang")->setCurrentIndex(2);
        if (byKey)
            QTest::keyClick(options, Qt::Key_Escape);
        else
            QTest::mouseClick(options->findChild<QPushButton*>("CmdCancel"), Qt::LeftButton);
        QTRY_VERIFY(!form.findChild<QDialog*>("FrmOpt"));
    }
    QCOMPARE(langFileTime(), before);
    QCOMPARE(test::langFileBytes(), QByteArray("0"));
    QVERIFY(fp.dialogs.messages.isEmpty());
}

void OptionsTest::okWithUnwritableSetting()
{
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    QDialog* options = openOptions(form);
    QVERIFY(options);
    // Blocked only after the dialog is open, so start-up reads the setting normally and only the
    // write on OK fails.
    test::blockLangFile();
    options->findChild<QComboBox*>("CmbLang")->setCurrentIndex(2);
    QTest::mouseClick(options->findChild<QPushButton*>("CmdOk"), Qt::LeftButton);
    QCOMPARE(fp.dialogs.messages.size(), 1);
    QVERIFY2(fp.dialogs.messages[0].text.startsWith("The language setting could not be saved: "),
             qPrintable(fp.dialogs.messages[0].text));
    QVERIFY(fp.dialogs.messages[0].text.contains("ml.ini"));
    // A failed save leaves the running language as it was.
    QCOMPARE(int(LangOffset), int(kOffsetEnglish));
    QVERIFY(form.isVisible());
}

void OptionsTest::themeHint_data()
{
    QTest::addColumn<int>("styles"); // -1: the question cannot be answered
    QTest::addColumn<bool>("hint");
    QTest::addRow("styled") << 1 << false;
    QTest::addRow("unstyled") << 0 << true;
    // An unknown answer counts as no reason for the hint, like the styled case.
    QTest::addRow("unknown") << -1 << false;
}

void OptionsTest::themeHint()
{
    QFETCH(int, styles);
    QFETCH(bool, hint);
    test::writeLangFileBytes("1");
    FakePlatform fp;
    // Maps the row to the fake answer: 1 gives true, 0 gives false, -1 gives no answer.
    fp.system.styles = styles < 0 ? std::nullopt : std::optional<bool>(styles == 1);
    Form1 form(fp.platform());
    form.show();
    QDialog* options = openOptions(form);
    QVERIFY(options);
    FIND(lblTheme, QLabel, *options, "LblTheme");
    FIND(control, QPushButton, *options, "CmdControl");
    QCOMPARE(control->isVisible(), hint);
    QCOMPARE(lblTheme->text(), hint ? LoadText(txt::ThemeHint) : QString());
    if (hint) {
        // The caption is in German, the language stored for this case.
        QCOMPARE(control->text(), QString("Systemsteuerung öffnen"));
        QTest::mouseClick(control, Qt::LeftButton);
        // The click is passed to the desktop as one request for its appearance settings, and the
        // options stay open.
        QCOMPARE(fp.desktop.appearanceRequests, 1);
        QVERIFY(options->isVisible());
    }
}

void OptionsTest::aboutFromOptions()
{
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    QDialog* options = openOptions(form);
    QVERIFY(options);
    QTest::mouseClick(options->findChild<QPushButton*>("CmdAbout"), Qt::LeftButton);
    // The about window opened from the options is a child of the form, not of the options dialog,
    // and both stay open since neither is modal.
    auto* about = form.findChild<QDialog*>("FrmInfo");
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QVERIFY(options->isVisible());
    QVERIFY(!about->isModal());
}

void OptionsTest::noThemeHintOnLinuxDesktops_data()
{
    // Qt's own styles, used where a desktop gives no style of its own (GNOME,
    // Xfce, a bare X session), and whatever this test runs under.
    QTest::addColumn<QString>("style");
    QTest::addRow("fusion") << "Fusion";
    QTest::addRow("windows") << "Windows";
    // An empty name keeps whatever style the application already has.
    QTest::addRow("current") << QString();
}

void OptionsTest::noThemeHintOnLinuxDesktops()
{
    QFETCH(QString, style);
    if (!style.isEmpty()) {
        // Checked first so that a style the build lacks fails the row instead of silently leaving
        // the current style in place.
        QVERIFY(QStyleFactory::keys().contains(style, Qt::CaseInsensitive));
        QApplication::setStyle(style);
    }
    // No Linux desktop has a switch for styles that are off: the real platform
    // never says so, and the dialog shows neither the hint nor its button.
    LinuxSystemInfo system;
    QCOMPARE(system.visualStylesActive(), std::optional<bool>());
    FakePlatform fp;
    Platform platform = fp.platform();
    // Only the system part is real; dialogs and the rest stay fake.
    platform.system = &system;
    // The dialog is built on its own, without a Form1.
    FrmOpt options(platform);
    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    FIND(lblTheme, QLabel, options, "LblTheme");
    FIND(control, QPushButton, options, "CmdControl");
    QVERIFY(lblTheme->text().isEmpty());
    QVERIFY(!control->isVisible());
}

void OptionsTest::aboutWindow_data()
{
    QTest::addColumn<QByteArray>("digit");
    QTest::addColumn<QString>("version");
    QTest::addRow("english") << QByteArray("0") << "Version 1.1.6";
    QTest::addRow("spanish") << QByteArray("2") << "Versión 1.1.6";
}

void OptionsTest::aboutWindow()
{
    QFETCH(QByteArray, digit);
    QFETCH(QString, version);
    // The stored digit picks the about window's language, seen in the version label below.
    test::writeLangFileBytes(digit);
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    // showAbout returns the window, so it can be opened again after it has been closed.
    FrmInfo* about = form.showAbout();
    QVERIFY(about->isVisible());
    QCOMPARE(about->windowTitle(), QString("Kuvo"));
    QCOMPARE(about->size(), QSize(403, 480));
    FIND(ver, QLabel, *about, "LblVer");
    QCOMPARE(ver->text(), version);
    FIND(name, QLabel, *about, "Label3");
    QVERIFY(name->font().bold());
    QVERIFY(!name->text().isEmpty());
    FIND(picture, QLabel, *about, "Image1");
    QCOMPARE(picture->pixmap().size(), QSize(48, 48));
    // The two notices are checked only for being non-empty, not for their wording.
    for (const char* notice : {"Label4", "Label5"})
        QVERIFY2(!about->findChild<QLabel*>(notice)->text().isEmpty(), notice);

    FIND(link, QLabel, *about, "Label2_0");
    QCOMPARE(link->text(), makerSiteUrl());
    QVERIFY(link->font().underline());
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    // A click on the link goes to the fake desktop as exactly one opened URL.
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(fp.desktop.opened, QList<QUrl>{QUrl(makerSiteUrl())});

    FIND(ok, QPushButton, *about, "Command1");
    QCOMPARE(ok->text(), QString("OK"));
    QVERIFY(ok->isDefault());
    QTest::keyClick(about, Qt::Key_Escape);
    // Waiting until findChild finds nothing shows the window has left the form's children, not
    // merely been hidden.
    QTRY_VERIFY(!form.findChild<QDialog*>("FrmInfo"));
    about = form.showAbout();
    // Return presses the default OK button and closes the window just as Escape did.
    QTest::keyClick(about, Qt::Key_Return);
    QTRY_VERIFY(!form.findChild<QDialog*>("FrmInfo"));
    QVERIFY(form.isVisible());
}

// Creates the QApplication and runs every private slot in declaration order.
QTEST_MAIN(OptionsTest)
#include "options_test.moc"
