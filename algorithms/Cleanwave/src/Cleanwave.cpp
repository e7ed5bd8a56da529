/*
 * Judges segments by the signals around them and sends on those that are no artefact. init() turns
 * the times of the input's parameter block into sample counts and sizes two sliding signal
 * windows; calculate() lets segmentBuffer() release the segments whose surroundings have arrived
 * and asks keepSegment() about each. cyclic() then moves the time marks one cycle on, so that
 * positions keep pointing into the moving windows. The sums and extremes behind the verdict have
 * scalar, SSE2 and AVX2 paths, which must agree so that the verdict does not depend on the
 * processor.
 */
#include <cleanwave/Cleanwave.h>

#include <mkl_orv/mkl_orv.h>
#include <quilloncommon/ModuleSetup.h>
#include <quilloncommon/QuillonCommon.h>

#include <flowbase/Trace.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Says only that the compiler can build AVX2 code, function by function through the target
// attribute. Whether the processor can run it is asked at run time in wideFlag(), so such a
// function must be called only behind that flag.
#define CLEANWAVE_AVX2 1
#endif

namespace {

// Whole sample counts that an int holds.
bool usable(double v)
{
    // NaN and infinity fail as well. The limit of 1e9 leaves room for sums of two such values: 2e9
    // is still below the int maximum of 2147483647, which keepSegment() relies on for b + e and e
    // + m_Nw.
    return std::isfinite(v) && std::fabs(v) < 1e9;
}

#if defined(CLEANWAVE_AVX2)
bool& wideFlag()
{
    // Set from the processor on first use and handed out by reference, so that setWideSums() can
    // change it.
    static bool wide = __builtin_cpu_supports("avx2");
    return wide;
}

// extremesOf's lanes eight at a time from x[0], folded into four; returns where it stopped.
__attribute__((target("avx2"))) int extremeLanesAvx2(const float* x, int n, __m128& vhi, __m128& vlo)
{
    // The infinities are neutral: the first real sample replaces them, and a lane that sees only
    // NaN keeps them.
    __m256 hi = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256 lo = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        // The order of operands matters: with a NaN in v the second operand, the extreme so far,
        // is the result.
        hi = _mm256_max_ps(v, hi);
        lo = _mm256_min_ps(v, lo);
    }
    // Folds lanes 4 to 7 onto lanes 0 to 3. The order is free here, since the lanes themselves
    // never hold a NaN.
    vhi = _mm_max_ps(_mm256_castps256_ps128(hi), _mm256_extractf128_ps(hi, 1));
    vlo = _mm_min_ps(_mm256_castps256_ps128(lo), _mm256_extractf128_ps(lo, 1));
    return i;
}
#endif

// Largest and smallest of x[0 .. n - 1], NaN skipped, bounded by -/+ the largest double (the
// bounds when no value is left): what taking std::max and std::min over the values converted
// to double in order gives, up to the sign of a zero.
void extremesOf(const float* x, int n, double& mx, double& mn)
{
    float hi = -std::numeric_limits<float>::infinity();
    float lo = std::numeric_limits<float>::infinity();
    int i = 0;
#if defined(__SSE2__)
    // maxps/minps give their second operand when either is NaN: a NaN sample leaves the lane.
    __m128 vhi = _mm_set1_ps(hi);
    __m128 vlo = _mm_set1_ps(lo);
#if defined(CLEANWAVE_AVX2)
    // For n = 23 the wide loop takes samples 0 to 15, the loop of four 16 to 19 and the scalar
    // loop 20 to 22. Each goes on from the index and lanes the one before it left.
    if (wideFlag() && n >= 8)
        i = extremeLanesAvx2(x, n, vhi, vlo);
#endif
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        vhi = _mm_max_ps(v, vhi);
        vlo = _mm_min_ps(v, vlo);
    }
    alignas(16) float h[4];
    alignas(16) float l[4];
    _mm_store_ps(h, vhi);
    _mm_store_ps(l, vlo);
    for (int k = 0; k < 4; ++k) {
        hi = std::max(hi, h[k]);
        lo = std::min(lo, l[k]);
    }
