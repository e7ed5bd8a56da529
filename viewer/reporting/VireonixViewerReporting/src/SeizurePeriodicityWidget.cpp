/*
 * Draws two polar charts, one by time of day in eight sectors and one by weekday in seven, that
 * compare a reference period with a current one: usage as lines, seizure shares as wedges. init()
 * must succeed first; it finds the form's labels and builds charts, axes and empty series. Each
 * refreshView() then takes the series off the charts, asks the data manager for usage and counts,
 * refills the same series objects and adds them back. Series belong to a chart only while they are
 * on it, which shapes both the refresh and the destructor. Export borrows the on-screen chart,
 * lays it out at a fixed size, renders it to SVG and puts the screen's layout back.
 */
#include <vireonixviewerreporting/SeizurePeriodicityWidget.h>

#include <vireonixviewerreporting/ReportStatisticsWidget.h>

#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <commonconfig/CommonConfig.h>

#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QSvgGenerator>

#include <QtCharts/QAreaSeries>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPolarChart>

QT_CHARTS_USE_NAMESPACE

namespace {

// The wedge fills have alpha 178 of 255, about 70 % opaque, so where a reference and a current
// wedge overlap both stay visible.
const QColor kReferenceWedges(0, 59, 109, 178);
const QColor kCurrentWedges(5, 191, 205, 178);
const QColor kWedgeBorder(240, 240, 240, 255);
const QColor kReferenceLine(75, 118, 153, 255);
const QColor kCurrentLine(80, 210, 220, 255);
// The smallest side of a chart view on screen.
constexpr int kMinimumChartSize = 200;
// Height of an exported chart's layout: a file of any size shows the same picture, its 14-point
// labels in proportion to the circle.
constexpr double kExportLayoutHeight = 540.0;

QFont pointFont(int points, bool bold = false)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Lays a chart out at a geometry of its own now. No events are processed in between: the
// chart's view would give the chart its own size again.
void layOutAt(QPolarChart* chart, const QRectF& geometry)
{
    chart->setGeometry(geometry);
    if (QGraphicsLayout* layout = chart->layout()) {
        // invalidate() drops the cached arrangement, so that activate() really recomputes it at
        // once instead of leaving it to a later layout event.
        layout->invalidate();
        layout->activate();
    }
}

} // namespace

SeizurePeriodicityWidget::SeizurePeriodicityWidget(QWidget* parent) : QWidget(parent)
{
}

// Ownership decides the order here. A chart deletes the series and axes it holds, so the series
// are first taken off and then deleted one by one; deleting them while still on a chart would
// leave the chart to deal with dead objects. The null checks cover a widget whose init() stopped
// before the charts existed.
SeizurePeriodicityWidget::~SeizurePeriodicityWidget()
{
    if (dailyChart)
        removeDailySeries();
    if (weeklyChart)
        removeWeeklySeries();
    for (Wedges* w : {&curDaily, &refDaily, &curWeekly, &refWeekly}) {
        // The area goes before its two boundary lines, since it holds pointers to them.
        for (QAreaSeries* a : w->area)
            delete a;
        for (QLineSeries* l : w->upper)
            delete l;
        for (QLineSeries* l : w->lower)
            delete l;
    }
    for (QLineSeries* l : {dailyRefLine, dailyCurLine, weeklyRefLine, weeklyCurLine})
        delete l;
    // Axes never added to a chart (no refresh yet) are the widget's own.
    for (auto [chart, axis] : {std::pair{dailyChart, dailyAngular}, std::pair{dailyChart, dailyRadial},
                               std::pair{weeklyChart, weeklyAngular}, std::pair{weeklyChart, weeklyRadial}})
        if (chart && axis && !chart->axes().contains(axis))
            delete axis;
    // The views go last, because the axis check above still reads the charts.
    delete dailyView; // with its chart and axes
    delete weeklyView;
}

// Keeps the pointer without taking ownership: the manager is not deleted here and must outlive
// every later refresh. The form's child widgets must already exist, as they are looked up by
// object name.
bool SeizurePeriodicityWidget::init(SeizureDataManager* dataManager)
{
    seizureDataManager = dataManager;
    if (!initializeWidgets()) {
        qCritical().noquote() << "SeizurePeriodicityWidget::init() - Function initializeWidgets() returned with error.";
        return false;
    }
    return true;
}

