#include <brevantcommon/SampleWindows.h>

#include <cstring>

#include <vectorclones/VectorClones.h>

namespace {

// The vectors never cross a call: every helper taking or giving one is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef float Floats __attribute__((vector_size(32)));   // eight floats
typedef double Doubles __attribute__((vector_size(64))); // eight doubles
constexpr std::size_t kLanes = 8;

template <bool kWeighted, bool kNegated>
__attribute__((always_inline)) inline void widen(const float* __restrict x, const float* __restrict r, std::size_t n,
                                                 double* __restrict to, double* __restrict negated)
{
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Floats v;
        std::memcpy(&v, x + i, sizeof v);
        if constexpr (kWeighted) {
            Floats w;
            std::memcpy(&w, r + i, sizeof w);
            v *= w;
        }
        const Doubles d = __builtin_convertvector(v, Doubles);
        std::memcpy(to + i, &d, sizeof d);
        if constexpr (kNegated) {
            const Doubles m = -d;
            std::memcpy(negated + i, &m, sizeof m);
        }
    }
    for (; i < n; ++i) {
        const double d = static_cast<double>(kWeighted ? x[i] * r[i] : x[i]);
        to[i] = d;
        if constexpr (kNegated)
            negated[i] = -d;
    }
}

} // namespace

VX_VECTOR_CLONES void weightedSamples(const float* x, const float* r, std::size_t n, double* to, double* negated)
{
    if (r != nullptr) {
        if (negated != nullptr)
            widen<true, true>(x, r, n, to, negated);
        else
            widen<true, false>(x, r, n, to, nullptr);
    } else if (negated != nullptr) {
        widen<false, true>(x, nullptr, n, to, negated);
    } else {
        widen<false, false>(x, nullptr, n, to, nullptr);
    }
}
