#pragma once

// Median, 95th percentile and worst of a benchmark's timed runs (milliseconds).

#include <algorithm>
#include <vector>

namespace vx::test {

struct LatencyFigures
{
    double p50 = 0;
    double p95 = 0;
    double worst = 0;
};

inline LatencyFigures latencyFigures(std::vector<double> ms)
{
    LatencyFigures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.p50 = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    f.worst = ms.back();
    return f;
}

} // namespace vx::test
