// Both sides of the Crypt-to-Change hand-over over a real local socket.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <sys/stat.h>

#include "common/network/handover.h"

using kuvo::fetchHandover;
using kuvo::HandoverServer;

namespace {

// Result of one client call: the paths received and any error text.
struct Fetched {
    QStringList paths;
    QString error;
};

// The client blocks, so it runs beside the event loop that serves it.
std::future<Fetched> fetchLater(const QString& token, uid_t uid = ::geteuid(), int timeoutMs = 5000)
{
    // The lambda copies token, uid and timeout so it does not depend on the caller's arguments.
    // std::launch::async runs it on its own thread, leaving the test thread free to run the
    // server's event loop.
    return std::async(std::launch::async, [=] {
        Fetched f;
        f.paths = fetchHandover(token, timeoutMs, &f.error, uid);
        return f;
    });
}

Fetched wait(std::future<Fetched>& f)
{
    // QTRY_VERIFY_WITH_TIMEOUT spins the event loop while waiting and returns on failure. The
    // lambda keeps that bare return inside it so wait can still return a value.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(f.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 10000);
    }();
    // valid() is false once get() has been taken, in which case an empty Fetched is returned.
    return f.valid() ? f.get() : Fetched{};
}

} // namespace

class HandoverTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void servesTheListInOrderToEveryConnect();
    void emptyList();
    void tokenThatNamesNothing_data();
    void tokenThatNamesNothing();
    void refusesAServerOfAnotherUser();
    void refusesAClientOfAnotherUser();
    void closeRemovesTheSocket();
    void servingAgainReplacesTheToken();
    void socketFolder();

private:
    // A fresh temporary folder per test, set as XDG_RUNTIME_DIR so each test's socket lands in its
    // own place. cleanup deletes it.
    QTemporaryDir* m_runtime = nullptr;
};

