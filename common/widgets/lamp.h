// The traffic lights of the windows: a housing with a red, a yellow and a green
// lamp from top to bottom. Each window gives its light's design: size, colours
// and where the lamps sit.
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>

namespace kuvo {

// A round lamp: on, its fill is opaque in its colour; off, only the outline shows.
class Lamp : public QWidget {
    Q_OBJECT
public:
    // margin: room between the widget's shorter side and the circle, on each side.
    Lamp(const QColor& color, const QColor& outline, qreal margin, QWidget* parent);
    QColor color() const { return m_color; }
    bool isOn() const { return m_on; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
    QColor m_outline;
    qreal m_margin;
    bool m_on = false;
};

// The opaque rounded housing behind the lamps.
class LampHousing : public QWidget {
    Q_OBJECT
public:
    LampHousing(const QColor& fill, const QColor& outline, qreal rounding, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_fill;
    QColor m_outline;
    qreal m_rounding;
};

class TrafficLight : public QWidget {
    Q_OBJECT
public:
    struct Design {
        QSize size;
        QRect housing;
        QColor housingFill;
        QColor housingOutline;
        qreal rounding = 0;
        std::array<QRect, 3> lamps; // red, yellow, green
        QColor lampOutline;
        qreal lampMargin = 0;
    };

    // The light is named name, its housing housingName and its lamps "AmpelL_<n>"
    // with n from lampIndices (red, yellow, green).
    TrafficLight(const Design& design, const QString& name, const QString& housingName,
                 const std::array<int, 3>& lampIndices, QWidget* parent = nullptr);

    Lamp* red() const { return m_lamps[0]; }
    Lamp* yellow() const { return m_lamps[1]; }
    Lamp* green() const { return m_lamps[2]; }
    void setLamps(bool red, bool yellow, bool green);

private:
    std::array<Lamp*, 3> m_lamps{};
};

} // namespace kuvo
