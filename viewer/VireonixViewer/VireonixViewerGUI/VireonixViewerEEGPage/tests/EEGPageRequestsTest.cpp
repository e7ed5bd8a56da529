/*
 * Drives the page-request queue and the channel-setup comparisons with values built in memory, so
 * no recording, widget or event loop is involved. Two small builders produce a request that
 * differs from the next one only in start, length or filter, and a setup with a single channel
 * group. The tests feed these to the functions under test and compare the outcome, mostly through
 * tables of cases that carry their own expected value.
 */
#include <vireonixviewereegpage/ChannelSetupCompare.h>
#include <vireonixviewereegpage/EEGPageRequests.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

namespace {

// Starts are given as whole seconds after this time, so page(48) begins at 10:00:48.
const pt::ptime t0 = pt::time_from_string("2026-03-01 10:00:00");

// The defaults matter to the case tables: two calls with the same second are equal requests, and a
// row names just the fields it wants to differ.
s_viewerparams page(int second, int samples = 2560, const QString& filter = QStringLiteral("notch_50,lowpass_None,highpass_None"))
{
    s_viewerparams p;
    p.startTime = t0 + pt::seconds(second);
    p.numberOfSamples = samples;
    p.filterSettings = filter;
    p.montageName = QStringLiteral("Bipolar");
    p.downSamplingFactor = QStringLiteral("1");
    p.processingOptions = QStringLiteral("off,no,Ref");
    p.isInitialized = true;
    return p;
}

s_channelSetup setupOf(const std::vector<QString>& channels)
{
    s_channelSetup s;
    s_channelGroup g;
    g.channels = channels;
    s.groups.push_back(g);
    return s;
}

} // namespace

TEST(EEGPageRequests, QueueKeepsTheNewestTwoAtFifty)
{
    viewerRequestQueue q;
    // Fills in the starts 0 s to 48 s: 49 entries, one short of the point where the queue is cut.
    for (int i = 0; i < 49; ++i)
        enqueuePageRequest(q, page(i));
    EXPECT_EQ(q.size(), 49u);
    // The fiftieth entry triggers the cut within the same call, and the newest entry survives
    // together with the one before it.
    enqueuePageRequest(q, page(49));
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].startTime, t0 + pt::seconds(48));
    EXPECT_EQ(q[1].startTime, t0 + pt::seconds(49));
}

TEST(EEGPageRequests, CoalescingCases)
{
    struct Case
    {
        const char* title;
        viewerRequestQueue queue;
        viewerRequestQueue expected;
    };
    const QString lp30 = QStringLiteral("notch_50,lowpass_30,highpass_None");
    s_viewerparams movedAndFiltered = page(20);
    movedAndFiltered.filterSettings = lp30;
    const Case cases[] = {
        {"a run of moves ends at the newest position", {page(10), page(20), page(30)}, {page(30)}},
        {"a filter change merges with the move before it", {page(10), page(20), page(20, 2560, lp30)}, {movedAndFiltered}},
        {"a new page length is taken", {page(10), page(10, 5120)}, {page(10, 5120)}},
        {"equal requests leave the last one", {page(10), page(10)}, {page(10)}},
        {"start and length both new: the last one", {page(10), page(20, 5120)}, {page(20, 5120)}},
        {"one entry stays", {page(10)}, {page(10)}},
    };
    for (const Case& c : cases) {
        // Works on a copy because the table is const and compressRequestQueue() changes its
        // argument in place.
        viewerRequestQueue q = c.queue;
        compressRequestQueue(q);
        // Has to stop the test on a mismatch, since the loop below indexes both queues with the
        // size of one.
        ASSERT_EQ(q.size(), c.expected.size()) << c.title;
        for (size_t i = 0; i < q.size(); ++i) {
            EXPECT_EQ(q[i].startTime, c.expected[i].startTime) << c.title;
            EXPECT_EQ(q[i].numberOfSamples, c.expected[i].numberOfSamples) << c.title;
            EXPECT_EQ(q[i].filterSettings, c.expected[i].filterSettings) << c.title;
        }
    }
}

TEST(EEGPageRequests, ChannelLabelsOfTheImplant)
{
    struct Case
    {
        std::vector<QString> channels;
        bool ok;
    };
    // A single bad label fails the whole setup, as the fourth row shows with its valid first
    // channel. The fifth row pins that the comparison is case-sensitive.
    const Case cases[] = {
        {{QStringLiteral("KX_P-KX_C"), QStringLiteral("KX_D-KX_C")}, true},
        {{QStringLiteral("KX_P")}, true},
        {{QStringLiteral("T1-T2"), QStringLiteral("T2-T3")}, false},
        {{QStringLiteral("KX_P-KX_C"), QStringLiteral("KX_D-Ref")}, false},
        {{QStringLiteral("kx_p-KX_C")}, false},
        {{QStringLiteral("KX_P-KX_C-KX_D")}, true}, // three parts: only the first is checked
    };
    // The message names the first label of the row, so every row needs at least one channel.
    for (const Case& c : cases)
        EXPECT_EQ(checkChannelLabels(setupOf(c.channels)), c.ok) << c.channels.front().toStdString();
    EXPECT_TRUE(checkChannelLabels(s_channelSetup()));
}

TEST(EEGPageRequests, SameChannelSetup)
{
    s_channelSetup a = setupOf({QStringLiteral("KX_P-KX_C"), QStringLiteral("KX_D-KX_C")});
    a.groups[0].electrodeType = QStringLiteral("EEG");
    a.groups[0].color = QColor(10, 20, 30, 255);
    s_channelSetup b = a;
    b.groups[0].electrodeType = QStringLiteral("eeg");
    b.groups[0].color = QColor(10, 20, 30, 100); // alpha does not count
    EXPECT_TRUE(isSameChannelSetup(b, a));
    // Without an alpha argument QColor is opaque, so red, 11 against 10, is what differs from a.
    b.groups[0].color = QColor(11, 20, 30);
    EXPECT_FALSE(isSameChannelSetup(b, a));
    // Starts again from a, so that the swapped channel order is the sole difference left.
    b = a;
    std::swap(b.groups[0].channels[0], b.groups[0].channels[1]);
    EXPECT_FALSE(isSameChannelSetup(b, a));
}
