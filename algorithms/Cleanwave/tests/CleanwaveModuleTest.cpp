#include <cleanwave/Cleanwave.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

// A Cleanwave module fed directly: a parameter block of 256 samples per one-second cycle, the
// signal windows of two channels; cycles in the engine's order (cyclic, then calculate).
struct Harness
{
    explicit Harness(std::map<QString, QString> parameters = {})
        : module(std::make_unique<Cleanwave>("clean", std::move(parameters), std::map<QString, s_connect>(),
                                             std::map<QString, s_connect>()))
    {
        block.samplesPerCycle = 256;
        block.samplesPerSecond = 256;
        block.maxSegmentDelay = 2.0;
        block.maxSegmentLength = 10.0;
        block.channelPairs = {s_Channel{"sp1", "A1"}, s_Channel{"sp2", "A1"}};
        info.timeDim = 0;
        info.samplesPerCycle = 256;
        info.lBound = {-255, 0};
        info.uBound = {0, 1};
        info.effDelay = Rational::Rational<int>(0);
        info.electrodeSetup.channels.resize(2);
    }

    int init()
    {
        QByteArray xml;
        param2xml(block, xml);
        if (!rawBlock.isNull())
            xml = rawBlock;
        module->Input.slot_receive(subType, xml);
        module->ArtifactsHF.slot_receive(info);
        module->ArtifactsOriginal.slot_receive(info);
        for (ConnectorBase* c : {static_cast<ConnectorBase*>(&module->Input),
                                 static_cast<ConnectorBase*>(&module->ArtifactsHF),
                                 static_cast<ConnectorBase*>(&module->ArtifactsOriginal)})
            c->setConnected(true);
        return module->initModule(Rational::Rational<int>(1, 1), boost::posix_time::ptime());
    }

    // Position of window index i at the next calculate (one cyclic further than now).
    s_Cyple atIndex(int i) const
    {
        s_Cyple o = module->bufferOrigin();
        o.cycleNum += 1;
        o.sampleOffset += i + 1;
        return o;
    }

    VigilarSeg segment(int b, int e, double amplitude = 100.0, int channel = 1) const
    {
        VigilarSeg s;
        s.Begin = atIndex(b);
        s.End = atIndex(e);
        s.Id = {static_cast<double>(b)};
        s.channels = {static_cast<double>(channel)};
        s.Amplitude = {amplitude};
        return s;
    }

    // One cycle; the windows are filled by hf(i) and raw(i) for window index i (channel 1
    // only; channel 2 stays 0). Returns calculate's result and the passed segments.
    int cycle(const std::vector<VigilarSeg>& in, std::vector<VigilarSeg>& out)
    {
        EXPECT_EQ(module->cyclicOperation(counter), 0);
        const int rows = module->ArtifactsHF.getTSInfo().extent(0);
        for (int i = 0; i < rows; ++i) {
            module->ArtifactsHF.getDataPtr()[i] = hf(i);
            module->ArtifactsOriginal.getDataPtr()[i] = raw(i);
        }
        segments2bin(in, module->Input.dataBlock);
        const int rc = module->executeModule(counter);
        ++counter;
        out.clear();
        bin2segments(module->Output.dataBlock, out);
        return rc;
    }

    std::unique_ptr<Cleanwave> module;
    s_ParamBlockType1 block;
    TimeSeriesInfo<2> info;
    QString subType = "VigilarParamBlockType1";
    QByteArray rawBlock;
    std::function<float(int)> hf = [](int) { return 0.0f; };
    std::function<float(int)> raw = [](int) { return 0.0f; };
    qint64 counter = 0;
};

} // namespace

