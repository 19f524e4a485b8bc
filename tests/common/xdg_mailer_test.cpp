// The real mail hand-off through a stand-in xdg-email first on PATH.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "common/widgets/platform/qtplatform.h"
#include "tests/support/test_files.h"

using namespace Qt::StringLiterals;

using kuvo::test::readFile;
using kuvo::test::writeFile;

namespace {

// Records its arguments NUL-separated, copies the attachment away (with the
// name it was given) and notes where it lay; after $STUB_SLEEP seconds it
// leaves a mark and exits with $STUB_EXIT.
const char kStub[] = R"(#!/bin/sh
: > "$STUB_OUT/args"
prev=
for a in "$@"; do
  printf '%s\0' "$a" >> "$STUB_OUT/args"
  if [ "$prev" = "--attach" ]; then
    printf '%s' "$a" > "$STUB_OUT/attached-path"
    cp "$a" "$STUB_OUT/received/"
  fi
  prev=$a
done
[ -n "$STUB_SLEEP" ] && sleep "$STUB_SLEEP"
: > "$STUB_OUT/finished"
exit "${STUB_EXIT:-0}"
)";

} // namespace

class XdgMailerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void attachmentArrivesUnderItsDisplayName();
    void textMessageWithoutAttachment();
    void exitCodesBecomeDescriptions_data();
    void exitCodesBecomeDescriptions();
    void missingXdgEmail();
    void missingAttachment();
    void slowMailProgramDoesNotHoldTheWindow();
    void mailProgramOutlivesTheMailer();

private:
    QStringList recordedArgs() const;

    // Holds the stub's bin folder, the out folder and the test files; reset in cleanup, which
    // removes them.
    std::unique_ptr<QTemporaryDir> m_root;
    // Folder where the stub writes args, attached-path, finished and its received copies, found
    // through STUB_OUT.
    QString m_out;
    // PATH as it was before init, put back by cleanup.
    QByteArray m_path;
};

void XdgMailerTest::init()
{
    // Each test function gets a fresh temporary root, so marks the stub left in one test never
    // satisfy checks in the next.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    const QString bin = m_root->filePath(u"bin"_s);
    m_out = m_root->filePath(u"out"_s);
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(m_out + u"/received"_s));
    const QString stub = bin + u"/xdg-email"_s;
    QVERIFY(writeFile(stub, kStub));
    // Owner read, write and execute, so the shell script can be run as a program.
    QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_path = qgetenv("PATH");
    // The stub's folder comes first, so a lookup of xdg-email through PATH finds the stub.
    qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
    qputenv("STUB_OUT", QFile::encodeName(m_out));
    // STUB_EXIT, STUB_SLEEP and MAILER are cleared so every test starts with an immediate,
    // successful stub run; tests that need a delay or an exit code set them afterwards.
    qunsetenv("STUB_EXIT");
    qunsetenv("STUB_SLEEP");
    qunsetenv("MAILER");
}

void XdgMailerTest::cleanup()
{
    qputenv("PATH", m_path);
    m_root.reset();
}

QStringList XdgMailerTest::recordedArgs() const
{
    QStringList args;
    // The stub ends every argument with a NUL, so splitting leaves one empty element after the
    // last argument, which is dropped below.
    for (const QByteArray& a : readFile(m_out + u"/args"_s).split('\0'))
        args << QString::fromUtf8(a);
    if (!args.isEmpty() && args.back().isEmpty())
        args.removeLast();
    return args;
}

void XdgMailerTest::attachmentArrivesUnderItsDisplayName()
{
    const QString container = m_root->filePath(u"my secrets.kuvo"_s);
    // 100000 bytes following i * 7 + 3 include NUL and bytes above 127, so a copy that altered
    // binary data would not compare equal.
    QByteArray content(100000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + 3);
    QVERIFY(writeFile(container, content));

    QString attached;
    {
        kuvo::XdgMailer mailer;
        // The body of three spaces is passed as it is, and the display name differs from the
        // container's own file name.
        const auto r = mailer.send({u"Encrypted File"_s, u"   "_s, container, u"Encrypted text.kuvo"_s});
        QCOMPARE(r.status, kuvo::MailResult::Status::Handed);

        // The stub recorded the path that followed --attach, which is where the mailer put its
        // copy.
        attached = QString::fromUtf8(readFile(m_out + u"/attached-path"_s));
        QCOMPARE(recordedArgs(), QStringList({u"--utf8"_s, u"--subject"_s, u"Encrypted File"_s, u"--body"_s,
                                              u"   "_s, u"--attach"_s, attached}));
        QCOMPARE(QFileInfo(attached).fileName(), u"Encrypted text.kuvo"_s);
        QCOMPARE(readFile(m_out + u"/received/Encrypted text.kuvo"_s), content);

        // A private copy that stays for the mail program to read later.
        QVERIFY(QFileInfo(attached).absolutePath() != QFileInfo(container).absolutePath());
        QCOMPARE(readFile(attached), content);
        // 0x0077 masks the group and other permission bits. The copy's folder must give them
        // nothing, while the owner can still enter it.
        QCOMPARE(QFileInfo(QFileInfo(attached).absolutePath()).permissions() & 0x0077, QFile::Permissions());
        QCOMPARE(QFileInfo(QFileInfo(attached).absolutePath()).permissions() & QFile::ExeOwner,
                 QFile::ExeOwner);
        QCOMPARE(readFile(container), content);

        // A second mail gets its own copy; the first stays in place.
        const auto again = mailer.send({u"Encrypted File"_s, u"   "_s, container, u"Encrypted text.kuvo"_s});
        QCOMPARE(again.status, kuvo::MailResult::Status::Handed);
        const QString second = QString::fromUtf8(readFile(m_out + u"/attached-path"_s));
        QVERIFY(second != attached);
        QVERIFY(QFileInfo::exists(attached));
        QVERIFY(QFileInfo::exists(second));
    }
    // Cleaned up when the mailer goes away (at program exit); the container stays.
    QVERIFY(!QFileInfo::exists(attached));
    // The copy's private folder is removed as well, not only the file.
    QVERIFY(!QFileInfo::exists(QFileInfo(attached).absolutePath()));
    QCOMPARE(readFile(container), content);
}

