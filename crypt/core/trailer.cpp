/*
 * Writes and reads the container's trailer: each entry size as base-255 digits, least significant
 * first, closed by 0xFF, then the list's length in the same digits at the very end of the file.
 * LocateTrailer finds the last 0xFF near the end of the file, reads the length digits after it and
 * works out where the list starts. It then walks the list once, counting entries and summing their
 * sizes while keeping every value within 32 bits. EntryList reads the same bytes again in 64 KiB
 * blocks and relies on that check. DecodeTrailer runs both over a buffer held in memory.
 */
#include "trailer.h"

#include <algorithm>
#include <cstring>

namespace kuvo::container {

namespace {

constexpr std::uint8_t kClose = 0xFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
constexpr std::size_t kListBlock = 64 * 1024;

// Zero gives no digits; 300 gives 45, 1 because 300 = 1 * 255 + 45.
void appendDigits(TrailerBytes& out, std::uint64_t value)
{
    while (value > 0) {
        out.push_back(std::uint8_t(value % 255));
        value /= 255;
    }
}

// Base-255 value of digits stored least significant first; false when it
// exceeds 32 bits (high zero digits are harmless).
bool digitsValue(const std::uint8_t* digits, std::size_t count, std::uint64_t& value)
{
    value = 0;
    // The walk goes from the last digit (the most significant) to the first. Checking after each
    // step keeps value below 255 * kMax32 + 255, so it never wraps 64 bits.
    for (std::size_t i = count; i-- > 0;) {
        value = value * 255 + digits[i];
        if (value > kMax32)
            return false;
    }
    return true;
}

// Adds a digit of significance `place` (255^n) to a value read least
// significant first; false once the value leaves 32 bits.
bool addDigit(std::uint64_t& value, std::uint64_t& place, std::uint8_t digit)
{
    // A zero digit never adds anything, however high its place, so high zeros pass.
    if (digit != 0) {
        if (place > kMax32)
            return false;
        // digit * place is at most 254 * kMax32, which fits 64 bits.
        value += digit * place;
        if (value > kMax32)
            return false;
    }
    // place stops growing once it is past 32 bits, so it cannot wrap, and any later nonzero digit
    // fails above.
    if (place <= kMax32)
        place *= 255;
    return true;
}

} // namespace

TrailerBytes EncodeTrailer(std::span<const std::uint32_t> entrySizes)
{
    TrailerBytes out;
    out.reserve(entrySizes.size() * 5 + 8);
    for (std::uint32_t size : entrySizes) {
        appendDigits(out, size);
        out.push_back(kClose);
    }
    // Example: sizes {300} give the list 2D 01 FF (3 bytes) and then the length digit 03. An empty
    // span gives no bytes at all.
    appendDigits(out, out.size());
    return out;
}

TrailerLayout LocateTrailer(std::uint64_t fileLength, const ReadAt& read, bool* readFailed)
{
    TrailerLayout result;
    if (readFailed)
        *readFailed = false;
    const auto failedRead = [&] {
        if (readFailed)
            *readFailed = true;
        result.status = TrailerStatus::NoMarker;
        return result;
    };
    if (fileLength < 4) {
        result.status = TrailerStatus::TooShort;
        return result;
    }
    // For a file of more than 100 bytes the window is its last 101 bytes; a 10-byte file gives a
    // 7-byte window from offset 3.
    const std::uint64_t t = fileLength > 100 ? 100 : fileLength - 4;
    std::vector<std::uint8_t> window(std::size_t(t + 1));
    if (!read(fileLength - window.size(), window.data(), window.size()))
        return failedRead();
    std::size_t marker = 0; // index in window; 0 means none (the first byte never counts)
    // Digits are 0 to 254, so the last 0xFF is the list's closing marker and every byte after it
    // is a length digit.
    for (std::size_t i = window.size(); i-- > 1;) {
        if (window[i] == kClose) {
            marker = i;
            break;
        }
    }
    if (marker == 0) {
        result.status = TrailerStatus::NoMarker;
        return result;
    }
    const std::size_t digitCount = window.size() - marker - 1;
    std::uint64_t listLength = 0;
    if (!digitsValue(window.data() + marker + 1, digitCount, listLength)) {
        result.status = TrailerStatus::Overflow;
        return result;
    }
    // The list ends with the marker byte, which lies listLength - 1 bytes after its start.
    const std::uint64_t listEnd = fileLength - digitCount; // one past the marker
    if (listLength == 0 || listLength > listEnd) {
        result.status = TrailerStatus::Damaged;
        return result;
    }
    result.listStart = listEnd - listLength;
    result.listLength = listLength;

    // One pass over the list: every size must fit 32 bits, and the sums are
    // what the caller checks the records against.
    std::vector<std::uint8_t> block(std::size_t(std::min<std::uint64_t>(kListBlock, listLength)));
    // value and place live outside the block loop, so a size whose digits cross a block border is
    // still added up correctly.
    std::uint64_t value = 0, place = 1;
    for (std::uint64_t pos = 0; pos < listLength;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), listLength - pos));
        if (!read(result.listStart + pos, block.data(), n))
            return failedRead();
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = block[i];
            if (b != kClose) {
                if (!addDigit(value, place, b)) {
                    result.status = TrailerStatus::Overflow;
                    return result;
                }
                continue;
            }
            ++result.entryCount;
            // A size of 0 has no digits: it counts as an entry but not as stored.
            if (value > 0)
                ++result.storedCount;
            // The list always ends with the marker at listEnd - 1, so no size is left half read
            // after the loop.
            result.sizeSum += value;
            value = 0;
            place = 1;
        }
        pos += n;
    }
    result.status = TrailerStatus::Ok;
    return result;
}

