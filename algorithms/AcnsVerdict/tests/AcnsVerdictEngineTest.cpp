// AcnsVerdict loaded by the real engine from an algorithm description, fed by the segment replay
// plug-in.
#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/VigilarSeg.h>
#include <quillontest/SegmentPluginRun.h>

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

namespace {

// The amplitude depends on the id, so that an expected maximum shows which member it came from.
// Positions are offsets from cycle 0 and may exceed one cycle.
VigilarSeg patternAt(double begin, double end, const QString& mt2, double id, double frequency)
{
    VigilarSeg s;
    s.Begin = s_Cyple{0, begin, 256};
    s.End = s_Cyple{0, end, 256};
    s.ACNS_MT2 = mt2;
    s.ACNS_MT1 = "Generalized";
    s.Id = {id};
    s.Frequency = {frequency};
    s.Amplitude = {20.0 + id};
    s.isNegative = {0.0};
    return s;
}

// Describes two modules, the replay plug-in and the verdict module, with the first one's Out
// connected to the second one's Input. Returns an empty path if the file cannot be opened.
QString writeDescription(const QString& folder, const QString& blocks)
{
    s_ParamBlockType1 block;
    block.samplesPerCycle = 256;
    block.samplesPerSecond = 256;
    // No delay and 4 s of 256 samples put accessBegin 256 + 1024 = 1280 samples behind the cycle
    // start.
    block.maxSegmentDelay = 0.0;
    block.maxSegmentLength = 4.0;
    QByteArray xml;
    param2xml(block, xml);

    const QString path = folder + "/verdict.xml";
    // The file is closed and flushed when the function returns, before the engine reads it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QXmlStreamWriter w(&file);
    w.writeStartDocument();
    w.writeStartElement("Algorithm");
    w.writeStartElement("Module");
    w.writeAttribute("name", "patterns");
    w.writeAttribute("library", "SegmentReplay");
    // The segments are binary and travel as hexadecimal text, since an XML attribute cannot hold
    // arbitrary bytes.
    for (const auto& [name, value] : std::vector<std::pair<QString, QString>>{
             {"SubType", "VigilarParamBlockType1"}, {"ParameterBlock", QString::fromUtf8(xml)}, {"Blocks", blocks},
             {"Hex", "1"}}) {
        w.writeEmptyElement("Param");
        w.writeAttribute("name", name);
        w.writeAttribute("value", value);
    }
    w.writeEndElement();
    w.writeStartElement("Module");
    w.writeAttribute("name", "verdict");
    w.writeAttribute("library", "AcnsVerdict");
    w.writeEmptyElement("Connect");
    w.writeAttribute("module", "patterns");
    w.writeAttribute("source", "Out");
    w.writeAttribute("destination", "Input");
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return path;
}

} // namespace

TEST(AcnsVerdictEngine, GroupsPatternsIntoEpisodesInTheEngine)
{
    // The segments overlap in time, yet only the two PD entries may be joined, because each
    // builder looks at its own term. XYZ belongs to no term and must not appear.
    std::vector<VigilarSeg> in = {patternAt(0, 512, "PD", 1, 1.0), patternAt(256, 768, "PD", 2, 2.0),
                                  patternAt(100, 600, "RDA+S", 3, 2.6), patternAt(120, 400, "RTA", 4, 4.5),
                                  patternAt(50, 150, "XYZ", 5, 1.0)};
    QByteArray bin;
    segments2bin(in, bin);
    QTemporaryDir dir;
    const QString path = writeDescription(dir.path(), QString::fromLatin1(bin.toHex()));
    ASSERT_FALSE(path.isEmpty());

    quillontest::EngineRun run;
    QString error;
    ASSERT_EQ(quillontest::runSegmentEngine(path, "verdict", "Output", 12, run, error), 0) << error.toStdString();
    EXPECT_EQ(run.subType, QStringLiteral("VigilarParamBlockType1"));
    EXPECT_DOUBLE_EQ(run.announced.maxSegmentDelay, 8.0); // (0 + 2 * 1024) / 256

    const auto& outputs = run.outputs;
    // In cycle 5 accessBegin lies at 6 * 256 - 1280 = 256, so begins of 0, 100 and 120 are due but
    // the second PD at 256 is not. One cycle earlier the limit was 0 and nothing lay before it.
    for (int k : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11})
        EXPECT_TRUE(outputs[static_cast<size_t>(k)].empty()) << k;

    // Due in cycle 5: the RDA and the RTA (builder order); the first PD joins the second.
    ASSERT_EQ(outputs[5].size(), 2u);
    EXPECT_EQ(outputs[5][0].ACNS_MT2, QStringLiteral("RDA+S"));
    EXPECT_EQ(outputs[5][0].ACNS_MOD_FREQ, QStringLiteral("2.5/s"));
    EXPECT_EQ(outputs[5][1].ACNS_MT2, QStringLiteral("RTA"));
    EXPECT_EQ(outputs[5][1].ACNS_MOD_FREQ, QStringLiteral(">=4/s"));

    // Cycle 6: the PD episode from 0 to 768, length-weighted frequency (512 * 1 + 512 * 2) / 1024.
    ASSERT_EQ(outputs[6].size(), 1u);
    const VigilarSeg& pd = outputs[6][0];
    EXPECT_EQ(pd.ACNS_MT2, QStringLiteral("PD"));
    EXPECT_DOUBLE_EQ(sampleDistance(pd.Begin, s_Cyple{0, 0, 256}), 0.0);
    EXPECT_DOUBLE_EQ(sampleDistance(pd.End, s_Cyple{0, 768, 256}), 0.0);
    // The joined segment's own rate of 2.0 comes first and the episode's mean second.
    ASSERT_EQ(pd.Frequency.size(), 2u);
    EXPECT_DOUBLE_EQ(pd.Frequency[1], 1.5);
    // The larger of 21 and 22, the amplitudes of the two members.
    EXPECT_EQ(pd.Amplitude.back(), 22.0);
    EXPECT_EQ(pd.ACNS_MT1, QStringLiteral("Generalized"));
}
