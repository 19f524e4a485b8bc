// kuvo's commands in-process, as tables of arguments -> exit code, stdout and
// stderr. The end-to-end tests start the real program; these cover every
// command's parsing, help and errors, and its work on small files.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/cli.h"
#include "cli/command.h"

using namespace kuvo::cli;

namespace {

// Holds what one in-process run left behind. The code starts at -1, so a run that never set it
// cannot pass for a success or a usage error.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

// Runs a command in-process on exact argument bytes. Three local buffers are installed as stdout,
// stderr and stdin, Run is called, and the text captured in the buffers is returned. Tests that
// need names that are not valid in the local encoding call this directly instead of kuvo.
Result kuvoNative(const QList<QByteArray>& native, const QByteArray& input = {})
{
    QBuffer out, err, in;
    in.setData(input);
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    in.open(QIODevice::ReadOnly);
    // The streams must be installed before Run, or the command's output would go to the real
    // terminal and never reach the buffers.
    useStreams(&out, &err, &in);
    Result r;
    r.code = Run(native);
    // The streams are reset before returning because the buffers are locals destroyed at the end
    // of this function, and any later write through them would reach a dead object.
    useStreams(nullptr, nullptr, nullptr);
    // Both captured streams are decoded as UTF-8, so expected messages in the tests compare as
    // QString text.
    r.out = QString::fromUtf8(out.data());
    r.err = QString::fromUtf8(err.data());
    return r;
}

// Converts each argument to the local 8-bit encoding, which is the form the program would get as
// its arguments from a shell, and then runs the command with those bytes.
Result kuvo(const QStringList& args, const QByteArray& input = {})
{
    QList<QByteArray> native;
    for (const QString& a : args)
        native << a.toLocal8Bit();
    return kuvoNative(native, input);
}

// Creates the parent folders first, so nested names such as tree/sub/b.txt can be written
// directly. A failed ASSERT here returns only from this helper, not from the calling test.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// When the file cannot be opened, this returns the text <missing>. A comparison then fails with a
// visible reason, and an absent file is not confused with an empty one.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// --- Parsing, help and usage errors ----------------------------------------------

struct UsageCase {
    // Used both as the GoogleTest instance name and by PrintTo, so it must be unique and made only
    // of letters, digits and underscores.
    const char* name;
    QStringList args;
    // In the table this is 0 for --help and --version and 2 for every usage error.
    int code;
    QString out; // stdout starts with this (is empty when this is)
    QString err; // stderr is exactly this (when not empty)
};

// GoogleTest finds this overload beside the parameter type. Failure messages then show only the
// case name instead of a byte dump of the whole struct.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, AnswersAsDocumented)
{
    const UsageCase& c = GetParam();
    // Each case runs with no stdin input.
    const Result r = kuvo(c.args);
    EXPECT_EQ(r.code, c.code) << r.err.toStdString();
    // Help text is long, so only its start is compared. An empty expectation instead demands that
    // nothing at all was printed.
    if (c.out.isEmpty())
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    else
        EXPECT_TRUE(r.out.startsWith(c.out)) << r.out.toStdString();
    // Stderr is compared exactly, so every character of an error message, including the trailing
    // "Try ... --help" line, is part of the contract.
    if (!c.err.isEmpty())
        EXPECT_EQ(r.err, c.err);
    else
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// The lambda names each instance by its name field. KUVO_VERSION is pasted next to string
// literals, so it must be defined as a string literal at build time.
INSTANTIATE_TEST_SUITE_P(
    Table, Usage,
    ::testing::Values(
        UsageCase{"noArguments", {}, 2, "Usage: kuvo COMMAND", ""},
        UsageCase{"help", {"--help"}, 0, "Usage: kuvo COMMAND", ""},
        UsageCase{"version", {"--version"}, 0, "kuvo (Kuvo Security Tools Lite) " KUVO_VERSION "\n", ""},
        UsageCase{"unknownCommand", {"bogus"}, 2, "", "kuvo: unknown command 'bogus'\nTry 'kuvo --help'.\n"},
        UsageCase{"unknownOption",
                  {"list", "--overwrite", "a.kuvo"},
                  2,
                  "",
                  "kuvo: list: Unknown option 'overwrite'.\nTry 'kuvo list --help'.\n"},
        UsageCase{"missingValue",
                  {"decrypt", "a.kuvo", "-C"},
                  2,
                  "",
                  "kuvo: decrypt: Missing value after '-C'.\nTry 'kuvo decrypt --help'.\n"},
        UsageCase{"encryptWithoutOutput",
                  {"encrypt", "a"},
                  2,
                  "",
                  "kuvo: encrypt: -o CONTAINER is required\nTry 'kuvo encrypt --help'.\n"},
        UsageCase{"encryptFilesAndDir",
                  {"encrypt", "-o", "c", "--dir", "d", "a"},
                  2,
                  "",
                  "kuvo: encrypt: give either FILE... or --dir FOLDER\nTry 'kuvo encrypt --help'.\n"},
        UsageCase{"testTwo",
                  {"test", "a", "b"},
                  2,
                  "",
                  "kuvo: test: give one CONTAINER\nTry 'kuvo test --help'.\n"},
        UsageCase{"textArgument",
                  {"encrypt-text", "stray"},
                  2,
                  "",
                  "kuvo: encrypt-text: unexpected argument 'stray'\nTry 'kuvo encrypt-text --help'.\n"},
        UsageCase{
            "eraseStrength",
            {"erase", "--strength", "hard", "f"},
            2,
            "",
            "kuvo: erase: unknown strength 'hard' (normal, once, twice, vsitr)\nTry 'kuvo erase --help'.\n"},
        // A second value would silently replace the first: a weaker erase, another folder.
        UsageCase{"strengthTwice",
                  {"erase", "-s", "vsitr", "-s", "normal", "f"},
                  2,
                  "",
                  "kuvo: erase: --strength is given more than once\nTry 'kuvo erase --help'.\n"},
        UsageCase{"dirTwice",
                  {"encrypt", "-o", "c", "--dir", "A", "--dir=B"},
                  2,
                  "",
                  "kuvo: encrypt: --dir is given more than once\nTry 'kuvo encrypt --help'.\n"},
        UsageCase{"outputTwice",
                  {"encrypt", "-o", "x", "--output", "y", "f"},
                  2,
                  "",
                  "kuvo: encrypt: --output is given more than once\nTry 'kuvo encrypt --help'.\n"},
        UsageCase{"eraseNothing",
                  {"erase", "--yes"},
                  2,
                  "",
                  "kuvo: erase: no file named\nTry 'kuvo erase --help'.\n"},
        // With no passphrase file and no terminal to ask on, nothing is asked.
        UsageCase{
            "noPassphrase",
            {"list", "a.kuvo"},
            2,
            "",
            "kuvo: no passphrase: give --passphrase-file PATH or run on a terminal\nTry 'kuvo --help'.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every command answers --help with its own usage line, options and exit codes.
TEST(Help, EveryCommandHasItsOwn)
{
    // Walks every registered command. Each one's --help must start with its own synopsis and
    // mention -h and the exit statuses. The top-level help must list that same synopsis, so a new
    // command fails here until both texts are written.
    for (const auto& command : Commands()) {
        const Result r = kuvo({command->name(), "--help"});
        EXPECT_EQ(r.code, 0) << command->name().toStdString();
        EXPECT_TRUE(r.out.startsWith("Usage: kuvo " + command->synopsis() + "\n")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("-h, --help")) << command->name().toStdString();
        EXPECT_TRUE(r.out.contains("Exit status:")) << command->name().toStdString();
        EXPECT_TRUE(kuvo({"--help"}).out.contains("kuvo " + command->synopsis()));
    }
}

// --- Work, in-process ------------------------------------------------------------

class Commands : public ::testing::Test {
protected:
    // The folder and everything in it are removed when the fixture ends. path() resolves a name
    // inside it, so tests never touch the working folder.
    QTemporaryDir tmp;
    QString path(const QString& name) const { return tmp.filePath(name); }
    // Path of the passphrase file written in SetUp. Its content ends in a newline, and every test
    // here passes this same file.
    QString pass;
    void SetUp() override
    {
        pass = path("pass");
        write(pass, "in-process 2024!\n");
    }
};

TEST_F(Commands, TextRoundTripWithBothFormsOfThePassphraseOption)
{
    // Non-ASCII, multi-line text through encrypt-text and back checks that stdin and stdout keep
    // UTF-8 intact. The spaced and the = forms of --passphrase-file must both be accepted.
    const Result enc = kuvo({"encrypt-text", "--passphrase-file", pass}, "Grüße\nzweite Zeile");
    ASSERT_EQ(enc.code, 0) << enc.err.toStdString();
    EXPECT_TRUE(enc.err.isEmpty());
    const Result dec = kuvo({"decrypt-text", "--passphrase-file=" + pass}, enc.out.toLatin1());
    ASSERT_EQ(dec.code, 0) << dec.err.toStdString();
    EXPECT_EQ(dec.out, QString::fromUtf8("Grüße\nzweite Zeile"));
}

TEST_F(Commands, FilesThroughEveryCommand)
{
    write(path("tree/a.txt"), "alpha");
    write(path("tree/sub/b.txt"), "beta");
    write(path("tree/sub/c.txt"), "gamma");
    const Result enc =
        kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", pass, "--dir", path("tree")});
    ASSERT_EQ(enc.code, 0) << enc.err.toStdString();

    // Each listing line is size, tab, then the path relative to the encrypted folder with /
    // separators. For example, "alpha" is 5 bytes and "beta" is 4.
    const Result list = kuvo({"list", path("c.kuvo"), "--passphrase-file", pass});
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, "5\ta.txt\n4\tsub/b.txt\n5\tsub/c.txt\n");

    const Result test = kuvo({"test", path("c.kuvo"), "--passphrase-file", pass});
    EXPECT_EQ(test.code, 0) << test.err.toStdString();
    EXPECT_TRUE(test.out.isEmpty());
    EXPECT_FALSE(QFile::exists(path("a.txt"))); // test writes nothing

    // Only the named entries, with either separator; a name that is not there fails the run.
    const Result some = kuvo(
        {"decrypt", path("c.kuvo"), "sub\\c.txt", "a.txt", "-C", path("out"), "--passphrase-file", pass});
    EXPECT_EQ(some.code, 0) << some.err.toStdString();
    EXPECT_EQ(read(path("out/a.txt")), "alpha");
    EXPECT_EQ(read(path("out/sub/c.txt")), "gamma");
    EXPECT_FALSE(QFile::exists(path("out/sub/b.txt")));
    const Result none =
        kuvo({"decrypt", path("c.kuvo"), "sub/nope.txt", "-C", path("out2"), "--passphrase-file", pass});
    EXPECT_EQ(none.code, 1);
    // A missing name exits with 1. It gets its own message plus a closing count line.
    EXPECT_EQ(none.err, "kuvo: sub/nope.txt: no entry of this name in the container\n"
                        "kuvo: 1 entries could not be restored:\n");

    // Nothing is overwritten without being asked, and with no terminal nothing is asked.
    const Result again = kuvo({"decrypt", path("c.kuvo"), "-C", path("out"), "--passphrase-file", pass});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains("already exists and was not overwritten")) << again.err.toStdString();
    EXPECT_EQ(
        kuvo({"decrypt", path("c.kuvo"), "-C", path("out"), "--passphrase-file", pass, "--overwrite"}).code,
        0);
}

TEST_F(Commands, TestNamesEveryEntryThatWouldNotRestore)
{
    // 26 bytes repeated 400 times gives 10400 highly compressible bytes for a.txt, followed by a
    // short b.txt.
    write(path("a.txt"), QByteArray("text that compresses well ").repeated(400));
    write(path("b.txt"), "short");
    ASSERT_EQ(
        kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", pass, path("a.txt"), path("b.txt")}).code,
        0);
    QByteArray c = read(path("c.kuvo"));
    c[100] = char(c[100] ^ 0x10); // inside the first record's stream
    write(path("c.kuvo"), c);
    const Result r = kuvo({"test", path("c.kuvo"), "--passphrase-file", pass});
    EXPECT_EQ(r.code, 1);
    // Only a.txt is reported, so test keeps checking the later entries after a damaged one and
    // counts only the failures.
    EXPECT_EQ(r.err, "kuvo: a.txt: the entry is damaged\nkuvo: 1 entries could not be restored:\n");
}

TEST_F(Commands, EraseLeavesLinkedFilesUnlessTold)
{
    write(path("h1"), "shared");
    ASSERT_TRUE(QFile::link(path("h1"), path("soft"))); // a symbolic link is only removed
    // h2 is a hard link to h1, so both names share one content. soft is a symbolic link to h1.
    ASSERT_EQ(::link(QFile::encodeName(path("h1")).constData(), QFile::encodeName(path("h2")).constData()),
              0);
    // Without --overwrite-linked, a file with another hard link is not touched. The run exits with
    // 1 and h2 still reads "shared".
    const Result left = kuvo({"erase", "--yes", "--strength", "once", path("h1")});
    EXPECT_EQ(left.code, 1);
    EXPECT_TRUE(left.err.contains("left alone: " + path("h1") + " shares its content with 1 other name"))
        << left.err.toStdString();
    EXPECT_EQ(read(path("h2")), "shared");
    const Result told = kuvo({"erase", "-y", "-s", "once", "--overwrite-linked", path("h1"), path("soft")});
    EXPECT_EQ(told.code, 0) << told.err.toStdString();
    // With the flag, h1's content is overwritten in place. The six bytes of "shared" read back
    // through h2 as six zero bytes after the "once" strength.
    EXPECT_EQ(read(path("h2")), QByteArray(6, '\0')); // the shared content was overwritten
    EXPECT_FALSE(QFile::exists(path("h1")));
}

// A name that is not UTF-8 reads as text that would name another file (its bytes
// become U+FFFD): anywhere but among the files to encrypt it is refused before
// anything is read, written or erased.
TEST_F(Commands, NamesThatAreNotUtf8AreRefusedBeforeAnythingIsTouched)
{
    const QByteArray dir = QFile::encodeName(tmp.path());
    // The odd name ends in the single byte 0xFF. The lookalike ends in the UTF-8 bytes of U+FFFD,
    // the text the odd byte decodes to.
    const QByteArray odd = dir + "/\xff", lookalike = dir + "/\xef\xbf\xbd";
    for (const QByteArray& name : {odd, lookalike}) {
        // QFile would take the odd name for its lookalike: write both by their bytes.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
        ::close(fd);
    }
    write(path("c.kuvo"), "not a container");
    const QByteArray pw = QFile::encodeName(pass);
    const QByteArray c = QFile::encodeName(path("c.kuvo"));
    // The expected messages show the odd byte escaped as \xFF, not as the replacement character.
    const QString shownOdd = tmp.path() + "/\\xFF";
    const QString tail = " is not UTF-8; only files to encrypt may have such names\n";
    // Each case puts the odd name in a different role: erase target, --output, --passphrase-file,
    // -C folder and container to list.
    const struct {
        QList<QByteArray> args;
        QString err;
    } cases[] = {
        {{"erase", "--yes", odd}, "kuvo: erase: '" + shownOdd + "'" + tail + "Try 'kuvo erase --help'.\n"},
        {{"encrypt", "-o", odd + ".kuvo", "--passphrase-file", pw, c},
         "kuvo: encrypt: the value '" + shownOdd + ".kuvo' of --output" + tail +
             "Try 'kuvo encrypt --help'.\n"},
        {{"encrypt", "-o", c + "2", "--passphrase-file", odd, c},
         "kuvo: encrypt: the value '" + shownOdd + "' of --passphrase-file" + tail +
             "Try 'kuvo encrypt --help'.\n"},
        {{"decrypt", c, "-C", odd, "--passphrase-file", pw},
         "kuvo: decrypt: the value '" + shownOdd + "' of -C" + tail + "Try 'kuvo decrypt --help'.\n"},
        {{"list", odd, "--passphrase-file", pw},
         "kuvo: list: '" + shownOdd + "'" + tail + "Try 'kuvo list --help'.\n"},
    };
    // The folder listing is taken once and compared after every case. This shows that no refused
    // command created or removed a name.
    const QStringList before = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const auto& t : cases) {
        const Result r = kuvoNative(t.args);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_EQ(r.err, t.err);
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
    // A folder holding such a name cannot be read as a list of names: nothing in it is erased.
    const Result folder = kuvoNative({"erase", "--yes", "-s", "once", dir});
    EXPECT_EQ(folder.code, 1);
    EXPECT_TRUE(folder.err.contains("kuvo: cannot erase '" + tmp.path() + "': cannot read the folder: "))
        << folder.err.toStdString();
    // Each file must still hold its own name. That proves neither was overwritten nor taken for
    // the other.
    for (const QByteArray& name : {odd, lookalike}) {
        char content[64] = {};
        const int fd = ::open(name.constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(QByteArray(content, int(::read(fd, content, sizeof content))), name);
        ::close(fd);
        ::unlink(name.constData()); // QTemporaryDir would not find the odd one by its text
    }
}

// A link is removed itself; the folder it leads to is entered only when named as
// one, with a slash at the end.
TEST_F(Commands, EraseTakesALinkToAFolderForTheLink)
{
    write(path("real/a.txt"), "important");
    ASSERT_TRUE(QFile::link(path("real"), path("lnk")));
    // Without a trailing slash the link itself is erased. The folder it leads to and a.txt inside
    // it stay as they were.
    const Result link = kuvo({"erase", "--yes", "-s", "once", path("lnk")});
    EXPECT_EQ(link.code, 0) << link.err.toStdString();
    EXPECT_FALSE(QFileInfo(path("lnk")).isSymLink());
    EXPECT_EQ(read(path("real/a.txt")), "important");

    ASSERT_TRUE(QFile::link(path("real"), path("lnk")));
    // With a trailing slash the folder behind the link is entered and its file erased, while the
    // link itself remains.
    const Result folder = kuvo({"erase", "--yes", "-s", "once", path("lnk") + "/"});
    EXPECT_EQ(folder.code, 0) << folder.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("real/a.txt")));
    EXPECT_TRUE(QFileInfo(path("lnk")).isSymLink());
}

// A link that leads nowhere is a name in use as well: it is replaced only when told.
TEST_F(Commands, ContainerNameHeldByADanglingLinkIsNotReplaced)
{
    write(path("in.txt"), "input");
    // c.kuvo is a symbolic link to a name that does not exist.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("c.kuvo")));
    const Result r = kuvo({"encrypt", "-o", path("c.kuvo"), "--passphrase-file", pass, path("in.txt")});
    EXPECT_EQ(r.code, 1);
    // encrypt counts the dangling link as an existing name and exits with 1. The link stays, and
    // nowhere is not created, so nothing was written through the link.
    EXPECT_TRUE(r.err.contains("already exists")) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("c.kuvo")).isSymLink());
    EXPECT_FALSE(QFile::exists(path("nowhere")));
}

} // namespace
