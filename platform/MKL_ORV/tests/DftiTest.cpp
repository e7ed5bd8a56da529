/*
 * Compares the Velk_Dfti functions with a direct, unscaled DFT over complex and real data, single
 * and batched, in place and out of place. A test creates a descriptor, sets its values, commits it
 * and only then computes; setting a value after a commit calls for another commit. Descriptor
 * holds the handle so that it is freed however the test ends, while the tests of creation, dead
 * handles and threads also work with raw handles. Expected values come from naiveDft, cut down or
 * reordered by halfSpectrum and packed for real input. Refused calls are checked by their exact
 * status.
 */
#include <mkl_orv/velk_dfti.h>

#include "Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <vector>

using mkltest::cd;
using mkltest::maxAbsDiff;
using mkltest::naiveDft;

namespace {

// Owns one descriptor handle for the length of a scope. It is used as a local and not copied here,
// since two copies would both free the same handle.
struct Descriptor {
    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    Descriptor() = default;
    // Creates a one-dimensional descriptor of length n. A failure is only recorded, because
    // gtest's ASSERT macros return from the function and cannot be used in a constructor; the test
    // then goes on to its first ASSERT on the handle.
    Descriptor(DFTI_CONFIG_VALUE precision, DFTI_CONFIG_VALUE domain, long n)
    {
        EXPECT_EQ(Velk_DftiCreateDescriptor(&h, precision, domain, 1, n), DFTI_NO_ERROR);
    }
    // Runs too when an ASSERT leaves the test early. A null handle is skipped, since freeing
    // through a valid handle is the only case wanted here.
    ~Descriptor()
    {
        if (h)
            Velk_DftiFreeDescriptor(&h);
    }
};

// Rounds reference data to the precision under test. The vector's range constructor builds each
// element directly, which permits the explicit conversion from complex<double> to complex<float>.
// For T = double the values stay as they are.
template <typename T>
std::vector<std::complex<T>> cast(const std::vector<cd>& v)
{
    return std::vector<std::complex<T>>(v.begin(), v.end());
}

// Brings results back to double for the comparisons. Float to double is exact, so two widened
// vectors are equal just when the originals are, and EXPECT_EQ on them is still an exact test.
template <typename T>
std::vector<cd> widen(const std::vector<std::complex<T>>& v)
{
    return std::vector<cd>(v.begin(), v.end());
}

// Allowed error grows with log2(n) * sqrt(n). For n = 128 in double this is 1e-12 * 7 * 11.31,
// about 7.9e-11. The lower bound of 1 on the logarithm matters for n = 1, where log2 is 0: a
// tolerance of 0 would fail even an exact result under EXPECT_LT.
template <typename T>
double tolerance(long n)
{
    return (sizeof(T) == sizeof(double) ? 1e-12 : 2e-5) * std::max(1.0, std::log2(double(n))) *
           std::sqrt(double(n));
}

// Transforms x forward, compares with naiveDft, then feeds that spectrum to the backward transform
// and expects x again. An ASSERT here leaves only this helper, so the caller's loops go on with
// the next size.
template <typename T>
void checkComplexRoundTrip(long n, bool inPlace)
{
    SCOPED_TRACE(testing::Message() << "n=" << n << " inPlace=" << inPlace
                                    << " single=" << (sizeof(T) == 4));
    // The length doubles as the seed, so both placements and both precisions of one length ask for
    // the same input.
    const std::vector<cd> x = mkltest::randomComplex(size_t(n), unsigned(n));
    Descriptor d(sizeof(T) == 4 ? DFTI_SINGLE : DFTI_DOUBLE, DFTI_COMPLEX, n);
    ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, inPlace ? DFTI_INPLACE : DFTI_NOT_INPLACE),
              DFTI_NO_ERROR);
    // The forward transform is unscaled, so the backward one needs 1/n to return x; without it the
    // round trip would give n * x. The value has to be set before the commit.
    ASSERT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_BACKWARD_SCALE, 1.0 / double(n)), DFTI_NO_ERROR);
    ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_NO_ERROR);

    std::vector<std::complex<T>> data = cast<T>(x);
    std::vector<std::complex<T>> out(static_cast<size_t>(n));
    // Both pointers are passed for either placement. In place, the result replaces data and out is
    // not looked at.
    ASSERT_EQ(Velk_DftiComputeForward(d.h, data.data(), out.data()), DFTI_NO_ERROR);
    // A reference, not a copy: for the in-place case the backward call below must work on the very
    // array that holds the spectrum.
    std::vector<std::complex<T>>& spectrum = inPlace ? data : out;
    // Forward is unscaled.
    EXPECT_LT(maxAbsDiff(widen(spectrum), naiveDft(x, -1)), tolerance<T>(n));
    // The input was rounded to T before the call, so it is compared with cast<T>(x) and not with x
    // itself, which would differ for float.
    if (!inPlace) {
        EXPECT_EQ(widen(data), widen(cast<T>(x))) << "not-in-place input must stay unchanged";
    }

    std::vector<std::complex<T>> back(static_cast<size_t>(n));
    // With the in-place setting the answer lands in spectrum and back keeps its zeros, hence the
    // choice of array in the next check.
    ASSERT_EQ(Velk_DftiComputeBackward(d.h, spectrum.data(), back.data()), DFTI_NO_ERROR);
    EXPECT_LT(maxAbsDiff(widen(inPlace ? spectrum : back), x), tolerance<T>(n));
}

} // namespace

