// Base64, the passphrase rating, the command-line parse and the text operation.
#include <gtest/gtest.h>

#include <QString>
#include <numeric>

#include "common/core/qtcodec.h"
#include "crypt/core/base64.h"
#include "crypt/core/cmdline.h"
#include "crypt/core/passphrase_rating.h"
#include "crypt/core/text_crypt.h"

using namespace kuvo;

namespace {

// Returns n bytes counting up from 7 in std::uint8_t, so the values wrap from 255 back to 0. For
// example, counting(3) is {7, 8, 9}, and counting(300) holds 0 at index 249. No two neighbouring
// bytes are equal, so a decoder that shifts or drops a byte gives a visibly different result.
Bytes counting(std::size_t n)
{
    Bytes b(n);
    std::iota(b.begin(), b.end(), std::uint8_t(7));
    return b;
}

// Gives the key that encryptText, decryptText and CRijndael take. The passphrase goes in as its
// UTF-16 view, and the result is dereferenced directly. Every caller here passes a short ASCII
// passphrase.
CipherKey keyOf(const QString& passphrase)
{
    return *PassphraseToKey(kuvo::utf16View(passphrase));
}

} // namespace

// --- Base64 -----------------------------------------------------------------

TEST(Base64, KnownValues)
{
    // Takes the characters of a literal as raw bytes, so the standard test strings can be written
    // as text.
    auto enc = [](std::string_view s) {
        return Base64Encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    };
    // One byte is 8 bits, which make two characters of 6 bits; the group is then filled to four
    // characters with two "=".
    EXPECT_EQ(enc("f"), "Zg==");
    EXPECT_EQ(enc("fo"), "Zm8=");
    EXPECT_EQ(enc("foo"), "Zm9v");
    EXPECT_EQ(enc("foobar"), "Zm9vYmFy");
    // The bits 000000 001111 101111 111111 give the characters A, P, v and /. This checks the top
    // of the alphabet, where value 63 is "/".
    const Bytes all = {0x00, 0xFB, 0xFF};
    EXPECT_EQ(Base64Encode(all), "APv/");
}

// Gives the layout a given byte count must encode to: the length of each line and the number of
// trailing "=".
struct LayoutCase {
    std::size_t bytes;
    std::vector<std::size_t> lines; // characters per line
    std::size_t padding;            // "=" characters at the end
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.bytes << " bytes";
}

class Base64Layout : public testing::TestWithParam<LayoutCase> {};

// Splits the encoder's output at every CRLF and checks several things. It checks the line lengths,
// that Base64EncodedLength counts the line breaks too, that padding appears only at the end, and
// that the text decodes back to the same bytes.
TEST_P(Base64Layout, LinesOf76JoinedByCrLf)
{
    const LayoutCase& c = GetParam();
    const std::string text = Base64Encode(counting(c.bytes));
    std::vector<std::size_t> lines;
    std::size_t start = 0;
    // Each CRLF found ends one line, and the next line starts two characters after it. The piece
    // after the last CRLF is added below, so a trailing CRLF would show up as a final line of
    // length 0 and fail every case.
    for (std::size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        lines.push_back(pos - start);
    lines.push_back(text.size() - start);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(text.size(), Base64EncodedLength(c.bytes));
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), std::ptrdiff_t(c.padding));
    // The last character that is not "=" must sit just before the padding. Together with the count
    // above, this proves every "=" is at the end.
    EXPECT_EQ(text.find_last_not_of('='), text.size() - 1 - c.padding);
    EXPECT_EQ(Base64Decode(text), counting(c.bytes));
}

// 57 bytes are 19 groups of 3, which is exactly one full line of 76 characters with no padding. 64
// bytes need 22 groups, or 88 characters, so the lines are 76 and 12, and the last group holds one
// byte and two "=". 96 bytes are 32 groups, or 128 characters, split as 76 and 52.
INSTANTIATE_TEST_SUITE_P(Sizes, Base64Layout,
                         testing::Values(LayoutCase{1, {4}, 2}, LayoutCase{2, {4}, 1},
                                         LayoutCase{57, {76}, 0}, LayoutCase{58, {76, 4}, 2},
                                         LayoutCase{114, {76, 76}, 0}, LayoutCase{115, {76, 76, 4}, 2},
                                         LayoutCase{64, {76, 12}, 2}, LayoutCase{96, {76, 52}, 0}),
                         [](const auto& info) { return "bytes" + std::to_string(info.param.bytes); });

