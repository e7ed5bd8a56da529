#include <epocher/Epocher.h>

#include <brevantcommon/OrderStatistic.h>
#include <brevantcommon/SampleWindows.h>

#include <quilloncommon/ModuleSetup.h>
#include <quilloncommon/ParamBlock.h>

#include <flowbase/Trace.h>

#include <vectorclones/VectorClones.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr double kTolerance = 1e-14;
constexpr double kNarrowing = 10.0;    // per cent
constexpr double kSlopeFactor = 0.8;
constexpr double kLineLengthRate = 48.0; // Hz
constexpr double kRefinementRate = 200.0; // Hz
constexpr size_t kCyclesPerCopy = 8; // the converted rows' room beyond the window, in cycles
constexpr int kRowZeroLimit = 1 << 20; // the waves' positions are taken back to the rows beyond it

// x with its sign bit flipped by that of sign (x or -x, bit for bit, NaNs included).
inline double flipped(double x, double sign)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // Both lanes set: a zeroed upper lane would take a move that valgrind cannot run.
    return _mm_cvtsd_f64(_mm_xor_pd(_mm_set1_pd(x), _mm_set1_pd(sign)));
#else
    return std::signbit(sign) ? -x : x;
#endif
}

} // namespace

inline double Epocher::PolarityRows::operator[](size_t i) const
{
    return flipped(rows[i], sign);
}

Epocher::Epocher(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                 std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs)),
      Input(QStringLiteral("Input"), true, true),
      Output(QStringLiteral("Output"), true),
      pTDurMin(QStringLiteral("tDurMin")),
      pTDurMax(QStringLiteral("tDurMax")),
      pAASParam(QStringLiteral("AASParam")),
      pDynMin(QStringLiteral("DynMin")),
      pLLLimit(QStringLiteral("LLLimit")),
      pAfLimit(QStringLiteral("AfLimit"))
{
    registerParameter(&pTDurMin, QStringLiteral("100"), parameters);
    registerParameter(&pTDurMax, QStringLiteral("1500"), parameters);
    registerParameter(&pAASParam, QStringLiteral("0.5"), parameters);
    registerParameter(&pDynMin, QStringLiteral("20"), parameters);
    registerParameter(&pLLLimit, QStringLiteral("0.6"), parameters);
    registerParameter(&pAfLimit, QStringLiteral("0.75"), parameters);
    registerInput(&Input);
    registerOutput(&Output);
}

Epocher::~Epocher() = default;

