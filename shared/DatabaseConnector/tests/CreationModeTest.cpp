// The connector's creation path: what it does with the creation program's output, and how it
// treats a layout that an earlier creation left without its version table.
#include "ConnectorTestSupport.h"

#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>
#include <platform/Folders.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using vx::test::FirebirdTestDatabase;
using vx::test::LogCapture;
using vx::test::run;

namespace {

// Sends this process's own standard output and error into a file for the life of the object.
class OwnChannelsToFile
{
public:
    // Works on descriptors 1 and 2 rather than on the C++ streams, so text from a child process
    // that inherits the channels lands in the file as well.
    explicit OwnChannelsToFile(const QString& path)
        : m_path(path)
    {
        // Text still waiting in the stdio buffers belongs to the time before the switch. Without
        // this flush it would be written into the file later and count as output of the captured
        // stretch.
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedErr = ::dup(STDERR_FILENO);
        // One open file serves both channels, so they share one write position and neither
        // overwrites the other's text. O_TRUNC drops what an earlier run may have left.
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    // Covers the case where a test leaves early. After an explicit restore() this second call
    // finds the saved descriptors at -1 and moves nothing.
    ~OwnChannelsToFile() { restore(); }
    // Puts the channels back and answers what was written meanwhile.
    QByteArray restore()
    {
        if (m_savedOut >= 0) {
            // Flushed while the channels still point at the file. Done after the dup2 calls,
            // buffered text would go to the real output and be absent from the answer.
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_savedOut, STDOUT_FILENO);
            ::dup2(m_savedErr, STDERR_FILENO);
            ::close(m_savedOut);
            ::close(m_savedErr);
            m_savedOut = m_savedErr = -1;
        }
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

private:
    QString m_path;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

// Runs a copy of the creation program that has no Resources folder beside it: the default
// montages are missing, so its creation stops after the tables and before the version table.
int runCreationWithoutResources(const QStringList& arguments, const QString& password, QString* output)
{
    // Declared before the process and so destroyed after it: a program still running after the
    // timeout is killed by QProcess before its folder is removed.
    QTemporaryDir programDir;
    const QString copy = programDir.path() + "/VireonixHub";
    if (!QFile::copy(vx::programFilePath("VireonixHub"), copy))
        return -100;
    // Negative results mean that there is no exit code to report: -100 the copy failed, -101 the
    // program did not start or ran longer than 90 seconds, -102 it crashed. Real exit codes are 0
    // to 255 here, so the two cannot be confused.
    QProcess process;
    process.setProgram(copy);
    process.setArguments(arguments);
    process.setWorkingDirectory(programDir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment is inherited, so a password set outside the test would otherwise reach the
    // program. With an empty password the variable stays absent.
    environment.remove(DatabaseConn::PasswordEnvironmentVariable);
    if (!password.isEmpty())
        environment.insert(DatabaseConn::PasswordEnvironmentVariable, password);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted() || !process.waitForFinished(90000))
        return -101;
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -102;
}

// Answers -1 when the table cannot be read, so an expected 0 also proves that the table exists.
int count(DatabaseConn& conn, const QString& table)
{
    QSqlQuery query(conn.database);
    QString error;
    if (!conn.executeSelectQuery("SELECT COUNT(*) FROM " + table, query, error) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// The creation stopped part-way is seen as incomplete; the connector's own creation path then
// completes it with the real creation program, which finds its montage file again.
void expectInterruptedCreationCompleted(const DBConnectionArgs& args, const QStringList& creationArguments)
{
    QString output;
    ASSERT_EQ(runCreationWithoutResources(creationArguments, args.password, &output), 255) << output.toStdString();
    {
        // The block ends this connector's life before the creation path starts on the same
        // database.
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(args, "Interrupted", false)) << conn.lastErrorText().toStdString();
        LogCapture log;
        EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckForeign) << "not usable as it is";
        EXPECT_TRUE(log.contains("DatabaseConn::checkDB() - Incomplete Vireonix database: the layout has no version "
                                 "table.",
                                 QtWarningMsg))
            << log.joined().toStdString();
        EXPECT_FALSE(log.contains("Not an Vireonix database")) << log.joined().toStdString();
        EXPECT_EQ(count(conn, "vireonix_markerTypes"), 10) << "the tables of the first run are there";
        EXPECT_EQ(count(conn, "vireonix_montages"), 0);
    }

    // The program name is static and outlives a single test, so it is set here instead of relying
    // on what ran before.
    DatabaseConn::setCreationProgramName("VireonixHub");
    DatabaseConn creator;
    EXPECT_EQ(creator.createDatabase(args, "VireonixDefaultMontages.xml"), 0) << creator.lastErrorText().toStdString();

    // A new connector, so the checks read what is stored and not something the creating one
    // remembers.
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, "Completed", false));
    EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckCurrent) << conn.lastErrorText().toStdString();
    EXPECT_EQ(conn.readDBVersion(), "2.2");
    EXPECT_EQ(count(conn, "vireonix_markerTypes"), 10) << "defaults are not written twice";
    EXPECT_GT(count(conn, "vireonix_montages"), 0);
    EXPECT_EQ(count(conn, "vireonix_dbVersion"), 1);
}

} // namespace

