#include "delvsitr.h"

#include <QFile>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/base/light_sequence.h"
#include "common/core/catalogue.h"
#include "texts_change.h"

namespace kuvo::change {

namespace txt = kuvo::texts::change;

namespace {

constexpr int kOpenForWriting = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

QString describe(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString failure(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(path, reason);
}

// Runs disk work off the window's thread, so a long write or sync never freezes
// it, and lets the caller's yield run meanwhile.
int offTheCallersThread(const std::function<int()>& work, const std::function<void()>& yield)
{
    try {
        std::future<int> pending = std::async(std::launch::async, work);
        while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (yield)
                yield();
        }
        return pending.get();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const std::system_error&) {
        return work(); // no thread to be had: work here
    }
}

struct Entry {
    enum Kind { Missing, Regular, Link, Special } kind = Missing;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    nlink_t links = 0;
};

// One file of the run, under every name the list gives it (hard links both listed).
struct Item {
    QStringList names;
};

// Sets the mode of the very file seen, a read-only file's too; false when it could not.
bool setMode(const QByteArray& path, const Entry& seen, mode_t mode)
{
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    bool viaProc = false;
    if (fd < 0 && errno == EACCES) {
        // Not even readable: an O_PATH descriptor still names the very file.
        fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        viaProc = true;
    }
    if (fd < 0)
        return false;
    struct stat st;
    bool done = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == seen.dev && st.st_ino == seen.ino) {
        if (viaProc) {
            char proc[64];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
            done = ::chmod(proc, mode) == 0;
        } else {
            done = ::fchmod(fd, mode) == 0;
        }
    }
    ::close(fd);
    return done;
}

Entry inspect(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return {Entry::Link, st.st_dev, st.st_ino};
    if (!S_ISREG(st.st_mode))
        return {Entry::Special, st.st_dev, st.st_ino};
    return {Entry::Regular, st.st_dev, st.st_ino, st.st_mode & 07777, st.st_nlink};
}

// The directory entry a path names: its folder's identity and its last part,
// so "d/x.txt" and "d/./x.txt" are known as one.
QString entryKey(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : path.left(std::max<qsizetype>(slash, 1));
    const QString name = path.mid(slash + 1);
    struct stat st;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        ::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return QLatin1String("path:") + path;
    return QStringLiteral("%1:%2:").arg(st.st_dev).arg(st.st_ino) + name;
}

// The list as files: a name given twice is dropped, the names of one regular
// file (by device and inode) are gathered under its first, so that each file
// is erased once and no later name finds its file gone.
QList<Item> collect(const QStringList& list)
{
    QList<Item> items;
    QSet<QString> entries;
    std::map<std::pair<dev_t, ino_t>, qsizetype> files;
    for (const QString& path : list) {
        const QString key = entryKey(path);
        if (entries.contains(key))
            continue;
        entries.insert(key);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            const auto [it, added] = files.emplace(std::make_pair(st.st_dev, st.st_ino), items.size());
            if (!added) {
                items[it->second].names << path;
                continue;
            }
        }
        items << Item{{path}};
    }
    return items;
}

// A rename that never replaces an existing file.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // Filesystems without RENAME_NOREPLACE: a new hard link never replaces either.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    if (::unlink(from.constData()) != 0) {
        const int err = errno;
        ::unlink(to.constData());
        errno = err;
        return -1;
    }
    return 0;
}

class Run {
public:
    Run(Strength strength, EraseUi& ui, const EraseOptions& options)
        : m_strength(strength), m_ui(ui), m_options(options),
          m_writer(options.writer ? *options.writer : m_defaultWriter),
          m_lights([&ui](bool red, bool yellow, bool green) { ui.setLights(red, yellow, green); }),
          m_step(FileStep(ui.fileBarWidth(), m_strength))
    {
    }

    EraseReport exec(QStringList& list);

private:
    enum class Outcome { Overwritten, LeftLinked, Failed };
    // A name that could not be removed; only the last file handled keeps it pending.
    struct Pending {
        QString line;
        bool stillThere = true;
    };

