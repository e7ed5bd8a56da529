// Epocher in the real engine (fed by the replay plug-in) and through the processor interface
// (fed with the fixture tool's implant recording).
#include <flowrunner/VelkProcessorInterface.h>
#include <quilloncommon/ParamBlock.h>
#include <quillontest/PluginExports.h>
#include <quillontest/ProcessorRig.h>
#include <quillontest/SegmentPluginRun.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillontest;

namespace {

// Ids count from 1 across channels, polarities and cycles; channels from 1; each segment is at
// least minLen samples long.
void expectWellFormed(const std::vector<VigilarSeg>& all, double minLen)
{
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].Id, std::vector<double>{static_cast<double>(i + 1)});
        ASSERT_EQ(all[i].channels.size(), 1u);
        EXPECT_TRUE(all[i].channels[0] == 1.0 || all[i].channels[0] == 2.0);
        EXPECT_GE(sampleDistance(all[i].End, all[i].Begin), minLen);
        ASSERT_EQ(all[i].Amplitude.size(), 1u);
        EXPECT_GT(all[i].Amplitude[0], 0.0);
    }
}

} // namespace

TEST(EpocherEngine, ReplayedEegIsCutIntoSegments)
{
    QTemporaryDir dir;
    const QString modules =
        moduleElement("eeg", "EEGReplay", {{"SampleRate", "256"}, {"SamplesPerCycle", "256"}, {"Amplitude", "60"}}, {})
        + moduleElement("ep", "Epocher", {{"tDurMin", "50"}}, {{"eeg", "Out", "Input"}});
    const QString path = writeDescription(dir.path(), "ep.xml", modules);
    ASSERT_FALSE(path.isEmpty());
    EngineRun run;
    QString error;
    ASSERT_EQ(runSegmentEngine(path, "ep", "Output", 10, run, error), 0) << error.toStdString();
    EXPECT_EQ(run.subType, "VigilarParamBlockType1");
    EXPECT_NEAR(run.announced.maxSegmentDelay, 1038.0 / 256.0, 1e-5); // ceil(3.05 * 256) + 257 samples
    EXPECT_EQ(run.announced.channelPairs.size(), 2u);
    std::vector<VigilarSeg> all;
    for (const auto& cycle : run.outputs)
        all.insert(all.end(), cycle.begin(), cycle.end());
    EXPECT_FALSE(all.empty());
    expectWellFormed(all, 13);
}

TEST(EpocherProcessor, ImplantRecordingThroughTheProcessor)
{
    const QString modules = moduleElement("ep", "Epocher", {}, {{"Engine", "EEG", "Input"}});
    const QByteArray setup = processorSetup(modules, 128, 100, {{"Segments", "Bin", "ep", "Output"}});
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(configureImplantEeg(p), 0);
    ASSERT_EQ(velkSetStartTime(p, "2026-03-14T20:00:00"), 0);
    ASSERT_EQ(velkInit(p), 0);

    // The first 60 s of the recording hold two spikes on channel 1 (at 60 s they follow).
    const int cycles = 60;
    const auto eeg = implantEeg(265LL * cycles);
    std::vector<VigilarSeg> all;
    for (int k = 0; k < cycles; ++k) {
        ASSERT_EQ(sendImplantCycle(p, eeg, k), 0);
        std::vector<QByteArray> blocks;
        ASSERT_EQ(outputBlocks(p, "Segments", blocks), 0);
        for (const QByteArray& block : blocks) {
            std::vector<VigilarSeg> got;
            EXPECT_EQ(bin2segments(block, got), 0);
            for (const VigilarSeg& s : got) // segments lie in the samples sent so far
                EXPECT_LE(s.End.cycleNum * 265.0 + s.End.sampleOffset, 265.0 * (k + 1));
            all.insert(all.end(), got.begin(), got.end());
        }
    }
    EXPECT_FALSE(all.empty());
    expectWellFormed(all, std::ceil(100 * 265 / 1.28 / 1000));
    velkDestroyVelkProcessor(p);
}

TEST(EpocherEngine, PluginExportsOnlyItsEntryPoints)
{
    expectOnlyEntryPoints("Epocher");
}
