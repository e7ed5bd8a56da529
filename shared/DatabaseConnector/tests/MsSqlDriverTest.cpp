// The SQL Server path (driver "MSSQL" over Qt's ODBC driver) exercised against another ODBC
// driver: MariaDB's, through a data source named like the connector's host.
#include "OdbcTestConfig.h"

#include <databaseconnector/DatabaseConn.h>
#include <databaseconnector/MsSqlDriver.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/TestCertificates.h>

#include <databasetools/DatabasePreparation.h>

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vx::test::LogCapture;
using vx::test::MariaDbServer;
using vx::test::OdbcTestConfig;

namespace {

// Gives a test a database of its own on the shared MariaDB server and `args` that reach it through
// an ODBC data source. The tests change `args` before they open a connection, so the values set
// here are just the starting point.
struct MsSqlOverOdbc : ::testing::Test
{
    QString dsn;
    QString databaseName;
    DBConnectionArgs args;

    // A skip or a failed assertion in here keeps the test body from running, so the tests can rely
    // on a running server, an existing database and a written data source.
    void SetUp() override
    {
        if (!OdbcTestConfig::mariaDbOdbcAvailable())
            GTEST_SKIP() << "MariaDB ODBC driver not installed (Debian package odbc-mariadb)";
        QString skip;
        if (!MariaDbServer::binariesAvailable(&skip))
            GTEST_SKIP() << skip.toStdString();
        MariaDbServer& server = MariaDbServer::shared();
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        databaseName = MariaDbServer::uniqueName("odbc");
        ASSERT_TRUE(server.createDatabase(databaseName));
        // The unique database name is part of the data source name, so a name left over from an
        // earlier test cannot be taken for this one.
        dsn = "VXMARIA_" + databaseName;
        // Replaces the whole driver list, including the "SQL Server" names that one of the tests
        // below writes.
        OdbcTestConfig::instance().writeDrivers({"MariaDB Unicode"}, OdbcTestConfig::mariaDbOdbcLibrary());
        // The data source carries server, port and database, so its name alone is enough to
        // connect. The multi-argument arg() fills in the four values in one pass.
        OdbcTestConfig::instance().writeUserDataSources(
            QString("[%1]\nDriver=%2\nServer=127.0.0.1\nPort=%3\nDatabase=%4\nOPTION=67108864\n")
                .arg(dsn, OdbcTestConfig::mariaDbOdbcLibrary(), QString::number(server.port()), databaseName));
        // The connector is given the data source's name as if it were a host; its connection text
        // then starts with that name instead of "Driver=...;Server=...".
        args.host = dsn;
        args.databaseName = databaseName;
        args.user = server.user();
        args.password = server.password();
        // Permits the fallback but does not cause it: the common setting has to ask for it as
        // well, as the fallback test shows.
        args.windowsAuthenticationFallback = true;
        args.valid = true;
    }

    // Runs a statement on the Qt connection directly, past the connector's own execute methods.
    // Returns an empty text on success and the driver's error otherwise, so that a comparison with
    // "" prints the reason when it fails.
    static QString exec(DatabaseConn& conn, const QString& sql)
    {
        QSqlQuery query(conn.database);
        return query.exec(sql) ? QString() : query.lastError().text();
    }
};

} // namespace

// The last argument of openDatabase() decides here: with true the connection opens without the
// database set-up, with false the set-up runs and its failure makes the whole open fail.
TEST_F(MsSqlOverOdbc, DataSourceNamedLikeTheHostOpensThroughTheMssqlDriver)
{
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, "MsSqlOpen", true)) << conn.lastErrorText().toStdString();
    EXPECT_TRUE(conn.isSqlServer);
    EXPECT_EQ(conn.database.driverName(), "MSSQL");
    // The full text is compared, which also shows the defaults (encrypted, certificate not
    // trusted) and that neither user name nor password is part of it.
    EXPECT_EQ(conn.database.databaseName(), dsn + ";MARS_Connection=yes;Encrypt=yes;TrustServerCertificate=no;");
    EXPECT_NE(dynamic_cast<MsSqlDriver*>(conn.driver), nullptr);
    EXPECT_TRUE(conn.driver->hasFeature(QSqlDriver::QuerySize));
    ASSERT_EQ(exec(conn, "CREATE TABLE vireonix_dbVersion (versionid INT, version VARCHAR(20))"), "");
    // The row has to hold the version that checkDB() takes as current, or the result below
    // changes.
    ASSERT_EQ(exec(conn, "INSERT INTO vireonix_dbVersion VALUES (1, '2.2')"), "");
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent);

    // The database set-up speaks SQL Server's dialect, which this server refuses.
    LogCapture log;
    // A second connector under its own connection name, so the one opened above stays untouched.
    DatabaseConn withSetup;
    EXPECT_FALSE(withSetup.openDatabase(args, "MsSqlSetup", false));
    EXPECT_TRUE(log.contains("DatabaseConn::openDatabase() - Unable to connect to the selected database! Does the "
                             "database exist? Last db error: ",
                             QtCriticalMsg));
}

