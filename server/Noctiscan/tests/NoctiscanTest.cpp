// The detector run for real on embedded Firebird (the test process holds the file open) and on
// MariaDB, with hypnograms written as Somnograph writes them.
#include "NoctiscanRig.h"

#include <platform/Folders.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

const QString kBegin = QStringLiteral("2024-03-01 12:00:00");
const QString kEnd = QStringLiteral("2024-03-02 12:00:00");
const QString kSuccess = QStringLiteral("NoctiscanWorker::performTask - task is successfully finished.\n");
constexpr int kFailed = 255; // -1 as the process ends on Linux

// The time of epoch i from the patient begin in the detector's marker form.
QString epochText(int i)
{
    return QDateTime::fromString(kBegin, "yyyy-MM-dd HH:mm:ss").addSecs(qint64(i) * 30).toString("yyyy-MM-dd HH:mm:ss") + ".000";
}

std::vector<int> stages(int count, int value = 0)
{
    return std::vector<int>(size_t(count), value);
}

void fill(std::vector<int>& s, int from, int to, int value)
{
    for (int i = from; i < to; ++i)
        s[size_t(i)] = value;
}

class Detector : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        QString error;
        if (GetParam() == Backend::MariaDb && !MariaDbServer::binariesAvailable(&error))
            GTEST_SKIP() << error.toStdString();
        db = std::make_unique<StoreDatabase>(GetParam());
        ASSERT_TRUE(db->prepare(&error)) << error.toStdString();
        rig = std::make_unique<NoctiscanRig>(*db);
        ASSERT_TRUE(rig->writeConfig(&error)) << error.toStdString();
    }

    DetectorRun run(const QString& start, const QString& end, const QString& mode, const QString& marker = QString())
    {
        QStringList args = {QString::number(NoctiscanRig::kPatient), start, end, mode};
        if (!marker.isEmpty())
            args << marker;
        return NoctiscanRig::run(args);
    }

    std::unique_ptr<StoreDatabase> db;
    std::unique_ptr<NoctiscanRig> rig;
};

std::string tagged(const DetectorRun& r)
{
    return QStringLiteral("exit %1\nout:\n%2\nlog:\n%3").arg(r.exitCode).arg(r.out, r.log.right(4000)).toStdString();
}

// A night of N2 with some REM and two missing epochs at 03:00: one nocturnal marker, one bout
// with its stage times, the last-result time of the sleep session.
TEST_P(Detector, SleepModeStoresTheNightAndItsBout)
{
    rig->addPatient(kBegin, kEnd);
    std::vector<int> s = stages(2880);
    fill(s, 1200, 2160, 2);  // 22:00 to 06:00
    fill(s, 1500, 1520, 4);  // REM from 00:30
    fill(s, 1800, 1802, -1); // missing at 03:00
    fill(s, 1260, 1261, -1); // missing at 23:30: counted nowhere
    rig->writeHypnogram(kBegin, s);
    const DetectorRun r = run("2024-03-01T12:00:00", "2024-03-02T12:00:00", "sleep");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    EXPECT_EQ(r.out, kSuccess);
    EXPECT_EQ(rig->sleepMarkers(),
              QStringList{"Sleep-nocturnal|2024-03-01 22:00:00.000|2024-03-02 06:00:00.000||2024-03-01 22:00:00.000+2024-03-02 06:00:00.000"});
    EXPECT_EQ(rig->bouts(), QStringList{"2024-03-01 22:00:00.000|2024-03-02 06:00:00.000|0|600|0|28110|0|60"});
    EXPECT_FALSE(db->scalar("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE pluginName = 'Somnograph'").toString().isEmpty());
    EXPECT_TRUE(r.logNames.value(0).startsWith("Noctiscan_sleep_")) << r.logNames.join(',').toStdString();
    EXPECT_FALSE(r.log.contains("holds no plausible night")) << tagged(r);

    // A run over a later part of the night: the stored bout before its start widens the range
    // to the bout's onset, so the night is found and replaced whole.
    const DetectorRun again = run("2024-03-02T02:00:00", "2024-03-02T12:00:00", "SLEEP");
    ASSERT_EQ(again.exitCode, 0) << tagged(again);
    EXPECT_EQ(rig->sleepMarkers().size(), 1);
    EXPECT_EQ(rig->bouts(), QStringList{"2024-03-01 22:00:00.000|2024-03-02 06:00:00.000|0|600|0|28110|0|60"});
}

// A day staged asleep from end to end holds no plausible night: its marker is stored with a
// warning in the log (an ordinary night logs none, SleepModeStoresTheNightAndItsBout).
TEST_P(Detector, DayAsleepFromEndToEndIsNotStoredSilently)
{
    rig->addPatient(kBegin, kEnd);
    std::vector<int> asleep = stages(2880);
    fill(asleep, 0, 2880, 2);
    rig->writeHypnogram(kBegin, asleep);
    const DetectorRun r = run("2024-03-01T12:00:00", "2024-03-02T12:00:00", "sleep");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    EXPECT_EQ(r.out, kSuccess);
    EXPECT_TRUE(r.log.contains(QStringLiteral("holds no plausible night"))) << tagged(r);
    EXPECT_EQ(rig->sleepMarkers().size(), 1) << rig->sleepMarkers().join('\n').toStdString();
}

