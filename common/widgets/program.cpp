/*
 * Shared startup sequence for a desktop program: protect memory, check the display, create the
 * application, load the catalogue, settle the language, build the window and run the event loop.
 */
#include "program.h"

#include <QApplication>
#include <QIcon>

#include "common/base/secure.h"
#include "common/core/app.h"
#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "qttranslations.h"

namespace kuvo {

int runDesktopProgram(int& argc, char** argv, const DesktopProgram& program,
                      const std::function<std::unique_ptr<QWidget>(const QStringList& arguments)>& makeWindow)
{
    protectProcessMemory();
    // Checked before QApplication is constructed, so a missing display ends with exit code 1 and a
    // message.
    if (!checkDisplay(program.name))
        return 1;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon::fromTheme(program.iconName));
    setActiveCatalogue(Catalogue::fromResource(program.catalogue));
    std::unique_ptr<QWidget> window;
    if (program.windowSettlesLanguage) {
        // The window is built first so that the language it settles is in effect when Qt's
        // translations are chosen.
        window = makeWindow(app.arguments());
        // Before any box is shown: the wizard's first message comes after show().
        installQtTranslations(LangOffset);
    } else {
        // The language is settled before the window exists, so every text the window builds
        // already uses it.
        initLanguage();
        installQtTranslations(LangOffset);
        window = makeWindow(app.arguments());
    }
    window->show();
    return app.exec();
}

} // namespace kuvo
