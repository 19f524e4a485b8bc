#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/base/secure.h"

namespace kuvo::container {

namespace {

QByteArray randomTempName()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t bytes[12];
    randomBytes(bytes, sizeof bytes);
    QByteArray name(".kuvo-");
    for (std::uint8_t b : bytes)
        name += kAlphabet[b % 36];
    return name + ".part";
}

} // namespace

namespace {

constexpr char kTempPrefix[] = ".kuvo-";
constexpr char kTempSuffix[] = ".part";

// The mode a file created with 0666 would get: the umask applies.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        mode_t mask = 022;
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[128];
            while (std::fgets(line, sizeof line, f)) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = mode_t(value);
                    break;
                }
            }
            std::fclose(f);
        }
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

} // namespace

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::isTemporaryName(const QByteArray& name)
{
    return name.startsWith(kTempPrefix) && name.endsWith(kTempSuffix) &&
           name.size() == qsizetype(sizeof kTempPrefix - 1 + 12 + sizeof kTempSuffix - 1);
}

int OutputFile::removeStaleTemporaries(int dirFd)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return 0;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    int removed = 0;
    while (dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (!isTemporaryName(name))
            continue;
        // A run that is still writing holds the lock.
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(dirFd, name.constData(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool OutputFile::create(int dirFd, const QByteArray& finalName, int* error)
{
    discard();
    m_dirFd = dirFd;
    m_finalName = finalName;
    // Unnamed, it can be created with the mode a new file gets: nobody can open it meanwhile.
    // The umask is applied here as well, since kernels before 5.19 leave it out for O_TMPFILE
    // on file systems without ACLs.
    const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode());
    if (fd >= 0) {
        // No name, so nothing for other runs to remove; it is locked only if it
        // replaces a file, for the moment it has a temporary name (commit()).
        m_fd = fd;
        m_unnamed = true;
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = errno;
        return false;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temp = randomTempName();
        const int named =
            ::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (named >= 0) {
            // Held until the file is committed or gone: later runs leave it alone meanwhile.
            ::flock(named, LOCK_EX);
            m_fd = named;
            m_unnamed = false;
            m_tempName = temp;
            return true;
        }
        if (errno != EEXIST) {
            *error = errno;
            return false;
        }
    }
    *error = EEXIST;
    return false;
}

// Gives the unnamed file a name in the folder; EEXIST when the name is taken.
bool OutputFile::linkInto(const QByteArray& name, int* error)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd);
    if (::linkat(AT_FDCWD, proc, m_dirFd, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == ENOENT && ::linkat(m_fd, "", m_dirFd, name.constData(), AT_EMPTY_PATH) == 0)
        return true; // no /proc mounted
    *error = errno;
    return false;
}

bool OutputFile::commit(bool replace, bool durable, int* error)
{
    if (m_fd < 0) {
        *error = EBADF;
        return false;
    }
    const auto fail = [&](int e) {
        *error = e;
        discard();
        return false;
    };
    if (!m_unnamed && ::fchmod(m_fd, newFileMode()) != 0)
        return fail(errno);
    if (durable && ::fdatasync(m_fd) != 0)
        return fail(errno);
    if (m_unnamed) {
        if (!replace) {
            if (!linkInto(m_finalName, error))
                return fail(*error);
        } else {
            // There is no linking over a name: link beside it, then rename over it.
            // Locked meanwhile, so other runs leave the temporary name alone.
            ::flock(m_fd, LOCK_EX);
            QByteArray temp;
            int e = EEXIST;
            for (int attempt = 0; attempt < 16 && e == EEXIST; ++attempt) {
                temp = randomTempName();
                e = linkInto(temp, error) ? 0 : *error;
            }
            if (e != 0)
                return fail(e);
            if (::renameat(m_dirFd, temp.constData(), m_dirFd, m_finalName.constData()) != 0) {
                e = errno;
                ::unlinkat(m_dirFd, temp.constData(), 0);
                return fail(e);
            }
        }
    } else {
        int rc;
        if (replace) {
            rc = ::renameat(m_dirFd, m_tempName.constData(), m_dirFd, m_finalName.constData());
        } else {
            rc = ::renameat2(m_dirFd, m_tempName.constData(), m_dirFd, m_finalName.constData(),
                             RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // File systems without RENAME_NOREPLACE: a hard link never replaces either.
                rc = ::linkat(m_dirFd, m_tempName.constData(), m_dirFd, m_finalName.constData(), 0);
                if (rc == 0)
                    ::unlinkat(m_dirFd, m_tempName.constData(), 0);
            }
        }
        if (rc != 0)
            return fail(errno);
        m_tempName.clear();
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0) {
        *error = errno;
        return false;
    }
    if (durable)
        ::fsync(m_dirFd);
    return true;
}

void OutputFile::discard()
{
    if (!m_tempName.isEmpty()) {
        ::unlinkat(m_dirFd, m_tempName.constData(), 0);
        m_tempName.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd); // an unnamed file vanishes with its last descriptor
        m_fd = -1;
    }
}

} // namespace kuvo::container
