/*
 * Builds the passphrase panel's controls and places them by hand. Each change to the box goes
 * through TxtCode_Change to PwdBewert, which sets the light's lamps, the key pictures and the
 * verdict. A verdict whose text changes reflows the panel through arrange(). arrange() does
 * nothing until setActionRow has supplied the window's buttons, and it asks the parent to lay out
 * again only when the wanted size changed. The random button fills the box and then overrides the
 * rating that the box's change signal has just produced.
 */
#include "passphrase_panel.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdint>

#include "common/base/secure.h"
#include "common/core/catalogue.h"
#include "common/core/qtcodec.h"
#include "controls.h"
#include "crypt/core/passphrase_rating.h"
#include "pictures.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

using kuvo::LoadText;
using kuvo::twipsToPixels;
using kuvo::ui::buttonWidth;
using kuvo::ui::named;

namespace {

// Width of the panel at 96 dpi: the gauge sits at fixed places in it.
constexpr int kPanelWidth = 720;

} // namespace

PassphrasePanel::PassphrasePanel(QWidget* parent) : QFrame(parent), m_hint(kPanelWidth, 180)
{
    setObjectName(QStringLiteral("FramePwd"));

    LabCodeb = kuvo::ui::wrappedLabel(QStringLiteral("LabCodeb"), QStringLiteral("#149"), this);
    TxtCode = named<QLineEdit>(QStringLiteral("TxtCode"), this);
    // The design's mask character.
    TxtCode->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // Echo starts masked to match the hide box, which is checked just below; ChkHPwd_Click keeps
    // the two in step.
    TxtCode->setEchoMode(QLineEdit::Password);
    connect(TxtCode, &QLineEdit::textChanged, this, &PassphrasePanel::TxtCode_Change);
    ChkHPwd = named<QCheckBox>(QStringLiteral("ChkHPwd"), QStringLiteral("#158"), this);
    ChkHPwd->setChecked(true);
    connect(ChkHPwd, &QCheckBox::toggled, this, &PassphrasePanel::ChkHPwd_Click);
    cmdPassgen = named<QPushButton>(QStringLiteral("cmdPassgen"), QStringLiteral("#155"), this);
    connect(cmdPassgen, &QPushButton::clicked, this, &PassphrasePanel::cmdPassgen_Click);
    Command3 = named<QPushButton>(QStringLiteral("Command3"), QStringLiteral("#156"), this);
    connect(Command3, &QPushButton::clicked, this, &PassphrasePanel::keyboardRequested);

    Label1 = named<QLabel>(QStringLiteral("Label1"), QStringLiteral("#159"), this);
    PictAmpel = new kuvo::TrafficLight(kuvo::ui::lightDesign(), QStringLiteral("PictAmpel"),
                                       QStringLiteral("Shape1"), {0, 1, 2}, this);
    // Nothing is rated yet, so the light starts red and, with every star hidden below, all five
    // places show the faded key.
    PictAmpel->red()->setOn(true);
    const QPixmap solid = kuvo::pictures::key(true);
    const QPixmap faded = kuvo::pictures::key(false);
    // Index 0 of both arrays stays empty so the pictures are numbered 1 to 5 like their names.
    // Each place holds two labels on one spot, a solid key (Stern) and a faded one
    // (SchlusselPlatz), and one of each pair shows.
    for (std::size_t i = 1; i <= 5; ++i) {
        SchlusselPlatz[i] = named<QLabel>(QStringLiteral("SchlusselPlatz_%1").arg(i), this);
        Stern[i] = named<QLabel>(QStringLiteral("Stern_%1").arg(i), this);
        for (QLabel* k : {SchlusselPlatz[i], Stern[i]}) {
            k->setScaledContents(true);
            k->setPixmap(k == Stern[i] ? solid : faded);
        }
        Stern[i]->hide();
    }
    Label3 = kuvo::ui::wrappedLabel(QStringLiteral("Label3"), QString(), this);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PassphrasePanel::setActionRow(const ActionRow& row)
{
    m_actions = row;
}

QString PassphrasePanel::passphrase() const
{
    return TxtCode->text();
}

void PassphrasePanel::clearPassphrase()
{
    TxtCode->setText(QString());
}

void PassphrasePanel::showLight(bool shown)
{
    PictAmpel->setVisible(shown);
}

void PassphrasePanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    arrange();
}

void PassphrasePanel::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        arrange();
}

