/*
 * Describes the tables as data and turns a description into SQL for Firebird, SQL Server or MySQL.
 * An accessor such as patientsTable builds its TableDefinition once and hands out a reference.
 * tableStatements writes the CREATE statements for it, with columnType translating the short type
 * codes of the columns, and existsProbe writes the query that looks for the table. Nothing here
 * talks to a database; running the statements is up to the caller. Links between tables are plain
 * integer columns without foreign keys, so the tables can be created in any order.
 */
#include "LayoutTables.h"

namespace vx::layout {

// Codes are case-sensitive and compared whole, apart from V, which carries a length. An unknown
// code gives an empty string, which would leave the column without a type in CREATE TABLE, so a
// new code has to be added here before a definition uses it.
QString columnType(const QString& code, Dialect dialect)
{
    // The value is the index into forms below, so the enumerators have to keep the values 0, 1 and
    // 2 in this order.
    const int d = static_cast<int>(dialect); // Firebird, SqlServer, MySql
    auto pick = [d](const char* firebird, const char* sqlServer, const char* mySql) {
        const char* const forms[] = {firebird, sqlServer, mySql};
        return QString::fromLatin1(forms[d]);
    };
    // Numbering starts at 1 in each dialect. SQL Server and MySQL count by themselves; Firebird
    // gets a plain integer key, and the generator and trigger from tableStatements supply the
    // number.
    if (code == QLatin1String("K"))
        return pick("INTEGER PRIMARY KEY", "INTEGER IDENTITY(1,1) PRIMARY KEY",
                    "INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT");
    if (code == QLatin1String("I"))
        return QStringLiteral("INTEGER");
    if (code == QLatin1String("T"))
        return pick("BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT");
    if (code == QLatin1String("T!"))
        return pick("BLOB SUB_TYPE TEXT NOT NULL", "VARCHAR(MAX) NOT NULL", "TEXT NOT NULL");
    // V30 becomes VARCHAR(30): whatever follows the V is copied between the brackets, so it has to
    // be a number. V alone fails the size test and ends as an unknown code.
    if (code.startsWith(QLatin1Char('V')) && code.size() > 1)
        return QStringLiteral("VARCHAR(") + code.mid(1) + QLatin1Char(')');
    if (code == QLatin1String("B"))
        return pick("BLOB", "VARBINARY(MAX)", "BLOB");
    // Differs from B only on MySQL, where MEDIUMBLOB holds up to 16 MB and BLOB only 64 KB.
    if (code == QLatin1String("M"))
        return pick("BLOB", "VARBINARY(MAX)", "MEDIUMBLOB");
    if (code == QLatin1String("D"))
        return pick("DOUBLE PRECISION", "DOUBLE PRECISION", "DOUBLE");
    // Single precision on Firebird and MySQL but double precision on SQL Server, where FLOAT
    // without a size means FLOAT(53).
    if (code == QLatin1String("F"))
        return QStringLiteral("FLOAT");
    // An eight-byte floating-point number in all three dialects, in spite of the different type
    // names.
    if (code == QLatin1String("S"))
        return pick("DOUBLE PRECISION", "FLOAT", "DOUBLE");
    if (code == QLatin1String("C"))
        return QStringLiteral("CHAR");
    if (code == QLatin1String("C1"))
        return QStringLiteral("CHAR(1)");
    // Used for file paths. Only SQL Server gets uniqueness from the type itself; the definitions
    // that use P add a unique index for Firebird and for MySQL, so a new table with P needs both
    // as well.
    if (code == QLatin1String("P"))
        return pick("VARCHAR(1000)", "VARCHAR(1000) UNIQUE", "TEXT");
    return QString();
}

// Lists the statements for one new table in the order they must run. Firebird needs the table, its
// indexes, the generator, its start value and the trigger; the other two need just the table and
// its indexes, because their key columns number themselves.
QStringList tableStatements(const TableDefinition& table, Dialect dialect)
{
    QStringList columns;
    for (const QString& column : table.columns) {
        // Splits at the first blank: "patientID I" has it at index 9, which gives patientID
        // INTEGER. The code is all that follows, so a second blank would become part of it and
        // make it unknown.
        const int blank = column.indexOf(QLatin1Char(' '));
        columns << column.left(blank) + QLatin1Char(' ') + columnType(column.mid(blank + 1), dialect);
    }
    QStringList statements;
    switch (dialect) {
    case Dialect::Firebird: {
        // The trigger fills the first column of the list, so a definition has to begin with its K
        // column.
        const QString key = table.columns.value(0).section(QLatin1Char(' '), 0, 0);
        statements << QStringLiteral("CREATE TABLE ") + table.firebirdName + QStringLiteral(" (")
                          + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
        statements << table.firebirdIndexes;
        // The generator has to exist before the trigger whose body names it. It is set to 0 so
        // that the first GEN_ID with step 1 returns 1.
        statements << QStringLiteral("CREATE GENERATOR ") + table.generator + QLatin1Char(';');
        statements << QStringLiteral("SET GENERATOR ") + table.generator + QStringLiteral(" TO 0;");
        // generatorInTrigger is another spelling for the trigger body, and empty means the same
        // spelling. Firebird ignores the case of unquoted names, so the spellings set in this file
        // still mean the same generator.
        const QString generator = table.generatorInTrigger.isEmpty() ? table.generator : table.generatorInTrigger;
        // Sets the key only when none was given: the first insert without a key gets 1, while an
        // explicit key is kept and does not advance the generator.
        statements << QStringLiteral("CREATE TRIGGER ") + table.trigger + QStringLiteral(" FOR ")
                          + table.firebirdName + QStringLiteral("\nACTIVE BEFORE INSERT POSITION 0\nAS\nBEGIN\n")
                          + QStringLiteral("if (NEW.") + key + QStringLiteral(" is NULL) then NEW.") + key
                          + QStringLiteral(" = GEN_ID(") + generator + QStringLiteral(", 1);\nEND");
        break;
    }
    case Dialect::SqlServer:
        statements << QStringLiteral("CREATE TABLE ") + table.name + QStringLiteral(" (")
                          + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
        statements << table.sqlServerIndexes;
        break;
    case Dialect::MySql:
        // MySQL takes INDEX entries inside the table brackets, so mySqlIndexes joins the column
        // list, whereas mySqlAfter holds complete statements that run once the table exists.
        statements << QStringLiteral("CREATE TABLE ") + table.name + QStringLiteral(" (")
                          + (columns + table.mySqlIndexes).join(QStringLiteral(", "))
                          + QStringLiteral(") ENGINE=InnoDB");
        statements << table.mySqlAfter;
        break;
    }
    return statements;
}

// The query gives a row when the table exists and none when it does not, and addTable looks at
// nothing else. The name is put between single quotes as it is, so it must not contain one.
QString existsProbe(const TableDefinition& table, Dialect dialect)
{
    switch (dialect) {
    case Dialect::Firebird:
        // Firebird stores unquoted names in upper case and compares strings by case, so the
        // upper-case firebirdName is needed to find the table.
        return QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '")
               + table.firebirdName + QLatin1Char('\'');
    case Dialect::SqlServer:
        return QStringLiteral("SELECT [name] FROM sys.tables WHERE [name] = '") + table.name + QLatin1Char('\'');
    case Dialect::MySql:
        break;
    }
    return QStringLiteral("SHOW TABLES LIKE '") + table.name + QLatin1Char('\'');
}

namespace {

// Fills in what every table has and leaves the index lists and generatorInTrigger empty for the
// caller to add. The Firebird name is derived here: vireonix_patients gives VIREONIX_PATIENTS.
// Generator names, and likewise trigger names, have to be unique within a Firebird database.
TableDefinition define(const char* name, QStringList columns, const char* generator, const char* trigger)
{
    TableDefinition table;
    table.name = QString::fromLatin1(name);
    table.firebirdName = table.name.toUpper();
    table.columns = std::move(columns);
    table.generator = QString::fromLatin1(generator);
    table.trigger = QString::fromLatin1(trigger);
    return table;
}

// Gives 15 columns for 2.1 and 17 for 2.2. The two extra ones sit in the middle,
// unavailableForHost before cacheState and calculationStateSleep after calculationState, so column
// positions differ between the layouts.
QStringList fileAssociationColumns(bool layout22)
{
    QStringList columns{"fileassocid K",      "patientID I",       "filepath P",        "startTime V30",
                        "modality V15",       "samplingRate V20",  "numberOfSamples I", "channelLabels T",
                        "channelTypes T",     "referenceLabels T", "isManuallyImported I",
                        "importHostName T"};
    if (layout22)
        columns << "unavailableForHost T";
    columns << "cacheState I" << "calculationState I";
    if (layout22)
        columns << "calculationStateSleep I";
    columns << "numberHTTPPackages I";
    return columns;
}

// One builder for both layouts, so they share table name, generator, trigger and indexes. Apart
// from the columns, 2.2 changes only the letter case of the generator name in the trigger.
TableDefinition fileAssociations(bool layout22)
{
    TableDefinition t = define("vireonix_fileassociations", fileAssociationColumns(layout22),
                               "VIREONIX_FILEASSOCID_GEN", "BI_VIREONIX_FILEASSOCID");
    // Index names have to be unique in the whole Firebird database, hence the table mark in them.
    // SQL Server wants them unique within a table only, which lets vireonix_patientID recur in
    // several definitions.
    t.firebirdIndexes = QStringList{
        "CREATE UNIQUE INDEX idxVIREONIXFA_filepath on VIREONIX_FILEASSOCIATIONS(filepath)",
        "CREATE INDEX idxVIREONIXFA_patientID on VIREONIX_FILEASSOCIATIONS(patientID)"};
    t.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_patientID on vireonix_fileassociations(patientID)"};
    t.mySqlIndexes = QStringList{"INDEX(patientID)"};
    // MySQL can index a TEXT column only by a prefix, so uniqueness is decided by the first 767
    // characters: two paths that differ only after that count as the same.
    t.mySqlAfter = QStringList{"CREATE UNIQUE INDEX filepath on vireonix_fileassociations(filepath(767))"};
    if (layout22)
        t.generatorInTrigger = QStringLiteral("vireonix_fileassocid_GEN");
    return t;
}

// Gives 14 columns, or 16 for 2.2. The same six columns are indexed in each dialect, so a change
// to one of the three index lists has to be made in the others too.
TableDefinition markers(bool layout22)
{
    QStringList columns{"markerid K",          "markertypeid I", "montageid I", "sessionWorkUpId I",
                        "beginTime V28",       "endTime V28",    "comment T",   "visible I",
                        "deleted I",           "channelInfo T",  "creationtimeStamp V28",
                        "isFromFile I",        "rating I",       "selectionTimeDuration F"};
    if (layout22)
        columns << "sleepStageAlgorithm T" << "sleepStageUser T";
    TableDefinition t = define("vireonix_markers", columns, "VIREONIX_MARKERSID_GEN", "BI_VIREONIX_MARKERSID");
    t.firebirdIndexes = QStringList{
        "CREATE INDEX idxVIREONIX_MARKER_markertypeid on VIREONIX_MARKERS(markertypeid)",
        "CREATE INDEX idxVIREONIX_MARKER_montageid on VIREONIX_MARKERS(montageid)",
        "CREATE INDEX idxVIREONIX_MARKER_swkUpId on VIREONIX_MARKERS(sessionWorkUpId)",
        "CREATE INDEX idxVIREONIX_MARKER_visible on VIREONIX_MARKERS(visible)",
        "CREATE INDEX idxVIREONIX_MARKER_deleted on VIREONIX_MARKERS(deleted)",
        "CREATE INDEX idxVIREONIX_MARKER_rating on VIREONIX_MARKERS(rating)"};
    t.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_markertypeid on vireonix_markers(markertypeid)",
                                     "CREATE INDEX vireonix_montageid on vireonix_markers(montageid)",
                                     "CREATE INDEX vireonix_sessionWorkUpId on vireonix_markers(sessionWorkUpId)",
                                     "CREATE INDEX vireonix_visible on vireonix_markers(visible)",
                                     "CREATE INDEX vireonix_deleted on vireonix_markers(deleted)",
                                     "CREATE INDEX vireonix_rating on vireonix_markers(rating)"};
    t.mySqlIndexes = QStringList{"INDEX(markertypeid)", "INDEX(montageid)", "INDEX(sessionWorkUpId)",
                                 "INDEX(visible)",      "INDEX(deleted)",   "INDEX(rating)"};
    if (layout22)
        t.generatorInTrigger = QStringLiteral("VIREONIX_markersid_GEN");
    return t;
}

// Gives 13 columns, or 14 for 2.2, where defaultValue follows timeSeriesOffset and moves the later
// columns by one.
TableDefinition timeSeriesMetaData(bool layout22)
{
    QStringList columns{"entryID K",       "sessionWorkUpID I", "lastRecordIndex I", "startTime V30",
                        "channelLabels T", "samplingRate S",    "scaling F",         "timeSeriesOffset F"};
    if (layout22)
        columns << "defaultValue F";
    columns << "samplesPerRecord I" << "storageDataType V15" << "rowMajor I" << "timeIsHorizontal I"
            << "appSpecificInfo T";
    TableDefinition t = define("vireonix_timeSeriesMetaData", columns, "VIREONIX_entryIDHR_GEN",
                               "BI_VIREONIX_entryIDHR");
    t.firebirdIndexes = QStringList{
        "CREATE INDEX idxVIREONIX_MD_skwid on vireonix_timeSeriesMetaData(sessionWorkUpID)",
        "CREATE INDEX idxVIREONIX_MD_lrid on VIREONIX_TIMESERIESMETADATA(lastRecordIndex)"};
    t.sqlServerIndexes = QStringList{
        "CREATE INDEX vireonix_sessionWorkUpID on vireonix_timeSeriesMetaData(sessionWorkUpID)"};
    t.mySqlIndexes = QStringList{"INDEX(entryID)"};
    return t;
}

// A result-block table of a session (aEEG, background frequency, sleep).
TableDefinition resultBlocks(const char* name, const char* generator, const char* trigger,
                             const char* firebirdIndex)
{
    // The tables built here share their columns, with the block itself in result as binary data.
    // Generator, trigger and Firebird index names come from the caller because they must not clash
    // between these tables.
    TableDefinition t = define(name, {"resultID K", "sessionWorkUpID I", "timeIdx I", "result B"}, generator,
                               trigger);
    t.firebirdIndexes = QStringList{QStringLiteral("CREATE INDEX ") + QLatin1String(firebirdIndex) + QStringLiteral(" on ")
                                    + t.firebirdName + QStringLiteral("(sessionWorkUpID)")};
    t.sqlServerIndexes = QStringList{QStringLiteral("CREATE INDEX vireonix_sessionWorkUpID on ") + t.name
                                     + QStringLiteral("(sessionWorkUpID)")};
    t.mySqlIndexes = QStringList{"INDEX(sessionWorkUpID)"};
    return t;
}

// Firebird, SQL Server and MySQL index of one column of a montage child table.
void indexMontageID(TableDefinition& t, const char* firebirdIndex)
{
    // The lists are assigned, not appended to, so indexes set earlier are lost and further ones
    // have to be added after the call. define has to come first, since the table names are read
    // from t. For the chains table this gives CREATE INDEX idxVIREONIX_MONCH_montageID on
    // VIREONIX_MONTAGECHAINS(montageID).
    t.firebirdIndexes = QStringList{QStringLiteral("CREATE INDEX ") + QLatin1String(firebirdIndex) + QStringLiteral(" on ")
                                    + t.firebirdName + QStringLiteral("(montageID)")};
    t.sqlServerIndexes = QStringList{QStringLiteral("CREATE INDEX vireonix_montageID on ") + t.name
                                     + QStringLiteral("(montageID)")};
    t.mySqlIndexes = QStringList{"INDEX(montageID)"};
}

} // namespace

