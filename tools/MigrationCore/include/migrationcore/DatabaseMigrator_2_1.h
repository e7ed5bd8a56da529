#pragma once

#include <migrationcore/DatabaseMigratorBase.h>
#include <migrationcore/DatabaseReader_2_0.h>
#include <migrationcore/DatabaseWriter_2_0.h>

#include <databaseconnector/DatabaseConn.h>

#include <map>
#include <memory>
#include <vector>

// Migrates patients from layout 2.0 (or 2.1) into a new layout 2.1 database. Montages and
// marker types are matched by name and copied once; ids come from the target.
class DatabaseMigrator_2_1 : public DatabaseMigratorBase
{
public:
    DatabaseMigrator_2_1();
    ~DatabaseMigrator_2_1() override;
    DatabaseMigrator_2_1(const DatabaseMigrator_2_1&) = delete;
    DatabaseMigrator_2_1& operator=(const DatabaseMigrator_2_1&) = delete;

    QString getSourceSchemaVersion() const override;
    QString getTargetSchemaVersion() const override;
    bool initialize(const MigrationParameters& parameters) override;
    bool preparePatients() override;
    bool migrate(MigrationProgress progress) override;
    int countProgressSteps(const MigrationParameters& parameters) override;

    // The factories return null when no memory is left.
    virtual DatabaseReader_2_0* createSourceLayoutReader(DatabaseConn* connection);
    virtual DatabaseWriter_2_0* createSourceLayoutWriter(DatabaseConn* connection);
    virtual DatabaseReader_2_0* createTargetLayoutReader(DatabaseConn* connection);
    virtual DatabaseWriter_2_0* createTargetLayoutWriter(DatabaseConn* connection);
    virtual s_Vireonix_Patient_2_0* createPatientRecord();
    // Changes rows of the whole target after everything was written (inside its transaction).
    virtual bool postProcessing(DatabaseConn& target);
    virtual bool connectSource(const DBConnectionArgs& args);
    virtual bool connectTarget(const DBConnectionArgs& args);
    virtual bool migrateMontages();
    virtual bool migrateMarkerTypes();
    virtual bool preparePatient(int patientID);
    virtual bool findPatientInTarget(int patientID);
    virtual bool checkFileAssociationsUnique(int patientID);
    virtual bool mapMontages(QString patientIDString, std::map<int, int>& montageIdMap, int& maxTargetMontageOrder);
    virtual bool mapMarkerTypes(QString patientIDString, std::map<int, int>& markerTypeIdMap);

    // Rolls back the source's transaction, then the target's, and closes both connections.
    void rollbackAndClose();

    // `path` with a leading sourcePathPrefix (ignoring case, ending at a folder boundary)
    // replaced by targetPathPrefix; empty when the path does not start with the prefix.
    static QString replacedPathPrefix(const QString& path, const QString& sourcePathPrefix,
                                      const QString& targetPathPrefix);

protected:
    // One patient of the run: its keys, the rows written into the target per table, and (for a
    // move) the markers of its sessions in the source that the reader did not carry.
    struct CarriedPatient
    {
        int sourcePatientID = -1;
        int targetPatientID = -1;
        std::map<QString, int> writtenRows;
        int markersLeft = 0;
    };
    // After the target's commit: every patient's rows (patient, sessions, markers, trend rows)
    // read back and counted; false with the first difference in `difference`.
    bool targetHoldsWhatWasWritten(QString& difference);
    // For a move: the markers of the patient's sessions in the source, -1 when the count fails.
    int countSourceMarkers(int patientID);

    // For a move: refuses a patient with a session the run would not carry (a plug-in the
    // target writer does not write, or a second session of one plug-in), as the source's
    // deletion takes every session of the patient.
    bool checkSessionsCarried(int patientID);
    // The plug-in names (lower case) whose sessions the target writer writes.
    virtual QStringList carriedPluginNames() const;

    DatabaseReader_2_0* sourceReader = nullptr;
    DatabaseWriter_2_0* sourceWriter = nullptr;
    DatabaseReader_2_0* targetReader = nullptr;
    DatabaseWriter_2_0* targetWriter = nullptr;
    DatabaseConn sourceConnection;
    DatabaseConn targetConnection;
    MigrationParameters parameters;
    std::map<int, int> montageIdMap;
    std::map<int, int> markerTypeIdMap;
    std::vector<std::unique_ptr<s_PatientMigrationPlan>> patientPlans;
    std::vector<CarriedPatient> carriedPatients;
};
