#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>

#include <vector>

class ResultReader;

struct sleepMarker
{
    QString beginTime;
    QString endTime;
    QString comment;
    QString markerType;
    QString sleepStageUser;
    QString sleepStageAlgorithm;
    int rating = 0;
};

struct seizureMarkerInfo
{
    int markerID = -1;
    QString endTime;
    QString sleepStage;
};

struct nocturalSleepInfo
{
    QString onsetTime;
    QString offsetTime;
    QHash<QString, int> sleepStageTimes;
};

// The detector's database side: connection, sessions, hypnogram, sleep and seizure markers,
// nocturnal sleep bouts and the session's last-result time.
class NoctiscanDatabase : public QObject
{
    Q_OBJECT

public:
    NoctiscanDatabase(QString patientID, QString startTime, QString endTime);
    ~NoctiscanDatabase() override;

    bool init();
    bool readDatabaseSettings();
    bool verifyIfPatientExist();
    bool fetchSleepMarkerTypes(int& nocturnal, int& daytime);
    bool initializeResultReader();
    bool readPatBeginAndEndTime();
    bool loadHypnogramData();
    double* getHypnogramData(int& length);
    // Time of value 0 of the last load: the series' epoch that holds the range's begin, or the
    // series' first epoch when the range begins before it.
    boost::posix_time::ptime getHypnogramBegin() const { return hypnogramBegin; }
    bool getHypnogramDataInRange(boost::posix_time::ptime begin, boost::posix_time::ptime end, double** data, int& length);
    bool fetchAllMarkersOfPatient(int nocturnalType, int daytimeType, QList<sleepMarker>& markers);
    bool getExistingSleepMarkers(QList<sleepMarker>& markers);
    bool getBeginOfAllSleepMarkersOfPatient(QList<sleepMarker>& markers);
    bool getModifiedSleepMarkersInRange(QList<sleepMarker>& markers, QString begin, QString end);
    bool getActualMarkerFromID(QString markerID, sleepMarker& marker);
    bool fetchAllSeizureMarkersOfPatient(QList<seizureMarkerInfo>& markers);
    bool getExistingNocturnalSleepBouts(QList<nocturalSleepInfo>& bouts);
    void setAnalysisRange(QString newStart, QString newEnd);

    // Sleep-marker storage.
    bool storeNewMarkers(QList<sleepMarker> newMarkers, QString mode);
    bool handleOverlappingMarkers(QString mode, QList<sleepMarker>& newMarkers, QList<sleepMarker> stored,
                                  QList<sleepMarker>& toDelete, QList<sleepMarker>& toModify);
    bool deleteMarkersInDatabase(QList<sleepMarker> markers);
    bool modifyMarkersInDatabase(QList<sleepMarker> markers);
    bool updateMarkerType(sleepMarker marker);
    bool adaptMarkerEndTimeToPatientEnd(sleepMarker& marker);

    // Nocturnal sleep storage and session liveness.
    bool storeNewNocturalData(QList<nocturalSleepInfo> bouts);
    bool adaptNocturnalDataEndTimeToPatientEnd(nocturalSleepInfo& bout);
    bool deleteNocturnalSleepBoutsInRange();
    bool addSleepStageToSeizureMarkers(QList<seizureMarkerInfo>& markers);
    bool updateStillAliveTimeStamp(QString mode);

public slots:
    bool fetchUserSleepMarkerType(int& markerTypeUserSleep);
    bool fetchSeizureMarkerType(int& markerTypeSeizure);
    bool fetchSessionWorkUpID();

private:
    // The rows of one select, read as the model holds them.
    struct SelectedRows
    {
        QList<QSqlRecord> records;
        int rowCount() const { return records.size(); }
        QSqlRecord record(int row) const { return records.value(row); }
    };
    // A select through the connector's prepared select into a model, every row fetched; in the
    // reads' transaction unless a write transaction is open.
    bool selectAll(const QString& sql, const QList<QVariant>& values, SelectedRows& rows, QString& error);
    // In the reads' transaction: runs `sql` with `values` on the statement prepared for that text
    // at its first run there. False, keeping nothing, when it cannot be prepared or run.
    bool selectPrepared(const QString& sql, const QList<QVariant>& values, SelectedRows& rows);
    // Reads between writes share one transaction (one snapshot), begun by the first of them and
    // committed before the next write transaction begins or the connection closes. In it a select
    // that ran before is answered with the rows it gave.
    void beginReads();
    void endReads();
    bool selectSessionRows(SelectedRows& rows, QString& error);
    static int firstSessionRow(const SelectedRows& rows, int plugin);
    bool typeId(const QString& name, int& id);
    bool beginsAfterPatientEnd(const QString& begin) const;
    bool beginTransaction();
    void rollback();
    bool commit();
    bool beginLogged(const QString& where = QString());
    bool commitLogged(const QString& where = QString());
    bool failRolledBack(const QString& where, const QString& error);
    bool deleteBoutsStatement(QString& error);
    // Reads [begin, end] of the "sleep" series counted from reference; data owned by the caller.
    std::unique_ptr<ResultReader> makeReader(const boost::posix_time::ptime& referenceBegin);

public:
    QString patientID;
    int patientNumber = 0;
    QString sleepSessionWorkUpID;
    QString seizureSessionWorkUpID;
    bool sessionsFetched = false; // both ids above read in this init
    QString startTime;
    QString endTime;
    boost::posix_time::ptime patientBegin;
    boost::posix_time::ptime patientEnd;
    QString previousStartTime;
    DatabaseConn connection;
    std::unique_ptr<ResultReader> resultReader;
    std::unique_ptr<QSettings> commonSettings;
    DBConnectionArgs connectionArgs;
    double* hypnogram = nullptr;
    int hypnogramLength = 0;
    boost::posix_time::ptime hypnogramBegin{boost::posix_time::not_a_date_time};

private:
    // deleteNocturnalSleepBoutsInRange only marks the range; the delete runs in the transaction
    // of the following storeNewNocturalData.
    bool boutDeletionPending = false;
    bool inTransaction = false;
    bool readsOpen = false;
    QHash<QString, QList<QSqlRecord>> readRows;
    QHash<QString, QSqlQuery> preparedReads; // by statement text, in the reads' transaction only
};
