// kuvo encrypt / decrypt / list / test: the file operations of Crypt's window,
// with stderr and terminal prompts in place of the window's boxes.
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "cli.h"
#include "command.h"
#include "common/base/secure.h"
#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/core/qtcodec.h"
#include "crypt/core/decrypt_files.h"
#include "crypt/core/encrypt_files.h"
#include "crypt/core/input_list.h"
#include "crypt/core/ops_support.h"
#include "passphrase.h"
#include "terminal.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

namespace kuvo::cli {

namespace {

// Follows a link: a folder named through a link is a folder.
bool isDirectory(const QByteArray& native)
{
    // stat follows a link to its target; a name that cannot be stat'ed (missing, a dangling link,
    // no permission) counts as not a folder.
    struct stat st;
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void useCryptTexts()
{
    // The crypt catalogue is installed before initLanguage, and each run calls this before its
    // first LoadText, so messages come from the Crypt texts.
    setActiveCatalogue(Catalogue::fromResource(QStringLiteral(":/catalogue/crypt.tsv")));
    initLanguage();
}

// What a file run shows and asks, on the terminal.
class TerminalFileUi : public FileOpsUi {
public:
    // With overwrite set, every overwrite question is answered Overwrite without asking, on a
    // terminal or not.
    explicit TerminalFileUi(bool overwrite) : m_overwrite(overwrite) {}

    // True once an existing output was skipped because nobody could be asked; DecryptCommand turns
    // this into a failed exit status even when the run itself is Done.
    bool refused() const { return m_refused; }

    void overallProgress(int value, int maximum) override
    {
        // Kept for the [done/total] part of the line; draw(false) lets ProgressLine drop the
        // redraw if the last one was under 100 ms ago.
        m_done = value;
        m_total = maximum;
        draw(false);
    }
    void entryProgress(int value, int maximum) override
    {
        // Tenths of a percent, shown as whole percent: value 3 of maximum 8 gives 375 and shows
        // 37%. A zero maximum shows 0 instead of dividing by zero.
        m_permille = maximum > 0 ? value * 1000 / maximum : 0;
        draw(false);
    }
    void lights(bool, bool, bool) override {}
    void showError(const QString& text) override
    {
        // The progress line is cleared first, so the message starts at the left margin instead of
        // after a partly drawn line.
        m_line.clear();
        printMessage(text);
    }
    OverwriteChoice askOverwrite(const QString& path, const QString& question) override
    {
        // Order matters: --overwrite wins even without a terminal, then a non-interactive run
        // skips and records the refusal, and only then is the user asked.
        if (m_overwrite)
            return OverwriteChoice::Overwrite;
        if (!interactive()) {
            showError(LoadText(txt::OutputExistsNotOverwritten, escapeControls(path)));
            m_refused = true;
            return OverwriteChoice::Skip;
        }
        m_line.clear();
        // A no answers OtherName rather than Skip, leaving the choice of another name to the
        // operation.
        return answeredYes(question) ? OverwriteChoice::Overwrite : OverwriteChoice::OtherName;
    }
    QString askSaveAs(const QString& title, const QString&) override
    {
        m_line.clear();
        // Asks until the answer is empty, names nothing that exists, or the overwrite is
        // confirmed; an empty answer is returned as it is. The second argument is unused.
        for (;;) {
            const QString path = askLine(title + QLatin1String(": "));
            if (path.isEmpty() || !QFileInfo::exists(path) ||
                answeredYes(LoadText(txt::OverwriteQuestion, escapeControls(path))))
                return path;
        }
    }
    void yield() override { draw(false); }
    void entryStarted(int, const QString& path) override
    {
        // A new entry resets the per-entry percent and is drawn at once, bypassing the 100 ms
        // throttle.
        m_name = escapeControls(path);
        m_permille = 0;
        draw(true);
    }
    // Each note as it happens; at the end only the summary, the notes were all shown.
    void entryNote(const QString& detail) override { showError(detail); }
    void runNotes(const QString& summary, const QStringList&) override { showError(summary); }

private:
    void draw(bool now)
    {
        // Off a terminal nothing is drawn at all, not even the step lines ProgressLine would print
        // there, so redirected stderr gets only messages.
        if (!m_line.onTerminal())
            return;
        QString name = m_name;
        // Long names keep their end: a 60-character name becomes "..." plus its last 47
        // characters, 50 in all.
        if (name.size() > 50)
            name = QLatin1String("...") + name.right(47);
        // For example, 2 of 5 entries done, 375 permille and name a.txt draws "[2/5] 37% a.txt".
        m_line.show(QStringLiteral("[%1/%2] %3% %4").arg(m_done).arg(m_total).arg(m_permille / 10).arg(name),
                    now);
    }

    bool m_overwrite;
    bool m_refused = false;
    ProgressLine m_line;
    int m_done = 0, m_total = 0, m_permille = 0;
    QString m_name;
};

// The container path a run may write: an existing file is replaced only
// when confirmed. Empty when refused (after its message).
QString confirmedContainer(QString path, bool overwrite)
{
    // lstat: a link, one that leads nowhere too, is an existing name as well.
    struct stat st;
    // lstat is repeated for each new name, so a name typed in place of an existing one is checked
    // again; with overwrite the loop body never runs and the first name is used.
    while (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !overwrite) {
        // Without a terminal nobody can confirm, so an existing container is refused with a
        // message rather than replaced.
        if (!interactive()) {
            printMessage(LoadText(txt::OutputExistsNotOverwritten, escapeControls(path)));
            return {};
        }
        if (answeredYes(LoadText(txt::OverwriteQuestion, escapeControls(path))))
            break;
        // An empty answer gives up; the caller treats the empty result as a refusal.
        path = askLine(LoadText(txt::SaveFileContent) + QLatin1String(": "));
        if (path.isEmpty())
            return {};
    }
    return path;
}

class EncryptCommand : public Command {
public:
    QString name() const override { return "encrypt"; }
    bool takesNativeFiles() const override { return true; }
    QString synopsis() const override
    {
        return "encrypt -o CONTAINER [--passphrase-file FILE] [--overwrite] (FILE... | --dir FOLDER)";
    }
    QString description() const override
    {
        return "Encrypts files into one container, as Crypt's \"Encrypt files\" does. FILEs are\n"
               "stored under their bare names (a folder among them stands for all files below\n"
               "it, flattened); with --dir the paths below FOLDER are kept. Symbolic links and\n"
               "unreadable folders are left out and named. Files that would be stored under\n"
               "one name are refused before anything is written: use --dir for them.";
    }
    QList<QCommandLineOption> options() const override
    {
        return {
            option::container(),
            QCommandLineOption(QStringList{"dir"}, "store the tree below FOLDER with its folders", "FOLDER"),
            option::passphraseFile(), option::overwrite()};
    }

    // Arguments are checked before the texts are loaded. Then the list is built and checked and
    // the container name confirmed; only after that is the passphrase asked, so a refusal never
    // costs a typed passphrase.
    int run(const QCommandLineParser& parser) override
    {
        const QString output = parser.value(option::container());
        const QString dir = parser.value("dir");
        const QStringList files = parser.positionalArguments();
        if (output.isEmpty())
            return usageError(QStringLiteral("-o CONTAINER is required"), name());
        // Exactly one of the two forms is allowed: both given or both missing is a usage error.
        if (dir.isEmpty() == files.isEmpty())
            return usageError(QStringLiteral("give either FILE... or --dir FOLDER"), name());
        useCryptTexts();

        InputFileList list;
        QList<LeftOut> leftOut;
        if (!dir.isEmpty()) {
            if (!IsDirectory(dir)) {
                // The error is chosen by hand: an existing non-folder reports ENOTDIR, a missing
                // name ENOENT, each worded by strerror.
                const int error = QFileInfo::exists(dir) ? ENOTDIR : ENOENT;
                printMessage(LoadText(txt::Error) + QLatin1Char(' ') + escapeControls(dir) +
                             QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(error)));
                return Failure;
            }
            QByteArray root = nativeArgument(dir);
            // Runs of separators collapse to one: replace works on non-overlapping pairs, so
            // "a///b" becomes "a//b" and then "a/b".
            while (root.contains("//"))
                root.replace("//", "/");
            leftOut = AddDirectoryTree(list, root).leftOut;
            list.setTag(DirectoryModeTag(ReduceDoubledSeparators(dir)));
            // The root ends with exactly one separator: "/data/x" becomes "/data/x/", while "/"
            // stays "/".
            list.setNativeRoot(root.endsWith('/') ? root : root + '/');
        } else {
            for (const QString& item : files) {
                // A folder named among the FILEs is scanned whole and its files join the flat
                // list; its left-out items add to those of other folders.
                if (isDirectory(nativeArgument(item)))
                    leftOut += AddDirectoryTree(list, nativeArgument(item)).leftOut;
                else
                    list.AddUniqueNative(nativeArgument(item));
            }
            list.setTag(FilesModeTag());
        }
        // What a scan left out is said before anything is written, and makes the run fail.
        for (const LeftOut& item : leftOut)
            printMessage(escapeControls(DescribeLeftOut(item)));
        if (list.isEmpty()) {
            printMessage(LoadText(txt::NotPossible));
            return Failure;
        }
        // Checked against the native paths of the inputs, so the container cannot be one of the
        // files being read.
        if (IsContainerAnInput(output, list.natives())) {
            printMessage(LoadText(txt::ContainerIsAnInput, escapeControls(output)));
            return Failure;
        }
        EncryptRequest request = RequestFor(list, QString());
        // Stored names are worked out before anything is written; each group of inputs sharing one
        // name is printed as one comma-joined line, and the run ends.
        if (const QList<QStringList> repeats = RepeatedStoredNames(request); !repeats.isEmpty()) {
            QStringList lines;
            for (const QStringList& group : repeats)
                lines << escapeControls(group.join(QLatin1String(", ")));
            printMessage(LoadText(txt::RepeatedNamesRefused) + QLatin1Char('\n') +
                         lines.join(QLatin1Char('\n')));
            return Failure;
        }
        const bool overwrite = parser.isSet(option::overwrite());
        request.container = confirmedContainer(output, overwrite);
        if (request.container.isEmpty())
            return Failure;

        const QString passphraseFile = parser.value(option::passphraseFile());
        // The reminder is shown only when the passphrase is about to be typed on a terminal.
        if (passphraseFile.isEmpty() && interactive())
            err() << LoadText(txt::MemorizePassword) << '\n';
        int code = Success;
        // confirm=true asks for the passphrase twice; on failure, code holds the exit status
        // obtainKey chose.
        std::optional<CipherKey> key = obtainKey(passphraseFile, true, &code);
        if (!key)
            return code;
        const SecretLock keyLock(*key); // kept out of swap for the run

        CRijndael cipher;
        TerminalFileUi ui(overwrite);
        EncryptResult result;
        {
            // The signal handlers and the throttled view live only for the run itself; leaving the
            // block restores the previous handlers before the result is reported.
            CancelGuard guard(cipher.doCancel);
            fileops::ThrottledUi throttled(ui);
            result = EncryptFiles(request, *key, cipher, throttled);
        }
        secureZero(*key);
        switch (result.status) {
        case EncryptResult::Status::Done:
            // A container that lacks some files is written, but the run did not fully succeed.
            return result.notStored == 0 && leftOut.isEmpty() ? Success : Failure;
        case EncryptResult::Status::Cancelled:
            printMessage(QStringLiteral("cancelled"));
            return Failure;
        case EncryptResult::Status::Failed:
            break;
        }
        return Failure;
    }
};

// decrypt and test: the same run, restoring or only reading every entry to its end.
class DecryptCommand : public Command {
public:
    explicit DecryptCommand(bool testOnly) : m_test(testOnly) {}