// No data source is called "localhost", so the connector has to pick an installed driver. Of 17
// and 18 it takes 18, although 17 is listed first, and it must name server and database itself.
TEST_F(MsSqlOverOdbc, WithoutDataSourceTheNewestSqlServerDriverIsNamedInTheConnectionText)
{
    vx::test::TempDataFolder data;
    auto settings = openCommonSettings();
    settings->setValue("DatabaseConfig/Encrypt", "false");
    // Writes the value out before openDatabase() runs; "Encrypt=no" in the expected text comes
    // from it.
    settings->sync();
    // The installed "SQL Server" drivers are MariaDB's under those names. The text names no port,
    // so this driver looks on its default port: only the connection text is checked here.
    OdbcTestConfig::instance().writeDrivers({"ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"},
                                            OdbcTestConfig::mariaDbOdbcLibrary());
    args.host = "localhost";
    DatabaseConn conn;
    conn.openDatabase(args, "MsSqlDriverText", true);
    EXPECT_TRUE(conn.isSqlServer);
    EXPECT_EQ(conn.database.driverName(), "MSSQL");
    EXPECT_EQ(conn.database.databaseName(), "Driver={ODBC Driver 18 for SQL Server};Server=localhost;Database="
                                                + databaseName
                                                + ";MARS_Connection=yes;Encrypt=no;TrustServerCertificate=no;");
}

// Two switches must both be on for a second login: the flag in `args` and the common setting. The
// blocks try flag without setting, both, and setting without flag. A block has its own log and
// connector, so its counts start at zero.
TEST_F(MsSqlOverOdbc, FailedLoginFallsBackToWindowsAuthenticationOnlyWhenAllowed)
{
    vx::test::TempDataFolder data;
    args.password = "wrong";
    const char* fallback = "DatabaseConn::openDatabase() - Using windows authentication as a fallback for the "
                           "following connection try.";
    {
        LogCapture log;
        DatabaseConn conn;
        EXPECT_FALSE(conn.openDatabase(args, "MsSqlNoFallback", true));
        EXPECT_FALSE(log.contains(fallback));
        // One failed login leaves one message; no second try was made.
        EXPECT_EQ(log.count("Unable to open the database! Last db error: "), 1);
    }
    auto settings = openCommonSettings();
    setUseWindowsAuthentication(*settings, true);
    settings->sync();
    {
        LogCapture log;
        DatabaseConn conn;
        EXPECT_FALSE(conn.openDatabase(args, "MsSqlFallback", true));
        EXPECT_TRUE(log.contains(fallback, QtInfoMsg));
        // Two messages: the login with the wrong password, then the Windows login, which this
        // server refuses too.
        EXPECT_EQ(log.count("Unable to open the database! Last db error: "), 2);
        // The connection keeps the text of the last try, so the ending shows how the second login
        // was made.
        EXPECT_TRUE(conn.database.databaseName().endsWith("Trusted_Connection=yes;"));
    }
    args.windowsAuthenticationFallback = false;
    {
        LogCapture log;
        DatabaseConn conn;
        EXPECT_FALSE(conn.openDatabase(args, "MsSqlFallbackOff", true));
        EXPECT_FALSE(log.contains(fallback));
    }
    // Without a user name Windows authentication is asked for at once.
    args.user.clear();
    // The fallback flag is still off at this point, so the "Trusted_Connection" below can only
    // come from the missing user name. Whether the login succeeds does not matter and is not
    // checked.
    args.password.clear();
    DatabaseConn conn;
    conn.openDatabase(args, "MsSqlNoUser", true);
    EXPECT_TRUE(conn.database.databaseName().endsWith(";TrustServerCertificate=no;Trusted_Connection=yes;"))
        << conn.database.databaseName().toStdString();
}

