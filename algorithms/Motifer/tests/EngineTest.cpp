// The plug-in in the real engine: an algorithm description written by the test, the EEG and
// the candidate segments fed through the engine's own inputs cycle by cycle.
#include "SyntheticEeg.h"

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Velkengine.h>

#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <map>

namespace {

// Drives the Motifer module through a complete engine run and checks what reaches the engine's
// output. A rig writes a one-module description, wires four connectors to the engine, sends the
// parameter block and stream layouts, then feeds signal and segments one cycle at a time. Tests
// adjust the rig's fields first, then call load, start and, where patterns matter, run, in that
// order. Cycle size and sample rate share one constant, so a cycle lasts one second and cycle
// numbers read as seconds.
constexpr int kSpc = 256;

// One engine with its connectors, made anew for each scenario. The block, subType and hpDelay are
// read in start(), so a test may change them up to that call; changes made later no longer reach
// the module through the rig.
struct EngineRig
{
    QTemporaryDir dir;
    Algorithm alg;
    Velkengine engine;
    ConnectorBin segments{QStringLiteral("Segments"), true};
    ConnectorTSuBMfc eeg{QStringLiteral("EEG"), true, false};
    ConnectorTSuBMfc eegHP{QStringLiteral("EEGHP"), true, false};
    ConnectorBin sink{QStringLiteral("Patterns"), true};
    s_ParamBlockType1 block;
    TimeSeriesInfo<2> info;
    Rational::Rational<int> hpDelay{0, 1};
    QString subType = QString::fromLatin1(kParamBlockType1SubType);

    EngineRig()
    {
        block.samplesPerCycle = kSpc;
        block.samplesPerSecond = kSpc;
        block.electrodeLabels = {QStringLiteral("T3"), QStringLiteral("C3"), QStringLiteral("P3")};
        block.maxSegmentDelay = 0.0;
        block.maxSegmentLength = 2.0;
        info.timeDim = 0;
        info.samplesPerCycle = kSpc;
        // Both bounds are inclusive: rows -255 to 0 give the 256 samples of a cycle, columns 0 to
        // 2 the three electrodes. The column range has to agree with the labels above and with the
        // fixed channel loop in run().
        info.lBound = {1 - kSpc, 0};
        info.uBound = {0, 2};
        info.effDelay = Rational::Rational<int>(0, 1);
        for (const QString& l : block.electrodeLabels) {
            s_ElectrodeChannel c;
            c.label = l;
            info.electrodeSetup.channels.push_back(c);
        }
    }

    // Writes and reads the description; EEGHP comes from its own engine input.
    bool load(const std::map<QString, QString>& params)
    {
        // An empty map writes no Param lines and so leaves the module at its defaults. Names and
        // values are pasted in unescaped, so they must not hold characters that are special in
        // XML.
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Algorithm>\n"
                                     "  <Module name=\"build\" library=\"Motifer\">\n");
        for (const auto& [name, value] : params)
            xml += QStringLiteral("    <Param name=\"%1\" value=\"%2\"/>\n").arg(name, value);
        xml += QStringLiteral("    <Connect module=\"Engine\" source=\"Segments\" destination=\"Input\"/>\n"
                              "    <Connect module=\"Engine\" source=\"EEG\" destination=\"EEG\"/>\n"
                              "    <Connect module=\"Engine\" source=\"EEGHP\" destination=\"EEGHP\"/>\n"
                              "    <Connect module=\"Engine\" source=\"EEG\" destination=\"EEGCAVG\"/>\n"
                              "  </Module>\n</Algorithm>\n");
        const QString path = dir.filePath(QStringLiteral("motifer.xml"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(xml.toUtf8()) < 0)
            return false;
        // QFile buffers its writes; closing flushes them before the description is read back
        // through its path.
        f.close();
        if (alg.readFromXMLfile(path) != 0)
            return false;
        // Routes the module's Output to the engine output that the sink is attached to below. It
        // is added to the algorithm before engine.load() receives it.
        s_connect out;
        out.module = QStringLiteral("build");
        out.source = QStringLiteral("Output");
        out.destination = QStringLiteral("Patterns");
        alg.addOutput(out);
        engine.setInput(QStringLiteral("Segments"), &segments);
        engine.setInput(QStringLiteral("EEG"), &eeg);
        engine.setInput(QStringLiteral("EEGHP"), &eegHP);
        engine.setOutput(QStringLiteral("Patterns"), &sink);
        if (engine.load(alg) != 0)
            return false;
        engine.setSPC(Rational::Rational<int>(1, 1));
        return true;
    }

