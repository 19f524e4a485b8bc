// The busy panel of Crypt's window (FrameW): laid over the working area while an
// operation runs, with the working light, the bars of the entry in hand
// (ProgressBar1) and of the whole run (ProgressBar2), the clock and Cancel.
#pragma once

#include <QFrame>
#include <array>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kuvo {
class TrafficLight;
}

class BusyPanel : public QFrame {
    Q_OBJECT
public:
    explicit BusyPanel(QWidget* parent = nullptr);

    // The clock's time source: the current second of the day. Tests replace it.
    std::function<int()> secondOfDay;

    // Shown over the working area. noProgress: only the waiting text and Cancel
    // show; otherwise the bars start from their minimum and the clock from zero.
    void start(bool noProgress);
    // Hidden again, the working light with it; what start(noProgress) hid shows
    // again, or the clock stops.
    void stop(bool noProgress);
    // The clock stands still where it is, while the panel still shows.
    void stopClock();
    // After the captions are localised: Cancel's width follows its caption.
    void fitCaptions();

    // Red alone, and the light shown: a file run has begun.
    void showWorkingLight();
    void setLights(bool red, bool yellow, bool green);

    // A file run's bars: 0 .. maximum, where a maximum of 0 shows as an empty bar.
    void setEntryProgress(int value, int maximum);
    void setOverallProgress(int value, int maximum);
    // A text run's bar, with the range the cipher gives.
    void setEntryRange(int minimum, int maximum);
    void setEntryValue(int value);
    void setOverallRange(int minimum, int maximum);

    // The clock: the second of the day it started at, and the minutes it shows.
    int clockStart() const { return m_clockStart; }
    qint16 clockMinutes() const { return m_clockMinutes; }
    // One tick of TmrCount; with the timer stopped, the clock starts from zero.
    void TmrCount_Timer();

signals:
    void cancelClicked();

private:
    void showDigit(int index, int digit);

    QLabel* Label7 = nullptr;
    kuvo::TrafficLight* PictArbeitampel = nullptr; // lamps 5 red, 4 yellow, 3 green
    QProgressBar* ProgressBar1 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    std::array<QLabel*, 5> ImgCount{};
    QPushButton* CmdCancel = nullptr;
    QTimer* TmrCount = nullptr;
    int m_clockStart = 0;
    qint16 m_clockMinutes = 0;
};
