/*
 * Computes how much of a time window is covered by recordings, counting overlapping files once.
 * Each file becomes a period from its start time and length, is clipped to the window and merged
 * with its neighbours before the lengths are added.
 */
#include <vireonixviewerpatientmanagercore/RecordingCoverage.h>

#include <algorithm>
#include <cmath>

using boost::posix_time::ptime;
using boost::posix_time::time_duration;
using boost::posix_time::time_period;

time_duration RecordingCoverage::fileLength(const s_fileInfo& file)
{
    const double rate = file.samplingRate.toDouble();
    // A rate that is zero, negative or not a number gives length zero instead of a division by
    // zero. 1000 samples at 256 Hz give 3.90625 s, built as 3 s plus 906250 microseconds.
    const double seconds = rate > 0.0 ? double(file.numberOfSamples) / rate : 0.0;
    double whole = 0.0;
    const double fraction = std::modf(seconds, &whole);
    return boost::posix_time::seconds(long(whole)) + boost::posix_time::microseconds(long(fraction * 1e6));
}

time_duration RecordingCoverage::coveredDuration(ptime begin, ptime end) const
{
    if (begin.is_special() || end.is_special())
        return time_duration(0, 0, 0);
    const time_period window(begin, end);
    std::vector<time_period> spans;
    for (const s_fileInfo& file : m_files) {
        if (file.startTime.is_special())
            continue;
        const time_period span(file.startTime, fileLength(file));
        if (!span.intersects(window))
            continue;
        spans.push_back(span.intersection(window));
    }
    if (spans.empty())
        return time_duration(0, 0, 0);
    // Merging compares only with the last merged span, so the order by begin is required.
    std::sort(spans.begin(), spans.end(), [](const time_period& a, const time_period& b) { return a.begin() < b.begin(); });
    std::vector<time_period> merged{spans.front()};
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].intersects(merged.back()) || spans[i].is_adjacent(merged.back()))
            merged.back() = merged.back().span(spans[i]);
        else
            merged.push_back(spans[i]);
    }
    time_duration total(0, 0, 0);
    for (const time_period& span : merged)
        total += span.length();
    return total;
}
