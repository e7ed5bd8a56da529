/*
 * Turns the due entries of a shared work list into closed episodes of one term. process either
 * joins a due entry into the next one that overlaps it or closes the episode there, and
 * emitEpisode then adds statistics and the prevailing labels of the collected parts. Those parts
 * live in episodeMembers, which lasts from one call to the next because an episode may need
 * several passes to close. The caller has to supply entries ordered by begin, with spans measured
 * for the current pass.
 */
#include <acnsverdict/TermEpisodeBuilder.h>

#include <brevantcommon/BrevantCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Used to recognise entries that belong to the same source segment when an episode is closed. A
// missing, infinite or NaN Id gives 0, so all such entries count as having the same Id; 2.9 gives
// 2.
int truncatedId(const VigilarSeg& seg)
{
    if (seg.Id.empty() || !std::isfinite(seg.Id.front()))
        return 0;
    const double v = std::trunc(seg.Id.front());
    return static_cast<int>(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// First value of a list; members without it count as 0 in sums.
double firstOr(const std::vector<double>& values, double fallback)
{
    return values.empty() ? fallback : values.front();
}

// Case is ignored, but the part after a '+' counts: "RDA+S" and "RDA" are two labels here,
// although process assigns both to the same term.
QString labelOf(const VigilarSeg& seg, bool combinedLabel)
{
    return combinedLabel ? seg.ACNS_MT1.toLower() + seg.Orientation.toLower() : seg.ACNS_MT2.toLower();
}

} // namespace

TermEpisodeBuilder::TermEpisodeBuilder(QString name) : termName(std::move(name)) {}

void TermEpisodeBuilder::process(std::vector<VigilarSeg>& work, std::vector<s_SampleSpan>& spans,
                                 std::vector<VigilarSeg>& output)
{
    const int n = static_cast<int>(std::min(work.size(), spans.size()));
    // Nothing is due (the usual cycle): every entry stays as it is.
    if (work.size() == spans.size()
        && std::none_of(spans.begin(), spans.end(), [](const s_SampleSpan& span) { return span.begin < 0; }))
        return;
    openFlags.assign(static_cast<size_t>(n), 1);
    termFlags.assign(static_cast<size_t>(n), 1);
    for (int i = 0; i < n; ++i) {
        // The main term: the label up to a '+'.
        const QString& full = work[static_cast<size_t>(i)].ACNS_MT2;
        // Without a '+', indexOf gives -1 and leftRef returns the whole label. "RDA+S" becomes
        // "RDA", and "rt" is accepted by RTA because a term only has to start with the label.
        // "LRDA" fits no term, while an entry with an empty label is taken by whichever builder
        // finds it due first.
        const QStringRef label = full.leftRef(full.indexOf(QLatin1Char('+')));
        if (!label.isEmpty() && !termName.startsWith(label, Qt::CaseInsensitive))
            termFlags[static_cast<size_t>(i)] = 0;
    }

    for (int i = 0; i < n; ++i) {
        const auto ui = static_cast<size_t>(i);
        if (!(spans[ui].begin < 0) || openFlags[ui] == 0 || termFlags[ui] == 0)
            continue;
        // work[ui] itself is not changed below: only other entries are joined into or moved.
        const VigilarSeg& s = work[ui];
        double length = sampleDistance(s.End, s.Begin) / samplesPerSecond;
        // Written as a negated comparison so that NaN also ends up as 0.
        if (!(length > 0.0))
            length = 0.0;
        // An entry without length leaves the work list without being emitted or joined.
        if (length == 0.0) {
            openFlags[ui] = 0;
            continue;
        }

        // The open episode goes on only where it began.
        while (!episodeMembers.empty() && sampleDistance(s.Begin, episodeMembers.front().Begin) != 0.0)
            episodeMembers.erase(episodeMembers.begin());
        // If members remain, s is an entry that already grew by joining, and its parts are in the
        // list with their own intervals. Adding s again would count the joined stretch twice in
        // the statistics.
        if (episodeMembers.empty())
            segmentrecords::appendCopy(episodeMembers, s);

        overlapIndices.clear();
        int others = 0;
        int next = -1;
        for (int j = 0; j < n; ++j) {
            const auto uj = static_cast<size_t>(j);
            // Only the other entry's begin is compared with the end of s, and touching counts as
            // overlap. The entry i passes this test too, so overlapIndices includes it while
            // others does not.
            if (openFlags[uj] != 0 && spans[uj].begin <= spans[ui].end && termFlags[uj] == 1) {
                overlapIndices.push_back(j);
                if (j != i) {
                    ++others;
                    if (next < 0)
                        next = j;
                }
            }
        }
        // Whatever happens next, s itself is finished: it is emitted or lives on inside the next
        // entry.
        openFlags[ui] = 0;
        if (others == 0) {
            emitEpisode(s, output);
            continue;
        }

        // The next segment grows into the union in place.
        VigilarSeg& nextSeg = work[static_cast<size_t>(next)];
        const s_Cyple joinedEnd = sampleDistance(s.End, nextSeg.End) > 0.0 ? s.End : nextSeg.End;
        double joinedLength = sampleDistance(joinedEnd, s.Begin) / samplesPerSecond;
        if (!(joinedLength > 0.0))
            joinedLength = 0.0;
        // A union of exactly the maximum length is still joined. At 256 samples per second, 0 to
        // 512 and 256 to 768 give 768 / 256 = 3 s, which fits a limit of 4 s.
        if (joinedLength <= maxEpisodeLength) {
            // The copy has to be taken before Begin and End change, since the statistics and
            // labelCoverage need the segment's own interval.
            segmentrecords::appendCopy(episodeMembers, nextSeg);
            // Taking over the Begin of s lets the joined entry match episodeMembers.front() when
            // its turn comes. Its span is not updated, so whether it is due in this same pass
            // still depends on its original begin.
            nextSeg.Begin = s.Begin;
            nextSeg.End = joinedEnd;
            continue;
        }

        // Too long to grow: close the episode at s and move the overlapping rest behind it.
        emitEpisode(s, output);
        const int id = truncatedId(s);
        const s_Cyple after{s.End.cycleNum, s.End.sampleOffset + 1.0, s.End.samplesPerCycle};
        // The entry i is in this list but is skipped because its Id equals its own. With s ending
        // at 1024, another entry from 900 to 1300 now begins at 1025, while one from 900 to 1000
        // lies inside the closed episode and is dropped. One ending exactly at 1025 is dropped
        // too, as nothing of it would be left.
        for (int k : overlapIndices) {
            VigilarSeg& other = work[static_cast<size_t>(k)];
            if (truncatedId(other) == id)
                continue;
            if (sampleDistance(other.End, after) > 0.0)
                other.Begin = after;
            else
                openFlags[static_cast<size_t>(k)] = 0;
        }
    }

    // The open entries close up in place, in order; a record moves only when one before it left.
    size_t kept = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        if (openFlags[i] != 0) {
            if (kept != i) {
                work[kept].swap(work[i]); // the entry left behind is erased below
                spans[kept] = spans[i];
            }
            ++kept;
        }
    segmentrecords::truncate(work, kept);
    spans.resize(kept);
}

// The episode is a copy of the last segment, so Begin, End and Id are those of the entry that
// closed it. Episode values are appended behind the segment's own: a segment of rate 2.0 in an
// episode of mean 1.5 gives {2.0, 1.5}, and readers find the episode's value at the back.
void TermEpisodeBuilder::emitEpisode(const VigilarSeg& last, std::vector<VigilarSeg>& output)
{
    VigilarSeg& e = segmentrecords::appendCopy(output, last);
    std::vector<double> distribution(last.AmplitudeDistribution.size(), 0.0);
    double amplitude = 0.0, frequency = 0.0, negativity = 0.0;
    computeEpisodeStatistics(amplitude, frequency, negativity, distribution);
    e.Amplitude.push_back(amplitude);
    e.Frequency.push_back(frequency);
    e.isNegative.push_back(negativity);
    e.Nwaves.push_back(0.0);
    e.AmplitudeDistribution = distribution;
    // front() is valid even for a segment that came without a rate, because a value was pushed
    // above.
    frequencyClassLabel(e.Frequency.front(), e.ACNS_MOD_FREQ);
    findPrevalentLabel(e.ACNS_MT1, e.Orientation, true);
    QString scratch;
    findPrevalentLabel(e.ACNS_MT2, scratch, false);
    // Must come last, since the statistics and both label searches read the members.
    segmentrecords::truncate(episodeMembers, 0);
}

// Frequency is weighted by member length, while amplitude and negativity are the largest first
// values. Members of 512 samples each at rates 1 and 2 give (512 + 1024) / 1024 = 1.5. A member
// without a rate still adds its length and so lowers the mean.
void TermEpisodeBuilder::computeEpisodeStatistics(double& amplitude, double& frequency, double& negativity,
                                                  std::vector<double>& distribution)
{
    amplitude = frequency = negativity = 0.0;
    const size_t m = episodeMembers.size();
    if (m == 0)
        return;
    double lengthSum = 0.0, weighted = 0.0;
    // Starting from the lowest double lets the first amplitude win even if it is negative.
    double maxAmplitude = std::numeric_limits<double>::lowest();
    double maxNegative = std::numeric_limits<double>::lowest();
    for (const VigilarSeg& s : episodeMembers) {
        const double d = sampleDistance(s.End, s.Begin);
        lengthSum += d;
        weighted += d * firstOr(s.Frequency, 0.0);
        if (!s.Amplitude.empty() && s.Amplitude.front() > maxAmplitude)
            maxAmplitude = s.Amplitude.front();
        if (!s.isNegative.empty() && s.isNegative.front() > maxNegative)
            maxNegative = s.isNegative.front();
        for (size_t j = 0; j < distribution.size() && j < s.AmplitudeDistribution.size(); ++j)
            distribution[j] += s.AmplitudeDistribution[j];
    }
    // Divides by all members, so one with fewer bins counts as zero in the bins it lacks.
    for (double& v : distribution)
        v /= static_cast<double>(m);
    frequency = lengthSum != 0.0 ? weighted / lengthSum : 0.0;
    amplitude = maxAmplitude;
    negativity = maxNegative;
}

// Picks the label whose members cover the most samples and returns it in the spelling of its first
// member. On a tie the earlier label stays, because only a larger coverage replaces it.
void TermEpisodeBuilder::findPrevalentLabel(QString& first, QString& second, bool combinedLabel)
{
    first.clear();
    second.clear();
    int best = -2147483647;
    labelSet.clear();
    for (const VigilarSeg& member : episodeMembers) {
        const QString label = labelOf(member, combinedLabel);
        if (!labelSet.insert(label).second)
            continue;
        const int c = labelCoverage(label, combinedLabel);
        if (c > best) {
            best = c;
            if (combinedLabel) {
                first = member.ACNS_MT1;
                second = member.Orientation;
            } else {
                first = member.ACNS_MT2;
            }
        }
    }
}

// The samples covered by the union of the label's members, both end samples included, within
// the label's span. Counted from the merged member intervals, so that a long span costs no
// per-sample storage.
int TermEpisodeBuilder::labelCoverage(const QString& label, bool combinedLabel)
{
    if (episodeMembers.empty())
        return 0;
    bool found = false;
    s_Cyple spanBegin, spanEnd;
    for (const VigilarSeg& m : episodeMembers) {
        if (labelOf(m, combinedLabel) != label)
            continue;
        if (!found) {
            spanBegin = m.Begin;
            spanEnd = m.End;
            found = true;
            continue;
        }
        if (sampleDistance(m.Begin, spanBegin) < 0.0)
            spanBegin = m.Begin;
        if (sampleDistance(m.End, spanEnd) > 0.0)
            spanEnd = m.End;
    }
    if (!found)
        return 0;
    const double marks = std::trunc(sampleDistance(spanEnd, spanBegin)) + 1.0;

    // Intervals [from, to] clipped to the marks 0 .. marks - 1, as (from, to) pairs.
    std::vector<std::pair<double, double>>& intervals = coverageIntervals;
    intervals.clear();
    for (const VigilarSeg& m : episodeMembers) {
        if (labelOf(m, combinedLabel) != label)
            continue;
        const double from = std::max(std::trunc(sampleDistance(m.Begin, spanBegin)), 0.0);
        const double to = std::min(std::trunc(sampleDistance(m.End, spanBegin)), marks - 1.0);
        if (from <= to)
            intervals.emplace_back(from, to);
    }
    // The sweep below needs the intervals ordered by start, as it remembers only the furthest
    // sample counted so far.
    std::sort(intervals.begin(), intervals.end());
    // reach is the last sample already counted, and -1 lets sample 0 count. For (0, 512) and (256,
    // 768) the first adds 513, the second starts at 513 and adds 256, which makes 769.
    double covered = 0.0, reach = -1.0;
    for (const auto& [from, to] : intervals) {
        const double start = std::max(from, reach + 1.0);
        if (to >= start)
            covered += to - start + 1.0;
        reach = std::max(reach, to);
    }
    return static_cast<int>(std::min(covered, double(std::numeric_limits<int>::max())));
}