// A server whose certificate fails the driver's check is reported as untrusted from the first
// login's error; no second login with the certificate trusted hands it the password.
TEST_F(MsSqlOverOdbc, UntrustedServerCertificateIsReportedAfterOneLogin)
{
    vx::test::TempDataFolder data;
    // Declared before the certificates and the server that use it: locals are destroyed in reverse
    // order, so the folder outlives both.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    vx::test::TestCertificates certificates;
    QString error;
    ASSERT_TRUE(certificates.generate(folder.path(), error)) << error.toStdString();
    MariaDbServer tlsServer(folder.path());
    // Must be set before start(), because the server reads its certificate options when its
    // process starts.
    tlsServer.setExtraArguments({"--ssl-cert=" + certificates.untrustedServerCertificateFile,
                                 "--ssl-key=" + certificates.untrustedServerKeyFile});
    ASSERT_TRUE(tlsServer.start(&error)) << error.toStdString();
    const QString name = MariaDbServer::uniqueName("tls");
    ASSERT_TRUE(tlsServer.createDatabase(name));
    const QString tlsDsn = "VXMARIATLS_" + name;
    // This replaces the fixture's data source, so from here on `args` no longer names an existing
    // one. SSLVERIFY=1 makes the ODBC driver check the server's certificate.
    OdbcTestConfig::instance().writeUserDataSources(
        QString("[%1]\nDriver=%2\nServer=127.0.0.1\nPort=%3\nDatabase=%4\nOPTION=67108864\nSSLVERIFY=1\n")
            .arg(tlsDsn, OdbcTestConfig::mariaDbOdbcLibrary(), QString::number(tlsServer.port()), name));
    DBConnectionArgs tlsArgs = args;
    tlsArgs.host = tlsDsn;
    tlsArgs.databaseName = name;
    tlsArgs.user = tlsServer.user();
    tlsArgs.password = tlsServer.password();
    // With the fallback off, a second login could only come from a retry after the certificate
    // error, which is what the count of 1 below rules out.
    tlsArgs.windowsAuthenticationFallback = false;
    tlsArgs.trustServerCertificate = false;

    LogCapture log;
    DatabaseConn connector;
    EXPECT_EQ(DatabasePreparation::prepareDatabaseMultiUserDatabases(tlsArgs, &connector),
              DatabasePreparation::UntrustedCertificate)
        << log.joined().toStdString();
    EXPECT_EQ(log.count("DatabaseConn::openDatabase() - Unable to open the database! Last db error: "), 1)
        << log.joined().toStdString();
    EXPECT_TRUE(log.contains("DatabasePreparation::prepareDatabaseMultiUserDatabases - Untrusted or self-signed "
                             "server certificate.",
                             QtCriticalMsg));
    EXPECT_FALSE(connector.database.isOpen());
}