int Epocher::init()
{
    m_head = QStringLiteral("Module ") + name;
    const QString& head = m_head;
    qDebug().noquote() << head + ": init() start";
    m_tDurMin = pTDurMin.value;
    m_tDurMax = pTDurMax.value;
    m_aas = pAASParam.value;
    m_dynMin = pDynMin.value;
    m_llLimit = pLLLimit.value;
    m_afLimit = pAfLimit.value;
    if (!(m_tDurMin >= 1 && m_tDurMax >= m_tDurMin && m_aas > 0 && m_aas <= 1 && m_afLimit >= 0 && m_afLimit <= 1
          && m_llLimit >= 0 && m_llLimit <= 1 && m_dynMin > 0)) {
        qCritical().noquote() << "Error in module " + name + ": invalid parameter";
        return -1;
    }

    TimeSeriesInfo<2> info = Input.getSrcTSInfo();
    m_spc = info.samplesPerCycle;
    m_channels = info.extent(1);
    const double d = info.effDelay.toDouble();
    const double T = secondsPerCycle.toDouble();
    m_fs = m_spc / T;
    // A stream without samples or channels gives no buffer to cut.
    if (!(m_spc >= 1) || m_channels < 1 || !(m_fs > 0) || !std::isfinite(m_fs)) {
        qCritical().noquote() << head + ": connector \"Input\" delivers " + QString::number(m_spc)
                + " samples per cycle on " + QString::number(m_channels) + " channels.";
        return -1;
    }
    const double L = std::ceil((2.0 * m_tDurMax + m_tDurMin) / 1000.0 * m_fs) + m_spc + 1;
    if (!(L < 1e8)) {
        qCritical().noquote() << head + ": Module parameter \"tDurMax\" gives a buffer of " + QString::number(L)
                + " samples.";
        return -1;
    }
    m_L = static_cast<int>(L);
    m_minLen = static_cast<int>(std::ceil(m_tDurMin * m_fs / 1000.0));
    m_maxLen = static_cast<int>(std::ceil(m_tDurMax * m_fs / 1000.0));
    // Below 96 Hz floor(fs / 96) is 0, and the line length could not advance.
    m_step = std::max(1, static_cast<int>(std::floor(m_fs / (2.0 * kLineLengthRate))));
    m_fs200 = m_fs / kRefinementRate;

    m_lastType.assign(static_cast<size_t>(m_channels), 0);
    for (int p = 0; p < 2; ++p) {
        m_pendingTrough[p].assign(static_cast<size_t>(m_channels), WavePoint());
        m_pendingPeak[p].assign(static_cast<size_t>(m_channels), WavePoint());
        m_kept[p].assign(static_cast<size_t>(m_channels), std::vector<BaseWave>());
        m_checked[p].assign(static_cast<size_t>(m_channels), 0);
        for (auto& list : m_kept[p])
            list.reserve(static_cast<size_t>(m_L));
    }
    m_work.clear();
    m_work.reserve(static_cast<size_t>(m_L));
    m_candidates.clear();
    m_candidates.reserve(static_cast<size_t>(m_L));
    m_values.assign(static_cast<size_t>(2 * m_L + 1), 0.0);
    m_floats.assign(static_cast<size_t>(2 * m_L + 1), 0.0f);
    m_extrema.assign(static_cast<size_t>(m_spc), Extremum{});
    m_extremaCount = 0;
    m_idCounter = 1;

    if (info.timeDim != 0) {
        qCritical().noquote() << head + ": Invalid time dimension (=" + QString::number(info.timeDim)
                + ") for connector \"Input\"";
        return -1;
    }
    info.lBound[0] = 1 - m_L;
    info.uBound[0] = 0;
    if (Input.setTSInfo(info) != 0) {
        qCritical().noquote() << head + ": setTSInfo() call for connector \"Input\" returned error.";
        return -1;
    }
    Input.setSlidingWindow(true); // read through getDataPtr()/getReliabPtr() only
    if (Input.initialize() != 0) {
        qCritical().noquote() << head + ": initialize() call for connector \"Input\" returned error.";
        return -1;
    }

    m_cycle = 0;
    m_rowZero = 0;
    m_baseOffset = (1.0 - m_L) - 1.0 - d;

    s_ParamBlockType1 block;
    block.maxSegmentDelay = (m_L + d) / m_fs;
    block.maxSegmentLength = m_tDurMax / 1000.0;
    block.samplesPerCycle = m_spc;
    block.samplesPerSecond = m_fs;
    for (const s_ElectrodeChannel& ch : info.electrodeSetup.channels)
        block.channelPairs.push_back(s_Channel{ch.label, ch.reference});
    block.electrodeLabels = {QString()};
    block.MaxOffsetBeginEnd = 0.0;
    block.EEGMultiFactor = 1.0; // the samples are passed on unscaled
    QByteArray xml;
    param2xml(block, xml);
    if (Output.setParameter(QString::fromLatin1(kParamBlockType1SubType), xml) != 0) {
        qCritical().noquote() << head + ": setParameter() call for connector \"Output\" returned error.";
        return -1;
    }
    if (Output.initialize() != 0) {
        qCritical().noquote() << head + ": initialize() call for connector \"Output\" returned error.";
        return -1;
    }

    m_rowsCapacity = static_cast<size_t>(m_L) + kCyclesPerCopy * static_cast<size_t>(m_spc);
    m_rows.assign(static_cast<size_t>(m_channels) * m_rowsCapacity, 0.0);
    m_rowsBegin = 0;
    m_validRows = 0;
    m_unreliableRow.assign(static_cast<size_t>(m_channels), -1);
    qDebug().noquote() << head + "fs=" + QString::number(m_fs) + ", SamplesPerCycle=" + QString::number(m_spc)
            + ", parameters:" + "\n--- Param -> TDurMin=" + QString::number(m_tDurMin)
            + "\n--- Param -> TDurMax=" + QString::number(m_tDurMax) + "\n--- Param -> AASParam=" + QString::number(m_aas)
            + "\n--- Param -> DynMin=" + QString::number(m_dynMin) + "\n--- Param -> LLLimit=" + QString::number(m_llLimit)
            + "\n--- Param -> AfLimit=" + QString::number(m_afLimit);
    qDebug().noquote() << head + ": init() end OK";
    return 0;
}

int Epocher::calculate()
{
    const QString& head = m_head;
    VX_TRACE().noquote() << head + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    const CalculateTimer timer;
    m_calculated = true;
    // The cycle's segments go behind those still to be sent; a cycle that fails adds none.
    const size_t waiting = m_outgoing.size();
    for (int c = 0; c < m_channels; ++c) {
        if (processChannel(c) != 0) {
            segmentrecords::truncate(m_outgoing, waiting);
            qCritical().noquote() << head + "calculate(): processChannel() call returned with error. (cycle="
                    + QString::number(cylceCounter) + ")";
            return -1;
        }
    }
    m_validRows = m_L;
    const size_t found = m_outgoing.size() - waiting;
    writeSegmentBlock(m_outgoing, Output.dataBlock, head);
    VX_TRACE().noquote() << head + "INFO: cycle: " + QString::number(cylceCounter)
            + " ==> m_allSegments_count=" + QString::number(found);
    timer.end(head, m_timeSum, cylceCounter, secondsPerCycle);
    return 0;
}

namespace {

// The last i in [from, to) with r[i] not 1 (NaN included), -1 for none.
int lastUnreliable(const float* r, int from, int to)
{
    int i = to;
#if defined(__x86_64__) && defined(__GNUC__)
    const __m128 one = _mm_set1_ps(1.0f);
    while (i - from >= 8) {
        const int lanes = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(r + i - 8), one))
            | (_mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(r + i - 4), one)) << 4);
        if (lanes != 0) {
            // Bit b of lanes is r[i - 8 + b].
            return i - 8 + (31 - __builtin_clz(static_cast<unsigned>(lanes)));
        }
        i -= 8;
    }
#endif
    for (--i; i >= from; --i)
        if (!(r[i] == 1.0f))
            return i;
    return -1;
}

} // namespace

