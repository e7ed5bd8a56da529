#include <brevantcommon/OrderStatistic.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Moves the values of [lo, hi) that pass keep() to its front, in one pass without branches on
// the values; returns where the others begin.
template <typename Value, typename Keep>
std::size_t partition(Value* v, std::size_t lo, std::size_t hi, Keep keep)
{
    std::size_t store = lo;
    for (std::size_t i = lo; i < hi; ++i) {
        const Value x = v[i];
        v[i] = v[store];
        v[store] = x;
        store += keep(x) ? 1 : 0;
    }
    return store;
}

#if defined(__x86_64__) && defined(__GNUC__)
// For each 4-bit mask, the 32-bit lanes that move the doubles of the set bits to the front, in
// order, and the others behind them.
struct PackTable
{
    alignas(32) int lanes[16][8];
    PackTable()
    {
        for (int mask = 0; mask < 16; ++mask) {
            int out = 0;
            for (int pass = 0; pass < 2; ++pass)
                for (int q = 0; q < 4; ++q)
                    if (((mask >> q) & 1) == (pass == 0 ? 1 : 0)) {
                        lanes[mask][2 * out] = 2 * q;
                        lanes[mask][2 * out + 1] = 2 * q + 1;
                        ++out;
                    }
        }
    }
};
const PackTable kPack;

// partition() four values at a time for the values below the pivot (orEqual: at or below it):
// those kept are written over the range's front, the others into rest (room for hi - lo + 4)
// and copied back behind them.
__attribute__((target("avx2"))) std::size_t partitionAvx2(double* v, std::size_t lo, std::size_t hi, double pivot,
                                                          bool orEqual, double* rest)
{
    const __m256d p = _mm256_set1_pd(pivot);
    std::size_t store = lo, others = 0, i = lo;
    for (; i + 4 <= hi; i += 4) {
        const __m256d x = _mm256_loadu_pd(v + i);
        const __m256d keep = orEqual ? _mm256_cmp_pd(x, p, _CMP_LE_OQ) : _mm256_cmp_pd(x, p, _CMP_LT_OQ);
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_pd(keep));
        const __m256 f = _mm256_castpd_ps(x);
        const __m256i kept = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPack.lanes[mask]));
        const __m256i passed = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPack.lanes[mask ^ 15u]));
        _mm256_storeu_ps(reinterpret_cast<float*>(v + store), _mm256_permutevar8x32_ps(f, kept));
        _mm256_storeu_ps(reinterpret_cast<float*>(rest + others), _mm256_permutevar8x32_ps(f, passed));
        const auto count = static_cast<std::size_t>(__builtin_popcount(mask));
        store += count;
        others += 4 - count;
    }
    for (; i < hi; ++i) {
        const double x = v[i];
        const bool keep = orEqual ? x <= pivot : x < pivot;
        v[store] = x;
        rest[others] = x;
        store += keep ? 1 : 0;
        others += keep ? 0 : 1;
    }
    std::memcpy(v + store, rest, others * sizeof(double));
    return store;
}

// For each 8-bit mask the lanes of its set bits in order, then the others, one byte each.
struct FloatPackTable
{
    unsigned long long lanes[256];
    constexpr FloatPackTable() : lanes()
    {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned long long packed = 0;
            int out = 0;
            for (unsigned pass = 0; pass < 2; ++pass)
                for (unsigned q = 0; q < 8; ++q)
                    if (((mask >> q) & 1u) == (pass == 0 ? 1u : 0u))
                        packed |= static_cast<unsigned long long>(q) << (8 * out++);
            lanes[mask] = packed;
        }
    }
};
constexpr FloatPackTable kFloatPack;