#endif
    // The running extreme stands first on purpose: std::max(hi, NaN) compares false and gives hi,
    // so NaN is skipped as in the lanes.
    for (; i < n; ++i) {
        hi = std::max(hi, x[i]);
        lo = std::min(lo, x[i]);
    }
    // For n = 0 this leaves mx at the lowest and mn at the highest double. In keepSegment() an
    // empty side then gives a hugely negative swing against finite samples and can't condemn a
    // segment.
    mx = std::max(-std::numeric_limits<double>::max(), static_cast<double>(hi));
    mn = std::min(std::numeric_limits<double>::max(), static_cast<double>(lo));
}

#if defined(CLEANWAVE_AVX2)
// The first n terms of the three sums, a lane each: four samples of each range are turned
// into four vectors of one sample per range, each squared and added to its lane in order.
__attribute__((target("avx2"))) void threeSumsAvx2(const float* const p[3], int n, double sums[3])
{
    // _mm256_set_pd() takes the highest lane first, so range 0 lies in lane 0. The fourth lane
    // only ever adds zeros.
    __m256d acc = _mm256_set_pd(0.0, sums[2], sums[1], sums[0]);
    const __m128 zero = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(p[0] + i);
        const __m128 b = _mm_loadu_ps(p[1] + i);
        const __m128 c = _mm_loadu_ps(p[2] + i);
        const __m128 ab01 = _mm_unpacklo_ps(a, b); // a0 b0 a1 b1
        const __m128 c01 = _mm_unpacklo_ps(c, zero); // c0 0 c1 0
        const __m128 ab23 = _mm_unpackhi_ps(a, b);
        const __m128 c23 = _mm_unpackhi_ps(c, zero);
        const __m256d d0 = _mm256_cvtps_pd(_mm_movelh_ps(ab01, c01)); // a0 b0 c0 0
        // movehl takes the upper half of its second operand first, so the swapped arguments give
        // a1 b1 c1 0.
        const __m256d d1 = _mm256_cvtps_pd(_mm_movehl_ps(c01, ab01));
        const __m256d d2 = _mm256_cvtps_pd(_mm_movelh_ps(ab23, c23));
        const __m256d d3 = _mm256_cvtps_pd(_mm_movehl_ps(c23, ab23));
        // Each lane adds its squares one at a time in sample order. A float squared is exact in
        // double, so only the additions round, and keeping their order gives the same sum as the
        // scalar loop.
        acc = _mm256_add_pd(acc, _mm256_mul_pd(d0, d0));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(d1, d1));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(d2, d2));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(d3, d3));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, acc);
    // Up to three samples are left; they go on from the lane values, so the order of additions
    // isn't broken.
    for (; i < n; ++i)
        for (int r = 0; r < 3; ++r)
            lanes[r] += static_cast<double>(p[r][i]) * p[r][i];
    for (int r = 0; r < 3; ++r)
        sums[r] = lanes[r];
}
#endif

#if defined(CLEANWAVE_AVX2)
// twoSums' steps with two samples of each range widened at once; returns where it stopped.
__attribute__((target("avx2"))) int twoSumsAvx2(const float* x, const float* y, int i, int n, __m128d& acc)
{
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(x + i);
        const __m128 b = _mm_loadu_ps(y + i);
        const __m256d lo = _mm256_cvtps_pd(_mm_unpacklo_ps(a, b)); // x0 y0 x1 y1
        const __m256d hi = _mm256_cvtps_pd(_mm_unpackhi_ps(a, b));
        const __m256d qlo = _mm256_mul_pd(lo, lo);
        const __m256d qhi = _mm256_mul_pd(hi, hi);
        // The low half holds the squares of sample i, the high half those of i + 1. They are added
        // one after the other: adding the halves to each other first would round differently.
        acc = _mm_add_pd(acc, _mm256_castpd256_pd128(qlo));
        acc = _mm_add_pd(acc, _mm256_extractf128_pd(qlo, 1));
        acc = _mm_add_pd(acc, _mm256_castpd256_pd128(qhi));
        acc = _mm_add_pd(acc, _mm256_extractf128_pd(qhi, 1));
    }
    return i;
}
#endif

