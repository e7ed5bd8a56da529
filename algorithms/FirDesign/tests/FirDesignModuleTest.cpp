#include <firdesign/FirDesign.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// A FirDesign module fed directly through "Input": two channels at spc samples per cycle of
// `num`/`den` seconds; cycles in the engine's order.
struct Harness
{
    Harness(std::map<QString, QString> parameters, int spc = 256, int num = 1, int den = 1)
        : module(std::make_unique<FirDesign>("fir", std::move(parameters), std::map<QString, s_connect>(),
                                             std::map<QString, s_connect>())),
          secondsPerCycle(num, den)
    {
        info.timeDim = 0;
        info.samplesPerCycle = spc;
        info.lBound = {1 - spc, 0};
        info.uBound = {0, 1};
        info.effDelay = Rational::Rational<int>(3, 2);
        info.electrodeSetup.channels.resize(2);
    }

    int init()
    {
        module->Input.slot_receive(info);
        module->Input.setConnected(true);
        return module->initModule(secondsPerCycle, boost::posix_time::ptime());
    }

    // One cycle with the next samples of x (both channels; channel 1 negated) and reliability
    // rel(n); the output rows of channel 0 and their reliability.
    void cycle(const std::function<float(long long)>& x, const std::function<float(long long)>& rel,
               std::vector<float>& out, std::vector<float>& outRel)
    {
        EXPECT_EQ(module->cyclicOperation(counter), 0);
        const int spc = info.samplesPerCycle;
        // The window is column-major; the newest cycle is the last spc rows of each column.
        const size_t rows = static_cast<size_t>(module->Input.getTSInfo().extent(0));
        float* data = module->Input.getDataPtr();
        float* reliab = module->Input.getReliabPtr();
        for (int i = 0; i < spc; ++i) {
            const long long n = counter * spc + i;
            const size_t at = rows - static_cast<size_t>(spc) + static_cast<size_t>(i);
            data[at] = x(n);
            data[rows + at] = -x(n);
            reliab[at] = rel(n);
            reliab[rows + at] = rel(n);
        }
        EXPECT_EQ(module->executeModule(counter), 0);
        ++counter;
        for (int i = 0; i < spc; ++i) {
            out.push_back(module->Output.data(static_cast<size_t>(i), 0));
            outRel.push_back(module->Output.reliab(static_cast<size_t>(i), 0));
            EXPECT_EQ(module->Output.data(static_cast<size_t>(i), 1), -module->Output.data(static_cast<size_t>(i), 0));
        }
    }

    std::unique_ptr<FirDesign> module;
    TimeSeriesInfo<2> info;
    Rational::Rational<int> secondsPerCycle;
    qint64 counter = 0;
};

const std::map<QString, QString> kLowPass = {{"FrequPoints", "0,30,40,-1"}, {"Magnitudes", "1,1,0,0"}};

std::map<QString, QString> with(std::map<QString, QString> base, const QString& key, const QString& value)
{
    base[key] = value;
    return base;
}

} // namespace

TEST(FirDesignModule, OrderTapsRequestsAndDelay)
{
    for (const char* method : {"1", "0"}) {
        Harness h(with(kLowPass, "Method", method));
        ASSERT_EQ(h.init(), 0);
        EXPECT_EQ(h.module->filterOrder(), 512);
        EXPECT_EQ(h.module->coefficients().size(), 513u);
        EXPECT_EQ(h.module->usesConvolution(), method[0] == '1');
        EXPECT_EQ(h.module->inputLength(), method[0] == '1' ? 769 : 768);
        EXPECT_EQ(h.module->Input.getTSInfo().lBound[0], 1 - h.module->inputLength());
        const TimeSeriesInfo<2>& out = h.module->Output.getTSInfo();
        EXPECT_EQ(out.effDelay, Rational::Rational<int>(3, 2) + Rational::Rational<int>(256));
        EXPECT_EQ(out.lBound, (std::vector<int>{-255, 0}));
        EXPECT_EQ(out.uBound, (std::vector<int>{0, 1}));
    }
    // An odd order after truncation is raised by one.
    Harness even(with(kLowPass, "DelaySec", "0.5"), 250);
    ASSERT_EQ(even.init(), 0);
    EXPECT_EQ(even.module->filterOrder(), 250);
    Harness odd(with(kLowPass, "DelaySec", "0.5"), 251);
    ASSERT_EQ(odd.init(), 0);
    EXPECT_EQ(odd.module->filterOrder(), 252);
}

