#include "block_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>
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
constexpr std::size_t kInflateStep = 256 * 1024;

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
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return InflateStatus::Damaged;
    zs.next_in = const_cast<Bytef*>(bytes.data() + kBlockHeaderBytes);
    zs.avail_in = uInt(std::min<std::size_t>(bytes.size() - kBlockHeaderBytes, 0x7FFFFFFF));
    // Grown with what the stream really yields, never beyond the claim or the cap.
    const std::size_t limit = std::min<std::size_t>(claimed, cap);
    InflateStatus status = InflateStatus::Damaged;
    for (;;) {
        const std::size_t have = content.size();
        // One byte past the limit tells more content than may be.
        const std::size_t room = std::min(kInflateStep, limit + 1 - have);
        // Doubled as it grows, but never past the limit: what the buffer may hold bounds it.
        if (content.capacity() < have + room)
            content.reserve(std::min(limit + 1, std::max(have + room, 2 * content.capacity())));
        content.resize(have + room);
        zs.next_out = content.data() + have;
        zs.avail_out = uInt(room);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        content.resize(have + room - zs.avail_out);
        if (content.size() > limit) {
            status = content.size() > claimed ? InflateStatus::Damaged : InflateStatus::TooLarge;
            break;
        }
        if (ret == Z_STREAM_END) {
            status = InflateStatus::Ok;
            break;
        }
        if (ret != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0))
            break; // broken, or cut short
    }
    inflateEnd(&zs);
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
