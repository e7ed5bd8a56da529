/*
 * Starts the built Schemashift program as a child process and compares its exit code, its output
 * and its effect on Firebird and MariaDB databases with what is expected. The migration tests
 * prepare a source and a target, fill the source, record its rows with rowsOf, run the console and
 * then read both databases again. Passwords reach the child through environment variables, the
 * rest through its arguments. A -1 returned from the program's main shows up here as 255, since a
 * POSIX exit status keeps the low eight bits.
 */
#include "MigrationTestSupport.h"

#include <platform/Folders.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>

#include <csignal>

using namespace vx::test;

namespace {

// Result of one child process. The start value -2 of exitCode stays when the program did not start
// or end in time; a POSIX exit status lies between 0 and 255, so it cannot be taken for a real
// one.
struct ConsoleRun {
    int exitCode = -2;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// Starts from the environment of the test process, so the child keeps its search paths, and adds a
// password only where one is given. Without arguments it is a plain copy, for runs that need no
// password.
QProcessEnvironment environment(const DBConnectionArgs* source = nullptr, const DBConnectionArgs* target = nullptr)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (source && !source->password.isEmpty())
        env.insert(QStringLiteral("VIREONIX_SOURCE_DB_PASSWORD"), source->password);
    if (target && !target->password.isEmpty())
        env.insert(QStringLiteral("VIREONIX_TARGET_DB_PASSWORD"), target->password);
    return env;
}

// Runs the program to its end and collects both streams. Ten seconds are allowed for the start and
// timeoutMs for the rest; the default environment() is built anew at each call that leaves it out.
ConsoleRun schemashift(const QStringList& arguments, const QProcessEnvironment& env = environment(), int timeoutMs = 180000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(vx::programFilePath(QStringLiteral("Schemashift")), arguments);
    ConsoleRun run;
    // A child that is too slow is killed and given five seconds to go, so that it does not keep
    // working on databases that later steps open.
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "did not end in time";
        return run;
    }
    run.exitCode = process.exitCode();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A database description of the console (the password travels in the environment).
QString describe(const DBConnectionArgs& args)
{
    if (args.isFirebird())
        return QStringLiteral("firebird;") + args.firebirdFilePath();
    // Host db1, port 3306, database eeg and user tester give mysql;db1;3306;eeg;tester; where the
    // last semicolon leaves an empty field after the user. The arg overload with several strings
    // replaces all markers in one pass, so a %1 inside a name is not replaced again.
    return QStringLiteral("mysql;%1;%2;%3;%4;").arg(args.host, args.port, args.databaseName, args.user);
}

int count(MigrationDatabase& db, const QString& table)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

const QStringList kTables{"vireonix_patients", "vireonix_fileassociations", "vireonix_SessionsWorkedUp",
                          "vireonix_markers",  "vireonix_aEEGResults",     "vireonix_Freqtrend",
                          "vireonix_markerTypes", "vireonix_montages",     "vireonix_globalSettings",
                          "vireonix_transactionLog"};

// Takes a picture of the tables in kTables that can be compared with ==. Sorting the rows makes it
// independent of the order in which the database returns them, which may differ between two reads
// of the same data. Changes to tables outside the list go unnoticed.
std::map<QString, QStringList> rowsOf(MigrationDatabase& db)
{
    std::map<QString, QStringList> rows;
    for (const QString& table : kTables) {
        QStringList canonical = canonicalRows(db.connection(), table);
        canonical.sort();
        rows[table] = canonical;
    }
    return rows;
}

// Replaces the connection by a new one under another name, so that what follows is read through a
// connection opened after the child's work. ASSERT_TRUE needs a void function; a failure ends this
// helper but not the calling test.
void reopen(MigrationDatabase& db, const char* name)
{
    db.connection().closeDatabase();
    ASSERT_TRUE(db.connection().openDatabase(db.args(), QString::fromLatin1(name), true));
}

std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace

TEST(Schemashift, DbVersionPrintsTheLayoutsAndMigratesNothing)
{
    const QByteArray expected = "The compatible database layout versions are: 2.0, 2.1, 2.2\n";
    ConsoleRun run = schemashift({QStringLiteral("-dbversion")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, expected);

    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, MigrationBackend::Firebird, QStringLiteral("2.1"));
    VX_PREPARE_MIGRATION_DATABASE(target, MigrationBackend::Firebird, QString());
    // The second run adds a complete copy command and the other spelling of the option. The target
    // must still be empty afterwards, which shows that the version query wins over the migration.
    run = schemashift({QStringLiteral("--dbversion"), QStringLiteral("-patients"), QStringLiteral("all"),
                       QStringLiteral("-source"), describe(source->args()), QStringLiteral("-target"),
                       describe(target->args()), QStringLiteral("-copy")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(target->connection().checkDB(), DatabaseConn::CheckEmpty);
}

TEST(Schemashift, HelpShowsTheDescriptionAndTheOptions)
{
    const ConsoleRun run = schemashift({QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0);
    const QByteArray description = "\nTransfers database entries created by Vireonix from a source database into a "
                                   "target database.\n"
                                   "                                               \n"
                                   "     * Option values shall be surrounded by double quotes \"\"\n"
                                   "     * Multiple option values shall be separated with semicolon \";\"\n"
                                   "     * Options shall start either with -[option] or with --[option]\n\nOptions:\n";
    EXPECT_TRUE(run.out.contains(description)) << text(run.out);
    EXPECT_TRUE(run.out.contains("--dbversion")) << text(run.out);
    EXPECT_TRUE(run.out.contains("Show the database version supported by the tool")) << text(run.out);
    for (const char* option : {"--patients", "--pathprefix", "--source", "--target", "--copy", "--move"})
        EXPECT_TRUE(run.out.contains(option)) << option;
    const ConsoleRun version = schemashift({QStringLiteral("-v")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("Schemashift 2.2.0\n"));
}

// Command lines the console refuses: the option parser's own errors end with 1, the
// migration options' with 255 and their text on standard error, without a line end.
TEST(Schemashift, RefusedCommandLinesEndWithTheirMessage)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* error; // exact, or the beginning for the parser's own
        bool exact;
    };
    // In the first two cases a required option is missing. The third stops inside
    // QCommandLineParser, hence exit code 1. The fourth has complete options and fails on reading
    // the source.
    const Case cases[] = {
        {{"-source", "firebird;/nowhere/a.FDB", "-target", "firebird;/nowhere/b.FDB", "-copy"}, 255,
         "Parameter 'patients' needs to be set. Use --help to get more information.", true},
        {{"-patients", "all", "-source", "firebird;/nowhere/a.FDB", "-copy"}, 255,
         "Parameter target is an obligatory parameter. Use --help to get more information.", true},
        {{"-unknown"}, 1, "Unknown option 'unknown'.", false},
        // The suite's log lines come first on standard error; the message is the last text.
        {{"-patients", "all", "-source", "firebird;<damaged>", "-target", "firebird;/nowhere/b.FDB", "-copy"},
         255, "\nCould not read the schema version from the source database", false},
    };
    // A source file that is no database.
    QTemporaryDir folder;
    const QString damaged = folder.filePath(QStringLiteral("damaged.FDB"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096);
    // Closed before the loop, so that buffered bytes are written out when the child opens the
    // file. The folder object lives until the end of the test and then removes the directory.
    file.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QStringList arguments = c.arguments;
        // The path of the temporary folder is known only at run time, so the table holds a
        // placeholder; arguments without it stay as they are.
        arguments.replaceInStrings(QStringLiteral("<damaged>"), damaged);
        const ConsoleRun run = schemashift(arguments);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.exact)
            EXPECT_EQ(text(run.err), std::string(c.error));
        else
            EXPECT_TRUE(run.err.contains(c.error)) << text(run.err);
        if (c.exitCode == 255)
            EXPECT_FALSE(run.err.endsWith('\n')) << text(run.err);
        EXPECT_TRUE(run.out.isEmpty()) << text(run.out);
    }
}

// Real data through the console: a layout 2.1 database into a new 2.2 database on Firebird,
// on MariaDB and across; every patient arrives, the progress ends with the post-processing
// and the source stays as it was. A failed step names its layout on standard error.
TEST(Schemashift, CopiesBetweenBackEndsAndReportsAFailedStep)
{
    const std::pair<MigrationBackend, MigrationBackend> routes[] = {
        {MigrationBackend::Firebird, MigrationBackend::Firebird},
        {MigrationBackend::MariaDb, MigrationBackend::MariaDb},
        {MigrationBackend::Firebird, MigrationBackend::MariaDb},
        {MigrationBackend::MariaDb, MigrationBackend::Firebird},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(std::string(route.first == MigrationBackend::Firebird ? "Firebird" : "MariaDB") + " to "
                     + (route.second == MigrationBackend::Firebird ? "Firebird" : "MariaDB"));
        std::unique_ptr<MigrationDatabase> source, target;
        VX_PREPARE_MIGRATION_DATABASE(source, route.first, QStringLiteral("2.1"));
        VX_PREPARE_MIGRATION_DATABASE(target, route.second, QString());
        MigrationFixture fixture;
        QString error;
        // Filled before the rows are recorded. A failure here ends the whole test, not just this
        // route.
        ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 30, 12)) << error.toStdString();
        const auto before = rowsOf(*source);
        const QStringList arguments{QStringLiteral("-p"),      QStringLiteral("all"), QStringLiteral("-source"),
                                    describe(source->args()), QStringLiteral("-target"), describe(target->args()),
                                    QStringLiteral("-copy")};
        const ConsoleRun run = schemashift(arguments, environment(&source->args(), &target->args()));
        EXPECT_EQ(run.exitCode, 0) << text(run.err);
        EXPECT_TRUE(run.out.endsWith("Post processing finished successfully.\n")) << text(run.out.right(300));
        EXPECT_TRUE(run.out.contains("Start to migrate patient ")) << text(run.out);
        EXPECT_EQ(rowsOf(*source), before);
        reopen(*target, "SchemashiftTarget");
        EXPECT_EQ(count(*target, QStringLiteral("vireonix_patients")), 3);
        EXPECT_EQ(count(*target, QStringLiteral("vireonix_markers")), count(*source, QStringLiteral("vireonix_markers")));
        EXPECT_EQ(count(*target, QStringLiteral("vireonix_aEEGResults")),
                  count(*source, QStringLiteral("vireonix_aEEGResults")));

        // The same patients again: refused, nothing changes.
        const auto targetBefore = rowsOf(*target);
        DBConnectionArgs copyAsSource = target->args();
        QStringList again = arguments;
        again[3] = describe(source->args());
        // The target now holds these patients, so the same command must fail. The message names
        // 2.1, the layout the source was prepared with, and both databases are compared with their
        // state before this run.
        const ConsoleRun refused = schemashift(again, environment(&source->args(), &copyAsSource));
        EXPECT_EQ(refused.exitCode, 255);
        EXPECT_TRUE(refused.err.startsWith("Error while migrating from schema version 2.1: ")) << text(refused.err);
        EXPECT_EQ(rowsOf(*target), targetBefore);
        EXPECT_EQ(rowsOf(*source), before);
    }
}

