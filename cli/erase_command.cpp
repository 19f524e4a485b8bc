// kuvo erase: Change's overwrite-and-delete engine on the command line.
#include <QFile>
#include <QSet>
#include <atomic>
#include <optional>
#include <sys/stat.h>

#include "change/core/delvsitr.h"
#include "change/core/filelist.h"
#include "cli.h"
#include "command.h"
#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/core/qtcodec.h"
#include "terminal.h"
#include "texts_change.h"

namespace txt = kuvo::texts::change;

namespace kuvo::cli {

namespace {

// Progress on stderr: one redrawn line on a terminal, a line per step elsewhere.
class TerminalEraseUi : public change::EraseUi {
public:
    // cancel is the same atomic that run gives to CancelGuard, so cancelFlag reports a stop that
    // is set there.
    TerminalEraseUi(bool overwriteLinked, std::atomic<bool>& cancel)
        : m_overwriteLinked(overwriteLinked), m_cancel(cancel)
    {
    }

    // Busy state and lights have no stderr form and are ignored.
    void setBusy(bool) override {}
    void setStatus(const QString& text) override
    {
        m_status = text;
        show(true);
    }
    void setCurrentFile(const QString& path) override
    {
        // An empty path ends the run: m_done makes the next status print as a plain line instead
        // of being drawn as progress.
        if (path.isEmpty()) {
            m_line.clear();
            m_file.clear();
            m_done = true;
            return;
        }
        // This counts the files, giving the first number of [i/n].
        ++m_index;
        m_file = escapeControls(path);
    }
    int fileBarWidth() const override { return 101; }
    void setFileBar(int width) override
    {
        // A width of 101 makes width - 1 a percentage: 51 gives 50%, and 0 or 1 give 0, which
        // shows no percentage.
        m_percent = qBound(0, width - 1, 100);
        show(false);
    }
    void setOverall(int, int maximum) override { m_total = maximum; }
    void setLights(bool, bool, bool) override {}
    void showMessage(const QString& text) override
    {
        // The redrawn line is cleared first so the message is not mixed into it.
        m_line.clear();
        err() << text << "\n";
        err().flush();
    }
    void yield() override {}
    // Decided on the command line; what is left alone is told after the run.
    bool overwriteLinked(const QString&) override { return m_overwriteLinked; }
    bool cancelFlag() const override { return m_cancel.load(); }
    void setCancelFlag(bool on) override { m_cancel.store(on); }

private:
    void show(bool step)
    {
        // Nothing is shown before the first file starts.
        if (m_index == 0)
            return;
        if (m_done) {
            err() << m_status << "\n";
            err().flush();
            return;
        }
        const QString line = QStringLiteral("[%1/%2] %3 %4").arg(m_index).arg(m_total).arg(m_status, m_file);
        // A status change is drawn as a step (true) and a percentage update is not, which gives a
        // line per step away from a terminal. The percentage is added only on a terminal and above
        // 0.
        m_line.show(line + (m_percent > 0 && progressOnTerminal() ? QStringLiteral("  %1%").arg(m_percent)
                                                                  : QString()),
                    step);
    }

