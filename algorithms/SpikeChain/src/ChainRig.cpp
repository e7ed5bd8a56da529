/*
 * Builds what a run of the spike and pattern chain needs around the modules themselves: candidate
 * waves cut from a two-channel signal, a temporary head model, the XML set-up that wires the
 * modules, and markers read back from the episodes. Sample indices count from zero over the whole
 * recording, and positionOf and sampleOf translate them to and from cycle positions. WaveFinder
 * keeps state between calls, so its input must arrive in recording order without gaps. The set-up
 * text, the parameter block and the finder have to be given the same samples per cycle.
 */
#include "ChainRig.h"

#include <calccommon/HeadModelGenerator.h>
#include <platform/Folders.h>
#include <quilloncommon/ParamBlock.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace spikechain {

// The order matters: channel numbers and the values of a potential field follow it.
const QStringList kLabels = {QStringLiteral("sp1"), QStringLiteral("sp2")};
const QString kReference = QStringLiteral("A1");

namespace {

// 0.03 * 207.03125 = 6.21 gives 6, so a maximum is judged in a window of 13 samples.
const int kHalf = static_cast<int>(std::lround(0.03 * kRate)); // +-30 ms around a maximum
const int kMaxWave = static_cast<int>(std::lround(1.0 * kRate)); // longest wave, samples

// The ampersand has to go first; replaced later, it would also hit the ones that the other
// replacements bring in, turning &quot; into &amp;quot;.
QString escaped(QString text)
{
    return text.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;").replace('>', "&gt;");
}

} // namespace

// Positions count from one within the recording, hence k + 1. With 265 samples per cycle, k = 0
// becomes cycle 0, offset 1, and k = 264 becomes cycle 1, offset 0.
s_Cyple positionOf(long long k, int spc)
{
    const long long p = k + 1;
    return s_Cyple{static_cast<std::uint32_t>(p / spc), static_cast<double>(p % spc), static_cast<std::uint32_t>(spc)};
}

// Inverse of positionOf: cycle 1, offset 0 at 265 samples per cycle gives 265 + 0 - 1 = 264. The
// offset is a double and is rounded to the nearest sample.
long long sampleOf(const s_Cyple& p)
{
    return static_cast<long long>(p.cycleNum) * p.samplesPerCycle + std::llround(p.sampleOffset) - 1;
}

// Returns the waves completed by this chunk, ordered by their end. Both chunks must be equally
// long, because the trimming below takes the length and start of channel 0 for both. A wave may
// begin in an earlier chunk.
std::vector<VigilarSeg> WaveFinder::feed(const std::vector<float>& ch0, const std::vector<float>& ch1)
{
    // Both tails grow before either is scanned, since a wave found in one channel reads the other
    // at the same sample.
    m_ch[0].tail.insert(m_ch[0].tail.end(), ch0.begin(), ch0.end());
    m_ch[1].tail.insert(m_ch[1].tail.end(), ch1.begin(), ch1.end());
    std::vector<VigilarSeg> out;
    scan(0, out);
    scan(1, out);
    // Ids were given out channel by channel during the scans, so after this sort they need not
    // ascend.
    std::sort(out.begin(), out.end(),
              [](const VigilarSeg& a, const VigilarSeg& b) { return sampleOf(a.End) < sampleOf(b.End); });
    // Both channels keep the same stretch, so that the field of a wave reads the other channel.
    long long keep = m_ch[0].tailStart + static_cast<long long>(m_ch[0].tail.size()) - kMaxWave - 4 * kHalf;
    // The last maximum may open the next wave, so it stays in the tail however old it is; until
    // the next one turns up, the tail keeps growing. A negative value means that the channel has
    // had no maximum yet.
    for (const Channel& ch : m_ch)
        if (ch.lastPeak >= 0)
            keep = std::min(keep, ch.lastPeak);
    if (keep > m_ch[0].tailStart) {
        const auto drop = static_cast<std::ptrdiff_t>(keep - m_ch[0].tailStart);
        for (Channel& ch : m_ch) {
            ch.tail.erase(ch.tail.begin(), ch.tail.begin() + drop);
            ch.tailStart = keep;
        }
    }
    return out;
}