// Daytime sleep, the onset and offset thresholds (14 of 20 and 40 of 80 asleep; 27 of 40 and 60
// of 120 awake) and a period reaching the end of the data.
TEST_P(Detector, OnsetAndOffsetThresholds)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> asleep; // [from, to) epochs
        QStringList spans;                       // "from-to" epochs of the markers
    };
    const std::vector<Case> cases = {
        {"onset 14/20 and 40/80", {{100, 114}, {120, 146}}, {"100-146"}},
        {"13 of 20", {{100, 113}, {120, 146}}, {}},
        {"39 of 80", {{100, 114}, {120, 145}}, {}},
        {"offset 27/40 and 60/120", {{100, 400}, {427, 487}}, {"100-400", "427-487"}},
        {"26 of 40", {{100, 400}, {426, 487}}, {"100-487"}},
        {"59 of 120", {{100, 400}, {427, 488}}, {"100-488"}},
        {"to the end of the data", {{700, 800}}, {"700-800"}},
    };
    rig->addPatient(kBegin, QString());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a fresh sleep series of its own session.
        db->exec("DELETE FROM vireonix_markers");
        db->exec("DELETE FROM vireonix_sleepResults");
        db->exec("DELETE FROM vireonix_timeSeriesMetaData");
        std::vector<int> s = stages(c.asleep.back().second == 800 ? 800 : 1000);
        for (const auto& a : c.asleep)
            fill(s, a.first, a.second, 1 + (n++ % 4));
        rig->writeHypnogram(kBegin, s);
        const DetectorRun r = run("2024-03-01T12:00:00", "2024-03-01T21:00:00", "gapfilling");
        ASSERT_EQ(r.exitCode, 0) << tagged(r);
        QStringList want;
        for (const QString& span : c.spans) {
            const int from = span.section('-', 0, 0).toInt(), to = span.section('-', 1, 1).toInt();
            want << QStringLiteral("Sleep-daytime|%1|%2|non-nocturnal |%1+%2").arg(epochText(from), epochText(to));
        }
        EXPECT_EQ(rig->sleepMarkers(), want);
        EXPECT_TRUE(rig->bouts().isEmpty());
    }
}

// Seizure markers get the stage 120 s before their end, also where that lies before the range
// (read separately); markers ending outside the widened range are left alone.
TEST_P(Detector, SeizureStagesLookBack)
{
    rig->addPatient(kBegin, kEnd);
    std::vector<int> s = stages(200, 4);
    fill(s, 0, 6, 2);
    fill(s, 6, 10, 0);
    fill(s, 10, 20, 3);
    fill(s, 40, 42, -1);
    rig->writeHypnogram(kBegin, s);
    const int inRange = rig->addSeizureMarker("2024-03-01 12:09:00", "2024-03-01 12:10:00");     // epoch 16: N3
    const int beforeRange = rig->addSeizureMarker("2024-03-01 12:03:30", "2024-03-01 12:04:00"); // epoch 4: N2
    const int missing = rig->addSeizureMarker("2024-03-01 12:21:00", "2024-03-01 12:22:10");     // epoch 40: missing
    const int atEnd = rig->addSeizureMarker("2024-03-01 12:29:00", "2024-03-01 12:30:00");       // epoch 56: REM
    const int outside = rig->addSeizureMarker("2024-03-01 12:02:00", "2024-03-01 12:02:59");
    const int after = rig->addSeizureMarker("2024-03-01 12:29:00", "2024-03-01 12:30:00.001");
    const DetectorRun r = run("2024-03-01T12:05:00", "2024-03-01T12:30:00", "seizure");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    EXPECT_EQ(r.out, kSuccess);
    auto stage = [&](int id) {
        return db->scalar("SELECT sleepStageAlgorithm FROM vireonix_markers WHERE markerid = ?", {id}).toString();
    };
    EXPECT_EQ(stage(inRange), "N3");
    EXPECT_EQ(stage(beforeRange), "N2");
    EXPECT_EQ(stage(missing), "MissingData");
    EXPECT_EQ(stage(atEnd), "REM");
    EXPECT_EQ(stage(outside), "");
    EXPECT_EQ(stage(after), "");
    EXPECT_FALSE(
        db->scalar("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE pluginName = 'VireonixPlugin'").toString().isEmpty());
}