TEST(FirDesignModule, PointsAboveNyquistAreThinnedAndAutoChoosesTheMethod)
{
    Harness h({{"FrequPoints", "0,10,300,-1"}, {"Magnitudes", "1,1,0,0"}});
    ASSERT_EQ(h.init(), 0);
    EXPECT_EQ(h.module->normalizedFrequencies(), (std::vector<double>{0, 10.0 / 128.0, 1}));
    EXPECT_EQ(h.module->magnitudes(), (std::vector<double>{1, 1, 0}));

    // 256 Hz at half a second per cycle: 128 samples, order 512: the matrix product.
    Harness shortCycle(with(kLowPass, "Method", "2"), 128, 1, 2);
    ASSERT_EQ(shortCycle.init(), 0);
    EXPECT_EQ(shortCycle.module->filterOrder(), 512);
    EXPECT_FALSE(shortCycle.module->usesConvolution());
    Harness longCycle(with(kLowPass, "Method", "2"), 512, 2, 1);
    ASSERT_EQ(longCycle.init(), 0);
    EXPECT_TRUE(longCycle.module->usesConvolution());
}

TEST(FirDesignModule, BothMethodsGiveTheSameDelayedOutput)
{
    // An impulse at stream sample 300 and a reliability gap at 600 .. 609.
    auto x = [](long long n) { return n == 300 ? 1.0f : 0.0f; };
    auto rel = [](long long n) { return n >= 600 && n < 610 ? 0.0f : 1.0f; };
    std::vector<float> outs[2], rels[2];
    for (int m = 0; m < 2; ++m) {
        Harness h(with(kLowPass, "Method", m == 0 ? "0" : "1"));
        ASSERT_EQ(h.init(), 0);
        for (int k = 0; k < 6; ++k)
            h.cycle(x, rel, outs[m], rels[m]);
    }
    Harness ref(kLowPass);
    ASSERT_EQ(ref.init(), 0);
    const std::vector<float>& h = ref.module->coefficients();
    ASSERT_EQ(outs[0].size(), outs[1].size());
    size_t peak = 0;
    for (size_t n = 0; n < outs[0].size(); ++n) {
        EXPECT_NEAR(outs[0][n], outs[1][n], 1e-6) << n;
        // Output n is the convolution of the stream up to sample n: the impulse response.
        const long long k = static_cast<long long>(n) - 300;
        EXPECT_NEAR(outs[1][n], k >= 0 && k < 513 ? h[static_cast<size_t>(k)] : 0.0f, 1e-6) << n;
        if (std::fabs(outs[1][n]) > std::fabs(outs[1][peak]))
            peak = n;
    }
    EXPECT_EQ(peak, 300u + 256u); // the group delay of 256 samples
    // The output reliability is the input reliability half the filter length later.
    for (int m = 0; m < 2; ++m) {
        // Row j of the output reads input window row j + 256: stream sample n - 512 + 256 (matrix)
        // or n - 513 + 256 (convolution, one older sample in front).
        const long long lag = m == 0 ? 256 : 257;
        for (size_t n = 0; n < rels[m].size(); ++n) {
            const long long s = static_cast<long long>(n) - lag;
            const float expected = s >= 600 && s < 610 ? 0.0f : (s < 0 ? 0.0f : 1.0f);
            EXPECT_EQ(rels[m][n], expected) << m << " " << n;
        }
    }
}

