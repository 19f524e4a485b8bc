/*
 * Runs a suite executable against a temporary HOME and XDG_CONFIG_HOME, with the offscreen
 * platform and the probe library preloaded, then polls the probe file the program writes. setEnv
 * takes effect only when called before start, which copies m_env into the process.
 */
#include "program_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace kuvo::test {

// m_home is declared first, so it already exists when m_config and m_probePath are built from its
// path.
ProgramRun::ProgramRun(const QString& configDir)
    : m_config(configDir.isEmpty() ? m_home.filePath(".config") : configDir),
      m_probePath(m_home.filePath("probe.txt")), m_env(QProcessEnvironment::systemEnvironment())
{
    QDir().mkpath(m_config);
    m_env.insert("HOME", m_home.path());
    m_env.insert("XDG_CONFIG_HOME", m_config);
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    m_env.insert("KUVO_TEST_PROBE", m_probePath);
    // A build without the windows has no probe (and no program that shows one).
    if (!probeLibrary().isEmpty())
        preload(m_env, probeLibrary());
}

QString ProgramRun::probeLibrary()
{
    return QStringLiteral(KUVO_TEST_PROBE_LIB);
}

void ProgramRun::preload(QProcessEnvironment& env, const QString& library)
{
    // Appended, so a sanitizer runtime that a run preloads stays first.
    const QString preload = env.value("LD_PRELOAD");
    // For example, LD_PRELOAD "libasan.so" becomes "libasan.so:LIB", and an existing ASAN_OPTIONS
    // "detect_leaks=0" gains ":verify_asan_link_order=0".
    env.insert("LD_PRELOAD", preload.isEmpty() ? library : preload + ':' + library);
    // A program built with ASan finds its runtime behind the preloaded library: allowed.
    const QString asan = env.value("ASAN_OPTIONS");
    if (!asan.contains("verify_asan_link_order"))
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "verify_asan_link_order=0");
}

ProgramRun::~ProgramRun()
{
    // A program still running is killed and waited for up to 3 seconds, so it does not outlive its
    // temporary home.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString ProgramRun::binDir()
{
    return qEnvironmentVariable("KUVO_BIN_DIR");
}

void ProgramRun::setLangDigit(const QByteArray& digit)
{
    const QString dir = m_config + "/kuvo-security-tools";
    QDir().mkpath(dir);
    QFile f(dir + "/ml.ini");
    if (digit.isEmpty()) {
        f.remove();
        return;
    }
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(digit);
}

bool ProgramRun::start(const QString& program, const QStringList& args)
{
    // A configured but absent probe library would leave the probe file never written, so start
    // fails at once instead.
    if (!probeLibrary().isEmpty() && !QFileInfo(probeLibrary()).isFile()) {
        qWarning("the probe library %s is missing", qPrintable(probeLibrary()));
        return false;
    }
    m_process.setProcessEnvironment(m_env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QDir(binDir()).filePath(program), args);
    return m_process.waitForStarted(5000);
}

QString ProgramRun::probe() const
{
    QFile f(m_probePath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool ProgramRun::waitForProbe(const QString& needle, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The probe file is replaced by rename, so each read sees a whole snapshot; a missing file
    // reads as empty and the loop retries every 50 ms.
    while (t.elapsed() < timeoutMs) {
        if (probe().contains(needle))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    // True at once when no program is running, including one that was never started.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

} // namespace kuvo::test
