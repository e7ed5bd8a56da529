/*
 * Checks the general matrix product calls of both precisions against a plain triple loop summed in
 * double. Random padded matrices go through the reference and the tested call from the same
 * starting C, and then both the result and the padding are compared. Separate tests cover repeated
 * accumulation into one buffer and the refusal of bad arguments, which is observed through the
 * captured output streams. The helpers share one index function, so the layout rule is written
 * down once for the reference and the comparison.
 */
#include <mkl_orv/velk_cblas.h>

#include "Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Element (i, j) of a matrix in a layout with a leading dimension.
size_t index(bool rowMajor, int ld, int i, int j)
{
    // With ld 5, element (1, 2) lies at 1 * 5 + 2 = 7 in row-major order and at 2 * 5 + 1 = 11 in
    // column-major order. The operands are widened before the multiplication, so the product is
    // not formed in int.
    return rowMajor ? size_t(i) * size_t(ld) + size_t(j) : size_t(j) * size_t(ld) + size_t(i);
}

// Triple-loop C = alpha op(A) op(B) + beta C in double.
template <typename T>
void naiveGemm(bool rowMajor, bool ta, bool tb, int m, int n, int k, double alpha,
               const std::vector<T>& a, int lda, const std::vector<T>& b, int ldb, double beta,
               std::vector<double>& c, int ldc)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int p = 0; p < k; ++p) {
                // A transposed operand is read with its two indices swapped: op(A)(i, p) is A(p,
                // i), while the stored data and its leading dimension stay as they are.
                const double av = ta ? a[index(rowMajor, lda, p, i)] : a[index(rowMajor, lda, i, p)];
                const double bv = tb ? b[index(rowMajor, ldb, j, p)] : b[index(rowMajor, ldb, p, j)];
                s += av * bv;
            }
            double& cv = c[index(rowMajor, ldc, i, j)];
            // A zero beta drops the old value instead of multiplying it, because 0 times NaN is
            // still NaN and checkGemm fills C with NaN in that case.
            cv = alpha * s + (beta == 0 ? 0.0 : beta * cv);
        }
}

// The result is m by n, and k is the inner dimension summed over; k may be 0.
struct Shape {
    int m, n, k;
};

template <typename T>
void checkGemm(const Shape& s, bool rowMajor, bool ta, bool tb, T alpha, T beta)
{
    SCOPED_TRACE(testing::Message() << s.m << "x" << s.n << "x" << s.k << " rowMajor=" << rowMajor
                                    << " ta=" << ta << " tb=" << tb << " alpha=" << alpha
                                    << " beta=" << beta << " single=" << (sizeof(T) == 4));
    // Stored shapes, with two spare elements per leading dimension.
    const int aRows = ta ? s.k : s.m, aCols = ta ? s.m : s.k;
    const int bRows = tb ? s.n : s.k, bCols = tb ? s.k : s.n;
    // The leading dimension is the row length in row-major order and the column length otherwise.
    // For 3x5x7 without transposition, lda, ldb and ldc are 5, 9 and 5 by columns, and 9, 7 and 7
    // by rows.
    const int lda = (rowMajor ? aCols : aRows) + 2;
    const int ldb = (rowMajor ? bCols : bRows) + 2;
    const int ldc = (rowMajor ? s.n : s.m) + 2;
    // Sizing by the larger dimension plus one covers both layouts with the same formula and keeps
    // the buffers non-empty when k is 0.
    const auto ra = mkltest::randomReals(size_t(lda) * size_t(std::max(aRows, aCols) + 1), 1);
    const auto rb = mkltest::randomReals(size_t(ldb) * size_t(std::max(bRows, bCols) + 1), 2);
    auto rc = mkltest::randomReals(size_t(ldc) * size_t(std::max(s.m, s.n) + 1), 3);
    const std::vector<T> a(ra.begin(), ra.end()), b(rb.begin(), rb.end());
    std::vector<T> c(rc.begin(), rc.end());
    if (beta == T(0))
        for (T& v : c)
            v = std::numeric_limits<T>::quiet_NaN(); // must not be read
    // Copied after the NaN fill, so the reference starts from the very C that the tested call
    // receives.
    std::vector<double> want(c.begin(), c.end());
    naiveGemm(rowMajor, ta, tb, s.m, s.n, s.k, alpha, a, lda, b, ldb, beta, want, ldc);

    const CBLAS_LAYOUT layout = rowMajor ? CblasRowMajor : CblasColMajor;
    const CBLAS_TRANSPOSE opA = ta ? CblasTrans : CblasNoTrans;
    // For real matrices the conjugate transpose equals the plain one, so using it for B exercises
    // both transposition codes against one reference.
    const CBLAS_TRANSPOSE opB = tb ? CblasConjTrans : CblasNoTrans;
    if constexpr (sizeof(T) == sizeof(float))
        Velk_cblas_sgemm(layout, opA, opB, s.m, s.n, s.k, alpha, a.data(), lda, b.data(), ldb,
                         beta, c.data(), ldc);
    else
        Velk_cblas_dgemm(layout, opA, opB, s.m, s.n, s.k, alpha, a.data(), lda, b.data(), ldb,
                         beta, c.data(), ldc);

    // Rounding error grows with the number of summed products, hence the factor k: 679 terms in
    // single precision allow 6.79e-3. The lower limit of 1 keeps the tolerance above zero for k =
    // 0.
    const double tol = (sizeof(T) == 4 ? 1e-5 : 1e-13) * std::max(1, s.k);
    for (int i = 0; i < s.m; ++i)
        for (int j = 0; j < s.n; ++j) {
            const size_t at = index(rowMajor, ldc, i, j);
            ASSERT_NEAR(double(c[at]), want[at], tol) << "C(" << i << "," << j << ")";
        }
    // The padding of C beyond its rows (or columns) is left alone.
    for (int outer = 0; outer < (rowMajor ? s.m : s.n); ++outer)
        for (int pad = rowMajor ? s.n : s.m; pad < ldc; ++pad) {
            const size_t at = size_t(outer) * size_t(ldc) + size_t(pad);
            // NaN compares unequal to itself, so untouched padding has to be tested with isnan
            // when beta is 0.
            if (beta == T(0))
                EXPECT_TRUE(std::isnan(c[at]));
            else
                EXPECT_EQ(c[at], T(rc[at]));
        }
}

} // namespace

