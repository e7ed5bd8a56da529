#pragma once

// Time texts of the marker list widgets, "yyyy-MM-dd HH:mm:ss.zzz", read and written without
// time-zone rules (UTC), so that a wall-clock time inside a daylight-saving gap stays as it is.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QDateTime>
#include <QString>

namespace vx::markerlist {

extern const QString kTimeTextFormat; // "yyyy-MM-dd HH:mm:ss.zzz"

// The text read as a UTC date-time in the given format; invalid when it does not read.
QDateTime parseTimeText(const QString& text, const QString& format = kTimeTextFormat);
// A time point as a 23-character time text (fraction truncated to milliseconds, ".000" without
// one); empty for a special value.
QString timeTextFromPtime(const boost::posix_time::ptime& time);
// A time text as a time point; not-a-date-time when it does not read.
boost::posix_time::ptime ptimeFromTimeText(const QString& text);

} // namespace vx::markerlist
