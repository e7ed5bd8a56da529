/*
 * Sorts the pattern markers of one generated day by what they fall on and turns the counts into
 * rates per 24 hours. measureDay gives each marker one place, tried in the order seizure, other
 * event, sleep, wake, and then adds up the background time with the same event and sleep tests, so
 * that counts and hours cover the same stretches. The print functions derive their rates from
 * these stored counts and hours.
 */
#include "PatternQuality.h"

#include "DescriptionRun.h"

#include <vireonixplugin/VireonixPlugin.h>

#include <fixturegen/ImplantSignal.h>
#include <fixturegen/StagedNight.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <quilloncommon/SegmentBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx::patternquality {

namespace {

using vx::fixture::EventKind;
using vx::fixture::ImplantEvent;
using vx::fixture::ImplantPlan;

struct Marker
{
    // Upper-cased when collected, so spellings that differ only in case share one count.
    QString kind;
    double begin = 0.0; // seconds from the recording's start
    double end = 0.0;
};

// The pattern markers of "Output" as the worker keeps them (an "RDA" term is not stored).
bool runDescription(const ImplantPlan& plan, std::vector<Marker>& markers, QString& error)
{
    std::vector<vx::descriptionrun::Segment> segments;
    double seconds = 0.0;
    if (!vx::descriptionrun::run(plan, "Output", segments, seconds, error))
        return false;
    for (const auto& s : segments)
        if (s.kind.compare(QLatin1String("RDA"), Qt::CaseInsensitive) != 0)
            markers.push_back({s.kind.toUpper(), s.begin, s.end});
    return true;
}

bool overlaps(double a0, double a1, double b0, double b1)
{
    // Both comparisons are strict: 10-20 and 20-30 only touch and do not overlap, while a single
    // instant such as 15-15 does overlap 10-20.
    return a0 < b1 && b0 < a1;
}

bool asleep(const ImplantPlan& plan, double t)
{
    // With staged nights the stage alone decides, so a waking spell within a night counts as
    // awake; the sleep events are used only without them.
    if (plan.stagedNights)
        return plan.stagedNights->stageAt(t) != vx::fixture::SleepStage::Wake;
    for (const ImplantEvent& e : plan.events)
        if (e.kind == EventKind::Sleep && t >= e.begin && t < e.end)
            return true;
    return false;
}

// Within 5 s of a drawn event other than the night (a seizure's post-ictal slowing included).
bool nearEvent(const ImplantPlan& plan, double a, double b)
{
    // An event from 100 to 130 s reaches from 95 to 135 s. Seizures count here too, which keeps
    // the time around them out of the background hours.
    for (const ImplantEvent& e : plan.events)
        if (e.kind != EventKind::Sleep && overlaps(a, b, e.begin - 5.0, e.end + 5.0))
            return true;
    return false;
}

int total(const std::map<QString, int>& counts)
{
    int n = 0;
    for (const auto& [kind, c] : counts)
        n += c;
    return n;
}

} // namespace

bool measureDay(const ImplantPlan& plan, DayPatterns& day, QString& error)
{
    std::vector<Marker> markers;
    if (!runDescription(plan, markers, error))
        return false;
    // Reset only after the run has succeeded, so a failure leaves the caller's figures as they
    // were.
    day = DayPatterns{};
    std::vector<bool> onSeizure(markers.size(), false);
    for (const ImplantEvent& e : plan.events) {
        if (e.kind != EventKind::Seizure)
            continue;
        bool hit = false;
        // No break at the first hit: every marker in reach has to be flagged, or the later ones
        // would be counted again as event or background markers. The reach runs to 10 s after the
        // seizure's end.
        for (size_t i = 0; i < markers.size(); ++i)
            if (overlaps(markers[i].begin, markers[i].end, e.begin, e.end + 10.0)) {
                hit = true;
                // A marker that spans two seizures marks both as hit but enters the counts per
                // kind once.
                if (!onSeizure[i])
                    ++day.onSeizures[markers[i].kind];
                onSeizure[i] = true;
            }
        // Seizures without an amplitude of their own are pooled in one row, whatever their form
        // field holds.
        const QString form = QString::fromLatin1(e.amplitude > 0.0 ? vx::fixture::seizureFormName(e.form) : "burst (default)");
        day.seizuresMarked[form].first += hit ? 1 : 0;
        day.seizuresMarked[form].second += 1;
    }
    for (size_t i = 0; i < markers.size(); ++i) {
        if (onSeizure[i])
            continue;
        const Marker& m = markers[i];
        // Must follow the seizure check, since this test is also true for markers on a seizure.
        // Between sleep and wake the marker's middle decides: one from 100 to 110 s is judged at
        // 105 s.
        if (nearEvent(plan, m.begin, m.end))
            ++day.onEvents[m.kind];
        else if (asleep(plan, 0.5 * (m.begin + m.end)))
            ++day.onSleep[m.kind];
        else
            ++day.onWake[m.kind];
    }
    // The background's hours, second by second.
    const double length = plan.files.front().duration();
    // Samples the middle of each second, each worth 1/3600 h. The event from 100 to 130 s takes
    // out 95.5 to 134.5, which is 40 seconds.
    for (double t = 0.5; t < length; t += 1.0) {
        if (nearEvent(plan, t, t))
            continue;
        (asleep(plan, t) ? day.sleepHours : day.wakeHours) += 1.0 / 3600.0;
    }
    return true;
}

