#include "FirKernel.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VX_VECTOR_CLONES
#endif

namespace flowbase {

namespace {

// Outputs [i, i + W): each a sum over m in order, so any W gives the same values.
template <int W>
inline void outputs(const float* __restrict g, int L, const float* __restrict x, float* __restrict y, int i)
{
    float s[W] = {};
    for (int m = 0; m < L; ++m) {
        const float gm = g[m];
        const float* p = x + i + m;
        for (int u = 0; u < W; ++u)
            s[u] += gm * p[u];
    }
    for (int u = 0; u < W; ++u)
        y[i + u] = s[u];
}

} // namespace

VX_VECTOR_CLONES
void correlateBlock(const float* __restrict g, int L, const float* __restrict x, float* __restrict y, int n)
{
    int i = 0;
    for (; i + 64 <= n; i += 64)
        outputs<64>(g, L, x, y, i);
    for (; i + 8 <= n; i += 8)
        outputs<8>(g, L, x, y, i);
    if (i < n && n >= 8) {
        outputs<8>(g, L, x, y, n - 8); // the last eight again, with the same values
        return;
    }
    for (; i < n; ++i)
        outputs<1>(g, L, x, y, i);
}

} // namespace flowbase
