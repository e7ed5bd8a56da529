#include "PartitionedCorrelation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <vectorclones/VectorClones.h>

namespace {

// Floats a split spectrum's half is padded to: its imaginary parts start on a boundary of the
// vectors in use (32 bytes, 64 in vectors of sixteen). Eight keeps the last bin's real part in
// the line of the first imaginary ones: a spectrum of 128 bins fills 17 lines, not 18.
constexpr int kPad = 8;
constexpr int kWidePad = 16;
constexpr int kLongRun = 16; // zeros in a row that make a flat stretch
constexpr int kMostTaps = 1 << 24;
constexpr int kMostOutputs = 1 << 19;

// The smallest power of two of at least 2n - 1: each transform gives at least n outputs of a
// partition of n taps.
int shortestLength(int n)
{
    int length = 2;
    while (length < 2 * n - 1)
        length *= 2;
    return length;
}

// The partition length for a transform of N: the most whole cycles whose outputs one transform
// gives (N - n + 1 taps each), but no more than the taps need.
int spanFor(int L, int n, int N)
{
    const int most = (N - n + 1) / n * n;
    const int need = (L + n - 1) / n * n;
    return std::min(most, need);
}

int partitionsFor(int L, int span)
{
    return (L + span - 1) / span;
}

// Estimated nanoseconds a cycle of one channel takes (fitted to measurements on an AMD EPYC
// with AVX2): the transforms (M log M), their unpacking and packing, the products, the
// window's comparison and copies.
double transformCost(int L, int n, int N)
{
    const int half = N / 2;
    const int P = partitionsFor(L, spanFor(L, n, N));
    return 2 * 0.12 * half * std::log2(double(half)) + 2 * 0.6 * (half + 1) + 0.15 * P * (half + 1)
           + (P > 1 ? 0.1 * L : 0.0) + 0.05 * (N + n) + 60.0;
}

// The direct sums: about 0.16 ns a vector of eight outputs and a tap (padded to 32).
double directCost(int L, int n)
{
    return 0.16 * ((n + 7) / 8) * ((L + 31) / 32 * 32);
}

// The cheapest transform length for L taps and n outputs (0: none of at most 2^20).
int bestLength(int L, int n)
{
    int best = 0;
    double bestCost = 0.0;
    for (int N = shortestLength(n); N <= (1 << 20); N *= 2) {
        const double cost = transformCost(L, n, N);
        if (best == 0 || cost < bestCost) {
            best = N;
            bestCost = cost;
        }
        if (spanFor(L, n, N) >= L) // one partition: longer ones only cost more
            break;
    }
    return best;
}

// Whether every value is finite and not zero.
VX_VECTOR_CLONES_AVX2 bool allOrdinary(const float* __restrict p, int count)
{
    std::uint32_t any = 0;
    for (int i = 0; i < count; ++i) {
        std::uint32_t b;
        std::memcpy(&b, p + i, sizeof b);
        any |= static_cast<std::uint32_t>((b & 0x7f800000u) == 0x7f800000u) | static_cast<std::uint32_t>((b & 0x7fffffffu) == 0);
    }
    return any == 0;
}

typedef float Vec __attribute__((vector_size(32)));  // eight floats
typedef float WideVec __attribute__((vector_size(64))); // sixteen floats

// Unaligned, aliasing forms of the vectors, for loads and stores that are one instruction each
// (through memcpy GCC kept some loaded values on the stack).
typedef float VecU __attribute__((vector_size(32), aligned(4), may_alias));
typedef float WideVecU __attribute__((vector_size(64), aligned(4), may_alias));

template <typename V>
struct Unaligned;
template <>
struct Unaligned<Vec>
{
    typedef VecU type;
};
template <>
struct Unaligned<WideVec>
{
    typedef WideVecU type;
};

template <typename V>
__attribute__((always_inline)) inline V load(const float* p)
{
    return *reinterpret_cast<const typename Unaligned<V>::type*>(p);
}

template <typename V>
__attribute__((always_inline)) inline void store(float* p, V v)
{
    *reinterpret_cast<typename Unaligned<V>::type*>(p) = v;
}

// The bins of multiplySum's sum from k on, in vectors of eight (those beyond the vectors of
// more bins).
__attribute__((always_inline)) inline void multiplySumTail(const float* __restrict g, const float* const* x, int P,
                                                           int stride, int k, int bins, float* __restrict sum)
{
    const size_t slot = 2 * static_cast<size_t>(stride);
    for (; k < bins; k += 8) {
        Vec sr = {}, si = {};
        for (int p = 0; p < P; ++p) {
            const float* gp = g + slot * static_cast<size_t>(p);
            const Vec gr = load<Vec>(gp + k), gi = load<Vec>(gp + stride + k);
            const Vec xr = load<Vec>(x[p] + k), xi = load<Vec>(x[p] + stride + k);
            sr += gr * xr - gi * xi;
            si += gr * xi + gi * xr;
        }
        store(sum + k, sr);
        store(sum + stride + k, si);
    }
}

// sum[0 .. bins) = the sum over p < P of g_p * x_p, complex values split in real parts (at 0)
// and imaginary parts (at stride, a multiple of 8), g_p at g + 2 p stride; each bin's products
// summed in the order of p. Four vectors of bins at a time (then two), so that each
// partition's pair of spectra is read in runs of 128 bytes.
VX_VECTOR_CLONES_AVX2 void multiplySum(const float* __restrict g, const float* const* x, int P, int stride, int bins,
                                  float* __restrict sum)
{
    const size_t slot = 2 * static_cast<size_t>(stride);
    int k = 0;
    for (; k + 32 <= bins; k += 32) {
        Vec sr = {}, si = {}, tr = {}, ti = {}, ur = {}, ui = {}, vr = {}, vi = {};
        const float* gp = g + k;
        for (int p = 0; p < P; ++p, gp += slot) {
            const float* xp = x[p] + k;
            {
                const Vec gr = load<Vec>(gp), gi = load<Vec>(gp + stride);
                const Vec xr = load<Vec>(xp), xi = load<Vec>(xp + stride);
                sr += gr * xr - gi * xi;
                si += gr * xi + gi * xr;
            }
            {
                const Vec hr = load<Vec>(gp + 8), hi = load<Vec>(gp + stride + 8);
                const Vec yr = load<Vec>(xp + 8), yi = load<Vec>(xp + stride + 8);
                tr += hr * yr - hi * yi;
                ti += hr * yi + hi * yr;
            }
            {
                const Vec gr = load<Vec>(gp + 16), gi = load<Vec>(gp + stride + 16);
                const Vec xr = load<Vec>(xp + 16), xi = load<Vec>(xp + stride + 16);
                ur += gr * xr - gi * xi;
                ui += gr * xi + gi * xr;
            }
            {
                const Vec hr = load<Vec>(gp + 24), hi = load<Vec>(gp + stride + 24);
                const Vec yr = load<Vec>(xp + 24), yi = load<Vec>(xp + stride + 24);
                vr += hr * yr - hi * yi;
                vi += hr * yi + hi * yr;
            }
        }
        store(sum + k, sr);
        store(sum + stride + k, si);
        store(sum + k + 8, tr);
        store(sum + stride + k + 8, ti);
        store(sum + k + 16, ur);
        store(sum + stride + k + 16, ui);
        store(sum + k + 24, vr);
        store(sum + stride + k + 24, vi);
    }
    for (; k + 16 <= bins; k += 16) {
        Vec sr = {}, si = {}, tr = {}, ti = {};
        const float* gp = g + k;
        for (int p = 0; p < P; ++p, gp += slot) {
            const float* xp = x[p] + k;
            const Vec gr = load<Vec>(gp), gi = load<Vec>(gp + stride);
            const Vec xr = load<Vec>(xp), xi = load<Vec>(xp + stride);
            const Vec hr = load<Vec>(gp + 8), hi = load<Vec>(gp + stride + 8);
            const Vec yr = load<Vec>(xp + 8), yi = load<Vec>(xp + stride + 8);
            sr += gr * xr - gi * xi;
            si += gr * xi + gi * xr;
            tr += hr * yr - hi * yi;
            ti += hr * yi + hi * yr;
        }
        store(sum + k, sr);
        store(sum + stride + k, si);
        store(sum + k + 8, tr);
        store(sum + stride + k + 8, ti);
    }
    multiplySumTail(g, x, P, stride, k, bins, sum);
}

// The real part of bin `bin` of multiplySum's sum alone, its products formed and summed as there.
VX_VECTOR_CLONES_AVX2 float multiplySumReal(const float* __restrict g, const float* const* x, int P, int stride, int bin)
{
    const size_t slot = 2 * static_cast<size_t>(stride);
    float sr = 0.0f;
    const float* gp = g + bin;
    for (int p = 0; p < P; ++p, gp += slot) {
        const float* xp = x[p] + bin;
        const float gr = gp[0], gi = gp[stride];
        const float xr = xp[0], xi = xp[stride];
        sr += gr * xr - gi * xi;
    }
    return sr;
}

#if defined(__x86_64__) && defined(__GNUC__)
// One vector of bins of one partition added to the sums (sr, si), as multiplySum's AVX2 form
// forms it; its four values in registers, each loaded once.
__attribute__((target("avx2,fma"), always_inline)) inline void accumulateAvx2(const float* gp, const float* xp,
                                                                             int stride, __m256& sr, __m256& si)
{
    __m256 gr = _mm256_loadu_ps(gp), gi = _mm256_loadu_ps(gp + stride);
    __m256 xr = _mm256_loadu_ps(xp), xi = _mm256_loadu_ps(xp + stride);
    __asm__("" : "+x"(gr), "+x"(gi), "+x"(xr), "+x"(xi));
    sr = _mm256_add_ps(sr, _mm256_fmsub_ps(gr, xr, _mm256_mul_ps(gi, xi)));
    si = _mm256_add_ps(si, _mm256_fmadd_ps(gr, xi, _mm256_mul_ps(gi, xr)));
}

// multiplySum of bins 0 .. M - 1 (M a multiple of 32) and multiplySumReal of bin M, their
// products formed and summed as in multiplySum's AVX2 form (the same bits), each value loaded
// once: four vectors of bins a partition, the eight sums kept in registers over the partitions,
// bin M's beside the last four.
__attribute__((target("avx2,fma"))) void multiplySumAvx2(const float* __restrict g, const float* const* x, int P,
                                                         int stride, int M, float* __restrict sum)
{
    const size_t slot = 2 * static_cast<size_t>(stride);
    for (int k = 0; k < M; k += 32) {
        const bool last = k + 32 == M;
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        float sm = 0.0f;
        const float* gp = g + k;
        for (int p = 0; p < P; ++p, gp += slot) {
            const float* xp = x[p] + k;
            accumulateAvx2(gp, xp, stride, s0, s1);
            accumulateAvx2(gp + 8, xp + 8, stride, s2, s3);
            accumulateAvx2(gp + 16, xp + 16, stride, s4, s5);
            accumulateAvx2(gp + 24, xp + 24, stride, s6, s7);
            if (last) {
                const __m128 gr = _mm_load_ss(gp + 32), gi = _mm_load_ss(gp + stride + 32);
                const __m128 xr = _mm_load_ss(xp + 32), xi = _mm_load_ss(xp + stride + 32);
                sm = _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(sm), _mm_fmsub_ss(gr, xr, _mm_mul_ss(gi, xi))));
            }
        }
        _mm256_storeu_ps(sum + k, s0);
        _mm256_storeu_ps(sum + stride + k, s1);
        _mm256_storeu_ps(sum + k + 8, s2);
        _mm256_storeu_ps(sum + stride + k + 8, s3);
        _mm256_storeu_ps(sum + k + 16, s4);
        _mm256_storeu_ps(sum + stride + k + 16, s5);
        _mm256_storeu_ps(sum + k + 24, s6);
        _mm256_storeu_ps(sum + stride + k + 24, s7);
        if (last)
            sum[M] = sm;
    }
}

