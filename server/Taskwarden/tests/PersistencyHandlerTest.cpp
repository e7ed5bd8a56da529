/*
 * Runs PersistencyHandler as a live thread against real databases, with its pauses cut to
 * fractions of a second. The tests play the part of the rest of the manager: they wait for a
 * patient to be announced, report the calculation as started or stopped through the slots, and
 * count the signals that follow. Since the thread works at its own pace, expected events are
 * polled for with a time limit. A started thread has to be ended and waited for before its handler
 * goes out of scope.
 */
#include <taskwarden/PersistencyHandler.h>

#include <vireonixservercommon/ConfigReader.h>

#include <StoreTestSupport.h>
#include "TaskwardenTestSupport.h"
#include <databasecreator/DatabaseCreator.h>
#include <commonconfig/StoredPassword.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/WaitFor.h>

#include <QDateTime>
#include <QHostInfo>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using vx::test::Backend;
using vx::test::StoreDatabase;

namespace {

QString writeConfig(const QString& folder, const DBConnectionArgs& args, bool firebird)
{
    return tw::writeCommonConfig(folder + QStringLiteral("/VireonixCommonConfig_V2_2.ini"), args, firebird, "5001");
}

// Gives false when the time is up, so callers have to assert the result.
bool waitFor(const std::function<bool()>& condition, int ms = 20000)
{
    return vx::test::waitFor(condition, ms, 20);
}

// Only the pauses are shortened. The limit for an inactive worker stays at 300 seconds, so tests
// write old time stamps instead of waiting that long.
PersistencyHandler::Timing fast()
{
    PersistencyHandler::Timing t;
    t.passPauseMs = 100;
    t.startWaits = 3;
    t.watchPauseMs = 100;
    t.recoveryPauseMs = 200;
    t.inactiveSeconds = 300;
    return t;
}

TEST(PersistencyHandler, AliveTimeForms)
{
    // Built as local time, which is also how the tests write their time stamps.
    const QDateTime expected(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(PersistencyHandler::parseAliveTime("2026-03-04 05:06:07"), expected);
    EXPECT_EQ(PersistencyHandler::parseAliveTime("2026-03-04T05:06:07"), expected);
    EXPECT_EQ(PersistencyHandler::parseAliveTime("2026-03-04 05:06:07.250"), expected.addMSecs(250));
    // "NULL" is what ORMLayer returns when there is no session. Seconds are required, and a
    // trailing character makes the whole text invalid instead of being ignored.
    for (const char* bad : {"NULL", "", "2026-03-04 05:06", "2026-03-04 05:06:07x"})
        EXPECT_FALSE(PersistencyHandler::parseAliveTime(bad).isValid()) << bad;
}

// Holds what a handler needs but not the handler itself, so a test can set the timing and attach
// its spies before the thread starts.
class PersistencyTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        VX_PREPARE_STORE_DATABASE(db, GetParam());
        // Written only now because the file carries the connection data of the database prepared
        // above.
        config = std::make_unique<ConfigReader>(writeConfig(data.dataFolder(), db->args(), GetParam() == Backend::Firebird));
    }
    int addFile(int patient, const QString& path, int calc)
    {
        // The row is cached, imported by this host and has sleep state 0, so it counts as pending
        // even with calc 2. Only the row is made; no file is created at the path.
        return db->insert(QStringLiteral("vireonix_fileassociations"),
                          {"patientID", "filepath", "startTime", "samplingRate", "channelLabels", "channelTypes",
                           "referenceLabels", "importHostName", "cacheState", "calculationState",
                           "calculationStateSleep"},
                          {patient, path, QStringLiteral("2026-01-01 00:00:00.000"), QStringLiteral("207.03125"),
                           QStringLiteral("KX_P"), QStringLiteral("EEG"), QStringLiteral("KX_D"),
                           QHostInfo::localHostName(), 2, calc, 0},
                          QStringLiteral("fileassocid"));
    }

    // Declared first and so destroyed last: the configuration file lies in this folder.
    vx::test::TempDataFolder data;
    std::unique_ptr<StoreDatabase> db;
    std::unique_ptr<ConfigReader> config;
};

