#include "filelist.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/core/qtcodec.h"

namespace kuvo::change {

namespace {

// Lists folder's entries that are not folders; stops after the first when
// firstOnly. 0, or the errno that kept the folder from being read.
int listFolder(const QString& folder, bool firstOnly, const std::function<void()>& yield, QStringList* names)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno;
    const int fd = ::dirfd(dir);
    int err = 0;
    bool unnamable = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            err = errno;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(fd, name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) // a sub-folder, or a link to one
                continue;
        } else if (errno == ENOENT || errno == ELOOP) {
            // A link that leads nowhere is listed; an entry gone meanwhile is not.
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
        } else {
            err = errno; // for example a folder that may be listed but not entered
            break;
        }
        // A name that is not UTF-8 would read back as another name, which might be a
        // file of its own: the folder is not taken rather than a file mistaken.
        if (!nameReadsBack(name)) {
            unnamable = true;
            continue;
        }
        if (names) {
            *names << QFile::decodeName(name);
            if (yield && names->size() % 64 == 0)
                yield();
        }
        if (firstOnly)
            break;
    }
    ::closedir(dir);
    return err ? err : unnamable ? EILSEQ : 0;
}

QString describe(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

QString normalizeListPath(const QString& path)
{
    QString p = path;
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    return p;
}

bool IsDirectory(const QString& path)
{
    // A link is an entry of its own, removed itself: the folder it leads to is entered
    // only when named as one, with a slash at the end.
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList plainFilesIn(const QString& folder, const std::function<void()>& yield, QString* error)
{
    QStringList names;
    if (const int err = listFolder(folder, false, yield, &names)) {
        if (error)
            *error = describe(err);
        return {};
    }
    std::sort(names.begin(), names.end());
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths << prefix + name;
    return paths;
}

QSet<QString> namesNotUtf8(const QString& folder)
{
    QSet<QString> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (!nameReadsBack(entry->d_name))
            names.insert(QFile::decodeName(entry->d_name));
    ::closedir(dir);
    return names;
}

QString folderReadError(const QString& folder)
{
    const int err = listFolder(folder, true, {}, nullptr);
    return err ? describe(err) : QString();
}

} // namespace kuvo::change
