// The rules by which Change collects the files it is to erase.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace kuvo::change {

// Doubled separators collapse ("/a//b" and "/a/b" are one entry); otherwise the
// path is kept as typed, and entries compare case-sensitively.
QString normalizeListPath(const QString& path);

// A folder; a link to one only when the path ends in a slash: kuvo erase removes
// a link itself, as its help says.
bool IsDirectory(const QString& path);

// The entries directly inside folder that are not folders (hidden ones included,
// links to folders left out), sorted by name. Sub-folders are not entered.
// A folder that cannot be read gives nothing, and the reason in *error: it is
// never taken for an empty one. A folder holding a name that is not UTF-8 counts
// as one that cannot be read, as that name would be taken for another.
QStringList plainFilesIn(const QString& folder, const std::function<void()>& yield = {},
                         QString* error = nullptr);

// The names in folder that are not UTF-8, as they read as text (such bytes become
// U+FFFD): a list showing them cannot tell them from one another or from a file
// truly named so.
QSet<QString> namesNotUtf8(const QString& folder);

// Why the folder cannot be read (opened, listed, its entries looked at); empty
// when it can.
QString folderReadError(const QString& folder);

} // namespace kuvo::change
