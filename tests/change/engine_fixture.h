// The erase engine's test fixture: a temporary folder, a recording UI and a
// recording pass writer, the English catalogue and a clock that says noon.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "change/core/delvsitr.h"
#include "common/core/catalogue.h"
#include "common/core/lang.h"
#include "engine_support.h"

namespace kuvo::test {

constexpr qint64 kNoon = 12LL * 3600 * 1000; // throw-away number 216000

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kuvo::setActiveCatalogue(kuvo::Catalogue::fromResource(":/catalogue/change.tsv"));
        kuvo::LangOffset = kuvo::kOffsetEnglish;
        ASSERT_TRUE(dir.isValid());
        options.writer = &writer;
        options.msecsSinceMidnight = [] { return kNoon; };
        writer.chunkSize = 4096; // several chunks per pass
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString make(const QString& name, const QByteArray& content)
    {
        const QString p = path(name);
        EXPECT_TRUE(writeFile(p, content));
        return p;
    }
    QStringList folder() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    change::EraseReport run(QStringList list, change::Strength strength)
    {
        change::EraseReport r = change::DelVSITR(list, strength, ui, options);
        EXPECT_TRUE(list.isEmpty());
        return r;
    }

    QTemporaryDir dir;
    RecordingUi ui;
    RecordingWriter writer;
    change::EraseOptions options;
};

// Bytes that differ from every pass pattern.
inline QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray b(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = char(0x20 + (seed >> 16) % 0x50);
    }
    return b;
}

inline QByteArray sample(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

} // namespace kuvo::test
