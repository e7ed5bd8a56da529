#include <ampliband/FIRfilter.h>

#include <vectorclones/VectorClones.h>

#include <QDebug>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The vectors never cross a call: every helper taking or giving one is inlined into a function
// built for one instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

// Four doubles: one register from AVX2 on. Wider generic vectors are split by the compiler on
// AVX2 and spill their accumulators to the stack (a tenth of the speed).
typedef double Vec __attribute__((vector_size(32)));
constexpr int kLanes = 4;

__attribute__((always_inline)) inline Vec load(const double* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Outputs [i, i + 4 kVectors) of y[i] = sum over m <= order of g[m] * x[i - m], x[i - m] at
// line[order + i - m], the sums in registers, each in the order of m.
template <int kVectors>
__attribute__((always_inline)) inline void tile(const double* __restrict g, int order, const double* __restrict line,
                                                double* __restrict y, int i)
{
    Vec s[kVectors] = {};
    for (int m = 0; m <= order; ++m) {
        const double gm = g[m];
        const double* a = line + order + i - m;
#pragma GCC unroll 8
        for (int q = 0; q < kVectors; ++q)
            s[q] += gm * load(a + kLanes * q);
    }
    std::memcpy(y + i, s, sizeof s);
}

// One output, summed as the tiles sum it (folded: as foldedLine() sums it).
template <bool kFolded>
inline double single(const double* __restrict g, int order, const double* __restrict line, int i)
{
    double s = 0.0;
    if constexpr (kFolded) {
        const int half = (order + 1) / 2;
        for (int m = 0; m < half; ++m)
            s += g[m] * (line[order + i - m] + line[i + m]);
        if (order % 2 == 0)
            s += g[half] * line[order - half + i];
    } else {
        for (int m = 0; m <= order; ++m)
            s += g[m] * line[order + i - m];
    }
    return s;
}

// The outputs [0, n) of a line, taps not folded.
VX_VECTOR_CLONES void filterLine(const double* __restrict g, int order, const double* __restrict line,
                                 double* __restrict y, int n)
{
    int i = 0;
    for (; i + 8 * kLanes <= n; i += 8 * kLanes)
        tile<8>(g, order, line, y, i);
    for (; i + kLanes <= n; i += kLanes)
        tile<1>(g, order, line, y, i);
    for (; i < n; ++i)
        y[i] = single<false>(g, order, line, i);
}

typedef long long Lanes __attribute__((vector_size(32)));

// The folded full output in lane-major form: with S = ceil(n / 4), lane l of vector r stands for
// output l S + r, so that vector r at tap m meets lanes[order + r - m] and lanes[r + m], whole
// vectors at aligned places. The vector lanes[r + m] that output vector u needs at tap m is the
// one vector u - 1 needs at tap m + 1: kept in registers, one load per tap serves kTile vectors.
constexpr int kTile = 7; // accumulators: seven keep the adds' latency covered and fit the registers

// Lane-major copy of a line of length `length`: lanes[t] lane l = line[t + l S], zero past the
// line; `count` vectors.
__attribute__((always_inline)) inline void toLanes(const double* __restrict line, int length, int span, double* __restrict lanes,
                                                   int count)
{
    int t = 0;
    for (; t + 4 <= count && t + 3 * span + 4 <= length; t += 4) {
        const Vec q0 = load(line + t), q1 = load(line + t + span), q2 = load(line + t + 2 * span),
                  q3 = load(line + t + 3 * span);
        const Vec t0 = __builtin_shuffle(q0, q1, Lanes{0, 4, 2, 6}), t1 = __builtin_shuffle(q0, q1, Lanes{1, 5, 3, 7});
        const Vec t2 = __builtin_shuffle(q2, q3, Lanes{0, 4, 2, 6}), t3 = __builtin_shuffle(q2, q3, Lanes{1, 5, 3, 7});
        const Vec v0 = __builtin_shuffle(t0, t2, Lanes{0, 1, 4, 5}), v1 = __builtin_shuffle(t1, t3, Lanes{0, 1, 4, 5});
        const Vec v2 = __builtin_shuffle(t0, t2, Lanes{2, 3, 6, 7}), v3 = __builtin_shuffle(t1, t3, Lanes{2, 3, 6, 7});
        std::memcpy(lanes + kLanes * t, &v0, sizeof v0);
        std::memcpy(lanes + kLanes * (t + 1), &v1, sizeof v1);
        std::memcpy(lanes + kLanes * (t + 2), &v2, sizeof v2);
        std::memcpy(lanes + kLanes * (t + 3), &v3, sizeof v3);
    }
    for (; t < count; ++t)
        for (int l = 0; l < kLanes; ++l) {
            const int k = t + l * span;
            lanes[kLanes * t + l] = k < length ? line[k] : 0.0;
        }
}

// Tap m of a tile: b[(u + P) % kTile] holds lanes[r0 + u + m]; the slot of vector 0 takes the
// vector of tap m + 1 for the last one. The empty asm hides that a's vectors recur at later taps,
// so that they stay memory operands instead of crowding out the accumulators.
template <int P>
__attribute__((always_inline)) inline void lanesTap(Vec (&s)[kTile], Vec (&b)[kTile], const double* above,
                                                    const double* below, double gm, int m)
{
    const double* a = above - kLanes * m;
    asm("" : "+r"(a));
#pragma GCC unroll 8
    for (int u = 0; u < kTile; ++u)
        s[u] += gm * (load(a + kLanes * u) + b[(u + P) % kTile]);
    b[P] = load(below + kLanes * (kTile + m));
}

template <int... P>
__attribute__((always_inline)) inline void lanesTaps(Vec (&s)[kTile], Vec (&b)[kTile], const double* above,
                                                     const double* below, const double* g, int m,
                                                     std::integer_sequence<int, P...>)
{
    (lanesTap<P>(s, b, above, below, g[m + P], m + P), ...);
}

// The number of doubles foldedLine() needs as scratch for n outputs.
size_t foldedScratch(int order, int n)
{
    const size_t span = (static_cast<size_t>(n) + kLanes - 1) / kLanes;
    const size_t rows = (span + kTile - 1) / kTile * kTile;
    return kLanes * (static_cast<size_t>(order) + 2 * rows + kTile);
}

// The folded outputs [0, n) of a line, each summed as single<true> sums it; scratch: 32-byte
// aligned, foldedScratch() doubles.
VX_VECTOR_CLONES void foldedLine(const double* __restrict g, int order, const double* __restrict line,
                                 double* __restrict y, int n, double* __restrict scratch)
{
    const int half = (order + 1) / 2;
    const int span = (n + kLanes - 1) / kLanes;
    const int rows = (span + kTile - 1) / kTile * kTile;
    const int count = order + rows + kTile;
    double* lanes = scratch;
    double* sums = scratch + kLanes * count;
    toLanes(line, order + n, span, lanes, count);
    for (int r0 = 0; r0 < rows; r0 += kTile) {
        Vec s[kTile] = {};
        const double* above = lanes + kLanes * (order + r0);
        const double* below = lanes + kLanes * r0;
        Vec b[kTile];
#pragma GCC unroll 8
        for (int u = 0; u < kTile; ++u)
            b[u] = load(below + kLanes * u);
        int m = 0;
        for (; m + kTile <= half; m += kTile)
            lanesTaps(s, b, above, below, g, m, std::make_integer_sequence<int, kTile>());
        // The remaining taps shift the window instead (a rotation of its own here costs registers).
        for (; m < half; ++m) {
            const double* a = above - kLanes * m;
            asm("" : "+r"(a));
            const double gm = g[m];
#pragma GCC unroll 8
            for (int u = 0; u < kTile; ++u)
                s[u] += gm * (load(a + kLanes * u) + b[u]);
#pragma GCC unroll 8
            for (int u = 0; u + 1 < kTile; ++u)
                b[u] = b[u + 1];
            b[kTile - 1] = load(below + kLanes * (kTile + m));
        }
        if (order % 2 == 0) {
            const double gm = g[half];
            const double* c = lanes + kLanes * (order - half + r0);
#pragma GCC unroll 8
            for (int u = 0; u < kTile; ++u)
                s[u] += gm * load(c + kLanes * u);
        }
#pragma GCC unroll 8
        for (int u = 0; u < kTile; ++u)
            std::memcpy(sums + kLanes * (r0 + u), &s[u], sizeof(Vec));
    }
    // Back to the order of the outputs: four rows at a time transposed, the rest one by one.
    int r = 0;
    for (; r + 4 <= span && 3 * span + r + 4 <= n; r += 4) {
        const Vec q0 = load(sums + kLanes * r), q1 = load(sums + kLanes * (r + 1)), q2 = load(sums + kLanes * (r + 2)),
                  q3 = load(sums + kLanes * (r + 3));
        const Vec t0 = __builtin_shuffle(q0, q1, Lanes{0, 4, 2, 6}), t1 = __builtin_shuffle(q0, q1, Lanes{1, 5, 3, 7});
        const Vec t2 = __builtin_shuffle(q2, q3, Lanes{0, 4, 2, 6}), t3 = __builtin_shuffle(q2, q3, Lanes{1, 5, 3, 7});
        const Vec v0 = __builtin_shuffle(t0, t2, Lanes{0, 1, 4, 5}), v1 = __builtin_shuffle(t1, t3, Lanes{0, 1, 4, 5});
        const Vec v2 = __builtin_shuffle(t0, t2, Lanes{2, 3, 6, 7}), v3 = __builtin_shuffle(t1, t3, Lanes{2, 3, 6, 7});
        std::memcpy(y + r, &v0, sizeof v0);
        std::memcpy(y + span + r, &v1, sizeof v1);
        std::memcpy(y + 2 * span + r, &v2, sizeof v2);
        std::memcpy(y + 3 * span + r, &v3, sizeof v3);
    }
    for (int l = 0; l < kLanes; ++l)
        for (int q = r; q < span && l * span + q < n; ++q)
            y[l * span + q] = sums[kLanes * q + l];
}

typedef double Quad __attribute__((vector_size(32))); // four doubles
typedef long long QuadLanes __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Quad loadQuad(const double* p)
{
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The folded outputs at the four positions at[0, 4), output k in lane k, each summed as
// single<true> sums it: the pair sums of four taps are loaded per output (four contiguous
// samples from each end) and turned into one vector per tap, lanes the outputs.
__attribute__((always_inline)) inline Quad foldedFour(const double* __restrict g, int order,
                                                     const double* __restrict line, const int* __restrict at)
{
    const int half = (order + 1) / 2;
    // Output k meets line[order + at[k] - m] and line[at[k] + m] at tap m.
    const double *a0 = line + order + at[0], *a1 = line + order + at[1], *a2 = line + order + at[2],
                 *a3 = line + order + at[3];
    const double *b0 = line + at[0], *b1 = line + at[1], *b2 = line + at[2], *b3 = line + at[3];
    const QuadLanes reversed = {3, 2, 1, 0};
    const auto pairs = [&](const double* a, const double* b, int m) {
        return __builtin_shuffle(loadQuad(a - m - 3), reversed) + loadQuad(b + m);
    };
    Quad s = {};
    int m = 0;
    for (; m + 4 <= half; m += 4) {
        const Quad p0 = pairs(a0, b0, m), p1 = pairs(a1, b1, m), p2 = pairs(a2, b2, m), p3 = pairs(a3, b3, m);
        const Quad u0 = __builtin_shuffle(p0, p1, QuadLanes{0, 4, 2, 6});
        const Quad u1 = __builtin_shuffle(p0, p1, QuadLanes{1, 5, 3, 7});
        const Quad u2 = __builtin_shuffle(p2, p3, QuadLanes{0, 4, 2, 6});
        const Quad u3 = __builtin_shuffle(p2, p3, QuadLanes{1, 5, 3, 7});
        s += g[m] * __builtin_shuffle(u0, u2, QuadLanes{0, 1, 4, 5});
        s += g[m + 1] * __builtin_shuffle(u1, u3, QuadLanes{0, 1, 4, 5});
        s += g[m + 2] * __builtin_shuffle(u0, u2, QuadLanes{2, 3, 6, 7});
        s += g[m + 3] * __builtin_shuffle(u1, u3, QuadLanes{2, 3, 6, 7});
    }
    for (; m < half; ++m)
        s += g[m] * Quad{a0[-m] + b0[m], a1[-m] + b1[m], a2[-m] + b2[m], a3[-m] + b3[m]};
    if (order % 2 == 0) {
        const double* c = line + order - half;
        s += g[half] * Quad{c[at[0]], c[at[1]], c[at[2]], c[at[3]]};
    }
    return s;
}

// Outputs at positions at[0, count) of a line, each as single<kFolded> sums it; four at a time
// so that their sums proceed side by side.
template <bool kFolded>
VX_VECTOR_CLONES void filterAt(const double* __restrict g, int order, const double* __restrict line,
                               const int* __restrict at, int count, double* __restrict y)
{
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        if constexpr (kFolded) {
            const Quad s = foldedFour(g, order, line, at + k);
            std::memcpy(y + k, &s, sizeof s);
        } else {
            const int i0 = at[k], i1 = at[k + 1], i2 = at[k + 2], i3 = at[k + 3];
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (int m = 0; m <= order; ++m) {
                const double gm = g[m];
                s0 += gm * line[order + i0 - m];
                s1 += gm * line[order + i1 - m];
                s2 += gm * line[order + i2 - m];
                s3 += gm * line[order + i3 - m];
            }
            y[k] = s0;
            y[k + 1] = s1;
            y[k + 2] = s2;
            y[k + 3] = s3;
        }
    }
    for (; k < count; ++k)
        y[k] = single<kFolded>(g, order, line, at[k]);
}

} // namespace

