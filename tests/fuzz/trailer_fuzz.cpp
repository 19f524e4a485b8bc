// The trailer of a container: found, walked and decoded from any bytes.
// Nothing is read outside the file, the layout's counts and sums are those of
// a walk of the list, and sizes encoded again decode to the same list.
#include <cstring>
#include <vector>

#include "crypt/core/trailer.h"
#include "fuzz_support.h"

using namespace kuvo::container;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> file(data, size);
    std::uint64_t reads = 0;
    // Every read must lie inside the file: one outside is a fault, not a failed read.
    const ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
        FUZZ_CHECK(offset <= size && length <= size - offset, "read of " + std::to_string(length) + " at " +
                                                                  std::to_string(offset) + " in " +
                                                                  std::to_string(size));
        std::memcpy(out, data + offset, length);
        ++reads;
        return true;
    };

    kuvo::fuzz::AllocationWatch watch;
    bool readFailed = true;
    const TrailerLayout layout = LocateTrailer(size, read, &readFailed);
    FUZZ_CHECK(!readFailed);
    FUZZ_CHECK((layout.status == TrailerStatus::TooShort) == (size < 4));
    const Trailer decoded = DecodeTrailer(file);
    FUZZ_CHECK(decoded.status == layout.status);
    if (layout.status != TrailerStatus::Ok) {
        FUZZ_CHECK(decoded.entrySizes.empty());
        return 0;
    }

    // The list lies before the length field, which holds at most 4 base-255 digits of note.
    FUZZ_CHECK(layout.listLength > 0 && layout.listStart + layout.listLength <= size);
    FUZZ_CHECK(data[layout.listStart + layout.listLength - 1] == 0xFF);
    FUZZ_CHECK(size - (layout.listStart + layout.listLength) < 100);

    std::uint64_t count = 0, stored = 0, sum = 0, offset = 0;
    EntryList list(layout, read);
    for (ListedSize e; list.next(e); ++count) {
        FUZZ_CHECK(e.index == count);
        FUZZ_CHECK(e.offset == offset); // each entry starts where the one before it ended
        offset += e.size;
        sum += e.size;
        stored += e.size > 0 ? 1 : 0;
    }
    FUZZ_CHECK(!list.readFailed());
    FUZZ_CHECK(count == layout.entryCount,
               std::to_string(count) + " vs " + std::to_string(layout.entryCount));
    FUZZ_CHECK(stored == layout.storedCount);
    FUZZ_CHECK(sum == layout.sizeSum);
    FUZZ_CHECK(layout.addsUp() == (sum == layout.listStart));
    FUZZ_CHECK(decoded.entrySizes.size() == count && decoded.recordsLength == layout.listStart);

    // The list is never held whole: memory follows the one list decoded into a vector.
    if (kuvo::fuzz::AllocationWatch::watching())
        FUZZ_CHECK(watch.largest() <= 64 * 1024 + 8 * sizeof(std::uint32_t) * count,
                   std::to_string(watch.largest()) + " bytes at once for " + std::to_string(count) +
                       " entries");

    // Encoded again behind the same records, the sizes come back as they were. (Records
    // of a sound length go first: the encoding drops high zero digits, and a very short
    // file has room for no trailer at all.)
    std::vector<std::uint8_t> again(104, 0);
    again.insert(again.end(), data, data + layout.listStart);
    const TrailerBytes trailer = EncodeTrailer(decoded.entrySizes);
    again.insert(again.end(), trailer.begin(), trailer.end());
    const Trailer round = DecodeTrailer(again);
    FUZZ_CHECK(round.status == TrailerStatus::Ok);
    FUZZ_CHECK(round.entrySizes == decoded.entrySizes);
    FUZZ_CHECK(round.recordsLength == 104 + layout.listStart);
    return 0;
}