TEST_P(PersistencyTest, AnnouncesWatchesAndFlagsInactiveWorkers)
{
    const int id = addFile(21, data.dataFolder() + "/missing.edf", 0);
    // 400 seconds is 100 over the limit set in fast(), so the worker counts as inactive from the
    // first look.
    const QString old = QDateTime::currentDateTime().addSecs(-400).toString("yyyy-MM-dd HH:mm:ss");
    db->insert(QStringLiteral("vireonix_SessionsWorkedUp"), {"patientID", "pluginName", "isCalculating", "stillAliveTimeStamp"},
               {21, QString("VireonixPlugin"), 1, old}, QStringLiteral("sessionWorkUpID"));
    PersistencyHandler handler(config.get());
    // Timing and spies are set before start, so the first announcement can be neither slow nor
    // missed.
    handler.setTiming(fast());
    QSignalSpy announced(&handler, SIGNAL(sig_newData()));
    QSignalSpy inactive(&handler, SIGNAL(sig_pluginInactive()));
    QSignalSpy sleepInactive(&handler, SIGNAL(sig_deepSleepNotCalculating()));
    handler.start();
    ASSERT_TRUE(waitFor([&] { return announced.count() >= 1; }));
    const CalculationPatientInfo patient = handler.getPatientInfo();
    EXPECT_EQ(patient.getPatientID(), "21");
    ASSERT_EQ(patient.files.size(), 1u);
    EXPECT_EQ(patient.files[0].fileassocid, id);
    EXPECT_EQ(handler.getFirstPendingFileId("21"), QString::number(id));
    // The path was never created on disk, and the patient is announced all the same.
    ASSERT_EQ(handler.getMissingFiles("21").size(), 1u);
    EXPECT_FALSE(handler.isDBConnectionLost());
    // Not started: announced again after the wait.
    ASSERT_TRUE(waitFor([&] { return announced.count() >= 2; }));

    // Only the worker's time is old: no signal.
    handler.slot_calculationStarted();
    // Long enough for several looks at the 100 ms watch pause, so a wrong signal would have had
    // time to come.
    QTest::qWait(600);
    EXPECT_EQ(inactive.count(), 0);
    // Both old ("T" form for the sleep program): both signals, in order.
    db->insert(QStringLiteral("vireonix_SessionsWorkedUp"), {"patientID", "pluginName", "isCalculating", "stillAliveTimeStamp"},
               {21, QString("Somnograph"), 1, QString(old).replace(' ', 'T')}, QStringLiteral("sessionWorkUpID"));
    // Waits for the later of the two signals; the other must have arrived by then.
    ASSERT_TRUE(waitFor([&] { return sleepInactive.count() >= 1; }));
    EXPECT_GE(inactive.count(), 1);

    // Called straight from the test's thread while the handler runs. The new state is in the
    // database when the call returns, as the next line reads it without waiting.
    handler.slot_labelCalculationErrorFiles("21", QString::number(id));
    EXPECT_EQ(db->scalar("SELECT calculationState FROM vireonix_fileassociations WHERE fileassocid = ?", {id}).toInt(), 4);
    // Destroying a QThread that still runs ends the program, so the stop is followed by a wait.
    handler.slot_stopDBThread();
    ASSERT_TRUE(handler.wait(10000));
}

// A patient that stays pending after its run (here its sleep calculation never completes) goes
// behind the other pending patient, and comes again in the next round.
TEST_P(PersistencyTest, PatientStillPendingAfterItsRunGoesBehindTheOthers)
{
    // Patient 51 is calculated (2) but its sleep state is 0, while 52 has not been calculated at
    // all. Both are pending, and nothing in this test ever changes that.
    addFile(51, data.dataFolder() + "/a.edf", 2);
    addFile(52, data.dataFolder() + "/b.edf", 0);
    PersistencyHandler handler(config.get());
    handler.setTiming(fast());
    QSignalSpy announced(&handler, SIGNAL(sig_newData()));
    handler.start();
    auto runAnnounced = [&] {
        // Read before the run is reported, because the announcement after the stop replaces this
        // patient with the next one.
        const QString id = handler.getPatientInfo().getPatientID();
        handler.slot_calculationStarted();
        QTest::qWait(300);
        // Counted after the pause, so an announcement still on its way for the current patient is
        // not mistaken for the next one.
        const int before = announced.count();
        handler.slot_calculationStopped();
        // An ASSERT would not compile here, as it returns without a value from a function that
        // returns a text.
        EXPECT_TRUE(waitFor([&] { return announced.count() > before; }));
        return id;
    };
    ASSERT_TRUE(waitFor([&] { return announced.count() >= 1; }));
    const QString first = runAnnounced();
    const QString second = runAnnounced();
    const QString third = runAnnounced();
    // Which patient comes first is left open. With 51 first the runs go 51, 52, 51 and then 52 is
    // announced; with 52 first it is the other way round.
    EXPECT_EQ(QSet<QString>({first, second}), QSet<QString>({"51", "52"}));
    EXPECT_EQ(third, first);
    EXPECT_EQ(handler.getPatientInfo().getPatientID(), second);
    handler.slot_stopDBThread();
    ASSERT_TRUE(handler.wait(10000));
}

