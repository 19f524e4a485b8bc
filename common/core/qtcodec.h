// QString <-> Windows-1252 bytes, over the one codec in cp1252.h.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kuvo {

std::optional<QByteArray> toWin1252(const QString& text);
QString fromWin1252(const QByteArray& bytes);
bool isWin1252(const QString& text);

// Text safe to print on a terminal or in one line of a message: control
// characters (C0, DEL, C1) and the bidirectional overrides become visible
// escapes (\xNN, \uNNNN), so a name can neither drive the terminal nor fake a line.
QString escapeControls(const QString& text);

} // namespace kuvo
