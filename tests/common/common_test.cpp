/*
 * Tests for the shared language code. It reads and writes the language setting file, looks up
 * catalogue texts by id plus a language offset, and replaces "#number" texts on widgets. It also
 * maps locale names and the environment to language ids, converts file filters and finds sibling
 * programs. Each test starts with the setting file removed by init, so a file written by one test
 * is never seen by the next. The catalogue tests rely on useCatalogue to load a program's texts
 * and set LangOffset before LoadText or LocalizeForm are called.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/widgets/localize.h"
#include "common/widgets/platform/platform.h"
#include "tests/support/fake_platform.h"
#include "texts_change.h"
#include "texts_crypt.h"

using namespace kuvo;

class CommonTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test, so any test that does not write the file sees the absent-file case.
    void init() { test::removeLangFile(); }

    void readLangFile_data();
    void readLangFile();
    void readLangFilePositions();
    void writeLangFileKeepsTail();
    void writeLangFileCreatesFolder();
    void writeLangFileReportsFailure();

    void loadTextSubstitution();
    void loadTextOffsetArithmetic();
    void loadTextUnknownIdIsAnError();
    void cataloguesHoldTheirTexts_data();
    void cataloguesHoldTheirTexts();
    void malformedCatalogueIsRejected();

    void localizeForm();
    void localizeFormToolTips();

    void langIds_data();
    void langIds();
    void langIdEnvironmentOrder();
    void fileFilters();
    void programsResolveBesideTheExecutable();
};

// Each row gives the file bytes, whether the file is written at all, what ReadLangFile(1, 1)
// returns and the LangOffset that initLanguage then picks. "1" gives 0 (German), "2" gives 1900
// (Spanish), and anything else, including "err", gives 900 (English).
void CommonTest::readLangFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("read");
    QTest::addColumn<int>("offset");
    QTest::addRow("absent") << QByteArray() << false << "err" << 900;
    QTest::addRow("empty") << QByteArray() << true << "err" << 900;
    QTest::addRow("english") << QByteArray("0") << true << "0" << 900;
    // Only the first byte is read, so the trailing "xyz\n" has no effect: "1" still selects
    // German, offset 0.
    QTest::addRow("german with more bytes") << QByteArray("1xyz\n", 5) << true << "1" << 0;
    QTest::addRow("spanish") << QByteArray("2") << true << "2" << 1900;
    // A NUL in the first byte reads as "err", the same as an empty or absent file, and so falls
    // back to 900.
    QTest::addRow("NUL first") << QByteArray("\0"
                                             "1",
                                             2)
                               << true << "err" << 900;
    // An unknown digit is read back as it stands but still maps to the English offset 900.
    QTest::addRow("other digit") << QByteArray("7") << true << "7" << 900;
}

void CommonTest::readLangFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    QFETCH(QString, read);
    QFETCH(int, offset);
    if (present)
        test::writeLangFileBytes(content);
    QCOMPARE(ReadLangFile(1, 1), read);
    // A value that no row expects, so the comparison proves initLanguage actually wrote
    // LangOffset.
    LangOffset = 1234;
    initLanguage();
    QCOMPARE(int(LangOffset), offset);
}

void CommonTest::readLangFilePositions()
{
    // Positions are 1-based over the bytes "1ab\0cd": 1 is '1', 4 is the NUL and 5 is 'c'. A
    // length of 0 reads up to the next NUL or the end. Trace: (2, 2) gives bytes 2..3 "ab", and
    // (5, 0) gives "cd" to the end. (4, 1) lands only on the NUL, and (7, 0) starts past the 6
    // bytes, so both give "err".
    test::writeLangFileBytes(QByteArray("1ab\0cd", 6));
    QCOMPARE(ReadLangFile(2, 2), QStringLiteral("ab"));
    QCOMPARE(ReadLangFile(1, 0), QStringLiteral("1ab")); // cut at the NUL
    QCOMPARE(ReadLangFile(5, 0), QStringLiteral("cd"));
    QCOMPARE(ReadLangFile(4, 1), QStringLiteral("err")); // only the NUL
    QCOMPARE(ReadLangFile(7, 0), QStringLiteral("err")); // past the end
    QCOMPARE(ReadLangFile(20, 1), QStringLiteral("err"));
}

void CommonTest::writeLangFileKeepsTail()
{
    // WriteLangFile overwrites in place at a 1-based position and keeps every byte after it.
    // Trace: "0 and a tail" with "2" at 1 becomes "2 and a tail". Then "xy" at 3 replaces "an",
    // giving "2 xyd a tail".
    test::writeLangFileBytes("0 and a tail");
    QVERIFY(WriteLangFile(1, QStringLiteral("2")));
    QFile f(langFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("2 and a tail"));
    QVERIFY(WriteLangFile(3, QStringLiteral("xy")));
    QCOMPARE(ReadLangFile(1, 0), QStringLiteral("2 xyd a tail"));
}

void CommonTest::writeLangFileCreatesFolder()
{
    // With the settings folder gone, the write must create it. The path check shows the file lives
    // under $XDG_CONFIG_HOME/kuvo-security-tools/.
    QDir(settingsDir()).removeRecursively();
    QVERIFY(WriteLangFile(1, QStringLiteral("1")));
    QCOMPARE(ReadLangFile(1, 1), QStringLiteral("1"));
    QVERIFY(langFilePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/kuvo-security-tools/"));
}

void CommonTest::writeLangFileReportsFailure()
{
    QTemporaryDir dir;
    // Saved so it can be put back before the checks. A failing QVERIFY returns at once and would
    // otherwise leave the environment pointing into the temporary folder.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // A file where the folder should be: the setting cannot be written.
    QFile blocker(dir.filePath("kuvo-security-tools"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QString error;
    // The third argument receives a message on failure, and the bool result reports it.
    const bool ok = WriteLangFile(1, QStringLiteral("1"), &error);
    qputenv("XDG_CONFIG_HOME", old);
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
}

void CommonTest::loadTextSubstitution()
{
    // useCatalogue loads the named program's texts and sets the offset. LoadText then puts its
    // first string in place of "%s".
    test::useCatalogue("crypt", kOffsetEnglish);
    QCOMPARE(LoadText(texts::crypt::EncryptedFileSavedAs, "/home/u/a.kuvo", ""),
             QStringLiteral("Encrypted file saved as /home/u/a.kuvo"));
    // Both strings empty: the text as stored, placeholder included.
    QCOMPARE(LoadText(texts::crypt::EncryptedFileSavedAs), QStringLiteral("Encrypted file saved as %s"));
    QCOMPARE(LoadText(texts::crypt::NotPossible), QStringLiteral("Not possible! Check input and password."));
    // Changing LangOffset alone switches the language of later lookups, with no catalogue reload.
    LangOffset = kOffsetGerman;
    QCOMPARE(LoadText(texts::crypt::NotPossible),
             QStringLiteral("Nicht möglich! Ungültige Eingabe oder ungültiges Passwort."));
    LangOffset = kOffsetSpanish;
    QCOMPARE(LoadText(texts::crypt::NotPossible),
             QStringLiteral("Imposible! Introduccion ó contrasena falsa."));
    // The Spanish overwrite question, with the file name put in place of its placeholder.
    const QString t178 = LoadText(texts::crypt::OverwriteQuestion, "x.txt");
    QVERIFY(t178.startsWith("El fichero x.txt existe."));
    QVERIFY(t178.contains("\"No\""));
}

void CommonTest::loadTextOffsetArithmetic()
{
    // The full id is the text id plus LangOffset. catalogueText(2048) with Spanish 1900 therefore
    // names id 148, which must be SureToDelete for the first comparison to hold.
    test::useCatalogue("change", kOffsetSpanish);
    QCOMPARE(LoadText(texts::change::SureToDelete), *catalogueText(2048));
    QCOMPARE(LoadText(texts::change::SureToDelete), QStringLiteral("Borrar estos ficheros?"));
    LangOffset = kOffsetGerman;
    QCOMPARE(LoadText(texts::change::CheckingAttributes), QStringLiteral("Attribute überprüfen…"));
}

void CommonTest::loadTextUnknownIdIsAnError()
{
    test::useCatalogue("crypt", kOffsetEnglish);
    try {
        // With the English offset 900, the unknown id 999 becomes full id 1899, and the exception
        // reports that sum.
        LoadText(TextId(999)); // no such text
        QFAIL("no error for an unknown id");
    } catch (const UnknownTextId& e) {
        QCOMPARE(e.id(), 1899);
    }
    // The sum is a 16-bit signed addition.
    LangOffset = kOffsetSpanish;
    // 32000 + 1900 = 33900 does not fit in 16 bits and wraps to 33900 - 65536 = -31636. No text
    // exists there, so UnknownTextId is thrown.
    QVERIFY_THROWS_EXCEPTION(UnknownTextId, LoadText(TextId(32000)));
}

// Rows name a program, a full id and the expected text. The offsets are German 0, English 900 and
// Spanish 1900, so for example "launcher 255 es" is 255 + 1900 = 2155.
void CommonTest::cataloguesHoldTheirTexts_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("fullId");
    QTest::addColumn<QString>("text");
    // A doubled "&&" is stored in the catalogue as it stands, for use as button text.
    QTest::addRow("launcher 104 en") << "launcher" << 1004 << "Encryption && Decryption";
    QTest::addRow("launcher 105 de") << "launcher" << 105 << "Quillnote™ starten";
    QTest::addRow("launcher 255 es") << "launcher" << 2155 << "Acera de";
    QTest::addRow("launcher 102 es") << "launcher" << 2002 << "Que quiere hacer?";
    QTest::addRow("change 143 es") << "change" << 2043 << "Cerrado!";
    QTest::addRow("change 109 es") << "change" << 2009 << "Cerrar";
    QTest::addRow("change 107 de") << "change" << 107 << "Los";
    QTest::addRow("crypt 144 es")
        << "crypt" << 2044 << "Ficheros pueden ser cifrados seguramente con Kuvo-Crypt. Nombre de ficheros: ";
    QTest::addRow("crypt 109 de") << "crypt" << 109 << "Alle Dateien (*.*)|*.*";
    QTest::addRow("crypt 123 es") << "crypt" << 2023 << "Fichero codificado (*.kuvo)|*.kuvo";
}

void CommonTest::cataloguesHoldTheirTexts()
{
    QFETCH(QString, program);
    QFETCH(int, fullId);
    QFETCH(QString, text);
    test::useCatalogue(program, kOffsetEnglish);
    // value_or turns a missing id into a readable mismatch instead of dereferencing an empty
    // result. The loop after it checks each German id at all three offsets.
    QCOMPARE(catalogueText(static_cast<qint16>(fullId)).value_or("<missing>"), text);
    // Every id exists in all three languages.
    for (int id : activeCatalogue().germanIds())
        for (int off : {0, 900, 1900})
            QVERIFY2(catalogueText(static_cast<qint16>(id + off)), qPrintable(QString::number(id + off)));
}

void CommonTest::malformedCatalogueIsRejected()
{
    QString error;
    QVERIFY(!Catalogue::fromTsv("101\tName\tonly\ttwo\n", &error));
    QVERIFY(error.contains("line 1"));
    // The second use of id 101 is rejected as a duplicate.
    QVERIFY(!Catalogue::fromTsv("# c\n101\tA\ta\tb\tc\n101\tB\ta\tb\tc\n", &error));
    // Comment lines starting with "#" and blank lines are skipped.
    auto ok = Catalogue::fromTsv("# comment\n\n101\tName\tde\ten\tes\n");
    QVERIFY(ok);
    // The English column of id 101 is stored under 101 + 900 = 1001.
    QCOMPARE(ok->text(1001).value_or(""), QStringLiteral("en"));
}

void CommonTest::localizeForm()
{
    test::useCatalogue("change", kOffsetGerman);
    QWidget window;
    // LocalizeForm walks the window and every nested child. A text made of "#" and digits is
    // replaced by that text in the current language; any other text is left alone.
    window.setWindowTitle("#102");
    auto* go = new QPushButton("#107", &window);
    // No leading "#", so the text is kept, doubled ampersand included.
    auto* amp = new QPushButton("&Go && more", &window);
    // Unknown ids, non-digit numbers and a "#" that is not first all keep their original text.
    auto* unknown = new QLabel("#999", &window);
    auto* notNumber = new QLabel("#12a", &window);
    auto* notLeading = new QLabel("x#107", &window);
    auto* box = new QGroupBox("#105", &window);
    auto* nested = new QCheckBox("#129", box);
    // QLineEdit contents are replaced like labels.
    auto* edit = new QLineEdit("#133", &window);
    auto* list = new QListWidget(&window);
    // List items are not walked, so this "#107" stays.
    list->addItem("#107");
    // Tool tips are only replaced when the toolTips option is set, as in localizeFormToolTips.
    go->setToolTip("#107");
    LocalizeForm(&window);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kuvo Crypt SE - Dateien sicher löschen"));
    QCOMPARE(go->text(), QStringLiteral("Los"));
    QCOMPARE(amp->text(), QStringLiteral("&Go && more"));
    QCOMPARE(unknown->text(), QStringLiteral("#999"));
    QCOMPARE(notNumber->text(), QStringLiteral("#12a"));
    QCOMPARE(notLeading->text(), QStringLiteral("x#107"));
    QCOMPARE(box->title(), QStringLiteral("Sicher zu löschende Dateien:"));
    QCOMPARE(nested->text(), QStringLiteral("Einmal überschreiben"));
    QCOMPARE(edit->text(), QStringLiteral("Dateien:"));
    QCOMPARE(list->item(0)->text(), QStringLiteral("#107"));
    QCOMPARE(go->toolTip(), QStringLiteral("#107")); // only the launcher's windows

    // Only the first "&" of the title goes.
    QWidget other;
    // The title carries no "#id", yet the first "&" is still removed: "A&B&C" becomes "AB&C".
    other.setWindowTitle("A&B&C");
    LocalizeForm(&other);
    QCOMPARE(other.windowTitle(), QStringLiteral("AB&C"));
}

void CommonTest::localizeFormToolTips()
{
    test::useCatalogue("launcher", kOffsetEnglish);
    QWidget window;
    window.setWindowTitle("#113");
    auto* next = new QPushButton("plain", &window);
    next->setToolTip("#112");
    auto* opt = new QRadioButton("#104", &window);
    opt->setToolTip("#999");
    // With toolTips set, a "#id" tool tip is replaced too, while an unknown id stays.
    LocalizeForm(&window, {.toolTips = true});
    QCOMPARE(window.windowTitle(), QStringLiteral("Options"));
    // An ampersand from the catalogue is kept in a tool tip.
    QCOMPARE(next->toolTip(), QStringLiteral("&Next >"));
    QCOMPARE(opt->text(), QStringLiteral("Encryption && Decryption"));
    QCOMPARE(opt->toolTip(), QStringLiteral("#999"));
}

// The low byte is the primary language (0x07 German, 0x0A Spanish, 0x09 English, 0x0C French) and
// the bits above it the region. The codeset and "@" modifier are ignored, and a bare language
// gives region 0. C, POSIX and unparsable names give 0x0409.
void CommonTest::langIds_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("id");
    QTest::addRow("de_DE") << "de_DE.UTF-8" << 0x0407;
    QTest::addRow("de_CH") << "de_CH.UTF-8" << 0x0807;
    QTest::addRow("de_AT euro") << "de_AT@euro" << 0x0C07;
    QTest::addRow("bare de") << "de" << 0x0007;
    QTest::addRow("es_ES") << "es_ES.UTF-8" << 0x0C0A;
    QTest::addRow("es_MX") << "es_MX" << 0x080A;
    QTest::addRow("es_US") << "es_US.utf8" << 0x540A;
    QTest::addRow("bare es") << "es" << 0x000A;
    QTest::addRow("en_US") << "en_US.UTF-8" << 0x0409;
    QTest::addRow("en_GB") << "en_GB" << 0x0809;
    QTest::addRow("fr_FR") << "fr_FR.UTF-8" << 0x040C;
    QTest::addRow("C") << "C.UTF-8" << 0x0409;
    QTest::addRow("POSIX") << "POSIX" << 0x0409;
    QTest::addRow("garbage") << "???" << 0x0409;
}

void CommonTest::langIds()
{
    QFETCH(QString, locale);
    QFETCH(int, id);
    QCOMPARE(int(langIdFromLocaleName(locale)), id);
}

// Order of lookup: a non-empty LC_ALL wins, an empty LC_ALL counts as unset so LC_MESSAGES comes
// next, and LANG is used last. The variables are restored before comparing so a failure cannot
// leak them.
void CommonTest::langIdEnvironmentOrder()
{
    const QByteArray all = qgetenv("LC_ALL"), msg = qgetenv("LC_MESSAGES"), lang = qgetenv("LANG");
    qputenv("LC_ALL", "");
    qputenv("LC_MESSAGES", "es_AR.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    const int fromMessages = langIdFromEnvironment();
    qputenv("LC_ALL", "de_CH");
    const int fromAll = langIdFromEnvironment();
    qputenv("LC_ALL", all);
    qputenv("LC_MESSAGES", msg);
    qputenv("LANG", lang);
    QCOMPARE(fromMessages, 0x2C0A);
    QCOMPARE(fromAll, 0x0807);
}

void CommonTest::fileFilters()
{
    // "|"-separated description and pattern pairs become Qt filters. "*.*" becomes "*", ";"
    // between patterns becomes a blank, and pairs are joined by ";;". Patterns are appended in
    // parentheses only when the description has none.
    QCOMPARE(qtFileFilter("All files (*.*)|*.*"), QStringLiteral("All files (*)"));
    QCOMPARE(qtFileFilter("Encrypted files (*.kuvo)|*.kuvo"), QStringLiteral("Encrypted files (*.kuvo)"));
    QCOMPARE(qtFileFilter("Texts|*.txt;*.md|All|*.*"), QStringLiteral("Texts (*.txt *.md);;All (*)"));
}

// resolveProgram looks only in the folder of the running executable. The test binary is found by
// its own name, while "sh" on PATH and names that do not exist there give an empty string.
void CommonTest::programsResolveBesideTheExecutable()
{
    QCOMPARE(resolveProgram(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
             QCoreApplication::applicationFilePath());
    QVERIFY(resolveProgram("no-such-program-of-kuvo").isEmpty());
    QVERIFY(resolveProgram("lock/no-such-module").isEmpty());
    QVERIFY(resolveProgram("sh").isEmpty()); // on PATH, but not one of ours
}

QTEST_MAIN(CommonTest)
#include "common_test.moc"
