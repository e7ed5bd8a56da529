// The trend plots' arithmetic: time axis, month spans, clamping, outlines, blocks, labels.
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <QLocale>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;
using namespace trendaxis;

namespace {

// Checks the trend plots' helper functions with literal inputs and hand-computed results, without
// a window or database. Two small builders turn text into times and make file records; the tests
// then go from axis values and calendar spans through zoom and pan limits to shape outlines, file
// blocks, recorded runs and labels. The tests share no fixture, but the label test changes the
// process-wide default locale and therefore sets it again at its end.
pt::ptime at(const char* text)
{
    return pt::time_from_string(text);
}

s_fileInfo file(const char* start, int samples, int rateNum = 256, int rateDen = 1)
{
    // With the default rate of 256/1, 2560 samples make a 10 s file. A null start gives an
    // undefined time rather than a parse error.
    s_fileInfo f;
    f.startTime = start ? at(start) : pt::ptime(pt::not_a_date_time);
    f.samplingRate = Rational::Rational<int>(rateNum, rateDen);
    f.numberOfSamples = samples;
    return f;
}

} // namespace

TEST(TrendAxis, FractionalBeginSetsTheHourOffsetAndBothDirectionsAgree)
{
    // The axis has its zero at the full hour before the begin: 37 min 12.5 s after 14:00 is 2220 +
    // 12.5 = 2232.5.
    const pt::ptime begin = at("2026-03-02 14:37:12.500");
    const double off = hourOffsetOf(begin);
    EXPECT_DOUBLE_EQ(off, 2232.5);
    EXPECT_DOUBLE_EQ(axisValue(begin, off, begin), 2232.5);
    EXPECT_DOUBLE_EQ(axisValue(begin, off, at("2026-03-02 14:00:00")), 0.0);
    // Fractions become whole microseconds, truncated.
    EXPECT_EQ(timeAtAxisValue(begin, off, 2232.5 + 1.0000019), at("2026-03-02 14:37:13.500001"));
    EXPECT_EQ(timeAtAxisValue(begin, off, 0.0), at("2026-03-02 14:00:00"));
    EXPECT_EQ(secondsToDuration(-1.5), pt::microseconds(-1500000));
}

TEST(TrendAxis, MonthSpansFollowTheCalendar)
{
    struct Case { const char* start; int months; const char* end; };
    const Case cases[] = {
        {"2026-01-31 10:00:00", 12, "2027-01-31 10:00:00"},
        {"2026-01-31 10:00:00", 1, "2026-02-28 10:00:00"},
        {"2026-02-28 10:00:00", 1, "2026-03-31 10:00:00"}, // the last day stays the last day
        {"2026-01-30 10:00:00", 13, "2027-02-28 10:00:00"}, // years first, then the rest
        {"2026-01-15 10:00:00", 60, "2031-01-15 10:00:00"},
    };
    // The expected width is the calendar difference, so one month from 31 January is 28 days, not
    // a fixed 30.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(monthSpanSeconds(at(c.start), c.months), (at(c.end) - at(c.start)).total_seconds())
            << c.start << " + " << c.months;
    // An undefined start still has to give a month-like width, since zoom levels need a usable
    // number.
    EXPECT_GT(monthSpanSeconds(pt::ptime(pt::not_a_date_time), 1), 27 * 86400.0);
}

TEST(TrendAxis, FittingZoomIsTheNarrowestStrictlyWiderLevel)
{
    // Widths shrink as the index rises. Level 6 is one week: a span of exactly 604800 s does not
    // fit it and moves to level 5, while one second less does.
    const auto levels = globalZoomLevels(at("2026-01-01 00:00:00"));
    EXPECT_EQ(fittingZoomIndex(levels, 10 * 86400.0), 5);
    EXPECT_EQ(fittingZoomIndex(levels, 604800.0), 5);
    EXPECT_EQ(fittingZoomIndex(levels, 604799.0), 6);
    EXPECT_EQ(fittingZoomIndex(levels, 400 * 86400.0), 0);
    EXPECT_EQ(fittingZoomIndex(levels, 40 * 86400.0), 3);
}

