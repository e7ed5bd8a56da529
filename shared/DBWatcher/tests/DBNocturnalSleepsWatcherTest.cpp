/*
 * Runs the nocturnal sleeps watcher against Firebird and MariaDB and checks what it loads, hides,
 * publishes and logs. Rows go in through the shared database fixture, a set of watchers is
 * connected, and a patient is chosen by a signal on the sessions watcher, which the sleeps watcher
 * follows. Results are then read back in two ways: from the getter and from the events counted in
 * the recorder. The watchers answer with a delay, so the tests wait for a condition first and then
 * keep a quiet time to show that nothing more arrives.
 */
#include "WatcherTestSupport.h"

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

class NocturnalSleepsWatcherTest : public WatcherDatabaseTest
{
protected:
    // Returns the key of the new row so that tests can compare ids. Times are taken as text, which
    // lets a test store one that can't be parsed. The stage values 2 to 6 all differ, so a
    // mixed-up column shows: N3 must read back as 5 and missingData0to6 as 6.
    int bout(int session, const QString& onset, const QString& offset, int wake = 60)
    {
        return db.insert("vireonix_nocturnalSleeps", "resultID",
                         {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3", "missingData0to6"},
                         {session, onset, offset, wake, 2, 3, 4, 5, 6});
    }
    Recorder rec;
};

} // namespace

TEST_P(NocturnalSleepsWatcherTest, FollowsThePatientReloadsOnNewResultsAndFilters)
{
    const int patient = 7;
    const int seizure = db.addSession(patient, "VireonixPlugin", "2026-01-01 20:00:00", "2026-01-03 12:00:00",
                                      "2026-01-03 12:00:00");
    const int sleep = db.addSession(patient, "Somnograph", "2026-01-01 20:00:00", "2026-01-03 12:00:00");
    // The later bout is inserted before the earlier one, and under another session of the same
    // patient. Insertion order and onset order therefore disagree, and only sorting by onset puts
    // `first` at the front.
    const int second = bout(sleep, "2026-01-02 22:00:00", "2026-01-03 06:00:00");
    const int first = bout(seizure, "2026-01-01 22:00:00.500", "2026-01-02 06:00:00");
    bout(999, "2026-01-01 21:00:00", "2026-01-02 05:00:00"); // another patient's session

    WatcherSet watchers(rec);
    DBNocturnalSleepsWatcher* w = watchers.sleeps();
    watchers.connectAll(db.args());
    // Opened without a patient: nothing to load, nothing published.
    ASSERT_TRUE(waitUntil([&] { return w->getConnectionArgs().valid; }));
    // An event that must not come can't be waited for, so the test gives it half a second to
    // appear.
    settle(500);
    EXPECT_EQ(rec.count("sleeps"), 0);

    emit watchers.sessions()->sig_setPatientID(patient);
    ASSERT_TRUE(waitUntil([&] { return rec.count("sleeps") == 1; }));
    settle(1500);
    EXPECT_EQ(rec.count("sleeps"), 1);
    EXPECT_TRUE(rec.events.contains(QString("sleeps %1").arg(patient)));
    // A default ptime is not-a-date-time; passed for both bounds it sets no window.
    NocturnalSleepResults all = w->getNocturnalSleeps(pt::ptime(), pt::ptime(), true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].resultID, first); // by onset
    EXPECT_EQ(all[0].onsetTime, at("2026-01-01 22:00:00.500"));
    EXPECT_EQ(all[1].resultID, second);
    EXPECT_EQ(all[1].N3, 5);
    EXPECT_EQ(all[1].missingData0to6, 6);

    // Windows: overlapping bouts, or bouts whose onset lies inside.
    auto ids = [&](const char* b, const char* e, bool overlapping) {
        QList<int> out;
        for (const s_NocturnalSleepResult& s : w->getNocturnalSleeps(at(b), at(e), overlapping))
            out << s.resultID;
        return out;
    };
    EXPECT_EQ(ids("2026-01-01 20:00:00", "2026-01-01 23:00:00", true), QList<int>{first});
    EXPECT_EQ(ids("2026-01-01 20:00:00", "2026-01-01 23:00:00", false), QList<int>{first});
    // The window runs from 23:00 to 02:00 and the bout from 22:00:00.500 to 06:00. Its onset lies
    // before the window, so the onset rule finds nothing while the overlap rule finds it.
    EXPECT_EQ(ids("2026-01-01 23:00:00", "2026-01-02 02:00:00", false), QList<int>());
    EXPECT_EQ(ids("2026-01-01 23:00:00", "2026-01-02 02:00:00", true), QList<int>{first});

    // A new result time reloads; the same rows again publish nothing.
    bout(sleep, "2026-01-03 22:00:00", "2026-01-04 07:00:00");
    // The stamp moves only after the bout is stored, so the reload it starts already finds the
    // row.
    db.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = '2026-01-04 08:00:00' WHERE sessionWorkUpID = ?",
            {sleep});
    ASSERT_TRUE(waitUntil([&] { return rec.count("sleeps") == 2; }));
    db.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = '2026-01-04 08:00:01' WHERE sessionWorkUpID = ?",
            {sleep});
    // Seeing the third result time proves that the watcher has noticed the second change. Without
    // this wait the count below could still be 2 merely because nothing had been polled yet.
    ASSERT_TRUE(waitUntil([&] { return rec.count("sessions.lastResult") == 3; }));
    settle(800);
    EXPECT_EQ(rec.count("sleeps"), 2);
    // The new bout ends after the processed end (12:00 on the 3rd): hidden.
    EXPECT_EQ(w->getNocturnalSleeps(pt::ptime(), pt::ptime(), true).size(), 2u);
    // No result time changes here: the third bout appears because the processed end moves past its
    // offset, 07:00 on the 4th.
    db.exec("UPDATE vireonix_SessionsWorkedUp SET processedEnd = '2026-01-04 09:00:00' WHERE patientID = ?", {patient});
    ASSERT_TRUE(waitUntil([&] { return w->getNocturnalSleeps(pt::ptime(), pt::ptime(), true).size() == 3u; }));

    // Another patient empties the list; none leaves it empty.
    emit watchers.sessions()->sig_setPatientID(-1);
    ASSERT_TRUE(waitUntil([&] { return w->getNocturnalSleeps(pt::ptime(), pt::ptime(), true).empty(); }));
    EXPECT_EQ(rec.count("dbError"), 0);
}

