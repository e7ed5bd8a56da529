#include <brevantcommon/OrderStatistic.h>

#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VX_VECTOR_CLONES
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

// The vectors never cross a call: every helper taking or giving one is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double Doubles __attribute__((vector_size(32))); // four doubles
typedef long long Masks __attribute__((vector_size(32)));
constexpr std::size_t kLanes = 4;

} // namespace

VX_VECTOR_CLONES bool rankSort(const double* v, std::size_t n, double* sorted)
{
    if (n > kRankSortLimit)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] != v[i])
            return false;
    // Padded with +inf behind the values: never below a value, and equal ones count only before it.
    double padded[kRankSortLimit + kLanes];
    std::memcpy(padded, v, n * sizeof(double));
    const std::size_t width = (n + kLanes - 1) / kLanes * kLanes;
    for (std::size_t j = n; j < width; ++j)
        padded[j] = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i];
        const Doubles at = {x, x, x, x};
        const Masks before = {static_cast<long long>(i), static_cast<long long>(i), static_cast<long long>(i),
                              static_cast<long long>(i)};
        Masks index = {0, 1, 2, 3};
        Masks count = {0, 0, 0, 0};
        for (std::size_t j = 0; j < width; j += kLanes) {
            Doubles y;
            std::memcpy(&y, padded + j, sizeof y);
            // Each true comparison is -1.
            count += (y < at) | ((y == at) & (index < before));
            index += static_cast<long long>(kLanes);
        }
        const long long rank = -(count[0] + count[1] + count[2] + count[3]);
        sorted[rank] = x;
    }
    return true;
}
