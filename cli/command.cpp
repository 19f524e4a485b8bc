/*
 * Drives the kuvo command line. ParseArguments turns each raw argument into text while remembering
 * its original bytes, picks the command named by the first word, parses the rest with
 * QCommandLineParser, and then refuses repeated option values or non-UTF-8 text where the command
 * does not allow them. Run prints usage, help or the version, or hands the parser to the command.
 * All output and input go through one lazily built Streams object. useStreams can swap its
 * devices, and its own flag tells the terminal checks and finishOutput whether the process's real
 * standard streams are in use.
 */
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli.h"
#include "command.h"
#include "common/core/qtcodec.h"

namespace kuvo::cli {

namespace {

// QFile wrappers on the C standard handles, and the text streams written through them. own stays
// true only while no replacement device is set by useStreams.
struct Streams {
    QFile stdoutFile, stderrFile, stdinFile;
    QTextStream out, err;
    QIODevice* input = nullptr;
    bool own = true;
    Streams()
    {
        stdoutFile.open(stdout, QIODevice::WriteOnly);
        stderrFile.open(stderr, QIODevice::WriteOnly);
        stdinFile.open(stdin, QIODevice::ReadOnly);
        out.setDevice(&stdoutFile);
        err.setDevice(&stderrFile);
        input = &stdinFile;
    }
};

Streams& streams()
{
    // A function-local static, built on first use, so out(), err(), in() and the checks below all
    // share one set of streams.
    static Streams s;
    return s;
}

// The bytes of each argument, by the text it was read as.
QHash<QString, QByteArray> g_nativeByText;

// The length of the well-formed UTF-8 sequence at bytes[i], 0 when there is none.
int utf8Sequence(const QByteArray& bytes, qsizetype i)
{
    // Reading past the end gives 0, which fails every continuation test, so a sequence cut short
    // at the end of the bytes yields 0 instead of reading out of bounds.
    const auto at = [&](qsizetype k) { return k < bytes.size() ? std::uint8_t(bytes[k]) : 0u; };
    const unsigned b0 = at(i);
    // A continuation byte has the form 10xxxxxx.
    const auto tail = [&](qsizetype k) { return (at(k) & 0xC0u) == 0x80u; };
    if (b0 < 0x80)
        return 1;
    // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2; for
    // example, C3 A9 gives 2.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return tail(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned b1 = at(i + 1);
        // E0 80 80 would be an overlong form of a one-byte character, and ED A0 80 would encode
        // the surrogate U+D800; both give 0.
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) // overlong, or a surrogate
            return 0;
        return tail(i + 1) && tail(i + 2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned b1 = at(i + 1);
        // F0 below 90 is overlong and F4 90 or above lies past U+10FFFF; leads F5 to FF fall
        // through to 0.
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90))
            return 0;
        return tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

// Whether text read from an argument holds bytes that are not UTF-8 (lone surrogates).
bool notUtf8(const QString& text)
{
    // A high surrogate followed by a low one is a real character above U+FFFF and is stepped over
    // whole. Any other surrogate is the mark argumentText leaves for a byte that was not UTF-8.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// An argument as the user typed it, its bytes that are not UTF-8 as \xNN.
QString shown(const QString& text)
{
    QString s;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Only an unpaired U+DC80..U+DCFF is such a mark, and subtracting 0xDC00 restores the
        // byte: U+DCE9 shows as \xE9. Bytes below 0x80 are never marked, so there are always two
        // hex digits.
        if (c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && text[i - 1].isHighSurrogate()))
            s += QLatin1String("\\x") + QString::number(c - 0xDC00, 16).toUpper();
        else
            s += text[i];
    }
    return escapeControls(s);
}

// Why the parsed arguments cannot run the command; empty when they can.
QString refusedArguments(const Command& command, const QCommandLineParser& parser)
{
    // Only options that take a value are checked; a plain flag has no value to repeat or to
    // decode.
    for (const QCommandLineOption& o : command.options()) {
        if (o.valueName().isEmpty())
            continue;
        // The last name is the long one where both exist: {"o", "output"} gives --output, while
        // {"C"} gives -C.
        const QString option = (o.names().last().size() == 1 ? "-" : "--") + o.names().last();
        const QStringList values = parser.values(o);
        // Every option is given once: a second value would silently replace the first.
        if (values.size() > 1)
            return QStringLiteral("%1 is given more than once").arg(option);
        for (const QString& v : values)
            if (notUtf8(v))
                return QStringLiteral(
                           "the value '%1' of %2 is not UTF-8; only files to encrypt may have such names")
                    .arg(shown(v), option);
    }
    // A command that takes native files maps its positional names back to their bytes through
    // nativeArgument, so it may receive names that are not UTF-8.
    if (!command.takesNativeFiles()) {
        for (const QString& a : parser.positionalArguments())
            if (notUtf8(a))
                return QStringLiteral("'%1' is not UTF-8; only files to encrypt may have such names")
                    .arg(shown(a));
    }
    return {};
}