// The function-local static is built on the first call, which C++ makes thread-safe, and lives
// until the program ends, so callers can hold on to the reference. The other accessors work the
// same way. This table has no index besides its key.
const TableDefinition& patientsTable()
{
    static const TableDefinition t = define(
        "vireonix_patients",
        {"patientID K", "GUID T", "implantID I", "treatingPhysicianID I", "patientLabel T", "firstName T",
         "lastName T", "birthDate V20", "sex I", "seizureTypes V30", "recordingStartDate V30",
         "connectionState I", "patientErrorState I", "comment T", "updateTimeStamp V30", "isFinished I"},
        "VIREONIX_PATIENTID_GEN", "BI_VIREONIX_PATIENTID");
    return t;
}

// Patients and implants point at each other, through implantID there and patientID here; the
// database does not check that the two agree.
const TableDefinition& implantsTable()
{
    static const TableDefinition t = define(
        "vireonix_implants",
        {"implantID K", "patientID I", "implantIDHalden T", "startTimeOfFileLastReceived V30",
         "usedUntilDateTime V30", "implantLocation I", "implantOrientation I"},
        "VIREONIX_IMPLANTID_GEN", "BI_VIREONIX_IMPLANTID");
    return t;
}

const TableDefinition& fileAssociationsTable_2_1()
{
    static const TableDefinition t = fileAssociations(false);
    return t;
}

