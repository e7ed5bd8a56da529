/*
 * Checks the bounds of an N-dimensional time series description, returning 0 if they can be used
 * and -1 after logging the first problem found. The index and size tests come first, so that the
 * later ones can read the bounds without leaving them.
 */
#include <flowbase/TimeSeriesInfo.h>

#include <QDebug>

template <int N>
int TimeSeriesInfo<N>::checkTSInfo() const
{
    const int nl = static_cast<int>(lBound.size());
    const int nu = static_cast<int>(uBound.size());
    if (timeDim < -1 || timeDim >= nl || timeDim >= nu) {
        qCritical().noquote() << QStringLiteral("TimeSeriesInfo::checkTSInfo: Invalid time dimension (%1), or lBound/uBound not yet set. Size of lBound: %2, size of uBound: %3")
                                     .arg(timeDim).arg(nl).arg(nu);
        return -1;
    }
    if (samplesPerCycle <= 0) {
        qCritical().noquote() << QStringLiteral("TimeSeriesInfo::checkTSInfo: Invalid samplesPerCycle (%1).").arg(samplesPerCycle);
        return -1;
    }
    if (nl != N || nu != N) {
        qCritical().noquote() << QStringLiteral("TimeSeriesInfo::checkTSInfo: Invalid size for lBound/uBound. Size of lBound: %1, size of uBound: %2")
                                     .arg(nl).arg(nu);
        return -1;
    }
    for (int d = 0; d < N; ++d) {
        // An empty dimension passes: bounds 0 to -1 give extent 0, while 0 to -2 give -1 and fail.
        if (uBound[d] - lBound[d] + 1 < 0) {
            qCritical().noquote() << QStringLiteral("TimeSeriesInfo::checkTSInfo: Extent on dimension %1 is smaller than zero.").arg(d);
            return -1;
        }
    }
    if (timeDim == -1)
        return 0;
    // With 100 samples per cycle the lower bound must be -99 or less, so that -99 to 0 cover a
    // whole cycle.
    if (lBound[timeDim] > 1 - samplesPerCycle) {
        qCritical().noquote() << "TimeSeriesInfo::checkTSInfo: Lower bound for time dimension must be <= -samplesPerCycle+1";
        return -1;
    }
    if (uBound[timeDim] < 0) {
        qCritical().noquote() << "TimeSeriesInfo::checkTSInfo: Upper bound for time dimension must be >= 0.";
        return -1;
    }
    return 0;
}

template class TimeSeriesInfo<2>;
template class TimeSeriesInfo<3>;
