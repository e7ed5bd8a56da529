// The Fetchwell program started as the watchdog starts it, on a temporary data folder and an
// embedded Firebird database; a pipe server of the test plays the watchdog.
#include "FetchwellAppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

using namespace fwtest;

namespace {

constexpr int kExitFailure = 255; // -1 as the process's low 8 bits

// Each test gets a new fixture object, and with it its own data folder, database and
// configuration, so a key removed or a row deleted in one test can't affect another. The tests
// drive the program from outside only: they start it, act as its watchdog over the pipe, and judge
// it by exit code and log.
class FetchwellProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(env.prepare(&error)) << error.toStdString();
    }
    FetchwellEnvironment env;
};

TEST_F(FetchwellProcessTest, WatchdogStopEndsWithZeroAndRestartsReconnect)
{
    WatchdogPipe watchdog;
    ASSERT_TRUE(watchdog.listen());
    FetchwellRun run;
    ASSERT_TRUE(run.start());
    // The program is the side that connects, so the pipe has to be listening before the start. The
    // same server then takes each reconnect, and accept() returns null on timeout.
    QLocalSocket* first = watchdog.accept();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return env.logs().contains("Successfully started Fetchwell in directory: "); }))
        << env.logs().toStdString();
    // Two restarts of the watchdog: each break leads to a new connection with a new handshake.
    first->abort();
    QLocalSocket* second = watchdog.accept();
    ASSERT_NE(second, nullptr);
    second->abort();
    QLocalSocket* third = watchdog.accept();
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(watchdog.sendStop(third));
    EXPECT_EQ(run.finish(), 0);
    // Read only after the program has ended, so the log is complete. The two aborts must give
    // exactly two break lines and two re-established lines; the first connection has its own
    // wording and isn't counted among them.
    const QString logs = env.logs();
    EXPECT_EQ(logs.count("FetchwellPipeManager::run(): The communication server-client has been broken, trying to "
                         "re-establish it..."),
              2);
    EXPECT_EQ(logs.count("FetchwellPipeManager::run(): The communication server-client has been re-established."), 2);
    EXPECT_TRUE(logs.contains("FetchwellPipeManager::run(): The communication server-client has been established."));
}

TEST_F(FetchwellProcessTest, SecondInstanceEndsAtOnceWithZero)
{
    WatchdogPipe watchdog;
    ASSERT_TRUE(watchdog.listen());
    FetchwellRun first;
    ASSERT_TRUE(first.start());
    // Waiting for this connection settles which process is the first instance before the other one
    // is started.
    QLocalSocket* socket = watchdog.accept();
    ASSERT_NE(socket, nullptr);
    FetchwellRun second;
    ASSERT_TRUE(second.start());
    // A second instance that hangs yields -1000 after ten seconds and fails here.
    EXPECT_EQ(second.finish(10000), 0);
    EXPECT_EQ(first.process().state(), QProcess::Running);
    ASSERT_TRUE(watchdog.sendStop(socket));
    EXPECT_EQ(first.finish(), 0);
    // The second instance ended before its log was set up: one start line only.
    EXPECT_EQ(env.logs().count("Successfully started Fetchwell in directory: "), 1);
}

TEST_F(FetchwellProcessTest, StartFailuresEndWithMinusOne)
{
    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        QStringList lines;
    };
    const QList<Case> cases{
        {"missing configuration key",
         [&] { env.removeConfig("VireonixServer/MarkerSendingTime"); },
         {"HaldenSpyApp::readConfigFile - unable to load server's config file.",
          "FetchwellApp::init - unable to read Corvane database settings from config file."}},
        {"no HaldenHostPort row",
         [&] {
             // Both cases share one environment, so the key removed by the first case is put back;
             // otherwise this start would stop at the configuration again and never reach the
             // database row.
             env.setConfig("VireonixServer/MarkerSendingTime", "01:00:00");
             env.exec("DELETE FROM vireonix_globalSettings WHERE settingKey = 'HaldenHostPort'");
         },
         {"FetchwellApp::fetchHaldenHostPort - unable to read HaldenHostPort from database.",
          "FetchwellApp::readHostURLFromDatabase - unable to read values from database.",
          "FetchwellApp::init - unable to read Halden host url and Halden host user name from database.",
          "An error occured while initializing Fetchwell's application object."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        FetchwellRun run;
        ASSERT_TRUE(run.start());
        EXPECT_EQ(run.finish(), kExitFailure);
        const QString logs = env.logs();
        // The lines must appear in the given order: each search begins where the last one matched.
        // A missing line gives -1, and qMax then keeps the old position so that the remaining
        // lines are still checked.
        int at = 0;
        for (const QString& line : c.lines) {
            const int found = logs.indexOf(line, at);
            EXPECT_GE(found, 0) << line.toStdString() << "\n" << logs.toStdString();
            at = qMax(at, found);
        }
        // The next case must find only its own lines.
        QDir(env.logFolder()).removeRecursively();
    }
}

TEST_F(FetchwellProcessTest, OutOfRangeSendingIntervalSchedulesNothingAndRuns)
{
    // Zero, a negative number, a value too large and a text that is no number. 600 hours would be
    // 2,160,000,000 ms, above the 2,147,483,647 a 32-bit int holds.
    for (const char* interval : {"0", "-3", "600", "x"}) {
        SCOPED_TRACE(interval);
        env.setConfig("VireonixServer/MarkerSendingInterval", interval);
        WatchdogPipe watchdog;
        ASSERT_TRUE(watchdog.listen());
        FetchwellRun run;
        ASSERT_TRUE(run.start());
        QLocalSocket* socket = watchdog.accept();
        ASSERT_NE(socket, nullptr);
        ASSERT_TRUE(waitFor([&] { return env.logs().contains("Successfully started Fetchwell"); }));
        // Checked without waiting, so this line has to be logged before the start line awaited
        // above.
        EXPECT_TRUE(env.logs().contains(
            "FetchwellApp::startMarkerSending - marker sending interval out of range, markers won't be send."));
        ASSERT_TRUE(watchdog.sendStop(socket));
        EXPECT_EQ(run.finish(), 0);
        // Without this the start line of the previous turn would satisfy the next wait at once.
        QDir(env.logFolder()).removeRecursively();
    }
}

} // namespace