// The patient's three session rows are read in one select: rows of another patient and of
// another plugin, stored before them, are none of them (an empty processed begin or a session
// without the hypnogram would fail the run).
TEST_P(Detector, SessionRowsOfOtherPatientsAndPluginsAreNotTaken)
{
    const QStringList fields = {"patientID", "patientIDString", "pluginName", "processedBegin", "processedEnd", "isCalculating",
                                "stillAliveTimeStamp", "lastResultTimeStamp", "pluginInfoVersionID"};
    const int other = NoctiscanRig::kPatient + 1;
    ASSERT_NE(db->insert("vireonix_patients", {"patientID", "patientLabel"}, {other, "Q"}), -2);
    for (const char* plugin : {"CorvaneVireonix", "Somnograph", "VireonixPlugin"})
        db->insert("vireonix_SessionsWorkedUp", fields, {other, "6", plugin, "", "", 0, "", "", "2.2.0"}, "sessionWorkUpID");
    db->insert("vireonix_SessionsWorkedUp", fields, {NoctiscanRig::kPatient, "5", "Ictanet", "", "", 0, "", "", "2.2.0"},
               "sessionWorkUpID");
    rig->addPatient(kBegin, kEnd);
    std::vector<int> s = stages(200, 2);
    fill(s, 10, 20, 3);
    rig->writeHypnogram(kBegin, s);
    const int marker = rig->addSeizureMarker("2024-03-01 12:09:00", "2024-03-01 12:10:00"); // epoch 16: N3
    const DetectorRun r = run("2024-03-01T12:05:00", "2024-03-01T12:30:00", "seizure");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    EXPECT_EQ(db->scalar("SELECT sleepStageAlgorithm FROM vireonix_markers WHERE markerid = ?", {marker}).toString(), "N3");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND lastResultTimeStamp <> ''",
                         {other}).toInt(),
              0);
}

// Epochs are numbered from the series' begin whatever the range: a range that begins before the
// stored hypnogram or inside an epoch finds the night where it is.
TEST_P(Detector, SleepEpochsCountFromTheSeriesBegin)
{
    const QString begin = QStringLiteral("2024-03-01 20:00:00");
    rig->addPatient(begin, kEnd);
    std::vector<int> s = stages(960);
    fill(s, 240, 1200 - 240, 2); // 22:00 to 04:00
    rig->writeHypnogram(begin, s);
    for (const char* start : {"2024-03-01T19:00:00", "2024-03-01T20:00:40"}) {
        SCOPED_TRACE(start);
        db->exec("DELETE FROM vireonix_markers");
        db->exec("DELETE FROM vireonix_nocturnalSleeps");
        const DetectorRun r = run(start, "2024-03-02T04:00:00", "sleep");
        ASSERT_EQ(r.exitCode, 0) << tagged(r);
        EXPECT_EQ(rig->sleepMarkers(), QStringList{"Sleep-nocturnal|2024-03-01 22:00:00.000|2024-03-02 04:00:00.000||"
                                                   "2024-03-01 22:00:00.000+2024-03-02 04:00:00.000"})
            << rig->sleepMarkers().join('\n').toStdString();
        EXPECT_EQ(rig->bouts(), QStringList{"2024-03-01 22:00:00.000|2024-03-02 04:00:00.000|0|0|0|21600|0|0"})
            << rig->bouts().join('\n').toStdString();
    }
}

// The stage 120 s before a seizure marker's end comes from that epoch of the series, also when
// the range begins before the series or the look-back reaches before the loaded values; before
// the series' begin there is no stage.
TEST_P(Detector, SeizureStagesCountFromTheSeriesBegin)
{
    const QString begin = QStringLiteral("2024-03-01 20:00:00");
    rig->addPatient(begin, kEnd);
    std::vector<int> s = stages(200, 4);
    fill(s, 0, 2, 1);
    fill(s, 2, 6, 2);
    fill(s, 6, 10, 0);
    fill(s, 10, 20, 3);
    rig->writeHypnogram(begin, s);
    auto stage = [&](int id) {
        return db->scalar("SELECT sleepStageAlgorithm FROM vireonix_markers WHERE markerid = ?", {id}).toString();
    };
    struct Marker
    {
        const char* end;
        const char* stage;
        int id = -1;
    };
    // Range from 19:00: the values begin at the series' begin.
    std::vector<Marker> early = {{"2024-03-01 20:10:00", "N3"},          // epoch 16
                                 {"2024-03-01 20:04:00", "N2"},          // epoch 4
                                 {"2024-03-01 20:01:00", "MissingData"}, // 19:59, before the series
                                 {"2024-03-01 19:30:00", "MissingData"}};
    for (Marker& m : early)
        m.id = rig->addSeizureMarker(m.end, m.end);
    DetectorRun r = run("2024-03-01T19:00:00", "2024-03-01T21:00:00", "seizure");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    for (const Marker& m : early)
        EXPECT_EQ(stage(m.id).toStdString(), m.stage) << m.end;

    // Range from 20:03: the values begin at 20:01, the look-back of an early marker is read apart.
    db->exec("DELETE FROM vireonix_markers");
    std::vector<Marker> late = {{"2024-03-01 20:02:40", "N1"},          // epoch 1 (20:00:30)
                                {"2024-03-01 20:01:30", "MissingData"}, // 19:59:30
                                {"2024-03-01 20:05:00", "Wake"}};       // epoch 6
    for (Marker& m : late)
        m.id = rig->addSeizureMarker(m.end, m.end);
    r = run("2024-03-01T20:03:00", "2024-03-01T21:00:00", "seizure");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    for (const Marker& m : late)
        EXPECT_EQ(stage(m.id).toStdString(), m.stage) << m.end;
}