const TableDefinition& fileAssociationsTable_2_2()
{
    static const TableDefinition t = fileAssociations(true);
    return t;
}

const TableDefinition& systemReportFilesTable()
{
    // The lambda runs once and lets the index lists be filled in before the object becomes const.
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_systemreportfiles",
                                   {"fileassocid K", "patientID I", "filepath P", "downloadTime V30", "cacheState I",
                                    "numberHTTPPackages I"},
                                   "VIREONIX_SRFILESID_GEN", "BI_VIREONIX_SRFILESID");
        d.firebirdIndexes = QStringList{
            "CREATE UNIQUE INDEX idxVIREONIXSR_filepath on VIREONIX_SYSTEMREPORTFILES(filepath)",
            "CREATE INDEX idxVIREONIXSR_patientID on VIREONIX_SYSTEMREPORTFILES(patientID)"};
        // filepath is not listed here because its P type already carries UNIQUE on SQL Server.
        d.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_patientID on vireonix_systemreportfiles(patientID)"};
        d.mySqlIndexes = QStringList{"INDEX(patientID)"};
        d.mySqlAfter = QStringList{"CREATE UNIQUE INDEX filepath on vireonix_systemreportfiles(filepath(767))"};
        return d;
    }();
    return t;
}

// The four period limits are text of up to 28 characters, not a date type, so ordering them in SQL
// goes by characters.
const TableDefinition& reportsTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_Reports",
                                   {"reportID K", "patientID I", "referencePeriodBegin V28", "referencePeriodEnd V28",
                                    "currentPeriodBegin V28", "currentPeriodEnd V28", "reportedBy T",
                                    "indicationForTesting T", "summaryOfFinding T", "diagnosticSignificance T",
                                    "clinicalComments T"},
                                   "VIREONIX_RPPATIENTID_GEN", "BI_VIREONIX_RPPATIENTID");
        d.firebirdIndexes = QStringList{"CREATE INDEX idxVIREONIXRep_patientID on VIREONIX_REPORTS(patientID)"};
        d.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_patientID on vireonix_Reports(patientID)"};
        d.mySqlIndexes = QStringList{"INDEX(patientID)"};
        return d;
    }();
    return t;
}

