#include <freqtrend/Freqtrend.h>

#include "VectorPath.h"

#include <brevantcommon/OrderStatistic.h>

#include <quilloncommon/ModuleSetup.h>
#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/QuillonCommon.h>

#include <flowbase/Trace.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace freqtrend {

namespace {
VectorPath g_vectorPath = VectorPath::Widest;
}

void setVectorPath(VectorPath path)
{
    g_vectorPath = path;
    setCountingKernels(path == VectorPath::Widest ? CountingKernels::Widest
                                                  : path == VectorPath::Avx2 ? CountingKernels::Avx2 : CountingKernels::Plain);
}

} // namespace freqtrend

namespace {

const char* const kBandNames[4] = {"Delta", "Theta", "Alpha", "Beta"};

QString ratText(const Rational::Rational<int>& r)
{
    return QString::number(r.numerator()) + QStringLiteral("/") + QString::number(r.denominator());
}

} // namespace

Freqtrend::Freqtrend(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                     std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs)),
      Delta(QStringLiteral("Delta"), true, true),
      Theta(QStringLiteral("Theta"), true, true),
      Alpha(QStringLiteral("Alpha"), true, true),
      Beta(QStringLiteral("Beta"), true, true),
      Output(QStringLiteral("Output"), true),
      pAdditionalDelay(QStringLiteral("AdditionalDelay")),
      pSegmentLen(QStringLiteral("SEGMENTLEN")),
      pSubSegmentDuration(QStringLiteral("subSegmentDuration")),
      pFrequencySlope(QStringLiteral("FrequencySlope")),
      pValueLocal(QStringLiteral("pValueLocal")),
      pValueGlobal(QStringLiteral("pValueGlobal")),
      pAmpLimits(QStringLiteral("ampLimits")),
      pIsVireonix(QStringLiteral("isVireonix"))
{
    maxNumInitCalls = 1;
    registerInput(&Delta);
    registerInput(&Theta);
    registerInput(&Alpha);
    registerInput(&Beta);
    registerOutput(&Output);
    registerParameter(&pAdditionalDelay, QStringLiteral("0"), parameters);
    registerParameter(&pSegmentLen, QStringLiteral("15"), parameters);
    registerParameter(&pSubSegmentDuration, QStringLiteral("3"), parameters);
    registerParameter(&pFrequencySlope, QStringLiteral("12"), parameters);
    registerParameter(&pValueLocal, QStringLiteral("85"), parameters);
    registerParameter(&pValueGlobal, QStringLiteral("85"), parameters);
    registerParameter(&pAmpLimits, QStringLiteral("20,50,100,200"), parameters);
    registerParameter(&pIsVireonix, QStringLiteral("0"), parameters);
}

Freqtrend::~Freqtrend() = default;

namespace {

// Where the percentile p of n values (n > 0) lies: around rank r = (n p + 50) / 100, between the
// order statistics of ranks lo and hi (from 0) at floor(r), or at lo alone.
struct PercentilePlace
{
    size_t lo = 0;
    size_t hi = 0;
    double floor = 0.0;
    bool between = false;
};

PercentilePlace percentilePlace(size_t n, double p)
{
    const double r = (static_cast<double>(n) * p + 50.0) / 100.0;
    if (r < 1.0)
        return {};
    if (r > static_cast<double>(n))
        return {n - 1, n - 1, 0.0, false};
    const double lo = std::floor(r);
    const double hi = std::ceil(r);
    if (lo == hi)
        return {static_cast<size_t>(lo) - 1, static_cast<size_t>(lo) - 1, lo, false};
    return {static_cast<size_t>(lo) - 1, static_cast<size_t>(hi) - 1, lo, true};
}

// The percentile at place from the order statistics xlo and xhi of its ranks.
inline double percentileFrom(const PercentilePlace& place, size_t n, double p, double xlo, double xhi)
{
    if (!place.between)
        return xlo;
    const double width = 100.0 / static_cast<double>(n);
    return xlo + (xhi - xlo) * (p - (place.floor - 0.5) * width) / width;
}

// The percentile of n values from the order statistics around rank (n p + 50) / 100: at(k)
// gives the k-th smallest (from 0), asked at most twice, for ascending k.
template <typename OrderStatistic>
double percentileOf(size_t n, double p, OrderStatistic at)
{
    if (n == 0)
        return 0.0;
    const PercentilePlace place = percentilePlace(n, p);
    const double xlo = at(place.lo);
    return percentileFrom(place, n, p, xlo, place.between ? at(place.hi) : xlo);
}

// The distance of the percentiles p and q of n values (n > 0) from their order statistics:
// ranks(k, m) puts the (up to four) ranks both ask for, ascending, each once, into k and their
// values into v (m of them).
template <typename OrderStatistics>
double percentileDistance(size_t n, double p, double q, OrderStatistics statistics)
{
    const PercentilePlace at[2] = {percentilePlace(n, p), percentilePlace(n, q)};
    size_t ranks[4] = {at[0].lo, at[0].hi, at[1].lo, at[1].hi};
    for (size_t i = 1; i < 4; ++i)
        for (size_t j = i; j > 0 && ranks[j] < ranks[j - 1]; --j)
            std::swap(ranks[j], ranks[j - 1]);
    const size_t m = static_cast<size_t>(std::unique(ranks, ranks + 4) - ranks);
    double values[4];
    statistics(ranks, m, values);
    const auto value = [&](size_t k) { return values[std::find(ranks, ranks + m, k) - ranks]; };
    return percentileFrom(at[0], n, p, value(at[0].lo), value(at[0].hi))
        - percentileFrom(at[1], n, q, value(at[1].lo), value(at[1].hi));
}

// The distance of the percentiles p and q of n unsorted values, which it may reorder: the order
// statistics both ask for counted (a short list) or found by one selection.
double percentileDistanceOfUnsorted(double* v, size_t n, double p, double q)
{
    return percentileDistance(n, p, q, [&](const size_t* ranks, size_t m, double* values) {
        // Short lists counted (v left as it stands). Of equal values that may give -0 where the
        // selection gives +0, or the reverse: with a zero among the answers the selection decides.
        const bool counted = freqtrend::g_vectorPath != freqtrend::VectorPath::Plain
            && countedOrderStatistics(v, n, ranks, m, values)
            && std::none_of(values, values + m, [](double x) { return x == 0.0; });
        if (!counted)
            orderStatistics(v, n, ranks, m, values);
    });
}

// Collects the extreme points of x in order: the values into e, the first and last point.
struct ExtremeList
{
    double* e;
    size_t n = 0;
    int first = -1;
    int last = -1;

