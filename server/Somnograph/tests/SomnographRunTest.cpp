// The program run for real: embedded Firebird (the test process holds the file open throughout
// every run) and MariaDB, generated recordings and the stand-in detector.
#include "SomnographRig.h"
#include "StoreTestSupport.h"

#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sched.h>

using namespace vx::test;

namespace {

constexpr int kPatient = 7;

// The function-local static keeps the folder until the process ends. Since implantRecordings
// leaves an existing implant folder alone, the first test that asks generates the short recordings
// and later ones in the same process read them again. A test that needs other content or another
// path has to work on a copy.
QString recordingsFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Each test has a rig, a database of the parameter's backend and a detector record of its own. A
// test fills the tables through the helpers, starts the program with run() and then compares the
// tables, the log and the recorded detector calls with what it expects.
class SomnographRun : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // A failed assertion or a skip in SetUp keeps the test body from running. The
        // configuration comes after prepare, as it names the prepared database through its
        // arguments.
        ASSERT_TRUE(rig.isValid()) << rig.failure().toStdString();
        db = std::make_unique<StoreDatabase>(GetParam());
        QString error;
        if (GetParam() == Backend::MariaDb && !MariaDbServer::binariesAvailable(&error))
            GTEST_SKIP() << error.toStdString();
        ASSERT_TRUE(db->prepare(&error)) << error.toStdString();
        ASSERT_TRUE(rig.writeConfig(db->args(), &error)) << error.toStdString();
        record = QDir(recordDir.path()).filePath(QStringLiteral("noctiscan.txt"));
    }

    void addPatient(int orientation = 3)
    {
        // A negative orientation leaves out the implant row, which the program's set-up asks for.
        // An insert that returns -2 counts as failed. The assertions leave this helper only: the
        // test is marked as failed, but its body goes on.
        ASSERT_NE(db->insert("vireonix_patients", {"patientID", "patientLabel"}, {kPatient, "P"}), -2);
        if (orientation >= 0)
            ASSERT_NE(db->insert("vireonix_implants", {"patientID", "implantOrientation"}, {kPatient, orientation}, "implantID"), -2);
    }

    // Registers the files as the file manager does; start texts may be replaced.
    std::vector<int> addRecordings(const QStringList& files, int sleepState = 0, const QStringList& starts = {})
    {
        // The metadata comes from the files through probe, so the rows agree with what the loader
        // reads. Start texts pair by index with the recordings in probe's order, and a recording
        // past the end of the list keeps its own start. With cacheState 2, calculationState 2 and
        // sleep state 0 a recording is open for calculation; sleep state 2 marks it as done.
        std::vector<RecordingInfo> infos;
        QString error;
        EXPECT_TRUE(SomnographRig::probe(files, infos, &error)) << error.toStdString();
        std::vector<int> ids;
        for (size_t i = 0; i < infos.size(); ++i) {
            const RecordingInfo& r = infos[i];
            const QString start = i < size_t(starts.size()) ? starts[int(i)] : r.start;
            ids.push_back(db->insert("vireonix_fileassociations",
                                     {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples",
                                      "channelLabels", "referenceLabels", "channelTypes", "cacheState", "calculationState",
                                      "calculationStateSleep"},
                                     {kPatient, r.path, start, "EEG", r.rate, r.samples, r.labels, r.references, "EEG,EEG", 2,
                                      2, sleepState},
                                     "fileassocid"));
        }
        return ids;
    }

    RunResult run(const QProcessEnvironment& extra = QProcessEnvironment())
    {
        // The two variables are set after the caller's, so they replace equal names in extra. The
        // record path has to be the one that detectorCalls reads.
        QProcessEnvironment env = extra;
        env.insert("VX_FAKE_NOCTISCAN_RECORD", record);
        env.insert("VX_FAKE_NOCTISCAN_PRIORITY", "1");
        return rig.run({"-patient", QString::number(kPatient)}, env);
    }

    QStringList detectorCalls()
    {
        // Joins the arg: lines up to the next end line into one text per call, so the lines arg:7,
        // arg:A, arg:B, end give "7 A B". Other lines, such as nice: or closed, are passed over,
        // and a call without its end line is not counted. No file means that no call was recorded,
        // which gives an empty list.
        QFile f(record);
        QStringList calls;
        if (!f.open(QIODevice::ReadOnly))
            return calls;
        QStringList current;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("arg:"))
                current << QString::fromUtf8(line.mid(4));
            else if (line == "end") {
                calls << current.join(' ');
                current.clear();
            }
        }
        return calls;
    }

    QList<int> sleepStates()
    {
        // The query does not filter by patient: a recording of another patient would appear here
        // too, in the order of the ids.
        QList<int> out;
        for (const QVariantList& row : db->rows("SELECT calculationStateSleep FROM vireonix_fileassociations ORDER BY fileassocid"))
            out << row.value(0).toInt();
        return out;
    }

    SomnographRig rig;
    std::unique_ptr<StoreDatabase> db;
    QTemporaryDir recordDir;
    QString record;
};

// What the generated recording holds per 30-s epoch from its start: sleep, or an epoch that the
// check leaves out (within one epoch of a sleep edge, bursts, artefacts, flat lines, clipping,
// gaps between files and the time after the last file).
struct EpochTruth
{
    std::vector<int> expected; // 0 wake, 1 asleep, -1 not checked
    // 1 a file covers more than a second of the epoch, 0 no file comes within a second of it,
    // -1 not checked (the time axis of the data set is exact to a fraction of a second per day)
    std::vector<int> recorded;
};