TEST(Dfti, ComplexTransformsMatchDirectDftForAllSizesAndPlacements)
{
    // 68 = 4 * 17, 212 = 4 * 53 and 1216 = 64 * 19: a prime factor above 13 beside smooth ones.
    for (long n : {1L, 2L, 3L, 5L, 8L, 12L, 13L, 68L, 97L, 128L, 212L, 1000L, 1216L})
        for (bool inPlace : {true, false}) {
            // Thirteen lengths, two placements and two precisions make 52 round trips. Length 1,
            // whose DFT is the value itself, checks the smallest accepted size, and 97 is a prime
            // on its own.
            checkComplexRoundTrip<double>(n, inPlace);
            checkComplexRoundTrip<float>(n, inPlace);
        }
}

// The batched, in-place, 1/sqrt(n)-scaled use over the columns or the rows of a
// column-major complex matrix.
TEST(Dfti, BatchedColumnAndRowTransformsOfColumnMajorMatrix)
{
    // One matrix shape and the direction of its lines: byColumns transforms each column, otherwise
    // each row.
    struct Case {
        long rows, cols;
        bool byColumns;
    };
    // The shapes include batches of a single line: 7x1 by columns has one column, 1x6 by rows has
    // one row. The long lines are 212 by columns and 1855 = 5 * 7 * 53 by rows, the latter with
    // stride 2.
    for (const Case& c : {Case{4, 3, true}, Case{3, 5, false}, Case{7, 1, true}, Case{1, 6, false}, Case{212, 3, true},
                          Case{2, 1855, false}}) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " byColumns=" << c.byColumns);
        // Element i of line t sits at t * distance + i * s. For 3x5 by rows n = 5, s = 3, count =
        // 3 and distance = 1, so row 1 is read from indices 1, 4, 7, 10, 13. For 4x3 by columns s
        // = 1 and distance = 4, so column 2 is indices 8 to 11.
        const long n = c.byColumns ? c.rows : c.cols;
        const long s = c.byColumns ? 1 : c.rows;
        const long count = c.byColumns ? c.cols : c.rows;
        const long distance = c.byColumns ? c.rows : 1;
        Descriptor d(DFTI_DOUBLE, DFTI_COMPLEX, n);
        // The first entry is the offset of the first element, the second the step between elements
        // of one transform.
        const long strides[2] = {0, s};
        ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, DFTI_INPLACE), DFTI_NO_ERROR);
        // The factor 1/sqrt(n) on both sides multiplies to 1/n, so backward undoes forward. It
        // also makes each direction keep the sum of squares, which the energy check below relies
        // on.
        ASSERT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_FORWARD_SCALE, 1 / std::sqrt(double(n))), 0);
        ASSERT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_BACKWARD_SCALE, 1 / std::sqrt(double(n))), 0);
        ASSERT_EQ(Velk_DftiSetValueLongList(d.h, DFTI_INPUT_STRIDES, strides), 0);
        ASSERT_EQ(Velk_DftiSetValueLongList(d.h, DFTI_OUTPUT_STRIDES, strides), 0);
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_NUMBER_OF_TRANSFORMS, count), 0);
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_INPUT_DISTANCE, distance), 0);
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_OUTPUT_DISTANCE, distance), 0);
        // These storage and format settings concern how spectra are held; they must be accepted,
        // and the commit must succeed, for a complex-to-complex descriptor as well.
        ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_COMPLEX_STORAGE, DFTI_COMPLEX_COMPLEX), 0);
        ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_COMPLEX_COMPLEX), 0);
        ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PACKED_FORMAT, DFTI_CCE_FORMAT), 0);
        ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_NO_ERROR);

        const std::vector<cd> x = mkltest::randomComplex(size_t(c.rows * c.cols), 7);
        std::vector<cd> m = x;
        // The call with one pointer is the in-place form: m is both input and output.
        ASSERT_EQ(Velk_DftiComputeForward(d.h, m.data()), DFTI_NO_ERROR);
        // Input and output lines are picked with the same index formula, so a result written with
        // a wrong stride or distance shows up as a wrong line.
        for (long t = 0; t < count; ++t) {
            std::vector<cd> line(static_cast<size_t>(n)), got(static_cast<size_t>(n));
            for (long i = 0; i < n; ++i) {
                line[size_t(i)] = x[size_t(t * distance + i * s)];
                got[size_t(i)] = m[size_t(t * distance + i * s)];
            }
            // naiveDft does not scale, so its values are divided by sqrt(n) in the loop before
            // they are compared.
            std::vector<cd> want = naiveDft(line, -1);
            double energyIn = 0, energyOut = 0;
            for (long i = 0; i < n; ++i) {
                want[size_t(i)] /= std::sqrt(double(n));
                energyIn += std::norm(line[size_t(i)]);
                energyOut += std::norm(got[size_t(i)]);
            }
            EXPECT_LT(maxAbsDiff(got, want), 1e-12);
            // Parseval's theorem: under the 1/sqrt(n) scale the line and its spectrum have equal
            // energy.
            EXPECT_NEAR(energyIn, energyOut, 1e-12);
        }
        // Nothing has to be set or committed again, because strides and distances are the same for
        // input and output. The whole matrix is compared, so all lines must have come back to
        // their places.
        ASSERT_EQ(Velk_DftiComputeBackward(d.h, m.data()), DFTI_NO_ERROR);
        EXPECT_LT(maxAbsDiff(m, x), 1e-12);
    }
}

