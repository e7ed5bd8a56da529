#pragma once

#include <commonconfig/DBConnectionArgs.h>

#include <QString>
#include <QThread>

class HaldenSpyDatabaseHandler;
class HTTPErrorSender;
class HTTPServerRequestHandler;
class HttpListener;
class QSettings;

// The file manager's own HTTPS server, through which the host service announces recordings and
// system reports, asks for the server logs and the device information and reports patient
// events. The thread runs only an idle event loop; the object and everything it creates stay in
// the creating (application) thread, where the notifications are turned into database work.
//
// Settings of the configuration file given to init, group VireonixServer: SpyHost, SpyPort (the
// listening address and port), ServerCertificateFile, ServerCertificatePassPhrase,
// HostCACertificateFile (the TLS material, see the connection pool), EventKey and EventIV (the
// stored forms of the Base64 texts of the event route's AES-256 key and initialisation vector).
// Without a usable certificate the server does not listen (no plain HTTP).
class HaldenSpy : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(HaldenSpy)

public:
    static const char* const kEventKeySetting; // "EventKey"
    static const char* const kEventIvSetting;  // "EventIV"

    explicit HaldenSpy(HTTPErrorSender* errorSender);
    ~HaldenSpy() override;

    bool init(const DBConnectionArgs& args, const QString& fileCachePath, const QString& configFilePath);

    bool isListening() const;
    quint16 serverPort() const; // 0 when not listening
    HaldenSpyDatabaseHandler* databaseHandler() const { return dbHandler; }
    HttpListener* listener() const { return httpListener; }

signals:
    void sig_thereAreNewFilesToDownload();
    void sig_thereAreNewSystemReportToDownload();
    void sig_sendHTTPLog(QString message);
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);
    // Verdicts for the request handler, each naming its notification.
    void sig_sendError(QString error, quint64 notificationId);
    void sig_sendOK(quint64 notificationId);
    void sig_sendSystemReportOK(quint64 notificationId);
    void sig_sendServerLogFiles();

public slots:
    void slot_newFileFromHost(QString GUID, QString dataIdentifier, QString numberPackages, quint64 notificationId);
    void slot_newSystemReportFromHost(QString GUID, QString dataIdentifier, QString numberPackages,
                                      quint64 notificationId);
    void slot_newEventFromHost(QString GUID, QString eventText);

protected:
    void run() override;

private:
    bool fail(const QString& logText, const QString& reportText);

    HTTPServerRequestHandler* requestHandler = nullptr;
    HttpListener* httpListener = nullptr;
    HaldenSpyDatabaseHandler* dbHandler = nullptr;
    HTTPErrorSender* errorSender;
    QSettings* settings = nullptr;
};
