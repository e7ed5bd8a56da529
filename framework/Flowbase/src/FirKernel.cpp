#include "FirKernel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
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
constexpr int kTileOutputs = 6 * kLanes;  // the large tile (six chains of sums in registers)
constexpr int kSmallOutputs = 2 * kLanes; // the tiles after the last large one

// kTile * 8 outputs from i on; taps in blocks of kGroups * 8. Input vector q (at x + i + m0 + m + 8q) serves tap m0 + m + 8r of
// output vector q - r, so each load feeds up to four multiply-adds.
template <int kTile, int kGroups>
__attribute__((always_inline)) inline void tile(const float* __restrict g, int taps, const float* __restrict x,
                                                float* __restrict y, int i)
{
    Vec acc[kTile] = {};
    for (int m0 = 0; m0 < taps; m0 += kGroups * kLanes) {
        for (int m = 0; m < kLanes; ++m) {
            Vec in[kTile + kGroups - 1];
            for (int q = 0; q < kTile + kGroups - 1; ++q)
                in[q] = load(x + i + m0 + m + kLanes * q);
            for (int r = 0; r < kGroups; ++r) {
                const float tap = g[m0 + m + kLanes * r];
                const Vec t = {tap, tap, tap, tap, tap, tap, tap, tap};
                for (int u = 0; u < kTile; ++u)
                    acc[u] += t * in[u + r];
            }
        }
    }
    std::memcpy(y + i, acc, sizeof acc);
}

} // namespace

VX_VECTOR_CLONES
void correlateBlock(const float* __restrict g, int L, const float* __restrict x, float* __restrict y, int n)
{
    if (n <= 0)
        return;
    // Taps padded with zeros to whole blocks, the input with zeros behind it, whole tiles of
    // outputs: every read stays inside these buffers.
    const int tapBlock = 4 * kLanes;
    thread_local std::vector<float> taps, input, output;
    const int paddedTaps = (L + tapBlock - 1) / tapBlock * tapBlock;
    const int paddedOutputs = (n + kSmallOutputs - 1) / kSmallOutputs * kSmallOutputs;
    const std::size_t inputSize = static_cast<std::size_t>(paddedOutputs + paddedTaps + 2 * kTileOutputs);
    taps.assign(static_cast<std::size_t>(paddedTaps), 0.0f);
    std::copy(g, g + L, taps.begin());
    if (input.size() < inputSize)
        input.resize(inputSize);
    std::copy(x, x + n + L - 1, input.begin());
    std::fill(input.begin() + (n + L - 1), input.begin() + static_cast<long>(inputSize), 0.0f);
    if (output.size() < static_cast<std::size_t>(paddedOutputs))
        output.resize(static_cast<std::size_t>(paddedOutputs));
    int i = 0;
    for (; i + kTileOutputs <= paddedOutputs; i += kTileOutputs)
        tile<6, 4>(taps.data(), paddedTaps, input.data(), output.data(), i);
    for (; i < paddedOutputs; i += kSmallOutputs)
        tile<2, 4>(taps.data(), paddedTaps, input.data(), output.data(), i);
    std::copy(output.begin(), output.begin() + n, y);
}

} // namespace flowbase
