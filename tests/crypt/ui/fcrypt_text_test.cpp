// Crypt's text panel: encrypting text into a Base64 block and back through the window.
#include "fcrypt_test.h"

namespace txt = kuvo::texts::crypt;

using kuvo::Answer;
using namespace kuvo::test;

// --- Text encryption ---------------------------------------------------------------------

void FCryptTest::roundTripInEveryLanguage_data()
{
    QTest::addColumn<qint16>("offset");
    QTest::addRow("English") << kuvo::kOffsetEnglish;
    QTest::addRow("German") << kuvo::kOffsetGerman;
    QTest::addRow("Spanish") << kuvo::kOffsetSpanish;
}

void FCryptTest::roundTripInEveryLanguage()
{
    QFETCH(qint16, offset);
    // This is set before the window is built, and text() is compared after it, so both the window
    // and the expected strings use this language.
    kuvo::LangOffset = offset;
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // The text holds umlauts, a euro sign, a blank line and several line breaks, and all of them
    // must survive the round trip unchanged.
    const QString plain = QString::fromUtf8("Grüße aus Köln, 100 €\nzweite Zeile\n\nñ fin");
    const QString block = encryptInWindow(*w, *fp, plain, "geheim");

    // Encrypting raises exactly one box, the OkCancel reminder. Afterwards the passphrase is
    // cleared and rated not secure, and the run state is reset: not busy, frame hidden, no cipher
    // held, progress bar full.
    QCOMPARE(fp->dialogs.messages.size(), 1);
    QCOMPARE(fp->dialogs.messages[0].title, "Kuvo-Crypt");
    QCOMPARE(fp->dialogs.messages[0].text, text(txt::MemorizePassword));
    QCOMPARE(fp->dialogs.messages[0].buttons, kuvo::Buttons::OkCancel);
    QVERIFY(ui.TxtCode->text().isEmpty());
    QCOMPARE(ui.Label3->text(), text(txt::VerdictNotSecure));
    QVERIFY(!w->isBusy());
    QVERIFY(!shown(ui.FrameW));
    QVERIFY(w->activeCipher() == nullptr);
    QCOMPARE(ui.ProgressBar1->value(), ui.ProgressBar1->maximum());
    // The block may contain only the Base64 alphabet, padding and line breaks, and no line may
    // exceed 76 characters.
    QVERIFY(QRegularExpression("^[A-Za-z0-9+/=\n]+$").match(block).hasMatch());
    for (const QString& line : block.split('\n'))
        QVERIFY(line.size() <= 76);

    // The passphrase has to be typed again because encrypting cleared it.
    ui.TxtCode->setText("geheim");
    click(ui.Command2);
    QCOMPARE(ui.txtResults->toPlainText(), plain);
    QVERIFY(ui.TxtCode->text().isEmpty());
    // Decrypting adds no box, so the count is still the one reminder.
    QCOMPARE(fp->dialogs.messages.size(), 1);
    QVERIFY(!w->isBusy());
}

// No check tells a wrong passphrase: what comes out replaces the block, and Ctrl+Z
// brings the block back to try again.
void FCryptTest::wrongPassphraseCanBeUndone()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const QString block = encryptInWindow(*w, *fp, "a secret line", "geheim");
    ui.TxtCode->setText("falsch");
    click(ui.Command2);
    QVERIFY(ui.txtResults->toPlainText() != block);
    ui.txtResults->setFocus();
    // Ctrl+Z works only because the decrypted text replaced the block through the edit's undo
    // history.
    QTest::keyClick(ui.txtResults, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui.txtResults->toPlainText(), block);
    ui.TxtCode->setText("geheim");
    click(ui.Command2);
    QCOMPARE(ui.txtResults->toPlainText(), "a secret line");
}

