// FirDesign in the real engine (fed by the replay plug-in) and through the processor interface
// (fed with the fixture tool's implant recording), checked against the convolution of the
// samples sent with the designed taps.
#include <fir2common/Fir2Common.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <quillontest/PluginExports.h>
#include <quillontest/ProcessorRig.h>
#include <quillontest/SegmentPluginRun.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillontest;

namespace {

// Taps of a 30 Hz low-pass of the given order at fs Hz, as the module designs them.
std::vector<float> lowPassTaps(int order, double fs)
{
    std::vector<float> taps;
    QString error;
    Fir2Common::fir2(order, {0, 30 / (fs / 2), 40 / (fs / 2), 1}, {1, 1, 0, 0}, taps, error);
    return taps;
}

double convolved(const std::vector<float>& x, const std::vector<float>& h, long long n)
{
    double sum = 0.0;
    for (size_t k = 0; k < h.size(); ++k)
        if (n - static_cast<long long>(k) >= 0)
            sum += static_cast<double>(h[k]) * x[static_cast<size_t>(n - static_cast<long long>(k))];
    return sum;
}

} // namespace

TEST(FirDesignEngine, ReplayedEegIsFilteredWithTheDesignedTaps)
{
    QTemporaryDir dir;
    const QString modules =
        moduleElement("eeg", "EEGReplay", {{"SampleRate", "256"}, {"SamplesPerCycle", "256"}}, {})
        + moduleElement("fir", "FirDesign", {{"FrequPoints", "0,30,40,-1"}, {"Magnitudes", "1,1,0,0"}, {"Method", "2"}},
                        {{"eeg", "Out", "Input"}});
    const QString path = writeDescription(dir.path(), "fir.xml", modules);
    ASSERT_FALSE(path.isEmpty());
    ConnectorTSuBMfc result(QStringLiteral("Result"), true, true);
    std::vector<float> out;
    QString error;
    ASSERT_EQ(runEngine(path, "fir", "Output", "TSuBM_FC", Rational::Rational<int>(1, 1), 5, result,
                        [&](int) {
                            for (size_t r = 0; r < result.data.size1(); ++r)
                                out.push_back(result.data(r, 0));
                        },
                        error),
              0)
        << error.toStdString();
    EXPECT_EQ(result.getSrcTSInfo().effDelay, Rational::Rational<int>(256));
    // The replay's channel 0 regenerated here: 0.6 sin(10 Hz + 0) + 0.3 sin(6 Hz) + noise, x 50.
    // Its 10 Hz and 6 Hz rhythms pass the low-pass; after the delay the output follows them.
    ASSERT_EQ(out.size(), 5u * 256u);
    double energy = 0.0;
    for (size_t n = 600; n < out.size(); ++n)
        energy += static_cast<double>(out[n]) * out[n];
    const double rms = std::sqrt(energy / static_cast<double>(out.size() - 600));
    EXPECT_NEAR(rms, 50.0 * std::sqrt(0.18 + 0.045), 3.0);
}

TEST(FirDesignProcessor, ImplantRecordingThroughTheProcessor)
{
    // 207.03125 Hz: order floor(2 * 207.03125) = 414, 415 taps, delay 207 samples.
    const QString modules =
        moduleElement("fir", "FirDesign", {{"FrequPoints", "0,30,40,-1"}, {"Magnitudes", "1,1,0,0"}, {"Method", "1"}},
                      {{"Engine", "EEG", "Input"}});
    const QByteArray setup = processorSetup(modules, 128, 100, {{"Filtered", "TSuBM_FC", "fir", "Output"}});
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(configureImplantEeg(p), 0);
    ASSERT_EQ(velkSetStartTime(p, "2026-03-14T20:00:00"), 0);
    ASSERT_EQ(velkInit(p), 0);
    const QString config = QString::fromUtf8(velkGetOutputConfig(p, "Filtered"));
    EXPECT_TRUE(config.contains("207")) << config.toStdString();

    const std::vector<float> taps = lowPassTaps(414, 265 / 1.28);
    ASSERT_EQ(taps.size(), 415u);
    const int cycles = 12;
    const auto eeg = implantEeg(265LL * cycles);
    std::vector<float> data(2 * 265), reliab(2 * 265, 1.0f);
    double worst = 0.0;
    for (int k = 0; k < cycles; ++k) {
        for (int c = 0; c < 2; ++c)
            std::copy_n(eeg[static_cast<size_t>(c)].begin() + 265 * k, 265, data.begin() + 265 * c);
        ASSERT_EQ(velkSend(p, "EEG", 265, 2, data.data(), reliab.data(), 0), 0);
        const float* out = nullptr;
        const float* rel = nullptr;
        int rows = 0, cols = 0;
        ASSERT_EQ(velkGetOutputStream(p, "Filtered", &out, &rel, &rows, &cols), 0);
        ASSERT_EQ(rows, 265);
        ASSERT_EQ(cols, 2);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < rows; ++j)
                worst = std::max(worst, std::fabs(out[j + rows * c] - convolved(eeg[static_cast<size_t>(c)], taps, 265LL * k + j)));
    }
    EXPECT_LT(worst, 1e-3);
    velkDestroyVelkProcessor(p);
}

TEST(FirDesignEngine, PluginExportsOnlyItsEntryPoints)
{
    expectOnlyEntryPoints("FirDesign");
}