TEST(TrendAxis, PanAndZoomStayInsideTheBounds)
{
    struct Pan { double lo, hi, eLo, eHi; };
    // A window past one bound is shifted with its width kept, so 95 to 105 becomes 90 to 100. One
    // wider than the bounds becomes the bounds.
    const Pan pans[] = {
        {10, 20, 10, 20}, {-5, 5, 0, 10}, {95, 105, 90, 100}, {-5, 105, 0, 100}, {-5, 99.999995, 0, 100}};
    for (const Pan& p : pans) {
        const Window w = clampPan(p.lo, p.hi, 0, 100);
        EXPECT_DOUBLE_EQ(w.lo, p.eLo) << p.lo;
        EXPECT_DOUBLE_EQ(w.hi, p.eHi) << p.lo;
    }
    // The fourth argument is the fraction of the window that stays in place: 0.0 keeps the left
    // edge, 1.0 the right. Bounds come afterwards: 0 to 10 widened to 40 about its middle would be
    // -15 to 25 and is shifted to 0 to 40.
    Window z = zoomAround(40, 60, 10, 0.0, 0, 100);
    EXPECT_DOUBLE_EQ(z.lo, 40);
    EXPECT_DOUBLE_EQ(z.hi, 50);
    z = zoomAround(40, 60, 10, 1.0, 0, 100);
    EXPECT_DOUBLE_EQ(z.lo, 50);
    EXPECT_DOUBLE_EQ(z.hi, 60);
    z = zoomAround(0, 10, 40, 0.5, 0, 100);
    EXPECT_DOUBLE_EQ(z.lo, 0);
    EXPECT_DOUBLE_EQ(z.hi, 40);
    z = zoomAround(90, 100, 40, 0.5, 0, 100);
    EXPECT_DOUBLE_EQ(z.lo, 60);
    EXPECT_DOUBLE_EQ(z.hi, 100);
    z = zoomAround(0, 100, 400, 0.5, 0, 100);
    EXPECT_DOUBLE_EQ(z.lo, 0);
    EXPECT_DOUBLE_EQ(z.hi, 100);
}

TEST(PlotShapes, OutlinesByType)
{
    // Type 3 has half the given height and is centred on y + height: 1 + 2 = 3, hence 2.5 to 3.5.
    EXPECT_EQ(createPlotShapePath(3, QPointF(0, 1), QSizeF(10, 2)).boundingRect(), QRectF(0, 2.5, 10, 1));
    EXPECT_EQ(createPlotShapePath(0, QPointF(1, 0), QSizeF(3, 2)).boundingRect(), QRectF(1, 0, 3, 2));
    EXPECT_TRUE(createPlotShapePath(7, QPointF(0, 0), QSizeF(1, 1)).isEmpty());
    EXPECT_TRUE(createPlotShapePath(-1, QPointF(0, 0), QSizeF(1, 1)).isEmpty());
    // Types 4 and 5 narrow towards their tips, so a point near the tip is inside at mid-height
    // only. Type 5 extends to the left of its position.
    const QPainterPath right = createPlotShapePath(4, QPointF(0, 0), QSizeF(4, 2));
    EXPECT_TRUE(right.contains(QPointF(3.5, 1)));
    EXPECT_FALSE(right.contains(QPointF(3.5, 0.2)));
    const QPainterPath left = createPlotShapePath(5, QPointF(0, 0), QSizeF(4, 2));
    EXPECT_EQ(left.boundingRect(), QRectF(-4, 0, 4, 2));
    const QPainterPath bracket = createPlotShapePath(6, QPointF(0, 0), QSizeF(10, 10));
    EXPECT_TRUE(bracket.contains(QPointF(5, 9.5)));
    EXPECT_FALSE(bracket.contains(QPointF(5, 0.5)));
    // The optional second rectangle joins the outline: y from -3 to 2 gives the height of 5.
    const QPainterPath anchored = createPlotShapePath(1, QPointF(0, 0), QSizeF(10, 2), QPointF(4, -3), QSizeF(2, 1));
    EXPECT_EQ(anchored.boundingRect(), QRectF(0, -3, 10, 5));
}