    void advance()
    {
        m_bar += m_step;
        m_ui.setFileBar(m_bar);
    }
    void askAboutLinkedFiles(const QList<Item>& items);
    Outcome overwrite(const Item& item, const Entry& entry, QString* error);
    QString giveSpaceBack(int fd, blkcnt_t blocksBefore);
    void remove(const Item& item, bool overwritten, int index, int count);
    void nameNotRemoved(const QString& path, const QString& renamedTo, int err, bool overwritten);
    qint64 now() const
    {
        if (m_options.msecsSinceMidnight)
            return m_options.msecsSinceMidnight();
        return QTime::currentTime().msecsSinceStartOfDay();
    }

    const Strength m_strength;
    EraseUi& m_ui;
    const EraseOptions& m_options;
    PassWriter m_defaultWriter;
    PassWriter& m_writer;
    LightSequence m_lights;
    const int m_step;
    int m_bar = 1;
    bool m_overwriteLinked = false;
    QList<Pending> m_pending;
    QStringList m_notDeleted; // earlier files whose names could not be removed
    EraseReport m_report;
};

void Run::askAboutLinkedFiles(const QList<Item>& items)
{
    if (m_strength < Strength::Once)
        return; // nothing is overwritten: removing a name leaves the others as they are
    QStringList lines;
    for (const Item& item : items) {
        struct stat st;
        if (::lstat(QFile::encodeName(item.names.first()).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink > nlink_t(item.names.size()))
            lines << QStringLiteral("%1 (%2 %3)")
                         .arg(item.names.first(), LoadText(txt::OtherNames))
                         .arg(qint64(st.st_nlink) - item.names.size());
    }
    if (!lines.isEmpty())
        m_overwriteLinked = m_ui.overwriteLinked(LoadText(txt::LinkedFiles) + QLatin1Char('\n') +
                                                 lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                                                 LoadText(txt::OverwriteLinked));
}

Run::Outcome Run::overwrite(const Item& item, const Entry& entry, QString* error)
{
    const QString& path = item.names.first();
    const QByteArray native = QFile::encodeName(path);
    m_ui.setStatus(LoadText(txt::OpeningFile));
    // Names outside the list share this content: written only when the user said so.
    // Decided before anything about the file changes, and again once it is open.
    const auto leftLinked = [&](nlink_t links) {
        const qint64 others = qint64(links) - item.names.size();
        if (others <= 0 || m_overwriteLinked)
            return false;
        m_report.linkedLeft << EraseReport::Linked{path, others};
        return true;
    };
    if (leftLinked(entry.links))
        return Outcome::LeftLinked;
    // The owner may write a file it could not before, so a read-only file is erased
    // too; a file that stays after all gets its mode back, without set-id bits once
    // a pass has written part of it.
    const bool madeWritable = !(entry.mode & S_IWUSR) && setMode(native, entry, entry.mode | S_IWUSR);
    const auto keepMode = [&](int fd, bool written = false) {
        const mode_t mode = written ? entry.mode & ~mode_t(S_ISUID | S_ISGID) : entry.mode;
        if (madeWritable && (fd < 0 || ::fchmod(fd, mode) != 0))
            setMode(native, entry, mode);
    };
    // Never created, never followed, and a pipe cannot block the open.
    const int fd = ::open(native.constData(), kOpenForWriting);
    if (fd < 0) {
        *error = failure(path, describe(errno));
        keepMode(-1);
        return Outcome::Failed;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        *error = failure(path, describe(errno));
    } else if (!S_ISREG(st.st_mode) || st.st_dev != entry.dev || st.st_ino != entry.ino) {
        *error = failure(path, QStringLiteral("the file was replaced while it was being opened"));
        ok = false;
    }
    if (!ok) {
        ::close(fd);
        keepMode(-1);
        return Outcome::Failed;
    }
    if (leftLinked(st.st_nlink)) {
        keepMode(fd);
        ::close(fd);
        return Outcome::LeftLinked;
    }
    const qint64 length = st.st_size;
    // Only the data of a sparse file is written: its holes hold nothing and stay holes.
    std::optional<Extents> found =
        m_options.findExtents ? m_options.findExtents(fd, length) : dataExtents(fd, length);
    const Extents extents = found ? *found : length > 0 ? Extents{{0, length}} : Extents{};

    m_ui.setStatus(LoadText(txt::FillingArrays));
    m_ui.yield();
    advance();
    m_lights.yellow(true);
    m_ui.yield();
    if (m_strength >= Strength::Twice) {
        advance();
        m_ui.setStatus(LoadText(txt::WritingValues));
        m_ui.yield();
        m_lights.red(false);
    }

    const QList<unsigned char> patterns = passPatterns(m_strength);
    const auto yield = [this] { m_ui.yield(); };
    for (qsizetype k = 0; k < patterns.size(); ++k) {
        if (m_strength == Strength::Vsitr && k == 6) {
            m_lights.green(true);
            m_ui.yield();
        }
        const int err = m_writer.writePass(fd, extents, patterns[k], yield);
        if (err != 0) {
            *error = failure(path, describe(err));
            if (err == ENOSPC || err == EDQUOT)
                *error += QLatin1Char('\n') + giveSpaceBack(fd, st.st_blocks);
            keepMode(fd, true);
            ::close(fd);
            return Outcome::Failed;
        }
        advance();
        if (k == 0 && m_strength != Strength::Vsitr)
            m_lights.green(true);
        m_ui.yield();
    }
    ::close(fd);
    return Outcome::Overwritten;
}

// The disk ran full during a pass: the file keeps no more room than it had.
QString Run::giveSpaceBack(int fd, blkcnt_t blocksBefore)
{
    const int err = m_writer.releaseSpace(fd, blocksBefore, [this] { m_ui.yield(); });
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_blocks <= blocksBefore)
        return LoadText(txt::DiskFullFreed);
    QString text = LoadText(txt::DiskFullNotFreed);
    if (err != 0)
        text += QStringLiteral(" (%1)").arg(describe(err));
    return text;
}

