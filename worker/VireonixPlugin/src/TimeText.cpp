/*
 * Turns begin-time texts into Boost time points and back, and measures the seconds between two of
 * them. A text must pass the length check, the pattern, the clock ranges and the calendar check in
 * turn; the first failure gives not-a-date-time instead of an exception.
 */
#include <vireonixplugin/TimeText.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <QRegularExpression>

namespace vireonix {

boost::posix_time::ptime parseBeginTime(const QString& input)
{
    using namespace boost::posix_time;
    if (input.size() < 19)
        return ptime(not_a_date_time);
    QString text = input;
    text[10] = QLatin1Char(' ');
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})(?:[.,](\\d{1,9}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return ptime(not_a_date_time);
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    // Checked by hand because hours(24) would roll into the next day without an error.
    if (hour > 23 || minute > 59 || second > 59)
        return ptime(not_a_date_time);
    try {
        const boost::gregorian::date day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        long long micros = 0;
        if (m.capturedLength(7) > 0) {
            // The fraction is padded or cut to six digits: "5" gives 500000 microseconds,
            // "123456789" gives 123456.
            const QString digits = (m.captured(7) + QStringLiteral("000000")).left(6);
            micros = digits.toLongLong();
        }
        return ptime(day, hours(hour) + minutes(minute) + seconds(second) + microseconds(micros));
    } catch (const std::exception&) {
        return ptime(not_a_date_time);
    }
}

QString timeText(const boost::posix_time::ptime& t)
{
    // A special value has no date layout, and "+infinity" has no index 10 to overwrite.
    if (t.is_special())
        return QString::fromStdString(boost::posix_time::to_simple_string(t));
    QString s = QString::fromStdString(boost::posix_time::to_iso_extended_string(t));
    s[10] = QLatin1Char(' ');
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

double secondsBetween(const boost::posix_time::ptime& a, const boost::posix_time::ptime& b)
{
    const long long micros = (b - a).total_microseconds();
    return double(micros / 1000000) + double(micros % 1000000) / 1000000.0;
}

} // namespace vireonix