// The same eight floats at a time: the same arrangement as the doubles' (both parts keep their
// order).
__attribute__((target("avx2"))) std::size_t partitionAvx2(float* v, std::size_t lo, std::size_t hi, float pivot,
                                                          bool orEqual, float* rest)
{
    const __m256 p = _mm256_set1_ps(pivot);
    std::size_t store = lo, others = 0, i = lo;
    for (; i + 8 <= hi; i += 8) {
        const __m256 x = _mm256_loadu_ps(v + i);
        const __m256 keep = orEqual ? _mm256_cmp_ps(x, p, _CMP_LE_OQ) : _mm256_cmp_ps(x, p, _CMP_LT_OQ);
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(keep));
        const __m256i kept = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kFloatPack.lanes[mask])));
        const __m256i passed =
            _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kFloatPack.lanes[mask ^ 255u])));
        _mm256_storeu_ps(v + store, _mm256_permutevar8x32_ps(x, kept));
        _mm256_storeu_ps(rest + others, _mm256_permutevar8x32_ps(x, passed));
        const auto count = static_cast<std::size_t>(__builtin_popcount(mask));
        store += count;
        others += 8 - count;
    }
    for (; i < hi; ++i) {
        const float x = v[i];
        const bool keep = orEqual ? x <= pivot : x < pivot;
        v[store] = x;
        rest[others] = x;
        store += keep ? 1 : 0;
        others += keep ? 0 : 1;
    }
    std::memcpy(v + store, rest, others * sizeof(float));
    return store;
}
#endif

// The room partitionAvx2 needs behind a range's values in rest.
constexpr std::size_t kRestRoom = 8;

// The order statistics of v[lo, hi) at the m ascending ranks k (each in [lo, hi)) into out: each
// round's partition serves every rank, and the ranks on both sides of the pivot go on in the two
// parts. Values equal to the pivot are set apart only when the pivot is the least value (else
// both parts are shorter than the range anyway). A range of leafSize values or fewer is left to
// leaf(lo, hi, k, m, out).
template <typename Value, typename Leaf>
void orderStatisticsIn(Value* v, std::size_t lo, std::size_t hi, const std::size_t* k, std::size_t m, double* out,
                       Value* rest, std::size_t leafSize, const Leaf& leaf)
{
    const auto split = [&](Value pivot, bool orEqual) {
#if defined(__x86_64__) && defined(__GNUC__)
        if (rest != nullptr)
            return partitionAvx2(v, lo, hi, pivot, orEqual, rest);
#endif
        return orEqual ? partition(v, lo, hi, [pivot](Value x) { return x <= pivot; })
                       : partition(v, lo, hi, [pivot](Value x) { return x < pivot; });
    };
    while (m > 0 && hi - lo > leafSize) {
        Value a = v[lo], b = v[lo + (hi - lo) / 2], c = v[hi - 1];
        if (b < a)
            std::swap(a, b);
        if (c < b)
            b = c < a ? a : c;
        const Value pivot = b;
        const std::size_t less = split(pivot, false);
        std::size_t below = 0;
        if (less == lo) {
            const std::size_t equal = split(pivot, true);
            if (equal == lo)
                break; // only a value unordered to itself does not compare equal to itself
            for (; below < m && k[below] < equal; ++below)
                out[below] = v[k[below]];
            lo = equal;
        } else {
            while (below < m && k[below] < less)
                ++below;
            if (below == m) {
                hi = less;
                continue;
            }
            if (below > 0)
                orderStatisticsIn(v, lo, less, k, below, out, rest, leafSize, leaf);
            lo = less;
        }
        k += below;
        out += below;
        m -= below;
    }
    if (m > 0)
        leaf(lo, hi, k, m, out);
}

// The room partitionAvx2 needs in rest for n values, none without AVX2.
template <typename Value>
Value* partitionRoom(std::size_t n)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    thread_local std::vector<Value> others;
    if (avx2) {
        if (others.size() < n + kRestRoom)
            others.resize(n + kRestRoom);
        return others.data();
    }
#endif
    return nullptr;
}

} // namespace

double orderStatistic(double* v, std::size_t n, std::size_t k)
{
    double x;
    orderStatistics(v, n, &k, 1, &x);
    return x;
}

void orderStatistics(double* v, std::size_t n, const std::size_t* k, std::size_t m, double* out)
{
    // Ranges of twelve values or fewer sorted by insertion.
    const auto sorted = [v](std::size_t lo, std::size_t hi, const std::size_t* k, std::size_t m, double* out) {
        for (std::size_t i = lo + 1; i < hi; ++i) {
            const double x = v[i];
            std::size_t j = i;
            for (; j > lo && x < v[j - 1]; --j)
                v[j] = v[j - 1];
            v[j] = x;
        }
        for (std::size_t i = 0; i < m; ++i)
            out[i] = v[k[i]];
    };
    orderStatisticsIn(v, 0, n, k, m, out, partitionRoom<double>(n), 12, sorted);
}