TEST(Gemm, MatchesTripleLoopForLayoutsTranspositionsAndScalars)
{
    // Also the filter matrix of one cycle times two channels (265 x 679, two columns).
    const Shape shapes[] = {{1, 1, 1}, {3, 5, 7}, {13, 1, 4}, {1, 17, 1}, {31, 29, 37}, {64, 3, 130}, {265, 2, 679}};
    for (const Shape& s : shapes)
        for (bool rowMajor : {false, true})
            for (bool ta : {false, true})
                for (bool tb : {false, true}) {
                    // The float runs add to the existing C, while the double runs must overwrite a
                    // C full of NaN.
                    checkGemm<float>(s, rowMajor, ta, tb, 1.0f, 1.0f);
                    checkGemm<double>(s, rowMajor, ta, tb, -0.5, 0.0);
                }
    // These reach scalars and sizes the loops leave out: a zero beta in single precision, a zero
    // alpha that only scales C by 3, and k = 0, where the empty sum leaves 2 * C.
    checkGemm<float>({9, 8, 7}, false, false, false, 2.5f, 0.0f);
    checkGemm<double>({9, 8, 7}, true, true, false, 0.0, 3.0);
    checkGemm<double>({4, 6, 0}, false, false, false, 1.0, 2.0);
}

// The FIR filter's use: accumulate H * input into C (alpha 1, beta 1) block after block.
TEST(Gemm, AccumulatesIntoExistingSums)
{
    const int m = 5, n = 2, k = 3;
    std::vector<float> h(size_t(m * k), 1.0f), x(size_t(k * n), 2.0f), acc(size_t(m * n), 10.0f);
    for (int round = 0; round < 3; ++round)
        Velk_cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, h.data(), m,
                         x.data(), k, 1.0f, acc.data(), m);
    // Each product element is three terms of 1 * 2, so a round adds 6 and three rounds turn 10
    // into 28.
    for (float v : acc)
        EXPECT_FLOAT_EQ(v, 10.0f + 3 * 6.0f);
}

TEST(Gemm, InvalidArgumentsLeaveResultUnchangedAndReportOnStandardError)
{
    // The last field is the position, counted from 1, of the one bad argument in the call: layout
    // is 1, a is 8, lda is 9, ldb is 11 and ldc is 14.
    struct Case {
        int layout, transA, transB, m, n, k, lda, ldb, ldc;
        bool nullA;
        int parameter;
    };
    // The smallest valid leading dimension depends on layout and transposition. With m = 2 and k =
    // 3, an lda of 2 is too short for a transposed A by columns and for a plain A by rows, as
    // either needs 3.
    const Case cases[] = {
        {100, CblasNoTrans, CblasNoTrans, 2, 2, 2, 2, 2, 2, false, 1},
        {CblasColMajor, 0, CblasNoTrans, 2, 2, 2, 2, 2, 2, false, 2},
        {CblasColMajor, CblasNoTrans, 7, 2, 2, 2, 2, 2, 2, false, 3},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, -1, 2, 2, 2, 2, 2, false, 4},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 2, -1, 2, 2, 2, 2, false, 5},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 2, 2, -1, 2, 2, 2, false, 6},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 2, 2, 2, 2, 2, 2, true, 8},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 3, 2, 2, 2, 2, 3, false, 9},
        {CblasColMajor, CblasTrans, CblasNoTrans, 2, 2, 3, 2, 3, 2, false, 9},
        {CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, 3, 2, 2, 2, false, 9},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 2, 2, 3, 2, 2, 2, false, 11},
        {CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 3, 2, 2, 2, 3, false, 11},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 3, 2, 2, 3, 2, 2, false, 14},
        {CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 3, 2, 2, 3, 2, false, 14},
    };
    const std::vector<float> a(64, 1.0f), b(64, 1.0f);
    for (const Case& c : cases) {
        std::vector<float> out(64, 7.0f);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        Velk_cblas_sgemm(c.layout, c.transA, c.transB,
                         c.m, c.n, c.k, 1.0f, c.nullA ? nullptr : a.data(), c.lda, b.data(), c.ldb,
                         0.0f, out.data(), c.ldc);
        const std::string out1 = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "Velk_cblas_sgemm: parameter " + std::to_string(c.parameter) +
                           " has an illegal value\n");
        EXPECT_TRUE(out1.empty());
        // Beta is 0 here, so a call that went ahead would have replaced some of the sevens by sums
        // of ones.
        EXPECT_EQ(out, std::vector<float>(64, 7.0f)) << "parameter " << c.parameter;
    }
    // Nothing to compute: no complaint, nothing written, even with null arrays.
    testing::internal::CaptureStderr();
    Velk_cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, 0, 3, 3, 1.0, nullptr, 1, nullptr,
                     3, 0.0, nullptr, 1);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
}