// The keys keep the design's places; the rest flows around them.
void PassphrasePanel::arrange()
{
    // Resize, font and style changes can arrive before setActionRow; without the buttons there is
    // nothing to place, and front() below needs a non-empty list.
    if (m_actions.oneSlot.empty())
        return; // not yet composed
    const int width = qMax(this->width(), kPanelWidth);
    const int left = 12;

    // The hint gets at least 34 pixels, and anything taller shifts all below it. Example: a hint
    // of 50 pixels gives down = 16, so the box moves from y 46 to 62.
    const int hintHeight = qMax(34, LabCodeb->heightForWidth(width - 2 * left));
    LabCodeb->setGeometry(left, 6, width - 2 * left, hintHeight);
    const int down = hintHeight - 34; // a hint longer than two lines moves everything below it

    const int boxHeight = TxtCode->sizeHint().height();
    TxtCode->setGeometry(left, 46 + down, 208, boxHeight);
    int y = 46 + down + boxHeight + 6;
    ChkHPwd->setGeometry(left, y, ChkHPwd->sizeHint().width(), ChkHPwd->sizeHint().height());
    y += ChkHPwd->sizeHint().height() + 6;
    PictAmpel->move(232, 44 + down);
    Label1->setGeometry(280, 46 + down, Label1->sizeHint().width(), Label1->sizeHint().height());
    const int keysTop = twipsToPixels(1035) + down;
    for (std::size_t i = 1; i <= 5; ++i) {
        const QRect spot(twipsToPixels(4200 + 360 * int(i - 1)), keysTop, twipsToPixels(360),
                         twipsToPixels(360));
        Stern[i]->setGeometry(spot);
        SchlusselPlatz[i]->setGeometry(spot);
    }
    // The verdict takes the room right of the keys.
    const int verdictLeft = 410;
    const int verdictWidth = width - verdictLeft - left;
    const int verdictHeight = qMax(Label3->heightForWidth(verdictWidth), Label3->fontMetrics().height() * 3);
    Label3->setGeometry(verdictLeft, keysTop, verdictWidth, verdictHeight);
    const int verdictBottom = keysTop + verdictHeight;

    // The passphrase aids go below the box and the light, or below the verdict when too wide to pass it.
    y = std::max(y, PictAmpel->geometry().bottom() + 8);
    const int buttonHeight = cmdPassgen->sizeHint().height();
    const int gen = buttonWidth(cmdPassgen, 110);
    const int keyboard = buttonWidth(Command3, 0);
    // If the two buttons side by side would reach past 402, into the verdict's column, they drop
    // below the verdict. Example: widths 200 and 190 end at 12 + 200 + 6 + 190 = 408, so they move
    // down.
    if (left + gen + 6 + keyboard > verdictLeft - 8)
        y = std::max(y, verdictBottom + 6);
    cmdPassgen->setGeometry(left, y, gen, buttonHeight);
    Command3->setGeometry(left + gen + 6, y, keyboard, buttonHeight);
    const int bottom = std::max({y + buttonHeight, PictAmpel->geometry().bottom(), verdictBottom});

    // The action row: the buttons of one slot never show together.
    const int actionTop = bottom + 14;
    const int actionHeight = m_actions.oneSlot.front()->sizeHint().height();
    // Every button of the slot gets the widest one's width, so whichever one shows, the row stays
    // the same.
    int slot = 0;
    for (QPushButton* b : m_actions.oneSlot)
        slot = qMax(slot, buttonWidth(b, 120));
    for (QPushButton* b : m_actions.oneSlot)
        b->setGeometry(left, actionTop, slot, actionHeight);
    const int second = buttonWidth(m_actions.next, 120);
    m_actions.next->setGeometry(left + slot + 8, actionTop, second, actionHeight);
    const QSize link = m_actions.link->sizeHint();
    m_actions.link->setGeometry(left + slot + 8 + second + 16, actionTop + (actionHeight - link.height()) / 2,
                                link.width(), link.height());
    const int right = buttonWidth(m_actions.right, 120);
    m_actions.right->setGeometry(width - left - right, actionTop, right, actionHeight);

    // updateGeometry runs only when the wanted size differs, so an arrange() with an unchanged
    // result does not make the parent lay out again.
    const QSize wanted(kPanelWidth, actionTop + actionHeight + 8);
    if (m_hint != wanted) {
        m_hint = wanted;
        updateGeometry();
    }
}

void PassphrasePanel::TxtCode_Change()
{
    PwdBewert(TxtCode->text());
}

void PassphrasePanel::PwdBewert(const QString& passphrase)
{
    // Read before the stars change, so fiveKeysReached fires only when the rating steps up to
    // five, not on each keystroke that keeps five.
    const bool hadFiveKeys = !Stern[5]->isHidden();
    const kuvo::PassphraseRating rating = kuvo::RatePassphrase(kuvo::utf16View(passphrase));
    PictAmpel->setLamps(rating.red, rating.yellow, rating.green);
    // With a rating of 3 keys, places 1 to 3 show solid and 4 and 5 faded.
    for (int i = 1; i <= 5; ++i) {
        Stern[std::size_t(i)]->setVisible(i <= rating.keys);
        SchlusselPlatz[std::size_t(i)]->setVisible(i > rating.keys);
    }
    setVerdict(LoadText(rating.verdict));
    if (rating.keys == 5 && !hadFiveKeys)
        emit fiveKeysReached();
}

// The verdict's height follows its text: a long one (106 in German) must not be cut.
void PassphrasePanel::setVerdict(const QString& text)
{
    // An unchanged verdict on each keystroke costs no layout; a new text may wrap to another
    // height, hence arrange().
    if (Label3->text() == text)
        return;
    Label3->setText(text);
    arrange();
}

void PassphrasePanel::ChkHPwd_Click()
{
    TxtCode->setEchoMode(ChkHPwd->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

void PassphrasePanel::cmdPassgen_Click()
{
    // 32 characters from the space to "}", drawn from the system's generator without bias.
    QString passphrase;
    // A byte is kept only below 188 (twice 94), so each of the 94 characters comes from exactly
    // two byte values, and bytes 188 to 255 are drawn again. Example: byte 100 gives 32 + 6 = 38;
    // byte 200 is dropped.
    while (passphrase.size() < 32) {
        std::uint8_t byte = 0;
        kuvo::randomBytes(&byte, 1);
        if (byte < 2 * 94)
            passphrase += QChar(32 + byte % 94);
    }
    // setText emits textChanged at once, which rates the new text through PwdBewert; the lines
    // after this override that rating, so they must come after it.
    TxtCode->setText(passphrase);
    // Unchecking the hide box runs ChkHPwd_Click, which shows the generated passphrase in clear.
    ChkHPwd->setChecked(false);
    setVerdict(LoadText(txt::RandomPassphraseCreated));
    for (std::size_t i = 1; i <= 5; ++i) {
        SchlusselPlatz[i]->hide();
        Stern[i]->show();
    }
    PictAmpel->setLamps(false, false, true);
}