FIRfilter::FIRfilter() = default;

FIRfilter::~FIRfilter() = default;

int FIRfilter::init(const double* coeffs, int numTaps, int blockLen, int channels, const int* inputStrides,
                    const int* outputStrides)
{
    cleanUp();
    if (coeffs == nullptr || numTaps < 1 || blockLen < 1 || channels < 0) {
        qCritical().nospace() << "FIRfilter::init(): invalid configuration (" << numTaps << " taps, block length "
                              << blockLen << ", " << channels << " channels).";
        return -1;
    }
    order = numTaps - 1;
    blockLength = blockLen;
    numChannels = channels;
    inputStride = inputStrides ? inputStrides[0] : 1;
    inputDistance = inputStrides ? inputStrides[1] : blockLength;
    outputStride = outputStrides ? outputStrides[0] : 1;
    outputDistance = outputStrides ? outputStrides[1] : blockLength;
    if (inputStride < 1 || outputStride < 1) {
        qCritical().nospace() << "FIRfilter::init(): invalid strides (" << inputStride << ", " << outputStride << ").";
        return -1;
    }
    symmetric = true;
    for (int m = 0; m < numTaps / 2 && symmetric; ++m)
        symmetric = coeffs[m] == coeffs[order - m];
    try {
        if (symmetric) {
            coefficients.assign(coeffs, coeffs + (order + 1) / 2);
            if (order % 2 == 0)
                coefficients.push_back(coeffs[order / 2]);
        } else {
            coefficients.assign(coeffs, coeffs + numTaps);
        }
        // Room for kRoom blocks beyond the line: the line moves on by a block each cycle and is
        // copied back to the front once it reaches the end.
        constexpr size_t kRoom = 7;
        stride = static_cast<size_t>(order) + (kRoom + 1) * static_cast<size_t>(blockLength);
        offset = 0;
        lines.assign(static_cast<size_t>(numChannels) * stride, 0.0);
        gathered.assign(outputStride == 1 ? 0 : static_cast<size_t>(blockLength), 0.0);
        // Four doubles more, so that the scratch can start at a 32-byte boundary.
        scratch.assign(symmetric ? foldedScratch(order, blockLength) + 4 : 0, 0.0);
    } catch (const std::bad_alloc&) {
        cleanUp();
        qCritical() << "FIRfilter::init(): failed to allocate memory.";
        return -1;
    }
    filled = false;
    configured = true;
    return 0;
}

