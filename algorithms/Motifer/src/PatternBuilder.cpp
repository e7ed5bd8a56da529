/*
 * Searches the recent waves for rhythmic and periodic patterns. updateWaves() keeps the list of
 * waves inside the history and gives them sample indices; scanForPatterns() then tries each unused
 * new wave as the end of a chain, from newest to oldest, and adds earlier waves step by step.
 * evaluatePattern() measures the finished chain, labels it and leaves the result in
 * patternSegment, which the scan appends to outputSegments. members holds the current chain,
 * newest wave first, and is shared by the chain, evaluation and label steps. configure(), the
 * three EEG views and updateWaves() have to come before a scan.
 */
#include <motifer/PatternBuilder.h>

#include <brevantcommon/BrevantCommon.h>
#include <quilloncommon/QuillonCommon.h>

#include <vectorclones/VectorClones.h>

#if VX_X86_CLONES
#include <immintrin.h>
#endif

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace motifer {

// Kernels of the sample loops, compiled per CPU level. Extremes are folded in lanes: two equal
// values are the same number but for zeros of either sign, so a result of zero, whose sign the
// order decides, is folded again in order. NaNs are passed over as the ordered folds pass over
// them. Two vectors of four lanes a step; the lanes are handed over by reference, since a vector
// returned by value would change the ABI between CPU levels.
namespace {

// Vector types of the GCC and Clang extension: four doubles, the four floats they are loaded from,
// and the result of a comparison. A true lane of such a comparison has all bits set, so it reads
// as -1.
typedef double Lanes __attribute__((vector_size(32)));
typedef float FloatLanes __attribute__((vector_size(16)));
typedef long long LaneMask __attribute__((vector_size(32)));
constexpr int kLanes = 4;
constexpr int kStep = 2 * kLanes;

#define VX_LANES_OF(v) Lanes{(v), (v), (v), (v)}

// The copy through memcpy puts no alignment demand on p and breaks no aliasing rule.
inline void loadLanes(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// Four floats are widened to doubles, which is exact, so the lanes hold the same values as the
// plain loops' casts.
inline void loadLanes(Lanes& v, const float* p)
{
    FloatLanes f;
    std::memcpy(&f, p, sizeof f);
    v = __builtin_convertvector(f, Lanes);
}

} // namespace

// std::max(acc, sign * p[i]) folded over i = 0 .. n - 1 in order.
VX_VECTOR_CLONES double maxScaled(const float* p, int n, double sign, double acc)
{
    int i = 0;
    double r = acc;
    // Vectors are used from 16 values up. An acc that is NaN takes the plain loop, where std::max
    // keeps its first argument whenever the comparison is false, so NaN is returned.
    if (n >= 2 * kStep && acc == acc) {
        const Lanes s = VX_LANES_OF(sign);
        Lanes m0 = VX_LANES_OF(acc), m1 = m0;
        for (; i + kStep <= n; i += kStep) {
            Lanes v0, v1;
            loadLanes(v0, p + i);
            loadLanes(v1, p + i + kLanes);
            v0 *= s;
            v1 *= s;
            // A NaN sample makes the comparison false and the old lane stays, just as std::max(r,
            // NaN) keeps r.
            m0 = v0 > m0 ? v0 : m0;
            m1 = v1 > m1 ? v1 : m1;
        }
        // The two vectors are folded into one and its four lanes into r; the plain loop below then
        // adds the remaining n % 8 values. For n = 21 the vectors cover 16 samples and the loop 5.
        m0 = m1 > m0 ? m1 : m0;
        for (int l = 0; l < kLanes; ++l)
            r = m0[l] > r ? m0[l] : r;
    }
    for (; i < n; ++i)
        r = std::max(r, sign * static_cast<double>(p[i]));
    // Here +0 and -0 compare equal, so the lanes may have kept the other zero than the ordered
    // fold would. The short case needs no repeat, as it ran in order already.
    if (r == 0.0 && n >= 2 * kStep) {
        r = acc;
        for (i = 0; i < n; ++i)
            r = std::max(r, sign * static_cast<double>(p[i]));
    }
    return r;
}

// std::min(acc, sign * p[i]) folded over i = 0 .. n - 1 in order.
VX_VECTOR_CLONES double minScaled(const float* p, int n, double sign, double acc)
{
    int i = 0;
    double r = acc;
    // Mirrors maxScaled: same length limit, same treatment of a NaN acc, and the comparisons
    // turned round.
    if (n >= 2 * kStep && acc == acc) {
        const Lanes s = VX_LANES_OF(sign);
        Lanes m0 = VX_LANES_OF(acc), m1 = m0;
        for (; i + kStep <= n; i += kStep) {
            Lanes v0, v1;
            loadLanes(v0, p + i);
            loadLanes(v1, p + i + kLanes);
            v0 *= s;
            v1 *= s;
            m0 = v0 < m0 ? v0 : m0;
            m1 = v1 < m1 ? v1 : m1;
        }
        m0 = m1 < m0 ? m1 : m0;
        for (int l = 0; l < kLanes; ++l)
            r = m0[l] < r ? m0[l] : r;
    }
    for (; i < n; ++i)
        r = std::min(r, sign * static_cast<double>(p[i]));
    // A zero is folded again in order for the sake of its sign, as in maxScaled.
    if (r == 0.0 && n >= 2 * kStep) {
        r = acc;
        for (i = 0; i < n; ++i)
            r = std::min(r, sign * static_cast<double>(p[i]));
    }
    return r;
}

// How many of sign * p[i], i < n, are >= level.
VX_VECTOR_CLONES int countScaledAtLeast(const float* p, int n, double sign, double level)
{
    int i = 0;
    long long count = 0;
    // One step of eight is enough here, because a count does not depend on the order and has no
    // sign of zero to restore.
    if (n >= kStep) {
        const Lanes s = VX_LANES_OF(sign);
        const Lanes lv = VX_LANES_OF(level);
        LaneMask c0 = {}, c1 = {};
        for (; i + kStep <= n; i += kStep) {
            Lanes v0, v1;
            loadLanes(v0, p + i);
            loadLanes(v1, p + i + kLanes);
            // A true lane is -1, so subtracting the comparison adds one to that lane's count. NaN
            // compares false and is not counted.
            c0 -= s * v0 >= lv;
            c1 -= s * v1 >= lv;
        }
        c0 += c1;
        for (int l = 0; l < kLanes; ++l)
            count += c0[l];
    }
    for (; i < n; ++i)
        count += sign * static_cast<double>(p[i]) >= level ? 1 : 0;
    return static_cast<int>(count);
}

// *std::max_element(p, p + n) and *std::min_element(p, p + n), n >= 1.
VX_VECTOR_CLONES double maxOf(const double* p, std::size_t n)
{
    std::size_t i = 1;
    double r = p[0];
    // The fold starts from p[0], so the vectors load from index 1. A NaN in p[0] goes to the plain
    // loop, where no comparison replaces it; std::max_element also keeps a NaN first element.
    if (n >= 2 * kStep && r == r) {
        Lanes m0 = VX_LANES_OF(r), m1 = m0;
        for (; i + kStep <= n; i += kStep) {
            Lanes v0, v1;
            loadLanes(v0, p + i);
            loadLanes(v1, p + i + kLanes);
            m0 = v0 > m0 ? v0 : m0;
            m1 = v1 > m1 ? v1 : m1;
        }
        m0 = m1 > m0 ? m1 : m0;
        for (int l = 0; l < kLanes; ++l)
            r = m0[l] > r ? m0[l] : r;
    }
    for (; i < n; ++i)
        r = p[i] > r ? p[i] : r;
    // For a zero result the library function itself decides which of the equal zeros comes back.
    if (r == 0.0 && n >= 2 * kStep)
        r = *std::max_element(p, p + n);
    return r;
}

VX_VECTOR_CLONES double minOf(const double* p, std::size_t n)
{
    std::size_t i = 1;
    double r = p[0];
    // Same scheme as maxOf with the comparisons turned round, down to the repeat for a zero
    // result.
    if (n >= 2 * kStep && r == r) {
        Lanes m0 = VX_LANES_OF(r), m1 = m0;
        for (; i + kStep <= n; i += kStep) {
            Lanes v0, v1;
            loadLanes(v0, p + i);
            loadLanes(v1, p + i + kLanes);
            m0 = v0 < m0 ? v0 : m0;
            m1 = v1 < m1 ? v1 : m1;
        }
        m0 = m1 < m0 ? m1 : m0;
        for (int l = 0; l < kLanes; ++l)
            r = m0[l] < r ? m0[l] : r;
    }
    for (; i < n; ++i)
        r = p[i] < r ? p[i] : r;
    if (r == 0.0 && n >= 2 * kStep)
        r = *std::min_element(p, p + n);
    return r;
}

// The extremes of p[0 .. n - 1], n >= 1, folded from p[0] in order; false when one is NaN.
VX_VECTOR_CLONES bool extremesWithoutNan(const double* p, long n, double& lo, double& hi)
{
    long i = 0;
    lo = p[0];
    hi = lo;
    bool nan = false;
    if (n >= 2 * kStep) {
        Lanes l0 = VX_LANES_OF(lo), l1 = l0, h0 = l0, h1 = l0;
        // Collects over the whole run which lanes have met a NaN; the extremes alone would not
        // show it, since comparisons with NaN leave them unchanged.
        LaneMask bad = {};
        for (; i + kStep <= n; i += kStep) {
            Lanes v0, v1;
            loadLanes(v0, p + i);
            loadLanes(v1, p + i + kLanes);
            l0 = v0 < l0 ? v0 : l0;
            l1 = v1 < l1 ? v1 : l1;
            h0 = v0 > h0 ? v0 : h0;
            h1 = v1 > h1 ? v1 : h1;
            // A value differs from itself only when it is NaN.
            bad |= (v0 != v0) | (v1 != v1);
        }
        l0 = l1 < l0 ? l1 : l0;
        h0 = h1 > h0 ? h1 : h0;
        for (int k = 0; k < kLanes; ++k) {
            lo = l0[k] < lo ? l0[k] : lo;
            hi = h0[k] > hi ? h0[k] : hi;
            nan = nan || bad[k] != 0;
        }
    }
    for (; i < n; ++i) {
        const double v = p[i];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        nan = nan || v != v;
    }
    // The repeat for the sign of zero is left out when a NaN was met, because the caller is told
    // to discard lo and hi then.
    if (!nan && (lo == 0.0 || hi == 0.0) && n >= 2 * kStep) {
        lo = p[0];
        hi = lo;
        for (i = 0; i < n; ++i) {
            const double v = p[i];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    }
    return !nan;
}

} // namespace motifer

using motifer::extremesWithoutNan;
using motifer::maxOf;
using motifer::maxScaled;
using motifer::minOf;
using motifer::minScaled;
using motifer::countScaledAtLeast;

namespace {

// sum[i] = 0.0 + column[i] * weight, or sum[i] += column[i] * weight.
VX_VECTOR_CLONES void projectColumn(double* sum, const float* column, int n, double weight, bool first)
{
    // The first column overwrites the buffer, so old contents need no clearing. Adding 0.0 turns a
    // product of -0 into +0, as a sum started at 0 would have it.
    if (first) {
        for (int i = 0; i < n; ++i)
            sum[i] = 0.0 + static_cast<double>(column[i]) * weight;
    } else {
        for (int i = 0; i < n; ++i)
            sum[i] += static_cast<double>(column[i]) * weight;
    }
}

// sum[t] += x[t] / count.
VX_VECTOR_CLONES void addDivided(double* sum, const double* x, std::size_t n, double count)
{
    for (std::size_t t = 0; t < n; ++t)
        sum[t] += x[t] / count;
}

constexpr double kLn2 = 0.6931471805599453;

// Element i of a segment or wave list, 0 when the list is too short.
template <typename T>
double at(const std::vector<T>& v, long i)
{
    // Lists of one segment can differ in length, and callers pass electrode indices without
    // checking each list; a missing element counts as 0.
    if (i < 0 || i >= static_cast<long>(v.size()))
        return 0.0;
    return static_cast<double>(v[static_cast<std::size_t>(i)]);
}

double first(const std::vector<double>& v) { return v.empty() ? 0.0 : v.front(); }

// max - min of y over [from, to), indices clamped to y.
double rangeOf(const std::vector<double>& y, long from, long to)
{
    // Clamping lets callers pass stretches that reach past the signal. An empty stretch gives 0,
    // the same as a flat one.
    from = std::max(from, 0L);
    to = std::min(to, static_cast<long>(y.size()));
    if (from >= to)
        return 0.0;
    // The extreme values in one vectorised pass; with a NaN among them the result is
    // minmax_element's, whose choice depends on the NaN's place.
    double lo = 0.0, hi = 0.0;
    if (!extremesWithoutNan(y.data() + from, to - from, lo, hi)) {
        const auto mm = std::minmax_element(y.begin() + from, y.begin() + to);
        return *mm.second - *mm.first;
    }
    return hi - lo;
}

// Column e of an EEG view; rows outside the history read 0, as s_EegView::at.
struct Column
{
    const float* p = nullptr;
    int rows = 0;
    double operator()(int row) const
    {
        // A negative row turns into a very large unsigned number, so this one comparison tests
        // both ends of the range.
        return static_cast<unsigned>(row) < static_cast<unsigned>(rows) ? static_cast<double>(p[row]) : 0.0;
    }
};

Column columnOf(const s_EegView& v, int col)
{
    if (!v.data || col < 0 || col >= v.cols || v.rows <= 0)
        return {};
    // The history lies column by column, so channel col starts col * rows values in: with 7000
    // rows, channel 2 starts at value 14000.
    return {v.data + static_cast<std::size_t>(col) * static_cast<std::size_t>(v.rows), v.rows};
}

// f(sign * c(h)) for h = from .. to, in this order; the rows outside the column give sign * 0
// without a test per sample.
template <typename F>
inline void forEachScaled(const Column& c, double sign, int from, int to, F&& f)
{
    if (from > to)
        return;
    const int end = to + 1;
    // Splits the rows into three stretches. With 100 rows, from = -3 and to = 102, the range is 3
    // rows before, rows 0 to 99, and 3 rows after. The clamps also hold when the whole range lies
    // on one side of the column, where the middle stretch becomes empty.
    const int inFrom = std::min(std::max(from, 0), end);
    const int inEnd = std::max(std::min(end, c.rows), inFrom);
    // Multiplying keeps the sign: for sign = -1 the outside rows give -0, the same as a zero
    // sample would.
    const double none = sign * 0.0;
    int h = from;
    for (; h < inFrom; ++h)
        f(none);
    for (; h < inEnd; ++h)
        f(sign * static_cast<double>(c.p[h]));
    for (; h < end; ++h)
        f(none);
}

// The folds of forEachScaled's values of rows from .. to: the maximum and minimum with acc, and
// the count of values >= level.
struct RowSplit
{
    // inFrom and inEnd bound the rows inside the column, inEnd excluded. before and after tell
    // whether rows outside exist on either side, and outside is their total number.
    int inFrom = 0;
    int inEnd = 0;
    bool before = false;
    bool after = false;
    int outside = 0;
};

inline RowSplit splitRows(const Column& c, int from, int to)
{
    // For 100 rows, from = 120 and to = 130: end is 131, inFrom and inEnd are both 120, before is
    // false, after is true and outside is 11. The inside part is then empty and no sample is read.
    RowSplit r;
    const int end = to + 1;
    r.inFrom = std::min(std::max(from, 0), end);
    r.inEnd = std::max(std::min(end, c.rows), r.inFrom);
    r.before = r.inFrom > from;
    r.after = end > r.inEnd;
    r.outside = (r.inFrom - from) + (end - r.inEnd);
    return r;
}

double maxOfRows(const Column& c, double sign, int from, int to, double acc)
{
    if (from > to)
        return acc;
    // The parts are folded in row order: before, inside, after. One fold of sign * 0 stands for a
    // whole outside stretch, since repeating an equal value does not change a maximum.
    const RowSplit r = splitRows(c, from, to);
    if (r.before)
        acc = std::max(acc, sign * 0.0);
    if (r.inEnd > r.inFrom)
        acc = maxScaled(c.p + r.inFrom, r.inEnd - r.inFrom, sign, acc);
    if (r.after)
        acc = std::max(acc, sign * 0.0);
    return acc;
}

double minOfRows(const Column& c, double sign, int from, int to, double acc)
{
    if (from > to)
        return acc;
    // The same three parts as in maxOfRows, in the same order.
    const RowSplit r = splitRows(c, from, to);
    if (r.before)
        acc = std::min(acc, sign * 0.0);
    if (r.inEnd > r.inFrom)
        acc = minScaled(c.p + r.inFrom, r.inEnd - r.inFrom, sign, acc);
    if (r.after)
        acc = std::min(acc, sign * 0.0);
    return acc;
}

int countRowsAtLeast(const Column& c, double sign, int from, int to, double level)
{
    if (from > to)
        return 0;
    const RowSplit r = splitRows(c, from, to);
    // Rows outside the column read as zero, so they count together or not at all, depending on
    // whether zero reaches the level.
    int count = sign * 0.0 >= level ? r.outside : 0;
    if (r.inEnd > r.inFrom)
        count += countScaledAtLeast(c.p + r.inFrom, r.inEnd - r.inFrom, sign, level);
    return count;
}

template <typename P>
void eraseIf(std::vector<int>& v, P&& pred)
{
    // remove_if keeps the order of the elements that stay. The chain search needs this, as it
    // takes the front candidate when several are equal.
    v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
}

void eraseValue(std::vector<int>& v, int value)
{
    v.erase(std::remove(v.begin(), v.end(), value), v.end());
}

// Gives whole sample indices, so the later casts of beginIdx and endIdx to int drop nothing. The
// result stays a double, which lets updateWaves() notice positions that are no number.
inline double roundedDistance(const s_Cyple& c, const s_Cyple& reference)
{
    return roundHalfAway(sampleDistance(c, reference));
}

int wordsFor(std::size_t electrodes)
{
    // The factor is 1/64. 21 and 64 electrodes give 1 word, 65 give 2, and 0 gives 0, because 1 -
    // 1/64 is cut down to 0.
    return static_cast<int>((static_cast<double>(electrodes) - 1.0) * 0.015625 + 1.0);
}

} // namespace

namespace motifer {

// Whether log2(ratio) >= limit, as std::log(ratio) / ln 2 computes it. A positive finite ratio
// clearly on one side of 2^limit (relative margin 1e-12, far beyond the logarithm's rounding) is
// decided by comparison; the logarithm is taken only near the border, for other ratios and for
// limits whose power does not fit a double well.
bool log2AtLeast(double ratio, double limit, double power)
{
    // With limit 2 and power 4, a ratio of 3 is refused and one of 5 accepted without a logarithm;
    // 4 itself goes to the last line. A ratio of 0 has the logarithm minus infinity and fails, and
    // NaN fails as well. power has to be 2^limit, or the two ways would disagree.
    if (ratio > 0.0 && ratio < std::numeric_limits<double>::infinity() && limit >= -512.0 && limit <= 512.0) {
        if (ratio < power * (1.0 - 1e-12))
            return false;
        if (ratio > power * (1.0 + 1e-12))
            return true;
    }
    return std::log(ratio) / kLn2 >= limit;
}

// Whether |log2(ratio)| >= limit, as std::fabs(std::log(ratio) / ln 2) computes it (decided as
// log2AtLeast, with power = 2^limit).
bool absLog2AtLeast(double ratio, double limit, double power)
{
    // With limit 1 and power 2, ratios between 0.5 and 2 are below the limit, while 0.4 and 2.5
    // reach it. Unlike in log2AtLeast, a ratio of 0 reaches the limit, as its logarithm is
    // infinite in size.
    if (ratio > 0.0 && ratio < std::numeric_limits<double>::infinity() && limit >= -512.0 && limit <= 512.0) {
        const double inverse = 1.0 / power;
        if (ratio < power * (1.0 - 1e-12) && ratio > inverse * (1.0 + 1e-12))
            return false;
        if (ratio > power * (1.0 + 1e-12) || ratio < inverse * (1.0 - 1e-12))
            return true;
    }
    return std::fabs(std::log(ratio) / kLn2) >= limit;
}

bool preselectPasses(const PreselectTests& t, int free, double begin, double duration, double amplitude)
{
    // The span test first: most waves of the history lie too far back, and the logarithms are
    // not needed for them (the tests have no side effects, so their order is free).
    if (free != 1 || t.endIdx - begin >= t.maxSpan)
        return false;
    // Durations are compared in both directions, amplitudes in one. With the default limits 1 and
    // 2 and an end wave of 0.2 s, a wave passes between 0.1 s and 0.4 s, both excluded, and with
    // less than four times the end wave's amplitude. A much smaller wave is not refused for its
    // amplitude.
    return !(duration > t.maxDuration || absLog2AtLeast(duration / t.d, t.durationLimit, t.durationPower)
             || log2AtLeast(amplitude / t.a, t.amplitudeLimit, t.amplitudePower));
}

namespace {

#if VX_X86_CLONES
// preselectRange four waves at a time: the ratios' comparisons with the powers' margins decide
// most waves as log2AtLeast and absLog2AtLeast decide them; a wave near a border, or with a ratio
// that is not a positive finite number, is decided by preselectPasses. Returns to.
__attribute__((target("avx2"))) int preselectAvx2(const PreselectTests& t, const int* free, const double* begin,
                                                  const double* duration, const double* amplitude, int from,
                                                  int to, std::vector<int>& out)
{
    // The borders are computed once, with the same margins of 1e-12 as in log2AtLeast and
    // absLog2AtLeast. They have to stay equal to those, so that both ways choose the same waves.
    const double inverse = 1.0 / t.durationPower;
    const __m256d endIdx = _mm256_set1_pd(t.endIdx), maxSpan = _mm256_set1_pd(t.maxSpan);
    const __m256d maxDuration = _mm256_set1_pd(t.maxDuration);
    const __m256d d = _mm256_set1_pd(t.d), a = _mm256_set1_pd(t.a);
    const __m256d zero = _mm256_setzero_pd(), inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d durLow = _mm256_set1_pd(t.durationPower * (1.0 - 1e-12));
    const __m256d durHigh = _mm256_set1_pd(t.durationPower * (1.0 + 1e-12));
    const __m256d invLow = _mm256_set1_pd(inverse * (1.0 - 1e-12));
    const __m256d invHigh = _mm256_set1_pd(inverse * (1.0 + 1e-12));
    const __m256d ampLow = _mm256_set1_pd(t.amplitudePower * (1.0 - 1e-12));
    const __m256d ampHigh = _mm256_set1_pd(t.amplitudePower * (1.0 + 1e-12));
    const __m128i one = _mm_set1_epi32(1);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    int i = from;
    for (; i < to; i += 4) {
        __m128i f;
        __m256d b, di, ai;
        // Whole groups of four are loaded directly. The last one to three waves go through masked
        // loads, because a full load would read past the end of the lists.
        if (i + 4 <= to) {
            f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(free + i));
            b = _mm256_loadu_pd(begin + i);
            di = _mm256_loadu_pd(duration + i);
            ai = _mm256_loadu_pd(amplitude + i);
        } else {
            // Lanes past the end read 0 (not free) through the masked loads.
            const __m128i in = _mm_cmpgt_epi32(_mm_set1_epi32(to - i), lane);
            const __m256i in64 = _mm256_cvtepi32_epi64(in);
            f = _mm_maskload_epi32(free + i, in);
            b = _mm256_maskload_pd(begin + i, in64);
            di = _mm256_maskload_pd(duration + i, in64);
            ai = _mm256_maskload_pd(amplitude + i, in64);
        }
        const __m256d freeOk = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(f, one)));
        // Not (endIdx - begin >= maxSpan), not (duration > maxDuration): NaNs pass these two.
        const __m256d spanOk = _mm256_cmp_pd(_mm256_sub_pd(endIdx, b), maxSpan, _CMP_NGE_UQ);
        const __m256d durationOk = _mm256_cmp_pd(di, maxDuration, _CMP_NGT_UQ);
        const __m256d base = _mm256_and_pd(freeOk, _mm256_and_pd(spanOk, durationOk));
        // If no lane is free, within the span and short enough, the two divisions below are
        // skipped.
        if (_mm256_movemask_pd(base) == 0)
            continue;
        const __m256d r = _mm256_div_pd(di, d);
        // Marks the lanes whose ratio is positive and finite. The quick comparisons are trusted
        // for these; the other lanes count as neither passed nor failed.
        const __m256d rFast = _mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_GT_OQ), _mm256_cmp_pd(r, inf, _CMP_LT_OQ));
        const __m256d rPass = _mm256_and_pd(
            rFast, _mm256_and_pd(_mm256_cmp_pd(r, durLow, _CMP_LT_OQ), _mm256_cmp_pd(r, invHigh, _CMP_GT_OQ)));
        // A ratio clearly past either border is refused here. Lanes that are in neither rPass nor
        // rFail lie near a border or are not a positive finite number.
        const __m256d rFail = _mm256_andnot_pd(
            rPass, _mm256_and_pd(rFast, _mm256_or_pd(_mm256_cmp_pd(r, durHigh, _CMP_GT_OQ),
                                                     _mm256_cmp_pd(r, invLow, _CMP_LT_OQ))));
        const __m256d q = _mm256_div_pd(ai, a);
        const __m256d qFast = _mm256_and_pd(_mm256_cmp_pd(q, zero, _CMP_GT_OQ), _mm256_cmp_pd(q, inf, _CMP_LT_OQ));
        const __m256d qPass = _mm256_and_pd(qFast, _mm256_cmp_pd(q, ampLow, _CMP_LT_OQ));
        const __m256d qFail = _mm256_andnot_pd(qPass, _mm256_and_pd(qFast, _mm256_cmp_pd(q, ampHigh, _CMP_GT_OQ)));
        // Lanes in which both ratios clearly pass need no second look.
        const int sure = _mm256_movemask_pd(_mm256_and_pd(base, _mm256_and_pd(rPass, qPass)));
        // Holds the lanes that passed the basic tests and were not clearly refused: the sure ones
        // and the undecided ones.
        int lanes = _mm256_movemask_pd(_mm256_andnot_pd(_mm256_or_pd(rFail, qFail), base));
        while (lanes != 0) {
            const int l = __builtin_ctz(static_cast<unsigned>(lanes));
            // Clears the lowest set bit. Taking the lanes from the lowest up keeps the output in
            // ascending wave order, on which the test of the last element in preselectCandidates()
            // depends.
            lanes &= lanes - 1;
            if ((sure >> l & 1) != 0 || preselectPasses(t, 1, begin[i + l], duration[i + l], amplitude[i + l]))
                out.push_back(i + l);
        }
    }
    return to;
}

