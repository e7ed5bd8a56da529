#include "FirKernel.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VX_X86_DISPATCH 1
#define VX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VX_VECTOR_CLONES
#endif

namespace flowbase {

namespace {

typedef float Vec __attribute__((vector_size(32))); // eight floats

__attribute__((always_inline)) inline Vec load(const float* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr int kLanes = 8;
constexpr int kGroups = 4;
constexpr int kTapBlock = kGroups * kLanes;

int roundUp(int v, int step)
{
    return (v + step - 1) / step * step;
}

int vectorsFor(int n)
{
    return (n + kLanes - 1) / kLanes;
}

// Taps as vectors of eight equal values.
void storeTaps(AlignedFloats& storage, const std::vector<float>& taps)
{
    storage.assign(taps.size() * kLanes, 0.0f);
    float* p = storage.data();
    for (std::size_t m = 0; m < taps.size(); ++m)
        std::fill(p + m * kLanes, p + (m + 1) * kLanes, taps[m]);
}

// kTile vectors of outputs from x on, taps in blocks of 32, each tap eight times (32-byte aligned). Input vector q (at x + m0 + m + 8q)
// serves tap m0 + m + 8r of output vector q - r, so each load feeds up to four multiply-adds.
// Every output adds its products in the order m0, m, r.
template <int kTile>
__attribute__((always_inline)) inline void tile(const float* __restrict g, int taps, const float* __restrict x,
                                                float* __restrict y)
{
    Vec acc[kTile] = {};
    for (int m0 = 0; m0 < taps; m0 += kTapBlock) {
        for (int m = 0; m < kLanes; ++m) {
            Vec t[kGroups];
#pragma GCC unroll 8
            for (int r = 0; r < kGroups; ++r) {
                std::memcpy(&t[r], __builtin_assume_aligned(g + (m0 + m + kLanes * r) * kLanes, 32), sizeof(Vec));
            }
#pragma GCC unroll 32
            for (int q = 0; q < kTile + kGroups - 1; ++q) {
                const Vec in = load(x + m0 + m + kLanes * q);
#pragma GCC unroll 8
                for (int r = 0; r < kGroups; ++r) {
                    const int u = q - r;
                    if (u >= 0 && u < kTile)
                        acc[u] += t[r] * in;
                }
            }
        }
    }
    std::memcpy(y, acc, sizeof acc);
}

template <int kTile>
__attribute__((always_inline)) inline void tileUpTo(int size, const float* g, int taps, const float* x, float* y)
{
    if constexpr (kTile > 0) {
        if (size == kTile)
            tile<kTile>(g, taps, x, y);
        else
            tileUpTo<kTile - 1>(size, g, taps, x, y);
    }
}

// n outputs into y, in tiles of at most kMax vectors of about equal size; a tile that would
// write past n goes through `scratch` (kMax vectors).
template <int kMax>
__attribute__((always_inline)) inline void correlate(const float* g, int taps, const float* x, float* y, int n,
                                                     float* scratch)
{
    const int vectors = vectorsFor(n);
    const int tiles = (vectors + kMax - 1) / kMax;
    int done = 0;
    for (int k = 0; k < tiles; ++k) {
        const int size = (vectors - done) / (tiles - k);
        const int first = done * kLanes;
        const bool whole = first + size * kLanes <= n;
        tileUpTo<kMax>(size, g, taps, x + first, whole ? y + first : scratch);
        if (!whole)
            std::copy(scratch, scratch + (n - first), y + first);
        done += size;
    }
}

} // namespace

template <int kMax>
__attribute__((always_inline)) inline void runKernel(FirKernel& k, const float* x, float* y,
                                                     void (*self)(FirKernel&, const float*, float*))
{
    float* scratch = k.scratch.data();
    if (!k.split) {
        correlate<kMax>(k.direct.data(), k.paddedTaps, x, y, k.outputs, scratch);
        return;
    }
    // Phases: E[j] = x[2j], O[j] = x[2j+1]; with the taps G0[q] = g[2q], G1[q] = g[2q+1]:
    // y[2p] = (G0 E)[p] + (G1 O)[p] and y[2p+1] = ((G0+G1)(O + E shifted by one))[p] - (G0 E)[p+1] - (G1 O)[p].
    const int len = k.phaseLength; // a multiple of 8
    float* __restrict e = k.evenLine.data();
    float* __restrict o = k.oddLine.data();
    float* __restrict w = k.sumLine.data();
    typedef int Index __attribute__((vector_size(32)));
    const Index evens = {0, 2, 4, 6, 8, 10, 12, 14};
    const Index odds = {1, 3, 5, 7, 9, 11, 13, 15};
    for (int j = 0; j < len; j += kLanes) {
        const Vec lo = load(x + 2 * j), hi = load(x + 2 * j + kLanes);
        const Vec ev = __builtin_shuffle(lo, hi, evens), ov = __builtin_shuffle(lo, hi, odds);
        const Vec next = __builtin_shuffle(load(x + 2 * j + 2), load(x + 2 * j + 2 + kLanes), evens);
        const Vec sum = ov + next;
        std::memcpy(e + j, &ev, sizeof ev);
        std::memcpy(o + j, &ov, sizeof ov);
        std::memcpy(w + j, &sum, sizeof sum);
    }
    float* __restrict a = k.evenOut.data();
    float* __restrict b = k.oddOut.data();
    float* __restrict s = k.sumOut.data();
    self(k.parts[0], e, a);
    self(k.parts[1], o, b);
    self(k.parts[2], w, s);
    const Index low = {0, 8, 1, 9, 2, 10, 3, 11};
    const Index high = {4, 12, 5, 13, 6, 14, 7, 15};
    const int pairs = k.outputs / 2;
    int p = 0;
    for (; p + kLanes <= pairs; p += kLanes) {
        const Vec av = load(a + p), bv = load(b + p);
        const Vec ev = av + bv;
        const Vec ov = load(s + p) - load(a + p + 1) - bv;
        const Vec first = __builtin_shuffle(ev, ov, low), second = __builtin_shuffle(ev, ov, high);
        std::memcpy(y + 2 * p, &first, sizeof first);
        std::memcpy(y + 2 * p + kLanes, &second, sizeof second);
    }
    for (; p < pairs; ++p) {
        y[2 * p] = a[p] + b[p];
        y[2 * p + 1] = s[p] - a[p + 1] - b[p];
    }
    if (k.outputs % 2)
        y[k.outputs - 1] = a[pairs] + b[pairs];
}

namespace {

// Tiles of at most this many vectors keep their sums in registers: 32 vector registers with
// AVX-512, 16 with AVX2, 8 pairs of 16-byte registers without.
constexpr int kMaxWide = 16;
constexpr int kMaxAvx2 = 10;
constexpr int kMaxBase = 6;

typedef void (*RunFn)(FirKernel&, const float*, float*);

#ifdef VX_X86_DISPATCH
__attribute__((target("arch=x86-64-v4"))) void runWide(FirKernel& k, const float* x, float* y)
{
    runKernel<kMaxWide>(k, x, y, runWide);
}

__attribute__((target("arch=x86-64-v3"))) void runAvx2(FirKernel& k, const float* x, float* y)
{
    runKernel<kMaxAvx2>(k, x, y, runAvx2);
}
#endif

void runBase(FirKernel& k, const float* x, float* y)
{
    runKernel<kMaxBase>(k, x, y, runBase);
}

RunFn pick()
{
#ifdef VX_X86_DISPATCH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4"))
        return runWide;
    if (__builtin_cpu_supports("x86-64-v3"))
        return runAvx2;
#endif
    return runBase;
}

// Products counted in vectors of outputs times padded taps; the two-phase form also pays for
// its phase lines and the combination of its outputs, about eight products per vector (as
// measured: one split pays from about 200 taps on, a second one only from about 1000).
long directCost(int L, int n)
{
    return long(vectorsFor(n)) * roundUp(L, kTapBlock);
}

long bestCost(int L, int n);

long splitCost(int L, int n)
{
    const int half = (n + 1) / 2, halfTaps = (L + 1) / 2;
    return bestCost(halfTaps, n / 2 + 1) + bestCost(halfTaps, half) + bestCost(halfTaps, n / 2)
        + 8L * (3 * vectorsFor(half + halfTaps) + 2 * vectorsFor(n));
}

long bestCost(int L, int n)
{
    const long direct = directCost(L, n);
    return n >= 2 * kLanes ? std::min(direct, splitCost(L, n)) : direct;
}

} // namespace

void FirKernel::prepare(const float* g, int L, int n)
{
    taps = std::max(L, 1);
    outputs = std::max(n, 0);
    const int half = (outputs + 1) / 2;
    const int halfTaps = (taps + 1) / 2;
    split = outputs >= 2 * kLanes && splitCost(taps, outputs) < directCost(taps, outputs);
    const int scratchSize = 32 * kLanes;
    scratch.assign(scratchSize, 0.0f);
    if (!split) {
        paddedTaps = roundUp(taps, kTapBlock);
        std::vector<float> padded(static_cast<std::size_t>(paddedTaps), 0.0f);
        std::copy(g, g + L, padded.begin());
        storeTaps(direct, padded);
        // A tile reads up to its last output plus the padded taps.
        lineLength = vectorsFor(outputs) * kLanes + paddedTaps;
        phaseLength = 0;
        parts.clear();
        evenLine.clear(), oddLine.clear(), sumLine.clear();
        evenOut.clear(), oddOut.clear(), sumOut.clear();
        return;
    }
    direct.clear();
    paddedTaps = 0;
    std::vector<float> even(static_cast<std::size_t>(halfTaps)), odd = even, sum = even;
    for (int q = 0; q < halfTaps; ++q) {
        even[q] = g[2 * q];
        odd[q] = 2 * q + 1 < L ? g[2 * q + 1] : 0.0f;
        sum[q] = even[q] + odd[q];
    }
    parts.resize(3);
    // y[2p] takes (G0 E)[p] and (G1 O)[p], y[2p+1] (G0 E)[p+1], (G1 O)[p] and the sum's [p].
    // Each correlation fills whole vectors (the tiles compute them anyway).
    const auto whole = [](int count) { return vectorsFor(count) * kLanes; };
    parts[0].prepare(even.data(), halfTaps, whole(outputs / 2 + 1));
    parts[1].prepare(odd.data(), halfTaps, whole(half));
    parts[2].prepare(sum.data(), halfTaps, whole(outputs / 2));
    phaseLength = 0;
    for (const FirKernel& part : parts)
        phaseLength = std::max(phaseLength, roundUp(part.lineSize(), kLanes));
    lineLength = 2 * phaseLength + 2 * kLanes + 2;
    for (std::vector<float>* v : {&evenLine, &oddLine, &sumLine})
        v->assign(static_cast<std::size_t>(phaseLength), 0.0f);
    for (std::vector<float>* v : {&evenOut, &oddOut, &sumOut})
        v->assign(static_cast<std::size_t>(whole(half + 1)), 0.0f);
}

VX_VECTOR_CLONES bool allEqual(const float* p, int n, float v)
{
    int differ = 0;
    for (int i = 0; i < n; ++i)
        differ |= p[i] != v;
    return differ == 0;
}

void FirKernel::run(const float* x, float* y)
{
    if (outputs <= 0)
        return;
    static const RunFn fn = pick();
    fn(*this, x, y);
}

} // namespace flowbase
