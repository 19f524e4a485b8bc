// kuvo encrypt / decrypt / list: the file operations of Crypt's window, with
// stderr and terminal prompts in place of the window's boxes.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "cli.h"
#include "common/catalogue.h"
#include "common/lang.h"
#include "common/qtcodec.h"
#include "common/secure.h"
#include "crypt/core/decrypt_files.h"
#include "crypt/core/encrypt_files.h"
#include "crypt/core/input_list.h"
#include "passphrase.h"

namespace kuvo::cli {

namespace {

// Each command calls this after its arguments are accepted and before any LoadText.
void useCryptTexts()
{
    setActiveCatalogue(Catalogue::fromResource(QStringLiteral(":/catalogue/crypt.tsv")));
    initLanguage();
}

void printMessage(const QString& text)
{
    err() << "kuvo: " << text << '\n';
    err().flush();
}

// Ctrl-C cancels the running operation as the window's Cancel does, so an
// unfinished container or restored file is removed.
std::atomic<std::atomic<bool>*> g_cancelFlag{nullptr};

// The pointer is null when no CancelOnInterrupt is alive, and the signal then sets nothing.
extern "C" void cancelOnSignal(int)
{
    if (std::atomic<bool>* flag = g_cancelFlag.load())
        flag->store(true);
}

// Only atomics are touched from the handler.
class CancelOnInterrupt {
public:
    // The constructor points the handler at the cipher's own doCancel flag, so a signal cancels
    // the run just as the window's Cancel does. It installs the handler for SIGINT, SIGTERM and
    // SIGHUP and keeps the previous actions. The guard must not outlive the cipher.
    explicit CancelOnInterrupt(CRijndael& cipher)
    {
        g_cancelFlag.store(&cipher.doCancel);
        struct sigaction sa {};
        sa.sa_handler = cancelOnSignal;
        ::sigaction(SIGINT, &sa, &m_previousInt);
        ::sigaction(SIGTERM, &sa, &m_previousTerm);
        ::sigaction(SIGHUP, &sa, &m_previousHup);
    }
    // The old handlers are restored before the pointer is cleared. Until they are restored, a
    // signal still finds a live flag.
    ~CancelOnInterrupt()
    {
        ::sigaction(SIGINT, &m_previousInt, nullptr);
        ::sigaction(SIGTERM, &m_previousTerm, nullptr);
        ::sigaction(SIGHUP, &m_previousHup, nullptr);
        g_cancelFlag.store(nullptr);
    }

private:
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
    struct sigaction m_previousHup {};
};

class CliUi : public FileOpsUi {
public:
    // The progress line is drawn only when stderr is a terminal.
    CliUi(bool overwrite) : m_overwrite(overwrite), m_progressLine(::isatty(STDERR_FILENO))
    {
        m_clock.start();
    }
    // A half-drawn progress line is erased when the UI goes away.
    ~CliUi() override { clearLine(); }

    // refused is true once an overwrite was skipped because there was no terminal to ask on.
    // runDecrypt turns that into Failure.
    bool refused() const { return m_refused; }