// Follows results through the driver in the ways callers use them: forward-only, prepared,
// scrolling, empty, in a model and failing.
TEST_F(MsSqlOverOdbc, ResultsForwardRowsCountsAndScrolling)
{
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, "MsSqlResults", true)) << conn.lastErrorText().toStdString();
    ASSERT_EQ(exec(conn, "CREATE TABLE t (id INT, label VARCHAR(20))"), "");
    QSqlQuery insert(conn.database);
    ASSERT_TRUE(insert.exec("INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c')")) << insert.lastError().text().toStdString();
    EXPECT_EQ(insert.numRowsAffected(), 3);
    EXPECT_EQ(insert.size(), -1) << "not a select";

    // The log must go to a table before it is switched on, so that the test can query it with SQL.
    // Both settings are global on the shared server, hence the switch-off further down.
    ASSERT_TRUE(MariaDbServer::shared().execAsRoot("SET GLOBAL log_output = 'TABLE'"));
    ASSERT_TRUE(MariaDbServer::shared().execAsRoot("SET GLOBAL general_log = 1"));
    QSqlQuery select(conn.database);
    select.setForwardOnly(true);
    ASSERT_TRUE(select.exec("SELECT id, label FROM t ORDER BY id"));
    QStringList labels;
    while (select.next())
        labels << select.value(1).toString();
    EXPECT_EQ(labels, QStringList({"a", "b", "c"}));
    // This server knows no @@ROWCOUNT: the counting batch fails and only the size stays unknown.
    EXPECT_EQ(select.size(), -1);

    QSqlQuery prepared(conn.database);
    ASSERT_TRUE(prepared.prepare("SELECT label FROM t WHERE id >= ? ORDER BY id"));
    prepared.addBindValue(2);
    ASSERT_TRUE(prepared.exec()) << prepared.lastError().text().toStdString();
    ASSERT_TRUE(prepared.next());
    EXPECT_EQ(prepared.value(0).toString(), "b");
    ASSERT_TRUE(prepared.next());
    EXPECT_EQ(prepared.value(0).toString(), "c");
    EXPECT_FALSE(prepared.next());
    ASSERT_TRUE(MariaDbServer::shared().execAsRoot("SET GLOBAL general_log = 0"));

    // Each select was sent a second time, as the head of its counting batch (this ODBC driver
    // splits the batch and refuses its second statement).
    const auto prepares = [&conn](const QString& statement) {
        // Counts the log's prepare entries whose text equals `statement`. A failed query gives -1,
        // which cannot be mistaken for a count. The cast cuts at 1000 characters, so a longer
        // statement would not match.
        QSqlQuery logQuery(conn.database);
        logQuery.prepare("SELECT COUNT(*) FROM mysql.general_log WHERE command_type = 'Prepare' AND "
                         "CAST(argument AS CHAR(1000)) = ?");
        logQuery.addBindValue(statement);
        return logQuery.exec() && logQuery.next() ? logQuery.value(0).toInt() : -1;
    };
    // Two entries: the select itself and the head of its counting batch. The prepared select is
    // logged with its placeholder, not with the bound 2.
    EXPECT_EQ(prepares("SELECT id, label FROM t ORDER BY id"), 2);
    EXPECT_EQ(prepares("SELECT label FROM t WHERE id >= ? ORDER BY id"), 2);
    ASSERT_TRUE(MariaDbServer::shared().execAsRoot("TRUNCATE TABLE mysql.general_log"));

    // A scrollable outer query over the forward-only inner one: moving back runs the statement again.
    QSqlQuery scroll(conn.database);
    ASSERT_TRUE(scroll.exec("SELECT label FROM t ORDER BY id"));
    // Positions count from zero, so 2 is the third row, "c".
    ASSERT_TRUE(scroll.seek(2));
    EXPECT_EQ(scroll.value(0).toString(), "c");
    ASSERT_TRUE(scroll.seek(2)); // the current row: nothing moves
    EXPECT_EQ(scroll.value(0).toString(), "c");
    ASSERT_TRUE(scroll.seek(0));
    EXPECT_EQ(scroll.value(0).toString(), "a");
    ASSERT_TRUE(scroll.last());
    EXPECT_EQ(scroll.at(), 2);
    EXPECT_EQ(scroll.value(0).toString(), "c");
    ASSERT_TRUE(scroll.previous());
    EXPECT_EQ(scroll.value(0).toString(), "b");
    ASSERT_TRUE(scroll.first());
    EXPECT_EQ(scroll.value(0).toString(), "a");
    // The table has three rows, so position 5 lies past the end and the seek reports failure.
    EXPECT_FALSE(scroll.seek(5));

    QSqlQuery empty(conn.database);
    ASSERT_TRUE(empty.exec("SELECT label FROM t WHERE id > 10"));
    EXPECT_FALSE(empty.last());

    // A model reads every row through the driver.
    QSqlQueryModel model;
    QString error;
    ASSERT_TRUE(conn.executeSelectQueryIntoModel("SELECT label FROM t ORDER BY id", model, error)) << error.toStdString();
    // With the size unknown the model loads rows in portions, so rowCount() is final once nothing
    // more can be fetched.
    while (model.canFetchMore())
        model.fetchMore();
    ASSERT_EQ(model.rowCount(), 3);
    // The last row is read before the first, so the model has to move backwards in the result.
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), "c");
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "a");

    QSqlQuery bad(conn.database);
    EXPECT_FALSE(bad.exec("SELECT nope FROM t"));
    EXPECT_TRUE(bad.lastError().text().contains("nope")) << "the ODBC driver's own text";
}

