#include "../src/PartitionedCorrelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A stream of noise about a slow wave, never exactly 0.
std::vector<float> stream(long long length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.5f, 1.5f);
    std::vector<float> x(static_cast<size_t>(length));
    for (long long i = 0; i < length; ++i)
        x[static_cast<size_t>(i)] = 40.0f * static_cast<float>(std::sin(0.013 * static_cast<double>(i))) + 25.0f * u(rng)
                                    * (i % 3 == 0 ? -1.0f : 1.0f);
    return x;
}

// Each output against the double sum of its products: within 8 log2(N) single-precision
// roundings of the sum of the taps' magnitudes times the window's largest magnitude (the
// transforms' rounding spreads over each partition's segment).
void expectSums(const std::vector<float>& g, const float* w, const float* y, int n, int N, const char* what)
{
    const int L = static_cast<int>(g.size());
    double taps = 0.0, largest = 0.0;
    for (float v : g)
        taps += std::fabs(v);
    for (int i = 0; i < n + L - 1; ++i)
        largest = std::max(largest, std::fabs(double(w[i])));
    const double bound = 8.0 * std::log2(double(N)) * 0x1p-24 * taps * largest;
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int m = 0; m < L; ++m)
            sum += double(g[static_cast<size_t>(m)]) * w[j + m];
        ASSERT_NEAR(y[j], sum, bound) << what << ", output " << j;
    }
}

// Shapes: one partition, partitions of one cycle (415 and 829 taps at the description's 104
// samples), partitions of two cycles (829 taps at 265: spectra kept for cycles between two
// partitions). Two filters of other taps on the same windows (as the band filters: they share
// the segments' spectra).
TEST(PartitionedCorrelation, OutputsAreTheSumsWhileTheWindowMovesOnOrJumps)
{
    struct Case
    {
        int taps, n, partitions;
    };
    const Case cases[] = {{31, 32, 1}, {415, 104, 4}, {829, 104, 8}, {829, 265, 2}, {257, 256, 2}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-0.05f, 0.05f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.n << " outputs");
        std::vector<float> g(static_cast<size_t>(c.taps)), h(g.size());
        for (float& v : g)
            v = u(rng);
        for (float& v : h)
            v = u(rng);
        PartitionedCorrelation pc, other;
        ASSERT_TRUE(pc.prepare(g.data(), c.taps, c.n, 2));
        ASSERT_TRUE(other.prepare(h.data(), c.taps, c.n, 2));
        EXPECT_EQ(pc.partitions(), c.partitions);
        const int N = pc.transformLength();
        const long long cycles = 40;
        const std::vector<float> x[2] = {stream(c.n * (cycles + 10) + c.taps, 1), stream(c.n * (cycles + 10) + c.taps, 2)};
        std::vector<float> y(static_cast<size_t>(c.n));
        // Cycles in order, then a jump of three cycles (a skipped stretch), then in order again;
        // the two channels interleaved.
        long long at = 0;
        for (long long k = 0; k < cycles; ++k) {
            at += k == cycles / 2 ? 4 : 1;
            for (int ch = 0; ch < 2; ++ch) {
                const float* w = x[ch].data() + at * c.n;
                ASSERT_TRUE(pc.run(ch, w, y.data()));
                expectSums(g, w, y.data(), c.n, N, ch == 0 ? "channel 0" : "channel 1");
                ASSERT_TRUE(other.run(ch, w, y.data()));
                expectSums(h, w, y.data(), c.n, N, ch == 0 ? "other taps, channel 0" : "other taps, channel 1");
            }
        }
    }
}

// A window holding a value that is not finite, or a run of 16 zeros or more, is left to the
// caller as long as the value or the run is in the window; then the outputs are the sums
// again. Shorter runs of zeros (a signal crossing 0) are summed by the transforms.
TEST(PartitionedCorrelation, WindowsWithLongRunsOfZerosOrNonFiniteValuesAreRefused)
{
    const int L = 415, n = 104;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-0.05f, 0.05f);
    std::vector<float> g(L);
    for (float& v : g)
        v = u(rng);
    struct Case
    {
        float value;
        int run;
        bool refused;
    };
    const Case cases[] = {{0.0f, 16, true},
                          {-0.0f, 40, true},
                          {0.0f, 15, false},
                          {0.0f, 1, false},
                          {std::numeric_limits<float>::quiet_NaN(), 1, true},
                          {-std::numeric_limits<float>::infinity(), 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " x " << c.run);
        PartitionedCorrelation pc;
        ASSERT_TRUE(pc.prepare(g.data(), L, n, 1));
        std::vector<float> x = stream(n * 30 + L, 3);
        const long long from = n * 12 + 7, to = from + c.run;
        std::fill(x.begin() + from, x.begin() + to, c.value);
        std::vector<float> y(n);
        for (long long k = 0; k < 24; ++k) {
            const float* w = x.data() + k * n;
            const bool holds = c.refused && to > k * n && from < k * n + n + L - 1;
            std::fill(y.begin(), y.end(), 42.0f);
            ASSERT_EQ(pc.run(0, w, y.data()), !holds) << k;
            if (holds)
                ASSERT_EQ(y, std::vector<float>(n, 42.0f)) << k;
            else
                expectSums(g, w, y.data(), n, pc.transformLength(), "summed");
        }
    }
}

TEST(PartitionedCorrelation, PaysForTheDescriptionsLongFiltersOnly)
{
    EXPECT_TRUE(PartitionedCorrelation::pays(829, 104));
    EXPECT_TRUE(PartitionedCorrelation::pays(415, 104));
    EXPECT_FALSE(PartitionedCorrelation::pays(31, 32));
    EXPECT_FALSE(PartitionedCorrelation::pays(129, 104));
    EXPECT_FALSE(PartitionedCorrelation::pays(1, 104));
    EXPECT_FALSE(PartitionedCorrelation::pays(829, 0));
    EXPECT_FALSE(PartitionedCorrelation::pays(829, 1 << 30));
    PartitionedCorrelation pc;
    const float g[3] = {1, 2, 3};
    EXPECT_FALSE(pc.prepare(g, 3, 0, 2));
    EXPECT_FALSE(pc.prepare(g, 3, 1 << 30, 2));
}

} // namespace
