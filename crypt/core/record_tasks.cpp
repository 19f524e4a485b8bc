/*
 * Reads one chunk of a regular input file with pread and compresses it. For an entry that fits one
 * piece, it also builds the first-piece plaintext and encrypts it. InputFile keeps the descriptor
 * and the stat taken at open, so unchanged() can later tell a file that was rewritten. RecordBound
 * sums a worst case for each piece from zlib's compressBound.
 */
#include "record_tasks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "block_codec.h"
#include "common/base/secure.h"
#include "container_format.h"

namespace kuvo::container {

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int InputFile::open(const QByteArray& path, bool noFollow)
{
    // O_NONBLOCK: opening a FIFO must not hang; only regular files are read.
    m_fd =
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    // If fstat fails, m_fd stays open and the destructor closes it.
    if (m_fd < 0 || ::fstat(m_fd, &m_seen) != 0)
        return errno;
    if (!S_ISREG(m_seen.st_mode))
        return S_ISDIR(m_seen.st_mode) ? EISDIR : EINVAL;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    return 0;
}

bool InputFile::unchanged() const
{
    struct stat now;
    // Size, modification time and change time are compared to the nanosecond against the stat
    // taken at open.
    return ::fstat(m_fd, &now) == 0 && now.st_size == m_seen.st_size &&
           now.st_mtim.tv_sec == m_seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == m_seen.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == m_seen.st_ctim.tv_sec && now.st_ctim.tv_nsec == m_seen.st_ctim.tv_nsec;
}

Bytes FirstPiecePlaintext(const QByteArray& storedName, ByteView block)
{
    const std::size_t L = std::size_t(storedName.size());
    Bytes plain(kNameOffset + L + block.size());
    randomBytes(plain.data(), kFillerBytes);
    // The flag holds the block's size modulo 32; for example, a 70-byte block gives 6.
    plain[kFlagOffset] = block.empty() ? kEmptyFileFlag : std::uint8_t(block.size() % 32);
    plain[kNameLengthOffset] = std::uint8_t(L);
    std::memcpy(plain.data() + kNameOffset, storedName.constData(), L);
    if (!block.empty())
        std::memcpy(plain.data() + kNameOffset + L, block.data(), block.size());
    return plain;
}

std::uint64_t RecordBound(std::uint64_t contentLength, std::size_t nameLength)
{
    const std::uint64_t first = FirstChunkBytes(nameLength);
    const auto piece = [](std::uint64_t plain) { return 4 + RoundUp32(plain + 31); };
    // Content that fits the first chunk is one piece. Otherwise the bound adds the first chunk,
    // each full continuation chunk, and a shorter tail if there is one.
    if (contentLength <= first)
        return piece(kNameOffset + nameLength + kBlockHeaderBytes + compressBound(uLong(contentLength)));
    std::uint64_t bound = piece(kNameOffset + nameLength + kBlockHeaderBytes + compressBound(uLong(first)));
    const std::uint64_t rest = contentLength - first;
    const std::uint64_t full = rest / kContinuationChunk;
    bound += full * piece(kBlockHeaderBytes + compressBound(uLong(kContinuationChunk)));
    if (const std::uint64_t tail = rest % kContinuationChunk)
        bound += piece(kBlockHeaderBytes + compressBound(uLong(tail)));
    return bound;
}

ChunkResult RunChunk(const ChunkJob& job, CRijndael& cipher, const std::atomic<bool>& cancel)
{
    using S = ChunkResult::Status;
    ChunkResult result;
    if (cancel.load()) {
        result.status = S::Cancelled;
        return result;
    }
    // One byte more than expected at the end tells a file that grew.
    const std::size_t want = std::size_t(job.length + (job.last ? 1 : 0));
    Bytes content(want);
    std::size_t have = 0;
    while (have < want) {
        const ssize_t n =
            ::pread(job.input->fd(), content.data() + have, want - have, off_t(job.offset + have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.status = S::ReadFailed;
            result.error = errno;
            secureZero(content);
            return result;
        }
        // A zero-byte read is the end of the file; the length check below decides what that means.
        if (n == 0)
            break;
        have += std::size_t(n);
    }
    if (have != job.length) {
        result.status = S::Changed;
        secureZero(content);
        return result;
    }
    content.resize(have);
    Bytes block = CompressBlock(content, &cancel);
    secureZero(content);
    if (cancel.load()) {
        result.status = S::Cancelled;
        return result;
    }
    // An empty block from content that is not empty is taken as zlib running out of memory.
    if (block.empty() && job.length > 0) {
        result.status = S::Failed;
        result.error = ENOMEM;
        return result;
    }
    // A chunk of a larger entry returns only its block, for the caller to assemble and encrypt.
    if (!job.whole) {
        result.block = std::move(block);
        return result;
    }
    Bytes plain = FirstPiecePlaintext(job.storedName, block);
    secureZero(block);
    auto ciphertext = cipher.EncryptDo(plain, false);
    secureZero(plain);
    // EncryptDo giving nothing is reported as Cancelled.
    if (!ciphertext) {
        result.status = S::Cancelled;
        return result;
    }
    result.ciphertext = std::move(*ciphertext);
    return result;
}

} // namespace kuvo::container