void XdgMailerTest::textMessageWithoutAttachment()
{
    // Base64-like text with CRLF line breaks and non-ASCII letters must reach the stub unchanged
    // as one --body argument.
    const QString body = u"Ab3+/Zx==\r\nQmFzZTY0\r\näöü §"_s;
    kuvo::XdgMailer mailer;
    const auto r = mailer.send({u"Encrypted File"_s, body, QString(), QString()});
    QCOMPARE(r.status, kuvo::MailResult::Status::Handed);
    // With no attachment path there is no --attach pair at all.
    QCOMPARE(recordedArgs(),
             QStringList({u"--utf8"_s, u"--subject"_s, u"Encrypted File"_s, u"--body"_s, body}));
}

void XdgMailerTest::exitCodesBecomeDescriptions_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("words");
    // Each row pairs a stub exit code with words the error must contain. Code 9 has no description
    // of its own and must be reported by its number.
    QTest::addRow("syntax") << 1 << "not understood";
    QTest::addRow("file missing") << 2 << "attachment could not be found";
    QTest::addRow("no mail tool") << 3 << "No mail program";
    QTest::addRow("failed") << 4 << "could not be started";
    QTest::addRow("other") << 9 << "code 9";
}

void XdgMailerTest::exitCodesBecomeDescriptions()
{
    QFETCH(int, code);
    QFETCH(QString, words);
    // The stub records its arguments and then exits with the row's code.
    qputenv("STUB_EXIT", QByteArray::number(code));
    kuvo::XdgMailer mailer;
    const auto r = mailer.send({u"Encrypted File"_s, u"text"_s, QString(), QString()});
    QCOMPARE(r.status, kuvo::MailResult::Status::Failed);
    QVERIFY2(r.error.contains(words), qPrintable(r.error));
}

void XdgMailerTest::missingXdgEmail()
{
    const QString empty = m_root->filePath(u"empty"_s);
    QVERIFY(QDir().mkpath(empty));
    // PATH now holds only an empty folder, so no xdg-email can be found, and the error must name
    // it.
    qputenv("PATH", QFile::encodeName(empty));
    kuvo::XdgMailer mailer;
    const auto r = mailer.send({u"Encrypted File"_s, u"text"_s, QString(), QString()});
    QCOMPARE(r.status, kuvo::MailResult::Status::Failed);
    QVERIFY2(r.error.contains(u"xdg-email"_s), qPrintable(r.error));
}

void XdgMailerTest::missingAttachment()
{
    kuvo::XdgMailer mailer;
    const auto r = mailer.send(
        {u"Encrypted File"_s, u"   "_s, m_root->filePath(u"gone.kuvo"_s), u"Encrypted text.kuvo"_s});
    QCOMPARE(r.status, kuvo::MailResult::Status::Failed);
    QVERIFY(!r.error.isEmpty());
    // No args file exists, so the stub was never started for an attachment that is not there.
    QVERIFY(!QFileInfo::exists(m_out + u"/args"_s));
}

void XdgMailerTest::slowMailProgramDoesNotHoldTheWindow()
{
    qputenv("STUB_SLEEP", "5");
    kuvo::XdgMailer mailer;
    // The stub sleeps 5 seconds. Send must still return Handed within 3 seconds instead of waiting
    // for the mail program to finish.
    mailer.setWaitLimit(300);
    QElapsedTimer clock;
    clock.start();
    const auto r = mailer.send({u"Encrypted File"_s, u"text"_s, QString(), QString()});
    QCOMPARE(r.status, kuvo::MailResult::Status::Handed);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // The stub did run: its args file appears even though send returned early.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_out + u"/args"_s), 5000);
}

// The program may end while the mail program still holds the message: it is left
// running, never killed, and nothing of it is left to free.
void XdgMailerTest::mailProgramOutlivesTheMailer()
{
    qputenv("STUB_SLEEP", "1");
    {
        kuvo::XdgMailer mailer;
        // With a one-second sleep and this small wait limit, send returns while the stub is still
        // running.
        mailer.setWaitLimit(100);
        const auto r = mailer.send({u"Encrypted File"_s, u"text"_s, QString(), QString()});
        QCOMPARE(r.status, kuvo::MailResult::Status::Handed);
        // The stub is still sleeping when send has already reported Handed.
        QVERIFY(!QFileInfo::exists(m_out + u"/finished"_s));
    }
    // The finished mark appears after the mailer was destroyed, so destroying it did not stop the
    // stub.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_out + u"/finished"_s), 10000);
}

QTEST_MAIN(XdgMailerTest)
#include "xdg_mailer_test.moc"
