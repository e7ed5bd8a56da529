/*
 * Reading goes from the raw text through a check of its form and clock fields to boost's parser,
 * and unreadable text ends in an exception, which readTimeOrInvalid turns into a value. Writing
 * takes a ptime apart into whole seconds and microseconds; the two writers differ in what they
 * append when the fraction is zero. The functions share no state.
 */
#include "TimeTexts.h"

#include <QDateTime>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace pt = boost::posix_time;

namespace noctiscan {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "dddd-dd-dd dd:dd:dd" with ASCII digits and an optional "." and digits, as the pattern
// ^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d+)?$ matches it (its $ also before one final line feed),
// without compiling a pattern in every start of the program.
bool hasTimeForm(const QString& t)
{
    static const char kForm[] = "dddd-dd-dd dd:dd:dd";
    constexpr int kFormLength = int(sizeof(kForm)) - 1;
    int n = t.size();
    if (n > 0 && t.at(n - 1) == QLatin1Char('\n'))
        --n;
    if (n < kFormLength)
        return false;
    for (int i = 0; i < kFormLength; ++i)
        if (kForm[i] == 'd' ? !isDigit(t.at(i)) : t.at(i) != QLatin1Char(kForm[i]))
            return false;
    if (n == kFormLength)
        return true;
    // A point needs at least one digit after it: "2024-03-01 12:00:00." has 20 characters and is
    // refused.
    if (t.at(kFormLength) != QLatin1Char('.') || n == kFormLength + 1)
        return false;
    for (int i = kFormLength + 1; i < n; ++i)
        if (!isDigit(t.at(i)))
            return false;
    return true;
}

// Both characters must already be known to be ASCII digits, so readTime calls this after
// hasTimeForm in the same condition. "23" gives 2 * 10 + 3 = 23.
int twoDigits(const QString& t, int at)
{
    return (t.at(at).unicode() - '0') * 10 + (t.at(at + 1).unicode() - '0');
}

} // namespace

pt::ptime readTime(const QString& text)
{
    // Index 10 must exist before it is overwritten below.
    if (text.size() < 11)
        throw std::invalid_argument("time text too short");
    QString t = text;
    t[10] = QLatin1Char(' ');
    // boost reads the time part as a duration: the clock fields are checked here.
    if (!hasTimeForm(t) || twoDigits(t, 11) > 23 || twoDigits(t, 14) > 59 || twoDigits(t, 17) > 59)
        throw std::invalid_argument("time text not in the form yyyy-MM-dd HH:mm:ss");
    // A day or month outside the calendar, such as month 13, makes boost throw an exception of its
    // own; trimming drops the line feed that hasTimeForm lets pass.
    const pt::ptime time = pt::time_from_string(t.trimmed().toStdString());
    if (time.is_special())
        throw std::invalid_argument("time text not a date and time");
    return time;
}

pt::ptime readTimeOrInvalid(const QString& text)
{
    try {
        return readTime(text);
    } catch (const std::exception&) {
        return pt::ptime(pt::not_a_date_time);
    }
}

static QString wholeSeconds(const pt::ptime& time)
{
    const auto d = time.date();
    const auto t = time.time_of_day();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", int(d.year()), int(d.month()), int(d.day()), int(t.hours()),
                             int(t.minutes()), int(t.seconds()));
}

// The fraction is counted in ticks, whose length depends on how boost is built, hence the scaling:
// half a second at 1000000 ticks per second gives 500000.
static long microseconds(const pt::ptime& time)
{
    const auto t = time.time_of_day();
    return static_cast<long>(t.fractional_seconds() * 1000000 / pt::time_duration::ticks_per_second());
}

QString timeText(const pt::ptime& time)
{
    if (time.is_special())
        throw std::invalid_argument("special time");
    const long us = microseconds(time);
    // The zero padding keeps the value right: 500 microseconds become ".000500".
    return us ? wholeSeconds(time) + QString::asprintf(".%06ld", us) : wholeSeconds(time);
}

QString markerTimeText(const pt::ptime& time)
{
    if (time.is_special())
        throw std::invalid_argument("special time");
    const long us = microseconds(time);
    return wholeSeconds(time) + (us ? QString::asprintf(".%06ld", us) : QStringLiteral(".000"));
}

QString localNowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace noctiscan
