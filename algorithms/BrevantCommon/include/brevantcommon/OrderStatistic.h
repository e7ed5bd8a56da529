#pragma once

#include <cstddef>

// The k-th smallest of n values (k from 0, k < n), found by partitioning without branches on the
// values (four at a time where the processor has AVX2); it reorders them so that none before
// position k is greater and none after it is smaller. With a NaN among the values the answer is
// unspecified (but it comes).
double orderStatistic(double* v, std::size_t n, std::size_t k);

// The order statistics at the m ranks k (ascending, repeats allowed, each below n) of n values
// into out, the values orderStatistic gives, found in one selection: each partition serves every
// rank that falls into it. It reorders the values; with a NaN among them the answers are
// unspecified (but they come).
void orderStatistics(double* v, std::size_t n, const std::size_t* k, std::size_t m, double* out);
// The same for floats, each answer widened to double: partitioned as the doubles are (eight at a
// time where the processor has AVX2), a range of a few dozen values then counted as
// countedOrderStatistics counts. Equal to those of the values widened (but of equal values, such
// as -0 and +0, either may come). It reorders the values; false, with out unspecified and the
// values as they stand, for a NaN among them.
bool orderStatistics(float* v, std::size_t n, const std::size_t* k, std::size_t m, double* out);

// The longest list and the most ranks countedOrderStatistics takes.
inline constexpr std::size_t kCountedLimit = 64;
inline constexpr std::size_t kCountedRanks = 4;

// The order statistics at the m ranks k (each below n) of n values (n <= kCountedLimit, m <=
// kCountedRanks) into out, each the largest value with at most k values below it, counted without
// branches on the values; v is left as it stands. Equal to those orderStatistics gives (but of
// equal values, such as -0 and +0, either may come). False, with out unspecified, when n or m is
// too large or a value is a NaN.
bool countedOrderStatistics(const double* v, std::size_t n, const std::size_t* k, std::size_t m, double* out);
// The same for floats (n <= countedFloatLimit()), counted in float comparisons, each answer
// widened to double: those of the values widened.
bool countedOrderStatistics(const float* v, std::size_t n, const std::size_t* k, std::size_t m, double* out);

// The kernels that count floats: the widest the processor has (sixteen lanes a vector with
// AVX-512, eight with AVX2), AVX2 at most, or plain loops; a test picks each on one machine.
enum class CountingKernels { Widest, Avx2, Plain };
void setCountingKernels(CountingKernels kernels);

// The longest float list countedOrderStatistics takes with the kernels in force (counting takes
// about n^2 comparisons; a longer list is selected quicker): 96 with AVX-512, 112 with AVX2,
// else kCountedLimit.
std::size_t countedFloatLimit();

// The longest list rankSort takes.
inline constexpr std::size_t kRankSortLimit = 40;

// The n values (n <= kRankSortLimit) in ascending order into sorted, each placed at its rank
// (the values below it, and the equal ones before it), counted without branches on the values.
// False, with sorted unspecified, when n is too large or a value is a NaN.
bool rankSort(const double* v, std::size_t n, double* sorted);
