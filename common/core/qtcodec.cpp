/*
 * Adapts QString and QByteArray to the Qt-free Windows-1252 codec one UTF-16 code unit at a time,
 * and prepares names for messages by escaping control and bidirectional characters and limiting
 * how many lines are shown.
 */
#include "qtcodec.h"

#include <QFile>

#include "common/base/cp1252.h"

namespace kuvo {

std::optional<QByteArray> toWin1252(const QString& text)
{
    // One byte per code unit, so the output size is known up front; any unit without a byte drops
    // the whole result.
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        auto b = cp1252::encodeChar(text.at(i).unicode());
        if (!b)
            return std::nullopt;
        out[i] = static_cast<char>(*b);
    }
    return out;
}

QString fromWin1252(const QByteArray& bytes)
{
    auto u = cp1252::decode(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()));
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

bool isWin1252(const QString& text)
{
    return cp1252::canEncode(utf16View(text));
}

QString escapeControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (bidi)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString shownLines(const QStringList& lines, qsizetype most)
{
    QStringList shown;
    for (const QString& line : lines.mid(0, most))
        shown << escapeControls(line);
    // Twelve lines with most 10 give ten escaped lines and a final "…".
    if (lines.size() > most)
        shown << QStringLiteral("…");
    return shown.join(QLatin1Char('\n'));
}

bool nameReadsBack(const QByteArray& native)
{
    // A round trip through Qt's file-name decoding and encoding must give back the very same
    // bytes.
    return QFile::encodeName(QFile::decodeName(native)) == native;
}

} // namespace kuvo
