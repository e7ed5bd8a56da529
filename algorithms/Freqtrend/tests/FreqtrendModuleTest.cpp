/*
 * Checks Freqtrend at two levels: as a module run cycle by cycle, and through its static analysis
 * functions called on plain arrays. For the first, Harness writes synthetic band signals into the
 * module's input windows, runs a cycle and parses the records from the output block; signals and
 * input descriptions are changed first, then init() is called, then cycle() once per second of
 * signal. For the second, a simple reference result is compared with the module's, often bit for
 * bit. The vector path set by a test stays in force after the call, so tests that narrow it set
 * Widest again.
 */
#include <freqtrend/Freqtrend.h>

#include "../src/VectorPath.h"

#include <brevantcommon/SampleWindows.h>

#include <quilloncommon/ParamBlock.h>
#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sample n (from the start of the stream) of one band on channel c.
using Signal = std::function<float(long long n, int c)>;

// A silent band: a flat signal has no extreme points, so it cannot win a decision against a band
// that carries a rhythm.
float zero(long long, int) { return 0.0f; }

// The same wave on both channels. n counts from the start of the stream, so the phase runs on
// across cycle borders and no false extreme arises there.
Signal sine(double hz, double amplitude)
{
    return [=](long long n, int) { return static_cast<float>(amplitude * std::sin(2 * kPi * hz * n / 256.0)); };
}

// A Freqtrend module fed directly through its band inputs (and "RAW" when asked): two channels,
// 256 samples per one-second cycle, cycles in the engine's order (cyclic, then calculate).
struct Harness
{
    explicit Harness(std::map<QString, QString> parameters = {}, bool withRaw = false)
    {
        // The dynamic input has to be declared before construction, because the module receives
        // its list of dynamic connectors in the constructor; without this entry raw() finds
        // nothing.
        std::map<QString, s_connect> dyn;
        if (withRaw) {
            s_connect raw;
            raw.destination = "RAW";
            raw.type = "TSuBM_FC";
            dyn["RAW"] = raw;
        }
        module = std::make_unique<Freqtrend>("bg", std::move(parameters), dyn, std::map<QString, s_connect>());
        info.timeDim = 0;
        info.samplesPerCycle = 256;
        // The bounds are inclusive: -255 to 0 are the 256 samples of a cycle, 0 to 1 the two
        // channels. A test that changes samplesPerCycle has to move the lower bound with it.
        info.lBound = {-255, 0};
        info.uBound = {0, 1};
        info.effDelay = Rational::Rational<int>(0);
        for (const char* label : {"sp1", "sp2"}) {
            s_ElectrodeChannel ch;
            ch.label = label;
            // The blanks are deliberate: the announced channel pairs must show "A1" without them.
            ch.reference = " A1 ";
            info.electrodeSetup.channels.push_back(ch);
        }
        // Each input gets its own copy, so a test can make a single input disagree with the others
        // before init().
        for (auto& b : bandInfo)
            b = info;
        rawInfo = info;
    }

    // The order Delta, Theta, Alpha, Beta is also that of the first four entries of FreqDist, so
    // index b means the same band in bandSignals, in bandInfo and in the records.
    ConnectorTSuBMfc* band(int b)
    {
        ConnectorTSuBMfc* bands[4] = {&module->Delta, &module->Theta, &module->Alpha, &module->Beta};
        return bands[b];
    }
    ConnectorTSuBMfc* raw() const
    {
        const auto it = module->getDynInputs().tsubmFC.find("RAW");
        return it == module->getDynInputs().tsubmFC.end() ? nullptr : it->second;
    }

    // Hands each connector its description and marks it connected before initModule, which checks
    // the descriptions against each other. Returns initModule's code: 0 when accepted, -1 when
    // refused. Changes made to bandInfo or rawInfo after this call no longer reach the connectors.
    int init()
    {
        for (int b = 0; b < 4; ++b) {
            band(b)->slot_receive(bandInfo[b]);
            band(b)->setConnected(true);
        }
        if (raw()) {
            raw()->slot_receive(rawInfo);
            raw()->setConnected(true);
        }
        return module->initModule(Rational::Rational<int>(1, 1), boost::posix_time::ptime());
    }

