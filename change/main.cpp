/*
 * Starts the desktop program with its name and text catalogue, and builds its one window from the
 * real platform and the command line as text.
 */
#include "change/ui/frmchange.h"
#include "common/core/app.h"
#include "common/widgets/platform/platform.h"
#include "common/widgets/program.h"

int main(int argc, char* argv[])
{
    return kuvo::runDesktopProgram(
        argc, argv, {"change", QStringLiteral("kuvo-change"), QStringLiteral(":/catalogue/change.tsv")},
        [](const QStringList& arguments) {
            return std::make_unique<FrmChange>(kuvo::realPlatform(), kuvo::commandLineText(arguments));
        });
}
