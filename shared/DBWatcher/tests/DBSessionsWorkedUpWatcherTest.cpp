/*
 * Checks the sessions watcher by writing session rows straight into the database, emitting the
 * watcher's signals and comparing the recorded events and its getters with fixed expectations. The
 * watcher answers asynchronously, so a test emits, waits until an event count or a value is
 * reached, and where silence matters settles for more than a second so that surplus events can
 * still arrive. Expected lists are compared with the whole tail of the event list, so order and
 * extra events count too. The suite runs once for Firebird and once for MariaDB.
 */
#include "WatcherTestSupport.h"

#include <dbwatcher/WatcherSupport.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

pt::ptime at(const char* text)
{
    return pt::time_from_string(text);
}

class SessionsWatcherTest : public WatcherDatabaseTest
{
protected:
    void SetUp() override
    {
        WatcherDatabaseTest::SetUp();
        // Returning from the base SetUp does not end this one, so a skipped or failed database
        // setup has to be detected here before watchers are built on it.
        if (IsSkipped() || HasFailure())
            return;
        watchers = std::make_unique<WatcherSet>(rec);
        ASSERT_TRUE(watchers->allExist());
        w = watchers->sessions();
        watchers->connectAll(db.args());
        // Connecting is only requested by connectAll; the arguments turn valid once the watcher
        // has opened, and the tests rely on an open connection.
        ASSERT_TRUE(waitUntil([&] { return w->getConnectionArgs().valid; }));
    }
    // The recorder also collects events of the other watchers, which are dropped here. dbError is
    // kept, so that an error during a refresh breaks the list comparisons instead of passing
    // unnoticed.
    QStringList sessionEvents() const
    {
        QStringList out;
        for (const QString& e : rec.events)
            if (e.startsWith("sessions.") || e == "dbError")
                out << e;
        return out;
    }
    // Returns what one patient change caused. The count is taken before the emit, so older events
    // stay out. The wait covers the four forced events; the settling afterwards lets unwanted
    // repeats from a later poll join the result. A timeout is not reported here, but shows up as a
    // list that is too short when the caller compares it.
    QStringList setPatient(int patient)
    {
        const int from = sessionEvents().size();
        emit w->sig_setPatientID(patient);
        waitUntil([&] { return sessionEvents().size() >= from + 4; });
        settle(1300);
        return sessionEvents().mid(from);
    }

    // Declared before the watchers and therefore destroyed after them, so the recorder outlives
    // the objects that report to it.
    Recorder rec;
    std::unique_ptr<WatcherSet> watchers;
    DBSessionsWorkedUpWatcher* w = nullptr;
};

// What a change to a valid patient publishes, in this order, even if the values equal those of the
// previous patient. Only the first entry carries the patient number.
const QStringList kForced{"sessions.patient %1", "sessions.infos", "sessions.processedEnd", "sessions.lastResult"};

QStringList forced(int patient)
{
    QStringList out = kForced;
    out[0] = out[0].arg(patient);
    return out;
}

} // namespace

