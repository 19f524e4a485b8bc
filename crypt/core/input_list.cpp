/*
 * Implements the input list's rules: the tags that mark files or directory mode, separator
 * cleanup, random container names, and the list itself. The list keeps the shown texts, the native
 * byte paths and the scan flags as parallel lists, plus a set of natives for duplicate checks. All
 * three public adders go through add, so the parallel lists always grow together. AddDirectoryTree
 * opens the chosen folder and walks it with the Scan helper, which uses descriptor-relative calls,
 * adds regular files as scanned entries and records links, special files and unreadable folders as
 * LeftOut items.
 */
#include "input_list.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/base/secure.h"
#include "common/core/catalogue.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

namespace kuvo {

QString FilesModeTag()
{
    return QStringLiteral("d");
}

QString DirectoryModeTag(const QString& folder)
{
    QString root = folder;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return QLatin1Char('v') + root;
}

ListMode ModeOfTag(const QString& tag)
{
    // Directory mode needs at least one character after the "v"; a bare "v", like any other
    // non-empty tag, counts as files mode.
    if (tag.size() >= 2 && tag.startsWith(QLatin1Char('v')))
        return ListMode::Directory;
    if (tag.isEmpty())
        return ListMode::Empty;
    return ListMode::Files;
}

QString DirectoryOfTag(const QString& tag)
{
    // mid(1) drops the leading "v", so "v/home/a/" gives "/home/a/".
    return ModeOfTag(tag) == ListMode::Directory ? tag.mid(1) : QString();
}

QString ReduceDoubledSeparators(QString path)
{
    // One replace pass is not enough: "a///b" becomes "a//b" first, so the loop runs until no pair
    // is left, giving "a/b".
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/x/y.txt" gives "/x/" (slash kept); "y.txt" gives an empty string.
    return slash < 0 ? QString() : path.left(slash + 1);
}

bool IsDirectory(const QString& path)
{
    struct stat st;
    // stat, not lstat, so a link that points to a folder counts as a folder.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString MakeContainerName(const QString& folder)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = folder;
    int made = 0;
    // A byte rejected by the 252 test makes no character, so a batch of 16 may leave fewer than
    // eight made and another batch is drawn.
    while (made < 8) {
        std::uint8_t bytes[16];
        randomBytes(bytes, sizeof bytes);
        for (std::uint8_t b : bytes) {
            // 252 = 7 * 36: dropping the rest keeps every character equally likely.
            if (b >= 252 || made == 8)
                continue;
            name += QLatin1Char(kAlphabet[b % 36]);
            ++made;
        }
    }
    return name + QLatin1String(".kuvo");
}

bool InputFileList::AddUniqueFile(const QString& path)
{
    const QString entry = ReduceDoubledSeparators(path);
    // The native form is the encoded text after reduction; a user-named path is not marked as
    // scanned.
    return add(entry, QFile::encodeName(entry), false);
}

namespace {

QByteArray withSingleSeparators(QByteArray native)
{
    while (native.contains("//"))
        native.replace("//", "/");
    return native;
}

} // namespace

bool InputFileList::AddUniqueNative(const QByteArray& path)
{
    const QByteArray native = withSingleSeparators(path);
    return add(QFile::decodeName(native), native, false);
}

bool InputFileList::AddScannedNative(const QByteArray& path)
{
    const QByteArray native = withSingleSeparators(path);
    return add(QFile::decodeName(native), native, true);
}

bool InputFileList::add(const QString& shown, const QByteArray& native, bool scanned)
{
    // Duplicates are judged on the native bytes, so two texts that encode to the same bytes are
    // one entry.
    if (native.isEmpty() || m_index.contains(native))
        return false;
    m_entries.append(shown);
    m_natives.append(native);
    m_scanned.append(scanned);
    m_index.insert(native);
    return true;
}

void InputFileList::removeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    m_entries.removeAt(index);
    m_scanned.removeAt(index);
    // takeAt hands back the native so the same bytes leave the index, keeping the index in step
    // with the lists.
    m_index.remove(m_natives.takeAt(index));
    // Emptying the list also drops the tag and native root, so the next add starts from the empty
    // mode.
    if (m_entries.isEmpty()) {
        m_tag.clear();
        m_nativeRoot.clear();
    }
}

void InputFileList::clear()
{
    m_entries.clear();
    m_natives.clear();
    m_scanned.clear();
    m_index.clear();
    m_tag.clear();
    m_nativeRoot.clear();
}