    // Returns the engine's own start result, or -2 when an input connector cannot be set up. The
    // separate value keeps a failure of the rig from passing as the -1 that the refusal test
    // expects.
    int start()
    {
        QByteArray xml;
        param2xml(block, xml);
        segments.setParameter(subType, xml);
        segments.transmitParam();
        // The high-pass input shares the whole layout except its delay, so a test can make the two
        // inputs disagree in that one respect.
        TimeSeriesInfo<2> hp = info;
        hp.effDelay = hpDelay;
        if (eeg.setTSInfo(info) != 0 || eeg.initialize() != 0 || eegHP.setTSInfo(hp) != 0 || eegHP.initialize() != 0)
            return -2;
        eeg.transmitParam();
        eegHP.transmitParam();
        return engine.start();
    }

    // Runs the stream through the engine; returns the pattern segments of each cycle.
    std::vector<std::vector<VigilarSeg>> run(const SyntheticEeg& stream, int cycles)
    {
        // One entry per executed cycle, empty ones included, so the index is the cycle number. A
        // result shorter than the requested count means that execute() failed.
        std::vector<std::vector<VigilarSeg>> out;
        for (int n = 0; n < cycles; ++n) {
            for (int i = 0; i < kSpc; ++i) {
                const int s = n * kSpc + i;
                for (int c = 0; c < 3; ++c) {
                    // Past the stream's last row the signal is zero, so a run may outlast its
                    // stream. The same value goes to both inputs: no high-pass filter is applied
                    // here. The stream needs at least three gains.
                    const float v = s < stream.rows ? static_cast<float>(stream.gains[static_cast<std::size_t>(c)]
                                                                         * stream.signal[static_cast<std::size_t>(s)])
                                                    : 0.0f;
                    eeg.data(static_cast<std::size_t>(i), static_cast<std::size_t>(c)) = v;
                    eegHP.data(static_cast<std::size_t>(i), static_cast<std::size_t>(c)) = v;
                }
            }
            // Each segment travels in the cycle in which its last sample arrives.
            std::vector<VigilarSeg> due;
            // Copied by value, because the positions are rewritten below and the stream must keep
            // its absolute ones.
            for (VigilarSeg seg : stream.segments) {
                const double end = seg.End.sampleOffset; // absolute position, last sample end - 1
                // Subtracting 1 matters at a cycle border: an End of 512 has its last sample at
                // 511, so the segment goes out in cycle 1, not 2. A segment ending after the last
                // executed cycle is not sent.
                if (static_cast<int>(end - 1) / kSpc != n)
                    continue;
                for (s_Cyple* c : {&seg.Begin, &seg.End}) {
                    // Splits an absolute position into cycle and offset: 600 becomes cycle 2,
                    // offset 88. An End of 512 becomes cycle 2, offset 0, although the segment
                    // travels in cycle 1. Positions must not be negative, since the cycle number
                    // is unsigned.
                    const auto cycle = static_cast<std::uint32_t>(std::floor(c->sampleOffset / kSpc));
                    c->cycleNum = cycle;
                    c->sampleOffset -= static_cast<double>(cycle) * kSpc;
                    c->samplesPerCycle = kSpc;
                }
                due.push_back(seg);
            }
            // Runs for an empty list too, so the input block is written afresh in each cycle and
            // not just when a segment is due.
            segments2bin(due, segments.dataBlock);
            if (engine.execute(false) != 0)
                break;
            std::vector<VigilarSeg> patterns;
            bin2segments(sink.dataBlock, patterns);
            out.push_back(patterns);
        }
        return out;
    }
};

// Flattens the patterns of a run into their labels in cycle order; the cycle numbers are lost, so
// timing has to be checked on the original result.
std::vector<QString> labelsOf(const std::vector<std::vector<VigilarSeg>>& cycles)
{
    std::vector<QString> labels;
    for (const auto& c : cycles)
        for (const VigilarSeg& s : c)
            labels.push_back(s.ACNS_MT2);
    return labels;
}

} // namespace

