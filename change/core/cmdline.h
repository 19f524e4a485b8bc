// Change's command line: "/en PATH" erases one file, "/hen TOKEN" fetches Crypt's
// list through the hand-over channel. The option is recognised only at the very
// start of the whole text, in any case.
#pragma once

#include <QString>

namespace kuvo::change {

struct ChangeCommandLine {
    enum class Rule { None, EraseFile, Handover };
    Rule rule = Rule::None;
    // EraseFile: everything after the option and the one character behind it, as written.
    QString path;
    // Handover: the channel's token, without the blanks around it.
    QString token;
};

ChangeCommandLine ParseChangeCommandLine(const QString& commandLine);

} // namespace kuvo::change