    // One engine cycle; the records of its output block.
    std::vector<SegmentBGV1> cycle()
    {
        // Has to come before the samples are written and executeModule after them, with the same
        // counter, as in the engine. The results are checked with EXPECT, so a failure is reported
        // and the cycle still runs to its end.
        EXPECT_EQ(module->cyclicOperation(counter), 0);
        for (int b = 0; b < 4; ++b) {
            ConnectorTSuBMfc* c = band(b);
            // The windows are column-major; the newest cycle is the last 256 rows of each column.
            const size_t rows = static_cast<size_t>(c->getTSInfo().extent(0));
            // The window may be longer than one cycle, so the place is counted back from the
            // column's end: with 1000 rows, sample 0 of channel 1 goes to 1000 + 1000 - 256 =
            // 1744.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i) {
                    const size_t at = static_cast<size_t>(ch) * rows + rows - 256 + static_cast<size_t>(i);
                    c->getDataPtr()[at] = bandSignals[b](counter * 256 + i, ch);
                    // The analysis works on sample times reliability; 1 leaves the samples as they
                    // are.
                    c->getReliabPtr()[at] = 1.0f;
                }
        }
        // A good cycle is a constant 5 and a flat one is all zeros. The raw input is thus judged
        // by zeros and not by a lack of movement, otherwise the constant cycles would be dropped
        // too.
        if (ConnectorTSuBMfc* r = raw()) {
            const size_t rows = static_cast<size_t>(r->getTSInfo().extent(0));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    r->getDataPtr()[static_cast<size_t>(ch) * rows + rows - 256 + static_cast<size_t>(i)] =
                            rawFlat(counter) ? 0.0f : 5.0f;
        }
        EXPECT_EQ(module->executeModule(counter), 0);
        ++counter;
        // The output block is parsed in every cycle; between segment ends it holds no records and
        // the list comes back empty.
        std::vector<SegmentBGV1> out;
        EXPECT_EQ(bin2segments(module->Output.dataBlock, out), 0);
        return out;
    }

    std::unique_ptr<Freqtrend> module;
    TimeSeriesInfo<2> info;
    TimeSeriesInfo<2> bandInfo[4];
    TimeSeriesInfo<2> rawInfo;
    Signal bandSignals[4] = {zero, zero, zero, zero};
    // Asked with the cycle number, so a test can blank single cycles; by default none is flat.
    std::function<bool(qint64)> rawFlat = [](qint64) { return false; };
    qint64 counter = 0;
};

} // namespace

TEST(FreqtrendModule, DefaultsGiveTheSizesAndTheFirstRecordsPositions)
{
    Harness h({}, true);
    h.bandSignals[2] = sine(10.0, 30.0);
    h.bandSignals[0] = sine(2.0, 10.0);
    ASSERT_EQ(h.init(), 0);
    // 15 cycles of 256 samples make 3840. The buffer holds 257 samples more than the segment
    // (4097), a sub-segment is 3 seconds (768), and the flag history has one entry for each of the
    // segment's 15 cycles.
    EXPECT_EQ(h.module->segmentSamples(), 3840);
    EXPECT_EQ(h.module->bufferLength(), 4097);
    EXPECT_EQ(h.module->subSegmentSamples(), 768);
    EXPECT_EQ(h.module->flagHistoryLength(), 15);

    QString sub;
    QByteArray xml;
    h.module->Output.getParameter(sub, xml);
    EXPECT_EQ(sub, "BrevantConnBGV1");
    s_ParamBlockType1 block;
    ASSERT_EQ(xml2param(QString::fromUtf8(xml), block), 0);
    // The delay is the 257 extra samples of the buffer in seconds, 257 / 256. The announced rate
    // is that of the records, one in 15 seconds or about 0.0667 per second. Both have passed
    // through XML text, hence the tolerance.
    EXPECT_NEAR(block.maxSegmentDelay, 257.0 / 256.0, 1e-5);
    EXPECT_DOUBLE_EQ(block.maxSegmentLength, 15.0);
    EXPECT_EQ(block.samplesPerCycle, 256);
    EXPECT_NEAR(block.samplesPerSecond, 256.0 / 3840.0, 1e-5);
    ASSERT_EQ(block.channelPairs.size(), 2u);
    EXPECT_EQ(block.channelPairs[1].Pos, "sp2");
    EXPECT_EQ(block.channelPairs[1].Neg, "A1");

    // The engine runs cyclic before every calculate, the first one included: the record of the
    // first 15 cycles comes with the fifteenth calculate (engine cycle 14), when the buffer
    // origin stands 257 samples before the stream's start.
    std::vector<std::vector<SegmentBGV1>> outputs;
    for (int k = 0; k < 30; ++k)
        outputs.push_back(h.cycle());
    // 30 cycles are two segments: a record must come with cycles 14 and 29 and with no other,
    // which also shows that no record is repeated.
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ(outputs[static_cast<size_t>(k)].size(), (k == 14 || k == 29) ? 1u : 0u) << k;
    const SegmentBGV1& first = outputs[14].front();
    EXPECT_EQ(first.Id, std::vector<double>{0});
    EXPECT_EQ(first.Begin.cycleNum, 0u);
    EXPECT_EQ(first.Begin.sampleOffset, 0.0);
    EXPECT_EQ(first.End.cycleNum, 0u);
    // Begin and end name the same cycle, and the length lies wholly in the offset: 3840 samples
    // from the start of cycle 0, not offset 0 of cycle 15.
    EXPECT_EQ(first.End.sampleOffset, 3840.0);
    EXPECT_EQ(first.End.samplesPerCycle, 256u);
    EXPECT_TRUE(first.Voltage.empty() && first.aEEG.empty() && first.Continuity.empty());
    // Alpha carries the strongest weighted rhythm on both channels: every decision.
    ASSERT_EQ(first.FreqDist.size(), 8u);
    // Both channels and all sub-segments choose Alpha, so its share is 100 and the other three are
    // 0. Delta has a rhythm of its own, but slower and with a third of the amplitude.
    EXPECT_EQ(first.FreqDist[2], 100.0);
    EXPECT_EQ(first.FreqDist[0] + first.FreqDist[1] + first.FreqDist[3], 0.0);
    EXPECT_EQ(first.FreqDist[6], 2.0); // an amplitude of about 60 lies between 50 and 100
    EXPECT_EQ(first.FreqDist[4], 0.0); // Delta won nothing: class 0

    const SegmentBGV1& second = outputs[29].front();
    EXPECT_EQ(second.Id, std::vector<double>{1});
    EXPECT_EQ(second.Begin.cycleNum, 15u);
    EXPECT_EQ(second.Begin.sampleOffset, 0.0);
    EXPECT_EQ(second.End.cycleNum, 15u);
    EXPECT_EQ(second.End.sampleOffset, 3840.0);
}