QString DescribeLeftOut(const LeftOut& item)
{
    QString reason;
    switch (item.reason) {
    case LeftOut::Reason::Link:
        reason = LoadText(txt::LeftOutLink);
        break;
    case LeftOut::Reason::Unreadable:
        reason = LoadText(txt::LeftOutUnreadable, QString::fromLocal8Bit(std::strerror(item.error)));
        break;
    case LeftOut::Reason::Special:
        reason = LoadText(txt::LeftOutSpecial);
        break;
    }
    return item.path + QLatin1String(": ") + reason;
}

namespace {

// Carries the list being filled, the caller's hooks and the running tally through the recursive
// walk.
struct Scan {
    InputFileList& list;
    const TreeScanHooks& hooks;
    TreeScan result;

    void yield() const
    {
        if (hooks.yield)
            hooks.yield();
    }

    void leaveOut(const QByteArray& path, LeftOut::Reason reason, int error = 0)
    {
        result.leftOut.append({QFile::decodeName(path), reason, error});
    }

    // fd is an open folder, owned by this call; path is its native name ending in "/".
    void folder(int fd, const QByteArray& path)
    {
        if (hooks.cancelled && hooks.cancelled()) {
            ::close(fd);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            leaveOut(path, LeftOut::Reason::Unreadable, errno);
            ::close(fd);
            return;
        }
        std::vector<std::string> names;
        // errno is reset before each readdir so a null return with errno 0 means the end of the
        // folder, not a failure.
        errno = 0;
        while (dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
            errno = 0;
        }
        // A read error keeps the names gathered so far: the folder is noted as unreadable, yet
        // those names are still scanned.
        if (errno != 0)
            leaveOut(path, LeftOut::Reason::Unreadable, errno);
        // Byte-wise sort makes the added order independent of the order readdir returns.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            struct stat st;
            const QByteArray child = path + QByteArray::fromStdString(name);
            // AT_SYMLINK_NOFOLLOW makes a link report itself rather than its target, so the
            // S_ISLNK branch below can see it.
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) // a folder that may be listed but not searched
                    leaveOut(child, LeftOut::Reason::Unreadable, errno);
                continue; // else vanished meanwhile
            }
            if (S_ISDIR(st.st_mode)) {
                // O_NOFOLLOW: a folder swapped for a link after it was seen is not entered.
                const int sub =
                    ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                // Recursing here makes the walk depth first: a subfolder's files are added before
                // the next sibling of this folder.
                if (sub >= 0)
                    folder(sub, child + '/');
                else
                    leaveOut(child,
                             errno == ELOOP || errno == ENOTDIR ? LeftOut::Reason::Link
                                                                : LeftOut::Reason::Unreadable,
                             errno);
            } else if (S_ISREG(st.st_mode)) {
                // A path already listed returns false and is neither counted nor passed to the
                // added hook.
                if (list.AddScannedNative(child)) {
                    ++result.added;
                    if (hooks.added)
                        hooks.added(list.entries().last());
                }
            } else if (S_ISLNK(st.st_mode)) {
                leaveOut(child, LeftOut::Reason::Link);
            } else {
                leaveOut(child, LeftOut::Reason::Special);
            }
            // Runs after every item, including the ones left out.
            yield();
        }
        ::closedir(dir);
    }
};

} // namespace

TreeScan AddDirectoryTree(InputFileList& list, const QByteArray& nativeFolder, const TreeScanHooks& hooks)
{
    // The trailing "/" lets children be formed as root plus name.
    QByteArray root = nativeFolder;
    if (!root.endsWith('/'))
        root += '/';
    Scan scan{list, hooks, {}};
    // The folder the user chose is entered even when it is reached through a link.
    const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A root that cannot be opened yields a result with no additions and one unreadable item.
    if (fd < 0) {
        scan.leaveOut(root, LeftOut::Reason::Unreadable, errno);
        return scan.result;
    }
    // folder takes ownership of fd and closes it on every path.
    scan.folder(fd, root);
    return scan.result;
}

TreeScan AddDirectoryTree(InputFileList& list, const QString& folder, const TreeScanHooks& hooks)
{
    // The text path is encoded to native bytes and walked like any native folder.
    return AddDirectoryTree(list, QFile::encodeName(folder), hooks);
}

} // namespace kuvo
