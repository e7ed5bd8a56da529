/*
 * Puts one table of texts through both QHostAddress::setAddress and vx::isLiteralIpAddress and
 * expects the noted answer from each, so a drift on either side shows up. A second test takes
 * texts with a zero character inside and compares the two answers directly, with no noted value.
 * The tests share no state, and a failed row does not stop the rows after it.
 */
#include <commonconfig/LiteralAddress.h>

#include <QHostAddress>
#include <gtest/gtest.h>

// The check stands in for QHostAddress::setAddress: each text gets the same answer from both.
TEST(LiteralAddressTest, AnswersAsTheNetworkLibrary)
{
    const struct
    {
        const char16_t* text;
        bool literal;
    } cases[] = {
        // IPv4: one to four numbers, decimal, octal or hexadecimal, each within what it fills.
        {u"192.168.0.10", true}, {u"  10.0.0.1 ", true}, {u"255.255.255.255", true}, {u"0.0.0.0", true},
        {u"127.1", true}, {u"10.0.1", true}, {u"3232235530", true}, {u"4294967295", true},
        {u"4294967296", false}, {u"1.16777215", true}, {u"1.16777216", false}, {u"1.2.65535", true},
        {u"1.2.65536", false}, {u"256.1.1.1", false}, {u"1.2.3.256", false}, {u"0x7f.1", true},
        {u"0X7F.0.0.1", true}, {u"0377.0.0.1", true}, {u"0400.0.0.1", false}, {u"08.0.0.1", false},
        {u"+1.2.3.4", true}, {u"-1.2.3.4", false}, {u"1. 2.3.4", true}, {u"1 .2.3.4", false},
        {u"1.2.3.4.", false}, {u"1.2.3.", false}, {u"1..2.3", false}, {u".1.2.3", false},
        {u"1.2.3.4.5", false}, {u"0x", false}, {u"0xg", false}, {u"99999999999999999999", false},
        {u"1.2.3.4\u00e9", false},
        // IPv6, with "::", an IPv4 tail and a scope.
        {u"::", true}, {u"::1", true}, {u"1::", true}, {u"fe80::1%eth0", true}, {u"fe80::1%", true},
        {u"2001:db8:0:0:0:0:2:1", true}, {u"2001:DB8::2:1", true}, {u"1:2:3:4:5:6:7:8", true},
        {u"1:2:3:4:5:6:7:8:9", false}, {u"1:2:3:4:5:6:7", false}, {u"1:2:3:4:5:6:7::", true},
        {u"::2:3:4:5:6:7:8", true}, {u"1::2::3", false}, {u":1:2:3:4:5:6:7", false},
        {u"1:2:3:4:5:6:7:", false}, {u":::", false}, {u"12345::", false}, {u"0x12::", true},
        {u"g::", false}, {u"::ffff:192.168.0.1", true}, {u"::ffff:192.168.0.01", false},
        {u"::ffff:1.2.3", false}, {u"::ffff:1.2.3.4.5", false}, {u"1:2:3:4:5:6:1.2.3.4", true},
        {u"1:2:3:4:5:6:7:1.2.3.4", false}, {u"1.2.3.4::", false}, {u"[::1]", false},
        {u"fe80::1%eth0%1", false}, {u"%::1", false}, {u"::1%\u00e9", true}, {u"::\u00e9", false},
        // Host names and other text.
        {u"", false}, {u"   ", false}, {u"localhost", false}, {u"db-server", false},
        {u"db.clinic.example", false}, {u"sql01\\INSTANCE", false}, {u"/var/lib/vireonix/", false},
        {u"C:/Vireonix/Data/", false}, {u"1.2.3.4:3306", false}, {u"a:b", false},
    };
    for (const auto& c : cases) {
        // Without a length, fromUtf16 reads up to the terminating zero, so a text with a zero
        // inside cannot be a row of this table.
        const QString text = QString::fromUtf16(c.text);
        QHostAddress address;
        EXPECT_EQ(address.setAddress(text), c.literal) << qPrintable(text);
        EXPECT_EQ(vx::isLiteralIpAddress(text), c.literal) << qPrintable(text);
    }
}

TEST(LiteralAddressTest, TextEndsAtAZeroCharacterAsInTheNetworkLibrary)
{
    // The zero is joined on as a QChar, which keeps it inside the string, once after a full
    // address and once in front of one.
    for (const QString& text : {QStringLiteral("1.2.3.4") + QChar(0) + QStringLiteral("x"),
                                QStringLiteral("::1") + QChar(0) + QStringLiteral(":"),
                                QChar(0) + QStringLiteral("1.2.3.4")}) {
        QHostAddress address;
        EXPECT_EQ(vx::isLiteralIpAddress(text), address.setAddress(text));
    }
}