    QString name() const override { return m_test ? "test" : "decrypt"; }
    QString synopsis() const override
    {
        return m_test ? "test CONTAINER [--passphrase-file FILE]"
                      : "decrypt CONTAINER [NAME...] [-C DIR] [--passphrase-file FILE] [--overwrite]";
    }
    QString description() const override
    {
        return m_test ? "Decrypts and inflates every entry of CONTAINER and writes nothing. Each entry\n"
                        "that would not restore is named; the exit status tells whether all would."
                      : "Restores the files of CONTAINER, recreating stored folders below DIR. With\n"
                        "NAMEs only those entries are restored (stored names, \"/\" or \"\\\" between\n"
                        "levels). Each entry that cannot be restored is named, and the run goes on.";
    }
    QList<QCommandLineOption> options() const override
    {
        if (m_test)
            return {option::passphraseFile()};
        return {option::outputFolder(), option::passphraseFile(), option::overwrite()};
    }

    int run(const QCommandLineParser& parser) override
    {
        const QStringList args = parser.positionalArguments();
        // test takes exactly one argument; decrypt takes the container followed by any NAMEs.
        if (args.isEmpty() || (m_test && args.size() > 1))
            return usageError(QStringLiteral("give one CONTAINER"), name());
        useCryptTexts();
        const QString container = args.first();
        // test ignores -C. Without -C, the folder comes from DefaultOutputFolder for the
        // container, and an empty result falls back to the current folder.
        const QString chosen = m_test ? QString() : parser.value(option::outputFolder());
        QString outDir = chosen.isEmpty() ? DefaultOutputFolder(container) : chosen;
        if (outDir.isEmpty())
            outDir = QStringLiteral("./");

        int code = Success;
        std::optional<CipherKey> key = obtainKey(parser.value(option::passphraseFile()), false, &code);
        if (!key)
            return code;
        const SecretLock keyLock(*key); // kept out of swap for the run

        CRijndael cipher;
        const bool overwrite = !m_test && parser.isSet(option::overwrite());
        TerminalFileUi ui(overwrite);
        DecryptResult result;
        {
            CancelGuard guard(cipher.doCancel);
            fileops::ThrottledUi throttled(ui);
            // A missing -C folder is made, but only once the passphrase proved right.
            DecryptRequest request{container, ValidatedOutputFolder(outDir, container), !chosen.isEmpty()};
            // Arguments after the container restrict the run to those stored names; the third
            // request field records whether -C was given.
            request.only = args.mid(1);
            request.testOnly = m_test;
            result = DecryptContainer(request, *key, cipher, throttled);
        }
        secureZero(*key);
        if (result.status == DecryptResult::Status::Cancelled)
            printMessage(QStringLiteral("cancelled"));
        // A Done run still fails when an existing output was skipped without a terminal to ask.
        return result.status == DecryptResult::Status::Done && !ui.refused() ? Success : Failure;
    }

private:
    bool m_test;
};

class ListCommand : public Command {
public:
    QString name() const override { return "list"; }
    QString synopsis() const override { return "list CONTAINER [--passphrase-file FILE]"; }
    QString description() const override
    {
        return "Lists the files of CONTAINER as lines of size<TAB>name, decrypting only the\n"
               "start of each entry; writes nothing. Names are printed with control\n"
               "characters escaped.";
    }
    QList<QCommandLineOption> options() const override { return {option::passphraseFile()}; }

