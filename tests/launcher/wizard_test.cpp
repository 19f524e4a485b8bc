// The launcher's wizard: pages, step numbers, started programs and failures.
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "common/core/catalogue.h"
#include "launcher/form1.h"
#include "launcher_test_util.h"
#include "texts_launcher.h"

namespace txt = kuvo::texts::launcher;

using namespace kuvo;
using kuvo::test::FakePlatform;

namespace {

// A radio button reacts to a click on its mark or caption, not on its empty right part.
void choose(QRadioButton* option)
{
    // QVERIFY returns from this void helper on failure, so a missing control ends the case here.
    QVERIFY(option);
    // x = 8 at half height lands on the round mark.
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
}

} // namespace

// Each slot is one Qt Test case, and each _data slot supplies the rows for the slot of the same
// name without the suffix. init and cleanup run around every row.
class WizardTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startState_data();
    void startState();
    void choosingTaskEnablesNextAndDescribesIt_data();
    void choosingTaskEnablesNextAndDescribesIt();
    void startedCommandLines_data();
    void startedCommandLines();
    void pageTwoKeepsChoicesAcrossPrevious();
    void pageTwoTitle_data();
    void pageTwoTitle();
    void quillnoteReturnsToEmptyPageOne();
    void failedStartKeepsLauncherOpen_data();
    void failedStartKeepsLauncherOpen();
    void missingModuleIsNotTakenFromPath();
    void enterIsNextEscIsExit();
    void optionsOpenWithoutBlocking();
};

void WizardTest::init()
{
    // Every case starts from English with a stored "0" unless it writes its own digit.
    test::useCatalogue("launcher", kOffsetEnglish);
    test::writeLangFileBytes("0");
}

void WizardTest::cleanup()
{
    // Any blocking folder is removed before the file, so no case inherits the last one's setting.
    test::unblockLangFile();
    test::removeLangFile();
}

void WizardTest::startState_data()
{
    QTest::addColumn<QByteArray>("digit");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstTask");
    QTest::addRow("english") << QByteArray("0") << "&Next >"
                             << "< &Previous"
                             << "What would you like to do?"
                             << "Encryption && Decryption";
    QTest::addRow("german") << QByteArray("1") << "&Weiter >"
                            << "< &Zurück"
                            << "Was möchten Sie tun?"
                            << "Verschlüsselung und Entschlüsselung";
    QTest::addRow("spanish") << QByteArray("2") << "&Seguir >"
                             << "< &Atras"
                             << "Que quiere hacer?"
                             << "Encriptar && Descriptar";
}

void WizardTest::startState()
{
    QFETCH(QByteArray, digit);
    QFETCH(QString, next);
    QFETCH(QString, previous);
    QFETCH(QString, title);
    QFETCH(QString, firstTask);
    test::writeLangFileBytes(digit);
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();

    QCOMPARE(form.windowTitle(), QString("Kuvo Security Tools Lite"));
    // The fixed wizard size is the same 529 by 421 used as the wizard rectangle in the placement
    // tests.
    QCOMPARE(form.size(), QSize(529, 421));
    QCOMPARE(form.palette().color(QPalette::Window), QColor(177, 177, 255));
    QCOMPARE(form.stepNumber(), quint8(1));
    FIND(step1, QWidget, form, "FrameStep1");
    FIND(step2, QWidget, form, "FrameEncrDecr");
    QVERIFY(step1->isVisible());
    QVERIFY(!step2->isVisible());
    QCOMPARE(step1->palette().color(QPalette::Window), QColor(255, 255, 128));
    QCOMPARE(step2->palette().color(QPalette::Window), QColor(255, 255, 128));

    FIND(cmdNext, QPushButton, form, "CmdNext");
    FIND(cmdPrev, QPushButton, form, "CmdPrev");
    QCOMPARE(cmdNext->text(), next);
    QCOMPARE(cmdPrev->text(), previous);
    // Both buttons start disabled: Next waits for a task, and page 1 has nothing before it.
    QVERIFY(!cmdNext->isEnabled());
    QVERIFY(!cmdPrev->isEnabled());
    // As the default button, Next takes Enter from controls that do not use Enter themselves; see
    // enterIsNextEscIsExit.
    QVERIFY(cmdNext->isDefault());

    FIND(lblTitle, QLabel, form, "lblTitle");
    FIND(question, QLabel, form, "lblTitle2_1");
    QCOMPARE(lblTitle->text(), title);
    QCOMPARE(question->text(), title);

    // The four tasks, top to bottom, none chosen.
    const char* order[] = {"Opts_0", "Opts_8", "Opts_1", "Opts_6"};
    int lastY = -1;
    for (const char* name : order) {
        auto* opt = form.findChild<QRadioButton*>(name);
        QVERIFY2(opt, name);
        QVERIFY(!opt->isChecked());
        // Strictly rising y proves the top-to-bottom order of the four tasks.
        QVERIFY(opt->y() > lastY);
        lastY = opt->y();
    }
    QCOMPARE(form.findChild<QRadioButton*>("Opts_0")->text(), firstTask);

    // Only Image1 (1) is drawn in the design; start-up copies it into (0) and (2).
    FIND(image0, QLabel, form, "Image1_0");
    FIND(image1, QLabel, form, "Image1_1");
    FIND(image2, QLabel, form, "Image1_2");
    QVERIFY(!image1->pixmap().isNull());
    // Compared as images, because QPixmap has no equality operator.
    QCOMPARE(image0->pixmap().toImage(), image1->pixmap().toImage());
    QCOMPARE(image2->pixmap().toImage(), image1->pixmap().toImage());
}