    bool m_overwriteLinked;
    std::atomic<bool>& m_cancel;
    ProgressLine m_line;
    bool m_done = false;
    int m_index = 0, m_total = 0, m_percent = 0;
    QString m_status, m_file;
};

std::optional<change::Strength> parseStrength(const QString& name)
{
    // Names match regardless of case, and they and the digits 0 to 3 share one index: "VSITR" and
    // "3" pick the same strength, "twice" and "2" another. Anything else gives nullopt and a usage
    // error.
    const QString s = name.toLower();
    const QStringList names{"normal", "once", "twice", "vsitr"};
    if (names.contains(s))
        return change::StrengthAt(int(names.indexOf(s)));
    if (s.size() == 1 && s[0] >= QLatin1Char('0') && s[0] <= QLatin1Char('3'))
        return change::StrengthAt(s[0].unicode() - '0');
    return std::nullopt;
}

bool present(const QString& path)
{
    struct stat st;
    // lstat looks at a link itself, so a symbolic link whose target is gone still counts as
    // present.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

class EraseCommand : public Command {
public:
    QString name() const override { return "erase"; }
    QString synopsis() const override
    {
        return "erase [--strength normal|once|twice|vsitr] [--yes] [--overwrite-linked] FILE...";
    }
    QString description() const override
    {
        return "Overwrites every FILE in place and deletes it, as Change does. A folder\n"
               "stands for the plain files directly inside it; sub-folders are not entered.\n"
               "A symbolic link is removed itself, never what it points to; so is a link to\n"
               "a folder, unless named as LINK/ for the files of the folder it leads to.\n"
               "Pipes, devices and sockets are left alone and reported. Only the data of a\n"
               "sparse file is overwritten; its holes stay holes. A file named more than once\n"
               "is erased once. A name that is not UTF-8 is refused, and so is a folder that\n"
               "holds one.\n"
               "\n"
               "Without --yes the question is asked on the terminal; with no terminal to\n"
               "ask on, nothing is erased. Ctrl+C stops after the file in hand.\n"
               "Status and progress go to stderr.";
    }
    QList<QCommandLineOption> options() const override
    {
        return {QCommandLineOption({"s", "strength"},
                                   "normal: rename and delete only (not secure)\n"
                                   "once:   one pass of zero bytes\n"
                                   "twice:  zero bytes, then 0xFF bytes\n"
                                   "vsitr:  00 FF 00 FF 00 FF AA, seven passes (default)",
                                   "S"),
                QCommandLineOption({"y", "yes"}, "erase without asking"),
                QCommandLineOption(QStringList{"overwrite-linked"},
                                   "also overwrite a file that has other names (hard links)\n"
                                   "not named here. They share its content, so that content\n"
                                   "is overwritten under every name, and only the names given\n"
                                   "here are removed. Without it such files are left alone\n"
                                   "(normal overwrites nothing and removes their names).")};
    }
    QString exitStatus() const override
    {
        return "Exit status: 0 when every named file is gone; 1 when some file was not\n"
               "erased (a folder that cannot be read, a file left alone because it has other\n"
               "names) or the answer was no; 2 for a usage error or a refusal without --yes.";
    }

    int run(const QCommandLineParser& parser) override
    {
        change::Strength strength = change::Strength::Vsitr;
        if (parser.isSet("strength")) {
            const std::optional<change::Strength> chosen = parseStrength(parser.value("strength"));
            if (!chosen)
                return usageError(QStringLiteral("unknown strength '%1' (normal, once, twice, vsitr)")
                                      .arg(parser.value("strength")),
                                  name());
            strength = *chosen;
        }
        const QStringList named = parser.positionalArguments();
        if (named.isEmpty())
            return usageError(QStringLiteral("no file named"), name());

        // The catalogue is loaded only after the usage checks, and before LoadText is first used.
        setActiveCatalogue(Catalogue::fromResource(QStringLiteral(":/catalogue/change.tsv")));
        initLanguage();

        bool missing = false;
        QStringList list;
        QSet<QString> seen;
        // Paths are normalized and kept in first-seen order, so two names that normalize alike,
        // including a file named directly and also found in a named folder, are erased once.
        const auto add = [&](const QString& path) {
            const QString p = change::normalizeListPath(path);
            if (!seen.contains(p)) {
                seen.insert(p);
                list << p;
            }
        };
        for (const QString& file : named) {
            // A missing name is reported and the rest still go ahead, with missing forcing exit
            // status 1.
            if (!present(file)) {
                printMessage("cannot erase '" + escapeControls(file) + "': No such file or directory");
                missing = true;
            } else if (change::IsDirectory(file)) {
                QString error;
                const QStringList files = change::plainFilesIn(file, {}, &error);
                if (!error.isEmpty()) {
                    // Its files are all still there: never "nothing to erase".
                    printMessage("cannot erase '" + escapeControls(file) +
                                 "': cannot read the folder: " + error);
                    missing = true;
                }
                for (const QString& f : files)
                    add(f);
            } else {
                add(file);
            }
        }
        // With nothing to erase, success requires that nothing was missing; an empty folder, for
        // example, returns Success.
        if (list.isEmpty()) {
            if (!missing)
                printMessage(QStringLiteral("nothing to erase"));
            return missing ? Failure : Success;
        }

        // Without --yes, no terminal means a Usage exit (2), while a "no" answer means Failure
        // (1), as the exit status text says.
        if (!parser.isSet("yes")) {
            if (!interactive()) {
                printMessage(QStringLiteral(
                    "erase: refusing to erase without a terminal to ask on; add --yes to erase anyway"));
                return Usage;
            }
            if (!answeredYes(LoadText(txt::SureToDelete), QStringLiteral(" [y/N] ")))
                return Failure;
        }

        std::atomic<bool> cancel{false};
        change::EraseReport report;
        {
            CancelGuard guard(cancel);
            TerminalEraseUi ui(parser.isSet("overwrite-linked"), cancel);
            // A copy is handed over, so list keeps every name for the check after the run,
            // whatever DelVSITR does to its argument.
            QStringList handed = list;
            report = change::DelVSITR(handed, strength, ui);
        }

        bool allGone = !missing;
        QSet<QString> told;
        // Files left for their other names are reported with the count of those names, and told
        // keeps them from being reported again as "not erased".
        for (const auto& linked : report.linkedLeft) {
            err() << "kuvo: left alone: " << escapeControls(linked.path) << " shares its content with "
                  << linked.otherNames << (linked.otherNames == 1 ? " other name" : " other names")
                  << "; --overwrite-linked overwrites it under every name\n";
            told.insert(linked.path);
            allGone = false;
        }
        for (const QString& path : list) {
            // A listed path still present after the run was not erased, whatever the report says.
            if (present(path) && !told.contains(path)) {
                err() << "kuvo: not erased: " << escapeControls(path) << "\n";
                allGone = false;
            }
        }
        // A run that ended on an error, or a name left behind under a throw-away
        // name, is not a success even where the names given are gone.
        if (report.end == change::EraseReport::End::Failed || !report.nameLeft.isEmpty())
            allGone = false;
        err().flush();
        // The exit is Success only when nothing was missing, left alone or still present, and the
        // run neither failed nor left a name behind.
        return allGone ? Success : Failure;
    }
};

} // namespace

std::unique_ptr<Command> MakeEraseCommand()
{
    return std::make_unique<EraseCommand>();
}

} // namespace kuvo::cli
