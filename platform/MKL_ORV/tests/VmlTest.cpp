/*
 * Checks the kit's element-wise powers against std::pow or known results, in double and float,
 * with one exponent for all elements or one each, then runs a check reached through C linkage.
 */
#include <mkl_orv/mkl_orv.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Pow, ElementWisePowerMatchesStdPow)
{
    const std::vector<double> a = {0.0, 0.5, 1.0, 2.0, 10.0, -8.0};
    std::vector<double> y(a.size());
    Velk_vdPowx(int(a.size()), a.data(), 1.5, y.data());
    for (size_t i = 0; i < a.size(); ++i) {
        // A negative base with a fractional exponent, here -8 to 1.5, gives NaN, which equals
        // nothing, so it needs its own check.
        if (std::isnan(std::pow(a[i], 1.5)))
            EXPECT_TRUE(std::isnan(y[i]));
        else
            EXPECT_DOUBLE_EQ(y[i], std::pow(a[i], 1.5));
    }
    const std::vector<double> b = {2.0, 2.0, 0.0, -1.0, 0.5, 3.0};
    Velk_vdPow(int(a.size()), a.data(), b.data(), y.data());
    // No NaN case here: -8 meets the whole exponent 3 and gives -512.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_DOUBLE_EQ(y[i], std::pow(a[i], b[i]));

    std::vector<float> f = {1.0f, 4.0f, 9.0f};
    Velk_vsPowx(3, f.data(), 0.5f, f.data()); // in place
    EXPECT_EQ(f, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    const std::vector<float> e = {2.0f, 3.0f, 0.5f};
    // Builds on the in-place result above: f holds {1, 2, 3}, so f[1] becomes 2^3 = 8.
    Velk_vsPow(3, f.data(), e.data(), f.data());
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], 8.0f);
    EXPECT_FLOAT_EQ(f[2], std::sqrt(3.0f));

    // Nothing to do: untouched, no crash.
    Velk_vsPowx(0, f.data(), 2.0f, f.data());
    Velk_vdPowx(3, nullptr, 2.0, y.data());
    Velk_vsPow(-2, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(f[1], 8.0f);
    Velk_mkl_free_buffers();
}

extern "C" int mklOrvUseFromC(void);

TEST(CHeader, CallersInCWork)
{
    EXPECT_EQ(mklOrvUseFromC(), 0);
}
