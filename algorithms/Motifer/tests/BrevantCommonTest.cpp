/*
 * Checks the rate, statistics and half-wave functions on small inputs whose results can be worked
 * out by hand. The group tests build waves from begin and end offsets and pass index lists that
 * pick the members. The group and half-wave tests reuse their output variables from call to call,
 * so a function that left old contents in place would fail.
 */
#include <motifer/BrevantCommon.h>
#include <motifer/PatternBuilder.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

s_Wave waveAt(double begin, double end)
{
    s_Wave w;
    w.segment.Begin = s_Cyple{0, begin, 256};
    w.segment.End = s_Cyple{0, end, 256};
    return w;
}

} // namespace

TEST(BrevantCommon, FrequencyClassLabelsFollowTheClassBorders)
{
    // A border belongs to the class below it: 3.25 still reads 3.0/s, while 3.26 already reads
    // 3.5/s. NaN fails every ordered comparison, so its class is pinned here as the lowest one.
    const std::pair<double, const char*> cases[] = {
        {4.0, ">=4/s"}, {3.25, "3.0/s"}, {3.26, "3.5/s"}, {0.25, "<0.5/s"}, {0.2501, "0.5/s"},
        {1.0, "1.0/s"}, {1.26, "1.5/s"}, {std::numeric_limits<double>::quiet_NaN(), "<0.5/s"}};
    for (const auto& [rate, label] : cases) {
        QString out;
        frequencyClassLabel(rate, out);
        EXPECT_EQ(out, label) << rate;
    }
}

TEST(BrevantCommon, GroupMedianTakesTheUpperMiddleRate)
{
    // Midpoints (Begin + floor(length / 2)) at 0, 128, 192: rates 2 and 4 -> 4.
    std::vector<s_Wave> waves{waveAt(-10, 10), waveAt(118, 138), waveAt(182, 202)};
    std::vector<int> group{0, 1, 2};
    std::vector<double> rates;
    fillFrequencyArrayForGroup(256, waves, group, rates);
    EXPECT_EQ(rates, (std::vector<double>{2.0, 4.0}));
    EXPECT_DOUBLE_EQ(groupMedianFrequency(256, waves, group), 4.0);

    // Distances 256, 128, 64: rates 1, 2, 4 -> 2.
    std::vector<int> ordered{0, 1, 2, 3};
    waves = {waveAt(0, 0), waveAt(256, 256), waveAt(384, 384), waveAt(448, 448)};
    EXPECT_DOUBLE_EQ(groupMedianFrequency(256, waves, ordered), 2.0);

    std::vector<int> one{0};
    EXPECT_EQ(groupMedianFrequency(256, waves, one), 0.0);
    // rates still holds {2, 4} at this point. One wave has no neighbour to measure a distance to,
    // so the call has to empty the list.
    fillFrequencyArrayForGroup(256, waves, one, rates);
    EXPECT_TRUE(rates.empty());
}

TEST(BrevantCommon, StatisticsOfShortLists)
{
    std::vector<double> v{1, 2, 3, 4};
    // The squared deviations from 2.5 add up to 5, divided by n - 1 = 3. With one value that
    // divisor would be 0, so the result is fixed at 0.0 below.
    EXPECT_NEAR(sampleVariance(v), 1.6666666666666667, 1e-12);
    EXPECT_DOUBLE_EQ(meanOf(v), 2.5);
    std::vector<double> single{5};
    EXPECT_EQ(sampleVariance(single), 0.0);
    std::vector<double> empty;
    EXPECT_EQ(meanOf(empty), 0.0);
}

TEST(BrevantCommon, HalfWaveCounter)
{
    int count = -1;
    int shortSamples = -1;
    // Below the minimum amplitude nothing counts.
    Eigen::VectorXd quiet = Eigen::VectorXd::Constant(50, 0.5);
    countHalfWaves(quiet, 100, 1.0, 1.0, 3, 60, count, shortSamples);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(shortSamples, 0);

    // +bump(10) -tiny(1, shorter than minLength 200/60 = 3) +bump(10) -bump(10):
    // the second positive run is passed over, the negative one counts.
    Eigen::VectorXd s(31);
    // (i + 1) / 11 stays strictly between 0 and 1, so no bump sample is zero and each bump is a
    // run of exactly ten samples; two counted runs give the 20 expected below.
    for (int i = 0; i < 10; ++i) {
        s[i] = 10.0 * std::sin(M_PI * (i + 1) / 11.0);
        s[11 + i] = s[i];
        s[21 + i] = -s[i];
    }
    s[10] = -0.1;
    countHalfWaves(s, 200, 1.0, 1.0, 3, 60, count, shortSamples);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(shortSamples, 20);

    Eigen::VectorXd empty;
    countHalfWaves(empty, 100, 1.0, 1.0, 3, 60, count, shortSamples);
    EXPECT_EQ(count, 0);
}
