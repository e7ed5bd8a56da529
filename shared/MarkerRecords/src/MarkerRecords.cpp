/*
 * Compares, converts and registers the marker records and turns their times into text. A row holds
 * a time text only when it differs from what its time point gives: storedTimeText decides that
 * when a row is filled, and markerBeginText and markerEndText rebuild the text when it is read.
 * This works only while isOwnTimeText and formatTimePointForDisplay agree on every character, so a
 * change of the format has to be made in both.
 */
#include <markerrecords/MarkerRecords.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <mutex>

// Rows of the same time can hold different time texts, so those two stay out. A new field has to
// be added here by hand, or rows that differ only in it count as equal.
bool s_MarkerResult::operator==(const s_MarkerResult& o) const
{
    return markerId == o.markerId && markerTypeId == o.markerTypeId && montageId == o.montageId
        && sessionWorkUpId == o.sessionWorkUpId && rating == o.rating && beginTimePoint == o.beginTimePoint
        && endTimePoint == o.endTimePoint && markerTypeName == o.markerTypeName && comment == o.comment
        && color == o.color && visible == o.visible && deleted == o.deleted && isFromFile == o.isFromFile
        && sleepStageAlgorithm == o.sleepStageAlgorithm && sleepStageUser == o.sleepStageUser
        && acnsMarkerId == o.acnsMarkerId && acnsBeginTimePoint == o.acnsBeginTimePoint
        && acnsEndTimePoint == o.acnsEndTimePoint && acnsMT2 == o.acnsMT2 && acnsColor == o.acnsColor;
}

bool s_markerType::operator==(const s_markerType& o) const
{
    return name == o.name && markerTypeId == o.markerTypeId && isDefaultUndefined == o.isDefaultUndefined
        && color == o.color && selectionType == o.selectionType && isFileFormatType == o.isFileFormatType
        && fileFormat == o.fileFormat;
}

// A row's default rating of -1 is carried over as it stands and replaces the marker's own default
// of 0.
s_marker markerFromResult(const s_MarkerResult& row)
{
    s_marker m;
    m.markerId = row.markerId;
    m.markerTypeName = row.markerTypeName;
    m.beginTimePoint = row.beginTimePoint;
    m.comment = row.comment;
    m.isFromFile = row.isFromFile;
    m.rating = row.rating;
    m.sleepStageAlgorithm = row.sleepStageAlgorithm;
    m.sleepStageUser = row.sleepStageUser;
    return m;
}

// The type id stays -1, and the time texts stay null, so that reading them yields the time points'
// own texts. Sleep stages and the duration are dropped.
s_MarkerResult resultFromFileMarker(const s_marker& marker)
{
    s_MarkerResult row;
    row.markerId = marker.markerId;
    row.beginTimePoint = marker.beginTimePoint;
    row.endTimePoint = marker.endTimePoint;
    row.comment = marker.comment;
    row.markerTypeName = marker.markerTypeName;
    row.isFromFile = marker.isFromFile;
    row.visible = marker.visible;
    row.deleted = marker.deleted;
    row.montageId = marker.montageId;
    row.rating = Locked;
    return row;
}

void registerMarkerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<s_MarkerResult>("s_MarkerResult");
        qRegisterMetaType<MarkerVector>("MarkerVector");
        qRegisterMetaType<MarkerMap>("MarkerMap");
        qRegisterMetaType<MarkerTypeMap>("MarkerTypeMap");
        qRegisterMetaType<s_marker>("s_marker");
        qRegisterMetaType<QList<s_marker>>("QList<s_marker>");
        qRegisterMetaType<viewerMarkerVector>("viewerMarkerVector");
        qRegisterMetaType<s_markerType>("s_markerType");
    });
}

QString formatTimePointForDisplay(const boost::posix_time::ptime& time)
{
    if (time.is_special())
        return QString::fromStdString(boost::posix_time::to_simple_string(time));
    // The first 19 characters of "20240305T070809.123987" end after the third decimal, which
    // truncates instead of rounding. Each insert position below counts the characters already
    // inserted, so the order of the inserts matters.
    QString text = QString::fromStdString(boost::posix_time::to_iso_string(time)).left(19);
    text.insert(4, QLatin1Char('-'));
    text.insert(7, QLatin1Char('-'));
    text.insert(13, QLatin1Char(':'));
    text.insert(16, QLatin1Char(':'));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

namespace {

// Gives a null text for a special time, where formatTimePointForDisplay would spell it out in
// words.
QString ownTimeText(const boost::posix_time::ptime& time)
{
    return time.is_special() ? QString() : formatTimePointForDisplay(time);
}

} // namespace

QString markerBeginText(const s_MarkerResult& row)
{
    // Null, not empty, is the sign that no text is held: an empty text that is not null comes back
    // as it is.
    return row.beginTime.isNull() ? ownTimeText(row.beginTimePoint) : row.beginTime;
}

QString markerEndText(const s_MarkerResult& row)
{
    return row.endTime.isNull() ? ownTimeText(row.endTimePoint) : row.endTime;
}

namespace {

// Whether `text` is the time's own text, without writing that text (a load compares two a row).
bool isOwnTimeText(const QString& text, const boost::posix_time::ptime& time)
{
    if (time.is_special())
        return text.isEmpty();
    const boost::gregorian::date::ymd_type ymd = time.date().year_month_day();
    const boost::posix_time::time_duration t = time.time_of_day();
    // The fraction in microseconds, multiplied before dividing to stay in whole numbers. 123987
    // gives the milliseconds 123; 987 still counts as a fraction and is written ".000", as the
    // display text does.
    const long long fraction = t.fractional_seconds() * 1000000 / boost::posix_time::time_duration::ticks_per_second();
    const long long parts[] = {ymd.year, ymd.month, ymd.day, t.hours(), t.minutes(), t.seconds(), fraction / 1000};
    const int widths[] = {4, 2, 2, 2, 2, 2, 3};
    const char separators[] = {'-', '-', ' ', ':', ':', '.'};
    const int count = fraction != 0 ? 7 : 6;
    // At most 17 digits and 6 separators are written, 23 characters. Each number is filled from
    // its last digit backwards, which leaves leading zeros in place.
    char own[24];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            own[n++] = separators[i - 1];
        long long v = parts[i];
        for (int d = widths[i] - 1; d >= 0; --d, v /= 10)
            own[n + d] = static_cast<char>('0' + v % 10);
        n += widths[i];
    }
    return text == QLatin1String(own, n);
}

} // namespace

QString storedTimeText(const QString& text, const boost::posix_time::ptime& time)
{
    return isOwnTimeText(text, time) ? QString() : text;
}
