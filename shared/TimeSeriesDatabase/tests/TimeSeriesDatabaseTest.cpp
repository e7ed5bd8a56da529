/*
 * Checks the conversion between times and their stored text, the configuration checks of the
 * writer and the adding of metadata rows. The conversion tests and the configuration test need no
 * server. The last test creates a Firebird database with the real layout, adds rows through the
 * writer and reads the table back with plain SQL, so that the writer is not checked by its own
 * reading code.
 */
#include <timeseriesdatabase/StoredTimeText.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <databaseconnector/DatabaseConn.h>
#include <databasecreator/DatabaseCreator.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pt = boost::posix_time;
using namespace vx::timetext;

namespace {

// A whole second, so its text has no fraction; the other times are built from it by adding or
// subtracting.
const pt::ptime T(boost::gregorian::date(2024, 3, 1), pt::hours(10));

} // namespace

TEST(StoredTimeText, WrittenAndReadBack)
{
    EXPECT_EQ(fullTimeText(T), "2024-03-01 10:00:00");
    EXPECT_EQ(sessionTimeText(T), "2024-03-01 10:00:00");
    const pt::ptime fraction = T + pt::seconds(1) + pt::microseconds(123456);
    EXPECT_EQ(fullTimeText(fraction), "2024-03-01 10:00:01.123456");
    EXPECT_EQ(sessionTimeText(fraction), "2024-03-01 10:00:01.123") << "cut, not rounded";
    // Rounding would carry over into 10:00:01.000, so this value tells cutting and rounding apart.
    EXPECT_EQ(sessionTimeText(T + pt::microseconds(999999)), "2024-03-01 10:00:00.999");
    // An invalid time becomes an empty text, which parseTimeText in turn refuses below.
    EXPECT_EQ(fullTimeText(pt::ptime(pt::not_a_date_time)), "");

    EXPECT_EQ(parseTimeText("2024-03-01 10:00:01.123456"), fraction);
    // Fraction digits count from the left: .5 is 500 milliseconds, not 5 microseconds.
    EXPECT_EQ(parseTimeText("2024-03-01 10:00:00.5"), T + pt::milliseconds(500));
    EXPECT_EQ(parseTimeText("2024-3-1 10:00:00"), T);
    // White space around the text and a one-digit hour are accepted. The expected value is 10:00 -
    // 1 h + 5 min + 7 s + 1 microsecond, so 09:05:07.000001.
    EXPECT_EQ(parseTimeText(" 2024-03-01 9:05:07.000001\n"), T - pt::hours(1) + pt::minutes(5) + pt::seconds(7) + pt::microseconds(1));
    // Near misses of the accepted form: impossible dates and hours, second 60, seven fraction
    // digits, a dot with nothing behind it, too many digits in year or month. The last literal is
    // in two pieces because a hex escape would otherwise swallow the digits 024 that follow it.
    for (const char* bad : {"", "NULL", "2024-02-30 10:00:00", "2024-03-01 25:00:00", "2024-03-01T10:00:00",
                            "2024-03-01 10:00:00.1234567", "yesterday", "2024-03-01", "2024-03-01 10:00:00.",
                            "2024-03-01 10:0:00", "2024-03-01 10:00:60", "12024-03-01 10:00:00", "2024-003-01 10:00:00",
                            "2024-03-01  10:00:00", "2024-03-01 10:00:00x", "2024-03-01 10:00", "\xef\xbc\x92" "024-03-01 10:00:00"})
        EXPECT_TRUE(parseTimeText(bad).is_not_a_date_time()) << bad;

    EXPECT_EQ(addSeconds(T, 1800.5), T + pt::minutes(30) + pt::milliseconds(500));
    EXPECT_EQ(addSeconds(T, -0.25), T - pt::milliseconds(250));
    // Neither NaN nor infinity nor a too distant result may give a time. 3.0e11 seconds are about
    // 9500 years, which leads from 2024 past the year 9999, the last one Boost dates can hold.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, 3.0e11})
        EXPECT_TRUE(addSeconds(T, bad).is_not_a_date_time()) << bad;
    EXPECT_TRUE(addSeconds(pt::ptime(pt::not_a_date_time), 1).is_not_a_date_time());
}

TEST(StoredTimeText, UtcDateTimeKeepsTheFields)
{
    // The spring gap of most summer-time zones: the fields stay, whatever the local zone.
    const pt::ptime gap(boost::gregorian::date(2024, 3, 31), pt::hours(2) + pt::minutes(30) + pt::microseconds(250999));
    const QDateTime utc = toUtcDateTime(gap);
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_EQ(utc, QDateTime(QDate(2024, 3, 31), QTime(2, 30, 0, 250), Qt::UTC)) << "cut to milliseconds";
    // The infinities are special values without date fields, so they too have to give an invalid
    // QDateTime.
    for (const pt::ptime& special : {pt::ptime(pt::not_a_date_time), pt::ptime(pt::pos_infin), pt::ptime(pt::neg_infin)})
        EXPECT_FALSE(toUtcDateTime(special).isValid());
}