TEST(MotiferEngine, ExportsOnlyItsEntryPointsAndLoadsInTheEngine)
{
    EngineRig rig;
    ASSERT_TRUE(rig.load({}));
    EXPECT_EQ(rig.engine.moduleCount(), 1);
    ASSERT_NE(rig.engine.getModule(QStringLiteral("build")), nullptr);
    EXPECT_TRUE(rig.engine.getModule(QStringLiteral("build"))->hasParameter(QStringLiteral("cf_delta")));
    EXPECT_EQ(rig.start(), 0);
}

TEST(MotiferEngine, OutputBlockAnnouncesTheModulesDelayAndLength)
{
    EngineRig rig;
    rig.block.maxSegmentDelay = 1.0;
    // The incoming length of 50 s exceeds the group length of 20 s, which separates the two uses:
    // the larger one sizes the history W, while the announced length stays at 20.
    rig.block.maxSegmentLength = 50.0;
    ASSERT_TRUE(rig.load({{QStringLiteral("MAXGROUPLENGTH"), QStringLiteral("20")}}));
    ASSERT_EQ(rig.start(), 0);
    QString subType;
    QByteArray xml;
    rig.sink.getSrcParameter(subType, xml);
    EXPECT_EQ(subType, kParamBlockType1SubType);
    s_ParamBlockType1 out;
    ASSERT_EQ(xml2param(QString::fromUtf8(xml), out), 0);
    // W = ceil(256 * 4) + 256 + 256 + max(20, 50) * 256 = 14336.
    EXPECT_DOUBLE_EQ(out.maxSegmentLength, 20.0);
    // 14080 / 256 gives an announced delay of 55 s.
    EXPECT_DOUBLE_EQ(out.maxSegmentDelay, (14336.0 - 256.0) / 256.0);
    EXPECT_EQ(out.electrodeLabels, rig.block.electrodeLabels);
}

TEST(MotiferEngine, InitRefusesBadParametersAndConnectors)
{
    struct Case
    {
        const char* what;
        std::map<QString, QString> params;
        QString subType;
        Rational::Rational<int> hpDelay;
        // Fragments that must each appear among the critical messages. The case with two bad
        // ranges lists two, so the module must go on checking after the first.
        std::vector<QString> messages;
        double maxSegmentDelay = 0.0;
    };
    const QString ok = QString::fromLatin1(kParamBlockType1SubType);
    const Rational::Rational<int> zero(0, 1);
    // The negative-entry list also lacks its closing -1, yet the message about the negative value
    // is the one required. In the last case, -100 s amounts to -25600 samples, enough to turn the
    // history length negative once the scan block time is 0.
    const std::vector<Case> cases = {
        {"no closing -1", {{"MINELEMENTS", "6,8,8,10,5"}}, ok, zero,
         {"Module build: Parameter \"MINELEMENTS\" must contain -1 as last value!"}},
        {"negative entry first", {{"MINELEMENTS", "6,-8,8,10,5"}}, ok, zero,
         {"Module build: Parameter \"MINELEMENTS\" must not contain negative values!"}},
        {"too few elements", {{"MINELEMENTS", "6,8,8,-1"}}, ok, zero,
         {"Module build: Parameter \"MINELEMENTS\" must contain minimum 5 values!"}},
        {"five borders", {{"FREQBORDERS", "0,2,3.5,7.8,-1"}}, ok, zero,
         {"Module buildParameter \"FREQBORDERS\" must contain minimum 6 values!"}},
        {"open borders", {{"FREQBORDERS", "0,2,3.5,7.8,13.5,20"}}, ok, zero,
         {"Module build: Parameter \"FREQBORDERS\" must contain -1 as last value!"}},
        {"short coefficient list", {{"CF_Theta", "1,2"}}, ok, zero,
         {"Module build: Parameter \"CF_Theta\" must contain 5 values!"}},
        {"two ranges", {{"SHARPTH", "2"}, {"SCANRHYTHMIC", "-1"}}, ok, zero,
         {"Module build: Module parameter \"SHARPTH\" out of range.",
          "Module build: Module parameter \"SCANRHYTHMIC\" out of range."}},
        {"foreign sub type", {}, QStringLiteral("OtherBlock"), zero,
         {"Module build: Invalid SubType of connector 'Input':OtherBlock, expected: VigilarParamBlockType1"}},
        {"high-pass delay", {}, ok, Rational::Rational<int>(1, 2),
         {"Module build: Effective delay of connectors EEG and EEGHP need to be the same: (=0 to 0.5). Use the same filter delay."}},
        {"delay beyond any history", {}, ok, zero, {"Module build: invalid history length ("}, 1e12},
        {"delay not a number", {}, ok, zero, {"Module build: invalid history length (nan samples)"},
         std::nan("")},
        {"negative delay eats the history", {{"SCANBLOCKTIME", "0"}}, ok, zero,
         {"Module build: invalid history length (-"}, -100.0},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        rig.subType = c.subType;
        rig.hpDelay = c.hpDelay;
        rig.block.maxSegmentDelay = c.maxSegmentDelay;
        // Bad parameters must still load; the refusal is expected from start().
        ASSERT_TRUE(rig.load(c.params)) << c.what;
        // Created after load(), so the messages it captures come from starting the engine.
        vx::test::LogCapture log;
        EXPECT_EQ(rig.start(), -1) << c.what;
        for (const QString& m : c.messages)
            EXPECT_TRUE(log.contains(m, QtCriticalMsg)) << c.what << "\n" << log.joined().toStdString();
    }

    // A sub type that differs only in letter case is accepted.
    EngineRig rig;
    rig.subType = QStringLiteral("vigilarparamblocktype1");
    ASSERT_TRUE(rig.load({}));
    EXPECT_EQ(rig.start(), 0);
}

