#include "block_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "common/base/secure.h"
#include "container_format.h"

namespace kuvo::container {

namespace {

constexpr std::size_t kTrialSlice = 16 * 1024;
constexpr std::size_t kTrialMinimum = 4 * 1024;
// Content that deflates to more than this share of itself is stored.
constexpr double kShrinkBelow = 0.97;
// Below this many bits per byte, Huffman coding alone shrinks the content well
// under kShrinkBelow, so no trial is needed.
constexpr double kSurelyShrinksBits = 7.5;
constexpr std::size_t kDeflateStep = 256 * 1024;
// Deflate codes a match of 258 bytes in 2 bits at best.
constexpr std::size_t kMostExpansion = 1032;

// The order-0 entropy of the slices taken together, in bits per byte.
double bitsPerByte(std::span<const ByteView> slices)
{
    std::array<std::size_t, 256> counts{};
    std::size_t total = 0;
    for (ByteView slice : slices) {
        for (std::uint8_t b : slice)
            ++counts[b];
        total += slice.size();
    }
    double bits = 0;
    const double n = double(total);
    for (std::size_t c : counts)
        if (c > 0)
            bits -= double(c) * std::log2(double(c) / n);
    return bits / n;
}

// One decompressor per thread, made on first use: its tables are reused for every block.
libdeflate_decompressor* Decompressor()
{
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local const std::unique_ptr<libdeflate_decompressor, Free> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        throw std::bad_alloc();
    return decompressor.get();
}

} // namespace

bool WillNotShrink(ByteView content)
{
    if (content.size() < kTrialMinimum)
        return false;
    // Three slices: start, middle and end, so a header or a tail alone decides nothing.
    std::vector<ByteView> slices;
    if (content.size() <= 3 * kTrialSlice) {
        slices.push_back(content);
    } else {
        for (std::size_t at :
             {std::size_t(0), content.size() / 2 - kTrialSlice / 2, content.size() - kTrialSlice})
            slices.push_back(content.subspan(at, kTrialSlice));
    }
    // Text and most other content give themselves away by their byte counts, at
    // a fraction of a deflate's cost; only content that looks random is tried.
    if (bitsPerByte(slices) < kSurelyShrinksBits)
        return false;
    Bytes sample;
    for (ByteView slice : slices)
        sample.insert(sample.end(), slice.begin(), slice.end());
    uLongf room = compressBound(uLong(sample.size()));
    Bytes out(room);
    const bool ok = compress2(out.data(), &room, sample.data(), uLong(sample.size()), 1) == Z_OK;
    secureZero(sample);
    secureZero(out);
    return ok && double(room) >= kShrinkBelow * double(sample.size());
}

Bytes CompressBlock(ByteView content, const std::atomic<bool>* cancel)
{
    if (content.empty())
        return {};
    const int level = WillNotShrink(content) ? 0 : Z_DEFAULT_COMPRESSION;
    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK)
        return {};
    Bytes block(kBlockHeaderBytes + deflateBound(&zs, uLong(content.size())));
    PutLe32(block.data(), kMagic);
    PutLe32(block.data() + 4, std::uint32_t(content.size()));
    zs.next_out = block.data() + kBlockHeaderBytes;
    zs.avail_out = uInt(block.size() - kBlockHeaderBytes);
    // In steps, so a cancel is seen within a few milliseconds.
    std::size_t fed = 0;
    int ret = Z_OK;
    while (ret == Z_OK) {
        if (cancel && cancel->load()) {
            deflateEnd(&zs);
            secureZero(block);
            return {};
        }
        const std::size_t step = std::min(kDeflateStep, content.size() - fed);
        zs.next_in = const_cast<Bytef*>(content.data() + fed);
        zs.avail_in = uInt(step);
        fed += step;
        ret = deflate(&zs, fed == content.size() ? Z_FINISH : Z_NO_FLUSH);
        if (ret == Z_BUF_ERROR)
            ret = Z_OK; // no progress possible only when the bound was wrong: caught below
    }
    const bool ok = ret == Z_STREAM_END;
    block.resize(kBlockHeaderBytes + zs.total_out);
    deflateEnd(&zs);
    if (!ok) {
        secureZero(block);
        return {};
    }
    return block;
}

InflateStatus InflateBlock(ByteView bytes, std::size_t cap, Bytes& content)
{
    content.clear();
    if (bytes.size() <= kBlockHeaderBytes || GetLe32(bytes.data()) != kMagic)
        return InflateStatus::Damaged;
    const std::uint32_t claimed = GetLe32(bytes.data() + 4);
    const ByteView stream = bytes.subspan(kBlockHeaderBytes);
    const std::size_t limit = std::min<std::size_t>(claimed, cap);
    // No deflate stream yields more than kMostExpansion times its size, so a claim
    // far beyond what the bytes could hold never decides how much is allocated.
    const std::size_t yieldable =
        stream.size() > (SIZE_MAX - 1024) / kMostExpansion ? SIZE_MAX : stream.size() * kMostExpansion + 1024;
    const std::size_t room = std::min(limit, yieldable);
    content.resize(room);
    std::size_t used = 0;
    std::size_t made = 0;
    // Whatever follows the stream is padding, so the stream's end is wherever it says.
    const libdeflate_result ret = libdeflate_zlib_decompress_ex(Decompressor(), stream.data(), stream.size(),
                                                                content.data(), room, &used, &made);
    InflateStatus status = InflateStatus::Damaged;
    if (ret == LIBDEFLATE_SUCCESS) {
        content.resize(made);
        status = InflateStatus::Ok;
    } else if (ret == LIBDEFLATE_INSUFFICIENT_SPACE && room == limit && limit < claimed) {
        status = InflateStatus::TooLarge; // more than the cap, perhaps no more than claimed
    }
    if (status != InflateStatus::Ok) {
        secureZero(content);
        content.clear();
    }
    return status;
}

std::optional<Bytes> DecompressBlock(ByteView block)
{
    Bytes content;
    if (InflateBlock(block, 0xFFFFFFFFu, content) != InflateStatus::Ok)
        return std::nullopt;
    return content;
}

} // namespace kuvo::container
