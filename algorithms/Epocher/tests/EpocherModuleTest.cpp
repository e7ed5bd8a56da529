#include <epocher/Epocher.h>

#include <brevantcommon/SampleWindows.h>

#include <quilloncommon/ParamBlock.h>
#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <algorithm>
#include <limits>
#include <memory>

namespace {

using Signal = std::function<double(long long n, int c)>;

// What a cycle delivers on "Input".
enum class Delivery { WithReliabilities, WithoutReliabilities, NotFitting, Nothing };

// An Epocher module fed directly through "Input": 256 samples per second, one-second cycles
// unless told otherwise, cycles in the engine's order (cyclic, then calculate).
struct Harness
{
    explicit Harness(std::map<QString, QString> parameters = {}, int channels = 2, int secondsPerCycle = 1)
        : seconds(secondsPerCycle), spc(256 * secondsPerCycle), module(std::make_unique<Epocher>("ep", std::move(parameters), std::map<QString, s_connect>(),
                                           std::map<QString, s_connect>()))
    {
        info.timeDim = 0;
        info.samplesPerCycle = spc;
        info.lBound = {-(spc - 1), 0};
        info.uBound = {0, channels - 1};
        info.effDelay = Rational::Rational<int>(0);
        for (int c = 0; c < channels; ++c) {
            s_ElectrodeChannel ch;
            ch.label = QStringLiteral("sp%1").arg(c + 1);
            ch.reference = "A1";
            info.electrodeSetup.channels.push_back(ch);
        }
    }

    int init()
    {
        module->Input.slot_receive(info);
        module->Input.setConnected(true);
        return module->initModule(Rational::Rational<int>(seconds, 1), boost::posix_time::ptime());
    }

    std::vector<VigilarSeg> cycle()
    {
        EXPECT_EQ(module->cyclicOperation(counter), 0);
        const size_t channels = static_cast<size_t>(module->Input.getTSInfo().extent(1));
        ublas_matrix_fc block(static_cast<size_t>(spc), channels), reliab(static_cast<size_t>(spc), channels);
        for (size_t c = 0; c < channels; ++c)
            for (int i = 0; i < spc; ++i) {
                block(static_cast<size_t>(i), c) = static_cast<float>(signal(counter * spc + i, static_cast<int>(c)));
                reliab(static_cast<size_t>(i), c) = reliability(counter * spc + i, static_cast<int>(c));
            }
        switch (delivery(counter)) {
        case Delivery::WithReliabilities:
            module->Input.slot_receive(block, reliab);
            break;
        case Delivery::WithoutReliabilities:
            module->Input.slot_receive(block, ublas_matrix_fc());
            break;
        case Delivery::NotFitting:
            module->Input.slot_receive(ublas_matrix_fc(3, channels, 1.0f), ublas_matrix_fc(3, channels, 1.0f));
            break;
        case Delivery::Nothing:
            break;
        }
        EXPECT_EQ(module->executeModule(counter), 0);
        ++counter;
        std::vector<VigilarSeg> out;
        EXPECT_EQ(bin2segments(module->Output.dataBlock, out), 0);
        return out;
    }

    std::vector<VigilarSeg> run(int cycles)
    {
        std::vector<VigilarSeg> all;
        for (int k = 0; k < cycles; ++k) {
            const auto got = cycle();
            all.insert(all.end(), got.begin(), got.end());
        }
        return all;
    }

    int seconds;
    int spc;
    std::unique_ptr<Epocher> module;
    TimeSeriesInfo<2> info;
    Signal signal = [](long long, int) { return 0.0; };
    std::function<float(long long n, int c)> reliability = [](long long, int) { return 1.0f; };
    std::function<Delivery(qint64 cycle)> delivery = [](qint64) { return Delivery::WithReliabilities; };
    qint64 counter = 0;
};

// A train of sharp troughs of -100 every `period` samples, a high flat wave between them with a
// slight peak in its middle; optionally the sample before each trough at -90.
Signal troughTrain(int period, bool lowBeforeTrough = false)
{
    return [=](long long n, int) {
        const long long i = n % period;
        if (i == 0)
            return -100.0;
        if (lowBeforeTrough && i == period - 1)
            return -90.0;
        return 100.0 - 0.01 * std::abs(static_cast<double>(i) - period / 2.0);
    };
}

} // namespace

