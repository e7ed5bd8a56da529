/*
 * Tests the configuration reader directly and the watchdog as a real process. For the latter,
 * copies of a small test program take the names of the watched programs in a temporary folder. The
 * test follows what happens from outside, through the process list, the watchdog's log and files
 * left beside the programs. Its steps build on each other: greetings are counted over the whole
 * run, and the final log checks expect exactly one kill before the stop.
 */
#include <watchdog/Watchdog.h>

#include <platform/Folders.h>
#include <platform/LocalPipe.h>
#include <testsupport/ProcessGuard.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/WaitFor.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using vx::watchdog::readWatchdogConfig;
using vx::watchdog::runningCopies;
using vx::watchdog::WatchdogConfig;

namespace {

// The old file is removed first because QFile::copy() does not overwrite an existing one.
bool copyProgram(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// Reads the files anew on each call, so it can be polled inside waitFor().
QString watchdogLog()
{
    return vx::test::readJoinedFiles(vx::machineDataFolder() + QStringLiteral("/Velk/Log"), QStringLiteral("Watchdog*.log"));
}

} // namespace

TEST(WatchdogConfig, ReadsTheToolsFormatAndRefusesDamagedFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("watchdog.ini");
    struct Case
    {
        const char* name;
        QByteArray content;
        bool ok;
    };
    // The accepted case has spaces in its paths and no line break at its end. Among the refused
    // ones, "empty lists" has all three keys and fails only at the pairing check, while "5s" fails
    // at the number conversion.
    const Case cases[] = {
        {"as written", "WatchedAppPaths=/opt/v x/Fetchwell;/opt/v x/Taskwarden\nWatchedAppNames=Fetchwell;Taskwarden\n"
                       "CheckPeriod=5000",
         true},
        {"no period", "WatchedAppPaths=/a/Fetchwell\nWatchedAppNames=Fetchwell\n", false},
        {"lists differ", "WatchedAppPaths=/a/Fetchwell;/a/Taskwarden\nWatchedAppNames=Fetchwell\nCheckPeriod=5000", false},
        {"period not a number", "WatchedAppPaths=/a/Fetchwell\nWatchedAppNames=Fetchwell\nCheckPeriod=5s", false},
        {"period zero", "WatchedAppPaths=/a/Fetchwell\nWatchedAppNames=Fetchwell\nCheckPeriod=0", false},
        {"empty lists", "WatchedAppPaths=\nWatchedAppNames=\nCheckPeriod=5000", false},
        {"binary noise", QByteArray("\x01\x02\xff=\n\n==", 8), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vx::test::writeFile(file, c.content));
        WatchdogConfig config;
        QString error;
        EXPECT_EQ(readWatchdogConfig(file, config, error), c.ok) << c.name;
        // The error text has to be set exactly when the file is refused.
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name << ": " << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(config.paths, QStringList({"/opt/v x/Fetchwell", "/opt/v x/Taskwarden"}));
            EXPECT_EQ(config.names, QStringList({"Fetchwell", "Taskwarden"}));
            EXPECT_EQ(config.checkPeriodMs, 5000);
        }
    }
    // A file that cannot be opened is refused before any key is looked for.
    WatchdogConfig config;
    QString error;
    EXPECT_FALSE(readWatchdogConfig(dir.filePath("missing.ini"), config, error));
}

