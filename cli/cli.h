// What every kuvo command shares: its streams, exit codes and the bytes of its
// arguments.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QStringList>
#include <QTextStream>

namespace kuvo::cli {

enum ExitCode { Success = 0, Failure = 1, Usage = 2 };

// Standard output, standard error and standard input of the command in hand:
// the process's own, or, for tests running commands in-process, buffers.
QTextStream& out();
QTextStream& err();
QIODevice& in();
void useStreams(QIODevice* output, QIODevice* error, QIODevice* input);
// False while a test runs commands on buffers: then no terminal is ever asked.
bool processStreams();
// Whether questions can be asked (standard input and standard error are terminals).
bool interactive();
// Whether standard error is a terminal, for a redrawn progress line.
bool progressOnTerminal();

// "kuvo: message" on standard error.
void printMessage(const QString& text);
// "kuvo: message" and the hint to --help; returns Usage.
int usageError(const QString& message, const QString& command = QString());

// An argument as text: one text per byte string, also for bytes that are not
// UTF-8 (they read as lone surrogates), so no two arguments read alike.
QString argumentText(const QByteArray& native);
// The bytes an argument had before it was read as text: a file name that is
// not UTF-8 must be opened by exactly those bytes.
QByteArray nativeArgument(const QString& argument);

// Flushes standard output and tells whether everything written reached it
// (writtenWhole: the caller's own writes did); when not, says so on stderr.
// Success or Failure.
int finishOutput(bool writtenWhole = true);

// Runs "kuvo ARGS..." (the arguments after the program's name, as the system
// gave them) and returns its exit code.
int Run(const QList<QByteArray>& arguments);

} // namespace kuvo::cli
