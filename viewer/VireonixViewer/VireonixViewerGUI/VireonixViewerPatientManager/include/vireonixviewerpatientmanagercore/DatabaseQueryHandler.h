#pragma once

// The patient manager's SQL layer: reads and writes patients, their physician, implant and
// viewer session rows, answers questions about a patient's recordings and analysis sessions
// and deletes sleep results or a whole patient. Every user owns a handler of its own under a
// connection name of its own and uses it only in the thread that opened it. No signals, no
// user interface; failures are logged critically and returned as false.
//
// Statements carry ids as decimal numbers in their text; names and other outside texts travel
// only as bound values. A write of several statements is one transaction when the driver
// supports transactions; writes called by another write join its transaction.

#include <vireonixviewerpatientmanagercore/ImplantPosition.h>

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/PatientRecords.h>

#include <QList>
#include <QString>
#include <QVariant>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

class QSqlQueryModel;

// One row of selectAllPatientPersonalData.
struct s_patientPersonalData
{
    int patientID = 0;
    QString patientLabel;
    QString firstName;
    QString lastName;
};

class DatabaseQueryHandler
{
public:
    // Plug-in names of the analysis sessions (vireonix_SessionsWorkedUp.pluginName).
    static const char* const kSeizurePluginName; // "VireonixPlugin"
    static const char* const kSleepPluginName;   // "Somnograph"

    DatabaseQueryHandler();
    DatabaseQueryHandler(const DatabaseQueryHandler&) = delete;
    DatabaseQueryHandler& operator=(const DatabaseQueryHandler&) = delete;

    void setConnectionArgs(const DBConnectionArgs& args, QString connectionName);
    // Checks (creating an empty database) and opens the connection; true at once when open.
    bool init();

    // Patient reads. "Exactly one row" reads fill their out-arguments only from a single row.
    bool selectAllPatientPersonalData(std::vector<s_patientPersonalData>& patients);
    // The patient joined with implant and physician; false (nothing logged) unless exactly one
    // row is found. The second argument gets the last name, the third the first name.
    bool selectPatientPersonalData(const int patientID, QString& patientLabel, QString& lastName, QString& firstName,
                                   QString& birthDate, int& sex, QString& treatingPhysicianName,
                                   QString& implantIDHalden, ImplantLocation& implantLocation,
                                   ImplantOrientation& implantOrientation, QString& comment, QString& seizureTypes);
    bool selectConnectionState(const int patientID, int& connectionState);
    bool selectGUID(const int patientID, QString& guid);
    bool getImplantId(const int patientID, QString& implantId, bool internalId);
    bool selectAllTreatingPhysicians(QList<QString>& names);
    bool selectTreatingPhysicianIDByName(const QString name, int& treatingPhysicianID);
    // HaldenHostName and HaldenHostPort; both empty when either is missing (warned).
    bool selectHaldenHostConfiguration(QString& hostName, QString& port);
    // ViewerUserName as stored (encrypted).
    bool selectHaldenHostViewerUserName(QString& userName);

    // The database text of a time: yyyy-MM-dd hh:mm:ss, with .zzz (cut) when it has a fraction.
    // The database's reason for the last refused write, begin or commit.
    QString lastFailure() const { return m_lastFailure; }
    static QString boostTimeToIsoText(const boost::posix_time::ptime& time);

    // Patient records.
    bool insertPatient(const QString patientLabel, const QString lastName, const QString firstName,
                       const QString birthDate, const int sex, const QString treatingPhysicianName,
                       const QString seizureTypes, const ImplantLocation implantLocation,
                       const ImplantOrientation implantOrientation, const int connectionState,
                       const int patientErrorState, const QString comment, const int isFinished, int& patientID);
    bool insertTreatingPhysician(const QString treatingPhysicianName, int& treatingPhysicianID);
    bool insertImplantInformation(const int patientID, const ImplantLocation implantLocation,
                                  const ImplantOrientation implantOrientation, int& implantID);
    bool updateImplantIDForPatient(const int patientID, const int implantID);
    bool updateConnectionState(const int patientID, const PatientConnectionState state);
    bool updateGUID(const int patientID, const QString guid);
    // The patient's updateTimeStamp, then (a second later) the viewer session's lastResultTimeStamp.
    bool updatePatientUpdateTimeStamp(const int patientID, const boost::posix_time::ptime& updateTime);

    // Recordings and sessions.
    bool selectFilePaths(const int patientID, QList<QString>& filePaths);
    bool selectFilePathsForFileInCache(const int patientID, QList<QString>& filePaths);
    // Earliest start / latest end of the files below calculationState 3 with a valid start.
    static boost::posix_time::ptime getRecordingBeginTime(const std::vector<s_fileInfo>& files);
    static boost::posix_time::ptime getRecordingEndTime(const std::vector<s_fileInfo>& files);
    bool selectSessionWorkUpIDsForPatient(const int patientID, std::map<int, QString>& sessions);
    bool selectSessionWorkupEntryPluginAnalysis(const int patientID, const QString& pluginName, int& sessionWorkUpID);
    bool checkIfPluginIsCurrentlyAnalysing(int sessionWorkUpID);
    bool selectIfPatientCurrentlyAnalysed(const int patientID, bool& currentlyAnalysed);
    // Latest begin time of the seizure session's markers rated 1 to 3.
    bool selectLastReviewTime(const int patientID, boost::posix_time::ptime& lastReviewTime);
    bool resetSleepCalculationState(int patientID, int calculationStateSleep);
    bool deleteSleepResultsForPatient(int patientID);
    // One session with all its results; runs in the caller's transaction.
    bool deleteSessionResult(const int sessionWorkUpID);
    bool deleteResultsForPatient(const std::map<int, QString>& sessions);
    bool executeDeleteStatement(QString statement);
    // The patient and everything that belongs to the patient, in one transaction.
    bool deletePatient(const int patientID);

    // The handler's connector (open after a successful init).
    DatabaseConn* connection() { return &dbConn; }

protected:
    DBConnectionArgs dbConnectionArgs;
    QString connectionName;
    DatabaseConn dbConn;

    bool selectIntoModel(const QString& statement, QSqlQueryModel& model);
    bool selectIntoModel(const QString& statement, const QList<QVariant>& values, QSqlQueryModel& model);

    // Transactions of the writes; nested begins join the outermost one, and a rollback ends
    // it whole.
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();
    // "Query failed. - DB Error: " and the error, then the rollback; false.
    bool failWrite(const QString& error);
    QString m_lastFailure;

private:
    bool supportsTransactions() const;
    bool updatePatientColumn(const int patientID, const QString& column, const QVariant& value);

    int m_transactionDepth = 0;
    bool m_transactionOpen = false;
};