// Asked once, when the program is loaded. __builtin_cpu_init() comes first because this can run
// before the compiler's own start-up code has set up the CPU data.
const bool kPreselectAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

} // namespace

void preselectRange(const PreselectTests& t, const int* free, const double* begin, const double* duration,
                    const double* amplitude, int from, int to, std::vector<int>& out)
{
    int i = from;
#if VX_X86_CLONES
    // The margins' comparisons decide as the functions do only where these take them.
    const auto inRange = [](double limit) { return limit >= -512.0 && limit <= 512.0; };
    if (kPreselectAvx2 && inRange(t.durationLimit) && inRange(t.amplitudeLimit))
        i = preselectAvx2(t, free, begin, duration, amplitude, from, to, out);
#endif
    // Does the whole range where the vector form is not used; after the vector form i equals to,
    // and nothing is left.
    for (; i < to; ++i)
        if (preselectPasses(t, free[i], begin[i], duration[i], amplitude[i]))
            out.push_back(i);
}

} // namespace motifer

using motifer::absLog2AtLeast;
using motifer::log2AtLeast;

// Takes over the parameters and sizes for the following scans. It also drops the background
// levels, so that those of an earlier setup are not compared with the new recording, and lets each
// kind of warning appear once more.
void PatternBuilder::configure(const s_MotiferParams& params, double rate, int channels, int lastIndex,
                               std::vector<int> frontal, QString moduleName)
{
    p = params;
    sampleRate = rate;
    channelCount = channels;
    lastHistoryIndex = lastIndex;
    frontalElectrodes = std::move(frontal);
    m_name = std::move(moduleName);
    // The smallest entry of MINELEMENTS, 6 with the defaults. No band accepts fewer waves, so the
    // chain builders use it to give up early, before the band of the finished chain is known.
    minGroupMembers = std::numeric_limits<double>::max();
    for (double v : p.MINELEMENTS)
        if (v >= 0 && v < minGroupMembers)
            minGroupMembers = v;
    m_warnedElectrode = false;
    m_warnedBand = false;
    m_warnedPosition = false;
    m_backgroundLevels.clear();
    m_backgroundSorted.clear();
    m_backgroundBlockSeconds = 0.0;
}

// Returns the builder to an unconfigured state and drops the patterns that were not sent yet.
// Running configure() again is necessary before the next scan, since the rate and the channel
// count are 0 after this.
void PatternBuilder::clear()
{
    p = s_MotiferParams();
    minGroupMembers = 0;
    sampleRate = 0;
    channelCount = 0;
    frontalElectrodes.clear();
    waves.clear();
    waveFree.clear();
    members.clear();
    patternSegment = VigilarSeg();
    outputSegments.clear();
    preselected.clear();
    similarDuration.clear();
    overlapping.clear();
    electrodeBits.clear();
    m_filledBits.clear();
    projectionWeights.clear();
    projectedSignal.clear();
    candidates.clear();
    candidateValid.clear();
    commonElectrodes.clear();
    betweenWaves.clear();
    betweenMax.clear();
    intervals.clear();
    spareSegments.clear();
    m_leaving.clear();
    m_harmonicTables.clear();
    m_sharpSignal.clear();
    m_contrastSignal.clear();
    m_memberChannels.clear();
    m_backgroundLevels.clear();
    m_backgroundBlockSeconds = 0.0;
    m_backgroundSorted.clear();
    m_peakSignal.clear();
    m_peakWindow.clear();
    m_peakPower.clear();
    eeg = eegHP = eegCAVG = s_EegView();
}

// Can be reached for many waves of one recording, so it reports once until the next configure().
void PatternBuilder::warnNoBand(double f)
{
    if (m_warnedBand)
        return;
    m_warnedBand = true;
    qWarning().noquote() << "Module " + m_name + ": frequency" << f
                         << "Hz lies in no band of FREQBORDERS or has no MINELEMENTS entry; no pattern from it.";
}

// Electrode numbers start at 1. The number must fit both the recording's channels and this wave's
// own TransMtx, because callers use it as an index into each.
bool PatternBuilder::electrodeOk(const s_Wave& w, int ch) const
{
    return ch >= 1 && ch <= channelCount && ch <= static_cast<int>(w.segment.TransMtx.size());
}

// ---------------------------------------------------------------------------------------------
// Wave list and scan

namespace {
// Spare records kept at most: about the waves that leave the list between two scans.
constexpr std::size_t kMaxSpareRecords = 32;
} // namespace

// For callers that still need their segments: the copy is moved from, their list stays as it was.
int PatternBuilder::updateWaves(const std::vector<VigilarSeg>& readySegments, const s_Cyple& accessEEG)
{
    std::vector<VigilarSeg> copies(readySegments);
    return updateWaves(std::move(copies), accessEEG);
}

