// Crypt's main window, found by design names, with every dialog answered by the fake
// platform: the test class and its helpers. The cases lie in fcrypt_test.cpp (the
// window: composition, command line, tabs, busy display, layout, buttons),
// fcrypt_text_test.cpp and fcrypt_passphrase_test.cpp.
#pragma once

#include <QClipboard>
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <memory>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/widgets/lamp.h"
#include "crypt/core/base64.h"
#include "crypt/ui/fcrypt.h"
#include "crypt/ui/frmtast.h"
#include "crypt/ui/pictures.h"
#include "tests/crypt/ui/crypt_controls.h"
#include "tests/support/fake_platform.h"
#include "texts_crypt.h"

namespace kuvo::test {

// Builds the window on the fake platform and swaps in a data-file lookup that returns an empty
// path for every name. It then shows the window and waits until it is exposed. If exposure fails,
// it only warns and still returns the window, so the case goes on.
inline std::unique_ptr<FCrypt> makeWindow(FakePlatform& fp, const QString& commandLine = QString())
{
    auto w = std::make_unique<FCrypt>(fp.platform(), commandLine);
    w->findDataFile = [](const QString&) { return QString(); };
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

inline QString text(kuvo::TextId id)
{
    return kuvo::LoadText(id);
}

// A null widget counts as not shown. isHidden looks only at the widget's own flag, so the answer
// does not depend on whether its parents are visible.
inline bool shown(const QWidget* w)
{
    return w && !w->isHidden();
}

// What the clock shows, read back from the digit pictures.
inline QString clockText(const FCrypt& w)
{
    const CryptControls ui(w);
    QString s;
    // There are five positions and position 2 is always the colon, so ImgCount[2] is never read.
    // Each other picture is compared pixel for pixel with the pictures of 0 to 9, and a picture
    // that matches none gives '?'. For example, a result could be "01:05" or "0?:05".
    for (int i = 0; i < 5; ++i) {
        if (i == 2) {
            s += QLatin1Char(':');
            continue;
        }
        const QImage img = ui.ImgCount[std::size_t(i)]->pixmap().toImage();
        QChar found = QLatin1Char('?');
        for (int d = 0; d <= 9; ++d)
            if (img == kuvo::pictures::digit(d).toImage())
                found = QChar('0' + d);
        s += found;
    }
    return s;
}

inline int keysShown(const FCrypt& w)
{
    const CryptControls ui(w);
    int n = 0;
    // Indexes 1 to 5 are checked and index 0 never is. At each index, exactly one of the key or
    // its empty place must be shown; both or neither gives -1. Otherwise the count of shown keys
    // is returned, from 0 to 5.
    for (int i = 1; i <= 5; ++i) {
        if (shown(ui.Stern[std::size_t(i)]) == shown(ui.SchlusselPlatz[std::size_t(i)]))
            return -1; // a key and its empty place on the same spot
        n += shown(ui.Stern[std::size_t(i)]);
    }
    return n;
}

inline QString lights(const FCrypt& w)
{
    const CryptControls ui(w);
    // Gives one character per lamp in the order red, yellow, green, with '-' for a lamp that is
    // off. For example, "--G" means only green is on.
    QString s;
    s += ui.AmpelL[0]->isOn() ? 'R' : '-';
    s += ui.AmpelL[1]->isOn() ? 'Y' : '-';
    s += ui.AmpelL[2]->isOn() ? 'G' : '-';
    return s;
}

inline void click(QWidget* w)
{
    // With no position given, QTest clicks at the widget's centre.
    QTest::mouseClick(w, Qt::LeftButton);
}

inline QString encryptInWindow(FCrypt& w, FakePlatform& fp, const QString& plain, const QString& passphrase)
{
    const CryptControls ui(w);
    ui.txtResults->setPlainText(plain);
    ui.TxtCode->setText(passphrase);
    // The Ok answer is queued before the click because the reminder box is asked during the click.
    // The box's text is returned whatever happened, so after a refusal it is just the plain text.
    fp.dialogs.answers << Answer::Ok;
    click(ui.Command1);
    return ui.txtResults->toPlainText();
}

} // namespace kuvo::test

// Each slot ending in _data supplies the rows for the QtTest slot of the same name without the
// suffix.
class FCryptTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void controlsCarryDesignNamesAndTexts_data();
    void controlsCarryDesignNamesAndTexts();
    void startsIdleWithEmptyPassphraseRated();

    void commandLine_data();
    void commandLine();
    void usageBox();

    void tabRules_data();
    void tabRules();

    void setBusyWithProgress();
    void setBusyWithoutProgress();
    void clockAcrossMidnight();
    void clockMinutesWrapAfter99();

    void roundTripInEveryLanguage_data();
    void roundTripInEveryLanguage();
    void blockLengths_data();
    void blockLengths();
    void wrongPassphraseCanBeUndone();
    void rewrappedBlockDecrypts_data();
    void rewrappedBlockDecrypts();
    void partialBlocksGiveMessage114();
    void emptyFieldsAndReminderCancel();
    void unrepresentableTextOrPassphraseRefused_data();
    void unrepresentableTextOrPassphraseRefused();
    void cancelKeepsTheBox();
    void closingDuringRunCancelsThenCloses();
    void largeTextKeepsWindowResponsive();
    void longUnbrokenLineWrapsAnywhere();

    void gaugeBands_data();
    void gaugeBands();
    void soundOnlyOnStepToFiveKeys();
    void hidePassphrase();
    void randomPassphrase();
    void verdictShowsWholeInEveryLanguage();
    void screenKeyboardTypesIntoTheBox();

    void layoutFitsInEveryLanguage_data();
    void layoutFitsInEveryLanguage();

    void returnToMainMenu();
    void onlineLink();
    void fileAndFolderHelpers();

private:
    kuvo::test::FakePlatform* fp = nullptr;
    std::unique_ptr<kuvo::test::FakePlatform> owned;
};
