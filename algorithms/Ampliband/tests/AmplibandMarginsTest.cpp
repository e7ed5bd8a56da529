#include <ampliband/Ampliband.h>
#include <ampliband/FIRfilter.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace {

constexpr double kPi = 3.141592653589793;

// The module's raised-cosine taps for a cut-off and rate.
std::vector<double> taps(double fc, double fs)
{
    const int n = static_cast<int>(std::floor(fs / fc));
    std::vector<double> k(static_cast<size_t>(2 * n + 1));
    for (int i = -n; i <= n; ++i)
        k[static_cast<size_t>(i + n)] = (0.5 * std::cos(i * kPi * fc / fs) + 0.5) * (fc / fs);
    return k;
}

// Rectified samples of a few kinds, as the module's filter lines hold them.
double sample(const char* kind, int i, std::mt19937& rng)
{
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::string k = kind;
    double v = 0.0;
    if (k == "eeg")
        v = 40.0 * std::sin(0.05 * i) + 15.0 * std::sin(0.31 * i) + 5.0 * noise(rng);
    else if (k == "spikes")
        v = (i % 37 == 0 ? 300.0 : 0.0) + 0.01 * noise(rng);
    else if (k == "tiny")
        v = 1e-38 * noise(rng);
    else if (k == "huge")
        v = 1e30 * noise(rng);
    else if (k == "zero run")
        v = (i / 60) % 2 ? 0.0 : 20.0 * noise(rng);
    else if (k == "decades")
        v = std::pow(10.0, (i % 13) - 6) * noise(rng);
    return std::fabs(static_cast<double>(static_cast<float>(v)));
}

} // namespace

// Every output the filter computes lies within the slack of its estimate, and the slack is
// narrow enough to single out a window's extremes; lines the bound does not cover are refused.
TEST(RaisedCosineBounds, EstimatesEncloseTheFilteredOutputs)
{
    struct Rate
    {
        double fs;
        int block;
    };
    for (const Rate rate : {Rate{207.03125, 104}, Rate{256.0, 256}, Rate{207.03125, 7}, Rate{207.03125, 3}}) {
        const std::vector<double> k = taps(2.0, rate.fs);
        const int half = static_cast<int>(k.size() / 2);
        ampliband::RaisedCosineBounds bounds;
        bounds.init(half, 2.0 / rate.fs, rate.block);
        for (const char* kind : {"eeg", "spikes", "tiny", "huge", "zero run", "decades"}) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(rate.fs) + " Hz, block " + std::to_string(rate.block));
            FIRfilter f;
            ASSERT_EQ(f.init(k.data(), static_cast<int>(k.size()), rate.block, 1), 0);
            std::mt19937 rng(7);
            std::vector<double> in(static_cast<size_t>(rate.block)), out(in.size()), est(in.size());
            for (int b = 0; b < 2 * half / rate.block + 4; ++b) {
                for (int i = 0; i < rate.block; ++i)
                    in[static_cast<size_t>(i)] = sample(kind, b * rate.block + i, rng);
                ASSERT_EQ(f.calculate(in.data(), out.data()), 0);
                const double* line = f.lineData(0);
                double sum = 0.0;
                for (int l = 0; l < 2 * half + rate.block; ++l)
                    sum += line[l];
                double slack = -1.0;
                ASSERT_TRUE(bounds.estimate(line, est.data(), slack));
                EXPECT_LE(slack, 1e-10 * sum * 2.0 / rate.fs);
                for (int i = 0; i < rate.block; ++i)
                    ASSERT_LE(std::fabs(est[static_cast<size_t>(i)] - out[static_cast<size_t>(i)]), slack)
                        << "block " << b << " output " << i;
                f.cyclic();
            }
        }
    }
    ampliband::RaisedCosineBounds bounds;
    bounds.init(128, 2.0 / 256.0, 17);
    for (const double bad : {std::nan(""), -1e-300, std::numeric_limits<double>::infinity(), 1e300})
        for (const int at : {0, 100, 256, 256 + 16}) {
            std::vector<double> line(256 + 17, 1.0), est(17);
            line[static_cast<size_t>(at)] = bad;
            double slack = 0.0;
            EXPECT_FALSE(bounds.estimate(line.data(), est.data(), slack)) << bad << " at " << at;
        }
}

