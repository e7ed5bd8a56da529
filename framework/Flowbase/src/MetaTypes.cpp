/*
 * Registers matrix, time, marker and setup types with Qt under fixed names, so that queued signals
 * can carry them.
 */
#include <flowbase/MetaTypes.h>

#include <mutex>

namespace flowbase {

void registerMetaTypes()
{
    // Callers on several threads may ask for the registration; it runs once, and a caller arriving
    // meanwhile waits until it is complete.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<ublas_matrix_fc>("ublas_matrix_fc");
        qRegisterMetaType<ublas_matrix_dc>("ublas_matrix_dc");
        qRegisterMetaType<boost::circular_buffer<ublas_matrix_fc>>("boost::circular_buffer<ublas_matrix_fc>");
        qRegisterMetaType<boost::circular_buffer<ublas_matrix_dc>>("boost::circular_buffer<ublas_matrix_dc>");
        qRegisterMetaType<TimeSeriesInfo<2>>("TimeSeriesInfo<2>");
        qRegisterMetaType<TimeSeriesInfo<3>>("TimeSeriesInfo<3>");
        qRegisterMetaType<s_ElectrodeSetup>("s_ElectrodeSetup");
        qRegisterMetaType<VelkMarker>("VelkMarker");
        qRegisterMetaType<std::list<VelkMarker>>("std::list<VelkMarker>");
        qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
        qRegisterMetaType<Rational::Rational<int>>("Rational::Rational<int>");
    });
}

} // namespace flowbase