// Brings the wave list up to date in two parts: positions are computed anew and waves that left
// the history are taken out, then the ready segments are appended. Returns the index of the first
// new wave, which scanForPatterns() takes. The segments passed in are moved from.
int PatternBuilder::updateWaves(std::vector<VigilarSeg>&& readySegments, const s_Cyple& accessEEG)
{
    // Waves that left the history give their storage to the spare lists; the others keep their
    // places and order.
    m_leaving.assign(waves.size(), 0);
    bool anyLeaving = false;
    for (std::size_t i = 0; i < waves.size(); ++i) {
        // The positions come from the list's keys, side by side, not from each wave's segment.
        const WaveList::Keys& keys = waves.keys(i);
        const double beginIdx = roundedDistance(keys.begin, accessEEG);
        const double endIdx = roundedDistance(keys.end, accessEEG);
        s_Wave& w = waves[i];
        w.beginIdx = beginIdx;
        w.endIdx = endIdx;
        // accessEEG moves on with the cycles, so the index of a given wave falls from call to
        // call. The wave is dropped as soon as its begin or end lies before the reference
        // position.
        if (beginIdx < 0 || endIdx < 0) {
            retireWave(w);
            m_leaving[i] = 1;
            anyLeaving = true;
        }
    }
    // Done after the loop in one pass, since removing waves inside it would shift the indices that
    // m_leaving refers to.
    if (anyLeaving)
        waves.removeFlagged(m_leaving, kMaxSpareRecords);
    const int firstNew = static_cast<int>(waves.size());

    for (VigilarSeg& ready : readySegments) {
        // The negated comparison also refuses a duration that is NaN. A refused segment still
        // serves as a spare record.
        if (ready.Duration.empty() || !(ready.Duration[0] >= p.MINDUR)) {
            keepSpareSegment(ready);
            continue;
        }
        const double beginIdx = roundedDistance(ready.Begin, accessEEG);
        const double endIdx = roundedDistance(ready.End, accessEEG);
        // A position that is not a number or a Begin after the End would turn into sample
        // indices outside any int range; such a segment takes no part.
        if (!std::isfinite(beginIdx) || !std::isfinite(endIdx) || beginIdx > endIdx) {
            if (!m_warnedPosition)
                qWarning().noquote() << "Module " + m_name + ": segment with invalid positions (begin" << beginIdx
                                     << ", end" << endIdx << "samples); ignored.";
            m_warnedPosition = true;
            keepSpareSegment(ready);
            continue;
        }
        // A wave that left keeps its vectors' storage; its segment is empty and its scalars are
        // set as those of a new record.
        s_Wave& w = waves.appendReused();
        w.maxAbsAmp = 0.0;
        w.minInterval = 0.0;
        w.durationScore = 0.0;
        w.commonCount = 0;
        w.ampDistance = 0.0;
        w.fieldScale = 0.0;
        w.fieldScaleKnown = false;
        w.beginIdx = beginIdx;
        w.endIdx = endIdx;
        w.segment = std::move(ready);
        const VigilarSeg& seg = w.segment;
        const std::vector<double>& t = seg.TransMtx;
        // The largest weight among the wave's own channels. Starting at 0 keeps a wave without a
        // usable electrode at 0, which the branch below tests for.
        double tmax = 0.0;
        for (double c : seg.channels) {
            const long ch = static_cast<long>(c);
            if (ch < 1 || ch > static_cast<long>(t.size())) {
                if (!m_warnedElectrode)
                    qWarning().noquote() << "Module " + m_name + ": electrode number" << ch
                                         << "of a segment out of range; ignored.";
                m_warnedElectrode = true;
                continue;
            }
            tmax = std::max(tmax, std::fabs(t[static_cast<std::size_t>(ch - 1)]));
        }
        const double amp = first(seg.Amplitude);
        const std::size_t e = t.size();
        // Every element is written below; a spare wave's vectors mostly have the length already.
        w.signedAmp.resize(e);
        w.absAmp.resize(e);
        w.overlapLimit.resize(e);
        w.strongElectrodes.resize(e);
        // Without a usable electrode the wave gets no amplitudes, so it overlaps with nothing.
        if (!(tmax > 0.0)) {
            for (std::size_t i = 0; i < e; ++i) {
                w.signedAmp[i] = 0.0;
                w.absAmp[i] = 0.0;
                w.overlapLimit[i] = 0.0;
                w.strongElectrodes[i] = 0;
            }
        } else {
            for (std::size_t i = 0; i < e; ++i) {
                // Scales the weights so that the strongest of the wave's channels gets the
                // segment's amplitude. TransMtx {0.5, -0.25} with both channels listed and
                // amplitude 80 gives 80 and -40. With INTERSECT_IDAL at 50, the limits another
                // wave has to exceed are 40 and 20.
                w.signedAmp[i] = t[i] / tmax * amp;
                w.absAmp[i] = std::fabs(w.signedAmp[i]);
                w.overlapLimit[i] = (100.0 - p.INTERSECT_IDAL) * w.absAmp[i] / 100.0;
                w.maxAbsAmp = std::max(w.maxAbsAmp, w.absAmp[i]);
            }
            // A second loop, because it needs the final maximum. With INTERSECT_IDC at 70 an
            // electrode is strong above 30 percent of the maximum: for 80 and -40 the border is
            // 24, so both are strong.
            for (std::size_t i = 0; i < e; ++i)
                w.strongElectrodes[i] = w.absAmp[i] > (100.0 - p.INTERSECT_IDC) * w.maxAbsAmp / 100.0 ? 1 : 0;
        }
        // The least gap in samples that a periodic chain leaves before this wave. At 200 samples
        // per second and a duration of 0.1 s, IDI_MIN = 0.3 outweighs 0.15 and gives 60 samples.
        w.minInterval = sampleRate * std::max(1.5 * seg.Duration[0], p.IDI_MIN);
        // Has to come last, as it copies the segment's positions and the amplitudes computed above
        // into the list's compact form.
        waves.noteSegment(waves.size() - 1);
    }
    return firstNew;
}

// Adds a slot at the end of the three parallel lists and returns its wave. A recycled record still
// carries the values of its former wave, so the caller sets each scalar anew. The list entries
// made here stay blank until noteSegment() fills them.
s_Wave& WaveList::appendReused()
{
    if (m_left.empty()) {
        m_slots.push_back(std::make_unique<s_Wave>());
    } else {
        m_slots.push_back(std::move(m_left.back()));
        m_left.pop_back();
    }
    m_keys.emplace_back();
    m_electrodes.emplace_back();
    return *m_slots.back();
}

// Copies what the searches read most often out of wave i, so that they can run over dense arrays.
// A later change to the wave's segment or amplitudes is not seen in these copies until this is
// called again.
void WaveList::noteSegment(std::size_t i)
{
    const VigilarSeg& s = m_slots[i]->segment;
    Keys& k = m_keys[i];
    k.begin = s.Begin;
    k.end = s.End;
    k.duration = first(s.Duration);
    k.amplitude = first(s.Amplitude);
    const s_Wave& w = *m_slots[i];
    Electrodes& e = m_electrodes[i];
    // Set when the wave's electrodes fit the fixed-size copy. Otherwise findElectrodeOverlaps()
    // reads the wave's full vectors.
    e.inline_ = w.strongElectrodes.size() <= kInlineElectrodes;
    e.strong = 0;
    // Zeros beyond each list's end, as the overlap search reads them.
    const std::size_t strong = std::min(w.strongElectrodes.size(), kInlineElectrodes);
    for (std::size_t j = 0; j < strong; ++j)
        if (w.strongElectrodes[j] != 0)
            e.strong |= std::uint32_t(1) << j;
    const std::size_t absCount = std::min(w.absAmp.size(), kInlineElectrodes);
    const std::size_t signCount = std::min(w.signedAmp.size(), kInlineElectrodes);
    for (std::size_t j = 0; j < kInlineElectrodes; ++j) {
        e.amp[j].abs = j < absCount ? w.absAmp[j] : 0.0;
        e.amp[j].sign = j < signCount ? w.signedAmp[j] : 0.0;
    }
}

// Closes the gaps in the three lists while keeping the order. For the flags 0 1 0 0 1 0 wave 0
// stays, waves 2 and 3 move to places 1 and 2, wave 5 moves to place 3, and four waves remain.
void WaveList::removeFlagged(const std::vector<char>& leaving, std::size_t maxKept)
{
    const std::size_t n = m_slots.size();
    const auto leaves = [&](std::size_t i) { return i < leaving.size() && leaving[i] != 0; };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n;) {
        if (leaves(i)) {
            // Removed waves are set aside for appendReused() up to maxKept. The ones beyond that
            // are released when their slot is overwritten or cut off.
            if (m_left.size() < maxKept)
                m_left.push_back(std::move(m_slots[i]));
            ++i;
            continue;
        }
        // A run of staying waves moves down as one (the keys as one block of bytes).
        std::size_t end = i + 1;
        while (end < n && !leaves(end))
            ++end;
        // Before the first removal the run already stands in its place, and moving a range onto
        // itself is avoided.
        if (kept != i) {
            std::move(m_slots.begin() + i, m_slots.begin() + end, m_slots.begin() + kept);
            std::copy(m_keys.begin() + i, m_keys.begin() + end, m_keys.begin() + kept);
            std::copy(m_electrodes.begin() + i, m_electrodes.begin() + end, m_electrodes.begin() + kept);
        }
        kept += end - i;
        i = end;
    }
    // The three lists have to keep the same length, because one index addresses all of them.
    m_slots.resize(kept);
    m_keys.resize(kept);
    m_electrodes.resize(kept);
}

// With the spare list full nothing is moved, and the segment stays with the caller.
void PatternBuilder::keepSpareSegment(VigilarSeg& segment)
{
    if (spareSegments.size() < kMaxSpareRecords)
        spareSegments.push_back(std::move(segment));
}

void PatternBuilder::retireWave(s_Wave& w)
{
    // A segment moved to the spare records leaves its lists empty; one that is not kept is
    // freed. Its Begin and End are set again when the wave is used again.
    if (spareSegments.size() < kMaxSpareRecords)
        spareSegments.push_back(std::move(w.segment));
    else
        w.segment = VigilarSeg();
}

// Tells whether a periodic chain looks like eye movement: in at least 80 percent of its members
// the field is near its largest at a frontal electrode and isNegative is below 0.5. Reads
// patternSegment, so evaluatePattern() must have accepted the chain first.
bool PatternBuilder::eyeMovementRejects() const
{
    const double m = static_cast<double>(members.size());
    // Chains that are too few, too short or too low in amplitude are not judged and count as no
    // eye movement. The empty test also protects the division by m below.
    if (m < minGroupMembers || first(patternSegment.Duration) < p.MINOKULARDUR
        || first(patternSegment.Amplitude) < p.MINOKULARAMP || members.empty())
        return false;
    int c = 0;
    for (int idx : members) {
        const VigilarSeg& s = waves[static_cast<std::size_t>(idx)].segment;
        if (s.PotentialField.empty())
            continue;
        const double largest = *std::max_element(s.PotentialField.begin(), s.PotentialField.end());
        bool frontal = false;
        for (int e : frontalElectrodes) {
            // at() gives 0 for an index past the list, which would pass whenever the largest value
            // is 0 or less; the size test rules that out.
            if (at(s.PotentialField, e) >= 90.0 * largest / 100.0 && e < static_cast<int>(s.PotentialField.size())) {
                frontal = true;
                break;
            }
        }
        if (frontal && first(s.isNegative) < 0.5)
            ++c;
    }
    // Members without a field were skipped in the loop but still count in m, so they speak against
    // a rejection.
    const double ratio = c / m;
    // 8 of 10 members reach the limit and 7 of 10 do not. The tolerance lets a ratio that misses
    // 0.8 by rounding alone count as reached.
    return ratio > 0.8 || std::fabs(ratio - 0.8) < 1e-14;
}

// Prepares dense copies of the values that the candidate search reads, then runs the scan over the
// new waves. waves must not change until it returns.
void PatternBuilder::scanForPatterns(int firstNew)
{
    const int n = static_cast<int>(waves.size());
    if (n <= firstNew)
        return;
    // All waves start free, including those used by patterns of earlier scans, so an old wave can
    // be part of a chain that ends at a newer one.
    waveFree.assign(static_cast<std::size_t>(n), 1);
    // The waves' positions stay as they are during the scan: the running maximum of their ends
    // lets the candidate search start behind the waves that lie too far back, and the values it
    // reads of every wave lie side by side.
    m_endMaxima.resize(static_cast<std::size_t>(n));
    m_scanBegins.resize(static_cast<std::size_t>(n));
    m_scanEnds.resize(static_cast<std::size_t>(n));
    m_scanDurations.resize(static_cast<std::size_t>(n));
    m_scanAmplitudes.resize(static_cast<std::size_t>(n));
    // The running maximum never falls along the list, which is the order partition_point needs in
    // preselectCandidates(). The ends themselves need not be ordered: for 10, 40, 30 the maxima
    // are 10, 40, 40.
    double endMax = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const s_Wave& w = waves[u];
        endMax = std::max(endMax, w.endIdx);
        m_endMaxima[u] = endMax;
        m_scanBegins[u] = w.beginIdx;
        m_scanEnds[u] = w.endIdx;
        m_scanDurations[u] = waves.keys(u).duration;
        m_scanAmplitudes[u] = waves.keys(u).amplitude;
    }
    // The flag is up for the duration of scanChains() alone, because the copies go out of date
    // with the next updateWaves().
    m_endMaximaValid = true;
    scanChains(firstNew);
    m_endMaximaValid = false;
}

