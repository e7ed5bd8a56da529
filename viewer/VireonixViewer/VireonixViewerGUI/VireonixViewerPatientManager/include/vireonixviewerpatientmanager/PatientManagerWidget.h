#pragma once

// The patient manager page: search, column chooser, create button, the patients table and the
// details pane of the selected patient. It passes the database arguments and the watchers down,
// turns an open request into the recordings to open, keeps the column choice, reads whether
// the host service is configured and forwards whether it is reachable.

#include <commonconfig/DBConnectionArgs.h>

#include <QFrame>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class DBMarkersWatcher;
class DBPatientsWatcher;
class DBSessionsWorkedUpWatcher;
class PatientDetailsWidget;
class PatientsTableView;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

class PatientManagerWidget : public QFrame
{
    Q_OBJECT

public:
    explicit PatientManagerWidget(QWidget* parent);

    bool init(DBMarkersWatcher* markersWatcher);
    bool initSelectColumnsWidget();
    bool readHaldenHostConfiguration(QString& hostAddress);
    void setDBConnectionArgs(const DBConnectionArgs& args) { dbConnectionArgs = args; }
    // True when the host-service address read by init is not empty.
    bool isHostConfigured() { return !hostAddress.isEmpty(); }
    void setHostAvailable(bool available);
    bool isHostAvailable() const { return hostAvailable; }
    void handlePatientsChanged(QSet<int> added, QSet<int> updated, QSet<int> removed);
    bool disconnectDataOverview();

    DBConnectionArgs dbConnectionArgs;
    DBPatientsWatcher* patientsWatcher = nullptr;
    DBSessionsWorkedUpWatcher* sessionsWatcher = nullptr;
    QPushButton* clearSearchBtn = nullptr;
    QLineEdit* searchLineEdit = nullptr;
    QToolButton* selectColumns = nullptr;
    QToolButton* createPatientBtn = nullptr;
    PatientsTableView* patientsTableView = nullptr;
    PatientDetailsWidget* patientDetailsWidget = nullptr;
    QMenu* columnMenu = nullptr;
    QList<QAction*> columnActions;
    QString hostAddress;
    int currentPatientID = -1;

signals:
    void sig_sendGUIError();
    void sig_openFilesFromPatient(QStringList filesToOpen, int _actualPatientID, int _actualSessionWorkUpID,
                                  QString refElec, QString patientWindowTitleAppendix);
    void sig_sendErrorCode(int errorVal, QString IDStr, QString errorMsg);
    void sig_openReportView(int patientID);
    void sig_isHaldenAvailable(bool isAvailable);

public slots:
    void slot_showPatientDetails(int patientID);
    void slot_openPatient(int patientID);

private slots:
    void slot_clearSearchBtnReleased();
    void slot_searchLineEditTextEdited(QString text);
    void slot_searchLineEditFinished();
    void slot_createPatientBtnReleased();
    void slot_updateColumnVisibilityOfPatientsTable(bool);
    void slot_finalizeInit();

private:
    bool hostAvailable = false;
};
