// Handing the stored input files to Change after encrypting, and closing while
// Change has yet to fetch them.
#include "fcrypt_files_test.h"

#include <fcntl.h>
#include <unistd.h>

namespace txt = kuvo::texts::crypt;

using kuvo::Answer;

using namespace kuvo::test;

// --- Erase hand-over ------------------------------------------------------------------

void FCryptFilesTest::eraseHandsOverOnlyStoredFiles()
{
    QVERIFY(writeFile(path("in/one.txt"), "one"));
    QVERIFY(writeFile(path("in/gone.txt"), "soon gone"));
    QVERIFY(writeFile(path("in/three.txt"), "three"));
    QDir::setCurrent(path("in"));
    // A relative path from the command line is handed over in full.
    auto w = makeWindow(*fp, QString("/setencrfiles %1 gone.txt three.txt /outputfile %2")
                                 .arg(path("in/one.txt"), path("c.kuvo")));
    const CryptControls ui(*w);
    QVERIFY(QFile::remove(path("in/gone.txt")));
    ui.ChkEraseEncr->setChecked(true);
    encrypt(*w);
    QDir::setCurrent(m_dir->path());

    const QStringList texts = fp->dialogs.texts();
    QCOMPARE(texts.size(), 3); // reminder, the vanished file's error, the erase question
    QVERIFY2(texts[1].contains("gone.txt"), qPrintable(texts[1]));
    QCOMPARE(texts[2],
             text(txt::EncryptedFileSavedAs, path("c.kuvo")) + " " + text(txt::OriginalsWillBeErased));
    QCOMPARE(fp->dialogs.messages[2].buttons, kuvo::Buttons::OkCancel);
    QCOMPARE(fp->dialogs.messages[2].title, "Kuvo Crypt Lite");

    QCOMPARE(fp->processes.started.size(), 1);
    const auto& started = fp->processes.started.first();
    QCOMPARE(started.program, "change");
    QCOMPARE(started.arguments.size(), 2);
    QCOMPARE(started.arguments[0], "/hen");
    const QString token = started.arguments[1];
    QVERIFY(QRegularExpression("^[0-9]{1,20}$").match(token).hasMatch());
    QVERIFY(!w->isBusy()); // idle at once, still serving

    QString why;
    QCOMPARE(fetch(token, &why), (QStringList{path("in/one.txt"), path("in/three.txt")}));
    // Served as long as Crypt runs: Change may ask again.
    QCOMPARE(fetch(token, &why), (QStringList{path("in/one.txt"), path("in/three.txt")}));
    QVERIFY(QFileInfo::exists(path("in/one.txt"))); // Crypt itself erases nothing
}

// Change removes a link itself, and takes names as text: a link's target (what was
// stored) would stay, and a name that is not UTF-8 would be read as another file's.
void FCryptFilesTest::eraseLeavesOutLinksAndNamesThatAreNotUtf8()
{
    QVERIFY(writeFile(path("in/one.txt"), "one"));
    QVERIFY(writeFile(path("in/target.txt"), "the secret"));
    QVERIFY(QFile::link(path("in/target.txt"), path("in/link.txt")));
    const QByteArray odd = QFile::encodeName(path("in")) + "/caf\xE9.txt";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "odd", 3), ssize_t(3));
    ::close(fd);

    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(drop(*w, {path("in/one.txt"), path("in/link.txt")}));
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"))});
    QVERIFY(drop(*w, {}, mime));
    const QStringList entries = w->inputList().entries();
    QCOMPARE(entries.size(), 3);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.ChkEraseEncr->setChecked(true);
    encrypt(*w);
    ::unlink(odd.constData()); // QTemporaryDir would not find it by its text

    QCOMPARE(fp->dialogs.texts().last(),
             text(txt::EncryptedFileSavedAs, path("c.kuvo")) + " " + text(txt::OriginalsWillBeErased) +
                 "\n\n" + text(txt::NotErasedAfterStoring) + "\n" + path("in/link.txt") + "\n" + entries[2]);
    QCOMPARE(fp->processes.started.size(), 1);
    QCOMPARE(fetch(fp->processes.started.first().arguments.value(1)), QStringList{path("in/one.txt")});
}

void FCryptFilesTest::eraseDeclinedOrImpossible_data()
{
    QTest::addColumn<bool>("anyStored");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("startFails");
    QTest::addColumn<QStringList>("after"); // messages after the reminder, by text id
    QTest::addRow("question cancelled") << true << Answer::Cancel << false << QStringList{"116"};
    QTest::addRow("Change cannot be started") << true << Answer::Ok << true << QStringList{"116", "118"};
    // A run that stored nothing writes no container at all, and says so.
    QTest::addRow("nothing stored: no offer") << false << Answer::Ok << false << QStringList{"103", "219"};
}

