/*
 * Supplies window titles built from the version text, the reading of button-press annotations and
 * plain log output, all as stateless inline functions, so the importer's sources agree on wording
 * and matching.
 */
#pragma once

// What the importer's sources share.

#include <implantserials/ImplantSerials.h>

#include <QDebug>
#include <QString>

namespace vx::importer {

inline QString progressTitle()
{
    return QStringLiteral("Halden Vireonix Vovozede ") + QLatin1String(VX_VERSION_TEXT);
}

inline QString questionTitle()
{
    return QStringLiteral("Vireonix ") + QLatin1String(VX_VERSION_TEXT);
}

using vx::implant::isNoSerial;
using vx::implant::sameSerial;

// The button presses of a recording's annotations: the whole text, ignoring case.
enum class ButtonPress { None, Single, Double };

// The text is neither trimmed nor searched: "button pressed" gives Single, while "Button pressed
// twice" gives None.
inline ButtonPress buttonPress(const QString& text)
{
    if (text.compare(QLatin1String("BUTTON PRESSED"), Qt::CaseInsensitive) == 0)
        return ButtonPress::Single;
    if (text.compare(QLatin1String("BUTTON DOUBLE PRESSED"), Qt::CaseInsensitive) == 0)
        return ButtonPress::Double;
    return ButtonPress::None;
}

inline void critical(const QString& text)
{
    // noquote() stops QDebug from putting quotation marks around the QString.
    qCritical().noquote() << text;
}

inline void warning(const QString& text)
{
    qWarning().noquote() << text;
}

inline void info(const QString& text)
{
    qInfo().noquote() << text;
}

} // namespace vx::importer
