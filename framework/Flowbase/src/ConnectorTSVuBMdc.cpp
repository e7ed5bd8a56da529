/*
 * Binds the shared time-series connector template to circular buffers of double matrices with
 * float reliabilities, and instantiates it here, where its implementation header is included.
 */
#include <flowbase/ConnectorTSVuBMdc.h>

#include "TimeSeriesConnectorImpl.h"

template <>
flowbase::ConnectorSignatures flowbase::connectorSignatures<ConnectorTSVuBMdc>()
{
    // SIGNAL and SLOT compare type names as text, so the spellings must match the declarations; an
    // alias written out in full would not connect.
    return {SIGNAL(sig_transmit(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>, QString, boost::posix_time::ptime)),
            SLOT(slot_receive(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>)),
            SIGNAL(sig_result(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>, QString, boost::posix_time::ptime)),
            "TimeSeriesVUBM<double,ublas::column_major>"};
}

template class flowbase::TimeSeriesConnector<ConnectorTSVuBMdc, TimeSeriesVUBM<double, ublas::column_major> >;

ConnectorTSVuBMdc::ConnectorTSVuBMdc(QString name, bool unused, bool reliabilityOn)
    : TimeSeriesConnector(std::move(name), unused, reliabilityOn)
{
}

ConnectorTSVuBMdc::~ConnectorTSVuBMdc() = default;
