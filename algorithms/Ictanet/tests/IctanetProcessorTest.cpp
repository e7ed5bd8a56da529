// Ictanet in the real engine through the processor interface: the session geometry and the
// probability rows on graphs of known outputs, the input montage, the marker scan, the refusals
// of init, and the designed network on the fixture tool's implant recordings.
#include "IctanetRig.h"

#include <fixturegen/Fixtures.h>
#include <fixturegen/ImplantSignal.h>
#include <ictanetdesign/DesignedNetwork.h>

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <functional>
#include <memory>

using namespace ictanetrig;

namespace {

constexpr int kS = 4; // samples per 0.5-s cycle at 8 Hz
constexpr int kC = 2; // cycles per 1-s unit

QJsonArray montage(std::initializer_list<std::initializer_list<const char*>> groups)
{
    QJsonArray out;
    for (const auto& g : groups) {
        QJsonArray group;
        for (const char* pair : g)
            group.append(QString::fromLatin1(pair));
        out.append(group);
    }
    return out;
}

// One referential column "A" against "R", the model montage A-R.
struct KnownModel
{
    std::unique_ptr<ResourceFile> graph;
    std::unique_ptr<ResourceFile> params;
    RunSpec spec;

    KnownModel(int units, int window, int delay, double gapSeconds, QJsonArray mont = montage({{"A-R"}}),
               std::vector<Channel> channels = {{"A", "R"}}, int groups = 1)
    {
        graph = std::make_unique<ResourceFile>("known.pb", knownOutputGraph(kS * kC, window, groups, 1));
        params = std::make_unique<ResourceFile>("known.json", parameterFile(delay, window, 1.0, mont));
        spec.channels = std::move(channels);
        spec.parameters = {{"ModelFile", graph->name()},
                           {"ModelParameterFile", params->name()},
                           {"UnitsPerTFSession", QString::number(units)},
                           {"MinSecondsPerGap", QString::number(gapSeconds)}};
    }
};

// Every sample of recording unit u (two cycles) holds value(u), in every column.
RunResult runUnits(const RunSpec& spec, int cycles, const std::function<float(int)>& value)
{
    return run(spec, cycles, [&](int n, std::vector<float>& block) { std::fill(block.begin(), block.end(), value(n / kC)); });
}

struct Marker
{
    double id;
    double begin; // cycles
    double end;
};

std::vector<Marker> markersOf(const RunResult& r)
{
    std::vector<Marker> out;
    for (const VigilarSeg& s : r.markers)
        out.push_back({s.Id.empty() ? -99.0 : s.Id[0], s.Begin.cycleNum + s.Begin.sampleOffset, s.End.cycleNum + s.End.sampleOffset});
    return out;
}

} // namespace

// C 2 at 0.5-s cycles, G 40, W 10, N 503: the first run after (U - D) C cycles, each window's
// probability published C times (G + i) C cycles after its run, the overlap carried over.
TEST(IctanetProcessor, SessionGeometryAndProbabilityRows)
{
    const int U = 512, W = 10, D = 9, G = 40, N = U - (W - 1);
    KnownModel m(U, W, D, 40.0);
    const int firstRun = (U - D) * kC - 1; // send index of the first run
    const int cycles = firstRun + 2 * N * kC + 200;
    auto unitValue = [](int u) { return u < 0 ? 0.0f : static_cast<float>(u + 1) / 1024.0f; };
    const RunResult r = runUnits(m.spec, cycles, unitValue);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    ASSERT_EQ(r.sends, cycles) << r.log.toStdString();
    ASSERT_EQ(static_cast<int>(r.probability.size()), cycles);
    EXPECT_TRUE(r.probLabels.contains(QLatin1String("Prob_sz"))) << r.probLabels.toStdString();
    EXPECT_EQ(r.markerSubType, QStringLiteral("VigilarParamBlockType1"));
    EXPECT_DOUBLE_EQ(r.markerBlock.maxSegmentDelay, U * kC * 0.5); // one session, 512 s
    EXPECT_EQ(r.markerBlock.samplesPerCycle, 1);

    int wrong = 0;
    for (int c = 0; c < cycles; ++c) {
        // Window w (counted over the whole recording) is the largest of its units, the last one:
        // recording unit w + W - 1 - D.
        float expected = 0.0f;
        if (c >= firstRun + G * kC) {
            const int w = (c - firstRun) / kC - G;
            expected = unitValue(w + W - 1 - D);
        }
        if (r.probability[static_cast<size_t>(c)] != expected && ++wrong < 5)
            ADD_FAILURE() << "cycle " << c << ": " << r.probability[static_cast<size_t>(c)] << " != " << expected;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(r.markers.empty()); // all below the threshold of 0.5 ... until unit 511
}