// The inverse transform of a filter design: out of place, backward scale 1/N.
TEST(Dfti, OutOfPlaceBackwardWithScaleIsTheInverseDft)
{
    // Backward is tested here on its own, not as the undoing of a forward call, so an error that
    // cancels out over a round trip would still be seen.
    const long n = 1024;
    const std::vector<cd> h = mkltest::randomComplex(size_t(n), 3);
    Descriptor d(DFTI_DOUBLE, DFTI_COMPLEX, n);
    ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), 0);
    ASSERT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_BACKWARD_SCALE, 1.0 / double(n)), 0);
    ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);
    std::vector<cd> in = h, out(static_cast<size_t>(n));
    ASSERT_EQ(Velk_DftiComputeBackward(d.h, in.data(), out.data()), 0);
    // The +1 selects the opposite exponent sign to the forward DFT. The reference is unscaled, so
    // it is divided by n to match the backward scale.
    std::vector<cd> want = naiveDft(h, +1);
    for (cd& v : want)
        v /= double(n);
    // The bound is 1e-14 * 1024, about 1.02e-11.
    EXPECT_LT(maxAbsDiff(out, want), 1e-14 * n);
    EXPECT_EQ(in, h);
}

namespace {

// Spectrum c[0..n/2] of a real signal, from the direct DFT.
std::vector<cd> halfSpectrum(const std::vector<double>& x)
{
    // The spectrum of a real signal satisfies c[n-k] = conj(c[k]), so the first n/2 + 1 values
    // determine the rest. Integer division gives 4 values for n = 7 and 5 for n = 8.
    std::vector<cd> z(x.begin(), x.end());
    std::vector<cd> y = naiveDft(z, -1);
    y.resize(x.size() / 2 + 1);
    return y;
}

// The documented layout of a packed conjugate-even sequence.
std::vector<double> packed(const std::vector<cd>& c, long n, DFTI_CONFIG_VALUE format)
{
    std::vector<double> p;
    // CCS keeps the imaginary parts of c[0] and, for even n, of c[n/2], although they are zero for
    // a real signal up to rounding.
    if (format == DFTI_CCS_FORMAT) {
        for (const cd& v : c) {
            p.push_back(v.real());
            p.push_back(v.imag());
        }
        return p;
    }
    p.push_back(c[0].real());
    // Only an even n has a real middle value c[n/2]. PERM puts it straight after c[0], PACK at the
    // end; for odd n the two layouts are the same.
    if (format == DFTI_PERM_FORMAT && n % 2 == 0)
        p.push_back(c[size_t(n / 2)].real());
    // The bound (n - 1) / 2 leaves out c[n/2] for even n: k runs over 1, 2 for both n = 5 and n =
    // 6. For n = 1 and n = 2 the loop does nothing.
    for (long k = 1; k <= (n - 1) / 2; ++k) {
        p.push_back(c[size_t(k)].real());
        p.push_back(c[size_t(k)].imag());
    }
    if (format == DFTI_PACK_FORMAT && n % 2 == 0)
        p.push_back(c[size_t(n / 2)].real());
    return p;
}

} // namespace

// Transforms three real signals per call, forward and back, with the spectra as complex values.
// The in-place case needs padding behind each signal, so the buffers are indexed by realDistance
// while the reference x stays tightly packed at t * n.
TEST(Dfti, RealForwardGivesHalfSpectrumInCceFormatAndBackwardInverts)
{
    for (long n : {1L, 2L, 7L, 8L, 15L, 16L, 101L}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " inPlace=" << inPlace);
            const long half = n / 2 + 1;
            const long howMany = 3;
            const std::vector<double> x = mkltest::randomReals(size_t(n * howMany), unsigned(n));
            Descriptor d(DFTI_DOUBLE, DFTI_REAL, n);
            ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT,
                                           inPlace ? DFTI_INPLACE : DFTI_NOT_INPLACE), 0);
            ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_NUMBER_OF_TRANSFORMS, howMany), 0);
            // In place, every transform occupies 2*half reals (room for its spectrum).
            const long realDistance = inPlace ? 2 * half : n;
            // Each distance counts elements of its own side: reals for the signals, complex values
            // for the spectra. In place with n = 8, half is 5 and the signals are 10 reals apart,
            // so signal t and spectrum t begin at the same byte.
            ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_INPUT_DISTANCE, realDistance), 0);
            ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_OUTPUT_DISTANCE, half), 0);
            ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);

            // Copies the signals to their padded places. For n = 8 in place, signal 1 begins at
            // index 10 and indices 8 and 9 are padding.
            std::vector<double> realBuffer(size_t(howMany * realDistance), 0.0);
            for (long t = 0; t < howMany; ++t)
                for (long i = 0; i < n; ++i)
                    realBuffer[size_t(t * realDistance + i)] = x[size_t(t * n + i)];
            std::vector<cd> spectrum(static_cast<size_t>(howMany * half));
            ASSERT_EQ(Velk_DftiComputeForward(d.h, realBuffer.data(), spectrum.data()), 0);
            // std::complex<double> is laid out as two adjacent doubles, so the real buffer can be
            // read as complex values after an in-place forward call.
            const cd* got = inPlace ? reinterpret_cast<const cd*>(realBuffer.data()) : spectrum.data();
            for (long t = 0; t < howMany; ++t) {
                const std::vector<double> line(x.begin() + t * n, x.begin() + (t + 1) * n);
                const std::vector<cd> g(got + t * half, got + (t + 1) * half);
                EXPECT_LT(maxAbsDiff(g, halfSpectrum(line)), 1e-12 * n);
            }

            // Backward: the spectrum is the input now; distances swap their roles.
            ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_INPUT_DISTANCE, half), 0);
            // Strides are left at their defaults; only the distances and the scale change. Each of
            // these calls cancels the earlier commit, hence the second commit before the backward
            // call.
            ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_OUTPUT_DISTANCE, realDistance), 0);
            ASSERT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_BACKWARD_SCALE, 1.0 / double(n)), 0);
            ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);
            std::vector<double> back(size_t(howMany * realDistance), 0.0);
            // In place, the padded buffer already contains the spectra and takes the reals back,
            // so back stays unused.
            void* in = inPlace ? static_cast<void*>(realBuffer.data()) : spectrum.data();
            ASSERT_EQ(Velk_DftiComputeBackward(d.h, in, back.data()), 0);
            const double* r = inPlace ? realBuffer.data() : back.data();
            for (long t = 0; t < howMany; ++t)
                for (long i = 0; i < n; ++i)
                    EXPECT_NEAR(r[t * realDistance + i], x[size_t(t * n + i)], 1e-12);
        }
    }
}

