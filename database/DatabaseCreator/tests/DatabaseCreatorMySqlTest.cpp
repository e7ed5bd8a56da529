/*
 * Creates layouts 2.1 and 2.2 on a live MariaDB server and checks what the information schema, the
 * data rows and the error texts show afterwards. One server is shared by the suite through static
 * members, and SetUp decides before each body whether the test can run at all. A test then
 * normally asks for a database of its own, runs the creator on it and reopens it through a
 * separate connection to inspect the result. The last test compares the catalogue with the
 * hand-written tables of ExpectedLayout.h, translating both sides into the same line format first.
 */
#include "CreatorTestSupport.h"
#include "ExpectedLayout.h"

#include <databasecreator/DatabaseCreator.h>

#include <testdatabase/TestDatabase.h>

#include <QTcpServer>

#include <gtest/gtest.h>

using vx::test::column;
using vx::test::MariaDbServer;
using vx::test::rowCount;
using vx::test::run;

namespace {

// A private server per test suite, stopped while Qt is still up.
class CreatorMySql : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // SetUp relies on skipReason being filled on this path, because server stays null here
        // just as it does after a failed start.
        if (!MariaDbServer::binariesAvailable(&skipReason))
            return;
        // release() moves ownership into the raw static pointer, so TearDownTestSuite has to
        // delete it.
        server = vx::test::startPrivateMariaDb(&startError).release();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // This check must come before the null check: with no binaries the server is null too, and
        // the tests would fail instead of being skipped. Skipping or failing in SetUp keeps the
        // test body from running, so the bodies may dereference server.
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
        ASSERT_NE(server, nullptr) << startError.toStdString();
    }

    static MariaDbServer* server;
    static QString skipReason;
    static QString startError;
};

MariaDbServer* CreatorMySql::server = nullptr;
QString CreatorMySql::skipReason;
QString CreatorMySql::startError;

QString freshDatabase(MariaDbServer& server, const QString& prefix)
{
    const QString name = MariaDbServer::uniqueName(prefix);
    QString error;
    // EXPECT is needed here because the ASSERT macros return without a value, which a function
    // returning QString cannot do. After a failure the name is still returned and the caller fails
    // later.
    EXPECT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
    return name;
}

QStringList tables(DatabaseConn& conn, const QString& schema)
{
    // ORDER BY follows the server's collation, which can differ from QString's case-sensitive
    // order, so callers sort both sides again with sorted() before comparing.
    return column(conn, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + schema
                            + "' ORDER BY 1");
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST_F(CreatorMySql, CreatesLayout22AndASecondRunChangesNothing)
{
    const QString name = freshDatabase(*server, "layout22");
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", server->args(name), error), 0) << error.toStdString();

    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server->args(name), "Inspect", false)) << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent) << conn.lastErrorText().toStdString();
    // Layout 2.2 adds two sleep tables to those of 2.1; the version table is in neither shared
    // list and is appended by each test.
    QStringList expected = vx::test::layout21Tables();
    expected << "vireonix_sleepResults" << "vireonix_nocturnalSleeps" << "vireonix_dbVersion";
    EXPECT_EQ(sorted(tables(conn, name)), sorted(expected));
    EXPECT_EQ(column(conn, "SELECT CONCAT(versionid, ' ', version) FROM vireonix_dbVersion"), QStringList{"1 2.2"});
    EXPECT_EQ(column(conn, "SELECT markertypeid FROM vireonix_markerTypes ORDER BY 1"),
              (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(rowCount(conn, "vireonix_globalSettings"), 2);
    EXPECT_EQ(rowCount(conn, "vireonix_montages"), 4);
    // Grouping collapses equal engines into one row, so a single "InnoDB" row proves that no table
    // uses another engine.
    EXPECT_EQ(column(conn, "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + name
                               + "' GROUP BY ENGINE"),
              QStringList{"InnoDB"});
    // The time-series metadata table indexes its key, not the session.
    EXPECT_EQ(column(conn, "SELECT CONCAT(INDEX_NAME, ' ', COLUMN_NAME) FROM information_schema.STATISTICS WHERE "
                           "TABLE_SCHEMA = '" + name + "' AND TABLE_NAME = 'vireonix_timeSeriesMetaData' ORDER BY 1"),
              (QStringList{"entryID entryID", "PRIMARY entryID"}));
    // This snapshot is taken before the second run and compared after it, so a rerun that adds,
    // drops or alters anything the catalogue lists makes the test fail.
    const QStringList before = vx::test::mySqlCatalogue(conn, name);
    conn.closeDatabase();

    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", server->args(name), error), 0) << error.toStdString();
    ASSERT_TRUE(conn.openDatabase(server->args(name), "Inspect", false));
    EXPECT_EQ(vx::test::mySqlCatalogue(conn, name), before);
}

TEST_F(CreatorMySql, FilePathsAreUniqueOverTheirFirst767Characters)
{
    const QString name = freshDatabase(*server, "filepath");
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", server->args(name), error), 0) << error.toStdString();
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server->args(name), "Inspect", false));
    // Both long paths have 768 characters and differ just in the last one. The unique index sees
    // the same 767 characters for each, so the "B" row is refused as a duplicate while "other" is
    // accepted.
    const QString prefix(767, 'p');
    int key = 0;
    for (const char* table : {"vireonix_fileassociations", "vireonix_systemreportfiles"}) {
        EXPECT_TRUE(conn.executeInsertQuery(table, false, "", {"filepath"}, {prefix + "A"}, key, error))
            << error.toStdString();
        EXPECT_FALSE(conn.executeInsertQuery(table, false, "", {"filepath"}, {prefix + "B"}, key, error)) << table;
        EXPECT_TRUE(conn.executeInsertQuery(table, false, "", {"filepath"}, {"other"}, key, error));
    }
    // The insert leaves out montageName, which is NOT NULL and has no default. The next one puts
    // 21 characters into a VARCHAR(20). Both refusals depend on strict SQL mode, as a lenient
    // session would store an implicit default or a truncated value with a warning.
    EXPECT_FALSE(conn.executeInsertQuery("vireonix_EEGImageInfos", false, "", {"markerID"}, {1}, key, error));
    EXPECT_FALSE(conn.executeInsertQuery("vireonix_globalSettings", false, "", {"settingKey"}, {QString(21, 'k')},
                                         key, error));

    // The sampling rate keeps double precision; scaling is single precision.
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_timeSeriesMetaData", false, "", {"samplingRate", "scaling"},
                                        {207.031, 0.1}, key, error))
        << error.toStdString();
    QSqlQuery query(conn.database);
    // The cast exposes the stored single-precision value, about 0.10000000149. Selected directly,
    // a FLOAT is rounded for display and would come back as 0.1, hiding the difference checked
    // below.
    ASSERT_TRUE(conn.executeSelectQuery("SELECT samplingRate, CAST(scaling AS DOUBLE) FROM vireonix_timeSeriesMetaData", query, error));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toDouble(), 207.031);
    EXPECT_NE(query.value(1).toDouble(), 0.1);
}

