/*
 * Runs the layout creator against real Firebird database files and then reads the resulting schema
 * back through SQL, largely from the RDB$ system tables. A test calls createDatabaseLayout, checks
 * its result (0 or -1) and error text, and inspects the file through a separate DatabaseConn.
 * Failure tests also hand in a FailingHook, which lets statements through until one starts with a
 * chosen text and fails that one once. The last test compares the catalogue with an independent
 * table description for layouts 2.1 and 2.2. Inspection connections are confined to a block when
 * the creator has to open the same file again afterwards.
 */
#include "CreatorTestSupport.h"
#include "ExpectedLayout.h"

#include <databasecreator/DatabaseCreator.h>
#include <databasecreator/DatabaseLayoutCreator_2_2.h>

#include <commonconfig/StoredPassword.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>

#include <QFileInfo>

#include <gtest/gtest.h>

using vx::test::column;
using vx::test::FirebirdTestDatabase;
using vx::test::rowCount;
using vx::test::run;

namespace {

class CreatorFirebird : public ::testing::Test
{
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test starts on an invalid
    // database object.
    void SetUp() override
    {
        vx::test::ensureFirebirdEnvironment();
        ASSERT_TRUE(db.isValid());
    }

    // Opens the database for inspection (closed again with the object).
    void open(DatabaseConn& conn, const char* name = "Inspect")
    {
        // A fatal assertion needs a void function, so the connection comes in as a parameter
        // instead of being returned. A failure here leaves this helper, and the calling test goes
        // on with its next line.
        ASSERT_TRUE(conn.openDatabase(db.args(), name, false)) << conn.lastErrorText().toStdString();
        ASSERT_TRUE(conn.isFirebird);
    }

    // Lists the user tables, sorted by name; COALESCE is needed because the system flag may be
    // NULL. If the query fails, column() returns a single "ERROR: ..." entry, so a comparison
    // shows the database's message instead of an empty list.
    QStringList firebirdTables(DatabaseConn& conn)
    {
        return column(conn, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                            "ORDER BY 1");
    }

    // Brings expected names into the form firebirdTables() returns: Firebird stores unquoted
    // identifiers in capitals and the query sorts them. The list is taken by value, so the
    // caller's copy keeps its spelling and order.
    static QStringList upper(QStringList names)
    {
        for (QString& n : names)
            n = n.toUpper();
        names.sort();
        return names;
    }

    // GoogleTest builds a new fixture object for each test, so tests do not share this database
    // object.
    FirebirdTestDatabase db;
};

} // namespace

