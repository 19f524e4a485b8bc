// The passphrase panel of Crypt's window (FramePwd): the passphrase box with its
// rating (the light, five keys and a verdict), the random and keyboard buttons,
// and below them the row of the window's action buttons. Controls sit at the
// design's places; the panel's height follows its texts.
#pragma once

#include <QFrame>
#include <array>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kuvo {
class TrafficLight;
}

class PassphrasePanel : public QFrame {
    Q_OBJECT
public:
    explicit PassphrasePanel(QWidget* parent = nullptr);

    // The window's buttons, children of this panel, in the row below the passphrase;
    // they are placed from the next arrange() on.
    struct ActionRow {
        std::vector<QPushButton*> oneSlot; // never shown together: they share one place
        QPushButton* next = nullptr;
        QWidget* link = nullptr;
        QPushButton* right = nullptr; // at the right edge
    };
    void setActionRow(const ActionRow& row);

    QString passphrase() const;
    // Empties the box; unlike clear(), this also drops the box's undo history.
    void clearPassphrase();
    // The box the screen keyboard types into.
    QLineEdit* box() const { return TxtCode; }

    // Rates the box's passphrase.
    void TxtCode_Change();
    // Rates a passphrase into the lights, keys and verdict.
    void PwdBewert(const QString& passphrase);
    // The passphrase light gives way to the working light while the window is busy.
    void showLight(bool shown);
    // Places the controls for the current texts and width.
    void arrange();

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

signals:
    // The rating stepped up to five keys (lock.wav).
    void fiveKeysReached();
    // Command3: the screen keyboard is wanted.
    void keyboardRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ChkHPwd_Click();
    void cmdPassgen_Click();
    void setVerdict(const QString& text);

    QLabel* LabCodeb = nullptr;
    QLineEdit* TxtCode = nullptr;
    QCheckBox* ChkHPwd = nullptr;
    QPushButton* cmdPassgen = nullptr;
    QPushButton* Command3 = nullptr;
    QLabel* Label1 = nullptr;
    kuvo::TrafficLight* PictAmpel = nullptr; // lamps 0 red, 1 yellow, 2 green
    std::array<QLabel*, 6> Stern{};          // 1 .. 5
    std::array<QLabel*, 6> SchlusselPlatz{}; // 1 .. 5
    QLabel* Label3 = nullptr;
    ActionRow m_actions;
    QSize m_hint;
};
