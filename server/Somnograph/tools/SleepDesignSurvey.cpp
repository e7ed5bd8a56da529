// Development tool of the designed sleep network: generates the robustness sweep's design
// corners (never the held-out ones), computes the network's features of every 30-s epoch and
// prints, per true stage, each feature's median and spread, then the reference stages' agreement
// with the truth per corner. The prototypes in SleepNetwork.cpp are read off its medians.
//
// Usage: SleepDesignSurvey [name filter] [--dump file]  (--dump: per epoch the corner's index,
// the true stage, 1 inside a night, the features; float32 rows, for fitting the prototypes)
#include <sleepdesign/SleepNetwork.h>

#include <fixturegen/ImplantSignal.h>
#include <fixturegen/StagedNight.h>
#include <fixturegen/Sweep.h>

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Results of one sweep corner, filled by survey(). The vectors run in parallel, one element per
// epoch, and main indexes them with a shared e, so they must stay equally long.
struct Corner
{
    QString name;
    std::vector<std::array<double, sleepdesign::kFeatures>> features;
    std::vector<int> truth, stages, night; // night: 1 inside a night or nap
};

// Synthesises the corner's recording, runs the reference network over it and labels its epochs
// with the planned stages. It writes only to out, which lets main run it on several threads at
// once.
void survey(const vx::fixture::SweepCorner& c, Corner& out)
{
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(24.0, c.seed, {}, vx::fixture::sweepVariety(c), 0, c.background);
    // The staging must be in the plan before a signal is built from it, since the truth below is
    // read from the same plan.
    vx::fixture::StagedNights::apply(plan, c.seed % 2 == 1);
    vx::fixture::ImplantSignal signal(plan, 0);
    const int64_t n = plan.files.front().samples();
    std::vector<float> interleaved(size_t(n) * 2);
    // The signal is produced in chunks of 65,536 samples, the last one shorter, so the integer
    // buffer stays small however long the recording is.
    std::vector<int> digital(1 << 16);
    for (int ch = 0; ch < 2; ++ch) {
        vx::fixture::ImplantSignal s(plan, 0);
        for (int64_t first = 0; first < n; first += int64_t(digital.size())) {
            const int count = int(std::min<int64_t>(int64_t(digital.size()), n - first));
            s.fill(first, ch, digital.data(), count);
            // Channels interleave as the network expects: sample 65,537 of channel 1 lands at
            // index 131,075.
            for (int i = 0; i < count; ++i)
                interleaved[size_t((first + i) * 2 + ch)] = 0.1f * float(digital[size_t(i)]);
        }
    }
    out.name = QString::fromLatin1(c.name);
    out.features = sleepdesign::referenceFeatures(interleaved);
    out.stages = sleepdesign::referenceStages(interleaved);
    // Epoch length comes from the network's sample count and the plan's rate rather than a flat 30
    // s. An error of one millisecond per epoch would shift the labels by a second after 1,000
    // epochs.
    const double epochSeconds = double(sleepdesign::kEpochSamples) / plan.layout.rate();
    for (size_t e = 0; e < out.features.size(); ++e) {
        // An epoch that straddles a stage change takes the stage at its midpoint.
        const double mid = (double(e) + 0.5) * epochSeconds;
        out.truth.push_back(int(plan.stagedNights->stageAt(mid)));
        bool inside = false;
        for (const auto& night : plan.stagedNights->nights())
            inside = inside || (mid >= night.begin && mid < night.end);
        out.night.push_back(inside ? 1 : 0);
    }
}

