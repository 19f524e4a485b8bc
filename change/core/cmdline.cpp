/*
 * Maps raw command-line text to a ChangeCommandLine from its first five characters, case-folded;
 * any other start gives Rule::None.
 */
#include "cmdline.h"

namespace kuvo::change {

ChangeCommandLine ParseChangeCommandLine(const QString& commandLine)
{
    using Rule = ChangeCommandLine::Rule;
    ChangeCommandLine result;
    const QString start = commandLine.left(5).toLower();
    if (start.startsWith(QLatin1String("/en"))) {
        result.rule = Rule::EraseFile;
        // "/EN /tmp/a" gives "/tmp/a": mid(4) skips the option and whatever single character
        // follows it.
        result.path = commandLine.mid(4);
    } else if (start == QLatin1String("/hen ")) {
        result.rule = Rule::Handover;
        result.token = commandLine.mid(5).trimmed();
    }
    return result;
}

} // namespace kuvo::change
