/*
 * Turns Crypt's command line, given either as one text or as the program's arguments, into a
 * CryptCommandLine that names the rule, the tabs to show and the files involved.
 * ParseCryptArguments handles the argument forms itself and passes everything else on as one
 * joined text, and both share walkEncryptTokens for the list of files to encrypt.
 */
#include "cmdline.h"

namespace kuvo {

namespace {

// Only the first option.size() characters are lowered, so option must be given in lower case; a
// text shorter than option never matches.
bool startsWithLower(const QString& text, QLatin1String option)
{
    return text.left(option.size()).toLower() == option;
}

// Tokens up to the first "/outputfile", in any case, go to inputTokens; every later token is
// joined with single blanks into the output name. Example: "a b /outputfile c d" gives inputTokens
// a and b, and outputFile "c d".
void walkEncryptTokens(const QStringList& tokens, CryptCommandLine& result)
{
    bool outputBegun = false;
    QString output;
    for (const QString& token : tokens) {
        if (outputBegun)
            output += token + QLatin1Char(' '); // a later "/outputfile" is part of the name
        else if (token.toLower() == QLatin1String("/outputfile"))
            outputBegun = true;
        else
            result.inputTokens << token;
    }
    if (output.isEmpty())
        return;
    if (output.size() >= 2)
        output.chop(1);
    result.outputFile = output;
}

} // namespace

CryptCommandLine ParseCryptCommandLine(const QString& commandLine)
{
    using Rule = CryptCommandLine::Rule;
    CryptCommandLine result;
    if (startsWithLower(commandLine, QLatin1String("/filee"))) {
        result.rule = Rule::FileEncrypt;
        result.mainTab = 2;
    } else if (startsWithLower(commandLine, QLatin1String("/filed"))) {
        result.rule = Rule::FileDecrypt;
        result.mainTab = 2;
        result.fileTab = 2;
    } else if (startsWithLower(commandLine, QLatin1String("/setencrfiles "))) {
        result.rule = Rule::SetEncrFiles;
        result.mainTab = 2;
        // 14 is the length of "/setencrfiles ", so a text of just that option splits nothing; the
        // decrypt rule below cuts the 13 characters of "/setdecrfile ".
        if (commandLine.size() > 14)
            walkEncryptTokens(commandLine.mid(14).split(QLatin1Char(' ')), result);
    } else if (startsWithLower(commandLine, QLatin1String("/setdecrfile "))) {
        result.rule = Rule::SetDecrFile;
        result.mainTab = 2;
        result.fileTab = 2;
        result.decryptFile = commandLine.mid(13);
    } else if (commandLine.startsWith(QLatin1String("/?"))) {
        result.rule = Rule::Usage;
    }
    return result;
}

CryptCommandLine ParseCryptArguments(const QStringList& arguments)
{
    using Rule = CryptCommandLine::Rule;
    const QString first = arguments.value(0).toLower();
    // A lone "/setencrfiles" joins to a text without the trailing blank, so no rule matches and
    // the result is Rule::None.
    if (arguments.size() < 2 ||
        (first != QLatin1String("/setencrfiles") && first != QLatin1String("/setdecrfile")))
        return ParseCryptCommandLine(arguments.join(QLatin1Char(' ')));
    CryptCommandLine result;
    result.mainTab = 2;
    if (first == QLatin1String("/setdecrfile")) {
        result.rule = Rule::SetDecrFile;
        result.fileTab = 2;
        result.decryptFile = arguments.mid(1).join(QLatin1Char(' '));
    } else {
        result.rule = Rule::SetEncrFiles;
        walkEncryptTokens(arguments.mid(1), result);
    }
    return result;
}

QString CryptUsageText(const QString& programName)
{
    return QStringLiteral("Parameters for Kuvo Crypt:\r\n") + programName +
           QStringLiteral(" [/setEncrFiles <list of files> /outputfile <file>]|[/setDecrFile <file>]");
}

} // namespace kuvo
