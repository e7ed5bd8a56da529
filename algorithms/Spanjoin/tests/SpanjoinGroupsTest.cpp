/*
 * Checks, one at a time and without running a pass, the steps that turn segment distances into
 * combined segments. The free functions get plain lists. The fixture tests initialise a module,
 * write its working state by hand (ready segments, labels, flags, EEG window), call a single step
 * and read back what it left there. The steps share that state, so a test sizes labels and flags
 * to its segments before the call.
 */
#include "SpanjoinFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(SpanjoinGroups, MedianOfOffsets)
{
    struct Case
    {
        std::vector<int> values;
        int expected;
    };
    const Case cases[] = {
        {{8, -3, 4, 1}, 3}, // (1 + 4) / 2 = 2.5, rounded away from zero
        {{0, 9, 2}, 2},
        {{-4, -1}, -3},     // -2.5
        {{7}, 7},
        {{}, 0},
    };
    // Each case is copied, so the table stays unchanged whatever the call does to its list. The
    // list {0, 9, 2} is unsorted on purpose: the result 2 is the middle by value, while 9 is the
    // middle by position.
    for (Case c : cases)
        EXPECT_EQ(spanjoin::medianOffset(c.values), c.expected);
}

TEST(SpanjoinGroups, OneOrTwoPointsAreGroupedAsTheTreeGroupsThem)
{
    const double big = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        std::vector<double> distances;
        double cutoff;
    };
    // The cutoff is probed exactly at the distance and one representable step above it, and with
    // infinities, NaN, a negative distance and negative zero, where a comparison written the other
    // way round would give another grouping.
    const Case cases[] = {
        {{}, 0.5},         {{0.2}, 0.5},      {{0.5}, 0.5}, {{std::nextafter(0.5, 1.0)}, 0.5},
        {{-1.0}, -2.0},    {{1e6}, 0.5},      {{big}, 0.5}, {{inf}, 0.5},
        {{nan}, 0.5},      {{inf}, inf},      {{big}, big}, {{0.3}, nan},
        {{inf}, big},      {{-0.0}, 0.0},
    };
    for (const Case& c : cases) {
        // A list of pair distances holds n(n-1)/2 entries, so no distance means one point and one
        // distance means two.
        const int n = static_cast<int>(c.distances.size()) + 1;
        std::vector<double> treeDistances = c.distances, fewDistances = c.distances;
        s_ClusterTree tree;
        // The labels start with five entries, more than any case needs, so the size check below
        // shows that they are resized to the number of points.
        Eigen::ArrayXi treeLabels, fewLabels(5);
        unsigned int treeCount = 0, fewCount = 0;
        ASSERT_EQ(averageLinkage(tree, treeDistances, n), 0);
        ASSERT_EQ(cutClusterTree(tree, c.cutoff, treeLabels, treeCount), 0);
        ASSERT_TRUE(spanjoin::clusterFewPoints(fewDistances, n, c.cutoff, fewLabels, fewCount));
        const std::string what = std::to_string(n) + " points, distance "
            + (c.distances.empty() ? std::string("-") : std::to_string(c.distances[0])) + ", cutoff "
            + std::to_string(c.cutoff);
        EXPECT_EQ(fewCount, treeCount) << what;
        // This one has to stop the test, because Eigen's elementwise comparison below requires
        // arrays of equal size.
        ASSERT_EQ(fewLabels.size(), treeLabels.size()) << what;
        EXPECT_TRUE((fewLabels == treeLabels).all()) << what;
        EXPECT_TRUE(fewDistances.empty()) << what;
    }
    // More points, or a list of another size, are left to the tree.
    std::vector<double> three{0.1, 0.2, 0.3}, wrong{0.1, 0.2};
    Eigen::ArrayXi labels;
    // An arbitrary start value: it must still be there after both refusals, as must the two
    // entries of the refused list.
    unsigned int count = 9;
    EXPECT_FALSE(spanjoin::clusterFewPoints(three, 3, 0.5, labels, count));
    // Two points need exactly one distance, and this list has two.
    EXPECT_FALSE(spanjoin::clusterFewPoints(wrong, 2, 0.5, labels, count));
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(wrong.size(), 2u);
}

