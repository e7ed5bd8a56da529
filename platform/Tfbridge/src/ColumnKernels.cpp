#include "ColumnKernels.h"

#include <cstring>
#include <utility>

#include <vectorclones/VectorClones.h>

namespace tfbridge {

namespace {

// The vectors never cross a call: every helper taking or giving one is inlined into a function
// built for an instruction set that holds them in registers whole.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef float Vec4 __attribute__((vector_size(16)));
typedef float Vec8 __attribute__((vector_size(32)));
typedef float Vec16 __attribute__((vector_size(64)));

#define VX_INLINE __attribute__((always_inline)) inline

template <typename V>
VX_INLINE V load(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
VX_INLINE void store(float* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// Outputs [j, j + kVectors * lanes), the sums in registers.
template <typename V, int kVectors>
VX_INLINE void convolutionTile(const float* const* x, int inputs, const float* w, int taps, std::ptrdiff_t step,
                               float start, float* y, std::ptrdiff_t j)
{
    constexpr int kLanes = sizeof(V) / sizeof(float);
    V s[kVectors];
    for (int q = 0; q < kVectors; ++q)
        s[q] = V{} + start;
    for (int i = 0; i < inputs; ++i) {
        const float* wi = w + static_cast<std::ptrdiff_t>(i) * taps;
        const float* xi = x[i] + j;
        for (int k = 0; k < taps; ++k) {
            const float wk = wi[k];
            const float* a = xi + k * step;
#pragma GCC unroll 16
            for (int q = 0; q < kVectors; ++q)
                s[q] += wk * load<V>(a + kLanes * q);
        }
    }
    // Vector by vector: one copy of the whole array would go through the stack (a string move).
#pragma GCC unroll 16
    for (int q = 0; q < kVectors; ++q)
        store(y + j + kLanes * q, s[q]);
}

template <typename V, int kVectors>
VX_INLINE void convolution(const float* const* x, int inputs, const float* w, int taps, std::ptrdiff_t step,
                           float start, float* y, std::ptrdiff_t count)
{
    constexpr int kLanes = sizeof(V) / sizeof(float);
    std::ptrdiff_t j = 0;
    for (; j + kVectors * kLanes <= count; j += kVectors * kLanes)
        convolutionTile<V, kVectors>(x, inputs, w, taps, step, start, y, j);
    if constexpr (kVectors > 8) {
        if (j + 8 * kLanes <= count) {
            convolutionTile<V, 8>(x, inputs, w, taps, step, start, y, j);
            j += 8 * kLanes;
        }
    }
    for (; j + kLanes <= count; j += kLanes)
        convolutionTile<V, 1>(x, inputs, w, taps, step, start, y, j);
    for (; j < count; ++j) {
        float s = start;
        for (int i = 0; i < inputs; ++i)
            for (int k = 0; k < taps; ++k)
                s += w[static_cast<std::ptrdiff_t>(i) * taps + k] * x[i][j + k * step];
        y[j] = s;
    }
}

// r[m] becomes column m of the rows r[0..3] (lane l: r[l][m]).
VX_INLINE void transpose(Vec4 (&r)[4])
{
    const Vec4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5), t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const Vec4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5), t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

VX_INLINE void transpose(Vec8 (&r)[8])
{
    Vec8 t[8], u[8];
    for (int p = 0; p < 8; p += 2) {
        t[p] = __builtin_shufflevector(r[p], r[p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[p + 1] = __builtin_shufflevector(r[p], r[p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int h = 0; h < 8; h += 4)
        for (int p = 0; p < 2; ++p) {
            u[h + 2 * p] = __builtin_shufflevector(t[h + p], t[h + p + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[h + 2 * p + 1] = __builtin_shufflevector(t[h + p], t[h + p + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int m = 0; m < 4; ++m) {
        r[m] = __builtin_shufflevector(u[m], u[m + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[m + 4] = __builtin_shufflevector(u[m], u[m + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The values a pool sums: the blob's own (x[i]), or the float products of two blobs of one shape
// (x[i] * z[i], each rounded before it is added, as a product layer would store it).
struct Values
{
    const float* x;
    VX_INLINE float at(std::ptrdiff_t i) const { return x[i]; }
    template <typename V>
    VX_INLINE V row(std::ptrdiff_t i) const
    {
        return load<V>(x + i);
    }
};

struct Squares
{
    const float* x;
    VX_INLINE float at(std::ptrdiff_t i) const { return x[i] * x[i]; }
    template <typename V>
    VX_INLINE V row(std::ptrdiff_t i) const
    {
        const V v = load<V>(x + i);
        return v * v;
    }
};

struct Products
{
    const float* x;
    const float* z;
    VX_INLINE float at(std::ptrdiff_t i) const { return x[i] * z[i]; }
    template <typename V>
    VX_INLINE V row(std::ptrdiff_t i) const
    {
        return load<V>(x + i) * load<V>(z + i);
    }
};

// s.at(i + l * stride) in lane l.
template <typename V, typename S, std::size_t... kLane>
VX_INLINE V column(const S& s, std::ptrdiff_t i, std::ptrdiff_t stride, std::index_sequence<kLane...>)
{
    return V{s.at(i + static_cast<std::ptrdiff_t>(kLane) * stride)...};
}

// Blocks [o, o + kBlocks * lanes) of the pool over windows of contiguous values: `lanes` values
// of each window's row read at a time and turned into columns, so that one vector addition adds
// the next value of every window. The blocks' sums are independent chains of additions.
template <typename V, int kBlocks, typename S>
VX_INLINE void contiguousPoolBlocks(const S& x, std::ptrdiff_t stride, int kernel, float scale, float* y,
                                    std::ptrdiff_t ystep, std::ptrdiff_t o)
{
    constexpr int kLanes = sizeof(V) / sizeof(float);
    const std::ptrdiff_t from = o * stride;
    V s[kBlocks];
    for (int b = 0; b < kBlocks; ++b)
        s[b] = V{};
    int k = 0;
    for (; k + kLanes <= kernel; k += kLanes)
        for (int b = 0; b < kBlocks; ++b) {
            V r[kLanes];
            for (int l = 0; l < kLanes; ++l)
                r[l] = x.template row<V>(from + (b * kLanes + l) * stride + k);
            transpose(r);
            for (int m = 0; m < kLanes; ++m)
                s[b] += r[m];
        }
    if (kernel < 2 * kLanes) {
        // Short windows, whose values left over (fewer than a row) are a large share of them:
        // those a column at a time, each window's next value in its lane, and outputs in a row
        // stored as vectors.
        for (; k < kernel; ++k)
            for (int b = 0; b < kBlocks; ++b)
                s[b] += column<V>(x, from + b * kLanes * stride + k, stride, std::make_index_sequence<kLanes>());
        if (ystep == 1) {
            for (int b = 0; b < kBlocks; ++b)
                store(y + o + b * kLanes, s[b] * scale);
            return;
        }
    }
    float part[kBlocks * kLanes];
    std::memcpy(part, s, sizeof s);
    for (; k < kernel; ++k)
        for (int l = 0; l < kBlocks * kLanes; ++l)
            part[l] += x.at(from + l * stride + k);
    for (int l = 0; l < kBlocks * kLanes; ++l)
        y[(o + l) * ystep] = part[l] * scale;
}

// The pool over windows of contiguous values (step 1). Each window is still summed from its top
// in order.
template <typename V, typename S>
VX_INLINE void contiguousPool(const S& x, std::ptrdiff_t stride, int kernel, float scale, float* y,
                              std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    constexpr int kLanes = sizeof(V) / sizeof(float);
    std::ptrdiff_t o = 0;
    for (; o + 2 * kLanes <= count; o += 2 * kLanes)
        contiguousPoolBlocks<V, 2>(x, stride, kernel, scale, y, ystep, o);
    for (; o + kLanes <= count; o += kLanes)
        contiguousPoolBlocks<V, 1>(x, stride, kernel, scale, y, ystep, o);
    for (; o < count; ++o) {
        const std::ptrdiff_t from = o * stride;
        float s = 0.0f;
        for (int k = 0; k < kernel; ++k)
            s += x.at(from + k);
        y[o * ystep] = s * scale;
    }
}

// Eight outputs at a time: eight independent sums instead of one chain of dependent additions.
template <typename S>
VX_INLINE void stridedPool(const S& x, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale, float* y,
                           std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    constexpr int kBlock = 8;
    std::ptrdiff_t o = 0;
    for (; o + kBlock <= count; o += kBlock) {
        float s[kBlock] = {};
        const std::ptrdiff_t from = o * stride;
        for (int k = 0; k < kernel; ++k) {
            const std::ptrdiff_t a = from + k * step;
#pragma GCC unroll 8
            for (int l = 0; l < kBlock; ++l)
                s[l] += x.at(a + l * stride);
        }
        for (int l = 0; l < kBlock; ++l)
            y[(o + l) * ystep] = s[l] * scale;
    }
    for (; o < count; ++o) {
        const std::ptrdiff_t from = o * stride;
        float s = 0.0f;
        for (int k = 0; k < kernel; ++k)
            s += x.at(from + k * step);
        y[o * ystep] = s * scale;
    }
}

template <typename V, typename S>
VX_INLINE void pool(const S& x, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale, float* y,
                    std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    constexpr int kLanes = sizeof(V) / sizeof(float);
    if (step == 1 && kernel >= kLanes)
        contiguousPool<V>(x, stride, kernel, scale, y, ystep, count);
    else if (step == 1 && kernel >= 4)
        contiguousPool<Vec4>(x, stride, kernel, scale, y, ystep, count); // windows shorter than V
    else
        stridedPool(x, stride, step, kernel, scale, y, ystep, count);
}

// The pool of x's values, of its squares (z == x) or of the products x z.
template <typename V>
VX_INLINE void poolOf(const float* x, const float* z, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel,
                      float scale, float* y, std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    if (z == nullptr)
        pool<V>(Values{x}, stride, step, kernel, scale, y, ystep, count);
    else if (z == x)
        pool<V>(Squares{x}, stride, step, kernel, scale, y, ystep, count);
    else
        pool<V>(Products{x, z}, stride, step, kernel, scale, y, ystep, count);
}

typedef void (*ConvolutionFunction)(const float* const*, int, const float*, int, std::ptrdiff_t, float, float*,
                                    std::ptrdiff_t);
typedef void (*PoolFunction)(const float*, const float*, std::ptrdiff_t, std::ptrdiff_t, int, float, float*,
                             std::ptrdiff_t, std::ptrdiff_t);

// The sums of 32 outputs in registers without AVX (eight vectors of four floats), of 96 with AVX2
// (twelve of eight; a run of 64 left over in eight), of 64 with AVX-512 (four of sixteen). The
// pools turn blocks of eight rows (four without AVX).
void convolutionSse2(const float* const* x, int inputs, const float* w, int taps, std::ptrdiff_t step, float start,
                     float* y, std::ptrdiff_t count)
{
    convolution<Vec4, 8>(x, inputs, w, taps, step, start, y, count);
}

void poolSse2(const float* x, const float* z, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale,
              float* y, std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    poolOf<Vec4>(x, z, stride, step, kernel, scale, y, ystep, count);
}

#if VX_X86_CLONES
VX_TARGET("arch=x86-64-v3")
void convolutionAvx2(const float* const* x, int inputs, const float* w, int taps, std::ptrdiff_t step, float start,
                     float* y, std::ptrdiff_t count)
{
    convolution<Vec8, 12>(x, inputs, w, taps, step, start, y, count);
}

VX_TARGET("arch=x86-64-v3")
void poolAvx2(const float* x, const float* z, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale,
              float* y, std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    poolOf<Vec8>(x, z, stride, step, kernel, scale, y, ystep, count);
}

VX_TARGET("arch=x86-64-v4")
void convolutionAvx512(const float* const* x, int inputs, const float* w, int taps, std::ptrdiff_t step, float start,
                       float* y, std::ptrdiff_t count)
{
    convolution<Vec16, 4>(x, inputs, w, taps, step, start, y, count);
}

VX_TARGET("arch=x86-64-v4")
void poolAvx512(const float* x, const float* z, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale,
              float* y, std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    poolOf<Vec8>(x, z, stride, step, kernel, scale, y, ystep, count);
}
#else
ConvolutionFunction const convolutionAvx2 = convolutionSse2, convolutionAvx512 = convolutionSse2;
PoolFunction const poolAvx2 = poolSse2, poolAvx512 = poolSse2;
#endif

VectorLevel detectedLevel()
{
#if VX_X86_CLONES
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4"))
        return VectorLevel::Avx512;
    if (__builtin_cpu_supports("x86-64-v3"))
        return VectorLevel::Avx2;
#endif
    return VectorLevel::Sse2;
}

ConvolutionFunction convolutionAt(VectorLevel level)
{
    switch (level) {
    case VectorLevel::Avx512: return convolutionAvx512;
    case VectorLevel::Avx2: return convolutionAvx2;
    case VectorLevel::Sse2: break;
    }
    return convolutionSse2;
}

PoolFunction poolAt(VectorLevel level)
{
    switch (level) {
    case VectorLevel::Avx512: return poolAvx512;
    case VectorLevel::Avx2: return poolAvx2;
    case VectorLevel::Sse2: break;
    }
    return poolSse2;
}

const VectorLevel kWidest = detectedLevel();
const ConvolutionFunction kConvolution = convolutionAt(kWidest);
const PoolFunction kPool = poolAt(kWidest);

} // namespace

VectorLevel widestVectorLevel()
{
    return kWidest;
}

bool cpuRuns(VectorLevel level)
{
    return static_cast<int>(level) <= static_cast<int>(kWidest);
}

void heightConvolution(const float* const* x, int inputs, const float* w, int taps, std::ptrdiff_t step, float start,
                       float* y, std::ptrdiff_t count)
{
    kConvolution(x, inputs, w, taps, step, start, y, count);
}

void heightConvolution(VectorLevel level, const float* const* x, int inputs, const float* w, int taps,
                       std::ptrdiff_t step, float start, float* y, std::ptrdiff_t count)
{
    convolutionAt(cpuRuns(level) ? level : kWidest)(x, inputs, w, taps, step, start, y, count);
}

void heightPool(const float* x, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale, float* y,
                std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    kPool(x, nullptr, stride, step, kernel, scale, y, ystep, count);
}

void heightPool(VectorLevel level, const float* x, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel, float scale,
                float* y, std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    poolAt(cpuRuns(level) ? level : kWidest)(x, nullptr, stride, step, kernel, scale, y, ystep, count);
}

void heightPoolProducts(const float* a, const float* b, std::ptrdiff_t stride, std::ptrdiff_t step, int kernel,
                        float scale, float* y, std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    kPool(a, b, stride, step, kernel, scale, y, ystep, count);
}

void heightPoolProducts(VectorLevel level, const float* a, const float* b, std::ptrdiff_t stride, std::ptrdiff_t step,
                        int kernel, float scale, float* y, std::ptrdiff_t ystep, std::ptrdiff_t count)
{
    poolAt(cpuRuns(level) ? level : kWidest)(a, b, stride, step, kernel, scale, y, ystep, count);
}

VX_VECTOR_CLONES bool allFinite(const float* x, std::size_t count)
{
    // An exponent of all ones is an infinity or not a number.
    typedef unsigned Bits __attribute__((vector_size(32)));
    constexpr unsigned kExponent = 0x7f800000u;
    Bits any = {};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Bits b;
        std::memcpy(&b, x + i, sizeof b);
        any |= (b & kExponent) == kExponent;
    }
    unsigned found = 0;
    for (int l = 0; l < 8; ++l)
        found |= any[l];
    for (; i < count; ++i) {
        unsigned b;
        std::memcpy(&b, x + i, sizeof b);
        found |= (b & kExponent) == kExponent;
    }
    return found == 0;
}

VX_VECTOR_CLONES void multiplyElements(const float* a, const float* b, float* y, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        y[i] = a[i] * b[i];
}

} // namespace tfbridge
