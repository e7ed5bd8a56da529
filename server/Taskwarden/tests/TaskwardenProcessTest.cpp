// The real calculation manager in a program folder of the test's own, with the real distributor,
// a scripted seizure worker and the deep-sleep stand-in, on an embedded Firebird database.
#include "TaskwardenTestSupport.h"

#include <StoreTestSupport.h>
#include <taskwarden/ProcessControl.h>
#include <vireonixservercommon/PipeReader.h>

#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QLocalSocket>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>

using vx::test::Backend;
using vx::test::StoreDatabase;

namespace {

// The greeting expected from the manager: the token and one zero byte. connectViewer compares it
// with what it reads, so the byte count there has to cover both.
QByteArray handshake()
{
    QByteArray h(vx::pipe::HandshakeToken, vx::pipe::TokenLength);
    h.append('\0');
    return h;
}

// Puts the stop token between other bytes, so a stop sent this way also shows that the manager
// finds the token inside a longer chunk. ViewerStartedRun::stop covers the bare token.
QByteArray stopAmong()
{
    return QByteArray("noise") + QByteArray(vx::pipe::StopToken, vx::pipe::TokenLength) + "tail";
}

// Gives each test a data folder, a program folder and a Firebird database of its own. SetUp does
// not start the manager, because the worker script, and mostly the recordings too, have to be in
// place before startManager.
class TaskwardenProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs; run is then null.
        ASSERT_TRUE(folder.isValid());
        db = std::make_unique<StoreDatabase>(Backend::Firebird);
        QString error;
        ASSERT_TRUE(db->prepare(&error)) << error.toStdString();
        tw::writeCommonConfig(data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini", db->args(), true,
                              QString::number(folder.distributorPort()));
        cache = data.dataFolder() + "/cache";
        QDir().mkpath(cache);
    }
    void TearDown() override
    {
        // Distributors the manager left behind end with the test.
        if (run)
            run.reset();
        // Comes after the manager has gone, so that it cannot start another distributor once these
        // are killed.
        folder.endDistributors();
    }

    // Registers a recording as a database row for this host and returns its fileassocid, the id
    // that state() takes. No file is created under the cache path; the scripted worker answers
    // from its script.
    int addFile(int patient, const QString& name, const QString& start, int calc = 0)
    {
        return db->insert(QStringLiteral("vireonix_fileassociations"),
                          {"patientID", "filepath", "startTime", "samplingRate", "channelLabels", "channelTypes",
                           "referenceLabels", "importHostName", "cacheState", "calculationState",
                           "calculationStateSleep"},
                          {patient, cache + "/" + name, start, QStringLiteral("207.03125"), QStringLiteral("KX_P,KX_C"),
                           QStringLiteral("EEG,EEG"), QStringLiteral("KX_D,KX_D"), QHostInfo::localHostName(), 2, calc, 0},
                          QStringLiteral("fileassocid"));
    }
    int state(int id)
    {
        return db->scalar("SELECT calculationState FROM vireonix_fileassociations WHERE fileassocid = ?", {id}).toInt();
    }
    QString logs() const { return tw::logsOf(data.dataFolder(), "Taskwarden"); }
    // Polls the joined logs until the text appears and returns false on timeout. An entry already
    // logged matches at once, so a test that starts several managers has to compare counts
    // instead, as the stop signal test does.
    bool waitForLog(const QString& text, int ms = 60000)
    {
        return tw::waitFor([&] { return logs().contains(text); }, ms);
    }
    // The ASSERT leaves only this helper, not the calling test; a failed start then shows up in
    // the caller's own waits as well.
    void startManager()
    {
        run = std::make_unique<tw::TaskwardenRun>(folder.filePath("Taskwarden"));
        ASSERT_TRUE(run->start());
    }
    // Connects the viewer's pipe end and checks the greeting.
    QLocalSocket* connectViewer()
    {
        // The server keeps listening between calls, so a second call takes the manager's
        // reconnection on the same pipe.
        if (!viewer.server.isListening())
            EXPECT_TRUE(viewer.listen());
        QLocalSocket* socket = viewer.accept();
        EXPECT_NE(socket, nullptr);
        // The EXPECT above does not end the helper, so a null socket has to be kept away from
        // readSome. The socket returned belongs to the server, and callers do not delete it.
        if (socket)
            EXPECT_EQ(tw::ViewerPipe::readSome(socket, 12), handshake());
        return socket;
    }
    void stopThroughPipe(QLocalSocket* socket)
    {
        socket->write(stopAmong());
        // Hands the buffered bytes to the pipe at once instead of leaving them to the event loop.
        // finish then waits up to 60 s for exit code 0.
        socket->flush();
        EXPECT_EQ(run->finish(60000), 0) << logs().right(4000).toStdString();
    }

    // Members are destroyed from last to first: run kills a manager that is still alive before the
    // pipe, the database, the program folder and finally the data folder go.
    vx::test::TempDataFolder data;
    tw::ProgramFolder folder;
    std::unique_ptr<StoreDatabase> db;
    QString cache;
    tw::ViewerPipe viewer;
    std::unique_ptr<tw::TaskwardenRun> run;
};