// sums[0] and sums[1] go on with the terms from `from` to n of x and y, a lane each.
void twoSums(const float* x, const float* y, int from, int n, double sums[2])
{
    int i = from;
#if defined(__SSE2__)
    // Starts from the sums so far instead of zero, since the caller has already added the samples
    // before from.
    __m128d acc = _mm_set_pd(sums[1], sums[0]);
#if defined(CLEANWAVE_AVX2)
    if (wideFlag())
        i = twoSumsAvx2(x, y, i, n, acc);
#endif
    // After the AVX2 step fewer than four samples remain, so this loop does work only when that
    // step was skipped.
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(x + i);
        const __m128 b = _mm_loadu_ps(y + i);
        const __m128 lo = _mm_unpacklo_ps(a, b); // x0 y0 x1 y1
        const __m128 hi = _mm_unpackhi_ps(a, b);
        const __m128d d0 = _mm_cvtps_pd(lo);
        // _mm_cvtps_pd() converts just the two lower floats, so x1 y1 are moved down first.
        const __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(lo, lo));
        const __m128d d2 = _mm_cvtps_pd(hi);
        const __m128d d3 = _mm_cvtps_pd(_mm_movehl_ps(hi, hi));
        acc = _mm_add_pd(acc, _mm_mul_pd(d0, d0));
        acc = _mm_add_pd(acc, _mm_mul_pd(d1, d1));
        acc = _mm_add_pd(acc, _mm_mul_pd(d2, d2));
        acc = _mm_add_pd(acc, _mm_mul_pd(d3, d3));
    }
    sums[0] = _mm_cvtsd_f64(acc);
    sums[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc));
#endif
    // Takes the last samples, or all of them from `from` on when there is no SSE2.
    for (; i < n; ++i) {
        sums[0] += static_cast<double>(x[i]) * x[i];
        sums[1] += static_cast<double>(y[i]) * y[i];
    }
}

} // namespace

namespace cleanwave {

bool wideSums()
{
#if defined(CLEANWAVE_AVX2)
    return wideFlag();
#else
    return false;
#endif
}

void setWideSums(bool wide)
{
#if defined(CLEANWAVE_AVX2)
    // A request for the wide path is ignored on a processor without AVX2, so wideSums() may still
    // be false after setWideSums(true).
    wideFlag() = wide && __builtin_cpu_supports("avx2");
#else
    (void)wide;
#endif
}

void squareSums(const float* const p[3], const int count[3], double sums[3])
{
    sums[0] = sums[1] = sums[2] = 0.0;
    // Three stages: what all ranges share, then what ranges 0 and 2 still share, then single
    // rests. With counts 256, 40, 256 samples 0 to 39 go three abreast and 40 to 255 in pairs,
    // with nothing left over. With 3, 40, 256 only three samples are shared and ranges 1 and 2
    // finish alone. Negative counts are cut to 0 here and run no loop later.
    const int common = std::max(std::min({count[0], count[1], count[2]}), 0);
    int i = 0;
#if defined(CLEANWAVE_AVX2)
    if (wideFlag()) {
        threeSumsAvx2(p, common, sums);
        i = common;
    }
#endif
    for (; i < common; ++i) {
        sums[0] += static_cast<double>(p[0][i]) * p[0][i];
        sums[1] += static_cast<double>(p[1][i]) * p[1][i];
        sums[2] += static_cast<double>(p[2][i]) * p[2][i];
    }
    // The ranges around the segment are mostly longer than it: their rests run side by side too.
    const int both = std::min(count[0], count[2]);
    if (i < both) {
        // The partial sums go in and come back, so each range is still one unbroken sum in sample
        // order.
        double outer[2] = {sums[0], sums[2]};
        twoSums(p[0], p[2], i, both, outer);
        sums[0] = outer[0];
        sums[2] = outer[1];
        i = both;
    }
    for (int k = i; k < count[0]; ++k)
        sums[0] += static_cast<double>(p[0][k]) * p[0][k];
    for (int k = i; k < count[2]; ++k)
        sums[2] += static_cast<double>(p[2][k]) * p[2][k];
    // Starts at common, not at i: i may have moved on for ranges 0 and 2, which says nothing about
    // range 1.
    for (int k = common; k < count[1]; ++k)
        sums[1] += static_cast<double>(p[1][k]) * p[1][k];
}

} // namespace cleanwave

