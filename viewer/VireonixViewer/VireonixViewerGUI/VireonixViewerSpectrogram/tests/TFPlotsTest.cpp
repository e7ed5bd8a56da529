// The time-frequency plots offscreen: colours, labels, axes, the container's plots and the
// cursor band, checked in what they draw.
#include <vireonixviewerspectrogram/VireonixTFPlotTimeLine.h>
#include <vireonixviewerspectrogram/VireonixTFPlotWidget.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

namespace {

// The quarter second matters: the time line test expects it back as a timeOffset of 0.25, while
// the axis labels count from the whole second 08:15:30.
const pt::ptime kBegin = pt::time_from_string("2026-03-14 08:15:30.250");

// A container in a plain host with the layout its forms give it.
struct ContainerForm
{
    ContainerForm()
    {
        host.resize(800, 400);
        auto* outer = new QGridLayout(&host);
        outer->setContentsMargins(0, 0, 0, 0);
        // The host is the Qt parent and so owns the container; the raw pointer in this struct must
        // not be deleted.
        container = new VireonixTFPlotWidget(&host);
        auto* layout = new QGridLayout(container);
        // The stacking test finds the layout by this object name, so the two strings must stay
        // equal.
        layout->setObjectName(QStringLiteral("tfPlotsLayout"));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        outer->addWidget(container, 0, 0);
        container->setDataRange(kBegin, kBegin + pt::hours(24));
    }

    QWidget host;
    VireonixTFPlotWidget* container = nullptr;
};

// One block of (begin, end) for `channels` channels of 55 rows: columns before `split` hold
// `low`, the others `high`.
VireonixSpectrogramContainer result(pt::ptime begin, pt::ptime end, int channels, int columns, int split, double low,
                                    double high)
{
    QStringList axis;
    // Eight rows make one octave from 0.5 Hz: row 8 is 1 Hz, row 16 is 2 Hz, and the last row, 54,
    // is about 53.8 Hz.
    for (int r = 0; r < 55; ++r)
        axis << QString::number(0.5 * std::pow(2.0, r / 8.0), 'f', 8);
    std::vector<QString> names;
    spectrogramResultTemplate blocks;
    for (int c = 0; c < channels; ++c) {
        names.push_back(QStringLiteral("C%1").arg(c));
        spectrogramResultMatrix m(55, columns);
        // A split equal to the column count fills the whole block with the low value.
        for (int col = 0; col < columns; ++col)
            m.col(col).setConstant(col < split ? low : high);
        blocks.append(m);
    }
    // The 7 comes back at the end of the warning text expected further down, and 51.75 is the
    // column rate: 180 s give 9315 columns.
    VireonixSpectrogramContainer r(7, 51.75, axis, names);
    r.setSpectrograms(begin, end, blocks);
    return r;
}

QColor canvasPixel(VireonixTFPlot* plot, double fx, double fy)
{
    // Positions are fractions of the grabbed image, so the checks depend neither on the canvas
    // size the layout gives nor on the device pixel ratio. A fraction must stay below 1, as 1.0
    // would index one pixel past the edge.
    const QImage image = plot->canvas()->grab().toImage();
    return image.pixelColor(static_cast<int>(image.width() * fx), static_cast<int>(image.height() * fy));
}

} // namespace

TEST(TFPlots, ColourMapRunsThroughItsStops)
{
    VireonixColorMap map;
    // With the range 0 to 1 a value is its own position on the map, so each stop can be asked for
    // directly.
    const QwtInterval range(0.0, 1.0);
    struct Stop
    {
        double at;
        QColor colour;
    };
    for (const Stop& s : {Stop{0.0, QColor(0, 0, 143)}, Stop{0.1111111119389534, QColor(0, 0, 255)},
                          Stop{0.3650793731212616, QColor(10, 200, 200)}, Stop{0.6190476417541504, QColor(200, 200, 10)},
                          Stop{0.8730158805847168, QColor(255, 0, 0)}, Stop{1.0, QColor(128, 0, 0)}}) {
        SCOPED_TRACE(s.at);
        EXPECT_EQ(QColor::fromRgba(map.rgb(range, s.at)), s.colour);
    }
}

