// The seizure worker program over real pipes (ids 5 and 7), with the real result store on an
// embedded Firebird database, the shipped algorithm description and the implant fixture.
#include "SeizureWorker.h"

#include <databaseconnector/DatabaseConn.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

#include <testsupport/WaitFor.h>

#include <csignal>

#include <gtest/gtest.h>

using namespace vxseiz;

namespace {

std::string str(const QByteArray& b)
{
    return b.toStdString();
}
std::string str(const QString& s)
{
    return s.toStdString();
}

const QByteArray kErrorState = errorRecord("error: Plugin is in error state");

class WorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(db.prepare(&error)) << str(error);
        config.database = db.args();
        config.begin = db.firstStart();
        detectorRecord = db.files().front() + QStringLiteral(".noctiscan");
    }

    void startWorker(SeizureWorker& worker)
    {
        worker.setEnv(QStringLiteral("VX_FAKE_NOCTISCAN_RECORD"), detectorRecord);
        ASSERT_TRUE(worker.start());
    }

    // Starts the worker and sends the initial configuration; waits for its acknowledgement.
    void configure(SeizureWorker& worker)
    {
        startWorker(worker);
        worker.write(config.message());
        ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage"), 60000)) << str(worker.output()) << str(worker.log());
    }

    // A whole run from `begin` to the exit request, then the exit: exit code 0.
    void runToExit(SeizureWorker& worker, const QByteArray& begin)
    {
        configure(worker);
        const int from = worker.output().size();
        worker.write(beginTimeConfig(begin));
        ASSERT_TRUE(worker.waitForOutput("RequestExit;-;", 300000, from))
            << str(worker.output().right(3000)) << str(worker.log().right(6000));
        exitAndExpectZero(worker);
    }

    static void exitAndExpectZero(SeizureWorker& worker)
    {
        worker.write(command("exitPlugin"));
        int code = -1;
        ASSERT_TRUE(worker.waitForExit(30000, &code));
        EXPECT_EQ(code, 0) << str(worker.log().right(3000));
    }

    struct Marker
    {
        QString type;
        QString begin;
        QString end;
    };
    QList<Marker> markers()
    {
        QList<Marker> out;
        for (const QVariantList& r : db.rows("SELECT t.markerTypeName, m.beginTime, m.endTime FROM vireonix_markers m "
                                             "JOIN vireonix_markerTypes t ON t.markerTypeID = m.markertypeid ORDER BY "
                                             "m.beginTime"))
            out << Marker{r.value(0).toString(), r.value(1).toString(), r.value(2).toString()};
        return out;
    }
    // Seconds of a stored time text from the first file's start.
    double offsetOf(const QString& text) const
    {
        const QDateTime start = db.plan().files.front().start;
        QDateTime t = QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (!t.isValid())
            t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        t.setTimeSpec(start.timeSpec());
        return double(start.msecsTo(t)) / 1000.0;
    }
    int sessionValue(const QString& column)
    {
        return db.scalar("SELECT " + column + " FROM vireonix_SessionsWorkedUp").toInt();
    }
    QString processedEnd() { return db.scalar("SELECT processedEnd FROM vireonix_SessionsWorkedUp").toString(); }
    QStringList detectorRuns() const
    {
        QFile f(detectorRecord);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("end\n"), Qt::SkipEmptyParts);
    }

    ImplantDatabase db;
    InitialConfig config;
    QString detectorRecord;
};

} // namespace

// Started by hand, with a wrong count of ids or ids that are no integers: exit code -1 (255).
TEST(SeizureWorkerProgram, StartWithoutTwoIntegerIdsEndsWithMinusOne)
{
    struct Case
    {
        QStringList arguments;
        bool logFile;
    };
    const Case cases[] = {{{}, false}, {{"5"}, true}, {{"5", "7", "9"}, true}, {{"5", "x"}, true}};
    for (const Case& c : cases) {
        SeizureWorker worker(c.arguments);
        ASSERT_TRUE(worker.start());
        int code = 0;
        ASSERT_TRUE(worker.waitForExit(20000, &code));
        EXPECT_EQ(code, 255) << str(c.arguments.join(' '));
        if (c.arguments.isEmpty()) {
            EXPECT_TRUE(worker.errorOutput().contains("Vireonix is not designed to run as a standalone executable."));
            EXPECT_FALSE(QDir(worker.dataFolder() + "/Velk/Log").exists()) << "no log file without arguments";
        } else {
            EXPECT_TRUE(worker.log().contains(
                "Vireonix main() - An error occured while initializing Vireonix's application object."))
                << str(worker.log());
        }
    }
}