TEST(FileBlocks, MergeUpTo100SecondsAndSkipEmptyFiles)
{
    const pt::ptime ref = at("2026-01-01 10:30:00");
    // 10 s files: gaps of 100 s (merge), a zero-sample file between, then 101 s (new block).
    const std::vector<s_fileInfo> files = {
        file("2026-01-01 10:30:00", 2560),
        file("2026-01-01 10:31:50", 2560),          // starts 100 s after the first ends
        file("2026-01-01 10:32:30", 0),             // empty: skipped
        file("2026-01-01 10:32:10", 2560, 0, 1),    // no rate: skipped
        file(nullptr, 2560),                        // no start: skipped
        file("2026-01-01 10:33:41", 2560),          // 101 s after the block's end
    };
    // Block 0 runs from 10:30:00 to 10:32:00, which is 120 s from x 1800. Had either skipped file
    // after it counted, the gap to 10:33:41 would be under 100 s and the blocks would merge.
    const auto blocks = mergedFileBlocks(files, ref, hourOffsetOf(ref));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], QRectF(1800, 1, 120, 1));
    EXPECT_EQ(blocks[1], QRectF(1800 + 221, 1, 10, 1));
}

TEST(FileBlocks, RecordedRunsAreTheSamplesThatOverlapABlock)
{
    // Blocks [10, 20) and [30, 35); samples of 2 s from x 4.
    const std::vector<QRectF> blocks{QRectF(10, 1, 10, 1), QRectF(30, 1, 5, 1)};
    using Runs = std::vector<std::pair<int, int>>;
    struct Case
    {
        double x0, step;
        int count;
        Runs runs;
    } cases[] = {
        // Sample 2 is [8, 10): it ends where the block begins and is left out; sample 8 is [20, 22).
        {4, 2, 20, Runs{{3, 7}, {13, 15}}},
        // Samples that straddle a block's edge count as recorded.
        {9, 2, 3, Runs{{0, 2}}},
        // Wholly before, wholly after, nothing or a step that is no step.
        {-10, 1, 5, Runs{}},
        {40, 1, 5, Runs{}},
        {4, 2, 0, Runs{}},
        {4, 0, 5, Runs{}},
    };
    // Runs are pairs of first and last sample index, both included: {3, 7} covers [10, 12) to [18,
    // 20), and sample 15, [34, 36), counts although the block ends at 35.
    for (const Case& c : cases)
        EXPECT_EQ(recordedRuns(blocks, c.x0, c.step, c.count), c.runs) << c.x0 << " " << c.step << " " << c.count;
    EXPECT_TRUE(recordedRuns({}, 0, 1, 5).empty());
}

TEST(TickColumns, FirstOfEachColumnOnly)
{
    // The result holds indices, not columns; the 3 at index 6 is dropped because its column was
    // already taken.
    EXPECT_EQ(firstPerColumn({3, 3, 3, 4, 4, 9, 3}), (std::vector<size_t>{0, 3, 5}));
    EXPECT_TRUE(firstPerColumn({}).empty());
}

TEST(TimeLabels, EnglishWeekdayInAnyLocale)
{
    // A German default would turn "Tue" into "Di" if the label used the default locale. Seconds
    // are cut, not rounded: 14:00:59.9 stays 14:00.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(timeScaleLabel(at("2021-06-01 14:00:59.9")), QStringLiteral("Tue 2021-06-01 14:00"));
    EXPECT_EQ(timeScaleLabel(at("2026-01-04 09:05:00")), QStringLiteral("Sun 2026-01-04 09:05"));
    EXPECT_TRUE(timeScaleLabel(pt::ptime(pt::not_a_date_time)).isEmpty());
    QLocale::setDefault(QLocale::c());
}
