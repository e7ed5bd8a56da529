#pragma once

// The details pane of the selected patient: the information, data information and additional
// options boxes with the title, the toggle of the additional options and the report rule.

#include <commonconfig/DBConnectionArgs.h>

#include <QDate>
#include <QWidget>

class AdditionalOptionsWidget;
class DBMarkersWatcher;
class DataInformationWidget;
class PatientInformationWidget;
class QLabel;
class QPushButton;

class PatientDetailsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PatientDetailsWidget(QWidget* parent = nullptr);

    bool init(DBMarkersWatcher* markersWatcher);
    bool refresh();
    void setHostAvailable(bool available);
    bool disconnectDataOverview();

    // True when the report page may open: more than two calendar days between the dates.
    static bool reportAllowed(const QDate& begin, const QDate& end);

    DBConnectionArgs dbConnectionArgs;
    int patientID = -1;
    PatientInformationWidget* patientInformationWidget = nullptr;
    DataInformationWidget* dataInformationWidget = nullptr;
    AdditionalOptionsWidget* additionalOptionsWidget = nullptr;
    QPushButton* showAdditionalOptionsBtn = nullptr;
    QLabel* detailsPatientDescLbl = nullptr;
    int titleIconHeight = 0;

signals:
    void sig_sendGUIError();
    void sig_refreshPatientsOverview();
    void sig_openPatient(int patientID);
    void sig_openReportView(int patientID);

private slots:
    void slot_showAdditionalOptionsBtnToggled(bool toggleState);
    void slot_openReportView(int patientID);

private:
    bool initializeWidgets();
    bool makeConnections();
};
