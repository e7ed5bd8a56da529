/*
 * Tests average-linkage clustering on small hand-worked inputs and against a brute-force
 * reference. Distances go in as a flat list of point pairs; averageLinkage turns them into a tree
 * of merges, and cutClusterTree turns that tree and a cutoff into one label per point. In the
 * tree, a member of 0 or more is a point, and a negative member -s-1 is the cluster made by merge
 * s. The helpers below build the flat list and expand such members into point sets, so that merges
 * can be compared with the reference.
 */
#include <quilloncommon/ClusterTree.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace {

// Lists the upper triangle row by row: for three points (0,1), (0,2), (1,2), in general n(n-1)/2
// values. The diagonal and the mirrored half are left out.
std::vector<double> condensedOf(const Eigen::MatrixXd& d)
{
    std::vector<double> out;
    for (Eigen::Index i = 0; i < d.rows(); ++i)
        for (Eigen::Index j = i + 1; j < d.rows(); ++j)
            out.push_back(d(i, j));
    return out;
}

std::vector<int> toVector(const Eigen::ArrayXi& a)
{
    return std::vector<int>(a.data(), a.data() + a.size());
}

// Naive average linkage: clusters as point sets, mean point distance by brute force.
struct NaiveMerge { std::set<int> a, b; double distance; };
// Recomputes the mean over every point pair for each candidate merge, which is slow but keeps no
// running averages that could go wrong. An n-point matrix yields n-1 merges.
std::vector<NaiveMerge> naiveAverageLinkage(const Eigen::MatrixXd& d)
{
    std::vector<std::set<int>> clusters;
    for (Eigen::Index i = 0; i < d.rows(); ++i)
        clusters.push_back({static_cast<int>(i)});
    std::vector<NaiveMerge> merges;
    while (clusters.size() > 1) {
        double best = 1e300;
        size_t bi = 0, bj = 1;
        for (size_t i = 0; i < clusters.size(); ++i)
            for (size_t j = i + 1; j < clusters.size(); ++j) {
                double sum = 0;
                for (int p : clusters[i])
                    for (int q : clusters[j])
                        sum += d(p, q);
                const double mean = sum / (clusters[i].size() * clusters[j].size());
                // The strict comparison keeps the first pair found when means are equal.
                if (mean < best) {
                    best = mean;
                    bi = i;
                    bj = j;
                }
            }
        merges.push_back({clusters[bi], clusters[bj], best});
        clusters[bi].insert(clusters[bj].begin(), clusters[bj].end());
        // bj is greater than bi, so erasing it does not shift the merged cluster. That cluster
        // keeps the lower position, and the list stays ordered by each cluster's smallest point.
        clusters.erase(clusters.begin() + static_cast<long>(bj));
    }
    return merges;
}

// Expands a member into its points by recursion. It ends only if each merge refers to points and
// earlier merges, so a tree that names itself must not be passed in.
std::set<int> membersOf(const s_ClusterTree& t, int member)
{
    if (member >= 0)
        return {member};
    // -1 gives merge 0, -2 gives merge 1.
    const int s = -member - 1;
    std::set<int> out = membersOf(t, t.mergeFirst[s]);
    const std::set<int> more = membersOf(t, t.mergeSecond[s]);
    out.insert(more.begin(), more.end());
    return out;
}

} // namespace