// Reads the generator's truth.json and lays its files, events and gaps over a grid of 30-s epochs.
// Later marks replace earlier ones, so the order of the passes decides what an epoch ends up as.
// Without a readable truth file recorded is -1 throughout and expected stays wake.
EpochTruth epochTruth(const QString& folder, int epochs)
{
    QFile f(folder + QStringLiteral("/implant/truth.json"));
    EpochTruth t;
    t.expected.assign(static_cast<size_t>(epochs), 0);
    t.recorded.assign(static_cast<size_t>(epochs), -1);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonArray files = root.value("files").toArray();
    std::map<QString, double> offsets;
    double end = 0.0;
    t.recorded.assign(static_cast<size_t>(epochs), 0);
    for (const QJsonValue& v : files) {
        const QJsonObject o = v.toObject();
        const double offset = o.value("offsetSeconds").toDouble(), stop = offset + o.value("durationSeconds").toDouble();
        offsets[o.value("name").toString()] = offset;
        end = std::max(end, stop);
        for (int e = 0; e < epochs; ++e) {
            // A positive value is the overlap in seconds, a negative one the distance between file
            // and epoch. With files at 0-600 s and 720-1320 s, epoch 20 (600-630 s) has 0 to the
            // first file and becomes -1, epoch 21 has -30 and -60 and stays 0, and epoch 23
            // touches the second file with 0 and becomes -1.
            const double covered = std::min(stop, (e + 1) * 30.0) - std::max(offset, e * 30.0);
            int& r = t.recorded[size_t(e)];
            // An epoch that one file covers stays 1 even if another file merely comes near it.
            r = covered > 1.0 ? 1 : covered > -1.0 && r != 1 ? -1 : r;
        }
    }
    // Marks every epoch that the range touches, even in part. The start is clamped to epoch 0
    // because the margin before an early sleep may begin below zero, and the end to the grid, so a
    // huge stop value is harmless.
    auto mark = [&](double begin, double stop, int value, bool overwriteOnlyWake) {
        for (int e = std::max(0, int(begin / 30.0)); e < epochs && e * 30.0 < stop; ++e)
            if (!overwriteOnlyWake || t.expected[size_t(e)] == 0)
                t.expected[size_t(e)] = value;
    };
    for (const QJsonValue& v : root.value("events").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("kind").toString() != "sleep")
            continue;
        const double offset = offsets[o.value("file").toString()];
        const double b = offset + o.value("beginSecondsInFile").toDouble(), e = offset + o.value("endSecondsInFile").toDouble();
        // The sleep is marked first and its edges are then taken out of the check. Sleep from 780
        // s to 1080 s sets epochs 26 to 35; the margins 750-810 s and 1050-1110 s turn 25, 26, 35
        // and 36 into -1, which leaves 27 to 34 as asleep.
        mark(b, e, 1, false);
        mark(b - 30.0, b + 30.0, -1, false);
        mark(e - 30.0, e + 30.0, -1, false);
    }
    // The other events need a pass of their own after all sleep is marked; in a single pass a
    // later sleep event could set an artefact's epochs back to asleep. Spikes leave an epoch in
    // the check.
    for (const QJsonValue& v : root.value("events").toArray()) {
        const QJsonObject o = v.toObject();
        const QString kind = o.value("kind").toString();
        if (kind == "sleep" || kind == "spike")
            continue;
        const double offset = offsets[o.value("file").toString()];
        mark(offset + o.value("beginSecondsInFile").toDouble(), offset + o.value("endSecondsInFile").toDouble(), -1, false);
    }
    for (const QJsonValue& v : root.value("gaps").toArray()) {
        const QJsonObject o = v.toObject();
        mark(o.value("startSeconds").toDouble(), o.value("endSeconds").toDouble(), -1, false);
    }
    // The last block usually reaches past the recording, so its remaining epochs have no expected
    // stage. The recorded list still demands that they are missing.
    mark(end, 1e12, -1, false);
    return t;
}

// The stored hypnogram of the session, epoch by epoch from the series start (-2 where no block).
std::vector<int> storedHypnogram(StoreDatabase& db, int epochs)
{
    // The value -2 differs from the stored -1, so an absent block can be told from an epoch stored
    // as missing. Blocks of every session are read, which suits tests with one session.
    std::vector<int> out(static_cast<size_t>(epochs), -2);
    for (const QVariantList& row : db.rows("SELECT timeIdx, result FROM vireonix_sleepResults")) {
        const int block = row.value(0).toInt();
        const QByteArray blob = row.value(1).toByteArray();
        for (int j = 0; j < blob.size(); ++j) {
            // Block indexes start at 1 and a block holds 100 epochs: byte 5 of block 2 is epoch
            // 105. Epochs past the requested count are dropped.
            const int e = (block - 1) * 100 + j;
            // Whether a plain char is signed depends on the platform; without the cast a stored -1
            // could arrive as 255.
            if (e >= 0 && e < epochs)
                out[size_t(e)] = static_cast<signed char>(blob[j]);
        }
    }
    return out;
}

// Mismatches of the hypnogram against the truth, as text (empty: none). An epoch without a
// recorded sample must be missing (-1), a recorded one must have a stage.
QString compareHypnogram(const std::vector<int>& stages, const EpochTruth& truth)
{
    // Two independent checks run for each epoch, so one epoch can add more than one line. An
    // absent block (-2) fails both the missing and the stage check. The truth must cover at least
    // as many epochs as the stages, so callers build both with the same count.
    QStringList bad;
    for (size_t e = 0; e < stages.size(); ++e) {
        if (truth.recorded[e] == 0 && stages[e] != -1)
            bad << QStringLiteral("epoch %1: %2, expected missing (no recorded sample)").arg(e).arg(stages[e]);
        if (truth.recorded[e] == 1 && (stages[e] < 0 || stages[e] > 4))
            bad << QStringLiteral("epoch %1: %2, expected a stage").arg(e).arg(stages[e]);
        const int want = truth.expected[e];
        if (want < 0)
            continue;
        // Wake has to be exactly 0, while any sleep stage from 1 to 4 passes as asleep: the truth
        // file is used for sleep or wake here, not for the single stage.
        const bool ok = want == 0 ? stages[e] == 0 : stages[e] >= 1 && stages[e] <= 4;
        if (!ok)
            bad << QStringLiteral("epoch %1: %2, expected %3").arg(e).arg(stages[e]).arg(want == 0 ? "wake" : "asleep");
    }
    return bad.join('\n');
}

QString tagged(const RunResult& r)
{
    // The two texts go in through one arg call, so a percent sign with a digit in the program's
    // output is not taken for a placeholder. Only the last 6000 characters of the log are kept.
    return QStringLiteral("exit %1\nstdout:\n%2\nlog:\n%3").arg(r.exitCode).arg(r.out, r.log.right(6000));
}

} // namespace

