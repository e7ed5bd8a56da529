/*
 * Compares when seizures occur in two periods, on one polar chart per day and one per week. A
 * refresh turns counts per sector into shares, so that periods with different seizure totals can
 * be compared, and draws them as wedges with the usage lines. The lists, the series and the axes
 * exist once per chart, and the lists and series again once per period. The exports draw from the
 * same charts as the screen, so they show the values of the last refresh.
 */
#pragma once

// The report's seizure periodicity section: two polar charts, by time of day (eight three-hour
// sectors) and by weekday, with each period's share of seizures per sector as a wedge and its
// recording usage as a line, and the seizure totals above; each chart renders into an SVG file.

#include <QColor>
#include <QDate>
#include <QList>
#include <QWidget>

#include <QtCharts/QChartGlobal>

#include <vector>

// These macros open the QtCharts namespace. Declared outside it, the names would be different,
// global classes and would not match the QtCharts types used below.
QT_CHARTS_BEGIN_NAMESPACE
class QAreaSeries;
class QCategoryAxis;
class QChartView;
class QLineSeries;
class QPolarChart;
QT_CHARTS_END_NAMESPACE

class QGridLayout;
class QLabel;
class SeizureDataManager;

class SeizurePeriodicityWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SeizurePeriodicityWidget(QWidget* parent);
    ~SeizurePeriodicityWidget() override;

    bool init(SeizureDataManager* dataManager);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);
    bool updateSeizurePeriodicityValues(QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                                        QDate curPeriodEnd);
    void exportDailyPlotToSvg(const QString& filePath, int width, int height);
    void exportWeeklyPlotToSvg(const QString& filePath, int width, int height);
    // All four outputs have the same type, so the compiler cannot notice a swap. The order is
    // current before reference, first for the lines and then for the boxes, as drawDocument of the
    // PDF creator takes them.
    void getPlotLegendTexts(QString& curSampleLine, QString& refSampleLine, QString& curSampleBox,
                            QString& refSampleBox) const;

    QtCharts::QChartView* dailyChartView() const { return dailyView; }
    QtCharts::QChartView* weeklyChartView() const { return weeklyView; }
    // A share is a sector's part of its own period's seizures: two out of eight make a quarter,
    // whatever the other period's total is.
    QList<double> dailyShares(bool current) const { return current ? curDailyShares : refDailyShares; }
    QList<double> weeklyShares(bool current) const { return current ? curWeeklyShares : refWeeklyShares; }

private:
    // The three vectors run in parallel, with one index per sector. An area only refers to its two
    // boundary lines, so these must live as long as the area does.
    struct Wedges
    {
        std::vector<QtCharts::QLineSeries*> upper, lower;
        std::vector<QtCharts::QAreaSeries*> area;
    };

    bool initializeWidgets();
    void createPolarCharts();
    void createAxes();
    void createSectorSeries(Wedges& wedges, int count);
    // sectorCount sets the width of a wedge: eight sectors take 45 degrees of the circle each,
    // seven about 51.4.
    static void setSectorSeries(QtCharts::QLineSeries* upper, QtCharts::QLineSeries* lower, QtCharts::QAreaSeries* area,
                                double startAngle, double radius, int sectorCount, const QColor& colour);
    // A chart gives up ownership of a series that is removed from it, so whoever removes one must
    // also delete it.
    void removeDailySeries();
    void removeWeeklySeries();
    void updateSeizureNumberLabel(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd);
    // Serves both charts, so the chart, view and axes passed in one call must belong together.
    void exportPlot(QtCharts::QPolarChart* chart, QtCharts::QChartView* view, QtCharts::QCategoryAxis* angular,
                    QtCharts::QCategoryAxis* radial, const QString& filePath, int width, int height);

    SeizureDataManager* seizureDataManager = nullptr;
    // One entry per sector: eight in the daily lists, seven in the weekly ones.
    QList<double> curDailyUsage, refDailyUsage, curWeeklyUsage, refWeeklyUsage;
    QList<int> curDailyCounts, refDailyCounts, curWeeklyCounts, refWeeklyCounts;
    QList<double> curDailyShares, refDailyShares, curWeeklyShares, refWeeklyShares;
    QGridLayout* periodicityPlotLayout = nullptr;
    QLabel* seizureNumberLabel = nullptr;
    QLabel *refSampleLineDescLbl = nullptr, *curSampleLineDescLbl = nullptr, *refSampleBoxDescLbl = nullptr,
           *curSampleBoxDescLbl = nullptr;
    QtCharts::QPolarChart* dailyChart = nullptr;
    QtCharts::QPolarChart* weeklyChart = nullptr;
    // A chart view takes ownership of the chart it shows, so the chart must not be deleted
    // separately.
    QtCharts::QChartView* dailyView = nullptr;
    QtCharts::QChartView* weeklyView = nullptr;
    QtCharts::QCategoryAxis *dailyAngular = nullptr, *dailyRadial = nullptr, *weeklyAngular = nullptr,
                            *weeklyRadial = nullptr;
    QtCharts::QLineSeries *dailyRefLine = nullptr, *dailyCurLine = nullptr, *weeklyRefLine = nullptr,
                          *weeklyCurLine = nullptr;
    Wedges curDaily, refDaily, curWeekly, refWeekly;
};
