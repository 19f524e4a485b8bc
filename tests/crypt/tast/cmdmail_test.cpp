// Send by mail: the prompts, what is handed to the mail program, and its failures.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "common/core/lang.h"
#include "common/widgets/platform/qtplatform.h"
#include "crypt/ui/cmdmail.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_files.h"

using namespace Qt::StringLiterals;

using kuvo::test::readFile;
using kuvo::test::writeFile;

namespace {

// Tab numbers as sendByMail takes them: 1 sends the text results as the mail body and 2 attaches
// the container; otherTabsDoNothing checks that 0 and 3 do neither.
constexpr int kTextTab = 1;
constexpr int kFileTab = 2;

} // namespace

// Each test calls sendByMail directly with a FakePlatform. It then reads what reached the mail
// side from fp.mail.sent and what was shown to the user from fp.dialogs.
class CmdMailTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before every test function, so each test gets a new temporary directory.
    // Replacing the unique_ptr destroys the previous QTemporaryDir, which removes its contents.
    void init();

    void nothingToSend_data();
    void nothingToSend();
    void textTabSendsTheResultAsBody();
    void fileTabAttachesTheContainer();
    void otherTabsDoNothing();
    void failureShowsMapiError();
    void cancelStaysSilent();
    void realMailerDeliversTheAttachment();

private:
    // Holds the files a test writes; it is recreated for each test by init.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void CmdMailTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // If the directory could not be made, the test stops here, before any path under it is used.
    QVERIFY(m_dir->isValid());
}

// Covers each way there is nothing to send: empty results on the text tab, and on the file tab an
// empty container path, a container that was deleted, or a path that is now a folder. Only the
// German offset expects the German wording; both the English and Spanish rows expect the English
// sentences.
void CmdMailTest::nothingToSend_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("container"); // "deleted", "folder" or a literal path
    // One of the language offsets from lang.h; it alone decides which language the prompt uses.
    QTest::addColumn<qint16>("offset");
    QTest::addColumn<QString>("prompt");

    const QString text = u"Bitte zunächst den Text verschlüsseln."_s;
    const QString textEn = u"First encrypt the text please."_s;
    const QString file = u"Bitte zunächst eine Datei verschlüsseln."_s;
    const QString fileEn = u"First encrypt a file please."_s;
    QTest::addRow("empty text, German") << kTextTab << ""
                                        << "" << kuvo::kOffsetGerman << text;
    QTest::addRow("empty text, English") << kTextTab << ""
                                         << "" << kuvo::kOffsetEnglish << textEn;
    QTest::addRow("empty text, Spanish") << kTextTab << ""
                                         << "" << kuvo::kOffsetSpanish << textEn;
    // The results "x" are not empty, which shows that text in the other tab does not count as
    // something to send on the file tab.
    QTest::addRow("no container, German") << kFileTab << "x"
                                          << "" << kuvo::kOffsetGerman << file;
    QTest::addRow("no container, English") << kFileTab << "x"
                                           << "" << kuvo::kOffsetEnglish << fileEn;
    QTest::addRow("no container, Spanish") << kFileTab << "x"
                                           << "" << kuvo::kOffsetSpanish << fileEn;
    // The path is filled in by the test body, because the file must first exist and then be
    // removed.
    QTest::addRow("deleted container, German") << kFileTab << ""
                                               << "deleted" << kuvo::kOffsetGerman << file;
    QTest::addRow("deleted container, English") << kFileTab << ""
                                                << "deleted" << kuvo::kOffsetEnglish << fileEn;
    QTest::addRow("container is now a folder") << kFileTab << ""
                                               << "folder" << kuvo::kOffsetEnglish << fileEn;
}

