#pragma once

// Exact conversions between times and sample positions on a grid of secondsPerSample, the
// origin being the grid's sample 0. Times have whole microseconds.

#include <flowbasetypes/Rational.h>

#include <QtGlobal>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace eegloader {

// The sample nearest to `offset` after the origin (halves away from zero). A non-positive
// secondsPerSample gives 0; an offset beyond the range of positions gives the nearest end of
// it (+/- 2^60).
qint64 nearestSample(const boost::posix_time::time_duration& offset, const Rational::Rational<int>& secondsPerSample);

// The time of sample `sample` after the origin, truncated toward zero to whole microseconds,
// so that nearestSample gives the sample back. A non-positive secondsPerSample gives 0.
boost::posix_time::time_duration sampleOffset(qint64 sample, const Rational::Rational<int>& secondsPerSample);

} // namespace eegloader