Cleanwave::Cleanwave(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                     std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs)),
      Input(QStringLiteral("Input"), true),
      ArtifactsOriginal(QStringLiteral("ArtifactsOriginal"), true, true),
      ArtifactsHF(QStringLiteral("ArtifactsHF"), true, true),
      Output(QStringLiteral("Output"), true),
      pWinSizeE(QStringLiteral("winSizeE")),
      pWinSizeAmp(QStringLiteral("winSizeAmp")),
      pEMaxSur(QStringLiteral("eMaxSur")),
      pEMaxSeg(QStringLiteral("eMaxSeg")),
      pAmpMax(QStringLiteral("ampMax"))
{
    registerInput(&Input);
    registerInput(&ArtifactsOriginal);
    registerInput(&ArtifactsHF);
    registerOutput(&Output);
    // The window sizes are in seconds, as init() multiplies them by the sampling rate. eMaxSur and
    // eMaxSeg count fiftieths of a segment's amplitude, and ampMax is in the unit of the raw
    // signal.
    registerParameter(&pWinSizeE, QStringLiteral("1"), parameters);
    registerParameter(&pWinSizeAmp, QStringLiteral("0.25"), parameters);
    registerParameter(&pEMaxSur, QStringLiteral("15"), parameters);
    registerParameter(&pEMaxSeg, QStringLiteral("15"), parameters);
    registerParameter(&pAmpMax, QStringLiteral("300"), parameters);
}

Cleanwave::~Cleanwave() = default;

