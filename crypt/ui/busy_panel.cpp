/*
 * Builds a panel that covers the window while work runs. It holds a message, a traffic light, a
 * bar for the current entry and a bar for the whole run, an mm:ss clock drawn from digit pictures,
 * and a Cancel button that emits cancelClicked. start shows the panel; unless noProgress is set,
 * it also resets both bars and starts the clock. stop hides the panel and either shows again the
 * progress widgets that a noProgress start hid or stops the clock, so it needs the same flag that
 * start was given.
 */
#include "busy_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "controls.h"
#include "pictures.h"

using kuvo::ui::named;

BusyPanel::BusyPanel(QWidget* parent) : QFrame(parent)
{
    // The clock reads the time through this replaceable function; by default it gives whole
    // seconds since local midnight.
    secondOfDay = [] { return QTime::currentTime().msecsSinceStartOfDay() / 1000; };
    setObjectName(QStringLiteral("FrameW"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor); // Cancel stays an ordinary button while the window is busy
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(24, 16, 24, 16);
    box->addStretch(1);
    Label7 = kuvo::ui::wrappedLabel(QStringLiteral("Label7"), QStringLiteral("#143"), this);
    Label7->setAlignment(Qt::AlignCenter);
    box->addWidget(Label7);
    box->addSpacing(14);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    PictArbeitampel = new kuvo::TrafficLight(kuvo::ui::lightDesign(), QStringLiteral("PictArbeitampel"),
                                             QStringLiteral("Shape2"), {5, 4, 3}, this);
    PictArbeitampel->hide();
    row->addWidget(PictArbeitampel);
    auto* bars = new QVBoxLayout;
    ProgressBar1 = named<QProgressBar>(QStringLiteral("ProgressBar1"), this);
    ProgressBar2 = named<QProgressBar>(QStringLiteral("ProgressBar2"), this);
    for (QProgressBar* bar : {ProgressBar1, ProgressBar2}) {
        bar->setTextVisible(false);
        bar->setValue(0);
        bars->addWidget(bar);
    }
    row->addLayout(bars, 1);
    auto* clock = new QHBoxLayout;
    clock->setSpacing(1);
    // Five picture slots: 0 and 1 are the minutes, 2 is the separator, 3 and 4 are the seconds.
    for (int i = 0; i < 5; ++i) {
        auto* img = named<QLabel>(QStringLiteral("ImgCount_%1").arg(i), this);
        img->setPixmap(i == 2 ? kuvo::pictures::separator() : kuvo::pictures::digit(0));
        img->setFixedSize(i == 2 ? kuvo::pictures::kSeparatorSize : kuvo::pictures::kDigitSize);
        ImgCount[std::size_t(i)] = img;
        clock->addWidget(img);
    }
    row->addLayout(clock);
    box->addLayout(row);
    box->addSpacing(14);

    CmdCancel = named<QPushButton>(QStringLiteral("CmdCancel"), QStringLiteral("#150"), this);
    CmdCancel->setMinimumWidth(110);
    connect(CmdCancel, &QPushButton::clicked, this, &BusyPanel::cancelClicked);
    auto* cancelRow = new QHBoxLayout;
    cancelRow->addStretch(1);
    cancelRow->addWidget(CmdCancel);
    cancelRow->addStretch(1);
    box->addLayout(cancelRow);
    box->addStretch(1);

    // The panel keeps its space in the layout while hidden, so showing and hiding it does not move
    // other widgets.
    QSizePolicy keep = sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    setSizePolicy(keep);
    hide();

    TmrCount = named<QTimer>(QStringLiteral("TmrCount"), this);
    // Ticks come more often than once a second, so the shown seconds run less than a second
    // behind.
    TmrCount->setInterval(800);
    connect(TmrCount, &QTimer::timeout, this, &BusyPanel::TmrCount_Timer);
}

void BusyPanel::fitCaptions()
{
    CmdCancel->setMinimumWidth(kuvo::ui::buttonWidth(CmdCancel, 0));
}

void BusyPanel::start(bool noProgress)
{
    show();
    raise();
    if (noProgress) {
        ProgressBar1->hide();
        ProgressBar2->hide();
        for (QLabel* img : ImgCount)
            img->hide();
        PictArbeitampel->hide();
    } else {
        ProgressBar1->setValue(ProgressBar1->minimum());
        ProgressBar2->setValue(ProgressBar2->minimum());
        TmrCount_Timer(); // timer still stopped: this starts the clock
        TmrCount->start();
    }
}

void BusyPanel::stop(bool noProgress)
{
    hide();
    PictArbeitampel->hide();
    // A noProgress start hid these widgets and never started the timer, so they are shown again
    // and there is nothing to stop.
    if (noProgress) {
        ProgressBar1->show();
        ProgressBar2->show();
        for (QLabel* img : ImgCount)
            img->show();
    } else {
        TmrCount->stop();
    }
}

void BusyPanel::stopClock()
{
    TmrCount->stop();
}

void BusyPanel::showWorkingLight()
{
    PictArbeitampel->setLamps(true, false, false);
    PictArbeitampel->show();
}

void BusyPanel::setLights(bool red, bool yellow, bool green)
{
    PictArbeitampel->setLamps(red, yellow, green);
}

namespace {

void setBar(QProgressBar* bar, int value, int maximum)
{
    // A range of 0 .. 0 would show Qt's busy animation instead of a bar.
    maximum = std::max(maximum, 1);
    // The range is set only when it differs.
    if (bar->maximum() != maximum || bar->minimum() != 0)
        bar->setRange(0, maximum);
    // Example: value 5 with maximum 0 gives the range 0 to 1 and the value 1, a full bar.
    bar->setValue(std::clamp(value, 0, maximum));
}

} // namespace

void BusyPanel::setEntryProgress(int value, int maximum)
{
    setBar(ProgressBar1, value, maximum);
}

void BusyPanel::setOverallProgress(int value, int maximum)
{
    setBar(ProgressBar2, value, maximum);
}

// Unlike setEntryProgress, neither this nor setEntryValue clamps the value or guards against a 0
// to 0 range.
void BusyPanel::setEntryRange(int minimum, int maximum)
{
    ProgressBar1->setRange(minimum, maximum);
    ProgressBar1->setValue(minimum);
}

void BusyPanel::setEntryValue(int value)
{
    ProgressBar1->setValue(value);
}

void BusyPanel::setOverallRange(int minimum, int maximum)
{
    ProgressBar2->setRange(minimum, maximum);
}

void BusyPanel::showDigit(int index, int digit)
{
    ImgCount[std::size_t(index)]->setPixmap(kuvo::pictures::digit(digit));
}

void BusyPanel::TmrCount_Timer()
{
    const int now = secondOfDay();
    // The timer is inactive only during the call from start, so this call records the start second
    // and draws 00:00; slot 2, the separator, is left alone.
    if (!TmrCount->isActive()) {
        m_clockStart = now;
        for (int i : {1, 0, 3, 4})
            showDigit(i, 0);
        m_clockMinutes = 0;
        return;
    }
    int elapsed = now - m_clockStart;
    // Example: started at 86390, now 5 gives -86385; the start becomes -10, so 15 seconds have
    // passed.
    if (elapsed < 0) { // midnight has passed
        m_clockStart -= 86400;
        elapsed = now - m_clockStart;
    }
    const int s = elapsed % 60;
    // Only two digits show minutes, so 100 minutes shows as 00 again.
    const int m = (elapsed / 60) % 100;
    showDigit(4, s % 10);
    showDigit(3, s / 10);
    // The minute pictures are redrawn only when the minute changes; m_clockMinutes records the
    // minute on show.
    if (m != m_clockMinutes) {
        m_clockMinutes = qint16(m);
        showDigit(1, m % 10);
        showDigit(0, m / 10);
    }
}
