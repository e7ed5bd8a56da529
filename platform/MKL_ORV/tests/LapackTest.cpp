/*
 * Runs the Velk_LAPACKE functions on small matrices in both storage layouts and judges the results
 * by what they must satisfy: reconstruction of the input, orthogonality, or a solution found with
 * Eigen. store writes an Eigen matrix into a flat array with a leading dimension and load reads
 * results back, so the checks themselves do not depend on the layout. Refused arguments are
 * expected as the negative of their position, numerical failures as a positive result. The last
 * test watches the thread count of the process around a factorisation.
 */
#include <mkl_orv/velk_lapacke.h>

#include "Reference.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>

using Eigen::MatrixXd;

namespace {

// Marks values that must be refused or must not be read. NaN is unequal to itself, so comparisons
// of arrays that contain it need std::isnan.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The values fill the matrix column by column, the default order of MatrixXd. The Map only views
// v, so returning a MatrixXd is what copies the data before v goes away.
MatrixXd randomMatrix(int rows, int cols, unsigned seed)
{
    const std::vector<double> v = mkltest::randomReals(size_t(rows) * size_t(cols), seed);
    return Eigen::Map<const MatrixXd>(v.data(), rows, cols);
}

// A matrix stored in a layout with a leading dimension (spare entries hold 1234).
std::vector<double> store(const MatrixXd& m, bool rowMajor, int ld)
{
    // Builds one stretch of ld values per row or per column. A 2x3 matrix stored by rows with ld =
    // 4 has m(1, 2) at 1 * 4 + 2 = 6, and indices 3 and 7 keep 1234. ld must be at least the line
    // length, or lines would overlap; the bound of 1 keeps the array non-empty for an empty
    // matrix.
    const int outer = int(rowMajor ? m.rows() : m.cols());
    std::vector<double> v(size_t(ld) * size_t(std::max(outer, 1)), 1234.0);
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j)
            v[rowMajor ? size_t(i) * ld + j : size_t(j) * ld + i] = m(i, j);
    return v;
}

// Undoes store when given the same layout and ld. rows and cols may be smaller than what the array
// holds, which lets a caller read only the leading part, as the dgels test does with its solution.
MatrixXd load(const std::vector<double>& v, int rows, int cols, bool rowMajor, int ld)
{
    MatrixXd m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m(i, j) = v[rowMajor ? size_t(i) * ld + j : size_t(j) * ld + i];
    return m;
}

int layoutOf(bool rowMajor)
{
    return rowMajor ? LAPACK_ROW_MAJOR : LAPACK_COL_MAJOR;
}

} // namespace

// Covers tall systems (least squares), square ones and wide ones (the solution of smallest norm),
// plain and transposed, with one or several right-hand sides.
TEST(Dgels, SolvesLeastSquaresAndMinimumNormProblems)
{
    struct Case {
        int m, n, nrhs;
        char trans;
    };
    for (const Case& c : {Case{20, 4, 1, 'N'}, Case{20, 4, 3, 'N'}, Case{4, 4, 2, 'N'},
                          Case{3, 7, 2, 'N'}, Case{1, 1, 1, 'N'}, Case{9, 5, 2, 'T'},
                          Case{5, 9, 1, 't'}}) {
        for (bool rowMajor : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " nrhs=" << c.nrhs << " trans="
                                            << c.trans << " rowMajor=" << rowMajor);
            // The added 2 on the diagonal keeps the matrix well away from rank deficiency. The
            // reference solves normal equations, which square the condition number, so a poorly
            // conditioned matrix would spoil the reference itself.
            const MatrixXd a = randomMatrix(c.m, c.n, 1) + MatrixXd::Identity(c.m, c.n) * 2;
            // op is the matrix the system is really solved with. Any trans other than 'N'
            // transposes it, so the lower-case 't' case expects the same meaning as 'T'.
            const MatrixXd op = (c.trans == 'N') ? a : MatrixXd(a.transpose());
            // B holds the right-hand side on entry and the solution on return, so it needs max(m,
            // n) rows. For the 3x7 case 3 rows go in and 7 come out.
            const int rows = int(op.rows()), cols = int(op.cols()), bRows = std::max(c.m, c.n);
            const MatrixXd rhs = randomMatrix(rows, c.nrhs, 2);
            // Normal equations (well conditioned here) for the reference solution.
            const MatrixXd want = rows >= cols
                                      ? MatrixXd((op.transpose() * op).ldlt().solve(op.transpose() * rhs))
                                      : MatrixXd(op.transpose() * (op * op.transpose()).ldlt().solve(rhs));
            // For a tall op the reference above solves (op^T op) x = op^T rhs; for a wide one it
            // is op^T (op op^T)^-1 rhs, the solution of least norm. The rows of b below the
            // right-hand side start as zeros.
            MatrixXd b = MatrixXd::Zero(bRows, c.nrhs);
            b.topRows(rows) = rhs;
            // Both leading dimensions are larger than needed, so code that takes lines as adjacent
            // would fail. The 20x4 case by columns has lda = 21 and ldb = 22.
            const int lda = (rowMajor ? c.n : c.m) + 1, ldb = (rowMajor ? c.nrhs : bRows) + 2;
            std::vector<double> av = store(a, rowMajor, lda), bv = store(b, rowMajor, ldb);
            ASSERT_EQ(Velk_LAPACKE_dgels(layoutOf(rowMajor), c.trans, c.m, c.n, c.nrhs, av.data(),
                                         lda, bv.data(), ldb), 0);
            // Only the first cols rows of B are the solution; for a tall system the rows after
            // them are not part of it.
            const MatrixXd x = load(bv, cols, c.nrhs, rowMajor, ldb);
            EXPECT_LT((x - want).cwiseAbs().maxCoeff(), 1e-10);
        }
    }
}

