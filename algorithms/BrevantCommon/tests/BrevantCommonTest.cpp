/*
 * Checks the wave, statistics, half-wave, sample-widening and order-statistic functions. Small
 * cases sit in tables with results worked out by hand, while the order statistics are compared
 * with std::sort over generated lists. The generators take the seed by reference, so a list
 * depends on those drawn before it, and inserting one changes the later ones. Many output arrays
 * carry one extra element of known value, which shows a write past the end. Tests of the float
 * kernels run their body once per kernel through EveryCountingKernel.
 */
#include <brevantcommon/BrevantCommon.h>
#include <brevantcommon/OrderStatistic.h>
#include <brevantcommon/SampleWindows.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The wave helpers take any record with a member `segment`.
struct Wave
{
    VigilarSeg segment;
};

struct Span
{
    s_Cyple begin;
    s_Cyple end;
};

std::vector<Wave> wavesOf(const std::vector<Span>& spans)
{
    std::vector<Wave> waves;
    for (const Span& span : spans) {
        Wave w;
        w.segment.Begin = span.begin;
        w.segment.End = span.end;
        waves.push_back(w);
    }
    return waves;
}

// A wave of 10 samples whose midpoint lies at the given offset of cycle 2 (256 per cycle).
Span tenAround(double mid)
{
    return {s_Cyple{2, mid - 5, 256}, s_Cyple{2, mid + 5, 256}};
}

// A wave within cycle 0, where positions are plain sample offsets; begin may be negative, as in
// the case with a midpoint at 0.
Span within(double begin, double end)
{
    return {s_Cyple{0, begin, 256}, s_Cyple{0, end, 256}};
}

// The Map only views v, which dies on return; the VectorXd return type makes the copy that
// outlives it.
Eigen::VectorXd signalOf(std::vector<double> v)
{
    return Eigen::Map<Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// +bump(10) -tiny(1 sample, shorter than minLength 200/60 = 3) +bump(10) -bump(10).
std::vector<double> bumpsWithTinyGap()
{
    std::vector<double> s(31);
    for (int i = 0; i < 10; ++i) {
        // i + 1 runs from 1 to 10 over 11, so the sine never reaches 0 and a bump keeps one sign
        // throughout, with about 2.8 at both ends.
        s[static_cast<size_t>(i)] = 10.0 * std::sin(M_PI * (i + 1) / 11.0);
        s[static_cast<size_t>(11 + i)] = s[static_cast<size_t>(i)];
        s[static_cast<size_t>(21 + i)] = -s[static_cast<size_t>(i)];
    }
    // One sample below zero at index 10 parts the positive bumps at 0 to 9 and 11 to 20; the
    // negative bump takes 21 to 30.
    s[10] = -0.1;
    return s;
}

} // namespace

TEST(BrevantCommon, FrequencyClassLabelsFollowTheClassBorders)
{
    // A border belongs to the class below it: 3.25 gives 3.0/s while 3.26 gives 3.5/s, and 0.25
    // falls to <0.5/s while 0.2501 gives 0.5/s. The exception is 4.0, which is in the class >=4/s
    // already. Negative rates and NaN take the lowest label.
    const std::pair<double, const char*> cases[] = {
        {4.0, ">=4/s"},   {12.0, ">=4/s"},   {3.26, "3.5/s"},  {3.25, "3.0/s"},  {2.5, "2.5/s"},
        {2.0, "2.0/s"},   {1.5, "1.5/s"},    {1.26, "1.5/s"},  {1.0, "1.0/s"},   {0.2501, "0.5/s"},
        {0.25, "<0.5/s"}, {-1.0, "<0.5/s"}, {std::numeric_limits<double>::quiet_NaN(), "<0.5/s"},
    };
    for (const auto& [rate, expected] : cases) {
        QString label = "old";
        frequencyClassLabel(rate, label);
        EXPECT_EQ(label, QString::fromUtf8(expected)) << rate;
    }
}

