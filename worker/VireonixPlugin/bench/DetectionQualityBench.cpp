// Detection quality of the designed networks on generated recordings built apart from their
// design: days of drawn seizures of five forms, artefacts and nights, each scored against the
// generator's truth. Every section prints its own figures.
//
// The robustness sweep runs one generated day per corner of a grid of backgrounds (scale, 1/f
// background, white noise, hum, the awake alpha rhythm and muscle tone, drowsy wake, the nights'
// stage levels, large movement artefacts beside every other artefact kind), each drawn by its
// own seed. The held-out corners and seeds are fixed and printed apart: the designs are made on
// the design corners only, and the targets apply to the held-out figures.
//
// Each corner also counts the worker's pattern markers per kind on its background, awake and
// asleep, and the drawn seizures that carry one.
//
// Usage: DetectionQualityBench [days] [seed]   (default 5 days from seed 9001, then the sweep)
//        DetectionQualityBench sweep [design|held-out|all] [name filter] [seizures]
//        ("seizures": the seizure figures only, without the sleep staging and pattern counts)
//        DetectionQualityBench sweep-patterns [design|held-out|all] [name filter]   (patterns only)

#include "PatternQuality.h"
#include "SeizureQuality.h"

#include "DeepSleepCalculateData.h"

#include <fixturegen/Fixtures.h>
#include <fixturegen/ImplantSignal.h>
#include <fixturegen/StagedNight.h>
#include <fixturegen/Sweep.h>
#include <sealport/Sealport.h>
#include <sleepquality/SleepQuality.h>

#include <QDir>
#include <QTextStream>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace {

