/*
 * Checks fraction arithmetic, the validation of time-series descriptions and the cyclic shift of
 * the two- and three-dimensional containers. The usual path is setTSInfo, then initialize with
 * reliability on or off, then writing samples, cyclicShift and a comparison of the whole storage.
 * Bounds are inclusive, so a time range of -3 to 0 means four samples with the oldest first, and
 * one shift moves them by samplesPerCycle. Setup steps use ASSERT because later steps would work
 * on unsized storage, while failure cases also check the captured log text.
 */
#include <flowbase/TimeSeriesUBM.h>
#include <flowbase/TimeSeriesVUBM.h>

#include "Descriptions.h"

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

using R = Rational::Rational<int>;
using TS2 = TimeSeriesUBM<float, ublas::column_major>;
using TS3 = TimeSeriesVUBM<double, ublas::column_major>;

namespace {

// A 2-D container with reliability on whose data/reliab columns hold the given values.
void fill(TS2& ts, const std::vector<float>& values)
{
    // A failed ASSERT here leaves only fill, not the calling test. Only data is measured, so
    // reliab must already have as many elements before the second copy.
    ASSERT_EQ(values.size(), ts.data.size1() * ts.data.size2());
    std::copy(values.begin(), values.end(), ts.data.data().begin());
    std::copy(values.begin(), values.end(), ts.reliab.data().begin());
}

std::vector<float> contents(const ublas::matrix<float, ublas::column_major>& m)
{
    // The storage order is column-major, so the vector lists column 0 from top to bottom, then
    // column 1, and expected values must be written the same way.
    return std::vector<float>(m.data().begin(), m.data().end());
}

} // namespace

TEST(Rational, KeepsLowestTermsWithPositiveDenominator)
{
    struct Case { int n, d, en, ed; };
    // The cases cover both sign rules and zero: 3/-6 becomes -3/6 and then -1/2, -4/-8 becomes 4/8
    // and then 1/2, and 0/5 takes the denominator 1.
    for (const Case c : {Case{2, 4, 1, 2}, Case{3, -6, -1, 2}, Case{0, 5, 0, 1}, Case{-4, -8, 1, 2}, Case{7, 1, 7, 1}}) {
        const R r(c.n, c.d);
        EXPECT_EQ(r.numerator(), c.en) << c.n << "/" << c.d;
        EXPECT_EQ(r.denominator(), c.ed) << c.n << "/" << c.d;
    }
    EXPECT_THROW(R(1, 0), std::domain_error);
    EXPECT_THROW(R(1, 2) / R(0, 3), std::domain_error);
}

TEST(Rational, ProductCancelsCrosswiseBeforeMultiplying)
{
    // The 2 cancels with the 4 and the 9 with the 3, which leaves (1 * 3) / (1 * 2).
    EXPECT_EQ(R(2, 3) * R(9, 4), R(3, 2));
    // 46341^2 overflows an int: only crosswise cancelling keeps this exact.
    EXPECT_EQ(R(46341, 2) * R(2, 46341), R(1));
    EXPECT_EQ(R(1, 4) * R(0, 1), R(0));
    EXPECT_EQ(R(1, 3) + R(1, 6), R(1, 2));
    // Subtraction adds the negated operand: (1 * 2 + -1 * 3) / 6 gives -1/6.
    EXPECT_EQ(R(1, 3) - R(1, 2), R(-1, 6));
}