// A failing insert leaves the stored markers and bouts as they were (one replace, one transaction).
TEST_P(Detector, FailingWriteKeepsStoredResults)
{
    rig->addPatient(kBegin, kEnd);
    std::vector<int> s = stages(2880);
    fill(s, 1200, 2160, 2);
    rig->writeHypnogram(kBegin, s);
    rig->addSleepMarker("Sleep-nocturnal", "2024-03-01 23:00:00.000", "2024-03-02 05:00:00.000");
    rig->addBout("2024-03-01 23:00:00.000", "2024-03-02 05:00:00.000");
    const QStringList markersBefore = rig->sleepMarkers();
    const QStringList boutsBefore = rig->bouts();
    ASSERT_EQ(db->injectFailure("vireonix_markers", "NEW.beginTime = '2024-03-01 22:00:00.000'"), QString());
    const DetectorRun r = run("2024-03-01T12:00:00", "2024-03-02T12:00:00", "sleep");
    EXPECT_EQ(r.exitCode, kFailed) << tagged(r);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.log.contains("NoctiscanWorker::performTask - Storing of sleep markers in database failed.")) << tagged(r);
    EXPECT_EQ(rig->sleepMarkers(), markersBefore);
    EXPECT_EQ(rig->bouts(), boutsBefore);
    ASSERT_EQ(db->removeFailure(), QString());

    ASSERT_EQ(db->injectFailure("vireonix_nocturnalSleeps", "NEW.onsetTime = '2024-03-01 22:00:00.000'"), QString());
    const DetectorRun second = run("2024-03-01T12:00:00", "2024-03-02T12:00:00", "sleep");
    EXPECT_EQ(second.exitCode, kFailed) << tagged(second);
    EXPECT_EQ(rig->bouts(), boutsBefore);
    ASSERT_EQ(db->removeFailure(), QString());
}

// Overlaps with stored markers: one without a user stage is replaced, one that only touches is
// left alone, a user-set one (" ") takes the detected marker's place and is kept as "Sleep-backup"
// in mode "gapfilling" but makes the new copy give way in mode "sleep"; the last marker and bout
// are cut to the patient's end.
TEST_P(Detector, OverlapRulesAndTheCutToThePatientEnd)
{
    rig->addPatient(kBegin, "2024-03-02 05:00:00.5");
    std::vector<int> s = stages(2880);
    fill(s, 1200, 2160, 2);
    rig->writeHypnogram(kBegin, s);
    rig->addSleepMarker("Sleep-nocturnal", "2024-03-02 04:00:00.000", "2024-03-02 05:00:00.000");
    rig->addSleepMarker("Sleep-daytime", "2024-03-02 06:00:00.000", "2024-03-02 07:00:00.000", QString(), 4, "non-nocturnal ");
    const DetectorRun r = run("2024-03-01T12:00:00", "2024-03-02T12:00:00", "sleep");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    EXPECT_EQ(rig->sleepMarkers(),
              QStringList({"Sleep-nocturnal|2024-03-01 22:00:00.000|2024-03-02 05:00:00.500000||2024-03-01 22:00:00.000+2024-03-02 "
                           "05:00:00.500000",
                           "Sleep-daytime|2024-03-02 06:00:00.000|2024-03-02 07:00:00.000|non-nocturnal |"}));
    ASSERT_EQ(rig->bouts().size(), 1);
    EXPECT_TRUE(rig->bouts()[0].startsWith("2024-03-01 22:00:00.000|2024-03-02 05:00:00.500000|")) << rig->bouts()[0].toStdString();

    for (const char* mode : {"gapfilling", "sleep"}) {
        SCOPED_TRACE(mode);
        db->exec("DELETE FROM vireonix_markers");
        db->exec("DELETE FROM vireonix_nocturnalSleeps");
        rig->addSleepMarker("Sleep-nocturnal", "2024-03-01 23:00:00.000", "2024-03-02 01:00:00.000", " ");
        const DetectorRun user = run("2024-03-01T12:00:00", "2024-03-02T12:00:00", mode);
        ASSERT_EQ(user.exitCode, 0) << tagged(user);
        if (QByteArray(mode) == "gapfilling")
            EXPECT_EQ(rig->sleepMarkers(),
                      QStringList({"Sleep-backup|2024-03-01 23:00:00.000|2024-03-02 01:00:00.000||",
                                   "Sleep-nocturnal|2024-03-01 23:00:00.000|2024-03-02 01:00:00.000||2024-03-01 23:00:00.000+2024-03-02 "
                                   "01:00:00.000"}))
                << rig->sleepMarkers().join('\n').toStdString();
        else
            EXPECT_EQ(rig->sleepMarkers(), QStringList({"Sleep-nocturnal|2024-03-01 23:00:00.000|2024-03-02 01:00:00.000||"}));
    }
}