    void add(const double* x, int t)
    {
        e[n++] = x[t];
        if (first < 0)
            first = t;
        last = t;
    }
};

// Where the slope turns at t: d1 = x[t] - x[t - 1] and d2 = x[t + 1] - x[t] of opposite signs
// or one of them 0, and not equal.
inline bool isExtreme(const double* x, int t)
{
    const double d1 = x[t] - x[t - 1];
    const double d2 = x[t + 1] - x[t];
    return (d1 >= 0 && d2 <= 0 && d2 < d1) || (d1 <= 0 && d2 >= 0 && d1 < d2);
}

void findExtremesPlain(const double* x, int t, int to, ExtremeList& list)
{
    for (; t < to; ++t)
        if (isExtreme(x, t))
            list.add(x, t);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The test at x + 0 .. x + 3 as four bits.
__attribute__((target("avx2"), always_inline)) inline unsigned extremeBits(const double* x)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d x0 = _mm256_loadu_pd(x);
    const __m256d d1 = _mm256_sub_pd(x0, _mm256_loadu_pd(x - 1));
    const __m256d d2 = _mm256_sub_pd(_mm256_loadu_pd(x + 1), x0);
    const __m256d falling =
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(d1, zero, _CMP_GE_OQ), _mm256_cmp_pd(d2, zero, _CMP_LE_OQ)),
                      _mm256_cmp_pd(d2, d1, _CMP_LT_OQ));
    const __m256d rising =
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(d1, zero, _CMP_LE_OQ), _mm256_cmp_pd(d2, zero, _CMP_GE_OQ)),
                      _mm256_cmp_pd(d1, d2, _CMP_LT_OQ));
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(falling, rising)));
}

// The same test, eight points at a time: most blocks of a band-filtered signal hold no extreme.
__attribute__((target("avx2"))) void findExtremesAvx2(const double* x, int t, int to, ExtremeList& list)
{
    for (; t + 8 <= to; t += 8) {
        unsigned bits = extremeBits(x + t) | extremeBits(x + t + 4) << 4;
        while (bits != 0) {
            list.add(x, t + __builtin_ctz(bits));
            bits &= bits - 1;
        }
    }
    findExtremesPlain(x, t, to, list);
}
#endif

// The values of x at its extreme points t in (from, to), in order, into e; first and last
// extreme point (-1 for none).
size_t findExtremes(const double* x, int from, int to, double* e, int& first, int& last)
{
    ExtremeList list{e};
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && freqtrend::g_vectorPath != freqtrend::VectorPath::Plain)
        findExtremesAvx2(x, from + 1, to, list);
    else
#endif
        findExtremesPlain(x, from + 1, to, list);
    first = list.first;
    last = list.last;
    return list.n;
}

// The percentile pair's distance and the frequency of the n extreme values e (reordered) from
// the first to the last extreme point.
void amplitudeAndFrequency(double* e, size_t n, int first, int last, double fs, double pLocal, double& amplitude,
                           double& frequency)
{
    // Only the (up to four) order statistics around the two ranks are found, for short lists too
    // (quicker than sorting them by rank).
    amplitude = percentileDistanceOfUnsorted(e, n, pLocal, 100.0 - pLocal);
    frequency = (static_cast<int>(n) - 1) * fs / (last - first) * 0.5;
}

// Where the slope of the products p turns at t, tested on the floats: the signs of the float
// differences (zero exactly when the two are equal, NaN where the double differences are NaN)
// are those of the double differences, and with d1 >= 0 >= d2 (or d1 <= 0 <= d2) the strict
// comparison only asks whether not both are 0.
inline bool isFloatExtreme(float a, float b, float c)
{
    const float d1 = b - a;
    const float d2 = c - b;
    return (d1 >= 0 && d2 <= 0 && d2 < d1) || (d1 <= 0 && d2 >= 0 && d1 < d2);
}

struct Products
{
    const float* x;
    const float* r;
    float operator()(int i) const { return r ? x[i] * r[i] : x[i]; }
};

// The extreme points of the products in order: their values as floats into e (room for a whole
// vector behind the last), the first and last point.
struct FloatExtremes
{
    float* e;
    size_t n = 0;
    int first = -1;
    int last = -1;
};

void findWeightedExtremesPlain(Products p, int t, int to, FloatExtremes& list)
{
    for (; t < to; ++t)
        if (isFloatExtreme(p(t - 1), p(t), p(t + 1))) {
            list.e[list.n++] = p(t);
            if (list.first < 0)
                list.first = t;
            list.last = t;
        }
}

