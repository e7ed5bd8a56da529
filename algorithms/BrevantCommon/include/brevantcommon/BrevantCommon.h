#pragma once

#include <quilloncommon/VigilarSeg.h>

#include <Eigen/Core>
#include <QString>

#include <cstddef>
#include <vector>

// Helpers of the trend and pattern plug-ins: rates of wave groups, frequency classes of pattern
// labels, plain statistics and a half-wave counter. None keeps state.

// Class text of a rate in waves per second (">=4/s" ... "<0.5/s"); not a number gives "<0.5/s".
void frequencyClassLabel(double rate, QString& label);

// Arithmetic mean; 0.0 for an empty list.
double meanOf(std::vector<double>& values);
// Variance with divisor n - 1; 0.0 for fewer than two values.
double sampleVariance(std::vector<double>& values);

// Counts the alternating half-waves of a signal whose extreme stands out from the run's ends by
// at least max(peak / amplitudeDivisor, minAmplitude); runs shorter than
// floor(samplesPerSecond / maxRate) are passed over. shortWaveSamples sums the lengths of the
// counted runs no longer than samplesPerSecond / minRate. An empty signal counts nothing.
void countHalfWaves(Eigen::VectorXd& signal, double samplesPerSecond, double minAmplitude, double minRate,
                    double amplitudeDivisor, double maxRate, int& waveCount, int& shortWaveSamples);

namespace brevant::detail {
// Begin moved on by half the segment's length in whole samples.
s_Cyple segmentMidpoint(const VigilarSeg& segment);
// Instantaneous rates between consecutive midpoints; warns and uses a tiny distance where two
// coincide.
void ratesBetweenMidpoints(double samplesPerSecond, const std::vector<s_Cyple>& midpoints,
                           std::vector<double>& rates);
void reportWaveIndexOutOfRange(int index, std::size_t waveCount);
// Index floor(size / 2) of the sorted rates (the upper middle value for an even count); 0.0 when
// there are none.
double upperMedian(std::vector<double>& rates);
} // namespace brevant::detail

// The wave functions take any wave record with a member `segment` (a VigilarSeg) whose Begin and
// End are read.

// Instantaneous rates between the midpoints of consecutive waves of a group, in group order. An
// index outside the wave list is logged and leaves the rates empty.
template <typename Wave>
void fillFrequencyArrayForGroup(double samplesPerSecond, std::vector<Wave>& waves, std::vector<int>& group,
                                std::vector<double>& rates)
{
    rates.clear();
    if (group.size() < 2)
        return;
    std::vector<s_Cyple> midpoints;
    midpoints.reserve(group.size());
    for (int index : group) {
        if (index < 0 || static_cast<std::size_t>(index) >= waves.size()) {
            brevant::detail::reportWaveIndexOutOfRange(index, waves.size());
            return;
        }
        midpoints.push_back(brevant::detail::segmentMidpoint(waves[static_cast<std::size_t>(index)].segment));
    }
    brevant::detail::ratesBetweenMidpoints(samplesPerSecond, midpoints, rates);
}

// Median rate of a group (the upper middle value for an even number of rates); 0.0 for fewer
// than two waves.
template <typename Wave>
double groupMedianFrequency(double samplesPerSecond, std::vector<Wave>& waves, std::vector<int>& group)
{
    if (group.size() < 2)
        return 0.0;
    std::vector<double> rates;
    fillFrequencyArrayForGroup(samplesPerSecond, waves, group, rates);
    return brevant::detail::upperMedian(rates);
}
