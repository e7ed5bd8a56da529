#pragma once

// The report's sleep section: days, median nightly sleep figures with their shares, days with
// naps and the median nap for both periods with trend pictures, mirrored into the statistics
// block's row, and box plots of the nightly figures that also render into an SVG file in a
// print look.

#include <QColor>
#include <QDate>
#include <QStringList>
#include <QWidget>

#include <QtCharts/QChartGlobal>

#include <vector>

QT_CHARTS_BEGIN_NAMESPACE
class QBarCategoryAxis;
class QBoxPlotSeries;
class QBoxSet;
class QChart;
class QChartView;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

class QGridLayout;
class QLabel;
class QVBoxLayout;
class SeizureDataManager;

class QPainter;

class SleepStageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SleepStageWidget(QWidget* parent);
    ~SleepStageWidget() override;

    // The host's categories ("Sleep", "WASO", "REM", "N1", "N2", "N3", translated), before init.
    void setCategories(const QStringList& categories) { categoryNames = categories; }
    QStringList getCategories() const { return categoryNames; }
    bool init(SeizureDataManager* seizureDataManager);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);
    bool updateStatisticsData(QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin, QDate curPeriodEnd);
    // 0 sleep period time, 1 wake after sleep onset, 2 REM, 3 N1, 4 N2, 5 N3, 6 sleep time; else 3.
    int getTrend(int index) const;
    int getNapDaysPercentageTrend() const { return napDaysTrend; }
    int getMedianNapDurationTrend() const { return napDurationTrend; }
    void exportPlotToSvg(const QString& filePath, int width);

    // "8h 13m", "45m"; code: hours + minutes / 100.
    static QString formatDuration(double hours, double* code = nullptr);
    // The key of the box plots: a box with its whiskers over the captions of what they mark
    // (5th and 95th percentile, quartiles, median), drawn into area; the page and the PDF draw it.
    static void drawBoxPlotKey(QPainter* painter, const QRectF& area, const QFont& font);
    static QString formatDurationWithShare(double hours, double shareBase, bool withShare, double* code = nullptr);

    QtCharts::QChartView* chartView() const { return view; }
    QtCharts::QValueAxis* valueAxis() const { return axisY; }

private:
    bool initializeWidgets();
    void createChart();
    void removeChart();
    void initializePlotLegend();
    QtCharts::QBoxSet* createBoxSet(const QString& category, int period);
    int getSleepKind(const QString& category) const;
    void updateDurationRow(double refHours, double curHours, double refBase, double curBase, QLabel* refLabel,
                           QLabel* curLabel, QLabel* trendLabel, int& trend, bool withShare);
    void setPeriodLabelsColor(const QColor& color);

    int trends[7] = {0, 0, 0, 0, 0, 0, 0};
    int napDaysTrend = 0, napDurationTrend = 0;
    std::vector<QLabel*> referenceLabels;
    std::vector<QLabel*> currentLabels;

    QLabel *daysRef = nullptr, *daysCur = nullptr;
    QLabel* durationRef[7] = {}; // sleep period time, sleep time, WASO, REM, N1, N2, N3
    QLabel* durationCur[7] = {};
    QLabel* durationArrow[7] = {};
    QLabel *napDaysRef = nullptr, *napDaysCur = nullptr, *napDurationRef = nullptr, *napDurationCur = nullptr;
    QLabel *napDaysArrow = nullptr, *napDurationArrow = nullptr;
    QGridLayout* sleepStageInfoTableLayout = nullptr;
    QLabel* sleepStageLbl = nullptr;
    QLabel* legend[5] = {};
    QGridLayout* sleepStageLegendTableLayout = nullptr;
    QWidget* sleepStageDistributionPlot = nullptr;
    QVBoxLayout* sleepTitleLayout = nullptr;
    QLabel *refPeriodSleepStageDescLbl = nullptr, *curPeriodSleepStageDescLbl = nullptr;
    QGridLayout* sleepStageLayout = nullptr;
    QLabel *refMedianNocSleepSumLbl = nullptr, *curMedianNocSleepSumLbl = nullptr, *descMedianNocSleepSumLbl = nullptr,
           *arrowMedianNocSleepSumLbl = nullptr;

    QtCharts::QChartView* view = nullptr;
    QtCharts::QChart* chart = nullptr;
    SeizureDataManager* seizureDataManager = nullptr;
    QtCharts::QBoxPlotSeries* currentSeries = nullptr;
    QtCharts::QBoxPlotSeries* referenceSeries = nullptr;
    QtCharts::QBarCategoryAxis* axisX = nullptr;
    QtCharts::QValueAxis* axisY = nullptr;
    QStringList categoryNames;
};
