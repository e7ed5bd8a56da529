/*
 * Runs the database preparation on Firebird files, an unreachable server and a MariaDB database,
 * and checks the returned state, the reported layout version, the log and which helper programs
 * were started. Stand_ins redirects the database tool and the layout creation to fakes that leave
 * record files, and those records are the evidence that a helper ran. It has to exist before the
 * call under test, because it works through a static program name and the process environment.
 * makeFirebirdLayout supplies databases of a chosen layout version for the migration tests.
 */
#include "DatabaseToolsTestSupport.h"

#include <databasetools/DatabasePreparation.h>
#include <databasetools/MigrationParameters.h>

#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vx::test::FirebirdTestDatabase;
using vx::test::LogCapture;
using vx::test::MariaDbServer;

namespace {

// Points the preparation at the stand-in database tool and the connector at the stand-in
// creation mode, each with a record file, for the life of the object.
struct Stand_ins
{
    // Members are initialised in the order of declaration: both record paths are built from dir,
    // and hub takes hubRecord, so this order must stay.
    QTemporaryDir dir;
    QString toolRecord = dir.filePath("tool.txt");
    QString hubRecord = dir.filePath("hub.txt");
    vx::test::FakeHub hub{hubRecord};

    // Clears any exit code left in the environment. The fake tool reads an unset variable as 0, so
    // it succeeds unless setToolExit() says otherwise.
    Stand_ins()
    {
        DatabasePreparation::setDatabaseToolProgramName("FakeStorekeeper");
        // The tool is a separate process that inherits this environment, which is how it learns
        // where to write its record.
        qputenv("VX_FAKE_TOOL_RECORD", QFile::encodeName(toolRecord));
        qunsetenv("VX_FAKE_TOOL_EXIT");
    }
    ~Stand_ins()
    {
        // The program name and the environment outlive the object, so without this reset later
        // tests would start the fake and use a deleted folder.
        DatabasePreparation::setDatabaseToolProgramName("Storekeeper");
        qunsetenv("VX_FAKE_TOOL_RECORD");
        qunsetenv("VX_FAKE_TOOL_EXIT");
    }
    // Applies to tool runs started after the call. With a non-zero code the fake also leaves the
    // database untouched, so it stands for an update that failed without effect.
    void setToolExit(int code) { qputenv("VX_FAKE_TOOL_EXIT", QByteArray::number(code)); }
    // The fake creates its record on every start, so the file's existence proves at least one run
    // since it was last removed, but not how many.
    bool toolRan() const { return QFile::exists(toolRecord); }
    bool hubRan() const { return hub.ran(); }
    // Shows the latest run only, because the fake truncates its record each time. The password
    // line has a different prefix and is not part of the result.
    QStringList toolArguments() const { return vx::test::recordedLines(toolRecord, "arg:"); }
};

// A Firebird file holding a version table with `version` (or a foreign table when empty).
void makeFirebirdLayout(const FirebirdTestDatabase& db, const QString& version)
{
    // ASSERT macros need a function returning void. A failure here ends this helper and is
    // recorded against the running test.
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(db.args(), "MakeLayout", false));
    QSqlQuery query(conn.database);
    QString error;
    // No version table is made in this case, and the one table present lacks the vireonix_ prefix,
    // so nothing marks the database as ours.
    if (version.isEmpty()) {
        ASSERT_TRUE(conn.executeSelectQuery("CREATE TABLE patients (id INTEGER)", query, error));
        return;
    }
    ASSERT_TRUE(conn.executeSelectQuery("CREATE TABLE vireonix_dbVersion (versionid INTEGER, version VARCHAR(20))",
                                        query, error));
    int key = 0;
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_dbVersion", false, QString(), {"versionid", "version"}, {1, version},
                                        key, error));
}

} // namespace

