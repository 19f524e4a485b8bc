#include <gtest/gtest.h>

#include "common/core/qtcodec.h"
#include "crypt/core/stored_name.h"
#include "files_test_util.h"

using namespace kuvo;

namespace {

struct NameCase {
    const char* name;
    QString entry;
    QString root; // empty: files mode
    QByteArray stored;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(StoredNames, AreMadeFromListEntries)
{
    const NameCase& c = GetParam();
    const StoredNameResult r = MakeStoredName(c.entry, c.root);
    EXPECT_FALSE(r.hasControl);
    EXPECT_FALSE(r.hasBackslash);
    EXPECT_EQ(r.bytes, c.stored);
}

const QString k300 = QString(300, QChar('n'));
const QString kDeep = QString(200, QChar('d')) + "/" + QString(100, QChar('e'));

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNames,
    ::testing::Values(
        NameCase{"bare", "/home/u/docs/letter.txt", "", "letter.txt"},
        NameCase{"directoryMode", "/home/u/docs/sub/name.txt", "/home/u/docs/", "sub\\name.txt"},
        NameCase{"directoryModeTopLevel", "/home/u/docs/name.txt", "/home/u/docs/", "name.txt"},
        NameCase{"ansi", QString::fromUtf8("/t/Café ünd.txt"), "", "Caf\xE9 \xFCnd.txt"},
        NameCase{"utf8Fallback", QString::fromUtf8("/t/日本語.txt"), "",
                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"},
        // Windows-1252 whenever every character fits, even where the bytes look like UTF-8.
        NameCase{"looksLikeUtf8", QString::fromUtf8("/t/Ã©"), "", "\xC3\xA9"},
        NameCase{"dashAndAccent", QString::fromUtf8("/t/CAFÉ–BAR.txt"), "",
                 "CAF\xC9\x96"
                 "BAR.txt"},
        NameCase{"cutTo255", "/t/" + k300, "", QByteArray(255, 'n')},
        // Cut so short that only Windows-1252 characters are left: stored as that,
        // else a reader would take the UTF-8 for Windows-1252 ("Ã¼" for "ü").
        NameCase{"cutBeforeItsOnlyUtf8Character",
                 "/t/" + QString(200, QChar(0xFC)) + QString::fromUtf8("日本"), "", QByteArray(200, '\xFC')},
        // U+FEFF is a character of a name like any other, also at its start.
        NameCase{"leadingZeroWidthNoBreakSpace", "/t/" + QString(QChar(0xFEFF)) + "x.txt", "",
                 "\xEF\xBB\xBFx.txt"},
        // A relative path too long to store falls back to the bare name.
        NameCase{"deepFallsBackToBare", "/r/" + kDeep, "/r/", QByteArray(100, 'e')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredNames, Utf8IsCutOnCharacterBoundaries)
{
    const QString name = QString(100, QChar(0x65E5)); // 3 bytes each
    const QByteArray bytes = EncodeStoredName(name);
    EXPECT_EQ(bytes.size(), 255);
    EXPECT_EQ(DecodeStoredName(bytes), QString(85, QChar(0x65E5)));
    const QString mixed = "a" + QString(100, QChar(0x65E5));
    EXPECT_EQ(EncodeStoredName(mixed).size(), 253); // never half a character
}

TEST(StoredNames, BackslashInANameIsRefused)
{
    EXPECT_TRUE(MakeStoredName(QString("/t/a\\b.txt"), QString()).hasBackslash);
    EXPECT_TRUE(MakeStoredName(QString("/r/odd\\dir/x"), QString("/r/")).hasBackslash);
    EXPECT_TRUE(MakeStoredName(QString("/r/odd\\dir/x"), QString("/r/")).bytes.isEmpty());
    EXPECT_TRUE(MakeStoredName(QByteArray("/t/caf\xE9\\x"), QByteArray()).hasBackslash);
}

// Linux names are bytes: one that is not UTF-8 is stored byte for byte, which
// every reader takes as Windows-1252; never a re-encoding of it.
TEST(StoredNames, NamesThatAreNotUtf8AreStoredAsTheirBytes)
{
    EXPECT_EQ(MakeStoredName(QByteArray("/t/caf\xE9.txt"), QByteArray()).bytes, QByteArray("caf\xE9.txt"));
    EXPECT_EQ(MakeStoredName(QByteArray("/r/d\xFCr/caf\xE9"), QByteArray("/r/")).bytes,
              QByteArray("d\xFCr\\caf\xE9"));
    EXPECT_EQ(DecodeStoredName("caf\xE9.txt"), QString::fromUtf8("café.txt"));
}

// A name that would reach a terminal with control characters is never stored.
TEST(StoredNames, ControlCharactersAreRefused)
{
    for (const char* name : {"/t/bell\a.txt", "/t/esc\x1b]0;x\a", "/t/two\nlines", "/t/del\x7f"}) {
        const StoredNameResult r = MakeStoredName(QByteArray(name), QByteArray());
        EXPECT_TRUE(r.hasControl) << name;
        EXPECT_TRUE(r.bytes.isEmpty()) << name;
    }
    // Byte 0x81 has no Windows-1252 character: it would read back as a C1 control.
    EXPECT_TRUE(MakeStoredName(QByteArray("/t/x\x81y"), QByteArray()).hasControl);
    EXPECT_FALSE(HasControlCharacters(QString::fromUtf8("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")));
}

// Containers of the original programs hold Windows-1252 names: their bytes
// must come back as the same characters, also when they happen to be UTF-8.
TEST(StoredNames, DecodingIsWindows1252FirstBothWays)
{
    struct Case {
        QByteArray stored;
        QString name;
    };
    const Case cases[] = {
        {"CAF\xC9\x96"
         "BAR.txt",
         QString::fromUtf8("CAFÉ–BAR.txt")},               // C9 96 is also UTF-8 for ɖ
        {"\xC3\xA9t\xC3\xA9", QString::fromUtf8("Ã©tÃ©")}, // valid UTF-8, yet Windows-1252
        {"Caf\xE9", QString::fromUtf8("Café")},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", QString::fromUtf8("日本.txt")}, // only UTF-8 can hold it
        {"\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5", QString::fromUtf8("é€日")},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", QString::fromUtf8("Привет")},
        {"\xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         QString::fromUtf8("łódź")},
        {"\xC8\x99tiin\xC8\x9B"
         "e",
         QString::fromUtf8("științe")},
        {"\xCE\xB1\xCE\xB2", QString::fromUtf8("αβ")},
        {"\xF0\x9F\x94\x91.txt", QString::fromUtf8("🔑.txt")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeStoredName(c.stored), c.name) << c.stored.toHex().toStdString();
        EXPECT_EQ(EncodeStoredName(c.name), c.stored) << c.stored.toHex().toStdString();
    }
}

TEST(StoredNames, DecodingTellsUtf8FromWindows1252)
{
    EXPECT_EQ(DecodeStoredName("Caf\xE9"), QString::fromUtf8("Café"));
    EXPECT_EQ(DecodeStoredName("plain"), QString("plain"));
    // Invalid or overlong UTF-8 is Windows-1252.
    EXPECT_EQ(DecodeStoredName("\xC3\x28"), fromWin1252("\xC3\x28"));
    EXPECT_EQ(DecodeStoredName("\xC0\xAF"), fromWin1252("\xC0\xAF"));
    EXPECT_EQ(DecodeStoredName("\xED\xA0\x80"), fromWin1252("\xED\xA0\x80"));
    // A leading U+FEFF is part of the name, not a byte-order mark to drop.
    EXPECT_EQ(DecodeStoredName("\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + 'x');
}

struct LevelCase {
    const char* name;
    QString stored;
    QStringList levels; // empty: refused
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(StoredLevels, OnlyNamesInsideTheOutputFolderPass)
{
    const auto levels = SafeStoredLevels(GetParam().stored);
    if (GetParam().levels.isEmpty())
        EXPECT_FALSE(levels.has_value());
    else
        EXPECT_EQ(levels.value_or(QStringList{"<refused>"}), GetParam().levels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredLevels,
    ::testing::Values(LevelCase{"plain", "name.txt", {"name.txt"}},
                      LevelCase{"sub", "sub\\name", {"sub", "name"}},
                      LevelCase{"colonInside", "a\\b:c", {"a", "b:c"}},
                      LevelCase{"dots", "..x\\y..", {"..x", "y.."}}, LevelCase{"empty", "", {}},
                      LevelCase{"parent", "..\\evil", {}}, LevelCase{"parentInside", "a\\..\\..\\b", {}},
                      LevelCase{"dot", ".\\x", {}}, LevelCase{"leadingBackslash", "\\etc\\passwd", {}},
                      LevelCase{"emptyLevel", "a\\\\b", {}}, LevelCase{"trailingBackslash", "a\\", {}},
                      LevelCase{"drive", "C:\\Windows\\x", {}}, LevelCase{"driveRelative", "c:x", {}},
                      LevelCase{"slash", "a/../../b", {}},
                      LevelCase{"nul", QString("a") + QChar(0) + "b", {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
