#pragma once

// The dialog that shows the devices the host service has on record for a registered patient:
// the implant, the recorder units and the tablets. Asks the host afresh every time.

#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QVBoxLayout;

class MoreDeviceInfoDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MoreDeviceInfoDialog(QWidget* parent = nullptr);
    ~MoreDeviceInfoDialog() override;

    bool init();
    void retrieveDeviceInfo(const int patientID);

    DBConnectionArgs dbConnectionArgs;

    QLabel* titleLbl;
    QLabel* statusLbl;
    QWidget* moreDeviceInfoWidget;
    QVBoxLayout* implantIDLayout;
    QVBoxLayout* recorderUnitLayout;
    QVBoxLayout* tabletIDLayout;
    QPushButton* closeBtn;

    // The value labels of the last reply.
    QLabel* implantLabel() const { return implantValue; }
    const QList<QLabel*>& recorderLabels() const { return recorderValues; }
    const QList<QLabel*>& tabletLabels() const { return tabletValues; }

signals:
    void sig_sendGUIError();
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

private slots:
    void slot_closeBtnPressed();
    void slot_requestError(RequestTypes request, QString errorMessage);
    void slot_requestSent(RequestTypes request);
    void slot_getRequestSuccessDeviceInfo(s_DeviceInformation deviceInformation);

private:
    void clearValues();
    void shrinkToMinimumHeight();

    DatabaseQueryHandler databaseQueryHandler;
    HaldenHostClient haldenHostClient;
    int patientID = -1;
    QLabel* implantValue = nullptr;
    QList<QLabel*> recorderValues;
    QList<QLabel*> tabletValues;
};
