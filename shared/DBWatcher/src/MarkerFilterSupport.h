#pragma once

// Names and helpers shared by the markers watcher's database work and its filtered copies.

#include <markerrecords/MarkerRecords.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace markerfilter {

inline const QString kSeizureVireonix = QStringLiteral("Seizure-Vireonix");
inline const QString kSleepNocturnal = QStringLiteral("Sleep-nocturnal");
inline const QString kSleepDaytime = QStringLiteral("Sleep-daytime");

inline int typeIdOf(const MarkerTypeMap& types, const QString& name)
{
    const auto it = types.find(name);
    return it == types.end() ? -1 : it->second.markerTypeId;
}

// A text setting; an unquoted value with commas reads back as a list.
inline QString settingText(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

} // namespace markerfilter
