#pragma once

#include <migrationcore/MigrationProgress.h>
#include <migrationcore/MigrationRecords.h>

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <set>
#include <vector>

class DatabaseConn;
class QSqlQuery;

// The SELECT layer of a migration for database layout 2.0 over one open connection (not
// owned). Every operation reports failure by false or -1 with the reason in errorText; values
// of conditions are bound. Composite operations call the others through the virtual table so
// that the readers of later layouts take part.
class DatabaseReader_2_0
{
public:
    static constexpr int kCommonMarkerColumns = 15;
    explicit DatabaseReader_2_0(DatabaseConn* connection);
    virtual ~DatabaseReader_2_0();
    DatabaseReader_2_0(const DatabaseReader_2_0&) = delete;
    DatabaseReader_2_0& operator=(const DatabaseReader_2_0&) = delete;

    virtual bool readPatientIDs(std::vector<int>& ids);
    virtual bool readPatientIDString(int patientID, QString& patientIDString);
    virtual bool findPatient(QString patientLabel, QString firstName, QString lastName, QString birthDate,
                             int& patientID, bool& found);
    virtual bool readPatientIdentity(int patientID, QString& patientLabel, QString& firstName,
                                     QString& lastName, QString& birthDate, bool& found);
    virtual int readMontagesOfPatientMarkers(QString patientIDString, std::map<QString, int>& montageIDByName);
    virtual int readAllMontages(std::map<QString, int>& montageIDByName, int& maxMontageOrder);
    virtual int readMarkerTypesOfPatientMarkers(QString patientIDString,
                                                std::map<QString, int>& markerTypeIDByName);
    virtual int readAllMarkerTypes(std::map<QString, int>& markerTypeIDByName);
    virtual int readFilePathsOfPatient(int patientID, QList<QFileInfo>& files);
    virtual int readAllFilePaths(QList<QFileInfo>& files);
    virtual int readFilePathsOfOtherPatients(int patientID, QList<QFileInfo>& files);
    virtual int readSessionsWorkedUp(s_Vireonix_Result_2_0& result, MigrationProgress progress);
    virtual int readResultInfo(s_Vireonix_ResultInfo_2_0& info);
    virtual int readFullPatient(s_Vireonix_Patient_2_0& patient, MigrationProgress progress);
    virtual int readPatientInfo(s_Vireonix_PatientInfo_2_0& info);
    virtual int readMontage(int montageID, s_Vireonix_montage_2_0& montage);
    virtual int readMarkerType(int markertypeid, s_Vireonix_markerType_2_0& markerType);
    virtual int readGlobalSettings(s_Vireonix_globalInformation_2_0& info);
    virtual int readTransactionLogEntries(std::vector<std::unique_ptr<s_Vireonix_transactionLogEntry_2_0>>& entries);
    virtual int isTransactionLogEmpty(bool& empty);
    virtual int countPatientProgressSteps(int patientID);
    virtual std::unique_ptr<s_Vireonix_SessionsWorkedUp_2_0> createSessionsWorkedUp();
    virtual int readFileAssociations(s_Vireonix_Patient_2_0& patient, MigrationProgress progress);
    virtual int readSessionResults(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                   MigrationProgress progress);
    virtual int readPatient(s_Vireonix_Patient_2_0& patient);
    virtual int readImplants(s_Vireonix_Patient_2_0& patient);
    virtual int readTreatingPhysicianName(s_Vireonix_Patient_2_0& patient);
    virtual int readReports(s_Vireonix_Patient_2_0& patient);
    virtual int readSystemReportFiles(s_Vireonix_Patient_2_0& patient);
    virtual int readACNSMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result);
    virtual int readFreqtrendBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                    MigrationProgress progress);
    virtual int readAEEGBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                               MigrationProgress progress);
    virtual int readTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result);
    virtual int readMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                            MigrationProgress progress = MigrationProgress());
    virtual int executeCountQuery(QString statement, QVariant value);
    virtual int countFileAssociations(int patientID);
    virtual int countFreqtrendBlocks(int sessionWorkUpID);
    virtual int countAEEGBlocks(int sessionWorkUpID);
    virtual int countMarkers(int sessionWorkUpID);

    QString errorText;

