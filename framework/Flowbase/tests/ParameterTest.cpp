/*
 * Sets typed parameters from text and compares the stored value with the return code. Single
 * numbers are read leniently, strings are kept as they are, and lists of doubles are parsed
 * strictly, with a logged message on refusal.
 */
#include <flowbase/Parameter.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

TEST(Parameter, NumbersFromText)
{
    Parameter<double> d(QStringLiteral("d"));
    EXPECT_EQ(d.set(QStringLiteral("1.5e3")), 0);
    EXPECT_DOUBLE_EQ(d.value, 1500.0);
    EXPECT_EQ(d.set(QStringLiteral("  12abc")), 0);
    EXPECT_DOUBLE_EQ(d.value, 12.0);
    // Text without a number is no error: set still returns 0 and the value becomes 0. A caller
    // cannot tell this from a real "0".
    EXPECT_EQ(d.set(QStringLiteral("letters")), 0);
    EXPECT_DOUBLE_EQ(d.value, 0.0);
    Parameter<int> i(QStringLiteral("i"));
    // The prefix selects base 16: 1 * 16 + 15 = 31.
    i.set(QStringLiteral("0x1F"));
    EXPECT_EQ(i.value, 31);
    Parameter<float> f(QStringLiteral("f"));
    f.set(QStringLiteral("0.25"));
    EXPECT_FLOAT_EQ(f.value, 0.25f);
}

TEST(Parameter, TextsAndTextLists)
{
    Parameter<QString> s(QStringLiteral("s"));
    s.set(QStringLiteral(" a, b "));
    EXPECT_EQ(s.value, QStringLiteral(" a, b "));
    Parameter<std::vector<QString>> v(QStringLiteral("v"));
    // Commas do not split here; the whole text becomes the single element.
    v.set(QStringLiteral("a,b,c"));
    EXPECT_EQ(v.value, std::vector<QString>{QStringLiteral("a,b,c")});
}

TEST(Parameter, DoubleListsAcceptCommasOnly)
{
    struct Case
    {
        const char* text;
        int rc;
        std::vector<double> list;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"0.25, 0.25", 0, {0.25, 0.25}, nullptr},
        {"30,180", 0, {30, 180}, nullptr},
        {"30 , 180", 0, {30, 180}, nullptr},
        {"", 0, {}, nullptr},
        {"   ", 0, {}, nullptr},
        {"1,", 0, {1}, nullptr},
        {"1,,2", -1, {1}, "Parameter L with invalid value 1,,2."},
        {"1;2", -1, {1}, "Parameter L: Invalid delimiter for parameter of type vector<float> in 1;2."},
        {"1 2", -1, {1}, "Invalid delimiter"},
        {"1, 2x", -1, {1, 2}, "Invalid delimiter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vx::test::LogCapture log;
        Parameter<std::vector<double>> p(QStringLiteral("L"));
        // The old 99 is gone after each case, also after a refused one, so a failed set does not
        // keep the previous list. It leaves what was read before the error: "1, 2x" returns -1 but
        // stores 1 and 2.
        p.value = {99};
        EXPECT_EQ(p.set(QString::fromUtf8(c.text)), c.rc);
        EXPECT_EQ(p.value, c.list);
        if (c.message) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.message), QtCriticalMsg)) << log.joined().toStdString();
        }
    }
}