// The outputs computed one by one are the doubles of the whole block's filtering: symmetric taps
// of an odd count (a middle tap) and of an even count, fewer than four folded taps, and taps
// that are not symmetric; positions at both ends of the block, adjacent and far apart.
TEST(FIRfilter, OutputsAtPositionsEqualTheBlockOutputs)
{
    std::vector<double> raised = taps(2.0, 207.03125); // 207 taps
    std::vector<double> even = raised;
    even.insert(even.begin() + 103, raised[103]); // 208 taps, symmetric
    std::vector<double> asymmetric = raised;
    asymmetric[3] *= 1.5;
    const struct
    {
        const char* name;
        std::vector<double> k;
    } kernels[] = {{"odd count", raised},
                   {"even count", even},
                   {"five taps", {0.1, 0.2, 0.4, 0.2, 0.1}},
                   {"six taps", {0.05, 0.15, 0.3, 0.3, 0.15, 0.05}},
                   {"not symmetric", asymmetric}};
    for (const auto& kernel : kernels) {
        const std::vector<double>& k = kernel.k;
        FIRfilter f;
        ASSERT_EQ(f.init(k.data(), static_cast<int>(k.size()), 104, 2), 0);
        std::mt19937 rng(3);
        std::vector<double> in(208), out(208);
        for (int b = 0; b < 4; ++b) {
            for (int i = 0; i < 208; ++i)
                in[static_cast<size_t>(i)] = sample("eeg", b * 208 + i, rng);
            ASSERT_EQ(f.calculate(in.data(), out.data()), 0);
            for (int c = 0; c < 2; ++c) {
                std::vector<int> at = {0, 51, 52, 103, 1, 2, 3};
                for (int i = 0; i < 104; i += 3)
                    at.push_back(103 - i);
                std::vector<double> got(at.size());
                ASSERT_EQ(f.outputsAt(c, at.data(), static_cast<int>(at.size()), got.data()), 0);
                for (size_t q = 0; q < at.size(); ++q)
                    EXPECT_EQ(std::memcmp(&got[q], &out[static_cast<size_t>(c * 104 + at[q])], sizeof(double)), 0)
                        << kernel.name << " block " << b << " channel " << c << " output " << at[q];
            }
            f.cyclic();
        }
        const int outside[] = {104};
        double y = 0.0;
        EXPECT_EQ(f.outputsAt(0, outside, 1, &y), -1);
        EXPECT_EQ(f.outputsAt(2, nullptr, 0, &y), -1);
    }
}

namespace {

// Margins of one group of one channel as the module gives them with every output computed.
struct PlainMargins
{
    PlainMargins(const std::vector<double>& k, int block, int window, int windows) : block(block), window(window), windows(windows)
    {
        EXPECT_EQ(f.init(k.data(), static_cast<int>(k.size()), block, 1), 0);
        out.resize(static_cast<size_t>(block));
        in.resize(static_cast<size_t>(block));
    }
    std::vector<float> next(const float* column)
    {
        for (int i = 0; i < block; ++i)
            in[static_cast<size_t>(i)] = std::fabs(static_cast<double>(column[i]));
        EXPECT_EQ(f.calculate(in.data(), out.data()), 0);
        f.cyclic();
        extremes.clear();
        std::vector<float> m;
        for (int w = 0; w < windows; ++w) {
            const int start = std::min(block - window, w * window);
            double lo = 0.0, hi = 0.0;
            ampliband::windowExtremes(out.data() + start, window, lo, hi);
            extremes.push_back(lo);
            extremes.push_back(hi);
            m.push_back(static_cast<float>(std::max(lo, 0.0)));
            m.push_back(static_cast<float>(std::max(hi, 0.0)));
        }
        return m;
    }
    FIRfilter f;
    int block, window, windows;
    std::vector<double> in, out;
    std::vector<double> extremes; // of the last block, window by window
};

} // namespace

