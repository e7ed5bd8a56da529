/*
 * Compares both directions of the complex transform with a directly evaluated DFT and checks that
 * the input survives. Samples travel as interleaved real and imaginary doubles in aligned buffers
 * and are turned back into complex values for the comparison.
 */
#include <mkl_orv/ComplexFft.h>

#include "Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace {

// Owns an uninitialised block of doubles on a 64-byte boundary; n complex values need a size of 2
// * n.
struct AlignedDoubles
{
    explicit AlignedDoubles(size_t n)
        : p(static_cast<double*>(::operator new(n * sizeof(double), std::align_val_t(64)))), size(n)
    {
    }
    // Memory from the aligned operator new must be released with the same alignment.
    ~AlignedDoubles() { ::operator delete(p, std::align_val_t(64)); }
    double* p;
    size_t size;
};

// Both directions against a long-double DFT (within 1e-14 log2(n) sqrt(n) of it), the input kept; lengths of one element, powers of two and 2^6 * 5.
TEST(ComplexFft, TransformsAreTheDftsAndKeepTheInput)
{
    for (const int n : {1, 8, 128, 320}) {
        SCOPED_TRACE(n);
        mklorv::ComplexFft fft;
        ASSERT_TRUE(fft.prepare(n));
        EXPECT_EQ(fft.length(), n);
        const std::vector<mkltest::cd> x = mkltest::randomComplex(static_cast<size_t>(n), 17);
        AlignedDoubles in(2 * static_cast<size_t>(n)), out(2 * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            in.p[2 * i] = x[static_cast<size_t>(i)].real();
            in.p[2 * i + 1] = x[static_cast<size_t>(i)].imag();
        }
        std::vector<mkltest::cd> given(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            given[static_cast<size_t>(i)] = mkltest::cd(in.p[2 * i], in.p[2 * i + 1]);
        // For n = 1 the logarithm is 0, so the lower limit of 1 keeps the bound at 1e-14; for n =
        // 320 it is about 1.5e-12.
        const double bound = 1e-14 * std::max(1.0, std::log2(double(n))) * std::sqrt(double(n));
        for (const int sign : {-1, 1}) {
            if (sign < 0)
                fft.forward(in.p, out.p);
            else
                fft.backward(in.p, out.p);
            const std::vector<mkltest::cd> want = mkltest::naiveDft(given, sign);
            std::vector<mkltest::cd> got(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                got[static_cast<size_t>(i)] = mkltest::cd(out.p[2 * i], out.p[2 * i + 1]);
            EXPECT_LE(mkltest::maxAbsDiff(got, want), bound) << sign;
            // Compared exactly after each direction, so the backward run is known to start from
            // the same input as the forward one.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(mkltest::cd(in.p[2 * i], in.p[2 * i + 1]), given[static_cast<size_t>(i)]) << i;
        }
    }
    // No length, no plan: an empty object that computes nothing.
    mklorv::ComplexFft none;
    EXPECT_FALSE(none.prepare(0));
    EXPECT_EQ(none.length(), 0);
    AlignedDoubles a(2), b(2);
    // The sevens are markers: a transform without a plan must leave them in place.
    b.p[0] = b.p[1] = 7.0;
    none.forward(a.p, b.p);
    EXPECT_EQ(b.p[0], 7.0);
}

} // namespace
