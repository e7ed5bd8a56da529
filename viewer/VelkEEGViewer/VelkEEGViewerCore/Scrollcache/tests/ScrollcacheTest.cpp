#include "ModuleChain.h"

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace vx::viewertest;
namespace pt = boost::posix_time;

namespace {

// A scripted upstream at 256 Hz: exact request counts.
struct Rig
{
    explicit Rig(int64_t seconds = 600, const QStringList& libraries = {QStringLiteral("Scrollcache")})
        : chain(libraries, 0)
    {
        up.length = seconds * 256;
        wired = chain.ok() && chain.wire(&up, &consumer);
    }
    void open()
    {
        chain.open(consumer);
    }
    pt::ptime at(double seconds) const { return up.start + pt::microseconds(static_cast<int64_t>(seconds * 1e6)); }
    void view(double seconds, int samples = 2560, const QString& factor = QStringLiteral("1"))
    {
        consumer.request(dataRequest(at(seconds), samples, QStringLiteral("notch_raw,lowpass_None,highpass_None"), factor));
    }
    // The last answer holds the recording from `seconds` on.
    void expectPage(double seconds, int samples = 2560)
    {
        const Answer* a = consumer.last(Answer::Data);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->data.size1(), static_cast<size_t>(samples));
        const int64_t k = static_cast<int64_t>(seconds * 256);
        for (size_t i = 0; i < a->data.size1(); i += 64) {
            ASSERT_EQ(a->data(i, 0), up.signal(0, k + static_cast<int64_t>(i))) << seconds << " row " << i;
            ASSERT_EQ(a->data(i, 1), up.signal(1, k + static_cast<int64_t>(i))) << seconds << " row " << i;
        }
    }
    std::set<double> prefetchStarts(int from) const
    {
        std::set<double> starts;
        for (int i = from; i < up.requests.size(); ++i)
            starts.insert(static_cast<double>((up.requests[i].startTime - up.start).total_microseconds()) / 1e6);
        return starts;
    }
    ScriptedUpstream up;
    RecordingConsumer consumer{0};
    ModuleChain chain;
    bool wired = false;
};

} // namespace

TEST(Scrollcache, FirstViewIsReloadedThenTheStoreIsFilledBothWays)
{
    Rig rig;
    ASSERT_TRUE(rig.wired) << rig.chain.error().toStdString();
    rig.open();
    ASSERT_EQ(rig.up.requests.size(), 1);
    ASSERT_EQ(rig.consumer.count(Answer::Initial), 1);
    EXPECT_EQ(rig.consumer.last(Answer::Initial)->data.size1(), 1280u);

    rig.view(100);
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.consumer.count(Answer::Data), 1);
    rig.expectPage(100);
    ASSERT_GE(rig.up.requests.size(), 2);
    EXPECT_EQ(rig.up.requests[1].startTime, rig.at(100));
    EXPECT_EQ(rig.up.requests[1].numberOfSamples, 2560);
    // A 30-s store with the view at its middle: ten seconds after the view and ten before it,
    // one second per request, alternately.
    std::set<double> expected;
    for (int s = 0; s < 10; ++s) {
        expected.insert(110 + s);
        expected.insert(99 - s);
    }
    EXPECT_EQ(rig.up.requests.size(), 22);
    EXPECT_EQ(rig.prefetchStarts(2), expected);
    EXPECT_EQ(rig.up.requests[2].startTime, rig.at(110));
    EXPECT_EQ(rig.up.requests[3].startTime, rig.at(99));
    for (int i = 2; i < rig.up.requests.size(); ++i)
        EXPECT_EQ(rig.up.requests[i].numberOfSamples, 256);
    EXPECT_EQ(rig.consumer.count(Answer::Data), 1); // prefetch answers stay in the module
}