void Epocher::updateSamples(int c)
{
    const float* x = Input.getDataPtr() + static_cast<size_t>(c) * static_cast<size_t>(m_L);
    const float* r = Input.getReliabPtr();
    int from = m_validRows;
    int& unreliable = m_unreliableRow[static_cast<size_t>(c)];
    if (r) {
        r += static_cast<size_t>(c) * static_cast<size_t>(m_L);
        if (unreliable >= 0 && unreliable < from && r[unreliable] == 1.0f)
            from = 0; // the older rows' reliabilities were set to 1
        if (unreliable >= from)
            unreliable = -1;
        const int newest = lastUnreliable(r, from, m_L);
        if (newest >= 0)
            unreliable = newest;
    }
    double* to = const_cast<double*>(rowsOf(c));
    const auto n = static_cast<size_t>(m_L - from);
    weightedSamples(x + from, r ? r + from : nullptr, n, to + from, nullptr);
}

int Epocher::processChannel(int c)
{
    updateSamples(c);
    detectExtrema(c);
    // The waves of both polarities are appended to their kept lists in one pass over the extrema.
    if (buildBaseWaveLists(c) != 0) {
        qDebug().noquote() << "Module " + name + ": processChannel(): buildBaseWaveLists() call returned error.";
        return -1;
    }
    for (int p = 0; p < 2; ++p) {
        // The kept list is worked on in place of a copy and handed back below.
        std::vector<BaseWave>& kept = m_kept[p][static_cast<size_t>(c)];
        int& checked = m_checked[p][static_cast<size_t>(c)];
        m_work.swap(kept);
        findSegmentWindows(checked);
        emitSegments(c, p);
        if (m_lastWindowEnd >= 0)
            m_work.erase(m_work.begin(), m_work.begin() + std::min<size_t>(m_work.size(), static_cast<size_t>(m_lastWindowEnd) + 1));
        // Every wave left ends less than the longest window after the first one's start: the next
        // search takes up the waves after them.
        checked = static_cast<int>(m_work.size());
        kept.swap(m_work);
    }
    return 0;
}

namespace {

// Bit q of minima (maxima): x[m + q] lies at or below (above) both neighbours, and not all three
// are equal.
void turningBits(const double* x, int m, int count, std::uint64_t& minima, std::uint64_t& maxima)
{
    minima = maxima = 0;
    for (int q = 0; q < count; ++q) {
        const double prev = x[m + q - 1], mid = x[m + q], next = x[m + q + 1];
        if (prev == mid && mid == next)
            continue;
        minima |= static_cast<std::uint64_t>(prev >= mid && next >= mid) << q;
        maxima |= static_cast<std::uint64_t>(mid >= prev && mid >= next) << q;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same for count = 4 k (k <= 16) from the comparisons of neighbouring samples, four pairs per
// vector: bit q of down (up) is x[m + q] >= (<=) x[m + q + 1]; a sample is flat with both
// neighbours when both pairs around it are down and up (a NaN gives neither).
__attribute__((target("avx2"))) void turningBitsAvx2(const double* x, int m, int count, std::uint64_t& minima,
                                                     std::uint64_t& maxima)
{
    std::uint64_t down = 0, up = 0;
    for (int q = 0; q < count; q += 4) {
        const __m256d here = _mm256_loadu_pd(x + m + q);
        const __m256d next = _mm256_loadu_pd(x + m + q + 1);
        down |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(here, next, _CMP_GE_OQ))) << q;
        up |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(here, next, _CMP_LE_OQ))) << q;
    }
    // The pairs ending at each sample: the one before x[m] in bit 0.
    const std::uint64_t downTo = (down << 1) | static_cast<std::uint64_t>(x[m - 1] >= x[m]);
    const std::uint64_t upTo = (up << 1) | static_cast<std::uint64_t>(x[m - 1] <= x[m]);
    const std::uint64_t flat = downTo & upTo & down & up;
    minima = downTo & up & ~flat;
    maxima = upTo & down & ~flat;
}
#endif

} // namespace

__attribute__((flatten)) VX_VECTOR_CLONES_AVX2 void Epocher::detectExtrema(int c)
{
    int& last = m_lastType[static_cast<size_t>(c)];
    const double* x = rowsOf(c);
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#else
    const bool avx2 = false;
#endif
    // The turning points of 64 samples at a time, then in order: a minimum only after a
    // maximum (or at the start), a maximum only after a minimum. A sample is a minimum or a
    // maximum, never both: each is written behind the kept ones and kept when its type is not the
    // last one's, without a branch on it. There is one at most per sample looked at: m_extrema
    // holds room for a cycle's.
    Extremum* out = m_extrema.data();
    const int zero = m_rowZero;
    size_t kept = 0;
    for (int m = m_L - m_spc - 1; m <= m_L - 2; m += 64) {
        const int count = std::min(64, m_L - 1 - m);
        std::uint64_t minima, maxima;
        if (avx2 && count % 4 == 0)
            turningBitsAvx2(x, m, count, minima, maxima);
        else
            turningBits(x, m, count, minima, maxima);
        std::uint64_t any = minima | maxima;
        while (any != 0) {
            const int q = __builtin_ctzll(any);
            any &= any - 1;
            const int type = 1 - 2 * static_cast<int>((minima >> q) & 1);
            // Written field by field in place: a copy of a record built on the stack would read
            // its padded words back before their stores have left.
            Extremum& e = out[kept];
            e.index = zero + m + q;
            e.value = x[m + q];
            e.type = type;
            kept += type != last ? 1 : 0;
            last = type;
        }
    }
    m_extremaCount = kept;
}