#if defined(__x86_64__) && defined(__GNUC__)
template <bool kWeighted>
__attribute__((target("avx2"), always_inline)) inline __m256 productsAt(Products p, int i)
{
    const __m256 x = _mm256_loadu_ps(p.x + i);
    return kWeighted ? _mm256_mul_ps(x, _mm256_loadu_ps(p.r + i)) : x;
}

// The lanes of the points t .. t + 7 where the slope turns, as bits; b receives their products.
// The slopes differ (neither a NaN), the lesser is at most 0 and the greater at least 0: the same
// points as isFloatExtreme's test.
template <bool kWeighted>
__attribute__((target("avx2"), always_inline)) inline unsigned turnsAt(Products p, int t, __m256& b)
{
    const __m256 a = productsAt<kWeighted>(p, t - 1);
    b = productsAt<kWeighted>(p, t);
    const __m256 c = productsAt<kWeighted>(p, t + 1);
    const __m256 d1 = _mm256_sub_ps(b, a);
    const __m256 d2 = _mm256_sub_ps(c, b);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 differ = _mm256_cmp_ps(d1, d2, _CMP_NEQ_OQ);
    const __m256 lowEnough = _mm256_cmp_ps(_mm256_min_ps(d1, d2), zero, _CMP_LE_OQ);
    const __m256 highEnough = _mm256_cmp_ps(_mm256_max_ps(d1, d2), zero, _CMP_GE_OQ);
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_and_ps(_mm256_and_ps(differ, lowEnough), highEnough)));
}

// For each eight-bit lane mask the indices of its set lanes, in order, one byte each (unused bytes
// 0), and their number.
struct CompressTable
{
    unsigned long long indices[256];
    unsigned char counts[256];

    constexpr CompressTable() : indices(), counts()
    {
        for (unsigned bits = 0; bits < 256; ++bits) {
            unsigned long long packed = 0;
            int k = 0;
            for (unsigned q = 0; q < 8; ++q)
                if (bits & (1u << q))
                    packed |= static_cast<unsigned long long>(q) << (8 * k++);
            indices[bits] = packed;
            counts[bits] = static_cast<unsigned char>(k);
        }
    }
};
constexpr CompressTable kCompress;

// The extreme values among the lanes bits of b moved to the front of a vector, stored whole at
// out; their number.
__attribute__((target("avx2"), always_inline)) inline size_t storeExtremes(__m256 b, unsigned bits, float* out)
{
    const __m256i order = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompress.indices[bits])));
    _mm256_storeu_ps(out, _mm256_permutevar8x32_ps(b, order));
    return kCompress.counts[bits];
}

// Eight points at a time, the extreme values of a vector moved to its front and stored whole
// (no branch on whether a vector holds one: about every other one does); the points left after
// the whole vectors from the vector that ends at to, its lanes before them cleared. The first and
// the last extreme are found afterwards, from the ends, by testing their vectors again.
template <bool kWeighted>
__attribute__((target("avx2"))) void weightedExtremesAvx2(Products p, int t, int to, FloatExtremes& list)
{
    if (to - t < 8) {
        findWeightedExtremesPlain(p, t, to, list);
        return;
    }
    const int begin = t;
    float* out = list.e + list.n;
    size_t n = 0;
    __m256 b;
    for (; t + 8 <= to; t += 8) {
        const unsigned bits = turnsAt<kWeighted>(p, t, b);
        n += storeExtremes(b, bits, out + n);
    }
    const size_t whole = n;
    const int tailAt = to - 8;
    unsigned tail = 0;
    if (t < to) {
        tail = turnsAt<kWeighted>(p, tailAt, b) & (0xFFu << (t - tailAt)) & 0xFFu;
        n += storeExtremes(b, tail, out + n);
    }
    list.n += n;
    if (whole != 0) {
        int at = begin;
        unsigned bits;
        while ((bits = turnsAt<kWeighted>(p, at, b)) == 0)
            at += 8;
        if (list.first < 0)
            list.first = at + __builtin_ctz(bits);
    } else if (tail != 0 && list.first < 0) {
        list.first = tailAt + __builtin_ctz(tail);
    }
    if (tail != 0) {
        list.last = tailAt + 31 - __builtin_clz(tail);
    } else if (whole != 0) {
        int at = t - 8;
        unsigned bits;
        while ((bits = turnsAt<kWeighted>(p, at, b)) == 0)
            at -= 8;
        list.last = at + 31 - __builtin_clz(bits);
    }
}

__attribute__((target("avx2"))) void findWeightedExtremesAvx2(Products p, int t, int to, FloatExtremes& list)
{
    if (p.r)
        weightedExtremesAvx2<true>(p, t, to, list);
    else
        weightedExtremesAvx2<false>(p, t, to, list);
}

// The products of the points i .. i + 15 that are at or before last; 0 in the other lanes.
__attribute__((target("avx512f"), always_inline)) inline __m512 productsUpTo(Products p, int i, int last)
{
    const int k = last - i + 1;
    if (k <= 0)
        return _mm512_setzero_ps();
    const auto lanes = static_cast<__mmask16>(k >= 16 ? 0xFFFFu : (1u << k) - 1u);
    const __m512 x = _mm512_maskz_loadu_ps(lanes, p.x + i);
    return p.r ? _mm512_maskz_mul_ps(lanes, x, _mm512_maskz_loadu_ps(lanes, p.r + i)) : x;
}

