#pragma once

// The report page. Until the page is built it carries only what the main window uses.

#include <commonconfig/DBConnectionArgs.h>

#include <QFrame>
#include <QSet>
#include <QString>

class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;

class ReportWidget : public QFrame
{
    Q_OBJECT

public:
    explicit ReportWidget(QWidget* parent);

    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher);
    void refreshView(int patientID) { currentPatientID = patientID; }
    // While the page shows: its patient removed aborts the report.
    void handlePatientsChanged(QSet<int> added, QSet<int> updated, QSet<int> removed);

    DBConnectionArgs dbConnectionArgs;

signals:
    void sig_sendGUIError();
    void sig_abort(QString errorMsg);

private:
    int currentPatientID = -1;
};
