// Spanjoin loaded by the real engine from an algorithm description, fed by the replay plug-ins.
#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/VigilarSeg.h>
#include <quillontest/SegmentPluginRun.h>
#include <testsupport/LogCapture.h>

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <set>

namespace {

VigilarSeg segmentAt(double begin, double end, int channel, double amplitude)
{
    VigilarSeg s;
    s.Begin = s_Cyple{0, begin, 256};
    s.End = s_Cyple{0, end, 256};
    s.channels = {static_cast<double>(channel)};
    s.Amplitude = {amplitude};
    s.Id = {static_cast<double>(channel)};
    return s;
}

// SegmentReplay (segment blocks) and EEGReplay (two channels "EEG1", "EEG2" at 256 samples per
// one-second cycle) feeding a Spanjoin module whose output is the algorithm output "Result".
QString writeDescription(const QString& folder, const QStringList& blocks)
{
    s_ParamBlockType1 block;
    block.samplesPerCycle = 256;
    block.samplesPerSecond = 256;
    block.maxSegmentDelay = 2.0;
    block.maxSegmentLength = 0.5;
    block.channelPairs = {s_Channel{"EEG1", ""}, s_Channel{"EEG2", ""}};
    QByteArray xml;
    param2xml(block, xml);

    const QString path = folder + "/spanjoin.xml";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QXmlStreamWriter w(&file);
    w.writeStartDocument();
    w.writeStartElement("Algorithm");
    auto param = [&](const QString& name, const QString& value) {
        w.writeEmptyElement("Param");
        w.writeAttribute("name", name);
        w.writeAttribute("value", value);
    };
    auto connect = [&](const QString& module, const QString& source, const QString& destination) {
        w.writeEmptyElement("Connect");
        w.writeAttribute("module", module);
        w.writeAttribute("source", source);
        w.writeAttribute("destination", destination);
    };
    w.writeStartElement("Module");
    w.writeAttribute("name", "segments");
    w.writeAttribute("library", "SegmentReplay");
    param("SubType", "VigilarParamBlockType1");
    param("ParameterBlock", QString::fromUtf8(xml));
    param("Blocks", blocks.join(';'));
    param("Hex", "1");
    w.writeEndElement();
    w.writeStartElement("Module");
    w.writeAttribute("name", "eeg");
    w.writeAttribute("library", "EEGReplay");
    param("SampleRate", "256");
    param("SamplesPerCycle", "256");
    param("Channels", "2");
    w.writeEndElement();
    w.writeStartElement("Module");
    w.writeAttribute("name", "join");
    w.writeAttribute("library", "Spanjoin");
    param("clusterCutOffTime", "1");
    param("clusterCutOffCorr", "1");
    connect("segments", "Out", "Input");
    connect("eeg", "Out", "EEG");
    connect("eeg", "Out", "EEGref");
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return path;
}

QString hexBlock(const std::vector<VigilarSeg>& segments)
{
    QByteArray bin;
    segments2bin(segments, bin);
    return QString::fromLatin1(bin.toHex());
}

} // namespace

TEST(SpanjoinEngine, RunsInTheEngineFromADescription)
{
    QTemporaryDir dir;
    // Cycle 3: two segments on both channels at the same time, due at once; one more that is
    // still pending until cycle 4 (it ends after the access end of cycle 3).
    const QStringList blocks = {"", "", "",
                                hexBlock({segmentAt(200, 260, 1, 40), segmentAt(200, 260, 2, 35),
                                          segmentAt(400, 600, 1, 20)})};
    const QString path = writeDescription(dir.path(), blocks);
    ASSERT_FALSE(path.isEmpty());

    quillontest::EngineRun run;
    QString error;
    ASSERT_EQ(quillontest::runSegmentEngine(path, "join", "Output", 6, run, error), 0) << error.toStdString();
    EXPECT_EQ(run.subType, QStringLiteral("VigilarParamBlockType1"));
    EXPECT_DOUBLE_EQ(run.announced.maxSegmentDelay, 2.5);
    EXPECT_EQ(run.announced.electrodeLabels, (std::vector<QString>{"EEG1", "EEG2"}));

    const auto& outputs = run.outputs;
    for (int k : {0, 1, 2, 5})
        EXPECT_TRUE(outputs[static_cast<size_t>(k)].empty()) << k;

    // The simultaneous pair: with both cuts at 1 they form one combined segment.
    ASSERT_EQ(outputs[3].size(), 1u);
    const VigilarSeg& a = outputs[3][0];
    EXPECT_EQ(a.channels, (std::vector<double>{1, 2}));
    EXPECT_EQ(a.Id, std::vector<double>{1});
    EXPECT_EQ(a.PrincipalComponent.size(), 61u);
    EXPECT_EQ(a.TransMtx.size(), 2u);
    EXPECT_EQ(a.PotentialField.size(), 2u);

    ASSERT_EQ(outputs[4].size(), 1u);
    EXPECT_EQ(outputs[4][0].channels, std::vector<double>{1});
    EXPECT_EQ(outputs[4][0].Id, std::vector<double>{2});
    EXPECT_EQ(outputs[4][0].PrincipalComponent.size(), 201u);
    EXPECT_DOUBLE_EQ(outputs[4][0].Duration[0], 201.0 / 256.0);
}
