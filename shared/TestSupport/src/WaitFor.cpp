/*
 * Polls a condition until it holds or the time-out passes, processing Qt events between the
 * checks.
 */
#include <testsupport/WaitFor.h>

#include <QElapsedTimer>
#include <QTest>

namespace vx::test {

bool waitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
        QTest::qWait(pollMs);
    // The condition is evaluated again here, so it has to stay true once met and must tolerate
    // repeated calls.
    return condition();
}

} // namespace vx::test
