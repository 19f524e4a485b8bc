// Names as a container stores them: at most 255 bytes, "\" between folder
// levels, Windows-1252 wherever every character fits, else UTF-8. A name read
// from the disk that is not UTF-8 is stored byte for byte (every reader takes
// it as Windows-1252). Native "/" paths become stored names here and nowhere else.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace kuvo {

inline constexpr int kMaxStoredNameBytes = 255;

// Bytes for a name: Windows-1252 when every character has a byte there, else
// UTF-8; cut to maxBytes without splitting a character.
QByteArray EncodeStoredName(const QString& name, int maxBytes = kMaxStoredNameBytes);
// UTF-8 only for names that could have been written that way: valid UTF-8
// holding at least one character Windows-1252 lacks that a name would hold (a
// letter of a script; not an IPA letter, which is how some Windows-1252 pairs
// such as "É–" read). Anything else is Windows-1252, as the original writers wrote.
QString DecodeStoredName(const QByteArray& bytes);
bool IsValidUtf8(const QByteArray& bytes);

struct StoredNameResult {
    QByteArray bytes;          // empty when refused
    bool hasBackslash = false; // refused: "\" would read as a folder level
    bool hasControl = false;   // refused: no reader may restore it
};

// The stored name of a list entry, from its native path as the file system
// names it. directoryRoot is the native root folder of directory mode (ending
// in "/"), or empty in files mode: then the bare file name is stored. A
// relative path too long to store falls back to the bare name.
StoredNameResult MakeStoredName(const QByteArray& entryPath, const QByteArray& directoryRoot);
// The same for a path given as text.
StoredNameResult MakeStoredName(const QString& entryPath, const QString& directoryRoot);

// C0 and C1 controls and DEL: they could drive a terminal or fake lines of output.
bool HasControlCharacters(const QString& name);

// The native folder levels of a stored name, last the file name; nothing when
// the name could reach outside the output folder (an empty, "." or ".." level,
// a leading "\", a drive letter, "/" or NUL inside a level).
std::optional<QStringList> SafeStoredLevels(const QString& storedName);

} // namespace kuvo