// Tries each free new wave as the end of a chain, newest first, as a rhythmic chain and then, if
// that fails, as a periodic one. k counts from 1, so the end wave has index k - 1.
void PatternBuilder::scanChains(int firstNew)
{
    const int n = static_cast<int>(waves.size());
    for (int k = n; k >= firstNew + 1; --k) {
        if (waveFree[static_cast<std::size_t>(k - 1)] == 0)
            continue;
        std::uint8_t found = 0;
        if (p.SCANRHYTHMIC == 1.0) {
            buildRhythmicChain(k);
            found = evaluatePattern(true);
            // An accepted chain uses up its members: they are neither tried as an end wave nor
            // taken into another chain during this scan.
            if (found == 1) {
                for (int m : members)
                    waveFree[static_cast<std::size_t>(m)] = 0;
                outputSegments.push_back(patternSegment);
                members.clear();
            }
        }
        // With the periodic search turned off, the wave is finished after the rhythmic attempt.
        if (p.SCANPERIODIC != 1.0) {
            if (found == 0)
                waveFree[static_cast<std::size_t>(k - 1)] = 0;
            continue;
        }
        if (found == 1)
            continue;
        // Empties members first, so nothing of the failed rhythmic attempt remains in the chain.
        buildPeriodicChain(k);
        const std::uint8_t r = evaluatePattern(false);
        if (r != 1) {
            if (r == 0)
                waveFree[static_cast<std::size_t>(k - 1)] = 0;
            members.clear();
            continue;
        }
        // The members are used up before the eye movement test, so waves rejected there do not
        // come back as a shorter chain within this scan.
        for (int m : members)
            waveFree[static_cast<std::size_t>(m)] = 0;
        if (eyeMovementRejects())
            members.clear();
        // eyeMovementRejects() led to an empty chain, which then sends nothing although
        // evaluatePattern() had accepted it.
        if (!members.empty())
            outputSegments.push_back(patternSegment);
        members.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Candidate search and signal measures

int PatternBuilder::frequencyBand(double f) const
{
    // Returns a band number from 1, so MINELEMENTS is read at band - 1. The lower border is
    // excluded and the upper included: with the defaults, 2.0 is in band 1, 2.1 in band 2, and 20
    // in band 5, whose -1 leaves it open above. A frequency of 0 or NaN lies in no band and gives
    // -1.
    const std::vector<double>& b = p.FREQBORDERS;
    for (std::size_t i = 1; i < b.size(); ++i)
        if (b[i - 1] < f && (f <= b[i] || b[i] == -1.0))
            return static_cast<int>(i);
    return -1;
}

// Fills preselected with the free waves up to the end wave that are near enough in time and
// similar enough to it, in ascending order. Returns false when the end wave itself did not pass,
// since a chain could not start then.
bool PatternBuilder::preselectCandidates(int k, double maxSpan, double maxDuration)
{
    preselected.clear();
    if (k < 1 || k > static_cast<int>(waves.size()))
        return false;
    // Outside a scan the marks may not fit the list; all waves then count as free.
    if (waveFree.size() != waves.size())
        waveFree.assign(waves.size(), 1);
    const s_Wave& x = waves[static_cast<std::size_t>(k - 1)];
    const double a = first(x.segment.Amplitude);
    const double d = first(x.segment.Duration);
    // The powers are computed again only when a limit changed (a NaN limit never compares equal).
    if (!(p.PRESEL_DURLIMIT == m_durationLimit)) {
        m_durationLimit = p.PRESEL_DURLIMIT;
        m_durationPower = std::exp2(p.PRESEL_DURLIMIT);
    }
    if (!(p.PRESEL_AMPLIMIT == m_amplitudeLimit)) {
        m_amplitudeLimit = p.PRESEL_AMPLIMIT;
        m_amplitudePower = std::exp2(p.PRESEL_AMPLIMIT);
    }
    motifer::PreselectTests tests;
    tests.endIdx = x.endIdx;
    tests.maxSpan = maxSpan;
    tests.maxDuration = maxDuration;
    tests.d = d;
    tests.a = a;
    tests.durationLimit = p.PRESEL_DURLIMIT;
    tests.durationPower = m_durationPower;
    tests.amplitudeLimit = p.PRESEL_AMPLIMIT;
    tests.amplitudePower = m_amplitudePower;
    // Every wave's Begin lies at or before its End, so no wave up to one whose ends' running
    // maximum fails the span test passes it (a rounded difference falls as the subtrahend grows).
    if (scanListsValid()) {
        // Finds the first wave whose running maximum of ends is near enough. With an end wave at
        // 5000 and a span of 1200, the entries up to a maximum of 3800 are skipped without looking
        // at them one by one.
        const int start = static_cast<int>(std::partition_point(m_endMaxima.begin(), m_endMaxima.begin() + k,
                                                                [&](double m) { return x.endIdx - m >= maxSpan; })
                                           - m_endMaxima.begin());
        motifer::preselectRange(tests, waveFree.data(), m_scanBegins.data(), m_scanDurations.data(),
                                m_scanAmplitudes.data(), start, k, preselected);
    } else {
        for (int i = 0; i < k; ++i) {
            const s_Wave& w = waves[static_cast<std::size_t>(i)];
            if (motifer::preselectPasses(tests, waveFree[static_cast<std::size_t>(i)], w.beginIdx,
                                         first(w.segment.Duration), first(w.segment.Amplitude)))
                preselected.push_back(i);
        }
    }
    // The list ascends and stops at k - 1, so the end wave can stand nowhere but at the back.
    return waveFree[static_cast<std::size_t>(k - 1)] == 1 && !preselected.empty() && preselected.back() == k - 1;
}

// Finds which candidates share electrodes with the end wave and notes the shared ones as bits in
// electrodeBits, one set per wave. overlapping receives the candidates with at least one bit.
void PatternBuilder::findElectrodeOverlaps(int k, const std::vector<int>& cands)
{
    overlapping.clear();
    // A single wave has no partner. Both callers read the emptied electrodeBits as a sign to give
    // up.
    if (waves.size() <= 1) {
        electrodeBits.clear();
        m_filledBits.clear();
        return;
    }
    const s_Wave& end = waves[static_cast<std::size_t>(k - 1)];
    const std::size_t e = end.segment.TransMtx.size();
    const int words = wordsFor(e);
    const std::size_t wordCount = static_cast<std::size_t>(std::max(words, 0));
    // Every wave's bits are emptied (those the last call filled: the others are empty), the
    // candidates' refilled; the vectors keep their storage.
    electrodeBits.resize(waves.size());
    for (int c : m_filledBits)
        if (static_cast<std::size_t>(c) < electrodeBits.size())
            electrodeBits[static_cast<std::size_t>(c)].clear();
    // Remembered so that the next call can clear these sets and leave the untouched ones alone.
    m_filledBits.assign(cands.begin(), cands.end());
    // Only the end wave's strong electrodes can overlap: they are looked up once.
    m_endElectrodes.clear();
    for (std::size_t i = 0; i < e && i / 64 < wordCount; ++i) {
        const long li = static_cast<long>(i);
        if (at(end.strongElectrodes, li) != 0)
            m_endElectrodes.push_back({i, at(end.overlapLimit, li), at(end.signedAmp, li)});
    }
    // During a scan the candidates' amplitudes are read from the list's side-by-side copies.
    const bool scanning = scanListsValid();
    for (int c : cands) {
        std::vector<std::uint64_t>& bits = electrodeBits[static_cast<std::size_t>(c)];
        // The bits are empty here; one word (up to 64 electrodes) is appended in place.
        if (wordCount == 1 && bits.empty())
            bits.push_back(0);
        else
            bits.assign(wordCount, 0);
        bool any = false;
        // An end electrode that is strong in the candidate, above its limit and of the same sign
        // (any sign for the wave just before the end) overlaps.
        auto mark = [&](const EndElectrode& el, double absAmp, double signedAmp) {
            // With a signed amplitude of 80 and a limit of 40 at the end wave, a candidate at 50
            // overlaps, while one at 40 or at -50 does not.
            if (!(absAmp > el.limit))
                return;
            const double se = el.signedAmp;
            if ((signedAmp > 0 && se > 0) || (signedAmp < 0 && se < 0) || c == k - 1) {
                // Electrode index 70 is bit 6 of word 1.
                bits[el.index / 64] |= (std::uint64_t(1) << (el.index % 64));
                any = true;
            }
        };
        const WaveList::Electrodes* inl = scanning ? &waves.electrodes(static_cast<std::size_t>(c)) : nullptr;
        if (inl && inl->inline_) {
            // Electrodes beyond the copies are not strong in this wave.
            for (const EndElectrode& el : m_endElectrodes) {
                const std::size_t i = el.index;
                // m_endElectrodes ascends by index, so the later entries lie beyond the copies
                // too.
                if (i >= WaveList::kInlineElectrodes)
                    break;
                if (((inl->strong >> i) & 1u) != 0)
                    mark(el, inl->amp[i].abs, inl->amp[i].sign);
            }
        } else {
            const s_Wave& w = waves[static_cast<std::size_t>(c)];
            for (const EndElectrode& el : m_endElectrodes) {
                const long li = static_cast<long>(el.index);
                if (at(w.strongElectrodes, li) != 0)
                    mark(el, at(w.absAmp, li), at(w.signedAmp, li));
            }
        }
        if (any)
            overlapping.push_back(c);
    }
    // The end wave has index k - 1 and overlaps with itself. Its bits are kept, as the chain
    // starts from them, but it must not be offered as its own predecessor.
    eraseValue(overlapping, k - 1);
}

// Writes the weighted sum of the wave's channels for the samples from .. to into out, so that
// out[0] belongs to index from. The indices start at 1, as beginIdx and endIdx do. An empty range
// or an unknown wave gives an empty result.
void PatternBuilder::projectWaveSignal(const s_EegView& view, int w, int from, int to, std::vector<double>& out)
{
    const int length = to - from + 1;
    if (length <= 0 || w < 0 || w >= static_cast<int>(waves.size())) {
        out.clear();
        return;
    }
    const s_Wave& wave = waves[static_cast<std::size_t>(w)];
    // The sum starts at 0 for every sample: the first channel writes 0 + its term, the others
    // add theirs (the storage of earlier calls is reused without filling it first).
    out.resize(static_cast<std::size_t>(length));
    double* sum = out.data();
    bool written = false;
    projectionWeights.clear();
    for (double c : wave.segment.channels) {
        const int ch = static_cast<int>(c);
        if (!electrodeOk(wave, ch)) {
            if (!m_warnedElectrode)
                qWarning().noquote() << "Module " + m_name + ": electrode number" << ch
                                     << "out of range (" << channelCount << "electrodes); ignored.";
            m_warnedElectrode = true;
            // The zero holds the place of the ignored electrode, so that projectionWeights stays
            // parallel to the wave's channels.
            projectionWeights.push_back(0.0);
            continue;
        }
        const double weight = wave.segment.TransMtx[static_cast<std::size_t>(ch - 1)];
        projectionWeights.push_back(weight);
        // Rows outside the history read 0 (as s_EegView::at): they add 0 * weight.
        const bool inView = view.data && ch - 1 < view.cols;
        // lo and hi bound the part of the output that the history covers. For from = -2 and to = 4
        // the length is 7 and lo is 3: the first three samples lie before the history, and the
        // fourth is index 1, which is row 0.
        const int lo = inView ? std::clamp(1 - from, 0, length) : length;
        const int hi = inView ? std::clamp(view.rows + 1 - from, lo, length) : length;
        const double none = 0.0 * weight;
        const float* column
            = inView ? view.data + static_cast<std::size_t>(ch - 1) * static_cast<std::size_t>(view.rows) : nullptr;
        // Row = sample + shift. The shift alone may be negative; the pointer passed below adds lo,
        // which brings it back to a row inside the column.
        const int shift = from - 1;
        if (!written) {
            for (int i = 0; i < lo; ++i)
                sum[i] = 0.0 + none;
            if (hi > lo)
                projectColumn(sum + lo, column + shift + lo, hi - lo, weight, true);
            for (int i = hi; i < length; ++i)
                sum[i] = 0.0 + none;
            written = true;
        } else {
            for (int i = 0; i < lo; ++i)
                sum[i] += none;
            if (hi > lo)
                projectColumn(sum + lo, column + shift + lo, hi - lo, weight, false);
            for (int i = hi; i < length; ++i)
                sum[i] += none;
        }
    }
    if (!written)
        std::fill(out.begin(), out.end(), 0.0);
}

// Depth of the lowest point in projectedSignal below the lower of the two ends a and b. Ends of 5
// and 3 with a lowest value of -10 give 13. The result is 0 when the lowest value is itself an end
// or the range does not fit, and callers treat 0 as no wave.
double PatternBuilder::troughDepth(int a, int b) const
{
    const int n = static_cast<int>(projectedSignal.size());
    if (a < 0 || b >= n || a > b)
        return 0.0;
    const double ends = std::min(projectedSignal[static_cast<std::size_t>(a)], projectedSignal[static_cast<std::size_t>(b)]);
    const double lowest = minOf(projectedSignal.data() + a, static_cast<std::size_t>(b - a + 1));
    return ends - lowest;
}

// Estimates how restless the signal is between two waves as the mean of four max - min values. For
// length 70 the pieces are 10 samples wide and cover 20 to 59, which leaves out the two ends where
// the waves themselves lie.
double PatternBuilder::backgroundRange(const std::vector<double>& y, int start, int length)
{
    if (length <= 0)
        return 0.0;
    // Below 14 samples a seventh would be a single sample, whose max - min is 0, so the whole
    // stretch is used instead.
    if (length < 14)
        return rangeOf(y, start, static_cast<long>(start) + length);
    const int w = std::max(1, length / 7);
    double s = 0.0;
    for (int j = 2; j <= 5; ++j)
        s += rangeOf(y, static_cast<long>(start) + j * w, static_cast<long>(start) + (j + 1) * w);
    return s / 4.0;
}

int PatternBuilder::bitCount(const std::vector<std::uint64_t>& bits) const
{
    int n = 0;
    for (std::uint64_t b : bits)
        n += __builtin_popcountll(b);
    return n;
}

int PatternBuilder::commonBitCount(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) const
{
    int n = 0;
    // Words that one of the sets does not have contribute nothing.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += __builtin_popcountll(a[i] & b[i]);
    return n;
}

// Narrows a to the electrodes also set in b. Words missing in b count as 0, so a can lose bits but
// not gain any.
void PatternBuilder::andBits(std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) const
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] &= i < b.size() ? b[i] : 0;
}

// ---------------------------------------------------------------------------------------------
// Rhythmic chain

void PatternBuilder::buildRhythmicChain(int k)
{
    // Builds a chain backwards from the end wave, in which neighbouring waves follow each other
    // closely. On any early return members is empty or holds the end wave alone, and
    // evaluatePattern() turns it away for its length.
    members.clear();
    if (waves.empty() || k < 1 || k > static_cast<int>(waves.size()))
        return;
    const s_Wave& endWave = waves[static_cast<std::size_t>(k - 1)];
    const double d = first(endWave.segment.Duration);
    const double a = first(endWave.segment.Amplitude);
    // The allowed gap in seconds. For a duration of 0.4 and an amplitude of 80 the defaults give
    // 0.12 from the duration and 0.336 from the amplitude; the larger, 0.336, is below both 0.4 *
    // 2.0 and IDI_MAX_RA = 0.9 and stays.
    const double gap = std::min(std::max(std::min(std::max(d * p.DURGAP_MULTDUR + p.DURGAP_ADDDUR,
                                                           a * p.DURGAP_MULTAMP + p.DURGAP_ADDAMP),
                                                  d * p.DURGAP_MAXFACT),
                                         0.0),
                                p.IDI_MAX_RA);
    const double gapSamples = sampleRate * gap;
    // One wave taken as one period gives a first guess at the frequency: 0.4 s gives 2.5, which is
    // band 2 with the default borders.
    const int band = frequencyBand(1.0 / d);
    if (band < 1 || band > static_cast<int>(p.MINELEMENTS.size())) {
        warnNoBand(1.0 / d); // a wave in no band starts no chain
        return;
    }
    // The number of waves to look for, with some reserve: band 2 asks for 8, times 1.1 is 8.8,
    // rounded up to 9. MAXPERPERSCAN limits it, which also tames the huge entry of the last band.
    const double nExp = std::min(std::ceil((p.SCAN_TOLERANCE + 1.0) * p.MINELEMENTS[static_cast<std::size_t>(band - 1)]),
                                 p.MAXPERPERSCAN);
    if (nExp <= 0)
        return;
    // How many periods the chain may miss in total, here ceil(0.1 * 9) = 1.
    int skips = static_cast<int>(std::ceil(p.SCAN_TOLERANCE * nExp));
    // The time the chain may reach back. With 0.4 s, 9 waves, 200 samples per second and a gap of
    // 67.2 samples this is 720 + 7 * 67.2 = 1190.4, rounded up to 1191. It is then held between 3
    // seconds and MAXGROUPLENGTH.
    double span = std::ceil(d * nExp * sampleRate + (nExp - 2) * gapSamples);
    span = std::max(span, 3.0 * sampleRate);
    span = std::min(span, sampleRate * p.MAXGROUPLENGTH);
    // The large number switches off the limit on duration, which the periodic chain does use.
    if (!preselectCandidates(k, span, 2147483647.0))
        return;

    const double p1 = std::min(std::max(p.FREQCLUST_MULTAMP * a + p.FREQCLUST_ADDAMP, p.FREQCLUST_ABSMIN), 100.0);
    const double p2 = std::min(std::max(p.FREQCLUST_MULTDUR * d + p.FREQCLUST_ADDDUR, p.FREQCLUST_ABSMIN), 100.0);
    // The allowed difference in duration is a percentage of the end wave's. For 80 and 0.4 s, p1
    // is 66 and p2 is 120, cut to 100, so waves up to 0.8 s are let through.
    const double tol = d * std::max(p1, p2) / 100.0;
    similarDuration.clear();
    // During a scan the waves' values are read from the scan's lists, side by side.
    const bool scanning = scanListsValid();
    for (int i : preselected) {
        const double di = scanning ? m_scanDurations[static_cast<std::size_t>(i)]
                                   : first(waves[static_cast<std::size_t>(i)].segment.Duration);
        if (di >= d - tol && di <= d + tol)
            similarDuration.push_back(i);
    }
    // similarDuration still contains the end wave, so it compares with the minimum directly.
    // overlapping does not, hence the + 1.0 further down.
    if (static_cast<double>(similarDuration.size()) < minGroupMembers)
        return;
    findElectrodeOverlaps(k, similarDuration);
    if (electrodeBits.empty() || static_cast<double>(overlapping.size()) + 1.0 < minGroupMembers)
        return;

    std::vector<std::uint64_t>& chainBits = m_chainBits;
    chainBits = electrodeBits[static_cast<std::size_t>(k - 1)];
    // chainBits holds the electrodes that all members so far have in common, and a new member must
    // share this many of them. It is at least one: INTERSECT_IDCL = 100 gives 0, raised to 1, and
    // 70 with 10 electrodes gives 3.
    const int minCommon = std::max(1, static_cast<int>((100.0 - p.INTERSECT_IDCL) * bitCount(chainBits) / 100.0));
    members.push_back(k - 1);

    // Each round adds one earlier wave to the chain, or ends the search. The wave added leaves
    // overlapping, so the loop comes to an end.
    for (;;) {
        const int cur = members.back();
        const s_Wave& curWave = waves[static_cast<std::size_t>(cur)];
        // Unused skips widen the window: one skip left lets a predecessor lie up to two gaps back.
        // With a gap of 0 the window is empty and the loop stops before the division by gapSamples
        // below.
        const double window = (skips + 1) * gapSamples;
        candidates.clear();
        double smallestBegin = std::numeric_limits<double>::max();
        if (scanning) {
            for (int c : overlapping) {
                // Measured from the candidate's end to the current wave's begin, so a wave that
                // overlaps the current one in time gives a negative value and is left out.
                const double g = curWave.beginIdx - m_scanEnds[static_cast<std::size_t>(c)];
                if (g >= 0 && g < window) {
                    candidates.push_back(c);
                    smallestBegin = std::min(smallestBegin, m_scanBegins[static_cast<std::size_t>(c)]);
                }
            }
        } else {
            for (int c : overlapping) {
                const double g = curWave.beginIdx - waves[static_cast<std::size_t>(c)].endIdx;
                if (g >= 0 && g < window) {
                    candidates.push_back(c);
                    smallestBegin = std::min(smallestBegin, waves[static_cast<std::size_t>(c)].beginIdx);
                }
            }
        }
        if (candidates.empty())
            break;
        // Taken from all candidates, before some are erased, so the projected stretch surely
        // reaches back to the begin of each one that remains.
        const int from = static_cast<int>(smallestBegin);
        eraseIf(candidates, [&](int c) {
            return commonBitCount(chainBits, electrodeBits[static_cast<std::size_t>(c)]) < minCommon;
        });
        if (candidates.empty())
            break;
        // The signal is projected with the weights of the current wave, so that the candidates are
        // judged by how they look on its electrodes. Positions in projectedSignal are relative to
        // from.
        projectWaveSignal(eeg, cur, from, static_cast<int>(curWave.endIdx), projectedSignal);
        candidateValid.assign(static_cast<std::size_t>(k), false);
        bool anyValid = false;
        // The current wave's trough depth is the same for every candidate of the step.
        const double depthCur = troughDepth(static_cast<int>(curWave.beginIdx - from), static_cast<int>(curWave.endIdx - from));
        // The candidates that are kept move to the front of the list in the same pass; kept never
        // runs ahead of j, so no unread entry is overwritten.
        std::size_t kept = 0;
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            const int c = candidates[j];
            bool keep = false;
            const bool valid = rhythmicPredecessor(from, c, cur, depthCur, keep);
            candidateValid[static_cast<std::size_t>(c)] = valid;
            anyValid = anyValid || valid;
            if (keep)
                candidates[kept++] = c;
        }
        candidates.resize(kept);
        if (candidates.empty())
            break;
        bool skipStep = false;
        // Valid candidates push out the merely kept ones. If there is none, the step may go on
        // with the kept ones at the price of a skip.
        if (anyValid) {
            eraseIf(candidates, [&](int c) { return !candidateValid[static_cast<std::size_t>(c)]; });
        } else {
            if (skips < 1)
                break;
            skipStep = true;
        }
        // The highest amplitude wins; with equal amplitudes the one that stands first in the list
        // stays.
        int next = candidates.front();
        const auto amplitudeOf = [&](int c) {
            return scanning ? m_scanAmplitudes[static_cast<std::size_t>(c)]
                            : first(waves[static_cast<std::size_t>(c)].segment.Amplitude);
        };
        for (int c : candidates)
            if (amplitudeOf(c) > amplitudeOf(next))
                next = c;
        // Counts how many extra gaps lie between the two waves. With 67.2 samples per gap, a
        // distance of 50 is within one and costs nothing, while 100 reaches into the second and
        // costs one skip.
        int periods = static_cast<int>(
            std::ceil((curWave.beginIdx - waves[static_cast<std::size_t>(next)].endIdx + epsilon) / gapSamples) - 1);
        if (skipStep)
            periods = std::max(periods, 1);
        // The skips are spent over the whole chain, which also narrows the window of the following
        // rounds.
        skips = std::max(skips - periods, 0);
        members.push_back(next);
        eraseValue(overlapping, next);
        // Shrinks the common electrodes with each member, so that a chain cannot drift from one
        // region to another by small steps.
        andBits(chainBits, electrodeBits[static_cast<std::size_t>(next)]);
    }
}