void FCryptTest::blockLengths_data()
{
    // Worked numbers: 88 Base64 characters decode to 64 bytes (88/4*3 = 66, minus 2 padding) and
    // 128 decode to 96 bytes. So 1 to 32 characters give 64 bytes and 33 give 96.
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("base64");
    QTest::addRow("1") << 1 << 88;
    QTest::addRow("25") << 25 << 88;
    QTest::addRow("32") << 32 << 88;
    QTest::addRow("33") << 33 << 128;
}

void FCryptTest::blockLengths()
{
    QFETCH(int, characters);
    QFETCH(int, base64);
    auto w = makeWindow(*fp);
    const QString block = encryptInWindow(*w, *fp, QString(characters, 'z'), "pw");
    const QStringList lines = block.split('\n');
    QCOMPARE(lines.size(), 2);
    // The first line is always full at 76 characters. The rest is 12 characters for 88 and 52 for
    // 128.
    QCOMPARE(lines[0].size(), 76);
    QCOMPARE(lines[1].size(), base64 - 76);
    // 64 mod 3 = 1 leaves two padding characters, while 96 mod 3 = 0 leaves none.
    QCOMPARE(lines[1].endsWith("=="), base64 == 88);
}

void FCryptTest::rewrappedBlockDecrypts_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("spaces") << "spaces";
    QTest::addRow("blank lines") << "blank lines";
    QTest::addRow("equals removed") << "equals removed";
    QTest::addRow("joined") << "joined";
}

void FCryptTest::rewrappedBlockDecrypts()
{
    QFETCH(QString, how);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const QString plain = "Meet on Thursday, same room."; // 64 cipher bytes: "==" at the end
    QString block = encryptInWindow(*w, *fp, plain, "pw");
    // This check makes sure the "equals removed" row really strips something.
    QVERIFY(block.contains('='));
    // The four rows add spaces around each break and 20 characters in, triple the breaks, drop the
    // padding, or join everything into one line. Decrypting must give the same text every time.
    if (how == "spaces")
        block = "  " + block.replace("\n", " \n ").insert(20, "   ") + " ";
    else if (how == "blank lines")
        block = "\n\n" + block.replace("\n", "\n\n\n") + "\n\n";
    else if (how == "equals removed")
        block.remove('=');
    else
        block.remove('\n');
    ui.txtResults->setPlainText(block);
    ui.TxtCode->setText("pw");
    click(ui.Command2);
    QCOMPARE(ui.txtResults->toPlainText(), plain);
}

void FCryptTest::partialBlocksGiveMessage114()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // 33 bytes is not one of the lengths shown in blockLengths, so the block decodes as Base64 but
    // cannot be decrypted.
    const kuvo::Bytes bytes(33, 0x41);
    // Any CRLF breaks from the encoder are turned into LF, the way the text box holds them.
    const QString block = QString::fromLatin1(kuvo::Base64Encode(bytes)).replace("\r\n", "\n");
    ui.txtResults->setPlainText(block);
    ui.TxtCode->setText("pw");
    click(ui.Command2);
    QCOMPARE(fp->dialogs.texts(), QStringList{text(txt::NotPossible)});
    // Refusals use this title, which differs from the reminder's "Kuvo-Crypt".
    QCOMPARE(fp->dialogs.messages[0].title, "Kuvo Crypt Lite");
    // The block is left untouched, yet the passphrase is still cleared, as it is after a
    // successful run.
    QCOMPARE(ui.txtResults->toPlainText(), block);
    QVERIFY(ui.TxtCode->text().isEmpty());
    QVERIFY(!w->isBusy());

    // Too short to decode to anything at all: the same.
    fp->dialogs.messages.clear();
    ui.txtResults->setPlainText("Q=");
    ui.TxtCode->setText("pw");
    click(ui.Command2);
    QCOMPARE(fp->dialogs.texts(), QStringList{text(txt::NotPossible)});
    QCOMPARE(ui.txtResults->toPlainText(), "Q=");
}

