#pragma once

#include <cstddef>

// The samples of a module's input window as the background and segmentation modules read them:
// each value times its reliability (a float product, as the window holds them), widened to
// double, in the processor's widest vectors.

// to[i] = double(x[i] * r[i]), or double(x[i]) without reliabilities (r null); where negated is
// given, also negated[i] = -to[i]. The ranges lie apart.
void weightedSamples(const float* x, const float* r, std::size_t n, double* to, double* negated = nullptr);