TEST(FirDesignModule, InitRefusals)
{
    struct Case
    {
        std::map<QString, QString> params;
        QString message;
    };
    const std::vector<Case> cases = {
        {with(kLowPass, "DelaySec", "0.4"), "Module fir: Parameter \"DelaySec\" must be at least 0.5 sec for good filter quality."},
        {with(kLowPass, "Method", "3"), "Module fir: Parameter \"Method\" must be 0 (=mkl-matrix-mult) or 1 (=mkl-vsl-conv) or 2 (=auto)."},
        {with(kLowPass, "Method", "-1"), "Parameter \"Method\" must be 0"},
        {with(kLowPass, "Magnitudes", "1,1,0"), "Module fir: Array-Parameters \"FrequPoints\" and \"Magnitudes\" must have the same element count."},
        {{{"FrequPoints", "0"}, {"Magnitudes", "1"}}, "Module fir: Parameters \"FrequPoints\": at least 2 frequency points must be defined."},
        {{{"FrequPoints", "0,30,40,100"}, {"Magnitudes", "1,1,0,0"}}, "first frequncy point must be 0, last frequency point must be -1!"},
        {{{"FrequPoints", "0,20,10,-1"}, {"Magnitudes", "1,1,0,0"}}, "FrequPoints must contain a strictly monotonically increasing sequense (except the last point, which must be always -1)!"},
        {{{"FrequPoints", "0,30,128,-1"}, {"Magnitudes", "1,1,0,0"}}, "all frequency points must be less then the Nyquist-freq = fs/2 =128Hz! (Except the last point, which must be always -1)"},
        {{{"FrequPoints", "0,-1"}, {"Magnitudes", "1,1"}}, ""},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        Harness h(c.params);
        if (c.message.isEmpty()) {
            EXPECT_EQ(h.init(), 0) << log.joined().toStdString();
            continue;
        }
        EXPECT_EQ(h.init(), -1) << c.message.toStdString();
        EXPECT_TRUE(log.contains(c.message, QtCriticalMsg)) << c.message.toStdString() << "\n" << log.joined().toStdString();
    }
    vx::test::LogCapture log;
    Harness h(kLowPass);
    h.info.timeDim = 1;
    EXPECT_EQ(h.init(), -1);
    EXPECT_TRUE(log.contains("Module fir: Input connector time-dimension must be 0.", QtCriticalMsg));
}

// Both methods and the automatic choice against the double-precision sums of the taps over a
// noisy stream, at several filter lengths and cycle lengths: every output within the rounding
// bound of a single-precision sum of its products in any order (taps times the unit
// roundoff times the sum of the products' magnitudes). On both sides of where the transforms
// take over from the direct sums (353 taps at 265 samples, 161 at 256) and of where their taps
// need a second partition (531 taps at 265, 257 at 256).
TEST(FirDesignModule, OutputsAreTheFilterSumsWithinSingleRounding)
{
    struct Case
    {
        int spc;
        double delay;
        int taps;
        int num = 1, den = 1; // seconds per cycle
    };
    // Cycles of 1 s: 256, 128 and 7 Hz; of 1.28 s: 207.03125 Hz; 256 samples at 150 and 160 Hz.
    const std::vector<Case> cases = {{256, 0.5, 257},     {256, 1.0, 513},         {256, 1.618, 829},
                                     {256, 0.997, 511},   {256, 0.5267, 159, 128, 75}, {256, 0.5, 161, 8, 5},
                                     {128, 0.5, 129},     {7, 2.2, 31},
                                     {265, 0.8465, 351, 32, 25}, {265, 0.8513, 353, 32, 25},
                                     {265, 1.0, 415, 32, 25},    {265, 1.2765, 529, 32, 25},
                                     {265, 1.2813, 531, 32, 25}};
    auto x = [](long long n) {
        const double t = static_cast<double>(n);
        return static_cast<float>(40.0 * std::sin(0.013 * t) + 25.0 * std::sin(1.7 * t + 0.3) + std::fmod(t * 0.618, 1.0) * 9.0);
    };
    auto rel = [](long long) { return 1.0f; };
    for (const Case& c : cases) {
        for (const char* method : {"0", "1", "2"}) {
            Harness h({{"FrequPoints", "0,1,2,-1"}, {"Magnitudes", "1,1,0,0"}, {"DelaySec", QString::number(c.delay)},
                       {"Method", method}},
                      c.spc, c.num, c.den);
            ASSERT_EQ(h.init(), 0);
            const std::vector<float>& taps = h.module->coefficients();
            ASSERT_EQ(static_cast<int>(taps.size()), c.taps) << c.spc << " " << c.delay;
            const int rows = h.module->inputLength();
            std::vector<float> out, outRel;
            const int cycles = (rows + c.spc - 1) / c.spc + 3;
            for (int k = 0; k < cycles; ++k)
                h.cycle(x, rel, out, outRel);
            int checked = 0;
            for (size_t n = 0; n < out.size(); ++n) {
                // Output n sums taps k over stream samples n - k.
                if (static_cast<long long>(n) - c.taps + 1 < 0)
                    continue;
                double sum = 0.0, magnitude = 0.0;
                for (int k = 0; k < c.taps; ++k) {
                    const double p = static_cast<double>(taps[static_cast<size_t>(k)]) * x(static_cast<long long>(n) - k);
                    sum += p;
                    magnitude += std::fabs(p);
                }
                ASSERT_NEAR(out[n], sum, c.taps * 0x1p-24 * magnitude)
                    << c.taps << " taps, method " << method << ", output " << n;
                ++checked;
            }
            EXPECT_GT(checked, c.spc) << c.taps << " taps, method " << method;
        }
    }
}