// Checks the three all-real layouts against packed, in both precisions, and then inverts each one.
// Lengths 1 and 2 have no complex pairs to store, while odd and even lengths differ in whether
// c[n/2] exists.
TEST(Dfti, RealPackedFormatsFollowTheirLayouts)
{
    for (DFTI_CONFIG_VALUE format : {DFTI_CCS_FORMAT, DFTI_PACK_FORMAT, DFTI_PERM_FORMAT}) {
        for (long n : {1L, 2L, 5L, 6L, 9L, 32L}) {
            for (bool single : {false, true}) {
                SCOPED_TRACE(testing::Message() << "format=" << format << " n=" << n
                                                << " single=" << single);
                const std::vector<double> x = mkltest::randomReals(size_t(n), unsigned(n + 11));
                Descriptor d(single ? DFTI_SINGLE : DFTI_DOUBLE, DFTI_REAL, n);
                ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), 0);
                // The setter accepts the format by itself; whether it fits the storage setting is
                // judged only at the commit.
                ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PACKED_FORMAT, format), 0);
                // Packed formats need real storage of the conjugate-even data.
                EXPECT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_INCONSISTENT_CONFIGURATION);
                // A refused commit leaves the descriptor usable: supplying the matching storage is
                // enough for the next commit to pass.
                ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_COMPLEX_REAL), 0);
                ASSERT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_BACKWARD_SCALE, 1.0 / double(n)), 0);
                ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);

                const std::vector<double> want = packed(halfSpectrum(x), n, format);
                const double tol = single ? 1e-5 * n : 1e-12 * n;
                // Sized by the layout, for n = 6 eight values for CCS and six for the others. The
                // single-precision results are widened into it, so one comparison at the end
                // serves both precisions.
                std::vector<double> p(want.size());
                if (single) {
                    // The data pointers carry no element type to the library, so the arrays must
                    // match the descriptor's precision: a DFTI_SINGLE descriptor needs floats on
                    // both sides.
                    std::vector<float> xf(x.begin(), x.end()), pf(want.size()), back(static_cast<size_t>(n));
                    ASSERT_EQ(Velk_DftiComputeForward(d.h, xf.data(), pf.data()), 0);
                    // Saved before the backward call, so the later layout check sees the forward
                    // result whatever that call does to pf.
                    p.assign(pf.begin(), pf.end());
                    ASSERT_EQ(Velk_DftiComputeBackward(d.h, pf.data(), back.data()), 0);
                    EXPECT_LT(maxAbsDiff(back, x), tol);
                } else {
                    std::vector<double> xd = x, back(static_cast<size_t>(n));
                    ASSERT_EQ(Velk_DftiComputeForward(d.h, xd.data(), p.data()), 0);
                    // Backward gets a copy, so p still holds the forward result for the layout
                    // check below.
                    std::vector<double> pd = p;
                    ASSERT_EQ(Velk_DftiComputeBackward(d.h, pd.data(), back.data()), 0);
                    EXPECT_LT(maxAbsDiff(back, x), tol);
                }
                EXPECT_LT(maxAbsDiff(p, want), tol);
            }
        }
    }
}

