// Stored names and the path rules: whatever a container names, the levels it
// is restored under stay below the output folder; names come back as they were
// stored, within the one ambiguity the format has (Windows-1252 bytes that are
// also UTF-8); a relative path made a stored name comes back as that path.
#include <QDir>
#include <QStringDecoder>

#include "common/core/qtcodec.h"
#include "crypt/core/stored_name.h"
#include "fuzz_support.h"

using namespace kuvo;
using kuvo::fuzz::show;

namespace {

// Valid UTF-8 as text, a leading U+FEFF kept (QString::fromUtf8 drops it).
QString utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// A character past U+07FF that Windows-1252 lacks: such a name can only be UTF-8.
bool holdsCharacterPast07FF(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() >= 0x800 && !isWin1252(QString(c)))
            return true;
    return false;
}

// Whatever is stored, the levels cannot leave the output folder.
void levelsStayInside(const QByteArray& stored)
{
    const QString name = DecodeStoredName(stored);
    const auto levels = SafeStoredLevels(name);
    if (!levels)
        return;
    FUZZ_CHECK(!levels->isEmpty());
    for (const QString& level : *levels) {
        FUZZ_CHECK(!level.isEmpty() && level != "." && level != "..", show(level));
        FUZZ_CHECK(!level.contains('/') && !level.contains(QChar(0)), show(level));
    }
    FUZZ_CHECK(levels->join('\\') == name); // nothing dropped or added
    const QString out = QStringLiteral("/base/out/");
    const QString path = QDir::cleanPath(out + levels->join('/'));
    FUZZ_CHECK(path.startsWith(out) && path.size() > out.size(), show(path));
}

// A name Windows-1252 holds: stored as its bytes, read back as itself, unless
// those bytes happen to be UTF-8 holding a letter Windows-1252 lacks.
void windowsNameRoundTrip(const QByteArray& bytes)
{
    const QString name = fromWin1252(bytes);
    const QByteArray stored = EncodeStoredName(name);
    FUZZ_CHECK(stored == bytes.left(kMaxStoredNameBytes), show(stored));
    const QString back = DecodeStoredName(stored);
    const QString expected = name.left(kMaxStoredNameBytes);
    if (back != expected) {
        FUZZ_CHECK(IsValidUtf8(stored) && back == utf8Text(stored) && !isWin1252(back),
                   show(back) + " for " + show(expected));
    }
}

// A name with a character past U+07FF that Windows-1252 lacks is stored as UTF-8
// and always comes back. Cut to fit, it reads back as a beginning of itself.
void utf8NameRoundTrip(const QByteArray& raw)
{
    QString name = utf8Text(raw);
    name.remove(QChar(QChar::ReplacementCharacter));
    if (!holdsCharacterPast07FF(name))
        name += QChar(0x4E2D);
    const QByteArray utf8 = name.toUtf8();
    const QByteArray stored = EncodeStoredName(name);
    const QString back = DecodeStoredName(stored);
    FUZZ_CHECK(stored.size() <= kMaxStoredNameBytes);
    if (utf8.size() <= kMaxStoredNameBytes) {
        FUZZ_CHECK(stored == utf8);
        FUZZ_CHECK(back == name, show(back) + " for " + show(name));
    } else if (utf8.startsWith(stored) && !isWin1252(utf8Text(stored))) {
        // Cut as UTF-8: whole characters lost from its end, no more than one at the cut. (Read
        // back as Windows-1252 only where the part kept holds no letter a name would hold.)
        FUZZ_CHECK(name.startsWith(utf8Text(stored)) && stored.size() > kMaxStoredNameBytes - 4,
                   show(stored));
        FUZZ_CHECK(back == utf8Text(stored) || back == fromWin1252(stored), show(back));
    } else {
        // Cut before every character Windows-1252 lacks: the beginning, as Windows-1252, read
        // back as itself unless those bytes happen to be UTF-8 of a letter Windows-1252 lacks.
        const QString beginning = name.left(stored.size());
        FUZZ_CHECK(toWin1252(beginning) == stored, show(stored));
        FUZZ_CHECK(back == beginning || (IsValidUtf8(stored) && back == utf8Text(stored) && !isWin1252(back)),
                   show(back));
    }
}

// Relative paths of plain levels (letters of three scripts, blanks, dots and
// signs, nothing a name may not hold) stored in directory mode come back as the
// same levels.
void pathRoundTrip(const QByteArray& raw)
{
    static const QString alphabet = QString::fromUtf8("abcXYZ019 .-_+,;=()[]{}~'@#$%&!^éßüжЯ中文");
    QString relative;
    for (const char c : raw) {
        const std::uint8_t b = std::uint8_t(c);
        relative += (b % 8 == 0) ? QChar('/') : alphabet.at(b % alphabet.size());
    }
    QStringList levels = relative.split('/', Qt::SkipEmptyParts);
    levels.removeIf([](const QString& level) { return level == "." || level == ".."; });
    if (levels.isEmpty())
        return;
    const QString root = QStringLiteral("/r/");
    const QString path = levels.join('/');
    const StoredNameResult result = MakeStoredName(root + path, root);
    FUZZ_CHECK(!result.hasBackslash && !result.hasControl && !result.bytes.isEmpty());
    const auto back = SafeStoredLevels(DecodeStoredName(result.bytes));
    FUZZ_CHECK(back.has_value(), show(result.bytes));
    const auto ansi = toWin1252(path);
    const qsizetype full = ansi ? ansi->size() : path.toUtf8().size();
    if (full <= kMaxStoredNameBytes) {
        FUZZ_CHECK(*back == levels, show(back->join('/')) + " for " + show(path));
    } else {
        // Too long to store whole: the bare file name, as far as it fits.
        FUZZ_CHECK(back->size() == 1 && levels.last().startsWith(back->first()), show(back->join('/')));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    levelsStayInside(raw);
    levelsStayInside(raw.left(kMaxStoredNameBytes));
    windowsNameRoundTrip(raw);
    utf8NameRoundTrip(raw);
    pathRoundTrip(raw);
    return 0;
}