// Computes the current wave's depth itself, for callers that test a single pair. projectedSignal
// must already hold the stretch that starts at from.
bool PatternBuilder::isRhythmicPredecessor(int from, int c, int cur, bool& keep)
{
    const s_Wave& uw = waves[static_cast<std::size_t>(cur)];
    return rhythmicPredecessor(from, c, cur, troughDepth(static_cast<int>(uw.beginIdx - from), static_cast<int>(uw.endIdx - from)),
                               keep);
}

// Judges by projectedSignal whether c can stand directly before cur. The return value says that it
// fits; keep says that it may still be used at the cost of a skip.
bool PatternBuilder::rhythmicPredecessor(int from, int c, int cur, double depthCur, bool& keep)
{
    const s_Wave& cw = waves[static_cast<std::size_t>(c)];
    const s_Wave& uw = waves[static_cast<std::size_t>(cur)];
    auto idx = [from](double pos) { return static_cast<int>(pos - from); };
    const double depthC = troughDepth(idx(cw.beginIdx), idx(cw.endIdx));
    // The swing of the signal between the end of c and the begin of cur, both included, hence the
    // + 1.
    const double range = rangeOf(projectedSignal, idx(cw.endIdx), static_cast<long>(idx(uw.beginIdx)) + 1);
    // A wave without a trough on these electrodes is no partner at all, not even by way of a skip.
    if (depthC == 0.0 || depthCur == 0.0) {
        keep = false;
        return false;
    }
    keep = true;
    // The swing between the waves may be at most five times each depth and must be smaller than
    // one of them. With depths of 50 and 40, a swing of 45 fits, while 55 is kept but does not
    // fit.
    return 0.2 * range <= depthCur && 0.2 * range <= depthC && (range < depthCur || range < depthC);
}

// ---------------------------------------------------------------------------------------------
// Periodic chain

double PatternBuilder::durationSimilarity(double r, double low, double high, double v)
{
    // Scores how near v is to r, from 0 to 1. For low = 50 and high = 100 the formula is 2 - 2 *
    // |rel|: a deviation up to 50 percent scores 1, 75 percent scores 0.5, and 100 percent or more
    // scores 0.
    const double rel = (r - v) / r;
    const double s = -std::fabs(rel) / ((high - low) / 100.0) + 1.0 + low / (high - low);
    return std::max(std::min(s, 1.0), 0.0);
}

// Tests that the two waves stand out from whatever lies between them. Both need clearly larger
// amplitudes than the waves in between on some electrode they share, and at some shared electrode
// those waves must be small. electrodeBits must belong to the current end wave.
bool PatternBuilder::dischargesDominate(int k, int cur, int c)
{
    const s_Wave& cw = waves[static_cast<std::size_t>(c)];
    const s_Wave& uw = waves[static_cast<std::size_t>(cur)];
    const int ce = static_cast<int>(cw.endIdx);
    const int ub = static_cast<int>(uw.beginIdx);
    // Looks at the middle three sevenths of the gap. For an end at 100 and a begin at 170, d is
    // 10, and waves lying between 120 and 150 are considered.
    const double d = (ub - ce) / 7.0;
    const double lo = std::floor(ce + 2 * d);
    const double hi = std::floor(ub - 2 * d);
    const double durSum = (cw.endIdx - cw.beginIdx) + (uw.endIdx - uw.beginIdx);

    commonElectrodes.clear();
    const auto& bu = electrodeBits[static_cast<std::size_t>(cur)];
    const auto& bc = electrodeBits[static_cast<std::size_t>(c)];
    for (int e = 0; e < channelCount; ++e) {
        const std::size_t word = static_cast<std::size_t>(e / 64);
        const std::uint64_t mask = std::uint64_t(1) << (e % 64);
        if (word < bu.size() && word < bc.size() && (bu[word] & mask) && (bc[word] & mask))
            commonElectrodes.push_back(e);
    }
    // Used waves count here as well, since waveFree is not asked. A wave longer than the two
    // discharges together is left out.
    betweenWaves.clear();
    for (int i = 0; i < k; ++i) {
        const s_Wave& w = waves[static_cast<std::size_t>(i)];
        if (w.beginIdx >= lo && w.endIdx <= hi && w.endIdx - w.beginIdx <= durSum)
            betweenWaves.push_back(i);
    }
    // With nothing in between there is nothing to compare with, and the pair passes even if it
    // shares no electrode.
    if (betweenWaves.empty())
        return true;
    betweenMax.assign(commonElectrodes.size(), 0.0);
    for (std::size_t j = 0; j < commonElectrodes.size(); ++j)
        for (int i : betweenWaves)
            betweenMax[j] = std::max(betweenMax[j], std::fabs(at(waves[static_cast<std::size_t>(i)].signedAmp, commonElectrodes[j])));
    bool dominant = false;
    bool quiet = false;
    for (std::size_t j = 0; j < commonElectrodes.size(); ++j) {
        const int e = commonElectrodes[j];
        // PEAK_DOMINANCE_DIS = 40 asks for 1.4 times the largest amplitude in between: at 50 both
        // waves need 70 at this electrode.
        const double thr = (p.PEAK_DOMINANCE_DIS + 100.0) * betweenMax[j] / 100.0;
        if (!dominant && std::fabs(at(uw.signedAmp, e)) >= thr && std::fabs(at(cw.signedAmp, e)) >= thr)
            dominant = true;
        if (betweenMax[j] <= p.IDI_MAX_AMP)
            quiet = true;
    }
    // The two conditions may be met at different electrodes. Without a shared electrode both stay
    // false.
    return dominant && quiet;
}

// Builds a chain backwards from the end wave whose members are separated by quieter stretches.
// Works like buildRhythmicChain(), but without skips: each step needs a candidate that passes the
// tests on the high-contrast side, then the best one is chosen, and the finished chain is checked
// for regular spacing and for bursts.
void PatternBuilder::buildPeriodicChain(int k)
{
    members.clear();
    if (waves.empty() || k < 1 || k > static_cast<int>(waves.size()))
        return;
    const s_Wave& endWave = waves[static_cast<std::size_t>(k - 1)];
    const double a = first(endWave.segment.Amplitude);
    const double d = first(endWave.segment.Duration);
    const double maxGap = sampleRate * p.IDI_MAX_PD;
    // Here the duration is limited to MINBURSTDUR, and the search reaches back as far as the
    // longest group.
    if (!preselectCandidates(k, sampleRate * p.MAXGROUPLENGTH, p.MINBURSTDUR))
        return;
    findElectrodeOverlaps(k, preselected);
    // overlapping does not contain the end wave, so one fewer is asked of it.
    if (electrodeBits.empty() || static_cast<double>(overlapping.size()) < minGroupMembers - 1)
        return;
    std::vector<std::uint64_t>& chainBits = m_chainBits;
    chainBits = electrodeBits[static_cast<std::size_t>(k - 1)];
    const int minCommon = std::max(1, static_cast<int>((100.0 - p.INTERSECT_IDCL) * bitCount(chainBits) / 100.0));
    members.push_back(k - 1);

    std::vector<int>& work = m_periodicWork;
    std::vector<bool>& eligible = m_periodicEligible;
    for (;;) {
        const int cur = members.back();
        const s_Wave& uw = waves[static_cast<std::size_t>(cur)];
        candidates.clear();
        double smallestBegin = std::numeric_limits<double>::max();
        for (int c : overlapping) {
            const s_Wave& cw = waves[static_cast<std::size_t>(c)];
            const double g = uw.beginIdx - cw.endIdx;
            // The gap has a lower limit too, taken from the current wave: the candidate must lie
            // more than minInterval back, at least IDI_MIN or 1.5 times the wave's duration. Waves
            // at index 0 are left out, as indices into the history start at 1.
            if (cw.beginIdx > 0 && g >= 0 && g < maxGap && g > uw.minInterval) {
                candidates.push_back(c);
                smallestBegin = std::min(smallestBegin, cw.beginIdx);
            }
        }
        if (candidates.empty())
            break;
        const int from = static_cast<int>(smallestBegin);
        eraseIf(candidates, [&](int c) {
            return commonBitCount(chainBits, electrodeBits[static_cast<std::size_t>(c)]) < minCommon;
        });
        if (candidates.empty())
            break;
        // The periodic tests read eegHP, where the rhythmic ones read eeg.
        projectWaveSignal(eegHP, cur, from, static_cast<int>(uw.endIdx), projectedSignal);
        auto idx = [from](double pos) { return static_cast<int>(pos - from); };

        // work takes the candidates to be tested and candidates collects the accepted ones.
        // Swapping keeps the storage of both for the next round.
        work.swap(candidates);
        candidates.clear();
        eligible.assign(work.size(), true);
        bool acceptedOnce = false;
        const double dCur = troughDepth(idx(uw.beginIdx), idx(uw.endIdx));
        for (std::size_t j = 0; j < work.size(); ++j) {
            if (!eligible[j])
                continue;
            const int c = work[j];
            const s_Wave& cw = waves[static_cast<std::size_t>(c)];
            const double dC = troughDepth(idx(cw.beginIdx), idx(cw.endIdx));
            if (dCur == 0.0 || dC == 0.0)
                continue;
            // The stretch runs from the begin of the candidate to the end of the current wave.
            // Both troughs must exceed it by PEAK_DOMINANCE percent: a background of 50 asks for
            // depths of 70. The last test is the longest one and runs only when the others hold.
            const double bg = backgroundRange(projectedSignal, idx(cw.beginIdx), idx(uw.endIdx) - idx(cw.beginIdx) + 1);
            const double thr = (p.PEAK_DOMINANCE + 100.0) * bg / 100.0;
            if (dC >= thr && dCur >= thr && bg <= p.IDI_MAX_AMP && dischargesDominate(k, cur, c)) {
                candidates.push_back(c);
                if (!acceptedOnce) {
                    acceptedOnce = true;
                    // After the first accepted candidate, the waves that end at or before its
                    // begin are out. What remains competes for the same place in the chain, so the
                    // choice below does not jump over a discharge.
                    for (std::size_t q = 0; q < work.size(); ++q)
                        eligible[q] = waves[static_cast<std::size_t>(work[q])].endIdx > cw.beginIdx;
                }
            }
        }
        if (candidates.empty())
            break;
        // Three tie-breaks follow, and each runs only while more than one candidate is left:
        // similar duration, number of shared electrodes, nearness in amplitude. Comparing doubles
        // with != is exact here, as the best value is one of the scores themselves.
        if (candidates.size() > 1) {
            double best = 0.0;
            for (int c : candidates) {
                s_Wave& cw = waves[static_cast<std::size_t>(c)];
                cw.durationScore = durationSimilarity(d, 50, 100, first(cw.segment.Duration));
                best = std::max(best, cw.durationScore);
            }
            // If no candidate resembles the end wave's duration, the chain ends here. A single
            // candidate is not put to this test.
            if (best == 0.0)
                break;
            eraseIf(candidates, [&](int c) { return waves[static_cast<std::size_t>(c)].durationScore != best; });
        }
        if (candidates.size() > 1) {
            int most = -1;
            for (int c : candidates) {
                s_Wave& cw = waves[static_cast<std::size_t>(c)];
                cw.commonCount = bitCount(electrodeBits[static_cast<std::size_t>(c)]);
                most = std::max(most, static_cast<int>(cw.commonCount));
            }
            // The number of electrodes a candidate shares with the end wave, not with the chain as
            // narrowed so far.
            eraseIf(candidates, [&](int c) { return waves[static_cast<std::size_t>(c)].commonCount != most; });
        }
        if (candidates.size() > 1) {
            double nearest = std::numeric_limits<double>::max();
            for (int c : candidates) {
                s_Wave& cw = waves[static_cast<std::size_t>(c)];
                // Compared with the end wave of the chain, not with the current one, so that the
                // amplitude does not wander from step to step.
                cw.ampDistance = std::fabs(a - first(cw.segment.Amplitude));
                nearest = std::min(nearest, cw.ampDistance);
            }
            eraseIf(candidates, [&](int c) { return waves[static_cast<std::size_t>(c)].ampDistance != nearest; });
        }
        const int next = candidates.front();
        members.push_back(next);
        eraseValue(overlapping, next);
        andBits(chainBits, electrodeBits[static_cast<std::size_t>(next)]);
    }
    // Trimming comes first, since the burst test measures the stretches between the members that
    // remain.
    trimIrregularIntervals();
    rejectBurstTrain();
}

// Keeps the longest beginning of the chain, counted from the newest wave, whose distances are
// even. It stops at the first member that breaks the rule, and empties the chain if the shortest
// allowed length is already uneven.
void PatternBuilder::trimIrregularIntervals()
{
    const int n = static_cast<int>(members.size());
    if (n < minGroupMembers || n < 3)
        return;
    // Distances are taken from centre to centre, so waves of different length do not disturb the
    // interval.
    auto centre = [this](int m) {
        const VigilarSeg& s = waves[static_cast<std::size_t>(m)].segment;
        s_Cyple c = s.Begin;
        c.sampleOffset += std::floor(sampleDistance(s.End, s.Begin) * 0.5);
        return c;
    };
    intervals.clear();
    double sum = 0.0;
    int keep = 0;
    // The first test comes when there are enough members to form a pattern: for a minimum of 6 at
    // i = 5, after five intervals.
    const int firstTest = static_cast<int>(minGroupMembers - 1);
    s_Cyple prev = centre(members[0]);
    for (int i = 1; i < n; ++i) {
        const s_Cyple c = centre(members[static_cast<std::size_t>(i)]);
        const double interval = std::fabs(sampleDistance(c, prev));
        prev = c;
        sum += interval;
        intervals.push_back(static_cast<int>(interval));
        if (i >= firstTest) {
            // Every interval so far must lie between half and one and a half times the mean. After
            // 200, 210, 190, 200 and 200 the mean is 200 and six members are kept. A following 400
            // raises it to 233, whose upper limit of 350 is exceeded, so the chain stays at six.
            const double mean = sum / i;
            const bool regular = std::all_of(intervals.begin(), intervals.end(), [mean](int v) {
                return v >= 0.5 * mean && v <= 1.5 * mean;
            });
            if (!regular)
                break;
            keep = i + 1;
        }
    }
    // keep is still 0 if no test succeeded, which empties the chain.
    members.resize(static_cast<std::size_t>(keep));
}

