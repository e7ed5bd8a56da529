#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QDateTime>
#include <QString>

namespace vx::timetext {

// "yyyy-MM-dd HH:mm:ss", with "." and the six microsecond digits when the time has a fraction
// of a second. Empty for not-a-date-time and the other special values.
QString fullTimeText(const boost::posix_time::ptime& time);
// The same cut to milliseconds (cut, not rounded): "yyyy-MM-dd HH:mm:ss" or
// "yyyy-MM-dd HH:mm:ss.zzz".
QString sessionTimeText(const boost::posix_time::ptime& time);
// A stored text "yyyy-MM-dd HH:mm:ss" with an optional fraction of up to six digits;
// not-a-date-time for anything else (also an impossible date or time of day).
boost::posix_time::ptime parseTimeText(const QString& text);
// The fields of `time` unchanged in a UTC QDateTime, cut to milliseconds: read as UTC, a text
// keeps its fields, which local time would move or refuse in a summer-time change. Invalid for
// not-a-date-time and the other special values.
QDateTime toUtcDateTime(const boost::posix_time::ptime& time);
// Seconds as a span of whole microseconds, both parts truncated toward zero; not-a-date-time
// (a special duration) when the seconds are not finite or beyond a million years.
boost::posix_time::time_duration secondsToDuration(double seconds);
// time + seconds, or not-a-date-time when either is unusable or the result leaves the calendar.
boost::posix_time::ptime addSeconds(const boost::posix_time::ptime& time, double seconds);

} // namespace vx::timetext
