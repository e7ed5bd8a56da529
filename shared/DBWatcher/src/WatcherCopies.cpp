// The watchers' read accessors that ResultReader uses: copies of what a watcher holds, filtered
// for the caller. They live apart from the watchers' database work, their signals and their
// colours, so that a program that reads through these classes without running a watcher (the
// sleep-marker detector, which starts for every stored seizure marker) links none of that and
// loads neither the GUI library nor what it brings.
#include <dbwatcher/DBMarkerTypesWatcher.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBNocturnalSleepsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/WatcherSupport.h>

#include "MarkerFilterSupport.h"

#include <commonconfig/CommonConfig.h>

#include <QMutexLocker>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <set>
#include <utility>

namespace pt = boost::posix_time;

using markerfilter::kSeizureVireonix;
using markerfilter::kSleepDaytime;
using markerfilter::kSleepNocturnal;
using markerfilter::settingText;
using markerfilter::typeIdOf;

// Returns a copy made under the lock, so the caller's list stays as it is when the watcher's own
// list changes.
MarkerVector DBMarkersWatcher::getMarkers() const
{
    QMutexLocker lock(&markersMutex);
    return markers;
}

// Here typeNames lists the types to keep. An empty list, or one with unknown names alone, gives an
// empty result.
MarkerVector DBMarkersWatcher::getFilteredMarkers(pt::ptime begin, pt::ptime end, bool ignoreUserFilters,
                                                  std::vector<QString> typeNames) const
{
    return filter(begin, end, ignoreUserFilters, typeNames, false, {});
}

// The reverse of getFilteredMarkers: the named types and pattern classes are left out, so empty
// lists exclude nothing.
MarkerVector DBMarkersWatcher::getFilteredMarkersWithSelection(pt::ptime begin, pt::ptime end, bool ignoreUserFilters,
                                                               std::vector<QString> excludedTypeNames,
                                                               QList<int> excludedPatternClasses) const
{
    return filter(begin, end, ignoreUserFilters, excludedTypeNames, true, excludedPatternClasses);
}

