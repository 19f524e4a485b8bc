// How files reach Change's list: the drive, folder and file lists, drops from the
// file manager and of a folder dragged from Dir1, and the list's Delete key.
#include "frmchange.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeView>
#include <QUrl>

#include "change/core/filelist.h"
#include "common/core/catalogue.h"
#include "common/core/qtcodec.h"
#include "texts_change.h"

namespace txt = kuvo::texts::change;

using kuvo::LoadText;

// Moves to the chosen drive only when its root is a folder that can be read. Otherwise the combo
// is put back on the drive that holds m_dirPath, or on the root's drive when no folder is set yet.
// This keeps Drive1 from showing a drive the lists do not show.
void FrmChange::Drive1_Change()
{
    const QString drive = Drive1->currentData().toString();
    if (!drive.isEmpty() && QFileInfo(drive).isDir() && QDir(drive).isReadable()) {
        setDirPath(drive);
        return;
    }
    // A drive that cannot be opened: back to the drive of Dir1's folder.
    const int back =
        Drive1->findData(QStorageInfo(m_dirPath.isEmpty() ? QDir::rootPath() : m_dirPath).rootPath());
    if (back >= 0)
        Drive1->setCurrentIndex(back);
}

// Every change of the current folder goes through this method. It records the path and moves
// Drive1 to the item whose data is that folder's drive root, leaving Drive1 alone when no item
// matches. It then expands Dir1 down to the folder and refills LstFile. m_revealing stays true
// until highlightDir, or a key or mouse press in Dir1, clears it.
void FrmChange::setDirPath(const QString& folder)
{
    m_dirPath = folder;
    const int drive = Drive1->findData(QStorageInfo(folder).rootPath());
    if (drive >= 0)
        Drive1->setCurrentIndex(drive);
    m_revealing = true;
    revealDirPath();
    Dir1_Change();
}

void FrmChange::revealDirPath()
{
    // Every ancestor, from the parent upward, is expanded before the folder itself is selected and
    // scrolled to, so the folder is visible when the highlight lands on it.
    const QModelIndex index = m_dirModel->index(m_dirPath);
    // Open the way down to the folder, so it shows highlighted in its place.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        Dir1->expand(up);
    Dir1->setCurrentIndex(index);
    Dir1->expand(index);
    Dir1->scrollTo(index);
}

// Moves only Dir1's highlight, not m_dirPath. LstFile keeps listing the previous folder until
// setDirPath is called.
void FrmChange::highlightDir(const QString& folder)
{
    m_revealing = false;
    Dir1->setCurrentIndex(m_dirModel->index(folder));
}

// This can differ from m_dirPath after highlightDir or a move in the tree. dirDrop uses it so that
// the folder dragged from Dir1 is the one added. When nothing is highlighted it falls back to
// m_dirPath.
QString FrmChange::dirHighlighted() const
{
    const QModelIndex index = Dir1->currentIndex();
    return index.isValid() ? m_dirModel->filePath(index) : m_dirPath;
}

void FrmChange::Dir1_Change()
{
    refreshFileList();
}

void FrmChange::refreshFileList()
{
    // The list is cleared first, so with no folder set the list stays empty.
    LstFile->clear();
    if (m_dirPath.isEmpty())
        return;
    // Only plain files are listed, sorted by name. Sub-folders are not listed, and hidden files
    // are not either, since QDir::Hidden is not asked for.
    const QStringList names = QDir(m_dirPath).entryList(QDir::Files, QDir::Name);
    LstFile->addItems(names);
    // A name that is not UTF-8 shows as another name would: it is listed, but cannot be taken.
    if (const QSet<QString> odd = kuvo::change::namesNotUtf8(m_dirPath); !odd.isEmpty()) {
        for (int i = 0; i < LstFile->count(); ++i)
            if (odd.contains(LstFile->item(i)->text()))
                LstFile->item(i)->setFlags(Qt::NoItemFlags);
    }
    // The read-error check runs only when nothing was listed. A folder that gave some names is
    // taken as read.
    if (!names.isEmpty())
        return;
    // An unreadable folder is not shown as an empty one.
    if (const QString error = kuvo::change::folderReadError(m_dirPath); !error.isEmpty()) {
        auto* note = new QListWidgetItem(
            QStringLiteral("(%1: %2)").arg(LoadText(txt::FolderUnreadable), error), LstFile);
        // The note has no flags, so clicking or double-clicking it never treats its text as a file
        // name.
        note->setFlags(Qt::NoItemFlags);
    }
}

