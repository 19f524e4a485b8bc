/*
 * Test doubles for the erase engine. RecordingUi keeps every call the engine makes to its UI.
 * RecordingWriter hands each pass to the real PassWriter, or simulates a nearly full disk by
 * mapping the file's data and holes with fileMap and writing only what fits, then reads the file
 * back into a SeenPass. The read-back uses a second descriptor opened by /proc path, so it works
 * even when the engine's descriptor is write-only. statusIds depends on the catalogue and language
 * the fixture installs.
 */
#include "engine_support.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "common/core/catalogue.h"

namespace kuvo::test {

// Letters always come in the order R, Y, G, so (true, true, false) records "RY" and all three
// false records "-".
void RecordingUi::setLights(bool red, bool yellow, bool green)
{
    QString s = QString(red ? "R" : "") + (yellow ? "Y" : "") + (green ? "G" : "");
    lights << (s.isEmpty() ? QStringLiteral("-") : s);
}

// Each text is compared with catalogue texts 135 to 143 in the active language, and the first
// match wins; a text outside that range records -1 rather than being dropped.
QList<int> RecordingUi::statusIds() const
{
    QList<int> ids;
    for (const QString& s : statuses) {
        int id = -1;
        for (int candidate = 135; candidate <= 143 && id < 0; ++candidate)
            if (s == LoadText(TextId(qint16(candidate))))
                id = candidate;
        ids << id;
    }
    return ids;
}

namespace {

QString procPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// Whether every byte of [offset, offset + length) reads as byte, read in pieces.
bool allBytes(int fd, qint64 offset, qint64 length, unsigned char byte)
{
    // The buffer holds at least one byte, so data() is usable for a zero length, and at most 1
    // MiB; a 5000-byte range gets a 5000-byte buffer.
    std::vector<unsigned char> buffer(size_t(std::min<qint64>(std::max<qint64>(length, 1), 1 << 20)));
    while (length > 0) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(std::min<qint64>(length, qint64(buffer.size()))),
                                  off_t(offset));
        // A read error, or end of file before the range is covered, counts as a mismatch, so a
        // range reaching past the end fails.
        if (n <= 0)
            return false;
        if (!std::all_of(buffer.begin(), buffer.begin() + n, [byte](unsigned char c) { return c == byte; }))
            return false;
        offset += n;
        length -= n;
    }
    return true;
}

} // namespace

// Alternating SEEK_DATA and SEEK_HOLE from offset 0 yields extents in ascending file order; an
// empty file gives an empty map.
change::Extents fileMap(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    change::Extents map;
    off_t pos = 0;
    while (pos < st.st_size) {
        const off_t data = ::lseek(fd, pos, SEEK_DATA);
        // ENXIO means no data lies at or after pos, so the rest is a trailing hole.
        if (data < 0 && errno == ENXIO)
            break;
        // Any other failure, such as a file system without SEEK_DATA, reports the whole file as
        // data.
        if (data < 0)
            return {{0, st.st_size}};
        const off_t hole = std::min<off_t>(::lseek(fd, data, SEEK_HOLE), st.st_size);
        map << change::Extent{data, hole - data};
        pos = hole;
    }
    return map;
}

