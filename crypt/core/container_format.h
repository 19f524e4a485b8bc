// The .kuvo container's layout, once for writer and reader.
//
// Records lie back to back from offset 0; each is one or more pieces: N
// (ciphertext length - 1, 32-bit little-endian) and the CBC ciphertext. The
// first piece's plaintext is 32 random filler bytes, a flag byte, the stored
// name's length and bytes, then the compressed block (magic, content length,
// zlib stream); a file larger than the first chunk goes on in continuation
// pieces, each one chunk's compressed block on the same cipher chain. Nothing
// else is added to the file: containers must stay readable by every program
// that reads this format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kuvo::container {

inline constexpr std::uint32_t kMagic = 1234567890; // 0x499602D2

// The first piece's plaintext.
inline constexpr std::size_t kFillerBytes = 32;
inline constexpr std::size_t kFlagOffset = 32;
inline constexpr std::size_t kNameLengthOffset = 33;
inline constexpr std::size_t kNameOffset = 34;
inline constexpr std::size_t kHeaderBytes = kNameOffset; // filler, flag, name length
inline constexpr std::uint8_t kEmptyFileFlag = 99;

// The compressed block: magic, content length, then the zlib stream.
inline constexpr std::size_t kBlockHeaderBytes = 8;

// Content per piece: the first holds kContinuationChunk - 34 - L bytes, each further one a whole chunk.
inline constexpr std::uint64_t kContinuationChunk = 2097152;
// Records stay below 2^31 bytes so that readers with signed 32-bit sizes work.
inline constexpr std::uint64_t kMaxRecordBytes = 0x7FFFFFFF;

constexpr std::uint64_t FirstChunkBytes(std::size_t nameLength)
{
    return kContinuationChunk - kNameOffset - nameLength;
}

// Where piece `piece` (from 1) puts its content.
constexpr std::uint64_t ChunkOffset(std::uint64_t piece, std::size_t nameLength)
{
    return piece <= 1 ? 0 : (piece - 1) * kContinuationChunk - kNameOffset - nameLength;
}

constexpr std::uint64_t RoundUp32(std::uint64_t n)
{
    return (n + 31) / 32 * 32;
}

inline void PutLe32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

inline std::uint32_t GetLe32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

} // namespace kuvo::container
