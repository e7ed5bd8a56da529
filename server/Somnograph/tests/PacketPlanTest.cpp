/*
 * Checks the time range, sample count and leading zeros that planPacket sets for a 50-minute
 * block, for the series' first block and for a later one.
 */
#include "Somnograph.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

TEST(PacketPlan, BlockOneReadsFromItsStartBehindZerosLaterBlocksReadTheirContext)
{
    const pt::ptime begin = pt::time_from_string("2026-03-14 20:00:00");
    DeepSleepData first;
    first.firstBlockIndex = 1;
    first.numberOfBlocks = 1;
    Somnograph::planPacket(first, begin, 207.031, 55899, 55899, 2);
    EXPECT_EQ(first.dataBegin, begin);
    EXPECT_EQ(first.dataEnd, begin + pt::minutes(50));
    EXPECT_EQ(first.numberOfSamples, 676992);
    // Nothing precedes block 1, so its leading context of 55899 samples on two channels is already
    // in the buffer: 55899 * 2 = 111798 values.
    EXPECT_EQ(first.eegData.size(), 111798u);

    DeepSleepData later;
    later.firstBlockIndex = 3;
    later.numberOfBlocks = 1;
    Somnograph::planPacket(later, begin, 207.031, 55899, 55899, 2);
    // 269.998213 s are 55898 sample steps at 207.031 Hz, one fewer than the 55899 context samples.
    EXPECT_EQ(later.dataBegin, begin + pt::minutes(100) - pt::seconds(269) - pt::microseconds(998213));
    EXPECT_EQ(later.dataEnd, begin + pt::minutes(150));
    EXPECT_EQ(later.numberOfSamples, 732891);
    EXPECT_TRUE(later.eegData.empty());
    EXPECT_EQ(676992 + 55899, 732891);
}