TEST(FreqtrendModule, AnalysedIndicesAndSubSegments)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    for (int k = 0; k < 15; ++k)
        h.cycle();
    // After 15 cycles 3840 samples have come in and stand at the end of the 4097 long buffer, so
    // the buffer begins 3840 - 4097 = -257 samples from the start of the stream. No signal is set
    // here: the positions do not depend on the samples.
    EXPECT_EQ(sampleDistance(h.module->bufferOrigin(), s_Cyple{0, 0.0, 256}), -257.0);
    EXPECT_EQ(h.module->lastStart(), 256);
    EXPECT_EQ(h.module->lastEnd(), 4096);
    // The starts are 769 apart, one more than the 768 samples of a sub-segment: 4 * 769 = 3076 for
    // the fifth. They are counted from the start of the analysed range, not from the buffer's
    // start.
    EXPECT_EQ(h.module->lastSubSegmentStarts(), (std::vector<int>{0, 769, 1538, 2307, 3076}));
}

TEST(FreqtrendModule, WindowAnalysisOfATenHertzSine)
{
    std::vector<double> x(768);
    for (size_t t = 0; t < x.size(); ++t)
        x[t] = 40.0 * std::sin(2 * kPi * 10.0 * static_cast<double>(t) / 256.0);
    std::vector<double> scratch;
    double amplitude = 0, frequency = 0;
    int count = 0, first = 0, last = 0;
    // The last index is inclusive, so 0 to 767 covers all 768 samples.
    Freqtrend::windowAnalysis(x.data(), 0, 767, 256.0, 85.0, scratch, amplitude, frequency, count, first, last);
    // At 25.6 samples per period the extremes lie at 6.4, 19.2 and so on, 12.8 apart. The sixtieth
    // is at 6.4 + 59 * 12.8 = 761.6, so the nearest samples are 6 and 762.
    EXPECT_EQ(count, 60);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(last, 762);
    // 60 extremes bound 59 half periods over 762 - 6 = 756 samples, and half of their rate is the
    // frequency. Rounding the extremes to whole samples makes it 9.989 instead of 10.
    EXPECT_NEAR(frequency, 59.0 * 256.0 / 756.0 * 0.5, 1e-12);
    EXPECT_NEAR(frequency, 9.989, 1e-3);
    // Half the extremes lie near +40 and half near -40, so the 85th and 15th percentiles fall in
    // these two groups and their difference is peak to peak, not the sine's amplitude of 40.
    EXPECT_NEAR(amplitude, 80.0, 1.0);

    // A flat run counts at its ends, not inside; fewer than two extremes give nothing.
    const std::vector<double> plateau = {0, 1, 2, 2, 2, 1, 0, 0, 0, 1};
    Freqtrend::windowAnalysis(plateau.data(), 0, 9, 256.0, 85.0, scratch, amplitude, frequency, count, first, last);
    // The points are 2 and 4 at the ends of the upper run, and 6 and 8 at the ends of the lower.
    // Point 3 has no slope on either side and does not count, nor do the first and last samples of
    // the window.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 8);
    const std::vector<double> ramp = {0, 1, 2, 3};
    Freqtrend::windowAnalysis(ramp.data(), 0, 3, 256.0, 85.0, scratch, amplitude, frequency, count, first, last);
    // A steady slope has no extreme. The variables still hold the plateau's results, so the zeros
    // show that they are written even when nothing is found.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(amplitude, 0.0);
}

