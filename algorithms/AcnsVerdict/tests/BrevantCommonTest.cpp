/*
 * Checks the wave statistics: the class label of a rate, the rates between neighbouring waves of a
 * group and their median, mean and variance, and the counting of half-waves. wavesAt() turns
 * midpoints into waves for the two tests on groups, and the other tests build their input in
 * place. The ordinary group rates are exact in double, so they are compared with EXPECT_EQ.
 */
#include <acnsverdict/BrevantCommon.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The functions under test accept this local type, so they need no more of a wave than its
// `segment`.
struct Wave
{
    VigilarSeg segment;
};

// Waves of 10 samples whose midpoints lie at the given sample positions (256 per cycle).
std::vector<Wave> wavesAt(const std::vector<double>& midpoints)
{
    std::vector<Wave> waves;
    for (double mid : midpoints) {
        Wave w;
        w.segment.Begin = s_Cyple{2, mid - 5, 256};
        w.segment.End = s_Cyple{2, mid + 5, 256};
        waves.push_back(w);
    }
    return waves;
}

} // namespace

TEST(BrevantCommon, FrequencyClasses)
{
    // The upper edge of a class belongs to it: 3.25 is still "3.0/s" and 3.26 already "3.5/s". A
    // negative rate and a NaN end in the lowest class.
    const std::pair<double, const char*> cases[] = {
        {4.0, ">=4/s"}, {12.0, ">=4/s"}, {3.26, "3.5/s"}, {3.25, "3.0/s"}, {2.5, "2.5/s"},  {2.0, "2.0/s"},
        {1.5, "1.5/s"}, {1.0, "1.0/s"},  {0.2501, "0.5/s"}, {0.25, "<0.5/s"}, {-1.0, "<0.5/s"},
        {std::nan(""), "<0.5/s"},
    };
    for (const auto& [rate, expected] : cases) {
        QString label = "old";
        frequencyClassLabel(rate, label);
        EXPECT_EQ(label, QString::fromUtf8(expected)) << rate;
    }
}

TEST(BrevantCommon, GroupRatesAndMedian)
{
    auto three = wavesAt({100, 228, 292}); // 128 and 64 samples apart
    std::vector<int> group = {0, 1, 2};
    std::vector<double> rates;
    fillFrequencyArrayForGroup(256.0, three, group, rates);
    // The rates are 256 / 128 = 2 and 256 / 64 = 4. Of these two the median is the upper one, 4,
    // not their mean 3.
    EXPECT_EQ(rates, (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(groupMedianFrequency(256.0, three, group), 4.0);

    auto four = wavesAt({300, 44, 172, 236}); // group order, not sorted: 256, 128, 64 apart
    group = {0, 1, 2, 3};
    fillFrequencyArrayForGroup(256.0, four, group, rates);
    EXPECT_EQ(rates, (std::vector<double>{1.0, 2.0, 4.0}));
    EXPECT_EQ(groupMedianFrequency(256.0, four, group), 2.0);

    // A single wave has no neighbour. rates still holds three values from the call before, so this
    // also shows that the function empties it.
    group = {2};
    fillFrequencyArrayForGroup(256.0, four, group, rates);
    EXPECT_TRUE(rates.empty());
    EXPECT_EQ(groupMedianFrequency(256.0, four, group), 0.0);
}

TEST(BrevantCommon, CoincidingMidpointsWarnAndUseATinyDistance)
{
    auto waves = wavesAt({100, 100});
    std::vector<int> group = {0, 1};
    std::vector<double> rates;
    vx::test::LogCapture log;
    fillFrequencyArrayForGroup(256.0, waves, group, rates);
    ASSERT_EQ(rates.size(), 1u);
    // The double epsilon takes the place of the zero distance, so the rate is huge but finite.
    EXPECT_DOUBLE_EQ(rates[0], 256.0 / 2.220446049250313e-16);
    EXPECT_TRUE(log.contains("fillFrequencyArrayForGroup(): logical error: midpoint_dif is 0.0.", QtWarningMsg));
}

TEST(BrevantCommon, MeanAndVariance)
{
    std::vector<double> v = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(meanOf(v), 2.5);
    // The squared deviations 2.25 + 0.25 + 0.25 + 2.25 = 5 are divided by n - 1 = 3.
    EXPECT_DOUBLE_EQ(sampleVariance(v), 5.0 / 3.0);
    std::vector<double> one = {7};
    EXPECT_EQ(sampleVariance(one), 0.0);
    std::vector<double> none;
    EXPECT_EQ(meanOf(none), 0.0);
    EXPECT_EQ(sampleVariance(none), 0.0);
}

TEST(BrevantCommon, HalfWaves)
{
    auto signal = [](std::vector<double> v) {
        return Eigen::VectorXd(Eigen::Map<Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size())));
    };
    int count = -1, shortSamples = -1;

    // Peak below minAmplitude: nothing.
    Eigen::VectorXd small = signal({0.5, -0.5, 0.5, -0.5});
    countHalfWaves(small, 10.0, 1.0, 1.0, 2.0, 60.0, count, shortSamples);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(shortSamples, 0);

    // Alternating half-waves of 3 samples rising 10 above their ends: four counted.
    Eigen::VectorXd alt = signal({0, 10, 0, -1, -11, -1, 0, 10, 0, -1, -11, -1});
    countHalfWaves(alt, 10.0, 1.0, 1.0, 2.0, 5.0, count, shortSamples); // runs of at least 2 samples
    // The zeros belong to the positive runs, so the 12 samples split into four runs of 3, and all
    // 12 are reported in shortSamples.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(shortSamples, 12);

    // Positive, a short negative blip (1 sample, below minLength), positive, then negative:
    // the second positive run is not examined after the first was counted.
    Eigen::VectorXd blip = signal({0, 10, 10, 0, -1, 0, 10, 0, -1, -12, -1});
    countHalfWaves(blip, 10.0, 1.0, 1.0, 2.0, 5.0, count, shortSamples);
    EXPECT_EQ(count, 2);

    Eigen::VectorXd empty;
    countHalfWaves(empty, 10.0, 1.0, 1.0, 2.0, 60.0, count, shortSamples);
    EXPECT_EQ(count, 0);
}
