#pragma once

// The patient manager page. Until the page is built it carries only what the main window uses:
// the connection arguments, the host-service question, and the signals the window listens to.

#include <commonconfig/DBConnectionArgs.h>

#include <QFrame>
#include <QSet>
#include <QString>
#include <QStringList>

class DBMarkersWatcher;

class PatientManagerWidget : public QFrame
{
    Q_OBJECT

public:
    explicit PatientManagerWidget(QWidget* parent);

    // Keeps the watcher; true.
    bool init(DBMarkersWatcher* markersWatcher);
    void setDBConnectionArgs(const DBConnectionArgs& args) { dbConnectionArgs = args; }
    // True when the host-service address in the database's global settings is not empty.
    bool isHostConfigured();
    void setHostAvailable(bool available) { hostAvailable = available; }
    bool isHostAvailable() const { return hostAvailable; }
    void handlePatientsChanged(QSet<int> added, QSet<int> updated, QSet<int> removed);
    void disconnectDataOverview() {}

    DBConnectionArgs dbConnectionArgs;

signals:
    void sig_sendGUIError();
    void sig_sendErrorCode(int errorVal, QString IDStr, QString errorMsg);
    void sig_openFilesFromPatient(QStringList filesToOpen, int _actualPatientID, int _actualSessionWorkUpID,
                                  QString refElec, QString patientWindowTitleAppendix);
    void sig_openReportView(int patientID);

private:
    DBMarkersWatcher* markersWatcher = nullptr;
    bool hostAvailable = false;
};
