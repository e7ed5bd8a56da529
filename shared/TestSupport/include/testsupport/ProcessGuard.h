#pragma once

#include <QByteArray>
#include <QString>

#include <vector>
#include <sys/types.h>

namespace vx::test {

// Every process started while a guard exists ends with the guard: those the test starts and
// all they start in turn, detached ones in sessions of their own included. The guard adds a
// mark of its own to kMarkVariable of this process's environment, which children inherit; when
// it ends it kills every process carrying the mark until none is left. Marks name their test
// process: a new guard also ends what guards of test processes that died (a time-out, a crash)
// left running.
class ProcessGuard
{
public:
    static constexpr const char* kMarkVariable = "VX_TEST_PROCESS_GUARD";

    ProcessGuard();
    ~ProcessGuard();
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;

    QByteArray mark() const { return m_mark; }

    // Kills the marked processes, again until none is left (at most `ms`). The number killed.
    int endAll(int ms = 20000);

    // Processes (not this one) whose environment carries `mark`.
    static std::vector<pid_t> marked(const QByteArray& mark);

    // Kills what guards of test processes that no longer run left behind. The number killed.
    static int endLeftovers();

    // An environment for execve() without any guard's mark: for helpers of a whole test
    // process (a shared database server) that must outlive the test that started them.
    static std::vector<QByteArray> environmentWithoutMarks();

    // Runs every test of this executable under a guard of its own (from its start until after
    // its fixture is gone, whether it passed or not).
    static void guardEveryTest();

private:
    QByteArray m_mark;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace vx::test
