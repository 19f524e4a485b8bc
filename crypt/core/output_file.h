// Files that appear under their final name only when complete.
#pragma once

#include <QByteArray>

namespace kuvo::container {

// A file that appears under its final name only when complete. It is written
// as an unnamed temporary file (O_TMPFILE) and linked into place, so a killed
// run leaves nothing behind. Where the file system has no unnamed files it is
// a hidden, locked 0600 file ".kuvo-*.part" beside the target, which later
// runs recognise (the lock is gone) and remove.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // dirFd is borrowed and must stay open until commit or discard.
    bool create(int dirFd, const QByteArray& finalName, int* error);
    int fd() const { return m_fd; }
    // Gives the file the mode a new file gets (0666 less the umask) and puts
    // it in place. replace=false never replaces a file that appeared meanwhile (EEXIST).
    bool commit(bool replace, bool durable, int* error);
    void discard();
    bool isUnnamed() const { return m_unnamed; }

    // Leftovers of killed runs in the folder (named temporaries no process
    // holds any more) are removed; the number removed.
    static int removeStaleTemporaries(int dirFd);
    static bool isTemporaryName(const QByteArray& name);

private:
    bool linkInto(const QByteArray& name, int* error);

    int m_dirFd = -1;
    int m_fd = -1;
    bool m_unnamed = false;
    QByteArray m_tempName; // the named fallback only
    QByteArray m_finalName;
};

} // namespace kuvo::container