// Empties the chain if its members are parts of longer bursts rather than single discharges. The
// measure is the number of half waves around the members and the time they fill.
void PatternBuilder::rejectBurstTrain()
{
    const int n = static_cast<int>(members.size());
    if (n < minGroupMembers || n < 2)
        return;
    auto mid = [this](int i) {
        const s_Wave& w = waves[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])];
        return (w.beginIdx + w.endIdx) / 2.0;
    };
    double waveSum = 0.0;
    double shortSum = 0.0;
    int channels = 0;
    Eigen::VectorXd burst;
    // The oldest member has no older neighbour to bound its stretch, so it is not measured itself.
    for (int i = 0; i + 1 < n; ++i) {
        const double mi = mid(i);
        // The stretch around a member reaches half way to each neighbour. With midpoints at 1000,
        // 800 and 600, the one at 800 gets the samples 700 to 900.
        const int start = std::max(0, static_cast<int>(mi - (mi - mid(i + 1)) * 0.5));
        // The newest member has no later neighbour, so its stretch runs MINBURSTDUR past its
        // midpoint, as far as the history goes.
        const int end = i == 0 ? std::min(lastHistoryIndex, static_cast<int>(sampleRate * p.MINBURSTDUR + mi))
                               : static_cast<int>(std::floor((mid(i - 1) - mi) * 0.5 + mi));
        const int length = end - start + 1;
        if (length <= 0)
            continue;
        const s_Wave& w = waves[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])];
        for (double c : w.segment.channels) {
            const int ch = static_cast<int>(c);
            if (ch < 1 || ch > channelCount)
                continue;
            burst.resize(length);
            for (int t = 0; t < length; ++t)
                burst[t] = eegHP.at(start - 1 + t, ch - 1);
            // countHalfWaves() splits the signal by sign, so an offset would hide the changes; the
            // mean is taken out first.
            burst.array() -= burst.mean();
            int count = 0;
            int shortSamples = 0;
            countHalfWaves(burst, sampleRate, 1.0, 1.0, p.PHASEDISFACTOR, 60.0, count, shortSamples);
            waveSum += count;
            shortSum += shortSamples;
            ++channels;
        }
    }
    if (channels == 0)
        return;
    // Both means are per member and channel. With the defaults, a chain goes if there are more
    // than 5 half waves and they fill more than 0.5 seconds; many short ones or a few long ones
    // are not enough on their own.
    if (waveSum / channels > p.MAXPHASE_NONBURST && (shortSum / channels) / sampleRate > p.MINBURSTDUR)
        members.clear();
}

// ---------------------------------------------------------------------------------------------
// Evaluation

s_PatternStats PatternBuilder::computePatternStats(const std::vector<int>& mem, bool rhythmic)
{
    // Sums up the chain for the evaluation: mean duration, amplitude per electrode, the field with
    // its strongest electrode and sign, and for periodic chains also the contrast to the
    // background. mem[0], the newest wave, sets the number of electrodes and the signs that the
    // others are compared with.
    s_PatternStats s;
    const std::size_t n = mem.size();
    if (n == 0)
        return s;
    const s_Wave& m0 = waves[static_cast<std::size_t>(mem[0])];
    const std::size_t e = m0.segment.PotentialField.size();
    double durSum = 0.0;
    s.memberIds.reserve(n);
    s.meanAbsAmp.reserve(e);
    s.fieldStrength.reserve(e);
    s.electrodeNumbers.reserve(e);
    for (int m : mem) {
        durSum += first(waves[static_cast<std::size_t>(m)].segment.Duration);
        s.memberIds.push_back(first(waves[static_cast<std::size_t>(m)].segment.Id));
    }
    s.meanDuration = durSum / static_cast<double>(n);

    // One row per electrode and one column per member.
    Eigen::MatrixXd field = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(e), static_cast<Eigen::Index>(n));
    for (std::size_t m = 0; m < n; ++m) {
        s_Wave& wave = waves[static_cast<std::size_t>(mem[m])];
        const VigilarSeg& seg = wave.segment;
        // The scale depends on the segment alone, so it is computed once and kept with the wave.
        // updateWaves() clears the mark when it reuses the record.
        if (!wave.fieldScaleKnown) {
            const std::vector<double>& x = seg.PrincipalComponent;
            double scale = 0.0;
            if (!x.empty()) {
                double sq = 0.0;
                for (double v : x)
                    sq += v * v;
                const double lowest = minOf(x.data(), x.size());
                // The trough depth of the principal component divided by its sum of squares. {0,
                // -2, 0} gives 2 / 4 = 0.5; a component of zeros keeps the scale at 0.
                if (sq > 0.0)
                    scale = (std::min(x.front(), x.back()) - lowest) / sq;
            }
            wave.fieldScale = scale;
            wave.fieldScaleKnown = true;
        }
        const double scale = wave.fieldScale;
        for (std::size_t r = 0; r < e; ++r)
            field(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(m)) = scale * at(seg.PotentialField, static_cast<long>(r));
    }

    std::vector<double> sum(e, 0.0), agree(e, 0.0), top(e, 0.0);
    for (std::size_t r = 0; r < e; ++r) {
        const long lr = static_cast<long>(r);
        for (int m : mem) {
            const s_Wave& w = waves[static_cast<std::size_t>(m)];
            // An electrode takes part where both this member and the newest have an amplitude. A
            // member skipped here also fails to add to agree.
            if (!(at(w.absAmp, lr) > 0 && at(m0.absAmp, lr) > 0))
                continue;
            sum[r] += at(w.absAmp, lr);
            if (!rhythmic) {
                if ((at(w.signedAmp, lr) >= 0) == (at(m0.signedAmp, lr) >= 0))
                    agree[r] += 1;
                top[r] = std::max(top[r], at(w.absAmp, lr));
            }
        }
    }
    if (!rhythmic && n > 1) {
        double bestQ = -std::numeric_limits<double>::max();
        for (std::size_t r = 0; r < e; ++r) {
            // Contrast is measured only at electrodes where all members have the newest wave's
            // sign. If there is none, backgroundMean and dominance keep their initial values.
            if (agree[r] != static_cast<double>(n))
                continue;
            double bg = 0.0;
            const double dom = dischargeContrast(mem, static_cast<int>(r), bg);
            // The electrode with the best ratio of amplitude to background is taken. The largest
            // amplitude is left out of the mean, so that one outlier does not decide, and the
            // small constant avoids a division by 0.
            const double q = ((sum[r] - top[r]) / static_cast<double>(n - 1)) / (bg + 1e-5);
            if (q > bestQ) {
                bestQ = q;
                s.backgroundMean = bg;
                s.dominance = dom;
            }
        }
    }
    for (std::size_t r = 0; r < e; ++r)
        s.meanAbsAmp.push_back(sum[r] / static_cast<double>(n));

    double largest = std::numeric_limits<double>::lowest();
    for (std::size_t r = 0; r < e; ++r) {
        const auto row = field.row(static_cast<Eigen::Index>(r));
        const double mx = row.maxCoeff();
        const double mn = row.minCoeff();
        // The value farthest from zero is left out of the electrode's mean: 10, 12 and 30 give (52
        // - 30) / 2 = 11. A single member has nothing else, so its own value is used.
        const double x = std::fabs(mx) >= std::fabs(mn) ? mx : mn;
        const double v = n > 1 ? (row.sum() - x) / static_cast<double>(n - 1) : x;
        s.fieldStrength.push_back(std::fabs(v));
        s.electrodeNumbers.push_back(static_cast<double>(r + 1));
        // Equal strengths leave the earlier electrode in place. The numbers stored here start at
        // 1, and evaluatePattern() refuses a chain for which none was found.
        if (std::fabs(v) > largest) {
            largest = std::fabs(v);
            s.ampMax = std::fabs(v);
            s.maxElectrode = static_cast<int>(r + 1);
            s.positive = v > 0;
        }
    }
    return s;
}

// Measures how alike the chain's waves are at electrode e, counted from 0. The members stand
// newest first, so i + 1 is the wave before i. With fewer than two members the result keeps its
// initial values.
s_RegularityMeasures PatternBuilder::computeRegularity(const std::vector<int>& mem, int e, bool positive)
{
    s_RegularityMeasures r;
    const std::size_t n = mem.size();
    if (n < 2)
        return r;
    // The signal is turned so that the waves point upwards; the peaks below are then maxima for
    // either polarity.
    const double sign = positive ? 1.0 : -1.0;
    const Column column = columnOf(eegCAVG, e);
    auto w = [&](std::size_t i) -> const s_Wave& { return waves[static_cast<std::size_t>(mem[i])]; };
    auto mid = [&](std::size_t i) { return (w(i).beginIdx + w(i).endIdx) / 2.0; };

    // Scratch kept for its storage.
    std::vector<double>& peak = m_regularity[0];
    std::vector<double>& height = m_regularity[1];
    std::vector<double>& gap = m_regularity[2];
    std::vector<double>& frac = m_regularity[3];
    peak.assign(n, 0.0);
    height.assign(n, 0.0);
    gap.assign(n - 1, 0.0);
    frac.assign(n - 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const int b = static_cast<int>(w(i).beginIdx) - 1;
        const int len = static_cast<int>(w(i).endIdx - w(i).beginIdx + 1);
        // Indices start at 1 and rows at 0, hence the - 1 in b. A wave covers both its begin and
        // its end, and at least one row is read.
        peak[i] = maxOfRows(column, sign, b, b + std::max(len, 1) - 1, std::numeric_limits<double>::lowest());
    }
    double trough = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The rows from the middle of the older wave to the middle of the newer one, in which the
        // trough between their peaks is looked for.
        const int a = static_cast<int>(std::floor(mid(i + 1))) - 1;
        const int b = static_cast<int>(std::floor(mid(i))) - 1;
        trough = minOfRows(column, sign, a, std::max(a, b), std::numeric_limits<double>::max());
        height[i] = peak[i] - trough;
        gap[i] = (w(i).beginIdx - w(i + 1).endIdx + 1) / sampleRate;
        // The level lies at 70 percent of the way from the trough to the mean of the two peaks: a
        // trough of 10 with peaks of 50 and 70 gives 10 + 0.7 * 50 = 45. A large share of samples
        // above it means broad tops.
        const double level = trough + 0.7 * ((peak[i] + peak[i + 1]) / 2.0 - trough);
        const int total = std::max(a, b) - a + 1;
        const int above = countRowsAtLeast(column, sign, a, std::max(a, b), level);
        frac[i] = total > 0 ? static_cast<double>(above) / total : 0.0;
    }
    // The oldest wave has no trough before it and uses the last one found, which lies on its later
    // side.
    height[n - 1] = peak[n - 1] - trough;

    const double hmax = *std::max_element(height.begin(), height.end());
    std::vector<double>& dh = m_regularity[4];
    std::vector<double>& dp = m_regularity[5];
    std::vector<double>& durations = m_regularity[6];
    dh.resize(n - 1);
    dp.resize(n - 1);
    durations.resize(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        dh[i] = std::fabs(height[i] - height[i + 1]);
        dp[i] = std::fabs(peak[i] - peak[i + 1]);
    }
    for (std::size_t i = 0; i < n; ++i)
        durations[i] = first(w(i).segment.Duration);
    double hsum = 0.0;
    for (double h : height)
        hsum += h;
    r.plateauFraction = meanOf(frac);
    // 1 means equal heights. Heights of 40, 50 and 45 differ by 10 and 5, a mean of 7.5, which
    // against the largest height gives 1 - 7.5 / 50 = 0.85. The small constant keeps a flat signal
    // from dividing by 0.
    r.heightRegularity = 1.0 - meanOf(dh) / (hmax + 1e-6);
    // Near 1 when the waves follow each other directly, lower the longer the pauses: gaps of 0.1 s
    // between waves of 0.4 s give 0.75. Overlapping waves can bring it above 1.
    r.gapRatio = 1.0 - meanOf(gap) / meanOf(durations);
    r.peakRegularity = 1.0 - meanOf(dp) / (hmax + 1e-6);
    // The highest wave is left out of the mean: 40, 50 and 45 give (135 - 50) / 2 = 42.5.
    r.meanHeight = (hsum - hmax) / static_cast<double>(n - 1);
    return r;
}