    void overallProgress(int value, int maximum) override
    {
        m_done = value;
        m_total = maximum;
        draw(false);
    }
    void entryProgress(int value, int maximum) override
    {
        // Progress is kept in thousandths. For example, 3 of 8 gives 375, which is shown as 37%. A
        // maximum of 0 shows 0.
        m_permille = maximum > 0 ? value * 1000 / maximum : 0;
        draw(false);
    }
    void lights(bool, bool, bool) override {}
    void showError(const QString& text) override
    {
        clearLine();
        printMessage(text);
    }
    // With --overwrite, no question is asked. With no terminal, the entry is skipped and marked as
    // refused. Otherwise, "no" returns OtherName rather than Skip.
    OverwriteChoice askOverwrite(const QString& path, const QString& question) override
    {
        if (m_overwrite)
            return OverwriteChoice::Overwrite;
        if (!interactive()) {
            showError(LoadText(209, path));
            m_refused = true;
            return OverwriteChoice::Skip;
        }
        clearLine();
        return yes(question) ? OverwriteChoice::Overwrite : OverwriteChoice::OtherName;
    }
    // Asks again until the answer is empty, names a path that does not exist, or is confirmed for
    // overwriting. The empty answer is returned as it is.
    QString askSaveAs(const QString& title, const QString&) override
    {
        clearLine();
        for (;;) {
            const QString path = askLine(title + QLatin1String(": "));
            if (path.isEmpty() || !QFileInfo::exists(path) || yes(LoadText(178, path)))
                return path;
        }
    }
    void yield() override { draw(false); }
    // A new entry is drawn at once, whatever the throttle says. Its name has control characters
    // escaped.
    void entryStarted(int, const QString& path) override
    {
        m_name = escapeControls(path);
        m_permille = 0;
        draw(true);
    }
    // Each note as it happens; at the end only the summary, the notes were all shown.
    void entryNote(const QString& detail) override { showError(detail); }
    // The notes list is ignored, since entryNote has already printed each one.
    void runNotes(const QString& summary, const QStringList&) override { showError(summary); }

private:
    // Any answer starting with y, j or s counts as yes. Anything else, including an empty line,
    // counts as no.
    static bool yes(const QString& question)
    {
        const QString answer = askLine(question + QLatin1String(" [y/n] ")).trimmed().toLower();
        return answer.startsWith(QLatin1Char('y')) || answer.startsWith(QLatin1Char('j')) ||
               answer.startsWith(QLatin1Char('s'));
    }
    // Redraws at most once every 100 ms unless now is set. m_lastDraw starts at -1000, so the
    // first call draws. Names over 50 characters keep their last 47 after "...", so a 60-character
    // name shows as 50 characters.
    void draw(bool now)
    {
        if (!m_progressLine || (!now && m_clock.elapsed() - m_lastDraw < 100))
            return;
        m_lastDraw = m_clock.elapsed();
        QString name = m_name;
        if (name.size() > 50)
            name = QLatin1String("...") + name.right(47);
        err() << "\r\033[K[" << m_done << '/' << m_total << "] " << m_permille / 10 << "% " << name;
        err().flush();
        m_drawn = true;
    }
    void clearLine()
    {
        if (m_drawn) {
            err() << "\r\033[K";
            err().flush();
            m_drawn = false;
        }
    }

    bool m_overwrite;
    bool m_progressLine;
    bool m_refused = false;
    bool m_drawn = false;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1000;
    int m_done = 0, m_total = 0, m_permille = 0;
    QString m_name;
};

// parse fills these fields. Which of them a command may set depends on the letters it allows.
struct Options {
    QString output;
    QString dir;
    QString outDir;
    QString passphraseFile;
    bool overwrite = false;
    QStringList positional;
};

// Parses the options a command allows (letters of "oDCpw"); false after a usage message.
bool parse(const QStringList& args, const QString& allowed, Options& o, int* exitCode)
{
    bool onlyPositional = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option the command does not allow, and an option given as the last argument, are both
        // reported as needing a value.
        const auto value = [&](QChar key, QString& into) {
            if (!allowed.contains(key) || i + 1 >= args.size()) {
                *exitCode = usageError(QStringLiteral("option '%1' needs a value here").arg(a));
                return false;
            }
            into = args[++i];
            return true;
        };
        // A lone "-", any argument not starting with '-', and everything after "--" are
        // positional.
        if (onlyPositional || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            o.positional << a;
        } else if (a == QLatin1String("--")) {
            onlyPositional = true;
        } else if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            if (!value('o', o.output))
                return false;
        } else if (a == QLatin1String("--dir")) {
            if (!value('D', o.dir))
                return false;
        } else if (a == QLatin1String("-C")) {
            if (!value('C', o.outDir))
                return false;
        } else if (a == QLatin1String("--passphrase-file")) {
            if (!value('p', o.passphraseFile))
                return false;
        } else if (a == QLatin1String("--overwrite") && allowed.contains(QLatin1Char('w'))) {
            o.overwrite = true;
        } else {
            *exitCode = usageError(QStringLiteral("unknown option '%1'").arg(a));
            return false;
        }
    }
    return true;
}

