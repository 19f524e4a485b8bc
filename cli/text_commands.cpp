// kuvo encrypt-text / decrypt-text: the window's text encryption over standard
// input and output, producing and reading exactly the window's blocks.
#include <QCoreApplication>
#include <unistd.h>

#include "cli.h"
#include "command.h"
#include "common/base/secure.h"
#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/core/qtcodec.h"
#include "crypt/core/passphrase_rules.h"
#include "crypt/core/text_crypt.h"
#include "passphrase.h"
#include "texts_crypt.h"

namespace kuvo::cli {

namespace {

namespace tc = kuvo::textcrypt;

int fail(TextId text)
{
    printMessage(LoadText(text));
    return Failure;
}

class TextCommand : public Command {
public:
    explicit TextCommand(bool encrypt) : m_encrypt(encrypt) {}

    QString name() const override { return m_encrypt ? "encrypt-text" : "decrypt-text"; }
    QString synopsis() const override
    {
        return m_encrypt ? "encrypt-text [--passphrase-file FILE] < TEXT > BLOCK"
                         : "decrypt-text [--passphrase-file FILE] < BLOCK > TEXT";
    }
    QString description() const override
    {
        return m_encrypt
                   ? "Encrypts standard input (UTF-8, else Windows-1252) into the Base64 block Crypt's\n"
                     "text panel makes: lines of 76 characters joined by CR LF."
                   : "Decrypts a block from Crypt's text panel (or encrypt-text) on standard input\n"
                     "and writes the text as UTF-8.";
    }
    QList<QCommandLineOption> options() const override { return {option::passphraseFile()}; }

    int run(const QCommandLineParser& parser) override
    {
        if (!parser.positionalArguments().isEmpty())
            return usageError(
                QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()), name());
        setActiveCatalogue(Catalogue::fromResource(QStringLiteral(":/catalogue/crypt.tsv")));
        initLanguage();
        int code = Success;
        std::optional<QString> passphrase =
            readPassphrase(parser.value(option::passphraseFile()), false, &code);
        if (!passphrase)
            return code;

        // The window's rule: the text as a Windows text box holds it, lines joined by CR LF.
        const QString input = tc::toWindowsLines(DecodeTypedBytes(in().readAll()));
        const tc::Problem problem =
            m_encrypt ? tc::checkEncryptInput(input, *passphrase) : tc::checkDecryptInput(input, *passphrase);
        if (problem != tc::Problem::None)
            return fail(tc::messageId(problem));

        auto key = KeyForPassphrase(*passphrase);
        const SecretLock keyLock(*key); // kept out of swap for the run
        passphrase->fill(QChar(0));
        CRijndael cipher;
        const tc::Result result =
            m_encrypt ? tc::encryptText(cipher, input, *key) : tc::decryptText(cipher, input, *key);
        secureZero(*key);
        if (result.status != tc::Status::Ok)
            return fail(kuvo::texts::crypt::NotPossible);
        const QByteArray bytes =
            m_encrypt ? result.text.toLatin1() : tc::fromWindowsLines(result.text).toUtf8();
        out().flush();
        bool whole = out().device()->write(bytes) == bytes.size();
        // The block carries no final line break; a terminal still gets one so the prompt starts on its own
        // line.
        if (processStreams() && ::isatty(STDOUT_FILENO) && !bytes.endsWith('\n'))
            whole = out().device()->write("\n") == 1 && whole;
        // Text that did not reach its file is lost: never a success.
        return finishOutput(whole);
    }

private:
    bool m_encrypt;
};

} // namespace

std::unique_ptr<Command> MakeEncryptTextCommand()
{
    return std::make_unique<TextCommand>(true);
}

std::unique_ptr<Command> MakeDecryptTextCommand()
{
    return std::make_unique<TextCommand>(false);
}

} // namespace kuvo::cli
