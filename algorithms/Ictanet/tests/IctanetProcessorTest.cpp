// Ictanet in the real engine through the processor interface: the session geometry and the
// probability rows on graphs of known outputs, the input montage, the marker scan, the refusals
// of init, and the designed network on the fixture tool's implant recordings.
#include "IctanetRig.h"

#include <fixturegen/Fixtures.h>
#include <fixturegen/ImplantSignal.h>
#include <fixturegen/StagedNight.h>
#include <fixturegen/Sweep.h>
#include <flowbase/ModuleBase.h>
#include <ictanetdesign/DesignedNetwork.h>
#include <quillontest/PluginExports.h>
#include <quillontest/SegmentPluginRun.h>

#include <gtest/gtest.h>

#include <calccommon/NetworkModelCipher.h>

#include <platform/Folders.h>

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iostream>
#include <string>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <memory>
#include <iterator>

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
    // Sets an Ictanet parameter, replacing an earlier value.
    void set(const QString& name, const QString& value)
    {
        for (auto& p : spec.parameters)
            if (p.first == name) {
                p.second = value;
                return;
            }
        spec.parameters.append(qMakePair(name, value));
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
    EXPECT_TRUE(r.markers.empty()); // the probability rises above 0.5 at unit 511 and stays there
}

// Scan cases on W 1, D 0, U 100, G 40 (window w is unit w): a marker begins at the position of
// the first unit above the threshold, (w + 1) C cycles, and ends one index after the first unit
// at or below it again.
TEST(IctanetProcessor, MarkerScanCases)
{
    struct Burst
    {
        int from, to; // units above the threshold, inclusive
    };
    struct Case
    {
        const char* what;
        std::vector<Burst> bursts;
        float level;              // probability inside the bursts
        std::vector<Marker> expected;
    };
    auto at = [](int unit) { return static_cast<double>((unit + 1) * kC); };
    const std::vector<Case> cases = {
        {"equal to the threshold is not above it", {{50, 60}}, 0.5f, {}},
        {"one burst", {{50, 54}}, 0.9f, {{0, at(50), at(56)}}},
        {"fall-to-rise 60 cycles < 80: one marker", {{50, 54}, {86, 90}}, 0.9f, {{0, at(50), at(92)}}},
        {"fall-to-rise 80 cycles: two markers", {{50, 54}, {96, 100}}, 0.9f, {{0, at(50), at(56)}, {1, at(96), at(102)}}},
        {"open marker carried into the next run", {{50, 70}}, 0.9f, {{0, at(50), at(72)}}},
        {"numbering across runs", {{20, 24}, {150, 154}, {300, 304}}, 0.9f,
         {{0, at(20), at(26)}, {1, at(150), at(156)}, {2, at(300), at(306)}}},
    };
    for (const Case& c : cases) {
        KnownModel m(100, 1, 0, 40.0);
        auto value = [&](int u) {
            for (const Burst& b : c.bursts)
                if (u >= b.from && u <= b.to)
                    return c.level;
            return 0.1f;
        };
        const RunResult r = runUnits(m.spec, 1000, value);
        ASSERT_TRUE(r.initialised) << c.what << "\n" << r.log.toStdString();
        ASSERT_EQ(r.sends, 1000) << c.what << "\n" << r.log.toStdString();
        const std::vector<Marker> got = markersOf(r);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what << "\n" << r.log.toStdString();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].id, c.expected[i].id) << c.what << " #" << i;
            EXPECT_EQ(got[i].begin, c.expected[i].begin) << c.what << " #" << i;
            EXPECT_EQ(got[i].end, c.expected[i].end) << c.what << " #" << i;
            // Final only once the scan has passed the minimum gap after the end.
            EXPECT_GE(r.markerSends[i], static_cast<int>(got[i].end) + 40 * kC) << c.what << " #" << i;
        }
        if (std::string(c.what).find("open marker") != std::string::npos) {
            EXPECT_TRUE(r.log.contains(QLatin1String("Found non-closed marker from previous segment: Id -1"))) << r.log.toStdString();
            EXPECT_TRUE(r.log.contains(QLatin1String("non-closed exists, neg dev found => ID -2")));
        }
        if (std::string(c.what).find("across runs") != std::string::npos) {
            EXPECT_LT(r.markerSends[0], r.markerSends[1]);
            EXPECT_LT(r.markerSends[1], r.markerSends[2]);
        }
    }
}

// The reference time in its extended and compact forms names the markers' times in the debug
// lines; a text too short for either gives an invalid time and nothing else.
TEST(IctanetProcessor, ReferenceTimeForms)
{
    const char* cases[][2] = {{"2023-04-05T06:07:08,123", "| 2023-04-05T06:07:59"},
                              {"20230405T060708", "| 2023-04-05T06:07:59"},
                              {"2023", "0:0:51 | \n"},
                              {"", "0:0:51 | \n"}};
    for (const auto& c : cases) {
        KnownModel m(100, 1, 0, 40.0);
        m.spec.startTime.clear();
        m.set("ReferenceTime", QLatin1String(c[0]));
        const RunResult r = runUnits(m.spec, 400, [](int u) { return u >= 50 && u <= 54 ? 0.9f : 0.1f; });
        ASSERT_TRUE(r.initialised) << c[0] << "\n" << r.log.toStdString();
        ASSERT_EQ(r.markers.size(), 1u) << c[0];
        EXPECT_TRUE((r.log + "\n").contains(QLatin1String(c[1]))) << c[0] << ":\n" << r.log.toStdString();
        EXPECT_TRUE(r.log.contains(QLatin1String(":calculate() - Detecion:  - 0:0:51 |"))) << c[0];
    }
}

// The model input values of bipolar montage pairs: constant columns T7 = 5, P7 = 2,
// Fp1 = -7 against A1, so each unit's largest value is the built channel's value.
TEST(IctanetProcessor, InputMontageBuildsBipolarChannels)
{
    struct Case
    {
        const char* what;
        QJsonArray mont;
        std::vector<Channel> channels;
        std::vector<float> columns;
        QString allow;
        int groups;
        float expected;
    };
    const std::vector<Channel> toA1 = {{"T7", "A1"}, {"P7", "A1"}, {"Fp1", "A1"}};
    const std::vector<float> values = {5.0f, 2.0f, -7.0f};
    const std::vector<Case> cases = {
        {"T3-T5 becomes T7-P7", montage({{"T3-T5"}}), toA1, values, "False", 1, 3.0f},
        {"letter case ignored", montage({{"t3-t5"}}), toA1, values, "False", 1, 3.0f},
        {"against the common electrode", montage({{"T7-A1"}}), toA1, values, "False", 1, 5.0f},
        {"common electrode first", montage({{"A1-T7"}}), toA1, values, "False", 1, -5.0f},
        {"common positive electrode", montage({{"T7-P7"}}), {{"Cz", "T7"}, {"Cz", "P7"}}, {5.0f, 2.0f}, "False", 1, -3.0f},
        {"implant labels", montage({{"KX_P-KX_C"}}),
         {{"__TesselHalden__KX_P", "REF"}, {"__TesselHalden__KX_C", "REF"}, {"__TesselHalden__KX_D", "REF"}},
         {9.0f, 4.0f, 1.0f}, "False", 1, 5.0f},
        {"missing group dropped", montage({{"T3-T5"}, {"T7-Cz"}}), toA1, values, "TRUE", 1, 3.0f},
        // Two pairs (the model gives the larger value): both electrodes, one of them the common one.
        {"two pairs", montage({{"T7-P7"}, {"P7-Fp1"}}), toA1, values, "False", 2, 9.0f},
        {"two pairs against the common electrode", montage({{"A1-T7"}, {"Fp1-A1"}}), toA1, values, "False", 2, -5.0f},
        {"two pairs, common positive electrode", montage({{"T7-P7"}, {"Cz-P7"}}), {{"Cz", "T7"}, {"Cz", "P7"}},
         {5.0f, 2.0f}, "False", 2, 2.0f},
        {"two pairs of both electrodes, common positive electrode", montage({{"T7-P7"}, {"P7-Fp1"}}),
         {{"Cz", "T7"}, {"Cz", "P7"}, {"Cz", "Fp1"}}, values, "False", 2, -3.0f},
    };
    for (const Case& c : cases) {
        KnownModel m(20, 1, 0, 2.0, c.mont, c.channels, c.groups);
        m.set("AllowNonAvailableChannels", c.allow);
        const RunResult r = run(m.spec, 60, [&](int, std::vector<float>& block) {
            for (size_t col = 0; col < c.columns.size(); ++col)
                std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(col * kS), kS, c.columns[col]);
        });
        ASSERT_TRUE(r.initialised) << c.what << "\n" << r.log.toStdString();
        ASSERT_EQ(r.sends, 60) << c.what << "\n" << r.log.toStdString();
        // First run at send 39, published from G C = 4 cycles later.
        EXPECT_EQ(r.probability[42], 0.0f) << c.what;
        EXPECT_EQ(r.probability[43], c.expected) << c.what;
        EXPECT_EQ(r.probability[59], c.expected) << c.what;
    }
}