TEST_F(CreatorMySql, Layout21)
{
    const QString name = freshDatabase(*server, "layout21");
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.1", server->args(name), error), 0) << error.toStdString();
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server->args(name), "Inspect", false));
    QStringList expected = vx::test::layout21Tables();
    expected << "vireonix_dbVersion";
    EXPECT_EQ(sorted(tables(conn, name)), sorted(expected));
    EXPECT_EQ(conn.readDBVersion(), "2.1");
    // Layout 2.1 has seven marker types where 2.2 has ten.
    EXPECT_EQ(rowCount(conn, "vireonix_markerTypes"), 7);
    // defaultValue arrives with layout 2.2, so selecting it must fail here.
    EXPECT_FALSE(run(conn, "SELECT defaultValue FROM vireonix_timeSeriesMetaData"));
}

TEST_F(CreatorMySql, FailurePartWayWritesNoVersionAndARerunCompletes)
{
    const QString name = freshDatabase(*server, "partway");
    // MySQL commits at every table statement; the montage rows follow the last one of layout 2.1.
    vx::test::FailingHook hook("SHOW TABLES LIKE 'vireonix_sleepResults'");
    QString error;
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.2", server->args(name), error, &hook), -1);
    EXPECT_EQ(error, "DatabaseLayoutCreator_2_2::createDatabaseLayout: unable to create database table "
                     "'vireonix_sleepResults'.");
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server->args(name), "Inspect", false));
    // With the version table absent, checkDB() cannot take the half-built database for a current
    // one and reports it as foreign.
    EXPECT_FALSE(tables(conn, name).contains("vireonix_dbVersion"));
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckForeign);
    conn.closeDatabase();
    // Every table statement commits on MySQL, so the tables stay; a rerun completes them.
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", server->args(name), error), 0) << error.toStdString();
    ASSERT_TRUE(conn.openDatabase(server->args(name), "Inspect", false));
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent);
    // Four is also the count after one undisturbed run, so the rerun neither lost nor doubled the
    // montage rows.
    EXPECT_EQ(rowCount(conn, "vireonix_montages"), 4);
}

TEST_F(CreatorMySql, DeadServerFails)
{
    // Listening without naming a port lets the system choose a free one. Closing the socket leaves
    // a port where nothing answers, so the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    DBConnectionArgs args = server->args("nothing");
    args.port = QString::number(port);
    QString error;
    EXPECT_EQ(DatabaseCreator::createDatabaseLayout("2.2", args, error), -1);
    EXPECT_EQ(error, "DatabaseCreator::createDatabaseLayout: DatabaseConn::openDatabase returned with error.");
}

