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
    QStringList resolved{"kept"};
    QString error = "old";
    bool local = false;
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

} // namespace
