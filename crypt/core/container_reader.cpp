#include "container_reader.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "block_codec.h"
#include "common/base/secure.h"
#include "container_format.h"

namespace kuvo::container {

namespace {

constexpr std::size_t kCipherChunk = 256 * 1024; // plaintext decrypted per call
constexpr std::size_t kFirstChunk = 4 * 1024;    // of a first piece, checked before anything is created
constexpr std::size_t kInflateOut = 256 * 1024;  // content produced per step
// Pieces up to this size go to the workers whole; larger ones are streamed.
constexpr std::uint64_t kMaxTaskPiece = 8 << 20;
// What an only piece may inflate to in memory; more is streamed. A small piece
// gets a smaller allowance, so that many of them can be in flight at once.
constexpr std::size_t kOnlyPieceCap = 8 << 20;
constexpr std::size_t kSmallPieceCap = kContinuationChunk; // every first piece we write fits
constexpr std::size_t kSmallPieceExpansion = 32;
// What the pieces in flight may hold at once: each is counted with its
// ciphertext, its plaintext and the content it may inflate to. Fixed, whatever
// the number of cores: about six large pieces, or many more small ones.
constexpr std::uint64_t kBytesInFlight = 32 << 20;
constexpr std::size_t kMostPiecesInFlight = 64;
constexpr std::size_t kAheadEntries = 64;

std::uint32_t getLe32(const std::uint8_t* at)
{
    return GetLe32(at);
}

bool preadExact(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset, int& error)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0; // 0: the file ends early, which is damage
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

ContainerReader::~ContainerReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ContainerReader::open(const QString& path, int* error)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    m_length = std::uint64_t(st.st_size);
    return true;
}

ReadAt ContainerReader::readAt() const
{
    const int fd = m_fd;
    return [fd](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, out + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    };
}

TrailerLayout ContainerReader::locateTrailer(bool* readFailed) const
{
    return LocateTrailer(m_length, readAt(), readFailed);
}

// --- EntryReader -------------------------------------------------------------------

namespace {
z_stream* zsOf(void* p)
{
    return static_cast<z_stream*>(p);
}
} // namespace

EntryReader::EntryReader(int fd, std::uint64_t offset, std::uint32_t size, std::uint64_t recordsEnd,
                         CRijndael& cipher, YieldFn yield)
    : m_fd(fd), m_base(offset), m_size(size), m_recordsEnd(recordsEnd), m_cipher(cipher),
      m_yield(std::move(yield))
{
}

EntryReader::~EntryReader()
{
    if (m_zs) {
        inflateEnd(zsOf(m_zs));
        delete zsOf(m_zs);
    }
    secureZero(m_plain);
    secureZero(m_out);
}

bool EntryReader::readExact(std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out + done, size - done, off_t(m_base + offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_errno = errno;
            return false;
        }
        if (n == 0) {
            m_errno = 0; // the file ends early: damage, not an I/O failure
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

EntryReader::Status EntryReader::readPieceHeader()
{
    if (m_entryPos + 4 > m_size)
        return Status::Damaged;
    std::uint8_t n[4];
    if (!readExact(m_entryPos, n, 4))
        return m_errno ? Status::ReadFailed : Status::Damaged;
    const std::uint64_t length = std::uint64_t(getLe32(n)) + 1;
    if (length % 32 != 0 || m_entryPos + 4 + length > m_size)
        return Status::Damaged;
    m_entryPos += 4;
    m_pieceLeft = length;
    ++m_piece;
    return Status::Ok;
}

EntryReader::Status EntryReader::decryptMore(std::size_t maxBytes)
{
    const std::size_t n = std::size_t(std::min<std::uint64_t>(m_pieceLeft, maxBytes));
    m_cipherBuf.resize(n);
    if (!readExact(m_entryPos, m_cipherBuf.data(), n))
        return m_errno ? Status::ReadFailed : Status::Damaged;
    if (m_yield)
        m_yield();
    auto plain = m_cipher.DecryptDo(m_cipherBuf, m_chainStarted);
    if (!plain)
        return Status::Cancelled; // the length is whole blocks, so only a cancel gets here
    m_chainStarted = true;
    secureZero(m_plain);
    m_plain = std::move(*plain);
    m_plainPos = 0;
    m_pieceLeft -= n;
    m_entryPos += n;
    return Status::Ok;
}

int EntryReader::permille() const
{
    return m_size == 0 ? 1000 : int(m_entryPos * 1000 / m_size);
}

EntryReader::Status EntryReader::begin()
{
    m_begun = true;
    if (m_base + m_size > m_recordsEnd)
        return Status::Damaged; // the entry list promises more than the records hold
    if (Status s = readPieceHeader(); s != Status::Ok)
        return s;
    m_firstPieceLength = m_pieceLeft;
    if (m_pieceLeft < 64) // 34 header bytes need two blocks
        return Status::Damaged;
    if (Status s = decryptMore(kFirstChunk); s != Status::Ok)
        return s;
    m_flag = m_plain[32];
    const std::size_t L = m_plain[33];
    if (L == 0 || kNameOffset + L > m_firstPieceLength)
        return Status::Damaged;
    m_name = QByteArray(reinterpret_cast<const char*>(m_plain.data() + kNameOffset), qsizetype(L));
    m_plainPos = kNameOffset + L;
    const bool onlyZeros = std::all_of(m_plain.begin() + std::ptrdiff_t(m_plainPos), m_plain.end(),
                                       [](std::uint8_t b) { return b == 0; });
    if (m_pieceLeft == 0 && onlyZeros) {
        // An empty file: no block, and the flag every writer gives it.
        if (m_flag != kEmptyFileFlag)
            return Status::Damaged;
        m_block = Block::None;
        m_plainPos = m_plain.size();
    } else {
        m_block = Block::Header;
        m_blockStart = 0;
    }
    // Run the first step now: a wrong passphrase or damage shows here.
    m_pendingStatus = step(m_pendingChunk);
    m_pending = true;
    if (m_pendingStatus == Status::Damaged || m_pendingStatus == Status::ReadFailed ||
        m_pendingStatus == Status::Cancelled)
        return m_pendingStatus;
    return Status::Ok;
}

EntryReader::Status EntryReader::next(Chunk& chunk)
{
    if (!m_begun)
        return Status::Damaged;
    if (m_pending) {
        m_pending = false;
        chunk = m_pendingChunk;
        return m_pendingStatus;
    }
    return step(chunk);
}

EntryReader::Status EntryReader::step(Chunk& chunk)
{
    for (;;) {
        const bool plainLeft = m_plainPos < m_plain.size();
        if (m_block == Block::Header) {
            if (!plainLeft) {
                if (m_pieceLeft == 0)
                    return Status::Damaged; // the piece ends inside the block header
                if (Status s = decryptMore(kCipherChunk); s != Status::Ok)
                    return s;
                continue;
            }
            while (m_blockHeaderHave < 8 && m_plainPos < m_plain.size())
                m_blockHeader[m_blockHeaderHave++] = m_plain[m_plainPos++];
            if (m_blockHeaderHave < 8)
                continue;
            if (getLe32(m_blockHeader) != kMagic)
                return Status::Damaged;
            m_claimed = getLe32(m_blockHeader + 4);
            if (m_piece == 1)
                m_claimedFirst = m_claimed;
            m_produced = 0;
            if (!m_zs) {
                m_zs = new z_stream{};
                if (inflateInit(zsOf(m_zs)) != Z_OK) {
                    delete zsOf(m_zs);
                    m_zs = nullptr;
                    return Status::Damaged;
                }
            } else if (inflateReset(zsOf(m_zs)) != Z_OK) {
                return Status::Damaged;
            }
            m_block = Block::Inflating;
            continue;
        }
        if (m_block == Block::Inflating) {
            if (!plainLeft) {
                if (m_pieceLeft == 0)
                    return Status::Damaged; // the stream is cut short
                if (Status s = decryptMore(kCipherChunk); s != Status::Ok)
                    return s;
                continue;
            }
            z_stream* zs = zsOf(m_zs);
            m_out.resize(kInflateOut);
            zs->next_in = m_plain.data() + m_plainPos;
            zs->avail_in = uInt(m_plain.size() - m_plainPos);
            zs->next_out = m_out.data();
            zs->avail_out = uInt(m_out.size());
            const int ret = inflate(zs, Z_NO_FLUSH);
            const std::size_t consumed = m_plain.size() - m_plainPos - zs->avail_in;
            m_plainPos += consumed;
            const std::size_t produced = m_out.size() - zs->avail_out;
            if (ret != Z_OK && ret != Z_STREAM_END && !(ret == Z_BUF_ERROR && (consumed || produced)))
                return Status::Damaged;
            m_produced += produced;
            // More content than the block claims is damage, never a reason to go on.
            if (m_produced > m_claimed)
                return Status::Damaged;
            if (ret == Z_STREAM_END) {
                m_block = Block::Ended;
                m_plainPos = m_plain.size(); // the rest is padding
            }
            if (produced > 0) {
                chunk.offset = m_blockStart + m_produced - produced;
                chunk.data = ByteView(m_out.data(), produced);
                m_written = chunk.offset + produced;
                return Status::Ok;
            }
            continue;
        }
        // No block, or its stream has ended: the rest of the piece is padding,
        // decrypted all the same since the next piece continues its chain.
        if (plainLeft)
            m_plainPos = m_plain.size();
        if (m_pieceLeft > 0) {
            if (Status s = decryptMore(kCipherChunk); s != Status::Ok)
                return s;
            m_plainPos = m_plain.size();
            continue;
        }
        if (m_entryPos == m_size)
            return Status::End;
        if (Status s = readPieceHeader(); s != Status::Ok)
            return s;
        // Piece k carries content from (k - 1) * 2 MiB - 34 - L on, right
        // behind what the pieces before it gave.
        const std::uint64_t offset =
            std::uint64_t(m_piece - 1) * kContinuationChunk - kNameOffset - std::uint64_t(m_name.size());
        if (offset != m_written)
            return Status::Damaged;
        m_blockStart = offset;
        m_blockHeaderHave = 0;
        m_block = Block::Header;
    }
}

std::optional<std::uint64_t> EntryReader::claimedContentLength()
{
    std::uint64_t total = m_claimedFirst;
    // Each later piece's first block decrypts from its own ciphertext and the
    // block in front of its length field (the previous piece's last).
    std::uint64_t pos = 4 + m_firstPieceLength;
    while (pos < m_size) {
        std::uint8_t n[4];
        std::uint8_t blocks[64];
        if (pos + 4 + 32 > m_size || !readExact(pos, n, 4) || !readExact(pos - 32, blocks, 32) ||
            !readExact(pos + 4, blocks + 32, 32))
            return std::nullopt;
        const std::uint64_t length = std::uint64_t(getLe32(n)) + 1;
        const auto plain = m_cipher.DecryptDo(ByteView(blocks, 64), false);
        if (!plain || length % 32 != 0 || pos + 4 + length > m_size || getLe32(plain->data() + 32) != kMagic)
            return std::nullopt;
        total += getLe32(plain->data() + 36);
        pos += 4 + length;
    }
    return total;
}

// --- RecordWalk --------------------------------------------------------------------

RecordWalk::RecordWalk(int fd, std::uint64_t recordsEnd, CRijndael& cipher)
    : m_fd(fd), m_end(recordsEnd), m_cipher(&cipher)
{
}

bool RecordWalk::pieceAt(std::uint64_t pos, std::uint64_t& length)
{
    std::uint8_t n[4];
    if (pos + 4 + 32 > m_end)
        return false;
    if (::pread(m_fd, n, 4, off_t(pos)) != 4) {
        m_readFailed = true;
        return false;
    }
    length = std::uint64_t(getLe32(n)) + 1;
    return length % 32 == 0 && pos + 4 + length <= m_end;
}

bool RecordWalk::continues(std::uint64_t pos)
{
    // The chain's block in front of the length field, then the piece's first block.
    std::uint8_t blocks[64];
    if (::pread(m_fd, blocks, 32, off_t(pos - 32)) != 32 ||
        ::pread(m_fd, blocks + 32, 32, off_t(pos + 4)) != 32) {
        m_readFailed = true;
        return false;
    }
    const auto plain = m_cipher->DecryptDo(ByteView(blocks, 64), false);
    return plain && getLe32(plain->data() + 32) == kMagic;
}

bool RecordWalk::next(ListedSize& entry)
{
    std::uint64_t length = 0;
    if (m_pos >= m_end || !pieceAt(m_pos, length))
        return false;
    entry.index = m_index++;
    entry.offset = m_pos;
    std::uint64_t pos = m_pos + 4 + length;
    while (pos < m_end && pieceAt(pos, length) && continues(pos))
        pos += 4 + length;
    if (m_readFailed || pos - m_pos > kMaxRecordBytes)
        return false;
    entry.size = std::uint32_t(pos - m_pos);
    m_pos = pos;
    return true;
}

// --- Pieces on the workers --------------------------------------------------------

PieceResult DecodePiece(const PieceJob& job, CRijndael& cipher, const std::atomic<bool>& cancel)
{
    using S = EntrySource::Status;
    PieceResult result;
    if (cancel.load()) {
        result.status = S::Cancelled;
        return result;
    }
    // A continuation piece decrypts on its entry's chain: the block in front of its
    // length field is the previous piece's last, decrypted along and dropped.
    const std::size_t chain = job.piece > 1 ? 32 : 0;
    Bytes ciphertext(chain + std::size_t(job.length));
    int error = 0;
    if ((chain && !preadExact(job.fd, ciphertext.data(), chain, job.offset - 4 - chain, error)) ||
        !preadExact(job.fd, ciphertext.data() + chain, std::size_t(job.length), job.offset, error)) {
        result.status = error ? S::ReadFailed : S::Damaged;
        result.error = error;
        return result;
    }
    std::optional<Bytes> decrypted = cipher.DecryptDo(ciphertext, false);
    if (!decrypted) {
        result.status = S::Damaged;
        return result;
    }
    Bytes& plain = *decrypted;
    ByteView block(plain.data() + chain, plain.size() - chain);
    if (job.piece == 1) {
        const std::size_t L = plain[kNameLengthOffset];
        if (L == 0 || kNameOffset + L > plain.size()) {
            secureZero(plain);
            result.status = S::Damaged;
            return result;
        }
        result.name = QByteArray(reinterpret_cast<const char*>(plain.data() + kNameOffset), qsizetype(L));
        block = ByteView(plain.data() + kNameOffset + L, plain.size() - kNameOffset - L);
        if (job.only && std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; })) {
            // An empty file: no block, and the flag every writer gives it.
            if (plain[kFlagOffset] != kEmptyFileFlag)
                result.status = S::Damaged;
            secureZero(plain);
            return result;
        }
    }
    const InflateStatus inflated = InflateBlock(block, job.cap, result.content);
    secureZero(plain);
    if (inflated == InflateStatus::TooLarge)
        result.tooLarge = true;
    else if (inflated == InflateStatus::Damaged)
        result.status = S::Damaged;
    return result;
}

// An entry whose pieces come from the prefetcher's workers. Should one of them
// hold more than fits in memory, the entry is read again as a stream; its
// content lands at the same offsets, so what was written already stays right.
class ParallelEntry : public EntrySource {
public:
    ParallelEntry(EntryPrefetcher& owner, const ListedSize& entry, std::size_t pieces)
        : m_owner(owner), m_entry(entry), m_pieces(pieces)
    {
    }
    ~ParallelEntry() override { secureZero(m_content); }

