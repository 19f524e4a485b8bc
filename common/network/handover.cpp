/*
 * Hands a list of file paths from one process of a user to another over a local socket whose name
 * ends in a random decimal token. serve builds the whole length-prefixed payload once, listens
 * under a fresh token and writes that payload to each connecting peer with its own uid;
 * fetchHandover turns the token back into the socket path, checks the server's uid and reads until
 * parsePayload sees a complete list. Both sides find the path through handoverSocketPath, so they
 * meet only while they see the same runtime folder.
 */
#include "handover.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>

#include "common/base/secure.h"

namespace kuvo {

namespace {

const QByteArray kMagic = QByteArrayLiteral("KUVOHO1\n");
constexpr qsizetype kMaxPayload = qsizetype(64) << 20;
// A 64-bit number has at most 20 decimal digits, the length of the longest token newToken makes.
constexpr int kMaxTokenDigits = 20;
// sockaddr_un holds 108 bytes with the terminating NUL.
constexpr qsizetype kMaxSocketPath = 107;
const QString kSocketPrefix = QStringLiteral("kuvo-handover-");

// lstat does not follow links, so a symlink to a folder fails S_ISDIR; privateOnly also rejects
// any group or other permission bit.
bool ownedFolder(const QString& dir, bool privateOnly)
{
    struct stat st;
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (!privateOnly || (st.st_mode & 077) == 0);
}

bool fits(const QString& dir)
{
    // The longest socket path is folder, '/', the 14-character prefix and 20 digits, so the folder
    // may take at most 72 bytes.
    return QFile::encodeName(dir).size() + 1 + kSocketPrefix.size() + kMaxTokenDigits <= kMaxSocketPath;
}

void appendUint32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

enum class Parse { Complete, Incomplete, Malformed };

// Parses "KUVOHO1\n", count, then count times (length, bytes); big-endian lengths.
Parse parsePayload(const QByteArray& data, QStringList* paths)
{
    // Under 12 bytes the data stay incomplete while they are a prefix of the magic, such as
    // "KUVO", and are malformed otherwise.
    if (data.size() < kMagic.size() + 4)
        return kMagic.startsWith(data.left(kMagic.size())) ? Parse::Incomplete : Parse::Malformed;
    if (!data.startsWith(kMagic))
        return Parse::Malformed;
    qsizetype at = kMagic.size();
    const quint32 count = qFromBigEndian<quint32>(data.constData() + at);
    at += 4;
    QStringList out;
    // Paths "a" and "bc" make 8 + 4 + (4 + 1) + (4 + 2) = 23 bytes; every length is checked
    // against the bytes present before it is used.
    for (quint32 i = 0; i < count; ++i) {
        if (data.size() - at < 4)
            return Parse::Incomplete;
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
        at += 4;
        if (length > quint32(kMaxPayload))
            return Parse::Malformed;
        if (data.size() - at < qsizetype(length))
            return Parse::Incomplete;
        out << QFile::decodeName(data.mid(at, length));
        at += length;
    }
    // Bytes beyond the announced count make the payload malformed; paths is set only on a complete
    // parse.
    if (at != data.size())
        return Parse::Malformed;
    *paths = out;
    return Parse::Complete;
}

QString newToken()
{
    quint64 n = 0;
    randomBytes(&n, sizeof n);
    return QString::number(n);
}

} // namespace

QString handoverDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder must belong to this user but may be open to others; the fallback below
    // must also be private.
    if (!runtime.isEmpty() && fits(runtime) && ownedFolder(runtime, false))
        return runtime;
    const QString fallback =
        QDir::tempPath() + QStringLiteral("/kuvo-runtime-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(fallback);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else's folder, or one others may enter, is never used.
    return fits(fallback) && ownedFolder(fallback, true) ? fallback : QString();
}

QString handoverSocketPath(const QString& token)
{
    // Only 1 to 20 ASCII digits make a token, so no slash or dot can steer the path out of the
    // folder.
    if (token.isEmpty() || token.size() > kMaxTokenDigits)
        return {};
    for (QChar c : token)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    const QString dir = handoverDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + kSocketPrefix + token;
}

bool peerUid(qintptr socketDescriptor, uid_t* uid)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the credentials of the process at the other end of the socket; a short
    // answer counts as failure.
    if (socketDescriptor < 0 ||
        ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    *uid = cred.uid;
    return true;
}

HandoverServer::HandoverServer(QObject* parent) : QObject(parent), m_peerUid(::geteuid()) {}

HandoverServer::~HandoverServer()
{
    close();
}

QString HandoverServer::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

QString HandoverServer::serve(const QStringList& paths, QString* error)
{
    close();
    m_payload = kMagic;
    appendUint32(m_payload, quint32(paths.size()));
    for (const QString& p : paths) {
        const QByteArray native = QFile::encodeName(p);
        appendUint32(m_payload, quint32(native.size()));
        m_payload += native;
    }
    QString reason = QStringLiteral("no private folder for the hand-over socket");
    // Up to eight fresh tokens are tried; an empty path means no usable folder, which another
    // token cannot change.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString token = newToken();
        const QString path = handoverSocketPath(token);
        if (path.isEmpty())
            break;
        if (QFileInfo::exists(path)) {
            // listen() would silently take over a live socket: only a stale one is removed.
            QLocalSocket probe;
            probe.connectToServer(path);
            // A server answering within 200 ms belongs to a live hand-over, so another token is
            // drawn instead.
            if (probe.waitForConnected(200))
                continue;
            QLocalServer::removeServer(path);
        }
        auto* server = new QLocalServer(this);
        // UserAccessOption limits the socket file to this user; answer still checks every peer's
        // uid.
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(path)) {
            reason = server->errorString();
            delete server;
            continue;
        }
        connect(server, &QLocalServer::newConnection, this, &HandoverServer::answer);
        m_server = server;
        m_token = token;
        return token;
    }
    if (error)
        *error = reason;
    return {};
}

