// The statements each dialect would run, recorded without a database. SQL Server cannot run
// here, so its dialect is checked as text; the Firebird and MySQL texts run for real elsewhere.
#include "CreatorTestSupport.h"
#include "ExpectedLayout.h"

#include <databasecreator/DatabaseLayoutCreator_2_1.h>
#include <databasecreator/DatabaseLayoutCreator_2_2.h>

#include <commonconfig/StoredPassword.h>
#include <testsupport/LogCapture.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

using vx::test::RecordingHook;

namespace {

// Runs the 2.1 and 2.2 layout creators with a recording hook in place of a database and compares
// what they would execute with expected text. The helper record() picks the dialect through the
// connection flags, runs a whole creation and hands back the recorder, whose statements list holds
// the SQL in order and whose inserts list holds the default rows with their values. The first
// tests check chosen tables, rows and order, then one test walks both layouts in the three
// dialects against a table of expectations. The last two tests use hooks derived from the recorder
// that refuse a chosen probe, statement or insert, and check the return code, the message and
// where the run stopped.
enum class Back { Firebird, SqlServer, MySql };

// Runs a whole creation of `version` for a back end and returns the recorder.
RecordingHook record(Back back, bool layout22, int* result = nullptr, QString* error = nullptr)
{
    DatabaseConn conn;
    // MySQL is the case with neither flag set, so Back::MySql needs no line of its own here.
    conn.isFirebird = back == Back::Firebird;
    conn.isSqlServer = back == Back::SqlServer;
    RecordingHook hook;
    // A base pointer serves both layouts, because the 2.2 creator derives from the 2.1 creator.
    // The connection and the hook are declared earlier, so they outlive the creator that is given
    // their addresses.
    std::unique_ptr<DatabaseLayoutCreator_2_1> creator;
    if (layout22)
        creator = std::make_unique<DatabaseLayoutCreator_2_2>();
    else
        creator = std::make_unique<DatabaseLayoutCreator_2_1>();
    creator->init(&conn);
    // The hook must be in place before createDatabaseLayout runs, since it is what receives the
    // statements instead of a database.
    creator->setStatementHook(&hook);
    QString text;
    const int code = creator->createDatabaseLayout(text);
    // The return code is dropped when the caller passes no pointer. Tests that need a successful
    // run must ask for it, as the every-table test does.
    if (result)
        *result = code;
    if (error)
        *error = text;
    return hook;
}

// The statements that directly follow `first` (inclusive), `count` of them.
QStringList following(const QStringList& statements, const QString& first, int count)
{
    // The match is on the whole statement and case-sensitive, and the first occurrence counts. A
    // miss gives a one-element list starting with "missing: ", so the comparison fails and prints
    // the statement that was sought. Near the end of the run the result may be shorter than count.
    const int at = statements.indexOf(first);
    return at < 0 ? QStringList{"missing: " + first} : statements.mid(at, count);
}

// Collapses line breaks and runs of blanks into single spaces, so multi-line trigger bodies can be
// compared without pinning their indentation.
QString simplified(QString s) { return s.simplified(); }

} // namespace

TEST(LayoutStatements, SqlServerMarkersOfLayout22AreTheTableThenItsSixIndexes)
{
    const QStringList s = record(Back::SqlServer, true).statements;
    const QString create =
        "CREATE TABLE vireonix_markers (markerid INTEGER IDENTITY(1,1) PRIMARY KEY, markertypeid INTEGER, "
        "montageid INTEGER, sessionWorkUpId INTEGER, beginTime VARCHAR(28), endTime VARCHAR(28), comment "
        "VARCHAR(MAX), visible INTEGER, deleted INTEGER, channelInfo VARCHAR(MAX), creationtimeStamp VARCHAR(28), "
        "isFromFile INTEGER, rating INTEGER, selectionTimeDuration FLOAT, sleepStageAlgorithm VARCHAR(MAX), "
        "sleepStageUser VARCHAR(MAX))";
    // The list starts with the existence probe, so its first entry also serves as the anchor for
    // the search. Its eight entries are the probe, the CREATE TABLE and six indexes. A statement
    // slipped in between would shift the rest and fail the comparison.
    const QStringList expected{"SELECT [name] FROM sys.tables WHERE [name] = 'vireonix_markers'",
                               create,
                               "CREATE INDEX vireonix_markertypeid on vireonix_markers(markertypeid)",
                               "CREATE INDEX vireonix_montageid on vireonix_markers(montageid)",
                               "CREATE INDEX vireonix_sessionWorkUpId on vireonix_markers(sessionWorkUpId)",
                               "CREATE INDEX vireonix_visible on vireonix_markers(visible)",
                               "CREATE INDEX vireonix_deleted on vireonix_markers(deleted)",
                               "CREATE INDEX vireonix_rating on vireonix_markers(rating)"};
    EXPECT_EQ(following(s, expected.first(), expected.size()), expected);
}

