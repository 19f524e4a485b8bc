// Crypt's main window: the text and file panels behind two tab strips, composed
// with the passphrase panel below them and the busy panel that every long
// operation lays over the working area.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/core/catalogue.h"
#include "common/network/handover.h"
#include "common/widgets/platform/platform.h"
#include "crypt/cipher/passphrase_key.h"
#include "crypt/cipher/rijndael.h"
#include "crypt/core/cmdline.h"
#include "crypt/core/encrypt_files.h"
#include "crypt/core/input_list.h"

class BusyPanel;
class PassphrasePanel;
class QCheckBox;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabBar;
class FrmTast;

namespace kuvo {
class LinkLabel;
class TextBox;
class UcShape;
} // namespace kuvo

class FCrypt : public QWidget {
    Q_OBJECT
public:
    // Title of message boxes that name none of their own.
    static constexpr const char* kAppTitle = "Kuvo Crypt Lite";

    // commandLine: the whole command line as one text.
    FCrypt(const kuvo::Platform& platform, const QString& commandLine, QWidget* parent = nullptr);
    FCrypt(const kuvo::Platform& platform, const kuvo::CryptCommandLine& commandLine,
           QWidget* parent = nullptr);
    ~FCrypt() override;

    const kuvo::Platform& platform() const { return m_platform; }

    // Finds an optional data file such as "lock.wav"; empty when there is none. Tests replace it.
    std::function<QString(const QString&)> findDataFile;

    // Idle <-> busy. Busy: the busy panel over the working area, the panels
    // disabled, and unless noProgress the progress bars reset and the clock
    // started. Pending events are processed once at the end, so the change shows.
    void SetBusy(bool busy, bool noProgress);
    bool isBusy() const { return m_busy; }
    // Cancel was pressed since the running operation cleared it.
    bool cancelRequested() const { return CancelFlag; }
    // The cipher of the running operation, if any.
    const kuvo::CRijndael* activeCipher() const { return ActiveCipher; }
    // The container written by the last successful file encryption.
    QString lastContainer() const { return LastContainer; }

    static bool FileExists(const QString& path);
    static bool DirExists(const QString& path);
    // The folder browser; empty when the user cancels.
    QString BrowseForFolder(const QString& title);
    // The one way an input file enters LstCryptFiles (the input list's rule:
    // empty and duplicate paths are ignored). True when a row was added.
    bool AddUniqueFile(const QString& path);
    // The list's mode: "" empty, "d" files, "v" + folder + "/" directory structure.
    QString listTag() const;
    void setListTag(const QString& tag);
    const kuvo::InputFileList& inputList() const { return m_list; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Observer;
    class FileUi;
    class BackgroundUi;

    // One operation's cipher: a new CRijndael that reports to this window, kept
    // as ActiveCipher for the scope's lifetime.
    class CipherRun {
    public:
        explicit CipherRun(FCrypt& window);
        ~CipherRun();
        CipherRun(const CipherRun&) = delete;
        CipherRun& operator=(const CipherRun&) = delete;
        kuvo::CRijndael& cipher() { return *m_cipher; }

    private:
        FCrypt& m_window;
        std::unique_ptr<kuvo::CRijndael> m_cipher;
    };

    // --- Event handlers, named as the design names them ----------------------
    void TabStr_Click();
    void TabFileCrypt_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void CmdCancel_Click();
    void CmdReturn_Click();
    void LblLink_Click();
    // Input list and output file.
    void CmdAdCryptdfile_Click();
    void CmdDelCryptFiles_Click();
    void LstCryptFiles_OLEDragDrop(QDropEvent* event);
    void CmdBrowseCryptOut_Click();
    // Container and output folder.
    void TxtDecrFile_Change();
    void TxtDecrOutPath_Validate();
    void Command7_Click();
    void CmdBrowseOutPath_Click();
    // The file operations.
    void Command4_Click();
    void Command5_Click();

    void buildWindow();
    QWidget* buildTextPanel();
    QWidget* buildFilePanel();
    void buildActionRow();
    void applyCommandLine(const kuvo::CryptCommandLine& parsed);
    void showMessage(const QString& text, const QString& title = QString::fromLatin1(kAppTitle));
    void refuse(kuvo::TextId text);
    void playDataSound(const QString& name);
    void addDirectoryTree(const QByteArray& folder);
    void reportLeftOut();
    bool confirmRepeatedNames(const kuvo::EncryptRequest& request);
    void suggestContainerName(const QString& folder);
    QString absoluteContainer() const;
    std::optional<kuvo::CipherKey> takeRunKey();
    void offerErase(const kuvo::EncryptRequest& request, const std::vector<std::uint32_t>& entrySizes);
    void finishPendingClose();

    // --- State shared with the operations ------------------------------------
    // Set by Cancel; an operation that polls it clears it before it starts. Atomic:
    // the operation reads it on the thread it runs on.
    std::atomic<bool> CancelFlag{false};
    // The cipher of the running operation (see CipherRun); Cancel sets its doCancel.
    kuvo::CRijndael* ActiveCipher = nullptr;
    QString LastContainer;

    // --- Controls --------------------------------------------------------------
    QLabel* lblTitle = nullptr;
    kuvo::UcShape* ucShape1 = nullptr;
    QTabBar* TabStr = nullptr;
    std::array<QFrame*, 2> Frame{};
    BusyPanel* FrameW = nullptr;
    PassphrasePanel* FramePwd = nullptr;
    QPushButton* CmdReturn = nullptr;

    // Text panel.
    kuvo::TextBox* txtResults = nullptr;

    // File panel.
    QTabBar* TabFileCrypt = nullptr;
    QFrame* FramFileEnrypt = nullptr;
    QFrame* FramFileDecrypt = nullptr;
    QListWidget* LstCryptFiles = nullptr;
    QRadioButton* OptFiles = nullptr;
    QRadioButton* OptDirs = nullptr;
    QPushButton* CmdAdCryptdfile = nullptr;
    QPushButton* CmdDelCryptFiles = nullptr;
    QLineEdit* TxtEncrFileName = nullptr;
    QPushButton* CmdBrowseCryptOut = nullptr;
    QCheckBox* ChkEraseEncr = nullptr;
    QLineEdit* TxtDecrFile = nullptr;
    QPushButton* Command7 = nullptr;
    QLineEdit* TxtDecrOutPath = nullptr;
    QPushButton* CmdBrowseOutPath = nullptr;

    // The action row, placed by the passphrase panel.
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    kuvo::LinkLabel* LblLink = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* CmdMail = nullptr;

    kuvo::Platform m_platform;
    kuvo::InputFileList m_list;     // what LstCryptFiles shows, row for row
    QList<kuvo::LeftOut> m_leftOut; // what the scans of the addition in hand passed over
    kuvo::HandoverServer m_handover;
    QElapsedTimer m_sinceHandover;
    QPointer<FrmTast> m_tast;
    bool m_busy = false;
    bool m_closeRequested = false;
    bool m_returnRequested = false;
    bool m_closeAfterHandover = false;
};
