// General matrix products on Eigen. A row-major product is the column-major product of the
// transposed operands in swapped order: C^T = op(B)^T * op(A)^T. A product of few columns with
// an untransposed A (a banded filter matrix times a block of channels) reads A once, column
// by column, and packs neither operand.

#include <mkl_orv/velk_cblas.h>

#include <Eigen/Core>

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include <vectorclones/VectorClones.h>

namespace {

void reportIllegal(const char* routine, int parameter)
{
    std::fprintf(stderr, "%s: parameter %d has an illegal value\n", routine, parameter);
}

// For real elements conjugation changes nothing, so both transposed codes select the same product.
bool isTrans(int t)
{
    return t == CblasTrans || t == CblasConjTrans;
}

// Columns of C up to which A is streamed instead of packed.
constexpr int kNarrow = 4;

// C(:, j) += sum over p of (alpha op(B)(p, j)) A(:, p) for the N columns j, A m x k
// column-major; every element of C adds its products in the order of p.
template <typename T, int N>
__attribute__((always_inline)) inline void streamedColumns(int m, int k, T alpha, const T* a, int lda, const T* b, int ldb, bool tb, T* c, int ldc)
{
    // The restrict qualifiers promise that the columns of C overlap neither each other nor A. The
    // first half holds because gemm requires ldc to be at least the column length.
    T* __restrict col[N];
    for (int j = 0; j < N; ++j)
        col[j] = c + static_cast<std::ptrdiff_t>(j) * ldc;
    // With p outermost, A is passed over once however many columns C has, and each step adds one
    // column of A, scaled N ways, to the N columns of C.
    for (int p = 0; p < k; ++p) {
        T s[N];
        // Scaling by alpha here costs one multiplication per element of op(B) instead of one per
        // update. With tb set, op(B)(p, j) is B(j, p), hence the exchanged index roles.
        for (int j = 0; j < N; ++j)
            s[j] = alpha * (tb ? b[j + static_cast<std::ptrdiff_t>(p) * ldb] : b[p + static_cast<std::ptrdiff_t>(j) * ldb]);
        const T* __restrict ap = a + static_cast<std::ptrdiff_t>(p) * lda;
        for (int i = 0; i < m; ++i) {
            const T v = ap[i];
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j)
                col[j][i] += s[j] * v;
        }
    }
}

template <typename T>
__attribute__((always_inline)) inline void streamedSwitch(int n, int m, int k, T alpha, const T* a, int lda, const T* b,
                                                         int ldb, bool tb, T* c, int ldc)
{
    // Turns the run-time column count into a template argument, so the inner loop over columns has
    // a constant length. The default case stands for exactly 4, so n must be 1 to 4; raising
    // kNarrow needs further cases here.
    switch (n) {
    case 1:
        return streamedColumns<T, 1>(m, k, alpha, a, lda, b, ldb, tb, c, ldc);
    case 2:
        return streamedColumns<T, 2>(m, k, alpha, a, lda, b, ldb, tb, c, ldc);
    case 3:
        return streamedColumns<T, 3>(m, k, alpha, a, lda, b, ldb, tb, c, ldc);
    default:
        return streamedColumns<T, 4>(m, k, alpha, a, lda, b, ldb, tb, c, ldc);
    }
}

// The helpers are force-inlined, so their loops become part of this function's body and whatever
// the macro applies to it covers them too.
VX_VECTOR_CLONES_AVX2 void streamedProduct(int n, int m, int k, float alpha, const float* a, int lda, const float* b,
                                      int ldb, bool tb, float* c, int ldc)
{
    streamedSwitch<float>(n, m, k, alpha, a, lda, b, ldb, tb, c, ldc);
}

VX_VECTOR_CLONES_AVX2 void streamedProduct(int n, int m, int k, double alpha, const double* a, int lda, const double* b,
                                      int ldb, bool tb, double* c, int ldc)
{
    streamedSwitch<double>(n, m, k, alpha, a, lda, b, ldb, tb, c, ldc);
}

template <typename T>
void gemm(const char* routine, int layout, int transA,
          int transB, int m, int n, int k, T alpha, const T* a, int lda, const T* b,
          int ldb, T beta, T* c, int ldc)
{
    // Holds the 1-based position of the first argument found wrong, counting layout as 1 and alpha
    // as 7, so a is 8 and ldc is 14.
    int bad = 0;
    const bool validTransA = transA == CblasNoTrans || isTrans(transA);
    const bool validTransB = transB == CblasNoTrans || isTrans(transB);
    const bool rowMajor = layout == CblasRowMajor;
    // Stored row lengths (column-major: rows) of A, B and C.
    const int aRows = rowMajor ? (isTrans(transA) ? m : k) : (isTrans(transA) ? k : m);
    // For example, a row-major, untransposed B is k x n and stores rows of n values, so ldb must
    // be at least n; column-major it stores columns of k values.
    const int bRows = rowMajor ? (isTrans(transB) ? k : n) : (isTrans(transB) ? n : k);
    const int cRows = rowMajor ? n : m;
    // When false, the product contributes nothing and A and B are never dereferenced, so null is
    // accepted for them.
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
    // Rejection comes before the first write, so C keeps its contents.
    if (bad) {
        reportIllegal(routine, bad);
        return;
    }
    if (m == 0 || n == 0)
        return;

    // From here on everything is column-major. A row-major 2 x 3 C becomes a column-major 3 x 2
    // one over the same memory, with ldc unchanged; k is shared by both operands and stays. The
    // flags and leading dimensions must move together with their pointers.
    if (rowMajor) {
        std::swap(transA, transB);
        std::swap(a, b);
        std::swap(lda, ldb);
        std::swap(m, n);
    }

    using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    using Stride = Eigen::OuterStride<>;
    Eigen::Map<Matrix, 0, Stride> cm(c, m, n, Stride(ldc));
    // Zero is assigned, not multiplied in, so NaN or uninitialised values in C do not survive beta
    // = 0. The map covers just the m x n elements, leaving the padding between columns alone.
    if (beta == T(0))
        cm.setZero();
    else if (beta != T(1))
        cm *= beta;
    if (!reads)
        return;

    const bool ta = isTrans(transA);
    const bool tb = isTrans(transB);
    // These are the values after the swap: a row-major call gets here when C has at most 4 rows
    // and its B is untransposed. n is at least 1, since empty results returned earlier.
    if (!ta && n <= kNarrow) {
        streamedProduct(n, m, k, alpha, a, lda, b, ldb, tb, c, ldc);
        return;
    }
    // The maps describe the matrices as stored, before op is applied, so a transposed A is k x m.
    Eigen::Map<const Matrix, 0, Stride> am(a, ta ? k : m, ta ? m : k, Stride(lda));
    Eigen::Map<const Matrix, 0, Stride> bm(b, tb ? n : k, tb ? k : n, Stride(ldb));
    // C was already scaled by beta, so each branch only adds. noalias lets Eigen accumulate into C
    // without a temporary, which requires that C overlap neither A nor B.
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
