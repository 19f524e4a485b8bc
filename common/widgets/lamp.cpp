/*
 * Paints a traffic light. TrafficLight places a housing and three lamps as its children at the
 * design's rectangles, and setLamps switches the lamps. Each lamp draws a centred circle that is
 * filled only when it is on.
 */
#include "lamp.h"

#include <QPainter>

namespace kuvo {

Lamp::Lamp(const QColor& color, const QColor& outline, qreal margin, QWidget* parent)
    : QWidget(parent), m_color(color), m_outline(outline), m_margin(margin)
{
}

void Lamp::setOn(bool on)
{
    // An unchanged state returns early, so no repaint is scheduled.
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void Lamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle fits the shorter side less the margin on each side; for example, a 20×30 lamp
    // with margin 2 gets d = 16, placed at (2, 7).
    const qreal d = qMin(width(), height()) - 2 * m_margin;
    const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    p.setPen(QPen(m_outline, 1));
    p.setBrush(m_on ? QBrush(m_color) : QBrush(Qt::NoBrush));
    p.drawEllipse(circle);
}

LampHousing::LampHousing(const QColor& fill, const QColor& outline, qreal rounding, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_outline(outline), m_rounding(rounding)
{
}

void LampHousing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_outline, 1));
    p.setBrush(m_fill);
    // The rectangle is inset by half a pixel so the 1-pixel outline lies inside the widget instead
    // of being clipped at its edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_rounding, m_rounding);
}

TrafficLight::TrafficLight(const Design& design, const QString& name, const QString& housingName,
                           const std::array<int, 3>& lampIndices, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    setFixedSize(design.size);
    // The housing is created before the lamps, so as the earlier sibling it is painted beneath
    // them.
    auto* housing = new LampHousing(design.housingFill, design.housingOutline, design.rounding, this);
    housing->setObjectName(housingName);
    housing->setGeometry(design.housing);
    const QColor colours[3] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 255, 0)};
    for (std::size_t k = 0; k < 3; ++k) {
        auto* lamp = new Lamp(colours[k], design.lampOutline, design.lampMargin, this);
        lamp->setObjectName(QStringLiteral("AmpelL_%1").arg(lampIndices[k]));
        lamp->setGeometry(design.lamps[k]);
        m_lamps[k] = lamp;
    }
}

void TrafficLight::setLamps(bool red, bool yellow, bool green)
{
    m_lamps[0]->setOn(red);
    m_lamps[1]->setOn(yellow);
    m_lamps[2]->setOn(green);
}

} // namespace kuvo
