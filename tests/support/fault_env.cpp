/*
 * Gives fault tests real conditions under root: SmallDisk mounts a size-limited tmpfs over a
 * temporary folder, inside a private mount namespace when the kernel grants one. Unprivileged
 * switches this thread's file-system uid and gid to kUid while it lives. inChildHeldToPermissions
 * forks, strips the permission-overriding capabilities in the child, runs the work there and pipes
 * its bytes back. Each guard undoes only what its constructor managed to do, as its flags record.
 */
#include "fault_env.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kuvo::test {

namespace {

// A mount namespace of this process's own, where the kernel allows it (one
// thread only, the right to mount): mounts then end with the process.
void privateMounts()
{
    // The static runs the namespace switch once per process and later SmallDisks reuse it; if the
    // switch fails, mounts go into the caller's namespace.
    static const bool done = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
        // Nothing mounted here may reach the rest of the system.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)done;
}

} // namespace

SmallDisk::SmallDisk(const QString& size)
{
    if (!m_dir.isValid()) {
        why = QStringLiteral("no temporary folder");
        return;
    }
    privateMounts();
    const QByteArray options = "size=" + size.toLatin1() + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0)
        m_mounted = true;
    else
        why = QString::fromLocal8Bit(std::strerror(errno));
}

SmallDisk::~SmallDisk()
{
    // A detaching unmount succeeds even while files on the tmpfs are open, and it runs before
    // m_dir's own destructor removes the folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs vfs;
    if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &vfs) != 0)
        return -1;
    // Blocks free to unprivileged users times the fragment size, for example 1024 blocks of 4096
    // bytes give 4194304; -1 when statvfs fails.
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

Unprivileged::Unprivileged()
{
    // A non-root process is already held to permission bits, so nothing is switched.
    if (::geteuid() != 0) {
        m_active = true;
        return;
    }
    // Leaving fsuid 0 drops the file capabilities from this thread's effective set.
    ::setfsgid(kUid);
    ::setfsuid(kUid);
    m_switched = true;
    // setfsuid with an invalid id changes nothing and returns the current fsuid, which shows
    // whether the switch took.
    m_active = ::setfsuid(uid_t(-1)) == kUid;
}

Unprivileged::~Unprivileged()
{
    if (m_switched) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
}

namespace {

// Drops the capabilities that pass over permission bits, from every set.
bool dropPermissionOverrides()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // CAP_DAC_OVERRIDE is 1 and CAP_DAC_READ_SEARCH is 2, so both fall in data[0], as bits 0x2
        // and 0x4.
        const std::uint32_t bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

std::optional<QByteArray> inChildHeldToPermissions(const std::function<QByteArray()>& work, QString* why)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        // Threads the work starts inherit the sets of this, the only thread.
        if (!dropPermissionOverrides())
            ::_exit(2);
        // _exit ends the forked copy without running its static destructors or exit handlers; exit
        // code 0 is success, 1 a failed write and 2 a failed capability drop.
        const QByteArray result = work();
        ::_exit(writeAll(fds[1], result) ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray result;
    char buffer[65536];
    // The pipe is drained before waitpid, so a child that writes more than the pipe holds is not
    // left blocked; end of file comes once the child, the only other holder of the write end,
    // exits.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = WIFEXITED(status) && WEXITSTATUS(status) == 2
                   ? QStringLiteral("the capabilities that pass over permission bits cannot be dropped")
                   : QStringLiteral("the child process failed (status %1)").arg(status);
        return std::nullopt;
    }
    return result;
}

QString faultLibrary()
{
    return QStringLiteral(KUVO_TEST_FAULTS_LIB);
}

} // namespace kuvo::test
