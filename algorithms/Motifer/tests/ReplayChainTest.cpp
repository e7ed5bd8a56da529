// The plug-in behind the framework's replay plug-ins: generated recorder EEG (EEGReplay, 207.031
// samples per second, 256 per cycle) and the candidate waves of that EEG as segment blocks
// (SegmentReplay), all named in an algorithm description that the test writes.
#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Velkengine.h>

#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr int kSpc = 256;
constexpr int kCycles = 30;
// The rate is 6625/32, so 256 * 32 / 6625 gives exactly 8192/6625, about 1.2365 s. This fraction,
// kSpc, kRate and the numbers written into kEegModule have to change together.
const Rational::Rational<int> kSecondsPerCycle(8192, 6625); // 256 samples at 207.03125 per second
constexpr double kRate = 207.03125;

QString escaped(QString text)
{
    // The ampersand goes first. Replaced later, it would hit the ampersands of the entities just
    // inserted and turn &quot; into &amp;quot;.
    return text.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;").replace('>', "&gt;");
}

// Writes the module elements as a complete description into dir, reads it back into alg, routes
// one module output to the sink and loads the engine. Both callers register their connector with
// setOutput under the same sinkName beforehand and call start() afterwards. False means that
// opening, parsing or loading failed.
bool loadDescription(Velkengine& engine, Algorithm& alg, const QTemporaryDir& dir, const QString& modules,
                     const QString& module, const QString& output, const QString& sinkName)
{
    const QString path = dir.filePath(QStringLiteral("replay.xml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Algorithm>\n" + modules + "</Algorithm>\n").toUtf8());
    // Closing flushes the buffered text, so that readFromXMLfile sees the whole file.
    f.close();
    if (alg.readFromXMLfile(path) != 0)
        return false;
    s_connect out;
    out.module = module;
    out.source = output;
    out.destination = sinkName;
    alg.addOutput(out);
    if (engine.load(alg) != 0)
        return false;
    engine.setSPC(kSecondsPerCycle);
    return true;
}

// Both engine runs use this same element, so the waves measured in the first run lie at the same
// sample numbers in the second.
const QString kEegModule = QStringLiteral(
    "  <Module name=\"eeg\" library=\"EEGReplay\">\n"
    "    <Param name=\"SampleRate\" value=\"207.03125\"/>\n"
    "    <Param name=\"SamplesPerCycle\" value=\"256\"/>\n"
    "    <Param name=\"Channels\" value=\"1\"/>\n"
    "  </Module>\n");

// The replayed EEG of the first kCycles cycles (the replay depends only on the sample number).
std::vector<float> recordReplay()
{
    // An empty result stands for failure at any stage, including a cycle that fails halfway; the
    // caller's size check catches it.
    QTemporaryDir dir;
    Algorithm alg;
    Velkengine engine;
    ConnectorTSuBMfc sink(QStringLiteral("Raw"), true, false);
    engine.setOutput(QStringLiteral("Raw"), &sink);
    std::vector<float> samples;
    if (!loadDescription(engine, alg, dir, kEegModule, QStringLiteral("eeg"), QStringLiteral("Out"), QStringLiteral("Raw"))
        || engine.start() != 0)
        return samples;
    sink.autoInit();
    if (sink.initialize() != 0)
        return samples;
    for (int n = 0; n < kCycles; ++n) {
        if (engine.execute(false) != 0)
            return {};
        for (std::size_t r = 0; r < sink.data.size1(); ++r)
            samples.push_back(sink.data(r, 0));
    }
    return samples;
}

