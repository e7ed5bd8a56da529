/*
 * Converts between boost times and the stored text form, and adds seconds to a time. Both text
 * writers share fullTimeText, while parseTimeText reads digit by digit with a position that each
 * helper moves forward. Unusable input gives an empty text, an invalid QDateTime or
 * not-a-date-time; exceptions from boost's calendar are caught in parseTimeText and addSeconds, so
 * callers test the result instead.
 */
#include <timeseriesdatabase/StoredTimeText.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <exception>

namespace vx::timetext {

namespace pt = boost::posix_time;

QString fullTimeText(const pt::ptime& time)
{
    if (time.is_special())
        return QString();
    QString text = QString::fromStdString(pt::to_iso_string(time));
    // Each position counts the characters inserted before it, so the order matters:
    // 20240305T140702 becomes 2024-0305T140702, 2024-03-05T140702, 2024-03-05T14:0702 and then
    // 2024-03-05T14:07:02.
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
    // 23 characters are the date, the blank, the time of day, the point and three digits. A text
    // without a fraction has 19 and stays as it is; 14:07:02.123999 ends as 14:07:02.123.
    return full.size() > 23 ? full.left(23) : full;
}

namespace {

// Reads `min` to `max` ASCII digits of `text` at `pos` into `value`, counted in `count`; false
// when fewer than `min` stand there.
bool readDigits(const QString& text, int& pos, int min, int max, int& value, int& count)
{
    value = 0;
    count = 0;
    // Compared with '0' to '9' directly because QChar::isDigit would also accept the digits of
    // other scripts. Reading stops at max, and a further digit is left for the caller to refuse.
    while (count < max && pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9')) {
        value = value * 10 + (text.at(pos).unicode() - '0');
        ++pos;
        ++count;
    }
    return count >= min;
}

bool readDigits(const QString& text, int& pos, int min, int max, int& value)
{
    int count = 0;
    return readDigits(text, pos, min, max, value, count);
}

bool readSeparator(const QString& text, int& pos, char separator)
{
    // Moves pos only when the separator is there, which lets parseTimeText try for an optional
    // point.
    if (pos >= text.size() || text.at(pos) != QLatin1Char(separator))
        return false;
    ++pos;
    return true;
}

} // namespace

// "yyyy-M-d H:mm:ss" with one or two digits of month, day and hour and an optional fraction of
// one to six digits, nothing else around it but blanks; read by hand (a regular expression costs
// each short-lived program its compilation).
pt::ptime parseTimeText(const QString& text)
{
    const QString t = text.trimmed();
    int pos = 0;
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    if (!(readDigits(t, pos, 4, 4, year) && readSeparator(t, pos, '-') && readDigits(t, pos, 1, 2, month)
          && readSeparator(t, pos, '-') && readDigits(t, pos, 1, 2, day) && readSeparator(t, pos, ' ')
          && readDigits(t, pos, 1, 2, hours) && readSeparator(t, pos, ':') && readDigits(t, pos, 2, 2, minutes)
          && readSeparator(t, pos, ':') && readDigits(t, pos, 2, 2, seconds)))
        return pt::ptime(pt::not_a_date_time);
    int microseconds = 0;
    if (readSeparator(t, pos, '.')) {
        int digits = 0;
        if (!readDigits(t, pos, 1, 6, microseconds, digits))
            return pt::ptime(pt::not_a_date_time);
        // Fills the fraction up to six digits: ".25" is read as 25 with two digits and multiplied
        // by ten four times, giving 250000 microseconds.
        for (; digits < 6; ++digits)
            microseconds *= 10;
    }
    // Text left over, such as a seventh fraction digit, is refused. The time of day is checked by
    // hand because a boost duration of 25 hours is valid and would move the result to the next
    // day.
    if (pos != t.size() || hours > 23 || minutes > 59 || seconds > 59)
        return pt::ptime(pt::not_a_date_time);
    // The date constructor throws for an impossible day such as February 30 and for a year outside
    // boost's calendar.
    try {
        const boost::gregorian::date date(year, month, day);
        return pt::ptime(date, pt::hours(hours) + pt::minutes(minutes) + pt::seconds(seconds) + pt::microseconds(microseconds));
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
    // fractional_seconds() counts ticks, whose length depends on how boost was built, so it is
    // scaled to microseconds by the tick rate.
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
    // Splitting off the whole seconds first gives both parts the sign of the input: -1.25 becomes
    // -1 and -250000, together -1250000 microseconds.
    const long long whole = static_cast<long long>(std::trunc(seconds));
    const long long fraction = static_cast<long long>(std::trunc((seconds - static_cast<double>(whole)) * 1e6));
    return pt::microseconds(whole * 1000000LL + fraction);
}

pt::ptime addSeconds(const pt::ptime& time, double seconds)
{
    // Special values are sorted out before the addition, so below only a result outside the
    // calendar is left to handle.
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
