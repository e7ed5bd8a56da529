#pragma once

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/SegmentModuleBase.h>

#include <QString>

#include <map>
#include <vector>

// EEG segmentation: cuts every channel into single waves or short wave complexes that stand
// out from the local background by amplitude, shape and steepness, in both polarities, and
// sends them as VigilarSeg segments on "Output".
class Epocher : public SegmentModuleBase
{
public:
    struct WavePoint
    {
        int index = -1; // position: the analysis buffer's row (0 = oldest) plus m_rowZero
        double value = 0.0;
        bool isSet() const { return index >= 0; }
    };
    // Trough, peak, trough in the polarity's signal (the peak lies above its troughs).
    struct BaseWave
    {
        WavePoint start;
        WavePoint peak;
        WavePoint end;
    };
    struct Extremum
    {
        int index;
        double value;
        int type; // +1 maximum, -1 minimum
    };
    struct Candidate
    {
        WavePoint a;
        WavePoint P;
        WavePoint b;
        int first = 0;
        int centre = 0;
        int last = 0;
    };

    Epocher(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
            std::map<QString, s_connect> dynamicOutputs);
    ~Epocher() override;

    ConnectorTSuBMfc Input;
    ConnectorBin Output;

    // Read access for tests.
    int bufferLength() const { return m_L; }
    int minLength() const { return m_minLen; }
    int maxLength() const { return m_maxLen; }
    int lineLengthStep() const { return m_step; }
    // The extrema found in the newest samples of the channel processed last, at their rows.
    std::vector<Extremum> lastExtrema() const
    {
        std::vector<Extremum> found(m_extrema.begin(), m_extrema.begin() + static_cast<std::ptrdiff_t>(m_extremaCount));
        for (Extremum& e : found)
            e.index -= m_rowZero;
        return found;
    }
    // The L samples of a channel as the last calculate() read them (polarity 1 reads them negated).
    const double* samples(int channel) const { return rowsOf(channel); }

    // Line length of s from u to w through v, sampled every step samples.
    static double lineLength(const std::vector<double>& s, int u, int w, int v, int step);
    static double lineLength(const double* s, int u, int w, int v, int step);
    // A trough distance samples from a grown trough lies beyond the refinement's reach: more than
    // ceil(reach) samples away (never for a NaN reach).
    static bool beyondReach(int distance, double reach);
    // hypot(x, y) > hypot(bx, by), as std::hypot's results compare.
    static bool fartherThan(double x, double y, double bx, double by);

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    // A channel's rows in a polarity: the samples, or for polarity 1 their negation (the sign bit
    // flipped as it is read, the bits a negated copy would hold).
    struct PolarityRows
    {
        const double* rows;
        double sign; // +0 for polarity 0, -0 for polarity 1
        inline double operator[](size_t i) const;
    };

    int processChannel(int channel);
    void detectExtrema(int channel);
    int buildBaseWaveLists(int channel);
    void findSegmentWindows(int checked);
    void evaluateWindow(int j, int m);
    void computeAmplitudeThreshold(int j, int m, double& scale, double& base, double& threshold, double& highest);
    bool growCandidateWave(int k, int m, double scale, double base, Candidate& candidate);
    double computeAreaFraction(const Candidate& c, const PolarityRows& s) const;
    void updateSamples(int channel);
    const double* rowsOf(int channel) const
    {
        return m_rows.data() + static_cast<size_t>(channel) * m_rowsCapacity + m_rowsBegin;
    }
    void emitSegments(int channel, int polarity);
    void resetState();

    Parameter<int> pTDurMin;
    Parameter<int> pTDurMax;
    Parameter<double> pAASParam;
    Parameter<double> pDynMin;
    Parameter<double> pLLLimit;
    Parameter<double> pAfLimit;

    int m_tDurMin = 0;
    int m_tDurMax = 0;
    double m_aas = 0.0;
    double m_dynMin = 0.0;
    double m_llLimit = 0.0;
    double m_afLimit = 0.0;

    double m_fs = 0.0;
    int m_spc = 0;
    int m_channels = 0;
    int m_L = 0;
    int m_minLen = 0;
    int m_maxLen = 0;
    int m_step = 0;
    double m_fs200 = 0.0;

    std::vector<int> m_lastType;                       // per channel
    std::vector<WavePoint> m_pendingTrough[2];         // per polarity, per channel
    std::vector<WavePoint> m_pendingPeak[2];
    std::vector<std::vector<BaseWave>> m_kept[2];      // per polarity, per channel
    // Per polarity and channel: how many leading kept waves the last search saw end less than the
    // longest window after the first kept wave's start (no window closes at them).
    std::vector<int> m_checked[2];

    // Per channel the window's samples in a run of m_rowsCapacity doubles (polarity 1 reads them
    // negated), the window beginning at m_rowsBegin: a cycle moves the beginning on and converts
    // only the rows that slid in (the whole window goes back to the runs' start when their end is
    // reached). m_validRows: the oldest rows still converted. m_unreliableRow: per channel the
    // newest of them whose reliability was not 1 (-1 for none): the connector changes older rows
    // only when a block without reliabilities sets all of them to 1.
    std::vector<double> m_rows;
    size_t m_rowsCapacity = 0;
    size_t m_rowsBegin = 0;
    int m_validRows = 0;
    std::vector<int> m_unreliableRow;
    std::vector<Extremum> m_extrema; // room for one per sample of a cycle, the first m_extremaCount found
    size_t m_extremaCount = 0;
    std::vector<BaseWave> m_work;
    std::vector<Candidate> m_candidates;
    std::vector<double> m_values;
    std::vector<float> m_floats;
    int m_lastWindowEnd = -1;
    // The waves' positions less their rows: a cycle adds the samples per cycle to it instead of
    // moving every kept position back (taken back to 0 now and then).
    int m_rowZero = 0;

    std::uint32_t m_cycle = 0;
    double m_baseOffset = 0.0;
    int m_idCounter = 1;
    // Segments still to be sent, this cycle's behind them: a block holds at most
    // kMaxSegmentsPerBlock.
    std::vector<VigilarSeg> m_outgoing;
    bool m_calculated = false;
    double m_timeSum = 0.0;
    QString m_head; // "Module <name>", the head of its log lines
};
