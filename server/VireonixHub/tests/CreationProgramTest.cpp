// The built program started as a child process, as the database connector starts it.
#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>
#include <platform/Folders.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Starts a private MariaDB server, with a second try (the harness installs one at a time).
std::unique_ptr<vx::test::MariaDbServer> startPrivateMariaDb(QString* error)
{
    // Each pass uses a new server object; a failed one is destroyed at the end of its pass, before
    // the next is made.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto server = std::make_unique<vx::test::MariaDbServer>();
        if (server->start(error))
            return server;
    }
    // Both tries failed; the caller has to check for null before using the server.
    return nullptr;
}

struct HubRun
{
    // Stays -2 when the program did not start or did not finish in time. An ended program cannot
    // report it, since a Unix exit status lies between 0 and 255.
    int exitCode = -2;
    bool crashed = false;
    QString output;
};

// The program runs as on a server: without a display and without a chosen Qt platform, unless
// `display` names one.
HubRun runHub(const QStringList& arguments, const QString& program = vx::programFilePath("VireonixHub"),
           const QString& workingFolder = vx::programFolder(), const QString& password = QString(),
           const QString& display = QString())
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    // Starts from the caller's environment and takes out what would change the result, so a
    // developer's desktop session and a build server give the same run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("VIREONIX_DB_PASSWORD");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // An empty display leaves the variable unset, which differs from setting it to an empty text.
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    if (!password.isEmpty())
        environment.insert("VIREONIX_DB_PASSWORD", password);
    process.setProcessEnvironment(environment);
    // main writes its messages to standard error; merged, they are part of what readAll returns
    // below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    HubRun run;
    // Waits up to 90 s for the end. On a timeout the QProcess destructor kills the program when
    // this function returns, so no run outlives its test.
    if (!process.waitForStarted() || !process.waitForFinished(90000)) {
        run.output = "did not run: " + process.errorString();
        return run;
    }
    // The exit code has a meaning only after a normal exit, so a crash is reported separately.
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// Every log text this program wrote in the test's data folder.
QString hubLogs()
{
    // Logs of earlier runs found in the folder are included: a match shows that some run wrote the
    // text, not which one. A missing folder gives an empty text.
    QString text;
    const QDir dir(vx::machineDataFolder() + "/Velk/Log");
    for (const QFileInfo& file : dir.entryInfoList({"VireonixHub*"}, QDir::Files)) {
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

// A comparable picture of the database: the names of its own tables, indices, generators and
// triggers, plus the row counts of five tables. Two equal lists mean that none of these changed.
QStringList firebirdObjects(DatabaseConn& conn)
{
    QStringList out;
    QSqlQuery query(conn.database);
    QString error;
    // COALESCE counts an object whose system flag is null as a user object; a plain comparison
    // with 0 would drop it.
    for (const char* sql : {"SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
                            "SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
                            "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
                            "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"}) {
        EXPECT_TRUE(conn.executeSelectQuery(sql, query, error)) << error.toStdString();
        // Firebird pads the names in its system tables with blanks, hence the trimming.
        while (query.next())
            out << query.value(0).toString().trimmed();
    }
    // Each entry is the table name, a blank and the count, such as "vireonix_dbVersion 1"; "?"
    // stands for a count that could not be read.
    for (const char* table : {"vireonix_markerTypes", "vireonix_globalSettings", "vireonix_montages",
                              "vireonix_montageChains", "vireonix_dbVersion"}) {
        EXPECT_TRUE(conn.executeSelectQuery(QString("SELECT COUNT(*) FROM ") + table, query, error));
        out << QString(table) + " " + (query.next() ? query.value(0).toString() : "?");
    }
    // The queries set no order, so without sorting two equal databases could give different lists.
    out.sort();
    return out;
}

} // namespace

TEST(CreationProgram, CreatesAWorkingFirebirdDatabaseAndASecondRunChangesNothing)
{
    vx::test::ensureFirebirdEnvironment();
    vx::test::FirebirdTestDatabase db("Test.FDB");
    // The first run writes the mode in capitals and the second in small letters: both spellings
    // have to work.
    const HubRun first = runHub({"CREATESILENT", "firebird", db.folder(), "Test.FDB"});
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString() << hubLogs().toStdString();
    EXPECT_FALSE(first.crashed);
    EXPECT_TRUE(QFileInfo::exists(db.filePath()));
    // The run's own log file, empty after a success, is removed again.
    for (const QFileInfo& log : QDir(vx::machineDataFolder() + "/Velk/Log").entryInfoList({"VireonixHub*"}, QDir::Files))
        EXPECT_GT(log.size(), 0) << log.fileName().toStdString();

    QStringList before;
    {
        // This connection lives only in the block, so it is gone before the second run opens the
        // same file.
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args(), "Check", false)) << conn.lastErrorText().toStdString();
        EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent) << conn.lastErrorText().toStdString();
        before = firebirdObjects(conn);
    }
    const HubRun second = runHub({"createsilent", "firebird", db.folder(), "Test.FDB"});
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(db.args(), "Check", false));
    // Equality shows that the second run added neither objects nor default rows: inserting the ten
    // marker types again would give "vireonix_markerTypes 20".
    EXPECT_EQ(firebirdObjects(conn), before);
    // QStringList::contains compares whole entries, so a count of 100 would not pass as 10.
    EXPECT_TRUE(before.contains("vireonix_markerTypes 10"));
    EXPECT_TRUE(before.contains("vireonix_dbVersion 1"));
}