// The created database's information schema against the layout: every column with its type,
// size, NULL-ness and key, and every index with its columns, uniqueness and prefix length.
TEST_F(CreatorMySql, CatalogueMatchesTheLayoutTableByTable)
{
    for (const char* version : {"2.1", "2.2"}) {
        const QString name = freshDatabase(*server, QStringLiteral("catalogue") + QString(version).remove('.'));
        QString error;
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout(version, server->args(name), error), 0) << error.toStdString();
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(server->args(name), "Inspect", false));
        for (const vx::test::ExpectedTable& t : vx::test::expectedLayout(version)) {
            const std::string label = std::string(version) + " " + t.name;
            QStringList expectedColumns;
            for (const vx::test::ExpectedColumn& c : t.columns) {
                // The information schema's form: lower-case type, INTEGER as int, CHAR as char(1).
                QString type = vx::test::expectedType(c, vx::test::ExpectedDialect::MySql);
                // The key type spelt out by expectedType() is DDL text, so it is replaced with
                // what the catalogue query prints for such a column.
                if (QLatin1String(c.mySql) == QLatin1String("key"))
                    type = "int PRI auto_increment NOT NULL";
                const bool notNull = type.endsWith(" NOT NULL");
                // " NOT NULL" is nine characters long. It has to go before the exact comparisons
                // below and is put back at the end: "TEXT NOT NULL" becomes "TEXT", then "text",
                // then "text NOT NULL".
                if (notNull)
                    type.chop(9);
                if (type == "INTEGER")
                    type = "int";
                if (type == "CHAR")
                    type = "char(1)";
                // The key entry is exempt because the query prints PRI in capitals.
                if (!type.startsWith("int PRI"))
                    type = type.toLower();
                expectedColumns << QString::fromLatin1(c.name) + " " + type + (notNull ? " NOT NULL" : "");
            }
            // DATA_TYPE carries no length, so it is added for char and varchar alone; text columns
            // also report a maximum length, which the layout does not state. The pieces must keep
            // the order used in expectedColumns, and ORDINAL_POSITION makes the column order part
            // of the check.
            const QStringList columns = column(
                conn, "SELECT CONCAT(COLUMN_NAME, ' ', DATA_TYPE, IF(CHARACTER_MAXIMUM_LENGTH IS NOT NULL AND DATA_TYPE "
                      "IN ('char', 'varchar'), CONCAT('(', CHARACTER_MAXIMUM_LENGTH, ')'), ''), IF(COLUMN_KEY = 'PRI', "
                      "' PRI', ''), IF(EXTRA LIKE '%auto_increment%', ' auto_increment', ''), IF(IS_NULLABLE = 'NO', "
                      "' NOT NULL', '')) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + name
                          + "' AND TABLE_NAME = '" + t.name + "' ORDER BY ORDINAL_POSITION");
            EXPECT_EQ(vx::test::lines(columns), vx::test::lines(expectedColumns)) << label;

            // INDEX(column) is named after its column; the file paths' unique index is "filepath" over 767 characters.
            QStringList expectedIndexes{QStringLiteral("PRIMARY ") + t.columns.front().name + " 0 0"};
            for (const QString& clause : t.mySqlIndexes) {
                // mid(6) drops "INDEX(" and chopped(1) the closing bracket, so "INDEX(patientID)"
                // gives "patientID" and the entry "patientID patientID 1 0". This works for
                // clauses with one plain column.
                const QString indexed = clause.mid(6).chopped(1);
                expectedIndexes << indexed + " " + indexed + " 1 0";
            }
            // A statement of any other shape becomes an "unexpected:" entry that matches no index,
            // so a new kind of statement fails the test until it is handled here.
            for (const QString& statement : t.mySqlAfter)
                expectedIndexes << (statement.startsWith("CREATE UNIQUE INDEX filepath on ") && statement.endsWith("(filepath(767))")
                                        ? QStringLiteral("filepath filepath 0 767")
                                        : "unexpected: " + statement);
            // Both lists are sorted on the client, so the server's row order and collation play no
            // part.
            expectedIndexes.sort();
            QStringList indexes = column(conn, "SELECT CONCAT(INDEX_NAME, ' ', COLUMN_NAME, ' ', NON_UNIQUE, ' ', "
                                               "COALESCE(SUB_PART, 0)) FROM information_schema.STATISTICS WHERE "
                                               "TABLE_SCHEMA = '" + name + "' AND TABLE_NAME = '" + t.name + "'");
            indexes.sort();
            EXPECT_EQ(vx::test::lines(indexes), vx::test::lines(expectedIndexes)) << label;
        }
    }
}
