/*
 * Builds Change's window and connects it to the erase engine. The constructor lays out the
 * controls in twips, localizes them, fills the strength list and then applies the command line,
 * which may queue a run at once. List1 holds the entries to erase, and m_entrySet mirrors their
 * texts for the duplicate check; m_placeholder marks the prompt row that shows before any real
 * entry. A run works on another thread through BackgroundProgress, which posts each update to
 * Progress on the window's thread. While the run lasts, m_running blocks a second run and makes a
 * close wait for its end.
 */
#include "frmchange.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <chrono>

#include "change/core/cmdline.h"
#include "change/core/filelist.h"
#include "common/core/background.h"
#include "common/core/catalogue.h"
#include "common/network/handover.h"
#include "common/widgets/lamp.h"
#include "common/widgets/localize.h"
#include "common/widgets/twips.h"
#include "common/widgets/ucshape.h"
#include "texts_change.h"

namespace txt = kuvo::texts::change;

using kuvo::LoadText;
using kuvo::twipsRect;
using kuvo::twipsToPixels;

namespace {

// Milliseconds allowed for fetching the handed-over paths in applyCommandLine.
constexpr int kHandoverTimeoutMs = 5000;
const QColor kListYellow(255, 255, 128);

// The busy panel's light, in the pixels of the design's picture box.
const kuvo::TrafficLight::Design kLightDesign{
    QSize(46, 132),
    QRect(0, 0, 46, 132),
    QColor(128, 128, 128),
    QColor(64, 64, 64),
    8,
    {QRect(7, 8, 32, 32), QRect(7, 48, 32, 32), QRect(7, 88, 32, 32)},
    QColor(Qt::black),
    1.5};

// Draws at twice the size with a device pixel ratio of 2, so the picture stays sharp on dense
// screens while still laying out at size. The painter moves to the centre and turns by 30 degrees.
// The body is 80% as wide and 42% as high as size, about 38 by 16 for the 48 by 38 label, and its
// right 45% gets a blue sleeve.
QPixmap eraserPicture(const QSize& size)
{
    QPixmap pm(size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(-30);
    const qreal w = size.width() * 0.8, h = size.height() * 0.42;
    const QRectF body(-w / 2, -h / 2, w, h);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(240, 120, 140));
    p.drawRoundedRect(body, 3, 3);
    p.setBrush(QColor(70, 110, 200));
    p.drawRoundedRect(QRectF(body.left() + w * 0.55, body.top(), w * 0.45, h), 3, 3);
    return pm;
}

// Sets both Base and Button, so one helper colours lists, the tree and the combo boxes alike.
void makeYellow(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, kListYellow);
    pal.setColor(QPalette::Button, kListYellow);
    w->setPalette(pal);
}

} // namespace

// What the engine drives: the busy panel of the window.
class FrmChange::Progress : public kuvo::change::EraseUi {
public:
    // The window owns this object through m_progress, so the reference is valid for as long as the
    // object exists.
    explicit Progress(FrmChange& w) : m_w(w) {}