// Walks over the samples not judged so far and forms a wave between each two successive maxima
// that are close enough and deep enough.
void WaveFinder::scan(int c, std::vector<VigilarSeg>& out)
{
    Channel& ch = m_ch[c];
    const std::vector<float>& x = ch.tail;
    const long long start = ch.tailStart;
    const long long end = start + static_cast<long long>(x.size());
    long long& next = ch.next;
    auto at = [&](long long k) { return x[static_cast<size_t>(k - start)]; };
    // A maximum needs kHalf samples on either side. With a first chunk of 265 samples the last one
    // judged is 258; 259 to 264 wait for the next call, which resumes at the stored index.
    for (long long i = std::max(next, start + kHalf); i + kHalf < end; ++i) {
        bool top = true;
        // Earlier samples must be strictly lower, later ones may be equal. A plateau thus counts
        // once, at its first sample, and a flat line has no maximum.
        for (long long j = i - kHalf; j <= i + kHalf && top; ++j)
            top = j == i || at(j) < at(i) || (j > i && at(j) <= at(i));
        next = i + 1;
        if (!top)
            continue;
        const long long a = ch.lastPeak;
        // Updated before the checks below, so that a maximum which closes no valid wave can still
        // open the next one.
        ch.lastPeak = i;
        // The first test covers the missing earlier maximum and keeps the reads below inside the
        // tail.
        if (a < start || i - a > kMaxWave)
            continue;
        long long trough = a;
        for (long long k = a; k <= i; ++k)
            if (at(k) < at(trough))
                trough = k;
        // Depth of the trough below the mean of the two maxima: 40 and 60 around -30 give 50 + 30
        // = 80.
        const double amplitude = 0.5 * (at(a) + at(i)) - at(trough);
        if (amplitude < m_minAmplitude)
            continue;
        VigilarSeg s;
        s.Begin = positionOf(a, m_spc);
        s.End = positionOf(i, m_spc);
        s.Id = {static_cast<double>(m_nextId++)};
        s.channels = {static_cast<double>(c + 1)};
        // Milliseconds with both end samples counted: from 100 to 120 are 21 samples, about 101.4
        // ms.
        s.Duration = {1000.0 * static_cast<double>(i - a + 1) / kRate};
        s.Amplitude = {amplitude};
        const Channel& other = m_ch[1 - c];
        const float otherAtTrough = other.tail[static_cast<size_t>(trough - other.tailStart)];
        // The field is stored as channel 0, then channel 1, whichever channel the wave was found
        // in.
        s.PotentialField = c == 0 ? std::vector<double>{at(trough), otherAtTrough}
                                  : std::vector<double>{otherAtTrough, at(trough)};
        out.push_back(s);
    }
}

QByteArray candidateParamBlock(int spc)
{
    s_ParamBlockType1 block;
    block.maxSegmentDelay = 1.28;
    block.maxSegmentLength = 1.0;
    block.samplesPerCycle = spc;
    block.samplesPerSecond = kRate;
    for (const QString& l : kLabels) {
        block.electrodeLabels.push_back(l);
        block.channelPairs.push_back(s_Channel{l, kReference});
    }
    block.referenceElectrode = kReference;
    block.EEGMultiFactor = 1.0;
    QByteArray xml;
    param2xml(block, xml);
    return xml;
}

// Returns the bare file name, or an empty string with the reason in error. The process id in the
// name keeps a parent and its child process from overwriting or deleting each other's file;
// removing it is left to the caller.
QString writeHeadModel(QString& error)
{
    SyntheticHeadModelOptions options;
    HeadModelData model;
    if (makeSyntheticHeadModel(options, model, error) != 0)
        return QString();
    const QString name = QStringLiteral("SpikeChain_%1.xml").arg(QCoreApplication::applicationPid());
    if (writeHeadModelFile(model, vx::programFolder() + QStringLiteral("/Resources/") + name, error) != 0)
        return QString();
    return name;
}

