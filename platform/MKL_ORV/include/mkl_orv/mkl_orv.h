/* The maths kit: FFT descriptors, matrix products, least squares and decompositions,
 * 1-D convolution and element-wise functions, each under its usual name with the prefix
 * "Velk_". Compiles as C and as C++. */
#ifndef MKL_ORV_MKL_ORV_H
#define MKL_ORV_MKL_ORV_H

#include <mkl_orv/velk_cblas.h>
#include <mkl_orv/velk_dfti.h>
#include <mkl_orv/velk_lapacke.h>
#include <mkl_orv/velk_vml.h>
#include <mkl_orv/velk_vsl.h>

MKL_ORV_EXTERN_C_BEGIN

/* Releases memory the kit keeps between calls. Every buffer of the kit belongs to a
 * descriptor or a task and is released with it, so this has nothing left to free; it is
 * safe to call at any time, from any thread. */
MKL_ORV_API void Velk_mkl_free_buffers(void);

MKL_ORV_EXTERN_C_END

#endif
