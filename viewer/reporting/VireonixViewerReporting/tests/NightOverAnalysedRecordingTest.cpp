// The report data model over FixtureGen's 24-hour recording analysed by the real Somnograph and
// sleep-marker detector on embedded Firebird, read through the viewer's watchers: one usable
// night at the truth file's night.

#include "SomnographRig.h"
#include "StoreTestSupport.h"

#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <dbwatcher/DBMarkerTypesWatcher.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBNocturnalSleepsWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/ThreadObject.h>
#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/WaitFor.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vx::test;

namespace {

// The id goes into the implant, patient, file and session rows, the detector's command line and
// the watchers. The session row also carries it as the text "7", which has to change with it.
constexpr int kPatient = 7;

// Only the first 19 characters count, so a fraction of a second is dropped, and position 10 is
// overwritten so that a "T" or a blank between date and time both parse: "2024-03-01T10:00:00.250"
// is read as 2024-03-01 10:00:00. The text has to reach past position 10. A text of another form
// gives an invalid QDateTime.
QDateTime readText(const QString& text)
{
    QString t = text.left(19);
    t[10] = QLatin1Char(' ');
    return QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The condition is tested before the clock, so one that already holds returns true at once,
// whatever the timeout. Between tests the event loop runs, since signals queued for this thread
// would otherwise not arrive while the test waits.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Seconds between two clock times of a day, across midnight.
double clockDistance(double a, double b)
{
    // The direct difference is wrong when the times lie on both sides of midnight: 86390 and 20
    // differ by 86370, but the way round is 86400 - 86370 = 30. Both inputs must lie within one
    // day.
    const double d = std::fabs(a - b);
    return std::min(d, 86400.0 - d);
}

TEST(ReportNightOverAnalysedRecording, OneUsableNightAtTheTruthNight)
{
    TempDataFolder data;
    SomnographRig rig;
    ASSERT_TRUE(rig.isValid()) << rig.failure().toStdString();
    const QString detector = QDir(rig.programFolder()).filePath(QStringLiteral("Noctiscan"));
    // QFile::copy does not overwrite, so a file of that name has to go first. The result of the
    // removal is not checked because there may be nothing to remove.
    QFile::remove(detector);
    ASSERT_TRUE(QFile::copy(vx::programFolder() + QStringLiteral("/Noctiscan"), detector));
    QFile::setPermissions(detector, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The detector runs its task from the library beside it.
    const QString runLibrary = QDir(rig.programFolder()).filePath(QStringLiteral("libNoctiscanRun.so"));
    QFile::remove(runLibrary);
    ASSERT_TRUE(QFile::copy(vx::programFolder() + QStringLiteral("/libNoctiscanRun.so"), runLibrary));

    StoreDatabase db(Backend::Firebird);
    QString error;
    // The database is prepared before the configuration is written, since the rig gets its
    // connection arguments from it.
    ASSERT_TRUE(db.prepare(&error)) << error.toStdString();
    ASSERT_TRUE(rig.writeConfig(db.args(), &error)) << error.toStdString();

    QTemporaryDir folder;
    const QStringList files = implantRecordings(folder.path(), 24);
    // The rest of the test relies on a single recording: one file row, one session span and
    // infos.front() stand for the whole input.
    ASSERT_EQ(files.size(), 1);
    std::vector<RecordingInfo> infos;
    ASSERT_TRUE(SomnographRig::probe(files, infos, &error)) << error.toStdString();
    const RecordingInfo& r = infos.front();
    // The patient as the viewer's patients watcher lists it: with its physician and implant rows.
    const int physician = db.insert("vireonix_treatingPhysicians", {"treatingPhysicianName"}, {"Dr. A"}, "treatingPhysicianID");
    const int implant = db.insert("vireonix_implants", {"patientID", "implantOrientation", "implantLocation"}, {kPatient, 3, 1},
                                  "implantID");
    ASSERT_GT(physician, 0);
    ASSERT_GT(implant, 0);
    // No id column is named for this insert, so the check is not for a positive id as with the two
    // rows before.
    ASSERT_NE(db.insert("vireonix_patients",
                        {"patientID", "patientLabel", "treatingPhysicianID", "implantID", "connectionState", "updateTimeStamp"},
                        {kPatient, "P", physician, implant, 10, "2026-01-01 00:00:00"}),
              -2);
    db.insert("vireonix_fileassociations",
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
               "referenceLabels", "channelTypes", "cacheState", "calculationState", "calculationStateSleep"},
              {kPatient, r.path, r.start, "EEG", r.rate, r.samples, r.labels, r.references, "EEG,EEG", 2, 2, 0},
              "fileassocid");
    const QDateTime start = readText(r.start);
    // The rate is text in the form of a fraction: "1000/4" gives 250.0 samples a second.
    const double rate = r.rate.section('/', 0, 0).toDouble() / r.rate.section('/', 1, 1).toDouble();
    // Length is samples divided by rate: 21600000 samples at 250 a second are 86400 s, one whole
    // day. The sum is done in double and cut to whole milliseconds.
    const QDateTime end = start.addMSecs(qint64(r.samples / rate * 1000.0));
    // The session spans exactly the recording, to whole seconds.
    db.insert("vireonix_SessionsWorkedUp",
              {"patientID", "patientIDString", "pluginName", "processedBegin", "processedEnd", "isCalculating"},
              {kPatient, "7", "CorvaneVireonix", start.toString("yyyy-MM-dd HH:mm:ss"), end.toString("yyyy-MM-dd HH:mm:ss"),
               0},
              "sessionWorkUpID");
    const RunResult run = rig.run({"-patient", QString::number(kPatient)});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.log.right(6000).toStdString();

    QFile truthFile(folder.path() + QStringLiteral("/implant/truth.json"));
    ASSERT_TRUE(truthFile.open(QIODevice::ReadOnly));
    const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();
    // Event times in the truth file count from the start of their file. The loop keeps the offset
    // of the last entry, which is enough for one recording.
    double offset = 0.0;
    for (const QJsonValue& v : truth.value("files").toArray())
        offset = v.toObject().value("offsetSeconds").toDouble();
    QDateTime sleepBegin, sleepEnd;
    for (const QJsonValue& v : truth.value("events").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("kind").toString() == "sleep") {
            // With an offset of 10 s and a begin at 3600.5 s the sleep starts 3610500 ms after the
            // recording's start. Should there be several sleep events, the last one counts.
            sleepBegin = start.addMSecs(qint64((offset + o.value("beginSecondsInFile").toDouble()) * 1000));
            sleepEnd = start.addMSecs(qint64((offset + o.value("endSecondsInFile").toDouble()) * 1000));
        }
    }
    // Both times are set in the same branch, so a valid begin also tells that the end was
    // assigned. Without a sleep event they stay default-constructed and invalid.
    ASSERT_TRUE(sleepBegin.isValid());

    // The viewer's watchers, in its order.
    ThreadObject<DBMarkerTypesWatcher> types(nullptr, QStringLiteral("DBMarkerTypesWatcher"));
    ThreadObject<DBSessionsWorkedUpWatcher> sessions(nullptr, QStringLiteral("DBSessionsWorkedUpWatcher"));
    ThreadObject<DBPatientsWatcher> patients(nullptr, QStringLiteral("DBPatientsWatcher"));
    ThreadObject<DBNocturnalSleepsWatcher, DBPatientsWatcher*, DBSessionsWorkedUpWatcher*> sleeps(
        nullptr, QStringLiteral("DBNocturnalSleepsWatcher"), patients.getObject(), sessions.getObject());
    ThreadObject<DBMarkersWatcher, DBPatientsWatcher*, DBMarkerTypesWatcher*, DBSessionsWorkedUpWatcher*> markers(
        nullptr, QStringLiteral("DBMarkersWatcher"), patients.getObject(), types.getObject(), sessions.getObject());
    for (DBWatcher* w : std::initializer_list<DBWatcher*>{types.getObject(), sessions.getObject(), patients.getObject(),
                                                          sleeps.getObject(), markers.getObject()})
        emit w->sig_connectToDatabase(db.args());
    // The session watcher is given the patient only once the patients watcher lists its files.
    ASSERT_TRUE(waitFor([&] { return patients.getObject()->hasPatientFiles(kPatient); }));
    emit sessions.getObject()->sig_setPatientID(kPatient);
    // The window runs from midnight of the first day to midnight after the last, so a night that
    // crosses midnight lies inside it whatever the hour the recording starts.
    const auto from = SeizureDataManager::toPtime(start.date(), "00:00:00");
    const auto to = SeizureDataManager::toPtime(end.date().addDays(1), "00:00:00");
    ASSERT_TRUE(waitFor([&] {
        return !markers.getObject()->getMarkers().empty()
               && !sleeps.getObject()->getNocturnalSleeps(from, to, false).empty();
    }));

    // The model keeps working through this handler, so it is declared first and outlives the
    // model.
    ReportDatabaseQueryHandler handler;
    handler.setConnectionArgs(db.args(), QStringLiteral("ReportPatient"));
    ASSERT_TRUE(handler.init());
    SeizureDataManager model(markers.getObject(), sleeps.getObject(), &handler);
    ASSERT_TRUE(model.updateStatisticsData(kPatient, false));
    const QDate first = start.date(), last = end.date();
    // The same span is passed for both pairs of dates, so the one night falls into each.
    ASSERT_TRUE(model.updateSleepData(first, last, first, last));
    ASSERT_EQ(model.getNumberOfNights(true), 1);
    const int truthSeconds = int(sleepBegin.secsTo(sleepEnd));
    // With a single usable night the median is that night's own length, which may differ from the
    // truth by a minute either way.
    EXPECT_LE(std::abs(model.getSleepMedian(0, true) - truthSeconds), 60) << model.getSleepMedian(0, true);
    EXPECT_GT(model.getSleepMedian(6, true), 0);

    double onset = 0, offsetClock = 0;
    model.calcMeanNocturnalSleepTimes(first, last, onset, offsetClock);
    // Clock times are compared as seconds since midnight, 22:30 being 81000. An onset close to
    // midnight may fall on either side of it, hence clockDistance instead of a plain difference.
    const double truthOnset = QTime(0, 0).secsTo(sleepBegin.time()), truthOffset = QTime(0, 0).secsTo(sleepEnd.time());
    EXPECT_LE(clockDistance(onset, truthOnset), 60.0) << onset << " " << truthOnset;
    EXPECT_LE(clockDistance(offsetClock, truthOffset), 60.0) << offsetClock << " " << truthOffset;
}

} // namespace