// The amplitude is the percentile pair of the sorted extreme values, whatever their order and
// ties (noise, coarse steps with many equal extremes, a few extremes), at ranks from the ends to
// the middle, with the first and last extreme point; the scratch list may come in longer or
// shorter than the window.
TEST(FreqtrendModule, WindowAnalysisAmplitudeIsThePercentilePairOfTheSortedExtremes)
{
    // A small generator with a fixed seed gives the same samples in every run, and its unsigned
    // overflow is well defined. Its upper bits are used, since the low bits of such a generator
    // repeat after few steps. The values run from -100 to 100 in steps of 0.1.
    unsigned seed = 7;
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 9) % 2001) / 10.0 - 100.0;
    };
    struct Case {
        const char* what;
        int length;
        double step; // values rounded to this step (0: as drawn)
    };
    // Kept through all cases: it starts with 3 entries, too short for the first window, is longer
    // than needed for the window of 9, and has to hold the extremes of 3000 samples at the end.
    std::vector<double> scratch(3, 0.0);
    for (const Case& c : {Case{"noise", 621, 0.0}, Case{"coarse steps", 621, 40.0}, Case{"few extremes", 9, 0.0},
                          Case{"about thirty extremes", 50, 0.0}, Case{"about sixty extremes", 95, 0.0},
                          Case{"about 150 extremes", 250, 0.0},
                          Case{"long noise", 3000, 0.0}}) {
        std::vector<double> x(static_cast<size_t>(c.length));
        for (double& v : x)
            v = c.step > 0 ? c.step * std::round(noise() / c.step) : noise();
        std::vector<double> sorted;
        int firstPoint = -1, lastPoint = -1;
        for (int t = 1; t + 1 < c.length; ++t) {
            const double d1 = x[t] - x[t - 1], d2 = x[t + 1] - x[t];
            // The reference rule for an extreme: the slopes point in opposite directions or one of
            // them is zero, but not both. The strict comparison shuts out the inside of flat runs:
            // 1, 2, 2 has an extreme in the middle, 2, 2, 2 has none.
            if ((d1 >= 0 && d2 <= 0 && d2 < d1) || (d1 <= 0 && d2 >= 0 && d1 < d2)) {
                sorted.push_back(x[static_cast<size_t>(t)]);
                firstPoint = firstPoint < 0 ? t : firstPoint;
                lastPoint = t;
            }
        }
        std::sort(sorted.begin(), sorted.end());
        // The amplitude is the percentile at p less the one at 100 - p. At 50 both are the same
        // and it is 0; below 50 the pair is swapped and the result is negative or zero, which must
        // come out unchanged.
        for (double p : {85.0, 50.0, 99.0, 100.0, 0.0, 37.5}) {
            SCOPED_TRACE(testing::Message() << c.what << ", p " << p);
            double amplitude = -1, frequency = -1;
            int count = 0, first = 0, last = 0;
            Freqtrend::windowAnalysis(x.data(), 0, c.length - 1, 256.0, p, scratch, amplitude, frequency, count, first,
                                      last);
            ASSERT_EQ(count, static_cast<int>(sorted.size()));
            // With fewer than two extremes the amplitude is just 0, and the comparison of
            // percentiles would show nothing.
            ASSERT_GE(count, 2);
            EXPECT_EQ(first, firstPoint);
            EXPECT_EQ(last, lastPoint);
            EXPECT_EQ(amplitude, Freqtrend::percentile(sorted, p) - Freqtrend::percentile(sorted, 100.0 - p));
        }
    }
}

