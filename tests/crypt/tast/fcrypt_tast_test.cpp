// The screen keyboard and Send by mail as the main window offers them.
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "crypt/core/passphrase_rating.h"
#include "crypt/ui/fcrypt.h"
#include "crypt/ui/frmtast.h"
#include "tests/crypt/ui/crypt_controls.h"
#include "tests/support/fake_platform.h"

using namespace Qt::StringLiterals;
using kuvo::test::CryptControls;
using kuvo::test::FakePlatform;

namespace {

// Builds the main window on the fake platform, with findDataFile returning an empty string for any
// name. It then shows the window and waits for it to be exposed; a failed wait only warns, so the
// tests still run.
std::unique_ptr<FCrypt> makeWindow(FakePlatform& fp)
{
    auto w = std::make_unique<FCrypt>(fp.platform(), QString());
    w->findDataFile = [](const QString&) { return QString(); };
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// Counts the visible rating stars Stern[1] to Stern[5]; index 0 is not looked at. The count is
// compared against PassphraseRating::keys.
int keysShown(const FCrypt& w)
{
    const CryptControls ui(w);
    int n = 0;
    for (int i = 1; i <= 5; ++i)
        n += !ui.Stern[std::size_t(i)]->isHidden();
    return n;
}

// Finds a key by its object name cmdNr_<index>; findChild returns null when no such key exists.
QPushButton* key(FrmTast* kb, int index)
{
    return kb->findChild<QPushButton*>(u"cmdNr_%1"_s.arg(index));
}

} // namespace

// Drives the screen keyboard and the mail button through the main window itself, rather than
// calling them directly.
class FCryptTastTest : public QObject {
    Q_OBJECT

private slots:
    // Every test starts in English; mailOnTheFileTab switches to German before it builds its
    // window.
    void init() { kuvo::test::useCatalogue(u"crypt"_s, kuvo::kOffsetEnglish); }

    void screenKeyboardTypesIntoThePassphraseBox();
    void mailOnTheTextTab();
    void mailOnTheFileTab();
};

void FCryptTastTest::screenKeyboardTypesIntoThePassphraseBox()
{
    FakePlatform fp;
    // This layout id makes the keyboard open with the German key set, as the keySet check below
    // confirms.
    fp.system.keyboardId = 0x0407;
    auto w = makeWindow(fp);
    const CryptControls ui(*w);
    // Command3 is the button that opens the screen keyboard; the keyboard is then found as a child
    // of the main window.
    QTest::mouseClick(ui.Command3, Qt::LeftButton);
    auto* kb = w->findChild<FrmTast*>();
    QVERIFY(kb);
    QVERIFY(kb->isVisible());
    QCOMPARE(kb->keySet(), FrmTast::KeySet::German);
    QCOMPARE(kb->windowTitle(), u"Screen Keyboard"_s);
    // Where the screen has room, beside the window: it covers none of the gauge,
    // the verdict and the buttons the user needs next.
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(kb->frameGeometry()));
    // Each control here is mapped to screen coordinates and must not overlap the keyboard's frame,
    // which is also in screen coordinates.
    for (const char* name : {"TxtCode", "PictAmpel", "Stern_5", "SchlusselPlatz_1", "Label3", "Command1",
                             "Command2", "CmdMail", "cmdPassgen"}) {
        auto* control = w->findChild<QWidget*>(name);
        QVERIFY(control);
        const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
        QVERIFY2(!kb->frameGeometry().intersects(global), name);
    }

    // A second click keeps the one keyboard.
    QTest::mouseClick(ui.Command3, Qt::LeftButton);
    // findChildren counts every FrmTast below the window, so exactly one means the second click
    // reused the first keyboard.
    QCOMPARE(w->findChildren<FrmTast*>().size(), 1);

