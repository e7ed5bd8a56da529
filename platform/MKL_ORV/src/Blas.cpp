// General matrix products on Eigen. A row-major product is the column-major product of the
// transposed operands in swapped order: C^T = op(B)^T * op(A)^T.

#include <mkl_orv/velk_cblas.h>

#include <Eigen/Core>

#include <algorithm>
#include <cstdio>

namespace {

void reportIllegal(const char* routine, int parameter)
{
    std::fprintf(stderr, "%s: parameter %d has an illegal value\n", routine, parameter);
}

bool isTrans(int t)
{
    return t == CblasTrans || t == CblasConjTrans;
}

template <typename T>
void gemm(const char* routine, int layout, int transA,
          int transB, int m, int n, int k, T alpha, const T* a, int lda, const T* b,
          int ldb, T beta, T* c, int ldc)
{
    int bad = 0;
    const bool validTransA = transA == CblasNoTrans || isTrans(transA);
    const bool validTransB = transB == CblasNoTrans || isTrans(transB);
    const bool rowMajor = layout == CblasRowMajor;
    // Stored row lengths (column-major: rows) of A, B and C.
    const int aRows = rowMajor ? (isTrans(transA) ? m : k) : (isTrans(transA) ? k : m);
    const int bRows = rowMajor ? (isTrans(transB) ? k : n) : (isTrans(transB) ? n : k);
    const int cRows = rowMajor ? n : m;
    const bool reads = k > 0 && alpha != T(0);
    if (layout != CblasRowMajor && layout != CblasColMajor)
        bad = 1;
    else if (!validTransA)
        bad = 2;
    else if (!validTransB)
        bad = 3;
    else if (m < 0)
        bad = 4;
    else if (n < 0)
        bad = 5;
    else if (k < 0)
        bad = 6;
    else if (lda < std::max(1, aRows))
        bad = 9;
    else if (reads && m > 0 && n > 0 && !a)
        bad = 8;
    else if (ldb < std::max(1, bRows))
        bad = 11;
    else if (reads && m > 0 && n > 0 && !b)
        bad = 10;
    else if (ldc < std::max(1, cRows))
        bad = 14;
    else if (m > 0 && n > 0 && !c)
        bad = 13;
    if (bad) {
        reportIllegal(routine, bad);
        return;
    }
    if (m == 0 || n == 0)
        return;

    if (rowMajor) {
        std::swap(transA, transB);
        std::swap(a, b);
        std::swap(lda, ldb);
        std::swap(m, n);
    }

    using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    using Stride = Eigen::OuterStride<>;
    Eigen::Map<Matrix, 0, Stride> cm(c, m, n, Stride(ldc));
    if (beta == T(0))
        cm.setZero();
    else if (beta != T(1))
        cm *= beta;
    if (!reads)
        return;

    const bool ta = isTrans(transA);
    const bool tb = isTrans(transB);
    Eigen::Map<const Matrix, 0, Stride> am(a, ta ? k : m, ta ? m : k, Stride(lda));
    Eigen::Map<const Matrix, 0, Stride> bm(b, tb ? n : k, tb ? k : n, Stride(ldb));
    if (!ta && !tb)
        cm.noalias() += alpha * am * bm;
    else if (ta && !tb)
        cm.noalias() += alpha * am.transpose() * bm;
    else if (!ta && tb)
        cm.noalias() += alpha * am * bm.transpose();
    else
        cm.noalias() += alpha * am.transpose() * bm.transpose();
}

} // namespace

extern "C" {

void Velk_cblas_sgemm(int layout, int transA, int transB, int m,
                      int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
                      float beta, float* c, int ldc)
{
    gemm<float>("Velk_cblas_sgemm", layout, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta,
                c, ldc);
}

void Velk_cblas_dgemm(int layout, int transA, int transB, int m,
                      int n, int k, double alpha, const double* a, int lda, const double* b,
                      int ldb, double beta, double* c, int ldc)
{
    gemm<double>("Velk_cblas_dgemm", layout, transA, transB, m, n, k, alpha, a, lda, b, ldb,
                 beta, c, ldc);
}

} // extern "C"
