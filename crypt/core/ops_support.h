// Shared pieces of the file operations (not for the windows).
#pragma once

#include <QString>
#include <chrono>

#include "common/base/light_sequence.h"
#include "crypt/cipher/rijndael.h"
#include "file_ops_ui.h"

namespace kuvo::fileops {

// Gives the cipher's yield points to the caller's yield, at most every few
// milliseconds: Cancel is still seen at once, through doCancel, while a
// window is not asked to process events tens of thousands of times a second.
class YieldGate : public CipherObserver {
public:
    YieldGate(FileOpsUi& ui, CRijndael& cipher);
    ~YieldGate() override;
    void progressRange(float, float) override {}
    void progressValue(float) override {}
    void yieldNow() override;

private:
    FileOpsUi& m_ui;
    CRijndael& m_cipher;
    CipherObserver* m_previous;
    std::chrono::steady_clock::time_point m_last{};
};

// Progress told at most 25 times a second: the one place where a run's
// progress is thinned out, for the window and the terminal alike (a bar the
// eye cannot follow costs the window repaints). Every other call goes through
// at once, after the last progress not told yet, so the order of progress,
// lights and messages is kept; flush() tells the last values at the end.
class ThrottledUi : public FileOpsUi {
public:
    explicit ThrottledUi(FileOpsUi& target) : m_target(target) {}
    ~ThrottledUi() override { flush(); }

    void overallProgress(int value, int maximum) override;
    void entryProgress(int value, int maximum) override;
    void lights(bool red, bool yellow, bool green) override;
    void showError(const QString& text) override;
    OverwriteChoice askOverwrite(const QString& path, const QString& question) override;
    QString askSaveAs(const QString& title, const QString& filter) override;
    void yield() override { m_target.yield(); }
    void entryStarted(int index, const QString& path) override;
    void entryNote(const QString& detail) override;
    void runNotes(const QString& summary, const QStringList& details) override;

    void flush();

private:
    struct Bar {
        int value = -1, maximum = -1;
        bool pending = false;
    };
    bool due();

    FileOpsUi& m_target;
    Bar m_overall, m_entry;
    std::chrono::steady_clock::time_point m_last{};
};

// The traffic light of a file run, shown by the UI.
class Lights : public LightSequence {
public:
    explicit Lights(FileOpsUi& ui)
        : LightSequence([&ui](bool red, bool yellow, bool green) { ui.lights(red, yellow, green); })
    {
    }
    // After item i of a run whose last index is n (encrypt: n, decrypt: m).
    void afterItem(qint64 i, qint64 n, bool onlyWhenPositive);
};

// Text 103, a blank and the description.
QString ErrorText(const QString& description);
// "path: system description of error".
QString PathErrorText(const QString& path, int error);

// Calls entryProgress only when the shown value changes.
class EntryProgress {
public:
    explicit EntryProgress(FileOpsUi& ui) : m_ui(ui) {}
    void operator()(int permille);
    void reset() { m_last = -1; }

private:
    FileOpsUi& m_ui;
    int m_last = -1;
};

} // namespace kuvo::fileops
