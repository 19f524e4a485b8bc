// The file panel of Crypt's window: the input list and the container to write,
// the container to restore and its folder, and the file operations over them.
#include "fcrypt.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <sys/stat.h>

#include "busy_panel.h"
#include "common/base/secure.h"
#include "common/core/background.h"
#include "common/core/catalogue.h"
#include "common/core/qtcodec.h"
#include "controls.h"
#include "crypt/core/decrypt_files.h"
#include "crypt/core/encrypt_files.h"
#include "crypt/core/ops_support.h"
#include "crypt/core/passphrase_rules.h"
#include "passphrase_panel.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

using kuvo::LoadText;
using kuvo::ui::named;
using kuvo::ui::wrappedLabel;

// --- Building the panel ------------------------------------------------------------

QWidget* FCrypt::buildFilePanel()
{
    Frame[1] = named<QFrame>(QStringLiteral("Frame_1"));
    auto* box = new QVBoxLayout(Frame[1]);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    TabFileCrypt = named<QTabBar>(QStringLiteral("TabFileCrypt"), Frame[1]);
    TabFileCrypt->addTab(QStringLiteral("183"));
    TabFileCrypt->addTab(QStringLiteral("184"));
    TabFileCrypt->setExpanding(false);
    connect(TabFileCrypt, &QTabBar::currentChanged, this, &FCrypt::TabFileCrypt_Click);
    box->addWidget(TabFileCrypt);

    auto* stack = new QGridLayout;
    stack->setContentsMargins(0, 8, 0, 0);
    box->addLayout(stack, 1);

    // Encrypt: the input list with its buttons, and the container to write.
    FramFileEnrypt = named<QFrame>(QStringLiteral("FramFileEnrypt"), Frame[1]);
    auto* enc = new QGridLayout(FramFileEnrypt);
    enc->setContentsMargins(0, 0, 0, 0);
    enc->setVerticalSpacing(4);
    enc->addWidget(wrappedLabel(QStringLiteral("Label4"), QStringLiteral("#144"), FramFileEnrypt), 0, 0, 1,
                   3);
    enc->addWidget(named<QLabel>(QStringLiteral("Label5"), QStringLiteral("#145"), FramFileEnrypt), 1, 0,
                   Qt::AlignBottom);
    LstCryptFiles = named<QListWidget>(QStringLiteral("LstCryptFiles"), FramFileEnrypt);
    // Rows keep their whole path: long paths scroll sideways instead of being cut.
    LstCryptFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LstCryptFiles->setTextElideMode(Qt::ElideNone);
    LstCryptFiles->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    LstCryptFiles->setMinimumHeight(90);
    LstCryptFiles->setAcceptDrops(true);
    LstCryptFiles->viewport()->setAcceptDrops(true);
    LstCryptFiles->viewport()->installEventFilter(this);
    LstCryptFiles->installEventFilter(this);
    enc->addWidget(LstCryptFiles, 2, 0, 1, 2);
    auto* side = new QVBoxLayout;
    OptFiles = named<QRadioButton>(QStringLiteral("OptFiles"), QStringLiteral("#192"), FramFileEnrypt);
    OptDirs = named<QRadioButton>(QStringLiteral("OptDirs"), QStringLiteral("#193"), FramFileEnrypt);
    OptFiles->setChecked(true);
    CmdAdCryptdfile =
        named<QPushButton>(QStringLiteral("CmdAdCryptdfile"), QStringLiteral("#179"), FramFileEnrypt);
    CmdDelCryptFiles =
        named<QPushButton>(QStringLiteral("CmdDelCryptFiles"), QStringLiteral("#180"), FramFileEnrypt);
    side->addWidget(OptFiles);
    side->addWidget(OptDirs);
    side->addSpacing(6);
    side->addWidget(CmdAdCryptdfile);
    side->addWidget(CmdDelCryptFiles);
    side->addStretch(1);
    enc->addLayout(side, 2, 2);
    enc->addWidget(named<QLabel>(QStringLiteral("Label6"), QStringLiteral("#146"), FramFileEnrypt), 3, 0);
    TxtEncrFileName = named<QLineEdit>(QStringLiteral("TxtEncrFileName"), FramFileEnrypt);
    CmdBrowseCryptOut =
        named<QPushButton>(QStringLiteral("CmdBrowseCryptOut"), QStringLiteral("..."), FramFileEnrypt);
    enc->addWidget(TxtEncrFileName, 4, 0, 1, 2);
    enc->addWidget(CmdBrowseCryptOut, 4, 2, Qt::AlignLeft);
    ChkEraseEncr = named<QCheckBox>(QStringLiteral("ChkEraseEncr"), QStringLiteral("#147"), FramFileEnrypt);
    enc->addWidget(ChkEraseEncr, 5, 0, 1, 3);
    enc->setColumnStretch(0, 1);
    enc->setRowStretch(2, 1);
    stack->addWidget(FramFileEnrypt, 0, 0);
    connect(CmdAdCryptdfile, &QPushButton::clicked, this, &FCrypt::CmdAdCryptdfile_Click);
    connect(CmdDelCryptFiles, &QPushButton::clicked, this, &FCrypt::CmdDelCryptFiles_Click);
    connect(CmdBrowseCryptOut, &QPushButton::clicked, this, &FCrypt::CmdBrowseCryptOut_Click);

    // Decrypt: the container and the folder to restore into.
    FramFileDecrypt = named<QFrame>(QStringLiteral("FramFileDecrypt"), Frame[1]);
    auto* dec = new QGridLayout(FramFileDecrypt);
    dec->setContentsMargins(0, 0, 0, 0);
    dec->setVerticalSpacing(4);
    auto* heading = named<QLabel>(QStringLiteral("Label8"), QStringLiteral("#148"), FramFileDecrypt);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    dec->addWidget(heading, 0, 0, 1, 2);
    dec->addWidget(named<QLabel>(QStringLiteral("Label9"), QStringLiteral("#154"), FramFileDecrypt), 1, 0, 1,
                   2);
    TxtDecrFile = named<QLineEdit>(QStringLiteral("TxtDecrFile"), FramFileDecrypt);
    Command7 = named<QPushButton>(QStringLiteral("Command7"), QStringLiteral("..."), FramFileDecrypt);
    dec->addWidget(TxtDecrFile, 2, 0);
    dec->addWidget(Command7, 2, 1);
    dec->addItem(new QSpacerItem(0, 8), 3, 0);
    dec->addWidget(named<QLabel>(QStringLiteral("Label10"), QStringLiteral("#153"), FramFileDecrypt), 4, 0, 1,
                   2);
    TxtDecrOutPath = named<QLineEdit>(QStringLiteral("TxtDecrOutPath"), FramFileDecrypt);
    CmdBrowseOutPath =
        named<QPushButton>(QStringLiteral("CmdBrowseOutPath"), QStringLiteral("..."), FramFileDecrypt);
    dec->addWidget(TxtDecrOutPath, 5, 0);
    dec->addWidget(CmdBrowseOutPath, 5, 1);
    dec->setRowStretch(6, 1);
    dec->setColumnStretch(0, 1);
    stack->addWidget(FramFileDecrypt, 0, 0);
    connect(TxtDecrFile, &QLineEdit::textChanged, this, &FCrypt::TxtDecrFile_Change);
    TxtDecrOutPath->installEventFilter(this);
    connect(Command7, &QPushButton::clicked, this, &FCrypt::Command7_Click);
    connect(CmdBrowseOutPath, &QPushButton::clicked, this, &FCrypt::CmdBrowseOutPath_Click);

    for (QPushButton* dots : {CmdBrowseCryptOut, Command7, CmdBrowseOutPath})
        dots->setFixedWidth(36);
    for (QWidget* w : {static_cast<QWidget*>(Frame[1]), static_cast<QWidget*>(FramFileEnrypt),
                       static_cast<QWidget*>(FramFileDecrypt)}) {
        QSizePolicy keep = w->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        w->setSizePolicy(keep);
    }
    return Frame[1];
}

