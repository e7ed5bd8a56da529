/*
 * Runs ResultReader against Firebird and MariaDB and checks which stored samples, markers and
 * sleeps a time window yields. The fixture stores series whose values follow from their index,
 * fills in the reader's connection, patient and reference times, and the tests then call init
 * before loading. Trend loads go from patient to session to metadata row to records, while marker
 * and sleep loads read what the database watchers have already collected. Much of the checking
 * concerns what survives a load: finding nothing counts as success and usually keeps the previous
 * data, whereas unreadable metadata or a missing required bound returns false. Further tests cover
 * whose connection, transaction and thread a reader works in.
 */
#include "MarkersTestSupport.h"

#include <resultreader/ResultReader.h>

#include <dbwatcher/WatcherSupport.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Stands for an unset bound. The EEG marker load takes it as an open end and the two
// whole-recording marker loads take it for both ends, but the loads that need a full window return
// false on it.
const pt::ptime NADT(pt::not_a_date_time);

// Fractions of a second are parsed too, so "08:10:00.4" is 400 ms past the full second; the
// rounding checks depend on that. Malformed text makes Boost throw.
pt::ptime at(const char* text)
{
    return pt::time_from_string(text);
}

class ResultReaderTest : public WatcherDatabaseTest
{
protected:
    void SetUp() override
    {
        WatcherDatabaseTest::SetUp();
        // The counter is static and therefore shared by the readers of the whole process. Without
        // this reset a test would start with the count left by an earlier one.
        ResultReader::lastLoadedSampleCount = 0;
    }
    // A series as the worker stores it: the metadata writer, then records of spr samples of
    // `channels` channels, sample s of channel c holding (s + 10 c) mod 100.
    void addSeries(int session, const QString& table, const QString& kind, const QString& labels, double rate, int spr,
                   int records, const QString& type = "uint8", DatabaseConn* on = nullptr)
    {
        // Passing a connection makes both the metadata row and the records part of that
        // connection's open transaction, so they can be read there before a commit and vanish with
        // a rollback.
        DatabaseConn& connection = on ? *on : db.connection();
        TimeSeriesDatabaseInterface writer;
        writer.configure(&connection, table, session, kind, true);
        QString error;
        // An ASSERT leaves only this helper, not the test that called it, and it compiles here
        // only because the helper returns void.
        ASSERT_TRUE(writer.addMetaData(at("2026-01-01 08:00:00"), labels, rate, 1, 0, 0, spr, type, 0, 1, kind, error))
            << error.toStdString();
        // The channel count comes from the labels alone: "0,1,2" gives three channels, so a record
        // of 10 samples per channel holds 30 bytes.
        const int channels = labels.split(',').size();
        // timeIdx counts from 1, hence the k - 1 below. The channels of one time point lie next to
        // each other in the blob. With spr = 10, record 2, i = 3 and channel 2 give 10 + 3 + 20 =
        // 33. Values stay below 100, so the same bytes read alike as uint8 and int8.
        for (int k = 1; k <= records; ++k) {
            QByteArray blob;
            for (int i = 0; i < spr; ++i)
                for (int c = 0; c < channels; ++c)
                    blob.append(static_cast<char>(((k - 1) * spr + i + 10 * c) % 100));
            int key = -1;
            ASSERT_TRUE(connection.executeInsertQuery(table, false, QString(), {"sessionWorkUpID", "timeIdx", "result"},
                                                           {session, k, blob}, key, error))
                << error.toStdString();
        }
    }
    // Must run before init, which needs the connection arguments. referenceBegin equals the start
    // time written by addSeries, so a sample's index is simply its seconds after 08:00:00 times
    // the sampling rate.
    void prepare(ResultReader& reader, int patient)
    {
        reader.dbConnectionArgs = db.args();
        reader.patientID = patient;
        reader.referenceBegin = at("2026-01-01 08:00:00");
        reader.referenceEnd = at("2026-01-02 08:00:00");
    }
};

} // namespace