void printUsage()
{
    out() << "Usage: kuvo COMMAND [OPTIONS] [ARGUMENTS]\n\n"
             "The command line of Kuvo Security Tools Lite.\n\nCommands:\n";
    // Commands are listed in the order Commands() builds them.
    for (const auto& c : Commands())
        out() << "  kuvo " << c->synopsis() << "\n";
    out() << "\n  kuvo --help          show this help\n"
             "  kuvo COMMAND --help  show a command's help\n"
             "  kuvo --version       show the version\n";
    out().flush();
}

void printHelp(const Command& command)
{
    out() << "Usage: kuvo " << command.synopsis() << "\n\n" << command.description() << "\n";
    QList<QCommandLineOption> options = command.options();
    // The help option is added to a copy, only for listing; ParseArguments gives the parser its
    // own.
    options << QCommandLineOption({"h", "help"}, "show this help");
    out() << "\nOptions:\n";
    for (const QCommandLineOption& o : options) {
        QStringList names;
        for (const QString& n : o.names())
            names << (n.size() == 1 ? "-" : "--") + n;
        QString left = names.join(", ");
        if (!o.valueName().isEmpty())
            left += ' ' + o.valueName();
        const QStringList lines = o.description().split('\n');
        // The two leading spaces plus a 26-wide left column and a space put descriptions at column
        // 29, which is why later description lines are indented by 29 spaces. leftJustified does
        // not truncate, so a longer left part pushes its first line further right.
        out() << "  " << left.leftJustified(26) << ' ' << lines.first() << "\n";
        for (qsizetype i = 1; i < lines.size(); ++i)
            out() << QString(29, ' ') << lines[i] << "\n";
    }
    out() << "\n" << command.exitStatus() << "\n";
    out().flush();
}

} // namespace

QTextStream& out()
{
    return streams().out;
}

QTextStream& err()
{
    return streams().err;
}

QIODevice& in()
{
    return *streams().input;
}

void useStreams(QIODevice* output, QIODevice* error, QIODevice* input)
{
    Streams& s = streams();
    // Queued text is flushed first so it reaches the device it was written for. A null argument
    // selects the process stream, and own is true only when all three are null:
    // useStreams(&buffer, nullptr, nullptr) sends out to buffer and err to stderr, and clears own.
    s.out.flush();
    s.err.flush();
    s.out.setDevice(output ? output : &s.stdoutFile);
    s.err.setDevice(error ? error : &s.stderrFile);
    s.input = input ? input : &s.stdinFile;
    s.own = !output && !error && !input;
}

bool processStreams()
{
    return streams().own;
}

