/*
 * Cancels runs on signals, draws a throttled progress line on stderr and reads answers from
 * standard input. CancelGuard publishes the run's flag through an atomic pointer the handler
 * reads. The first signal sets the flag; a second signal, or one arriving with no flag, restores
 * the default action and re-raises.
 */
#include "terminal.h"

#include <string>
#include <unistd.h>

#include "cli.h"

namespace kuvo::cli {

namespace {

std::atomic<std::atomic<bool>*> g_cancelFlag{nullptr};
constexpr int kSignals[3] = {SIGINT, SIGHUP, SIGTERM};

extern "C" void cancelOnSignal(int sig)
{
    std::atomic<bool>* flag = g_cancelFlag.load();
    if (!flag || flag->exchange(true)) {
        // Asked twice: stop now.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

} // namespace

CancelGuard::CancelGuard(std::atomic<bool>& flag)
{
    g_cancelFlag.store(&flag);
    struct sigaction sa {};
    sa.sa_handler = cancelOnSignal;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &sa, &m_previous[i]);
}

CancelGuard::~CancelGuard()
{
    // Handlers are restored before the pointer is cleared, so a late signal never reaches this
    // handler with no flag.
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_cancelFlag.store(nullptr);
}

ProgressLine::ProgressLine() : m_terminal(progressOnTerminal())
{
    m_clock.start();
}

void ProgressLine::show(const QString& text, bool step)
{
    if (m_terminal) {
        // Unless step is set, redraws closer than 100 ms apart are dropped; "\r\033[K" returns to
        // column 0 and erases the line.
        if (!step && m_clock.elapsed() - m_lastDraw < 100)
            return;
        m_lastDraw = m_clock.elapsed();
        err() << "\r\033[K" << text;
        m_drawn = true;
    } else if (step) {
        err() << text << '\n';
    }
    err().flush();
}

void ProgressLine::clear()
{
    if (m_drawn) {
        err() << "\r\033[K";
        err().flush();
        m_drawn = false;
    }
}

QString askLine(const QString& prompt)
{
    err() << prompt;
    err().flush();
    std::string line;
    for (char c; ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n';)
        line += c;
    return QString::fromStdString(line);
}

bool answeredYes(const QString& question, const QString& choices)
{
    const QString answer = askLine(question + choices).trimmed().toLower();
    // Trimmed and lowercased, any answer starting with y, j or s is yes; an empty line, including
    // end of input, is no.
    return answer.startsWith(QLatin1Char('y')) || answer.startsWith(QLatin1Char('j')) ||
           answer.startsWith(QLatin1Char('s'));
}

} // namespace kuvo::cli