// The samples a cycle works on are the window's products (and their negation) exactly, though
// only the rows that slid in are converted: through reliabilities below 1 and NaN, a block
// without reliabilities (which sets the older rows' reliabilities to 1), blocks that do not fit
// and cycles without a block (newest rows 0), and over many cycles of the converted rows moving
// back to their start.
TEST(EpocherModule, SamplesAreTheWindowsProductsAsTheyStandEachCycle)
{
    Harness h({}, 2, 1);
    h.signal = [](long long n, int c) { return 50.0 * std::sin(0.05 * static_cast<double>(n) * (c + 1)) + n % 7; };
    h.reliability = [](long long n, int c) {
        if (n % 97 == 5)
            return std::nanf("");
        return n % 13 == c ? 0.25f : 1.0f;
    };
    const std::map<qint64, Delivery> special = {{4, Delivery::WithoutReliabilities}, {5, Delivery::WithoutReliabilities},
                                                {7, Delivery::NotFitting},           {8, Delivery::Nothing},
                                                {13, Delivery::WithoutReliabilities}, {20, Delivery::WithoutReliabilities}};
    h.delivery = [&](qint64 k) {
        const auto it = special.find(k);
        return it == special.end() ? Delivery::WithReliabilities : it->second;
    };
    ASSERT_EQ(h.init(), 0);
    const int L = h.module->bufferLength();
    std::vector<double> want(static_cast<size_t>(L));
    for (int k = 0; k < 30; ++k) {
        h.cycle();
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(testing::Message() << "cycle " << k << ", channel " << c);
            const size_t column = static_cast<size_t>(c) * static_cast<size_t>(L);
            weightedSamples(h.module->Input.getDataPtr() + column, h.module->Input.getReliabPtr() + column,
                            static_cast<size_t>(L), want.data(), nullptr);
            const double* got = h.module->samples(c);
            for (int i = 0; i < L; ++i) {
                const size_t at = static_cast<size_t>(i);
                ASSERT_EQ(std::isnan(got[i]), std::isnan(want[at])) << "row " << i;
                if (!std::isnan(want[at])) {
                    ASSERT_EQ(got[i], want[at]) << "row " << i;
                }
            }
        }
    }
}

TEST(EpocherModule, DerivedSizesAndAnnouncedBlock)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    EXPECT_EQ(h.module->bufferLength(), 1051); // ceil(3.1 * 256) + 256 + 1
    EXPECT_EQ(h.module->minLength(), 26);
    EXPECT_EQ(h.module->maxLength(), 384);
    EXPECT_EQ(h.module->lineLengthStep(), 2);
    QString sub;
    QByteArray xml;
    h.module->Output.getParameter(sub, xml);
    EXPECT_EQ(sub, "VigilarParamBlockType1");
    s_ParamBlockType1 block;
    ASSERT_EQ(xml2param(QString::fromUtf8(xml), block), 0);
    EXPECT_NEAR(block.maxSegmentDelay, 1051.0 / 256.0, 1e-5);
    EXPECT_DOUBLE_EQ(block.maxSegmentLength, 1.5);
    EXPECT_EQ(block.samplesPerCycle, 256);
    EXPECT_DOUBLE_EQ(block.samplesPerSecond, 256.0);
    ASSERT_EQ(block.channelPairs.size(), 2u);
    EXPECT_EQ(block.channelPairs[1].Pos, "sp2");
    EXPECT_EQ(block.channelPairs[1].Neg, "A1");

    // Below 96 Hz the line-length step stays 1.
    Harness slow;
    slow.info.samplesPerCycle = 64;
    slow.info.lBound[0] = -63;
    ASSERT_EQ(slow.init(), 0);
    EXPECT_EQ(slow.module->lineLengthStep(), 1);
}

