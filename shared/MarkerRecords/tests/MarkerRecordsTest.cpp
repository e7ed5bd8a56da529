/*
 * Checks the marker records: their defaults, size, equality, conversions, registered names and
 * time texts. Conversions are fed values that differ from the defaults, so that a field wrongly
 * copied or wrongly left out shows. The time texts are tested as a round trip through
 * storedTimeText and the two reading functions, first with chosen cases in several time zones,
 * then with random times from a fixed seed, which makes a failure repeatable.
 */
#include <markerrecords/MarkerRecords.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <random>

#include <time.h>

namespace pt = boost::posix_time;

// The defaults are part of what callers see: an untouched row has rating -1, which is no rating
// code, while an untouched widget marker has 0, which is Created.
TEST(MarkerRecords, DefaultsOfTheThreeRecords)
{
    const s_MarkerResult r;
    EXPECT_EQ(r.markerId, -1);
    EXPECT_EQ(r.markerTypeId, -1);
    EXPECT_EQ(r.montageId, -1);
    EXPECT_EQ(r.sessionWorkUpId, -1);
    EXPECT_EQ(r.rating, -1);
    EXPECT_TRUE(r.beginTimePoint.is_not_a_date_time());
    EXPECT_FALSE(r.visible || r.deleted || r.isFromFile);
    EXPECT_EQ(r.acnsMarkerId, -1);
    EXPECT_EQ(r.acnsMT2, -1);
    EXPECT_FALSE(r.acnsColor.isValid());

    const s_marker m;
    EXPECT_EQ(m.markerTypeName, "Undefined");
    EXPECT_TRUE(m.visible);
    EXPECT_EQ(m.rating, 0);

    const s_markerType t;
    EXPECT_EQ(t.markerTypeId, 0);
    EXPECT_FALSE(t.color.isValid());
    EXPECT_TRUE(t.name.isEmpty() && t.selectionType.isEmpty() && t.fileFormat.isEmpty());
}

// The viewer keeps a row per marker in several lists (100,000 markers a patient): no padding.
TEST(MarkerRecords, RowHoldsNoPadding)
{
    // With 8-byte time points and strings and 16-byte colours this is 24 + 32 + 48 + 32 + 3 + 2 =
    // 141 bytes, which the next line rounds up to 144. A field added to the row has to be counted
    // here too.
    const size_t fields = 6 * sizeof(qint32) + 4 * sizeof(pt::ptime) + 6 * sizeof(QString) + 2 * sizeof(QColor)
                          + 3 * sizeof(bool) + sizeof(qint16);
    EXPECT_LE(sizeof(s_MarkerResult), (fields + 7) / 8 * 8);
}

TEST(MarkerRecords, EqualityIgnoresOnlyTheTimeTexts)
{
    s_MarkerResult a;
    a.beginTimePoint = pt::time_from_string("2024-03-05 07:08:09");
    a.beginTime = "2024-03-05 07:08:09";
    s_MarkerResult b = a;
    // Both texts now differ from those of the other row while the time points are the same, so the
    // rows still have to be equal.
    b.beginTime = "2024-03-05 07:08:09.000";
    b.endTime = "x";
    EXPECT_EQ(a, b);
    b.sleepStageUser = "N2";
    EXPECT_NE(a, b);
    // Starting again from a copy makes the colour the only difference. Black is a valid colour and
    // so differs from the invalid default.
    b = a;
    b.acnsColor = QColor(0, 0, 0);
    EXPECT_NE(a, b);

    s_markerType x, y;
    y.fileFormat = "EDF";
    EXPECT_NE(x, y);
}

TEST(MarkerRecords, DisplayTextTruncatesToMilliseconds)
{
    const pt::ptime whole = pt::time_from_string("2024-03-05 07:08:09");
    EXPECT_EQ(formatTimePointForDisplay(whole), "2024-03-05 07:08:09");
    // 123987 microseconds would round to .124; the expected .123 shows that the rest is cut off.
    EXPECT_EQ(formatTimePointForDisplay(whole + pt::microseconds(123987)), "2024-03-05 07:08:09.123");
}

