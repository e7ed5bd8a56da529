/*
 * Binds the shared time-series connector template to circular buffers of float matrices, for data
 * and reliabilities alike, and instantiates it explicitly from the implementation header.
 */
#include <flowbase/ConnectorTSVuBMfc.h>

#include "TimeSeriesConnectorImpl.h"

template <>
flowbase::ConnectorSignatures flowbase::connectorSignatures<ConnectorTSVuBMfc>()
{
    // Both arguments have the same type here, so their order, data first and reliabilities second,
    // is not checked by Qt or the compiler.
    return {SIGNAL(sig_transmit(boost::circular_buffer<ublas_matrix_fc>,boost::circular_buffer<ublas_matrix_fc>, QString, boost::posix_time::ptime)),
            SLOT(slot_receive(boost::circular_buffer<ublas_matrix_fc>,boost::circular_buffer<ublas_matrix_fc>)),
            SIGNAL(sig_result(boost::circular_buffer<ublas_matrix_fc>,boost::circular_buffer<ublas_matrix_fc>, QString, boost::posix_time::ptime)),
            "TimeSeriesVUBM<float,ublas::column_major>"};
}

template class flowbase::TimeSeriesConnector<ConnectorTSVuBMfc, TimeSeriesVUBM<float, ublas::column_major> >;

ConnectorTSVuBMfc::ConnectorTSVuBMfc(QString name, bool unused, bool reliabilityOn)
    : TimeSeriesConnector(std::move(name), unused, reliabilityOn)
{
}

ConnectorTSVuBMfc::~ConnectorTSVuBMfc() = default;