VX_VECTOR_CLONES_AVX2 int Epocher::buildBaseWaveLists(int c)
{
    // A minimum is a trough of polarity 0 and a peak of polarity 1 (whose values are negated), a
    // maximum the other way round. Per polarity: a trough closes the wave from the last trough
    // over the last peak; a peak counts after a trough only. The pending points are kept in
    // locals while the extrema are gone through, and stored after.
    const auto at = static_cast<size_t>(c);
    WavePoint T0 = m_pendingTrough[0][at], P0 = m_pendingPeak[0][at];
    WavePoint T1 = m_pendingTrough[1][at], P1 = m_pendingPeak[1][at];
    std::vector<BaseWave>& list0 = m_kept[0][at];
    std::vector<BaseWave>& list1 = m_kept[1][at];
    int failed = -1;
    // A trough of a polarity whose trough is set and peak is not: the list is left as it is.
    const auto trough = [&](std::vector<BaseWave>& list, WavePoint& T, const WavePoint& P, const WavePoint& e) {
        if (T.isSet()) {
            if (!P.isSet())
                return false;
            BaseWave& w = list.emplace_back();
            w.start = T;
            w.peak = P;
            w.end = e;
        }
        T = e;
        return true;
    };
    const Extremum* extrema = m_extrema.data();
    const size_t count = m_extremaCount;
    for (size_t i = 0; i < count; ++i) {
        const Extremum& ex = extrema[i];
        const WavePoint up{ex.index, ex.value};
        const WavePoint down{ex.index, -1.0 * ex.value};
        if (ex.type != 1) {
            if (!trough(list0, T0, P0, up)) {
                failed = 0;
                break;
            }
            if (T1.isSet())
                P1 = down;
        } else {
            if (!trough(list1, T1, P1, down)) {
                failed = 1;
                break;
            }
            if (T0.isSet())
                P0 = up;
        }
    }
    m_pendingTrough[0][at] = T0;
    m_pendingPeak[0][at] = P0;
    m_pendingTrough[1][at] = T1;
    m_pendingPeak[1][at] = P1;
    if (failed >= 0) {
        m_checked[failed][at] = 0;
        qCritical().noquote() << "Error in module " + name
                + ": (not the very first) min point without preceding max point met.";
        return -1;
    }
    return 0;
}

void Epocher::computeAmplitudeThreshold(int j, int m, double& scale, double& base, double& threshold, double& highest)
{
    // The values are samples, floats widened: they are taken as the floats they were, and
    // counted in float comparisons. m_floats (m_values) has room for the 2 L + 1 values of the
    // longest window.
    float* f = m_floats.data();
    const BaseWave* wave = m_work.data();
    f[0] = static_cast<float>(wave[j].start.value);
    int n = 1;
    for (int k = j; k <= m; ++k) {
        f[n++] = static_cast<float>(wave[k].peak.value);
        f[n++] = static_cast<float>(wave[k].end.value);
    }
    const int lo = std::max(1, static_cast<int>(std::floor(0.2 * n)));
    const int hi = std::max(3, static_cast<int>(std::floor(0.8 * n)));
    // Three order statistics of the values: ranks min(hi, n) and lo, and the largest, found on the
    // floats (counted; a long list partitioned first). Those of a list with a NaN are selected on
    // the doubles: of a short one in one selection, else the upper rank first; the lower one is
    // then among the values before it, the largest after it.
    const size_t upper = static_cast<size_t>(std::min(hi, n) - 1);
    const size_t lower = static_cast<size_t>(lo - 1);
    double atUpper, atLower;
    const size_t ranks[3] = {std::min(lower, upper), upper, static_cast<size_t>(n - 1)};
    double values[3];
    bool found = static_cast<size_t>(n) <= countedFloatLimit()
        ? countedOrderStatistics(f, static_cast<size_t>(n), ranks, 3, values)
        : orderStatistics(f, static_cast<size_t>(n), ranks, 3, values);
    double* v = m_values.data();
    if (!found)
        std::copy(f, f + n, v);
    if (!found && n <= static_cast<int>(kRankSortLimit)) {
        orderStatistics(v, static_cast<size_t>(n), ranks, 3, values);
        found = true;
    }
    if (found) {
        atUpper = values[1];
        highest = values[2];
        atLower = lower < upper ? values[0] : atUpper;
    } else {
        atUpper = orderStatistic(v, static_cast<size_t>(n), upper);
        highest = upper + 1 < static_cast<size_t>(n) ? *std::max_element(v + upper + 1, v + n) : atUpper;
        atLower = lower < upper ? orderStatistic(v, upper, lower) : atUpper;
    }
    scale = std::max(m_dynMin, m_aas * std::fabs(atLower - atUpper));
    base = std::max(m_work[static_cast<size_t>(j)].start.value, m_work[static_cast<size_t>(m)].end.value);
    threshold = base + scale;
}

VX_VECTOR_CLONES_AVX2 void Epocher::findSegmentWindows(int checked)
{
    m_candidates.clear();
    m_lastWindowEnd = -1;
    const int n = static_cast<int>(m_work.size());
    // The first checked waves end less than the longest window after wave 0's start: no window
    // closes at them.
    int i = std::max(1, checked);
    for (;;) {
        int j = m_lastWindowEnd + 1;
        if (i >= n)
            return;
        bool evaluated = false;
        for (;;) {
            while (j < n - 1) {
                if (m_work[static_cast<size_t>(i)].end.index - m_work[static_cast<size_t>(j)].start.index < m_maxLen)
                    break;
                // The first lowest end trough, its value kept at hand rather than loaded again.
                int m = j;
                double lowest = m_work[static_cast<size_t>(j)].end.value;
                for (int k = j + 1; k <= i; ++k) {
                    const double end = m_work[static_cast<size_t>(k)].end.value;
                    if (end < lowest) {
                        lowest = end;
                        m = k;
                    }
                }
                m_lastWindowEnd = m;
                if (m_work[static_cast<size_t>(m)].end.index - m_work[static_cast<size_t>(j)].start.index >= m_minLen) {
                    evaluateWindow(j, m);
                    evaluated = true;
                    break;
                }
                j = m + 1;
            }
            if (evaluated)
                break;
            ++i;
            if (i >= n)
                return;
        }
    }
}

