// Real small file systems and an unprivileged view of files, for fault tests
// that must hold when the tests run as root.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace kuvo::test {

// A small tmpfs mounted for the object's lifetime (needs the right to mount).
// Where it can, the test process first takes a mount namespace of its own, so
// a test that dies leaves no mount behind; the programs it starts share it.
class SmallDisk {
public:
    explicit SmallDisk(const QString& size = QStringLiteral("4m"));
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    qint64 freeBytes() const;
    QString why; // why it could not be mounted

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// While it lives, this thread checks file access as an unprivileged user
// (setfsuid), so permission bits hold even when the tests run as root.
class Unprivileged {
public:
    Unprivileged();
    ~Unprivileged();
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;
    bool active() const { return m_active; }
    static constexpr uid_t kUid = 65534;

private:
    bool m_active = false;
    bool m_switched = false;
};

// Runs work in a child process whose threads, all of them, are held to the
// permission bits even under root (it keeps the uid, but not the capabilities
// that override them), and gives back the bytes work returned. nullopt when
// the child could not be set up or did not report; *why then says what happened.
std::optional<QByteArray> inChildHeldToPermissions(const std::function<QByteArray()>& work, QString* why);

// The preloadable library that makes writes fail as on a full disk: a program
// started with its path in LD_PRELOAD and KUVO_FAULT_NOSPACE=FOLDER gets ENOSPC
// for every write into a regular file below FOLDER.
QString faultLibrary();

} // namespace kuvo::test
