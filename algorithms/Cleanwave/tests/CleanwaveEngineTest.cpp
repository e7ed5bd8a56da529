// Cleanwave in the real engine (fed by the replay plug-ins) and through the processor
// interface (fed with the fixture tool's implant recording and segment blocks).
#include <flowrunner/VelkProcessorInterface.h>
#include <quilloncommon/ParamBlock.h>
#include <quillontest/PluginExports.h>
#include <quillontest/ProcessorRig.h>
#include <quillontest/SegmentPluginRun.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillontest;

namespace {

// Builds a one-channel segment whose edges are sample offsets from the given cycle. Each edge
// carries the samples per cycle, so an offset can reach back over several cycles: -2000 at 256
// samples per cycle lies about 7.8 cycles back. The lists for id, channel and amplitude hold one
// entry each, and the channel number counts from 1.
VigilarSeg segmentAt(std::uint32_t cycle, double begin, double end, double amplitude, double id, std::uint32_t spc)
{
    VigilarSeg s;
    s.Begin = s_Cyple{cycle, begin, spc};
    s.End = s_Cyple{cycle, end, spc};
    s.Id = {id};
    s.channels = {1};
    s.Amplitude = {amplitude};
    return s;
}

} // namespace

TEST(CleanwaveEngine, ReplayedSegmentsAreJudgedOnReplayedEeg)
{
    // In cycle 15, once the windows hold replayed EEG, two segments on channel 1 (RMS of the
    // replayed EEG about 24): amplitude 200 passes (limit 60), amplitude 50 is dropped (limit 15).
    QByteArray bin;
    // Both segments end at least 1400 samples back, so the signal after them has arrived and they
    // are judged in the cycle that delivers them. The energy limit is 0.3 times the amplitude,
    // which puts the RMS of 24 between 15 and 60.
    segments2bin({segmentAt(16, -2000, -1900, 200, 1, 256), segmentAt(16, -1500, -1400, 50, 2, 256)}, bin);
    QTemporaryDir dir;
    // The 15 leading semicolons leave the entries for cycles 0 to 14 empty, so the block arrives
    // at k = 15, whose positions carry cycle number 16. The same EEG feeds both artifact inputs.
    const QString modules =
        moduleElement("segments", "SegmentReplay",
                      {{"SubType", "VigilarParamBlockType1"}, {"ParameterBlock", QString::fromUtf8(segmentParamBlock(256, 256))},
                       {"Blocks", QString(15, ';') + QString::fromLatin1(bin.toHex())}, {"Hex", "1"}},
                      {})
        + moduleElement("eeg", "EEGReplay", {{"SampleRate", "256"}, {"SamplesPerCycle", "256"}}, {})
        + moduleElement("clean", "Cleanwave", {},
                        {{"segments", "Out", "Input"}, {"eeg", "Out", "ArtifactsOriginal"}, {"eeg", "Out", "ArtifactsHF"}});
    const QString path = writeDescription(dir.path(), "clean.xml", modules);
    ASSERT_FALSE(path.isEmpty());
    EngineRun run;
    QString error;
    ASSERT_EQ(runSegmentEngine(path, "clean", "Output", 18, run, error), 0) << error.toStdString();
    EXPECT_EQ(run.subType, "VigilarParamBlockType1");
    EXPECT_DOUBLE_EQ(run.announced.maxSegmentDelay, 12.0);
    // The run goes two cycles past the block, so a segment let through late would show up as well.
    for (int k = 0; k < 18; ++k) {
        if (k == 15) {
            ASSERT_EQ(run.outputs[15].size(), 1u);
            EXPECT_EQ(run.outputs[15][0].Id, std::vector<double>{1});
        } else {
            EXPECT_TRUE(run.outputs[static_cast<size_t>(k)].empty()) << k;
        }
    }
}

TEST(CleanwaveProcessor, ImplantRecordingThroughTheProcessor)
{
    // "Engine" stands as the source of the connections here: the test itself supplies these inputs
    // under the names "Segments" and "EEG".
    const QString modules = moduleElement(
        "clean", "Cleanwave", {},
        {{"Engine", "Segments", "Input"}, {"Engine", "EEG", "ArtifactsOriginal"}, {"Engine", "EEG", "ArtifactsHF"}});
    const QByteArray setup = processorSetup(modules, 128, 100, {{"Clean", "Bin", "clean", "Output"}}, "TSuBM_FC",
                                            {{"Segments", "Bin"}});
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    ASSERT_NE(p, nullptr);
    // 265 samples in 1.28 s give about 207.03 per second, which the module takes as 207.
    const QByteArray block = segmentParamBlock(265, 265 / 1.28);
    ASSERT_EQ(configureImplantEeg(p), 0);
    ASSERT_EQ(velkConfigureInputBF(p, "Segments", "VigilarParamBlockType1", block.size(), block.constData()), 0);
    ASSERT_EQ(velkSetStartTime(p, "2026-03-14T20:00:00"), 0);
    ASSERT_EQ(velkInit(p), 0);
    int subLength = 0, blockLength = 0;
    const void* subType = nullptr;
    const void* announcedBlock = nullptr;
    // Read after velkInit, because the announced delay is worked out from the input block
    // configured above.
    ASSERT_EQ(velkGetOutputConfigBF(p, "Clean", &subLength, &subType, &blockLength, &announcedBlock), 0);
    s_ParamBlockType1 announced;
    ASSERT_EQ(xml2param(QString::fromUtf8(static_cast<const char*>(announcedBlock), blockLength), announced), 0);
    // fs 207, L 2070, D 414: (2070 + 414) / 207 s.
    EXPECT_DOUBLE_EQ(announced.maxSegmentDelay, 12.0);

    const int cycles = 20;
    const auto eeg = implantEeg(265LL * cycles);
    std::vector<std::pair<int, VigilarSeg>> passed;
    for (int k = 0; k < cycles; ++k) {
        // Stays empty in every cycle but one and is still sent, ahead of that cycle's EEG.
        QByteArray segments;
        // Index 10 goes with cycle number 11, as k counts from 0. By then 11 * 265 = 2915 samples
        // have been sent, enough to surround both segments.
        if (k == 10) // a large-amplitude segment passes, one of amplitude 1 is dropped
            segments2bin({segmentAt(11, -1500, -1400, 1000, 7, 265), segmentAt(11, -1300, -1200, 1, 8, 265)}, segments);
        const int length = segments.size();
        ASSERT_EQ(velkSendBF(p, "Segments", 1, &length, segments.constData(), 0), 0);
        ASSERT_EQ(sendImplantCycle(p, eeg, k), 0);
        std::vector<QByteArray> blocks;
        ASSERT_EQ(outputBlocks(p, "Clean", blocks), 0);
        // This block hides the parameter block of the same name declared above.
        for (const QByteArray& block : blocks) {
            std::vector<VigilarSeg> got;
            EXPECT_EQ(bin2segments(block, got), 0);
            for (const VigilarSeg& s : got)
                passed.emplace_back(k, s);
        }
    }
    // Counted over all 20 cycles, so the weak segment was dropped and not merely held back.
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].first, 10);
    EXPECT_EQ(passed[0].second.Id, std::vector<double>{7});
    velkDestroyVelkProcessor(p);
}

TEST(CleanwaveEngine, PluginExportsOnlyItsEntryPoints)
{
    expectOnlyEntryPoints("Cleanwave");
}
