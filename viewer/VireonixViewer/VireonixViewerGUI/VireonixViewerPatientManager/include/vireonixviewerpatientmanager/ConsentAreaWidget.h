#pragma once

// The patient's consent area in the additional options: whether the host service holds the
// consent to send data and annotations, and the two-step withdrawal of it. The state label and
// the withdraw button are children laid out by the main window's form.

#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

class ConsentAreaWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ConsentAreaWidget(QWidget* parent);

    void setHostURL(QString url) { hostURL = url; }
    void setUserName(QString name) { userName = name; }
    void setPatientGUID(QString guid) { patientGUID = guid; }
    bool init();
    bool refresh();
    void setHostAvailable(bool available) { hostAvailable = available; }

    static const char* const kUnknownPixmap;
    static const char* const kGivenPixmap;
    static const char* const kRefusedPixmap;

    HaldenHostClient haldenHostClient;
    QString patientGUID;
    QLabel* stateLabel = nullptr;
    QPushButton* withdrawButton = nullptr;
    QString hostURL;
    QString userName;
    bool hostAvailable = false;
    bool revokeSendDataPending = false;
    bool revokeSendAnnotationsPending = false;

signals:
    void sig_sendGUIError();
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

private slots:
    void slot_withdrawRouteDataConsentBtnReleased();
    void slot_requestError(RequestTypes request, QString errorMessage);
    void slot_requestSent(RequestTypes request);
    void slot_sendRequestSuccessConsentStates(s_Consents consentStates);
    void slot_sendRequestSuccessRevokeConsent();

private:
    bool initializeWidgets();
    bool makeConnections();
    void setConsentStateUnknown();
};