// Meant to run once per widget: createSectorSeries() appends to the wedge lists and the chart
// pointers are overwritten. All labels are checked before anything is created, so a failed lookup
// leaves no charts behind, and refreshView() recognises that state by the null dailyChart.
bool SeizurePeriodicityWidget::initializeWidgets()
{
    periodicityPlotLayout = findChild<QGridLayout*>(QStringLiteral("periodicityPlotLayout"));
    seizureNumberLabel = findChild<QLabel*>(QStringLiteral("seizureNumberLabel"));
    refSampleLineDescLbl = findChild<QLabel*>(QStringLiteral("refSampleLineDescLbl"));
    curSampleLineDescLbl = findChild<QLabel*>(QStringLiteral("curSampleLineDescLbl"));
    refSampleBoxDescLbl = findChild<QLabel*>(QStringLiteral("refSampleBoxDescLbl"));
    curSampleBoxDescLbl = findChild<QLabel*>(QStringLiteral("curSampleBoxDescLbl"));
    if (!periodicityPlotLayout || !seizureNumberLabel || !refSampleLineDescLbl || !curSampleLineDescLbl
        || !refSampleBoxDescLbl || !curSampleBoxDescLbl) {
        qCritical().noquote() << "SeizurePeriodicityWidget::initializeWidgets() - findChild<OBJ> returned with NULL.";
        return false;
    }
    createPolarCharts();
    createAxes();
    dailyRefLine = new QLineSeries();
    weeklyRefLine = new QLineSeries();
    dailyCurLine = new QLineSeries();
    weeklyCurLine = new QLineSeries();
    dailyRefLine->setColor(kReferenceLine);
    weeklyRefLine->setColor(kReferenceLine);
    dailyCurLine->setColor(kCurrentLine);
    weeklyCurLine->setColor(kCurrentLine);
    weeklyRefLine->setName(tr("Ref. period usage[%]"));
    weeklyCurLine->setName(tr("Curr. period usage[%]"));
    // The counts 8 and 7 must match the loops in refreshView(), which index the wedge lists
    // directly.
    createSectorSeries(curDaily, 8);
    createSectorSeries(curWeekly, 7);
    createSectorSeries(refDaily, 8);
    createSectorSeries(refWeekly, 7);
    dailyView = new QChartView(dailyChart);
    weeklyView = new QChartView(weeklyChart);
    dailyView->setRenderHint(QPainter::Antialiasing);
    weeklyView->setRenderHint(QPainter::Antialiasing);
    for (QChartView* view : {dailyView, weeklyView}) {
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        view->setMinimumSize(kMinimumChartSize, kMinimumChartSize);
    }
    periodicityPlotLayout->addWidget(dailyView, 0, 0);
    periodicityPlotLayout->addWidget(weeklyView, 0, 1);
    // The form's column of the charts has no stretch: the legend's column would take the width
    // and the charts keep only their size hint. The charts' column takes what the legend leaves.
    if (auto* grid = qobject_cast<QGridLayout*>(periodicityPlotLayout->parent())) {
        const int index = grid->indexOf(periodicityPlotLayout);
        int row = 0, column = 0, rows = 0, columns = 0;
        // indexOf() gives -1 when the layout is not an item of this grid; the stretches then stay
        // as they are.
        if (index >= 0) {
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            for (int c = 0; c < grid->columnCount(); ++c)
                grid->setColumnStretch(c, c == column ? 1 : 0);
        }
    }
    return true;
}

void SeizurePeriodicityWidget::createPolarCharts()
{
    dailyChart = new QPolarChart();
    weeklyChart = new QPolarChart();
    dailyChart->setTitle(tr("Daily"));
    weeklyChart->setTitle(tr("Weekly"));
    for (QPolarChart* chart : {dailyChart, weeklyChart}) {
        QFont title = chart->font();
        title.setBold(true);
        chart->setTitleFont(title);
        // The built-in legend stays hidden; its explanations are labels of the form, which
        // getPlotLegendTexts() hands out.
        chart->legend()->setAlignment(Qt::AlignRight);
        chart->legend()->hide();
        chart->setContentsMargins(0, 0, 0, 0);
        // Transparent on screen, so the view's own background shows; exportPlot() switches the
        // background on for the file only.
        chart->setBackgroundVisible(false);
    }
}

