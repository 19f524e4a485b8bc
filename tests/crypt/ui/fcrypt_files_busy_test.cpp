// Closing or returning to the launcher during a file run, drops while busy, and a
// large tree that must leave the window responsive.
#include "fcrypt_files_test.h"

#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "crypt/cipher/block_engine.h"

namespace txt = kuvo::texts::crypt;

using namespace kuvo::test;

// --- Closing during a run and responsiveness --------------------------------------------------

void FCryptFilesTest::closingDuringRunCancelsThenCloses_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addRow("encrypting") << false;
    QTest::addRow("decrypting") << true;
}

void FCryptFilesTest::closingDuringRunCancelsThenCloses()
{
    QFETCH(bool, decrypting);
    // On the table engine the runs take long enough for progress to show before they end.
    QVERIFY(kuvo::rijndael::forceEngine("portable"));
    const auto unforce = qScopeGuard([] { kuvo::rijndael::forceEngine(nullptr); });
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("big.bin"), pseudoRandom(64 << 20, 6)));
    QVERIFY(writeFile(path("second.txt"), "second"));
    fp->dialogs.filesAnswers << QStringList{path("big.bin"), path("second.txt")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    if (decrypting) {
        encrypt(*w);
        QVERIFY(QFileInfo::exists(path("c.kuvo")));
    }
    // Closed once the big file is partly done: a fixed delay could fall after a fast run's end.
    bool openWhileEnding = false;
    QMetaObject::Connection closer;
    closer = connect(ui.ProgressBar1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        if (!w->isBusy() || value <= ui.ProgressBar1->minimum() || value >= ui.ProgressBar1->maximum())
            return;
        disconnect(closer);
        w->close();
        openWhileEnding = w->isVisible() && w->isBusy();
    });
    if (decrypting)
        decrypt(*w, path("c.kuvo"), path("out/"));
    else
        encrypt(*w);
    QVERIFY2(openWhileEnding, qPrintable(fp->dialogs.texts().join('\n'))); // the close waited for the run
    QTRY_VERIFY(!w->isVisible());
    if (decrypting) {
        // The file being restored was not left behind. A file the run had restored
        // whole before the close is kept, as any cancelled restore keeps it.
        const QMap<QString, QByteArray> left = treeOf(path("out"));
        QVERIFY2(left.size() < 2, "the close cancelled the restore");
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            QVERIFY2(it.key() == "big.bin" || it.key() == "second.txt", qPrintable(it.key()));
            QVERIFY2(it.value() == readFile(path(it.key())), qPrintable(it.key()));
        }
    } else {
        QVERIFY(!QFileInfo::exists(path("c.kuvo"))); // the incomplete container is gone
    }
    QVERIFY(fp->processes.started.isEmpty());
}

void FCryptFilesTest::returnDuringRunStartsLauncherAfterwards()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Text: it takes a while to compress, where noise is only stored.
    QVERIFY(writeFile(path("big.bin"), prose(48 << 20, 7)));
    fp->dialogs.filesAnswers << QStringList{path("big.bin")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    int startedAtClick = -1;
    QTimer::singleShot(150, ui.CmdReturn, [&] {
        click(ui.CmdReturn);
        startedAtClick = int(fp->processes.started.size());
    });
    encrypt(*w);
    QCOMPARE(startedAtClick, 0);
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(fp->processes.started.size(), 1);
    QCOMPARE(fp->processes.started.first().program, "varnhold");
    QVERIFY(!QFileInfo::exists(path("c.kuvo")));
}

void FCryptFilesTest::noDropsWhileBusy()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    // Text: it takes a while to compress, where noise is only stored.
    QVERIFY(writeFile(path("big.bin"), prose(48 << 20, 8)));
    QVERIFY(writeFile(path("late/one.txt"), "late"));
    fp->dialogs.filesAnswers << QStringList{path("big.bin")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    bool refused = false, stillBusy = false;
    QTimer::singleShot(100, w.get(), [&] {
        refused = !drop(*w, {path("late")}) && !drop(*w, {path("late/one.txt")});
        stillBusy = w->isBusy() && !ui.Frame[1]->isEnabled();
    });
    encrypt(*w);
    QVERIFY(refused);
    QVERIFY(stillBusy);
    QCOMPARE(rows(*w), QStringList{path("big.bin")});
    QCOMPARE(w->inputList().entries(), rows(*w));
    QVERIFY(QFileInfo::exists(path("c.kuvo")));
}

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// On each core a thread of its own that only sleeps 5 ms at a time. The stretches
// every one of them was not woken for are the machine's own stalls: a shared
// machine pauses its guests now and then, for 30 to 100 ms here even with nothing
// running, and no program on it can serve events meanwhile. They run at the
// window's priority, so work of ours would delay them along with the window only
// by starving every ordinary thread on every core.
class MachineStalls {
public:
    MachineStalls()
    {
        std::vector<int> cpus;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &allowed))
                    cpus.push_back(cpu);
        if (cpus.empty())
            cpus.push_back(-1); // one thread wherever it runs
        m_stalls.resize(cpus.size());
        for (std::size_t k = 0; k < cpus.size(); ++k)
            m_threads.emplace_back([this, k, cpu = cpus[k]] {
                if (cpu >= 0) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(cpu, &one);
                    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
                }
                qint64 last = nowMs();
                while (!m_stop.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    const qint64 now = nowMs();
                    if (now - last > 15) {
                        const std::lock_guard lock(m_mutex);
                        m_stalls[k].emplace_back(last + 5, now);
                    }
                    last = now;
                }
            });
    }
    ~MachineStalls()
    {
        m_stop.store(true);
        for (std::thread& t : m_threads)
            t.join();
    }
    // How long the whole machine was stalled within [from, to].
    qint64 within(qint64 from, qint64 to) const
    {
        qint64 stalled = 0;
        for (const auto& [a, b] : common(from, to))
            stalled += b - a;
        return stalled;
    }
    qint64 longestWithin(qint64 from, qint64 to) const
    {
        qint64 longest = 0;
        for (const auto& [a, b] : common(from, to))
            longest = std::max(longest, b - a);
        return longest;
    }