int Cleanwave::init()
{
    m_head = QStringLiteral("Module ") + name;
    const QString& head = m_head;
    qDebug().noquote() << head + ": init() start";
    m_winSizeE = pWinSizeE.value;
    m_winSizeAmp = pWinSizeAmp.value;
    m_eMaxSur = pEMaxSur.value;
    m_eMaxSeg = pEMaxSeg.value;
    m_ampMax = pAmpMax.value;
    // Collected with |= so that each parameter out of range gets its report before init() gives
    // up.
    int bad = 0;
    bad |= checkIfWithinRange(this, 0.0, m_winSizeE, QStringLiteral("winSizeE"), true);
    bad |= checkIfWithinRange(this, 0.0, m_winSizeAmp, QStringLiteral("winSizeAmp"), true);
    bad |= checkIfWithinRange(this, 0.0, m_eMaxSur, QStringLiteral("eMaxSur"), true);
    bad |= checkIfWithinRange(this, 0.0, m_eMaxSeg, QStringLiteral("eMaxSeg"), true);
    bad |= checkIfWithinRange(this, 0.0, m_ampMax, QStringLiteral("ampMax"), true);
    if (bad != 0)
        return -1;

    QString subType;
    QByteArray block;
    Input.getSrcParameter(subType, block);
    if (checkParamBlockSubType(head + ": ", QStringLiteral("Input"), subType) != 0
        || setUpBinConnector(Input, name, QStringLiteral("Input"), subType, block) != 0)
        return -1;
    // A block that does not parse leaves no stream to refer to.
    if (readParamBlock(name, block, m_block) != 0)
        return -1;

    const double T = secondsPerCycle.toDouble();
    m_spc = m_block.samplesPerCycle;
    // Example used below: 128 samples in a cycle of 0.5 s give fs = 256.
    const double fs = std::floor(m_spc / T);
    const double longest = std::max(m_winSizeE, m_winSizeAmp);
    double D = std::floor(m_block.maxSegmentDelay * m_spc / T);
    // A segment can be judged only when the samples after it are there, so the delay is at least
    // the longer window. A maxSegmentDelay of 0.5 s gives 128 samples, but a window of 1 s raises
    // D to 256.
    if (D < std::trunc(longest * fs))
        D = std::trunc(longest * fs);
    const double L = std::floor(m_block.maxSegmentLength * m_spc / T);
    // The span reaches back over one cycle, the longest segment and the delay; H adds room for the
    // window before it. With maxSegmentLength 2 s: L = 512, span = 128 + 512 + 256 = 896 and H =
    // 256 + 896 = 1152.
    const double span = m_spc + L + D;
    const double H = std::trunc(longest * fs) + span;
    const double Nw = std::floor(fs * m_winSizeE);
    const double Na = std::floor(fs * m_winSizeAmp);
    // Written as a negated "all is well" so that a NaN, which fails every comparison, is refused
    // too. L, D and span are non-negative parts of H, so usable(H) covers their conversion to int
    // as well.
    if (!(m_spc >= 1 && fs >= 1 && L >= 0 && usable(H) && Nw >= 1 && Na >= 1)) {
        qCritical().noquote() << head + ": the parameter block of connector \"Input\" (" + QString::number(m_spc)
                + " samples per cycle, maxSegmentDelay " + QString::number(m_block.maxSegmentDelay)
                + ", maxSegmentLength " + QString::number(m_block.maxSegmentLength)
                + ") with winSizeE and winSizeAmp gives no usable windows.";
        return -1;
    }
    m_fs = static_cast<int>(fs);
    m_D = static_cast<int>(D);
    m_L = static_cast<int>(L);
    m_span = static_cast<int>(span);
    m_H = static_cast<int>(H);
    const auto spcU = static_cast<std::uint32_t>(m_spc);
    // Between the two marks lie spc + L samples, ending D samples back. They are offsets to a
    // cycle number that cyclic() counts up.
    accessBegin = s_Cyple{0, static_cast<double>(-m_span), spcU};
    accessEnd = s_Cyple{0, static_cast<double>(-m_D), spcU};

    TimeSeriesInfo<2> hf = ArtifactsHF.getSrcTSInfo();
    if (hf.timeDim != 0) {
        qCritical().noquote() << head + ": Invalid time dimension (=" + QString::number(hf.timeDim)
                + ") for connector \"ArtifactsHF\"";
        return -1;
    }
    // Bounds from 1 - H to 0 hold exactly H samples; keepSegment() counts on this length for its
    // column offsets and limits.
    hf.lBound[0] = 1 - m_H;
    hf.uBound[0] = 0;
    if (ArtifactsHF.setTSInfo(hf) != 0) {
        qCritical().noquote() << head + ": setTSInfo() call for connector \"m_conArtifactsHF\" returned error.";
        return -1;
    }
    // Both windows are read through getDataPtr() only.
    ArtifactsHF.setSlidingWindow(true);
    if (ArtifactsHF.initialize() != 0) {
        qCritical().noquote() << head + ": initialize() call for connector \"m_conArtifactsHF\" returned error.";
        return -1;
    }
    TimeSeriesInfo<2> raw = ArtifactsOriginal.getSrcTSInfo();
    if (raw.timeDim != 0) {
        qCritical().noquote() << head + ": Invalid time dimension (=" + QString::number(raw.timeDim)
                + ") for connector \"ArtifactsOriginal\"";
        return -1;
    }
    raw.lBound[0] = 1 - m_H;
    raw.uBound[0] = 0;
    if (ArtifactsOriginal.setTSInfo(raw) != 0) {
        qCritical().noquote() << head + ": setTSInfo() call for connector \"ArtifactsOriginal\" returned error.";
        return -1;
    }
    ArtifactsOriginal.setSlidingWindow(true);
    if (ArtifactsOriginal.initialize() != 0) {
        qCritical().noquote() << head + ": initialize() call for connector \"nArtifactsOriginal\" returned error.";
        return -1;
    }
    // The origin lies one sample before the first one in the window, which is why keepSegment()
    // subtracts 1 from a distance to get an index. A fractional delay is rounded up to a whole
    // sample, and the one origin serves both windows.
    m_origin = s_Cyple{0, -m_H - std::ceil(raw.effDelay.toDouble()), spcU};
    m_hfChannels = ArtifactsHF.getTSInfo().extent(1);
    m_rawChannels = ArtifactsOriginal.getTSInfo().extent(1);

    s_ParamBlockType1 out = m_block;
    // Receivers must allow for the whole way through here: in the example (512 + 256) / 256 = 3 s.
    out.maxSegmentDelay = static_cast<double>(m_L + m_D) / m_fs;
    QByteArray xml;
    param2xml(out, xml);
    if (setUpBinConnector(Output, name, QStringLiteral("Output"), subType, xml) != 0)
        return -1;

    m_Nw = static_cast<int>(Nw);
    m_Na = static_cast<int>(Na);
    m_timeSum = 0.0;
    qDebug().noquote() << head + "fs=" + QString::number(m_fs) + ", SamplesPerCycle=" + QString::number(m_spc)
            + ", parameters:" + "\n--- Param -> winSizeE=" + QString::number(m_winSizeE)
            + "\n--- Param -> winSizeAmp=" + QString::number(m_winSizeAmp) + "\n--- Param -> eMaxSur="
            + QString::number(m_eMaxSur) + "\n--- Param -> eMaxSeg=" + QString::number(m_eMaxSeg)
            + "\n--- Param -> ampMax=" + QString::number(m_ampMax);
    qDebug().noquote() << head + ": init() end OK";
    return 0;
}