// The threshold and the grows (about ten a window) are inlined here.
__attribute__((flatten)) VX_VECTOR_CLONES_AVX2 void Epocher::evaluateWindow(int j, int m)
{
    double scale = 0, base = 0, threshold = 0, highest = 0;
    computeAmplitudeThreshold(j, m, scale, base, threshold, highest);
    if (highest < threshold)
        return;
    for (int k = j; k <= m; ++k) {
        if (m_work[static_cast<size_t>(k)].peak.value < threshold)
            continue;
        Candidate c;
        if (!growCandidateWave(k, m, scale, base, c))
            continue;
        const bool known = std::any_of(m_candidates.begin(), m_candidates.end(),
                                       [&](const Candidate& o) { return o.first == c.first && o.last == c.last; });
        if (!known)
            m_candidates.push_back(c);
    }
}

bool Epocher::growCandidateWave(int k, int m, double S, double B, Candidate& out)
{
    const std::vector<BaseWave>& W = m_work;
    const WavePoint P = W[static_cast<size_t>(k)].peak;
    WavePoint a = W[static_cast<size_t>(k)].start;
    WavePoint b = W[static_cast<size_t>(k)].end;
    int first = k, last = k;
    int leftNext = k - 1, rightNext = k + 1;
    bool left = a.value > b.value;
    bool leftOpen = true, rightOpen = true;
    auto amplitude = [&](const WavePoint& x, const WavePoint& y, const WavePoint& peak) {
        return std::min(std::fabs(x.value - peak.value), std::fabs(y.value - peak.value));
    };
    // A wave high and long enough takes in no neighbour: the growth ends there.
    while (amplitude(a, b, P) < S || b.index - a.index < m_minLen) {
        if (leftNext < 0)
            leftOpen = false;
        if (rightNext > m)
            rightOpen = false;
        if (!leftOpen && !rightOpen)
            break;
        if (left ? !leftOpen : !rightOpen) {
            left = !left;
            continue;
        }
        const BaseWave& N = W[static_cast<size_t>(left ? leftNext : rightNext)];
        if (P.value > N.peak.value) {
            if (left) {
                a = N.start;
                first = leftNext--;
            } else {
                b = N.end;
                last = rightNext++;
            }
            left = a.value > b.value && leftOpen;
        } else if (left) {
            leftOpen = false;
            left = false;
            if (a.value > b.value)
                rightOpen = false;
        } else {
            rightOpen = false;
            left = true;
            if (a.value <= b.value)
                leftOpen = false;
        }
    }
    const double A = amplitude(a, b, P);
    if (A < S)
        return false;

    // Refinement towards farther troughs below the slope lines through the grown troughs.
    const double T = (b.index - a.index) / m_fs200;
    const double sigma = kSlopeFactor * A / T;
    auto t = [&](int index) { return (index - m_rowZero + 1) / m_fs200; };
    // Q's offset (x, y) from the foot of its perpendicular on the line through (t0, v0) with
    // direction (dt, dv), the foot's time cut to a whole number; false when Q is not below the
    // line. Its distance is hypot(x, y) (never 0: y exceeds the tolerance).
    auto below = [&](double t0, double v0, double dt, double dv, const WavePoint& Q, double& x, double& y) {
        const double qt = t(Q.index);
        const double u = ((qt - t0) * dt + (Q.value - v0) * dv) / (dt * dt + dv * dv);
        const double xt = std::floor(t0 + u * dt);
        const double xv = v0 + u * dv;
        if (!(xv - Q.value > kTolerance))
            return false;
        x = xt - qt;
        y = xv - Q.value;
        return true;
    };
    WavePoint a2 = a, b2 = b, P2 = P;
    int bestLeft = -1, bestRight = -1;
    if (T > 0 && sigma > 0) {
        // Mostly the next trough is beyond reach already: the searches start only when it is not.
        // The farthest trough below the line is kept by its offset: the first one found, then one
        // farther than it.
        double bestX = 0.0, bestY = 0.0;
        const double reach = std::fabs(a.value - B) / sigma;
        if (first > 0 && !beyondReach(a.index - W[static_cast<size_t>(first - 1)].start.index, reach)) {
            for (int w = first - 1; w >= 0; --w) {
                const WavePoint& Q = W[static_cast<size_t>(w)].start;
                if (beyondReach(a.index - Q.index, reach))
                    break;
                double x, y;
                if (below(t(a.index), a.value, -T, -kSlopeFactor * A, Q, x, y)
                    && (bestLeft < 0 || fartherThan(x, y, bestX, bestY))) {
                    bestX = x;
                    bestY = y;
                    bestLeft = w;
                }
            }
        }
        if (bestLeft >= 0) {
            a2 = W[static_cast<size_t>(bestLeft)].start;
            if (!(P.value > W[static_cast<size_t>(bestLeft)].peak.value))
                P2 = W[static_cast<size_t>(bestLeft)].peak;
        }
        const double rreach = std::fabs(b.value - B) / sigma;
        if (last < m && !beyondReach(W[static_cast<size_t>(last + 1)].end.index - b.index, rreach)) {
            for (int w = last + 1; w <= m; ++w) {
                const WavePoint& Q = W[static_cast<size_t>(w)].end;
                if (beyondReach(Q.index - b.index, rreach))
                    break;
                double x, y;
                if (below(t(b.index), b.value, T, -kSlopeFactor * A, Q, x, y)
                    && (bestRight < 0 || fartherThan(x, y, bestX, bestY))) {
                    bestX = x;
                    bestY = y;
                    bestRight = w;
                }
            }
        }
        if (bestRight >= 0) {
            b2 = W[static_cast<size_t>(bestRight)].end;
            if (!(P2.value > W[static_cast<size_t>(bestRight)].peak.value))
                P2 = W[static_cast<size_t>(bestRight)].peak;
        }
    }
    out.centre = k;
    if ((bestLeft >= 0 || bestRight >= 0) && amplitude(a2, b2, P2) > A) {
        out.a = a2;
        out.b = b2;
        out.P = P2;
        out.first = bestLeft >= 0 ? bestLeft : first;
        out.last = bestRight >= 0 ? bestRight : last;
    } else {
        out.a = a;
        out.b = b;
        out.P = P;
        out.first = first;
        out.last = last;
    }
    const int length = out.b.index - out.a.index;
    return m_minLen < length && length < m_maxLen;
}

