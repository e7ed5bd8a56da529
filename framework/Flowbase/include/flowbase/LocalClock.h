#pragma once

#include <flowbase/api.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace flowbase {

class CycleTime;
namespace detail {
boost::posix_time::ptime cycleStamp();
}

// Local wall-clock time to the microsecond, the same value as
// boost::posix_time::microsec_clock::local_time(); the calendar conversion is made once per
// second of the clock (per thread) instead of on every call.
FLOWBASE_API boost::posix_time::ptime localTimeNow();

// The time stamp of the blocks that one engine cycle transmits. While a CycleTime lives on a
// thread, transmitTimeNow() there answers one reading of localTimeNow() taken at its first call
// (or the time handed to the scope); without one, every call reads the clock. Scopes nest: the
// inner one is answered while it lives, and one made without a time starts from the outer's.
class FLOWBASE_API CycleTime
{
public:
    CycleTime();
    explicit CycleTime(const boost::posix_time::ptime& time);
    ~CycleTime();
    CycleTime(const CycleTime&) = delete;
    CycleTime& operator=(const CycleTime&) = delete;

private:
    friend boost::posix_time::ptime transmitTimeNow();
    friend boost::posix_time::ptime detail::cycleStamp();
    boost::posix_time::ptime time;
    CycleTime* outer;
};

FLOWBASE_API boost::posix_time::ptime transmitTimeNow();

} // namespace flowbase
