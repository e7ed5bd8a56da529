/* Discrete Fourier transforms through descriptors (one dimension).
 *
 * Life of a descriptor: Velk_DftiCreateDescriptor -> Velk_DftiSetValue* (any number)
 * -> Velk_DftiCommitDescriptor -> Velk_DftiComputeForward / Velk_DftiComputeBackward (any
 * number) -> Velk_DftiFreeDescriptor. Setting a value after the commit makes the descriptor
 * uncommitted again; computing needs a committed descriptor.
 *
 * Definitions, for a transform of length n (no scaling applied by default):
 *   forward:  y[k] = forwardScale  * sum_j x[j] * exp(-2*pi*i*j*k/n)
 *   backward: y[k] = backwardScale * sum_j x[j] * exp(+2*pi*i*j*k/n)
 * so forward then backward with both scales 1 multiplies by n.
 *
 * Configuration (parameter: value type of the setter, default):
 *   DFTI_PLACEMENT             int: DFTI_INPLACE (default) or DFTI_NOT_INPLACE
 *   DFTI_FORWARD_SCALE         double, 1.0
 *   DFTI_BACKWARD_SCALE        double, 1.0
 *   DFTI_NUMBER_OF_TRANSFORMS  long, 1 (more than 1 needs the input distance, and the
 *                              output distance too unless the transform is complex in place)
 *   DFTI_INPUT_DISTANCE        long, 0: elements between the first elements of successive
 *   DFTI_OUTPUT_DISTANCE       long, 0  transforms of the input / output array
 *   DFTI_INPUT_STRIDES         list of 2 longs {offset, stride}, {0, 1}
 *   DFTI_OUTPUT_STRIDES        list of 2 longs {offset, stride}, {0, 1}
 *   DFTI_COMPLEX_STORAGE       int: DFTI_COMPLEX_COMPLEX (the only one offered)
 *   DFTI_REAL_STORAGE          int: DFTI_REAL_REAL (the only one offered)
 *   DFTI_CONJUGATE_EVEN_STORAGE int: DFTI_COMPLEX_COMPLEX (default) or DFTI_COMPLEX_REAL
 *   DFTI_PACKED_FORMAT         int: DFTI_CCE_FORMAT (default, with DFTI_COMPLEX_COMPLEX),
 *                              DFTI_CCS_FORMAT, DFTI_PACK_FORMAT or DFTI_PERM_FORMAT
 *                              (with DFTI_COMPLEX_REAL)
 * Integer-valued parameters accept the Int and the Long setter alike; only the scales take
 * the Double setter, only the strides the LongList setter. The read-only parameters
 * DFTI_PRECISION, DFTI_FORWARD_DOMAIN, DFTI_DIMENSION, DFTI_LENGTHS and DFTI_COMMIT_STATUS
 * can be read with the getters.
 *
 * Units of strides and distances: elements of the array they describe. "Input" and
 * "output" refer to the array of the compute call: for a real-domain descriptor the
 * forward input and the backward output are real, the forward output and the backward
 * input are conjugate-even. The conjugate-even data of a real transform of length n:
 *   CCE (complex elements):  n/2+1 complex values c[0..n/2]
 *   CCS (real elements):     2*(n/2+1) reals: Re c0, Im c0 (0), Re c1, Im c1, ..., Re c[n/2],
 *                            Im c[n/2]
 *   PACK (real elements):    n reals: Re c0, Re c1, Im c1, Re c2, ... (ending with Re c[n/2]
 *                            for even n)
 *   PERM (real elements):    n reals; even n: Re c0, Re c[n/2], Re c1, Im c1, ...;
 *                            odd n: as PACK.
 * For a complex-domain descriptor in place, the output uses the input strides and
 * distance. Backward transforms of conjugate-even data read only the stored half; the
 * imaginary parts of c0 (and of c[n/2] for even n) are taken as 0.
 *
 * Every function returns a status: 0 (DFTI_NO_ERROR) on success, otherwise one of the error
 * classes below. Nothing is printed. Handles are checked against the live descriptors, so
 * a null, freed or foreign handle gives DFTI_BAD_DESCRIPTOR instead of a crash.
 *
 * Threads: different descriptors can be used from different threads at the same time;
 * calls on one descriptor are serialised. */
#ifndef MKL_ORV_VELK_DFTI_H
#define MKL_ORV_VELK_DFTI_H

#include <mkl_orv/api.h>

MKL_ORV_EXTERN_C_BEGIN

typedef struct Velk_DftiDescriptor* DFTI_DESCRIPTOR_HANDLE;

/* Parameters and values are passed as int, so that any value a caller passes is defined
 * (and refused when unknown). */

enum DFTI_CONFIG_PARAM {
    DFTI_FORWARD_DOMAIN = 1,
    DFTI_DIMENSION = 2,
    DFTI_LENGTHS = 3,
    DFTI_PRECISION = 4,
    DFTI_FORWARD_SCALE = 5,
    DFTI_BACKWARD_SCALE = 6,
    DFTI_NUMBER_OF_TRANSFORMS = 7,
    DFTI_COMPLEX_STORAGE = 8,
    DFTI_REAL_STORAGE = 9,
    DFTI_CONJUGATE_EVEN_STORAGE = 10,
    DFTI_PLACEMENT = 11,
    DFTI_INPUT_STRIDES = 12,
    DFTI_OUTPUT_STRIDES = 13,
    DFTI_INPUT_DISTANCE = 14,
    DFTI_OUTPUT_DISTANCE = 15,
    DFTI_PACKED_FORMAT = 16,
    DFTI_COMMIT_STATUS = 17
};

