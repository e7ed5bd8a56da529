#pragma once

#include <quilloncommon/VigilarSeg.h>

#include <QString>

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

namespace motifer {

// Whether log2(ratio) >= limit, and whether |log2(ratio)| >= limit, decided exactly as
// std::log(ratio) / ln 2 decides them; power is 2^limit (std::exp2). Most ratios are decided by
// a comparison with power, without the logarithm.
bool log2AtLeast(double ratio, double limit, double power);
bool absLog2AtLeast(double ratio, double limit, double power);

// Ordered folds of the sample loops, computed in vector lanes with the ordered result: the
// maximum and minimum of acc and sign * p[i] (std::max / std::min from acc), the count of
// sign * p[i] >= level, *std::max_element / *std::min_element of n >= 1 values, and the extremes
// of n >= 1 values folded from p[0] (false when one is NaN).
double maxScaled(const float* p, int n, double sign, double acc);
double minScaled(const float* p, int n, double sign, double acc);
int countScaledAtLeast(const float* p, int n, double sign, double level);
double maxOf(const double* p, std::size_t n);
double minOf(const double* p, std::size_t n);
bool extremesWithoutNan(const double* p, long n, double& lo, double& hi);

// The candidate search's tests of one wave against the end wave (end position endIdx, duration d,
// amplitude a): free, begin less than maxSpan before endIdx, duration at most maxDuration, no
// |log2(duration / d)| >= durationLimit and no log2(amplitude / a) >= amplitudeLimit (powers
// 2^limit, as log2AtLeast takes them).
struct PreselectTests
{
    double endIdx = 0.0;
    double maxSpan = 0.0;
    double maxDuration = 0.0;
    double d = 0.0;
    double a = 0.0;
    double durationLimit = 0.0;
    double durationPower = 1.0;
    double amplitudeLimit = 0.0;
    double amplitudePower = 1.0;
};
bool preselectPasses(const PreselectTests& t, int free, double begin, double duration, double amplitude);
// Appends to out, in ascending order, every i in [from, to) that passes (free[i] == 1 is free);
// four waves at a time where the CPU allows, the same waves as preselectPasses one by one.
void preselectRange(const PreselectTests& t, const int* free, const double* begin, const double* duration,
                    const double* amplitude, int from, int to, std::vector<int>& out);

} // namespace motifer

// Working copies of the pattern builder's parameters (defaults as the module registers them).
struct s_MotiferParams
{
    double MAXGROUPLENGTH = 30;
    double IDI_MAX_RA = 0.9;
    double MINDUR = 0.04;
    double MINGROUPLENGTH = 1;
    double MINAMP = 0;
    std::vector<double> MINELEMENTS{6, 8, 8, 10, 2147483647.0};
    std::vector<double> FREQBORDERS{0, 2, 3.5, 7.8, 13.5, -1};
    std::vector<double> CF_Delta{0.6, 0.65, 1.5, 40, 70, 2, -0.025, 2.7, 0.7, 0.45, 0.75, -0.005, 0.35, 50, 0.55};
    std::vector<double> CF_DeltaToPD{40, 80, 0.5, 2.5};
    std::vector<double> CF_Theta{0.7, -0.005, 0.7, -0.0032, 0.90};
    std::vector<double> CF_Alpha{0.7, -0.005, 0.7, -0.0032, 0.90};
    std::vector<double> CF_PD{-0.005, 0.4, 0.15, 0.99, 0.5, 0.35, 70, 0, 0.0};
    double SHARPTH = 0.15;
    double SWCOUNT = 1;
    double DURGAP_MULTDUR = 0.3;
    double DURGAP_ADDDUR = 0.0;
    double DURGAP_MULTAMP = 0.0067;
    double DURGAP_ADDAMP = -0.2;
    double DURGAP_MAXFACT = 2.0;
    double PRESEL_DURLIMIT = 1;
    double PRESEL_AMPLIMIT = 2;
    double FREQCLUST_MULTAMP = 0.7;
    double FREQCLUST_ADDAMP = 10;
    double FREQCLUST_MULTDUR = 300;
    double FREQCLUST_ADDDUR = 0.0;
    double FREQCLUST_ABSMIN = 20;
    double SCAN_TOLERANCE = 0.1;
    double MAXPERPERSCAN = 16;
    double INTERSECT_IDC = 70;
    double INTERSECT_IDCL = 100;
    double INTERSECT_IDAL = 50;
    double PERCSHARPFORPLUSS = 50;
    double PERCSPIKEFORPLUSS = 30;
    double PERCCHANNFORDIST = 60;
    double MINOKULARAMP = 60;
    double MINOKULARDUR = 0.4;
    double SCANBLOCKTIME = 4;
    double MAXPHASE_NONBURST = 5;
    double PHASEDISFACTOR = 3;
    double IDI_MIN = 0.3;
    double IDI_MAX_PD = 5.0;
    double IDI_MAX_AMP = 80;
    double PEAK_DOMINANCE = 40;
    double PEAK_DOMINANCE_DIS = 40;
    double MINBURSTDUR = 0.5;
    double PDTOSWFREQLIMIT = 1.25;
    double SWCOUNTPD = 3;
    double SCANRHYTHMIC = 1;
    double SCANPERIODIC = 1;
};