namespace {

void checkMarginsOfEveryOutput(const char* length, int count, int samples, int bounded)
{
    auto module = std::make_unique<Ampliband>("aeeg", std::map<QString, QString>{{"WindowLength", length}},
                                              std::map<QString, s_connect>(), std::map<QString, s_connect>());
    TimeSeriesInfo<2> info;
    info.timeDim = 0;
    info.samplesPerCycle = 104;
    info.lBound = {-103, 0};
    info.uBound = {0, 1};
    info.effDelay = Rational::Rational<int>(0);
    for (const char* label : {"F4", "F3"}) {
        s_ElectrodeChannel ch;
        ch.label = label;
        ch.reference = "CZ";
        info.electrodeSetup.channels.push_back(ch);
    }
    module->EEG.slot_receive(info);
    module->EEG.setConnected(true);
    // 104 samples in 0.50234 s: 207.03125 Hz, the worker's cycle.
    ASSERT_EQ(module->initModule(Rational::Rational<int>(104 * 32, 6625), boost::posix_time::ptime()), 0);
    ASSERT_EQ(module->windowsPerCycle(), count);
    ASSERT_EQ(module->windowSamples(), samples);
    PlainMargins plain[2] = {{module->kernel(), 104, samples, count}, {module->kernel(), 104, samples, count}};

    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const std::function<float(int, int)> waves[] = {
        [&](int i, int c) { return 40.0f * std::sin(0.05f * i + c) + 15.0f * std::sin(0.31f * i) + 5.0f * noise(rng); },
        [&](int i, int c) { return (i % (41 + c) == 0 ? -250.0f : 0.0f) + 0.3f * noise(rng); },
        [&](int, int) { return 0.0f; },
        [&](int, int c) { return c ? -17.25f : 17.25f; },
        [&](int i, int) { return i % 97 == 5 ? std::nanf("") : noise(rng); },
        [&](int i, int c) { return (c ? 1e-30f : 1e30f) * std::sin(0.02f * i) * noise(rng); },
        // Near ties: a constant whose samples move by an ulp here and there.
        [&](int, int c) {
            const float v = c ? 3.5f : 17.25f;
            const float r = noise(rng);
            return r > 0.8f ? std::nextafter(v, 100.0f) : r < -0.8f ? std::nextafter(v, 0.0f) : v;
        },
        [&](int i, int c) { return 30.0f + 1e-4f * std::sin(0.03f * i + c) + (i % 7 == 0 ? 1e-5f : 0.0f); },
    };
    int sample = 0;
    for (const auto& wave : waves) {
        for (int cycle = 0; cycle < 12; ++cycle, sample += 104) {
            ASSERT_EQ(module->cyclicOperation(cycle), 0);
            float* eeg = module->EEG.getDataPtr();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 104; ++i)
                    eeg[c * 104 + i] = wave(sample + i, c);
            std::vector<float> expected[2] = {plain[0].next(eeg), plain[1].next(eeg + 104)};
            ASSERT_EQ(module->executeModule(cycle), 0);
            std::vector<double> extremes = plain[0].extremes;
            extremes.insert(extremes.end(), plain[1].extremes.begin(), plain[1].extremes.end());
            const std::vector<double> got = module->windowExtremesOfLastCycle();
            ASSERT_EQ(got.size(), extremes.size());
            for (size_t q = 0; q < got.size(); ++q)
                ASSERT_EQ(std::memcmp(&got[q], &extremes[q], sizeof(double)), 0)
                    << "sample " << sample << " extreme " << q << ": " << got[q] << " vs " << extremes[q];
            for (int w = 0; w < count; ++w)
                for (int c = 0; c < 4; ++c) {
                    const float want = expected[c / 2][static_cast<size_t>(2 * w + c % 2)];
                    const float got = module->Output.data(static_cast<size_t>(w), static_cast<size_t>(c));
                    ASSERT_EQ(std::memcmp(&want, &got, sizeof got), 0)
                        << "sample " << sample << " window " << w << " column " << c << ": " << got << " vs " << want;
                }
        }
    }
    // At most all but the constant stretch and the cycles whose lines hold not a number take the
    // few outputs (all of them but with short windows, whose many candidates take the whole block).
    EXPECT_GE(module->boundedGroups(), bounded);
    EXPECT_LT(module->boundedGroups(), 2 * 12 * 7);
}

} // namespace

// The module's margins equal, float for float, those of every output filtered, over signals
// that take the few-outputs way (EEG, spikes, a zero gap) and those that do not (a constant
// stretch, not-a-number samples); with the windows of the worker's description, with windows
// that overlap, windows of a few samples and one window of the whole cycle.
TEST(AmplibandModule, MarginsFromFewOutputsEqualTheMarginsOfEveryOutput)
{
    struct Windows
    {
        const char* length;
        int count, samples, bounded; // the least number of groups of a few outputs
    };
    for (const Windows windows :
         {Windows{"0.25", 2, 52, 2 * 12 * 5}, Windows{"0.3", 2, 63, 2 * 12 * 5}, Windows{"0.02", 25, 5, 10},
          Windows{"0.5", 1, 104, 2 * 12 * 5}}) {
        SCOPED_TRACE(std::string("window length ") + windows.length);
        checkMarginsOfEveryOutput(windows.length, windows.count, windows.samples, windows.bounded);
    }
}

// The window extremes are the elements std::minmax_element picks, bit for bit: the sign of an
// extreme zero and what not a number leaves.
TEST(AmplibandModule, WindowExtremesAreThoseOfMinmaxElement)
{
    const double nan = std::nan("");
    const std::vector<std::vector<double>> cases = {
        {3.0},
        {2.0, -1.0, 5.0, 5.0, -1.0},
        {0.0, -0.0, 0.0, -0.0},
        {-0.0, 0.0},
        {1.0, nan, -2.0, 4.0},
        {nan, 1.0, 2.0},
        {1.0, 2.0, nan},
        {nan, nan},
        {7.0, 7.0, 7.0, -0.0, 0.0, 7.0, -3.5e-310},
    };
    for (const std::vector<double>& c : cases) {
        const auto [mn, mx] = std::minmax_element(c.begin(), c.end());
        double lo = 99.0, hi = 99.0;
        ampliband::windowExtremes(c.data(), static_cast<int>(c.size()), lo, hi);
        EXPECT_EQ(std::memcmp(&lo, &*mn, sizeof lo), 0) << ::testing::PrintToString(c);
        EXPECT_EQ(std::memcmp(&hi, &*mx, sizeof hi), 0) << ::testing::PrintToString(c);
    }
}
