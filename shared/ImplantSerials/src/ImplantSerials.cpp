/*
 * Compares implant serials without regard to case and finds them in lists.
 */
#include <implantserials/ImplantSerials.h>

namespace vx::implant {

bool sameSerial(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isNoSerial(const QString& code)
{
    return code.isEmpty() || code.compare(QLatin1String("X"), Qt::CaseInsensitive) == 0;
}

int indexOfSerial(const QStringList& serials, const QString& serial)
{
    // The whole list is searched for the exact spelling first: "SN100" in {"sn100", "SN100"} gives
    // 1, not 0.
    const int exact = int(serials.indexOf(serial));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < serials.size(); ++i)
        if (sameSerial(serials.at(i), serial))
            return i;
    return -1;
}

} // namespace vx::implant
