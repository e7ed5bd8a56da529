/*
 * Widens float samples to doubles, multiplying each by its weight first when r is given, and also
 * writes the negated values when negated is given. weightedSamples() is the entry: it chooses
 * between the AVX2 loops and the cloned generic ones by the processor, and either branch turns the
 * two nullable pointers into template arguments, so that no loop tests them per sample. Both
 * routes multiply in float and widen afterwards, and both take the samples left over from the
 * steps of eight one at a time.
 */
#include <brevantcommon/SampleWindows.h>

#include <cstring>

#include <vectorclones/VectorClones.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// The vectors never cross a call: every helper taking or giving one is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef float Floats __attribute__((vector_size(32)));   // eight floats
typedef double Doubles __attribute__((vector_size(64))); // eight doubles
constexpr std::size_t kLanes = 8;

// The arrays must not overlap, since __restrict lets loads and stores be reordered. r is read only
// if kWeighted and negated written only if kNegated, so an unused one may be null.
template <bool kWeighted, bool kNegated>
__attribute__((always_inline)) inline void widen(const float* __restrict x, const float* __restrict r, std::size_t n,
                                                 double* __restrict to, double* __restrict negated)
{
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Floats v;
        // memcpy loads without needing the 32-byte alignment of Floats; x may start at any float.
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
    // With n = 11 the vectors take samples 0 to 7 and this loop 8 to 10.
    for (; i < n; ++i) {
        const double d = static_cast<double>(kWeighted ? x[i] * r[i] : x[i]);
        to[i] = d;
        if constexpr (kNegated)
            negated[i] = -d;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// widen() with AVX2 for processors without AVX-512, whose clone would split the generic vectors
// of eight doubles through the stack: eight samples a step in two halves of four.
template <bool kWeighted, bool kNegated>
__attribute__((target("avx2"), always_inline)) inline void widenFourAvx2(const float* x, const float* r,
                                                                         double* to, double* negated)
{
    __m128 v = _mm_loadu_ps(x);
    if constexpr (kWeighted)
        v = _mm_mul_ps(v, _mm_loadu_ps(r));
    const __m256d d = _mm256_cvtps_pd(v);
    _mm256_storeu_pd(to, d);
    // The xor flips the sign bit alone, so 0.0 becomes -0.0; subtracting from 0.0 would leave it
    // 0.0.
    if constexpr (kNegated)
        _mm256_storeu_pd(negated, _mm256_xor_pd(d, _mm256_set1_pd(-0.0)));
}

template <bool kWeighted, bool kNegated>
__attribute__((target("avx2"))) void widenAvx2(const float* x, const float* r, std::size_t n, double* to,
                                                double* negated)
{
    std::size_t i = 0;
    // r + h and negated + h are formed only where the pointer is in use, as a nonzero offset to
    // null is undefined.
    for (; i + 8 <= n; i += 8)
        for (std::size_t h = i; h < i + 8; h += 4)
            widenFourAvx2<kWeighted, kNegated>(x + h, kWeighted ? r + h : nullptr, to + h,
                                               kNegated ? negated + h : nullptr);
    for (; i < n; ++i) {
        const double d = static_cast<double>(kWeighted ? x[i] * r[i] : x[i]);
        to[i] = d;
        if constexpr (kNegated)
            negated[i] = -d;
    }
}
#endif

VX_VECTOR_CLONES void widenCloned(const float* x, const float* r, std::size_t n, double* to, double* negated)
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

} // namespace

void weightedSamples(const float* x, const float* r, std::size_t n, double* to, double* negated)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // Static, so the processor is asked on the first call only. One with AVX-512 goes on to
    // widenCloned().
    static const bool avx2Only = __builtin_cpu_supports("avx2") && !__builtin_cpu_supports("avx512f");
    if (avx2Only) {
        if (r != nullptr) {
            if (negated != nullptr)
                widenAvx2<true, true>(x, r, n, to, negated);
            else
                widenAvx2<true, false>(x, r, n, to, nullptr);
        } else if (negated != nullptr) {
            widenAvx2<false, true>(x, nullptr, n, to, negated);
        } else {
            widenAvx2<false, false>(x, nullptr, n, to, nullptr);
        }
        return;
    }
#endif
    widenCloned(x, r, n, to, negated);
}