// multiplySumAvx2 for two channels' segments (x0, x1) with the same taps, each of the taps' values
// loaded once for both, two vectors of bins a partition (the same bits). The taps' spectra in
// blocks (as prepare makes them): for each 16 bins, each partition's 16 real parts, then its 16
// imaginary ones, so that a cycle reads the taps as one stream; bin M's real and imaginary parts
// of each partition behind the blocks.
__attribute__((target("avx2,fma"), always_inline)) inline void accumulatePairAvx2(const float* gp, const float* x0p,
                                                                                 const float* x1p, int stride,
                                                                                 __m256& s0r, __m256& s0i,
                                                                                 __m256& s1r, __m256& s1i)
{
    __m256 gr = _mm256_loadu_ps(gp), gi = _mm256_loadu_ps(gp + 16);
    __m256 xr = _mm256_loadu_ps(x0p), xi = _mm256_loadu_ps(x0p + stride);
    __asm__("" : "+x"(gr), "+x"(gi), "+x"(xr), "+x"(xi));
    s0r = _mm256_add_ps(s0r, _mm256_fmsub_ps(gr, xr, _mm256_mul_ps(gi, xi)));
    s0i = _mm256_add_ps(s0i, _mm256_fmadd_ps(gr, xi, _mm256_mul_ps(gi, xr)));
    xr = _mm256_loadu_ps(x1p);
    xi = _mm256_loadu_ps(x1p + stride);
    __asm__("" : "+x"(xr), "+x"(xi));
    s1r = _mm256_add_ps(s1r, _mm256_fmsub_ps(gr, xr, _mm256_mul_ps(gi, xi)));
    s1i = _mm256_add_ps(s1i, _mm256_fmadd_ps(gr, xi, _mm256_mul_ps(gi, xr)));
}

__attribute__((target("avx2,fma"))) void multiplySumPairAvx2(const float* __restrict g, const float* const* x0,
                                                             const float* const* x1, int P, int stride, int M,
                                                             float* __restrict sum0, float* __restrict sum1)
{
    const float* gp = g;
    const float* last = g + static_cast<size_t>(P) * static_cast<size_t>(2 * M);
    for (int k = 0; k < M; k += 16) {
        const bool atLast = k + 16 == M;
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        float am = 0.0f, bm = 0.0f;
        for (int p = 0; p < P; ++p, gp += 32) {
            const float* x0p = x0[p] + k;
            const float* x1p = x1[p] + k;
            accumulatePairAvx2(gp, x0p, x1p, stride, a0, a1, b0, b1);
            accumulatePairAvx2(gp + 8, x0p + 8, x1p + 8, stride, a2, a3, b2, b3);
            if (atLast) {
                const __m128 gr = _mm_load_ss(last + 2 * p), gi = _mm_load_ss(last + 2 * p + 1);
                const __m128 xr = _mm_load_ss(x0p + 16), xi = _mm_load_ss(x0p + stride + 16);
                am = _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(am), _mm_fmsub_ss(gr, xr, _mm_mul_ss(gi, xi))));
                const __m128 yr = _mm_load_ss(x1p + 16), yi = _mm_load_ss(x1p + stride + 16);
                bm = _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(bm), _mm_fmsub_ss(gr, yr, _mm_mul_ss(gi, yi))));
            }
        }
        _mm256_storeu_ps(sum0 + k, a0);
        _mm256_storeu_ps(sum0 + stride + k, a1);
        _mm256_storeu_ps(sum0 + k + 8, a2);
        _mm256_storeu_ps(sum0 + stride + k + 8, a3);
        _mm256_storeu_ps(sum1 + k, b0);
        _mm256_storeu_ps(sum1 + stride + k, b1);
        _mm256_storeu_ps(sum1 + k + 8, b2);
        _mm256_storeu_ps(sum1 + stride + k + 8, b3);
        if (atLast) {
            sum0[M] = am;
            sum1[M] = bm;
        }
    }
}

// Whether multiplySum's AVX2 form is the one that runs (as its resolver chooses).
bool avx2Available()
{
    static const bool available = __builtin_cpu_supports("x86-64-v3");
    return available;
}
#endif

#if VX_X86_CLONES
// multiplySum in vectors of sixteen bins, each bin's products formed and summed as there (the
// same bits).
VX_TARGET("arch=x86-64-v4") void multiplySumWide(const float* __restrict g, const float* const* x, int P, int stride,
                                                 int bins, float* __restrict sum)
{
    const size_t slot = 2 * static_cast<size_t>(stride);
    int k = 0;
    for (; k + 16 <= bins; k += 16) {
        WideVec sr = {}, si = {};
        const float* gp = g + k;
        for (int p = 0; p < P; ++p, gp += slot) {
            const float* xp = x[p] + k;
            const WideVec gr = load<WideVec>(gp), gi = load<WideVec>(gp + stride);
            const WideVec xr = load<WideVec>(xp), xi = load<WideVec>(xp + stride);
            sr += gr * xr - gi * xi;
            si += gr * xi + gi * xr;
        }
        store(sum + k, sr);
        store(sum + stride + k, si);
    }
    multiplySumTail(g, x, P, stride, k, bins, sum);
}

// One vector of sixteen bins of one partition added to the sums (sr, si) from the taps' values
// (gr, gi), formed as multiplySumWide forms it (as the compiler contracts its expressions).
VX_TARGET("arch=x86-64-v4") __attribute__((always_inline)) inline void accumulateWide(__m512 gr, __m512 gi,
                                                                                     const float* xp, int stride,
                                                                                     __m512& sr, __m512& si)
{
    const __m512 xr = _mm512_loadu_ps(xp), xi = _mm512_loadu_ps(xp + stride);
    sr = _mm512_add_ps(sr, _mm512_fmsub_ps(gr, xr, _mm512_mul_ps(gi, xi)));
    si = _mm512_add_ps(si, _mm512_fmadd_ps(gr, xi, _mm512_mul_ps(gi, xr)));
}

// multiplySumWide for two channels' segments (x0, x1) with the same taps (the same bits), each of
// the taps' values loaded once for both: the taps' spectra are the products' larger stream, and
// mostly not in the nearest cache.
VX_TARGET("arch=x86-64-v4") void multiplySumPairWide(const float* __restrict g, const float* const* x0,
                                                     const float* const* x1, int P, int stride, int bins,
                                                     float* __restrict sum0, float* __restrict sum1)
{
    const size_t slot = 2 * static_cast<size_t>(stride);
    int k = 0;
    for (; k + 16 <= bins; k += 16) {
        __m512 ar = _mm512_setzero_ps(), ai = ar, br = ar, bi = ar;
        const float* gp = g + k;
        for (int p = 0; p < P; ++p, gp += slot) {
            const __m512 gr = _mm512_loadu_ps(gp), gi = _mm512_loadu_ps(gp + stride);
            accumulateWide(gr, gi, x0[p] + k, stride, ar, ai);
            accumulateWide(gr, gi, x1[p] + k, stride, br, bi);
        }
        _mm512_storeu_ps(sum0 + k, ar);
        _mm512_storeu_ps(sum0 + stride + k, ai);
        _mm512_storeu_ps(sum1 + k, br);
        _mm512_storeu_ps(sum1 + stride + k, bi);
    }
    multiplySumTail(g, x0, P, stride, k, bins, sum0);
    multiplySumTail(g, x1, P, stride, k, bins, sum1);
}
#endif

// Whether the processor runs the kernels in vectors of sixteen.
bool wideAvailable()
{
#if VX_X86_CLONES
    static const bool available = __builtin_cpu_supports("x86-64-v4");
    return available;
#else
    return false;
#endif
}