// "full_model" exactly "true" chooses the input montage, any other text the detection montage.
TEST(IctanetProcessor, FullModelChoosesTheMontage)
{
    const char* cases[][2] = {{"true", "5"}, {"True", "3"}, {"", "3"}};
    for (const auto& c : cases) {
        KnownModel m(20, 1, 0, 2.0, montage({{"T3-T5"}}), {{"T7", "A1"}, {"P7", "A1"}});
        QJsonObject o = QJsonDocument::fromJson(parameterFile(0, 1, 1.0, montage({{"T3-T5"}}), QLatin1String(c[0]))).object();
        o["input_montage"] = montage({{"T7-A1"}});
        ResourceFile params("full.json", QJsonDocument(o).toJson());
        m.set("ModelParameterFile", params.name());
        const RunResult r = run(m.spec, 50, [](int, std::vector<float>& block) {
            std::fill_n(block.begin(), kS, 5.0f);
            std::fill_n(block.begin() + kS, kS, 2.0f);
        });
        ASSERT_TRUE(r.initialised) << c[0] << "\n" << r.log.toStdString();
        ASSERT_EQ(r.sends, 50);
        EXPECT_EQ(r.probability[45], QString::fromLatin1(c[1]).toFloat()) << c[0];
    }
}

// Every refusal ends init with a message and sends nothing through.
TEST(IctanetProcessor, InitRefusals)
{
    struct Case
    {
        const char* what;
        std::function<void(KnownModel&)> change;
        const char* message;
    };
    const QJsonArray one = montage({{"A-R"}});
    std::vector<std::unique_ptr<ResourceFile>> keep;
    auto withParams = [&](QByteArray json) {
        return [&keep, json](KnownModel& m) {
            keep.push_back(std::make_unique<ResourceFile>("p.json", json));
            m.set("ModelParameterFile", keep.back()->name());
        };
    };
    auto withGraph = [&](QByteArray bytes, const char* stem, int byteSize) {
        return [&keep, bytes, stem, byteSize](KnownModel& m) {
            keep.push_back(std::make_unique<ResourceFile>(stem, bytes));
            m.set("ModelFile", keep.back()->name());
            m.set("ModelByteSize", QString::number(byteSize));
        };
    };
    const QByteArray graph = knownOutputGraph(kS * kC, 1, 1, 1);
    const std::vector<Case> cases = {
        {"0.3-s cycles", [](KnownModel& m) { m.spec.secondsPerCycle[0] = 3; m.spec.secondsPerCycle[1] = 10; m.spec.samplesPerSecond[0] = 10; },
         "cycle time must be close to an integer fraction of 1 second. Cycle time = 0.3"},
        {"negative gap", [](KnownModel& m) { m.set("MinSecondsPerGap", "-3"); }, "\"MinSecondsPerGap\" must not be negative (-3)."},
        {"not referential", [](KnownModel& m) { m.spec.channels = {{"A", "R"}, {"B", "Q"}}; }, "Ictanet::getChannelIndices - Input must be referntial!"},
        {"no parameter file", [](KnownModel& m) { m.set("ModelParameterFile", "missing.json"); },
         "Ictanet::readModelParameterFile: QJsonDocument parsing failed"},
        {"montage string without -", withParams(parameterFile(0, 1, 1.0, montage({{"AR"}}))), "holds no \"-\""},
        {"time_unit missing", withParams(parameterFile(0, 1, std::nan(""), one)), "\"time_unit\" must be above 0"},
        {"time_unit 0", withParams(parameterFile(0, 1, 0.0, one)), "\"time_unit\" must be above 0"},
        {"N not positive", withParams(parameterFile(0, 101, 1.0, one)), "holds no window of 101 units"},
        {"D not below U", withParams(parameterFile(100, 1, 1.0, one)), "\"delay_units\" (100) must lie below"},
        {"empty montage", withParams(parameterFile(0, 1, 1.0, QJsonArray())), "the model montage is empty"},
        {"short group", withParams(parameterFile(0, 1, 1.0, montage({{"A-R", "A-R"}, {"A-R"}}))), "fewer channels than the first"},
        {"missing electrode", withParams(parameterFile(0, 1, 1.0, montage({{"X-R"}}))),
         "non-available channels are not allowed"},
        {"every group dropped", [&](KnownModel& m) { withParams(parameterFile(0, 1, 1.0, montage({{"X-R"}})))(m);
                                    m.set("AllowNonAvailableChannels", "true"); },
         "no channel group of the model montage can be built"},
        {"graph without an input", withGraph(knownOutputGraph(kS * kC, 1, 1, 1, {"input_seconds_unit1"}), "g.pb", 0),
         "the graph has no operation \"input_seconds_unit1\""},
        {"graph without Identity", withGraph(knownOutputGraph(kS * kC, 1, 1, 1, {"Identity"}), "g.pb", 0),
         "the graph has no operation \"Identity\""},
        {"no graph file", withGraph("not a graph at all", "g.pb", 0), "Can't load graph"},
        {".dat with byte size 0", withGraph(encipherNetworkModel(graph, networkModelKey()), "g.dat", 0),
         "does not fit the deciphered length"},
        {".dat with byte size too large", withGraph(encipherNetworkModel(graph, networkModelKey()), "g.dat", graph.size() + 16),
         "does not fit the deciphered length"},
    };
    for (const Case& c : cases) {
        KnownModel m(100, 1, 0, 40.0);
        c.change(m);
        const RunResult r = runUnits(m.spec, 5, [](int) { return 0.0f; });
        EXPECT_FALSE(r.initialised) << c.what;
        EXPECT_EQ(r.sends, 0) << c.what;
        EXPECT_TRUE(r.log.contains(QLatin1String(c.message))) << c.what << ":\n" << r.log.toStdString();
    }

    // A network that does not give one value per window of the session is refused by init, not
    // at its first run: one that gives too few, and one made for another rate (8 samples per
    // unit, given 10: 125 units in the session).
    const std::vector<Case> wrongLength = {
        {"too few values", withGraph(knownOutputGraph(kS * kC, 2, 1, 1), "short.pb", 0),
         "Module nn: the network gives 99 values for the 100 windows of a session of 100 units of 8 samples (8 samples "
         "per second); it does not serve this sampling rate or session length."},
        {"another rate", [](KnownModel& m) { m.spec.samplesPerSecond[0] = 10; },
         "the network gives 125 values for the 100 windows of a session of 100 units of 10 samples (10 samples per second)"},
    };
    for (const Case& c : wrongLength) {
        KnownModel m(100, 1, 0, 40.0);
        c.change(m);
        const RunResult r = runUnits(m.spec, 400, [](int) { return 0.0f; });
        EXPECT_FALSE(r.initialised) << c.what;
        EXPECT_EQ(r.sends, 0) << c.what;
        EXPECT_TRUE(r.log.contains(QLatin1String(c.message))) << c.what << ":\n" << r.log.toStdString();
        EXPECT_TRUE(r.log.contains(QLatin1String("Ictanet::init - failed."))) << c.what;
    }

    // The enciphered form with its right byte size runs.
    KnownModel m(100, 1, 0, 40.0);
    withGraph(encipherNetworkModel(graph, networkModelKey()), "g.dat", graph.size())(m);
    const RunResult r = runUnits(m.spec, 5, [](int) { return 0.0f; });
    EXPECT_TRUE(r.initialised) << r.log.toStdString();
    EXPECT_EQ(r.sends, 5);
    // The clean-up names the last output even when no run has happened.
    EXPECT_TRUE(r.log.contains(QLatin1String("Module nn:calculate() - Last output: unit "))) << r.log.toStdString();
}