    void setBusy(bool on) override { m_w.SetBusy(on); }
    void setStatus(const QString& text) override { m_w.LblStat->setText(text); }
    void setCurrentFile(const QString& path) override
    {
        // A short form that still does not fit the panel loses its middle.
        const QString shown = kuvo::change::ShortenPath(path, 30);
        const QFontMetrics fm(m_w.LblFile->font());
        // The room is the label's width at this moment, which is 245 pixels as buildControls
        // placed it.
        const int room = m_w.LblFile->width();
        m_w.LblFile->setText(
            fm.horizontalAdvance(shown) <= room ? shown : fm.elidedText(shown, Qt::ElideMiddle, room));
        m_w.LblFile->setToolTip(path);
    }
    // The inside of the sunken frame, which is the widest the bar drawn by setFileBar can get.
    int fileBarWidth() const override { return m_w.PictFileProgress->contentsRect().width(); }
    void setFileBar(int width) override
    {
        const QRect inner = m_w.PictFileProgress->contentsRect();
        // The width is clamped to the inside, so a negative value gives an empty bar and an
        // overlong one a full bar. The bar is a filled label that grows from the inside's left
        // edge.
        m_w.LblFileprogress->setGeometry(inner.x(), inner.y(), qBound(0, width, inner.width()),
                                         inner.height());
    }
    void setOverall(int value, int maximum) override
    {
        // A maximum of at least 1 keeps the range away from 0..0, which QProgressBar shows as a
        // busy indicator. An empty run therefore gives the range 0..1.
        m_w.ProgressBar1->setRange(0, qMax(1, maximum));
        m_w.ProgressBar1->setValue(value);
    }
    void setLights(bool red, bool yellow, bool green) override { m_w.Picture1->setLamps(red, yellow, green); }
    void showMessage(const QString& text) override { m_w.message(text); }
    // The run has a thread of its own; the window serves its events meanwhile.
    void yield() override {}
    // CancelFlag is atomic and is set by CmdCancel_Click and closeEvent.
    bool cancelFlag() const override { return m_w.CancelFlag; }
    void setCancelFlag(bool on) override { m_w.CancelFlag = on; }
    void listEmptied() override
    {
        // The entry set is emptied along with List1, so later AddUniqueFile calls do not turn
        // paths away as already listed.
        m_w.List1->clear();
        m_w.m_entrySet.clear();
    }
    bool overwriteLinked(const QString& text) override
    {
        // Only an explicit Yes counts; any other answer, including closing the box, counts as No.
        return m_w.m_platform.dialogs->message(&m_w, QString::fromLatin1(kAppTitle), text,
                                               kuvo::Buttons::YesNo,
                                               kuvo::MessageIcon::Question) == kuvo::Answer::Yes;
    }

private:
    FrmChange& m_w;
};

// The erase run on its own thread reaches the window only through this: what it
// shows is posted in order (the bars at most every few tens of milliseconds, their
// last step always), and for a message or a question the run waits for the answer.
class FrmChange::BackgroundProgress : public kuvo::change::EraseUi {
public:
    // The bar width is read once here, on the window's thread, so fileBarWidth never touches a
    // widget from the erase thread.
    explicit BackgroundProgress(FrmChange& w)
        : m_w(w), m_ui(*w.m_progress), m_gui(&w), m_barWidth(m_ui.fileBarWidth())
    {
    }
    // Any bar value still held back is posted here, so the last step reaches the window even
    // without a final flush.
    ~BackgroundProgress() override { flush(); }

    void setBusy(bool on) override
    {
        post([this, on] { m_ui.setBusy(on); });
    }
    void setStatus(const QString& text) override
    {
        post([this, text] { m_ui.setStatus(text); });
    }
    void setCurrentFile(const QString& path) override
    {
        post([this, path] { m_ui.setCurrentFile(path); });
    }
    int fileBarWidth() const override { return m_barWidth; }
    void setFileBar(int width) override
    {
        // Only the latest width is kept. It is posted once 25 ms have passed since due last
        // allowed a post; otherwise it waits for the next flush, so a fast run does not flood the
        // window's queue.
        m_fileBar = width;
        m_fileBarPending = true;
        if (due())
            flush();
    }
    void setOverall(int value, int maximum) override
    {
        m_overall = {value, maximum};
        m_overallPending = true;
        // A value that reaches its maximum goes out at once, whatever the time. For example, 10 of
        // 10 is posted even 5 ms after 9 of 10, so the bar always ends full.
        if (value >= maximum || due())
            flush();
    }
    void setLights(bool red, bool yellow, bool green) override
    {
        post([this, red, yellow, green] { m_ui.setLights(red, yellow, green); });
    }
    void showMessage(const QString& text) override
    {
        // Held-back bar values go out first, so the box appears over the latest progress.
        // Capturing text by reference relies on ask returning only after the call has run.
        flush();
        m_gui.ask([&] { m_ui.showMessage(text); });
    }
    void yield() override {}
    // CancelFlag is atomic, so the erase thread reads it directly instead of posting.
    bool cancelFlag() const override { return m_w.CancelFlag; }
    void setCancelFlag(bool on) override { m_w.CancelFlag = on; }
    void listEmptied() override
    {
        post([this] { m_ui.listEmptied(); });
    }
    bool overwriteLinked(const QString& text) override
    {
        flush();
        return m_gui.ask([&] { return m_ui.overwriteLinked(text); });
    }

