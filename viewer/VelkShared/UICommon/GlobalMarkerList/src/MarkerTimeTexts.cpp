/*
 * Converts marker times between text, QDateTime and Boost's ptime while keeping the clock reading
 * as written, with no shift between time zones. Input that cannot be read, or a special ptime,
 * comes back as an invalid or empty value instead of an exception.
 */
#include <globalmarkerlist/MarkerTimeTexts.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDate>
#include <QTime>

namespace pt = boost::posix_time;

namespace vx::markerlist {

const QString kTimeTextFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QDateTime parseTimeText(const QString& text, const QString& format)
{
    // Date and time read apart: neither step applies a time zone.
    const int textSpace = text.indexOf(QLatin1Char(' '));
    const int formatSpace = format.indexOf(QLatin1Char(' '));
    if (textSpace < 0 || formatSpace < 0)
        return QDateTime();
    const QDate date = QDate::fromString(text.left(textSpace), format.left(formatSpace));
    const QTime time = QTime::fromString(text.mid(textSpace + 1), format.mid(formatSpace + 1));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // UTC has no daylight saving gap, so a reading such as 02:30 on the night the clocks go
    // forward stays valid and unchanged.
    return QDateTime(date, time, Qt::UTC);
}

QString timeTextFromPtime(const pt::ptime& time)
{
    if (time.is_special())
        return QString();
    // Nineteen characters keep three decimals, cut and not rounded: "20260101T090000.250999"
    // becomes "20260101T090000.250" and ends as "2026-01-01 09:00:00.250". The insert positions
    // count the separators already added, so their order matters. A whole second has no fraction
    // and gets ".000".
    QString iso = QString::fromStdString(pt::to_iso_string(time)).left(19);
    iso.insert(4, QLatin1Char('-'));
    iso.insert(7, QLatin1Char('-'));
    iso.replace(QLatin1Char('T'), QLatin1Char(' '));
    iso.insert(13, QLatin1Char(':'));
    iso.insert(16, QLatin1Char(':'));
    iso.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!iso.contains(QLatin1Char('.')))
        iso += QStringLiteral(".000");
    return iso;
}

pt::ptime ptimeFromTimeText(const QString& text)
{
    const QDateTime dt = parseTimeText(text);
    if (!dt.isValid())
        return pt::ptime(pt::not_a_date_time);
    const QDate d = dt.date();
    const QTime t = dt.time();
    try {
        return pt::ptime(boost::gregorian::date(static_cast<unsigned short>(d.year()),
                                                static_cast<unsigned short>(d.month()),
                                                static_cast<unsigned short>(d.day())),
                         pt::hours(t.hour()) + pt::minutes(t.minute()) + pt::seconds(t.second()) +
                             pt::milliseconds(t.msec()));
    } catch (const std::exception&) {
        return pt::ptime(pt::not_a_date_time); // a year outside the calendar's range
    }
}

} // namespace vx::markerlist
