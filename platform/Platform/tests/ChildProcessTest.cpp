/*
 * Starts a sleeping child in four ways from a parent that blocks and ignores SIGTERM and SIGINT,
 * and checks that none of them passes this state on. Each way is a pair of functions in a table,
 * one to start and one to reap; a common loop reads the child's signal masks from /proc, sends
 * SIGTERM and waits for the end.
 */
#include <platform/ChildProcess.h>
#include <platform/DetachedProcess.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <functional>

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

const char* const Sleep = "/bin/sleep";

// A line of /proc/<pid>/status ("SigBlk", "SigIgn", "Name", "State"), empty when there is none.
QString statusField(pid_t pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    // The colon makes the field name match whole.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return QString::fromLatin1(line.mid(prefix.size()).trimmed());
    return QString();
}

// Signal n is bit n - 1 of the hexadecimal mask: SIGTERM, 15, is bit 14 or 0x4000, and SIGINT, 2,
// is bit 1 or 0x2.
bool inMask(const QString& hex, int signalNumber)
{
    return (hex.toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
}

// The condition is tested before the clock, so one that already holds succeeds without any sleep.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// A process that has ended: gone, or a zombie that its parent has yet to reap.
bool ended(pid_t pid)
{
    const QString state = statusField(pid, "State");
    return state.isEmpty() || state.startsWith('Z');
}

// Blocks and ignores the stop signals for the life of the object, as our programs' main() does.
class BlockedAndIgnored
{
public:
    BlockedAndIgnored()
    {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGINT);
        pthread_sigmask(SIG_BLOCK, &stop, &m_mask);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGTERM, &ignore, &m_term);
        sigaction(SIGINT, &ignore, &m_int);
    }
    // Puts back the saved actions and mask, so the test process itself can be stopped again.
    ~BlockedAndIgnored()
    {
        sigaction(SIGTERM, &m_term, nullptr);
        sigaction(SIGINT, &m_int, nullptr);
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }

private:
    sigset_t m_mask;
    struct sigaction m_term {};
    struct sigaction m_int {};
};

struct Start
{
    const char* name;
    // Starts `Sleep 30`: the child's id, or -1; `reap` waits for a child of this process.
    std::function<pid_t()> start;
    // Null when the child is not one this process waits for.
    std::function<void(pid_t)> reap;
};

} // namespace

// Each way our programs start children, from a parent that blocks and ignores both signals: the
// child runs with neither blocked nor ignored, and SIGTERM ends it.
TEST(ChildProcessTest, ChildrenStartWithTheStopSignalsUnblockedAtTheirDefault)
{
    // Declared before the table, whose functions hold a reference to it.
    vx::ChildProcess process;
    const std::vector<Start> starts{
        {"ChildProcess::start",
         [&] {
             process.start(Sleep, {"30"});
             return process.waitForStarted(10000) ? pid_t(process.processId()) : pid_t(-1);
         },
         [&](pid_t) { process.waitForFinished(10000); }},
        {"startDetachedClean",
         [] {
             pid_t pid = -1;
             return vx::startDetachedClean(Sleep, {"30"}, QString(), &pid) ? pid : pid_t(-1);
         },
         nullptr},
        {"posix_spawn",
         [] {
             posix_spawnattr_t attributes;
             posix_spawnattr_init(&attributes);
             // The attributes already carry a flag of the caller when the helper receives them.
             posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
             pid_t pid = -1;
             char* const argv[] = {const_cast<char*>(Sleep), const_cast<char*>("30"), nullptr};
             const bool ok = vx::restoreStopSignalsOnSpawn(&attributes)
                             && posix_spawn(&pid, Sleep, nullptr, &attributes, argv, environ) == 0;
             posix_spawnattr_destroy(&attributes);
             return ok ? pid : pid_t(-1);
         },
         [](pid_t pid) { waitpid(pid, nullptr, 0); }},
        {"fork",
         [] {
             const pid_t pid = fork();
             if (pid == 0) {
                 // Blocked and ignored signals stay so across exec, so they must be restored
                 // between fork and execl.
                 vx::restoreStopSignalsInChild();
                 execl(Sleep, Sleep, "30", static_cast<char*>(nullptr));
                 // Reached only when execl fails; _exit leaves out the exit handlers copied from
                 // the parent.
                 _exit(127);
             }
             return pid;
         },
         [](pid_t pid) { waitpid(pid, nullptr, 0); }},
    };
    for (const Start& way : starts) {
        SCOPED_TRACE(way.name);
        pid_t pid = -1;
        {
            // Lives only while the child is started, which is when the signal state is inherited.
            BlockedAndIgnored parent;
            pid = way.start();
        }
        ASSERT_GT(pid, 0);
        // Until exec has happened, /proc shows the child under the name of this test and possibly
        // with signals not yet restored, so the masks are read only once the name is "sleep".
        ASSERT_TRUE(waitUntil([&] { return statusField(pid, "Name") == "sleep"; }));
        const QString blocked = statusField(pid, "SigBlk");
        const QString ignored = statusField(pid, "SigIgn");
        EXPECT_FALSE(inMask(blocked, SIGTERM) || inMask(blocked, SIGINT)) << "SigBlk " << blocked.toStdString();
        EXPECT_FALSE(inMask(ignored, SIGTERM) || inMask(ignored, SIGINT)) << "SigIgn " << ignored.toStdString();
        ::kill(pid, SIGTERM);
        // A zombie counts as ended here, since reaping comes last.
        EXPECT_TRUE(waitUntil([&] { return ended(pid); })) << "SIGTERM did not end the child";
        // After a failed check the child would sleep on for up to 30 seconds and hold up the
        // reaping.
        if (!ended(pid))
            ::kill(pid, SIGKILL);
        if (way.reap)
            way.reap(pid);
    }
}
