// Change's command line, parsed without the window.
#include <gtest/gtest.h>

#include "change/core/cmdline.h"

using kuvo::change::ChangeCommandLine;
using kuvo::change::ParseChangeCommandLine;
using Rule = ChangeCommandLine::Rule;

namespace {

// One row: the command text and the rule, path and token expected; name labels the row in gtest's
// output and in the generated test name.
struct Case {
    const char* name;
    const char16_t* text;
    Rule rule;
    const char16_t* path;
    const char16_t* token;
};

// Prints only the name, so a failing row is shown by its label instead of its raw fields.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ChangeCommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(ChangeCommandLineTest, Parses)
{
    const Case& c = GetParam();
    // Every row checks all three fields, so a path or token the rule does not use must come back
    // empty.
    const ChangeCommandLine parsed = ParseChangeCommandLine(QString::fromUtf16(c.text));
    EXPECT_EQ(parsed.rule, c.rule);
    EXPECT_EQ(parsed.path, QString::fromUtf16(c.path));
    EXPECT_EQ(parsed.token, QString::fromUtf16(c.token));
}

// Row names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeCommandLineTest,
    ::testing::Values(Case{"empty", u"", Rule::None, u"", u""},
                      Case{"eraseOneFile", u"/en /home/a b/c.txt", Rule::EraseFile, u"/home/a b/c.txt", u""},
                      Case{"anyCase", u"/EN /x", Rule::EraseFile, u"/x", u""},
                      // The character after "/en" is taken for the blank, whatever it is.
                      Case{"noBlankAfterTheOption", u"/en/x", Rule::EraseFile, u"x", u""},
                      Case{"optionAlone", u"/en", Rule::EraseFile, u"", u""},
                      Case{"pathKeepsItsBlanks", u"/en  lead and trail ", Rule::EraseFile,
                           u" lead and trail ", u""},
                      Case{"handover", u"/hen 4242", Rule::Handover, u"", u"4242"},
                      Case{"handoverTokenTrimmed", u"/HEN   4242 \t", Rule::Handover, u"", u"4242"},
                      Case{"handoverNeedsTheBlank", u"/hen4242", Rule::None, u"", u""},
                      Case{"onlyAtTheStart", u" /en /x", Rule::None, u"", u""},
                      Case{"otherOption", u"/filee", Rule::None, u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