// Follows one calculation through everything it leaves behind: session, series metadata, result
// block, detector calls and recording states. A second run on the same database then has to find
// nothing to do and leave the session as it is.
TEST_P(SomnographRun, FirstRunStoresTheHypnogramRunsTheDetectorAndASecondRunReusesTheSession)
{
    addPatient();
    const QStringList files = implantRecordings(recordingsFolder(), 0);
    ASSERT_EQ(files.size(), 2);
    addRecordings(files);
    const RunResult r = run();
    ASSERT_EQ(r.exitCode, 0) << tagged(r).toStdString();
    EXPECT_TRUE(r.out.contains("Somnograph exit code: 0"));
    EXPECT_TRUE(r.log.contains("Somnograph - Finished. No more files to caclulate."));
    EXPECT_TRUE(r.log.contains("Somnograph - Start calculating 2 files."));
    // An empty password has to be left out, since every string contains the empty one and the
    // check would fail.
    if (!db->args().password.isEmpty())
        EXPECT_FALSE(r.log.contains(db->args().password));

    const QList<QVariantList> sessions = db->rows(
        "SELECT sessionWorkUpID, patientIDString, processedBegin, processedEnd, isCalculating, stillAliveTimeStamp, "
        "pluginInfoVersionID FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND pluginName = ?",
        {kPatient, "Somnograph"});
    // One session covers one whole block: 100 epochs of 30 s are 50 minutes, so the processed
    // range ends at 22:50 although the second recording stops at 22:22. At the end the session is
    // released, with isCalculating 0 and no alive time stamp.
    ASSERT_EQ(sessions.size(), 1);
    const int session = sessions[0][0].toInt();
    EXPECT_EQ(sessions[0][1].toString(), "7");
    EXPECT_EQ(sessions[0][2].toString(), "2026-03-14 22:00:00");
    EXPECT_EQ(sessions[0][3].toString(), "2026-03-14 22:50:00");
    EXPECT_EQ(sessions[0][4].toInt(), 0);
    EXPECT_TRUE(sessions[0][5].isNull());
    EXPECT_EQ(sessions[0][6].toString(), "2.2.0");

    const QList<QVariantList> meta = db->rows("SELECT lastRecordIndex, startTime, channelLabels, samplingRate, samplesPerRecord, "
                                              "storageDataType, appSpecificInfo, defaultValue FROM vireonix_timeSeriesMetaData "
                                              "WHERE sessionWorkUpID = ?",
                                              {session});
    ASSERT_EQ(meta.size(), 1);
    EXPECT_EQ(meta[0][0].toInt(), 1);
    EXPECT_EQ(meta[0][1].toString(), "2026-03-14 22:00:00");
    EXPECT_EQ(meta[0][2].toString(), "sleep");
    // The series has one value per 30 s, so its rate is 1/30 Hz, and 100 values a record make 3000
    // s. The rate is a rounded fraction and is therefore compared with a tolerance.
    EXPECT_NEAR(meta[0][3].toDouble(), 1.0 / 30.0, 1e-9);
    EXPECT_EQ(meta[0][4].toInt(), 100);
    EXPECT_EQ(meta[0][5].toString(), "int8");
    EXPECT_EQ(meta[0][6].toString(), "sleep");
    EXPECT_EQ(meta[0][7].toInt(), -1);

    const QList<QVariantList> blocks = db->rows("SELECT timeIdx, result FROM vireonix_sleepResults WHERE sessionWorkUpID = ?", {session});
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0][0].toInt(), 1);
    const QByteArray blob = blocks[0][1].toByteArray();
    ASSERT_EQ(blob.size(), 100);
    // 22:13-22:18 sleeps, the rest is wake (or an event the check leaves out); the gap between
    // the files (22:10-22:12) and the time after the second (from 22:22) hold no stage.
    const EpochTruth truth = epochTruth(recordingsFolder(), 100);
    // The gap from 600 s to 720 s gives epochs 21 and 22; epochs 20 and 23 touch a file and are
    // not checked. The second file ends at 1320 s, so epoch 44 touches it and epochs 45 to 99 are
    // the other 55.
    EXPECT_EQ(std::count(truth.recorded.begin(), truth.recorded.end(), 0), 2 + 55);
    EXPECT_EQ(compareHypnogram(storedHypnogram(*db, 100), truth).toStdString(), std::string());
    // One range leads to two detector calls, sleep before seizure, and both get the block's bounds
    // instead of the recordings' own.
    EXPECT_EQ(detectorCalls(), QStringList({"7 2026-03-14T22:00:00 2026-03-14T22:50:00 sleep",
                                            "7 2026-03-14T22:00:00 2026-03-14T22:50:00 seizure"}));
    EXPECT_EQ(sleepStates(), QList<int>({2, 2}));
    // The saving thread starts the detector: it inherited nice 19 and the idle policy.
    QFile calls(record);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    const QByteArray text = calls.readAll();
    EXPECT_TRUE(text.contains("nice:19\n")) << text.constData();
    EXPECT_TRUE(text.contains("policy:" + QByteArray::number(SCHED_IDLE) + "\n")) << text.constData();
    // A text of 19 characters is a time stamp in whole seconds, as in 2026-03-14 22:00:00.
    EXPECT_EQ(db->scalar("SELECT updateTimeStamp FROM vireonix_patients WHERE patientID = ?", {kPatient}).toString().size(), 19);

    // Nothing left: the session is taken over, its range stays, nothing is computed.
    const RunResult again = run();
    // The record file is not removed between the two runs, so a total of still two calls shows
    // that the second run started no detector.
    ASSERT_EQ(again.exitCode, 0) << tagged(again).toStdString();
    const QList<QVariantList> after = db->rows(
        "SELECT sessionWorkUpID, processedBegin, processedEnd FROM vireonix_SessionsWorkedUp WHERE patientID = ?", {kPatient});
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0][0].toInt(), session);
    EXPECT_EQ(after[0][1].toString(), "2026-03-14 22:00:00");
    EXPECT_EQ(after[0][2].toString(), "2026-03-14 22:50:00");
    EXPECT_EQ(detectorCalls().size(), 2);
}

