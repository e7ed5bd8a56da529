/*
 * Pins down the rules by which a database backend, its driver and its connection texts are chosen,
 * and how ODBC drivers and data sources are discovered. The first group calls rule functions and
 * compares their answers, mostly from tables of cases. The second writes driver and data source
 * lists through the shared OdbcTestConfig and then asks DatabaseConn what it finds. As that object
 * is shared between tests, each one has to write the lists it depends on before it asks.
 */
#include "OdbcTestConfig.h"
#include "../../CommonConfig/tests/ConnectionArgsFixture.h"

#include <databaseconnector/ConnectorRules.h>
#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

using vx::db::Backend;
using vx::test::OdbcTestConfig;

TEST(ConnectorRules, BackendFollowsTheDriverAndElseTheNameAndHost)
{
    struct Case
    {
        const char* host;
        const char* name;
        const char* driver;
        Backend expected;
    };
    const Case cases[] = {
        {"192.168.0.20", "clinic", "", Backend::MySql},
        {"::1", "clinic", "", Backend::MySql},
        {"DBSERVER\\SQLEXPRESS", "clinic", "", Backend::SqlServer},
        {"localhost", "clinic", "", Backend::SqlServer},
        {"localhost", "clinic", "QMYSQL", Backend::MySql},
        {"db.example.org", "clinic", "qmysql", Backend::MySql},
        {"192.168.0.20", "clinic", "ODBC", Backend::SqlServer},
        {"/data/", "vx.fdb", "", Backend::Firebird},
        {"192.168.0.20", "x.FdB", "", Backend::Firebird},
        {"/data/vx.FDB", "", "", Backend::Firebird},
        {"/data/", "vx.FDB", "QIBASE", Backend::Firebird},
        {"/data/", "old.mdb", "", Backend::Access},
        {"/data/", "old.MDB", "ODBC", Backend::Access},
        {"DBSERVER", "clinic", "SOMETHING", Backend::SqlServer},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share one EXPECT_EQ.
        SCOPED_TRACE(std::string(c.host) + " / " + c.name + " / " + c.driver);
        EXPECT_EQ(vx::db::chooseBackend(vx::test::connectionArgs(c.host, c.name), c.driver), c.expected);
    }
}

TEST(ConnectorRules, ConfiguredDriverAppliesOnlyToTheConfiguredDatabase)
{
    vx::test::TempDataFolder data;
    auto settings = openCommonSettings();
    setStorageMode(*settings, "");
    setDatabaseDriver(*settings, "QMYSQL");
    setDatabaseHostname(*settings, "dbhost");
    setDatabaseName(*settings, "clinic");
    setDatabasePort(*settings, "3306");
    // Written out before the lookup, because configuredDriverFor receives just the arguments and
    // has to find the settings by itself.
    settings->sync();
    DBConnectionArgs args = vx::test::connectionArgs("dbhost", "clinic");
    args.port = "3306";
    EXPECT_EQ(vx::db::configuredDriverFor(args), "QMYSQL");
    // Host and port still match here, so the database name alone must be enough to rule the
    // configured driver out.
    args.databaseName = "other";
    EXPECT_EQ(vx::db::configuredDriverFor(args), "");
}

TEST(ConnectorRules, SqlServerTexts)
{
    // The two calls set their flags the opposite way round, so swapped parameters would fail both.
    // The tail begins with a semicolon because it is appended directly to the database value.
    EXPECT_EQ(vx::db::sqlServerOptionTail(true, false), ";MARS_Connection=yes;Encrypt=yes;TrustServerCertificate=no;");
    EXPECT_EQ(vx::db::sqlServerOptionTail(false, true), ";MARS_Connection=yes;Encrypt=no;TrustServerCertificate=yes;");
    EXPECT_EQ(vx::db::sqlServerConnectionText("ODBC Driver 18 for SQL Server", "DBSERVER\\SQLEXPRESS", "clinic",
                                              vx::db::sqlServerOptionTail(true, false)),
              "Driver={ODBC Driver 18 for SQL Server};Server=DBSERVER\\SQLEXPRESS;Database=clinic;MARS_Connection=yes;"
              "Encrypt=yes;TrustServerCertificate=no;");
    // A value cannot smuggle in attributes of its own.
    EXPECT_EQ(vx::db::sqlServerConnectionText("D", "host;Trusted_Connection=yes", "a}b", ";"),
              "Driver={D};Server={host;Trusted_Connection=yes};Database={a}}b};");
    // Inside square brackets a closing bracket is written twice. The name "a]; DROP DATABASE x;
    // --" thus becomes [a]]; DROP DATABASE x; --] and remains one identifier instead of ending
    // early.
    EXPECT_EQ(vx::db::sqlServerUseStatement("clinic"), "USE [clinic]");
    EXPECT_EQ(vx::db::sqlServerUseStatement("a]; DROP DATABASE x; --"), "USE [a]]; DROP DATABASE x; --]");
    EXPECT_EQ(vx::db::sqlServerSnapshotStatement("cl]inic"), "ALTER DATABASE [cl]]inic] SET READ_COMMITTED_SNAPSHOT ON");
    // With no name the statement addresses the database in use, and CURRENT must then stand
    // without brackets, as it is a keyword there.
    EXPECT_EQ(vx::db::sqlServerSnapshotStatement(QString()), "ALTER DATABASE CURRENT SET READ_COMMITTED_SNAPSHOT ON");
}