TEST_P(SessionsWatcherTest, ProcessedEndRulesAndSilentPolls)
{
    // Seizure analysis up to 10:00, sleep analysis up to 08:00: 08:00.
    const int a = 11;
    db.addSession(a, "VireonixPlugin", "2026-01-01 00:00:00", "2026-01-01 10:00:00", "2026-01-01 09:00:00");
    db.addSession(a, "Somnograph", "2026-01-01 00:00:00", "2026-01-01 08:00:00", "2026-01-01 07:00:00");
    // This row has no end and begins at 01:00. It must not pull the processed end down to 01:00,
    // because only the two analysis plugins count: min(10:00, 08:00) = 08:00.
    const int other = db.addSession(a, "CorvaneVireonix", "2026-01-01 01:00:00", "", "2026-01-01 11:00:00");
    EXPECT_EQ(setPatient(a), forced(a));
    EXPECT_EQ(w->getProcessedEndTime(), at("2026-01-01 08:00:00"));
    EXPECT_EQ(w->getProcessedBeginTime(), at("2026-01-01 01:00:00")); // the last row's
    EXPECT_EQ(w->getSessionsWorkedUpInfos().size(), 3u);
    // The row was stored as "CorvaneVireonix", so the lookup ignores case. A name without a
    // session yields a result with the ID -1.
    EXPECT_EQ(w->getSessionInfoByPluginName("corvanevireonix").sessionWorkUpID, other);
    EXPECT_EQ(w->getSessionInfoByPluginName("none").sessionWorkUpID, -1);
    EXPECT_EQ(w->getPatientID(), a);

    // The same patient again: nothing; unchanged polls: nothing.
    emit w->sig_setPatientID(a);
    settle(2200);
    // Still the four events of the first setPatient call, although the signal was emitted again
    // and time for polling has passed.
    EXPECT_EQ(sessionEvents().size(), 4);

    // A sleep analysis without an end yet holds the processed end at its begin.
    const int b = 12;
    db.addSession(b, "VireonixPlugin", "2026-01-01 00:00:00", "2026-01-01 10:00:00");
    db.addSession(b, "Somnograph", "2026-01-01 07:00:00", "");
    EXPECT_EQ(setPatient(b), forced(b));
    EXPECT_EQ(w->getProcessedEndTime(), at("2026-01-01 07:00:00"));

    // A change of the processed end reaches the watcher with the next poll, once.
    db.exec("UPDATE vireonix_SessionsWorkedUp SET processedEnd = '2026-01-01 09:30:00' WHERE patientID = ? AND "
            "pluginName = 'Somnograph'",
            {b});
    // Four events for patient a and four for b make eight; the update adds two, hence 10 here and
    // mid(8) below. The last result did not change, so its signal is missing from the pair.
    ASSERT_TRUE(waitUntil([&] { return sessionEvents().size() == 10; }));
    settle(1300);
    EXPECT_EQ(sessionEvents().mid(8), (QStringList{"sessions.infos", "sessions.processedEnd"}));
    EXPECT_EQ(w->getProcessedEndTime(), at("2026-01-01 09:30:00"));

    // Returned first with the seizure analysis at 06:00: 06:00.
    const int c = 13;
    db.addSession(c, "Somnograph", "2026-01-01 07:00:00", "");
    // Same rule with the rows in the opposite order: the open sleep analysis counts as 07:00, the
    // seizure analysis ends at 06:00, and the earlier one wins.
    db.addSession(c, "VireonixPlugin", "2026-01-01 00:00:00", "2026-01-01 06:00:00");
    setPatient(c);
    EXPECT_EQ(w->getProcessedEndTime(), at("2026-01-01 06:00:00"));

    // No patient: everything is emptied without a signal.
    const int before = sessionEvents().size();
    emit w->sig_setPatientID(-1);
    ASSERT_TRUE(waitUntil([&] { return w->getSessionsWorkedUpInfos().empty(); }));
    settle(1200);
    // The patient change itself is still announced; the three value signals that follow for a
    // valid patient are not.
    EXPECT_EQ(sessionEvents().mid(before), QStringList{"sessions.patient -1"});
    EXPECT_TRUE(w->getProcessedEndTime().is_not_a_date_time());
}

// A calculating mark is dropped when its liveness text is more than 90 seconds old, and only for
// the analysis plugins. Rows of 91 and 90 seconds sit on both sides of that limit, which works
// only while the clock stays within one second; up to five attempts are made for that.
TEST_P(SessionsWatcherTest, StaleCalculatingMarksAreClearedAfterNinetySeconds)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pt::ptime start = pt::second_clock::local_time();
        // Each attempt needs its own patient: setting the same one again triggers no refresh, and
        // the rows of an earlier attempt may already have been cleared.
        const int patient = 20 + attempt;
        const QString old91 = toTimeStampText(start - pt::seconds(91));
        const QString old90 = toTimeStampText(start - pt::seconds(90));
        const int stale = db.addSession(patient, "VireonixPlugin", "2026-01-01 00:00:00", "2026-01-01 01:00:00", "", 1, old91);
        const int fresh = db.addSession(patient, "Somnograph", "2026-01-01 00:00:00", "2026-01-01 01:00:00", "", 1, old90);
        const int other = db.addSession(patient, "CorvaneVireonix", "2026-01-01 00:00:00", "", "", 1, old91);
        const int empty = db.addSession(patient, "VireonixPlugin", "2026-01-01 00:00:00", "", "", 1, "");
        const int from = sessionEvents().size();
        emit w->sig_setPatientID(patient);
        ASSERT_TRUE(waitUntil([&] { return sessionEvents().size() >= from + 4; }));
        // If the refresh ran one second later, the 90-second row would be 91 seconds old and
        // rightly cleared, so the expectations below would not hold.
        if (pt::second_clock::local_time() != start)
            continue; // the refresh may have run in a later second: again with a new patient
        // Reads the row from the database rather than from the watcher's copy, since the clearing
        // has to be written back. The text is "isCalculating|stillAliveTimeStamp", so "0|" means
        // that both the mark and its time are gone.
        auto row = [&](int id) {
            return QString("%1|%2").arg(db.value("SELECT isCalculating FROM vireonix_SessionsWorkedUp WHERE "
                                                 "sessionWorkUpID = ?", {id}).toInt())
                .arg(db.value("SELECT stillAliveTimeStamp FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?",
                              {id}).toString());
        };
        EXPECT_EQ(row(stale), "0|");
        EXPECT_EQ(row(fresh), "1|" + old90);
        EXPECT_EQ(row(other), "1|" + old91); // not an analysis session
        EXPECT_EQ(row(empty), "1|");         // no liveness text
        EXPECT_EQ(rec.count("dbError"), 0);
        return;
    }
    FAIL() << "no attempt stayed within one second";
}