// A service manager's stop in the middle of the work: SIGTERM ends the calculator with 0 within
// 5 s, as its normal end does; what it saved stays, and the next run completes the rest.
TEST_P(SomnographRun, StopSignalEndsTheRunWithZeroAndTheNextRunCompletesIt)
{
    addPatient();
    const QStringList files = implantRecordings(recordingsFolder(), 0);
    ASSERT_EQ(files.size(), 2);
    addRecordings(files);
    const QString logFolder = vx::machineDataFolder() + QStringLiteral("/Velk/Log");
    // Old log lines must go before the start: the loop below waits for a line that an earlier run
    // could have left, and would then send the signal too early. rig.run cannot be used here
    // because it returns only when the program has ended.
    QDir(logFolder).removeRecursively();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", vx::programFolder());
    env.insert("VX_FAKE_NOCTISCAN_RECORD", record);
    p.setProcessEnvironment(env);
    p.start(QDir(rig.programFolder()).filePath("Somnograph"), {"-patient", QString::number(kPatient)});
    ASSERT_TRUE(p.waitForStarted(10000));
    const auto logs = [&] { return readJoinedFiles(logFolder, QStringLiteral("Somnograph*.log")); };
    // Without an event loop the QProcess learns of the program's end only inside its wait calls,
    // so waitForFinished serves both as the 5 ms pause and as the update of state().
    while (p.state() == QProcess::Running && !logs().contains("Somnograph - Start calculating 2 files."))
        p.waitForFinished(5);
    // This has to hold before the signal is sent. After the program's end processId() is 0, and
    // kill with 0 would send SIGTERM to the test's own process group.
    ASSERT_EQ(p.state(), QProcess::Running) << logs().toStdString();
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    ASSERT_TRUE(p.waitForFinished(5000)) << logs().toStdString();
    EXPECT_LT(clock.elapsed(), 5000);
    // A process that dies of the signal itself would report CrashExit. NormalExit with code 0 and
    // the exit line on standard output show that the program left through its own exit path.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("Somnograph exit code: 0"));
    EXPECT_TRUE(logs().contains("SIGTERM received from process ")) << logs().toStdString();

    // The stopped run may have saved its block or not; either way the next run has to finish with
    // both recordings done.
    const RunResult again = run();
    ASSERT_EQ(again.exitCode, 0) << tagged(again).toStdString();
    EXPECT_TRUE(again.log.contains("Somnograph - Finished. No more files to caclulate."));
    EXPECT_EQ(sleepStates(), QList<int>({2, 2}));
}

TEST_P(SomnographRun, RunsOfNeighbouringBlocksCloseWithTheirDetectorRangeAndFiles)
{
    addPatient();
    const QStringList files = implantRecordings(recordingsFolder(), 0);
    // The first file three times: at the begin, 40 minutes later (blocks 1 and 2) and 2.5 hours
    // later (block 4): two runs, [1, 2] and [4].
    QStringList copies;
    // Each row needs a path of its own, and the shared recordings must stay as they are, so the
    // file is copied. Only the start texts in the table place the copies on the time axis, not the
    // start inside the file.
    for (int i = 0; i < 3; ++i) {
        const QString copy = QDir(recordDir.path()).filePath(QStringLiteral("copy%1.edf").arg(i));
        ASSERT_TRUE(QFile::copy(files[0], copy));
        copies << copy;
    }
    std::vector<RecordingInfo> infos;
    ASSERT_TRUE(SomnographRig::probe({files[0]}, infos, nullptr));
    const std::vector<int> ids = addRecordings({copies[0]}, 0, {"2026-03-14 22:00:00"});
    const std::vector<int> ids2 = addRecordings({copies[1]}, 0, {"2026-03-14 22:40:00"});
    const std::vector<int> ids3 = addRecordings({copies[2]}, 0, {"2026-03-15 00:30:00"});
    const RunResult r = run();
    ASSERT_EQ(r.exitCode, 0) << tagged(r).toStdString();
    // Neighbouring blocks share one pair of calls. Blocks 1 and 2 span 22:00 to 23:40, which is 2
    // * 50 minutes; block 4 begins 3 * 50 minutes after 22:00, at 00:30, and ends at 01:20.
    EXPECT_EQ(detectorCalls(), QStringList({"7 2026-03-14T22:00:00 2026-03-14T23:40:00 sleep",
                                            "7 2026-03-14T22:00:00 2026-03-14T23:40:00 seizure",
                                            "7 2026-03-15T00:30:00 2026-03-15T01:20:00 sleep",
                                            "7 2026-03-15T00:30:00 2026-03-15T01:20:00 seizure"}));
    QList<int> indexes;
    for (const QVariantList& row : db->rows("SELECT timeIdx FROM vireonix_sleepResults ORDER BY timeIdx"))
        indexes << row.value(0).toInt();
    // Block 3 (23:40 to 00:30) has no recording and gets no row, yet the last record index is 4:
    // it is the highest block index and not the number of rows.
    EXPECT_EQ(indexes, QList<int>({1, 2, 4}));
    EXPECT_EQ(db->scalar("SELECT lastRecordIndex FROM vireonix_timeSeriesMetaData").toInt(), 4);
    EXPECT_EQ(sleepStates(), QList<int>({2, 2, 2}));
    EXPECT_EQ(db->scalar("SELECT processedEnd FROM vireonix_SessionsWorkedUp").toString(), "2026-03-15 01:20:00");
}

