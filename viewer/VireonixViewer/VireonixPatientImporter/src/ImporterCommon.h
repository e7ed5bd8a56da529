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
