// Small helpers for building Crypt's window and its panels by hand.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "common/widgets/lamp.h"
#include "common/widgets/twips.h"

namespace kuvo::ui {

// Both lights of the window: housing 375 x 855 twips, lamps 375 x 255 twips at
// left 120, tops 30 / 300 / 570.
inline TrafficLight::Design lightDesign()
{
    return {QSize(41, 58),
            twipsRect(120, 0, 375, 855),
            QColor(192, 192, 192),
            QColor(96, 96, 96),
            6,
            {twipsRect(120, 30, 375, 255), twipsRect(120, 300, 375, 255), twipsRect(120, 570, 375, 255)},
            QColor(64, 64, 64),
            0.5};
}

// A new control with its design name.
template <typename W, typename... Args> W* named(const QString& name, Args&&... args)
{
    auto* w = new W(std::forward<Args>(args)...);
    w->setObjectName(name);
    return w;
}

inline QLabel* wrappedLabel(const QString& name, const QString& caption, QWidget* parent)
{
    auto* l = named<QLabel>(name, caption, parent);
    l->setWordWrap(true);
    return l;
}

// Room around a button's caption, which the compact default style leaves tight.
constexpr int kButtonPadding = 16;

inline int buttonWidth(const QPushButton* button, int minimum)
{
    return std::max(minimum, button->sizeHint().width() + kButtonPadding);
}

} // namespace kuvo::ui