// Reads a fresh descriptor back through the typed getters, then follows the commit status from
// uncommitted to committed and back again after a change.
TEST(Dfti, DefaultsAndCommitStatusAreReadable)
{
    Descriptor d(DFTI_SINGLE, DFTI_REAL, 10);
    long v = 0;
    double s = 0;
    // Starts with values that differ from the expected 0 and 1, so a getter that reports success
    // without writing would be noticed.
    long strides[2] = {9, 9};
    EXPECT_EQ(Velk_DftiGetValueLong(d.h, DFTI_PRECISION, &v), 0);
    EXPECT_EQ(v, DFTI_SINGLE);
    EXPECT_EQ(Velk_DftiGetValueLong(d.h, DFTI_FORWARD_DOMAIN, &v), 0);
    EXPECT_EQ(v, DFTI_REAL);
    EXPECT_EQ(Velk_DftiGetValueLong(d.h, DFTI_LENGTHS, &v), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(Velk_DftiGetValueLong(d.h, DFTI_PLACEMENT, &v), 0);
    EXPECT_EQ(v, DFTI_INPLACE);
    EXPECT_EQ(Velk_DftiGetValueLong(d.h, DFTI_NUMBER_OF_TRANSFORMS, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Velk_DftiGetValueLong(d.h, DFTI_PACKED_FORMAT, &v), 0);
    EXPECT_EQ(v, DFTI_CCE_FORMAT);
    EXPECT_EQ(Velk_DftiGetValueDouble(d.h, DFTI_FORWARD_SCALE, &s), 0);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(Velk_DftiGetValueDouble(d.h, DFTI_BACKWARD_SCALE, &s), 0);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(Velk_DftiGetValueLongList(d.h, DFTI_INPUT_STRIDES, strides), 0);
    EXPECT_EQ(strides[0], 0);
    EXPECT_EQ(strides[1], 1);

    // The status is asked for three times: after creation, after the commit and after a scale is
    // changed.
    int status = 0;
    EXPECT_EQ(Velk_DftiGetValueInt(d.h, DFTI_COMMIT_STATUS, &status), 0);
    EXPECT_EQ(status, DFTI_UNCOMMITTED);
    ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);
    EXPECT_EQ(Velk_DftiGetValueInt(d.h, DFTI_COMMIT_STATUS, &status), 0);
    EXPECT_EQ(status, DFTI_COMMITTED);
    // Any change asks for a new commit.
    EXPECT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_FORWARD_SCALE, 2.0), 0);
    EXPECT_EQ(Velk_DftiGetValueInt(d.h, DFTI_COMMIT_STATUS, &status), 0);
    EXPECT_EQ(status, DFTI_UNCOMMITTED);
    // Twelve floats are room for the in-place spectrum of 10 reals: 10/2 + 1 = 6 complex values.
    // The call must be refused all the same, since the changed scale has not been committed.
    std::vector<float> data(12);
    EXPECT_EQ(Velk_DftiComputeForward(d.h, data.data()), DFTI_BAD_DESCRIPTOR);
}

// Every refused creation must return its own status and also leave a null handle, so a caller
// cannot go on with an old value.
TEST(Dfti, CreateRefusesInvalidArguments)
{
    struct Case {
        int precision, domain;
        long dimension, length;
        long status;
    };
    // Each row spoils one argument of an otherwise valid call. Two dimensions are a valid request
    // that is not offered, hence a status apart from the zero dimension. The last length, 1L <<
    // 40, is about 1.1e12, above the 32-bit limit of 2147483647; the shift needs a 64-bit long.
    const Case cases[] = {
        {DFTI_REAL, DFTI_COMPLEX, 1, 8, DFTI_INVALID_CONFIGURATION},   // precision
        {DFTI_DOUBLE, DFTI_DOUBLE, 1, 8, DFTI_INVALID_CONFIGURATION},  // domain
        {DFTI_DOUBLE, DFTI_COMPLEX, 0, 8, DFTI_INVALID_CONFIGURATION}, // dimension
        {DFTI_DOUBLE, DFTI_COMPLEX, 2, 8, DFTI_UNIMPLEMENTED},
        {DFTI_DOUBLE, DFTI_COMPLEX, 1, 0, DFTI_INVALID_CONFIGURATION}, // length
        {DFTI_DOUBLE, DFTI_COMPLEX, 1, -4, DFTI_INVALID_CONFIGURATION},
        {DFTI_DOUBLE, DFTI_COMPLEX, 1, 1L << 40, DFTI_1D_LENGTH_EXCEEDS_INT32},
    };
    for (const Case& c : cases) {
        // The handle starts as a non-null value that belongs to no descriptor; only a write by the
        // refused call can make it null.
        DFTI_DESCRIPTOR_HANDLE h = reinterpret_cast<DFTI_DESCRIPTOR_HANDLE>(&h);
        EXPECT_EQ(Velk_DftiCreateDescriptor(&h, c.precision, c.domain, c.dimension, c.length),
                  c.status)
            << c.precision << " " << c.domain << " " << c.dimension << " " << c.length;
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(Velk_DftiCreateDescriptor(nullptr, DFTI_DOUBLE, DFTI_COMPLEX, 1, 8),
              DFTI_INVALID_CONFIGURATION);
}

// A setter must match the kind of its parameter, and the value must be one that the parameter can
// take. Each call here breaks one of these rules and must return DFTI_INVALID_CONFIGURATION
// without changing the descriptor.
TEST(Dfti, SettersRefuseUnknownParametersWrongTypesAndValues)
{
    Descriptor d(DFTI_DOUBLE, DFTI_COMPLEX, 8);
    const long strides[2] = {0, 1};
    // Wrong kinds: a placement given as a double, a scale as an int, and a distance, which is a
    // single number, as a list.
    EXPECT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_PLACEMENT, 1.0), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(Velk_DftiSetValueInt(d.h, DFTI_FORWARD_SCALE, 1), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(Velk_DftiSetValueLongList(d.h, DFTI_INPUT_DISTANCE, strides),
              DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(Velk_DftiSetValueLongList(d.h, DFTI_INPUT_STRIDES, nullptr),
              DFTI_INVALID_CONFIGURATION);
    // DFTI_COMPLEX is a known constant but not a placement, so a setter has to check the value
    // against its own parameter.
    EXPECT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, DFTI_COMPLEX), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(Velk_DftiSetValueLong(d.h, DFTI_NUMBER_OF_TRANSFORMS, 0), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PACKED_FORMAT, DFTI_REAL), DFTI_INVALID_CONFIGURATION);
    // Length and precision are fixed at creation and cannot be set later, even to values that
    // creation would accept.
    EXPECT_EQ(Velk_DftiSetValueLong(d.h, DFTI_LENGTHS, 4), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PRECISION, DFTI_SINGLE), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(Velk_DftiSetValueInt(d.h, 999, 1), DFTI_INVALID_CONFIGURATION);
    long v = 0;
    EXPECT_EQ(Velk_DftiGetValueLong(d.h, DFTI_LENGTHS, nullptr), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(Velk_DftiGetValueLong(d.h, 999, &v), DFTI_INVALID_CONFIGURATION);
    // The refused calls changed nothing: the descriptor still commits and transforms.
    EXPECT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_NO_ERROR);
    // The DFT of eight ones has their sum, 8, in its first place. This also shows that the forward
    // scale is still 1 and the placement still in place.
    std::vector<cd> x(8, cd(1, 0));
    EXPECT_EQ(Velk_DftiComputeForward(d.h, x.data()), DFTI_NO_ERROR);
    EXPECT_NEAR(x[0].real(), 8.0, 1e-12);
}

