// Reading a container: the trailer, and each entry's content. Entries of the
// usual shape are decrypted and inflated piece by piece on every core, a few
// ahead of the one being restored; any other shape is read as one stream.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "common/base/work_pool.h"
#include "crypt/cipher/passphrase_key.h"
#include "crypt/cipher/rijndael.h"
#include "in_flight.h"
#include "trailer.h"

namespace kuvo::container {

using YieldFn = std::function<void()>;

class ContainerReader {
public:
    ~ContainerReader();
    bool open(const QString& path, int* error);
    int fd() const { return m_fd; }
    std::uint64_t length() const { return m_length; }
    // Reads of the container by position, for the trailer routines.
    ReadAt readAt() const;
    TrailerLayout locateTrailer(bool* readFailed) const;

private:
    int m_fd = -1;
    std::uint64_t m_length = 0;
};

// One entry's content as it comes out of the container, chunk by chunk.
class EntrySource {
public:
    enum class Status { Ok, End, Damaged, Cancelled, ReadFailed };
    struct Chunk {
        std::uint64_t offset = 0; // content offset of data
        ByteView data;
    };
    virtual ~EntrySource() = default;

    // Checks the start of the first piece before anything is created: a name
    // that fits, then either only zero padding (an empty file, flag 99) or a
    // block with the magic whose start inflates without error.
    virtual Status begin() = 0;
    // The stored name, once begin() got as far as reading one that fits the piece
    // (also when the block behind it then proved damaged); empty otherwise.
    virtual const QByteArray& nameBytes() const = 0;
    // The next piece of content; End when the entry is complete.
    virtual Status next(Chunk& chunk) = 0;
    virtual int permille() const = 0;
    virtual int readError() const = 0;
    // The bytes of the chunk next() gave, to keep: moved out where the source
    // owns them whole, else copied.
    virtual Bytes takeChunkData(const Chunk& chunk) { return Bytes(chunk.data.begin(), chunk.data.end()); }
};

// One entry decrypted and inflated as a stream, in steps of a few hundred KiB,
// on the calling thread: for entries of any shape and size.
class EntryReader : public EntrySource {
public:
    // recordsEnd: where the records end; an entry reaching past it is damaged.
    EntryReader(int fd, std::uint64_t offset, std::uint32_t size, std::uint64_t recordsEnd, CRijndael& cipher,
                YieldFn yield);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    Status begin() override;
    const QByteArray& nameBytes() const override { return m_name; }
    std::uint8_t flag() const { return m_flag; }
    Status next(Chunk& chunk) override;
    int permille() const override;
    int readError() const override { return m_errno; }

    // After begin(): the content length the pieces claim (for listing).
    std::optional<std::uint64_t> claimedContentLength();

private:
    enum class Block { None, Header, Inflating, Ended };
    Status step(Chunk& chunk);
    Status readPieceHeader();
    Status decryptMore(std::size_t maxBytes);
    bool readExact(std::uint64_t offset, std::uint8_t* out, std::size_t size);

    int m_fd;
    std::uint64_t m_base;
    std::uint32_t m_size;
    std::uint64_t m_recordsEnd;
    CRijndael& m_cipher;
    YieldFn m_yield;

    std::uint64_t m_entryPos = 0;  // bytes of the entry consumed
    std::uint64_t m_pieceLeft = 0; // ciphertext of the current piece not yet read
    std::uint64_t m_firstPieceLength = 0;
    int m_piece = 0;
    bool m_chainStarted = false;
    Bytes m_cipherBuf;
    Bytes m_plain;
    std::size_t m_plainPos = 0;

    Block m_block = Block::None;
    std::uint8_t m_blockHeader[8] = {};
    int m_blockHeaderHave = 0;
    std::uint64_t m_claimed = 0;
    std::uint64_t m_claimedFirst = 0;
    std::uint64_t m_produced = 0;   // output of the current block
    std::uint64_t m_blockStart = 0; // content offset of the current block
    std::uint64_t m_written = 0;    // content produced overall
    void* m_zs = nullptr;           // z_stream, kept out of this header
    Bytes m_out;