__attribute__((always_inline)) inline Vec reversed(Vec v)
{
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

__attribute__((always_inline)) inline WideVec reversed(WideVec v)
{
    return __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The spectrum X[0 .. M] of a real sequence x of length N = 2M, times 2, from the complex
// transform Z of z[j] = x[2j] + i x[2j+1] (split: zr, zi): with a = Z[k], b = conj(Z[M-k]) and
// w = e^(-2 pi i k / N), 2X[k] = (a + b) - i w (a - b) and 2X[M-k] = conj((a + b) + i w (a - b));
// k and M - k together, eight (or sixteen) of each at a time.
// unpack's k and M - k from k on, in vectors V of L values while they fit; the next k.
template <typename V, int kL>
__attribute__((always_inline)) inline int unpackVectors(const float* __restrict zr, const float* __restrict zi,
                                                        const float* __restrict wr, const float* __restrict wi, int half,
                                                        float* __restrict re, float* __restrict im, int k)
{
    for (; k + kL - 1 <= half / 2; k += kL) {
        const int m = half - k - (kL - 1); // the partners M - k - L + 1 .. M - k
        const V ar = load<V>(zr + k), ai = load<V>(zi + k);
        const V br = reversed(load<V>(zr + m)), bi = -reversed(load<V>(zi + m));
        const V er = ar + br, ei = ai + bi, dr = ar - br, di = ai - bi;
        const V cr = load<V>(wr + k), ci = load<V>(wi + k);
        const V tr = cr * dr - ci * di, ti = cr * di + ci * dr; // w (a - b)
        store(re + k, er + ti);
        store(im + k, ei - tr);
        store(re + m, reversed(er - ti));
        store(im + m, reversed(-(ei + tr)));
    }
    return k;
}

template <bool kWide>
__attribute__((always_inline)) inline void unpackAll(const float* __restrict zr, const float* __restrict zi,
                                                     const float* __restrict twiddle, int half, float* __restrict re,
                                                     float* __restrict im)
{
    const float* wr = twiddle;
    const float* wi = twiddle + (half / 2 + 1);
    const float r0 = zr[0], i0 = zi[0];
    int k = 1;
    if constexpr (kWide)
        k = unpackVectors<WideVec, 16>(zr, zi, wr, wi, half, re, im, k);
    k = unpackVectors<Vec, 8>(zr, zi, wr, wi, half, re, im, k);
    for (; k <= half / 2; ++k) {
        const int m = half - k;
        const float ar = zr[k], ai = zi[k];
        const float br = zr[m], bi = -zi[m];
        const float er = ar + br, ei = ai + bi;
        const float dr = ar - br, di = ai - bi;
        const float tr = wr[k] * dr - wi[k] * di, ti = wr[k] * di + wi[k] * dr;
        re[k] = er + ti;
        im[k] = ei - tr;
        re[m] = er - ti;
        im[m] = -(ei + tr);
    }
    re[0] = 2.0f * (r0 + i0);
    im[0] = 0.0f;
    re[half] = 2.0f * (r0 - i0);
    im[half] = 0.0f;
}

VX_VECTOR_CLONES_AVX2 void unpack(const float* __restrict zr, const float* __restrict zi, const float* __restrict twiddle,
                             int half, float* __restrict re, float* __restrict im)
{
    unpackAll<false>(zr, zi, twiddle, half, re, im);
}

// The inverse of unpack for the half spectrum A[0 .. M] of a real sequence: the complex
// sequence (split: zr, zi) whose backward transform holds the real one's backward transform,
// times 2, in its real and imaginary parts: Z[k] = (A[k] + conj(A[M-k])) + i conj(w) (A[k] - conj(A[M-k])).
// pack's k and M - k from k on, in vectors V of L values while they fit; the next k.
template <typename V, int kL>
__attribute__((always_inline)) inline int packVectors(const float* __restrict re, const float* __restrict im,
                                                      const float* __restrict wr, const float* __restrict wi, int half,
                                                      float* __restrict zr, float* __restrict zi, int k)
{
    for (; k + kL - 1 <= half / 2; k += kL) {
        const int m = half - k - (kL - 1);
        const V akr = load<V>(re + k), aki = load<V>(im + k);
        const V amr = reversed(load<V>(re + m)), ami = reversed(load<V>(im + m));
        const V fr = akr + amr, fi = aki - ami, gr = akr - amr, gi = aki + ami;
        const V cr = load<V>(wr + k), ci = load<V>(wi + k);
        const V tr = cr * gr + ci * gi, ti = cr * gi - ci * gr; // conj(w) G
        store(zr + k, fr - ti);
        store(zi + k, fi + tr);
        store(zr + m, reversed(fr + ti));
        store(zi + m, reversed(tr - fi));
    }
    return k;
}

template <bool kWide>
__attribute__((always_inline)) inline void packAll(const float* __restrict re, const float* __restrict im,
                                                   const float* __restrict twiddle, int half, float* __restrict zr,
                                                   float* __restrict zi)
{
    const float* wr = twiddle;
    const float* wi = twiddle + (half / 2 + 1);
    int k = 1;
    if constexpr (kWide)
        k = packVectors<WideVec, 16>(re, im, wr, wi, half, zr, zi, k);
    k = packVectors<Vec, 8>(re, im, wr, wi, half, zr, zi, k);
    for (; k <= half / 2; ++k) {
        const int m = half - k;
        const float fr = re[k] + re[m], fi = im[k] - im[m];
        const float gr = re[k] - re[m], gi = im[k] + im[m];
        const float tr = wr[k] * gr + wi[k] * gi, ti = wr[k] * gi - wi[k] * gr;
        zr[k] = fr - ti;
        zi[k] = fi + tr;
        zr[m] = fr + ti;
        zi[m] = tr - fi;
    }
    zr[0] = re[0] + re[half];
    zi[0] = re[0] - re[half];
}

VX_VECTOR_CLONES_AVX2 void pack(const float* __restrict re, const float* __restrict im, const float* __restrict twiddle,
                           int half, float* __restrict zr, float* __restrict zi)
{
    packAll<false>(re, im, twiddle, half, zr, zi);
}

#if VX_X86_CLONES
// unpack and pack in vectors of sixteen where they fit (the same bits).
VX_TARGET("arch=x86-64-v4") void unpackWide(const float* __restrict zr, const float* __restrict zi,
                                            const float* __restrict twiddle, int half, float* __restrict re,
                                            float* __restrict im)
{
    unpackAll<true>(zr, zi, twiddle, half, re, im);
}

VX_TARGET("arch=x86-64-v4") void packWide(const float* __restrict re, const float* __restrict im,
                                          const float* __restrict twiddle, int half, float* __restrict zr,
                                          float* __restrict zi)
{
    packAll<true>(re, im, twiddle, half, zr, zi);
}
#endif

// One radix-2 step of a Stockham transform of M (a power of two, at least 16) in split form:
// for i < M/2, a = x[i], b = x[i + M/2]; a + b goes to y[i + s floor(i/s)], (a - b) w[i] s
// places further (w: the step's twiddle of i's block, conjugated backwards).
template <int kS>
__attribute__((always_inline)) inline void step(const float* __restrict xr, const float* __restrict xi,
                                                const float* __restrict wr, const float* __restrict wi, int half,
                                                int s, bool backward, float* __restrict yr, float* __restrict yi)
{
    for (int i = 0; i < half; i += 8) {
        const Vec ar = load<Vec>(xr + i), ai = load<Vec>(xi + i);
        const Vec br = load<Vec>(xr + i + half), bi = load<Vec>(xi + i + half);
        const Vec cr = load<Vec>(wr + i), ci = backward ? -load<Vec>(wi + i) : load<Vec>(wi + i);
        const Vec ur = ar + br, ui = ai + bi, dr = ar - br, di = ai - bi;
        const Vec vr = dr * cr - di * ci, vi = dr * ci + di * cr;
        if constexpr (kS == 1) {
            store(yr + 2 * i, __builtin_shufflevector(ur, vr, 0, 8, 1, 9, 2, 10, 3, 11));
            store(yr + 2 * i + 8, __builtin_shufflevector(ur, vr, 4, 12, 5, 13, 6, 14, 7, 15));
            store(yi + 2 * i, __builtin_shufflevector(ui, vi, 0, 8, 1, 9, 2, 10, 3, 11));
            store(yi + 2 * i + 8, __builtin_shufflevector(ui, vi, 4, 12, 5, 13, 6, 14, 7, 15));
        } else if constexpr (kS == 2) {
            store(yr + 2 * i, __builtin_shufflevector(ur, vr, 0, 1, 8, 9, 2, 3, 10, 11));
            store(yr + 2 * i + 8, __builtin_shufflevector(ur, vr, 4, 5, 12, 13, 6, 7, 14, 15));
            store(yi + 2 * i, __builtin_shufflevector(ui, vi, 0, 1, 8, 9, 2, 3, 10, 11));
            store(yi + 2 * i + 8, __builtin_shufflevector(ui, vi, 4, 5, 12, 13, 6, 7, 14, 15));
        } else if constexpr (kS == 4) {
            store(yr + 2 * i, __builtin_shufflevector(ur, vr, 0, 1, 2, 3, 8, 9, 10, 11));
            store(yr + 2 * i + 8, __builtin_shufflevector(ur, vr, 4, 5, 6, 7, 12, 13, 14, 15));
            store(yi + 2 * i, __builtin_shufflevector(ui, vi, 0, 1, 2, 3, 8, 9, 10, 11));
            store(yi + 2 * i + 8, __builtin_shufflevector(ui, vi, 4, 5, 6, 7, 12, 13, 14, 15));
        } else {
            const int to = i + (i & -s); // i + floor(i / s) s: s is a power of two
            store(yr + to, ur);
            store(yi + to, ui);
            store(yr + to + s, vr);
            store(yi + to + s, vi);
        }
    }
}

// Lane q of the 32 values from u (lanes 0 .. 15) and v (16 .. 31) in groups of s, u's first.
constexpr int groupLane(int s, int q)
{
    return q % (2 * s) < s ? q / (2 * s) * s + q % (2 * s) : 16 + q / (2 * s) * s + q % (2 * s) - s;
}

template <int kS, int kFrom, size_t... Q>
__attribute__((always_inline)) inline WideVec groups(WideVec u, WideVec v, std::index_sequence<Q...>)
{
    return __builtin_shufflevector(u, v, groupLane(kS, kFrom + static_cast<int>(Q))...);
}

// step in vectors of sixteen (M at least 32); kS: s below 16, or 16 for any s of 16 and more.
template <int kS>
__attribute__((always_inline)) inline void wideStep(const float* __restrict xr, const float* __restrict xi,
                                                    const float* __restrict wr, const float* __restrict wi, int half,
                                                    int s, bool backward, float* __restrict yr, float* __restrict yi)
{
    for (int i = 0; i < half; i += 16) {
        const WideVec ar = load<WideVec>(xr + i), ai = load<WideVec>(xi + i);
        const WideVec br = load<WideVec>(xr + i + half), bi = load<WideVec>(xi + i + half);
        const WideVec cr = load<WideVec>(wr + i), ci = backward ? -load<WideVec>(wi + i) : load<WideVec>(wi + i);
        const WideVec ur = ar + br, ui = ai + bi, dr = ar - br, di = ai - bi;
        const WideVec vr = dr * cr - di * ci, vi = dr * ci + di * cr;
        if constexpr (kS < 16) {
            const auto lanes = std::make_index_sequence<16>();
            store(yr + 2 * i, groups<kS, 0>(ur, vr, lanes));
            store(yr + 2 * i + 16, groups<kS, 16>(ur, vr, lanes));
            store(yi + 2 * i, groups<kS, 0>(ui, vi, lanes));
            store(yi + 2 * i + 16, groups<kS, 16>(ui, vi, lanes));
        } else {
            const int to = i + (i & -s);
            store(yr + to, ur);
            store(yi + to, ui);
            store(yr + to + s, vr);
            store(yi + to + s, vi);
        }
    }
}

// y[0 .. n) from the even values re and the odd ones im.
VX_VECTOR_CLONES_AVX2 void interleave(const float* __restrict re, const float* __restrict im, int n, float* __restrict y)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const Vec r = load<Vec>(re + i / 2), m = load<Vec>(im + i / 2);
        store(y + i, __builtin_shufflevector(r, m, 0, 8, 1, 9, 2, 10, 3, 11));
        store(y + i + 8, __builtin_shufflevector(r, m, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    for (; i < n; ++i)
        y[i] = i % 2 == 0 ? re[i / 2] : im[i / 2];
}

// The last step's sums x[i] + x[i + M/2] alone, interleaved: y[2j] the real part of sum j,
// y[2j+1] its imaginary part, for the n values of y (n at most M).
__attribute__((always_inline)) inline void interleavedSums(const float* __restrict xr, const float* __restrict xi,
                                                           int half, float* __restrict y, int n)
{
    int i = 0;
    for (; 2 * i + 16 <= n; i += 8) {
        const Vec r = load<Vec>(xr + i) + load<Vec>(xr + i + half);
        const Vec m = load<Vec>(xi + i) + load<Vec>(xi + i + half);
        store(y + 2 * i, __builtin_shufflevector(r, m, 0, 8, 1, 9, 2, 10, 3, 11));
        store(y + 2 * i + 8, __builtin_shufflevector(r, m, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    if (2 * i < n) {
        const Vec r = load<Vec>(xr + i) + load<Vec>(xr + i + half);
        const Vec m = load<Vec>(xi + i) + load<Vec>(xi + i + half);
        float rest[16];
        store(rest, __builtin_shufflevector(r, m, 0, 8, 1, 9, 2, 10, 3, 11));
        store(rest + 8, __builtin_shufflevector(r, m, 4, 12, 5, 13, 6, 14, 7, 15));
        std::memcpy(y + 2 * i, rest, sizeof(float) * static_cast<size_t>(n - 2 * i));
    }
}

// The complex transform of M values in split form (unnormalised, e^(-2 pi i j k / M) forward,
// conjugated backward), from (xr, xi), which are kept, into (yr, yi), through the work arrays
// (a, b); `twiddles` holds each step's M/2 real parts, then as many imaginary ones. Lengths
// under 16 step by step in scalars. Only the first `outputs` values of (yr, yi) are wanted: of
// the last step, which puts x[i] + x[i + M/2] at i, only the sums before those are formed.
// With y, the first n values of (yr, yi) interleaved (y[2j] = yr[j], y[2j+1] = yi[j]) go to y, from
// the last step itself where it forms only the sums (then yr and yi are not written).
template <bool kWide>
__attribute__((always_inline)) inline void transformSteps(const float* xr, const float* xi, const float* twiddles,
                                                          int half, bool backward, int outputs, float* a, float* b,
                                                          float* yr, float* yi, float* y, int n)
{
    const int M = 2 * half;
    const int steps = M > 1 ? __builtin_ctz(static_cast<unsigned>(M)) : 0; // M is a power of two
    const float* fromR = xr;
    const float* fromI = xi;
    int k = 0;
    for (int s = 1; s < M; s *= 2, ++k) {
        // The last step writes the result; the others alternate between the work arrays.
        float* toR = k + 1 == steps ? yr : (k % 2 == 0 ? a : b);
        float* toI = k + 1 == steps ? yi : (k % 2 == 0 ? a + half * 2 : b + half * 2);
        const float* wr = twiddles + static_cast<size_t>(k) * static_cast<size_t>(M);
        const float* wi = wr + half;
        if (half >= 8 && k + 1 == steps && outputs <= half && y != nullptr) {
            interleavedSums(fromR, fromI, half, y, n);
            return;
        }
        if (half >= 8 && k + 1 == steps && outputs <= half) {
            for (int i = 0; i < outputs; i += 8) {
                store(toR + i, load<Vec>(fromR + i) + load<Vec>(fromR + i + half));
                store(toI + i, load<Vec>(fromI + i) + load<Vec>(fromI + i + half));
            }
        } else if (kWide && half >= 16) {
            if (s == 1)
                wideStep<1>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
            else if (s == 2)
                wideStep<2>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
            else if (s == 4)
                wideStep<4>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
            else if (s == 8)
                wideStep<8>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
            else
                wideStep<16>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
        } else if (half >= 8) {
            if (s == 1)
                step<1>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
            else if (s == 2)
                step<2>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
            else if (s == 4)
                step<4>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
            else
                step<8>(fromR, fromI, wr, wi, half, s, backward, toR, toI);
        } else {
            for (int i = 0; i < half; ++i) {
                const float ar = fromR[i], ai = fromI[i], br = fromR[i + half], bi = fromI[i + half];
                const float cr = wr[i], ci = backward ? -wi[i] : wi[i];
                const float dr = ar - br, di = ai - bi;
                const int to = i + (i & -s);
                toR[to] = ar + br;
                toI[to] = ai + bi;
                toR[to + s] = dr * cr - di * ci;
                toI[to + s] = dr * ci + di * cr;
            }
        }
        fromR = toR;
        fromI = toI;
    }
    if (steps == 0) { // one value
        yr[0] = xr[0];
        yi[0] = xi[0];
    }
    if (y != nullptr)
        interleave(yr, yi, n, y);
}

VX_VECTOR_CLONES_AVX2 void splitTransform(const float* xr, const float* xi, const float* twiddles, int half, bool backward,
                                     int outputs, float* a, float* b, float* yr, float* yi, float* y = nullptr,
                                     int n = 0)
{
    transformSteps<false>(xr, xi, twiddles, half, backward, outputs, a, b, yr, yi, y, n);
}

#if VX_X86_CLONES
// splitTransform with its full steps in vectors of sixteen (the same bits).
VX_TARGET("arch=x86-64-v4") void splitTransformWide(const float* xr, const float* xi, const float* twiddles, int half,
                                                    bool backward, int outputs, float* a, float* b, float* yr,
                                                    float* yi, float* y = nullptr, int n = 0)
{
    transformSteps<true>(xr, xi, twiddles, half, backward, outputs, a, b, yr, yi, y, n);
}
#endif

// The transform of M values (at least 64) with each step on whole vectors of eight. Of the
// index's bits, the steps pair the highest, then the next lower, and so on: the first
// log2(M) - 3 steps pair bits that the vectors' positions hold. Those steps see the vector at
// u, lanes l, as the values of the transform's positions that step k (s = 2^k) assigns them:
// (u mod s) + l s + floor(u / s) 8s; they then run as steps of a transform of M / 8 vectors,
// pairing u and u + M/16, each lane with its position's twiddle. Their output holds position
// u + l M/8 in lane l of vector u: transposed in blocks of 8 x 8, it is in order for the last
// three steps, which pair whole vectors as they stand. The same operations on the same values
// as transformSteps.
// Each array holds its M real parts, then its M imaginary ones; each step's twiddles (from
// laneTwiddles, conjugated backwards) M/2 real parts, then as many imaginary ones. kM: M where
// it is known when compiled (its offsets constants), else 0.

// a + b into u, (a - b) w into v, as in step. kPin: its operands held in registers, each loaded
// once (GCC otherwise loads them twice as memory operands or keeps copies on the stack); only
// where AVX is compiled for.
template <bool kPin>
__attribute__((always_inline)) inline void butterfly(Vec ar, Vec ai, Vec br, Vec bi, Vec cr, Vec ci, Vec& ur,
                                                     Vec& ui, Vec& vr, Vec& vi)
{
    if constexpr (kPin)
        __asm__("" : "+x"(ar), "+x"(ai), "+x"(br), "+x"(bi), "+x"(cr), "+x"(ci));
    ur = ar + br;
    ui = ai + bi;
    const Vec dr = ar - br, di = ai - bi;
    vr = dr * cr - di * ci;
    vi = dr * ci + di * cr;
}

// One step on whole vectors (s a multiple of 8): the vectors at i and i + M/2, their sum to
// i + floor(i / s) s, their difference times the twiddle s further.
template <int kM, int kS, bool kPin>
__attribute__((always_inline)) inline void wholeStep(const float* __restrict x, const float* __restrict w, int m,
                                                     int step, float* __restrict y)
{
    const int M = kM != 0 ? kM : m, half = M / 2, s = kS != 0 ? kS : step;
    for (int base = 0; base < half; base += s) {
        const float* from = x + base;
        const float* c = w + base;
        float* to = y + 2 * base;
        for (int r = 0; r < s; r += 8) {
            Vec ur, ui, vr, vi;
            butterfly<kPin>(load<Vec>(from + r), load<Vec>(from + M + r), load<Vec>(from + half + r),
                      load<Vec>(from + M + half + r), load<Vec>(c + r), load<Vec>(c + half + r), ur, ui, vr, vi);
            store(to + r, ur);
            store(to + M + r, ui);
            store(to + s + r, vr);
            store(to + M + s + r, vi);
        }
    }
}

// Two successive steps on whole vectors (s, then 2s; s a multiple of 8, at most M/4) in one
// pass, the first one's output kept in registers: its inputs at i and i + M/4 give the second
// step's at j and j + M/2. For i = base + r (base a multiple of s, r < s) the first step's sums
// are at j = 2 base + r, its differences s further, and the second step's outputs at
// 4 base + r + 0, s, 2s, 3s.
template <int kM, int kS, bool kPin>
__attribute__((always_inline)) inline void twoSteps(const float* __restrict x, const float* __restrict w,
                                                    const float* __restrict w2, int m, int step, float* __restrict y)
{
    const int M = kM != 0 ? kM : m, half = M / 2, quarter = M / 4, s = kS != 0 ? kS : step;
    for (int base = 0; base < quarter; base += s) {
        const float* from = x + base;
        const float* c = w + base;
        const float* d = w2 + 2 * base;
        float* to = y + 4 * base;
        for (int r = 0; r < s; r += 8) {
            Vec u1r, u1i, v1r, v1i, u2r, u2i, v2r, v2i;
            butterfly<kPin>(load<Vec>(from + r), load<Vec>(from + M + r), load<Vec>(from + half + r),
                      load<Vec>(from + M + half + r), load<Vec>(c + r), load<Vec>(c + half + r), u1r, u1i, v1r, v1i);
            butterfly<kPin>(load<Vec>(from + quarter + r), load<Vec>(from + M + quarter + r),
                      load<Vec>(from + half + quarter + r), load<Vec>(from + M + half + quarter + r),
                      load<Vec>(c + quarter + r), load<Vec>(c + half + quarter + r), u2r, u2i, v2r, v2i);
            Vec er, ei, fr, fi;
            butterfly<kPin>(u1r, u1i, u2r, u2i, load<Vec>(d + r), load<Vec>(d + half + r), er, ei, fr, fi);
            store(to + r, er);
            store(to + M + r, ei);
            store(to + 2 * s + r, fr);
            store(to + M + 2 * s + r, fi);
            butterfly<kPin>(v1r, v1i, v2r, v2i, load<Vec>(d + s + r), load<Vec>(d + half + s + r), er, ei, fr, fi);
            store(to + s + r, er);
            store(to + M + s + r, ei);
            store(to + 3 * s + r, fr);
            store(to + M + 3 * s + r, fi);
        }
    }
}

// The 8 x 8 blocks of vectors, real and imaginary parts: lane l of vector 8g + j to lane j of
// vector g + l M/64.
template <int kM>
__attribute__((always_inline)) inline void transposeBlocks(const float* __restrict x, int m, float* __restrict y)
{
    const int M = kM != 0 ? kM : m, apart = M / 8; // floats between the vectors of one block's output
    for (int g = 0; g < 2 * M / 64; ++g) {
        const int part = g < M / 64 ? 0 : M; // real parts, then imaginary ones
        const int block = g < M / 64 ? g : g - M / 64;
        const float* r = x + part + 64 * block;
        const Vec r0 = load<Vec>(r), r1 = load<Vec>(r + 8), r2 = load<Vec>(r + 16), r3 = load<Vec>(r + 24);
        const Vec r4 = load<Vec>(r + 32), r5 = load<Vec>(r + 40), r6 = load<Vec>(r + 48), r7 = load<Vec>(r + 56);
        const Vec t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
        const Vec t1 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
        const Vec t2 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
        const Vec t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
        const Vec t4 = __builtin_shufflevector(r4, r5, 0, 8, 1, 9, 4, 12, 5, 13);
        const Vec t5 = __builtin_shufflevector(r4, r5, 2, 10, 3, 11, 6, 14, 7, 15);
        const Vec t6 = __builtin_shufflevector(r6, r7, 0, 8, 1, 9, 4, 12, 5, 13);
        const Vec t7 = __builtin_shufflevector(r6, r7, 2, 10, 3, 11, 6, 14, 7, 15);
        const Vec q0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
        const Vec q1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
        const Vec q2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        const Vec q3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
        const Vec q4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
        const Vec q5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
        const Vec q6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
        const Vec q7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
        float* o = y + part + 8 * block;
        store(o, __builtin_shufflevector(q0, q4, 0, 1, 2, 3, 8, 9, 10, 11));
        store(o + apart, __builtin_shufflevector(q1, q5, 0, 1, 2, 3, 8, 9, 10, 11));
        store(o + 2 * apart, __builtin_shufflevector(q2, q6, 0, 1, 2, 3, 8, 9, 10, 11));
        store(o + 3 * apart, __builtin_shufflevector(q3, q7, 0, 1, 2, 3, 8, 9, 10, 11));
        store(o + 4 * apart, __builtin_shufflevector(q0, q4, 4, 5, 6, 7, 12, 13, 14, 15));
        store(o + 5 * apart, __builtin_shufflevector(q1, q5, 4, 5, 6, 7, 12, 13, 14, 15));
        store(o + 6 * apart, __builtin_shufflevector(q2, q6, 4, 5, 6, 7, 12, 13, 14, 15));
        store(o + 7 * apart, __builtin_shufflevector(q3, q7, 4, 5, 6, 7, 12, 13, 14, 15));
    }
}

// The steps within the lanes from step k on, from x into the work arrays a and b, two at a time
// (the last alone where they are odd in number); the array of the last one's output. kK: k
// where M is known when compiled (its steps' lengths constants), else -1.
template <int kM, int kK, bool kPin>
__attribute__((always_inline)) inline const float* laneStepsFrom(const float* x, const float* twiddles, int M, int k,
                                                                 float* a, float* b)
{
    const int steps = __builtin_ctz(static_cast<unsigned>(M));
    const float* from = x;
    float* to = a;
    if constexpr (kK >= 0) {
        constexpr int kSteps = __builtin_ctz(static_cast<unsigned>(kM));
        if constexpr (kK + 2 <= kSteps - 3) {
            twoSteps<kM, (8 << kK), kPin>(from, twiddles + kK * kM, twiddles + (kK + 1) * kM, M, 0, to);
            return laneStepsFrom<kM, kK + 2, kPin>(to, twiddles, M, kK + 2, b, a);
        } else if constexpr (kK < kSteps - 3) {
            wholeStep<kM, (8 << kK), kPin>(from, twiddles + kK * kM, M, 0, to);
            return to;
        } else {
            return from;
        }
    }
    auto table = [&](int j) { return twiddles + static_cast<size_t>(j) * static_cast<size_t>(M); };
    for (; k < steps - 3; to = to == a ? b : a) {
        if (k + 2 <= steps - 3) {
            twoSteps<kM, 0, kPin>(from, table(k), table(k + 1), M, 8 << k, to);
            k += 2;
        } else {
            wholeStep<kM, 0, kPin>(from, table(k), M, 8 << k, to);
            ++k;
        }
        from = to;
    }
    return from;
}

// From x (kept) through the work arrays a and b into y (outputs as splitTransform's).
template <int kM, bool kPin>
__attribute__((always_inline)) inline void laneSteps(const float* x, const float* twiddles, int m, int outputs, float* a,
                                                     float* b, float* yr, float* yi, float* y, int n)
{
    const int M = kM != 0 ? kM : m, half = M / 2;
    const int steps = __builtin_ctz(static_cast<unsigned>(M));
    auto table = [&](int k) { return twiddles + static_cast<size_t>(k) * static_cast<size_t>(M); };
    const float* from = laneStepsFrom<kM, (kM != 0 ? 0 : -1), kPin>(x, twiddles, M, 0, a, b);
    float* to = from == a ? b : a;
    transposeBlocks<kM>(from, M, to);
    from = to;
    to = to == a ? b : a;
    int k = steps - 3;
    twoSteps<kM, kM / 8, kPin>(from, table(k), table(k + 1), M, 1 << k, to);
    from = to;
    k += 2;
    // The last step: of the sums only the outputs wanted, interleaved where y is given.
    if (outputs <= half && y != nullptr) {
        interleavedSums(from, from + M, half, y, n);
        return;
    }
    if (outputs <= half) {
        for (int i = 0; i < outputs; i += 8) {
            store(yr + i, load<Vec>(from + i) + load<Vec>(from + i + half));
            store(yi + i, load<Vec>(from + M + i) + load<Vec>(from + M + i + half));
        }
    } else {
        const float* c = table(k);
        for (int i = 0; i < half; i += 8) {
            Vec ur, ui, vr, vi;
            butterfly<kPin>(load<Vec>(from + i), load<Vec>(from + M + i), load<Vec>(from + half + i),
                      load<Vec>(from + M + half + i), load<Vec>(c + i), load<Vec>(c + half + i), ur, ui, vr, vi);
            store(yr + i, ur);
            store(yi + i, ui);
            store(yr + half + i, vr);
            store(yi + half + i, vi);
        }
    }
    if (y != nullptr)
        interleave(yr, yi, n, y);
}

// laneSteps for M of 128 (the transforms of 256 samples) with its offsets known, else any M.
void laneTransformPlain(const float* x, const float* twiddles, int M, int outputs, float* a, float* b, float* yr,
                        float* yi, float* y, int n)
{
    if (M == 128)
        laneSteps<128, false>(x, twiddles, M, outputs, a, b, yr, yi, y, n);
    else
        laneSteps<0, false>(x, twiddles, M, outputs, a, b, yr, yi, y, n);
}

#if VX_X86_CLONES
// laneTransformPlain for AVX2 with the butterflies' operands in registers (the same bits as its
// AVX2 form).
VX_TARGET("arch=x86-64-v3") void laneTransformAvx2(const float* x, const float* twiddles, int M, int outputs,
                                                   float* a, float* b, float* yr, float* yi, float* y, int n)
{
    if (M == 128)
        laneSteps<128, true>(x, twiddles, M, outputs, a, b, yr, yi, y, n);
    else
        laneSteps<0, true>(x, twiddles, M, outputs, a, b, yr, yi, y, n);
}
#endif

void laneTransform(const float* x, const float* twiddles, int M, int outputs, float* a, float* b, float* yr,
                   float* yi, float* y = nullptr, int n = 0)
{
#if VX_X86_CLONES
    static const bool avx2 = __builtin_cpu_supports("x86-64-v3");
    if (avx2) {
        laneTransformAvx2(x, twiddles, M, outputs, a, b, yr, yi, y, n);
        return;
    }
#endif
    laneTransformPlain(x, twiddles, M, outputs, a, b, yr, yi, y, n);
}

// x[0 .. 2n) into its even (re) and odd (im) values.
VX_VECTOR_CLONES_AVX2 void deinterleave(const float* __restrict x, int n, float* __restrict re, float* __restrict im)
{
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const Vec lo = load<Vec>(x + 2 * j), hi = load<Vec>(x + 2 * j + 8);
        store(re + j, __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14));
        store(im + j, __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15));
    }
    for (; j < n; ++j) {
        re[j] = x[2 * j];
        im[j] = x[2 * j + 1];
    }
}

} // namespace

bool PartitionedCorrelation::useWideVectors(bool on)
{
    m_wantWide = on;
    m_wide = on && wideAvailable();
    return m_wide;
}

bool PartitionedCorrelation::pays(int L, int n)
{
    if (L < 2 || n < 1 || L > kMostTaps || n > kMostOutputs)
        return false;
    // Where the taps need several partitions, seven tenths of the estimate at most: in a chain of
    // modules the transforms' larger state (the kept spectra of earlier cycles) is less often in
    // the cache than the taps of the direct sums (as measured in the seizure worker's chain,
    // where the six filters share their segments' spectra). One partition keeps none of them,
    // and the estimate holds as it stands (as measured at 415 taps and 265 outputs: a fifth
    // faster than the direct sums through the processor).
    const int N = bestLength(L, n);
    if (N <= 0)
        return false;
    const double factor = partitionsFor(L, spanFor(L, n, N)) > 1 ? 0.7 : 1.0;
    return transformCost(L, n, N) < factor * directCost(L, n);
}

// The twiddles of one transform length N = 2M: the packing's e^(-2 pi i k / N), k = 0 .. M / 2
// (real parts, then imaginary ones); for step s of the complex transform of M, the twiddle of
// i's block, e^(-2 pi i floor(i / s) s / M), i < M / 2; laneTransform's, forwards and
// backwards (conjugated): of the steps within the lanes in the order of their vectors' lanes,
// of the last three as the steps' (none: M < 64). Made once for the filters of that length, so
// that one copy of them is in the cache.
struct PartitionedCorrelation::Twiddles
{
    flowbase::AlignedFloats packing, steps, lanes;
    explicit Twiddles(int half);
};

PartitionedCorrelation::Twiddles::Twiddles(int half)
{
    const int N = 2 * half;
    const int quarter = half / 2 + 1;
    packing.assign(static_cast<size_t>(2 * quarter), 0.0f);
    for (int k = 0; k < quarter; ++k) {
        const double angle = 2.0 * M_PI * k / N;
        packing[static_cast<size_t>(k)] = 4 * k == N ? 0.0f : static_cast<float>(std::cos(angle));
        packing[static_cast<size_t>(quarter + k)] = 4 * k == N ? -1.0f : static_cast<float>(-std::sin(angle));
    }
    int count = 0;
    for (int s = 1; s < half; s *= 2)
        ++count;
    const int halfM = std::max(half / 2, 1);
    steps.assign(static_cast<size_t>(std::max(count, 1)) * static_cast<size_t>(2 * halfM), 0.0f);
    int k = 0;
    for (int s = 1; s < half; s *= 2, ++k) {
        float* wr = steps.data() + static_cast<size_t>(k) * static_cast<size_t>(2 * halfM);
        for (int i = 0; i < half / 2; ++i) {
            const long long e = static_cast<long long>(i / s) * s; // of M
            const double angle = 2.0 * M_PI * static_cast<double>(e) / half;
            const bool right = 4 * e == half;
            wr[i] = e == 0 ? 1.0f : right ? 0.0f : static_cast<float>(std::cos(angle));
            wr[halfM + i] = e == 0 ? 0.0f : right ? -1.0f : static_cast<float>(-std::sin(angle));
        }
    }
    const int M = half;
    if (M < 64)
        return;
    const size_t size = static_cast<size_t>(count) * static_cast<size_t>(M);
    lanes.assign(2 * size, 0.0f);
    for (k = 0; k < count; ++k) {
        const float* from = steps.data() + static_cast<size_t>(k) * static_cast<size_t>(M);
        float* to = lanes.data() + static_cast<size_t>(k) * static_cast<size_t>(M);
        for (int q = 0; q < M / 2; ++q) {
            int p = q; // the position whose values lane q % 8 of vector q / 8 holds
            if (k < count - 3) {
                const int u = q / 8, l = q % 8, s = 1 << k;
                p = u % s + l * s + u / s * 8 * s;
            }
            to[q] = from[p];
            to[M / 2 + q] = from[M / 2 + p];
            to[size + q] = from[p];
            to[size + M / 2 + q] = -from[M / 2 + p];
        }
    }
}

std::shared_ptr<const PartitionedCorrelation::Twiddles> PartitionedCorrelation::twiddlesFor(int half)
{
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<const Twiddles>> made;
    const std::lock_guard<std::mutex> lock(mutex);
    std::weak_ptr<const Twiddles>& entry = made[half];
    std::shared_ptr<const Twiddles> twiddles = entry.lock();
    if (!twiddles) {
        twiddles = std::make_shared<const Twiddles>(half);
        entry = twiddles;
    }
    return twiddles;
}

bool PartitionedCorrelation::prepare(const float* g, int L, int n, int channels)
{
    const bool wantWide = m_wantWide;
    *this = PartitionedCorrelation();
    m_wantWide = wantWide;
    if (L < 1 || n < 1 || channels < 0 || L > kMostTaps || n > kMostOutputs)
        return false;
    const int N = bestLength(L, n);
    if (N < 2)
        return false;
    m_taps = L;
    m_span = spanFor(L, n, N);
    m_partitions = partitionsFor(L, m_span);
    m_front = m_partitions * m_span - L;
    m_slots = (m_partitions - 1) * (m_span / n) + 1;
    m_half = N / 2;
    m_n = n;
    m_wide = m_wantWide && wideAvailable();
    const int pad = m_wide ? kWidePad : kPad;
    m_stride = (m_half + 1 + pad - 1) / pad * pad;

    m_twiddles = twiddlesFor(m_half);
    m_line.assign(static_cast<size_t>(N), 0.0f);

    // Partition p holds the taps p S - front .. (p + 1) S - front - 1; its spectrum is stored
    // conjugated (a correlation) and scaled by 1 / 4N (both transforms' factor 2, the
    // backward transform's N; powers of two, so exactly).
    const int slot = 2 * m_stride;
    m_tapSpectra.assign(static_cast<size_t>(m_partitions) * static_cast<size_t>(slot), 0.0f);
    const float scale = 1.0f / (4.0f * static_cast<float>(N));
    std::vector<float> part(static_cast<size_t>(m_span));
    const Work tapWork = work(thread());
    for (int p = 0; p < m_partitions; ++p) {
        for (int r = 0; r < m_span; ++r) {
            const int m = p * m_span + r - m_front;
            part[static_cast<size_t>(r)] = m >= 0 ? g[m] : 0.0f;
        }
        std::fill(m_line.begin(), m_line.end(), 0.0f);
        std::copy(part.begin(), part.end(), m_line.begin());
        float* spectrum = m_tapSpectra.data() + static_cast<size_t>(p) * static_cast<size_t>(slot);
        forward(tapWork, spectrum);
        for (int k = 0; k <= m_half; ++k) {
            spectrum[k] *= scale;
            spectrum[m_stride + k] *= -scale;
        }
    }
    std::fill(m_line.begin(), m_line.end(), 0.0f);
    if (m_half >= 16 && m_half % 16 == 0 && avx2Available()) {
        // The same values in the pair kernel's blocks: for each 16 bins, partition after
        // partition, 16 real parts then 16 imaginary ones; bin M's two parts a partition behind.
        m_tapBlocks.assign(static_cast<size_t>(m_partitions) * static_cast<size_t>(2 * m_half + 2), 0.0f);
        float* to = m_tapBlocks.data();
        for (int k = 0; k < m_half; k += 16)
            for (int p = 0; p < m_partitions; ++p, to += 32) {
                const float* from = m_tapSpectra.data() + static_cast<size_t>(p) * static_cast<size_t>(slot) + k;
                std::copy(from, from + 16, to);
                std::copy(from + m_stride, from + m_stride + 16, to + 16);
            }
        for (int p = 0; p < m_partitions; ++p, to += 2) {
            const float* from = m_tapSpectra.data() + static_cast<size_t>(p) * static_cast<size_t>(slot) + m_half;
            to[0] = from[0];
            to[1] = from[m_stride];
        }
    }

    m_segments.assign(2 * static_cast<size_t>(m_partitions), nullptr);
    m_channels.assign(static_cast<size_t>(channels), Channel());
    for (int c = 0; c < channels; ++c)
        m_channels[static_cast<size_t>(c)].index = c;
    m_slotSegments.assign(static_cast<size_t>(channels) * static_cast<size_t>(m_slots), nullptr);
    m_slotSpectra.assign(2 * static_cast<size_t>(channels) * static_cast<size_t>(m_slots), nullptr);
    return true;
}

// One segment's samples (then zeros: N values) and its spectrum (times 2, split); held by the
// thread's store and by the channels whose slots hold it.
struct PartitionedCorrelation::Segment
{
    int half = 0;   // M
    int stride = 0; // of its spectrum's halves
    int length = 0; // of the segment: n + S - 1 values, then zeros
    std::uint32_t first = 0, last = 0; // the bits of its first and last sample
    int tail = 0;              // its last `tail` samples (a window's newest, when it moves on by tail)
    bool tailOrdinary = false; // are each finite and not zero
    // The last Flats::follow over its tail: from `before` it gave `after` (the filters of one
    // stream follow the same samples from the same state).
    mutable bool followed = false;
    mutable Flats before, after;
    unsigned long long used = 0; // when last found or made
    // Its number in the store (new each time it is made), and that of the segment it followed
    // (0: none), when made from a window moved on from a window whose newest segment that was:
    // it then begins with that one's samples after its first n.
    unsigned long long id = 0, follows = 0;
    flowbase::AlignedFloats line, spectrum;
};

// What the thread's filters share: its segments and its work arrays.
struct PartitionedCorrelation::Thread
{
    // The segments: found by their lines' bits, the four last found or made first (the newest
    // first); one held by no channel is made over when a new segment needs storage. The store
    // holds at most the segments the channels hold, and a few more.
    struct Store
    {
        std::vector<std::shared_ptr<Segment>> segments;
        size_t recent[4] = {0, 0, 0, 0}; // indices in segments
        int next = 0;
        unsigned long long clock = 0;
        unsigned long long made = 0; // segments made
        void mark(size_t i)
        {
            for (size_t r : recent)
                if (r == i)
                    return;
            recent[next] = i;
            next = (next + 1) % 4;
        }
    } store;
    // One set of work arrays for the thread's filters (each uses them from start to end of a
    // transform or a run), so that the filters of one cycle find them in the cache.
    flowbase::AlignedFloats work;
};

// Looked up once by each caller (the compiler would otherwise look the thread's variable up at
// each use).
PartitionedCorrelation::Thread& PartitionedCorrelation::thread()
{
    static thread_local Thread state;
    Thread* address = &state;
    __asm__("" : "+r"(address));
    return *address;
}

// The work arrays: a complex transform's input and output (4M values), its steps' (2M and 2M),
// the summed products of two channels (2 strides each).
PartitionedCorrelation::Work PartitionedCorrelation::work(Thread& thread) const
{
    const size_t M = static_cast<size_t>(m_half);
    const size_t need = 8 * M + 4 * static_cast<size_t>(m_stride);
    if (thread.work.size() < need)
        thread.work.assign(need, 0.0f);
    float* at = thread.work.data();
    return Work{at, at + 4 * M, at + 6 * M, at + 8 * M, at + 8 * M + 2 * static_cast<size_t>(m_stride)};
}

// The spectrum of the segment of n + S - 1 window samples from `begin` on (before the window:
// zeros, which meet the first partition's zero taps only). after: the number of the newest
// segment of the window before, when this window is that one moved on by n (else 0).
std::shared_ptr<const PartitionedCorrelation::Segment> PartitionedCorrelation::transform(Thread& thread, const float* w,
                                                                                          int begin,
                                                                                          unsigned long long after)
{
    const int length = m_n + m_span - 1;
    // The segment's samples: in the window itself, or (reaching before it) in the line.
    const float* samples = w + begin;
    if (begin < 0) {
        float* line = m_line.data();
        std::fill(line, line - begin, 0.0f);
        flowbase::copyFloats(w, length + begin, line - begin);
        samples = line;
    }
    Thread::Store& store = thread.store;
    // The lines of one length of segment and of transform are zeros beyond the segment. The first
    // and last samples' bits tell most other segments apart without a call.
    const size_t bytes = sizeof(float) * static_cast<size_t>(length);
    std::uint32_t first, last;
    std::memcpy(&first, samples, sizeof first);
    std::memcpy(&last, samples + length - 1, sizeof last);
    // A segment that followed the segment this one follows holds the same samples before the
    // newest n: only those are compared.
    const size_t older = static_cast<size_t>(length - m_n);
    const size_t newestBytes = sizeof(float) * static_cast<size_t>(m_n);
    auto same = [&](const Segment& k) {
        if (k.first != first || k.last != last || k.half != m_half || k.length != length || k.stride != m_stride)
            return false;
        if (after != 0 && k.follows == after)
            return std::memcmp(k.line.data() + older, samples + older, newestBytes) == 0;
        return std::memcmp(k.line.data(), samples, bytes) == 0;
    };
    ++store.clock;
    for (int r = 1; r <= 4; ++r) {
        const size_t i = store.recent[(store.next + 4 - r) % 4];
        if (i < store.segments.size() && same(*store.segments[i])) {
            store.segments[i]->used = store.clock;
            return store.segments[i];
        }
    }
    Segment* spare = nullptr;
    std::shared_ptr<Segment>* spareHandle = nullptr;
    for (size_t i = 0; i < store.segments.size(); ++i) {
        std::shared_ptr<Segment>& held = store.segments[i];
        Segment& k = *held;
        if (same(k)) {
            k.used = store.clock;
            store.mark(i);
            return held;
        }
        if (held.use_count() == 1 && (spare == nullptr || k.used < spare->used)) {
            spare = &k;
            spareHandle = &held;
        }
    }
    // Keep the four newest segments findable even when no channel holds them.
    if (spare != nullptr && spare->used + 4 >= store.clock)
        spareHandle = nullptr;
    if (spareHandle == nullptr) {
        store.segments.push_back(std::make_shared<Segment>());
        spareHandle = &store.segments.back();
    }
    store.mark(static_cast<size_t>(spareHandle - store.segments.data()));
    Segment& k = **spareHandle;
    k.first = first;
    k.last = last;
    k.tail = m_n;
    k.tailOrdinary = allOrdinary(samples + length - m_n, m_n);
    k.followed = false;
    k.used = store.clock;
    k.id = ++store.made;
    k.follows = after;
    // A segment made over whose line has this one's length holds zeros beyond it, as the line
    // must: the two trade places instead of the line being copied.
    const bool trade = k.line.size() == m_line.size() && k.length == length;
    k.half = m_half;
    k.stride = m_stride;
    k.length = length;
    if (begin >= 0)
        flowbase::copyFloats(samples, length, m_line.data());
    k.spectrum.resize(2 * static_cast<size_t>(m_stride));
    forward(work(thread), k.spectrum.data());
    if (trade)
        k.line.swap(m_line);
    else
        k.line.assign(m_line.begin(), m_line.end());
    return *spareHandle;
}

// The spectrum (times 2) of the line.
void PartitionedCorrelation::forward(const Work& work, float* spectrum)
{
    const Twiddles& tw = *m_twiddles;
    const int M = m_half;
    float* zr = work.z;
    float* zi = zr + M;
    float* yr = zi + M;
    float* yi = yr + M;
    deinterleave(m_line.data(), M, zr, zi);
#if VX_X86_CLONES
    if (m_wide)
        splitTransformWide(zr, zi, tw.steps.data(), M / 2, false, M, work.a, work.b, yr, yi);
    else
#endif
    if (!tw.lanes.empty())
        laneTransform(zr, tw.lanes.data(), M, M, work.a, work.b, yr, yi);
    else
        splitTransform(zr, zi, tw.steps.data(), M / 2, false, M, work.a, work.b, yr, yi);
#if VX_X86_CLONES
    if (m_wide)
        unpackWide(yr, yi, tw.packing.data(), M, spectrum, spectrum + m_stride);
    else
#endif
        unpack(yr, yi, tw.packing.data(), M, spectrum, spectrum + m_stride);
}

// Whether w is the window before moved on by n, as far as the segments held look at it (all of
// it but its newest n samples): each held segment matches the window before, so one that
// stays (all but the oldest) matches this window where the next newer one does; compared are
// each one's first n samples and the newest one's all, where they fall in this window.
bool PartitionedCorrelation::movedOn(const Channel& ch, const float* w) const
{
    const int length = m_n + m_span - 1;
    int slot = ch.newest;
    int at = m_taps - m_span - m_n;
    for (int age = 0; age + 1 < m_slots; ++age, at -= m_n) { // its age after this cycle: age + 1
        const Segment& k = *segmentsOf(ch)[slot];
        slot = slot == 0 ? m_slots - 1 : slot - 1;
        const int from = std::max(0, -at);
        const int to = age == 0 ? length : m_n;
        if (from < to && std::memcmp(k.line.data() + from, w + at + from, sizeof(float) * static_cast<size_t>(to - from)) != 0)
            return false;
    }
    return true;
}

void PartitionedCorrelation::hold(Channel& ch, int slot, std::shared_ptr<const Segment> segment)
{
    const float** spectra = spectraOf(ch);
    spectra[slot] = segment->spectrum.data();
    spectra[slot + m_slots] = segment->spectrum.data();
    segmentsOf(ch)[slot] = std::move(segment);
}

// The spectra of the segments of the last R cycles as far as this window holds them (slot j:
// the newest segment of R - 1 - j cycles ago).
void PartitionedCorrelation::rebuild(Thread& thread, Channel& ch, const float* w)
{
    for (int j = 0; j < m_slots; ++j)
        hold(ch, j, transform(thread, w, m_taps - m_span - (m_slots - 1 - j) * m_n));
    ch.newest = m_slots - 1;
    ch.newestId = segmentsOf(ch)[ch.newest]->id;
    ch.valid = true;
}

namespace {

// Bit i of the two masks: sample i is zero (either sign), is not finite; for at most 64 samples.
void sampleMasksPlain(const float* p, int count, std::uint64_t& zero, std::uint64_t& nonFinite)
{
    std::uint64_t z = 0, f = 0;
    for (int i = 0; i < count; ++i) {
        std::uint32_t b;
        std::memcpy(&b, p + i, sizeof b);
        z |= static_cast<std::uint64_t>((b & 0x7fffffffu) == 0) << i;
        f |= static_cast<std::uint64_t>((b & 0x7f800000u) == 0x7f800000u) << i;
    }
    zero = z;
    nonFinite = f;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void sampleMasksAvx2(const float* p, int count, std::uint64_t& zero,
                                                      std::uint64_t& nonFinite)
{
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff), exponent = _mm256_set1_epi32(0x7f800000);
    std::uint64_t z = 0, f = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i isZero = _mm256_cmpeq_epi32(_mm256_and_si256(v, magnitude), _mm256_setzero_si256());
        const __m256i isNonFinite = _mm256_cmpeq_epi32(_mm256_and_si256(v, exponent), exponent);
        z |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(isZero)))) << i;
        f |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(isNonFinite))))
             << i;
    }
    std::uint64_t tz = 0, tf = 0;
    sampleMasksPlain(p + i, count - i, tz, tf);
    zero = z | (i < 64 ? tz << i : 0);
    nonFinite = f | (i < 64 ? tf << i : 0);
}
#endif