TEST(Base64, RoundTripAllSmallSizes)
{
    // Sizes above 249 also cover the wrap of counting's bytes back through 0. ASSERT stops at the
    // first size that fails and reports it.
    for (std::size_t n = 1; n <= 300; ++n) {
        const Bytes data = counting(n);
        const std::string text = Base64Encode(data);
        ASSERT_EQ(text.size(), Base64EncodedLength(n)) << n;
        ASSERT_EQ(Base64Decode(text), data) << n;
    }
}

// Names a rewrite of an encoded text and says whether decoding the rewritten text must still give
// the original bytes. Both Base64Tolerance and Rewrapped use it.
struct ToleranceCase {
    const char* name;
    std::string (*rewrite)(std::string);
    bool same;
};

void PrintTo(const ToleranceCase& c, std::ostream* os)
{
    *os << c.name;
}

class Base64Tolerance : public testing::TestWithParam<ToleranceCase> {};

TEST_P(Base64Tolerance, Decode)
{
    // 100 bytes make 34 groups, or 136 characters. That is two lines with one CRLF between them
    // and two "=" at the end, so every rewrite has padding and a line break to act on.
    const Bytes data = counting(100);
    const std::string text = Base64Encode(data);
    const Bytes decoded = Base64Decode(GetParam().rewrite(text));
    if (GetParam().same)
        EXPECT_EQ(decoded, data);
    else
        EXPECT_NE(decoded, data);
}

// Drops all padding; the decoder is expected to get the same bytes without it.
std::string removeEquals(std::string s)
{
    std::erase(s, '=');
    return s;
}
// Puts CRLF pairs before the text, inside its first line at index 10, and after it. insert changes
// s and returns it, so the middle pair is already in s when the concatenation runs.
std::string extraBreaks(std::string s)
{
    return "\r\n\r\n" + s.insert(10, "\r\n\r\n") + "\r\n";
}
// Removes every CR, leaving bare LFs. The decoder counts such an LF as a character, so the bytes
// come out different.
std::string bareLf(std::string s)
{
    std::erase(s, '\r');
    return s;
}
// Puts a CR with no LF after it inside the first group.
std::string lone(std::string s)
{
    return s.insert(3, "\r");
}
// Puts a tab inside the second group. Like the lone CR, it is expected to spoil the decoded bytes.
std::string tab(std::string s)
{
    return s.insert(5, "\t");
}

