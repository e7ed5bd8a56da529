// The spike and pattern chain through the flat processor interface: generated two-channel
// implant EEG, the candidate waves of that EEG replayed as segment blocks, and the episodes
// read back as pattern markers. Three recordings: one with a rhythmic theta burst and a train of
// periodic discharges, one with a spike-and-wave train, and the fixture tool's implant recording
// with its seizure-like burst.
#include "ChainRig.h"
#include <fixturegen/ImplantSignal.h>

#include <flowrunner/VelkProcessorInterface.h>
#include <platform/Folders.h>
#include <quilloncommon/ParamBlock.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

using namespace spikechain;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kThetaBegin = 20.0, kThetaEnd = 28.0;       // 5 Hz, 40 waves
constexpr double kPeriodicBegin = 60.0, kPeriodicEnd = 72.0; // 1 Hz, 12 discharges
const double kGain[2] = {1.0, 0.8};

constexpr double kSwBegin = 30.0, kSwEnd = 42.0, kSwRate = 1.5; // 18 spike-and-wave complexes

// Background of low alpha and noise (below the candidate threshold).
double background(int c, int k, std::uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return 5.0 * std::sin(2.0 * kPi * 9.6 * k / kRate + c) + 4.0 * ((s >> 8) / 16777216.0 - 0.5);
}

// A negative half sine of the given width and depth starting at `from` seconds.
double trough(double t, double from, double width, double depth)
{
    return t >= from && t < from + width ? -depth * std::sin(kPi * (t - from) / width) : 0.0;
}

// The background with a train of spike-and-wave complexes: a 70-ms spike of 60 uV followed by
// a slow wave of 250 ms and 25 uV (below the candidate threshold of the test).
std::vector<float> spikeWaveChannel(int c, int cycles)
{
    const int n = cycles * kSpc;
    std::vector<float> x(static_cast<size_t>(n));
    std::uint32_t s = 555u + static_cast<std::uint32_t>(c);
    for (int k = 0; k < n; ++k) {
        const double t = k / kRate;
        double v = background(c, k, s);
        if (t >= kSwBegin && t < kSwEnd) {
            const double at = std::fmod(t - kSwBegin, 1.0 / kSwRate);
            v += kGain[c] * (trough(at, 0.0, 0.07, 60.0) + trough(at, 0.13, 0.25, 25.0));
        }
        x[static_cast<size_t>(k)] = static_cast<float>(v);
    }
    return x;
}

// The background with the two bursts on top.
std::vector<float> syntheticChannel(int c, int cycles)
{
    const int n = cycles * kSpc;
    std::vector<float> x(static_cast<size_t>(n));
    std::uint32_t s = 777u + static_cast<std::uint32_t>(c);
    for (int k = 0; k < n; ++k) {
        const double t = k / kRate;
        double v = background(c, k, s);
        if (t >= kThetaBegin && t < kThetaEnd)
            v += kGain[c] * 40.0 * std::cos(2.0 * kPi * 5.0 * (t - kThetaBegin));
        if (t >= kPeriodicBegin && t < kPeriodicEnd) {
            const double phase = std::fmod(t - kPeriodicBegin, 1.0) * kRate; // samples into the second
            if (phase < 26.0)
                v -= kGain[c] * 60.0 * std::sin(kPi * phase / 25.0);
        }
        x[static_cast<size_t>(k)] = static_cast<float>(v);
    }
    return x;
}

struct ChainRun
{
    int candidates = 0;
    bool started = false;
    int sends = 0;
    int blocksPerSend = 1; // fewest blocks any output gave in one send
    std::vector<VigilarSeg> episodes, patterns, spikes, combined;
    s_ParamBlockType1 announced;
    QString announcedSubType;
    QString log;
};

void collect(void* p, const char* output, std::vector<VigilarSeg>& into, int& fewestBlocks)
{
    int blockCount = 0;
    const void* bytes = nullptr;
    const int* lengths = nullptr;
    if (velkGetOutputStreamBF(p, output, &blockCount, &bytes, &lengths) != 0) {
        fewestBlocks = -1;
        return;
    }
    fewestBlocks = std::min(fewestBlocks, blockCount);
    const char* at = static_cast<const char*>(bytes);
    for (int b = 0; b < blockCount; ++b) {
        std::vector<VigilarSeg> got;
        EXPECT_EQ(bin2segments(QByteArray(at, lengths[b]), got), 0) << output;
        into.insert(into.end(), got.begin(), got.end());
        at += lengths[b];
    }
}

