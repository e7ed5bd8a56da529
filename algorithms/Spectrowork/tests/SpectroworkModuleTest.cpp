/*
 * Tests the module without an engine: a harness plays the source, feeds a synthetic signal through
 * the input connector and drives the cycles. The tests cover the sizes derived in init(), the
 * level of silence and of a sine, sums over the output for several settings, and the refusals with
 * their messages. The expected sizes follow from the arithmetic in init(), so a change there has
 * to be matched here.
 */
#include <spectrowork/Spectrowork.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sets all five parameters, so tests that alter one entry do not depend on the module's defaults
// for the others.
const std::map<QString, QString> kViewer = {{"MINFREQUENCY", "1"}, {"MAXFREQUENCY", "30"}, {"FREQPEROCTAVE", "8"},
                                            {"BANDWIDTHPARAM", "2"}, {"DOWNSAMPLING", "4"}};

// A Spectrowork module fed directly through "Input": two channels of 256 samples per
// one-second cycle; cycles in the engine's order.
struct Harness
{
    // The window 1 - samples to 0 and the channel bounds 0 to 1 describe one cycle of two channels
    // with no delay. info stays open to change until init() hands it over, which the test for a
    // wrong time dimension uses.
    explicit Harness(std::map<QString, QString> parameters = kViewer, int samples = 256,
                     Rational::Rational<int> seconds = Rational::Rational<int>(1, 1))
        : module(std::make_unique<Spectrowork>("tf", std::move(parameters), std::map<QString, s_connect>(),
                                               std::map<QString, s_connect>())),
          samplesPerCycle(samples),
          secondsPerCycle(seconds)
    {
        info.timeDim = 0;
        info.samplesPerCycle = samples;
        info.lBound = {1 - samples, 0};
        info.uBound = {0, 1};
        info.effDelay = Rational::Rational<int>(0);
        info.electrodeSetup.channels.resize(2);
    }

    // The input format has to be delivered before initModule(), because the module reads it while
    // sizing its buffers.
    int init()
    {
        module->Input.slot_receive(info);
        module->Input.setConnected(true);
        return module->initModule(secondsPerCycle, boost::posix_time::ptime());
    }

    void cycle()
    {
        // The ring must move on before the new cycle is added to it, so this call comes ahead of
        // executeModule().
        EXPECT_EQ(module->cyclicOperation(counter), 0);
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < samplesPerCycle; ++i)
                module->Input.data(static_cast<size_t>(i), c) =
                    signal(counter * samplesPerCycle + i, static_cast<int>(c));
        EXPECT_EQ(module->executeModule(counter), 0);
        ++counter;
    }

    std::unique_ptr<Spectrowork> module;
    int samplesPerCycle;
    Rational::Rational<int> secondsPerCycle;
    TimeSeriesInfo<2> info;
    // Silence unless a test puts in its own signal, which takes the running sample number and the
    // channel.
    std::function<double(long long, int)> signal = [](long long, int) { return 0.0; };
    qint64 counter = 0;
};

} // namespace

TEST(SpectroworkModule, ViewerSettingsGiveTheGridAndSizes)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    // Traced for T = 1 s, 30 Hz and ds = 4: 75 / 4 rounds to 19, giving 76 reduced samples and 19
    // steps. The wavelets take 8 * 76 = 608, the transform 76 + 608 = 684, the input transform 684
    // * 256 / 76 = 2304, and the ring 684 / 4 = 171 slots.
    EXPECT_EQ(h.module->reducedSamples(), 76);
    EXPECT_EQ(h.module->outputSteps(), 19);
    EXPECT_EQ(h.module->frequencyCount(), 40);
    EXPECT_EQ(h.module->waveletLength(), 608);
    EXPECT_EQ(h.module->fftLength(), 684);
    EXPECT_EQ(h.module->inputFftLength(), 2304);
    EXPECT_EQ(h.module->ringSlots(), 171);
    EXPECT_NEAR(h.module->frequencies().front(), 1.0, 1e-6);
    EXPECT_NEAR(h.module->frequencies().back(), 30.0, 1e-4);
    const std::vector<int>& bins = h.module->bins();
    ASSERT_EQ(bins.size(), 684u);
    // The list changes from the front to the back of the input spectrum at index 342, half of 684,
    // and ends on the last input bin.
    EXPECT_EQ(bins[341], 341);
    EXPECT_EQ(bins[342], 2304 - 342);
    EXPECT_EQ(bins.back(), 2303);

    const TimeSeriesInfo<3>& out = h.module->Output.getTSInfo();
    EXPECT_EQ(out.timeDim, 1);
    EXPECT_EQ(out.samplesPerCycle, 19);
    // Rows 0 to 39, the 19 steps ending at 0, and the two input channels.
    EXPECT_EQ(out.lBound, (std::vector<int>{0, -18, 0}));
    EXPECT_EQ(out.uBound, (std::vector<int>{39, 0, 1}));
    // ((0 - 1/2) * 76/256 + 1/2 + 303) / 4
    EXPECT_EQ(out.effDelay, Rational::Rational<int>(38829, 512));
    ASSERT_EQ(out.electrodeSetup.channels.size(), 40u);
    EXPECT_EQ(out.electrodeSetup.channels[0].label, "1.00000000");
    EXPECT_EQ(out.electrodeSetup.channels[0].type, ELEC_OTHER);
    EXPECT_TRUE(out.electrodeSetup.channels[0].reference.isEmpty());

    // 200 Hz lies above half the rate of 256 samples per second, so the grid has to end at 128 Hz.
    std::map<QString, QString> high = kViewer;
    high["MAXFREQUENCY"] = "200";
    Harness h2(high);
    ASSERT_EQ(h2.init(), 0);
    EXPECT_NEAR(h2.module->frequencies().back(), 128.0, 1e-3);
}

