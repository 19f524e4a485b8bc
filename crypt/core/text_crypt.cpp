/*
 * Turns a text into the Base64 block of its encryption and back, and prepares the text and checks
 * the input on both sides. A caller runs checkEncryptInput or checkDecryptInput first and shows
 * messageId of any Problem. encryptText puts 32 random bytes before the text's Windows-1252 bytes,
 * encrypts them with the CRijndael and encodes the result as Base64. decryptText removes spaces,
 * decodes, decrypts, skips the prefix and ends the text at the first zero byte.
 */
#include "text_crypt.h"

#include <algorithm>

#include "base64.h"
#include "common/base/secure.h"
#include "common/core/qtcodec.h"
#include "texts_crypt.h"

namespace kuvo::textcrypt {

QString toWindowsLines(const QString& text)
{
    QString out;
    // At most one CR is added per LF, so the reserve is enough.
    out.reserve(text.size() + text.count(QLatin1Char('\n')));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The test before the CR keeps existing pairs whole: "a\nb" becomes "a\r\nb", while
        // "a\r\nb" is copied unchanged.
        if (c == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')))
            out += QLatin1Char('\r');
        out += c;
    }
    return out;
}

QString fromWindowsLines(const QString& text)
{
    QString out = text;
    // Only pairs are joined: a lone CR stays in the text.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return out;
}

TextId messageId(Problem problem)
{
    namespace txt = kuvo::texts::crypt;
    switch (problem) {
    case Problem::TextNotRepresentable:
        return txt::TextNotRepresentable;
    case Problem::PassphraseNotRepresentable:
        return txt::PassphraseNotRepresentable;
    // Neither of these has a message of its own, so both fall through to NotPossible.
    case Problem::None:
    case Problem::Empty:
        break;
    }
    return txt::NotPossible;
}

Problem checkEncryptInput(const QString& text, const QString& passphrase)
{
    if (text.isEmpty() || passphrase.isEmpty())
        return Problem::Empty;
    if (!isWin1252(text) || text.contains(QChar(0)))
        return Problem::TextNotRepresentable;
    if (!isWin1252(passphrase))
        return Problem::PassphraseNotRepresentable;
    return Problem::None;
}

Problem checkDecryptInput(const QString& block, const QString& passphrase)
{
    if (block.isEmpty() || passphrase.isEmpty())
        return Problem::Empty;
    // The block's content is not checked here: bad Base64 or a length that is not whole blocks
    // shows up only in decryptText.
    if (!isWin1252(passphrase))
        return Problem::PassphraseNotRepresentable;
    return Problem::None;
}

Result encryptText(CRijndael& cipher, const QString& windowsText, const CipherKey& key)
{
    const auto textBytes = toWin1252(windowsText);
    // The same rule is checked again here, so a caller that skipped checkEncryptInput still gets
    // no NUL into the message.
    if (!textBytes || textBytes->contains('\0'))
        return {Status::TextNotRepresentable, {}};
    Bytes message(kRandomPrefix + static_cast<std::size_t>(textBytes->size()));
    randomBytes(message.data(), kRandomPrefix);
    std::copy(textBytes->cbegin(), textBytes->cend(), message.begin() + kRandomPrefix);
    QByteArray plain = *textBytes;
    secureZero(plain.data(), static_cast<std::size_t>(plain.size()));

    auto cipherText = cipher.EncryptData(message, key, false);
    secureZero(message);
    // Cancellation is checked before the result, so a cancelled run gives Cancelled even when
    // ciphertext came back.
    if (cipher.isCancelled() || !cipherText)
        return {Status::Cancelled, {}};
    return {Status::Ok, QString::fromLatin1(Base64Encode(*cipherText))};
}

Result decryptText(CRijndael& cipher, const QString& windowsBlock, const CipherKey& key)
{
    QString compact = windowsBlock;
    compact.remove(QLatin1Char(' '));
    Bytes input = Base64Decode(utf16View(compact));
    auto plain = cipher.DecryptData(input, key);
    secureZero(input);
    if (cipher.isCancelled()) {
        if (plain)
            secureZero(*plain);
        return {Status::Cancelled, {}};
    }
    if (!plain || plain->empty())
        return {Status::NotWholeBlocks, {}};
    // The random prefix goes by position; the text ends at the first zero byte (the padding).
    const std::uint8_t* begin = plain->data() + std::min(kRandomPrefix, plain->size());
    const std::uint8_t* end =
        std::find(begin, static_cast<const std::uint8_t*>(plain->data() + plain->size()), std::uint8_t(0));
    QByteArray textBytes(reinterpret_cast<const char*>(begin), end - begin);
    // The QString is made before the byte copies are zeroed.
    Result result{Status::Ok, fromWin1252(textBytes)};
    secureZero(textBytes.data(), static_cast<std::size_t>(textBytes.size()));
    secureZero(*plain);
    return result;
}

} // namespace kuvo::textcrypt
