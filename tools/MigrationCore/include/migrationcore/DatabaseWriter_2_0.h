#pragma once

#include <migrationcore/MigrationProgress.h>
#include <migrationcore/MigrationRecords.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>

class DatabaseConn;

// The INSERT/DELETE layer of a migration for database layout 2.0 over one open connection (not
// owned). Every row gets a new key from the target; keys that later rows refer to are read back
// into the records. Begins, commits and rolls back no transaction (the migrator brackets the
// calls). Failure: false or -1 with the reason in errorText; the rows written before stay.
class DatabaseWriter_2_0
{
public:
    explicit DatabaseWriter_2_0(DatabaseConn* connection);
    virtual ~DatabaseWriter_2_0();

    // Rows inserted per table since the owner last cleared it (the migrator reads them back).
    std::map<QString, int> insertedRows;
    DatabaseWriter_2_0(const DatabaseWriter_2_0&) = delete;
    DatabaseWriter_2_0& operator=(const DatabaseWriter_2_0&) = delete;

    virtual int writePatientData(s_Vireonix_Patient_2_0& patient, s_PatientMigrationPlan& plan,
                                 MigrationProgress progress);
    virtual int writeSessions(s_Vireonix_Result_2_0& result, s_PatientIdMaps& idMaps, MigrationProgress progress);
    virtual int deleteSessionData(s_Vireonix_ResultInfo_2_0& resultInfo);
    virtual int deletePatientData(s_Vireonix_PatientInfo_2_0& patientInfo);
    virtual int writeMontages(int& newMontageID, s_Vireonix_montage_2_0& montage);
    virtual int writeMarkerTypes(int& newMarkerTypeID, s_Vireonix_markerType_2_0& markerType);
    virtual int writeGlobalSettings(s_Vireonix_globalInformation_2_0& globalInformation);
    virtual int writeTransactionLog(s_Vireonix_globalInformation_2_0& globalInformation);
    virtual int deleteFileAssociations(int patientID);
    virtual int writeSessionsWorkedUp(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result);
    virtual int writeCorvaneVireonixSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                            s_PatientIdMaps& idMaps);
    virtual int writeVireonixPluginSession(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                           s_PatientIdMaps& idMaps, MigrationProgress progress);
    virtual int deleteCorvaneVireonixSession(s_Vireonix_ResultInfo_2_0& resultInfo);
    virtual int deleteVireonixPluginSession(s_Vireonix_ResultInfo_2_0& resultInfo);
    virtual int writeImages(s_Vireonix_EEGImageInfo_2_0& images);
    virtual bool findTreatingPhysicianID(QString name, int& treatingPhysicianID);
    virtual bool writeTreatingPhysician(QString name, int& treatingPhysicianID);
    virtual bool writeImplants(int patientID, s_Vireonix_implant_2_0& implant);
    virtual bool updatePatientImplant(int patientID, int implantID);
    virtual int findMarkerTypeID(QString markerTypeName);
    virtual int writePatient(s_Vireonix_Patient_2_0* patient);
    virtual int writeFileAssociations(s_Vireonix_Patient_2_0& patient, MigrationProgress progress);
    virtual int writeReports(s_Vireonix_Patient_2_0& patient);
    virtual int writeSystemReportFiles(s_Vireonix_Patient_2_0& patient);
    virtual int writeMarkers(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                             s_PatientIdMaps& idMaps, MigrationProgress progress);
    virtual int writeFreqtrendBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                     MigrationProgress progress);
    virtual int writeAEEGBlocks(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                                MigrationProgress progress);
    virtual int writeTimeSeriesMetaData(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result);

    QString errorText;

protected:
    // One insert with bound values; the new key into *key when asked for. On failure
    // errorText = "Insert query failed." with the driver's text.
    bool insert(const QString& table, const QStringList& fields, const QList<QVariant>& values,
                const QString& keyColumn = QString(), int* key = nullptr);
    // Rows of one table in the caller's transaction (DatabaseConn::executeInsertRows), counted
    // like insert's; with `keys` every row's new key in row order.
    bool insertRows(const QString& table, const QStringList& fields, const QList<QList<QVariant>>& rows,
                    const QString& keyColumn = QString(), QList<int>* keys = nullptr);
    // One select with bound values (forward-only) into `query`; "Select query failed." on failure.
    bool select(class QSqlQuery& query, const QString& statement, const QList<QVariant>& values);
    // DELETE FROM table WHERE <condition>, values bound; "Delete query failed." on failure. The
    // condition names other tables only (a subquery of the table itself would run once per row).
    bool deleteRows(const QString& table, const QString& condition, const QList<QVariant>& values);
    // The marker rows of session S, through the marker store; failures as deleteRows'.
    bool deleteMarkers(int sessionWorkUpID);
    // A write through `write`: with a table, `count` rows counted as inserted (and with `keys`,
    // as many keys); on failure errorText = `failure` with the driver's text.
    bool written(const QString& table, int count, const QList<int>* keys, const char* failure,
                 const std::function<bool(QString& driverText)>& write);
    // Every row below session S (results, markers with their images, metadata) and the session
    // row, for a session of a plug-in the named deletions do not take.
    virtual int deleteWholeSession(int sessionWorkUpID);
    // Deletes the images, spectrograms and image infos of the markers of session S.
    bool deleteMarkerImages(int sessionWorkUpID);
    // The session held in result under session.pluginName (the session itself when none).
    static s_Vireonix_SessionsWorkedUp_2_0& heldSession(s_Vireonix_SessionsWorkedUp_2_0& session,
                                                        s_Vireonix_Result_2_0& result);
    // The markers row of one marker, without the columns of later layouts; its new key into *key.
    QList<QVariant> markerValues(const s_Vireonix_markers_2_0& marker, int sessionWorkUpID,
                                 const s_PatientIdMaps& idMaps) const;
    // Writes the session's markers with `fields`/`values` (values of later layouts appended by
    // `extra`), their images and ACNS markers.
    int writeMarkerRows(s_Vireonix_SessionsWorkedUp_2_0& session, s_Vireonix_Result_2_0& result,
                        s_PatientIdMaps& idMaps, const MigrationProgress& progress, bool laterLayout);
    int writeBlocks(const char* table, int sessionWorkUpID,
                    const std::vector<std::unique_ptr<s_Vireonix_resultBlock_2_0>>& blocks,
                    const MigrationProgress& progress, const char* progressText);
    // The layout-2.0 name of the metadata offset column, quoted for the back end.
    QString quotedOffsetColumn() const;

    DatabaseConn* connection;
};
