/*
 * Builds Crypt's main window by hand, localises its captions, applies the parsed command line and
 * runs the text operations. Each text run checks its input, creates a CipherRun so that Cancel
 * reaches the cipher, and calls SetBusy(true). It then derives the key and does the work on
 * another thread through RunAndWait, while Observer posts progress to the busy panel. Afterwards
 * it wipes the key, shows the result and calls SetBusy(false). A close or return asked for during
 * a run is deferred: closeEvent cancels and records it, and SetBusy(false) queues
 * finishPendingClose. A close just after a hand-over to Change also waits until Change has fetched
 * the list or a grace period ends.
 */
#include "fcrypt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>

#include "busy_panel.h"
#include "cmdmail.h"
#include "common/base/secure.h"
#include "common/core/background.h"
#include "common/core/catalogue.h"
#include "common/core/links.h"
#include "common/core/qtcodec.h"
#include "common/widgets/localize.h"
#include "common/widgets/ucshape.h"
#include "controls.h"
#include "crypt/cipher/passphrase_key.h"
#include "crypt/core/cmdline.h"
#include "crypt/core/text_crypt.h"
#include "frmtast.h"
#include "link_label.h"
#include "passphrase_panel.h"
#include "textbox.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

using kuvo::LoadText;
using kuvo::ui::buttonWidth;
using kuvo::ui::named;
namespace textcrypt = kuvo::textcrypt;

namespace {

// How long a closed Crypt goes on serving a hand-over that Change has not fetched yet.
constexpr qint64 kHandoverGraceMs = 5000;

} // namespace

// Reports EncryptData/DecryptData progress to ProgressBar1 from the thread the
// work runs on: posted to the window, at most every few tens of milliseconds,
// the last step always.
class FCrypt::Observer : public kuvo::CipherObserver {
public:
    // Built after buildWindow, so FrameW already exists; the panel pointer is copied into each
    // posted call.
    explicit Observer(FCrypt& window) : m_panel(window.FrameW), m_gui(&window) {}

    void progressRange(float minimum, float maximum) override
    {
        // The maximum is kept as an int so progressValue can recognise the final step; fractional
        // parts are dropped.
        m_maximum = int(maximum);
        m_gui.post([panel = m_panel, lo = int(minimum), hi = int(maximum)] { panel->setEntryRange(lo, hi); });
    }
    void progressValue(float value) override
    {
        const auto now = std::chrono::steady_clock::now();
        // Values below the maximum are dropped if the last post was under 25 ms ago. Example:
        // range 0..1000 with a step every 10 ms posts the steps at 0, 30 and 60 ms and skips those
        // in between, but value 1000 is posted whenever it comes. m_last starts at the clock's
        // epoch, so the first value is never skipped.
        if (int(value) < m_maximum && now - m_last < std::chrono::milliseconds(25))
            return;
        m_last = now;
        m_gui.post([panel = m_panel, v = int(value)] { panel->setEntryValue(v); });
    }
    // Nothing to do: the work runs on its own thread while the window serves its events.
    void yieldNow() override {}

private:
    BusyPanel* m_panel;
    kuvo::GuiBridge m_gui;
    int m_maximum = 0;
    std::chrono::steady_clock::time_point m_last{};
};

FCrypt::CipherRun::CipherRun(FCrypt& window) : m_window(window), m_cipher(std::make_unique<kuvo::CRijndael>())
{
    // Set as soon as the run exists, so CmdCancel_Click can reach this cipher from then on.
    m_window.ActiveCipher = m_cipher.get();
}

FCrypt::CipherRun::~CipherRun()
{
    // Cleared before the cipher is destroyed, so a later Cancel cannot reach a deleted object.
    m_window.ActiveCipher = nullptr;
}

FCrypt::FCrypt(const kuvo::Platform& platform, const QString& commandLine, QWidget* parent)
    : FCrypt(platform, kuvo::ParseCryptCommandLine(commandLine), parent)
{
}

