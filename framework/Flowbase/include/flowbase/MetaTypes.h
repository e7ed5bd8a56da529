#pragma once

#include <flowbase/TimeSeriesInfo.h>
#include <flowbase/VelkMarker.h>
#include <flowbase/api.h>

#include <boost/circular_buffer.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/ublas/matrix.hpp>

#include <QMetaType>

#include <list>

namespace ublas = boost::numeric::ublas;

// Sample blocks: column-major matrices, rows are time steps, columns are channels.
typedef ublas::matrix<float, ublas::column_major> ublas_matrix_fc;
typedef ublas::matrix<double, ublas::column_major> ublas_matrix_dc;

Q_DECLARE_METATYPE(ublas_matrix_fc)
Q_DECLARE_METATYPE(ublas_matrix_dc)
Q_DECLARE_METATYPE(boost::circular_buffer<ublas_matrix_fc>)
Q_DECLARE_METATYPE(boost::circular_buffer<ublas_matrix_dc>)
Q_DECLARE_METATYPE(std::list<VelkMarker>)
Q_DECLARE_METATYPE(boost::posix_time::ptime)
Q_DECLARE_METATYPE(Rational::Rational<int>)

namespace flowbase {

// Registers every type that travels through connector and controller signals under the name that
// the signal signatures spell, so that queued connections can copy them. Safe to call repeatedly
// and from any thread; the connectors call it on construction.
FLOWBASE_API void registerMetaTypes();

} // namespace flowbase
