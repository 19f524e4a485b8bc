// The Base64 codec and the encrypted-text block: any bytes encode to the
// block's layout and decode back; any text decodes without harm, the same as
// bytes or as UTF-16; any text Windows-1252 holds comes back through the cipher.
#include <string_view>

#include "common/core/qtcodec.h"
#include "crypt/core/base64.h"
#include "crypt/core/text_crypt.h"
#include "fuzz_support.h"

using namespace kuvo;
using kuvo::fuzz::show;

namespace {

const CipherKey& fuzzKey()
{
    static const CipherKey key = *PassphraseToKey(u"kuvo fuzzing key");
    return key;
}

bool isAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

void encodeRoundTrip(std::span<const std::uint8_t> bytes)
{
    const std::string text = Base64Encode(bytes);
    FUZZ_CHECK(text.size() == Base64EncodedLength(bytes.size()));
    // Lines of 76 joined by CR LF, no break behind the last; padding only at the end.
    std::size_t line = 0, padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            FUZZ_CHECK(i + 2 < text.size() && text[i + 1] == '\n' && line == kBase64LineLength);
            line = 0;
            ++i;
            continue;
        }
        FUZZ_CHECK(isAlphabet(c) || (c == '=' && ++padding <= 2), "character " + std::to_string(int(c)));
        FUZZ_CHECK(padding == 0 || c == '=');
        ++line;
    }
    FUZZ_CHECK(line <= kBase64LineLength && (text.empty() || line > 0));
    const auto back = Base64Decode(text);
    FUZZ_CHECK(std::equal(back.begin(), back.end(), bytes.begin(), bytes.end()));
}

void decodeAnything(const QByteArray& raw)
{
    const std::string_view text(raw.constData(), std::size_t(raw.size()));
    const auto bytes = Base64Decode(text);
    FUZZ_CHECK(bytes.size() <= text.size() * 3 / 4 + 2);
    // The same characters as UTF-16 code units decode to the same bytes.
    std::u16string wide;
    for (char c : text)
        wide.push_back(char16_t(std::uint8_t(c)));
    FUZZ_CHECK(Base64Decode(std::u16string_view(wide)) == bytes);
}

void textRoundTrip(const QByteArray& raw)
{
    CRijndael cipher;
    // Any block: decrypted or refused, never more text than its bytes could hold.
    const auto decrypted = textcrypt::decryptText(cipher, QString::fromLatin1(raw), fuzzKey());
    FUZZ_CHECK(decrypted.status == textcrypt::Status::Ok ||
               decrypted.status == textcrypt::Status::NotWholeBlocks);
    if (decrypted.status == textcrypt::Status::Ok)
        FUZZ_CHECK(!decrypted.text.contains(QChar(0)) && decrypted.text.size() <= raw.size());

    // Any text Windows-1252 holds, without NUL, survives encryption and decryption.
    QByteArray plain = raw;
    plain.replace('\0', ' ');
    const QString text = fromWin1252(plain);
    CRijndael encryptor;
    const auto block = textcrypt::encryptText(encryptor, text, fuzzKey());
    FUZZ_CHECK(block.status == textcrypt::Status::Ok);
    CRijndael decryptor;
    const auto back = textcrypt::decryptText(decryptor, block.text, fuzzKey());
    FUZZ_CHECK(back.status == textcrypt::Status::Ok);
    FUZZ_CHECK(back.text == text, show(back.text) + " vs " + show(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    encodeRoundTrip(std::span<const std::uint8_t>(data, size));
    decodeAnything(raw);
    textRoundTrip(raw);
    return 0;
}
