// The rules of Crypt's input file list: which paths it takes, its two modes
// (kept in the list's tag), the directory scan and the suggested container name.
// The window shows the list; these rules know nothing of widgets.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace kuvo {

enum class ListMode {
    Empty,     // tag ""
    Files,     // tag "d": bare file names are stored
    Directory, // tag "v" + folder + "/": paths below folder are stored
};

QString FilesModeTag();
// folder gets a trailing "/" when it lacks one.
QString DirectoryModeTag(const QString& folder);
ListMode ModeOfTag(const QString& tag);
// The root folder of a directory-mode tag (ending in "/"), else empty.
QString DirectoryOfTag(const QString& tag);

// Every run of separators becomes one "/".
QString ReduceDoubledSeparators(QString path);
// The path up to and including its last "/"; empty when it has none.
QString FolderOf(const QString& path);
// Follows a symbolic link: a folder the user names through a link is a folder.
bool IsDirectory(const QString& path);
// folder (ending in "/") + 8 random letters "a"-"z" and digits + ".kuvo".
QString MakeContainerName(const QString& folder);

class InputFileList {
public:
    // The only way an entry is added. False for the empty path and for a
    // path already listed (compared exactly, after reducing doubled separators).
    bool AddUniqueFile(const QString& path);
    // A path as the file system gave it, which need not be UTF-8: these bytes
    // are what is opened and stored, never a re-encoding of them.
    bool AddUniqueNative(const QByteArray& path);
    // A file a folder scan found: were it swapped for a link before the run
    // reads it, the link is not followed.
    bool AddScannedNative(const QByteArray& path);
    void removeAt(int index);
    void clear();

    // The entries as shown, and as the file system names them.
    const QStringList& entries() const { return m_entries; }
    const QList<QByteArray>& natives() const { return m_natives; }
    // Per entry: found by a folder scan rather than named by the user.
    const QList<bool>& scanned() const { return m_scanned; }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    const QString& tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    ListMode mode() const { return ModeOfTag(m_tag); }

    // Directory mode's root as the file system names it; empty means the tag's folder.
    const QByteArray& nativeRoot() const { return m_nativeRoot; }
    void setNativeRoot(const QByteArray& root) { m_nativeRoot = root; }

private:
    bool add(const QString& shown, const QByteArray& native, bool scanned);

    QStringList m_entries;
    QList<QByteArray> m_natives;
    QList<bool> m_scanned;
    QSet<QByteArray> m_index;
    QString m_tag;
    QByteArray m_nativeRoot;
};

// Something a folder scan did not take, and why.
struct LeftOut {
    enum class Reason {
        Link,       // a symbolic link: never followed
        Unreadable, // a folder that could not be opened or listed
        Special,    // a pipe, device or socket
    };
    QString path;
    Reason reason = Reason::Link;
    int error = 0; // errno for Unreadable
};

// "path: reason" in the catalogue's words, one line per item.
QString DescribeLeftOut(const LeftOut& item);

struct TreeScanHooks {
    // Called after each file and each folder step; the window processes events here.
    std::function<void()> yield;
    // Looked at once per folder: a cancelled scan keeps what it found.
    std::function<bool()> cancelled;
    // Called for each path the list took.
    std::function<void(const QString&)> added;
};

struct TreeScan {
    int added = 0;
    QList<LeftOut> leftOut;
};

// Adds every regular file below folder, depth first, each folder's items in
// name order. Symbolic links below folder are not followed (no loops, nothing
// outside the tree); they, other special files and folders that cannot be
// read are left out and named in the result.
TreeScan AddDirectoryTree(InputFileList& list, const QString& folder, const TreeScanHooks& hooks = {});
TreeScan AddDirectoryTree(InputFileList& list, const QByteArray& nativeFolder,
                          const TreeScanHooks& hooks = {});

} // namespace kuvo