TEST(Scrollcache, MovesAndZoomsInsideTheStoreNeedNoUpstreamRequest)
{
    Rig rig;
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.view(100);
    ASSERT_TRUE(rig.chain.settle());
    const int filled = rig.up.requests.size();

    // Back by exactly one view.
    rig.view(90);
    ASSERT_TRUE(rig.chain.settle());
    rig.expectPage(90);
    ASSERT_GT(rig.up.requests.size(), filled);
    for (int i = filled; i < rig.up.requests.size(); ++i)
        EXPECT_EQ(rig.up.requests[i].numberOfSamples, 256) << "only prefetches after the move";
    EXPECT_LT(rig.up.requests[filled].startTime, rig.at(90)) << "the store is filled further back";
    const int afterBack = rig.up.requests.size();

    // Forward by half a view, the same view again, zoom in and out.
    const std::pair<double, int> steps[] = {{95, 2560}, {95, 2560}, {95, 1280}, {95, 2560}};
    for (const auto& [s, samples] : steps) {
        rig.view(s, samples);
        ASSERT_TRUE(rig.chain.settle());
        rig.expectPage(s, samples);
    }
    for (int i = afterBack; i < rig.up.requests.size(); ++i)
        EXPECT_EQ(rig.up.requests[i].numberOfSamples, 256) << "request " << i;
}

TEST(Scrollcache, APageTurnedEitherWayIsAnsweredFromTheStore)
{
    // A page of 13.5 s (longer than a third of the 30-s store), turned by 12 s either way.
    Rig rig;
    ASSERT_TRUE(rig.wired);
    rig.open();
    const int page = 3456;
    rig.view(100, page);
    ASSERT_TRUE(rig.chain.settle());
    const double turns[] = {112, 124, 112, 100, 88};
    for (double s : turns) {
        const int before = rig.up.requests.size();
        rig.view(s, page);
        ASSERT_TRUE(rig.chain.settle());
        rig.expectPage(s, page);
        for (int i = before; i < rig.up.requests.size(); ++i)
            EXPECT_LE(rig.up.requests[i].numberOfSamples, 256) << "to " << s << ": only prefetches, request " << i;
    }
}

TEST(Scrollcache, AViewOutsideTheStoreIsRequestedWhole)
{
    Rig rig;
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.view(100);
    ASSERT_TRUE(rig.chain.settle());
    const int before = rig.up.requests.size();
    rig.view(300);
    ASSERT_TRUE(rig.chain.settle());
    rig.expectPage(300);
    ASSERT_GT(rig.up.requests.size(), before);
    EXPECT_EQ(rig.up.requests[before].startTime, rig.at(300));
    EXPECT_EQ(rig.up.requests[before].numberOfSamples, 2560);
    // A move that leaves a gap: only the gap goes upstream.
    const int settled = rig.up.requests.size();
    rig.view(285);
    ASSERT_TRUE(rig.chain.settle());
    rig.expectPage(285);
    // Already stored by the prefetch back to 290 s; the rest is the gap 285 .. 290 s.
    ASSERT_GT(rig.up.requests.size(), settled);
    EXPECT_EQ(rig.up.requests[settled].startTime, rig.at(285));
    EXPECT_EQ(rig.up.requests[settled].numberOfSamples, 256 * 15);
}

TEST(Scrollcache, PrefetchStopsAtBothEndsOfTheRecording)
{
    Rig rig(30);
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.view(10);
    ASSERT_TRUE(rig.chain.settle());
    rig.expectPage(10);
    std::set<double> expected;
    for (int s = 20; s < 30; ++s)
        expected.insert(s); // forward until a chunk would begin at the end
    for (int s = 1; s < 10; ++s)
        expected.insert(s); // backward until one would begin at the start
    EXPECT_EQ(rig.prefetchStarts(2), expected);
    EXPECT_EQ(rig.up.requests.size(), 2 + 19);
}

TEST(Scrollcache, ARequestDuringAPrefetchWaitsAndTheLastOneWins)
{
    Rig rig;
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.up.hold = true;
    rig.view(100);
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_TRUE(rig.up.releaseOne());
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.consumer.count(Answer::Data), 1);
    ASSERT_EQ(rig.up.requests.size(), 3); // the first prefetch is in flight
    rig.view(95);
    rig.view(105);
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.requests.size(), 3) << "both wait";
    while (rig.up.releaseOne())
        ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.consumer.count(Answer::Data), 2) << "only the last request is served";
    rig.expectPage(105);
}

