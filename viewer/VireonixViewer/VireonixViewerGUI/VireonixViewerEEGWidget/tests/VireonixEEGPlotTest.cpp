/*
 * Checks the EEG plot widget through its members, its signals, captured log messages and the
 * pixels of its drawn canvas. Most tests create a temporary data folder and then a PlotFixture,
 * which writes a screen calibration, builds the plot and prepares its axis, curves and buffer.
 * Sample blocks then go in through showData, and the result is read back from the plot buffer or
 * from a grabbed image. The expected numbers rest on shared values: 40 dots per cm, 0.33 s and 70
 * uV per cm, 256 samples per second and a start 0.25 s after a whole second.
 */
#include <vireonixviewereegwidget/PlotMeasureOverlay.h>
#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <qwt_painter.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace pt = boost::posix_time;

namespace {

// Replaces the whole calibration file. A null string leaves its key out, while any other text is
// stored as given, so a caller can also write a value that is not a number. Note the order of the
// parameters: Y comes before X.
void writeCalibration(const QString& y, const QString& x)
{
    QDir().mkpath(vx::machineDataFolder() + QStringLiteral("/Velk"));
    QSettings s(vx::machineDataFolder() + QStringLiteral("/Velk/ScreenCalibration.ini"), QSettings::IniFormat);
    // Without this, a key from an earlier call would survive when its new value is null.
    s.clear();
    s.beginGroup(QStringLiteral("UserSettings/ScreenCalibration"));
    if (!y.isNull())
        s.setValue(QStringLiteral("dotsPerCm_Y"), y);
    if (!x.isNull())
        s.setValue(QStringLiteral("dotsPerCm_X"), x);
    s.endGroup();
    // Writes the values to disk now, so that a plot that reads the file afterwards finds them.
    s.sync();
}

// Each inner vector becomes one channel group, in the given order; {{a, b}, {c}} gives group 0
// with two channels and group 1 with one.
s_channelSetup setupOf(std::vector<std::vector<QString>> groups)
{
    s_channelSetup s;
    for (auto& g : groups) {
        s_channelGroup group;
        group.channels = g;
        s.groups.push_back(group);
    }
    return s;
}

// A plot of 800 x 400 canvas pixels at 40 dots per cm (20 x 10 cm), 256 samples per second.
struct PlotFixture
{
    explicit PlotFixture(const s_channelSetup& setup, const QString& begin = QStringLiteral("2024-03-01 12:00:00.250"))
    {
        // Has to come before init(), which reads the calibration; otherwise the density of the
        // screen would apply and the pixel numbers in the tests would not hold. The temporary data
        // folder must therefore exist before the fixture is built.
        writeCalibration(QStringLiteral("40"), QStringLiteral("40"));
        host.resize(800, 400);
        // The host widget is the parent and deletes the plot, so the raw pointer must not be
        // deleted here.
        plot = new VireonixEEGPlot(&host);
        plot->resize(800, 400);
        EXPECT_TRUE(plot->init());
        host.show();
        QApplication::processEvents();
        // Setup, sampling rate and times are filled in before the three initialize calls, which
        // prepare the axis, the curves and the buffer for them.
        plot->channelSetup = setup;
        plot->samplingRate = Rational::Rational<int>(256, 1);
        plot->samplesPerSecond = 256;
        plot->dataBeginTime = plot->beginTime = pt::time_from_string(begin.toStdString());
        plot->dataEndTime = plot->dataBeginTime + pt::hours(1);
        plot->initializeXAxis();
        EXPECT_TRUE(plot->initializeCurves());
        EXPECT_TRUE(plot->initializeDataBuffer());
    }
    // Handles pending layout and paint events first, then grabs the canvas alone, without the axes
    // around it, so that image pixels can be compared with positions from canvasMap().
    QImage grab()
    {
        QApplication::processEvents();
        return plot->canvas()->grab().toImage();
    }
    QWidget host;
    VireonixEEGPlot* plot = nullptr;
};

// Rows are samples and columns are channels, all columns alike. The rate is fixed at 256 per
// second: with 1 Hz, row 64 holds the positive peak and row 192 the negative one.
ublas_matrix_fc sineBlock(int rows, int cols, double amplitude, double hz)
{
    ublas_matrix_fc m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * r / 256.0));
    return m;
}