FCrypt::FCrypt(const kuvo::Platform& platform, const kuvo::CryptCommandLine& commandLine, QWidget* parent)
    : QWidget(parent), m_platform(platform)
{
    // The default finder; tests replace it.
    findDataFile = [](const QString& name) { return kuvo::findDataFile(name); };

    setObjectName(QStringLiteral("FCrypt"));
    setWindowTitle(QStringLiteral("Kuvo-Crypt SE™ Lite"));
    buildWindow();

    kuvo::LocalizeForm(this);
    // Tab captions are built holding catalogue numbers as text, which are turned into a TextId
    // here and replaced by the loaded text.
    for (QTabBar* tabs : {TabStr, TabFileCrypt})
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabText(i, LoadText(kuvo::TextId(qint16(tabs->tabText(i).toInt()))));
    // Widths are fitted only now, because localisation changed the captions' lengths.
    for (QPushButton* b : {CmdReturn, CmdAdCryptdfile, CmdDelCryptFiles})
        b->setMinimumWidth(buttonWidth(b, 0));
    FrameW->fitCaptions();
    FramePwd->arrange();

    // The command line picks the tabs first; the Click handlers are then called directly, because
    // setCurrentIndex on an unchanged index emits no currentChanged and the panels would keep the
    // state they were built with.
    applyCommandLine(commandLine);
    TabStr_Click();
    TabFileCrypt_Click();
    FramePwd->TxtCode_Change();
}

FCrypt::~FCrypt()
{
    // m_tast is a QPointer, so a keyboard window destroyed elsewhere reads as null here and the
    // delete does nothing.
    delete m_tast;
}

// --- Building the window -----------------------------------------------------------

void FCrypt::buildWindow()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 12);
    outer->setSpacing(8);

    auto* top = new QHBoxLayout;
    lblTitle = named<QLabel>(QStringLiteral("lblTitle"), QStringLiteral("Kuvo-Crypt"), this);
    QFont titleFont = lblTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    CmdReturn = named<QPushButton>(QStringLiteral("CmdReturn"), QStringLiteral("#182"), this);
    connect(CmdReturn, &QPushButton::clicked, this, &FCrypt::CmdReturn_Click);
    top->addWidget(lblTitle);
    top->addStretch(1);
    top->addWidget(CmdReturn);
    outer->addLayout(top);

    // The rounded frame lies behind the working area, in the same cell of the grid.
    auto* stage = new QGridLayout;
    ucShape1 = named<kuvo::UcShape>(QStringLiteral("ucShape1"), this);
    ucShape1->readProperties({{QStringLiteral("ForeColor"), 0},
                              {QStringLiteral("Rounding"), 20},
                              {QStringLiteral("FillColor"), kuvo::kSystemButtonFace}});
    stage->addWidget(ucShape1, 0, 0);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(0);
    TabStr = named<QTabBar>(QStringLiteral("TabStr"), content);
    TabStr->addTab(QStringLiteral("166"));
    TabStr->addTab(QStringLiteral("167"));
    TabStr->setExpanding(false);
    TabStr->setDrawBase(false);
    connect(TabStr, &QTabBar::currentChanged, this, &FCrypt::TabStr_Click);
    column->addWidget(TabStr);

    // The text and file panels share the working area; the busy panel lies over them.
    auto* work = new QFrame(content);
    work->setFrameShape(QFrame::StyledPanel);
    auto* panels = new QGridLayout(work);
    panels->setContentsMargins(10, 10, 10, 10);
    panels->addWidget(buildTextPanel(), 0, 0);
    panels->addWidget(buildFilePanel(), 0, 0);
    // Created without a parent: adding it to the grid makes it a child of the working area, and as
    // the last widget in that cell it lies over both panels.
    FrameW = new BusyPanel;
    connect(FrameW, &BusyPanel::cancelClicked, this, &FCrypt::CmdCancel_Click);
    panels->addWidget(FrameW, 0, 0);
    column->addWidget(work, 1);
    column->addSpacing(10);
    FramePwd = new PassphrasePanel;
    connect(FramePwd, &PassphrasePanel::fiveKeysReached, this,
            [this] { playDataSound(QStringLiteral("lock.wav")); });
    connect(FramePwd, &PassphrasePanel::keyboardRequested, this, &FCrypt::Command3_Click);
    // Must come after FramePwd exists, because the action buttons are made its children and placed
    // by it.
    buildActionRow();
    column->addWidget(FramePwd);
    stage->addWidget(content, 0, 0);
    outer->addLayout(stage, 1);
}

