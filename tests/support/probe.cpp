// The test probe: a shared library that the end-to-end tests preload into the real
// programs (LD_PRELOAD). When KUVO_TEST_PROBE names a file, the program rewrites it a
// few times a second with its visible windows and their named, visible controls.
// The programs themselves carry none of this.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Controls whose text is a secret: never written, only whether they hold anything.
bool isSecret(const QLineEdit* e)
{
    return e->echoMode() != QLineEdit::Normal || e->objectName() == QLatin1String("TxtCode");
}

QString controlText(const QWidget* w)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text() + (b->isCheckable() && b->isChecked() ? QStringLiteral(" [checked]") : QString());
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        if (isSecret(e))
            return e->text().isEmpty() ? QString() : QStringLiteral("[hidden]");
        return e->text();
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* list = qobject_cast<const QListWidget*>(w)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items.join(QLatin1String(" | "));
    }
    return {};
}

// Written beside the target under a fresh name (O_EXCL, never through a link), 0600,
// then renamed over it, so a reader never sees half a snapshot and nobody else can read it.
void writePrivately(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp." + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done != bytes.size() || std::rename(temp.constData(), target.constData()) != 0)
        ::unlink(temp.constData());
}

// With KUVO_TEST_PROBE_GEOMETRY set, each control line ends in "\t@x,y,w,h" (screen
// pixels), so a test under a private X server can click a control by its name.
void writeProbe(const QString& path, bool geometry)
{
    QString out;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* win : windows) {
        if (!win->isVisible())
            continue;
        out += QStringLiteral("window %1\t%2\n").arg(win->objectName(), win->windowTitle());
        for (QWidget* w : win->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) ||
                !w->isVisible())
                continue;
            QString text = controlText(w);
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            out += QStringLiteral("  %1\t%2\t%3")
                       .arg(w->objectName(), w->isEnabled() ? "enabled" : "disabled", text);
            if (geometry) {
                const QPoint at = w->mapToGlobal(QPoint(0, 0));
                out +=
                    QStringLiteral("\t@%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
            }
            out += QLatin1Char('\n');
        }
    }
    writePrivately(path, out.toUtf8());
}

void startProbe()
{
    const QString path = qEnvironmentVariable("KUVO_TEST_PROBE");
    // Only window programs are watched; kuvo (a QCoreApplication) is left alone.
    if (path.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* timer = new QTimer(qApp);
    const bool geometry = !qEnvironmentVariableIsEmpty("KUVO_TEST_PROBE_GEOMETRY");
    QObject::connect(timer, &QTimer::timeout, qApp, [path, geometry] { writeProbe(path, geometry); });
    timer->start(200);
}

// Runs inside the application's constructor; the timer starts once the event loop runs.
void scheduleProbe()
{
    QTimer::singleShot(0, startProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleProbe)