bool interactive()
{
    // A replaced stream never counts as interactive, even when the process's own stdin and stderr
    // are terminals.
    return streams().own && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

bool progressOnTerminal()
{
    return streams().own && ::isatty(STDERR_FILENO);
}

void printMessage(const QString& text)
{
    err() << "kuvo: " << text << '\n';
    err().flush();
}

int usageError(const QString& message, const QString& command)
{
    // With a command, the message is prefixed by its name and the hint names its help: ("no file
    // named", "erase") prints "kuvo: erase: no file named" and "Try 'kuvo erase --help'.", and
    // returns Usage.
    const QString help = command.isEmpty() ? QStringLiteral("kuvo --help") : "kuvo " + command + " --help";
    err() << "kuvo: " << (command.isEmpty() ? QString() : command + ": ") << message << "\nTry '" << help
          << "'.\n";
    err().flush();
    return Usage;
}

QString argumentText(const QByteArray& native)
{
    const QString text = QString::fromLocal8Bit(native);
    // Bytes that decode and encode back unchanged through the locale's codec are used as plain
    // text.
    if (text.toLocal8Bit() == native)
        return text;
    // Not in the locale's encoding (taken as UTF-8): each byte that is not part of a
    // well-formed sequence becomes the lone surrogate U+DC80..U+DCFF, so that two
    // names that differ only there never read alike.
    QString escaped;
    // For example, the bytes 61 E9 62 become "a", U+DCE9 and "b", since E9 starts no well-formed
    // sequence.
    for (qsizetype i = 0; i < native.size();) {
        const int n = utf8Sequence(native, i);
        if (n == 0) {
            escaped += QChar(char16_t(0xDC00 + std::uint8_t(native[i])));
            ++i;
            continue;
        }
        escaped += QString::fromUtf8(native.constData() + i, n);
        i += n;
    }
    return escaped;
}

int finishOutput(bool writtenWhole)
{
    Streams& s = streams();
    s.out.flush();
    // The result needs the caller's whole write as well as a good stream status.
    bool ok = writtenWhole && s.out.status() == QTextStream::Ok;
    QString why;
    if (s.own) {
        // With the process's own streams, the QFile is flushed, and then C stdio too. Writes made
        // straight to stdout, such as fwrite, wait in the FILE buffer and only show an error at
        // fflush.
        if (!s.stdoutFile.flush() || s.stdoutFile.error() != QFileDevice::NoError) {
            ok = false;
            why = s.stdoutFile.errorString();
        }
        // errno is cleared so a value left from earlier is not reported; the QFile's reason, when
        // there is one, is kept first.
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            ok = false;
            if (why.isEmpty() && errno != 0)
                why = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (ok)
        return Success;
    printMessage(why.isEmpty() ? QStringLiteral("cannot write the output")
                               : QStringLiteral("cannot write the output: ") + why);
    return Failure;
}

QByteArray nativeArgument(const QString& argument)
{
    const auto it = g_nativeByText.constFind(argument);
    // Text that was not one of the parsed arguments falls back to QFile::encodeName.
    return it != g_nativeByText.constEnd() ? *it : QFile::encodeName(argument);
}

QString Command::exitStatus() const
{
    return QStringLiteral(
        "Exit status: 0 when everything went through; 1 when something was refused, failed,\n"
        "was left out or cancelled (every such item is named on stderr); 2 for a usage error.");
}

namespace option {

QCommandLineOption passphraseFile()
{
    return QCommandLineOption(
        QStringList{"passphrase-file"},
        "read the passphrase from FILE (one line; at most 4 KiB)\ninstead of asking on the terminal", "FILE");
}

QCommandLineOption overwrite()
{
    return QCommandLineOption(QStringList{"overwrite"}, "replace existing files without asking");
}

QCommandLineOption yes()
{
    return {{"y", "yes"}, "go on without asking"};
}

QCommandLineOption outputFolder()
{
    return QCommandLineOption(
        QStringList{"C"}, "restore below DIR (made when missing; default: the\ncontainer's folder)", "DIR");
}

QCommandLineOption container()
{
    return {{"o", "output"}, "the container to write", "CONTAINER"};
}

} // namespace option

const std::vector<std::unique_ptr<Command>>& Commands()
{
    // Built once, on first call; this order is the order the help lists.
    static const std::vector<std::unique_ptr<Command>> commands = [] {
        std::vector<std::unique_ptr<Command>> all;
        all.push_back(MakeEncryptCommand());
        all.push_back(MakeDecryptCommand());
        all.push_back(MakeListCommand());
        all.push_back(MakeTestCommand());
        all.push_back(MakeEncryptTextCommand());
        all.push_back(MakeDecryptTextCommand());
        all.push_back(MakeEraseCommand());
        return all;
    }();
    return commands;
}

ParsedArguments ParseArguments(const QList<QByteArray>& arguments)
{
    using O = ParsedArguments::Outcome;
    ParsedArguments parsed;
    // Each parse starts the text-to-bytes mapping afresh.
    g_nativeByText.clear();
    QStringList args;
    for (const QByteArray& a : arguments) {
        args << argumentText(a);
        g_nativeByText.insert(args.last(), a);
    }
    // Left at the default Usage outcome, for which Run prints the usage and returns Usage.
    if (args.isEmpty())
        return parsed; // O::Usage
    const QString name = args.first();
    // These are recognized only as the first word; "kuvo erase --help" goes through the command's
    // own parser.
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        parsed.outcome = O::Help;
        return parsed;
    }
    if (name == QLatin1String("--version")) {
        parsed.outcome = O::Version;
        return parsed;
    }
    for (const auto& command : Commands()) {
        if (name != command->name())
            continue;
        parsed.command = command.get();
        parsed.parser = std::make_unique<QCommandLineParser>();
        QCommandLineParser& parser = *parsed.parser;
        // "-ys" reads as -y -s, and no single-dash long option is accepted.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
        parser.addOptions(command->options());
        const QCommandLineOption help({"h", "help"}, "show this help");
        parser.addOption(help);
        // The parser takes the program's name first.
        if (!parser.parse(QStringList{"kuvo"} + args.mid(1))) {
            parsed.outcome = O::UsageError;
            parsed.error = parser.errorText();
        } else if (parser.isSet(help)) {
            parsed.outcome = O::CommandHelp;
        } else if (const QString refused = refusedArguments(*command, parser); !refused.isEmpty()) {
            parsed.outcome = O::UsageError;
            parsed.error = refused;
        } else {
            parsed.outcome = O::Run;
        }
        return parsed;
    }
    // The first word matched no command.
    parsed.outcome = O::UsageError;
    parsed.error = QStringLiteral("unknown command '%1'").arg(name);
    return parsed;
}

int Run(const QList<QByteArray>& arguments)
{
    using O = ParsedArguments::Outcome;
    const ParsedArguments parsed = ParseArguments(arguments);
    // The name is empty when no command matched, so usageError's hint falls back to "kuvo --help".
    const QString name = parsed.command ? parsed.command->name() : QString();
    switch (parsed.outcome) {
    case O::Usage:
        printUsage();
        return Usage;
    case O::Help:
        printUsage();
        return Success;
    case O::Version:
        out() << "kuvo (Kuvo Security Tools Lite) " << KUVO_VERSION << "\n";
        out().flush();
        return Success;
    case O::UsageError:
        return usageError(parsed.error, name);
    case O::CommandHelp:
        printHelp(*parsed.command);
        return Success;
    case O::Run:
        break;
    }
    // Run is set only inside the command loop, so command and parser are both set here.
    return parsed.command->run(*parsed.parser);
}

} // namespace kuvo::cli
