#include "PatternQuality.h"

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
    QString kind;
    double begin = 0.0; // seconds from the recording's start
    double end = 0.0;
};

// The worker's description over the plan's one file in 250-s blocks (KX_P and KX_D against KX_C);
// the pattern markers of "Output" as the worker keeps them (an "RDA" term is not stored).
bool runDescription(const ImplantPlan& plan, std::vector<Marker>& markers, QString& error)
{
    const Rational::Rational<int> rate(26500, 128);
    const Rational::Rational<int> spc = VireonixPlugin::cycleLength(rate);
    const double cycleSeconds = double(spc.numerator()) / spc.denominator();
    const QByteArray setup = VireonixPlugin::processorSetupText(spc).toUtf8();
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    char pos0[] = "__TesselHalden__KX_P", pos1[] = "__TesselHalden__KX_D", neg[] = "__TesselHalden__KX_C", eeg[] = "EEG";
    char* pos[] = {pos0, pos1};
    char* negs[] = {neg, neg};
    char* types[] = {eeg, eeg};
    const int sps[2] = {26500, 128};
    const QByteArray begin = plan.files.front().start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    if (!p || velkConfigureInput(p, "EEG", sps, 2, pos, negs, types, nullptr) != 0
        || velkSetStartTime(p, begin.constData()) != 0 || velkInit(p) != 0) {
        error = QStringLiteral("the processor does not start");
        if (p)
            velkDestroyVelkProcessor(p);
        return false;
    }
    vx::fixture::ImplantSignal signal(plan, 0);
    const int64_t samples = plan.files.front().samples();
    const int blockSamples = 51757; // 250 s
    std::vector<int> digital(blockSamples);
    std::vector<float> values(size_t(blockSamples) * 2);
    std::vector<VigilarSeg> segments;
    bool ok = true;
    for (int64_t first = 0; first < samples; first += blockSamples) {
        const int n = int(std::min<int64_t>(blockSamples, samples - first));
        for (int c = 0; c < 2; ++c) {
            signal.fill(first, c, digital.data(), n);
            for (int i = 0; i < n; ++i)
                values[size_t(c) * size_t(n) + size_t(i)] = float(c == 0 ? digital[size_t(i)] : -digital[size_t(i)]) * 0.1f;
        }
        if (velkSend(p, "EEG", n, 2, values.data(), nullptr, 0) != 0) {
            error = QStringLiteral("send failed");
            ok = false;
            break;
        }
        int count = 0;
        const void* bytes = nullptr;
        const int* lengths = nullptr;
        if (velkGetOutputStreamBF(p, "Output", &count, &bytes, &lengths) != 0)
            continue;
        qint64 offset = 0;
        for (int i = 0; i < count; ++i) {
            const int length = std::max(0, lengths[i]);
            const QByteArray block(static_cast<const char*>(bytes) + offset, length);
            offset += length;
            if (length <= 4 || bin2segments(block, segments) != 0)
                continue;
            for (const VigilarSeg& s : segments) {
                if (s.Id.empty() || s.ACNS_MT2.compare(QLatin1String("RDA"), Qt::CaseInsensitive) == 0)
                    continue;
                auto at = [cycleSeconds](const s_Cyple& c) {
                    return (double(c.cycleNum) + c.sampleOffset / std::max(1.0, double(c.samplesPerCycle))) * cycleSeconds;
                };
                markers.push_back({s.ACNS_MT2.toUpper(), at(s.Begin), at(s.End)});
            }
        }
    }
    velkDestroyVelkProcessor(p);
    return ok;
}

bool overlaps(double a0, double a1, double b0, double b1)
{
    return a0 < b1 && b0 < a1;
}

bool asleep(const ImplantPlan& plan, double t)
{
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
    day = DayPatterns{};
    std::vector<bool> onSeizure(markers.size(), false);
    for (const ImplantEvent& e : plan.events) {
        if (e.kind != EventKind::Seizure)
            continue;
        bool hit = false;
        for (size_t i = 0; i < markers.size(); ++i)
            if (overlaps(markers[i].begin, markers[i].end, e.begin, e.end + 10.0)) {
                hit = true;
                if (!onSeizure[i])
                    ++day.onSeizures[markers[i].kind];
                onSeizure[i] = true;
            }
        const QString form = QString::fromLatin1(e.amplitude > 0.0 ? vx::fixture::seizureFormName(e.form) : "burst (default)");
        day.seizuresMarked[form].first += hit ? 1 : 0;
        day.seizuresMarked[form].second += 1;
    }
    for (size_t i = 0; i < markers.size(); ++i) {
        if (onSeizure[i])
            continue;
        const Marker& m = markers[i];
        if (nearEvent(plan, m.begin, m.end))
            ++day.onEvents[m.kind];
        else if (asleep(plan, 0.5 * (m.begin + m.end)))
            ++day.onSleep[m.kind];
        else
            ++day.onWake[m.kind];
    }
    // The background's hours, second by second.
    const double length = plan.files.front().duration();
    for (double t = 0.5; t < length; t += 1.0) {
        if (nearEvent(plan, t, t))
            continue;
        (asleep(plan, t) ? day.sleepHours : day.wakeHours) += 1.0 / 3600.0;
    }
    return true;
}

double backgroundPerDay(const DayPatterns& day)
{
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
    std::printf("    patterns on background %6.1f/24h (awake %s; asleep %s)  on artefacts %d  "
                "seizures with a pattern %d/%d (%s; kinds %s)\n",
                backgroundPerDay(day), qPrintable(kindsPerDay(day.onWake, day.wakeHours)),
                qPrintable(kindsPerDay(day.onSleep, day.sleepHours)), total(day.onEvents), found, drawn,
                qPrintable(marked.trimmed()), qPrintable(kindsPerDay(day.onSeizures, 24.0)));
}

void printSummary(const char* title, const std::vector<DayPatterns>& days, const std::vector<QString>& names)
{
    if (days.empty())
        return;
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
    const double n = double(days.size());
    std::printf("%s, pattern markers (%zu corners): mean, worst corner\n", title, days.size());
    std::printf("  %-36s mean %7.1f   worst %.1f (%s)\n", "on background per 24 h", sum / n, worst, qPrintable(where));
    std::printf("  %-36s mean %7.1f   worst %.1f (%s)\n", "on sleep per 24 h of sleep", sleepSum / n, sleepWorst,
                qPrintable(sleepWhere));
    std::printf("  %-36s %d of %d\n", "seizures with a pattern marker", found, drawn);
}

} // namespace vx::patternquality
