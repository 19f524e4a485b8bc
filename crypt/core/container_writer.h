// Writing a container: pieces appended through large buffered writes, the
// trailer, and the whole put in place only when complete.
#pragma once

#include <QString>
#include <cstdint>
#include <span>

#include "crypt/cipher/rijndael.h"
#include "output_file.h"

namespace kuvo::container {

class ContainerWriter {
public:
    ContainerWriter() = default;
    ~ContainerWriter(); // an uncommitted container is removed
    ContainerWriter(const ContainerWriter&) = delete;
    ContainerWriter& operator=(const ContainerWriter&) = delete;

    // Refuses a folder of that name at once, not only at the end.
    bool create(const QString& path, int* error);
    // Where the next piece starts.
    std::uint64_t position() const { return m_written + m_buffer.size(); }
    // N (ciphertext length - 1) and the ciphertext.
    bool appendPiece(ByteView ciphertext, int* error);
    // Drops everything from position on: a record that failed half-way.
    bool cutBack(std::uint64_t position, int* error);
    bool appendTrailer(std::span<const std::uint32_t> entrySizes, int* error);
    // Flushes to disk and puts the container in place, replacing a file of its name.
    bool commit(int* error);
    void discard();

private:
    bool append(const std::uint8_t* data, std::size_t size, int* error);
    bool flush(int* error);

    int m_dirFd = -1;
    OutputFile m_file;
    Bytes m_buffer;
    std::uint64_t m_written = 0;  // bytes in the file
    std::uint64_t m_unhinted = 0; // written since the last write-back hint
};

} // namespace kuvo::container