// Mode "nocturnal": the changed marker's night is derived again from the stored markers and the
// markers of the range are re-typed by the night rule, their comments in step.
TEST_P(Detector, NocturnalModeRederivesTheNight)
{
    rig->addPatient(kBegin, kEnd);
    std::vector<int> s = stages(2880);
    fill(s, 1200, 2160, 2);
    rig->writeHypnogram(kBegin, s);
    rig->addSleepMarker("Sleep-nocturnal", "2024-03-01 22:00:00.000", "2024-03-02 02:00:00.000");
    const int changed = rig->addSleepMarker("Sleep-nocturnal", "2024-03-02 03:00:00.000", "2024-03-02 06:00:00.000", " ");
    rig->addSleepMarker("Sleep-daytime", "2024-03-02 02:10:00.000", "2024-03-02 02:20:00.000", QString(), 1, "non-nocturnal ");
    const int daytime = rig->addSleepMarker("Sleep-nocturnal", "2024-03-01 14:00:00.000", "2024-03-01 15:00:00.000", QString(), 4, "x");
    rig->addBout("2024-03-01 22:00:00.000", "2024-03-02 02:00:00.000");

    const DetectorRun missing = run("2024-03-02T03:00:00", "2024-03-02T06:00:00", "nocturnal");
    EXPECT_EQ(missing.exitCode, kFailed);
    EXPECT_TRUE(missing.log.contains("NoctiscanWorker::performTask - a valid marker ID is needed for performing task.")) << tagged(missing);

    const DetectorRun r = run("2024-03-02T03:00:00", "2024-03-02T06:00:00", "nocturnal", QString::number(changed));
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    EXPECT_EQ(r.out, kSuccess);
    EXPECT_EQ(rig->bouts(), QStringList{"2024-03-01 22:00:00.000|2024-03-02 06:00:00.000|0|0|0|28800|0|0"});

    const DetectorRun day = run("2024-03-01T14:00:00", "2024-03-01T15:00:00", "Nocturnal", QString::number(daytime));
    ASSERT_EQ(day.exitCode, 0) << tagged(day);
    EXPECT_EQ(db->scalar("SELECT t.markerTypeName FROM vireonix_markers m JOIN vireonix_markerTypes t ON t.markertypeid = "
                         "m.markertypeid WHERE m.markerid = ?", {daytime}).toString(), "Sleep-daytime");
    EXPECT_EQ(db->scalar("SELECT comment FROM vireonix_markers WHERE markerid = ?", {daytime}).toString(), "non-nocturnal x");
}

// Without the viewer's session row the epochs have no origin: the load fails.
TEST_P(Detector, NoViewerSessionFailsTheLoad)
{
    rig->addPatient(kBegin, kEnd, false);
    rig->writeHypnogram(kBegin, stages(100));
    const DetectorRun r = run("2024-03-01T12:00:00", "2024-03-01T13:00:00", "sleep");
    EXPECT_EQ(r.exitCode, kFailed);
    EXPECT_TRUE(r.log.contains("NoctiscanDatabase::loadHypnogramData - Unable to fetch hypnogram data from database.")) << tagged(r);
    EXPECT_TRUE(r.out.isEmpty());
}

// The run's standard output ends with the run (the detached log check holds none of it), and a
// stop signal during the run lets it finish its work and end with 0.
TEST_P(Detector, OutputEndsWithTheRunAndAStopSignalLetsItFinish)
{
    rig->addPatient(kBegin, kEnd);
    std::vector<int> s = stages(2880);
    fill(s, 1200, 2160, 2);
    rig->writeHypnogram(kBegin, s);
    const QString logFolder = vx::machineDataFolder() + QStringLiteral("/Velk/Log");
    QDir(logFolder).removeRecursively();
    QProcess detector;
    QProcess reader;
    detector.setStandardOutputProcess(&reader);
    reader.start(QStringLiteral("/bin/cat"), QStringList());
    ASSERT_TRUE(reader.waitForStarted());
    detector.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Noctiscan"),
                   {QString::number(NoctiscanRig::kPatient), "2024-03-01T12:00:00", "2024-03-02T12:00:00", "sleep"});
    ASSERT_TRUE(detector.waitForStarted());
    // Its log exists once the stop signals are blocked.
    while (detector.state() == QProcess::Running
           && QDir(logFolder).entryList({QStringLiteral("Noctiscan_*.log")}, QDir::Files).isEmpty())
        detector.waitForFinished(5);
    if (detector.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(detector.processId()), SIGTERM);
    ASSERT_TRUE(detector.waitForFinished(60000));
    EXPECT_EQ(detector.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(detector.exitCode(), 0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(QString::fromLocal8Bit(reader.readAllStandardOutput()), kSuccess);
    EXPECT_EQ(rig->sleepMarkers().size(), 1);
}

#if defined(Q_OS_LINUX)
// The detached log check of a successful run: in a session other than its caller's, SIGPIPE ignored, its
// standard streams on the null device, the run's log path its one argument; it removes the log
// (no critical entry) once its wait is over.
TEST_P(Detector, SuccessfulRunStartsTheDetachedLogCheck)
{
    rig->addPatient(kBegin, kEnd);
    rig->writeHypnogram(kBegin, stages(2880, 2));
    const DetectorRun r = run("2024-03-01T12:00:00", "2024-03-02T12:00:00", "sleep");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    ASSERT_EQ(r.logNames.size(), 1);
    const QString log = vx::machineDataFolder() + QStringLiteral("/Velk/Log/") + r.logNames[0];
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Noctiscan");
    QString check;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == (program + QLatin1Char('\0') + log + QLatin1Char('\0')).toLocal8Bit())
            check = pid;
    }
    ASSERT_FALSE(check.isEmpty()) << "no log check running for " << log.toStdString();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(check));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    EXPECT_NE(fields.value(3).toLong(), long(getsid(0))) << "session id";
    QFile status(QStringLiteral("/proc/%1/status").arg(check));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QByteArray text = status.readAll();
    const int at = text.indexOf("SigIgn:");
    ASSERT_GE(at, 0);
    const qulonglong ignored = text.mid(at + 7, text.indexOf('\n', at) - at - 7).trimmed().toULongLong(nullptr, 16);
    EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1))) << "SIGPIPE ignored";
    for (int fd = 0; fd < 3; ++fd)
        EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(check).arg(fd)), QStringLiteral("/dev/null")) << fd;
    QElapsedTimer clock;
    clock.start();
    while (QFile::exists(log) && clock.elapsed() < 20000)
        QThread::msleep(50);
    EXPECT_FALSE(QFile::exists(log));
}
#endif

