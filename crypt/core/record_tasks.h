// The parts of writing a record that run side by side on a WorkPool: reading
// one chunk of an input file and compressing it, and, for a file that fits one
// piece, building and encrypting that piece too.
#pragma once

#include <QByteArray>
#include <atomic>
#include <memory>
#include <sys/stat.h>

#include "crypt/cipher/rijndael.h"

namespace kuvo::container {

// An input file open for one run. Opened without following a link where asked,
// and without blocking on a FIFO; only regular files are taken.
class InputFile {
public:
    ~InputFile();
    // errno (0 on success); EISDIR or EINVAL for what is not a regular file.
    int open(const QByteArray& path, bool noFollow);
    int fd() const { return m_fd; }
    std::uint64_t size() const { return std::uint64_t(m_seen.st_size); }
    // A file rewritten while it was read shows in its size, modification or change time.
    bool unchanged() const;

private:
    int m_fd = -1;
    struct stat m_seen {};
};

struct ChunkJob {
    std::shared_ptr<const InputFile> input;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool last = false;     // the end of the file: a byte more tells it grew
    bool whole = false;    // the entry's only piece: built and encrypted here
    QByteArray storedName; // for a whole piece
};

struct ChunkResult {
    enum class Status {
        Ok,
        ReadFailed, // error holds errno
        Changed,    // the file is shorter or longer than it was
        Cancelled,
        Failed, // no memory for zlib
    };
    Status status = Status::Ok;
    int error = 0;
    Bytes block;      // the compressed block (not for a whole piece)
    Bytes ciphertext; // a whole piece, encrypted
};

// cipher: one per thread, its key prepared. cancel: the run's cancel request.
ChunkResult RunChunk(const ChunkJob& job, CRijndael& cipher, const std::atomic<bool>& cancel);

// The first piece's plaintext: filler, flag, the name's length and bytes, and
// the block (none for an empty file, flag 99).
Bytes FirstPiecePlaintext(const QByteArray& storedName, ByteView block);

// The most a record of this file can take, for the format's 32-bit sizes.
std::uint64_t RecordBound(std::uint64_t contentLength, std::size_t nameLength);

} // namespace kuvo::container