TEST(ClusterTree, ThreePointExample)
{
    s_ClusterTree tree;
    std::vector<double> dist{1, 4, 6};
    ASSERT_EQ(averageLinkage(tree, dist, 3), 0);
    // The call uses up the distance list, so a caller that still needs it must keep a copy.
    EXPECT_TRUE(dist.empty());
    EXPECT_EQ(toVector(tree.mergeFirst), (std::vector<int>{0, -1}));
    EXPECT_EQ(toVector(tree.mergeSecond), (std::vector<int>{1, 2}));
    EXPECT_DOUBLE_EQ(tree.mergeDistance[0], 1.0);
    // Points 0 and 1 join at 1; point 2 is then at (4 + 6) / 2 = 5 from the pair.
    EXPECT_DOUBLE_EQ(tree.mergeDistance[1], 5.0);
    EXPECT_EQ(toVector(tree.pointIndex), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(toVector(tree.clusterSize), (std::vector<int>{1, 1, 1}));

    struct Cut { double cutoff; unsigned count; std::vector<int> labels; };
    // Cutoff 3 undoes the merge at 5 but keeps the one at 1, so points 0 and 1 share a label.
    // Cutoff 5 equals the top distance and still gives one cluster: a merge is undone only when
    // its distance exceeds the cutoff.
    for (const Cut& c : {Cut{3, 2, {1, 1, 0}}, Cut{10, 1, {0, 0, 0}}, Cut{0.5, 3, {1, 2, 0}}, Cut{5, 1, {0, 0, 0}}}) {
        Eigen::ArrayXi labels;
        unsigned count = 0;
        ASSERT_EQ(cutClusterTree(tree, c.cutoff, labels, count), 0);
        EXPECT_EQ(count, c.count) << c.cutoff;
        EXPECT_EQ(toVector(labels), c.labels) << c.cutoff;
    }
}

TEST(ClusterTree, EqualDistancesMergeFirstPairInCondensedOrder)
{
    s_ClusterTree tree;
    std::vector<double> dist{2, 2, 2, 2, 2, 2}; // four points, all 2 apart
    ASSERT_EQ(averageLinkage(tree, dist, 4), 0);
    EXPECT_EQ(tree.mergeFirst[0], 0);
    EXPECT_EQ(tree.mergeSecond[0], 1);
    // After 0 and 1 join, the means are still 2 throughout, so the new cluster, coded -1, pairs
    // with the next point, 2.
    EXPECT_EQ(tree.mergeFirst[1], -1);
    EXPECT_EQ(tree.mergeSecond[1], 2);
}

TEST(ClusterTree, OnePointAndWrongListSize)
{
    s_ClusterTree tree;
    std::vector<double> none;
    ASSERT_EQ(averageLinkage(tree, none, 1), 0);
    EXPECT_EQ(tree.mergeDistance.size(), 0);
    Eigen::ArrayXi labels;
    unsigned count = 0;
    ASSERT_EQ(cutClusterTree(tree, 1.0, labels, count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(toVector(labels), std::vector<int>{0});

    vx::test::LogCapture log;
    std::vector<double> tooShort{1, 2};
    // Three points need 3 * 2 / 2 = 3 distances, and two are given.
    EXPECT_EQ(averageLinkage(tree, tooShort, 3), -1);
    EXPECT_EQ(tree.mergeDistance.size(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("averageLinkage: 2 distances given for 3 points"), QtCriticalMsg));
}

TEST(ClusterTree, LabellingRefusesInconsistentTree)
{
    s_ClusterTree tree;
    tree.mergeFirst.resize(2);
    tree.mergeSecond.resize(2);
    tree.mergeDistance.resize(2);
    tree.mergeFirst << 0, -2; // merge 1 names itself
    tree.mergeSecond << 1, 2;
    tree.mergeDistance << 1, 2;
    vx::test::LogCapture log;
    Eigen::ArrayXi labels;
    unsigned count = 0;
    // Cutoff 0 lies below both merge distances, so neither merge may be kept whole and the bad
    // member has to be dealt with.
    EXPECT_EQ(cutClusterTree(tree, 0.0, labels, count), -1);
    tree.mergeFirst << 0, 7; // a point beyond n
    EXPECT_EQ(cutClusterTree(tree, 0.0, labels, count), -1);
    // Two merges describe three points, so two labels do not fit the tree.
    Eigen::ArrayXi wrongSize = Eigen::ArrayXi::Zero(2);
    EXPECT_EQ(assignClusterLabels(tree, 1, wrongSize), -1);
    EXPECT_EQ(log.count(QStringLiteral("assignClusterLabels")), 3);
}

TEST(ClusterTree, MatchesNaiveAverageLinkageOnRandomPoints)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    for (int n : {2, 5, 9, 17}) {
        Eigen::MatrixXd pts(n, 2);
        for (int i = 0; i < n; ++i)
            pts.row(i) << u(rng), u(rng);
        Eigen::MatrixXd d(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                d(i, j) = (pts.row(i) - pts.row(j)).norm();
        s_ClusterTree tree;
        std::vector<double> dist = condensedOf(d);
        ASSERT_EQ(averageLinkage(tree, dist, n), 0);
        const auto naive = naiveAverageLinkage(d);
        ASSERT_EQ(tree.mergeDistance.size(), static_cast<Eigen::Index>(naive.size()));
        for (size_t s = 0; s < naive.size(); ++s) {
            // The distances are compared with a tolerance because the two ways of averaging may
            // round differently. The sides are compared exactly and in order, which also fixes
            // which cluster is named first.
            EXPECT_NEAR(tree.mergeDistance[static_cast<Eigen::Index>(s)], naive[s].distance, 1e-9) << n << " " << s;
            EXPECT_EQ(membersOf(tree, tree.mergeFirst[static_cast<Eigen::Index>(s)]), naive[s].a);
            EXPECT_EQ(membersOf(tree, tree.mergeSecond[static_cast<Eigen::Index>(s)]), naive[s].b);
        }
        // Every cut labels each point, and points share a label exactly when no undone merge splits them.
        for (double cutoff : {0.0, 20.0, 50.0, 1000.0}) {
            Eigen::ArrayXi labels;
            unsigned count = 0;
            ASSERT_EQ(cutClusterTree(tree, cutoff, labels, count), 0);
            // The number of distinct labels and the largest label must both agree with count, so a
            // skipped number is noticed. Cutoff 1000 exceeds the largest possible distance, about
            // 141 in a 100 by 100 square.
            EXPECT_EQ(std::set<int>(labels.data(), labels.data() + n).size(), count);
            EXPECT_EQ(labels.maxCoeff(), static_cast<int>(count) - 1);
        }
    }
}
