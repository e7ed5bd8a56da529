#pragma once

#include <databasetools/MigrationParameters.h>
#include <migrationcore/DatabaseMigratorBase.h>

#include <QString>
#include <QStringList>

// The layout versions a migration can start from, oldest first; the last is the newest.
const QStringList& supportedLayoutVersions();

// The migrator of one step from `layoutVersion` ("2.0": into 2.1; "2.1", "2.2": into 2.2),
// owned by the caller; null for any other text.
DatabaseMigratorBase* createDatabaseMigrator(const QString& layoutVersion);

// The number of supportedLayoutVersions entries after `layoutVersion`; -1 when it is none.
int stepsToNewestLayout(const QString& layoutVersion);

// The intermediate Firebird database of a step from `layoutVersion` for a source named
// `sourceDatabaseName`: "MIGRATE_FROM_<name>_<version>.FDB" (every "." as "_") in the
// "Velk" folder of the machine-wide data folder.
DBConnectionArgs intermediateDatabaseArgs(const QString& sourceDatabaseName, const QString& layoutVersion);
