#include "../src/PartitionedCorrelation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Taps drawn uniformly from [-0.05, 0.05) by the caller's generator.
std::vector<float> randomTaps(int count, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-0.05f, 0.05f);
    std::vector<float> g(static_cast<size_t>(count));
    for (float& v : g)
        v = u(rng);
    return g;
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
// partitions), transforms of 16 and 32 values (the spectra's products of fewer bins than four
// vectors). Two filters of other taps on the same windows (as the band filters: they share
// the segments' spectra).
TEST(PartitionedCorrelation, OutputsAreTheSumsWhileTheWindowMovesOnOrJumps)
{
    struct Case
    {
        int taps, n, partitions;
    };
    const Case cases[] = {{31, 32, 1},  {415, 104, 4}, {829, 104, 8}, {829, 265, 2},
                          {257, 256, 2}, {31, 8, 4},    {64, 16, 4}};
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.n << " outputs");
        const std::vector<float> g = randomTaps(c.taps, rng), h = randomTaps(c.taps, rng);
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

// A window that is the one before moved on but for one older sample (a block written again)
// is transformed anew: every position of the older part, its first and last ones, those
// inside and at the ends of each segment, is seen.
TEST(PartitionedCorrelation, AnOlderSampleWrittenAgainIsSeen)
{
    struct Case
    {
        int taps, n;
    };
    for (const Case c : {Case{829, 104}, Case{415, 104}, Case{829, 265}}) {
        std::mt19937 rng(8);
        const std::vector<float> g = randomTaps(c.taps, rng);
        for (int position = 0; position < c.taps - 1; position += (position % 104 < 2 || position % 104 > 101) ? 1 : 37) {
            SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.n << " outputs, sample " << position);
            PartitionedCorrelation pc;
            ASSERT_TRUE(pc.prepare(g.data(), c.taps, c.n, 1));
            std::vector<float> x = stream(c.n * 8 + c.taps, 7);
            std::vector<float> y(static_cast<size_t>(c.n));
            for (int k = 0; k < 4; ++k)
                ASSERT_TRUE(pc.run(0, x.data() + k * c.n, y.data()));
            float* w = x.data() + 4 * c.n;
            w[position] += 1000.0f;
            ASSERT_TRUE(pc.run(0, w, y.data()));
            expectSums(g, w, y.data(), c.n, pc.transformLength(), "after the change");
        }
    }
}

// A window holding a value that is not finite, or a run of 16 zeros or more, is left to the
// caller as long as the value or the run is in the window; then the outputs are the sums
// again. Shorter runs of zeros (a signal crossing 0) are summed by the transforms.
// A window is refused where 16 zeros in a row or a value that is not finite lie inside it: runs
// wholly inside, across the window's start and its end (more or fewer than 16 of their zeros
// inside); partitions of one cycle and one partition of two, the window moved on as the caller
// knows it or compared.
TEST(PartitionedCorrelation, WindowsWithLongRunsOfZerosOrNonFiniteValuesAreRefused)
{
    struct Case
    {
        float value;
        int run, offset; // the run's length and its start after the twelfth cycle's
        bool zero() const { return value == 0.0f; }
    };
    const Case cases[] = {{0.0f, 16, 7},
                          {-0.0f, 40, 7},
                          {0.0f, 15, 7},
                          {0.0f, 1, 7},
                          {0.0f, 30, -10},
                          {0.0f, 24, -10},
                          {0.0f, 31, -15},
                          {std::numeric_limits<float>::quiet_NaN(), 1, 7},
                          {-std::numeric_limits<float>::infinity(), 1, 7}};
    const int L = 415;
    std::mt19937 rng(9);
    const std::vector<float> g = randomTaps(L, rng);
    for (const int n : {104, 265}) {
        for (const bool known : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.value << " x " << c.run << " at " << c.offset << ", " << n
                                                << " outputs, moved on " << (known ? "known" : "compared"));
                PartitionedCorrelation pc;
                ASSERT_TRUE(pc.prepare(g.data(), L, n, 1));
                EXPECT_EQ(pc.partitions(), n == 104 ? 4 : 1);
                std::vector<float> x = stream(n * 30 + L, 3);
                const long long from = n * 12 + c.offset, to = from + c.run;
                std::fill(x.begin() + from, x.begin() + to, c.value);
                std::vector<float> y(n);
                for (long long k = 0; k < 24; ++k) {
                    const float* w = x.data() + k * n;
                    const long long inside = std::max(0LL, std::min(to, k * n + n + L - 1) - std::max(from, k * n));
                    const bool holds = c.zero() ? inside >= 16 : inside > 0;
                    std::fill(y.begin(), y.end(), 42.0f);
                    ASSERT_EQ(pc.run(0, w, y.data(), known && k > 0), !holds) << k;
                    if (holds)
                        ASSERT_EQ(y, std::vector<float>(n, 42.0f)) << k;
                    else
                        expectSums(g, w, y.data(), n, pc.transformLength(), "summed");
                }
            }
        }
    }
}