namespace {

#if VX_X86_CLONES
// The resampled form of waveformConsistency, o[t] = a * (x[j] (1 - f) + x[j + 1] f) + b at
// position t * step = j + f, four positions at a time from t = 0 up to the first whose j + 1
// reaches n (or the last whole four of L); returns where it stopped. AVX2 without FMA: every
// product and sum is rounded on its own, as the plain loop rounds it.
__attribute__((target("avx2"))) std::int64_t resampleAvx2(const double* x, std::int64_t n, double step, double a,
                                                         double b, std::int64_t L, double* o)
{
    const __m256d vStep = _mm256_set1_pd(step), va = _mm256_set1_pd(a), vb = _mm256_set1_pd(b);
    const __m256d one = _mm256_set1_pd(1.0), four = _mm256_set1_pd(4.0), zero = _mm256_setzero_pd();
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    // Position j + 1 must still be a sample. A group in which one position reaches the last sample
    // is left to the caller's plain loop.
    const __m256d lastStart = _mm256_set1_pd(static_cast<double>(n - 1)); // j + 1 >= n: j >= n - 1
    __m256d t = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    std::int64_t st = 0;
    for (; st + 4 <= L; st += 4) {
        const __m256d pos = _mm256_mul_pd(t, vStep);
        const __m256d j = _mm256_round_pd(pos, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        if (_mm256_movemask_pd(_mm256_cmp_pd(j, lastStart, _CMP_GE_OQ)) != 0)
            break;
        // Cuts off the fraction like the rounding above, but yields the 32-bit integers that the
        // gather instructions take as indices; the caller checks that the lengths fit.
        const __m128i index = _mm256_cvttpd_epi32(pos);
        const __m256d x0 = _mm256_mask_i32gather_pd(zero, x, index, all, 8);
        const __m256d x1 = _mm256_mask_i32gather_pd(zero, x + 1, index, all, 8);
        const __m256d frac = _mm256_sub_pd(pos, j);
        const __m256d inner = _mm256_add_pd(_mm256_mul_pd(x0, _mm256_sub_pd(one, frac)), _mm256_mul_pd(x1, frac));
        _mm256_storeu_pd(o + st, _mm256_add_pd(_mm256_mul_pd(va, inner), vb));
        t = _mm256_add_pd(t, four);
    }
    return st;
}

const bool kResampleAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// sampleVariance of v[0..n) whose sum, added in order from 0, is sum.
double varianceAround(const double* v, std::size_t n, double sum)
{
    // The caller has the sum at hand from building the form, which saves a pass. Fewer than two
    // values have no variance and give 0.
    if (n < 2)
        return 0.0;
    const double mean = sum / static_cast<double>(n);
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        s += (v[i] - mean) * (v[i] - mean);
    return s / static_cast<double>(n - 1);
}

} // namespace

// Compares the members' waveforms at electrode e. All are brought to the length and range of the
// longest one and averaged; the result is the variance of this average over the mean variance of
// the forms. Equal forms give 1, and forms that cancel each other out go towards 0. harmonicRatio
// stays 0 unless withHarmonics is set.
double PatternBuilder::waveformConsistency(const std::vector<int>& mem, int e, double& harmonicRatio, bool withHarmonics)
{
    harmonicRatio = 0.0;
    if (mem.empty())
        return 0.0;
    auto span = [&](std::size_t i) {
        const s_Wave& w = waves[static_cast<std::size_t>(mem[i])];
        return std::max(1, static_cast<int>(w.endIdx - w.beginIdx + 1));
    };
    auto signal = [&](std::size_t i, std::vector<double>& x) {
        const s_Wave& w = waves[static_cast<std::size_t>(mem[i])];
        x.resize(static_cast<std::size_t>(span(i)));
        const int b = static_cast<int>(w.beginIdx) - 1;
        const Column column = columnOf(eegCAVG, e);
        double* out = x.data();
        forEachScaled(column, 1.0, b, b + static_cast<int>(x.size()) - 1, [&out](double v) { *out++ = v; });
    };
    std::size_t ref = 0;
    // The longest member is the reference, the first one among equals, so the others are stretched
    // and never shortened.
    for (std::size_t i = 1; i < mem.size(); ++i)
        if (span(i) > span(ref))
            ref = i;
    std::vector<double>& r = m_consistencyRef;
    signal(ref, r);
    const std::size_t L = r.size();
    const double rmax = maxOf(r.data(), r.size());
    const double rmin = minOf(r.data(), r.size());

    // Each member's form (the reference itself, the others scaled onto its range and resampled to
    // its length) goes into the template and its variance in member order, one at a time.
    const double count = static_cast<double>(mem.size());
    std::vector<double>& tmpl = m_consistencyTemplate;
    tmpl.assign(L, 0.0);
    std::vector<double>& variances = m_consistencyVariances;
    variances.clear();
    std::vector<double>& x = m_consistencySignal;
    std::vector<double>& out = m_consistencyForm;
    // The reference's sum and variance are the same for every call of the loop's member.
    double refSum = 0.0;
    for (std::size_t t = 0; t < L; ++t)
        refSum += r[t];
    out.resize(L);
    for (std::size_t i = 0; i < mem.size(); ++i) {
        const double* form = r.data();
        double sum = refSum;
        if (i != ref) {
            signal(i, x);
            const std::size_t n = x.size();
            const double xmax = maxOf(x.data(), n);
            const double xmin = minOf(x.data(), n);
            // A constant waveform maps onto the reference's maximum.
            const double a = xmax != xmin ? (rmax - rmin) / (xmax - xmin) : 0.0;
            // a and b map the member's range onto the reference's: xmax goes to rmax and xmin to
            // rmin. A range from 0 to 10 against one from 0 to 50 gives a = 5 and b = 0.
            const double b = rmax - a * xmax;
            // The distance between two output samples, measured in input samples. 51 samples
            // stretched to 101 give 50 / 100 = 0.5, so every second output lies half way between
            // two samples.
            const double step = L > 1 ? static_cast<double>(n - 1) / static_cast<double>(L - 1) : 0.0;
            // Positions grow with t: once one reaches the last sample, so do the rest.
            const double* xs = x.data();
            double* o = out.data();
            sum = 0.0;
            // Signed indices: the positions lie between 0 and n - 1, and the conversions between
            // signed integers and doubles are single instructions.
            const auto sL = static_cast<std::int64_t>(L);
            const auto sn = static_cast<std::int64_t>(n);
            std::int64_t st = 0;
#if VX_X86_CLONES
            // Positions below 2^30 convert to 32-bit indices; the sum is added in order of t.
            if (kResampleAvx2 && sn < (std::int64_t(1) << 30) && sL < (std::int64_t(1) << 30) && step >= 0.0
                && step <= 1.0) {
                st = resampleAvx2(xs, sn, step, a, b, sL, o);
                for (std::int64_t k = 0; k < st; ++k)
                    sum += o[k];
            }
#endif
            for (; st < sL; ++st) {
                const double pos = static_cast<double>(st) * step;
                const auto j = static_cast<std::int64_t>(pos);
                // The last sample has no right neighbour to interpolate with; the loop further
                // down fills the rest with its value.
                if (j + 1 >= sn)
                    break;
                const double frac = pos - static_cast<double>(j);
                o[st] = a * (xs[j] * (1.0 - frac) + xs[j + 1] * frac) + b;
                sum += o[st];
            }
            std::size_t t = static_cast<std::size_t>(st);
            const double last = a * xs[n - 1] + b;
            for (; t < L; ++t) {
                o[t] = last;
                sum += last;
            }
            form = o;
        }
        // The form is added before the next member overwrites the buffer it lies in.
        addDivided(tmpl.data(), form, L, count);
        variances.push_back(varianceAround(form, L, sum));
    }
    const double meanVar = meanOf(variances);
    // Flat forms have no variance, and 0 is returned instead of a division by 0.
    const double result = meanVar > 0.0 ? sampleVariance(tmpl) / meanVar : 0.0;
    if (withHarmonics) {
        const double* table = harmonicTable(L);
        // The four sums in one pass, each added in order of t.
        const double* row0 = table;
        const double* row1 = table + L;
        const double* row2 = table + 2 * L;
        const double* row3 = table + 3 * L;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t t = 0; t < L; ++t) {
            const double v = tmpl[t];
            s0 += row0[t] * v;
            s1 += row1[t] * v;
            s2 += row2[t] * v;
            s3 += row3[t] * v;
        }
        const double c[4] = {std::fabs(s0), std::fabs(s1), std::fabs(s2), std::fabs(s3)};
        // The share of the second to fourth harmonic in the four sums. A template close to one
        // cosine over its length gives a value near 0, a sharper one a higher value. The constant
        // covers a template of zeros.
        harmonicRatio = (c[1] + c[2] + c[3]) / (c[0] + c[1] + c[2] + c[3] + 1e-5);
    }
    return result;
}

// Returns four rows of L cosines, with 1 to 4 periods over the length. The pointer leads into the
// cache, so it is to be used before the next call, which may refill that table.
const double* PatternBuilder::harmonicTable(std::size_t L)
{
    // A handful of lengths recur (the reference wave's span); the least recently used table
    // makes room for a new one.
    constexpr std::size_t kTables = 48;
    ++m_harmonicUse;
    HarmonicTable* slot = nullptr;
    for (HarmonicTable& t : m_harmonicTables) {
        if (t.length == L) {
            t.lastUse = m_harmonicUse;
            return t.values.data();
        }
        // Remembers the table unused for longest while looking for the length, so a second pass is
        // not needed.
        if (!slot || t.lastUse < slot->lastUse)
            slot = &t;
    }
    if (m_harmonicTables.size() < kTables) {
        m_harmonicTables.emplace_back();
        // Adding a table can move the others in memory, so the slot is taken anew from the back
        // instead of keeping the older pointer.
        slot = &m_harmonicTables.back();
    }
    slot->length = L;
    slot->lastUse = m_harmonicUse;
    slot->values.resize(4 * L);
    const double pi = 3.1415927410125732;
    for (int k = 0; k < 4; ++k)
        for (std::size_t t = 0; t < L; ++t)
            slot->values[static_cast<std::size_t>(k) * L + t]
                = std::cos(2.0 * pi * static_cast<double>(t) * (k + 1) / static_cast<double>(L));
    return slot->values.data();
}

// For each pair of neighbours, tests whether the newer wave rises above the background between
// them. Returns the share of pairs that do, and the mean background through backgroundMean.
double PatternBuilder::dischargeContrast(const std::vector<int>& mem, int e, double& backgroundMean)
{
    backgroundMean = 0.0;
    const std::size_t n = mem.size();
    if (n < 2)
        return 0.0;
    auto w = [&](std::size_t i) -> const s_Wave& { return waves[static_cast<std::size_t>(mem[i])]; };
    const double sign = at(w(0).segment.TransMtx, e) > 0 ? 1.0 : -1.0;
    // The members stand newest first, so the stretch runs from the begin of the last entry to the
    // end of the first.
    const int origin = static_cast<int>(w(n - 1).beginIdx);
    const int last = static_cast<int>(w(0).endIdx);
    std::vector<double>& y = m_contrastSignal;
    y.resize(static_cast<std::size_t>(std::max(0, last - origin + 1)));
    const Column column = columnOf(eegHP, e);
    for (std::size_t t = 0; t < y.size(); ++t)
        y[t] = sign * column(origin - 1 + static_cast<int>(t));
    auto idx = [origin](double pos) { return static_cast<long>(pos) - origin; };
    auto depth = [&](const s_Wave& v) {
        const long a = std::max(0L, idx(v.beginIdx));
        const long b = std::min(static_cast<long>(y.size()) - 1, idx(v.endIdx));
        if (a > b)
            return 0.0;
        // The depth is taken from the higher of the two ends, where troughDepth() uses the lower
        // one.
        const double ends = std::max(y[static_cast<std::size_t>(a)], y[static_cast<std::size_t>(b)]);
        return ends - minOf(y.data() + a, static_cast<std::size_t>(b - a + 1));
    };
    int counted = 0;
    double bgSum = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double d1 = depth(w(i));
        const double d2 = depth(w(i + 1));
        if (d1 != 0.0 && d2 != 0.0) {
            const long start = idx(w(i + 1).beginIdx);
            const double bg = backgroundRange(y, static_cast<int>(start), static_cast<int>(idx(w(i).endIdx) - start + 1));
            // With PEAK_DOMINANCE = 40 a background of 50 asks for a depth of 70. Only the newer
            // wave of the pair is tested; the older one has its turn in the next pair.
            if (d1 >= (p.PEAK_DOMINANCE + 100.0) * bg / 100.0)
                ++counted;
            bgSum += bg;
        } else {
            // If one of the two waves has no depth, the pair does not count as dominant, and the
            // newer wave's depth stands in for the background.
            bgSum += d1;
        }
    }
    backgroundMean = bgSum / static_cast<double>(n - 1);
    return static_cast<double>(counted) / static_cast<double>(n - 1);
}

// Counts the members with a narrow tip. The width is taken near the top of the projected wave and
// compared with the length of the whole wave.
int PatternBuilder::countSharpMembers(const std::vector<int>& mem)
{
    int count = 0;
    std::vector<double>& z = m_sharpSignal;
    for (int m : mem) {
        const s_Wave& w = waves[static_cast<std::size_t>(m)];
        projectWaveSignal(eeg, m, static_cast<int>(w.beginIdx), static_cast<int>(w.endIdx), z);
        if (z.empty())
            continue;
        // The wave is a trough in the projected signal; turning it over makes the tip a maximum.
        for (double& v : z)
            v = -v;
        const double peak = maxOf(z.data(), z.size());
        const double height = peak - std::max(z.front(), z.back());
        // Without height above its ends there is no tip. This also makes level lie below the peak,
        // so the two loops below stop at the peak at the latest.
        if (!(height > 0))
            continue;
        const double level = peak - 0.15 * height;
        std::size_t lo = 0;
        while (z[lo] < level)
            ++lo;
        std::size_t hi = z.size() - 1;
        while (z[hi] < level)
            --hi;
        const double width = static_cast<double>(hi - lo + 1)
            / (static_cast<int>(w.endIdx) - static_cast<int>(w.beginIdx) + 1);
        // A wave of 50 samples whose tip spans 6 of them gives 0.12, which is sharp at the default
        // SHARPTH of 0.15.
        if (width <= p.SHARPTH)
            ++count;
    }
    return count;
}

// The label is PD unless enough members have both isSpike and plusWave set and the rate is high
// enough. With the defaults, three such members at 1.25 or more give SW.
void PatternBuilder::periodicLabel(double f, QString& label) const
{
    label = QStringLiteral("PD");
    int plus = 0;
    for (int m : members) {
        const VigilarSeg& s = waves[static_cast<std::size_t>(m)].segment;
        if (!s.isSpike.empty() && !s.plusWave.empty() && s.isSpike[0] != 0 && s.plusWave[0] != 0)
            ++plus;
    }
    if (plus >= p.SWCOUNTPD && f >= p.PDTOSWFREQLIMIT)
        label = QStringLiteral("SW");
}

// Chooses among SW, RDA+S and RDA by looking at the spikes that end within the chain and share a
// channel with one of its members. The spikes may be any waves of the list, not just members.
void PatternBuilder::rdaLabel(QString& label)
{
    const s_Wave& oldest = waves[static_cast<std::size_t>(members.back())];
    const s_Wave& newest = waves[static_cast<std::size_t>(members.front())];
    std::vector<int>& memberChannels = m_memberChannels;
    memberChannels.clear();
    for (int m : members)
        for (double c : waves[static_cast<std::size_t>(m)].segment.channels)
            memberChannels.push_back(static_cast<int>(c));
    const int lo = static_cast<int>(oldest.beginIdx);
    const int hi = static_cast<int>(newest.endIdx);
    int spikes = 0;
    int plus = 0;
    const s_Wave* prevSpike = nullptr;
    const s_Wave* prevPlus = nullptr;
    // A spike whose end lies within the previously seen one is taken as the same event. With the
    // last spike at 100 to 120, one ending at 110 is not counted and one ending at 90 is.
    auto countsAgainst = [](const s_Wave& w, const s_Wave* prev) {
        return prev == nullptr || !(w.endIdx <= static_cast<int>(prev->endIdx) && w.endIdx >= static_cast<int>(prev->beginIdx));
    };
    for (int i = static_cast<int>(waves.size()) - 1; i >= 0; --i) {
        const s_Wave& w = waves[static_cast<std::size_t>(i)];
        if (first(w.segment.isSpike) == 0 || w.endIdx < lo || w.endIdx > hi)
            continue;
        bool shared = false;
        for (double c : w.segment.channels)
            if (std::find(memberChannels.begin(), memberChannels.end(), static_cast<int>(c)) != memberChannels.end())
                shared = true;
        if (!shared)
            continue;
        if (countsAgainst(w, prevSpike))
            ++spikes;
        // Updated even if the spike was not counted, so a row of overlapping spikes is compared
        // link by link.
        prevSpike = &w;
        if (first(w.segment.plusWave) != 0) {
            if (countsAgainst(w, prevPlus))
                ++plus;
            prevPlus = &w;
        }
    }
    const double n = static_cast<double>(members.size());
    // With the defaults and 8 members, 2 spikes are enough, as 2.4 is rounded, or else 4 sharp
    // members. The sharp members are counted only if the spikes do not suffice, which saves
    // projecting each member.
    const bool plusS = spikes >= roundHalfAway(n * p.PERCSPIKEFORPLUSS / 100.0)
        || countSharpMembers(members) >= std::floor(n * p.PERCSHARPFORPLUSS / 100.0);
    if (plus >= p.SWCOUNT)
        label = QStringLiteral("SW");
    else if (plusS)
        label = QStringLiteral("RDA+S");
    else
        label = QStringLiteral("RDA");
}

double PatternBuilder::memberMedianFrequency()
{
    // groupMedianFrequency's rates, with the members' indices known to be in the list.
    if (members.size() < 2)
        return 0.0;
    m_midpoints.clear();
    for (int m : members)
        m_midpoints.push_back(brevant::detail::segmentMidpoint(waves[static_cast<std::size_t>(m)].segment));
    brevant::detail::ratesBetweenMidpoints(sampleRate, m_midpoints, m_rates);
    return brevant::detail::upperMedian(m_rates);
}

// ---------------------------------------------------------------------------------------------
// The recording's own background

namespace {

// Rms about the mean of `count` values whose sum and sum of squares are given.
double levelFromSums(double sum, double squares, int count)
{
    // The variance is the mean of the squares minus the square of the mean: for 1 and 3 it is 5 -
    // 4 = 1. Rounding can push it just below 0 for a constant signal, hence the max. A NaN passes
    // through, and the callers test for it.
    const double n = count;
    const double mean = sum / n;
    return std::sqrt(std::max(squares / n - mean * mean, 0.0));
}

} // namespace

// The level of electrode e over the rows first to last, both included and counted from 0. Rows
// outside the history are cut off, and if nothing is left the level is 0.
double PatternBuilder::levelOf(int e, int first, int last) const
{
    first = std::max(first, 0);
    last = std::min(last, eegCAVG.rows - 1);
    if (e < 0 || e >= eegCAVG.cols || last < first || !eegCAVG.data)
        return 0.0;
    // The rows lie inside the history: read straight from the column.
    const float* column = eegCAVG.data + static_cast<std::size_t>(e) * static_cast<std::size_t>(eegCAVG.rows);
    double sum = 0.0, squares = 0.0;
    for (int r = first; r <= last; ++r) {
        const double v = static_cast<double>(column[r]);
        sum += v;
        squares += v * v;
    }
    return levelFromSums(sum, squares, last - first + 1);
}

// Makes no checks of its own: both electrodes must exist and the rows must lie in the history, as
// noteBackground() ensures before calling.
void PatternBuilder::levelsOf(int e, int first, int last, double& level, double& nextLevel) const
{
    // levelOf of e and e + 1 in one pass: the four sums are independent, each added in row order.
    const std::size_t rows = static_cast<std::size_t>(eegCAVG.rows);
    const float* a = eegCAVG.data + static_cast<std::size_t>(e) * rows;
    const float* b = a + rows;
    double sumA = 0.0, squaresA = 0.0, sumB = 0.0, squaresB = 0.0;
    for (int r = first; r <= last; ++r) {
        const double va = static_cast<double>(a[r]);
        const double vb = static_cast<double>(b[r]);
        sumA += va;
        squaresA += va * va;
        sumB += vb;
        squaresB += vb * vb;
    }
    level = levelFromSums(sumA, squaresA, last - first + 1);
    nextLevel = levelFromSums(sumB, squaresB, last - first + 1);
}

