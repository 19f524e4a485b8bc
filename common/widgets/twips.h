// The window designs give their geometry in twips: at 96 dpi, 15 make one pixel.
#pragma once

#include <QRect>

namespace kuvo {

constexpr int twipsToPixels(int twips)
{
    return twips / 15;
}

// A design rectangle in pixels; each side is converted on its own, as the designs round.
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

} // namespace kuvo
