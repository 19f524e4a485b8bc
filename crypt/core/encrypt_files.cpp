#include "encrypt_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <sys/stat.h>

#include "block_codec.h"
#include "common/base/secure.h"
#include "common/base/work_pool.h"
#include "common/core/catalogue.h"
#include "common/core/qtcodec.h"
#include "container_format.h"
#include "container_writer.h"
#include "in_flight.h"
#include "input_list.h"
#include "ops_support.h"
#include "record_tasks.h"
#include "stored_name.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

namespace kuvo {

using namespace fileops;

namespace {

QList<QByteArray> nativesOf(const EncryptRequest& request)
{
    if (!request.natives.isEmpty())
        return request.natives;
    QList<QByteArray> natives;
    natives.reserve(request.entries.size());
    for (const QString& entry : request.entries)
        natives << QFile::encodeName(entry);
    return natives;
}

QByteArray nativeRootOf(const EncryptRequest& request)
{
    if (!request.nativeRoot.isEmpty())
        return request.nativeRoot.endsWith('/') ? request.nativeRoot : request.nativeRoot + '/';
    return QFile::encodeName(DirectoryOfTag(request.tag));
}

QByteArray absoluteNative(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    return QFile::encodeName(QDir::currentPath()) + '/' + path;
}

// "/a/./b/../c" as "/a/c", on bytes: the file need not exist.
QByteArray cleanNative(const QByteArray& path)
{
    QList<QByteArray> levels;
    for (const QByteArray& level : absoluteNative(path).split('/')) {
        if (level.isEmpty() || level == ".")
            continue;
        if (level == "..") {
            if (!levels.isEmpty())
                levels.removeLast();
            continue;
        }
        levels << level;
    }
    return '/' + levels.join('/');
}

} // namespace

EncryptRequest RequestFor(const InputFileList& list, const QString& container)
{
    return {list.entries(), list.tag(), container, list.natives(), list.nativeRoot(), list.scanned()};
}

bool IsContainerAnInput(const QString& container, const QList<QByteArray>& natives)
{
    const QByteArray containerNative = QFile::encodeName(container);
    const QByteArray target = cleanNative(containerNative);
    struct stat cst;
    const bool exists = ::stat(containerNative.constData(), &cst) == 0;
    for (const QByteArray& entry : natives) {
        if (cleanNative(entry) == target)
            return true;
        struct stat est;
        if (exists && ::stat(entry.constData(), &est) == 0 && est.st_dev == cst.st_dev &&
            est.st_ino == cst.st_ino)
            return true;
    }
    return false;
}

QList<QStringList> RepeatedStoredNames(const EncryptRequest& request)
{
    const QList<QByteArray> natives = nativesOf(request);
    const QByteArray root = nativeRootOf(request);
    QHash<QByteArray, QList<qsizetype>> byName;
    QList<QByteArray> order;
    for (qsizetype i = 0; i < natives.size(); ++i) {
        const StoredNameResult name = MakeStoredName(natives[i], root);
        if (name.bytes.isEmpty())
            continue; // refused anyway, with its own message
        auto& group = byName[name.bytes];
        if (group.size() == 1)
            order << name.bytes;
        group << i;
    }
    QList<QStringList> groups;
    for (const QByteArray& name : order) {
        QStringList paths;
        for (qsizetype i : byName.value(name))
            paths << (i < request.entries.size() ? request.entries[i] : QFile::decodeName(natives[i]));
        groups << paths;
    }
    return groups;
}

namespace {

// One list entry on its way into the container: what is known before it is
// written (a refusal, or its open input and its chunks, compressing or waiting).
struct Pending {
    qint64 index = 0;
    QString path;
    QString refusal; // shown when its turn comes; nothing is stored
    QByteArray storedName;
    std::shared_ptr<container::InputFile> input;
    bool empty = false;
    std::size_t chunkCount = 0;
    std::deque<container::ChunkJob> waiting;                  // not handed to the pool yet
    container::RunningPieces<container::ChunkResult> running; // in list order
};

// Chunks compress on every core, in list order and a few ahead of the one
// being written, while the records are written one after the other. Memory
// stays bounded: only so many chunks are in hand at once, however large a file.
class Feeder {
public:
    Feeder(const EncryptRequest& request, const QList<QByteArray>& natives, const QByteArray& root,
           const CipherKey& key, const std::atomic<bool>& cancel)
        : m_request(request), m_natives(natives), m_root(root), m_directoryMode(!root.isEmpty()),
          m_cancel(cancel)
    {
        m_ciphers.resize(m_pool.size());
        for (auto& c : m_ciphers) {
            c = std::make_unique<CRijndael>();
            c->EncryptPrepareKey(key);
        }
    }

    // The next entry in list order, owned here until the next call; null at the end.
    Pending* next()
    {
        if (!m_entries.empty() && m_current) {
            m_entries.front().running.release(m_budget);
            m_entries.pop_front();
        }
        m_current = false;
        pump();
        if (m_entries.empty())
            return nullptr;
        m_current = true;
        return &m_entries.front();
    }