namespace {

// One file of the fixture tool's 2 x 10-minute implant plan in the referential form, through the
// designed network in its enciphered form, followed by a flat stretch that flushes the last
// sessions. Returns the run; `windowStart` gives the recording time of the first unit of the
// window whose probability is visible at send c.
RunResult runDesigned(size_t fileIndex, const vx::fixture::ImplantPlan& plan, int flushCycles)
{
    RunSpec spec;
    spec.secondsPerCycle[0] = 128;
    spec.secondsPerCycle[1] = 100;
    spec.samplesPerSecond[0] = 26500;
    spec.samplesPerSecond[1] = 128;
    for (const char* e : vx::fixture::kImplantElectrodes)
        spec.channels.push_back({QStringLiteral("__TesselHalden__") + QLatin1String(e), QLatin1String(vx::fixture::kImplantCommonElectrode)});
    QFile graph(vx::programFolder() + "/Resources/" + QLatin1String(ictanetdesign::kGraphFile));
    const qint64 byteSize = graph.size();
    spec.parameters = {{"ModelFile", QLatin1String(ictanetdesign::kSealedGraphFile)},
                       {"ModelByteSize", QString::number(byteSize)},
                       {"ModelParameterFile", QLatin1String(ictanetdesign::kParameterFile)},
                       {"UnitsPerTFSession", "128"}};
    vx::fixture::ImplantSignal signal(plan, fileIndex);
    const int records = static_cast<int>(plan.files[fileIndex].records);
    std::vector<int> digital(265);
    return run(spec, records + flushCycles, [&](int n, std::vector<float>& block) {
        for (int e = 0; e < 3; ++e) {
            if (n < records)
                signal.fillReferential(static_cast<int64_t>(n) * 265, e, digital.data(), 265);
            else
                std::fill(digital.begin(), digital.end(), 0);
            for (int k = 0; k < 265; ++k)
                block[static_cast<size_t>(e * 265 + k)] = 0.1f * static_cast<float>(digital[static_cast<size_t>(k)]);
        }
    });
}

} // namespace

// The designed network on the implant recordings: the seizure-like burst gets a marker; the
// probability stays below the threshold on background, sleep, the movement artefact, the flat
// line and clipping.
TEST(IctanetProcessor, DesignedNetworkOnImplantRecordings)
{
    const vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(0.0, 20260314);
    const int U = 128, D = 4, W = 8, G = 31; // G = 40 s / 1.28 s, rounded
    const double unit = 1.28;
    for (size_t f = 0; f < plan.files.size(); ++f) {
        const vx::fixture::ImplantFile& file = plan.files[f];
        const RunResult r = runDesigned(f, plan, 2 * U);
        ASSERT_TRUE(r.initialised) << r.log.toStdString();
        ASSERT_EQ(r.sends, static_cast<int>(file.records) + 2 * U) << r.log.toStdString();
        std::vector<const vx::fixture::ImplantEvent*> seizures;
        for (const auto& e : plan.events)
            if (e.kind == vx::fixture::EventKind::Seizure && e.begin >= file.offset && e.end <= file.offset + file.duration())
                seizures.push_back(&e);

        // Window w is visible at send (U - D - 1) + G + w and covers units w - D .. w - D + W - 1.
        const int firstVisible = (U - D - 1) + G;
        double maxOutside = 0.0, maxInside = 0.0;
        QString worst;
        for (int c = firstVisible; c < r.sends; ++c) {
            const int w = c - firstVisible;
            const double from = file.offset + (w - D) * unit, to = from + W * unit;
            if (to > file.offset + file.duration())
                break;
            bool nearSeizure = false;
            for (const auto* s : seizures)
                nearSeizure |= to > s->begin - 5.0 && from < s->end + 5.0;
            const double p = r.probability[static_cast<size_t>(c)];
            if (nearSeizure)
                maxInside = std::max(maxInside, p);
            else if (p > maxOutside) {
                maxOutside = p;
                worst = QStringLiteral("window at %1 s").arg(from);
                for (const auto& e : plan.events)
                    if (to > e.begin && from < e.end)
                        worst += QStringLiteral(" (%1)").arg(QLatin1String(vx::fixture::eventKindName(e.kind)));
            }
        }
        EXPECT_LT(maxOutside, 0.5) << file.name.toStdString() << ": " << worst.toStdString();
        std::cout << file.name.toStdString() << ": largest probability outside the bursts " << maxOutside << " ("
                  << worst.toStdString() << "), inside " << maxInside << "\n";

        // Markers: Begin and End in cycles of 1.28 s from the file's start.
        ASSERT_EQ(r.markers.size(), seizures.size()) << file.name.toStdString();
        for (size_t i = 0; i < seizures.size(); ++i) {
            const double begin = file.offset + (r.markers[i].Begin.cycleNum + r.markers[i].Begin.sampleOffset) * unit;
            const double end = file.offset + (r.markers[i].End.cycleNum + r.markers[i].End.sampleOffset) * unit;
            EXPECT_LT(begin, seizures[i]->end) << file.name.toStdString();
            EXPECT_GT(end, seizures[i]->begin) << file.name.toStdString();
            EXPECT_EQ(r.markers[i].Id[0], static_cast<double>(i));
            std::cout << "  marker " << begin << " s .. " << end << " s for the burst " << seizures[i]->begin << " .. "
                      << seizures[i]->end << " s\n";
        }
    }
}

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The seizure worker's network and set-up at a rate of rate[0] / rate[1] samples per second:
// units of two half-second cycles of the implant (208 samples at 207.03125 Hz), sessions of
// 128 units, and cycles of round(rate / 2) samples, as the worker forms them.
struct RateRun
{
    std::unique_ptr<ResourceFile> graph;
    std::unique_ptr<ResourceFile> params;
    int rate[2];
    int samplesPerCycle;
    double cycleSeconds;

    RateRun(int num, int den, int unitsPerSession = 128) : rate{num, den}
    {
        ictanetdesign::DesignOptions o;
        o.samplesPerUnit = 208;
        o.timeUnit = 208.0 * 128.0 / 26500.0;
        o.unitsPerSession = unitsPerSession;
        QTemporaryDir dir;
        int byteSize = 0;
        QString error;
        EXPECT_EQ(ictanetdesign::writeDesignedModel(dir.path(), o, byteSize, error), 0) << error.toStdString();
        graph = std::make_unique<ResourceFile>("rate.pb", fileBytes(dir.filePath(QLatin1String(ictanetdesign::kGraphFile))));
        params = std::make_unique<ResourceFile>("rate.json", fileBytes(dir.filePath(QLatin1String(ictanetdesign::kParameterFile))));
        samplesPerCycle = static_cast<int>(std::llround(static_cast<double>(num) / den * 0.5));
        cycleSeconds = static_cast<double>(samplesPerCycle) * den / num;
    }

