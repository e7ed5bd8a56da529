/*
 * Drives the display filter as the single module of a chain, between an upstream and a consumer
 * that records its answers. One group of tests uses a scripted upstream that keeps the requests it
 * received, so that widening, refusals and redesigns can be read from sample counts. The other
 * group reads generated recordings through the real provider and measures the filtered pages as
 * spectra and sample by sample. In both, a request is made, the chain is settled and then the
 * newest answer is examined; without settling, that answer could still belong to an earlier
 * request.
 */
#include "ModuleChain.h"

#include <eegviewerprovider/EEGViewerProvider.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <complex>
#include <limits>

using namespace vx::viewertest;
namespace pt = boost::posix_time;

namespace {

constexpr double kPi = 3.14159265358979323846;
const QString Raw = QStringLiteral("notch_raw,lowpass_None,highpass_None");

// A rig is ready for data requests once constructed: the initial request and its answer have
// already passed, so up.requests holds one entry before a test asks for a page. Counts of upstream
// requests in the tests include that entry.
struct ScriptedRig
{
    explicit ScriptedRig(int rate = 256)
        : chain({QStringLiteral("Livefilter")}, 0)
    {
        // Rate and length are set before the chain is wired and opened, because the initial answer
        // exchanged there already depends on them. 600 s of signal leave room for a page at 60 s
        // with its widening on both sides.
        up.sps = Rational::Rational<int>(rate, 1);
        up.length = static_cast<int64_t>(rate) * 600;
        wired = chain.ok() && chain.wire(&up, &consumer);
        chain.open(consumer);
    }
    ScriptedUpstream up;
    RecordingConsumer consumer{0};
    // Declared after the upstream and the consumer, so it is destroyed before them and they
    // outlive the chain that is wired to them.
    ModuleChain chain;
    bool wired = false;
};

// Amplitude of the component at `f` Hz (Hann-weighted), and the weighted mean.
double amplitude(const ublas_matrix_fc& m, size_t c, double f, double rate)
{
    // Correlates the column with a rotating unit vector at f and divides by the sum of the
    // weights, so the result does not depend on the page length. The Hann weights fall to zero at
    // both ends, which keeps a strong neighbour from leaking into the measured frequency when the
    // page does not hold whole periods. At least three rows are needed: with two, both weights are
    // zero and the quotient has no meaning.
    std::complex<double> sum = 0;
    double weights = 0;
    const size_t n = m.size1();
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
        sum += w * static_cast<double>(m(i, c)) * std::polar(1.0, -2 * kPi * f * static_cast<double>(i) / rate);
        weights += w;
    }
    // A real sine of amplitude A puts A/2 at +f and A/2 at -f, and the sum catches one of them,
    // hence the factor 2. A constant has no mirror image, so 0 Hz takes the factor 1.
    return (f == 0.0 ? 1.0 : 2.0) * std::abs(sum) / weights;
}

} // namespace

TEST(Livefilter, RequestsAreWidenedByTheDelayAndAnswersCutBack)
{
    struct Case
    {
        const char* filter;
        int delay; // samples at 256 Hz
    };
    // The delays are the half-lengths times the rate: 1.5 s x 256 = 384 for the notch, 3 s x 256 =
    // 768 for the band filter, and 1152 when both run, since the half-lengths add up. A low-pass
    // with a high-pass costs no more than a high-pass alone, because the two share one band
    // filter.
    const std::vector<Case> cases{
        {"notch_raw,lowpass_None,highpass_None", 0},
        {"notch_50,lowpass_None,highpass_None", 384},
        {"notch_raw,lowpass_30,highpass_1", 768},
        {"notch_raw,lowpass_None,highpass_1", 768},
        {"notch_50,lowpass_30,highpass_1", 1152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ScriptedRig rig;
        ASSERT_TRUE(rig.wired) << rig.chain.error().toStdString();
        // The initial request passes unchanged.
        ASSERT_EQ(rig.up.requests.size(), 1);
        EXPECT_EQ(rig.up.requests[0].numberOfSamples, -1);
        EXPECT_EQ(rig.consumer.last(Answer::Initial)->data.size1(), 1280u);

        const pt::ptime start = rig.up.start + pt::seconds(60);
        rig.consumer.request(dataRequest(start, 2560, QString::fromLatin1(c.filter)));
        ASSERT_TRUE(rig.chain.settle());
        ASSERT_EQ(rig.up.requests.size(), 2);
        const s_viewerparams& sent = rig.up.requests[1];
        // For the notch alone, 384 samples are 1,500,000 microseconds, so the request starts 1.5 s
        // earlier and asks for 2560 + 768 = 3328 samples. The answer must still have the 2560 rows
        // that the consumer asked for.
        EXPECT_EQ(sent.startTime, start - pt::microseconds(static_cast<int64_t>(c.delay) * 1000000 / 256));
        EXPECT_EQ(sent.numberOfSamples, 2560 + 2 * c.delay);
        EXPECT_EQ(sent.filterSettings, QString::fromLatin1(c.filter));
        const Answer* a = rig.consumer.last(Answer::Data);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->data.size1(), 2560u);
        EXPECT_EQ(a->data.size2(), 2u);
        // Without a filter the samples must come through unaltered, so the comparison is exact and
        // needs no tolerance.
        if (c.delay == 0) {
            EXPECT_EQ(a->data(0, 0), rig.up.signal(0, 60 * 256));
        }
    }
}