TEST(Dfti, CommitAndComputeRefuseInconsistentUse)
{
    {
        // Several transforms without distances.
        Descriptor d(DFTI_DOUBLE, DFTI_COMPLEX, 8);
        // The setter takes the count without distances, because they may follow in any order; the
        // commit is where the combination is checked.
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_NUMBER_OF_TRANSFORMS, 2), 0);
        EXPECT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_INCONSISTENT_CONFIGURATION);
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_INPUT_DISTANCE, 8), 0);
        EXPECT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_NO_ERROR) << "in place: the input distance serves";
        // Out of place, the output has a layout of its own, and its distance was never set, so the
        // same descriptor becomes inconsistent again.
        ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), 0);
        EXPECT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_INCONSISTENT_CONFIGURATION);
    }
    {
        // A zero stride, an offset that reaches before the array.
        Descriptor d(DFTI_DOUBLE, DFTI_COMPLEX, 4);
        // With the four elements at offset + i * step, {0, 0} puts them all on index 0, {1, -1}
        // reaches 1, 0, -1, -2 and so leaves the array, and {3, -1} gives 3, 2, 1, 0, which stays
        // inside it.
        const long zero[2] = {0, 0};
        const long negative[2] = {1, -1};
        const long reversed[2] = {3, -1};
        ASSERT_EQ(Velk_DftiSetValueLongList(d.h, DFTI_INPUT_STRIDES, zero), 0);
        EXPECT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_INCONSISTENT_CONFIGURATION);
        ASSERT_EQ(Velk_DftiSetValueLongList(d.h, DFTI_INPUT_STRIDES, negative), 0);
        EXPECT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_INCONSISTENT_CONFIGURATION);
        // A reversed sequence is fine: the transform of x[3], x[2], x[1], x[0].
        ASSERT_EQ(Velk_DftiSetValueLongList(d.h, DFTI_INPUT_STRIDES, reversed), 0);
        ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_NO_ERROR);
        std::vector<cd> x = {1, 2, 3, 4};
        ASSERT_EQ(Velk_DftiComputeForward(d.h, x.data()), 0);
        // The in-place result uses the input strides too, so its first value is in x[3] and its
        // last in x[0]; got reads them in that order.
        const std::vector<cd> want = naiveDft({4, 3, 2, 1}, -1);
        const std::vector<cd> got = {x[3], x[2], x[1], x[0]};
        EXPECT_LT(maxAbsDiff(got, want), 1e-12);
    }
    {
        Descriptor d(DFTI_DOUBLE, DFTI_COMPLEX, 4);
        std::vector<cd> x(4);
        EXPECT_EQ(Velk_DftiComputeForward(d.h, x.data()), DFTI_BAD_DESCRIPTOR) << "not committed";
        ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), 0);
        ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);
        // Three kinds of misuse give two statuses: computing before the commit is a bad
        // descriptor, while an out-of-place call without an output array, or with a null input, is
        // an invalid configuration.
        EXPECT_EQ(Velk_DftiComputeForward(d.h, x.data()), DFTI_INVALID_CONFIGURATION);
        EXPECT_EQ(Velk_DftiComputeBackward(d.h, nullptr, x.data()), DFTI_INVALID_CONFIGURATION);
    }
    {
        // Complex data in split real arrays is not offered.
        Descriptor d(DFTI_DOUBLE, DFTI_COMPLEX, 4);
        ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_COMPLEX_STORAGE, DFTI_REAL_REAL), 0);
        EXPECT_EQ(Velk_DftiCommitDescriptor(d.h), DFTI_UNIMPLEMENTED);
    }
}