TEST(EpocherModule, FlatInputGivesNothing)
{
    Harness h;
    h.signal = [](long long, int) { return 7.0; };
    ASSERT_EQ(h.init(), 0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_TRUE(h.cycle().empty());
        EXPECT_TRUE(h.module->Output.dataBlock.isEmpty());
        if (k > 0) { // the step from the empty history to the constant is one extremum
            EXPECT_TRUE(h.module->lastExtrema().empty());
        }
    }
}

TEST(EpocherModule, PlateauExtremumCountsOnceAtItsFirstSample)
{
    Harness h({}, 1);
    // Period of 64: rising ramp to a 5-sample plateau, falling to a 3-sample floor.
    h.signal = [](long long n, int) {
        const long long i = n % 64;
        if (i < 28)
            return static_cast<double>(i);
        if (i < 33)
            return 28.0;
        if (i < 61)
            return 28.0 - static_cast<double>(i - 32);
        return 0.0;
    };
    ASSERT_EQ(h.init(), 0);
    h.cycle();
    h.cycle();
    const auto& ex = h.module->lastExtrema();
    ASSERT_FALSE(ex.empty());
    const int L = h.module->bufferLength();
    for (size_t i = 0; i < ex.size(); ++i) {
        const long long n = h.counter * 256 - L + ex[i].index; // stream sample of the buffer index
        const long long phase = ((n % 64) + 64) % 64;
        EXPECT_EQ(phase, ex[i].type > 0 ? 28 : 60) << i; // the first sample of each plateau
        if (i > 0) {
            EXPECT_EQ(ex[i].type, -ex[i - 1].type); // alternating
        }
    }
}

// The extrema of each cycle are those of a plain scan of the stream, sample by sample (a
// minimum after a maximum or at the start, a maximum after a minimum, none inside a flat run),
// over coarse steps with many ties, flat runs and plain noise, for several cycles.
TEST(EpocherModule, ExtremaAreThoseOfAPlainScanOfTheStream)
{
    Harness h({}, 1);
    h.signal = [](long long n, int) {
        const unsigned u = static_cast<unsigned>(n) * 2654435761u;
        const double noise = static_cast<double>(u >> 20) / 40.96 - 50.0;
        const long long phase = n % 700;
        if (phase < 100)
            return 12.0; // flat
        if (phase < 400)
            return 25.0 * std::round(noise / 25.0); // coarse steps: ties and short plateaus
        return noise;
    };
    ASSERT_EQ(h.init(), 0);
    const int L = h.module->bufferLength();
    auto at = [&](long long n) { return n < 0 ? 0.0 : static_cast<double>(static_cast<float>(h.signal(n, 0))); };
    int last = 0;
    for (int k = 0; k < 12; ++k) {
        h.cycle();
        std::vector<Epocher::Extremum> want;
        for (long long n = k * 256LL - 1; n <= (k + 1) * 256LL - 2; ++n) {
            const double prev = at(n - 1), mid = at(n), next = at(n + 1);
            if (prev == mid && mid == next)
                continue;
            const int index = static_cast<int>(n - ((k + 1) * 256LL - L));
            if (last != -1 && prev >= mid && next >= mid) {
                want.push_back({index, mid, -1});
                last = -1;
            } else if (last != 1 && mid >= prev && mid >= next) {
                want.push_back({index, mid, 1});
                last = 1;
            }
        }
        const auto& got = h.module->lastExtrema();
        ASSERT_EQ(got.size(), want.size()) << "cycle " << k;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].index, want[i].index) << "cycle " << k << ", extremum " << i;
            EXPECT_EQ(got[i].value, want[i].value) << "cycle " << k << ", extremum " << i;
            EXPECT_EQ(got[i].type, want[i].type) << "cycle " << k << ", extremum " << i;
        }
    }
}

