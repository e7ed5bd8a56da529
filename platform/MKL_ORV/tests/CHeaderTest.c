/* The public header used from C: one transform, one product and one convolution. */
#include <mkl_orv/mkl_orv.h>

#include <math.h>

/* Each stage returns its own non-zero code, 1 to 6, so the caller can tell which step failed; 0
   means that all passed. */
int mklOrvUseFromC(void)
{
    DFTI_DESCRIPTOR_HANDLE h = 0;
    double data[8] = {1, 0, 1, 0, 1, 0, 1, 0}; /* four complex ones */
    float a[4] = {1, 2, 3, 4}, b[4] = {1, 0, 0, 1}, c[4] = {0, 0, 0, 0};
    double x[2] = {1, 1}, y[3] = {1, 2, 3}, z[4] = {0, 0, 0, 0};
    VSLConvTaskPtr task = 0;
    long status;
    int i;

    status = Velk_DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_COMPLEX, 1, 4);
    if (!Velk_DftiErrorClass(status, DFTI_NO_ERROR))
        return 1;
    /* The chain stops at the first failure, and its order matters: commit, transform, then free. */
    if (Velk_DftiCommitDescriptor(h) != DFTI_NO_ERROR ||
        Velk_DftiComputeForward(h, data, 0) != DFTI_NO_ERROR || Velk_DftiFreeDescriptor(&h) != 0)
        return 2;
    /* Four ones add up to 4 in the first bin and cancel in the others; data[2] is the real part of
       the second. */
    if (fabs(data[0] - 4.0) > 1e-12 || fabs(data[2]) > 1e-12)
        return 3;

    Velk_cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, 2, 2, 2, 1.0f, a, 2, b, 2, 0.0f,
                     c, 2);
    /* b is the identity, so c must equal a exactly. */
    for (i = 0; i < 4; ++i)
        if (c[i] != a[i])
            return 4;

    if (Velk_vsldConvNewTask1D(&task, VSL_CONV_MODE_AUTO, 2, 3, 4) != VSL_STATUS_OK ||
        Velk_vsldConvExec1D(task, x, 1, y, 1, z, 1) != VSL_STATUS_OK ||
        Velk_vslConvDeleteTask(&task) != VSL_STATUS_OK)
        return 5;
    if (z[0] != 1 || z[1] != 3 || z[2] != 5 || z[3] != 3)
        return 6;
    return 0;
}
