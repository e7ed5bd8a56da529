/*
 * Runs DatabaseConn over the QMYSQL driver against a live MariaDB server and checks opening,
 * statements, layout creation, error texts, reconnecting and a full disk. Most tests take the
 * server that VX_REQUIRE_MARIADB provides and work in a database with a unique name, so their
 * tables do not meet. The two tests that stop a server or fill its disk start their own and skip
 * when the binaries are not available. Results are often read back through a second connector, so
 * that they prove what the server stored and not what one connection remembers.
 */
#include "ConnectorTestSupport.h"

#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <commonconfig/StoredPassword.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vx::test::LogCapture;
using vx::test::run;
using vx::test::MariaDbServer;

namespace {

// Uses EXPECT because the ASSERT macros need a function returning void. The name is returned even
// when creation fails, so the caller's own open then fails as well.
QString freshDatabase(MariaDbServer& server, const QString& prefix)
{
    const QString name = MariaDbServer::uniqueName(prefix);
    QString error;
    EXPECT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
    return name;
}

// Returns -1 when the query fails, so an error cannot pass for an empty table, which gives 0. The
// table name is joined into the text because SQL cannot bind an identifier as a value.
int count(DatabaseConn& conn, const QString& table)
{
    QSqlQuery query(conn.database);
    QString error;
    if (!conn.executeSelectQuery("SELECT COUNT(*) FROM " + table, query, error) || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace

TEST(MySqlConn, OpensByAddressAndRunsStatementsWithKeysAndBoundValues)
{
    VX_REQUIRE_MARIADB(server);
    const QString name = freshDatabase(server, "statements");
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server.args(name), "MySqlStatements", false)) << conn.lastErrorText().toStdString();
    EXPECT_FALSE(conn.isFirebird);
    EXPECT_FALSE(conn.isSqlServer);
    EXPECT_EQ(conn.database.driverName(), "QMYSQL");
    EXPECT_EQ(conn.database.connectOptions(), ""); // the client library never reconnects by itself
    // The database was created a moment ago and holds no tables yet, which is the state checkDB()
    // reports as empty.
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckEmpty);

    ASSERT_EQ(run(conn, "CREATE TABLE vireonix_marker (markerid INT AUTO_INCREMENT PRIMARY KEY, "
                        "comment TEXT) ENGINE=InnoDB"),
              "");
    // Pasted into a statement, the quote and parenthesis would end the value and start a second
    // statement, and the final backslash (one character after C++ escaping) could swallow a
    // closing quote. It has to come back unchanged as plain data.
    const QString hostile = "x'); DROP TABLE vireonix_marker; -- \\";
    int key = 0;
    QString error;
    // The flag and the key column ask for the generated key, which comes back through key. The
    // table is new, so AUTO_INCREMENT hands out 1 here and 2 for the next row.
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_marker", true, "markerid", {"comment"}, {hostile}, key, error))
        << error.toStdString();
    EXPECT_EQ(key, 1);
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_marker", true, "markerid", {"comment"}, {"second"}, key, error));
    EXPECT_EQ(key, 2);

    QSqlQueryModel model;
    ASSERT_TRUE(conn.executePreparedSelectQueryIntoModel("SELECT markerid FROM vireonix_marker WHERE comment = ?",
                                                         {hostile}, model, error))
        << error.toStdString();
    // One of the two rows matches, so the bound text was compared whole, special characters
    // included.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toInt(), 1);

    ASSERT_TRUE(conn.executeUpdateQuery("vireonix_marker", {"comment"}, {"changed"}, "WHERE markerid = 2", error));
    // ORDER BY fixes the positions checked below: model row 0 is markerid 1, which the update must
    // leave alone, and model row 1 is markerid 2.
    ASSERT_TRUE(conn.executeSelectQueryIntoModel("SELECT comment FROM vireonix_marker ORDER BY markerid", model, error));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), hostile);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "changed");

    QSqlQuery del(conn.database);
    ASSERT_TRUE(conn.executeDeleteQuery("DELETE FROM vireonix_marker WHERE markerid = 1", del, error));
    EXPECT_EQ(count(conn, "vireonix_marker"), 1);
    // Reuses the query object of the delete; the failure must carry the server's reason,
    // recognised by the unknown column's name.
    EXPECT_FALSE(conn.executeSelectQuery("SELECT nope FROM vireonix_marker", del, error));
    EXPECT_TRUE(error.contains("nope")) << error.toStdString();
    EXPECT_TRUE(conn.driver->hasFeature(QSqlDriver::Transactions));
}

