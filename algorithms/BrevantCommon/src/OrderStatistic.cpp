#include <brevantcommon/OrderStatistic.h>

#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Moves the values of [lo, hi) that pass keep() to its front, in one pass without branches on
// the values; returns where the others begin.
template <typename Keep>
std::size_t partition(double* v, std::size_t lo, std::size_t hi, Keep keep)
{
    std::size_t store = lo;
    for (std::size_t i = lo; i < hi; ++i) {
        const double x = v[i];
        v[i] = v[store];
        v[store] = x;
        store += keep(x) ? 1 : 0;
    }
    return store;
}

} // namespace

double orderStatistic(double* v, std::size_t n, std::size_t k)
{
    std::size_t lo = 0, hi = n;
    while (hi - lo > 16) {
        // The median of the first, middle and last value as the pivot.
        double a = v[lo], b = v[lo + (hi - lo) / 2], c = v[hi - 1];
        if (b < a)
            std::swap(a, b);
        if (c < b)
            b = c < a ? a : c;
        const double pivot = b;
        const std::size_t less = partition(v, lo, hi, [pivot](double x) { return x < pivot; });
        if (k < less) {
            hi = less;
            continue;
        }
        // The pivot's own value (at least once) next: the range shrinks every round.
        const std::size_t equal = partition(v, less, hi, [pivot](double x) { return x <= pivot; });
        if (equal == less)
            break; // only a value unordered to itself does not compare equal to itself
        if (k < equal)
            return v[k];
        lo = equal;
    }
    // A short range in order by insertion.
    for (std::size_t i = lo + 1; i < hi; ++i) {
        const double x = v[i];
        std::size_t j = i;
        for (; j > lo && x < v[j - 1]; --j)
            v[j] = v[j - 1];
        v[j] = x;
    }
    return v[k];
}

namespace {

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