TEST(CreationProgram, ConnectorCreatesAMissingDatabaseThroughTheProgram)
{
    vx::test::ensureFirebirdEnvironment();
    vx::test::FirebirdTestDatabase db;
    DatabaseConn creator;
    // No file was created beforehand, so the connector has to bring the database into being. A
    // second connection then checks it, independent of any state left in the creator.
    ASSERT_EQ(creator.createDatabase(db.args(), QString()), 0) << creator.lastErrorText().toStdString();
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(db.args(), "Check", false));
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent);
}

TEST(CreationProgram, FailuresEndWithANonZeroCode)
{
    vx::test::ensureFirebirdEnvironment();
    // Unknown back end: logged, nothing shown.
    const HubRun oracle = runHub({"createsilent", "oracle"});
    // A result of -1 arrives as 255, because the parent sees only the low eight bits of the exit
    // status.
    EXPECT_EQ(oracle.exitCode, 255) << oracle.output.toStdString();
    EXPECT_TRUE(hubLogs().contains("createDatabase: Unknown database type: oracle.")) << hubLogs().toStdString();

    // A folder that cannot hold the file.
    QTemporaryDir dir;
    // The temporary folder exists but the path below it does not. With "firebird" as the second
    // argument main leaves through _exit, and the failure code has to survive that way out too.
    const HubRun missing = runHub({"createsilent", "firebird", dir.path() + "/no/such/folder/", "Vx.FDB"});
    EXPECT_EQ(missing.exitCode, 255) << missing.output.toStdString();
    // The message names the third argument, which is the folder for Firebird and the host for
    // MySQL.
    EXPECT_TRUE(hubLogs().contains("createDatabase: Unable to create database " + dir.path() + "/no/such/folder/. "
                                   "The exact error is: DatabaseCreator::createDatabaseLayout: "
                                   "DatabaseConn::openDatabase returned with error."));
}