TEST_F(CreatorFirebird, CreatesLayout22WithDefaultsAndVersionInANewFile)
{
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // Nothing called db.create() before, so the creator has to make the database file itself.
    ASSERT_TRUE(QFileInfo::exists(db.filePath()));

    DatabaseConn conn;
    open(conn);
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent) << conn.lastErrorText().toStdString();
    // 22 tables of layout 2.1, two sleep tables and the version table give 25 names. Their order
    // here does not matter, since upper() sorts them.
    QStringList expected = vx::test::layout21Tables();
    expected << "vireonix_sleepResults" << "vireonix_nocturnalSleeps" << "vireonix_dbVersion";
    EXPECT_EQ(firebirdTables(conn), upper(expected));
    EXPECT_EQ(column(conn, "SELECT versionid || ' ' || version FROM vireonix_dbVersion"), QStringList{"1 2.2"});

    EXPECT_EQ(column(conn, "SELECT markertypeid || ' ' || markerTypeName FROM vireonix_markerTypes ORDER BY 1"),
              (QStringList{"1 Seizure-rhythmic", "2 Seizure-rhythmic +", "3 Seizure-tonic", "4 Seizure-Vireonix",
                           "5 Pattern-Rhythmic-Delta-SW", "6 Pattern-Rhythmic-Alpha", "7 Pattern-Rhythmic-Theta",
                           "8 Sleep-nocturnal", "9 Sleep-daytime", "10 Sleep-backup"}));
    const QStringList settings = column(conn, "SELECT settingKey FROM vireonix_globalSettings ORDER BY settingID");
    EXPECT_EQ(settings, (QStringList{"ViewerUserName", "ServerUserName"}));
    // The stored value is passed through decryptStoredPassword before it is compared. value(0)
    // hands over an empty string instead of reading out of range when the query returns no row.
    EXPECT_EQ(decryptStoredPassword(column(conn, "SELECT settingValue FROM vireonix_globalSettings WHERE "
                                                 "settingKey = 'ServerUserName'")
                                        .value(0)),
              "VireonixServer");
    // rowCount() gives -1 when the table cannot be read, so a missing table is told apart from an
    // empty one.
    EXPECT_EQ(rowCount(conn, "vireonix_montages"), 4);
    EXPECT_EQ(rowCount(conn, "vireonix_montageChains"), 5);

    // Generators and triggers: one per table with a key; the version table has none.
    EXPECT_EQ(column(conn, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"),
              QStringList{"24"});
    // 24 is the 22 tables of layout21Tables() plus the two sleep tables. The number is compared as
    // text because column() turns each value into a string.
    EXPECT_EQ(column(conn, "SELECT COUNT(*) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"),
              QStringList{"24"});
    // Columns new in layout 2.2.
    for (const char* sql : {"SELECT unavailableForHost, calculationStateSleep FROM vireonix_fileassociations",
                            "SELECT sleepStageAlgorithm, sleepStageUser FROM vireonix_markers",
                            "SELECT defaultValue FROM vireonix_timeSeriesMetaData"})
        EXPECT_TRUE(run(conn, sql)) << sql;
}

TEST_F(CreatorFirebird, KeysComeFromTheGeneratorUnlessGivenAndConstraintsHold)
{
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    DatabaseConn conn;
    open(conn);
    int key = 0;
    // The row carries no markerid, so the before-insert trigger takes one from GEN_ID(generator,
    // 1), which adds 1 and returns the new value. A generator standing at 0 therefore gives 1 here
    // and 2 for the next row.
    EXPECT_TRUE(conn.executeInsertQuery("vireonix_markers", true, "markerid", {"rating"}, {0}, key, error));
    EXPECT_EQ(key, 1);
    EXPECT_TRUE(conn.executeInsertQuery("vireonix_markers", true, "markerid", {"rating"}, {1}, key, error));
    EXPECT_EQ(key, 2);
    // The trigger acts only when the key is NULL, so a key given by the caller is kept and
    // reported back as 40.
    EXPECT_TRUE(conn.executeInsertQuery("vireonix_markers", true, "markerid", {"markerid", "rating"}, {40, 2}, key,
                                        error));
    EXPECT_EQ(key, 40);

    // 999 letters plus the final "1" make a path of exactly 1000 characters, which the column must
    // hold in full. The same path a second time must be refused because file paths are unique.
    const QString longPath = QString(999, 'a');
    EXPECT_TRUE(conn.executeInsertQuery("vireonix_fileassociations", false, "", {"filepath"}, {longPath + "1"}, key,
                                        error))
        << error.toStdString();
    EXPECT_FALSE(conn.executeInsertQuery("vireonix_fileassociations", false, "", {"filepath"}, {longPath + "1"}, key,
                                         error));
    EXPECT_TRUE(conn.executeInsertQuery("vireonix_systemreportfiles", false, "", {"filepath"}, {"x"}, key, error));
    EXPECT_FALSE(conn.executeInsertQuery("vireonix_systemreportfiles", false, "", {"filepath"}, {"x"}, key, error));
    EXPECT_FALSE(conn.executeInsertQuery("vireonix_EEGImageInfos", false, "", {"markerID"}, {1}, key, error));
    EXPECT_FALSE(conn.executeInsertQuery("vireonix_montages", false, "", {"montageOrder"}, {9}, key, error));
    EXPECT_TRUE(conn.executeInsertQuery("vireonix_globalSettings", false, "", {"settingKey"}, {QString(20, 'k')}, key,
                                        error));
    // Despite its name, patientID is a text column: Firebird would reject this value for an
    // integer one.
    EXPECT_TRUE(conn.executeInsertQuery("vireonix_transactionLog", false, "", {"patientID"}, {"not a number"}, key,
                                        error));

    // The sampling rate keeps double precision; scaling and offset are single precision.
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_timeSeriesMetaData", false, "",
                                        {"samplingRate", "scaling", "timeSeriesOffset"}, {207.031, 0.1, 0.1}, key,
                                        error))
        << error.toStdString();
    QSqlQuery query(conn.database);
    ASSERT_TRUE(conn.executeSelectQuery("SELECT samplingRate, scaling FROM vireonix_timeSeriesMetaData", query, error));
    ASSERT_TRUE(query.next());
    // An exact match needs a double column. In single precision 207.031 would come back as about
    // 207.031006.
    EXPECT_EQ(query.value(0).toDouble(), 207.031);
    EXPECT_NE(query.value(1).toDouble(), 0.1);
    // 0.1 has no exact binary form. A FLOAT column keeps the nearest single-precision value, which
    // reads back as about 0.1000000015, the same number as 0.1f widened to double.
    EXPECT_EQ(query.value(1).toDouble(), static_cast<double>(0.1f));
}