// Sixteen points at a time, each product formed once (its neighbours are the vector shifted by
// a lane, with the end lane of the vector before or after it); the last, partial vector with
// its lanes beyond the end left out. The values are stored whole vectors at a time.
__attribute__((target("avx512f"))) void findWeightedExtremesAvx512(Products p, int t, int to, FloatExtremes& list)
{
    if (t >= to)
        return;
    float* out = list.e + list.n;
    size_t n = 0;
    const __m512 zero = _mm512_setzero_ps();
    __m512 before = _mm512_set1_ps(p(t - 1));
    __m512 b = productsUpTo(p, t, to);
    // While the next vector is whole: no lanes masked, and no branch on whether a vector holds
    // an extreme (about every other one does, so that branch would often be mispredicted); the
    // vectors that hold the first and the last extreme are kept with their masks.
    int firstAt = 0, lastAt = 0;
    unsigned firstBits = 0, lastBits = 0;
    for (; t + 31 <= to; t += 16) {
        const __m512 x = _mm512_loadu_ps(p.x + t + 16);
        const __m512 after = p.r ? _mm512_mul_ps(x, _mm512_loadu_ps(p.r + t + 16)) : x;
        // (Masked with every lane: GCC 12's unmasked form warns of an uninitialised operand.)
        const __m512 a = _mm512_castsi512_ps(
            _mm512_maskz_alignr_epi32(0xFFFF, _mm512_castps_si512(b), _mm512_castps_si512(before), 15));
        const __m512 c = _mm512_castsi512_ps(
            _mm512_maskz_alignr_epi32(0xFFFF, _mm512_castps_si512(after), _mm512_castps_si512(b), 1));
        const __m512 d1 = _mm512_sub_ps(b, a);
        const __m512 d2 = _mm512_sub_ps(c, b);
        const __mmask16 differ = _mm512_cmp_ps_mask(d1, d2, _CMP_NEQ_OQ);
        const __mmask16 lowEnough =
            _mm512_mask_cmp_ps_mask(differ, _mm512_maskz_min_ps(differ, d1, d2), zero, _CMP_LE_OQ);
        const unsigned bits = static_cast<unsigned>(
            _mm512_mask_cmp_ps_mask(lowEnough, _mm512_maskz_max_ps(lowEnough, d1, d2), zero, _CMP_GE_OQ));
        _mm512_storeu_ps(out + n, _mm512_maskz_compress_ps(static_cast<__mmask16>(bits), b));
        n += static_cast<size_t>(__builtin_popcount(bits));
        const bool none = firstBits == 0;
        firstAt = none ? t : firstAt;
        firstBits = none ? bits : firstBits;
        lastAt = bits != 0 ? t : lastAt;
        lastBits = bits != 0 ? bits : lastBits;
        before = b;
        b = after;
    }
    if (firstBits != 0) {
        list.first = firstAt + __builtin_ctz(firstBits);
        list.last = lastAt + 31 - __builtin_clz(lastBits);
    }
    for (; t < to; t += 16) {
        // Only the points before to.
        const int points = to - t;
        const auto inside = static_cast<__mmask16>(points >= 16 ? 0xFFFFu : (1u << points) - 1u);
        const __m512 after = productsUpTo(p, t + 16, to);
        const __m512 a = _mm512_castsi512_ps(
            _mm512_maskz_alignr_epi32(inside, _mm512_castps_si512(b), _mm512_castps_si512(before), 15));
        const __m512 c = _mm512_castsi512_ps(
            _mm512_maskz_alignr_epi32(inside, _mm512_castps_si512(after), _mm512_castps_si512(b), 1));
        const __m512 d1 = _mm512_sub_ps(b, a);
        const __m512 d2 = _mm512_sub_ps(c, b);
        // As in the eight-point loop: the slopes differ, the lesser at most 0, the greater at least 0.
        const __mmask16 differ = _mm512_mask_cmp_ps_mask(inside, d1, d2, _CMP_NEQ_OQ);
        const __mmask16 lowEnough =
            _mm512_mask_cmp_ps_mask(differ, _mm512_maskz_min_ps(differ, d1, d2), zero, _CMP_LE_OQ);
        const unsigned bits = static_cast<unsigned>(
            _mm512_mask_cmp_ps_mask(lowEnough, _mm512_maskz_max_ps(lowEnough, d1, d2), zero, _CMP_GE_OQ));
        if (bits != 0) {
            // Compressed in the register, then stored whole: a compressing store is slow on some CPUs.
            _mm512_storeu_ps(out + n, _mm512_maskz_compress_ps(static_cast<__mmask16>(bits), b));
            n += static_cast<size_t>(__builtin_popcount(bits));
            if (list.first < 0)
                list.first = t + __builtin_ctz(bits);
            list.last = t + 31 - __builtin_clz(bits);
        }
        before = b;
        b = after;
    }
    list.n += n;
}

// The floats f[0, n) widened into e four at a time, as far as whole vectors go; where it stopped.
__attribute__((target("avx2"))) size_t widenAvx2(const float* f, size_t n, double* e)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_pd(e + i, _mm256_cvtps_pd(_mm_loadu_ps(f + i)));
        _mm256_storeu_pd(e + i + 4, _mm256_cvtps_pd(_mm_loadu_ps(f + i + 4)));
    }
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(e + i, _mm256_cvtps_pd(_mm_loadu_ps(f + i)));
    return i;
}
#endif

// The n floats f widened into e.
void widen(const float* __restrict f, size_t n, double* __restrict e)
{
    size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && freqtrend::g_vectorPath != freqtrend::VectorPath::Plain)
        i = widenAvx2(f, n, e);
