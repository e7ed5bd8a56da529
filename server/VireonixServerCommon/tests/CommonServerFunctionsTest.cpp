/*
 * Checks the process count against real child processes, and the path classification against both
 * the real system and a mount table supplied by a fixture. The first test starts the same program
 * twice and expects the answer to turn true only with the second instance. The path tests compare
 * the return code, the appended list, the error text and the local-drive flag, since callers get
 * all four from one call.
 */
#include "../../../platform/Platform/tests/MountFixture.h"

#include <vireonixservercommon/CommonServerFunctions.h>

#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(CommonServerFunctions, SingleInstanceCountsThisProgramOnly)
{
    const QString name = QStringLiteral("ServerCommonSleeper");
    EXPECT_FALSE(isApplicationRunning(name));
    QProcess first;
    first.start(vx::programFilePath(name), {"20"});
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_FALSE(isApplicationRunning(name + ".exe")); // one instance: itself
    QProcess second;
    second.start(vx::programFilePath(name), {"20"});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(isApplicationRunning(name + ".exe"));
    EXPECT_TRUE(isApplicationRunning(name));
    // File names are case-sensitive here, so no such program is found; a name with a slash is
    // refused before any lookup.
    EXPECT_FALSE(isApplicationRunning(name.toUpper()));
    EXPECT_FALSE(isApplicationRunning("../bin/" + name));
    for (QProcess* p : {&first, &second}) {
        p->kill();
        p->waitForFinished();
    }
    EXPECT_FALSE(isApplicationRunning(name));
}

TEST(CommonServerFunctions, PathsAreTakenAsTheyAre)
{
    vx::test::TempDataFolder data;
    QDir().mkpath(data.filePath("cache/sub"));
    // The old entry and the old text show that results are appended and that the error text is
    // cleared.
    QStringList resolved{"kept"};
    QString error = "old";
    bool local = false;
    // cache/new does not exist, but its folder does, which is enough.
    EXPECT_EQ(resolveNetworkPaths({data.filePath("cache/sub"), data.filePath("cache/new")}, resolved, error, local), 0);
    EXPECT_EQ(resolved, (QStringList{"kept", data.filePath("cache/sub"), data.filePath("cache/new")}));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(local);

    resolved.clear();
    EXPECT_EQ(resolveNetworkPaths({data.filePath("nothing/here")}, resolved, error, local), -1);
    EXPECT_EQ(error, "Directory not existing or not reachable.\n");
    EXPECT_EQ(resolveNetworkPaths({}, resolved, error, local), -1);
    EXPECT_EQ(error, "No output generated.\n");
}

// Network mounts are not local drives; removable devices and optical discs give 1.
TEST(CommonServerFunctions, PathsAreClassifiedOnTheMountTable)
{
    vx::test::MountFixture mounts;
    struct Case
    {
        QStringList paths;
        int result;
        bool onLocalDrive;
    };
    // One local path is enough for true, and one removable path for 1: "share/a.edf" with
    // "usb/b.edf" gives both. "share/local" counts as local although the share around it does not.
    const Case cases[] = {
        {{"disk/a.edf"}, 0, true},
        {{"share/a.edf"}, 0, false},
        {{"nfs/a.edf", "ssh/b.edf", "my share/c.edf"}, 0, false},
        {{"share/local/a.edf"}, 0, true},
        {{"share/a.edf", "usb/b.edf"}, 1, true},
        {{"card/a.edf"}, 1, true},
        {{"cd/a.edf"}, 1, true},
        {{"ram/a.edf", "proc/b"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(",").toStdString());
        QStringList paths;
        QStringList expected;
        for (const QString& p : c.paths) {
            paths << mounts.path(p);
            expected << mounts.path(p);
        }
        QStringList resolved;
        QString error;
        // Starts as the opposite of the expected value, so a call that left it untouched would
        // fail.
        bool local = !c.onLocalDrive;
        EXPECT_EQ(resolveNetworkPaths(paths, resolved, error, local, mounts.table()), c.result);
        EXPECT_EQ(resolved, expected);
        EXPECT_EQ(local, c.onLocalDrive);
        EXPECT_TRUE(error.isEmpty());
    }
}

} // namespace
