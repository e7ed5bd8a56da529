#include <testsupport/CalendarAges.h>

#include <gtest/gtest.h>

// The clean-up tests take their ages from these, on whatever day they run: month ends and the
// midnight before them are where subtracting a month goes wrong.
TEST(CalendarAges, AreDueAndKeptOnEveryKindOfDay)
{
    const QDateTime days[] = {
        {QDate(2026, 12, 31), QTime(12, 0)}, {QDate(2026, 12, 31), QTime(0, 0, 30)},
        {QDate(2027, 3, 31), QTime(23, 59, 30)}, {QDate(2027, 2, 28), QTime(23, 59, 30)},
        {QDate(2028, 2, 29), QTime(0, 0, 10)}, {QDate(2027, 1, 1), QTime(0, 1)},
        {QDate(2027, 7, 15), QTime(9, 30)},
    };
    for (const QDateTime& now : days) {
        for (int margin : {1, 120, 3600}) {
            const QDateTime due = vx::test::dueAtAMonthsAge(now, margin);
            const QDateTime kept = vx::test::keptAtAMonthsAge(now, margin);
            EXPECT_LE(due.addMonths(1), now.addSecs(-margin)) << now.toString(Qt::ISODate).toStdString();
            EXPECT_GE(kept.addMonths(1), now.addSecs(margin)) << now.toString(Qt::ISODate).toStdString();
            EXPECT_LT(due, kept);
            EXPECT_LE(now.addMonths(-1).addDays(-4), due);
            EXPECT_LE(kept, now.addMonths(-1).addDays(4));
        }
    }
}