TEST(Livefilter, RefusalsReportError200AndSendNothingUpstream)
{
    {
        ScriptedRig rig;
        vx::test::LogCapture log;
        // The settings text has two comma-separated parts here instead of three. The upstream
        // count stays at the one initial request, which shows that the refusal happens before
        // anything is passed on.
        rig.consumer.request(dataRequest(rig.up.start, 2560, QStringLiteral("notch_50,lowpass_None")));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.requests.size(), 1);
        ASSERT_NE(rig.consumer.last(Answer::Error), nullptr);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 200);
        EXPECT_TRUE(log.contains("Livefilter::slot_getData - parameters received are too short. Error is sent.", QtCriticalMsg));
    }
    {
        // At 100 Hz a low-pass from 48.31 Hz up reaches half the rate: the design fails.
        ScriptedRig rig(100);
        vx::test::LogCapture log;
        // With the 3.5 % transition the pass band's edge at 49 Hz runs out at about 50.7 Hz, past
        // half the rate. The 45 Hz used further down ends at about 46.6 Hz and can be designed.
        rig.consumer.request(dataRequest(rig.up.start, 1000, QStringLiteral("notch_raw,lowpass_49,highpass_None")));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.requests.size(), 1);
        ASSERT_NE(rig.consumer.last(Answer::Error), nullptr);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 200);
        EXPECT_TRUE(log.contains("Livefilter::calculateCoefficients(): fir2() call return error: Too abrupt an amplitude change near end of frequency interval", QtCriticalMsg)) << log.joined().toStdString();
        EXPECT_TRUE(log.contains("Livefilter::slot_getData - calculateCoefficients returned with error.", QtCriticalMsg));
        // The error stopped the module: a fresh initial request starts it again.
        rig.consumer.request(initialRequest({QStringLiteral("x.edf")}));
        rig.consumer.request(dataRequest(rig.up.start, 1000, QStringLiteral("notch_raw,lowpass_45,highpass_None")));
        ASSERT_TRUE(rig.chain.settle());
        // Three requests: the rig's initial one, the second initial one and the 45-Hz page. The
        // refused 49-Hz page is not among them.
        EXPECT_EQ(rig.up.requests.size(), 3);
    }
    {
        ScriptedRig rig;
        vx::test::LogCapture log;
        // A negative value shortens the answer: the widened request is 2560 + 768 = 3328 rows,
        // less 3228. The notch delay is 384 rows, so cutting it from both ends of 100 rows would
        // leave nothing.
        rig.up.extraRows = -(2560 + 768 - 100); // 100 rows come back, fewer than the delay
        rig.consumer.request(dataRequest(rig.up.start, 2560, QStringLiteral("notch_50,lowpass_None,highpass_None")));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.consumer.count(Answer::Data), 0);
        ASSERT_NE(rig.consumer.last(Answer::Error), nullptr);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 200);
        EXPECT_TRUE(log.contains("Livefilter::slot_sendData - effective delay is bigger than received data. Filter not applyable.", QtCriticalMsg));
    }
    {
        ScriptedRig rig;
        vx::test::LogCapture log;
        rig.consumer.request(dataRequest(rig.up.start, 2560, QStringLiteral("notch_raw,lowpass_abc,highpass_None")));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 200);
        EXPECT_TRUE(log.contains("Livefilter::calculateMagnitudesAndFrequencyPoints - String to Float convert failed.", QtCriticalMsg));
    }
    {
        // Widened beyond the sample count's range: refused, nothing wraps around.
        ScriptedRig rig;
        vx::test::LogCapture log;
        // The widening adds 768 samples to a count that lies 100 below the largest 32-bit value,
        // so the sum would pass the range by 668.
        rig.consumer.request(dataRequest(rig.up.start, std::numeric_limits<qint32>::max() - 100,
                                         QStringLiteral("notch_50,lowpass_None,highpass_None")));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.requests.size(), 1);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 200);
        EXPECT_TRUE(log.contains("Livefilter::slot_getData - the widened request is too long. Error is sent.", QtCriticalMsg));
    }
}

