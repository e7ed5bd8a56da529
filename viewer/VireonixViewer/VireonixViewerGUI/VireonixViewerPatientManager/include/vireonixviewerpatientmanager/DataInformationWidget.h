#pragma once

// The data information box of the details pane: when the selected patient's recordings begin
// and currently end, how much data there is, up to when the markers were reviewed, how much
// data came after that, and the one-row data overview with its "analysed" legend icon.

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>
#include <vireonixviewerpatientmanagercore/RecordingCoverage.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QGroupBox>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>

class DBMarkersWatcher;
class DBPatientsWatcher;
class DBSessionsWorkedUpWatcher;
class QLabel;
class VireonixPlotGlobalTime;

class DataInformationWidget : public QGroupBox
{
    Q_OBJECT

public:
    explicit DataInformationWidget(QWidget* parent = nullptr);

    bool init(DBMarkersWatcher* markersWatcher);
    bool refresh();
    bool fillDataInformation();
    void resetUI();
    bool initializeWidgets();
    bool makeConnections();
    bool disconnectDataOverview();

    // "yyyy-MM-dd HH:mm:ss" (fractions cut); "D days h hours" of the whole hours.
    static QString dateText(const boost::posix_time::ptime& time);
    static QString durationText(const boost::posix_time::time_duration& duration);

    DBConnectionArgs dbConnectionArgs;
    DatabaseQueryHandler databaseQueryHandler;
    std::unique_ptr<RecordingCoverage> recordingCoverage;
    DBSessionsWorkedUpWatcher* sessionsWatcher = nullptr;
    DBMarkersWatcher* markersWatcher = nullptr;
    DBPatientsWatcher* patientsWatcher = nullptr;
    int patientID = -1;
    QLabel* startRecordingTimeLbl = nullptr;
    QLabel* endRecordingTimeLbl = nullptr;
    QLabel* availableAmountDataLbl = nullptr;
    QLabel* newDataSinceReviewLbl = nullptr;
    QLabel* dateOfLastReviewLbl = nullptr;
    VireonixPlotGlobalTime* globalTimePlot = nullptr;
    QLabel* dataAnalyzedLegendLbl = nullptr;
    boost::posix_time::ptime recordingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEnd{boost::posix_time::not_a_date_time};

signals:
    void sig_sendGUIError();

private slots:
    void slot_getAnalysisProgressStatus(bool isFinished, bool updateIsRequested);
};
