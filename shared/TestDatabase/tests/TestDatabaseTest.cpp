#include <testdatabase/TestDatabase.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t deadPid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

bool isMountPoint(const QString& path)
{
    QFile mounts("/proc/self/mounts");
    return mounts.open(QIODevice::ReadOnly) && mounts.readAll().contains(" " + QFile::encodeName(path) + " ");
}

} // namespace

// A test process killed at its time-out leaves its small file system mounted and its server
// folder behind; the next process that makes either cleans them up, and keeps those of live ones.
TEST(TestDatabaseHarness, LeftoversOfDeadProcessesAreCleanedUpAndThoseOfLiveOnesKept)
{
    const QString temp = QDir::tempPath();
    const QString dead = QString::number(deadPid());
    const QString deadMount = temp + "/vxsmallfs-" + dead + "-leftover";
    const QString deadServer = temp + "/vxmdb-" + dead + "-leftover";
    const QString liveServer = temp + "/vxmdb-" + QString::number(getppid()) + "-inuse";
    for (const QString& folder : {deadMount, deadServer, liveServer})
        ASSERT_TRUE(QDir().mkpath(folder + "/data"));
    QFile(deadServer + "/data/ibdata1").open(QIODevice::WriteOnly);
    const bool mounted = ::mount("tmpfs", QFile::encodeName(deadMount).constData(), "tmpfs", 0, "size=1048576") == 0;

    vx::test::SmallFileSystem small(1024 * 1024);

    EXPECT_FALSE(isMountPoint(deadMount));
    EXPECT_FALSE(QFileInfo::exists(deadMount));
    EXPECT_FALSE(QFileInfo::exists(deadServer));
    EXPECT_TRUE(QFileInfo::exists(liveServer + "/data"));
    if (mounted) {
        EXPECT_TRUE(small.isMounted()) << small.failure().toStdString();
    }
    QDir(liveServer).removeRecursively();
    if (isMountPoint(deadMount))
        ::umount2(QFile::encodeName(deadMount).constData(), MNT_DETACH);
}

// Servers of one process start from the same installed template and run side by side.
TEST(TestDatabaseHarness, TwoServersStartFromTheTemplateAndRestart)
{
    QString skip;
    if (!vx::test::MariaDbServer::binariesAvailable(&skip))
        GTEST_SKIP() << skip.toStdString();
    vx::test::MariaDbServer first;
    vx::test::MariaDbServer second;
    QString error;
    ASSERT_TRUE(first.start(&error)) << error.toStdString();
    ASSERT_TRUE(second.start(&error)) << error.toStdString();
    EXPECT_NE(first.port(), second.port());
    ASSERT_TRUE(first.createDatabase("vx_same", &error)) << error.toStdString();
    ASSERT_TRUE(second.createDatabase("vx_same", &error)) << error.toStdString();
    first.stop();
    ASSERT_TRUE(first.start(&error)) << error.toStdString();
    EXPECT_FALSE(first.createDatabase("vx_same", &error)); // its data survived the restart
}

// A folder too deep for a Unix socket's path: the socket lies in a short folder of its own,
// which goes with the server. A server that cannot start says so with its log, which is kept.
TEST(TestDatabaseHarness, DeepFolderGetsAShortSocketAndAFailedStartKeepsTheServersLog)
{
    QString skip;
    if (!vx::test::MariaDbServer::binariesAvailable(&skip))
        GTEST_SKIP() << skip.toStdString();
    QTemporaryDir parent;
    const QString deep = parent.filePath(QString(90, 'd'));
    ASSERT_TRUE(QDir().mkpath(deep));
    QString socketFolder;
    {
        vx::test::MariaDbServer server(deep);
        EXPECT_LE(QFile::encodeName(server.socketPath()).size(), 107);
        socketFolder = QFileInfo(server.socketPath()).absolutePath();
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.createDatabase("vx_deep", &error)) << error.toStdString();

        // Without its system tables the server ends at start.
        server.stop();
        const QStringList data = QDir(deep).entryList({"vxmdb-*"}, QDir::Dirs);
        ASSERT_EQ(data.size(), 1);
        ASSERT_TRUE(QDir(deep + "/" + data.first() + "/data/mysql").removeRecursively());
        EXPECT_FALSE(server.start(&error));
        const QRegularExpression kept("The server's log is kept in (\\S+\\.log);");
        const QRegularExpressionMatch match = kept.match(error);
        ASSERT_TRUE(match.hasMatch()) << error.toStdString();
        QFile log(match.captured(1));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("mysql")) << error.toStdString();
        EXPECT_EQ(server.startError(), error);
        log.remove();
    }
    EXPECT_FALSE(QFileInfo::exists(socketFolder));
}