TEST(ConnectorRules, UntrustedCertificateIsRecognisedFromTheFirstError)
{
    // The texts differ in driver, TLS library and wording, and the first has a message of the
    // program in front, so the telling part may stand anywhere. "SSL Provider" is enough without
    // the word certificate, whereas "The certificate file was written" shows that the word alone
    // is not. Login and network failures must stay false.
    const struct
    {
        const char* text;
        bool untrusted;
    } cases[] = {
        {"DatabaseConn::openDatabase() - Unable to open the database! Last db error: [Microsoft][ODBC Driver 17 for SQL "
         "Server]SSL Provider: The certificate chain was issued by an authority that is not trusted. QODBC3: Unable to "
         "connect",
         true},
        {"[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: [error:0A000086:SSL routines::certificate verify "
         "failed:self-signed certificate] QODBC3: Unable to connect",
         true},
        {"[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: [error:1416F086:SSL "
         "routines:tls_process_server_certificate:certificate verify failed:unable to get local issuer certificate]",
         true},
        {"[Microsoft][ODBC Driver 17 for SQL Server]SSL Provider: The target principal name is incorrect.", true},
        {"08001 -2146893019 SSL Provider: error", true},
        {"[ma-3.1.18]TLS/SSL error: self-signed certificate QODBC3: Unable to connect", true},
        {"SSL connection error: certificate verify failed", true},
        {"[Microsoft][ODBC Driver 17 for SQL Server][SQL Server]Login failed for user 'vx'. QODBC3: Unable to connect",
         false},
        {"Can't connect to server on '127.0.0.1' (111) QMYSQL: Unable to connect", false},
        {"[Microsoft][ODBC Driver 17 for SQL Server]TCP Provider: Error code 0x2746", false},
        {"The certificate file was written", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::db::isUntrustedCertificateFailure(c.text), c.untrusted) << c.text;
}

TEST(OdbcDiscovery, PicksTheNewestSqlServerDriverOfVersion17OrLater)
{
    OdbcTestConfig& odbc = OdbcTestConfig::instance();
    struct Case
    {
        const char* name;
        QStringList drivers;
        const char* expected;
    };
    // The newest driver is listed first in the rows with several, so taking the last entry found
    // would fail. Versions 100 and 99 show that the order is numeric, as a text comparison would
    // put 99 last. The final row holds names that merely contain the pattern, which is anchored at
    // both ends.
    const Case cases[] = {
        {"none", {}, ""},
        {"onlyOld", {"ODBC Driver 13 for SQL Server", "SQL Server Native Client 11.0"}, ""},
        {"17and18",
         {"ODBC Driver 18 for SQL Server", "ODBC Driver 13 for SQL Server", "ODBC Driver 17 for SQL Server"},
         "ODBC Driver 18 for SQL Server"},
        {"numericOrder", {"ODBC Driver 100 for SQL Server", "ODBC Driver 99 for SQL Server"},
         "ODBC Driver 100 for SQL Server"},
        {"exactNameOnly", {"ODBC Driver 18 for SQL Server (beta)", "My ODBC Driver 19 for SQL Server"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        odbc.writeDrivers(c.drivers);
        EXPECT_EQ(DatabaseConn::findOdbcSqlServerDriver(), c.expected);
    }
    // The third word is compared as a number, here 17 and 18. Both directions are checked because
    // the function serves as the less-than of a sort.
    EXPECT_TRUE(DatabaseConn::compareOdbcDriverVersions("ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"));
    EXPECT_FALSE(DatabaseConn::compareOdbcDriverVersions("ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server"));
}

TEST(OdbcDiscovery, FindsUserAndSystemDataSourcesByExactName)
{
    OdbcTestConfig& odbc = OdbcTestConfig::instance();
    odbc.writeDrivers({"ODBC Driver 18 for SQL Server"});
    odbc.writeSystemDataSources("[ClinicSystem]\nDriver=ODBC Driver 18 for SQL Server\nServer=x\n");
    odbc.writeUserDataSources("[ClinicUser]\nDriver=ODBC Driver 18 for SQL Server\nServer=y\n");
    // User data sources count as well, although the method's name speaks of system ones: the walk
    // over the list starts with both kinds. The comparison is exact, so other letter case and a
    // mere beginning of a name are refused.
    EXPECT_TRUE(DatabaseConn::existsOdbcSystemDataSource("ClinicSystem"));
    EXPECT_TRUE(DatabaseConn::existsOdbcSystemDataSource("ClinicUser"));
    EXPECT_FALSE(DatabaseConn::existsOdbcSystemDataSource("clinicsystem"));
    EXPECT_FALSE(DatabaseConn::existsOdbcSystemDataSource("Clinic"));
}

TEST(OdbcDiscovery, SqlServerOpenWithoutDriverOrDataSourceFails)
{
    OdbcTestConfig& odbc = OdbcTestConfig::instance();
    // Version 13 is present but below the accepted range, so the open must fail just as with no
    // driver at all. The data sources are emptied as well, because those of an earlier test could
    // otherwise still be listed.
    odbc.writeDrivers({"ODBC Driver 13 for SQL Server"});
    odbc.writeSystemDataSources(QString());
    odbc.writeUserDataSources(QString());
    // Created before the open, so that the critical message is logged while the capture exists.
    vx::test::LogCapture log;
    DatabaseConn conn;
    EXPECT_FALSE(conn.openDatabase(vx::test::connectionArgs("DBSERVER\\SQLEXPRESS", "clinic"), "NoDriver", false));
    // Set even though the open failed, so a caller can still tell which backend was attempted.
    EXPECT_TRUE(conn.isSqlServer);
    EXPECT_TRUE(log.contains("DatabaseConn::openDatabase() - ODBC data source or ODBC Driver for SQL Server not found!",
                             QtCriticalMsg));
}