// No configuration is written into the fresh data folder. The manager has to log the reason there,
// end by itself with 0, and do so before its pipe thread starts.
TEST(TaskwardenStart, MissingConfigurationEndsWithZero)
{
    vx::test::TempDataFolder data;
    // A program folder of its own: one instance runs per folder, and other cases start theirs.
    tw::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    tw::TaskwardenRun run(folder.filePath("Taskwarden"));
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.finish(30000), 0);
    const QString logs = tw::logsOf(data.dataFolder(), "Taskwarden");
    EXPECT_TRUE(logs.contains("Main(): Config file for the application doesn't exist. Stop application.")) << logs.toStdString();
    EXPECT_FALSE(logs.contains("Starting the Pipe Manager Thread..."));
}

TEST(TaskwardenStart, UnusableDatabaseEndsWithZero)
{
    vx::test::TempDataFolder data;
    DBConnectionArgs args;
    args.host = data.dataFolder() + "/nowhere/";
    args.databaseName = "missing.FDB";
    args.valid = true;
    tw::writeCommonConfig(data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini", args, true, "5001");
    // A program folder of its own: one instance runs per folder, and other cases start theirs.
    tw::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    tw::TaskwardenRun run(folder.filePath("Taskwarden"));
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.finish(60000), 0);
    const QString logs = tw::logsOf(data.dataFolder(), "Taskwarden");
    EXPECT_TRUE(logs.contains("Unrecoverable Database loss has been found. Application stop.")) << logs.toStdString();
    EXPECT_TRUE(logs.contains("Ending the Calculation Manager application."));
}

TEST_F(TaskwardenProcess, PipeHandshakeSecondInstanceBrokenPipeAndStop)
{
    startManager();
    ASSERT_TRUE(waitForLog("Running the application logic.")) << logs().toStdString();
    QTest::qWait(700); // the pipe thread keeps trying while no viewer listens
    QLocalSocket* first = connectViewer();
    ASSERT_NE(first, nullptr);

    // Started from the same program folder while the first manager runs, so it has to end by
    // itself with 0. Its message is found through logs() because both write to the same data
    // folder.
    tw::TaskwardenRun second(folder.filePath("Taskwarden"));
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.finish(30000), 0);
    EXPECT_TRUE(logs().contains("Attempted to start a new instance of the application while another instance is already running."));

    first->abort(); // the viewer ends: the manager reconnects and greets again
    QLocalSocket* again = connectViewer();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(waitForLog("The communication server-client has been re-established."));
    stopThroughPipe(again);
    const QString text = logs();
    const int pipe = text.indexOf("Taskwarden::destructor: Quiting the Pipe Manager.");
    const int persistency = text.indexOf("Taskwarden::destructor: Quiting the Persistancy Manager.");
    const int velk = text.indexOf("Taskwarden::destructor: Quiting the Velk Interface Manager.");
    // indexOf gives -1 for a missing entry. As pipe must be at least 0 and the positions must
    // rise, the chain also fails when one of the two later entries is absent.
    EXPECT_TRUE(pipe >= 0 && pipe < persistency && persistency < velk) << text.toStdString();
    EXPECT_TRUE(text.contains("Ending the Calculation Manager application."));
}

