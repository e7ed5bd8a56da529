#pragma once

#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace noctiscan {

// A stored or command-line time text: the character at index 10 becomes a blank, the rest reads
// as "yyyy-MM-dd HH:mm:ss" with an optional fraction. Throws std::exception on unreadable text
// (shorter than 11 characters included).
boost::posix_time::ptime readTime(const QString& text);
// The same without exceptions: not-a-date-time when unreadable.
boost::posix_time::ptime readTimeOrInvalid(const QString& text);
// "yyyy-MM-dd HH:mm:ss", then "." and six digits only when the time has a fraction.
QString timeText(const boost::posix_time::ptime& time);
// "yyyy-MM-dd HH:mm:ss" and then ".000" or "." with six digits (the detector's marker texts).
QString markerTimeText(const boost::posix_time::ptime& time);
// "yyyy-MM-dd HH:mm:ss" of the local wall clock.
QString localNowText();

} // namespace noctiscan
