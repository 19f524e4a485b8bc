/*
 * An on-screen keyboard window that types into a given line edit. One static table in twips drives
 * it. The constructor builds every button from that table, localizes the form, then swaps in
 * captions for the key set chosen from the keyboard layout id. Each click goes to keyClicked,
 * which appends a character to the box's text or chops one off, with shift toggling letter case.
 * Two option buttons scale all direct children by 2 or back. placeOver finds the window a spot
 * beside the main window, and openScreenKeyboard reuses a living instance held in a QPointer or
 * creates a new one.
 */
#include "frmtast.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "common/widgets/localize.h"
#include "common/widgets/platform/platform.h"
#include "common/widgets/twips.h"

using kuvo::twipsToPixels;

namespace {

// Design geometry in twips.
constexpr int kKey = 375;
// Row tops in twips: the first four rows are one key height apart, and the space bar row sits
// lower.
constexpr int kRow1 = 360, kRow2 = 735, kRow3 = 1110, kRow4 = 1485, kRow5 = 1920;

// One button. The index is its slot in m_keys and the value keyClicked receives; left, top, width
// and height are twips.
struct KeyDesign {
    int index;
    int left, top, width, height;
    const char* german;  // the design's caption
    // A null caption leaves the German caption from buildKeys in place, because applyKeySet skips
    // it.
    const char* english; // nullptr: as German
    const char* spanish; // nullptr: as German
    // Hidden keys are still created, connected and stored; only their visibility is off.
    bool hidden = false;
};

// clang-format off
const KeyDesign kKeys[] = {
    {14, 600, kRow1, kKey, kKey, "^", "~", "°"},
    {55, 960, kRow1, kKey, kKey, "!", nullptr, nullptr},
    {56, 1320, kRow1, kKey, kKey, "\"", "@", nullptr},
    {57, 1680, kRow1, kKey, kKey, "§", "#", "·"},
    {15, 2040, kRow1, kKey, kKey, "$", nullptr, nullptr},
    {58, 2400, kRow1, kKey, kKey, "%", nullptr, nullptr},
    {59, 2760, kRow1, kKey, kKey, "&&", "^", nullptr},
    {60, 3120, kRow1, kKey, kKey, "/", "&&", nullptr},
    {61, 3480, kRow1, kKey, kKey, "(", "*", nullptr},
    {62, 3840, kRow1, kKey, kKey, ")", "(", nullptr},
    {63, 4200, kRow1, kKey, kKey, "=", ")", nullptr},
    {64, 4560, kRow1, kKey, kKey, "?", "-", nullptr},
    {65, 4920, kRow1, kKey, kKey, "ß", "=", "¿"},
    {12, 5400, kRow1, 615, kKey, "<-", nullptr, nullptr},
    {7, 6240, kRow1, kKey, kKey, "7", nullptr, nullptr},
    {8, 6600, kRow1, kKey, kKey, "8", nullptr, nullptr},
    {9, 6960, kRow1, kKey, kKey, "9", nullptr, nullptr},

    {35, 720, kRow2, kKey, kKey, "Q", nullptr, nullptr},
    {41, 1080, kRow2, kKey, kKey, "W", nullptr, nullptr},
    {23, 1440, kRow2, kKey, kKey, "E", nullptr, nullptr},
    {36, 1800, kRow2, kKey, kKey, "R", nullptr, nullptr},
    {38, 2160, kRow2, kKey, kKey, "T", nullptr, nullptr},
    {44, 2520, kRow2, kKey, kKey, "Z", "Y", "Y"},
    {39, 2880, kRow2, kKey, kKey, "U", nullptr, nullptr},
    {27, 3240, kRow2, kKey, kKey, "I", nullptr, nullptr},
    {33, 3600, kRow2, kKey, kKey, "O", nullptr, nullptr},
    {34, 3960, kRow2, kKey, kKey, "P", nullptr, nullptr},
    {48, 4320, kRow2, kKey, kKey, "Ü", "[", "`"},
    {51, 4680, kRow2, kKey, kKey, "+", "]", nullptr},
    {53, 5040, kRow2, kKey, kKey, "*", "\\", "¡"},
    {4, 6240, kRow2, kKey, kKey, "4", nullptr, nullptr},
    {5, 6600, kRow2, kKey, kKey, "5", nullptr, nullptr},
    {6, 6960, kRow2, kKey, kKey, "6", nullptr, nullptr},

    {19, 840, kRow3, kKey, kKey, "A", nullptr, nullptr},
    {37, 1200, kRow3, kKey, kKey, "S", nullptr, nullptr},
    {22, 1560, kRow3, kKey, kKey, "D", nullptr, nullptr},
    {24, 1920, kRow3, kKey, kKey, "F", nullptr, nullptr},
    {25, 2280, kRow3, kKey, kKey, "G", nullptr, nullptr},
    {26, 2640, kRow3, kKey, kKey, "H", nullptr, nullptr},
    {28, 3000, kRow3, kKey, kKey, "J", nullptr, nullptr},
    {29, 3360, kRow3, kKey, kKey, "K", nullptr, nullptr},
    {30, 3720, kRow3, kKey, kKey, "L", nullptr, nullptr},
    {47, 4080, kRow3, kKey, kKey, "Ö", ":", "ñ"},
    {49, 4440, kRow3, kKey, kKey, "Ä", ";", "´"},
    {52, 4800, kRow3, kKey, kKey, "'", nullptr, "ç"},
    {1, 6240, kRow3, kKey, kKey, "1", nullptr, nullptr},
    {2, 6600, kRow3, kKey, kKey, "2", nullptr, nullptr},
    {3, 6960, kRow3, kKey, kKey, "3", nullptr, nullptr},

    {67, 240, kRow4, 735, kKey, "shift", nullptr, nullptr},
    {43, 960, kRow4, kKey, kKey, "Y", "Z", "Z"},
    {42, 1320, kRow4, kKey, kKey, "X", nullptr, nullptr},
    {21, 1680, kRow4, kKey, kKey, "C", nullptr, nullptr},
    {40, 2040, kRow4, kKey, kKey, "V", nullptr, nullptr},
    {20, 2400, kRow4, kKey, kKey, "B", nullptr, nullptr},
    {32, 2760, kRow4, kKey, kKey, "N", nullptr, nullptr},
    {31, 3120, kRow4, kKey, kKey, "M", nullptr, nullptr},
    {45, 3480, kRow4, kKey, kKey, ".", ",", nullptr},
    {46, 3840, kRow4, kKey, kKey, ":", ".", nullptr},
    {54, 4200, kRow4, kKey, kKey, ";", "?", nullptr},
    {50, 4560, kRow4, kKey, kKey, "-", "/", nullptr},
    {0, 6240, kRow4, 735, kKey, "0", nullptr, nullptr},
    {10, 6960, kRow4, kKey, kKey, ",", ".", nullptr},

    {18, 1080, kRow5, 3855, 255, "#129", nullptr, nullptr},

    // Present in the design but never shown.
    {11, 5520, 720, 495, 1095, "Enter", nullptr, nullptr, true},
    {13, 240, kRow2, 495, kKey, "#130", nullptr, nullptr, true},
    {66, 6240, 1800, kKey, kKey, "\\", nullptr, nullptr, true},
};
// clang-format on

constexpr int kBackspace = 12;
constexpr int kSpace = 18;
constexpr int kShift = 67;
// Indices 19 to 44 are A to Z in German caption order, so the range covers every letter key in all
// three sets. English and Spanish only swap Y and Z on 43 and 44.
constexpr int kFirstLetter = 19;
constexpr int kLastLetter = 44;

// Keys whose character follows the letter case although they are no A–Z key.
bool hasCaseForms(FrmTast::KeySet set, int index)
{
    // German covers Ö, Ü and Ä (47, 48, 49) and Spanish covers ñ and ç (47, 52). In English those
    // keys carry punctuation, which must not change case.
    switch (set) {
    case FrmTast::KeySet::German:
        return index == 47 || index == 48 || index == 49;
    case FrmTast::KeySet::Spanish:
        return index == 47 || index == 52;
    case FrmTast::KeySet::English:
        return false;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

} // namespace

FrmTast::FrmTast(QLineEdit* txtCode, quint16 keyboardLayoutId, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_txtCode(txtCode), m_keySet(keySetForLayout(keyboardLayoutId))
{
    setObjectName(QStringLiteral("FrmTast"));
    // Closing destroys the window, so the QPointer slot used by openScreenKeyboard becomes null
    // and the next call builds a fresh keyboard.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("#169"));
    setFixedSize(twipsToPixels(7350), twipsToPixels(2265));

    for (int i = 0; i < 2; ++i) {
        auto* option = new QRadioButton(i == 0 ? QStringLiteral("1x") : QStringLiteral("2x"), this);
        option->setObjectName(QStringLiteral("Option1_%1").arg(i));
        option->setGeometry(twipsToPixels(360 * i), 0, twipsToPixels(375), twipsToPixels(255));
        option->setFocusPolicy(Qt::NoFocus);
        // The design's option buttons are 25 pixels wide: a smaller mark and type
        // keep "1x" and "2x" whole.
        QFont small = option->font();
        small.setPixelSize(10);
        option->setFont(small);
        option->setStyleSheet(QStringLiteral("QRadioButton { spacing: 1px; }"
                                             " QRadioButton::indicator { width: 10px; height: 10px; }"));
        // Option 0 selects scale 1 and option 1 selects scale 2.
        connect(option, &QRadioButton::clicked, this, [this, i] { setScale(i + 1); });
        m_option[i] = option;
    }
    m_option[0]->setChecked(true);

    // The order matters: the buttons must exist before LocalizeForm sees the form, and applyKeySet
    // runs last so its English or Spanish captions replace whatever the form holds by then.
    buildKeys();
    kuvo::LocalizeForm(this);
    applyKeySet();
}

FrmTast::KeySet FrmTast::keySetForLayout(quint16 layoutId)
{
    // Two ids select German and one selects Spanish; any other id, zero included, falls back to
    // English.
    if (layoutId == 0xF0C0 || layoutId == 0x0407)
        return KeySet::German;
    if (layoutId == 0x040A)
        return KeySet::Spanish;
    return KeySet::English;
}

void FrmTast::buildKeys()
{
    for (const KeyDesign& k : kKeys) {
        // Every button starts with its German caption, which keyClicked later reads back as the
        // character to type.
        auto* key = new QPushButton(QString::fromUtf8(k.german), this);
        key->setObjectName(QStringLiteral("cmdNr_%1").arg(k.index));
        key->setGeometry(kuvo::twipsRect(k.left, k.top, k.width, k.height));
        // A focused key would also take the physical space bar.
        key->setFocusPolicy(Qt::NoFocus);
        key->setVisible(!k.hidden);
        const int index = k.index;
        connect(key, &QPushButton::clicked, this, [this, index] { keyClicked(index); });
        // The slot is chosen by the table's index, not by table order; the tooltips below rely on
        // the space and shift slots being filled here.
        m_keys[k.index] = key;
    }
    m_keys[kSpace]->setToolTip(QStringLiteral("Leertaste betätigen"));
    m_keys[kShift]->setToolTip(QStringLiteral("Groß-/Kleinschreibung"));
}

void FrmTast::applyKeySet()
{
    // The German captions are already on the buttons.
    if (m_keySet == KeySet::German)
        return;
    for (const KeyDesign& k : kKeys) {
        // Example: in English, key 44 shows "Y" and key 43 shows "Z".
        const char* caption = m_keySet == KeySet::English ? k.english : k.spanish;
        if (caption)
            m_keys[k.index]->setText(QString::fromUtf8(caption));
    }
}

void FrmTast::keyClicked(int index)
{
    // Without a target box every click, shift included, does nothing.
    if (!m_txtCode)
        return;
    const QString text = m_txtCode->text();
    if (index == kBackspace) {
        if (text.isEmpty())
            return;
        // One character, even when it is stored as a surrogate pair.
        qsizetype cut = 1;
        // Example: "a" followed by an emoji is stored as three units ending in a high and a low
        // surrogate, so two units are cut and "a" remains.
        if (text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate())
            cut = 2;
        m_txtCode->setText(text.chopped(cut));
        return;
    }
    if (index == kShift) {
        // The shift caption reads lowercase while small letters are active and uppercase
        // otherwise.
        m_smallLetters = !m_smallLetters;
        m_keys[kShift]->setText(m_smallLetters ? QStringLiteral("shift") : QStringLiteral("SHIFT"));
        return;
    }

    QChar c;
    const QString caption = m_keys[index]->text();
    // The space key is tested before the caption, so its caption is never typed.
    if (index == kSpace) {
        c = QLatin1Char(' ');
    } else if (caption.isEmpty()) {
        return;
    } else if ((index >= kFirstLetter && index <= kLastLetter) || hasCaseForms(m_keySet, index)) {
        c = m_smallLetters ? caption.front().toLower() : caption.front().toUpper();
    } else {
        // "&&" is the caption of one "&".
        c = caption.front();
    }
    // Always at the end, whatever the box's cursor or selection; setText raises the
    // box's change, so the passphrase gauge follows every key.
    m_txtCode->setText(text + c);
}

void FrmTast::setScale(int scale)
{
    // An equal scale returns early, so each halving follows a doubling and restores even pixel
    // sizes exactly: 25 becomes 50 and then 25 again.
    if (scale == m_scale)
        return;
    const auto resize = [scale](int v) { return scale == 2 ? v * 2 : v / 2; };
    setFixedSize(resize(width()), resize(height()));
    // Only direct children (options and keys) are moved and resized; fonts keep their pixel size.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect g = w->geometry();
        w->setGeometry(resize(g.x()), resize(g.y()), resize(g.width()), resize(g.height()));
    }
    m_scale = scale;
}

void FrmTast::placeOver(const QWidget* mainWindow)
{
    const QRect outer = mainWindow->frameGeometry();
    const QSize inner = mainWindow->size();
    // The horizontal frame thickness plus 315 twips puts the keyboard's left edge just inside the
    // main window's client area.
    const int left = outer.x() + (outer.width() - inner.width()) + twipsToPixels(315);
    const bool boxInWindow = m_txtCode && mainWindow->isAncestorOf(m_txtCode);
    // If the box lies outside the main window, its bottom is estimated at 5390 twips below the top
    // of the client area.
    const int boxBottom = boxInWindow ? m_txtCode->mapToGlobal(QPoint(0, m_txtCode->height())).y()
                                      : outer.y() + (outer.height() - inner.height()) + twipsToPixels(5390);

    // Over the window the keyboard would hide the gauge and the buttons the user
    // needs next: it goes below the window, or beside or above it, wherever the
    // screen has room for all of it, frame included.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : outer.size() - inner;
    const QSize whole = size() + frame;
    const QScreen* screen = mainWindow->screen();
    // Without a screen the room is empty, so no candidate fits and the final move is taken.
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // Kept on the screen along the window's edge, as near the passphrase box as it fits.
    const int x = qBound(room.left(), left, room.right() + 1 - whole.width());
    // This centres the keyboard vertically on the box's bottom edge, within the screen.
    const int y = qBound(room.top(), boxBottom - whole.height() / 2, room.bottom() + 1 - whole.height());
    // The candidates are tried in the order below, right, left and above; the first one that fits
    // entirely wins.
    for (const QPoint at :
         {QPoint(x, outer.bottom() + 1), QPoint(outer.right() + 1, y),
          QPoint(outer.left() - whole.width(), y), QPoint(x, outer.top() - whole.height())}) {
        if (room.contains(QRect(at, whole))) {
            move(at);
            return;
        }
    }
    // No room anywhere: just below the passphrase box, as the window's design places it.
    move(left, boxInWindow ? boxBottom + 2 : boxBottom);
}

FrmTast* openScreenKeyboard(QPointer<FrmTast>& slot, QLineEdit* txtCode, QWidget* mainWindow,
                            kuvo::SystemInfo& system)
{
    // An existing keyboard is only moved; the slot's QPointer is null once a closed keyboard has
    // been deleted.
    if (slot) {
        slot->placeOver(mainWindow);
        return slot;
    }
    slot = new FrmTast(txtCode, system.keyboardLayoutId(), mainWindow);
    // Placing before show lets placeOver borrow the main window's frame size.
    slot->placeOver(mainWindow);
    slot->show();
    return slot;
}
