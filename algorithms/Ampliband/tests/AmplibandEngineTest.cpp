// Ampliband in the real engine (fed by the replay plug-in) and through the processor interface
// (fed with the fixture tool's implant recording).
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <quillontest/PluginExports.h>
#include <quillontest/ProcessorRig.h>
#include <quillontest/SegmentPluginRun.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillontest;

TEST(AmplibandEngine, ReplayedEegGivesSteadyMargins)
{
    QTemporaryDir dir;
    // The anchors make each pattern match a whole label, so the one for EEG1 would not also take
    // in EEG10.
    const QString modules =
        moduleElement("eeg", "EEGReplay", {{"SampleRate", "256"}, {"SamplesPerCycle", "256"}, {"Channels", "2"}}, {})
        + moduleElement("aeeg", "Ampliband", {{"RegExpMode", "1"}, {"ElecLabels1", "^EEG1$|^$"}, {"ElecLabels2", "^EEG2$|^$"}},
                        {{"eeg", "Out", "EEG"}});
    const QString path = writeDescription(dir.path(), "aeeg.xml", modules);
    ASSERT_FALSE(path.isEmpty());
    ConnectorTSuBMfc result(QStringLiteral("Result"), true, true);
    std::vector<std::vector<float>> rows;
    QString error;
    ASSERT_EQ(runEngine(path, "aeeg", "Output", "TSuBM_FC", Rational::Rational<int>(1, 1), 8, result,
                        [&](int) {
                            // One connector serves the whole run, so its rows are copied out in
                            // each callback; the checks below need those of all 8 cycles together.
                            for (size_t r = 0; r < result.data.size1(); ++r)
                                rows.push_back({result.data(r, 0), result.data(r, 1), result.data(r, 2), result.data(r, 3)});
                        },
                        error),
              0)
        << error.toStdString();
    ASSERT_EQ(rows.size(), 16u); // two windows per cycle
    const TimeSeriesInfo<2>& info = result.getSrcTSInfo();
    // Each of the two groups has a lower and an upper column, side by side; labels 0 and 3 pin the
    // order of both.
    ASSERT_EQ(info.electrodeSetup.channels.size(), 4u);
    EXPECT_EQ(info.electrodeSetup.channels[0].label, "EEG1-_min");
    EXPECT_EQ(info.electrodeSetup.channels[3].label, "EEG2-_max");
    // After the first cycles the smoothed rectified replay (0.6 and 0.3 of 50 in two rhythms)
    // lies between 10 and 40 and the upper margin is above the lower one.
    for (size_t r = 4; r < rows.size(); ++r) {
        // g is a group's lower column and g + 1 its upper one, so the floor on one and the ceiling
        // on the other, with their order, bound both.
        for (int g : {0, 2}) {
            EXPECT_GT(rows[r][static_cast<size_t>(g)], 10.0f) << r;
            EXPECT_LT(rows[r][static_cast<size_t>(g + 1)], 40.0f) << r;
            EXPECT_LE(rows[r][static_cast<size_t>(g)], rows[r][static_cast<size_t>(g + 1)]) << r;
        }
    }
}

TEST(AmplibandProcessor, ImplantRecordingThroughTheProcessor)
{
    // 265 samples per 1.28-s cycle (207.03125 Hz): N = floor(207.03125 / 2) = 103, windows of
    // 104 samples, three per cycle.
    const QString modules = moduleElement(
        "aeeg", "Ampliband", {{"ElecLabels1", "sp2,A1"}, {"ElecLabels2", "sp1,A1"}}, {{"Engine", "EEG", "EEG"}});
    const QByteArray setup = processorSetup(modules, 128, 100, {{"Output3", "TSuBM_FC", "aeeg", "Output"}});
    // Channels and start time are set before velkInit, the output configuration is read after it,
    // and the handle stays with the test until velkDestroyVelkProcessor.
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(configureImplantEeg(p), 0);
    ASSERT_EQ(velkSetStartTime(p, "2026-03-14T20:00:00"), 0);
    ASSERT_EQ(velkInit(p), 0);

    const QString config = QString::fromUtf8(velkGetOutputConfig(p, "Output3"));
    EXPECT_TRUE(config.contains("sp2-A1_min")) << config.toStdString();
    EXPECT_TRUE(config.contains("sp1-A1_max")) << config.toStdString();

    const int cycles = 60;
    const auto eeg = implantEeg(265LL * cycles);
    // The block holds one channel after the other: sample i of channel 1 sits at 265 + i.
    std::vector<float> block(2 * 265), reliab(2 * 265, 1.0f);
    int outputRows = 0;
    double sumUpper = 0.0;
    for (int k = 0; k < cycles; ++k) {
        for (int c = 0; c < 2; ++c)
            std::copy_n(eeg[static_cast<size_t>(c)].begin() + 265 * k, 265, block.begin() + 265 * c);
        ASSERT_EQ(velkSend(p, "EEG", 265, 2, block.data(), reliab.data(), 0), 0);
        const float* data = nullptr;
        const float* rel = nullptr;
        int rows = 0, cols = 0;
        ASSERT_EQ(velkGetOutputStream(p, "Output3", &data, &rel, &rows, &cols), 0);
        ASSERT_EQ(cols, 4);
        // Three windows of 104 need 312 samples but the cycle has 265, so the last starts at 265 -
        // 104 = 161 instead of 208 and shares 47 samples with the second.
        ASSERT_EQ(rows, 3); // floor(1.28 / 0.5 + 0.5) windows, overlapping at the end of the cycle
        outputRows += rows;
        for (int r = 0; r < rows; ++r) {
            for (int g : {0, 2}) {
                // The stream is laid out column by column: with 3 rows, row 1 of column 2 is
                // data[7].
                EXPECT_GE(data[r + rows * g], 0.0f);
                EXPECT_LE(data[r + rows * g], data[r + rows * (g + 1)]);
            }
            // An output of zeros would pass the two checks above, so the first group's upper
            // margins, without the first two cycles, are summed and must come out positive.
            if (k >= 2)
                sumUpper += data[r + rows * 1];
        }
    }
    EXPECT_EQ(outputRows, 3 * cycles);
    EXPECT_GT(sumUpper, 0.0);
    velkDestroyVelkProcessor(p);
}

TEST(AmplibandEngine, PluginExportsOnlyItsEntryPoints)
{
    // The string is the module type used in both descriptions above, so a rename has to reach all
    // three places.
    expectOnlyEntryPoints("Ampliband");
}