// The real watchdog in a program folder of its own, with stand-ins as Fetchwell and Taskwarden.
TEST(Watchdog, KeepsItsProgramsRunningServesTheirPipesAndEndsThemOnSigterm)
{
    vx::test::TempDataFolder data;
    vx::test::ProcessGuard guard;
    QTemporaryDir programs;
    QTemporaryDir elsewhere;
    // The watchdog resolves its folder before logging it. A temporary path that leads through a
    // symbolic link would not match the log text expected below, so the resolved form is used
    // throughout.
    const QString folder = QDir(programs.path()).canonicalPath();
    // The watchdog is copied as well, since it accepts only programs from its own program folder.
    ASSERT_TRUE(copyProgram(vx::programFilePath("Watchdog"), folder + "/Watchdog"));
    ASSERT_TRUE(copyProgram(vx::programFilePath("WatchedStandIn"), folder + "/Fetchwell"));
    ASSERT_TRUE(copyProgram(vx::programFilePath("WatchedStandIn"), folder + "/Taskwarden"));
    // Correctly configured in every respect except its folder, so only the folder rule can refuse
    // it.
    const QString intruder = QDir(elsewhere.path()).canonicalPath() + "/Intruder";
    ASSERT_TRUE(copyProgram(vx::programFilePath("WatchedStandIn"), intruder));
    ASSERT_TRUE(vx::test::writeFile(vx::machineDataFolder() + "/Velk/watchdog.ini",
                                    ("WatchedAppPaths=" + folder + "/Fetchwell;" + folder + "/Taskwarden;" + intruder
                                     + "\nWatchedAppNames=Fetchwell;Taskwarden;Intruder\nCheckPeriod=500")
                                        .toUtf8()));

    QProcess watchdog;
    watchdog.setWorkingDirectory(folder);
    watchdog.start(folder + "/Watchdog", {});
    ASSERT_TRUE(watchdog.waitForStarted(10000));
    const QString fetchwell = folder + "/Fetchwell";
    const QString taskwarden = folder + "/Taskwarden";
    ASSERT_TRUE(vx::test::waitFor([&] { return !runningCopies(fetchwell).empty() && !runningCopies(taskwarden).empty(); },
                                  15000))
        << watchdogLog().toStdString();
    // Refusals happen in start() before the first check, so once the other two run, the absence of
    // this one is conclusive.
    EXPECT_TRUE(runningCopies(intruder).empty());
    // Counts over both programs: one greeting from each makes two.
    ASSERT_TRUE(vx::test::waitFor([&] { return watchdogLog().count("greeted on its pipe") >= 2; }, 15000))
        << watchdogLog().toStdString();
    EXPECT_TRUE(watchdogLog().contains("Intruder) is refused: only programs of " + folder + " are started."));

    // A foreign program of this user is not served on the file manager's pipe.
    {
        QLocalSocket foreign;
        // The connection comes from the test process, whose executable is not the program this
        // pipe was set up for.
        foreign.connectToServer(vx::localPipePath(QString::fromLatin1(vx::pipe::FetchwellPipeName)));
        ASSERT_TRUE(foreign.waitForConnected(2000));
        // One byte more than the token, to include its terminating zero.
        foreign.write(vx::pipe::HandshakeToken, vx::pipe::TokenLength + 1);
        foreign.waitForBytesWritten(1000);
        // The watchdog looks at its pipes only during a check, so the refusal can take a period to
        // show up in the log.
        EXPECT_TRUE(vx::test::waitFor([&] { return watchdogLog().contains("refused a peer"); }, 10000));
    }

    // A killed file manager is back within the check period and 5 s.
    const pid_t first = runningCopies(fetchwell).front();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(vx::test::waitFor(
        [&] {
            const auto now = runningCopies(fetchwell);
            // Comparing with the old process id makes sure that a new process is seen and not the
            // killed one.
            return !now.empty() && now.front() != first;
        },
        500 + 5000));
    // The third greeting comes from the restarted copy and shows that the pipe still serves a new
    // client after the previous one was killed.
    EXPECT_TRUE(vx::test::waitFor([&] { return watchdogLog().count("greeted on its pipe") >= 3; }, 10000));

    // SIGTERM: both get their stop tokens and end; the watchdog exits with 0.
    ASSERT_EQ(::kill(pid_t(watchdog.processId()), SIGTERM), 0);
    ASSERT_TRUE(watchdog.waitForFinished(30000));
    // Had SIGTERM ended the watchdog directly, QProcess would report CrashExit here.
    EXPECT_EQ(watchdog.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watchdog.exitCode(), 0) << watchdogLog().toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/Fetchwell.stopped"));
    EXPECT_TRUE(QFile::exists(folder + "/Taskwarden.stopped"));
    EXPECT_TRUE(vx::test::waitFor([&] { return runningCopies(fetchwell).empty() && runningCopies(taskwarden).empty(); },
                                  5000));
    // This text is logged before each signal stop() sends, so its absence means that the tokens
    // alone were enough.
    EXPECT_FALSE(watchdogLog().contains("did not end on its stop token"));
    EXPECT_TRUE(watchdogLog().contains(QRegularExpression("Fetchwell \\(process [0-9]+\\) ended by signal 9")));
    // Fetchwell ran twice, ended once by signal 9 and once by its token, so just one end with code
    // 0 is expected. Taskwarden ran only once.
    EXPECT_EQ(watchdogLog().count(QRegularExpression("Fetchwell \\(process [0-9]+\\) ended with exit code 0")), 1);
    EXPECT_EQ(watchdogLog().count(QRegularExpression("Taskwarden \\(process [0-9]+\\) ended with exit code 0")), 1);
}

// The file holds only the paths. The reader reports the first key it misses, in the order paths,
// names, period, so the log names WatchedAppNames although CheckPeriod is absent too. The program
// then returns 1 before a Watchdog object exists.
TEST(Watchdog, ADamagedConfigurationStartsNothing)
{
    vx::test::TempDataFolder data;
    ASSERT_TRUE(vx::test::writeFile(vx::machineDataFolder() + "/Velk/watchdog.ini", "WatchedAppPaths=/x/Fetchwell\n"));
    QProcess watchdog;
    watchdog.start(vx::programFilePath("Watchdog"), {});
    ASSERT_TRUE(watchdog.waitForFinished(15000));
    EXPECT_EQ(watchdog.exitCode(), 1);
    EXPECT_TRUE(watchdogLog().contains("has no WatchedAppNames")) << watchdogLog().toStdString();
}
