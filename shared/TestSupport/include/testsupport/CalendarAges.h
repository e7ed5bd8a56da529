#pragma once

#include <QDateTime>

namespace vx::test {

// Ages around "one calendar month" as the clean-ups count them: a thing is due when a month after
// its time lies before now. Month ends clamp (a month after 30 November is 30 December), so on
// 31 December nothing of 30 November is kept: the moments are found forward from a month back, never
// by subtracting a month alone. `marginSecs` covers the time between `now` and the clean-up's clock.

// Due: a month after it lies at least `marginSecs` before `now`.
inline QDateTime dueAtAMonthsAge(const QDateTime& now, int marginSecs)
{
    QDateTime t = now.addMonths(-1).addSecs(-marginSecs);
    while (t.addMonths(1) > now.addSecs(-marginSecs))
        t = t.addSecs(-60);
    return t;
}

// Kept: the earliest whole minute from `marginSecs` after a month back whose month ends at least
// `marginSecs` after `now`.
inline QDateTime keptAtAMonthsAge(const QDateTime& now, int marginSecs)
{
    QDateTime t = now.addMonths(-1).addSecs(marginSecs);
    while (t.addMonths(1) < now.addSecs(marginSecs))
        t = t.addSecs(60);
    return t;
}

} // namespace vx::test
