// The time texts of the command line and of stored rows: which forms read, and as what.
#include "TimeTexts.h"

#include <gtest/gtest.h>

namespace {

namespace pt = boost::posix_time;

TEST(TimeTexts, ReadsOnlyTheDateAndClockForm)
{
    const struct
    {
        const char* text;
        const char* read; // timeText of the result; nullptr: unreadable
    } cases[] = {
        {"2024-03-01T12:00:00", "2024-03-01 12:00:00"},
        {"2024-03-01 23:59:59", "2024-03-01 23:59:59"},
        {"2024-03-01x00:00:00.5", "2024-03-01 00:00:00.500000"},
        {"2024-03-01T12:00:00.000", "2024-03-01 12:00:00"},
        {"2024-03-01T12:00:00.123456", "2024-03-01 12:00:00.123456"},
        // One line feed may end the text, as at the end of a line read.
        {"2024-03-01T12:00:00\n", "2024-03-01 12:00:00"},
        {"2024-03-01T12:00:00.25\n", "2024-03-01 12:00:00.250000"},
        {"2024-03-01T12:00:00\n\n", nullptr},
        {"2024-03-01T12:00:00\r\n", nullptr},
        {"2024-03-01T12:00:00 ", nullptr},
        {" 2024-03-01T12:00:00", nullptr},
        {"2024-03-01T12:00:00.", nullptr},
        {"2024-03-01T12:00:00,5", nullptr},
        {"2024-03-01T12:00", nullptr},
        {"2024-3-01T12:00:00", nullptr},
        {"+024-03-01T12:00:00", nullptr},
        {"2024/03/01T12:00:00", nullptr},
        {"2024-03-01T12-00-00", nullptr},
        {"2024-03-01T24:00:00", nullptr},
        {"2024-03-01T23:60:00", nullptr},
        {"2024-03-01T23:59:60", nullptr},
        {"2024-13-01T12:00:00", nullptr},
        {"2024-02-30T12:00:00", nullptr},
        {"2024-03-01", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const pt::ptime time = noctiscan::readTimeOrInvalid(QString::fromUtf8(c.text));
        if (c.read)
            EXPECT_EQ(noctiscan::timeText(time), QString::fromUtf8(c.read)) << c.text;
        else
            EXPECT_TRUE(time.is_not_a_date_time()) << c.text;
    }
    // Digits of other scripts are no digits of the form.
    EXPECT_TRUE(noctiscan::readTimeOrInvalid(QString::fromUtf8("\u0662\u0660\u0662\u0664-03-01T12:00:00")).is_not_a_date_time());
    EXPECT_TRUE(noctiscan::readTimeOrInvalid(QString::fromUtf8("2024-03-01T1\u0662:00:00")).is_not_a_date_time());
}

} // namespace