void CmdMailTest::nothingToSend()
{
    QFETCH(int, tab);
    QFETCH(QString, results);
    QFETCH(QString, container);
    QFETCH(qint16, offset);
    QFETCH(QString, prompt);

    // Writing the file and then removing it leaves a path that was once real but is gone when
    // sendByMail looks at it.
    if (container == u"deleted"_s) {
        container = m_dir->filePath(u"gone.kuvo"_s);
        QVERIFY(writeFile(container, "x"));
        QVERIFY(QFile::remove(container));
    } else if (container == u"folder"_s) {
        // mkpath makes a directory at a path ending in .kuvo, so the path exists but names no
        // file, and it must still get the prompt.
        container = m_dir->filePath(u"now a folder.kuvo"_s);
        QVERIFY(QDir().mkpath(container));
    }

    kuvo::test::FakePlatform fp;
    // No parent widget is given; the FakePlatform's dialogs record the prompt instead of showing
    // it.
    kuvo::sendByMail(nullptr, tab, results, container, offset, fp.platform());
    // A missing input stops sendByMail before anything reaches the mail side.
    QCOMPARE(fp.mail.sent.size(), 0);
    QCOMPARE(fp.dialogs.texts(), QStringList{prompt});
    // The title stays the same in every language row, German included.
    QCOMPARE(fp.dialogs.messages[0].title, u"Kuvo Crypt Lite"_s);
    QCOMPARE(fp.dialogs.messages[0].buttons, kuvo::Buttons::Ok);
}

// The results go out byte for byte as the body: the CRLF breaks, the non-Base64 tail and the
// non-ASCII character are all kept.
void CmdMailTest::textTabSendsTheResultAsBody()
{
    // Sent as it stands, encrypted or not.
    const QString results = u"q83v+PCh/Q==\r\nZGVm\r\nnot even Base64 §"_s;
    kuvo::test::FakePlatform fp;
    // The container path names no existing file, yet no prompt appears, because the text tab never
    // looks at it.
    kuvo::sendByMail(nullptr, kTextTab, results, m_dir->filePath(u"ignored.kuvo"_s), kuvo::kOffsetGerman,
                     fp.platform());
    QCOMPARE(fp.dialogs.messages.size(), 0);
    QCOMPARE(fp.mail.sent.size(), 1);
    const kuvo::MailMessage& m = fp.mail.sent[0];
    // The subject says "File" even when text is sent from the text tab.
    QCOMPARE(m.subject, u"Encrypted File"_s);
    QCOMPARE(m.body, results);
    QVERIFY(m.attachmentPath.isEmpty());
}

void CmdMailTest::fileTabAttachesTheContainer()
{
    const QString container = m_dir->filePath(u"holiday photos.kuvo"_s);
    QVERIFY(writeFile(container, "container bytes"));
    kuvo::test::FakePlatform fp;
    // The text tab's results are passed as well, but on the file tab they do not reach the body.
    kuvo::sendByMail(nullptr, kFileTab, u"text of the other tab"_s, container, kuvo::kOffsetEnglish,
                     fp.platform());
    QCOMPARE(fp.dialogs.messages.size(), 0);
    QCOMPARE(fp.mail.sent.size(), 1);
    const kuvo::MailMessage& m = fp.mail.sent[0];
    QCOMPARE(m.subject, u"Encrypted File"_s);
    // On the file tab the body is three spaces, never empty.
    QCOMPARE(m.body, u"   "_s);
    QCOMPARE(m.attachmentPath, container);
    // The attachment name is fixed and does not follow the container's own file name, "holiday
    // photos.kuvo".
    QCOMPARE(m.attachmentName, u"Encrypted text.kuvo"_s);
}

// Tabs other than 1 and 2 do nothing at all, not even the "nothing to send" prompt, even though
// their inputs are empty.
void CmdMailTest::otherTabsDoNothing()
{
    kuvo::test::FakePlatform fp;
    for (int tab : {0, 3})
        kuvo::sendByMail(nullptr, tab, QString(), QString(), kuvo::kOffsetEnglish, fp.platform());
    QCOMPARE(fp.mail.sent.size(), 0);
    QCOMPARE(fp.dialogs.messages.size(), 0);
}

void CmdMailTest::failureShowsMapiError()
{
    kuvo::test::FakePlatform fp;
    // The result set here is what the mail side reports back for the next message handed to it.
    fp.mail.result = {kuvo::MailResult::Status::Failed, u"No mail program is set up on this desktop."_s};
    kuvo::sendByMail(nullptr, kTextTab, u"abc"_s, QString(), kuvo::kOffsetGerman, fp.platform());
    QCOMPARE(fp.mail.sent.size(), 1);
    // A failure is reported as "MAPI Error: " followed by the mailer's own text. That prefix is
    // the same with the German offset used here.
    QCOMPARE(fp.dialogs.texts(), QStringList{u"MAPI Error: No mail program is set up on this desktop."_s});
    QCOMPARE(fp.dialogs.messages[0].buttons, kuvo::Buttons::Ok);
}