// The description's band filter and its sampling rate (207.03125 Hz as a fraction).
const std::map<QString, QString> kBandFilter = {
    {"FrequPoints", "0,0.3,0.5,4,4.5,-1"}, {"Magnitudes", "0,0,1,1,0,0"}, {"DelaySec", "2.0"}};
const std::pair<int, int> kBandFilterRate = {13312, 26500};

// A mixture of sines, exactly +0 within [gapBegin, gapEnd).
static std::function<float(long long)> sinesWithZeroStretch(long long gapBegin, long long gapEnd)
{
    return [gapBegin, gapEnd](long long n) {
        if (n >= gapBegin && n < gapEnd)
            return 0.0f;
        const double t = static_cast<double>(n);
        return static_cast<float>(30.0 + 20.0 * std::sin(0.05 * t) + 7.0 * std::sin(1.3 * t));
    };
}

// The description's band filter (2 s at 207.03125 Hz in cycles of 104 samples: 829 taps, by
// transforms) over a stream with a stretch of exact zeros: the outputs whose samples all lie in
// the stretch are exactly 0, as the direct sums give them (the background analysis counts the
// extremes of a flat stretch: none), the others the sums within rounding.
TEST(FirDesignModule, OutputsOverAStretchOfZerosAreExactlyZero)
{
    const long long gapBegin = 3000, gapEnd = 4500;
    const auto x = sinesWithZeroStretch(gapBegin, gapEnd);
    auto rel = [](long long) { return 1.0f; };
    Harness h(kBandFilter, 104, kBandFilterRate.first, kBandFilterRate.second);
    ASSERT_EQ(h.init(), 0);
    const std::vector<float>& taps = h.module->coefficients();
    ASSERT_EQ(taps.size(), 829u);
    EXPECT_TRUE(h.module->usesTransforms());
    std::vector<float> out, outRel;
    for (int k = 0; k < 60; ++k)
        h.cycle(x, rel, out, outRel);
    int zeros = 0;
    for (size_t n = 828; n < out.size(); ++n) {
        const long long first = static_cast<long long>(n) - 828;
        if (first >= gapBegin && static_cast<long long>(n) < gapEnd) {
            ASSERT_EQ(out[n], 0.0f) << n;
            ++zeros;
            continue;
        }
        double sum = 0.0, magnitude = 0.0;
        for (int k = 0; k < 829; ++k) {
            const double p = static_cast<double>(taps[static_cast<size_t>(k)]) * x(static_cast<long long>(n) - k);
            sum += p;
            magnitude += std::fabs(p);
        }
        ASSERT_NEAR(out[n], sum, 829 * 0x1p-24 * magnitude) << n;
    }
    EXPECT_EQ(zeros, gapEnd - gapBegin - 828);
}

