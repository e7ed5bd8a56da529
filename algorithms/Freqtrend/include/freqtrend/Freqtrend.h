#pragma once

#include <brevantcommon/SegmentBGV1.h>

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/SegmentModuleBase.h>

#include <QElapsedTimer>
#include <QString>

#include <map>
#include <vector>

// Background frequency: per segment (15 s by default) and per sub-segment and channel the
// dominant one of four band-filtered inputs (Delta, Theta, Alpha, Beta), reported as the share
// of decisions each band won and an amplitude class per band, in background segment records
// on "Output". An optional dynamic input "RAW" marks cycles without signal.
class Freqtrend : public SegmentModuleBase
{
public:
    Freqtrend(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
              std::map<QString, s_connect> dynamicOutputs);
    ~Freqtrend() override;

    ConnectorTSuBMfc Delta;
    ConnectorTSuBMfc Theta;
    ConnectorTSuBMfc Alpha;
    ConnectorTSuBMfc Beta;
    ConnectorBin Output;

    // Percentile of n values sorted ascending (interpolated between the ranks around
    // (n p + 50) / 100); 0 for none.
    static double percentile(const std::vector<double>& sorted, double p);
    // Amplitude (percentile pair pLocal, 100 - pLocal of the extreme values) and frequency (Hz)
    // of x over indices from .. to; both 0 with fewer than two extreme points. extremes is
    // scratch space (its first count values: the extreme values, in no set order); count,
    // first and last describe the extreme points found.
    static void windowAnalysis(const double* x, int from, int to, double fs, double pLocal, std::vector<double>& extremes,
                               double& amplitude, double& frequency, int& count, int& first, int& last);

    // The same for the n samples x[i] * r[i] (x[i] without r) as windowAnalysis gives over their
    // products widened to double (indices 0 to n - 1), the extreme points tested on the floats.
    static void weightedWindowAnalysis(const float* x, const float* r, int n, double fs, double pLocal,
                                       std::vector<double>& extremes, double& amplitude, double& frequency, int& count,
                                       int& first, int& last);

    // Index of the first limit above q, or the number of limits when none is.
    static int amplitudeClass(const std::vector<double>& limits, double q);

    // Read access for tests.
    int segmentSamples() const { return m_S; }
    int bufferLength() const { return m_B; }
    int subSegmentSamples() const { return m_U; }
    int flagHistoryLength() const { return static_cast<int>(m_flags.size()); }
    const s_Cyple& bufferOrigin() const { return m_origin; }
    int lastStart() const { return m_lastStart; }
    int lastEnd() const { return m_lastEnd; }
    const std::vector<int>& lastSubSegmentStarts() const { return m_subStarts; }

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int compareStreams(const TimeSeriesInfo<2>& a, const TimeSeriesInfo<2>& b, QString& difference) const;
    void fetchBands();
    void analyseSegment(int start, int end, std::vector<double>& freqDist);

    Parameter<double> pAdditionalDelay;
    Parameter<double> pSegmentLen;
    Parameter<double> pSubSegmentDuration;
    Parameter<double> pFrequencySlope;
    Parameter<double> pValueLocal;
    Parameter<double> pValueGlobal;
    Parameter<std::vector<double>> pAmpLimits;
    Parameter<int> pIsVireonix;

    double m_additionalDelay = 0.0;
    double m_segmentLen = 0.0;
    double m_subSegmentDuration = 0.0;
    double m_frequencySlope = 0.0;
    double m_pLocal = 0.0;
    double m_pGlobal = 0.0;
    std::vector<double> m_ampLimits;
    int m_isVireonix = 0;

    double m_fs = 0.0;
    int m_spc = 0;
    int m_C = 0;
    int m_S = 0;
    int m_B = 0;
    int m_D = 0;
    int m_U = 0;
    double m_maxSegmentDelay = 0.0;

    const float* m_bandData[4] = {};   // the band windows, B x C each, column-major
    const float* m_bandReliab[4] = {}; // their reliabilities (null without)
    std::vector<double> m_amplitude[4];
    std::vector<double> m_frequency[4];
    std::vector<double> m_weighted[4];
    std::vector<double> m_extremes;
    std::vector<double> m_wonAmplitudes[4];
    std::vector<int> m_subStarts;

    s_Cyple m_origin;
    s_Cyple m_nextBegin;
    s_Cyple m_latestBegin;
    int m_segmentCounter = 0;
    ConnectorTSuBMfc* m_raw = nullptr;
    int m_rawSpc = 0;
    std::vector<int> m_flags; // oldest first
    std::vector<SegmentBGV1> m_records;
    double m_timeSum = 0.0;
    int m_lastStart = -1;
    int m_lastEnd = -1;
};
