// The passphrase-file reader: bytes in, a passphrase or a refusal out. The
// passphrase is exactly the file's bytes (one line end and a byte-order mark
// aside) in UTF-8 or Windows-1252, its key follows the one key rule, and the
// bytes read are wiped.
#include "common/core/qtcodec.h"
#include "crypt/core/passphrase_rules.h"
#include "crypt/core/stored_name.h"
#include "fuzz_support.h"

using namespace kuvo;
using kuvo::fuzz::show;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray original(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray bytes = original;
    bytes.detach();
    const PassphraseFileText read = PassphraseFromFile(bytes);
    FUZZ_CHECK(bytes == QByteArray(original.size(), '\0'), "the bytes read were not wiped");

    if (original.size() > kMaxPassphraseFileBytes) {
        FUZZ_CHECK(read.problem == PassphraseFileProblem::TooLarge);
        return 0;
    }
    if (original.contains('\0')) {
        FUZZ_CHECK(read.problem == PassphraseFileProblem::HasNul);
        return 0;
    }
    FUZZ_CHECK(read.problem == PassphraseFileProblem::None);

    QByteArray body = original;
    if (body.endsWith("\r\n"))
        body.chop(2);
    else if (body.endsWith('\n'))
        body.chop(1);
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    if (IsValidUtf8(body)) {
        FUZZ_CHECK(read.passphrase.toUtf8() == body, show(read.passphrase));
    } else {
        const auto ansi = toWin1252(read.passphrase);
        FUZZ_CHECK(ansi && *ansi == body, show(read.passphrase));
    }

    // The one key rule: refused when empty or when any character lacks a
    // Windows-1252 byte; else the first 32 characters' bytes, filled up with "A".
    const auto key = KeyForPassphrase(read.passphrase);
    const auto ansi = toWin1252(read.passphrase);
    FUZZ_CHECK(key.has_value() == (!read.passphrase.isEmpty() && ansi.has_value()));
    if (key) {
        for (std::size_t i = 0; i < key->size(); ++i) {
            const std::uint8_t expected =
                qsizetype(i) < ansi->size() ? std::uint8_t((*ansi)[qsizetype(i)]) : 'A';
            FUZZ_CHECK((*key)[i] == expected, "key byte " + std::to_string(i));
        }
    }
    return 0;
}
