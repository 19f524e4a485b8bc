#include "decrypt_files.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "common/base/secure.h"
#include "common/core/catalogue.h"
#include "common/core/qtcodec.h"
#include "container.h"
#include "input_list.h"
#include "ops_support.h"
#include "restore_support.h"
#include "stored_name.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

namespace kuvo {

using namespace fileops;

QString DefaultOutputFolder(const QString& container)
{
    return FolderOf(container);
}

QString ValidatedOutputFolder(const QString& text, const QString& container)
{
    QString folder = text.isEmpty() ? DefaultOutputFolder(container) : text;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

namespace {

using namespace restore;
using ES = container::EntryReader::Status;

// Failures of the output side that every later entry would meet as well.
bool endsTheRun(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EROFS || error == EIO || error == ENOMEM;
}

enum class Outcome { Ready, Restored, Skipped, NotRestored, Failed, Cancelled };

class Run {
public:
    Run(const CipherKey& key, CRijndael& cipher, FileOpsUi& ui)
        : m_key(key), m_cipher(cipher), m_ui(ui), m_notes(ui)
    {
    }

    // Opens the container and finds its trailer; false after its message.
    bool open(const QString& path)
    {
        m_path = path;
        if (!m_cipher.EncryptPrepareKey(m_key)) {
            m_ui.showError(LoadText(txt::NotPossible));
            return false;
        }
        int error = 0;
        if (!m_reader.open(path, &error)) {
            m_ui.showError(ErrorText(PathErrorText(path, error)));
            return false;
        }
        bool readFailed = false;
        errno = 0;
        m_layout = m_reader.locateTrailer(&readFailed);
        if (readFailed) {
            m_ui.showError(ErrorText(PathErrorText(path, errno ? errno : EIO)));
            return false;
        }
        if (m_layout.status != container::TrailerStatus::Ok) {
            m_ui.showError(LoadText(txt::NoUsableContent));
            return false;
        }
        if (m_layout.storedCount == 0) {
            m_ui.showError(LoadText(txt::NoStoredFiles));
            return false;
        }
        return true;
    }

    const container::TrailerLayout& layout() const { return m_layout; }
    container::EntrySequence entries()
    {
        if (m_layout.addsUp())
            return container::EntrySequence(container::EntryList(m_layout, m_reader.readAt()));
        return container::EntrySequence(container::RecordWalk(m_reader.fd(), m_layout.listStart, m_cipher));
    }
    // The entries of the run, each with what restores it, the ones ahead prepared on every core.
    std::unique_ptr<container::EntryPrefetcher> prefetcher()
    {
        return std::make_unique<container::EntryPrefetcher>(m_reader.fd(), m_layout.listStart, entries(),
                                                            m_key, m_cipher, [this] { m_gate.yieldNow(); });
    }
    // How many entries a run goes through.
    std::uint64_t entryCount()
    {
        if (m_layout.addsUp())
            return m_layout.entryCount;
        std::uint64_t count = 0;
        container::EntrySequence walk = entries();
        for (container::ListedSize e; walk.next(e);)
            ++count;
        return count;
    }
    Notes& notes() { return m_notes; }
    void yield() { m_gate.yieldNow(); }
    bool proved() const { return m_proved; }

    std::unique_ptr<container::EntryReader> reader(const container::ListedSize& e)
    {
        return std::make_unique<container::EntryReader>(m_reader.fd(), e.offset, e.size, m_layout.listStart,
                                                        m_cipher, [this] { m_gate.yieldNow(); });
    }

    // The entry's name as the user should read it: its stored name, or its place in the list.
    static QString label(const container::ListedSize& e, const container::EntrySource* entry)
    {
        if (entry && !entry->nameBytes().isEmpty()) {
            QString name = DecodeStoredName(entry->nameBytes());
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            return escapeControls(name);
        }
        return LoadText(txt::EntryNumber, QString::number(e.index + 1));
    }

    // Checks the start of an entry. Ok: the name is safe and its native levels are in
    // `levels`. NotRestored: the entry was named in the notes. Failed: the run must end
    // (its message was shown).
    Outcome begin(const container::ListedSize& e, container::EntrySource& entry, QStringList& levels)
    {
        switch (entry.begin()) {
        case ES::Ok:
        case ES::End:
            break;
        case ES::Cancelled:
            return Outcome::Cancelled;
        case ES::ReadFailed:
            m_ui.showError(ErrorText(PathErrorText(m_path, entry.readError())));
            return Outcome::Failed;
        case ES::Damaged:
            // Until the passphrase proved right, damage at the start is most likely
            // a wrong passphrase: say so and create nothing, unless a later entry proves it.
            if (!m_proved && !(m_proved = laterEntryIsSound(e.index))) {
                if (!m_cipher.isCancelled())
                    m_ui.showError(LoadText(txt::NotPossibleNothingCreated));
                return m_cipher.isCancelled() ? Outcome::Cancelled : Outcome::Failed;
            }
            return notRestored(label(e, &entry), LoadText(txt::EntryDamaged));
        }
        m_proved = true;
        const QString name = DecodeStoredName(entry.nameBytes());
        const auto safe = SafeStoredLevels(name);
        if (!safe)
            return notRestored(label(e, &entry), LoadText(txt::UnsafeName));
        if (HasControlCharacters(name))
            return notRestored(label(e, &entry), LoadText(txt::NameHasControlCharacters));
        levels = *safe;
        return Outcome::Ready;
    }

    Outcome notRestored(const QString& label, const QString& reason)
    {
        ++m_notRestored;
        m_notes.add(label + QLatin1String(": ") + reason);
        return Outcome::NotRestored;
    }

    // An output failure: named and passed over, unless it would end every later entry too.
    Outcome outputFailed(const QString& label, const QString& path, int error)
    {
        if (endsTheRun(error)) {
            m_ui.showError(ErrorText(PathErrorText(path, error)));
            return Outcome::Failed;
        }
        return notRestored(label, container::SystemErrorText(error));
    }

    Outcome restore(const container::ListedSize& e, container::EntrySource& source,
                    const DecryptRequest& request, const QString& outputFolder, DecryptResult& result)
    {
        container::EntrySource* entry = &source;
        QStringList levels;
        if (const Outcome o = begin(e, *entry, levels); o != Outcome::Ready)
            return o;
        const QString name = label(e, entry);
        if (!request.only.isEmpty()) {
            const QString stored = levels.join(QLatin1Char('/'));
            if (!m_wanted.contains(stored))
                return Outcome::Skipped;
            m_found.insert(stored);
        }
        if (request.testOnly)
            return test(*entry, name, result);

        if (request.createOutputFolder && !m_outputReady) {
            if (!QDir().mkpath(outputFolder)) {
                m_ui.showError(ErrorText(PathErrorText(outputFolder, errno ? errno : EACCES)));
                return Outcome::Failed;
            }
            m_outputReady = true;
        }
        QString failedPath;
        int error = 0;
        Fd chosenFolder; // only when the user names another place
        int dir = m_folders.open(outputFolder, levels, failedPath, error);
        if (dir < 0)
            return outputFailed(name, failedPath, error);
        QString shownPath = outputFolder + levels.join(QLatin1Char('/'));
        QByteArray finalName = QFile::encodeName(levels.last());
        bool replace = false;
        QString renameNote;

        struct stat st;
        const bool exists = ::fstatat(dir, finalName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISDIR(st.st_mode))
            return notRestored(name, LoadText(txt::FolderInTheWay, escapeControls(shownPath)));
        // Files of this run may still be on their way into place: the run's own
        // record of what it restored decides, not only what the folder shows.
        std::string folderId = folderIdOf(dir);
        if (const bool repeated = wasRestored(folderId, finalName); repeated || exists) {
            if (repeated) {
                // Two entries of one name: the later one never replaces the earlier.
                QByteArray free;
                for (int k = 2; free.isEmpty(); ++k) {
                    const QByteArray candidate = numberedName(finalName, k);
                    if (!wasRestored(folderId, candidate) &&
                        ::fstatat(dir, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                        errno == ENOENT)
                        free = candidate;
                }
                const QString oldPath = shownPath;
                finalName = free;
                shownPath = FolderOf(shownPath) + QFile::decodeName(free);
                renameNote =
                    LoadText(txt::RestoredUnderFreeName, escapeControls(oldPath), escapeControls(shownPath));
            } else {
                switch (m_ui.askOverwrite(shownPath,
                                          LoadText(txt::OverwriteQuestion, escapeControls(shownPath)))) {
                case OverwriteChoice::Overwrite:
                    replace = true;
                    break;
                case OverwriteChoice::Skip:
                    ++result.skipped;
                    return Outcome::Skipped;
                case OverwriteChoice::OtherName: {
                    const QString chosen =
                        m_ui.askSaveAs(LoadText(txt::SaveFileContent), LoadText(txt::AllFilesFilter));
                    if (chosen.isEmpty()) {
                        ++result.skipped;
                        return Outcome::Skipped;
                    }
                    // The dialog asked before an existing file was chosen.
                    const QString folder =
                        FolderOf(chosen).isEmpty() ? QStringLiteral("./") : FolderOf(chosen);
                    chosenFolder =
                        Fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                    if (chosenFolder.fd < 0)
                        return outputFailed(name, folder, errno);
                    dir = chosenFolder.fd;
                    folderId = folderIdOf(dir);
                    shownPath = chosen;
                    finalName = QFile::encodeName(chosen.mid(FolderOf(chosen).size()));
                    replace = true;
                    break;
                }
                }
            }
        }

        m_ui.entryStarted(int(std::min<std::uint64_t>(e.index, INT_MAX)), shownPath);
        // The file is written by the workers while the next entries are prepared here;
        // it is put in place, in list order, once its writes are done (settle()).
        auto pending = std::make_unique<PendingFile>();
        pending->dirFd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
        if (pending->dirFd < 0)
            return outputFailed(name, shownPath, errno);
        pending->name = name;
        pending->shownPath = shownPath;
        pending->replace = replace;
        pending->renameNote = renameNote;
        rememberRestored(folderId, finalName); // a later entry of this name takes another
        // Most files are one chunk: the worker that writes it creates the file
        // too. The first chunk waits here until the next shows whether more come;
        // a file of more chunks is created here.
        struct HeldChunk {
            Bytes data;
            std::uint64_t offset = 0;
            bool held = false;
            ~HeldChunk() { secureZero(data); } // however the entry ends
        } first;
        const auto createHere = [&] { return pending->out.create(pending->dirFd, finalName, &error); };
        EntryProgress progress(m_ui);
        for (;;) {
            container::EntrySource::Chunk chunk;
            const ES status = entry->next(chunk);
            if (status == ES::End)
                break;
            if (status == ES::Cancelled)
                return Outcome::Cancelled;
            if (status == ES::ReadFailed) {
                m_ui.showError(ErrorText(PathErrorText(m_path, entry->readError())));
                return Outcome::Failed;
            }
            if (status == ES::Damaged)
                return notRestored(name, LoadText(txt::EntryDamaged)); // the file goes with all it holds
            Bytes data = entry->takeChunkData(chunk);
            progress(entry->permille());
            if (pending->out.fd() < 0) { // not created yet
                if (!first.held) {
                    first.data = std::move(data);
                    first.offset = chunk.offset;
                    first.held = true;
                    continue;
                }
                if (!createHere()) {
                    secureZero(data);
                    return outputFailed(name, shownPath, error);
                }
                pending->add(writeChunk(pending->out.fd(), std::move(first.data), first.offset));
                first.held = false;
            }
            pending->add(writeChunk(pending->out.fd(), std::move(data), chunk.offset));
        }
        if (first.held) {
            PendingFile* file = pending.get();
            pending->add(
                toWorkers([file, finalName, data = std::move(first.data), offset = first.offset]() mutable {
                    int e = 0;
                    if (!file->out.create(file->dirFd, finalName, &e)) {
                        secureZero(data);
                        return e;
                    }
                    return writeAll(file->out.fd(), std::move(data), offset);
                }));
        } else if (pending->out.fd() < 0 && !createHere()) { // no content: an empty file
            return outputFailed(name, shownPath, error);
        }
        m_pending.push_back(std::move(pending));
        return Outcome::Restored;
    }

    // Reads an entry to its end without writing it: whether it would restore.
    Outcome test(container::EntrySource& entry, const QString& name, DecryptResult& result)
    {
        EntryProgress progress(m_ui);
        for (;;) {
            container::EntrySource::Chunk chunk;
            switch (entry.next(chunk)) {
            case ES::Ok:
                progress(entry.permille());
                continue;
            case ES::End:
                m_restoredAny = true;
                ++result.restored;
                return Outcome::Restored;
            case ES::Cancelled:
                return Outcome::Cancelled;
            case ES::ReadFailed:
                m_ui.showError(ErrorText(PathErrorText(m_path, entry.readError())));
                return Outcome::Failed;
            case ES::Damaged:
                return notRestored(name, LoadText(txt::EntryDamaged));
            }
        }
    }

    void want(const QStringList& names)
    {
        for (QString name : names)
            m_wanted.insert(name.replace(QLatin1Char('\\'), QLatin1Char('/')));
    }
    QStringList notFound() const
    {
        QStringList missing;
        for (const QString& name : m_wanted)
            if (!m_found.contains(name))
                missing << name;
        missing.sort();
        return missing;
    }

    // Puts the written files in place, in list order: those whose writes are
    // done, or all of them (waiting) when `all`, or while too many are in hand.
    // False when a failure ends the run (its message was shown).
    bool settle(bool all, DecryptResult& result)
    {
        while (!m_pending.empty()) {
            PendingFile& front = *m_pending.front();
            if (!all && m_pending.size() <= kPendingFiles && !front.written())
                return true;
            int error = front.wait();
            if (error == 0 && !front.out.commit(front.replace, false, &error) && error == 0)
                error = EIO;
            const std::unique_ptr<PendingFile> done = std::move(m_pending.front());
            m_pending.pop_front();
            if (error != 0) {
                if (outputFailed(done->name, done->shownPath, error) == Outcome::Failed)
                    return false;
                continue;
            }
            if (!done->renameNote.isEmpty()) {
                ++result.renamed;
                m_notes.add(done->renameNote);
            }
            m_restoredAny = true;
            ++result.restored;
        }
        return true;
    }

    // Files still being written when a run ends early are dropped, after their writes.
    void dropPending() { m_pending.clear(); }

    // The workers that write the run's output.
    void setWorkers(WorkPool& pool) { m_workers = &pool; }

    int notRestoredCount() const { return m_notRestored; }

    // Lists one entry; false when the run must end.
    bool list(const container::ListedSize& e, ListResult& result,
              const std::function<void(const ListedEntry&)>& listed)
    {
        auto entry = reader(e);
        QStringList levels;
        const Outcome o = begin(e, *entry, levels);
        if (o == Outcome::NotRestored)
            return true;
        if (o != Outcome::Ready)
            return false;
        const auto size = entry->claimedContentLength();
        if (!size) {
            notRestored(label(e, entry.get()), LoadText(txt::EntryDamaged));
            return true;
        }
        ++result.listed;
        listed({levels.join(QLatin1Char('/')), *size});
        return true;
    }

private:
    // Whether any entry after the failing one has a sound start: then the
    // passphrase is right and the failing one is damaged.
    bool laterEntryIsSound(std::uint64_t index)
    {
        container::EntrySequence rest = entries();
        for (container::ListedSize e; rest.next(e);) {
            if (e.index <= index)
                continue;
            if (m_cipher.isCancelled())
                return false;
            if (e.size == 0)
                continue;
            if (reader(e)->begin() == ES::Ok)
                return true;
        }
        return false;
    }

    // The folder's device and inode: the same folder under any path.
    static std::string folderIdOf(int dirFd)
    {
        struct stat st;
        if (::fstat(dirFd, &st) != 0)
            return {};
        return std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + '/';
    }
    static std::uint64_t restoredKey(const std::string& folderId, const QByteArray& name)
    {
        return std::hash<std::string>{}(folderId + name.toStdString());
    }
    // Only a fingerprint per restored file is kept: a container may hold millions.
    void rememberRestored(const std::string& folderId, const QByteArray& name)
    {
        m_restored.insert(restoredKey(folderId, name));
    }
    bool wasRestored(const std::string& folderId, const QByteArray& name) const
    {
        return m_restored.count(restoredKey(folderId, name)) > 0;
    }

    const CipherKey& m_key;
    CRijndael& m_cipher;
    FileOpsUi& m_ui;
    YieldGate m_gate{m_ui, m_cipher};
    Notes m_notes;
    QString m_path;
    container::ContainerReader m_reader;
    container::TrailerLayout m_layout;
    std::unordered_set<std::uint64_t> m_restored;
    FolderCache m_folders;
    std::deque<std::unique_ptr<PendingFile>> m_pending;
    QSet<QString> m_wanted;
    QSet<QString> m_found;
    WorkPool* m_workers = nullptr;
    // Work on the output goes ahead of the pieces still to decode: a write frees
    // its content, and the files in hand are put in place once theirs are done.
    // Its result is an errno, or 0.
    template <typename Job> std::future<int> toWorkers(Job job)
    {
        return m_workers->submit<int>([job = std::move(job)](std::size_t) mutable { return job(); },
                                      WorkPool::Order::Urgent);
    }
    std::future<int> writeChunk(int fd, Bytes data, std::uint64_t offset)
    {
        return toWorkers(
            [fd, offset, data = std::move(data)]() mutable { return writeAll(fd, std::move(data), offset); });
    }
    bool m_proved = false;
    bool m_restoredAny = false;
    bool m_outputReady = false;
    int m_notRestored = 0;
};

} // namespace

DecryptResult DecryptContainer(const DecryptRequest& request, const CipherKey& key, CRijndael& cipher,
                               FileOpsUi& ui)
{
    using S = DecryptResult::Status;
    DecryptResult result;
    Lights lights(ui);
    lights.set(true, false, false);
    Run run(key, cipher, ui);
    if (!run.open(request.container))
        return result;
    const QString outputFolder = ValidatedOutputFolder(request.outputFolder, request.container);
    run.want(request.only);
    const std::uint64_t count = run.entryCount();
    const qint64 m = qint64(count) - 1;
    OverallProgress overall(ui, count);
    bool cancelled = false;
    const auto entries = run.prefetcher();
    run.setWorkers(entries->pool());
    container::ListedSize e;
    for (std::unique_ptr<container::EntrySource> source; entries->next(e, source);) {
        ui.entryProgress(0, 1000);
        // An entry of size 0 was never stored: it takes no bytes of the records.
        if (source) {
            switch (run.restore(e, *source, request, outputFolder, result)) {
            case Outcome::Failed:
                // The entries read whole before stay: only the one in hand is lost.
                run.settle(true, result);
                result.notRestored = run.notRestoredCount();
                return result;
            case Outcome::Cancelled:
                cancelled = true;
                break;
            default:
                break;
            }
        }
        if (cancelled)
            break;
        if (!run.settle(false, result)) {
            run.dropPending();
            result.notRestored = run.notRestoredCount();
            return result;
        }
        overall.done(e.index + 1);
        lights.afterItem(qint64(e.index), m, true);
        run.yield();
        if (cipher.isCancelled()) {
            cancelled = true;
            break;
        }
    }
    // After a cancel too, the entries read whole are put in place; the one in hand
    // left nothing.
    if (!run.settle(true, result) && !cancelled) {
        result.notRestored = run.notRestoredCount();
        return result;
    }
    if (!cancelled && entries->readFailed()) {
        ui.showError(ErrorText(PathErrorText(request.container, EIO)));
        return result;
    }
    if (!cancelled && entries->leftRecordsUnread())
        run.notRestored(LoadText(txt::EntryNumber, QString::number(count + 1)), LoadText(txt::EntryDamaged));
    if (!cancelled)
        for (const QString& name : result.notFound = run.notFound())
            run.notRestored(escapeControls(name), LoadText(txt::NoEntryOfThatName));
    result.notRestored = run.notRestoredCount();
    QStringList summary;
    if (!run.layout().addsUp())
        summary << LoadText(txt::EntryListDoesNotAddUp);
    if (result.notRestored > 0)
        summary << LoadText(txt::EntriesNotRestored, QString::number(result.notRestored));
    else if (result.renamed > 0)
        summary << LoadText(txt::EntriesRenamed, QString::number(result.renamed));
    const bool incomplete = result.notRestored > 0 || !run.layout().addsUp();
    if (cancelled) {
        lights.set(false, false, true);
        result.status = S::Cancelled;
    } else {
        // Green is for a run that restored everything.
        lights.set(false, incomplete, !incomplete);
        result.status = incomplete ? S::Incomplete : S::Done;
    }
    run.notes().finish(summary);
    return result;
}

ListResult ListContainer(const QString& container, const CipherKey& key, CRijndael& cipher, FileOpsUi& ui,
                         const std::function<void(const ListedEntry&)>& listed)
{
    ListResult result;
    Run run(key, cipher, ui);
    if (!run.open(container))
        return result;
    container::EntrySequence entries = run.entries();
    for (container::ListedSize e; entries.next(e);) {
        if (e.size > 0 && !run.list(e, result, listed))
            return result;
        run.yield();
        if (cipher.isCancelled())
            return result;
    }
    if (entries.readFailed()) {
        ui.showError(ErrorText(PathErrorText(container, EIO)));
        return result;
    }
    result.notListed = run.notRestoredCount();
    QStringList summary;
    if (!run.layout().addsUp())
        summary << LoadText(txt::EntryListDoesNotAddUp);
    if (result.notListed > 0)
        summary << LoadText(txt::EntriesNotRestored, QString::number(result.notListed));
    run.notes().finish(summary);
    result.ok = summary.isEmpty();
    return result;
}

} // namespace kuvo