// Over a stretch of zeros longer than the window, the outputs of each window holding the
// stretch are bit for bit the direct sums' over it (sign of zero included): windows of +0
// values (channel 0), of -0 values (channel 1, negated), and those reaching into the stretch
// from either side.
TEST(FirDesignModule, OutputsAroundALongStretchOfZerosAreTheDirectSumsBitForBit)
{
    const long long gapBegin = 2000, gapEnd = 6000;
    const auto x = sinesWithZeroStretch(gapBegin, gapEnd);
    auto rel = [](long long) { return 1.0f; };
    const int spc = 104;
    Harness h(kBandFilter, spc, kBandFilterRate.first, kBandFilterRate.second);
    ASSERT_EQ(h.init(), 0);
    ASSERT_TRUE(h.module->usesTransforms());
    ASSERT_FALSE(h.module->usesConvolution()); // outputs correlate the taps with the window's rows
    const std::vector<float>& taps = h.module->coefficients();
    const int L = static_cast<int>(taps.size());
    flowbase::FirKernel reference;
    reference.prepare(taps.data(), L, spc);
    std::vector<float> line(static_cast<size_t>(reference.lineSize())), expected(static_cast<size_t>(spc));
    std::vector<float> out, outRel;
    int wholeZeroWindows = 0;
    for (int k = 0; k < 80; ++k) {
        h.cycle(x, rel, out, outRel);
        const long long first = static_cast<long long>(k + 1) * spc - (spc + L - 1); // the window's oldest sample
        const long long end = first + spc + L - 1;
        // Windows holding 16 zeros of the stretch or more: the direct sums' (the others by transforms).
        if (first < 0 || std::min(end, gapEnd) - std::max(first, gapBegin) < 16)
            continue;
        if (first >= gapBegin && end <= gapEnd)
            ++wholeZeroWindows;
        for (int c = 0; c < 2; ++c) {
            std::fill(line.begin(), line.end(), 0.0f);
            for (int i = 0; i < spc + L - 1; ++i)
                line[static_cast<size_t>(i)] = c == 0 ? x(first + i) : -x(first + i);
            reference.run(line.data(), expected.data());
            for (int i = 0; i < spc; ++i) {
                const float got = h.module->Output.data(static_cast<size_t>(i), static_cast<size_t>(c));
                ASSERT_EQ(std::memcmp(&got, &expected[static_cast<size_t>(i)], sizeof got), 0)
                    << "cycle " << k << ", channel " << c << ", row " << i << ": " << got << " vs "
                    << expected[static_cast<size_t>(i)];
            }
        }
    }
    EXPECT_GE(wholeZeroWindows, 25);
}