// Peak-to-peak waves between the dominant maxima (largest within +-30 ms), one segment each,
// grouped into the block of the cycle in which the wave's last sample arrives.
QStringList segmentBlocks(const std::vector<float>& x, int& waveCount)
{
    // 0.03 * 207.03125 is 6.21, rounded to 6, so a peak has to dominate a window of 13 samples.
    // The first and last 6 samples of the recording can't become peaks.
    const int half = static_cast<int>(std::lround(0.03 * kRate));
    std::vector<int> peaks;
    for (int i = half; i + half < static_cast<int>(x.size()); ++i) {
        bool top = true;
        // Earlier samples must be strictly smaller, later ones may be equal, so a plateau yields
        // only its first sample: with equal maxima at 10 and 11, 10 passes and 11 fails. Two peaks
        // are therefore at least 7 samples apart.
        for (int j = i - half; j <= i + half && top; ++j)
            top = j == i || x[static_cast<std::size_t>(j)] < x[static_cast<std::size_t>(i)]
                || (j > i && x[static_cast<std::size_t>(j)] <= x[static_cast<std::size_t>(i)]);
        if (top)
            peaks.push_back(i);
    }
    std::vector<std::vector<VigilarSeg>> perCycle(kCycles);
    waveCount = 0;
    // Neighbouring waves share their boundary peak: sample b ends this wave and starts the next.
    // With fewer than two peaks the loop doesn't run; k + 1 avoids the unsigned underflow of
    // size() - 1.
    for (std::size_t k = 0; k + 1 < peaks.size(); ++k) {
        const int a = peaks[k];
        const int b = peaks[k + 1];
        float low = x[static_cast<std::size_t>(a)];
        for (int i = a; i <= b; ++i)
            low = std::min(low, x[static_cast<std::size_t>(i)]);
        VigilarSeg s;
        auto position = [](int sample) {
            // Sample 0 becomes cycle 0, offset 1, and sample 255 becomes cycle 1, offset 0.
            const int p = sample + 1; // position index of a stream sample
            return s_Cyple{static_cast<std::uint32_t>(p / kSpc), static_cast<double>(p % kSpc), kSpc};
        };
        s.Begin = position(a);
        s.End = position(b);
        s.Id = {static_cast<double>(k + 1)};
        s.channels = {1};
        s.PrincipalComponent = {1, -1, 1};
        s.Amplitude = {x[static_cast<std::size_t>(a)] - low};
        // Both end samples count: peaks at 100 and 120 give 21 samples, about 0.101 s.
        s.Duration = {(b - a + 1) / kRate};
        s.TransMtx = {1.0};
        s.isNegative = {0};
        s.isSpike = {0};
        s.plusWave = {0};
        s.PotentialField = {50};
        // The block index uses the plain sample number, not the shifted position. A wave ending at
        // sample 255 goes into block 0 although its End reads cycle 1, offset 0. The index stays
        // below kCycles only if x holds no more than kCycles * kSpc samples.
        perCycle[static_cast<std::size_t>(b / kSpc)].push_back(s);
        ++waveCount;
    }
    QStringList blocks;
    for (const auto& segs : perCycle) {
        // A cycle without waves still adds an empty string, which keeps the list index equal to
        // the cycle number.
        QByteArray block;
        if (!segs.empty())
            segments2bin(segs, block);
        blocks << QString::fromLatin1(block.toHex());
    }
    return blocks;
}

} // namespace

