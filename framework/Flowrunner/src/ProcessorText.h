#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QString>

namespace flowrunner {

// "YYYY-MM-DDTHH:MM:SS", with "." and six digits of microseconds only when there is a
// fraction of a second; "not-a-date-time" (or the special value's name) for special values.
QString isoTimeText(const boost::posix_time::ptime& t);

// Parses "YYYY-MM-DD HH:MM:SS[.fraction]" (the character at index 10 may be any separator).
// Not-a-date-time when the text does not parse.
boost::posix_time::ptime parseStartTime(const QByteArray& text);

} // namespace flowrunner
