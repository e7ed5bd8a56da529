#pragma once

#include "HttpRequestHandler.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>

// The routes of the file manager's HTTPS server under "/vireonix/api/v1/". A recording or
// system report announcement waits for its own verdict: every forwarded announcement carries a
// notification id, and the verdict names it; a verdict for an id no longer waited for is dropped.
class HTTPServerRequestHandler : public HttpRequestHandler
{
    Q_OBJECT
    Q_DISABLE_COPY(HTTPServerRequestHandler)

public:
    static constexpr int kVerdictWaits = 100;     // waits of one second each
    static constexpr int kMaxEventBodyBytes = 512; // the decryption area
    static const char* const kDeviceIdentifier;    // our UDI-DI (GS1, 14 digits)
    static const char* const kBadRequestText;

    explicit HTTPServerRequestHandler(QObject* parent = nullptr);
    ~HTTPServerRequestHandler() override;

    void service(HttpRequest& request, HttpResponse& response) override;

    // Key and initialisation vector of the event route, as stored forms of their Base64 texts.
    void setEventKeys(const QString& storedKey, const QString& storedIv);

    static bool fromJson(const QByteArray& decrypted, QString& GUID, QString& eventTime);
    // The host's UTC time stamp as local database time text; empty when it does not match.
    static QString toLocalEventTime(const QString& utcText);
    static QByteArray httpDate();

signals:
    void sig_newFileFromHost(QString GUID, QString dataIdentifier, QString numberPackages, quint64 notificationId);
    void sig_newSystemReportFromHost(QString GUID, QString dataIdentifier, QString numberPackages,
                                     quint64 notificationId);
    void sig_receivedServerLogFilesRequest();
    void sig_newEventFromHost(QString GUID, QString eventText);

private slots:
    void slot_error(QString error, quint64 notificationId);
    void slot_newFileOK(quint64 notificationId);
    void slot_newSystemReportFileOK(quint64 notificationId);

private:
    enum Verdict { NoVerdict = 0, VerdictOk = 1, VerdictError = 2 };

    QString readParameter(HttpRequest& request, HttpResponse& response, const QByteArray& camelCase,
                          const QByteArray& lowerCase, bool& ok);
    void badRequest(HttpResponse& response);
    bool readAnnouncement(HttpRequest& request, HttpResponse& response, QString& GUID, QString& dataIdentifier,
                          QString& numberPackages);
    quint64 registerNotification();
    Verdict awaitVerdict(quint64 notificationId);
    void setVerdict(quint64 notificationId, Verdict verdict);
    bool decryptEvent(const QByteArray& cipherText, QByteArray& plainText);

    void newRecording(HttpRequest& request, HttpResponse& response);
    void newSystemReport(HttpRequest& request, HttpResponse& response);
    void logRequest(HttpResponse& response);
    void deviceInformation(HttpResponse& response);
    void patientEvent(HttpRequest& request, HttpResponse& response);
    void notFound(HttpRequest& request, HttpResponse& response);

    QMutex verdictMutex;
    QWaitCondition verdictArrived;
    QHash<quint64, Verdict> waiting; // notifications waiting for their verdict
    std::atomic<quint64> nextNotificationId{1};
    QMutex keyMutex;
    QString storedEventKey;
    QString storedEventIv;
};