TEST(LayoutStatements, SqlServerKeyTablesAndSharedIndexNames)
{
    const QStringList s = record(Back::SqlServer, true).statements;
    // Despite the name, these are complete statements. The column spelling is pinned as well:
    // sessionWorkUpID here differs from sessionWorkUpId in vireonix_markers, and the comparison
    // tells them apart.
    const QStringList expectedFragments{
        "CREATE TABLE vireonix_fileassociations (fileassocid INTEGER IDENTITY(1,1) PRIMARY KEY, patientID INTEGER, "
        "filepath VARCHAR(1000) UNIQUE, startTime VARCHAR(30), modality VARCHAR(15), samplingRate VARCHAR(20), "
        "numberOfSamples INTEGER, channelLabels VARCHAR(MAX), channelTypes VARCHAR(MAX), referenceLabels "
        "VARCHAR(MAX), isManuallyImported INTEGER, importHostName VARCHAR(MAX), unavailableForHost VARCHAR(MAX), "
        "cacheState INTEGER, calculationState INTEGER, calculationStateSleep INTEGER, numberHTTPPackages INTEGER)",
        "CREATE INDEX vireonix_patientID on vireonix_fileassociations(patientID)",
        "CREATE TABLE vireonix_timeSeriesMetaData (entryID INTEGER IDENTITY(1,1) PRIMARY KEY, sessionWorkUpID "
        "INTEGER, lastRecordIndex INTEGER, startTime VARCHAR(30), channelLabels VARCHAR(MAX), samplingRate FLOAT, "
        "scaling FLOAT, timeSeriesOffset FLOAT, defaultValue FLOAT, samplesPerRecord INTEGER, storageDataType "
        "VARCHAR(15), rowMajor INTEGER, timeIsHorizontal INTEGER, appSpecificInfo VARCHAR(MAX))",
        "CREATE TABLE vireonix_EEGImages (imageID INTEGER IDENTITY(1,1) PRIMARY KEY, eegImageInfoID INTEGER, "
        "orderIdx INTEGER, image VARBINARY(MAX))",
        "CREATE TABLE vireonix_montages (montageID INTEGER IDENTITY(1,1) PRIMARY KEY, montageOrder INTEGER, "
        "montageDeleted INTEGER, montageName VARCHAR(MAX) NOT NULL, montageDescription VARCHAR(MAX), "
        "montageEnabled CHAR(1))",
        "CREATE INDEX vireonix_EIImarkerID on vireonix_EEGImageInfos(markerID)",
        "CREATE INDEX vireonix_ESPmarkerID on vireonix_spectrogramImages(markerID)",
        "CREATE INDEX vireonix_patientID on vireonix_SessionsWorkedUp(patientID)",
        "CREATE INDEX vireonix_montageID on vireonix_signalTypes(montageID)",
        "CREATE TABLE vireonix_nocturnalSleeps (resultID INTEGER IDENTITY(1,1) PRIMARY KEY, sessionWorkUpID "
        "INTEGER, onsetTime VARCHAR(28), offsetTime VARCHAR(28), Wake INTEGER, REM INTEGER, N1 INTEGER, N2 INTEGER, "
        "N3 INTEGER, missingData0to6 INTEGER)",
    };
    // On a string list, contains() looks for an equal element, not for a substring, so a changed
    // column type anywhere in the statement fails here.
    for (const QString& statement : expectedFragments)
        EXPECT_TRUE(s.contains(statement)) << statement.toStdString();
    // Six tables use the same index name. SQL Server requires index names to be unique within a
    // table, not across the database, so the table part of the statement is what keeps the six
    // apart.
    for (const char* table : {"vireonix_ACNSMarkers", "vireonix_aEEGResults", "vireonix_Freqtrend",
                              "vireonix_timeSeriesMetaData", "vireonix_sleepResults", "vireonix_nocturnalSleeps"})
        EXPECT_TRUE(s.contains(QStringLiteral("CREATE INDEX vireonix_sessionWorkUpID on ") + table
                               + QStringLiteral("(sessionWorkUpID)")))
            << table;
    // Nothing Firebird- or MySQL-specific leaks into the SQL Server form.
    for (const QString& statement : s) {
        // Here contains() works on a single string and does search for a substring. Binary columns
        // therefore have to appear as VARBINARY(MAX) in this dialect, since a BLOB type would be
        // caught.
        EXPECT_FALSE(statement.contains("GENERATOR") || statement.contains("TRIGGER")
                     || statement.contains("ENGINE=") || statement.contains("AUTO_INCREMENT")
                     || statement.contains("BLOB"))
            << statement.toStdString();
    }
}

