// How the kuvo commands get a passphrase: from a file named on the command
// line, or typed on the terminal without echo.
#pragma once

#include <QString>
#include <optional>

#include "crypt/cipher/passphrase_key.h"

namespace kuvo::cli {

// The file's content without one trailing newline (LF or CR LF) and without a
// UTF-8 byte-order mark, read as UTF-8 (Windows-1252 when it is not valid
// UTF-8). A file over 4 KiB (or one that never ends) or holding a NUL is
// refused. Without a file the
// passphrase is asked on the controlling terminal (/dev/tty, so standard input
// stays free for data); confirm asks twice. nullopt after a
// message on stderr, with the exit code to return.
std::optional<QString> readPassphrase(const QString& file, bool confirm, int* exitCode);

// The key for a passphrase, by the rule every operation applies: an empty one
// is refused with text 114, one with any character Windows-1252 lacks with text
// 202. nullopt after the message.
std::optional<CipherKey> keyForPassphrase(const QString& passphrase);

// readPassphrase then keyForPassphrase, with the passphrase wiped afterwards;
// nullopt after a message, with the exit code to return.
std::optional<CipherKey> obtainKey(const QString& file, bool confirm, int* exitCode);

} // namespace kuvo::cli