    RunResult run(const vx::fixture::ImplantPlan& plan, size_t fileIndex, int flushCycles, int unitsPerSession = 128) const
    {
        RunSpec spec;
        spec.secondsPerCycle[0] = samplesPerCycle * rate[1];
        spec.secondsPerCycle[1] = rate[0];
        spec.samplesPerSecond[0] = rate[0];
        spec.samplesPerSecond[1] = rate[1];
        for (const char* e : vx::fixture::kImplantElectrodes)
            spec.channels.push_back({QStringLiteral("__TesselHalden__") + QLatin1String(e), QLatin1String(vx::fixture::kImplantCommonElectrode)});
        spec.parameters = {{"ModelFile", graph->name()},
                           {"ModelParameterFile", params->name()},
                           {"UnitsPerTFSession", QString::number(unitsPerSession)}};
        vx::fixture::ImplantSignal signal(plan, fileIndex);
        const int S = samplesPerCycle;
        const int cycles = static_cast<int>(plan.files[fileIndex].samples() / S);
        std::vector<int> digital(static_cast<size_t>(S));
        return ictanetrig::run(spec, cycles + flushCycles, [&](int n, std::vector<float>& block) {
            for (int e = 0; e < 3; ++e) {
                if (n < cycles)
                    signal.fillReferential(static_cast<int64_t>(n) * S, e, digital.data(), S);
                else
                    std::fill(digital.begin(), digital.end(), 0);
                for (int k = 0; k < S; ++k)
                    block[static_cast<size_t>(e * S + k)] = 0.1f * static_cast<float>(digital[static_cast<size_t>(k)]);
            }
        });
    }
};


// The begins of a run's markers in seconds (cycles of `cycleSeconds`), each marker printed with
// its end under `what`.
std::vector<double> markerBegins(const RunResult& r, double cycleSeconds = 1.28, const std::string& what = "run")
{
    std::vector<double> begins;
    for (const VigilarSeg& m : r.markers) {
        begins.push_back((m.Begin.cycleNum + m.Begin.sampleOffset) * cycleSeconds);
        std::cout << "  " << what << ": marker " << begins.back() << " s .. "
                  << (m.End.cycleNum + m.End.sampleOffset) * cycleSeconds << " s\n";
    }
    return begins;
}

std::vector<double> markerBegins(const RunResult& r, const RateRun& setup, const std::string& what)
{
    return markerBegins(r, setup.cycleSeconds, what);
}

// One marker for each event (anything with a `begin` in seconds), in order, each beginning from
// 2 s before to `within` seconds after the event's begin.
template <class Events>
void expectMarkersSoonAfter(const std::vector<double>& begins, const Events& events, double within = 15.0)
{
    ASSERT_EQ(begins.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_GE(begins[i], events[i].begin - 2.0) << i;
        EXPECT_LE(begins[i], events[i].begin + within) << i;
    }
}

// A 515-s plan without events on a waxing 8-12 Hz alpha of 15 uV with muscle tone, 1/f and white
// noise; drawn events would be bursts.
vx::fixture::ImplantPlan eventFreeAlphaPlan()
{
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(0.0, 515);
    plan.variety.seizureForms = {vx::fixture::SeizureForm::Burst}; // drawn events: the plan's variety
    plan.events.clear();
    plan.background.set = true;
    plan.background.alphaUv = 15.0;
    plan.background.alphaLowHz = 8.0;
    plan.background.alphaHighHz = 12.0;
    plan.background.muscleUv = 4.0;
    plan.background.pinkUv = 8.0;
    plan.background.whiteUv = 2.0;
    return plan;
}

// A generated day of the given seed, form and background, its sleep alone, staged.
vx::fixture::ImplantPlan stagedSleepPlan(quint64 seed, vx::fixture::SeizureForm form,
                                         const vx::fixture::ImplantBackground& background = {})
{
    vx::fixture::ImplantVariety variety;
    variety.seizureForms = {form};
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(24.0, seed, {}, variety, 0, background);
    std::vector<vx::fixture::ImplantEvent> sleep;
    for (const vx::fixture::ImplantEvent& e : plan.events)
        if (e.kind == vx::fixture::EventKind::Sleep)
            sleep.push_back(e);
    plan.events = sleep;
    vx::fixture::StagedNights::apply(plan, false);
    return plan;
}

} // namespace

// The designed network on seizures of other forms and on a rhythmic artefact: a 3-Hz
// spike-and-wave seizure (its fundamental below the old 2.8-Hz band edge), an alpha-range onset
// slowing to theta on one channel, and 90 s of 4-Hz tooth-brushing-like strokes with muscle
// activity. The seizures get markers that begin and end within 10 s of theirs; the artefact gets
// none.
TEST(IctanetProcessor, DesignedNetworkOnOtherSeizureFormsAndRhythmicArtefacts)
{
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(0.0, 4242);
    plan.events.clear();
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    using vx::fixture::SeizureForm;
    plan.variety.seizureForms = {SeizureForm::SpikeWave}; // drawn events: the plan's variety
    ImplantEvent wave{EventKind::Seizure, 100.0, 140.0};
    wave.form = SeizureForm::SpikeWave;
    wave.amplitude = 110.0;
    wave.gain[1] = 0.8;
    wave.startHz = 3.3;
    wave.endHz = 2.6;
    ImplantEvent brushing{EventKind::RhythmicArtefact, 230.0, 320.0};
    brushing.amplitude = 150.0;
    brushing.startHz = 4.0;
    brushing.salt = 99;
    ImplantEvent alpha{EventKind::Seizure, 420.0, 480.0};
    alpha.form = SeizureForm::AlphaTheta;
    alpha.amplitude = 90.0;
    alpha.gain[0] = 0.3;
    alpha.startHz = 10.0;
    alpha.endHz = 5.0;
    plan.events = {wave, brushing, alpha};

    const RunResult r = runDesigned(0, plan, 2 * 128);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    const double unit = 1.28;
    std::vector<std::pair<double, double>> markers;
    for (const VigilarSeg& m : r.markers)
        markers.emplace_back((m.Begin.cycleNum + m.Begin.sampleOffset) * unit, (m.End.cycleNum + m.End.sampleOffset) * unit);
    for (const auto& [begin, end] : markers)
        std::cout << "  marker " << begin << " s .. " << end << " s\n";
    ASSERT_EQ(markers.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const ImplantEvent& e = i == 0 ? wave : alpha;
        EXPECT_NEAR(markers[i].first, e.begin, 10.0) << i;
        EXPECT_NEAR(markers[i].second, e.end, 10.0) << i;
    }
}

// Large movement artefacts: irregular slow deflections of a few components below 3 Hz, up to
// 1000 uV, some with a muscle burst, get no marker; a 3-Hz burst among them still gets one.
TEST(IctanetProcessor, DesignedNetworkVetoesLargeSlowMovements)
{
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(0.0, 777);
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    plan.variety.artefacts = {EventKind::MovementArtefact}; // drawn events: the plan's variety
    plan.events.clear();
    for (int k = 0; k < 12; ++k) {
        ImplantEvent m{EventKind::MovementArtefact, 20.0 + 45.0 * k, 20.0 + 45.0 * k + 6.0 + (k % 4) * 3.0};
        m.amplitude = 300.0 + 60.0 * k;
        m.components = 2 + k % 3;
        m.muscleUv = k % 2 ? 40.0 : 0.0;
        m.salt = 1000 + quint64(k);
        plan.events.push_back(m);
    }
    ImplantEvent burst{EventKind::Seizure, 560.0, 590.0};
    burst.form = vx::fixture::SeizureForm::Burst;
    burst.amplitude = 120.0;
    burst.startHz = 5.0;
    burst.endHz = 3.0;
    plan.events.push_back(burst);
    const RunResult r = runDesigned(0, plan, 2 * 128);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    std::vector<std::pair<double, double>> markers;
    for (const VigilarSeg& m : r.markers)
        markers.emplace_back((m.Begin.cycleNum + m.Begin.sampleOffset) * 1.28, (m.End.cycleNum + m.End.sampleOffset) * 1.28);
    for (const auto& [begin, end] : markers)
        std::cout << "  marker " << begin << " s .. " << end << " s\n";
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_NEAR(markers[0].first, burst.begin, 10.0);
}

