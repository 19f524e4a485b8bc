#include "stored_name.h"

#include <QStringDecoder>

#include "common/core/qtcodec.h"

namespace kuvo {

namespace {

// Valid UTF-8 as text, a leading U+FEFF kept: in a name it is a character.
QString utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// Length of the UTF-8 sequence starting at bytes[i], 0 when it is not a
// valid one (overlong forms, surrogates and values past U+10FFFF are invalid).
int utf8SequenceLength(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return std::uint8_t(bytes[k]); };
    const std::uint8_t b0 = at(i);
    if (b0 < 0x80)
        return 1;
    int length = 0;
    std::uint32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const std::uint8_t b = at(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

QByteArray cutUtf8(const QByteArray& utf8, int maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    qsizetype end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (std::uint8_t(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
}

QByteArray bareName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The stored form of one relative native path ("/" between levels).
StoredNameResult storedForm(const QByteArray& relative)
{
    StoredNameResult result;
    if (IsValidUtf8(relative)) {
        QString name = utf8Text(relative);
        if (name.contains(QLatin1Char('\\'))) {
            result.hasBackslash = true;
            return result;
        }
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        result.bytes = EncodeStoredName(name);
    } else {
        // Not UTF-8: the bytes themselves, never re-encoded.
        if (relative.contains('\\')) {
            result.hasBackslash = true;
            return result;
        }
        result.bytes = relative.left(kMaxStoredNameBytes);
        result.bytes.replace('/', '\\');
    }
    if (HasControlCharacters(DecodeStoredName(result.bytes))) {
        result.hasControl = true;
        result.bytes.clear();
    }
    return result;
}

// Bytes the relative path takes before any cut.
qsizetype fullStoredLength(const QByteArray& relative)
{
    if (!IsValidUtf8(relative))
        return relative.size();
    const QString name = utf8Text(relative);
    if (const auto ansi = toWin1252(name))
        return ansi->size();
    return relative.size();
}

} // namespace

bool IsValidUtf8(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool HasControlCharacters(const QString& name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

namespace {

// Whether a character Windows-1252 lacks is one a file name would hold. Some
// Windows-1252 names are valid UTF-8 too: a capital with an accent followed by
// a dash or a quote ("CAFÉ–BAR", bytes C9 96) reads as an IPA letter ("ɖ").
// Letters of real scripts, and anything past U+07FF, are taken as UTF-8;
// IPA and spacing modifier letters are not.
bool plausibleInAName(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x800)
        return true;
    if (u >= 0x250 && u <= 0x2FF)
        return false;
    return c.isLetterOrNumber() || c.isMark();
}

} // namespace

QString DecodeStoredName(const QByteArray& bytes)
{
    if (IsValidUtf8(bytes)) {
        const QString utf8 = utf8Text(bytes);
        for (const QChar c : utf8) {
            if (c.isSurrogate() || (!isWin1252(QString(c)) && plausibleInAName(c)))
                return utf8;
        }
    }
    return fromWin1252(bytes);
}

QByteArray EncodeStoredName(const QString& name, int maxBytes)
{
    if (const auto ansi = toWin1252(name))
        return ansi->left(maxBytes);
    const QByteArray utf8 = cutUtf8(name.toUtf8(), maxBytes);
    if (!isWin1252(utf8Text(utf8)))
        return utf8;
    // Cut so short that every character Windows-1252 lacks is gone, the UTF-8 would
    // be read back as Windows-1252: the name up to its first such character is
    // stored as Windows-1252 instead.
    qsizetype first = 0;
    while (isWin1252(name.left(first + 1)))
        ++first;
    return toWin1252(name.left(first))->left(maxBytes);
}

StoredNameResult MakeStoredName(const QByteArray& entryPath, const QByteArray& directoryRoot)
{
    QByteArray name = bareName(entryPath);
    if (!directoryRoot.isEmpty() && entryPath.startsWith(directoryRoot) &&
        entryPath.size() > directoryRoot.size()) {
        const QByteArray relative = entryPath.mid(directoryRoot.size());
        if (fullStoredLength(relative) <= kMaxStoredNameBytes)
            name = relative;
    }
    return storedForm(name);
}

StoredNameResult MakeStoredName(const QString& entryPath, const QString& directoryRoot)
{
    return MakeStoredName(entryPath.toUtf8(), directoryRoot.toUtf8());
}

std::optional<QStringList> SafeStoredLevels(const QString& storedName)
{
    const QStringList levels = storedName.split(QLatin1Char('\\'));
    for (const QString& level : levels) {
        if (level.isEmpty() || level == QLatin1String(".") || level == QLatin1String("..") ||
            level.contains(QLatin1Char('/')) || level.contains(QChar(0)))
            return std::nullopt;
    }
    const QString& first = levels.first();
    const char16_t drive = first.size() >= 2 ? first[0].toLower().unicode() : u'\0';
    if (drive >= u'a' && drive <= u'z' && first[1] == QLatin1Char(':'))
        return std::nullopt;
    return levels;
}

} // namespace kuvo