// The worker's answer to pluginConfig, two messages with fields parted by ";-;". The first says
// that no analysis is running and that the recording is processed up to 06:00:00.000; the second
// acknowledges the configuration. Tests put "on pluginConfig " in front of it.
const char* const kAvailable =
    "out {src};-;{tgt};-;1;-;<ResultInfo><IsCurrentlyAnalyzing>false</IsCurrentlyAnalyzing><PeriodProcessed "
    "End=\"2026-01-01 06:00:00.000\"/></ResultInfo>;-;{src};-;{tgt};-;2;-;pluginSpecificMessageAck;-;";

TEST_F(TaskwardenProcess, ScriptedWorkerRunsASequence)
{
    // The second line answers the begin time with an acknowledgement and then RequestExit, which
    // lets the run finish. Scripts without RequestExit leave the calculation open.
    ASSERT_TRUE(folder.setWorkerScript(QString("on pluginConfig ") + kAvailable
                                       + "\non pluginBeginTimeConfig out {src};-;{tgt};-;3;-;pluginSpecificMessageAck;-;"
                                         "{src};-;{tgt};-;RequestExit;-;\n"));
    addFile(41, "a.edf", "2026-01-01 00:00:00.000");
    startManager();
    QLocalSocket* pipe = connectViewer();
    ASSERT_NE(pipe, nullptr);
    ASSERT_TRUE(waitForLog("VelkInterface Manager Thread: Calculation is finished.", 90000)) << logs().toStdString();
    const QString text = logs();
    EXPECT_TRUE(text.contains("VelkInterface Manager Thread: Starting plugin with the parameters: ")) << text.toStdString();
    // The recording starts at 00:00:00.000 and the worker reported 06:00:00.000 as the processed
    // end, so the calculation has to go on from 06:00:00.000.
    EXPECT_TRUE(text.contains("<BeginTime>2026-01-01 06:00:00.000</BeginTime>"));
    EXPECT_FALSE(text.contains("DatabasePassword"));
    EXPECT_FALSE(text.contains("Retry"));
    EXPECT_FALSE(text.contains("Failed: Interface DLL call failed")) << text.toStdString();
    ASSERT_TRUE(tw::waitFor([&] { return !folder.somnographCalls().isEmpty(); }));
    EXPECT_EQ(folder.somnographCalls().first(), "-patient|41");
    stopThroughPipe(pipe);
}

// A recording registered after the manager's first look at an empty queue is taken up by a later pass.
TEST_F(TaskwardenProcess, RecordingRegisteredAfterTheFirstLookIsTakenUp)
{
    ASSERT_TRUE(folder.setWorkerScript(QString("on pluginConfig ") + kAvailable
                                       + "\non pluginBeginTimeConfig out {src};-;{tgt};-;3;-;pluginSpecificMessageAck;-;"
                                         "{src};-;{tgt};-;RequestExit;-;\n"));
    startManager();
    QLocalSocket* pipe = connectViewer();
    ASSERT_NE(pipe, nullptr);
    // The row is added only after this entry. Added sooner, it could be found by the first look,
    // and the test would say nothing about later passes.
    ASSERT_TRUE(waitForLog("ORMLayer::getNewPatientInfoVector: Getting new patient")) << logs().toStdString();
    addFile(49, "late.edf", "2026-01-01 00:00:00.000");
    ASSERT_TRUE(waitForLog("ORMLayer::getNewPatientInfoVector: Found new patient with ID:49", 120000))
        << logs().right(4000).toStdString();
    stopThroughPipe(pipe);
}

