// Encrypting the input list into one container. The window runs it from its
// "Encrypt files" button, the command line from "kuvo encrypt"; both supply
// the cipher (so Cancel can set its doCancel) and a FileOpsUi.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "crypt/cipher/passphrase_key.h"
#include "crypt/cipher/rijndael.h"
#include "file_ops_ui.h"
#include "input_list.h"

namespace kuvo {

struct EncryptRequest {
    QStringList entries; // the input list, in list order, as shown
    QString tag;         // the list's tag: "d" files mode, "v" + folder + "/" directory mode
    QString container;   // the container path
    // The entries and directory mode's root as the file system names them
    // (InputFileList keeps both); empty: the texts above, encoded.
    QList<QByteArray> natives{};
    QByteArray nativeRoot{};
    // Per entry: found by a folder scan, so a link in its place is not followed
    // (one the user named is). Directory mode never follows links.
    QList<bool> scanned{};
};

// The request for the list as it stands, written to container.
EncryptRequest RequestFor(const InputFileList& list, const QString& container);

struct EncryptResult {
    enum class Status {
        Done,      // the container is complete: it becomes LastContainer
        Cancelled, // nothing of the container remains; no message was shown
        Failed,    // a message was shown; no container was written (an old one stays)
    };
    Status status = Status::Failed;
    std::vector<std::uint32_t> entrySizes; // 0 for a file that was not stored
    int notStored = 0;
};

// Whether the container path names one of the inputs (the same file however
// written, or the same path when neither exists yet).
bool IsContainerAnInput(const QString& container, const QList<QByteArray>& natives);

// Entries that would be stored under one name, one group per name (in list
// order): restoring would keep only one of each group.
QList<QStringList> RepeatedStoredNames(const EncryptRequest& request);

// Prepares the key, writes every entry's record and the trailer into a
// temporary file beside the container and puts it into place at the end
// (replacing a container of that name). A file that cannot be stored gets its
// message and entry size 0, and the run goes on; a run that stored nothing
// writes no container at all. Lights, progress and yields go through ui; the
// caller keeps the key and wipes it.
EncryptResult EncryptFiles(const EncryptRequest& request, const CipherKey& key, CRijndael& cipher,
                           FileOpsUi& ui);

} // namespace kuvo
