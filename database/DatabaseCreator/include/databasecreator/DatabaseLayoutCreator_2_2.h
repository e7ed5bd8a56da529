#pragma once

#include <databasecreator/DatabaseLayoutCreator_2_1.h>

// Layout 2.2: the layout 2.1 sequence with the file-association, marker and time-series
// metadata tables redefined, ten default marker types, then the sleep-result and
// nocturnal-sleep tables, and the version row "2.2" last.
class DatabaseLayoutCreator_2_2 : public DatabaseLayoutCreator_2_1
{
public:
    QString getSchemaVersion() override;
    int createDatabaseLayout(QString& error) override;

    int createVireonixFileAssociationsFirebird() override;
    int createVireonixFileAssociationsSQLServer() override;
    int createVireonixFileAssociationsMySQL() override;
    int createVireonixMarkersFirebird() override;
    int createVireonixMarkersSQLServer() override;
    int createVireonixMarkersMySQL() override;
    int addDefaultMarkerTypeEntries() override;
    int createVireonixTimeSeriesMetaDataFirebird() override;
    int createVireonixTimeSeriesMetaDataSQLServer() override;
    int createVireonixTimeSeriesMetaDataMySQL() override;

    VX_LAYOUT_TABLE_GROUP(SleepResults)
    VX_LAYOUT_TABLE_GROUP(NocturnalSleeps)
};