MarkerVector DBMarkersWatcher::filter(pt::ptime begin, pt::ptime end, bool ignoreUserFilters,
                                      const std::vector<QString>& typeNames, bool selection,
                                      const QList<int>& excludedPatternClasses) const
{
    // Held to the end, because the hits are pointers into markers and the time index is rebuilt
    // under this lock. The marker types' mutex is taken while this one is held, so code holding
    // that one must not call in here.
    QMutexLocker lock(&markersMutex);
    std::set<int> ratings;
    QSettings settings(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
    if (ignoreUserFilters) {
        // All the rating codes of the table below except 1, the rejected markers.
        ratings = {0, 2, 3, 4};
    } else {
        const std::pair<const char*, int> keys[] = {{"Created", 0}, {"Approved", 2}, {"Rejected", 1},
                                                    {"Uncertain", 3}, {"Locked", 4}};
        // A missing setting counts as off. If none is on, ratings stays empty and so does the
        // result.
        for (const auto& [key, code] : keys)
            if (settings.value(QStringLiteral("UserSettings/RatingFilters/") + QLatin1String(key), false).toBool())
                ratings.insert(code);
    }
    bool everyType = false;
    std::set<int> allowedTypes, argumentTypes;
    int nocturnal = -1, daytime = -1;
    if (dbMarkerTypesWatcher) {
        const MarkerTypeMap types = dbMarkerTypesWatcher->getMarkerTypes();
        nocturnal = typeIdOf(types, kSleepNocturnal);
        daytime = typeIdOf(types, kSleepDaytime);
        for (const QString& name : typeNames) {
            const int id = typeIdOf(types, name);
            // typeIdOf gives -1 for an unknown name; the test keeps that -1 out of the set, where
            // it could match a marker whose type number is -1.
            if (types.count(name))
                argumentTypes.insert(id);
        }
        if (ignoreUserFilters) {
            everyType = true;
        } else {
            QStringList parts =
                settingText(settings, QStringLiteral("UserSettings/TypeFilters")).split(QLatin1Char(','), Qt::KeepEmptyParts);
            // This one entry of the filter also stands for three more type names, which are added
            // before the names are looked up.
            if (parts.contains(kSeizureVireonix))
                parts << QStringLiteral("Seizure-rhythmic") << QStringLiteral("Seizure-rhythmic +")
                      << QStringLiteral("Seizure-tonic");
            if (parts.contains(QStringLiteral("All types"))) {
                everyType = true;
            } else {
                for (QString part : parts) {
                    // Entries may carry an asterisk that is not part of the type name: "Spike*" is
                    // looked up as "Spike". Names not among the known types are passed over.
                    part.remove(QLatin1Char('*'));
                    if (types.count(part))
                        allowedTypes.insert(typeIdOf(types, part));
                }
            }
        }
    }
    const pt::ptime processedEnd = dbSessionsWorkedUpWatcher ? dbSessionsWorkedUpWatcher->getProcessedEndTime()
                                                             : pt::ptime(pt::not_a_date_time);
    const bool algorithm = isTestSettingEnabled(QStringLiteral("Algorithm"));
    // Both limits are needed; if either is missing, markers of any time pass.
    const bool window = !begin.is_not_a_date_time() && !end.is_not_a_date_time();
    // The value -2 works as a switch: markers with an acnsMarkerId of 0 or more are dropped, and
    // the other classes in the list are not looked at.
    const bool withoutPatterns = excludedPatternClasses.contains(-2);

    // The hits are found first and copied into a list of their own size: a window of a few
    // markers out of many holds a few records, not room for them all.
    MarkerVector result;
    // Without a marker types watcher everyType stays false and no type is allowed, so the result
    // is empty here even when the user filters are ignored.
    if (ratings.empty() || (!everyType && allowedTypes.empty()))
        return result;
    // A window looks only at the markers from the first that ends (or follows one that ends)
    // after its begin up to the first that begins at its end or later.
    size_t from = 0, to = markers.size();
    if (window) {
        refreshTimeIndex();
        if (timeIndex.beginOrdered) {
            const auto& ends = timeIndex.latestEnds;
            // Take markers 1-9, 2-3 and 8-10 with a window from 5 to 8. The latest ends are 9, 9,
            // 10, so from is 0; the third marker begins at 8, so to is 2. The scan sees two
            // markers and drops 2-3 by its own times.
            from = static_cast<size_t>(
                std::partition_point(ends.begin(), ends.end(), [&](const pt::ptime& e) { return !(e > begin); })
                - ends.begin());
            to = static_cast<size_t>(std::partition_point(markers.begin() + static_cast<std::ptrdiff_t>(from),
                                                          markers.end(),
                                                          [&](const s_MarkerResult& m) { return m.beginTimePoint < end; })
                                     - markers.begin());
        }
    }
    std::vector<const s_MarkerResult*> hits;
    hits.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
        const s_MarkerResult& m = markers[i];
        // Still needed after the narrowing, which can leave markers that ended before the window.
        // Touching does not count: a marker that ends exactly at begin, or begins exactly at end,
        // is left out.
        if (window && !(m.endTimePoint > begin && m.beginTimePoint < end))
            continue;
        if (!ratings.count(m.rating))
            continue;
        if (!everyType && !allowedTypes.count(m.markerTypeId))
            continue;
        if (selection) {
            if (argumentTypes.count(m.markerTypeId))
                continue;
            if (withoutPatterns ? m.acnsMarkerId >= 0 : excludedPatternClasses.contains(m.acnsMT2))
                continue;
        } else if (!argumentTypes.count(m.markerTypeId)) {
            continue;
        }
        // Sleep markers stay hidden until processing has reached their end. With processing at
        // 06:00 one ending at 06:30 is dropped; at 06:30 it is kept. With no processed end all of
        // them are hidden, unless the Algorithm test setting is on.
        if (!algorithm && (m.markerTypeId == nocturnal || m.markerTypeId == daytime)
            && (processedEnd.is_special() || processedEnd < m.endTimePoint))
            continue;
        hits.push_back(&m);
    }
    result.reserve(hits.size());
    for (const s_MarkerResult* m : hits)
        result.push_back(*m);
    return result;
}

