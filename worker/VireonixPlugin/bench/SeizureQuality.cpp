/*
 * Runs generated implant recordings through the worker's description and scores the seizure
 * markers that come back against the seizures drawn in the plan. Both entry points follow one
 * path: runDescription() turns a plan into markers, and score() compares them with the plan's
 * events and adds the outcome to a Scores object. Because score() adds and never resets, a fresh
 * Scores gives one recording's figures and a shared one gives totals over several days.
 * measureDay() hands the figures back in a DaySummary, while report() prints them. An error from
 * the description ends either of them with false.
 */
#include "SeizureQuality.h"

#include "DescriptionRun.h"

#include <vireonixplugin/VireonixPlugin.h>

#include <fixturegen/ImplantSignal.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <quilloncommon/SegmentBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace vx::seizurequality {

namespace {

using vx::fixture::EventKind;
using vx::fixture::ImplantEvent;
using vx::fixture::ImplantPlan;

struct Marker
{
    double begin = 0.0; // seconds from the recording's start
    double end = 0.0;
};

// The worker's description's seizure markers (output "Output4").
bool runDescription(const ImplantPlan& plan, std::vector<Marker>& markers, double& seconds, QString& error)
{
    // Markers are appended, not replaced, so callers pass an empty vector. On failure the vector
    // stays as it was.
    std::vector<vx::descriptionrun::Segment> segments;
    if (!vx::descriptionrun::run(plan, "Output4", segments, seconds, error))
        return false;
    for (const auto& s : segments)
        markers.push_back({s.begin, s.end});
    return true;
}

struct Count
{
    int found = 0;
    int total = 0;
    void add(bool hit) { found += hit ? 1 : 0; ++total; }
};

QString share(const Count& c)
{
    if (c.total == 0)
        return QStringLiteral("      -      ");
    return QStringLiteral("%1/%2 %3 %").arg(c.found, 3).arg(c.total, -3).arg(100.0 * c.found / c.total, 5, 'f', 1);
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the two
// middle values: 1, 2, 4, 9 gives 3. An empty list gives NaN, which printf shows as such.
double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Both comparisons are strict, so intervals that merely touch, such as 10-20 and 20-30, do not
// overlap.
bool overlaps(double a0, double a1, double b0, double b1)
{
    return a0 < b1 && b0 < a1;
}

// What a false detection lies on: the event other than a seizure that overlaps it most.
QString lyingOn(const ImplantPlan& plan, const Marker& m)
{
    double best = 0.0;
    QString name = QStringLiteral("background");
    for (const ImplantEvent& e : plan.events) {
        if (e.kind == EventKind::Seizure)
            continue;
        // The marker is widened by 5 s on each side, so an event just beside it can still be
        // named. Marker 100-110 and event 112-130 give min(115, 130) - max(95, 112) = 3 s; a
        // negative value means they stay apart.
        const double o = std::min(m.end + 5.0, e.end) - std::max(m.begin - 5.0, e.begin);
        // The night holds everything else: it counts only where nothing else lies.
        const double weight = e.kind == EventKind::Sleep ? 1e-6 : 1.0;
        // Strictly greater: on a tie the event earlier in the plan keeps its place, and
        // "background" stays when nothing reaches the widened marker.
        if (o > 0.0 && o * weight > best) {
            best = o * weight;
            name = QString::fromLatin1(vx::fixture::eventKindName(e.kind));
        }
    }
    return name;
}

// byForm, byAmplitude and all count every seizure; byFormAbove60, byLength, bySpread, above60,
// latency and endError take those of 60 uV or more. score() leaves processingSeconds alone, so its
// callers fill it in where it is printed.
struct Scores
{
    std::map<QString, Count> byForm, byFormAbove60, byAmplitude, byLength, bySpread;
    Count all, above60;
    std::vector<double> latency, endError;
    std::map<QString, int> falseOn;
    int falseDetections = 0;
    double hours = 0.0;
    double processingSeconds = 0.0;
};

// The lower bound belongs to the band: 60 falls in 60-100. Values outside 40-250 land in the first
// or last band. The leading space makes the map's text order follow the numbers.
QString amplitudeBand(double a)
{
    return a < 60 ? QStringLiteral(" 40- 60 uV") : a < 100 ? QStringLiteral(" 60-100 uV")
           : a < 150 ? QStringLiteral("100-150 uV") : QStringLiteral("150-250 uV");
}

QString lengthBand(double s)
{
    return s < 20 ? QStringLiteral(" 10- 20 s") : s < 40 ? QStringLiteral(" 20- 40 s")
           : s < 80 ? QStringLiteral(" 40- 80 s") : QStringLiteral(" 80-120 s");
}

// Two passes: the first looks for markers for each seizure and notes which were used, the second
// classifies the unused ones. The plan must hold at least one file, as its duration is read at the
// end.
void score(const ImplantPlan& plan, const std::vector<Marker>& markers, Scores& s)
{
    std::vector<bool> matched(markers.size(), false);
    for (const ImplantEvent& e : plan.events) {
        if (e.kind != EventKind::Seizure)
            continue;
        double firstBegin = 0.0, lastEnd = 0.0;
        bool hit = false;
        for (size_t i = 0; i < markers.size(); ++i) {
            // A marker may begin up to 10 s after the seizure's end and still find it. For a
            // seizure at 100-130, a marker at 135-150 is a hit with latency 35 s and end error +20
            // s. Several markers on one seizure count as one hit, and one marker can find two
            // seizures.
            if (!overlaps(markers[i].begin, markers[i].end, e.begin, e.end + 10.0))
                continue;
            matched[i] = true;
            // This is the first overlapping marker in list order, so the latency relies on markers
            // sorted by their begin.
            if (!hit)
                firstBegin = markers[i].begin;
            lastEnd = std::max(lastEnd, markers[i].end);
            hit = true;
        }
        const bool varied = e.amplitude > 0.0;
        // An event without an amplitude of its own is scored as 180 uV, which puts it in the
        // 150-250 band and among those of 60 uV or more.
        const double amplitude = varied ? e.amplitude : 180.0;
        const QString form = QString::fromLatin1(varied ? vx::fixture::seizureFormName(e.form) : "burst (default)");
        s.all.add(hit);
        s.byForm[form].add(hit);
        s.byAmplitude[amplitudeBand(amplitude)].add(hit);
        if (amplitude >= 60.0) {
            s.above60.add(hit);
            s.byFormAbove60[form].add(hit);
            s.byLength[lengthBand(e.end - e.begin)].add(hit);
            // The weaker channel decides: gains of 1.0 and 0.5 count as focal.
            s.bySpread[std::min(e.gain[0], e.gain[1]) < 0.6 ? QStringLiteral("focal") : QStringLiteral("both channels")].add(hit);
            if (hit) {
                // Negative when the marker begins before the seizure; the end error is positive
                // when the marker ends late.
                s.latency.push_back(firstBegin - e.begin);
                s.endError.push_back(lastEnd - e.end);
            }
        }
    }
    // Markers near a seizure (within 10 s) are not false; the rest are.
    for (size_t i = 0; i < markers.size(); ++i) {
        if (matched[i])
            continue;
        // The margin after a seizure already made a hit above, so what this adds is the 10 s
        // before it. With a seizure beginning at 100, a marker at 80-95 is neither a hit nor
        // false.
        bool near = false;
        for (const ImplantEvent& e : plan.events)
            if (e.kind == EventKind::Seizure && overlaps(markers[i].begin, markers[i].end, e.begin - 10.0, e.end + 10.0))
                near = true;
        if (near)
            continue;
        ++s.falseDetections;
        ++s.falseOn[lyingOn(plan, markers[i])];
    }
    const vx::fixture::ImplantFile& f = plan.files.front();
    s.hours += f.duration() / 3600.0;
}

void print(const char* title, const std::map<QString, Count>& rows)
{
    std::printf("  %s\n", title);
    for (const auto& [name, c] : rows)
        std::printf("    %-22s %s\n", qPrintable(name), qPrintable(share(c)));
}

void printScores(const Scores& s)
{
    std::printf("  sensitivity: %s overall, %s at 60 uV or more\n", qPrintable(share(s.all)), qPrintable(share(s.above60)));
    std::printf("  per form                 all            60 uV or more\n");
    for (const auto& [name, c] : s.byForm) {
        // A form drawn only below 60 uV has no entry here; the empty Count then prints as a dash.
        const auto it = s.byFormAbove60.find(name);
        std::printf("    %-22s %s  %s\n", qPrintable(name), qPrintable(share(c)),
                    qPrintable(share(it == s.byFormAbove60.end() ? Count{} : it->second)));
    }
    print("per amplitude band (peak on the stronger channel)", s.byAmplitude);
    print("per length band (60 uV or more)", s.byLength);
    print("focal or on both channels (60 uV or more)", s.bySpread);
    const double days = s.hours / 24.0;
    std::printf("  false detections: %d in %.1f h, %.2f per 24 h", s.falseDetections, s.hours,
                days > 0 ? s.falseDetections / days : 0.0);
    for (const auto& [name, n] : s.falseOn)
        std::printf("; %d on %s", n, qPrintable(name));
    std::printf("\n");
    int within = 0;
    // Early and late ends count alike, and exactly 10 s is still within.
    for (double d : s.endError)
        within += std::fabs(d) <= 10.0 ? 1 : 0;
    std::printf("  found seizures of 60 uV or more: median latency %.1f s, median end error %+.1f s, "
                "end within 10 s for %.0f %% (%d of %zu)\n",
                median(s.latency), median(s.endError), s.endError.empty() ? 0.0 : 100.0 * within / double(s.endError.size()),
                within, s.endError.size());
    std::printf("  the description: %.2f recorded h/s (network, spike chain and trends together)\n",
                s.processingSeconds > 0 ? s.hours / s.processingSeconds : 0.0);
}

} // namespace

bool measureDay(const ImplantPlan& plan, DaySummary& summary, QString& error)
{
    std::vector<Marker> markers;
    double seconds = 0.0;
    if (!runDescription(plan, markers, seconds, error))
        return false;
    Scores s;
    score(plan, markers, s);
    // Clears whatever the caller's summary held; a failed run returns before this and leaves it
    // untouched.
    summary = DaySummary{};
    for (const auto& [form, c] : s.byFormAbove60)
        summary.perForm[form] = {c.found, c.total};
    for (const auto& [band, c] : s.byLength)
        summary.perLength[band.trimmed()] = {c.found, c.total};
    // Trimming drops the padding that kept the bands in numeric order, so here "100-150 uV" sorts
    // before "40- 60 uV".
    for (const auto& [band, c] : s.byAmplitude)
        summary.perAmplitude[band.trimmed()] = {c.found, c.total};
    summary.found = s.above60.found;
    summary.total = s.above60.total;
    summary.falseDetections = s.falseDetections;
    summary.falseOn = s.falseOn;
    summary.latency = s.latency;
    summary.hours = s.hours;
    summary.processingSeconds = seconds;
    return true;
}

bool report(int days, quint64 firstSeed, QString& error)
{
    std::printf("== seizures ==\n");
    // FixtureGen's default day: its 48 bursts and no false detection.
    {
        // The seed is fixed, so this recording does not depend on firstSeed, and its score stays
        // out of the totals below.
        const ImplantPlan plan = vx::fixture::makeImplantPlan(24.0, 20260314);
        std::vector<Marker> markers;
        double seconds = 0.0;
        if (!runDescription(plan, markers, seconds, error))
            return false;
        Scores s;
        s.processingSeconds = seconds;
        score(plan, markers, s);
        std::printf("FixtureGen's default 24-h recording (seed 20260314): %d of %d bursts found, %d false detections, "
                    "%.2f recorded h/s\n",
                    s.all.found, s.all.total, s.falseDetections, s.hours / seconds);
    }
    vx::fixture::ImplantVariety variety;
    QString ignored;
    vx::fixture::parseSeizureForms(QStringLiteral("all"), variety.seizureForms, ignored);
    vx::fixture::parseArtefacts(QStringLiteral("all"), variety.artefacts, ignored);
    Scores total;
    for (int d = 0; d < days; ++d) {
        // The mix varies from day to day: fewer seizures, more artefacts.
        variety.seizuresPerDay = 48.0 - 8.0 * (d % 3);
        variety.artefactsPerDay = 48.0 + 16.0 * (d % 3);
        const quint64 seed = firstSeed + quint64(d);
        const ImplantPlan plan = vx::fixture::makeImplantPlan(24.0, seed, {}, variety);
        std::vector<Marker> markers;
        double seconds = 0.0;
        // A failure on any day ends the report before the totals; the lines of earlier days are
        // already printed.
        if (!runDescription(plan, markers, seconds, error))
            return false;
        Scores day;
        day.processingSeconds = seconds;
        score(plan, markers, day);
        std::printf("day %d (seed %llu, background x%.2f): %s seizures found (%s at 60 uV or more), %d false detections\n",
                    d + 1, static_cast<unsigned long long>(seed), plan.backgroundGain, qPrintable(share(day.all)),
                    qPrintable(share(day.above60)), day.falseDetections);
        // The same markers are scored a second time into the running total, so medians there come
        // from every single latency and not from daily medians.
        score(plan, markers, total);
        total.processingSeconds += seconds;
    }
    std::printf("%d generated days, seeds %llu to %llu, every form and artefact kind:\n", days,
                static_cast<unsigned long long>(firstSeed), static_cast<unsigned long long>(firstSeed + quint64(days) - 1));
    printScores(total);
    return true;
}

} // namespace vx::seizurequality
