/* One-dimensional convolution tasks.
 *
 * A task is made for fixed lengths: x has xshape elements, y yshape, the result z zshape.
 * The full linear convolution is w[j] = sum_i x[i] * y[j - i], j = 0 .. xshape+yshape-2,
 * and the task writes z[k] = w[k + start] for k = 0 .. zshape-1 (w taken as 0 outside its
 * range; start 0 unless set with Velk_vslConvSetStart). x and y play symmetric roles.
 *
 * Modes: VSL_CONV_MODE_AUTO (the kit picks direct or FFT-based evaluation from the
 * lengths), VSL_CONV_MODE_DIRECT, VSL_CONV_MODE_FFT. Sums are formed in double precision
 * for both the single- and double-precision tasks.
 *
 * Exec strides (>= 1) are the steps between successive elements of x, y and z; element i
 * of x is x[i * xstride]. A task made by a vsls... function runs only with
 * Velk_vslsConvExec1D, one made by vsld... only with Velk_vsldConvExec1D
 * (else VSL_CC_ERROR_PRECISION).
 *
 * Every function returns VSL_STATUS_OK (0) or a negative status below; nothing is printed.
 * Task handles are checked against the live tasks, so a null, deleted or foreign task gives
 * VSL_CC_ERROR_BAD_DESCRIPTOR instead of a crash. Calls on one task are serialised;
 * different tasks can run in different threads at once. */
#ifndef MKL_ORV_VELK_VSL_H
#define MKL_ORV_VELK_VSL_H

#include <mkl_orv/api.h>

MKL_ORV_EXTERN_C_BEGIN

typedef struct Velk_ConvTask* VSLConvTaskPtr;

#define VSL_CONV_MODE_AUTO 0
#define VSL_CONV_MODE_DIRECT 1
#define VSL_CONV_MODE_FFT 2

#define VSL_STATUS_OK 0
#define VSL_CC_ERROR_NOT_IMPLEMENTED (-101)
#define VSL_CC_ERROR_ALLOCATION_FAILURE (-102)
#define VSL_CC_ERROR_BAD_DESCRIPTOR (-103)   /* null, deleted or foreign task */
#define VSL_CC_ERROR_NULL_PTR (-104)         /* null pointer to the task handle */
#define VSL_CC_ERROR_MODE (-105)
#define VSL_CC_ERROR_XSHAPE (-106)
#define VSL_CC_ERROR_YSHAPE (-107)
#define VSL_CC_ERROR_ZSHAPE (-108)
#define VSL_CC_ERROR_START (-109)            /* null start array */
#define VSL_CC_ERROR_X (-110)                /* null data array */
#define VSL_CC_ERROR_Y (-111)
#define VSL_CC_ERROR_Z (-112)
#define VSL_CC_ERROR_XSTRIDE (-113)
#define VSL_CC_ERROR_YSTRIDE (-114)
#define VSL_CC_ERROR_ZSTRIDE (-115)
#define VSL_CC_ERROR_PRECISION (-116)        /* single task run as double or the reverse */
#define VSL_CC_ERROR_INTERNAL (-117)         /* FFT back end failed */

/* *task is set on success and null on failure. shapes >= 1. */
MKL_ORV_API int Velk_vslsConvNewTask1D(VSLConvTaskPtr* task, int mode, int xshape, int yshape,
                                       int zshape);
MKL_ORV_API int Velk_vsldConvNewTask1D(VSLConvTaskPtr* task, int mode, int xshape, int yshape,
                                       int zshape);

/* start points to one int (one dimension); any value, negative included. */
MKL_ORV_API int Velk_vslConvSetStart(VSLConvTaskPtr task, const int* start);

MKL_ORV_API int Velk_vslsConvExec1D(VSLConvTaskPtr task, const float* x, int xstride,
                                    const float* y, int ystride, float* z, int zstride);
MKL_ORV_API int Velk_vsldConvExec1D(VSLConvTaskPtr task, const double* x, int xstride,
                                    const double* y, int ystride, double* z, int zstride);

/* Deletes the task and sets *task to null. A null *task is not an error (nothing to
 * delete); a task that is not live gives VSL_CC_ERROR_BAD_DESCRIPTOR. */
MKL_ORV_API int Velk_vslConvDeleteTask(VSLConvTaskPtr* task);

MKL_ORV_EXTERN_C_END

#endif