void CmdMailTest::cancelStaysSilent()
{
    kuvo::test::FakePlatform fp;
    // A cancel is still counted as one message sent, but unlike a failure it shows no dialog.
    fp.mail.result = {kuvo::MailResult::Status::Cancelled, u"cancelled by the user"_s};
    kuvo::sendByMail(nullptr, kTextTab, u"abc"_s, QString(), kuvo::kOffsetEnglish, fp.platform());
    QCOMPARE(fp.mail.sent.size(), 1);
    QCOMPARE(fp.dialogs.messages.size(), 0);
}

// Runs the real XdgMailer against a shell script named xdg-email placed first on PATH. The script
// truncates $STUB_OUT/args, writes each argument on its own line, and copies the file that follows
// --attach into $STUB_OUT. The test can then check both the command line and the bytes that
// arrived.
void CmdMailTest::realMailerDeliversTheAttachment()
{
    // A stand-in xdg-email first on PATH records its arguments and keeps the attachment.
    const QString bin = m_dir->filePath(u"bin"_s);
    const QString out = m_dir->filePath(u"out"_s);
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(out));
    QVERIFY(writeFile(bin + u"/xdg-email"_s, R"(#!/bin/sh
: > "$STUB_OUT/args"
prev=
for a in "$@"; do
  printf '%s\n' "$a" >> "$STUB_OUT/args"
  [ "$prev" = "--attach" ] && cp "$a" "$STUB_OUT/"
  prev=$a
done
exit 0
)"));
    // The script needs the owner's execute bit, or the PATH lookup cannot run it.
    QVERIFY(
        QFile::setPermissions(bin + u"/xdg-email"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // Putting bin first on PATH makes this script win over any xdg-email installed on the system.
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    qputenv("STUB_OUT", QFile::encodeName(out));

    const QString container = m_dir->filePath(u"Documents 2024.kuvo"_s);
    // The explicit length keeps the leading NUL from ending the array. The NUL and the 0xFF/0xFE
    // bytes check that binary content arrives unchanged.
    const QByteArray content("\x00\x01 encrypted records \xff\xfe", 24);
    QVERIFY(writeFile(container, content));

    kuvo::test::FakePlatform fp;
    kuvo::XdgMailer mailer;
    kuvo::Platform platform = fp.platform();
    // Only the mail side is real; dialogs stay with fp, so an error message would show up in
    // fp.dialogs.messages.
    platform.mail = &mailer;
    kuvo::sendByMail(nullptr, kFileTab, QString(), container, kuvo::kOffsetEnglish, platform);
    // PATH is restored straight after the call and before any QCOMPARE. A failing QCOMPARE returns
    // from the function, and the changed PATH would then stay in force for the tests that follow.
    qputenv("PATH", path);

    QCOMPARE(fp.dialogs.messages.size(), 0);
    // Each argument ends with a newline, so splitting leaves an empty string after the last one.
    const QStringList args = QString::fromUtf8(readFile(out + u"/args"_s)).split(u'\n');
    QCOMPARE(args.mid(0, 6), QStringList({u"--utf8"_s, u"--subject"_s, u"Encrypted File"_s, u"--body"_s,
                                          u"   "_s, u"--attach"_s}));
    // The seventh argument is the attached path. Its file name is the fixed "Encrypted text.kuvo",
    // not the container's "Documents 2024.kuvo", so a differently named file is handed over.
    QCOMPARE(QFileInfo(args.value(6)).fileName(), u"Encrypted text.kuvo"_s);
    QCOMPARE(readFile(out + u"/Encrypted text.kuvo"_s), content);
    // Sending leaves the container itself untouched.
    QCOMPARE(readFile(container), content);
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(CmdMailTest)
#include "cmdmail_test.moc"
