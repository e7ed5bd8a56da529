#pragma once

// What the EEG page and the image generator both do with a recording's initial data: the plot
// takes the recording's times, rate and channel setup, then axis, curves, sample buffer and
// legend are prepared. Shared by the two owners of a plot.

#include <vireonixviewereegwidget/VireonixEEGPlot.h>
#include <vireonixviewereegwidget/VireonixEEGPlotLegend.h>

#include <viewerrecords/ViewerParams.h>

#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace vx::eegpage {

// The largest channel count of a first group that a plot shows.
constexpr int MaximumChannels = 10;

// A duration in seconds as its whole seconds plus the fraction in whole microseconds, both
// truncated toward zero.
boost::posix_time::time_duration microsecondsOf(double seconds);

// Samples per second of a rate (0 for a zero denominator).
double samplesPerSecondOf(const Rational::Rational<int>& rate);

// Gives the plot the recording, checks the channel count and prepares axis, curves, buffer and
// legend. On failure logs (critical) `caller` followed by the step's text and returns false;
// `legendFailure` is the text logged when the legend refuses the setup.
bool prepareInitialPlot(const QString& caller, VireonixEEGPlot* plot, VireonixEEGPlotLegend* legend,
                        const s_channelSetup& setup, const Rational::Rational<int>& sps,
                        boost::posix_time::ptime startTime, boost::posix_time::ptime endTime,
                        const QString& legendFailure);

} // namespace vx::eegpage
