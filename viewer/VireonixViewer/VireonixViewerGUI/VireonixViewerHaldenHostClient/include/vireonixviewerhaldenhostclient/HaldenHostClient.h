#pragma once

// The viewer's HTTPS client of the host service: ten requests under
// <host>/haldenhost/api/v1, each answered by exactly one signal (its success signal with the
// parsed reply, or sig_sendError). Every request carries the client certificate of the common
// configuration (httpsGetSSlConfig: HaldenCommonConfig/ClientCertificateFile and its stored
// pass phrase) and verifies the host's certificate and name; a host URL that is not https
// fails every request before anything is sent. Each reply is handled as the request that sent
// it, whatever else is in flight. GUI thread only; nothing blocks.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QSslConfiguration;

enum RequestTypes : int {
    NONE = 0,
    REQUEST_GUID = 1,
    REQUEST_PASSCODE = 2,
    REQUEST_CONSENTSTATE = 3,
    REQUEST_DISCONNECTGUID = 4,
    REQUEST_REVOKECONSENT = 5,
    REQUEST_DEVICEINFO = 6,
    REQUEST_DELETEPATIENT = 7,
    REQUEST_SENDLOGS = 8,
    REQUEST_PROVISIONSTATUS = 9,
    REQUEST_SYSTEMREPORT = 10
};

// Consent states: 0 none received, 1 "Given", 2 "Rejected".
struct s_Consents
{
    int routeDataToClinic = 0;
    int sendDataToHalden = 0;
    int sendAnnotationsToHalden = 0;
};

struct s_DeviceInformation
{
    QString implantId;
    QStringList edPIds;
    QStringList edMIds;
    QStringList tabletIds;
};

struct s_ProvisionStatus
{
    QString hospitalName;
    bool isProvisioned = false;
};

Q_DECLARE_METATYPE(RequestTypes)
Q_DECLARE_METATYPE(s_Consents)
Q_DECLARE_METATYPE(s_DeviceInformation)
Q_DECLARE_METATYPE(s_ProvisionStatus)

class HaldenHostClient : public QObject
{
    Q_OBJECT

public:
    static const char* const kApiRoot; // "/haldenhost/api/v1"

    explicit HaldenHostClient(QObject* parent = nullptr);
    ~HaldenHostClient() override;

    // Scheme, host, ":" and port ("https://host:443"), or empty when no host is configured.
    void setHostURL(QString url) { hostURL = url; }
    // The user name sent in the header "username" (decrypted by the owner).
    void setUserName(QString name) { userName = name; }
    // PKCS#12 file of the client certificate; empty (the default): the common configuration's.
    void setCertificatePath(QString path) { certificatePath = path; }
    bool init();

    void requestGUID();
    void requestPassCode(const QString guid, const QString implantId);
    void requestConsentStates(const QString guid);
    void requestDisconnectGUID(const QString guid);
    void requestRevokeConsent(const QString guid, const QString consentType);
    void requestDeviceInfo(const QString guid);
    void requestDeletePatient(const QString guid);
    void requestSendLogFiles(QByteArray data);
    void requestProvisionStatus();
    void requestSendSystemReport(const QString& guid, const QString& from, const QString& to);

    // The type's name; "NONE" for 0, unknown values and whenever no request is pending.
    QString requestTypeToString(RequestTypes type) const;
    // The name of a request type, whether or not one is pending ("NONE" for 0 and unknown values).
    static QString requestTypeName(RequestTypes type);

    bool createNetworkRequest(const RequestTypes type, const QString path, QNetworkRequest& request, bool plainText);
    bool createSSLConfiguration(QSslConfiguration& configuration);
    bool parseConsentType(const QByteArray data, s_Consents& consents, QString& errorMessage);
    bool parseDeviceInfo(const QByteArray data, s_DeviceInformation& deviceInfo, QString& errorMessage);
    bool parseProvisionStatus(const QByteArray data, s_ProvisionStatus& status, QString& errorMessage);

    QList<RequestTypes> pendingRequests() const { return requestsInProgress; }

signals:
    void sig_sendRequest(RequestTypes request);
    void sig_sendError(RequestTypes request, QString errorMessage);
    void sig_sendRequestSuccessGUID(QString GUID);
    void sig_sendRequestSuccessPassCode(QString passCode);
    void sig_sendRequestSuccessConsentStates(s_Consents consents);
    void sig_sendRequestSuccessDisconnect();
    void sig_sendRequestSuccessRevokeConsent();
    void sig_sendRequestSuccessDeviceInfo(s_DeviceInformation deviceInfo);
    void sig_sendRequestSuccessDeletePatient();
    void sig_sendRequestSuccessLogResult(QString resultStr);
    void sig_sendSuccessProvisionStatus(s_ProvisionStatus provisionStatus);
    void sig_sendRequestSuccessSystemReport(QString dataIdentifier);

private slots:
    void slot_requestFinished(QNetworkReply* reply);
    void slot_sslErrors(QNetworkReply* reply, QList<QSslError> errors);

private:
    enum class Method { Get, Post, Delete };
    // One request: query items are percent-encoded values.
    void issue(RequestTypes type, Method method, const QString& route, const QList<QPair<QString, QString>>& query,
               const QByteArray* body, bool plainText, const QString& sentLog);
    void removeOne(RequestTypes type);
    void handleFailure(QNetworkReply* reply, RequestTypes type);
    void handleSuccess(QNetworkReply* reply, RequestTypes type);

    QList<RequestTypes> requestsInProgress;
    QByteArray emptyPostData;
    QNetworkAccessManager* networkAccessManager = nullptr;
    QString hostURL;
    QString userName;
    QString certificatePath;
    QString lastErrorMessage;
};