int FIRfilter::calculate(const double* input, double* output)
{
    if (numChannels < 1)
        return 0;
    for (int c = 0; c < numChannels; ++c) {
        double* block = blockInput(c);
        const double* in = input + static_cast<ptrdiff_t>(c) * inputDistance;
        if (inputStride == 1)
            std::memcpy(block, in, sizeof(double) * static_cast<size_t>(blockLength));
        else
            for (int i = 0; i < blockLength; ++i)
                block[i] = in[static_cast<ptrdiff_t>(i) * inputStride];
    }
    filterLines(output);
    return 0;
}

double* FIRfilter::blockInput(int channel)
{
    if (!configured || channel < 0 || channel >= numChannels)
        return nullptr;
    return lines.data() + static_cast<size_t>(channel) * stride + offset + order;
}

int FIRfilter::calculatePlaced(double* output)
{
    if (numChannels < 1)
        return 0;
    filterLines(output);
    return 0;
}

void FIRfilter::keepPlaced()
{
    if (numChannels > 0)
        filled = true;
}

const double* FIRfilter::lineData(int channel) const
{
    if (!configured || channel < 0 || channel >= numChannels)
        return nullptr;
    return lines.data() + static_cast<size_t>(channel) * stride + offset;
}

int FIRfilter::outputsAt(int channel, const int* positions, int count, double* out) const
{
    const double* line = lineData(channel);
    if (line == nullptr || count < 0 || (count > 0 && (positions == nullptr || out == nullptr)))
        return -1;
    for (int k = 0; k < count; ++k)
        if (positions[k] < 0 || positions[k] >= blockLength)
            return -1;
    if (symmetric)
        filterAt<true>(coefficients.data(), order, line, positions, count, out);
    else
        filterAt<false>(coefficients.data(), order, line, positions, count, out);
    return 0;
}

