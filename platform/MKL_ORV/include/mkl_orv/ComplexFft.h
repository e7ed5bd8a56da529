// A double-precision complex transform of one length for callers that run many small
// transforms per second (C++ only): planned once per process and length (the kit's shared
// plans), run apart on the caller's arrays with no copy, no scaling and no descriptor look-up.
#pragma once

#include <mkl_orv/api.h>

namespace mklorv {

class MKL_ORV_API ComplexFft
{
public:
    // False when no plan is made for n (n < 1, or FFTW makes none); the object is then empty.
    bool prepare(int n);
    int length() const { return m_n; }

    // n complex values (real and imaginary parts interleaved) from `in` into `out`,
    // unnormalised (sign -1 forward, +1 backward). Both arrays 64-byte aligned and apart; `in`
    // is kept. Does nothing on an empty object.
    void forward(const double* in, double* out) const;
    void backward(const double* in, double* out) const;

private:
    void* m_forward = nullptr; // shared plans, kept by the kit for the process's life
    void* m_backward = nullptr;
    int m_n = 0;
};

} // namespace mklorv