// A filter of magnitudes all 0 prepares no correlation and gives 0, with the input's
// reliability as any filter.
TEST(FirDesignModule, MagnitudesAllZeroComputeNothing)
{
    for (const char* method : {"0", "1", "2"}) {
        Harness h({{"FrequPoints", "0,30,40,-1"}, {"Magnitudes", "0,0,0,0"}, {"Method", method}});
        ASSERT_EQ(h.init(), 0);
        EXPECT_TRUE(std::all_of(h.module->coefficients().begin(), h.module->coefficients().end(),
                                [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(h.module->computesNothing());
        std::vector<float> out, outRel;
        for (int k = 0; k < 5; ++k)
            h.cycle([](long long n) { return 100.0f + static_cast<float>(n % 7); },
                    [](long long n) { return n % 3 == 0 ? 0.0f : 1.0f; }, out, outRel);
        for (size_t n = 0; n < out.size(); ++n)
            ASSERT_EQ(out[n], 0.0f) << n;
        const long long lag = h.module->usesConvolution() ? 257 : 256;
        for (size_t n = 0; n < outRel.size(); ++n) {
            const long long s = static_cast<long long>(n) - lag;
            ASSERT_EQ(outRel[n], s < 0 ? 0.0f : (s % 3 == 0 ? 0.0f : 1.0f)) << n;
        }
    }
    Harness lowPass(kLowPass);
    ASSERT_EQ(lowPass.init(), 0);
    EXPECT_FALSE(lowPass.module->computesNothing());
}

// The description's band filter fed block by block (only the newest rows written each cycle)
// keeps what its transforms made of the older rows without comparing them; a sample of those
// written again, by each path into the window, is still seen: every output, bit for bit, that
// of the same filter fed the same windows written whole (which compares them every cycle).
TEST(FirDesignModule, AnOlderSampleWrittenAgainIsSeenByAFilterFedBlockByBlock)
{
    using Write = std::function<void(ConnectorTSuBMfc&, int rows)>;
    auto block = [](int cycle, float scale) {
        ublas_matrix_fc m(104, 2);
        for (int i = 0; i < 104; ++i) {
            const double t = static_cast<double>(cycle * 104 + i);
            m(static_cast<size_t>(i), 0) = scale * static_cast<float>(30.0 * std::sin(0.05 * t) + 7.0 * std::sin(1.3 * t));
            m(static_cast<size_t>(i), 1) = scale * static_cast<float>(std::fmod(t * 0.618, 1.0) * 9.0);
        }
        return m;
    };
    const ublas_matrix_fc none;
    struct Case
    {
        const char* how;
        bool afterRead; // written after the filter read the window, before the next shift
        Write write;
    };
    // Row 40 of channel 0 lies far back in the window, in no segment the next cycle makes anew.
    const std::vector<Case> cases = {
        {"through getDataPtr()", false, [](ConnectorTSuBMfc& in, int) { in.getDataPtr()[40] += 1.0f; }},
        {"through dataColumns()", false, [](ConnectorTSuBMfc& in, int) { in.dataColumns().p[40] += 1.0f; }},
        {"through dataColumnsToWrite() of older rows", false,
         [](ConnectorTSuBMfc& in, int rows) { in.dataColumnsToWrite(40, rows - 1, 0, 1).p[40] += 1.0f; }},
        {"as a second block of the newest rows after they were read", true,
         [&](ConnectorTSuBMfc& in, int) { in.slot_receive(block(1000, 0.5f), none); }},
    };
    for (const Case& c : cases) {
        const std::map<QString, QString> band = {
            {"FrequPoints", "0,0.3,0.5,4,4.5,-1"}, {"Magnitudes", "0,0,1,1,0,0"}, {"DelaySec", "2.0"}};
        Harness fed(band, 104, 13312, 26500), whole(band, 104, 13312, 26500);
        ASSERT_EQ(fed.init(), 0);
        ASSERT_EQ(whole.init(), 0);
        ASSERT_TRUE(fed.module->usesTransforms());
        ConnectorTSuBMfc& in = fed.module->Input;
        const int rows = in.getTSInfo().extent(0);
        for (int k = 0; k < 30; ++k) {
            ASSERT_EQ(fed.module->cyclicOperation(k), 0);
            ASSERT_EQ(whole.module->cyclicOperation(k), 0);
            const ConnectorTSuBMfc::DataHistory before = in.dataHistory();
            in.slot_receive(block(k, 1.0f), none);
            EXPECT_EQ(in.dataHistory().olderWrites, before.olderWrites) << c.how << ", cycle " << k;
            if (k == 20 && !c.afterRead)
                c.write(in, rows);
            const float* w = in.dataToRead();
            const ConnectorTSuBMfc::DataHistory wholeBefore = whole.module->Input.dataHistory();
            std::copy(w, w + 2 * rows, whole.module->Input.getDataPtr());
            ASSERT_NE(whole.module->Input.dataHistory().olderWrites, wholeBefore.olderWrites);
            ASSERT_EQ(fed.module->executeModule(k), 0);
            ASSERT_EQ(whole.module->executeModule(k), 0);
            if (k == 20 && c.afterRead)
                c.write(in, rows);
            for (size_t i = 0; i < 104; ++i)
                for (size_t ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(fed.module->Output.data(i, ch), whole.module->Output.data(i, ch))
                        << c.how << ", cycle " << k << ", row " << i << ", channel " << ch;
        }
    }
}