TEST(MySqlConn, ConfiguredDriverOpensServerNamedByHostNameAsMySql)
{
    VX_REQUIRE_MARIADB(server);
    vx::test::TempDataFolder data;
    const QString name = freshDatabase(server, "localhost");
    // "localhost" goes through the client's default socket (the harness points it at the server).
    auto settings = openCommonSettings();
    setStorageMode(*settings, "");
    // The driver is kept in the settings, not in the arguments read below: the same args lead to
    // another driver once this entry is emptied.
    setDatabaseDriver(*settings, "QMYSQL");
    setDatabaseHostname(*settings, "localhost");
    setDatabasePort(*settings, QString::number(server.port()));
    setDatabaseName(*settings, name);
    setDatabaseUser(*settings, encryptStoredPassword(server.user()));
    setDatabasePassword(*settings, encryptStoredPassword(server.password()));
    settings->sync();
    const DBConnectionArgs args = readDBConnectionArgs(*settings);

    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, "MySqlLocalhost", false)) << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.database.driverName(), "QMYSQL");
    EXPECT_FALSE(conn.isSqlServer);
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckEmpty);

    // The same arguments without a configured driver follow the host rule: SQL Server.
    setDatabaseDriver(*settings, "");
    settings->sync();
    DatabaseConn byRule;
    // The open fails because a MariaDB server does not speak SQL Server's protocol. isSqlServer is
    // still set, so the choice of backend can be checked after a failed open.
    EXPECT_FALSE(byRule.openDatabase(args, "MySqlByRule", false));
    EXPECT_TRUE(byRule.isSqlServer);

    // A connector told its driver needs no configuration.
    DatabaseConn told;
    // Must be set before openDatabase(). The stored driver is still empty at this point, so
    // success shows that the member decides.
    told.databaseDriver = "QMYSQL";
    EXPECT_TRUE(told.openDatabase(args, "MySqlTold", false)) << told.lastErrorText().toStdString();
}

TEST(MySqlConn, EmptyDatabaseNameMeansTheDefaultDatabase)
{
    VX_REQUIRE_MARIADB(server);
    DBConnectionArgs args = server.args(QString());
    DatabaseConn missing;
    // Has to run before the database is created: the error text is what reveals which name the
    // empty one was turned into.
    EXPECT_FALSE(missing.openDatabase(args, "MySqlDefaultMissing", false));
    EXPECT_TRUE(missing.lastErrorText().contains("corvanedatabase", Qt::CaseInsensitive))
        << missing.lastErrorText().toStdString();
    // A fixed name, unlike in the other tests, so the open above would wrongly succeed on a server
    // that already had this database.
    ASSERT_TRUE(server.createDatabase("corvaneDatabase"));
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, "MySqlDefault", false)) << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.database.databaseName(), "corvaneDatabase");
}

TEST(MySqlConn, EmptyDatabaseGetsItsLayoutThroughTheCreationModeWithoutPasswordOnTheCommandLine)
{
    VX_REQUIRE_MARIADB(server);
    QTemporaryDir dir;
    // The record file lies in dir, which is declared first and therefore outlives hub.
    vx::test::FakeHub hub(dir.filePath("hub.txt"));
    const QString name = freshDatabase(server, "create");
    const DBConnectionArgs args = server.args(name);
    DatabaseConn conn;
    ASSERT_EQ(conn.createDatabase(args, "VireonixDefaultMontages.xml"), 0) << conn.lastErrorText().toStdString();
    ASSERT_TRUE(hub.ran());
    EXPECT_EQ(hub.arguments(), QStringList({"createsilent", "mysql", server.host(), args.port, server.user(), "", name,
                                            "VireonixDefaultMontages.xml"}));
    EXPECT_EQ(hub.environmentPassword(), server.password());
    ASSERT_TRUE(conn.openDatabase(args, "MySqlCreated", false));
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent);
    EXPECT_EQ(conn.readDBVersion(), "2.2");

    // A database that does not exist cannot be created through the connector.
    DatabaseConn absent;
    EXPECT_EQ(absent.createDatabase(server.args("vx_absent_db"), QString()), -1);
    EXPECT_TRUE(absent.lastErrorText().contains("openDatabase returned with error."));
}