private:
    using Stretches = std::vector<std::pair<qint64, qint64>>;
    // The stretches within [from, to] that every core's thread saw stalled.
    Stretches common(qint64 from, qint64 to) const
    {
        const std::lock_guard lock(m_mutex);
        Stretches result{{from, to}};
        for (const Stretches& seen : m_stalls) {
            Stretches both;
            for (const auto& [a, b] : result)
                for (const auto& [c, d] : seen)
                    if (std::min(b, d) > std::max(a, c))
                        both.emplace_back(std::max(a, c), std::min(b, d));
            result = std::move(both);
        }
        return result;
    }

    mutable std::mutex m_mutex;
    std::vector<Stretches> m_stalls; // per core
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads; // last: they start once the rest is ready
};

} // namespace

// While a large mixed tree is encrypted and decrypted, the window serves its
// events without a gap of 50 ms, repaints, and Cancel acts within 100 ms; the
// machine's own stalls, which threads doing nothing else see on every core, are
// not counted. KUVO_RESPONSIVE_MIB sizes the tree.
void FCryptFilesTest::largeTreeStaysResponsive()
{
    if (qEnvironmentVariableIsEmpty("KUVO_RESPONSIVENESS"))
        QSKIP("runs as cryptui_responsiveness_test, alone on the machine");
    const qint64 mib = qEnvironmentVariableIntValue("KUVO_RESPONSIVE_MIB") > 0
                           ? qEnvironmentVariableIntValue("KUVO_RESPONSIVE_MIB")
                           : 128;
    const QString root = path("big");
    // Half incompressible, a quarter text, a quarter small files in folders.
    QVERIFY(putLarge(root + "/noise.bin", mib << 19,
                     [](qint64 n, int i) { return pseudoRandom(n, quint32(8 + i)); }));
    QVERIFY(putLarge(root + "/text/log.txt", mib << 18, [](qint64 n, int i) { return prose(n, 9 + i); }));
    const qint64 small = 256 << 10;
    for (qint64 i = 0, n = (mib << 18) / small; i < n; ++i)
        QVERIFY(
            writeFile(root + QString("/many/%1/f%2.dat").arg(i % 7).arg(i), pseudoRandom(small, quint32(i))));
    // On disk before the runs, as a user's files are: the write-back of a tree
    // just written would otherwise take a core from the window in the first round.
    ::sync();

    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    ui.OptDirs->setChecked(true);
    fp->dialogs.fileAnswers << root;
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));

    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    ui.ProgressBar1->installEventFilter(&counter);

    const MachineStalls machine;
    struct Timing {
        qint64 clickToEnd = -1; // the machine's stalls left out
        int paintsBeforeCancel = 0;
    };
    qint64 cancelledAt = -1;
    const auto cancelAfter = [&](int ms, Timing& t) {
        cancelledAt = -1;
        QTimer::singleShot(ms, ui.CmdCancel, [&] {
            t.paintsBeforeCancel = paints;
            cancelledAt = nowMs();
            click(ui.CmdCancel);
        });
    };
    const auto sinceCancel = [&]() -> qint64 {
        const qint64 now = nowMs();
        return cancelledAt < 0 ? -1 : now - cancelledAt - machine.within(cancelledAt, now);
    };

    // The stretches without events during a run: each less the machine's stalls
    // within it, and as they were.
    struct Gaps {
        int own = 0, seen = 0, machine = 0;
    };
    std::vector<std::pair<qint64, qint64>> gaps;
    qint64 lastTick = -1;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = nowMs();
        if (lastTick >= 0 && now - lastTick > 10)
            gaps.emplace_back(lastTick, now);
        lastTick = now;
    });
    // From the click that starts a run to the first event after it has ended.
    const auto startGaps = [&] {
        gaps.clear();
        lastTick = nowMs();
        return lastTick;
    };
    const auto gapsSince = [&](qint64 start) {
        if (const qint64 now = nowMs(); now - lastTick > 10)
            gaps.emplace_back(lastTick, now);
        Gaps g;
        for (const auto& [a, b] : gaps) {
            g.own = std::max(g.own, int(b - a - machine.within(a, b)));
            g.seen = std::max(g.seen, int(b - a));
        }
        g.machine = int(machine.longestWithin(start, nowMs()));
        return g;
    };

    // One round: a whole encrypt timed, then one cancelled in its middle; a whole
    // decrypt timed, then one cancelled the same way.
    struct Round {
        Timing enc, dec;
        qint64 encryptMs = 0, decryptMs = 0;
        Gaps encryptGaps, decryptGaps;
        bool fast() const
        {
            return encryptGaps.own < 50 && decryptGaps.own < 50 && enc.clickToEnd >= 0 &&
                   enc.clickToEnd < 100 && dec.clickToEnd >= 0 && dec.clickToEnd < 100 &&
                   enc.paintsBeforeCancel >= 3 && dec.paintsBeforeCancel >= 2;
        }
    };
    const auto round = [&](Round& r) {
        ticker.start();
        qint64 start = startGaps();
        encrypt(*w);
        r.encryptMs = nowMs() - start;
        r.encryptGaps = gapsSince(start);
        QVERIFY2(QFileInfo::exists(path("c.kuvo")), qPrintable(fp->dialogs.texts().join('\n')));
        QVERIFY(QFile::rename(path("c.kuvo"), path("whole.kuvo")));

        // Cancel comes in the middle of a run as long as the whole one took.
        paints = 0;
        cancelAfter(int(std::clamp<qint64>(r.encryptMs / 2, 40, 600)), r.enc);
        encrypt(*w);
        r.enc.clickToEnd = sinceCancel();
        QVERIFY2(cancelledAt >= 0, qPrintable(fp->dialogs.texts().join('\n')));
        QVERIFY(!QFileInfo::exists(path("c.kuvo")));
        QVERIFY(QFile::rename(path("whole.kuvo"), path("c.kuvo")));

        QDir(path("out")).removeRecursively(); // what a cancelled restore of the round before left
        start = startGaps();
        decrypt(*w, path("c.kuvo"), path("out/"));
        r.decryptMs = nowMs() - start;
        r.decryptGaps = gapsSince(start);
        QCOMPARE(digestsOf(path("out")), digestsOf(root));
        QVERIFY(QDir(path("out")).removeRecursively());

        // Restoring runs several times faster than storing: Cancel comes in the
        // middle of a run as long as the whole restore took.
        paints = 0;
        cancelAfter(int(std::clamp<qint64>(r.decryptMs / 2, 20, 250)), r.dec);
        decrypt(*w, path("c.kuvo"), path("out/"));
        r.dec.clickToEnd = sinceCancel();
        QVERIFY2(cancelledAt >= 0, "the run ended before Cancel was pressed: use a larger tree");
        ticker.stop();
        QCOMPARE(fp->dialogs.texts(),
                 QStringList(2, text(txt::MemorizePassword))); // the two reminders, no error
    };

    // Built with the sanitizers every step is several times slower: the runs, their
    // cancels and repaints are checked there, their times are not.
    const bool timed = qEnvironmentVariableIsEmpty("KUVO_RESPONSIVENESS_UNTIMED");
    // The machine is shared: a round that another program slowed down is run again,
    // up to three rounds. A window that stalls on its own fails all of them.
    Round r;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        r = Round{};
        fp->dialogs.messages.clear();
        round(r);
        if (QTest::currentTestFailed())
            return;
        qInfo(
            "round %d, %lld MiB tree: encrypt %lld ms, decrypt %lld ms; longest gap between events %d ms and "
            "%d ms (as seen: %d and %d ms, with stalls of the machine itself of up to %d and %d ms); Cancel "
            "answered after %lld ms (encrypt) and %lld ms (decrypt); %d and %d repaints before Cancel",
            attempt, mib, r.encryptMs, r.decryptMs, r.encryptGaps.own, r.decryptGaps.own, r.encryptGaps.seen,
            r.decryptGaps.seen, r.encryptGaps.machine, r.decryptGaps.machine, r.enc.clickToEnd,
            r.dec.clickToEnd, r.enc.paintsBeforeCancel, r.dec.paintsBeforeCancel);
        if (r.fast() || !timed)
            break;
        QVERIFY(QFile::remove(path("c.kuvo")));
        QVERIFY(QDir(path("out")).removeRecursively());
    }
    if (timed) {
        QVERIFY2(r.encryptGaps.own < 50 && r.decryptGaps.own < 50, "events are served all through the runs");
        QVERIFY2(r.enc.clickToEnd >= 0 && r.enc.clickToEnd < 100, "Cancel acts within 100 ms (encrypt)");
        QVERIFY2(r.dec.clickToEnd >= 0 && r.dec.clickToEnd < 100, "Cancel acts within 100 ms (decrypt)");
    }
    QVERIFY2(r.enc.paintsBeforeCancel >= 3, "the window repaints while encrypting");
    QVERIFY2(r.dec.paintsBeforeCancel >= 2, "the window repaints while decrypting");
}