// A stamp requested through the watcher is stored, but later polls must not report it as news. The
// same column changed from outside is reported.
TEST_P(SessionsWatcherTest, LastResultStampingWritesWithoutASecondSignal)
{
    const int patient = 31;
    const int session = db.addSession(patient, "VireonixPlugin", "2026-01-01 00:00:00", "2026-01-01 10:00:00",
                                      "2026-01-01 11:00:00");
    setPatient(patient);
    const int before = sessionEvents().size();
    emit w->sig_updateLastResultTimeStamp(session, at("2026-01-01 12:00:00.250"));
    // Waiting on the stored text proves the write and that the milliseconds survive it. The
    // silence is checked only afterwards, over a span that leaves room for polls.
    ASSERT_TRUE(waitUntil([&] {
        return db.value("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?",
                        {session}).toString() == "2026-01-01 12:00:00.250";
    }));
    settle(2200);
    EXPECT_EQ(sessionEvents().mid(before), QStringList());

    // A stamp written by another program is a change.
    db.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = '2026-01-01 13:00:00' WHERE sessionWorkUpID = ?",
            {session});
    ASSERT_TRUE(waitUntil([&] { return sessionEvents().size() == before + 1; }));
    EXPECT_EQ(sessionEvents().mid(before), QStringList{"sessions.lastResult"});

    LogCapture log;
    // An invalid session ID on an open connection is refused with a critical log entry and a
    // dbError event.
    emit w->sig_updateLastResultTimeStamp(-1, at("2026-01-01 12:00:00"));
    ASSERT_TRUE(waitUntil([&] { return rec.count("dbError") == 1; }));
    EXPECT_TRUE(log.contains("DBSessionsWorkedUpWatcher::slot_ignoreLastResultTimeStamp - DB is not open or "
                             "sessionWorkUpID is invalid.",
                             QtCriticalMsg));
}

// The patient survives a disconnect, so reopening publishes the values without a new patient
// event. They are published although nothing in the table changed in between.
TEST_P(SessionsWatcherTest, EveryOpeningWithAPatientPublishesEverything)
{
    const int patient = 51;
    db.addSession(patient, "VireonixPlugin", "2026-01-01 00:00:00", "2026-01-01 10:00:00", "2026-01-01 11:00:00");
    setPatient(patient);
    const int before = sessionEvents().size();
    emit w->sig_disconnectFromDatabase();
    // Waits for the reset arguments, which shows that the closing is complete before the next
    // opening is requested.
    ASSERT_TRUE(waitUntil([&] { return !w->getConnectionArgs().valid; }));
    emit w->sig_connectToDatabase(db.args());
    ASSERT_TRUE(waitUntil([&] { return sessionEvents().size() >= before + 3; }));
    settle(1300);
    EXPECT_EQ(sessionEvents().mid(before),
              (QStringList{"sessions.infos", "sessions.processedEnd", "sessions.lastResult"}));
    EXPECT_EQ(w->getProcessedEndTime(), at("2026-01-01 10:00:00"));
}

// A text that cannot be parsed as a time is treated like an empty one: it leaves a warning in the
// log, but the refresh goes on with its four events and no dbError.
TEST_P(SessionsWatcherTest, AnUnreadableTimeCountsAsNoTime)
{
    LogCapture log;
    const int patient = 41;
    db.addSession(patient, "VireonixPlugin", "2026-01-01 00:00:00", "yesterday", "2026-01-01 11:00:00");
    EXPECT_EQ(setPatient(patient), forced(patient));
    EXPECT_EQ(w->getProcessedEndTime(), at("2026-01-01 00:00:00")); // begin, as for a missing end
    EXPECT_TRUE(log.contains("processedEnd of session", QtWarningMsg));
    EXPECT_EQ(rec.count("dbError"), 0);
}

// The generator puts the backend's name into the test name in place of an index; the names must be
// unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, SessionsWatcherTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
