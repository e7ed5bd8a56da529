/*
 * Checks the FFT wrapper against a transform written out from the definition, then its row mode
 * against its column mode, and last its answers to misuse. sample() supplies the matrices and
 * dft() the reference, so the expected values do not come from the library under test.
 */
#include <spectrowork/EigenFFTComplex.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The two indices enter with different weights, so swapping rows and columns changes the values
// and a layout mistake shows.
Eigen::MatrixXcd sample(int rows, int cols)
{
    Eigen::MatrixXcd m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = std::complex<double>(std::sin(1.0 + r + 3 * c), std::cos(0.5 * r - c));
    return m;
}

// Forward DFT of one column with scale 1/sqrt(n), written out.
Eigen::VectorXcd dft(const Eigen::VectorXcd& x)
{
    const Eigen::Index n = x.size();
    Eigen::VectorXcd y = Eigen::VectorXcd::Zero(n);
    // The negative exponent fixes which direction counts as forward.
    for (Eigen::Index k = 0; k < n; ++k)
        for (Eigen::Index j = 0; j < n; ++j)
            y(k) += x(j) * std::polar(1.0, -2 * kPi * double(j * k) / double(n));
    return y / std::sqrt(double(n));
}

} // namespace

TEST(EigenFFTComplex, ColumnsRoundTripKeepEnergyAndMatchTheDefinition)
{
    const Eigen::MatrixXcd x = sample(4, 3);
    Eigen::MatrixXcd y = x;
    EigenFFTComplex forward, backward;
    ASSERT_EQ(forward.init(4, 3, 0), 0);
    ASSERT_EQ(backward.init(4, 3, 0), 0);
    ASSERT_EQ(forward.calcForward(y), 0);
    for (int c = 0; c < 3; ++c) {
        // The squared norm survives only with the 1/sqrt(n) scale, so this catches a wrong factor
        // apart from the comparison with dft().
        EXPECT_NEAR(y.col(c).squaredNorm(), x.col(c).squaredNorm(), 1e-12);
        EXPECT_LT((y.col(c) - dft(x.col(c))).norm(), 1e-12);
    }
    ASSERT_EQ(backward.calcBackward(y), 0);
    EXPECT_LT((y - x).norm(), 1e-12);
}

// A 3 x 5 matrix has different stride, length and count in the two modes, so mixing them up cannot
// pass unnoticed. The plain transpose is right here, as conjugating would alter the values.
TEST(EigenFFTComplex, RowsAreTheColumnsOfTheTransposed)
{
    const Eigen::MatrixXcd x = sample(3, 5);
    Eigen::MatrixXcd rows = x;
    Eigen::MatrixXcd cols = x.transpose();
    EigenFFTComplex byRows, byCols;
    ASSERT_EQ(byRows.init(3, 5, 1), 0);
    ASSERT_EQ(byCols.init(5, 3, 0), 0);
    ASSERT_EQ(byRows.calcForward(rows), 0);
    ASSERT_EQ(byCols.calcForward(cols), 0);
    EXPECT_LT((rows - cols.transpose()).norm(), 1e-12);
    // The same object made again for another shape.
    ASSERT_EQ(byRows.init(4, 3, 0), 0);
    Eigen::MatrixXcd other = sample(4, 3);
    EXPECT_EQ(byRows.calcForward(other), 0);
}

TEST(EigenFFTComplex, WrongShapesAndMissingInit)
{
    EigenFFTComplex fft;
    Eigen::MatrixXcd m = sample(4, 2);
    const Eigen::MatrixXcd before = m;
    EXPECT_EQ(fft.calcForward(m), 0); // before init: nothing
    EXPECT_EQ(m, before);
    // The setup expects three columns while m has two. Both directions must refuse it, and the
    // comparison after the forward call shows the data was not touched.
    ASSERT_EQ(fft.init(4, 3, 0), 0);
    vx::test::LogCapture log;
    EXPECT_EQ(fft.calcForward(m), -1);
    EXPECT_EQ(m, before);
    EXPECT_TRUE(log.contains("EigenFFTComplex::calcForward: invalid size of input or output matrix", QtCriticalMsg));
    EXPECT_EQ(fft.calcBackward(m), -1);
    EXPECT_TRUE(log.contains("EigenFFTComplex::calcBackward: invalid size of input or output matrix", QtCriticalMsg));
    EXPECT_EQ(fft.free(), 0);
    // The second call finds no descriptor left and still reports success.
    EXPECT_EQ(fft.free(), 0);
}