TEST(Livefilter, NotchBandsAboveHalfTheRateAreLeftOut)
{
    struct Case
    {
        int rate;
        int delay;
    };
    // 100 Hz: neither band fits (no notch); 110 Hz: the 50-Hz band alone (331 taps).
    for (const Case& c : {Case{100, 0}, Case{110, 165}}) {
        SCOPED_TRACE(c.rate);
        ScriptedRig rig(c.rate);
        rig.consumer.request(dataRequest(rig.up.start + pt::seconds(60), 1000, QStringLiteral("notch_50,lowpass_None,highpass_None")));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.consumer.count(Answer::Error), 0);
        ASSERT_EQ(rig.up.requests.size(), 2);
        // At 110 Hz half the rate is 55 Hz, which leaves out the 60-Hz band. The delay is 1.5 s x
        // 110 = 165 samples and the kernel has 2 x 165 + 1 = 331 taps. At 100 Hz the request is
        // not widened at all, although the text names a notch.
        EXPECT_EQ(rig.up.requests[1].numberOfSamples, 1000 + 2 * c.delay);
        ASSERT_NE(rig.consumer.last(Answer::Data), nullptr);
        EXPECT_EQ(rig.consumer.last(Answer::Data)->data.size1(), 1000u);
        if (c.delay == 0) {
            EXPECT_EQ(rig.consumer.last(Answer::Data)->data(5, 1), rig.up.signal(1, 60 * c.rate + 5));
        }
    }
}

TEST(Livefilter, AnInitialRequestMakesTheNextRequestDesignAgain)
{
    // The same filter text before and after a new recording of another rate: designed anew.
    ScriptedRig rig(256);
    const QString notch = QStringLiteral("notch_50,lowpass_None,highpass_None");
    rig.consumer.request(dataRequest(rig.up.start + pt::seconds(60), 2560, notch));
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.requests.last().numberOfSamples, 2560 + 768);
    // The filter text stays the same across the change of rate, so a comparison of texts alone
    // would keep the 256-Hz coefficients and widen the next request by 768 instead of 622.
    rig.up.sps = Rational::Rational<int>(6625, 32);
    rig.consumer.reset();
    ASSERT_TRUE(rig.chain.settle());
    rig.consumer.request(initialRequest({QStringLiteral("y.edf")}));
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.requests.last().numberOfSamples, -1);
    rig.consumer.request(dataRequest(rig.up.start + pt::seconds(60), 2070, notch));
    ASSERT_TRUE(rig.chain.settle());
    // 207.03 Hz: notch order 621 raised to 622, 623 taps, delay 311.
    EXPECT_EQ(rig.up.requests.last().numberOfSamples, 2070 + 622);
    EXPECT_EQ(rig.consumer.last(Answer::Data)->data.size1(), 2070u);
}