// Keys are limited to 20 characters and have no unique index, so the database itself accepts the
// same key twice.
const TableDefinition& globalSettingsTable()
{
    static const TableDefinition t =
        define("vireonix_globalSettings", {"settingID K", "settingKey V20", "settingValue T"},
               "VIREONIX_GLOBALSETTINGSID_GEN", "BI_VIREONIX_GLOBALSETTINGSID");
    return t;
}

const TableDefinition& treatingPhysiciansTable()
{
    static const TableDefinition t =
        define("vireonix_treatingPhysicians", {"treatingPhysicianID K", "treatingPhysicianName T"},
               "VIREONIX_PHYSICIANSID_GEN", "BI_VIREONIX_PHYSICIANSID");
    return t;
}

const TableDefinition& markersTable_2_1()
{
    static const TableDefinition t = markers(false);
    return t;
}

const TableDefinition& markersTable_2_2()
{
    static const TableDefinition t = markers(true);
    return t;
}

// insertMarkerTypes names these columns in its inserts, so a renamed column has to be changed
// there too. Its color texts and allChannels fit the limits of 15 and 20 characters.
const TableDefinition& markerTypesTable()
{
    static const TableDefinition t = define(
        "vireonix_markerTypes",
        {"markertypeid K", "markerTypeName T", "isDefaultUndefined I", "color V15", "selectionType V20"},
        "VIREONIX_MARKERTYPEID_GEN", "BI_VIREONIX_MARKERTYPEID");
    return t;
}

