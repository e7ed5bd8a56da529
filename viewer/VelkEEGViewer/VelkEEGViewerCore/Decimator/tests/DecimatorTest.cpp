/*
 * Checks how the Decimator module thins out blocks by placing it in a chain between a scripted
 * upstream, which produces the samples, and a consumer that records the answers. A request starts
 * at the consumer, passes the module on its way upstream, and the answer comes back reduced along
 * the same path. With factor f, a run of 2f rows becomes two rows: its smallest and its largest
 * value, in the order they occur. The chain has to settle before a recorded answer is looked at.
 */
#include "ModuleChain.h"

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

using namespace vx::viewertest;
namespace pt = boost::posix_time;

namespace {

struct Rig
{
    explicit Rig(const QStringList& libraries = {QStringLiteral("Decimator")})
        : chain(libraries, 0)
    {
        // wire() is tried only when ok() holds, so wired covers both steps and one assertion on it
        // is enough.
        wired = chain.ok() && chain.wire(&up, &consumer);
    }
    // Reset, initial request and its answer.
    void open()
    {
        chain.open(consumer);
    }
    ScriptedUpstream up;
    RecordingConsumer consumer{0};
    // Declared after up and consumer, so it is destroyed before the two objects it is wired to.
    ModuleChain chain;
    bool wired = false;
};

std::vector<float> column(const ublas_matrix_fc& m, size_t c)
{
    std::vector<float> v;
    for (size_t r = 0; r < m.size1(); ++r)
        v.push_back(m(r, c));
    return v;
}

} // namespace

TEST(Decimator, RunsBecomeTheirMinimumAndMaximumInOrder)
{
    struct Case
    {
        std::vector<float> values;
        const char* factor;
        std::vector<float> expected;
    };
    const std::vector<Case> cases{
        {{3, 1, 4, 1, 5, 9, 2, 6}, "4", {1, 9}},
        {{5, 9, 2, 6}, "2", {9, 2}},
        {{7, 7, 7, 7}, "2", {7, 7}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "2", {0, 3, 4, 7}}, // the last two rows are dropped
        {{1, 2, 3}, "2", {}},
        {{4, 3, 2, 1}, "1", {4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        Rig rig;
        ASSERT_TRUE(rig.wired) << rig.chain.error().toStdString();
        const std::vector<float> values = c.values;
        // Channel 1 carries twice the values of channel 0, so its extremes lie in the same rows
        // and its result must be exactly double. Rows past the list read as 0.
        rig.up.signal = [values](int channel, int64_t k) {
            return k < static_cast<int64_t>(values.size()) ? values[static_cast<size_t>(k)] * (channel + 1) : 0.0f;
        };
        rig.open();
        rig.consumer.request(dataRequest(rig.up.start, static_cast<int>(c.values.size()), QString(), c.factor));
        ASSERT_TRUE(rig.chain.settle());
        const Answer* a = rig.consumer.last(Answer::Data);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(column(a->data, 0), c.expected);
        std::vector<float> doubled;
        for (float v : c.expected)
            doubled.push_back(2 * v);
        EXPECT_EQ(column(a->data, 1), doubled);
    }
}

TEST(Decimator, RequestsAreAlignedToWholeRunsFromTheRecordingStart)
{
    Rig rig;
    ASSERT_TRUE(rig.wired);
    // Before the first initial block there is no recording start: unchanged.
    const pt::ptime early = rig.up.start + pt::milliseconds(1010);
    rig.consumer.request(dataRequest(early, 1000, QString(), QStringLiteral("4")));
    ASSERT_TRUE(rig.chain.settle());
    ASSERT_EQ(rig.up.requests.size(), 1);
    EXPECT_EQ(rig.up.requests.last().startTime, early);

    rig.open();
    // 256 Hz, factor 4: 1.01 s is index 259, moved to 256 = exactly 1 s.
    rig.consumer.request(dataRequest(early, 1000, QString(), QStringLiteral("4")));
    ASSERT_TRUE(rig.chain.settle());
    // A run has 8 rows here and 259 mod 8 is 3, so the start moves back three samples. The count
    // is not extended to make up for it.
    EXPECT_EQ(rig.up.requests.last().startTime, rig.up.start + pt::seconds(1));
    EXPECT_EQ(rig.up.requests.last().numberOfSamples, 1000);
    // 1000 rows: 125 runs of 8.
    EXPECT_EQ(rig.consumer.last(Answer::Data)->data.size1(), 250u);
    // Factor 1: start and block unchanged.
    rig.consumer.request(dataRequest(early, 1000, QString(), QStringLiteral("1")));
    ASSERT_TRUE(rig.chain.settle());
    // Index 259 is odd, so at factor 1 the start is not even moved to a multiple of two.
    EXPECT_EQ(rig.up.requests.last().startTime, early);
    EXPECT_EQ(rig.consumer.last(Answer::Data)->data.size1(), 1000u);
}

TEST(Decimator, InitialBlocksAreReducedAndKeepTheirRate)
{
    Rig rig;
    ASSERT_TRUE(rig.wired);
    // open() takes no factor, so the reset and the initial request are sent by hand.
    rig.consumer.reset();
    rig.chain.settle();
    s_viewerparams initial = initialRequest({QStringLiteral("x.edf")});
    initial.downSamplingFactor = QStringLiteral("2");
    rig.consumer.request(initial);
    ASSERT_TRUE(rig.chain.settle());
    const Answer* a = rig.consumer.last(Answer::Initial);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data.size1(), 640u); // 1280 rows, runs of 4
    // The 640 rows still span the 5 s of the 1280 original ones, so row count divided by rate no
    // longer gives the duration.
    EXPECT_EQ(a->sps.numerator(), 256);
    EXPECT_EQ(a->start, rig.up.start);
}

TEST(Decimator, FactorsThatAreNotPositiveIntegersAreRefused)
{
    for (const char* text : {"0", "-2", "x", ""}) {
        SCOPED_TRACE(text);
        // A new rig for each text, so an error recorded for one cannot satisfy the check for the
        // next.
        Rig rig;
        ASSERT_TRUE(rig.wired);
        rig.open();
        // Counted after open(), which sends a request of its own. An equal count later shows that
        // the refused request never went upstream.
        const int before = rig.up.requests.size();
        vx::test::LogCapture log;
        rig.consumer.request(dataRequest(rig.up.start, 1000, QString(), QString::fromLatin1(text)));
        ASSERT_TRUE(rig.chain.settle());
        EXPECT_EQ(rig.up.requests.size(), before);
        ASSERT_NE(rig.consumer.last(Answer::Error), nullptr);
        EXPECT_EQ(rig.consumer.last(Answer::Error)->error, 240);
        EXPECT_TRUE(log.contains("is not a positive integer", QtCriticalMsg)) << log.joined().toStdString();
    }
}