// The axes only draw the grid and the labels. No series is attached to them, so each series is
// scaled by the range of its own points, and those points must span what the axis shows. A change
// of range here needs a matching change in setSectorSeries() or in the fill step of refreshView().
void SeizurePeriodicityWidget::createAxes()
{
    dailyAngular = new QCategoryAxis();
    dailyAngular->setRange(0, 360);
    const char* const hours[] = {"3am", "6am", "9am", "12pm", "3pm", "6pm", "9pm", "12am"};
    // Each label sits on the end of its 45-degree step: "3am" at 45, "12pm" at 180, and "12am" at
    // 360, which is the same spot as 0.
    for (int i = 0; i < 8; ++i)
        dailyAngular->append(tr(hours[i]), (i + 1) * 45);
    dailyAngular->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    weeklyAngular = new QCategoryAxis();
    weeklyAngular->setRange(0, 7);
    const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // One unit is a seventh of the circle, so "Mon" stands at 1, about 51.4 degrees, and "Sun" at
    // 7, the full turn.
    for (int i = 0; i < 7; ++i)
        weeklyAngular->append(tr(days[i]), i + 1);
    // The radius runs to 102, and the "100 %" label is placed on that outer edge. The usage lines
    // carry a point at 102 to get the same scale.
    for (QCategoryAxis** radial : {&dailyRadial, &weeklyRadial}) {
        *radial = new QCategoryAxis();
        (*radial)->setRange(0, 102);
        (*radial)->setStartValue(0);
        (*radial)->append(QStringLiteral("25 %"), 25);
        (*radial)->append(QStringLiteral("50 %"), 50);
        (*radial)->append(QStringLiteral("75 %"), 75);
        (*radial)->append(QStringLiteral("100 %"), 102);
        (*radial)->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    }
}

// Entries with the same index in the three lists form one wedge. The objects stay empty here and
// are reused by every refresh.
void SeizurePeriodicityWidget::createSectorSeries(Wedges& wedges, int count)
{
    for (int i = 0; i < count; ++i) {
        wedges.upper.push_back(new QLineSeries());
        wedges.lower.push_back(new QLineSeries());
        wedges.area.push_back(new QAreaSeries());
    }
}

// Describes one wedge as the outline of an area, in degrees and percent. With 8 sectors a step is
// 4.5 degrees, so the wedge starting at 90 gets arc points at 90, 94.5 and so on up to 135, all at
// the given radius. Points are joined by straight lines, hence ten short steps to make the arc
// look round.
void SeizurePeriodicityWidget::setSectorSeries(QLineSeries* upper, QLineSeries* lower, QAreaSeries* area,
                                               double startAngle, double radius, int sectorCount, const QColor& colour)
{
    const double step = 360.0 / sectorCount / 10.0;
    upper->clear();
    // This point fixes the radial scale at 0 to 100. Without it the largest radius would be the
    // wedge's own share, and a share of 20 would fill the circle just as 80 does.
    upper->append(0, 100);
    // Radius 0 is the centre at any angle, so the line from here to the first arc point is the
    // wedge's straight side.
    upper->append(0, 0);
    upper->append(startAngle, radius);
    for (int k = 1; k <= 10; ++k)
        upper->append(startAngle + k * step, radius);
    // Returns to the centre and stretches the angular range to the full 0 to 360; otherwise the
    // wedge would be spread over the whole circle.
    upper->append(360, 0);
    lower->clear();
    lower->append(0, 0);
    area->setColor(colour);
    area->setBorderColor(kWedgeBorder);
}

// removeSeries() hands ownership back to the widget, which is why the series survive for the next
// refresh. series() returns a list of its own, so removing entries does not disturb the loop.
void SeizurePeriodicityWidget::removeDailySeries()
{
    for (QAbstractSeries* s : dailyChart->series())
        dailyChart->removeSeries(s);
}

void SeizurePeriodicityWidget::removeWeeklySeries()
{
    for (QAbstractSeries* s : weeklyChart->series())
        weeklyChart->removeSeries(s);
}