    QByteArray m_name;
    std::uint8_t m_flag = 0;
    bool m_begun = false;
    bool m_pending = false;
    Status m_pendingStatus = Status::Ok;
    Chunk m_pendingChunk;
    int m_errno = 0;
};

// The entries of a container whose entry list cannot be trusted (its sizes do
// not add up to the records), found from the records themselves: each piece
// names its own length, and a piece continues the entry before it exactly when
// it decrypts, on that entry's chain, to a compressed block's magic.
class RecordWalk {
public:
    RecordWalk(int fd, std::uint64_t recordsEnd, CRijndael& cipher);
    // False at the end of the records, or where a piece's length makes no sense
    // (the rest cannot be walked: ended() is then false).
    bool next(ListedSize& entry);
    bool ended() const { return m_pos == m_end; }
    bool readFailed() const { return m_readFailed; }

private:
    bool pieceAt(std::uint64_t pos, std::uint64_t& length);
    bool continues(std::uint64_t pos);

    int m_fd;
    std::uint64_t m_end;
    CRijndael* m_cipher;
    std::uint64_t m_pos = 0;
    std::uint64_t m_index = 0;
    bool m_readFailed = false;
};

// The entries of a run in list order: from the entry list, or, when its sizes
// do not add up to the records, from the records themselves.
class EntrySequence {
public:
    explicit EntrySequence(EntryList list) : m_list(std::move(list)) {}
    explicit EntrySequence(RecordWalk walk) : m_walk(walk) {}
    bool next(ListedSize& e) { return m_walk ? m_walk->next(e) : m_list->next(e); }
    bool readFailed() const { return m_walk ? m_walk->readFailed() : m_list->readFailed(); }
    // A walk that stopped before the end of the records left some unread.
    bool leftRecordsUnread() const { return m_walk && !m_walk->ended() && !m_walk->readFailed(); }

private:
    std::optional<EntryList> m_list;
    std::optional<RecordWalk> m_walk;
};

// One piece of an entry, decrypted and inflated on a worker thread.
struct PieceJob {
    int fd = -1;
    std::uint64_t offset = 0; // of its ciphertext
    std::uint64_t length = 0;
    std::uint64_t piece = 1; // from 1
    bool only = false;       // the entry's only piece
    std::size_t cap = 0;     // content it may take in memory
};

struct PieceResult {
    EntrySource::Status status = EntrySource::Status::Ok;
    bool tooLarge = false; // more content than the cap: read as a stream instead
    int error = 0;
    QByteArray name; // the first piece's
    Bytes content;
};

PieceResult DecodePiece(const PieceJob& job, CRijndael& cipher, const std::atomic<bool>& cancel);

class ParallelEntry;

// Hands out the entries of a run in list order, each with the source that
// restores it, while the pieces of the entries ahead are decrypted and
// inflated on every core. Only so many pieces are in hand at once.
class EntryPrefetcher {
public:
    EntryPrefetcher(int fd, std::uint64_t recordsEnd, EntrySequence entries, const CipherKey& key,
                    CRijndael& cipher, YieldFn yield);
    ~EntryPrefetcher();

    // The next entry; false at the end. Entries of size 0 have no source.
    bool next(ListedSize& entry, std::unique_ptr<EntrySource>& source);
    bool readFailed() const { return m_entries.readFailed(); }
    bool leftRecordsUnread() const { return m_entries.leftRecordsUnread(); }
    // Its threads, for other work of the run (writing what was restored).
    WorkPool& pool() { return m_pool; }

private:
    friend class ParallelEntry;
    struct Planned {
        ListedSize entry;
        bool streamed = false; // read as one stream on the calling thread
        std::size_t pieces = 0;
        std::deque<PieceJob> waiting;
        RunningPieces<PieceResult> running;
    };

    Planned plan(const ListedSize& entry);
    void pump();
    // The next piece's result of the entry being restored.
    PieceResult take();
    std::unique_ptr<EntryReader> streamOf(const ListedSize& entry);

    const int m_fd;
    const std::uint64_t m_recordsEnd;
    EntrySequence m_entries;
    CRijndael& m_cipher;
    YieldFn m_yield;
    std::vector<std::unique_ptr<CRijndael>> m_ciphers; // one per thread; outlives the pool's tasks
    std::deque<Planned> m_planned;                     // the entry being restored first
    bool m_current = false;
    bool m_exhausted = false;
    InFlightBudget m_budget;
    WorkPool m_pool; // last: its threads end before anything they use goes
};

// Description of an errno value, as the system gives it.
QString SystemErrorText(int error);

} // namespace kuvo::container