// Plug-in info, pause and continue before any configuration; an exit request then ends the
// program with 0.
TEST(SeizureWorkerProgram, PluginInfoAndExitBeforeConfiguration)
{
    SeizureWorker worker;
    ASSERT_TRUE(worker.start());
    worker.write(command("requestPluginInfo") + command("pausePlugin") + command("continuePlugin"));
    ASSERT_TRUE(worker.waitForOutput("</getResult>")) << str(worker.output());
    EXPECT_TRUE(worker.output().contains("<PluginInfo>")) << str(worker.output());
    worker.collect(300);
    EXPECT_FALSE(worker.output().contains("Error")) << str(worker.output());
    worker.write(command("exitPlugin"));
    int code = -1;
    ASSERT_TRUE(worker.waitForExit(20000, &code));
    EXPECT_EQ(code, 0);
}

// A service manager's stop during the analysis: SIGTERM ends the worker as the exit request does,
// with 0 within 5 s, and its session is no longer marked calculating.
TEST_F(WorkerTest, StopSignalDuringTheAnalysisEndsLikeTheExitRequest)
{
    // Six recorded hours keep the worker calculating for seconds: the fixture's twenty minutes
    // can be analysed between two polls of a loaded machine, and the stop would then come late.
    ImplantDatabase longDb;
    QString error;
    ASSERT_TRUE(longDb.prepare(&error, 6.0)) << str(error);
    ASSERT_TRUE(longDb.registerFiles(longDb.files()));
    config.database = longDb.args();
    config.begin = longDb.firstStart();
    const auto calculating = [&] {
        return longDb.scalar(QStringLiteral("SELECT isCalculating FROM vireonix_SessionsWorkedUp")).toInt();
    };
    SeizureWorker worker;
    configure(worker);
    const int from = worker.output().size();
    worker.write(beginTimeConfig(config.begin.toUtf8()));
    ASSERT_TRUE(vx::test::waitFor([&] { return calculating() == 1; }, 60000))
        << str(worker.output().mid(from)) << str(worker.log().right(3000));
    EXPECT_FALSE(worker.output().mid(from).contains("RequestExit")) << "the analysis ended before the stop";
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(worker.pid()), SIGTERM), 0);
    int code = -1;
    ASSERT_TRUE(worker.waitForExit(5000, &code)) << str(worker.log().right(3000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(code, 0) << str(worker.log().right(3000));
    EXPECT_TRUE(worker.log().contains("SIGTERM received from process ")) << str(worker.log().right(3000));
    EXPECT_EQ(calculating(), 0);
}

// Initial configurations the worker refuses: each gives its error record, no thread starts,
// and every later request only answers with the error state.
TEST_F(WorkerTest, RefusedInitialConfigurations)
{
    struct Case
    {
        const char* what;
        std::function<void(InitialConfig&)> change;
        QByteArray error;
    };
    const QByteArray twoChannels = "unknownError: VireonixPlugin::initPlugin : Vireonix requires 2 EEG channels as input.";
    const Case cases[] = {
        {"one channel", [](InitialConfig& c) { c.channels.removeLast(); }, twoChannels},
        {"three channels", [](InitialConfig& c) { c.channels.append(qMakePair(QString("__TesselHalden__KX_C"), QString("Ref"))); }, twoChannels},
        {"no begin time in the schema's form", [](InitialConfig& c) { c.begin = "14.03.2026 22:00"; },
         "unknownError: VireonixPlugin::slot_pluginSpecificMessage - Error - Validation of pluginconfig-xml against "
         "schema file failed."},
        {"rate below 100 Hz", [](InitialConfig& c) { c.rate = "50/1"; }, "is less than 100 Hz."},
    };
    for (const Case& c : cases) {
        InitialConfig refused = config;
        c.change(refused);
        SeizureWorker worker;
        startWorker(worker);
        worker.write(refused.message());
        ASSERT_TRUE(worker.waitForOutput(c.error, 20000)) << c.what << ": " << str(worker.output());
        worker.collect(300);
        EXPECT_FALSE(worker.output().contains("pluginSpecificMessageAck")) << c.what;
        EXPECT_FALSE(worker.log().contains("createVelkProcessor is called")) << c.what;
        const int before = worker.output().size();
        worker.write(beginTimeConfig(config.begin.toUtf8()));
        ASSERT_TRUE(worker.waitForOutput(kErrorState, 20000, before)) << c.what << ": " << str(worker.output());
        exitAndExpectZero(worker);
    }
}

// The cycle is the whole number of samples nearest to half a second; the setup names the
// encrypted description in Resources and the plug-ins beside the program; the first
// acknowledgement follows the store's result info.
TEST_F(WorkerTest, SetupCycleLengthAndAcknowledgementOrder)
{
    ASSERT_TRUE(db.registerFiles(db.files()));
    const std::pair<QString, QString> cases[] = {{"207/1", "num=\"104\" den=\"207\""},
                                                 {"256/1", "num=\"1\" den=\"2\""},
                                                 {"250/1", "num=\"1\" den=\"2\""},
                                                 {"255/1", "num=\"128\" den=\"255\""},
                                                 {"26500/128", "num=\"3328\" den=\"6625\""}};
    for (const auto& [rate, cycle] : cases) {
        config.rate = rate;
        SeizureWorker worker;
        startWorker(worker);
        worker.write(config.message());
        ASSERT_TRUE(worker.waitForOutput("</getResult>;-;", 30000)) << str(worker.output());
        worker.collect(2000);
        const QString log = worker.log();
        const QRegularExpression setup("VireonixCalcCore::createVelkProcessor is called with setup: (.*)");
        const QString text = setup.match(log).captured(1);
        EXPECT_TRUE(text.contains("<SecondsPerCycle " + cycle + "/>")) << str(rate) << ": " << str(text);
        EXPECT_TRUE(text.contains("/Resources/Vireonix_algorithm.enc</AlgorithmDefinition>")) << str(text);
        EXPECT_TRUE(text.contains("<ModulePath Path=\"" + QCoreApplication::applicationDirPath() + "/\"/>")) << str(text);
        EXPECT_TRUE(text.contains("<Output Name=\"Output4\" Type=\"Bin\"><ModuleName>Ictanet</ModuleName>"
                                  "<ConnectorName>Output</ConnectorName></Output>"));
        EXPECT_TRUE(log.contains("VireonixPlugin::createWorkingThread() - 44 connections made.")) << str(log);
        if (rate == "26500/128") {
            ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage"), 30000)) << str(worker.output());
            const QByteArray out = worker.output();
            EXPECT_TRUE(out.startsWith("5;-;7;-;0;-;<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Vireonix\">"
                                       "</getResult>;-;" + ack("pluginSpecificMessage")))
                << str(out);
        }
        exitAndExpectZero(worker);
    }
}

// No recording to analyse: the warning and the exit request, no EEG request.
TEST_F(WorkerTest, EmptyFileListRequestsExit)
{
    SeizureWorker worker;
    startWorker(worker);
    worker.write(config.message());
    ASSERT_TRUE(worker.waitForOutput("RequestExit;-;", 30000)) << str(worker.output());
    EXPECT_TRUE(worker.log().contains("The list of file paths retrieved from the database for analysis is empty. "
                                      "Nothing to analyze. Plugin will exit."));
    EXPECT_FALSE(worker.log().contains("initializeDataSet"));
    exitAndExpectZero(worker);
}

// The whole road on the implant fixture: seizure markers over the burst and none on artefacts,
// pattern markers, background rows and aEEG blocks, the recordings in progress and then
// calculated, the session's processed period, the detector run, the exit request and exit 0.
TEST_F(WorkerTest, FreshRunOverTheImplantRecording)
{
    ASSERT_TRUE(db.registerFiles(db.files()));
    SeizureWorker worker;
    runToExit(worker, config.begin.toUtf8());
    const QByteArray out = worker.output();
    EXPECT_FALSE(out.contains("Error")) << str(out);
    const QString log = worker.log();
    EXPECT_TRUE(log.contains("VireonixResultDBManager::slot_setFilesToRange")) << "files entered the range";

    const QList<Marker> all = markers();
    int seizures = 0, patterns = 0;
    for (const Marker& m : all) {
        const double b = offsetOf(m.begin), e = offsetOf(m.end);
        std::cout << str(m.type) << " " << b << " .. " << e << " s\n";
        if (m.type == "Seizure-Vireonix") {
            ++seizures;
            bool onBurst = false;
            for (const auto& ev : db.plan().events) {
                const bool overlaps = b < ev.end && e > ev.begin;
                if (ev.kind == vx::fixture::EventKind::Seizure)
                    onBurst |= overlaps;
                if (ev.kind == vx::fixture::EventKind::MovementArtefact || ev.kind == vx::fixture::EventKind::FlatLine
                    || ev.kind == vx::fixture::EventKind::Clipping) {
                    EXPECT_FALSE(overlaps) << "seizure marker on an artefact at " << b;
                }
            }
            EXPECT_TRUE(onBurst) << "seizure marker off the burst at " << b;
        } else if (m.type.startsWith("Pattern-")) {
            ++patterns;
        }
    }
    int bursts = 0;
    for (const auto& ev : db.plan().events)
        bursts += ev.kind == vx::fixture::EventKind::Seizure;
    EXPECT_EQ(seizures, bursts);
    EXPECT_GE(patterns, 1);
    // The real detector runs after each seizure marker (without a hypnogram it ends with an error).
    EXPECT_EQ(log.count("VireonixResultDBManager::runNoctiscan - Noctiscan process has been"), seizures)
        << "the detector runs after each seizure marker";

    // One background row per 30 cycles and two aEEG rows per cycle, written as blocks.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vireonix_Freqtrend").toInt(), 1);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vireonix_aEEGResults").toInt(), 1);
    const QByteArray aeeg = db.scalar("SELECT result FROM vireonix_aEEGResults").toByteArray();
    ASSERT_GT(aeeg.size(), 2000) << "about 1 s per sample: the analysed period, written at the end";
    ASSERT_LE(aeeg.size(), 6000);
    // The start-up skip: the stored samples begin with the first real aEEG values, not zeros.
    EXPECT_NE(quint8(aeeg[0]) | (quint8(aeeg[1]) << 8), 0);
    for (const QVariantList& r : db.rows("SELECT calculationState FROM vireonix_fileassociations"))
        EXPECT_EQ(r.value(0).toInt(), 2);
    EXPECT_EQ(sessionValue("isCalculating"), 0);
    EXPECT_EQ(db.scalar("SELECT processedBegin FROM vireonix_SessionsWorkedUp").toString(), config.begin);
    EXPECT_TRUE(processedEnd().startsWith(db.plan().files.front().start.toString("yyyy-MM-dd 22:2"))) << str(processedEnd());
}

// A second run of the session: the result info reports the processed period; a begin that is
// not its end is refused; its end continues from the start of the last stored block; a session
// without a processed end starts again at its begin with the results deleted once; a session
// marked as calculating is reported so and gets no liveness from this worker.
TEST_F(WorkerTest, ContinuingRunAndMismatchedBegin)
{
    ASSERT_TRUE(db.registerFiles(db.files()));
    {
        SeizureWorker first;
        runToExit(first, config.begin.toUtf8());
    }
    const int markerCount = markers().size();
    ASSERT_GT(markerCount, 0);
    ASSERT_TRUE(db.exec("UPDATE vireonix_fileassociations SET calculationState = 0"));

    {
        SeizureWorker mismatch;
        configure(mismatch);
        EXPECT_TRUE(mismatch.output().contains("<PeriodProcessed Begin=\"" + config.begin.toUtf8() + "\" End=\""))
            << str(mismatch.output());
        const int from = mismatch.output().size();
        mismatch.write(beginTimeConfig("2026-03-14T22:00:01"));
        ASSERT_TRUE(mismatch.waitForOutput(errorRecord("unknownError: VireonixPlugin::configureBeginTime : Internal "
                                                       "start time and integrator start time mismatch."),
                                           20000, from))
            << str(mismatch.output());
        EXPECT_TRUE(mismatch.log().contains("VireonixPlugin::validateBeginTime: The configured begin time : "
                                            "2026-03-14T22:00:01 , doesn't correspond to the expected time: "))
            << str(mismatch.log());
        exitAndExpectZero(mismatch);
    }
    {
        SeizureWorker continuing;
        configure(continuing);
        const QRegularExpression endAttr("End=\"([^\"]+)\"");
        const QString reported = endAttr.match(QString::fromUtf8(continuing.output())).captured(1);
        ASSERT_FALSE(reported.isEmpty()) << str(continuing.output());
        const int from = continuing.output().size();
        continuing.write(beginTimeConfig(reported.toUtf8()));
        ASSERT_TRUE(continuing.waitForOutput("RequestExit;-;", 300000, from)) << str(continuing.log().right(4000));
        EXPECT_FALSE(continuing.output().contains("Error")) << str(continuing.output());
        exitAndExpectZero(continuing);
    }
    EXPECT_EQ(markers().size(), markerCount) << "the markers from the restart block on are replaced, not doubled";
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vireonix_aEEGResults").toInt(), 1);
}

TEST_F(WorkerTest, SameBeginDeletesTheResultsAndMarkedCalculatingGetsNoLiveness)
{
    ASSERT_TRUE(db.registerFiles(db.files()));
    {
        SeizureWorker first;
        runToExit(first, config.begin.toUtf8());
    }
    const int markerCount = markers().size();
    ASSERT_GT(markerCount, 0);
    ASSERT_TRUE(db.exec("UPDATE vireonix_fileassociations SET calculationState = 0"));
    // Same begin: without a processed end the period is empty and the begin is the session's.
    ASSERT_TRUE(db.exec("UPDATE vireonix_SessionsWorkedUp SET processedEnd = NULL"));
    {
        SeizureWorker again;
        configure(again);
        EXPECT_FALSE(again.output().contains("<ResultInfo>")) << str(again.output());
        const int from = again.output().size();
        again.write(beginTimeConfig(config.begin.toUtf8()));
        ASSERT_TRUE(again.waitForOutput("RequestExit;-;", 300000, from)) << str(again.log().right(4000));
        EXPECT_FALSE(again.log().contains("slot_updateAbsoluteProcBegin")) << "a resumed session, not a fresh one";
        exitAndExpectZero(again);
    }
    EXPECT_EQ(markers().size(), markerCount);

    // Marked as calculating by another instance: reported, and no liveness is written.
    ASSERT_TRUE(db.exec("UPDATE vireonix_SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = NULL"));
    {
        SeizureWorker marked;
        configure(marked);
        EXPECT_TRUE(marked.output().contains("<IsCurrentlyAnalyzing>true</IsCurrentlyAnalyzing>")) << str(marked.output());
        EXPECT_TRUE(db.scalar("SELECT stillAliveTimeStamp FROM vireonix_SessionsWorkedUp").isNull());
        EXPECT_EQ(sessionValue("isCalculating"), 1);
        exitAndExpectZero(marked);
    }
    EXPECT_EQ(sessionValue("isCalculating"), 0) << "the exit request writes the not-calculating state";
}

// Once in error state every request gets one more error-state record; the exit still ends
// the process with 0.
TEST_F(WorkerTest, ErrorStateAnswersEveryRequest)
{
    ASSERT_TRUE(db.registerFiles(db.files()));
    SeizureWorker worker;
    configure(worker);
    const int from = worker.output().size();
    worker.write(beginTimeConfig("2026-03-14 25:00:00"));
    ASSERT_TRUE(worker.waitForOutput("Error: ", 20000, from)) << str(worker.output());
    worker.collect(300);
    const int before = worker.output().size();
    worker.write(beginTimeConfig(config.begin.toUtf8()) + config.message());
    worker.collect(1500);
    EXPECT_EQ(worker.output().mid(before).count(kErrorState), 2) << str(worker.output().mid(before));
    EXPECT_EQ(sessionValue("isCalculating"), 0) << "an error writes the not-calculating state";
    exitAndExpectZero(worker);
}

// A session row whose writes fail: by a concurrent writer that holds the row until the worker
// waits for it and then commits (an update conflict while the store sets up), or by a database
// that refuses every liveness write (the calculating state and its clearing alike). The failure
// is reported once, nothing is analysed, and the exit request ends the worker with 0.
TEST_F(WorkerTest, FailingSessionWritesAreReportedOnceAndEndTheCalculation)
{
    ASSERT_TRUE(db.registerFiles(db.files()));
    ASSERT_TRUE(db.exec("INSERT INTO vireonix_SessionsWorkedUp (patientIDString, pluginName, processedBegin, "
                        "pluginInfoVersionID) VALUES ('12', 'VireonixPlugin', ?, '2.2.0')",
                        {config.begin}));
    struct Case
    {
        const char* what;
        bool concurrentWriter;
        QByteArray failure; // in the one error record of the failed write
    };
    const Case cases[] = {{"a concurrent writer commits while the worker waits", true, "update conflicts with concurrent update"},
                          {"every liveness write is refused", false, "the session's liveness is refused"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(db.exec("UPDATE vireonix_SessionsWorkedUp SET isCalculating = NULL, stillAliveTimeStamp = NULL"));
        DatabaseConn writer;
        if (c.concurrentWriter) {
            ASSERT_TRUE(writer.openDatabase(config.database, "SeizureTestConcurrentWriter", true));
            ASSERT_TRUE(writer.database.transaction());
            QSqlQuery hold(writer.database);
            ASSERT_TRUE(hold.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = '2026-01-01 00:00:00'"));
        } else {
            ASSERT_TRUE(db.exec("CREATE EXCEPTION vx_liveness_refused 'the session''s liveness is refused'"));
            ASSERT_TRUE(db.exec("CREATE TRIGGER vx_refuse_liveness FOR vireonix_SessionsWorkedUp BEFORE UPDATE AS "
                                "BEGIN IF (NEW.isCalculating IS NOT NULL OR NEW.stillAliveTimeStamp IS NOT NULL) "
                                "THEN EXCEPTION vx_liveness_refused; END"));
        }
        SeizureWorker worker;
        startWorker(worker);
        worker.write(config.message());
        if (c.concurrentWriter) {
            // The worker's update waits for the row; the commit then makes it conflict.
            bool waiting = false;
            for (int i = 0; i < 600 && !waiting && !worker.output().contains("Error: "); ++i) {
                waiting = db.scalar("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                                    "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'UPDATE vireonix_SessionsWorkedUp'")
                              .toInt()
                          > 0;
                if (!waiting)
                    worker.collect(50);
            }
            ASSERT_TRUE(waiting) << c.what << ": " << str(worker.output());
            ASSERT_TRUE(writer.database.commit());
        }
        ASSERT_TRUE(worker.waitForOutput(c.failure, 60000)) << c.what << ": " << str(worker.output()) << str(worker.log().right(3000));
        worker.collect(2000);
        const QByteArray out = worker.output();
        EXPECT_EQ(out.count(c.failure), 1) << c.what << ": " << str(out);
        EXPECT_TRUE(out.contains(";-;Error: ")) << c.what;
        EXPECT_FALSE(out.contains("RequestExit")) << c.what;
        EXPECT_FALSE(worker.log().contains("initializeDataSet")) << c.what << ": no EEG is loaded";
        for (const QVariantList& r : db.rows("SELECT calculationState FROM vireonix_fileassociations"))
            EXPECT_EQ(r.value(0).toInt(), 0) << c.what;
        exitAndExpectZero(worker);
        EXPECT_NE(sessionValue("isCalculating"), 1) << c.what;
        writer.closeDatabase();
    }
}

// A recording that arrives for an analysed period: the worker fills the gap, the recording is
// calculated, its seizure marker appears, and the worker asks to exit at once.
TEST_F(WorkerTest, GapFillingAnalysesTheLateRecordingAndExits)
{
    const QString late = db.files().front(), present = db.files().back();
    ASSERT_TRUE(db.registerFiles({present}));
    {
        SeizureWorker first;
        runToExit(first, config.begin.toUtf8());
    }
    int before = 0;
    for (const Marker& m : markers())
        before += m.type == "Seizure-Vireonix";
    EXPECT_EQ(before, 0) << "the burst lies in the recording that is still missing";
    ASSERT_TRUE(db.registerFiles({late}));

    SeizureWorker worker;
    configure(worker);
    const QRegularExpression endAttr("End=\"([^\"]+)\"");
    const QString reported = endAttr.match(QString::fromUtf8(worker.output())).captured(1);
    ASSERT_FALSE(reported.isEmpty()) << str(worker.output());
    EXPECT_TRUE(worker.log().contains("VireonixPlugin::slot_answerGapFillingMode - plugin works in gap filling mode with "
                                      "file " + late))
        << str(worker.log().right(3000));
    const int from = worker.output().size();
    worker.write(beginTimeConfig(reported.toUtf8()));
    ASSERT_TRUE(worker.waitForOutput("RequestExit;-;", 300000, from)) << str(worker.log().right(5000));
    EXPECT_FALSE(worker.output().contains("Error")) << str(worker.output());
    exitAndExpectZero(worker);
    int after = 0;
    for (const Marker& m : markers())
        after += m.type == "Seizure-Vireonix";
    EXPECT_EQ(after, 1);
    EXPECT_EQ(db.scalar("SELECT calculationState FROM vireonix_fileassociations WHERE filepath = ?", {late}).toInt(), 2);
}