// Attachment and transaction numbers of the embedded file, read on an attachment of their own:
// {CURRENT_CONNECTION, CURRENT_TRANSACTION}.
std::pair<qint64, qint64> firebirdCounters(const DBConnectionArgs& args)
{
    DatabaseConn c;
    if (!c.openDatabase(args, QStringLiteral("DetectorCounters"), false))
        return {-1, -1};
    QSqlQuery q(c.database);
    QString error;
    std::pair<qint64, qint64> counters{-1, -1};
    if (c.executeSelectQuery(QStringLiteral("SELECT CURRENT_CONNECTION, CURRENT_TRANSACTION FROM RDB$DATABASE"), q, error) && q.next())
        counters = {q.value(0).toLongLong(), q.value(1).toLongLong()};
    q.finish();
    c.closeDatabase();
    return counters;
}

// A run attaches the file once (its result reader reads on the detector's connection, also for
// the look-back before the range) and its reads share one transaction: a seizure run starts one
// for its reads (the series read again included) and one for each of its two writes.
TEST_P(Detector, SeizureRunAttachesOnceAndSharesItsReads)
{
    if (GetParam() != Backend::Firebird)
        GTEST_SKIP() << "attachment and transaction numbers of the embedded file";
    rig->addPatient(kBegin, kEnd);
    rig->writeHypnogram(kBegin, stages(2880, 2));
    const int marker = rig->addSeizureMarker("2024-03-01 12:01:00", "2024-03-01 12:02:00");
    const auto before = firebirdCounters(db->args());
    ASSERT_GE(before.first, 0);
    const DetectorRun r = run("2024-03-01T12:03:00", "2024-03-01T12:05:00", "seizure");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    const auto after = firebirdCounters(db->args());
    EXPECT_EQ(after.first - before.first - 1, 1) << "attachments of the run";
    EXPECT_EQ(after.second - before.second - 1, 3) << "transactions of the run: the reads (the hypnogram's included) and two writes";
    EXPECT_EQ(db->scalar("SELECT sleepStageAlgorithm FROM vireonix_markers WHERE markerid = ?", {marker}).toString(), "N2");
}