// Features are compared with the inner driver's answers rather than with fixed values, so the test
// holds whatever the installed ODBC driver supports.
TEST_F(MsSqlOverOdbc, FeaturesMatchTheInnerOdbcDriver)
{
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, "MsSqlFeatures", true)) << conn.lastErrorText().toStdString();
    auto* driver = dynamic_cast<MsSqlDriver*>(conn.driver);
    ASSERT_NE(driver, nullptr);
    // The false argument fetches the inner connection without opening it.
    QSqlDatabase inner = QSqlDatabase::database(driver->innerConnectionName(), false);
    ASSERT_TRUE(inner.isValid());
    for (auto feature : {QSqlDriver::Transactions, QSqlDriver::PreparedQueries, QSqlDriver::LastInsertId,
                         QSqlDriver::PositionalPlaceholders, QSqlDriver::BatchOperations}) {
        EXPECT_EQ(driver->hasFeature(feature), inner.driver()->hasFeature(feature)) << feature;
    }
    // The exception: the outer driver reports QuerySize although the inner one lacks it, because
    // it finds sizes with its counting batch.
    EXPECT_FALSE(inner.driver()->hasFeature(QSqlDriver::QuerySize));
    EXPECT_TRUE(driver->beginTransaction());
    // MariaDB commits implicitly on CREATE TABLE, so this checks that the transaction calls
    // succeed and the table is listed, not that a rollback would undo it.
    ASSERT_EQ(exec(conn, "CREATE TABLE tx (id INT) ENGINE=InnoDB"), "");
    EXPECT_TRUE(driver->commitTransaction());
    EXPECT_TRUE(conn.database.tables().contains("tx"));
}

TEST_F(MsSqlOverOdbc, InnerConnectionIsRemovedAfterTheDriverIsGone)
{
    // Kept outside the block, because the name is needed after the connector and its driver are
    // destroyed.
    QString innerName;
    {
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(args, "MsSqlLifetime", true)) << conn.lastErrorText().toStdString();
        innerName = dynamic_cast<MsSqlDriver*>(conn.driver)->innerConnectionName();
        EXPECT_TRUE(innerName.startsWith('{') && innerName.endsWith('}'));
        EXPECT_TRUE(QSqlDatabase::contains(innerName));
    }
    // Handles pending events first, since the removal may still be waiting in the event queue.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QSqlDatabase::contains(innerName));
}

TEST(MsSqlDriverCreator, MakesNoDriverWithoutQtsOdbcDriver)
{
    // Library paths apply to the whole process, so they are put back on both ways out, before the
    // skip as well, because GTEST_SKIP returns at once.
    const QStringList saved = QCoreApplication::libraryPaths();
    QTemporaryDir empty;
    QCoreApplication::setLibraryPaths({empty.path()});
    const bool stillAvailable = QSqlDatabase::isDriverAvailable("QODBC");
    if (stillAvailable) {
        QCoreApplication::setLibraryPaths(saved);
        GTEST_SKIP() << "Qt's ODBC driver stays available in this process";
    }
    LogCapture log;
    MsSqlDriverCreator creator;
    // Without the inner driver the creator returns null and two messages appear: one from init()
    // and one from the creator that saw it fail.
    EXPECT_EQ(creator.createObject(), nullptr);
    EXPECT_TRUE(log.contains("MsSqlDriver::init() - QSqlDatabase is invalid.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("MsSqlDriverCreator::createObject() - Function MsSqlDriver::init() returned with error.",
                             QtCriticalMsg));
    QCoreApplication::setLibraryPaths(saved);
    QCoreApplication::processEvents();
    // Confirms that the restored paths make Qt's ODBC driver available again for tests that run
    // later in this process.
    EXPECT_TRUE(QSqlDatabase::isDriverAvailable("QODBC"));
}
