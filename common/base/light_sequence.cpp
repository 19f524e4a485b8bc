/*
 * Calls the show callback on the first set and afterwards only when some lamp differs from the
 * last shown.
 */
#include "light_sequence.h"

namespace kuvo {

void LightSequence::set(bool red, bool yellow, bool green)
{
    if (m_shown && red == m_red && yellow == m_yellow && green == m_green)
        return;
    m_shown = true;
    m_red = red;
    m_yellow = yellow;
    m_green = green;
    m_show(red, yellow, green);
}

} // namespace kuvo
