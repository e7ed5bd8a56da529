// The filter kernel's three processor paths side by side on one machine: the kernel's source
// compiled into this test under a namespace of its own, so that each path can be called.
#define flowbase flowbase_paths
#include "../src/FirKernel.cpp"
#undef flowbase

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using flowbase_paths::FirKernel;

// AVX-512 and AVX2 sum every output in the same order with fused multiply-adds: the same bits.
// The baseline path (no fused multiply-add) stays within a few roundings of the exact sums.
TEST(FirKernelPaths, EveryPathGivesTheSameSums)
{
    __builtin_cpu_init();
    const bool wide = __builtin_cpu_supports("x86-64-v4");
    const bool avx2 = __builtin_cpu_supports("x86-64-v3");
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const int L : {3, 31, 101, 255, 1023}) {
        for (const int n : {5, 17, 207, 256}) {
            SCOPED_TRACE(testing::Message() << L << " taps, " << n << " samples");
            std::vector<float> g(static_cast<std::size_t>(L));
            for (float& v : g)
                v = u(rng);
            FirKernel kernel;
            kernel.prepare(g.data(), L, n);
            std::vector<float> x(static_cast<std::size_t>(kernel.lineSize()), 0.0f);
            for (int i = 0; i < n + L - 1; ++i)
                x[static_cast<std::size_t>(i)] = 100.0f * u(rng);
            std::vector<float> base(static_cast<std::size_t>(n)), viaAvx2 = base, viaWide = base;
            flowbase_paths::runBase(kernel, x.data(), base.data());
            if (avx2)
                flowbase_paths::runAvx2(kernel, x.data(), viaAvx2.data());
            if (wide) {
                flowbase_paths::runWide(kernel, x.data(), viaWide.data());
                if (avx2) {
                    EXPECT_EQ(viaWide, viaAvx2);
                }
            }
            for (int i = 0; i < n; ++i) {
                double exact = 0.0, size = 0.0;
                for (int m = 0; m < L; ++m) {
                    exact += double(g[m]) * x[i + m];
                    size += std::fabs(double(g[m]) * x[i + m]);
                }
                const double bound = 8.0 * size * 0x1p-24;
                ASSERT_NEAR(base[i], exact, bound) << i;
                if (avx2) {
                    ASSERT_NEAR(viaAvx2[i], exact, bound) << i;
                }
            }
        }
    }
}

// Symmetric taps, folded (as they are on processors without AVX2, here on every processor): the
// same bits from AVX-512 and AVX2 (tiles of different sizes, each output summed in one order),
// every path within a few roundings of the exact sums.
TEST(FirKernelPaths, FoldedTapsGiveTheSameSums)
{
    struct Folding {
        bool before = flowbase_paths::foldsSymmetricTaps();
        Folding() { flowbase_paths::foldsSymmetricTaps() = true; }
        ~Folding() { flowbase_paths::foldsSymmetricTaps() = before; }
    } folding;
    __builtin_cpu_init();
    const bool wide = __builtin_cpu_supports("x86-64-v4");
    const bool avx2 = __builtin_cpu_supports("x86-64-v3");
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const int L : {33, 63, 101, 255, 256, 1023}) {
        for (const int n : {5, 17, 207, 256}) {
            SCOPED_TRACE(testing::Message() << L << " taps, " << n << " samples");
            std::vector<float> g(static_cast<std::size_t>(L));
            for (int k = 0; k < (L + 1) / 2; ++k)
                g[static_cast<std::size_t>(k)] = g[static_cast<std::size_t>(L - 1 - k)] = u(rng);
            FirKernel kernel;
            kernel.prepare(g.data(), L, n);
            std::vector<float> x(static_cast<std::size_t>(kernel.lineSize()), 0.0f);
            for (int i = 0; i < n + L - 1; ++i)
                x[static_cast<std::size_t>(i)] = 100.0f * u(rng);
            std::vector<std::vector<float>> results;
            flowbase_paths::RunFn paths[] = {flowbase_paths::runBase, flowbase_paths::runAvx2, flowbase_paths::runWide};
            for (int p = 0; p < (wide ? 3 : avx2 ? 2 : 1); ++p) {
                results.emplace_back(static_cast<std::size_t>(n));
                paths[p](kernel, x.data(), results.back().data());
            }
            if (results.size() == 3) {
                EXPECT_EQ(results[2], results[1]);
            }
            for (const std::vector<float>& y : results)
                for (int i = 0; i < n; ++i) {
                    double exact = 0.0, size = 0.0;
                    for (int m = 0; m < L; ++m) {
                        exact += double(g[m]) * x[i + m];
                        size += std::fabs(double(g[m]) * x[i + m]);
                    }
                    ASSERT_NEAR(y[i], exact, 8.0 * size * 0x1p-24) << i;
                }
        }
    }
}

} // namespace

TEST(FirKernelPaths, WidenedFloatsAreTheFloatsExactly)
{
    // Lengths around the vector width, from a start off the vectors' alignment; the value after
    // the range stays as it was.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    std::vector<float> from(64);
    for (float& v : from)
        v = value(random);
    from[3] = std::numeric_limits<float>::denorm_min();
    from[4] = -0.0f;
    for (const int n : {0, 1, 7, 8, 9, 16, 23, 40}) {
        std::vector<double> to(static_cast<std::size_t>(n) + 1, 42.0);
        flowbase_paths::widenFloats(from.data() + 3, n, to.data());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(to[static_cast<std::size_t>(i)], static_cast<double>(from[static_cast<std::size_t>(i) + 3]))
                << n << "/" << i;
        EXPECT_EQ(to.back(), 42.0) << n;
        if (n > 1) {
            EXPECT_TRUE(std::signbit(to[1])) << n;
        }
    }
}
