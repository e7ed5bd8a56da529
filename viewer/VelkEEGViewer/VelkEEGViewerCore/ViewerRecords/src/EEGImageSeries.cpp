/*
 * Registers the EEG image series type with Qt once per process.
 */
#include <viewerrecords/EEGImageSeries.h>

#include <mutex>

void registerEEGImageSeriesMetaType()
{
    static std::once_flag once;
    std::call_once(once, [] { qRegisterMetaType<s_EEGImageSeries>("s_EEGImageSeries"); });
}
