#pragma once

#include <cstddef>

// The k-th smallest of n values (k from 0, k < n), found by partitioning without branches on the
// values; it reorders them so that none before position k is greater and none after it is
// smaller. With a NaN among the values the answer is unspecified (but it comes).
double orderStatistic(double* v, std::size_t n, std::size_t k);

// The longest list rankSort takes.
inline constexpr std::size_t kRankSortLimit = 40;

// The n values (n <= kRankSortLimit) in ascending order into sorted, each placed at its rank
// (the values below it, and the equal ones before it), counted without branches on the values.
// False, with sorted unspecified, when n is too large or a value is a NaN.
bool rankSort(const double* v, std::size_t n, double* sorted);