QByteArray setupDocument(const SetupOptions& o)
{
    const bool replay = !o.replayBlocks.isEmpty();
    // Seconds per cycle: spc / (26500 / 128), reduced.
    const long long g = std::gcd(static_cast<long long>(o.samplesPerCycle) * kRateRational[1], static_cast<long long>(kRateRational[0]));
    // For 265 samples: 33920 / 26500 with the common divisor 1060 gives 32 / 25, that is 1.28 s.
    // The fraction avoids a rounded decimal, which 104 samples (3328 / 6625) would need.
    const long long secondsNum = static_cast<long long>(o.samplesPerCycle) * kRateRational[1] / g;
    const long long secondsDen = kRateRational[0] / g;
    QStringList hex;
    for (const QByteArray& b : o.replayBlocks)
        hex << QString::fromLatin1(b.toHex());
    const QString paramBlock = escaped(QString::fromUtf8(candidateParamBlock(o.samplesPerCycle)));
    QString d = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<VelkProcessorSetup>\n"
                               "  <Input Name=\"EEG\" Type=\"TSuBM_FC\" ReliabilityOn=\"true\"/>\n");
    // With replay blocks the candidates come from a module inside the definition, so the caller
    // has no "Segments" input to feed.
    if (!replay)
        d += QStringLiteral("  <Input Name=\"Segments\" Type=\"Bin\"/>\n");
    d += QStringLiteral("  <AlgorithmDefinition Inline=\"true\">\n");
    QString segmentSource = QStringLiteral("module=\"Engine\" source=\"Segments\"");
    if (replay) {
        d += QStringLiteral("    <Module name=\"candidates\" library=\"SegmentReplay\">\n"
                            "      <Param name=\"SubType\" value=\"VigilarParamBlockType1\"/>\n"
                            "      <Param name=\"ParameterBlock\" value=\"%1\"/>\n"
                            "      <Param name=\"Blocks\" value=\"%2\"/>\n"
                            "      <Param name=\"Hex\" value=\"1\"/>\n"
                            "    </Module>\n")
                 .arg(paramBlock, hex.join(QLatin1Char(';')));
        segmentSource = QStringLiteral("module=\"candidates\" source=\"Out\"");
    }
    // Artefact streams of a clean recording: the replay at amplitude zero, or inputs.
    QString stdSource = QStringLiteral("module=\"stdArtefacts\" source=\"Out\"");
    QString eyeSource = QStringLiteral("module=\"eyeArtefacts\" source=\"Out\"");
    if (o.artefactInputs) {
        // The definition's opening tag is already written, so the two inputs are slipped in ahead
        // of it. Escaping keeps the tag from occurring in the parameter values, so there is just
        // one match. The caller then has to feed both streams, as the bench does each cycle.
        d.replace(QStringLiteral("  <AlgorithmDefinition"),
                  QStringLiteral("  <Input Name=\"StdArtefacts\" Type=\"TSuBM_FC\" ReliabilityOn=\"true\"/>\n"
                                 "  <Input Name=\"EyeArtefacts\" Type=\"TSuBM_FC\" ReliabilityOn=\"true\"/>\n"
                                 "  <AlgorithmDefinition"));
        stdSource = QStringLiteral("module=\"Engine\" source=\"StdArtefacts\"");
        eyeSource = QStringLiteral("module=\"Engine\" source=\"EyeArtefacts\"");
    }
    for (const char* name : {"stdArtefacts", "eyeArtefacts"}) {
        if (o.artefactInputs)
            break;
        d += QStringLiteral("    <Module name=\"%1\" library=\"EEGReplay\">\n"
                            "      <Param name=\"SampleRate\" value=\"207.03125\"/>\n"
                            "      <Param name=\"SamplesPerCycle\" value=\"%2\"/>\n"
                            "      <Param name=\"Channels\" value=\"2\"/>\n"
                            "      <Param name=\"Amplitude\" value=\"0\"/>\n"
                            "    </Module>\n")
                 .arg(QLatin1String(name))
                 .arg(o.samplesPerCycle);
    }
    const QString eeg = QStringLiteral("module=\"Engine\" source=\"EEG\"");
    QString probeParams;
    for (const auto& [name, value] : o.probeParameters)
        probeParams += QStringLiteral("      <Param name=\"%1\" value=\"%2\"/>\n").arg(escaped(name), escaped(value));
    // Spanjoin combines the single-channel candidates of one event; Peakprobe then judges each
    // combined segment on its common field; Motifer builds patterns from the judged segments.
    d += QStringLiteral(
             "    <Module name=\"join\" library=\"Spanjoin\">\n"
             "      <Connect %2 destination=\"Input\"/>\n"
             "      <Connect %3 destination=\"EEG\" ReliabilityOn=\"true\"/>\n"
             "      <Connect %3 destination=\"EEGref\" ReliabilityOn=\"true\"/>\n"
             "    </Module>\n"
             "    <Module name=\"probe\" library=\"Peakprobe\">\n"
             "      <Param name=\"headModelFile\" value=\"%1\"/>\n"
             "%4"
             "      <Connect module=\"join\" source=\"Output\" destination=\"Input\"/>\n"
             "      <Connect %3 destination=\"EEGref\" ReliabilityOn=\"true\"/>\n"
             "      <Connect %5 destination=\"StdArtifacts\" ReliabilityOn=\"true\"/>\n"
             "      <Connect %6 destination=\"EyeArtifacts\" ReliabilityOn=\"true\"/>\n"
             "      <Connect %3 destination=\"EEGwithoutA\" ReliabilityOn=\"true\"/>\n"
             "    </Module>\n"
             "    <Module name=\"motif\" library=\"Motifer\">\n"
             "      <Connect module=\"probe\" source=\"Output\" destination=\"Input\"/>\n"
             "      <Connect %3 destination=\"EEG\" ReliabilityOn=\"true\"/>\n"
             "      <Connect %3 destination=\"EEGHP\" ReliabilityOn=\"true\"/>\n"
             "      <Connect %3 destination=\"EEGCAVG\" ReliabilityOn=\"true\"/>\n"
             "    </Module>\n"
             "    <Module name=\"verdict\" library=\"AcnsVerdict\">\n"
             "      <Connect module=\"motif\" source=\"Output\" destination=\"Input\"/>\n"
             "    </Module>\n"
             "  </AlgorithmDefinition>\n"
             "  <SecondsPerCycle num=\"%7\" den=\"%8\"/>\n")
             .arg(escaped(o.headModelFile), segmentSource, eeg, probeParams, stdSource, eyeSource)
             .arg(secondsNum)
             .arg(secondsDen);
    // Output name, module, connector. The module names must match those in the definition above;
    // besides the final episodes, the result of each earlier stage can be read too.
    const char* outputs[][3] = {{"Episodes", "verdict", "Output"}, {"Patterns", "motif", "Output"},
                                {"Spikes", "probe", "Output"}, {"Combined", "join", "Output"}};
    for (const auto& out : outputs)
        d += QStringLiteral("  <Output Name=\"%1\" Type=\"Bin\"><ModuleName>%2</ModuleName>"
                            "<ConnectorName>%3</ConnectorName></Output>\n")
                 .arg(QLatin1String(out[0]), QLatin1String(out[1]), QLatin1String(out[2]));
    d += QStringLiteral("  <ModulePath Path=\"%1/\"/>\n</VelkProcessorSetup>\n").arg(escaped(o.pluginFolder));
    return d.toUtf8();
}