protected:
    // Runs a select with bound values on `query` (forward-only); on failure sets errorText to
    // "Select query failed." with the driver's text.
    bool select(QSqlQuery& query, const QString& statement, const QList<QVariant>& values = {});
    // The session that result.sessions holds under session.pluginName (null when none).
    static s_Vireonix_SessionsWorkedUp_2_0* heldSession(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                        s_Vireonix_Result_2_0& result);
    // Reports "<text><count> ..." whenever count becomes a multiple of 100.
    static void reportHundreds(const MigrationProgress& progress, const char* text, int count);
    // The session walk after the rows were read, ascending by plug-in name: markers of
    // "CorvaneVireonix", all results of "VireonixPlugin", readOtherSession for other names.
    int readSessionContents(s_Vireonix_Result_2_0& result, const MigrationProgress& progress);
    virtual int readOtherSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                 const MigrationProgress& progress);
    // Fills the common marker columns (the first 15 of markerSelect's list) from a row of a
    // markerSelect with `extraTexts` extra columns.
    void fillMarker(s_Vireonix_markers_2_0& marker, const QSqlQuery& query, int extraTexts) const;
    // The marker select of readMarkers: the common columns, then `extraTexts` (text columns), from
    // the markers of one session with a known type. On Firebird each text (a blob) comes as text in
    // the row when it is short, and otherwise whole in a column after the selected ones.
    QString markerSelect(const QStringList& extraTexts) const;
    // Text number `text` of a markerSelect row with `extraTexts` extra columns (0 the comment, 1 the
    // channel info, then the extra ones in their order), whichever way it came.
    QString markerText(const QSqlQuery& query, int text, int extraTexts) const;
    // What readMarkers adds to the markers of one session, read once for all of them: every
    // marker type's and montage's name, and the images of each marker that has any (by marker key).
    struct MarkerExtras {
        std::map<int, QString> markerTypeNames;
        std::map<int, QString> montageNames;
        std::map<int, std::unique_ptr<s_Vireonix_EEGImageInfo_2_0>> images;
    };
    int readMarkerExtras(int sessionWorkUpID, MarkerExtras& extras);
    // The distinct values of the markers' `column` (an id) over the sessions of the patient.
    int readIdsOfPatientMarkers(const char* column, const QString& patientIDString, std::set<int>& ids);
    // The names (by id) of `namesSelect` (id, name) whose id is one of those readIdsOfPatientMarkers gives.
    int readNamesOfPatientMarkers(const char* column, const char* namesSelect, const QString& patientIDString,
                                  std::map<QString, int>& idByName);
    // Completes one marker read by readMarkers from `extras` (taking its images) and stores it.
    void storeMarker(std::unique_ptr<s_Vireonix_markers_2_0> marker, s_Vireonix_SessionsWorkedUp_2_0& session,
                     s_Vireonix_Result_2_0& result, MarkerExtras& extras);
    // Reads a block table's rows of the session (ascending timeIdx) into `blocks`.
    int readBlocks(const char* table, int sessionWorkUpID,
                   std::vector<std::unique_ptr<s_Vireonix_resultBlock_2_0>>& blocks, const MigrationProgress& progress,
                   const char* progressText);
    // executeCountQuery of the rows of `table` whose `column` is `id`.
    int countRowsOf(const char* table, const char* column, int id);
    // Fills the session row columns of readSessionsWorkedUp's list from `query`.
    static void fillSession(s_Vireonix_SessionsWorkedUp_2_0& session, const QSqlQuery& query);
    // The file association columns shared by every layout, from a query of readFileAssociations.
    static void fillFileAssociation(s_Vireonix_fileassociation_2_0& file, const QSqlQuery& query, bool layout22);

    DatabaseConn* connection;
    // Set by readSessionsWorkedUp and readResultInfo: their query ran and gave no row.
    bool noSessionRows = false;
};
