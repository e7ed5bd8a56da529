/*
 * Runs DatabaseConn against real Firebird files and pins down what callers can rely on: opening
 * and closing, the layout check, handing creation to a separate program, bound values, refusals,
 * damaged files, a full disk and transactions. Fixture tests get a new file path and a closed
 * connector, which openNew() opens; the others build their own, so that they can use several files
 * or connectors. A typical test checks the returned flag or code, then the error text or captured
 * log, and reads the table back to see what was stored. Qt keeps connections by name for the whole
 * process, so fixture tests, which share one name, need it released by the test before.
 */
#include "ConnectorTestSupport.h"

#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <commonconfig/StoredPassword.h>
#include <platform/Folders.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <sys/resource.h>

using vx::test::FirebirdTestDatabase;
using vx::test::LogCapture;
using vx::test::run;

namespace {

// Stores one version row, which is what separates a layout of ours from a foreign one in
// checkDB(). The version is a QVariant so that a case can also store an empty text. A failed
// ASSERT leaves only this helper; the calling test goes on.
void makeVersionTable(DatabaseConn& conn, const QVariant& version)
{
    ASSERT_EQ(run(conn, "CREATE TABLE vireonix_dbVersion (versionid INTEGER NOT NULL, version VARCHAR(20))"), "");
    int key = 0;
    QString error;
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_dbVersion", false, QString(), {"versionid", "version"},
                                        {1, version}, key, error))
        << error.toStdString();
}

struct FirebirdConnTest : ::testing::Test
{
    // Declared before the connector and therefore destroyed after it, so the connector is gone
    // before the test database object ends.
    FirebirdTestDatabase db;
    DatabaseConn conn;

    void openNew()
    {
        ASSERT_TRUE(conn.openDatabase(db.args(), "FirebirdConnTest", false)) << conn.lastErrorText().toStdString();
    }
};

} // namespace

TEST_F(FirebirdConnTest, OpenCreatesMissingFileWithLargePagesAndReportsItEmpty)
{
    // The test database object supplies only a path and arguments; the file itself has to come
    // from openDatabase().
    ASSERT_FALSE(QFile::exists(db.filePath()));
    // Starts before the opening, so messages from both openNew() and checkDB() are captured.
    LogCapture log;
    openNew();
    EXPECT_TRUE(QFile::exists(db.filePath()));
    EXPECT_TRUE(conn.isOpen);
    EXPECT_TRUE(conn.isFirebird);
    EXPECT_FALSE(conn.isSqlServer);
    EXPECT_EQ(conn.databasePath, db.filePath());
    EXPECT_EQ(conn.connectionName, "FirebirdConnTest");
    EXPECT_NE(conn.driver, nullptr);

    QSqlQuery query(conn.database);
    QString error;
    ASSERT_TRUE(conn.executeSelectQuery("SELECT MON$PAGE_SIZE FROM MON$DATABASE", query, error)) << error.toStdString();
    ASSERT_TRUE(query.next());
    // Firebird fixes the page size when a file is created, so this proves that the connector asked
    // for 16 KiB pages at creation and did not take the server's default.
    EXPECT_EQ(query.value(0).toInt(), 16384);

    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckEmpty);
    EXPECT_TRUE(log.contains("DatabaseConn::checkDB() - Database is empty.", QtWarningMsg));
    EXPECT_TRUE(conn.keepAliveTimer.isActive());
    // In milliseconds: 3600000 / 1000 / 60 = 60 minutes between two keep-alive calls.
    EXPECT_EQ(conn.keepAliveTimer.interval(), 3600000);
}

TEST_F(FirebirdConnTest, SecondOpenKeepsTheFirstConnection)
{
    openNew();
    FirebirdTestDatabase other;
    // True here means that the connector is open, not that it is connected to the file just asked
    // for. A caller who wants another database has to close the connector first.
    EXPECT_TRUE(conn.openDatabase(other.args(), "Other", false));
    EXPECT_EQ(conn.connectionName, "FirebirdConnTest");
    EXPECT_EQ(conn.databasePath, db.filePath());
    EXPECT_FALSE(QFile::exists(other.filePath()));
}

TEST_F(FirebirdConnTest, ANameHeldByAnotherConnectorIsRefused)
{
    openNew();
    FirebirdTestDatabase other;
    DatabaseConn second;
    LogCapture log;
    // Registering a name again in QSqlDatabase replaces the connection that holds it, so the
    // connector has to refuse before it gets that far, or the first connector would lose its
    // database.
    EXPECT_FALSE(second.openDatabase(other.args(), "FirebirdConnTest", false));
    EXPECT_TRUE(log.contains("DatabaseConn::openDatabase() - Database validity check failed! (", QtCriticalMsg));
    // Closing a connector that was refused must not remove the name, since the registration
    // belongs to the other connector.
    second.closeDatabase();
    EXPECT_TRUE(QSqlDatabase::contains("FirebirdConnTest")) << "the holder keeps its connection";
    EXPECT_TRUE(conn.isOpen);
}