TEST(LayoutStatements, TablesRunInTheLayoutOrderAndTheVersionRowComesLast)
{
    const QStringList s = record(Back::SqlServer, true).statements;
    QStringList probed;
    // The probes reveal the table order. Taking section 1 between single quotes turns "... WHERE
    // [name] = 'vireonix_markers'" into vireonix_markers.
    for (const QString& statement : s)
        if (statement.startsWith("SELECT [name] FROM sys.tables"))
            probed << statement.section('\'', 1, 1);
    // Layout 2.2 keeps the 2.1 order and appends its two sleep tables. The version table is absent
    // from this list because it is probed with a plain SELECT instead of through sys.tables.
    QStringList expected = vx::test::layout21Tables();
    expected << "vireonix_sleepResults" << "vireonix_nocturnalSleeps";
    EXPECT_EQ(probed, expected);

    // The version row has to be the very last action, so that a run which stops early leaves no
    // row claiming a finished layout. The recorder notes a row insert among the statements as
    // "INSERT " plus the table name; its values go to the separate inserts list.
    const QStringList tail = s.mid(s.size() - 3);
    EXPECT_EQ(tail, (QStringList{"SELECT * FROM vireonix_dbVersion",
                                 "CREATE TABLE vireonix_dbVersion (versionid INTEGER PRIMARY KEY, version VARCHAR(10))",
                                 "INSERT vireonix_dbVersion"}));
    // The montage defaults are written before the new tables of layout 2.2.
    EXPECT_LT(s.lastIndexOf("INSERT vireonix_montageChains"),
              s.indexOf("SELECT [name] FROM sys.tables WHERE [name] = 'vireonix_sleepResults'"));
}

