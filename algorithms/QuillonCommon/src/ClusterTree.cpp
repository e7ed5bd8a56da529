/*
 * Builds a merge tree of points by average linkage and cuts it into labelled clusters.
 * averageLinkage fills the tree from pairwise distances and uses that list up; cutClusterTree
 * turns a distance limit into a cluster count and hands it to assignClusterLabels, which also
 * takes a count directly. Both sides name merge members alike: a point by its index from 0, the
 * result of merge s by -s - 1.
 */
#include <quilloncommon/ClusterTree.h>

#include <QDebug>
#include <cmath>
#include <limits>

namespace {

// Index of (i, j), i < j, in the condensed list of c entries per side.
inline size_t condensed(int c, int i, int j)
{
    // Either order of the pair is accepted, but i and j must differ. With c = 4 the pair (1, 3) is
    // entry 4 - 1 + 1 = 4, behind row 0 and (1, 2).
    if (i > j)
        std::swap(i, j);
    return static_cast<size_t>(c) * i - static_cast<size_t>(i) * (i + 1) / 2 + (j - i - 1);
}

} // namespace

// distances is working storage and comes back empty, on failure too. Fewer than two points give a
// tree without merges.
int averageLinkage(s_ClusterTree& tree, std::vector<double>& distances, int n)
{
    const int points = std::max(n, 0);
    tree.pointIndex.resize(points);
    tree.clusterSize.resize(points);
    const int merges = std::max(points - 1, 0);
    tree.mergeFirst.resize(merges);
    tree.mergeSecond.resize(merges);
    tree.mergeDistance.resize(merges);
    for (int p = 0; p < points; ++p) {
        tree.pointIndex[p] = p;
        tree.clusterSize[p] = 1;
    }
    if (points < 2) {
        distances.clear();
        return 0;
    }
    const size_t expected = static_cast<size_t>(points) * (points - 1) / 2;
    if (distances.size() != expected) {
        qCritical().nospace() << "QuillonCommon / averageLinkage: " << distances.size()
                              << " distances given for " << points << " points, expected " << expected << ".";
        tree.mergeFirst.resize(0);
        tree.mergeSecond.resize(0);
        tree.mergeDistance.resize(0);
        distances.clear();
        return -1;
    }
    // Gets the point count back from the list length: 6 distances give sqrt(12) = 3.46, so 4.
    const int m = static_cast<int>(std::ceil(std::sqrt(2.0 * static_cast<double>(distances.size()))));
    // Working lists kept per thread for their storage (a call per group of every cycle).
    thread_local std::vector<double> weight;
    thread_local std::vector<int> map;
    thread_local std::vector<double> next;
    weight.assign(static_cast<size_t>(2 * m - 1), 0.0);
    for (int p = 0; p < m; ++p)
        weight[p] = 1.0;
    // map leads from a position in the condensed list to a cluster id (merge s makes id m + s);
    // weight holds point counts by id.
    map.resize(static_cast<size_t>(m));
    for (int p = 0; p < m; ++p)
        map[p] = p;
    auto label = [&](int id) { return id < points ? id : points - id - 1; };

    for (int s = 0; s < merges; ++s) {
        const int c = m - s;
        double best = std::numeric_limits<double>::max();
        int bi = 0, bj = 1;
        for (int i = 0; i < c; ++i) {
            for (int j = i + 1; j < c; ++j) {
                // Entries are sums over point pairs, so dividing by both counts gives the mean.
                // Distances 2 (0,1), 4 (0,2), 6 (1,2): points 0 and 1 merge at 2, then point 2
                // joins at (4 + 6) / (2 * 1) = 5. On a tie the first pair in row order wins.
                const double v = distances[condensed(c, i, j)] / (weight[map[i]] * weight[map[j]]);
                if (v < best) {
                    best = v;
                    bi = i;
                    bj = j;
                }
            }
        }
        tree.mergeDistance[s] = best;
        tree.mergeFirst[s] = label(map[bi]);
        tree.mergeSecond[s] = label(map[bj]);
        for (int x = 0; x < c; ++x)
            if (x != bi && x != bj)
                distances[condensed(c, bi, x)] += distances[condensed(c, bj, x)];
        // Condensed list of the c - 1 remaining clusters, position bj gone.
        next.clear();
        for (int i = 0; i < c; ++i) {
            if (i == bj)
                continue;
            for (int j = i + 1; j < c; ++j)
                if (j != bj)
                    next.push_back(distances[condensed(c, i, j)]);
        }
        distances.swap(next);
        weight[m + s] = weight[map[bi]] + weight[map[bj]];
        // bi < bj, so erasing bj leaves position bi where it is.
        map[bi] = m + s;
        map.erase(map.begin() + bj);
    }
    distances.clear();
    return 0;
}

int cutClusterTree(s_ClusterTree& tree, double cutoff, Eigen::ArrayXi& labels, unsigned int& clusterCount)
{
    const Eigen::Index merges = tree.mergeDistance.size();
    clusterCount = 1;
    // Each merge undone from the top adds a cluster: merge distances 2 and 5 with cutoff 3 give 2.
    for (Eigen::Index s = merges - 1; s >= 0 && tree.mergeDistance[s] > cutoff; --s)
        ++clusterCount;
    labels.setZero(merges + 1);
    return assignClusterLabels(tree, clusterCount, labels);
}

// labels must already have one entry per point; its size is checked against the tree.
int assignClusterLabels(s_ClusterTree& tree, unsigned int clusterCount, Eigen::ArrayXi& labels)
{
    const Eigen::Index merges = tree.mergeDistance.size();
    const Eigen::Index points = labels.size();
    if (tree.mergeFirst.size() != merges || tree.mergeSecond.size() != merges
        || points != merges + 1 || clusterCount < 1
        || static_cast<Eigen::Index>(clusterCount) > merges + 1) {
        qCritical().nospace() << "QuillonCommon / assignClusterLabels: inconsistent tree ("
                              << merges << " merges, " << points << " labels, clusterCount="
                              << clusterCount << ").";
        return -1;
    }
    // Members must name points or earlier merges.
    for (Eigen::Index s = 0; s < merges; ++s) {
        for (int member : {tree.mergeFirst[s], tree.mergeSecond[s]}) {
            // Only earlier merges may be named; this keeps the writes to mergeLabels below within
            // its b entries.
            if (member >= points || (member < 0 && -member - 1 >= s)) {
                qCritical().nospace() << "QuillonCommon / assignClusterLabels: merge " << s
                                      << " names the invalid member " << member << ".";
                return -1;
            }
        }
    }
    const Eigen::Index b = merges + 1 - static_cast<Eigen::Index>(clusterCount);
    int next = 0;
    // Merges from b up are undone; a point directly under one is a cluster of its own.
    for (Eigen::Index s = merges - 1; s >= b; --s)
        for (int member : {tree.mergeFirst[s], tree.mergeSecond[s]})
            if (member >= 0)
                labels[member] = next++;
    tree.mergeLabels.setConstant(b, -1);
    // Going down, a merge has its parent's label before its members are labelled; one still at -1
    // heads a new cluster. In the example above, 2 clusters give the labels 1, 1, 0.
    for (Eigen::Index s = b - 1; s >= 0; --s) {
        if (tree.mergeLabels[s] == -1)
            tree.mergeLabels[s] = next++;
        const int l = tree.mergeLabels[s];
        for (int member : {tree.mergeFirst[s], tree.mergeSecond[s]}) {
            if (member >= 0)
                labels[member] = l;
            else
                tree.mergeLabels[-member - 1] = l;
        }
    }
    return 0;
}
