/*
 * Buffers pieces and the trailer in memory and writes them by offset into a file that OutputFile
 * creates in the target folder. Writes go through pwrite at m_written, so the file's own position
 * plays no part. Calls run as create, then appendPiece, cutBack or appendTrailer, then commit.
 * position() is m_written plus the bytes still buffered. discard, which create and the destructor
 * also run, wipes the buffer, drops an uncommitted file and closes the folder.
 */
#include "container_writer.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/base/secure.h"
#include "container_format.h"
#include "trailer.h"

namespace kuvo::container {

namespace {

// 4 MiB; append flushes exactly when the buffer reaches this size.
constexpr std::size_t kBufferBytes = 4 << 20;
// Write-back starts every few MiB, so the one sync before the container is put
// in place has little left to do.
constexpr std::uint64_t kHintBytes = 8 << 20;

} // namespace

ContainerWriter::~ContainerWriter()
{
    discard();
}

bool ContainerWriter::create(const QString& path, int* error)
{
    discard();
    const QByteArray native = QFile::encodeName(path);
    // Splits the path at its last slash: "a.kc" gives folder "." and "/a.kc" gives "/"; "dir/"
    // leaves an empty name, refused as EISDIR.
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
    struct stat st;
    // A failed stat, such as for a name not yet taken, lets creation go ahead; only an existing
    // folder is refused.
    if (::fstatat(m_dirFd, name.constData(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        discard();
        *error = EISDIR;
        return false;
    }
    OutputFile::removeStaleTemporaries(m_dirFd);
    if (!m_file.create(m_dirFd, name, error)) {
        discard();
        return false;
    }
    m_buffer.reserve(kBufferBytes);
    m_written = 0;
    m_unhinted = 0;
    return true;
}

bool ContainerWriter::flush(int* error)
{
    const std::uint8_t* data = m_buffer.data();
    std::size_t left = m_buffer.size();
    std::uint64_t at = m_written;
    while (left > 0) {
        const ssize_t n = ::pwrite(m_file.fd(), data, left, off_t(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += n;
        left -= std::size_t(n);
        at += std::uint64_t(n);
    }
    // Counts flushed bytes until 8 MiB are due, then hints the range ending at m_written: two full
    // 4 MiB flushes hint the 8 MiB just written.
    m_unhinted += m_buffer.size();
    m_written = at;
    m_buffer.clear();
    if (m_unhinted >= kHintBytes) {
        ::sync_file_range(m_file.fd(), off_t(m_written - m_unhinted), off_t(m_unhinted),
                          SYNC_FILE_RANGE_WRITE);
        m_unhinted = 0;
    }
    return true;
}

bool ContainerWriter::append(const std::uint8_t* data, std::size_t size, int* error)
{
    while (size > 0) {
        // Takes only what fits: with 1 MiB buffered and 5 MiB given, 3 MiB go in and are flushed,
        // then 2 MiB.
        const std::size_t n = std::min(size, kBufferBytes - m_buffer.size());
        m_buffer.insert(m_buffer.end(), data, data + n);
        data += n;
        size -= n;
        if (m_buffer.size() == kBufferBytes && !flush(error))
            return false;
    }
    return true;
}

bool ContainerWriter::appendPiece(ByteView ciphertext, int* error)
{
    std::uint8_t n[4];
    // The length is stored as size minus one, in 4 little-endian bytes.
    PutLe32(n, std::uint32_t(ciphertext.size() - 1));
    return append(n, 4, error) && append(ciphertext.data(), ciphertext.size(), error);
}

bool ContainerWriter::cutBack(std::uint64_t position, int* error)
{
    // A position still in the buffer keeps only the bytes before it: with 4 MiB written, position
    // 4 MiB + 100 leaves 100 bytes.
    if (position >= m_written) {
        m_buffer.resize(std::size_t(position - m_written));
        return true;
    }
    // A position already on disk: every buffered byte lies after it, so all are dropped and the
    // file is truncated.
    m_buffer.clear();
    if (::ftruncate(m_file.fd(), off_t(position)) != 0) {
        *error = errno;
        return false;
    }
    m_written = position;
    m_unhinted = 0;
    return true;
}

bool ContainerWriter::appendTrailer(std::span<const std::uint32_t> entrySizes, int* error)
{
    const TrailerBytes bytes = EncodeTrailer(entrySizes);
    return append(bytes.data(), bytes.size(), error);
}

bool ContainerWriter::commit(int* error)
{
    // discard follows whether or not the commit succeeded.
    const bool ok = flush(error) && m_file.commit(true, true, error);
    discard();
    return ok;
}

void ContainerWriter::discard()
{
    // The buffer is wiped before it is released.
    secureZero(m_buffer);
    m_buffer.clear();
    m_file.discard();
    if (m_dirFd >= 0) {
        ::close(m_dirFd);
        m_dirFd = -1;
    }
}

} // namespace kuvo::container