double* FIRfilter::alignedScratch()
{
    const auto at = reinterpret_cast<std::uintptr_t>(scratch.data());
    return scratch.data() + ((32 - at % 32) % 32) / sizeof(double);
}

void FIRfilter::filterLines(double* output)
{
    for (int c = 0; c < numChannels; ++c) {
        const double* line = lineData(c);
        double* out = output + static_cast<ptrdiff_t>(c) * outputDistance;
        double* direct = outputStride == 1 ? out : gathered.data();
        if (symmetric)
            foldedLine(coefficients.data(), order, line, direct, blockLength, alignedScratch());
        else
            filterLine(coefficients.data(), order, line, direct, blockLength);
        if (outputStride != 1)
            for (int i = 0; i < blockLength; ++i)
                out[static_cast<ptrdiff_t>(i) * outputStride] = direct[i];
    }
    filled = true;
}

void FIRfilter::cyclic()
{
    if (!configured || order == 0) {
        filled = false;
        return;
    }
    const size_t span = static_cast<size_t>(order) + static_cast<size_t>(blockLength);
    // The next line starts a block later; at the end of the room its history goes to the front.
    const bool back = offset + span + static_cast<size_t>(blockLength) > stride;
    for (int c = 0; c < numChannels; ++c) {
        double* line = lines.data() + static_cast<size_t>(c) * stride + offset;
        if (!filled)
            std::fill(line + order, line + span, 0.0);
        if (back)
            std::memmove(line - offset, line + blockLength, sizeof(double) * static_cast<size_t>(order));
    }
    offset = back ? 0 : offset + static_cast<size_t>(blockLength);
    filled = false;
}

void FIRfilter::cleanUp()
{
    coefficients.clear();
    lines.clear();
    lines.shrink_to_fit();
    gathered.clear();
    scratch.clear();
    scratch.shrink_to_fit();
    configured = false;
    symmetric = false;
    filled = false;
    order = blockLength = numChannels = 0;
    stride = offset = 0;
}