// The option values end up on a command line, so the password must stay out: both server forms
// keep an empty field after the user although a password is set. The fake tool takes the password
// from its environment instead.
TEST(DatabaseOptionValues, OneValuePerBackEndWithoutThePassword)
{
    DBConnectionArgs firebird = vx::test::connectionArgs("/data/vx/", "clinic.FDB");
    DBConnectionArgs sqlServer = vx::test::connectionArgs("DBSERVER", "clinic");
    sqlServer.user = "sa";
    sqlServer.password = "secret";
    sqlServer.trustServerCertificate = true;
    DBConnectionArgs mySql = vx::test::connectionArgs("192.168.0.20", "clinic");
    mySql.port = "3306";
    mySql.user = "vx";
    mySql.password = "secret";
    EXPECT_EQ(databaseOptionValue(firebird), "firebird;/data/vx/clinic.FDB");
    EXPECT_EQ(databaseOptionValue(sqlServer), "sqlserver;DBSERVER;clinic;sa;;true");
    EXPECT_EQ(databaseOptionValue(mySql), "mysql;192.168.0.20;3306;clinic;vx;");
    EXPECT_EQ(databaseOptionValue(DBConnectionArgs()), "");

    QStringList arguments{"-mode", "1"};
    // The option is appended, so entries already in the list keep their places.
    addSourceOption(arguments, firebird);
    EXPECT_EQ(arguments, QStringList({"-mode", "1", "-source", "firebird;/data/vx/clinic.FDB"}));

    MigrationParameters parameters;
    parameters.source = mySql;
    QStringList migration;
    addMigrationOptions(migration, parameters);
    // A target that was not set still gives "-target" an empty value, which keeps option and value
    // paired. Patients default to "all".
    EXPECT_EQ(migration, QStringList({"-patients", "all", "-source", "mysql;192.168.0.20;3306;clinic;vx;", "-target", "",
                                      "-copy"}));
    parameters.patientID = 17;
    parameters.target = firebird;
    migration.clear();
    addMigrationOptions(migration, parameters);
    EXPECT_EQ(migration.mid(0, 2), QStringList({"-patients", "17"}));
    // Index 5 is the target's value: -patients, 17, -source, its value, -target, then this one.
    EXPECT_EQ(migration.at(5), "firebird;/data/vx/clinic.FDB");
}

TEST(DatabasePreparation, NewFirebirdFileIsCreatedAndGetsTheCurrentLayout)
{
    Stand_ins stand_ins;
    FirebirdTestDatabase db;
    // A value that must be overwritten, which shows that the version is really reported and not
    // just left alone.
    QString version = "stale";
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(db.args(), "VireonixDefaultMontages.xml", version, false),
              DatabasePreparation::Ready);
    EXPECT_EQ(version, "2.2");
    EXPECT_TRUE(stand_ins.hubRan());
    EXPECT_FALSE(stand_ins.toolRan());
    // The trial file used to test whether the folder is writable must not remain beside the
    // database.
    EXPECT_FALSE(QFile::exists(db.folder() + "testWritablity.txt"));
    // Qt keeps named connections in a global list, so a leftover entry would show that the
    // connection was not removed.
    EXPECT_FALSE(QSqlDatabase::connectionNames().join(",").contains("PrepareConnection"))
        << "the local connector is closed on return";
}

// A vireonix_ table without a version table counts as a creation that broke off, and the layout is
// completed. One further table without that prefix, here invoices, is enough for refusal: no
// version is reported and the layout creation is not started.
TEST(DatabasePreparation, InterruptedCreationIsCompletedAndAForeignDatabaseStaysRefused)
{
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "tables of ours without version" : "a foreign table beside ours");
        Stand_ins stand_ins;
        FirebirdTestDatabase db;
        {
            // The inner block ends this connection before the preparation opens the same file.
            DatabaseConn conn;
            ASSERT_TRUE(conn.openDatabase(db.args(), "MakeLayout", false));
            QSqlQuery query(conn.database);
            QString error;
            ASSERT_TRUE(conn.executeSelectQuery("CREATE TABLE vireonix_patients (id INTEGER)", query, error));
            if (!ours)
                ASSERT_TRUE(conn.executeSelectQuery("CREATE TABLE invoices (id INTEGER)", query, error));
        }
        QString version;
        EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(db.args(), "VireonixDefaultMontages.xml", version, false),
                  ours ? DatabasePreparation::Ready : DatabasePreparation::LayoutMismatch);
        EXPECT_EQ(version, ours ? QString("2.2") : QString());
        EXPECT_EQ(stand_ins.hubRan(), ours);
    }
}

TEST(DatabasePreparation, FirebirdHostNamingTheFileItselfIsProbedInItsFolder)
{
    FirebirdTestDatabase db;
    // The host holds the complete file path and the database name is null, so the folder to probe
    // has to be taken from the path.
    const DBConnectionArgs args = vx::test::connectionArgs(db.filePath(), QString());
    DatabaseConn connector;
    LogCapture log;
    EXPECT_EQ(DatabasePreparation::prepareDatabaseFirebird(args, &connector), DatabasePreparation::Ready);
    EXPECT_FALSE(log.contains("write-protected"));
    // The caller passes its own connector here and gets it back open.
    EXPECT_TRUE(connector.isOpen);
    EXPECT_FALSE(QFile::exists(db.folder() + "testWritablity.txt"));
}