// True for the black of an enabled trace, but not for the grey (120) of a disabled one or for the
// red of the no-data label.
bool isDark(QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; }

} // namespace

TEST(VireonixEEGPlot, CalibrationDefaultsFileAndRejectedValues)
{
    vx::test::TempDataFolder folder;
    {
        VireonixEEGPlot plot;
        ASSERT_TRUE(plot.init());
        QScreen* screen = QGuiApplication::primaryScreen();
        // The screen's density is cut to a whole number before the division: 96.5 dots per inch
        // counts as 96, which gives about 37.8 per cm.
        EXPECT_DOUBLE_EQ(plot.dotsPerCmY, static_cast<unsigned>(screen->physicalDotsPerInchY()) / 2.54);
        EXPECT_DOUBLE_EQ(plot.dotsPerCmX, static_cast<unsigned>(screen->physicalDotsPerInchX()) / 2.54);
    }
    writeCalibration(QStringLiteral("41.5"), QStringLiteral("39.25"));
    VireonixEEGPlot plot;
    ASSERT_TRUE(plot.init());
    EXPECT_DOUBLE_EQ(plot.dotsPerCmY, 41.5);
    EXPECT_DOUBLE_EQ(plot.dotsPerCmX, 39.25);
    // Y is invalid and X is a valid 10. Since X stays at 39.25 below, a failure on Y ends the
    // reading before X is taken over.
    writeCalibration(QStringLiteral("abc"), QStringLiteral("10"));
    vx::test::LogCapture log;
    QSignalSpy spy(&plot, SIGNAL(sig_sendGUIError()));
    plot.updateScrenCalibration();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("dotsPerCm_Y seems not to be a floating point number."), QtCriticalMsg));
    EXPECT_DOUBLE_EQ(plot.dotsPerCmY, 41.5); // the previous value stays
    EXPECT_DOUBLE_EQ(plot.dotsPerCmX, 39.25); // not read
}

TEST(VireonixEEGPlot, ImageGeneratorPlotUsesFixedDensity)
{
    vx::test::TempDataFolder folder;
    VireonixEEGPlot plot;
    plot.isImageGeneratorPlot = true;
    plot.imageSeconds = 7.5;
    ASSERT_TRUE(plot.init());
    // 150 dots per inch, about 59.06 per cm, whatever the screen or a calibration file says. The
    // visible time is imageSeconds itself and does not follow from the width.
    EXPECT_DOUBLE_EQ(plot.dotsPerCmX, 150 / 2.54);
    EXPECT_DOUBLE_EQ(plot.getVisibleSeconds(), 7.5);
}

TEST(VireonixEEGPlot, ScaleTicksAndSpacing)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c")}}));
    ASSERT_EQ(f.plot->canvas()->height(), 400);
    ASSERT_TRUE(f.plot->updateScaleDivY());
    // 400 pixels at 40 per cm are 10 cm: one major tick per cm, ten medium and twenty minor ones.
    // The last minor tick lies at 199 * 0.05 = 9.95 cm, which times 70 per cm gives the upper
    // bound 696.5.
    EXPECT_EQ(f.plot->yScaleDiv->ticks(QwtScaleDiv::MajorTick).size(), 10);
    EXPECT_EQ(f.plot->yScaleDiv->ticks(QwtScaleDiv::MediumTick).size(), 100);
    EXPECT_EQ(f.plot->yScaleDiv->ticks(QwtScaleDiv::MinorTick).size(), 200);
    EXPECT_NEAR(f.plot->yScaleDiv->upperBound(), 9.95 * 70, 0.01);
    f.plot->channelCount = 3;
    std::vector<int> groups;
    // The height is shared by one more gap than there are channels: 10 cm * 70 / (3 + 1) = 175.
    EXPECT_DOUBLE_EQ(f.plot->computeChannelSpacing(10.0, groups), 175.0);
    // The group numbers run from the bottom channel upwards, so group 1 with its single channel
    // "c" comes first.
    EXPECT_EQ(groups, (std::vector<int>{1, 0, 0}));
    // 800 pixels at 40 per cm and 0.33 s/cm.
    EXPECT_DOUBLE_EQ(f.plot->getVisibleSeconds(), 20 * 0.33);
    EXPECT_DOUBLE_EQ(f.plot->getBeginTimeFraction(), 0.25);
}

