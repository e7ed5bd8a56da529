#pragma once

#include <flowbase/TimeSeriesInfo.h>

#include <vector>

// Stream descriptions for the container and connector tests.
template <int N>
TimeSeriesInfo<N> describe(int timeDim, int spc, std::vector<int> lb, std::vector<int> ub)
{
    TimeSeriesInfo<N> i;
    i.timeDim = timeDim;
    i.samplesPerCycle = spc;
    i.lBound = std::move(lb);
    i.uBound = std::move(ub);
    return i;
}

inline TimeSeriesInfo<2> info2(int timeDim, int spc, std::vector<int> lb, std::vector<int> ub)
{
    return describe<2>(timeDim, spc, std::move(lb), std::move(ub));
}

inline TimeSeriesInfo<3> info3(int timeDim, int spc, std::vector<int> lb, std::vector<int> ub)
{
    return describe<3>(timeDim, spc, std::move(lb), std::move(ub));
}

// The framework's own input form: time dimension 0, `lower` .. 0 along time, one column per channel.
inline TimeSeriesInfo<2> eeg(int spc, int lower, int channels)
{
    return info2(0, spc, {lower, 0}, {0, channels - 1});
}
