/*
 * Checks the channel legend, the time line under the plot and the outlines made by ShapeFactory.
 * The legend tests build button columns from small channel setups and read back texts, sizes and
 * click signals. The time line tests set a page with updateTimeLine() and look at the axis, the
 * labels and the grabbed pixels. Several tests also save their picture, but no check compares it
 * with a stored one.
 */
#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>
#include <vireonixviewereegwidget/VireonixEEGPlotLegend.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <qwt_scale_div.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>
#include <testsupport/TempDataFolder.h>

namespace pt = boost::posix_time;

namespace {

// The groups differ in size, so a mix-up of group and channel index shows: KX_D is channel 0 of
// group 1.
s_channelSetup twoGroups()
{
    s_channelSetup s;
    s_channelGroup a;
    a.channels = {QStringLiteral("KX_P"), QStringLiteral("KX_C")};
    s_channelGroup b;
    b.channels = {QStringLiteral("KX_D")};
    s.groups = {a, b};
    return s;
}

// init() needs a layout named "legendLayout" in the legend, so the host adds it first.
// InitWithoutLayoutFails covers the opposite case.
struct LegendHost
{
    LegendHost()
    {
        auto* l = new QVBoxLayout(&legend);
        l->setObjectName(QStringLiteral("legendLayout"));
        legend.resize(61, 400);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return and cannot be used in a
        // constructor.
        EXPECT_TRUE(legend.init());
    }
    VireonixEEGPlotLegend legend;
};

} // namespace

TEST(VireonixEEGPlotLegend, ButtonsBetweenTwoStretchesAndRebuild)
{
    LegendHost h;
    // The second round rebuilds the legend and must end with the same layout, not a longer one.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(h.legend.initLegend(twoGroups()));
        auto* layout = h.legend.findChild<QVBoxLayout*>(QStringLiteral("legendLayout"));
        // Three buttons and two stretches make 5. ASSERT stops here because itemAt(4) below would
        // otherwise be null.
        ASSERT_EQ(layout->count(), 5) << round;
        EXPECT_NE(layout->itemAt(0)->spacerItem(), nullptr);
        EXPECT_NE(layout->itemAt(4)->spacerItem(), nullptr);
        ASSERT_EQ(h.legend.channelButtons.size(), 2u);
        EXPECT_EQ(h.legend.channelButtons[0][0]->text(), QStringLiteral("P"));
        EXPECT_EQ(h.legend.channelButtons[0][1]->text(), QStringLiteral("C"));
        EXPECT_EQ(h.legend.channelButtons[1][0]->text(), QStringLiteral("D"));
        EXPECT_EQ(h.legend.channelButtons[1][0]->maximumWidth(), 61);
        EXPECT_EQ(h.legend.channelButtons[1][0]->minimumWidth(), 61);
    }
    // After two rounds, 6 would mean that the old buttons had left the layout but still lived as
    // children.
    EXPECT_EQ(h.legend.findChildren<VireonixMyPushButton*>().size(), 3);
}

TEST(VireonixEEGPlotLegend, PrefixRemovedOnlyInUpperCase)
{
    LegendHost h;
    s_channelSetup s;
    s_channelGroup g;
    // The first name has the prefix in lower case and the second has none, so both texts must stay
    // as they are.
    g.channels = {QStringLiteral("kx_P"), QStringLiteral("T3")};
    s.groups = {g};
    ASSERT_TRUE(h.legend.initLegend(s));
    EXPECT_EQ(h.legend.channelButtons[0][0]->text(), QStringLiteral("kx_P"));
    EXPECT_EQ(h.legend.channelButtons[0][1]->text(), QStringLiteral("T3"));
}

