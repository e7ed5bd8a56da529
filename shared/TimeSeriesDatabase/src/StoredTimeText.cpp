#include <timeseriesdatabase/StoredTimeText.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <QRegularExpression>

#include <cmath>
#include <exception>

namespace vx::timetext {

namespace pt = boost::posix_time;

QString fullTimeText(const pt::ptime& time)
{
    if (time.is_special())
        return QString();
    QString text = QString::fromStdString(pt::to_iso_string(time));
    text.insert(4, QLatin1Char('-'));
    text.insert(7, QLatin1Char('-'));
    text.insert(13, QLatin1Char(':'));
    text.insert(16, QLatin1Char(':'));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

QString sessionTimeText(const pt::ptime& time)
{
    const QString full = fullTimeText(time);
    return full.size() > 23 ? full.left(23) : full;
}

pt::ptime parseTimeText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,6}))?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return pt::ptime(pt::not_a_date_time);
    const int hours = match.captured(4).toInt();
    const int minutes = match.captured(5).toInt();
    const int seconds = match.captured(6).toInt();
    if (hours > 23 || minutes > 59 || seconds > 59)
        return pt::ptime(pt::not_a_date_time);
    const QString fraction = match.captured(7).leftJustified(6, QLatin1Char('0'));
    try {
        const boost::gregorian::date day(match.captured(1).toInt(), match.captured(2).toInt(),
                                         match.captured(3).toInt());
        return pt::ptime(day, pt::hours(hours) + pt::minutes(minutes) + pt::seconds(seconds)
                                  + pt::microseconds(fraction.toLongLong()));
    } catch (const std::exception&) {
        return pt::ptime(pt::not_a_date_time);
    }
}

QDateTime toUtcDateTime(const pt::ptime& time)
{
    if (time.is_special())
        return QDateTime();
    const boost::gregorian::date day = time.date();
    const pt::time_duration clock = time.time_of_day();
    const long long microseconds =
        clock.fractional_seconds() * 1000000LL / pt::time_duration::ticks_per_second();
    return QDateTime(QDate(int(day.year()), int(day.month()), int(day.day())),
                     QTime(int(clock.hours()), int(clock.minutes()), int(clock.seconds()), int(microseconds / 1000)),
                     Qt::UTC);
}

pt::time_duration secondsToDuration(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 3.15e13)
        return pt::time_duration(pt::not_a_date_time);
    const long long whole = static_cast<long long>(std::trunc(seconds));
    const long long fraction = static_cast<long long>(std::trunc((seconds - static_cast<double>(whole)) * 1e6));
    return pt::microseconds(whole * 1000000LL + fraction);
}

pt::ptime addSeconds(const pt::ptime& time, double seconds)
{
    const pt::time_duration span = secondsToDuration(seconds);
    if (time.is_special() || span.is_special())
        return pt::ptime(pt::not_a_date_time);
    try {
        const pt::ptime result = time + span;
        // Leaving the calendar (years 1400..9999) throws, or gives a special value.
        if (result.is_special())
            return pt::ptime(pt::not_a_date_time);
        (void)result.date().year();
        return result;
    } catch (const std::exception&) {
        return pt::ptime(pt::not_a_date_time);
    }
}

} // namespace vx::timetext
