#pragma once

#include <databasecreator/DatabaseLayoutCreator_2_1.h>

#include <QString>
#include <QStringList>

namespace vx::layout {

// One table of a layout and everything that each dialect creates for it.
struct TableDefinition
{
    QString name;           // SQL Server and MySQL name, e.g. "vireonix_patients"
    QString firebirdName;   // e.g. "VIREONIX_PATIENTS"
    // "column type-code" in column order; the first is the key. Type codes: K key, I INTEGER,
    // T long text, T! long text NOT NULL, V<n> VARCHAR(n), B result bytes, M image bytes,
    // D double, F FLOAT, S sampling rate, C CHAR, C1 CHAR(1), P unique file path.
    QStringList columns;
    QStringList firebirdIndexes;  // whole statements, after the table
    QStringList sqlServerIndexes; // whole statements, after the table
    QStringList mySqlIndexes;     // INDEX(...) clauses inside CREATE TABLE
    QStringList mySqlAfter;       // whole statements after the MySQL table
    QString generator;            // Firebird generator
    QString trigger;              // Firebird before-insert trigger
    QString generatorInTrigger;   // the generator as the trigger body spells it
};

// Column type of a type code in a dialect; empty for an unknown code.
QString columnType(const QString& code, Dialect dialect);
// The table's statements of `dialect`, in the order they run.
QStringList tableStatements(const TableDefinition& table, Dialect dialect);
// The exists probe of the table in `dialect`.
QString existsProbe(const TableDefinition& table, Dialect dialect);

// Layout 2.1 tables.
const TableDefinition& patientsTable();
const TableDefinition& implantsTable();
const TableDefinition& fileAssociationsTable_2_1();
const TableDefinition& systemReportFilesTable();
const TableDefinition& reportsTable();
const TableDefinition& globalSettingsTable();
const TableDefinition& treatingPhysiciansTable();
const TableDefinition& markersTable_2_1();
const TableDefinition& markerTypesTable();
const TableDefinition& eegImageInfosTable();
const TableDefinition& eegImagesTable();
const TableDefinition& spectrogramImagesTable();
const TableDefinition& sessionsWorkedUpTable();
const TableDefinition& montagesTable();
const TableDefinition& montageChainsTable();
const TableDefinition& montageReferencesTable();
const TableDefinition& signalTypesTable();
const TableDefinition& timeSeriesMetaDataTable_2_1();
const TableDefinition& acnsMarkersTable();
const TableDefinition& aeegResultsTable();
const TableDefinition& freqtrendTable();
const TableDefinition& transactionLogTable();

// Layout 2.2 redefinitions and additions.
const TableDefinition& fileAssociationsTable_2_2();
const TableDefinition& markersTable_2_2();
const TableDefinition& timeSeriesMetaDataTable_2_2();
const TableDefinition& sleepResultsTable();
const TableDefinition& nocturnalSleepsTable();

} // namespace vx::layout