// Fills the usage, count and share lists for both periods. The caller must have checked the data
// manager and emptied the lists. The calls are chained with ||, so the first failure skips the
// rest and can leave some lists filled and others empty.
bool SeizurePeriodicityWidget::updateSeizurePeriodicityValues(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    const SeizureDataManager& m = *seizureDataManager;
    if (!m.calcUsagePeriodCurrent(true, curBegin, curEnd, curDailyUsage, curWeeklyUsage)
        || !m.calcUsagePeriodReference(true, refBegin, refEnd, refDailyUsage, refWeeklyUsage)
        || !m.calcUsagePeriodCurrent(false, curBegin, curEnd, curDailyUsage, curWeeklyUsage)
        || !m.calcUsagePeriodReference(false, refBegin, refEnd, refDailyUsage, refWeeklyUsage)) {
        qCritical().noquote() << "SeizurePeriodicityWidget::updateSeizurePeriodicityValues() - Function calcUsagePeriod() "
                                 "returned with error.";
        return false;
    }
    if (!m.calcSeizures(true, curBegin, curEnd, curDailyCounts, curWeeklyCounts)
        || !m.calcSeizures(false, curBegin, curEnd, curDailyCounts, curWeeklyCounts)
        || !m.calcSeizures(true, refBegin, refEnd, refDailyCounts, refWeeklyCounts)
        || !m.calcSeizures(false, refBegin, refEnd, refDailyCounts, refWeeklyCounts)) {
        qCritical().noquote() << "SeizurePeriodicityWidget::updateSeizurePeriodicityValues() - Function calcSeizures() "
                                 "returned with error.";
        return false;
    }
    // The shares are derived from the counts, so this has to follow all the calcSeizures() calls.
    // They become the radii of the wedges.
    SeizureDataManager::calcPercentages(curDailyCounts, curDailyShares);
    SeizureDataManager::calcPercentages(curWeeklyCounts, curWeeklyShares);
    SeizureDataManager::calcPercentages(refDailyCounts, refDailyShares);
    SeizureDataManager::calcPercentages(refWeeklyCounts, refWeeklyShares);
    return true;
}

