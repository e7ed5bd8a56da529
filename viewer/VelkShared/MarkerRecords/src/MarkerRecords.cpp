/*
 * Registers the marker types with Qt under fixed names, once per process, so queued signals can
 * carry them.
 */
#include <markerrecords/MarkerRecords.h>

#include <mutex>

void registerMarkerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<s_marker>("s_marker");
        qRegisterMetaType<QList<s_marker>>("QList<s_marker>");
        qRegisterMetaType<viewerMarkerVector>("viewerMarkerVector");
    });
}