TEST(VireonixEEGPlot, ZeroHighCanvasGivesSingleTicks)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a")}}));
    f.plot->resize(800, 0);
    f.host.resize(800, 0);
    QApplication::processEvents();
    // A platform or layout may refuse a height of zero; the expectations below hold for a
    // zero-high canvas only, so the test is skipped then.
    if (f.plot->canvas()->height() != 0)
        GTEST_SKIP() << "canvas keeps a height of " << f.plot->canvas()->height();
    ASSERT_TRUE(f.plot->updateScaleDivY());
    EXPECT_EQ(f.plot->yScaleDiv->ticks(QwtScaleDiv::MajorTick), QList<double>{0});
    EXPECT_DOUBLE_EQ(f.plot->yScaleDiv->upperBound(), 0.0);
}

TEST(VireonixEEGPlot, PageDrawsTracesWhereTheScalePutsThem)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("KX_P"), QStringLiteral("KX_C")}}));
    // 1 Hz sine of 100 uV: positive peak at 0.25 s, negative at 0.75 s after the first sample.
    f.plot->showData(sineBlock(512, 2, 100.0, 1.0));
    ASSERT_EQ(f.plot->sampleCount, 512);
    const QwtScaleDiv xDiv = f.plot->axisScaleDiv(QwtPlot::xBottom);
    // The axis counts seconds from the whole second 12:00:00, so a page that begins at .250 starts
    // at 0.25 and has its first major tick at 1.0.
    EXPECT_DOUBLE_EQ(xDiv.lowerBound(), 0.25);
    const QList<double> major = xDiv.ticks(QwtScaleDiv::MajorTick);
    ASSERT_FALSE(major.isEmpty());
    EXPECT_DOUBLE_EQ(major.first(), 1.0);
    const QImage image = f.grab();
    image.save(vx::test::picturePath(QStringLiteral("eegplot_page.png")));
    const QwtScaleMap xMap = f.plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = f.plot->canvasMap(QwtPlot::yLeft);
    // Two channels share 700 uV in three gaps, so the baselines lie at about 233.3 and 466.7.
    const double spacing = 10.0 * 70 / 3;
    // Channel 0 is highest (2 spacings); a positive value is drawn downward (negated).
    struct Expect { double t; double value; };
    for (const Expect e : {Expect{0.25, 2 * spacing - 100}, Expect{0.75, 2 * spacing + 100},
                           Expect{0.25, spacing - 100}}) {
        // For t = 0.25 this is 0.5 on the axis. With 800 pixels for 6.6 s, about 121 per second,
        // the point lies some 30 pixels from the left edge.
        const int x = qRound(xMap.transform(0.25 + 1.0 / 256 + e.t - 1.0 / 256));
        const int y = qRound(yMap.transform(e.value));
        bool found = false;
        // Two pixels of tolerance absorb rounding and the offset of one sample, which is under
        // half a pixel. The peak is about 57 pixels away from its baseline, so a flat trace could
        // not pass.
        for (int dy = -2; dy <= 2 && !found; ++dy)
            for (int dx = -2; dx <= 2 && !found; ++dx)
                found = isDark(image.pixel(x + dx, y + dy));
        EXPECT_TRUE(found) << "no trace at " << x << "," << y;
    }
    // The peak row of channel 0 is below its baseline row on screen.
    EXPECT_GT(yMap.transform(2 * spacing - 100), yMap.transform(2 * spacing));
    // A vertical grid line lies on x = 1 (12:00:01).
    const int gx = qRound(xMap.transform(1.0));
    // Counts rows, not pixels: the break lets a row count once even if several of its three pixels
    // are dark. A trace crossing here darkens a few rows, far from the quarter of the height that
    // is required.
    int gridDark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int dx = -1; dx <= 1; ++dx)
            if (qGray(image.pixel(gx + dx, y)) < 100) {
                ++gridDark;
                break;
            }
    EXPECT_GT(gridDark, image.height() / 4);
}