// Rebuilds both charts for the given periods; the two leading ints do not affect the result. The
// order matters: series off, lists cleared, data fetched, points filled, boundaries set, series
// added. A series takes its scale from its points when it is added, so filling it comes first.
bool SeizurePeriodicityWidget::refreshView(int, int, QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    if (!seizureDataManager || !dailyChart) {
        qCritical().noquote() << "SeizurePeriodicityWidget::refreshView() - updateSeizurePeriodicityValues() fails.";
        return false;
    }
    // Needed on every refresh, as a chart refuses a series it already holds.
    removeDailySeries();
    removeWeeklySeries();
    for (QList<double>* l : {&curDailyUsage, &refDailyUsage, &curWeeklyUsage, &refWeeklyUsage, &curDailyShares,
                             &refDailyShares, &curWeeklyShares, &refWeeklyShares})
        l->clear();
    for (QList<int>* l : {&curDailyCounts, &refDailyCounts, &curWeeklyCounts, &refWeeklyCounts})
        l->clear();
    // On failure the charts stay without series, while the label keeps its previous text.
    if (!updateSeizurePeriodicityValues(refBegin, refEnd, curBegin, curEnd)) {
        qCritical().noquote() << "SeizurePeriodicityWidget::refreshView() - updateSeizurePeriodicityValues() fails.";
        return false;
    }
    // Values are placed at x = 0, 1, 2 and so on, and the largest index becomes the full turn:
    // with 9 values, index 2 lies at 2/8 of the circle, 90 degrees. The extra points at 0 and 102
    // hold the radial scale to that of the axis, however small the values are.
    auto fill = [](QLineSeries* line, const QList<double>& values) {
        line->clear();
        line->append(0, 0);
        for (int i = 0; i < values.size(); ++i)
            line->append(i, values[i]);
        line->append(0, 102);
    };
    fill(dailyRefLine, refDailyUsage);
    fill(dailyCurLine, curDailyUsage);
    fill(weeklyRefLine, refWeeklyUsage);
    fill(weeklyCurLine, curWeeklyUsage);
    dailyChart->addSeries(dailyCurLine);
    dailyChart->addSeries(dailyRefLine);
    weeklyChart->addSeries(weeklyCurLine);
    weeklyChart->addSeries(weeklyRefLine);
    const double weekStep = 360.0 / 7.0;
    // value(i) yields 0 for an index beyond the list, so a short share list gives a wedge of no
    // size instead of an out-of-range access.
    for (int i = 0; i < 8; ++i)
        setSectorSeries(refDaily.upper[i], refDaily.lower[i], refDaily.area[i], i * 45.0, refDailyShares.value(i), 8,
                        kReferenceWedges);
    for (int i = 0; i < 7; ++i)
        setSectorSeries(refWeekly.upper[i], refWeekly.lower[i], refWeekly.area[i], i * weekStep, refWeeklyShares.value(i),
                        7, kReferenceWedges);
    for (int i = 0; i < 8; ++i)
        setSectorSeries(curDaily.upper[i], curDaily.lower[i], curDaily.area[i], i * 45.0, curDailyShares.value(i), 8,
                        kCurrentWedges);
    for (int i = 0; i < 7; ++i)
        setSectorSeries(curWeekly.upper[i], curWeekly.lower[i], curWeekly.area[i], i * weekStep, curWeeklyShares.value(i),
                        7, kCurrentWedges);
    // The boundaries must be in place before the areas are added below, since the area's range is
    // read from them.
    for (Wedges* w : {&refDaily, &curDaily, &refWeekly, &curWeekly})
        for (size_t i = 0; i < w->area.size(); ++i) {
            w->area[i]->setUpperSeries(w->upper[i]);
            w->area[i]->setLowerSeries(w->lower[i]);
        }
    // Reference wedges are added before the current ones, so the current period is painted on top.
    for (QAreaSeries* a : refWeekly.area)
        weeklyChart->addSeries(a);
    for (QAreaSeries* a : curWeekly.area)
        weeklyChart->addSeries(a);
    for (QAreaSeries* a : refDaily.area)
        dailyChart->addSeries(a);
    for (QAreaSeries* a : curDaily.area)
        dailyChart->addSeries(a);
    updateSeizureNumberLabel(refBegin, refEnd, curBegin, curEnd);
    // The axes are added at the first refresh and then stay, as only series are removed. From that
    // moment the chart owns them, which the destructor tests in the same way.
    if (!dailyChart->axes().contains(dailyAngular))
        dailyChart->addAxis(dailyAngular, QPolarChart::PolarOrientationAngular);
    if (!dailyChart->axes().contains(dailyRadial))
        dailyChart->addAxis(dailyRadial, QPolarChart::PolarOrientationRadial);
    if (!weeklyChart->axes().contains(weeklyAngular))
        weeklyChart->addAxis(weeklyAngular, QPolarChart::PolarOrientationAngular);
    if (!weeklyChart->axes().contains(weeklyRadial))
        weeklyChart->addAxis(weeklyRadial, QPolarChart::PolarOrientationRadial);
    // The section keeps following its page: a size frozen here (at a first refresh of a hidden
    // or not yet laid out page) would shrink the charts to a point for good.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    return true;
}

void SeizurePeriodicityWidget::updateSeizureNumberLabel(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    // Without settings the interval passed to the seizure count is 0.
    const int interval = settings ? getSingleSeizureInterval(*settings) : 0;
    // A period without recording says so in place of its count.
    auto total = [&](QDate begin, QDate end) {
        // Both boundary days count in full: a period of a single day runs from 00:00:00 to
        // 23:59:59 of that day.
        const auto from = SeizureDataManager::toPtime(begin, "00:00:00"), to = SeizureDataManager::toPtime(end, "23:59:59");
        // Keeps "nothing was recorded" apart from "recorded, but no seizures", which shows as 0.
        if (seizureDataManager->calcUsage(from, to).total_seconds() <= 0)
            return ReportStatisticsWidget::noRecordingText();
        return QString::number(seizureDataManager->countSeizures(from, to, interval));
    };
    seizureNumberLabel->setText(tr("Reference period total electrographic seizures") + QStringLiteral(" (100%) = ")
                                + total(refBegin, refEnd) + QStringLiteral("\n")
                                + tr("Current period total electrographic seizures") + QStringLiteral(" (100%) = ")
                                + total(curBegin, curEnd));
}

void SeizurePeriodicityWidget::exportDailyPlotToSvg(const QString& filePath, int width, int height)
{
    exportPlot(dailyChart, dailyView, dailyAngular, dailyRadial, filePath, width, height);
}

