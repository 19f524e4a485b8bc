/*
 * Converts between stored COLORREF values and QColor, and implements the shape control. UcShape
 * keeps its colours as ColorRefs and resolves them at paint time, so system colours follow palette
 * changes. readProperties and writeProperties round-trip a control's stored properties, each
 * leaving out or filling in defaults. An event filter on the parent widget repaints the corners
 * whenever the container's palette changes.
 */
#include "ucshape.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <optional>

namespace kuvo {

// Example: RGB 191,184,191 gives 191 | 184<<8 | 191<<16 = 12564671, which is
// kStoredForeColorDefault.
ColorRef colorRefFromColor(const QColor& color)
{
    const QColor c = color.toRgb();
    return ColorRef(c.red()) | ColorRef(c.green()) << 8 | ColorRef(c.blue()) << 16;
}

QColor colorFromColorRef(ColorRef ref, const QPalette& palette)
{
    // With the top bit clear the value is a plain RGB colour; with it set, only the low byte
    // selects a system colour, so kSystemButtonFace (0x8000000F) selects index 15, the Button
    // role.
    if ((ref & 0x80000000u) == 0)
        return QColor(int(ref & 0xFF), int(ref >> 8 & 0xFF), int(ref >> 16 & 0xFF));
    // The Windows system colour indexes that have a palette role of the same meaning.
    switch (ref & 0xFF) {
    case 5:
        return palette.color(QPalette::Base); // window background
    case 8:
        return palette.color(QPalette::WindowText); // window text
    case 13:
        return palette.color(QPalette::Highlight);
    case 14:
        return palette.color(QPalette::HighlightedText);
    case 15:
        return palette.color(QPalette::Button); // button face
    case 16:
        return palette.color(QPalette::Mid); // button shadow
    case 17:
        return palette.color(QPalette::PlaceholderText); // grey text
    case 18:
        return palette.color(QPalette::ButtonText);
    case 20:
        return palette.color(QPalette::Light); // button highlight
    case 23:
        return palette.color(QPalette::ToolTipText);
    case 24:
        return palette.color(QPalette::ToolTipBase);
    default:
        return palette.color(QPalette::Window);
    }
}

UcShape::UcShape(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(kMinimumSide, kMinimumSide);
    // paintEvent fills every pixel itself, starting with the background, so Qt need not clear the
    // widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    watchContainer();
}

UcShape::~UcShape() = default;

QColor UcShape::ForeColor() const
{
    return colorFromColorRef(m_foreRef, palette());
}

QColor UcShape::FillColor() const
{
    return colorFromColorRef(m_fillRef, palette());
}

void UcShape::setForeColorRef(ColorRef ref)
{
    m_foreRef = ref;
    changed();
}

void UcShape::setFillColorRef(ColorRef ref)
{
    m_fillRef = ref;
    changed();
}

void UcShape::setShapeFont(const QFont& font)
{
    setFont(font);
    changed();
}

// A negative value returns early: no change, no repaint and no signal.
void UcShape::setRounding(int rounding)
{
    if (rounding < 0)
        return;
    m_rounding = rounding;
    changed();
}

// Every setter goes through here, so each change both repaints and notifies listeners of
// propertyChanged.
void UcShape::changed()
{
    update();
    emit propertyChanged();
}

QColor UcShape::backgroundColor() const
{
    // Uses the parent's own background role, so the corners match whatever surface the control
    // sits on.
    if (const QWidget* c = container())
        return c->palette().color(c->backgroundRole());
    return palette().color(QPalette::Window);
}

QFont UcShape::containerFont() const
{
    return container() ? container()->font() : QFont();
}

// A linear scan with case-insensitive matching; when keys differ only in case, the first one in
// the map's key order wins.
static std::optional<QVariant> lookup(const QVariantMap& stored, const QString& name)
{
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return std::nullopt;
}

static std::optional<ColorRef> storedColor(const QVariantMap& stored, const QString& name)
{
    const auto value = lookup(stored, name);
    if (!value)
        return std::nullopt;
    // Any other value must convert to a number; a value wider than 32 bits keeps only its low 32
    // bits, and a non-number counts as absent.
    if (value->metaType().id() == QMetaType::QColor)
        return colorRefFromColor(value->value<QColor>());
    bool ok = false;
    const qlonglong number = value->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<ColorRef>(number);
}

void UcShape::readProperties(const QVariantMap& stored)
{
    m_foreRef = storedColor(stored, QStringLiteral("ForeColor")).value_or(kStoredForeColorDefault);
    const auto font = lookup(stored, QStringLiteral("Font"));
    if (font && font->metaType().id() == QMetaType::QFont)
        setFont(font->value<QFont>());
    else
        setFont(QFont()); // inherit the container's font again
    const auto rounding = lookup(stored, QStringLiteral("Rounding"));
    bool ok = false;
    // A missing, non-numeric or negative rounding becomes 0.
    const int r = rounding ? rounding->toInt(&ok) : 0;
    m_rounding = ok && r >= 0 ? r : 0;
    // Read after the font, and stored as a plain RGB of the background at this moment rather than
    // as a system colour.
    m_fillRef =
        storedColor(stored, QStringLiteral("FillColor")).value_or(colorRefFromColor(backgroundColor()));
    changed();
}

QVariantMap UcShape::writeProperties() const
{
    QVariantMap out;
    // Compared as resolved colours, so a fill that merely looks like the background is left out
    // and reads back as the background.
    if (FillColor() != backgroundColor())
        out.insert(QStringLiteral("FillColor"), m_fillRef);
    if (m_foreRef != kStoredForeColorDefault)
        out.insert(QStringLiteral("ForeColor"), m_foreRef);
    if (font() != containerFont())
        out.insert(QStringLiteral("Font"), font());
    if (m_rounding != 0)
        out.insert(QStringLiteral("Rounding"), m_rounding);
    return out;
}

void UcShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Paints the corners outside the rounded outline in the container's colour first.
    p.fillRect(rect(), backgroundColor());
    p.setRenderHint(QPainter::Antialiasing, m_rounding > 0);
    p.setPen(QPen(ForeColor(), 1));
    p.setBrush(FillColor());
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the outline stays inside the
    // widget and is not blurred.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Rounding is the width and height of the corner ellipse, so Rounding 20 gives a radius of 10.
    const qreal radius = m_rounding / 2.0;
    if (radius > 0)
        p.drawRoundedRect(box, radius, radius);
    else
        p.drawRect(box);
}

bool UcShape::event(QEvent* event)
{
    // A reparented control must move its palette watch to the new container.
    if (event->type() == QEvent::ParentChange)
        watchContainer();
    if (event->type() == QEvent::PaletteChange)
        update();
    return QWidget::event(event);
}

void UcShape::watchContainer()
{
    // Runs at construction and on every parent change; it moves the event filter from the old
    // parent to the new one.
    if (m_watched == container())
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = container();
    if (m_watched)
        m_watched->installEventFilter(this);
    update();
}

bool UcShape::eventFilter(QObject* watched, QEvent* event)
{
    // A new container background recolours the corners at once.
    if (watched == m_watched && event->type() == QEvent::PaletteChange)
        update();
    // Only observes; the event always continues to the container.
    return QWidget::eventFilter(watched, event);
}

} // namespace kuvo
