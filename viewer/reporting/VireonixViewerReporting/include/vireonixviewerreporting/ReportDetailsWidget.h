#pragma once

// The report's details host: initialises and refreshes, in a fixed order, the seizure
// periodicity, seizures-over-time, exemplar EEG, nocturnal seizures and sleep sections, and
// stops at the first that fails.

#include <QDate>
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
