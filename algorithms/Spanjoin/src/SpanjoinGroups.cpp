// Time groups split by waveform similarity into final groups, one combined segment per group,
// and the emission order of the combined segments.
#include <spanjoin/Spanjoin.h>

#include <quilloncommon/QuillonCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Works through state shared between the steps. splitByCorrelation rewrites the labels it is
// given, comparing the EEG excerpts of the members inside each group. buildCombinedSegment folds
// the records that carry one label in clusterLabels into the first of them and moves that record
// to combinedSegments. orderCombinedSegments then derives sample bounds and processingOrder from
// the finished list, so it has to run after the building, and processCombinedSegments walks that
// order.
int channelNumber(const VigilarSeg& seg)
{
    return seg.channels.empty() ? 0 : static_cast<int>(seg.channels.front());
}

// Ids compare by their whole part, so 3.2 and 3.9 tie; a record without an Id counts as 0.
int truncatedId(const VigilarSeg& seg)
{
    return seg.Id.empty() ? 0 : static_cast<int>(seg.Id.front());
}

} // namespace

namespace spanjoin {

// NaN is tested first because clamp would pass it through, and casting it to int is undefined. The
// bound of 1e9 fits an int, and so does the difference of two clamped values, at most 2e9.
int toRowIndex(double x)
{
    if (std::isnan(x))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(x), -1e9, 1e9));
}

// Shortcut for one or two points; for other sizes it returns false with everything untouched, and
// the caller runs the full linkage. On success the distances are consumed. With cutoff 0.3, a
// distance of 0.3 keeps both points together and 0.4 separates them.
bool clusterFewPoints(std::vector<double>& distances, int n, double cutoff, Eigen::ArrayXi& labels,
                      unsigned int& count)
{
    if (n < 1 || n > 2 || distances.size() != static_cast<size_t>(n - 1))
        return false;
    labels.setZero(n);
    count = 1;
    if (n == 2) {
        // The one merge's distance as the linkage's search finds it: the points' distance when
        // it lies below the largest double (not a number, infinity and the largest double give
        // the largest double).
        const double d = distances.front();
        const double merge = d < std::numeric_limits<double>::max() ? d : std::numeric_limits<double>::max();
        if (merge > cutoff) {
            count = 2;
            labels[1] = 1;
        }
    }
    distances.clear();
    return true;
}

// Sorts the caller's vector in place. An empty list gives 0, {4, 10, 7} gives 7 and {10, 14} gives
// 12.
int medianOffset(std::vector<int>& values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    double median = 0.0;
    if (n % 2 == 1)
        median = values[n / 2];
    else
        median = (values[n / 2 - 1] + values[n / 2]) * 0.5;
    return toRowIndex(roundHalfAway(median));
}

} // namespace spanjoin

