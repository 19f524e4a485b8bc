// Blocks made by the real `kuvo encrypt-text` decrypt in Crypt's window and the
// other way round; failures speak the language of ml.ini.
#include <QtTest>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <unistd.h>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "crypt/core/base64.h"
#include "crypt/ui/fcrypt.h"
#include "tests/crypt/ui/crypt_controls.h"
#include "tests/support/fake_platform.h"
#include "tests/support/program_run.h"
#include "texts_crypt.h"

using kuvo::test::CryptControls;
using kuvo::test::FakePlatform;

namespace txt = kuvo::texts::crypt;

namespace {

// When the process cannot be started, run() returns this default, leaving exitCode at -1 with
// empty output.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Each instance owns a temporary directory that serves as HOME and as the configuration root, plus
// the passphrase file inside it; everything is removed along with the instance.
class TextCli {
public:
    TextCli()
    {
        m_passphraseFile = m_dir.filePath("pass.txt");
        writeFile(m_passphraseFile, "Wörter 2 merken\n"); // one trailing newline is not part of it
    }
    // The window tests type this string into TxtCode, so the window and the CLI derive the same
    // key from it.
    static QString passphrase() { return QString::fromUtf8("Wörter 2 merken"); }

    // Writes the digit as ml.ini where the child will read it; it must be called before run() to
    // have any effect.
    void setLangDigit(const QByteArray& digit)
    {
        QDir().mkpath(m_dir.filePath("config/kuvo-security-tools"));
        writeFile(m_dir.filePath("config/kuvo-security-tools/ml.ini"), digit);
    }

