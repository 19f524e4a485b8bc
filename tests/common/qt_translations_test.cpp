// Qt's standard buttons follow the suite's language when Qt's translations are installed.
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "common/core/lang.h"
#include "common/widgets/qttranslations.h"

using namespace kuvo;

// cleanup reinstalls the English translations after each test, so every test starts from English
// button texts.
class QtTranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void standardButtons_data();
    void standardButtons();
    void missingTranslationsStayEnglish();
    void cleanup() { installQtTranslations(kOffsetEnglish); }
};

namespace {

// Yes and No of a question box, OK and Cancel of a dialog's button row.
QStringList shownTexts()
{
    // Fresh widgets on each call, so the texts reflect whichever translator is installed at that
    // moment.
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
            buttons.button(QDialogButtonBox::Ok)->text(), buttons.button(QDialogButtonBox::Cancel)->text()};
}

} // namespace

void QtTranslationsTest::standardButtons_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected"); // Yes, No, OK, Cancel
    // Each row has a language offset, the Qt translation file it needs and the expected Yes, No,
    // OK and Cancel texts. English needs no file.
    QTest::addRow("German") << int(kOffsetGerman) << "qtbase_de.qm"
                            << QStringList{"&Ja", "&Nein", "OK", "Abbrechen"};
    QTest::addRow("Spanish") << int(kOffsetSpanish) << "qtbase_es.qm"
                             << QStringList{"&Sí", "&No", "Aceptar", "Cancelar"};
    QTest::addRow("English") << int(kOffsetEnglish) << QString()
                             << QStringList{"&Yes", "&No", "OK", "Cancel"};
}

void QtTranslationsTest::standardButtons()
{
    QFETCH(int, offset);
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    // Rows whose file is absent from qtTranslationsDir are skipped rather than failed.
    if (!file.isEmpty() && !QFileInfo::exists(QDir(qtTranslationsDir()).filePath(file)))
        QSKIP(qPrintable(
            QStringLiteral("%1 is not in %2: install qt6-translations-l10n (scripts/setup.sh does)")
                .arg(file, qtTranslationsDir())));
    // true means the translator for this offset was installed.
    QVERIFY(installQtTranslations(qint16(offset)));
    QCOMPARE(shownTexts(), expected);
}

void QtTranslationsTest::missingTranslationsStayEnglish()
{
    const QStringList english = shownTexts();
    QTemporaryDir empty;
    // The second argument replaces the folder searched. An empty folder gives false and leaves the
    // texts English.
    QVERIFY(!installQtTranslations(kOffsetGerman, empty.path()));
    QCOMPARE(shownTexts(), english);
    // A German translator installed before is replaced, not kept, when the next one is missing.
    if (QFileInfo::exists(QDir(qtTranslationsDir()).filePath("qtbase_de.qm"))) {
        QVERIFY(installQtTranslations(kOffsetGerman));
        QVERIFY(shownTexts() != english);
        // A failed Spanish install removes the German translator installed just before it.
        QVERIFY(!installQtTranslations(kOffsetSpanish, empty.path()));
        QCOMPARE(shownTexts(), english);
    }
}

QTEST_MAIN(QtTranslationsTest)
#include "qt_translations_test.moc"