// One candidate wave: a received segment with its position in the EEG histories.
struct s_Wave
{
    double beginIdx = 0.0; // position index: history sample beginIdx - 1
    double endIdx = 0.0;
    std::vector<double> signedAmp;
    std::vector<double> absAmp;
    std::vector<double> overlapLimit;
    double maxAbsAmp = 0.0;
    std::vector<int> strongElectrodes;
    VigilarSeg segment;
    double minInterval = 0.0;
    double durationScore = 0.0;
    std::int32_t commonCount = 0;
    double ampDistance = 0.0;
    // The scale computePatternStats gives the segment's PrincipalComponent, kept once computed.
    double fieldScale = 0.0;
    bool fieldScaleKnown = false;
};

// The waves in order, oldest first. Each wave keeps its place in memory while it is in the list:
// the list orders pointers to them, so a wave that leaves only takes its pointer out, and the
// waves that left are kept (a bounded number) with their vectors' storage for the next new ones.
//
// Beside the pointers the list keeps, side by side, what every refresh and scan reads of each
// wave: its segment's Begin and End and first Duration and Amplitude element (0 without one),
// and the electrode amplitudes of up to kInlineElectrodes electrodes. They are taken when the
// wave enters the list (push_back, or noteSegment after appendReused); neither a wave's segment
// nor its amplitudes change while it is in the list, and a scan reads them from here.
class WaveList
{
    using Slots = std::vector<std::unique_ptr<s_Wave>>;

public:
    struct Keys
    {
        s_Cyple begin;
        s_Cyple end;
        double duration = 0.0;
        double amplitude = 0.0;
    };
    static constexpr std::size_t kInlineElectrodes = 4;
    // strongElectrodes, absAmp and signedAmp as read with a zero beyond their ends; inline_ is
    // false when a wave has more electrodes than fit (its vectors are read instead).
    struct Electrodes
    {
        bool inline_ = false;
        std::uint32_t strong = 0; // bit i: strongElectrodes[i] != 0
        struct Amp
        {
            double abs = 0.0;
            double sign = 0.0;
        } amp[kInlineElectrodes];
    };

private:
    template <typename W, typename P>
    class Iterator
    {
    public:
        explicit Iterator(P p) : m_p(p) {}
        W& operator*() const { return **m_p; }
        W* operator->() const { return m_p->get(); }
        Iterator& operator++()
        {
            ++m_p;
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_p == o.m_p; }
        bool operator!=(const Iterator& o) const { return m_p != o.m_p; }

    private:
        P m_p;
    };

public:
    using iterator = Iterator<s_Wave, Slots::iterator>;
    using const_iterator = Iterator<const s_Wave, Slots::const_iterator>;

