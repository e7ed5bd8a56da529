#include <platform/StopSignals.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

namespace {

std::atomic<int> libraryHandlerRuns{0};

void libraryHandler(int)
{
    ++libraryHandlerRuns;
}

bool blockedHere(int signalNumber)
{
    sigset_t current;
    sigemptyset(&current);
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, signalNumber) == 1;
}

void processEventsUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// A handler that a library installs after the block (as the embedded database engine does at
// attachment) never runs: both signals, the one pending before the watch began and the one
// after, reach the watcher in the event loop in their order, and threads started after the block
// keep the signals blocked.
TEST(StopSignalsTest, SignalsReachTheWatcherAndNeverALibraryHandler)
{
    ASSERT_TRUE(vx::blockStopSignals());
    struct sigaction library {}, oldTerm {}, oldInt {};
    library.sa_handler = libraryHandler;
    sigemptyset(&library.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &library, &oldTerm), 0);
    ASSERT_EQ(sigaction(SIGINT, &library, &oldInt), 0);

    bool threadBlocked = false;
    std::thread([&] { threadBlocked = blockedHere(SIGTERM) && blockedHere(SIGINT); }).join();
    EXPECT_TRUE(threadBlocked);

    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0); // pending before the watch
    std::vector<int> seen;
    {
        QObject context;
        ASSERT_TRUE(vx::watchStopSignals(&context, [&seen](int number) { seen.push_back(number); }));
        processEventsUntil([&] { return seen.size() == 1; }, 5000);
        ASSERT_EQ(pthread_kill(pthread_self(), SIGINT), 0);
        processEventsUntil([&] { return seen.size() == 2; }, 5000);
    }
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT}));
    EXPECT_EQ(libraryHandlerRuns.load(), 0);
    EXPECT_STREQ(vx::stopSignalName(SIGTERM), "SIGTERM");

    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    EXPECT_TRUE(vx::unblockStopSignals());
    EXPECT_FALSE(blockedHere(SIGTERM));
}

TEST(StopSignalsTest, WatchWithoutContextOrHandlerIsRefused)
{
    QObject context;
    EXPECT_FALSE(vx::watchStopSignals(nullptr, [](int) {}));
    EXPECT_FALSE(vx::watchStopSignals(&context, {}));
}