TEST_F(CreatorFirebird, SecondRunChangesNothing)
{
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    QStringList before;
    {
        // The block closes the inspection connection before the creator opens the same file again.
        DatabaseConn conn;
        open(conn);
        before = vx::test::firebirdCatalogue(conn);
    }
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    DatabaseConn conn;
    open(conn);
    // The catalogue holds row counts as well as object names, so default rows inserted a second
    // time would show up here too.
    EXPECT_EQ(vx::test::firebirdCatalogue(conn), before);
    // Guards against two equal but useless catalogues, such as two lists of "ERROR: ..." entries.
    // 25 tables, 24 generators and 24 triggers make 73 entries, so passing 80 needs the indexes as
    // well.
    EXPECT_GT(before.size(), 80);
}

TEST_F(CreatorFirebird, Layout21HasSevenMarkerTypesAndNoSleepTables)
{
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.1", db.args(), error), 0) << error.toStdString();
    DatabaseConn conn;
    open(conn);
    QStringList expected = vx::test::layout21Tables();
    expected << "vireonix_dbVersion";
    EXPECT_EQ(firebirdTables(conn), upper(expected));
    EXPECT_EQ(conn.readDBVersion(), "2.1");
    // The layout is complete, but its version differs from the 2.2 that the other tests see
    // reported as CheckCurrent.
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckOtherVersion);
    EXPECT_EQ(rowCount(conn, "vireonix_markerTypes"), 7);
    // Selecting a column that does not exist makes the statement fail, so false shows that the 2.2
    // columns are absent.
    EXPECT_FALSE(run(conn, "SELECT sleepStageAlgorithm FROM vireonix_markers"));
    EXPECT_FALSE(run(conn, "SELECT calculationStateSleep FROM vireonix_fileassociations"));
}

TEST_F(CreatorFirebird, UnknownLayoutVersionsAreRefused)
{
    // The version text has to match exactly: a trailing blank or a leading "V" is not stripped.
    for (const char* version : {"2.0", "", "2.2 ", "V2.2"}) {
        // The old text must be replaced by the new message, not kept or extended.
        QString error = "stale";
        EXPECT_EQ(DatabaseCreator::createDatabaseLayout(version, db.args(), error), -1);
        EXPECT_EQ(error, QStringLiteral("The schema version (") + version
                             + ") does not seem to have a database layout creator.");
    }
}

