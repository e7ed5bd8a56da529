#include <commonconfig/LiteralAddress.h>

#include <QByteArray>

#include <limits>

namespace vx {
namespace {

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

bool isSpaceCharacter(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads an unsigned number at `text` the way the C library's strtoull does in the "C" locale:
// leading white space, an optional '+' (a '-' is refused), "0x" before a hexadecimal digit when
// `base` is 0 or 16, and base 0 reading a leading 0 as octal. False when no digit was read or
// the value does not fit 64 bits; otherwise `end` is where reading stopped.
bool readNumber(const char* text, int base, const char** end, quint64* value)
{
    const char* s = text;
    while (isSpaceCharacter(*s))
        ++s;
    if (*s == '-')
        return false;
    if (*s == '+')
        ++s;
    if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        const int next = digitValue(s[2]);
        if (next >= 0 && next < 16) {
            s += 2;
            base = 16;
        }
    }
    if (base == 0)
        base = *s == '0' ? 8 : 10;
    const quint64 limit = std::numeric_limits<quint64>::max();
    quint64 number = 0;
    bool any = false;
    bool overflow = false;
    for (;; ++s) {
        const int digit = digitValue(*s);
        if (digit < 0 || digit >= base)
            break;
        any = true;
        if (number > (limit - static_cast<quint64>(digit)) / static_cast<quint64>(base))
            overflow = true;
        else
            number = number * static_cast<quint64>(base) + static_cast<quint64>(digit);
    }
    if (!any || overflow)
        return false;
    *end = s;
    *value = number;
    return true;
}

// One to four numbers separated by dots up to the terminating 0; the last number fills the
// bytes the earlier ones left. With `leadingZeros` false (the IPv4 tail of an IPv6 address) a
// number of more than one character must not start with 0.
bool isIpv4Text(const char* text, bool leadingZeros)
{
    for (int dots = 0; dots < 4; ++dots) {
        if (!leadingZeros && text[0] == '0' && text[1] != '.' && text[1] != '\0')
            return false;
        const char* end = nullptr;
        quint64 number = 0;
        if (!readNumber(text, 0, &end, &number) || number > 0xffffffffULL)
            return false;
        const bool lastByte = *end == '.' || dots == 3;
        const quint64 largest = lastByte ? 0xffULL : dots == 2 ? 0xffffULL : dots == 1 ? 0xffffffULL : 0xffffffffULL;
        if (number > largest)
            return false;
        if (dots == 3 || *end == '\0')
            return *end == '\0';
        if (*end != '.')
            return false;
        text = end + 1;
    }
    return false;
}

// `text` holds `length` characters (it may hold a 0 before them: the address then ends there)
// followed by a 0.
bool isIpv6Text(const char* text, int length)
{
    int colons = 0;
    int dots = 0;
    for (const char* p = text; *p; ++p) {
        colons += *p == ':';
        dots += *p == '.';
    }
    if (dots != 0 && dots != 3)
        return false;
    if (colons == 2 && length == 2)
        return true; // "::"
    if (length < 2)
        return false;
    int zeroWords = 0; // what a "::" stands for
    if ((text[0] == ':' && text[1] == ':') || (text[length - 2] == ':' && text[length - 1] == ':'))
        zeroWords = 9 - colons;
    else if (colons < 2 || colons > 7)
        return false;
    else
        zeroWords = 8 - colons;
    if (dots != 0)
        --zeroWords;

    int position = 0; // in bytes
    const char* p = text;
    while (position < 15) {
        if (*p == ':') {
            if (zeroWords < 1)
                return false;
            if (position == 0 || position == colons * 2) {
                if (p[1] != ':')
                    return false;
                ++p;
            }
            position += zeroWords * 2;
            zeroWords = 0;
            ++p;
            continue;
        }
        const char* end = nullptr;
        quint64 word = 0;
        if (!readNumber(p, 16, &end, &word) || end > p + 4)
            return false;
        if (*end == '.')
            return position == 12 && isIpv4Text(p, false);
        position += 2;
        if (*end == '\0')
            break;
        if (*end != ':')
            return false;
        p = end + 1;
    }
    return position == 16;
}

// The characters of `text` as bytes followed by a 0; false when one of them is not ASCII.
bool toAscii(const QStringView text, QByteArray* bytes)
{
    bytes->resize(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x7f)
            return false;
        (*bytes)[i] = static_cast<char>(c);
    }
    return true;
}

} // namespace

bool isLiteralIpAddress(const QString& text)
{
    const QString address = text.simplified();
    if (address.isEmpty())
        return false;
    QByteArray bytes;
    if (address.contains(QLatin1Char(':'))) {
        // Whatever follows the last "%" is the scope.
        const int scope = address.lastIndexOf(QLatin1Char('%'));
        const QStringView ip6 = scope < 0 ? QStringView(address) : QStringView(address).left(scope);
        if (toAscii(ip6, &bytes) && isIpv6Text(bytes.constData(), bytes.size()))
            return true;
    }
    return toAscii(address, &bytes) && isIpv4Text(bytes.constData(), true);
}

} // namespace vx