// The convolution tasks stay between pages: every page equals, bit for bit, the page a new
// filter computes alone, also after the filter or the page length changed.
TEST(Livefilter, PagesThroughKeptTasksEqualPagesOfAFreshFilter)
{
    struct Step
    {
        const char* filter;
        int samples;
        int second;
    };
    // The order matters, since a step meets the tasks left by the step before it: the same filter
    // again, new band coefficients of the same length, a shorter page, the longer page again, the
    // notch alone, and finally a long page that is requested twice.
    const std::vector<Step> steps{
        {"notch_50,lowpass_30,highpass_1", 2560, 60}, {"notch_50,lowpass_30,highpass_1", 2560, 70},
        {"notch_raw,lowpass_15,highpass_05", 2560, 80}, {"notch_50,lowpass_30,highpass_1", 1280, 90},
        {"notch_50,lowpass_30,highpass_1", 2560, 100}, {"notch_60,lowpass_None,highpass_None", 2560, 110},
        {"notch_raw,lowpass_None,highpass_2", 20000, 120}, {"notch_raw,lowpass_None,highpass_2", 20000, 200},
    };
    ScriptedRig kept;
    ASSERT_TRUE(kept.wired) << kept.chain.error().toStdString();
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.filter) + " " + std::to_string(s.samples) + " at " + std::to_string(s.second));
        const auto request = [&](ScriptedRig& rig) {
            rig.consumer.request(dataRequest(rig.up.start + pt::seconds(s.second), s.samples, QString::fromLatin1(s.filter)));
            EXPECT_TRUE(rig.chain.settle());
            const Answer* a = rig.consumer.last(Answer::Data);
            return a ? a->data : ublas_matrix_fc();
        };
        const ublas_matrix_fc page = request(kept);
        ScriptedRig fresh;
        ASSERT_TRUE(fresh.wired);
        const ublas_matrix_fc alone = request(fresh);
        ASSERT_EQ(page.size1(), static_cast<size_t>(s.samples));
        ASSERT_EQ(page.size1(), alone.size1());
        ASSERT_EQ(page.size2(), alone.size2());
        // Compares bytes and not values within a tolerance, so a kept task that ran with even
        // slightly different data or lengths would show up.
        EXPECT_EQ(std::memcmp(&page.data()[0], &alone.data()[0], page.size1() * page.size2() * sizeof(float)), 0);
        EXPECT_EQ(kept.consumer.count(Answer::Error), 0);
    }
}

// Through the real provider on generated recordings: channel 0 is 100 uV at 10 Hz, 50 uV at
// 50 Hz and 40 uV of offset; channel 1 is 100 uV at 10 Hz and 50 uV at 45 Hz.
class LivefilterOnRecordings : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The parameter 207 selects the rate 265 / 1.28 = 207.03125 Hz, which is not a whole
        // number. Tests must compute with the member rate, not with the parameter.
        const bool implant = GetParam() == 207;
        rate = implant ? 265.0 / 1.28 : 256.0;
        // Whole seconds on a sample (32 s are 6625 samples at the implant's rate).
        pageSecond = implant ? 32 : 20;
        t0 = pageSecond;
        const QString file = folder.filePath(QStringLiteral("signal.edf"));
        QString error;
        const double fs = rate;
        ASSERT_TRUE(writeSignalEdf(file, 2, implant ? 265 : 256, implant ? "1.28" : "1", implant ? 12800000 : 10000000,
                                   implant ? 47 : 60,
                                   [fs](int c, int64_t k) { return expected(c, static_cast<double>(k) / fs); }, error))
            << error.toStdString();
        providerInItsThread();
        wired = chain.ok() && chain.wire(&providerInItsThread(), &consumer);
        consumer.reset();
        chain.settle({providerThread()});
        consumer.request(initialRequest({file}));
        chain.settle({providerThread()});
        const Answer* initial = consumer.last(Answer::Initial);
        ASSERT_NE(initial, nullptr);
        // Pages are requested in the recording's own time, so the start is taken from the initial
        // answer and not from a constant.
        begin = initial->start;
    }
    static double expected(int c, double t, bool with50 = true, bool with45 = true, bool offset = true)
    {
        // The flags drop a component from the model, so that the same function describes a page
        // before a filter and what should remain after it.
        if (c == 0)
            return 100 * std::sin(2 * kPi * 10 * t) + (with50 ? 50 * std::sin(2 * kPi * 50 * t) : 0) + (offset ? 40 : 0);
        return 100 * std::sin(2 * kPi * 10 * t) + (with45 ? 50 * std::sin(2 * kPi * 45 * t) : 0);
    }
    ublas_matrix_fc page(const QString& filter, int seconds = 10)
    {
        // Counting answers before and after proves that exactly one new page came. Otherwise
        // last() could hand back the page of an earlier filter and the checks would run on that.
        const int before = consumer.count(Answer::Data);
        consumer.request(dataRequest(begin + pt::seconds(pageSecond), static_cast<int>(seconds * rate), filter));
        EXPECT_TRUE(chain.settle({providerThread()}));
        EXPECT_EQ(consumer.count(Answer::Data), before + 1);
        EXPECT_EQ(consumer.count(Answer::Error), 0);
        const Answer* a = consumer.last(Answer::Data);
        return a ? a->data : ublas_matrix_fc();
    }
    double rate = 256;
    long pageSecond = 20;
    double t0 = 20;
    vx::test::TempDataFolder folder;
    RecordingConsumer consumer{0};
    ModuleChain chain{{QStringLiteral("Livefilter")}, 0};
    bool wired = false;
    pt::ptime begin;
};

