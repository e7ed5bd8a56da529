#include <fetchwell/RecordingStates.h>

#include <gtest/gtest.h>

namespace {

TEST(RecordingStatesTest, DatabaseTimeTextCarriesMicrosecondsOnlyWhenThereIsAFraction)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(fetchwell::toDatabaseTimeText(t), "2024-03-05 07:08:09");
    EXPECT_EQ(fetchwell::toDatabaseTimeText(t.addMSecs(250)), "2024-03-05 07:08:09.250000");
    EXPECT_EQ(fetchwell::fromDatabaseTimeText("2024-03-05 07:08:09"), t);
    EXPECT_EQ(fetchwell::fromDatabaseTimeText("2024-03-05 07:08:09.250000"), t.addMSecs(250));
    for (const char* bad : {"2024-03-05T07:08:09", "2024-03-05  07:08:09", "2024-13-05 07:08:09", "", "x"})
        EXPECT_FALSE(fetchwell::fromDatabaseTimeText(bad).isValid()) << bad;
}

TEST(RecordingStatesTest, RowPathsIdentifiersAndPackageCounts)
{
    EXPECT_EQ(fetchwell::recordingRowPath("/c/g/r.gzip"), "/c/g/r.edfe");
    EXPECT_EQ(fetchwell::recordingRowPath("/c/g/r.GZIP"), "/c/g/r.GZIP");
    EXPECT_EQ(fetchwell::recordingRowPath("/c/g/r.edfe"), "/c/g/r.edfe");

    for (const char* ok : {"a", "A-b_c.9", "...", ".hidden", "x..y"})
        EXPECT_TRUE(fetchwell::isValidNotificationIdentifier(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a b", "ä", "a%2F", "a:b"})
        EXPECT_FALSE(fetchwell::isValidNotificationIdentifier(QString::fromUtf8(bad))) << bad;

    int count = -1;
    EXPECT_TRUE(fetchwell::parsePackageCount("0", count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(fetchwell::parsePackageCount("100000", count));
    EXPECT_EQ(count, 100000);
    for (const char* bad : {"", "-1", "+1", "100001", "1e3", " 1", "0x10", "9999999"})
        EXPECT_FALSE(fetchwell::parsePackageCount(bad, count)) << bad;
}

} // namespace