void WizardTest::choosingTaskEnablesNextAndDescribesIt_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<int>("description");
    // The second column is a catalogue text id, passed to LoadText and expected in lblTitle2_0
    // once the task is chosen.
    QTest::addRow("encryption") << "Opts_0" << 131;
    QTest::addRow("erase") << "Opts_8" << 148;
    QTest::addRow("quillnote") << "Opts_1" << 132;
    QTest::addRow("lock") << "Opts_6" << 137;
}

void WizardTest::choosingTaskEnablesNextAndDescribesIt()
{
    QFETCH(QString, task);
    QFETCH(int, description);
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    auto* opt = form.findChild<QRadioButton*>(task);
    QVERIFY(opt);
    choose(opt);
    QVERIFY(opt->isChecked());
    QVERIFY(form.findChild<QPushButton*>("CmdNext")->isEnabled());
    QVERIFY(!form.findChild<QPushButton*>("CmdPrev")->isEnabled());
    QCOMPARE(form.findChild<QLabel*>("lblTitle2_0")->text(), LoadText(kuvo::TextId(qint16(description))));
    // Choosing a task starts nothing; only Next does.
    QVERIFY(fp.processes.started.isEmpty());
}

void WizardTest::startedCommandLines_data()
{
    QTest::addColumn<QString>("task");
    // Opts_0 leads to a second page whose four choices pick the arguments. The other tasks start
    // directly from page 1.
    QTest::addColumn<QString>("choice"); // on page 2, "" for tasks without one
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("closes");
    QTest::addRow("encrypt a file") << "Opts_0"
                                    << "OptEd_0"
                                    << "crypt" << QStringList{"/filee"} << true;
    QTest::addRow("encrypt text") << "Opts_0"
                                  << "OptEd_1"
                                  << "crypt" << QStringList{} << true;
    QTest::addRow("decrypt a file") << "Opts_0"
                                    << "OptEd_2"
                                    << "crypt" << QStringList{"/filed"} << true;
    QTest::addRow("decrypt a text") << "Opts_0"
                                    << "OptEd_3"
                                    << "crypt" << QStringList{} << true;
    QTest::addRow("erase") << "Opts_8"
                           << ""
                           << "change" << QStringList{} << true;
    QTest::addRow("lock") << "Opts_6"
                          << ""
                          << "lock/Kuvo-Lock" << QStringList{"/opt"} << true;
    // The only row whose start leaves the launcher open.
    QTest::addRow("quillnote") << "Opts_1"
                               << ""
                               << "quillnote" << QStringList{} << false;
}