void SeizurePeriodicityWidget::exportWeeklyPlotToSvg(const QString& filePath, int width, int height)
{
    exportPlot(weeklyChart, weeklyView, weeklyAngular, weeklyRadial, filePath, width, height);
}

// Writes the chart itself, not a copy, so everything changed for the file has to be set back
// before returning. The checks that can return early therefore come before the first change. A
// file that cannot be written is only logged; the caller gets no result.
void SeizurePeriodicityWidget::exportPlot(QPolarChart* chart, QChartView* view, QCategoryAxis* angular,
                                          QCategoryAxis* radial, const QString& filePath, int width, int height)
{
    if (!chart || !view)
        return;
    // A side given as 0 is derived from the other at a ratio of 1.043, cut to whole pixels: height
    // 500 gives width 521, width 800 gives height 767. If both are 0 the width stays 0 and the
    // check below rejects it, as it does negative sizes.
    if (width == 0)
        width = int(height * 1.043);
    else if (height == 0)
        height = int(width / 1.043);
    if (width <= 0 || height <= 0) {
        qWarning().noquote() << "SeizurePeriodicityWidget::exportPlot() - no picture of" << width << "x" << height
                             << "pixels is written.";
        return;
    }
    view->setBackgroundBrush(QBrush(Qt::white));
    angular->setLabelsFont(pointFont(14));
    radial->setLabelsFont(pointFont(14));
    chart->setBackgroundVisible(true);
    chart->setTitleFont(pointFont(14, true));
    // The file's chart is laid out at a size of its own, whatever the screen's chart measures;
    // the screen's layout comes back afterwards.
    QCoreApplication::processEvents();
    // Read after the pending events have run, so a resize still in the queue is already part of
    // the geometry restored at the end.
    const QRectF onScreen = chart->geometry();
    // Has the file's proportions at a fixed height: 521 x 500 pixels become about 562.7 x 540
    // units. The view box maps these units to the file's size, so in a file 1080 pixels high one
    // unit covers two pixels.
    const QRectF area(0, 0, kExportLayoutHeight * width / height, kExportLayoutHeight);
    layOutAt(chart, area);
    QSvgGenerator generator;
    generator.setFileName(filePath);
    // At the resolution SVG readers assume, the file's size reads back in pixels as written.
    generator.setResolution(90);
    generator.setSize(QSize(width, height));
    generator.setViewBox(area);
    generator.setTitle(QString());
    generator.setDescription(QString());
    QPainter painter;
    if (painter.begin(&generator)) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(area, Qt::white);
        // Source and target have the same size after layOutAt(), so the chart is drawn without
        // distortion.
        chart->scene()->render(&painter, area, chart->geometry(), Qt::KeepAspectRatio);
        // Ending the painter completes the SVG, while the generator still exists and before the
        // chart is laid out for the screen again.
        painter.end();
    } else {
        qWarning().noquote() << "SeizurePeriodicityWidget::exportPlot() - cannot write" << filePath;
    }
    // Runs whether or not the file could be opened, so a failed export does not leave the screen
    // with the file's layout.
    layOutAt(chart, onScreen);
    chart->setBackgroundVisible(false);
    // These are fixed values, not ones saved before the export, so a different screen font or
    // background has to be entered here too.
    angular->setLabelsFont(pointFont(8));
    radial->setLabelsFont(pointFont(8));
    chart->setTitleFont(pointFont(8, true));
    view->setBackgroundBrush(QBrush(QColor(240, 240, 240, 255)));
    QCoreApplication::processEvents();
}

// Gives the texts that explain lines and wedges, for use next to an exported picture that has no
// legend. A label not found yields an empty string. All four outputs are QString, so swapped
// arguments would compile unnoticed: current line, reference line, current box, reference box.
void SeizurePeriodicityWidget::getPlotLegendTexts(QString& curSampleLine, QString& refSampleLine, QString& curSampleBox,
                                                  QString& refSampleBox) const
{
    curSampleLine = curSampleLineDescLbl ? curSampleLineDescLbl->text() : QString();
    refSampleLine = refSampleLineDescLbl ? refSampleLineDescLbl->text() : QString();
    curSampleBox = curSampleBoxDescLbl ? curSampleBoxDescLbl->text() : QString();
    refSampleBox = refSampleBoxDescLbl ? refSampleBoxDescLbl->text() : QString();
}
