// The terminal side of a run: the one Ctrl+C guard, the one progress line and
// the questions every command asks the same way.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <csignal>

namespace kuvo::cli {

// While it lives, Ctrl+C, a hang-up (a closed terminal) and a termination
// request cancel the run in hand through `flag` (which the run polls), so an
// unfinished container or restored file is removed. A second signal ends the
// program at once.
class CancelGuard {
public:
    explicit CancelGuard(std::atomic<bool>& flag);
    ~CancelGuard();
    CancelGuard(const CancelGuard&) = delete;
    CancelGuard& operator=(const CancelGuard&) = delete;

private:
    struct sigaction m_previous[3]{};
};

// One line on standard error, redrawn in place on a terminal at most ten times
// a second; elsewhere only the lines given as steps are printed.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine() { clear(); }
    // now: draw at once (a new item), not only when it is time to.
    void show(const QString& text, bool step);
    // Clears a drawn line, so a message starts at the left.
    void clear();
    // Whether the line is drawn on a terminal (asked once, not per item).
    bool onTerminal() const { return m_terminal; }

private:
    bool m_terminal;
    bool m_drawn = false;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1000;
};

// Asks on the terminal and reads one line (with echo).
QString askLine(const QString& prompt);
// A yes in any of the three languages: yes, ja, sí. choices shows the answers
// (" [y/N] " when no is what a bare Enter means).
bool answeredYes(const QString& question, const QString& choices = QStringLiteral(" [y/n] "));

} // namespace kuvo::cli