void WizardTest::startedCommandLines()
{
    QFETCH(QString, task);
    QFETCH(QString, choice);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, closes);
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    FIND(cmdNext, QPushButton, form, "CmdNext");
    choose(form.findChild<QRadioButton*>(task));
    QTest::mouseClick(cmdNext, Qt::LeftButton);
    if (!choice.isEmpty()) {
        // The first Next on a two-page task only turns the page.
        QVERIFY(fp.processes.started.isEmpty());
        QCOMPARE(form.stepNumber(), quint8(2));
        // Page 2 opens with "Encrypt a file" chosen.
        QVERIFY(form.findChild<QRadioButton*>("OptEd_0")->isChecked());
        auto* opt = form.findChild<QRadioButton*>(choice);
        choose(opt);
        QVERIFY(opt->isChecked());
        QTest::mouseClick(cmdNext, Qt::LeftButton);
    }
    QCOMPARE(fp.processes.started.size(), 1);
    // The program is expected as a path joined to programsDir, never a bare name.
    QCOMPARE(fp.processes.started[0].program, QDir(programsDir()).filePath(program));
    QCOMPARE(fp.processes.started[0].arguments, arguments);
    QCOMPARE(form.isVisible(), !closes);
    QVERIFY(fp.dialogs.messages.isEmpty());
}

void WizardTest::pageTwoKeepsChoicesAcrossPrevious()
{
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    FIND(cmdNext, QPushButton, form, "CmdNext");
    FIND(cmdPrev, QPushButton, form, "CmdPrev");
    FIND(opts0, QRadioButton, form, "Opts_0");
    FIND(step1, QWidget, form, "FrameStep1");
    FIND(step2, QWidget, form, "FrameEncrDecr");
    choose(opts0);
    QTest::mouseClick(cmdNext, Qt::LeftButton);
    QVERIFY(step2->isVisible());
    QVERIFY(!step1->isVisible());
    QVERIFY(cmdPrev->isEnabled());
    // On page 2 the description label changes to the files-or-text text.
    QCOMPARE(form.findChild<QLabel*>("lblTitle2_0")->text(), LoadText(txt::ChooseFilesOrText));
    const QStringList captions = {"Encrypt a file", "Encrypt text", "Decrypt a file", "Decrypt a text"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(form.findChild<QRadioButton*>(QString("OptEd_%1").arg(i))->text(), captions[i]);
    choose(form.findChild<QRadioButton*>("OptEd_2"));

    QTest::mouseClick(cmdPrev, Qt::LeftButton);
    QCOMPARE(form.stepNumber(), quint8(1));
    QVERIFY(step1->isVisible());
    QVERIFY(!step2->isVisible());
    // Previous keeps the page 1 choice, so Next stays enabled.
    QVERIFY(opts0->isChecked());
    QVERIFY(cmdNext->isEnabled());
    QVERIFY(!cmdPrev->isEnabled());
    QCOMPARE(form.findChild<QLabel*>("lblTitle")->text(), QString("What would you like to do?"));
    QCOMPARE(form.findChild<QLabel*>("lblTitle2_0")->text(), LoadText(txt::Welcome));

    QTest::mouseClick(cmdNext, Qt::LeftButton);
    QVERIFY(step2->isVisible());
    // The page 2 choice made before Previous is still there after Next.
    QVERIFY(form.findChild<QRadioButton*>("OptEd_2")->isChecked());
    QVERIFY(fp.processes.started.isEmpty());
}

void WizardTest::pageTwoTitle_data()
{
    QTest::addColumn<QByteArray>("digit");
    QTest::addColumn<QString>("title");
    // Stored lengths 24, 35 and 23: only the German title is longer than 25.
    QTest::addRow("english whole") << QByteArray("0") << "Encryption & Decryption";
    // The cut keeps the space it is made at, so the title ends in a space.
    QTest::addRow("german cut after first space") << QByteArray("1") << "Verschlüsselung ";
    QTest::addRow("spanish whole") << QByteArray("2") << "Encriptar & Descriptar";
}

void WizardTest::pageTwoTitle()
{
    QFETCH(QByteArray, digit);
    QFETCH(QString, title);
    test::writeLangFileBytes(digit);
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    choose(form.findChild<QRadioButton*>("Opts_0"));
    QTest::mouseClick(form.findChild<QPushButton*>("CmdNext"), Qt::LeftButton);
    QCOMPARE(form.findChild<QLabel*>("lblTitle")->text(), title);
}

void WizardTest::quillnoteReturnsToEmptyPageOne()
{
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    FIND(cmdNext, QPushButton, form, "CmdNext");
    FIND(quill, QRadioButton, form, "Opts_1");
    choose(quill);
    QTest::mouseClick(cmdNext, Qt::LeftButton);
    // One start, yet the form stays open and goes back to an empty page 1.
    QCOMPARE(fp.processes.started.size(), 1);
    QVERIFY(form.isVisible());
    QCOMPARE(form.stepNumber(), quint8(1));
    QVERIFY(form.findChild<QWidget*>("FrameStep1")->isVisible());
    for (const char* name : {"Opts_0", "Opts_8", "Opts_1", "Opts_6"})
        QVERIFY2(!form.findChild<QRadioButton*>(name)->isChecked(), name);
    QVERIFY(!cmdNext->isEnabled());
    QVERIFY(!form.findChild<QPushButton*>("CmdPrev")->isEnabled());
    // The task can be chosen again at once.
    choose(quill);
    QVERIFY(quill->isChecked());
    QVERIFY(cmdNext->isEnabled());
}

void WizardTest::failedStartKeepsLauncherOpen_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("pageBack");
    // The status is carried through the data as an int and cast back to StartResult::Status below.
    const int notFound = int(StartResult::Status::NotFound);
    const int failed = int(StartResult::Status::Failed);
    QTest::addRow("change missing") << "Opts_8"
                                    << "change" << notFound << "Module not found!"
                                    << "FrameStep1";
    QTest::addRow("change not runnable") << "Opts_8"
                                         << "change" << failed << "Error! Permission denied"
                                         << "FrameStep1";
    QTest::addRow("quillnote missing") << "Opts_1"
                                       << "quillnote" << notFound << "Module not found!"
                                       << "FrameStep1";
    QTest::addRow("crypt missing") << "Opts_0"
                                   << "crypt" << notFound << "Module not found!"
                                   << "FrameEncrDecr";
}

