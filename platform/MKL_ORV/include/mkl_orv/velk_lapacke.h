/* Dense linear algebra (LAPACK routines with the C calling convention).
 *
 * matrix_layout is LAPACK_ROW_MAJOR (101) or LAPACK_COL_MAJOR (102). Results:
 *   0     success
 *   -i    argument i (counted from 1, the layout being 1) is invalid: unknown layout or job
 *         letter, a negative size, a leading dimension below the stored row length, a null
 *         array that would be used, or a NaN or infinite value in an input matrix (reported
 *         as that matrix's argument). Nothing is written to any array then.
 *   > 0   the routine's own failure, as described at each routine.
 *   LAPACK_WORK_MEMORY_ERROR, LAPACK_TRANSPOSE_MEMORY_ERROR: out of memory.
 * Nothing is printed, ever. */
#ifndef MKL_ORV_VELK_LAPACKE_H
#define MKL_ORV_VELK_LAPACKE_H

#include <mkl_orv/api.h>

#ifndef LAPACK_ROW_MAJOR
#define LAPACK_ROW_MAJOR 101
#endif
#ifndef LAPACK_COL_MAJOR
#define LAPACK_COL_MAJOR 102
#endif
#ifndef LAPACK_WORK_MEMORY_ERROR
#define LAPACK_WORK_MEMORY_ERROR -1010
#endif
#ifndef LAPACK_TRANSPOSE_MEMORY_ERROR
#define LAPACK_TRANSPOSE_MEMORY_ERROR -1011
#endif

MKL_ORV_EXTERN_C_BEGIN

/* Least squares (m >= n) or minimum norm (m < n) solution of op(A) X = B by QR or LQ
 * factorisation, A m x n of full rank, trans 'N' or 'T'. B holds max(m, n) rows and nrhs
 * columns; on success its first n (trans 'N') or m (trans 'T') rows hold X. A is
 * overwritten with its factorisation. > 0: diagonal element i of the triangular factor
 * is exactly zero (A is rank deficient); no solution is computed. An all-zero A is the
 * exception: the result is 0 with the zero solution. */
MKL_ORV_API int Velk_LAPACKE_dgels(int matrix_layout, char trans, int m, int n, int nrhs,
                                   double* a, int lda, double* b, int ldb);

/* Singular value decomposition A = U * S * VT of an m x n matrix.
 * jobu: 'A' all m columns of U, 'S' the first min(m,n), 'O' those columns written over A,
 * 'N' none; jobvt likewise for the rows of VT (not both 'O'). s receives the min(m,n)
 * singular values in descending order. superb (min(m,n) - 1 entries; may be null when
 * min(m,n) <= 1) receives the unconverged superdiagonal when the result is > 0.
 * > 0: the iteration did not converge (that many superdiagonals did not reach zero).
 * A is overwritten. */
MKL_ORV_API int Velk_LAPACKE_dgesvd(int matrix_layout, char jobu, char jobvt, int m, int n,
                                    double* a, int lda, double* s, double* u, int ldu,
                                    double* vt, int ldvt, double* superb);

/* Eigenvalues (ascending, into w) and, with jobz 'V', orthonormal eigenvectors (written
 * over A as columns in column-major order, as rows in row-major order) of a symmetric n x n
 * matrix of which the triangle uplo ('U' or 'L') is read. jobz 'N': values only.
 * > 0: the iteration did not converge. */
MKL_ORV_API int Velk_LAPACKE_dsyev(int matrix_layout, char jobz, char uplo, int n, double* a,
                                   int lda, double* w);

/* LU factorisation with partial pivoting, A = P * L * U, of an m x n matrix; ipiv
 * (min(m,n) entries, 1-based) receives the row interchanges. > 0: U(i,i) is exactly zero
 * (the factorisation is complete, but U is singular). */
MKL_ORV_API int Velk_LAPACKE_dgetrf(int matrix_layout, int m, int n, double* a, int lda,
                                    int* ipiv);

/* Inverse of an n x n matrix from its Velk_LAPACKE_dgetrf factors. > 0: singular. */
MKL_ORV_API int Velk_LAPACKE_dgetri(int matrix_layout, int n, double* a, int lda,
                                    const int* ipiv);

/* Cholesky factorisation of a symmetric positive definite matrix: A = U^T U (uplo 'U') or
 * L L^T ('L'), written over that triangle. > 0: the leading minor of that order is not
 * positive definite. */
MKL_ORV_API int Velk_LAPACKE_dpotrf(int matrix_layout, char uplo, int n, double* a, int lda);

/* Inverse of a symmetric positive definite matrix from its Velk_LAPACKE_dpotrf factor,
 * written over the same triangle. > 0: singular factor. */
MKL_ORV_API int Velk_LAPACKE_dpotri(int matrix_layout, char uplo, int n, double* a, int lda);

MKL_ORV_EXTERN_C_END

#endif
