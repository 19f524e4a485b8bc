#include "passphrase_rules.h"

#include <QStringDecoder>

#include "common/base/secure.h"
#include "common/core/qtcodec.h"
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
    return PassphraseToKey(utf16View(passphrase));
}

QString DecodeTypedBytes(const QByteArray& bytes)
{
    const qsizetype skip = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // A view, not a copy: every copy of a passphrase is one more left in memory.
    const QByteArray body = QByteArray::fromRawData(bytes.constData() + skip, bytes.size() - skip);
    // A second byte-order mark is a character of the passphrase, not to be skipped;
    // a sequence cut short at the end is no UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = utf8(body);
    // Bytes that are not UTF-8 are Windows-1252.
    if (utf8.hasError()) {
        secureZero(text.data(), std::size_t(text.size()) * sizeof(QChar));
        text = fromWin1252(body);
    }
    return text;
}

PassphraseFileText PassphraseFromFile(QByteArray& bytes)
{
    PassphraseFileText result;
    if (bytes.size() > kMaxPassphraseFileBytes)
        result.problem = PassphraseFileProblem::TooLarge;
    else if (bytes.contains('\0'))
        result.problem = PassphraseFileProblem::HasNul;
    if (result.problem != PassphraseFileProblem::None) {
        secureZero(bytes.data(), std::size_t(bytes.size()));
        return result;
    }
    const qsizetype size = bytes.size();
    qsizetype length = size;
    if (bytes.endsWith('\n'))
        length -= bytes.endsWith("\r\n") ? 2 : 1;
    // Decoded from a view: a shortened copy would be one more copy to wipe.
    result.passphrase = DecodeTypedBytes(QByteArray::fromRawData(bytes.constData(), length));
    secureZero(bytes.data(), std::size_t(size));
    return result;
}

} // namespace kuvo
