#pragma once

// The report's seizures-over-time section: a periods chart with one column per day from the
// reference period's first day to the current period's last (recorded, sleep and weekend
// quarter hours, seizure and patient-event marks, average sleep lines, period marks and names,
// a legend) above a chart of seizures per day; the days between the periods faded, the periods
// separated. Renders itself into an SVG file in a print look.

#include <QColor>
#include <QDate>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

class QGridLayout;
class QSpacerItem;
class QwtLegend;
class QwtMatrixRasterData;
class QPainter;
class QwtPlot;
class QwtPlotCurve;
class QwtPlotItem;
class QwtPlotMarker;
class QwtPlotShapeItem;
class QwtPlotSpectrogram;
class QwtSymbol;
class ReportHistogramTimeScaleDraw;
class ReportScaleDraw;
class SeizureDataManager;
class SeizurePeriodsLabel;
struct s_reportMarker;

class SeizuresOverTimeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SeizuresOverTimeWidget(QWidget* parent);
    ~SeizuresOverTimeWidget() override;

    bool init(SeizureDataManager* dataModel);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);
    void exportToSvg(const QString& fileName, int width, int height);

    // The legend's entries in their order: weekdays, weekend, no data, electrographic seizure,
    // patient-reported event, average nocturnal sleep onset/offset.
    enum LegendEntry { WeekdaysEntry, WeekendEntry, NoDataEntry, SeizureEntry, PatientEventEntry, AverageSleepEntry };
    // Draws the symbol of a legend entry as the chart draws it, scaled to `area` (for the PDF's
    // legend row; the screen's legend is 10 pixels high).
    static void drawLegendSymbol(QPainter* painter, LegendEntry entry, const QRectF& area);

    QwtPlot* periodsPlot() const { return periodsChart; }
    QwtPlot* ratePlot() const { return rateChart; }
    const std::vector<QwtPlotItem*>& eventMarkers() const { return events; }
    const std::vector<QwtPlotItem*>& separatorItems() const { return separators; }

private:
    void initPeriodsPlot();
    void initRatePlot();
    void initPlotAxes(QwtPlot* chart, ReportHistogramTimeScaleDraw*& xDraw, ReportScaleDraw*& yDraw,
                      const QString& xTitle, const QString& yTitle, bool timeOfDayLabels);
    static void setAxisTitles(QwtPlot* chart, const QString& xTitle, const QString& yTitle, int pointSize,
                              bool yTitleAlignLeft);
    void createDayRaster(QwtPlotSpectrogram*& raster, QwtMatrixRasterData*& data, QColor colour0, QColor colour1);
    void createRateCurve(QwtPlotCurve*& curve, QColor colour, bool dashed);
    void createLegendEntries();
    void removeLegendEntries();
    QwtSymbol* createLegendSymbol(float scale, int style, int size, Qt::BrushStyle brushStyle, QColor brushColour,
                                  int penWidth, QColor penColour) const;
    QwtSymbol* createTwoColourLegendSymbol(float scale, int size, QColor left, QColor right) const;
    QwtPlotMarker* addLegendEntry(QwtSymbol* symbol, const QString& title, double x, double y, bool inLegend);
    void createPeriodMarkers();
    void createAverageSleepCurves();

    static void fillDayRaster(QwtMatrixRasterData* data, const std::map<int, std::vector<bool>>& map);
    static void reverseDaySlots(std::map<int, std::vector<bool>>& map);
    static void computeWeekendWakeSlots(std::map<int, std::vector<bool>>& result,
                                        std::map<int, std::vector<bool>> weekendSleep,
                                        std::map<int, std::vector<bool>> recording);
    void updateEventMarkers(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd,
                            const std::vector<s_reportMarker>& markers);
    static bool isEventOverlapping(double x, double y, int dayCount, std::map<double, double>& drawn);
    void updateRateCurves(const std::vector<int>& counts, const std::vector<bool>& noData, QDate refBegin, QDate refEnd,
                          QDate curBegin, QDate curEnd);
    void updatePeriodMarkers(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd);
    void updateGapShading(int refLast, int gapSpan, int lastDay, double periodsRows, double rateRows);
    void addPeriodSeparator(QwtPlot* chart, double x);
    void alignRatePlot(bool force);
    void setPlotBackground(QwtPlot* chart, QColor colour, bool periods);

    QwtPlot* periodsChart = nullptr;
    QwtPlot* rateChart = nullptr;
    SeizureDataManager* seizureDataManager = nullptr;
    QGridLayout* periodsLayout = nullptr;
    QwtPlotSpectrogram *recordingRaster = nullptr, *weekendSleepRaster = nullptr, *sleepRaster = nullptr,
                       *weekendWakeRaster = nullptr;
    QwtMatrixRasterData *recordingData = nullptr, *weekendSleepData = nullptr, *sleepData = nullptr,
                        *weekendWakeData = nullptr;
    QwtLegend* legend = nullptr;
    QwtPlotShapeItem *refBeginMark = nullptr, *refEndMark = nullptr, *curBeginMark = nullptr, *curEndMark = nullptr;
    ReportScaleDraw *periodsYDraw = nullptr, *rateYDraw = nullptr;
    ReportHistogramTimeScaleDraw *periodsXDraw = nullptr, *rateXDraw = nullptr;
    std::vector<QwtPlotMarker*> legendEntries; // events, seizure, no data, weekend, weekdays, average sleep
    QwtPlotCurve *gapCount = nullptr, *gapNoData = nullptr, *refCount = nullptr, *refNoData = nullptr,
                 *curCount = nullptr, *curNoData = nullptr, *baseline = nullptr;
    QwtPlotCurve *refOnset = nullptr, *refOffset = nullptr, *curOnset = nullptr, *curOffset = nullptr;
    QGridLayout* rateLayout = nullptr;
    QSpacerItem* rateSpacer = nullptr;
    std::vector<QwtPlotItem*> events;
    std::map<double, double> drawnSeizures;
    std::map<double, double> drawnPatientEvents;
    std::vector<QwtPlotItem*> separators;
    QwtPlotSpectrogram *periodsGapRaster = nullptr, *rateGapRaster = nullptr;
    QwtMatrixRasterData *periodsGapData = nullptr, *rateGapData = nullptr;
    QString timeOfDayTitle, daysTitle, countTitle;
    SeizurePeriodsLabel *referenceLabel = nullptr, *currentLabel = nullptr;
};
