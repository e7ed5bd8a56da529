/*
 * Shows a patient's seizures and reported events over a reference and a current period as two
 * stacked Qwt charts: days against time of day on top, seizure counts per day below. init() must
 * succeed first, since it finds the layouts and creates the charts and their lasting plot items.
 * refreshView() then asks the SeizureDataManager for slots, markers and counts and writes them
 * into those items. Both charts share one x scale, the number of days since the start of the
 * reference period. exportToSvg() restyles the same widget for print, renders it and puts the
 * screen look back.
 */
#include <vireonixviewerreporting/SeizuresOverTimeWidget.h>

#include <vireonixviewerreporting/ReportScaleDraw.h>
#include <vireonixviewerreportingcore/SeizureDataManager.h>
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <commonconfig/CommonConfig.h>

#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSpacerItem>
#include <QSvgGenerator>

#include <qwt_color_map.h>
#include <qwt_legend.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_symbol.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

namespace {

// Also the colour of things that must stay invisible: the upper chart's x labels and the baseline
// curve of the rate chart. setPlotBackground() recolours both when the background changes.
const QColor kScreenBackground(240, 240, 240);
const QColor kReference(75, 118, 153);
const QColor kCurrent(80, 210, 220);
// Alpha 0, the colour for value 0 in the overlay rasters, so that the rasters beneath show through
// where a slot is not set.
const QColor kTransparent(255, 255, 255, 0);
// Replaces the normal colour of seizures and patient events alike when they lie between the two
// periods.
const QColor kGapMarks(64, 64, 64);
const QColor kPatientEvent(237, 18, 123);
// The legend's colours of the day raster's wake and sleep quarter hours.
const QColor kWeekdaysWake(212, 212, 212), kWeekdaysSleep(180, 184, 202);
// initPeriodsPlot() repeats these four colours as literals for the rasters. Change both places
// together, or the legend no longer matches the chart.
const QColor kWeekendWake(229, 229, 229), kWeekendSleep(198, 202, 220);

// An exact, case-sensitive match on untranslated type names. updateEventMarkers() draws whatever
// does not match as a seizure.
bool isPatientEvent(const QString& type)
{
    return type == QLatin1String("Patient-reported event") || type == QLatin1String("Patient-reported event (App)")
           || type == QLatin1String("User patient-reported event");
}

// Needs a real date: the caller skips special times such as not-a-date-time beforehand, as they
// have no year, month or day.
QDate dateOf(const boost::posix_time::ptime& t)
{
    const auto d = t.date();
    return QDate(int(d.year()), int(d.month()), int(d.day()));
}

} // namespace

// The titles are translated once, here, and reused by exportToSvg() when it sets the axis titles
// again in another font size. The charts do not exist until init().
SeizuresOverTimeWidget::SeizuresOverTimeWidget(QWidget* parent)
    : QWidget(parent), timeOfDayTitle(tr("Time of day") + QStringLiteral(" [h]")), daysTitle(tr("Days")), countTitle(tr("Number of seizures"))
{
}

// The spacer and the charts are taken out of their layouts before they are deleted. A layout owns
// its spacer items, so a spacer left inside would be deleted a second time by the layout.
SeizuresOverTimeWidget::~SeizuresOverTimeWidget()
{
    if (rateLayout && rateSpacer)
        rateLayout->removeItem(rateSpacer);
    if (rateLayout && rateChart)
        rateLayout->removeWidget(rateChart);
    if (periodsLayout && periodsChart)
        periodsLayout->removeWidget(periodsChart);
    delete rateSpacer;
    // Rtti_PlotItem matches every item type, so this deletes the curves, rasters, markers and
    // labels attached to a chart. The pointers kept in events, separators and legendEntries dangle
    // from here on and must not be used.
    for (QwtPlot* chart : {rateChart, periodsChart}) {
        if (chart)
            chart->detachItems(QwtPlotItem::Rtti_PlotItem, true);
    }
    delete rateChart;
    delete periodsChart;
}

// The layouts are found by object name among the children, so the user interface must be set up
// before this call. On failure no chart is created, and refreshView() and exportToSvg() return
// early on the missing chart.
bool SeizuresOverTimeWidget::init(SeizureDataManager* dataModel)
{
    seizureDataManager = dataModel;
    periodsLayout = findChild<QGridLayout*>(QStringLiteral("seizuresOverTimeLayoutPeriods"));
    rateLayout = findChild<QGridLayout*>(QStringLiteral("seizuresOverTimeLayoutRate"));
    if (!periodsLayout || !rateLayout) {
        qCritical().noquote() << "SeizuresOverTimeWidget::init(): the chart layouts could not be instantiated.";
        return false;
    }
    periodsChart = new QwtPlot(this);
    rateChart = new QwtPlot(this);
    // Starts with no width in the column left of the rate chart. alignRatePlot() later replaces it
    // with one wide enough to bring the day columns of both charts into line.
    rateSpacer = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Taken once from the widget's height at this moment, for example 300 for a height of 900.
    // Later resizing does not change it.
    rateChart->setFixedHeight(height() / 3);
    rateLayout->addItem(rateSpacer, 0, 0, 1, 1);
    rateLayout->addWidget(rateChart, 0, 1);
    periodsLayout->addWidget(periodsChart, 0, 0);
    // Both plot set-ups attach items to the charts, so the charts have to exist by now.
    initPeriodsPlot();
    initRatePlot();
    return true;
}