    // The next chunk of the current entry, once compressed.
    container::ChunkResult takeChunk(Pending& entry)
    {
        pump();
        if (entry.running.empty()) { // only a cancel stops the pump before the chunk is handed out
            container::ChunkResult cancelled;
            cancelled.status = container::ChunkResult::Status::Cancelled;
            return cancelled;
        }
        container::ChunkResult result = entry.running.takeFirst(m_budget);
        pump();
        return result;
    }

private:
    // Hands waiting chunks to the pool in list order, and prepares more entries
    // while there is room.
    void pump()
    {
        for (;;) {
            if (m_cancel.load())
                return;
            auto waiting = std::find_if(m_entries.begin(), m_entries.end(),
                                        [](const Pending& e) { return !e.waiting.empty(); });
            if (waiting == m_entries.end()) {
                if (m_next >= m_natives.size() || m_entries.size() >= kAheadEntries || !m_budget.room())
                    return;
                m_entries.push_back(prepare(m_next++));
                continue;
            }
            if (!m_budget.room())
                return;
            container::ChunkJob job = std::move(waiting->waiting.front());
            waiting->waiting.pop_front();
            const std::uint64_t length = job.length;
            waiting->running.push(
                m_pool.submit<container::ChunkResult>([this, job = std::move(job)](std::size_t worker) {
                    return container::RunChunk(job, *m_ciphers[worker], m_cancel);
                }),
                length, m_budget);
        }
    }

    Pending prepare(qint64 i)
    {
        Pending entry;
        entry.index = i;
        const QByteArray& native = m_natives[i];
        entry.path = i < m_request.entries.size() ? m_request.entries[i] : QFile::decodeName(native);
        const StoredNameResult name = MakeStoredName(native, m_root);
        if (name.hasBackslash) {
            entry.refusal = LoadText(txt::NameWithBackslash, escapeControls(entry.path));
            return entry;
        }
        if (name.hasControl) {
            entry.refusal = LoadText(txt::FileNameHasControlCharacters, escapeControls(entry.path));
            return entry;
        }
        entry.storedName = name.bytes;
        auto input = std::make_shared<container::InputFile>();
        // A link met in a folder scan is never followed, not even one put in place of a
        // scanned file since; one named by the user is.
        const bool scanned = i < m_request.scanned.size() && m_request.scanned[i];
        if (const int error = input->open(native, m_directoryMode || scanned)) {
            entry.refusal = ErrorText(PathErrorText(entry.path, error));
            return entry;
        }
        const std::uint64_t size = input->size();
        const std::size_t L = std::size_t(name.bytes.size());
        if (container::RecordBound(size, L) > container::kMaxRecordBytes) {
            entry.refusal = LoadText(txt::FileTooLarge, escapeControls(entry.path));
            return entry;
        }
        entry.input = input;
        entry.empty = size == 0;
        const std::uint64_t first = container::FirstChunkBytes(L);
        for (std::uint64_t offset = 0; offset < size;) {
            const std::uint64_t length =
                std::min(size - offset, offset == 0 ? first : container::kContinuationChunk);
            container::ChunkJob job;
            job.input = input;
            job.offset = offset;
            job.length = length;
            job.last = offset + length == size;
            job.whole = offset == 0 && job.last;
            if (job.whole)
                job.storedName = entry.storedName;
            entry.waiting.push_back(std::move(job));
            offset += length;
        }
        entry.chunkCount = entry.waiting.size();
        return entry;
    }

    static constexpr std::size_t kAheadEntries = 64;
    // Many small chunks keep every core busy where a few would leave it waiting
    // for the writer; the bytes in hand stay bounded whatever their number: two
    // whole chunks per core and two more, as on two cores 12 MiB, never more than 24.
    container::InFlightBudget m_budget{
        64, std::clamp<std::uint64_t>((2 * WorkPool::defaultThreads() + 2) * container::kContinuationChunk,
                                      12 << 20, 24 << 20)};

