#pragma once

// Fill colour of a marker in the trend plots: sleep bouts (daytime and nocturnal alike) take the
// colour of the type "Sleep-nocturnal"; without that type, and for every other type, the marker's
// own colour.

#include <markerrecords/MarkerRecords.h>

#include <QColor>

inline bool isSleepBoutType(const QString& typeName)
{
    QString name = typeName;
    if (name.endsWith(QLatin1Char('*')))
        name.chop(1);
    return name == QLatin1String("Sleep-nocturnal") || name == QLatin1String("Sleep-daytime");
}

// The colour of "Sleep-nocturnal" in types; invalid when the type is missing.
inline QColor nocturnalTypeColour(const MarkerTypeMap& types)
{
    const auto it = types.find(QStringLiteral("Sleep-nocturnal"));
    return it != types.end() ? it->second.color : QColor();
}

inline QColor trendMarkerFill(const s_MarkerResult& marker, const QColor& nocturnal)
{
    return isSleepBoutType(marker.markerTypeName) && nocturnal.isValid() ? nocturnal : marker.color;
}
