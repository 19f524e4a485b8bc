// Inputs that change while a run encrypts: one that vanishes, becomes
// unreadable or is replaced by a link after the run began. Nothing is stored
// that was not asked for, nothing is left out without a word, and the
// container stays sound. Runs in a child held to the permission bits, so an
// unreadable file stays unreadable when the tests run as root.
#include <QDataStream>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypt/core/decrypt_files.h"
#include "crypt/core/encrypt_files.h"
#include "crypt/core/input_list.h"
#include "files_test_util.h"
#include "tests/support/fault_env.h"

using namespace kuvo;
using namespace kuvo::test;

namespace {

enum class Change { Vanishes, BecomesUnreadable, BecomesALink };
enum class Which {
    Later,  // an entry the run has not opened yet
    Current // the entry being read
};

struct FaultCase {
    const char* name;
    Change change;
    Which which;
    bool directoryMode;
    // Files mode, the inputs listed by scanning their folder, and the change made
    // between listing and the run.
    bool scanned = false;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Outcome {
    int status = -1;
    std::vector<std::uint32_t> entrySizes;
    QStringList errors;
    bool changed = false; // the change was made while the run went on
};

class InputFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    QTemporaryDir tmp;
    QString dir;
    CipherKey key = keyOf(u"inputs that move");
    QByteArray big = noise(8 << 20, 71), later = prose(30000, 72), last = prose(4000, 73);
    QByteArray secret = "the bytes of a file nobody listed";

    void SetUp() override
    {
        useCryptCatalogueEnglish();
        dir = tmp.path() + "/";
        writeFile(dir + "in/big.bin", big);
        writeFile(dir + "in/later.txt", later);
        writeFile(dir + "in/last.txt", last);
        writeFile(dir + "secret.txt", secret);
    }

    void makeChange(const QString& path, Change change)
    {
        const QByteArray native = QFile::encodeName(path);
        switch (change) {
        case Change::Vanishes:
            ::unlink(native.constData());
            break;
        case Change::BecomesUnreadable:
            ::chmod(native.constData(), 0);
            break;
        case Change::BecomesALink:
            ::unlink(native.constData());
            [[maybe_unused]] int rc =
                ::symlink(QFile::encodeName(dir + "secret.txt").constData(), native.constData());
            break;
        }
    }

    // The run, in a child process; what it reported.
    std::optional<Outcome> encrypt(const FaultCase& c, QString* why)
    {
        const QString victim = dir + (c.which == Which::Current ? "in/big.bin" : "in/later.txt");
        const auto bytes = inChildHeldToPermissions(
            [&] {
                FakeUi ui;
                bool changed = false;
                ui.onYield = [&] {
                    if (!changed && ui.started.size() == 1) {
                        makeChange(victim, c.change);
                        changed = true;
                    }
                };
                const QStringList entries{dir + "in/big.bin", dir + "in/later.txt", dir + "in/last.txt"};
                const QString tag = c.directoryMode ? DirectoryModeTag(dir + "in/") : FilesModeTag();
                EncryptRequest request{entries, tag, dir + "c.kuvo"};
                if (c.scanned) {
                    InputFileList list;
                    AddDirectoryTree(list, dir + "in/");
                    list.setTag(FilesModeTag());
                    request = RequestFor(list, dir + "c.kuvo");
                    // Between listing and the run, as when the window's list waits for a click.
                    makeChange(victim, c.change);
                    changed = true;
                }
                CRijndael cipher;
                const EncryptResult r = EncryptFiles(request, key, cipher, ui);
                QByteArray out;
                QDataStream s(&out, QIODevice::WriteOnly);
                s << int(r.status) << QList<quint32>(r.entrySizes.begin(), r.entrySizes.end()) << ui.errors
                  << changed;
                return out;
            },
            why);
        if (!bytes)
            return std::nullopt;
        Outcome o;
        QDataStream s(*bytes);
        QList<quint32> sizes;
        s >> o.status >> sizes >> o.errors >> o.changed;
        o.entrySizes.assign(sizes.begin(), sizes.end());
        return o;
    }
};

TEST_P(InputFaults, NothingUnaskedIsStoredAndNothingLeftOutSilently)
{
    const FaultCase& c = GetParam();
    QString why;
    const auto o = encrypt(c, &why);
    ASSERT_TRUE(o) << why.toStdString();
    ASSERT_TRUE(o->changed) << "the run gave no chance to change the input midway";
    ASSERT_EQ(o->status, int(EncryptResult::Status::Done)) << o->errors.join('\n').toStdString();
    ASSERT_EQ(o->entrySizes.size(), 3u);

    const QString changedPath = dir + (c.which == Which::Current ? "in/big.bin" : "in/later.txt");
    // A scan lists the folder in name order: big.bin, last.txt, later.txt.
    const int changedIndex = c.which == Which::Current ? 0 : c.scanned ? 2 : 1;
    const bool stored = o->entrySizes[std::size_t(changedIndex)] > 0;
    // What no longer is a readable file when the run comes to it cannot be stored.
    if (c.which == Which::Later) {
        EXPECT_FALSE(stored);
    }
    if (!stored) {
        ASSERT_EQ(o->errors.size(), 1) << o->errors.join('\n').toStdString();
        EXPECT_TRUE(o->errors[0].contains(changedPath)) << o->errors[0].toStdString();
    } else {
        EXPECT_TRUE(o->errors.isEmpty()) << o->errors.join('\n').toStdString();
    }

    // The container is sound, holds every other entry whole, and never the link's target.
    FakeUi ui;
    CRijndael cipher;
    const DecryptResult restored = DecryptContainer({dir + "c.kuvo", dir + "out/", true}, key, cipher, ui);
    EXPECT_EQ(restored.status, DecryptResult::Status::Done) << ui.errors.join('\n').toStdString();
    std::map<QString, QByteArray> expected{{"big.bin", big}, {"later.txt", later}, {"last.txt", last}};
    if (!stored)
        expected.erase(QFileInfo(changedPath).fileName());
    EXPECT_EQ(treeOf(dir + "out"), expected);
    for (const auto& [name, content] : treeOf(dir + "out"))
        EXPECT_NE(content, secret) << name.toStdString();

    // The inputs nobody touched are as they were.
    EXPECT_EQ(readFile(dir + "in/last.txt"), last);
    EXPECT_EQ(readFile(dir + "secret.txt"), secret);
    if (c.which == Which::Later) {
        EXPECT_EQ(readFile(dir + "in/big.bin"), big);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputFaults,
    ::testing::Values(FaultCase{"laterVanishes", Change::Vanishes, Which::Later, false},
                      FaultCase{"laterBecomesUnreadable", Change::BecomesUnreadable, Which::Later, false},
                      FaultCase{"laterBecomesALinkInATree", Change::BecomesALink, Which::Later, true},
                      FaultCase{"laterBecomesALinkInAScannedFolder", Change::BecomesALink, Which::Later,
                                false, true},
                      // The open file is read to its end, or dropped with a word: never half of it.
                      FaultCase{"currentVanishes", Change::Vanishes, Which::Current, false},
                      FaultCase{"currentBecomesUnreadable", Change::BecomesUnreadable, Which::Current, false},
                      FaultCase{"currentBecomesALinkInATree", Change::BecomesALink, Which::Current, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
