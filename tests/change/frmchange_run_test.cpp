// FrmChange as a widget: Go and the run's panel, stopping and closing during a
// run, and both command-line forms, the one file and Crypt's hand-over.
#include "frmchange_test.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "common/widgets/lamp.h"
#include "common/widgets/ucshape.h"
#include "engine_support.h"
#include "texts_change.h"

namespace txt = kuvo::texts::change;

using kuvo::Answer;
using kuvo::Buttons;
using kuvo::LoadText;
using kuvo::test::control;
using kuvo::test::dropFiles;
using kuvo::test::FakePlatform;
using kuvo::test::items;
using kuvo::test::readFile;
using kuvo::test::ServerThread;

// Each row gives the answer to the second question, the one about linked files; the first
// question, whether to delete at all, is always answered Yes.
void FrmChangeTest::linkedFilesAreAskedAboutOnce_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addRow("No leaves them") << Answer::No;
    QTest::addRow("Yes overwrites the shared content") << Answer::Yes;
}

void FrmChangeTest::linkedFilesAreAskedAboutOnce()
{
    QFETCH(Answer, answer);
    FrmChange w(m_fp->platform(), QString());
    const QString h1 = make("h1.txt", "shared one"), g1 = make("g1.txt", "shared two");
    const QString plain = make("plain.txt", "plain");
    // h2 is made and then removed only so that its folder exists and its path is free for a hard
    // link; g2 and g3 are bare paths that the links below create.
    const QString h2 = make("other/h2.txt"), g2 = m_dir->filePath("other/g2.txt"),
                  g3 = m_dir->filePath("g3.txt");
    QVERIFY(QFile::remove(h2));
    // ::link adds hard links, so h1 gains one other name (h2) and g1 gains two (g2, g3), giving
    // the counts 1 and 2 in the expected question; plain has no other name and must not be listed.
    QCOMPARE(::link(QFile::encodeName(h1).constData(), QFile::encodeName(h2).constData()), 0);
    QCOMPARE(::link(QFile::encodeName(g1).constData(), QFile::encodeName(g2).constData()), 0);
    QCOMPARE(::link(QFile::encodeName(g1).constData(), QFile::encodeName(g3).constData()), 0);
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), {h1, plain, g1});
    // The combo's index is the Strength value, so Once is picked by casting the enum.
    control<QComboBox>(&w, "CmbDelArt")->setCurrentIndex(int(kuvo::change::Strength::Once));
    // Answers are used in order: Yes to the delete question, then this row's answer to the
    // linked-files question.
    m_fp->dialogs.answers << Answer::Yes << answer;
    QTest::mouseClick(control(&w, "Command1"), Qt::LeftButton);

    // Three messages in all: the delete question, the linked-files question and Done.
    QCOMPARE(m_fp->dialogs.texts().size(), 3);
    QCOMPARE(m_fp->dialogs.texts()[0], "Are you sure you want to delete these files?");
    // Only dropped files that have other names are listed, in drop order, each with its count of
    // other names, between the two texts.
    QCOMPARE(m_fp->dialogs.texts()[1], LoadText(txt::LinkedFiles) + "\n" + h1 + " (other names: 1)\n" + g1 +
                                           " (other names: 2)\n\n" + LoadText(txt::OverwriteLinked));
    QCOMPARE(m_fp->dialogs.messages[1].buttons, Buttons::YesNo);
    QCOMPARE(m_fp->dialogs.messages[1].title, "Erase Files");
    QCOMPARE(m_fp->dialogs.texts()[2], "Done!");
    QVERIFY(!QFileInfo::exists(plain));
    const bool yes = answer == Answer::Yes;
    QCOMPARE(QFileInfo::exists(h1), !yes);
    QCOMPARE(QFileInfo::exists(g1), !yes);
    // The other names outlive the run either way; with Yes the shared content is overwritten by
    // the one zero pass (10 bytes, the length of "shared one" and "shared two"), and with No it is
    // left as it was.
    QCOMPARE(readFile(h2), yes ? QByteArray(10, '\0') : QByteArray("shared one"));
    QCOMPARE(readFile(g3), yes ? QByteArray(10, '\0') : QByteArray("shared two"));
}