TEST_F(FirebirdConnTest, CloseReleasesTheNameAndStopsTheTimer)
{
    openNew();
    conn.closeDatabase();
    EXPECT_FALSE(conn.isOpen);
    EXPECT_FALSE(conn.isFirebird);
    EXPECT_TRUE(conn.connectionName.isEmpty());
    EXPECT_FALSE(conn.keepAliveTimer.isActive());
    EXPECT_FALSE(QSqlDatabase::contains("FirebirdConnTest"));
    // After closing, the layout check answers with its own code instead of running a query on a
    // connection that is gone.
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckNotOpen);
}

TEST(FirebirdConn, RefusesMissingArgumentsAndNonAsciiPaths)
{
    LogCapture log;
    DatabaseConn conn;
    // Default-constructed arguments name no database at all, and the call is refused before a
    // connection is made.
    EXPECT_FALSE(conn.openDatabase(DBConnectionArgs(), "x", false));
    EXPECT_TRUE(log.contains("DatabaseConn::openDatabase() - Connection arguments missing", QtCriticalMsg));

    // The file name holds one letter outside ASCII, which is enough for the refusal. It comes
    // before the file is created, as the missing file below shows.
    FirebirdTestDatabase db(QString::fromUtf8("Patientenübersicht.FDB"));
    EXPECT_FALSE(conn.openDatabase(db.args(), "NonAscii", false));
    EXPECT_TRUE(log.contains("Path of Firebird database should contain only English characters", QtCriticalMsg));
    EXPECT_TRUE(conn.lastErrorText().contains("Unable to create a new database file!"));
    EXPECT_FALSE(QFile::exists(db.filePath()));
    EXPECT_FALSE(conn.isOpen);
}

TEST(FirebirdConn, EmptyCredentialsUseTheConfiguredAdministratorPassword)
{
    vx::test::TempDataFolder data;
    FirebirdTestDatabase db;
    {
        DatabaseConn conn;
        // No administrator password is configured at this point and the arguments name no user, so
        // the connector falls back on its built-in account and password.
        ASSERT_TRUE(conn.openDatabase(db.args(), "Admin", false));
        EXPECT_EQ(conn.database.userName(), "SYSDBA");
        EXPECT_EQ(conn.database.password(), "plumtiger");
    }
    {
        auto settings = openCommonSettings();
        // Stored in encrypted form, while the connection below reports the plain text: the
        // connector decrypts the value when it opens.
        settings->setValue("DatabaseConfig/FirebirdAdminPassword", encryptStoredPassword("harbourlight"));
        // Writes the value out at once, so that a settings object opened separately by the
        // connector finds it.
        settings->sync();
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args(), "AdminConfigured", false));
        EXPECT_EQ(conn.database.password(), "harbourlight");
    }
    // A user named in the arguments is taken as it is; the administrator account fills in only
    // when the credentials are empty.
    DBConnectionArgs args = db.args();
    args.user = "clinician";
    args.password = "secret";
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, "User", false)); // embedded access ignores the password
    EXPECT_EQ(conn.database.userName(), "clinician");
}

TEST(FirebirdConn, LayoutCheckCodes)
{
    struct Case
    {
        const char* name;
        bool versionTable;
        QVariant version;
        int code;
        // A null pointer means that the case makes no statement about the log.
        const char* warning;
    };
    // The version table decides first: with it, any version but the expected one gives
    // CheckOtherVersion, even an empty text, which is reported as "unknown". Without it, a
    // database holding tables such as patients is foreign.
    const Case cases[] = {
        {"current", true, "2.2", DatabaseConn::CheckCurrent, nullptr},
        {"older", true, "2.1", DatabaseConn::CheckOtherVersion,
         "DatabaseConn::isCurrentDBVersion() - Database version is 2.1, expected version is 2.2."},
        {"emptyVersion", true, "", DatabaseConn::CheckOtherVersion,
         "DatabaseConn::isCurrentDBVersion() - Database version is unknown, expected version is 2.2."},
        {"foreign", false, QVariant(), DatabaseConn::CheckForeign, "DatabaseConn::checkDB() - Not an Vireonix database."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirebirdTestDatabase db;
        DatabaseConn conn;
        // Each case has a connection name and a file of its own, so no case can see the tables of
        // the one before.
        ASSERT_TRUE(conn.openDatabase(db.args(), QString("Layout_") + c.name, false));
        if (c.versionTable)
            makeVersionTable(conn, c.version);
        else
            ASSERT_EQ(run(conn, "CREATE TABLE patients (id INTEGER)"), "");
        // Captured only from here on, so messages from opening the file and building the tables
        // cannot satisfy the check.
        LogCapture log;
        EXPECT_EQ(conn.checkDB(), c.code);
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning, QtWarningMsg)) << log.joined().toStdString();
        }
        // Without a version table the answer is an empty string, the same as for a stored empty
        // version. Only checkDB() tells the two apart.
        EXPECT_EQ(conn.readDBVersion(), c.versionTable ? c.version.toString() : QString());
    }
}

