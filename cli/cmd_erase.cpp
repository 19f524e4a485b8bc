// kuvo erase: Change's overwrite-and-delete engine on the command line.
#include <QFile>
#include <QSet>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "change/core/delvsitr.h"
#include "change/core/filelist.h"
#include "cli.h"
#include "common/catalogue.h"
#include "common/lang.h"

namespace kuvo::cli {

namespace {

// -h prints this text exactly. Its four strength names come in the order that parseStrength
// numbers them, 0 to 3.
const char kEraseHelp[] =
    "Usage: kuvo erase [--strength normal|once|twice|vsitr] [--yes] [--overwrite-linked] FILE...\n"
    "\n"
    "Overwrites every FILE in place and deletes it, as Change does. A folder\n"
    "stands for the plain files directly inside it; sub-folders are not entered.\n"
    "A symbolic link is removed itself, never what it points to; pipes, devices\n"
    "and sockets are left alone and reported. Only the data of a sparse file is\n"
    "overwritten; its holes stay holes. A file named more than once is erased once.\n"
    "\n"
    "  -s, --strength S    normal: rename and delete only (not secure)\n"
    "                      once:   one pass of zero bytes\n"
    "                      twice:  zero bytes, then 0xFF bytes\n"
    "                      vsitr:  00 FF 00 FF 00 FF AA, seven passes (default)\n"
    "  -y, --yes           erase without asking\n"
    "  --overwrite-linked  also overwrite a file that has other names (hard links)\n"
    "                      not named here. They share its content, so that content\n"
    "                      is overwritten under every name, and only the names given\n"
    "                      here are removed. Without it such files are left alone\n"
    "                      (normal overwrites nothing and removes their names).\n"
    "  -h, --help          show this help\n"
    "\n"
    "Without --yes the question is asked on the terminal; with no terminal to\n"
    "ask on, nothing is erased. Ctrl+C stops after the file in hand.\n"
    "Status and progress go to stderr.\n"
    "\n"
    "Exit status: 0 when every named file is gone; 1 when some file was not\n"
    "erased (a folder that cannot be read, a file left alone because it has other\n"
    "names) or the answer was no; 2 for a usage error or a refusal without --yes.\n";

// This flag is set only by onInterrupt and read through cancelFlag, which is how a Ctrl+C reaches
// DelVSITR.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int)
{
    // The handler only sets the flag and resets the disposition.
    g_interrupted = 1;
    std::signal(SIGINT, SIG_DFL); // a second Ctrl+C ends at once
}

// Progress on stderr: one redrawn line on a terminal, a line per step elsewhere.
class TerminalUi : public change::EraseUi {
public:
    // Whether stderr is a terminal is decided once, here.
    explicit TerminalUi(bool overwriteLinked)
        : m_tty(::isatty(STDERR_FILENO) != 0), m_overwriteLinked(overwriteLinked)
    {
    }

    void setBusy(bool) override {}
    void setStatus(const QString& text) override
    {
        // newStep is true here, so on a pipe or file every status change gets its own line.
        m_status = text;
        show(true);
    }
    // An empty path marks the end of the run. It closes any open progress line, and m_done then
    // makes show print the final status on a line of its own. Each non-empty path advances the
    // 1-based file number.
    void setCurrentFile(const QString& path) override
    {
        if (path.isEmpty()) {
            endLine();
            m_file.clear();
            m_done = true;
            return;
        }
        ++m_index;
        m_file = path;
    }
    // A width of 101 lets setFileBar turn the bar into a percentage. A width of 51 shows 50%, and
    // 0 is clamped to 0.
    int fileBarWidth() const override { return 101; }
    void setFileBar(int width) override
    {
        m_percent = qBound(0, width - 1, 100);
        show(false);
    }
    // Only the maximum is kept, as the total in "[n/total]".
    void setOverall(int, int maximum) override { m_total = maximum; }
    void setLights(bool, bool, bool) override {}
    void showMessage(const QString& text) override
    {
        endLine();
        err() << text << "\n";
        err().flush();
    }
    void yield() override {}
    // Decided on the command line; what is left alone is told after the run.
    bool overwriteLinked(const QString&) override { return m_overwriteLinked; }
    // Either a cancel set by the engine or a Ctrl+C stops the run.
    bool cancelFlag() const override { return m_cancel || g_interrupted; }
    void setCancelFlag(bool on) override
    {
        m_cancel = on;
        // Resetting the cancel state also forgets an earlier Ctrl+C.
        if (!on)
            g_interrupted = 0;
    }

private:
    // Nothing is drawn before the first file. On a terminal, "\r\033[K" returns to the start of
    // the line and erases it, then the line is redrawn, for example "[2/5] status path  40%". The
    // line stays open without a newline until endLine. Elsewhere, only new steps print a line.
    void show(bool newStep)
    {
        if (m_index == 0)
            return;
        if (m_done) {
            err() << m_status << "\n";
            err().flush();
            return;
        }
        const QString line = QStringLiteral("[%1/%2] %3 %4").arg(m_index).arg(m_total).arg(m_status, m_file);
        if (m_tty) {
            err() << "\r\033[K" << line
                  << (m_percent > 0 ? QStringLiteral("  %1%").arg(m_percent) : QString());
            m_open = true;
        } else if (newStep) {
            err() << line << "\n";
        }
        err().flush();
    }
    void endLine()
    {
        if (m_open)
            err() << "\n";
        m_open = false;
    }

