#include <QCoreApplication>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "cli.h"
#include "common/base/secure.h"

int main(int argc, char* argv[])
{
    // A standard stream that was closed leaves its number free for the next file
    // opened, and what was meant for the stream would land in that file. /dev/null
    // holds each such number, opened the wrong way round so that using it fails
    // and is reported instead of going nowhere.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
    kuvo::protectProcessMemory();
    QCoreApplication app(argc, argv);
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return kuvo::cli::Run(arguments);
}
