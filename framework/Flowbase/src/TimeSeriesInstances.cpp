#include <flowbase/TimeSeriesUBM.h>
#include <flowbase/TimeSeriesVUBM.h>

// The float and double instances that the library exports.
template class TimeSeriesUBM<float, ublas::column_major>;
template class TimeSeriesUBM<double, ublas::column_major>;
template class TimeSeriesVUBM<float, ublas::column_major>;
template class TimeSeriesVUBM<double, ublas::column_major>;
