// kuvo with passphrase files, trees and containers that are not what they
// should be: every refusal is said, every entry left out is named, and the
// exit code tells whether everything went through.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "crypt/core/trailer.h"
#include "tests/support/program_run.h"
#include "tests/support/test_files.h"

using kuvo::test::ProgramRun;
using kuvo::test::pseudoRandom;
using kuvo::test::readFile;
using kuvo::test::writeFile;

namespace {

// kuvo ends within 100 ms of a signal; built with AddressSanitizer (as this test
// then is too) every step is several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kSignalAnswerMs = 500;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 kSignalAnswerMs = 500;
#else
constexpr qint64 kSignalAnswerMs = 100;
#endif
#else
constexpr qint64 kSignalAnswerMs = 100;
#endif

struct Run {
    int code = -1;
    QByteArray out;
    QString err;
};

QStringList everythingIn(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(folder).relativeFilePath(it.next());
    all.sort();
    return all;
}

} // namespace

class FilesCliFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void passphraseFiles_data();
    void passphraseFiles();
    void byteOrderMarkIsNotPartOfThePassphrase();
    void leftOutItemsAreNamedAndFailTheRun();
    void repeatedNamesAreRefused();
    void fileNamesThatAreNotUtf8();
    void outputThatCannotBeWrittenFails_data();
    void outputThatCannotBeWrittenFails();
    void damagedEntriesAreNamedAndTheRestRestored();
    void namesAreEscapedOnTheTerminal();
    void signalsCancelAndLeaveNothing_data();
    void signalsCancelAndLeaveNothing();
    void killedRestoreLeavesNoPlaintext();
    void killedEncryptionKeepsTheOldContainer();
    void hangUpWhileRestoringLeavesOnlyWholeFiles();

private:
    Run kuvo(const QStringList& args, const QByteArray& stdinBytes = {});
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString encryptTree(const QString& tree, const QString& container);
    // Starts kuvo on the portable cipher engine, slow enough to be caught in the middle.
    void startSlow(QProcess& p, const QStringList& args);
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_pass;
};

Run FilesCliFaultsTest::kuvo(const QStringList& args, const QByteArray& stdinBytes)
{
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"), args);
    p.write(stdinBytes);
    p.closeWriteChannel(); // no terminal: nothing may be asked
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void FilesCliFaultsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_pass = path("pass");
    QVERIFY(writeFile(m_pass, "a good passphrase 42!\n"));
    QVERIFY(writeFile(path("in.txt"), "input"));
}

QString FilesCliFaultsTest::encryptTree(const QString& tree, const QString& container)
{
    const Run r = kuvo({"encrypt", "-o", container, "--passphrase-file", m_pass, "--dir", tree});
    return r.code == 0 ? QString() : r.err;
}

void FilesCliFaultsTest::startSlow(QProcess& p, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KUVO_CIPHER_ENGINE", "portable");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir->path());
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"), args);
}

void FilesCliFaultsTest::passphraseFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addRow("too large") << "big" << QByteArray(5000, 'x')
                               << "The passphrase file %1 is too large: it may hold at most 4 KiB.";
    QTest::addRow("never ends") << "/dev/zero" << QByteArray()
                                << "The passphrase file %1 is too large: it may hold at most 4 KiB.";
    QTest::addRow("NUL") << "nul" << QByteArray("pass\0word", 9)
                         << "The passphrase file %1 contains a NUL character.";
    // The key takes only 32 characters, but every character must be usable, as in the window.
    QTest::addRow("past the 32nd")
        << "ru" << (QByteArray(32, 'p') + "Привет")
        << "The passphrase contains characters that cannot be used. Only characters of "
           "the Western European character set (Windows-1252) are supported.";
}

void FilesCliFaultsTest::passphraseFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    if (!file.startsWith('/')) {
        QVERIFY(writeFile(path(file), content));
        file = path(file);
    }
    for (const QStringList& args :
         {QStringList{"encrypt", "-o", path("c.kuvo"), "--passphrase-file", file, path("in.txt")},
          QStringList{"encrypt-text", "--passphrase-file", file}}) {
        const Run r = kuvo(args, "some text");
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, "kuvo: " + message.arg(file) + "\n");
    }
    QVERIFY(!QFile::exists(path("c.kuvo")));
}