void SeizuresOverTimeWidget::setAxisTitles(QwtPlot* chart, const QString& xTitle, const QString& yTitle, int pointSize,
                                           bool yTitleAlignLeft)
{
    QFont font;
    font.setPointSize(pointSize);
    QwtText x(xTitle), y(yTitle);
    x.setFont(font);
    y.setFont(font);
    // Replaces the text's default centring. exportToSvg() asks for this for the rate chart's y
    // title in print.
    if (yTitleAlignLeft)
        y.setRenderFlags(Qt::AlignLeft);
    chart->setAxisTitle(QwtPlot::xBottom, x);
    chart->setAxisTitle(QwtPlot::yLeft, y);
}

// Hands the new scale draws back through xDraw and yDraw, but the chart owns them after
// setAxisScaleDraw(). The pointers are valid for as long as the chart keeps these draws.
void SeizuresOverTimeWidget::initPlotAxes(QwtPlot* chart, ReportHistogramTimeScaleDraw*& xDraw, ReportScaleDraw*& yDraw,
                                          const QString& xTitle, const QString& yTitle, bool timeOfDayLabels)
{
    xDraw = new ReportHistogramTimeScaleDraw();
    yDraw = new ReportScaleDraw();
    yDraw->setTimeOfDayLabels(timeOfDayLabels);
    // A length of zero hides the minor and medium ticks, so major ticks alone are drawn.
    for (QwtScaleDraw* draw : {static_cast<QwtScaleDraw*>(xDraw), static_cast<QwtScaleDraw*>(yDraw)}) {
        draw->setTickLength(QwtScaleDiv::MinorTick, 0);
        draw->setTickLength(QwtScaleDiv::MediumTick, 0);
    }
    setAxisTitles(chart, xTitle, yTitle, 8, false);
    chart->setAxisScaleDraw(QwtPlot::xBottom, xDraw);
    chart->setAxisScaleDraw(QwtPlot::yLeft, yDraw);
    chart->setCanvasBackground(QBrush(kScreenBackground));
    // With no spacing or margin at the sides and the bottom, day 0 starts right at the canvas
    // edge. The 15 pixels at the top lie above the end of the scale, where updatePeriodMarkers()
    // puts marks and labels at y values just over 24.
    chart->plotLayout()->setSpacing(0);
    chart->plotLayout()->setCanvasMargin(0, QwtPlot::xBottom);
    chart->plotLayout()->setCanvasMargin(15, QwtPlot::xTop);
    chart->plotLayout()->setCanvasMargin(0, QwtPlot::yLeft);
    chart->plotLayout()->setCanvasMargin(0, QwtPlot::yRight);
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(chart->canvas())) {
        canvas->setFocusIndicator(QwtPlotCanvas::CanvasFocusIndicator);
        canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
        canvas->setFrameShadow(QFrame::Plain);
        canvas->setFrameShape(QFrame::NoFrame);
    }
}

// Creates one layer of the upper chart. The z range of 0 to 1 maps an unset slot to colour0 and a
// set slot to colour1. The raster owns the data and the colour map, so the data pointer handed
// back is for later updates and must not be deleted.
void SeizuresOverTimeWidget::createDayRaster(QwtPlotSpectrogram*& raster, QwtMatrixRasterData*& data, QColor colour0,
                                             QColor colour1)
{
    raster = new QwtPlotSpectrogram(QString());
    data = new QwtMatrixRasterData();
    // A single zero gives the raster something valid to draw until fillDayRaster() supplies the
    // first real matrix.
    data->setValueMatrix(QVector<double>{0.0}, 1);
    data->setInterval(Qt::YAxis, QwtInterval(0, 24));
    data->setInterval(Qt::ZAxis, QwtInterval(0, 1));
    raster->setColorMap(new QwtLinearColorMap(colour0, colour1, QwtColorMap::RGB));
    raster->setCachePolicy(QwtPlotRasterItem::NoCache);
    raster->setData(data);
    raster->attach(periodsChart);
}

void SeizuresOverTimeWidget::initPeriodsPlot()
{
    legend = new QwtLegend();
    // The order of these four calls is the stacking order, because the rasters have equal z values
    // and later ones are painted over earlier ones. Recording lies at the bottom, sleep covers it,
    // and the weekend shades cover both. The recording layer is the one with an opaque colour for
    // 0, which shows as "No data".
    createDayRaster(recordingRaster, recordingData, QColor(255, 255, 255), QColor(212, 212, 212));
    createDayRaster(sleepRaster, sleepData, kTransparent, QColor(180, 184, 202));
    createDayRaster(weekendWakeRaster, weekendWakeData, kTransparent, QColor(229, 229, 229));
    createDayRaster(weekendSleepRaster, weekendSleepData, kTransparent, QColor(198, 202, 220));
    initPlotAxes(periodsChart, periodsXDraw, periodsYDraw, QString(), timeOfDayTitle, true);
    // The plot takes ownership of the legend. It lists the attached items whose Legend attribute
    // is set, which is why the other markers and curves of this chart switch that attribute off.
    periodsChart->insertLegend(legend, QwtPlot::TopLegend);
    createLegendEntries();
    createPeriodMarkers();
    createAverageSleepCurves();
}

// Solid curves carry counts, dashed ones mark days without data. updateRateCurves() fills them in
// pairs.
void SeizuresOverTimeWidget::createRateCurve(QwtPlotCurve*& curve, QColor colour, bool dashed)
{
    curve = new QwtPlotCurve(QString());
    QPen pen;
    pen.setBrush(QBrush(colour));
    if (dashed)
        pen.setStyle(Qt::DashLine);
    curve->setPen(pen);
    curve->setVisible(true);
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    curve->attach(rateChart);
}