// Takes v by value so that sorting leaves the caller's order alone. The index is truncated, not
// interpolated: four values at q = 0.5 give index 1, the lower middle one. q must lie in 0 to 1;
// an empty set gives NaN, which is printed as such.
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    QString filter, dump;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--dump") && i + 1 < argc)
            dump = QString::fromLocal8Bit(argv[++i]);
        else
            filter = arg;
    }
    std::vector<vx::fixture::SweepCorner> chosen;
    // The filter is a case-sensitive substring of the corner's name; an empty one matches every
    // name.
    for (const auto& c : vx::fixture::sweepCorners())
        if (!c.heldOut && (filter.isEmpty() || QString::fromLatin1(c.name).contains(filter)))
            chosen.push_back(c);
    // Sized before the threads start: each worker writes only the element it drew, the vector
    // never reallocates under them, and results keep the order of chosen whichever corner finishes
    // first.
    std::vector<Corner> corners(chosen.size());
    std::vector<std::thread> threads;
    size_t next = 0;
    std::mutex lock;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (;;) {
                size_t i;
                {
                    // The lock covers only drawing the next index. It is released before survey(),
                    // otherwise the corners would run one after another.
                    std::lock_guard<std::mutex> g(lock);
                    if (next >= chosen.size())
                        return;
                    i = next++;
                }
                survey(chosen[i], corners[i]);
            }
        });
    // Joining comes before any read of corners, as the workers fill it without a lock.
    for (auto& t : threads)
        t.join();
    if (!dump.isEmpty()) {
        if (FILE* f = std::fopen(dump.toLocal8Bit().constData(), "wb")) {
            for (size_t i = 0; i < corners.size(); ++i)
                for (size_t e = 0; e < corners[i].features.size(); ++e) {
                    // The corner index is the position in chosen, so it depends on the name filter
                    // and is comparable only between dumps made with the same one.
                    float row[3 + sleepdesign::kFeatures] = {float(i), float(corners[i].truth[e]), float(corners[i].night[e])};
                    for (int k = 0; k < sleepdesign::kFeatures; ++k)
                        row[3 + k] = float(corners[i].features[e][size_t(k)]);
                    std::fwrite(row, sizeof(row), 1, f);
                }
            std::fclose(f);
        }
    }
    // Indexed by stage number: 0 is wake, 4 is REM, as the counts further down assume.
    const char* stageNames[5] = {"Wake", "N1", "N2", "N3", "REM"};
    // Must follow the order of referenceFeatures. If kFeatures grows, add a name here, or the new
    // entry is a null pointer handed to printf's %s.
    const char* featureNames[sleepdesign::kFeatures] = {"delta", "slowTh", "theta", "alpha", "sigma", "muscle", "spindle", "kcompl", "a/theta"};
    // Per stage (wake split into the day's and the night's), each feature's 10 %, 50 % and 90 %.
    for (int s = 0; s < 6; ++s) {
        std::printf("%-10s", s == 5 ? "Wake(nt)" : stageNames[s]);
        for (int k = 0; k < sleepdesign::kFeatures; ++k) {
            std::vector<double> v;
            for (const Corner& c : corners)
                for (size_t e = 0; e < c.features.size(); ++e) {
                    // Wake inside a night moves to the extra row 5, so row 0 holds daytime wake
                    // only. Sleep stages keep their row whether or not the epoch lies in a night.
                    const int t = c.truth[e] == 0 && c.night[e] ? 5 : c.truth[e];
                    if (t == s)
                        v.push_back(c.features[e][size_t(k)]);
                }
            // Values are pooled over the chosen corners, so a longer recording weighs more.
            std::printf(" %s %5.2f/%5.2f/%5.2f", featureNames[k], quantile(v, 0.1), quantile(v, 0.5), quantile(v, 0.9));
        }
        std::printf("\n");
    }
    for (const Corner& c : corners) {
        long ws = 0, all = 0, agree = 0, nightEpochs = 0, remTrue = 0, remFound = 0;
        long confusion[5][5] = {};
        for (size_t e = 0; e < c.stages.size(); ++e) {
            ++all;
            // Counts wake against sleep over the whole recording: N1 scored as REM still agrees
            // here, but not in the stage count below.
            ws += (c.truth[e] > 0) == (c.stages[e] > 0) ? 1 : 0;
            if (c.night[e]) {
                ++nightEpochs;
                agree += c.truth[e] == c.stages[e] ? 1 : 0;
                // Rows are the true stage, columns the scored one, night epochs only; both must be
                // 0 to 4.
                ++confusion[c.truth[e]][c.stages[e]];
            }
            // REM is counted over all epochs, not just those inside a night, so its total can
            // differ from the REM row of the matrix.
            if (c.truth[e] == 4) {
                ++remTrue;
                remFound += c.stages[e] == 4 ? 1 : 0;
            }
        }
        // The lower bound of 1 on the divisors prints 0 % for a corner without night or REM epochs
        // instead of dividing by zero.
        std::printf("%-30s wake/sleep %5.1f %%  stages %5.1f %%  REM %5.1f %%  rows W..REM:", qPrintable(c.name),
                    100.0 * ws / all, 100.0 * agree / std::max(1L, nightEpochs), 100.0 * remFound / std::max(1L, remTrue));
        for (int r = 0; r < 5; ++r) {
            std::printf(" [");
            for (int k = 0; k < 5; ++k)
                std::printf("%ld%s", confusion[r][k], k < 4 ? " " : "");
            std::printf("]");
        }
        std::printf("\n");
    }
    return 0;
}