    // Posts each pending value once and clears its mark, the file bar before the overall bar.
    // Values are captured by copy, so later calls cannot change what was posted. It is public so
    // the run can flush on its own thread before it returns.
    void flush()
    {
        if (m_fileBarPending) {
            m_fileBarPending = false;
            m_gui.post([this, width = m_fileBar] { m_ui.setFileBar(width); });
        }
        if (m_overallPending) {
            m_overallPending = false;
            m_gui.post([this, value = m_overall.first, maximum = m_overall.second] {
                m_ui.setOverall(value, maximum);
            });
        }
    }

private:
    // Everything else keeps its place after the bars' last values.
    void post(std::function<void()> call)
    {
        flush();
        m_gui.post(std::move(call));
    }
    bool due()
    {
        // steady_clock is used so that a change of the wall clock cannot hold back or hurry the
        // bars. m_last starts at the clock's epoch, so the first value is posted at once unless
        // the clock began less than 25 ms ago.
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(25))
            return false;
        m_last = now;
        return true;
    }

    FrmChange& m_w;
    EraseUi& m_ui;
    kuvo::GuiBridge m_gui;
    const int m_barWidth;
    int m_fileBar = 0;
    bool m_fileBarPending = false;
    std::pair<int, int> m_overall{0, 0};
    bool m_overallPending = false;
    // Time of the last post that due allowed; values held back since then go out with the next
    // post or flush.
    std::chrono::steady_clock::time_point m_last{};
};

FrmChange::FrmChange(const kuvo::Platform& platform, const QString& commandLine, QWidget* parent)
    : QWidget(parent), m_platform(platform), m_progress(std::make_unique<Progress>(*this))
{
    setObjectName(QStringLiteral("FrmChange"));
    setWindowTitle(QStringLiteral("#102"));
    // The window's size is fixed at 9495 by 5415 twips, the unit of the design's geometry,
    // converted to pixels.
    setFixedSize(twipsToPixels(9495), twipsToPixels(5415));
    setAcceptDrops(true);
    buildControls();
    kuvo::LocalizeForm(this);

    // The constructor selects an item by the integer value of Strength::Vsitr, and Command1_Click
    // turns the current index back through StrengthAt, so the order of these items must match
    // both.
    for (const kuvo::TextId strength :
         {txt::StrengthNormal, txt::StrengthOnce, txt::StrengthTwice, txt::StrengthVsitr})
        CmbDelArt->addItem(LoadText(strength));
    // Counted before the placeholder row goes in, so the label starts at 0 rather than counting
    // the prompt.
    UpdateFileCount();
    CmbDelArt->setCurrentIndex(int(kuvo::change::Strength::Vsitr));
    // Runs after localizing and after the strength items are added, since both change the size
    // hints it measures.
    layoutStrengthRow();
    List1->addItem(LoadText(txt::DragFilesHere));
    // The placeholder list stays disabled until clearPlaceholder enables it for real entries.
    List1->setEnabled(false);
    // Dir1 and LstFile open on the current folder of the current drive.
    setDirPath(QDir::currentPath());
    // Runs last, so a path from the command line or a hand-over meets a finished form.
    applyCommandLine(commandLine);
}

FrmChange::~FrmChange() = default;