QWidget* FCrypt::buildTextPanel()
{
    Frame[0] = named<QFrame>(QStringLiteral("Frame_0"));
    auto* box = new QVBoxLayout(Frame[0]);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(named<QLabel>(QStringLiteral("Label2"), QStringLiteral("#165"), Frame[0]));
    txtResults = named<kuvo::TextBox>(QStringLiteral("txtResults"), Frame[0]);
    // Base64 lines of 76 characters line up in a fixed-width font.
    txtResults->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtResults->setMinimumHeight(200);
    box->addWidget(txtResults, 1);
    // Keeps its space when hidden, so switching tabs does not resize the working area.
    QSizePolicy keep = Frame[0]->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    Frame[0]->setSizePolicy(keep);
    return Frame[0];
}

// The window's buttons below the passphrase: Encrypt text, Encrypt files and Decrypt
// files share one place, as only one of them shows at a time.
void FCrypt::buildActionRow()
{
    Command1 = named<QPushButton>(QStringLiteral("Command1"), QStringLiteral("#161"), FramePwd);
    Command2 = named<QPushButton>(QStringLiteral("Command2"), QStringLiteral("#162"), FramePwd);
    Command4 = named<QPushButton>(QStringLiteral("Command4"), QStringLiteral("#163"), FramePwd);
    Command5 = named<QPushButton>(QStringLiteral("Command5"), QStringLiteral("#164"), FramePwd);
    connect(Command4, &QPushButton::clicked, this, &FCrypt::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &FCrypt::Command5_Click);
    CmdMail = named<QPushButton>(QStringLiteral("CmdMail"), QStringLiteral("#181"), FramePwd);
    LblLink = new kuvo::LinkLabel(QStringLiteral("#160"), FramePwd);
    LblLink->setObjectName(QStringLiteral("LblLink"));
    connect(Command1, &QPushButton::clicked, this, &FCrypt::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FCrypt::Command2_Click);
    connect(CmdMail, &QPushButton::clicked, this, [this] {
        // LastContainer is empty until a file encryption has succeeded, which makes the file tab
        // answer with its "first encrypt" prompt.
        kuvo::sendByMail(this, TabStr->currentIndex() + 1, txtResults->text(), LastContainer,
                         kuvo::LangOffset, m_platform);
    });
    connect(LblLink, &kuvo::LinkLabel::clicked, this, &FCrypt::LblLink_Click);
    // Command1, Command4 and Command5 share one place in the row, since at most one of them shows
    // at a time.
    FramePwd->setActionRow({{Command1, Command4, Command5}, Command2, LblLink, CmdMail});
}

// --- Command line ------------------------------------------------------------------

void FCrypt::applyCommandLine(const kuvo::CryptCommandLine& parsed)
{
    using Rule = kuvo::CryptCommandLine::Rule;
    switch (parsed.rule) {
    case Rule::SetEncrFiles:
        for (const QString& token : parsed.inputTokens)
            AddUniqueFile(token);
        // Only a non-empty list is put in files mode, and folder mode is then disabled so that no
        // directory tree can be mixed into the list.
        if (!parsed.inputTokens.isEmpty()) {
            setListTag(QStringLiteral("d"));
            OptDirs->setEnabled(false);
        }
        if (parsed.outputFile)
            TxtEncrFileName->setText(*parsed.outputFile);
        break;
    case Rule::SetDecrFile:
        TxtDecrFile->setText(parsed.decryptFile);
        break;
    case Rule::Usage:
        showMessage(
            kuvo::CryptUsageText(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()));
        break;
    default:
        break;
    }
    TabStr->setCurrentIndex(parsed.mainTab - 1);
    TabFileCrypt->setCurrentIndex(parsed.fileTab - 1);
}

// --- Tabs --------------------------------------------------------------------------

void FCrypt::TabStr_Click()
{
    const int tab = TabStr->currentIndex() + 1;
    Frame[0]->hide();
    Frame[1]->hide();
    Frame[std::size_t(tab - 1)]->show();
    if (tab == 2) {
        Command4->show();
        Command5->show();
        // Showing both file buttons is only provisional: TabFileCrypt_Click then hides the one
        // that does not match the file subtab.
        TabFileCrypt_Click();
    } else {
        Command4->hide();
        Command5->hide();
    }
    // Encrypt text, Decrypt text and the link belong to the text tab only.
    for (QWidget* w :
         {static_cast<QWidget*>(Command1), static_cast<QWidget*>(Command2), static_cast<QWidget*>(LblLink)})
        w->setVisible(tab == 1);
}