// Runs the chain twice: first the EEG alone, to measure its waves, then EEG and waves together
// into the module under test, whose patterns are collected cycle by cycle and checked at the end.
TEST(MotiferReplayChain, RunsBehindTheReplayPlugIns)
{
    const std::vector<float> eeg = recordReplay();
    // Has to precede segmentBlocks, which sizes its blocks for exactly this many samples.
    ASSERT_EQ(eeg.size(), static_cast<std::size_t>(kCycles * kSpc));
    int waveCount = 0;
    const QStringList blocks = segmentBlocks(eeg, waveCount);
    // 30 cycles last about 37 s, so a 10 Hz rhythm offers some 370 waves; 100 leaves ample room
    // for merged or missed peaks.
    ASSERT_GT(waveCount, 100); // the replay's 10 Hz rhythm

    s_ParamBlockType1 block;
    block.samplesPerCycle = kSpc;
    block.samplesPerSecond = kRate;
    block.electrodeLabels = {QStringLiteral("EEG1")};
    block.maxSegmentDelay = 0.0;
    block.maxSegmentLength = 1.0;
    QByteArray xml;
    param2xml(block, xml);

    // The parameter block is XML inside an attribute and needs escaping; hex digits and semicolons
    // don't. Passing both texts to one arg() call fills the markers in a single pass, so a percent
    // sign followed by a digit in the first text is not taken for a marker.
    const QString modules = kEegModule
        + QStringLiteral("  <Module name=\"seg\" library=\"SegmentReplay\">\n"
                         "    <Param name=\"SubType\" value=\"VigilarParamBlockType1\"/>\n"
                         "    <Param name=\"ParameterBlock\" value=\"%1\"/>\n"
                         "    <Param name=\"Blocks\" value=\"%2\"/>\n"
                         "    <Param name=\"Hex\" value=\"1\"/>\n"
                         "  </Module>\n"
                         "  <Module name=\"build\" library=\"Motifer\">\n"
                         "    <Param name=\"MAXGROUPLENGTH\" value=\"10\"/>\n"
                         "    <Connect module=\"seg\" source=\"Out\" destination=\"Input\"/>\n"
                         "    <Connect module=\"eeg\" source=\"Out\" destination=\"EEG\"/>\n"
                         "    <Connect module=\"eeg\" source=\"Out\" destination=\"EEGHP\"/>\n"
                         "    <Connect module=\"eeg\" source=\"Out\" destination=\"EEGCAVG\"/>\n"
                         "  </Module>\n")
              .arg(escaped(QString::fromUtf8(xml)), blocks.join(QLatin1Char(';')));

    QTemporaryDir dir;
    Algorithm alg;
    Velkengine engine;
    ConnectorBin sink(QStringLiteral("Patterns"), true);
    engine.setOutput(QStringLiteral("Patterns"), &sink);
    ASSERT_TRUE(loadDescription(engine, alg, dir, modules, QStringLiteral("build"), QStringLiteral("Output"),
                                QStringLiteral("Patterns")));
    // Created after loading, so the captured log covers start() and the cycles.
    vx::test::LogCapture log;
    ASSERT_EQ(engine.start(), 0) << log.joined().toStdString();

    QString subType;
    QByteArray outBlock;
    sink.getSrcParameter(subType, outBlock);
    EXPECT_EQ(subType, kParamBlockType1SubType);
    s_ParamBlockType1 announced;
    ASSERT_EQ(xml2param(QString::fromUtf8(outBlock), announced), 0);
    // The input block announced 1.0 s, so 10.0 shows that the module replaced it with its
    // MAXGROUPLENGTH, while the sampling rate passes through unchanged.
    EXPECT_DOUBLE_EQ(announced.maxSegmentLength, 10.0);
    EXPECT_DOUBLE_EQ(announced.samplesPerSecond, kRate);

    std::vector<VigilarSeg> patterns;
    for (int n = 0; n < kCycles; ++n) {
        ASSERT_EQ(engine.execute(false), 0) << "cycle " << n << "\n" << log.joined().toStdString();
        // A fresh vector per cycle, so that patterns receives each cycle's segments once.
        std::vector<VigilarSeg> got;
        EXPECT_EQ(bin2segments(sink.dataBlock, got), 0);
        patterns.insert(patterns.end(), got.begin(), got.end());
    }
    EXPECT_FALSE(log.contains(QStringLiteral("out of range"), QtWarningMsg)) << log.joined().toStdString();
    // The replay is a continuous mixture of a 10 Hz and a 6 Hz rhythm: rhythmic alpha or theta
    // activity, nothing delta, periodic or spiky.
    ASSERT_FALSE(patterns.empty());
    for (const VigilarSeg& p : patterns) {
        EXPECT_TRUE(p.ACNS_MT2 == "RAA" || p.ACNS_MT2 == "RTA") << p.ACNS_MT2.toStdString();
        EXPECT_EQ(p.ACNS_MOD_FREQ, ">=4/s");
        // Ends the test before front() is called on an empty list.
        ASSERT_FALSE(p.Nwaves.empty());
        EXPECT_GE(p.Nwaves.front(), 8);
        // The distance is in samples; dividing by the rate gives seconds. The small tolerance
        // absorbs rounding for a pattern of exactly the maximum length.
        EXPECT_LE(sampleDistance(p.End, p.Begin) / kRate, 10.0 + 1e-9); // MAXGROUPLENGTH
    }
}
