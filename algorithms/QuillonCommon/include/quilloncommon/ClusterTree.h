#pragma once

#include <Eigen/Dense>
#include <vector>

// Agglomerative clustering with average linkage. A merge member >= 0 is a point; a member
// -(t + 1) is the cluster that merge t formed.
struct s_ClusterTree
{
    Eigen::ArrayXi pointIndex;    // n entries: i at position i
    Eigen::ArrayXi clusterSize;   // n entries: 1
    Eigen::ArrayXi mergeLabels;   // working space of assignClusterLabels
    Eigen::ArrayXi mergeFirst;    // n - 1 entries
    Eigen::ArrayXi mergeSecond;   // n - 1 entries
    Eigen::ArrayXd mergeDistance; // n - 1 entries
};

// Builds the tree for n points from their condensed distance list ((0,1), (0,2), ..., (1,2),
// ...; n(n-1)/2 finite entries), which is used as working space and left empty. -1 (logged)
// when the list does not hold n(n-1)/2 entries; the tree then has no merges.
int averageLinkage(s_ClusterTree& tree, std::vector<double>& distances, int n);

// Undoes every merge above cutoff, counts the remaining clusters and labels the points
// 0 .. clusterCount - 1. -1 (logged) for a tree whose merges are inconsistent.
int cutClusterTree(s_ClusterTree& tree, double cutoff, Eigen::ArrayXi& labels, unsigned int& clusterCount);

// The labelling step of cutClusterTree; labels must hold one entry per point.
int assignClusterLabels(s_ClusterTree& tree, unsigned int clusterCount, Eigen::ArrayXi& labels);
