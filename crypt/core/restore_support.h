// The parts of a restore that are not the run itself: folders kept open,
// files written by the workers and put in place later, free names beside taken
// ones, the closing notes, and overall progress that moves only when the bar would.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <vector>

#include "crypt/cipher/rijndael.h"
#include "file_ops_ui.h"
#include "output_file.h"

#include <unistd.h>
#include <utility>

namespace kuvo::restore {

// A descriptor that closes itself.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept
    {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

class FolderCache {
public:
    ~FolderCache();
    // The folder of a stored name's levels below outputFolder, made where missing;
    // -1 with the failing folder and errno. The descriptor stays the cache's.
    int open(const QString& outputFolder, const QStringList& levels, QString& failedPath, int& error);

private:
    static constexpr std::size_t kKept = 64;
    int lookup(const QString& key);
    void remember(const QString& key, int fd);

    struct Folder {
        int fd;
        std::uint64_t lastUse;
    };
    std::map<QString, Folder> m_open;
    std::uint64_t m_uses = 0;
};

// Writes restored content where it belongs and wipes it; errno, or 0.
int writeAll(int fd, Bytes data, std::uint64_t offset);

// "name (2).txt" for "name.txt": the k-th free name beside a taken one.
QByteArray numberedName(const QByteArray& name, int k);

// Closing notes are listed up to this many; the count covers them all.
constexpr int kNotesShown = 20;

// The entries that could not be restored (or were renamed), told as they
// happen and summed up at the end.
class Notes {
public:
    explicit Notes(FileOpsUi& ui) : m_ui(ui) {}

    void add(const QString& detail)
    {
        m_ui.entryNote(detail);
        if (m_details.size() < kNotesShown)
            m_details << detail;
        else
            m_more = true;
    }
    void finish(const QStringList& summary)
    {
        if (summary.isEmpty())
            return;
        QStringList details = m_details;
        if (m_more)
            details << QStringLiteral("…");
        m_ui.runNotes(summary.join(QLatin1Char('\n')), details);
    }

private:
    FileOpsUi& m_ui;
    QStringList m_details;
    bool m_more = false;
};

// So many restored files may be in hand, written or being written, before the oldest is waited for.
constexpr std::size_t kPendingFiles = 16;
// A file's writes that may wait at once: the content of more waits in memory
// only while the disk is slower than restoring, and not past this many chunks.
constexpr std::size_t kWritesInHand = 8;

// A restored file whose content the workers are writing, not yet in place.
struct PendingFile {
    int dirFd = -1; // its folder, its own descriptor: the folder cache may close its own meanwhile
    container::OutputFile out;
    std::deque<std::future<int>> writes; // errno of each write, 0 when done
    int firstError = 0;                  // of the writes already waited for
    QString name;
    QString shownPath;
    QString renameNote; // told once it is in place
    bool replace = false;

    bool written() const
    {
        return std::all_of(writes.begin(), writes.end(), [](const std::future<int>& w) {
            return w.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }
    // Queues a write; waits for the oldest while too many are in hand.
    void add(std::future<int> write)
    {
        writes.push_back(std::move(write));
        while (writes.size() > kWritesInHand) {
            const int e = writes.front().get();
            if (firstError == 0)
                firstError = e;
            writes.pop_front();
        }
    }
    // The first write's error, 0 when all succeeded. Every write has ended afterwards.
    int wait()
    {
        int error = firstError;
        for (std::future<int>& w : writes) {
            const int e = w.get();
            if (error == 0)
                error = e;
        }
        writes.clear();
        return error;
    }
    ~PendingFile()
    {
        // Never close a descriptor a worker may still write to.
        for (std::future<int>& w : writes)
            if (w.valid())
                w.wait();
        out.discard();
        if (dirFd >= 0)
            ::close(dirFd);
    }
};

// Overall progress of a run over `count` entries, told to the window only when
// the bar would move, so a million empty entries do not cost a million redraws.
class OverallProgress {
public:
    OverallProgress(FileOpsUi& ui, std::uint64_t count)
        : m_ui(ui), m_count(count), m_maximum(int(std::min<std::uint64_t>(count, 1000000)))
    {
        m_ui.overallProgress(0, m_maximum);
    }
    void done(std::uint64_t items)
    {
        const int value = int(items * std::uint64_t(m_maximum) / std::max<std::uint64_t>(m_count, 1));
        if (value == m_shown)
            return;
        m_shown = value;
        m_ui.overallProgress(value, m_maximum);
    }

private:
    FileOpsUi& m_ui;
    std::uint64_t m_count;
    int m_maximum;
    int m_shown = 0;
};

} // namespace kuvo::restore
