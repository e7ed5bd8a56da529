/*
 * Registers with Qt, once per process, the types that the viewer's signals carry.
 */
#include <viewerrecords/ViewerParams.h>

#include <dataif_common/DataIFTypes.h>

#include <mutex>

void registerViewerMetaTypes()
{
    static std::once_flag once;
    // A thread that arrives during the first run waits in call_once, so the names are ready on
    // return.
    std::call_once(once, [] {
        flowbase::registerMetaTypes();
        dataif::registerMetaTypes();
        registerMarkerMetaTypes();
        registerDBConnectionArgsMetaType();
        // Qt finds queued arguments by type name, so each text must match the spelling in the
        // signals.
        qRegisterMetaType<s_viewerparams>("s_viewerparams");
        qRegisterMetaType<s_channelSetup>("s_channelSetup");
        qRegisterMetaType<ublas_matrix_fc>("ublas_matrix_fc");
        qRegisterMetaType<FileMontagesMap>("FileMontagesMap");
        qRegisterMetaType<s_impedanceMeasurement>("s_impedanceMeasurement");
        qRegisterMetaType<s_videoInfo>("s_videoInfo");
        qRegisterMetaType<impedanceMeasurementsVector>("impedanceMeasurementsVector");
        qRegisterMetaType<viewerVideoInfoVector>("viewerVideoInfoVector");
        qRegisterMetaType<std::vector<ElecType>>("std::vector<ElecType>");
        qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    });
}