// montageName is the one NOT NULL column besides the key, so an insert has to supply it.
const TableDefinition& eegImageInfosTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_EEGImageInfos",
                                   {"eegImageInfoID K", "markerID I", "filterNotch V5", "filterHP V20",
                                    "filterLP V20", "montageName T!", "xEEGResolution V20", "yEEGResolution V20"},
                                   "VIREONIX_EEGIMAGEINFOID_GEN", "BI_VIREONIX_EEGIMAGEINFOID");
        d.firebirdIndexes = QStringList{"CREATE INDEX idxVIREONIX_EII_markerID on VIREONIX_EEGIMAGEINFOS(markerID)"};
        d.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_EIImarkerID on vireonix_EEGImageInfos(markerID)"};
        d.mySqlIndexes = QStringList{"INDEX(markerID)"};
        return d;
    }();
    return t;
}

// image uses M, so on MySQL it can exceed the 64 KB of a plain BLOB; the result-block tables stay
// with B.
const TableDefinition& eegImagesTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_EEGImages", {"imageID K", "eegImageInfoID I", "orderIdx I", "image M"},
                                   "VIREONIX_IMAGEID_GEN", "BI_VIREONIX_IMAGEID");
        d.firebirdIndexes = QStringList{
            "CREATE INDEX idxVIREONIX_EEGIMAGEINFOID on VIREONIX_EEGIMAGES(eegImageInfoID)"};
        d.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_eegImageInfoID on vireonix_EEGImages(eegImageInfoID)"};
        d.mySqlIndexes = QStringList{"INDEX(eegImageInfoID)"};
        return d;
    }();
    return t;
}