// The caller must hold markersMutex. The index is rebuilt only when markersChanges differs from
// the value noted here, so a change to markers has to change that counter too.
void DBMarkersWatcher::refreshTimeIndex() const
{
    if (timeIndex.changes == markersChanges)
        return;
    timeIndex.changes = markersChanges;
    timeIndex.latestEnds.clear();
    timeIndex.beginOrdered = true;
    for (size_t i = 0; i < markers.size() && timeIndex.beginOrdered; ++i) {
        const s_MarkerResult& m = markers[i];
        // Special times compare as the scan compares them: such a list is looked at whole.
        timeIndex.beginOrdered = !m.beginTimePoint.is_special() && !m.endTimePoint.is_special()
                                 && (i == 0 || !(m.beginTimePoint < markers[i - 1].beginTimePoint));
        // A running maximum never decreases, which the binary search in filter() needs; the end
        // times themselves may be in any order.
        if (timeIndex.beginOrdered)
            timeIndex.latestEnds.push_back(i == 0 ? m.endTimePoint
                                                  : std::max(timeIndex.latestEnds.back(), m.endTimePoint));
    }
    // Swapping with an empty vector gives the memory back, whereas clear() would keep it reserved.
    if (!timeIndex.beginOrdered)
        std::vector<pt::ptime>().swap(timeIndex.latestEnds);
}

MarkerTypeMap DBMarkersWatcher::getMarkerTypes() const
{
    return dbMarkerTypesWatcher ? dbMarkerTypesWatcher->getMarkerTypes() : MarkerTypeMap();
}

MarkerTypeMap DBMarkerTypesWatcher::getMarkerTypes() const
{
    QMutexLocker lock(&m_markerTypesMutex);
    return m_markerTypes;
}

// The first match in stored order wins, regardless of case. Without a match a default-constructed
// record comes back, so the caller has to tell that apart from a real session.
s_sessionWorkedUpInfo DBSessionsWorkedUpWatcher::getSessionInfoByPluginName(const QString& pluginName) const
{
    QMutexLocker lock(&m_sessionsMutex);
    for (const s_sessionWorkedUpInfo& s : m_sessions)
        if (s.pluginName.compare(pluginName, Qt::CaseInsensitive) == 0)
            return s;
    return s_sessionWorkedUpInfo();
}

std::vector<s_sessionWorkedUpInfo> DBSessionsWorkedUpWatcher::getSessionsWorkedUpInfos() const
{
    QMutexLocker lock(&m_sessionsMutex);
    return m_sessions;
}

NocturnalSleepResults DBNocturnalSleepsWatcher::getNocturnalSleeps(pt::ptime begin, pt::ptime end,
                                                                   bool overlapping) const
{
    QMutexLocker lock(&m_nocturnalSleepsMutex);
    const pt::ptime processedEnd = m_sessionsWatcher ? m_sessionsWatcher->getProcessedEndTime()
                                                     : pt::ptime(pt::not_a_date_time);
    const bool testMode = isTestSettingEnabled(QStringLiteral("Algorithm"));
    NocturnalSleepResults result;
    for (const s_NocturnalSleepResult& s : m_nocturnalSleeps) {
        // As with the sleep markers, a sleep is held back until processing has reached its end; an
        // offset equal to the processed end passes.
        if (!testMode && (processedEnd.is_special() || s.offsetTime > processedEnd))
            continue;
        if (begin.is_not_a_date_time() || end.is_not_a_date_time()) {
            result.push_back(s);
            continue;
        }
        // For a sleep from 22:00 to 06:00 and a window from 23:00 to 07:00, overlapping keeps it
        // because 23:00 is before 06:00. Otherwise the onset must lie inside the window, and it is
        // dropped. An onset exactly at begin does not count as inside.
        if (s.onsetTime < end && begin < (overlapping ? s.offsetTime : s.onsetTime))
            result.push_back(s);
    }
    return result;
}