EntryList::EntryList(const TrailerLayout& layout, ReadAt read) : m_layout(layout), m_read(std::move(read)) {}

bool EntryList::fill()
{
    const std::uint64_t left = m_layout.listLength - m_listPos;
    if (left == 0)
        return false;
    // The last block is shorter when fewer than 64 KiB remain.
    m_buffer.resize(std::size_t(std::min<std::uint64_t>(kListBlock, left)));
    if (!m_read(m_layout.listStart + m_listPos, m_buffer.data(), m_buffer.size())) {
        m_readFailed = true;
        return false;
    }
    m_listPos += m_buffer.size();
    m_bufferPos = 0;
    return true;
}

bool EntryList::next(ListedSize& entry)
{
    // Once a read has failed, or the layout was not Ok, every later call returns false.
    if (m_layout.status != TrailerStatus::Ok || m_readFailed)
        return false;
    std::uint64_t value = 0, place = 1;
    for (;;) {
        if (m_bufferPos == m_buffer.size() && !fill())
            return false;
        const std::uint8_t b = m_buffer[m_bufferPos++];
        if (b == kClose)
            break;
        addDigit(value, place, b); // checked by LocateTrailer
    }
    entry = m_next;
    // The cast loses nothing: LocateTrailer returned Ok, so every size fits 32 bits.
    entry.size = std::uint32_t(value);
    ++m_next.index;
    // Offsets are running sums of the sizes, so entries lie back to back from offset 0.
    m_next.offset += value;
    return true;
}

Trailer DecodeTrailer(std::span<const std::uint8_t> container)
{
    // Reads past the end of the buffer return false, so they show up as a failed read.
    const ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        if (offset + size > container.size())
            return false;
        std::memcpy(out, container.data() + offset, size);
        return true;
    };
    Trailer result;
    result.layout = LocateTrailer(container.size(), read);
    result.status = result.layout.status;
    if (result.status != TrailerStatus::Ok)
        return result;
    result.recordsLength = result.layout.listStart;
    EntryList list(result.layout, read);
    for (ListedSize e; list.next(e);)
        result.entrySizes.push_back(e.size);
    return result;
}

} // namespace kuvo::container
