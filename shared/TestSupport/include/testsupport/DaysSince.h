#pragma once

#include <QDate>
#include <QList>

namespace vx::test {

// The days a date taken from the clock after `before` may show: `before`, and `now` as well when
// midnight has passed in between. A test that takes "today" itself, before and apart from the code
// under test, compares with these, so that it holds in the minute around midnight.
inline QList<QDate> daysSince(const QDate& before, const QDate& now = QDate::currentDate())
{
    return now == before ? QList<QDate>{before} : QList<QDate>{before, now};
}

} // namespace vx::test