// Expects labels 0 to count - 1. On return count is the number of final groups, but their labels
// start at the old count, not at 0: with three groups coming in, the first new label is 3.
void Spanjoin::splitByCorrelation(double cutoff, Eigen::ArrayXi& labels, unsigned int& count)
{
    const int groups = static_cast<int>(count);
    count = 0;
    // Numbering from the old count upwards keeps new labels apart from the old ones still to be
    // scanned.
    int nextLabel = groups;
    if (groups < 1)
        return;
    const int n = static_cast<int>(labels.size());
    for (int g = 0; g < groups; ++g) {
        groupMembers.clear();
        groupChannels.clear();
        for (int i = 0; i < n; ++i)
            if (labels[i] == g) {
                groupMembers.push_back(i);
                groupChannels.push_back(channelNumber(readySegments[static_cast<size_t>(i)]));
            }
        const int members = static_cast<int>(groupMembers.size());
        if (members == 0)
            continue;
        if (members == 1) {
            // No pair to correlate: the group stays as it is.
            labels[groupMembers.front()] = nextLabel;
            ++nextLabel;
            ++count;
            continue;
        }

        // Rows clamped to the window, as the peak fit clamps them.
        int first = std::numeric_limits<int>::max();
        int last = std::numeric_limits<int>::min();
        for (int idx : groupMembers) {
            const VigilarSeg& seg = readySegments[static_cast<size_t>(idx)];
            // Distances count from 1, rows from 0. The excerpt spans all members: 11 to 20 and 15
            // to 30 give rows 10 to 29.
            first = std::min(first, spanjoin::toRowIndex(roundHalfAway(sampleDistance(seg.Begin, accessEEG) - 1.0)));
            last = std::max(last, spanjoin::toRowIndex(roundHalfAway(sampleDistance(seg.End, accessEEG) - 1.0)));
        }
        first = std::max(first, 0);
        last = std::min(last, windowLength - 1);
        // A group wholly outside the window would give a negative count, so it becomes zero rows
        // and nothing is copied.
        const int rows = std::max(last - first + 1, 0);

        // Over storage kept between groups: no allocation when the group's size changes.
        Eigen::Map<Eigen::MatrixXd> groupExcerpt = spanjoin::packedMatrix(groupExcerptStorage, rows, members);
        for (int j = 0; j < members; ++j) {
            // Channel numbers count from 1. This relies on the check in polyMaxDistance that each
            // segment has exactly one channel and that it names an existing EEG column.
            const int column = groupChannels[static_cast<size_t>(j)] - 1;
            if (rows > 0)
                std::copy_n(eegWindow.col(column).data() + first, rows, groupExcerpt.col(j).data());
        }
        correlationMatrix(groupExcerpt, correlations);
        waveDistances.clear();
        for (int a = 0; a < members; ++a)
            for (int b = a + 1; b < members; ++b) {
                // The absolute value makes polarity irrelevant: a correlation of -0.9 gives
                // distance 0.1, just as 0.9 does.
                const double d = 1.0 - std::fabs(correlations(a, b));
                // A constant waveform correlates with nothing.
                waveDistances.push_back(std::isfinite(d) ? d : 1.0);
            }
        unsigned int subCount = 0;
        // If the linkage or the cut fails, the group stays whole instead of the pass failing.
        if (!spanjoin::clusterFewPoints(waveDistances, members, cutoff, subLabels, subCount)
            && (averageLinkage(clusterTree, waveDistances, members) != 0
                || cutClusterTree(clusterTree, cutoff, subLabels, subCount) != 0)) {
            subLabels.setZero(members);
            subCount = 1;
        }
        // Sublabels start at 0: with nextLabel 5, sublabels 0, 1, 0 become 5, 6, 5 and the next
        // group starts at 7.
        for (int j = 0; j < members; ++j)
            labels[groupMembers[static_cast<size_t>(j)]] = subLabels[j] + nextLabel;
        nextLabel += static_cast<int>(subCount);
        count += subCount;
    }
}

