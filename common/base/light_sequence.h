// The traffic light of a long run (red: started, yellow: under way, green: done).
// The lamps change one at a time; whoever shows them always gets all three, and
// only when one changed: a run of many small files would otherwise send the
// window one message per file.
#pragma once

#include <functional>

namespace kuvo {

class LightSequence {
public:
    using Show = std::function<void(bool red, bool yellow, bool green)>;

    explicit LightSequence(Show show) : m_show(std::move(show)) {}

    // The first state is always shown.
    void set(bool red, bool yellow, bool green);
    void red(bool on) { set(on, m_yellow, m_green); }
    void yellow(bool on) { set(m_red, on, m_green); }
    void green(bool on) { set(m_red, m_yellow, on); }

private:
    Show m_show;
    bool m_red = false, m_yellow = false, m_green = false;
    bool m_shown = false;
};

} // namespace kuvo
