/*
 * Converts between Boost times and text: isoTimeText writes a time out, and parseStartTime reads
 * one, answering bad text with not-a-date-time instead of an exception.
 */
#include "ProcessorText.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <exception>

namespace bpt = boost::posix_time;

namespace flowrunner {

QString isoTimeText(const bpt::ptime& t)
{
    // Special values have no calendar fields to format, so they leave before the date is taken
    // apart.
    if (t.is_special())
        return QString::fromStdString(bpt::to_simple_string(t));
    const auto d = t.date();
    const auto tod = t.time_of_day();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                           .arg(int(d.year()), 4, 10, QLatin1Char('0'))
                           .arg(int(d.month()), 2, 10, QLatin1Char('0'))
                           .arg(int(d.day()), 2, 10, QLatin1Char('0'))
                           .arg(int(tod.hours()), 2, 10, QLatin1Char('0'))
                           .arg(int(tod.minutes()), 2, 10, QLatin1Char('0'))
                           .arg(int(tod.seconds()), 2, 10, QLatin1Char('0'));
    // Only the part below one second is left: 1.5 seconds past the minute gives 500000, written as
    // ".500000".
    const qint64 micro = tod.total_microseconds() % 1000000;
    if (micro != 0)
        text += QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    return text;
}

bpt::ptime parseStartTime(const QByteArray& text)
{
    // Index 10 is overwritten below, so an eleventh character must exist; a bare date ends here.
    if (text.size() <= 10)
        return bpt::ptime(bpt::not_a_date_time);
    QByteArray copy = text;
    copy[10] = ' ';
    // Date "YYYY-MM-DD", one blank, time of day; nothing else may follow or precede.
    const QByteArray timePart = copy.mid(11);
    // Separators are counted first, so that a time such as "12:30", with one colon, never reaches
    // the parser.
    if (copy.mid(0, 10).count('-') != 2 || timePart.count(':') != 2 || timePart.contains(' '))
        return bpt::ptime(bpt::not_a_date_time);
    try {
        const bpt::ptime t = bpt::time_from_string(copy.toStdString());
        return t;
    } catch (const std::exception&) {
        return bpt::ptime(bpt::not_a_date_time);
    }
}

} // namespace flowrunner