// The flat-stretch tracking, block by block, against the sample-by-sample rule it stands for:
// a zero of either sign lengthens the run, a value that is not finite or any other ends it; a
// run reaching 16 marks a flat stretch. Blocks of 1 to 200 samples (across the 64-sample
// words) over zeros, runs of 15 to 17 zeros, NaN and infinities at random places.
constexpr int kFar = 1 << 30;

TEST(PartitionedCorrelation, FlatStretchesAreFollowedAsSampleBySample)
{
    struct Model
    {
        int zeros = 0, sinceLongRun = kFar, sinceNonFinite = kFar;
        void follow(float v)
        {
            sinceLongRun = std::min(sinceLongRun, kFar) + 1;
            sinceNonFinite = std::min(sinceNonFinite, kFar) + 1;
            if (!std::isfinite(v)) {
                sinceNonFinite = 0;
                zeros = 0;
            } else if (v == 0.0f) {
                if (++zeros >= 16)
                    sinceLongRun = 0;
            } else {
                zeros = 0;
            }
        }
    };
    std::mt19937 rng(21);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<float> x(2000, 1.0f);
        for (size_t i = 0; i < x.size(); ++i) {
            const unsigned r = rng() % 100;
            if (r < 3)
                x[i] = std::numeric_limits<float>::quiet_NaN();
            else if (r < 4)
                x[i] = -std::numeric_limits<float>::infinity();
            else if (r < 8)
                x[i] = r % 2 ? 0.0f : -0.0f;
        }
        // runs of zeros about the flat-stretch length, some over block borders
        for (int r = 0; r < 6; ++r) {
            const size_t from = rng() % 1900, length = 15 + rng() % 3 + (rng() % 4 == 0 ? 50 : 0);
            std::fill(x.begin() + from, x.begin() + std::min(x.size(), from + length), 0.0f);
        }
        PartitionedCorrelation::Flats flats;
        Model model;
        size_t at = 0;
        while (at < x.size()) {
            const int block = std::min<int>(1 + rng() % 200, static_cast<int>(x.size() - at));
            flats.follow(x.data() + at, block);
            for (int i = 0; i < block; ++i)
                model.follow(x[at + i]);
            at += block;
            ASSERT_EQ(std::min(flats.zeros, 16), std::min(model.zeros, 16)) << trial << " at " << at;
            ASSERT_EQ(std::min(flats.sinceLongRun, kFar), std::min(model.sinceLongRun, kFar)) << trial << " at " << at;
            ASSERT_EQ(std::min(flats.sinceNonFinite, kFar), std::min(model.sinceNonFinite, kFar)) << trial << " at " << at;
        }
    }
}