// A run killed in the middle of a patient leaves the source as it was and no patient in the
// target; run again into a fresh target it gives the full result in time.
TEST(Schemashift, AKilledRunLosesNothingAndARerunCompletes)
{
    for (const MigrationBackend backend : {MigrationBackend::Firebird, MigrationBackend::MariaDb}) {
        SCOPED_TRACE(backend == MigrationBackend::Firebird ? "Firebird" : "MariaDB");
        std::unique_ptr<MigrationDatabase> source, target, fresh;
        VX_PREPARE_MIGRATION_DATABASE(source, backend, QStringLiteral("2.1"));
        VX_PREPARE_MIGRATION_DATABASE(target, backend, QString());
        VX_PREPARE_MIGRATION_DATABASE(fresh, backend, QString());
        MigrationFixture fixture;
        QString error;
        ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 1500, 200)) << error.toStdString();
        // Every session of a moved patient must arrive.
        source->exec(QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'OtherPlugin'"));
        const auto before = rowsOf(*source);
        // Builds the command for a given target, so that the killed run and the repeated run
        // differ in the target alone. With -move the patients leave the source when the run
        // succeeds, so a kill in the middle must not have removed them yet.
        auto arguments = [&](const MigrationDatabase& into) {
            return QStringList{QStringLiteral("-patients"), QStringLiteral("all"), QStringLiteral("-source"),
                               describe(source->args()), QStringLiteral("-target"), describe(into.args()),
                               QStringLiteral("-move")};
        };

        // No attachment of ours while the run is killed: an embedded engine killed inside the shared
        // lock table leaves its mutex held for every other process attached to the same files, and
        // the first attachment after the kill starts the table afresh.
        source->connection().closeDatabase();
        target->connection().closeDatabase();
        fresh->connection().closeDatabase();
        QProcess process;
        process.setProcessEnvironment(environment(&source->args(), &target->args()));
        process.start(vx::programFilePath(QStringLiteral("Schemashift")), arguments(*target));
        ASSERT_TRUE(process.waitForStarted(10000));
        QByteArray seen;
        QElapsedTimer timer;
        timer.start();
        // Collects output until the child reports that it has begun to write a patient. Each pass
        // waits at most 100 ms, and the loop also ends when the child stops or two minutes have
        // passed; the assertion below fails in those cases. It relies on the console flushing each
        // line, as otherwise the marker could sit in a buffer.
        while (!seen.contains("Start writing patient ") && timer.elapsed() < 120000
               && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
        }
        ASSERT_TRUE(seen.contains("Start writing patient ")) << text(seen) << text(process.readAllStandardError());
        ::kill(pid_t(process.processId()), SIGKILL);
        // SIGKILL gives the child no chance to clean up or roll back, so what it had not committed
        // is left to the database to undo. The process must be gone before the databases are
        // opened again.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_FALSE(seen.contains("Post processing finished successfully.")) << "the run ended before the kill";

        reopen(*source, "SchemashiftKilledSource");
        EXPECT_EQ(rowsOf(*source), before);
        reopen(*target, "SchemashiftKilledTarget");
        EXPECT_EQ(count(*target, QStringLiteral("vireonix_patients")), 0);

        QElapsedTimer rerun;
        rerun.start();
        // The tighter limit of 120000 ms, in place of the default 180000, makes a rerun that is
        // held up fail the test.
        const ConsoleRun run = schemashift(arguments(*fresh), environment(&source->args(), &fresh->args()), 120000);
        EXPECT_EQ(run.exitCode, 0) << text(run.err);
        reopen(*fresh, "SchemashiftFreshTarget");
        EXPECT_EQ(count(*fresh, QStringLiteral("vireonix_patients")), 3);
        EXPECT_EQ(count(*fresh, QStringLiteral("vireonix_aEEGResults")), 1502);
        EXPECT_EQ(count(*source, QStringLiteral("vireonix_patients")), 0);
    }
}

