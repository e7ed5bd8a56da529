#pragma once

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/ClusterTree.h>
#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/SegmentModuleBase.h>
#include <quilloncommon/VigilarSeg.h>

#include <Eigen/Dense>
#include <QString>

#include <map>
#include <vector>

namespace spanjoin {

// Abscissa (-1 .. +1 over the segment) of the stationary point of a x^3 + b x^2 + c x + d that
// lies nearer the middle; 0 when the cubic has no real stationary point. A vanishing cubic
// coefficient falls back to the parabola's vertex (0 for a straight line).
double cubicPeakAbscissa(double a, double b, double c);

// Pair value of two segments on window rows [firstA, lastA] and [firstB, lastB] with peak
// positions peakA and peakB: the peak distance relative to the joint span, or 1000000 when the
// overlap is below minRelOverlap of the span.
double peakPairValue(int firstA, int lastA, int firstB, int lastB, double peakA, double peakB,
                     double minRelOverlap);

// Whether the module's sums take four doubles a step (AVX2, where the processor has it) instead
// of two. Both give the same results, in the same order; tests switch it to reach both paths
// (it stays off where the processor lacks AVX2).
bool wideSums();
void setWideSums(bool wide);

// True when the deepest excursion of x below the line from its first to its last sample
// exceeds its highest excursion above it (true for an empty x).
bool isNegativeDominant(const Eigen::VectorXd& x);

// Largest singular value s1 of a (rows >= cols, one or two columns) and its singular vectors,
// u1 = a * v1 / s1, from the two columns' Gram matrix by one plane rotation, its vector v1 scored
// by the norm of a * v1. False, leaving the outputs undefined, for other shapes, for samples that
// are not finite and for a matrix whose squared norms fall outside [1e-200, 1e300]: the general
// decomposition takes those.
bool leadingSingularTriplet(const Eigen::Ref<const Eigen::MatrixXd>& a, double& s1, Eigen::VectorXd& u1,
                            Eigen::VectorXd& v1);

// A rows x cols matrix packed column-major at the start of storage, grown to hold it if needed.
Eigen::Map<Eigen::MatrixXd> packedMatrix(Eigen::VectorXd& storage, Eigen::Index rows, Eigen::Index cols);

// x truncated toward zero to an int, limited to +-1e9 so that sums of rows cannot overflow
// (0 for not a number).
int toRowIndex(double x);

// averageLinkage followed by cutClusterTree for n = 1 or 2 points, without building the tree:
// the same labels and count (two points stay apart when their distance, or the largest double
// for a distance that is not below it, lies above cutoff), distances left empty. False, with
// nothing changed, for other n or a list that does not hold n(n-1)/2 entries.
bool clusterFewPoints(std::vector<double>& distances, int n, double cutoff, Eigen::ArrayXi& labels,
                      unsigned int& count);

// Median of whole offsets as the grouping uses it: the middle value, the mean of the two middle
// values for an even count, 0 for none; rounded half away from zero. values is sorted.
int medianOffset(std::vector<int>& values);

} // namespace spanjoin

// Combines single-channel segments of one event seen on several derivations into one segment
// with the common waveform of those derivations, their weights, the negative peak amplitude and
// the potential field over the referential electrodes.
//
// The pass steps are public so that they can be exercised on their own; the engine reaches the
// module only through ModuleBase.
class Spanjoin : public SegmentModuleBase
{
public:
    struct VigilarSeg_Combined
    {
        VigilarSeg segment;
        int firstSample = 0;
        int lastSample = 0;
        double orderKey = 0.0;
    };

    Spanjoin(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
             std::map<QString, s_connect> dynamicOutputs);
    ~Spanjoin() override;

    // Pass steps (one pass per calculate).
    int polyMaxDistance();
    void splitByCorrelation(double cutoff, Eigen::ArrayXi& labels, unsigned int& count);
    void buildCombinedSegment(int first);
    void orderCombinedSegments();
    void removeProcessedSegments();
    int processCombinedSegments();
    int calcCommonWave(VigilarSeg_Combined& segment, const Eigen::Ref<const Eigen::MatrixXd>& combinedExcerpt);
    int svds();
    void setChannelMask(const VigilarSeg_Combined& segment);
    void calcPotentialField(const VigilarSeg_Combined& segment, int first, int last);
    void fillCombinedSegment(VigilarSeg_Combined& segment);
    double calcAmplitude(const VigilarSeg_Combined& segment);

    // Connectors.
    ConnectorBin Input;
    ConnectorTSuBMfc EEG;
    ConnectorTSuBMfc EEGref;
    ConnectorBin Output;

    // Parameters.
    Parameter<double> clusterCutOffTime;
    Parameter<double> clusterCutOffCorr;
    Parameter<double> minRelOverlap;