TEST_P(SomnographRun, SetUpFailuresEndWithTheirCodes)
{
    // The steps build on each other: each one repairs what stopped the run before it, so the next
    // check of the set-up is reached. Exit codes appear as their low 8 bits, so -4 is seen as 252
    // and -2 as 254.
    addPatient(-1); // no implant row
    addRecordings(implantRecordings(recordingsFolder(), 0));
    RunResult r = run();
    EXPECT_EQ(r.exitCode, 256 - 4) << tagged(r).toStdString();
    EXPECT_TRUE(r.out.contains("Somnograph exit code: -4"));
    EXPECT_TRUE(r.log.contains("Somnograph::init - implant orientation for patient not found."));
    // The orientation is checked before anything is written, so a refused patient leaves neither a
    // session nor a series behind.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_timeSeriesMetaData").toInt(), 0);

    ASSERT_NE(db->insert("vireonix_implants", {"patientID", "implantOrientation"}, {kPatient, 3}, "implantID"), -2);
    // A released session made by hand lets the program take it over and look at the metadata
    // stored for it, which the cases below vary.
    const int session = db->insert("vireonix_SessionsWorkedUp", {"patientID", "pluginName", "isCalculating"},
                                   {kPatient, "Somnograph", 0}, "sessionWorkUpID");
    ASSERT_GE(session, 0);
    struct Case { const char* type; int perRecord; const char* message; };
    // Each case breaks one property and keeps the other right. At 1/30 Hz 50 values are 1500 s and
    // 100 values are 3000 s, so the first case fails on the type alone and the second on the
    // length alone.
    const Case cases[] = {
        {"uint8", 100, "Somnograph::init - The previous calculation blocks use 'uint8' as the data type, 'int8' is expected."},
        {"int8", 50, "Somnograph::init - The previous calculation blocks have a 1500 second block length, a 3000 second block "
                     "length is expected."},
    };
    for (const Case& c : cases) {
        db->exec("DELETE FROM vireonix_timeSeriesMetaData");
        ASSERT_NE(db->insert("vireonix_timeSeriesMetaData",
                             {"sessionWorkUpID", "lastRecordIndex", "samplingRate", "samplesPerRecord", "storageDataType",
                              "appSpecificInfo"},
                             {session, 0, 1.0 / 30.0, c.perRecord, c.type, "sleep"}),
                  -2);
        r = run();
        EXPECT_EQ(r.exitCode, 256 - 4) << tagged(r).toStdString();
        EXPECT_TRUE(r.log.contains(c.message)) << tagged(r).toStdString();
    }
    // A session that exists without its metadata is an error with a code of its own, -2, and is
    // not treated as a new series.
    db->exec("DELETE FROM vireonix_timeSeriesMetaData");
    r = run();
    EXPECT_EQ(r.exitCode, 256 - 2) << tagged(r).toStdString();
    EXPECT_TRUE(r.log.contains("Somnograph::init - missing vireonix_timeSeriesMetaData entry."));
}