// Feeds a sine at exactly the frequency of row 20 to one channel and silence to the other. The
// channels share the transform calls and buffers, so the silent one also shows that nothing leaks
// across.
TEST(SpectroworkModule, ZeroInputIsTheFloorAndASineLightsItsRow)
{
    Harness h;
    const int k = 20;
    ASSERT_EQ(h.init(), 0);
    const double f = h.module->frequencies()[k];
    h.signal = [f](long long n, int c) { return c == 0 ? 50.0 * std::sin(2 * kPi * f * n / 256.0) : 0.0; };
    for (int cycle = 0; cycle < 16; ++cycle) {
        h.cycle();
        const auto& sine = h.module->Output.data[0];
        const auto& zero = h.module->Output.data[1];
        for (size_t q = 0; q < 19; ++q) {
            // Silence stays exactly zero through the transforms, so the floor is compared as a
            // double and from the first cycle on.
            for (size_t r = 0; r < 40; ++r)
                EXPECT_DOUBLE_EQ(zero(r, q), 20.0 * std::log10(1e-12)) << r << "," << q;
            if (cycle < 10) // the longest wavelets have not yet passed
                continue;
            size_t best = 0;
            for (size_t r = 1; r < 40; ++r)
                if (sine(r, q) > sine(best, q))
                    best = r;
            // Each row's wavelet has the same gain at its own frequency, so the row tuned to the
            // sine must stand highest.
            EXPECT_EQ(best, static_cast<size_t>(k)) << cycle << "," << q;
        }
    }
}

