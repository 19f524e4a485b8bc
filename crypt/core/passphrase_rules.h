// The one rule by which every operation (the window's text and file buttons,
// every kuvo command) takes a key from a passphrase, and the rule by which
// bytes typed or read from a file become text.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "common/core/catalogue.h"
#include "crypt/cipher/passphrase_key.h"

namespace kuvo {

enum class PassphraseProblem {
    None,
    Empty,            // text 114
    NotRepresentable, // text 202: a character anywhere has no Windows-1252 byte
};

PassphraseProblem CheckPassphrase(const QString& passphrase);
// The message for a refused passphrase; nothing for None.
std::optional<TextId> PassphraseMessageId(PassphraseProblem problem);

// The key of an acceptable passphrase; nothing otherwise. The caller wipes it.
std::optional<CipherKey> KeyForPassphrase(const QString& passphrase);

// UTF-8 when the bytes are valid UTF-8, else Windows-1252; a leading UTF-8
// byte-order mark is dropped.
QString DecodeTypedBytes(const QByteArray& bytes);

// A passphrase file holds one passphrase: a few KiB at most.
inline constexpr qsizetype kMaxPassphraseFileBytes = 4096;

enum class PassphraseFileProblem {
    None,
    TooLarge, // text 220: more than kMaxPassphraseFileBytes (or a file that never ends)
    HasNul,   // text 221
};

struct PassphraseFileText {
    PassphraseFileProblem problem = PassphraseFileProblem::None;
    QString passphrase; // empty unless problem is None
};

// The passphrase of a file, from its first bytes: read kMaxPassphraseFileBytes + 1
// of them, so that one byte more tells a file that is too large. One trailing
// newline (LF or CR LF) is not part of it, and the text is read by
// DecodeTypedBytes. The bytes are wiped.
PassphraseFileText PassphraseFromFile(QByteArray& bytes);

} // namespace kuvo
