#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#include "qtplatform.h"

namespace kuvo {

struct XdgMailer::Private {
    // The mail program may read an attachment long after xdg-email has returned
    // (Thunderbird reads it when the user presses Send), so every copy stays until
    // the mailer goes away at program exit.
    std::vector<std::unique_ptr<QTemporaryDir>> attachmentDirs;
    // xdg-email reports its failures within moments; when it is still running after
    // this, it has started a mail program that keeps it waiting until it exits.
    int waitLimitMs = 5000;
    // Such xdg-email processes, reaped once they end. Nothing of them is kept but
    // the number: at exit they simply live on, and the mail program with them.
    std::vector<pid_t> stillRunning;

    void reapFinished()
    {
        std::erase_if(stillRunning, [](pid_t pid) {
            int status = 0;
            return ::waitpid(pid, &status, WNOHANG) != 0; // ended, or no longer ours to wait for
        });
    }
    ~Private() { reapFinished(); }
};

XdgMailer::XdgMailer() : d(std::make_unique<Private>()) {}

XdgMailer::~XdgMailer() = default;

void XdgMailer::setWaitLimit(int milliseconds)
{
    d->waitLimitMs = milliseconds;
}

namespace {

MailResult failed(const QString& reason)
{
    return {MailResult::Status::Failed, reason};
}

QString describeExitCode(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("The mail request was not understood by xdg-email.");
    case 2:
        return QStringLiteral("The attachment could not be found.");
    case 3:
        return QStringLiteral("No mail program is set up on this desktop.");
    case 4:
        return QStringLiteral("The mail program could not be started.");
    case 5:
        return QStringLiteral("The attachment could not be read.");
    default:
        return QStringLiteral("xdg-email ended with code %1.").arg(code);
    }
}

// Starts the program with its output on /dev/null and nothing of this
// process but its environment: no descriptors, default signal handling.
// The process id, or -1 with the error in *error.
pid_t spawnQuietly(const QString& exe, const QStringList& args, int* error)
{
    std::vector<QByteArray> encoded{QFile::encodeName(exe)};
    for (const QString& a : args)
        encoded.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    *error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return *error == 0 ? pid : -1;
}

// Waits up to limitMs for the process to end, keeping a window painting meanwhile
// (but taking no clicks or keys). True with its wait status once it has ended.
bool waitAWhile(pid_t pid, int limitMs, int* status)
{
    const auto ended = [&] {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno == ECHILD) {
            *status = 0; // reaped elsewhere (SIGCHLD ignored): its verdict is gone
            return true;
        }
        return false;
    };
    if (ended())
        return true;
    QElapsedTimer clock;
    clock.start();
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer poll;
        bool done = false;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            done = ended();
            if (done || clock.elapsed() >= limitMs)
                loop.quit();
        });
        poll.start(20);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return done;
    }
    while (clock.elapsed() < limitMs) {
        ::usleep(20000);
        if (ended())
            return true;
    }
    return false;
}

} // namespace

MailResult XdgMailer::send(const MailMessage& message)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (exe.isEmpty())
        return failed(
            QStringLiteral("No mail program could be found (xdg-email from xdg-utils is missing)."));

    QStringList args = {QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                        QStringLiteral("--body"), message.body};

    if (!message.attachmentPath.isEmpty()) {
        const QFileInfo source(message.attachmentPath);
        if (!source.isFile())
            return failed(QStringLiteral("The attachment could not be found."));
        // The recipient sees the copy's file name; never let it reach outside the folder.
        QString name = QFileInfo(message.attachmentName).fileName();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            name = source.fileName();

        auto dir = std::make_unique<QTemporaryDir>(
            QDir(QDir::tempPath()).filePath(QStringLiteral("kuvo-mail-XXXXXX")));
        if (!dir->isValid())
            return failed(
                QStringLiteral("No temporary folder for the attachment: %1").arg(dir->errorString()));
        QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString copy = dir->filePath(name);
        // A second name for the same file costs nothing, however large the container;
        // only across file systems is it really copied (keeping the copy private).
        if (::link(QFile::encodeName(source.absoluteFilePath()).constData(),
                   QFile::encodeName(copy).constData()) != 0) {
            QFile in(source.absoluteFilePath());
            if (!in.copy(copy))
                return failed(QStringLiteral("The attachment could not be copied: %1").arg(in.errorString()));
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        }
        args << QStringLiteral("--attach") << copy;
        d->attachmentDirs.push_back(std::move(dir));
    }

    // xdg-email may outlive this call (it waits for a mail program it started
    // itself) and even the program: it is started so that nothing of it needs
    // freeing, and is never killed with the mail program it waits for.
    d->reapFinished();
    int error = 0;
    const pid_t pid = spawnQuietly(exe, args, &error);
    if (pid < 0)
        return failed(QStringLiteral("xdg-email could not be started: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(error))));
    int status = 0;
    if (!waitAWhile(pid, d->waitLimitMs, &status)) {
        d->stillRunning.push_back(pid);
        return {}; // the mail program is up and holds the message
    }
    if (!WIFEXITED(status))
        return failed(QStringLiteral("xdg-email ended abnormally."));
    // xdg-email returns as soon as the mail program has the message: whether the
    // user then sends it or closes the compose window cannot be seen from here, so
    // a cancel is never reported (and so never shown as an error).
    if (WEXITSTATUS(status) != 0)
        return failed(describeExitCode(WEXITSTATUS(status)));
    return {};
}

} // namespace kuvo
