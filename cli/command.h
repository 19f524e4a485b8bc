// kuvo's commands as objects: each names itself, its options and its help, and
// runs with its arguments parsed by QCommandLineParser. Options that several
// commands take are defined once, here.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace kuvo::cli {

namespace option {
QCommandLineOption passphraseFile(); // --passphrase-file PATH (also --passphrase-file=PATH)
QCommandLineOption overwrite();      // --overwrite
QCommandLineOption yes();            // -y, --yes
QCommandLineOption outputFolder();   // -C DIR
QCommandLineOption container();      // -o, --output CONTAINER
} // namespace option

class Command {
public:
    virtual ~Command() = default;
    virtual QString name() const = 0;
    // The usage line after "kuvo ".
    virtual QString synopsis() const = 0;
    // What it does, for its --help.
    virtual QString description() const = 0;
    virtual QList<QCommandLineOption> options() const { return {}; }
    // Whether its positional arguments are files opened by their very bytes, so
    // names that are not UTF-8 may be given; anywhere else such a name is refused,
    // since it would read as another file's name.
    virtual bool takesNativeFiles() const { return false; }
    // The exit codes, for its --help.
    virtual QString exitStatus() const;
    virtual int run(const QCommandLineParser& parser) = 0;
};

// Every command, in the order the help lists them.
const std::vector<std::unique_ptr<Command>>& Commands();

// "kuvo ARGS..." read, nothing run yet.
struct ParsedArguments {
    enum class Outcome {
        Usage,       // no arguments
        Help,        // kuvo --help
        Version,     // kuvo --version
        CommandHelp, // kuvo COMMAND --help
        UsageError,  // error says why
        Run,         // command runs with parser
    };
    Outcome outcome = Outcome::Usage;
    Command* command = nullptr; // set once the command is known
    std::unique_ptr<QCommandLineParser> parser;
    QString error;
};
ParsedArguments ParseArguments(const QList<QByteArray>& arguments);

std::unique_ptr<Command> MakeEncryptTextCommand();
std::unique_ptr<Command> MakeDecryptTextCommand();
std::unique_ptr<Command> MakeEncryptCommand();
std::unique_ptr<Command> MakeDecryptCommand();
std::unique_ptr<Command> MakeListCommand();
std::unique_ptr<Command> MakeTestCommand();
std::unique_ptr<Command> MakeEraseCommand();

} // namespace kuvo::cli
