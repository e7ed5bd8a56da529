#pragma once

namespace flowbase {

// y[i] = sum over m < L of g[m] * x[i + m], for i < n; x holds n + L - 1 values. The order
// of the sums is the kernel's own; the processor's vector units are used where it has them.
void correlateBlock(const float* g, int L, const float* x, float* y, int n);

} // namespace flowbase