void FrmChangeTest::goErasesAfterYes()
{
    FrmChange w(m_fp->platform(), QString());
    const QString a = make("a.txt", "secret one"), b = make("b.txt", "secret two");
    // The browser is pointed at the test folder so the check after the run can see a.txt gone from
    // it.
    w.setDirPath(m_dir->path());
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), {a, b});
    control<QComboBox>(&w, "CmbDelArt")->setCurrentIndex(int(kuvo::change::Strength::Once));
    kuvo::test::RecordingWriter writer;
    bool busyShown = false;
    // The run has a thread of its own: the window is looked at on the window's thread.
    writer.onPass = [&] {
        QMetaObject::invokeMethod(
            &w,
            [&] {
                // Busy means the wait frame is shown while the panel, the browser and Go are all
                // disabled.
                busyShown = control(&w, "FrameW")->isVisible() && !control(&w, "FramDel")->isEnabled() &&
                            !control(&w, "LstFile")->isEnabled() && !control(&w, "Command1")->isEnabled();
            },
            Qt::BlockingQueuedConnection);
    };
    // The recording writer takes the place of real writes, so each pass can be counted and used as
    // a hook.
    w.eraseOptions.writer = &writer;
    w.show();
    // No file has other names, so only the delete question is asked.
    m_fp->dialogs.answers << Answer::Yes;
    QTest::mouseClick(control(&w, "Command1"), Qt::LeftButton);

    QVERIFY(busyShown);
    QCOMPARE(writer.passes.size(), 2); // one zero pass per file
    QVERIFY(!QFileInfo::exists(a) && !QFileInfo::exists(b));
    QCOMPARE(m_fp->dialogs.texts(), (QStringList{"Are you sure you want to delete these files?", "Done!"}));
    QCOMPARE(m_fp->dialogs.messages[0].buttons, Buttons::YesNo);
    QVERIFY(w.entries().isEmpty());
    QVERIFY(control(&w, "List1")->isEnabled());
    QCOMPARE(control<QLabel>(&w, "LblFiles")->text(), "Files: 2"); // not updated by the run
    QCOMPARE(control<QLabel>(&w, "LblStat")->text(), "Finished!");
    QVERIFY(control(&w, "FrameW")->isHidden());
    QVERIFY(control(&w, "Command1")->isEnabled());
    QVERIFY(!items(control<QListWidget>(&w, "LstFile")).contains("a.txt")); // the browser is refreshed
    // After a finished run AmpelL_2 is lit and AmpelL_0 is not.
    QVERIFY(control<kuvo::Lamp>(&w, "AmpelL_2")->isOn());
    QVERIFY(!control<kuvo::Lamp>(&w, "AmpelL_0")->isOn());
    // The bar ends at 2, the number of files erased.
    QCOMPARE(control(&w, "ProgressBar1")->property("value").toInt(), 2);
    QVERIFY(w.isVisible());
}

// A No to the delete question leaves the file, keeps the list as it was, and shows nothing after
// the question.
void FrmChangeTest::goWithNoKeepsEverything()
{
    FrmChange w(m_fp->platform(), QString());
    const QString a = make("a.txt", "keep");
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), {a});
    m_fp->dialogs.answers << Answer::No;
    QTest::mouseClick(control(&w, "Command1"), Qt::LeftButton);
    QCOMPARE(readFile(a), "keep");
    QCOMPARE(w.entries(), QStringList{a});
    QCOMPARE(m_fp->dialogs.messages.size(), 1);
}

// Two ways of stopping a run: the Cancel button and closing the window.
void FrmChangeTest::stopDuringARun_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::addRow("Cancel button") << false;
    QTest::addRow("window closed") << true;
}

void FrmChangeTest::stopDuringARun()
{
    QFETCH(bool, closeWindow);
    FrmChange w(m_fp->platform(), QString());
    const QStringList files{make("1", "one"), make("2", "two"), make("3", "three")};
    dropFiles(control<QListWidget>(&w, "List1")->viewport(), files);
    kuvo::test::RecordingWriter writer;
    // The first pass stops the run from the window's thread, waiting there until the click or
    // close has been handled.
    writer.onPass = [&] {
        QMetaObject::invokeMethod(
            &w,
            [&] {
                if (closeWindow)
                    w.close();
                else
                    QTest::mouseClick(control(&w, "CmdCancel"), Qt::LeftButton);
            },
            Qt::BlockingQueuedConnection);
    };
    w.eraseOptions.writer = &writer;
    w.show();
    m_fp->dialogs.answers << Answer::Yes;
    QTest::mouseClick(control(&w, "Command1"), Qt::LeftButton);

    // Seven passes are recorded, the first file is gone and the other two are untouched, so the
    // stop takes effect only once the file being erased is done.
    QCOMPARE(writer.passes.size(), 7); // the first file is finished
    QVERIFY(!QFileInfo::exists(files[0]));
    QCOMPARE(readFile(files[1]), "two");
    QCOMPARE(readFile(files[2]), "three");
    QCOMPARE(control<QLabel>(&w, "LblStat")->text(), "Aborted!");
    // An aborted run shows no Done message.
    QCOMPARE(m_fp->dialogs.texts(), QStringList{"Are you sure you want to delete these files?"});
    QVERIFY(w.entries().isEmpty());
    // Closing during a run hides the window; Cancel leaves it open.
    QCOMPARE(w.isVisible(), !closeWindow);
    // CancelFlag is false again once the run has stopped, whichever way it was stopped.
    QVERIFY(!w.CancelFlag);
}