TEST(Scrollcache, AResetWaitsForTheAnswerInFlight)
{
    Rig rig;
    ASSERT_TRUE(rig.wired);
    rig.open();
    EXPECT_EQ(rig.up.resets, 1);
    rig.up.hold = true;
    rig.view(100);
    ASSERT_TRUE(rig.chain.settle());
    rig.consumer.reset();
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.resets, 1) << "held back while the request is in flight";
    const int finished = rig.consumer.count(Answer::ResetFinished);
    rig.up.hold = false;
    ASSERT_TRUE(rig.up.releaseOne());
    ASSERT_TRUE(rig.chain.settle());
    EXPECT_EQ(rig.up.resets, 2);
    EXPECT_EQ(rig.consumer.count(Answer::ResetFinished), finished + 1);
    // No prefetch after the reset; the next patient starts with an initial request.
    const int before = rig.up.requests.size();
    rig.consumer.request(initialRequest({QStringLiteral("y.edf")}));
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.up.requests.size(), before + 1);
    EXPECT_FALSE(rig.up.requests.last().isInitialized);
}

TEST(Scrollcache, AGrownRecordingEndReloadsAViewNearIt)
{
    Rig rig(120);
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.view(105);
    ASSERT_TRUE(rig.chain.settle());
    // The store would reach 125 s; the prefetch stops at the end.
    EXPECT_EQ(*rig.prefetchStarts(2).rbegin(), 119.0);
    const int before = rig.up.requests.size();
    rig.up.length = 130 * 256;
    rig.up.sendEndTime(rig.at(130));
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_NE(rig.consumer.last(Answer::EndTime), nullptr);
    EXPECT_EQ(rig.consumer.last(Answer::EndTime)->end, rig.at(130));
    // The same view, which the store could serve, lies within 31 s of the new end: reloaded.
    rig.view(105);
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_GT(rig.up.requests.size(), before);
    EXPECT_EQ(rig.up.requests[before].startTime, rig.at(105));
    EXPECT_EQ(rig.up.requests[before].numberOfSamples, 2560);
    rig.expectPage(105);
    // The prefetch now fills the store beyond the old end.
    EXPECT_EQ(*rig.prefetchStarts(before + 1).rbegin(), 124.0);
}

TEST(Scrollcache, AGrownEndOfThePreviousRecordingIsForgotten)
{
    Rig rig(600);
    ASSERT_TRUE(rig.wired);
    rig.open();
    rig.view(100);
    ASSERT_TRUE(rig.chain.settle());
    rig.up.sendEndTime(rig.at(900));
    ASSERT_TRUE(rig.chain.settle());
    // The next patient: a recording of 120 s.
    rig.up.length = 120 * 256;
    rig.open();
    const int before = rig.up.requests.size();
    rig.view(105);
    ASSERT_TRUE(rig.chain.settle());
    rig.expectPage(105);
    EXPECT_EQ(*rig.prefetchStarts(before + 1).rbegin(), 119.0) << "the prefetch stops at this recording's end";
}

TEST(Scrollcache, ViewsCountDownSampledSamplesBehindADecimator)
{
    Rig rig(600, {QStringLiteral("Decimator"), QStringLiteral("Scrollcache")});
    ASSERT_TRUE(rig.wired) << rig.chain.error().toStdString();
    rig.open();
    // 1000 recording samples at factor 4: 2 x floor(1000 / 8) = 250 module samples.
    rig.view(100, 1000, QStringLiteral("4"));
    ASSERT_TRUE(rig.chain.settle());
    const Answer* a = rig.consumer.last(Answer::Data);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data.size1(), 250u);
    // The first run of 8 samples from 100 s: minimum then maximum of the ramp.
    EXPECT_EQ(a->data(0, 0), rig.up.signal(0, 25600));
    EXPECT_EQ(a->data(1, 0), rig.up.signal(0, 25607));
    for (int i = 2; i < rig.up.requests.size(); ++i)
        EXPECT_EQ(rig.up.requests[i].downSamplingFactor, "4");
    // Prefetch answers, empty ones included, stay in the module.
    EXPECT_EQ(rig.consumer.count(Answer::Data), 1);
}