void HandoverServer::close()
{
    if (m_server) {
        m_server->close(); // also removes the socket file
        delete m_server;
        m_server = nullptr;
    }
    m_token.clear();
}

void HandoverServer::answer()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* client = m_server->nextPendingConnection();
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        uid_t uid = 0;
        // A peer whose uid cannot be read, or differs from this process's effective uid, gets
        // nothing.
        if (!peerUid(client->socketDescriptor(), &uid) || uid != m_peerUid) {
            client->abort();
            client->deleteLater();
            continue;
        }
        client->write(m_payload);
        // disconnectFromServer first lets pending bytes be written, so the payload is sent before
        // the connection closes.
        client->disconnectFromServer(); // after the list is written
        ++m_served;
        emit served();
    }
}

QStringList fetchHandover(const QString& token, int timeoutMs, QString* error, uid_t expectedPeerUid)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QStringList();
    };
    const QString path = handoverSocketPath(token.trimmed());
    if (path.isEmpty())
        return fail(QStringLiteral("not a hand-over token: %1").arg(token));
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("nothing is handed over under %1").arg(token));
    // One deadline covers connecting and every read, so timeoutMs bounds the whole fetch.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return fail(QStringLiteral("nothing is handed over under %1: %2").arg(token, socket.errorString()));
    uid_t uid = 0;
    // The server's uid must be the expected one, so a socket placed there by another user is not
    // read.
    if (!peerUid(socket.socketDescriptor(), &uid) || uid != expectedPeerUid) {
        socket.abort();
        return fail(QStringLiteral("the hand-over under %1 belongs to another user").arg(token));
    }
    QByteArray data;
    QStringList paths;
    for (;;) {
        data += socket.readAll();
        // Checked before parsing on each round, so a sender that never completes is stopped once
        // the data exceed 64 MiB.
        if (data.size() > kMaxPayload)
            return fail(QStringLiteral("the hand-over is too large"));
        switch (parsePayload(data, &paths)) {
        case Parse::Complete:
            return paths;
        case Parse::Malformed:
            return fail(QStringLiteral("the hand-over is not a list of files"));
        case Parse::Incomplete:
            break;
        }
        // The server closed with nothing left to read while the list is still incomplete.
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            return fail(QStringLiteral("the hand-over ended early"));
        if (deadline.hasExpired())
            return fail(QStringLiteral("the hand-over took too long"));
        // At least 1 ms, so the wait is never 0 or negative, whatever remainingTime returns.
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

} // namespace kuvo