namespace {

QString joinFolder(const QString& folder, const QString& name)
{
    // Avoids a doubled separator at a root: "/" with "a" gives "/a", and "/home/x" with "a" gives
    // "/home/x/a".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

void FrmChange::LstFile_Click()
{
    if (QListWidgetItem* item = LstFile->currentItem(); item && (item->flags() & Qt::ItemIsEnabled)) {
        Label3->setText(joinFolder(m_dirPath, item->text()));
        // The label is as wide as its text but stops 8 px short of the window's right edge. For
        // example, with a window 600 wide, the label at x 200 and a hint of 500, the width is 392.
        Label3->setFixedWidth(qMin(Label3->sizeHint().width(), width() - Label3->x() - 8));
    }
}

// Adds every selected, enabled item, not only the one clicked. Return or Enter in LstFile reaches
// this method through eventFilter.
void FrmChange::LstFile_DblClick()
{
    clearPlaceholder();
    for (int i = 0; i < LstFile->count(); ++i) {
        const QListWidgetItem* item = LstFile->item(i);
        if (item->isSelected() && (item->flags() & Qt::ItemIsEnabled))
            AddUniqueFile(joinFolder(m_dirPath, item->text()));
    }
    UpdateFileCount();
}

// Delete with nothing selected empties List1 and m_entrySet together, so the two stay in step.
// With a selection, only the first selected row is removed. The count is refreshed for every key.
// Only Delete reports the key as handled.
bool FrmChange::List1_KeyDown(int key)
{
    bool handled = false;
    if (key == Qt::Key_Delete) {
        const QList<QListWidgetItem*> selected = List1->selectedItems();
        if (selected.isEmpty()) {
            List1->clear();
            m_entrySet.clear();
        } else {
            removeEntry(List1->row(selected.first()));
        }
        handled = true;
    }
    UpdateFileCount();
    return handled;
}

bool FrmChange::isControlDrag(const QMimeData* mime) const
{
    // Drags begun inside this window carry kControlDragMime. A null mime reads as a drag from
    // outside.
    return mime && mime->hasFormat(QLatin1String(kControlDragMime));
}

void FrmChange::fileDrop(const QMimeData* mime)
{
    clearPlaceholder();
    QStringList unreadable, notUtf8;
    for (const QUrl& url : mime->urls()) {
        // URLs that are not local files are dropped without a message.
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // The name's own bytes: one that is not UTF-8 would be taken for another file's.
        if (!kuvo::nameReadsBack(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()))) {
            notUtf8 << path;
            continue;
        }
        // A dropped link to a folder stands for the folder's files, as a dropped folder
        // does: the list shows each of them before anything is erased.
        if (!QFileInfo(path).isDir())
            AddUniqueFile(path);
        else if (const QString error = AddDirectoryFiles(path); !error.isEmpty())
            unreadable << path + QStringLiteral(": ") + error;
    }
    // Problems are gathered over the whole drop and reported once, after the count is updated.
    UpdateFileCount();
    tellUnreadableFolders(unreadable);
    if (!notUtf8.isEmpty())
        message(LoadText(txt::NamesNotUtf8) + QLatin1Char('\n') + kuvo::shownLines(notUtf8));
}

void FrmChange::dirDrop()
{
    clearPlaceholder();
    const QString folder = dirHighlighted();
    const QString error = AddDirectoryFiles(folder);
    UpdateFileCount();
    if (!error.isEmpty())
        tellUnreadableFolders({folder + QStringLiteral(": ") + error});
}

// exec blocks until the drag ends, so DirDragging is true for the whole drag. That stops
// eventFilter from starting a second drag on later mouse moves. The "Dir1" payload is what List1
// and FramDel check before they accept the drag.
void FrmChange::startDirDrag()
{
    DirDragging = true;
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kControlDragMime), "Dir1");
    auto* drag = new QDrag(Dir1);
    drag->setMimeData(mime);
    drag->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(32, 32));
    drag->exec(Qt::CopyAction);
    DirDragging = false;
}

void FrmChange::dragEnterEvent(QDragEnterEvent* event)
{
    // The window itself takes drops from the file manager only.
    if (!m_running && !isControlDrag(event->mimeData()))
        event->acceptProposedAction();
}

void FrmChange::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_running && !isControlDrag(event->mimeData()))
        event->acceptProposedAction();
}

void FrmChange::dropEvent(QDropEvent* event)
{
    if (m_running || isControlDrag(event->mimeData()))
        return;
    event->acceptProposedAction();
    fileDrop(event->mimeData());
}

// List1's viewport and FramDel accept drags from the file manager and the folder drag from Dir1.
// They ignore other drags begun inside the window and accept nothing while m_running is set. These
// events are consumed by returning true, so the widgets' own drag handling never runs.
bool FrmChange::eventFilter(QObject* watched, QEvent* event)
{
    const bool dropTarget = watched == List1->viewport() || watched == FramDel;
    if (dropTarget) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            const bool fromDir1 = isControlDrag(e->mimeData()) &&
                                  e->mimeData()->data(QLatin1String(kControlDragMime)) == "Dir1";
            if (!m_running && (fromDir1 || !isControlDrag(e->mimeData())))
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            if (m_running)
                return true;
            e->acceptProposedAction();
            if (!isControlDrag(e->mimeData()))
                fileDrop(e->mimeData());
            else if (e->mimeData()->data(QLatin1String(kControlDragMime)) == "Dir1")
                dirDrop();
            return true;
        }
        default:
            break;
        }
    }
    if (watched == List1 && event->type() == QEvent::KeyPress)
        return List1_KeyDown(static_cast<QKeyEvent*>(event)->key());
    if (watched == LstFile && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LstFile_DblClick();
            return true;
        }
    }
    // Any key or mouse press in Dir1 ends the reveal state set by setDirPath.
    if (watched == Dir1 && event->type() == QEvent::KeyPress)
        m_revealing = false;
    if (watched == Dir1->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_revealing = false;
            m_dirPressPos = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            // A drag starts once a button is held and the pointer has moved startDragDistance
            // (Manhattan length) from the press point. With a distance of 10, a press at (5,5) and
            // a move to (12,8) gives 7+3=10, which starts it.
            if (e->buttons() != Qt::NoButton && !DirDragging &&
                (e->position().toPoint() - m_dirPressPos).manhattanLength() >=
                    QApplication::startDragDistance()) {
                startDirDrag();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
