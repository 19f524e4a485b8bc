/*
 * Starts the desktop program called crypt with its catalogue, and builds the FCrypt window from
 * the command-line arguments that follow the program path.
 */
#include "common/widgets/platform/platform.h"
#include "common/widgets/program.h"
#include "crypt/core/cmdline.h"
#include "crypt/ui/fcrypt.h"

int main(int argc, char* argv[])
{
    return kuvo::runDesktopProgram(
        argc, argv, {"crypt", QStringLiteral("kuvo-crypt"), QStringLiteral(":/catalogue/crypt.tsv")},
        [](const QStringList& arguments) {
            return std::make_unique<FCrypt>(kuvo::realPlatform(),
                                            kuvo::ParseCryptArguments(arguments.mid(1)));
        });
}