void FrmChange::buildControls()
{
    // Created first, so the controls created after it lie above the rounded panel.
    ucShape1 = new kuvo::UcShape(this);
    ucShape1->setObjectName(QStringLiteral("ucShape1"));
    ucShape1->setRounding(20);
    ucShape1->setForeColorRef(0);
    ucShape1->setFillColorRef(kuvo::kSystemButtonFace);
    ucShape1->setGeometry(twipsRect(30, 480, 9440, 4920));

    lblTitle = new QLabel(QStringLiteral("#101"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont(QStringLiteral("Calibri"));
    titleFont.setPointSizeF(20.25);
    lblTitle->setFont(titleFont);
    lblTitle->setGeometry(twipsRect(120, 0, 5535, 495));

    Drive1 = new QComboBox(this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->setGeometry(twipsRect(120, 600, 4575, 315));
    makeYellow(Drive1);
    // Only valid, ready volumes become items, each with its root path as both text and data.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            Drive1->addItem(volume.rootPath(), volume.rootPath());
    }
    connect(Drive1, &QComboBox::activated, this, [this] { Drive1_Change(); });

    m_dirModel = new QFileSystemModel(this);
    // The tree shows folders and drives but not . and ..; an empty root path makes the model read
    // from the top of the file system.
    m_dirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_dirModel->setRootPath(QString());
    Dir1 = new QTreeView(this);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setModel(m_dirModel);
    // Only the name column stays; the other columns and the header are hidden.
    for (int c = 1; c < m_dirModel->columnCount(); ++c)
        Dir1->hideColumn(c);
    Dir1->header()->hide();
    Dir1->setGeometry(twipsRect(120, 1005, 4575, 1215));
    makeYellow(Dir1);
    // Rows appear as the model reads folders: keep the current folder in view.
    connect(m_dirModel, &QFileSystemModel::directoryLoaded, this, [this] {
        // The model reads folders in the background: open the way down once the rows exist.
        if (m_revealing)
            revealDirPath();
        Dir1->scrollTo(Dir1->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
    // Rows read later land above the folder too ("/" is read after the way down
    // exists): until the user works in the list, it stays on the folder.
    const auto keepInView = [this] {
        if (m_revealing && Dir1->currentIndex().isValid())
            Dir1->scrollTo(Dir1->currentIndex(), QAbstractItemView::PositionAtCenter);
    };
    connect(m_dirModel, &QAbstractItemModel::rowsInserted, this, keepInView);
    connect(m_dirModel, &QAbstractItemModel::layoutChanged, this, keepInView);
    // actionTriggered fires for the user's own scrolling, not for scrollTo, so the reveal's own
    // scrolling does not end it.
    connect(Dir1->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_revealing = false; });
    // The platform decides whether one click or two activates a row; either way, the row's folder
    // becomes current through setDirPath.
    connect(Dir1, &QTreeView::activated, this,
            [this](const QModelIndex& index) { setDirPath(m_dirModel->filePath(index)); });

    LstFile = new QListWidget(this);
    LstFile->setObjectName(QStringLiteral("LstFile"));
    // Several files may be selected at once.
    LstFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LstFile->setGeometry(twipsRect(4800, 600, 4575, 1590));
    makeYellow(LstFile);
    connect(LstFile, &QListWidget::itemClicked, this, [this] { LstFile_Click(); });
    connect(LstFile, &QListWidget::itemDoubleClicked, this, [this] { LstFile_DblClick(); });

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(twipsToPixels(120), twipsToPixels(2280));
    Label3->setFixedHeight(twipsToPixels(195));

    FramDel = new QGroupBox(this);
    FramDel->setObjectName(QStringLiteral("FramDel"));
    FramDel->setGeometry(twipsRect(150, 2595, 9165, 2655));
    // The delete frame accepts drops as well as List1, so a drop anywhere on the frame reaches the
    // window's event filter.
    FramDel->setAcceptDrops(true);

    Label1 = new QLabel(QStringLiteral("#105"), FramDel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 28, 400, 17);

    ImgErase = new QLabel(FramDel);
    ImgErase->setObjectName(QStringLiteral("ImgErase"));
    ImgErase->setGeometry(553, 6, 48, 38);
    // Drawn for the label's own size, so the picture fills the 48 by 38 label.
    ImgErase->setPixmap(eraserPicture(ImgErase->size()));

    List1 = new QListWidget(FramDel);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(twipsRect(120, 720, 8895, 1035));
    List1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded); // long paths scroll sideways
    makeYellow(List1);
    List1->setAcceptDrops(true);
    List1->viewport()->setAcceptDrops(true);
    // Drop only: nothing can be dragged out of List1 or moved within it.
    List1->setDragDropMode(QAbstractItemView::DropOnly);

    LblFiles = new QLabel(QStringLiteral("#133"), FramDel);
    LblFiles->setObjectName(QStringLiteral("LblFiles"));
    LblFiles->setGeometry(twipsRect(120, 1800, 1815, 255));

    Label4 = new QLabel(QStringLiteral("#110"), FramDel);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(136, 120, 178, 21);
    // Right-aligned, so the text stays against the strength list when layoutStrengthRow moves its
    // left edge.
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    CmbDelArt = new QComboBox(FramDel);
    CmbDelArt->setObjectName(QStringLiteral("CmbDelArt"));
    CmbDelArt->setGeometry(twipsRect(4800, 1800, 2775, 315));
    makeYellow(CmbDelArt);

    Command1 = new QPushButton(QStringLiteral("#107"), FramDel);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(7680, 1800, 1335, 375));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    CmdReturn = new QPushButton(QStringLiteral("#108"), this);
    CmdReturn->setObjectName(QStringLiteral("CmdReturn"));
    CmdReturn->setGeometry(twipsRect(6840, 4850, 2295, 315));
    connect(CmdReturn, &QPushButton::clicked, this, [this] { CmdReturn_Click(); });

    FrameW = new QGroupBox(QStringLiteral("#104"), this);
    FrameW->setObjectName(QStringLiteral("FrameW"));
    FrameW->setGeometry(twipsRect(2400, 1200, 4935, 3255));
    FrameW->setAutoFillBackground(true);

    Label8 = new QLabel(QStringLiteral("#104"), FrameW);
    Label8->setObjectName(QStringLiteral("Label8"));
    Label8->setGeometry(10, 24, 245, 34);
    Label8->setWordWrap(true);

    LblStat = new QLabel(FrameW);
    LblStat->setObjectName(QStringLiteral("LblStat"));
    LblStat->setGeometry(10, 62, 245, 17);

    LblFile = new QLabel(FrameW);
    LblFile->setObjectName(QStringLiteral("LblFile"));
    LblFile->setGeometry(10, 82, 245, 17);

    PictFileProgress = new QFrame(FrameW);
    PictFileProgress->setObjectName(QStringLiteral("PictFileProgress"));
    PictFileProgress->setFrameShape(QFrame::Panel);
    PictFileProgress->setFrameShadow(QFrame::Sunken);
    PictFileProgress->setLineWidth(1);
    PictFileProgress->setGeometry(10, 108, 245, 20);
    LblFileprogress = new QLabel(PictFileProgress);
    LblFileprogress->setObjectName(QStringLiteral("LblFileprogress"));
    LblFileprogress->setAutoFillBackground(true);
    QPalette barPalette = LblFileprogress->palette();
    barPalette.setColor(QPalette::Window, QColor(0, 0, 160));
    LblFileprogress->setPalette(barPalette);
    // The bar starts one pixel wide, inside the frame's one-pixel line; setFileBar gives it its
    // real width.
    LblFileprogress->setGeometry(1, 1, 1, 18);

    ProgressBar1 = new QProgressBar(FrameW);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(10, 138, 245, 20);
    ProgressBar1->setTextVisible(false);

    Picture1 = new kuvo::TrafficLight(kLightDesign, QStringLiteral("Picture1"), QStringLiteral("Shape1"),
                                      {0, 1, 2}, FrameW);
    Picture1->move(268, 26);

    CmdCancel = new QPushButton(QStringLiteral("#109"), FrameW);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));
    CmdCancel->setGeometry(10, 172, 120, 27);
    connect(CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });

    // The busy panel is built hidden and above its siblings; SetBusy shows it over the rest of the
    // window during a run.
    FrameW->hide();
    FrameW->raise();

    // One filter on the window serves the drop targets, the tree and both lists. For a scroll
    // view, mouse and drop events arrive at the viewport and keys at the view, hence both for Dir1
    // and List1.
    for (QObject* o : {static_cast<QObject*>(Dir1->viewport()), static_cast<QObject*>(LstFile),
                       static_cast<QObject*>(FramDel), static_cast<QObject*>(List1->viewport()),
                       static_cast<QObject*>(List1), static_cast<QObject*>(Dir1)})
        o->installEventFilter(this);
}