TEST(MarkerRecords, RegisteredNames)
{
    // A name is unknown to QMetaType until it is registered, so this call has to come before the
    // lookups.
    registerMarkerMetaTypes();
    for (const char* name : {"s_MarkerResult", "MarkerVector", "MarkerMap", "MarkerTypeMap", "s_marker",
                             "QList<s_marker>", "viewerMarkerVector", "s_markerType"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

// The row's type id, montage, end, visible and deleted flags are set as well, to show that none of
// them reaches the widget marker.
TEST(MarkerRecords, RowToWidgetMarkerCopiesOnlyItsEightFields)
{
    s_MarkerResult row;
    row.markerId = 17;
    row.markerTypeId = 3;
    row.montageId = 5;
    row.markerTypeName = "Seizure-Vireonix";
    row.beginTimePoint = pt::time_from_string("2024-03-05 07:08:09");
    row.endTimePoint = row.beginTimePoint + pt::seconds(30);
    row.comment = "c";
    row.isFromFile = true;
    row.visible = false;
    row.deleted = true;
    row.rating = Approved;
    row.sleepStageAlgorithm = "N2";
    row.sleepStageUser = "REM";

    const s_marker m = markerFromResult(row);
    EXPECT_EQ(m.markerId, 17);
    EXPECT_EQ(m.markerTypeName, "Seizure-Vireonix");
    EXPECT_EQ(m.beginTimePoint, row.beginTimePoint);
    EXPECT_EQ(m.comment, "c");
    EXPECT_TRUE(m.isFromFile);
    EXPECT_EQ(m.rating, Approved);
    EXPECT_EQ(m.sleepStageAlgorithm, "N2");
    EXPECT_EQ(m.sleepStageUser, "REM");
    // The rest stays default, the end included.
    EXPECT_TRUE(m.endTimePoint.is_not_a_date_time());
    EXPECT_EQ(m.montageId, -1);
    EXPECT_TRUE(m.visible);
    EXPECT_FALSE(m.deleted);
    EXPECT_EQ(m.durationSeconds, 0.0);
    EXPECT_FALSE(m.addedToReport);
}

// The marker comes in as Approved and with a sleep stage; the row has to be Locked and without
// one.
TEST(MarkerRecords, FileMarkerToRowIsLocked)
{
    s_marker m;
    m.markerId = -2;
    m.markerTypeName = "EDF annotation";
    m.beginTimePoint = pt::time_from_string("2024-03-05 07:08:09");
    m.endTimePoint = m.beginTimePoint + pt::seconds(2);
    m.durationSeconds = 2.0;
    m.comment = "eyes open";
    m.visible = false;
    m.deleted = true;
    m.montageId = 9;
    m.isFromFile = true;
    m.rating = Approved;
    m.sleepStageUser = "N1";

    const s_MarkerResult row = resultFromFileMarker(m);
    EXPECT_EQ(row.markerId, -2);
    EXPECT_EQ(row.beginTimePoint, m.beginTimePoint);
    EXPECT_EQ(row.endTimePoint, m.endTimePoint);
    EXPECT_EQ(row.comment, "eyes open");
    EXPECT_EQ(row.markerTypeName, "EDF annotation");
    EXPECT_TRUE(row.isFromFile);
    EXPECT_FALSE(row.visible);
    EXPECT_TRUE(row.deleted);
    EXPECT_EQ(row.montageId, 9);
    EXPECT_EQ(row.rating, Locked);
    EXPECT_TRUE(row.sleepStageUser.isEmpty());
    EXPECT_TRUE(row.beginTime.isEmpty());
    EXPECT_EQ(row.markerTypeId, -1);
}

// A row holds a time text only where its time point's own text differs; what the row gives back
// is the text it was made from, on any day and in any time zone of the process.
TEST(MarkerRecords, TimeTextsComeBackAsTheyWereRead)
{
    struct Case
    {
        const char* text;
        const char* time; // what the text reads as
        // True when storedTimeText has to keep the text, because the time point would be written
        // differently.
        bool held;
    };
    // The held cases each miss the own text in one way: one decimal instead of three, ".000" on a
    // whole second, six decimals, a "T" between date and time, and a trailing space.
    const Case cases[] = {
        {"2024-03-05 07:08:09", "2024-03-05 07:08:09", false},
        {"2024-03-05 07:08:09.123", "2024-03-05 07:08:09.123", false},
        {"2024-02-29 23:59:59.999", "2024-02-29 23:59:59.999", false}, // leap day, last millisecond
        {"2024-12-31 23:59:59.001", "2024-12-31 23:59:59.001", false},
        {"2025-01-01 00:00:00", "2025-01-01 00:00:00", false},
        {"2026-03-29 02:30:00.500", "2026-03-29 02:30:00.5", false}, // a local time skipped by a clock change
        {"2026-10-25 02:30:00.040", "2026-10-25 02:30:00.04", false}, // a local time that comes twice
        {"2024-03-05 07:08:09.5", "2024-03-05 07:08:09.5", true},
        {"2024-03-05 07:08:09.000", "2024-03-05 07:08:09", true},
        {"2024-03-05 07:08:09.123456", "2024-03-05 07:08:09.123456", true},
        {"2024-03-05T07:08:09", "2024-03-05 07:08:09", true},
        {"2024-03-05 07:08:09 ", "2024-03-05 07:08:09", true},
    };
    // Null when the variable is not set, which the end of the loop tells apart from an empty
    // value. The checks in the loop are EXPECTs, which do not leave the test, so a failed one does
    // not skip restoring the zone.
    const QByteArray zone = qgetenv("TZ");
    for (const char* tz : {"UTC", "Europe/Berlin", "America/St_Johns", "Pacific/Chatham"}) {
        qputenv("TZ", tz);
        tzset();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tz) + " " + c.text);
            s_MarkerResult row;
            row.beginTimePoint = pt::time_from_string(c.time);
            // 25 hours later is another date and another hour. The end text comes from the display
            // function, so it must never be held.
            row.endTimePoint = row.beginTimePoint + pt::hours(25);
            const QString begin = QString::fromLatin1(c.text);
            const QString end = formatTimePointForDisplay(row.endTimePoint);
            row.beginTime = storedTimeText(begin, row.beginTimePoint);
            row.endTime = storedTimeText(end, row.endTimePoint);
            EXPECT_EQ(markerBeginText(row), begin);
            EXPECT_EQ(markerEndText(row), end);
            EXPECT_EQ(!row.beginTime.isNull(), c.held);
            EXPECT_TRUE(row.endTime.isNull());
        }
    }
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();

    // Any time's own text is known as such, a text of one other digit is not.
    std::mt19937_64 random(11);
    // The random offsets below stay under about 8,556 years, so the times run from 1400 to about
    // 9956, within the years that boost dates cover and that four digits can write.
    const pt::ptime from = pt::time_from_string("1400-01-01 00:00:00");
    for (int i = 0; i < 20000; ++i) {
        // Whole seconds, a fraction under a millisecond, any fraction.
        qint64 us = static_cast<qint64>(random() % 270000000000000000ULL);
        // For an offset ending in 5,123,987 microseconds the first branch leaves 5,000,000 and the
        // second 5,000,987, a fraction that is written as ".000".
        if (i % 3 == 0)
            us -= us % 1000000;
        else if (i % 3 == 1)
            us -= us % 1000000 - us % 1000;
        const pt::ptime time = from + pt::microseconds(us);
        const QString own = formatTimePointForDisplay(time);
        ASSERT_TRUE(storedTimeText(own, time).isNull()) << own.toStdString();
        QString other = own;
        // The position may fall on a separator, in which case this round checks only the own text.
        const int at = static_cast<int>(random() % static_cast<unsigned>(own.size()));
        if (other[at].isDigit()) {
            // The digit moves up by one and 9 becomes 0. The result need not be a real date, since
            // texts are compared and not parsed.
            other[at] = QChar('0' + (other[at].digitValue() + 1) % 10);
            ASSERT_EQ(storedTimeText(other, time), other) << own.toStdString();
        }
    }

    // A row without texts gives its times' own ones; a special time none.
    s_MarkerResult row;
    // The untouched begin is not_a_date_time, which has to read as an empty text and not as the
    // words boost writes for it.
    EXPECT_TRUE(markerBeginText(row).isEmpty());
    row.endTimePoint = pt::time_from_string("2024-03-05 07:08:09.123987");
    EXPECT_EQ(markerEndText(row), "2024-03-05 07:08:09.123");
    EXPECT_TRUE(storedTimeText(QString(), row.beginTimePoint).isNull());
}