void FilesCliFaultsTest::byteOrderMarkIsNotPartOfThePassphrase()
{
    QVERIFY(writeFile(path("bom"), "\xEF\xBB\xBF"
                                   "a good passphrase 42!\r\n"));
    QCOMPARE(kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", path("bom"), path("in.txt")}).code,
             0);
    const Run r = kuvo({"decrypt", path("c.kuvo"), "-C", path("out"), "--passphrase-file", m_pass});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(readFile(path("out/in.txt")), QByteArray("input"));
}

void FilesCliFaultsTest::leftOutItemsAreNamedAndFailTheRun()
{
    const QString tree = path("tree");
    QVERIFY(writeFile(tree + "/a.txt", "a"));
    QVERIFY(writeFile(path("outside.txt"), "outside"));
    QVERIFY(QFile::link(path("outside.txt"), tree + "/link.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(tree + "/fifo").constData(), 0600), 0);
    const Run r = kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", m_pass, "--dir", tree});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, "kuvo: " + tree + "/fifo: not a regular file (pipe, device or socket)\nkuvo: " + tree +
                        "/link.txt: symbolic link, not followed\n");
    // What could be stored, is.
    const Run listed = kuvo({"list", path("c.kuvo"), "--passphrase-file", m_pass});
    QCOMPARE(listed.code, 0);
    QCOMPARE(listed.out, QByteArray("1\ta.txt\n"));
}

void FilesCliFaultsTest::repeatedNamesAreRefused()
{
    QVERIFY(writeFile(path("proj/a/readme.txt"), "a"));
    QVERIFY(writeFile(path("proj/b/readme.txt"), "b"));
    const Run r = kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", m_pass, path("proj")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("--dir"), qPrintable(r.err));
    QVERIFY2(r.err.contains(path("proj/a/readme.txt") + ", " + path("proj/b/readme.txt")), qPrintable(r.err));
    QVERIFY(!QFile::exists(path("c.kuvo")));
    QCOMPARE(encryptTree(path("proj"), path("c.kuvo")), QString());
}

void FilesCliFaultsTest::outputThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("redirect");
    for (const char* c : {"encrypt-text", "decrypt-text", "list"}) {
        QTest::addRow("%s full disk", c) << QString(c) << "> /dev/full";
        QTest::addRow("%s closed", c) << QString(c) << ">&-";
    }
}

// On a full disk, or with standard output closed, the text or the listing is lost:
// the command fails and says so.
void FilesCliFaultsTest::outputThatCannotBeWrittenFails()
{
    QFETCH(QString, command);
    QFETCH(QString, redirect);
    const QByteArray text = "abcdefgh"; // as long as a counter Qt might have put where stdout was
    const Run block = kuvo({"encrypt-text", "--passphrase-file", m_pass}, text);
    QCOMPARE(block.code, 0);
    QCOMPARE(kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", m_pass, path("in.txt")}).code, 0);
    QStringList args{command, "--passphrase-file", m_pass};
    if (command == "list")
        args << path("c.kuvo");
    QProcess p;
    p.start("/bin/sh",
            QStringList{"-c", "exec \"$0\" \"$@\" " + redirect, QDir(ProgramRun::binDir()).filePath("kuvo")} +
                args);
    p.write(command == "decrypt-text" ? block.out : text);
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("kuvo: cannot write the output: "), qPrintable(err));
}

