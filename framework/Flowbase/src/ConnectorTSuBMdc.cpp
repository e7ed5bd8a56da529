/*
 * Binds the shared time-series connector template to single double matrices with float
 * reliabilities, and instantiates it in this translation unit.
 */
#include <flowbase/ConnectorTSuBMdc.h>

#include "TimeSeriesConnectorImpl.h"

template <>
flowbase::ConnectorSignatures flowbase::connectorSignatures<ConnectorTSuBMdc>()
{
    // Qt matches these texts at run time: a misspelt type still compiles and shows up only as a
    // failed connect.
    return {SIGNAL(sig_transmit(ublas_matrix_dc,ublas_matrix_fc, QString, boost::posix_time::ptime)),
            SLOT(slot_receive(ublas_matrix_dc,ublas_matrix_fc)),
            SIGNAL(sig_result(ublas_matrix_dc,ublas_matrix_fc, QString, boost::posix_time::ptime)),
            "TimeSeriesUBM<double,ublas::column_major>"};
}

template class flowbase::TimeSeriesConnector<ConnectorTSuBMdc, TimeSeriesUBM<double, ublas::column_major> >;

ConnectorTSuBMdc::ConnectorTSuBMdc(QString name, bool unused, bool reliabilityOn)
    : TimeSeriesConnector(std::move(name), unused, reliabilityOn)
{
}

ConnectorTSuBMdc::~ConnectorTSuBMdc() = default;