TEST(CreationProgram, FailurePartWayLeavesADatabaseWithoutVersion)
{
    // A copy of the program without its Resources folder: the default montages are missing.
    vx::test::ensureFirebirdEnvironment();
    QTemporaryDir programDir;
    const QString copy = programDir.path() + "/VireonixHub";
    // QFile::copy takes over the permissions, so the copy can be executed.
    ASSERT_TRUE(QFile::copy(vx::programFilePath("VireonixHub"), copy));
    vx::test::FirebirdTestDatabase db;
    // The file name has to be the one db.args() refers to, because the check below opens the
    // database through it. The working folder is the copy's own, so a relative path does not lead
    // to the installed Resources either.
    const HubRun run = runHub({"createsilent", "firebird", db.folder(), "vireonix_test.FDB"}, copy, programDir.path());
    EXPECT_EQ(run.exitCode, 255) << run.output.toStdString();
    EXPECT_TRUE(hubLogs().contains("DatabaseLayoutCreator_2_2::DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: "
                                   "unable to create default montages."))
        << hubLogs().toStdString();
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(db.args(), "Check", false));
    // The file can be opened, yet the check must not report it as current: a creation that stopped
    // halfway may not pass for a usable database.
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckForeign);
}

TEST(CreationProgram, MySqlTwiceWithThePasswordInTheEnvironmentAndADeadServer)
{
    QString skip;
    // Without the server's binaries the test is skipped, not failed; the reason goes into the test
    // report.
    if (!vx::test::MariaDbServer::binariesAvailable(&skip))
        GTEST_SKIP() << skip.toStdString();
    QString error;
    const std::unique_ptr<vx::test::MariaDbServer> started = startPrivateMariaDb(&error);
    ASSERT_TRUE(started) << error.toStdString();
    // Only a reference: started owns the server and keeps it alive until the test ends.
    vx::test::MariaDbServer& server = *started;
    const QString name = vx::test::MariaDbServer::uniqueName("hub");
    // The empty database has to exist before the run, since the program only fills it.
    ASSERT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
    const DBConnectionArgs args = server.args(name);

    // The password travels in VIREONIX_DB_PASSWORD, which runHub sets for the child process alone.
    const HubRun ok = runHub({"createsilent", "mysql", args.host, args.port, args.user, "", name}, vx::programFilePath("VireonixHub"),
                          vx::programFolder(), args.password);
    ASSERT_EQ(ok.exitCode, 0) << ok.output.toStdString() << hubLogs().toStdString();
    // The MySQL counterpart of firebirdObjects: every table with its row count, then one entry per
    // indexed column. It opens a new connection on each call and so reads what the latest run left
    // behind.
    auto catalogue = [&args, &name] {
        DatabaseConn conn;
        EXPECT_TRUE(conn.openDatabase(args, "Check", false));
        EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent);
        QStringList out;
        QSqlQuery query(conn.database);
        QString error;
        EXPECT_TRUE(conn.executeSelectQuery("SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES WHERE "
                                            "TABLE_SCHEMA = '" + name + "' ORDER BY 1",
                                            query, error));
        // The names are collected first because the loop below reuses the same query object, and a
        // new statement discards the result being read.
        QStringList tables;
        while (query.next())
            tables << query.value(0).toString();
        for (const QString& table : tables) {
            // Counts the rows exactly; TABLE_ROWS in the catalogue is only an estimate for InnoDB
            // tables.
            EXPECT_TRUE(conn.executeSelectQuery("SELECT COUNT(*) FROM " + table, query, error));
            out << table + " " + (query.next() ? query.value(0).toString() : "?");
        }
        // ORDER BY 1 sorts by the joined text, so the lists of two calls can be compared entry by
        // entry.
        EXPECT_TRUE(conn.executeSelectQuery("SELECT CONCAT(TABLE_NAME, ' ', INDEX_NAME, ' ', COLUMN_NAME) FROM "
                                            "information_schema.STATISTICS WHERE TABLE_SCHEMA = '" + name + "' ORDER BY 1",
                                            query, error));
        while (query.next())
            out << query.value(0).toString();
        return out;
    };
    const QStringList before = catalogue();
    EXPECT_TRUE(before.contains("vireonix_markerTypes 10"));
    const HubRun again = runHub({"createsilent", "mysql", args.host, args.port, args.user, "", name},
                                vx::programFilePath("VireonixHub"), vx::programFolder(), args.password);
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    // The run on a filled database has to succeed and leave tables, row counts and indices as they
    // were.
    EXPECT_EQ(catalogue(), before);

    // Listening without a port number lets the system pick a free one. After the close nothing
    // listens there, so a connection to it is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString deadPort = QString::number(probe.serverPort());
    probe.close();
    const HubRun dead = runHub({"createsilent", "mysql", args.host, deadPort, args.user, "", name},
                            vx::programFilePath("VireonixHub"), vx::programFolder(), args.password);
    EXPECT_EQ(dead.exitCode, 255) << dead.output.toStdString();
    EXPECT_TRUE(hubLogs().contains("createDatabase: Unable to create database " + args.host));
    // The failure has to reach the terminal as well as the log, so whoever started the program
    // sees it without opening a file.
    EXPECT_TRUE(dead.output.contains("createDatabase: Unable to create database " + args.host)) << dead.output.toStdString();

    // The server makes no database itself: the terminal says so and what to do.
    const QString missing = vx::test::MariaDbServer::uniqueName("absent");
    const HubRun absent = runHub({"createsilent", "mysql", args.host, args.port, args.user, "", missing},
                                 vx::programFilePath("VireonixHub"), vx::programFolder(), args.password);
    EXPECT_EQ(absent.exitCode, 255);
    // These are the server's own words, passed on; the next check covers the advice that the
    // program adds.
    EXPECT_TRUE(absent.output.contains("Unknown database")) << absent.output.toStdString();
    EXPECT_TRUE(absent.output.contains("The database " + missing + " must exist on the server: create it there first"))
        << absent.output.toStdString();
    // Covers the successful runs too, since hubLogs gathers every log in the folder.
    EXPECT_FALSE(hubLogs().contains(args.password));
    EXPECT_FALSE(absent.output.contains(args.password));
}