// The processor's modules log every cycle at debug level: only failures are shown.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Sleep staging on the same seeds' days: staged nights (every second day with a nap) among the
// drawn seizures and artefacts, staged by Somnograph's network from Resources.
bool sleepSection(int days, quint64 firstSeed, QString& error)
{
    std::printf("== sleep ==\n");
    QTemporaryDir folder;
    if (!folder.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    QTextStream out(stdout);
    vx::sleepquality::Figures all;
    for (int d = 0; d < days; ++d) {
        vx::fixture::FixtureOptions options;
        options.key = Sealport::configuredKey();
        options.kinds = QStringList{QStringLiteral("implant")};
        options.implantHours = 24.0;
        options.seed = firstSeed + quint64(d);
        options.stagedNights = true;
        options.nap = d % 2 == 1;
        options.implantSeizureForms = QStringLiteral("all");
        options.implantArtefacts = QStringLiteral("all");
        QStringList written;
        const QString dayFolder = folder.filePath(QString::number(d));
        if (!vx::fixture::generateFixtures(dayFolder, options, written, error))
            return false;
        const QDir implant(dayFolder + QStringLiteral("/implant"));
        vx::sleepquality::Figures day;
        if (!vx::sleepquality::measure(implant.filePath(QStringLiteral("implant_long.edf")),
                                       implant.filePath(QStringLiteral("truth.json")),
                                       DeepSleepCalculateData::modelPath(), day, &error))
            return false;
        all.add(day);
        QDir(dayFolder).removeRecursively();
    }
    out << "all " << days << " days (seeds " << firstSeed << " to " << firstSeed + quint64(days) - 1
        << "), with staged nights, drawn seizures and artefacts:\n";
    vx::sleepquality::print(all, out);
    out.flush();
    return true;
}

using Corner = vx::fixture::SweepCorner;

// The corner's day as the sweep draws it, with its staged nights.
vx::fixture::ImplantPlan cornerPlan(const Corner& corner)
{
    vx::fixture::ImplantPlan plan
        = vx::fixture::makeImplantPlan(24.0, corner.seed, {}, vx::fixture::sweepVariety(corner), 0, corner.background);
    vx::fixture::StagedNights::apply(plan, corner.seed % 2 == 1);
    return plan;
}

struct CornerFigures
{
    QString name;
    double seizures60 = NAN;  // % of seizures at 60 uV or more found
    double worstForm = NAN;   // the weakest form's %
    QString worstFormName;
    double falsePerDay = 0.0;
    double latency = NAN;     // median, s
    double latest = NAN;      // the latest found, s
    double shortSeizures = NAN; // % of 10-20-s seizures at 60 uV or more found
    vx::seizurequality::DaySummary day;
    double wakeSleep = NAN;   // % of all epochs
    double stages = NAN;      // % of night epochs, five stages
    double remRecall = NAN;
    double edgeError = NAN;   // largest night edge error, min (NAN: a night not found)
    QString falseOn;
    QString perForm; // found/drawn of each form at 60 uV or more
};

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

bool runCorner(const Corner& corner, const QString& folder, bool seizuresOnly, CornerFigures& f, QString& error)
{
    f.name = QString::fromLatin1(corner.name);
    vx::fixture::ImplantPlan plan = cornerPlan(corner);
    vx::seizurequality::DaySummary& s = f.day;
    if (!vx::seizurequality::measureDay(plan, s, error))
        return false;
    f.seizures60 = s.total > 0 ? 100.0 * s.found / s.total : NAN;
    f.worstForm = 101.0;
    for (const auto& [form, c] : s.perForm) {
        f.perForm += QStringLiteral("%1 %2/%3  ").arg(form).arg(c.first).arg(c.second);
        const double share = c.second > 0 ? 100.0 * c.first / c.second : 100.0;
        if (share < f.worstForm) {
            f.worstForm = share;
            f.worstFormName = form;
        }
    }
    f.falsePerDay = s.hours > 0 ? s.falseDetections * 24.0 / s.hours : 0.0;
    for (const auto& [on, n] : s.falseOn)
        f.falseOn += QStringLiteral("%1 %2 ").arg(n).arg(on);
    f.latency = median(s.latency);
    if (!s.latency.empty())
        f.latest = *std::max_element(s.latency.begin(), s.latency.end());
    if (const auto it = s.perLength.find(QStringLiteral("10- 20 s")); it != s.perLength.end() && it->second.second > 0)
        f.shortSeizures = 100.0 * it->second.first / it->second.second;
    if (seizuresOnly)
        return true;

    vx::fixture::FixtureOptions options = vx::fixture::sweepOptions(corner);
    options.key = Sealport::configuredKey();
    QStringList written;
    if (!vx::fixture::generateFixtures(folder, options, written, error))
        return false;
    const QDir implant(folder + QStringLiteral("/implant"));
    vx::sleepquality::Figures day;
    const bool measured = vx::sleepquality::measure(implant.filePath(QStringLiteral("implant_long.edf")),
                                                    implant.filePath(QStringLiteral("truth.json")),
                                                    DeepSleepCalculateData::modelPath(), day, &error);
    QDir(folder).removeRecursively();
    if (!measured)
        return false;
    f.wakeSleep = day.epochs > 0 ? 100.0 * day.wakeSleepAgree / day.epochs : NAN;
    long agree = 0, night = 0;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            night += day.confusion[size_t(r)][size_t(c)];
            agree += r == c ? day.confusion[size_t(r)][size_t(c)] : 0;
        }
    f.stages = night > 0 ? 100.0 * agree / night : NAN;
    long rem = 0;
    for (int c = 0; c < 5; ++c)
        rem += day.confusion[4][size_t(c)];
    f.remRecall = rem > 0 ? 100.0 * day.confusion[4][4] / rem : NAN;
    f.edgeError = 0.0;
    for (const auto& e : day.edges) {
        if (e.nap)
            continue;
        f.edgeError = e.found ? std::max({f.edgeError, std::fabs(e.onsetError) / 60.0, std::fabs(e.offsetError) / 60.0}) : NAN;
        if (!e.found)
            break;
    }
    return true;
}

