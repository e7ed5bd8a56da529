/*
 * Calls the range check, sample count and rounding helpers directly with values on and just beyond
 * their boundaries. The range tests read both the status and the captured log, since a refused
 * value must return -1 and also leave a message. The rounding tests compare with results worked
 * out by hand or with the defining formula.
 */
#include <quilloncommon/QuillonCommon.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {
struct FakeModule
{
    QString getName() const { return QStringLiteral("Peakprobe"); }
};
} // namespace

TEST(Utility, RangeChecks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double min, max, value; bool exMin, exMax; int rc; };
    // NaN passes even with both bounds exclusive, because each comparison with NaN is false and
    // none can report a violation.
    const Case cases[] = {
        {0, 1, 1, false, false, 0},   {0, 1, 1, false, true, -1}, {0, 1, 0, false, false, 0},
        {0, 1, 0, true, false, -1},   {0, 1, 1.5, false, false, -1}, {0, 1, -0.1, false, false, -1},
        {0, 1, nan, true, true, 0},
    };
    const FakeModule module;
    for (const Case& c : cases) {
        // A fresh capture per case keeps the message of one case out of the count of the next.
        vx::test::LogCapture log;
        EXPECT_EQ(checkIfWithinRange(&module, c.min, c.max, c.value, QStringLiteral("tDurMax"), c.exMin, c.exMax), c.rc)
            << c.value << " " << c.exMin << c.exMax;
        EXPECT_EQ(log.count(QStringLiteral("Module Peakprobe: Module parameter \"tDurMax\" out of range.")),
                  c.rc == 0 ? 0 : 1);
    }
    EXPECT_EQ(checkIfWithinRange(&module, 0.0, 0.0, QStringLiteral("x"), true), -1);
    EXPECT_EQ(checkIfWithinRange(&module, 0.0, 0.0, QStringLiteral("x"), false), 0);
    EXPECT_EQ(checkIfWithinRange(&module, 0.0, nan, QStringLiteral("x"), true), 0);
}

TEST(Utility, ListRangeCheckStopsAtFirstFailure)
{
    vx::test::LogCapture log;
    EXPECT_EQ(checkIfWithinRange(QStringLiteral("M"), 0.0, std::vector<double>{0.5, -1, 2}, QStringLiteral("w"), false), -1);
    EXPECT_EQ(log.count(QStringLiteral("out of range")), 1);
    EXPECT_EQ(checkIfWithinRange(QStringLiteral("M"), 0.0, std::vector<double>{}, QStringLiteral("w"), true), 0);
}

TEST(Utility, SampleCountsAndRounding)
{
    // 0.1 * 256 = 25.6 floors to 25; -25.6 must give -26, where truncation would give -25.
    EXPECT_EQ(cycleIndexFloor(0.1, 256, 1.0), 25);
    EXPECT_EQ(cycleIndexFloor(-0.1, 256, 1.0), -26);
    EXPECT_EQ(cycleIndexFloor(1.0, 207, 1.0), 207);
    struct R { double x, expected; };
    for (const R& r : {R{2.5, 3}, R{-2.5, -3}, R{0.49999, 0}, R{1.5, 2}, R{-1.4, -1}})
        EXPECT_EQ(roundHalfAway(r.x), r.expected) << r.x;
    // The definition's bits, also where the sum |x| + 0.5 rounds and beyond the integer range.
    for (double x : {0.49999999999999994, -0.49999999999999994, 4503599627370497.0, -4503599627370497.0,
                     9.2e18, 9.3e18, -1e300, 1e300, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        // 0.49999999999999994 + 0.5 rounds up to 1.0 in double, so the expected result is 1, not
        // 0.
        const double r = std::floor(std::fabs(x) + 0.5);
        EXPECT_EQ(roundHalfAway(x), x < 0 ? -r : r) << x;
    }
    EXPECT_TRUE(std::isnan(roundHalfAway(std::numeric_limits<double>::quiet_NaN())));
    // -0.0 compares equal to 0.0, so the sign needs its own check.
    const double negZero = roundHalfAway(-0.4);
    EXPECT_EQ(negZero, 0.0);
    EXPECT_TRUE(std::signbit(negZero));
    EXPECT_DOUBLE_EQ(roundTo(1.23456789, 5), 1.23457);
    EXPECT_DOUBLE_EQ(roundTo(0.123455, 5), 0.12346);
    EXPECT_DOUBLE_EQ(roundTo(-0.000005, 5), -0.00001);
    EXPECT_DOUBLE_EQ(roundTo(2.000004, 5), 2.0);
    EXPECT_DOUBLE_EQ(roundTo(-1.25, 1), -1.3);
}
