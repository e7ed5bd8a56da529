#include <eegloader/SamplePosition.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;
using eegloader::nearestSample;
using eegloader::sampleOffset;

namespace {

// 207.03125 Hz: 32/6625 s per sample, a period that no binary fraction holds.
const Rational::Rational<int> Implant(32, 6625);

TEST(SamplePosition, NearestSampleOfATime)
{
    struct Case
    {
        pt::time_duration offset;
        Rational::Rational<int> secondsPerSample;
        qint64 sample;
    };
    const std::vector<Case> cases{
        {pt::seconds(32), Implant, 6625},
        {pt::seconds(-32), Implant, -6625},
        {pt::seconds(0), Implant, 0},
        {pt::milliseconds(1280), Implant, 265},
        {pt::hours(24), Implant, 17887500},
        // 250 s hold 51757.8125 samples.
        {pt::seconds(250), Implant, 51758},
        // 4 Hz: halves go away from zero.
        {pt::microseconds(125000), {1, 4}, 1},
        {pt::microseconds(124999), {1, 4}, 0},
        {pt::microseconds(-125000), {1, 4}, -1},
        {pt::microseconds(375000), {1, 4}, 2},
        {pt::microseconds(-374999), {1, 4}, -1},
        // Nothing to count in, and an offset far beyond every position.
        {pt::seconds(5), {0, 1}, 0},
        {pt::time_duration(pt::not_a_date_time), Implant, 0},
        {pt::hours(2000000000), {1, 1000000}, qint64(1) << 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestSample(c.offset, c.secondsPerSample), c.sample)
            << pt::to_simple_string(c.offset) << " at " << c.secondsPerSample.numerator() << "/"
            << c.secondsPerSample.denominator();
}

// Every sample's time, truncated to whole microseconds, leads back to that sample over a day.
TEST(SamplePosition, SampleTimesLeadBackToTheirSamples)
{
    const qint64 day = 17887500;
    for (qint64 k = -day; k <= day; k += 7) {
        const pt::time_duration t = sampleOffset(k, Implant);
        const qint64 exactMicros = k * 32 * 1000000 / 6625; // truncated toward zero
        ASSERT_EQ(t.total_microseconds(), exactMicros) << k;
        ASSERT_EQ(nearestSample(t, Implant), k) << k;
        ASSERT_EQ(nearestSample(t + pt::microseconds(k < 0 ? -1 : 1), Implant), k) << k;
    }
    EXPECT_EQ(sampleOffset(6625, Implant), pt::seconds(32));
    EXPECT_EQ(sampleOffset(3, {1, 4}), pt::milliseconds(750));
    EXPECT_EQ(sampleOffset(3, {0, 1}), pt::microseconds(0));
}

} // namespace