void FCryptFilesTest::eraseDeclinedOrImpossible()
{
    QFETCH(bool, anyStored);
    QFETCH(Answer, answer);
    QFETCH(bool, startFails);
    QFETCH(QStringList, after);
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("a.txt"), "a"));
    fp->dialogs.filesAnswers << QStringList{path("a.txt")};
    click(ui.CmdAdCryptdfile);
    if (!anyStored)
        QVERIFY(QFile::remove(path("a.txt")));
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.ChkEraseEncr->setChecked(true);
    if (startFails)
        fp->processes.results["change"] = kuvo::StartResult{kuvo::StartResult::Status::NotFound, {}};
    fp->dialogs.answers << answer;
    encrypt(*w);
    QStringList shown;
    for (const auto& m : fp->dialogs.messages.mid(1)) {
        if (m.text.startsWith(text(txt::EncryptedFileSavedAs, path("c.kuvo"))))
            shown << "116";
        else if (m.text == text(txt::ChangeCouldNotStart))
            shown << "118";
        else if (m.text.startsWith(text(txt::Error)))
            shown << "103";
        else if (m.text == text(txt::NothingStoredNoContainer, path("c.kuvo")))
            shown << "219";
        else
            shown << m.text;
    }
    QCOMPARE(shown, after);
    QCOMPARE(fp->processes.started.size(), startFails ? 1 : 0);
    QCOMPARE(QFileInfo::exists(path("c.kuvo")), anyStored); // complete, or none at all
    QCOMPARE(w->lastContainer(), anyStored ? path("c.kuvo") : QString());
    QVERIFY(!w->isBusy());
    QVERIFY(QDir(m_runtime.path())
                .entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot)
                .filter("kuvo-handover-")
                .isEmpty()); // no socket left serving
}

void FCryptFilesTest::closeWaitsForChangeToFetch()
{
    auto w = makeWindow(*fp);
    const CryptControls ui(*w);
    QVERIFY(writeFile(path("a.txt"), "a"));
    fp->dialogs.filesAnswers << QStringList{path("a.txt")};
    click(ui.CmdAdCryptdfile);
    ui.TxtEncrFileName->setText(path("c.kuvo"));
    ui.ChkEraseEncr->setChecked(true);
    encrypt(*w);
    QCOMPARE(fp->processes.started.size(), 1);
    const QString token = fp->processes.started.first().arguments.value(1);

    // Closed before Change fetched the list: the window waits for it.
    w->close();
    QTest::qWait(100);
    QVERIFY(w->isVisible());
    QCOMPARE(fetch(token), QStringList{path("a.txt")});
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 3000);
}

// The reminder and the erase question go through the real message box in the
// program: its OK must come back as OK.
void FCryptFilesTest::realMessageBoxAnswersAsClicked_data()
{
    QTest::addColumn<kuvo::Buttons>("buttons");
    QTest::addColumn<int>("click"); // a QMessageBox::StandardButton
    QTest::addColumn<Answer>("answer");
    QTest::addRow("OK of OK/Cancel") << kuvo::Buttons::OkCancel << int(QMessageBox::Ok) << Answer::Ok;
    QTest::addRow("Cancel of OK/Cancel")
        << kuvo::Buttons::OkCancel << int(QMessageBox::Cancel) << Answer::Cancel;
    QTest::addRow("Yes") << kuvo::Buttons::YesNo << int(QMessageBox::Yes) << Answer::Yes;
    QTest::addRow("No") << kuvo::Buttons::YesNo << int(QMessageBox::No) << Answer::No;
    QTest::addRow("OK alone") << kuvo::Buttons::Ok << int(QMessageBox::Ok) << Answer::Ok;
}

void FCryptFilesTest::realMessageBoxAnswersAsClicked()
{
    QFETCH(kuvo::Buttons, buttons);
    QFETCH(int, click);
    QFETCH(Answer, answer);
    bool clicked = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || clicked)
            return;
        if (QAbstractButton* b = box->button(QMessageBox::StandardButton(click))) {
            clicked = true;
            b->click();
        } else {
            box->reject();
        }
    });
    poll.start(10);
    const Answer got =
        kuvo::realPlatform().dialogs->message(nullptr, "Kuvo Crypt", text(txt::MemorizePassword), buttons);
    QVERIFY(clicked);
    QCOMPARE(got, answer);
}
