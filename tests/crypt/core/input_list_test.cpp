/*
 * Checks InputFileList's duplicate handling, the mode tags and their parsing, the container name
 * suggestion, and AddDirectoryTree over a small temporary tree. The scan tests share a fixture
 * with four regular files under "tree/" and one file in a sibling "outside/" folder that only
 * links can reach. Each scan test adds links, special files, locked folders or odd names to that
 * tree, then checks what the list holds and which items the scan reports as left out.
 * TreeScanHooks lets a test count yields, record each added path and ask the scan to stop.
 */
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypt/core/input_list.h"
#include "files_test_util.h"
#include "tests/support/permissions.h"

using namespace kuvo;
using kuvo::test::PermissionBitsApply;
using kuvo::test::writeFile;

namespace {

TEST(InputList, AddUniqueFileRefusesDuplicatesAndTheEmptyPath)
{
    InputFileList list;
    EXPECT_TRUE(list.AddUniqueFile("/a/b.txt"));
    EXPECT_FALSE(list.AddUniqueFile("/a/b.txt"));
    // Repeated slashes anywhere in the path are treated as a single separator.
    EXPECT_FALSE(list.AddUniqueFile("//a//b.txt")); // doubled separators count as one
    EXPECT_FALSE(list.AddUniqueFile("/a///b.txt"));
    EXPECT_FALSE(list.AddUniqueFile(""));
    EXPECT_TRUE(list.AddUniqueFile("/a/B.txt")); // case-sensitive
    EXPECT_TRUE(list.AddUniqueFile("//c//d"));
    // Entries keep the order they were added in and are stored with separators collapsed, so
    // "//c//d" is listed as "/c/d".
    EXPECT_EQ(list.entries(), (QStringList{"/a/b.txt", "/a/B.txt", "/c/d"}));
    list.removeAt(0);
    EXPECT_TRUE(list.AddUniqueFile("/a/b.txt")); // removed entries may come back
}

TEST(InputList, TagsTellTheMode)
{
    EXPECT_EQ(ModeOfTag(""), ListMode::Empty);
    EXPECT_EQ(ModeOfTag(FilesModeTag()), ListMode::Files);
    // A trailing slash is appended to the folder when the tag is made.
    EXPECT_EQ(DirectoryModeTag("/home/u/docs"), "v/home/u/docs/");
    EXPECT_EQ(ModeOfTag(DirectoryModeTag("/x")), ListMode::Directory);
    EXPECT_EQ(DirectoryOfTag("v/home/u/"), "/home/u/");
    // A one-letter tag carries no folder, so DirectoryOfTag gives an empty string.
    EXPECT_EQ(DirectoryOfTag("d"), "");

    InputFileList list;
    list.AddUniqueFile("/x/y");
    // The tag is set after the file is added; removing that last file below clears the mode again.
    list.setTag(DirectoryModeTag("/x/"));
    EXPECT_EQ(list.mode(), ListMode::Directory);
    list.removeAt(0); // the last entry gone: the list is empty again
    EXPECT_EQ(list.mode(), ListMode::Empty);
}

TEST(InputList, ContainerNameSuggestion)
{
    EXPECT_EQ(FolderOf("/home/u/docs/a.txt"), "/home/u/docs/");
    EXPECT_EQ(FolderOf("/a.txt"), "/");
    EXPECT_EQ(FolderOf("a.txt"), "");
    // A suggestion is the given folder plus eight lowercase letters or digits and ".kuvo".
    const QRegularExpression pattern("^/home/u/docs/[a-z0-9]{8}\\.kuvo$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString name = MakeContainerName("/home/u/docs/");
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
        seen.insert(name);
    }
    // All 50 calls must yield different names.
    EXPECT_EQ(seen.size(), 50);
}

class DirectoryScan : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString root;
    void SetUp() override
    {
        kuvo::test::useCryptCatalogueEnglish();
        // The "outside" folder sits next to the tree, so the scan can only reach it through the
        // links the tests add.
        root = tmp.path() + "/tree/";
        writeFile(root + "b.txt", "b");
        writeFile(root + "a/one.txt", "1");
        writeFile(root + "a/deep/two.txt", "2");
        writeFile(root + "c/three.txt", "3");
        writeFile(tmp.path() + "/outside/secret.txt", "s");
    }
};