TEST_P(ResultReaderTest, TrendsFromTheStoredSeries)
{
    const int p = 5;
    const int plugin = db.addSession(p, "VireonixPlugin", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    const int sleep = db.addSession(p, "Somnograph", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    // Thirteen records of 100 samples at 1 Hz reach index 1299. The window loaded below starts
    // with the first sample of record 7 and ends with the first sample of record 13, so it has to
    // be pieced together from several records.
    addSeries(plugin, "vireonix_aEEGResults", "aeeg", "aeeg", 1.0, 100, 13);
    addSeries(plugin, "vireonix_Freqtrend", "bg", "0,1,2", 0.5, 10, 3);
    addSeries(sleep, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 100, 2, "int8");

    ResultReader reader;
    prepare(reader, p);
    ASSERT_TRUE(reader.init(nullptr, nullptr));
    ASSERT_TRUE(reader.timeSeriesReader);

    // The begin is rounded down and the end up to whole samples: 600.4 s becomes index 600 and
    // 1200.6 s becomes 1201, which is exclusive. That leaves 1201 - 600 = 601 samples, and
    // loadedBegin and loadedEnd report the rounded window, not the requested one.
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::AEEG, at("2026-01-01 08:10:00.4"), at("2026-01-01 08:20:00.6"), false));
    EXPECT_EQ(reader.loadedBegin, at("2026-01-01 08:10:00"));
    EXPECT_EQ(reader.loadedEnd, at("2026-01-01 08:20:01"));
    ASSERT_EQ(reader.aEEGCount, 601); // indices 600 .. 1200
    EXPECT_EQ(reader.aEEGData[0], 0);  // 600 mod 100
    EXPECT_EQ(reader.aEEGData[600], 0);
    EXPECT_EQ(reader.aEEGData[1], 1);
    EXPECT_EQ(ResultReader::lastLoadedSampleCount, 601);
    EXPECT_EQ(reader.samplingRate, 1.0);

    // Unlike the aEEG, the hypnogram also takes the epoch that starts at the window's end: 3600 s
    // / 30 s = 120, plus one gives 121 epochs, so loadedEnd lies 30 s past the request.
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::Hypnogram, at("2026-01-01 08:00:00"), at("2026-01-01 09:00:00"), false));
    EXPECT_EQ(reader.loadedBegin, at("2026-01-01 08:00:00"));
    EXPECT_EQ(reader.loadedEnd, at("2026-01-01 09:00:30"));
    EXPECT_EQ(reader.hypnogramCount, 121);
    EXPECT_EQ(ResultReader::lastLoadedSampleCount, 121);
    // 40 s / 30 s rounds down to epoch 1, so loading starts at 08:00:30 and the first value is 1.
    // Epochs 1 to 120 make 120 values.
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(at("2026-01-01 08:00:40"), at("2026-01-01 09:00:00")));
    EXPECT_EQ(reader.loadedBegin, at("2026-01-01 08:00:30"));
    ASSERT_EQ(reader.hypnogramCount, 120);
    EXPECT_EQ(reader.hypnogramData[0], 1);

    // Channel-major background frequency: all time points of bin 0, then bin 1 ...
    ASSERT_TRUE(reader.loadFreqtrendResultsForSelection(at("2026-01-01 07:00:00"), at("2026-01-01 08:00:09")));
    EXPECT_EQ(reader.loadedBegin, reader.referenceBegin) << "a window before the reference reads from index 0";
    EXPECT_EQ(reader.freqtrendChannels, 3);
    ASSERT_EQ(reader.freqtrendTimePoints, 6); // indices 0 .. ceil(9 / 2) + 1 - 1
    ASSERT_EQ(reader.freqtrendData.size(), 18);
    // Records are stored interleaved by channel, so the load has to transpose them. With six time
    // points, channel c starts at 6 * c and its first value is 10 * c: position 6 holds 10 and
    // position 12 holds 20.
    EXPECT_EQ(reader.freqtrendData[0], 0);
    EXPECT_EQ(reader.freqtrendData[5], 5);
    EXPECT_EQ(reader.freqtrendData[6], 10);
    EXPECT_EQ(reader.freqtrendData[12], 20);
    // Still the 120 epochs of the hypnogram load before it; code that uses the counter must not
    // expect a frequency load to update it.
    EXPECT_EQ(ResultReader::lastLoadedSampleCount, 120) << "the background frequency leaves it";

    // Two aEEG channels: refused, the values stay loaded.
    const int other = 6;
    const int otherPlugin = db.addSession(other, "VireonixPlugin", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    addSeries(otherPlugin, "vireonix_aEEGResults", "aeeg", "a,b", 1.0, 10, 2);
    ResultReader second;
    prepare(second, other);
    ASSERT_TRUE(second.init(nullptr, nullptr));
    // Qt keeps its connections in a registry by name, and adding a second one under the same name
    // replaces the first. Two open readers therefore need different names.
    EXPECT_NE(second.databaseConnection.connectionName, reader.databaseConnection.connectionName);
    {
        LogCapture log;
        EXPECT_FALSE(second.loadAEEGResultsForSelection(at("2026-01-01 08:00:00"), at("2026-01-01 08:00:05")));
        EXPECT_TRUE(log.contains("ResultReader::loadAEEGResultsForSelection() - Function "
                                 "timeSeriesReader->getDataFromTimeRange() returns more than one channel.",
                                 QtCriticalMsg));
    }
    // The load returned false, yet the five samples of the 5 s window at 1 Hz are in place and
    // counted. A false result thus does not mean that the previous curve is still there.
    EXPECT_EQ(second.aEEGCount, 5);
    EXPECT_EQ(ResultReader::lastLoadedSampleCount, 5);
    // The first reader still reads over its own connection.
    ASSERT_TRUE(reader.loadAEEGResultsForSelection(at("2026-01-01 08:00:00"), at("2026-01-01 08:00:03")));
    EXPECT_EQ(reader.aEEGCount, 3);

    // No session of the plug-in: success, the previous curve stays.
    second.patientID = 99;
    // The lookup finds no session for patient 99, which counts as success. The count of 5 comes
    // from the load before, so callers cannot take true as proof of fresh data.
    ASSERT_TRUE(second.loadAEEGResultsForSelection(at("2026-01-01 08:00:00"), at("2026-01-01 08:00:05")));
    EXPECT_EQ(second.aEEGCount, 5);
    // The patient comes from the argument, not from patientID, which is 99 at this point. A
    // missing session and the patient number -1 both give -1.
    EXPECT_EQ(second.getSessionWorkeUpID(other, "VireonixPlugin"), otherPlugin);
    EXPECT_EQ(second.getSessionWorkeUpID(other, "Somnograph"), -1);
    EXPECT_EQ(second.getSessionWorkeUpID(-1, "VireonixPlugin"), -1);

    // A metadata row without a rate: success without data at the reference time.
    const int third = 7;
    const int thirdPlugin = db.addSession(third, "VireonixPlugin", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    addSeries(thirdPlugin, "vireonix_aEEGResults", "aeeg", "aeeg", 0.0, 10, 2);
    second.patientID = third;
    // In contrast to a missing session, a rate of 0 empties the curve: the count drops from 5 to 0
    // and the loaded window shrinks to the single moment referenceBegin.
    ASSERT_TRUE(second.loadAEEGResultsForSelection(at("2026-01-01 08:10:00"), at("2026-01-01 08:20:00")));
    EXPECT_EQ(second.aEEGCount, 0);
    EXPECT_EQ(second.loadedBegin, second.referenceBegin);
    EXPECT_EQ(second.loadedEnd, second.referenceBegin);

    // A session without the series (its plug-in has just created it): nothing to load, as without
    // a session; no error, so a viewer opening the recording then stays open.
    db.addSession(third, "Somnograph", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    {
        LogCapture log;
        // A marker value that no stored series has, so the check below can tell whether the load
        // wrote to samplingRate.
        second.samplingRate = 0.25;
        EXPECT_TRUE(second.loadHypnogramResultsForSelection(at("2026-01-01 08:00:00"), at("2026-01-01 09:00:00")));
        EXPECT_EQ(second.samplingRate, 0.25) << "untouched";
        EXPECT_TRUE(second.loadAEEGResultsForSelection(at("2026-01-01 08:00:00"), at("2026-01-01 09:00:00")))
            << "the aEEG series of its session is there";
        EXPECT_FALSE(log.contains("ResultReader::", QtCriticalMsg)) << log.joined().toStdString();
        EXPECT_EQ(second.hypnogramCount, 0);
    }

    // The selector 10 with unset times still returns true and leaves the three aEEG samples as
    // they were.
    EXPECT_TRUE(reader.loadResultsForSelection(10, NADT, NADT, false));
    EXPECT_EQ(reader.aEEGCount, 3);
    // reset drops the loaded arrays together with the patient, so a reader has to be given its
    // patient again before it can load for one.
    EXPECT_TRUE(reader.reset());
    EXPECT_EQ(reader.aEEGData, nullptr);
    EXPECT_EQ(reader.hypnogramCount, 0);
    EXPECT_TRUE(reader.freqtrendData.isEmpty());
    EXPECT_EQ(reader.patientID, -1);
}

// A reader given its owner's connection opens none of its own and reads in the owner's open
// transaction (it sees the owner's series before their commit); a closed one fails its init.
TEST_P(ResultReaderTest, ReadsOnTheOwnersConnection)
{
    const int p = 5;
    const int sleep = db.addSession(p, "Somnograph", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    DatabaseConn owner;
    ASSERT_TRUE(owner.openDatabase(db.args(), QStringLiteral("ReaderOwner"), false));
    // The session was stored through the fixture's connection before this transaction starts; only
    // the series is written inside it, which makes the series the uncommitted part the reader has
    // to see.
    ASSERT_TRUE(owner.database.transaction());
    addSeries(sleep, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 100, 2, "int8", &owner);

    ResultReader reader;
    prepare(reader, p);
    reader.sharedConnection = &owner;
    ASSERT_TRUE(reader.init(nullptr, nullptr));
    // The reader's own connection object stays unopened, so its reads can only go through the
    // owner's.
    EXPECT_FALSE(reader.databaseConnection.isOpen);
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(at("2026-01-01 08:00:00"), at("2026-01-01 09:00:00")));
    ASSERT_EQ(reader.hypnogramCount, 121);
    EXPECT_EQ(reader.hypnogramData[1], 1);
    EXPECT_EQ(reader.getSessionWorkeUpID(p, "Somnograph"), sleep);
    // Discards the series, as it was never committed. The rollback comes after the last read,
    // since the reader depends on that open transaction.
    owner.database.rollback();

    // This connection was never opened. init has to fail rather than fall back to opening one from
    // dbConnectionArgs, although prepare has filled those in; the last check of this test confirms
    // that.
    DatabaseConn closed;
    ResultReader unopened;
    prepare(unopened, p);
    unopened.sharedConnection = &closed;
    LogCapture log;
    EXPECT_FALSE(unopened.init(nullptr, nullptr));
    EXPECT_TRUE(log.contains("ResultReader::connectToDatabase: Corvane database cannot be opened.", QtCriticalMsg));
    EXPECT_FALSE(unopened.databaseConnection.isOpen);
}

// The repeated load of a series (its metadata row and records in one select) also reads in the
// owner's open transaction: it gives the record the owner has changed and not yet committed.
TEST_P(ResultReaderTest, RepeatedLoadOnTheOwnersConnectionJoinsItsTransaction)
{
    const int p = 5;
    const int sleep = db.addSession(p, "Somnograph", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    addSeries(sleep, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 100, 2, "int8");
    DatabaseConn owner;
    ASSERT_TRUE(owner.openDatabase(db.args(), QStringLiteral("ReaderOwner"), false));
    ASSERT_TRUE(owner.database.transaction());

    ResultReader reader;
    prepare(reader, p);
    reader.sharedConnection = &owner;
    ASSERT_TRUE(reader.init(nullptr, nullptr));
    const pt::ptime b = at("2026-01-01 08:00:00"), e = at("2026-01-01 09:00:00");
    // This first load matters: it makes the one after the update a repeated load, which fetches
    // the series by a different select.
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
    ASSERT_EQ(reader.hypnogramCount, 121);
    EXPECT_EQ(reader.hypnogramData[1], 1);

    QSqlQuery update(owner.database);
    ASSERT_TRUE(update.prepare("UPDATE vireonix_sleepResults SET result = ? WHERE sessionWorkUpID = ? AND timeIdx = 1"));
    // One hundred bytes of value 7 replace record 1 only. Epoch 1 therefore changes from 1 to 7,
    // while epoch 100, the first of record 2, keeps (100 + 0) mod 100 = 0.
    update.addBindValue(QByteArray(100, '\7'));
    update.addBindValue(sleep);
    ASSERT_TRUE(update.exec());
    // Releases the statement before the reader runs its own select on the same connection.
    update.finish();
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
    ASSERT_EQ(reader.hypnogramCount, 121);
    EXPECT_EQ(reader.hypnogramData[1], 7);
    EXPECT_EQ(reader.hypnogramData[100], 0) << "the second record as stored";
    owner.database.rollback();
}

// Readers of one thread that share read on one connection, opened by the first and closed with
// the last; a reader of another thread opens one of its own.
TEST_P(ResultReaderTest, ReadersOfOneThreadShareOneConnection)
{
    const int p = 5;
    const int sleep = db.addSession(p, "Somnograph", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    addSeries(sleep, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 100, 2, "int8");
    // Counts the registered connections whose name contains this text. Qt's list covers the whole
    // process, so the count includes connections opened by other threads.
    auto shared = [] {
        return QSqlDatabase::connectionNames().filter(QStringLiteral("DataReaderShared")).size();
    };
    const pt::ptime b = at("2026-01-01 08:00:00"), e = at("2026-01-01 09:00:00");
    auto first = std::make_unique<ResultReader>(), second = std::make_unique<ResultReader>();
    for (ResultReader* reader : {first.get(), second.get()}) {
        prepare(*reader, p);
        reader->shareThreadConnection = true;
        ASSERT_TRUE(reader->init(nullptr, nullptr));
        EXPECT_FALSE(reader->databaseConnection.isOpen);
    }
    EXPECT_EQ(shared(), 1);
    bool otherRead = false;
    int namesInOther = 0;
    // Qt allows a connection to be used only in the thread that created it, so this reader cannot
    // join the one already open. Its results leave through captured locals, which are read only
    // after join.
    std::thread other([&] {
        ResultReader reader;
        prepare(reader, p);
        reader.shareThreadConnection = true;
        otherRead = reader.init(nullptr, nullptr) && reader.loadHypnogramResultsForSelection(b, e)
                    && reader.hypnogramCount == 121;
        // Taken while this thread's reader still lives, so both connections are registered. The
        // reader is destroyed when the lambda ends, which brings the count back to one after join.
        namesInOther = shared();
    });
    other.join();
    EXPECT_TRUE(otherRead);
    EXPECT_EQ(namesInOther, 2);
    EXPECT_EQ(shared(), 1);
    // This is the unique_ptr's reset, which destroys the reader, not ResultReader::reset. The
    // second reader still holds the shared connection, so it must stay open.
    first.reset();
    ASSERT_TRUE(second->loadHypnogramResultsForSelection(b, e)) << "open while a reader holds it";
    EXPECT_EQ(second->hypnogramCount, 121);
    EXPECT_EQ(second->hypnogramData[1], 1);
    EXPECT_EQ(second->getSessionWorkeUpID(p, "Somnograph"), sleep);
    // With the last holder destroyed, the shared connection must also disappear from Qt's
    // registry, not merely be closed.
    second.reset();
    EXPECT_EQ(shared(), 0);
}

// Session ids the owner has read already are taken as they are: a known id reads that session's
// series, a known "none" reads nothing, a plug-in not named is looked up; reset forgets them.
TEST_P(ResultReaderTest, TrendLoadsTakeKnownSessionIds)
{
    const int p = 6;
    const int stored = db.addSession(p, "Somnograph", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    const int other = db.addSession(p + 1, "Somnograph", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    // The two sessions differ in length, so the count tells which one was read: 200 epochs for the
    // patient's own session and 100 for the other. The two-hour window asks for more epochs than
    // either holds, so the stored length sets the limit.
    addSeries(stored, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 100, 2, "int8");
    addSeries(other, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 100, 1, "int8");
    ResultReader reader;
    prepare(reader, p);
    ASSERT_TRUE(reader.init(nullptr, nullptr));
    const pt::ptime b = at("2026-01-01 08:00:00"), e = at("2026-01-01 10:00:00");

    // The id belongs to another patient's session. It is used without a check against patientID,
    // so the owner has to supply ids that match the patient.
    reader.knownSessionWorkUpIDs.insert("Somnograph", other);
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
    EXPECT_EQ(reader.hypnogramCount, 100) << "the known session's one record";
    reader.knownSessionWorkUpIDs.insert("Somnograph", -1);
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
    EXPECT_EQ(reader.hypnogramCount, 100) << "no session: nothing loaded, the last load kept";
    reader.knownSessionWorkUpIDs.clear();
    // An entry for a different plug-in must not be taken for the hypnogram's: the map has no
    // "Somnograph" key now, so the session is looked up in the database.
    reader.knownSessionWorkUpIDs.insert("VireonixPlugin", -1);
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
    EXPECT_EQ(reader.hypnogramCount, 200) << "looked up: the patient's own session";

    EXPECT_TRUE(reader.reset());
    EXPECT_TRUE(reader.knownSessionWorkUpIDs.isEmpty());
}

// Loads after the first read the series as it is stored now: stored after the first load,
// extended, rescaled and deleted from another connection (the worker's and the sleep staging's).
TEST_P(ResultReaderTest, TrendLoadsSeeTheSeriesAsStoredNow)
{
    const int p = 8;
    const int sleep = db.addSession(p, "Somnograph", "2026-01-01 08:00:00", "2026-01-01 12:00:00");
    ResultReader reader;
    prepare(reader, p);
    ASSERT_TRUE(reader.init(nullptr, nullptr));
    const pt::ptime b = at("2026-01-01 08:00:00"), e = at("2026-01-01 09:00:00");
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e)) << "no series yet";
    EXPECT_EQ(reader.hypnogramCount, 0);

    // Written through the fixture's connection while the reader keeps its own. The empty first
    // load must not be remembered as "no series".
    addSeries(sleep, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 100, 1, "int8");
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
    EXPECT_EQ(reader.hypnogramCount, 100) << "one record stored";
    EXPECT_EQ(reader.samplingRate, 1.0 / 30);

    QString error;
    QByteArray record2;
    for (int i = 0; i < 100; ++i)
        record2.append(static_cast<char>(i % 5));
    int key = -1;
    ASSERT_TRUE(db.connection().executeInsertQuery("vireonix_sleepResults", false, QString(),
                                                   {"sessionWorkUpID", "timeIdx", "result"}, {sleep, 2, record2}, key,
                                                   error))
        << error.toStdString();
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
    // One record capped the load at 100 epochs; now the window's end caps it at 121, made up of
    // 100 from record 1 and 21 from record 2.
    ASSERT_EQ(reader.hypnogramCount, 121) << "the second record is read";
    EXPECT_EQ(reader.hypnogramData[101], 1);

    // Only the metadata row changes, the records stay. At 1/60 Hz the hour gives 3600 / 60 + 1 =
    // 61 epochs, and the scaling of 2 turns the stored 1 at index 1 into 2. A reader that kept the
    // old metadata would still return 121 and 1.
    ASSERT_TRUE(db.connection().executeUpdateQuery("vireonix_timeSeriesMetaData", {"scaling", "samplingRate"},
                                                   {2.0, 1.0 / 60}, QStringLiteral("WHERE sessionWorkUpID = %1").arg(sleep),
                                                   error))
        << error.toStdString();
    ASSERT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
    ASSERT_EQ(reader.hypnogramCount, 61) << "60-s epochs";
    EXPECT_EQ(reader.hypnogramData[1], 2);
    EXPECT_EQ(reader.samplingRate, 1.0 / 60);

    // A metadata row that cannot be read is an error; the previous hypnogram stays.
    ASSERT_TRUE(db.connection().executeUpdateQuery("vireonix_timeSeriesMetaData", {"startTime"}, {QString("no time")},
                                                   QStringLiteral("WHERE sessionWorkUpID = %1").arg(sleep), error))
        << error.toStdString();
    {
        LogCapture log;
        EXPECT_FALSE(reader.loadHypnogramResultsForSelection(b, e));
        EXPECT_TRUE(log.contains("ResultReader::loadHypnogramResultsForSelection() - Function "
                                 "timeSeriesReader->getMetaData() returned with error. Error: "
                                 "TimeSeriesDatabaseInterface::getMetaData - exception caught",
                                 QtCriticalMsg))
            << log.joined().toStdString();
    }
    EXPECT_EQ(reader.hypnogramCount, 61) << "the previous hypnogram stays";

    // The series deleted: nothing to load any more, no error, the previous hypnogram stays.
    QSqlQuery del(db.connection().database);
    // Removes the metadata row only; the records remain in vireonix_sleepResults. Without that row
    // the series counts as not stored, which is a success, unlike the unreadable row before.
    ASSERT_TRUE(db.connection().executeDeleteQuery(
        QStringLiteral("DELETE FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = %1").arg(sleep), del, error))
        << error.toStdString();
    {
        LogCapture log;
        EXPECT_TRUE(reader.loadHypnogramResultsForSelection(b, e));
        EXPECT_FALSE(log.contains("ResultReader::", QtCriticalMsg)) << log.joined().toStdString();
    }
    EXPECT_EQ(reader.hypnogramCount, 61);
}

TEST_P(ResultReaderTest, MarkersAndSleepsFromTheWatchers)
{
    ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)),
                          "[UserSettings]\nRatingFilters\\Created=true\nRatingFilters\\Approved=true\n"
                          "RatingFilters\\Locked=true\nTypeFilters=All types\n"));
    const int p = db.addPatient("R", "2026-01-01 00:00:00");
    const int plugin = db.addSession(p, "VireonixPlugin", "2026-01-01 08:00:00", "2026-01-02 12:00:00",
                                     "2026-01-02 12:00:00");
    const int somno = db.addSession(p, "Somnograph", "2026-01-01 08:00:00", "2026-01-02 12:00:00");
    // Type ids are looked up by name, so the test does not depend on the numbers the database has
    // given them.
    auto typeId = [&](const char* name) {
        return db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {QString(name)}).toInt();
    };
    // Markers are stored under the plug-in's session, and the returned key is what the expected
    // lists below are made of.
    auto marker = [&](const char* type, const char* begin, const char* end, int rating = 0) {
        return db.insert("vireonix_markers", "markerid",
                         {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                          "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                         {typeId(type), 0, plugin, QString(begin), QString(end), QString(""), 1, 0, 0, rating,
                          QString("2026-01-01 00:00:00"), QString(""), QString("")});
    };
    const int seizure = marker("Seizure-Vireonix", "2026-01-01 09:00:00", "2026-01-01 09:01:00");
    const int theta = marker("Pattern-Rhythmic-Theta", "2026-01-01 09:30:00", "2026-01-01 09:30:10");
    // The times here are seconds from the session's start at 08:00:00: 5400 s is 09:30:00, where
    // the text marker linked by textmarkerID begins. ACNSMT2 decides whether the pattern load
    // keeps it: 3 is kept, the 1 of the next pattern is not.
    db.insert("vireonix_ACNSMarkers", "markerid", {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"},
              {plugin, theta, 5400.0, 5410.0, 3});
    const int alpha = marker("Pattern-Rhythmic-Alpha", "2026-01-01 09:40:00", "2026-01-01 09:40:10");
    db.insert("vireonix_ACNSMarkers", "markerid", {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"},
              {plugin, alpha, 6000.0, 6010.0, 1});
    const int night = marker("Sleep-nocturnal", "2026-01-01 22:00:00", "2026-01-02 06:00:00", 4);
    // Begins two hours after the end of the reference window, so it shows which loads apply the
    // window and which do not.
    const int later = marker("Seizure-Vireonix", "2026-01-02 10:00:00", "2026-01-02 10:01:00");
    // The six result columns hold different numbers, so a value read from the wrong column would
    // show.
    db.insert("vireonix_nocturnalSleeps", "resultID",
              {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3", "missingData0to6"},
              {somno, QString("2026-01-01 22:00:00"), QString("2026-01-02 06:00:00"), 1, 2, 3, 4, 5, 6});

    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    // The watchers deliver asynchronously and the marker loads read only what they have collected,
    // so the loads have to wait for the five markers and the sleep.
    ASSERT_TRUE(waitUntil([&] { return watchers.markers()->getMarkers().size() == 5u; }));
    ASSERT_TRUE(waitUntil([&] { return !watchers.base.sleeps()->getNocturnalSleeps(NADT, NADT, true).empty(); }));

    ResultReader reader;
    prepare(reader, -1);
    // Without watchers the marker loads fail silently.
    {
        LogCapture log;
        ASSERT_TRUE(reader.init(nullptr, nullptr));
        EXPECT_FALSE(reader.loadMarkerResultsForSelection(NADT, NADT));
        EXPECT_FALSE(reader.loadNocturnalSleepResultsForSelection(at("2026-01-01 08:00:00"), at("2026-01-02 08:00:00")));
        EXPECT_FALSE(log.contains("ResultReader", QtCriticalMsg));
        pt::ptime end;
        EXPECT_FALSE(reader.isProcessedEndInRange(NADT, NADT, end));
    }
    // A second init on the same reader supplies the watchers. The session watcher is not passed
    // in; the reader obtains it through the ones it is given.
    ASSERT_TRUE(reader.init(watchers.markers(), watchers.base.sleeps()));
    EXPECT_EQ(reader.dbSessionsWorkedUpWatcher, watchers.base.sessions());
    auto ids = [](const MarkerVector& list) {
        QList<int> out;
        for (const s_MarkerResult& m : list)
            out << m.markerId;
        return out;
    };
    const pt::ptime b = at("2026-01-01 08:00:00"), e = at("2026-01-02 08:00:00");
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::Markers, b, e, false));
    EXPECT_EQ(ids(reader.markers), (QList<int>{seizure, night}));
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::Patterns, b, e, false));
    EXPECT_EQ(ids(reader.patterns), (QList<int>{theta})) << "classes -1 and 1 are left out";
    // The unset end leaves the window open, so the seizure on the second morning is included. This
    // load also keeps both patterns, whatever their class.
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::EEGMarkers, b, NADT, false));
    EXPECT_EQ(ids(reader.eegMarkers), (QList<int>{seizure, theta, alpha, night, later}));
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::SleepMarkers, b, e, true));
    EXPECT_EQ(ids(reader.sleepMarkers), (QList<int>{night}));
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::AllMarkers, NADT, NADT, false));
    EXPECT_EQ(ids(reader.allMarkers), (QList<int>{seizure, night, later}));
    // Fills the same allMarkers list as the load before and replaces its content. Here the
    // nocturnal sleep marker is missing, although the filtered load returned it.
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::AllMarkersUnfiltered, NADT, NADT, false));
    EXPECT_EQ(ids(reader.allMarkers), (QList<int>{seizure, later}));
    ASSERT_TRUE(reader.loadResultsForSelection(ResultReader::NocturnalSleeps, b, e, false));
    ASSERT_EQ(reader.nocturnalSleeps.size(), 1u);
    EXPECT_EQ(reader.nocturnalSleeps[0].N3, 5);
    {
        LogCapture log;
        // One missing bound is enough to fail, on either side.
        EXPECT_FALSE(reader.loadMarkerResultsForSelection(NADT, e));
        EXPECT_TRUE(log.contains("ResultReader::loadMarkerResultsForSelection() - this function must be called with "
                                 "proper set begin and end time.", QtCriticalMsg));
        EXPECT_FALSE(reader.loadPatternResultsForSelection(b, NADT));
        EXPECT_TRUE(log.contains("ResultReader::loadPatternResultsForSelection() - this function must be called with "
                                 "proper set begin and end time.", QtCriticalMsg));
        EXPECT_FALSE(reader.loadSleepMarkerResultsForSelection(NADT, e, false));
        EXPECT_FALSE(reader.loadNocturnalSleepResultsForSelection(NADT, e));
    }
    pt::ptime processedEnd;
    // The processed end is 12:00 on the second day: inside a window up to midnight of the third,
    // but four hours past e, so the second call returns false. The time found is handed back
    // through the last argument.
    EXPECT_TRUE(reader.isProcessedEndInRange(b, at("2026-01-03 00:00:00"), processedEnd));
    EXPECT_EQ(processedEnd, at("2026-01-02 12:00:00"));
    EXPECT_FALSE(reader.isProcessedEndInRange(b, e, processedEnd));
    // The session from the watcher, its series not stored yet: nothing to load.
    EXPECT_TRUE(reader.loadAEEGResultsForSelection(b, e));
    EXPECT_EQ(reader.aEEGCount, 0);
    // A patient without sessions: the processed end is in range whatever it is.
    emit watchers.base.sessions()->sig_setPatientID(12345);
    // The change of patient also arrives asynchronously. With the old sessions still present, the
    // zero-length window below would be compared with 12:00 on the second day and give false.
    ASSERT_TRUE(waitUntil([&] { return watchers.base.sessions()->getSessionsWorkedUpInfos().empty(); }));
    EXPECT_TRUE(reader.isProcessedEndInRange(b, b, processedEnd));
    ASSERT_TRUE(reader.loadAllMarkerResults(false));
    // The list is still that of the unfiltered load above: without sessions the load succeeds and
    // does not clear the earlier patient's markers.
    EXPECT_EQ(ids(reader.allMarkers), (QList<int>{seizure, later})) << "nothing loaded without sessions";
}

// The tests run once per backend, and backendName supplies the readable suffix of their names.
INSTANTIATE_TEST_SUITE_P(Backends, ResultReaderTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