void FCryptTest::emptyFieldsAndReminderCancel()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // With an empty text box, both buttons refuse, and a refusal keeps the passphrase.
    ui.TxtCode->setText("pw");
    click(ui.Command1);
    click(ui.Command2);
    QCOMPARE(fp->dialogs.texts(), (QStringList{text(txt::NotPossible), text(txt::NotPossible)}));
    QCOMPARE(ui.TxtCode->text(), "pw");

    fp->dialogs.messages.clear();
    // An empty passphrase is refused by both buttons even when there is text.
    ui.TxtCode->clear();
    ui.txtResults->setPlainText("text");
    click(ui.Command1);
    click(ui.Command2);
    QCOMPARE(fp->dialogs.texts(), (QStringList{text(txt::NotPossible), text(txt::NotPossible)}));

    fp->dialogs.messages.clear();
    ui.TxtCode->setText("pw");
    // Cancelling the reminder encrypts nothing and keeps the passphrase, whereas Ok clears it.
    fp->dialogs.answers << Answer::Cancel;
    click(ui.Command1);
    QCOMPARE(fp->dialogs.texts(), QStringList{text(txt::MemorizePassword)});
    QCOMPARE(ui.txtResults->toPlainText(), "text");
    QCOMPARE(ui.TxtCode->text(), "pw");
}

void FCryptTest::unrepresentableTextOrPassphraseRefused_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("passphrase");
    // button 1 is Command1 (encrypt) and button 2 is Command2 (decrypt). message holds a TextId
    // value as qint16, which is turned back into a TextId with TextId(message).
    QTest::addColumn<int>("button");
    QTest::addColumn<qint16>("message");
    QTest::addRow("text encrypt") << QString::fromUtf8("Привет") << "pw" << 1
                                  << txt::TextNotRepresentable.value;
    QTest::addRow("emoji text") << QString::fromUtf8("ok \U0001F600") << "pw" << 1
                                << txt::TextNotRepresentable.value;
    QTest::addRow("passphrase encrypt")
        << "text" << QString::fromUtf8("пароль") << 1 << txt::PassphraseNotRepresentable.value;
    QTest::addRow("passphrase decrypt")
        << "QUFBQQ==" << QString::fromUtf8("pw\u2603") << 2 << txt::PassphraseNotRepresentable.value;
    // The unrepresentable letter sits at index 32, after 32 plain letters, so the check must cover
    // the whole passphrase and not just its first 32 characters.
    QTest::addRow("passphrase past 32")
        << "text" << QString(32, 'a') + QString::fromUtf8("Ж") << 1 << txt::PassphraseNotRepresentable.value;
}

void FCryptTest::unrepresentableTextOrPassphraseRefused()
{
    QFETCH(QString, plain);
    QFETCH(QString, passphrase);
    QFETCH(int, button);
    QFETCH(qint16, message);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    ui.txtResults->setPlainText(plain);
    ui.TxtCode->setText(passphrase);
    click(button == 1 ? ui.Command1 : ui.Command2);
    // Exactly one box is shown, and unlike a failed decrypt, this refusal leaves both the text and
    // the passphrase as they were.
    QCOMPARE(fp->dialogs.texts(), QStringList{text(kuvo::TextId(message))});
    QCOMPARE(fp->dialogs.messages[0].title, "Kuvo Crypt Lite");
    QCOMPARE(ui.txtResults->toPlainText(), plain);
    QCOMPARE(ui.TxtCode->text(), passphrase);
}

void FCryptTest::cancelKeepsTheBox()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const QString plain(5000, 'c');
    ui.txtResults->setPlainText(plain);
    ui.TxtCode->setText("pw");
    fp->dialogs.answers << Answer::Ok;
    // A zero-delay timer can only fire once events are processed inside the click, so the cancel
    // lands while the run is going.
    QTimer::singleShot(0, ui.CmdCancel, [&] { click(ui.CmdCancel); });
    click(ui.Command1);
    QVERIFY(w->cancelRequested());
    // After a cancel, the text is unchanged, the passphrase is cleared and the window is idle.
    QCOMPARE(ui.txtResults->toPlainText(), plain);
    QVERIFY(ui.TxtCode->text().isEmpty());
    QVERIFY(!w->isBusy());

    const QString block = encryptInWindow(*w, *fp, "secret", "pw");
    ui.TxtCode->setText("pw");
    QTimer::singleShot(0, ui.CmdCancel, [&] { click(ui.CmdCancel); });
    click(ui.Command2);
    QCOMPARE(ui.txtResults->toPlainText(), block);
    QVERIFY(ui.TxtCode->text().isEmpty());
}