TEST(TFPlots, AxisLabelsAreFrequenciesAndClockTimes)
{
    VireonixScaleDrawFreqY frequencies;
    // Text is expected at rows 0, 16, 32 and 48, two octaves apart, and none at 20 or 54. Position
    // 15.5 takes the label of row 16, 0.5 * 2^(16/8) = 2.0 Hz; its own frequency would be about
    // 1.9 Hz.
    for (auto [row, text] : std::vector<std::pair<double, QString>>{
             {0, "0.5 Hz"}, {15.5, "2.0 Hz"}, {16, "2.0 Hz"}, {32, "8.0 Hz"}, {48, "32.0 Hz"}, {54, ""}, {20, ""}})
        EXPECT_EQ(frequencies.label(row).text(), text) << row;

    VireonixTFTimeScaleDraw clock;
    // Without a reference time there is no clock time to show, so the label is empty.
    EXPECT_TRUE(clock.label(12.7).text().isEmpty());
    clock.setReferenceTime(pt::time_from_string("2026-03-14 10:00:00"));
    // Seconds are cut, not rounded: 12.7 s after 10:00:00 reads 10:00:12.
    EXPECT_EQ(clock.label(12.7).text(), QStringLiteral("10:00:12"));
    EXPECT_EQ(clock.label(12.7).font().pointSize(), 7);
}

TEST(TFPlots, TimeLineStartsAtTheRecordingsFractionAndPansWithinItsLimits)
{
    QWidget host;
    VireonixTFPlotTimeLine line(&host);
    host.resize(900, 40);
    line.resize(900, 24);
    line.referenceTime = kBegin;
    ASSERT_TRUE(line.init());
    const std::map<int, double> levels{{0, 600}, {1, 300}, {2, 180}, {3, 60}, {4, 30}, {5, 15}};
    // Level 2 selects the 180 s window, which gives the axis 0.25 to 180.25.
    ASSERT_TRUE(line.initializeXAxis(levels, 2));
    EXPECT_DOUBLE_EQ(line.timeOffset, 0.25);
    const QwtInterval axis = line.axisInterval(QwtPlot::xBottom);
    EXPECT_DOUBLE_EQ(axis.minValue(), 0.25);
    EXPECT_DOUBLE_EQ(axis.maxValue(), 180.25);
    EXPECT_DOUBLE_EQ(line.axisStepSize(QwtPlot::xBottom), 30.0);
    // Axis value 30 counts from 08:15:30 without the fraction, hence exactly 08:16:00.
    EXPECT_EQ(line.itemDraw->label(30).text(), QStringLiteral("08:16:00"));
    EXPECT_EQ(line.shownEnd - line.shownBegin, pt::seconds(180));

    // No move for 0 s; a move past the lower limit stops there with the length kept.
    line.moveBy(0, levels);
    EXPECT_DOUBLE_EQ(line.axisInterval(QwtPlot::xBottom).minValue(), 0.25);
    line.moveBy(-500, levels);
    EXPECT_DOUBLE_EQ(line.axisInterval(QwtPlot::xBottom).minValue(), 0.25);
    EXPECT_DOUBLE_EQ(line.axisInterval(QwtPlot::xBottom).width(), 180.0);
    line.moveBy(90, levels);
    EXPECT_EQ(line.shownBegin, kBegin + pt::seconds(90));
    // The pan step follows the window length: 1 for the 15 s level, 100 for the 600 s level.
    EXPECT_EQ(vxtf::panStep(levels, 5), 1);
    EXPECT_EQ(vxtf::panStep(levels, 0), 100);

    // A zoom about the centre keeps the centre.
    ASSERT_TRUE(line.rescale(3, levels, 0.5));
    EXPECT_EQ(line.shownBegin, kBegin + pt::seconds(150));
    EXPECT_EQ(line.shownEnd, kBegin + pt::seconds(210));
    // Levels of 1 s or none do nothing.
    std::map<int, double> odd{{0, 1}};
    line.magnifier->zoomLevels = odd;
    line.magnifier->zoomToLevel(0, 0.5, -1);
    line.magnifier->zoomToLevel(4, 0.5, -1);
    EXPECT_DOUBLE_EQ(line.axisInterval(QwtPlot::xBottom).width(), 60.0);
}