// The index must be the lowest one carrying its label, since the scan only runs forward from it.
// The record there is consumed.
void Spanjoin::buildCombinedSegment(int first)
{
    VigilarSeg& s = readySegments[static_cast<size_t>(first)];
    // A copy, because s.Begin is overwritten below while the origin is still needed for s.End.
    const s_Cyple origin = s.Begin;
    const int label = clusterLabels[first];
    const int n = static_cast<int>(readySegments.size());

    finalMembers.clear();
    memberBegins.clear();
    memberEnds.clear();
    // A positive floor: if no amplitude exceeds it, no member counts as strong.
    double largest = 2.2250738585072014e-308;
    for (int i = first; i < n; ++i) {
        if (clusterLabels[i] != label)
            continue;
        const VigilarSeg& seg = readySegments[static_cast<size_t>(i)];
        finalMembers.push_back(i);
        if (!seg.Amplitude.empty() && seg.Amplitude.front() > largest)
            largest = seg.Amplitude.front();
        assignedFlags[i] = 1;
    }

    // Strong members: amplitude above half the largest. A member without amplitude is never strong.
    strongMembers.clear();
    // Amplitudes 100, 60 and 50 leave the first two strong, as 50 is not above half of 100. Only
    // strong members set the times, while the channels come from all members.
    for (int i : finalMembers) {
        const VigilarSeg& seg = readySegments[static_cast<size_t>(i)];
        if (!seg.Amplitude.empty() && seg.Amplitude.front() > 0.5 * largest)
            strongMembers.push_back(i);
    }

    distinctChannels.clear();
    for (int i : finalMembers) {
        const int ch = channelNumber(readySegments[static_cast<size_t>(i)]);
        if (std::find(distinctChannels.begin(), distinctChannels.end(), ch) == distinctChannels.end())
            distinctChannels.push_back(ch);
    }
    std::sort(distinctChannels.begin(), distinctChannels.end());

    for (int i : strongMembers) {
        const VigilarSeg& seg = readySegments[static_cast<size_t>(i)];
        memberBegins.push_back(spanjoin::toRowIndex(sampleDistance(seg.Begin, origin)));
        memberEnds.push_back(spanjoin::toRowIndex(sampleDistance(seg.End, origin)));
    }
    // Begin and end medians are taken separately and may stem from different members. Without
    // strong members both are 0, so the segment begins and ends at the origin.
    const int medianBegin = spanjoin::medianOffset(memberBegins);
    const int medianEnd = spanjoin::medianOffset(memberEnds);

    s.Begin = s_Cyple{origin.cycleNum, origin.sampleOffset + medianBegin, origin.samplesPerCycle};
    s.End = s_Cyple{origin.cycleNum, origin.sampleOffset + medianEnd, origin.samplesPerCycle};
    s.channels.assign(distinctChannels.begin(), distinctChannels.end());

    // The first member is read by no later step of the pass: its record moves into the combined
    // segment, and its place takes a kept record's storage (the module base refills the ready
    // list over it).
    combinedSegments.emplace_back().segment.swap(s);
    s.swap(segmentrecords::append(spareRecords));
    spareRecords.pop_back();
}

void Spanjoin::orderCombinedSegments()
{
    const int k = static_cast<int>(combinedSegments.size());
    orderById.resize(static_cast<size_t>(k));
    std::iota(orderById.begin(), orderById.end(), 0);
    std::sort(orderById.begin(), orderById.end(), [this](int a, int b) {
        return truncatedId(combinedSegments[static_cast<size_t>(a)].segment)
            < truncatedId(combinedSegments[static_cast<size_t>(b)].segment);
    });
    // Inverts the sort into ranks from 1: Ids 7, 3, 5 give places 3, 1, 2.
    placeById.assign(static_cast<size_t>(k), 0);
    for (int r = 0; r < k; ++r)
        placeById[static_cast<size_t>(orderById[static_cast<size_t>(r)])] = r + 1;

    processingOrder.resize(static_cast<size_t>(k));
    std::iota(processingOrder.begin(), processingOrder.end(), 0);
    for (int i = 0; i < k; ++i) {
        VigilarSeg_Combined& c = combinedSegments[static_cast<size_t>(i)];
        const double f = roundHalfAway(sampleDistance(c.segment.Begin, accessEEG));
        const double l = roundHalfAway(sampleDistance(c.segment.End, accessEEG));
        c.firstSample = spanjoin::toRowIndex(f);
        c.lastSample = spanjoin::toRowIndex(l);
        // The midpoint decides and the Id rank only breaks ties: samples 100 and 201 with rank 2
        // give 150.500000002.
        c.orderKey = placeById[static_cast<size_t>(i)] * 1e-9 + (f + l) * 0.5;
    }
    // Stable, so equal keys keep the order in which the segments were built.
    std::stable_sort(processingOrder.begin(), processingOrder.end(), [this](int a, int b) {
        return combinedSegments[static_cast<size_t>(a)].orderKey < combinedSegments[static_cast<size_t>(b)].orderKey;
    });
}

// Belongs after processCombinedSegments, which moves the segments out. processingOrder keeps its
// old indices until orderCombinedSegments runs again.
void Spanjoin::removeProcessedSegments()
{
    combinedSegments.clear();
}