TEST(Scrollcache, PrefetchedChunksLieEdgeToEdgeBehindADecimator)
{
    // 207.03 Hz and factor 2: a second of 207 samples comes back as 102 rows.
    Rig rig(600, {QStringLiteral("Decimator"), QStringLiteral("Scrollcache")});
    ASSERT_TRUE(rig.wired);
    rig.up.sps = Rational::Rational<int>(6625, 32);
    rig.up.length = 600 * 207;
    rig.open();
    rig.view(100, 2070, QStringLiteral("2"));
    ASSERT_TRUE(rig.chain.settle());
    const int filled = rig.up.requests.size();
    ASSERT_GT(filled, 10);
    // Back by one view: from the store, and no sample is a hole (the signal is never 0).
    rig.view(90, 2070, QStringLiteral("2"));
    ASSERT_TRUE(rig.chain.settle());
    const Answer* a = rig.consumer.last(Answer::Data);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->data.size1(), 2u * (2070 / 4));
    for (size_t i = 0; i < a->data.size1(); ++i)
        ASSERT_NE(a->data(i, 0), 0.0f) << "row " << i;
    for (int i = filled; i < rig.up.requests.size(); ++i)
        EXPECT_LE(rig.up.requests[i].numberOfSamples, 207) << "only prefetches after the move";
}

TEST(Scrollcache, ErrorsGiveTheMarkerBackSoAnInitialRequestPasses)
{
    {
        // An upstream error while a prefetch is in flight.
        Rig rig;
        rig.open();
        rig.up.hold = true;
        rig.view(100);
        ASSERT_TRUE(rig.chain.settle());
        ASSERT_TRUE(rig.up.releaseOne());
        ASSERT_TRUE(rig.chain.settle());
        rig.up.pending.clear(); // the prefetch never comes back
        rig.up.sendError(100, 0);
        ASSERT_TRUE(rig.chain.settle());
        ASSERT_NE(rig.consumer.last(Answer::Error), nullptr);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 100);
        const int before = rig.up.requests.size();
        rig.view(100);
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.requests.size(), before) << "stopped by the error";
        rig.consumer.request(initialRequest({QStringLiteral("x.edf")}));
        ASSERT_TRUE(rig.chain.settle());
        ASSERT_EQ(rig.up.requests.size(), before + 1);
        EXPECT_FALSE(rig.up.requests.last().isInitialized);
    }
    {
        // Its own copy failure: a block longer than the store.
        Rig rig;
        rig.open();
        rig.up.extraRows = 256 * 40;
        vx::test::LogCapture log;
        rig.view(100);
        ASSERT_TRUE(rig.chain.settle());
        ASSERT_NE(rig.consumer.last(Answer::Error), nullptr);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 220);
        EXPECT_TRUE(log.contains("Scrollcache::slot_sendData() - copy input data into buffer failed as buffer seems not to have enough space.", QtCriticalMsg));
        rig.up.extraRows = 0;
        const int before = rig.up.requests.size();
        rig.consumer.request(initialRequest({QStringLiteral("x.edf")}));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.requests.size(), before + 1);
        rig.consumer.reset();
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.resets, 2);
    }
    {
        // An initial block longer than the store.
        Rig rig;
        rig.consumer.reset();
        ASSERT_TRUE(rig.chain.settle());
        s_viewerparams initial = initialRequest({QStringLiteral("x.edf")});
        initial.numberOfSamples = 256 * 40;
        initial.startTime = rig.up.start;
        vx::test::LogCapture log;
        rig.consumer.request(initial);
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.consumer.count(Answer::Initial), 0);
        ASSERT_NE(rig.consumer.last(Answer::Error), nullptr);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 220);
        EXPECT_TRUE(log.contains("Scrollcache::slot_sendInitialData() - copy input data into buffer failed as buffer seems not to have enough space.", QtCriticalMsg));
        rig.consumer.request(initialRequest({QStringLiteral("x.edf")}));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.consumer.count(Answer::Initial), 1);
    }
    {
        Rig rig;
        rig.open();
        vx::test::LogCapture log;
        rig.view(100, 2560, QStringLiteral("0"));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.requests.size(), 1);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 220);
        EXPECT_TRUE(log.contains("is not a positive integer", QtCriticalMsg));
        // A negative sample count is refused; the module stays usable.
        rig.view(100, -5);
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.requests.size(), 1);
        EXPECT_EQ(rig.consumer.count(Answer::Error), 2);
        EXPECT_TRUE(log.contains("Scrollcache::slot_getData() - a data request for -5 samples is not passed on.", QtCriticalMsg)) << log.joined().toStdString();
        rig.view(100);
        ASSERT_TRUE(rig.chain.settle());
        rig.expectPage(100);
    }
}