QString FCrypt::listTag() const
{
    return m_list.tag();
}

void FCrypt::setListTag(const QString& tag)
{
    m_list.setTag(tag);
}

// --- Input list ----------------------------------------------------------------------

bool FCrypt::AddUniqueFile(const QString& path)
{
    if (!m_list.AddUniqueFile(path))
        return false;
    LstCryptFiles->addItem(m_list.entries().last());
    return true;
}

// The directory scan of Add and of a dropped folder, with only the waiting text and Cancel
// shown. It runs off the window's thread; the rows it finds are shown in batches as it goes.
// What it leaves out is collected for one message once the scans of an addition are done.
void FCrypt::addDirectoryTree(const QByteArray& folder)
{
    SetBusy(true, true);
    CancelFlag = false;
    // Duplicates are found against what is listed already.
    kuvo::InputFileList scanned = m_list;
    kuvo::TreeScan scan;
    const kuvo::GuiBridge gui(this);
    kuvo::RunAndWait([&] {
        QStringList rows;
        auto shown = std::chrono::steady_clock::now();
        const auto show = [&] {
            gui.post([this, batch = std::move(rows)] { LstCryptFiles->addItems(batch); });
            rows.clear();
            shown = std::chrono::steady_clock::now();
        };
        kuvo::TreeScanHooks hooks;
        hooks.cancelled = [this] { return CancelFlag.load(); };
        hooks.added = [&](const QString& path) {
            rows << path;
            if (std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(30))
                show();
        };
        scan = kuvo::AddDirectoryTree(scanned, folder, hooks);
        if (!rows.isEmpty())
            show();
    });
    m_list = std::move(scanned);
    m_leftOut += scan.leftOut;
    SetBusy(false, true);
}

