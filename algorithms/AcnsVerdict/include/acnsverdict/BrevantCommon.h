#pragma once

#include <quilloncommon/VigilarSeg.h>

#include <Eigen/Dense>
#include <QDebug>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

// Helpers of the trend and pattern plug-ins: rates of wave groups, frequency classes, plain
// statistics and a half-wave counter. None keeps state.

// Frequency class of a rate in waves per second (">=4/s" ... "<0.5/s"; not a number gives "<0.5/s").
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

// The wave functions take any wave record with a member `segment` (a VigilarSeg) whose Begin
// and End are read.

// Instantaneous rates between the midpoints of consecutive waves of a group, in group order.
template <typename Wave>
void fillFrequencyArrayForGroup(double samplesPerSecond, std::vector<Wave>& waves, std::vector<int>& group,
                                std::vector<double>& rates)
{
    rates.clear();
    if (group.size() < 2)
        return;
    std::vector<s_Cyple> mids;
    mids.reserve(group.size());
    for (int index : group) {
        const VigilarSeg& seg = waves[static_cast<size_t>(index)].segment;
        const double length = sampleDistance(seg.End, seg.Begin);
        s_Cyple mid = seg.Begin;
        mid.sampleOffset = seg.Begin.sampleOffset + static_cast<double>(static_cast<long long>(std::floor(0.5 * length)));
        mids.push_back(mid);
    }
    rates.resize(group.size() - 1);
    for (size_t k = 0; k + 1 < mids.size(); ++k) {
        double d = std::fabs(sampleDistance(mids[k], mids[k + 1]));
        if (qFuzzyCompare(1.0 + d, 1.0)) {
            qWarning() << "fillFrequencyArrayForGroup(): logical error: midpoint_dif is 0.0.";
            d = 2.220446049250313e-16;
        }
        rates[k] = samplesPerSecond / d;
    }
}

// Median rate of a group (the upper middle value for an even number of rates); 0.0 for fewer
// than two waves.
template <typename Wave>
double groupMedianFrequency(double samplesPerSecond, std::vector<Wave>& waves, std::vector<int>& group)
{
    const int n = static_cast<int>(group.size());
    if (n < 2)
        return 0.0;
    std::vector<double> rates;
    fillFrequencyArrayForGroup(samplesPerSecond, waves, group, rates);
    std::sort(rates.begin(), rates.end());
    const int index = std::max((n + n % 2) / 2 - 1, 0);
    return rates[static_cast<size_t>(index)];
}
