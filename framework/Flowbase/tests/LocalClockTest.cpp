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

// Inside a cycle's scope every block gets the one reading taken at the first call (or the time
// handed in, which a scope made inside it adopts); outside any scope each call reads the clock.
TEST(LocalClock, ACycleStampsItsBlocksWithOneReading)
{
    using boost::posix_time::ptime;
    {
        const ptime before = flowbase::localTimeNow();
        const flowbase::CycleTime cycle;
        const ptime first = flowbase::transmitTimeNow();
        const ptime after = flowbase::localTimeNow();
        EXPECT_LE(before, first);
        EXPECT_LE(first, after);
        while (flowbase::localTimeNow() == first) {
        }
        EXPECT_EQ(flowbase::transmitTimeNow(), first);
    }
    const ptime given = boost::posix_time::time_from_string("2026-03-14 20:00:00.000001");
    {
        const flowbase::CycleTime outer(given);
        EXPECT_EQ(flowbase::transmitTimeNow(), given);
        {
            const flowbase::CycleTime inner;
            EXPECT_EQ(flowbase::transmitTimeNow(), given);
        }
        EXPECT_EQ(flowbase::transmitTimeNow(), given);
    }
    const ptime a = flowbase::transmitTimeNow();
    while (flowbase::localTimeNow() == a) {
    }
    EXPECT_LT(a, flowbase::transmitTimeNow());
}