TEST(MotiferEngine, LabelsSyntheticTrainsAndScansEveryFourthCycle)
{
    struct Case { const char* label; int kind; };
    // kind 0: rhythmic delta, 1: rhythmic theta, 2: periodic discharges, 3: spike-and-wave.
    const Case cases[] = {{"RDA", 0}, {"RTA", 1}, {"PD", 2}, {"SW", 3}};
    for (const Case& c : cases) {
        SyntheticEeg stream(40);
        if (c.kind == 0)
            stream.addRhythmicTrain(5 * kSpc, 1.5, 10, 50);
        else if (c.kind == 1)
            stream.addRhythmicTrain(5 * kSpc, 5.0, 16, 40);
        else if (c.kind == 2)
            stream.addPeriodicTrain(5 * kSpc, 1.0, 10, 26, 60);
        else
            stream.addRhythmicTrain(5 * kSpc, 3.0, 12, 50);
        if (c.kind == 2)
            stream.segments.front().isNegative = {0};
        // This train is made by the same call as the rhythmic ones; the spike and wave flags on
        // each segment mark it as spike-and-wave.
        if (c.kind == 3)
            for (VigilarSeg& s : stream.segments)
                s.isSpike = s.plusWave = {1};

        EngineRig rig;
        ASSERT_TRUE(rig.load({}));
        ASSERT_EQ(rig.start(), 0);
        const auto cycles = rig.run(stream, 40);
        // A complete run is required first, since a failed cycle would cut the result short.
        ASSERT_EQ(cycles.size(), 40u) << c.label;
        const auto labels = labelsOf(cycles);
        ASSERT_FALSE(labels.empty()) << c.label;
        for (const QString& l : labels)
            EXPECT_EQ(l, c.label);
        // SCANBLOCKTIME 4 s at 256 samples per cycle and second: scans in cycles 3, 7, 11, ...
        for (std::size_t n = 0; n < cycles.size(); ++n) {
            if (!cycles[n].empty()) {
                EXPECT_EQ(n % 4, 3u) << c.label << " pattern sent in cycle " << n;
            }
        }
    }
}

TEST(MotiferEngine, QuietStreamGivesNoPatterns)
{
    SyntheticEeg stream(20, 10.0);
    for (int i = 0; i < 30; ++i)
        stream.addSegment(300 + i * 131, 30 + (i * 37) % 60, 10 + (i * 13) % 30);
    EngineRig rig;
    ASSERT_TRUE(rig.load({}));
    ASSERT_EQ(rig.start(), 0);
    EXPECT_TRUE(labelsOf(rig.run(stream, 20)).empty());
}