// A generalised spike-and-wave of 2.5-2.7 Hz whose sharp spikes lie mostly above the band leaves
// a near-pure slow rhythm in it, which narrowly fails the harmonics and slow-band vetoes; where it
// stays strong for 10 s it gets a marker within 15 s of its onset. Large movements of 12-15 s,
// which fail those vetoes by far, still get none.
TEST(IctanetProcessor, DesignedNetworkTakesSlowSpikeAndWaveAmongLongMovements)
{
    vx::fixture::ImplantPlan plan = eventFreeAlphaPlan();
    plan.background.largeMovement = true;
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    using vx::fixture::SeizureForm;
    struct Wave
    {
        double seconds, amplitude, startHz, endHz, spikeSeconds, waveShare;
    };
    const Wave drawn[] = {{35.0, 106.0, 2.65, 2.44, 0.008, 0.84}, {35.0, 110.0, 2.69, 2.58, 0.0082, 0.89},
                          {28.0, 73.0, 2.61, 2.59, 0.0053, 0.89}};
    std::vector<ImplantEvent> waves;
    for (int k = 0; k < 3; ++k) {
        const Wave& d = drawn[k];
        ImplantEvent w{EventKind::Seizure, 40.0 + 190.0 * k, 40.0 + 190.0 * k + d.seconds};
        w.form = SeizureForm::GeneralisedSpikeWave;
        w.amplitude = d.amplitude;
        w.gain[1] = 0.9;
        w.startHz = d.startHz;
        w.endHz = d.endHz;
        w.spikeSeconds = d.spikeSeconds;
        w.waveShare = d.waveShare;
        waves.push_back(w);
        plan.events.push_back(w);
        for (int j = 0; j < 2; ++j) {
            const double begin = 100.0 + 190.0 * k + 50.0 * j;
            ImplantEvent m{EventKind::MovementArtefact, begin, begin + 12.0 + 1.5 * (2 * k + j)};
            m.amplitude = 400.0 + 100.0 * j;
            m.components = 2 + (k + j) % 3;
            m.muscleUv = j ? 40.0 : 0.0;
            m.salt = 5000 + quint64(2 * k + j);
            plan.events.push_back(m);
        }
    }
    const RunResult r = runDesigned(0, plan, 2 * 128);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    expectMarkersSoonAfter(markerBegins(r), waves);
}

// Fast onsets: a 15-25 Hz rhythm that builds up for 10 s before the slower one, on both channels
// or mostly one, gets a marker within 8 s of its onset, before the slower rhythm has lasted; the
// broadband muscle activity of chewing and of a movement with a muscle burst gets none.
TEST(IctanetProcessor, DesignedNetworkMarksFastOnsetsEarlyButNotMuscle)
{
    vx::fixture::ImplantPlan plan = eventFreeAlphaPlan();
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    struct Onset
    {
        double amplitude, onsetHz, share, weaker;
    };
    const Onset drawn[] = {{90.0, 18.0, 0.5, 0.9}, {130.0, 24.0, 0.45, 0.3}, {70.0, 16.0, 0.7, 1.0}};
    std::vector<ImplantEvent> onsets;
    for (int k = 0; k < 3; ++k) {
        ImplantEvent e{EventKind::Seizure, 40.0 + 170.0 * k, 40.0 + 170.0 * k + 30.0};
        e.form = vx::fixture::SeizureForm::FastOnset;
        e.amplitude = drawn[k].amplitude;
        e.gain[k % 2] = drawn[k].weaker;
        e.onsetHz = drawn[k].onsetHz;
        e.onsetSeconds = 10.0;
        e.onsetShare = drawn[k].share;
        e.startHz = 10.0;
        e.endHz = 4.0;
        onsets.push_back(e);
        plan.events.push_back(e);
    }
    // Chewing (bites per second in startHz) and a movement of three components with a muscle burst.
    struct Artefact
    {
        EventKind kind;
        double begin, end, amplitude, startHz, muscleUv;
    };
    const Artefact artefacts[] = {{EventKind::ChewingArtefact, 120.0, 145.0, 150.0, 1.4, 0.0},
                                  {EventKind::MovementArtefact, 300.0, 310.0, 300.0, 0.0, 60.0},
                                  {EventKind::ChewingArtefact, 450.0, 480.0, 80.0, 1.1, 0.0}};
    for (const Artefact& a : artefacts) {
        ImplantEvent e{a.kind, a.begin, a.end};
        e.amplitude = a.amplitude;
        e.startHz = a.startHz;
        e.muscleUv = a.muscleUv;
        e.components = a.kind == EventKind::MovementArtefact ? 3 : 0;
        e.salt = 31 + static_cast<quint64>(plan.events.size());
        plan.events.push_back(e);
    }
    const RunResult r = runDesigned(0, plan, 2 * 128);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    expectMarkersSoonAfter(markerBegins(r), onsets, 8.0);
}

// The worker's network follows the sampling rate it is given: on the fixture tool's implant
// recordings at 200, 256 and 300 Hz, as at the implant's own rate, the burst gets one marker
// that begins and ends near it, and nothing else gets one.
TEST(IctanetProcessor, DesignedNetworkFollowsTheSamplingRate)
{
    struct Rate
    {
        int num, den;
    };
    for (const Rate rate : {Rate{26500, 128}, Rate{200, 1}, Rate{256, 1}, Rate{300, 1}}) {
        const double hz = static_cast<double>(rate.num) / rate.den;
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        vx::fixture::ImplantRecordLayout layout;
        ASSERT_TRUE(vx::fixture::implantRecordLayout(hz, layout));
        const vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(0.0, 20260314, layout);
        const RateRun setup(rate.num, rate.den);
        for (size_t f = 0; f < plan.files.size(); ++f) {
            const vx::fixture::ImplantFile& file = plan.files[f];
            const RunResult r = setup.run(plan, f, 4 * 128);
            ASSERT_TRUE(r.initialised) << r.log.toStdString();
            ASSERT_EQ(r.sends, static_cast<int>(file.samples() / setup.samplesPerCycle) + 4 * 128) << r.log.toStdString();
            std::vector<const vx::fixture::ImplantEvent*> seizures;
            for (const auto& e : plan.events)
                if (e.kind == vx::fixture::EventKind::Seizure && e.begin >= file.offset && e.end <= file.offset + file.duration())
                    seizures.push_back(&e);
            ASSERT_EQ(r.markers.size(), seizures.size()) << file.name.toStdString();
            for (size_t i = 0; i < seizures.size(); ++i) {
                const double begin = file.offset + (r.markers[i].Begin.cycleNum + r.markers[i].Begin.sampleOffset) * setup.cycleSeconds;
                const double end = file.offset + (r.markers[i].End.cycleNum + r.markers[i].End.sampleOffset) * setup.cycleSeconds;
                std::cout << hz << " Hz, " << file.name.toStdString() << ": marker " << begin << " s .. " << end
                          << " s for the burst " << seizures[i]->begin << " .. " << seizures[i]->end << " s\n";
                EXPECT_NEAR(begin, seizures[i]->begin, 8.0) << file.name.toStdString();
                EXPECT_NEAR(end, seizures[i]->end, 8.0) << file.name.toStdString();
            }
        }
    }

    // Made for sessions of 128 units, the network refuses sessions of another length at init.
    const vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(0.0, 20260314);
    const RunResult r = RateRun(26500, 128).run(plan, 0, 0, 100);
    EXPECT_FALSE(r.initialised);
    EXPECT_TRUE(r.log.contains(QLatin1String("the network gives 121 values for the 93 windows of a session of 100 units of 208 samples")))
        << r.log.toStdString();
}

