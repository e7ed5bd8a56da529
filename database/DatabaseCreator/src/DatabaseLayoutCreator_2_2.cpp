/*
 * Builds layout 2.2 by running the 2.1 steps and adding two sleep tables before the version row.
 * File associations, markers and time-series metadata differ from 2.1 only in the definition their
 * create forms pass to createTable, and marker types in the number of default rows. The shared
 * steps reach these replacements only through virtual calls, so names and signatures have to match
 * the 2.1 ones. addTable passes over a table that exists, so no columns are added to the tables of
 * an existing 2.1 database.
 */
#include <databasecreator/DatabaseLayoutCreator_2_2.h>

#include "LayoutTables.h"

using vx::layout::Dialect;

QString DatabaseLayoutCreator_2_2::getSchemaVersion()
{
    return QStringLiteral("2.2");
}

int DatabaseLayoutCreator_2_2::createDatabaseLayout(QString& error)
{
    if (createLayoutTables_2_1(error) != 0) {
        // The 2.1 text already starts with its own class name, so the message then begins with
        // both class names, 2.2 first.
        error.prepend(QStringLiteral("DatabaseLayoutCreator_2_2::"));
        return -1;
    }
    if (addVireonixSleepResultsTable() != 0) {
        error = QStringLiteral(
            "DatabaseLayoutCreator_2_2::createDatabaseLayout: unable to create database table 'vireonix_sleepResults'.");
        return -1;
    }
    if (addVireonixNocturnalSleepsTable() != 0) {
        error = QStringLiteral("DatabaseLayoutCreator_2_2::createDatabaseLayout: unable to create database table "
                               "'vireonix_nocturnalSleeps'.");
        return -1;
    }
    // The version row comes last, so that only a complete layout carries it.
    if (addVireonixDBVersionTable() != 0) {
        error = QStringLiteral("DatabaseLayoutCreator_2_2::DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: "
                               "unable to create database table 'vireonix_DBVersion'.");
        return -1;
    }
    return 0;
}

// The 2.2 definition adds unavailableForHost and calculationStateSleep. The base add operation
// still probes with the 2.1 definition, which works because both use the same table name.
int DatabaseLayoutCreator_2_2::createVireonixFileAssociationsFirebird()
{
    return createTable(vx::layout::fileAssociationsTable_2_2(), Dialect::Firebird);
}

int DatabaseLayoutCreator_2_2::createVireonixFileAssociationsSQLServer()
{
    return createTable(vx::layout::fileAssociationsTable_2_2(), Dialect::SqlServer);
}

int DatabaseLayoutCreator_2_2::createVireonixFileAssociationsMySQL()
{
    return createTable(vx::layout::fileAssociationsTable_2_2(), Dialect::MySql);
}

// Adds the text columns sleepStageAlgorithm and sleepStageUser at the end; the indexes stay those
// of 2.1.
int DatabaseLayoutCreator_2_2::createVireonixMarkersFirebird()
{
    return createTable(vx::layout::markersTable_2_2(), Dialect::Firebird);
}

int DatabaseLayoutCreator_2_2::createVireonixMarkersSQLServer()
{
    return createTable(vx::layout::markersTable_2_2(), Dialect::SqlServer);
}

int DatabaseLayoutCreator_2_2::createVireonixMarkersMySQL()
{
    return createTable(vx::layout::markersTable_2_2(), Dialect::MySql);
}

// Writes the whole array, that is the seven 2.1 rows and the three Sleep types, so ten is also the
// largest count the array permits.
int DatabaseLayoutCreator_2_2::addDefaultMarkerTypeEntries()
{
    return insertMarkerTypes(10);
}

// Adds defaultValue between timeSeriesOffset and samplesPerRecord.
int DatabaseLayoutCreator_2_2::createVireonixTimeSeriesMetaDataFirebird()
{
    return createTable(vx::layout::timeSeriesMetaDataTable_2_2(), Dialect::Firebird);
}

int DatabaseLayoutCreator_2_2::createVireonixTimeSeriesMetaDataSQLServer()
{
    return createTable(vx::layout::timeSeriesMetaDataTable_2_2(), Dialect::SqlServer);
}

int DatabaseLayoutCreator_2_2::createVireonixTimeSeriesMetaDataMySQL()
{
    return createTable(vx::layout::timeSeriesMetaDataTable_2_2(), Dialect::MySql);
}

// Not part of the 2.1 step list, so createDatabaseLayout above calls it and sets the error text
// for it.
int DatabaseLayoutCreator_2_2::addVireonixSleepResultsTable()
{
    return addTable(
        vx::layout::sleepResultsTable(), [this] { return createVireonixSleepResultsFirebird(); },
        [this] { return createVireonixSleepResultsSQLServer(); }, [this] { return createVireonixSleepResultsMySQL(); });
}

int DatabaseLayoutCreator_2_2::createVireonixSleepResultsFirebird()
{
    return createTable(vx::layout::sleepResultsTable(), Dialect::Firebird);
}

int DatabaseLayoutCreator_2_2::createVireonixSleepResultsSQLServer()
{
    return createTable(vx::layout::sleepResultsTable(), Dialect::SqlServer);
}

int DatabaseLayoutCreator_2_2::createVireonixSleepResultsMySQL()
{
    return createTable(vx::layout::sleepResultsTable(), Dialect::MySql);
}

int DatabaseLayoutCreator_2_2::addVireonixNocturnalSleepsTable()
{
    return addTable(
        vx::layout::nocturnalSleepsTable(), [this] { return createVireonixNocturnalSleepsFirebird(); },
        [this] { return createVireonixNocturnalSleepsSQLServer(); },
        [this] { return createVireonixNocturnalSleepsMySQL(); });
}

int DatabaseLayoutCreator_2_2::createVireonixNocturnalSleepsFirebird()
{
    return createTable(vx::layout::nocturnalSleepsTable(), Dialect::Firebird);
}

int DatabaseLayoutCreator_2_2::createVireonixNocturnalSleepsSQLServer()
{
    return createTable(vx::layout::nocturnalSleepsTable(), Dialect::SqlServer);
}

int DatabaseLayoutCreator_2_2::createVireonixNocturnalSleepsMySQL()
{
    return createTable(vx::layout::nocturnalSleepsTable(), Dialect::MySql);
}
