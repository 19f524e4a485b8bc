#include <QCoreApplication>

#include "cli.h"
#include "common/base/secure.h"

int main(int argc, char* argv[])
{
    kuvo::protectProcessMemory();
    QCoreApplication app(argc, argv);
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return kuvo::cli::Run(arguments);
}