const TableDefinition& spectrogramImagesTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_spectrogramImages", {"spectrogramImageID K", "markerID I", "image M"},
                                   "VIREONIX_SPECTROGRAMIMAGEID_GEN", "BI_VIREONIX_SPECTROGRAMIMAGEID");
        d.firebirdIndexes = QStringList{
            "CREATE INDEX idxVIREONIX_ESP_markerID on VIREONIX_SPECTROGRAMIMAGES(markerID)"};
        d.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_ESPmarkerID on vireonix_spectrogramImages(markerID)"};
        d.mySqlIndexes = QStringList{"INDEX(markerID)"};
        return d;
    }();
    return t;
}

// patientID is the indexed integer, and patientIDString is a separate text column. Markers,
// time-series metadata and the result blocks carry a column for the sessionWorkUpID of this table.
const TableDefinition& sessionsWorkedUpTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_SessionsWorkedUp",
                                   {"sessionWorkUpID K", "patientID I", "patientIDString T", "pluginName V30",
                                    "processedBegin V30", "processedEnd V30", "isCalculating I",
                                    "stillAliveTimeStamp V30", "lastResultTimeStamp V30", "referenceElectrode V15",
                                    "pluginInfoVersionID T", "parameterBlocks T"},
                                   "VIREONIX_SESSIONWORKEDUPID_GEN", "BI_VIREONIX_SESSIONWORKEDUPID");
        d.firebirdIndexes = QStringList{"CREATE INDEX idx2_vireonix_patientID on VIREONIX_SESSIONSWORKEDUP(patientID)"};
        d.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_patientID on vireonix_SessionsWorkedUp(patientID)"};
        d.mySqlIndexes = QStringList{"INDEX(patientID)"};
        return d;
    }();
    return t;
}