TEST(BrevantCommon, GroupRatesAndMedian)
{
    // group holds indices into waves. rates has one entry per neighbouring pair, so a group of n
    // waves gives n - 1 of them, and the median of none is 0.0.
    struct Case
    {
        const char* name;
        std::vector<Span> waves;
        std::vector<int> group;
        std::vector<double> rates;
        double median;
    };
    // At 256 samples a second a rate is 256 / distance: 128 apart gives 2.0 and 64 gives 4.0. An
    // even count takes the upper middle value, so {2.0, 4.0} has the median 4.0. In the floored
    // case 5.6 becomes 5 and its half 2, so the distance is 130 - 2 = 128; a half of 2.8 would
    // make it 127.2. Across cycles, 2 * 256 + 250 = 762 and 3 * 256 + 58 = 826 are 64 apart.
    const Case cases[] = {
        {"midpoints 128 and 64 apart", {tenAround(100), tenAround(228), tenAround(292)}, {0, 1, 2}, {2.0, 4.0}, 4.0},
        {"midpoints Begin + floor(length / 2) at 0, 128, 192",
         {within(-10, 10), within(118, 138), within(182, 202)},
         {0, 1, 2},
         {2.0, 4.0},
         4.0},
        {"group order, not sorted: 256, 128, 64 apart",
         {tenAround(300), tenAround(44), tenAround(172), tenAround(236)},
         {0, 1, 2, 3},
         {1.0, 2.0, 4.0},
         2.0},
        {"zero-length waves 256, 128, 64 apart",
         {within(0, 0), within(256, 256), within(384, 384), within(448, 448)},
         {0, 1, 2, 3},
         {1.0, 2.0, 4.0},
         2.0},
        {"lengths are floored: 5.6 samples give a midpoint 2 on",
         {within(0, 5.6), within(130, 130)},
         {0, 1},
         {2.0},
         2.0},
        {"midpoints in different cycles", {{s_Cyple{2, 250, 256}, s_Cyple{2, 250, 256}},
                                           {s_Cyple{3, 58, 256}, s_Cyple{3, 58, 256}}},
         {0, 1}, {4.0}, 4.0},
        {"a group of one wave", {tenAround(100), tenAround(228), tenAround(292)}, {2}, {}, 0.0},
    };
    for (const Case& c : cases) {
        auto waves = wavesOf(c.waves);
        auto group = c.group;
        // The old entry must be gone afterwards: the function replaces the list rather than adding
        // to it.
        std::vector<double> rates{99.0};
        fillFrequencyArrayForGroup(256.0, waves, group, rates);
        EXPECT_EQ(rates, c.rates) << c.name;
        EXPECT_DOUBLE_EQ(groupMedianFrequency(256.0, waves, group), c.median) << c.name;
    }
}

TEST(BrevantCommon, CoincidingMidpointsWarnAndUseATinyDistance)
{
    auto waves = wavesOf({tenAround(100), tenAround(100)});
    std::vector<int> group = {0, 1};
    std::vector<double> rates;
    vx::test::LogCapture log;
    fillFrequencyArrayForGroup(256.0, waves, group, rates);
    ASSERT_EQ(rates.size(), 1u);
    // The distance 0 is replaced by 2^-52, so the rate is 2^8 / 2^-52 = 2^60, finite where a
    // division by 0 would give infinity.
    EXPECT_DOUBLE_EQ(rates[0], 256.0 / 2.220446049250313e-16);
    EXPECT_TRUE(log.contains("fillFrequencyArrayForGroup(): logical error: midpoint_dif is 0.0.", QtWarningMsg));
}

TEST(BrevantCommon, WaveIndexOutsideTheListIsReportedNotRead)
{
    auto waves = wavesOf({tenAround(100), tenAround(228)});
    // Index 2 is one past the two waves and -1 lies before them. Each group also holds a valid
    // index, and still the whole list comes back empty and the median 0.0.
    for (std::vector<int> group : {std::vector<int>{0, 2}, std::vector<int>{-1, 1}}) {
        std::vector<double> rates{1.0};
        vx::test::LogCapture log;
        fillFrequencyArrayForGroup(256.0, waves, group, rates);
        EXPECT_TRUE(rates.empty());
        EXPECT_TRUE(log.contains("fillFrequencyArrayForGroup(): wave index", QtCriticalMsg));
        EXPECT_EQ(groupMedianFrequency(256.0, waves, group), 0.0);
    }
}