    int run(const QCommandLineParser& parser) override
    {
        if (parser.positionalArguments().size() != 1)
            return usageError(QStringLiteral("give one CONTAINER"), name());
        useCryptTexts();
        int code = Success;
        std::optional<CipherKey> key = obtainKey(parser.value(option::passphraseFile()), false, &code);
        if (!key)
            return code;
        const SecretLock keyLock(*key); // kept out of swap for the run
        CRijndael cipher;
        TerminalFileUi ui(false);
        ListResult result;
        {
            CancelGuard guard(cipher.doCancel);
            // Each entry arrives through the callback and is written at once to standard output as
            // size, a tab and the escaped name.
            result = ListContainer(
                parser.positionalArguments().first(), *key, cipher, ui,
                [](const ListedEntry& e) { out() << e.size << '\t' << escapeControls(e.name) << '\n'; });
        }
        secureZero(*key);
        // A failed write to standard output fails the run even when the listing itself succeeded.
        const int written = finishOutput();
        return result.ok && written == Success ? Success : Failure;
    }
};

} // namespace

std::unique_ptr<Command> MakeEncryptCommand()
{
    return std::make_unique<EncryptCommand>();
}

// decrypt and test share one class; the flag chosen here decides its name, its options and whether
// anything is written.
std::unique_ptr<Command> MakeDecryptCommand()
{
    return std::make_unique<DecryptCommand>(false);
}

std::unique_ptr<Command> MakeTestCommand()
{
    return std::make_unique<DecryptCommand>(true);
}

std::unique_ptr<Command> MakeListCommand()
{
    return std::make_unique<ListCommand>();
}

} // namespace kuvo::cli
