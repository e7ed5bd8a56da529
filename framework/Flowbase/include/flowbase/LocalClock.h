#pragma once

#include <flowbase/api.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace flowbase {

// Local wall-clock time to the microsecond, the same value as
// boost::posix_time::microsec_clock::local_time(); the calendar conversion is made once per
// second of the clock (per thread) instead of on every call.
FLOWBASE_API boost::posix_time::ptime localTimeNow();

} // namespace flowbase