// The analysis of the weighted float samples is that of their widened products, on samples with
// ties and flat runs, zeros of both signs, infinities, a NaN, values whose float differences
// overflow, denormals and flat runs at both ends, with and without reliabilities, at every length
// around the vectors' and at lengths whose extreme lists reach past the longest list that is
// counted.
TEST(FreqtrendModule, WeightedWindowAnalysisIsThatOfTheWidenedProducts)
{
    unsigned seed = 5;
    auto draw = [&seed](unsigned spread) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 9) % spread);
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The difference between this and, say, minus a third of it is too large for a float but fits
    // a double, so a search on float differences could judge such points differently from one on
    // the widened samples.
    const float big = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* what;
        std::function<float(int)> x;
        std::function<float(int)> r; // null: no reliabilities
    };
    // Reliabilities drawn as draw(3) / 2 are 0, 0.5 or 1. A zero one turns a negative sample into
    // -0, so the products bring zeros of both signs and new flat runs that the samples alone do
    // not have.
    const Case cases[] = {
        {"noise", [&](int) { return draw(2001) / 10.0f - 100.0f; }, nullptr},
        {"coarse steps, reliabilities", [&](int) { return 40.0f * (draw(5) - 2.0f); }, [&](int) { return draw(3) / 2.0f; }},
        {"zeros of both signs", [&](int i) { return i % 4 == 0 ? -0.0f : draw(3) - 1.0f; },
         [&](int i) { return i % 3 == 0 ? 0.0f : 1.0f; }},
        {"infinities and a NaN", [&](int i) { return i % 7 == 0 ? inf : i % 11 == 0 ? -inf : i == 23 ? std::nanf("") : draw(9); },
         nullptr},
        {"overflowing differences", [&](int i) { return i % 2 == 0 ? big : -big * (draw(2) + 0.5f) / 1.5f; }, nullptr},
        {"denormals", [&](int) { return tiny * (draw(5) - 2.0f); }, [&](int) { return 1.0f; }},
        // Extremes only between long flat runs: the first and last lie vectors away from the ends.
        {"flat ends", [&](int i) { return i < 30 || i % 100 > 60 ? 3.0f : draw(9); }, nullptr},
        {"flat ends, reliabilities", [&](int i) { return i < 30 || i % 100 > 60 ? 3.0f : draw(9); },
         [&](int) { return draw(3) / 2.0f; }},
    };
    std::vector<int> lengths;
    // Lengths 0 to 2 have no inner point and so no extreme. Taking each length up to 70 leaves
    // every possible remainder behind the last full vector.
    for (int n = 0; n <= 70; ++n)
        lengths.push_back(n);
    for (int n = 71; n <= 260; n += 7)
        lengths.push_back(n);
    lengths.push_back(400);
    std::vector<double> scratch, alsoScratch;
    for (const Case& c : cases)
        for (const int n : lengths) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << n << " samples");
            // The samples start three floats into the arrays, so the analysis cannot count on a
            // start aligned to the vectors.
            std::vector<float> x(static_cast<size_t>(n) + 3), r(x.size());
            for (size_t i = 0; i < x.size(); ++i) {
                x[i] = c.x(static_cast<int>(i));
                r[i] = c.r ? c.r(static_cast<int>(i)) : 1.0f;
            }
            const float* weights = c.r ? r.data() + 3 : nullptr;
            std::vector<double> wide(static_cast<size_t>(n) + 1);
            weightedSamples(x.data() + 3, weights, static_cast<size_t>(n), wide.data());
            // The plain path on the widened samples is the reference; every vector path of both
            // searches, on this machine's processor, must give the same.
            double wantAmplitude = -1, wantFrequency = -1;
            int wantCount = -1, wantFirst = -2, wantLast = -2;
            freqtrend::setVectorPath(freqtrend::VectorPath::Plain);
            // This function takes an inclusive last index, so no samples means 0 to -1, while
            // weightedWindowAnalysis takes the number of samples.
            Freqtrend::windowAnalysis(wide.data(), 0, n - 1, 207.0, 85.0, alsoScratch, wantAmplitude, wantFrequency,
                                      wantCount, wantFirst, wantLast);
            // The extreme values, reordered by the percentile search: compared as a set of bit patterns.
            const auto valueBits = [](const std::vector<double>& values, int count) {
                std::vector<std::uint64_t> bits(static_cast<size_t>(std::max(count, 0)));
                std::memcpy(bits.data(), values.data(), bits.size() * sizeof(double));
                std::sort(bits.begin(), bits.end());
                return bits;
            };
            const std::vector<std::uint64_t> wantValues = valueBits(alsoScratch, wantCount);
            for (const auto path : {freqtrend::VectorPath::Widest, freqtrend::VectorPath::Avx2, freqtrend::VectorPath::Plain})
                for (const bool weighted : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << (weighted ? ", weighted" : ", widened"));
                    freqtrend::setVectorPath(path);
                    double amplitude = -1, frequency = -1;
                    int count = -1, first = -2, last = -2;
                    if (weighted)
                        Freqtrend::weightedWindowAnalysis(x.data() + 3, weights, n, 207.0, 85.0, scratch, amplitude,
                                                          frequency, count, first, last);
                    else
                        Freqtrend::windowAnalysis(wide.data(), 0, n - 1, 207.0, 85.0, scratch, amplitude, frequency,
                                                  count, first, last);
                    // Set back before the checks, because a failing ASSERT leaves the test at once
                    // and would leave the narrower path in force for the tests after it.
                    freqtrend::setVectorPath(freqtrend::VectorPath::Widest);
                    ASSERT_EQ(count, wantCount);
                    EXPECT_EQ(valueBits(scratch, count), wantValues);
                    EXPECT_EQ(first, wantFirst);
                    EXPECT_EQ(last, wantLast);
                    // Infinite extremes can make the amplitude a NaN (infinity less infinity), and
                    // a NaN never equals itself. So both must be NaN or neither, and only numbers
                    // are compared.
                    EXPECT_EQ(std::isnan(amplitude), std::isnan(wantAmplitude));
                    if (!std::isnan(wantAmplitude)) {
                        EXPECT_EQ(amplitude, wantAmplitude);
                    }
                    EXPECT_EQ(frequency, wantFrequency);
                }
        }
}