TEST_P(LivefilterOnRecordings, NotchLowPassAndBandPassShapeTheSpectrum)
{
    ASSERT_TRUE(wired);
    {
        // No filter: the recorded samples.
        const ublas_matrix_fc m = page(Raw);
        ASSERT_EQ(m.size1(), static_cast<size_t>(10 * rate));
        // The reader's own rounding picks the page's first sample: found on the raw page, within a
        // sample of t0.
        bool found = false;
        // One sample of misplacement cannot pass as noise: the 10-Hz wave alone changes by up to 2
        // pi x 10 x 100 / 256, about 24.5 uV, between neighbours, against the limit of 0.06 uV.
        // The shift found is added to t0, on which the sample-by-sample checks of the later blocks
        // rely, so this block has to run first.
        for (int k = -1; k <= 1 && !found; ++k) {
            double worst = 0;
            for (size_t i = 0; i < m.size1(); ++i)
                worst = std::max(worst, std::fabs(m(i, 0) - expected(0, t0 + (static_cast<double>(i) + k) / rate)));
            if (worst < 0.06) {
                found = true;
                t0 += k / rate;
            }
        }
        ASSERT_TRUE(found);
        EXPECT_NEAR(amplitude(m, 0, 50, rate), 50, 0.5);
    }
    {
        const ublas_matrix_fc m = page(QStringLiteral("notch_50,lowpass_None,highpass_None"));
        EXPECT_LT(amplitude(m, 0, 50, rate), 0.5);
        EXPECT_NEAR(amplitude(m, 0, 10, rate), 100, 2);
        // The 45-Hz wave lies 5 Hz below the notch and must survive, which limits how wide the
        // notch may be. The offset must survive too, since a notch has unit gain at 0 Hz.
        EXPECT_NEAR(amplitude(m, 1, 45, rate), 50, 2);
        EXPECT_NEAR(amplitude(m, 0, 0, rate), 40, 0.5);
        // Undelayed: sample by sample the 10-Hz wave and the offset remain.
        double worst = 0;
        for (size_t i = 0; i < m.size1(); ++i)
            worst = std::max(worst, std::fabs(m(i, 0) - expected(0, t0 + static_cast<double>(i) / rate, false)));
        EXPECT_LT(worst, 2.0);
    }
    {
        const ublas_matrix_fc m = page(QStringLiteral("notch_raw,lowpass_30,highpass_None"));
        // The wave has 50 uV, and 60 dB down is a thousandth of that, 0.05 uV.
        EXPECT_LT(amplitude(m, 1, 45, rate), 0.05);  // below -60 dB
        EXPECT_LT(amplitude(m, 0, 50, rate), 0.05);
        EXPECT_NEAR(amplitude(m, 0, 10, rate), 100, 1);
        EXPECT_NEAR(amplitude(m, 0, 0, rate), 40, 0.5);
    }
    {
        const ublas_matrix_fc m = page(QStringLiteral("notch_raw,lowpass_30,highpass_1"));
        EXPECT_NEAR(amplitude(m, 0, 10, rate), 100, 1);
        EXPECT_LT(amplitude(m, 1, 45, rate), 0.05);
        EXPECT_LT(amplitude(m, 0, 0, rate), 0.05); // zero gain at 0 Hz
        double worst = 0;
        for (size_t i = 0; i < m.size1(); ++i)
            worst = std::max(worst, std::fabs(m(i, 1) - expected(1, t0 + static_cast<double>(i) / rate, true, false)));
        EXPECT_LT(worst, 1.0);
    }
    {
        const ublas_matrix_fc m = page(QStringLiteral("notch_50,lowpass_30,highpass_1"));
        EXPECT_NEAR(amplitude(m, 0, 10, rate), 100, 1);
        EXPECT_LT(amplitude(m, 0, 50, rate), 0.05);
        EXPECT_LT(amplitude(m, 0, 0, rate), 0.05);
    }
    {
        // Back to no filter: the coefficients are designed again only when the text changes.
        const ublas_matrix_fc m = page(Raw, 5);
        // The fourth row must match the fourth sample of the page, which also shows that no delay
        // of the previous filter is left over.
        EXPECT_NEAR(m(3, 0), expected(0, t0 + 3 / rate), 0.06);
    }
}

// 256 gives whole samples per second and 207 the fractional rate, where rounding of times and
// filter orders can differ.
INSTANTIATE_TEST_SUITE_P(Rates, LivefilterOnRecordings, ::testing::Values(256, 207));
