// Element-wise power and the kit's service calls.

#include <mkl_orv/mkl_orv.h>

#include <cmath>

namespace {

template <typename T>
void powx(int n, const T* a, T b, T* y)
{
    // A count of zero or less, or a null array, returns before y is touched, and the caller gets
    // no report of it.
    if (n <= 0 || !a || !y)
        return;
    for (int i = 0; i < n; ++i)
        y[i] = std::pow(a[i], b);
}

template <typename T>
void pow(int n, const T* a, const T* b, T* y)
{
    if (n <= 0 || !a || !b || !y)
        return;
    // Each element is read before its own slot is written, so y may be the same array as a or b.
    for (int i = 0; i < n; ++i)
        y[i] = std::pow(a[i], b[i]);
}

} // namespace

extern "C" {

void Velk_vsPowx(int n, const float* a, float b, float* y) { powx(n, a, b, y); }
void Velk_vdPowx(int n, const double* a, double b, double* y) { powx(n, a, b, y); }
void Velk_vsPow(int n, const float* a, const float* b, float* y) { pow(n, a, b, y); }
void Velk_vdPow(int n, const double* a, const double* b, double* y) { pow(n, a, b, y); }

void Velk_mkl_free_buffers(void) {}

} // extern "C"