// A handle must be recognised as unknown from its value. Every function tried here with a freed
// handle has to answer DFTI_BAD_DESCRIPTOR.
TEST(Dfti, DeadHandlesAreRefusedNotDereferenced)
{
    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    ASSERT_EQ(Velk_DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_COMPLEX, 1, 4), 0);
    // Freeing sets only the variable it is given to null, so this second variable keeps the old
    // value and stands for a handle forgotten elsewhere.
    DFTI_DESCRIPTOR_HANDLE copy = h;
    ASSERT_EQ(Velk_DftiFreeDescriptor(&h), DFTI_NO_ERROR);
    EXPECT_EQ(h, nullptr);
    std::vector<cd> x(4);
    const DFTI_DESCRIPTOR_HANDLE stale = copy;
    EXPECT_EQ(Velk_DftiFreeDescriptor(&copy), DFTI_BAD_DESCRIPTOR);
    EXPECT_EQ(copy, stale) << "a refused free keeps the handle";
    EXPECT_EQ(Velk_DftiCommitDescriptor(copy), DFTI_BAD_DESCRIPTOR);
    EXPECT_EQ(Velk_DftiComputeForward(copy, x.data()), DFTI_BAD_DESCRIPTOR);
    EXPECT_EQ(Velk_DftiSetValueInt(copy, DFTI_PLACEMENT, DFTI_INPLACE), DFTI_BAD_DESCRIPTOR);
    EXPECT_EQ(Velk_DftiSetValueInt(nullptr, DFTI_PLACEMENT, DFTI_INPLACE), DFTI_BAD_DESCRIPTOR);
    // The address is readable but has only an int behind it, so the library cannot find out by
    // treating it as a descriptor.
    int local = 0;
    DFTI_DESCRIPTOR_HANDLE foreign = reinterpret_cast<DFTI_DESCRIPTOR_HANDLE>(&local);
    EXPECT_EQ(Velk_DftiComputeBackward(foreign, x.data()), DFTI_BAD_DESCRIPTOR);
    // A null pointer to the handle is an argument error, with another status than a handle that is
    // null or dead.
    EXPECT_EQ(Velk_DftiFreeDescriptor(nullptr), DFTI_INVALID_CONFIGURATION);
}

TEST(Dfti, ErrorClassAndMessages)
{
    // The first argument is a status, the second the class it is tested for: success matches only
    // the no-error class here, and an error only its own.
    EXPECT_TRUE(Velk_DftiErrorClass(0, DFTI_NO_ERROR));
    EXPECT_FALSE(Velk_DftiErrorClass(DFTI_BAD_DESCRIPTOR, DFTI_NO_ERROR));
    EXPECT_TRUE(Velk_DftiErrorClass(DFTI_BAD_DESCRIPTOR, DFTI_BAD_DESCRIPTOR));
    EXPECT_FALSE(Velk_DftiErrorClass(DFTI_MEMORY_ERROR, DFTI_BAD_DESCRIPTOR));
    EXPECT_STREQ(Velk_DftiErrorMessage(DFTI_NO_ERROR), "No error");
    // Statuses 1 to 9 must each have a text, and no text may occur twice; each one is looked up
    // among those seen before it is added.
    std::vector<std::string> seen;
    for (long s = 1; s <= 9; ++s) {
        const std::string m = Velk_DftiErrorMessage(s);
        EXPECT_FALSE(m.empty());
        EXPECT_EQ(std::find(seen.begin(), seen.end(), m), seen.end()) << "one text per class";
        seen.push_back(m);
    }
    EXPECT_STREQ(Velk_DftiErrorMessage(-12345), "Unknown status");
}