// A recording registered after the thread's first look at an empty queue is found by a later pass.
TEST_P(PersistencyTest, FindsPatientRegisteredAfterTheFirstPass)
{
    vx::test::LogCapture log;
    PersistencyHandler handler(config.get());
    handler.setTiming(fast());
    QSignalSpy announced(&handler, SIGNAL(sig_newData()));
    handler.start();
    // The second message means that the first pass is over, so the queue has really been seen
    // empty before the file is added.
    ASSERT_TRUE(waitFor([&] { return log.count("ORMLayer::getNewPatientInfoVector: Getting new patient") >= 2; }));
    EXPECT_EQ(announced.count(), 0);
    addFile(61, data.dataFolder() + "/late.edf", 0);
    EXPECT_TRUE(waitFor([&] { return announced.count() >= 1; }, 10000));
    EXPECT_EQ(handler.getPatientInfo().getPatientID(), "61");
    handler.slot_stopDBThread();
    ASSERT_TRUE(handler.wait(10000));
}

INSTANTIATE_TEST_SUITE_P(Backends, PersistencyTest, ::testing::Values(Backend::Firebird, Backend::MariaDb),
                         [](const auto& info) { return info.param == Backend::Firebird ? "Firebird" : "MariaDb"; });

TEST(PersistencyHandler, MissingConfigurationStopsTheThread)
{
    vx::test::TempDataFolder data;
    vx::test::LogCapture log;
    ConfigReader config(data.dataFolder() + "/none.ini");
    PersistencyHandler handler(&config);
    QSignalSpy stopped(&handler, SIGNAL(sig_persistencyThreadStop()));
    handler.start();
    // No stop slot is called: without a configuration the thread must end by itself and signal
    // that once.
    ASSERT_TRUE(handler.wait(10000));
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(log.contains("Persistency handler: Configuration not loaded.", QtCriticalMsg));
}

TEST(PersistencyHandler, RecoversAcrossAMariaDbRestart)
{
    QString skip;
    // Needs a server that the test can stop and start itself, so it is skipped where the MariaDB
    // programs are not installed.
    if (!vx::test::MariaDbServer::binariesAvailable(&skip))
        GTEST_SKIP() << skip.toStdString();
    vx::test::TempDataFolder data;
    vx::test::MariaDbServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QString name = vx::test::MariaDbServer::uniqueName("persist");
    ASSERT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
    // The layout through the shared test support's creator.
    DBConnectionArgs args = server.args(name);
    {
        QString text;
        // 0 means success; otherwise text holds the reason.
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout(QStringLiteral("2.2"), args, text), 0) << text.toStdString();
    }
    DatabaseConn verifier;
    ASSERT_TRUE(verifier.openDatabase(args, "PersistVerifier", false));
    int key = 0;
    // key receives the new fileassocid, which is compared again after the restart.
    ASSERT_TRUE(verifier.executeInsertQuery("vireonix_fileassociations", true, "fileassocid",
                                            {"patientID", "filepath", "startTime", "importHostName", "cacheState",
                                             "calculationState", "calculationStateSleep"},
                                            {31, "/c/f", "2026-01-01 00:00:00.000", QHostInfo::localHostName(), 2, 0, 0},
                                            key, error));
    verifier.closeDatabase();

    ConfigReader config(writeConfig(data.dataFolder(), args, false));
    vx::test::LogCapture log;
    PersistencyHandler handler(&config);
    handler.setTiming(fast());
    QSignalSpy announced(&handler, SIGNAL(sig_newData()));
    handler.start();
    ASSERT_TRUE(waitFor([&] { return announced.count() >= 1; }));
    // With the calculation reported as running, the thread is watching it when the server goes
    // away.
    handler.slot_calculationStarted();
    server.stop();
    ASSERT_TRUE(waitFor([&] { return log.contains("Trying to recover from database connection loss. Trial: 1"); }, 30000))
        << log.joined().toStdString();
    // The loss is reported once, however many trials follow.
    EXPECT_EQ(log.count("Persistency handler: Lost connection with the database. Trying to recover..."), 1);
    // Cleared before the restart: the handler may reconnect before start() returns.
    log.clear();
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    // The configuration was written with the first port, so the handler could never find a server
    // on another one.
    ASSERT_EQ(QString::number(server.port()), args.port) << "the restarted server took another port";
    // The flag alone is not enough; the message, logged after the clear, shows that a connection
    // was opened anew.
    ASSERT_TRUE(waitFor([&] { return log.contains("ORMLayer::openDatabase") && !handler.isDBConnectionLost(); }, 30000))
        << log.joined().toStdString();
    EXPECT_EQ(handler.getFirstPendingFileId("31"), QString::number(key));
    handler.slot_calculationStopped();
    handler.slot_stopDBThread();
    ASSERT_TRUE(handler.wait(20000));
}

} // namespace