void FCrypt::TabFileCrypt_Click()
{
    const int i = TabFileCrypt->currentIndex() + 1;
    // The file buttons belong to the file panel: on the text panel they stay hidden.
    const bool filePanel = TabStr->currentIndex() == 1;
    FramFileEnrypt->setVisible(i == 1);
    FramFileDecrypt->setVisible(i == 2);
    Command4->setVisible(filePanel && i == 1);
    Command5->setVisible(filePanel && i == 2);
}

// --- Busy display ------------------------------------------------------------------

void FCrypt::SetBusy(bool busy, bool noProgress)
{
    // Set before anything yields: processEvents below may deliver a close, and closeEvent decides
    // by m_busy.
    m_busy = busy;
    if (busy) {
        // The passphrase panel's own light is hidden while the busy panel shows the working light.
        FramePwd->showLight(false);
        FrameW->start(noProgress);
        setCursor(Qt::WaitCursor);
    } else {
        FrameW->stop(noProgress);
        FramePwd->showLight(true);
        unsetCursor();
    }
    // FrameW is left out of this list, so its Cancel stays usable during the run.
    for (QWidget* w : {static_cast<QWidget*>(Frame[0]), static_cast<QWidget*>(Frame[1]),
                       static_cast<QWidget*>(FramePwd), static_cast<QWidget*>(TabStr)})
        w->setEnabled(!busy);
    QCoreApplication::processEvents();
    // Queued so the close runs only after the caller has finished its own cleanup; for example, a
    // text run's CipherRun is destroyed after SetBusy(false) returns.
    if (!busy && m_closeRequested)
        QMetaObject::invokeMethod(this, &FCrypt::finishPendingClose, Qt::QueuedConnection);
}

// A close or "Return to main menu" asked for during a run, carried out now that it has ended.
void FCrypt::finishPendingClose()
{
    // The queued call is checked again: a new run may have started, or the request may already be
    // handled.
    if (m_busy || !m_closeRequested)
        return;
    m_closeRequested = false;
    if (m_returnRequested) {
        m_returnRequested = false;
        // m_busy is false here, so this starts the launcher and closes without deferring again.
        CmdReturn_Click();
    } else {
        close();
    }
}

void FCrypt::CmdCancel_Click()
{
    // Operations that poll CancelFlag see it; the running cipher is also told directly.
    CancelFlag = true;
    if (ActiveCipher)
        ActiveCipher->cancel();
}

void FCrypt::closeEvent(QCloseEvent* event)
{
    // Closing during a run cancels it; the window closes once the run has ended.
    if (m_busy) {
        // Ignored for now; when the run ends, SetBusy(false) sees m_closeRequested and queues the
        // close.
        m_closeRequested = true;
        CmdCancel_Click();
        event->ignore();
        return;
    }
    // Change fetches the list just after it starts: closed at once, Crypt waits for
    // that (a few seconds at most), or Change would find nothing to erase.
    if (m_handover.isServing() && m_handover.servedCount() == 0 && m_sinceHandover.isValid() &&
        m_sinceHandover.elapsed() < kHandoverGraceMs) {
        event->ignore();
        if (!m_closeAfterHandover) {
            m_closeAfterHandover = true;
            // Disabled so that nothing new can start while the close waits.
            setEnabled(false);
            // The list is written once the event loop has run a little: close a moment later.
            connect(&m_handover, &kuvo::HandoverServer::served, this,
                    [this] { QTimer::singleShot(300, this, &QWidget::close); });
            QTimer::singleShot(int(kHandoverGraceMs - m_sinceHandover.elapsed()) + 50, this, &QWidget::close);
        }
        return;
    }
    // The screen keyboard goes with the main window.
    if (m_tast)
        m_tast->close();
    QWidget::closeEvent(event);
}

// --- Buttons and small operations --------------------------------------------------------

void FCrypt::showMessage(const QString& text, const QString& title)
{
    m_platform.dialogs->message(this, title, text, kuvo::Buttons::Ok);
}

void FCrypt::refuse(kuvo::TextId text)
{
    showMessage(LoadText(text));
}

// An optional sound from the data files (lock.wav, finish.wav); silent when it is missing.
void FCrypt::playDataSound(const QString& name)
{
    const QString wav = findDataFile(name);
    // FileExists is false for an empty path, so a data file that is not found plays nothing.
    if (FileExists(wav))
        m_platform.sound->play(wav);
}