#endif
    for (; i < n; ++i)
        e[i] = static_cast<double>(f[i]);
}

// The distance of the percentiles p and q of the n extreme values, given both as floats (f) and
// widened (e), either of which it may reorder: on a vector path found on the floats (a short list
// counted, a longer one selected with its short ranges counted), else selected on the doubles.
// Of equal values the floats may give -0 where the doubles' selection gives +0, or the reverse:
// with a zero among the answers the doubles' selection decides.
double percentileDistanceOfFloats(float* f, double* e, size_t n, double p, double q)
{
    return percentileDistance(n, p, q, [&](const size_t* ranks, size_t m, double* values) {
        const bool onFloats = freqtrend::g_vectorPath != freqtrend::VectorPath::Plain
            && (n <= countedFloatLimit() ? countedOrderStatistics(f, n, ranks, m, values)
                                         : orderStatistics(f, n, ranks, m, values))
            && std::none_of(values, values + m, [](double x) { return x == 0.0; });
        if (!onFloats)
            orderStatistics(e, n, ranks, m, values);
    });
}

} // namespace

void Freqtrend::weightedWindowAnalysis(const float* x, const float* r, int n, double fs, double pLocal,
                                       std::vector<double>& extremes, double& amplitude, double& frequency, int& count,
                                       int& first, int& last)
{
    amplitude = 0.0;
    frequency = 0.0;
    const size_t room = static_cast<size_t>(std::max(n - 1, 1));
    if (extremes.size() < room)
        extremes.resize(room);
    // The values as floats, with room for a whole vector behind them.
    thread_local std::vector<float> values;
    if (values.size() < room + 16)
        values.resize(room + 16);
    FloatExtremes list{values.data()};
    const Products p{x, r};
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const freqtrend::VectorPath path = freqtrend::g_vectorPath;
    if (avx512 && path == freqtrend::VectorPath::Widest)
        findWeightedExtremesAvx512(p, 1, n - 1, list);
    else if (avx2 && path != freqtrend::VectorPath::Plain)
        findWeightedExtremesAvx2(p, 1, n - 1, list);
    else
#endif
        findWeightedExtremesPlain(p, 1, n - 1, list);
    first = list.first;
    last = list.last;
    count = static_cast<int>(list.n);
    double* e = extremes.data();
    widen(list.e, list.n, e);
    if (count >= 2) {
        amplitude = percentileDistanceOfFloats(list.e, e, list.n, pLocal, 100.0 - pLocal);
        frequency = (count - 1) * fs / (last - first) * 0.5;
    }
}

double Freqtrend::percentile(const std::vector<double>& x, double p)
{
    return percentileOf(x.size(), p, [&](size_t k) { return x[k]; });
}

int Freqtrend::amplitudeClass(const std::vector<double>& limits, double q)
{
    size_t cls = 0;
    while (cls < limits.size() && !(limits[cls] > q))
        ++cls;
    return static_cast<int>(cls);
}

void Freqtrend::windowAnalysis(const double* x, int from, int to, double fs, double pLocal, std::vector<double>& extremes,
                               double& amplitude, double& frequency, int& count, int& first, int& last)
{
    amplitude = 0.0;
    frequency = 0.0;
    const size_t room = static_cast<size_t>(std::max(to - from, 1));
    if (extremes.size() < room)
        extremes.resize(room);
    const size_t n = findExtremes(x, from, to, extremes.data(), first, last);
    count = static_cast<int>(n);
    if (count >= 2)
        amplitudeAndFrequency(extremes.data(), n, first, last, fs, pLocal, amplitude, frequency);
}

int Freqtrend::compareStreams(const TimeSeriesInfo<2>& a, const TimeSeriesInfo<2>& b, QString& d) const
{
    auto num = [](int v) { return QString::number(v); };
    auto differ = [&](const QString& what, const QString& va, const QString& vb) {
        d = what + QStringLiteral(" is different (") + va + QStringLiteral(" vs ") + vb + QStringLiteral(").");
        return -1;
    };
    if (a.timeDim != b.timeDim)
        return differ(QStringLiteral("timeDim"), num(a.timeDim), num(b.timeDim));
    if (a.samplesPerCycle != b.samplesPerCycle)
        return differ(QStringLiteral("samplesPerCycle"), num(a.samplesPerCycle), num(b.samplesPerCycle));
    const double ea = a.effDelay.toDouble();
    const double eb = b.effDelay.toDouble();
    if (!(std::fabs(ea - eb) * 1e12 <= std::min(std::fabs(ea), std::fabs(eb))) && ea != eb)
        return differ(QStringLiteral("effDelay"), ratText(a.effDelay), ratText(b.effDelay));
    const struct { const char* name; int va; int vb; } bounds[] = {
        {"lBound[0]", a.lBound[0], b.lBound[0]}, {"uBound[0]", a.uBound[0], b.uBound[0]},
        {"lBound[1]", a.lBound[1], b.lBound[1]}, {"uBound[1]", a.uBound[1], b.uBound[1]}};
    for (const auto& x : bounds)
        if (x.va != x.vb)
            return differ(QString::fromLatin1(x.name), num(x.va), num(x.vb));
    const auto& ca = a.electrodeSetup.channels;
    const auto& cb = b.electrodeSetup.channels;
    if (ca.size() != cb.size()) {
        d = QStringLiteral("Number of channels are different (") + QString::number(ca.size()) + QStringLiteral(" vs ")
            + QString::number(cb.size()) + QStringLiteral(").");
        return -1;
    }
    for (size_t i = 0; i < ca.size(); ++i) {
        if (ca[i].label.trimmed().toLower() != cb[i].label.trimmed().toLower()) {
            d = QStringLiteral("Different electrode labels found (") + ca[i].label + QStringLiteral(" vs ") + cb[i].label
                + QStringLiteral(", at index: ") + QString::number(i) + QStringLiteral(").");
            return -1;
        }
        if (ca[i].reference.trimmed().toLower() != cb[i].reference.trimmed().toLower()) {
            d = QStringLiteral("Different reference electrode labels found (") + ca[i].reference
                + QStringLiteral(" vs ") + cb[i].reference + QStringLiteral(", at index: ") + QString::number(i)
                + QStringLiteral(").");
            return -1;
        }
    }
    return 0;
}

