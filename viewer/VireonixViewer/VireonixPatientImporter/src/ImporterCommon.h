#pragma once

// What the importer's sources share.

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

// Implant serial numbers compare without regard to letter case.
inline bool sameSerial(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// EDF+ writes "X" for a patient code that is not known: like an empty code it names no implant.
inline bool isNoSerial(const QString& code)
{
    return code.isEmpty() || code.compare(QLatin1String("X"), Qt::CaseInsensitive) == 0;
}

// The button presses of a recording's annotations: the whole text, ignoring case.
enum class ButtonPress { None, Single, Double };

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
