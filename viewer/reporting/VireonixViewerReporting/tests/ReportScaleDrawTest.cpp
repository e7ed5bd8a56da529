// The seizures-over-time chart's axis draws and period labels.

#include <vireonixviewerreporting/ReportScaleDraw.h>

#include <QFont>

#include <qwt_scale_div.h>

#include <gtest/gtest.h>

namespace {

// All ticks go in as major ticks; the minor and medium lists stay empty, so the axis draws have
// just this one list to choose from.
QwtScaleDiv division(double from, double to, double step, QList<double> extra = {})
{
    QList<double> ticks;
    // Repeated addition can leave the last value a hair above the end; the slack of 1e-9 keeps
    // that tick.
    for (double v = from; v <= to + 1e-9; v += step)
        ticks << v;
    ticks << extra;
    // The extra ticks are appended last, so a value like 2.5 has to be sorted in between 2 and 3.
    std::sort(ticks.begin(), ticks.end());
    return QwtScaleDiv(from, to, QList<double>(), QList<double>(), ticks);
}

TEST(ReportScaleDraw, HourAndNumberLabels)
{
    ReportScaleDraw hours;
    hours.setTimeOfDayLabels(true);
    // The hour axis runs downwards: the label is 24 minus the value, cut to a whole number. 24.9
    // still gives 0, while 25 would be below zero and gets no text.
    EXPECT_EQ(hours.label(0).text(), "24");
    EXPECT_EQ(hours.label(24).text(), "0");
    EXPECT_EQ(hours.label(24.9).text(), "0");
    EXPECT_EQ(hours.label(25).text(), "");
    EXPECT_EQ(hours.label(-0.5).text(), "24") << "truncated toward zero";
    EXPECT_EQ(hours.label(3).font().pointSize(), 8);
    ReportScaleDraw counts;
    EXPECT_EQ(counts.label(2.5).text(), "2.5");
    EXPECT_EQ(counts.label(1234567).text(), "1.23457e+06");
    counts.setFontPointSize(14);
    EXPECT_EQ(counts.label(1).font().pointSize(), 14);

    ReportHistogramTimeScaleDraw dates;
    dates.setStartDate(QDate(2024, 3, 1));
    dates.setLabelColor(QColor(240, 240, 240));
    EXPECT_EQ(dates.label(0).text(), "2024-03-01");
    EXPECT_EQ(dates.label(30).text(), "2024-03-31");
    // The part of a day is dropped: 2.9 counts as two days after 1 March.
    EXPECT_EQ(dates.label(2.9).text(), "2024-03-03");
    EXPECT_EQ(dates.label(1).color(), QColor(240, 240, 240));
}

TEST(ReportScaleDraw, EvenHoursWholeCountsAndThinning)
{
    QFont font;
    font.setPointSize(8);
    ReportScaleDraw hours;
    hours.setTimeOfDayLabels(true);
    hours.setAlignment(QwtScaleDraw::LeftScale);
    hours.setScaleDiv(division(0, 24, 0.25));
    hours.move(40, 0);
    hours.setLength(960); // 40 pixels an hour: no labels touch
    QList<double> even;
    for (int h = 0; h <= 24; h += 2)
        even << h;
    // Of the 97 quarter-hour ticks just the 13 even hours survive, even with ample room.
    EXPECT_EQ(hours.labelledTicks(font), even);
    hours.setLength(120); // 5 pixels an hour: every second pass of thinning
    const QList<double> thin = hours.labelledTicks(font);
    ASSERT_GE(thin.size(), 2);
    EXPECT_EQ(thin.first(), 0);
    const double step = thin[1] - thin[0];
    // The step depends on the font's height on the platform, so any doubling of the two-hour step
    // up to 16 passes.
    EXPECT_TRUE(step == 4 || step == 8 || step == 16) << step;
    for (int i = 1; i < thin.size(); ++i)
        EXPECT_EQ(thin[i] - thin[i - 1], step);

    ReportScaleDraw counts;
    counts.setAlignment(QwtScaleDraw::LeftScale);
    counts.setScaleDiv(division(0, 5, 1, {2.5}));
    counts.setLength(600);
    EXPECT_EQ(counts.labelledTicks(font), (QList<double>{0, 1, 2, 3, 4, 5})) << "2.5 keeps neither label nor tick";

    ReportHistogramTimeScaleDraw dates;
    dates.setStartDate(QDate(2024, 3, 1));
    dates.setAlignment(QwtScaleDraw::BottomScale);
    dates.setScaleDiv(division(0, 30, 1));
    dates.setLength(300); // 10 pixels a day, a date label is far wider
    const QList<double> days = dates.labelledTicks(font);
    ASSERT_GE(days.size(), 2);
    EXPECT_EQ(days.first(), 0);
    // A step of 4 days is 40 pixels, a modest lower bound that holds for any platform font.
    EXPECT_GE(days[1] - days[0], 4);
}

TEST(SeizurePeriodsLabel, CentredAboveAndCutToFit)
{
    SeizurePeriodsLabel label("Reference period");
    label.placeLabel(0, 5, 24.1, 800, 0.5, 10);
    EXPECT_TRUE(label.label().text().isEmpty()) << "no style yet: the styled text is empty";
    label.setLabelStyle(Qt::black, 8, false);
    EXPECT_TRUE(label.label().text().isEmpty()) << "the style shows at the next placement";
    // Setting a style only stores it; a new placement or updateLabel() builds the styled text from
    // it.
    label.updateLabel();
    EXPECT_EQ(label.label().text(), "Reference period");
    EXPECT_DOUBLE_EQ(label.value().x(), 2.5);
    // The label sits two percent above the given height: 24.1 * 1.02 = 24.582. Its x is the middle
    // of 0 and 5.
    EXPECT_NEAR(label.value().y(), 24.582, 1e-9);
    label.placeLabel(0, 5, 24.1, 800, 0.01, 10);
    EXPECT_TRUE(label.label().text().isEmpty()) << "available width below zero";
    label.placeLabel(0, 5, 24.1, 100, 0.5, 1); // 43 pixels
    const QwtText cut = label.label();
    EXPECT_TRUE(QString("Reference period").startsWith(cut.text()));
    // The full text has 16 characters, so a shorter prefix shows that the end was cut.
    EXPECT_LT(cut.text().size(), 16);
    EXPECT_LE(cut.textSize(cut.font()).width(), 43.0);
}

} // namespace