int Freqtrend::init()
{
    const QString head = QStringLiteral("Module ") + name;
    qDebug().noquote() << head + ": init() start";
    m_additionalDelay = pAdditionalDelay.value;
    m_segmentLen = pSegmentLen.value;
    m_subSegmentDuration = pSubSegmentDuration.value;
    m_frequencySlope = pFrequencySlope.value;
    m_pLocal = pValueLocal.value;
    m_pGlobal = pValueGlobal.value;
    m_ampLimits = pAmpLimits.value;
    m_isVireonix = pIsVireonix.value;

    int bad = 0;
    bad |= checkIfWithinRange(this, 0.0, m_additionalDelay, QStringLiteral("AdditionalDelay"), false);
    bad |= checkIfWithinRange(this, 0.0, m_segmentLen, QStringLiteral("SEGMENTLEN"), true);
    bad |= checkIfWithinRange(this, 0.0, m_subSegmentDuration, QStringLiteral("subSegmentDuration"), true);
    bad |= checkIfWithinRange(this, 0.0, 100.0, m_pLocal, QStringLiteral("pValueLocal"), false, false);
    bad |= checkIfWithinRange(this, 0.0, 100.0, m_pGlobal, QStringLiteral("pValueGlobal"), false, false);
    if (bad != 0)
        return -1;
    if (m_ampLimits.empty()) {
        qCritical().noquote() << head + ": Parameter AmpLimits (array) must contain at least one element.";
        return -1;
    }
    for (size_t i = 1; i < m_ampLimits.size(); ++i) {
        if (!(m_ampLimits[i] > m_ampLimits[i - 1])) {
            qCritical().noquote() << head
                    + ": Parameter AmpLimits (array) must contain strictly monotinically increasing elements.";
            return -1;
        }
    }

    ConnectorTSuBMfc* bands[4] = {&Delta, &Theta, &Alpha, &Beta};
    const TimeSeriesInfo<2> delta = Delta.getSrcTSInfo();
    for (int b = 0; b < 4; ++b) {
        const TimeSeriesInfo<2>& info = bands[b]->getSrcTSInfo();
        if (info.timeDim != 0) {
            qCritical().noquote() << head + ": Invalid time dimension (=" + QString::number(info.timeDim)
                    + ") for connector \"" + kBandNames[b] + "\"";
            return -1;
        }
    }
    for (int b = 1; b < 4; ++b) {
        QString difference;
        if (compareStreams(delta, bands[b]->getSrcTSInfo(), difference) != 0) {
            qCritical().noquote() << head + ": input connectoren Delta and " + kBandNames[b]
                    + " have different TimeSeriesInfo. " + difference;
            return -1;
        }
    }

    const double T = secondsPerCycle.toDouble();
    m_spc = delta.samplesPerCycle;
    m_fs = m_spc / T;
    m_C = delta.extent(1);
    const double cycles = roundHalfAway(m_segmentLen / T);
    const double segment = cycles * m_spc;
    const double subSegment = std::floor(m_fs * m_subSegmentDuration);
    const double delay = std::ceil(m_additionalDelay * m_fs);
    // Sizes that give no samples (or more than an int holds) leave nothing to analyse.
    if (!(segment >= 1.0 && segment + delay < 1e9)) {
        qCritical().noquote() << head + ": Module parameter \"SEGMENTLEN\" gives a segment of "
                + QString::number(segment) + " samples.";
        return -1;
    }
    if (!(subSegment >= 1.0) || !(delay < 1e9)) {
        qCritical().noquote() << head + ": Module parameter \""
                + (subSegment >= 1.0 ? QStringLiteral("AdditionalDelay") : QStringLiteral("subSegmentDuration"))
                + "\" gives no usable number of samples.";
        return -1;
    }
    if (m_C < 1) {
        qCritical().noquote() << head + ": connector \"Delta\" has no channels.";
        return -1;
    }
    m_S = static_cast<int>(segment);
    m_B = static_cast<int>(delay) + m_spc + 1 + m_S;
    m_D = static_cast<int>(std::ceil(delta.effDelay.toDouble()));
    m_U = static_cast<int>(subSegment);
    const int K = static_cast<int>(std::ceil(m_segmentLen / T));

    for (int b = 0; b < 4; ++b) {
        TimeSeriesInfo<2> want = delta;
        want.lBound[0] = 1 - m_B;
        want.uBound[0] = 0;
        if (bands[b]->setTSInfo(want) != 0) {
            qCritical().noquote() << head + ": setTSInfo() call for connector \"" + kBandNames[b] + "\" returned error.";
            return -1;
        }
        bands[b]->setSlidingWindow(true); // read through getDataPtr()/getReliabPtr() only
        if (bands[b]->initialize() != 0) {
            qCritical().noquote() << head + ": initialize() call for connector \"" + kBandNames[b]
                    + "\" returned error.";
            return -1;
        }
    }

    s_ParamBlockType1 block;
    m_maxSegmentDelay = (m_spc + 1) / m_fs + delta.effDelay.toDouble() / m_fs + m_additionalDelay;
    block.maxSegmentDelay = m_maxSegmentDelay;
    block.maxSegmentLength = m_segmentLen;
    block.samplesPerCycle = m_spc;
    block.samplesPerSecond = m_fs / m_S;
    for (const s_ElectrodeChannel& ch : delta.electrodeSetup.channels)
        block.channelPairs.push_back(s_Channel{ch.label.trimmed(), ch.reference.trimmed()});
    QByteArray xml;
    param2xml(block, xml);
    if (Output.setParameter(QString::fromLatin1(kBGV1SubType), xml) != 0) {
        qCritical().noquote() << head + ": setParameter() call for connector \"Output\" returned error.";
        return -1;
    }
    if (Output.initialize() != 0) {
        qCritical().noquote() << head + ": initialize() call for connector \"Output\" returned error.";
        return -1;
    }

    const auto spcU = static_cast<std::uint32_t>(m_spc);
    m_origin = s_Cyple{0, static_cast<double>(-m_B - m_D), spcU};
    m_nextBegin = s_Cyple{0, 0.0, spcU};
    m_latestBegin = s_Cyple{0, -std::ceil(m_fs * m_segmentLen) - m_D - std::ceil(m_fs * m_additionalDelay), spcU};
    m_segmentCounter = 0;
    for (int b = 0; b < 4; ++b) {
        m_amplitude[b].assign(static_cast<size_t>(m_C), 0.0);
        m_frequency[b].assign(static_cast<size_t>(m_C), 0.0);
        m_weighted[b].assign(static_cast<size_t>(m_C), 0.0);
        m_wonAmplitudes[b].clear();
        m_wonAmplitudes[b].reserve(static_cast<size_t>(m_C) * (static_cast<size_t>(m_S / m_U) + 2));
    }
    m_records.assign(1, SegmentBGV1());
    m_records.front().FreqDist.reserve(4 + 4);
    m_extremes.clear();
    m_extremes.reserve(static_cast<size_t>(m_B));
    m_subStarts.reserve(static_cast<size_t>(m_S / m_U) + 2);

    m_raw = nullptr;
    m_rawSpc = 0;
    m_flags.clear();
    const auto raw = getDynInputs().tsubmFC.find(QStringLiteral("RAW"));
    if (raw != getDynInputs().tsubmFC.end() && raw->second != nullptr) {
        m_raw = raw->second;
        TimeSeriesInfo<2> info = m_raw->getSrcTSInfo();
        if (info.timeDim != 0) {
            qCritical().noquote() << head + ": Invalid time dimension (=" + QString::number(info.timeDim)
                    + ") for connector \"RAW\"";
            return -1;
        }
        if (info.samplesPerCycle / T != m_fs) {
            qCritical().noquote() << head + ": sampling rate of filter and raw input need to be equal.";
            return -1;
        }
        m_rawSpc = info.samplesPerCycle;
        m_flags.assign(static_cast<size_t>(std::max(K, 1)), 0);
        info.lBound[0] = 1 - (m_rawSpc + m_D);
        info.uBound[0] = 0;
        if (m_raw->setTSInfo(info) != 0) {
            qCritical().noquote() << head + ": setTSInfo() call for connector \"RAW\" returned error.";
            return -1;
        }
        m_raw->setSlidingWindow(true);
        if (m_raw->initialize() != 0) {
            qCritical().noquote() << head + ": initialize() call for connector \"RAW\" returned error.";
            return -1;
        }
    }
    m_timeSum = 0.0;
    qDebug().noquote() << head + ": init() end OK";
    return 0;
}

