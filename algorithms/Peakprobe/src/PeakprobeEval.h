#pragma once

#include <quilloncommon/VigilarSeg.h>

#include <Eigen/Dense>

#include <QByteArray>

#include <vector>

// The numerical steps of the spike-segment evaluation, free of connectors and module state.
// Window positions are counted from 1 (element 0 of an array is position 1).
namespace peakprobe {

struct SpikeLocation
{
    bool found = false;
    int begin = -1;
    int end = -1;
    int peak = -1;
};

// Finds the negative peak of v (positions 1 .. L) between beginInWindow and endInWindow and
// the begin and end of its flanks. Differences outside the window count as 0; only those the
// search reads are formed.
void locateSpike(const float* v, int L, int beginInWindow, int endInWindow, SpikeLocation& out);

// Whether segmentBuffer, called with these lists (SegmentLists::Unbuffered), would leave every
// one of them as it is: the block holds no segment, the last call decoded none and kept every
// segment pending, and each of them is still pending against this access window. The call can
// then be left out.
bool segmentBufferUnchanged(const QByteArray& block, const s_Cyple& accessBegin, const s_Cyple& accessEnd,
                            const std::vector<VigilarSeg>& newSegments, const std::vector<int>& segmentStates,
                            const std::vector<VigilarSeg>& readySegments,
                            const std::vector<VigilarSeg>& pendingSegments);

struct WaveformSettings
{
    double maxSearchInt = 0.8;
    double riseInt = 0.25; // fraction of the rise amplitude that starts the rise
    double fallInt = 0.25; // fraction of the fall amplitude that ends the fall
    double peakInt = 0.85;
    double sampleRate = 1.0;
};

struct WaveformMeasures
{
    double intLength = -1.0;
    double ampl = -1.0;
    double riseTime = -1.0;
    double fallTime = -1.0;
    double peakTime = -1.0;
    double rpfTime = -1.0;
    double sharpness = -1.0;
    bool valid = false;
};

// Duration, amplitude, rise, peak and fall times and sharpness of the positive wave x
// (positions 1 .. x.size()). x is shifted by its minimum in place. Measures not reached stay -1.
void measureWaveform(std::vector<double>& x, const WaveformSettings& settings, WaveformMeasures& out);

// Projection of every channel of the window (rows: samples, columns: channels) on the
// waveform x: sum over the window of (sample - channel mean) * x / |x|. All zero when |x| is 0.
void projectChannels(const Eigen::Ref<const Eigen::MatrixXd>& window, const std::vector<double>& x,
                     std::vector<double>& projections);

// Rows first .. first + N - 1 of the first `channels` columns of a column-major float history of
// `rows` rows into window (column-major, N x channels; it only grows), and the negated column m
// into waveform.
void fillSpikeWindow(const float* history, int rows, int first, int N, int channels, int m, std::vector<double>& window,
                     std::vector<double>& waveform);

// fillSpikeWindow and projectChannels in one, without the window: the waveform (negated channel
// m) and the projections of the history's rows first .. first + N - 1 of `channels` columns,
// with the sums in the order projectChannels takes them over the window in storage from the
// default allocator, so that the results are theirs bit for bit.
void projectHistory(const float* history, int rows, int first, int N, int channels, int m,
                    std::vector<double>& waveform, std::vector<double>& projections);

// Indices of the frontal electrodes among the artefact channels (-1: absent).
struct FrontalElectrodes
{
    int fp1 = -1;
    int fp2 = -1;
    int f3 = -1;
    int f7 = -1;
    int f4 = -1;
    int f8 = -1;
    int fz = -1;
    void clear() { *this = FrontalElectrodes(); }
};

struct ArtefactSettings
{
    double maxDist4Artifacts = 80.0;
    int surSamplesStd = 0;
    int surSamplesEye = 0;
    double minSNR4StdArtifacts = 0.0;
    double maxStdArtifactAmp = 20.0;
    double maxClarivoAmp = 40.0;
    double minSNR4EyeArtifacts = -0.4;
    double maxEyeArtifactAmp = 40.0;
    double maxFpxRatio = 1.5;
    double minEyeFieldRatio = 1.5;
    bool eyeCheckOn = true;
};

// The three artefact streams, each rows x channels, column-major single precision.
struct ArtefactStreams
{
    const float* stdArtifacts = nullptr;
    const float* eyeArtifacts = nullptr;
    const float* withoutArtifacts = nullptr;
    int rows = 0;
    int channels = 0;
};

struct ArtefactResult
{
    std::vector<int> neighbours;
    std::vector<double> snrFlags;
    std::vector<double> artefactAmpFlags;
    std::vector<double> cleanAmpFlags;
    int selfPosition = -1; // position of the spike channel in the neighbour list
    bool noEyeArtefact = true;
    bool inside = true; // false: a window reaches outside the histories; nothing was judged
};

// Standard- and eye-artefact check around history index centre (0-based) for spike channel m.
void checkArtefacts(const ArtefactStreams& streams, int centre, int m, const Eigen::MatrixXd& distances,
                    const FrontalElectrodes& frontal, const ArtefactSettings& settings, ArtefactResult& out);

// The test of the spike decision: the spike channel's SNR flag, the mean of each flag list
// against minNbClearElecs and the eye flag. A check that could not be made passes.
bool artefactCheckPasses(const ArtefactResult& result, double minNbClearElecs);

struct FieldResult
{
    bool applicable = false;
    double modelCorrelation = 0.0;
    double oneElectrodeCorrelation = 0.0;
};

// Correlation of the measured field (minus the projections) of the electrodes within maxDist
// of m with the model field under m, and with a field that is 1 at m only.
void checkField(const std::vector<double>& projections, int m, const Eigen::MatrixXd& distances,
                const Eigen::MatrixXd& modelField, double maxDist, FieldResult& out);

bool fieldCheckPasses(const FieldResult& result, double minFieldCorr, double minFieldDiff);

// Field of a model dipole under each channel: the dipole lies dipolDepth percent of the way
// from centre (1 x 3) to the channel's position, in the source-space voxel nearest to that
// point, pointing from the voxel to the channel. Each column is scaled by its own diagonal
// element, then re-referenced. positions: channels x 3; leadField: channels x 3*voxels.
void computeModelField(const Eigen::MatrixXd& centre, const Eigen::MatrixXd& positions,
                       const Eigen::MatrixXd& sourceSpace, const Eigen::MatrixXd& leadField,
                       const Eigen::MatrixXd& rereference, double dipolDepth, Eigen::MatrixXd& modelField);

} // namespace peakprobe