TEST(VireonixEEGPlotLegend, ClickTogglesAndReports)
{
    LegendHost h;
    ASSERT_TRUE(h.legend.initLegend(twoGroups()));
    h.legend.show();
    // The arguments are channel index, group index and enabled state. The checks below expect 0, 1
    // and false for the first click on KX_D.
    QSignalSpy spy(&h.legend, SIGNAL(sig_isChannelEnabled(int,int,bool)));
    VireonixMyPushButton* d = h.legend.channelButtons[1][0];
    QTest::mouseClick(d, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 1);
    EXPECT_FALSE(spy.at(0).at(2).toBool());
    // Checked means switched off: the button is down while the signal reports false.
    EXPECT_TRUE(d->isChecked());
    QTest::mouseClick(d, Qt::LeftButton);
    EXPECT_TRUE(spy.at(1).at(2).toBool());
    EXPECT_FALSE(d->isChecked());
    // The texts are drawn.
    const QImage image = h.legend.grab().toImage();
    image.save(vx::test::picturePath(QStringLiteral("eegplot_legend.png")));
    // One pixel with a grey value below 80 is enough, and both loops stop at the first.
    bool dark = false;
    for (int y = 0; y < image.height() && !dark; ++y)
        for (int x = 0; x < image.width() && !dark; ++x)
            dark = qGray(image.pixel(x, y)) < 80;
    EXPECT_TRUE(dark);
}

TEST(VireonixEEGPlotLegend, InitWithoutLayoutFails)
{
    // A bare legend without the layout that LegendHost would add.
    VireonixEEGPlotLegend legend;
    EXPECT_FALSE(legend.init());
}

TEST(VireonixEEGPlotTimeLine, LabelsFollowTheBeginsFraction)
{
    VireonixEEGPlotTimeLine line;
    ASSERT_TRUE(line.init());
    EXPECT_TRUE(line.axisScaleDraw->label(1.0).text().isEmpty()); // before the first page
    const pt::ptime begin = pt::time_from_string("2024-03-01 12:00:00.250");
    line.updateTimeLine(begin, 10.0);
    const QwtScaleDiv div = line.axisScaleDiv(QwtPlot::xBottom);
    // The axis starts at the fraction of the begin time, so whole numbers on it fall on whole
    // seconds: 1.0 is 12:00:01.
    EXPECT_DOUBLE_EQ(div.lowerBound(), 0.25);
    EXPECT_DOUBLE_EQ(div.upperBound(), 10.25);
    const QList<double> major = div.ticks(QwtScaleDiv::MajorTick);
    // Between 0.25 and 10.25 lie the whole numbers 1 to 10, hence ten ticks.
    ASSERT_EQ(major.size(), 10);
    EXPECT_DOUBLE_EQ(major.first(), 1.0);
    EXPECT_EQ(line.axisScaleDraw->label(1.0).text(), QStringLiteral("12:00:01"));
    EXPECT_EQ(line.axisScaleDraw->label(10.0).text(), QStringLiteral("12:00:10"));
    // Without a fraction the axis starts at 0, and the label there is the begin time itself.
    line.updateTimeLine(pt::time_from_string("2024-03-01 12:00:00"), 10.0);
    EXPECT_DOUBLE_EQ(line.axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.0);
    EXPECT_EQ(line.axisScaleDraw->label(0.0).text(), QStringLiteral("12:00:00"));
    line.resize(800, 40);
    line.show();
    QApplication::processEvents();
    line.grab().toImage().save(vx::test::picturePath(QStringLiteral("eegplot_timeline.png")));
}

TEST(ShapeFactory, BracketTenthBarsAndBand)
{
    const QPainterPath path = ShapeFactory::makePath(ShapeFactory::BracketTenth, QPointF(10, 0), QSizeF(4, 100));
    // The first two points lie 0.0005 inside the left and right edge at half height, so they hit
    // the thin side bars. The band is a tenth of the height: 95 lies in it, 85 does not.
    EXPECT_TRUE(path.contains(QPointF(10.0005, 50)));
    EXPECT_TRUE(path.contains(QPointF(13.9995, 50)));
    EXPECT_TRUE(path.contains(QPointF(12, 95)));
    EXPECT_FALSE(path.contains(QPointF(12, 85)));
    EXPECT_DOUBLE_EQ(path.boundingRect().left(), 10.0);
    EXPECT_DOUBLE_EQ(path.boundingRect().right(), 14.0);
    // A value cast from 7 must give an empty path, and null pointers an empty region.
    EXPECT_TRUE(ShapeFactory::makePath(static_cast<ShapeFactory::Shape>(7), QPointF(), QSizeF(1, 1)).isEmpty());
    EXPECT_TRUE(shapeItemCanvasRegion(nullptr, nullptr).isEmpty());
}

