#pragma once

// The report's nocturnal seizures section: seizures during nocturnal sleep by sleep state for
// both periods in a table with trend pictures, mirrored into the statistics block's row, and a
// horizontal bar chart of the six state counts that also renders itself into an SVG file in a
// print look.

#include <QColor>
#include <QDate>
#include <QStringList>
#include <QWidget>

#include <QtCharts/QChartGlobal>

#include <map>
#include <vector>

QT_CHARTS_BEGIN_NAMESPACE
class QBarCategoryAxis;
class QBarSet;
class QChart;
class QChartView;
class QHorizontalBarSeries;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

class QGridLayout;
class QLabel;
class SeizureDataManager;

class NocturnalSleepWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NocturnalSleepWidget(QWidget* parent);
    ~NocturnalSleepWidget() override;

    // The host's categories ("Sleep", "WASO", "REM", "N1", "N2", "N3", translated), before init;
    // shown reversed on the chart.
    void setCategories(const QStringList& categories);
    QStringList getCategories() const { return hostCategories; }
    bool init(SeizureDataManager* seizureDataManager);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);
    bool updateStatisticsData(QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin, QDate curPeriodEnd);
    // 0 total, 1 wake, 2 REM, 3 N1, 4 N2, 5 N3, 6 nocturnal; 3 for any other row.
    int getTrend(int category) const;
    void exportPlotToSvg(const QString& filePath, int width);

    QtCharts::QChartView* chartView() const { return view; }
    QtCharts::QValueAxis* valueAxis() const { return axisX; }

private:
    bool initializeWidgets();
    void createChart();
    void updateChart();
    void initializePlotLegend();
    void setPeriodLabelsColor(const QColor& color);

    QStringList displayCategories;
    QStringList hostCategories;
    QStringList stateKeys;
    std::map<QString, int> referenceCounts;
    std::map<QString, int> currentCounts;
    SeizureDataManager* seizureDataManager = nullptr;
    bool legendInitialised = false;
    int singleSeizureInterval = 60;
    std::vector<QLabel*> referenceLabels;
    std::vector<QLabel*> currentLabels;
    int trends[7] = {0, 0, 0, 0, 0, 0, 0};

    QLabel* nocturnalSleepLbl = nullptr;
    QLabel *refLbl = nullptr, *curLbl = nullptr;
    QLabel* refValue[7] = {};
    QLabel* curValue[7] = {};
    QLabel* trendPic[7] = {};
    QWidget* nocturnalSleepPlotWidget = nullptr;
    QGridLayout* nocturnalSleepPlotLayout = nullptr;
    QLabel *refTextNocturnalPlotLegendLbl = nullptr, *refIconNocturnalPlotLegendLbl = nullptr;
    QLabel *curTextNocturnalPlotLegendLbl = nullptr, *curIconNocturnalPlotLegendLbl = nullptr;
    QLabel *descNocSeizuresSumLbl = nullptr, *refNocSeizuresSumLbl = nullptr, *curNocSeizuresSumLbl = nullptr,
           *arrowNocSeizuresSumLbl = nullptr;

    QtCharts::QBarSet* currentSet = nullptr;
    QtCharts::QBarSet* referenceSet = nullptr;
    QtCharts::QHorizontalBarSeries* series = nullptr;
    QtCharts::QChart* chart = nullptr;
    QtCharts::QChartView* view = nullptr;
    QtCharts::QBarCategoryAxis* axisY = nullptr;
    QtCharts::QValueAxis* axisX = nullptr;
};