// The cubic fit of a segment's wave: design rows (x^3, x^2, x, 1) over x in [-1, 1].
TEST(Dgels, CubicFitRecoversCoefficients)
{
    // Eleven points with step 0.2 give x = -1 at k = 0, 0 at k = 5 and 1 at k = 10. design is
    // filled column by column, m values for each power. The samples lie exactly on a cubic, so the
    // fit has no residual.
    const int m = 11;
    std::vector<double> design(m * 4), samples(m);
    for (int k = 0; k < m; ++k) {
        const double x = k * (2.0 / (m - 1)) - 1;
        design[size_t(k)] = x * x * x;
        design[size_t(m + k)] = x * x;
        design[size_t(2 * m + k)] = x;
        design[size_t(3 * m + k)] = 1;
        samples[size_t(k)] = 0.5 * x * x * x - 2 * x * x + 0.25 * x + 3;
    }
    ASSERT_EQ(Velk_LAPACKE_dgels(102, 'N', m, 4, 1, design.data(), m, samples.data(), m), 0);
    // The solution replaces the first four samples, in the order of the design columns: x^3, x^2,
    // x, 1.
    EXPECT_NEAR(samples[0], 0.5, 1e-12);
    EXPECT_NEAR(samples[1], -2.0, 1e-12);
    EXPECT_NEAR(samples[2], 0.25, 1e-12);
    EXPECT_NEAR(samples[3], 3.0, 1e-12);
}