// Filters on one stream share the segments' spectra; sharing must not change a bit: two
// filters of each shape, run in turn on two channels (and a third filter on another stream
// between them, each window jumping now and then), give the outputs each gives alone.
TEST(PartitionedCorrelation, FiltersSharingSegmentsGiveTheOutputsOfEachAlone)
{
    const int n = 104;
    const int taps[] = {829, 415, 829};
    std::mt19937 rng(17);
    std::vector<std::vector<float>> g(3);
    for (int f = 0; f < 3; ++f)
        g[f] = randomTaps(taps[f], rng);
    const long long cycles = 60;
    // The third stream is the first but for one sample in each 104, which no segment holds
    // among its first values: segments alike in front are told apart.
    std::vector<float> x[3] = {stream(n * (cycles + 20) + 829, 4), stream(n * (cycles + 20) + 829, 5), {}};
    x[2] = x[0];
    for (size_t i = 60; i < x[2].size(); i += n)
        x[2][i] += 1.0f;
    // Filter f reads channel c of stream (f == 2 ? 2 : c); window start of cycle k.
    auto start = [&](int f, long long k) { return (k + (f == 1 && k > 20 ? 3 : 0) + (k > 40 ? 5 : 0)) * n; };
    std::vector<float> alone[3][2];
    for (int f = 0; f < 3; ++f) {
        PartitionedCorrelation pc;
        ASSERT_TRUE(pc.prepare(g[f].data(), taps[f], n, 2));
        for (int c = 0; c < 2; ++c)
            alone[f][c].resize(static_cast<size_t>(n * cycles));
        for (long long k = 0; k < cycles; ++k)
            for (int c = 0; c < 2; ++c)
                ASSERT_TRUE(pc.run(c, x[f == 2 ? 2 : c].data() + start(f, k) + (taps[0] - taps[f]),
                                   alone[f][c].data() + k * n));
    }
    PartitionedCorrelation pcs[3];
    for (int f = 0; f < 3; ++f)
        ASSERT_TRUE(pcs[f].prepare(g[f].data(), taps[f], n, 2));
    std::vector<float> y(n);
    for (long long k = 0; k < cycles; ++k)
        for (int f : {0, 2, 1})
            for (int c = 0; c < 2; ++c) {
                ASSERT_TRUE(pcs[f].run(c, x[f == 2 ? 2 : c].data() + start(f, k) + (taps[0] - taps[f]), y.data()));
                ASSERT_EQ(0, std::memcmp(y.data(), alone[f][c].data() + k * n, sizeof(float) * n))
                    << "filter " << f << ", channel " << c << ", cycle " << k;
            }
}

// Two streams alike but for one sample, read by filters of the same taps: when the sample is
// among a window's newest, the segment the other filter made from the same segment before is
// not taken for this one's (wherever in the newest samples it is, but the last).
TEST(PartitionedCorrelation, SegmentsFollowingOneSegmentAreToldApartByTheirNewestSamples)
{
    const int n = 104, L = 829;
    std::mt19937 rng(29);
    const std::vector<float> g = randomTaps(L, rng);
    const long long cycles = 40;
    const std::vector<float> x = stream(n * (cycles + 2) + L, 6);
    for (int offset : {0, 5, n / 2, n - 2}) {
        std::vector<float> y = x;
        y[static_cast<size_t>(20 * n + L - 1 + offset)] += 1.0f; // among the newest of cycle 20
        std::vector<float> expected(static_cast<size_t>(n * cycles)), out(n);
        {
            PartitionedCorrelation alone; // with no other filter on the thread
            ASSERT_TRUE(alone.prepare(g.data(), L, n, 1));
            for (long long k = 0; k < cycles; ++k)
                ASSERT_TRUE(alone.run(0, y.data() + k * n, expected.data() + k * n, k > 0));
        }
        PartitionedCorrelation first, second;
        ASSERT_TRUE(first.prepare(g.data(), L, n, 1));
        ASSERT_TRUE(second.prepare(g.data(), L, n, 1));
        for (long long k = 0; k < cycles; ++k) {
            ASSERT_TRUE(first.run(0, x.data() + k * n, out.data(), k > 0));
            ASSERT_TRUE(second.run(0, y.data() + k * n, out.data(), k > 0));
            ASSERT_EQ(0, std::memcmp(expected.data() + k * n, out.data(), sizeof(float) * n))
                << "offset " << offset << ", cycle " << k;
        }
    }
}