TEST(TimeSeriesWriter, ConfigurationChecksInOrder)
{
    TimeSeriesDatabaseInterface writer;
    QString error;
    EXPECT_FALSE(writer.checkConfiguration(error));
    EXPECT_EQ(error, "Database instance is NULL.");
    DatabaseConn closed;
    // Several things are wrong here at once: session -1, no table name and a closed connection.
    // Only the session is reported; each further configure call repairs one fault and so uncovers
    // the next in the order of the checks.
    writer.configure(&closed, QString(), -1, "aeeg", true);
    EXPECT_FALSE(writer.checkConfiguration(error));
    EXPECT_EQ(error, "currentSessionWorkedUpID is smaller than 0.");
    writer.configure(&closed, QString(), 3, "aeeg", true);
    EXPECT_FALSE(writer.checkConfiguration(error));
    EXPECT_EQ(error, "databaseTableName is empty.");
    writer.configure(&closed, "vireonix_timeSeriesMetaData", 3, "aeeg", false);
    EXPECT_FALSE(writer.checkConfiguration(error));
    EXPECT_EQ(error, "Database instance is configured but the database is not opened.");
    // With false as the last argument of configure, the name comes without the prefix that the
    // given table name has.
    EXPECT_EQ(writer.metaDataTableName(), "timeSeriesMetaData");
    EXPECT_EQ(writer.appSpecificInfo, "aeeg");
}

TEST(TimeSeriesWriter, OneMetaDataRowPerSessionAndKind)
{
    vx::test::FirebirdTestDatabase db;
    QString error;
    // ASSERT instead of EXPECT, since nothing after it can work without the tables.
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(db.args(), "TimeSeriesWriterTest", false));
    TimeSeriesDatabaseInterface writer;
    writer.configure(&conn, "vireonix_timeSeriesMetaData", 5, "aeeg", true);
    ASSERT_TRUE(writer.checkConfiguration(error));
    ASSERT_TRUE(writer.addMetaData(T + pt::microseconds(250000), "aeeg", 1.0, 30.0 / 65535, 0, 0, 3000,
                                   "unsigned short", 0, 1, "aeeg", error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // Same session and kind as the first call but different labels and record length: the call
    // succeeds and leaves the stored row alone, as the labels and the 3000 below show.
    ASSERT_TRUE(writer.addMetaData(T, "other", 9.0, 1, 0, 0, 7, "uint8", 0, 1, "aeeg", error));
    ASSERT_TRUE(writer.addMetaData(T, "0-5", 0.1, 1, 0, 0, 200, "uint8", 0, 1, "bg", error));
    QSqlQuery query(conn.database);
    // Sorting by entryID gives the order of insertion, so the rows can be checked one after the
    // other.
    ASSERT_TRUE(conn.executeSelectQuery("SELECT appSpecificInfo, lastRecordIndex, startTime, channelLabels, "
                                        "samplesPerRecord FROM vireonix_timeSeriesMetaData ORDER BY entryID",
                                        query, error));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "aeeg");
    // A new series starts with lastRecordIndex -1.
    EXPECT_EQ(query.value(1).toInt(), -1);
    EXPECT_EQ(query.value(2).toString(), "2024-03-01 10:00:00.250000");
    EXPECT_EQ(query.value(3).toString(), "aeeg") << "the first row stays";
    EXPECT_EQ(query.value(4).toInt(), 3000);
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "bg");
    // Three successful calls, but only two rows: one for each kind.
    EXPECT_FALSE(query.next());

    // Set up before the failing calls, so that their messages are captured.
    vx::test::LogCapture log;
    EXPECT_FALSE(writer.addMetaData(pt::ptime(pt::not_a_date_time), "x", 1, 1, 0, 0, 1, "uint8", 0, 1, "new", error));
    EXPECT_FALSE(error.isEmpty());
    // The switch to the name without the prefix makes the insert itself fail, so this covers the
    // query error, whereas the call above fails on its invalid start time.
    writer.configure(&conn, "vireonix_timeSeriesMetaData", 5, "aeeg", false);
    EXPECT_FALSE(writer.addMetaData(T, "x", 1, 1, 0, 0, 1, "uint8", 0, 1, "aeeg", error));
    EXPECT_TRUE(error.startsWith("Query failed. Error: ")) << error.toStdString();
    EXPECT_TRUE(log.contains("TimeSeriesDatabaseInterface::addMetaData", QtCriticalMsg));
}
