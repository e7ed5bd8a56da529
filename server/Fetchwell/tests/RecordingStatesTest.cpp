/*
 * Checks fetchwell's text and path helpers against literal inputs and results: database time texts
 * in both directions, paths switched between the .gzip and .edfe endings, notification identifiers
 * and package counts. The tests share no fixture. The summer time test changes the process's TZ
 * variable and puts it back at its end, so that later tests see the earlier zone.
 */
#include <fetchwell/RecordingStates.h>

#include <gtest/gtest.h>

#include <ctime>
#include <utility>

namespace {

TEST(RecordingStatesTest, DatabaseTimeTextCarriesMicrosecondsOnlyWhenThereIsAFraction)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(fetchwell::toDatabaseTimeText(t), "2024-03-05 07:08:09");
    // 250 ms is written with six fraction digits, so .250000 and not .250.
    EXPECT_EQ(fetchwell::toDatabaseTimeText(t.addMSecs(250)), "2024-03-05 07:08:09.250000");
    // Read back as wall-clock fields, carried in UTC.
    const QDateTime wall(t.date(), t.time(), Qt::UTC);
    EXPECT_EQ(fetchwell::fromDatabaseTimeText("2024-03-05 07:08:09"), wall);
    EXPECT_EQ(fetchwell::fromDatabaseTimeText("2024-03-05 07:08:09.250000"), wall.addMSecs(250));
    // Field widths and separators are strict: a one-digit month or hour, a doubled or leading
    // space, a T separator and a dot without digits each give an invalid time, as does month 13.
    for (const char* bad : {"2024-03-05T07:08:09", "2024-03-05  07:08:09", "2024-13-05 07:08:09", " 2024-03-05 07:08:09", "2024-3-05 07:08:09", "2024-03-05 7:08:09", "2024-03-05 07:08:09.", "", "x"})
        EXPECT_FALSE(fetchwell::fromDatabaseTimeText(bad).isValid()) << bad;
}

// Stored times are wall-clock texts: under a zone with summer time, a time in the spring gap or
// in the repeated autumn hour reads back with the same fields and writes back as the same text.
TEST(RecordingStatesTest, DatabaseTimeTextKeepsWallClockAcrossSummerTimeChanges)
{
    // qgetenv returns an empty array for an unset variable too, so whether TZ was set is kept
    // separately for the restore.
    const QByteArray previous = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the changed TZ; the restore below needs the same call.
    tzset();
    // Read text, and the text written back (the time carries milliseconds).
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-31 02:30:00", "2024-03-31 02:30:00"},
        {"2024-03-31 02:00:00.250", "2024-03-31 02:00:00.250000"},
        {"2024-10-27 02:30:00", "2024-10-27 02:30:00"},
        {"2024-10-27 02:59:59.999999", "2024-10-27 02:59:59.999000"},
        {"2024-07-01 12:00:00", "2024-07-01 12:00:00"},
    };
    for (const auto& [text, written] : cases) {
        const QDateTime time = fetchwell::fromDatabaseTimeText(text);
        EXPECT_TRUE(time.isValid()) << text;
        // Skips only this case, so the remaining ones still run.
        if (!time.isValid())
            continue;
        // The first 19 characters are the date and time down to the second, without a fraction.
        EXPECT_EQ(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString(text).left(19)) << text;
        // Digits below a millisecond are cut, not rounded: .999999 becomes 999 ms, as rounding up
        // would move 02:59:59 to 03:00:00.
        EXPECT_EQ(fetchwell::toDatabaseTimeText(time), written) << text;
    }
    if (hadZone)
        qputenv("TZ", previous);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(RecordingStatesTest, RowPathsIdentifiersAndPackageCounts)
{
    EXPECT_EQ(fetchwell::recordingRowPath("/c/g/r.gzip"), "/c/g/r.edfe");
    // The ending is matched with its case.
    EXPECT_EQ(fetchwell::recordingRowPath("/c/g/r.GZIP"), "/c/g/r.GZIP");
    EXPECT_EQ(fetchwell::recordingRowPath("/c/g/r.edfe"), "/c/g/r.edfe");
    // Only the file name's ending changes, whatever the folders are called.
    EXPECT_EQ(fetchwell::recordingRowPath("/c/x.gzip/g/r.gzip"), "/c/x.gzip/g/r.edfe");
    // Only the last .gzip is exchanged, and once.
    EXPECT_EQ(fetchwell::recordingRowPath("/c/x.gzip/g/r.gzip.gzip"), "/c/x.gzip/g/r.gzip.edfe");
    EXPECT_EQ(fetchwell::recordingRowPath("/c/x.gzip"), "/c/x.edfe");
    // After the final slash the file name is empty, so the path stays as it is.
    EXPECT_EQ(fetchwell::recordingRowPath("/c/x.gzip/"), "/c/x.gzip/");
    EXPECT_EQ(fetchwell::recordingPackagePath("/c/x.edfe/g/r.edfe"), "/c/x.edfe/g/r.gzip");
    EXPECT_EQ(fetchwell::recordingPackagePath("/c/x.edfe/g/r"), "/c/x.edfe/g/r");
    EXPECT_EQ(fetchwell::fileNameWithoutEnding("/c/x.edfe/g/a.edfe.edfe", ".edfe"), "a.edfe");
    EXPECT_EQ(fetchwell::fileNameWithoutEnding("/c/S.zip/g/R1.zip", ".zip"), "R1");
    EXPECT_EQ(fetchwell::fileNameWithoutEnding("/c/g.zip/R1", ".zip"), "R1");

    for (const char* ok : {"a", "A-b_c.9", "...", ".hidden", "x..y"})
        EXPECT_TRUE(fetchwell::isValidNotificationIdentifier(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a b", "ä", "a%2F", "a:b"})
        EXPECT_FALSE(fetchwell::isValidNotificationIdentifier(QString::fromUtf8(bad))) << bad;
    // The longest accepted length, then one character more.
    EXPECT_TRUE(fetchwell::isValidNotificationIdentifier(QString(fetchwell::kMaxIdentifierLength, QLatin1Char('a'))));
    EXPECT_FALSE(fetchwell::isValidNotificationIdentifier(QString(fetchwell::kMaxIdentifierLength + 1, QLatin1Char('a'))));
    // The explicit length 5 keeps the NUL inside the string instead of ending it there.
    EXPECT_FALSE(fetchwell::isValidNotificationIdentifier(QString::fromLatin1("ab\0cd", 5)));

    // Starts at -1 so that the 0 below can only come from the parser.
    int count = -1;
    EXPECT_TRUE(fetchwell::parsePackageCount("0", count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(fetchwell::parsePackageCount("100000", count));
    EXPECT_EQ(count, 100000);
    // 100001 is one past the highest accepted count.
    for (const char* bad : {"", "-1", "+1", "100001", "1e3", " 1", "0x10", "9999999"})
        EXPECT_FALSE(fetchwell::parsePackageCount(bad, count)) << bad;
}

} // namespace
