/*
 * Gives each container run a private folder tree and checks it afterwards. The constructor makes a
 * fresh jail folder holding base/, and base/outside/canary with known bytes. prepare must run
 * before each run: it writes the container and rebuilds out/ with two relative links pointing into
 * outside/. check then aborts if anything beside out/ appeared, vanished or changed, and gathers
 * the plain files under out/ by relative path without following links. QuietUi and fuzzKey supply
 * the fixed answers and key the targets pass to the restore and list calls.
 */
#include "container_sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_support.h"

namespace kuvo::fuzz {

namespace {

// check compares the canary file against these bytes after every run.
const QByteArray kCanary = "outside: never to be touched";

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// An entry already gone counts as removed; any other failure returns -1, which makes nftw stop.
int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    return ::remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

// Removes a tree without following any link in it.
void removeTree(const QString& path)
{
    ::nftw(native(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A file that cannot be opened aborts the run rather than reading as empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly), show(path));
    return f.readAll();
}

// A folder that cannot be opened gives an empty list. The sort lets check compare the result with
// literal lists.
QStringList namesIn(const QString& folder)
{
    QStringList names;
    if (DIR* dir = ::opendir(native(folder).constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names << QFile::decodeName(name);
        }
        ::closedir(dir);
    }
    names.sort();
    return names;
}

// Everything below folder, without following links.
void walk(const QString& folder, const QString& relative, std::map<QString, QByteArray>& files)
{
    // Keys in files use '/' between levels, as in "sub/a.txt", with no leading slash.
    for (const QString& name : namesIn(folder + relative)) {
        const QString rel = relative + name;
        const QString path = folder + rel;
        struct stat st;
        // lstat, not stat, so a link is examined itself and never its target.
        FUZZ_CHECK(::lstat(native(path).constData(), &st) == 0, show(path));
        if (S_ISDIR(st.st_mode)) {
            walk(folder, rel + '/', files);
        } else if (S_ISLNK(st.st_mode)) {
            // Only the two planted links, pointing where they were planted.
            const QString target = QFile::symLinkTarget(path);
            // Only the two links prepare planted may appear, under their own names and with their
            // own targets; any other link aborts.
            FUZZ_CHECK((rel == "link" && QFileInfo(target).fileName() == "outside") ||
                           (rel == "flink" && QFileInfo(target).fileName() == "canary"),
                       "a link restored: " + show(rel));
        } else {
            // Anything that is neither folder, link nor regular file (a fifo, socket or device)
            // aborts.
            FUZZ_CHECK(S_ISREG(st.st_mode), "not a plain file: " + show(rel));
            files[rel] = readAll(path);
        }
    }
}

} // namespace

Sandbox::Sandbox()
{
    // KUVO_FUZZ_TMP wins; otherwise /dev/shm when it exists, else the system temporary folder.
    QString root = qEnvironmentVariable("KUVO_FUZZ_TMP");
    if (root.isEmpty())
        root = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QByteArray pattern = native(root + "/kuvo-fuzz-XXXXXX");
    // mkdtemp replaces the XXXXXX inside pattern in place, so pattern then holds the folder it
    // made.
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, pattern.toStdString());
    m_jail = QFile::decodeName(pattern);
    m_base = m_jail + "/base";
    FUZZ_CHECK(QDir().mkpath(m_base + "/outside"));
    QFile canary(m_base + "/outside/canary");
    FUZZ_CHECK(canary.open(QIODevice::WriteOnly) && canary.write(kCanary) == kCanary.size());
}

Sandbox::~Sandbox()
{
    removeTree(m_jail);
}

void Sandbox::prepare(const QByteArray& bytes)
{
    // The earlier out/ goes first, so files restored by one run cannot meet the next.
    removeTree(m_base + "/out");
    FUZZ_CHECK(QDir().mkdir(m_base + "/out"));
    // The targets are relative, so from base/out/ they resolve to base/outside and
    // base/outside/canary.
    FUZZ_CHECK(::symlink("../outside", native(m_base + "/out/link").constData()) == 0);
    FUZZ_CHECK(::symlink("../outside/canary", native(m_base + "/out/flink").constData()) == 0);
    QFile f(container());
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
}

std::map<QString, QByteArray> Sandbox::check() const
{
    // The jail must hold only base, and base exactly the container, out and outside.
    FUZZ_CHECK(namesIn(m_jail) == QStringList{"base"}, show(namesIn(m_jail).join(',')));
    FUZZ_CHECK(namesIn(m_base) == (QStringList{"c.kuvo", "out", "outside"}), show(namesIn(m_base).join(',')));
    FUZZ_CHECK(namesIn(m_base + "/outside") == QStringList{"canary"},
               show(namesIn(m_base + "/outside").join(',')));
    FUZZ_CHECK(readAll(m_base + "/outside/canary") == kCanary, "the file outside was written");
    std::map<QString, QByteArray> restored;
    // The trailing slash lets walk append relative names directly.
    walk(m_base + "/out/", QString(), restored);
    return restored;
}

const CipherKey& fuzzKey()
{
    // Derived once on first use; every later call returns the same key.
    static const CipherKey key = *PassphraseToKey(u"kuvo fuzzing key");
    return key;
}

void QuietUi::showError(const QString& text)
{
    // An empty message aborts; each error is counted for the targets' checks.
    FUZZ_CHECK(!text.isEmpty());
    ++errors;
}

void QuietUi::entryNote(const QString& detail)
{
    // Notes are counted the same way, and an empty one aborts.
    FUZZ_CHECK(!detail.isEmpty());
    ++notes;
}

} // namespace kuvo::fuzz