void Freqtrend::analyseSegment(int start, int end, std::vector<double>& freqDist)
{
    const int M = end - start + 1;
    m_subStarts.clear();
    if (M > 0) {
        const double q0 = roundHalfAway(static_cast<double>(M) / m_U);
        const int step = static_cast<int>(std::ceil(static_cast<double>(M) / static_cast<int>(std::max(q0, 1.0))));
        for (int s = 0; s < M; s += step)
            m_subStarts.push_back(s);
    }
    double counts[4] = {0, 0, 0, 0};
    int decisions = 0;
    for (auto& list : m_wonAmplitudes)
        list.clear();
    const bool noSignal = std::any_of(m_flags.begin(), m_flags.end(), [](int f) { return f != 0; });
    if (!noSignal && !m_subStarts.empty()) {
        const int step = m_subStarts.size() > 1 ? m_subStarts[1] : M;
        for (int s : m_subStarts) {
            const int from = start + s;
            const int to = start + std::min(s + step - 1, M - 1);
            for (int b = 0; b < 4; ++b) {
                for (int c = 0; c < m_C; ++c) {
                    // The sub-segment's samples times their reliability, as the window holds them.
                    const size_t column = static_cast<size_t>(c) * static_cast<size_t>(m_B) + static_cast<size_t>(from);
                    int count = 0, first = 0, last = 0;
                    double& amp = m_amplitude[b][static_cast<size_t>(c)];
                    double& freq = m_frequency[b][static_cast<size_t>(c)];
                    weightedWindowAnalysis(m_bandData[b] + column, m_bandReliab[b] ? m_bandReliab[b] + column : nullptr,
                                           to - from + 1, m_fs, m_pLocal, m_extremes, amp, freq, count, first, last);
                    m_weighted[b][static_cast<size_t>(c)] =
                        count < 2 ? 0.0 : std::pow(10.0, std::log10(freq) * m_frequencySlope / 20.0) * amp;
                }
            }
            for (int c = 0; c < m_C; ++c) {
                double best = -std::numeric_limits<double>::max();
                int winner = 0;
                double winnerAmplitude = 0.0;
                for (int b = 0; b < 4; ++b) {
                    const double w = m_weighted[b][static_cast<size_t>(c)];
                    if (w > best) {
                        best = w;
                        winner = b;
                        winnerAmplitude = m_amplitude[b][static_cast<size_t>(c)];
                    }
                }
                counts[winner] += 1.0;
                ++decisions;
                m_wonAmplitudes[winner].push_back(winnerAmplitude);
            }
        }
    }
    if (decisions > 0)
        for (double& count : counts)
            count = 100.0 * count / decisions;
    freqDist.assign(counts, counts + 4);
    for (auto& list : m_wonAmplitudes) {
        std::sort(list.begin(), list.end());
        const double q = list.empty() ? 0.0 : percentile(list, m_pGlobal);
        freqDist.push_back(static_cast<double>(amplitudeClass(m_ampLimits, q)));
    }
}