// A page's curves are drawn as one polyline each: the trace Qwt's pieces of seven points give, but
// for a vertex pixel here and there where a piece's end and the next one's start meet (more
// samples than pixels, steep and flat stretches).
TEST(VireonixEEGPlot, CurvesInOnePolylineDrawTheTraceOfThePieces)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("KX_P"), QStringLiteral("KX_C")}}));
    // The splitting flag is static in Qwt and so shared by the whole process; the test has to put
    // it back to false before it ends.
    EXPECT_FALSE(QwtPainter::polylineSplitting());
    // 2800 samples are about 10.9 s, more than the 6.6 s visible, which puts roughly two samples
    // on each pixel column.
    ublas_matrix_fc block(2800, 2);
    for (int r = 0; r < 2800; ++r) {
        // Channel 0 swings fully about every seven samples on top of a slow drift. Channel 1
        // alternates 350 samples of repeatable jitter between -48 and 48 with 350 samples of zero.
        block(r, 0) = static_cast<float>(80.0 * std::sin(r * 0.9) + 30.0 * std::sin(r * 0.013));
        block(r, 1) = r % 700 < 350 ? static_cast<float>((r * 7919) % 97 - 48) : 0.0f;
    }
    f.plot->showData(block);
    const QImage whole = f.grab();
    QwtPainter::setPolylineSplitting(true);
    // The flag matters only while curves are being painted, so the page has to be drawn again
    // before the second grab.
    f.plot->replot();
    const QImage pieces = f.grab();
    QwtPainter::setPolylineSplitting(false);
    auto darkNear = [](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.valid(x + dx, y + dy) && isDark(image.pixel(x + dx, y + dy)))
                    return true;
        return false;
    };
    int dark = 0, differ = 0, stray = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            dark += isDark(whole.pixel(x, y)) ? 1 : 0;
            if (whole.pixel(x, y) == pieces.pixel(x, y))
                continue;
            ++differ;
            // A differing pixel is stray when the image that should explain it has no dark pixel
            // within one step. A pixel dark in the first image is looked up in the second;
            // otherwise the first image itself must have a trace next to it.
            stray += darkNear(isDark(whole.pixel(x, y)) ? pieces : whole, x, y) ? 0 : 1;
        }
    // Guards against an empty comparison: two blank images would also agree. With 8000 dark
    // pixels, for instance, fewer than 80 may differ.
    EXPECT_GT(dark, 5000);
    EXPECT_LT(differ, dark / 100) << differ << " of " << dark << " trace pixels differ";
    EXPECT_EQ(stray, 0);
}

