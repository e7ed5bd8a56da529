/* General matrix products (BLAS level 3).
 *
 * C = alpha * op(A) * op(B) + beta * C, op(A) M x K, op(B) K x N, C M x N, each matrix
 * stored in the given layout with its leading dimension. With beta 0, C is only written
 * (it may hold anything, NaN included, on entry). With M or N 0 nothing happens.
 *
 * Invalid arguments (unknown layout or transposition, negative sizes, a leading dimension
 * below the stored row length, a missing array that would be read or written) leave C
 * unchanged and write one line "Velk_cblas_sgemm: parameter <i> has an illegal value"
 * (i counted from 1, the layout being 1) to standard error; nothing is ever written to
 * standard output. The enumerations carry the standard CBLAS names and values, so a file
 * that includes this header must not include a system cblas.h as well. */
#ifndef MKL_ORV_VELK_CBLAS_H
#define MKL_ORV_VELK_CBLAS_H

#include <mkl_orv/api.h>

MKL_ORV_EXTERN_C_BEGIN

/* Layout and transposition are passed as int, so that any value a caller passes is defined
 * (and refused when unknown). */
typedef enum CBLAS_LAYOUT { CblasRowMajor = 101, CblasColMajor = 102 } CBLAS_LAYOUT;
typedef enum CBLAS_TRANSPOSE {
    CblasNoTrans = 111,
    CblasTrans = 112,
    CblasConjTrans = 113 /* the same as CblasTrans for real matrices */
} CBLAS_TRANSPOSE;

MKL_ORV_API void Velk_cblas_sgemm(int layout, int transA,
                                  int transB, int m, int n, int k, float alpha,
                                  const float* a, int lda, const float* b, int ldb, float beta,
                                  float* c, int ldc);

MKL_ORV_API void Velk_cblas_dgemm(int layout, int transA,
                                  int transB, int m, int n, int k, double alpha,
                                  const double* a, int lda, const double* b, int ldb,
                                  double beta, double* c, int ldc);

MKL_ORV_EXTERN_C_END

#endif
