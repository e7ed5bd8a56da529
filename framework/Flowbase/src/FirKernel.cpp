#include <flowbase/FirKernel.h>

#include <algorithm>
#include <cstring>

#include <vectorclones/VectorClones.h>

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

// kTile vectors of outputs from x on, taps in blocks of 8 kRows (32 or 16), each tap eight times
// (32-byte aligned). Input vector q (at x + m0 + m + 8q) serves tap m0 + m + 8r of output vector
// q - r, so each load feeds up to kRows multiply-adds. Every output adds its products in the
// order m0, m, r. kPinned keeps each input vector in a register (with two rows the compiler
// would otherwise read it from memory once for each).
template <int kRows, int kTile, bool kPinned>
__attribute__((always_inline)) inline void tile(const float* __restrict g, int taps, const float* __restrict x,
                                                float* __restrict y)
{
    constexpr int kBlock = kRows * kLanes;
    Vec acc[kTile] = {};
    for (int m0 = 0; m0 < taps; m0 += kBlock) {
        for (int m = 0; m < kLanes; ++m) {
            Vec t[kRows];
#pragma GCC unroll 8
            for (int r = 0; r < kRows; ++r) {
                std::memcpy(&t[r], __builtin_assume_aligned(g + (m0 + m + kLanes * r) * kLanes, 32), sizeof(Vec));
            }
#pragma GCC unroll 32
            for (int q = 0; q < kTile + kRows - 1; ++q) {
                Vec in = load(x + m0 + m + kLanes * q);
                if constexpr (kPinned)
                    asm("" : "+x"(in));
#pragma GCC unroll 8
                for (int r = 0; r < kRows; ++r) {
                    const int u = q - r;
                    if (u >= 0 && u < kTile)
                        acc[u] += t[r] * in;
                }
            }
        }
    }
    std::memcpy(y, acc, sizeof acc);
}

// The same for symmetric taps (g[k] = g[span - k]), folded: tap k of the first half multiplies
// x[k] + x[span - k], the middle tap (odd lengths) is stored halved and meets its input twice.
// Half the multiply-adds, each with one addition before it. Forward vector q (at
// x + m0 + m + 8q) and backward vector q (at x + span - m0 - m + 8q) meet in output vector u
// for q = u + r and q = u - r; both slide along as u goes up. The order of the sums as above.
template <int kTile>
__attribute__((always_inline)) inline void foldedTile(const float* __restrict g, int taps, int span,
                                                      const float* __restrict x, float* __restrict y)
{
    Vec acc[kTile] = {};
    for (int m0 = 0; m0 < taps; m0 += kTapBlock) {
        for (int m = 0; m < kLanes; ++m) {
            Vec t[kGroups], ahead[kGroups], behind[kGroups];
            const float* f = x + m0 + m;
            const float* b = x + span - m0 - m;
#pragma GCC unroll 8
            for (int r = 0; r < kGroups; ++r) {
                std::memcpy(&t[r], __builtin_assume_aligned(g + (m0 + m + kLanes * r) * kLanes, 32), sizeof(Vec));
                ahead[r] = load(f + kLanes * r);
                behind[r] = load(b - kLanes * r);
            }
#pragma GCC unroll 32
            for (int u = 0; u < kTile; ++u) {
#pragma GCC unroll 8
                for (int r = 0; r < kGroups; ++r)
                    acc[u] += t[r] * (ahead[r] + behind[r]);
                if (u + 1 < kTile) {
#pragma GCC unroll 8
                    for (int r = 0; r + 1 < kGroups; ++r)
                        ahead[r] = ahead[r + 1];
#pragma GCC unroll 8
                    for (int r = kGroups - 1; r > 0; --r)
                        behind[r] = behind[r - 1];
                    ahead[kGroups - 1] = load(f + kLanes * (u + kGroups));
                    behind[0] = load(b + kLanes * (u + 1));
                }
            }
        }
    }
    std::memcpy(y, acc, sizeof acc);
}

// The forms of a tile: direct in four rows or in two, folded.
enum class Form { Rows4, Rows2, Folded };

template <Form kForm, int kTile, bool kPinned>
__attribute__((always_inline)) inline void tileUpTo(int size, const float* g, int taps, int span, const float* x,
                                                    float* y)
{
    if constexpr (kTile > 0) {
        if (size == kTile) {
            if constexpr (kForm == Form::Folded)
                foldedTile<kTile>(g, taps, span, x, y);
            else
                tile<kForm == Form::Rows4 ? kGroups : 2, kTile, kPinned>(g, taps, x, y);
        } else {
            tileUpTo<kForm, kTile - 1, kPinned>(size, g, taps, span, x, y);
        }
    }
}

