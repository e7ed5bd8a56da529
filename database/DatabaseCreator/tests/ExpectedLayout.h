/*
 * Holds a hand-written description of layouts 2.1 and 2.2 and turns it into what each of three SQL
 * dialects should run or show. expectedTables() owns the full set of rows, and expectedLayout()
 * picks those of one version, letting 2.2 rows replace 2.1 rows of the same name. For a chosen
 * table, expectedStatements() builds the ordered SQL and uses expectedType() to resolve the column
 * placeholders. The remaining helpers bring lists and index statements into a form that tests can
 * compare and print. The data is constant after its first use, so callers may ask for it in any
 * order.
 */
#pragma once

// The tables of layouts 2.1 and 2.2 as the layout defines them, written out column by column
// independently of the creator's own table data, and what each back end must show of them.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vx::test {

// One column with its type in each dialect. Rows are brace-initialised by position, so the member
// order here is the order of the four strings in each row: {"image", "BLOB", "VARBINARY(MAX)",
// "MEDIUMBLOB"} is name, Firebird, SQL Server, MySQL. The pointers refer to string literals, so
// copies of the struct stay valid for the whole program.
struct ExpectedColumn
{
    // Goes unquoted into the SQL in this exact spelling, and the MySQL catalogue test compares it
    // case by case with the name the server reports.
    const char* name;
    // Column type in each back end; "key" for the key column, "text" for the long-text type.
    const char* firebird;
    // A type may carry a constraint that is copied into the statement with it. filepath is
    // "VARCHAR(1000) UNIQUE" here, while the other two dialects get uniqueness from a separate
    // index. FLOAT without a size is double precision on SQL Server but single precision on
    // Firebird and MySQL, which is why samplingRate reads FLOAT here and DOUBLE in its neighbours.
    const char* sqlServer;
    // MySQL sizes its binary types by name: BLOB ends at 65,535 bytes and MEDIUMBLOB at about 16
    // MB. The image columns therefore differ from the result columns here, although both are plain
    // BLOB on Firebird.
    const char* mySql;
};

// One table in one layout, with everything the three dialects need around it. Rows are filled by
// position, so a new member belongs at the end with a default value; placed in the middle it would
// shift the initialisers of every row.
struct ExpectedTable
{
    const char* layout; // "21": layout 2.1 (and 2.2 unless redefined); "22": layout 2.2
    // The spelling used on SQL Server and MySQL. It is also the link between a 2.2 row and the 2.1
    // row it replaces. That comparison is case-sensitive, so a 2.2 row spelt differently would be
    // added beside the old one instead of taking its place.
    const char* name;
    // Firebird folds unquoted identifiers to upper case, so this is the form its catalogue
    // reports, for example VIREONIX_MARKERS for vireonix_markers.
    const char* firebirdName;
    // The order is that of CREATE TABLE. The first entry must be the key column:
    // expectedStatements() takes the trigger's key from front(), and the MySQL catalogue test
    // takes the primary key's name from there. The list must not be empty for the same reason.
    std::vector<ExpectedColumn> columns;
    // Complete statements, run after CREATE TABLE. Index names are unique across a whole Firebird
    // database, so each one carries a part that belongs to its table, such as
    // idxVIREONIX_AEEG_swkID and idxVIREONIX_SLEEP_swkID for the same column of two tables.
    QStringList firebirdIndexes;
    // Index names are scoped to their table on SQL Server, so vireonix_sessionWorkUpID can appear
    // on several tables. The unique file path has no entry here because the column type already
    // carries UNIQUE.
    QStringList sqlServerIndexes;
    // Joined to the column list, so the table and these indexes come from one statement. Without a
    // name, MySQL names the index after its column. Each clause has the form "INDEX(column)",
    // which the catalogue test cuts apart by position.
    QStringList mySqlIndexes; // clauses inside CREATE TABLE
    // Used for the unique filepath index. MySQL needs a prefix length to index a TEXT column,
    // hence filepath(767), and two paths that agree over that length count as duplicates.
    QStringList mySqlAfter;   // statements after the MySQL table
    // The Firebird sequence that supplies key values. The key type there is a bare INTEGER PRIMARY
    // KEY that does not count by itself, so generator and trigger do together what IDENTITY and
    // AUTO_INCREMENT do in the other dialects. Both names are unused outside the Firebird branch.
    const char* generator;
    const char* trigger;
    // Null means that the trigger uses the spelling in generator. A few 2.2 rows set it, for
    // instance vireonix_fileassocid_GEN beside VIREONIX_FILEASSOCID_GEN. Firebird treats the two
    // as one object because the names are unquoted, but a test comparing statement text needs the
    // exact letters. As the last member with a default, it can be left out of a row.
    const char* triggerGenerator = nullptr; // the generator as the trigger body spells it
};