    bool m_tty;
    bool m_overwriteLinked;
    bool m_open = false;
    bool m_cancel = false;
    bool m_done = false;
    int m_index = 0, m_total = 0, m_percent = 0;
    QString m_status, m_file;
};

// Takes a name in any case, or a single digit from 0 to 3, and returns the same index for both.
// "VSITR" gives 3 and "2" gives 2. "4", an empty string or anything else gives -1.
int parseStrength(const QString& name)
{
    const QString s = name.toLower();
    const QStringList names{"normal", "once", "twice", "vsitr"};
    if (names.contains(s))
        return int(names.indexOf(s));
    if (s.size() == 1 && s[0] >= QLatin1Char('0') && s[0] <= QLatin1Char('3'))
        return s[0].unicode() - '0';
    return -1;
}

bool present(const QString& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as present and can be
    // erased.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The answer is read from the C stdin, not from in(). At end of input or on a read error the
// answer is no. Only the first letter of the trimmed answer counts.
bool confirmed()
{
    err() << LoadText(148) << " [y/N] ";
    err().flush();
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    const QString a = QString::fromLocal8Bit(answer).trimmed().toLower();
    // Yes in the three languages of the question: yes, ja, sí.
    return !a.isEmpty() && QStringLiteral("yjs").contains(a[0]);
}

} // namespace

int runErase(const QStringList& args)
{
    int strength = change::Vsitr;
    bool yes = false;
    bool overwriteLinked = false;
    QStringList named;
    bool options = true;
    // After "--", every argument is a name, even "-h". A lone "-" is also a name, because of the
    // size check.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (options && (a == QLatin1String("-h") || a == QLatin1String("--help"))) {
            out() << kEraseHelp;
            out().flush();
            return Success;
        }
        if (options && (a == QLatin1String("-y") || a == QLatin1String("--yes"))) {
            yes = true;
        } else if (options && a == QLatin1String("--overwrite-linked")) {
            overwriteLinked = true;
        } else if (options && (a == QLatin1String("-s") || a == QLatin1String("--strength") ||
                               a.startsWith(QLatin1String("--strength=")))) {
            // The value comes after "=" or from the next argument. A trailing "-s", or
            // "--strength=" with nothing after it, gives an empty value, which parseStrength
            // rejects.
            QString value;
            if (a.contains(QLatin1Char('=')))
                value = a.section(QLatin1Char('='), 1);
            else if (i + 1 < args.size())
                value = args[++i];
            strength = parseStrength(value);
            if (strength < 0)
                return usageError(
                    QStringLiteral("erase: unknown strength '%1' (normal, once, twice, vsitr)").arg(value));
        } else if (options && a == QLatin1String("--")) {
            options = false;
        } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return usageError(QStringLiteral("erase: unknown option '%1'").arg(a));
        } else {
            named << a;
        }
    }
    if (named.isEmpty())
        return usageError(QStringLiteral("erase: no file named"));

    // Texts are loaded only after parsing, so help and usage errors never depend on the catalogue.
    setActiveCatalogue(Catalogue::fromResource(QStringLiteral(":/catalogue/change.tsv")));
    initLanguage();

    bool missing = false;
    QStringList list;
    QSet<QString> seen;
    // Paths are normalized before the duplicate check, so two spellings of one file are erased
    // once. The order of first mention is kept.
    const auto add = [&](const QString& path) {
        const QString p = change::normalizeListPath(path);
        if (!seen.contains(p)) {
            seen.insert(p);
            list << p;
        }
    };
    // A missing name is reported, but the other names are still erased.
    for (const QString& name : named) {
        if (!present(name)) {
            err() << "kuvo: cannot erase '" << name << "': No such file or directory\n";
            missing = true;
        } else if (change::IsDirectory(name)) {
            QString error;
            // When a folder cannot be read, the files it did give are still added, and the run is
            // marked as failed.
            const QStringList files = change::plainFilesIn(name, {}, &error);
            if (!error.isEmpty()) {
                // Its files are all still there: never "nothing to erase".
                err() << "kuvo: cannot erase '" << name << "': cannot read the folder: " << error << "\n";
                missing = true;
            }
            for (const QString& file : files)
                add(file);
        } else {
            add(name);
        }
    }
    err().flush();
    // With nothing to erase, the exit code is Failure if any name was missing and Success
    // otherwise.
    if (list.isEmpty()) {
        if (!missing)
            err() << "kuvo: nothing to erase\n";
        return missing ? Failure : Success;
    }

    if (!yes) {
        // Without --yes and without a terminal on stdin, the command stops with the usage code
        // before anything is touched.
        if (!::isatty(STDIN_FILENO)) {
            err()
                << "kuvo: erase: refusing to erase without a terminal to ask on; add --yes to erase anyway\n";
            err().flush();
            return Usage;
        }
        if (!confirmed())
            return Failure;
    }

    // The Ctrl+C handler is in place only while DelVSITR runs.
    std::signal(SIGINT, onInterrupt);
    TerminalUi ui(overwriteLinked);
    // DelVSITR gets a copy, so list still holds every path for the checks after the run.
    QStringList handed = list;
    const change::EraseReport report = change::DelVSITR(handed, strength, ui);
    std::signal(SIGINT, SIG_DFL);

    // A missing name already rules out full success.
    bool allGone = !missing;
    QSet<QString> told;
    // Each file left alone because it has other names is reported once, with its count of other
    // names. It is then excluded from the "not erased" lines below.
    for (const auto& linked : report.linkedLeft) {
        err() << "kuvo: left alone: " << linked.path << " shares its content with " << linked.otherNames
              << (linked.otherNames == 1 ? " other name" : " other names")
              << "; --overwrite-linked overwrites it under every name\n";
        told.insert(linked.path);
        allGone = false;
    }
    // The exit status comes from what is still on disk, not from the report alone.
    for (const QString& path : list) {
        if (present(path) && !told.contains(path)) {
            err() << "kuvo: not erased: " << path << "\n";
            allGone = false;
        }
    }
    err().flush();
    return allGone ? Success : Failure;
}

} // namespace kuvo::cli
