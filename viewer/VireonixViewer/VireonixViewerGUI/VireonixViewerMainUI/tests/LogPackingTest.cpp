/*
 * Writes small log folders into temporary directories, runs zipLogFolder over them and reads the
 * resulting archives back with QuaZip to compare names, order and bytes. The limit in the third
 * argument, the return value and the numbered archive names are checked together, since a split
 * shows in all three. The last test also records log output, because a file that cannot be opened
 * shows as a warning plus an empty entry rather than as a missing archive. Each test owns its
 * QTemporaryDir, so the archives have to be read before the test ends.
 */
#include <vireonixviewermainuicore/LogPacking.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Entry
{
    QString name;
    QByteArray bytes;
};

// Keeps the order in which the entries are stored, which the tests compare by index. An archive
// that cannot be opened gives an empty list, just like an empty archive, so a test that expects no
// entries has to check separately that the file exists.
std::vector<Entry> entriesOf(const QString& archive)
{
    std::vector<Entry> entries;
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        // An entry that cannot be opened is left out, so it shows as a wrong count in the caller.
        if (file.open(QIODevice::ReadOnly))
            entries.push_back({file.getActualFileName(), file.readAll()});
    }
    return entries;
}

QByteArray content(char c, int size)
{
    return QByteArray(size, c);
}

} // namespace

TEST(LogPacking, ViewerLogsInNameOrderSplitAfterTheLimitIsPassed)
{
    QTemporaryDir dir;
    const QString logs = dir.filePath("Log");
    // Other programs' logs around and between the viewer's, the last entry among them.
    ASSERT_TRUE(vx::test::writeFile(logs + "/Fetchwell_1.log", content('f', 500)));
    // Written in the order b, A, c, so that creation order cannot pass for name order. The
    // lower-case name in the next line must be left out, which makes the prefix match
    // case-sensitive.
    ASSERT_TRUE(vx::test::writeFile(logs + "/Vireonix Viewer_b.log", content('b', 6000)));
    ASSERT_TRUE(vx::test::writeFile(logs + "/vireonix viewer_x.log", content('x', 50)));
    ASSERT_TRUE(vx::test::writeFile(logs + "/Vireonix Viewer_A.log", content('a', 6000)));
    ASSERT_TRUE(vx::test::writeFile(logs + "/Vireonix Viewer_c.log", content('c', 6000)));
    ASSERT_TRUE(vx::test::writeFile(logs + "/Zebra_1.log", content('z', 500)));
    // A folder with the matching prefix must not become an entry.
    QDir().mkpath(logs + "/Vireonix Viewer_folder");

    // The maximum request size of 1000 gives a limit of 10000 bytes: after the first file
    // 6000 bytes are not above it, after the second 12000 are.
    const auto archives = zipLogFolder(logs, dir.filePath("ViewerLog.zip"), 10 * 1000);
    ASSERT_EQ(archives.size(), 2u);
    EXPECT_EQ(archives[0], dir.filePath("ViewerLog1.zip"));
    EXPECT_EQ(archives[1], dir.filePath("ViewerLog2.zip"));

    const auto first = entriesOf(archives[0]);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].name, "Vireonix Viewer_A.log");
    EXPECT_EQ(first[0].bytes, content('a', 6000));
    EXPECT_EQ(first[1].name, "Vireonix Viewer_b.log");
    EXPECT_EQ(first[1].bytes, content('b', 6000));
    const auto second = entriesOf(archives[1]);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].name, "Vireonix Viewer_c.log");
    EXPECT_EQ(second[0].bytes, content('c', 6000));
}

TEST(LogPacking, OneArchiveWhenEverythingFitsAndOneEmptyWithoutLogs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(vx::test::writeFile(dir.filePath("Log/Vireonix Viewer_1.log"), "one"));
    ASSERT_TRUE(vx::test::writeFile(dir.filePath("Log/Vireonix Viewer_2.log"), "two"));
    // Six bytes in all stay far below the limit, so no second archive is started.
    auto archives = zipLogFolder(dir.filePath("Log"), dir.filePath("ViewerLog.zip"), 10000000);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(entriesOf(archives[0]).size(), 2u);

    // No log folder at all: one archive with nothing in it.
    archives = zipLogFolder(dir.filePath("Missing"), dir.filePath("Other.zip"), 10000000);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(QFile::exists(archives[0]));
    EXPECT_TRUE(entriesOf(archives[0]).empty());
}

TEST(LogPacking, AnUnreadableLogWarnsAndPackingGoesOn)
{
    QTemporaryDir dir;
    const QString logs = dir.filePath("Log");
    ASSERT_TRUE(vx::test::writeFile(logs + "/Vireonix Viewer_1.log", "first"));
    ASSERT_TRUE(vx::test::writeFile(logs + "/Vireonix Viewer_3.log", "third"));
    const QString unreadable = logs + "/Vireonix Viewer_2.log";
    if (geteuid() == 0) {
        // Permissions do not stop root: a file of a process it may not inspect.
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc/1/mem"), unreadable));
        // Some systems do let root open the link target, and then nothing here would provoke the
        // warning, so the test is skipped.
        QFile probe(unreadable);
        if (probe.open(QIODevice::ReadOnly))
            GTEST_SKIP() << "no file here that this user cannot open";
    } else {
        ASSERT_TRUE(vx::test::writeFile(unreadable, "second"));
        // The empty set of flags takes away every permission, the owner's read right included.
        ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
    }
    // Has to exist before the call, since it is to catch a warning issued during it.
    vx::test::LogCapture log;
    const auto archives = zipLogFolder(logs, dir.filePath("ViewerLog.zip"), 10000000);
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixWindow::zipFilesInDir()"), QtWarningMsg)) << log.joined().toStdString();
    ASSERT_EQ(archives.size(), 1u);
    const auto entries = entriesOf(archives[0]);
    // The unreadable file keeps its place as an entry without bytes, so the third log stays at
    // index 2.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].bytes, "first");
    EXPECT_TRUE(entries[1].bytes.isEmpty());
    EXPECT_EQ(entries[2].bytes, "third");
}
