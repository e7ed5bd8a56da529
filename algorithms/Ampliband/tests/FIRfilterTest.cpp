#include <ampliband/FIRfilter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Full linear convolution of x with h, the first n samples.
std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& h, size_t n)
{
    std::vector<double> y(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < h.size() && k <= i; ++k)
            if (i - k < x.size())
                y[i] += h[k] * x[i - k];
    return y;
}

} // namespace

TEST(FIRfilter, ImpulseGivesTheCoefficientsAcrossBlocks)
{
    // 11 taps, blocks of 4 samples: taps 4 .. 10 come out in the following blocks.
    std::vector<double> h(11);
    for (size_t k = 0; k < h.size(); ++k)
        h[k] = 1.0 + static_cast<double>(k);
    FIRfilter f;
    ASSERT_EQ(f.init(h.data(), 11, 4, 1), 0);
    std::vector<double> out;
    for (int b = 0; b < 4; ++b) {
        std::vector<double> in(4, 0.0), y(4, -1.0);
        if (b == 0)
            in[0] = 1.0;
        ASSERT_EQ(f.calculate(in.data(), y.data()), 0);
        f.cyclic();
        out.insert(out.end(), y.begin(), y.end());
    }
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], i < h.size() ? h[i] : 0.0, 1e-12) << i;
}

TEST(FIRfilter, TwoBlocksEqualTheConvolutionOfTheJoinedInput)
{
    const int block = 37;
    std::vector<double> h(9), x(2 * block * 3);
    for (size_t k = 0; k < h.size(); ++k)
        h[k] = std::sin(0.3 * static_cast<double>(k)) + 0.2;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::cos(0.11 * static_cast<double>(i)) * (1.0 + 0.01 * static_cast<double>(i));
    // Three channels, columns of `block` samples; the channel c stream is x[c*2*block ...].
    FIRfilter f;
    ASSERT_EQ(f.init(h.data(), 9, block, 3), 0);
    std::vector<std::vector<double>> got(3);
    for (int b = 0; b < 2; ++b) {
        std::vector<double> in(3 * block), y(3 * block);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < block; ++i)
                in[static_cast<size_t>(c * block + i)] = x[static_cast<size_t>(c * 2 * block + b * block + i)];
        ASSERT_EQ(f.calculate(in.data(), y.data()), 0);
        f.cyclic();
        for (int c = 0; c < 3; ++c)
            got[static_cast<size_t>(c)].insert(got[static_cast<size_t>(c)].end(), y.begin() + c * block,
                                               y.begin() + (c + 1) * block);
    }
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> xc(x.begin() + c * 2 * block, x.begin() + (c + 1) * 2 * block);
        const std::vector<double> ref = convolve(xc, h, 2 * block);
        for (int i = 0; i < 2 * block; ++i)
            EXPECT_NEAR(got[static_cast<size_t>(c)][static_cast<size_t>(i)], ref[static_cast<size_t>(i)], 1e-10) << c << "," << i;
    }
}

TEST(FIRfilter, EdgeSizes)
{
    // No channels: nothing written.
    const double h3[3] = {1, 2, 3};
    FIRfilter f;
    ASSERT_EQ(f.init(h3, 3, 4, 0), 0);
    double untouched = 7.0;
    EXPECT_EQ(f.calculate(nullptr, &untouched), 0);
    EXPECT_EQ(untouched, 7.0);

    // One tap: a gain, nothing carried.
    const double g = 2.5;
    ASSERT_EQ(f.init(&g, 1, 3, 1), 0);
    const double in[3] = {1, -2, 4};
    double y[3];
    ASSERT_EQ(f.calculate(in, y), 0);
    EXPECT_DOUBLE_EQ(y[0], 2.5);
    EXPECT_DOUBLE_EQ(y[1], -5.0);
    EXPECT_DOUBLE_EQ(y[2], 10.0);
    f.cyclic();
    const double zeros[3] = {0, 0, 0};
    ASSERT_EQ(f.calculate(zeros, y), 0);
    EXPECT_EQ(y[0], 0.0);

    // A second init with other sizes starts from zero history.
    ASSERT_EQ(f.init(h3, 3, 2, 1), 0);
    const double imp[2] = {1, 0};
    ASSERT_EQ(f.calculate(imp, y), 0);
    EXPECT_DOUBLE_EQ(y[0], 1.0);
    EXPECT_DOUBLE_EQ(y[1], 2.0);
}