class SpanjoinGrouping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Five derivations so that channel numbers up to 5 name "EEG" columns.
        h.block.channelPairs.push_back(s_Channel{"P3", "O1"});
        // The new pair is added to the EEG channels as well, so that channel number 5 finds its
        // column there.
        SpanjoinHarness::addChannel(h.eegInfo, "P3", "O1");
        ASSERT_EQ(h.init(), 0);
        m().eegWindow.setZero();
    }
    Spanjoin& m() { return *h.module; }

    // Writes a damped sine from row first on. The column counts from 0 while a segment's channel
    // counts from 1, so column 0 belongs to channel 1. The scale changes size and sign but not the
    // magnitude of the correlation.
    void fillWave(int first, int rows, int column, double scale)
    {
        for (int k = 0; k < rows; ++k)
            m().eegWindow(first + k, column) = scale * std::sin(0.4 * k) * std::exp(-0.05 * k);
    }

    SpanjoinHarness h;
};

TEST_F(SpanjoinGrouping, StrongMembersMedianSpanAndChannelUnion)
{
    m().readySegments = {h.segment(100, 130, 5, 10, 11), h.segment(104, 128, 2, 6), h.segment(90, 140, 5, 5),
                         h.segment(103, 131, 3, 4)};
    // The shared label is 7 while the call gets 0: the argument is the index of a segment, whose
    // label then selects the members.
    m().clusterLabels.setConstant(4, 7);
    m().assignedFlags.setZero(4);
    m().combinedSegments.clear();
    const s_Cyple origin = m().readySegments[0].Begin;
    m().buildCombinedSegment(0);

    ASSERT_EQ(m().combinedSegments.size(), 1u);
    const VigilarSeg& c = m().combinedSegments[0].segment;
    // The union is sorted, lists 5 once and includes weak members: channel 3 comes only from the
    // segment of amplitude 4.
    EXPECT_EQ(c.channels, (std::vector<double>{2, 3, 5}));
    // Strong members (amplitude above 5): begins 0 and 4, ends 30 and 28.
    EXPECT_EQ(c.Begin.cycleNum, origin.cycleNum);
    // The median of 0 and 4 is 2, that of 30 and 28 is 29. The third segment, at exactly 5, does
    // not count as strong; with its begin at -10 the median begin would be 0.
    EXPECT_DOUBLE_EQ(c.Begin.sampleOffset, origin.sampleOffset + 2);
    EXPECT_DOUBLE_EQ(c.End.sampleOffset, origin.sampleOffset + 29);
    EXPECT_EQ(c.Amplitude, std::vector<double>{10});
    EXPECT_EQ(c.Id, std::vector<double>{11}); // the first member's record, its other fields kept
    EXPECT_EQ(m().assignedFlags.sum(), 4);
}

// Amplitudes 0 and -3 are both not strong, which leaves no offsets to take a median of. Both ends
// then lie at offset 0 from the first member's Begin, in line with medianOffset giving 0 for an
// empty list.
TEST_F(SpanjoinGrouping, NoStrongMemberCollapsesOntoTheBegin)
{
    m().readySegments = {h.segment(100, 130, 1, 0.0), h.segment(101, 131, 2, -3.0)};
    m().clusterLabels.setZero(2);
    m().assignedFlags.setZero(2);
    const s_Cyple origin = m().readySegments[0].Begin;
    m().buildCombinedSegment(0);
    const VigilarSeg& c = m().combinedSegments.back().segment;
    EXPECT_DOUBLE_EQ(c.Begin.sampleOffset, origin.sampleOffset);
    EXPECT_DOUBLE_EQ(c.End.sampleOffset, origin.sampleOffset);
}