// Candidate waves of the two channels, replayed one block per cycle, and the EEG sent cycle by
// cycle through a processor that runs the chain.
ChainRun runChain(const std::vector<float>& ch0, const std::vector<float>& ch1, double threshold,
                  const QList<QPair<QString, QString>>& probeParameters = {})
{
    ChainRun run;
    const int cycles = static_cast<int>(ch0.size()) / kSpc;
    WaveFinder finder(threshold);
    QList<QByteArray> replay;
    for (int n = 0; n < cycles; ++n) {
        const auto from = static_cast<std::ptrdiff_t>(n) * kSpc;
        const auto segs = finder.feed(std::vector<float>(ch0.begin() + from, ch0.begin() + from + kSpc),
                                      std::vector<float>(ch1.begin() + from, ch1.begin() + from + kSpc));
        QByteArray block;
        if (!segs.empty())
            segments2bin(segs, block);
        replay << block;
        run.candidates += static_cast<int>(segs.size());
    }

    QString error;
    const QString headModel = writeHeadModel(error);
    EXPECT_FALSE(headModel.isEmpty()) << error.toStdString();
    struct Remove { QString path; ~Remove() { QFile::remove(path); } } removeHeadModel{
        vx::programFolder() + QStringLiteral("/Resources/") + headModel};
    SetupOptions options;
    options.pluginFolder = vx::programFolder();
    options.headModelFile = headModel;
    options.replayBlocks = replay;
    options.probeParameters = probeParameters;
    const QByteArray setup = setupDocument(options);

    vx::test::LogCapture log;
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    QByteArray l0 = kLabels[0].toUtf8(), l1 = kLabels[1].toUtf8(), ref = kReference.toUtf8(), type("EEG");
    char* labels[] = {l0.data(), l1.data()};
    char* refs[] = {ref.data(), ref.data()};
    char* types[] = {type.data(), type.data()};
    run.started = p && velkConfigureInput(p, "EEG", kRateRational, 2, labels, refs, types, nullptr) == 0
        && velkSetStartTime(p, "2026-03-14T08:00:00") == 0 && velkInit(p) == 0;
    int subTypeLength = 0, blockLength = 0;
    const void* subType = nullptr;
    const void* block = nullptr;
    if (run.started && velkGetOutputConfigBF(p, "Episodes", &subTypeLength, &subType, &blockLength, &block) == 0) {
        run.announcedSubType = QString::fromUtf8(static_cast<const char*>(subType), subTypeLength);
        EXPECT_EQ(xml2param(QString::fromUtf8(static_cast<const char*>(block), blockLength), run.announced), 0);
    }
    std::vector<float> data(2 * kSpc), reliab(2 * kSpc, 1.0f);
    for (int n = 0; run.started && n < cycles; ++n) {
        std::copy_n(ch0.begin() + n * kSpc, kSpc, data.begin());
        std::copy_n(ch1.begin() + n * kSpc, kSpc, data.begin() + kSpc);
        if (velkSend(p, "EEG", kSpc, 2, data.data(), reliab.data(), 0) != 0)
            break;
        ++run.sends;
        collect(p, "Episodes", run.episodes, run.blocksPerSend);
        collect(p, "Patterns", run.patterns, run.blocksPerSend);
        collect(p, "Spikes", run.spikes, run.blocksPerSend);
        collect(p, "Combined", run.combined, run.blocksPerSend);
    }
    velkDestroyVelkProcessor(p);
    run.log = log.joined();
    return run;
}

// The fixture tool's first implant file (600 s), samples in microvolts.
void implantChannels(double seconds, std::vector<float>& ch0, std::vector<float>& ch1,
                     vx::fixture::ImplantPlan& plan)
{
    plan = vx::fixture::makeImplantPlan(0.0, 20260314);
    vx::fixture::ImplantSignal signal(plan, 0);
    const int n = static_cast<int>(seconds / 1.28) * kSpc;
    std::vector<int> digital(static_cast<size_t>(n));
    for (int c = 0; c < 2; ++c) {
        signal.fill(0, c, digital.data(), n);
        std::vector<float>& out = c == 0 ? ch0 : ch1;
        out.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            out[static_cast<size_t>(k)] = 0.1f * static_cast<float>(digital[static_cast<size_t>(k)]);
    }
}

// With two electrodes the positive share P of a field is d^2 / (2 d^2 + 1e-10), just below one
// half, so the polarity test's defaults (d_PolVsNegArea 0.7, MinPolarity 0.5) refuse every
// spike of the implant; 0.4 for both keeps the test on the other measures.
const QList<QPair<QString, QString>> kImplantPolarity = {{QStringLiteral("d_PolVsNegArea"), QStringLiteral("0.4")},
                                                         {QStringLiteral("MinPolarity"), QStringLiteral("0.4")}};

} // namespace