namespace {

// The statistic of rank r is the largest value with at most r values below it: for each value x
// the values below it are counted, and out[r] is the largest x whose count is at most k[r]. False
// for a NaN among the values.
template <typename Value>
bool countedRanks(const Value* v, std::size_t n, const std::size_t* k, std::size_t m, double* out)
{
    for (std::size_t r = 0; r < m; ++r)
        out[r] = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i];
        if (x != x)
            return false;
        std::size_t less = 0;
        for (std::size_t j = 0; j < n; ++j)
            less += v[j] < x ? 1 : 0;
        for (std::size_t r = 0; r < m; ++r)
            if (less <= k[r] && x > out[r])
                out[r] = x;
    }
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
constexpr double kNone = -std::numeric_limits<double>::infinity(); // above no statistic

// countedRanks for eight values at a time, the lanes behind the values -inf.
__attribute__((target("avx2"))) bool countedRanksAvx2(const double* v, std::size_t n, const std::size_t* k,
                                                       std::size_t m, double* out)
{
    const __m256d none = _mm256_set1_pd(kNone);
    const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
    __m256d largest[kCountedRanks] = {none, none, none, none};
    __m256d unordered = _mm256_setzero_pd();
    for (std::size_t i = 0; i < n; i += 8) {
        // Lanes i + q with q below the count left are values.
        const __m256i left0 = _mm256_set1_epi64x(static_cast<long long>(n - i));
        const __m256i left1 = _mm256_set1_epi64x(static_cast<long long>(n - i) - 4);
        const __m256i in0 = _mm256_cmpgt_epi64(left0, lanes), in1 = _mm256_cmpgt_epi64(left1, lanes);
        const __m256d x0 = _mm256_blendv_pd(none, _mm256_maskload_pd(v + i, in0), _mm256_castsi256_pd(in0));
        const __m256d x1 = _mm256_blendv_pd(none, _mm256_maskload_pd(v + i + 4, in1), _mm256_castsi256_pd(in1));
        unordered = _mm256_or_pd(unordered, _mm256_cmp_pd(x0, x1, _CMP_UNORD_Q));
        // Each true comparison is -1.
        __m256i less0 = _mm256_setzero_si256(), less1 = less0;
        for (std::size_t j = 0; j < n; ++j) {
            const __m256d y = _mm256_broadcast_sd(v + j);
            less0 = _mm256_sub_epi64(less0, _mm256_castpd_si256(_mm256_cmp_pd(y, x0, _CMP_LT_OQ)));
            less1 = _mm256_sub_epi64(less1, _mm256_castpd_si256(_mm256_cmp_pd(y, x1, _CMP_LT_OQ)));
        }
        for (std::size_t r = 0; r < m; ++r) {
            const __m256i rank = _mm256_set1_epi64x(static_cast<long long>(k[r]));
            const __m256d over0 = _mm256_castsi256_pd(_mm256_cmpgt_epi64(less0, rank));
            const __m256d over1 = _mm256_castsi256_pd(_mm256_cmpgt_epi64(less1, rank));
            largest[r] = _mm256_max_pd(largest[r], _mm256_max_pd(_mm256_blendv_pd(x0, none, over0),
                                                                 _mm256_blendv_pd(x1, none, over1)));
        }
    }
    if (_mm256_movemask_pd(unordered) != 0)
        return false;
    for (std::size_t r = 0; r < m; ++r) {
        const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(largest[r]), _mm256_extractf128_pd(largest[r], 1));
        out[r] = _mm_cvtsd_f64(_mm_max_sd(half, _mm_unpackhi_pd(half, half)));
    }
    return true;
}

