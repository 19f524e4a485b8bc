#include <QApplication>
#include <QIcon>

#include "change/ui/frmchange.h"
#include "common/core/app.h"
#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/widgets/qttranslations.h"
#include "common/base/secure.h"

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