TEST_F(SpanjoinGrouping, SingleSegmentKeepsItsSpan)
{
    VigilarSeg s = h.segment(100, 130, 1);
    s.End = s_Cyple{s.Begin.cycleNum + 1, s.Begin.sampleOffset - 226, 256}; // 30 samples after Begin
    m().readySegments = {s};
    m().clusterLabels.setZero(1);
    m().assignedFlags.setZero(1);
    m().buildCombinedSegment(0);
    const VigilarSeg& c = m().combinedSegments.back().segment;
    // The end is expressed in the cycle of the begin: one cycle of 256 samples minus 226 leaves 30
    // samples after it.
    EXPECT_EQ(c.End.cycleNum, s.Begin.cycleNum);
    EXPECT_DOUBLE_EQ(c.End.sampleOffset, s.Begin.sampleOffset + 30);
    EXPECT_EQ(c.channels, std::vector<double>{1});
}

TEST_F(SpanjoinGrouping, OppositeWaveformsStayTogetherUnlikeOnesSplit)
{
    fillWave(100, 40, 0, 1.0);
    fillWave(100, 40, 1, -2.0); // exact opposite of the first
    for (int k = 0; k < 40; ++k)
        m().eegWindow(100 + k, 2) = std::cos(0.05 * k) + (k % 7) * 0.3; // unrelated
    // Second time group of two alike waveforms.
    fillWave(300, 40, 3, 1.0);
    fillWave(300, 40, 4, 0.5);
    m().readySegments = {h.segment(100, 139, 1), h.segment(100, 139, 2), h.segment(100, 139, 3),
                         h.segment(300, 339, 4), h.segment(300, 339, 5)};
    Eigen::ArrayXi labels(5);
    labels << 0, 0, 0, 1, 1;
    // The count goes in as the number of groups before the split and comes back as the number
    // after it.
    unsigned int count = 2;
    // Rounding leaves exact (anti-)correlations a hair off 1: cut just above zero.
    m().splitByCorrelation(1e-9, labels, count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(labels[0], labels[1]);
    EXPECT_NE(labels[0], labels[2]);
    // New labels continue after the old count of 2: the first group splits into 2 and 3, so the
    // second, which stays whole, gets 4. The returned count is still 3, not the highest label plus
    // one.
    EXPECT_EQ(labels[3], 4);
    EXPECT_EQ(labels[4], 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(labels[i], 2);
        EXPECT_LE(labels[i], 3);
    }
}

// A constant waveform has no variance, so its correlation with another is undefined; it must end
// up in a group of its own, not join by accident.
TEST_F(SpanjoinGrouping, ConstantWaveformIsKeptApart)
{
    fillWave(100, 40, 0, 1.0);
    m().readySegments = {h.segment(100, 139, 1), h.segment(100, 139, 2)}; // column 1 is all zero
    Eigen::ArrayXi labels = Eigen::ArrayXi::Zero(2);
    unsigned int count = 1;
    m().splitByCorrelation(0.5, labels, count);
    EXPECT_EQ(count, 2u);
    EXPECT_NE(labels[0], labels[1]);
}

TEST_F(SpanjoinGrouping, EmissionOrderByMiddleThenIdentifier)
{
    auto combined = [&](int first, int last, double id) {
        Spanjoin::VigilarSeg_Combined c;
        c.segment = h.segment(first, last, 1, 1.0, id);
        return c;
    };
    // Id 7 stands before Id 3 in the list, so a stable sort by middle alone would give 2 before 3
    // and fail here.
    m().combinedSegments = {combined(100, 140, 9), combined(60, 100, 1), combined(90, 110, 7),
                            combined(80, 120, 3)};
    m().orderCombinedSegments();
    // Middles 121, 81, 101, 101 (rows + 1); 101 twice: Id 3 before Id 7.
    EXPECT_EQ(m().processingOrder, (std::vector<int>{1, 3, 2, 0}));
    // The combined segments keep their places and only processingOrder is sorted, so index 0 is
    // still the one on rows 100 to 140, with its sample numbers counted from 1.
    EXPECT_EQ(m().combinedSegments[0].firstSample, 101);
    EXPECT_EQ(m().combinedSegments[0].lastSample, 141);
}