void FrmChange::layoutStrengthRow()
{
    // The design's widths suit its font; where the localized texts need more,
    // the strength list grows to the left and the labels give way.
    const int gap = 6;
    const int right = Command1->x() - 7;
    // Room for the count text followed by a five-digit number, so counts up to 99999 fit.
    const int countWidth =
        LblFiles->fontMetrics().horizontalAdvance(LoadText(txt::FilesCount) + QStringLiteral(" 00000"));
    const int minLeft = LblFiles->x() + countWidth + gap;
    const int labelWidth = Label4->sizeHint().width();
    int comboWidth = qMax(CmbDelArt->width(), CmbDelArt->sizeHint().width());
    // The combo box takes the larger of its design width and its text's need, but never so much
    // that the count, the label and two gaps no longer fit to its left. For example, with right
    // 500, minLeft 150 and a label 100 wide, it is at most 500 - 150 - 100 - 6 = 244 pixels.
    comboWidth = qMin(comboWidth, right - minLeft - labelWidth - gap);
    CmbDelArt->setGeometry(right - comboWidth, CmbDelArt->y(), comboWidth, CmbDelArt->height());
    // The label sits a gap left of the combo box but never left of minLeft; when pushed against
    // minLeft, it shrinks instead.
    const int labelLeft = qMax(minLeft, CmbDelArt->x() - gap - labelWidth);
    Label4->setGeometry(labelLeft, Label4->y(), CmbDelArt->x() - gap - labelLeft, Label4->height());
    // LblFiles ends a gap before the label, so the three share the row without overlap.
    LblFiles->setFixedWidth(labelLeft - gap - LblFiles->x());

    // The title and the return button keep their places and grow to their texts.
    lblTitle->resize(qMin(qMax(lblTitle->width(), lblTitle->sizeHint().width()), width() - lblTitle->x()),
                     lblTitle->height());
    // The button keeps its right edge; geometry().right() is x + width - 1, hence the + 1 below.
    const int returnRight = CmdReturn->geometry().right();
    const int returnWidth = qMax(CmdReturn->width(), CmdReturn->sizeHint().width());
    CmdReturn->setGeometry(returnRight + 1 - returnWidth, CmdReturn->y(), returnWidth, CmdReturn->height());
}

