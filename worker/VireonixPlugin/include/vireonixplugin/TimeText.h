#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QString>

namespace vireonix {

// "yyyy-MM-dd", one separator character, "HH:mm:ss" and an optional fraction: the character at
// index 10 is replaced by a blank and the rest read as date and time. Not-a-date-time for any
// text that is no valid time point.
boost::posix_time::ptime parseBeginTime(const QString& text);

// "yyyy-MM-dd HH:mm:ss", with "." and the microseconds when the time has a fraction.
QString timeText(const boost::posix_time::ptime& t);

// Seconds from a to b (whole seconds plus the remaining microseconds).
double secondsBetween(const boost::posix_time::ptime& a, const boost::posix_time::ptime& b);

} // namespace vireonix