namespace {

// Groups of columns with dark pixels (label texts) in an image, separated by at least 6 light columns.
int labelGroups(const QImage& image, int& firstLeft)
{
    // Starting at 100 light columns lets dark pixels in column 0 open the first group.
    int groups = 0, light = 100;
    firstLeft = -1;
    for (int x = 0; x < image.width(); ++x) {
        bool dark = false;
        for (int y = 8; y < image.height() && !dark; ++y) // below the tick marks
            dark = qGray(image.pixel(x, y)) < 90;
        if (dark) {
            // Narrower gaps, such as those between digits, do not split a label: 3 light columns
            // keep it one group.
            if (light >= 6) {
                ++groups;
                // Set just once, by the first group; it stays -1 if nothing dark is found.
                if (firstLeft < 0)
                    firstLeft = x;
            }
            light = 0;
        } else {
            ++light;
        }
    }
    return groups;
}

} // namespace

TEST(VireonixEEGPlotTimeLine, OverlappingLabelsAreThinned)
{
    int counts[2];
    int firsts[2];
    // At 900 pixels all labels have room; at 260 they would overlap.
    const int widths[2] = {900, 260};
    for (int i = 0; i < 2; ++i) {
        VireonixEEGPlotTimeLine line;
        ASSERT_TRUE(line.init());
        line.resize(widths[i], 40);
        line.show();
        QApplication::processEvents();
        line.updateTimeLine(pt::time_from_string("2024-03-01 12:00:00"), 10.0);
        QApplication::processEvents();
        const QImage image = line.grab().toImage();
        image.save(vx::test::picturePath(QStringLiteral("eegplot_timeline_%1.png").arg(widths[i])));
        counts[i] = labelGroups(image, firsts[i]);
    }
    EXPECT_GE(counts[0], 10);          // every label fits
    // With 11 labels on the wide line, the bound for the narrow one is 11 / 2 + 1 = 6.
    EXPECT_LE(counts[1], counts[0] / 2 + 1); // every second one (or more) left out
    EXPECT_GE(counts[1], 1);
    EXPECT_LT(firsts[1], 10); // the first label stays
}

// A page whose labels the previous page measured draws the time line a fresh one draws.
TEST(VireonixEEGPlotTimeLine, LabelsKeptFromTheLastPageDrawAsNewOnes)
{
    // Shows all given pages on one time line, one after the other, so whatever it keeps from a
    // page is there for the next. The image shows the last page.
    auto drawn = [](const std::vector<pt::ptime>& pages) {
        VireonixEEGPlotTimeLine line;
        EXPECT_TRUE(line.init());
        line.resize(900, 40);
        line.show();
        QApplication::processEvents();
        for (const pt::ptime& begin : pages) {
            line.updateTimeLine(begin, 10.0);
            QApplication::processEvents();
        }
        return line.grab().toImage();
    };
    const pt::ptime first = pt::time_from_string("2024-03-01 12:00:00.250");
    // Both pages contain 12:00:10, but at axis value 10 on the first and at 1 on the second, so a
    // kept label has to be drawn at a new place.
    const pt::ptime next = pt::time_from_string("2024-03-01 12:00:09.500");
    const QImage turned = drawn({first, next});
    EXPECT_EQ(turned, drawn({next}));
    // Guards the check above: two equal blank images would pass it too.
    EXPECT_NE(turned, drawn({first}));
}
