#include <QApplication>
#include <QIcon>

#include "common/core/app.h"
#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/widgets/qttranslations.h"
#include "common/base/secure.h"
#include "launcher/form1.h"

int main(int argc, char* argv[])
{
    kuvo::protectProcessMemory();
    if (!kuvo::checkDisplay("varnhold"))
        return 1;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kuvo-security-tools")));
    kuvo::setActiveCatalogue(kuvo::Catalogue::fromResource(QStringLiteral(":/catalogue/launcher.tsv")));
    // No initLanguage() here: the wizard settles the language itself, and on the very
    // first start detects it from the system, stores it and opens the about window.
    Form1 window(kuvo::realPlatform());
    // Before any box is shown: the wizard's first message comes after show().
    kuvo::installQtTranslations(kuvo::LangOffset);
    window.show();
    return app.exec();
}
