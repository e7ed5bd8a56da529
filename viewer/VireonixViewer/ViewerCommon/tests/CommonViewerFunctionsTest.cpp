/*
 * Checks the path functions against a fixture of mounts whose first path part names the kind of
 * drive, and at the end against the real mount table. Table-driven cases cover the normal results;
 * separate steps cover relative paths, refused drives and the empty list. Each test builds its own
 * fixture, so the tests share no mount state.
 */
#include "../../../../platform/Platform/tests/MountFixture.h"

#include <viewercommon/CommonViewerFunctions.h>

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(CommonViewerFunctions, NetworkTestIsTrueOnlyWhenEveryPathLiesOnANetworkMount)
{
    vx::test::MountFixture mounts;
    const CommonViewerFunctions functions(mounts.table());
    struct Case
    {
        QStringList paths;
        bool network;
    };
    // One local path is enough for false, wherever it stands in the list. The case "share/local"
    // lies below a network mount but expects false, so the deeper mount has to decide.
    const Case cases[] = {
        {{}, true},
        {{"share/eeg/a.FDB"}, true},
        {{"share/a", "nfs/b", "ssh/c", "my share/d"}, true},
        {{"disk/a.FDB"}, false},
        {{"share/a", "disk/b"}, false},
        {{"share/local/a.FDB"}, false},
        {{"usb/a.FDB"}, false},
        {{"cd/a"}, false},
        {{"ram/a"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(",").toStdString());
        QStringList paths;
        for (const QString& p : c.paths)
            paths << mounts.path(p);
        EXPECT_EQ(functions.arePathsOnNetworkDrives(paths), c.network);
    }
}

TEST(CommonViewerFunctions, PathsComeBackAbsoluteWithTheRemovableDrivesReported)
{
    vx::test::MountFixture mounts;
    const CommonViewerFunctions functions(mounts.table());
    struct Case
    {
        QStringList paths;
        int result;
    };
    const Case cases[] = {
        {{"disk/data/a.edf"}, 0},
        {{"share/eeg/a.edf", "my share/b.edfe"}, 0},
        {{"disk/a.edf", "usb/b.edf"}, 1},
        {{"cd/a.edf"}, 1},
        {{"card/a.edf", "share/b.edf"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(",").toStdString());
        QStringList paths;
        // The entry "kept" is in both lists from the start, to show that results are appended and
        // earlier entries survive.
        QStringList expected{"kept"};
        for (const QString& p : c.paths) {
            paths << mounts.path(p);
            expected << mounts.path(p);
        }
        QStringList clean{"kept"};
        // A stale text that the call has to clear even when it succeeds.
        QString error = "old";
        EXPECT_EQ(functions.obtainNetworkCleanPaths(paths, clean, error), c.result);
        EXPECT_EQ(clean, expected);
        EXPECT_TRUE(error.isEmpty());
    }

    // A relative path comes back in its absolute form.
    QStringList clean;
    QString error;
    // The current directory belongs to the whole process, so it is put back right after the call,
    // before the result is checked.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(mounts.path("disk")));
    EXPECT_EQ(functions.obtainNetworkCleanPaths({"eeg/../a.edf"}, clean, error), 0);
    QDir::setCurrent(previous);
    EXPECT_EQ(clean, QStringList{mounts.path("disk/a.edf")});
    clean.clear();
    // The clean form drops "." and the doubled slash, and ".." takes "x" away, leaving
    // share/b.edf.
    EXPECT_EQ(functions.obtainNetworkCleanPaths({mounts.path("share/x/.//../b.edf")}, clean, error), 0);
    EXPECT_EQ(clean, QStringList{mounts.path("share/b.edf")});
}

TEST(CommonViewerFunctions, MemoryFileSystemsAndEmptyListsAreRefused)
{
    vx::test::MountFixture mounts;
    const CommonViewerFunctions functions(mounts.table());
    QStringList clean;
    QString error;
    EXPECT_EQ(functions.obtainNetworkCleanPaths({mounts.path("disk/a.edf"), mounts.path("ram/b.edf"),
                                                 mounts.path("disk/c.edf")},
                                                clean, error),
              -1);
    EXPECT_EQ(error, "CommonViewerFunctions::obtainNetworkCleanPaths - Unsupported Drive Type.\n");
    // Only the path before the refused one is there; the one after it was never reached.
    EXPECT_EQ(clean, QStringList{mounts.path("disk/a.edf")});

    clean.clear();
    EXPECT_EQ(functions.obtainNetworkCleanPaths({mounts.path("proc/1")}, clean, error), -1);
    EXPECT_EQ(error, "CommonViewerFunctions::obtainNetworkCleanPaths - Unsupported Drive Type.\n");

    // The list is still empty from the refused call above, and the error must now be the other
    // text.
    EXPECT_EQ(functions.obtainNetworkCleanPaths({}, clean, error), -1);
    EXPECT_EQ(error, "CommonViewerFunctions::obtainNetworkCleanPaths - No output generated.\n");
    EXPECT_TRUE(clean.isEmpty());
}

TEST(CommonViewerFunctions, TheSystemTableKnowsThisMachinesDisks)
{
    const CommonViewerFunctions functions;
    // Holds when the tests run from a directory on a local drive; started from a network mount,
    // this would fail.
    EXPECT_FALSE(functions.arePathsOnNetworkDrives({QDir::currentPath()}));
    QStringList clean;
    QString error;
    // The /proc file system is a pseudo file system on Linux, so the real table must report it as
    // unsupported.
    EXPECT_EQ(functions.obtainNetworkCleanPaths({"/proc/self/status"}, clean, error), -1);
}

} // namespace