namespace {

// std::min and std::max of doubles (the same answers, NaN and signed zeros included) without a
// branch on the values.
inline double minOf(double x, double y)
{
#if defined(__x86_64__) && defined(__GNUC__)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(y), _mm_set_sd(x)));
#else
    return std::min(x, y);
#endif
}

inline double maxOf(double x, double y)
{
#if defined(__x86_64__) && defined(__GNUC__)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(y), _mm_set_sd(x)));
#else
    return std::max(x, y);
#endif
}

// The base line of a candidate's area fraction: start + (i - startIndex) * slope at sample i.
struct AreaLine
{
    double start;
    int startIndex;
    double slope;
    double at(int i) const { return start + (i - startIndex) * slope; }
};

// Adds the terms of the samples from i towards stop (stop included; upwards, or downwards when
// kDown) one by one in that order: d the distances, and with kClip n the clipped ones.
template <bool kClip, bool kDown, typename Rows>
__attribute__((always_inline)) inline void addAreaTerms(const Rows& s, int i, int stop, const AreaLine& line,
                                                        double lambda, double& d, double& n)
{
    for (; kDown ? i >= stop : i <= stop; kDown ? --i : ++i) {
        const double si = s[static_cast<size_t>(i)];
        d += std::fabs(si - line.at(i));
        if constexpr (kClip)
            n += maxOf(0.0, minOf(lambda, si) - line.at(i));
    }
}

} // namespace

VX_VECTOR_CLONES_AVX2 double Epocher::computeAreaFraction(const Candidate& c, const PolarityRows& s) const
{
    const BaseWave& F = m_work[static_cast<size_t>(c.first)];
    const BaseWave& K = m_work[static_cast<size_t>(c.centre)];
    const BaseWave& Lw = m_work[static_cast<size_t>(c.last)];
    const int span = Lw.end.index - F.start.index;
    const double slope = span != 0 ? (Lw.end.value - F.start.value) / span : 0.0;
    // Rows of s: the waves' positions less m_rowZero.
    const int zero = m_rowZero;
    const AreaLine line{F.start.value, F.start.index - zero, slope};
    // The sums stay in registers: the stretches between boundaries are a few samples each.
    double N = 0.0, unused = 0.0;
    addAreaTerms<false, false>(s, K.start.index - zero, K.end.index - zero, line, 0.0, N, unused);
    double D = N;
    int beta = K.start.index - zero;
    for (int w = c.centre - 1; w >= c.first; --w) {
        const double lambda = s[static_cast<size_t>(beta)];
        const BaseWave& bw = m_work[static_cast<size_t>(w)];
        if (lambda > bw.start.value) {
            addAreaTerms<true, true>(s, beta - 1, bw.start.index - zero, line, lambda, D, N);
            beta = bw.start.index - zero;
        }
    }
    int gamma = K.end.index - zero;
    for (int w = c.centre + 1; w <= c.last; ++w) {
        const double lambda = s[static_cast<size_t>(gamma)];
        const BaseWave& bw = m_work[static_cast<size_t>(w)];
        if (lambda > bw.end.value) {
            addAreaTerms<true, false>(s, gamma + 1, bw.end.index - zero, line, lambda, D, N);
            gamma = bw.end.index - zero;
        }
    }
    return N / D;
}

bool Epocher::fartherThan(double x, double y, double bx, double by)
{
    // The sums of squares lie within 2^-51 of the exact ones (far from overflow and underflow),
    // hypot within an ulp of the exact root: sums more than 2^-40 apart order both roots and
    // hypot's results alike. Closer ones (and NaNs or infinities) are left to hypot.
    constexpr double kLowest = 0x1p-900, kHighest = 0x1p900, kMargin = 0x1p-40;
    const double s = x * x + y * y;
    const double b = bx * bx + by * by;
    if (s > kLowest && s < kHighest && b > kLowest && b < kHighest) {
        if (s > b * (1.0 + kMargin))
            return true;
        if (s < b * (1.0 - kMargin))
            return false;
    }
    return std::hypot(x, y) > std::hypot(bx, by);
}

