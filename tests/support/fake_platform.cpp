/*
 * Implements the scripted fakes: each dialog call is recorded first, then answered from the front
 * of the list the test filled, with defaults once a list runs dry; process starts are recorded and
 * answered per program. The free helpers install a program's catalogue and write or remove the
 * language file in the test's settings folder.
 */
#include "fake_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/core/catalogue.h"
#include "common/core/lang.h"

namespace kuvo::test {

// Records the message and runs onMessage before an answer is taken, so the hook sees each message
// even when answers is empty.
Answer FakeDialogs::message(QWidget*, const QString& title, const QString& text, Buttons buttons, MessageIcon)
{
    ShownMessage shown{title, text, buttons};
    messages << shown;
    if (onMessage)
        onMessage(shown);
    if (!answers.isEmpty())
        return answers.takeFirst();
    ++unscripted;
    // With no scripted answer, Yes for YesNo boxes and Ok for every other button set.
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

QString FakeDialogs::nextFile()
{
    // An empty list yields an empty string, which callers read as a cancel.
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString FakeDialogs::openFile(QWidget*, const QString& title, const QString& filter)
{
    calls << DialogCall{QStringLiteral("open"), title, filter};
    return nextFile();
}

QStringList FakeDialogs::openFiles(QWidget*, const QString& title, const QString& filter)
{
    calls << DialogCall{QStringLiteral("openMany"), title, filter};
    return filesAnswers.isEmpty() ? QStringList() : filesAnswers.takeFirst();
}

QString FakeDialogs::saveFile(QWidget*, const QString& title, const QString& filter)
{
    calls << DialogCall{QStringLiteral("save"), title, filter};
    return nextFile();
}

QString FakeDialogs::browseFolder(QWidget*, const QString& title)
{
    calls << DialogCall{QStringLiteral("folder"), title, QString()};
    return nextFile();
}

QStringList FakeDialogs::texts() const
{
    QStringList t;
    for (const auto& m : messages)
        t << m.text;
    return t;
}

StartResult FakeProcessStarter::start(const QString& program, const QStringList& arguments)
{
    started << StartedProcess{program, arguments};
    // Programs without an entry get a default-constructed StartResult.
    return results.value(program, StartResult{});
}

void useCatalogue(const QString& program, qint16 langOffset)
{
    setActiveCatalogue(Catalogue::fromResource(QStringLiteral(":/catalogue/%1.tsv").arg(program)));
    LangOffset = langOffset;
}

void writeLangFileBytes(const QByteArray& bytes)
{
    QDir().mkpath(settingsDir());
    QFile f(langFilePath());
    // A short write counts as failure too; qFatal ends the test process.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(langFilePath()));
}

void removeLangFile()
{
    QFile::remove(langFilePath());
}

} // namespace kuvo::test
