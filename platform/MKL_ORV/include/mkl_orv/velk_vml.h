/* Element-wise power of vectors. y[i] = a[i] raised to b (Powx) or to b[i] (Pow), for
 * i = 0 .. n-1, with the C library's pow for special values. n <= 0 or a null array: nothing
 * happens. y may be the same array as a. */
#ifndef MKL_ORV_VELK_VML_H
#define MKL_ORV_VELK_VML_H

#include <mkl_orv/api.h>

MKL_ORV_EXTERN_C_BEGIN

MKL_ORV_API void Velk_vsPowx(int n, const float* a, float b, float* y);
MKL_ORV_API void Velk_vdPowx(int n, const double* a, double b, double* y);
MKL_ORV_API void Velk_vsPow(int n, const float* a, const float* b, float* y);
MKL_ORV_API void Velk_vdPow(int n, const double* a, const double* b, double* y);

MKL_ORV_EXTERN_C_END

#endif
