// Qt's own translations of its standard buttons and dialogs (Yes/No, OK/Cancel,
// the file dialogs), chosen by the suite's language setting.
#pragma once

#include <QString>
#include <QtGlobal>

namespace kuvo {

// Qt's translations folder (QLibraryInfo); qt6-translations-l10n fills it.
QString qtTranslationsDir();

// Installs qtbase_de or qtbase_es from folder for the language offset, replacing one
// installed before; English needs none. False when the language's file is missing
// or unreadable: the standard texts then stay English, and nothing else changes.
bool installQtTranslations(qint16 langOffset, const QString& folder = qtTranslationsDir());

} // namespace kuvo
