// Crypt's file panel driven through the window's controls, with every dialog answered
// by the fake platform: the test class and its helpers. The cases lie in
// fcrypt_files_test.cpp (the input list), fcrypt_files_run_test.cpp (encrypting and
// restoring), fcrypt_files_erase_test.cpp (the hand-over to Change) and
// fcrypt_files_busy_test.cpp (closing during a run, responsiveness).
#pragma once

#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <functional>
#include <future>
#include <memory>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/network/handover.h"
#include "common/widgets/lamp.h"
#include "crypt/ui/fcrypt.h"
#include "tests/crypt/ui/crypt_controls.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_files.h"
#include "texts_crypt.h"

namespace kuvo::test {

// Builds the window on the fake platform; the default "/filee" opens Files, Encrypt. The caller
// owns the window.
inline std::unique_ptr<FCrypt> makeWindow(FakePlatform& fp,
                                          const QString& commandLine = QStringLiteral("/filee"))
{
    auto w = std::make_unique<FCrypt>(fp.platform(), commandLine);
    // Every data file lookup comes back empty, so no data file is found unless a case installs its
    // own lookup.
    w->findDataFile = [](const QString&) { return QString(); };
    w->show();
    // Failure only logs a warning; the window is returned either way.
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// Reads the text from whatever catalogue and language the case selected.
inline QString text(kuvo::TextId id, const QString& s1 = QString())
{
    return kuvo::LoadText(id, s1);
}

// A left-button press and release at the widget's centre.
inline void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

// Repeatable filler text: the same size and seed always give the same bytes.
inline QByteArray prose(qsizetype size, int seed)
{
    static const char* words[] = {"cipher ", "block ", "secret ", "folder ", "window ", "light\n"};
    QByteArray b;
    quint32 s = quint32(seed);
    while (b.size() < size) {
        // A linear congruential step; unsigned arithmetic wraps modulo 2^32.
        s = s * 1664525u + 1013904223u;
        // The top eight bits, modulo 6, choose one of the six words.
        b += words[(s >> 24) % 6];
    }
    // The last word can overshoot, so the result is cut to exactly size bytes.
    b.truncate(size);
    return b;
}

// Large files written in pieces, so the test itself holds little memory.
inline bool putLarge(const QString& path, qint64 size, const std::function<QByteArray(qint64, int)>& piece)
{
    // Creates missing parent folders so any path under the test folder can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // 1 MiB pieces; a 2.5 MiB file is written as 1 MiB, 1 MiB and 0.5 MiB with piece numbers 0, 1
    // and 2.
    constexpr qint64 kPiece = 1 << 20;
    for (qint64 done = 0, n = 0; done < size; done += kPiece, ++n) {
        const QByteArray b = piece(std::min(kPiece, size - done), int(n));
        // A short write fails the whole call.
        if (f.write(b) != b.size())
            return false;
    }
    return true;
}

// Each file's SHA-256, read in pieces.
inline QMap<QString, QByteArray> digestsOf(const QString& folder)
{
    // Keys are paths relative to folder, so two trees compare equal when they hold the same
    // relative names with the same contents.
    QMap<QString, QByteArray> digests;
    // Hidden files count too, and subfolders are walked.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        QCryptographicHash h(QCryptographicHash::Sha256);
        // A file that cannot be opened or read is left out of the map rather than failing the
        // call.
        if (f.open(QIODevice::ReadOnly) && h.addData(&f))
            digests[QDir(folder).relativeFilePath(f.fileName())] = h.result();
    }
    return digests;
}

// The list's texts in displayed order.
inline QStringList rows(const FCrypt& w)
{
    const CryptControls ui(w);
    QStringList r;
    for (int i = 0; i < ui.LstCryptFiles->count(); ++i)
        r << ui.LstCryptFiles->item(i)->text();
    return r;
}

// Three characters for the lamps 5, 4 and 3, as R, Y and G, with "-" for an unlit lamp; "R--"
// means only lamp 5 is lit.
inline QString workingLights(const FCrypt& w)
{
    const CryptControls ui(w);
    QString s;
    s += ui.AmpelL[5]->isOn() ? 'R' : '-';
    s += ui.AmpelL[4]->isOn() ? 'Y' : '-';
    s += ui.AmpelL[3]->isOn() ? 'G' : '-';
    return s;
}

// Clears the selection first, because the remove button empties the whole list when nothing is
// selected.
inline void CmdDelCryptFilesClear(FCrypt& w)
{
    const CryptControls ui(w);
    ui.LstCryptFiles->clearSelection();
    QTest::mouseClick(ui.CmdDelCryptFiles, Qt::LeftButton);
}

// A drop of local paths from the file manager, sent where Qt delivers it: the viewport.
inline bool drop(FCrypt& w, const QStringList& paths, QMimeData* data = nullptr)
{
    const CryptControls ui(w);
    // Takes ownership of the caller's data, or builds new data when none is given.
    std::unique_ptr<QMimeData> owned(data ? data : new QMimeData);
    // Only built data is filled with file URLs; given data is sent as it is.
    if (!data) {
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        owned->setUrls(urls);
    }
    // The list's viewport, not the list, receives drag and drop events.
    QWidget* target = ui.LstCryptFiles->viewport();
    const QPoint at = target->rect().center();
    // If the drag is refused at entry, no drop is sent and the result is false.
    QDragEnterEvent enter(at, Qt::CopyAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    // True only if the window accepted the drop.
    return dropped.isAccepted();
}

// Eight lowercase letters or digits followed by ".kuvo", matched against the whole remainder.
inline const QRegularExpression kContainerName(QStringLiteral("^[a-z0-9]{8}\\.kuvo$"));

// folder must end in a slash: "/data/in/ab12cd34.kuvo" matches "/data/in/", while
// "/data/in/sub/ab12cd34.kuvo" does not.
inline bool suggestedIn(const FCrypt& w, const QString& folder)
{
    const CryptControls ui(w);
    const QString name = ui.TxtEncrFileName->text();
    return name.startsWith(folder) && kContainerName.match(name.mid(folder.size())).hasMatch();
}

// Runs fetchHandover on another thread while this one serves the window's events.
inline QStringList fetch(const QString& token, QString* why = nullptr)
{
    // fetchHandover blocks, so it runs on a worker thread; the paths and reason come back as a
    // pair.
    auto result = std::async(std::launch::async, [token] {
        QString reason;
        QStringList paths = kuvo::fetchHandover(token, 5000, &reason);
        return std::make_pair(paths, reason);
    });
    // Polls every 5 ms and meanwhile processes events, so the window on this thread keeps working
    // while the worker waits on it.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    auto [paths, reason] = result.get();
    // The reason is passed back only when the caller asked for it.
    if (why)
        *why = reason;
    return paths;
}

} // namespace kuvo::test

// QtTest runs the private slots as cases: initTestCase once, init before each case, and each
// X_data supplies the rows for X.
class FCryptFilesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void addFilesFromTheDialog();
    void addDirectoryTree();
    void directoryModeRefusesMore();
    void dropsOfFilesAndFolders();
    void dropsThatAreIgnored();
    void scansNameWhatTheyLeaveOut();
    void repeatedNamesAreAskedAboutFirst();
    void removeAndDeleteKey_data();
    void removeAndDeleteKey();
    void longPathsScrollSideways();
    void commandLineGoesThroughTheListRule();
    void outputBrowseButton();

