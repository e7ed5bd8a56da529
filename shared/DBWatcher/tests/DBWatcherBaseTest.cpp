/*
 * Exercises what the watchers share: opening and closing a connection, naming it, and reporting
 * failures. The tests mostly run single watchers in their own ThreadObject and drive them through
 * signals, with the answers queued back to a recorder in the test's thread. The last test instead
 * runs the whole watcher set on MariaDB and takes the tables away during polling.
 */
#include "WatcherTestSupport.h"

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QSqlDatabase>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

// Gives each test a fresh Firebird database. Watcher threads are locals of the test bodies, so
// they are destroyed before the database and the recorder held here.
class DBWatcherBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(db.create(Backend::Firebird, error)) << error.toStdString();
    }
    WatchedDatabase db;
    Recorder rec;
};

} // namespace

TEST_F(DBWatcherBaseTest, ConnectTwiceKeepsTheFirstDisconnectClosesAndResets)
{
    ThreadObject<DBPatientsWatcher> thread(nullptr, "DBPatientsWatcher");
    DBPatientsWatcher* w = thread.getObject();
    ASSERT_NE(w, nullptr);
    // Queued connections run the recorder's slots in the recorder's own thread, so its event list
    // is not touched from the watcher's thread. They are delivered only while the test processes
    // events.
    QObject::connect(w, SIGNAL(sig_dbOpened()), &rec, SLOT(opened()), Qt::QueuedConnection);
    QObject::connect(w, SIGNAL(sig_dbClosing()), &rec, SLOT(closing()), Qt::QueuedConnection);
    QObject::connect(w, SIGNAL(sig_dbError()), &rec, SLOT(dbError()), Qt::QueuedConnection);

    // A disconnect on a closed watcher only announces the closing.
    emit w->sig_disconnectFromDatabase();
    ASSERT_TRUE(waitUntil([&] { return rec.events.size() == 1; }));
    EXPECT_EQ(rec.events, QStringList{"closing"});

    WatchedDatabase other;
    QString error;
    ASSERT_TRUE(other.create(Backend::Firebird, error)) << error.toStdString();
    // Both requests are queued before the first is answered. The second must be ignored while the
    // connection is open: one "opened" event, and the arguments stay those of the first database.
    emit w->sig_connectToDatabase(db.args());
    emit w->sig_connectToDatabase(other.args());
    ASSERT_TRUE(waitUntil([&] { return rec.count("opened") == 1; }));
    settle(300);
    EXPECT_EQ(rec.count("opened"), 1);
    EXPECT_EQ(w->getConnectionArgs(), db.args());

    // The closing is announced before the connection closes: the arguments reset just after.
    emit w->sig_disconnectFromDatabase();
    // The second "closing" belongs to this disconnect, the first to the one on the closed watcher
    // above. Waiting for the event alone would be too early to check the arguments.
    ASSERT_TRUE(waitUntil([&] { return rec.count("closing") == 2 && !w->getConnectionArgs().valid; }));
    EXPECT_EQ(rec.count("dbError"), 0);
    // The poll timer stopped with the closing: nothing is published any more.
    rec.clear();
    settle(1500);
    EXPECT_TRUE(rec.events.isEmpty()) << rec.events.join("; ").toStdString();
}

// Qt keeps connections in a process-wide list by name, and adding a name again replaces the
// earlier connection. Two watchers of the same class and thread name therefore need different
// connection names.
TEST_F(DBWatcherBaseTest, TwoWatchersHoldTwoNamedConnections)
{
    const QStringList before = QSqlDatabase::connectionNames();
    ThreadObject<DBMarkerTypesWatcher> a(nullptr, "DBMarkerTypesWatcher");
    ThreadObject<DBMarkerTypesWatcher> b(nullptr, "DBMarkerTypesWatcher");
    emit a.getObject()->sig_connectToDatabase(db.args());
    emit b.getObject()->sig_connectToDatabase(db.args());
    ASSERT_TRUE(waitUntil([&] { return a.getObject()->getConnectionArgs().valid && b.getObject()->getConnectionArgs().valid; }));
    QStringList added;
    // Counts just the names that are new and carry the watcher prefix, so connections opened
    // elsewhere, such as by the test database, do not matter.
    for (const QString& name : QSqlDatabase::connectionNames())
        if (!before.contains(name) && name.startsWith("DBWatcher"))
            added << name;
    EXPECT_EQ(added.size(), 2) << added.join(",").toStdString();
}

