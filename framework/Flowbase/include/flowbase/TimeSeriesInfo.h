#pragma once

#include <flowbase/ElectrodeSetup.h>
#include <flowbase/Rational.h>
#include <flowbase/api.h>

#include <QMetaType>

#include <vector>

// Description of an N-dimensional time-series stream (N = 2 or 3).
// Along the time dimension, index 0 is the newest sample of the current cycle; the indices
// 1 - samplesPerCycle .. 0 are the current cycle and more negative ones are older samples.
template <int N>
class FLOWBASE_API TimeSeriesInfo
{
public:
    int timeDim = -2; // -1: no time dimension, -2: not set
    int samplesPerCycle = 0;
    std::vector<int> lBound = std::vector<int>(N, 0);
    std::vector<int> uBound = std::vector<int>(N, 0);
    Rational::Rational<int> effDelay = Rational::Rational<int>(-1, 1);
    s_ElectrodeSetup electrodeSetup;

    // Extent of dimension d: uBound[d] - lBound[d] + 1 (0 for a dimension that is not there).
    int extent(int d) const
    {
        if (d < 0 || d >= static_cast<int>(lBound.size()) || d >= static_cast<int>(uBound.size()))
            return 0;
        return uBound[d] - lBound[d] + 1;
    }

    // 0 when the description is valid, else -1 after one critical log line naming the rule.
    int checkTSInfo() const;
};

extern template class FLOWBASE_API TimeSeriesInfo<2>;
extern template class FLOWBASE_API TimeSeriesInfo<3>;

Q_DECLARE_METATYPE(TimeSeriesInfo<2>)
Q_DECLARE_METATYPE(TimeSeriesInfo<3>)
