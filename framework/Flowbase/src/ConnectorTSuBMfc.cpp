/*
 * Binds the shared time-series connector template to single float matrices with float
 * reliabilities, and instantiates it in this translation unit.
 */
#include <flowbase/ConnectorTSuBMfc.h>

#include "TimeSeriesConnectorImpl.h"

template <>
flowbase::ConnectorSignatures flowbase::connectorSignatures<ConnectorTSuBMfc>()
{
    // The slot takes the first two signal arguments; Qt lets a slot ignore trailing ones, here
    // name and time.
    return {SIGNAL(sig_transmit(ublas_matrix_fc,ublas_matrix_fc, QString, boost::posix_time::ptime)),
            SLOT(slot_receive(ublas_matrix_fc,ublas_matrix_fc)),
            SIGNAL(sig_result(ublas_matrix_fc,ublas_matrix_fc, QString, boost::posix_time::ptime)),
            "TimeSeriesUBM<float,ublas::column_major>"};
}

template class flowbase::TimeSeriesConnector<ConnectorTSuBMfc, TimeSeriesUBM<float, ublas::column_major> >;

ConnectorTSuBMfc::ConnectorTSuBMfc(QString name, bool unused, bool reliabilityOn)
    : TimeSeriesConnector(std::move(name), unused, reliabilityOn)
{
}

ConnectorTSuBMfc::~ConnectorTSuBMfc() = default;
