#include <QApplication>
#include <QIcon>

#include "common/core/app.h"
#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/widgets/qttranslations.h"
#include "common/base/secure.h"
#include "crypt/core/cmdline.h"
#include "crypt/ui/fcrypt.h"

int main(int argc, char* argv[])
{
    kuvo::protectProcessMemory();
    if (!kuvo::checkDisplay("crypt"))
        return 1;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kuvo-crypt")));
    kuvo::setActiveCatalogue(kuvo::Catalogue::fromResource(QStringLiteral(":/catalogue/crypt.tsv")));
    kuvo::initLanguage();
    kuvo::installQtTranslations(kuvo::LangOffset);
    FCrypt window(kuvo::realPlatform(), kuvo::ParseCryptArguments(app.arguments().mid(1)));
    window.show();
    return app.exec();
}