TEST(FIRfilter, StridedChannelsReadOnlyTheirOwnSamples)
{
    // Two channels interleaved (stride 2, distance 1) in a buffer that ends with the last
    // sample of channel 1: every read stays inside it.
    const double h[2] = {1.0, 1.0};
    const int strides[2] = {2, 1};
    const int outStrides[2] = {1, 3};
    FIRfilter f;
    ASSERT_EQ(f.init(h, 2, 3, 2, strides, outStrides), 0);
    std::vector<double> in = {1, 10, 2, 20, 3, 30};
    std::vector<double> y(6);
    ASSERT_EQ(f.calculate(in.data(), y.data()), 0);
    EXPECT_EQ(y, (std::vector<double>{1, 3, 5, 10, 30, 50}));
}

// Symmetric taps (folded sums) of odd and even order, blocks shorter and longer than the
// filter and of lengths off the vector width, enough of them that the lines go round their
// storage: the convolution of the joined input, to double rounding; a block that is not filtered
// counts as zeros.
TEST(FIRfilter, SymmetricTapsGiveTheConvolutionAcrossBlocks)
{
    struct Case
    {
        int taps;
        int block;
    };
    for (const Case c : {Case{207, 265}, Case{208, 37}, Case{5, 300}, Case{2, 9}, Case{64, 64}, Case{31, 7}}) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, blocks of " << c.block);
        std::vector<double> h(static_cast<size_t>(c.taps));
        for (int k = 0; k < c.taps; ++k)
            h[static_cast<size_t>(k)] = h[static_cast<size_t>(c.taps - 1 - k)] = 0.5 + std::cos(0.05 * k);
        const int blocks = 20;
        const auto skipped = [](int b) { return b == 2 || b == 11 || b == 12; }; // never filtered
        std::vector<double> x(static_cast<size_t>(blocks * c.block));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::fabs(std::sin(0.37 * static_cast<double>(i))) * 50.0 + 1.0;
        for (int b = 0; b < blocks; ++b)
            if (skipped(b))
                std::fill(x.begin() + b * c.block, x.begin() + (b + 1) * c.block, 0.0);
        FIRfilter f;
        ASSERT_EQ(f.init(h.data(), c.taps, c.block, 1), 0);
        std::vector<double> got;
        for (int b = 0; b < blocks; ++b) {
            std::vector<double> y(static_cast<size_t>(c.block), -1.0);
            if (skipped(b)) {
                f.cyclic(); // the block's input was never given
                got.insert(got.end(), static_cast<size_t>(c.block), 0.0);
                continue;
            }
            ASSERT_EQ(f.calculate(x.data() + b * c.block, y.data()), 0);
            f.cyclic();
            got.insert(got.end(), y.begin(), y.end());
        }
        const std::vector<double> ref = convolve(x, h, x.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (skipped(static_cast<int>(i / static_cast<size_t>(c.block))))
                continue;
            EXPECT_NEAR(got[i], ref[i], 1e-12 * std::fabs(ref[i]) + 1e-12) << i;
        }
    }
}

// The full output and the outputs at single positions are the same doubles (the aEEG module
// mixes both), for odd and even orders and block lengths around the vector and tile widths.
TEST(FIRfilter, FullOutputIsTheSameDoubleAsOutputsAt)
{
    struct Case
    {
        int taps;
        int block;
    };
    for (const Case c : {Case{207, 265}, Case{208, 265}, Case{15, 1}, Case{14, 3}, Case{31, 29}, Case{1, 57}, Case{57, 113}}) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, blocks of " << c.block);
        std::vector<double> h(static_cast<size_t>(c.taps));
        for (int k = 0; k < c.taps; ++k)
            h[static_cast<size_t>(k)] = h[static_cast<size_t>(c.taps - 1 - k)] = 0.3 + std::cos(0.07 * k) / 3.0;
        FIRfilter f;
        ASSERT_EQ(f.init(h.data(), c.taps, c.block, 2), 0);
        std::vector<int> at(static_cast<size_t>(c.block));
        for (int i = 0; i < c.block; ++i)
            at[static_cast<size_t>(i)] = i;
        std::vector<double> x(static_cast<size_t>(2 * c.block)), y(x.size()), single(static_cast<size_t>(c.block));
        for (int b = 0; b < 4; ++b) {
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = std::fabs(std::sin(0.71 * static_cast<double>(i + b * x.size()))) * 40.0 + 0.1 * b;
            ASSERT_EQ(f.calculate(x.data(), y.data()), 0);
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(f.outputsAt(ch, at.data(), c.block, single.data()), 0);
                for (int i = 0; i < c.block; ++i)
                    ASSERT_EQ(std::memcmp(&single[static_cast<size_t>(i)], &y[static_cast<size_t>(ch * c.block + i)], sizeof(double)), 0)
                        << "block " << b << ", channel " << ch << ", output " << i << ": " << single[static_cast<size_t>(i)]
                        << " != " << y[static_cast<size_t>(ch * c.block + i)];
            }
            f.cyclic();
        }
    }
}