TEST_P(SomnographRun, NothingToCalculateEndsNormallyWithEveryOptionSpelling)
{
    addPatient();
    // The recordings are registered as done (state 2), so none is selected.
    addRecordings(implantRecordings(recordingsFolder(), 0), 2);
    for (const QStringList& args : {QStringList{"-patient", "7"}, QStringList{"--patient", "7"}, QStringList{"--patient=7"}}) {
        const RunResult r = rig.run(args);
        EXPECT_EQ(r.exitCode, 0) << tagged(r).toStdString();
        EXPECT_TRUE(r.out.contains("Somnograph exit code: 0")) << args.join(' ').toStdString();
        // The unfiltered queries read a single value, and after each spelling the session has to
        // be released again; otherwise the next run would meet one still marked as calculating.
        EXPECT_EQ(db->scalar("SELECT isCalculating FROM vireonix_SessionsWorkedUp").toInt(), 0);
        EXPECT_TRUE(db->scalar("SELECT stillAliveTimeStamp FROM vireonix_SessionsWorkedUp").isNull());
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_sleepResults").toInt(), 0);
}

// A recomputed block against the stored one: unchanged or missing stages pass silently, a changed
// stage warns once, another length stops the packet; the record index only grows; a range before
// the session's end runs the detector as gap filling; recordings that are not the patient's,
// not cached, broken or given up are never selected.
TEST_P(SomnographRun, RecomputedBlocksAgainstStoredOnes)
{
    addPatient();
    const QStringList files = implantRecordings(recordingsFolder(), 0);
    const std::vector<int> ids = addRecordings(files);
    ASSERT_EQ(run().exitCode, 0);
    const QByteArray stored = db->scalar("SELECT result FROM vireonix_sleepResults").toByteArray();
    ASSERT_EQ(stored.size(), 100);
    // This row is open in all its states and differs by its patient, 8 instead of 7. The end of
    // the test checks that it was never touched.
    ASSERT_NE(db->insert("vireonix_fileassociations",
                         {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "cacheState",
                          "calculationState", "calculationStateSleep"},
                         {kPatient + 1, "/none/other.edf", "2026-03-14 22:00:00", "EEG", "6625/32", 1000, 2, 2, 0}),
              -2);

    // Puts the database back before a further run: the patient's recordings are open again, the
    // stored block is replaced by the given bytes and the session ends where the caller says. The
    // old lastResultTimeStamp shows later whether a save took place, and the record is removed so
    // that the calls belong to this run only.
    auto rerun = [&](const QByteArray& blob, const QString& processedEnd) {
        db->exec("UPDATE vireonix_fileassociations SET calculationStateSleep = 0 WHERE patientID = 7");
        QSqlQuery q(db->verifier().database);
        q.prepare("UPDATE vireonix_sleepResults SET result = ?");
        q.addBindValue(blob);
        EXPECT_TRUE(q.exec());
        QSqlQuery e(db->verifier().database);
        e.prepare("UPDATE vireonix_SessionsWorkedUp SET processedEnd = ?, lastResultTimeStamp = ?");
        e.addBindValue(processedEnd);
        e.addBindValue("2000-01-01 00:00:00");
        EXPECT_TRUE(e.exec());
        QFile::remove(record);
        return run();
    };
    // Epoch 40 (22:20) is recorded, so the new calculation has a stage for it. That stage takes
    // the place of the -1 without a warning, and the block equals the first run's result again.
    QByteArray missing = stored;
    missing[40] = char(-1);
    RunResult r = rerun(missing, "2026-03-14 22:00:00");
    EXPECT_EQ(r.exitCode, 0) << tagged(r).toStdString();
    EXPECT_FALSE(r.log.contains("has a different result than the newly calculated one."));
    EXPECT_EQ(db->scalar("SELECT result FROM vireonix_sleepResults").toByteArray(), stored);
    // The session ended at the start of this range, so the range counts as new and the detector is
    // called with sleep.
    EXPECT_EQ(detectorCalls().value(0), "7 2026-03-14T22:00:00 2026-03-14T22:50:00 sleep");

    // The replacement is a valid stage that surely differs from the stored one: 4 becomes 3, all
    // others become 4. Two epochs differ, but the warning is expected once, as it is given per
    // block.
    QByteArray changed = stored;
    changed[40] = char(stored[40] == 4 ? 3 : 4);
    changed[41] = char(stored[41] == 4 ? 3 : 4);
    db->exec("UPDATE vireonix_timeSeriesMetaData SET lastRecordIndex = 40");
    r = rerun(changed, "2026-03-16 00:00:00");
    EXPECT_EQ(r.exitCode, 0) << tagged(r).toStdString();
    EXPECT_EQ(r.log.count("already calculated block at index 1 has a different result than the newly calculated one."), 1);
    // Block 1 lies below the index 40 set by hand and before the session's end set to 2026-03-16,
    // so neither value may go back. The same later end is what turns the first detector call into
    // gapfilling.
    EXPECT_EQ(db->scalar("SELECT lastRecordIndex FROM vireonix_timeSeriesMetaData").toInt(), 40);
    EXPECT_EQ(db->scalar("SELECT processedEnd FROM vireonix_SessionsWorkedUp").toString(), "2026-03-16 00:00:00");
    EXPECT_EQ(detectorCalls(), QStringList({"7 2026-03-14T22:00:00 2026-03-14T22:50:00 gapfilling",
                                            "7 2026-03-14T22:00:00 2026-03-14T22:50:00 seizure"}));

    // With 99 bytes against 100 the packet is refused as a whole: the old bytes and the time stamp
    // of the year 2000 both stay, so nothing of the save was kept.
    r = rerun(stored.left(99), "2026-03-14 22:00:00");
    EXPECT_EQ(r.exitCode, 256 - 2) << tagged(r).toStdString();
    EXPECT_TRUE(r.log.contains("DeepSleepSaveData::slot_saveData - the old and new block dont have the same size. old 99, new 100."));
    EXPECT_EQ(db->scalar("SELECT result FROM vireonix_sleepResults").toByteArray().size(), 99);
    EXPECT_EQ(db->scalar("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp").toString(), "2000-01-01 00:00:00");
    EXPECT_EQ(db->scalar("SELECT calculationStateSleep FROM vireonix_fileassociations WHERE patientID = 8").toInt(), 0);
}

// FixtureGen's 24-hour recording sleeps 23:00-06:30: asleep there, wake outside.
class SomnographFirebirdRun : public SomnographRun
{
};

// A recording whose rate or start cannot be read is skipped with a critical message (and keeps
// its state); once the series has a start, a recording before it is given up.
TEST_P(SomnographFirebirdRun, RecordingsThatCannotBePlacedAreSkippedOrGivenUp)
{
    addPatient();
    const QStringList files = implantRecordings(recordingsFolder(), 0);
    // The first run fixes the series start at 22:00, the reference for the early recording below.
    const std::vector<int> first = addRecordings({files[0]});
    ASSERT_EQ(run().exitCode, 0);
    ASSERT_EQ(db->scalar("SELECT startTime FROM vireonix_timeSeriesMetaData").toString(), "2026-03-14 22:00:00");

    const QString copy = QDir(recordDir.path()).filePath(QStringLiteral("early.edf"));
    ASSERT_TRUE(QFile::copy(files[1], copy));
    // One hour before the series start there is no block index for the recording, as indexes begin
    // at 1. It gets state 4 and the start of the series does not move.
    const std::vector<int> early = addRecordings({copy}, 0, {"2026-03-14 21:00:00"});
    ASSERT_EQ(early.size(), 1u);
    const RunResult r = run();
    EXPECT_EQ(r.exitCode, 0) << tagged(r).toStdString();
    EXPECT_TRUE(r.log.contains("Somnograph::start - The file '" + copy + "' starts before the start of the patient's sleep series"))
        << tagged(r).toStdString();
    EXPECT_EQ(db->scalar("SELECT calculationStateSleep FROM vireonix_fileassociations WHERE fileassocid = ?", {early[0]}).toInt(), 4);
    EXPECT_EQ(db->scalar("SELECT startTime FROM vireonix_timeSeriesMetaData").toString(), "2026-03-14 22:00:00");

    // A rate off the network's: given up once (state 4), and the next run neither selects nor
    // logs it again. Rates without a denominator or with a zero one: skipped every time
    // (keeping their state); the runs end normally.
    struct Case { const char* rate; const char* message; int state; };
    const Case cases[] = {
        {"256/1", "' has a sampling rate of 256, the expected sampling rate is 207.031; it is given up.", 4},
        {"6625", "has an unreadable start time or sampling rate", 0},
        {"6625/0", "has an unreadable start time or sampling rate", 0},
    };
    for (const Case& c : cases) {
        const char* rate = c.rate;
        // Both rows are opened again and get the same rate, the early recording too. With an
        // unreadable rate it keeps state 0 although it lies before the series start, so the rate
        // is looked at before the start time is compared.
        db->exec("UPDATE vireonix_fileassociations SET calculationStateSleep = 0");
        QSqlQuery q(db->verifier().database);
        q.prepare("UPDATE vireonix_fileassociations SET samplingRate = ?");
        q.addBindValue(QString::fromLatin1(rate));
        ASSERT_TRUE(q.exec());
        const RunResult skipped = run();
        EXPECT_EQ(skipped.exitCode, 0) << rate << tagged(skipped).toStdString();
        EXPECT_TRUE(skipped.log.contains(c.message)) << rate << tagged(skipped).toStdString();
        EXPECT_EQ(sleepStates(), QList<int>({c.state, c.state})) << rate;
        // Only a recording that was given up drops out of the selection. With both in state 4 the
        // next run finds no files and has nothing to say about their rate.
        if (c.state == 4) {
            const RunResult again = run();
            EXPECT_FALSE(again.log.contains("has a sampling rate of")) << "refused once, not again";
            EXPECT_TRUE(again.log.contains("no files to load")) << tagged(again).toStdString();
        }
    }
}

// The derived fixture adds nothing but a suite name, so its long recordings can be instantiated
// for Firebird alone while SomnographRun's tests run on both backends.
class SomnographNight : public SomnographRun
{
};

TEST_P(SomnographNight, TwentyFourHourHypnogramFollowsTheNight)
{
    // The long recording has a folder of its own, because implantRecordings would return the short
    // files from a folder that already holds some.
    static QTemporaryDir longFolder;
    const QStringList files = implantRecordings(longFolder.path(), 24);
    ASSERT_EQ(files.size(), 1);
    addPatient();
    addRecordings(files);
    const RunResult r = run();
    ASSERT_EQ(r.exitCode, 0) << tagged(r).toStdString();
    const int epochs = 29 * 100; // the last block reaches past the recording's end
    const std::vector<int> stages = storedHypnogram(*db, epochs);
    // 24 hours are 2880 epochs or 28.8 blocks, so block 29 is the last one and 20 of its epochs
    // lie after the recording.
    const EpochTruth truth = epochTruth(longFolder.path(), epochs);
    int asleep = 0;
    for (int v : truth.expected)
        asleep += v == 1;
    // Makes sure that the comparison has a night to check: with an empty or unread truth file no
    // epoch would be asleep. From 23:00 to 06:30 there are 900 epochs, less those left out of the
    // check.
    EXPECT_GT(asleep, 800);
    EXPECT_EQ(compareHypnogram(stages, truth).toStdString(), std::string());
    EXPECT_EQ(db->scalar("SELECT lastRecordIndex FROM vireonix_timeSeriesMetaData").toInt(), 29);
    // The packets were stored one after the other in block order.
    QList<int> order, ascending;
    // Sorting by resultID gives the order in which the rows were inserted, while timeIdx is the
    // position in time; the two agree only if the packets were saved in block order.
    for (const QVariantList& row : db->rows("SELECT timeIdx FROM vireonix_sleepResults ORDER BY resultID"))
        order << row.value(0).toInt();
    for (int k = 1; k <= 29; ++k)
        ascending << k;
    EXPECT_EQ(order, ascending);
    // All 29 blocks are neighbours and form one range, so there are two calls, not two per block.
    EXPECT_EQ(detectorCalls().size(), 2);
}

// The suffix function names the variants after their backend instead of a number, so a failing
// test shows its database.
INSTANTIATE_TEST_SUITE_P(Backends, SomnographRun, ::testing::Values(Backend::Firebird, Backend::MariaDb),
                         [](const auto& info) { return info.param == Backend::Firebird ? "Firebird" : "MariaDb"; });


// The detector's outcomes: a failed run leaves the recordings for the next pass; the fourth
// selection gives them up.
TEST_P(SomnographFirebirdRun, OutcomesOfTheDetector)
{
    addPatient();
    addRecordings(implantRecordings(recordingsFolder(), 0));
    // Here calls is the total over all passes of one run. A successful range takes two calls; a
    // failing detector is called once in each of three passes, and the fourth selection sets state
    // 4 without a call. The program itself ends with 0 in all cases.
    struct Case { const char* mode; const char* exitCode; int state; int calls; const char* message; };
    const Case cases[] = {
        {"hang", "0", 2, 2, "DeepSleepSaveData::slot_pluginReadyReadStandardOutput - Noctiscan process is killed with PID:"},
        {"", "3", 4, 3, "DeepSleepSaveData::runNoctiscan - Noctiscan process has been finished with error code (3) for range: "
                        "2026-03-14T22:00:00 - 2026-03-14T22:50:00"},
        {"crash", "0", 4, 3, "DeepSleepSaveData::runNoctiscan - Noctiscan process has been finished abnormally for range: "},
    };
    for (const Case& c : cases) {
        // The cases share one database, so the states and the record must be reset, or the counts
        // of the previous case would be included. The results of the first case stay stored and
        // are recomputed.
        db->exec("UPDATE vireonix_fileassociations SET calculationStateSleep = 0");
        QFile::remove(record);
        QProcessEnvironment env;
        env.insert("VX_FAKE_NOCTISCAN_MODE", c.mode);
        env.insert("VX_FAKE_NOCTISCAN_EXIT", c.exitCode);
        const RunResult r = run(env);
        EXPECT_EQ(r.exitCode, 0) << c.mode << tagged(r).toStdString();
        EXPECT_TRUE(r.log.contains(c.message)) << c.mode << tagged(r).toStdString();
        EXPECT_EQ(sleepStates(), QList<int>({c.state, c.state})) << c.mode;
        EXPECT_EQ(detectorCalls().size(), c.calls) << c.mode;
        if (c.state == 4)
            EXPECT_TRUE(r.log.contains("Somnograph::start - Noctiscan could not calculate file: ")) << c.mode;
    }

    // A detector that has announced its success ends on its own, with its database closed,
    // before anything is killed.
    db->exec("UPDATE vireonix_fileassociations SET calculationStateSleep = 0");
    QFile::remove(record);
    // A normal range has two calls, so two closed lines mean that both detectors reached the end
    // of their own shutdown. A kill would have cut that line off, and the log must not mention
    // one.
    QProcessEnvironment env;
    env.insert("VX_FAKE_NOCTISCAN_MODE", "linger");
    const RunResult r = run(env);
    EXPECT_EQ(r.exitCode, 0) << tagged(r).toStdString();
    EXPECT_FALSE(r.log.contains("Noctiscan process is killed")) << tagged(r).toStdString();
    EXPECT_EQ(sleepStates(), QList<int>({2, 2}));
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll().count("closed\n"), 2);
}