void sampleMasks(const float* p, int count, std::uint64_t& zero, std::uint64_t& nonFinite)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        sampleMasksAvx2(p, count, zero, nonFinite);
        return;
    }
#endif
    sampleMasksPlain(p, count, zero, nonFinite);
}

std::uint64_t lowBits(int k)
{
    return k >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << k) - 1;
}

} // namespace

void PartitionedCorrelation::Flats::ordinary(int count)
{
    constexpr int kFar = 1 << 30;
    zeros = 0;
    sinceLongRun = std::min(sinceLongRun, kFar) + count;
    sinceNonFinite = std::min(sinceNonFinite, kFar) + count;
}

void PartitionedCorrelation::Flats::follow(const float* p, int count)
{
    constexpr int kFar = 1 << 30;
    if (allOrdinary(p, count)) {
        ordinary(count);
        return;
    }
    // 64 samples at a time: bit i of `ends` is set where a run of zeros (with the run carried
    // in from before) reaches kLongRun.
    for (int at = 0; at < count; at += 64) {
        const int m = std::min(64, count - at);
        std::uint64_t z, f;
        sampleMasks(p + at, m, z, f);
        const int carried = std::min(zeros, kLongRun);
        std::uint64_t ends = z;
        for (int k = 1; ends != 0 && k < kLongRun; ++k) { // scattered zeros end it after a few
            // z moved up by k, the k positions below the block set where the carried run holds them
            const std::uint64_t below = lowBits(k) & ~lowBits(std::max(0, k - carried));
            ends &= (z << k) | below;
        }
        ends &= lowBits(m);
        const std::uint64_t other = ~z & lowBits(m); // samples that end a run of zeros
        zeros = other == 0 ? std::min(zeros, kFar) + m : m - 1 - (63 - __builtin_clzll(other));
        sinceLongRun = ends != 0 ? m - 1 - (63 - __builtin_clzll(ends)) : std::min(sinceLongRun, kFar) + m;
        sinceNonFinite = f != 0 ? m - 1 - (63 - __builtin_clzll(f)) : std::min(sinceNonFinite, kFar) + m;
    }
}