// Channels run as a pair give what each gives run alone, also while one of them is refused: a
// value that is not finite in channel 1 for a while, a long run of zeros in channel 0 later;
// shapes whose products run paired (transforms of 16, 128 and 256 values) and one whose do not
// (32 values); in vectors of sixteen, every shape's products run paired.
TEST(PartitionedCorrelation, ChannelsRunAsAPairGiveTheOutputsOfEachAlone)
{
    struct Case
    {
        int taps, n;
    };
    const Case cases[] = {{415, 104}, {829, 104}, {829, 265}, {64, 16}, {31, 8}};
    std::mt19937 rng(23);
    for (const Case& c : cases) {
        const std::vector<float> g = randomTaps(c.taps, rng);
        const long long cycles = 50;
        const long long length = c.n * (cycles + 2) + c.taps;
        std::vector<float> x[2] = {stream(length, 8), stream(length, 9)};
        x[1][static_cast<size_t>(c.n * 10 + c.taps / 2)] = std::numeric_limits<float>::quiet_NaN();
        std::fill_n(x[0].begin() + c.n * 30 + c.taps / 2, 40, 0.0f);
        PartitionedCorrelation alone, paired;
        ASSERT_TRUE(alone.prepare(g.data(), c.taps, c.n, 2));
        ASSERT_TRUE(paired.prepare(g.data(), c.taps, c.n, 2));
        std::vector<float> a0(c.n), a1(c.n), p0(c.n), p1(c.n);
        int refused = 0;
        for (long long k = 0; k < cycles; ++k) {
            const float* w0 = x[0].data() + k * c.n;
            const float* w1 = x[1].data() + k * c.n;
            const int expected = (alone.run(0, w0, a0.data()) ? 1 : 0) | (alone.run(1, w1, a1.data()) ? 2 : 0);
            const int done = paired.runPair(w0, w1, p0.data(), p1.data());
            ASSERT_EQ(expected, done) << c.taps << " taps, cycle " << k;
            refused |= 3 & ~done;
            if (done & 1) {
                EXPECT_EQ(0, std::memcmp(a0.data(), p0.data(), sizeof(float) * c.n)) << c.taps << " taps, cycle " << k;
            }
            if (done & 2) {
                EXPECT_EQ(0, std::memcmp(a1.data(), p1.data(), sizeof(float) * c.n)) << c.taps << " taps, cycle " << k;
            }
        }
        EXPECT_EQ(3, refused) << c.taps << " taps: each channel refused for a while";
    }
}

// Each channel of a filter keeps its own segments: three channels on three streams (the first
// two run as a pair, the third alone) give the bits of one-channel filters on each stream;
// partitions of one cycle and of two.
TEST(PartitionedCorrelation, ChannelsKeepTheirOwnSegments)
{
    struct Case
    {
        int taps, n;
    };
    const Case cases[] = {{829, 104}, {829, 265}};
    std::mt19937 rng(29);
    for (const Case& c : cases) {
        const std::vector<float> g = randomTaps(c.taps, rng);
        const long long cycles = 30;
        const long long length = c.n * (cycles + 2) + c.taps;
        const std::vector<float> x[3] = {stream(length, 11), stream(length, 12), stream(length, 13)};
        PartitionedCorrelation three, single[3];
        ASSERT_TRUE(three.prepare(g.data(), c.taps, c.n, 3));
        for (PartitionedCorrelation& pc : single)
            ASSERT_TRUE(pc.prepare(g.data(), c.taps, c.n, 1));
        std::vector<float> y[3], expected(c.n);
        for (std::vector<float>& v : y)
            v.assign(static_cast<size_t>(c.n), 0.0f);
        for (long long k = 0; k < cycles; ++k) {
            const float* w[3];
            for (int ch = 0; ch < 3; ++ch)
                w[ch] = x[ch].data() + k * c.n;
            ASSERT_EQ(3, three.runPair(w[0], w[1], y[0].data(), y[1].data()));
            ASSERT_TRUE(three.run(2, w[2], y[2].data()));
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_TRUE(single[ch].run(0, w[ch], expected.data()));
                EXPECT_EQ(0, std::memcmp(expected.data(), y[ch].data(), sizeof(float) * c.n))
                    << c.taps << " taps at " << c.n << ", channel " << ch << ", cycle " << k;
            }
        }
    }
}

// Two filters of one stream share its segments, but not what they have seen of it: the longer
// filter starts with a run of 20 zeros in its window, beyond the shorter one's. Single zeros
// later on end every segment, so both follow each new segment's samples; the longer filter
// goes on refusing until the run has left its window, whatever the shorter one found first.
TEST(PartitionedCorrelation, FiltersOfOneStreamFollowZerosFromWhatEachHasSeen)
{
    const int n = 104;
    const int taps[] = {415, 829};
    std::mt19937 rng(23);
    std::vector<float> g[2];
    PartitionedCorrelation pcs[2];
    for (int f = 0; f < 2; ++f) {
        g[f] = randomTaps(taps[f], rng);
        ASSERT_TRUE(pcs[f].prepare(g[f].data(), taps[f], n, 1));
    }
    const long long zeros = 1000, end = zeros + 20 + 600; // the run; the first windows' end
    std::vector<float> x = stream(end + 10 * n, 8);
    for (long long i = zeros; i < zeros + 20; ++i)
        x[static_cast<size_t>(i)] = 0.0f;
    for (long long i = zeros + 30; i < static_cast<long long>(x.size()); i += 10)
        x[static_cast<size_t>(i)] = 0.0f;
    std::vector<float> y(n);
    for (long long k = 0; k < 8; ++k) {
        const long long newest = end + k * n;
        EXPECT_TRUE(pcs[0].run(0, x.data() + newest - (n + taps[0] - 1), y.data())) << "cycle " << k;
        // The run's last zero, 600 + 104 k samples before the window's end: within 16 of
        // the 932-sample window's start from cycle 4 on.
        const float* w = x.data() + newest - (n + taps[1] - 1);
        const bool accepted = pcs[1].run(0, w, y.data());
        EXPECT_EQ(k >= 4, accepted) << "cycle " << k;
        if (accepted)
            expectSums(g[1], w, y.data(), n, pcs[1].transformLength(), "829 taps");
    }
}

