/*
 * Declares a dialog that holds its database query handler and host client by value, so both live
 * exactly as long as the dialog. Private slots take the outcome of a request: sent, failed, or
 * succeeded with a GUID, a passcode or a disconnect. Errors leave through two signals, a plain one
 * for the GUI and one with the details of an HTTP error.
 */
#pragma once

// The dialog that pairs a patient with the host service one request at a time (register,
// passcode with its QR code) or takes a connected patient offline.

#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QDialog>

// Only pointers to these are held, so code that uses the widgets has to include their headers
// itself.
class QLabel;
class QLineEdit;
class QPushButton;
class QRCodeWidget;

class ConnectPatientDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectPatientDialog(QWidget* parent = nullptr);

    bool init();
    void connectPatient(const int patientID);

    DBConnectionArgs dbConnectionArgs;

    QLabel* connectPatientTitleLbl;
    QLabel* statusLbl;
    QRCodeWidget* qrCodeWidget;
    QLabel* passCodeDescLbl;
    QLineEdit* passCodeLineEdit;
    QLabel* errorLbl;
    QPushButton* cancelBtn;

signals:
    void sig_sendGUIError();
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

private slots:
    void slot_cancelBtnPressed();
    void slot_requestError(RequestTypes request, QString errorMessage);
    void slot_requestSent(RequestTypes request);
    void slot_getRequestSuccessGUID(QString GUID);
    void slot_getRequestSuccessPassCode(QString passCode);
    void slot_getRequestSuccessDisconnect();

private:
    bool getImplantID(QString& implantID);
    void appendStatus(const QString& line);
    void shrinkToMinimumHeight();

    DatabaseQueryHandler databaseQueryHandler;
    HaldenHostClient haldenHostClient;
    int patientID = -1;
    QString GUID;
};