TEST(DatabasePreparation, UnwritableFirebirdLocationIsRefusedBeforeAnyConnection)
{
    Stand_ins stand_ins;
    // The folder does not exist, so the write test fails whatever the tool permission, which is
    // granted in the call below.
    DBConnectionArgs args = vx::test::connectionArgs("/nonexistent/vireonix/", "vx.FDB");
    LogCapture log;
    QString version;
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(args, QString(), version, true),
              DatabasePreparation::NotUsable);
    EXPECT_TRUE(log.contains("DatabasePreparation::prepareDatabaseFirebird - It seems that the target location is "
                             "write-protected or invalid. Please select another file location. ",
                             QtCriticalMsg));
    // A failed open logs under this prefix, so its absence shows that no connection was attempted.
    EXPECT_FALSE(log.contains("DatabaseConn::openDatabase"));
}

TEST(DatabasePreparation, OutdatedOnDiskStructureNeedsTheDatabaseTool)
{
    Stand_ins stand_ins;
    FirebirdTestDatabase db;
    ASSERT_TRUE(db.create());
    // Only the mark in the header changes, the content keeps the current structure. That is why
    // the fake tool can complete the "update" by writing the mark back.
    ASSERT_TRUE(vx::test::setOdsMajorVersion(db.filePath(), 11));
    QString version;
    {
        LogCapture log;
        EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(db.args(), QString(), version, false),
                  DatabasePreparation::NotUsable);
        EXPECT_TRUE(log.contains("DatabasePreparation::prepareAndVerifyDatabase - The configured Firebird database needs "
                                 "a ODS update.",
                                 QtCriticalMsg));
        EXPECT_FALSE(stand_ins.toolRan());
    }
    {
        // The failing run leaves the mark at 11, so the third call below starts from the same
        // state as the first two.
        stand_ins.setToolExit(1);
        LogCapture log;
        EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(db.args(), QString(), version, true),
                  DatabasePreparation::NotUsable);
        EXPECT_TRUE(log.contains("DatabasePreparation::prepareAndVerifyDatabase - ODS update failed. The Storekeeper "
                                 "process returned with an error.",
                                 QtCriticalMsg));
    }
    stand_ins.setToolExit(0);
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(db.args(), QString(), version, true),
              DatabasePreparation::Ready);
    EXPECT_EQ(stand_ins.toolArguments(), QStringList({"-mode", "1", "-source", "firebird;" + db.filePath()}));
    // After the update the same call goes on to the layout and reports its version.
    EXPECT_EQ(version, "2.2");
}

TEST(DatabasePreparation, LayoutVersionsDecideBetweenMigrationAndRefusal)
{
    struct Case
    {
        const char* version; // empty: a foreign database
        bool mayStartTool;
        int toolExit;
        int expected;
        const char* log;
    };
    // 2.2 is current, 2.0 and 2.1 can be migrated, and 1.9 is refused even when the tool may
    // start. For 2.1 the reason for failure decides the result: without permission it is
    // LayoutMismatch, with a failing tool NotUsable.
    const Case cases[] = {
        {"2.2", true, 0, DatabasePreparation::Ready, nullptr},
        {"2.1", false, 0, DatabasePreparation::LayoutMismatch,
         "DatabasePreparation::prepareAndVerifyDatabase - The configured database has an old schema version 2.1."},
        {"2.0", true, 0, DatabasePreparation::Migrated, nullptr},
        {"2.1", true, 1, DatabasePreparation::NotUsable,
         "DatabasePreparation::prepareAndVerifyDatabase - Migration failed. The Storekeeper process returned with an "
         "error."},
        {"1.9", true, 0, DatabasePreparation::LayoutMismatch,
         "DatabasePreparation::prepareAndVerifyDatabase - The configured database has an unsupported schema version "
         "1.9."},
        {"", true, 0, DatabasePreparation::LayoutMismatch,
         "DatabasePreparation::prepareAndVerifyDatabase - The configured database is not an Vireonix database."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.mayStartTool ? " tool" : " no tool"));
        Stand_ins stand_ins;
        stand_ins.setToolExit(c.toolExit);
        FirebirdTestDatabase db;
        makeFirebirdLayout(db, c.version);
        LogCapture log;
        QString version;
        EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(db.args(), QString(), version, c.mayStartTool),
                  c.expected);
        // This is the version found before any migration: the 2.0 case still reports 2.0 although
        // the tool has raised the file to 2.2. For the foreign database a null and an empty
        // QString compare equal.
        EXPECT_EQ(version, QString(c.version));
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log, QtCriticalMsg)) << log.joined().toStdString();
        }
        EXPECT_FALSE(stand_ins.hubRan());
        // The exit code plays no part: the failing 2.1 case has also started the tool.
        const bool migrationStarted = c.mayStartTool && (QString(c.version) == "2.0" || QString(c.version) == "2.1");
        EXPECT_EQ(stand_ins.toolRan(), migrationStarted);
        if (migrationStarted) {
            EXPECT_EQ(stand_ins.toolArguments(), QStringList({"-mode", "0", "-patients", "all", "-source",
                                                              "firebird;" + db.filePath(), "-target", "", "-copy"}));
        }
    }
}