// The container path a run may write: an existing file is replaced only
// when confirmed. Empty when refused (after its message).
QString confirmedContainer(QString path, bool overwrite)
{
    // With overwrite set, the path is returned at once. Otherwise the loop asks until the answer
    // is yes, a new path does not exist, or an empty path gives up. Without a terminal, an
    // existing file is refused outright.
    while (QFileInfo::exists(path) && !overwrite) {
        if (!interactive()) {
            printMessage(LoadText(209, path));
            return {};
        }
        const QString answer = askLine(LoadText(178, path) + QLatin1String(" [y/n] ")).trimmed().toLower();
        if (answer.startsWith(QLatin1Char('y')) || answer.startsWith(QLatin1Char('j')) ||
            answer.startsWith(QLatin1Char('s')))
            break;
        path = askLine(LoadText(110) + QLatin1String(": "));
        if (path.isEmpty())
            return {};
    }
    return path;
}

} // namespace

int runEncrypt(const QStringList& args)
{
    Options o;
    int code = Success;
    if (!parse(args, QStringLiteral("oDpw"), o, &code))
        return code;
    if (o.output.isEmpty())
        return usageError(QStringLiteral("encrypt: -o CONTAINER is required"));
    // Both empty or both given is a usage error, so exactly one source is taken.
    if (o.dir.isEmpty() == o.positional.isEmpty())
        return usageError(QStringLiteral("encrypt: give either FILE... or --dir FOLDER"));
    useCryptTexts();

    InputFileList list;
    QList<LeftOut> leftOut;
    if (!o.dir.isEmpty()) {
        if (!IsDirectory(o.dir)) {
            // ENOTDIR is used when the path exists but is not a folder, and ENOENT when it is
            // absent.
            const int error = QFileInfo::exists(o.dir) ? ENOTDIR : ENOENT;
            printMessage(LoadText(103) + QLatin1Char(' ') + escapeControls(o.dir) + QLatin1String(": ") +
                         QString::fromLocal8Bit(std::strerror(error)));
            return Failure;
        }
        QByteArray root = nativeArgument(o.dir);
        // replace removes non-overlapping pairs, so the loop is needed. "a//b///c" becomes
        // "a/b//c" on the first pass and "a/b/c" on the second.
        while (root.contains("//"))
            root.replace("//", "/");
        leftOut = AddDirectoryTree(list, root).leftOut;
        list.setTag(DirectoryModeTag(ReduceDoubledSeparators(o.dir)));
        // The native root always ends with a separator.
        list.setNativeRoot(root.endsWith('/') ? root : root + '/');
    } else {
        // A folder among the files is taken as a drop takes it: its files, flattened.
        for (const QString& item : o.positional) {
            // Files are added by their original bytes, so names that are not UTF-8 still open.
            if (IsDirectory(item))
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
        printMessage(LoadText(114));
        return Failure;
    }
    // The container must not be one of the files being stored.
    if (IsContainerAnInput(o.output, list.natives())) {
        printMessage(LoadText(204, escapeControls(o.output)));
        return Failure;
    }
    // The container is left empty until the overwrite question is settled below.
    EncryptRequest request{list.entries(), list.tag(), QString(), list.natives(), list.nativeRoot()};
    // Each group of inputs that would be stored under one name is shown comma-joined, one group
    // per line, and the run stops.
    if (const QList<QStringList> repeats = RepeatedStoredNames(request); !repeats.isEmpty()) {
        QStringList lines;
        for (const QStringList& group : repeats)
            lines << escapeControls(group.join(QLatin1String(", ")));
        printMessage(LoadText(217) + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
        return Failure;
    }
    const QString container = confirmedContainer(o.output, o.overwrite);
    if (container.isEmpty())
        return Failure;

    // The note goes to stderr only when the passphrase will be typed at a terminal.
    if (o.passphraseFile.isEmpty() && ::isatty(STDIN_FILENO))
        err() << LoadText(190) << '\n';
    std::optional<CipherKey> key = obtainKey(o.passphraseFile, true, &code);
    if (!key)
        return code;
    const SecretLock keyLock(*key); // kept out of swap for the run

    CRijndael cipher;
    CliUi ui(o.overwrite);
    EncryptResult result;
    {
        // The guard's scope ends with the run, so the handlers are restored before the key is
        // wiped.
        CancelOnInterrupt guard(cipher);
        request.container = container;
        result = EncryptFiles(request, *key, cipher, ui);
    }
    // The key is wiped whatever the result.
    secureZero(*key);
    switch (result.status) {
    case EncryptResult::Status::Done:
        // A container that lacks some files is written, but the run did not fully succeed.
        return result.notStored == 0 && leftOut.isEmpty() ? Success : Failure;
    case EncryptResult::Status::Cancelled:
        err() << "kuvo: cancelled\n";
        err().flush();
        return Failure;
    case EncryptResult::Status::Failed:
        break;
    }
    // Failed ends here. Its messages went through the UI.
    return Failure;
}

int runDecrypt(const QStringList& args)
{
    Options o;
    int code = Success;
    if (!parse(args, QStringLiteral("Cpw"), o, &code))
        return code;
    if (o.positional.size() != 1)
        return usageError(QStringLiteral("decrypt: give one CONTAINER"));
    useCryptTexts();
    const QString container = o.positional.first();
    // When no folder is given and none can be derived from the container, the current folder is
    // used.
    QString outDir = o.outDir.isEmpty() ? DefaultOutputFolder(container) : o.outDir;
    if (outDir.isEmpty())
        outDir = QStringLiteral("./");

    std::optional<CipherKey> key = obtainKey(o.passphraseFile, false, &code);
    if (!key)
        return code;
    const SecretLock keyLock(*key); // kept out of swap for the run

    CRijndael cipher;
    CliUi ui(o.overwrite);
    DecryptResult result;
    {
        CancelOnInterrupt guard(cipher);
        // A missing -C folder is made, but only once the passphrase proved right.
        result = DecryptContainer({container, ValidatedOutputFolder(outDir, container), !o.outDir.isEmpty()},
                                  *key, cipher, ui);
    }
    secureZero(*key);
    if (result.status == DecryptResult::Status::Cancelled) {
        err() << "kuvo: cancelled\n";
        err().flush();
    }
    // A Done run still fails if some overwrite was refused for lack of a terminal.
    return result.status == DecryptResult::Status::Done && !ui.refused() ? Success : Failure;
}

// Each entry goes to stdout as "size<TAB>name" with control characters escaped. Progress and
// errors go to stderr, so the listing can be piped.
int runList(const QStringList& args)
{
    Options o;
    int code = Success;
    if (!parse(args, QStringLiteral("p"), o, &code))
        return code;
    if (o.positional.size() != 1)
        return usageError(QStringLiteral("list: give one CONTAINER"));
    useCryptTexts();
    std::optional<CipherKey> key = obtainKey(o.passphraseFile, false, &code);
    if (!key)
        return code;
    const SecretLock keyLock(*key); // kept out of swap for the run
    CRijndael cipher;
    CliUi ui(false);
    ListResult result;
    {
        CancelOnInterrupt guard(cipher);
        result = ListContainer(o.positional.first(), *key, cipher, ui, [](const ListedEntry& e) {
            out() << e.size << '\t' << escapeControls(e.name) << '\n';
        });
    }
    secureZero(*key);
    out().flush();
    // Stdout is flushed before the exit code is chosen from result.ok.
    return result.ok ? Success : Failure;
}

} // namespace kuvo::cli