TEST_F(DirectoryScan, AddsEveryFileDepthFirstInNameOrder)
{
    InputFileList list;
    int yields = 0;
    QStringList added;
    TreeScanHooks hooks;
    hooks.yield = [&] { ++yields; };
    hooks.added = [&](const QString& p) { added << p; };
    // Names are taken in sorted order and each folder is entered where its name sorts, so "a/deep"
    // comes before "a/one.txt".
    EXPECT_EQ(AddDirectoryTree(list, root, hooks).added, 4);
    const QStringList expected{root + "a/deep/two.txt", root + "a/one.txt", root + "b.txt",
                               root + "c/three.txt"};
    EXPECT_EQ(list.entries(), expected);
    EXPECT_EQ(added, expected);
    // At least one yield per file found.
    EXPECT_GE(yields, 4);
}

TEST_F(DirectoryScan, DoesNotFollowLinksOrTakeSpecialFiles)
{
    // "loop" points to its own parent, "away" to a folder outside the tree and "link.txt" to a
    // file outside it; following any of them would add files or loop.
    ASSERT_EQ(::symlink("..", QFile::encodeName(root + "a/loop").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.path() + "/outside").constData(),
                        QFile::encodeName(root + "away").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.path() + "/outside/secret.txt").constData(),
                        QFile::encodeName(root + "link.txt").constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "fifo").constData(), 0600), 0);
    InputFileList list;
    const TreeScan scan = AddDirectoryTree(list, root);
    EXPECT_EQ(list.size(), 4);
    for (const QString& e : list.entries())
        EXPECT_FALSE(e.contains("secret") || e.contains("loop") || e.contains("fifo")) << e.toStdString();
    // Nothing is left out without a word.
    QStringList told;
    for (const LeftOut& item : scan.leftOut)
        told << DescribeLeftOut(item);
    // Each item left out is reported as its path and a reason, in the order the scan met them.
    EXPECT_EQ(told, (QStringList{root + "a/loop: symbolic link, not followed",
                                 root + "away: symbolic link, not followed",
                                 root + "fifo: not a regular file (pipe, device or socket)",
                                 root + "link.txt: symbolic link, not followed"}));
}

TEST_F(DirectoryScan, FoldersThatCannotBeReadAreNamed)
{
    writeFile(root + "locked/hidden.txt", "h");
    writeFile(root + "nosearch/inner.txt", "i");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "locked").constData(), 0), 0);
    // Mode 0 hides the folder's listing, so the folder itself is reported; 0444 lets names be
    // listed but not opened, so the inner file is reported instead.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "nosearch").constData(), 0444), 0);
    InputFileList list;
    TreeScan scan;
    {
        // The scan runs only inside asUser's scope.
        PermissionBitsApply asUser;
        scan = AddDirectoryTree(list, root);
    }
    ::chmod(QFile::encodeName(root + "locked").constData(), 0700);
    ::chmod(QFile::encodeName(root + "nosearch").constData(), 0700);
    // Only the four fixture files are found; hidden.txt and inner.txt appear solely as left-out
    // items.
    EXPECT_EQ(list.size(), 4);
    QStringList told;
    for (const LeftOut& item : scan.leftOut)
        told << DescribeLeftOut(item);
    EXPECT_EQ(told, (QStringList{root + "locked: cannot be read (Permission denied)",
                                 root + "nosearch/inner.txt: cannot be read (Permission denied)"}));
}

// A name on disk that is not UTF-8 is kept as its bytes, so it can be opened again.
TEST_F(DirectoryScan, NamesThatAreNotUtf8KeepTheirBytes)
{
    const QByteArray odd = QFile::encodeName(root) + "caf\xE9.txt";
    // Created by its raw bytes because writeFile takes a QString path, and the name's bytes must
    // reach the disk exactly as written.
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    InputFileList list;
    AddDirectoryTree(list, root);
    // natives() holds the on-disk byte names, so the exact bytes are found there.
    EXPECT_TRUE(list.natives().contains(odd));
}

TEST_F(DirectoryScan, ChosenFolderMayBeALink)
{
    const QString link = tmp.path() + "/link-to-tree";
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(link).constData()), 0);
    InputFileList list;
    EXPECT_EQ(AddDirectoryTree(list, link).added, 4);
    // Paths keep the link's own path as their prefix rather than the resolved target.
    EXPECT_TRUE(list.entries().first().startsWith(link + "/"));
}

TEST_F(DirectoryScan, CancelStopsAtTheNextFolderAndKeepsWhatWasFound)
{
    InputFileList list;
    bool cancel = false;
    TreeScanHooks hooks;
    hooks.added = [&](const QString&) { cancel = true; };
    hooks.cancelled = [&] { return cancel; };
    // The flag is set by the first file added, while "a/deep" is being read.
    AddDirectoryTree(list, root, hooks);
    // The first file found sets the flag: folders entered later are skipped,
    // folders already open finish their files.
    EXPECT_EQ(list.entries(), (QStringList{root + "a/deep/two.txt", root + "a/one.txt", root + "b.txt"}));
}

} // namespace
