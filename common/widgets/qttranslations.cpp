/*
 * Keeps one Qt standard-text translator installed at a time, swapping it whenever the language
 * changes.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "common/core/lang.h"

namespace kuvo {

QString qtTranslationsDir()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool installQtTranslations(qint16 langOffset, const QString& folder)
{
    // The translator from the previous call; it is removed before every new choice so that two
    // languages are never active together.
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    QString name;
    if (langOffset == kOffsetGerman)
        name = QStringLiteral("qtbase_de");
    else if (langOffset == kOffsetSpanish)
        name = QStringLiteral("qtbase_es");
    else
        return true;
    auto* translator = new QTranslator;
    // On failure the earlier translator is gone as well, so Qt's texts fall back to English.
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

} // namespace kuvo