// writeMontagesToDatabase counts on montageID starting at 1, so the key has to stay automatic.
// montageEnabled is CHAR(1) and takes the 1 written there as a single character.
const TableDefinition& montagesTable()
{
    static const TableDefinition t = define(
        "vireonix_montages",
        {"montageID K", "montageOrder I", "montageDeleted I", "montageName T!", "montageDescription T",
         "montageEnabled C1"},
        "VIREONIX_MONTAGEID_GEN", "BI_VIREONIX_MONTAGEID");
    return t;
}

// montageChainReference and montageChainSignalType hold row numbers of the other two montage
// tables, with 0 for none; that 0 is accepted because there is no foreign key.
const TableDefinition& montageChainsTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_montageChains",
                                   {"montageChainID K", "montageID I", "montageChainOrder I", "montageChainDeleted I",
                                    "montageChainType T", "montageChainElectrodes T", "montageChainReference I",
                                    "montageChainSignalType I", "montageChainColor V20"},
                                   "VIREONIX_MONTAGECHAINID_GEN", "BI_VIREONIX_MONTAGECHAINID");
        indexMontageID(d, "idxVIREONIX_MONCH_montageID");
        return d;
    }();
    return t;
}

// For an average reference, referenceElectrodes takes the text of the XML element; for a single
// electrode it repeats referenceName.
const TableDefinition& montageReferencesTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_montageReferences",
                                   {"referenceID K", "montageID I", "referenceDeleted I", "referenceName T",
                                    "referenceType T", "referenceElectrodes T"},
                                   "VIREONIX_REFERENCEID_GEN", "BI_VIREONIX_REFERENCEID");
        indexMontageID(d, "idxVIREONIX_MONREF_montageID");
        return d;
    }();
    return t;
}

// scaling is FLOAT, while the default entries pass it as text, so the database converts it on
// insert.
const TableDefinition& signalTypesTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_signalTypes",
                                   {"signalTypesID K", "montageID I", "signalTypeDeleted I", "signalType T", "scaling F"},
                                   "VIREONIX_SIGNALTYPESID_GEN", "BI_VIREONIX_SIGNALTYPESID");
        indexMontageID(d, "idxVIREONIX_MONSIG_montageID");
        return d;
    }();
    return t;
}

const TableDefinition& timeSeriesMetaDataTable_2_1()
{
    static const TableDefinition t = timeSeriesMetaData(false);
    return t;
}