// Whether the channel's window goes the transforms' way: its segments' spectra, one a partition
// (in the channel's slots where partitions are one cycle apart, else gathered in `segments`),
// or null; the channel's state moved on to the window.
const float* const* PartitionedCorrelation::select(Thread& thread, int channel, const float* w, bool movedOnKnown,
                                                   const float** segments)
{
    Channel& ch = m_channels[static_cast<size_t>(channel)];
    // The taps' spectra are not fetched ahead: all of a filter's lines asked for at once held up
    // the look-ups behind them (measured slower than the products' own loads in a chain of
    // filters with other work between).
    const int window = m_n + m_taps - 1;
    const int P = m_partitions;
    // The window before, moved on by n: only the newest n samples are new (one partition keeps
    // no spectra: its window is looked at whole); they end the newest segment, found or made,
    // which tells whether they are all finite and not zero.
    const bool moved = P > 1 && ch.valid && (movedOnKnown || movedOn(ch, w));
    if (moved) {
        const int next = ch.newest + 1 == m_slots ? 0 : ch.newest + 1;
        // The oldest segment's count (released below) fetched while the newest segment is found
        // or made.
        const std::shared_ptr<const Segment>& oldest = segmentsOf(ch)[next];
        __builtin_prefetch(reinterpret_cast<const char*>(oldest.get()) - 8, 1); // the count just before it
        std::shared_ptr<const Segment> found = transform(thread, w, m_taps - m_span, ch.newestId);
        const Segment& newest = *found;
        ch.newest = next;
        ch.newestId = newest.id;
        hold(ch, next, std::move(found));
        if (newest.tail != m_n) {
            ch.flats.follow(w + window - m_n, m_n);
        } else if (newest.tailOrdinary) {
            ch.flats.ordinary(m_n);
        } else if (newest.followed && newest.before == ch.flats) {
            ch.flats = newest.after;
        } else {
            newest.before = ch.flats;
            ch.flats.follow(w + window - m_n, m_n);
            newest.after = ch.flats;
            newest.followed = true;
        }
    } else if (P == 1 && ch.valid && movedOnKnown) {
        // One partition is transformed from the whole window, but only the newest n samples of
        // a window moved on are new to the flats (a run of zeros reaching into the window from
        // before it counts as a flat stretch only with 16 of its zeros inside, as in a window
        // followed whole).
        ch.flats.follow(w + window - m_n, m_n);
    } else {
        ch.flats = Flats();
        ch.flats.follow(w, window);
    }
    if (ch.flats.sinceNonFinite < window) { // in the window: its spectrum would be NaN throughout
        ch.valid = false;
        return nullptr;
    }
    if (!moved)
        rebuild(thread, ch, w);
    // A long run of zeros in the window: outputs that meet only zeros must be exactly 0.
    if (ch.flats.sinceLongRun + kLongRun <= window)
        return nullptr;
    // Partition p meets the segment that was the newest (P - 1 - p) S / n cycles ago: where that
    // is P - 1 - p cycles (R = P), slot newest + 1 + p of the doubled ring.
    const int step = m_span / m_n;
    if (step == 1)
        return spectraOf(ch) + ch.newest + 1;
    for (int p = 0; p < P; ++p) {
        const int slot = ch.newest - (P - 1 - p) * step; // at most R - 1 back
        segments[p] = spectraOf(ch)[slot < 0 ? slot + m_slots : slot];
    }
    return segments;
}