// The same for sixteen values at a time.
__attribute__((target("avx512f"))) bool countedRanksAvx512(const double* v, std::size_t n, const std::size_t* k,
                                                            std::size_t m, double* out)
{
    const __m512d none = _mm512_set1_pd(kNone);
    const __m512i one = _mm512_set1_epi64(1);
    __m512d largest[kCountedRanks] = {none, none, none, none};
    __mmask8 unordered = 0;
    for (std::size_t i = 0; i < n; i += 16) {
        const std::size_t left = n - i;
        const auto in0 = static_cast<__mmask8>(left >= 8 ? 0xff : (1u << left) - 1);
        const auto in1 = static_cast<__mmask8>(left >= 16 ? 0xff : left <= 8 ? 0 : (1u << (left - 8)) - 1);
        const __m512d x0 = _mm512_mask_loadu_pd(none, in0, v + i);
        const __m512d x1 = _mm512_mask_loadu_pd(none, in1, v + i + 8);
        unordered |= _mm512_cmp_pd_mask(x0, x1, _CMP_UNORD_Q);
        __m512i less0 = _mm512_setzero_si512(), less1 = less0;
        for (std::size_t j = 0; j < n; ++j) {
            const __m512d y = _mm512_set1_pd(v[j]);
            less0 = _mm512_mask_add_epi64(less0, _mm512_cmp_pd_mask(y, x0, _CMP_LT_OQ), less0, one);
            less1 = _mm512_mask_add_epi64(less1, _mm512_cmp_pd_mask(y, x1, _CMP_LT_OQ), less1, one);
        }
        for (std::size_t r = 0; r < m; ++r) {
            const __m512i rank = _mm512_set1_epi64(static_cast<long long>(k[r]));
            const __m512d at0 = _mm512_mask_mov_pd(none, _mm512_cmple_epi64_mask(less0, rank), x0);
            const __m512d at1 = _mm512_mask_mov_pd(none, _mm512_cmple_epi64_mask(less1, rank), x1);
            largest[r] = _mm512_max_pd(largest[r], _mm512_max_pd(at0, at1));
        }
    }
    if (unordered != 0)
        return false;
    for (std::size_t r = 0; r < m; ++r)
        out[r] = _mm512_reduce_max_pd(largest[r]);
    return true;
}

// countedRanks for floats in vectors of eight: kVectors (up to four) vectors of values at a time
// against every value, the lanes behind the values -inf (below every statistic). The vectors are
// named one by one: in an array the compiler copies them between registers every step.
__attribute__((target("avx2"), always_inline)) inline __m256 loadFloats(const float* v, int left, __m256& unordered)
{
    // Lanes below the count left are values.
    const __m256 none = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 x = _mm256_blendv_ps(none, _mm256_maskload_ps(v, in), _mm256_castsi256_ps(in));
    unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
    return x;
}

// Each true comparison is -1. The count stays in its register from step to step (without the
// empty statement the compiler adds a copy to another register each step).
__attribute__((target("avx2"), always_inline)) inline void countBelow(__m256i& less, __m256 y, __m256 x)
{
    less = _mm256_sub_epi32(less, _mm256_castps_si256(_mm256_cmp_ps(y, x, _CMP_LT_OQ)));
    asm("" : "+x"(less));
}

// x where at most rank values lie below it, else -inf.
__attribute__((target("avx2"), always_inline)) inline __m256 withinRank(__m256i less, __m256 x, __m256i rank)
{
    const __m256 none = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    return _mm256_blendv_ps(x, none, _mm256_castsi256_ps(_mm256_cmpgt_epi32(less, rank)));
}

template <int kVectors>
__attribute__((target("avx2"), always_inline)) inline void countedFloatBlock(const float* v, std::size_t n,
                                                                             std::size_t i, const std::size_t* k,
                                                                             std::size_t m, __m256* largest,
                                                                             __m256& unordered)
{
    static_assert(kVectors >= 1 && kVectors <= 4, "one to four vectors");
    const int left = static_cast<int>(n - i);
    const __m256 x0 = loadFloats(v + i, left, unordered);
    const __m256 x1 = kVectors > 1 ? loadFloats(v + i + 8, left - 8, unordered) : x0;
    const __m256 x2 = kVectors > 2 ? loadFloats(v + i + 16, left - 16, unordered) : x0;
    const __m256 x3 = kVectors > 3 ? loadFloats(v + i + 24, left - 24, unordered) : x0;
    __m256i less0 = _mm256_setzero_si256(), less1 = less0, less2 = less0, less3 = less0;
    for (std::size_t j = 0; j < n; ++j) {
        const __m256 y = _mm256_broadcast_ss(v + j);
        countBelow(less0, y, x0);
        if constexpr (kVectors > 1)
            countBelow(less1, y, x1);
        if constexpr (kVectors > 2)
            countBelow(less2, y, x2);
        if constexpr (kVectors > 3)
            countBelow(less3, y, x3);
    }
    for (std::size_t r = 0; r < m; ++r) {
        const __m256i rank = _mm256_set1_epi32(static_cast<int>(k[r]));
        __m256 l = _mm256_max_ps(largest[r], withinRank(less0, x0, rank));
        if constexpr (kVectors > 1)
            l = _mm256_max_ps(l, withinRank(less1, x1, rank));
        if constexpr (kVectors > 2)
            l = _mm256_max_ps(l, withinRank(less2, x2, rank));
        if constexpr (kVectors > 3)
            l = _mm256_max_ps(l, withinRank(less3, x3, rank));
        largest[r] = l;
    }
}