void SeizuresOverTimeWidget::initRatePlot()
{
    createRateCurve(gapCount, Qt::black, false);
    createRateCurve(gapNoData, Qt::black, true);
    createRateCurve(refCount, kReference, false);
    createRateCurve(refNoData, kReference, true);
    createRateCurve(curCount, kCurrent, false);
    createRateCurve(curNoData, kCurrent, true);
    // Attached last so that it is painted over the other curves. Drawn along zero in the
    // background colour, it hides the stretches where one curve of a pair is parked at zero.
    createRateCurve(baseline, kScreenBackground, false);
    initPlotAxes(rateChart, rateXDraw, rateYDraw, daysTitle, countTitle, false);
}

// Renders the symbol into a pixmap on the chart's background colour and wraps that in a new pixmap
// symbol. The caller owns the result until addLegendEntry() passes it to a marker.
QwtSymbol* SeizuresOverTimeWidget::createLegendSymbol(float scale, int style, int size, Qt::BrushStyle brushStyle,
                                                      QColor brushColour, int penWidth, QColor penColour) const
{
    QwtSymbol symbol(QwtSymbol::Style(style), QBrush(brushColour, brushStyle), QPen(penColour, penWidth), QSize(size, size));
    QPixmap pixmap(size, size);
    pixmap.fill(kScreenBackground);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    // At size 10 and scale 1 this gives 12, so the target rectangle runs from -1 to 11 and
    // overhangs the 10-pixel pixmap by one pixel on each side. The symbol is scaled into it and
    // fills the picture up to the edge.
    const float s = float(size) / scale + 2.0f;
    symbol.drawSymbol(&painter, QRectF(-1, -1, s, s));
    painter.end();
    auto* result = new QwtSymbol(QwtSymbol::Pixmap);
    result->setPixmap(pixmap);
    return result;
}

// Puts two framed squares into one picture, since a legend entry has room for a single symbol. At
// size 10 the pixmap is 22 by 10 pixels: two squares with 2 pixels between them.
QwtSymbol* SeizuresOverTimeWidget::createTwoColourLegendSymbol(float scale, int size, QColor left, QColor right) const
{
    QwtSymbol l(QwtSymbol::Rect, QBrush(left), QPen(Qt::black, 1), QSize(size, size));
    QwtSymbol r(QwtSymbol::Rect, QBrush(right), QPen(Qt::black, 1), QSize(size, size));
    QPixmap pixmap(2 * size + 2, size);
    pixmap.fill(kScreenBackground);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    const float s = float(size) / scale + 2.0f;
    l.drawSymbol(&painter, QRectF(-1, -1, s, s));
    // At size 10 and scale 1 the second rectangle starts at 11. Its one-pixel overhang falls into
    // the gap, and the square itself begins at 12.
    r.drawSymbol(&painter, QRectF(float(size + 2) / scale - 1.0f, -1, s, s));
    painter.end();
    auto* result = new QwtSymbol(QwtSymbol::Pixmap);
    result->setPixmap(pixmap);
    return result;
}

// Paints a legend symbol directly, at any size, without a plot or a pixmap. The squares take their
// size from the area's height alone. The two-colour entries need a width of 2.2 times the height,
// and the dashed line spans the full width.
void SeizuresOverTimeWidget::drawLegendSymbol(QPainter* painter, LegendEntry entry, const QRectF& area)
{
    // The symbols of createLegendEntries, 10 pixels high there.
    const double unit = area.height() / 10.0;
    // Saved and restored around the drawing, so the caller's pen and render hints survive.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QSizeF square(area.height(), area.height());
    auto drawSymbol = [&](QwtSymbol::Style style, const QBrush& brush, const QPen& pen, const QRectF& at) {
        QwtSymbol symbol(style, brush, pen, at.size().toSize());
        symbol.drawSymbol(painter, at);
    };
    switch (entry) {
    case WeekdaysEntry:
    case WeekendEntry: {
        const bool weekend = entry == WeekendEntry;
        const QColor wake = weekend ? kWeekendWake : kWeekdaysWake, sleep = weekend ? kWeekendSleep : kWeekdaysSleep;
        // Pen widths grow with the symbol: an area 30 high gives a unit of 3, so frames are 3 wide
        // and the cross and the ellipse are drawn with a pen of 6.
        const QPen pen(Qt::black, unit);
        drawSymbol(QwtSymbol::Rect, QBrush(wake), pen, QRectF(area.topLeft(), square));
        drawSymbol(QwtSymbol::Rect, QBrush(sleep), pen,
                   QRectF(area.topLeft() + QPointF(area.height() + 2 * unit, 0), square));
        break;
    }
    case NoDataEntry:
        drawSymbol(QwtSymbol::Rect, QBrush(Qt::white), QPen(Qt::black, unit), QRectF(area.topLeft(), square));
        break;
    case SeizureEntry:
        drawSymbol(QwtSymbol::XCross, QBrush(Qt::NoBrush), QPen(Qt::black, 2 * unit), QRectF(area.topLeft(), square));
        break;
    case PatientEventEntry:
        drawSymbol(QwtSymbol::Ellipse, QBrush(Qt::NoBrush), QPen(kPatientEvent, 2 * unit),
                   QRectF(area.topLeft(), square));
        break;
    case AverageSleepEntry: {
        QPen dashed(QBrush(Qt::black), unit, Qt::DashLine);
        painter->setPen(dashed);
        const double y = area.center().y();
        painter->drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        break;
    }
    }
    painter->restore();
}