// Whether two channels' products run together (the kernel for two is there for this length).
bool PartitionedCorrelation::pairedProducts() const
{
#if defined(__x86_64__) && defined(__GNUC__)
    return !m_wide && !m_tapBlocks.empty();
#else
    return false;
#endif
}

// The summed products of the taps' spectra and the segments' into sum (two strides).
void PartitionedCorrelation::products(const float* const* segments, float* sum) const
{
    const int M = m_half;
    const int P = m_partitions;
    const int bins = productBins();
#if VX_X86_CLONES
    if (m_wide)
        multiplySumWide(m_tapSpectra.data(), segments, P, m_stride, bins, sum);
    else
#endif
#if defined(__x86_64__) && defined(__GNUC__)
    if (M >= 32 && M % 32 == 0 && avx2Available())
        multiplySumAvx2(m_tapSpectra.data(), segments, P, m_stride, M, sum);
    else
#endif
    if (M >= 16) { // bins 0 .. M - 1 in vectors; of bin M, the real part (the only one pack reads)
        multiplySum(m_tapSpectra.data(), segments, P, m_stride, M, sum);
        sum[M] = multiplySumReal(m_tapSpectra.data(), segments, P, m_stride, M);
    } else {
        multiplySum(m_tapSpectra.data(), segments, P, m_stride, bins, sum);
    }
}