TEST(TFPlots, ContainerStacksOnePlotPerChannelAndDrawsTheValuesInColour)
{
    ContainerForm form;
    ASSERT_TRUE(form.container->init());
    ASSERT_TRUE(form.container->initializeTFplot({"P-D", "D-C", "P-C"}));
    auto* layout = form.container->findChild<QGridLayout*>(QStringLiteral("tfPlotsLayout"));
    ASSERT_EQ(form.container->getPlots().size(), 3u);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(layout->itemAtPosition(row, 0)->widget(), form.container->getPlots()[static_cast<size_t>(row)]);
    // A second call replaces the plots. findChildren would still count plots merely scheduled for
    // deletion, so the 2 below also requires the old three to be gone at once.
    ASSERT_TRUE(form.container->initializeTFplot({"P-D", "D-C"}));
    ASSERT_EQ(form.container->findChildren<VireonixTFPlot*>().size(), 2);
    // The canvases need their final layout sizes before pixels are read from them.
    form.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.host));

    const pt::ptime begin = kBegin + pt::seconds(60), end = begin + pt::seconds(180);
    // 180 s at 51.75 columns per second; the first half is below the colour scale (23 - 20), the
    // second above it.
    form.container->addSpectrogramData(begin, end, result(begin, end, 2, 9315, 4657, 0.0, 40.0), 180.0);
    EXPECT_EQ(form.container->getNumberOfColumns(), 9315);
    EXPECT_EQ(form.container->getPlotBeginTime(), begin);
    EXPECT_EQ(form.container->getPlotEndTime(), begin + pt::seconds(180));
    for (VireonixTFPlot* plot : form.container->getPlots()) {
        EXPECT_EQ(canvasPixel(plot, 0.25, 0.5), QColor(0, 0, 143));
        EXPECT_EQ(canvasPixel(plot, 0.75, 0.5), QColor(128, 0, 0));
        EXPECT_EQ(plot->axisTitle(QwtPlot::yLeft).text(), plot->title);
        // Tracker: the frequency of the row under the mouse, the time at the position.
        EXPECT_EQ(plot->picker->trackerTextF(QPointF(60.25 + 30, 16.7)).text(), QStringLiteral("08:16:60 / 2.00 Hz")
                                                                                   .replace("08:16:60", "08:17:00"));
    }
    // The intensity moves the colour scale: 40 is inside 23 .. 43.
    form.container->setMaxIntensity(43);
    const QColor inside = canvasPixel(form.container->getPlots()[0], 0.75, 0.5);
    EXPECT_NE(inside, QColor(128, 0, 0));
    EXPECT_NE(inside, QColor(0, 0, 143));

    // A result of another window changes no plot and logs one warning.
    vx::test::LogCapture log;
    form.container->setMaxIntensity(23);
    // The block starts one second after the requested window and holds 40 everywhere. Had it been
    // taken, the left half would turn dark red; the pixel check below expects it still blue. The
    // warning comes once, although there are two channels.
    form.container->addSpectrogramData(begin, end, result(begin + pt::seconds(1), end, 2, 9315, 9315, 40.0, 40.0), 180.0);
    EXPECT_EQ(log.count(QStringLiteral("VireonixTFPlotWidget::addSpectrogramData: Could not get the frequency or time "
                                       "point data for patient = .7")),
              1);
    EXPECT_EQ(canvasPixel(form.container->getPlots()[0], 0.25, 0.5), QColor(0, 0, 143));

    // White look for the report images.
    form.container->setAppearance(Qt::white, 11, 11);
    form.container->addSpectrogramData(begin, end, result(begin, end, 2, 9315, 4657, 0.0, 40.0), 180.0);
    // This grabs the whole plot, not just its canvas, so the corner pixel shows the background
    // around the drawing.
    const QImage plot = form.container->getPlots()[0]->grab().toImage();
    EXPECT_EQ(plot.pixelColor(plot.width() - 1, 0), QColor(Qt::white));
}

TEST(TFPlots, CursorPaintsItsBandUpwardsFromItsPosition)
{
    QWidget parent;
    parent.resize(400, 320);
    parent.setAutoFillBackground(true);
    QPalette p = parent.palette();
    // On a white parent, any pixel of another colour must come from the cursor.
    p.setColor(QPalette::Window, Qt::white);
    parent.setPalette(p);
    VireonixTFPlotCursor cursor(&parent);
    // The position is the lower left corner: 60 by 24 from (100, 290) covers x 100 to 160 and y
    // 266 to 290. The probes below lie just inside and just outside these edges.
    cursor.setCursorGeometry(QPoint(100, 290), QSize(60, 24));
    EXPECT_EQ(cursor.geometry(), QRect(QPoint(0, 0), parent.size()));
    const QImage image = parent.grab().toImage();
    auto isBand = [&](int x, int y) { return image.pixelColor(x, y) != QColor(Qt::white); };
    EXPECT_TRUE(isBand(130, 278));
    EXPECT_TRUE(isBand(102, 268));
    EXPECT_FALSE(isBand(130, 262));
    EXPECT_FALSE(isBand(130, 294));
    EXPECT_FALSE(isBand(95, 278));
    EXPECT_FALSE(isBand(165, 278));
    // The cursor widget covers its whole parent, so without this attribute it would take the mouse
    // events meant for the widgets beneath it.
    EXPECT_TRUE(cursor.testAttribute(Qt::WA_TransparentForMouseEvents));
}