TEST_F(CreatorFirebird, UnopenableTargetFails)
{
    DBConnectionArgs args = db.args();
    // For this Firebird target the host field carries the folder of the database file, so a folder
    // that does not exist makes opening fail.
    args.host = db.folder() + "missing/folder/";
    QString error;
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.2", args, error), -1);
    EXPECT_EQ(error, "DatabaseCreator::createDatabaseLayout: DatabaseConn::openDatabase returned with error.");
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.2", DBConnectionArgs(), error), -1);
}

TEST_F(CreatorFirebird, FailurePartWayLeavesNoVersionAndARerunCompletes)
{
    // The hook compares the start of the statement with case taken into account, so the text must
    // be spelled as the creator issues it: this table in capitals, the version table elsewhere as
    // vireonix_dbVersion. A text that matches nothing would fail no statement, and the expected -1
    // would not come.
    vx::test::FailingHook hook("CREATE TABLE VIREONIX_REPORTS");
    QString error;
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error, &hook), -1);
    // The steps shared with layout 2.1 report under the 2.1 class name, and a 2.2 run puts its own
    // class name in front. Steps that belong to 2.2 alone carry just the 2.2 name.
    EXPECT_EQ(error, "DatabaseLayoutCreator_2_2::DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to "
                     "create database table 'vireonix_Reports'.");
    {
        DatabaseConn conn;
        open(conn);
        // Steps 2 to 7 stay (no transaction on Firebird); nothing after the reports, no version.
        EXPECT_EQ(firebirdTables(conn),
                  upper({"vireonix_globalSettings", "vireonix_treatingPhysicians", "vireonix_patients",
                         "vireonix_implants", "vireonix_fileassociations", "vireonix_systemreportfiles"}));
        EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckForeign);
    }
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    DatabaseConn conn;
    open(conn);
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent);
    // The failed run had already created this table. Two rows after the rerun mean that the
    // defaults are there exactly once.
    EXPECT_EQ(rowCount(conn, "vireonix_globalSettings"), 2);
}

TEST_F(CreatorFirebird, EachFailingStepReportsItsMessageAndWritesNoVersion)
{
    struct Case
    {
        const char* failOn;
        const char* version;
        const char* message;
    };
    // The failing statement may be a table, an index or a trigger, but the message names the step
    // it belongs to. The wording is not uniform, for example 'addVireonixTreatingPhysicians' and
    // 'vireonix_DBVersion', so whole messages are compared.
    const Case cases[] = {
        {"CREATE TRIGGER BI_VIREONIX_PHYSICIANSID", "2.1",
         "DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create database table "
         "'addVireonixTreatingPhysicians'."},
        {"CREATE TRIGGER BI_VIREONIX_TLOGID", "2.1",
         "DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create the table "
         "'vireonix_transactionLog'."},
        {"CREATE TABLE vireonix_dbVersion", "2.1",
         "DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create database table "
         "'vireonix_DBVersion'."},
        {"CREATE INDEX idxVIREONIX_SLEEP_swkID", "2.2",
         "DatabaseLayoutCreator_2_2::createDatabaseLayout: unable to create database table 'vireonix_sleepResults'."},
        {"CREATE TABLE vireonix_dbVersion", "2.2",
         "DatabaseLayoutCreator_2_2::DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create "
         "database table 'vireonix_DBVersion'."},
    };
    for (const Case& c : cases) {
        // Each case needs its own database. On a shared one, tables left by an earlier case would
        // be skipped together with their indexes and triggers, and the statement meant to fail
        // might not be reached.
        FirebirdTestDatabase target;
        vx::test::FailingHook hook(c.failOn);
        QString error;
        EXPECT_EQ(DatabaseCreator::createDatabaseLayout(c.version, target.args(), error, &hook), -1) << c.failOn;
        EXPECT_EQ(error, c.message) << c.failOn;
        // The hook records a statement before it decides to fail it, so the failed one must be the
        // last entry. Its inserts are not recorded, which is why the version is read from the
        // database as well.
        EXPECT_TRUE(hook.statements.last().startsWith(c.failOn)) << c.failOn; // nothing ran after it
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(target.args(), "Inspect", false));
        EXPECT_TRUE(conn.readDBVersion().isEmpty()) << c.failOn;
    }
}

