// Restoring the files of a container, and listing what it holds. The window
// runs DecryptContainer from its "Decrypt files" button, the command line from
// "kuvo decrypt" and "kuvo list".
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "crypt/cipher/passphrase_key.h"
#include "crypt/cipher/rijndael.h"
#include "file_ops_ui.h"

namespace kuvo {

// TxtDecrOutPath's rules: the container's folder when empty, always ending in "/".
QString DefaultOutputFolder(const QString& container);
QString ValidatedOutputFolder(const QString& text, const QString& container);

struct DecryptRequest {
    QString container;
    QString outputFolder; // stored folder levels are recreated below it
    // Create a missing output folder, once the first entry has passed its check.
    bool createOutputFolder = false;
    // Only the entries of these stored names ("/" or "\\" between levels); all when empty.
    QStringList only{};
    // Decrypt and inflate every entry to its end, and write nothing.
    bool testOnly = false;
};

struct DecryptResult {
    enum class Status {
        Done,       // every entry restored or skipped by the user
        Incomplete, // the run went through, but some entries could not be restored
        Cancelled,  // stopped; the entry being restored was not left behind
        Failed,     // a message was shown; files restored before it stay
    };
    Status status = Status::Failed;
    int restored = 0;
    int skipped = 0;      // overwrite declined
    int notRestored = 0;  // damaged, unsafe or impossible names; each one was named
    int renamed = 0;      // restored under a free name beside one this run restored
    QStringList notFound; // names asked for (DecryptRequest::only) that no entry has
};

// Before any folder or file of an entry is created its first piece is checked.
// Until one entry has proved the passphrase right, a failing first piece is
// taken for a wrong passphrase (text 207, nothing created) unless a later
// entry proves it; after that a damaged entry is named, none of its bytes are
// left, and the run goes on. Unsafe names are refused the same way. Each file
// is written as an unnamed temporary file and put in place when complete; an
// existing file is replaced only when ui says so, and never one this run restored.
DecryptResult DecryptContainer(const DecryptRequest& request, const CipherKey& key, CRijndael& cipher,
                               FileOpsUi& ui);

struct ListedEntry {
    QString name;           // native relative path ("/" between levels)
    std::uint64_t size = 0; // content length
};

struct ListResult {
    bool ok = false; // false: a message was shown, or an entry could not be read
    std::uint64_t listed = 0;
    int notListed = 0; // entries named through ui.entryNote
};

// Decrypts only the start of each stored entry and hands it to `listed` as it
// goes (a container may hold millions); writes nothing.
ListResult ListContainer(const QString& container, const CipherKey& key, CRijndael& cipher, FileOpsUi& ui,
                         const std::function<void(const ListedEntry&)>& listed);

} // namespace kuvo
