/*
 * Turns groups of detected waves into rates and labels, and counts half waves in a signal.
 * fillFrequencyArrayForGroup derives a rate from the distance between neighbouring waves'
 * midpoints, groupMedianFrequency picks the upper median of those rates, and frequencyClassLabel
 * maps a rate to a text class. The functions share no state: inputs come in by reference, and
 * results go back by value or through reference parameters.
 */
#include <motifer/BrevantCommon.h>
#include <motifer/PatternBuilder.h>

#include <QDebug>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

void frequencyClassLabel(double f, QString& label)
{
    // A class excludes its lower border, except at 4.0: 3.25 gives 3.0/s, 3.3 gives 3.5/s. NaN
    // fails every comparison and ends in the last class.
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

void fillFrequencyArrayForGroup(double samplesPerSecond, std::vector<s_Wave>& waves, std::vector<int>& group,
                                std::vector<double>& rates)
{
    rates.clear();
    if (group.size() < 2)
        return;
    std::vector<s_Cyple> mids;
    mids.reserve(group.size());
    for (int idx : group) {
        // One bad index empties the whole result, so the caller sees no rates rather than those of
        // a partial group.
        if (idx < 0 || idx >= static_cast<int>(waves.size())) {
            qCritical() << "fillFrequencyArrayForGroup(): wave index" << idx << "out of range.";
            rates.clear();
            return;
        }
        const VigilarSeg& s = waves[static_cast<std::size_t>(idx)].segment;
        s_Cyple m = s.Begin;
        const double length = std::floor(sampleDistance(s.End, s.Begin));
        m.sampleOffset = s.Begin.sampleOffset + std::floor(0.5 * length);
        mids.push_back(m);
    }
    rates.resize(group.size() - 1);
    for (std::size_t k = 0; k + 1 < mids.size(); ++k) {
        s_Cyple a = mids[k + 1];
        a.samplesPerCycle = mids[k].samplesPerCycle;
        double d = std::fabs(sampleDistance(a, mids[k]));
        // qFuzzyCompare does not work against 0, hence the 1.0 on both sides. Coinciding midpoints
        // then give a huge but finite rate instead of a division by zero.
        if (qFuzzyCompare(1.0 + d, 1.0)) {
            qWarning() << "fillFrequencyArrayForGroup(): logical error: midpoint_dif is 0.0.";
            d = 2.220446049250313e-16;
        }
        rates[k] = samplesPerSecond / d;
    }
}

double groupMedianFrequency(double samplesPerSecond, std::vector<s_Wave>& waves, std::vector<int>& group)
{
    const int n = static_cast<int>(group.size());
    if (n < 2)
        return 0.0;
    std::vector<double> rates;
    fillFrequencyArrayForGroup(samplesPerSecond, waves, group, rates);
    if (rates.empty())
        return 0.0;
    std::sort(rates.begin(), rates.end());
    // n waves give n - 1 rates: n = 4 picks index 1 of 3, n = 5 picks index 2 of 4, the upper of
    // the two middle ones.
    const int idx = std::max((n + n % 2) / 2 - 1, 0);
    return rates[static_cast<std::size_t>(std::min(idx, static_cast<int>(rates.size()) - 1))];
}

double meanOf(std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    double s = 0.0;
    for (double v : values)
        s += v;
    return s / static_cast<double>(values.size());
}

double sampleVariance(std::vector<double>& values)
{
    const std::size_t n = values.size();
    if (n < 2)
        return 0.0;
    const double mean = meanOf(values);
    double s = 0.0;
    for (double v : values)
        s += (v - mean) * (v - mean);
    return s / static_cast<double>(n - 1);
}

// Splits the signal into runs of equal sign, zero counting as positive, and counts the runs that
// are long enough, alternate in sign and rise far enough above their own ends.
void countHalfWaves(Eigen::VectorXd& signal, double samplesPerSecond, double minAmplitude, double minRate,
                    double amplitudeDivisor, double maxRate, int& waveCount, int& shortWaveSamples)
{
    waveCount = 0;
    shortWaveSamples = 0;
    const Eigen::Index n = signal.size();
    if (n == 0)
        return;
    // At 200 samples per second and a maxRate of 60, runs shorter than 3 samples are passed over.
    const int minLength = static_cast<int>(std::floor(samplesPerSecond / maxRate));
    const double peak = signal.cwiseAbs().maxCoeff();
    if (minAmplitude > peak)
        return;
    const double threshold = std::max(peak / amplitudeDivisor, minAmplitude);

    bool counted = false;
    bool expectPositive = true;
    Eigen::Index start = 0;
    while (start < n) {
        const bool positive = signal[start] >= 0.0;
        Eigen::Index end = start + 1;
        while (end < n && (signal[end] >= 0.0) == positive)
            ++end;
        const Eigen::Index length = end - start;
        if (length >= minLength && (!counted || positive == expectPositive)) {
            const auto run = signal.segment(start, length);
            const double extreme = positive ? run.maxCoeff() : run.minCoeff();
            const double first = signal[start];
            const double last = signal[end - 1];
            const double reference = positive ? std::max(first, last) : std::min(first, last);
            if (std::fabs(extreme - reference) >= threshold) {
                ++waveCount;
                if (static_cast<double>(length) <= samplesPerSecond / minRate)
                    shortWaveSamples += static_cast<int>(length);
                counted = true;
            }
            // The expected sign flips even after a run too low to count, while a run that is too
            // short leaves it alone: after a long positive run and a short negative one, the next
            // positive run is skipped.
            expectPositive = !positive;
        }
        start = end;
    }
}