TEST_F(CreatorFirebird, FailingGeneratorStopsTheNocturnalSleepsTable)
{
    // A table's Firebird objects are made one after the other: the table, its generator with a
    // start value, then the trigger that uses the generator. Failing the generator must therefore
    // hold back both later statements.
    vx::test::FailingHook hook("CREATE GENERATOR VIREONIX_NOCTURNALSLEEPS_GEN");
    QString error;
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error, &hook), -1);
    EXPECT_EQ(error, "DatabaseLayoutCreator_2_2::createDatabaseLayout: unable to create database table "
                     "'vireonix_nocturnalSleeps'.");
    EXPECT_FALSE(hook.statements.join("\n").contains("SET GENERATOR VIREONIX_NOCTURNALSLEEPS_GEN"));
    EXPECT_FALSE(hook.statements.join("\n").contains("BI_VIREONIX_NOCTURNALSLEEPS"));
    // The hook keeps the statement text unchanged, so the closing semicolon is part of the
    // comparison.
    EXPECT_EQ(hook.statements.last(), "CREATE GENERATOR VIREONIX_NOCTURNALSLEEPS_GEN;");

    // The rerun skips the existing table, which stays without generator and trigger.
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    DatabaseConn conn;
    open(conn);
    // The stored name may be padded with blanks, but SQL comparison of CHAR values ignores
    // trailing blanks, so no TRIM is needed.
    EXPECT_EQ(column(conn, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'BI_VIREONIX_NOCTURNALSLEEPS'"),
              QStringList{"0"});
}

TEST_F(CreatorFirebird, SpectrogramFailureIsLoggedWithTheDriverText)
{
    vx::test::FailingHook hook("CREATE INDEX idxVIREONIX_ESP_markerID");
    // The capture has to exist before the creator runs, or the messages logged during the run
    // would be missed.
    vx::test::LogCapture log;
    QString error;
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.1", db.args(), error, &hook), -1);
    EXPECT_EQ(error, "DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create database table "
                     "'vireonix_spectrogramImages'.");
    // The database's own text, here "injected failure", goes to the log alone; the error handed to
    // the caller names just the table.
    EXPECT_TRUE(log.contains("DatabaseLayoutCreator_2_1::createVireonixSpectrogramImagesFirebird() - a query failed "
                             "when creating tables. Last Error Message from DB: injected failure",
                             QtCriticalMsg))
        << log.joined().toStdString();
    EXPECT_TRUE(log.contains(error, QtCriticalMsg));
}

TEST_F(CreatorFirebird, ExistingEmptyVersionTableStaysEmpty)
{
    // Makes the database beforehand, so the creator meets an existing file and an existing version
    // table.
    ASSERT_TRUE(db.create());
    {
        DatabaseConn conn;
        open(conn, "Prepare");
        ASSERT_TRUE(run(conn, "CREATE TABLE vireonix_dbVersion (versionid INTEGER PRIMARY KEY, version VARCHAR(10))"));
    }
    QString error;
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    DatabaseConn conn;
    open(conn);
    // An existing version table is skipped along with the insert of its row, yet the run succeeds
    // and the other tables are filled. A count of 0 rather than -1 also shows that the table is
    // still readable.
    EXPECT_EQ(rowCount(conn, "vireonix_dbVersion"), 0);
    EXPECT_EQ(rowCount(conn, "vireonix_markerTypes"), 10);
}

