#pragma once

#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>

class QNetworkReply;
class QNetworkRequest;
class QSslCertificate;

// Reports errors of the system to the host service and forwards log lines to the HTTP
// logger. One process-wide sender, created and configured by getInstance from the main
// thread: the database location comes from the common configuration, the host address and
// the user name from the database's vireonix_globalSettings (read once), the TLS material
// from the settings below. Error reports are POSTed as JSON to
// <host>/haldenhost/api/v1/error?, log lines PUT to <logger>/logger?message=<encoded>, both
// over HTTPS with the client certificate; the host's certificate is verified, a failure is
// logged with its reason and nothing is ever sent in plain HTTP. Until configured, reports
// are dropped without a log line.
//
// Settings of the common configuration, group HaldenCommonConfig (read at configuration;
// changes take effect in a new process):
//   ClientCertificateFile        PKCS#12 file of the client certificate; a relative path is
//                                taken from the program folder. Default
//                                "Resources/Certificates/ClientCertificate.pfx".
//   ClientCertificatePassPhrase  its pass phrase in stored (encrypted) form; missing: the
//                                built-in default.
//   RootCertificateIssuer        text that the issuer of the client chain's root certificate
//                                contains (any letter case). Default "HaldenRoot".
//   RootCertificateFile          optional PEM file of root certificates trusted besides the
//                                system's store (installation data); relative paths as above.
class HTTPErrorSender : public QObject
{
    Q_OBJECT

public:
    static const char* const kClientCertificateFileSetting;
    static const char* const kClientCertificatePassPhraseSetting;
    static const char* const kRootCertificateIssuerSetting;
    static const char* const kRootCertificateFileSetting;
    static const char* const kDefaultClientCertificateFile;
    static const char* const kDefaultRootCertificateIssuer;
    static const char* const kErrorRoute;  // "/haldenhost/api/v1/error?"
    static const char* const kLoggerRoute; // "/logger?message="

    // The sender (null only while it does not exist). While it is not configured, each call
    // chooses the user-name key ("ServerUserName" for server programs, else
    // "ViewerUserName") and tries the configuration again; only the main thread configures.
    static HTTPErrorSender* getInstance(const bool server);
    // Deletes the sender and forgets its configuration (orderly shutdown and tests).
    static void destroyInstance();

    bool isConfigured() const;
    ~HTTPErrorSender() override;

public slots:
    void slot_sendHTTPLog(const QString& message);
    void slot_sendError(const QString& type, const QString& title, const QString& detail, const QString& instance);
    void slot_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void slot_requestFinished(QNetworkReply* reply);

private:
    HTTPErrorSender();

    static int configure();
    bool readSettingsFile();
    bool readHostURLFromDatabase();
    bool fetchHaldenHostName(QString& hostName);
    bool fetchHaldenHostPort(QString& hostPort);
    bool fetchHaldenUserName(const QString key, QString& userName);
    bool validateURL();
    bool setSslConfiguration(QNetworkRequest& request, QSslCertificate& clientCertificate);
    bool fetchSingleValue(const QString& settingKey, QString& value, QString& error, bool& queryFailed);
    bool fetchTrimmedValue(const QString& settingKey, QString& value, const char* failureText);
};