// Pinned outputs of a chirp in noise over twelve cycles, for decimations that give an even and
// an odd transform length and for the viewer's cycle: faster arithmetic must keep the values.
TEST(SpectroworkModule, OutputsStayPinned)
{
    // One setting with its expected transform length and two sums. The rate is kept times 32 so
    // that 207.03125 becomes the whole number 6625 and the cycle length an exact fraction.
    struct Case
    {
        const char* downsampling;
        const char* maxFrequency;
        int samples;   // per cycle
        int rateTimes32; // samples per second
        int fftLength;
        double sum;
        // Each value is weighted by 1 to 23 depending on its position, so values that swap places
        // change this sum even where the plain sum stays the same.
        double weighted;
    };
    // The fourth case is the viewer's: 16-s cycles at 207.03125 Hz up to 53.81737 Hz; in the
    // last the decimation does not divide the transform length.
    const Case cases[] = {{"4", "30", 256, 256 * 32, 684, -417853.72537246777, -5012881.5502545498},
                          {"3", "30", 256, 256 * 32, 675, -547646.08191499743, -6571973.6395779699},
                          {"1", "30", 256, 256 * 32, 675, -1635758.4150029111, -19630194.768730368},
                          {"4", "53.8174", 3313, 6625, 4304, -7543284.158211460, -90506613.03967920},
                          {"3", "200", 256, 256 * 32, 2305, -2864928.5596930711, -34380289.490353584}};
    for (const Case& c : cases) {
        std::map<QString, QString> parameters = kViewer;
        parameters["DOWNSAMPLING"] = c.downsampling;
        parameters["MAXFREQUENCY"] = c.maxFrequency;
        // At 0.5 Hz the wavelets need 4 * 2 / 0.5 = 16 s, which rounds to one of the long cycles;
        // the length is then 2152 + 2152 = 4304.
        if (c.samples != 256)
            parameters["MINFREQUENCY"] = "0.5";
        Harness h(parameters, c.samples, Rational::Rational<int>(c.samples * 32, c.rateTimes32));
        ASSERT_EQ(h.init(), 0);
        EXPECT_EQ(h.module->fftLength(), c.fftLength);
        const double rate = c.rateTimes32 / 32.0;
        h.signal = [rate](long long n, int ch) {
            const double t = n / rate;
            // Pseudo-noise from integer arithmetic on the sample number and channel, the same on
            // each run. It spans -10 to 9.98 around a sweep whose frequency is 2 + 1.6 t Hz, so
            // many rows carry some signal.
            const unsigned noise = static_cast<unsigned>(n * 2654435761u + static_cast<unsigned>(ch) * 40503u);
            return 40.0 * std::sin(2 * kPi * (2.0 + 0.8 * t) * t + ch) + (noise % 1000) / 50.0 - 10.0;
        };
        double sum = 0, weighted = 0;
        for (int cycle = 0; cycle < 12; ++cycle) {
            h.cycle();
            for (size_t ch = 0; ch < 2; ++ch) {
                const auto& m = h.module->Output.data[ch];
                for (size_t r = 0; r < m.size1(); ++r)
                    for (size_t q = 0; q < m.size2(); ++q) {
                        // Below -100 dB lie the wavelets' vanishing tails, where the transforms'
                        // rounding is all there is.
                        const double v = std::max(m(r, q), -100.0);
                        sum += v;
                        weighted += v * static_cast<double>(1 + (r * 131 + q * 17 + ch * 7 + cycle * 3) % 23);
                    }
            }
        }
        // The tolerance is relative, one part in 10^9 of the sum: room for rounding in another
        // order of operations, but not for a changed result.
        EXPECT_NEAR(sum, c.sum, std::abs(c.sum) * 1e-9) << c.downsampling;
        EXPECT_NEAR(weighted, c.weighted, std::abs(c.weighted) * 1e-9) << c.downsampling;
    }
}

// Each case must make init() return -1 and log its messages as critical.
TEST(SpectroworkModule, InitRefusals)
{
    struct Case
    {
        std::map<QString, QString> params;
        QStringList messages;
    };
    // Three parameters are out of range at once, to show that the checks go on after the first
    // failure.
    std::map<QString, QString> bad = kViewer;
    bad["DOWNSAMPLING"] = "0";
    bad["FREQPEROCTAVE"] = "-1";
    bad["MINFREQUENCY"] = "0.4";
    std::map<QString, QString> noMax = kViewer;
    // Without an entry the parameter takes its default of -1, which counts as an upper frequency
    // of 0 Hz.
    noMax.erase("MAXFREQUENCY");
    std::map<QString, QString> narrow = kViewer;
    // 0.8 Hz passes the range check for this parameter but lies below the lower frequency of 1 Hz.
    narrow["MAXFREQUENCY"] = "0.8";
    const std::vector<Case> cases = {
        {bad,
         {"Module tf: Module parameter \"DOWNSAMPLING\" out of range.", "Module tf: Module parameter \"FREQPEROCTAVE\" out of range.",
          "Module tf: Module parameter \"MINFREQUENCY\" out of range.",
          "Spectrowork:init() - function makeParameterRangeChecks() returned with error."}},
        {noMax, {"Module tf: Module parameter \"MAXFREQUENCY\" must lie above MINFREQUENCY"}},
        {narrow, {"Module tf: Module parameter \"MAXFREQUENCY\" must lie above MINFREQUENCY"}},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        Harness h(c.params);
        EXPECT_EQ(h.init(), -1);
        for (const QString& m : c.messages)
            EXPECT_TRUE(log.contains(m, QtCriticalMsg)) << m.toStdString() << "\n" << log.joined().toStdString();
        // Only the first case lists several messages. Exactly three range errors mean that the two
        // valid parameters were not reported.
        if (c.messages.size() > 1) {
            EXPECT_EQ(log.count("out of range."), 3);
        }
    }
    vx::test::LogCapture log;
    Harness h;
    // The parameters are valid here, so init() gets past the range checks and fails on the input's
    // time dimension.
    h.info.timeDim = 1;
    EXPECT_EQ(h.init(), -1);
    EXPECT_TRUE(log.contains("Module tf:initConnector_Input() - Invalid time dimension (=1) for connector \"Input\"",
                             QtCriticalMsg));
}
