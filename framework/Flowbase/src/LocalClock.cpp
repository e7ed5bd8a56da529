/*
 * Gives the local time to the microsecond and lets calls within one scope of a thread share a
 * single time stamp. CycleTime objects form a stack through currentCycle; transmitTimeNow() reads
 * the innermost one and fills in its time on first use.
 */
#include <flowbase/LocalClock.h>

#include <sys/time.h>

#include <ctime>

namespace flowbase {

boost::posix_time::ptime localTimeNow()
{
    using namespace boost::posix_time;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    thread_local time_t cachedSecond = static_cast<time_t>(-1);
    thread_local ptime cachedBase;
    // The calendar conversion runs once per second and thread. is_special() covers the first call,
    // when cachedBase holds no time yet.
    if (tv.tv_sec != cachedSecond || cachedBase.is_special()) {
        std::tm parts{};
        const time_t t = tv.tv_sec;
        if (!localtime_r(&t, &parts))
            return microsec_clock::local_time();
        cachedBase = ptime(boost::gregorian::date(static_cast<unsigned short>(parts.tm_year + 1900),
                                                  static_cast<unsigned short>(parts.tm_mon + 1),
                                                  static_cast<unsigned short>(parts.tm_mday)),
                           time_duration(parts.tm_hour, parts.tm_min, parts.tm_sec));
        cachedSecond = tv.tv_sec;
    }
    return cachedBase + microseconds(tv.tv_usec);
}

namespace detail {
thread_local CycleTime* currentCycle = nullptr;
}
using detail::currentCycle;

CycleTime::CycleTime() : outer(currentCycle)
{
    if (outer)
        time = outer->time;
    currentCycle = this;
}

CycleTime::CycleTime(const boost::posix_time::ptime& t) : time(t), outer(currentCycle)
{
    currentCycle = this;
}

CycleTime::~CycleTime()
{
    // Scopes must therefore end in reverse order, on the thread that opened them.
    currentCycle = outer;
}

boost::posix_time::ptime transmitTimeNow()
{
    CycleTime* c = currentCycle;
    if (!c)
        return localTimeNow();
    if (c->time.is_special())
        c->time = localTimeNow();
    return c->time;
}

} // namespace flowbase