TEST(BrevantCommon, MeanAndVariance)
{
    std::vector<double> v = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(meanOf(v), 2.5);
    // The squared deviations 2.25 + 0.25 + 0.25 + 2.25 make 5, divided by n - 1 = 3.
    EXPECT_DOUBLE_EQ(sampleVariance(v), 5.0 / 3.0);
    EXPECT_NEAR(sampleVariance(v), 1.6666666666666667, 1e-12);
    std::vector<double> one = {7};
    // n - 1 is 0 here; the result has to be 0.0 and not the NaN of 0 / 0.
    EXPECT_EQ(sampleVariance(one), 0.0);
    std::vector<double> none;
    EXPECT_EQ(meanOf(none), 0.0);
    EXPECT_EQ(sampleVariance(none), 0.0);
}

TEST(BrevantCommon, HalfWaves)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<double> signal;
        double samplesPerSecond;
        double amplitudeDivisor;
        double maxRate;
        int count;
        int shortSamples; // -1: not checked
    };
    // In the third case the shortest length is 10 / 5 = 2 samples, so all four runs of 3 count and
    // make 12 short samples. In the fourth the -1 at index 4 is a run of one sample; it does not
    // count, nor does the positive run behind it, which leaves {0, 10, 10, 0} and {-1, -12, -1}.
    // The bumps give 10 + 10 = 20 in the same way. A NaN sample still adds to the length of its
    // run: 3 + 4 = 7.
    const Case cases[] = {
        {"peak below minAmplitude", {0.5, -0.5, 0.5, -0.5}, 10.0, 2.0, 60.0, 0, 0},
        {"constant below minAmplitude", std::vector<double>(50, 0.5), 100.0, 3.0, 60.0, 0, 0},
        {"alternating half-waves of 3 samples rising 10 above their ends",
         {0, 10, 0, -1, -11, -1, 0, 10, 0, -1, -11, -1},
         10.0, 2.0, 5.0, 4, 12},
        {"after a counted positive run a positive run behind a short negative blip is not examined",
         {0, 10, 10, 0, -1, 0, 10, 0, -1, -12, -1},
         10.0, 2.0, 5.0, 2, -1},
        {"the same with sine bumps: the negative bump counts", bumpsWithTinyGap(), 200.0, 3.0, 60.0, 2, 20},
        {"a sample that is not a number neither sets the peak nor the extreme",
         {0, 10, 0, -1, nan, -11, -1},
         10.0, 2.0, 5.0, 2, 7},
        {"empty signal", {}, 10.0, 2.0, 60.0, 0, 0},
    };
    for (const Case& c : cases) {
        Eigen::VectorXd signal = signalOf(c.signal);
        // Both start at -1, which is no possible result, so an output left unset is noticed.
        int count = -1;
        int shortSamples = -1;
        countHalfWaves(signal, c.samplesPerSecond, 1.0, 1.0, c.amplitudeDivisor, c.maxRate, count, shortSamples);
        EXPECT_EQ(count, c.count) << c.name;
        if (c.shortSamples >= 0) {
            EXPECT_EQ(shortSamples, c.shortSamples) << c.name;
        }
    }
}

// The widened samples are the float products (or the floats) exactly, also negated, at every
// length around the vectors' and from an unaligned start; a denormal, -0.0 and infinity pass as
// they are; nothing past the range is written.
TEST(SampleWindows, WeightedSamplesAreTheFloatProductsExactly)
{
    std::vector<float> x(48), r(48);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(i) * 0.1f - 2.3f;
        // Every fifth weight is 0.0: times a negative sample it gives -0.0, so the sign of a zero
        // is tested as well.
        r[i] = i % 5 == 0 ? 0.0f : 1.0f / static_cast<float>(i + 1);
    }
    // Weight 1.0 keeps the product a denormal. Infinity goes to index 12, where the weight is
    // 1/13; a weight of 0.0 would make the product NaN, which equals nothing in the checks below.
    // As reading starts at 3, the special samples land at outputs 6, 7 and 9, on both sides of the
    // first vector's end.
    x[9] = std::numeric_limits<float>::denorm_min();
    r[9] = 1.0f;
    x[10] = -0.0f;
    x[12] = std::numeric_limits<float>::infinity();
    for (const bool weighted : {false, true})
        for (size_t n = 0; n <= 40; ++n) {
            SCOPED_TRACE(testing::Message() << (weighted ? "weighted" : "plain") << ", " << n << " values");
            std::vector<double> to(n + 1, 7.0), negated(n + 1, 7.0), alone(n + 1, 7.0);
            weightedSamples(x.data() + 3, weighted ? r.data() + 3 : nullptr, n, to.data(), negated.data());
            weightedSamples(x.data() + 3, weighted ? r.data() + 3 : nullptr, n, alone.data());
            for (size_t i = 0; i < n; ++i) {
                const double want = static_cast<double>(weighted ? x[i + 3] * r[i + 3] : x[i + 3]);
                // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign bit is compared on its own.
                EXPECT_EQ(std::signbit(to[i]), std::signbit(want)) << i;
                EXPECT_EQ(to[i], want) << i;
                EXPECT_EQ(alone[i], want) << i;
                EXPECT_EQ(std::signbit(negated[i]), !std::signbit(want)) << i;
                EXPECT_EQ(negated[i], -want) << i;
            }
            EXPECT_EQ(to[n], 7.0);
            EXPECT_EQ(negated[n], 7.0);
            EXPECT_EQ(alone[n], 7.0);
        }
}

