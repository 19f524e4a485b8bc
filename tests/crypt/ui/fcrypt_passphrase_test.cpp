// Crypt's passphrase panel: the rating's lights, keys, verdict and sound, hiding the
// passphrase, the random passphrase and the screen keyboard.
#include "fcrypt_test.h"

namespace txt = kuvo::texts::crypt;

using namespace kuvo::test;

// --- Passphrase panel ----------------------------------------------------------------------

void FCryptTest::gaugeBands_data()
{
    // Each row gives a passphrase and the lamps, key count and verdict it must produce.
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("lights");
    QTest::addColumn<int>("keys");
    QTest::addColumn<qint16>("verdict");
    // 32 characters in blocks of four, each with an uppercase letter, a lowercase letter, a digit
    // and a symbol.
    const QString everyClass = QString("Ab1{").repeated(8);
    // The rows step up by length: 0 and 3 characters give red, 6 red and yellow, 11 yellow only.
    QTest::addRow("empty") << ""
                           << "R--" << 0 << txt::VerdictNotSecure.value;
    QTest::addRow("three mixed") << "Ab1"
                                 << "R--" << 1 << txt::VerdictNotSecure.value;
    QTest::addRow("six small") << "abcdef"
                               << "RY-" << 2 << txt::VerdictEasilyCracked.value;
    QTest::addRow("eleven") << "Abcdefghij1"
                            << "-Y-" << 3 << txt::VerdictOneComputer.value;
    // At 32 characters, two classes give four keys while all four classes give five; the same text
    // cut to 30 falls back to four.
    QTest::addRow("letters 32") << QString("aB").repeated(16) << "-YG" << 4 << txt::VerdictNetwork.value;
    QTest::addRow("every class 32") << everyClass << "--G" << 5 << txt::VerdictMaximum.value;
    QTest::addRow("every class 30") << everyClass.left(30) << "-YG" << 4 << txt::VerdictNetwork.value;
}

void FCryptTest::gaugeBands()
{
    QFETCH(QString, passphrase);
    QFETCH(QString, lights);
    QFETCH(int, keys);
    QFETCH(qint16, verdict);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    ui.TxtCode->setText("x"); // a change, so the empty row is rated anew too
    ui.TxtCode->setText(passphrase);
    // The QString lights from QFETCH hides the helper, so the :: qualifier is needed to reach it.
    QCOMPARE(::lights(*w), lights);
    QCOMPARE(keysShown(*w), keys);
    QCOMPARE(ui.Label3->text(), text(kuvo::TextId(verdict)));
}

// The sound plays only when the rating steps from four keys to five.
void FCryptTest::soundOnlyOnStepToFiveKeys()
{
    QTemporaryDir dir;
    // The file only has to exist; its path is what the fake sound player records.
    const QString wav = dir.filePath("lock.wav");
    QFile f(wav);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Only "lock.wav" is found, and it maps to the file just written.
    w->findDataFile = [&](const QString& name) { return name == "lock.wav" ? wav : QString(); };
    const QString everyClass = QString("Ab1{").repeated(8);

    ui.TxtCode->setFocus();
    // Typed one key at a time, so the rating runs for each character; 30 characters give four keys
    // and no sound.
    QTest::keyClicks(ui.TxtCode, everyClass.left(30));
    QCOMPARE(keysShown(*w), 4);
    QVERIFY(fp->sound.played.isEmpty());
    QTest::keyClick(ui.TxtCode, everyClass.at(30).toLatin1()); // 31 characters: five keys
    QCOMPARE(keysShown(*w), 5);
    QCOMPARE(fp->sound.played, QStringList{wav});
    QTest::keyClick(ui.TxtCode, everyClass.at(31).toLatin1()); // still five
    QCOMPARE(fp->sound.played.size(), 1);
    QTest::keyClick(ui.TxtCode, Qt::Key_Backspace);
    QTest::keyClick(ui.TxtCode, Qt::Key_Backspace); // 30: four keys
    QCOMPARE(keysShown(*w), 4);
    // Back to 31 characters: stepping to five again plays the sound a second time.
    QTest::keyClick(ui.TxtCode, everyClass.at(30).toLatin1());
    QCOMPARE(fp->sound.played.size(), 2);

    // Without the file the step is silent.
    w->findDataFile = [](const QString&) { return QString(); };
    ui.TxtCode->clear();
    // From empty straight to 32 characters: five keys, but no sound is played.
    ui.TxtCode->setText(everyClass);
    QCOMPARE(keysShown(*w), 5);
    QCOMPARE(fp->sound.played.size(), 2);
}