    // Working copies taken by init.
    double cutOffTimeValue = 0.0;
    double cutOffCorrValue = 0.0;
    double minRelOverlapValue = 0.0;

    double sampleRate = 0.0;
    int eegChannelCount = 0;
    int refChannelCount = 0;
    int windowLength = 0;
    Eigen::MatrixXd eegWindow;
    Eigen::MatrixXd refWindow;
    // During a pass: "EEGref" holds the floats of "EEG" over the pass's rows, whose conversion
    // eegWindow holds, so refWindow was not filled (read through referenceWindow()).
    bool refFromEeg = false;
    const Eigen::MatrixXd& referenceWindow() const { return refFromEeg ? eegWindow : refWindow; }
    s_ParamBlockType1 paramBlock;
    s_Cyple accessEEG;
    std::vector<QString> eegLabels;
    std::vector<QString> eegReferences;
    std::vector<QString> refLabels;
    std::vector<int> pairColumns; // "EEG" column of each derivation of the block, -1 for none (init)
    std::vector<VigilarSeg_Combined> combinedSegments;
    int segmentCounter = 0;
    std::vector<VigilarSeg> outputSegments;
    std::vector<VigilarSeg> spareRecords; // a record taken from the thread's kept ones on its way

    // Peak times and distances.
    Eigen::VectorXi firstRow;
    Eigen::VectorXi lastRow;
    Eigen::VectorXi eegColumn;
    Eigen::VectorXd peakPositions;
    Eigen::MatrixXd designMatrix;
    Eigen::VectorXd abscissae;
    std::vector<double> fitSamples; // one segment's samples (storage kept between segments)
    Eigen::VectorXd coefficients;
    std::vector<double> peakDistances;
    // Least-squares solution operators of the cubic fit by segment length (rows), indexed by
    // the length and made as lengths occur (an operator of no columns is not made yet); lengths
    // above kMaxCachedFitLength are fitted one by one.
    static constexpr int kMaxCachedFitLength = 512;
    std::vector<Eigen::Matrix<double, 4, Eigen::Dynamic>> fitOperators;
    // The lengths whose operators are made, in increasing order.
    std::vector<int> fitOperatorLengths() const;
    // The operator for m rows from designMatrix (m x 4, as polyMaxDistance fills it); nullptr
    // when m is above the cached lengths or the kit refuses.
    const Eigen::Matrix<double, 4, Eigen::Dynamic>* fitOperator(int m);

    // Grouping.
    s_ClusterTree clusterTree;
    Eigen::ArrayXi clusterLabels;
    unsigned int clusterCount = 0;
    Eigen::ArrayXi subLabels;
    std::vector<int> groupMembers;
    std::vector<int> groupChannels;
    Eigen::VectorXd groupExcerptStorage;
    Eigen::MatrixXd correlations;
    std::vector<double> waveDistances;
    Eigen::VectorXi assignedFlags;
    std::vector<int> finalMembers;
    std::vector<int> strongMembers;
    std::vector<int> memberBegins;
    std::vector<int> memberEnds;
    std::vector<int> distinctChannels;
    std::vector<int> orderById;
    std::vector<int> placeById;
    std::vector<int> processingOrder;

    // Common waveform.
    std::vector<bool> channelMask;
    std::vector<int> ownColumns; // the combined segment's channels as columns, increasing
    std::vector<double> channelMeans;
    // Storage of the centred excerpts, packed column-major as a matrix of their size would be: it
    // only grows (to the longest segment), so that a segment of another length allocates nothing.
    Eigen::VectorXd centredStorage;
    Eigen::VectorXd centredOwnStorage;
    Eigen::MatrixXd svdInput;
    Eigen::MatrixXd svdU;
    Eigen::MatrixXd svdVT;
    Eigen::VectorXd singularValues;
    Eigen::VectorXd svdWork;
    double firstSingularValue = 0.0;
    Eigen::VectorXd firstRightVector;
    Eigen::VectorXd unitWave;
    Eigen::VectorXd unitWaveStorage; // the next unit wave while u1 is still read (only grows)
    Eigen::MatrixXd channelWeights;
    Eigen::MatrixXd covariances;
    std::vector<double> channelCorrelations;
    std::vector<double> commonWave;
    std::vector<double> refMeans;
    std::vector<double> potentialField;
    Eigen::VectorXi processedFlags;
    int processedCount = 0;

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    QString writerName; // in the output's messages, set by init
    // The window rows [from, to] that the pass over readySegments reads.
    void passRows(int& from, int& to) const;
    // Whether EEGref's history equals EEG's, column by column, over rows [from, to].
    bool refRowsInEegWindow(int from, int to);
    int setupEegInput(ConnectorTSuBMfc& connector, const char* connectorName, int total,
                      TimeSeriesInfo<2>& info);
};
