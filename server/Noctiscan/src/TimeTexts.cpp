#include "TimeTexts.h"

#include <QDateTime>
#include <QRegularExpression>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace pt = boost::posix_time;

namespace noctiscan {

pt::ptime readTime(const QString& text)
{
    if (text.size() < 11)
        throw std::invalid_argument("time text too short");
    QString t = text;
    t[10] = QLatin1Char(' ');
    // boost reads the time part as a duration: the clock fields are checked here.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} (\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch() || m.captured(1).toInt() > 23 || m.captured(2).toInt() > 59 || m.captured(3).toInt() > 59)
        throw std::invalid_argument("time text not in the form yyyy-MM-dd HH:mm:ss");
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