    std::size_t size() const { return m_slots.size(); }
    bool empty() const { return m_slots.empty(); }
    s_Wave& operator[](std::size_t i) { return *m_slots[i]; }
    const s_Wave& operator[](std::size_t i) const { return *m_slots[i]; }
    iterator begin() { return iterator(m_slots.begin()); }
    iterator end() { return iterator(m_slots.end()); }
    const_iterator begin() const { return const_iterator(m_slots.begin()); }
    const_iterator end() const { return const_iterator(m_slots.end()); }
    s_Wave& back() { return *m_slots.back(); }
    const s_Wave& back() const { return *m_slots.back(); }
    void push_back(s_Wave&& w)
    {
        m_slots.push_back(std::make_unique<s_Wave>(std::move(w)));
        m_keys.emplace_back();
        m_electrodes.emplace_back();
        noteSegment(m_slots.size() - 1);
    }
    // Appends a wave that left earlier (its vectors keep their storage, its scalars are as it
    // left them) or, without one, a new wave; returns it. Its segment is noted once it is set.
    s_Wave& appendReused();
    // Takes the keys of wave i's segment and its electrode amplitudes.
    void noteSegment(std::size_t i);
    const Keys& keys(std::size_t i) const { return m_keys[i]; }
    const Electrodes& electrodes(std::size_t i) const { return m_electrodes[i]; }
    // Takes the waves whose flag is set out of the list, the others keeping their order; up to
    // maxKept of the waves that left are kept for appendReused.
    void removeFlagged(const std::vector<char>& leaving, std::size_t maxKept);
    void clear()
    {
        m_slots.clear();
        m_keys.clear();
        m_electrodes.clear();
        m_left.clear();
    }

private:
    Slots m_slots;
    std::vector<Keys> m_keys; // one per slot
    std::vector<Electrodes> m_electrodes; // one per slot
    Slots m_left;
};

// Read-only view of one EEG history (column-major, rows = history samples, oldest first).
// Reads outside the history give 0.
struct s_EegView
{
    const float* data = nullptr;
    int rows = 0;
    int cols = 0;
    double at(int row, int col) const
    {
        if (!data || row < 0 || row >= rows || col < 0 || col >= cols)
            return 0.0;
        return static_cast<double>(data[static_cast<std::size_t>(col) * static_cast<std::size_t>(rows)
                                        + static_cast<std::size_t>(row)]);
    }
};

struct s_PatternStats
{
    std::vector<double> electrodeNumbers;
    std::vector<double> memberIds;
    std::vector<double> fieldStrength;
    std::vector<double> meanAbsAmp;
    double ampMax = 0.0;
    double meanDuration = 0.0;
    int maxElectrode = -1;
    double backgroundMean = 0.0;
    double dominance = 0.0;
    bool positive = false;
};

struct s_RegularityMeasures
{
    double plateauFraction = 0.0;
    double heightRegularity = 0.0;
    double gapRatio = 0.0;
    double peakRegularity = 0.0;
    double meanHeight = 0.0;
};

// The computation of the pattern-building module: the wave list, the rhythmic and periodic
// chain builders and the evaluation and ACNS labelling of a chain. The module sets the
// configuration and the three EEG views and hands over the segments that are ready.
class PatternBuilder
{
public:
    // Configuration (set by the module's init). params.MINELEMENTS must hold its closing
    // entry as 2147483647 (the module replaces the -1).
    void configure(const s_MotiferParams& params, double sampleRate, int channelCount, int lastHistoryIndex,
                   std::vector<int> frontalElectrodes, QString moduleName);
    void clear();

    s_EegView eeg;
    s_EegView eegHP;
    s_EegView eegCAVG;

    // Refreshes the positions of the waves against accessEEG, drops those that left the
    // history and appends the ready segments that are long enough; returns firstNew.
    int updateWaves(const std::vector<VigilarSeg>& readySegments, const s_Cyple& accessEEG);
    // The same, moving the segments that become waves out of readySegments.
    int updateWaves(std::vector<VigilarSeg>&& readySegments, const s_Cyple& accessEEG);
    void scanForPatterns(int firstNew);

    // --- Candidate search and signal measures ---
    int frequencyBand(double f) const;
    bool preselectCandidates(int k, double maxSpan, double maxDuration);
    void findElectrodeOverlaps(int k, const std::vector<int>& candidates);
    void projectWaveSignal(const s_EegView& view, int w, int from, int to, std::vector<double>& out);
    double troughDepth(int a, int b) const;
    static double backgroundRange(const std::vector<double>& y, int start, int length);

