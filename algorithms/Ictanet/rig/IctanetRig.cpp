/*
 * Builds throwaway inputs for running the Ictanet module and drives it through the velk C
 * interface. One part produces a small TensorFlow graph and a JSON parameter file as bytes, which
 * a ResourceFile can put on disk under the Resources folder for as long as the object lives. The
 * other turns a RunSpec into a setup XML, feeds the processor cycle by cycle and gathers its
 * outputs in a RunResult. The stream names EEG, Prob and Markers are spelled out in both the XML
 * and the run loop and must stay identical.
 */
#include "IctanetRig.h"

#include <flowrunner/VelkProcessorInterface.h>
#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <tfgraph/GraphBuilder.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace ictanetrig {

namespace {

// The ampersand has to be replaced first: done later, it would turn the &quot; made from a quote
// into &amp;quot;. The text is taken by value because replace edits it in place.
QString escaped(QString text)
{
    return text.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;").replace('>', "&gt;");
}

} // namespace

ResourceFile::ResourceFile(const QString& stem, const QByteArray& bytes)
{
    static int counter = 0;
    // Process id plus a per-process counter keeps names apart both between parallel runs and
    // between objects with the same stem: in process 4120 the second object with stem net.pb
    // becomes 4120_2_net.pb.
    m_name = QStringLiteral("%1_%2_%3").arg(QCoreApplication::applicationPid()).arg(++counter).arg(stem);
    m_path = vx::programFolder() + QStringLiteral("/Resources/") + m_name;
    QFile f(m_path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    m_size = bytes.size();
}

ResourceFile::~ResourceFile()
{
    QFile::remove(m_path);
}

// The graph holds only pooling, reshape and identity steps and no trained weights, so its output
// can be worked out by hand from the input. Only three names have an effect in leaveOut: the two
// input_..._unit1 placeholders, which feed no other node, and Identity, without which the graph
// ends at flat.
QByteArray knownOutputGraph(int samplesPerUnit, int window, int groups, int channels, const QStringList& leaveOut)
{
    tfgraph::GraphBuilder b;
    b.placeholder("input1", TF_FLOAT, {1, -1, groups, channels});
    if (!leaveOut.contains(QLatin1String("input_samples_unit1")))
        b.placeholder("input_samples_unit1", TF_INT32, {1, 1});
    if (!leaveOut.contains(QLatin1String("input_seconds_unit1")))
        b.placeholder("input_seconds_unit1", TF_FLOAT, {1, 1});
    b.pool("unit", "MaxPool", "input1", samplesPerUnit, groups, samplesPerUnit, 1);
    (void)channels;
    const std::string last = b.pool("window", "MaxPool", "unit", window, 1, 1, 1);
    // A shape of {-1} lets TensorFlow infer the length, so the output becomes one-dimensional
    // whatever the number of windows.
    b.constInt32("shape", {1}, {-1});
    b.op("flat", "Reshape", {last, "shape"});
    b.attrType("flat", "T", TF_FLOAT);
    b.attrType("flat", "Tshape", TF_INT32);
    if (!leaveOut.contains(QLatin1String("Identity"))) {
        b.op("Identity", "Identity", {"flat"});
        b.attrType("Identity", "T", TF_FLOAT);
    }
    const std::string bytes = b.serialize();
    // The length is passed explicitly because a serialized graph is binary and may contain zero
    // bytes.
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

QByteArray parameterFile(int delayUnits, int window, double timeUnit, const QJsonValue& montage, const QString& fullModel)
{
    QJsonObject o{{"delay_units", delayUnits}, {"units_per_window", window}, {"model_type", "known"},
                  {"full_model", fullModel},   {"input_montage", montage},   {"detection_montage", montage}};
    // NaN is the one value that differs from itself, so the comparison fails for it alone.
    if (timeUnit == timeUnit) // NaN leaves the key out
        o["time_unit"] = timeUnit;
    return QJsonDocument(o).toJson();
}

QByteArray setupDocument(const RunSpec& spec)
{
    QString params;
    // Names and values land inside double-quoted attributes, hence the escaping of both.
    for (const auto& [name, value] : spec.parameters)
        params += QStringLiteral("      <Param name=\"%1\" value=\"%2\"/>\n").arg(escaped(name), escaped(value));
    const QString d = QStringLiteral(
                          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<VelkProcessorSetup>\n"
                          "  <Input Name=\"EEG\" Type=\"TSuBM_FC\" ReliabilityOn=\"true\"/>\n"
                          "  <AlgorithmDefinition Inline=\"true\">\n"
                          "    <Module name=\"nn\" library=\"Ictanet\">\n%1"
                          "      <Connect module=\"Engine\" source=\"EEG\" destination=\"Input\" ReliabilityOn=\"true\"/>\n"
                          "    </Module>\n"
                          "  </AlgorithmDefinition>\n"
                          "  <SecondsPerCycle num=\"%2\" den=\"%3\"/>\n"
                          "  <Output Name=\"Prob\" Type=\"TSuBM_FC\"><ModuleName>nn</ModuleName><ConnectorName>Output_TS</ConnectorName></Output>\n"
                          "  <Output Name=\"Markers\" Type=\"Bin\"><ModuleName>nn</ModuleName><ConnectorName>Output</ConnectorName></Output>\n"
                          "  <ModulePath Path=\"%4/\"/>\n</VelkProcessorSetup>\n")
                          .arg(params)
                          .arg(spec.secondsPerCycle[0])
                          .arg(spec.secondsPerCycle[1])
                          .arg(escaped(vx::programFolder()));
    return d.toUtf8();
}

// Sends up to the given number of cycles and collects results after each one. If setup fails, the
// loop is skipped and the result still carries the log.
RunResult runBlocks(const RunSpec& spec, int cycles, const std::function<void(int, std::vector<float>&)>& fill)
{
    RunResult r;
    vx::test::LogCapture log;
    const QByteArray setup = setupDocument(spec);
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    // texts owns the UTF-8 bytes that labels, refs and types point into, three entries per
    // channel, so it must outlive the configure call.
    std::vector<QByteArray> texts;
    std::vector<char*> labels, refs, types;
    texts.reserve(spec.channels.size() * 3);
    for (const Channel& c : spec.channels) {
        texts.push_back(c.label.toUtf8());
        labels.push_back(texts.back().data());
        texts.push_back(c.reference.toUtf8());
        refs.push_back(texts.back().data());
        texts.push_back(c.type.toUtf8());
        types.push_back(texts.back().data());
    }
    const int channelCount = static_cast<int>(spec.channels.size());
    // The chain stops at the first failing step, so later calls never see a null or unconfigured
    // processor. The order matters: input first, then the optional start time, then init.
    r.initialised = p
        && velkConfigureInput(p, "EEG", spec.samplesPerSecond, channelCount, labels.data(), refs.data(), types.data(), nullptr) == 0
        && (spec.startTime.isEmpty() || velkSetStartTime(p, spec.startTime.toUtf8().constData()) == 0) && velkInit(p) == 0;
    // Samples per cycle is the product of two fractions, multiplied in 64 bits before dividing.
    // With 500/1 samples per second and 1/10 seconds per cycle it is 500 / 10 = 50; a remainder is
    // dropped.
    const long long spcNum = 1LL * spec.samplesPerSecond[0] * spec.secondsPerCycle[0];
    const long long spcDen = 1LL * spec.samplesPerSecond[1] * spec.secondsPerCycle[1];
    const int spc = static_cast<int>(spcNum / spcDen);
    if (r.initialised) {
        r.probLabels = QString::fromUtf8(velkGetOutputConfig(p, "Prob"));
        int subTypeLength = 0, blockLength = 0;
        const void* subType = nullptr;
        const void* block = nullptr;
        if (velkGetOutputConfigBF(p, "Markers", &subTypeLength, &subType, &blockLength, &block) == 0) {
            r.markerSubType = QString::fromUtf8(static_cast<const char*>(subType), subTypeLength);
            xml2param(QString::fromUtf8(static_cast<const char*>(block), blockLength), r.markerBlock);
        }
    }
    std::vector<float> data(static_cast<size_t>(spc * channelCount)), reliab(data.size(), 1.0f);
    for (int n = 0; r.initialised && n < cycles; ++n) {
        // The same buffer is handed to fill each time, zeroed at first and afterwards still
        // holding what the last cycle left. fill must not shrink it, since velkSend is told spc
        // and channelCount separately.
        fill(n, data);
        if (velkSend(p, "EEG", spc, channelCount, data.data(), reliab.data(), 0) != 0)
            break;
        ++r.sends;
        const float* prob = nullptr;
        const float* rel = nullptr;
        int rows = 0, cols = 0;
        // At most one probability is kept per send, so the list can be shorter than sends when a
        // cycle yields no rows.
        if (velkGetOutputStream(p, "Prob", &prob, &rel, &rows, &cols) == 0 && rows > 0)
            r.probability.push_back(prob[rows - 1]);
        int blockCount = 0;
        const void* bytes = nullptr;
        const int* lengths = nullptr;
        if (velkGetOutputStreamBF(p, "Markers", &blockCount, &bytes, &lengths) == 0) {
            // The blocks lie back to back in one buffer: with lengths 12 and 20, the second starts
            // at byte 12.
            const char* at = static_cast<const char*>(bytes);
            for (int b = 0; b < blockCount; ++b) {
                std::vector<VigilarSeg> got;
                bin2segments(QByteArray(at, lengths[b]), got);
                for (const VigilarSeg& s : got) {
                    r.markers.push_back(s);
                    // Kept in step with markers, so equal indexes give a segment and the
                    // zero-based cycle in which it came out.
                    r.markerSends.push_back(n);
                }
                at += lengths[b];
            }
        }
    }
    velkDestroyVelkProcessor(p);
    // Read after the processor is destroyed, so that messages from its teardown can be included.
    r.log = log.joined();
    return r;
}

} // namespace ictanetrig