    Status begin() override
    {
        if (m_owner.m_cipher.isCancelled())
            return Status::Cancelled;
        PieceResult first = m_owner.take();
        ++m_taken;
        m_name = first.name;
        if (first.tooLarge)
            return fallBack();
        if (first.status != Status::Ok) {
            m_error = first.error;
            return first.status;
        }
        m_content = std::move(first.content);
        m_emitFirst = true;
        return Status::Ok;
    }
    const QByteArray& nameBytes() const override { return m_stream ? m_stream->nameBytes() : m_name; }
    Status next(Chunk& chunk) override
    {
        if (m_stream)
            return m_stream->next(chunk);
        if (m_owner.m_cipher.isCancelled())
            return Status::Cancelled;
        if (m_emitFirst) {
            m_emitFirst = false;
            m_written = m_content.size();
            if (!m_content.empty()) {
                chunk = {0, m_content};
                return Status::Ok;
            }
        }
        if (m_taken == m_pieces)
            return Status::End;
        secureZero(m_content);
        PieceResult piece = m_owner.take();
        ++m_taken;
        if (piece.tooLarge)
            return fallBack() == Status::Ok ? m_stream->next(chunk) : Status::Damaged;
        if (piece.status != Status::Ok) {
            m_error = piece.error;
            return piece.status;
        }
        // Each piece carries the content right behind what the pieces before it gave.
        const std::uint64_t offset = ChunkOffset(m_taken, std::size_t(m_name.size()));
        if (offset != m_written)
            return Status::Damaged;
        m_content = std::move(piece.content);
        m_written += m_content.size();
        chunk = {offset, m_content};
        return Status::Ok;
    }
    int permille() const override
    {
        return m_stream ? m_stream->permille() : int(m_taken * 1000 / std::max<std::size_t>(m_pieces, 1));
    }
    int readError() const override { return m_stream ? m_stream->readError() : m_error; }
    Bytes takeChunkData(const Chunk& chunk) override
    {
        if (m_stream)
            return m_stream->takeChunkData(chunk);
        return std::move(m_content); // the chunk is all of it
    }

private:
    Status fallBack()
    {
        m_stream = m_owner.streamOf(m_entry);
        return m_stream->begin();
    }