TEST(FirebirdConn, CreateDatabaseStartsTheCreationModeForAnEmptyFile)
{
    FirebirdTestDatabase db;
    vx::test::FakeHub hub(db.folder() + "hub.txt");
    DatabaseConn conn;
    EXPECT_EQ(conn.createDatabase(db.args(), "VireonixDefaultMontages.xml"), 0) << conn.lastErrorText().toStdString();
    EXPECT_FALSE(conn.isOpen) << "a closed connector is opened only for the check";
    ASSERT_TRUE(hub.ran());
    EXPECT_EQ(hub.arguments(), QStringList({"createsilent", "firebird", db.folder() + "/", "vireonix_test.FDB",
                                            "VireonixDefaultMontages.xml"}));
    // The password travels in the environment and is not among the arguments compared above.
    EXPECT_EQ(hub.environmentPassword(), "");

    ASSERT_TRUE(conn.openDatabase(db.args(), "AfterCreation", false));
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent);
    // A current database needs nothing: the creation mode is not started again.
    QFile::remove(db.folder() + "hub.txt");
    // The record file was removed just before, so ran() speaks only for this call.
    EXPECT_EQ(conn.createDatabase(db.args(), QString()), 0);
    EXPECT_FALSE(hub.ran());
    EXPECT_TRUE(conn.isOpen) << "an open connector stays open";

    // An open connector on an empty file lets the creation mode have the file, then holds it again.
    FirebirdTestDatabase second;
    DatabaseConn open;
    ASSERT_TRUE(open.openDatabase(second.args(), "OpenWhileCreating", false));
    EXPECT_EQ(open.createDatabase(second.args(), QString()), 0) << open.lastErrorText().toStdString();
    EXPECT_TRUE(hub.ran());
    EXPECT_TRUE(open.isOpen);
    // The connector had to close and reopen around the program's run, and it comes back under the
    // name its owner gave it.
    EXPECT_EQ(open.connectionName, "OpenWhileCreating");
    EXPECT_EQ(open.checkDB(), DatabaseConn::CheckCurrent);
}

TEST(FirebirdConn, CreateDatabaseReportsUnusableDatabasesAndFailedCreation)
{
    // Spans the whole test, so the checks of the later blocks read from one log.
    LogCapture log;
    {
        FirebirdTestDatabase db;
        vx::test::FakeHub hub(db.folder() + "hub.txt");
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args(), "Foreign", false));
        ASSERT_EQ(run(conn, "CREATE TABLE patients (id INTEGER)"), "");
        // The layout code is passed through as the result, so a caller can tell a foreign database
        // from a failed creation, which gives -1.
        EXPECT_EQ(conn.createDatabase(db.args(), QString()), DatabaseConn::CheckForeign);
        EXPECT_FALSE(hub.ran());
    }
    {
        FirebirdTestDatabase db;
        vx::test::FakeHub hub(db.folder() + "hub.txt");
        hub.setExitCode(1);
        hub.setVersion("none");
        DatabaseConn conn;
        // The program's own exit code does not become the result; it appears only in the error
        // text checked below.
        EXPECT_EQ(conn.createDatabase(db.args(), QString()), -1);
        EXPECT_TRUE(hub.ran());
        // The four are the mode, the database kind, the folder and the file name. With a montage
        // file there is a fifth, as in the test before.
        EXPECT_EQ(hub.arguments().size(), 4) << "no montage argument when it is empty";
        EXPECT_TRUE(log.contains("DatabaseConn::createDatabaseFirebird() - creation of firebird database failed",
                                 QtCriticalMsg));
        EXPECT_TRUE(log.contains("DatabaseConn::createDatabase() - Database cannot be opened as database did not "
                                 "exist, and creation of database failed",
                                 QtCriticalMsg));
        EXPECT_TRUE(conn.lastErrorText().contains("exit code 1"));
    }
    {
        FirebirdTestDatabase db;
        // No FakeHub lives in this block, so the name is set by hand and has to be set back by
        // hand. It is static and would otherwise stay wrong for later tests.
        DatabaseConn::setCreationProgramName("NoSuchCreationProgram");
        DatabaseConn conn;
        EXPECT_EQ(conn.createDatabase(db.args(), QString()), -1);
        EXPECT_TRUE(conn.lastErrorText().contains("cannot start")) << conn.lastErrorText().toStdString();
        DatabaseConn::setCreationProgramName("VireonixHub");
    }
    DatabaseConn conn;
    // Checked on a connector that was never opened: missing arguments end the call with -1 before
    // any file or program is involved.
    EXPECT_EQ(conn.createDatabase(DBConnectionArgs(), QString()), -1);
    EXPECT_TRUE(log.contains("DatabaseConn::createDatabase() - Connection arguments missing", QtCriticalMsg));
}