    void filesRoundTripThroughTheWindow();
    void directoryModeRoundTrip();
    void refusedBeforeTheRun_data();
    void refusedBeforeTheRun();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void cancelDuringFirstFileLeavesNoContainer();
    void lightsForFourFiles();
    void decryptOutputFolderRules();

    void eraseHandsOverOnlyStoredFiles();
    void eraseLeavesOutLinksAndNamesThatAreNotUtf8();
    void eraseDeclinedOrImpossible_data();
    void eraseDeclinedOrImpossible();
    void closeWaitsForChangeToFetch();
    void realMessageBoxAnswersAsClicked_data();
    void realMessageBoxAnswersAsClicked();

    void closingDuringRunCancelsThenCloses_data();
    void closingDuringRunCancelsThenCloses();
    void returnDuringRunStartsLauncherAfterwards();
    void noDropsWhileBusy();
    void largeTreeStaysResponsive();

private:
    // Joins name under the current case's temporary folder; valid only after init().
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    void encrypt(FCrypt& w, const QString& passphrase = QStringLiteral("pass phrase"));
    void decrypt(FCrypt& w, const QString& container, const QString& outputFolder,
                 const QString& passphrase = QStringLiteral("pass phrase"));

    // owned keeps the FakePlatform alive for one case; fp points at it for the helpers.
    std::unique_ptr<kuvo::test::FakePlatform> owned;
    kuvo::test::FakePlatform* fp = nullptr;
    // Made again for each case, so the files of one case never reach the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Made with the test object and kept across all cases.
    QTemporaryDir m_runtime;
};