// The marker exists for its legend line. Its position is given outside the axis ranges, which
// start at 0, so the symbol does not appear inside the chart. The marker owns the symbol, and the
// chart holds the marker.
QwtPlotMarker* SeizuresOverTimeWidget::addLegendEntry(QwtSymbol* symbol, const QString& title, double x, double y,
                                                      bool inLegend)
{
    auto* entry = new QwtPlotMarker(title);
    entry->setValue(x, y);
    entry->setItemAttribute(QwtPlotItem::Legend, inLegend);
    entry->setSymbol(symbol);
    entry->attach(periodsChart);
    return entry;
}

// Call this only while no entries exist, as it overwrites legendEntries without deleting the old
// markers. init() reaches it once, and exportToSvg() calls it again after removeLegendEntries().
void SeizuresOverTimeWidget::createLegendEntries()
{
    // The legend scale is the primary screen's device pixel ratio, as for the EEG pictures.
    QScreen* screen = QGuiApplication::primaryScreen();
    const float scale = screen ? float(screen->devicePixelRatio()) : 1.0f;
    QwtSymbol* seizure = createLegendSymbol(scale, QwtSymbol::XCross, 10, Qt::NoBrush, QColor(), 2, Qt::black);
    QwtSymbol* patient = createLegendSymbol(scale, QwtSymbol::Ellipse, 10, Qt::NoBrush, QColor(), 2, kPatientEvent);
    QwtSymbol* noData = createLegendSymbol(scale, QwtSymbol::Rect, 10, Qt::SolidPattern, Qt::white, 1, Qt::black);
    QwtSymbol* weekdays = createTwoColourLegendSymbol(scale, 10, kWeekdaysWake, kWeekdaysSleep);
    QwtSymbol* weekend = createTwoColourLegendSymbol(scale, 10, kWeekendWake, kWeekendSleep);
    // The trailing blanks keep neighbouring entries apart. They are part of the text to translate,
    // so a changed number of blanks needs a new translation.
    QwtPlotMarker* weekdaysEntry = addLegendEntry(weekdays, tr("Weekdays - Wake / Sleep     "), -15, -15, true);
    QwtPlotMarker* weekendEntry = addLegendEntry(weekend, tr("Weekend - Wake / Sleep     "), -15, -15, true);
    QwtPlotMarker* noDataEntry = addLegendEntry(noData, tr("No data     "), -15, -15, true);
    QwtPlotMarker* seizureEntry = addLegendEntry(seizure, tr("Electrographic seizure     "), -15, -15, true);
    QwtPlotMarker* patientEntry = addLegendEntry(patient, tr("Patient-reported events     "), -15, -15, true);
    QPen dashed(QBrush(Qt::black), 1, Qt::DashLine);
    auto* line = new QwtSymbol(QwtSymbol::HLine, QBrush(Qt::black), dashed, QSize(20, 10));
    QwtPlotMarker* sleepEntry = addLegendEntry(line, tr("Average nocturnal sleep onset/offset"), -1, -1, true);
    // This order differs from the order of creation, and removeLegendEntries() relies on it: 0 is
    // patient events, 1 seizure, 2 no data, 3 weekend, 4 weekdays, 5 average sleep.
    legendEntries = {patientEntry, seizureEntry, noDataEntry, weekendEntry, weekdaysEntry, sleepEntry};
}

// Needs the six entries to be present, because the indices are fixed. Calling it twice without
// createLegendEntries() in between would read past the end of the empty list.
void SeizuresOverTimeWidget::removeLegendEntries()
{
    // The weekdays and the average-sleep entries first, then weekend, no data, seizure, events.
    for (int i : {4, 5, 3, 2, 1, 0}) {
        legendEntries[size_t(i)]->detach();
        delete legendEntries[size_t(i)];
    }
    legendEntries.clear();
}