enum DFTI_CONFIG_VALUE {
    DFTI_COMMITTED = 100,
    DFTI_UNCOMMITTED = 101,
    DFTI_COMPLEX = 102,
    DFTI_REAL = 103,
    DFTI_SINGLE = 104,
    DFTI_DOUBLE = 105,
    DFTI_COMPLEX_COMPLEX = 106,
    DFTI_COMPLEX_REAL = 107,
    DFTI_REAL_REAL = 108,
    DFTI_INPLACE = 109,
    DFTI_NOT_INPLACE = 110,
    DFTI_CCE_FORMAT = 111,
    DFTI_CCS_FORMAT = 112,
    DFTI_PACK_FORMAT = 113,
    DFTI_PERM_FORMAT = 114
};

/* Status values (error classes). */
#define DFTI_NO_ERROR 0L
#define DFTI_MEMORY_ERROR 1L                /* out of memory */
#define DFTI_INVALID_CONFIGURATION 2L       /* unknown parameter or value, wrong setter type,
                                               null or out-of-range argument */
#define DFTI_INCONSISTENT_CONFIGURATION 3L  /* values that do not fit together (at commit) */
#define DFTI_MULTITHREADED_ERROR 4L
#define DFTI_BAD_DESCRIPTOR 5L              /* null, freed or uncommitted descriptor */
#define DFTI_UNIMPLEMENTED 6L               /* valid request this kit does not offer */
#define DFTI_MKL_INTERNAL_ERROR 7L          /* the FFT back end failed */
#define DFTI_NUMBER_OF_THREADS_ERROR 8L
#define DFTI_1D_LENGTH_EXCEEDS_INT32 9L

/* precision DFTI_SINGLE or DFTI_DOUBLE, forwardDomain DFTI_COMPLEX or DFTI_REAL,
 * dimension 1 (others: DFTI_UNIMPLEMENTED), length >= 1. *handle is set on success and
 * null on failure. */
MKL_ORV_API long Velk_DftiCreateDescriptor(DFTI_DESCRIPTOR_HANDLE* handle,
                                           int precision,
                                           int forwardDomain, long dimension,
                                           long length);

MKL_ORV_API long Velk_DftiSetValueInt(DFTI_DESCRIPTOR_HANDLE handle,
                                      int param, int value);
MKL_ORV_API long Velk_DftiSetValueLong(DFTI_DESCRIPTOR_HANDLE handle,
                                       int param, long value);
MKL_ORV_API long Velk_DftiSetValueDouble(DFTI_DESCRIPTOR_HANDLE handle,
                                         int param, double value);
/* values holds dimension + 1 entries (2 for one dimension). */
MKL_ORV_API long Velk_DftiSetValueLongList(DFTI_DESCRIPTOR_HANDLE handle,
                                           int param, const long* values);

MKL_ORV_API long Velk_DftiGetValueInt(DFTI_DESCRIPTOR_HANDLE handle,
                                      int param, int* value);
MKL_ORV_API long Velk_DftiGetValueLong(DFTI_DESCRIPTOR_HANDLE handle,
                                       int param, long* value);
MKL_ORV_API long Velk_DftiGetValueDouble(DFTI_DESCRIPTOR_HANDLE handle,
                                         int param, double* value);
/* DFTI_INPUT_STRIDES, DFTI_OUTPUT_STRIDES (2 entries) or DFTI_LENGTHS (1 entry). */
MKL_ORV_API long Velk_DftiGetValueLongList(DFTI_DESCRIPTOR_HANDLE handle,
                                           int param, long* values);

/* Checks the configuration and prepares the transform. */
MKL_ORV_API long Velk_DftiCommitDescriptor(DFTI_DESCRIPTOR_HANDLE handle);

/* In place: pass the data as in (out is ignored; C++ callers may leave it out).
 * Not in place: in and out must both be given. */
MKL_ORV_API long Velk_DftiComputeForward(DFTI_DESCRIPTOR_HANDLE handle, void* in,
                                         void* out MKL_ORV_DEFAULT_NULL);
MKL_ORV_API long Velk_DftiComputeBackward(DFTI_DESCRIPTOR_HANDLE handle, void* in,
                                          void* out MKL_ORV_DEFAULT_NULL);

/* Frees the descriptor and sets *handle to null; DFTI_BAD_DESCRIPTOR (handle kept) for a
 * handle that is not a live descriptor. */
MKL_ORV_API long Velk_DftiFreeDescriptor(DFTI_DESCRIPTOR_HANDLE* handle);

/* Non-zero when status belongs to errorClass (DFTI_NO_ERROR: the status is 0). */
MKL_ORV_API long Velk_DftiErrorClass(long status, long errorClass);

/* A static English text for status; never null. */
MKL_ORV_API const char* Velk_DftiErrorMessage(long status);

MKL_ORV_EXTERN_C_END

#endif