TEST(LayoutStatements, DefaultRowsOfBothLayouts)
{
    RecordingHook h22 = record(Back::SqlServer, true);
    RecordingHook h21 = record(Back::SqlServer, false);
    // Recorded rows read "table: field=value; field=value". For "vireonix_dbVersion: versionid=1;
    // version=2.2" the name has 18 characters, so cutting at 20 leaves "versionid=1; version=2.2".
    // Including the colon in the prefix keeps a longer table name with the same beginning from
    // matching.
    auto rowsOf = [](const QStringList& inserts, const QString& table) {
        QStringList rows;
        for (const QString& row : inserts)
            if (row.startsWith(table + ": "))
                rows << row.mid(table.size() + 2);
        return rows;
    };
    const QStringList types22 = rowsOf(h22.inserts, "vireonix_markerTypes");
    // An ASSERT rather than an EXPECT, because first(), at() and last() below must not be called
    // on a list that is too short.
    ASSERT_EQ(types22.size(), 10);
    EXPECT_EQ(types22.first(), "markerTypeName=Seizure-rhythmic; isDefaultUndefined=1; color=210,0,0; "
                               "selectionType=allChannels");
    EXPECT_EQ(types22.at(1), "markerTypeName=Seizure-rhythmic +; isDefaultUndefined=1; color=255,50,0; "
                             "selectionType=allChannels");
    EXPECT_EQ(types22.last(), "markerTypeName=Sleep-backup; isDefaultUndefined=1; color=64,0,191; "
                              "selectionType=allChannels");
    // The seven marker types of 2.1 are the first seven of the ten in 2.2, in the same order. A
    // new type for 2.2 therefore belongs after them, and a change to a shared row shows up in both
    // layouts.
    EXPECT_EQ(rowsOf(h21.inserts, "vireonix_markerTypes"), types22.mid(0, 7));

    const QStringList settings = rowsOf(h22.inserts, "vireonix_globalSettings");
    ASSERT_EQ(settings.size(), 2);
    // The expected value is computed by encrypting the same plain text again. This works as long
    // as encryptStoredPassword gives equal output for equal input; a random salt would make these
    // two comparisons fail.
    EXPECT_EQ(settings[0], "settingKey=ViewerUserName; settingValue=" + encryptStoredPassword("VireonixViewer"));
    EXPECT_EQ(settings[1], "settingKey=ServerUserName; settingValue=" + encryptStoredPassword("VireonixServer"));
    // The row key is 1 in both layouts, and the version text alone tells them apart.
    EXPECT_EQ(rowsOf(h22.inserts, "vireonix_dbVersion"), QStringList{"versionid=1; version=2.2"});
    EXPECT_EQ(rowsOf(h21.inserts, "vireonix_dbVersion"), QStringList{"versionid=1; version=2.1"});
}