// The passphrase starts hidden; one click shows it.
void FCryptTest::hidePassphrase()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QCOMPARE(ui.TxtCode->echoMode(), QLineEdit::Password);
    click(ui.ChkHPwd);
    QVERIFY(!ui.ChkHPwd->isChecked());
    QCOMPARE(ui.TxtCode->echoMode(), QLineEdit::Normal);
    // Setting the box from code hides the text again too, so it follows the state, not only
    // clicks.
    ui.ChkHPwd->setChecked(true);
    QCOMPARE(ui.TxtCode->echoMode(), QLineEdit::Password);
}

// Twenty generations, each starting from hidden text and a weak passphrase.
void FCryptTest::randomPassphrase()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QSet<QString> seen;
    for (int round = 0; round < 20; ++round) {
        ui.ChkHPwd->setChecked(true);
        ui.TxtCode->setText("abc");
        click(ui.cmdPassgen);
        const QString p = ui.TxtCode->text();
        // 32 characters, each between code 32 (space) and 125.
        QCOMPARE(p.size(), 32);
        for (QChar c : p)
            QVERIFY2(c.unicode() >= 32 && c.unicode() <= 125, qPrintable(p));
        seen.insert(p);
        // A generated passphrase is shown in plain text.
        QVERIFY(!ui.ChkHPwd->isChecked());
        QCOMPARE(ui.TxtCode->echoMode(), QLineEdit::Normal);
        QCOMPARE(ui.Label3->text(), text(txt::RandomPassphraseCreated));
        QCOMPARE(keysShown(*w), 5);
        QCOMPARE(lights(*w), "--G");
    }
    // All twenty are different.
    QCOMPARE(seen.size(), 20);
}

// The verdict is laid out again for every text: the long German text 106 shows whole.
void FCryptTest::verdictShowsWholeInEveryLanguage()
{
    // Each language loads its own catalogue before a new window is built.
    for (const qint16 offset : {kuvo::kOffsetGerman, kuvo::kOffsetEnglish, kuvo::kOffsetSpanish}) {
        kuvo::test::useCatalogue(QStringLiteral("crypt"), offset);
        auto w = makeWindow(*fp);
        const CryptControls ui(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (int round = 0; round < 2; ++round) {
            // Round 0 shows the generator's message, round 1 the weak-passphrase verdict.
            round == 0 ? click(ui.cmdPassgen) : ui.TxtCode->setText("ab");
            QCOMPARE(ui.Label3->text(),
                     text(round == 0 ? txt::RandomPassphraseCreated : txt::VerdictNotSecure));
            // The label must be tall enough for its wrapped text at its current width.
            QVERIFY2(ui.Label3->height() >= ui.Label3->heightForWidth(ui.Label3->width()),
                     qPrintable(ui.Label3->text()));
            // Nothing is laid over it.
            for (const char* name : {"cmdPassgen", "Command3", "Command1", "Command2", "CmdMail"}) {
                auto* other = w->findChild<QWidget*>(name);
                QVERIFY2(!other->isVisible() || !other->geometry().intersects(ui.Label3->geometry()), name);
            }
        }
    }
}

void FCryptTest::screenKeyboardTypesIntoTheBox()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Command3 opens the screen keyboard, a FrmTast top-level window.
    click(ui.Command3);
    FrmTast* keyboard = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* k = qobject_cast<FrmTast*>(top); k && k->isVisible())
            keyboard = k;
    QVERIFY(keyboard);
    click(ui.Command3); // a second click opens no second keyboard
    // Counts visible keyboards after the second click.
    int open = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        open += qobject_cast<FrmTast*>(top) && top->isVisible();
    QCOMPARE(open, 1);
    w->close();
    // Closing the main window hides the keyboard; QTRY_VERIFY keeps checking while events run,
    // until its timeout.
    QTRY_VERIFY(!keyboard->isVisible());
}