// The band windows as the segment analysis reads them.
void Freqtrend::fetchBands()
{
    ConnectorTSuBMfc* bands[4] = {&Delta, &Theta, &Alpha, &Beta};
    for (int b = 0; b < 4; ++b) {
        m_bandData[b] = bands[b]->getDataPtr();
        m_bandReliab[b] = bands[b]->getReliabPtr();
    }
}

int Freqtrend::calculate()
{
    VX_TRACE().noquote() << "Module " + name + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    const CalculateTimer timer;
    Output.dataBlock.clear();

    if (m_raw != nullptr && !m_flags.empty()) {
        const int rows = m_rawSpc + m_D;
        const auto window = m_raw->dataColumns();
        const float* x = window.p;
        const int channels = static_cast<int>(window.cols);
        bool flat = true;
        for (int c = 0; c < channels && flat; ++c)
            for (int i = 0; i < m_rawSpc && flat; ++i)
                flat = std::fabs(x[static_cast<size_t>(c) * static_cast<size_t>(rows) + static_cast<size_t>(i)]) <= 0.01f;
        m_flags.back() = flat ? 1 : 0;
    }

    if (!(sampleDistance(m_nextBegin, m_latestBegin) > 0)) {
        s_Cyple begin = sampleDistance(m_origin, m_nextBegin) <= 0 ? m_nextBegin : m_latestBegin;
        s_Cyple end = begin;
        end.sampleOffset += m_S;
        SegmentBGV1& record = m_records.front();
        record.Id.assign(1, static_cast<double>(m_segmentCounter));
        ++m_segmentCounter;
        m_lastStart = static_cast<int>(std::max(roundHalfAway(sampleDistance(begin, m_origin)), 1.0) - 1);
        m_lastEnd = static_cast<int>(std::min(roundHalfAway(sampleDistance(end, m_origin)), static_cast<double>(m_B)) - 1);
        const bool noSignal = std::any_of(m_flags.begin(), m_flags.end(), [](int f) { return f != 0; });
        if (m_isVireonix != 0 || !noSignal) {
            fetchBands();
            analyseSegment(m_lastStart, m_lastEnd, record.FreqDist);
            record.Begin = begin;
            record.End = end;
            record.Voltage.clear();
            record.aEEG.clear();
            record.Continuity.clear();
            segments2bin(m_records, Output.dataBlock);
        }
        const double k = std::floor(end.sampleOffset / m_spc);
        end.cycleNum = static_cast<std::uint32_t>(static_cast<double>(end.cycleNum) + k);
        end.sampleOffset -= k * m_spc;
        m_nextBegin = end;
    }

    if (timer.on())
        timer.end(QStringLiteral("Module ") + name, m_timeSum, cylceCounter, secondsPerCycle);
    return 0;
}

int Freqtrend::cyclic()
{
    VX_TRACE().noquote() << "Module " + name + ": cyclic() begins. (cycle=" + QString::number(cylceCounter) + ")";
    m_origin.cycleNum += 1;
    m_latestBegin.cycleNum += 1;
    if (m_raw != nullptr && !m_flags.empty()) {
        std::rotate(m_flags.begin(), m_flags.begin() + 1, m_flags.end());
        m_flags.back() = 0;
    }
    VX_TRACE().noquote() << "Module " + name + ": cyclic() ends.";
    return 0;
}

int Freqtrend::cleanUp()
{
    const QString head = QStringLiteral("Module ") + name;
    qDebug().noquote() << head + ": cleanUp() start";
    m_additionalDelay = m_segmentLen = m_subSegmentDuration = m_frequencySlope = m_pLocal = m_pGlobal = 0.0;
    m_isVireonix = 0;
    m_C = m_spc = m_B = m_S = m_U = 0;
    m_fs = 0.0;
    m_maxSegmentDelay = 0.0;
    m_origin = m_nextBegin = m_latestBegin = s_Cyple{0, 0.0, 0};
    m_segmentCounter = 0;
    m_timeSum = 0.0;
    m_records.clear();
    for (int b = 0; b < 4; ++b) {
        m_amplitude[b].clear();
        m_frequency[b].clear();
        m_weighted[b].clear();
        m_wonAmplitudes[b].clear();
    }
    m_extremes.clear();
    m_flags.clear();
    qDebug().noquote() << head + ": cleanUp() end OK";
    return 0;
}