// Symbolic links, special files and unreadable folders a scan passed over: told
// before anything is encrypted, so nothing is left out without a word.
void FCrypt::reportLeftOut()
{
    if (m_leftOut.isEmpty())
        return;
    QStringList lines;
    for (const kuvo::LeftOut& item : std::as_const(m_leftOut)) {
        if (lines.size() == 20) {
            lines << QStringLiteral("…");
            break;
        }
        lines << kuvo::escapeControls(kuvo::DescribeLeftOut(item));
    }
    m_leftOut.clear();
    showMessage(LoadText(txt::ItemsLeftOut) + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}

void FCrypt::suggestContainerName(const QString& folder)
{
    TxtEncrFileName->setText(kuvo::MakeContainerName(folder));
}

void FCrypt::CmdAdCryptdfile_Click()
{
    if (!OptFiles->isEnabled() && !OptDirs->isEnabled())
        return; // directory mode takes nothing more
    if (OptFiles->isChecked()) {
        const QStringList chosen = m_platform.dialogs->openFiles(this, LoadText(txt::SelectFileToEncrypt),
                                                                 LoadText(txt::AllFilesFilter));
        if (chosen.isEmpty())
            return;
        for (const QString& path : chosen)
            AddUniqueFile(path);
        OptDirs->setEnabled(false);
        m_list.setTag(kuvo::FilesModeTag());
        if (!m_list.isEmpty())
            suggestContainerName(kuvo::FolderOf(m_list.entries().first()));
    } else if (OptDirs->isChecked()) {
        QString folder = BrowseForFolder(QString());
        if (folder.isEmpty())
            return;
        folder = kuvo::ReduceDoubledSeparators(folder);
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        addDirectoryTree(QFile::encodeName(folder));
        reportLeftOut();
        if (!m_list.isEmpty()) {
            m_list.setTag(kuvo::DirectoryModeTag(folder));
            OptFiles->setEnabled(false);
            OptDirs->setEnabled(false);
            suggestContainerName(folder);
        }
    }
}

void FCrypt::CmdDelCryptFiles_Click()
{
    const QList<QListWidgetItem*> selected = LstCryptFiles->selectedItems();
    if (!selected.isEmpty()) {
        const int row = LstCryptFiles->row(selected.first());
        m_list.removeAt(row);
        delete LstCryptFiles->takeItem(row);
    } else {
        m_list.clear();
        LstCryptFiles->clear();
    }
    if (m_list.isEmpty()) {
        m_list.setTag(QString());
        OptFiles->setEnabled(true);
        OptDirs->setEnabled(true);
    } else {
        LstCryptFiles->setCurrentRow(0);
    }
}

namespace {

// The local files and folders of a drop from the file manager, in the order
// delivered, as the file system names them: a file URL carries the name's bytes
// percent-encoded, which is the only lossless form of a name that is not UTF-8.
QList<QByteArray> droppedPaths(const QMimeData* data)
{
    QList<QByteArray> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        paths << (path.isEmpty() ? QFile::encodeName(url.toLocalFile()) : path);
    }
    return paths;
}

bool isNativeDirectory(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void FCrypt::LstCryptFiles_OLEDragDrop(QDropEvent* event)
{
    // A disabled list still sees drops through the event filter: none while the window is busy.
    if (m_busy) {
        event->ignore();
        return;
    }
    if (m_list.mode() == kuvo::ListMode::Directory) {
        OptDirs->setChecked(true);
        m_platform.dialogs->beep();
        event->ignore();
        return;
    }
    const QList<QByteArray> items = droppedPaths(event->mimeData());
    if (items.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Dropped folders are flattened: their files are stored under their bare names.
    for (const QByteArray& item : items) {
        if (m_closeRequested)
            break;
        if (isNativeDirectory(item))
            addDirectoryTree(item);
        else if (m_list.AddUniqueNative(item))
            LstCryptFiles->addItem(m_list.entries().last());
    }
    reportLeftOut();
    if (!m_list.isEmpty()) {
        suggestContainerName(kuvo::FolderOf(m_list.entries().first()));
        m_list.setTag(kuvo::FilesModeTag());
        OptFiles->setChecked(true);
        OptDirs->setEnabled(false);
    }
}

void FCrypt::CmdBrowseCryptOut_Click()
{
    const QString path =
        m_platform.dialogs->saveFile(this, QStringLiteral("Kuvo-Crypt"), LoadText(txt::ContainerFilter));
    if (!path.isEmpty())
        TxtEncrFileName->setText(path);
}

bool FCrypt::eventFilter(QObject* watched, QEvent* event)
{
    if (LstCryptFiles && watched == LstCryptFiles->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (m_busy || droppedPaths(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop:
            LstCryptFiles_OLEDragDrop(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    } else if (watched == LstCryptFiles && event->type() == QEvent::KeyPress && !m_busy &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        CmdDelCryptFiles_Click();
        return true;
    } else if (watched == TxtDecrOutPath && event->type() == QEvent::FocusOut) {
        TxtDecrOutPath_Validate();
    }
    return QWidget::eventFilter(watched, event);
}

// --- Container and output folder ---------------------------------------------------------

// The container box as an absolute path: a bare name typed there lies in the current
// folder, and its output folder must be that folder, never "/".
QString FCrypt::absoluteContainer() const
{
    const QString path = TxtDecrFile->text();
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::current().absoluteFilePath(path);
}

void FCrypt::TxtDecrFile_Change()
{
    if (!TxtDecrFile->text().isEmpty())
        TxtDecrOutPath->setText(kuvo::DefaultOutputFolder(absoluteContainer()));
}

void FCrypt::TxtDecrOutPath_Validate()
{
    const QString container = absoluteContainer();
    if (TxtDecrOutPath->text().isEmpty() && container.isEmpty())
        return; // nothing to derive a folder from: stay empty rather than become "/"
    const QString folder = kuvo::ValidatedOutputFolder(TxtDecrOutPath->text(), container);
    if (folder != TxtDecrOutPath->text())
        TxtDecrOutPath->setText(folder);
}

void FCrypt::Command7_Click()
{
    const QString path = m_platform.dialogs->openFile(this, LoadText(txt::SelectFileToDecrypt),
                                                      LoadText(txt::ContainerFilter));
    if (!path.isEmpty())
        TxtDecrFile->setText(path);
}

void FCrypt::CmdBrowseOutPath_Click()
{
    // A cancelled browser keeps the folder the box held.
    const QString folder = BrowseForFolder(QString());
    if (!folder.isEmpty())
        TxtDecrOutPath->setText(folder);
    TxtDecrOutPath_Validate();
}

// --- File operations ------------------------------------------------------------------------

// What the file operations show and ask, in the busy panel and in message boxes.
class FCrypt::FileUi : public kuvo::FileOpsUi {
public:
    explicit FileUi(FCrypt& window) : m_window(window) {}

    void overallProgress(int value, int maximum) override
    {
        m_window.FrameW->setOverallProgress(value, maximum);
    }
    void entryProgress(int value, int maximum) override { m_window.FrameW->setEntryProgress(value, maximum); }
    void lights(bool red, bool yellow, bool green) override
    {
        m_window.FrameW->setLights(red, yellow, green);
    }
    void showError(const QString& text) override { m_window.showMessage(text); }
    kuvo::OverwriteChoice askOverwrite(const QString&, const QString& question) override
    {
        const kuvo::Answer answer =
            m_window.m_platform.dialogs->message(&m_window, QString::fromLatin1(kAppTitle), question,
                                                 kuvo::Buttons::YesNo, kuvo::MessageIcon::Question);
        return answer == kuvo::Answer::Yes ? kuvo::OverwriteChoice::Overwrite
                                           : kuvo::OverwriteChoice::OtherName;
    }
    QString askSaveAs(const QString& title, const QString& filter) override
    {
        return m_window.m_platform.dialogs->saveFile(&m_window, title, filter);
    }
    // The work runs on its own thread; the window serves its events meanwhile.
    void yield() override {}

private:
    FCrypt& m_window;
};

// What a file run on its own thread shows and asks: posted to the window in order, and
// for a question or a message the run waits for the answer.
class FCrypt::BackgroundUi : public kuvo::FileOpsUi {
public:
    explicit BackgroundUi(FCrypt& window) : m_ui(window), m_gui(&window) {}

    void overallProgress(int value, int maximum) override
    {
        m_gui.post([this, value, maximum] { m_ui.overallProgress(value, maximum); });
    }
    void entryProgress(int value, int maximum) override
    {
        m_gui.post([this, value, maximum] { m_ui.entryProgress(value, maximum); });
    }
    void lights(bool red, bool yellow, bool green) override
    {
        m_gui.post([this, red, yellow, green] { m_ui.lights(red, yellow, green); });
    }
    void showError(const QString& text) override
    {
        m_gui.ask([&] { m_ui.showError(text); });
    }
    kuvo::OverwriteChoice askOverwrite(const QString& path, const QString& question) override
    {
        return m_gui.ask([&] { return m_ui.askOverwrite(path, question); });
    }
    QString askSaveAs(const QString& title, const QString& filter) override
    {
        return m_gui.ask([&] { return m_ui.askSaveAs(title, filter); });
    }
    void yield() override {}
    void runNotes(const QString& summary, const QStringList& details) override
    {
        m_gui.ask([&] { m_ui.runNotes(summary, details); });
    }

private:
    FileUi m_ui;
    kuvo::GuiBridge m_gui;
};

// The passphrase's key for a file run that is already busy. Refused (114 empty, 202 not
// Windows-1252): the message is shown and the busy display ends. Taken: the box is cleared,
// so the passphrase must be typed again for the next operation.
std::optional<kuvo::CipherKey> FCrypt::takeRunKey()
{
    QString passphrase = FramePwd->passphrase();
    const kuvo::PassphraseProblem problem = kuvo::CheckPassphrase(passphrase);
    std::optional<kuvo::CipherKey> key = kuvo::KeyForPassphrase(passphrase);
    kuvo::secureZero(passphrase.data(), std::size_t(passphrase.size()) * sizeof(QChar));
    if (!key) {
        refuse(kuvo::PassphraseMessageId(problem).value_or(txt::NotPossible));
        SetBusy(false, false);
        return std::nullopt;
    }
    FramePwd->clearPassphrase();
    return key;
}

void FCrypt::Command4_Click()
{
    LastContainer.clear();
    if (m_list.isEmpty() || TxtEncrFileName->text().isEmpty()) {
        refuse(txt::NotPossible);
        return;
    }
    // The run and the erase offer work on this copy: the list cannot change under them.
    kuvo::EncryptRequest request = kuvo::RequestFor(m_list, TxtEncrFileName->text());
    if (!confirmRepeatedNames(request))
        return;
    if (m_platform.dialogs->message(this, QStringLiteral("Kuvo Crypt"), LoadText(txt::MemorizePassword),
                                    kuvo::Buttons::OkCancel) != kuvo::Answer::Ok)
        return;

    FrameW->showWorkingLight();
    FrameW->setOverallRange(0, m_list.size());
    // The cipher exists before the busy display yields, so an early Cancel reaches it.
    CipherRun run(*this);
    SetBusy(true, false);
    std::optional<kuvo::CipherKey> key = takeRunKey();
    if (!key)
        return;
    const kuvo::SecretLock keyLock(*key); // kept out of swap for the run

    BackgroundUi ui(*this);
    kuvo::fileops::ThrottledUi throttled(ui);
    kuvo::EncryptResult result;
    kuvo::RunAndWait([&] {
        result = kuvo::EncryptFiles(request, *key, run.cipher(), throttled);
        throttled.flush();
    });
    kuvo::secureZero(*key);
    if (result.status == kuvo::EncryptResult::Status::Done) {
        LastContainer = request.container;
        playDataSound(QStringLiteral("finish.wav"));
        FrameW->stopClock();
        if (ChkEraseEncr->isChecked())
            offerErase(request, result.entrySizes);
    }
    SetBusy(false, false);
}

// Files that would share one stored name: restoring keeps only one of each, so
// the user decides, with "Directory Structure" suggested. True: go on.
bool FCrypt::confirmRepeatedNames(const kuvo::EncryptRequest& request)
{
    const QList<QStringList> repeats = kuvo::RepeatedStoredNames(request);
    if (repeats.isEmpty())
        return true;
    QStringList lines;
    for (const QStringList& group : repeats)
        lines << group.join(QLatin1String(", "));
    return m_platform.dialogs->message(
               this, QString::fromLatin1(kAppTitle),
               LoadText(txt::RepeatedNamesQuestion) + QLatin1Char('\n') + kuvo::shownLines(lines) +
                   QLatin1String("\n\n") + LoadText(txt::RepeatedNamesGoOn),
               kuvo::Buttons::YesNo, kuvo::MessageIcon::Question) == kuvo::Answer::Yes;
}

// Hands the stored input files to Change. Only files whose records were written are
// offered: erasing one the container does not hold would lose it. Change is given
// names as text, and removes a link itself: a link, whose target is what was
// stored, and a name that would not read back as its own bytes are left out and
// named instead.
void FCrypt::offerErase(const kuvo::EncryptRequest& request, const std::vector<std::uint32_t>& entrySizes)
{
    QStringList stored, kept;
    for (qsizetype i = 0; i < request.entries.size() && std::size_t(i) < entrySizes.size(); ++i) {
        if (entrySizes[std::size_t(i)] == 0)
            continue;
        const QByteArray native =
            i < request.natives.size() ? request.natives[i] : QFile::encodeName(request.entries[i]);
        struct stat st;
        if (!kuvo::nameReadsBack(native) || (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)))
            kept << request.entries[i];
        else
            stored << QFileInfo(request.entries[i]).absoluteFilePath();
    }
    const QString keptNote =
        kept.isEmpty() ? QString()
                       : LoadText(txt::NotErasedAfterStoring) + QLatin1Char('\n') + kuvo::shownLines(kept);
    if (stored.isEmpty()) {
        if (!kept.isEmpty())
            showMessage(keptNote);
        return;
    }
    if (m_platform.dialogs->message(this, QString::fromLatin1(kAppTitle),
                                    LoadText(txt::EncryptedFileSavedAs, request.container) +
                                        QLatin1Char(' ') + LoadText(txt::OriginalsWillBeErased) +
                                        (keptNote.isEmpty() ? QString() : QLatin1String("\n\n") + keptNote),
                                    kuvo::Buttons::OkCancel) != kuvo::Answer::Ok)
        return;
    const QString token = m_handover.serve(stored);
    if (token.isEmpty() ||
        !m_platform.processes->start(QStringLiteral("change"), {QStringLiteral("/hen"), token}).ok()) {
        m_handover.close();
        refuse(txt::ChangeCouldNotStart);
        return;
    }
    m_sinceHandover.start();
}

void FCrypt::Command5_Click()
{
    if (TxtDecrFile->text().isEmpty()) {
        refuse(txt::NotPossible);
        return;
    }
    FrameW->showWorkingLight();
    CipherRun run(*this);
    SetBusy(true, false);
    std::optional<kuvo::CipherKey> key = takeRunKey();
    if (!key)
        return;
    const kuvo::SecretLock keyLock(*key); // kept out of swap for the run

    TxtDecrOutPath_Validate();
    // A typed output folder that does not exist yet is made, once the passphrase proved right.
    const kuvo::DecryptRequest request{absoluteContainer(), TxtDecrOutPath->text(), true};
    BackgroundUi ui(*this);
    kuvo::fileops::ThrottledUi throttled(ui);
    kuvo::DecryptResult result;
    kuvo::RunAndWait([&] {
        result = kuvo::DecryptContainer(request, *key, run.cipher(), throttled);
        throttled.flush();
    });
    kuvo::secureZero(*key);
    if (result.status == kuvo::DecryptResult::Status::Done)
        playDataSound(QStringLiteral("finish.wav"));
    SetBusy(false, false);
}
