/*
 * Finds and kills the processes a test leaves behind, by a mark in an environment variable that
 * children inherit even when they detach. A guard first ends leftovers whose owner is gone, then
 * adds its own mark to the variable; endAll() searches /proc for that mark, and the destructor
 * calls it before restoring the variable. Marks add up when guards nest, so an outer guard also
 * reaches what was started under an inner one. The variable belongs to the whole process, so
 * guards must go in reverse order of creation.
 */
#include <testsupport/ProcessGuard.h>

#include <gtest/gtest.h>

#include <QList>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <unistd.h>

extern char** environ;

namespace vx::test {

namespace {

// Reads in chunks until end of file because files under /proc do not report their real size. A
// process that has already gone gives an empty result.
QByteArray readProcFile(pid_t pid, const char* name)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/%s", static_cast<int>(pid), name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(buffer, static_cast<int>(got));
    }
    ::close(fd);
    return content;
}

// Start time of a process (clock ticks since boot), 0 when it does not run.
unsigned long long startTime(pid_t pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    // The command name stands in parentheses and may itself hold spaces or ')', so splitting
    // starts after the last ')' and the space behind it. The first piece is then field 3 of the
    // line, which makes index 19 field 22, the start time.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

std::vector<pid_t> allProcesses()
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names such as "self" or "12a" are no pids: the whole name must parse as a positive
        // number.
        if (pid > 0 && end && *end == '\0')
            pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return pids;
}

const QByteArray& markPrefix()
{
    static const QByteArray prefix = QByteArray(ProcessGuard::kMarkVariable) + '=';
    return prefix;
}

// The marks in the environment of `pid` (a zombie's or a foreign user's environment reads empty).
QList<QByteArray> marksOf(pid_t pid)
{
    const QByteArray environment = readProcFile(pid, "environ");
    for (const QByteArray& entry : environment.split('\0'))
        if (entry.startsWith(markPrefix()))
            return entry.mid(markPrefix().size()).split(' ');
    return {};
}

// "<pid>.<start time>.<n>": whether the test process that made the mark still runs.
bool ownerRuns(const QByteArray& mark)
{
    const QList<QByteArray> parts = mark.split('.');
    if (parts.size() != 3)
        return true; // not one of ours: leave it alone
    const pid_t owner = static_cast<pid_t>(parts.at(0).toInt());
    // The kernel reuses pids, so the start time has to match as well. For "4321.98765.2" the owner
    // runs only if process 4321 started at tick 98765; if no such process exists, startTime()
    // gives 0 and the comparison fails.
    return owner > 0 && startTime(owner) == parts.at(1).toULongLong();
}

// Holds one guard per test. Google Test reports the start before SetUp() and the end after
// TearDown(), so processes started in either are covered too.
class GuardEveryTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { guard = std::make_unique<ProcessGuard>(); }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!guard)
            return;
        const int ended = guard->endAll();
        if (ended > 0)
            std::fprintf(stderr, "%s.%s left %d process(es) running; they were ended.\n", info.test_suite_name(),
                         info.name(), ended);
        guard.reset();
    }
    std::unique_ptr<ProcessGuard> guard;
};

} // namespace

ProcessGuard::ProcessGuard()
{
    static std::atomic<int> counter{0};
    endLeftovers();
    m_hadPrevious = qEnvironmentVariableIsSet(kMarkVariable);
    m_previous = qgetenv(kMarkVariable);
    // The counter tells guards of the same process apart: the first mark might be 4321.98765.1 and
    // a nested one 4321.98765.2.
    m_mark = QByteArray::number(getpid()) + '.' + QByteArray::number(startTime(getpid())) + '.'
             + QByteArray::number(++counter);
    // The space is the separator at which marksOf() splits, so a mark must not contain one.
    qputenv(kMarkVariable, m_previous.isEmpty() ? m_mark : m_previous + ' ' + m_mark);
}

ProcessGuard::~ProcessGuard()
{
    endAll();
    if (m_hadPrevious)
        qputenv(kMarkVariable, m_previous);
    else
        qunsetenv(kMarkVariable);
}

std::vector<pid_t> ProcessGuard::marked(const QByteArray& mark)
{
    std::vector<pid_t> found;
    // The calling process may have inherited a mark from its parent; leaving it out keeps endAll()
    // from killing the caller.
    const pid_t self = getpid();
    for (const pid_t pid : allProcesses())
        if (pid != self && marksOf(pid).contains(mark))
            found.push_back(pid);
    return found;
}

int ProcessGuard::endAll(int ms)
{
    // A process may start another while it is being ended: look again until none is found.
    std::set<pid_t> ended;
    // Only the 10 ms sleeps count towards the limit, not the time spent scanning. A pid may be
    // signalled in several rounds before it disappears, but the set counts it once.
    for (int waited = 0;; waited += 10) {
        const std::vector<pid_t> found = marked(m_mark);
        if (found.empty() || waited >= ms)
            break;
        for (const pid_t pid : found)
            if (::kill(pid, SIGKILL) == 0)
                ended.insert(pid);
        ::usleep(10000);
    }
    return static_cast<int>(ended.size());
}

int ProcessGuard::endLeftovers()
{
    int ended = 0;
    const pid_t self = getpid();
    for (const pid_t pid : allProcesses()) {
        if (pid == self)
            continue;
        // One mark with a dead owner is enough, even beside marks of running owners; the break
        // then prevents a second signal to the same pid.
        for (const QByteArray& mark : marksOf(pid)) {
            if (!ownerRuns(mark)) {
                if (::kill(pid, SIGKILL) == 0)
                    ++ended;
                break;
            }
        }
    }
    return ended;
}

std::vector<QByteArray> ProcessGuard::environmentWithoutMarks()
{
    std::vector<QByteArray> out;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!QByteArray(*entry).startsWith(markPrefix()))
            out.emplace_back(*entry);
    return out;
}

// The listener list takes ownership of the appended object. Call this before the tests run, or
// earlier tests go unguarded.
void ProcessGuard::guardEveryTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new GuardEveryTest);
}

} // namespace vx::test