TEST(SpikeChainProcessor, MarkerTypesOfMainTerms)
{
    const char* cases[][2] = {{"RDA+S", "Pattern-Rhythmic-Delta-SW"}, {"rta", "Pattern-Rhythmic-Theta"},
                              {"RAA", "Pattern-Rhythmic-Alpha"},      {"PD", ""},
                              {"SW", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(markerType(QLatin1String(c[0])), QLatin1String(c[1])) << c[0];
    VigilarSeg rda, pd, noId;
    rda.Id = pd.Id = {1};
    rda.ACNS_MT2 = QStringLiteral("RDA");
    pd.ACNS_MT2 = noId.ACNS_MT2 = QStringLiteral("PD");
    pd.Begin = positionOf(0);
    pd.End = positionOf(2 * kSpc - 1);
    const auto markers = markersOf({rda, pd, noId});
    ASSERT_EQ(markers.size(), 1u); // RDA and records without an Id are not stored
    EXPECT_EQ(markers[0].text, QStringLiteral("PD"));
    EXPECT_NEAR(markers[0].end - markers[0].begin, 2.56 - 1.0 / kRate, 1e-9);
}

TEST(SpikeChainProcessor, ThetaBurstAndPeriodicTrainComeOutAsMarkers)
{
    constexpr int kCycles = 110; // 140.8 s
    const ChainRun run = runChain(syntheticChannel(0, kCycles), syntheticChannel(1, kCycles), 25.0);
    ASSERT_GE(run.candidates, 2 * (40 + 12) - 4);
    ASSERT_LE(run.candidates, 2 * (40 + 12) + 10); // the background stays below the threshold
    ASSERT_TRUE(run.started) << run.log.toStdString();
    ASSERT_EQ(run.sends, kCycles) << run.log.toStdString();
    EXPECT_EQ(run.blocksPerSend, 1); // every output sends one block per cycle, empty ones included

    // The episode stream announces the chain's description of the segments.
    EXPECT_EQ(run.announcedSubType, QLatin1String(kParamBlockType1SubType));
    EXPECT_DOUBLE_EQ(run.announced.samplesPerSecond, kRate);
    EXPECT_EQ(run.announced.samplesPerCycle, kSpc);
    EXPECT_GT(run.announced.maxSegmentDelay, 30.0); // Motifer's window alone is longer than 30 s

    // The two channels of each wave are combined into one segment, and every combined segment is
    // judged on its common field.
    EXPECT_GE(run.combined.size(), static_cast<size_t>(run.candidates / 2 - 4));
    EXPECT_LT(run.combined.size(), static_cast<size_t>(run.candidates));
    for (const VigilarSeg& s : run.combined)
        EXPECT_EQ(s.TransMtx.size(), 2u);
    ASSERT_EQ(run.spikes.size(), run.combined.size());
    for (const VigilarSeg& s : run.spikes) {
        ASSERT_EQ(s.isNegative.size(), 1u);
        EXPECT_EQ(s.SpikeFeat.size(), 9u);
    }

    ASSERT_FALSE(run.patterns.empty()) << run.log.toStdString();
    const std::vector<PatternMarker> markers = markersOf(run.episodes);
    ASSERT_FALSE(markers.empty()) << run.log.toStdString();
    bool theta = false, periodic = false;
    for (const PatternMarker& m : markers) {
        SCOPED_TRACE(m.text.toStdString() + " " + std::to_string(m.begin) + "-" + std::to_string(m.end));
        EXPECT_LT(m.begin, m.end);
        const bool inTheta = m.begin >= kThetaBegin - 1.0 && m.end <= kThetaEnd + 1.0;
        const bool inPeriodic = m.begin >= kPeriodicBegin - 1.0 && m.end <= kPeriodicEnd + 1.5;
        EXPECT_TRUE(inTheta || inPeriodic); // nothing in the background
        if (inTheta) {
            EXPECT_EQ(m.text, QStringLiteral("RTA"));
            EXPECT_EQ(m.type, QStringLiteral("Pattern-Rhythmic-Theta"));
            theta = theta || m.end - m.begin >= 3.0;
        }
        if (inPeriodic) {
            EXPECT_EQ(m.text, QStringLiteral("PD"));
            periodic = periodic || m.end - m.begin >= 5.0;
        }
    }
    EXPECT_TRUE(theta);
    EXPECT_TRUE(periodic);
    for (const VigilarSeg& e : run.episodes)
        if (e.ACNS_MT2 == QLatin1String("RTA")) {
            EXPECT_EQ(e.ACNS_MOD_FREQ, QStringLiteral(">=4/s"));
        }
}

TEST(SpikeChainProcessor, ImplantFixtureBurstComesOutAsRhythmicEpisodes)
{
    std::vector<float> ch0, ch1;
    vx::fixture::ImplantPlan plan;
    implantChannels(300.0, ch0, ch1, plan);
    double burstBegin = -1.0, burstEnd = -1.0;
    for (const auto& e : plan.events)
        if (e.kind == vx::fixture::EventKind::Seizure && burstBegin < 0.0) {
            burstBegin = e.begin;
            burstEnd = e.end;
        }
    ASSERT_GT(burstBegin, 0.0);
    ASSERT_LT(burstEnd + 40.0, 300.0); // the chain's delay passes before the end

    const ChainRun run = runChain(ch0, ch1, 60.0, kImplantPolarity);
    ASSERT_TRUE(run.started) << run.log.toStdString();
    ASSERT_EQ(run.sends * kSpc, static_cast<int>(ch0.size())) << run.log.toStdString();
    EXPECT_EQ(run.spikes.size(), run.combined.size());

    // Every spike of the truth is flagged by Peakprobe in a segment that holds its channel.
    auto holds = [](const VigilarSeg& s, unsigned mask) {
        for (double c : s.channels)
            if ((mask >> (static_cast<int>(c) - 1)) & 1)
                return true;
        return false;
    };
    int truthSpikes = 0;
    for (const auto& e : plan.events) {
        if (e.kind != vx::fixture::EventKind::Spike || e.begin > 290.0)
            continue;
        ++truthSpikes;
        bool flagged = false;
        for (const VigilarSeg& s : run.spikes)
            flagged = flagged
                || (!s.isSpike.empty() && s.isSpike[0] == 1.0 && holds(s, e.channelMask)
                    && sampleOf(s.Begin) / kRate <= e.begin + 0.02 && sampleOf(s.End) / kRate >= e.begin - 0.02);
        EXPECT_TRUE(flagged) << "spike at " << e.begin << " s";
    }
    EXPECT_EQ(truthSpikes, 3); // 60.0 and 61.5 s on the first channel, 180.25 s on the second

    // The burst (5 Hz slowing to 3 Hz) comes out as rhythmic episodes within its span, and
    // nothing else does.
    const std::vector<PatternMarker> markers = markersOf(run.episodes);
    ASSERT_FALSE(markers.empty()) << run.log.toStdString();
    double covered = 0.0;
    for (const PatternMarker& m : markers) {
        SCOPED_TRACE(m.text.toStdString() + " " + std::to_string(m.begin) + "-" + std::to_string(m.end));
        EXPECT_GE(m.begin, burstBegin - 1.0);
        EXPECT_LE(m.end, burstEnd + 1.0);
        EXPECT_TRUE(m.text == QLatin1String("RTA") || m.text == QLatin1String("RDA+S")
                    || m.text == QLatin1String("SW"));
        EXPECT_EQ(m.type, markerType(m.text));
        covered += m.end - m.begin;
    }
    EXPECT_GE(covered, 0.5 * (burstEnd - burstBegin));
}

TEST(SpikeChainProcessor, SpikeAndWaveTrainIsJudgedAndReportedAsPeriodicDischarges)
{
    constexpr int kCycles = 100; // 128 s: the episodes of the train are out before the end
    const ChainRun run = runChain(spikeWaveChannel(0, kCycles), spikeWaveChannel(1, kCycles), 40.0, kImplantPolarity);
    ASSERT_TRUE(run.started) << run.log.toStdString();
    ASSERT_EQ(run.sends, kCycles) << run.log.toStdString();

    // Peakprobe flags the spikes of the train (and nothing in the background); it never marks a
    // plus wave.
    int flagged = 0;
    for (const VigilarSeg& s : run.spikes) {
        const double t = sampleOf(s.Begin) / kRate;
        ASSERT_EQ(s.isSpike.size(), 1u);
        ASSERT_EQ(s.plusWave.size(), 1u);
        EXPECT_EQ(s.plusWave[0], 0.0);
        EXPECT_DOUBLE_EQ(s.spikeType[0], s.isSpike[0]);
        EXPECT_NEAR(s.isNegative[0], 0.5, 1e-9); // two electrodes of one sign each
        if (s.isSpike[0] == 1.0) {
            ++flagged;
            EXPECT_GE(t, kSwBegin - 1.0);
            EXPECT_LE(t, kSwEnd);
        }
    }
    EXPECT_GE(flagged, 15) << run.spikes.size() << " judged";

    // Motifer builds the train into a periodic pattern at 1.5 Hz. No module measures a plus wave
    // (plusWave stays 0), so the spike-and-wave label never comes out: the train is reported as
    // periodic discharges.
    const std::vector<PatternMarker> markers = markersOf(run.episodes);
    ASSERT_FALSE(markers.empty()) << run.log.toStdString();
    double covered = 0.0;
    for (const PatternMarker& m : markers) {
        SCOPED_TRACE(m.text.toStdString() + " " + std::to_string(m.begin) + "-" + std::to_string(m.end));
        EXPECT_GE(m.begin, kSwBegin - 1.0);
        EXPECT_LE(m.end, kSwEnd + 1.0);
        EXPECT_EQ(m.text, QStringLiteral("PD"));
        covered += m.end - m.begin;
    }
    EXPECT_GE(covered, 5.0);
    int periodic = 0;
    for (const VigilarSeg& p : run.patterns) {
        EXPECT_NE(p.ACNS_MT2, QStringLiteral("SW"));
        if (p.ACNS_MT2 == QLatin1String("PD")) {
            ++periodic;
            ASSERT_FALSE(p.Frequency.empty());
            EXPECT_NEAR(p.Frequency[0], kSwRate, 0.2);
        }
    }
    EXPECT_GT(periodic, 0);
}

namespace {

constexpr double kDrowsyBurstBegin = 200.0, kDrowsyBurstEnd = 212.0; // 5 Hz, 60 waves

// Drowsy theta: three components of 4-7 Hz whose frequencies drift and whose amplitudes wax and
// wane, with low noise; with `burst`, a rhythmic 5-Hz train well above it.
std::vector<float> drowsyThetaChannel(int c, int cycles, bool burst)
{
    const int n = cycles * kSpc;
    std::vector<float> x(static_cast<size_t>(n));
    std::uint32_t s = 4242u + static_cast<std::uint32_t>(c);
    const double centre[3] = {4.6, 5.6, 6.5}, drift[3] = {37.0, 23.0, 29.0}, wax[3] = {11.0, 7.0, 13.0};
    double phase[3] = {0.3, 1.9, 4.1};
    for (int k = 0; k < n; ++k) {
        const double t = k / kRate;
        s = s * 1664525u + 1013904223u;
        double v = 4.0 * ((s >> 8) / 16777216.0 - 0.5);
        for (int j = 0; j < 3; ++j) {
            phase[j] += 2.0 * kPi * (centre[j] + 0.4 * std::sin(2.0 * kPi * t / drift[j])) / kRate;
            v += kGain[c] * 12.0 * (0.6 + 0.4 * std::sin(2.0 * kPi * t / wax[j] + j)) * std::sin(phase[j]);
        }
        if (burst && t >= kDrowsyBurstBegin && t < kDrowsyBurstEnd)
            v += kGain[c] * 70.0 * std::cos(2.0 * kPi * 5.0 * (t - kDrowsyBurstBegin));
        x[static_cast<size_t>(k)] = static_cast<float>(v);
    }
    return x;
}

} // namespace

TEST(SpikeChainProcessor, DrowsyThetaIsNoPatternButARhythmicBurstAboveItIs)
{
    constexpr int kCycles = 260; // 332.8 s
    for (const bool burst : {false, true}) {
        SCOPED_TRACE(burst ? "with a burst" : "theta alone");
        const ChainRun run = runChain(drowsyThetaChannel(0, kCycles, burst), drowsyThetaChannel(1, kCycles, burst), 15.0);
        ASSERT_TRUE(run.started) << run.log.toStdString();
        ASSERT_EQ(run.sends, kCycles) << run.log.toStdString();
        ASSERT_GT(run.candidates, 2000); // the theta's waves are candidates
        bool found = false;
        for (const PatternMarker& m : markersOf(run.episodes)) {
            SCOPED_TRACE(m.text.toStdString() + " " + std::to_string(m.begin) + "-" + std::to_string(m.end));
            const bool inBurst = burst && m.begin >= kDrowsyBurstBegin - 1.0 && m.end <= kDrowsyBurstEnd + 1.0;
            EXPECT_TRUE(inBurst); // nothing on the drowsy theta
            if (inBurst) {
                EXPECT_EQ(m.text, QStringLiteral("RTA"));
                found = found || m.end - m.begin >= 3.0;
            }
        }
        EXPECT_EQ(found, burst);
    }
}