// Short extreme lists (their order statistics counted) give the amplitude of the selection bit for
// bit: on steps of -1, -0, +0 and 1 (flat runs of zeros of both signs end in zero extremes, so
// both percentiles may be zeros of either sign) at ranks between the values and on them, of the
// double samples (lists up to 64 counted) and of the float samples on every vector path (short
// lists counted, longer ones selected on the floats).
TEST(FreqtrendModule, ShortListsWithZerosOfBothSignsGiveTheSelectionsAmplitude)
{
    unsigned seed = 11;
    const auto draw = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 9) % 8;
    };
    // Six of the eight steps are zeros, three of each sign, so runs of mixed zeros are frequent.
    // They compare as equal, so the comparisons cannot tell which zero an order statistic should
    // return.
    const double steps[8] = {-1.0, -0.0, 0.0, 1.0, -0.0, 0.0, -0.0, 0.0};
    // -0 == +0 is true, so an ordinary comparison would miss a wrong sign; the bit patterns show
    // it.
    const auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    std::vector<double> scratch, alsoScratch;
    int zeroAmplitudes = 0, zeroFloatAmplitudes = 0;
    for (int round = 0; round < 600; ++round) {
        // Lengths 8 to 127, each met five times in the 600 rounds with new samples.
        const int n = 8 + round % 120;
        std::vector<double> x(static_cast<size_t>(n));
        for (double& v : x)
            v = steps[draw()];
        // -1, 0 and 1 convert to float exactly and zeros keep their sign, so both sample types
        // have the same extremes.
        const std::vector<float> f(x.begin(), x.end());
        for (double p : {85.0, 70.0, 60.0, 100.0, 0.0}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", p " << p);
            double want = -1, frequency = -1, amplitude = -1;
            int count = 0, first = 0, last = 0;
            // Only the n - 2 inner points can be extremes, so 66 samples give at most 64, the
            // longest list counted for doubles.
            if (n <= 66) {
                freqtrend::setVectorPath(freqtrend::VectorPath::Plain); // the selection
                Freqtrend::windowAnalysis(x.data(), 0, n - 1, 207.0, p, alsoScratch, want, frequency, count, first, last);
                freqtrend::setVectorPath(freqtrend::VectorPath::Widest);
                Freqtrend::windowAnalysis(x.data(), 0, n - 1, 207.0, p, scratch, amplitude, frequency, count, first, last);
                ASSERT_LE(count, 64);
                EXPECT_EQ(bits(amplitude), bits(want)) << amplitude << " vs " << want;
                // Adds 1 for a zero of either sign. Lists with fewer than two extremes are left
                // out, since their 0 does not come from any percentiles.
                zeroAmplitudes += count >= 2 && want == 0.0;
            }
            freqtrend::setVectorPath(freqtrend::VectorPath::Plain);
            Freqtrend::weightedWindowAnalysis(f.data(), nullptr, n, 207.0, p, alsoScratch, want, frequency, count,
                                              first, last);
            zeroFloatAmplitudes += count >= 2 && want == 0.0;
            for (const auto path : {freqtrend::VectorPath::Widest, freqtrend::VectorPath::Avx2}) {
                freqtrend::setVectorPath(path);
                Freqtrend::weightedWindowAnalysis(f.data(), nullptr, n, 207.0, p, scratch, amplitude, frequency, count,
                                                  first, last);
                freqtrend::setVectorPath(freqtrend::VectorPath::Widest);
                EXPECT_EQ(bits(amplitude), bits(want)) << "path " << static_cast<int>(path) << ": " << amplitude << " vs " << want;
            }
        }
    }
    EXPECT_GT(zeroFloatAmplitudes, 100);
    EXPECT_GT(zeroAmplitudes, 50); // the case of interest is common
}