// A zero column leaves the triangular factor with a zero on its diagonal, so no unique solution
// exists. That is reported as a positive number, unlike the negative ones for bad arguments.
TEST(Dgels, RankDeficientMatrixFailsWithPositiveInfo)
{
    MatrixXd a = randomMatrix(6, 3, 4);
    a.col(1).setZero();
    std::vector<double> av(a.data(), a.data() + a.size()), b(6, 1.0);
    EXPECT_GT(Velk_LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', 6, 3, 1, av.data(), 6, b.data(), 6), 0);

    // A zero matrix is the one rank-deficient case with an answer: the zero solution.
    std::vector<double> zero(12, 0.0), b2(4, 1.0);
    EXPECT_EQ(Velk_LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', 4, 3, 1, zero.data(), 4, b2.data(), 4), 0);
    // All four entries must be zero, including the last, which lies below the three rows of the
    // solution.
    EXPECT_EQ(b2, std::vector<double>(4, 0.0));
}

TEST(Dgels, InvalidArgumentsReturnTheirPositionAndTouchNothing)
{
    // The arguments of one call, which pointers are null, which array gets a value that is not
    // finite, and the expected return value.
    struct Case {
        int layout;
        char trans;
        int m, n, nrhs, lda, ldb;
        bool nullA, nullB, nanA, nanB;
        int result;
    };
    // Positions count from 1: layout, trans, m, n, nrhs, a, lda, b, ldb. What a leading dimension
    // must reach depends on the layout: for a 5x4 A at least 5 by columns and 4 by rows, and for B
    // by rows at least nrhs, so ldb = 1 fails with two right-hand sides.
    const Case cases[] = {
        {0, 'N', 5, 4, 1, 5, 5, false, false, false, false, -1},
        {LAPACK_COL_MAJOR, 'X', 5, 4, 1, 5, 5, false, false, false, false, -2},
        {LAPACK_COL_MAJOR, 'N', -1, 4, 1, 5, 5, false, false, false, false, -3},
        {LAPACK_COL_MAJOR, 'N', 5, -1, 1, 5, 5, false, false, false, false, -4},
        {LAPACK_COL_MAJOR, 'N', 5, 4, -1, 5, 5, false, false, false, false, -5},
        {LAPACK_COL_MAJOR, 'N', 5, 4, 1, 5, 5, true, false, false, false, -6},
        {LAPACK_COL_MAJOR, 'N', 5, 4, 1, 4, 5, false, false, false, false, -7},
        {LAPACK_ROW_MAJOR, 'N', 5, 4, 1, 3, 1, false, false, false, false, -7},
        {LAPACK_COL_MAJOR, 'N', 5, 4, 1, 5, 5, false, true, false, false, -8},
        // Fewer rows than columns: B must still hold max(m, n) rows.
        {LAPACK_COL_MAJOR, 'N', 3, 4, 1, 3, 3, false, false, false, false, -9},
        {LAPACK_ROW_MAJOR, 'N', 5, 4, 2, 4, 1, false, false, false, false, -9},
        {LAPACK_COL_MAJOR, 'N', 5, 4, 1, 5, 5, false, false, true, false, -6},
        {LAPACK_COL_MAJOR, 'N', 5, 4, 1, 5, 5, false, false, false, true, -8},
    };
    for (const Case& c : cases) {
        // Both arrays have 40 values, more than any row of the table needs. The spoiled entries
        // a[3] and b[2] lie in the first five values, hence inside the matrices that the calls
        // describe.
        std::vector<double> a = mkltest::randomReals(40, 1), b = mkltest::randomReals(40, 2);
        if (c.nanA)
            a[3] = NaN;
        if (c.nanB)
            b[2] = -std::numeric_limits<double>::infinity();
        const std::vector<double> a0 = a, b0 = b;
        // Standard output is captured because the usual LAPACK error routine prints a message;
        // here the return value must be the only sign. Each capture has to be ended before the
        // next begins.
        testing::internal::CaptureStdout();
        const int r = Velk_LAPACKE_dgels(c.layout, c.trans, c.m, c.n, c.nrhs,
                                         c.nullA ? nullptr : a.data(), c.lda,
                                         c.nullB ? nullptr : b.data(), c.ldb);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(r, c.result);
        // Refused calls must leave both arrays as they were. The isnan part covers the planted
        // NaN, which would fail a plain comparison with its own copy.
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_TRUE(a[i] == a0[i] || (std::isnan(a[i]) && std::isnan(a0[i])));
            EXPECT_TRUE(b[i] == b0[i] || (std::isnan(b[i]) && std::isnan(b0[i])));
        }
    }
    // No rows: the solution is zero.
    std::vector<double> b(8, 5.0);
    // With m = 0 a null A is accepted, since there is nothing to read. B has 4 rows and 2 columns
    // for the solution, and all 8 values become zero.
    EXPECT_EQ(Velk_LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', 0, 4, 2, nullptr, 1, b.data(), 4), 0);
    EXPECT_EQ(b, std::vector<double>(8, 0.0));
}

namespace {

// s is cut to min(m, n) values. u and vt stay empty when job 'N' was asked for, so only s may be
// used then.
struct SvdResult {
    int info;
    std::vector<double> s;
    MatrixXd u, vt;
};

// Wraps one dgesvd call: it stores A, sizes the outputs by job and layout and loads the vectors
// back as Eigen matrices. Only jobs 'A', 'S' and 'N' are meant; a job 'O' would leave its vectors
// in av, which is dropped on return.
SvdResult svd(const MatrixXd& a, char jobu, char jobvt, bool rowMajor)
{
    const int m = int(a.rows()), n = int(a.cols()), mn = std::min(m, n);
    // Job 'A' asks for the full square factor, 'S' for min(m, n) columns of U or rows of VT. For a
    // 5x3 matrix U is 5x5 or 5x3.
    const int uCols = jobu == 'A' ? m : mn, vtRows = jobvt == 'A' ? n : mn;
    const int lda = (rowMajor ? n : m) + 1;
    // The leading dimension is the row length when storing by rows, here the number of columns of
    // U, and the number of rows otherwise. The buffers below are sized for the full factors, so
    // they suffice for the smaller job as well.
    const int ldu = rowMajor ? uCols : m, ldvt = rowMajor ? n : vtRows;
    std::vector<double> av = store(a, rowMajor, lda);
    std::vector<double> u(size_t(m) * size_t(std::max(m, 1)), 0.0), vt(size_t(n) * size_t(std::max(n, 1)), 0.0);
    SvdResult r;
    // The -1 filling makes a value that was never written fail the later check for non-negative
    // ones.
    r.s.assign(size_t(std::max(m, n)), -1.0);
    // The array has min(m, n) - 1 entries. With a single row or column it is empty, and null is
    // passed to check that this is accepted.
    std::vector<double> superb(size_t(std::max(mn - 1, 0)));
    r.info = Velk_LAPACKE_dgesvd(layoutOf(rowMajor), jobu, jobvt, m, n, av.data(), lda, r.s.data(),
                                 u.data(), std::max(ldu, 1), vt.data(), std::max(ldvt, 1),
                                 superb.empty() ? nullptr : superb.data());
    r.s.resize(static_cast<size_t>(mn));
    if (jobu == 'A' || jobu == 'S')
        r.u = load(u, m, uCols, rowMajor, ldu);
    if (jobvt == 'A' || jobvt == 'S')
        r.vt = load(vt, vtRows, n, rowMajor, ldvt);
    return r;
}

} // namespace

// Singular vectors are not unique, as their signs can flip in pairs, so the factors are not
// compared entry by entry. They must multiply back to A and be orthogonal, with singular values
// that are non-negative and do not increase.
TEST(Dgesvd, DecompositionReconstructsInputWithDescendingValues)
{
    struct Shape {
        int m, n;
    };
    for (const Shape& sh : {Shape{1, 1}, Shape{5, 3}, Shape{3, 5}, Shape{7, 7}, Shape{1, 6},
                            Shape{6, 1}, Shape{40, 2}}) {
        for (bool rowMajor : {false, true}) {
            SCOPED_TRACE(testing::Message() << sh.m << "x" << sh.n << " rowMajor=" << rowMajor);
            const MatrixXd a = randomMatrix(sh.m, sh.n, unsigned(sh.m * 10 + sh.n));
            const SvdResult r = svd(a, 'A', 'A', rowMajor);
            ASSERT_EQ(r.info, 0);
            for (size_t i = 0; i < r.s.size(); ++i) {
                EXPECT_GE(r.s[i], 0.0);
                if (i > 0) {
                    EXPECT_GE(r.s[i - 1], r.s[i]);
                }
            }
            // The full factors need a rectangular m x n sigma between them; for the 5x3 shape the
            // two lowest rows are zero.
            MatrixXd sigma = MatrixXd::Zero(sh.m, sh.n);
            for (size_t i = 0; i < r.s.size(); ++i)
                sigma(long(i), long(i)) = r.s[i];
            EXPECT_LT((r.u * sigma * r.vt - a).cwiseAbs().maxCoeff(), 1e-12);
            EXPECT_LT((r.u.transpose() * r.u - MatrixXd::Identity(sh.m, sh.m)).cwiseAbs().maxCoeff(), 1e-12);
            EXPECT_LT((r.vt * r.vt.transpose() - MatrixXd::Identity(sh.n, sh.n)).cwiseAbs().maxCoeff(), 1e-12);

            // The economical and the value-only forms give the same values.
            const SvdResult thin = svd(a, 'S', 'S', rowMajor);
            const SvdResult none = svd(a, 'N', 'N', rowMajor);
            ASSERT_EQ(thin.info, 0);
            ASSERT_EQ(none.info, 0);
            EXPECT_LT(mkltest::maxAbsDiff(thin.s, r.s), 1e-12);
            EXPECT_LT(mkltest::maxAbsDiff(none.s, r.s), 1e-12);
            // The thin factors fit a square diagonal of min(m, n) values, so U * S * VT can be
            // formed without padding and must still give A.
            Eigen::VectorXd s = Eigen::Map<const Eigen::VectorXd>(thin.s.data(), long(thin.s.size()));
            EXPECT_LT((thin.u * s.asDiagonal() * thin.vt - a).cwiseAbs().maxCoeff(), 1e-12);
        }
    }
}

// Job 'O': U's first columns (or VT's first rows) are written over A.
TEST(Dgesvd, OverwriteJobsReturnVectorsInA)
{
    for (bool rowMajor : {false, true})
        for (bool uOverA : {true, false}) {
            SCOPED_TRACE(testing::Message() << "rowMajor=" << rowMajor << " uOverA=" << uOverA);
            // The shape is picked so that the overwritten factor fits into A: the first three
            // columns of U into a 6x3 matrix, or the first three rows of VT into a 3x6 one.
            const int m = uOverA ? 6 : 3, n = uOverA ? 3 : 6, mn = 3;
            const MatrixXd a = randomMatrix(m, n, 21);
            const int lda = rowMajor ? n : m;
            std::vector<double> av = store(a, rowMajor, lda), s(mn), other(36), superb(mn - 1);
            // The factor that does not go into A is 3x3 in either case, so its leading dimension
            // works out as 3 in both layouts.
            const int ldOther = uOverA ? (rowMajor ? n : mn) : (rowMajor ? mn : m);
            // The factor written over A needs no array of its own, so null and a leading dimension
            // of 1 are passed in its place.
            ASSERT_EQ(Velk_LAPACKE_dgesvd(layoutOf(rowMajor), uOverA ? 'O' : 'S', uOverA ? 'S' : 'O',
                                          m, n, av.data(), lda, s.data(),
                                          uOverA ? nullptr : other.data(), uOverA ? 1 : ldOther,
                                          uOverA ? other.data() : nullptr, uOverA ? ldOther : 1,
                                          superb.data()), 0);
            const MatrixXd overA = load(av, m, n, rowMajor, lda);
            const MatrixXd u = uOverA ? MatrixXd(overA.leftCols(mn)) : load(other, m, mn, rowMajor, ldOther);
            const MatrixXd vt = uOverA ? load(other, mn, n, rowMajor, ldOther) : MatrixXd(overA.topRows(mn));
            const Eigen::VectorXd sv = Eigen::Map<Eigen::VectorXd>(s.data(), mn);
            EXPECT_LT((u * sv.asDiagonal() * vt - a).cwiseAbs().maxCoeff(), 1e-12);
        }
}

TEST(Dgesvd, RankDeficientAndZeroMatrices)
{
    // A column times a row has rank one: only the first singular value may differ from zero, apart
    // from rounding.
    const MatrixXd rankOne = randomMatrix(6, 1, 3) * randomMatrix(1, 4, 4);
    const SvdResult r = svd(rankOne, 'A', 'A', false);
    ASSERT_EQ(r.info, 0);
    EXPECT_GT(r.s[0], 0.1);
    for (size_t i = 1; i < r.s.size(); ++i)
        EXPECT_LT(r.s[i], 1e-12);

    const SvdResult z = svd(MatrixXd::Zero(4, 3), 'A', 'A', false);
    ASSERT_EQ(z.info, 0);
    for (double v : z.s)
        EXPECT_EQ(v, 0.0);
    // A zero matrix gives no hint about directions, yet job 'A' must still return an orthogonal U.
    EXPECT_LT((z.u.transpose() * z.u - MatrixXd::Identity(4, 4)).cwiseAbs().maxCoeff(), 1e-12);
}

// The common-wave use: fewer rows than columns, all vectors, values sized by the columns.
TEST(Dgesvd, FirstSingularVectorsOfACommonWave)
{
    // The matrix is wave times weights, so its one non-zero singular value is the product of their
    // lengths, sqrt(2) * sqrt(14), about 5.29.
    const int L = 2, m = 3;
    const double wave[L] = {1.0, -1.0};
    const double weights[m] = {3.0, 1.0, 2.0};
    std::vector<double> a(L * m);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < L; ++i)
            a[size_t(j * L + i)] = wave[i] * weights[j];
    // s has room for three values, but min(2, 3) = 2 of them are singular values and only these
    // are checked. work has one entry for the same reason.
    std::vector<double> s(m), u(L * L), vt(m * m), work(std::min(L, m) - 1);
    ASSERT_EQ(Velk_LAPACKE_dgesvd(102, 'A', 'A', L, m, a.data(), L, s.data(), u.data(), L,
                                  vt.data(), m, work.data()), 0);
    EXPECT_NEAR(s[0], std::sqrt(2.0) * std::sqrt(14.0), 1e-12);
    EXPECT_NEAR(s[1], 0.0, 1e-12);
    // U's first column and VT's first row are fixed only up to a common sign. The sign of u[0] is
    // applied to both, which also checks that they belong together.
    const double sign = u[0] > 0 ? 1 : -1;
    EXPECT_NEAR(sign * u[0], 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(sign * u[1], -1 / std::sqrt(2.0), 1e-12);
    for (int j = 0; j < m; ++j) // first row of VT, column-major m x m
        EXPECT_NEAR(sign * vt[size_t(j * m)], weights[j] / std::sqrt(14.0), 1e-12);
}

TEST(Dgesvd, InvalidArgumentsReturnTheirPosition)
{
    // The arguments of one call, the pointers to pass as null, whether A gets an infinite entry,
    // and the expected return value.
    struct Case {
        int layout;
        char jobu, jobvt;
        int m, n, lda, ldu, ldvt;
        bool nullS, nullU, nullVt, nullSuperb, nanA;
        int result;
    };
    const int C = LAPACK_COL_MAJOR, R = LAPACK_ROW_MAJOR;
    // Positions count from 1: layout, jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, superb. A
    // can take only one factor, so 'O' for both is blamed on the second job, -3. By rows, ldu must
    // reach the number of columns of U: job 'S' on 4x3 needs 3, so 2 gives -10.
    const Case cases[] = {
        {7, 'A', 'A', 4, 3, 4, 4, 3, false, false, false, false, false, -1},
        {C, 'X', 'A', 4, 3, 4, 4, 3, false, false, false, false, false, -2},
        {C, 'A', 'Q', 4, 3, 4, 4, 3, false, false, false, false, false, -3},
        {C, 'O', 'O', 4, 3, 4, 4, 3, false, false, false, false, false, -3},
        {C, 'A', 'A', -4, 3, 4, 4, 3, false, false, false, false, false, -4},
        {C, 'A', 'A', 4, -3, 4, 4, 3, false, false, false, false, false, -5},
        {C, 'A', 'A', 4, 3, 3, 4, 3, false, false, false, false, false, -7},
        {R, 'A', 'A', 4, 3, 2, 4, 3, false, false, false, false, false, -7},
        {C, 'A', 'A', 4, 3, 4, 4, 3, true, false, false, false, false, -8},
        {C, 'A', 'A', 4, 3, 4, 4, 3, false, true, false, false, false, -9},
        {C, 'A', 'A', 4, 3, 4, 3, 3, false, false, false, false, false, -10},
        {R, 'S', 'A', 4, 3, 3, 2, 3, false, false, false, false, false, -10},
        {C, 'A', 'A', 4, 3, 4, 4, 3, false, false, true, false, false, -11},
        {C, 'A', 'A', 4, 3, 4, 4, 2, false, false, false, false, false, -12},
        {C, 'A', 'A', 4, 3, 4, 4, 3, false, false, false, true, false, -13},
        {C, 'A', 'A', 4, 3, 4, 4, 3, false, false, false, false, true, -6},
    };
    for (const Case& c : cases) {
        // The outputs start as nines, so the checks below can tell that a refused call wrote
        // nothing into s and u. a[5] is row 1 of column 1 when a 4x3 matrix is stored by columns,
        // so the infinite value is part of the matrix.
        std::vector<double> a = mkltest::randomReals(40, 1), s(8, 9.0), u(40, 9.0), vt(40, 9.0),
                            superb(8, 9.0);
        if (c.nanA)
            a[5] = std::numeric_limits<double>::infinity();
        testing::internal::CaptureStdout();
        const int r = Velk_LAPACKE_dgesvd(c.layout, c.jobu, c.jobvt, c.m, c.n, a.data(), c.lda,
                                          c.nullS ? nullptr : s.data(), c.nullU ? nullptr : u.data(),
                                          c.ldu, c.nullVt ? nullptr : vt.data(), c.ldvt,
                                          c.nullSuperb ? nullptr : superb.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(s, std::vector<double>(8, 9.0));
        EXPECT_EQ(u, std::vector<double>(40, 9.0));
    }
    // Values only: no U or VT arrays needed; one column needs no superdiagonal array.
    std::vector<double> a = {3, 4}, s(1);
    EXPECT_EQ(Velk_LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'N', 'N', 2, 1, a.data(), 2, s.data(), nullptr,
                                  1, nullptr, 1, nullptr), 0);
    // The single column (3, 4) has length sqrt(9 + 16) = 5, which is its only singular value.
    EXPECT_NEAR(s[0], 5.0, 1e-14);
}

// The eigenvalues must come in ascending order, the vectors must be orthonormal and satisfy A * V
// = V * W. This is tried for either triangle in either layout.
TEST(Dsyev, EigenpairsOfSymmetricMatrixReadingOneTriangle)
{
    for (bool rowMajor : {false, true})
        for (char uplo : {'U', 'L'}) {
            SCOPED_TRACE(testing::Message() << "rowMajor=" << rowMajor << " uplo=" << uplo);
            const int n = 5;
            MatrixXd b = randomMatrix(n, n, 8);
            const MatrixXd a = b + b.transpose();
            MatrixXd stored = a;
            // uplo names the triangle of the matrix itself, whatever the storage order, so the
            // unused entries are marked by row and column before store lays them out.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if ((uplo == 'U' && j < i) || (uplo == 'L' && j > i))
                        stored(i, j) = NaN; // the other triangle is never read
            std::vector<double> av = store(stored, rowMajor, n), w(n);
            ASSERT_EQ(Velk_LAPACKE_dsyev(layoutOf(rowMajor), 'V', uplo, n, av.data(), n, w.data()), 0);
            // The eigenvectors replace the matrix, one per column, so the product check uses the
            // untouched a.
            const MatrixXd v = load(av, n, n, rowMajor, n);
            for (int i = 1; i < n; ++i)
                EXPECT_LE(w[size_t(i - 1)], w[size_t(i)]);
            const Eigen::VectorXd wv = Eigen::Map<Eigen::VectorXd>(w.data(), n);
            EXPECT_LT((a * v - v * wv.asDiagonal()).cwiseAbs().maxCoeff(), 1e-12);
            EXPECT_LT((v.transpose() * v - MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-12);
        }
    std::vector<double> a(4, 1.0), w(2);
    // Positions count from 1: layout, job, uplo, n, a, lda, w.
    EXPECT_EQ(Velk_LAPACKE_dsyev(LAPACK_COL_MAJOR, 'X', 'U', 2, a.data(), 2, w.data()), -2);
    EXPECT_EQ(Velk_LAPACKE_dsyev(LAPACK_COL_MAJOR, 'V', 'Q', 2, a.data(), 2, w.data()), -3);
    EXPECT_EQ(Velk_LAPACKE_dsyev(LAPACK_COL_MAJOR, 'V', 'U', 2, a.data(), 1, w.data()), -6);
    EXPECT_EQ(Velk_LAPACKE_dsyev(LAPACK_COL_MAJOR, 'V', 'U', 2, a.data(), 2, nullptr), -7);
}

// Inverts a general matrix by LU and a positive definite one by Cholesky. In both pairs the second
// call works on what the first left in the array, so the order cannot be changed.
TEST(LuAndCholesky, FactorisationsInvertAndReportSingularity)
{
    const int n = 6;
    for (bool rowMajor : {false, true}) {
        SCOPED_TRACE(testing::Message() << "rowMajor=" << rowMajor);
        const MatrixXd a = randomMatrix(n, n, 9) + 3 * MatrixXd::Identity(n, n);
        std::vector<double> lu = store(a, rowMajor, n);
        std::vector<int> ipiv(n);
        // dgetrf replaces the matrix by its factors and records the row exchanges in ipiv; dgetri
        // needs both and writes the inverse over the factors.
        ASSERT_EQ(Velk_LAPACKE_dgetrf(layoutOf(rowMajor), n, n, lu.data(), n, ipiv.data()), 0);
        ASSERT_EQ(Velk_LAPACKE_dgetri(layoutOf(rowMajor), n, lu.data(), n, ipiv.data()), 0);
        EXPECT_LT((load(lu, n, n, rowMajor, n) * a - MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-12);

        // a * a^T has no negative eigenvalues, and adding the identity lifts them all to at least
        // 1, so the Cholesky factorisation must succeed.
        const MatrixXd spd = a * a.transpose() + MatrixXd::Identity(n, n);
        std::vector<double> ch = store(spd, rowMajor, n);
        ASSERT_EQ(Velk_LAPACKE_dpotrf(layoutOf(rowMajor), 'L', n, ch.data(), n), 0);
        // Only the lower triangle is the factor. The view sets the entries above it to zero, as
        // they would otherwise bring values of spd into the product.
        const MatrixXd l = load(ch, n, n, rowMajor, n).triangularView<Eigen::Lower>();
        EXPECT_LT((l * l.transpose() - spd).cwiseAbs().maxCoeff(), 1e-11);
        ASSERT_EQ(Velk_LAPACKE_dpotri(layoutOf(rowMajor), 'L', n, ch.data(), n), 0);
        MatrixXd inv = load(ch, n, n, rowMajor, n).triangularView<Eigen::Lower>();
        // dpotri too fills only the triangle it was asked for, so the upper half is mirrored from
        // the lower before the inverse is multiplied with spd.
        inv.triangularView<Eigen::StrictlyUpper>() = inv.transpose().triangularView<Eigen::StrictlyUpper>();
        EXPECT_LT((inv * spd - MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-10);
    }
    // Singular and indefinite matrices.
    std::vector<double> singular = {1, 2, 2, 4};
    std::vector<int> ipiv(2);
    // With the rows exchanged, the pivot is 2 and the second diagonal entry of U becomes 2 - 0.5 *
    // 4 = 0, so the result is 2, the place of the zero. dgetri finds the same zero and returns the
    // same number.
    EXPECT_EQ(Velk_LAPACKE_dgetrf(LAPACK_COL_MAJOR, 2, 2, singular.data(), 2, ipiv.data()), 2);
    EXPECT_EQ(Velk_LAPACKE_dgetri(LAPACK_COL_MAJOR, 2, singular.data(), 2, ipiv.data()), 2);
    std::vector<double> indefinite = {1, 2, 2, 1};
    // The second pivot is 1 - 2 * 2 = -3, so the leading block of order 2 is not positive
    // definite.
    EXPECT_EQ(Velk_LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'U', 2, indefinite.data(), 2), 2);
    // Pivots outside the matrix are refused rather than followed.
    std::vector<double> m = {4, 1, 1, 3};
    // Pivots are row numbers counted from 1, so a 2x2 matrix allows only 1 and 2. The 3 must be
    // reported as a bad fifth argument.
    const int badPivots[2] = {1, 3};
    EXPECT_EQ(Velk_LAPACKE_dgetri(LAPACK_COL_MAJOR, 2, m.data(), 2, badPivots), -5);
    EXPECT_EQ(Velk_LAPACKE_dgetrf(LAPACK_COL_MAJOR, 2, 2, m.data(), 2, nullptr), -6);
    EXPECT_EQ(Velk_LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'X', 2, m.data(), 2), -2);
    EXPECT_EQ(Velk_LAPACKE_dpotri(LAPACK_ROW_MAJOR, 'U', 2, m.data(), 1), -5);
}

namespace {

// Counts the threads of this process through Linux's /proc, where each thread has an entry in the
// task directory. If it cannot be opened the result is 0, which fails the test's check for exactly
// one thread.
int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        // Leaves out "." and "..", which readdir also returns; the thread entries are numbers.
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return n;
}

} // namespace

// A threaded BLAS starts no threads with the kit, nor (without a chosen thread count) with
// the first LAPACK call; the process environment stays as it was.
TEST(LapackThreads, NoBlasThreadsAtStartOrAfterTheFirstCall)
{
    // A thread count in the environment is the user's own choice and may rightly start threads, so
    // the test has nothing to check then.
    if (std::getenv("OPENBLAS_NUM_THREADS") || std::getenv("OMP_NUM_THREADS"))
        GTEST_SKIP() << "a thread count is chosen";
    const int before = threadCount();
    // Counts the whole process, so it also requires that tests run earlier in the same program
    // have ended their threads.
    EXPECT_EQ(before, 1);
    MatrixXd a = randomMatrix(40, 40, 3);
    std::vector<int> ipiv(40);
    // This is the first LAPACK call of the process only when the test runs by itself; after other
    // tests it shows that a further call adds no threads.
    ASSERT_EQ(Velk_LAPACKE_dgetrf(LAPACK_COL_MAJOR, 40, 40, a.data(), 40, ipiv.data()), 0);
    EXPECT_EQ(threadCount(), before);
    // The library must not keep BLAS to one thread by setting this variable, since child processes
    // would inherit it.
    EXPECT_EQ(std::getenv("OPENBLAS_NUM_THREADS"), nullptr);
}
