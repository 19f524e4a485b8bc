// kuvo's command line, read and not run: NUL-separated arguments. Every text an
// argument reads as maps back to its own bytes, no two arguments read alike, the
// command's positional arguments are arguments as given, and reading the same
// arguments twice gives the same result.
#include <QCoreApplication>
#include <QSet>

#include "cli/cli.h"
#include "cli/command.h"
#include "fuzz_support.h"

using namespace kuvo::cli;
using kuvo::fuzz::show;
using O = ParsedArguments::Outcome;

namespace {

QList<QByteArray> split(const std::uint8_t* data, std::size_t size)
{
    QList<QByteArray> arguments;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!all.isEmpty())
        for (const QByteArray& a : all.split('\0'))
            arguments << a;
    return arguments;
}

struct Reading {
    O outcome;
    QString command, error;
    QStringList positional, values;
};

Reading read(const QList<QByteArray>& arguments)
{
    const ParsedArguments parsed = ParseArguments(arguments);
    Reading r{parsed.outcome, parsed.command ? parsed.command->name() : QString(), parsed.error, {}, {}};
    if (parsed.parser && parsed.outcome == O::Run) {
        r.positional = parsed.parser->positionalArguments();
        for (const QString& name : parsed.parser->optionNames())
            r.values << name + '=' + parsed.parser->values(name).join('\n');
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const QList<QByteArray> arguments = split(data, size);

    QSet<QString> texts;
    QSet<QByteArray> distinct;
    for (const QByteArray& a : arguments) {
        const QString text = argumentText(a);
        texts.insert(text);
        distinct.insert(a);
    }
    FUZZ_CHECK(texts.size() == distinct.size(), "two arguments read alike");

    const Reading first = read(arguments);
    // nativeArgument() now knows these arguments.
    for (const QByteArray& a : arguments)
        FUZZ_CHECK(nativeArgument(argumentText(a)) == a, show(a));
    if (first.outcome == O::Run) {
        FUZZ_CHECK(!arguments.isEmpty() && first.command == argumentText(arguments.first()));
        for (const QString& p : first.positional) {
            const QByteArray native = nativeArgument(p);
            FUZZ_CHECK(arguments.indexOf(native, 1) >= 1, show(p));
        }
        // What the command takes cannot be more than it was given.
        FUZZ_CHECK(first.positional.size() < arguments.size());
    }
    if (first.outcome == O::UsageError)
        FUZZ_CHECK(!first.error.isEmpty());

    const Reading again = read(arguments);
    FUZZ_CHECK(again.outcome == first.outcome && again.command == first.command &&
               again.error == first.error && again.positional == first.positional &&
               again.values == first.values);
    return 0;
}