TEST_F(FirebirdConnTest, StatementsWithBoundValuesStatusAndErrorTexts)
{
    openNew();
    ASSERT_EQ(run(conn, "CREATE TABLE vireonix_patient (patientid INTEGER GENERATED BY DEFAULT AS IDENTITY "
                        "PRIMARY KEY, name VARCHAR(100), ward VARCHAR(20))"),
              "");
    // Pasted into the statement, the first quote would end the string and the rest would run as
    // SQL. Bound as a value, it is stored and found again letter by letter.
    const QString hostile = "O'Brien'); DELETE FROM vireonix_patient; --";
    int key = 0;
    QString error;
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_patient", true, "patientid", {"name", "ward"}, {hostile, "A"}, key,
                                        error))
        << error.toStdString();
    // The identity column counts from 1 in a new table, so the two inserts that ask for their key
    // get 1 and 2.
    EXPECT_EQ(key, 1);
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_patient", true, "patientid", {"name", "ward"}, {"Smith", "B"}, key,
                                        error));
    EXPECT_EQ(key, 2);
    ASSERT_TRUE(conn.executeInsertQuery("vireonix_patient", false, QString(), {"name", "ward"}, {"Jones", "B"}, key,
                                        error));
    // The row did get a key in the table; the call just does not report it, and it overwrites the
    // 2 left by the insert before.
    EXPECT_EQ(key, -1) << "no key without returnKey";

    QSqlQueryModel model;
    ASSERT_TRUE(conn.executePreparedSelectQueryIntoModel("SELECT patientid, name FROM vireonix_patient WHERE name = ?",
                                                         {hostile}, model, error))
        << error.toStdString();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), hostile);

    // The condition is passed as finished SQL text including the word WHERE, while the field
    // values are bound. Condition values from outside belong in executeFullyPreparedUpdateQuery()
    // instead.
    ASSERT_TRUE(conn.executeUpdateQuery("vireonix_patient", {"ward"}, {"C"}, "WHERE patientid = 2", error));
    ASSERT_TRUE(conn.executeSelectQueryIntoModel("SELECT ward FROM vireonix_patient ORDER BY patientid", model, error));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "A");
    // Index 1 is the row with patientid 2, because the select sorts by that column. Index 0 still
    // holding "A" shows that the condition limited the update.
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "C");

    ASSERT_TRUE(conn.executeUpdateQuery("vireonix_patient", {"ward"}, {"D"}, QString(), error));
    QSqlQuery query(conn.database);
    ASSERT_TRUE(conn.executeSelectQuery("SELECT COUNT(*) FROM vireonix_patient WHERE ward = 'D'", query, error));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 3) << "an empty where clause updates every row";

    // The caller supplies the query object and keeps it after the call, which is how the number of
    // deleted rows can be read.
    QSqlQuery del(conn.database);
    ASSERT_TRUE(conn.executeDeleteQuery("DELETE FROM vireonix_patient WHERE patientid = 1", del, error));
    EXPECT_EQ(del.numRowsAffected(), 1);

    // Failures come back with the driver's text.
    EXPECT_FALSE(conn.executeSelectQuery("SELECT * FROM no_such_table", query, error));
    // Compared without case because Firebird turns unquoted names into upper case and reports them
    // that way.
    EXPECT_TRUE(error.contains("NO_SUCH_TABLE", Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_FALSE(conn.executeInsertQuery("no_such_table", false, QString(), {"a"}, {1}, key, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(conn.executeUpdateQuery("vireonix_patient", {"nope"}, {1}, QString(), error));
    EXPECT_TRUE(error.contains("NOPE", Qt::CaseInsensitive)) << error.toStdString();
}

TEST_F(FirebirdConnTest, ArgumentErrorsExecuteNothing)
{
    openNew();
    ASSERT_EQ(run(conn, "CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER)"), "");
    QSqlQuery query(conn.database);
    QSqlQueryModel model;
    QString error;
    // Starts at a value no call here returns, so the -1 expected after the loop proves that a
    // refused insert resets the key as well.
    int key = 5;
    struct Case
    {
        const char* name;
        // The calls capture the error text, key and query by reference, so the loop can compare
        // the text directly after each call.
        std::function<bool()> call;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"emptySelect", [&] { return conn.executeSelectQuery("", query, error); }, "Select string empty."},
        {"emptyModelSelect", [&] { return conn.executeSelectQueryIntoModel("", model, error); }, "Select string empty."},
        {"emptyPrepared", [&] { return conn.executePreparedSelectQueryIntoModel("", {}, model, error); },
         "Select string empty."},
        {"emptyDelete", [&] { return conn.executeDeleteQuery("", query, error); }, "Delete string empty."},
        {"emptyInsertTable",
         [&] { return conn.executeInsertQuery("", false, QString(), {"a"}, {1}, key, error); }, "Table name empty."},
        {"insertMismatch",
         [&] { return conn.executeInsertQuery("t", false, QString(), {"a", "b", "c"}, {1, 2}, key, error); },
         "Number - Mismatch between fields and associated values."},
        {"emptyUpdateTable", [&] { return conn.executeUpdateQuery("", {"a"}, {1}, QString(), error); },
         "Table name empty."},
        {"updateMismatch", [&] { return conn.executeUpdateQuery("t", {"a"}, {1, 2}, QString(), error); },
         "Number - Mismatch between fields and associated values."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        // The text is compared after every call, so each refusal has to replace the message of the
        // one before.
        EXPECT_EQ(error, c.text);
    }
    EXPECT_EQ(key, -1);
    ASSERT_TRUE(conn.executeSelectQuery("SELECT COUNT(*) FROM t", query, error));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);

    DatabaseConn closed;
    // Bound to no connection. The closed connector refuses before it uses the query, so the text
    // is its own and not one from the driver.
    QSqlQuery unbound;
    EXPECT_FALSE(closed.executeSelectQuery("SELECT 1 FROM RDB$DATABASE", unbound, error));
    EXPECT_EQ(error, "Database invalid.");
    EXPECT_FALSE(closed.executeInsertQuery("t", false, QString(), {"a"}, {1}, key, error));
    EXPECT_EQ(error, "Database invalid.");
}

TEST_F(FirebirdConnTest, ReadOnlyConnectorRefusesChangesAndLogsThem)
{
    openNew();
    ASSERT_EQ(run(conn, "CREATE TABLE t (a INTEGER)"), "");
    // The flag belongs to the connector, not to the engine: it is looked at on each call, and the
    // connection underneath can still write.
    conn.readOnly = true;
    LogCapture log;
    QString error;
    int key = 0;
    QSqlQuery query(conn.database);
    EXPECT_FALSE(conn.executeInsertQuery("t", false, QString(), {"a"}, {1}, key, error));
    EXPECT_EQ(error, "It was tried to execute an insert query on a database which is opened as read-only.");
    EXPECT_FALSE(conn.executeUpdateQuery("t", {"a"}, {2}, QString(), error));
    EXPECT_EQ(error, "It was tried to execute an update query on a database which is opened as read-only.");
    EXPECT_FALSE(conn.executeDeleteQuery("DELETE FROM t", query, error));
    EXPECT_EQ(error, "It was tried to execute a delete query on a database which is opened as read-only.");
    // One entry for each of the three refusals, since their texts share this ending.
    EXPECT_EQ(log.count("opened as read-only."), 3);
    EXPECT_TRUE(log.contains("insert query on a database which is opened as read-only.", QtCriticalMsg));
    // Reading stays possible under the flag, and the count proves that none of the three
    // statements reached the table.
    ASSERT_TRUE(conn.executeSelectQuery("SELECT COUNT(*) FROM t", query, error));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
}

TEST_F(FirebirdConnTest, KeepAliveOnlyLogsWhenTheDatabaseCannotAnswer)
{
    openNew();
    {
        LogCapture log;
        // Called directly, since the timer would fire only after an hour. The new file has no
        // version table yet, and that is what makes the keep-alive fail; once the table exists
        // below, the same call stays silent.
        conn.slot_sendKeepAlive();
        EXPECT_TRUE(log.contains("DatabaseConn::slot_sendKeepAlive() - database not accessible right now.",
                                 QtCriticalMsg));
        // A failed keep-alive is only reported. The connector does not close itself, so its owner
        // can go on using it.
        EXPECT_TRUE(conn.isOpen);
    }
    makeVersionTable(conn, "2.2");
    LogCapture log;
    conn.slot_sendKeepAlive();
    EXPECT_FALSE(log.contains("slot_sendKeepAlive"));
    // The slot has to stay known to Qt's meta-object system under this exact name, or connections
    // made by name would fail at run time only; -1 means not found.
    EXPECT_NE(conn.metaObject()->indexOfSlot("slot_sendKeepAlive()"), -1);
}

TEST(FirebirdConn, DamagedOrForeignFileFailsClearlyAndStaysUntouched)
{
    struct Case
    {
        const char* name;
        QByteArray content;
    };
    // Filled by a formula instead of a random source, so every run sees the same bytes: i = 0
    // gives 13, i = 1 gives 7932 % 251 = 151, i = 2 gives 38.
    QByteArray noise(200000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    // The empty file matters because it exists: only a missing file is created by openDatabase(),
    // while one of zero bytes counts as damaged and is left at zero bytes.
    const Case cases[] = {
        {"noise", noise},
        {"text", QByteArray("This is a note, not a database.\n").repeated(100)},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirebirdTestDatabase db;
        ASSERT_TRUE(vx::test::writeFile(db.filePath(), c.content));
        DatabaseConn conn;
        LogCapture log;
        EXPECT_FALSE(conn.openDatabase(db.args(), QString("Damaged_") + c.name, false));
        EXPECT_TRUE(conn.lastErrorText().startsWith("DatabaseConn::openDatabase() - Unable to open the database! "
                                                    "Last db error: "))
            << conn.lastErrorText().toStdString();
        EXPECT_GT(conn.lastErrorText().size(), 70) << "the engine's own reason follows";
        // Compared byte by byte, because a failed opening must not turn a user's other file into a
        // database or cut it short.
        EXPECT_EQ(vx::test::readFile(db.filePath()), c.content);
        conn.closeDatabase();
        // The failed attempt leaves no registration behind that would block the name.
        FirebirdTestDatabase good;
        // Uses the very name of the failed attempt, with a good file.
        DatabaseConn second;
        EXPECT_TRUE(second.openDatabase(good.args(), QString("Damaged_") + c.name, false));
    }
}

TEST(FirebirdConn, FullDiskFailsTheStatementAndKeepsWhatWasStored)
{
    // A real full file system where one can be mounted; else a file-size limit on this process,
    // under which every page write beyond the file's end fails the same way.
    vx::test::SmallFileSystem small(8 * 1024 * 1024);
    // Lies on the small file system if there is one, otherwise in the usual place, where the limit
    // set below plays the part of the full disk.
    FirebirdTestDatabase db("vireonix_test.FDB", small.isMounted() ? small.path() : QString());
    {
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args(), "Full", false)) << conn.lastErrorText().toStdString();
        ASSERT_EQ(run(conn, "CREATE TABLE notes (id INTEGER, body BLOB SUB_TYPE TEXT)"), "");
        int key = 0;
        QString error;
        ASSERT_TRUE(conn.executeInsertQuery("notes", false, QString(), {"id", "body"}, {1, "kept"}, key, error));

        // Read before anything is changed, so the loop's limit can be taken back afterwards.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (!small.isMounted()) {
            // The signal's default action ends the process. Ignored, the write fails with an error
            // instead, which the engine can report.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            // The limit is the file's present size, so rewriting existing pages still works while
            // any growth fails. Only the soft limit is lowered, which is why it can be raised
            // again without special rights.
            limited.rlim_cur = static_cast<rlim_t>(QFileInfo(db.filePath()).size());
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const QString big(400000, QLatin1Char('x'));
        bool failed = false;
        // Ids start at 2, since 1 is the row that must survive. The 8 MiB file system has room for
        // at most 20 texts of 400000 bytes, as 8388608 / 400000 is just under 21, so the bound of
        // 200 only stops a run in which nothing fails.
        for (int i = 0; i < 200 && !failed; ++i)
            failed = !conn.executeInsertQuery("notes", false, QString(), {"id", "body"}, {i + 2, big}, key, error);
        // Lifted before the first check, because a failed ASSERT leaves the test and would keep
        // the limit in force for everything after it.
        if (!small.isMounted())
            setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(failed);
        // The engine passes on the system's text, which differs with the way the shortage was
        // made.
        EXPECT_TRUE(error.contains(small.isMounted() ? "No space left" : "File too large")) << error.toStdString();
        // The connector goes on answering.
        QSqlQuery query(conn.database);
        QString selectError;
        EXPECT_TRUE(conn.executeSelectQuery("SELECT COUNT(*) FROM notes WHERE id = 1", query, selectError))
            << selectError.toStdString();
    }
    // Opened anew after the first connector has gone, so the row is read from the file and not
    // from a connection that still remembers it.
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(db.args(), "AfterFull", false)) << conn.lastErrorText().toStdString();
    QSqlQuery query(conn.database);
    QString error;
    ASSERT_TRUE(conn.executeSelectQuery("SELECT body FROM notes WHERE id = 1", query, error)) << error.toStdString();
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "kept");
}

