// FrmChange as a widget, with scripted dialogs: the test class, whose cases lie
// in frmchange_test.cpp (layout, list rules, drops, folder lists) and
// frmchange_run_test.cpp (Go, the run's panel, closing, both command-line forms).
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "change/ui/frmchange.h"
#include "common/network/handover.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_files.h"

namespace kuvo::test {

// Looks up a child of type T by object name anywhere below w. When none matches, qFatal ends the
// whole run, so a renamed control stops the tests at once instead of handing a case a null
// pointer.
template <typename T = QWidget> T* control(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// Returns the text of every row in list order, so a case can compare a list's contents with a
// QStringList in one expression. An empty list gives an empty result.
inline QStringList items(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A drop as the window system delivers it: enter, then drop.
inline void drop(QWidget* target, QMimeData* mime)
{
    // Both events use the same point and the copy action, and the enter is sent before the drop.
    // sendEvent delivers them synchronously, so the target's handlers have finished by the time
    // drop returns.
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

// Wraps each local path as a file URL in mime data that lives on the stack. The data is valid only
// for the duration of this call.
inline void dropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    drop(target, &mime);
}

inline void dropControl(QWidget* target, const QByteArray& name)
{
    QMimeData mime;
    // Carries a control's name under the window's own drag format rather than as URLs.
    mime.setData(FrmChange::kControlDragMime, name);
    drop(target, &mime);
}

// Serves a hand-over from its own thread, so a window that fetches it in this one is answered.
class ServerThread {
public:
    // The server is created here and moved to the worker thread before the thread starts, so serve
    // and the later delete both run on that thread. The blocking invoke waits until serve has
    // produced the token there, which is why capturing token by reference is valid.
    QString serve(const QStringList& paths)
    {
        m_server = new kuvo::HandoverServer;
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QString token;
        QMetaObject::invokeMethod(
            m_server, [&] { token = m_server->serve(paths); }, Qt::BlockingQueuedConnection);
        return token;
    }
    ~ServerThread()
    {
        // Without a prior serve there is nothing to tear down.
        if (!m_server)
            return;
        // The server is deleted on its own thread while that thread is still running, because the
        // blocking call needs it to return. Only after that is the thread asked to quit and
        // joined.
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    kuvo::HandoverServer* m_server = nullptr;
};

} // namespace kuvo::test

class FrmChangeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsIdleWithThePlaceholder();
    void layout_data();
    void layout();
    void textsFitInEveryLanguage_data();
    void textsFitInEveryLanguage();
    void listRules_data();
    void listRules();
    void goNeedsRealEntries();
    void deleteKey();
    void dropsFromTheFileManager();
    void droppedFolderAddsOnlyItsOwnFiles();
    void folderDraggedFromDir1();
    void fileBrowser();
    void namesThatAreNotUtf8AreNotTaken();
    void folderListOpensDownToTheFolder();
    void folderListOpensOnTheCurrentFolderAtOnce();
    void unreadableFolderIsNotTakenForEmpty();
    void linkedFilesAreAskedAboutOnce_data();
    void linkedFilesAreAskedAboutOnce();
    void goErasesAfterYes();
    void goWithNoKeepsEverything();
    void stopDuringARun_data();
    void stopDuringARun();
    void returnToMainMenu();
    void commandLineOneFile();
    void commandLineHandover_data();
    void commandLineHandover();
    void handoverTokenThatNamesNothing();

private:
    QString make(const QString& name, const QByteArray& content = "data")
    {
        // Creates the file under m_dir, making any subfolders in name first, and aborts the run if
        // the file cannot be written. Returns the full path. Because m_dir is dereferenced here,
        // it must already point at a directory.
        const QString p = m_dir->filePath(name);
        QDir().mkpath(QFileInfo(p).path());
        if (!kuvo::test::writeFile(p, content))
            qFatal("cannot write %s", qPrintable(p));
        return p;
    }

    QTemporaryDir m_runtime;
    QTemporaryDir* m_dir = nullptr;
    kuvo::test::FakePlatform* m_fp = nullptr;
};
