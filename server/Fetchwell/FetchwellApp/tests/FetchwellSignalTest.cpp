// A service manager's stop: SIGTERM (and SIGINT) end the running file manager, which holds the
// embedded database, as the watchdog's stop token does.
#include "FetchwellAppTestSupport.h"

#include <QElapsedTimer>

#include <csignal>

#include <gtest/gtest.h>

using namespace fwtest;

namespace {

TEST(FetchwellSignalTest, StopSignalsEndTheRunningManagerWithZeroWithinFiveSeconds)
{
    FetchwellEnvironment env;
    QString error;
    ASSERT_TRUE(env.prepare(&error)) << error.toStdString();
    WatchdogPipe watchdog;
    ASSERT_TRUE(watchdog.listen());
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        const int startsBefore = env.logs().count("Successfully started Fetchwell in directory: ");
        FetchwellRun run;
        ASSERT_TRUE(run.start());
        ASSERT_NE(watchdog.accept(), nullptr);
        ASSERT_TRUE(waitFor([&] {
            return env.logs().count("Successfully started Fetchwell in directory: ") == startsBefore + 1;
        })) << env.logs().toStdString();
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(run.process().processId()), signalNumber), 0);
        EXPECT_EQ(run.finish(5000), 0) << env.logs().right(3000).toStdString();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    }
    const QString logs = env.logs();
    EXPECT_TRUE(logs.contains("SIGTERM received from process ")) << logs.toStdString();
    EXPECT_TRUE(logs.contains("SIGINT received from process "));
    // The database the manager held stays usable.
    EXPECT_TRUE(env.exec("UPDATE vireonix_globalSettings SET settingValue = settingValue WHERE 1 = 0"));
}

} // namespace