__attribute__((target("avx2"))) bool countedFloatRanksAvx2(const float* v, std::size_t n, const std::size_t* k,
                                                            std::size_t m, double* out)
{
    const __m256 none = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256 largest[kCountedRanks] = {none, none, none, none};
    __m256 unordered = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 24 < n; i += 32)
        countedFloatBlock<4>(v, n, i, k, m, largest, unordered);
    if (i + 16 < n)
        countedFloatBlock<3>(v, n, i, k, m, largest, unordered);
    else if (i + 8 < n)
        countedFloatBlock<2>(v, n, i, k, m, largest, unordered);
    else if (i < n)
        countedFloatBlock<1>(v, n, i, k, m, largest, unordered);
    if (_mm256_movemask_ps(unordered) != 0)
        return false;
    for (std::size_t r = 0; r < m; ++r) {
        __m128 h = _mm_max_ps(_mm256_castps256_ps128(largest[r]), _mm256_extractf128_ps(largest[r], 1));
        h = _mm_max_ps(h, _mm_movehl_ps(h, h));
        h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
        out[r] = static_cast<double>(_mm_cvtss_f32(h));
    }
    return true;
}

// countedRanks for floats in vectors of sixteen: for the values v[i, i + 16 kVectors) (those
// before n) how many of v[0, n) lie below each, each one whose count is at most k[r] folded into
// largest[r]; the lanes behind the values -inf.
template <int kVectors>
__attribute__((target("avx512f"), always_inline)) inline void countedFloatBlock512(const float* v, std::size_t n,
                                                                                   std::size_t i, const std::size_t* k,
                                                                                   std::size_t m, __m512* largest,
                                                                                   __mmask16& unordered)
{
    const __m512 none = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    const __m512i one = _mm512_set1_epi32(1);
    __m512 x[kVectors];
    __m512i less[kVectors];
    for (int q = 0; q < kVectors; ++q) {
        const std::size_t from = i + 16 * static_cast<std::size_t>(q);
        const std::size_t left = n > from ? n - from : 0;
        const auto in = static_cast<__mmask16>(left >= 16 ? 0xFFFFu : (1u << left) - 1u);
        x[q] = _mm512_mask_loadu_ps(none, in, v + from);
        unordered |= _mm512_cmp_ps_mask(x[q], x[q], _CMP_UNORD_Q);
        less[q] = _mm512_setzero_si512();
    }
    for (std::size_t j = 0; j < n; ++j) {
        const __m512 y = _mm512_set1_ps(v[j]);
        for (int q = 0; q < kVectors; ++q)
            less[q] = _mm512_mask_add_epi32(less[q], _mm512_cmp_ps_mask(y, x[q], _CMP_LT_OQ), less[q], one);
    }
    for (std::size_t r = 0; r < m; ++r) {
        const __m512i rank = _mm512_set1_epi32(static_cast<int>(k[r]));
        for (int q = 0; q < kVectors; ++q)
            largest[r] = _mm512_maskz_max_ps(0xFFFF, largest[r],
                                             _mm512_mask_mov_ps(none, _mm512_cmple_epi32_mask(less[q], rank), x[q]));
    }
}