TEST(FreqtrendModule, PercentilesAndClasses)
{
    const std::vector<double> seven = {1, 2, 3, 4, 5, 6, 7};
    // The values equal their rank here, so the result shows the rank used: 0.85 * 7 + 0.5 = 6.45,
    // counted from 1, with interpolation between neighbours. For 15 it is 1.05 + 0.5 = 1.55.
    EXPECT_NEAR(Freqtrend::percentile(seven, 85), 6.45, 1e-12);
    EXPECT_NEAR(Freqtrend::percentile(seven, 15), 1.55, 1e-12);
    EXPECT_NEAR(Freqtrend::percentile(seven, 85) - Freqtrend::percentile(seven, 15), 4.9, 1e-12);
    // With a single value every rank falls on it, also 0 and 100, whose ranks would lie outside
    // the list.
    for (double p : {0.0, 15.0, 50.0, 100.0})
        EXPECT_EQ(Freqtrend::percentile({3.5}, p), 3.5);
    EXPECT_EQ(Freqtrend::percentile({}, 50), 0.0);

    const std::vector<double> limits = {20, 50, 100, 200};
    // The class is the number of limits that the amplitude reaches: 20.0 reaches the first, 19.9
    // none, and 250 all four.
    EXPECT_EQ(Freqtrend::amplitudeClass(limits, 20.0), 1);
    EXPECT_EQ(Freqtrend::amplitudeClass(limits, 19.9), 0);
    EXPECT_EQ(Freqtrend::amplitudeClass(limits, 250.0), 4);
    EXPECT_EQ(Freqtrend::amplitudeClass(limits, 0.0), 0);
}

TEST(FreqtrendModule, EqualWeightsInThetaAndAlphaMakeThetaTheWinner)
{
    Harness h;
    // Identical signals in two neighbouring bands give a tie, which the one earlier in the order
    // must win with every decision. Delta and Beta are silent and do not take part.
    h.bandSignals[1] = sine(6.0, 20.0);
    h.bandSignals[2] = sine(6.0, 20.0);
    ASSERT_EQ(h.init(), 0);
    std::vector<SegmentBGV1> out;
    for (int k = 0; k < 15; ++k)
        out = h.cycle();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].FreqDist[1], 100.0);
    EXPECT_EQ(out[0].FreqDist[2], 0.0);
}

