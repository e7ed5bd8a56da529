#include "ConnectorTestSupport.h"

#include <databaseconnector/DatabaseConn.h>

#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

using vx::test::LogCapture;
using vx::test::MariaDbServer;
using vx::test::rowCount;
using vx::test::run;

namespace {

// A server of its own: these tests kill it.
MariaDbServer* killableServer()
{
    static std::unique_ptr<MariaDbServer> server;
    if (!server) {
        server = std::make_unique<MariaDbServer>();
        server->start();
    }
    return server.get();
}

#define VX_REQUIRE_KILLABLE_MARIADB(server)                                                        \
    QString vxSkip_;                                                                               \
    if (!MariaDbServer::binariesAvailable(&vxSkip_))                                               \
        GTEST_SKIP() << vxSkip_.toStdString();                                                     \
    MariaDbServer& server = *killableServer();                                                     \
    ASSERT_TRUE(server.start()) << server.startError().toStdString()

void killAndRestart(MariaDbServer& server)
{
    server.stop(true);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
}

QString freshDatabase(MariaDbServer& server)
{
    const QString name = MariaDbServer::uniqueName("lost");
    QString error;
    EXPECT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
    return name;
}

bool insertRow(DatabaseConn& conn, int id, QString& error)
{
    int key = 0;
    return conn.executeInsertQuery("vx_rows", false, QString(), {"id"}, {id}, key, error);
}

QList<int> ids(DatabaseConn& conn)
{
    QSqlQuery query(conn.database);
    QString error;
    QList<int> found;
    if (!conn.executeSelectQuery("SELECT id FROM vx_rows ORDER BY id", query, error))
        return {-1};
    while (query.next())
        found << query.value(0).toInt();
    return found;
}

} // namespace

// The server goes away in the middle of a transaction: every later statement of it fails (none
// is auto-committed on a new connection), so does its commit; the next transaction, begun by
// the connector or by a caller on the driver, runs on a new connection that is logged.
TEST(LostConnection, FailsTheTransactionAndConnectsAnewForTheNext)
{
    VX_REQUIRE_KILLABLE_MARIADB(server);
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server.args(freshDatabase(server)), "LostInTransaction", false))
        << conn.lastErrorText().toStdString();
    ASSERT_EQ(run(conn, "CREATE TABLE vx_rows (id INT PRIMARY KEY) ENGINE=InnoDB"), "");

    QString error;
    ASSERT_TRUE(conn.database.transaction());
    ASSERT_TRUE(insertRow(conn, 1, error)) << error.toStdString();
    killAndRestart(server);

    LogCapture log;
    for (int id : {2, 3}) {
        EXPECT_FALSE(insertRow(conn, id, error)) << "row " << id << " went in on its own";
        EXPECT_TRUE(error.contains("lost inside a transaction")) << error.toStdString();
    }
    QSqlQuery update(conn.database);
    EXPECT_FALSE(conn.executeDeleteQuery("DELETE FROM vx_rows", update, error));
    EXPECT_FALSE(conn.database.commit());
    conn.database.rollback();
    EXPECT_FALSE(log.contains("connected anew")) << log.joined().toStdString();

    // The next transaction, begun on the driver as the transaction log does.
    ASSERT_TRUE(conn.driver->beginTransaction()) << conn.database.lastError().text().toStdString();
    EXPECT_TRUE(log.contains("connected anew", QtWarningMsg)) << log.joined().toStdString();
    ASSERT_TRUE(insertRow(conn, 4, error)) << error.toStdString();
    ASSERT_TRUE(conn.driver->commitTransaction());
    EXPECT_EQ(ids(conn), QList<int>{4});

    // A batch is a transaction of the connector's own: all rows or none, also when the
    // server went away before it began.
    killAndRestart(server);
    ASSERT_TRUE(conn.executeInsertBatch("vx_rows", {"id"}, {{5}, {6}}, error)) << error.toStdString();
    EXPECT_EQ(ids(conn), (QList<int>{4, 5, 6}));
}

// Outside a transaction a lost connection is made anew for the statement (its second try),
// logged; the keep-alive only logs.
TEST(LostConnection, StatementOutsideATransactionConnectsAnew)
{
    VX_REQUIRE_KILLABLE_MARIADB(server);
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server.args(freshDatabase(server)), "LostOutside", false))
        << conn.lastErrorText().toStdString();
    ASSERT_EQ(run(conn, "CREATE TABLE vx_rows (id INT PRIMARY KEY) ENGINE=InnoDB"), "");
    ASSERT_EQ(run(conn, "CREATE TABLE vireonix_dbVersion (version VARCHAR(8))"), "");

    killAndRestart(server);
    {
        LogCapture log;
        conn.slot_sendKeepAlive();
        EXPECT_TRUE(log.contains("database not accessible right now", QtCriticalMsg)) << log.joined().toStdString();
        EXPECT_FALSE(log.contains("connected anew")) << log.joined().toStdString();
    }
    LogCapture log;
    QString error;
    ASSERT_TRUE(insertRow(conn, 1, error)) << error.toStdString();
    EXPECT_TRUE(log.contains("connected anew", QtWarningMsg)) << log.joined().toStdString();
    EXPECT_EQ(ids(conn), QList<int>{1});

    // With the server down for good the statement fails with the driver's text.
    server.stop(true);
    EXPECT_FALSE(insertRow(conn, 2, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(conn.database.transaction());
    ASSERT_TRUE(server.start());
    EXPECT_EQ(rowCount(conn, "vx_rows"), 1);
}