// Thirty-two values at a time, the last sixteen or fewer in one vector.
__attribute__((target("avx512f"))) bool countedFloatRanksAvx512(const float* v, std::size_t n, const std::size_t* k,
                                                                 std::size_t m, double* out)
{
    const __m512 none = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    __m512 largest[kCountedRanks] = {none, none, none, none};
    __mmask16 unordered = 0;
    std::size_t i = 0;
    for (; i + 16 < n; i += 32)
        countedFloatBlock512<2>(v, n, i, k, m, largest, unordered);
    if (i < n)
        countedFloatBlock512<1>(v, n, i, k, m, largest, unordered);
    if (unordered != 0)
        return false;
    for (std::size_t r = 0; r < m; ++r) {
        // Halves folded (masked with every lane, as above) down to one lane.
        const __m512 l = largest[r];
        __m512 t = _mm512_maskz_max_ps(0xFFFF, l, _mm512_maskz_shuffle_f32x4(0xFFFF, l, l, 0x4E));
        t = _mm512_maskz_max_ps(0xFFFF, t, _mm512_maskz_shuffle_f32x4(0xFFFF, t, t, 0xB1));
        __m128 h = _mm512_maskz_extractf32x4_ps(0xF, t, 0);
        h = _mm_max_ps(h, _mm_movehl_ps(h, h));
        h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
        out[r] = static_cast<double>(_mm_cvtss_f32(h));
    }
    return true;
}
#endif

// Rank of v[i] among the padded values: those below it, and the equal ones before it.
inline std::size_t rankOf(const double* padded, std::size_t width, std::size_t i)
{
    const double x = padded[i];
    std::size_t rank = 0;
    for (std::size_t j = 0; j < width; ++j)
        rank += (padded[j] < x) | ((padded[j] == x) & (j < i));
    return rank;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void rankSortAvx2(const double* padded, std::size_t n, std::size_t width,
                                                   double* sorted)
{
    const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
    for (std::size_t i = 0; i < n; ++i) {
        const __m256d x = _mm256_set1_pd(padded[i]);
        const std::size_t own = i / 4 * 4;
        // Each true comparison is -1: the values at or below it before its own four, those below
        // it after them, and in its own four the equal ones only before it.
        __m256i count0 = _mm256_setzero_si256(), count1 = _mm256_setzero_si256();
        std::size_t j = 0;
        for (; j + 8 <= own; j += 8) {
            count0 = _mm256_sub_epi64(count0, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(padded + j), x, _CMP_LE_OQ)));
            count1 = _mm256_sub_epi64(count1, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(padded + j + 4), x, _CMP_LE_OQ)));
        }
        for (; j < own; j += 4)
            count0 = _mm256_sub_epi64(count0, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(padded + j), x, _CMP_LE_OQ)));
        const __m256d y = _mm256_loadu_pd(padded + own);
        const __m256d before = _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(i - own)), lanes));
        count1 = _mm256_sub_epi64(count1, _mm256_castpd_si256(_mm256_or_pd(_mm256_cmp_pd(y, x, _CMP_LT_OQ),
                                                                           _mm256_and_pd(_mm256_cmp_pd(y, x, _CMP_EQ_OQ), before))));
        for (j = own + 4; j + 8 <= width; j += 8) {
            count0 = _mm256_sub_epi64(count0, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(padded + j), x, _CMP_LT_OQ)));
            count1 = _mm256_sub_epi64(count1, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(padded + j + 4), x, _CMP_LT_OQ)));
        }
        for (; j < width; j += 4)
            count0 = _mm256_sub_epi64(count0, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(padded + j), x, _CMP_LT_OQ)));
        const __m256i count = _mm256_add_epi64(count0, count1);
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(count), _mm256_extracti128_si256(count, 1));
        const auto rank = static_cast<std::size_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
        sorted[rank] = padded[i];
    }
}
#endif

} // namespace

bool countedOrderStatistics(const double* v, std::size_t n, const std::size_t* k, std::size_t m, double* out)
{
    if (n > kCountedLimit || m > kCountedRanks)
        return false;
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512)
        return countedRanksAvx512(v, n, k, m, out);
    if (avx2)
        return countedRanksAvx2(v, n, k, m, out);
#endif
    return countedRanks(v, n, k, m, out);
}

namespace {

// The longest float lists counted in sixteen and in eight lanes a vector.
constexpr std::size_t kCountedFloatLimitAvx512 = 96;
constexpr std::size_t kCountedFloatLimitAvx2 = 112;

// Plain first: before the library's initialisation has chosen, the plain loops count.
enum class FloatKernel { Plain, Avx2, Avx512 };

FloatKernel kernelFor(CountingKernels kernels)
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init(); // it may run before the constructors that set up the features' look-up
    const bool avx512 = __builtin_cpu_supports("avx512f");
    const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512 && kernels == CountingKernels::Widest)
        return FloatKernel::Avx512;
    if (avx2 && kernels != CountingKernels::Plain)
        return FloatKernel::Avx2;