// Names are bytes: one that is not UTF-8 is opened and stored as it is.
void FilesCliFaultsTest::fileNamesThatAreNotUtf8()
{
    // Two names that read alike as UTF-8 text (each byte is not UTF-8): two files.
    for (const auto& [name, content] : {std::pair{"caf\xE9.txt", "odd"}, std::pair{"caf\xE8.txt", "other"}}) {
        const QByteArray odd = QFile::encodeName(m_dir->path()) + "/" + name;
        const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, content, std::strlen(content)), ssize_t(std::strlen(content)));
        ::close(fd);
    }
    // QProcess passes arguments as local 8-bit text: the names go through a shell instead.
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.start("/bin/sh", {"-c",
                        "exec \"$0\" encrypt -o c.kuvo --passphrase-file pass \"$(printf 'caf\\351.txt')\" "
                        "\"$(printf 'caf\\350.txt')\"",
                        QDir(ProgramRun::binDir()).filePath("kuvo")});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    const Run r = kuvo({"decrypt", path("c.kuvo"), "-C", path("out"), "--passphrase-file", m_pass});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(readFile(path("out/") + QString::fromUtf8("café.txt")), QByteArray("odd"));
    QCOMPARE(readFile(path("out/") + QString::fromUtf8("cafè.txt")), QByteArray("other"));
    // QTemporaryDir would not find them by their text to remove them.
    for (const char* name : {"caf\xE9.txt", "caf\xE8.txt"})
        ::unlink((QFile::encodeName(m_dir->path()) + "/" + name).constData());
}

void FilesCliFaultsTest::damagedEntriesAreNamedAndTheRestRestored()
{
    const QString tree = path("tree");
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        QVERIFY(writeFile(tree + "/" + name, pseudoRandom(50000, quint32(name[1]))));
    QCOMPARE(encryptTree(tree, path("c.kuvo")), QString());
    QByteArray c = readFile(path("c.kuvo"));
    const auto trailer = kuvo::container::DecodeTrailer(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(c.constData()), std::size_t(c.size())));
    QCOMPARE(trailer.entrySizes.size(), std::size_t(3));
    // Stored in name order: one, three, two. The middle record's content is damaged.
    const qsizetype middle = qsizetype(trailer.entrySizes[0] + trailer.entrySizes[1] / 2);
    c[middle] = char(c[middle] ^ 0x40);
    QVERIFY(writeFile(path("c.kuvo"), c));

    const Run r = kuvo({"decrypt", path("c.kuvo"), "-C", path("out"), "--passphrase-file", m_pass});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err,
             QString("kuvo: three.txt: the entry is damaged\nkuvo: 1 entries could not be restored:\n"));
    QCOMPARE(everythingIn(path("out")), (QStringList{"one.txt", "two.txt"}));
    QCOMPARE(readFile(path("out/two.txt")), readFile(tree + "/two.txt"));
}

void FilesCliFaultsTest::namesAreEscapedOnTheTerminal()
{
    const QString tree = path("tree");
    QVERIFY(writeFile(tree + "/plain.txt", "p"));
    QVERIFY(writeFile(tree + "/two\nlines.txt", "x"));
    const Run enc = kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", m_pass, "--dir", tree});
    QCOMPARE(enc.code, 1);
    QVERIFY2(enc.err.contains("two\\x0alines.txt contains control characters"), qPrintable(enc.err));
    QVERIFY(!enc.err.contains("two\nlines"));
    const Run listed = kuvo({"list", path("c.kuvo"), "--passphrase-file", m_pass});
    QCOMPARE(listed.out, QByteArray("1\tplain.txt\n")); // no line of output can be faked
}

// Ctrl+C, a hang-up (a closed terminal) and a termination request all cancel:
// kuvo ends within 100 ms, with no container and no temporary file.
void FilesCliFaultsTest::signalsCancelAndLeaveNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGINT") << int(SIGINT);
    QTest::addRow("SIGHUP") << int(SIGHUP);
    QTest::addRow("SIGTERM") << int(SIGTERM);
}