TEST(MySqlConn, WrongPasswordFailsWithTheServersReason)
{
    VX_REQUIRE_MARIADB(server);
    const QString name = freshDatabase(server, "password");
    DBConnectionArgs args = server.args(name);
    args.password = "wrong";
    // Starts before the open, so that the messages of the failing attempt are captured.
    LogCapture log;
    DatabaseConn conn;
    EXPECT_FALSE(conn.openDatabase(args, "MySqlWrongPassword", false));
    EXPECT_FALSE(conn.isOpen);
    EXPECT_TRUE(conn.lastErrorText().contains("Access denied")) << conn.lastErrorText().toStdString();
    EXPECT_TRUE(log.contains("DatabaseConn::openDatabase() - Unable to open the database! Last db error: ",
                             QtCriticalMsg));
    // Any captured message with this word fails the test, so the word must not appear in ordinary
    // log texts of the open either.
    EXPECT_FALSE(log.contains("wrong")) << "the password is never logged";
}

TEST(MySqlConn, LostConnectionIsRecoveredByTheSecondTry)
{
    VX_REQUIRE_MARIADB(server);
    const QString name = freshDatabase(server, "retry");
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server.args(name), "MySqlRetry", false));
    QSqlQuery query(conn.database);
    QString error;
    ASSERT_TRUE(conn.executeSelectQuery("SELECT CONNECTION_ID()", query, error));
    ASSERT_TRUE(query.next());
    // The id names the server's side of this connection; it is both the target of KILL and the
    // value to compare with afterwards.
    const qlonglong before = query.value(0).toLongLong();
    ASSERT_TRUE(server.execAsRoot("KILL " + QString::number(before)));

    // The first try meets the dropped connection; the second runs on the reconnected one.
    QSqlQuery again(conn.database);
    ASSERT_TRUE(conn.executeSelectQuery("SELECT CONNECTION_ID()", again, error)) << error.toStdString();
    ASSERT_TRUE(again.next());
    // A different id proves that the statement ran on a new connection and that the old one did
    // not survive the KILL.
    EXPECT_NE(again.value(0).toLongLong(), before);
}

TEST(MySqlConn, DeadServerGivesClearErrorsAndLosesNothing)
{
    QString skip;
    if (!MariaDbServer::binariesAvailable(&skip))
        GTEST_SKIP() << skip.toStdString();
    MariaDbServer server; // private: this test stops it
    QString startError;
    ASSERT_TRUE(server.start(&startError)) << startError.toStdString();
    const QString name = MariaDbServer::uniqueName("dead");
    ASSERT_TRUE(server.createDatabase(name));
    const DBConnectionArgs args = server.args(name);
    {
        // The inner scope destroys this connector before the server starts again, so the final
        // count comes from a fresh connection.
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(args, "MySqlDead", false));
        ASSERT_EQ(run(conn, "CREATE TABLE notes (id INT, body TEXT) ENGINE=InnoDB"), "");
        int key = 0;
        QString error;
        ASSERT_TRUE(conn.executeInsertQuery("notes", false, QString(), {"id", "body"}, {1, "kept"}, key, error));

        server.stop();
        EXPECT_FALSE(conn.executeInsertQuery("notes", false, QString(), {"id", "body"}, {2, "lost"}, key, error));
        EXPECT_FALSE(error.isEmpty());
        QSqlQuery query(conn.database);
        EXPECT_FALSE(conn.executeSelectQuery("SELECT * FROM notes", query, error));
        // The client library words a lost server differently depending on when it notices, such as
        // "Can't connect", "gone away" or "Lost connection".
        EXPECT_TRUE(error.contains("connect", Qt::CaseInsensitive) || error.contains("gone", Qt::CaseInsensitive)
                    || error.contains("Lost", Qt::CaseInsensitive))
            << error.toStdString();
        // Begins after the failed statements, so the message found below comes from the keep-alive
        // call.
        LogCapture log;
        conn.slot_sendKeepAlive();
        EXPECT_TRUE(log.contains("DatabaseConn::slot_sendKeepAlive() - database not accessible right now.",
                                 QtCriticalMsg));
    }
    DatabaseConn refused;
    EXPECT_FALSE(refused.openDatabase(args, "MySqlDeadOpen", false));
    EXPECT_TRUE(refused.lastErrorText().contains("Can't connect", Qt::CaseInsensitive))
        << refused.lastErrorText().toStdString();

    // The revived server must answer under the same args, which were read before the stop.
    ASSERT_TRUE(server.start(&startError)) << startError.toStdString();
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, "MySqlRevived", false)) << conn.lastErrorText().toStdString();
    // Exactly 1: the row stored before the stop survived, and the insert reported as failed left
    // nothing behind.
    EXPECT_EQ(count(conn, "notes"), 1);
}

