#pragma once

// The additional options box of the details pane: the consent area and the button that opens
// the system-report request dialog for the shown patient.

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QGroupBox>

#include <memory>

class ConsentAreaWidget;
class DBPatientsWatcher;
class QToolButton;
class SystemReportDateSelectionDialog;

class AdditionalOptionsWidget : public QGroupBox
{
    Q_OBJECT

public:
    explicit AdditionalOptionsWidget(QWidget* parent = nullptr);
    ~AdditionalOptionsWidget() override;

    bool init(DBPatientsWatcher* patientsWatcher);
    bool refresh();
    void setHostAvailable(bool available);
    void setSendSystemLogVisible(bool visible);

    DBConnectionArgs dbConnectionArgs;
    DatabaseQueryHandler databaseQueryHandler;
    DBPatientsWatcher* patientsWatcher = nullptr;
    int patientID = -1;
    ConsentAreaWidget* consentAreaWidget = nullptr;
    QToolButton* sendSystemLogBtn = nullptr;
    // Made and initialised on the first press; a dialog whose init failed is discarded.
    std::unique_ptr<SystemReportDateSelectionDialog> systemReportDialog;

signals:
    void sig_sendGUIError();

private slots:
    void slot_sendSystemLogBtnReleased();

private:
    bool initializeWidgets();
    bool makeConnections();
};
