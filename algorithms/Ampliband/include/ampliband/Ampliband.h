#pragma once

#include <ampliband/FIRfilter.h>

#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/SegmentModuleBase.h>

#include <QString>

#include <map>
#include <vector>

namespace ampliband {

// The smallest and largest of values[0, n) as std::minmax_element gives them (the first of equal
// smallest and the last of equal largest values, so also the sign of a zero); n < 1 leaves both
// as they are.
void windowExtremes(const double* values, int n, double& lowest, double& highest);

// |in[i]| in double into out[0, n) (not a number too loses its sign): the module's input to its
// filters.
void rectify(const float* in, double* out, int n);

// Estimates of the outputs of the module's raised-cosine low-pass (taps (0.5 cos(k theta) + 0.5)
// ratio for k = -N .. N, theta = pi ratio) over a line of 2N + blockLength non-negative samples,
// from running window sums of the samples and of the samples times the cosine and sine of their
// phase: a few operations per output where the direct sum takes N + 1 products. Every output as
// FIRfilter computes it lies within `slack` of its estimate.
class RaisedCosineBounds
{
public:
    void init(int halfTaps, double ratio, int blockLength);
    // Fills estimates (blockLength values) and slack; false (nothing bounded) when a sample is
    // negative, not a number, or the samples are so large that the bound is not safe, and for
    // lines longer than 65536 samples (not initialised for them). Works in the object's scratch:
    // one call at a time per object.
    bool estimate(const double* line, double* estimates, double& slack) const;

private:
    int m_half = 0;
    int m_block = 0;
    double m_ratio = 0.0;
    double m_factor = 0.0; // slack per unit of the line's sample sum
    std::vector<double> m_cosLine, m_sinLine;     // phase l theta of line position l
    std::vector<double> m_cosOutput, m_sinOutput; // phase (i + N) theta of output i
    // One estimate's products of the line with its phases.
    mutable std::vector<double> m_scratch;
};

} // namespace ampliband

// Amplitude-integrated EEG of two channel groups: each channel weighted, rectified and
// smoothed by a raised-cosine low-pass; per window the minimum and maximum of every smoothed
// channel, averaged over the group and calibrated. "Output" carries four channels: lower and
// upper margin of group 1, then of group 2.
class Ampliband : public SegmentModuleBase
{
public:
    Ampliband(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
              std::map<QString, s_connect> dynamicOutputs);
    ~Ampliband() override;

    ConnectorTSuBMfc EEG;
    ConnectorTSuBMfc Output;

    // Read access for tests.
    const std::vector<double>& kernel() const { return m_kernel; }
    const std::vector<int>& channels1() const { return m_channels1; }
    const std::vector<int>& channels2() const { return m_channels2; }
    int windowSamples() const { return m_windowSamples; }
    int windowsPerCycle() const { return m_windowsPerCycle; }
    double channelWeight(int column) const;
    // Channel groups whose margins came from a few computed outputs (the others computed all).
    long long boundedGroups() const { return m_boundedGroups; }
    // The last cycle's extremes of the filtered channels ahead of averaging and calibration:
    // group by group, window by window, each channel's minimum and maximum.
    std::vector<double> windowExtremesOfLastCycle() const { return m_lastExtremes; }

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int selectChannels(const TimeSeriesInfo<2>& info);
    int computeChannelWeights(const TimeSeriesInfo<2>& info);
    void groupMargins(const std::vector<int>& channels, FIRfilter& filter, std::vector<double>& minima,
                      std::vector<double>& maxima, int firstColumn, int& status);

    Parameter<double> pFcLp;
    Parameter<double> pWindowLength;
    Parameter<std::vector<QString>> pElecLabels1;
    Parameter<std::vector<QString>> pElecLabels2;
    Parameter<QString> pTraceLabel1;
    Parameter<QString> pTraceLabel2;
    Parameter<double> pCalibrationFactor;
    Parameter<QString> pHeadModelFile;
    Parameter<double> pRegExpMode;

    double m_cutOff = -1.0;
    double m_windowLength = -1.0;
    std::vector<QString> m_labels1;
    std::vector<QString> m_labels2;
    QString m_traceLabel1;
    QString m_traceLabel2;
    double m_calibration = 0.0;
    bool m_regExpMode = true;
    int m_samplesPerCycle = -1;
    int m_windowSamples = -1;
    int m_windowsPerCycle = 0;
    std::vector<double> m_kernel;
    std::vector<int> m_channels1;
    std::vector<int> m_channels2;
    std::vector<double> m_filtered; // samplesPerCycle x max(group sizes), column-major
    // Margins from a few outputs: their estimates (as m_filtered), each window's extremes per
    // channel, the outputs computed and where.
    ampliband::RaisedCosineBounds m_bounds;
    std::vector<double> m_estimates;
    std::vector<double> m_windowMinima, m_windowMaxima; // windowsPerCycle x max(group sizes)
    std::vector<int> m_positions;
    std::vector<double> m_exact;
    std::vector<unsigned char> m_chosen; // all 0 between cycles
    std::vector<double> m_slacks; // per channel
    long long m_boundedGroups = 0;
    std::vector<double> m_lastExtremes; // for tests
    bool boundedMargins(size_t channels, FIRfilter& filter);
    std::vector<double> m_minima1, m_maxima1, m_minima2, m_maxima2;
    FIRfilter m_filter1;
    FIRfilter m_filter2;
    std::vector<double> m_weights; // one per input channel (every row of the weights matrix)
};