void Run::nameNotRemoved(const QString& path, const QString& renamedTo, int err, bool overwritten)
{
    const QString reason = describe(err);
    QString line;
    if (!overwritten)
        line = failure(renamedTo.isEmpty() ? path : renamedTo, reason);
    else if (renamedTo.isEmpty())
        line = failure(path, LoadText(txt::NameNotRemoved, reason));
    else
        line = failure(path, LoadText(txt::RenamedNotRemoved, renamedTo, reason));
    // A name that is already gone leaves nothing behind to tell of.
    const bool stillThere = err != ENOENT;
    if (stillThere)
        m_report.nameLeft << path;
    m_pending << Pending{line, stillThere};
}

void Run::remove(const Item& item, bool overwritten, int index, int count)
{
    for (qsizetype n = 0; n < item.names.size(); ++n) {
        const QString& path = item.names[n];
        const QByteArray native = QFile::encodeName(path);
        const qint64 first = throwAwayNumber(now());
        QString target;
        bool renamed = false;
        int renameError = 0;
        for (int t = 0; t < std::max(1, m_options.nameTries); ++t) {
            target = throwAwayName(path, first + t);
            if (renameNoReplace(native, QFile::encodeName(target)) == 0) {
                renamed = true;
                break;
            }
            renameError = errno;
            if (renameError != EEXIST)
                break;
        }
        m_ui.yield();
        if (n == 0)
            m_ui.setOverall(index + 1, count);
        if (renamed) {
            if (::unlink(QFile::encodeName(target).constData()) == 0)
                m_report.erased << path;
            else
                nameNotRemoved(path, target, errno, overwritten);
        } else if (renameError == EEXIST) {
            // Every throw-away name is taken by files that are not ours: leave this one.
            m_report.noName << path;
        } else if (::unlink(native.constData()) == 0) {
            m_report.erased << path;
        } else {
            nameNotRemoved(path, QString(), errno, overwritten);
        }
    }
}

