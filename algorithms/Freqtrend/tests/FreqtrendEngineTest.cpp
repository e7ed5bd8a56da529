// Freqtrend in the real engine (fed by the replay plug-in) and through the processor interface
// (fed with the fixture tool's implant recording).
#include <brevantcommon/SegmentBGV1.h>
#include <flowbase/ConnectorBin.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <quilloncommon/ParamBlock.h>
#include <quillontest/PluginExports.h>
#include <quillontest/ProcessorRig.h>
#include <quillontest/SegmentPluginRun.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillontest;

namespace {

// All four band inputs of "bg" hang on the one given source, so they receive identical samples.
// The extra text goes in by replacing the closing tag, so it must bring its own indentation and
// line end, and the pattern has to match the layout moduleElement writes; without a match the
// element stays as it was.
QString bandModule(const QString& sourceModule, const QString& source, const QString& extra = QString())
{
    QString m = moduleElement("bg", "Freqtrend", {{"SEGMENTLEN", "5"}, {"subSegmentDuration", "1"}},
                              {{sourceModule, source, "Delta"}, {sourceModule, source, "Theta"},
                               {sourceModule, source, "Alpha"}, {sourceModule, source, "Beta"}});
    m.replace("    </Module>\n", extra + "    </Module>\n");
    return m;
}

} // namespace

TEST(FreqtrendEngine, ReplayedEegGivesOneRecordPerSegment)
{
    QTemporaryDir dir;
    // At 256 Hz and 256 samples per cycle a cycle lasts one second, so the segment length of 5
    // seconds is five cycles.
    const QString modules =
        moduleElement("eeg", "EEGReplay", {{"SampleRate", "256"}, {"SamplesPerCycle", "256"}}, {})
        + bandModule("eeg", "Out", "      <DynInputCon name=\"RAW\" type=\"TSuBM_FC\" module=\"eeg\" source=\"Out\"/>\n");
    const QString path = writeDescription(dir.path(), "bg.xml", modules);
    ASSERT_FALSE(path.isEmpty());
    ConnectorBin result(QStringLiteral("Result"), true);
    std::vector<std::pair<int, std::vector<SegmentBGV1>>> records;
    QString error;
    // Sixteen cycles, counted from 0, hold three whole segments (0 to 4, 5 to 9, 10 to 14) and one
    // cycle more, which must not give a record of its own.
    ASSERT_EQ(runEngine(path, "bg", "Output", "Bin", Rational::Rational<int>(1, 1), 16, result,
                        [&](int k) {
                            std::vector<SegmentBGV1> got;
                            EXPECT_EQ(bin2segments(result.dataBlock, got), 0);
                            // A cycle that completes no segment still gives a block that must
                            // parse, but with no records in it; only the cycles that bring a
                            // record are kept, with their number.
                            if (!got.empty()) {
                                EXPECT_EQ(result.dataBlock.size(), 4 + 124);
                                records.emplace_back(k, got);
                            }
                        },
                        error),
              0)
        << error.toStdString();
    QString sub;
    QByteArray block;
    result.getSrcParameter(sub, block);
    EXPECT_EQ(sub, "BrevantConnBGV1");
    // Five-second segments: records in cycles 4, 9 and 14, back to back.
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].first, 4 + 5 * static_cast<int>(i));
        const SegmentBGV1& r = records[i].second.front();
        EXPECT_EQ(r.Id, std::vector<double>{static_cast<double>(i)});
        EXPECT_EQ(r.Begin.cycleNum, 5 * i);
        // 5 cycles of 256 samples make 1280: the offset runs on past the length of one cycle
        // instead of being carried into the cycle number.
        EXPECT_EQ(r.End.sampleOffset, 1280.0);
        // All four inputs carry the same signal: equal weights keep the first band.
        EXPECT_EQ(r.FreqDist[0], 100.0);
    }
}

TEST(FreqtrendProcessor, ImplantRecordingThroughTheProcessor)
{
    const QString modules = bandModule("Engine", "EEG");
    const QByteArray setup = processorSetup(modules, 128, 100, {{"Output2", "Bin", "bg", "Output"}});
    // The calls build on each other: create, configure the inputs, set the start time, initialise.
    // The output's configuration is read after that, and the cycles are sent last.
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(configureImplantEeg(p), 0);
    ASSERT_EQ(velkSetStartTime(p, "2026-03-14T20:00:00"), 0);
    ASSERT_EQ(velkInit(p), 0);
    int subLength = 0, blockLength = 0;
    const void* subType = nullptr;
    const void* paramBlock = nullptr;
    ASSERT_EQ(velkGetOutputConfigBF(p, "Output2", &subLength, &subType, &blockLength, &paramBlock), 0);
    // Both results come back as a pointer and a length, so the strings are built from the two and
    // do not count on a terminating zero.
    EXPECT_EQ(QByteArray(static_cast<const char*>(subType), subLength), "BrevantConnBGV1");
    s_ParamBlockType1 announced;
    ASSERT_EQ(xml2param(QString::fromUtf8(static_cast<const char*>(paramBlock), blockLength), announced), 0);
    EXPECT_EQ(announced.samplesPerCycle, 265);
    ASSERT_EQ(announced.channelPairs.size(), 2u);
    EXPECT_EQ(announced.channelPairs[0].Neg, "A1");

    // Five seconds at 1.28 s per cycle: segments of 4 cycles (1060 samples).
    const int cycles = 20;
    // 5 / 1.28 is about 3.9, taken as 4 whole cycles. Twenty cycles therefore hold five segments,
    // and the last is complete with cycle 19, still inside the loop.
    const auto eeg = implantEeg(265LL * cycles);
    std::vector<SegmentBGV1> all;
    for (int k = 0; k < cycles; ++k) {
        ASSERT_EQ(sendImplantCycle(p, eeg, k), 0);
        std::vector<QByteArray> blocks;
        ASSERT_EQ(outputBlocks(p, "Output2", blocks), 0);
        for (const QByteArray& block : blocks) {
            std::vector<SegmentBGV1> got;
            EXPECT_EQ(bin2segments(block, got), 0);
            all.insert(all.end(), got.begin(), got.end());
        }
    }
    ASSERT_EQ(all.size(), 5u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].isValid(), 0);
        EXPECT_EQ(all[i].Begin.cycleNum, 4 * i);
        EXPECT_EQ(all[i].End.sampleOffset, 1060.0);
        ASSERT_EQ(all[i].FreqDist.size(), 8u);
        // The first four entries are the bands' shares in percent. On this recording they may be
        // fractions, so their sum meets 100 only up to rounding; the entries from 4 on are
        // amplitude classes and stay out of the sum.
        EXPECT_NEAR(all[i].FreqDist[0] + all[i].FreqDist[1] + all[i].FreqDist[2] + all[i].FreqDist[3], 100.0, 1e-9);
    }
    velkDestroyVelkProcessor(p);
}

TEST(FreqtrendEngine, PluginExportsOnlyItsEntryPoints)
{
    expectOnlyEntryPoints("Freqtrend");
}