void printCorner(const CornerFigures& f)
{
    std::printf("  %-38s seiz>=60 %5.1f %%  weakest form %5.1f %% (%s)  10-20 s %5.1f %%  false %4.1f/24h  "
                "latency %5.1f s (latest %5.1f s)  wake/sleep %5.1f %%  stages %5.1f %%  REM %5.1f %%  night edges %s  "
                "false on: %s\n",
                qPrintable(f.name), f.seizures60, f.worstForm, qPrintable(f.worstFormName), f.shortSeizures,
                f.falsePerDay, f.latency, f.latest, f.wakeSleep, f.stages, f.remRecall,
                std::isnan(f.edgeError) ? "not found" : qPrintable(QStringLiteral("%1 min").arg(f.edgeError, 0, 'f', 1)),
                f.falseOn.isEmpty() ? "-" : qPrintable(f.falseOn));
    std::printf("    per form: %s\n", qPrintable(f.perForm));
}

// The mean and the worst corner of each figure.
void printSummary(const char* title, const std::vector<CornerFigures>& all)
{
    if (all.empty())
        return;
    struct Figure
    {
        const char* name;
        std::function<double(const CornerFigures&)> get;
        bool higherIsBetter;
        const char* target;
    };
    const std::vector<Figure> figures = {
        {"seizures >= 60 uV found, %", [](const CornerFigures& f) { return f.seizures60; }, true, ">= 95"},
        {"weakest form >= 60 uV, %", [](const CornerFigures& f) { return f.worstForm; }, true, ">= 90"},
        {"false detections per 24 h", [](const CornerFigures& f) { return f.falsePerDay; }, false, "<= 1"},
        {"10-20-s seizures >= 60 uV found, %", [](const CornerFigures& f) { return f.shortSeizures; }, true, ">= 85"},
        {"median latency, s", [](const CornerFigures& f) { return f.latency; }, false, "<= 10"},
        {"latest latency, s", [](const CornerFigures& f) { return f.latest; }, false, "<= 20"},
        {"wake/sleep agreement, % of epochs", [](const CornerFigures& f) { return f.wakeSleep; }, true, ">= 95"},
        {"five stages in nights, %", [](const CornerFigures& f) { return f.stages; }, true, ">= 80"},
        {"REM recall, %", [](const CornerFigures& f) { return f.remRecall; }, true, ">= 70"},
        {"night edge error, min", [](const CornerFigures& f) { return std::isnan(f.edgeError) ? 1e9 : f.edgeError; }, false, "<= 5"},
    };
    std::printf("%s (%zu corners): mean, worst corner\n", title, all.size());
    for (const Figure& fig : figures) {
        double sum = 0.0, worst = fig.higherIsBetter ? 1e300 : -1e300;
        int n = 0;
        QString where;
        for (const CornerFigures& f : all) {
            const double v = fig.get(f);
            if (std::isnan(v))
                continue;
            if (v < 1e9) { // a night not found counts for the worst corner only
                sum += v;
                ++n;
            }
            if (fig.higherIsBetter ? v < worst : v > worst) {
                worst = v;
                where = f.name;
            }
        }
        if (where.isEmpty())
            continue;
        std::printf("  %-36s mean %7.1f   worst %s (%s)   target %s\n", fig.name, n > 0 ? sum / n : NAN,
                    worst >= 1e9 ? "not found" : qPrintable(QString::number(worst, 'f', 1)), qPrintable(where), fig.target);
    }
    // Every corner's seizures pooled: by form and length at 60 uV or more, by amplitude.
    using Rows = std::map<QString, std::pair<int, int>>;
    const std::vector<std::pair<const char*, Rows vx::seizurequality::DaySummary::*>> tables
        = {{"by form (60 uV or more)", &vx::seizurequality::DaySummary::perForm},
           {"by length (60 uV or more)", &vx::seizurequality::DaySummary::perLength},
           {"by amplitude", &vx::seizurequality::DaySummary::perAmplitude}};
    for (const auto& [title, rows] : tables) {
        Rows pooled;
        for (const CornerFigures& f : all)
            for (const auto& [name, c] : f.day.*rows) {
                pooled[name].first += c.first;
                pooled[name].second += c.second;
            }
        std::printf("  pooled %s:", title);
        for (const auto& [name, c] : pooled)
            std::printf("  %s %d/%d (%.1f %%)", qPrintable(name), c.first, c.second, 100.0 * c.first / std::max(c.second, 1));
        std::printf("\n");
    }
}