// n outputs into y, in tiles of at most kMax vectors of about equal size; a tile that would
// write past n goes through `scratch` (at least kMax vectors).
template <Form kForm, int kMax, bool kPinned>
__attribute__((always_inline)) inline void correlate(const float* g, int taps, int span, const float* x, float* y,
                                                     int n, float* scratch)
{
    const int vectors = vectorsFor(n);
    const int tiles = (vectors + kMax - 1) / kMax;
    int done = 0;
    for (int k = 0; k < tiles; ++k) {
        const int size = (vectors - done) / (tiles - k);
        const int first = done * kLanes;
        const bool whole = first + size * kLanes <= n;
        tileUpTo<kForm, kMax, kPinned>(size, g, taps, span, x + first, whole ? y + first : scratch);
        if (!whole)
            std::copy(scratch, scratch + (n - first), y + first);
        done += size;
    }
}

} // namespace

template <int kMax, int kMaxTwoRows, int kFoldedMax, bool kPinned>
__attribute__((always_inline)) inline void runKernel(FirKernel& k, const float* x, float* y,
                                                     void (*self)(FirKernel&, const float*, float*))
{
    float* scratch = k.scratch.data();
    if (k.folded) {
        correlate<Form::Folded, kFoldedMax, kPinned>(k.direct.data(), k.paddedTaps, k.taps - 1, x, y, k.outputs,
                                                     scratch);
        return;
    }
    if (!k.split) {
        if (k.rows == 2)
            correlate<Form::Rows2, kMaxTwoRows, kPinned>(k.direct.data(), k.paddedTaps, -1, x, y, k.outputs, scratch);
        else
            correlate<Form::Rows4, kMax, kPinned>(k.direct.data(), k.paddedTaps, -1, x, y, k.outputs, scratch);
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
        std::memcpy(e + j, &ev, sizeof ev);
        std::memcpy(o + j, &ov, sizeof ov);
    }
    // The sums from the phase lines (one even value past them): two loads in place of two more
    // from the line and their permutation.
    e[len] = x[2 * len];
    for (int j = 0; j < len; j += kLanes) {
        const Vec sum = load(o + j) + load(e + j + 1);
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
// AVX-512, 16 with AVX2, 8 pairs of 16-byte registers without. Tiles of two rows hold two tap
// vectors and one input vector besides their sums; folded tiles also keep eight input vectors.
constexpr int kMaxWide = 16;
constexpr int kMaxAvx2 = 10;
constexpr int kMaxBase = 6;
constexpr int kTwoRowsWide = 16;
constexpr int kTwoRowsAvx2 = 13;
constexpr int kTwoRowsBase = 5;
constexpr int kFoldedWide = 13;
constexpr int kFoldedAvx2 = 3;
constexpr int kFoldedBase = 2;

typedef void (*RunFn)(FirKernel&, const float*, float*);

#if VX_X86_CLONES
__attribute__((target("arch=x86-64-v4"))) void runWide(FirKernel& k, const float* x, float* y)
{
    runKernel<kMaxWide, kTwoRowsWide, kFoldedWide, true>(k, x, y, runWide);
}

__attribute__((target("arch=x86-64-v3"))) void runAvx2(FirKernel& k, const float* x, float* y)
{
    runKernel<kMaxAvx2, kTwoRowsAvx2, kFoldedAvx2, true>(k, x, y, runAvx2);
}
#endif

void runBase(FirKernel& k, const float* x, float* y)
{
    runKernel<kMaxBase, kTwoRowsBase, kFoldedBase, false>(k, x, y, runBase);
}

RunFn pick()
{
#if VX_X86_CLONES
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4"))
        return runWide;
    if (__builtin_cpu_supports("x86-64-v3"))
        return runAvx2;
#endif
    return runBase;
}

// Time in multiply-adds of vectors, as the AVX2 tiles take it. Every sum of a tile is one chain
// of dependent multiply-adds: with fewer than eight sums their latency, not the multiply-adds,
// sets the pace, so a small tile costs as much as one of eight vectors.
long tilesCost(int vectors, int most)
{
    const int tiles = (vectors + most - 1) / most;
    long cost = 0;
    int done = 0;
    for (int k = 0; k < tiles; ++k) {
        const int size = (vectors - done) / (tiles - k);
        cost += std::max(size, 8);
        done += size;
    }
    return cost;
}

// Tiles of two rows take a tenth longer per product than those of four (as measured): they
// only pay where they make fewer, fuller tiles.
long directCost(int L, int n, int rows)
{
    const long padded = roundUp(L, rows * kLanes);
    if (rows == 2)
        return padded * tilesCost(vectorsFor(n), kTwoRowsAvx2) * 11 / 10;
    return padded * tilesCost(vectorsFor(n), kMaxAvx2);
}

// The correlations of the phases take the best of their forms; the two-phase form also pays
// for its phase lines and the combination of its outputs, about eight products per vector (as
// measured: one split pays from about 200 taps on, a second one only from about 1000).
long bestCost(int L, int n);

long splitCost(int L, int n)
{
    const int half = (n + 1) / 2, halfTaps = (L + 1) / 2;
    return bestCost(halfTaps, n / 2 + 1) + bestCost(halfTaps, half) + bestCost(halfTaps, n / 2)
        + 8L * (3 * vectorsFor(half + halfTaps) + 2 * vectorsFor(n));
}

long bestCost(int L, int n)
{
    const long direct = std::min(directCost(L, n, kGroups), directCost(L, n, 2));
    return n >= 2 * kLanes ? std::min(direct, splitCost(L, n)) : direct;
}

// Symmetric taps fold from 33 taps on (shorter ones keep their direct order), where the padded
// first half does not reach back past the line's start.
bool foldable(const float* g, int L)
{
    if (L <= kTapBlock || roundUp((L + 1) / 2, kTapBlock) > L)
        return false;
    for (int k = 0; k < L / 2; ++k)
        if (!(g[k] == g[L - 1 - k]))
            return false;
    return true;
}

// Whether symmetric taps fold on this processor. Not where AVX2 is the widest vector unit: each
// folded product needs an input vector of its own (most of them across a cache line) and the
// tiles hold only three sums, so they ran 15 to 25 % slower than the direct sums (as measured
// from 33 to 829 taps). Without fused multiply-adds folding halves the multiplications and
// pays (about 1.2 to 1.9 times as fast, as measured); AVX-512 keeps its wider folded tiles.
bool& foldsSymmetricTaps()
{
#if VX_X86_CLONES
    static bool folds = pick() != runAvx2;
#else
    static bool folds = true;
#endif
    return folds;
}

} // namespace

void FirKernel::prepare(const float* g, int L, int n)
{
    prepare(g, L, n, false);
}

// The kernel of a filter sums its outputs directly in four rows (their order the same on every
// processor); the correlations of its phases (`inner`) take the fastest form.
void FirKernel::prepare(const float* g, int L, int n, bool inner)
{
    taps = std::max(L, 1);
    outputs = std::max(n, 0);
    const int half = (outputs + 1) / 2;
    const int halfTaps = (taps + 1) / 2;
    const int scratchSize = 32 * kLanes;
    scratch.assign(scratchSize, 0.0f);
    const long fourRows = directCost(taps, outputs, kGroups);
    const long twoRows = inner ? directCost(taps, outputs, 2) : fourRows;
    split = outputs >= 2 * kLanes && splitCost(taps, outputs) < std::min(fourRows, twoRows);
    folded = !split && foldsSymmetricTaps() && foldable(g, taps);
    rows = twoRows < fourRows ? 2 : kGroups;
    if (folded) {
        paddedTaps = roundUp(halfTaps, kTapBlock);
        std::vector<float> first(static_cast<std::size_t>(paddedTaps), 0.0f);
        std::copy(g, g + taps / 2, first.begin());
        if (taps % 2)
            first[static_cast<std::size_t>(taps / 2)] = 0.5f * g[taps / 2];
        storeTaps(direct, first);
        // Forward reads end before the last output plus the padded taps, backward ones before
        // the last output plus L.
        lineLength = vectorsFor(outputs) * kLanes + std::max(paddedTaps, taps);
        phaseLength = 0;
        parts.clear();
        evenLine.clear(), oddLine.clear(), sumLine.clear();
        evenOut.clear(), oddOut.clear(), sumOut.clear();
        return;
    }
    if (!split) {
        paddedTaps = roundUp(taps, rows * kLanes);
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
    parts[0].prepare(even.data(), halfTaps, whole(outputs / 2 + 1), true);
    parts[1].prepare(odd.data(), taps / 2, whole(half), true);
    parts[2].prepare(sum.data(), halfTaps, whole(outputs / 2), true);
    phaseLength = 0;
    for (const FirKernel& part : parts)
        phaseLength = std::max(phaseLength, roundUp(part.lineSize(), kLanes));
    lineLength = 2 * phaseLength + 2 * kLanes + 2;
    for (std::vector<float>* v : {&evenLine, &oddLine, &sumLine})
        v->assign(static_cast<std::size_t>(phaseLength + kLanes), 0.0f);
    for (std::vector<float>* v : {&evenOut, &oddOut, &sumOut})
        v->assign(static_cast<std::size_t>(whole(half + 1)), 0.0f);
}

// A loop of its own, not the library's copy: whole vectors, which the stores of a caller that
// has just written `from` can hand on directly.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) VX_VECTOR_CLONES_AVX2 void
copyFloats(const float* __restrict from, int n, float* __restrict to)
{
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Vec v;
        std::memcpy(&v, from + i, sizeof v);
        std::memcpy(to + i, &v, sizeof v);
    }
    for (; i < n; ++i)
        to[i] = from[i];
}

VX_VECTOR_CLONES_AVX2 void widenFloats(const float* __restrict from, int n, double* __restrict to)
{
    typedef double Wide __attribute__((vector_size(64))); // eight doubles
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const Wide w = __builtin_convertvector(load(from + i), Wide);
        std::memcpy(to + i, &w, sizeof w);
    }
    for (; i < n; ++i)
        to[i] = from[i];
}

VX_VECTOR_CLONES_AVX2 void fillWith(float* p, int n, float v)
{
    for (int i = 0; i < n; ++i)
        p[i] = v;
}

VX_VECTOR_CLONES_AVX2 bool allEqual(const float* p, int n, float v)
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