TEST(VireonixEEGPlot, DisabledChannelIsGreyAndNoDataLabelShows)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a"), QStringLiteral("b")}}));
    f.plot->showData(sineBlock(512, 2, 0.0, 1.0)); // flat lines at the baselines
    // The channel comes first and the group second, the reverse of the index order in
    // curves[0][1]. The lower z value draws a disabled trace beneath the enabled ones.
    f.plot->slot_isChannelEnabled(1, 0, false);
    EXPECT_DOUBLE_EQ(f.plot->curves[0][1]->z(), 1.0);
    EXPECT_EQ(f.plot->curves[0][1]->pen().color(), QColor(120, 120, 120, 127));
    const QImage image = f.grab();
    image.save(vx::test::picturePath(QStringLiteral("eegplot_disabled.png")));
    const QwtScaleMap yMap = f.plot->canvasMap(QwtPlot::yLeft);
    // Channel 1 is the lower of the two, one spacing (about 233.3) above the bottom.
    const int y1 = qRound(yMap.transform(10.0 * 70 / 3));
    const int x = 150;
    QRgb p = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const QRgb c = image.pixel(x, y1 + dy);
        // Keeps the darkest of the three rows. The start value 0 would count as black, so it is
        // replaced by the first pixel; an opaque pixel is never 0 because of its alpha bits.
        if (qGray(c) < qGray(p) || p == 0)
            p = c;
    }
    EXPECT_FALSE(isDark(p));
    // Over white, grey 120 at alpha 127 blends to about 188, which is between the limits of both
    // checks.
    EXPECT_LT(qGray(p), 200); // grey drawn over the background
    f.plot->slot_isChannelEnabled(1, 0, true);
    EXPECT_DOUBLE_EQ(f.plot->curves[0][1]->z(), 2.0);
    EXPECT_EQ(f.plot->curves[0][1]->pen().color(), QColor(0, 0, 0, 255));

    f.plot->showCurves(false);
    const QImage none = f.grab();
    none.save(vx::test::picturePath(QStringLiteral("eegplot_nodata.png")));
    int red = 0;
    for (int y = 0; y < none.height(); ++y)
        for (int xx = 0; xx < none.width(); ++xx) {
            const QRgb c = none.pixel(xx, y);
            red += (qRed(c) > 140 && qGreen(c) < 60 && qBlue(c) < 60) ? 1 : 0;
        }
    EXPECT_GT(red, 30);
}

TEST(VireonixEEGPlot, BlockWithOtherColumnsThanTheSetupIsDropped)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a"), QStringLiteral("b")}}));
    vx::test::LogCapture log;
    // Three columns against two configured channels: the block is refused as a whole and no
    // columns are shown.
    f.plot->showData(sineBlock(100, 3, 1.0, 1.0));
    EXPECT_EQ(f.plot->sampleCount, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("block dropped"), QtCriticalMsg));
    f.plot->showData(ublas_matrix_fc(0, 2)); // no rows: nothing changes
    EXPECT_EQ(f.plot->sampleCount, 0);
}

TEST(VireonixEEGPlot, BufferIsSizedForThreeSecondsPerCentimetre)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a")}}));
    // The right edge of the rightmost screen on the virtual desktop, so screens side by side add
    // up. With 1920 pixels the capacity is 1920 / 40 * 3 * 256 = 36864 samples.
    int width = 0;
    for (QScreen* s : QGuiApplication::screens())
        width = std::max(width, s->geometry().x() + s->geometry().width());
    EXPECT_EQ(f.plot->plotBuffer->getInitialSampleCapacity(), static_cast<int>(width / 40.0 * 3.0 * 256));
    // There is room for ten channels even though the setup has just one.
    EXPECT_EQ(f.plot->plotBuffer->getChannelCapacity(), 10);
}

TEST(VireonixEEGPlot, ShowDataAllocatesNothingForAPageThatFits)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a"), QStringLiteral("b")}}));
    f.plot->showData(sineBlock(512, 2, 10.0, 1.0));
    const double* row = f.plot->plotBuffer->dataRows[0].get();
    const double* times = f.plot->plotBuffer->timeValues.get();
    // More samples than the first page, but still within the capacity, so unchanged addresses show
    // that the same arrays were filled again.
    f.plot->showData(sineBlock(600, 2, 20.0, 2.0));
    EXPECT_EQ(f.plot->plotBuffer->dataRows[0].get(), row);
    EXPECT_EQ(f.plot->plotBuffer->timeValues.get(), times);
}