    // --- Chain builders ---
    void buildRhythmicChain(int k);
    bool isRhythmicPredecessor(int from, int c, int cur, bool& keep);
    void buildPeriodicChain(int k);
    bool dischargesDominate(int k, int cur, int c);
    static double durationSimilarity(double reference, double low, double high, double value);
    void trimIrregularIntervals();
    void rejectBurstTrain();

    // --- Evaluation ---
    std::uint8_t evaluatePattern(bool rhythmic);
    s_PatternStats computePatternStats(const std::vector<int>& members, bool rhythmic);
    s_RegularityMeasures computeRegularity(const std::vector<int>& members, int electrode, bool positive);
    double waveformConsistency(const std::vector<int>& members, int electrode, double& harmonicRatio,
                               bool withHarmonics);
    double dischargeContrast(const std::vector<int>& members, int electrode, double& backgroundMean);
    int countSharpMembers(const std::vector<int>& members);

    // --- The recording's own background ---
    // Notes the level (rms about the mean) of every electrode of the common-average view over its
    // newest `samples` rows; the module calls it at every scan of `seconds` seconds. The levels of
    // the last kBackgroundSeconds are kept.
    void noteBackground(int samples, double seconds);
    // The median noted level of electrode e; -1 while less than kBackgroundKnownSeconds are noted.
    double backgroundLevel(int e);
    // Share of the power within 2 Hz of the spectral peak (found within 1 Hz of f) that lies within
    // 0.5 Hz of it, on the common-average view of electrode e over history rows [first, last],
    // widened to at least kPeakWindowSeconds about its middle (Hann window).
    double peakSharpness(int e, double f, int first, int last);
    // Rms about the mean of the common-average view of electrode e over rows [first, last].
    double levelOf(int e, int first, int last) const;
    // Whether the rhythmic chain in members, at f Hz on electrode e, stands out from the
    // recording's background: the level of the kFollowSeconds after it (the chain's own where
    // the history holds less than a second after it) at least kBackgroundContrast times the
    // background level, so that the rhythm persists or grows well above the background, and
    // with `peaked` (theta and alpha; a 4-s window cannot resolve a delta peak) its rhythm
    // sharply peaked (peakSharpness at least kPeakSharpness). Diffuse theta or alpha, brief
    // bursts of sleep and sleep's delta, about the background's level, are no pattern. True
    // while no background is known.
    bool standsOutFromBackground(int e, double f, bool peaked);

    static constexpr double kBackgroundSeconds = 600.0;
    static constexpr double kBackgroundKnownSeconds = 20.0;
    static constexpr double kPeakWindowSeconds = 4.0;
    static constexpr double kFollowSeconds = 8.0;
    static constexpr double kBackgroundContrast = 2.0;
    static constexpr double kPeakSharpness = 0.85;

    // State, public for the module and its tests.
    s_MotiferParams p;
    double minGroupMembers = 0.0;
    double epsilon = 2.220446049250313e-16;
    double sampleRate = 0.0;
    int channelCount = 0;
    int lastHistoryIndex = 0;
    std::vector<int> frontalElectrodes;

    WaveList waves;
    std::vector<int> waveFree;
    std::vector<int> members;
    VigilarSeg patternSegment;
    std::vector<VigilarSeg> outputSegments;

    std::vector<int> preselected;
    std::vector<int> similarDuration;
    std::vector<int> overlapping;
    std::vector<std::vector<std::uint64_t>> electrodeBits;
    std::vector<double> projectionWeights;
    std::vector<double> projectedSignal;
    std::vector<int> candidates;
    std::vector<bool> candidateValid;
    std::vector<int> commonElectrodes;
    std::vector<int> betweenWaves;
    std::vector<double> betweenMax;
    std::vector<int> intervals;

