#pragma once

#include <QDate>
#include <QTime>

namespace vx {

// The local date and time of the wall clock, to the millisecond.
struct LocalClockReading
{
    QDate date;
    QTime time;
};

// Reads the wall clock in local time as QDateTime::currentDateTime() does, without its look-up
// of the time-zone file on every reading: the zone is looked up again and the date and time of
// the second computed once per second (per thread), so a change of the machine's zone shows
// within a second. Time stamps of logs and message windows use it.
LocalClockReading localClockNow();

} // namespace vx