EraseReport Run::exec(QStringList& list)
{
    const QList<Item> items = collect(list);
    askAboutLinkedFiles(items);
    const int count = int(items.size());
    m_ui.setOverall(0, count);
    m_lights.set(true, false, false);
    m_ui.setCancelFlag(false);
    m_ui.setBusy(true);
    m_ui.yield();

    QString fatal;
    for (int i = 0; i < count; ++i) {
        m_bar = 1;
        m_ui.setFileBar(m_bar);
        m_lights.set(true, false, false);
        if (m_ui.cancelFlag())
            break;
        // Only the last file handled keeps its deletion error pending; earlier ones are listed.
        for (const Pending& p : std::as_const(m_pending))
            if (p.stillThere)
                m_notDeleted << p.line;
        m_pending.clear();

        const Item& item = items[i];
        const QString& path = item.names.first();
        const QByteArray native = QFile::encodeName(path);
        m_ui.setCurrentFile(path);
        m_ui.yield();

        m_ui.setStatus(LoadText(txt::CheckingAttributes));
        const Entry entry = inspect(native);
        if (entry.kind == Entry::Special) {
            // Pipes, devices, sockets and folders are neither written nor deleted.
            m_report.notRegular << item.names;
            m_ui.setOverall(i + 1, count);
            continue;
        }
        // A link is removed itself; what it points to is never opened.
        bool overwritten = false;
        if (m_strength >= Strength::Once && entry.kind != Entry::Link) {
            const Outcome outcome = overwrite(item, entry, &fatal);
            if (outcome == Outcome::Failed)
                break;
            if (outcome == Outcome::LeftLinked) {
                m_ui.setOverall(i + 1, count);
                continue;
            }
            overwritten = true;
        }

        m_ui.setStatus(LoadText(txt::DeletingEntry));
        m_ui.yield();
        remove(item, overwritten, i, count);
        m_lights.set(false, false, true);
    }
    m_ui.setCurrentFile(QString());

    if (!m_report.notRegular.isEmpty())
        m_ui.showMessage(LoadText(txt::NotRegularFiles) + QLatin1Char('\n') +
                         m_report.notRegular.join(QLatin1Char('\n')));
    if (!m_report.noName.isEmpty()) {
        QStringList lines;
        for (const QString& p : m_report.noName)
            lines << LoadText(txt::NoThrowAwayName, p);
        m_ui.showMessage(lines.join(QLatin1Char('\n')));
    }
    if (!m_notDeleted.isEmpty())
        m_ui.showMessage(LoadText(txt::NotDeleted) + QLatin1Char('\n') +
                         m_notDeleted.join(QLatin1Char('\n')));
    QStringList pending;
    for (const Pending& p : std::as_const(m_pending))
        pending << p.line;
    const QString error = fatal.isEmpty() ? pending.join(QLatin1Char('\n')) : fatal;
    if (!error.isEmpty()) {
        m_ui.setCancelFlag(true);
        m_report.error = error;
        m_report.end = EraseReport::End::Failed;
        m_ui.showMessage(LoadText(txt::Error) + QLatin1Char(' ') + error);
    }
    list.clear();
    m_ui.listEmptied();
    if (m_ui.cancelFlag()) {
        m_ui.setCancelFlag(false);
        if (m_report.end == EraseReport::End::Finished)
            m_report.end = EraseReport::End::Cancelled;
        m_ui.setStatus(LoadText(txt::Aborted));
    } else {
        m_ui.setStatus(LoadText(txt::Finished));
        m_ui.showMessage(LoadText(txt::Done));
    }
    m_ui.yield();
    m_ui.setBusy(false);
    return m_report;
}

} // namespace

Strength StrengthAt(int index)
{
    return Strength(std::clamp(index, int(Strength::Normal), int(Strength::Vsitr)));
}

QList<unsigned char> passPatterns(Strength strength)
{
    switch (strength) {
    case Strength::Once:
        return {0x00};
    case Strength::Twice:
        return {0x00, 0xFF};
    case Strength::Vsitr:
        return {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xAA};
    default:
        return {};
    }
}

int stepsPerFile(Strength strength)
{
    switch (strength) {
    case Strength::Once:
        return 2;
    case Strength::Twice:
        return 4;
    case Strength::Vsitr:
        return 9;
    default:
        return 0;
    }
}

int FileStep(int barWidth, Strength strength)
{
    const int steps = stepsPerFile(strength);
    if (steps == 0)
        return 0;
    // lrint rounds halves to the even neighbour in the default rounding mode.
    return int(std::lrint(double(barWidth) / steps));
}

