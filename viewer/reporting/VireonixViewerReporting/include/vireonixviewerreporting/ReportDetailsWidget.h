#pragma once

// The report's details host: initialises and refreshes, in a fixed order, the seizure
// periodicity, seizures-over-time, exemplar EEG, nocturnal seizures and sleep sections, and
// stops at the first that fails.

#include <QDate>
#include <QString>
#include <QWidget>

class NocturnalSleepWidget;
class ReportMarkersWidget;
class SeizureDataManager;
class SeizurePeriodicityWidget;
class SeizuresOverTimeWidget;
class SleepStageWidget;

class ReportDetailsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportDetailsWidget(QWidget* parent);

    bool init(SeizureDataManager* seizureDataManager);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);

    // The sections' exports and values for the PDF report.
    void exportPeriodicityDailyPlotToSvg(const QString& filePath, int width, int height);
    void exportPeriodicityWeeklyPlotToSvg(const QString& filePath, int width, int height);
    void getPeriodicityPlotLegendTexts(QString& curSampleLine, QString& refSampleLine, QString& curSampleBox,
                                       QString& refSampleBox) const;
    void exportSeizuresOverTimeToSvg(const QString& filePath, int width, int height);
    void exportNocturnalSleepPlotToSvg(const QString& filePath, int width);
    int getNocturnalSleepTrend(int row) const;
    void exportSleepStagePlotToSvg(const QString& filePath, int width);
    int getSleepStageTrend(int row) const;
    int getNapDaysPercentageTrend() const;
    int getMedianNapDurationTrend() const;

signals:
    void sig_sendGUIError();

private:
    bool initializeWidgets();
    bool makeConnections();

    SeizurePeriodicityWidget* seizurePeridiocityPlotsWidget = nullptr;
    SeizuresOverTimeWidget* seizuresOverTimeWidget = nullptr;
    ReportMarkersWidget* markerEEGsWidget = nullptr;
    SeizureDataManager* seizureDataManager = nullptr;
    SleepStageWidget* sleepStageWidget = nullptr;
    NocturnalSleepWidget* nocturnalSleepWidget = nullptr;
};
