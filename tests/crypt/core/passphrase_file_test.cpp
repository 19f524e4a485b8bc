// The passphrase a file holds, without the file: bytes in, passphrase or refusal out.
#include <gtest/gtest.h>

#include "crypt/core/passphrase_rules.h"

using kuvo::PassphraseFileProblem;
using kuvo::PassphraseFromFile;

namespace {

struct FileCase {
    const char* name;
    QByteArray bytes;
    PassphraseFileProblem problem;
    QString passphrase;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class PassphraseFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(PassphraseFile, GivesThePassphraseOrTheRefusalAndWipesTheBytes)
{
    const FileCase& c = GetParam();
    QByteArray bytes = c.bytes;
    bytes.detach();
    const auto read = PassphraseFromFile(bytes);
    EXPECT_EQ(read.problem, c.problem);
    EXPECT_EQ(read.passphrase.toStdU16String(), c.passphrase.toStdU16String());
    EXPECT_EQ(bytes, QByteArray(c.bytes.size(), '\0'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassphraseFile,
    ::testing::Values(
        FileCase{"lineFeed", "secret words\n", PassphraseFileProblem::None, "secret words"},
        FileCase{"crLf", "secret words\r\n", PassphraseFileProblem::None, "secret words"},
        // Only one line end goes: a blank line behind the passphrase is part of it.
        FileCase{"twoLineFeeds", "secret\n\n", PassphraseFileProblem::None, "secret\n"},
        FileCase{"loneCarriageReturn", "secret\r", PassphraseFileProblem::None, "secret\r"},
        FileCase{"byteOrderMark", "\xEF\xBB\xBFp\xC3\xA4ss\n", PassphraseFileProblem::None,
                 QString::fromUtf8("päss")},
        FileCase{"windows1252", "p\xE4ss\r\n", PassphraseFileProblem::None, QString::fromUtf8("päss")},
        FileCase{"utf8CutShortAtTheEnd", "pass\xC3", PassphraseFileProblem::None, QString::fromUtf8("passÃ")},
        // Only the first byte-order mark goes: a second one is a character, and no Windows-1252.
        FileCase{"secondByteOrderMark", "\xEF\xBB\xBF\xEF\xBB\xBFx", PassphraseFileProblem::None,
                 QString(QChar(0xFEFF)) + 'x'},
        FileCase{"empty", "", PassphraseFileProblem::None, ""},
        FileCase{"fullSize", QByteArray(4096, 'x'), PassphraseFileProblem::None, QString(4096, 'x')},
        FileCase{"oneByteTooMany", QByteArray(4097, 'x'), PassphraseFileProblem::TooLarge, ""},
        FileCase{"nul", QByteArray("pass\0word", 9), PassphraseFileProblem::HasNul, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