// The stored hypnogram of a generated six-hour recording, epoch by epoch, against the one the
// program stored before its network graph and cipher were made faster (tests/data).
TEST_P(SomnographNight, SixHourHypnogramIsTheStoredOne)
{
    static QTemporaryDir sixFolder;
    const QStringList files = implantRecordings(sixFolder.path(), 6);
    ASSERT_EQ(files.size(), 1);
    addPatient();
    addRecordings(files);
    const RunResult r = run();
    ASSERT_EQ(r.exitCode, 0) << tagged(r).toStdString();
    // Six hours are 720 epochs, or 7.2 blocks. The rest of block 8 lies past the requested count
    // and is dropped, so the reference file needs exactly 720 values.
    const std::vector<int> stages = storedHypnogram(*db, 6 * 120);
    QStringList text;
    for (int v : stages)
        text << QString::number(v);
    QFile expected(QStringLiteral(SOMNOGRAPH_TEST_DATA "/hypnogram_6h.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly | QIODevice::Text)) << expected.fileName().toStdString();
    // Every stage has to match, missing epochs included. simplified() reduces line breaks and
    // repeated blanks in the reference to single blanks, so its layout does not matter.
    EXPECT_EQ(text.join(QLatin1Char(' ')).toStdString(), QString::fromLatin1(expected.readAll()).simplified().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Firebird, SomnographNight, ::testing::Values(Backend::Firebird),
                         [](const auto&) { return std::string("Firebird"); });

// The loading stage's set-up checks on the first recording's row and the files.
TEST_P(SomnographFirebirdRun, LoadingStageCodes)
{
    addPatient();
    const QStringList files = implantRecordings(recordingsFolder(), 0);
    std::vector<RecordingInfo> infos;
    ASSERT_TRUE(SomnographRig::probe({files[0]}, infos, nullptr));
    const RecordingInfo& r = infos[0];
    struct Case { QString path; QString labels; QString references; QString types; int cache; int code; QString message; };
    const QString me = "DeepSleepLoadData::slot_reinitializeEEGLoader - ";
    // Each case starts from a good row and breaks one thing. The three-channel case extends
    // labels, references and types alike, so the lists agree in size and only the count of 3 is
    // refused; the third case has one reference for two labels. The cache state 1 leaves no
    // selectable file, and the last case names a path that does not exist.
    const Case cases[] = {
        {r.path, r.labels, r.references, "EEG,EMG", 2, -4, me + "Channel type is EMG, expected is EEG."},
        {r.path, r.labels + ",C5", r.references + ",A1", "EEG,EEG,EEG", 2, -4, me + "channelLabels have size 3, expected is size 2."},
        {r.path, r.labels, "A1", "EEG,EEG", 2, -4, me + "not the same size for channel labels, references or types."},
        {r.path, r.labels, r.references, "EEG,EEG", 1, -4, me + "no files to load."},
        {"/nonexistent/x.edf", r.labels, r.references, "EEG,EEG", 2, -3, me + "The file '/nonexistent/x.edf' does not exist."},
    };
    for (const Case& c : cases) {
        // The old row must go, as the checks look at the first recording. The row is written by
        // hand because addRecordings would take all its values from a readable file.
        db->exec("DELETE FROM vireonix_fileassociations");
        ASSERT_NE(db->insert("vireonix_fileassociations",
                             {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples",
                              "channelLabels", "referenceLabels", "channelTypes", "cacheState", "calculationState",
                              "calculationStateSleep"},
                             {kPatient, c.path, r.start, "EEG", r.rate, r.samples, c.labels, c.references, c.types, c.cache, 2, 0}),
                  -2);
        const RunResult result = run();
        // The codes are negative, so adding 256 gives the visible exit code: -4 becomes 252 and -3
        // becomes 253. Standard output still shows the signed value.
        EXPECT_EQ(result.exitCode, 256 + c.code) << c.message.toStdString() << tagged(result).toStdString();
        EXPECT_TRUE(result.log.contains(c.message)) << c.message.toStdString() << tagged(result).toStdString();
        EXPECT_TRUE(result.out.contains(QStringLiteral("Somnograph exit code: %1").arg(c.code)));
    }
}

INSTANTIATE_TEST_SUITE_P(Firebird, SomnographFirebirdRun, ::testing::Values(Backend::Firebird),
                         [](const auto&) { return std::string("Firebird"); });

// Uses a rig without a database and goes from the command line to the configuration and then to
// the connection. The order matters: the run that expects no configuration file has to come before
// writeConfig.
TEST(SomnographCommandLine, MissingOrInvalidPatientAndUnopenableDatabase)
{
    SomnographRig rig;
    ASSERT_TRUE(rig.isValid());
    RunResult r = rig.run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("Somnograph 2.2.0")) << r.out.toStdString();
    r = rig.run({"-help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("Calculate sleep stages for a patient.")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("--patient <patientID>  Patient for which the sleep stages"));
    // A command line that cannot be parsed ends with 1. A failed init makes main return -1, which
    // is seen as 255.
    r = rig.run({"-patient"});
    EXPECT_EQ(r.exitCode, 1);
    r = rig.run({"-unknown", "1"});
    EXPECT_EQ(r.exitCode, 1);
    // A missing or invalid patient ends before the program prints its exit code line, so only the
    // log tells the reason. The value must be a number as a whole; the leading 7 of "7x" is not
    // enough.
    r = rig.run({});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_FALSE(r.out.contains("Somnograph exit code"));
    EXPECT_TRUE(r.log.contains("The patient option has to be set.")) << r.log.toStdString();
    r = rig.run({"-patient", "7x"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.log.contains("The patient option has an invalid value."));
    // The command line is valid here, so the run gets as far as the configuration. The exit code
    // is 255 again, but this time the line with -1 is printed.
    r = rig.run({"-patient", "7"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.contains("Somnograph exit code: -1"));
    EXPECT_TRUE(r.log.contains("Somnograph::init - Couldn't load the config file."));

    // The configuration is now complete and readable, but its database lies in a folder that does
    // not exist. This separates a failed connection, -2 or 254, from a missing configuration, -1
    // or 255.
    QTemporaryDir missing;
    DBConnectionArgs args;
    args.host = missing.path() + QStringLiteral("/nofolder/");
    args.databaseName = QStringLiteral("none.FDB");
    args.valid = true;
    ASSERT_TRUE(rig.writeConfig(args));
    r = rig.run({"-patient", "7"});
    EXPECT_EQ(r.exitCode, 256 - 2) << r.log.toStdString();
    EXPECT_TRUE(r.out.contains("Somnograph exit code: -2"));
}
