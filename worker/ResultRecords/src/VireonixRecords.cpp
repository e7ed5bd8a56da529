/*
 * Registers the record types and their maps with Qt's meta-type system, once per process, so that
 * queued connections can copy them as arguments by name.
 */
#include <resultrecords/VireonixRecords.h>

#include <commonconfig/DBConnectionArgs.h>

#include <mutex>

void registerResultMetaTypes()
{
    static std::once_flag once;
    // A second thread calling at the same time waits here until the first has finished, so the
    // names are registered for every caller on return.
    std::call_once(once, [] {
        qRegisterMetaType<s_VigilarMarker>("s_VigilarMarker");
        qRegisterMetaType<s_SeizureMarker>("s_SeizureMarker");
        qRegisterMetaType<s_AEEGMarker>("s_AEEGMarker");
        qRegisterMetaType<s_BGEEGMarker>("s_BGEEGMarker");
        qRegisterMetaType<s_OutputConfig>("s_OutputConfig");
        qRegisterMetaType<vigilarMarkerMap>("vigilarMarkerMap");
        qRegisterMetaType<vigilarSeizureMap>("vigilarSeizureMap");
        qRegisterMetaType<vigilarAEEGMap>("vigilarAEEGMap");
        qRegisterMetaType<vigilarBGEEGMap>("vigilarBGEEGMap");
        qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
        registerDBConnectionArgsMetaType();
    });
}