TEST_F(CreatorFirebird, ExistingTablesAreKeptAsTheyAre)
{
    ASSERT_TRUE(db.create());
    {
        DatabaseConn conn;
        open(conn, "Prepare");
        // A layout-2.1 shaped markers table and a foreign sleep-result table.
        ASSERT_TRUE(run(conn, "CREATE TABLE VIREONIX_MARKERS (markerid INTEGER PRIMARY KEY, rating INTEGER)"));
        ASSERT_TRUE(run(conn, "CREATE TABLE VIREONIX_SLEEPRESULTS (other INTEGER)"));
    }
    QString error;
    // Success shows that the index statements of an existing table are skipped too: an index on a
    // sleep result column could not be created on a table whose single column is "other".
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    DatabaseConn conn;
    open(conn);
    EXPECT_FALSE(run(conn, "SELECT sleepStageAlgorithm FROM vireonix_markers"));
    EXPECT_TRUE(run(conn, "SELECT other FROM vireonix_sleepResults"));
    // The version row is written even though two tables keep their earlier shape, and checkDB then
    // reports the database as current.
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent);
}

namespace {

// Firebird's catalogue form of a column type.
QString firebirdCatalogueType(int type, int subType, int length)
{
    // The cases are Firebird's numeric codes from RDB$FIELD_TYPE. The length matters just for CHAR
    // and VARCHAR, the subtype just for blobs: (37, 0, 10) becomes "VARCHAR(10)" and (261, 1, 0)
    // becomes "BLOB SUB_TYPE TEXT".
    switch (type) {
    case 8: return "INTEGER";
    case 10: return "FLOAT";
    case 27: return "DOUBLE PRECISION";
    case 14: return QStringLiteral("CHAR(%1)").arg(length);
    case 37: return QStringLiteral("VARCHAR(%1)").arg(length);
    case 261: return subType == 1 ? "BLOB SUB_TYPE TEXT" : "BLOB";
    // An unlisted code stays visible as a number, for example "type 16", so the failed comparison
    // tells which type was found.
    default: return QStringLiteral("type %1").arg(type);
    }
}

} // namespace