// A target that does not keep what the run wrote into it (here a trigger re-points a marker to
// no session, as a dropped and reconnected connection did): the move ends with 255 once the
// committed rows are read back and counted, and the source stays as it was.
TEST(Schemashift, AMoveWhoseTargetHoldsOtherRowsEndsWith255AndKeepsTheSource)
{
    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, MigrationBackend::Firebird, QStringLiteral("2.2"));
    // Prepared with a layout rather than empty, because the trigger needs an existing
    // vireonix_markers table.
    VX_PREPARE_MIGRATION_DATABASE(target, MigrationBackend::MariaDb, QStringLiteral("2.2"));
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 8, 6)) << error.toStdString();
    source->exec(QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'OtherPlugin'"));
    // A marker whose comment starts with 'marker 1 of ' is stored with session 0, while 'marker 2
    // of ...' and 'marker 10 of ...' keep theirs. The insert itself succeeds, so the difference
    // shows when the rows are read back. Without the trigger the test would prove nothing, hence
    // the ASSERT on an empty error text.
    ASSERT_EQ(target->exec(QStringLiteral("CREATE TRIGGER vx_repoint BEFORE INSERT ON vireonix_markers FOR EACH ROW "
                                          "SET NEW.sessionWorkUpID = IF(NEW.comment LIKE 'marker 1 of %', 0, "
                                          "NEW.sessionWorkUpID)")),
              QString());
    const auto before = rowsOf(*source);
    source->connection().closeDatabase();

    const ConsoleRun run = schemashift({QStringLiteral("-p"), QStringLiteral("all"), QStringLiteral("-source"),
                                        describe(source->args()), QStringLiteral("-target"), describe(target->args()),
                                        QStringLiteral("-move")},
                                       environment(&source->args(), &target->args()));
    EXPECT_EQ(run.exitCode, 255) << text(run.out.right(300));
    EXPECT_TRUE(run.err.contains("The target database does not hold what the migration wrote into it: patient "))
        << text(run.err);
    EXPECT_TRUE(run.err.contains("rows of vireonix_markers written")) << text(run.err);
    reopen(*source, "SchemashiftCountedSource");
    // A move takes patients out of the source, so the target has to be verified before that; equal
    // rows here show that it was.
    EXPECT_EQ(rowsOf(*source), before);
}