TEST(CleanwaveModule, SizesAndTheAnnouncedDelay)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    EXPECT_EQ(h.module->samplesPerSecond(), 256);
    EXPECT_EQ(h.module->delaySamples(), 512);
    EXPECT_EQ(h.module->lengthSamples(), 2560);
    EXPECT_EQ(h.module->span(), 3328);
    EXPECT_EQ(h.module->windowLength(), 3584);
    EXPECT_EQ(h.module->energyWindow(), 256);
    EXPECT_EQ(h.module->amplitudeWindow(), 64);
    EXPECT_EQ(h.module->ArtifactsHF.getTSInfo().lBound[0], -3583);
    QString sub;
    QByteArray xml;
    h.module->Output.getParameter(sub, xml);
    EXPECT_EQ(sub, "VigilarParamBlockType1");
    s_ParamBlockType1 out;
    ASSERT_EQ(xml2param(QString::fromUtf8(xml), out), 0);
    EXPECT_DOUBLE_EQ(out.maxSegmentDelay, 12.0);
    EXPECT_DOUBLE_EQ(out.maxSegmentLength, 10.0);

    Harness shortDelay;
    shortDelay.block.maxSegmentDelay = 0.5;
    shortDelay.subType = "vigilarparamblocktype1"; // letter case does not matter
    ASSERT_EQ(shortDelay.init(), 0);
    EXPECT_EQ(shortDelay.module->delaySamples(), 256);
}

TEST(CleanwaveModule, DropRules)
{
    // Segment from window index 1000 to 1100 on channel 1, amplitude 100: limits 30 (energy)
    // and 300 (swing); its centre 1050, swing windows 987..1050 and 1051..1114.
    struct Case
    {
        const char* what;
        std::function<float(int)> hf;
        std::function<float(int)> raw;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"quiet", [](int) { return 0.0f; }, [](int) { return 0.0f; }, true},
        {"energy inside reaches 30", [](int i) { return i >= 1000 && i <= 1100 ? 30.0f : 0.0f; },
         [](int) { return 0.0f; }, false},
        {"energy inside below 30", [](int i) { return i >= 1000 && i <= 1100 ? 29.9f : 0.0f; },
         [](int) { return 0.0f; }, true},
        {"swing of exactly 300", [](int) { return 0.0f; }, [](int i) { return i == 1051 ? 300.0f : 0.0f; }, false},
        {"swing below 300", [](int) { return 0.0f; }, [](int i) { return i == 1051 ? 299.0f : 0.0f; }, true},
        {"swing from before to after", [](int) { return 0.0f; }, [](int i) { return i == 990 ? 150.0f : i == 1110 ? -150.0f : 0.0f; }, false},
        // The swing windows' first and last samples count, their neighbours outside do not.
        {"swing at the first sample before", [](int) { return 0.0f; }, [](int i) { return i == 987 ? 300.0f : 0.0f; }, false},
        {"swing just before the window", [](int) { return 0.0f; }, [](int i) { return i == 986 ? 300.0f : 0.0f; }, true},
        {"swing at the last sample after", [](int) { return 0.0f; }, [](int i) { return i == 1114 ? -300.0f : 0.0f; }, false},
        {"swing just after the window", [](int) { return 0.0f; }, [](int i) { return i == 1115 ? -300.0f : 0.0f; }, true},
        // NaN samples are passed over; infinite ones count.
        {"NaN samples beside a swing of 300", [](int) { return 0.0f; },
         [](int i) { return i == 1051 ? 300.0f : i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f; }, false},
        {"NaN samples beside a swing below 300", [](int) { return 0.0f; },
         [](int i) { return i == 1051 ? 299.0f : i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f; }, true},
        {"only NaN before the centre", [](int) { return 0.0f; },
         [](int i) { return i <= 1050 ? std::numeric_limits<float>::quiet_NaN() : 0.0f; }, true},
        {"an infinite sample", [](int) { return 0.0f; },
         [](int i) { return i == 1013 ? -std::numeric_limits<float>::infinity() : 0.0f; }, false},
        {"energy before only", [](int i) { return i >= 744 && i < 1000 ? 30.0f : 0.0f; }, [](int) { return 0.0f; }, true},
        {"energy before and after", [](int i) { return (i >= 744 && i < 1000) || (i > 1100 && i <= 1356) ? 30.0f : 0.0f; },
         [](int) { return 0.0f; }, false},
    };
    // Both ways of taking the sums and the extremes.
    const bool wideBefore = cleanwave::wideSums();
    for (bool wide : {false, true})
        for (const Case& c : cases) {
            cleanwave::setWideSums(wide);
            Harness h;
            h.hf = c.hf;
            h.raw = c.raw;
            ASSERT_EQ(h.init(), 0);
            std::vector<VigilarSeg> out;
            ASSERT_EQ(h.cycle({h.segment(1000, 1100)}, out), 0) << c.what;
            EXPECT_EQ(out.size(), c.kept ? 1u : 0u) << c.what << ", wide " << wide;
            if (!c.kept)
                EXPECT_TRUE(h.module->Output.dataBlock.isEmpty()) << c.what;
            else
                EXPECT_EQ(out[0].Id, std::vector<double>{1000}) << c.what;
        }
    cleanwave::setWideSums(wideBefore);
}

