#include "passphrase_rules.h"

#include "common/qtcodec.h"
#include "common/secure.h"
#include "texts_crypt.h"

namespace kuvo {

PassphraseProblem CheckPassphrase(const QString& passphrase)
{
    if (passphrase.isEmpty())
        return PassphraseProblem::Empty;
    // Every character, not only the 32 the key takes: the same passphrase must
    // be accepted or refused alike by every operation.
    if (!isWin1252(passphrase))
        return PassphraseProblem::NotRepresentable;
    return PassphraseProblem::None;
}

std::optional<TextId> PassphraseMessageId(PassphraseProblem problem)
{
    namespace txt = kuvo::texts::crypt;
    switch (problem) {
    case PassphraseProblem::None:
        return std::nullopt;
    case PassphraseProblem::Empty:
        return txt::NotPossible;
    case PassphraseProblem::NotRepresentable:
        return txt::PassphraseNotRepresentable;
    }
    return txt::NotPossible;
}

std::optional<CipherKey> KeyForPassphrase(const QString& passphrase)
{
    if (CheckPassphrase(passphrase) != PassphraseProblem::None)
        return std::nullopt;
    return PassphraseToKey(std::u16string_view(reinterpret_cast<const char16_t*>(passphrase.utf16()),
                                               std::size_t(passphrase.size())));
}

QString DecodeTypedBytes(const QByteArray& bytes)
{
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QString text = QString::fromUtf8(body);
    // Invalid UTF-8 comes out with replacement characters; such bytes are Windows-1252.
    if (text.toUtf8() != body) {
        secureZero(text.data(), std::size_t(text.size()) * sizeof(QChar));
        text = fromWin1252(body);
    }
    return text;
}

} // namespace kuvo