TEST_F(DBWatcherBaseTest, ADatabaseThatCannotBeOpenedIsAnError)
{
    LogCapture log;
    ThreadObject<DBPatientsWatcher> thread(nullptr, "DBPatientsWatcher");
    DBPatientsWatcher* w = thread.getObject();
    QObject::connect(w, SIGNAL(sig_dbError()), &rec, SLOT(dbError()), Qt::QueuedConnection);
    QObject::connect(w, SIGNAL(sig_dbOpened()), &rec, SLOT(opened()), Qt::QueuedConnection);
    // Starts from working arguments and changes the folder, so that the opening fails for that
    // reason. The password is a recognizable text that can be searched for in the log afterwards.
    DBConnectionArgs missing = db.args();
    missing.host = "/nonexistent/folder/of/no/database/";
    missing.password = "secret-of-the-test";
    emit w->sig_connectToDatabase(missing);
    ASSERT_TRUE(waitUntil([&] { return rec.count("dbError") == 1; }));
    EXPECT_TRUE(log.contains("(DBPatientsWatcher) DBWatcher::connectToDatabase: database create failed.", QtCriticalMsg))
        << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains("secret-of-the-test"));
    // A failed opening must not leave the arguments marked valid, since the other tests read that
    // flag as "connected".
    EXPECT_FALSE(w->getConnectionArgs().valid);
    // The watcher stays usable: the next request opens the real database.
    emit w->sig_connectToDatabase(db.args());
    ASSERT_TRUE(waitUntil([&] { return rec.count("opened") == 1; }));
}

// Uses no fixture because it needs MariaDB instead of Firebird. Failing queries must be logged and
// signalled, while the data published before stays available to readers.
TEST(DBWatcherQueryFailure, AFailingPollIsAnErrorAndKeepsThePublishedCopies)
{
    WatchedDatabase db;
    QString error, skip;
    // A non-empty skip text marks a backend that is not available and skips the test; any other
    // failure to create the database fails it.
    if (!db.create(Backend::MariaDB, error, &skip)) {
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        FAIL() << error.toStdString();
    }
    const int patient = db.addPatient("P", "2026-01-01 10:00:00");
    db.addSession(patient, "VireonixPlugin", "2026-01-01 00:00:00", "2026-01-01 10:00:00");
    Recorder rec;
    WatcherSet watchers(rec);
    watchers.connectAll(db.args());
    emit watchers.sessions()->sig_setPatientID(patient);
    // All three watchers must have published once before the tables vanish, otherwise there would
    // be no copies whose survival could be checked.
    ASSERT_TRUE(waitUntil([&] {
        return rec.count("markerTypes") == 1 && rec.count("patients.files") == 1 && rec.count("sessions.lastResult") == 1;
    }));
    const size_t types = watchers.markerTypes()->getMarkerTypes().size();
    LogCapture log;
    // One statement renames all three tables, so each watcher loses its table at the same moment.
    ASSERT_TRUE(db.exec("RENAME TABLE vireonix_markerTypes TO gone_markerTypes, vireonix_SessionsWorkedUp TO "
                        "gone_sessions, vireonix_patients TO gone_patients"));
    // Polling goes on and may repeat an error, so the count is a lower bound. Three errors could
    // also come from fewer watchers; the log texts below tell them apart.
    ASSERT_TRUE(waitUntil([&] { return rec.count("dbError") >= 3; }));
    EXPECT_TRUE(log.contains("DBMarkerTypesWatcher::loadMarkerTypes - Query failed. Error: ", QtCriticalMsg));
    EXPECT_TRUE(log.contains("DBSessionsWorkedUpWatcher::slot_updateValues - Query failed. Error: ", QtCriticalMsg));
    EXPECT_TRUE(log.contains("DBPatientsWatcher::patientGotUpdated - Query failed. Error: ", QtCriticalMsg));
    EXPECT_EQ(watchers.markerTypes()->getMarkerTypes().size(), types);
    EXPECT_EQ(watchers.sessions()->getSessionsWorkedUpInfos().size(), 1u);
    EXPECT_EQ(watchers.patients()->getPatients().size(), 1u);
    EXPECT_EQ(watchers.patients()->getPatientFiles(patient).size(), 0u);
}