TEST_P(NocturnalSleepsWatcherTest, ARowWithAnUnreadableTimeIsDroppedWithAWarning)
{
    const int patient = 8;
    const int sleep = db.addSession(patient, "Somnograph", "2026-01-01 20:00:00", "2026-01-03 12:00:00",
                                    "2026-01-03 12:00:00");
    const int good = bout(sleep, "2026-01-01 22:00:00", "2026-01-02 06:00:00");
    // One unreadable time is enough to drop the whole row: here the onset is fine and just the
    // offset has a trailing character. In the next row the "T" between date and time is what makes
    // the onset unreadable.
    const int bad = bout(sleep, "2026-01-02 22:00:00", "2026-01-03 06:00:00x");
    const int withT = bout(sleep, "2026-01-03T22:00:00", "2026-01-04 06:00:00");
    // Has to exist before the load, since the warnings are written while the rows are read.
    LogCapture log;
    WatcherSet watchers(rec);
    watchers.connectAll(db.args());
    emit watchers.sessions()->sig_setPatientID(patient);
    ASSERT_TRUE(waitUntil([&] { return rec.count("sleeps") == 1; }));
    const NocturnalSleepResults all = watchers.sleeps()->getNocturnalSleeps(pt::ptime(), pt::ptime(), true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].resultID, good);
    EXPECT_TRUE(log.contains(QString("DBNocturnalSleepsWatcher::slot_updateValues - onsetTime or offsetTime of "
                                     "nocturnal sleep (%1) could not be obtained.")
                                 .arg(bad),
                             QtWarningMsg))
        << log.joined().toStdString();
    EXPECT_TRUE(log.contains(QString("nocturnal sleep (%1) could not be obtained.").arg(withT), QtWarningMsg));
    // Unreadable rows count as bad data, not as a database error, and the good row is still
    // published.
    EXPECT_EQ(rec.count("dbError"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, NocturnalSleepsWatcherTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
