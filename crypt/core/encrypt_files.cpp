#include "encrypt_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <sys/stat.h>

#include "common/catalogue.h"
#include "common/qtcodec.h"
#include "container.h"
#include "input_list.h"
#include "ops_support.h"
#include "stored_name.h"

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

EncryptResult EncryptFiles(const EncryptRequest& request, const CipherKey& key, CRijndael& cipher,
                           FileOpsUi& ui)
{
    using S = EncryptResult::Status;
    using RS = container::RecordOutcome::Status;
    EncryptResult result;
    const QList<QByteArray> natives = nativesOf(request);
    const qint64 n = natives.size();
    if (n == 0) {
        ui.showError(LoadText(114));
        return result;
    }
    if (IsContainerAnInput(request.container, natives)) {
        ui.showError(LoadText(204, escapeControls(request.container)));
        return result;
    }
    Lights lights(ui);
    lights.set(true, false, false);
    ui.overallProgress(0, int(n));
    YieldGate gate(ui, cipher);
    if (!cipher.EncryptPrepareKey(key)) {
        ui.showError(LoadText(114));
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
    const bool directoryMode = !root.isEmpty();
    EntryProgress progress(ui);
    const auto yield = [&gate] { gate.yieldNow(); };
    result.entrySizes.assign(std::size_t(n), 0);
    for (qint64 i = 0; i < n; ++i) {
        const QByteArray& native = natives[i];
        const QString path = i < request.entries.size() ? request.entries[i] : QFile::decodeName(native);
        ui.entryStarted(int(i), path);
        progress.reset();
        const StoredNameResult name = MakeStoredName(native, root);
        if (name.hasBackslash) {
            ui.showError(LoadText(206, escapeControls(path)));
        } else if (name.hasControl) {
            ui.showError(LoadText(225, escapeControls(path)));
        } else {
            const auto outcome =
                writer.appendRecord(native, name.bytes, cipher, std::ref(progress), yield, directoryMode);
            switch (outcome.status) {
            case RS::Stored:
                result.entrySizes[std::size_t(i)] = outcome.entrySize;
                break;
            case RS::InputFailed:
                ui.showError(ErrorText(PathErrorText(path, outcome.error)));
                break;
            case RS::InputTooLarge:
                ui.showError(LoadText(205, escapeControls(path)));
                break;
            case RS::InputChanged:
                ui.showError(LoadText(208, escapeControls(path)));
                break;
            case RS::ContainerFailed:
                writer.discard();
                ui.showError(ErrorText(PathErrorText(request.container, outcome.error)));
                result.status = S::Failed;
                return result;
            case RS::Cancelled:
                break;
            }
        }
        if (result.entrySizes[std::size_t(i)] == 0)
            ++result.notStored;
        ui.overallProgress(int(i + 1), int(n));
        lights.afterItem(i, n, false);
        if (cipher.isCancelled()) {
            writer.discard();
            result.status = S::Cancelled;
            return result;
        }
    }

    if (result.notStored == n) {
        // An empty container must not take the place of one that held files.
        writer.discard();
        ui.showError(LoadText(219, escapeControls(request.container)));
        return result;
    }
    lights.set(false, true, true);
    if (!writer.appendTrailer(result.entrySizes, &error)) {
        writer.discard();
        ui.showError(ErrorText(PathErrorText(request.container, error)));
        return result;
    }
    if (cipher.isCancelled()) {
        writer.discard();
        result.status = S::Cancelled;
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
