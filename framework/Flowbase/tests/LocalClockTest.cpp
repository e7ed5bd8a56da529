#include <flowbase/LocalClock.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

// The cached conversion gives what the boost clock gives: each reading lies between the boost
// readings around it, also across the change to the next second.
TEST(LocalClock, ReadsLikeTheBoostLocalClockAcrossASecond)
{
    using boost::posix_time::microsec_clock;
    using boost::posix_time::ptime;
    const ptime start = microsec_clock::local_time();
    int readings = 0;
    for (ptime before = start; (before - start).total_milliseconds() < 1100; ++readings) {
        const ptime ours = flowbase::localTimeNow();
        const ptime after = microsec_clock::local_time();
        ASSERT_LE(before, ours);
        ASSERT_LE(ours, after);
        before = after;
    }
    EXPECT_GT(readings, 1000);
}