TEST(EpocherModule, TroughDistanceBoundsAreStrictAndIdsCountFromOne)
{
    struct Case
    {
        int period;
        bool lowBeforeTrough;
        bool segments;
    };
    for (const Case& c : {Case{26, false, false}, Case{27, false, true}, Case{27, true, true}, Case{383, false, true},
                          Case{384, false, false}}) {
        Harness h;
        h.signal = troughTrain(c.period, c.lowBeforeTrough);
        ASSERT_EQ(h.init(), 0);
        const std::vector<VigilarSeg> all = h.run(8);
        EXPECT_EQ(!all.empty(), c.segments) << c.period << " " << c.lowBeforeTrough;
        for (size_t i = 0; i < all.size(); ++i) {
            const VigilarSeg& s = all[i];
            EXPECT_EQ(s.Id, std::vector<double>{static_cast<double>(i + 1)});
            ASSERT_EQ(s.channels.size(), 1u);
            EXPECT_TRUE(s.channels[0] == 1.0 || s.channels[0] == 2.0);
            // The narrowed segment runs from trough to trough, or to the sample before it.
            EXPECT_EQ(sampleDistance(s.End, s.Begin), c.period - (c.lowBeforeTrough ? 1 : 0)) << c.period;
            // The sharp trough lies on a whole position: stream sample n has position n + 1.
            const double begin = s.Begin.cycleNum * 256.0 + s.Begin.sampleOffset - 1.0;
            EXPECT_EQ(std::fmod(begin, c.period), 0.0) << begin;
            ASSERT_EQ(s.Amplitude.size(), 1u);
            EXPECT_NEAR(s.Amplitude[0], c.lowBeforeTrough ? 190.0 : 200.0, 2.0);
        }
    }
}

// The segments are built over the thread's kept records: whatever those held before, a segment
// carries its position, Id, channel and amplitude only, as a new record would.
TEST(EpocherModule, SegmentsBuiltOverKeptRecordsCarryNothingElse)
{
    std::vector<VigilarSeg> used(40);
    for (VigilarSeg& r : used) {
        VigilarSeg::forEachNumberList([&](auto list) { (r.*decltype(list)::value).assign(3, 7.0); });
        for (QString* text : {&r.ACNS_MT1, &r.ACNS_MT2, &r.ACNS_MOD_FREQ, &r.Orientation})
            *text = QStringLiteral("kept");
        r.RawEEGofSpike.assign(5, 1);
        r.VaziVOZofSpike.assign(5, 2);
    }
    segmentrecords::truncate(used, 0);
    Harness h;
    h.signal = troughTrain(27);
    ASSERT_EQ(h.init(), 0);
    const std::vector<VigilarSeg> all = h.run(8);
    ASSERT_FALSE(all.empty());
    for (const VigilarSeg& s : all) {
        VigilarSeg plain;
        plain.Begin = s.Begin;
        plain.End = s.End;
        plain.Id = s.Id;
        plain.channels = s.channels;
        plain.Amplitude = s.Amplitude;
        QByteArray got, expected;
        segments2bin({s}, got);
        segments2bin({plain}, expected);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(s.Id.size(), 1u);
    }
}

// Troughs of -100 and peaks of exactly 100: with DynMin above the spread's share the threshold is
// -100 + DynMin, and a peak that reaches it exactly still starts a candidate.
TEST(EpocherModule, APeakAtTheDynMinThresholdCounts)
{
    for (const auto& [dynMin, segments] : {std::pair{"199", true}, std::pair{"200", true}, std::pair{"200.001", false}}) {
        Harness h(std::map<QString, QString>{{"DynMin", dynMin}});
        h.signal = troughTrain(28);
        ASSERT_EQ(h.init(), 0);
        EXPECT_EQ(!h.run(6).empty(), segments) << dynMin;
    }
}

TEST(EpocherModule, MoreSegmentsThanABlockHoldsGoOutOverTheNextCycles)
{
    // 150-s cycles of a 30-sample trough train: about 2,560 segments in one cycle.
    Harness h({}, 2, 150);
    h.signal = troughTrain(30);
    ASSERT_EQ(h.init(), 0);
    vx::test::LogCapture log;
    std::vector<size_t> sizes;
    std::vector<VigilarSeg> all;
    for (int k = 0; k < 5; ++k) {
        const auto got = h.cycle();
        sizes.push_back(got.size());
        all.insert(all.end(), got.begin(), got.end());
    }
    for (size_t n : sizes)
        EXPECT_LE(n, kMaxSegmentsPerBlock);
    EXPECT_EQ(sizes[1], kMaxSegmentsPerBlock);
    EXPECT_TRUE(log.contains("wait for the next cycle's block"));
    // Nothing lost or repeated: the ids run on without a gap.
    ASSERT_GT(all.size(), 2 * kMaxSegmentsPerBlock);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].Id, std::vector<double>{static_cast<double>(i + 1)}) << i;
}