void FCrypt::CmdReturn_Click()
{
    if (m_busy) { // the run is cancelled first; the launcher starts once it has ended
        m_returnRequested = true;
        // Goes through closeEvent, which cancels the run; finishPendingClose later calls this
        // again with m_returnRequested set.
        close();
        return;
    }
    m_platform.processes->start(QStringLiteral("varnhold"), {}); // a failure is ignored
    close();
}

void FCrypt::LblLink_Click()
{
    showMessage(LoadText(txt::AuthorizeCertificate));
    m_platform.desktop->openUrl(QUrl(kuvo::cryptOnlineUrl()));
}

bool FCrypt::FileExists(const QString& path)
{
    // An empty path is not a file, and neither is a directory.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool FCrypt::DirExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString FCrypt::BrowseForFolder(const QString& title)
{
    return m_platform.dialogs->browseFolder(this, title);
}

void FCrypt::Command3_Click()
{
    // Without a system service the keyboard request does nothing.
    if (m_platform.system)
        openScreenKeyboard(m_tast, FramePwd->box(), this, *m_platform.system);
}

// --- Text encryption -----------------------------------------------------------------

void FCrypt::Command1_Click()
{
    // Lines are converted to Windows line ends before the check and the encryption, and the result
    // is converted back at the end.
    const QString text = textcrypt::toWindowsLines(txtResults->text());
    const QString passphrase = FramePwd->passphrase();
    if (const auto problem = textcrypt::checkEncryptInput(text, passphrase);
        problem != textcrypt::Problem::None) {
        refuse(textcrypt::messageId(problem));
        return;
    }
    // Anything but OK stops the run and leaves the passphrase box as it was.
    if (m_platform.dialogs->message(this, QStringLiteral("Kuvo-Crypt"), LoadText(txt::MemorizePassword),
                                    kuvo::Buttons::OkCancel) != kuvo::Answer::Ok)
        return;

    // The cipher exists before the busy display yields, so an early Cancel reaches it.
    CipherRun run(*this);
    SetBusy(true, false);
    // The key is derived from the passphrase's UTF-16 text, and the box is cleared before the work
    // starts.
    auto key = kuvo::PassphraseToKey(kuvo::utf16View(passphrase));
    FramePwd->clearPassphrase();
    textcrypt::Result result;
    // A local observer is enough: RunAndWait returns only after the cipher has finished reporting
    // to it.
    Observer progress(*this);
    run.cipher().setObserver(&progress);
    // The lambda captures the locals by reference; RunAndWait waits for it, so they outlive the
    // work.
    kuvo::RunAndWait([&] { result = textcrypt::encryptText(run.cipher(), text, *key); });
    // The key is wiped as soon as the work ends, before any result is shown.
    kuvo::secureZero(*key);
    // On any other status the text box keeps the plain text.
    if (result.status == textcrypt::Status::Ok)
        txtResults->setText(textcrypt::fromWindowsLines(result.text));
    // Called while the CipherRun still lives, so a Cancel delivered during SetBusy's event
    // processing still reaches a live cipher.
    SetBusy(false, false);
}

void FCrypt::Command2_Click()
{
    const QString block = textcrypt::toWindowsLines(txtResults->text());
    const QString passphrase = FramePwd->passphrase();
    if (const auto problem = textcrypt::checkDecryptInput(block, passphrase);
        problem != textcrypt::Problem::None) {
        refuse(textcrypt::messageId(problem));
        return;
    }

    CipherRun run(*this);
    SetBusy(true, false);
    auto key = kuvo::PassphraseToKey(kuvo::utf16View(passphrase));
    textcrypt::Result result;
    Observer progress(*this);
    run.cipher().setObserver(&progress);
    // Unlike encryption, the passphrase box is cleared only after the work, at the end of the
    // method.
    kuvo::RunAndWait([&] { result = textcrypt::decryptText(run.cipher(), block, *key); });
    kuvo::secureZero(*key);
    // A block that is not whole cipher blocks gets its own refusal; other failures change nothing
    // here.
    if (result.status == textcrypt::Status::NotWholeBlocks)
        refuse(txt::NotPossible);
    else if (result.status == textcrypt::Status::Ok)
        txtResults->replaceText(textcrypt::fromWindowsLines(result.text));
    FramePwd->clearPassphrase();
    SetBusy(false, false);
}
