#include <QCoreApplication>
#include <QFile>
#include <unistd.h>

#include "cli.h"
#include "command.h"

namespace kuvo::cli {

namespace {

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
    static Streams s;
    return s;
}

QList<QByteArray> g_nativeArguments;

void printUsage()
{
    out() << "Usage: kuvo COMMAND [OPTIONS] [ARGUMENTS]\n\n"
             "The command line of Kuvo Security Tools Lite.\n\nCommands:\n";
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
    const QString help = command.isEmpty() ? QStringLiteral("kuvo --help") : "kuvo " + command + " --help";
    err() << "kuvo: " << (command.isEmpty() ? QString() : command + ": ") << message << "\nTry '" << help
          << "'.\n";
    err().flush();
    return Usage;
}

QByteArray nativeArgument(const QString& argument)
{
    for (const QByteArray& native : g_nativeArguments)
        if (QString::fromLocal8Bit(native) == argument)
            return native;
    return QFile::encodeName(argument);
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

int Run(const QList<QByteArray>& arguments)
{
    g_nativeArguments = arguments;
    QStringList args;
    for (const QByteArray& a : arguments)
        args << QString::fromLocal8Bit(a);
    if (args.isEmpty()) {
        printUsage();
        return Usage;
    }
    const QString name = args.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        printUsage();
        return Success;
    }
    if (name == QLatin1String("--version")) {
        out() << "kuvo (Kuvo Security Tools Lite) " << KUVO_VERSION << "\n";
        out().flush();
        return Success;
    }
    for (const auto& command : Commands()) {
        if (name != command->name())
            continue;
        QCommandLineParser parser;
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
        parser.addOptions(command->options());
        const QCommandLineOption help({"h", "help"}, "show this help");
        parser.addOption(help);
        // The parser takes the program's name first.
        if (!parser.parse(QStringList{"kuvo"} + args.mid(1)))
            return usageError(parser.errorText(), name);
        if (parser.isSet(help)) {
            printHelp(*command);
            return Success;
        }
        return command->run(parser);
    }
    return usageError(QStringLiteral("unknown command '%1'").arg(name));
}

} // namespace kuvo::cli