void FrmChange::applyCommandLine(const QString& commandLine)
{
    using Rule = kuvo::change::ChangeCommandLine::Rule;
    const kuvo::change::ChangeCommandLine parsed = kuvo::change::ParseChangeCommandLine(commandLine);
    bool go = false;
    // A single path replaces the placeholder and queues a run.
    if (parsed.rule == Rule::EraseFile) {
        clearPlaceholder();
        AddUniqueFile(parsed.path);
        UpdateFileCount();
        go = true;
    } else if (parsed.rule == Rule::Handover) {
        // AutoClose is set before the fetch, so the window closes after the run. With no paths, no
        // run is queued and the window stays open with its placeholder already gone.
        AutoClose = true;
        clearPlaceholder();
        // A token that names nothing gives an empty list, as a bad handle did.
        const QStringList paths = kuvo::fetchHandover(parsed.token, kHandoverTimeoutMs);
        for (const QString& path : paths)
            AddUniqueFile(path);
        if (!paths.isEmpty()) {
            UpdateFileCount();
            go = true;
        }
    }
    if (go) {
        // The run waits for the event loop, so the window is shown first; Command1_Click still
        // asks the user to confirm.
        QTimer::singleShot(0, this, [this] {
            show();
            Command1_Click();
        });
    }
}

void FrmChange::clearPlaceholder()
{
    // Does nothing once real entries exist, so it can be called before every addition.
    if (!m_placeholder)
        return;
    m_placeholder = false;
    List1->clear();
    m_entrySet.clear();
    List1->setEnabled(true);
}

QStringList FrmChange::entries() const
{
    QStringList out;
    if (m_placeholder)
        return out;
    for (int i = 0; i < List1->count(); ++i)
        out << List1->item(i)->text();
    return out;
}

void FrmChange::AddUniqueFile(const QString& path)
{
    // m_entrySet holds the texts of List1's real entries, so the duplicate check needs no scan of
    // the list; removeEntry and listEmptied keep the two in step.
    const QString p = kuvo::change::normalizeListPath(path);
    if (p.isEmpty() || m_entrySet.contains(p))
        return;
    m_entrySet.insert(p);
    List1->addItem(p);
}

QString FrmChange::AddDirectoryFiles(const QString& folder)
{
    // A large folder is read off the window's thread, which serves its events meanwhile.
    QString error;
    QStringList files;
    // RunAndWait returns only after the listing ends, so files and error are complete when read
    // below.
    kuvo::RunAndWait([&] { files = kuvo::change::plainFilesIn(folder, {}, &error); });
    for (const QString& file : std::as_const(files))
        AddUniqueFile(file);
    return error;
}