INSTANTIATE_TEST_SUITE_P(Rewrites, Base64Tolerance,
                         testing::Values(ToleranceCase{"equalsRemoved", removeEquals, true},
                                         ToleranceCase{"extraCrLfPairs", extraBreaks, true},
                                         ToleranceCase{"singleLf", bareLf, false},
                                         ToleranceCase{"loneCr", lone, false},
                                         ToleranceCase{"tab", tab, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, OneCharacterAfterWholeGroupsIsIgnored)
{
    // 99 bytes make 33 whole groups, or 132 characters split as 76 and 56. A single extra
    // character carries only 6 bits, less than a byte, so it adds nothing, with or without a line
    // break before it.
    const Bytes data = counting(99); // 132 characters, no padding
    std::string text = Base64Encode(data);
    EXPECT_EQ(Base64Decode(text + "Q"), data);
    EXPECT_EQ(Base64Decode(text + "\r\nQ"), data);
}

TEST(Base64, TooShortGivesNothing)
{
    // No characters, a single character, or only padding and a line break all decode to no bytes.
    // Two characters are 12 bits, which is enough for one byte.
    EXPECT_TRUE(Base64Decode(std::string_view("")).empty());
    EXPECT_TRUE(Base64Decode(std::string_view("Q")).empty());
    EXPECT_TRUE(Base64Decode(std::string_view("==\r\n")).empty());
    EXPECT_EQ(Base64Decode(std::string_view("QQ")).size(), 1u);
}

TEST(Base64, CharactersOutsideTheAlphabetCountAsZero)
{
    // The UTF-16 overload treats a character outside the alphabet, here U+0416, as value 0, the
    // same as "A". Four such characters therefore give three zero bytes.
    EXPECT_EQ(Base64Decode(std::u16string_view(u"\u0416AAA")), Base64Decode(std::string_view("AAAA")));
    EXPECT_EQ(Base64Decode(std::string_view("!!!!")), Bytes(3, 0));
}

// --- Passphrase rating ----------------------------------------------------------

struct RatingCase {
    // Each row gives the expected score, the three coloured bars, the number of keys shown, and
    // the message id of the verdict.
    const char* name;
    std::u16string passphrase;
    int score;
    bool red, yellow, green;
    int keys;
    int verdict;
};

void PrintTo(const RatingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Rating : public testing::TestWithParam<RatingCase> {};

TEST_P(Rating, Table)
{
    const RatingCase& c = GetParam();
    const PassphraseRating r = RatePassphrase(c.passphrase);
    EXPECT_EQ(r.score, c.score);
    EXPECT_EQ(r.red, c.red);
    EXPECT_EQ(r.yellow, c.yellow);
    EXPECT_EQ(r.green, c.green);
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.verdict.value, c.verdict); // the catalogue's id of the verdict
}

// Appends unit until the length is reached, then cuts the result to length. For example,
// repeat(u"Ab1{", 6) is "Ab1{Ab".
std::u16string repeat(std::u16string_view unit, std::size_t length)
{
    std::u16string s;
    while (s.size() < length)
        s += unit;
    return s.substr(0, length);
}

// Each group of four holds a capital, a small letter, a digit and another character, so every
// class is present from the fourth character on. kLetters32 holds only letters.
const std::u16string kEveryClass = repeat(u"Ab1{", 32);
const std::u16string kLetters32 = repeat(u"aB", 32);

// In "elevenHalfToEven", 11 characters give a base of 34 (11 × 100 / 32 = 34.375). With no other
// character it is scaled by 0.75 to 25.5, which rounds half to even to 26. In
// "spaceIsSmallLetter", 22 × 0.75 = 16.5 rounds to 16. The verdict ids follow the key count: 0 or
// 1 key gives 124, and 2 to 5 keys give 125 to 128.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Rating,
    testing::Values(
        RatingCase{"empty", u"", 0, true, false, false, 0, 124},
        RatingCase{"oneSmall", u"a", 2, true, false, false, 0, 124},
        RatingCase{"threeMixedOneKey", u"Ab1", 7, true, false, false, 1, 124},
        RatingCase{"sixSmall", u"abcdef", 12, true, true, false, 2, 125},
        RatingCase{"eightOneCapital", u"Abcdefgh", 19, true, true, false, 2, 125},
        RatingCase{"elevenHalfToEven", u"Abcdefghij1", 26, false, true, false, 3, 126},
        RatingCase{"letters32CappedAt71", kLetters32, 71, false, true, true, 4, 127},
        RatingCase{"capitals32", repeat(u"Q", 32), 65, false, true, true, 4, 127},
        RatingCase{"everyClass32", kEveryClass, 100, false, false, true, 5, 128},
        RatingCase{"everyClass31", kEveryClass.substr(0, 31), 97, false, false, true, 5, 128},
        RatingCase{"everyClass30", kEveryClass.substr(0, 30), 94, false, true, true, 4, 127},
        RatingCase{"oneDigitOneOtherCappedAt81", repeat(u"aB", 30) + u"1}", 81, false, true, true, 4, 127},
        RatingCase{"oneDigitTwoOthers", repeat(u"aB", 29) + u"1}}", 100, false, false, true, 5, 128},
        RatingCase{"twoOthersNoDigit", repeat(u"aB", 30) + u"}}", 75, false, true, true, 4, 127},
        RatingCase{"longerThan32CountsAll", kLetters32 + u"1{}", 100, false, false, true, 5, 128},
        RatingCase{"spaceIsSmallLetter", u"ABCDEF ", 16, true, true, false, 2, 125},
        RatingCase{"euroSignIsOther", repeat(u"aB", 29) + u"1\u20AC\u20AC", 100, false, false, true, 5, 128},
        RatingCase{"unrepresentableIsOther", repeat(u"aB", 29) + u"1\u0416\u0416", 100, false, false, true, 5,
                   128}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rating, BaseScoresHalvesToEven)
{
    // Each entry is n × 100 / 32 rounded half to even. For example, n = 4 gives 12.5, which
    // becomes 12, and n = 12 gives 37.5, which becomes 38.
    const int expected[] = {0,  3,  6,  9,  12, 16, 19, 22, 25, 28, 31, 34, 38, 41, 44, 47, 50,
                            53, 56, 59, 62, 66, 69, 72, 75, 78, 81, 84, 88, 91, 94, 97, 100};
    for (std::size_t n = 0; n <= 32; ++n) {
        // Every class present from n >= 4, so only the base score remains; shorter ones get 0.75 (no others).
        const std::u16string p = kEveryClass.substr(0, n);
        // Below four characters some class is missing, so the score would be scaled and no longer
        // equal the base.
        if (n >= 4) {
            EXPECT_EQ(RatePassphrase(p).score, expected[n]) << n;
        }
    }
}

// --- Command line ----------------------------------------------------------------

struct CmdCase {
    // Each row gives the line to parse, the rule expected from it, the main and file tab to show,
    // the input file tokens, the output file (if any) and the file to decrypt.
    const char* name;
    QString line;
    CryptCommandLine::Rule rule;
    int mainTab, fileTab;
    QStringList tokens;
    std::optional<QString> output;
    QString decrypt;
};

void PrintTo(const CmdCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLine : public testing::TestWithParam<CmdCase> {};

TEST_P(CommandLine, Table)
{
    const CmdCase& c = GetParam();
    const CryptCommandLine r = ParseCryptCommandLine(c.line);
    EXPECT_EQ(r.rule, c.rule);
    EXPECT_EQ(r.mainTab, c.mainTab);
    EXPECT_EQ(r.fileTab, c.fileTab);
    EXPECT_EQ(r.inputTokens, c.tokens);
    EXPECT_EQ(r.outputFile, c.output);
    EXPECT_EQ(r.decryptFile, c.decrypt);
}

using R = CryptCommandLine::Rule;
// The rule comes from the start of the line, with case ignored. An option later in the line, as in
// "hello /filee", or a prefix that is too short, like "/file", gives None. After "/setencrfiles "
// the text is split at every single blank, so two blanks give an empty token. Everything after the
// first " /outputfile " is the output name, minus only its last blank. The decrypt path keeps
// every character after the one blank that follows the option.
INSTANTIATE_TEST_SUITE_P(
    Rules, CommandLine,
    testing::Values(
        CmdCase{"empty", "", R::None, 1, 1, {}, {}, {}},
        CmdCase{"other", "hello /filee", R::None, 1, 1, {}, {}, {}},
        CmdCase{"filee", "/filee", R::FileEncrypt, 2, 1, {}, {}, {}},
        CmdCase{"fileeCapitals", "/FILEE", R::FileEncrypt, 2, 1, {}, {}, {}},
        CmdCase{"fileeAndMore", "/fileexyz /filed", R::FileEncrypt, 2, 1, {}, {}, {}},
        CmdCase{"filedAndLetters", "/filedabc", R::FileDecrypt, 2, 2, {}, {}, {}},
        CmdCase{"fileShort", "/file", R::None, 1, 1, {}, {}, {}},
        CmdCase{"setEncrTwoBlanks",
                "/setEncrFiles /a/x.txt  /b/y.txt /outputfile /out/my file.kuvo",
                R::SetEncrFiles,
                2,
                1,
                {"/a/x.txt", "", "/b/y.txt"},
                QString("/out/my file.kuvo"),
                {}},
        CmdCase{"setEncrOnlyOutputfile", "/setencrfiles /outputfile", R::SetEncrFiles, 2, 1, {}, {}, {}},
        CmdCase{"setEncrNothing", "/setencrfiles ", R::SetEncrFiles, 2, 1, {}, {}, {}},
        CmdCase{"setEncrNoOutput", "/SETENCRFILES a b", R::SetEncrFiles, 2, 1, {"a", "b"}, {}, {}},
        CmdCase{"secondOutputfileIsName",
                "/setencrfiles a /outputfile x /OUTPUTFILE y",
                R::SetEncrFiles,
                2,
                1,
                {"a"},
                QString("x /OUTPUTFILE y"),
                {}},
        CmdCase{"outputfileCaseIgnored",
                "/setencrfiles a /OutputFile o",
                R::SetEncrFiles,
                2,
                1,
                {"a"},
                QString("o"),
                {}},
        CmdCase{"onlyLastBlankRemoved",
                "/setencrfiles a /outputfile x ",
                R::SetEncrFiles,
                2,
                1,
                {"a"},
                QString("x "),
                {}},
        CmdCase{"oneCharacterNameKept",
                "/setencrfiles /outputfile ",
                R::SetEncrFiles,
                2,
                1,
                {},
                QString(" "),
                {}},
        CmdCase{"quotesKept",
                "/setencrfiles \"/a b/c\" /outputfile \"o\"",
                R::SetEncrFiles,
                2,
                1,
                {"\"/a", "b/c\""},
                QString("\"o\""),
                {}},
        CmdCase{"setEncrWithoutBlank", "/setencrfiles", R::None, 1, 1, {}, {}, {}},
        CmdCase{"setDecrBlanksKept",
                "/setdecrfile /my box/a b.kuvo ",
                R::SetDecrFile,
                2,
                2,
                {},
                {},
                "/my box/a b.kuvo "},
        CmdCase{"setDecrLeadingBlankKept", "/SetDecrFile  /x", R::SetDecrFile, 2, 2, {}, {}, " /x"},
        CmdCase{"setDecrWithoutBlank", "/setdecrfile", R::None, 1, 1, {}, {}, {}},
        CmdCase{"usage", "/?", R::Usage, 1, 1, {}, {}, {}},
        CmdCase{"usageAndMore", "/?x /filee", R::Usage, 1, 1, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Arguments as a desktop or a shell passes them: each file is one argument.
struct ArgsCase {
    // Each row gives the arguments, the rule expected from them, the input tokens, the output file
    // and the file to decrypt.
    const char* name;
    QStringList args;
    CryptCommandLine::Rule rule;
    QStringList tokens;
    std::optional<QString> output;
    QString decrypt;
};

void PrintTo(const ArgsCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandArguments : public testing::TestWithParam<ArgsCase> {};

TEST_P(CommandArguments, Table)
{
    const ArgsCase& c = GetParam();
    const CryptCommandLine r = ParseCryptArguments(c.args);
    EXPECT_EQ(r.rule, c.rule);
    EXPECT_EQ(r.inputTokens, c.tokens);
    EXPECT_EQ(r.outputFile, c.output);
    EXPECT_EQ(r.decryptFile, c.decrypt);
}

// A single argument holding the whole line is parsed like a line. Otherwise each argument after
// the option is one file, kept unchanged, and the arguments after "/outputfile" are joined with
// single blanks; "x" and "y " become "x y ". An encrypt option with no files, or an option that is
// not the first argument, gives None.
INSTANTIATE_TEST_SUITE_P(
    Rules, CommandArguments,
    testing::Values(
        ArgsCase{"noArguments", {}, R::None, {}, {}, {}},
        // The whole line in one argument keeps the one-text rule: split at every blank.
        ArgsCase{"oneTextSplitAtBlanks",
                 {"/setEncrFiles a  b /outputfile x y"},
                 R::SetEncrFiles,
                 {"a", "", "b"},
                 QString("x y"),
                 {}},
        ArgsCase{"eachArgumentOneFile",
                 {"/setencrfiles", "/t/two  blanks.txt", "/t/Grüße \"q\" 'x'.txt", " lead", "/outputfile",
                  "/o/out put.kuvo"},
                 R::SetEncrFiles,
                 {"/t/two  blanks.txt", "/t/Grüße \"q\" 'x'.txt", " lead"},
                 QString("/o/out put.kuvo"),
                 {}},
        ArgsCase{"optionCaseIgnored",
                 {"/SetEncrFiles", "a b", "/OutputFile", "o"},
                 R::SetEncrFiles,
                 {"a b"},
                 QString("o"),
                 {}},
        ArgsCase{"outputInSeveralArguments",
                 {"/setencrfiles", "a", "/outputfile", "x", "y "},
                 R::SetEncrFiles,
                 {"a"},
                 QString("x y "),
                 {}},
        ArgsCase{"onlyOutputfile", {"/setencrfiles", "/outputfile"}, R::SetEncrFiles, {}, {}, {}},
        // A menu start of the "Open With" entry: no files, so no rule (the text panel).
        ArgsCase{"encryptWithoutFiles", {"/setencrfiles"}, R::None, {}, {}, {}},
        ArgsCase{"decryptPathWhole",
                 {"/setdecrfile", "/my box/a  b 'ü'.kuvo"},
                 R::SetDecrFile,
                 {},
                 {},
                 "/my box/a  b 'ü'.kuvo"},
        ArgsCase{
            "decryptOneText", {"/setdecrfile /my box/a b.kuvo"}, R::SetDecrFile, {}, {}, "/my box/a b.kuvo"},
        ArgsCase{"decryptWithoutPath", {"/setdecrfile"}, R::None, {}, {}, {}},
        ArgsCase{"otherOptionsJoined", {"/filed", "x"}, R::FileDecrypt, {}, {}, {}},
        ArgsCase{"optionNotFirst", {"a.txt", "/setencrfiles", "b"}, R::None, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, UsageText)
{
    // The program name passed in is placed in the syntax line, and a CRLF separates it from the
    // title.
    EXPECT_EQ(CryptUsageText("crypt"),
              QString("Parameters for Kuvo Crypt:\r\ncrypt [/setEncrFiles <list of files> /outputfile "
                      "<file>]|[/setDecrFile <file>]"));
}

// --- Text operation --------------------------------------------------------------

TEST(TextLines, WindowsLineRule)
{
    using namespace textcrypt;
    // Only an LF without a CR before it becomes CRLF, so text that already has CRLF is not
    // doubled, and a lone CR stays as it is.
    EXPECT_EQ(toWindowsLines("a\nb"), "a\r\nb");
    EXPECT_EQ(toWindowsLines("a\r\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(toWindowsLines("\n\n"), "\r\n\r\n");
    EXPECT_EQ(toWindowsLines("a\rb"), "a\rb");
    // The reverse turns only CRLF pairs into LF; a lone CR and a lone LF stay unchanged.
    EXPECT_EQ(fromWindowsLines("a\r\nb\r\n"), "a\nb\n");
    EXPECT_EQ(fromWindowsLines("a\rb\nc"), "a\rb\nc");
}

TEST(TextChecks, RefusalsBeforeAnythingChanges)
{
    using namespace textcrypt;
    // An empty text or an empty passphrase is reported as Empty.
    EXPECT_EQ(checkEncryptInput("", "pw"), Problem::Empty);
    EXPECT_EQ(checkEncryptInput("text", ""), Problem::Empty);
    // ß and € pass, while U+0416, and also a NUL character, count as text that cannot be
    // represented.
    EXPECT_EQ(checkEncryptInput(QString::fromUtf16(u"Stra\u00DFe \u20AC"), "pw"), Problem::None);
    EXPECT_EQ(checkEncryptInput(QString::fromUtf16(u"\u0416"), "pw"), Problem::TextNotRepresentable);
    EXPECT_EQ(checkEncryptInput(QString("a") + QChar(0) + "b", "pw"), Problem::TextNotRepresentable);
    EXPECT_EQ(checkEncryptInput("text", QString::fromUtf16(u"pw\u0416")),
              Problem::PassphraseNotRepresentable);
    EXPECT_EQ(checkDecryptInput("QUFB", QString::fromUtf16(u"\U0001F600")),
              Problem::PassphraseNotRepresentable);
    EXPECT_EQ(checkDecryptInput("", "pw"), Problem::Empty);
    // These are the message ids shown for each problem.
    EXPECT_EQ(messageId(Problem::Empty).value, 114);
    EXPECT_EQ(messageId(Problem::TextNotRepresentable).value, 201);
    EXPECT_EQ(messageId(Problem::PassphraseNotRepresentable).value, 202);
}

class TextLength : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TextLength, Base64Size)
{
    // 1 to 32 characters follow the 32-byte random prefix and fill one 32-byte block, giving 64
    // bytes, which encode to 88 characters. 33 characters need a second block, giving 96 bytes and
    // 128 characters.
    const auto [characters, base64] = GetParam();
    CRijndael cipher;
    const auto r = textcrypt::encryptText(cipher, QString(characters, 'x'), keyOf("pw"));
    ASSERT_EQ(r.status, textcrypt::Status::Ok);
    QString compact = r.text;
    compact.remove("\r\n");
    EXPECT_EQ(compact.size(), base64);
    // A CRLF comes after every full 76 characters except the last, so 88 characters become 90 and
    // 128 become 130.
    EXPECT_EQ(r.text.size(), base64 + 2 * ((base64 - 1) / 76));
    EXPECT_FALSE(r.text.endsWith("\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Characters, TextLength,
                         testing::Values(std::pair{1, 88}, std::pair{25, 88}, std::pair{32, 88},
                                         std::pair{33, 128}));

TEST(TextCrypt, FormatIsRandomPrefixThenText)
{
    CRijndael cipher;
    const CipherKey key = keyOf("secret");
    const auto r = textcrypt::encryptText(cipher, QString::fromUtf16(u"Gr\u00FC\u00DFe"), key);
    ASSERT_EQ(r.status, textcrypt::Status::Ok);
    const Bytes raw = Base64Decode(kuvo::utf16View(r.text));
    CRijndael plain;
    const auto m = plain.DecryptData(raw, key);
    ASSERT_TRUE(m);
    // The decrypted block is 64 bytes: 32 prefix bytes, the five text bytes in Windows-1252 (ü is
    // 0xFC and ß is 0xDF), then zeros up to the end of the block.
    ASSERT_EQ(m->size(), 64u);
    const Bytes text(m->begin() + 32, m->begin() + 37);
    EXPECT_EQ(text, (Bytes{'G', 'r', 0xFC, 0xDF, 'e'}));
    EXPECT_TRUE(std::all_of(m->begin() + 37, m->end(), [](auto b) { return b == 0; }));
}

TEST(TextCrypt, DecryptsABlockMadeByHand)
{
    // A peer's block: any 32 bytes, then the text; the prefix goes by position even when it holds zeros.
    Bytes message(32, 0);
    // The prefix is all zeros except one byte, so it differs from what encryptText would make.
    // decryptText must still drop exactly 32 bytes and keep the CRLF in the text.
    message[5] = 0xAA;
    for (char c : std::string("Line one\r\nLine two"))
        message.push_back(std::uint8_t(c));
    const CipherKey key = keyOf("p");
    CRijndael enc;
    const auto c = enc.EncryptData(message, key);
    CRijndael dec;
    const auto r = textcrypt::decryptText(dec, QString::fromLatin1(Base64Encode(*c)), key);
    ASSERT_EQ(r.status, textcrypt::Status::Ok);
    EXPECT_EQ(r.text, "Line one\r\nLine two");
}

TEST(TextCrypt, RoundTripDiffersEachTime)
{
    const QString text = QString::fromUtf16(u"Zwei Zeilen\r\nmit \u00C4 und \u20AC");
    CRijndael a, b;
    const auto first = textcrypt::encryptText(a, text, keyOf("pw"));
    const auto second = textcrypt::encryptText(b, text, keyOf("pw"));
    // Both runs encrypt the same text with the same key, yet the blocks differ, which is
    // consistent with a fresh prefix each time. Each block still decrypts to the text, including
    // the CRLF, Ä and €.
    EXPECT_NE(first.text, second.text);
    for (const auto& block : {first.text, second.text}) {
        CRijndael d;
        const auto r = textcrypt::decryptText(d, block, keyOf("pw"));
        EXPECT_EQ(r.status, textcrypt::Status::Ok);
        EXPECT_EQ(r.text, text);
    }
}

class Rewrapped : public testing::TestWithParam<ToleranceCase> {};

TEST_P(Rewrapped, DecryptsToText)
{
    const QString text = "A text long enough to need a second line of Base64 characters in its block.";
    CRijndael e;
    const auto block = textcrypt::encryptText(e, text, keyOf("pw")).text.toStdString();
    CRijndael d;
    // The rewrites that Base64 decoding tolerates, plus blanks, must also leave the decrypted text
    // unchanged.
    const auto r = textcrypt::decryptText(d, QString::fromStdString(GetParam().rewrite(block)), keyOf("pw"));
    EXPECT_EQ(r.status, textcrypt::Status::Ok);
    EXPECT_EQ(r.text == text, GetParam().same) << qPrintable(r.text);
}

std::string spaced(std::string s)
{
    // Inserts a blank before every 7th character, counting from the end, then adds two blanks in
    // front. Working from the end keeps the positions still to visit valid, and min(i, 7) stops
    // the loop at 0 without unsigned wrap-around. For example, "abcdefghij" becomes "  abc defghij
    // ".
    for (std::size_t i = s.size(); i > 0; i -= std::min<std::size_t>(i, 7))
        s.insert(i, " ");
    return "  " + s;
}

INSTANTIATE_TEST_SUITE_P(Rewrites, Rewrapped,
                         testing::Values(ToleranceCase{"spaces", spaced, true},
                                         ToleranceCase{"extraCrLfPairs", extraBreaks, true},
                                         ToleranceCase{"equalsRemoved", removeEquals, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes Base64Decode gives for n characters of the alphabet.
std::size_t decodedLength(std::size_t n)
{
    // Every four characters give 3 bytes; 2 leftover characters give 1 byte, 3 give 2, and 1 gives
    // none. For example, 10 characters give 7 bytes.
    return 3 * (n / 4) + (n % 4 == 2 ? 1 : n % 4 == 3 ? 2 : 0);
}

TEST(TextCrypt, SingleLineFeedsGiveWrongTextOrNoBlocks)
{
    // Each bare LF counts as a character. Usually the block count breaks (message 114); for a
    // text length where the extra characters still make whole blocks, the text comes out wrong.
    std::size_t wholeAgain = 0;
    // For t text characters, c is the encrypted size (32 prefix bytes plus the text rounded up to
    // 32), chars is its padded Base64 length, pads is its "=" count, and lineFeeds is the number
    // of CRLFs, each of which leaves an LF after bareLf. For t = 75: c = 128, chars = 172, pads =
    // 1 and lineFeeds = 2, so decodedLength(173) = 129, which is not a multiple of 32.
    for (std::size_t t = 1; t < 5000 && !wholeAgain; ++t) {
        const std::size_t c = 32 * ((32 + t + 31) / 32);
        const std::size_t chars = 4 * ((c + 2) / 3);
        const std::size_t pads = chars - (4 * (c / 3) + (c % 3 ? c % 3 + 1 : 0));
        const std::size_t lineFeeds = (chars - 1) / 76;
        if (lineFeeds > 0 && decodedLength(chars - pads + lineFeeds) % 32 == 0)
            wholeAgain = t;
    }
    // The loop must find a length whose stray LFs still decode to whole blocks.
    ASSERT_NE(wholeAgain, 0u);
    for (std::size_t t : {std::size_t(75), wholeAgain}) {
        const QString text(qsizetype(t), 'k');
        CRijndael e;
        const auto block = textcrypt::encryptText(e, text, keyOf("pw")).text.toStdString();
        CRijndael d;
        const auto r = textcrypt::decryptText(d, QString::fromStdString(bareLf(block)), keyOf("pw"));
        // For that length, the extra characters shift the decoded bytes, so decryption succeeds
        // but the text comes out different.
        if (t == wholeAgain) {
            EXPECT_EQ(r.status, textcrypt::Status::Ok) << t;
            EXPECT_NE(r.text, text);
        } else {
            EXPECT_EQ(r.status, textcrypt::Status::NotWholeBlocks) << t;
        }
    }
}

TEST(TextCrypt, NotWholeBlocks)
{
    CRijndael d;
    // 33 bytes are not whole blocks, and neither are zero bytes: a single character or only
    // padding and blanks decode to nothing.
    EXPECT_EQ(textcrypt::decryptText(d, QString::fromLatin1(Base64Encode(counting(33))), keyOf("pw")).status,
              textcrypt::Status::NotWholeBlocks);
    CRijndael d2;
    EXPECT_EQ(textcrypt::decryptText(d2, "Q", keyOf("pw")).status, textcrypt::Status::NotWholeBlocks);
    CRijndael d3;
    EXPECT_EQ(textcrypt::decryptText(d3, " = \r\n", keyOf("pw")).status, textcrypt::Status::NotWholeBlocks);
}

TEST(TextCrypt, WrongPassphraseGivesOtherTextWithoutError)
{
    CRijndael e;
    const auto block = textcrypt::encryptText(e, "Meet at noon", keyOf("right")).text;
    CRijndael d;
    // A wrong key is not reported: the status is still Ok, and only the text differs.
    const auto r = textcrypt::decryptText(d, block, keyOf("wrong"));
    EXPECT_EQ(r.status, textcrypt::Status::Ok);
    EXPECT_NE(r.text, "Meet at noon");
}

TEST(TextCrypt, CancelledBeforeStart)
{
    CRijndael e;
    // Cancelling before the call makes encryptText return Cancelled. The block for the decrypt
    // check therefore comes from a second, uncancelled cipher.
    e.cancel();
    EXPECT_EQ(textcrypt::encryptText(e, "x", keyOf("pw")).status, textcrypt::Status::Cancelled);
    CRijndael ok;
    const auto block = textcrypt::encryptText(ok, "x", keyOf("pw")).text;
    CRijndael d;
    d.cancel();
    EXPECT_EQ(textcrypt::decryptText(d, block, keyOf("pw")).status, textcrypt::Status::Cancelled);
}