    // Records of waves that left the list and of ready segments too short to become waves, kept
    // for their storage: the module decodes its input over them, so that a record's vectors are
    // not freed and allocated again on their way through the list.
    std::vector<VigilarSeg> spareSegments;

private:
    // isRhythmicPredecessor with the current wave's trough depth already known.
    bool rhythmicPredecessor(int from, int c, int cur, double depthCur, bool& keep);
    // Keeps w's segment's storage in spareSegments (the wave itself stays with the list).
    void retireWave(s_Wave& w);
    void keepSpareSegment(VigilarSeg& segment);
    // cos(2 pi t (k + 1) / L) of waveformConsistency for t < L, k < 4 (row k), as it computes
    // them; kept for the last few lengths.
    const double* harmonicTable(std::size_t L);
    struct HarmonicTable
    {
        std::size_t length = 0;
        std::uint64_t lastUse = 0;
        std::vector<double> values;
    };
    std::vector<HarmonicTable> m_harmonicTables;
    std::uint64_t m_harmonicUse = 0;
    // 2^PRESEL_DURLIMIT and 2^PRESEL_AMPLIMIT for the limits they were computed from.
    double m_durationLimit = std::numeric_limits<double>::quiet_NaN();
    double m_durationPower = 0.0;
    double m_amplitudeLimit = std::numeric_limits<double>::quiet_NaN();
    double m_amplitudePower = 0.0;
    std::vector<char> m_leaving;
    std::vector<double> m_sharpSignal;
    std::vector<double> m_contrastSignal;
    std::vector<int> m_memberChannels;
    // Waves whose electrodeBits findElectrodeOverlaps filled last; chain scratch.
    std::vector<int> m_filledBits;
    std::vector<std::uint64_t> m_chainBits;
    // The end wave's strong electrodes (ascending), their overlap limits and signed amplitudes.
    struct EndElectrode {
        std::size_t index;
        double limit;
        double signedAmp;
    };
    std::vector<EndElectrode> m_endElectrodes;
    std::vector<int> m_periodicWork;
    std::vector<bool> m_periodicEligible;
    // Running maximum of the waves' ends and the waves' values the candidate search reads, valid
    // during a scan.
    std::vector<double> m_endMaxima;
    // beginIdx, endIdx, first Duration and first Amplitude element (0 without one) of every wave.
    std::vector<double> m_scanBegins;
    std::vector<double> m_scanEnds;
    std::vector<double> m_scanDurations;
    std::vector<double> m_scanAmplitudes;
    bool m_endMaximaValid = false;
    // Whether the lists above hold every wave (during a scan).
    bool scanListsValid() const
    {
        const std::size_t n = waves.size();
        return m_endMaximaValid && m_endMaxima.size() == n && m_scanBegins.size() == n && m_scanEnds.size() == n
            && m_scanDurations.size() == n && m_scanAmplitudes.size() == n;
    }
    void scanChains(int firstNew);
    std::vector<s_Cyple> m_midpoints;
    std::vector<double> m_rates;
    // Median rate of the members' midpoints (groupMedianFrequency over the wave list).
    double memberMedianFrequency();


    int bitCount(const std::vector<std::uint64_t>& bits) const;
    int commonBitCount(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) const;
    void andBits(std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) const;
    bool electrodeOk(const s_Wave& w, int ch) const;
    bool eyeMovementRejects() const;
    void periodicLabel(double f, QString& label) const;
    void rdaLabel(QString& label);

    QString m_name;
    void warnNoBand(double f);

    // Scratch of computeRegularity and waveformConsistency, kept for their storage.
    std::vector<double> m_regularity[7];
    std::vector<double> m_consistencyRef;
    std::vector<double> m_consistencySignal;
    std::vector<double> m_consistencyForm;
    std::vector<double> m_consistencyTemplate;
    std::vector<double> m_consistencyVariances;

    // levelOf of electrodes e and e + 1 over the same rows, which lie inside the history.
    void levelsOf(int e, int first, int last, double& level, double& nextLevel) const;
    // Noted background levels per electrode, oldest first, and the seconds each stands for.
    std::vector<std::deque<double>> m_backgroundLevels;
    double m_backgroundBlockSeconds = 0.0;
    // The same levels per electrode in ascending order.
    std::vector<std::vector<double>> m_backgroundSorted;
    std::vector<double> m_peakSignal;
    std::vector<double> m_peakWindow;
    std::vector<double> m_peakPower;

    bool m_warnedElectrode = false;
    bool m_warnedBand = false;
    bool m_warnedPosition = false;
};