    const EncryptRequest& m_request;
    const QList<QByteArray>& m_natives;
    const QByteArray m_root;
    const bool m_directoryMode;
    const std::atomic<bool>& m_cancel;
    std::vector<std::unique_ptr<CRijndael>> m_ciphers; // one per thread; outlives the pool's tasks
    std::deque<Pending> m_entries;                     // the current entry first
    qint64 m_next = 0;
    bool m_current = false;
    WorkPool m_pool; // last: its threads end before anything they use goes
};

enum class Written { Stored, NotStored, ContainerFailed, Cancelled };

// Writes one entry's record: pieces in order, the chain carried from piece to
// piece. A record that fails half-way is cut off again.
Written writeRecord(Pending& entry, container::ContainerWriter& writer, CRijndael& cipher, Feeder& feeder,
                    EntryProgress& progress, FileOpsUi& ui, std::uint32_t& size, int& containerError)
{
    using CS = container::ChunkResult::Status;
    const std::uint64_t start = writer.position();
    const auto fail = [&](const QString& message) {
        if (!writer.cutBack(start, &containerError))
            return Written::ContainerFailed;
        if (!message.isEmpty())
            ui.showError(message);
        return message.isEmpty() ? Written::Cancelled : Written::NotStored;
    };
    const auto put = [&](const std::optional<Bytes>& ciphertext) {
        if (!ciphertext)
            return false;
        return writer.appendPiece(*ciphertext, &containerError);
    };
    if (entry.empty) {
        Bytes plain = container::FirstPiecePlaintext(entry.storedName, {});
        const auto ciphertext = cipher.EncryptDo(plain, false);
        secureZero(plain);
        if (!ciphertext)
            return Written::Cancelled;
        if (!put(ciphertext))
            return Written::ContainerFailed;
    } else {
        const std::size_t count = entry.chunkCount;
        for (std::size_t k = 0; k < count; ++k) {
            container::ChunkResult chunk = feeder.takeChunk(entry);
            switch (chunk.status) {
            case CS::Ok:
                break;
            case CS::Cancelled:
                return fail({});
            case CS::Changed:
                return fail(LoadText(txt::FileChangedWhileRead, escapeControls(entry.path)));
            case CS::ReadFailed:
            case CS::Failed:
                return fail(ErrorText(PathErrorText(entry.path, chunk.error)));
            }
            std::optional<Bytes> ciphertext;
            if (!chunk.ciphertext.empty()) {
                ciphertext = std::move(chunk.ciphertext);
            } else if (k == 0) {
                Bytes plain = container::FirstPiecePlaintext(entry.storedName, chunk.block);
                ciphertext = cipher.EncryptDo(plain, false);
                secureZero(plain);
            } else {
                ciphertext = cipher.EncryptDo(chunk.block, true);
            }
            secureZero(chunk.block);
            if (!ciphertext)
                return fail({});
            if (!put(ciphertext))
                return Written::ContainerFailed;
            progress(int((k + 1) * 1000 / count));
        }
    }
    // A write that kept the size still shows in the modification and change times.
    if (!entry.input->unchanged())
        return fail(LoadText(txt::FileChangedWhileRead, escapeControls(entry.path)));
    size = std::uint32_t(writer.position() - start);
    progress(1000);
    return Written::Stored;
}

} // namespace

EncryptResult EncryptFiles(const EncryptRequest& request, const CipherKey& key, CRijndael& cipher,
                           FileOpsUi& ui)
{
    using S = EncryptResult::Status;
    EncryptResult result;
    const QList<QByteArray> natives = nativesOf(request);
    const qint64 n = natives.size();
    if (n == 0) {
        ui.showError(LoadText(txt::NotPossible));
        return result;
    }
    if (IsContainerAnInput(request.container, natives)) {
        ui.showError(LoadText(txt::ContainerIsAnInput, escapeControls(request.container)));
        return result;
    }
    Lights lights(ui);
    lights.set(true, false, false);
    ui.overallProgress(0, int(n));
    YieldGate gate(ui, cipher);
    if (!cipher.EncryptPrepareKey(key)) {
        ui.showError(LoadText(txt::NotPossible));
        return result;
    }
    container::ContainerWriter writer;
    int error = 0;
    if (!writer.create(request.container, &error)) {
        ui.showError(ErrorText(PathErrorText(request.container, error)));
        return result;
    }

    const QByteArray root =
        ModeOfTag(request.tag) == ListMode::Directory ? nativeRootOf(request) : QByteArray();
    EntryProgress progress(ui);
    result.entrySizes.assign(std::size_t(n), 0);
    {
        Feeder feeder(request, natives, root, key, cipher.doCancel);
        while (Pending* next = feeder.next()) {
            Pending& entry = *next;
            const qint64 i = entry.index;
            ui.entryStarted(int(i), entry.path);
            progress.reset();
            std::uint32_t size = 0;
            Written written = Written::NotStored;
            if (!entry.refusal.isEmpty())
                ui.showError(entry.refusal);
            else
                written = writeRecord(entry, writer, cipher, feeder, progress, ui, size, error);
            if (written == Written::ContainerFailed) {
                writer.discard();
                ui.showError(ErrorText(PathErrorText(request.container, error)));
                result.status = S::Failed;
                return result;
            }
            result.entrySizes[std::size_t(i)] = size;
            if (size == 0)
                ++result.notStored;
            ui.overallProgress(int(i + 1), int(n));
            lights.afterItem(i, n, false);
            gate.yieldNow();
            if (cipher.isCancelled()) {
                writer.discard();
                result.status = S::Cancelled;
                return result;
            }
        }
    }
    if (cipher.isCancelled()) {
        writer.discard();
        result.status = S::Cancelled;
        return result;
    }

    if (result.notStored == n) {
        // An empty container must not take the place of one that held files.
        writer.discard();
        ui.showError(LoadText(txt::NothingStoredNoContainer, escapeControls(request.container)));
        return result;
    }
    lights.set(false, true, true);
    if (!writer.appendTrailer(result.entrySizes, &error)) {
        writer.discard();
        ui.showError(ErrorText(PathErrorText(request.container, error)));
        return result;
    }
    if (!writer.commit(&error)) {
        writer.discard();
        ui.showError(ErrorText(PathErrorText(request.container, error)));
        return result;
    }
    lights.yellow(false);
    result.status = S::Done;
    return result;
}

} // namespace kuvo