// True means the segment is passed on. In doubt it is kept: one without amplitude, with an unknown
// channel or with unusable times goes on with a warning instead of being dropped.
bool Cleanwave::keepSegment(const VigilarSeg& seg) const
{
    const int channels = m_hfChannels;
    const int rawChannels = m_rawChannels;
    const double number = seg.channels.empty() ? 0.0 : seg.channels.front();
    // Channel numbers start at 1. The negated comparisons catch NaN, and the upper limit is
    // exclusive: with 3 channels 3.5 still passes and is cut to channel 3, while 4 is refused.
    if (seg.Amplitude.empty() || !(number >= 1.0) || !(number < std::min(channels, rawChannels) + 1.0)) {
        qWarning().noquote() << "Module " + name + ": segment "
                + (seg.Id.empty() ? QStringLiteral("without Id") : QString::number(seg.Id.front()))
                + " has no amplitude or no channel of the signal windows; passed on unjudged.";
        return true;
    }
    const int ch = static_cast<int>(number) - 1;
    const double A = seg.Amplitude.front();
    const double bd = roundHalfAway(sampleDistance(seg.Begin, m_origin)) - 1;
    const double ed = roundHalfAway(sampleDistance(seg.End, m_origin)) - 1;
    // Checked before the casts below, because converting a double outside the range of int is
    // undefined.
    if (!usable(bd) || !usable(ed)) {
        qWarning().noquote() << "Module " + name + ": segment outside the signal windows; passed on unjudged.";
        return true;
    }
    const int b = static_cast<int>(bd);
    const int e = static_cast<int>(ed);
    // The samples of one channel lie together, m_H of them, so channel ch starts at ch * m_H.
    const float* hf = ArtifactsHF.getDataPtr() + static_cast<size_t>(ch) * static_cast<size_t>(m_H);
    const float* raw = ArtifactsOriginal.getDataPtr() + static_cast<size_t>(ch) * static_cast<size_t>(m_H);
    // Root mean squares over the samples of [from, to] that lie inside the window, for the
    // ranges before, inside and after the segment.
    int from[3] = {b - m_Nw, b, e + 1};
    // With m_Nw = 256, b = 300 and e = 339 the ranges are 44 to 299, 300 to 339 and 340 to 595.
    int to[3] = {b - 1, e, e + m_Nw};
    int count[3];
    for (int r = 0; r < 3; ++r) {
        // Clipping shortens a range instead of shifting it. For b = 100 the first one becomes 0 to
        // 99, and its mean is taken over those 100 samples.
        from[r] = std::max(from[r], 0);
        to[r] = std::min(to[r], m_H - 1);
        count[r] = std::max(to[r] - from[r] + 1, 0);
    }
    // The start of an empty range may lie outside the window, and merely forming such a pointer is
    // undefined, so the window's start takes its place; it isn't read.
    const float* const p[3] = {count[0] > 0 ? hf + from[0] : hf, count[1] > 0 ? hf + from[1] : hf,
                               count[2] > 0 ? hf + from[2] : hf};
    double sums[3];
    cleanwave::squareSums(p, count, sums);
    const double sum0 = sums[0], sum1 = sums[1], sum2 = sums[2];
    // An empty side counts as energy 0. With a positive limit the surroundings then can't condemn
    // the segment, since both sides have to reach it.
    const double eBefore = count[0] > 0 ? std::sqrt(sum0 / count[0]) : 0.0;
    const double eSeg = count[1] > 0 ? std::sqrt(sum1 / count[1]) : 0.0;
    const double eAfter = count[2] > 0 ? std::sqrt(sum2 / count[2]) : 0.0;
    // floor() rounds down for negative sums as well: -3 gives -2, where an integer division would
    // give -1.
    const int c = static_cast<int>(std::floor((b + e) * 0.5));
    auto extremes = [&](int from, int to, double& mx, double& mn) {
        const int first = std::max(from, 0);
        const int last = std::min(to, m_H - 1);
        const int n = std::max(last - first + 1, 0);
        extremesOf(n > 0 ? raw + first : raw, n, mx, mn);
    };
    double maxBefore, minBefore, maxAfter, minAfter;
    // The two ranges meet without overlap: c = 319 and m_Na = 64 give 256 to 319 and 320 to 383.
    extremes(c - m_Na + 1, c, maxBefore, minBefore);
    extremes(c + 1, c + m_Na, maxAfter, minAfter);
    // Counts only the swing from one side of the centre to the other. With -50 to 20 before and
    // -10 to 180 after it is max(180 + 50, 20 + 10) = 230, which passes a limit of 300.
    const double swing = std::max(maxAfter - minBefore, maxBefore - minAfter);
    // With eMaxSeg = 15 the limit is 0.3 of the amplitude: for A = 100 an energy of 30 already
    // counts as an artefact, as equality is included.
    const double segLimit = m_eMaxSeg / 50.0 * A;
    const double surLimit = m_eMaxSur / 50.0 * A;
    const bool artefact = segLimit <= eSeg || m_ampMax <= swing || (surLimit <= eBefore && surLimit <= eAfter);
    return !artefact;
}

