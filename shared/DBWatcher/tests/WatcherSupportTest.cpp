/*
 * Checks the helper functions the watchers share: writing and parsing time texts, the path of the
 * per-user settings file, and the cached test switches. The time tests are pure value checks. The
 * settings tests work on files and the environment, and the last one depends on the order in which
 * the file is written and the keys are first read.
 */
#include <dbwatcher/WatcherSupport.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/TempDataFolder.h>

#include <QFile>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace pt = boost::posix_time;

TEST(WatcherSupport, TimeStampTextHasMillisecondsOnlyWithAFraction)
{
    const pt::ptime t(boost::gregorian::date(2024, 1, 15), pt::hours(10) + pt::minutes(20) + pt::seconds(30));
    EXPECT_EQ(toTimeStampText(t), "2024-01-15 10:20:30");
    // The fraction is cut to milliseconds: 123456 microseconds give .123.
    EXPECT_EQ(toTimeStampText(t + pt::microseconds(123456)), "2024-01-15 10:20:30.123");
    EXPECT_EQ(toTimeStampText(t).size(), 19);
    // Five microseconds are less than a millisecond, yet the text still gets its dot and three
    // digits: 19 + 4 = 23 characters.
    EXPECT_EQ(toTimeStampText(t + pt::microseconds(5)).size(), 23);
}

TEST(WatcherSupport, TimeTexts)
{
    const pt::ptime base(boost::gregorian::date(2024, 1, 15), pt::hours(10) + pt::minutes(20) + pt::seconds(30));
    struct Case
    {
        const char* text;
        // Passed on as the third argument: the same slash-separated text is accepted with true and
        // refused with false.
        bool others;
        bool ok;
        pt::ptime expected;
    };
    // A seventh fractional digit is dropped, so .1234567 becomes 123456 microseconds. February 30
    // and hour 24 are refused rather than carried over into the next day.
    const std::vector<Case> cases{
        {"2024-01-15 10:20:30", false, true, base},
        {"2024-01-15 10:20:30.5", false, true, base + pt::milliseconds(500)},
        {"2024-01-15 10:20:30.1234567", false, true, base + pt::microseconds(123456)},
        {"", false, true, pt::ptime(pt::not_a_date_time)},
        {"2024/01/15 10:20:30", true, true, base},
        {"2024/01/15 10:20:30", false, false, pt::ptime(pt::not_a_date_time)},
        {"2024-01-15T10:20:30", false, false, pt::ptime(pt::not_a_date_time)},
        {"15.01.2024 10:20", true, false, pt::ptime(pt::not_a_date_time)},
        {"2024-02-30 10:20:30", false, false, pt::ptime(pt::not_a_date_time)},
        {"2024-01-15 24:00:00", false, false, pt::ptime(pt::not_a_date_time)},
    };
    for (const Case& c : cases) {
        pt::ptime t;
        EXPECT_EQ(parseTimeStampText(QString::fromLatin1(c.text), t, c.others), c.ok) << c.text;
        // Also checked after a refusal, where t must be not_a_date_time; Boost treats two such
        // values as equal.
        EXPECT_EQ(t, c.expected) << c.text;
    }
}

TEST(WatcherSupport, UserSettingsLieInThePerUserDataFolder)
{
    vx::test::TempDataFolder folder;
    EXPECT_EQ(userSettingsFilePath("Vireonix_Viewer_V2_2"),
              qEnvironmentVariable("XDG_DATA_HOME") + "/Velk/Vireonix_Viewer_V2_2.ini");
}

TEST(WatcherSupport, TestSettingsAreReadOncePerKeyFromAnyThread)
{
    const QString path = commonConfigFilePath();
    // Must be written before the first lookup, because the value found then is kept.
    ASSERT_TRUE(vx::test::writeFile(path, "[Test]\nWatcherKeyOn=TRUE\nWatcherKeyOff=yes\n"));
    std::atomic<int> on{0};
    std::vector<QThread*> threads;
    for (int i = 0; i < 8; ++i)
        threads.push_back(QThread::create([&on] {
            if (isTestSettingEnabled("WatcherKeyOn"))
                ++on;
        }));
    // Started in a loop of their own, after all are created, so that the first lookups can
    // overlap.
    for (QThread* t : threads)
        t->start();
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(on.load(), 8);
    EXPECT_FALSE(isTestSettingEnabled("WatcherKeyOff"));
    // The key is absent here, and this false is remembered too: adding it to the file below
    // changes nothing.
    EXPECT_FALSE(isTestSettingEnabled("WatcherKeyLater"));
    ASSERT_TRUE(vx::test::writeFile(path, "[Test]\nWatcherKeyOn=false\nWatcherKeyLater=true\n"));
    EXPECT_TRUE(isTestSettingEnabled("WatcherKeyOn"));
    EXPECT_FALSE(isTestSettingEnabled("WatcherKeyLater"));
}