TEST_F(FirebirdConnTest, FullyPreparedUpdateBindsFieldsThenConditionValues)
{
    openNew();
    ASSERT_EQ(run(conn, "CREATE TABLE t (f1 INTEGER, f2 VARCHAR(40), f3 INTEGER, a INTEGER, b VARCHAR(40))"), "");
    int key = 0;
    QString error;
    // Only the first row meets both conditions. The second would match too if '_' were taken as a
    // wildcard, and the third differs only in a.
    const QList<QVariant> rows[] = {{0, "x", 0, 1, "p_1"}, {0, "x", 0, 1, "pX1"}, {0, "x", 0, 2, "p_1"}};
    for (const QList<QVariant>& row : rows)
        ASSERT_TRUE(conn.executeInsertQuery("t", false, QString(), {"f1", "f2", "f3", "a", "b"}, row, key, error));

    // A condition text that would break the statement if it were pasted in stays a value.
    ASSERT_TRUE(conn.executeFullyPreparedUpdateQuery("t", {"f1", "f2", "f3"}, {7, "it's", 9}, "WHERE a = ? AND b = ?",
                                                     {1, "p_1"}, error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    QSqlQueryModel model;
    // All rows began with f1 = 0, so f1 = 7 picks out exactly those the update changed. The five
    // values went to the placeholders in order: 7, "it's", 9 for the fields, then 1, "p_1" for the
    // condition.
    ASSERT_TRUE(conn.executeSelectQueryIntoModel("SELECT f1, f2, f3, a, b FROM t WHERE f1 = 7", model, error));
    ASSERT_EQ(model.rowCount(), 1) << "b = 'pX1' is not matched by '_', a = 2 not at all";
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "it's");
    EXPECT_EQ(model.data(model.index(0, 2)).toInt(), 9);
    EXPECT_EQ(model.data(model.index(0, 3)).toInt(), 1);
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), "p_1");

    ASSERT_TRUE(conn.executeFullyPreparedUpdateQuery("t", {"f3"}, {5}, QString(), {}, error));
    QSqlQuery query(conn.database);
    ASSERT_TRUE(conn.executeSelectQuery("SELECT COUNT(*) FROM t WHERE f3 = 5", query, error));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 3) << "no condition updates every row";

    // Refusals in their order; the read-only one comes first and is logged.
    EXPECT_FALSE(conn.executeFullyPreparedUpdateQuery("", {"f1"}, {1}, QString(), {}, error));
    EXPECT_EQ(error, "Table name empty.");
    EXPECT_FALSE(conn.executeFullyPreparedUpdateQuery("t", {"f1"}, {1, 2}, QString(), {}, error));
    EXPECT_EQ(error, "Number - Mismatch between fields and associated values.");
    // The connector compares only the numbers of fields and field values itself. Two placeholders
    // with one condition value pass that check and fail in the driver.
    EXPECT_FALSE(conn.executeFullyPreparedUpdateQuery("t", {"f1"}, {1}, "WHERE a = ? AND b = ?", {1}, error));
    EXPECT_FALSE(error.isEmpty()) << "a missing condition value fails with the driver's text";
    {
        LogCapture log;
        conn.readOnly = true;
        // Both the read-only flag and the empty table name are reasons to refuse; the text below
        // shows which is checked first.
        EXPECT_FALSE(conn.executeFullyPreparedUpdateQuery("", {"f1"}, {1}, QString(), {}, error));
        conn.readOnly = false;
        EXPECT_EQ(error, "It was tried to execute an update query on a database which is opened as read-only.");
        EXPECT_TRUE(log.contains("update query on a database which is opened as read-only.", QtCriticalMsg));
    }
    DatabaseConn closed;
    EXPECT_FALSE(closed.executeFullyPreparedUpdateQuery("t", {"f1"}, {1}, QString(), {}, error));
    EXPECT_EQ(error, "Database invalid.");
}

