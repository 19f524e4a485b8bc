#include "restore_support.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/base/secure.h"

namespace kuvo::restore {

// The folders of a restore are kept open once opened or created: a tree of many
// files is not walked anew, level by level, for each of them. Levels are never
// followed through symbolic links, so a stored name cannot lead outside the
// output folder.
FolderCache::~FolderCache()
{
    for (const auto& [path, folder] : m_open)
        ::close(folder.fd);
}

int FolderCache::open(const QString& outputFolder, const QStringList& levels, QString& failedPath, int& error)
{
    QString key; // the folder levels, "/" after each
    int dir = lookup(key);
    if (dir < 0) {
        dir = ::open(QFile::encodeName(outputFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            error = errno;
            failedPath = outputFolder;
            return -1;
        }
        remember(key, dir);
    }
    for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
        key += levels[i] + QLatin1Char('/');
        if (const int known = lookup(key); known >= 0) {
            dir = known;
            continue;
        }
        const QByteArray level = QFile::encodeName(levels[i]);
        if (::mkdirat(dir, level.constData(), 0777) != 0 && errno != EEXIST) {
            error = errno;
            failedPath = outputFolder + key;
            return -1;
        }
        const int sub = ::openat(dir, level.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            error = errno;
            failedPath = outputFolder + key;
            return -1;
        }
        remember(key, sub);
        dir = sub;
    }
    return dir;
}

int FolderCache::lookup(const QString& key)
{
    const auto it = m_open.find(key);
    if (it == m_open.end())
        return -1;
    it->second.lastUse = ++m_uses;
    return it->second.fd;
}

// The least recently used folders are closed, never the ones on the path in hand.
void FolderCache::remember(const QString& key, int fd)
{
    if (m_open.size() >= kKept) {
        auto oldest = m_open.end();
        for (auto it = m_open.begin(); it != m_open.end(); ++it)
            if (!key.startsWith(it->first) &&
                (oldest == m_open.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;
        if (oldest != m_open.end()) {
            ::close(oldest->second.fd);
            m_open.erase(oldest);
        }
    }
    m_open[key] = {fd, ++m_uses};
}

int writeAll(int fd, Bytes data, std::uint64_t offset)
{
    const std::uint8_t* at = data.data();
    std::size_t left = data.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, at, left, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        at += n;
        left -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    secureZero(data);
    return error;
}

QByteArray numberedName(const QByteArray& name, int k)
{
    const QByteArray mark = " (" + QByteArray::number(k) + ')';
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0)
        return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

} // namespace kuvo::restore
