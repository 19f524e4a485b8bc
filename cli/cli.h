// Shared pieces of the kuvo command line.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace kuvo::cli {

enum ExitCode { Success = 0, Failure = 1, Usage = 2 };

struct Command {
    const char* name;
    const char* synopsis; // one usage line, after "kuvo "
    int (*run)(const QStringList& args);
};

QTextStream& out();
QTextStream& err();

// Prints "kuvo: message" and the hint to --help; returns Usage.
int usageError(const QString& message);

// Remembers the program's arguments as the system gave them (bytes).
void setNativeArguments(int argc, char* argv[]);
// The bytes an argument had before it was read as text: a file name that is
// not UTF-8 must be opened by exactly those bytes.
QByteArray nativeArgument(const QString& argument);

} // namespace kuvo::cli