// At its first attachment the engine looks for its Unicode library under some 470 names of 160,
// most of which exist nowhere: the loader searches none of those, and no name twice (its trace
// names every search). The engine's character-set module, asked for once for each character set
// under its configured name, is found under that name at the first try.
TEST_P(Detector, SeizureRunSearchesOnlyLibraryNamesThatExist)
{
#if defined(Q_OS_LINUX)
    if (GetParam() != Backend::Firebird)
        GTEST_SKIP() << "the embedded engine's search";
    rig->addPatient(kBegin, kEnd);
    rig->writeHypnogram(kBegin, stages(2880, 2));
    const int marker = rig->addSeizureMarker("2024-03-01 12:01:00", "2024-03-01 12:02:00");
    QTemporaryDir trace;
    ASSERT_TRUE(trace.isValid());
    qputenv("LD_DEBUG", "libs,files");
    qputenv("LD_DEBUG_OUTPUT", QFile::encodeName(trace.path() + QStringLiteral("/loader")));
    const DetectorRun r = run("2024-03-01T12:03:00", "2024-03-01T12:05:00", "seizure");
    qunsetenv("LD_DEBUG");
    qunsetenv("LD_DEBUG_OUTPUT");
    ASSERT_EQ(r.exitCode, 0) << tagged(r);
    EXPECT_EQ(db->scalar("SELECT sleepStageAlgorithm FROM vireonix_markers WHERE markerid = ?", {marker}).toString(), "N2");
    // The run's trace (the detached log check it starts writes one of its own, without the engine).
    QMap<QString, int> searches;
    QMap<QString, int> moduleTries; // file names under the engine's intl/ that a dlopen asked for
    QSet<QString> modulesLoaded;
    bool engineTraced = false;
    for (const QFileInfo& file : QDir(trace.path()).entryInfoList(QDir::Files)) {
        QFile f(file.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(f.readAll());
        if (!text.contains(QStringLiteral("libNoctiscanRun.so")))
            continue;
        engineTraced = engineTraced || text.contains(QStringLiteral("libEngine12"));
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const int at = line.indexOf(QStringLiteral("find library=libicu"));
            if (at >= 0)
                ++searches[line.mid(at + 13).section(QLatin1Char(' '), 0, 0).section(QLatin1Char(';'), 0, 0)];
            const int file = line.indexOf(QStringLiteral("file="));
            if (file < 0 || !line.contains(QStringLiteral("/intl/")))
                continue;
            const QString name = line.mid(file + 5).section(QLatin1Char(' '), 0, 0);
            if (line.contains(QStringLiteral("dynamically loaded by")))
                ++moduleTries[name];
            else if (line.contains(QStringLiteral("generating link map")))
                modulesLoaded.insert(name);
        }
    }
    ASSERT_TRUE(engineTraced) << "the engine's loading was not traced";
    ASSERT_FALSE(moduleTries.isEmpty()) << "the character-set module was not traced";
    for (auto i = moduleTries.cbegin(); i != moduleTries.cend(); ++i) {
        EXPECT_TRUE(modulesLoaded.contains(i.key())) << "tried in vain: " << i.key().toStdString();
        EXPECT_EQ(i.value(), 1) << i.key().toStdString();
    }
    // The names that a search can find: the loader's cache and the system library folders.
    QProcess cache;
    cache.start(QStringLiteral("/sbin/ldconfig"), {QStringLiteral("-p")});
    ASSERT_TRUE(cache.waitForFinished(20000));
    const QString cached = QString::fromLocal8Bit(cache.readAllStandardOutput());
    for (auto i = searches.cbegin(); i != searches.cend(); ++i) {
        EXPECT_EQ(i.value(), 1) << i.key().toStdString();
        EXPECT_TRUE(cached.contains(QLatin1Char('\t') + i.key() + QLatin1Char(' '))) << "searched in vain: " << i.key().toStdString();
    }
#else
    GTEST_SKIP() << "the loader's trace is Linux's";
#endif
}

INSTANTIATE_TEST_SUITE_P(Backends, Detector, ::testing::Values(Backend::Firebird, Backend::MariaDb),
                         [](const ::testing::TestParamInfo<Backend>& i) {
                             return i.param == Backend::Firebird ? std::string("Firebird") : std::string("MariaDb");
                         });

// Parameter checks: each case ends with -1, prints nothing and logs its message.
TEST(DetectorArguments, RefusedStarts)
{
    struct Case
    {
        QStringList args;
        const char* message;
        const char* logPrefix;
    };
    const std::vector<Case> cases = {
        {{"5", "2024-03-01T12:00:00", "2024-03-01T13:00:00"},
         "Noctiscan expects 4 or 5 parameters: patientID, startTime, endTime, mode, (markerid).", "Noctiscan__"},
        {{"5", "2024-03-01T12:00:00", "2024-03-01T13:00:00", "sleep", "1", "x"},
         "Noctiscan expects 4 or 5 parameters: patientID, startTime, endTime, mode, (markerid).", "Noctiscan_sleep_"},
        {{"0", "2024-03-01T12:00:00", "2024-03-01T13:00:00", "sleep"}, "NoctiscanApp::init - Please provide a valid patientID!",
         "Noctiscan_sleep_"},
        {{"-3", "2024-03-01T12:00:00", "2024-03-01T13:00:00", "sleep"}, "NoctiscanApp::init - Please provide a valid patientID!",
         "Noctiscan_sleep_"},
        {{"abc", "2024-03-01T12:00:00", "2024-03-01T13:00:00", "seizure"}, "NoctiscanApp::init - Please provide a valid patientID!",
         "Noctiscan_seizure_"},
        {{"5", "2024-03-01", "2024-03-01T13:00:00", "sleep"},
         "NoctiscanApp::init - Please provide a valid start time in the form of: 2023-09-05T18:00:00", "Noctiscan_sleep_"},
        {{"5", "2024-13-01T12:00:00", "2024-03-01T13:00:00", "sleep"},
         "NoctiscanApp::init - Please provide a valid start time in the form of: 2023-09-05T18:00:00", "Noctiscan_sleep_"},
        {{"5", "2024-03-01X12:00:00", "2024-03-01T25:00:00", "sleep"},
         "NoctiscanApp::init - Please provide a valid end time in the form of: 2023-09-05T18:00:00", "Noctiscan_sleep_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const DetectorRun r = NoctiscanRig::run(c.args);
        EXPECT_EQ(r.exitCode, kFailed);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.log.contains(c.message)) << tagged(r);
        ASSERT_EQ(r.logNames.size(), 1);
        EXPECT_TRUE(r.logNames[0].startsWith(c.logPrefix)) << r.logNames[0].toStdString();
    }
}

