#pragma once

// Asks the host service to prepare a system report of one patient for a period of days (first
// and last day in two calendars); on the host's answer it follows the download in the download
// dialog. Frameless and modal; its owner keeps one instance.

#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QDialog>
#include <QPair>

class QCalendarWidget;
class QPushButton;

class SystemReportDateSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SystemReportDateSelectionDialog(QWidget* parent);

    bool init(const DBConnectionArgs& args);
    void setPatientID(int id) { patientID = id; }

    QCalendarWidget* calendarWidget = nullptr;
    QCalendarWidget* calendarWidget2 = nullptr;
    QPushButton* cancelBtn = nullptr;
    QPushButton* requestReportBtn = nullptr;
    DatabaseQueryHandler databaseQueryHandler;
    HaldenHostClient haldenHostClient;
    int patientID = -1;

private slots:
    void slot_sendReportBtnPressed();
    void slot_sendRequestSuccessSystemReport(QString dataIdentifier);
    void slot_receivedErrorFromHaldenHost(RequestTypes type, QString errorMessage);
    void slot_beginDateSelectionChanged();

private:
    void setupUi();

    DBConnectionArgs connectionArgs;
    QPair<QString, QString> requestedPeriod; // first day and exclusive end of the last request
};