// The created database's own catalogue against the layout: every column with its type, size
// and NULL-ness, the primary key, every index with its column and uniqueness, every generator
// and every trigger with its table, kind, position and body.
TEST_F(CreatorFirebird, CatalogueMatchesTheLayoutTableByTable)
{
    for (const char* version : {"2.1", "2.2"}) {
        FirebirdTestDatabase target;
        QString error;
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout(version, target.args(), error), 0) << error.toStdString();
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(target.args(), "Inspect", false));
        QStringList generators;
        for (const vx::test::ExpectedTable& t : vx::test::expectedLayout(version)) {
            const QString table = QLatin1String(t.firebirdName);
            const std::string label = std::string(version) + " " + t.firebirdName;
            QStringList expectedColumns;
            for (const vx::test::ExpectedColumn& c : t.columns) {
                // The expected type is written as in CREATE TABLE, while the catalogue describes
                // the result, so two spellings are translated before the comparison.
                QString type = vx::test::expectedType(c, vx::test::ExpectedDialect::Firebird);
                // CHAR is CHAR(1); a key column is an INTEGER that the primary key makes NOT NULL.
                if (type == "CHAR")
                    type = "CHAR(1)";
                if (type == "INTEGER PRIMARY KEY")
                    type = "INTEGER NOT NULL";
                // For the key of the markers table this gives "MARKERID INTEGER NOT NULL". Entries
                // stay in column order, because the position of a column is part of the check.
                expectedColumns << QString::fromLatin1(c.name).toUpper() + " " + type;
            }
            QSqlQuery query(conn.database);
            // RDB$RELATION_FIELDS knows a column's position and NULL flag, RDB$FIELDS its type,
            // and RDB$FIELD_SOURCE links the two. COALESCE turns values that do not apply, such as
            // the character length of an integer, into 0. The length is counted in characters, so
            // a multi-byte character set does not change the result.
            ASSERT_TRUE(conn.executeSelectQuery(
                "SELECT rf.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, COALESCE(f.RDB$FIELD_SUB_TYPE, 0), "
                "COALESCE(f.RDB$CHARACTER_LENGTH, 0), COALESCE(rf.RDB$NULL_FLAG, 0) FROM RDB$RELATION_FIELDS rf "
                "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = '" + table
                    + "' ORDER BY rf.RDB$FIELD_POSITION",
                query, error))
                << error.toStdString();
            QStringList columns;
            while (query.next())
                columns << query.value(0).toString().trimmed() + " "
                               + firebirdCatalogueType(query.value(1).toInt(), query.value(2).toInt(),
                                                       query.value(3).toInt())
                               + (query.value(4).toInt() == 1 ? " NOT NULL" : "");
            EXPECT_EQ(vx::test::lines(columns), vx::test::lines(expectedColumns)) << label;

            // The query returns one row per key column. Comparing with a one-entry list therefore
            // also rules out a key made of several columns.
            EXPECT_EQ(column(conn, "SELECT s.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS c JOIN RDB$INDEX_SEGMENTS s "
                                   "ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME WHERE c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                                   "AND c.RDB$RELATION_NAME = '" + table + "'"),
                      QStringList{QString::fromLatin1(t.columns.front().name).toUpper()})
                << label;

            QStringList expectedIndexes;
            for (const QString& statement : t.firebirdIndexes)
                expectedIndexes << vx::test::firebirdIndexEntry(statement);
            expectedIndexes.sort();
            // An entry is the index name, 1 or 0 for unique, and the column. Indexes whose names
            // start with RDB$ are left out, because Firebird names the ones behind unnamed
            // constraints that way and the layout's statements do not list them.
            EXPECT_EQ(vx::test::lines(column(conn, "SELECT TRIM(i.RDB$INDEX_NAME) || ' ' || COALESCE(i.RDB$UNIQUE_FLAG, 0) || ' ' || "
                                   "TRIM(s.RDB$FIELD_NAME) FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s ON "
                                   "s.RDB$INDEX_NAME = i.RDB$INDEX_NAME WHERE i.RDB$RELATION_NAME = '" + table
                                   + "' AND i.RDB$INDEX_NAME NOT STARTING WITH 'RDB$' ORDER BY 1")),
                      vx::test::lines(expectedIndexes))
                << label;

            generators << QString::fromLatin1(t.generator).toUpper();
            const QString key = QString::fromLatin1(t.columns.front().name);
            // The trigger source is stored as it was typed, so the spelling of the generator
            // inside the body matters here, although Firebird itself ignores case in unquoted
            // names. triggerGenerator is null where the body uses the same spelling as generator.
            const QString body = QLatin1String(t.triggerGenerator ? t.triggerGenerator : t.generator);
            const QStringList trigger =
                column(conn, "SELECT RDB$TRIGGER_NAME || ' ' || RDB$TRIGGER_TYPE || ' ' || RDB$TRIGGER_SEQUENCE || ' ' "
                             "|| COALESCE(RDB$TRIGGER_INACTIVE, 0) || ' ' || RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE "
                             "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$RELATION_NAME = '" + table + "'");
            // Must be fatal, since front() below needs an entry. It also fails if the table has a
            // second user trigger.
            ASSERT_EQ(trigger.size(), 1) << label;
            // "1 0 0" stands for before insert, position 0 and active. simplified() reduces line
            // breaks and runs of blanks to single blanks, so the layout of the body does not
            // matter. The key keeps its original case because it is part of the stored source.
            EXPECT_EQ(trigger.front().simplified(),
                      QString::fromLatin1(t.trigger).toUpper() + " 1 0 0 AS BEGIN if (NEW." + key + " is NULL) then NEW."
                          + key + " = GEN_ID(" + body + ", 1); END")
                << label;
        }
        generators.sort();
        // Compared once per database rather than per table, so a generator that belongs to no
        // expected table is found as well.
        EXPECT_EQ(vx::test::lines(column(conn, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                               "ORDER BY 1")),
                  vx::test::lines(generators))
            << version;
        // The version table: two columns, its key given by the creator, no generator or trigger.
        EXPECT_EQ(column(conn, "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                               "'VIREONIX_DBVERSION' ORDER BY RDB$FIELD_POSITION"),
                  (QStringList{"VERSIONID", "VERSION"}));
    }
}