// Empty for every other label, plain "RDA" included.
QString markerType(const QString& label)
{
    if (label.compare(QLatin1String("RDA+S"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Pattern-Rhythmic-Delta-SW");
    if (label.compare(QLatin1String("RTA"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Pattern-Rhythmic-Theta");
    if (label.compare(QLatin1String("RAA"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Pattern-Rhythmic-Alpha");
    return QString();
}

// Skips episodes without an id and those labelled plain "RDA"; a label that markerType does not
// know still gives a marker, with an empty type.
std::vector<PatternMarker> markersOf(const std::vector<VigilarSeg>& episodes)
{
    std::vector<PatternMarker> markers;
    for (const VigilarSeg& s : episodes) {
        if (s.Id.empty() || s.ACNS_MT2.compare(QLatin1String("RDA"), Qt::CaseInsensitive) == 0)
            continue;
        PatternMarker m;
        m.text = s.ACNS_MT2;
        m.type = markerType(s.ACNS_MT2);
        // Seconds from the first sample: cycle 1, offset 0 at 265 samples per cycle is sample 264,
        // about 1.275 s.
        m.begin = static_cast<double>(sampleOf(s.Begin)) / kRate;
        m.end = static_cast<double>(sampleOf(s.End)) / kRate;
        markers.push_back(m);
    }
    return markers;
}

} // namespace spikechain
