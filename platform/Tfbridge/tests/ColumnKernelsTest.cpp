// The network layer's own inner loops at every instruction set this CPU runs, not only the widest
// one the layers take here.
#include "ColumnKernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using tfbridge::VectorLevel;

std::vector<float> inexactValues(size_t n, uint32_t seed)
{
    std::vector<float> v(n);
    for (float& e : v) {
        seed = seed * 1664525u + 1013904223u;
        e = static_cast<float>(static_cast<int>(seed >> 8) % 20011 - 10005) / 7919.0f;
    }
    return v;
}

int countDifferent(const std::vector<float>& got, const std::vector<float>& want)
{
    int wrong = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0 && ++wrong <= 5)
            ADD_FAILURE() << "at " << i << ": " << got[i] << " for " << want[i] << " (" << got[i] - want[i] << ")";
    return wrong;
}

const VectorLevel kLevels[] = {VectorLevel::Sse2, VectorLevel::Avx2, VectorLevel::Avx512};

// Sums of inexact products: another order or a fused multiply-add shows in the last bits. The
// output counts run below, over and beside the vector and tile lengths (4 to 96 outputs).
TEST(TfbridgeKernels, ConvolutionsAtEveryLevelGiveTheOrderedFloatSums)
{
    struct Case {
        int inputs, taps;
        std::ptrdiff_t step, count;
    };
    const Case cases[] = {{1, 83, 1, 6784}, {2, 3, 1, 1000}, {1, 1, 1, 3},   {3, 8, 1, 63},
                          {2, 5, 3, 129},   {4, 1, 1, 77},   {1, 31, 2, 17}, {2, 2, 1, 64},
                          {2, 4, 1, 170}};
    for (const Case& c : cases) {
        const std::ptrdiff_t length = c.count + (c.taps - 1) * c.step;
        std::vector<std::vector<float>> inputs;
        std::vector<const float*> x;
        for (int i = 0; i < c.inputs; ++i)
            inputs.push_back(inexactValues(static_cast<size_t>(length), 100u + static_cast<uint32_t>(i)));
        for (const auto& in : inputs)
            x.push_back(in.data());
        const std::vector<float> w = inexactValues(static_cast<size_t>(c.inputs * c.taps), 7u);
        const float start = 0.3f;
        std::vector<float> want(static_cast<size_t>(c.count));
        for (std::ptrdiff_t j = 0; j < c.count; ++j) {
            float s = start;
            for (int i = 0; i < c.inputs; ++i)
                for (int k = 0; k < c.taps; ++k)
                    s += w[static_cast<size_t>(i * c.taps + k)] * x[static_cast<size_t>(i)][j + k * c.step];
            want[static_cast<size_t>(j)] = s;
        }
        for (VectorLevel level : kLevels) {
            if (!tfbridge::cpuRuns(level))
                continue;
            SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", " << c.inputs << " inputs, "
                                            << c.taps << " taps, step " << c.step << ", " << c.count << " outputs");
            std::vector<float> y(static_cast<size_t>(c.count), -1.0f);
            tfbridge::heightConvolution(level, x.data(), c.inputs, w.data(), c.taps, c.step, start, y.data(), c.count);
            EXPECT_EQ(countDifferent(y, want), 0);
        }
    }
}

// Windows of contiguous values (the rows turned into columns) and of values a step apart, with
// kernels shorter than, as long as and longer than a vector, and a remainder of outputs; the
// outputs in a row and every other one; the blob's values, its squares and the products of two
// blobs (each product rounded before it is added).
TEST(TfbridgeKernels, PoolsAtEveryLevelSumEachWindowFromItsTop)
{
    struct Case {
        std::ptrdiff_t stride, step;
        int kernel;
        std::ptrdiff_t count;
    };
    const Case cases[] = {{265, 1, 675, 128}, {5, 1, 5, 1357}, {53, 1, 53, 131}, {1, 1, 8, 70}, {3, 1, 9, 11},
                          {8, 1, 4, 21},      {2, 4, 10, 19},  {1, 1, 1, 5},     {7, 1, 16, 3}};
    enum Source { kValues, kSquares, kProducts };
    for (const std::ptrdiff_t ystep : {1, 2}) { // 2: every other output, the gaps stay as they are
        for (const Case& c : cases) {
            const std::ptrdiff_t length = (c.count - 1) * c.stride + (c.kernel - 1) * c.step + 1;
            const std::vector<float> x = inexactValues(static_cast<size_t>(length), 11u);
            const std::vector<float> z = inexactValues(static_cast<size_t>(length), 29u);
            const float scale = 1.0f / static_cast<float>(c.kernel);
            for (const Source source : {kValues, kSquares, kProducts}) {
                std::vector<float> values = x;
                if (source != kValues) {
                    const std::vector<float>& other = source == kSquares ? x : z;
                    for (size_t i = 0; i < values.size(); ++i)
                        values[i] = x[i] * other[i];
                }
                std::vector<float> want(static_cast<size_t>(c.count * ystep), -1.0f);
                for (std::ptrdiff_t o = 0; o < c.count; ++o) {
                    float s = 0.0f;
                    for (int k = 0; k < c.kernel; ++k)
                        s += values[static_cast<size_t>(o * c.stride + k * c.step)];
                    want[static_cast<size_t>(o * ystep)] = s * scale;
                }
                for (VectorLevel level : kLevels) {
                    if (!tfbridge::cpuRuns(level))
                        continue;
                    SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", source " << source
                                                    << ", stride " << c.stride << ", step " << c.step << ", kernel "
                                                    << c.kernel << ", " << c.count << " outputs " << ystep << " apart");
                    std::vector<float> y(want.size(), -1.0f);
                    if (source == kValues)
                        tfbridge::heightPool(level, x.data(), c.stride, c.step, c.kernel, scale, y.data(), ystep,
                                             c.count);
                    else
                        tfbridge::heightPoolProducts(level, x.data(), source == kSquares ? x.data() : z.data(),
                                                     c.stride, c.step, c.kernel, scale, y.data(), ystep, c.count);
                    EXPECT_EQ(countDifferent(y, want), 0);
                }
            }
        }
    }
}

} // namespace
