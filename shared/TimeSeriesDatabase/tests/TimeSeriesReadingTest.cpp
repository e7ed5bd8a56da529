/*
 * Tests how stored time series are read back as arrays of doubles, and the kept Firebird select
 * used for such reads. The SeriesDatabase fixture gives each test a database of its own on
 * Firebird or MariaDB; addSeries writes the metadata row, addRecord the blobs, and read turns a
 * sample window into a vector. Metadata and records are written separately, so a test can leave
 * records out, give them a wrong length or change the row between reads. The plain tests at the
 * end need no parameter: one compares FirebirdKeptSelect with Qt's driver over two connections,
 * the other checks default value blocks byte by byte.
 */
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <databaseconnector/FirebirdStatements.h>

#include <databaseconnector/DatabaseConn.h>
#include <databasecreator/DatabaseCreator.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>

#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pt = boost::posix_time;

namespace {

// Start time stored with each series here. Windows are given in sample indices, so no expected
// value depends on it; it only has to come back unchanged from getMetaData.
const pt::ptime T0(boost::gregorian::date(2024, 3, 1), pt::hours(10));

// A database of the current layout on either back end, with series written by the worker's
// metadata writer and records inserted as the result store stores them.
class SeriesDatabase : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter picks the back end: true is MariaDB, false is Firebird. A skip or a failed
    // ASSERT leaves SetUp early, and googletest then doesn't run the test body, so the tests can
    // rely on an open conn.
    void SetUp() override
    {
        QString error;
        if (GetParam()) {
            QString skip;
            if (!vx::test::MariaDbServer::binariesAvailable(&skip))
                GTEST_SKIP() << skip.toStdString();
            auto& server = vx::test::MariaDbServer::shared();
            ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
            const QString name = vx::test::MariaDbServer::uniqueName("series");
            ASSERT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
            args = server.args(name);
        } else {
            vx::test::ensureFirebirdEnvironment();
            firebird = std::make_unique<vx::test::FirebirdTestDatabase>();
            args = firebird->args();
        }
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", args, error), 0) << error.toStdString();
        // Qt replaces a connection that is registered again under the same name, so the counter,
        // shared by all tests of the process, gives each fixture its own: SeriesReading1,
        // SeriesReading2 and so on.
        static int n = 0;
        ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("SeriesReading%1").arg(++n), false));
    }

    // The sampling rate is fixed at 1.0, so a sample index equals seconds from the start. The
    // defaults rowMajor 0 and timeIsHorizontal 1 describe the layout for which reads return
    // values. A failed ASSERT in this helper ends the helper only; the calling test goes on.
    void addSeries(int session, const QString& kind, const QString& labels, int spr, const QString& type,
                   double scaling = 1, double offset = 0, double defaultValue = 0, int rowMajor = 0,
                   int timeIsHorizontal = 1)
    {
        TimeSeriesDatabaseInterface writer;
        writer.configure(&conn, "vireonix_aEEGResults", session, kind, true);
        QString error;
        ASSERT_TRUE(writer.addMetaData(T0, labels, 1.0, scaling, offset, defaultValue, spr, type, rowMajor,
                                       timeIsHorizontal, kind, error))
            << error.toStdString();
    }
    // Record indices start at 1: with 100 samples per record, timeIdx 3 covers samples 200 to 299.
    // The metadata row is left alone, so a test that wants another lastRecordIndex has to update
    // it itself.
    void addRecord(int session, int timeIdx, const QByteArray& blob)
    {
        int key = -1;
        QString error;
        ASSERT_TRUE(conn.executeInsertQuery("vireonix_aEEGResults", false, QString(),
                                            {"sessionWorkUpID", "timeIdx", "result"}, {session, timeIdx, blob}, key,
                                            error))
            << error.toStdString();
    }
    // Record k (from 1) of a one-channel uint8 series: sample s holds s mod 256.
    static QByteArray ramp(int k, int spr, int count)
    {
        QByteArray b;
        // The count may differ from spr, which makes short or overlong records while the values
        // still follow from the position. For k = 3 and spr = 100, byte 50 holds 250 and byte 56
        // holds 256 % 256 = 0.
        for (int i = 0; i < count; ++i)
            b.append(static_cast<char>(((k - 1) * spr + i) % 256));
        return b;
    }
    // Copies the result of getDataFromTimeRange into a vector, so that callers needn't free
    // anything. The size is first * second, and a null array gives an empty vector. Success and
    // error text are handed out only when the caller passes pointers for them.
    std::vector<double> read(TimeSeriesDatabaseInterface& reader, qint64 b, qint64 e, bool transpose, int& first,
                             int& second, bool* ok = nullptr, QString* errorOut = nullptr)
    {
        double* data = nullptr;
        QString error;
        const bool result = reader.getDataFromTimeRange(b, e, transpose, &data, first, second, error);
        if (ok)
            *ok = result;
        if (errorOut)
            *errorOut = error;
        std::vector<double> values;
        if (data)
            values.assign(data, data + static_cast<size_t>(first) * second);
        // The array belongs to the caller once the read returns and is released here in its new[]
        // form; for a read without values this deletes null, which does nothing.
        delete[] data;
        return values;
    }

    // Set only for Firebird and null for MariaDB. Members are destroyed in reverse order, so conn,
    // declared last, goes before the test database it is connected to.
    std::unique_ptr<vx::test::FirebirdTestDatabase> firebird;
    DBConnectionArgs args;
    DatabaseConn conn;
};