void HandoverTest::init()
{
    m_runtime = new QTemporaryDir;
    QVERIFY(m_runtime->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void HandoverTest::cleanup()
{
    delete m_runtime;
    m_runtime = nullptr;
}

void HandoverTest::servesTheListInOrderToEveryConnect()
{
    // Paths chosen to be out of order (b before a), with a blank, non-ASCII letters, a newline and
    // a 303-character name. The transfer must keep their order and every character.
    const QStringList paths{"/home/u/b.txt", "/home/u/a.txt", "/tmp/with blank/ü ñ.doc", "/tmp/new\nline",
                            QString("/x/") + QString(300, 'y')};
    HandoverServer server;
    QString error;
    const QString token = server.serve(paths, &error);
    QVERIFY2(!token.isEmpty(), qPrintable(error));
    // The token is at most 20 decimal digits.
    QVERIFY(token.size() <= 20);
    for (QChar c : token)
        QVERIFY(c.isDigit());
    QVERIFY(server.socketPath().startsWith(m_runtime->path() + "/"));

    // Two fetches of one token: the server keeps serving after the first, and servedCount counts
    // both.
    for (int round = 0; round < 2; ++round) {
        auto f = fetchLater(token);
        const Fetched got = wait(f);
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
        QCOMPARE(got.paths, paths);
    }
    // QTRY because the server may count the connection only after the client already has its
    // answer.
    QTRY_COMPARE(server.servedCount(), 2);
    QVERIFY(server.isServing());
}

void HandoverTest::emptyList()
{
    HandoverServer server;
    const QString token = server.serve({});
    QVERIFY(!token.isEmpty());
    auto f = fetchLater(token);
    const Fetched got = wait(f);
    QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
    QVERIFY(got.paths.isEmpty());
}

void HandoverTest::tokenThatNamesNothing_data()
{
    QTest::addColumn<QString>("token");
    // Tokens that name no socket: an unused number, non-digits, a relative path, empty, 21 digits
    // (one more than a token may have) and a negative number.
    QTest::addRow("unused number") << "12345678901234";
    QTest::addRow("not a number") << "abc";
    QTest::addRow("path") << "../../etc/passwd";
    QTest::addRow("empty") << "";
    QTest::addRow("too long") << "123456789012345678901";
    QTest::addRow("negative") << "-5";
}

void HandoverTest::tokenThatNamesNothing()
{
    QFETCH(QString, token);
    HandoverServer other; // a live hand-over under another token changes nothing
    QVERIFY(!other.serve({"/a"}).isEmpty());
    QElapsedTimer t;
    t.start();
    QString error;
    QCOMPARE(fetchHandover(token, 5000, &error), QStringList());
    QVERIFY(!error.isEmpty());
    // Under 2000 ms against a 5000 ms timeout: a token that names nothing fails at once instead of
    // waiting.
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(other.servedCount(), 0);
}

void HandoverTest::refusesAServerOfAnotherUser()
{
    HandoverServer server;
    const QString token = server.serve({"/home/u/secret"});
    // The client expects the server to run as euid + 1; the real server runs as euid, so the
    // client refuses with "another user".
    auto f = fetchLater(token, ::geteuid() + 1);
    const Fetched got = wait(f);
    QVERIFY(got.paths.isEmpty());
    QVERIFY2(got.error.contains("another user"), qPrintable(got.error));
}

void HandoverTest::refusesAClientOfAnotherUser()
{
    HandoverServer server;
    // The server expects a client of euid + 1, so the real client gets no paths and the server
    // counts no hand-over.
    server.setExpectedPeerUid(::geteuid() + 1);
    const QString token = server.serve({"/home/u/secret"});
    auto f = fetchLater(token, ::geteuid(), 3000);
    const Fetched got = wait(f);
    QVERIFY(got.paths.isEmpty());
    QVERIFY(!got.error.isEmpty());
    QCOMPARE(server.servedCount(), 0);
}

void HandoverTest::closeRemovesTheSocket()
{
    HandoverServer server;
    const QString token = server.serve({"/a"});
    const QString path = server.socketPath();
    QVERIFY(QFileInfo::exists(path));
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // No group or other permission bits are set on the socket.
    QCOMPARE(st.st_mode & 077, 0u); // only the user may connect
    server.close();
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(fetchHandover(token, 1000).isEmpty());
}

void HandoverTest::servingAgainReplacesTheToken()
{
    HandoverServer server;
    const QString first = server.serve({"/a"});
    // Serving again replaces the first hand-over, so its token no longer fetches anything.
    const QString second = server.serve({"/b", "/c"});
    QVERIFY(first != second);
    QVERIFY(fetchHandover(first, 1000).isEmpty());
    auto f = fetchLater(second);
    QCOMPARE(wait(f).paths, (QStringList{"/b", "/c"}));
}

void HandoverTest::socketFolder()
{
    // With a usable XDG_RUNTIME_DIR, the folder is that directory itself.
    QCOMPARE(kuvo::handoverDir(), m_runtime->path());
    // Without XDG_RUNTIME_DIR (or with one that cannot be used): a private folder of the user.
    for (const QByteArray& value : {QByteArray(), QByteArray("/nonexistent/runtime")}) {
        // When unset or missing, the fallback lies under QDir::tempPath. It must be a real
        // directory owned by euid with no group or other bits, and a server there must still work
        // end to end.
        if (value.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", value);
        const QString dir = kuvo::handoverDir();
        QVERIFY(!dir.isEmpty());
        QVERIFY(dir.startsWith(QDir::tempPath()));
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 077, 0u);
        QCOMPARE(st.st_uid, ::geteuid());
        HandoverServer server;
        const QString token = server.serve({"/z"});
        QVERIFY(server.socketPath().startsWith(dir + "/"));
        auto f = fetchLater(token);
        QCOMPARE(wait(f).paths, QStringList{"/z"});
    }
}

QTEST_GUILESS_MAIN(HandoverTest)
#include "handover_test.moc"