int Cleanwave::calculate()
{
    const QString& head = m_head;
    VX_TRACE().noquote() << head + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    const CalculateTimer timer;
    if (segmentBuffer(Input.dataBlock, accessBegin, accessEnd, newSegments, bufferedSegments, segmentStates,
                      readySegments, pendingSegments, SegmentLists::AsLastLeft)
        != 0) {
        qCritical().noquote() << head + ": calculate(): error calling segmentBuffer(), cycle="
                + QString::number(cylceCounter);
        return -1;
    }
    Output.dataBlock.clear();
    // Runs parallel to readySegments, so index i must mean the same segment in both until the
    // block is written.
    m_keep.assign(readySegments.size(), false);
    size_t kept = 0;
    for (size_t i = 0; i < readySegments.size(); ++i) {
        m_keep[i] = keepSegment(readySegments[i]);
        kept += m_keep[i] ? 1 : 0;
    }
    // The short way is open only while nothing waits from earlier cycles; otherwise new segments
    // would overtake older ones.
    if (m_outgoing.empty() && kept <= kMaxSegmentsPerBlock) {
        // All passing segments fit into this cycle's block: encoded from the ready list as they lie.
        segments2bin(readySegments, Output.dataBlock, &m_keep);
    } else {
        // Kept segments join the end of the queue, which preserves their order. This branch also
        // runs when nothing new was kept but older ones still wait, so the queue goes on being
        // written out.
        for (size_t i = 0; i < readySegments.size(); ++i)
            if (m_keep[i])
                m_outgoing.push_back(readySegments[i]);
        writeSegmentBlock(m_outgoing, Output.dataBlock, head);
    }

    timer.end(head, m_timeSum, cylceCounter, secondsPerCycle);
    return 0;
}

int Cleanwave::cyclic()
{
    VX_TRACE().noquote() << m_head + ": cyclic() begins. (cycle=" + QString::number(cylceCounter) + ")";
    // All three marks have to advance together, once a cycle, or positions drift against the
    // windows. Only the cycle number grows; the offset stays: with 128 samples a cycle, -896 in
    // cycle 3 means sample 3 * 128 - 896 = -512.
    accessBegin.cycleNum += 1;
    accessEnd.cycleNum += 1;
    m_origin.cycleNum += 1;
    VX_TRACE().noquote() << m_head + ": cyclic() ends.";
    return 0;
}

int Cleanwave::cleanUp()
{
    // Built from the name again, because m_head is still empty if init() never ran.
    const QString head = QStringLiteral("Module ") + name;
    qDebug().noquote() << head + ": cleanUp() start";
    Velk_mkl_free_buffers();
    for (std::vector<VigilarSeg>* l : {&newSegments, &bufferedSegments, &readySegments, &pendingSegments})
        l->clear();
    // The states go together with the segment lists, and the queue is emptied as well, so that a
    // later run does not start with segments of this one.
    segmentStates.clear();
    m_keep.clear();
    m_outgoing.clear();
    m_winSizeE = m_winSizeAmp = m_eMaxSur = m_eMaxSeg = m_ampMax = 0.0;
    m_fs = 0;
    m_timeSum = 0.0;
    qDebug().noquote() << head + ": cleanUp() end OK";
    return 0;
}