TEST(CreationProgram, StartsWithoutADisplay)
{
    vx::test::ensureFirebirdEnvironment();
    // No display at all, then one that cannot be reached. (The distributor's own start without a
    // display is a test of the distributor.)
    // ":65001": no X server listens there (Xvfb of other tests picks low free numbers).
    for (const QString& display : {QString(), QString(":65001")}) {
        // Names the display value in a failure message, so it is clear which pass of the loop
        // failed.
        SCOPED_TRACE(display.toStdString());
        // A first argument without "create" creates nothing and ends with 0.
        QTemporaryDir dir;
        const HubRun other = runHub({"start", "firebird", dir.path() + "/", "None.FDB"}, vx::programFilePath("VireonixHub"),
                                    vx::programFolder(), {}, display);
        // QApplication aborts the process when its platform plugin cannot start. An end without a
        // crash therefore shows that main chose a platform that works without a display.
        EXPECT_FALSE(other.crashed);
        EXPECT_EQ(other.exitCode, 0) << other.output.toStdString();
        EXPECT_TRUE(QDir(dir.path()).isEmpty());

        // The interactive form cannot ask: a clear message and a failure code, nothing created.
        const HubRun interactive = runHub({"create", "firebird", dir.path() + "/", "Asked.FDB"},
                                          vx::programFilePath("VireonixHub"), vx::programFolder(), {}, display);
        EXPECT_FALSE(interactive.crashed);
        // main returns -1 for this before it calls the database creation, which is why the folder
        // stays empty.
        EXPECT_EQ(interactive.exitCode, 255) << interactive.output.toStdString();
        EXPECT_TRUE(interactive.output.contains("the interactive database-creation mode needs a display"))
            << interactive.output.toStdString();
        EXPECT_TRUE(QDir(dir.path()).isEmpty());

        // The silent form runs as before.
        const HubRun silent = runHub({"createsilent", "firebird", dir.path() + "/", "Silent.FDB"},
                                     vx::programFilePath("VireonixHub"), vx::programFolder(), {}, display);
        // This run comes last because it fills the folder that both earlier checks need empty.
        // Each pass has its own temporary folder, so the second display value starts empty again.
        EXPECT_EQ(silent.exitCode, 0) << silent.output.toStdString() << hubLogs().toStdString();
        EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Silent.FDB"));
    }
}