TEST(TimeSeriesInfo, CheckAppliesRulesInOrder)
{
    struct Case {
        const char* what;
        int timeDim, spc;
        std::vector<int> lb, ub;
        const char* message; // nullptr: valid
    };
    // The default row breaks two rules, time dimension -2 and samplesPerCycle 0, and expects the
    // message of the first. With 125 samples per cycle the highest lower bound is -124, so -123
    // fails. An extent is upper - lower + 1: bounds 3 and 1 give -1 and are refused, bounds 3 and
    // 2 give 0 and pass.
    const std::vector<Case> cases = {
        {"default", -2, 0, {0, 0}, {0, 0}, "Invalid time dimension (-2), or lBound/uBound not yet set. Size of lBound: 2, size of uBound: 2"},
        {"valid", 0, 125, {-124, 0}, {0, 1}, nullptr},
        {"zero spc", 0, 0, {-124, 0}, {0, 1}, "Invalid samplesPerCycle (0)."},
        {"lower time bound", 0, 125, {-123, 0}, {0, 1}, "Lower bound for time dimension must be <= -samplesPerCycle+1"},
        {"upper time bound", 0, 125, {-124, 0}, {-1, 1}, "Upper bound for time dimension must be >= 0."},
        {"no time dim", -1, 1, {0, 3}, {5, 3}, nullptr},
        {"negative extent", -1, 1, {0, 3}, {5, 1}, "Extent on dimension 1 is smaller than zero."},
        {"zero extent passes", -1, 1, {0, 3}, {5, 2}, nullptr},
        {"time dim beyond bounds", 2, 1, {0, 0}, {0, 0}, "Invalid time dimension (2)"},
    };
    for (const Case& c : cases) {
        // A new capture for each row keeps an earlier row's message from satisfying a later
        // expectation.
        vx::test::LogCapture log;
        const auto info = info2(c.timeDim, c.spc, c.lb, c.ub);
        EXPECT_EQ(info.checkTSInfo(), c.message ? -1 : 0) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.contains(QStringLiteral("TimeSeriesInfo::checkTSInfo: ") + c.message, QtCriticalMsg))
                << c.what << ": " << log.joined().toStdString();
        }
    }
    vx::test::LogCapture log;
    // Time dimension and samples per cycle are valid here, so the refusal comes from giving two
    // bounds to a three-dimensional description.
    EXPECT_EQ(info3(0, 1, {0, 0}, {0, 0}).checkTSInfo(), -1);
    EXPECT_TRUE(log.contains("Invalid size for lBound/uBound. Size of lBound: 2, size of uBound: 2"));
}

TEST(TimeSeriesUBM, RefusesDefaultDescription)
{
    vx::test::LogCapture log;
    TS2 ts;
    // initialize runs before any setTSInfo, so it meets the default description with time
    // dimension -2.
    EXPECT_EQ(ts.initialize(true), -1);
    EXPECT_TRUE(log.contains("Initialization of time series failed.", QtCriticalMsg));
    EXPECT_FALSE(ts.isInitialized());
    EXPECT_EQ(ts.cyclicShift(), -1); // default bounds mean 1 x 1 while the storage is empty
    EXPECT_TRUE(log.contains("Invalid matrix dimensions", QtCriticalMsg));

    // An invalid description yields 1 rather than -1, and it is stored all the same.
    EXPECT_EQ(ts.setTSInfo(info2(0, 0, {-3, 0}, {0, 1})), 1);
    EXPECT_EQ(ts.getTSInfo().samplesPerCycle, 0); // the invalid description stays
}

