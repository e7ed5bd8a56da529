/*
 * Checks that in log mode a failure box becomes a log entry of matching level and a question
 * answers itself with its default.
 */
#include <platform/FailureBox.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

TEST(FailureBoxTest, LogModeLogsAtTheBoxLevelAndTakesTheDefaultAnswer)
{
    ASSERT_EQ(vx::failureBoxMode(), vx::FailureBoxMode::Log);
    vx::test::LogCapture log;
    vx::showFailureBox(vx::FailureLevel::Critical, QStringLiteral("Application terminate"),
                       QStringLiteral("boom"));
    EXPECT_TRUE(log.contains(QStringLiteral("Application terminate: boom"), QtCriticalMsg));
    // Asked with both defaults, so a fixed answer would fail.
    EXPECT_TRUE(vx::askYesNo(QStringLiteral("Q"), QStringLiteral("continue?"), true));
    EXPECT_FALSE(vx::askYesNo(QStringLiteral("Q"), QStringLiteral("continue?"), false));
}
