// Crypt's command line, as one text and as the arguments a desktop passes: the
// parts a rule takes put the text back together, and the argument form agrees
// with the text form wherever the two can be compared.
#include "crypt/core/cmdline.h"
#include "fuzz_support.h"

using namespace kuvo;
using Rule = CryptCommandLine::Rule;
using kuvo::fuzz::show;

namespace {

bool same(const CryptCommandLine& a, const CryptCommandLine& b)
{
    return a.rule == b.rule && a.mainTab == b.mainTab && a.fileTab == b.fileTab &&
           a.inputTokens == b.inputTokens && a.outputFile == b.outputFile && a.decryptFile == b.decryptFile;
}

// ASCII letters in either case, nothing else folded: how the options are meant.
bool startsWithOption(const QString& text, const char* option)
{
    for (qsizetype i = 0; option[i]; ++i) {
        if (i >= text.size())
            return false;
        const char16_t c = text[i].unicode();
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (lower != char16_t(option[i]))
            return false;
    }
    return true;
}

bool isOutputOption(const QString& token)
{
    return token.size() == 11 && startsWithOption(token, "/outputfile");
}

// The tokens of "/setencrfiles": the inputs, then "/outputfile" and the rest as one name.
void checkEncryptTokens(const CryptCommandLine& r, const QStringList& tokens)
{
    qsizetype at = 0;
    for (; at < tokens.size() && !isOutputOption(tokens[at]); ++at)
        ;
    FUZZ_CHECK(r.inputTokens == tokens.mid(0, at));
    const QStringList after = tokens.mid(at + 1);
    if (at == tokens.size() || after.isEmpty()) {
        FUZZ_CHECK(!r.outputFile.has_value());
    } else {
        // One empty token after the option stays a blank name, as it always was.
        const QString expected = after.join(' ');
        FUZZ_CHECK(r.outputFile == (expected.isEmpty() ? QStringLiteral(" ") : expected),
                   show(r.outputFile.value_or("<none>")) + " for " + show(expected));
    }
}

void checkText(const QString& text, const CryptCommandLine& r)
{
    FUZZ_CHECK((r.rule == Rule::None || r.rule == Rule::Usage) == (r.mainTab == 1));
    FUZZ_CHECK(r.fileTab == ((r.rule == Rule::FileDecrypt || r.rule == Rule::SetDecrFile) ? 2 : 1));
    if (r.rule != Rule::SetEncrFiles)
        FUZZ_CHECK(r.inputTokens.isEmpty() && !r.outputFile);
    if (r.rule != Rule::SetDecrFile)
        FUZZ_CHECK(r.decryptFile.isEmpty());
    switch (r.rule) {
    case Rule::FileEncrypt:
        FUZZ_CHECK(startsWithOption(text, "/filee"));
        break;
    case Rule::FileDecrypt:
        FUZZ_CHECK(startsWithOption(text, "/filed"));
        break;
    case Rule::SetEncrFiles:
        FUZZ_CHECK(startsWithOption(text, "/setencrfiles "));
        if (text.size() > 14)
            checkEncryptTokens(r, text.mid(14).split(' '));
        break;
    case Rule::SetDecrFile:
        FUZZ_CHECK(startsWithOption(text, "/setdecrfile "));
        FUZZ_CHECK(r.decryptFile == text.mid(13));
        break;
    case Rule::Usage:
        FUZZ_CHECK(text.startsWith("/?"));
        break;
    case Rule::None:
        for (const char* option : {"/filee", "/filed", "/setencrfiles ", "/setdecrfile ", "/?"})
            FUZZ_CHECK(!startsWithOption(text, option), option);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const CryptCommandLine fromText = ParseCryptCommandLine(text);
    checkText(text, fromText);

    // A shell splitting the same text at its blanks changes nothing. (Only the bare
    // "/setencrfiles " differs: as text it lists no token, while an empty argument
    // is a token, which no shell makes of a trailing blank.)
    if (!(fromText.rule == Rule::SetEncrFiles && text.size() == 14))
        FUZZ_CHECK(same(ParseCryptArguments(text.split(' ')), fromText));

    // The arguments a desktop passes (NUL between them, as in /proc/PID/cmdline):
    // after "/setencrfiles" every argument is one token, blanks and all.
    const QStringList arguments = text.split(QChar(0));
    const CryptCommandLine fromArguments = ParseCryptArguments(arguments);
    const bool listed =
        arguments.size() >= 2 && arguments[0].size() == 13 && startsWithOption(arguments[0], "/setencrfiles");
    const bool decrypt =
        arguments.size() >= 2 && arguments[0].size() == 12 && startsWithOption(arguments[0], "/setdecrfile");
    if (listed) {
        FUZZ_CHECK(fromArguments.rule == Rule::SetEncrFiles && fromArguments.mainTab == 2);
        checkEncryptTokens(fromArguments, arguments.mid(1));
    } else if (decrypt) {
        FUZZ_CHECK(fromArguments.rule == Rule::SetDecrFile && fromArguments.fileTab == 2);
        FUZZ_CHECK(fromArguments.decryptFile == arguments.mid(1).join(' '));
    } else {
        FUZZ_CHECK(same(fromArguments, ParseCryptCommandLine(arguments.join(' '))));
    }
    return 0;
}
