#include <spectrowork/Spectrowork.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

const std::map<QString, QString> kViewer = {{"MINFREQUENCY", "1"}, {"MAXFREQUENCY", "30"}, {"FREQPEROCTAVE", "8"},
                                            {"BANDWIDTHPARAM", "2"}, {"DOWNSAMPLING", "4"}};

// A Spectrowork module fed directly through "Input": two channels of 256 samples per
// one-second cycle; cycles in the engine's order.
struct Harness
{
    explicit Harness(std::map<QString, QString> parameters = kViewer)
        : module(std::make_unique<Spectrowork>("tf", std::move(parameters), std::map<QString, s_connect>(),
                                               std::map<QString, s_connect>()))
    {
        info.timeDim = 0;
        info.samplesPerCycle = 256;
        info.lBound = {-255, 0};
        info.uBound = {0, 1};
        info.effDelay = Rational::Rational<int>(0);
        info.electrodeSetup.channels.resize(2);
    }

    int init()
    {
        module->Input.slot_receive(info);
        module->Input.setConnected(true);
        return module->initModule(Rational::Rational<int>(1, 1), boost::posix_time::ptime());
    }

    void cycle()
    {
        EXPECT_EQ(module->cyclicOperation(counter), 0);
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                module->Input.data(static_cast<size_t>(i), c) = signal(counter * 256 + i, static_cast<int>(c));
        EXPECT_EQ(module->executeModule(counter), 0);
        ++counter;
    }

    std::unique_ptr<Spectrowork> module;
    TimeSeriesInfo<2> info;
    std::function<double(long long, int)> signal = [](long long, int) { return 0.0; };
    qint64 counter = 0;
};

} // namespace

TEST(SpectroworkModule, ViewerSettingsGiveTheGridAndSizes)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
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
    EXPECT_EQ(bins[341], 341);
    EXPECT_EQ(bins[342], 2304 - 342);
    EXPECT_EQ(bins.back(), 2303);

    const TimeSeriesInfo<3>& out = h.module->Output.getTSInfo();
    EXPECT_EQ(out.timeDim, 1);
    EXPECT_EQ(out.samplesPerCycle, 19);
    EXPECT_EQ(out.lBound, (std::vector<int>{0, -18, 0}));
    EXPECT_EQ(out.uBound, (std::vector<int>{39, 0, 1}));
    // ((0 - 1/2) * 76/256 + 1/2 + 303) / 4
    EXPECT_EQ(out.effDelay, Rational::Rational<int>(38829, 512));
    ASSERT_EQ(out.electrodeSetup.channels.size(), 40u);
    EXPECT_EQ(out.electrodeSetup.channels[0].label, "1.00000000");
    EXPECT_EQ(out.electrodeSetup.channels[0].type, ELEC_OTHER);
    EXPECT_TRUE(out.electrodeSetup.channels[0].reference.isEmpty());

    std::map<QString, QString> high = kViewer;
    high["MAXFREQUENCY"] = "200";
    Harness h2(high);
    ASSERT_EQ(h2.init(), 0);
    EXPECT_NEAR(h2.module->frequencies().back(), 128.0, 1e-3);
}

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
            for (size_t r = 0; r < 40; ++r)
                EXPECT_DOUBLE_EQ(zero(r, q), 20.0 * std::log10(1e-12)) << r << "," << q;
            if (cycle < 10) // the longest wavelets have not yet passed
                continue;
            size_t best = 0;
            for (size_t r = 1; r < 40; ++r)
                if (sine(r, q) > sine(best, q))
                    best = r;
            EXPECT_EQ(best, static_cast<size_t>(k)) << cycle << "," << q;
        }
    }
}

TEST(SpectroworkModule, InitRefusals)
{
    struct Case
    {
        std::map<QString, QString> params;
        QStringList messages;
    };
    std::map<QString, QString> bad = kViewer;
    bad["DOWNSAMPLING"] = "0";
    bad["FREQPEROCTAVE"] = "-1";
    bad["MINFREQUENCY"] = "0.4";
    std::map<QString, QString> noMax = kViewer;
    noMax.erase("MAXFREQUENCY");
    std::map<QString, QString> narrow = kViewer;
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
        if (c.messages.size() > 1) {
            EXPECT_EQ(log.count("out of range."), 3);
        }
    }
    vx::test::LogCapture log;
    Harness h;
    h.info.timeDim = 1;
    EXPECT_EQ(h.init(), -1);
    EXPECT_TRUE(log.contains("Module tf:initConnector_Input() - Invalid time dimension (=1) for connector \"Input\"",
                             QtCriticalMsg));
}