// Returns the rows of both layouts together, so a table that 2.2 redefines appears twice. Callers
// who want one layout should go through expectedLayout(). The version table vireonix_dbVersion has
// no row here, so comparisons driven by this list do not cover it.
inline const std::vector<ExpectedTable>& expectedTables()
{
    // Built once, on the first call, since the string lists need run-time construction; the
    // returned reference then stays valid until the program ends. The 2.1 rows come first and the
    // 2.2 rows last, and expectedLayout() keeps that order. The 2.1 rows spell long text out per
    // dialect while the 2.2 rows use the "text" placeholder; expectedType() gives the same result
    // for both.
    static const std::vector<ExpectedTable> tables{
    {"21", "vireonix_SessionsWorkedUp", "VIREONIX_SESSIONSWORKEDUP",
     {{"sessionWorkUpID", "key", "key", "key"},
      {"patientID", "INTEGER", "INTEGER", "INTEGER"},
      {"patientIDString", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"pluginName", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"processedBegin", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"processedEnd", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"isCalculating", "INTEGER", "INTEGER", "INTEGER"},
      {"stillAliveTimeStamp", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"lastResultTimeStamp", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"referenceElectrode", "VARCHAR(15)", "VARCHAR(15)", "VARCHAR(15)"},
      {"pluginInfoVersionID", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"parameterBlocks", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"}},
     {"CREATE INDEX idx2_vireonix_patientID on VIREONIX_SESSIONSWORKEDUP(patientID)"},
     {"CREATE INDEX vireonix_patientID on vireonix_SessionsWorkedUp(patientID)"},
     {"INDEX(patientID)"},
     {},
     "VIREONIX_SESSIONWORKEDUPID_GEN", "BI_VIREONIX_SESSIONWORKEDUPID"},
    {"21", "vireonix_markers", "VIREONIX_MARKERS",
     {{"markerid", "key", "key", "key"},
      {"markertypeid", "INTEGER", "INTEGER", "INTEGER"},
      {"montageid", "INTEGER", "INTEGER", "INTEGER"},
      {"sessionWorkUpId", "INTEGER", "INTEGER", "INTEGER"},
      {"beginTime", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"endTime", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"comment", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"visible", "INTEGER", "INTEGER", "INTEGER"},
      {"deleted", "INTEGER", "INTEGER", "INTEGER"},
      {"channelInfo", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"creationtimeStamp", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"isFromFile", "INTEGER", "INTEGER", "INTEGER"},
      {"rating", "INTEGER", "INTEGER", "INTEGER"},
      {"selectionTimeDuration", "FLOAT", "FLOAT", "FLOAT"}},
     {"CREATE INDEX idxVIREONIX_MARKER_markertypeid on VIREONIX_MARKERS(markertypeid)", "CREATE INDEX idxVIREONIX_MARKER_montageid on VIREONIX_MARKERS(montageid)", "CREATE INDEX idxVIREONIX_MARKER_swkUpId on VIREONIX_MARKERS(sessionWorkUpId)", "CREATE INDEX idxVIREONIX_MARKER_visible on VIREONIX_MARKERS(visible)", "CREATE INDEX idxVIREONIX_MARKER_deleted on VIREONIX_MARKERS(deleted)", "CREATE INDEX idxVIREONIX_MARKER_rating on VIREONIX_MARKERS(rating)"},
     {"CREATE INDEX vireonix_markertypeid on vireonix_markers(markertypeid)", "CREATE INDEX vireonix_montageid on vireonix_markers(montageid)", "CREATE INDEX vireonix_sessionWorkUpId on vireonix_markers(sessionWorkUpId)", "CREATE INDEX vireonix_visible on vireonix_markers(visible)", "CREATE INDEX vireonix_deleted on vireonix_markers(deleted)", "CREATE INDEX vireonix_rating on vireonix_markers(rating)"},
     {"INDEX(markertypeid)", "INDEX(montageid)", "INDEX(sessionWorkUpId)", "INDEX(visible)", "INDEX(deleted)", "INDEX(rating)"},
     {},
     "VIREONIX_MARKERSID_GEN", "BI_VIREONIX_MARKERSID"},
    {"21", "vireonix_ACNSMarkers", "VIREONIX_ACNSMARKERS",
     {{"markerid", "key", "key", "key"},
      {"sessionWorkUpID", "INTEGER", "INTEGER", "INTEGER"},
      {"textmarkerID", "INTEGER", "INTEGER", "INTEGER"},
      {"beginTime", "DOUBLE PRECISION", "DOUBLE PRECISION", "DOUBLE"},
      {"endTime", "DOUBLE PRECISION", "DOUBLE PRECISION", "DOUBLE"},
      {"ACNSMT2", "CHAR", "CHAR", "CHAR"}},
     {"CREATE INDEX idxVIREONIX_ACNSEMarkers_swkID on VIREONIX_ACNSMARKERS(sessionWorkUpID)", "CREATE INDEX idxVIREONIX_ACNSEMarkers_maID on VIREONIX_ACNSMARKERS(textmarkerID)"},
     {"CREATE INDEX vireonix_sessionWorkUpID on vireonix_ACNSMarkers(sessionWorkUpID)", "CREATE INDEX vireonix_textmarkerID on vireonix_ACNSMarkers(textmarkerID)"},
     {"INDEX(sessionWorkUpID)", "INDEX(textmarkerID)"},
     {},
     "VIREONIX_acnsMarkers_GEN", "BI_VIREONIX_acnsMarkers"},
    {"21", "vireonix_aEEGResults", "VIREONIX_AEEGRESULTS",
     {{"resultID", "key", "key", "key"},
      {"sessionWorkUpID", "INTEGER", "INTEGER", "INTEGER"},
      {"timeIdx", "INTEGER", "INTEGER", "INTEGER"},
      {"result", "BLOB", "VARBINARY(MAX)", "BLOB"}},
     {"CREATE INDEX idxVIREONIX_AEEG_swkID on VIREONIX_AEEGRESULTS(sessionWorkUpID)"},
     {"CREATE INDEX vireonix_sessionWorkUpID on vireonix_aEEGResults(sessionWorkUpID)"},
     {"INDEX(sessionWorkUpID)"},
     {},
     "VIREONIX_resultID_GEN", "BI_VIREONIX_resultID"},
    {"21", "vireonix_Freqtrend", "VIREONIX_FREQTREND",
     {{"resultID", "key", "key", "key"},
      {"sessionWorkUpID", "INTEGER", "INTEGER", "INTEGER"},
      {"timeIdx", "INTEGER", "INTEGER", "INTEGER"},
      {"result", "BLOB", "VARBINARY(MAX)", "BLOB"}},
     {"CREATE INDEX idxVIREONIX_ICUVireonix_swkID on VIREONIX_FREQTREND(sessionWorkUpID)"},
     {"CREATE INDEX vireonix_sessionWorkUpID on vireonix_Freqtrend(sessionWorkUpID)"},
     {"INDEX(sessionWorkUpID)"},
     {},
     "VIREONIX_FREQTREND_GEN", "BI_VIREONIX_FREQTREND"},
    {"21", "vireonix_timeSeriesMetaData", "VIREONIX_TIMESERIESMETADATA",
     {{"entryID", "key", "key", "key"},
      {"sessionWorkUpID", "INTEGER", "INTEGER", "INTEGER"},
      {"lastRecordIndex", "INTEGER", "INTEGER", "INTEGER"},
      {"startTime", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"channelLabels", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"samplingRate", "DOUBLE PRECISION", "FLOAT", "DOUBLE"},
      {"scaling", "FLOAT", "FLOAT", "FLOAT"},
      {"timeSeriesOffset", "FLOAT", "FLOAT", "FLOAT"},
      {"samplesPerRecord", "INTEGER", "INTEGER", "INTEGER"},
      {"storageDataType", "VARCHAR(15)", "VARCHAR(15)", "VARCHAR(15)"},
      {"rowMajor", "INTEGER", "INTEGER", "INTEGER"},
      {"timeIsHorizontal", "INTEGER", "INTEGER", "INTEGER"},
      {"appSpecificInfo", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"}},
     {"CREATE INDEX idxVIREONIX_MD_skwid on vireonix_timeSeriesMetaData(sessionWorkUpID)", "CREATE INDEX idxVIREONIX_MD_lrid on VIREONIX_TIMESERIESMETADATA(lastRecordIndex)"},
     {"CREATE INDEX vireonix_sessionWorkUpID on vireonix_timeSeriesMetaData(sessionWorkUpID)"},
     {"INDEX(entryID)"},
     {},
     "VIREONIX_entryIDHR_GEN", "BI_VIREONIX_entryIDHR"},
    {"21", "vireonix_EEGImageInfos", "VIREONIX_EEGIMAGEINFOS",
     {{"eegImageInfoID", "key", "key", "key"},
      {"markerID", "INTEGER", "INTEGER", "INTEGER"},
      {"filterNotch", "VARCHAR(5)", "VARCHAR(5)", "VARCHAR(5)"},
      {"filterHP", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"},
      {"filterLP", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"},
      {"montageName", "BLOB SUB_TYPE TEXT NOT NULL", "VARCHAR(MAX) NOT NULL", "TEXT NOT NULL"},
      {"xEEGResolution", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"},
      {"yEEGResolution", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"}},
     {"CREATE INDEX idxVIREONIX_EII_markerID on VIREONIX_EEGIMAGEINFOS(markerID)"},
     {"CREATE INDEX vireonix_EIImarkerID on vireonix_EEGImageInfos(markerID)"},
     {"INDEX(markerID)"},
     {},
     "VIREONIX_EEGIMAGEINFOID_GEN", "BI_VIREONIX_EEGIMAGEINFOID"},
    {"21", "vireonix_EEGImages", "VIREONIX_EEGIMAGES",
     {{"imageID", "key", "key", "key"},
      {"eegImageInfoID", "INTEGER", "INTEGER", "INTEGER"},
      {"orderIdx", "INTEGER", "INTEGER", "INTEGER"},
      {"image", "BLOB", "VARBINARY(MAX)", "MEDIUMBLOB"}},
     {"CREATE INDEX idxVIREONIX_EEGIMAGEINFOID on VIREONIX_EEGIMAGES(eegImageInfoID)"},
     {"CREATE INDEX vireonix_eegImageInfoID on vireonix_EEGImages(eegImageInfoID)"},
     {"INDEX(eegImageInfoID)"},
     {},
     "VIREONIX_IMAGEID_GEN", "BI_VIREONIX_IMAGEID"},
    {"21", "vireonix_spectrogramImages", "VIREONIX_SPECTROGRAMIMAGES",
     {{"spectrogramImageID", "key", "key", "key"},
      {"markerID", "INTEGER", "INTEGER", "INTEGER"},
      {"image", "BLOB", "VARBINARY(MAX)", "MEDIUMBLOB"}},
     {"CREATE INDEX idxVIREONIX_ESP_markerID on VIREONIX_SPECTROGRAMIMAGES(markerID)"},
     {"CREATE INDEX vireonix_ESPmarkerID on vireonix_spectrogramImages(markerID)"},
     {"INDEX(markerID)"},
     {},
     "VIREONIX_SPECTROGRAMIMAGEID_GEN", "BI_VIREONIX_SPECTROGRAMIMAGEID"},
    {"21", "vireonix_patients", "VIREONIX_PATIENTS",
     {{"patientID", "key", "key", "key"},
      {"GUID", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"implantID", "INTEGER", "INTEGER", "INTEGER"},
      {"treatingPhysicianID", "INTEGER", "INTEGER", "INTEGER"},
      {"patientLabel", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"firstName", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"lastName", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"birthDate", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"},
      {"sex", "INTEGER", "INTEGER", "INTEGER"},
      {"seizureTypes", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"recordingStartDate", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"connectionState", "INTEGER", "INTEGER", "INTEGER"},
      {"patientErrorState", "INTEGER", "INTEGER", "INTEGER"},
      {"comment", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"updateTimeStamp", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"isFinished", "INTEGER", "INTEGER", "INTEGER"}},
     {},
     {},
     {},
     {},
     "VIREONIX_PATIENTID_GEN", "BI_VIREONIX_PATIENTID"},
    {"21", "vireonix_implants", "VIREONIX_IMPLANTS",
     {{"implantID", "key", "key", "key"},
      {"patientID", "INTEGER", "INTEGER", "INTEGER"},
      {"implantIDHalden", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"startTimeOfFileLastReceived", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"usedUntilDateTime", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"implantLocation", "INTEGER", "INTEGER", "INTEGER"},
      {"implantOrientation", "INTEGER", "INTEGER", "INTEGER"}},
     {},
     {},
     {},
     {},
     "VIREONIX_IMPLANTID_GEN", "BI_VIREONIX_IMPLANTID"},
    {"21", "vireonix_treatingPhysicians", "VIREONIX_TREATINGPHYSICIANS",
     {{"treatingPhysicianID", "key", "key", "key"},
      {"treatingPhysicianName", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"}},
     {},
     {},
     {},
     {},
     "VIREONIX_PHYSICIANSID_GEN", "BI_VIREONIX_PHYSICIANSID"},
    {"21", "vireonix_fileassociations", "VIREONIX_FILEASSOCIATIONS",
     {{"fileassocid", "key", "key", "key"},
      {"patientID", "INTEGER", "INTEGER", "INTEGER"},
      {"filepath", "VARCHAR(1000)", "VARCHAR(1000) UNIQUE", "TEXT"},
      {"startTime", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"modality", "VARCHAR(15)", "VARCHAR(15)", "VARCHAR(15)"},
      {"samplingRate", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"},
      {"numberOfSamples", "INTEGER", "INTEGER", "INTEGER"},
      {"channelLabels", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"channelTypes", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"referenceLabels", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"isManuallyImported", "INTEGER", "INTEGER", "INTEGER"},
      {"importHostName", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"cacheState", "INTEGER", "INTEGER", "INTEGER"},
      {"calculationState", "INTEGER", "INTEGER", "INTEGER"},
      {"numberHTTPPackages", "INTEGER", "INTEGER", "INTEGER"}},
     {"CREATE UNIQUE INDEX idxVIREONIXFA_filepath on VIREONIX_FILEASSOCIATIONS(filepath)", "CREATE INDEX idxVIREONIXFA_patientID on VIREONIX_FILEASSOCIATIONS(patientID)"},
     {"CREATE INDEX vireonix_patientID on vireonix_fileassociations(patientID)"},
     {"INDEX(patientID)"},
     {"CREATE UNIQUE INDEX filepath on vireonix_fileassociations(filepath(767))"},
     "VIREONIX_FILEASSOCID_GEN", "BI_VIREONIX_FILEASSOCID"},
    {"21", "vireonix_systemreportfiles", "VIREONIX_SYSTEMREPORTFILES",
     {{"fileassocid", "key", "key", "key"},
      {"patientID", "INTEGER", "INTEGER", "INTEGER"},
      {"filepath", "VARCHAR(1000)", "VARCHAR(1000) UNIQUE", "TEXT"},
      {"downloadTime", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"cacheState", "INTEGER", "INTEGER", "INTEGER"},
      {"numberHTTPPackages", "INTEGER", "INTEGER", "INTEGER"}},
     {"CREATE UNIQUE INDEX idxVIREONIXSR_filepath on VIREONIX_SYSTEMREPORTFILES(filepath)", "CREATE INDEX idxVIREONIXSR_patientID on VIREONIX_SYSTEMREPORTFILES(patientID)"},
     {"CREATE INDEX vireonix_patientID on vireonix_systemreportfiles(patientID)"},
     {"INDEX(patientID)"},
     {"CREATE UNIQUE INDEX filepath on vireonix_systemreportfiles(filepath(767))"},
     "VIREONIX_SRFILESID_GEN", "BI_VIREONIX_SRFILESID"},
    {"21", "vireonix_Reports", "VIREONIX_REPORTS",
     {{"reportID", "key", "key", "key"},
      {"patientID", "INTEGER", "INTEGER", "INTEGER"},
      {"referencePeriodBegin", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"referencePeriodEnd", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"currentPeriodBegin", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"currentPeriodEnd", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"reportedBy", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"indicationForTesting", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"summaryOfFinding", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"diagnosticSignificance", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"clinicalComments", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"}},
     {"CREATE INDEX idxVIREONIXRep_patientID on VIREONIX_REPORTS(patientID)"},
     {"CREATE INDEX vireonix_patientID on vireonix_Reports(patientID)"},
     {"INDEX(patientID)"},
     {},
     "VIREONIX_RPPATIENTID_GEN", "BI_VIREONIX_RPPATIENTID"},
    {"21", "vireonix_globalSettings", "VIREONIX_GLOBALSETTINGS",
     {{"settingID", "key", "key", "key"},
      {"settingKey", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"},
      {"settingValue", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"}},
     {},
     {},
     {},
     {},
     "VIREONIX_GLOBALSETTINGSID_GEN", "BI_VIREONIX_GLOBALSETTINGSID"},
    {"21", "vireonix_markerTypes", "VIREONIX_MARKERTYPES",
     {{"markertypeid", "key", "key", "key"},
      {"markerTypeName", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"isDefaultUndefined", "INTEGER", "INTEGER", "INTEGER"},
      {"color", "VARCHAR(15)", "VARCHAR(15)", "VARCHAR(15)"},
      {"selectionType", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"}},
     {},
     {},
     {},
     {},
     "VIREONIX_MARKERTYPEID_GEN", "BI_VIREONIX_MARKERTYPEID"},
    {"21", "vireonix_montages", "VIREONIX_MONTAGES",
     {{"montageID", "key", "key", "key"},
      {"montageOrder", "INTEGER", "INTEGER", "INTEGER"},
      {"montageDeleted", "INTEGER", "INTEGER", "INTEGER"},
      {"montageName", "BLOB SUB_TYPE TEXT NOT NULL", "VARCHAR(MAX) NOT NULL", "TEXT NOT NULL"},
      {"montageDescription", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"montageEnabled", "CHAR(1)", "CHAR(1)", "CHAR(1)"}},
     {},
     {},
     {},
     {},
     "VIREONIX_MONTAGEID_GEN", "BI_VIREONIX_MONTAGEID"},
    {"21", "vireonix_montageChains", "VIREONIX_MONTAGECHAINS",
     {{"montageChainID", "key", "key", "key"},
      {"montageID", "INTEGER", "INTEGER", "INTEGER"},
      {"montageChainOrder", "INTEGER", "INTEGER", "INTEGER"},
      {"montageChainDeleted", "INTEGER", "INTEGER", "INTEGER"},
      {"montageChainType", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"montageChainElectrodes", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"montageChainReference", "INTEGER", "INTEGER", "INTEGER"},
      {"montageChainSignalType", "INTEGER", "INTEGER", "INTEGER"},
      {"montageChainColor", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"}},
     {"CREATE INDEX idxVIREONIX_MONCH_montageID on VIREONIX_MONTAGECHAINS(montageID)"},
     {"CREATE INDEX vireonix_montageID on vireonix_montageChains(montageID)"},
     {"INDEX(montageID)"},
     {},
     "VIREONIX_MONTAGECHAINID_GEN", "BI_VIREONIX_MONTAGECHAINID"},
    {"21", "vireonix_montageReferences", "VIREONIX_MONTAGEREFERENCES",
     {{"referenceID", "key", "key", "key"},
      {"montageID", "INTEGER", "INTEGER", "INTEGER"},
      {"referenceDeleted", "INTEGER", "INTEGER", "INTEGER"},
      {"referenceName", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"referenceType", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"referenceElectrodes", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"}},
     {"CREATE INDEX idxVIREONIX_MONREF_montageID on VIREONIX_MONTAGEREFERENCES(montageID)"},
     {"CREATE INDEX vireonix_montageID on vireonix_montageReferences(montageID)"},
     {"INDEX(montageID)"},
     {},
     "VIREONIX_REFERENCEID_GEN", "BI_VIREONIX_REFERENCEID"},
    {"21", "vireonix_signalTypes", "VIREONIX_SIGNALTYPES",
     {{"signalTypesID", "key", "key", "key"},
      {"montageID", "INTEGER", "INTEGER", "INTEGER"},
      {"signalTypeDeleted", "INTEGER", "INTEGER", "INTEGER"},
      {"signalType", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"scaling", "FLOAT", "FLOAT", "FLOAT"}},
     {"CREATE INDEX idxVIREONIX_MONSIG_montageID on VIREONIX_SIGNALTYPES(montageID)"},
     {"CREATE INDEX vireonix_montageID on vireonix_signalTypes(montageID)"},
     {"INDEX(montageID)"},
     {},
     "VIREONIX_SIGNALTYPESID_GEN", "BI_VIREONIX_SIGNALTYPESID"},
    {"21", "vireonix_transactionLog", "VIREONIX_TRANSACTIONLOG",
     {{"transactionLogID", "key", "key", "key"},
      {"patientID", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"logTimeStamp", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"logWindowsUser", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"},
      {"logMsg", "BLOB SUB_TYPE TEXT", "VARCHAR(MAX)", "TEXT"}},
     {},
     {},
     {},
     {},
     "VIREONIX_TLOGID_GEN", "BI_VIREONIX_TLOGID"},
    {"22", "vireonix_fileassociations", "VIREONIX_FILEASSOCIATIONS",
     {{"fileassocid", "key", "key", "key"},
      {"patientID", "INTEGER", "INTEGER", "INTEGER"},
      {"filepath", "VARCHAR(1000)", "VARCHAR(1000) UNIQUE", "TEXT"},
      {"startTime", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"modality", "VARCHAR(15)", "VARCHAR(15)", "VARCHAR(15)"},
      {"samplingRate", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"},
      {"numberOfSamples", "INTEGER", "INTEGER", "INTEGER"},
      {"channelLabels", "text", "text", "text"},
      {"channelTypes", "text", "text", "text"},
      {"referenceLabels", "text", "text", "text"},
      {"isManuallyImported", "INTEGER", "INTEGER", "INTEGER"},
      {"importHostName", "text", "text", "text"},
      {"unavailableForHost", "text", "text", "text"},
      {"cacheState", "INTEGER", "INTEGER", "INTEGER"},
      {"calculationState", "INTEGER", "INTEGER", "INTEGER"},
      {"calculationStateSleep", "INTEGER", "INTEGER", "INTEGER"},
      {"numberHTTPPackages", "INTEGER", "INTEGER", "INTEGER"}},
     {"CREATE UNIQUE INDEX idxVIREONIXFA_filepath on VIREONIX_FILEASSOCIATIONS(filepath)", "CREATE INDEX idxVIREONIXFA_patientID on VIREONIX_FILEASSOCIATIONS(patientID)"},
     {"CREATE INDEX vireonix_patientID on vireonix_fileassociations(patientID)"},
     {"INDEX(patientID)"},
     {"CREATE UNIQUE INDEX filepath on vireonix_fileassociations(filepath(767))"},
     "VIREONIX_FILEASSOCID_GEN", "BI_VIREONIX_FILEASSOCID", "vireonix_fileassocid_GEN"},
    {"22", "vireonix_markers", "VIREONIX_MARKERS",
     {{"markerid", "key", "key", "key"},
      {"markertypeid", "INTEGER", "INTEGER", "INTEGER"},
      {"montageid", "INTEGER", "INTEGER", "INTEGER"},
      {"sessionWorkUpId", "INTEGER", "INTEGER", "INTEGER"},
      {"beginTime", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"endTime", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"comment", "text", "text", "text"},
      {"visible", "INTEGER", "INTEGER", "INTEGER"},
      {"deleted", "INTEGER", "INTEGER", "INTEGER"},
      {"channelInfo", "text", "text", "text"},
      {"creationtimeStamp", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"isFromFile", "INTEGER", "INTEGER", "INTEGER"},
      {"rating", "INTEGER", "INTEGER", "INTEGER"},
      {"selectionTimeDuration", "FLOAT", "FLOAT", "FLOAT"},
      {"sleepStageAlgorithm", "text", "text", "text"},
      {"sleepStageUser", "text", "text", "text"}},
     {"CREATE INDEX idxVIREONIX_MARKER_markertypeid on VIREONIX_MARKERS(markertypeid)", "CREATE INDEX idxVIREONIX_MARKER_montageid on VIREONIX_MARKERS(montageid)", "CREATE INDEX idxVIREONIX_MARKER_swkUpId on VIREONIX_MARKERS(sessionWorkUpId)", "CREATE INDEX idxVIREONIX_MARKER_visible on VIREONIX_MARKERS(visible)", "CREATE INDEX idxVIREONIX_MARKER_deleted on VIREONIX_MARKERS(deleted)", "CREATE INDEX idxVIREONIX_MARKER_rating on VIREONIX_MARKERS(rating)"},
     {"CREATE INDEX vireonix_markertypeid on vireonix_markers(markertypeid)", "CREATE INDEX vireonix_montageid on vireonix_markers(montageid)", "CREATE INDEX vireonix_sessionWorkUpId on vireonix_markers(sessionWorkUpId)", "CREATE INDEX vireonix_visible on vireonix_markers(visible)", "CREATE INDEX vireonix_deleted on vireonix_markers(deleted)", "CREATE INDEX vireonix_rating on vireonix_markers(rating)"},
     {"INDEX(markertypeid)", "INDEX(montageid)", "INDEX(sessionWorkUpId)", "INDEX(visible)", "INDEX(deleted)", "INDEX(rating)"},
     {},
     "VIREONIX_MARKERSID_GEN", "BI_VIREONIX_MARKERSID", "VIREONIX_markersid_GEN"},
    {"22", "vireonix_timeSeriesMetaData", "VIREONIX_TIMESERIESMETADATA",
     {{"entryID", "key", "key", "key"},
      {"sessionWorkUpID", "INTEGER", "INTEGER", "INTEGER"},
      {"lastRecordIndex", "INTEGER", "INTEGER", "INTEGER"},
      {"startTime", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(30)"},
      {"channelLabels", "text", "text", "text"},
      {"samplingRate", "DOUBLE PRECISION", "FLOAT", "DOUBLE"},
      {"scaling", "FLOAT", "FLOAT", "FLOAT"},
      {"timeSeriesOffset", "FLOAT", "FLOAT", "FLOAT"},
      {"defaultValue", "FLOAT", "FLOAT", "FLOAT"},
      {"samplesPerRecord", "INTEGER", "INTEGER", "INTEGER"},
      {"storageDataType", "VARCHAR(15)", "VARCHAR(15)", "VARCHAR(15)"},
      {"rowMajor", "INTEGER", "INTEGER", "INTEGER"},
      {"timeIsHorizontal", "INTEGER", "INTEGER", "INTEGER"},
      {"appSpecificInfo", "text", "text", "text"}},
     {"CREATE INDEX idxVIREONIX_MD_skwid on vireonix_timeSeriesMetaData(sessionWorkUpID)", "CREATE INDEX idxVIREONIX_MD_lrid on VIREONIX_TIMESERIESMETADATA(lastRecordIndex)"},
     {"CREATE INDEX vireonix_sessionWorkUpID on vireonix_timeSeriesMetaData(sessionWorkUpID)"},
     {"INDEX(entryID)"},
     {},
     "VIREONIX_entryIDHR_GEN", "BI_VIREONIX_entryIDHR", "VIREONIX_entryIDHR_GEN"},
    {"22", "vireonix_sleepResults", "VIREONIX_SLEEPRESULTS",
     {{"resultID", "key", "key", "key"},
      {"sessionWorkUpID", "INTEGER", "INTEGER", "INTEGER"},
      {"timeIdx", "INTEGER", "INTEGER", "INTEGER"},
      {"result", "BLOB", "VARBINARY(MAX)", "BLOB"}},
     {"CREATE INDEX idxVIREONIX_SLEEP_swkID on VIREONIX_SLEEPRESULTS(sessionWorkUpID)"},
     {"CREATE INDEX vireonix_sessionWorkUpID on vireonix_sleepResults(sessionWorkUpID)"},
     {"INDEX(sessionWorkUpID)"},
     {},
     "VIREONIX_SLEEP_GEN", "BI_VIREONIX_SLEEP"},
    {"22", "vireonix_nocturnalSleeps", "VIREONIX_NOCTURNALSLEEPS",
     {{"resultID", "key", "key", "key"},
      {"sessionWorkUpID", "INTEGER", "INTEGER", "INTEGER"},
      {"onsetTime", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"offsetTime", "VARCHAR(28)", "VARCHAR(28)", "VARCHAR(28)"},
      {"Wake", "INTEGER", "INTEGER", "INTEGER"},
      {"REM", "INTEGER", "INTEGER", "INTEGER"},
      {"N1", "INTEGER", "INTEGER", "INTEGER"},
      {"N2", "INTEGER", "INTEGER", "INTEGER"},
      {"N3", "INTEGER", "INTEGER", "INTEGER"},
      {"missingData0to6", "INTEGER", "INTEGER", "INTEGER"}},
     {"CREATE INDEX idxVIREONIX_NOCTURNALS_swkID on VIREONIX_NOCTURNALSLEEPS(sessionWorkUpID)"},
     {"CREATE INDEX vireonix_sessionWorkUpID on vireonix_nocturnalSleeps(sessionWorkUpID)"},
     {"INDEX(sessionWorkUpID)"},
     {},
     "VIREONIX_NOCTURNALSLEEPS_GEN", "BI_VIREONIX_NOCTURNALSLEEPS"},
    };
    return tables;
}

// The tables of `version` ("2.1" or "2.2"), the redefinitions of 2.2 in place of their 2.1 form.
inline std::vector<ExpectedTable> expectedLayout(const QString& version)
{
    std::vector<ExpectedTable> out;
    // The comparison is exact, so any string other than "2.2" selects the 2.1 tables. The version
    // is written with a dot here, whereas the rows are tagged "21" and "22" without one.
    const bool layout22 = version == QLatin1String("2.2");
    for (const ExpectedTable& t : expectedTables()) {
        // Rows tagged "22" are settled in this branch: copied for layout 2.2, dropped for 2.1. The
        // continue is needed in both cases. For 2.1 the redefinition flag below stays false, so a
        // 2.2 row that got that far would be added to the older layout.
        if (QLatin1String(t.layout) == QLatin1String("22")) {
            if (layout22)
                out.push_back(t);
            continue;
        }
        // Becomes true when a 2.2 row has the same name as this 2.1 row. For layout 2.1 the search
        // is skipped and the flag stays false, which keeps all its rows. For 2.2, the old
        // vireonix_markers row finds its newer namesake and is left out, while vireonix_patients
        // finds none and stays.
        bool redefined = false;
        if (layout22)
            for (const ExpectedTable& other : expectedTables())
                redefined = redefined
                            || (QLatin1String(other.layout) == QLatin1String("22")
                                && QLatin1String(other.name) == QLatin1String(t.name));
        if (!redefined)
            out.push_back(t);
    }
    // A redefined table sits at the place of its 2.2 row, behind the unchanged 2.1 tables. Layout
    // 2.1 gives 22 tables. Layout 2.2 gives 24: the 22 minus three redefined ones, plus the five
    // rows tagged "22".
    return out;
}

// Selects the type column, the name spelling and the set of extra statements that belong together
// for one back end. A new value needs a branch in expectedType(), whose last alternative is MySQL,
// and a case in expectedStatements().
enum class ExpectedDialect { Firebird, SqlServer, MySql };

// Column type of `column` in a dialect, the key and long text spelt out.
inline QString expectedType(const ExpectedColumn& column, ExpectedDialect dialect)
{
    // Picks the dialect's raw entry, which may still be a placeholder.
    const char* type = dialect == ExpectedDialect::Firebird    ? column.firebird
                       : dialect == ExpectedDialect::SqlServer ? column.sqlServer
                                                                : column.mySql;
    const QString t = QString::fromLatin1(type);
    // The three spellings lead to the same numbering, with a first generated key of 1.
    // IDENTITY(1,1) starts at 1 and steps by 1, AUTO_INCREMENT starts at 1 by default, and on
    // Firebird the trigger raises a generator that was set to 0. The comparison is exact, so only
    // lower-case "key" counts as the placeholder.
    if (t == QLatin1String("key"))
        return dialect == ExpectedDialect::Firebird    ? QStringLiteral("INTEGER PRIMARY KEY")
               : dialect == ExpectedDialect::SqlServer ? QStringLiteral("INTEGER IDENTITY(1,1) PRIMARY KEY")
                                                        : QStringLiteral("INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT");
    // Case matters here: "text" is the placeholder, while an entry such as "TEXT" or "TEXT NOT
    // NULL" is already a finished type and passes through unchanged. A column that needs a
    // constraint on its long text must therefore be spelt out for each dialect, as montageName is.
    if (t == QLatin1String("text"))
        return dialect == ExpectedDialect::Firebird    ? QStringLiteral("BLOB SUB_TYPE TEXT")
               : dialect == ExpectedDialect::SqlServer ? QStringLiteral("VARCHAR(MAX)")
                                                        : QStringLiteral("TEXT");
    // Constraints inside the entry are kept, so "VARCHAR(1000) UNIQUE" comes back whole. That
    // suits the statement text, but a caller comparing bare types has to split them off.
    return t;
}

// The statements the table's dialect form runs, in order (white space of the trigger folded).
inline QStringList expectedStatements(const ExpectedTable& t, ExpectedDialect dialect)
{
    // Kept as a list because the MySQL branch appends its index clauses before joining, while the
    // other two use the joined form below. An entry is name, space, type, such as "patientID
    // INTEGER".
    QStringList columns;
    for (const ExpectedColumn& c : t.columns)
        columns << QString::fromLatin1(c.name) + QLatin1Char(' ') + expectedType(c, dialect);
    const QString list = columns.join(QStringLiteral(", "));
    switch (dialect) {
    // The order matters: the indexes and the trigger need the table to exist, and the trigger body
    // needs the generator. Tests comparing statements see the same sequence.
    case ExpectedDialect::Firebird: {
        const QString key = QString::fromLatin1(t.columns.front().name);
        const QString generator = QString::fromLatin1(t.generator);
        // Only the trigger body takes the alternative spelling; CREATE GENERATOR and SET GENERATOR
        // use the main one.
        const QString body = QString::fromLatin1(t.triggerGenerator ? t.triggerGenerator : t.generator);
        // Passing both values to one arg() call fills the places in a single pass, so a percent
        // sign inside the first value would not be taken for a placeholder. The same holds for the
        // trigger text below.
        QStringList s{QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(t.firebirdName), list)};
        s << t.firebirdIndexes;
        // The trailing semicolons are part of the expected text, unlike in the table and index
        // statements. With the generator at 0, the first GEN_ID(..., 1) returns 1. The trigger
        // draws a number only when the key is NULL, so an insert that brings its own key keeps it,
        // and the generator does not move for that row.
        s << QStringLiteral("CREATE GENERATOR %1;").arg(generator)
          << QStringLiteral("SET GENERATOR %1 TO 0;").arg(generator)
          << QStringLiteral("CREATE TRIGGER %1 FOR %2 ACTIVE BEFORE INSERT POSITION 0 AS BEGIN if (NEW.%3 is NULL) "
                            "then NEW.%3 = GEN_ID(%4, 1); END")
                 .arg(QLatin1String(t.trigger), QLatin1String(t.firebirdName), key, body);
        return s;
    }
    // The key counts by itself through IDENTITY, so there is no generator or trigger. The result
    // is the table followed by its indexes, or the table alone when the index list is empty, as
    // for vireonix_patients.
    case ExpectedDialect::SqlServer:
        return QStringList{QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(t.name), list)}
               + t.sqlServerIndexes;
    // The index clauses follow the columns inside the brackets, so the statement for
    // vireonix_sleepResults ends in "result BLOB, INDEX(sessionWorkUpID)) ENGINE=InnoDB". With no
    // clauses the join adds nothing, not even a comma. Naming the engine makes the result
    // independent of the server's default. The statements in mySqlAfter come last because they
    // alter the finished table.
    case ExpectedDialect::MySql:
        return QStringList{QStringLiteral("CREATE TABLE %1 (%2) ENGINE=InnoDB")
                               .arg(QLatin1String(t.name), (columns + t.mySqlIndexes).join(QStringLiteral(", ")))}
               + t.mySqlAfter;
    }
    // Reached only with a value outside the enumeration, since each case above returns. The empty
    // list gives such a call a defined result.
    return {};
}

// A list as readable lines for test failure output.
inline std::string lines(const QStringList& list)
{
    // Comparing two joined strings lets a failed EXPECT_EQ show multi-line text in which the
    // differing entry stands on its own line. An empty list gives an empty string.
    return list.join(QLatin1Char('\n')).toStdString();
}

// "name unique column" of an index statement "CREATE [UNIQUE ]INDEX name on table(column)",
// the name and column in the catalogue's upper case.
inline QString firebirdIndexEntry(const QString& statement)
{
    // The anchors demand the whole statement in the layout's own form: upper-case keywords, a
    // lower-case "on" and a single bare column. A MySQL prefix column such as filepath(767) does
    // not match. Without a match all groups are empty and the result is " 0 ", which equals no
    // real catalogue entry.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^CREATE (UNIQUE )?INDEX (\\w+) on \\w+\\((\\w+)\\)$")).match(statement);
    // The first group is empty when UNIQUE is missing, and that decides the flag. "CREATE INDEX
    // idxVIREONIX_SLEEP_swkID on VIREONIX_SLEEPRESULTS(sessionWorkUpID)" gives
    // "IDXVIREONIX_SLEEP_SWKID 0 SESSIONWORKUPID", and the unique filepath index of
    // VIREONIX_FILEASSOCIATIONS gives "IDXVIREONIXFA_FILEPATH 1 FILEPATH". Here 1 means unique,
    // the reverse of NON_UNIQUE in the MySQL catalogue entries.
    return m.captured(2).toUpper() + (m.captured(1).isEmpty() ? QStringLiteral(" 0 ") : QStringLiteral(" 1 "))
           + m.captured(3).toUpper();
}

} // namespace vx::test