TEST(FreqtrendModule, CyclesWithoutRawSignalSuppressOrEmptyTheRecords)
{
    // The parameter decides what becomes of a segment with a flat raw cycle: with "0" it gives no
    // record, with "1" a record whose four shares are all 0.
    for (const char* vireonix : {"0", "1"}) {
        Harness h({{"isVireonix", vireonix}}, true);
        h.bandSignals[3] = sine(20.0, 10.0);
        h.rawFlat = [](qint64 k) { return k == 20; }; // one flat cycle in the second segment
        ASSERT_EQ(h.init(), 0);
        std::vector<std::vector<SegmentBGV1>> outputs;
        for (int k = 0; k < 45; ++k)
            outputs.push_back(h.cycle());
        // Segments end with cycles 14, 29 and 44; the flat cycle 20 lies in the history of
        // the second only.
        ASSERT_EQ(outputs[14].size(), 1u) << vireonix;
        EXPECT_EQ(outputs[14][0].FreqDist[3], 100.0);
        // One flat cycle affects only its own segment: by cycle 44 the history of 15 cycles
        // reaches back to cycle 30, and cycle 20 has left it.
        ASSERT_EQ(outputs[44].size(), 1u) << vireonix;
        EXPECT_EQ(outputs[44][0].Id, std::vector<double>{2}); // the suppressed one used up its Id
        if (vireonix[0] == '0') {
            EXPECT_TRUE(outputs[29].empty());
        } else {
            ASSERT_EQ(outputs[29].size(), 1u);
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(outputs[29][0].FreqDist[static_cast<size_t>(b)], 0.0) << b;
        }
    }
}

TEST(FreqtrendModule, InitRefusals)
{
    struct Case
    {
        const char* what;
        std::map<QString, QString> params;
        // Runs on the finished harness before init(), for faults in the input descriptions that
        // parameters cannot express; null when there is nothing to change.
        std::function<void(Harness&)> change;
        // Part of the expected critical message. An empty one marks a case that init() must
        // accept.
        QString message;
    };
    // Each case departs from the defaults in one point, so the refusal can only come from that.
    // With cycles of one second, 0.4 s rounds to no cycle at all, and 0.001 s is 0.256 of a
    // sample.
    const std::vector<Case> cases = {
        {"repeated limit", {{"ampLimits", "20,20,50"}}, nullptr,
         "Module bg: Parameter AmpLimits (array) must contain strictly monotinically increasing elements."},
        {"no limit", {{"ampLimits", ""}}, nullptr, "Module bg: Parameter AmpLimits (array) must contain at least one element."},
        {"negative delay", {{"AdditionalDelay", "-1"}}, nullptr, "Module bg: Module parameter \"AdditionalDelay\" out of range."},
        {"percentile above 100", {{"pValueGlobal", "101"}}, nullptr, "Module bg: Module parameter \"pValueGlobal\" out of range."},
        {"segment below one cycle", {{"SEGMENTLEN", "0.4"}}, nullptr, "Module parameter \"SEGMENTLEN\" gives a segment of 0 samples"},
        {"sub-segment below a sample", {{"subSegmentDuration", "0.001"}}, nullptr, "Module parameter \"subSegmentDuration\""},
        {"time dimension", {}, [](Harness& h) { h.bandInfo[2].timeDim = 1; },
         "Module bg: Invalid time dimension (=1) for connector \"Alpha\""},
        {"other reference", {}, [](Harness& h) { h.bandInfo[1].electrodeSetup.channels[1].reference = "Cz"; },
         "Module bg: input connectoren Delta and Theta have different TimeSeriesInfo. Different reference electrode labels "
         "found ( A1  vs Cz, at index: 1)."},
        {"other delay", {}, [](Harness& h) { h.bandInfo[3].effDelay = Rational::Rational<int>(1, 2); },
         "input connectoren Delta and Beta have different TimeSeriesInfo. effDelay is different (0/1 vs 1/2)."},
        {"labels compared without case", {}, [](Harness& h) { h.bandInfo[1].electrodeSetup.channels[0].label = " SP1"; }, ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case, started before the module is built, so a message left by an
        // earlier case cannot satisfy this one.
        vx::test::LogCapture log;
        Harness h(c.params);
        if (c.change)
            c.change(h);
        if (c.message.isEmpty()) {
            EXPECT_EQ(h.init(), 0) << c.what << "\n" << log.joined().toStdString();
            continue;
        }
        EXPECT_EQ(h.init(), -1) << c.what;
        EXPECT_TRUE(log.contains(c.message, QtCriticalMsg)) << c.what << "\n" << log.joined().toStdString();
    }
    {
        vx::test::LogCapture log;
        Harness h({}, true);
        // Rate and lower bound change together, so the raw window is consistent in itself (-127 to
        // 0 are 128 samples) and differs from the bands only in its sampling rate.
        h.rawInfo.samplesPerCycle = 128;
        h.rawInfo.lBound[0] = -127;
        EXPECT_EQ(h.init(), -1);
        EXPECT_TRUE(log.contains("Module bg: sampling rate of filter and raw input need to be equal.", QtCriticalMsg));
    }
}