TEST(CreationMode, ProgramOutputIsLoggedAndKeptOffTheCallersChannels)
{
    FirebirdTestDatabase db;
    vx::test::FakeHub hub(db.folder() + "hub.txt");
    LogCapture log;
    DatabaseConn conn;
    OwnChannelsToFile channels(db.folder() + "own-output.txt");
    const int created = conn.createDatabase(db.args(), QString());
    // Restored before the first check, so that failure messages of the test itself reach the real
    // output.
    const QByteArray own = channels.restore();
    EXPECT_EQ(created, 0) << conn.lastErrorText().toStdString();
    ASSERT_TRUE(hub.ran());
    EXPECT_FALSE(own.contains("FakeVireonixHub")) << own.toStdString();
    EXPECT_TRUE(log.contains("DatabaseConn::runCreationProgram() - output of FakeVireonixHub:", QtInfoMsg))
        << log.joined().toStdString();
    EXPECT_TRUE(log.contains("FakeVireonixHub: standard output"));
    EXPECT_TRUE(log.contains("FakeVireonixHub: standard error"));

    // A failed run logs its output as a warning beside the failure.
    FirebirdTestDatabase failing;
    hub.setExitCode(4);
    hub.setVersion("none");
    // Drops the first run's messages, which hold the same program texts and could satisfy the
    // check below.
    log.clear();
    OwnChannelsToFile again(failing.folder() + "own-output.txt");
    const int failed = conn.createDatabase(failing.args(), QString());
    const QByteArray ownAgain = again.restore();
    EXPECT_EQ(failed, -1);
    EXPECT_FALSE(ownAgain.contains("FakeVireonixHub")) << ownAgain.toStdString();
    EXPECT_TRUE(log.contains("FakeVireonixHub: standard error", QtWarningMsg)) << log.joined().toStdString();
}

TEST(CreationMode, OnlyTablesOfOursWithoutVersionAreCompletedOthersStayForeign)
{
    struct Case
    {
        const char* name;
        QStringList tables;
        bool ours;
        int created;
    };
    // One table without the prefix is enough to make a database foreign, as in "mixed". Firebird
    // stores unquoted names in upper case, so the prefix has to be recognised whatever its case.
    const Case cases[] = {
        {"ours", {"vireonix_patients", "VIREONIX_MARKERS"}, true, 0},
        {"mixed", {"vireonix_patients", "orders"}, false, DatabaseConn::CheckForeign},
        {"foreign", {"patients"}, false, DatabaseConn::CheckForeign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirebirdTestDatabase db;
        vx::test::FakeHub hub(db.folder() + "hub.txt");
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args(), QString("Incomplete_") + c.name, false));
        for (const QString& table : c.tables)
            ASSERT_EQ(run(conn, "CREATE TABLE " + table + " (id INTEGER)"), "");
        LogCapture log;
        // The code is CheckForeign for all three cases. Only the log text tells an incomplete
        // layout from a foreign one, and createDatabase then treats the two differently.
        EXPECT_EQ(conn.checkDB(), DatabaseConn::CheckForeign);
        EXPECT_EQ(log.contains("DatabaseConn::checkDB() - Not an Vireonix database.", QtCriticalMsg), !c.ours);
        EXPECT_EQ(log.contains("DatabaseConn::checkDB() - Incomplete Vireonix database", QtWarningMsg), c.ours);
        conn.closeDatabase();
        EXPECT_EQ(conn.createDatabase(db.args(), QString()), c.created) << conn.lastErrorText().toStdString();
        // The program may run only where completion is expected; a foreign database must be
        // refused before it starts.
        EXPECT_EQ(hub.ran(), c.created == 0);
    }
}

TEST(CreationMode, InterruptedFirebirdCreationIsCompletedThroughTheCreationMode)
{
    FirebirdTestDatabase db;
    expectInterruptedCreationCompleted(db.args(), {"createsilent", "firebird", db.folder(), "vireonix_test.FDB"});
}

TEST(CreationMode, InterruptedMariaDbCreationIsCompletedThroughTheCreationMode)
{
    VX_REQUIRE_MARIADB(server);
    // A name of its own keeps this run apart from other databases on the same server.
    const QString name = vx::test::MariaDbServer::uniqueName("incomplete");
    ASSERT_TRUE(server.createDatabase(name));
    const DBConnectionArgs args = server.args(name);
    expectInterruptedCreationCompleted(args, {"createsilent", "mysql", args.host, args.port, args.user, "", name});
}