// A list of the order-statistic tests: n values drawn with spread > 0 (from the running seed),
// all equal (0), ascending (-1) or descending (-2).
struct ListCase {
    const char* what;
    int n;
    int spread;
};

// The next whole value in [-spread / 2, spread / 2) from the running seed.
static double drawValue(unsigned& seed, int spread)
{
    // The unsigned product wraps modulo 2^32, which is defined. The shift drops the low eight
    // bits, whose pattern repeats within 256 steps. Spread 7 gives 0 to 6 minus 3, so -3 to 3. The
    // remainder needs a spread above 0.
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % static_cast<unsigned>(spread)) - spread / 2;
}

static std::vector<double> listOf(const ListCase& c, unsigned& seed)
{
    std::vector<double> values(static_cast<size_t>(c.n));
    for (int i = 0; i < c.n; ++i) {
        // A positive spread passes through the last branch too, and its -i is replaced below.
        double v = c.spread == 0 ? 4.5 : c.spread == -1 ? i : -i;
        if (c.spread > 0)
            v = drawValue(seed, c.spread);
        values[static_cast<size_t>(i)] = v;
    }
    return values;
}

// Every rank of lists with and without ties, all equal, sorted both ways and the sizes around
// the insertion sort's and the vectors': the value of the sorted list, none greater before it,
// none smaller after it.
TEST(OrderStatistic, EveryRankIsThatOfTheSortedList)
{
    unsigned seed = 3;
    for (const ListCase& c : {ListCase{"one", 1, 100}, ListCase{"twelve", 12, 100}, ListCase{"thirteen", 13, 100},
                              ListCase{"seventeen", 17, 100}, ListCase{"ties", 120, 7},
                              ListCase{"distinct", 301, 1000000}, ListCase{"all equal", 90, 0},
                              ListCase{"ascending", 64, -1}, ListCase{"descending", 65, -2},
                              ListCase{"two values", 200, 2}}) {
        const std::vector<double> values = listOf(c, seed);
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k = 0; k < values.size(); ++k) {
            SCOPED_TRACE(testing::Message() << c.what << ", rank " << k);
            // A fresh copy per rank, since the selection reorders its input and the next rank
            // would otherwise start from a partly ordered list.
            std::vector<double> v = values;
            ASSERT_EQ(orderStatistic(v.data(), v.size(), k), sorted[k]);
            // Besides the returned value, position k itself must hold it, with nothing greater up
            // to k and nothing smaller from k on, as after std::nth_element.
            EXPECT_EQ(v[k], sorted[k]);
            EXPECT_LE(*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k) + 1), sorted[k]);
            EXPECT_GE(*std::min_element(v.begin() + static_cast<std::ptrdiff_t>(k), v.end()), sorted[k]);
            std::sort(v.begin(), v.end());
            EXPECT_EQ(v, sorted); // a reordering, nothing lost
        }
    }
    // A NaN among the values still gives an answer.
    std::vector<double> withNan(40, 1.0);
    // The result is not compared, since NaN has no place in the order; the call just has to come
    // back.
    withNan[7] = std::nan("");
    withNan[20] = std::nan("");
    orderStatistic(withNan.data(), withNan.size(), 30);
}