TEST(CleanwaveModule, PendingSegmentsWaitAndEdgesAreClipped)
{
    Harness h;
    h.hf = [](int) { return 1.0f; };
    ASSERT_EQ(h.init(), 0);
    std::vector<VigilarSeg> out;
    // Ends after the access end (index 3071 is the last ready one): pending for one cycle.
    VigilarSeg late = h.segment(2900, 3200);
    // At the oldest accepted index: the energy window before it starts before the window.
    VigilarSeg early = h.segment(255, 300);
    // Without amplitude: passed on unjudged.
    VigilarSeg bare = h.segment(400, 420);
    bare.Amplitude.clear();
    // On a channel that is no column of the windows: passed on unjudged as well.
    VigilarSeg foreign = h.segment(500, 520, 100.0, 3);
    foreign.channels = {1e300};
    vx::test::LogCapture log;
    ASSERT_EQ(h.cycle({late, early, bare, foreign}, out), 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].Id, std::vector<double>{255});
    EXPECT_EQ(out[1].Id, std::vector<double>{400});
    EXPECT_EQ(out[2].Id, std::vector<double>{500});
    EXPECT_TRUE(log.contains("passed on unjudged", QtWarningMsg));
    ASSERT_EQ(h.cycle({}, out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Id, std::vector<double>{2900});
}

TEST(CleanwaveModule, SegmentOlderThanTheAccessBeginFails)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    vx::test::LogCapture log;
    std::vector<VigilarSeg> out;
    EXPECT_EQ(h.cycle({h.segment(100, 200)}, out), -1);
    EXPECT_TRUE(log.contains("Input segment too old and out of range, missing ", QtCriticalMsg));
    EXPECT_TRUE(log.contains("Module clean: calculate(): error calling segmentBuffer(), cycle=0", QtCriticalMsg));
}

TEST(CleanwaveModule, InitRefusals)
{
    struct Case
    {
        const char* what;
        std::function<void(Harness&)> change;
        QStringList messages;
    };
    const std::vector<Case> cases = {
        {"two parameters not above 0", [](Harness& h) {
             h.module->setParameter("winSizeE", "0");
             h.module->setParameter("ampMax", "-3");
         },
         {"Module clean: Module parameter \"winSizeE\" out of range.", "Module clean: Module parameter \"ampMax\" out of range."}},
        {"other sub type", [](Harness& h) { h.subType = "TestSegments"; },
         {"Module clean: Invalid SubType of connector 'Input':TestSegments, expected: VigilarParamBlockType1"}},
        {"block that does not parse", [](Harness& h) { h.rawBlock = "<ParameterBlock><unclosed"; },
         {"xml2param() call returned error."}},
        {"time dimension", [](Harness& h) { h.info.timeDim = 1; },
         {"Module clean: Invalid time dimension (=1) for connector \"ArtifactsHF\""}},
        {"no samples per cycle", [](Harness& h) { h.block.samplesPerCycle = 0; }, {"gives no usable windows"}},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        Harness h;
        c.change(h);
        EXPECT_EQ(h.init(), -1) << c.what;
        for (const QString& m : c.messages)
            EXPECT_TRUE(log.contains(m, QtCriticalMsg)) << c.what << "\n" << log.joined().toStdString();
    }
}

