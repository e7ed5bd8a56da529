#include <testsupport/ProcessGuard.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using vx::test::ProcessGuard;

bool running(pid_t pid)
{
    // A zombie has no environment and no command line left.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return ::kill(pid, 0) == 0 && cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
}

// Starts a detached shell (a session of its own, parent gone) that starts a sleeper in the
// background and writes both pids into `pidFile`.
QList<pid_t> startDetachedTree(const QString& pidFile)
{
    const QString script = QStringLiteral("sleep 300 & echo $$ $! > '%1.new'; mv '%1.new' '%1'; wait").arg(pidFile);
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}))
        return {};
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(pidFile) && timer.elapsed() < 20000)
        QThread::msleep(10);
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<pid_t> pids;
    for (const QByteArray& pid : file.readAll().simplified().split(' '))
        pids << static_cast<pid_t>(pid.toInt());
    return pids;
}

} // namespace

TEST(ProcessGuard, DetachedProcessesAndTheirChildrenEndWithTheGuard)
{
    QTemporaryDir dir;
    QList<pid_t> pids;
    {
        ProcessGuard guard;
        pids = startDetachedTree(dir.filePath(QStringLiteral("pids")));
        ASSERT_EQ(pids.size(), 2);
        for (const pid_t pid : pids) {
            EXPECT_TRUE(running(pid));
            EXPECT_NE(getppid(), pid);
        }
        EXPECT_EQ(ProcessGuard::marked(guard.mark()).size(), 2u);
    }
    for (const pid_t pid : pids)
        EXPECT_FALSE(running(pid)) << pid;
    EXPECT_FALSE(qEnvironmentVariableIsSet(ProcessGuard::kMarkVariable));
}

TEST(ProcessGuard, NestedGuardsEndOnlyTheirOwnAndHelpersWithoutTheMarkSurvive)
{
    QTemporaryDir dir;
    ProcessGuard outer;
    const QList<pid_t> before = startDetachedTree(dir.filePath(QStringLiteral("outer")));
    ASSERT_EQ(before.size(), 2);
    QList<pid_t> inner;
    {
        ProcessGuard guard;
        inner = startDetachedTree(dir.filePath(QStringLiteral("inner")));
        ASSERT_EQ(inner.size(), 2);
        EXPECT_EQ(ProcessGuard::marked(outer.mark()).size(), 4u); // the outer mark goes down too
    }
    for (const pid_t pid : inner)
        EXPECT_FALSE(running(pid));
    for (const pid_t pid : before)
        EXPECT_TRUE(running(pid));
    EXPECT_EQ(qgetenv(ProcessGuard::kMarkVariable), outer.mark());

    // A helper started with the environment stripped of marks is not the guard's.
    QProcess helper;
    QProcessEnvironment env;
    for (const QByteArray& entry : ProcessGuard::environmentWithoutMarks()) {
        const int equals = entry.indexOf('=');
        env.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
    }
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(helper.waitForStarted());
    EXPECT_EQ(outer.endAll(), 2);
    EXPECT_EQ(helper.state(), QProcess::Running);
    helper.kill();
    helper.waitForFinished();
}

// What a test process killed at its time-out left running ends with the next guard of any test
// process; marks of running test processes are kept.
TEST(ProcessGuard, LeftoversOfDeadTestProcessesEnd)
{
    // The pid of a process that ended.
    QProcess ended;
    ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(ended.waitForFinished());
    const QByteArray deadPid = ended.readAllStandardOutput().trimmed();
    ASSERT_FALSE(deadPid.isEmpty());

    QProcess orphan;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ProcessGuard::kMarkVariable), QString::fromLatin1(deadPid + ".12345.1"));
    orphan.setProcessEnvironment(env);
    orphan.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(orphan.waitForStarted());

    ProcessGuard guard; // ends the leftover; what runs under its own mark stays
    EXPECT_TRUE(orphan.waitForFinished(10000));
    QProcess kept;
    kept.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(kept.waitForStarted());
    EXPECT_EQ(ProcessGuard::endLeftovers(), 0);
    EXPECT_EQ(kept.state(), QProcess::Running);
    EXPECT_EQ(guard.endAll(), 1);
    EXPECT_TRUE(kept.waitForFinished(10000));
}