// The n outputs from the summed products: packed, transformed back.
void PartitionedCorrelation::finish(const Work& work, const float* sum, float* y) const
{
    const int M = m_half;
    const Twiddles& tw = *m_twiddles;
    float* zr = work.z;
    float* zi = zr + M;
    float* yr = zi + M;
    float* yi = yr + M;
#if VX_X86_CLONES
    if (m_wide)
        packWide(sum, sum + m_stride, tw.packing.data(), M, zr, zi);
    else
#endif
        pack(sum, sum + m_stride, tw.packing.data(), M, zr, zi);
#if VX_X86_CLONES
    if (m_wide)
        splitTransformWide(zr, zi, tw.steps.data(), M / 2, true, (m_n + 1) / 2, work.a, work.b, yr, yi, y, m_n);
    else
#endif
    if (!tw.lanes.empty())
        laneTransform(zr, tw.lanes.data() + tw.lanes.size() / 2, M, (m_n + 1) / 2, work.a, work.b, yr, yi, y, m_n);
    else
        splitTransform(zr, zi, tw.steps.data(), M / 2, true, (m_n + 1) / 2, work.a, work.b, yr, yi, y, m_n);
}

bool PartitionedCorrelation::run(int channel, const float* w, float* y, bool movedOnKnown)
{
    Thread& thread = this->thread();
    const float* const* segments = select(thread, channel, w, movedOnKnown, m_segments.data());
    if (segments == nullptr)
        return false;
    const Work work = this->work(thread);
    products(segments, work.sum);
    finish(work, work.sum, y);
    return true;
}