void FrmChangeTest::returnToMainMenu()
{
    // Return behaves the same whether the main menu program starts or fails to start.
    for (bool fails : {false, true}) {
        FakePlatform fp;
        // Starting varnhold fails with NotFound in the second round.
        if (fails)
            fp.processes.results["varnhold"] = {kuvo::StartResult::Status::NotFound,
                                                "No such file or directory"};
        FrmChange w(fp.platform(), QString());
        w.show();
        QTest::mouseClick(control(&w, "CmdReturn"), Qt::LeftButton);
        // One start of varnhold with no arguments; the window hides and no error is shown, even
        // when the start fails.
        QCOMPARE(fp.processes.started.size(), 1);
        QCOMPARE(fp.processes.started[0].program, "varnhold");
        QVERIFY(fp.processes.started[0].arguments.isEmpty());
        QVERIFY(!w.isVisible());
        QVERIFY(fp.dialogs.messages.isEmpty());
    }
}

void FrmChangeTest::commandLineOneFile()
{
    // The name has a space: everything after "/EN " is taken as one path.
    const QString file = make("one file.txt", "erase me");
    // The answer is queued before the constructor, since the run begins from the command line by
    // itself.
    m_fp->dialogs.answers << Answer::Yes;
    FrmChange w(m_fp->platform(), "/EN " + file);
    QCOMPARE(w.entries(), QStringList{file});
    QVERIFY(!w.AutoClose);
    // QTRY waits, because the run begins after the constructor has returned.
    QTRY_VERIFY(!QFileInfo::exists(file));
    QTRY_COMPARE(m_fp->dialogs.texts(),
                 (QStringList{"Are you sure you want to delete these files?", "Done!"}));
    QVERIFY(w.isVisible()); // stays open
    QVERIFY(w.entries().isEmpty());
}

void FrmChangeTest::commandLineHandover_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addRow("No") << Answer::No;
    QTest::addRow("Yes") << Answer::Yes;
}

void FrmChangeTest::commandLineHandover()
{
    QFETCH(Answer, answer);
    // Files are served in an order that is not sorted (c before a), so the check below shows that
    // order is kept.
    const QStringList files{make("x/c.txt", "3"), make("x/a.txt", "1"), make("y/b.txt", "2")};
    ServerThread server;
    // The server hands out a token that names the list; "/hen " plus the token makes FrmChange
    // fetch it.
    const QString token = server.serve(files);
    QVERIFY(!token.isEmpty());
    m_fp->dialogs.answers << answer;
    FrmChange w(m_fp->platform(), "/hen " + token);
    QVERIFY(w.AutoClose);
    QCOMPARE(w.entries(), files); // in Crypt's order
    QCOMPARE(control<QLabel>(&w, "LblFiles")->text(), "Files: 3");
    // The question comes after the constructor, so it is waited for.
    QTRY_VERIFY(!m_fp->dialogs.messages.isEmpty());
    QCOMPARE(m_fp->dialogs.messages[0].text, "Are you sure you want to delete these files?");
    QTRY_VERIFY(!w.isVisible()); // closes after the answer, whatever it was
    for (const QString& f : files)
        QCOMPARE(QFileInfo::exists(f), answer == Answer::No);
}

void FrmChangeTest::handoverTokenThatNamesNothing()
{
    // The token names no list: nothing is fetched and no question is asked.
    FrmChange w(m_fp->platform(), "/hen 424242");
    w.show();
    QTest::qWait(50);
    QVERIFY(m_fp->dialogs.messages.isEmpty()); // no question
    // The placeholder is gone even though no entries came, yet AutoClose stays set.
    QVERIFY(!w.showsPlaceholder());
    QVERIFY(w.entries().isEmpty());
    QVERIFY(w.AutoClose);
    QTest::mouseClick(control(&w, "Command1"), Qt::LeftButton);
    QCOMPARE(m_fp->dialogs.texts(), QStringList{"Please drag a file into the list!"});
    // Go with an empty list only asks for files; AutoClose does not close the window here.
    QVERIFY(w.isVisible()); // an empty list does not close
}