double backgroundPerDay(const DayPatterns& day)
{
    // 6 markers in 18 background hours give 8 per 24 h; without any background time the rate is 0.
    const double hours = day.wakeHours + day.sleepHours;
    return hours > 0.0 ? (total(day.onWake) + total(day.onSleep)) * 24.0 / hours : 0.0;
}

double sleepPerDay(const DayPatterns& day)
{
    return day.sleepHours > 0.0 ? total(day.onSleep) * 24.0 / day.sleepHours : 0.0;
}

QString kindsPerDay(const std::map<QString, int>& counts, double hours)
{
    QString text;
    // The map keeps the kinds in sorted order; 3 markers in 16 h are written as 4.5.
    for (const auto& [kind, n] : counts)
        text += QStringLiteral("%1 %2 ").arg(kind).arg(hours > 0.0 ? n * 24.0 / hours : 0.0, 0, 'f', 1);
    return text.isEmpty() ? QStringLiteral("-") : text.trimmed();
}

void printDay(const DayPatterns& day)
{
    QString marked;
    int found = 0, drawn = 0;
    for (const auto& [form, c] : day.seizuresMarked) {
        marked += QStringLiteral("%1 %2/%3 ").arg(form).arg(c.first).arg(c.second);
        found += c.first;
        drawn += c.second;
    }
    // The kinds on seizures are passed 24 hours, which makes the factor 1: they are plain counts,
    // not rates.
    std::printf("    patterns on background %6.1f/24h (awake %s; asleep %s)  on artefacts %d  "
                "seizures with a pattern %d/%d (%s; kinds %s)\n",
                backgroundPerDay(day), qPrintable(kindsPerDay(day.onWake, day.wakeHours)),
                qPrintable(kindsPerDay(day.onSleep, day.sleepHours)), total(day.onEvents), found, drawn,
                qPrintable(marked.trimmed()), qPrintable(kindsPerDay(day.onSeizures, 24.0)));
}

// `names` runs parallel to `days` and must be at least as long, as both are read with the same
// index.
void printSummary(const char* title, const std::vector<DayPatterns>& days, const std::vector<QString>& names)
{
    if (days.empty())
        return;
    // Rates are never negative, so starting at -1 lets even a corner with a rate of 0 set the
    // worst figure and its name. On a tie the earlier corner stays.
    double sum = 0.0, worst = -1.0, sleepSum = 0.0, sleepWorst = -1.0;
    QString where, sleepWhere;
    int found = 0, drawn = 0;
    for (size_t i = 0; i < days.size(); ++i) {
        const double v = backgroundPerDay(days[i]), s = sleepPerDay(days[i]);
        sum += v;
        sleepSum += s;
        if (v > worst) {
            worst = v;
            where = names[i];
        }
        if (s > sleepWorst) {
            sleepWorst = s;
            sleepWhere = names[i];
        }
        for (const auto& [form, c] : days[i].seizuresMarked) {
            found += c.first;
            drawn += c.second;
        }
    }
    // Each corner weighs the same in the means, however many hours it has, whereas the seizures
    // are pooled over all corners.
    const double n = double(days.size());
    std::printf("%s, pattern markers (%zu corners): mean, worst corner\n", title, days.size());
    std::printf("  %-36s mean %7.1f   worst %.1f (%s)\n", "on background per 24 h", sum / n, worst, qPrintable(where));
    std::printf("  %-36s mean %7.1f   worst %.1f (%s)\n", "on sleep per 24 h of sleep", sleepSum / n, sleepWorst,
                qPrintable(sleepWhere));
    std::printf("  %-36s %d of %d\n", "seizures with a pattern marker", found, drawn);
}

} // namespace vx::patternquality
