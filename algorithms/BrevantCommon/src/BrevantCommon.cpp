/*
 * Labels rates, computes plain statistics, counts half-waves in a signal, and supplies the steps
 * behind the header's group-rate templates. For a group of waves, each segment is first reduced to
 * its midpoint, neighbouring midpoints become rates, and the median is then picked from those. A
 * bad wave index ends that path with a logged message before any rate is computed. Results go into
 * the caller's arguments or the return value, and no state is kept between calls.
 */
#include <brevantcommon/BrevantCommon.h>

#include <QDebug>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

void frequencyClassLabel(double f, QString& label)
{
    // Apart from 4.0, a rate exactly on a boundary falls into the lower class: 3.25 gives "3.0/s",
    // while 3.9 still gives "3.5/s".
    if (f >= 4.0)
        label = QStringLiteral(">=4/s");
    else if (f > 3.25)
        label = QStringLiteral("3.5/s");
    else if (f > 2.75)
        label = QStringLiteral("3.0/s");
    else if (f > 2.25)
        label = QStringLiteral("2.5/s");
    else if (f > 1.75)
        label = QStringLiteral("2.0/s");
    else if (f > 1.25)
        label = QStringLiteral("1.5/s");
    else if (f > 0.75)
        label = QStringLiteral("1.0/s");
    else if (f > 0.25)
        label = QStringLiteral("0.5/s");
    else
        label = QStringLiteral("<0.5/s");
}

double meanOf(std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

double sampleVariance(std::vector<double>& values)
{
    const std::size_t n = values.size();
    if (n < 2)
        return 0.0;
    // Two passes, mean first: 1, 2, 3 have mean 2 and squared deviations summing to 2, so the
    // result is 2 / 2 = 1.
    const double mean = meanOf(values);
    double sum = 0.0;
    for (double v : values)
        sum += (v - mean) * (v - mean);
    return sum / static_cast<double>(n - 1);
}

void countHalfWaves(Eigen::VectorXd& signal, double samplesPerSecond, double minAmplitude, double minRate,
                    double amplitudeDivisor, double maxRate, int& waveCount, int& shortWaveSamples)
{
    waveCount = 0;
    shortWaveSamples = 0;
    const Eigen::Index n = signal.size();
    if (n == 0)
        return;
    const double minLength = std::floor(samplesPerSecond / maxRate);
    // Written as loops rather than Eigen reductions so that a sample that is not a number is
    // passed over by the peak and never becomes a run's extreme.
    double peak = 0.0;
    for (Eigen::Index i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(signal[i]));
    // A run keeps one sign, so its extreme cannot stand out from its ends by more than the peak;
    // below minAmplitude no run could count.
    if (minAmplitude > peak)
        return;
    const double threshold = std::max(peak / amplitudeDivisor, minAmplitude);

    bool counted = false;
    bool expectPositive = true;
    Eigen::Index start = 0;
    while (start < n) {
        // Zero belongs to the positive runs; a NaN fails the comparison and joins the negative
        // ones.
        const bool positive = signal[start] >= 0.0;
        Eigen::Index end = start + 1;
        while (end < n && (signal[end] >= 0.0) == positive)
            ++end;
        const Eigen::Index length = end - start;
        // Until one run has counted, either sign may start the alternation.
        if (static_cast<double>(length) >= minLength && (!counted || positive == expectPositive)) {
            double extreme = positive ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
            for (Eigen::Index i = start; i < end; ++i) {
                if (positive ? signal[i] > extreme : signal[i] < extreme)
                    extreme = signal[i];
            }
            const double first = signal[start];
            const double last = signal[end - 1];
            // The end nearer the extreme is the reference: 2, 9, 5 stands out by 9 - 5 = 4, and a
            // steadily rising run by 0.
            const double reference = positive ? std::max(first, last) : std::min(first, last);
            if (std::fabs(extreme - reference) >= threshold) {
                ++waveCount;
                if (static_cast<double>(length) <= samplesPerSecond / minRate)
                    shortWaveSamples += static_cast<int>(length);
                counted = true;
            }
            // The expected sign flips even if the run was too flat to count; runs skipped as too
            // short leave it unchanged.
            expectPositive = !positive;
        }
        start = end;
    }
}

namespace brevant::detail {

s_Cyple segmentMidpoint(const VigilarSeg& segment)
{
    const double length = std::floor(sampleDistance(segment.End, segment.Begin));
    s_Cyple mid = segment.Begin;
    // Only the offset moves and the cycle number stays Begin's, so the offset may pass the cycle's
    // end. A length of 25 adds 12.
    mid.sampleOffset = segment.Begin.sampleOffset + std::floor(0.5 * length);
    return mid;
}

void ratesBetweenMidpoints(double samplesPerSecond, const std::vector<s_Cyple>& midpoints,
                           std::vector<double>& rates)
{
    rates.clear();
    if (midpoints.size() < 2)
        return;
    rates.resize(midpoints.size() - 1);
    for (std::size_t k = 0; k + 1 < midpoints.size(); ++k) {
        // Distance from midpoint k + 1 to midpoint k, counted with midpoint k's cycle length.
        double d = std::fabs(sampleDistance(midpoints[k], midpoints[k + 1]));
        // qFuzzyCompare is relative and useless against zero, hence both sides are shifted by 1.
        if (qFuzzyCompare(1.0 + d, 1.0)) {
            qWarning() << "fillFrequencyArrayForGroup(): logical error: midpoint_dif is 0.0.";
            d = 2.220446049250313e-16;
        }
        // At 200 samples per second, midpoints 50 samples apart give 4 per second.
        rates[k] = samplesPerSecond / d;
    }
}

void reportWaveIndexOutOfRange(int index, std::size_t waveCount)
{
    qCritical() << "fillFrequencyArrayForGroup(): wave index" << index << "out of range, waves:" << waveCount;
}

double upperMedian(std::vector<double>& rates)
{
    if (rates.empty())
        return 0.0;
    // Sorts the caller's list in place, so the group order of the rates is lost.
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

} // namespace brevant::detail
