/*
 * Adds a matrix product to an existing matrix, through a CBLAS-style call or, without that
 * library, through Eigen views of the caller's arrays.
 */
#include "MathKit.h"

#if defined(FLOWBASE_HAVE_MKL_ORV)
#include <mkl_orv/mkl_orv.h>
#else
#include <Eigen/Core>
#endif

namespace flowbase::mathkit {

void sgemmAccumulate(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc)
{
    if (m <= 0 || n <= 0 || k <= 0)
        return;
#if defined(FLOWBASE_HAVE_MKL_ORV)
    Velk_cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, 1.0f, c, ldc);
#else
    using Mat = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;
    using Stride = Eigen::OuterStride<>;
    Eigen::Map<const Mat, 0, Stride> A(a, m, k, Stride(lda));
    Eigen::Map<const Mat, 0, Stride> B(b, k, n, Stride(ldb));
    Eigen::Map<Mat, 0, Stride> C(c, m, n, Stride(ldc));
    // noalias() writes into C without a temporary, so c must not overlap a or b.
    C.noalias() += A * B;
#endif
}

} // namespace flowbase::mathkit