// Several ranks of one list in one selection, for sets of ranks on one side, on both sides and
// all over, repeated ranks included: each the value of the sorted list, the list reordered only.
TEST(OrderStatistic, SeveralRanksAreThoseOfTheSortedList)
{
    unsigned seed = 5;
    for (const ListCase& c : {ListCase{"seventeen", 17, 100}, ListCase{"ties", 150, 5},
                              ListCase{"distinct", 181, 1000000}, ListCase{"all equal", 60, 0},
                              ListCase{"ascending", 97, -1}, ListCase{"two values", 200, 2}}) {
        const std::vector<double> values = listOf(c, seed);
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = values.size();
        // Each set ascends, some with repeats. With n = 17, the shortest list, the third is {2, 3,
        // 14, 15}, two ranks near each end, and n - 4 is still in range. The empty set must leave
        // the output alone.
        std::vector<std::vector<size_t>> rankSets = {{0},
                                                     {n - 1},
                                                     {n / 7, n / 7 + 1, n - n / 7 - 1, n - n / 7},
                                                     {0, 1, 2, 3},
                                                     {n - 4, n - 3, n - 2, n - 1},
                                                     {3, 3, n / 2, n / 2, n - 1},
                                                     {}};
        std::vector<size_t> all(n);
        for (size_t k = 0; k < n; ++k)
            all[k] = k;
        rankSets.push_back(all);
        for (const std::vector<size_t>& ranks : rankSets) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << ranks.size() << " ranks from "
                                            << (ranks.empty() ? 0 : ranks.front()));
            std::vector<double> v = values;
            // No list holds 7.5, its values being whole or 4.5, so the extra element shows a write
            // past the last rank.
            std::vector<double> out(ranks.size() + 1, 7.5);
            orderStatistics(v.data(), n, ranks.data(), ranks.size(), out.data());
            for (size_t i = 0; i < ranks.size(); ++i)
                ASSERT_EQ(out[i], sorted[ranks[i]]) << "rank " << ranks[i];
            EXPECT_EQ(out.back(), 7.5);
            std::sort(v.begin(), v.end());
            EXPECT_EQ(v, sorted);
        }
    }
    // A NaN among the values still gives answers.
    std::vector<double> withNan(40, 1.0);
    withNan[7] = std::nan("");
    const size_t ranks[2] = {5, 30};
    double out[2];
    orderStatistics(withNan.data(), withNan.size(), ranks, 2, out);
}

// Lists up to the limit sorted by rank are the sorted lists, ties, infinities and the sizes around
// the vectors' included; a NaN or a longer list is refused.
TEST(OrderStatistic, RankSortIsTheSortedList)
{
    unsigned seed = 11;
    const double inf = std::numeric_limits<double>::infinity();
    for (const int spread : {3, 1000000})
        for (size_t n = 0; n <= kRankSortLimit; ++n) {
            SCOPED_TRACE(testing::Message() << n << " values of spread " << spread);
            std::vector<double> values(n);
            for (double& x : values)
                x = drawValue(seed, spread);
            // From six values on, indices 1, 4 and n - 1 are distinct, so two +inf tie at the top
            // and one -inf leads.
            if (n > 5) {
                values[1] = inf;
                values[4] = -inf;
                values[n - 1] = inf;
            }
            std::vector<double> sorted(n + 1, 7.0);
            ASSERT_TRUE(rankSort(values.data(), n, sorted.data()));
            std::vector<double> want = values;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(std::vector<double>(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n)), want);
            EXPECT_EQ(sorted[n], 7.0);
        }
    // One value over the limit and no NaN among them, so that only the length can be the reason
    // for the refusal.
    std::vector<double> values(kRankSortLimit + 1, 1.0), sorted(kRankSortLimit + 1);
    EXPECT_FALSE(rankSort(values.data(), values.size(), sorted.data()));
    values[9] = std::nan("");
    EXPECT_FALSE(rankSort(values.data(), 20, sorted.data()));
}

