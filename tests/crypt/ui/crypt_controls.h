// Crypt's window as its tests reach it: every control found by its design name.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <array>

#include "common/widgets/lamp.h"
#include "common/widgets/ucshape.h"
#include "crypt/ui/busy_panel.h"
#include "crypt/ui/fcrypt.h"
#include "crypt/ui/link_label.h"
#include "crypt/ui/passphrase_panel.h"
#include "crypt/ui/textbox.h"

namespace kuvo::test {

// The control named name under root; a missing one ends the test run.
template <typename T = QWidget> T* control(const QObject& root, const QString& name)
{
    // findChild searches all descendants by default, so controls inside nested panels are found
    // too. A child with the right name but a different type counts as missing here.
    T* found = root.findChild<T*>(name);
    // qFatal ends the process, so any pointer this returns is non-null and tests need no null
    // checks.
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// Each member is a non-owning pointer into the window's child tree. It is usable only while that
// window is alive, and is filled once at construction.
struct CryptControls {
    explicit CryptControls(const FCrypt& w)
    {
        // The generic lambda takes T from the member's declared pointer type. A member declared
        // with the wrong class therefore stops the run instead of holding a bad cast.
        const auto find = [&w]<typename T>(T*& slot, const QString& name) { slot = control<T>(w, name); };
        find(lblTitle, "lblTitle");
        find(ucShape1, "ucShape1");
        find(TabStr, "TabStr");
        find(FrameW, "FrameW");
        find(FramePwd, "FramePwd");
        find(CmdReturn, "CmdReturn");
        find(TmrCount, "TmrCount");
        find(txtResults, "txtResults");
        find(TabFileCrypt, "TabFileCrypt");
        find(FramFileEnrypt, "FramFileEnrypt");
        find(FramFileDecrypt, "FramFileDecrypt");
        find(LstCryptFiles, "LstCryptFiles");
        find(OptFiles, "OptFiles");
        find(OptDirs, "OptDirs");
        find(CmdAdCryptdfile, "CmdAdCryptdfile");
        find(CmdDelCryptFiles, "CmdDelCryptFiles");
        find(TxtEncrFileName, "TxtEncrFileName");
        find(CmdBrowseCryptOut, "CmdBrowseCryptOut");
        find(ChkEraseEncr, "ChkEraseEncr");
        find(TxtDecrFile, "TxtDecrFile");
        find(Command7, "Command7");
        find(TxtDecrOutPath, "TxtDecrOutPath");
        find(CmdBrowseOutPath, "CmdBrowseOutPath");
        find(PictArbeitampel, "PictArbeitampel");
        find(ProgressBar1, "ProgressBar1");
        find(ProgressBar2, "ProgressBar2");
        find(CmdCancel, "CmdCancel");
        find(Label7, "Label7");
        find(TxtCode, "TxtCode");
        find(ChkHPwd, "ChkHPwd");
        find(cmdPassgen, "cmdPassgen");
        find(Command3, "Command3");
        find(PictAmpel, "PictAmpel");
        find(Label3, "Label3");
        find(Command1, "Command1");
        find(Command2, "Command2");
        find(LblLink, "LblLink");
        find(Command4, "Command4");
        find(Command5, "Command5");
        find(CmdMail, "CmdMail");
        // Frame has two slots, so this looks up Frame_0 and Frame_1.
        for (std::size_t i = 0; i < Frame.size(); ++i)
            find(Frame[i], QStringLiteral("Frame_%1").arg(i));
        // AmpelL has six slots, Frame_-style names AmpelL_0 to AmpelL_5. These cover both the
        // passphrase light (0 to 2) and the working light (3 to 5).
        for (std::size_t i = 0; i < AmpelL.size(); ++i)
            find(AmpelL[i], QStringLiteral("AmpelL_%1").arg(i));
        // ImgCount has five slots, so the names run from ImgCount_0 to ImgCount_4.
        for (std::size_t i = 0; i < ImgCount.size(); ++i)
            find(ImgCount[i], QStringLiteral("ImgCount_%1").arg(i));
        // Only indices 1 to 5 are looked up. Slot 0 of Stern and SchlusselPlatz stays nullptr, so
        // tests index these arrays from 1.
        for (std::size_t i = 1; i <= 5; ++i) {
            find(Stern[i], QStringLiteral("Stern_%1").arg(i));
            find(SchlusselPlatz[i], QStringLiteral("SchlusselPlatz_%1").arg(i));
        }
    }

    QLabel* lblTitle = nullptr;
    kuvo::UcShape* ucShape1 = nullptr;
    QTabBar* TabStr = nullptr;
    std::array<QFrame*, 2> Frame{};
    BusyPanel* FrameW = nullptr;
    PassphrasePanel* FramePwd = nullptr;
    QPushButton* CmdReturn = nullptr;
    // QTimer is not a widget; control<QTimer> works because findChild accepts any QObject type.
    QTimer* TmrCount = nullptr;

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

    // Busy panel: lamps 5 red, 4 yellow, 3 green of the working light.
    QWidget* PictArbeitampel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QPushButton* CmdCancel = nullptr;
    std::array<QLabel*, 5> ImgCount{};
    QLabel* Label7 = nullptr;

    // Passphrase panel: lamps 0 red, 1 yellow, 2 green of the passphrase light.
    QLineEdit* TxtCode = nullptr;
    QCheckBox* ChkHPwd = nullptr;
    QPushButton* cmdPassgen = nullptr;
    QPushButton* Command3 = nullptr;
    QWidget* PictAmpel = nullptr;
    // Six lamps shared by the two panels. The indices given in the panel comments above say which
    // light and colour each one is.
    std::array<kuvo::Lamp*, 6> AmpelL{};
    // Sized six so the names can keep their 1-based numbers. Element 0 is never assigned.
    std::array<QLabel*, 6> Stern{};          // 1 .. 5
    std::array<QLabel*, 6> SchlusselPlatz{}; // 1 .. 5
    QLabel* Label3 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    kuvo::LinkLabel* LblLink = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* CmdMail = nullptr;
};

} // namespace kuvo::test