TEST(EpocherModule, WavesWaitInTheKeptListUntilTheirWindowIsFull)
{
    // Waves of 383 samples: the first window is full only when the second wave's end trough
    // (stream sample 766) is found, among the newest samples of cycle 2.
    Harness h;
    h.signal = troughTrain(383);
    ASSERT_EQ(h.init(), 0);
    std::vector<size_t> counts;
    for (int k = 0; k < 3; ++k)
        counts.push_back(h.cycle().size());
    EXPECT_EQ(counts, (std::vector<size_t>{0, 0, 2})); // one per channel
}

// The segments of a stream do not depend on how it is cut into cycles, though each cycle's
// search takes up the kept waves where the last one left them: quiet stretches (every window
// below DynMin), slow waves (windows of few values) and fast ones (of many), through one-second
// and four-second cycles.
namespace {

// A segment as the comparisons across cycle lengths see it.
struct Found
{
    int channel;
    double begin, end, amplitude;
    bool operator<(const Found& o) const
    {
        return std::tie(channel, begin, end, amplitude) < std::tie(o.channel, o.begin, o.end, o.amplitude);
    }
    bool operator==(const Found& o) const
    {
        return std::tie(channel, begin, end, amplitude) == std::tie(o.channel, o.begin, o.end, o.amplitude);
    }
};

// The segments of stretches of quiet, slow, fast and modulated waves over `seconds`, in cycles
// of secondsPerCycle, sorted; those ending in the last three seconds left out (their waves may
// still wait for their windows).
std::vector<Found> mixedSignalSegments(int secondsPerCycle, int seconds)
{
    const Signal signal = [](long long n, int c) {
        const unsigned u = static_cast<unsigned>(n * 2 + c) * 2654435761u;
        const double noise = static_cast<double>(u >> 22) / 1024.0 - 0.5; // -0.5 to 0.5
        const double t = static_cast<double>(n) / 256.0;
        switch ((n / 700 + c) % 4) {
        case 0:
            return 8.0 * noise; // quiet
        case 1:
            return 60.0 * std::sin(2.0 * M_PI * (5.0 + c) * t) + 4.0 * noise; // slow waves
        case 2:
            return 80.0 * noise; // fast waves
        default:
            return 40.0 * std::sin(2.0 * M_PI * 1.5 * t) * std::sin(2.0 * M_PI * 11.0 * t) + 6.0 * noise;
        }
    };
    Harness h({}, 2, secondsPerCycle);
    h.signal = signal;
    EXPECT_EQ(h.init(), 0);
    std::vector<Found> all;
    for (int k = 0; k < seconds / secondsPerCycle; ++k) {
        for (const VigilarSeg& s : h.cycle()) {
            const Found f{static_cast<int>(s.channels.at(0)), s.Begin.cycleNum * double(h.spc) + s.Begin.sampleOffset,
                          s.End.cycleNum * double(h.spc) + s.End.sampleOffset, s.Amplitude.at(0)};
            if (f.end < (seconds - 3) * 256.0)
                all.push_back(f);
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace

TEST(EpocherModule, SegmentsDoNotDependOnTheCycleLength)
{
    const std::vector<Found> shortBefore = mixedSignalSegments(1, 48), longBefore = mixedSignalSegments(4, 48);
    ASSERT_GT(shortBefore.size(), 40u);
    EXPECT_TRUE(shortBefore == longBefore) << shortBefore.size() << " " << longBefore.size();
}

// Past 2^20 samples the waves' positions are taken back to the buffer's rows, in one- and
// three-second cycles at different moments.
TEST(EpocherModule, SegmentsOfALongRunDoNotDependOnTheCycleLength)
{
    const std::vector<Found> shortCycles = mixedSignalSegments(1, 4200), longCycles = mixedSignalSegments(3, 4200);
    ASSERT_GT(shortCycles.size(), 4000u);
    EXPECT_TRUE(shortCycles == longCycles) << shortCycles.size() << " " << longCycles.size();
}

TEST(EpocherModule, LineLengthPassesThroughThePeak)
{
    const std::vector<double> s = {0, 5, 0, 5, 10, 3, 2, 1, 0};
    // Step 3 from 0 to 8 through the peak at 4: samples 0, 3, 4, 6, then the end 8.
    EXPECT_DOUBLE_EQ(Epocher::lineLength(s, 0, 8, 4, 3), 5 + 5 + 8 + 2);
    EXPECT_DOUBLE_EQ(Epocher::lineLength(s, 0, 8, 4, 1), 30.0);
}

TEST(EpocherModule, RefinementReachIsTheDistanceRoundedUp)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double reach : {0.0, 1e-300, 0.5, 1.0, 10.0, 10.5, 10.999999999999998, 383.0, 3e9, 1e300, inf}) {
        for (const int distance : {0, 1, 2, 10, 11, 12, 383, 384, 2147483647}) {
            EXPECT_EQ(Epocher::beyondReach(distance, reach), distance > std::ceil(reach)) << distance << " " << reach;
        }
    }
    EXPECT_FALSE(Epocher::beyondReach(5, std::nan("")));
}

TEST(EpocherModule, FartherThanComparesAsHypotDoes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const auto expectAsHypot = [](double x, double y, double bx, double by) {
        EXPECT_EQ(Epocher::fartherThan(x, y, bx, by), std::hypot(x, y) > std::hypot(bx, by))
            << x << " " << y << " " << bx << " " << by;
    };
    // Ties and near ties (sums of squares one or a few ulps apart), swapped sides, and values at
    // whose squares the sums overflow, underflow, or are NaN.
    const double cases[][4] = {
        {3, 4, 4, 3},
        {3, 4, 5, 0},
        {1, 1, std::nextafter(1.0, 2.0), 1},
        {std::nextafter(1.0, 2.0), 1, 1, 1},
        {0.1, 0.2, 0.2, 0.1},
        {1e-3, 37.25, 1e-3, std::nextafter(37.25, 0.0)},
        {1e200, 1, 1e200, 0},
        {1e-200, 1e-200, 2e-200, 0},
        {1e-170, 0, 0, 1e-170},
        {inf, 1, 1e300, 1e300},
        {nan, inf, 1, 1},
        {1, 1, nan, inf},
        {nan, 1, 1, 1},
        {1, 1, 1, nan},
    };
    for (const auto& c : cases) {
        expectAsHypot(c[0], c[1], c[2], c[3]);
        expectAsHypot(c[2], c[3], c[0], c[1]);
    }
    // Offsets as the refinement forms them (whole-sample times, microvolt values), pairs drawn
    // close to each other's distance.
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    for (int i = 0; i < 20000; ++i) {
        const double x = std::floor(next() * 20.0) - 10.0, y = next() * 300.0;
        const double angle = next() * 1.5;
        const double r = std::hypot(x, y) * (1.0 + (next() - 0.5) * (i % 2 == 0 ? 1e-15 : 1e-6));
        expectAsHypot(x, y, r * std::cos(angle), r * std::sin(angle));
    }
}

TEST(EpocherModule, InitRefusals)
{
    const std::vector<std::map<QString, QString>> bad = {
        {{"tDurMax", "50"}}, {{"tDurMin", "0"}}, {{"AASParam", "0"}}, {{"DynMin", "0"}}, {{"AfLimit", "1.5"}},
        {{"LLLimit", "-0.1"}}};
    for (const auto& params : bad) {
        vx::test::LogCapture log;
        Harness h(params);
        EXPECT_EQ(h.init(), -1);
        EXPECT_TRUE(log.contains("Error in module ep: invalid parameter", QtCriticalMsg)) << log.joined().toStdString();
    }
    vx::test::LogCapture log;
    Harness h;
    h.info.timeDim = 1;
    EXPECT_EQ(h.init(), -1);
    EXPECT_TRUE(log.contains("Module ep: Invalid time dimension (=1) for connector \"Input\"", QtCriticalMsg));
}
