#include "ColumnKernels.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VX_VECTOR_CLONES
#endif

namespace tfbridge {

namespace {

// The vectors never cross a call: every helper taking or giving one is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef float Vec __attribute__((vector_size(64))); // sixteen floats
constexpr int kLanes = 16;

__attribute__((always_inline)) inline Vec load(const float* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Outputs [j, j + kVectors * 16), the sums in registers.
template <int kVectors>
__attribute__((always_inline)) inline void convolutionTile(const float* const* x, int inputs, const float* w, int taps,
                                                           std::ptrdiff_t step, float start, float* y, std::ptrdiff_t j)
{
    Vec s[kVectors];
    for (int q = 0; q < kVectors; ++q)
        s[q] = Vec{} + start;
    for (int i = 0; i < inputs; ++i) {
        const float* wi = w + static_cast<std::ptrdiff_t>(i) * taps;
        const float* xi = x[i] + j;
        for (int k = 0; k < taps; ++k) {
            const float wk = wi[k];
            const float* a = xi + k * step;
#pragma GCC unroll 8
            for (int q = 0; q < kVectors; ++q)
                s[q] += wk * load(a + kLanes * q);
        }
    }
    std::memcpy(y + j, s, sizeof s);
}

} // namespace

VX_VECTOR_CLONES void heightConvolution(const float* const* x, int inputs, const float* w, int taps,
                                        std::ptrdiff_t step, float start, float* y, std::ptrdiff_t count)
{
    std::ptrdiff_t j = 0;
    for (; j + 4 * kLanes <= count; j += 4 * kLanes)
        convolutionTile<4>(x, inputs, w, taps, step, start, y, j);
    for (; j + kLanes <= count; j += kLanes)
        convolutionTile<1>(x, inputs, w, taps, step, start, y, j);
    for (; j < count; ++j) {
        float s = start;
        for (int i = 0; i < inputs; ++i)
            for (int k = 0; k < taps; ++k)
                s += w[static_cast<std::ptrdiff_t>(i) * taps + k] * x[i][j + k * step];
        y[j] = s;
    }
}

// Eight outputs at a time: eight independent sums instead of one chain of dependent additions.
VX_VECTOR_CLONES void heightPool(const float* x, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale,
                                 float* y, std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    constexpr int kBlock = 8;
    std::ptrdiff_t o = 0;
    for (; o + kBlock <= count; o += kBlock) {
        float s[kBlock] = {};
        const float* from = x + o * stride;
        for (int k = 0; k < kernel; ++k) {
            const float* a = from + k * step;
#pragma GCC unroll 8
            for (int l = 0; l < kBlock; ++l)
                s[l] += a[l * stride];
        }
        for (int l = 0; l < kBlock; ++l)
            y[(o + l) * ystep] = s[l] * scale;
    }
    for (; o < count; ++o) {
        const float* from = x + o * stride;
        float s = 0.0f;
        for (int k = 0; k < kernel; ++k)
            s += from[k * step];
        y[o * ystep] = s * scale;
    }
}

VX_VECTOR_CLONES void multiplyElements(const float* a, const float* b, float* y, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        y[i] = a[i] * b[i];
}

} // namespace tfbridge