    // Every key leaves the gauge showing the rating of the box's new text.
    ui.TxtCode->setText(u"Start"_s);
    // Shift (67) turns on capitals for Ö (47), and the next 67 turns them off for "a" (19). Later,
    // 53 types "*" and the backspace 12 straight after removes it, which is why no "*" is in the
    // final text. Each step is checked against a fresh RatePassphrase of the box's whole text.
    const QList<int> keys = {67, 47, 67, 19, 55, 56, 57, 15, 58, 59, 60, 61, 62, 63, 64, 65, 1,  2,
                             3,  18, 48, 49, 53, 12, 14, 43, 44, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    for (int index : keys) {
        QTest::mouseClick(key(kb, index), Qt::LeftButton);
        const QString passphrase = ui.TxtCode->text();
        const kuvo::PassphraseRating r = kuvo::RatePassphrase(passphrase.toStdU16String());
        QCOMPARE(ui.Label3->text(), kuvo::LoadText(r.verdict));
        QCOMPARE(keysShown(*w), r.keys);
    }
    QCOMPARE(ui.TxtCode->text(), u"StartÖa!\"§$%&/()=?ß123 üä^yzbcdefghij"_s);
    // The full text rates five stars.
    QCOMPARE(keysShown(*w), 5);

    // Closing the main window takes the keyboard with it.
    QPointer<FrmTast> gone(kb);
    // close deletes the keyboard later, from the event loop, so QTRY_VERIFY keeps processing
    // events until the QPointer clears.
    w->close();
    QTRY_VERIFY(gone.isNull());
}

void FCryptTastTest::mailOnTheTextTab()
{
    FakePlatform fp;
    auto w = makeWindow(fp);
    const CryptControls ui(*w);
    // Page 0 of TabStr is the text page; the results box is cleared so that the first click has
    // nothing to send.
    ui.TabStr->setCurrentIndex(0);
    ui.txtResults->clear();
    QTest::mouseClick(ui.CmdMail, Qt::LeftButton);
    QCOMPARE(fp.dialogs.texts(), QStringList{u"First encrypt the text please."_s});
    QCOMPARE(fp.mail.sent.size(), 0);

    // The body keeps the plain-text edit's "\n" line break.
    ui.txtResults->setPlainText(u"line one\nline two"_s);
    QTest::mouseClick(ui.CmdMail, Qt::LeftButton);
    QCOMPARE(fp.mail.sent.size(), 1);
    QCOMPARE(fp.mail.sent[0].subject, u"Encrypted File"_s);
    QCOMPARE(fp.mail.sent[0].body, u"line one\nline two"_s);
    QVERIFY(fp.mail.sent[0].attachmentPath.isEmpty());
}

void FCryptTastTest::mailOnTheFileTab()
{
    // The German catalogue is set before the window is built, so the prompt below comes out in
    // German.
    kuvo::test::useCatalogue(u"crypt"_s, kuvo::kOffsetGerman);
    FakePlatform fp;
    auto w = makeWindow(fp);
    const CryptControls ui(*w);
    ui.TabStr->setCurrentIndex(1);
    // Results on the text page do not count as something to send from the file page.
    ui.txtResults->setPlainText(u"text tab only"_s);
    QTest::mouseClick(ui.CmdMail, Qt::LeftButton);
    QCOMPARE(fp.dialogs.texts(), QStringList{u"Bitte zunächst eine Datei verschlüsseln."_s});
    QCOMPARE(fp.mail.sent.size(), 0);

    // A container the window itself wrote is the attachment.
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"notes.txt"_s);
    const QString container = dir.filePath(u"backup.kuvo"_s);
    QFile f(plain);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("records") == 7);
    f.close();
    // The plain file is added to the window's list; Command4 then writes the container to the path
    // typed into TxtEncrFileName.
    QVERIFY(w->AddUniqueFile(plain));
    ui.TxtEncrFileName->setText(container);
    ui.TxtCode->setText(u"pw"_s);
    // One Ok is queued so the reminder dialog shown during encryption gets an answer.
    fp.dialogs.answers << kuvo::Answer::Ok; // the reminder to memorize the passphrase
    QTest::mouseClick(ui.Command4, Qt::LeftButton);
    // The window remembers the container it wrote, and the mail button attaches that container.
    QCOMPARE(w->lastContainer(), container);
    fp.mail.result = {kuvo::MailResult::Status::Failed, u"No mail program is set up on this desktop."_s};
    QTest::mouseClick(ui.CmdMail, Qt::LeftButton);
    QCOMPARE(fp.mail.sent.size(), 1);
    QCOMPARE(fp.mail.sent[0].attachmentPath, container);
    QCOMPARE(fp.mail.sent[0].attachmentName, u"Encrypted text.kuvo"_s);
    QCOMPARE(fp.mail.sent[0].body, u"   "_s);
    // The error is the last dialog, after the earlier prompt and the reminder.
    QCOMPARE(fp.dialogs.texts().last(), u"MAPI Error: No mail program is set up on this desktop."_s);
}

QTEST_MAIN(FCryptTastTest)
#include "fcrypt_tast_test.moc"
