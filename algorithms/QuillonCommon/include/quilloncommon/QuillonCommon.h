#pragma once

#include <quilloncommon/VigilarSeg.h>

#include <Eigen/Dense>
#include <QByteArray>
#include <QString>
#include <cmath>
#include <vector>

// Numeric helpers, field measures and the segment buffer of the segment-processing plug-ins.

// field = {value}: a field that holds one element already takes the value in place.
inline void assignSingle(std::vector<double>& field, double value)
{
    if (field.size() == 1)
        field.front() = value;
    else
        field.assign(1, value);
}

// --- Parameter range checks -----------------------------------------------------------------
// 0 when value lies within the bounds, else -1 with the critical message
// "Module <name>: Module parameter "<parameter>" out of range.". A value that is not a number
// passes. The module forms take any module type with getName() (the module base); the forms
// with the module's name serve code that has no module.
int checkIfWithinRange(const QString& moduleName, double min, double max, double value,
                       QString name, bool excludeMin, bool excludeMax);
int checkIfWithinRange(const QString& moduleName, double min, double value, QString name,
                       bool excludeMin);
// Every element against the lower bound; -1 at the first that fails. An empty list passes.
int checkIfWithinRange(const QString& moduleName, double min, std::vector<double> values,
                       QString name, bool excludeMin);

template <typename Module>
int checkIfWithinRange(Module* module, double min, double max, double value, QString name,
                       bool excludeMin, bool excludeMax)
{
    return checkIfWithinRange(module ? module->getName() : QString(), min, max, value,
                              std::move(name), excludeMin, excludeMax);
}
template <typename Module>
int checkIfWithinRange(Module* module, double min, double value, QString name, bool excludeMin)
{
    return checkIfWithinRange(module ? module->getName() : QString(), min, value, std::move(name),
                              excludeMin);
}
template <typename Module>
int checkIfWithinRange(Module* module, double min, std::vector<double> values, QString name,
                       bool excludeMin)
{
    return checkIfWithinRange(module ? module->getName() : QString(), min, std::move(values),
                              std::move(name), excludeMin);
}

// --- Sample counts and rounding -------------------------------------------------------------
// floor(samplesPerCycle * seconds / secondsPerCycle) as int (multiplication first).
int cycleIndexFloor(double seconds, int samplesPerCycle, double secondsPerCycle);
// Rounds half away from zero (-0.4 gives -0): floor(|x| + 0.5) with x's sign. Inline, as most
// callers round a position or two per segment; below 2^63 the floor of the non-negative sum is
// its truncation to an integer.
inline double roundHalfAway(double x)
{
    const double v = std::fabs(x) + 0.5;
    const double r = v < 9.2e18 ? static_cast<double>(static_cast<long long>(v)) : std::floor(v);
    return x < 0 ? -r : r;
}
// Rounds half away from zero to `digits` decimals.
double roundTo(double x, int digits);

// --- Field measures -------------------------------------------------------------------------
// Pearson correlation between the columns of data (one observation per row); data is left
// with each column's mean removed. Diagonal forced to +1 (or -1 when negative), other entries
// clamped to [-1, 1]; a constant column gives not-a-number entries off the diagonal. data's
// columns lie one after the other (a matrix, or a map over storage kept between calls).
void correlationMatrix(Eigen::Ref<Eigen::MatrixXd> data, Eigen::MatrixXd& result);

// Spread of the positive and negative peaks of a potential field over the electrodes;
// distances(j, k) is the distance of electrode j to electrode k. Both outputs are 0 for an
// empty field or a distance matrix smaller than the field.
void poleExtent(const std::vector<double>& field, const Eigen::MatrixXd& distances,
                double& positiveShare, double& negativeSize);

// --- Segment buffer and positions -----------------------------------------------------------
// State of a buffered segment (segmentStates).
enum SegmentState { SegmentDropped = 0, SegmentReady = 1, SegmentPending = 2 };

// Decodes this cycle's block and sorts pending and new segments against the access window
// [accessBegin, accessEnd): ready (ends before accessEnd), pending (ends at or after it) or
// dropped (begins before accessBegin). -1 (logged) when a newly received segment begins before
// accessBegin; the pending and ready lists are then unchanged.
//
// With SegmentLists::AsLastLeft the caller promises that it changed none of the lists but
// readySegments since the last call, except for segments appended to pendingSegments: the
// pending segments the last call left then lie in bufferedSegments already, marked pending in
// segmentStates, and stay there instead of being copied again. Lists that do not fit that (other
// sizes, positions or Ids) are refilled as without the promise; the results are the same either
// way. With SegmentLists::Unbuffered bufferedSegments is neither read nor written (for a caller
// that reads no buffered copy); the other lists are as with Refilled.
enum class SegmentLists { Refilled, AsLastLeft, Unbuffered };
int segmentBuffer(const QByteArray& block, s_Cyple accessBegin, s_Cyple accessEnd,
                  std::vector<VigilarSeg>& newSegments, std::vector<VigilarSeg>& bufferedSegments,
                  std::vector<int>& segmentStates, std::vector<VigilarSeg>& readySegments,
                  std::vector<VigilarSeg>& pendingSegments, SegmentLists lists = SegmentLists::Refilled);

// Sample indices of a segment relative to ref, with margins.
void segmentWindowIndices(const VigilarSeg& segment, int marginBefore, int marginAfter,
                          const s_Cyple& ref, int& first, int& last, int& beginInWindow,
                          int& endInWindow);

// Sorts by begin (or end), ties by the first Id element, and lists begin and end in samples
// from ref (rows in the sorted order).
void sortSegments(std::vector<VigilarSeg>& segments, Eigen::MatrixXd& positions, bool byEnd,
                  const s_Cyple& ref);
bool compareByBegin(const VigilarSeg& a, const VigilarSeg& b);
bool compareByEnd(const VigilarSeg& a, const VigilarSeg& b);