#endif
    (void)kernels;
    return FloatKernel::Plain;
}

// Chosen when the library is loaded and by setCountingKernels, not looked up at each call.
FloatKernel g_floatKernel = kernelFor(CountingKernels::Widest);

inline FloatKernel floatKernel()
{
    return g_floatKernel;
}

} // namespace

void setCountingKernels(CountingKernels kernels)
{
    g_floatKernel = kernelFor(kernels);
}

std::size_t countedFloatLimit()
{
    switch (floatKernel()) {
    case FloatKernel::Avx512:
        return kCountedFloatLimitAvx512;
    case FloatKernel::Avx2:
        return kCountedFloatLimitAvx2;
    case FloatKernel::Plain:
        break;
    }
    return kCountedLimit;
}

namespace {

bool countFloats(FloatKernel kernel, const float* v, std::size_t n, const std::size_t* k, std::size_t m, double* out)
{
    switch (kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    case FloatKernel::Avx512:
        return countedFloatRanksAvx512(v, n, k, m, out);
    case FloatKernel::Avx2:
        return countedFloatRanksAvx2(v, n, k, m, out);
#endif
    case FloatKernel::Plain:
        break;
    }
    return countedRanks(v, n, k, m, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) bool anyNanAvx2(const float* v, std::size_t n)
{
    __m256 unordered = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(v + i);
        unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
    }
    bool nan = _mm256_movemask_ps(unordered) != 0;
    for (; i < n; ++i)
        nan |= v[i] != v[i];
    return nan;
}
#endif

bool anyNan(FloatKernel kernel, const float* v, std::size_t n)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (kernel != FloatKernel::Plain)
        return anyNanAvx2(v, n);
#endif
    bool nan = false;
    for (std::size_t i = 0; i < n; ++i)
        nan |= v[i] != v[i];
    return nan;
}

// The longest range the float selection counts rather than partitions further: counting a few
// dozen values is quicker than the partitions that would narrow them down.
constexpr std::size_t kCountedLeaf = 48;

} // namespace

bool countedOrderStatistics(const float* v, std::size_t n, const std::size_t* k, std::size_t m, double* out)
{
    return n <= countedFloatLimit() && m <= kCountedRanks && countFloats(floatKernel(), v, n, k, m, out);
}

bool orderStatistics(float* v, std::size_t n, const std::size_t* k, std::size_t m, double* out)
{
    const FloatKernel kernel = floatKernel();
    if (anyNan(kernel, v, n))
        return false;
    // A range's ranks counted at most kCountedRanks at a time, shifted to the range's start.
    const auto counted = [v, kernel](std::size_t lo, std::size_t hi, const std::size_t* k, std::size_t m, double* out) {
        for (std::size_t r = 0; r < m; r += kCountedRanks) {
            const std::size_t some = std::min(kCountedRanks, m - r);
            std::size_t shifted[kCountedRanks];
            for (std::size_t i = 0; i < some; ++i)
                shifted[i] = k[r + i] - lo;
            countFloats(kernel, v + lo, hi - lo, shifted, some, out + r);
        }
    };
    orderStatisticsIn(v, 0, n, k, m, out, kernel == FloatKernel::Plain ? nullptr : partitionRoom<float>(n),
                      kCountedLeaf, counted);
    return true;
}

bool rankSort(const double* v, std::size_t n, double* sorted)
{
    if (n > kRankSortLimit)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] != v[i])
            return false;
    // Padded with +inf behind the values: never below a value, and equal ones count only before it.
    constexpr std::size_t kLanes = 4;
    double padded[kRankSortLimit + kLanes];
    std::memcpy(padded, v, n * sizeof(double));
    const std::size_t width = (n + kLanes - 1) / kLanes * kLanes;
    for (std::size_t j = n; j < width; ++j)
        padded[j] = std::numeric_limits<double>::infinity();
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        rankSortAvx2(padded, n, width, sorted);
        return true;
    }
#endif
    for (std::size_t i = 0; i < n; ++i)
        sorted[rankOf(padded, width, i)] = padded[i];
    return true;
}