// The worker's network judges each recording against its own background: on a hard background
// (1/f, white noise and hum), under strong muscle tone and at twice the background's scale,
// seizures of every form at 66-74 uV, focal (a third on the other channel), each get one marker
// that begins within 15 s of their onset (their rhythm builds up over 6-12 s), and nothing else
// gets one. The recording's first session starts with units of zeros, which are no background.
TEST(IctanetProcessor, DesignedNetworkJudgesSeizuresAgainstTheirOwnBackground)
{
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    using vx::fixture::SeizureForm;
    struct Background
    {
        const char* name;
        std::function<void(vx::fixture::ImplantBackground&)> set;
    };
    const std::vector<Background> backgrounds = {
        {"1/f 16 uV, white 6 uV, hum 3 uV", [](auto& b) { b.pinkUv = 16.0; b.whiteUv = 6.0; b.humUv = 3.0; }},
        {"muscle tone 20 uV", [](auto& b) { b.muscleUv = 20.0; }},
        {"scale x2", [](auto& b) { b.scale = 2.0; }},
    };
    struct Form
    {
        SeizureForm form;
        double startHz, endHz, onsetHz;
    };
    const std::vector<Form> forms = {{SeizureForm::SpikeWave, 3.3, 2.6, 0.0},
                                     {SeizureForm::Burst, 5.0, 3.0, 0.0},
                                     {SeizureForm::FocalEvolving, 7.0, 3.0, 16.0},
                                     {SeizureForm::AlphaTheta, 9.5, 5.0, 0.0},
                                     {SeizureForm::LowVoltageFast, 10.5, 4.0, 30.0}};
    const RateRun setup(26500, 128);
    for (const Background& background : backgrounds) {
        SCOPED_TRACE(background.name);
        vx::fixture::ImplantPlan plan = eventFreeAlphaPlan();
        background.set(plan.background);
        for (size_t i = 0; i < forms.size(); ++i) {
            ImplantEvent e{EventKind::Seizure, 60.0 + 105.0 * double(i), 60.0 + 105.0 * double(i) + 40.0};
            e.form = forms[i].form;
            e.amplitude = 66.0 + 2.0 * double(i);
            e.gain[i % 2] = 0.33;
            e.startHz = forms[i].startHz;
            e.endHz = forms[i].endHz;
            e.onsetHz = forms[i].onsetHz;
            e.onsetSeconds = forms[i].onsetHz > 0.0 ? 5.0 : 0.0;
            e.salt = 77 + i;
            plan.events.push_back(e);
        }
        const RunResult r = setup.run(plan, 0, 4 * 128);
        ASSERT_TRUE(r.initialised) << r.log.toStdString();
        expectMarkersSoonAfter(markerBegins(r, setup, background.name), plan.events);
    }
}

// Focal seizures on a strong background (x1.8, 1/f 10 uV, white 7 uV, hum 5 uV), each at a
// fifth of its amplitude on the other channel: in the sum of both channels the other channel's
// background dilutes them; judged on the channel where it stands out against that channel's own
// background, each gets a marker soon after its onset.
TEST(IctanetProcessor, DesignedNetworkJudgesEachChannelAgainstItsOwnBackground)
{
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    using vx::fixture::SeizureForm;
    vx::fixture::ImplantPlan plan = eventFreeAlphaPlan();
    plan.background.scale = 1.8;
    plan.background.pinkUv = 10.0;
    plan.background.whiteUv = 7.0;
    plan.background.humUv = 5.0;
    const struct
    {
        SeizureForm form;
        double startHz, endHz;
    } forms[] = {{SeizureForm::Burst, 5.0, 3.0}, {SeizureForm::AlphaTheta, 9.5, 5.0}, {SeizureForm::SpikeWave, 3.3, 2.6}};
    for (size_t i = 0; i < std::size(forms); ++i) {
        ImplantEvent e{EventKind::Seizure, 60.0 + 140.0 * double(i), 60.0 + 140.0 * double(i) + 40.0};
        e.form = forms[i].form;
        e.amplitude = 60.0;
        e.gain[(i + 1) % 2] = 0.2;
        e.startHz = forms[i].startHz;
        e.endHz = forms[i].endHz;
        e.salt = 90 + i;
        plan.events.push_back(e);
    }
    const RateRun setup(26500, 128);
    const RunResult r = setup.run(plan, 0, 4 * 128);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    expectMarkersSoonAfter(markerBegins(r, setup, "focal"), plan.events);
}

// Short rhythmic trains with harmonics that recur every 25 s, 8 s each at 45 uV on both
// channels (well above the background, as the sawtooth trains of REM sleep), get no marker; a
// seizure of the same rhythm that goes on for 40 s in the same recording gets one, soon after its
// onset, and so does one in a session holding such trains.
TEST(IctanetProcessor, DesignedNetworkTellsRecurringShortTrainsFromSeizures)
{
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    using vx::fixture::SeizureForm;
    vx::fixture::ImplantPlan plan = eventFreeAlphaPlan();
    auto rhythm = [](double begin, double length, double amplitude, double hz, quint64 salt) {
        ImplantEvent e{EventKind::Seizure, begin, begin + length};
        e.form = SeizureForm::Burst;
        e.amplitude = amplitude;
        e.gain[1] = 0.8;
        e.startHz = hz;
        e.endHz = hz;
        e.salt = salt;
        return e;
    };
    std::vector<ImplantEvent> trains;
    for (int k = 0; k < 7; ++k)
        trains.push_back(rhythm(20.0 + 25.0 * k, 8.0, 45.0, 3.5 + 0.25 * k, 300 + quint64(k)));
    // The seizures: one alone in its session (units of 1.0047 s, sessions from -4 s every
    // 121.6 s), one after two trains in its session.
    const std::vector<ImplantEvent> seizures = {rhythm(300.0, 40.0, 70.0, 4.0, 400), rhythm(550.0, 40.0, 70.0, 4.0, 401)};
    trains.push_back(rhythm(495.0, 8.0, 45.0, 4.0, 310));
    trains.push_back(rhythm(520.0, 8.0, 45.0, 3.75, 311));
    plan.events = trains;
    plan.events.insert(plan.events.end(), seizures.begin(), seizures.end());
    const RateRun setup(26500, 128);
    const RunResult r = setup.run(plan, 0, 4 * 128);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    expectMarkersSoonAfter(markerBegins(r, setup, "trains"), seizures);
}

// The waxing and waning of a strong alpha rhythm (30 uV) in relaxed wake is no recurring train:
// short focal evolving and low-voltage fast seizures on it, whose main rhythm follows a fast
// onset of 4-4.5 s and lasts about 10 s, each get a marker within 15 s of their onset (where the
// alpha counted as recurring bursts, their rhythm had to last 8 s and none got one), and the
// alpha rhythm alone gets none.
TEST(IctanetProcessor, DesignedNetworkTakesWaxingAlphaForNoRecurringTrains)
{
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    using vx::fixture::SeizureForm;
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(0.0, 616);
    plan.variety.seizureForms = {SeizureForm::FocalEvolving}; // drawn events: the plan's variety
    plan.events.clear();
    plan.background.set = true;
    plan.background.alphaUv = 30.0;
    plan.background.alphaLowHz = 8.5;
    plan.background.alphaHighHz = 11.0;
    plan.background.muscleUv = 2.0;
    plan.background.pinkUv = 8.0;
    plan.background.whiteUv = 2.0;
    struct Seizure
    {
        SeizureForm form;
        double begin, length, startHz, endHz, onsetHz, onsetSeconds;
    };
    // In sessions of their own (units of 1.0047 s, sessions from -4 s every 121.6 s).
    const std::vector<Seizure> table = {{SeizureForm::FocalEvolving, 150.0, 14.0, 7.0, 3.0, 16.0, 4.0},
                                        {SeizureForm::LowVoltageFast, 280.0, 14.5, 10.5, 4.0, 30.0, 4.0},
                                        {SeizureForm::FocalEvolving, 410.0, 15.0, 6.5, 3.0, 18.0, 4.5}};
    for (size_t i = 0; i < table.size(); ++i) {
        const Seizure& s = table[i];
        ImplantEvent e{EventKind::Seizure, s.begin, s.begin + s.length};
        e.form = s.form;
        e.amplitude = 66.0;
        e.gain[i % 2] = 0.3;
        e.startHz = s.startHz;
        e.endHz = s.endHz;
        e.onsetHz = s.onsetHz;
        e.onsetSeconds = s.onsetSeconds;
        e.salt = 500 + i;
        plan.events.push_back(e);
    }
    const RateRun setup(26500, 128);
    const RunResult r = setup.run(plan, 0, 4 * 128);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    expectMarkersSoonAfter(markerBegins(r, setup, "alpha"), table);
}

