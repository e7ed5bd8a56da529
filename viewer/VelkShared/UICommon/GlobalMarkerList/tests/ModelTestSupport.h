/*
 * Test fixture that puts a MarkerListModel on live watchers over a temporary test database.
 * SetUp() prepares settings, one patient and one session; a test then seeds rows with addMarker(),
 * calls start() with the number of markers it expects, and may alter rows through
 * changeUnderneath(). The watchers created in start() are shared by the later helpers, so start()
 * has to come before changeUnderneath() and ids().
 */
#pragma once

// The marker list model on the real markers watcher: markers seeded by the test's own
// connection, changed underneath, and the watcher's change awaited before each refresh.

#include "MarkersTestSupport.h"

#include <globalmarkerlistcore/MarkerListModel.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>

namespace vx::test {

class ModelDatabaseTest : public WatcherDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base SetUp() may skip or fail, and that only returns from the base function, so the
        // state is checked before the database is used.
        WatcherDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The sleep-marker detector's stand-in answers the watcher's runs after a write.
        DBMarkersWatcher::setNoctiscanProgramName(QStringLiteral("FakeNoctiscan"));
        ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), kAllMarkersVisibleSettings));
        patient = db.addPatient(QStringLiteral("M"), QStringLiteral("2026-01-01 00:00:00"));
        session = db.addSession(patient, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-01-01 08:00:00"),
                                QStringLiteral("2026-01-02 12:00:00"), QStringLiteral("2026-01-02 12:00:00"));
    }
    void TearDown() override
    {
        // The model was connected to the watcher's markers object, so it goes first, while that
        // object still exists.
        model.reset();
        watchers.reset();
        // The program name is set through a static call and would otherwise carry over into later
        // tests.
        DBMarkersWatcher::setNoctiscanProgramName(QStringLiteral("Noctiscan"));
    }

    int typeId(const QString& name)
    {
        return db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"), {name})
            .toInt();
    }
    // Begins at 09:00:00 plus `minute` minutes, one minute long.
    int addMarker(int minute, const QString& comment = QString(), int rating = 0,
                  const QString& type = QStringLiteral("Seizure-Vireonix"), int fromFile = 0)
    {
        // Values are matched to columns by position, so both lists must change together. The row
        // is visible and not deleted unless a test alters it.
        return db.insert(QStringLiteral("vireonix_markers"), QStringLiteral("markerid"),
                         {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                          "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm",
                          "sleepStageUser"},
                         {typeId(type), 0, session, beginText(minute), beginText(minute + 1), comment, 1, 0, fromFile,
                          rating, QStringLiteral("2026-01-01 00:00:00"), QStringLiteral("N2"), QString()});
    }
    static QString beginText(int minute)
    {
        // Counting through QDateTime lets minutes run past midnight: 75 gives 10:15:00.000 on the
        // first day, 900 gives 00:00:00.000 on the second. The session ends at 12:00 on the second
        // day, so 1619 is the last minute whose marker ends within it.
        return QDateTime(QDate(2026, 1, 1), QTime(9, 0))
            .addSecs(minute * 60)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }

    // Watchers started as the main window starts them, the model connected for the patient.
    void start(size_t expected)
    {
        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        watchers->connectAll(db.args());
        emit watchers->base.sessions()->sig_setPatientID(patient);
        // The connection is checked as well as the count, because an expected count of 0 could
        // otherwise match before the watcher has connected.
        ASSERT_TRUE(waitUntil([&] {
            return watchers->markers()->getConnectionArgs().valid && watchers->markers()->getMarkers().size() == expected;
        }));
        model = std::make_unique<MarkerListModel>();
        ASSERT_EQ(model->connectToSessionDB(watchers->markers(), QStringLiteral("MarkerListTableView")), 0);
        model->patientId = patient;
    }
    // Runs the statements, stamps a new result time and waits for the watcher's notice.
    void changeUnderneath(const QStringList& statements)
    {
        // Count and markers are taken before the first statement, so a notice that arrives quickly
        // still counts as new.
        const int before = mrec.count(QStringLiteral("list"));
        const MarkerVector previous = watchers->markers()->getMarkers();
        for (const QString& s : statements)
            ASSERT_TRUE(db.exec(s)) << s.toStdString();
        // The stamp grows with each call, so the session's result time differs every time: the
        // first call writes 00:00:01, the second 00:00:02.
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = ? WHERE "
                                           "sessionWorkUpID = ?"),
                            {QStringLiteral("2026-02-01 00:00:%1").arg(++stamp, 2, 10, QLatin1Char('0')), session}));
        // Both a new notice and a different marker list are needed; statements that leave the list
        // equal make this wait fail. The model itself is not touched here.
        ASSERT_TRUE(waitUntil([&] {
            return mrec.count(QStringLiteral("list")) > before && watchers->markers()->getMarkers() != previous;
        }));
    }
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (int r = 0; r < model->rowCount(); ++r)
            out.push_back(model->data(model->index(r, 0)).toInt());
        return out;
    }

    int patient = -1;
    int session = -1;
    int stamp = 0;
    // Members are destroyed in reverse order: the model, then the watchers, then the recorders
    // that the watchers were given.
    Recorder rec;
    MarkerRecorder mrec;
    std::unique_ptr<MarkerWatcherSet> watchers;
    std::unique_ptr<MarkerListModel> model;
};

} // namespace vx::test