// Descriptors created, committed, used and freed from many threads at once (the FFT
// planner is not thread-safe by itself), and one shared descriptor used concurrently.
TEST(Dfti, ConcurrentDescriptorsGiveCorrectResults)
{
    // Inputs and expected spectra are complete before the first thread starts, so the threads only
    // read them and need no lock.
    const long sizes[] = {16, 30, 97, 256};
    std::vector<std::vector<cd>> inputs, wants;
    for (long n : sizes) {
        inputs.push_back(mkltest::randomComplex(size_t(n), unsigned(n)));
        wants.push_back(naiveDft(inputs.back(), -1));
    }
    // Length 97 matches index 2 of sizes, which the threads use for the shared descriptor. It is
    // out of place, and each thread passes its own input and output arrays.
    Descriptor shared(DFTI_DOUBLE, DFTI_COMPLEX, 97);
    ASSERT_EQ(Velk_DftiSetValueInt(shared.h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), 0);
    ASSERT_EQ(Velk_DftiCommitDescriptor(shared.h), 0);

    // The threads count mismatches in one atomic, and the main thread checks the total once after
    // joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads start. The
    // rest is captured by reference and stays alive until the joins below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // Threads in the same round take different lengths: in round 0 thread 0 has 16 and
                // thread 1 has 30. Thread 5 in round 2 gets 7 % 4 = 3, the length 256.
                const size_t which = size_t(t + round) % 4;
                const long n = sizes[which];
                DFTI_DESCRIPTOR_HANDLE h = nullptr;
                std::vector<cd> x = inputs[which];
                // The conditions run from left to right and stop at the first failure, so compute
                // is reached only after a successful commit, and this block adds at most one
                // failure per round.
                if (Velk_DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_COMPLEX, 1, n) != 0 ||
                    Velk_DftiCommitDescriptor(h) != 0 || Velk_DftiComputeForward(h, x.data()) != 0 ||
                    maxAbsDiff(x, wants[which]) > 1e-10 || Velk_DftiFreeDescriptor(&h) != 0)
                    ++failures;
                std::vector<cd> in = inputs[2], out(97);
                if (Velk_DftiComputeForward(shared.h, in.data(), out.data()) != 0 ||
                    maxAbsDiff(out, wants[2]) > 1e-10)
                    ++failures;
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// A call on the caller's contiguous arrays and one through the work buffer (arrays off the
// transform's alignment) compute the same values, at a length of a large prime factor (planned
// by measurement) and a smooth one, batched as the time-frequency module calls it; inputs of
// calls apart stay unchanged.
TEST(Dfti, AlignedAndUnalignedArraysGiveTheSameTransforms)
{
    for (long n : {1855L, 256L}) {
        SCOPED_TRACE(testing::Message() << "n=" << n);
        // Two signals per call; half is the spectrum length for the real transforms further down,
        // 928 for n = 1855 and 129 for n = 256.
        const long howMany = 2, half = n / 2 + 1;
        const size_t count = size_t(n * howMany);
        const std::vector<cd> x = mkltest::randomComplex(count, unsigned(n));
        // Complex values 8 bytes off FFTW's alignment, in a buffer of their own.
        std::vector<char> raw(sizeof(cd) * (count + 1) * 2 + 64);
        // Rounds the address up to a multiple of 16 and then adds 8. An address with remainder 5
        // moves by 11 + 8, one with remainder 0 by 0 + 8, thanks to the outer % 16. The shift is
        // at most 23 bytes, within the 64 spare ones.
        char* base = raw.data() + (16 - reinterpret_cast<uintptr_t>(raw.data()) % 16) % 16 + 8;
        auto* offIn = reinterpret_cast<cd*>(base);
        // One element is left free between the two arrays. As cd takes 16 bytes, offOut has the
        // same 8-byte remainder as offIn.
        auto* offOut = offIn + count + 1;

        for (bool inPlace : {true, false}) {
            SCOPED_TRACE(testing::Message() << "inPlace=" << inPlace);
            Descriptor d(DFTI_DOUBLE, DFTI_COMPLEX, n);
            ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, inPlace ? DFTI_INPLACE : DFTI_NOT_INPLACE), 0);
            ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_NUMBER_OF_TRANSFORMS, howMany), 0);
            ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_INPUT_DISTANCE, n), 0);
            ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_OUTPUT_DISTANCE, n), 0);
            ASSERT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_FORWARD_SCALE, 1.0 / std::sqrt(double(n))), 0);
            ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);
            std::vector<cd> in = x, out(count);
            // Filled anew in each pass, because the in-place pass leaves its result in offIn.
            std::copy(x.begin(), x.end(), offIn);
            ASSERT_EQ(Velk_DftiComputeForward(d.h, in.data(), out.data()), 0);
            ASSERT_EQ(Velk_DftiComputeForward(d.h, offIn, offOut), 0);
            const std::vector<cd> direct = inPlace ? in : out;
            const std::vector<cd> buffered(inPlace ? offIn : offOut, (inPlace ? offIn : offOut) + count);
            // The two routes are held to a much closer bound than the reference check below, which
            // allows about 1.3e-10 for n = 256.
            EXPECT_LT(maxAbsDiff(direct, buffered), 1e-13);
            for (long t = 0; t < howMany; ++t) {
                std::vector<cd> want = naiveDft(std::vector<cd>(x.begin() + t * n, x.begin() + (t + 1) * n), -1);
                for (cd& v : want)
                    v /= std::sqrt(double(n));
                EXPECT_LT(maxAbsDiff(std::vector<cd>(direct.begin() + t * n, direct.begin() + (t + 1) * n), want),
                          tolerance<double>(n));
            }
            if (!inPlace) {
                EXPECT_EQ(in, x);
                EXPECT_EQ(std::vector<cd>(offIn, offIn + count), x);
            }
        }

        // Real transforms apart: the forward call reads the caller's reals, the backward one
        // writes them; the spectrum given to the backward call stays as it was.
        const std::vector<double> r = mkltest::randomReals(count, unsigned(n) + 1);
        Descriptor d(DFTI_DOUBLE, DFTI_REAL, n);
        ASSERT_EQ(Velk_DftiSetValueInt(d.h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), 0);
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_NUMBER_OF_TRANSFORMS, howMany), 0);
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_INPUT_DISTANCE, n), 0);
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_OUTPUT_DISTANCE, half), 0);
        ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);
        std::vector<double> reals = r;
        std::vector<cd> spectrum(size_t(half * howMany));
        ASSERT_EQ(Velk_DftiComputeForward(d.h, reals.data(), spectrum.data()), 0);
        EXPECT_EQ(reals, r);
        for (long t = 0; t < howMany; ++t) {
            const std::vector<double> line(r.begin() + t * n, r.begin() + (t + 1) * n);
            const std::vector<cd> got(spectrum.begin() + t * half, spectrum.begin() + (t + 1) * half);
            EXPECT_LT(maxAbsDiff(got, halfSpectrum(line)), 1e-12 * double(n));
        }
        // The spectrum becomes the input, so the two distances change places before the new
        // commit: half complex values in, n reals out.
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_INPUT_DISTANCE, half), 0);
        ASSERT_EQ(Velk_DftiSetValueLong(d.h, DFTI_OUTPUT_DISTANCE, n), 0);
        ASSERT_EQ(Velk_DftiSetValueDouble(d.h, DFTI_BACKWARD_SCALE, 1.0 / double(n)), 0);
        ASSERT_EQ(Velk_DftiCommitDescriptor(d.h), 0);
        // FFTW's one-dimensional complex-to-real transforms may by default destroy their input, so
        // the spectrum is saved and compared exactly after the backward call.
        const std::vector<cd> given = spectrum;
        std::vector<double> back(count);
        ASSERT_EQ(Velk_DftiComputeBackward(d.h, spectrum.data(), back.data()), 0);
        EXPECT_EQ(spectrum, given);
        // ASSERT stops at the first wrong value; for n = 1855 up to 3710 values could otherwise
        // each report a failure.
        for (size_t i = 0; i < count; ++i)
            ASSERT_NEAR(back[i], r[i], 1e-12);
    }
}
