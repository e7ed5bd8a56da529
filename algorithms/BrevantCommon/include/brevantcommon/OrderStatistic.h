#pragma once

#include <cstddef>

// The k-th smallest of n values (k from 0, k < n), found by partitioning without branches on the
// values; it reorders them so that none before position k is greater and none after it is
// smaller. With a NaN among the values the answer is unspecified (but it comes).
double orderStatistic(double* v, std::size_t n, std::size_t k);