TEST(DatabasePreparation, MigrationRaisesTheLayoutAndConfiguresTheMigratedDatabase)
{
    Stand_ins stand_ins;
    FirebirdTestDatabase db;
    makeFirebirdLayout(db, "2.1");
    QString version;
    ASSERT_EQ(DatabasePreparation::prepareAndVerifyDatabase(db.args(), QString(), version, true),
              DatabasePreparation::Migrated);
    // The version read before the migration is reported. The second call below reads the file
    // again and finds 2.2.
    EXPECT_EQ(version, "2.1");
    // Opened only after the run, since the tool process writes these settings. The fake does so
    // only when VIREONIX_DATA_DIR is set in its environment.
    auto settings = openCommonSettings();
    EXPECT_EQ(getStorageMode(*settings), "singleuser");
    EXPECT_EQ(getDatabaseDriver(*settings), "QIBASE");
    // The path is split after its last slash, so the location keeps the trailing slash and the
    // name has none.
    EXPECT_EQ(getDatabaseLocation(*settings), db.folder());
    EXPECT_EQ(getDatabaseName(*settings), "vireonix_test.FDB");
    // Now of the current layout: ready without the tool.
    QFile::remove(stand_ins.toolRecord);
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(db.args(), QString(), version, false),
              DatabasePreparation::Ready);
    EXPECT_EQ(version, "2.2");
    EXPECT_FALSE(stand_ins.toolRan());
}

// One login only: a second one with the certificate trusted would send the password to a server
// that may be anybody.
TEST(DatabasePreparation, UnreachableServerIsTriedOnce)
{
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The listener closes at the end of the block,
        // which leaves a port number with nobody listening.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    DBConnectionArgs args = vx::test::connectionArgs("127.0.0.1", "clinic");
    args.port = QString::number(port);
    args.user = "vx";
    args.password = "pw";
    LogCapture log;
    QString version;
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(args, QString(), version, true),
              DatabasePreparation::NotUsable);
    // The count matters more than the message: a second login attempt would add a second entry.
    EXPECT_EQ(log.count("DatabaseConn::openDatabase() - Unable to open the database! Last db error: "), 1);
    EXPECT_FALSE(log.contains("Untrusted or self-signed server certificate."));
    EXPECT_TRUE(log.contains("DatabasePreparation::prepareDatabaseMultiUserDatabases - The configured database is not "
                             "reachable.",
                             QtCriticalMsg));
    EXPECT_TRUE(version.isEmpty());
}

TEST(DatabasePreparation, EmptyMariaDbDatabaseGetsItsLayout)
{
    VX_REQUIRE_MARIADB(server);
    Stand_ins stand_ins;
    const QString name = MariaDbServer::uniqueName("prepare");
    ASSERT_TRUE(server.createDatabase(name));
    QString version;
    // The database has just been created and holds no tables, so there is nothing to migrate and
    // the tool stays unused although it may start.
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(server.args(name), "VireonixDefaultMontages.xml", version,
                                                            true),
              DatabasePreparation::Ready);
    EXPECT_EQ(version, "2.2");
    EXPECT_TRUE(stand_ins.hubRan());
    EXPECT_FALSE(stand_ins.toolRan());
}