void FilesCliFaultsTest::signalsCancelAndLeaveNothing()
{
    QFETCH(int, signal);
    QByteArray text;
    for (qint64 i = 0; text.size() < (96 << 20); ++i)
        text += "line " + QByteArray::number(i * 7919 % 100003) + " of a long text to compress\n";
    QVERIFY(writeFile(path("big.txt"), text));
    QDir().mkpath(path("out"));
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.start(QDir(ProgramRun::binDir()).filePath("kuvo"),
            {"encrypt", "-o", path("out/c.kuvo"), "--passphrase-file", m_pass, path("big.txt")});
    QVERIFY(p.waitForStarted());
    const pid_t pid = pid_t(p.processId()); // 0 once it ended: kill(0) would reach this test's group
    QVERIFY(pid > 0);
    QTest::qWait(300);
    QCOMPARE(p.state(), QProcess::Running);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid, signal);
    QVERIFY(p.waitForFinished(60000));
    const qint64 ms = sinceSignal.elapsed();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(everythingIn(path("out")).isEmpty());
    QVERIFY2(ms < kSignalAnswerMs, qPrintable(QString("ended %1 ms after the signal").arg(ms)));
}

// Killed outright, a restore leaves nothing: files have no name until complete.
void FilesCliFaultsTest::killedRestoreLeavesNoPlaintext()
{
    QVERIFY(writeFile(path("big.bin"), pseudoRandom(192 << 20, 6)));
    QCOMPARE(kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", m_pass, path("big.bin")}).code, 0);
    QDir().mkpath(path("out"));
    QProcess p;
    startSlow(p, {"decrypt", path("c.kuvo"), "-C", path("out"), "--passphrase-file", m_pass});
    QVERIFY(p.waitForStarted());
    QTest::qWait(200);
    QCOMPARE(p.state(), QProcess::Running);
    p.kill();
    QVERIFY(p.waitForFinished(10000));
    const QStringList left = everythingIn(path("out"));
    QVERIFY2(left.isEmpty() || left == QStringList{"big.bin"}, qPrintable(left.join(',')));
    if (!left.isEmpty())
        QCOMPARE(readFile(path("out/big.bin")), readFile(path("big.bin"))); // only ever whole
}

// Killed outright while writing a container: the old one stays, nothing else appears.
void FilesCliFaultsTest::killedEncryptionKeepsTheOldContainer()
{
    const QByteArray input = pseudoRandom(192 << 20, 7);
    QVERIFY(writeFile(path("big.bin"), input));
    QVERIFY(writeFile(path("out/c.kuvo"), "the container from before"));
    QProcess p;
    startSlow(p, {"encrypt", "-o", path("out/c.kuvo"), "--overwrite", "--passphrase-file", m_pass,
                  path("big.bin")});
    QVERIFY(p.waitForStarted());
    QTest::qWait(200);
    QCOMPARE(p.state(), QProcess::Running);
    p.kill();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit); // killed in the middle, not finished
    QCOMPARE(everythingIn(path("out")), QStringList{"c.kuvo"});
    QCOMPARE(readFile(path("out/c.kuvo")), QByteArray("the container from before"));
    QCOMPARE(readFile(path("big.bin")), input);
}

// A hang-up while restoring cancels: the files restored before it stay whole, the
// one in hand leaves nothing.
void FilesCliFaultsTest::hangUpWhileRestoringLeavesOnlyWholeFiles()
{
    QVERIFY(writeFile(path("tree/a.txt"), "restored first"));
    QVERIFY(writeFile(path("tree/big.bin"), pseudoRandom(192 << 20, 8)));
    QCOMPARE(encryptTree(path("tree"), path("c.kuvo")), QString());
    QDir().mkpath(path("out"));
    QProcess p;
    startSlow(p, {"decrypt", path("c.kuvo"), "-C", path("out"), "--passphrase-file", m_pass});
    QVERIFY(p.waitForStarted());
    const pid_t pid = pid_t(p.processId()); // 0 once it ended: kill(0) would reach this test's group
    QVERIFY(pid > 0);
    QTest::qWait(250);
    QCOMPARE(p.state(), QProcess::Running); // the big one is in hand
    ::kill(pid, SIGHUP);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(p.readAllStandardError().contains("kuvo: cancelled"), "no word of the cancel");
    QCOMPARE(everythingIn(path("out")), QStringList{"a.txt"});
    QCOMPARE(readFile(path("out/a.txt")), QByteArray("restored first"));
}

QTEST_GUILESS_MAIN(FilesCliFaultsTest)
#include "files_cli_faults_test.moc"
