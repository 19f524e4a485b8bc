#include "qtplatform.h"

namespace kuvo {

std::optional<bool> LinuxSystemInfo::visualStylesActive()
{
    // The options dialog's hint is for a desktop whose visual styles were switched
    // off in its control panel. No Linux desktop has such a switch: Qt always draws
    // with a style, the desktop's own through its platform theme or Qt's Fusion,
    // which is Qt's intended look on GNOME, Xfce and bare X sessions, not a sign
    // of anything switched off. Nothing can be switched on, so the question has
    // no answer here and the hint stays hidden.
    return std::nullopt;
}

} // namespace kuvo