TEST(TimeSeriesUBM, CyclicShiftMovesOneCycleTowardsTheOldEnd)
{
    TS2 rows;
    // Four rows by two columns, with rows as time and one sample per cycle.
    ASSERT_EQ(rows.setTSInfo(info2(0, 1, {-3, 0}, {0, 1})), 0);
    ASSERT_EQ(rows.initialize(true), 0);
    fill(rows, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(rows.cyclicShift(), 0);
    // Each column drops its oldest value at the top and gets a zero at the bottom: 1, 2, 3, 4
    // becomes 2, 3, 4, 0. Nothing may cross from one column into the next.
    EXPECT_EQ(contents(rows.data), (std::vector<float>{2, 3, 4, 0, 6, 7, 8, 0}));
    EXPECT_EQ(contents(rows.reliab), (std::vector<float>{2, 3, 4, 0, 6, 7, 8, 0}));

    TS2 oneCycle; // every shift empties it
    // Two rows with two samples per cycle leave nothing to keep after a shift.
    ASSERT_EQ(oneCycle.setTSInfo(info2(0, 2, {-1, 0}, {0, 2})), 0);
    ASSERT_EQ(oneCycle.initialize(true), 0);
    fill(oneCycle, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(oneCycle.cyclicShift(), 0);
    EXPECT_EQ(contents(oneCycle.data), (std::vector<float>(6, 0.0f)));
    EXPECT_EQ(contents(oneCycle.reliab), (std::vector<float>(6, 0.0f)));
    {
        // A matrix that its owner gave another shape is refused, not zeroed.
        vx::test::LogCapture log;
        fill(oneCycle, {1, 2, 3, 4, 5, 6});
        // 3 x 2 has the same six elements as 2 x 3, so comparing element counts alone would miss
        // the change.
        oneCycle.reliab.resize(3, 2, true);
        EXPECT_EQ(oneCycle.cyclicShift(), -1);
        EXPECT_TRUE(log.contains("Invalid matrix dimensions", QtCriticalMsg));
        // The shape check has to come before the first write, since data must survive a refusal
        // that concerns reliab.
        EXPECT_EQ(contents(oneCycle.data), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    }

    TS2 oneColumnCycle; // columns as the time dimension, emptied by every shift too
    ASSERT_EQ(oneColumnCycle.setTSInfo(info2(1, 2, {0, -1}, {1, 0})), 0);
    ASSERT_EQ(oneColumnCycle.initialize(true), 0);
    fill(oneColumnCycle, {1, 2, 3, 4});
    ASSERT_EQ(oneColumnCycle.cyclicShift(), 0);
    EXPECT_EQ(contents(oneColumnCycle.data), (std::vector<float>(4, 0.0f)));
    EXPECT_EQ(contents(oneColumnCycle.reliab), (std::vector<float>(4, 0.0f)));

    TS2 cols;
    // Two rows by three columns with columns as time: one step drops the first column, which is
    // the first two stored values.
    ASSERT_EQ(cols.setTSInfo(info2(1, 1, {0, -2}, {1, 0})), 0);
    ASSERT_EQ(cols.initialize(true), 0);
    fill(cols, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(cols.cyclicShift(), 0);
    EXPECT_EQ(contents(cols.data), (std::vector<float>{3, 4, 5, 6, 0, 0}));

    TS2 none;
    // Time dimension -1 means there is no time axis and so no history to keep; a shift clears the
    // whole matrix.
    ASSERT_EQ(none.setTSInfo(info2(-1, 1, {0, 0}, {1, 1})), 0);
    ASSERT_EQ(none.initialize(true), 0);
    fill(none, {1, 2, 3, 4});
    ASSERT_EQ(none.cyclicShift(), 0);
    EXPECT_EQ(contents(none.data), (std::vector<float>(4, 0.0f)));
}

TEST(TimeSeriesUBM, SlidingWindowHoldsWhatTheShiftedMatrixHolds)
{
    // Windows of one cycle, of less than two and of several, one column or more, in a mirrored
    // ring and in a plain buffer (the larger ones go round their ring twice in 40 cycles): each
    // cycle writes the newest rows of both (all of them, some, or none) and the windows must agree.
    struct Shape { int rows, spc, cols; };
    // The destructor switches mirroring on again even when an ASSERT leaves the test early, so
    // later tests do not inherit the plain-buffer setting.
    struct MirroringBack { ~MirroringBack() { flowbase::detail::setMirroring(true); } } mirroringBack;
    for (const bool mirrored : {true, false})
    for (const Shape sh : {Shape{3, 3, 1}, Shape{3, 3, 2}, Shape{4, 3, 1}, Shape{5, 3, 3}, Shape{7, 3, 2},
                           Shape{9, 2, 1}, Shape{6, 1, 4}, Shape{700, 100, 2}, Shape{520, 104, 3}}) {
        flowbase::detail::setMirroring(mirrored);
        // The lower bound 1 - rows gives exactly the wanted number of rows. A shape needs rows >=
        // spc, or the description would break the lower-bound rule.
        const auto info = info2(0, sh.spc, {1 - sh.rows, 0}, {0, sh.cols - 1});
        TS2 copying, sliding;
        // Sliding mode is chosen before the description is set and the storage initialised.
        sliding.setSlidingWindow(true);
        ASSERT_EQ(copying.setTSInfo(info), 0);
        ASSERT_EQ(sliding.setTSInfo(info), 0);
        ASSERT_EQ(copying.initialize(true), 0);
        ASSERT_EQ(sliding.initialize(true), 0);
        // Without this check the test could compare two copying containers and still pass.
        ASSERT_TRUE(sliding.isSlidingWindow());
        const std::size_t rows = sh.rows;
        for (int cycle = 1; cycle <= 40; ++cycle) {
            ASSERT_EQ(copying.cyclicShift(), 0);
            ASSERT_EQ(sliding.cyclicShift(), 0);
            // Every third cycle writes nothing, every fourth only the newest row.
            const int written = cycle % 3 == 0 ? 0 : cycle % 4 == 0 ? 1 : sh.spc;
            // The pointers are fetched again after each shift because the window may have moved,
            // and the assignment below can replace the storage.
            float* w = sliding.getDataPtr();
            float* wr = sliding.getReliabPtr();
            for (int c = 0; c < sh.cols; ++c)
                for (int k = 0; k < written; ++k) {
                    // k counts back from the newest row. With 5 rows, column 2 and k = 1, r is 3
                    // and the column-major index is 2 * 5 + 3 = 13; in cycle 7 the value is 7021,
                    // and reliab gets -7021 so that mixed-up buffers show.
                    const std::size_t r = rows - 1 - k;
                    const float v = float(1000 * cycle + 10 * c + k);
                    copying.data(r, c) = w[c * rows + r] = v;
                    copying.reliab(r, c) = wr[c * rows + r] = -v;
                }
            const float* sw = sliding.getDataPtr();
            const float* swr = sliding.getReliabPtr();
            const std::vector<float> window(sw, sw + rows * sh.cols), windowReliab(swr, swr + rows * sh.cols);
            // Rows left unwritten must read as zero in both containers, which catches old samples
            // that reappear when the ring comes round.
            ASSERT_EQ(window, contents(copying.data)) << sh.rows << "/" << sh.spc << "/" << sh.cols << " cycle " << cycle;
            ASSERT_EQ(windowReliab, contents(copying.reliab)) << sh.rows << "/" << sh.spc << "/" << sh.cols << " cycle " << cycle;
            // A copy holds the same window and slides on alike, also one that cannot be mirrored.
            if (cycle == 10 || cycle == 20) {
                // Cycle 10 copies in the current mode, cycle 20 in the opposite one. The switch is
                // set back before the assignment, and the remaining cycles then run on the
                // assigned state.
                flowbase::detail::setMirroring(cycle == 10 ? mirrored : !mirrored);
                const TS2 copy(sliding);
                flowbase::detail::setMirroring(mirrored);
                sliding = copy;
            }
        }
    }
}

TEST(TimeSeriesUBM, SlidingWindowThatEveryShiftEmptiesStaysInPlace)
{
    TS2 ts;
    ts.setSlidingWindow(true);
    ASSERT_EQ(ts.setTSInfo(info2(0, 4, {-3, 0}, {0, 1})), 0);
    ASSERT_EQ(ts.initialize(true), 0);
    // Four rows at four samples per cycle keep no history, so the window has no reason to advance
    // and both addresses must stay the same.
    const float* first = ts.getDataPtr();
    const float* firstReliab = ts.getReliabPtr();
    for (int cycle = 0; cycle < 5; ++cycle) {
        // Refilling all 4 x 2 values each time makes the zeros below the work of this shift.
        std::fill(ts.getDataPtr(), ts.getDataPtr() + 8, 7.0f);
        ASSERT_EQ(ts.cyclicShift(), 0);
        EXPECT_EQ(ts.getDataPtr(), first) << cycle;
        EXPECT_EQ(ts.getReliabPtr(), firstReliab) << cycle;
        EXPECT_EQ(std::vector<float>(ts.getDataPtr(), ts.getDataPtr() + 8), std::vector<float>(8, 0.0f)) << cycle;
    }
}

TEST(TimeSeriesUBM, ReliabilityOffKeepsNoReliabilityMatrix)
{
    TS2 ts;
    ASSERT_EQ(ts.setTSInfo(info2(0, 2, {-3, 0}, {0, 1})), 0);
    ASSERT_EQ(ts.initialize(false), 0);
    EXPECT_EQ(ts.getReliabPtr(), nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ts.cyclicShift(), 0);
        // The sizes are unsigned, so a sum of 0 proves both are 0; repeated shifts must not create
        // the matrix.
        EXPECT_EQ(ts.reliab.size1() + ts.reliab.size2(), 0u);
    }
    EXPECT_EQ(ts.reset(), 0);
    EXPECT_FALSE(ts.isInitialized());
    // -2 is the time dimension of a default description, so reset drops the description along with
    // the storage.
    EXPECT_EQ(ts.getTSInfo().timeDim, -2);
    EXPECT_EQ(ts.data.size1(), 0u);
}

TEST(TimeSeriesVUBM, ShiftAlongBufferKeepsItsLength)
{
    TS3 ts;
    // Time runs along the buffer: bounds -4 to 0 give five matrices, each 3 x 2, and a shift
    // replaces two of them.
    ASSERT_EQ(ts.setTSInfo(info3(2, 2, {0, 0, -4}, {2, 1, 0})), 0);
    ASSERT_EQ(ts.initialize(true), 0);
    ASSERT_EQ(ts.data.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k)
        std::fill(ts.data[k].data().begin(), ts.data[k].data().end(), double(k + 1));
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(ts.cyclicShift(), 0);
        ASSERT_EQ(ts.data.size(), 5u);
        ASSERT_EQ(ts.reliab.size(), 5u);
        // The two newest matrices, at indices 3 and 4, must arrive zeroed; the last element of
        // each is probed.
        for (std::size_t k = 3; k < 5; ++k)
            EXPECT_EQ(ts.data[k](2, 1), 0.0);
    }
    TS3 once;
    ASSERT_EQ(once.setTSInfo(info3(2, 2, {0, 0, -4}, {2, 1, 0})), 0);
    ASSERT_EQ(once.initialize(false), 0);
    for (std::size_t k = 0; k < 5; ++k)
        once.data[k](0, 0) = double(k + 1);
    // The first elements go from 1, 2, 3, 4, 5 to 3, 4, 5, 0, 0.
    ASSERT_EQ(once.cyclicShift(), 0);
    EXPECT_EQ(once.data[0](0, 0), 3.0); // the two oldest left
    EXPECT_EQ(once.data[2](0, 0), 5.0);
    EXPECT_EQ(once.reliab.size(), 0u);
    EXPECT_EQ(once.getReliabPtr(), nullptr);
}

TEST(TimeSeriesVUBM, ShiftWithinMatricesAndReset)
{
    TS3 ts;
    // Here time is the row index inside each of the two 3 x 1 matrices, so the buffer keeps its
    // order and each matrix shifts by one row.
    ASSERT_EQ(ts.setTSInfo(info3(0, 1, {-2, 0, 0}, {0, 0, 1})), 0);
    ASSERT_EQ(ts.initialize(true), 0);
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t r = 0; r < 3; ++r)
            ts.data[k](r, 0) = double(10 * k + r);
    ASSERT_EQ(ts.cyclicShift(), 0);
    // The second matrix goes from 10, 11, 12 to 11, 12, 0.
    EXPECT_EQ(ts.data[1](0, 0), 11.0);
    EXPECT_EQ(ts.data[1](1, 0), 12.0);
    EXPECT_EQ(ts.data[1](2, 0), 0.0);

    ts.data.pop_back(); // storage no longer matches the description
    vx::test::LogCapture log;
    EXPECT_EQ(ts.cyclicShift(), -1);
    EXPECT_TRUE(log.contains("invalid matrix dimensions of data or reliab.", QtCriticalMsg));
    // reset must succeed even from the mismatched state that cyclicShift has just refused.
    EXPECT_EQ(ts.reset(), 0);
    EXPECT_FALSE(ts.isInitialized());
    EXPECT_TRUE(ts.data.empty());
    EXPECT_EQ(ts.getTSInfo().timeDim, -2);
}