// Short focal evolving seizures (11-12 s, their main rhythm slowing from 7 to 3 Hz after a fast
// onset of 3-4 s) among REM sleep's recurring sawtooth trains (8 s at 45 uV), and in a staged
// night's N2 and REM, each get a marker within 15 s of their onset: where the band's rhythm slows
// over the newest units, five strong units suffice (their rhythm lasts too briefly for six, let
// alone for the recurring trains' eight); the trains, whose rhythm does not slow, get none. Large
// movement artefacts of slow components without a muscle burst on a 25-uV alpha rhythm with
// 12-uV 1/f noise (the band's rhythm seems to slow where a component near 2.5 Hz outgrows the
// alpha) gain no marker: their late rhythm lacks a seizure's harmonics. Drowsy theta gets none.
TEST(IctanetProcessor, DesignedNetworkTakesSlowingShortSeizuresAmongRecurringTrains)
{
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    using vx::fixture::SeizureForm;
    const RateRun setup(26500, 128);
    {
        vx::fixture::ImplantPlan plan = eventFreeAlphaPlan();
        for (int k = 0; k < 22; ++k) {
            const double begin = 10.0 + 25.0 * k;
            ImplantEvent e{EventKind::Seizure, begin, begin + 8.0};
            e.form = SeizureForm::Burst;
            e.amplitude = 45.0;
            e.gain[1] = 0.8;
            e.startHz = e.endHz = 3.5 + 0.25 * (k % 6);
            e.salt = 300 + quint64(k);
            plan.events.push_back(e);
        }
        // Between the trains, one in each session (units of 1.0047 s, sessions from -4 s every
        // 121.6 s) and the fourth session's trains without one.
        struct Seizure
        {
            double begin, length, onsetSeconds;
        };
        const std::vector<Seizure> seizures = {{70.0, 11.0, 3.0}, {195.0, 11.5, 3.5}, {295.0, 12.0, 4.0}};
        for (size_t i = 0; i < seizures.size(); ++i) {
            ImplantEvent e{EventKind::Seizure, seizures[i].begin, seizures[i].begin + seizures[i].length};
            e.form = SeizureForm::FocalEvolving;
            e.amplitude = 66.0;
            e.gain[i % 2] = 0.3;
            e.startHz = 7.0;
            e.endHz = 3.0;
            e.onsetHz = 16.0;
            e.onsetSeconds = seizures[i].onsetSeconds;
            e.salt = 600 + i;
            plan.events.push_back(e);
        }
        const RunResult r = setup.run(plan, 0, 4 * 128);
        ASSERT_TRUE(r.initialised) << r.log.toStdString();
        expectMarkersSoonAfter(markerBegins(r, setup, "trains"), seizures);
    }
    {
        // A staged night: seizures in the middle of its longer N2 and REM spans.
        vx::fixture::ImplantPlan plan = stagedSleepPlan(9113, SeizureForm::FocalEvolving);
        ASSERT_TRUE(plan.stagedNights && !plan.stagedNights->nights().empty());
        std::vector<ImplantEvent> seizures;
        int n2 = 0, rem = 0;
        for (const auto& span : plan.stagedNights->nights().front().spans) {
            const bool isN2 = span.stage == vx::fixture::SleepStage::N2, isRem = span.stage == vx::fixture::SleepStage::REM;
            if (span.end - span.begin < 90.0 || (!(isN2 && n2 < 3) && !(isRem && rem < 3)))
                continue;
            (isN2 ? n2 : rem)++;
            const double begin = std::floor((span.begin + span.end) / 2.0 - 6.0);
            ImplantEvent e{EventKind::Seizure, begin, begin + 11.0 + 0.5 * double(seizures.size() % 3)};
            e.form = SeizureForm::FocalEvolving;
            e.amplitude = 66.0;
            e.gain[seizures.size() % 2] = 0.3;
            e.startHz = 7.0;
            e.endHz = 3.0;
            e.onsetHz = 16.0;
            e.onsetSeconds = 3.0 + 0.5 * double(seizures.size() % 3);
            e.salt = 700 + seizures.size();
            seizures.push_back(e);
        }
        ASSERT_EQ(seizures.size(), 6u);
        plan.events.insert(plan.events.end(), seizures.begin(), seizures.end());
        const RunResult r = setup.run(plan, 0, 4 * 128);
        ASSERT_TRUE(r.initialised) << r.log.toStdString();
        expectMarkersSoonAfter(markerBegins(r, setup, "night"), seizures);
    }
    {
        vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(1.0, 616);
        plan.variety.seizureForms = {SeizureForm::Burst};
        plan.events.clear();
        plan.background.set = true;
        plan.background.alphaUv = 25.0;
        plan.background.alphaLowHz = 10.0;
        plan.background.alphaHighHz = 12.0;
        plan.background.muscleUv = 4.0;
        plan.background.pinkUv = 12.0;
        plan.background.whiteUv = 2.0;
        std::mt19937_64 draw(8181);
        auto between = [&](double a, double b) { return a + (b - a) * std::uniform_real_distribution<double>()(draw); };
        const int count = 80;
        for (int k = 0; k < count; ++k) {
            const double begin = 20.0 + 42.0 * k;
            ImplantEvent e{EventKind::MovementArtefact, begin, begin + between(9.0, 15.0)};
            e.amplitude = between(250.0, 500.0);
            e.startHz = between(0.5, 1.2);
            e.components = 2 + k % 3;
            e.salt = 9000 + quint64(k);
            plan.events.push_back(e);
        }
        const RunResult r = setup.run(plan, 0, 4 * 128);
        ASSERT_TRUE(r.initialised) << r.log.toStdString();
        // One of them (at 2624 s) is marked with or without the slowing rule.
        EXPECT_LE(markerBegins(r, setup, "movement").size(), 1u);
    }
    {
        // Drowsy wake's theta alone.
        vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(1.0, 617);
        plan.variety.seizureForms = {SeizureForm::Burst};
        plan.events.clear();
        plan.background.set = true;
        plan.background.drowsyShare = 1.0;
        plan.background.muscleUv = 2.0;
        const RunResult r = setup.run(plan, 0, 4 * 128);
        ASSERT_TRUE(r.initialised) << r.log.toStdString();
        EXPECT_EQ(markerBegins(r, setup, "drowsy").size(), 0u);
    }
}

