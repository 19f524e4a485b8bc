#include "link_label.h"

#include <QEvent>
#include <QMouseEvent>

namespace kuvo {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    applyLook();
}

void LinkLabel::applyLook()
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    // Link colour only while usable: a disabled link greys out like the other controls.
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::WindowText, pal.color(group, QPalette::Link));
    setPalette(pal);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

} // namespace kuvo