TEST(MySqlConn, FullDiskFailsTheStatementAndKeepsWhatWasStored)
{
    QString skip;
    if (!MariaDbServer::binariesAvailable(&skip))
        GTEST_SKIP() << skip.toStdString();
    // Declared before the server, so the server is destroyed first and its data folder does not
    // vanish beneath it.
    vx::test::SmallFileSystem small(80 * 1024 * 1024);
    if (!small.isMounted())
        GTEST_SKIP() << "a full MariaDB data folder needs a small file system: " << small.failure().toStdString();
    MariaDbServer server(small.path());
    QString startError;
    ASSERT_TRUE(server.start(&startError)) << startError.toStdString();
    const QString name = MariaDbServer::uniqueName("full");
    ASSERT_TRUE(server.createDatabase(name));
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server.args(name), "MySqlFull", false)) << conn.lastErrorText().toStdString();
    ASSERT_EQ(run(conn, "CREATE TABLE notes (id INT, body LONGTEXT) ENGINE=InnoDB"), "");
    int key = 0;
    QString error;
    ASSERT_TRUE(conn.executeInsertQuery("notes", false, QString(), {"id", "body"}, {1, "kept"}, key, error));

    // A hundred rows of 2 MiB make 200 MiB, far beyond the 80 MiB file system, so the bounded loop
    // below must run out of room. Its ids start at 2 because 1 is the row that has to survive.
    const QString big(2 * 1024 * 1024, QLatin1Char('x'));
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i)
        failed = !conn.executeInsertQuery("notes", false, QString(), {"id", "body"}, {i + 2, big}, key, error);
    ASSERT_TRUE(failed);
    // The server either refuses the row or gives up altogether; the connector reports either.
    EXPECT_TRUE(error.contains("full", Qt::CaseInsensitive) || error.contains("space", Qt::CaseInsensitive)
                || error.contains("connect", Qt::CaseInsensitive) || error.contains("Lost", Qt::CaseInsensitive)
                || error.contains("gone", Qt::CaseInsensitive))
        << error.toStdString();
    conn.closeDatabase();

    // With room again the committed row is still there.
    ASSERT_TRUE(small.resize(512 * 1024 * 1024));
    // A server that gave up may still be ending (or waiting for room) for a while.
    ASSERT_TRUE(server.ensureAnswering(&startError)) << startError.toStdString();
    DatabaseConn after;
    ASSERT_TRUE(after.openDatabase(server.args(name), "MySqlAfterFull", false))
        << after.lastErrorText().toStdString() << "\n" << server.errorLogTail().toStdString();
    QSqlQuery query(after.database);
    // Asks for row 1 alone, since how many of the big rows fitted is not fixed.
    ASSERT_TRUE(after.executeSelectQuery("SELECT body FROM notes WHERE id = 1", query, error)) << error.toStdString();
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "kept");
    after.closeDatabase();
    server.stop(true);
}

TEST(MySqlConn, BatchesAreAllOrNothingAndRepeatedStatementsEachWriteTheirRow)
{
    VX_REQUIRE_MARIADB(server);
    const QString name = freshDatabase(server, "batches");
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server.args(name), "MySqlBatches", false)) << conn.lastErrorText().toStdString();
    // InnoDB matters here: a batch can be undone as a whole only in an engine with transactions.
    ASSERT_EQ(run(conn, "CREATE TABLE vx_batch (id INT NOT NULL PRIMARY KEY, label VARCHAR(100) NOT NULL, "
                        "amount INT) ENGINE=InnoDB"),
              "");
    vx::test::checkBatchesAndRepeatedStatements(conn);
    conn.closeDatabase();
    DatabaseConn again;
    ASSERT_TRUE(again.openDatabase(server.args(name), "MySqlBatchesAgain", false)) << again.lastErrorText().toStdString();
    // Counted on a second connection after the first was closed, so rows left uncommitted by the
    // checks would be missing from the 506.
    EXPECT_EQ(vx::test::rowCount(again, "vx_batch"), 506);
}