bool Epocher::beyondReach(int distance, double reach)
{
    // For a whole distance, distance > ceil(reach) exactly when distance - 1 >= reach.
    return static_cast<double>(distance) - 1.0 >= reach;
}

double Epocher::lineLength(const std::vector<double>& s, int u, int w, int v, int step)
{
    return lineLength(s.data(), u, w, v, step);
}

namespace {

// Epocher::lineLength over rows read through s[i].
template <typename Rows>
__attribute__((always_inline)) inline double lineLengthOf(const Rows& s, int u, int w, int v, int step)
{
    auto at = [&s](int i) { return s[static_cast<size_t>(i)]; };
    // The value at i is kept from the step that reached it.
    double sum = 0.0;
    int i = u;
    double here = at(u);
    for (;;) {
        const int next = i + step;
        if (i < v && v < next) {
            const double peak = at(v);
            if (next > w) {
                sum += std::fabs(here - peak);
                i = v;
                here = peak;
            } else {
                const double there = at(next);
                sum += std::fabs(here - peak) + std::fabs(peak - there);
                i = next;
                here = there;
            }
        } else {
            if (next > w)
                break;
            const double there = at(next);
            sum += std::fabs(here - there);
            i = next;
            here = there;
        }
    }
    if (i < w)
        sum += std::fabs(here - at(w));
    return sum;
}

} // namespace

double Epocher::lineLength(const double* s, int u, int w, int v, int step)
{
    return lineLengthOf(s, u, w, v, step);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Bit q: s[i + q] with the sign bits of sign flipped <= level (never for a NaN).
__attribute__((target("avx2"))) inline unsigned atOrBelowAvx2(const double* s, int i, __m256d sign, __m256d level)
{
    const __m256d x = _mm256_xor_pd(_mm256_loadu_pd(s + i), sign);
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(x, level, _CMP_LE_OQ)));
}

__attribute__((target("avx2"))) int lastAtOrBelowAvx2(const double* s, double sign, int from, int to, double level)
{
    const __m256d l = _mm256_set1_pd(level);
    const __m256d flip = _mm256_set1_pd(sign);
    int i = to;
    for (; i - from >= 4; i -= 4) {
        const unsigned lanes = atOrBelowAvx2(s, i - 4, flip, l);
        if (lanes != 0)
            return i - 4 + (31 - __builtin_clz(lanes));
    }
    for (--i; i >= from; --i)
        if (flipped(s[i], sign) <= level)
            return i;
    return -1;
}

__attribute__((target("avx2"))) int firstAtOrBelowAvx2(const double* s, double sign, int from, int to, double level)
{
    const __m256d l = _mm256_set1_pd(level);
    const __m256d flip = _mm256_set1_pd(sign);
    int i = from;
    for (; to - i >= 4; i += 4) {
        const unsigned lanes = atOrBelowAvx2(s, i, flip, l);
        if (lanes != 0)
            return i + __builtin_ctz(lanes);
    }
    for (; i < to; ++i)
        if (flipped(s[i], sign) <= level)
            return i;
    return -1;
}
#endif

// The last (first) i in [from, to) with s[i] (its sign flipped by that of sign) <= level, -1 for
// none.
int lastAtOrBelow(const double* s, double sign, int from, int to, double level)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return lastAtOrBelowAvx2(s, sign, from, to, level);
#endif
    for (int i = to - 1; i >= from; --i)
        if (flipped(s[i], sign) <= level)
            return i;
    return -1;
}

int firstAtOrBelow(const double* s, double sign, int from, int to, double level)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return firstAtOrBelowAvx2(s, sign, from, to, level);
#endif
    for (int i = from; i < to; ++i)
        if (flipped(s[i], sign) <= level)
            return i;
    return -1;
}

// Empties every list and text of a record, keeping the storage of its lists.
void emptyFields(VigilarSeg& seg)
{
    VigilarSeg::forEachNumberList([&](auto list) { (seg.*decltype(list)::value).clear(); });
    for (QString* text : {&seg.ACNS_MT1, &seg.ACNS_MT2, &seg.ACNS_MOD_FREQ, &seg.Orientation})
        if (!text->isEmpty())
            text->clear();
    seg.RawEEGofSpike.clear();
    seg.VaziVOZofSpike.clear();
}

} // namespace