    Run run(const QStringList& args, const QByteArray& input, bool withPassphrase = true)
    {
        QProcess p;
        // Pointing HOME and XDG_CONFIG_HOME at the temporary directory means the child reads this
        // test's ml.ini and never the user's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.path());
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        p.setProcessEnvironment(env);
        // A session of its own: no controlling terminal, so nothing can wait for typing.
        p.setChildProcessModifier([] { ::setsid(); });
        QStringList all = args;
        if (withPassphrase)
            all << "--passphrase-file" << m_passphraseFile;
        p.start(QDir(kuvo::test::ProgramRun::binDir()).filePath("kuvo"), all);
        if (!p.waitForStarted(5000))
            return {};
        // Closing stdin after the input gives the child end-of-file, so it encrypts or decrypts
        // exactly these bytes.
        p.write(input);
        p.closeWriteChannel();
        // If the child is still running after 20000 ms it is killed, and the exit code and output
        // are read anyway.
        if (!p.waitForFinished(20000))
            p.kill();
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

private:
    // A write that fails or is short ends the whole test run through qFatal.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    QTemporaryDir m_dir;
    QString m_passphraseFile;
};

// Umlauts, ß, the en dash and € all exist in Windows-1252, and the empty line and final newline
// check that line breaks survive.
const QString kText = QString::fromUtf8("Grüße aus Köln – 5 €\nzweite Zeile\n\nEnde.\n");

} // namespace

class TextCliWindowTest : public QObject {
    Q_OBJECT
private slots:
    // init runs before every test function, so each one starts from the English crypt catalogue.
    void init() { kuvo::test::useCatalogue("crypt", kuvo::kOffsetEnglish); }
    void cliBlockDecryptsInWindow();
    void windowBlockDecryptsInCli();
    void failuresInTheLanguageOfMlIni_data();
    void failuresInTheLanguageOfMlIni();
    void noBreakSpacesAreKeptBothWays();
    void windows1252InputIsTakenAsSuch();
    void badUsage();
};

void TextCliWindowTest::cliBlockDecryptsInWindow()
{
    TextCli cli;
    const Run enc = cli.run({"encrypt-text"}, kText.toUtf8());
    QCOMPARE(enc.exitCode, 0);
    QVERIFY2(enc.err.isEmpty(), enc.err.constData());
    // The window's format exactly: lines of 76 joined by CR LF, no break after the last one.
    const QList<QByteArray> lines = enc.out.split('\n');
    // Splitting at '\n' leaves the '\r' on each line, so every line but the last is 77 bytes long.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i].size(), 77); // 76 characters and the CR
    QVERIFY(!lines.last().isEmpty() && !lines.last().endsWith('\r') && lines.last().size() <= 76);
    QByteArray compact = enc.out;
    compact.replace("\r\n", "");
    // With the line breaks removed, the Base64 text must be a multiple of 4 characters, and it
    // must decode to whole 32-byte units.
    QCOMPARE(compact.size() % 4, 0);
    QCOMPARE(kuvo::Base64Decode(std::string_view(enc.out.constData(), std::size_t(enc.out.size()))).size() %
                 32,
             0u);

    FakePlatform fp;
    FCrypt w(fp.platform(), QString());
    const CryptControls ui(w);
    // Base64 is pure ASCII, so reading the output as Latin-1 loses nothing.
    ui.txtResults->setPlainText(QString::fromLatin1(enc.out));
    ui.TxtCode->setText(TextCli::passphrase());
    ui.Command2->click();
    QCOMPARE(ui.txtResults->toPlainText(), kText);
    // A successful decryption must not show any message dialog.
    QVERIFY(fp.dialogs.messages.isEmpty());
}

void TextCliWindowTest::windowBlockDecryptsInCli()
{
    FakePlatform fp;
    FCrypt w(fp.platform(), QString());
    const CryptControls ui(w);
    ui.txtResults->setPlainText(kText);
    ui.TxtCode->setText(TextCli::passphrase());
    // An Ok answer is queued beforehand for any question the window asks while encrypting.
    fp.dialogs.answers << kuvo::Answer::Ok;
    ui.Command1->click();
    const QString block = ui.txtResults->toPlainText();
    QVERIFY(block != kText);

    TextCli cli;
    // The block is pasted twice, once with the editor's LF breaks and once with CR LF breaks, and
    // both must decrypt.
    for (const QByteArray& pasted : {block.toLatin1(), block.toLatin1().replace("\n", "\r\n")}) {
        const Run dec = cli.run({"decrypt-text"}, pasted);
        QCOMPARE(dec.exitCode, 0);
        QCOMPARE(QString::fromUtf8(dec.out), kText);
    }
}

void TextCliWindowTest::failuresInTheLanguageOfMlIni_data()
{
    QTest::addColumn<QByteArray>("digit");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint16>("textId");
    QTest::addColumn<qint16>("offset");
    // 33 bytes are one more than a whole number of 32-byte units, so this input is a partial
    // block.
    const QByteArray partial = QByteArray::fromStdString(kuvo::Base64Encode(kuvo::Bytes(33, 7)));
    QTest::addRow("en partial blocks")
        << QByteArray("0") << "decrypt-text" << partial << txt::NotPossible.value << kuvo::kOffsetEnglish;
    QTest::addRow("de partial blocks")
        << QByteArray("1") << "decrypt-text" << partial << txt::NotPossible.value << kuvo::kOffsetGerman;
    QTest::addRow("es empty text") << QByteArray("2") << "encrypt-text" << QByteArray()
                                   << txt::NotPossible.value << kuvo::kOffsetSpanish;
    // Cyrillic has no Windows-1252 form, so the text cannot be represented.
    QTest::addRow("de not Windows-1252") << QByteArray("1") << "encrypt-text" << QByteArray("Привет")
                                         << txt::TextNotRepresentable.value << kuvo::kOffsetGerman;
    // The empty digit means no ml.ini is written, and the message is then expected in English.
    QTest::addRow("none NUL in the text") << QByteArray() << "encrypt-text" << QByteArray("ab\0c", 4)
                                          << txt::TextNotRepresentable.value << kuvo::kOffsetEnglish;
}

void TextCliWindowTest::failuresInTheLanguageOfMlIni()
{
    QFETCH(QByteArray, digit);
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(qint16, textId);
    QFETCH(qint16, offset);
    TextCli cli;
    if (!digit.isEmpty())
        cli.setLangDigit(digit);
    const Run r = cli.run({command}, input);
    // These failures exit with 1 and print nothing on stdout.
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    // LangOffset is set here so that LoadText yields the expected text in the row's language, to
    // compare against stderr.
    kuvo::LangOffset = offset;
    QCOMPARE(QString::fromUtf8(r.err), "kuvo: " + kuvo::LoadText(kuvo::TextId(textId)) + "\n");
}

// The window encrypts the text it shows: a no-break space stays one, both ways,
// and the mail body is that same text.
void TextCliWindowTest::noBreakSpacesAreKeptBothWays()
{
    // U+00A0 is byte 0xA0 in Windows-1252, so the no-break spaces can pass through the cipher
    // unchanged.
    const QString withNbsp = QString::fromUtf8("100\u00a0€ and 5\u00a0km\nnext line");
    FakePlatform fp;
    FCrypt w(fp.platform(), QString());
    const CryptControls ui(w);
    ui.txtResults->setPlainText(withNbsp);
    fp.dialogs.answers << kuvo::Answer::Ok;
    w.findChild<QPushButton*>("CmdMail")->click();
    QCOMPARE(fp.mail.sent.size(), 1);
    // The mail body must be the shown text as it stands, with its no-break spaces kept.
    QCOMPARE(fp.mail.sent[0].body, withNbsp);

    ui.TxtCode->setText(TextCli::passphrase());
    // Command1 replaces the shown text with the encrypted block, which is then handed to the CLI.
    ui.Command1->click();
    TextCli cli;
    const Run dec = cli.run({"decrypt-text"}, ui.txtResults->toPlainText().toLatin1());
    QCOMPARE(dec.exitCode, 0);
    QCOMPARE(QString::fromUtf8(dec.out), withNbsp);

    const Run enc = cli.run({"encrypt-text"}, withNbsp.toUtf8());
    QCOMPARE(enc.exitCode, 0);
    ui.txtResults->setPlainText(QString::fromLatin1(enc.out));
    ui.TxtCode->setText(TextCli::passphrase());
    ui.Command2->click();
    QCOMPARE(ui.txtResults->text(), withNbsp);
}

// Standard input that is not UTF-8 is Windows-1252, as a passphrase file is.
void TextCliWindowTest::windows1252InputIsTakenAsSuch()
{
    TextCli cli;
    // Bytes 0xE9 and 0x80 are not valid UTF-8, so the input is read as Windows-1252, giving é and
    // €.
    const Run enc = cli.run({"encrypt-text"}, QByteArray("caf\xe9 \x80 5"));
    QCOMPARE(enc.exitCode, 0);
    const Run dec = cli.run({"decrypt-text"}, enc.out);
    QCOMPARE(dec.exitCode, 0);
    QCOMPARE(QString::fromUtf8(dec.out), QString::fromUtf8("café € 5"));
}

void TextCliWindowTest::badUsage()
{
    TextCli cli;
    // Usage errors exit with 2: an unknown option, an extra argument, and --passphrase-file
    // without a value.
    QCOMPARE(cli.run({"encrypt-text", "--bogus"}, "x").exitCode, 2);
    QCOMPARE(cli.run({"decrypt-text", "extra"}, "x").exitCode, 2);
    QCOMPARE(cli.run({"encrypt-text", "--passphrase-file"}, "x", false).exitCode, 2);
    // The child has no terminal to ask on, so a missing passphrase file is a usage error and the
    // message names the option.
    const Run noTerminal = cli.run({"encrypt-text"}, "x", false);
    QCOMPARE(noTerminal.exitCode, 2);
    QVERIFY(noTerminal.err.contains("--passphrase-file"));
    // A passphrase file that cannot be read is a failure with exit code 1, not a usage error.
    const Run missing = cli.run({"encrypt-text", "--passphrase-file", "/nonexistent/pass"}, "x", false);
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.out.isEmpty());
}

QTEST_MAIN(TextCliWindowTest)
#include "text_cli_window_test.moc"