// The scripted worker stores nothing and the deep-sleep stand-in writes no state, so both
// patients stay pending after every run: the one the database names first must not keep the
// other from its turn.
TEST_F(TaskwardenProcess, PatientStillPendingAfterItsRunLetsTheNextOneIn)
{
    ASSERT_TRUE(folder.setWorkerScript(QString("on pluginConfig ") + kAvailable
                                       + "\non pluginBeginTimeConfig out {src};-;{tgt};-;3;-;pluginSpecificMessageAck;-;"
                                         "{src};-;{tgt};-;RequestExit;-;\n"));
    addFile(46, "a.edf", "2026-01-01 00:00:00.000");
    addFile(47, "b.edf", "2026-01-01 00:00:00.000");
    startManager();
    QLocalSocket* pipe = connectViewer();
    ASSERT_NE(pipe, nullptr);
    ASSERT_TRUE(tw::waitFor(
        [&] {
            // Either order passes, and repeated runs of one patient do no harm; what counts is
            // that both have had a turn within 180 s.
            const QStringList calls = folder.somnographCalls();
            return calls.contains("-patient|46") && calls.contains("-patient|47");
        },
        180000))
        << folder.somnographCalls().join(' ').toStdString() << "\n" << logs().right(6000).toStdString();
    stopThroughPipe(pipe);
}

// The worker ends with code 3 each time. The first two failures are logged as "Retry 1" and "Retry
// 2", the third as "Failed", and then only the file being calculated gets state 4.
TEST_F(TaskwardenProcess, ThreeFailuresOnOneFileLabelItOnly)
{
    ASSERT_TRUE(folder.setWorkerScript("exit 3\n"));
    const int first = addFile(42, "a.edf", "2026-01-01 00:00:00.000");
    const int second = addFile(42, "b.edf", "2026-01-02 00:00:00.000");
    startManager();
    QLocalSocket* pipe = connectViewer();
    ASSERT_NE(pipe, nullptr);
    ASSERT_TRUE(waitForLog("Failed: Plugin calculation failed for patient ID: 42", 240000)) << logs().toStdString();
    // Polled, since the new state may reach the database after the log entry. The patient's second
    // file has to stay at 0.
    ASSERT_TRUE(tw::waitFor([&] { return state(first) == 4; }, 30000));
    EXPECT_EQ(state(second), 0);
    const QString text = logs();
    EXPECT_TRUE(text.contains(QString("Retry 1: Plugin calculation failed for patient ID: 42; on file: %1").arg(first)));
    EXPECT_TRUE(text.contains(QString("Retry 2: Plugin calculation failed for patient ID: 42; on file: %1").arg(first)));
    // The retry entries read "Retry 1: Plugin calculation failed", without "Failed: " in front, so
    // they do not add to this count.
    EXPECT_EQ(text.count("Failed: Plugin calculation failed for patient ID: 42"), 1);
    stopThroughPipe(pipe);
}

// The worker names two of the three files on its standard error, as paths parted by a comma. Those
// two get state 3, the label for data errors, where repeated calculation failures give 4; the file
// not named stays at 0.
TEST_F(TaskwardenProcess, UnreadableFilesAreLabelledAsDataErrors)
{
    ASSERT_TRUE(folder.setWorkerScript(QString("on pluginConfig ") + kAvailable + "\non pluginBeginTimeConfig err "
                                       + "fileReadingError:" + cache + "/a.edf," + cache + "/c.edfe\n"));
    const int a = addFile(43, "a.edf", "2026-01-01 00:00:00.000");
    const int b = addFile(43, "b.edf", "2026-01-02 00:00:00.000");
    const int c = addFile(43, "c.edfe", "2026-01-03 00:00:00.000");
    startManager();
    QLocalSocket* pipe = connectViewer();
    ASSERT_NE(pipe, nullptr);
    // Waits for both labels before looking at b, so that the check of b does not run ahead of the
    // manager's updates.
    ASSERT_TRUE(tw::waitFor([&] { return state(a) == 3 && state(c) == 3; }, 120000)) << logs().toStdString();
    EXPECT_EQ(state(b), 0);
    EXPECT_TRUE(logs().contains("Persistency handler: Patient ID: 43 contains corrupted file(s):  "));
    stopThroughPipe(pipe);
}