// The corner's day as runCorner draws it, its pattern markers counted.
bool runPatternCorner(const Corner& corner, vx::patternquality::DayPatterns& day, QString& error)
{
    return vx::patternquality::measureDay(cornerPlan(corner), day, error);
}

bool sweep(const QString& which, const QString& filter, bool seizuresOnly, QString& error, bool patternsOnly = false)
{
    std::printf("== robustness sweep ==\n");
    QTemporaryDir folder;
    if (!folder.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    std::vector<CornerFigures> design, heldOut;
    std::vector<vx::patternquality::DayPatterns> designPatterns, heldOutPatterns;
    std::vector<QString> designNames, heldOutNames;
    int k = 0;
    for (const Corner& c : vx::fixture::sweepCorners()) {
        if ((which == QLatin1String("design") && c.heldOut) || (which == QLatin1String("held-out") && !c.heldOut))
            continue;
        if (!filter.isEmpty() && !QString::fromLatin1(c.name).contains(filter))
            continue;
        CornerFigures f;
        f.name = QString::fromLatin1(c.name);
        if (!patternsOnly && !runCorner(c, folder.filePath(QString::number(k++)), seizuresOnly, f, error))
            return false;
        vx::patternquality::DayPatterns patterns;
        if (!seizuresOnly && !runPatternCorner(c, patterns, error))
            return false;
        std::printf("%s seed %llu\n", c.heldOut ? "held-out" : "design  ", static_cast<unsigned long long>(c.seed));
        if (patternsOnly)
            std::printf("  %s\n", c.name);
        else
            printCorner(f);
        if (!seizuresOnly)
            vx::patternquality::printDay(patterns);
        (c.heldOut ? heldOut : design).push_back(f);
        (c.heldOut ? heldOutPatterns : designPatterns).push_back(patterns);
        (c.heldOut ? heldOutNames : designNames).push_back(f.name);
    }
    if (!patternsOnly) {
        printSummary("design corners", design);
        printSummary("HELD-OUT corners (the targets apply here)", heldOut);
    }
    if (!seizuresOnly) {
        vx::patternquality::printSummary("design corners", designPatterns, designNames);
        vx::patternquality::printSummary("HELD-OUT corners", heldOutPatterns, heldOutNames);
    }
    return true;
}

struct Section
{
    const char* name;
    std::function<bool(int days, quint64 seed, QString& error)> run;
};

} // namespace

int main(int argc, char** argv)
{
    // A data folder of its own: the settings' defaults, no log of the user's.
    QTemporaryDir data;
    qputenv("VIREONIX_DATA_DIR", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1String("sweep") || command == QLatin1String("sweep-patterns")) {
        const QString which = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("all");
        const QString filter = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
        const bool seizuresOnly = argc > 4 && QString::fromLocal8Bit(argv[4]) == QLatin1String("seizures");
        QString error;
        if (!sweep(which, filter, seizuresOnly, error, command == QLatin1String("sweep-patterns"))) {
            std::fprintf(stderr, "the sweep failed: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    bool ok1 = true, ok2 = true;
    const int days = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt(&ok1) : 5;
    const quint64 seed = argc > 2 ? QString::fromLocal8Bit(argv[2]).toULongLong(&ok2) : 9001;
    if (!ok1 || !ok2 || days < 1 || days > 365 || argc > 3) {
        std::fprintf(stderr, "usage: DetectionQualityBench [days 1-365] [seed]\n");
        return 2;
    }
    const std::vector<Section> sections = {
        {"seizures", [](int d, quint64 s, QString& e) { return vx::seizurequality::report(d, s, e); }},
        {"sleep", sleepSection},
        {"sweep", [](int, quint64, QString& e) { return sweep(QStringLiteral("all"), QString(), false, e); }},
    };
    int failed = 0;
    for (const Section& section : sections) {
        QString error;
        if (!section.run(days, seed, error)) {
            std::fprintf(stderr, "the %s section failed: %s\n", section.name, qPrintable(error));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