    EntryPrefetcher& m_owner;
    ListedSize m_entry;
    std::size_t m_pieces;
    std::size_t m_taken = 0;
    QByteArray m_name;
    Bytes m_content;
    bool m_emitFirst = false;
    std::uint64_t m_written = 0;
    int m_error = 0;
    std::unique_ptr<EntryReader> m_stream;
};

EntryPrefetcher::EntryPrefetcher(int fd, std::uint64_t recordsEnd, EntrySequence entries,
                                 const CipherKey& key, CRijndael& cipher, YieldFn yield)
    : m_fd(fd), m_recordsEnd(recordsEnd), m_entries(std::move(entries)), m_cipher(cipher),
      m_yield(std::move(yield)), m_budget(kMostPiecesInFlight, kBytesInFlight)
{
    m_ciphers.resize(m_pool.size());
    for (auto& c : m_ciphers) {
        c = std::make_unique<CRijndael>();
        c->EncryptPrepareKey(key);
    }
}

EntryPrefetcher::~EntryPrefetcher()
{
    // Pieces still queued see the cancel or run out; the pool waits for them.
    m_planned.clear();
}

std::unique_ptr<EntryReader> EntryPrefetcher::streamOf(const ListedSize& entry)
{
    return std::make_unique<EntryReader>(m_fd, entry.offset, entry.size, m_recordsEnd, m_cipher, m_yield);
}

// The pieces of an entry as their length fields tell them. Anything unusual
// (a length that is not whole blocks, a piece reaching past the entry or the
// records, a piece too large to hold) leaves the entry to the stream reader,
// which judges it.
EntryPrefetcher::Planned EntryPrefetcher::plan(const ListedSize& entry)
{
    Planned planned;
    planned.entry = entry;
    if (entry.size == 0)
        return planned;
    planned.streamed = true;
    if (entry.offset + entry.size > m_recordsEnd)
        return planned;
    std::deque<PieceJob> jobs;
    for (std::uint64_t pos = 0; pos < entry.size;) {
        std::uint8_t n[4];
        int error = 0;
        if (pos + 4 > entry.size || !preadExact(m_fd, n, 4, entry.offset + pos, error))
            return planned;
        const std::uint64_t length = std::uint64_t(getLe32(n)) + 1;
        if (length % 32 != 0 || pos + 4 + length > entry.size || length > kMaxTaskPiece ||
            (jobs.empty() && length < 64))
            return planned;
        PieceJob job;
        job.fd = m_fd;
        job.offset = entry.offset + pos + 4;
        job.length = length;
        job.piece = jobs.size() + 1;
        job.cap = std::size_t(kContinuationChunk);
        jobs.push_back(job);
        pos += 4 + length;
    }
    if (jobs.size() == 1) {
        jobs.front().only = true;
        jobs.front().cap = std::clamp(std::size_t(jobs.front().length) * kSmallPieceExpansion, kSmallPieceCap,
                                      kOnlyPieceCap);
    }
    planned.streamed = false;
    planned.pieces = jobs.size();
    planned.waiting = std::move(jobs);
    return planned;
}

void EntryPrefetcher::pump()
{
    // Once the workers hold many pieces, more go only after half of them were
    // taken, and then many at once: a worker woken for each small piece costs
    // more than decoding it. The entry in hand never waits for this: while any
    // of its pieces waits, nothing after it runs.
    if (m_budget.pieces() > kMostPiecesInFlight / 2)
        return;
    for (;;) {
        if (m_cipher.isCancelled())
            return;
        auto waiting = std::find_if(m_planned.begin(), m_planned.end(),
                                    [](const Planned& p) { return !p.waiting.empty(); });
        const bool room = m_budget.room();
        if (waiting == m_planned.end()) {
            if (m_exhausted || m_planned.size() >= kAheadEntries || !room)
                return;
            ListedSize next;
            if (!m_entries.next(next)) {
                m_exhausted = true;
                return;
            }
            m_planned.push_back(plan(next));
            continue;
        }
        if (!room)
            return;
        const PieceJob job = waiting->waiting.front();
        waiting->waiting.pop_front();
        waiting->running.push(m_pool.submit<PieceResult>([this, job](std::size_t worker) {
            return DecodePiece(job, *m_ciphers[worker], m_cipher.doCancel);
        }),
                              2 * job.length + job.cap, m_budget);
    }
}

PieceResult EntryPrefetcher::take()
{
    pump();
    Planned& current = m_planned.front();
    if (current.running.empty()) { // only a cancel stops the pump before the piece is handed out
        PieceResult cancelled;
        cancelled.status = EntrySource::Status::Cancelled;
        return cancelled;
    }
    PieceResult result = current.running.takeFirst(m_budget);
    pump();
    return result;
}

bool EntryPrefetcher::next(ListedSize& entry, std::unique_ptr<EntrySource>& source)
{
    if (m_current && !m_planned.empty()) {
        // Whatever of the last entry was not taken (it failed half-way) is dropped.
        m_planned.front().running.release(m_budget);
        m_planned.pop_front();
    }
    m_current = false;
    source.reset();
    pump();
    if (m_planned.empty())
        return false;
    m_current = true;
    Planned& front = m_planned.front();
    entry = front.entry;
    if (front.streamed)
        source = streamOf(entry);
    else if (front.pieces > 0)
        source = std::make_unique<ParallelEntry>(*this, entry, front.pieces);
    return true;
}

} // namespace kuvo::container