__attribute__((flatten)) VX_VECTOR_CLONES_AVX2 void Epocher::emitSegments(int c, int p)
{
    const PolarityRows s{rowsOf(c), p == 0 ? 0.0 : -0.0};
    const int zero = m_rowZero;
    for (const Candidate& cand : m_candidates) {
        // At the rows of s.
        const WavePoint a{cand.a.index - zero, cand.a.value};
        const WavePoint b{cand.b.index - zero, cand.b.value};
        const WavePoint P{cand.P.index - zero, cand.P.value};
        const double A0 = std::min(std::fabs(a.value - P.value), std::fabs(b.value - P.value));
        const double level = std::max(a.value, b.value) + A0 * kNarrowing / 100.0;
        // The samples nearest the peak at or below the level, four compared at a time.
        WavePoint ns = a, ne = b;
        const int before = lastAtOrBelow(s.rows, s.sign, a.index, P.index, level);
        if (before >= 0)
            ns = WavePoint{before, s[static_cast<size_t>(before)]};
        const int after = firstAtOrBelow(s.rows, s.sign, P.index + 1, b.index + 1, level);
        if (after >= 0)
            ne = WavePoint{after, s[static_cast<size_t>(after)]};
        if (ne.index - ns.index < m_minLen)
            continue;
        const double f = m_fs / (b.index - a.index);
        const double F = computeAreaFraction(cand, s);
        const double e = f > 4.0 ? std::min(0.1, 1.0 - m_afLimit) : 0.0;
        if (!(F - (m_afLimit + e) > kTolerance))
            continue;
        const int u = m_work[static_cast<size_t>(cand.first)].start.index - zero;
        const int v = m_work[static_cast<size_t>(cand.centre)].peak.index - zero;
        const int w = m_work[static_cast<size_t>(cand.last)].end.index - zero;
        const double lambda = lineLengthOf(s, u, w, v, m_step);
        const double R = (std::fabs(s[static_cast<size_t>(v)] - s[static_cast<size_t>(u)])
                          + std::fabs(s[static_cast<size_t>(w)] - s[static_cast<size_t>(v)]))
            / lambda;
        if (!(lambda > 0) || !(R - m_llLimit > kTolerance))
            continue;
        // Filled in place over a kept record's storage: every field is set or emptied.
        VigilarSeg& seg = segmentrecords::append(m_outgoing);
        emptyFields(seg);
        const auto spc = static_cast<std::uint32_t>(m_spc);
        seg.Begin = s_Cyple{m_cycle, ns.index + 1 + m_baseOffset, spc};
        seg.End = s_Cyple{m_cycle, ne.index + 1 + m_baseOffset, spc};
        seg.Id.assign(1, static_cast<double>(m_idCounter++));
        seg.channels.assign(1, static_cast<double>(c + 1));
        seg.Amplitude.assign(1, std::min(std::fabs(ne.value - P.value), std::fabs(ns.value - P.value)));
    }
}

int Epocher::cyclic()
{
    VX_TRACE().noquote() << m_head + ": cyclic() begins. (cycle=" + QString::number(cylceCounter) + ")";
    ++m_cycle;
    if (m_calculated) {
        // The window moves on by a cycle; its rows that slid in are converted by the next calculate().
        m_validRows = std::max(0, m_validRows - m_spc);
        for (int& row : m_unreliableRow)
            row = row >= m_spc ? row - m_spc : -1;
        m_rowsBegin += static_cast<size_t>(m_spc);
        if (m_rowsBegin + static_cast<size_t>(m_L) > m_rowsCapacity) {
            const size_t valid = static_cast<size_t>(m_validRows);
            for (size_t run = 0; run < static_cast<size_t>(m_channels); ++run) {
                double* start = m_rows.data() + run * m_rowsCapacity;
                std::copy(start + m_rowsBegin, start + m_rowsBegin + valid, start);
            }
            m_rowsBegin = 0;
        }
        // The rows move back by a cycle, the waves' positions stay: they are the rows plus
        // m_rowZero. Points before the first row are gone.
        m_rowZero += m_spc;
        const int zero = m_rowZero;
        auto back = [zero](WavePoint& w) {
            if (w.index < zero)
                w = WavePoint();
        };
        for (int p = 0; p < 2; ++p) {
            for (int c = 0; c < m_channels; ++c) {
                back(m_pendingTrough[p][static_cast<size_t>(c)]);
                back(m_pendingPeak[p][static_cast<size_t>(c)]);
                std::vector<BaseWave>& list = m_kept[p][static_cast<size_t>(c)];
                const auto firstKept = std::find_if(list.begin(), list.end(),
                                                    [zero](const BaseWave& w) { return w.start.index >= zero; });
                int& checked = m_checked[p][static_cast<size_t>(c)];
                checked = std::max(0, checked - static_cast<int>(firstKept - list.begin()));
                list.erase(list.begin(), firstKept);
            }
        }
        if (m_rowZero >= kRowZeroLimit) {
            // Taken back to the rows before the positions could grow out of an int.
            auto toRows = [zero](WavePoint& w) {
                if (w.isSet())
                    w.index -= zero;
            };
            for (int p = 0; p < 2; ++p) {
                for (int c = 0; c < m_channels; ++c) {
                    toRows(m_pendingTrough[p][static_cast<size_t>(c)]);
                    toRows(m_pendingPeak[p][static_cast<size_t>(c)]);
                    for (BaseWave& w : m_kept[p][static_cast<size_t>(c)]) {
                        w.start.index -= zero;
                        w.peak.index -= zero;
                        w.end.index -= zero;
                    }
                }
            }
            m_rowZero = 0;
        }
    }
    VX_TRACE().noquote() << m_head + ": cyclic() ends.";
    return 0;
}

void Epocher::resetState()
{
    m_cycle = 0;
    m_rowZero = 0;
    m_baseOffset = 0.0;
    m_idCounter = 1;
    m_calculated = false;
    m_timeSum = 0.0;
    m_lastWindowEnd = -1;
}

int Epocher::cleanUp()
{
    const QString head = QStringLiteral("Module ") + name;
    qDebug().noquote() << head + ": cleanUp() start";
    for (int p = 0; p < 2; ++p) {
        m_pendingTrough[p].clear();
        m_pendingPeak[p].clear();
        m_kept[p].clear();
        m_checked[p].clear();
    }
    m_work.clear();
    m_candidates.clear();
    m_values.clear();
    m_floats.clear();
    m_extrema.clear();
    m_extremaCount = 0;
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_unreliableRow.clear();
    m_validRows = 0;
    m_rowsBegin = 0;
    m_lastType.clear();
    m_outgoing.clear();
    resetState();
    qDebug().noquote() << head + ": cleanUp() end OK";
    return 0;
}
