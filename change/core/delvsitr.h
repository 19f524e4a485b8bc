// The overwrite-and-delete engine: overwrites each listed file in place with the
// chosen strength, gives it a throw-away name in its folder and deletes it.
// It never shows a window; the caller supplies an EraseUi.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace kuvo::change {

// How thoroughly a file is overwritten before it is deleted, in the order of
// Change's strength list.
enum class Strength { Normal = 0, Once = 1, Twice = 2, Vsitr = 3 };

// The strength at a position of the strength list; positions outside it take the nearest end.
Strength StrengthAt(int index);

// The byte of every overwrite pass, in order (empty for Normal).
QList<unsigned char> passPatterns(Strength strength);
// How many times the per-file bar advances for one file.
int stepsPerFile(Strength strength);
// width / steps, rounded to the nearest whole number with halves to the even one.
int FileStep(int barWidth, Strength strength);

// Display form of a path: "/ho.../2007/annual.txt" for long paths.
QString ShortenPath(const QString& path, int maxLength);

// The time of day in units of 0.2 s, as the throw-away name uses it.
qint64 throwAwayNumber(qint64 msecsSinceMidnight);
// The file's folder (up to and including its last "/") + "del.del" + number.
QString throwAwayName(const QString& path, qint64 number);

// A run of the file that holds data: [offset, offset + length).
struct Extent {
    qint64 offset = 0;
    qint64 length = 0;
    bool operator==(const Extent&) const = default;
};
using Extents = QList<Extent>;

// The data extents of an open file up to size, found with SEEK_DATA/SEEK_HOLE;
// nothing when the file system cannot report them.
std::optional<Extents> dataExtents(int fd, qint64 size);

// What the engine drives while it runs. The window implements it with its
// progress panel and message boxes, the command line with stderr, tests with a recorder.
class EraseUi {
public:
    virtual ~EraseUi() = default;
    // The busy display: the progress panel shown, the file panels disabled (or back).
    virtual void setBusy(bool on) = 0;
    virtual void setStatus(const QString& text) = 0;
    // The full path of the file in hand ("" when the run is over).
    virtual void setCurrentFile(const QString& path) = 0;
    // The per-file bar, in units of its own inner width.
    virtual int fileBarWidth() const = 0;
    virtual void setFileBar(int width) = 0;
    virtual void setOverall(int value, int maximum) = 0;
    virtual void setLights(bool red, bool yellow, bool green) = 0;
    // A message with an OK button.
    virtual void showMessage(const QString& text) = 0;
    // Lets the window handle pending events (and a click on Cancel).
    virtual void yield() = 0;
    virtual bool cancelFlag() const = 0;
    virtual void setCancelFlag(bool on) = 0;
    // The run has emptied its list (before the closing messages).
    virtual void listEmptied() {}
    // Asked at most once per run, before anything is written, when files to be
    // overwritten share their content with names outside the list; text names
    // them. True overwrites the shared content, false leaves those files alone.
    virtual bool overwriteLinked(const QString& text) = 0;
};

// The disk work of a run, on an open regular file. The defaults work on a worker
// thread and call yield every few tens of milliseconds meanwhile. Tests wrap it
// to watch every pass, or to stand in a full disk.
class PassWriter {
public:
    virtual ~PassWriter() = default;
    // Writes byte over every extent in chunks, then fdatasync. 0, or the errno of
    // the write or sync that failed.
    virtual int writePass(int fd, const Extents& extents, unsigned char byte,
                          const std::function<void()>& yield);
    // After the disk ran full: where the file now takes more than blocksBefore
    // (the passes filled holes that could not be told), gives the blocks that
    // read as zeros back, once the writes reached the disk. 0, or the errno of
    // what failed.
    virtual int releaseSpace(int fd, blkcnt_t blocksBefore, const std::function<void()>& yield);

    qint64 chunkSize = qint64(4) << 20;
};

struct EraseOptions {
    PassWriter* writer = nullptr; // nullptr: a default PassWriter
    // Local time of day in ms; nullptr: the clock.
    std::function<qint64()> msecsSinceMidnight;
    // How many following numbers are tried when throw-away names are taken.
    int nameTries = 1000;
    // Finds a file's data extents; nullptr: dataExtents. Tests stand in a file
    // system that cannot report them.
    std::function<std::optional<Extents>(int fd, qint64 size)> findExtents;
};

struct EraseReport {
    enum class End { Finished, Cancelled, Failed };
    End end = End::Finished;
    QStringList erased;     // gone from disk
    QStringList notRegular; // pipes, devices, sockets, folders: left alone
    QStringList noName;     // overwritten, but left in place: no free throw-away name
    QStringList nameLeft;   // the name could not be removed (overwritten first unless Normal)
    struct Linked {
        QString path;
        qint64 otherNames = 0; // names of the same file outside the list
    };
    QList<Linked> linkedLeft; // shared content, left alone as answered
    QString error;            // the failure that ended the run, or the last file's deletion error
};

// Erases every entry of list with the strength and empties the list.
EraseReport DelVSITR(QStringList& list, Strength strength, EraseUi& ui, const EraseOptions& options = {});

} // namespace kuvo::change
