/*
 * Converts seconds and rates for the plot and readies a plot with its legend for a recording. The
 * plot's fields are filled first, then the preparing steps run in order and stop at the first
 * failure. Nothing is rolled back, so after a false return the plot already carries the new
 * recording's values.
 */
#include "InitialPlotSetup.h"

#include <QDebug>

#include <cmath>
#include <cstdint>

namespace pt = boost::posix_time;

namespace vx::eegpage {

pt::time_duration microsecondsOf(double seconds)
{
    // 2.5 gives 2 whole seconds plus 500000 microseconds; -1.25 gives -1 and -250000, so both
    // parts share the sign and add up correctly.
    const double whole = std::trunc(seconds);
    const auto fraction = static_cast<int64_t>((seconds - whole) * 1000000.0);
    return pt::microseconds(static_cast<int64_t>(whole) * 1000000 + fraction);
}

double samplesPerSecondOf(const Rational::Rational<int>& rate)
{
    // The cast comes before the division, so 1001/4 gives 250.25 and not 250.
    return rate.denominator() != 0 ? double(rate.numerator()) / rate.denominator() : 0.0;
}

bool prepareInitialPlot(const QString& caller, VireonixEEGPlot* plot, VireonixEEGPlotLegend* legend,
                        const s_channelSetup& setup, const Rational::Rational<int>& sps, pt::ptime startTime,
                        pt::ptime endTime, const QString& legendFailure)
{
    plot->dataBeginTime = startTime;
    plot->beginTime = startTime;
    plot->dataEndTime = endTime;
    plot->channelSetup = setup;
    plot->samplingRate = sps;
    plot->samplesPerSecond = samplesPerSecondOf(sps);

    // Only the first group counts; a setup without groups counts as 0 channels and passes this
    // check.
    const int channels = setup.groups.empty() ? 0 : static_cast<int>(setup.groups.front().channels.size());
    if (channels > MaximumChannels) {
        qCritical().noquote() << caller
                                     + QStringLiteral("Loaded EEG has more channels than supported. Maximum amount of "
                                                      "channels are %1, received number of channels are %2.")
                                           .arg(MaximumChannels)
                                           .arg(channels);
        return false;
    }
    plot->initializeXAxis();
    if (!plot->initializeCurves()) {
        qCritical().noquote() << caller + QStringLiteral("Function eegPlot->initializeCurves() returned with error.");
        return false;
    }
    if (!plot->initializeDataBuffer()) {
        qCritical().noquote() << caller + QStringLiteral("Function eegPlot->initializeDataBuffer() returned with error.");
        return false;
    }
    // Runs last, so the plot's axis, curves and buffer are already prepared if the legend refuses.
    if (!legend->initLegend(setup)) {
        qCritical().noquote() << caller + legendFailure;
        return false;
    }
    return true;
}

} // namespace vx::eegpage