void FCryptTest::closingDuringRunCancelsThenCloses()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const QString plain(3000, 'q');
    ui.txtResults->setPlainText(plain);
    ui.TxtCode->setText("pw");
    fp->dialogs.answers << Answer::Ok;
    // The close request arrives during the run. The window must stay open until the run has been
    // cancelled, and only then close, with the text untouched.
    QTimer::singleShot(0, w.get(), [&] { w->close(); });
    click(ui.Command1);
    QVERIFY(w->isVisible()); // still open while the run ends
    QCOMPARE(ui.txtResults->toPlainText(), plain);
    QTRY_VERIFY(!w->isVisible());
}

void FCryptTest::largeTextKeepsWindowResponsive()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    const QString plain = QString("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\n")
                              .repeated(1 << 14); // 1 MiB in lines
    int ticks = 0;
    int longestGapMs = 0;
    QElapsedTimer sinceTick;
    QTimer probe;
    // A 5 ms timer counts the ticks that get through and records the longest gap between two of
    // them. Both clicks run synchronously, so ticks arrive only if the window lets the event loop
    // turn during the work.
    probe.setInterval(5);
    connect(&probe, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestGapMs = std::max(longestGapMs, int(sinceTick.elapsed()));
        sinceTick.start();
        ++ticks;
    });
    probe.start();
    QElapsedTimer run;
    run.start();
    const QString block = encryptInWindow(*w, *fp, plain, "pw");
    const qint64 encryptMs = run.elapsed();
    ui.TxtCode->setText("pw");
    run.restart();
    click(ui.Command2);
    const qint64 decryptMs = run.elapsed();
    probe.stop();
    qInfo("1 MiB text: encrypt %lld ms, decrypt %lld ms, %d timer ticks, longest gap %d ms", encryptMs,
          decryptMs, ticks, longestGapMs);
    QCOMPARE(ui.txtResults->toPlainText(), plain);
    // The block must be longer than the 1,048,576-character plain text (64 × 16384).
    QVERIFY(block.size() > plain.size());
    QVERIFY2(ticks >= 4, "events were processed during the run");
    QVERIFY2(longestGapMs < 1000, "no long stall of the event loop");
}

void FCryptTest::longUnbrokenLineWrapsAnywhere()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    w->show();
    // Word wrapping takes time growing with the square of an unbroken line's length.
    const QString line = QString("x").repeated(512 * 1024);
    QElapsedTimer t;
    t.start();
    // A 512 Ki-character unbroken line must switch the box to WrapAnywhere, and short words must
    // switch it back.
    ui.txtResults->setText(line);
    QCoreApplication::processEvents();
    QCOMPARE(ui.txtResults->wordWrapMode(), QTextOption::WrapAnywhere);
    // Pasting from the clipboard goes by another path than setText, and it too must switch to
    // WrapAnywhere for a 256 Ki-character line.
    QApplication::clipboard()->setText(QString("y").repeated(256 * 1024));
    ui.txtResults->setText("short words wrap at word boundaries");
    QCOMPARE(ui.txtResults->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    ui.txtResults->paste();
    QCoreApplication::processEvents();
    QCOMPARE(ui.txtResults->wordWrapMode(), QTextOption::WrapAnywhere);
    QVERIFY(ui.txtResults->toPlainText().startsWith("yyyy"));
    // The whole sequence must finish in under 5 s.
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
}
