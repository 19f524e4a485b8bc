// The container's trailer: the list of entry sizes and its length, written as
// base-255 digits (least significant first) so that 0xFF can close each entry.
// Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kuvo::container {

using TrailerBytes = std::vector<std::uint8_t>;

// Entry list (each size's digits, none for 0, then 0xFF) followed by the
// length field (the entry list's length in digits).
TrailerBytes EncodeTrailer(std::span<const std::uint32_t> entrySizes);

enum class TrailerStatus {
    Ok,
    TooShort, // fewer than 4 bytes: no usable content
    NoMarker, // no 0xFF where the length field must end
    Overflow, // an entry size or the list length does not fit 32 bits
    Damaged,  // the entry list does not fit in the file
};

// Reads `size` bytes at `offset` into `out`; false on a read failure.
using ReadAt = std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

// Where the entry list lies and what it adds up to. The list itself is not
// kept: a container may list millions of entries.
struct TrailerLayout {
    TrailerStatus status = TrailerStatus::TooShort;
    std::uint64_t listStart = 0;  // the records end here
    std::uint64_t listLength = 0; // E, the entry list's bytes
    std::uint64_t entryCount = 0;
    std::uint64_t storedCount = 0; // entries of a size above 0
    std::uint64_t sizeSum = 0;
    // A sound container's entries fill its records exactly.
    bool addsUp() const { return sizeSum == listStart; }
};

// Finds the trailer of a container of `fileLength` bytes and walks its entry
// list once. The length field is looked for in the last 100 bytes (fewer in a
// short file, never the window's first byte); the entry list is then read
// whole, however long. A read failure gives NoMarker with *readFailed set.
TrailerLayout LocateTrailer(std::uint64_t fileLength, const ReadAt& read, bool* readFailed = nullptr);

struct ListedSize {
    std::uint64_t index = 0;  // from 0, in list order
    std::uint64_t offset = 0; // of the entry's first byte
    std::uint32_t size = 0;
};

// The entries of a located trailer, one at a time, read in blocks.
class EntryList {
public:
    EntryList(const TrailerLayout& layout, ReadAt read);
    // False at the end of the list, or when a read fails (readFailed() tells).
    bool next(ListedSize& entry);
    bool readFailed() const { return m_readFailed; }

private:
    bool fill();

    TrailerLayout m_layout;
    ReadAt m_read;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_bufferPos = 0;
    std::uint64_t m_listPos = 0; // list bytes consumed
    ListedSize m_next;
    bool m_readFailed = false;
};

// A whole trailer decoded at once, for containers held in memory.
struct Trailer {
    TrailerLayout layout;
    TrailerStatus status = TrailerStatus::TooShort;
    std::vector<std::uint32_t> entrySizes;
    std::uint64_t recordsLength = 0; // bytes before the entry list
};
Trailer DecodeTrailer(std::span<const std::uint8_t> container);

} // namespace kuvo::container
