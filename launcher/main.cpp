#include "common/widgets/platform/platform.h"
#include "common/widgets/program.h"
#include "launcher/form1.h"

int main(int argc, char* argv[])
{
    // No language read here: the wizard settles it itself, and on the very first start
    // detects it from the system, stores it and opens the about window.
    return kuvo::runDesktopProgram(
        argc, argv,
        {"varnhold", QStringLiteral("kuvo-security-tools"), QStringLiteral(":/catalogue/launcher.tsv"), true},
        [](const QStringList&) { return std::make_unique<Form1>(kuvo::realPlatform()); });
}
