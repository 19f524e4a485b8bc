// QString <-> Windows-1252 bytes, over the one codec in cp1252.h.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

namespace kuvo {

// The text's UTF-16 code units as the Qt-free codecs and rules take them; valid
// while the string lives unchanged.
inline std::u16string_view utf16View(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

std::optional<QByteArray> toWin1252(const QString& text);
QString fromWin1252(const QByteArray& bytes);
bool isWin1252(const QString& text);

// Text safe to print on a terminal or in one line of a message: control
// characters (C0, DEL, C1) and the bidirectional overrides become visible
// escapes (\xNN, \uNNNN), so a name can neither drive the terminal nor fake a line.
QString escapeControls(const QString& text);

// Lines for a message, each escaped as above: at most `most` of them, then "…".
QString shownLines(const QStringList& lines, qsizetype most = 10);

// Whether a file name's bytes read back as themselves through text. One that is
// not UTF-8 does not: its bytes become U+FFFD, and as text it would name another file.
bool nameReadsBack(const QByteArray& native);

} // namespace kuvo