// The description's long filters (partitions of one cycle) and, with one partition, where the
// estimate is below the direct sums' (from 353 taps at 265 outputs, from 161 at 256).
TEST(PartitionedCorrelation, PaysForLongFiltersOnly)
{
    EXPECT_TRUE(PartitionedCorrelation::pays(829, 104));
    EXPECT_TRUE(PartitionedCorrelation::pays(415, 104));
    EXPECT_FALSE(PartitionedCorrelation::pays(351, 265));
    EXPECT_TRUE(PartitionedCorrelation::pays(353, 265));
    EXPECT_TRUE(PartitionedCorrelation::pays(415, 265));
    EXPECT_TRUE(PartitionedCorrelation::pays(531, 265));
    EXPECT_FALSE(PartitionedCorrelation::pays(159, 256));
    EXPECT_TRUE(PartitionedCorrelation::pays(161, 256));
    EXPECT_FALSE(PartitionedCorrelation::pays(255, 207));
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

// Where the processor runs the transforms' steps and the spectra's products in vectors of
// sixteen, every output has the bits of vectors of eight: partitions of one and more cycles, a
// tail of bins beyond the last sixteen, transforms of 32 values and more; taps of the
// description's lengths and random ones, large and small; the taps' spectra made either way.
// Each run transforms its own segments (none is left for the next to find).
TEST(PartitionedCorrelation, WideVectorsGiveTheBitsOfNarrowOnes)
{
    {
        PartitionedCorrelation probe;
        if (!probe.useWideVectors(true))
            GTEST_SKIP() << "no vectors of sixteen on this processor";
    }
    struct Case
    {
        int taps, n;
    };
    const Case cases[] = {{31, 32}, {415, 104}, {829, 104}, {829, 265}, {255, 37}, {1000, 7}, {20, 9}};
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.n << " outputs");
        std::vector<float> g(static_cast<size_t>(c.taps));
        for (size_t i = 0; i < g.size(); ++i)
            g[i] = u(rng) * (i % 7 == 0 ? 1e3f : 1e-3f);
        const long long cycles = 30;
        std::vector<float> x = stream(c.n * (cycles + 10) + c.taps, 9);
        for (size_t i = 0; i < x.size(); i += 5)
            x[i] *= 1e4f;
        const std::vector<float> other = stream(c.n * 20 + c.taps, 10);
        std::vector<float> y[2];
        for (int wide = 0; wide < 2; ++wide) {
            y[wide].resize(static_cast<size_t>(c.n * cycles));
            PartitionedCorrelation pc;
            ASSERT_EQ(pc.useWideVectors(wide == 1), wide == 1);
            ASSERT_TRUE(pc.prepare(g.data(), c.taps, c.n, 1));
            for (long long k = 0; k < cycles; ++k)
                ASSERT_TRUE(pc.run(0, x.data() + (k + (k > cycles / 2 ? 3 : 0)) * c.n, y[wide].data() + k * c.n));
            // Other samples push this run's segments out of the thread's store.
            PartitionedCorrelation flush;
            ASSERT_TRUE(flush.prepare(g.data(), c.taps, c.n, 1));
            std::vector<float> z(static_cast<size_t>(c.n));
            for (long long k = 0; k < 12; ++k)
                ASSERT_TRUE(flush.run(0, other.data() + k * c.n, z.data()));
        }
        for (long long k = 0; k < cycles; ++k)
            ASSERT_EQ(0, std::memcmp(y[0].data() + k * c.n, y[1].data() + k * c.n, sizeof(float) * c.n)) << "cycle " << k;
    }
}
