#pragma once

#include <databasetools/MigrationParameters.h>
#include <migrationcore/MigrationProgress.h>

#include <QString>

// One migration step from the layout of getSourceSchemaVersion (or of the target layout) into
// the layout of getTargetSchemaVersion. A run is: construct, initialize, preparePatients,
// migrate, destroy; each call only after the one before returned true. Failures are returned
// as false (or -1) with the reason in errorText.
class DatabaseMigratorBase
{
public:
    virtual ~DatabaseMigratorBase() = default;

    virtual QString getSourceSchemaVersion() const = 0;
    virtual QString getTargetSchemaVersion() const = 0;
    // Connects and checks both databases and creates the readers and writers.
    virtual bool initialize(const MigrationParameters& parameters) = 0;
    // Plans the patients. A failure whose text contains "Source database specified seems not
    // to contain" means there is nothing to migrate.
    virtual bool preparePatients() = 0;
    // The run: one transaction per database, all or nothing.
    virtual bool migrate(MigrationProgress progress) = 0;
    // The number of progress messages of a run with these parameters, or -1 (errorText stays).
    virtual int countProgressSteps(const MigrationParameters& parameters) = 0;

    QString errorText;
    // 0: source not accepted; 1: the source has the older layout; 2: it has the target layout.
    int sourceLayoutState = 0;
};