TEST(VireonixEEGPlot, RescaleReworksTheStoredPage)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a")}}));
    f.plot->showData(sineBlock(512, 1, 100.0, 1.0));
    // Sample 64 is the sine's peak; near a zero crossing, doubling would prove nothing.
    const double before = f.plot->plotBuffer->dataRows[0][64];
    f.plot->yResolution = 35.0;
    f.plot->rescaleCurves();
    // Halving the uV per cm from 70 to 35 doubles the stored value. The rows hold the samples
    // without the channel's baseline, which would not double.
    EXPECT_NEAR(f.plot->plotBuffer->dataRows[0][64], before * 2.0, 1e-9);
}

TEST(VireonixEEGPlot, DraggingEmitsWholeSamples)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a")}}));
    f.plot->showData(sineBlock(512, 1, 0.0, 1.0));
    QSignalSpy spy(f.plot, SIGNAL(sig_moveInTime(double)));
    QWidget* w = f.plot;
    const double secondsPerPixel = 0.33 / 40.0;
    // 0.01 s to the left: two samples at 256 per second.
    const int pixels = static_cast<int>(std::round(0.01 / secondsPerPixel));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
    // Built by hand so that the event states the left button as held during the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(400 - pixels, 200), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 2.0 / 256);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(400 - pixels, 200));
}

TEST(VireonixEEGPlot, ZoomModeClicksRespectTheResolutionLimits)
{
    vx::test::TempDataFolder folder;
    PlotFixture f(setupOf({{QStringLiteral("a")}}));
    f.plot->showData(sineBlock(512, 1, 0.0, 1.0));
    f.plot->zoomMode = true;
    f.plot->setCursor(Qt::PointingHandCursor);
    QSignalSpy in(f.plot, SIGNAL(sig_zoomOneStepIn()));
    QSignalSpy out(f.plot, SIGNAL(sig_zoomOneStepOut()));
    struct Case { double x; double y; Qt::MouseButton button; int in; int out; };
    // The left button zooms in and the right one out. Being at the limit on one axis is enough to
    // block the click: 0.08 s or 10 uV per cm for zooming in, 10 s or 10000 uV per cm for zooming
    // out.
    const Case cases[] = {
        {0.08, 70, Qt::LeftButton, 0, 0}, {0.33, 10, Qt::LeftButton, 0, 0}, {0.33, 70, Qt::LeftButton, 1, 0},
        {10.0, 70, Qt::RightButton, 0, 0}, {0.33, 10000, Qt::RightButton, 0, 0}, {0.33, 70, Qt::RightButton, 0, 1},
    };
    for (const Case& c : cases) {
        // The spies collect signals across cases, so each case has to start from zero.
        in.clear();
        out.clear();
        f.plot->xResolution = c.x;
        f.plot->yResolution = c.y;
        QTest::mouseClick(f.plot, c.button, Qt::NoModifier, QPoint(400, 200));
        EXPECT_EQ(in.count(), c.in) << c.x << " " << c.y;
        EXPECT_EQ(out.count(), c.out) << c.x << " " << c.y;
    }
    // A zero sampling rate stops a drag with its warning.
    f.plot->zoomMode = false;
    f.plot->samplingRate = Rational::Rational<int>(0, 1);
    vx::test::LogCapture log;
    QTest::mousePress(f.plot, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
    // 20 pixels at the 0.33 s per cm left by the last case are 0.165 s, which at a rate of 0 is no
    // sample at all.
    QMouseEvent move(QEvent::MouseMove, QPointF(380, 200), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.plot, &move);
    EXPECT_TRUE(log.contains(QStringLiteral("resulted in zero. Samplingrate of EEG: 0/1 Hz."), QtWarningMsg))
        << log.joined().toStdString();
}
