#include <ampliband/FIRfilter.h>

#include <vectorclones/VectorClones.h>

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <new>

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
// line[order + i - m], the sums in registers. Folded (symmetric taps): g holds taps 0 ..
// (order + 1) / 2 - 1 and, for an even order, the middle tap; each pair x[i - m] +
// x[i - order + m] is added before its product. Every output adds its products in the order of
// m, in whichever tile it lies.
template <int kVectors, bool kFolded>
__attribute__((always_inline)) inline void tile(const double* __restrict g, int order, const double* __restrict line,
                                                double* __restrict y, int i)
{
    Vec s[kVectors] = {};
    if constexpr (kFolded) {
        const int half = (order + 1) / 2;
        for (int m = 0; m < half; ++m) {
            const double gm = g[m];
            const double* a = line + order + i - m;
            const double* b = line + i + m;
#pragma GCC unroll 8
            for (int q = 0; q < kVectors; ++q)
                s[q] += gm * (load(a + kLanes * q) + load(b + kLanes * q));
        }
        if (order % 2 == 0) {
            const double gm = g[half];
            const double* a = line + order - half + i;
#pragma GCC unroll 8
            for (int q = 0; q < kVectors; ++q)
                s[q] += gm * load(a + kLanes * q);
        }
    } else {
        for (int m = 0; m <= order; ++m) {
            const double gm = g[m];
            const double* a = line + order + i - m;
#pragma GCC unroll 8
            for (int q = 0; q < kVectors; ++q)
                s[q] += gm * load(a + kLanes * q);
        }
    }
    std::memcpy(y + i, s, sizeof s);
}

// The same for one output.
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

template <bool kFolded>
VX_VECTOR_CLONES void filterLine(const double* __restrict g, int order, const double* __restrict line,
                                 double* __restrict y, int n)
{
    int i = 0;
    for (; i + 8 * kLanes <= n; i += 8 * kLanes)
        tile<8, kFolded>(g, order, line, y, i);
    for (; i + kLanes <= n; i += kLanes)
        tile<1, kFolded>(g, order, line, y, i);
    for (; i < n; ++i)
        y[i] = single<kFolded>(g, order, line, i);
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

void FIRfilter::filterLines(double* output)
{
    for (int c = 0; c < numChannels; ++c) {
        const double* line = lineData(c);
        double* out = output + static_cast<ptrdiff_t>(c) * outputDistance;
        double* direct = outputStride == 1 ? out : gathered.data();
        if (symmetric)
            filterLine<true>(coefficients.data(), order, line, direct, blockLength);
        else
            filterLine<false>(coefficients.data(), order, line, direct, blockLength);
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
    configured = false;
    symmetric = false;
    filled = false;
    order = blockLength = numChannels = 0;
    stride = offset = 0;
}