// The worker reports that it is already analysing, so the manager sets a timeout and sends no
// begin time; the script therefore has no answer for one.
TEST_F(TaskwardenProcess, BusyWorkerWaitsUntilStopped)
{
    ASSERT_TRUE(folder.setWorkerScript(
        "on pluginConfig out {src};-;{tgt};-;1;-;<ResultInfo><IsCurrentlyAnalyzing>true</IsCurrentlyAnalyzing>"
        "</ResultInfo>;-;{src};-;{tgt};-;2;-;pluginSpecificMessageAck;-;\n"));
    addFile(44, "a.edf", "2026-01-01 00:00:00.000");
    startManager();
    QLocalSocket* pipe = connectViewer();
    ASSERT_NE(pipe, nullptr);
    ASSERT_TRUE(waitForLog("Retry: Plugin currently occupied for patient ID: 44; starting again after timeout: 600 s", 90000))
        << logs().toStdString();
    EXPECT_TRUE(logs().contains("VelkInterface Manager Thread: Plugin currently not available."));
    // The manager is now in its 600 s timeout, yet it has to end within the 60 s that
    // stopThroughPipe allows, so the stop must cut the wait short.
    stopThroughPipe(pipe);
}

// The period end "2026-01-01" has no time of day, unlike "2026-01-01 06:00:00.000" in kAvailable.
// The manager has to treat it as a failed calculation and log the first retry for that file.
TEST_F(TaskwardenProcess, BadPeriodEndIsACalculationFailure)
{
    ASSERT_TRUE(folder.setWorkerScript(
        "on pluginConfig out {src};-;{tgt};-;1;-;<ResultInfo><IsCurrentlyAnalyzing>false</IsCurrentlyAnalyzing>"
        "<PeriodProcessed End=\"2026-01-01\"/></ResultInfo>;-;{src};-;{tgt};-;2;-;pluginSpecificMessageAck;-;\n"));
    const int a = addFile(45, "a.edf", "2026-01-01 00:00:00.000");
    startManager();
    QLocalSocket* pipe = connectViewer();
    ASSERT_NE(pipe, nullptr);
    ASSERT_TRUE(waitForLog(QString("Retry 1: Plugin calculation failed for patient ID: 45; on file: %1").arg(a), 90000))
        << logs().toStdString();
    EXPECT_TRUE(logs().contains("VelkInterface Manager Thread: readResultString returned a corrupted date time."));
    stopThroughPipe(pipe);
}

// A service manager's stop while a calculation runs: SIGTERM and SIGINT end the manager as the
// viewer's stop token does, with 0 within 5 s; the running file stays pending (nothing labelled,
// nothing lost) and the database stays usable.
TEST_F(TaskwardenProcess, StopSignalsEndARunningCalculationLikeTheStopToken)
{
    // Without RequestExit in the answer the calculation stays open, so the signal arrives while it
    // runs.
    ASSERT_TRUE(folder.setWorkerScript(QString("on pluginConfig ") + kAvailable
                                       + "\non pluginBeginTimeConfig out {src};-;{tgt};-;3;-;pluginSpecificMessageAck;-;\n"));
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        const int file = addFile(48, QString("s%1.edf").arg(signalNumber), "2026-01-01 00:00:00.000");
        // Both rounds log into the same data folder. The second round would find the first one's
        // start entry at once, so it waits for the count to rise above this value.
        const int startsBefore = logs().count("VelkInterface Manager Thread: Starting plugin with the parameters: ");
        startManager();
        ASSERT_TRUE(tw::waitFor(
            [&] {
                return logs().count("VelkInterface Manager Thread: Starting plugin with the parameters: ") > startsBefore;
            },
            90000))
            << logs().toStdString();
        QTest::qWait(500);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(run->process().processId()), signalNumber), 0);
        // finish returns -1000 when the 5 s run out, so this checks both the timely end and the
        // exit code 0.
        EXPECT_EQ(run->finish(5000), 0) << logs().right(4000).toStdString();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(state(file), 0);
        // Its distributor and the distributor's worker end with it.
        EXPECT_EQ(folder.runningDistributorsAndWorkers(), 0);
        run.reset();
        folder.endDistributors();
        // The next round's manager takes the next file.
        EXPECT_EQ(db->exec(QString("UPDATE vireonix_fileassociations SET calculationState = 2 WHERE fileassocid = %1").arg(file)),
                  QString());
    }
    const QString text = logs();
    EXPECT_TRUE(text.contains("SIGTERM received from process ")) << text.toStdString();
    EXPECT_TRUE(text.contains("SIGINT received from process "));
    // One entry for each signal, since the logs of both managers are read together.
    EXPECT_EQ(text.count("Ending the Calculation Manager application."), 2);
}

} // namespace