// The float kernels a test goes through, each with its name; the widest restored at the end.
struct EveryCountingKernel
{
    // The body runs with the kernels already set, so a limit it asks for is that of the kernels
    // under test. A failed ASSERT leaves the body only, so the other kernels still run and the
    // widest are restored.
    template <typename Body>
    void operator()(Body body) const
    {
        const std::pair<CountingKernels, const char*> kernels[] = {
            {CountingKernels::Widest, "widest"}, {CountingKernels::Avx2, "AVX2"}, {CountingKernels::Plain, "plain"}};
        for (const auto& [kernels_, name] : kernels) {
            SCOPED_TRACE(name);
            setCountingKernels(kernels_);
            body();
        }
        setCountingKernels(CountingKernels::Widest);
    }
};

// Values whole, from -spread / 2 up, with -inf (the padding's value) and +inf among them.
static std::vector<double> countedList(unsigned& seed, size_t n, int spread)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values(n);
    for (double& x : values)
        x = drawValue(seed, spread);
    // For seven values n - 2 is 5, so +inf replaces the second -inf; from eight on all three stay.
    if (n > 6) {
        values[2] = -inf;
        values[5] = -inf;
        values[n - 2] = inf;
    }
    return values;
}

// n must be at least 1, or n - 1 would wrap. For one value (n > 1) adds 0 and the last set is {0,
// 0, 0}; for two it is {0, 1, 1}. No set has more than four ranks, so one count can take it.
static std::vector<std::vector<size_t>> countedRankSets(size_t n)
{
    return {{0}, {n - 1}, {n / 5, n * 4 / 5, n - 1}, {0, 0, n / 2, n - 1}, {n / 3, n / 3 + (n > 1), n - 1}};
}

// Counted order statistics of every list length up to the limit, with ties, infinities and -inf
// among the values (the padding's value), for rank sets at both ends, repeated and in the middle:
// each the value of the sorted list, the list untouched; the same for the list as floats with
// every kernel, up to its limit. A NaN, a longer list or too many ranks are refused.
TEST(OrderStatistic, CountedRanksAreThoseOfTheSortedList)
{
    unsigned seed = 13;
    for (const int spread : {2, 5, 1000000})
        for (size_t n = 1; n <= kCountedLimit; ++n) {
            const std::vector<double> values = countedList(seed, n, spread);
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            for (const std::vector<size_t>& ranks : countedRankSets(n)) {
                SCOPED_TRACE(testing::Message() << n << " values of spread " << spread << ", ranks from "
                                                << ranks.front() << " to " << ranks.back());
                const std::vector<double> v = values;
                std::vector<double> out(ranks.size() + 1, 7.5);
                ASSERT_TRUE(countedOrderStatistics(v.data(), n, ranks.data(), ranks.size(), out.data()));
                for (size_t i = 0; i < ranks.size(); ++i)
                    ASSERT_EQ(out[i], sorted[ranks[i]]) << "rank " << ranks[i];
                EXPECT_EQ(out.back(), 7.5);
                // Unlike a selection, counting must not reorder the list.
                EXPECT_EQ(v, values);
            }
        }
    // seed is captured by reference and runs on, so each kernel gets lists of its own.
    EveryCountingKernel()([&] {
        EXPECT_GE(countedFloatLimit(), kCountedLimit);
        for (const int spread : {2, 5, 1000000})
            for (size_t n = 1; n <= countedFloatLimit(); ++n) {
                const std::vector<double> values = countedList(seed, n, spread);
                std::vector<double> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                // The finite values are whole and within 500000 of zero, below 2^24, so a float
                // holds each exactly and the results can be compared with the doubles.
                const std::vector<float> f(values.begin(), values.end());
                for (const std::vector<size_t>& ranks : countedRankSets(n)) {
                    SCOPED_TRACE(testing::Message() << n << " floats of spread " << spread << ", ranks from "
                                                    << ranks.front() << " to " << ranks.back());
                    std::vector<double> out(ranks.size() + 1, 7.5);
                    ASSERT_TRUE(countedOrderStatistics(f.data(), n, ranks.data(), ranks.size(), out.data()));
                    for (size_t i = 0; i < ranks.size(); ++i)
                        ASSERT_EQ(out[i], sorted[ranks[i]]) << "rank " << ranks[i];
                    EXPECT_EQ(out.back(), 7.5);
                }
            }
        const size_t ranks[kCountedRanks + 1] = {0, 1, 2, 3, 4};
        double out[kCountedRanks + 1];
        std::vector<float> floats(countedFloatLimit() + 1, 1.0f);
        // Each refusal has one cause: the first call is one value too long with a single rank, the
        // second has 20 values but one rank too many.
        EXPECT_FALSE(countedOrderStatistics(floats.data(), floats.size(), ranks, 1, out));
        EXPECT_FALSE(countedOrderStatistics(floats.data(), 20, ranks, kCountedRanks + 1, out));
        // A NaN in each of the vectors of a block, the last one's included.
        for (const size_t at : {size_t{0}, size_t{13}, size_t{31}, size_t{63}}) {
            // kCountedLimit is within every kernel's limit, as checked above, so only the NaN can
            // cause the refusal. Index 63 needs kCountedLimit to be at least 64.
            std::vector<float> withNan(kCountedLimit, 1.0f);
            withNan[at] = std::nanf("");
            EXPECT_FALSE(countedOrderStatistics(withNan.data(), withNan.size(), ranks, 2, out)) << at;
        }
    });
    std::vector<double> values(kCountedLimit + 1, 1.0);
    const size_t ranks[kCountedRanks + 1] = {0, 1, 2, 3, 4};
    double out[kCountedRanks + 1];
    EXPECT_FALSE(countedOrderStatistics(values.data(), values.size(), ranks, 1, out));
    EXPECT_FALSE(countedOrderStatistics(values.data(), 20, ranks, kCountedRanks + 1, out));
    values[9] = std::nan("");
    EXPECT_FALSE(countedOrderStatistics(values.data(), 20, ranks, 2, out));
}

