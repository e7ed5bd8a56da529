#pragma once

#include <migrationcore/MigrationProgress.h>

#include <QString>

namespace vx::migration {

// Plug-in names compare without regard to letter case.
inline bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "<failure>" followed by "\nError: <driver text>" when the driver gave one.
inline QString failureText(const char* failure, const QString& driverText)
{
    QString text = QString::fromLatin1(failure);
    if (!driverText.isEmpty())
        text += QStringLiteral("\nError: ") + driverText;
    return text;
}

// Reports "<text><number> ..." when number is a multiple of 100.
inline void reportEveryHundred(const MigrationProgress& progress, const char* text, int number)
{
    if (number % 100 == 0 && progress)
        progress(QString::fromLatin1(text) + QString::number(number) + QStringLiteral(" ..."));
}

// The fixed plug-in names of the sessions the layouts carry.
inline const QString& viewerSessionName()
{
    static const QString name = QStringLiteral("CorvaneVireonix");
    return name;
}

inline const QString& pluginSessionName()
{
    static const QString name = QStringLiteral("VireonixPlugin");
    return name;
}

inline const QString& sleepSessionName()
{
    static const QString name = QStringLiteral("Somnograph");
    return name;
}

} // namespace vx::migration