int PartitionedCorrelation::runPair(const float* w0, const float* w1, float* y0, float* y1, bool movedOnKnown)
{
    if (m_channels.size() < 2)
        return m_channels.empty() ? 0 : run(0, w0, y0, movedOnKnown) ? 1 : 0;
    Thread& thread = this->thread();
    // Both channels' state, fetched at once (each select would otherwise wait for it in turn).
    __builtin_prefetch(m_channels.data());
    __builtin_prefetch(reinterpret_cast<const char*>(m_channels.data()) + 64);
    for (size_t at = 0; at < m_slotSegments.size() * sizeof(m_slotSegments[0]); at += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(m_slotSegments.data()) + at);
    for (size_t at = 0; at < m_slotSpectra.size() * sizeof(m_slotSpectra[0]); at += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(m_slotSpectra.data()) + at);
    const float* const* first = select(thread, 0, w0, movedOnKnown, m_segments.data());
    const float* const* second = select(thread, 1, w1, movedOnKnown, m_segments.data() + m_partitions);
    const bool run0 = first != nullptr, run1 = second != nullptr;
    const Work work = this->work(thread);
#if defined(__x86_64__) && defined(__GNUC__)
    if (run0 && run1 && pairedProducts()) {
        multiplySumPairAvx2(m_tapBlocks.data(), first, second, m_partitions, m_stride, m_half, work.sum, work.sum2);
        finish(work, work.sum, y0);
        finish(work, work.sum2, y1);
        return 3;
    }
#endif
#if VX_X86_CLONES
    if (run0 && run1 && m_wide) {
        multiplySumPairWide(m_tapSpectra.data(), first, second, m_partitions, m_stride, productBins(), work.sum,
                            work.sum2);
        finish(work, work.sum, y0);
        finish(work, work.sum2, y1);
        return 3;
    }
#endif
    if (run0) {
        products(first, work.sum);
        finish(work, work.sum, y0);
    }
    if (run1) {
        products(second, work.sum);
        finish(work, work.sum, y1);
    }
    return (run0 ? 1 : 0) | (run1 ? 2 : 0);
}
