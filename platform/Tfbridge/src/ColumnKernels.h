// The inner loops of the height convolution and the height pool, in the CPU's widest vectors.
// Every output is summed in the order of the plain loops (no fused multiply-add, no
// reassociation), so each CPU variant gives the same floats.
#pragma once

#include <cstddef>

namespace tfbridge {

// The instruction sets the loops are built for; each runs vectors of its own width (4, 8 or 16
// floats).
enum class VectorLevel { Sse2, Avx2, Avx512 };

// The widest level this CPU runs (the one the functions without a level take).
VectorLevel widestVectorLevel();
bool cpuRuns(VectorLevel level);

// y[j] for j < count: start, then for each input i in order and each tap k in order
// + w[i * taps + k] * x[i][j + k * step].
void heightConvolution(const float* const* x, int inputs, const float* w, int taps, std::ptrdiff_t step, float start,
                       float* y, std::ptrdiff_t count);
void heightConvolution(VectorLevel level, const float* const* x, int inputs, const float* w, int taps,
                       std::ptrdiff_t step, float start, float* y, std::ptrdiff_t count);

// y[o * ystep] for o < count: (0 + x[o * stride] + x[o * stride + step] + ... (kernel values))
// * scale.
void heightPool(const float* x, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale, float* y,
                std::ptrdiff_t ystep, std::ptrdiff_t count);
void heightPool(VectorLevel level, const float* x, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale,
                float* y, std::ptrdiff_t ystep, std::ptrdiff_t count);

// The same pool of the float products a[i] * b[i] (each rounded to float before it is added, as
// a product stored first would be); b == a pools squares.
void heightPoolProducts(const float* a, const float* b, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel,
                        float scale, float* y, std::ptrdiff_t ystep, std::ptrdiff_t count);
void heightPoolProducts(VectorLevel level, const float* a, const float* b, std::ptrdiff_t stride, std::ptrdiff_t step,
                        int kernel, float scale, float* y, std::ptrdiff_t ystep, std::ptrdiff_t count);

// Whether every x[i] for i < count is finite (neither infinite nor not a number).
bool allFinite(const float* x, std::size_t count);

// y[i] = a[i] * b[i] for i < count.
void multiplyElements(const float* a, const float* b, float* y, std::size_t count);

} // namespace tfbridge
