/*
 * Writes and reads the encrypted container. ContainerWriter opens an unnamed or hidden temporary
 * file through OutputFile, appends one record per input file and then a trailer of entry sizes,
 * and its commit puts the file under its final name. A record is a 4-byte length field, the
 * ciphertext length less one, followed by chained ciphertext of random filler, a flag at byte 32,
 * the name length at 33, the name and a compressed block. ContainerReader finds the trailer,
 * EntryReader decrypts and inflates one entry piece by piece into offset-tagged chunks, and
 * RecordWalk rebuilds entry sizes from the pieces alone.
 */
#include "container.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "common/secure.h"

namespace kuvo::container {

namespace {

constexpr std::size_t kReadChunk = 256 * 1024;   // input read per step
constexpr std::size_t kCipherChunk = 256 * 1024; // plaintext encrypted or decrypted per call
constexpr std::size_t kFirstChunk = 4 * 1024;    // of a first piece, checked before anything is created
constexpr std::size_t kInflateOut = 256 * 1024;  // content produced per step
// Compressed output kept whole so the flag is exact; past it the block is
// streamed and padded with zeros to a fixed flag instead.
constexpr std::size_t kExactLimit = 8 * 1024 * 1024;
// Flag of a streamed block: its length is padded to a multiple of 32, so the remainder it records
// is zero.
constexpr std::uint8_t kStreamedFlag = 0;

void putLe32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t getLe32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// Rounds up to a multiple of the 32-byte cipher block: 33 gives 64, and 64 stays 64.
std::uint64_t roundUp32(std::uint64_t n)
{
    return (n + 31) / 32 * 32;
}

// Retries after EINTR and continues after short writes, storing errno in *error on failure. pwrite
// never moves the file position, so regions can be filled in any order.
bool writeAllAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset, int* error)
{
    const std::uint64_t start = offset;
    const std::size_t total = size;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    // Start writing back now, so the one sync before the rename has little left
    // to do and does not stall the window at the end of a large run.
    if (total > 0)
        ::sync_file_range(fd, off_t(start), off_t(total), SYNC_FILE_RANGE_WRITE);
    return true;
}

// Bytes read (fewer only at end of file), or -1 with errno set.
ssize_t readFully(int fd, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

// Closes the descriptor when it goes out of scope, so every early return in appendRecord releases
// the input.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A hidden name made of the prefix, 12 random letters or digits and the suffix: the shape
// isTemporaryName checks.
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

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// --- Compressed block, whole-buffer forms ------------------------------------

Bytes CompressBlock(ByteView content)
{
    if (content.empty())
        return {};
    // The block is the 8-byte header (magic, then content length, both little-endian) followed by
    // a zlib stream; compressBound is the worst case, and resize trims to what compress reported.
    uLongf room = compressBound(uLong(content.size()));
    Bytes block(8 + room);
    if (compress(block.data() + 8, &room, content.data(), uLong(content.size())) != Z_OK)
        return {};
    putLe32(block.data(), kMagic);
    putLe32(block.data() + 4, std::uint32_t(content.size()));
    block.resize(8 + room);
    return block;
}

std::optional<Bytes> DecompressBlock(ByteView block)
{
    // A block needs its header and at least one stream byte; claimed is the content length the
    // writer recorded.
    if (block.size() <= 8 || getLe32(block.data()) != kMagic)
        return std::nullopt;
    const std::uint32_t claimed = getLe32(block.data() + 4);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return std::nullopt;
    zs.next_in = const_cast<Bytef*>(block.data() + 8);
    // avail_in is a 32-bit count, so the input is capped; bytes after the stream's end are left
    // unconsumed.
    zs.avail_in = uInt(std::min<std::size_t>(block.size() - 8, 0x7FFFFFFF));
    // Grow with what the stream really yields, never beyond the claim.
    Bytes out;
    Bytes buf(64 * 1024);
    bool ok = false;
    for (;;) {
        zs.next_out = buf.data();
        zs.avail_out = uInt(buf.size());
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = buf.size() - zs.avail_out;
        // A step that would pass the claim fails the whole block, so out never grows beyond it; a
        // stream that yields less than the claim is still accepted.
        if (out.size() + produced > claimed)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(produced));
        // Success needs the stream's end; an error, or input that runs out first (Z_BUF_ERROR),
        // leaves ok false.
        if (ret == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (ret != Z_OK)
            break;
    }
    inflateEnd(&zs);
    secureZero(buf);
    if (!ok) {
        secureZero(out);
        return std::nullopt;
    }
    return out;
}

// --- OutputFile ----------------------------------------------------------------

namespace {

constexpr char kTempPrefix[] = ".kuvo-";
constexpr char kTempSuffix[] = ".part";

// The mode a file created with 0666 would get: the umask applies.
mode_t newFileMode()
{
    // Computed once per process from the Umask line of /proc/self/status, with 022 when it cannot
    // be read. Example: umask 027 gives 0640.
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

// Exactly the names randomTempName makes: prefix, 12 characters and suffix, 23 bytes in all.
bool OutputFile::isTemporaryName(const QByteArray& name)
{
    return name.startsWith(kTempPrefix) && name.endsWith(kTempSuffix) &&
           name.size() == qsizetype(sizeof kTempPrefix - 1 + 12 + sizeof kTempSuffix - 1);
}

// Deletes temporaries of earlier runs and returns how many. Only regular files that can be locked
// at once are removed, so one still held by a running writer survives; O_NOFOLLOW skips links and
// O_NONBLOCK keeps a FIFO from blocking.
int OutputFile::removeStaleTemporaries(int dirFd)
{
    // A second descriptor for the listing, since closedir closes the one given to fdopendir while
    // dirFd must stay open.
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

// An O_TMPFILE file has no name until commit, so a crash leaves nothing behind; failing that, a
// randomly named, locked temporary is made. Both start at mode 0600 and get their final mode in
// commit.
bool OutputFile::create(int dirFd, const QByteArray& finalName, int* error)
{
    discard();
    m_dirFd = dirFd;
    m_finalName = finalName;
    const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Locked too: for a moment before it replaces a file it has a temporary name.
        ::flock(fd, LOCK_EX);
        m_fd = fd;
        m_unnamed = true;
        return true;
    }
    // These errors mean the kernel or file system has no O_TMPFILE; only then is a named temporary
    // tried, and any other error is returned.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = errno;
        return false;
    }
    // O_EXCL makes an attempt fail on a name that exists; after 16 taken names the call gives up
    // with EEXIST.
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
    // Linking through /proc/self/fd with AT_SYMLINK_FOLLOW names the open file; linkat never
    // replaces, so a taken name fails with EEXIST.
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd);
    if (::linkat(AT_FDCWD, proc, m_dirFd, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == ENOENT && ::linkat(m_fd, "", m_dirFd, name.constData(), AT_EMPTY_PATH) == 0)
        return true; // no /proc mounted
    *error = errno;
    return false;
}

// replace lets the file take the place of an existing one in one rename, otherwise an existing
// name fails with EEXIST; durable syncs the data first and the folder last, so name and content
// survive a crash. Any failure before the close discards the file.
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
    // The mode a normally created file would get, since the file was made with 0600.
    if (::fchmod(m_fd, newFileMode()) != 0)
        return fail(errno);
    if (durable && ::fdatasync(m_fd) != 0)
        return fail(errno);
    if (m_unnamed) {
        if (!replace) {
            if (!linkInto(m_finalName, error))
                return fail(*error);
        } else {
            // There is no linking over a name: link beside it, then rename over it.
            QByteArray temp;
            int e = EEXIST;
            for (int attempt = 0; attempt < 16 && e == EEXIST; ++attempt) {
                temp = randomTempName();
                e = linkInto(temp, error) ? 0 : *error;
            }
            if (e != 0)
                return fail(e);
            // The rename replaces the final name in one step; if it fails, the extra link is
            // removed so no temporary name stays behind.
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
        // Cleared so that discard no longer unlinks a name that now belongs to the committed file.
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

// Both fields are reset, so a second call does nothing.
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

// --- ContainerWriter -------------------------------------------------------------

ContainerWriter::~ContainerWriter()
{
    discard();
}

// Splits path into folder and name: "out.kuvo" uses ".", "/x" uses "/", and a path ending in a
// slash has no name and fails with EISDIR. The folder stays open for the temporary, the cleanup
// and the final rename.
bool ContainerWriter::create(const QString& path, int* error)
{
    discard();
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : native.left(slash));
    const QByteArray name = native.mid(slash + 1);
    if (name.isEmpty()) {
        *error = EISDIR;
        return false;
    }
    m_dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0) {
        *error = errno;
        return false;
    }
    // A folder of that name would only refuse the rename at the very end.
    struct stat st;
    if (::fstatat(m_dirFd, name.constData(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        ::close(m_dirFd);
        m_dirFd = -1;
        *error = EISDIR;
        return false;
    }
    OutputFile::removeStaleTemporaries(m_dirFd);
    if (!m_file.create(m_dirFd, name, error)) {
        ::close(m_dirFd);
        m_dirFd = -1;
        return false;
    }
    m_end = 0;
    return true;
}

// Only regular files are read, once, deflated and encrypted as they go; any sign that the file
// changed meanwhile gives InputChanged. Every failure cuts the container back to recordStart, so
// it holds whole records only, and m_end moves only once a record is complete.
RecordOutcome ContainerWriter::appendRecord(const QByteArray& inputPath, const QByteArray& storedName,
                                            CRijndael& cipher, const ProgressFn& progress,
                                            const YieldFn& yield, bool noFollow)
{
    using S = RecordOutcome::Status;
    RecordOutcome outcome;
    const std::uint64_t recordStart = m_end;
    const int out = m_file.fd();

    Fd input;
    // O_NONBLOCK: opening a FIFO must not hang; only regular files are read.
    input.fd = ::open(inputPath.constData(),
                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    struct stat st;
    if (input.fd < 0 || ::fstat(input.fd, &st) != 0) {
        outcome.status = S::InputFailed;
        outcome.error = errno;
        return outcome;
    }
    if (!S_ISREG(st.st_mode)) {
        outcome.status = S::InputFailed;
        outcome.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return outcome;
    }
    ::fcntl(input.fd, F_SETFL, ::fcntl(input.fd, F_GETFL) & ~O_NONBLOCK);
    const std::uint64_t contentLength = std::uint64_t(st.st_size);
    const std::size_t L = std::size_t(storedName.size());
    // The largest the record could get: length field, plus the rounded header, name, block header
    // and worst-case zlib output. A name of 0 or more than 255 bytes cannot fit byte 33.
    const std::uint64_t bound =
        4 + roundUp32(kHeaderBytes + L + 8 + compressBound(uLong(contentLength)) + 31);
    if (L == 0 || L > 255 || bound > kMaxRecordBytes) {
        outcome.status = S::InputTooLarge;
        return outcome;
    }
    if (progress)
        progress(0);

    // The first piece's plaintext collects here; past kExactLimit it is
    // encrypted and written as it grows.
    Bytes pending(kHeaderBytes + L);
    // Random filler comes first, then the flag at byte 32 (set once it is known), the name length
    // at 33 and the name from kHeaderBytes on.
    randomBytes(pending.data(), kFillerBytes);
    pending[33] = std::uint8_t(L);
    std::memcpy(pending.data() + kHeaderBytes, storedName.constData(), L);

    // Ciphertext bytes written so far, placed 4 bytes into the record, behind the length field.
    std::uint64_t cipherWritten = 0;
    bool streamed = false;
    bool failed = false;
    int containerError = 0;

    // Encrypts the whole 32-byte blocks of pending (all of it when final) and writes them.
    const auto flush = [&](bool final) -> bool {
        // Before the end only whole 32-byte blocks are encrypted, and the remainder waits in
        // pending; the final flush hands over everything.
        std::size_t usable = final ? pending.size() : pending.size() / 32 * 32;
        std::size_t at = 0;
        while (at < usable) {
            const std::size_t n = std::min(kCipherChunk, usable - at);
            // The second argument continues the chain after the first call, so all calls form one
            // chain. A nullopt leaves failed false, which the callers report as Cancelled.
            const auto ct = cipher.EncryptDo(ByteView(pending.data() + at, n), cipherWritten > 0);
            if (!ct)
                return false;
            if (!writeAllAt(out, ct->data(), ct->size(), recordStart + 4 + cipherWritten, &containerError)) {
                failed = true;
                return false;
            }
            cipherWritten += ct->size();
            at += n;
        }
        if (at > 0) {
            secureZero(pending.data(), at);
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
        }
        return true;
    };
    const auto cutBack = [&]() -> bool {
        if (::ftruncate(out, off_t(recordStart)) != 0) {
            containerError = errno;
            return false;
        }
        return true;
    };
    const auto finishFailed = [&](RecordOutcome result) {
        secureZero(pending);
        if (!cutBack()) {
            result.status = S::ContainerFailed;
            result.error = containerError;
        }
        result.entrySize = 0;
        return result;
    };

    std::uint64_t readTotal = 0;
    Bytes readBuf(kReadChunk);
    if (contentLength == 0) {
        pending[32] = kEmptyFileFlag;
        // An empty file must still read empty; a byte here means it grew since fstat.
        const ssize_t n = readFully(input.fd, readBuf.data(), 1);
        if (n != 0) {
            RecordOutcome r;
            r.status = n < 0 ? S::InputFailed : S::InputChanged;
            r.error = errno;
            return finishFailed(r);
        }
    } else {
        const std::size_t blockStart = pending.size();
        pending.resize(blockStart + 8);
        putLe32(pending.data() + blockStart, kMagic);
        putLe32(pending.data() + blockStart + 4, std::uint32_t(contentLength));
        std::uint64_t blockLength = 8; // of the compressed block written so far

        z_stream zs{};
        if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
            RecordOutcome r;
            r.status = S::InputFailed;
            r.error = ENOMEM;
            return finishFailed(r);
        }
        bool inputDone = false;
        int ret = Z_OK;
        while (ret != Z_STREAM_END) {
            if (!inputDone && zs.avail_in == 0) {
                // One byte more than expected tells a file that grew.
                const std::size_t want =
                    std::size_t(std::min<std::uint64_t>(kReadChunk, contentLength + 1 - readTotal));
                const ssize_t n = readFully(input.fd, readBuf.data(), want);
                if (n < 0) {
                    const int e = errno;
                    deflateEnd(&zs);
                    secureZero(readBuf);
                    RecordOutcome r;
                    r.status = S::InputFailed;
                    r.error = e;
                    return finishFailed(r);
                }
                readTotal += std::uint64_t(n);
                // A read that ended exactly at the expected length has not seen the end yet.
                std::uint8_t probe;
                // Example: a file of exactly 256 KiB fills a read whose want equals kReadChunk, so
                // one more byte is probed; getting one means the file grew.
                const bool grew = readTotal == contentLength && std::size_t(n) == want &&
                                  readFully(input.fd, &probe, 1) != 0;
                // Too many bytes, a growth found by the probe, or a short read before the expected
                // length all mean the file changed.
                if (readTotal > contentLength || grew ||
                    (std::size_t(n) < want && readTotal != contentLength)) {
                    deflateEnd(&zs);
                    secureZero(readBuf);
                    RecordOutcome r;
                    r.status = S::InputChanged;
                    return finishFailed(r);
                }
                inputDone = readTotal == contentLength;
                zs.next_in = readBuf.data();
                zs.avail_in = uInt(n);
                if (progress)
                    progress(int(readTotal * 1000 / contentLength));
                if (yield)
                    yield();
                if (cipher.isCancelled()) {
                    deflateEnd(&zs);
                    secureZero(readBuf);
                    RecordOutcome r;
                    r.status = S::Cancelled;
                    return finishFailed(r);
                }
            }
            const std::size_t have = pending.size();
            // Each deflate call appends up to kReadChunk bytes to pending, which is then trimmed
            // to what was produced.
            pending.resize(have + kReadChunk);
            zs.next_out = pending.data() + have;
            zs.avail_out = uInt(kReadChunk);
            ret = deflate(&zs, inputDone ? Z_FINISH : Z_NO_FLUSH);
            const std::size_t produced = kReadChunk - zs.avail_out;
            pending.resize(have + produced);
            blockLength += produced;
            // Only Z_STREAM_ERROR stops the loop; Z_BUF_ERROR only means no progress until more
            // input is fed.
            if (ret == Z_STREAM_ERROR) {
                deflateEnd(&zs);
                secureZero(readBuf);
                RecordOutcome r;
                r.status = S::InputFailed;
                r.error = ENOMEM;
                return finishFailed(r);
            }
            // Once the compressed data passes 8 MiB, the flag is fixed at kStreamedFlag before the
            // header is encrypted, and from then on pending is flushed whenever it reaches a
            // cipher chunk.
            if (!streamed && pending.size() > kExactLimit) {
                streamed = true;
                pending[32] = kStreamedFlag;
            }
            if (streamed && pending.size() >= kCipherChunk && !flush(false)) {
                deflateEnd(&zs);
                secureZero(readBuf);
                RecordOutcome r;
                r.status = failed ? S::ContainerFailed : S::Cancelled;
                r.error = containerError;
                return finishFailed(r);
            }
        }
        deflateEnd(&zs);
        secureZero(readBuf);
        if (streamed) {
            // Zeros behind the zlib stream are ignored by every reader; they
            // make the block's length fit the flag that was already encrypted.
            const std::size_t fill = std::size_t((32 - blockLength % 32) % 32);
            pending.insert(pending.end(), fill, 0);
        } else {
            // Kept whole, the block's exact length is known before the header is encrypted, and
            // its remainder modulo 32 goes in the flag. Example: a 1000-byte block gives flag 8;
            // streamed, it would get 24 zeros to reach 1024.
            pending[32] = std::uint8_t(blockLength % 32);
        }
    }

    // A write that kept the size still shows in the modification and change times.
    struct stat after;
    if (::fstat(input.fd, &after) != 0 || after.st_size != st.st_size ||
        after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec ||
        after.st_ctim.tv_sec != st.st_ctim.tv_sec || after.st_ctim.tv_nsec != st.st_ctim.tv_nsec) {
        RecordOutcome r;
        r.status = S::InputChanged;
        return finishFailed(r);
    }
    if (!flush(true)) {
        RecordOutcome r;
        r.status = failed ? S::ContainerFailed : S::Cancelled;
        r.error = containerError;
        return finishFailed(r);
    }
    std::uint8_t n[4];
    // The field holds the ciphertext length less one; readers add one back and require a multiple
    // of 32.
    putLe32(n, std::uint32_t(cipherWritten - 1));
    if (!writeAllAt(out, n, 4, recordStart, &containerError)) {
        RecordOutcome r;
        r.status = S::ContainerFailed;
        r.error = containerError;
        return finishFailed(r);
    }
    m_end = recordStart + 4 + cipherWritten;
    if (progress)
        progress(1000);
    outcome.status = S::Stored;
    // The length field plus the ciphertext: the size the trailer lists for this entry.
    outcome.entrySize = std::uint32_t(4 + cipherWritten);
    return outcome;
}

// Placed right after the last record; m_end then marks the container's end.
bool ContainerWriter::appendTrailer(std::span<const std::uint32_t> entrySizes, int* error)
{
    const TrailerBytes bytes = EncodeTrailer(entrySizes);
    if (!writeAllAt(m_file.fd(), bytes.data(), bytes.size(), m_end, error))
        return false;
    m_end += bytes.size();
    return true;
}

// Replaces any file at the path and syncs data and folder; the folder descriptor is closed whether
// or not the commit worked.
bool ContainerWriter::commit(int* error)
{
    const bool ok = m_file.commit(true, true, error);
    if (m_dirFd >= 0) {
        ::close(m_dirFd);
        m_dirFd = -1;
    }
    return ok;
}

void ContainerWriter::discard()
{
    m_file.discard();
    if (m_dirFd >= 0) {
        ::close(m_dirFd);
        m_dirFd = -1;
    }
}

// --- ContainerReader ---------------------------------------------------------------

ContainerReader::~ContainerReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// O_NONBLOCK keeps the open of a FIFO from hanging; only regular files are accepted, and their
// size becomes the container length.
bool ContainerReader::open(const QString& path, int* error)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    m_length = std::uint64_t(st.st_size);
    return true;
}

// Reads exact ranges with pread, giving false on an error or when the file ends early. It holds
// only the descriptor, so it works only while this reader is open.
ReadAt ContainerReader::readAt() const
{
    const int fd = m_fd;
    return [fd](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, out + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    };
}

TrailerLayout ContainerReader::locateTrailer(bool* readFailed) const
{
    return LocateTrailer(m_length, readAt(), readFailed);
}

// --- EntryReader -------------------------------------------------------------------

namespace {
z_stream* zsOf(void* p)
{
    return static_cast<z_stream*>(p);
}
} // namespace

// begin must be called before next; recordsEnd bounds where the entry may lie.
EntryReader::EntryReader(int fd, std::uint64_t offset, std::uint32_t size, std::uint64_t recordsEnd,
                         CRijndael& cipher, YieldFn yield)
    : m_fd(fd), m_base(offset), m_size(size), m_recordsEnd(recordsEnd), m_cipher(cipher),
      m_yield(std::move(yield))
{
}

EntryReader::~EntryReader()
{
    if (m_zs) {
        inflateEnd(zsOf(m_zs));
        delete zsOf(m_zs);
    }
    secureZero(m_plain);
    secureZero(m_out);
}

// Reads relative to the entry's start; m_errno tells an I/O error (nonzero) from the file ending
// early (zero).
bool EntryReader::readExact(std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out + done, size - done, off_t(m_base + offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_errno = errno;
            return false;
        }
        if (n == 0) {
            m_errno = 0; // the file ends early: damage, not an I/O failure
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// The piece holds the field's value plus one bytes, which must be whole 32-byte blocks within the
// entry. Example: a field of 2097151 gives a piece of 2097152 bytes.
EntryReader::Status EntryReader::readPieceHeader()
{
    if (m_entryPos + 4 > m_size)
        return Status::Damaged;
    std::uint8_t n[4];
    if (!readExact(m_entryPos, n, 4))
        return m_errno ? Status::ReadFailed : Status::Damaged;
    const std::uint64_t length = std::uint64_t(getLe32(n)) + 1;
    if (length % 32 != 0 || m_entryPos + 4 + length > m_size)
        return Status::Damaged;
    m_entryPos += 4;
    m_pieceLeft = length;
    ++m_piece;
    return Status::Ok;
}

// Replaces m_plain with the next at most maxBytes of the piece. The chain carries on from the
// previous call, also across pieces, so every byte must pass through here in order.
EntryReader::Status EntryReader::decryptMore(std::size_t maxBytes)
{
    const std::size_t n = std::size_t(std::min<std::uint64_t>(m_pieceLeft, maxBytes));
    m_cipherBuf.resize(n);
    if (!readExact(m_entryPos, m_cipherBuf.data(), n))
        return m_errno ? Status::ReadFailed : Status::Damaged;
    if (m_yield)
        m_yield();
    auto plain = m_cipher.DecryptDo(m_cipherBuf, m_chainStarted);
    if (!plain)
        return Status::Cancelled; // the length is whole blocks, so only a cancel gets here
    m_chainStarted = true;
    secureZero(m_plain);
    m_plain = std::move(*plain);
    m_plainPos = 0;
    m_pieceLeft -= n;
    m_entryPos += n;
    return Status::Ok;
}

int EntryReader::permille() const
{
    return m_size == 0 ? 1000 : int(m_entryPos * 1000 / m_size);
}

// Decrypts only the first 4 KiB to read the flag, the name and whether the file is empty, then
// runs one step ahead so that a wrong passphrase or damage shows here. Ok also covers an entry
// that already ended.
EntryReader::Status EntryReader::begin()
{
    m_begun = true;
    if (m_base + m_size > m_recordsEnd)
        return Status::Damaged; // the entry list promises more than the records hold
    if (Status s = readPieceHeader(); s != Status::Ok)
        return s;
    m_firstPieceLength = m_pieceLeft;
    if (m_pieceLeft < 64) // 34 header bytes need two blocks
        return Status::Damaged;
    if (Status s = decryptMore(kFirstChunk); s != Status::Ok)
        return s;
    m_flag = m_plain[32];
    const std::size_t L = m_plain[33];
    if (L == 0 || kHeaderBytes + L > m_firstPieceLength)
        return Status::Damaged;
    m_name = QByteArray(reinterpret_cast<const char*>(m_plain.data() + kHeaderBytes), qsizetype(L));
    m_plainPos = kHeaderBytes + L;
    const bool onlyZeros = std::all_of(m_plain.begin() + std::ptrdiff_t(m_plainPos), m_plain.end(),
                                       [](std::uint8_t b) { return b == 0; });
    // Empty only when the whole first piece fit in the first chunk and nothing but zeros follows
    // the name.
    if (m_pieceLeft == 0 && onlyZeros) {
        // An empty file: no block, and the flag every writer gives it.
        if (m_flag != kEmptyFileFlag)
            return Status::Damaged;
        m_block = Block::None;
        m_plainPos = m_plain.size();
    } else {
        m_block = Block::Header;
        m_blockStart = 0;
    }
    // Run the first step now: a wrong passphrase or damage shows here.
    m_pendingStatus = step(m_pendingChunk);
    m_pending = true;
    if (m_pendingStatus == Status::Damaged || m_pendingStatus == Status::ReadFailed ||
        m_pendingStatus == Status::Cancelled)
        return m_pendingStatus;
    return Status::Ok;
}

// Returns Damaged before begin; otherwise the step begin ran is handed over first, then one new
// step per call.
EntryReader::Status EntryReader::next(Chunk& chunk)
{
    if (!m_begun)
        return Status::Damaged;
    if (m_pending) {
        m_pending = false;
        chunk = m_pendingChunk;
        return m_pendingStatus;
    }
    return step(chunk);
}

// Header gathers the 8-byte block header, which may span decrypted chunks; Inflating feeds
// plaintext to zlib; None and Ended skip padding and move on to the next piece. A chunk points
// into m_out and stays valid only until the next call.
EntryReader::Status EntryReader::step(Chunk& chunk)
{
    for (;;) {
        const bool plainLeft = m_plainPos < m_plain.size();
        if (m_block == Block::Header) {
            if (!plainLeft) {
                if (m_pieceLeft == 0)
                    return Status::Damaged; // the piece ends inside the block header
                if (Status s = decryptMore(kCipherChunk); s != Status::Ok)
                    return s;
                continue;
            }
            while (m_blockHeaderHave < 8 && m_plainPos < m_plain.size())
                m_blockHeader[m_blockHeaderHave++] = m_plain[m_plainPos++];
            if (m_blockHeaderHave < 8)
                continue;
            if (getLe32(m_blockHeader) != kMagic)
                return Status::Damaged;
            m_claimed = getLe32(m_blockHeader + 4);
            if (m_piece == 1)
                m_claimedFirst = m_claimed;
            m_produced = 0;
            // One z_stream serves every piece: it is made for the first block and reset for each
            // later one.
            if (!m_zs) {
                m_zs = new z_stream{};
                if (inflateInit(zsOf(m_zs)) != Z_OK) {
                    delete zsOf(m_zs);
                    m_zs = nullptr;
                    return Status::Damaged;
                }
            } else if (inflateReset(zsOf(m_zs)) != Z_OK) {
                return Status::Damaged;
            }
            m_block = Block::Inflating;
            continue;
        }
        if (m_block == Block::Inflating) {
            if (!plainLeft) {
                if (m_pieceLeft == 0)
                    return Status::Damaged; // the stream is cut short
                if (Status s = decryptMore(kCipherChunk); s != Status::Ok)
                    return s;
                continue;
            }
            z_stream* zs = zsOf(m_zs);
            m_out.resize(kInflateOut);
            zs->next_in = m_plain.data() + m_plainPos;
            zs->avail_in = uInt(m_plain.size() - m_plainPos);
            zs->next_out = m_out.data();
            zs->avail_out = uInt(m_out.size());
            const int ret = inflate(zs, Z_NO_FLUSH);
            const std::size_t consumed = m_plain.size() - m_plainPos - zs->avail_in;
            m_plainPos += consumed;
            const std::size_t produced = m_out.size() - zs->avail_out;
            // Z_BUF_ERROR is accepted while something was consumed or produced; without progress
            // the stream cannot go on.
            if (ret != Z_OK && ret != Z_STREAM_END && !(ret == Z_BUF_ERROR && (consumed || produced)))
                return Status::Damaged;
            m_produced += produced;
            // More content than the block claims is damage, never a reason to go on.
            if (m_produced > m_claimed)
                return Status::Damaged;
            if (ret == Z_STREAM_END) {
                m_block = Block::Ended;
                m_plainPos = m_plain.size(); // the rest is padding
            }
            if (produced > 0) {
                // Offsets are positions in the file's content. Example: with m_blockStart 0, a
                // first step of 262144 bytes lands at 0 and a next one of 1000 bytes at 262144.
                chunk.offset = m_blockStart + m_produced - produced;
                chunk.data = ByteView(m_out.data(), produced);
                m_written = chunk.offset + produced;
                return Status::Ok;
            }
            continue;
        }
        // No block, or its stream has ended: the rest of the piece is padding,
        // decrypted all the same since the next piece continues its chain.
        if (plainLeft)
            m_plainPos = m_plain.size();
        if (m_pieceLeft > 0) {
            if (Status s = decryptMore(kCipherChunk); s != Status::Ok)
                return s;
            m_plainPos = m_plain.size();
            continue;
        }
        // The entry ends only on a piece boundary exactly at its size.
        if (m_entryPos == m_size)
            return Status::End;
        if (Status s = readPieceHeader(); s != Status::Ok)
            return s;
        // Piece k carries content from (k - 1) * 2 MiB - 34 - L on, right
        // behind what the pieces before it gave.
        const std::uint64_t offset =
            std::uint64_t(m_piece - 1) * kContinuationChunk - kHeaderBytes - std::uint64_t(m_name.size());
        // Example: with a 10-byte name, piece 2 must start at 2097152 - 34 - 10 = 2097108 bytes of
        // content.
        if (offset != m_written)
            return Status::Damaged;
        m_blockStart = offset;
        m_blockHeaderHave = 0;
        m_block = Block::Header;
    }
}

// Adds the claimed lengths of all pieces without inflating them. It needs begin to have read the
// first piece and its block header, and gives nullopt on a read error, a bad length field or a
// piece without the magic.
std::optional<std::uint64_t> EntryReader::claimedContentLength()
{
    std::uint64_t total = m_claimedFirst;
    // Each later piece's first block decrypts from its own ciphertext and the
    // block in front of its length field (the previous piece's last).
    std::uint64_t pos = 4 + m_firstPieceLength;
    while (pos < m_size) {
        std::uint8_t n[4];
        std::uint8_t blocks[64];
        if (pos + 4 + 32 > m_size || !readExact(pos, n, 4) || !readExact(pos - 32, blocks, 32) ||
            !readExact(pos + 4, blocks + 32, 32))
            return std::nullopt;
        const std::uint64_t length = std::uint64_t(getLe32(n)) + 1;
        // Decrypted unchained, the second half holds the piece's first 32 plaintext bytes: the
        // magic at 32 and the claim at 36.
        const auto plain = m_cipher.DecryptDo(ByteView(blocks, 64), false);
        if (!plain || length % 32 != 0 || pos + 4 + length > m_size || getLe32(plain->data() + 32) != kMagic)
            return std::nullopt;
        total += getLe32(plain->data() + 36);
        pos += 4 + length;
    }
    return total;
}

// --- RecordWalk --------------------------------------------------------------------

RecordWalk::RecordWalk(int fd, std::uint64_t recordsEnd, CRijndael& cipher)
    : m_fd(fd), m_end(recordsEnd), m_cipher(&cipher)
{
}

// True only for a length of whole 32-byte blocks that fits before m_end, with room for at least
// one block; a short read counts as a read failure.
bool RecordWalk::pieceAt(std::uint64_t pos, std::uint64_t& length)
{
    std::uint8_t n[4];
    if (pos + 4 + 32 > m_end)
        return false;
    if (::pread(m_fd, n, 4, off_t(pos)) != 4) {
        m_readFailed = true;
        return false;
    }
    length = std::uint64_t(getLe32(n)) + 1;
    return length % 32 == 0 && pos + 4 + length <= m_end;
}

// The piece's first block, decrypted with the previous piece's last, must begin with the block
// magic. A record's first piece starts with the random filler from appendRecord instead.
bool RecordWalk::continues(std::uint64_t pos)
{
    // The chain's block in front of the length field, then the piece's first block.
    std::uint8_t blocks[64];
    if (::pread(m_fd, blocks, 32, off_t(pos - 32)) != 32 ||
        ::pread(m_fd, blocks + 32, 32, off_t(pos + 4)) != 32) {
        m_readFailed = true;
        return false;
    }
    const auto plain = m_cipher->DecryptDo(ByteView(blocks, 64), false);
    return plain && getLe32(plain->data() + 32) == kMagic;
}

// An entry is its first piece plus every following piece that continues its chain. A read failure,
// or an entry longer than kMaxRecordBytes, stops the walk.
bool RecordWalk::next(ListedSize& entry)
{
    std::uint64_t length = 0;
    if (m_pos >= m_end || !pieceAt(m_pos, length))
        return false;
    entry.index = m_index++;
    entry.offset = m_pos;
    std::uint64_t pos = m_pos + 4 + length;
    while (pos < m_end && pieceAt(pos, length) && continues(pos))
        pos += 4 + length;
    if (m_readFailed || pos - m_pos > kMaxRecordBytes)
        return false;
    entry.size = std::uint32_t(pos - m_pos);
    m_pos = pos;
    return true;
}

} // namespace kuvo::container