TEST(LayoutStatements, FirebirdTablesGetIndexesGeneratorResetAndTrigger)
{
    const QStringList s = record(Back::Firebird, false).statements;
    // Six statements belong to this table: the CREATE TABLE, two indexes, the generator, its reset
    // and the trigger. The generator has to exist before the reset and the trigger that refer to
    // it.
    const QStringList acns = following(
        s,
        "CREATE TABLE VIREONIX_ACNSMARKERS (markerid INTEGER PRIMARY KEY, sessionWorkUpID INTEGER, textmarkerID "
        "INTEGER, beginTime DOUBLE PRECISION, endTime DOUBLE PRECISION, ACNSMT2 CHAR)",
        6);
    // Stops before acns[1] to acns[5] are read, since following() returns a single element when
    // the CREATE TABLE text is not found.
    ASSERT_EQ(acns.size(), 6);
    EXPECT_EQ(acns[1], "CREATE INDEX idxVIREONIX_ACNSEMarkers_swkID on VIREONIX_ACNSMARKERS(sessionWorkUpID)");
    EXPECT_EQ(acns[2], "CREATE INDEX idxVIREONIX_ACNSEMarkers_maID on VIREONIX_ACNSMARKERS(textmarkerID)");
    EXPECT_EQ(acns[3], "CREATE GENERATOR VIREONIX_acnsMarkers_GEN;");
    EXPECT_EQ(acns[4], "SET GENERATOR VIREONIX_acnsMarkers_GEN TO 0;");
    // The trigger supplies the key because the column itself has no automatic numbering. It acts
    // when markerid is NULL, so an insert with an explicit key keeps that key. After the reset to
    // 0, GEN_ID with step 1 gives the first row the key 1.
    EXPECT_EQ(simplified(acns[5]),
              "CREATE TRIGGER BI_VIREONIX_acnsMarkers FOR VIREONIX_ACNSMARKERS ACTIVE BEFORE INSERT POSITION 0 AS "
              "BEGIN if (NEW.markerid is NULL) then NEW.markerid = GEN_ID(VIREONIX_acnsMarkers_GEN, 1); END");
    // Firebird stores unquoted names in upper case, so the catalog has to be asked for
    // VIREONIX_GLOBALSETTINGS; a mixed-case name in the quotes would find nothing.
    EXPECT_EQ(s.first(), "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                         "'VIREONIX_GLOBALSETTINGS'");
    EXPECT_TRUE(s.contains("CREATE TABLE VIREONIX_EEGIMAGEINFOS (eegImageInfoID INTEGER PRIMARY KEY, markerID "
                           "INTEGER, filterNotch VARCHAR(5), filterHP VARCHAR(20), filterLP VARCHAR(20), montageName "
                           "BLOB SUB_TYPE TEXT NOT NULL, xEEGResolution VARCHAR(20), yEEGResolution VARCHAR(20))"));

    const QStringList s22 = record(Back::Firebird, true).statements;
    QStringList triggers;
    // The prefix is tested on the raw text, before whitespace is simplified, so the start of the
    // trigger must stand on one line with single spaces. Comparing the collected list then also
    // fixes the order and rules out a second copy of either trigger.
    for (const QString& statement : s22)
        if (statement.startsWith("CREATE TRIGGER BI_VIREONIX_FILEASSOCID") || statement.startsWith("CREATE TRIGGER BI_VIREONIX_MARKERSID"))
            triggers << simplified(statement);
    EXPECT_EQ(triggers,
              (QStringList{"CREATE TRIGGER BI_VIREONIX_FILEASSOCID FOR VIREONIX_FILEASSOCIATIONS ACTIVE BEFORE INSERT "
                           "POSITION 0 AS BEGIN if (NEW.fileassocid is NULL) then NEW.fileassocid = "
                           "GEN_ID(vireonix_fileassocid_GEN, 1); END",
                           "CREATE TRIGGER BI_VIREONIX_MARKERSID FOR VIREONIX_MARKERS ACTIVE BEFORE INSERT POSITION 0 "
                           "AS BEGIN if (NEW.markerid is NULL) then NEW.markerid = GEN_ID(VIREONIX_markersid_GEN, "
                           "1); END"}));
    // Every Firebird object name fits the engine's 31 characters.
    for (const QString& statement : s22) {
        // Splitting at blanks, brackets, semicolons and commas leaves bare names, so
        // "VIREONIX_acnsMarkers_GEN;" is measured without its semicolon.
        const QStringList words = statement.split(QRegularExpression("[\\s(;,]+"), Qt::SkipEmptyParts);
        // The word after one of the four keywords is taken as an object name, and the bound i + 1
        // keeps that look-ahead inside the list. "CREATE INDEX idxVIREONIX_ACNSEMarkers_swkID on
        // ..." yields a name of 30 characters, which leaves room for one more.
        for (int i = 0; i + 1 < words.size(); ++i)
            if (words[i] == "INDEX" || words[i] == "GENERATOR" || words[i] == "TRIGGER" || words[i] == "TABLE") {
                EXPECT_LE(words[i + 1].size(), 31) << words[i + 1].toStdString();
            }
    }
}

TEST(LayoutStatements, MySqlIndexesStandInsideTheTableAndTheFilePathIndexAfterIt)
{
    const QStringList s = record(Back::MySql, true).statements;
    // The three statements are probe, CREATE TABLE and unique index, and mid(2) drops the first
    // two. The index covers the first 767 characters of the path, so MySQL judges uniqueness on
    // that prefix: two longer paths that differ only after it count as duplicates.
    EXPECT_EQ(following(s, "SHOW TABLES LIKE 'vireonix_fileassociations'", 3).mid(2),
              QStringList{"CREATE UNIQUE INDEX filepath on vireonix_fileassociations(filepath(767))"});
    // In this dialect the ordinary index is a clause of the CREATE TABLE, unlike the separate
    // CREATE INDEX statements of the other two.
    EXPECT_TRUE(s.contains(
        "CREATE TABLE vireonix_timeSeriesMetaData (entryID INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT, "
        "sessionWorkUpID INTEGER, lastRecordIndex INTEGER, startTime VARCHAR(30), channelLabels TEXT, samplingRate "
        "DOUBLE, scaling FLOAT, timeSeriesOffset FLOAT, defaultValue FLOAT, samplesPerRecord INTEGER, "
        "storageDataType VARCHAR(15), rowMajor INTEGER, timeIsHorizontal INTEGER, appSpecificInfo TEXT, "
        "INDEX(entryID)) ENGINE=InnoDB"));
    // The image column is a MEDIUMBLOB, which holds up to 16 MB, while the aEEG result below uses
    // BLOB with its limit of 64 KB. Swapping the types would change what fits in a row.
    EXPECT_TRUE(s.contains("CREATE TABLE vireonix_spectrogramImages (spectrogramImageID INTEGER PRIMARY KEY NOT NULL "
                           "AUTO_INCREMENT, markerID INTEGER, image MEDIUMBLOB, INDEX(markerID)) ENGINE=InnoDB"));
    EXPECT_TRUE(s.contains("CREATE TABLE vireonix_aEEGResults (resultID INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT, "
                           "sessionWorkUpID INTEGER, timeIdx INTEGER, result BLOB, INDEX(sessionWorkUpID)) "
                           "ENGINE=InnoDB"));
    EXPECT_EQ(s.first(), "SHOW TABLES LIKE 'vireonix_globalSettings'");
}

// Every table of both layouts in every dialect: the probe, then exactly the table's statements.
TEST(LayoutStatements, EveryTableOfBothLayoutsInEveryDialect)
{
    using vx::test::ExpectedDialect;
    // Ties the selector used by record() to the matching value of the expectation helper's own
    // enum. A new dialect needs an entry here with both.
    struct Case
    {
        Back back;
        ExpectedDialect dialect;
    };
    const Case backs[] = {{Back::Firebird, ExpectedDialect::Firebird},
                          {Back::SqlServer, ExpectedDialect::SqlServer},
                          {Back::MySql, ExpectedDialect::MySql}};
    for (const Case& c : backs) {
        for (const char* version : {"2.1", "2.2"}) {
            // Starts at the failure code, so that the value 0 checked below can only come from the
            // run itself.
            int result = -1;
            const RecordingHook hook = record(c.back, QLatin1String(version) == QLatin1String("2.2"), &result);
            ASSERT_EQ(result, 0);
            QStringList statements;
            for (const QString& statement : hook.statements)
                statements << statement.simplified();
            const std::vector<vx::test::ExpectedTable> tables = vx::test::expectedLayout(version);
            int probes = 0;
            // Each comparison yields 0 or 1 and is added up. The total catches a table that is
            // probed but absent from the expected layout, which the loop over expected tables
            // would not notice.
            for (const QString& statement : statements)
                probes += statement.startsWith("SELECT RDB$RELATION_NAME") || statement.startsWith("SELECT [name]")
                          || statement.startsWith("SHOW TABLES");
            EXPECT_EQ(probes, static_cast<int>(tables.size())) << version;
            for (const vx::test::ExpectedTable& t : tables) {
                // The probe doubles as the anchor for finding the table's statements, so it must
                // match the recorded text exactly. Firebird needs the separate firebirdName, while
                // the other two dialects share one spelling.
                const QString probe =
                    c.back == Back::Firebird
                        ? QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '%1'")
                              .arg(QLatin1String(t.firebirdName))
                    : c.back == Back::SqlServer
                        ? QStringLiteral("SELECT [name] FROM sys.tables WHERE [name] = '%1'").arg(QLatin1String(t.name))
                        : QStringLiteral("SHOW TABLES LIKE '%1'").arg(QLatin1String(t.name));
                // The number of statements per table varies with the dialect, so the length of the
                // slice is taken from the expectation and not fixed.
                const QStringList expected = QStringList{probe} + vx::test::expectedStatements(t, c.dialect);
                EXPECT_EQ(vx::test::lines(following(statements, probe, expected.size())), vx::test::lines(expected))
                    << version << " " << t.name;
            }
        }
    }
}

namespace {

// Records like RecordingHook, but the probe of one table fails.
class FailingProbeHook : public RecordingHook
{
public:
    // Inside the initializer, table means the parameter, which is moved into the member of the
    // same name.
    explicit FailingProbeHook(QString table) : table(std::move(table)) {}
    bool execute(DatabaseConn& connector, const QString& statement, QSqlQuery& query, QString& error) override
    {
        // Compares the whole probe, so a table whose name merely begins the same way is not
        // affected. The hook knows the SQL Server form alone, which is why the test using it sets
        // isSqlServer.
        if (statement == QStringLiteral("SELECT [name] FROM sys.tables WHERE [name] = '") + table + QLatin1Char('\'')) {
            // The base class is not reached on this path, so the refused probe has to be recorded
            // by hand. The test relies on finding it as the last statement.
            statements << statement;
            return false;
        }
        return RecordingHook::execute(connector, statement, query, error);
    }
    QString table;
};

} // namespace

// The message of each failing step names the table as the layout spells it, and the run stops there.
TEST(LayoutStatements, EachTableStepFailsWithItsOwnMessage)
{
    const QString table = "DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create database table '";
    // The 2.2 creator puts its own name in front of the message it gets from the 2.1 part, so one
    // expected text serves both layouts.
    const QString prefix22 = "DatabaseLayoutCreator_2_2::";
    struct Case
    {
        const char* table;
        QString message;
    };
    // The message text cannot be derived from the table name: vireonix_treatingPhysicians is
    // reported as addVireonixTreatingPhysicians, and vireonix_markerTypes with a small t. The
    // transaction log even has a different sentence. Hence each pair is written out.
    const Case cases[] = {
        {"vireonix_globalSettings", table + "vireonix_globalSettings'."},
        {"vireonix_treatingPhysicians", table + "addVireonixTreatingPhysicians'."},
        {"vireonix_patients", table + "vireonix_patients'."},
        {"vireonix_implants", table + "vireonix_implants'."},
        {"vireonix_fileassociations", table + "vireonix_fileassociations'."},
        {"vireonix_systemreportfiles", table + "vireonix_systemreportfiles'."},
        {"vireonix_Reports", table + "vireonix_Reports'."},
        {"vireonix_markers", table + "vireonix_markers'."},
        {"vireonix_markerTypes", table + "vireonix_markertypes'."},
        {"vireonix_EEGImageInfos", table + "vireonix_EEGImageInfos'."},
        {"vireonix_EEGImages", table + "vireonix_EEGImages'."},
        {"vireonix_spectrogramImages", table + "vireonix_spectrogramImages'."},
        {"vireonix_SessionsWorkedUp", table + "vireonix_SessionsWorkedUp'."},
        {"vireonix_ACNSMarkers", table + "vireonix_AcnsMarkers'."},
        {"vireonix_timeSeriesMetaData", table + "vireonix_TimeSeriesMetaData'."},
        {"vireonix_aEEGResults", table + "vireonix_addAEEGResultsTable'."},
        {"vireonix_Freqtrend", table + "vireonix_freqtrend'."},
        {"vireonix_montages", table + "vireonix_Montages'."},
        {"vireonix_montageChains", table + "vireonix_MontageChains'."},
        {"vireonix_montageReferences", table + "vireonix_MontageReferences'."},
        {"vireonix_signalTypes", table + "vireonix_SignalTypes'."},
        {"vireonix_transactionLog",
         "DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create the table 'vireonix_transactionLog'."},
    };
    for (const Case& c : cases) {
        // The listed tables belong to the steps shared by both layouts, so each failure must stop
        // the derived creator as well as the base one.
        for (const bool layout22 : {false, true}) {
            DatabaseConn conn;
            conn.isSqlServer = true;
            FailingProbeHook hook(c.table);
            std::unique_ptr<DatabaseLayoutCreator_2_1> creator;
            if (layout22)
                creator = std::make_unique<DatabaseLayoutCreator_2_2>();
            else
                creator = std::make_unique<DatabaseLayoutCreator_2_1>();
            creator->init(&conn);
            creator->setStatementHook(&hook);
            QString error;
            // A new capture for each run keeps the spectrogram message of one case from being
            // found in the next. It has to exist before the creation starts.
            vx::test::LogCapture log;
            EXPECT_EQ(creator->createDatabaseLayout(error), -1) << c.table;
            EXPECT_EQ(error, layout22 ? prefix22 + c.message : c.message) << c.table;
            // The spectrogram step alone logs its failed probe.
            EXPECT_EQ(log.contains("DatabaseLayoutCreator_2_1::addVireonixSpectrogramImagesTable() - asking for table "
                                   "existing failed. Error message from DB: ",
                                   QtCriticalMsg),
                      QLatin1String(c.table) == QLatin1String("vireonix_spectrogramImages"))
                << c.table;
            EXPECT_EQ(hook.statements.last(),
                      QStringLiteral("SELECT [name] FROM sys.tables WHERE [name] = '") + c.table + "'")
                << c.table; // nothing after the failed step
            // A failed run must not leave a version row, or a partial layout would look complete.
            EXPECT_TRUE(hook.inserts.filter("vireonix_dbVersion").isEmpty()) << c.table;
        }
    }
}

namespace {

// Records like RecordingHook; statements starting with `failStatement` and inserts into
// `failInsert` fail.
class FailingStepHook : public RecordingHook
{
public:
    bool execute(DatabaseConn& connector, const QString& statement, QSqlQuery& query, QString& error) override
    {
        // The empty check is needed because every string starts with the empty string; without it
        // an unset failStatement would fail each statement. Matching a prefix lets a case name
        // just "CREATE TABLE vireonix_globalSettings" without the column list.
        if (!failStatement.isEmpty() && statement.startsWith(failStatement)) {
            statements << statement;
            return false;
        }
        return RecordingHook::execute(connector, statement, query, error);
    }
    bool insert(DatabaseConn& connector, const QString& table, const QList<QString>& fields,
                const QList<QVariant>& values, QString& error) override
    {
        // The row is recorded first and refused afterwards, so a failed attempt still counts among
        // the inserts. The result then depends on the table name alone.
        RecordingHook::insert(connector, table, fields, values, error);
        return table != failInsert;
    }
    // Empty means that no statement is made to fail.
    QString failStatement;
    // Empty matches no table name, so inserts then succeed.
    QString failInsert;
};

} // namespace

// The settings and marker-type forms write their default rows even after a failed statement;
// a failed default row fails the step; the first failed row stops the defaults.
TEST(LayoutStatements, DefaultRowsFollowTheTableStatementsAndFailTheStep)
{
    struct Case
    {
        const char* failStatement;
        const char* failInsert;
        const char* table;
        int rowsTried;
        const char* message;
    };
    // The cases come in pairs. With the CREATE TABLE of vireonix_globalSettings refused, both
    // default rows are still tried and the step fails anyway. With the insert refused, the first
    // row ends the attempt, so the count is 1 instead of 2. The marker types behave alike with 10
    // and 1.
    const Case cases[] = {
        {"CREATE TABLE vireonix_globalSettings", "", "vireonix_globalSettings", 2, "vireonix_globalSettings"},
        {"", "vireonix_globalSettings", "vireonix_globalSettings", 1, "vireonix_globalSettings"},
        {"CREATE TABLE vireonix_markerTypes", "", "vireonix_markerTypes", 10, "vireonix_markertypes"},
        {"", "vireonix_markerTypes", "vireonix_markerTypes", 1, "vireonix_markertypes"},
    };
    for (const Case& c : cases) {
        DatabaseConn conn;
        conn.isSqlServer = true;
        FailingStepHook hook;
        hook.failStatement = c.failStatement;
        hook.failInsert = c.failInsert;
        // The count of 10 marker-type rows holds for layout 2.2; the 2.1 creator would try 7.
        DatabaseLayoutCreator_2_2 creator;
        creator.init(&conn);
        creator.setStatementHook(&hook);
        QString error;
        EXPECT_EQ(creator.createDatabaseLayout(error), -1) << c.table;
        EXPECT_EQ(error, QStringLiteral("DatabaseLayoutCreator_2_2::DatabaseLayoutCreator_2_1::"
                                        "createVireonixDatabaseLayout: unable to create database table '")
                             + c.message + "'.")
            << c.failStatement << c.failInsert;
        EXPECT_EQ(hook.inserts.filter(QStringLiteral("%1: ").arg(c.table)).size(), c.rowsTried)
            << c.failStatement << c.failInsert;
        // The last recorded statement is a default row even when the CREATE TABLE was what failed.
        // This shows both that the defaults ran after the failure and that no later table was
        // started.
        EXPECT_TRUE(hook.statements.last().startsWith("INSERT " + QString(c.table))) << c.table;
    }
}