// The log check deletes only our own logs without a critical entry.
TEST(DetectorArguments, LogCheck)
{
    const QString logFolder = vx::machineDataFolder() + QStringLiteral("/Velk/Log");
    QDir().mkpath(logFolder);
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    auto check = [](const QString& path) {
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Noctiscan"), {path});
        EXPECT_TRUE(p.waitForFinished(20000));
        return p.exitCode();
    };
    const QString clean = logFolder + "/Noctiscan_sleep_2.2.0_build_x_1.log";
    const QString critical = logFolder + "/Noctiscan_sleep_2.2.0_build_x_2.log";
    const QString foreignName = logFolder + "/Other_2.log";
    QTemporaryDir outside;
    const QString outsideLog = outside.path() + "/Noctiscan_sleep_x.log";
    write(clean, "2024-Mar-01 INFO: a\nfine\n\n");
    write(critical, "2024-Mar-01 CRITICAL: a\nbad\n\n");
    write(foreignName, "fine\n");
    write(outsideLog, "fine\n");
    const QString link = logFolder + "/Noctiscan_link.log";
    QFile::link(outsideLog, link);

    EXPECT_EQ(check(logFolder + "/Noctiscan_missing.log"), 0);
    EXPECT_EQ(check(critical), 0);
    EXPECT_TRUE(QFile::exists(critical));
    EXPECT_EQ(check(foreignName), 0);
    EXPECT_TRUE(QFile::exists(foreignName));
    EXPECT_EQ(check(outsideLog), 0);
    EXPECT_TRUE(QFile::exists(outsideLog));
    EXPECT_EQ(check(link), 0);
    EXPECT_TRUE(QFile::exists(outsideLog));
    EXPECT_EQ(check(clean), 0);
    EXPECT_FALSE(QFile::exists(clean));
    // Named through another folder, and relative to the working folder: the file is what counts.
    const QString viaParent = logFolder + "/Noctiscan_sleep_2.2.0_build_x_3.log";
    write(viaParent, "fine\n");
    EXPECT_EQ(check(logFolder + "/../Log/" + QFileInfo(viaParent).fileName()), 0);
    EXPECT_FALSE(QFile::exists(viaParent));
    const QString relative = logFolder + "/Noctiscan_sleep_2.2.0_build_x_4.log";
    write(relative, "fine\n");
    QProcess p;
    p.setWorkingDirectory(logFolder);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Noctiscan"), {QFileInfo(relative).fileName()});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(relative));
}

// The detector starts for every stored seizure marker, and much of a start is the dynamic
// loader's work: the run reads through the watchers' classes without loading the flow graph's
// framework, the data interface, the GUI library or what they bring (the XML parser, the TLS
// stack, the X and GL client libraries), deciphers the stored password block by block
// without loading the crypto library, and loads the ODBC driver manager only where a SQL Server
// connection looks for its driver. The program itself, all that the detached log check after
// every run loads, brings the C library alone.
TEST(DetectorStart, LoadsNoFlowGraphLibraries)
{
#if defined(Q_OS_LINUX)
    auto loaded = [](const QString& program, const QStringList& arguments, bool trace) {
        QProcess p;
        if (trace) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
            p.setProcessEnvironment(env);
        }
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForFinished(20000));
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    };
    const QString bin = QCoreApplication::applicationDirPath();
    const QString run = loaded(QStringLiteral("ldd"), {bin + QStringLiteral("/libNoctiscanRun.so")}, false);
    ASSERT_TRUE(run.contains(QStringLiteral("libQt5Core"))) << run.toStdString();
    for (const char* library : {"libFlowbase", "libDataIF_Common", "libxerces", "libgnutls", "libcurl", "libQt5Gui", "libX11",
                                "libcrypto", "libQt5Network", "libkrb5", "libodbc", "libltdl", "not found"})
        EXPECT_FALSE(run.contains(QLatin1String(library))) << library;
    const QString program = loaded(bin + QStringLiteral("/Noctiscan"), {QStringLiteral("/nonexistent/Noctiscan_x.log")}, true);
    ASSERT_TRUE(program.contains(QStringLiteral("libc.so"))) << program.toStdString();
    for (const char* library : {"libQt5", "libstdc++", "libfbclient", "libNoctiscanRun", "libicu", "libodbc"})
        EXPECT_FALSE(program.contains(QLatin1String(library))) << library;
#else
    GTEST_SKIP() << "the loader's trace is Linux's";
#endif
}

} // namespace