void SeizuresOverTimeWidget::createPeriodMarkers()
{
    // Pointers to the members let one loop create and store the marks. The first two belong to the
    // reference period, the last two to the current one, and the loop picks the colour by that
    // position. Their shapes are set in updatePeriodMarkers().
    QwtPlotShapeItem** marks[] = {&refBeginMark, &refEndMark, &curBeginMark, &curEndMark};
    for (int i = 0; i < 4; ++i) {
        const QColor colour = i < 2 ? kReference : kCurrent;
        *marks[i] = new QwtPlotShapeItem(QString());
        (*marks[i])->setPen(QPen(QBrush(colour), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        (*marks[i])->setBrush(QBrush(colour));
        (*marks[i])->attach(periodsChart);
    }
    referenceLabel = new SeizurePeriodsLabel(tr("Reference period"));
    currentLabel = new SeizurePeriodsLabel(tr("Current period"));
    for (SeizurePeriodsLabel* label : {referenceLabel, currentLabel}) {
        label->setLabelStyle(Qt::black, 8, false);
        label->attach(periodsChart);
    }
}

void SeizuresOverTimeWidget::createAverageSleepCurves()
{
    // Dashed and black like the average-sleep line in the legend. That legend entry stands for
    // these four curves, so they are kept out of the legend themselves.
    for (QwtPlotCurve** curve : {&refOnset, &refOffset, &curOnset, &curOffset}) {
        *curve = new QwtPlotCurve(QString());
        QPen pen(Qt::black);
        pen.setStyle(Qt::DashLine);
        (*curve)->setPen(pen);
        (*curve)->setVisible(true);
        (*curve)->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
        (*curve)->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        (*curve)->setItemAttribute(QwtPlotItem::Legend, false);
        (*curve)->attach(periodsChart);
    }
}

// ---- refresh ----

void SeizuresOverTimeWidget::reverseDaySlots(std::map<int, std::vector<bool>>& map)
{
    // Raster row 0 lies at the bottom of the chart, while time of day runs from top to bottom.
    // With 96 quarter hours, index 4 (01:00) moves to 91 and covers y from 22.75 to 23, which
    // agrees with the 24 minus hour used for events.
    for (auto& entry : map)
        std::reverse(entry.second.begin(), entry.second.end());
}

// Marks the recorded slots without sleep on weekend days. Both inputs must run in the same
// direction, since slots are compared index by index. With recorded 1,1,1,0 and sleep 0,1,1,0 the
// result is 1,0,0,0. The maps come in by value, so lookups that insert a missing day leave the
// caller's maps alone.
void SeizuresOverTimeWidget::computeWeekendWakeSlots(std::map<int, std::vector<bool>>& result,
                                                     std::map<int, std::vector<bool>> weekendSleep,
                                                     std::map<int, std::vector<bool>> recording)
{
    const int days = int(weekendSleep.size());
    for (int d = 0; d < days; ++d) {
        const std::vector<bool>& sleep = weekendSleep[d];
        std::vector<bool>& recorded = recording[d];
        std::vector<bool> out(sleep.size(), false);
        // A day is recognised as weekend by having at least one weekend sleep slot. Without one
        // its row stays false, and the day keeps the weekday colours.
        if (std::find(sleep.begin(), sleep.end(), true) != sleep.end())
            for (size_t k = 0; k < sleep.size(); ++k)
                out[k] = k < recorded.size() && recorded[k] && !sleep[k];
        result[d] = out;
    }
}

// Turns the map into a matrix with one column per day and one row per slot. An empty map leaves
// the raster's former contents in place. The first day sets the number of rows: shorter days are
// padded with 0 and longer ones cut.
void SeizuresOverTimeWidget::fillDayRaster(QwtMatrixRasterData* data, const std::map<int, std::vector<bool>>& map)
{
    if (map.empty())
        return;
    const int columns = int(map.size());
    const int rows = int(map.begin()->second.size());
    QVector<double> values(rows * columns, 0.0);
    int d = 0;
    for (const auto& entry : map) {
        // Values are stored row by row. With 14 days, row 2 of day 3 lands at 2 * 14 + 3 = 31.
        for (int r = 0; r < rows && r < int(entry.second.size()); ++r)
            values[r * columns + d] = entry.second[size_t(r)] ? 1.0 : 0.0;
        ++d;
    }
    data->setInterval(Qt::XAxis, QwtInterval(0, columns));
    data->setValueMatrix(values, columns);
}

// Tells whether a marker would practically cover one already drawn, and records the position if
// not. Close means under 0.1 hours (6 minutes) in y and under a hundredth of the day count in x.
// Over 28 days that is 0.28, so only events of the same day can collide; over 150 days it is 1.5,
// and the neighbouring day counts too.
bool SeizuresOverTimeWidget::isEventOverlapping(double x, double y, int dayCount, std::map<double, double>& drawn)
{
    for (const auto& [y0, x0] : drawn)
        if (std::fabs(y0 - y) < 0.1 && std::fabs(x0 - x) < dayCount / 100.0)
            return true;
    drawn[y] = x;
    return false;
}

void SeizuresOverTimeWidget::updateEventMarkers(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd,
                                                const std::vector<s_reportMarker>& markers)
{
    // The markers are rebuilt on each refresh. The old ones must go first, along with the
    // remembered positions, or new events would be compared with those of the former view.
    for (QwtPlotItem* item : events) {
        item->detach();
        delete item;
    }
    events.clear();
    drawnSeizures.clear();
    drawnPatientEvents.clear();
    const int dayCount = int(refBegin.daysTo(curEnd));
    const auto gapFrom = SeizureDataManager::toPtime(refEnd, "23:59:59");
    const auto gapTo = SeizureDataManager::toPtime(curBegin, "00:00:00");
    for (const s_reportMarker& m : markers) {
        // Special times have no calendar date or time of day to place.
        if (m.beginTime.is_special())
            continue;
        // The half puts the marker in the middle of the day's column.
        const double x = double(refBegin.daysTo(dateOf(m.beginTime))) + 0.5;
        const auto time = m.beginTime.time_of_day();
        // Midnight is at the top: 18:30 gives 24 - 18.5 = 5.5. Seconds are ignored.
        const double y = std::fabs(24.0 - (double(time.hours()) + double(time.minutes()) / 60.0));
        const bool patient = isPatientEvent(m.markerType);
        // Seizures and patient events are checked against separate lists, so one kind does not
        // suppress the other at the same spot.
        if (isEventOverlapping(x, y, dayCount, patient ? drawnPatientEvents : drawnSeizures))
            continue;
        const bool inGap = m.beginTime > gapFrom && m.beginTime < gapTo;
        QColor colour = patient ? kPatientEvent : QColor(Qt::black);
        if (inGap)
            colour = kGapMarks;
        auto* symbol = new QwtSymbol(patient ? QwtSymbol::Ellipse : QwtSymbol::XCross, QBrush(Qt::NoBrush),
                                     QPen(colour, 2), QSize(5, 5));
        auto* marker = new QwtPlotMarker(QString());
        marker->setValue(x, y);
        marker->setSymbol(symbol);
        marker->setItemAttribute(QwtPlotItem::Legend, false);
        marker->attach(periodsChart);
        events.push_back(marker);
    }
}

// Spreads the daily counts over three pairs of curves, for the reference period, the gap and the
// current period. Each day adds two points of equal height, one day apart, which draws a step.
void SeizuresOverTimeWidget::updateRateCurves(const std::vector<int>& counts, const std::vector<bool>& noData,
                                              QDate refBegin, QDate refEnd, QDate curBegin, QDate)
{
    // With a reference period from 1 to 14 March and a current period from 20 March, refDays is 14
    // and gapDays is 5. Indices 0 to 13 are reference, 14 to 18 gap, and 19 is 20 March. Adjacent
    // periods give 0 gap days and overlapping ones a negative number, so then no day goes to the
    // gap.
    const int refDays = int(refBegin.daysTo(refEnd)) + 1;
    const int gapDays = int(refEnd.daysTo(curBegin)) - 1;
    QVector<QPointF> points[7];
    // The order must match the curves array at the end of this method, as both are indexed by the
    // same numbers.
    enum { GapCount, GapNoData, RefCount, RefNoData, CurCount, CurNoData, Baseline };
    auto step = [&points](int count, int none, double x, double v) {
        points[count] << QPointF(x, v) << QPointF(x + 1, v);
        // A height of exactly 0 means a day without data here, since zero counts on recorded days
        // were raised to 0.1. The dashed curve then shows at 0.1, and otherwise rests at 0 under
        // the baseline.
        const double n = v == 0 ? 0.1 : 0.0;
        points[none] << QPointF(x, n) << QPointF(x + 1, n);
    };
    for (int i = 0; i < int(counts.size()); ++i) {
        double v = counts[size_t(i)];
        const bool none = i < int(noData.size()) && noData[size_t(i)];
        // A recorded day without seizures gets a solid line just above the axis, which sets it
        // apart from a day without data.
        if (!none && v == 0)
            v = 0.1;
        if (i < refDays)
            step(RefCount, RefNoData, i, v);
        else if (gapDays > 0 && i < refDays + gapDays)
            step(GapCount, GapNoData, i, v);
        else
            step(CurCount, CurNoData, i, v);
        points[Baseline] << QPointF(i, 0) << QPointF(i + 1, 0);
    }
    QwtPlotCurve* curves[7] = {gapCount, gapNoData, refCount, refNoData, curCount, curNoData, baseline};
    for (int c = 0; c < 7; ++c)
        curves[c]->setSamples(points[c]);
}

// Places the begin and end marks and the labels above the chart, in axis units: days across, hours
// up. The mark width is an eightieth of the whole span, so marks look equally wide for short and
// long spans; 40 days give 0.5.
void SeizuresOverTimeWidget::updatePeriodMarkers(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    const double days = double(refBegin.daysTo(curEnd) + 1);
    const double w = days / 80.0;
    const double refDays = double(refBegin.daysTo(refEnd) + 1);
    const double curStart = double(refBegin.daysTo(curBegin));
    const double curDays = double(curBegin.daysTo(curEnd) + 1);
    const QSizeF size(w, 0.75);
    refBeginMark->setShape(createPlotShapePath(4, QPointF(0, 24.02), size, QPointF(0, 0), QSizeF()));
    // A reference period shorter than one mark would push the end mark past the left edge, so its
    // position is at least one mark width.
    refEndMark->setShape(createPlotShapePath(5, QPointF(std::max(refDays, w), 24.02), size, QPointF(0, 0), QSizeF()));
    curBeginMark->setShape(createPlotShapePath(4, QPointF(curStart, 24.02), size, QPointF(0, 0), QSizeF()));
    curEndMark->setShape(createPlotShapePath(5, QPointF(days, 24.02), size, QPointF(0, 0), QSizeF()));
    const double W = periodsChart->frameSize().width();
    referenceLabel->placeLabel(0, refDays, 24.1, W, refDays / days, W / 80);
    currentLabel->placeLabel(curStart, days, 24.1, W, curDays / days, W / 80);
}

void SeizuresOverTimeWidget::updateGapShading(int refLast, int gapSpan, int lastDay, double periodsRows, double rateRows)
{
    // The two shading rasters are created on the first refresh and reused afterwards, with just
    // their size, z value and matrix updated.
    if (!periodsGapRaster) {
        for (auto [raster, data, chart] : {std::tuple{&periodsGapRaster, &periodsGapData, periodsChart},
                                           std::tuple{&rateGapRaster, &rateGapData, rateChart}}) {
            *raster = new QwtPlotSpectrogram(QString());
            *data = new QwtMatrixRasterData();
            (*raster)->setColorMap(new QwtLinearColorMap(kTransparent, QColor(246, 246, 246, 217), QwtColorMap::RGB));
            (*raster)->setCachePolicy(QwtPlotRasterItem::NoCache);
            (*data)->setInterval(Qt::ZAxis, QwtInterval(0, 1));
            (*data)->setValueMatrix(QVector<double>{0.0}, 1);
            (*raster)->setData(*data);
            (*raster)->attach(chart);
        }
    }
    periodsGapData->setInterval(Qt::YAxis, QwtInterval(0, periodsRows));
    rateGapData->setInterval(Qt::YAxis, QwtInterval(0, rateRows));
    // Lifts the veil above the curves, markers and other rasters, so the whole gap looks faded.
    // The separators are added with 64 instead of 32 and stay on top of it.
    periodsGapRaster->setZ(periodsChart->itemList().size() + 32);
    rateGapRaster->setZ(rateChart->itemList().size() + 32);
    std::map<int, std::vector<bool>> periodsGap, rateGap;
    for (int d = 0; d < lastDay; ++d) {
        // Both bounds are exclusive. With the last reference day at index 13 and 6 days from there
        // to the current period, days 14 to 18 are shaded. Adjacent periods have a span of 1 and
        // shade nothing.
        const bool gap = refLast < d && d < refLast + gapSpan;
        periodsGap[d] = std::vector<bool>(size_t(std::max(1.0, periodsRows)), gap);
        rateGap[d] = std::vector<bool>(size_t(std::max(1.0, rateRows)), gap);
    }
    fillDayRaster(periodsGapData, periodsGap);
    fillDayRaster(rateGapData, rateGap);
}

// Adds a dotted vertical line at a day boundary. It is remembered in separators, so that the next
// refresh can delete it before drawing new ones.
void SeizuresOverTimeWidget::addPeriodSeparator(QwtPlot* chart, double x)
{
    auto* separator = new QwtPlotMarker(QString());
    separator->setLinePen(QPen(QBrush(Qt::black), 0.5, Qt::DotLine));
    separator->setLineStyle(QwtPlotMarker::VLine);
    separator->setValue(x, 0);
    separator->setZ(chart->itemList().size() + 64);
    separator->attach(chart);
    separator->setItemAttribute(QwtPlotItem::Legend, false);
    separators.push_back(separator);
}

// Makes both x axes equally long, so that a day lies at the same place in both charts. The lengths
// come from the last layout, so replot first. Once the spacer has a width, further calls do
// nothing unless forced.
void SeizuresOverTimeWidget::alignRatePlot(bool force)
{
    const int w = rateSpacer->geometry().width();
    if (w != 0 && !force)
        return;
    // The current spacer width is added back, so the result is the total width needed. If the rate
    // axis is 820 long without a spacer and the upper one 800, it is 20; with that spacer in
    // place, 800 + 20 - 800 gives 20 again.
    const int shift = int(rateXDraw->length() + w - periodsXDraw->length());
    if (shift == 0)
        return;
    rateLayout->removeItem(rateSpacer);
    delete rateSpacer;
    rateSpacer = new QSpacerItem(std::max(0, shift), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    rateLayout->addItem(rateSpacer, 0, 0, 1, 1);
    rateChart->replot();
}

// Reloads everything for the four dates, which are inclusive and in ascending order. The two
// integer arguments are not used. Returns false if init() has not provided a manager and charts.
bool SeizuresOverTimeWidget::refreshView(int, int, QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    if (!seizureDataManager || !periodsChart)
        return false;
    auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    // Without settings the interval passed to the event and count queries is 0.
    const int interval = settings ? getSingleSeizureInterval(*settings) : 0;
    const SeizureDataManager& m = *seizureDataManager;
    DaySlotMap recording, sleep, weekendSleep, weekendWake;
    // Each step feeds the next: sleep is derived from the recording, weekend sleep from the sleep.
    // The slots last 900 seconds, a quarter of an hour.
    m.calcRecordingSlots(refBegin, curEnd, 900, recording);
    m.calcSleepSlots(refBegin, curEnd, 900, recording, sleep);
    SeizureDataManager::calcWeekendSlots(refBegin, curEnd, 900, sleep, weekendSleep);
    std::vector<s_reportMarker> markers;
    m.getSeizuresAndDiaryEntries(SeizureDataManager::toPtime(refBegin, "00:00:00"),
                                 SeizureDataManager::toPtime(curEnd, "23:59:59"), interval, markers);
    const std::vector<int> counts = m.getSeizuresPerDay(refBegin, curEnd, interval);
    // The slots are reversed after the last calculation that reads them in their natural order,
    // and before the rasters and the weekend wake slots are made from them.
    reverseDaySlots(recording);
    reverseDaySlots(sleep);
    reverseDaySlots(weekendSleep);
    computeWeekendWakeSlots(weekendWake, weekendSleep, recording);
    fillDayRaster(recordingData, recording);
    fillDayRaster(weekendWakeData, weekendWake);
    fillDayRaster(sleepData, sleep);
    fillDayRaster(weekendSleepData, weekendSleep);
    updateEventMarkers(refBegin, refEnd, curBegin, curEnd, markers);
    // At least one seizure high: days without seizures would give the rate chart and its gap
    // shading an empty height, which a raster cannot draw.
    const int maxCount = counts.empty() ? 1 : std::max(1, *std::max_element(counts.begin(), counts.end()));
    std::vector<bool> noData;
    // A day counts as without data if not one of its slots was recorded.
    for (const auto& entry : recording)
        noData.push_back(std::find(entry.second.begin(), entry.second.end(), true) == entry.second.end());
    updateRateCurves(counts, noData, refBegin, refEnd, curBegin, curEnd);
    updatePeriodMarkers(refBegin, refEnd, curBegin, curEnd);

    double onsetRef = 0, offsetRef = 0, onsetCur = 0, offsetCur = 0;
    m.calcMeanNocturnalSleepTimes(refBegin, refEnd, onsetRef, offsetRef);
    m.calcMeanNocturnalSleepTimes(curBegin, curEnd, onsetCur, offsetCur);
    // Converts seconds after midnight to chart height: 82800 (23:00) gives 1 and 25200 (07:00)
    // gives 17.
    auto y = [](double v) { return std::fabs(24.0 - v / 3600.0); };
    auto line = [&y](QwtPlotCurve* curve, int from, int to, double v) {
        QVector<QPointF> points;
        for (int i = from; i <= to; ++i)
            points << QPointF(i, y(v));
        curve->setSamples(points);
    };
    // The lines run to the right edge of the period's last day, hence the extra day here and in
    // the end of the current period.
    const int refDays = int(refBegin.daysTo(refEnd)) + 1;
    line(refOnset, 0, refDays, onsetRef);
    line(refOffset, 0, refDays, offsetRef);
    line(curOnset, int(refBegin.daysTo(curBegin)), int(refBegin.daysTo(curEnd)) + 1, onsetCur);
    line(curOffset, int(refBegin.daysTo(curBegin)), int(refBegin.daysTo(curEnd)) + 1, offsetCur);

    periodsXDraw->setStartDate(refBegin);
    rateXDraw->setStartDate(refBegin);
    // Hides the upper chart's day labels by painting them in the background colour. The rate chart
    // below shows the days for both.
    periodsXDraw->setLabelColor(kScreenBackground);
    periodsChart->setAxisScale(QwtPlot::xBottom, 0, double(recording.size()), 1);
    periodsChart->setAxisScale(QwtPlot::yLeft, 0, 24, 0.25);
    rateChart->setAxisScale(QwtPlot::xBottom, 0, double(counts.size()), 1);
    rateChart->setAxisScale(QwtPlot::yLeft, 0, maxCount, 1);
    updateGapShading(int(refBegin.daysTo(refEnd)), int(refEnd.daysTo(curBegin)), int(refBegin.daysTo(curEnd)) + 1, 24,
                     maxCount);

    for (QwtPlotItem* item : separators) {
        item->detach();
        delete item;
    }
    separators.clear();
    const double H = refBegin.daysTo(refEnd) + 1, I = refBegin.daysTo(curBegin);
    if (I != H) {
        addPeriodSeparator(periodsChart, I);
        addPeriodSeparator(rateChart, I);
    }
    addPeriodSeparator(periodsChart, H);
    addPeriodSeparator(rateChart, H);
    periodsChart->replot();
    rateChart->replot();
    // Comes after the replots, which bring the axis lengths it compares up to date.
    alignRatePlot(false);
    return true;
}

// Besides the chart it recolours this whole widget, so no strip of the old colour is left around
// the charts. What has to stay invisible must follow the background: the x labels in the upper
// chart, the baseline in the lower one.
void SeizuresOverTimeWidget::setPlotBackground(QwtPlot* chart, QColor colour, bool periods)
{
    QPalette palette = chart->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(colour));
    setAutoFillBackground(true);
    chart->setAutoFillBackground(true);
    chart->setPalette(palette);
    setPalette(palette);
    chart->setCanvasBackground(QBrush(colour));
    if (periods) {
        periodsXDraw->setLabelColor(colour);
        periodsXDraw->invalidateLabels();
    } else {
        QPen pen;
        pen.setBrush(QBrush(colour));
        baseline->setPen(pen);
        baseline->setVisible(true);
    }
}

// The width and height are those of the picture. The view box has the widget's own size, so the
// drawing is scaled into the picture without a new layout.
void SeizuresOverTimeWidget::exportToSvg(const QString& fileName, int width, int height)
{
    if (!periodsChart)
        return;
    // Applies one look to both charts. The print and the screen call must come as a pair, with the
    // legend entries removed in between, because the screen look creates them anew.
    auto look = [this](int points, QColor background, bool print) {
        periodsXDraw->setFontPointSize(points);
        rateXDraw->setFontPointSize(points);
        periodsYDraw->setFontPointSize(points);
        rateYDraw->setFontPointSize(points);
        referenceLabel->updateLabel();
        currentLabel->updateLabel();
        setAxisTitles(periodsChart, QString(), timeOfDayTitle, points, false);
        setAxisTitles(rateChart, daysTitle, countTitle, points, print);
        if (!print)
            createLegendEntries();
        setPlotBackground(periodsChart, background, true);
        setPlotBackground(rateChart, background, false);
    };
    look(14, Qt::white, true);
    removeLegendEntries();
    periodsChart->replot();
    rateChart->replot();
    // Forced, because the larger fonts change the axis lengths although the spacer may already
    // have a width.
    alignRatePlot(true);
    // Lets pending layout and paint events run, so that the rendering below sees the print look.
    QCoreApplication::processEvents();

    QSvgGenerator generator;
    generator.setFileName(fileName);
    generator.setSize(QSize(width, height));
    generator.setViewBox(QRect(0, 0, this->width(), this->height()));
    generator.setTitle(QString());
    generator.setDescription(QString());
    QPainter painter;
    // If the file cannot be opened for painting, nothing is drawn, but the screen look below is
    // still restored.
    if (painter.begin(&generator)) {
        painter.setRenderHint(QPainter::Antialiasing);
        render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        painter.end();
    }

    // The same font size and background that initPlotAxes() sets up.
    look(8, kScreenBackground, false);
    periodsChart->replot();
    rateChart->replot();
    alignRatePlot(true);
    QCoreApplication::processEvents();
}