TEST_F(FirebirdConnTest, BatchesAreAllOrNothingAndRepeatedStatementsEachWriteTheirRow)
{
    openNew();
    ASSERT_EQ(run(conn, "CREATE TABLE vx_batch (id INTEGER NOT NULL PRIMARY KEY, label VARCHAR(100) NOT NULL, "
                        "amount INTEGER)"),
              "");
    // Relies on the columns and constraints made above: the primary key provokes the repeated-key
    // failures, and the helper leaves 500 + 3 + 1 + 2 = 506 rows.
    vx::test::checkBatchesAndRepeatedStatements(conn);
    // What was committed is in the file: another connection after this one sees it.
    conn.closeDatabase();
    DatabaseConn again;
    ASSERT_TRUE(again.openDatabase(db.args(), "FirebirdConnTestAgain", false)) << again.lastErrorText().toStdString();
    EXPECT_EQ(vx::test::rowCount(again, "vx_batch"), 506);
}

// Rows of one call share one statement: every row gets its own key, a failing row ends the call
// with the engine's reason and leaves the rows before it to the caller's roll-back, and the next
// call prepares anew.
TEST_F(FirebirdConnTest, InsertRowsInTheCallersTransactionReturnEveryKey)
{
    openNew();
    ASSERT_EQ(run(conn, "CREATE TABLE vx_rows (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                        "label VARCHAR(40) NOT NULL, amount DOUBLE PRECISION)"),
              "");
    const QStringList fields{"label", "amount"};
    QList<QList<QVariant>> rows;
    // A quarter is exact in binary floating point, so the amounts can be compared for equality
    // after the round trip, up to 299.25.
    for (int i = 0; i < 300; ++i)
        rows.append({QStringLiteral("row %1").arg(i), i + 0.25});
    // The fourth row repeats key 1002, so three rows are in when the call ends and the fifth is
    // not tried.
    const QList<QList<QVariant>> failing{{1001, "a", 1.0}, {1002, "b", 2.0}, {1003, "c", 3.0}, {1002, "again", 4.0},
                                         {1004, "d", 5.0}};

    QString error;
    QList<int> keys;
    // The transaction belongs to the caller. Unlike executeInsertBatch(), the call neither commits
    // nor rolls back, so several calls can share one transaction.
    ASSERT_TRUE(conn.database.transaction());
    EXPECT_FALSE(conn.executeInsertRows("vx_rows", {"id", "label", "amount"}, failing, "id", &keys, error));
    EXPECT_TRUE(error.contains("UNIQUE KEY")) << error.toStdString();
    // Counted on the same connection, which sees its own uncommitted rows; the rollback then takes
    // them away.
    EXPECT_EQ(vx::test::rowCount(conn, "vx_rows"), 3);
    ASSERT_TRUE(conn.database.rollback());
    EXPECT_EQ(vx::test::rowCount(conn, "vx_rows"), 0);

    ASSERT_TRUE(conn.database.transaction());
    ASSERT_TRUE(conn.executeInsertRows("vx_rows", fields, rows, "id", &keys, error)) << error.toStdString();
    QList<int> more;
    ASSERT_TRUE(conn.executeInsertRows("vx_rows", fields, rows.mid(0, 2), "id", &more, error)) << error.toStdString();
    // Without a key column the list may be null, and the rows are written without reporting keys.
    ASSERT_TRUE(conn.executeInsertRows("vx_rows", fields, rows.mid(0, 2), QString(), nullptr, error))
        << error.toStdString();
    ASSERT_TRUE(conn.database.commit());
    // The list was also handed to the failing call, yet it holds exactly this call's 300 keys.
    ASSERT_EQ(keys.size(), 300);
    ASSERT_EQ(more.size(), 2);
    // 300 + 2 + 2 rows; nothing of the rolled-back call is among them.
    EXPECT_EQ(vx::test::rowCount(conn, "vx_rows"), 304);
    // Samples the first, second, middle and last row: keys[i] has to lead to the row at index i,
    // so the order of the keys matters and not just their number.
    for (int i : {0, 1, 150, 299}) {
        QSqlQuery query(conn.database);
        ASSERT_TRUE(conn.executePreparedSelectQuery("SELECT label, amount FROM vx_rows WHERE id = ?", {keys[i]}, query,
                                                    error)
                    && query.next())
            << error.toStdString();
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("row %1").arg(i));
        EXPECT_EQ(query.value(1).toDouble(), i + 0.25);
    }
    // Both keys belong to a row with the same label and amount, written by separate calls, so
    // equal content must still give a new key.
    EXPECT_NE(more[0], keys[0]);
}
