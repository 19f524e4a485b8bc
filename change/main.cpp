#include <QApplication>
#include <QIcon>

#include "change/ui/frmchange.h"
#include "common/app.h"
#include "common/catalogue.h"
#include "common/lang.h"
#include "common/qttranslations.h"
#include "common/secure.h"

int main(int argc, char* argv[])
{
    kuvo::protectProcessMemory();
    if (!kuvo::checkDisplay("change"))
        return 1;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kuvo-change")));
    kuvo::setActiveCatalogue(kuvo::Catalogue::fromResource(QStringLiteral(":/catalogue/change.tsv")));
    kuvo::initLanguage();
    kuvo::installQtTranslations(kuvo::LangOffset);
    FrmChange window(kuvo::realPlatform(), kuvo::commandLineText(app.arguments()));
    window.show();
    return app.exec();
}
