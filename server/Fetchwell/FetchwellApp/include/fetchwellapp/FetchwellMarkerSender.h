#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

// Sends the markers of the patients analysed within the last sending interval to the host:
// one "markerData.json" document per patient (split into numbered packages when it exceeds
// five times MaxServerRequestSize), each zipped alone, Base64-encoded and posted to
// "/haldenhost/api/v1/eeg/result". Lives in the main thread; a run blocks it while it reads
// the database and writes its transient files in the data folder.
class FetchwellMarkerSender : public QObject
{
    Q_OBJECT

public:
    static const char* const kResultRoute; // "/haldenhost/api/v1/eeg/result"

    FetchwellMarkerSender(const DBConnectionArgs& args, const QString& hostURL, const QString& userName,
                          const double& intervalHours, const int& maxServerRequestSize);
    ~FetchwellMarkerSender() override;

    bool initServerConnections();

    bool selectMarkerData(QList<QByteArray>& packages);
    bool getSessionForPatient(const QString& patientID, QStringList& sessions);
    void sendMarkerDataToHalden(const QList<QByteArray>& packages);
    void zipAndEncodeFileData(const QString& jsonPath, QString& encoded);
    bool requestSendMarker(const QString& encoded);

    // The folder of "<name>.ini" in the machine data folder's "Velk".
    static QString settingsFolderPath(const QString& settingsName);

    // Exposed for tests: the pieces of a document.
    static QString localToUtcText(const QString& localText);
    static QJsonObject markerObject(const QString& typeName, const QString& begin, const QString& end,
                                    const QString& rating, const QString& timeSpent, const QString& stageAlgorithm,
                                    const QString& stageUser);
    static QList<QByteArray> splitDocument(const QJsonObject& fileInfo, const QJsonArray& markers, int textLength,
                                           int maxPackageSize);
    // Offset of local time from UTC at `moment`, in hours.
    static double timeZoneHours(const QDateTime& moment);

public slots:
    void slot_sendMarkers();
    void slot_replyReceived(QNetworkReply* reply);
    void slot_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

private:
    bool failQuery(const QString& error);
    void endTransaction(bool commit);

    DatabaseConn connection;
    DBConnectionArgs connectionArgs;
    QString hostURL;
    QString userName;
    QNetworkAccessManager* networkManager = nullptr;
    double intervalSeconds = 0.0;
    int maxPackageSize = 0;
    bool inTransaction = false;
};
