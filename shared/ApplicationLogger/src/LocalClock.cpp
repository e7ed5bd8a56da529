#include <applicationlogger/LocalClock.h>

#include <QDateTime>

#include <ctime>

namespace vx {

LocalClockReading localClockNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    thread_local time_t cachedSecond = static_cast<time_t>(-1);
    thread_local QDate cachedDate;
    thread_local int cachedHour = 0, cachedMinute = 0, cachedSeconds = 0;
    if (now.tv_sec != cachedSecond) {
        // tzset() looks the zone up (one look-up of the file); localtime_r() alone does not.
        tzset();
        std::tm parts{};
        const time_t second = now.tv_sec;
        if (!localtime_r(&second, &parts)) {
            const QDateTime fallback = QDateTime::currentDateTime();
            return {fallback.date(), fallback.time()};
        }
        cachedDate = QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
        cachedHour = parts.tm_hour;
        cachedMinute = parts.tm_min;
        cachedSeconds = qMin(parts.tm_sec, 59); // a leap second of a "right/" zone
        cachedSecond = now.tv_sec;
    }
    return {cachedDate, QTime(cachedHour, cachedMinute, cachedSeconds, static_cast<int>(now.tv_nsec / 1000000))};
}

} // namespace vx