// The selection of floats, partitioned down to ranges it counts, at lengths around those ranges'
// and far beyond, with ties, zeros of both signs and infinities, for up to all ranks (more than a
// count takes at a time): each the value of the sorted list, the list reordered only, with every
// kernel. A NaN anywhere is refused.
TEST(OrderStatistic, FloatSelectionGivesTheSortedListsValues)
{
    unsigned seed = 17;
    EveryCountingKernel()([&] {
        for (const int spread : {3, 1000000})
            for (const size_t n : {1, 2, 13, 47, 48, 49, 50, 97, 100, 113, 136, 150, 400, 1000}) {
                std::vector<double> values = countedList(seed, n, spread);
                // Zeros land at 3, 14, 25 and so on, negative at the even indices. Both signs
                // compare equal, so their order among themselves does not matter to the checks.
                for (size_t i = 3; i < n; i += 11)
                    values[i] = i % 2 == 0 ? -0.0 : 0.0;
                std::vector<double> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                const std::vector<float> floats(values.begin(), values.end());
                std::vector<size_t> all(n);
                for (size_t k = 0; k < n; ++k)
                    all[k] = k;
                std::vector<std::vector<size_t>> rankSets = countedRankSets(n);
                // For n = 13 this is {1, 2, 11, 12}; for n = 1 all four ranks are 0.
                rankSets.push_back({n / 7, n / 7 + (n > 1), n - 1 - n / 7, n - 1});
                rankSets.push_back(all);
                for (const std::vector<size_t>& ranks : rankSets) {
                    SCOPED_TRACE(testing::Message() << n << " floats of spread " << spread << ", " << ranks.size()
                                                    << " ranks from " << ranks.front());
                    std::vector<float> f = floats;
                    std::vector<double> out(ranks.size() + 1, 7.5);
                    ASSERT_TRUE(orderStatistics(f.data(), n, ranks.data(), ranks.size(), out.data()));
                    for (size_t i = 0; i < ranks.size(); ++i)
                        ASSERT_EQ(out[i], sorted[ranks[i]]) << "rank " << ranks[i];
                    EXPECT_EQ(out.back(), 7.5);
                    std::vector<double> back(f.begin(), f.end());
                    std::sort(back.begin(), back.end());
                    EXPECT_EQ(back, sorted);
                }
            }
        // The NaN sits at the first, an inner and the last place of 200 equal values, and must be
        // found for the same two ranks each time.
        for (const size_t at : {size_t{0}, size_t{60}, size_t{199}}) {
            std::vector<float> withNan(200, 1.0f);
            withNan[at] = std::nanf("");
            const size_t ranks[2] = {5, 150};
            double out[2];
            EXPECT_FALSE(orderStatistics(withNan.data(), withNan.size(), ranks, 2, out)) << at;
        }
    });
}