QString ShortenPath(const QString& path, int maxLength)
{
    if (path.size() <= maxLength)
        return path;
    const qsizetype a = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype b = a > 0 ? path.lastIndexOf(QLatin1Char('/'), a - 1) : -1;
    if (b < 0)
        return path;
    const QString shortened = path.left(3) + QStringLiteral("...") + path.mid(b);
    return shortened.size() < path.size() ? shortened : path;
}

qint64 throwAwayNumber(qint64 msecsSinceMidnight)
{
    return msecsSinceMidnight / 100 / 2;
}

QString throwAwayName(const QString& path, qint64 number)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("del.del") +
           QString::number(number);
}

std::optional<Extents> dataExtents(int fd, qint64 size)
{
    Extents data;
    off_t pos = 0;
    while (pos < size) {
        const off_t start = ::lseek(fd, pos, SEEK_DATA);
        if (start < 0 && errno == ENXIO)
            break; // only a hole is left
        if (start < 0)
            return std::nullopt;
        if (start >= size)
            break;
        const off_t end = ::lseek(fd, start, SEEK_HOLE);
        if (end < 0)
            return std::nullopt;
        data << Extent{start, std::min<qint64>(end, size) - start};
        pos = end;
    }
    return data;
}

int PassWriter::writePass(int fd, const Extents& extents, unsigned char byte,
                          const std::function<void()>& yield)
{
    const qint64 chunk = std::max<qint64>(1, chunkSize);
    qint64 longest = 1;
    for (const Extent& e : extents)
        longest = std::max(longest, e.length);
    const auto work = [fd, &extents, byte, chunk, longest]() -> int {
        std::vector<unsigned char> buffer(size_t(std::min(longest, chunk)), byte);
        for (const Extent& e : extents) {
            qint64 done = 0;
            while (done < e.length) {
                const size_t n = size_t(std::min<qint64>(qint64(buffer.size()), e.length - done));
                const ssize_t written = ::pwrite(fd, buffer.data(), n, off_t(e.offset + done));
                if (written < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                if (written == 0)
                    return EIO;
                done += written;
            }
        }
        return ::fdatasync(fd) == 0 ? 0 : errno;
    };
    return offTheCallersThread(work, yield);
}

int PassWriter::releaseSpace(int fd, blkcnt_t blocksBefore, const std::function<void()>& yield)
{
    const auto work = [fd, blocksBefore]() -> int {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return errno;
        if (st.st_blocks <= blocksBefore)
            return 0;
        // A block punched while its zeros were still in memory would free the old
        // content unwritten: the zeros reach the disk first.
        if (::fdatasync(fd) != 0)
            return errno;
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        const int reader = ::open(proc, O_RDONLY | O_CLOEXEC);
        if (reader < 0)
            return errno;
        // Blocks that read as zeros become holes again: the content stays the same.
        const qint64 block = std::max<qint64>(4096, st.st_blksize);
        const std::vector<char> zeros(size_t(block), 0);
        std::vector<char> buffer(size_t(block * 256));
        int result = 0;
        qint64 run = -1; // where the current run of zero blocks starts
        const auto punch = [&](qint64 from, qint64 to) {
            if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, to - from) != 0 &&
                result == 0)
                result = errno;
        };
        for (qint64 pos = 0; pos < st.st_size;) {
            const ssize_t n = ::pread(reader, buffer.data(), buffer.size(), off_t(pos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0 && result == 0)
                    result = errno;
                break;
            }
            for (qint64 at = 0; at < n; at += block) {
                const size_t len = size_t(std::min<qint64>(block, n - at));
                const bool zero = std::memcmp(buffer.data() + at, zeros.data(), len) == 0;
                if (zero && run < 0)
                    run = pos + at;
                else if (!zero && run >= 0) {
                    punch(run, pos + at);
                    run = -1;
                }
            }
            pos += n;
        }
        if (run >= 0)
            punch(run, st.st_size);
        ::close(reader);
        return result;
    };
    return offTheCallersThread(work, yield);
}

EraseReport DelVSITR(QStringList& list, Strength strength, EraseUi& ui, const EraseOptions& options)
{
    Run run(strength, ui, options);
    return run.exec(list);
}

} // namespace kuvo::change
