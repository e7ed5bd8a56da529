/*
 * Checks how the peak position of a segment is found and how two peaks are compared. A cubic is
 * fitted to the segment's rows, scaled to x from -1 to +1; its stationary point gives the peak,
 * and each pair of segments gets a distance relative to their joint span. The two formulas are
 * tested alone first, then polyMaxDistance runs them on curves written into the EEG window. The
 * later tests compare the least-squares operators kept per segment length with a direct solution
 * and with plain sums.
 */
#include "SpanjoinFixture.h"

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <mkl_orv/velk_lapacke.h>

#include <cmath>
#include <functional>
#include <limits>

using spanjoin::cubicPeakAbscissa;
using spanjoin::peakPairValue;

TEST(SpanjoinPeaks, StationaryPointNearerTheMiddle)
{
    struct Case
    {
        const char* what;
        double a, b, c, expected;
    };
    // The arguments are the cubic, square and linear coefficients, and the derivative is 3ax^2 +
    // 2bx + c. For 1, 2.55 and -1.8 that is 3(x - 0.3)(x + 2), and 0.3 wins as the root nearer to
    // 0. Where no stationary point exists the result is 0, the middle.
    const Case cases[] = {
        {"x^3 - 3x: equal moduli take the second root", 1, 0, -3, 1.0},
        {"x^3 + 3x: no real stationary point", 1, 0, 3, 0.0},
        {"roots 0.3 and -2", 1, 2.55, -1.8, 0.3},
        {"negative cubic, roots 0.3 and -2", -2, -5.1, 3.6, 0.3},
        {"no cubic term: parabola vertex", 0, 2, -1, 0.25},
        {"straight line", 0, 0, 5, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(cubicPeakAbscissa(c.a, c.b, c.c), c.expected, 1e-12) << c.what;
}

TEST(SpanjoinPeaks, PairValueRelativeToTheJointSpan)
{
    struct Case
    {
        const char* what;
        int fa, la, fb, lb;
        double pa, pb, minRel, expected;
    };
    // Spans are last minus first, not row counts. Rows 10 to 30 and 20 to 40 share 10 of a joint
    // 30, so the overlap is 1/3; if that suffices, the value is the peak distance over the joint
    // span, 12 / 30. Below the limit it is 1000000. Segments lying apart count as overlap 0, not
    // as negative, and so pass a limit of 0.
    const Case cases[] = {
        {"overlap 1/3 below 0.4", 10, 30, 20, 40, 18, 30, 0.4, 1000000.0},
        {"overlap 1/3 above 0.3", 10, 30, 20, 40, 18, 30, 0.3, 12.0 / 30.0},
        {"same rows", 10, 30, 10, 30, 15.5, 18.5, 0.4, 0.15},
        {"touching", 10, 20, 20, 30, 12, 25, 0.1, 1000000.0},
        {"touching, no overlap asked", 10, 20, 20, 30, 12, 25, 0.0, 13.0 / 20.0},
        {"apart", 10, 20, 40, 50, 12, 45, 0.0, 33.0 / 40.0},
        {"single row span is at least one", 5, 5, 5, 5, 6, 6.5, 0.0, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(peakPairValue(c.fa, c.la, c.fb, c.lb, c.pa, c.pb, c.minRel), c.expected) << c.what;
}

class SpanjoinPolyFit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(h.init(), 0);
        m().eegWindow.setZero();
    }
    Spanjoin& m() { return *h.module; }

    // Writes p(x), x from -1 to +1, on rows first..last of an "EEG" column.
    void fill(int first, int last, int column, const std::function<double(double)>& p)
    {
        // The last row must be above the first, otherwise the step 2 / L divides by zero. With
        // rows 10 to 30, k = 13 gives x = 0.3.
        const int L = last - first;
        for (int k = 0; k <= L; ++k)
            m().eegWindow(first + k, column) = p(k * (2.0 / L) - 1.0);
    }

    SpanjoinHarness h;
};

TEST_F(SpanjoinPolyFit, PeakOfAnExactCubic)
{
    // Stationary points 0.3 and -2: the peak lies 0.3 of the half-span right of the middle.
    fill(10, 30, 0, [](double x) { return x * x * x + 2.55 * x * x - 1.8 * x + 1; });
    // No real stationary point: peak at the middle.
    fill(100, 140, 2, [](double x) { return 5 * (x * x * x + 3 * x); });
    m().readySegments = {h.segment(10, 30, 1), h.segment(100, 140, 3)};
    ASSERT_EQ(m().polyMaxDistance(), 0);
    EXPECT_EQ(m().firstRow[0], 10);
    EXPECT_EQ(m().lastRow[0], 30);
    EXPECT_EQ(m().eegColumn[1], 2);
    // The middle row is 20 and the half-span 10, so the peak is at row 23, given as 24 because
    // positions count from 1.
    EXPECT_NEAR(m().peakPositions[0], 0.3 * 10 + 10 + 10 + 1, 1e-9);
    EXPECT_NEAR(m().peakPositions[1], 100 + 1 + 20, 1e-9);
    ASSERT_EQ(m().peakDistances.size(), 1u);
    // The two segments share no rows, so their pair gets the value for too little overlap.
    EXPECT_EQ(m().peakDistances[0], 1000000.0);
}

TEST_F(SpanjoinPolyFit, RowsAreClampedToTheWindow)
{
    fill(0, 40, 1, [](double x) { return x * x * x - x; });
    fill(860, 895, 1, [](double x) { return x * x * x - x; });
    m().readySegments = {h.segment(-2, 40, 2), h.segment(860, 900, 2)};
    ASSERT_EQ(m().polyMaxDistance(), 0);
    // The begin at row -2 is moved to 0, and the end at row 900 to 895, the last row of the
    // window.
    EXPECT_EQ(m().firstRow[0], 0);
    EXPECT_EQ(m().lastRow[1], 895);
}

TEST_F(SpanjoinPolyFit, FewerThanFourRowsFailBeforeTheFit)
{
    struct Case
    {
        const char* what;
        int first, last;
    };
    // A cubic has four coefficients and needs at least four rows. The limit applies after
    // clamping, so a segment lying wholly outside the window fails too.
    const Case cases[] = {
        {"three rows", 10, 12},
        {"end before begin", 20, 10},
        {"entirely after the window", 900, 950},
        {"entirely before the window", -50, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sound segment comes first, so the failure has to arise while a later segment is
        // handled.
        m().readySegments = {h.segment(100, 140, 1), h.segment(c.first, c.last, 1)};
        m().designMatrix.resize(0, 0);
        m().fitOperators.clear(); // the first segment's length is fitted anew, sizing the design
        vx::test::LogCapture log;
        EXPECT_EQ(m().polyMaxDistance(), -1);
        EXPECT_TRUE(log.contains("Module join: Spanjoin::polyMaxDistance(): error calculating least squares solution. Error=",
                                 QtWarningMsg))
            << log.joined().toStdString();
        // The first segment has 140 - 100 + 1 = 41 rows. An unchanged design shows that the short
        // segment was refused before anything was prepared for it.
        EXPECT_EQ(m().designMatrix.rows(), 41); // sized for the first segment only
    }
}

TEST_F(SpanjoinPolyFit, FourRowsAreEnoughAndOneSegmentHasNoPairs)
{
    fill(10, 13, 0, [](double x) { return x * x * x - 0.5 * x; });
    m().readySegments = {h.segment(10, 13, 1)};
    ASSERT_EQ(m().polyMaxDistance(), 0);
    EXPECT_TRUE(m().peakDistances.empty());
}

// Before and after the operator of the length is made.
TEST_F(SpanjoinPolyFit, NonFiniteSampleFailsTheFit)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The bad value is placed inside the segment as well as on its first and last row, so that a
    // check which skips the ends would be noticed.
    for (const auto& [row, value] : {std::pair<int, double>{20, std::nan("")}, {10, inf}, {30, -inf}, {11, std::nan("")}}) {
        // Refilling the rows also removes the bad value of the previous round.
        fill(10, 30, 0, [](double x) { return x; });
        m().eegWindow(row, 0) = value;
        m().readySegments = {h.segment(10, 30, 1)};
        vx::test::LogCapture log;
        EXPECT_EQ(m().polyMaxDistance(), -1) << row;
        EXPECT_TRUE(log.contains("error calculating least squares solution. Error=-", QtWarningMsg)) << row;
        fill(10, 30, 0, [](double x) { return x; });
        // This success leaves the operator for 21 rows in place, so the following rounds meet the
        // bad sample with the operator already made.
        ASSERT_EQ(m().polyMaxDistance(), 0);
    }
    EXPECT_EQ(m().fitOperatorLengths(), std::vector<int>{21});
}

TEST_F(SpanjoinPolyFit, CondensedOrderOfThreeSegments)
{
    // Its stationary points are the centre and, for centre 0, x = -2; the nearer one puts the peak
    // on the segment's middle row.
    auto bump = [](double centre) { return [centre](double x) { return -(x - centre) * (x - centre) * (x + 3); }; };
    fill(10, 30, 0, bump(0.0));
    fill(10, 30, 1, bump(0.0));
    fill(12, 32, 2, bump(0.0));
    m().readySegments = {h.segment(10, 30, 1), h.segment(10, 30, 2), h.segment(12, 32, 3)};
    ASSERT_EQ(m().polyMaxDistance(), 0);
    // The pairs are stored as (0,1), (0,2), (1,2). Peaks two rows apart over the joint rows 10 to
    // 32 give 2 / 22.
    ASSERT_EQ(m().peakDistances.size(), 3u);
    EXPECT_NEAR(m().peakDistances[0], 0.0, 1e-9);            // (0,1): same rows
    EXPECT_NEAR(m().peakDistances[1], 2.0 / 22.0, 1e-9);     // (0,2): shifted by two rows
    EXPECT_NEAR(m().peakDistances[2], 2.0 / 22.0, 1e-9);     // (1,2)
}

// The fit's least-squares operator is made once per segment length and gives the kit's own
// solution of each segment within rounding; a length above the kept ones is fitted by the kit
// directly.
TEST_F(SpanjoinPolyFit, OperatorPerLengthGivesTheKitsSolution)
{
    // The sine term keeps the curve from being an exact cubic, so the fit leaves a residual and
    // only the true least-squares solution agrees.
    auto wave = [](double a, double b) { return [a, b](double x) { return a * x * x * x + b * x * x + std::sin(5 * x) - x; }; };
    fill(10, 50, 0, wave(1.0, 2.0));
    fill(60, 100, 1, wave(-0.5, 0.7));
    fill(200, 240, 2, wave(0.3, -1.1));
    fill(250, 849, 3, wave(0.8, 0.1)); // 600 rows
    m().readySegments = {h.segment(10, 50, 1), h.segment(60, 100, 2), h.segment(200, 240, 3), h.segment(250, 849, 4)};
    ASSERT_EQ(m().polyMaxDistance(), 0);
    // The first three segments have 41 rows each and share one entry; the one with 600 rows leaves
    // none.
    EXPECT_EQ(m().fitOperatorLengths(), std::vector<int>{41});

    for (int i = 0; i < 4; ++i) {
        const int first = m().firstRow[i];
        const int rows = m().lastRow[i] - first + 1;
        // Built anew for each segment, because dgels overwrites the matrix with its factorisation
        // and the right-hand side with the solution, whose first four entries are the
        // coefficients.
        Eigen::MatrixXd a(rows, 4);
        Eigen::VectorXd y(rows);
        for (int k = 0; k < rows; ++k) {
            const double x = k * (2.0 / (rows - 1)) - 1.0;
            a.row(k) << x * x * x, x * x, x, 1.0;
            y[k] = m().eegWindow(first + k, m().eegColumn[i]);
        }
        ASSERT_EQ(Velk_LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', rows, 4, 1, a.data(), rows, y.data(), rows), 0);
        const double t = cubicPeakAbscissa(y[0], y[1], y[2]);
        // Maps x from -1..+1 back to rows: (t + 1) * (rows - 1) / 2 + first, plus 1 for counting
        // from 1.
        EXPECT_NEAR(m().peakPositions[i], t * (rows - 1) * 0.5 + (rows - 1) * 0.5 + first + 1, 1e-9) << i;
    }
}

// The coefficients are the operator's rows times the samples, each summed from the first sample
// to the last one product at a time: bit for bit, for the shortest fit and for odd and even
// lengths.
TEST_F(SpanjoinPolyFit, CoefficientsAreTheOperatorsSumsInSampleOrder)
{
    std::uint32_t state = 12345;
    // A repeatable pseudo-random sequence that ignores its argument. The unsigned product wraps by
    // definition; the upper 24 bits divided by 2^24 and shifted give values from -0.5 up to but
    // not including 0.5.
    auto noise = [&state](double) {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    };
    // Each length as its operator is made and twice from the kept one, two and four doubles a step.
    int cases = 0;
    for (const int rows : {4, 5, 41, 130, 4, 5, 41, 130, 4, 5, 41, 130}) {
        // True for the last four of the twelve runs, so every length is also summed in the wide
        // mode from an operator that is already kept.
        const bool wide = cases++ >= 8;
        spanjoin::setWideSums(wide);
        fill(20, 20 + rows - 1, 1, noise);
        m().readySegments = {h.segment(20, 20 + rows - 1, 2)};
        ASSERT_EQ(m().polyMaxDistance(), 0) << rows;
        const Eigen::Matrix<double, 4, Eigen::Dynamic>* op = m().fitOperator(rows);
        ASSERT_NE(op, nullptr) << rows;
        for (int r = 0; r < 4; ++r) {
            double c = 0.0;
            for (int k = 0; k < rows; ++k)
                c += (*op)(r, k) * m().eegWindow(20 + k, 1);
            // Compared exactly, not within a tolerance: floating-point addition depends on its
            // order, so summing in another order could change the last bits.
            EXPECT_EQ(m().coefficients[r], c) << rows << " " << r << " " << wide;
        }
    }
    // The setting is not part of the module and outlives the test, so it is put back to wide sums
    // for whatever runs next.
    spanjoin::setWideSums(true);
}
