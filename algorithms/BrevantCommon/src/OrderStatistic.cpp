#include <brevantcommon/OrderStatistic.h>

#include <utility>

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