// More passing segments than a block holds (pending ones and new ones ready at once): the
// block takes the first ones in order, the rest go first into the next cycle's block, before
// that cycle's own; then blocks are the cycle's passing segments again. Segments of amplitude
// 0 are dropped (their energy limit is 0).
TEST(CleanwaveModule, PassingSegmentsBeyondABlockGoOutInTheNextCycles)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    // Ready in their cycle (window indices 300 to 310), or pending for one cycle (2900 to 3200).
    auto batch = [&](int first, int count, bool pending) {
        std::vector<VigilarSeg> in;
        for (int i = 0; i < count; ++i) {
            VigilarSeg s = pending ? h.segment(2900, 3200) : h.segment(300, 310);
            s.Amplitude = {(first + i) % 5 == 0 ? 0.0 : 100.0};
            s.Id = {static_cast<double>(first + i)};
            in.push_back(s);
        }
        return in;
    };
    auto passing = [](const std::vector<VigilarSeg>& in) {
        std::vector<double> ids;
        for (const VigilarSeg& s : in)
            if (s.Amplitude.front() != 0.0)
                ids.push_back(s.Id.front());
        return ids;
    };
    auto ids = [](const std::vector<VigilarSeg>& out) {
        std::vector<double> v;
        for (const VigilarSeg& s : out)
            v.push_back(s.Id.front());
        return v;
    };
    // Positions are those of the next cycle: each batch is made just before its cycle.
    const std::vector<VigilarSeg> waiting = batch(0, 900, true);
    std::vector<VigilarSeg> out;
    ASSERT_EQ(h.cycle(waiting, out), 0);
    EXPECT_TRUE(out.empty());
    const std::vector<VigilarSeg> ready = batch(1000, 900, false);
    std::vector<double> due = passing(waiting);
    for (double id : passing(ready))
        due.push_back(id);
    ASSERT_EQ(due.size(), 1440u);
    vx::test::LogCapture log;
    ASSERT_EQ(h.cycle(ready, out), 0);
    EXPECT_EQ(ids(out), std::vector<double>(due.begin(), due.begin() + 1000));
    EXPECT_TRUE(log.contains("440 wait for the next cycle's block", QtWarningMsg));

    const std::vector<VigilarSeg> next = batch(5000, 10, false);
    ASSERT_EQ(h.cycle(next, out), 0);
    std::vector<double> want(due.begin() + 1000, due.end());
    for (double id : passing(next))
        want.push_back(id);
    EXPECT_EQ(ids(out), want);

    const std::vector<VigilarSeg> last = batch(6000, 3, false);
    ASSERT_EQ(h.cycle(last, out), 0);
    EXPECT_EQ(ids(out), passing(last));
    ASSERT_EQ(h.cycle({}, out), 0);
    EXPECT_TRUE(h.module->Output.dataBlock.isEmpty());
}

// The energy sums, wide or one by one, are those of the plain loops bit for bit: ranges of
// every length around the four-sample steps, in any order of length, and non-finite samples.
TEST(CleanwaveModule, SquareSumsTakeTheirTermsInSampleOrder)
{
    std::vector<float> x(900);
    unsigned state = 12345u;
    for (float& v : x) {
        state = state * 1103515245u + 12345u;
        v = static_cast<float>(static_cast<int>(state >> 8) % 20001 - 10000) * 0.0173f;
    }
    x[613] = std::numeric_limits<float>::quiet_NaN();
    x[650] = std::numeric_limits<float>::infinity();
    auto bits = [](double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        return u;
    };
    const int counts[][3] = {{0, 0, 0}, {1, 1, 1}, {3, 5, 2}, {4, 4, 4}, {7, 2, 9}, {207, 33, 207}, {207, 230, 207},
                             {13, 101, 0}, {0, 17, 40}, {150, 3, 61}, {61, 150, 3}, {9, 9, 20}};
    const bool wideBefore = cleanwave::wideSums();
    for (bool wide : {false, true}) {
        cleanwave::setWideSums(wide);
        for (const auto& c : counts)
            for (int shift : {0, 1, 3}) {
                // The ranges' starts differ in alignment; the third one reaches the NaN and the infinity.
                const float* const p[3] = {x.data() + shift, x.data() + 250 + 2 * shift, x.data() + 600 - shift};
                double sums[3];
                cleanwave::squareSums(p, c, sums);
                for (int r = 0; r < 3; ++r) {
                    double plain = 0.0;
                    for (int i = 0; i < c[r]; ++i)
                        plain += static_cast<double>(p[r][i]) * p[r][i];
                    EXPECT_EQ(bits(sums[r]), bits(plain))
                        << "wide " << wide << ", counts " << c[0] << " " << c[1] << " " << c[2] << ", range " << r
                        << ", shift " << shift;
                }
            }
    }
    cleanwave::setWideSums(wideBefore);
}
