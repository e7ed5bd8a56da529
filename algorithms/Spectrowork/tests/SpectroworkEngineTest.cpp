// Spectrowork in the real engine (fed by the replay plug-in) and through the processor
// interface (fed with the fixture tool's implant recording).
#include <flowbase/ConnectorTSVuBMdc.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <quillontest/PluginExports.h>
#include <quillontest/ProcessorRig.h>
#include <quillontest/SegmentPluginRun.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillontest;

// Runs the module behind a replay source in the engine and checks that the strongest row of each
// late output step lies near 10 Hz. Bandwidth, rows per octave and downsampling stay at their
// defaults, which with this input give 40 rows and 19 steps per cycle.
TEST(SpectroworkEngine, ReplayedAlphaRhythmIsTheStrongestRow)
{
    QTemporaryDir dir;
    const QString modules =
        moduleElement("eeg", "EEGReplay", {{"SampleRate", "256"}, {"SamplesPerCycle", "256"}}, {})
        + moduleElement("tf", "Spectrowork", {{"MINFREQUENCY", "1"}, {"MAXFREQUENCY", "30"}}, {{"eeg", "Out", "Input"}});
    const QString path = writeDescription(dir.path(), "tf.xml", modules);
    ASSERT_FALSE(path.isEmpty());
    ConnectorTSVuBMdc result(QStringLiteral("Result"), true, false);
    int checked = 0;
    QString error;
    ASSERT_EQ(runEngine(path, "tf", "Output", "TSVuBM_DC", Rational::Rational<int>(1, 1), 14, result,
                        [&](int k) {
                            // The wavelets for 1 Hz last 8 s, so with one-second cycles the first
                            // ten outputs are skipped, while the map still builds up.
                            if (k < 10)
                                return;
                            const TimeSeriesInfo<3>& info = result.getSrcTSInfo();
                            for (size_t c = 0; c < result.data.size(); ++c) {
                                const auto& m = result.data[c];
                                // Looks at the last 19 columns, the steps of one cycle.
                                for (size_t q = m.size2() - 19; q < m.size2(); ++q) {
                                    // Finds the row with the highest level. Neighbouring rows
                                    // differ by a factor of about 1.09, so the 1 Hz tolerance
                                    // below admits just the rows near 9.7 and 10.5 Hz.
                                    size_t best = 0;
                                    for (size_t r = 1; r < m.size1(); ++r)
                                        if (m(r, q) > m(best, q))
                                            best = r;
                                    // The replay's strongest rhythm is 10 Hz.
                                    EXPECT_NEAR(info.electrodeSetup.channels[best].label.toDouble(), 10.0, 1.0);
                                    ++checked;
                                }
                            }
                        },
                        error),
              0)
        << error.toStdString();
    // Cycles 10 to 13, two channels and 19 steps make 152 checks; the count fails if the callback
    // was not reached or saw fewer columns.
    EXPECT_EQ(checked, 4 * 2 * 19);
}

TEST(SpectroworkProcessor, ImplantRecordingThroughTheProcessor)
{
    // 265 samples per 1.28 s: fmax 30, M = 4 * nearest(trunc(1.28 * 30 * 2.5) / 4) = 96, P = 24.
    const QString modules = moduleElement("tf", "Spectrowork", {{"MINFREQUENCY", "1"}, {"MAXFREQUENCY", "30"}},
                                          {{"Engine", "EEG", "Input"}});
    const QByteArray setup = processorSetup(modules, 128, 100, {{"Map", "TSVuBM_DC", "tf", "Output"}}, "TSuBM_DC");
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(configureImplantEeg(p), 0);
    ASSERT_EQ(velkSetStartTime(p, "2026-03-14T20:00:00"), 0);
    ASSERT_EQ(velkInit(p), 0);
    const QString config = QString::fromUtf8(velkGetOutputConfigThreeD(p, "Map"));
    // The lowest row's label, 1 Hz with eight decimals, has to come through to the processor's
    // output configuration.
    EXPECT_TRUE(config.contains("1.00000000")) << config.toStdString();

    const int cycles = 12;
    const auto eeg = implantEeg(265LL * cycles);
    std::vector<float> data(2 * 265), reliab(2 * 265, 1.0f);
    for (int k = 0; k < cycles; ++k) {
        // Each channel takes a contiguous block of 265 samples in the buffer, and the offset 265 *
        // k continues the recording from cycle to cycle.
        for (int c = 0; c < 2; ++c)
            std::copy_n(eeg[static_cast<size_t>(c)].begin() + 265 * k, 265, data.begin() + 265 * c);
        ASSERT_EQ(velkSend(p, "EEG", 265, 2, data.data(), reliab.data(), 0), 0);
        const double* map = nullptr;
        const float* rel = nullptr;
        int s1 = 0, s2 = 0, s3 = 0;
        ASSERT_EQ(velkGetOutputStreamThreeDD(p, "Map", &map, &rel, &s1, &s2, &s3), 0);
        // Rows, steps and channels: the 40 rows follow from 1 to 30 Hz at 8 per octave, whatever
        // the cycle length.
        ASSERT_EQ(s1, 40);
        ASSERT_EQ(s2, 24);
        ASSERT_EQ(s3, 2);
        for (int i = 0; i < s1 * s2 * s3; ++i) {
            EXPECT_TRUE(std::isfinite(map[i]));
            // The module adds 1e-12 to the magnitude, so no value can fall below 20 * log10(1e-12)
            // = -240.
            EXPECT_GE(map[i], -240.0);
            // Here the wavelets span 8 / 1.28 = 6.25, rounded to 6 cycles, so the ring covers
            // seven cycles and is filled before k reaches 8.
            if (k >= 8) {
                EXPECT_GT(map[i], -100.0); // the recording's background reaches every row
            }
        }
    }
    velkDestroyVelkProcessor(p);
}

// Hands the plug-in's name to the shared export check, so a further visible symbol in the built
// library fails the test.
TEST(SpectroworkEngine, PluginExportsOnlyItsEntryPoints)
{
    expectOnlyEntryPoints("Spectrowork");
}
