// The compressed block that carries a file's content: magic, content length,
// zlib stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include "crypt/cipher/rijndael.h"

namespace kuvo::container {

// Whether content will not shrink. A few slices of it are counted byte by byte:
// content with clearly uneven counts (text, code, most documents) shrinks. Only
// content that looks random gets a quick trial with zlib's fastest level on
// those slices. Photos, video and archives pass it; text never does.
bool WillNotShrink(ByteView content);

// The block of content: zlib at the default level, or, where WillNotShrink,
// a zlib stream of stored blocks (level 0, which every reader's uncompress
// reads). Empty for empty content, or when cancel was set meanwhile.
Bytes CompressBlock(ByteView content, const std::atomic<bool>* cancel = nullptr);

// nullopt unless the block has the magic and inflates to at most its claimed
// length; the claim alone never decides how much is allocated.
std::optional<Bytes> DecompressBlock(ByteView block);

enum class InflateStatus {
    Ok,       // the stream ended within the bytes given, holding at most the claimed length
    Damaged,  // no magic, a broken or cut stream, or more content than claimed
    TooLarge, // more than `cap` bytes of content: the caller reads it another way
};

// Inflates the block at the start of `bytes` (whatever follows its stream is
// padding) into `content`, which never grows beyond `cap` bytes.
InflateStatus InflateBlock(ByteView bytes, std::size_t cap, Bytes& content);

} // namespace kuvo::container