// Adds the level of the newest samples to each electrode's record of the past. The record feeds
// backgroundLevel(), which standsOutFromBackground() compares a chain with.
void PatternBuilder::noteBackground(int samples, double seconds)
{
    if (samples <= 0 || seconds <= 0.0 || eegCAVG.rows <= 0 || eegCAVG.cols <= 0)
        return;
    // A new number of columns means that the old records belong to other electrodes, so they start
    // again.
    if (m_backgroundLevels.size() != static_cast<std::size_t>(eegCAVG.cols)
        || m_backgroundSorted.size() != static_cast<std::size_t>(eegCAVG.cols)) {
        m_backgroundLevels.assign(static_cast<std::size_t>(eegCAVG.cols), {});
        m_backgroundSorted.assign(static_cast<std::size_t>(eegCAVG.cols), {});
    }
    m_backgroundBlockSeconds = seconds;
    // The number of blocks that cover kBackgroundSeconds, at least one. It follows the length of
    // the latest block, so longer blocks leave fewer entries.
    const std::size_t keep = static_cast<std::size_t>(std::max(1.0, std::ceil(kBackgroundSeconds / seconds)));
    const int last = eegCAVG.rows - 1, first = std::max(0, eegCAVG.rows - samples);
    auto note = [&](int e, double level) {
        std::deque<double>& levels = m_backgroundLevels[static_cast<std::size_t>(e)];
        std::vector<double>& sorted = m_backgroundSorted[static_cast<std::size_t>(e)];
        // A level that is no number would break the order of the sorted list and spoil later
        // searches, so it is left out.
        if (std::isfinite(level)) {
            levels.push_back(level);
            // Two records run side by side: levels by age, to know which goes next, and sorted by
            // value, to read the median without sorting.
            sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), level), level);
        }
        while (levels.size() > keep) {
            // The value stands in the sorted list exactly as it was entered, so the search finds
            // it; which of several equal ones goes does not matter.
            sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), levels.front()));
            levels.pop_front();
        }
    };
    int e = 0;
    if (eegCAVG.data)
        for (; e + 1 < eegCAVG.cols; e += 2) {
            double level = 0.0, nextLevel = 0.0;
            levelsOf(e, first, last, level, nextLevel);
            note(e, level);
            note(e + 1, nextLevel);
        }
    // Takes the last electrode when their number is odd, or all of them when there is no data,
    // where levelOf() gives 0.
    for (; e < eegCAVG.cols; ++e)
        note(e, levelOf(e, first, last));
}

// The upper median of the levels on record, or -1 while they cover too little time. Levels are not
// negative, so callers can tell the two apart. With four entries, index 2 is taken.
double PatternBuilder::backgroundLevel(int e)
{
    if (e < 0 || e >= static_cast<int>(m_backgroundLevels.size()))
        return -1.0;
    const std::deque<double>& levels = m_backgroundLevels[static_cast<std::size_t>(e)];
    if (static_cast<double>(levels.size()) * m_backgroundBlockSeconds < kBackgroundKnownSeconds - 1e-9)
        return -1.0;
    const std::vector<double>& sorted = m_backgroundSorted[static_cast<std::size_t>(e)];
    return sorted[sorted.size() / 2];
}

// Tells how concentrated the power is around a peak near f, as the share within half a hertz of
// it. A flat spectrum gives about 11 / 41 = 0.27, and a clear rhythm gives more. Returns 0 if it
// cannot be computed.
double PatternBuilder::peakSharpness(int e, double f, int first, int last)
{
    if (e < 0 || e >= eegCAVG.cols || eegCAVG.rows <= 1 || sampleRate <= 0.0 || !(f > 0.0))
        return 0.0;
    const int minLength = static_cast<int>(std::ceil(kPeakWindowSeconds * sampleRate));
    // Too short a stretch is widened on both sides of its middle, as the frequency resolution
    // depends on the length. If 800 samples are needed, 1000 to 1199 becomes 699 to 1498.
    if (last - first + 1 < minLength) {
        const int middle = (first + last) / 2;
        first = middle - minLength / 2;
        last = first + minLength - 1;
    }
    // The stretch is shifted into the history rather than cut, first at the start and then at the
    // end. It gets shorter only if the history is shorter than the stretch.
    if (first < 0) {
        last -= first;
        first = 0;
    }
    if (last > eegCAVG.rows - 1) {
        first = std::max(0, first - (last - (eegCAVG.rows - 1)));
        last = eegCAVG.rows - 1;
    }
    const int n = last - first + 1;
    if (n < 2)
        return 0.0;
    // The Hann window's 1 - cos terms depend on n alone: kept for the last n.
    if (m_peakWindow.size() != static_cast<std::size_t>(n)) {
        m_peakWindow.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            m_peakWindow[static_cast<std::size_t>(i)] = 1.0 - std::cos(2.0 * M_PI * i / (n - 1));
    }
    m_peakSignal.resize(static_cast<std::size_t>(n));
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += eegCAVG.at(first + i, e);
    // Taking out the mean keeps a constant offset from leaking into the low frequencies of the
    // grid.
    mean /= n;
    for (int i = 0; i < n; ++i)
        m_peakSignal[static_cast<std::size_t>(i)] =
            (eegCAVG.at(first + i, e) - mean) * 0.5 * m_peakWindow[static_cast<std::size_t>(i)];
    // Power on a 0.1-Hz grid from f - 3 Hz to f + 3 Hz, by the Goertzel recursion: kLanes
    // frequencies side by side, each recursion in sample order as on its own.
    constexpr int kSteps = 61;
    constexpr int kLanes = 8;
    m_peakPower.assign(kSteps, 0.0);
    for (int k0 = 0; k0 < kSteps; k0 += kLanes) {
        double c[kLanes], s1[kLanes], s2[kLanes];
        bool used[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            const double nu = f - 3.0 + 0.1 * (k0 + j);
            // 61 steps fill seven groups of eight and part of another, so the last lanes are idle.
            // Frequencies at or below 0 and from half the sample rate up are left out too; their
            // power stays 0.
            used[j] = k0 + j < kSteps && nu > 0.0 && nu < 0.5 * sampleRate;
            c[j] = used[j] ? 2.0 * std::cos(2.0 * M_PI * nu / sampleRate) : 0.0;
            s1[j] = s2[j] = 0.0;
        }
        for (double x : m_peakSignal)
            for (int j = 0; j < kLanes; ++j) {
                const double s0 = x + c[j] * s1[j] - s2[j];
                s2[j] = s1[j];
                s1[j] = s0;
            }
        for (int j = 0; j < kLanes; ++j)
            if (used[j])
                m_peakPower[static_cast<std::size_t>(k0 + j)] =
                    std::max(s1[j] * s1[j] + s2[j] * s2[j] - c[j] * s1[j] * s2[j], 0.0);
    }
    int peak = 20; // f - 1 Hz
    // Step 30 is f itself, so 20 to 40 covers f - 1 to f + 1 Hz. The limits also guarantee that
    // the 20 steps on either side of the peak, read below, stay within the grid.
    for (int k = 20; k <= 40; ++k)
        if (m_peakPower[static_cast<std::size_t>(k)] > m_peakPower[static_cast<std::size_t>(peak)])
            peak = k;
    double near = 0.0, around = 0.0;
    for (int k = peak - 20; k <= peak + 20; ++k) {
        const double v = m_peakPower[static_cast<std::size_t>(k)];
        around += v;
        // Five steps of 0.1 Hz on either side of the peak count as near, and 20 steps as the
        // surroundings.
        near += std::abs(k - peak) <= 5 ? v : 0.0;
    }
    return around > 0.0 ? near / around : 0.0;
}

// Compares the level at electrode e after the chain, or that of the chain itself, with the
// recording's own background. With peaked set, the power must also be concentrated near f.
bool PatternBuilder::standsOutFromBackground(int e, double f, bool peaked)
{
    const double background = backgroundLevel(e);
    if (background < 0.0)
        return true; // no background known yet: judged by the chain's own measures alone
    const s_Wave& newest = waves[static_cast<std::size_t>(members.front())];
    const s_Wave& oldest = waves[static_cast<std::size_t>(members.back())];
    // beginIdx and endIdx count from 1, the rows of the level functions from 0.
    const int first = static_cast<int>(oldest.beginIdx) - 1, last = static_cast<int>(newest.endIdx) - 1;
    // A pattern persists or grows: the seconds after the chain are judged (the chain's own level
    // where the history holds less than a second after it).
    const int follow = static_cast<int>(std::ceil(kFollowSeconds * sampleRate));
    const int after = std::min(last + follow, eegCAVG.rows - 1) - last;
    // The rows after the chain are used if they cover at least one second, which sampleRate rows
    // do.
    const double level = after >= sampleRate ? levelOf(e, last + 1, last + after) : levelOf(e, first, last);
    if (!(level >= kBackgroundContrast * background)) // also when the EEG holds no number
        return false;
    return !peaked || peakSharpness(e, f, first, last) >= kPeakSharpness;
}

// Decides whether the chain in members is a pattern. Returns 1 with patternSegment filled, or 0.
// The cheap tests on length and count come first, then the statistics, and then the measures that
// read the signal again.
std::uint8_t PatternBuilder::evaluatePattern(bool rhythmic)
{
    const std::size_t n = members.size();
    if (n == 0 || static_cast<double>(n) < minGroupMembers)
        return 0;
    const s_Wave& newest = waves[static_cast<std::size_t>(members.front())];
    const s_Wave& oldest = waves[static_cast<std::size_t>(members.back())];
    // The + 1.0 counts both the first and the last sample of the chain.
    if ((sampleDistance(newest.segment.End, oldest.segment.Begin) + 1.0) / sampleRate < p.MINGROUPLENGTH)
        return 0;
    const double f = memberMedianFrequency();
    const int band = frequencyBand(f);
    if (band < 1 || band > static_cast<int>(p.MINELEMENTS.size())) {
        warnNoBand(f); // no band: no pattern
        return 0;
    }
    const double need = p.MINELEMENTS[static_cast<std::size_t>(band - 1)];
    // Now the band of the measured frequency decides on the number of waves, which may ask for
    // more than minGroupMembers did: with the defaults 6 waves are enough at 1.5, but 8 are needed
    // at 3.
    if (need == -1.0 || need > static_cast<double>(n))
        return 0;
    const s_PatternStats s = computePatternStats(members, rhythmic);
    // maxElectrode stays below 1 if the members have no field at all, and then there is no
    // electrode to measure at.
    if (s.ampMax < p.MINAMP || s.maxElectrode < 1)
        return 0;
    const int e = s.maxElectrode - 1;
    const std::vector<double>& F = p.FREQBORDERS;
    auto C = [](const std::vector<double>& v, long i) { return at(v, i); };
    // The measures below do not change one another; the background's, which turns nearly every
    // chain away, goes first where the chain's band (theta, alpha) asks for it.
    const bool theta = f > C(F, 2) && f <= C(F, 3);
    const bool alpha = !theta && f > C(F, 3) && f < C(F, 4);
    // With the default borders theta runs from above 3.5 up to 7.8 and alpha from there to below
    // 13.5. Slower chains have their own background test further down, as some of them become
    // periodic and skip it.
    if (rhythmic && (theta || alpha) && !standsOutFromBackground(e, f, true))
        return 0;
    const s_RegularityMeasures r = computeRegularity(members, e, s.positive);
    double negSum = 0.0;
    for (int m : members)
        negSum += first(waves[static_cast<std::size_t>(m)].segment.isNegative);
    const double negFrac = negSum / static_cast<double>(n);

    const double o1 = r.plateauFraction, o2 = r.heightRegularity, o3 = r.gapRatio, o4 = r.peakRegularity,
                 o5 = r.meanHeight;
    double h = 0.0;
    QString label;
    bool periodic = !rhythmic;
    bool converted = false;
    if (rhythmic) {
        if (theta) {
            // Two limits fall as the mean height o5 grows, so higher waves may be less regular.
            // For o5 = 50 the defaults ask for o2 of at least 0.74 and a consistency of at least
            // 0.45. The consistency stands last because it is costly and is then computed only if
            // the others hold.
            if (!(C(p.CF_Theta, 0) <= o2 && o5 * C(p.CF_Theta, 3) + C(p.CF_Theta, 4) <= o2
                  && o5 * C(p.CF_Theta, 1) + C(p.CF_Theta, 2) <= waveformConsistency(members, e, h, false)))
                return 0;
            label = QStringLiteral("RTA");
        } else if (alpha) {
            if (!(C(p.CF_Alpha, 0) <= o2 && o5 * C(p.CF_Alpha, 3) + C(p.CF_Alpha, 4) <= o2
                  && o5 * C(p.CF_Alpha, 1) + C(p.CF_Alpha, 2) <= waveformConsistency(members, e, h, false)))
                return 0;
            label = QStringLiteral("RAA");
        } else if (f >= C(F, 4)) {
            return 0;
        } else {
            const std::vector<double>& D = p.CF_Delta;
            // Slow waves need a mean height of at least 40, and of 70 at frequencies below 2, with
            // the default CF_Delta.
            if (C(D, 3) > o5 || (C(D, 4) > o5 && C(D, 5) > f))
                return 0;
            // The least frequency falls with the height: at o5 = 60 it is 2.7 - 1.5 = 1.2. The
            // second part asks for a height regularity of at least 0.7.
            if (o5 * C(D, 6) + C(D, 7) > f || C(D, 8) > o2)
                return 0;
            // The gap ratio has to reach 0.45, or 0.55 when ampMax is below 50, and the peak
            // regularity 0.75.
            if (C(D, 9) > o3 || C(D, 10) > o4 || (C(D, 13) > s.ampMax && C(D, 14) > o3))
                return 0;
            const std::vector<double>& T = p.CF_DeltaToPD;
            // A slow chain of medium height with broad tops is passed on as a periodic one: with
            // the defaults a height between 40 and 80, a plateau share above 0.5 and a frequency
            // below 2.5. It skips the background test but still has to pass the waveform test.
            converted = C(T, 0) < o5 && o5 < C(T, 1) && o1 > C(T, 2) && f < C(T, 3);
            if (!converted && !standsOutFromBackground(e, f, false))
                return 0;
            const double sc = waveformConsistency(members, e, h, true);
            // The consistency must reach 0.6, or 0.65 above a frequency of 1.5. The share of
            // harmonics must reach a limit that falls with the height, 0.15 at o5 = 40.
            if (C(D, 0) > sc || (C(D, 1) > sc && f > C(D, 2)) || o5 * C(D, 11) + C(D, 12) > h)
                return 0;
            if (converted)
                periodic = true;
            else
                rdaLabel(label);
        }
    }
    if (periodic) {
        const std::vector<double>& P = p.CF_PD;
        // A converted chain skips these tests, as computePatternStats() fills backgroundMean and
        // dominance for periodic chains only. For the others the defaults ask that 15 to 99
        // percent of the members are negative, the background is at most half the height, the mean
        // duration at most 0.35 and ampMax at most 70.
        if (!converted
            && (o5 * C(P, 0) + C(P, 1) > negFrac || C(P, 2) > negFrac || negFrac > C(P, 3)
                || s.backgroundMean / o5 > C(P, 4) || s.meanDuration > C(P, 5) || s.ampMax > C(P, 6)
                || C(P, 7) > s.dominance))
            return 0;
        // A limit of 0, as in the default list, turns this test off and saves the computation.
        if (C(P, 8) > 0 && C(P, 8) > waveformConsistency(members, e, h, false))
            return 0;
        periodicLabel(f, label);
    }
    // The pattern's segment is put together once the chain is accepted.
    VigilarSeg seg;
    // The pattern spans from the begin of the oldest member to the end of the newest, and carries
    // the newest one's Id.
    seg.Begin = oldest.segment.Begin;
    seg.End = newest.segment.End;
    seg.Id = newest.segment.Id;
    seg.channels = s.electrodeNumbers;
    seg.MembersIndizes = s.memberIds;
    seg.Amplitude = {s.ampMax};
    seg.Duration = {s.meanDuration};
    seg.Nwaves = {static_cast<double>(n)};
    seg.AmplitudeDistribution = s.fieldStrength;
    seg.Frequency = {f};
    seg.isNegative = {0};
    seg.SpikeFeat = {0};
    seg.spikeType = {0};
    seg.TransMtx = s.meanAbsAmp;
    seg.ACNS_MT2 = label;
    frequencyClassLabel(f, seg.ACNS_MOD_FREQ);
    // Assigned as the last step, so a chain refused above leaves the previous patternSegment
    // untouched.
    patternSegment = std::move(seg);
    return 1;
}