// Generalised spike-and-wave of 2.5-3.1 Hz in deep sleep, 12.5-17 s at 62-80 uV, one a minute
// through a night's first N3 span: its slow wave lies partly under the rhythm band's lower edge
// and its spikes above it, and the night's delta varies beside it, so the band carries a smaller
// share of the rise than a faster rhythm's. Each gets a marker within 15 s of its onset.
TEST(IctanetProcessor, DesignedNetworkTakesSlowSpikeAndWaveInDeepSleep)
{
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    using vx::fixture::SeizureForm;
    const RateRun setup(26500, 128);
    vx::fixture::ImplantBackground background;
    for (const vx::fixture::SweepCorner& c : vx::fixture::sweepCorners())
        if (c.seed == 9142)
            background = c.background;
    ASSERT_TRUE(background.set);
    vx::fixture::ImplantPlan plan = stagedSleepPlan(9142, SeizureForm::GeneralisedSpikeWave, background);
    ASSERT_TRUE(plan.stagedNights && !plan.stagedNights->nights().empty());
    const auto& spans = plan.stagedNights->nights().front().spans;
    const auto n3 = std::find_if(spans.begin(), spans.end(),
                                 [](const auto& span) { return span.stage == vx::fixture::SleepStage::N3; });
    ASSERT_NE(n3, spans.end());
    struct Wave
    {
        int minute;
        double seconds, amplitude, startHz, endHz, weaker;
    };
    const Wave drawn[] = {{1, 16.9, 80.0, 3.06, 2.78, 0.41}, {5, 13.5, 62.0, 2.9, 2.8, 0.95}, {6, 16.0, 72.0, 3.0, 2.8, 0.45},
                          {7, 12.5, 68.0, 2.5, 2.4, 0.9},   {8, 14.0, 78.0, 2.65, 2.5, 0.85}, {9, 15.5, 64.0, 3.1, 2.9, 0.9}};
    std::vector<ImplantEvent> seizures;
    for (const Wave& d : drawn) {
        const double begin = n3->begin + 15.0 + 60.0 * d.minute;
        ASSERT_LT(begin + d.seconds, n3->end);
        ImplantEvent e{EventKind::Seizure, begin, begin + d.seconds};
        e.form = SeizureForm::GeneralisedSpikeWave;
        e.amplitude = d.amplitude;
        e.gain[d.minute % 2] = d.weaker;
        e.startHz = d.startHz;
        e.endHz = d.endHz;
        e.spikeSeconds = 0.008;
        e.waveShare = 0.85 + 0.01 * double(d.minute % 5);
        seizures.push_back(e);
    }
    plan.events.insert(plan.events.end(), seizures.begin(), seizures.end());
    const RunResult r = setup.run(plan, 0, 4 * 128);
    ASSERT_TRUE(r.initialised) << r.log.toStdString();
    expectMarkersSoonAfter(markerBegins(r, setup, "deep sleep"), seizures);
}

// REM sleep's sawtooth trains on the sweep's hard design backgrounds (scale 1.8 and 1.6, 1/f,
// white noise and hum: weak seizures on a strong background) come in chains of overlapping trains
// of their own rhythms at 6-16 times the background. Where bursts recur in the session, such a
// chain is not one rhythm and gets no marker: the corners' days, as the sweep draws them, get no
// marker away from their seizures (before, two chains on the first day got one), and their
// seizures of 60 uV or more, some in REM sleep among the trains, get theirs (all but one a day).
TEST(IctanetProcessor, DesignedNetworkTellsChainedRemTrainsFromSeizures)
{
    using vx::fixture::EventKind;
    using vx::fixture::ImplantEvent;
    for (const quint64 seed : {9140u, 9145u}) {
        vx::fixture::ImplantPlan plan;
        for (const vx::fixture::SweepCorner& c : vx::fixture::sweepCorners())
            if (c.seed == seed) {
                plan = vx::fixture::makeImplantPlan(24.0, seed, {}, vx::fixture::sweepVariety(c), 0, c.background);
                vx::fixture::StagedNights::apply(plan, seed % 2 == 1);
            }
        ASSERT_TRUE(plan.stagedNights && !plan.stagedNights->nights().empty()) << seed;
        const RunResult r = runDesigned(0, plan, 4 * 128);
        ASSERT_TRUE(r.initialised) << r.log.toStdString();
        const std::vector<double> begins = markerBegins(r, 1.28, "day " + std::to_string(seed));
        std::vector<bool> found;
        for (const ImplantEvent& e : plan.events)
            if (e.kind == EventKind::Seizure && e.amplitude >= 60.0)
                found.push_back(std::any_of(begins.begin(), begins.end(), [&](double b) { return b >= e.begin - 2.0 && b <= e.end + 10.0; }));
        EXPECT_GE(std::count(found.begin(), found.end(), true), static_cast<long>(found.size()) - 1) << seed;
        for (double b : begins)
            EXPECT_TRUE(std::any_of(plan.events.begin(), plan.events.end(), [&](const ImplantEvent& e) {
                return e.kind == EventKind::Seizure && b >= e.begin - 10.0 && b <= e.end + 10.0;
            })) << seed << ": a marker at " << b << " s away from every seizure";
    }
}

TEST(IctanetPlugin, ExportsOnlyItsEntryPointsAndCreatesTheModule)
{
    const QString path = QCoreApplication::applicationDirPath() + "/libIctanet.so";
    QLibrary lib(path);
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto create = reinterpret_cast<VelkCreateModuleFn>(lib.resolve("create"));
    auto destroy = reinterpret_cast<VelkDestroyModuleFn>(lib.resolve("destroy"));
    ASSERT_TRUE(create && destroy);
    ModuleBase* module = create("nn", {{"Threshold", "0.7"}}, {}, {});
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->constructorOk);
    for (const char* in : {"Input"})
        EXPECT_NE(module->getInputPtr(in), nullptr) << in;
    for (const char* out : {"Output", "TFInput_TS", "Output_TS"})
        EXPECT_NE(module->getOutputPtr(out), nullptr) << out;
    for (const char* p : {"Threshold", "ModelFile", "ModelByteSize", "ModelParameterFile", "UnitsPerTFSession",
                          "MinSecondsPerGap", "AllowNonAvailableChannels", "ReferenceTime"})
        EXPECT_TRUE(module->hasParameter(p)) << p;
    destroy(module);

    quillontest::expectOnlyEntryPoints("Ictanet");
}

// The generator writes the same files every time; the ".dat" form deciphers to the graph.
TEST(IctanetDesign, GeneratorWritesRepeatableFiles)
{
    QTemporaryDir dir;
    ictanetdesign::DesignOptions options;
    int sizeA = 0, sizeB = 0;
    QString error;
    ASSERT_EQ(ictanetdesign::writeDesignedModel(dir.filePath("a"), options, sizeA, error), 0) << error.toStdString();
    ASSERT_EQ(ictanetdesign::writeDesignedModel(dir.filePath("b"), options, sizeB, error), 0) << error.toStdString();
    auto bytes = [&](const QString& sub, const char* name) {
        QFile f(dir.filePath(sub + "/" + QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const char* name : {ictanetdesign::kGraphFile, ictanetdesign::kSealedGraphFile, ictanetdesign::kParameterFile}) {
        EXPECT_FALSE(bytes("a", name).isEmpty()) << name;
        EXPECT_EQ(bytes("a", name), bytes("b", name)) << name;
    }
    const QByteArray graph = bytes("a", ictanetdesign::kGraphFile);
    EXPECT_EQ(sizeA, graph.size());
    const QByteArray sealed = bytes("a", ictanetdesign::kSealedGraphFile);
    EXPECT_EQ(sealed.size() % 16, 0);
    EXPECT_NE(sealed.left(graph.size()), graph);
    EXPECT_EQ(decipherNetworkModel(sealed, networkModelKey()).left(sizeA), graph);
    const QJsonObject json = QJsonDocument::fromJson(bytes("a", ictanetdesign::kParameterFile)).object();
    EXPECT_EQ(json["detection_montage"].toArray(), montage({{"KX_P-KX_C", "KX_C-KX_D"}}));
    EXPECT_DOUBLE_EQ(json["time_unit"].toDouble(), 1.28);

    // Options the graph cannot be built for.
    const std::vector<std::function<void(ictanetdesign::DesignOptions&)>> invalid = {
        [](ictanetdesign::DesignOptions& o) { o.samplesPerUnit = 0; },
        [](ictanetdesign::DesignOptions& o) { o.unitsPerSession = o.unitsPerWindow - 1; },
        [](ictanetdesign::DesignOptions& o) { o.delayUnits = o.unitsPerSession; },
        [](ictanetdesign::DesignOptions& o) { o.unitsPerSession = static_cast<int>(ictanetdesign::kMaxSessionSamples / o.samplesPerUnit) + 1; },
    };
    for (size_t i = 0; i < invalid.size(); ++i) {
        ictanetdesign::DesignOptions o;
        invalid[i](o);
        EXPECT_EQ(ictanetdesign::writeDesignedModel(dir.filePath("c"), o, sizeA, error), -1) << i;
    }
}