void WizardTest::failedStartKeepsLauncherOpen()
{
    QFETCH(QString, task);
    QFETCH(QString, program);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, pageBack);
    FakePlatform fp;
    // The fake result is keyed by the full program path. "Permission denied" shows only with
    // Failed; NotFound gives its own fixed text.
    fp.processes.results[QDir(programsDir()).filePath(program)] = {StartResult::Status(status),
                                                                   "Permission denied"};
    Form1 form(fp.platform());
    form.show();
    FIND(cmdNext, QPushButton, form, "CmdNext");
    FIND(cmdPrev, QPushButton, form, "CmdPrev");
    FIND(step1, QWidget, form, "FrameStep1");
    FIND(step2, QWidget, form, "FrameEncrDecr");
    auto* opt = form.findChild<QRadioButton*>(task);
    choose(opt);
    QTest::mouseClick(cmdNext, Qt::LeftButton);
    // The crypt task needs a second Next, from page 2, before anything starts.
    if (task == "Opts_0")
        QTest::mouseClick(cmdNext, Qt::LeftButton);

    QCOMPARE(fp.processes.started.size(), 1);
    QCOMPARE(fp.dialogs.messages.size(), 1);
    QCOMPARE(fp.dialogs.messages[0].title, QString("Kuvo Security Tools Lite"));
    QCOMPARE(fp.dialogs.messages[0].text, message);
    QCOMPARE(fp.dialogs.messages[0].buttons, Buttons::Ok);
    QVERIFY(form.isVisible());
    // After a failed start neither page is shown, but Previous is enabled and the task stays
    // chosen.
    QVERIFY(!step1->isVisible());
    QVERIFY(!step2->isVisible());
    QVERIFY(cmdPrev->isEnabled());
    QVERIFY(opt->isChecked());

    // Previous goes back to the page the start came from, page 2 for crypt, and starts nothing
    // again.
    QTest::mouseClick(cmdPrev, Qt::LeftButton);
    QVERIFY(form.findChild<QWidget*>(pageBack)->isVisible());
    QCOMPARE(form.stepNumber(), quint8(pageBack == "FrameStep1" ? 1 : 2));
    QCOMPARE(fp.processes.started.size(), 1);
}