const TableDefinition& timeSeriesMetaDataTable_2_2()
{
    static const TableDefinition t = timeSeriesMetaData(true);
    return t;
}

// Times are floating-point numbers here, unlike the text times of the markers table, so the two
// cannot be compared without a conversion.
const TableDefinition& acnsMarkersTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_ACNSMarkers",
                                   {"markerid K", "sessionWorkUpID I", "textmarkerID I", "beginTime D", "endTime D",
                                    "ACNSMT2 C"},
                                   "VIREONIX_acnsMarkers_GEN", "BI_VIREONIX_acnsMarkers");
        d.firebirdIndexes = QStringList{
            "CREATE INDEX idxVIREONIX_ACNSEMarkers_swkID on VIREONIX_ACNSMARKERS(sessionWorkUpID)",
            "CREATE INDEX idxVIREONIX_ACNSEMarkers_maID on VIREONIX_ACNSMARKERS(textmarkerID)"};
        d.sqlServerIndexes = QStringList{"CREATE INDEX vireonix_sessionWorkUpID on vireonix_ACNSMarkers(sessionWorkUpID)",
                                         "CREATE INDEX vireonix_textmarkerID on vireonix_ACNSMarkers(textmarkerID)"};
        d.mySqlIndexes = QStringList{"INDEX(sessionWorkUpID)", "INDEX(textmarkerID)"};
        return d;
    }();
    return t;
}

const TableDefinition& aeegResultsTable()
{
    static const TableDefinition t = resultBlocks("vireonix_aEEGResults", "VIREONIX_resultID_GEN",
                                                  "BI_VIREONIX_resultID", "idxVIREONIX_AEEG_swkID");
    return t;
}

const TableDefinition& freqtrendTable()
{
    static const TableDefinition t = resultBlocks("vireonix_Freqtrend", "VIREONIX_FREQTREND_GEN",
                                                  "BI_VIREONIX_FREQTREND", "idxVIREONIX_ICUVireonix_swkID");
    return t;
}

// patientID is long text here, not the integer used in the other tables, and has no index.
const TableDefinition& transactionLogTable()
{
    static const TableDefinition t = define(
        "vireonix_transactionLog",
        {"transactionLogID K", "patientID T", "logTimeStamp V28", "logWindowsUser T", "logMsg T"},
        "VIREONIX_TLOGID_GEN", "BI_VIREONIX_TLOGID");
    return t;
}

const TableDefinition& sleepResultsTable()
{
    static const TableDefinition t = resultBlocks("vireonix_sleepResults", "VIREONIX_SLEEP_GEN",
                                                  "BI_VIREONIX_SLEEP", "idxVIREONIX_SLEEP_swkID");
    return t;
}

// Created by layout 2.2 only. The times are text and the columns from Wake to missingData0to6 are
// integers; the keys count separately from those of the sleep results, since each table has its
// own generator.
const TableDefinition& nocturnalSleepsTable()
{
    static const TableDefinition t = [] {
        TableDefinition d = define("vireonix_nocturnalSleeps",
                                   {"resultID K", "sessionWorkUpID I", "onsetTime V28", "offsetTime V28", "Wake I",
                                    "REM I", "N1 I", "N2 I", "N3 I", "missingData0to6 I"},
                                   "VIREONIX_NOCTURNALSLEEPS_GEN", "BI_VIREONIX_NOCTURNALSLEEPS");
        d.firebirdIndexes = QStringList{
            "CREATE INDEX idxVIREONIX_NOCTURNALS_swkID on VIREONIX_NOCTURNALSLEEPS(sessionWorkUpID)"};
        d.sqlServerIndexes = QStringList{
            "CREATE INDEX vireonix_sessionWorkUpID on vireonix_nocturnalSleeps(sessionWorkUpID)"};
        d.mySqlIndexes = QStringList{"INDEX(sessionWorkUpID)"};
        return d;
    }();
    return t;
}

} // namespace vx::layout