int RecordingWriter::writePass(int fd, const change::Extents& extents, unsigned char byte,
                               const std::function<void()>& yield)
{
    // With room below zero this is a plain real pass; with room set it simulates a full disk; with
    // write false nothing is written, 0 is returned, and the pass is still recorded.
    int result = 0;
    if (write && room < 0) {
        result = PassWriter::writePass(fd, extents, byte, yield);
    } else if (write) {
        // Split what is asked into what lies on data (overwritten in place) and
        // what lies in holes (takes room), in file order.
        const change::Extents map = fileMap(fd);
        change::Extents fits;
        for (const change::Extent& e : extents) {
            qint64 pos = e.offset;
            const qint64 end = e.offset + e.length;
            while (pos < end && result == 0) {
                qint64 next = end;
                bool onData = false;
                // Because map is ascending, the first extent starting after pos ends the hole pos
                // lies in; if none does, pos is in a trailing hole and next stays at end.
                for (const change::Extent& d : map) {
                    if (pos >= d.offset && pos < d.offset + d.length) {
                        onData = true;
                        next = std::min(end, d.offset + d.length);
                        break;
                    }
                    if (d.offset > pos) {
                        next = std::min(end, d.offset);
                        break;
                    }
                }
                qint64 take = next - pos;
                // Data pieces never use room. With room 100 and a 300-byte hole piece, take is
                // 100, room drops to 0, result becomes ENOSPC, and only those 100 bytes go into
                // fits.
                if (!onData) {
                    take = std::min(take, room);
                    room -= take;
                    if (take < next - pos)
                        result = ENOSPC;
                }
                if (take > 0)
                    fits << change::Extent{pos, take};
                pos = next;
            }
            if (result != 0)
                break;
        }
        // What fitted is still written, as on a full disk, and the simulated ENOSPC wins over the
        // writer's own result.
        const int written = PassWriter::writePass(fd, fits, byte, yield);
        if (result == 0)
            result = written;
    }
    SeenPass seen;
    seen.byte = byte;
    seen.extents = extents;
    // length totals what was asked, not what fitted.
    for (const change::Extent& e : extents)
        seen.length += e.length;
    seen.result = result;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        seen.sizeAfter = st.st_size;
        seen.mode = st.st_mode;
    }
    // A descriptor of its own on the very file, opened through this one.
    const int reader = ::open(QFile::encodeName(procPath(fd)).constData(), O_RDONLY | O_CLOEXEC);
    // PassWriter is also driven with write-only descriptors, so the read-back needs this O_RDONLY
    // one. With write false, the uniform flags stay false.
    if (write && reader >= 0) {
        seen.mapAfter = fileMap(reader);
        // Files above 64 MiB, such as the 5 GiB sparse test file, skip the whole-file scan and
        // keep uniform false.
        if (seen.sizeAfter <= (qint64(64) << 20))
            seen.uniform = allBytes(reader, 0, seen.sizeAfter, byte);
        // A failed pass, including a simulated ENOSPC, is never dataUniform, even when every byte
        // that fitted matches.
        seen.dataUniform = result == 0;
        for (const change::Extent& e : extents)
            seen.dataUniform = seen.dataUniform && allBytes(reader, e.offset, e.length, byte);
    }
    if (reader >= 0)
        ::close(reader);
    passes << seen;
    // onPass runs after the record is appended, so it sees this pass and the UI as it stood during
    // it.
    if (onPass)
        onPass();
    return result;
}

int RecordingWriter::releaseSpace(int fd, blkcnt_t blocksBefore, const std::function<void()>& yield)
{
    ++releases;
    return PassWriter::releaseSpace(fd, blocksBefore, yield);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, just like an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool setLocked(const QString& path, bool locked)
{
    const QByteArray native = QFile::encodeName(path);
    // O_RDONLY opens folders as well as files, and O_NONBLOCK keeps the open from waiting on
    // special files.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        // Setting the immutable flag needs privilege and file system support; if either is
        // missing, control falls through to the permission fallback.
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        if (ok)
            return true;
    }
    // A folder without write permission stops everyone but root (a file would
    // not do: the engine gives its owner write permission).
    struct stat st;
    // Root ignores permission bits, so the fallback would lock nothing for it.
    if (::geteuid() == 0 || ::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Locking clears all three write bits, but unlocking restores only the owner's: 0775 becomes
    // 0555 and then 0755.
    const mode_t mode = locked ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    // The mask drops the file-type bits that st_mode carries.
    return ::chmod(native.constData(), mode & 07777) == 0;
}

} // namespace kuvo::test