void WizardTest::missingModuleIsNotTakenFromPath()
{
    // A "quillnote" on the PATH that is not the suite's own must stay untouched.
    QTemporaryDir bin;
    // The script creates this file if it ever runs.
    const QString marker = bin.filePath("started");
    QFile script(bin.filePath("quillnote"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    // Precondition: the suite's own module is absent, so only a PATH lookup could find a program
    // of that name.
    QVERIFY(!QFileInfo::exists(QDir(programsDir()).filePath("quillnote")));
    const QByteArray oldPath = qgetenv("PATH");
    // The temporary folder goes first on PATH, ahead of every other entry.
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + oldPath);

    FakePlatform fp;
    Platform platform = fp.platform();
    // Real process starts with fake dialogs, so the message can be read back.
    platform.processes = realPlatform().processes;
    Form1 form(platform);
    form.show();
    choose(form.findChild<QRadioButton*>("Opts_1"));
    QTest::mouseClick(form.findChild<QPushButton*>("CmdNext"), Qt::LeftButton);
    // PATH is restored as soon as the click has been handled.
    qputenv("PATH", oldPath);
    QCOMPARE(fp.dialogs.texts(), QStringList{"Module not found!"});
    QVERIFY(form.isVisible());
    // Gives a wrongly started script time to create its marker before its absence is checked.
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(marker));
}

void WizardTest::enterIsNextEscIsExit()
{
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    // Key events are sent only once the window is exposed, so they reach it.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    FIND(opts0, QRadioButton, form, "Opts_0");
    // Enter with nothing chosen does nothing.
    QTest::keyClick(&form, Qt::Key_Return);
    // Next is disabled with no task chosen, so Enter leaves page 1 in place.
    QCOMPARE(form.stepNumber(), quint8(1));

    opts0->setFocus();
    // Space checks the focused radio button.
    QTest::keyClick(opts0, Qt::Key_Space);
    QVERIFY(opts0->isChecked());
    // A radio button does not use Return, so it reaches the default Next button.
    QTest::keyClick(opts0, Qt::Key_Return);
    QCOMPARE(form.stepNumber(), quint8(2));
    QVERIFY(form.findChild<QWidget*>("FrameEncrDecr")->isVisible());
    // A focused button takes Enter itself: here Previous.
    auto* prev = form.findChild<QPushButton*>("CmdPrev");
    prev->setFocus();
    // Key_Enter is the keypad key; the focused Previous takes it instead of the default Next.
    QTest::keyClick(prev, Qt::Key_Enter);
    QCOMPARE(form.stepNumber(), quint8(1));

    QTest::keyClick(opts0, Qt::Key_Escape);
    // Escape closes the wizard without starting anything.
    QVERIFY(!form.isVisible());
    QVERIFY(fp.processes.started.isEmpty());
}

void WizardTest::optionsOpenWithoutBlocking()
{
    FakePlatform fp;
    Form1 form(fp.platform());
    form.show();
    FIND(cmdOptions, QPushButton, form, "cmdOptions");
    QTest::mouseClick(cmdOptions, Qt::LeftButton);
    auto* options = form.findChild<QDialog*>("FrmOpt");
    QVERIFY(options);
    QVERIFY(options->isVisible());
    QVERIFY(!options->isModal());
    // Equal cache keys show the dialog shows the form's own icon.
    QCOMPARE(options->windowIcon().cacheKey(), form.windowIcon().cacheKey());
    // The wizard goes on working while the options are open; a second click opens no second dialog.
    choose(form.findChild<QRadioButton*>("Opts_8"));
    QVERIFY(form.findChild<QPushButton*>("CmdNext")->isEnabled());
    QTest::mouseClick(cmdOptions, Qt::LeftButton);
    // A second Options click reuses the open dialog rather than making another.
    QCOMPARE(form.findChildren<QDialog*>("FrmOpt").size(), 1);
    // Exit closes the options with the wizard.
    QTest::mouseClick(form.findChild<QPushButton*>("CmdCancel"), Qt::LeftButton);
    QVERIFY(!form.isVisible());
    // The dialog may be deleted later than the form hides, so its disappearance from the children
    // is waited for.
    QTRY_VERIFY(form.findChildren<QDialog*>("FrmOpt").isEmpty());
}

// Creates the QApplication and runs every private slot in declaration order.
QTEST_MAIN(WizardTest)
#include "wizard_test.moc"