void FrmChange::tellUnreadableFolders(const QStringList& lines)
{
    // Nothing is shown when every dropped folder could be read.
    if (!lines.isEmpty())
        message(LoadText(txt::FoldersUnreadable) + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}

void FrmChange::UpdateFileCount()
{
    // Counts List1's rows, so while the placeholder shows, its prompt row would be counted.
    LblFiles->setText(LoadText(txt::FilesCount) + QLatin1Char(' ') + QString::number(List1->count()));
}

void FrmChange::removeEntry(int row)
{
    // takeItem gives null for a row out of range, which is then ignored; otherwise the taken item
    // belongs to the caller and is deleted here.
    if (QListWidgetItem* item = List1->takeItem(row)) {
        m_entrySet.remove(item->text());
        delete item;
    }
}

void FrmChange::SetBusy(bool on)
{
    if (on) {
        m_progress->setLights(true, false, false);
        // Each run starts with a cleared flag, so an earlier Cancel cannot stop it.
        CancelFlag = false;
        FrameW->show();
        FrameW->raise();
        // The delete frame and the file list are disabled, so entries cannot change during the
        // run.
        FramDel->setEnabled(false);
        LstFile->setEnabled(false);
    } else {
        FrameW->hide();
        FramDel->setEnabled(true);
        LstFile->setEnabled(true);
    }
    // Makes the panel appear or vanish at once, even when the caller keeps the thread busy
    // afterwards.
    QCoreApplication::processEvents();
}

void FrmChange::DelVSITR(QListWidget* list, kuvo::change::Strength strength)
{
    // Copied out first, so the erase thread works on plain strings and never on the widget.
    QStringList paths;
    for (int i = 0; i < list->count(); ++i)
        paths << list->item(i)->text();
    // Set for the whole run, so Command1_Click ignores further clicks and closeEvent defers a
    // close.
    m_running = true;
    {
        // The block ends before m_running clears, so the destructor's final flush is posted first.
        BackgroundProgress progress(*this);
        kuvo::RunAndWait([&] {
            kuvo::change::DelVSITR(paths, strength, progress, eraseOptions);
            progress.flush();
        });
    }
    m_running = false;
    // Emptied whether every file was erased or the run was cancelled.
    list->clear();
    // Only List1 has an entry set to clear.
    if (list == List1)
        m_entrySet.clear();
}

void FrmChange::message(const QString& text)
{
    m_platform.dialogs->message(this, QString::fromLatin1(kAppTitle), text, kuvo::Buttons::Ok);
}

void FrmChange::Command1_Click()
{
    // A click while a run is going is ignored.
    if (m_running)
        return;
    // While the placeholder shows, the list counts as empty.
    if (m_placeholder || List1->count() == 0) {
        message(LoadText(txt::DragAFile));
        return;
    }
    const kuvo::Answer answer =
        m_platform.dialogs->message(this, QString::fromLatin1(kAppTitle), LoadText(txt::SureToDelete),
                                    kuvo::Buttons::YesNo, kuvo::MessageIcon::Question);
    if (answer == kuvo::Answer::Yes) {
        // Disabled for the run and enabled again below, whatever the answer.
        Command1->setEnabled(false);
        DelVSITR(List1, kuvo::change::StrengthAt(CmbDelArt->currentIndex()));
    }
    Command1->setEnabled(true);
    // Runs after every click that passes the checks, whether the answer was Yes or No.
    refreshFileList();
    // A close asked for during the run, or a hand-over start, closes the window here once the list
    // is done.
    if (AutoClose || m_closePending)
        close();
}

void FrmChange::CmdCancel_Click()
{
    // Only sets the flag; the run stops when the erase thread reads it.
    CancelFlag = true;
}

void FrmChange::CmdReturn_Click()
{
    m_platform.processes->start(QStringLiteral("varnhold"), {}); // a failure changes nothing
    close();
}

void FrmChange::closeEvent(QCloseEvent* event)
{
    // Command1_Click closes the window again once DelVSITR returns, because m_closePending is set.
    if (m_running) {
        // The file in hand is finished first; the window closes when the run is over.
        CancelFlag = true;
        m_closePending = true;
        event->ignore();
        return;
    }
    event->accept();
}