TEST_P(SeriesDatabase, IndexWindowsGapsAndPartialLastRecord)
{
    addSeries(7, "aeeg", "aeeg", 100, "uint8", 1, 0, 200);
    // Record 4 is left out on purpose: samples 300 to 399 have no stored data and must come back
    // as the default value 200.
    for (int k : {1, 2, 3, 5})
        addRecord(7, k, ramp(k, 100, 100));
    addRecord(7, 6, ramp(6, 100, 40)); // partial last record: samples 500..539
    TimeSeriesDatabaseInterface reader;
    reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", 7, "aeeg", true);

    int first = 0, second = 0;
    // The window is half open: 250 to 420 gives 420 - 250 = 170 samples, and v[i] is sample 250 +
    // i. It starts inside record 3, crosses the missing record 4 and ends inside record 5.
    std::vector<double> v = read(reader, 250, 420, false, first, second);
    ASSERT_EQ(first, 170);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(v.front(), 250 % 256);
    EXPECT_EQ(v[299 - 250], 299 % 256);
    EXPECT_EQ(v[300 - 250], 200) << "record 4 is missing: default value";
    EXPECT_EQ(v[399 - 250], 200);

    // Both ends are clamped: the start from -10 to 0, the end from 1000 to 5 * 100 + 40 = 540. The
    // short last record isn't padded, unlike a gap in the middle.
    v = read(reader, -10, 1000, false, first, second);
    ASSERT_EQ(first, 540) << "the series ends where the stored data ends";
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[539], 539 % 256);
    v = read(reader, 0, 600, false, first, second);
    EXPECT_EQ(first, 540) << "window end on a record boundary";

    bool ok = false;
    // An empty window, one before the series, one behind it and one starting exactly at its end
    // 540 are all successful reads with no values and both dimensions 0, not errors.
    for (auto window : std::vector<std::pair<qint64, qint64>>{{50, 50}, {-5, -1}, {700, 900}, {540, 600}}) {
        v = read(reader, window.first, window.second, false, first, second, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(v.empty()) << window.first;
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
    }

    // The two layout flags start at 9, a value the series doesn't have, so the 0 and 1 expected
    // below prove that getMetaData wrote them.
    int last = 0, spr = 0, rowMajor = 9, horizontal = 9;
    pt::ptime start;
    QString labels, type, error;
    double rate = 0, scaling = 0, offset = 0, def = 0;
    ASSERT_TRUE(reader.getMetaData(last, start, labels, rate, scaling, offset, def, spr, type, rowMajor, horizontal,
                                   "aeeg", error));
    EXPECT_EQ(start, T0);
    EXPECT_EQ(spr, 100);
    EXPECT_EQ(type, "uint8");
    EXPECT_EQ(def, 200);
    EXPECT_EQ(rowMajor, 0);
    EXPECT_EQ(horizontal, 1);
    // The same reader asked for another kind finds no row. The start time, still T0 from the call
    // before, must be reset rather than left standing.
    EXPECT_FALSE(reader.getMetaData(last, start, labels, rate, scaling, offset, def, spr, type, rowMajor, horizontal,
                                    "bg", error));
    EXPECT_EQ(error, "No such entry in the database.");
    EXPECT_TRUE(start.is_not_a_date_time());

    TimeSeriesDatabaseInterface missing;
    missing.setDatabaseInfo(&conn, "vireonix_aEEGResults", 99, "aeeg", true);
    // A window on a session without metadata is a failure with an error text, in contrast to a
    // window outside an existing series, which succeeds with no values.
    read(missing, 0, 100, false, first, second, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "No such entry in the database.");
}

