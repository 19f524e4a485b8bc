/*
 * Helpers shared by the file operations. YieldGate installs itself as the cipher's observer for
 * its lifetime and passes yields to the UI at most once every 8 ms. ThrottledUi wraps another
 * FileOpsUi, keeps only the latest progress values and forwards them at most every 40 ms; every
 * other call flushes the pending progress first, so the target sees progress and events in order.
 * Lights steps the traffic light by quarters of the work, and EntryProgress drops repeated
 * per-mille values.
 */
#include "ops_support.h"

#include "common/core/catalogue.h"
#include "common/core/qtcodec.h"
#include "container.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

namespace kuvo::fileops {

namespace {
constexpr auto kYieldSpacing = std::chrono::milliseconds(8);
}

YieldGate::YieldGate(FileOpsUi& ui, CRijndael& cipher) : m_ui(ui), m_cipher(cipher), m_previous(nullptr)
{
    // The cipher keeps no getter for its observer; the caller's is put back as none.
    m_cipher.setObserver(this);
}

YieldGate::~YieldGate()
{
    // Since the previous observer is stored as null, the cipher is left with no observer after the
    // gate ends.
    m_cipher.setObserver(m_previous);
}

void YieldGate::yieldNow()
{
    const auto now = std::chrono::steady_clock::now();
    // A zero time point means no yield has happened yet, so the first call always goes through.
    if (m_last.time_since_epoch().count() != 0 && now - m_last < kYieldSpacing)
        return;
    m_last = now;
    m_ui.yield();
}

namespace {
constexpr auto kProgressSpacing = std::chrono::milliseconds(40);
}

bool ThrottledUi::due()
{
    const auto now = std::chrono::steady_clock::now();
    // Same first-call rule as the yield gate: the first report is always due.
    if (m_last.time_since_epoch().count() != 0 && now - m_last < kProgressSpacing)
        return false;
    m_last = now;
    return true;
}

void ThrottledUi::overallProgress(int value, int maximum)
{
    // The value is stored even when not due, so a later flush sends the latest figure rather than
    // a stale one.
    m_overall = {value, maximum, true};
    if (due())
        flush();
}

void ThrottledUi::entryProgress(int value, int maximum)
{
    m_entry = {value, maximum, true};
    if (due())
        flush();
}

void ThrottledUi::flush()
{
    if (m_overall.pending) {
        m_overall.pending = false;
        m_target.overallProgress(m_overall.value, m_overall.maximum);
    }
    if (m_entry.pending) {
        m_entry.pending = false;
        m_target.entryProgress(m_entry.value, m_entry.maximum);
    }
}

void ThrottledUi::lights(bool red, bool yellow, bool green)
{
    // Flushing first makes any pending progress reach the target before the light change.
    flush();
    m_target.lights(red, yellow, green);
}

void ThrottledUi::showError(const QString& text)
{
    flush();
    m_target.showError(text);
}

OverwriteChoice ThrottledUi::askOverwrite(const QString& path, const QString& question)
{
    flush();
    return m_target.askOverwrite(path, question);
}

QString ThrottledUi::askSaveAs(const QString& title, const QString& filter)
{
    flush();
    return m_target.askSaveAs(title, filter);
}

void ThrottledUi::entryStarted(int index, const QString& path)
{
    flush();
    m_target.entryStarted(index, path);
}

void ThrottledUi::entryNote(const QString& detail)
{
    flush();
    m_target.entryNote(detail);
}

void ThrottledUi::runNotes(const QString& summary, const QStringList& details)
{
    flush();
    m_target.runNotes(summary, details);
}

void Lights::afterItem(qint64 i, qint64 n, bool onlyWhenPositive)
{
    // Without the flag, n = 0 passes every test for any i >= 0 and all three steps run.
    if (onlyWhenPositive && n <= 0)
        return;
    // With n = 10: yellow from i = 2 (10/4), red off from i = 5, green from i = 8 (32 >= 30). The
    // lights are only set in these directions, never undone here.
    if (i >= n / 4) {
        yellow(true);
        if (i >= n / 2) {
            red(false);
            if (4 * i >= 3 * n)
                green(true);
        }
    }
}

QString ErrorText(const QString& description)
{
    return LoadText(txt::Error) + QLatin1Char(' ') + description;
}

QString PathErrorText(const QString& path, int error)
{
    return escapeControls(path) + QLatin1String(": ") + container::SystemErrorText(error);
}

void EntryProgress::operator()(int permille)
{
    // The same per-mille value twice is not sent again.
    if (permille == m_last)
        return;
    m_last = permille;
    m_ui.entryProgress(permille, 1000);
}

} // namespace kuvo::fileops
