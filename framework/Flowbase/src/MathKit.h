#pragma once

// The maths-kit routines the filters use, behind one private face.

namespace flowbase::mathkit {

// C += A * B, column-major, single precision: A is m x k, B is k x n, C is m x n.
void sgemmAccumulate(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc);

} // namespace flowbase::mathkit
