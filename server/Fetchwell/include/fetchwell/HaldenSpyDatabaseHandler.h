#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QMap>
#include <QObject>
#include <QString>

class HTTPErrorSender;

// The database side of the host's notifications: announced recordings become rows of
// vireonix_fileassociations with cacheState 1 under their cache path, announced system reports
// update the row the viewer created, old system reports are removed, patient-reported events
// become markers of the patient's session. Not thread-safe: called one operation at a time from
// the thread that owns the notification server. Uses its own connection "HaldenSpy".
class HaldenSpyDatabaseHandler : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HaldenSpyDatabaseHandler)

public:
    static const char* const kConnectionName;  // "HaldenSpy"
    static const char* const kEventMarkerType; // "Patient-reported event (App)"

    HaldenSpyDatabaseHandler(const DBConnectionArgs& args, const QString& fileCachePath);
    ~HaldenSpyDatabaseHandler() override;

    // Registers the announcement and every one still pending (in GUID and data identifier
    // order); true when all were handled. errorText is set on refusals and query failures.
    bool newFileFromHost(QString GUID, QString dataIdentifier, QString numberPackages, QString& errorText);
    void deleteOldSystemReports();
    bool newSystemReportFileFromHost(QString GUID, QString dataIdentifier, QString numberPackages);
    void newEventFromHost(QString GUID, QString eventText);

    bool openDatabase();
    QString getWorkerHostName();
    bool insertNewFileIntoDB(const QString& patientID, const QString& filepath, const QString& importHostName,
                             const QString& numberHTTPPackages);
    // A recording whose download failed here (cacheState 4) is downloaded again when announced again.
    bool announceAgainAfterLocalFault(const QString& patientID, const QString& filepath,
                                      const QString& numberHTTPPackages);
    // Ends the transaction of a recording row's write; a failure is logged and reported.
    bool endRecordingWrite(bool ok, const QString& error);
    bool updateNewSystemReportFileInDB(const QString& patientID, const QString& dataIdentifier,
                                       const QString& filePath, const QString& numberHTTPPackages);
    int checkMarkerTypeTable(QString markerTypeName);
    int getPrimKeyForMarkerTypeString(QString markerTypeName);

    // Announcements not yet registered: GUID -> data identifier -> package count.
    QMap<QString, QMap<QString, QString>> pendingAnnouncements() const { return pendingFiles; }
    DatabaseConn& connection() { return dbConnection; }

signals:
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

private:
    void report(const QString& message);
    bool beginTransaction();
    void endTransaction(bool success);
    QString resolvedPath(const QString& path);
    bool liesInFileCache(const QString& path, const QString& cacheRoot) const;

    DBConnectionArgs connectionArgs;
    QString fileCachePath;
    DatabaseConn dbConnection;
    QMap<QString, QMap<QString, QString>> pendingFiles;
    HTTPErrorSender* errorSender = nullptr;
};