TEST_P(SeriesDatabase, ChannelsStorageTypesAndLayouts)
{
    // Two channels A, B in unsigned short: A = 1000 + t, B = 2000 + t; scaled by 0.5, offset 1.
    addSeries(3, "bg", "A,B", 4, "unsigned short", 0.5, 1);
    // Samples are interleaved by time, A before B, each with its low byte first. Record 2 begins
    // with A = 1000 + 4 + 0 = 1004, stored as the bytes EC 03.
    for (int k = 1; k <= 2; ++k) {
        QByteArray blob;
        for (int t = 0; t < 4; ++t)
            for (int base : {1000, 2000}) {
                const quint16 raw = static_cast<quint16>(base + (k - 1) * 4 + t);
                blob.append(static_cast<char>(raw & 0xFF));
                blob.append(static_cast<char>(raw >> 8));
            }
        addRecord(3, k, blob);
    }
    TimeSeriesDatabaseInterface reader;
    reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", 3, "bg", true);
    int first = 0, second = 0;
    // Samples 2 to 5 take two from each record. Without transposing, first counts times and second
    // channels, and the channels of one time lie side by side: 1002 * 0.5 + 1 = 502, then 2002 *
    // 0.5 + 1 = 1002.
    std::vector<double> v = read(reader, 2, 6, false, first, second);
    ASSERT_EQ(first, 4);
    ASSERT_EQ(second, 2);
    EXPECT_EQ(v, (std::vector<double>{1002 * 0.5 + 1, 2002 * 0.5 + 1, 1003 * 0.5 + 1, 2003 * 0.5 + 1, 1004 * 0.5 + 1,
                                      2004 * 0.5 + 1, 1005 * 0.5 + 1, 2005 * 0.5 + 1}));
    // Transposing swaps the two dimensions and the order in memory: all four times of A come
    // first, then all four of B.
    v = read(reader, 2, 6, true, first, second);
    ASSERT_EQ(first, 2);
    ASSERT_EQ(second, 4);
    EXPECT_EQ(v, (std::vector<double>{1002 * 0.5 + 1, 1003 * 0.5 + 1, 1004 * 0.5 + 1, 1005 * 0.5 + 1, 2002 * 0.5 + 1,
                                      2003 * 0.5 + 1, 2004 * 0.5 + 1, 2005 * 0.5 + 1}));

    // The same two bytes are stored under both types, so only the sign handling can make a
    // difference: FF is -1 as int8 and gives -1 * 2 + 10 = 8, but 255 as uint8 and gives 520.
    addSeries(4, "i8", "x", 2, "int8", 2, 10);
    addRecord(4, 1, QByteArray("\xFF\x01", 2));
    addSeries(5, "u8", "x", 2, "uint8", 2, 10);
    addRecord(5, 1, QByteArray("\xFF\x01", 2));
    reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", 4, "i8", true);
    EXPECT_EQ(read(reader, 0, 2, false, first, second), (std::vector<double>{-1 * 2 + 10, 1 * 2 + 10}));
    reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", 5, "u8", true);
    EXPECT_EQ(read(reader, 0, 2, false, first, second), (std::vector<double>{255 * 2 + 10, 1 * 2 + 10}));

    // Series 6 differs from the readable layout only in rowMajor, series 8 only in
    // timeIsHorizontal. Each flag alone must lead to a successful read without values, although a
    // record is stored.
    addSeries(6, "rows", "x", 2, "uint8", 1, 0, 0, 1, 1);
    addRecord(6, 1, QByteArray("\x01\x02", 2));
    addSeries(8, "vertical", "x", 2, "uint8", 1, 0, 0, 0, 0);
    addRecord(8, 1, QByteArray("\x01\x02", 2));
    bool ok = false;
    QString error;
    for (auto [session, kind] : std::vector<std::pair<int, QString>>{{6, "rows"}, {8, "vertical"}}) {
        reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", session, kind, true);
        EXPECT_TRUE(read(reader, 0, 2, false, first, second, &ok).empty());
        EXPECT_TRUE(ok) << kind.toStdString();
    }
    // A float series can be written to the metadata table but not read: the read fails while
    // building its default value block, even though no record exists.
    addSeries(9, "float", "x", 2, "float");
    reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", 9, "float", true);
    read(reader, 0, 2, false, first, second, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Error while genereating the default value block for 'float'.");
}

TEST_P(SeriesDatabase, MiddleRecordOfWrongSizeKeepsLaterTimes)
{
    // The default value -1 can't occur in the ramps, so padded samples stand out from stored ones.
    addSeries(2, "sleep", "sleep", 10, "int8", 1, 0, -1);
    addRecord(2, 1, ramp(1, 10, 7));  // three short: padded
    addRecord(2, 2, ramp(2, 10, 12)); // two long: cut
    addRecord(2, 3, ramp(3, 10, 10));
    TimeSeriesDatabaseInterface reader;
    reader.setDatabaseInfo(&conn, "vireonix_sleepResults", 2, "sleep", true);
    // Records are read from the table named in this field. It is replaced after setDatabaseInfo
    // because addRecord stores into this table.
    reader.databaseTableName = "vireonix_aEEGResults";
    // Must exist before the read, because the warning about the fitted records is logged during
    // it.
    vx::test::LogCapture log;
    int first = 0, second = 0;
    // Record 1 supplies samples 0 to 6 and is padded at 7 to 9. Record 2 supplies 10 to 19 and its
    // surplus bytes 20 and 21 are dropped; without the cut, record 3 would be shifted by two
    // samples.
    const std::vector<double> v = read(reader, 0, 30, false, first, second);
    ASSERT_EQ(first, 30);
    EXPECT_EQ(v[6], 6);
    EXPECT_EQ(v[7], -1) << "padded with the default value";
    EXPECT_EQ(v[19], 19);
    EXPECT_EQ(v[20], 20) << "record 3 starts at its own time";
    EXPECT_TRUE(log.contains("fitted with default values", QtWarningMsg));
}

// A load reads the metadata row once: the read after getMetaData takes that row, but only for the
// same series, and only once.
TEST_P(SeriesDatabase, ReadTakesTheMetadataRowOfItsOwnSeriesOnce)
{
    addSeries(11, "a", "x", 2, "uint8", 1, 0, 50);
    addRecord(11, 2, QByteArray("\x01\x02", 2));
    addSeries(12, "b", "x,y", 4, "uint8", 3, 0, 60);
    // Eight bytes are one full record: four samples of two channels. Record 1 is missing in this
    // series, as in series 11.
    addRecord(12, 2, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    TimeSeriesDatabaseInterface reader;
    reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", 11, "a", true);
    int last = 0, spr = 0, rowMajor = 0, horizontal = 0;
    pt::ptime start;
    QString labels, type, error;
    double rate = 0, scaling = 0, offset = 0, def = 0;
    ASSERT_TRUE(reader.getMetaData(last, start, labels, rate, scaling, offset, def, spr, type, rowMajor, horizontal,
                                   "a", error));
    int first = 0, second = 0;
    // Record 1 is missing, so its two samples are the default 50; record 2 follows with 1 and 2.
    EXPECT_EQ(read(reader, 0, 4, false, first, second), (std::vector<double>{50, 50, 1, 2}));

    // Another series after a getMetaData of "a": its own row (two channels, four samples a record).
    ASSERT_TRUE(reader.getMetaData(last, start, labels, rate, scaling, offset, def, spr, type, rowMajor, horizontal,
                                   "a", error));
    reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", 12, "b", true);
    // Sample 3 is the last of missing record 1 and sample 4 the first of record 2. The default
    // value is scaled as well: 60 * 3 = 180 for both channels, then 1 * 3 = 3 and 2 * 3 = 6. The
    // row of "a", with one channel and two samples a record, would give another shape.
    EXPECT_EQ(read(reader, 3, 5, false, first, second), (std::vector<double>{180, 180, 3, 6}));
    ASSERT_EQ(second, 2);

    // A metadata row changed after a read is seen by the next one.
    ASSERT_TRUE(conn.executeUpdateQuery("vireonix_timeSeriesMetaData", {"scaling"}, {2.0},
                                        "WHERE sessionWorkUpID = 12", error))
        << error.toStdString();
    // Sample 4 is now 1 * 2 = 2 and 2 * 2 = 4; a row kept from the read before would still give 3
    // and 6.
    EXPECT_EQ(read(reader, 4, 5, false, first, second), (std::vector<double>{2, 4}));
}

// readWindow reads what getMetaData and getDataFromTimeRange read, while the series is stored,
// extended, changed, doubled and deleted between reads: the second and later reads take the
// window from the row found before and select row and records together.
TEST_P(SeriesDatabase, ReadWindowFollowsTheStoredSeries)
{
    using Interface = TimeSeriesDatabaseInterface;
    // Seconds 10 to 40 of the series at its rate.
    const Interface::SampleWindow window = [](const Interface::SeriesMetaData& m, qint64& b, qint64& e) {
        // The window depends on the metadata, so a changed rate moves it: at rate 1 it is samples
        // 10 to 40, at 0.5 samples 5 to 20. Returning true asks for the values.
        b = static_cast<qint64>(10 * m.samplingRate);
        e = static_cast<qint64>(40 * m.samplingRate);
        return true;
    };
    const int session = 21;
    TimeSeriesDatabaseInterface reader;
    reader.setDatabaseInfo(&conn, "vireonix_aEEGResults", session, "a", true);
    struct Read
    {
        bool ok = false;
        Interface::ReadStep failed = Interface::ReadStep::None;
        QString error;
        std::vector<double> values;
        int first = 0, second = 0;
        Interface::SeriesMetaData meta;
    };
    // Reads with the one reader that lives through the whole test, so whatever it keeps from
    // earlier reads is put to the test each time. As in the fixture's read, the array is copied
    // and then freed here.
    const auto readNow = [&] {
        Read r;
        double* data = nullptr;
        r.ok = reader.readWindow(window, false, r.meta, &data, r.first, r.second, r.failed, r.error);
        if (data)
            r.values.assign(data, data + static_cast<size_t>(r.first) * r.second);
        delete[] data;
        return r;
    };
    // The same read by getMetaData and getDataFromTimeRange of a reader without history.
    const auto readPlain = [&] {
        Read r;
        TimeSeriesDatabaseInterface plain;
        plain.setDatabaseInfo(&conn, "vireonix_aEEGResults", session, "a", true);
        Interface::SeriesMetaData& m = r.meta;
        if (!plain.getMetaData(m.lastRecordIndex, m.startTime, m.channelLabels, m.samplingRate, m.scaling,
                               m.timeSeriesOffset, m.defaultValue, m.samplesPerRecord, m.storageDataType, m.rowMajor,
                               m.timeIsHorizontal, "a", r.error)) {
            // getMetaData reports only false and a text, so the text decides which step readWindow
            // is expected to name: a missing row is NoSeries, anything else MetaData.
            r.failed = r.error == "No such entry in the database." ? Interface::ReadStep::NoSeries
                                                                   : Interface::ReadStep::MetaData;
            return r;
        }
        qint64 b = 0, e = 0;
        window(m, b, e);
        r.values = read(plain, b, e, false, r.first, r.second, &r.ok, &r.error);
        if (!r.ok)
            r.failed = Interface::ReadStep::Data;
        return r;
    };
    // Runs both kinds of read on the same stored state and compares result, failure step, error
    // text, values, shape and metadata. It returns the readWindow result, so that callers can add
    // checks with fixed numbers; equality alone wouldn't notice both being wrong in the same way.
    const auto expectPlain = [&](const char* step) {
        // Adds the step's name to each failure message below, which would otherwise show only the
        // lines of this shared lambda.
        SCOPED_TRACE(step);
        const Read now = readNow(), plain = readPlain();
        EXPECT_EQ(now.ok, plain.failed == Interface::ReadStep::None);
        EXPECT_EQ(now.failed, plain.failed);
        EXPECT_EQ(now.error, plain.error);
        EXPECT_EQ(now.values, plain.values);
        EXPECT_EQ(now.first, plain.first);
        EXPECT_EQ(now.second, plain.second);
        EXPECT_EQ(now.meta.samplingRate, plain.meta.samplingRate);
        EXPECT_EQ(now.meta.scaling, plain.meta.scaling);
        EXPECT_EQ(now.meta.samplesPerRecord, plain.meta.samplesPerRecord);
        EXPECT_EQ(now.meta.lastRecordIndex, plain.meta.lastRecordIndex);
        EXPECT_EQ(now.meta.startTime, plain.meta.startTime);
        return now;
    };
    QString error;
    // Changes the row through conn, behind the reader's back, so the reader can learn of it only
    // from the database. It touches every metadata row of the session.
    const auto update = [&](const QString& field, const QVariant& value) {
        ASSERT_TRUE(conn.executeUpdateQuery("vireonix_timeSeriesMetaData", {field}, {value},
                                            QStringLiteral("WHERE sessionWorkUpID = %1").arg(session), error))
            << error.toStdString();
    };

    Read r = expectPlain("no series yet");
    EXPECT_EQ(r.failed, Interface::ReadStep::NoSeries);
    EXPECT_EQ(r.error, "No such entry in the database.");

    addSeries(session, "a", "x", 10, "uint8", 1, 0, 200);
    for (int k = 1; k <= 3; ++k)
        addRecord(session, k, ramp(k, 10, 10));
    r = expectPlain("stored after the first read");
    ASSERT_EQ(r.values.size(), 20u) << "samples 10 to 29: the stored data end there";
    EXPECT_EQ(r.values.front(), 10);
    r = expectPlain("read again, unchanged");
    EXPECT_EQ(r.values.size(), 20u);

    // Record 5 covers samples 40 to 49, outside the window of 10 to 40. Its presence still moves
    // the end of the series, so the window is now full and missing record 4 shows up as default
    // values.
    addRecord(session, 5, ramp(5, 10, 10));
    update("lastRecordIndex", 5);
    r = expectPlain("extended");
    ASSERT_EQ(r.values.size(), 30u);
    EXPECT_EQ(r.values[30 - 10], 200) << "record 4 is missing";
    EXPECT_EQ(r.meta.lastRecordIndex, 5);

    update("scaling", 2.0);
    r = expectPlain("scaling changed");
    EXPECT_EQ(r.values.front(), 20);
    // With the scaling still 2, the window 5 to 20 has 15 samples, and its first value is 5 * 2 =
    // 10. A window kept from the old rate would start at 10 * 2 = 20.
    update("samplingRate", 0.5);
    r = expectPlain("rate changed: another window");
    EXPECT_EQ(r.values.size(), 15u);
    EXPECT_EQ(r.values.front(), 10);
    update("samplesPerRecord", 5);
    r = expectPlain("record length changed");
    EXPECT_EQ(r.values.front(), 2 * 10) << "sample 5 is the first of record 2 (its 10 bytes cut to 5)";

    // The new row differs from the one already there in rate, record length and default value, so
    // the two ways of reading agree only if they settle on the same row.
    addSeries(session + 1, "a", "x", 10, "uint8"); // then moved onto the session: two rows
    update("scaling", 1.0);
    ASSERT_TRUE(conn.executeUpdateQuery("vireonix_timeSeriesMetaData", {"sessionWorkUpID"}, {session},
                                        QStringLiteral("WHERE sessionWorkUpID = %1").arg(session + 1), error));
    expectPlain("two metadata rows");

    // Only the metadata goes; records 1, 2, 3 and 5 stay in the result table and are picked up
    // again by the series stored below.
    QSqlQuery del(conn.database);
    ASSERT_TRUE(conn.executeDeleteQuery("DELETE FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = 21", del, error))
        << error.toStdString();
    r = expectPlain("deleted");
    EXPECT_EQ(r.failed, Interface::ReadStep::NoSeries);
    // A second read in the missing state checks that the reader doesn't fall back on a row found
    // earlier.
    expectPlain("still deleted");

    // The ten-byte records left from before now count as 20 samples each: record 1 fills samples 0
    // to 9 and is padded to 19, record 2 starts at sample 20 with its byte 10.
    addSeries(session, "a", "x", 20, "uint8", 1, 0, 7);
    r = expectPlain("stored anew, records of 20 samples");
    ASSERT_EQ(r.values.size(), 30u);
    EXPECT_EQ(r.values.front(), 7) << "record 1 holds 10 of its 20 samples: padded with the default value";
    EXPECT_EQ(r.values[20 - 10], 10) << "record 2 starts at sample 20";
    expectPlain("read again");

    // A layout the window does not read: the metadata, no values.
    update("rowMajor", 1);
    // Returning false from the window function means no values are wanted: readWindow still
    // succeeds and fills the metadata, and the array stays null.
    const Interface::SampleWindow columnsOnly = [&](const Interface::SeriesMetaData& m, qint64& b, qint64& e) {
        window(m, b, e);
        return m.rowMajor == 0;
    };
    double* data = nullptr;
    int first = 0, second = 0;
    // Starts as Data so that the None expected below must have been written by readWindow.
    Interface::ReadStep failed = Interface::ReadStep::Data;
    EXPECT_TRUE(reader.readWindow(columnsOnly, false, r.meta, &data, first, second, failed, error));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(failed, Interface::ReadStep::None);
    EXPECT_EQ(r.meta.rowMajor, 1);

    // A select that fails is a metadata failure, not a missing series.
    TimeSeriesDatabaseInterface unprefixed;
    unprefixed.setDatabaseInfo(&conn, "aEEGResults", session, "a", false);
    EXPECT_FALSE(unprefixed.readWindow(window, false, r.meta, &data, first, second, failed, error));
    EXPECT_EQ(failed, Interface::ReadStep::MetaData);
    EXPECT_TRUE(error.startsWith("Query failed. Error: ")) << error.toStdString();
}

// The kept Firebird select gives the rows Qt's driver gives, sees rows another connection commits
// after it was prepared, follows a reopened connection and outlives a closed one.
TEST(FirebirdKeptSelect, RowsAsQtGivesThemOnEveryAttachment)
{
    vx::test::ensureFirebirdEnvironment();
    vx::test::FirebirdTestDatabase firebird;
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", firebird.args(), error), 0) << error.toStdString();
    // Two connections to one database: rows are written on one and read on the other, so the kept
    // select has to see data committed after it was prepared.
    DatabaseConn reading, writing;
    ASSERT_TRUE(reading.openDatabase(firebird.args(), "KeptSelectReading", false));
    ASSERT_TRUE(writing.openDatabase(firebird.args(), "KeptSelectWriting", false));
    TimeSeriesDatabaseInterface writer;
    writer.configure(&writing, "vireonix_sleepResults", 4, "sleep", true);
    ASSERT_TRUE(writer.addMetaData(T0, "sleep,second", 1.0 / 30, 0.25, 0, -1, 100, "int8", 0, 1, "sleep", error))
        << error.toStdString();
    const auto addRecord = [&](int k, const QByteArray& blob) {
        int key = -1;
        ASSERT_TRUE(writing.executeInsertQuery("vireonix_sleepResults", false, QString(),
                                               {"sessionWorkUpID", "timeIdx", "result"}, {4, k, blob}, key, error))
            << error.toStdString();
    };
    // The blob contains a zero byte, so its length is given explicitly; without it the array would
    // end after two bytes.
    addRecord(2, QByteArray("\x01\xFF\x00\x7F", 4));

    // The record range stands in the ON clause, not in WHERE: when no record matches, the LEFT
    // JOIN still returns the metadata row with nulls in columns 6 and 7. The four placeholders are
    // first index, last index, session and kind, in that order.
    const QString sql = "SELECT m.entryID, m.startTime, m.channelLabels, m.samplingRate, m.scaling, m.rowMajor, "
                        "r.timeIdx, r.result FROM vireonix_timeSeriesMetaData m LEFT JOIN vireonix_sleepResults r "
                        "ON r.sessionWorkUpID = m.sessionWorkUpID AND r.timeIdx BETWEEN ? AND ? "
                        "WHERE m.sessionWorkUpID = ? AND m.appSpecificInfo = ? ORDER BY r.timeIdx";
    // The reference: the same statement and values through Qt's own driver on the same connection.
    const auto qtRows = [&](qint64 from, qint64 to) {
        QSqlQuery q(reading.database);
        EXPECT_TRUE(reading.executePreparedSelectQuery(sql, {from, to, 4, QString("sleep")}, q, error));
        std::vector<QVector<QVariant>> rows;
        while (q.next()) {
            QVector<QVariant> row;
            for (int i = 0; i < 8; ++i)
                row.append(q.value(i));
            rows.push_back(row);
        }
        return rows;
    };
    // One object serves all calls below, so later runs reuse what the first one prepared.
    FirebirdKeptSelect kept;
    const auto keptRows = [&](qint64 from, qint64 to) {
        std::vector<QVector<QVariant>> rows;
        EXPECT_TRUE(kept.run(reading.database, sql, {from, to, 4, QString("sleep")}, rows, error))
            << error.toStdString();
        return rows;
    };
    const auto expectSame = [&](qint64 from, qint64 to, size_t count) {
        const std::vector<QVector<QVariant>> mine = keptRows(from, to), qt = qtRows(from, to);
        ASSERT_EQ(mine.size(), count);
        ASSERT_EQ(qt.size(), count);
        for (size_t r = 0; r < count; ++r)
            for (int c = 0; c < 8; ++c) {
                EXPECT_EQ(mine[r][c], qt[r][c]) << "row " << r << " column " << c;
                // Equality of two QVariants doesn't settle this: a null QString compares equal to
                // an empty one, so nullness is checked on its own, and the text form as well.
                EXPECT_EQ(mine[r][c].isNull(), qt[r][c].isNull()) << "row " << r << " column " << c;
                EXPECT_EQ(mine[r][c].toString(), qt[r][c].toString()) << "row " << r << " column " << c;
            }
    };
    expectSame(1, 3, 1);
    std::vector<QVector<QVariant>> rows = keptRows(1, 3);
    EXPECT_EQ(rows[0][2].toString(), "sleep,second");
    EXPECT_EQ(rows[0][3].toDouble(), 1.0 / 30);
    EXPECT_EQ(rows[0][7].toByteArray(), QByteArray("\x01\xFF\x00\x7F", 4));
    rows = keptRows(5, 9);
    ASSERT_EQ(rows.size(), 1u) << "the metadata row without records";
    EXPECT_TRUE(rows[0][6].isNull());
    EXPECT_TRUE(rows[0][7].isNull());

    addRecord(3, QByteArray(70000, '\x02')); // longer than a segment
    // An empty blob next to a missing one: the row must exist and look as Qt's driver presents it.
    // With it the range 1 to 3 has three rows, and record 3 is at index 2.
    addRecord(1, QByteArray());
    expectSame(1, 3, 3);
    EXPECT_EQ(keptRows(1, 3)[2][7].toByteArray().size(), 70000) << "committed by the other connection";

    // The connection closed and opened again: prepared anew on the new attachment.
    reading.closeDatabase();
    // The vector still holds the row from the range 5 to 9, so the failed run must clear it and
    // not just return false.
    EXPECT_FALSE(kept.run(reading.database, sql, {1, 3, 4, QString("sleep")}, rows, error));
    EXPECT_TRUE(rows.empty());
    ASSERT_TRUE(reading.openDatabase(firebird.args(), "KeptSelectReading", false));
    expectSame(1, 3, 3);
    // Values it does not bind, a statement that does not prepare: false, and the next run works.
    EXPECT_FALSE(kept.run(reading.database, sql, {1, 3, 4}, rows, error));
    // A fractional number is refused as a value, just as the three values for four placeholders
    // were.
    EXPECT_FALSE(kept.run(reading.database, sql, {1.5, 3, 4, QString("sleep")}, rows, error));
    EXPECT_FALSE(kept.run(reading.database, "SELECT nothing FROM nowhere", {}, rows, error));
    EXPECT_FALSE(error.isEmpty());
    expectSame(2, 2, 1);

    // A kept select that outlives its connection ends quietly.
    auto late = std::make_unique<FirebirdKeptSelect>();
    EXPECT_TRUE(late->run(reading.database, sql, {1, 3, 4, QString("sleep")}, rows, error));
    reading.closeDatabase();
    // The destructor runs after the connection is closed and must cope with an attachment that no
    // longer exists.
    late.reset();
}

TEST(TimeSeriesReading, DefaultValueBlocks)
{
    // The fraction is dropped, 258.9 becoming 258 = 0x0102, stored low byte first as 02 01. The
    // two counts multiply: 2 * 2 values of two bytes make 8 bytes.
    EXPECT_EQ(TimeSeriesDatabaseInterface::createDefaultValueBlock(258.9, "unsigned short", 2, 2),
              QByteArray("\x02\x01\x02\x01\x02\x01\x02\x01", 8));
    EXPECT_EQ(TimeSeriesDatabaseInterface::createDefaultValueBlock(-1, "int8", 1, 3), QByteArray("\xFF\xFF\xFF", 3));
    // A value too large for the type wraps: 257 keeps only its low byte, 1.
    EXPECT_EQ(TimeSeriesDatabaseInterface::createDefaultValueBlock(257, "uint8", 1, 2), QByteArray("\x01\x01", 2));
    EXPECT_TRUE(TimeSeriesDatabaseInterface::createDefaultValueBlock(0, "float", 1, 2).isEmpty());
}

// The suffix names the back end in the test output instead of an index, false being Firebird and
// true MariaDB.
INSTANTIATE_TEST_SUITE_P(Backends, SeriesDatabase, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MariaDB" : "Firebird"; });

} // namespace
