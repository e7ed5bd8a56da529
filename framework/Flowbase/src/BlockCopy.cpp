#include "ConnectorLogic.h"

#include <vectorclones/VectorClones.h>

#include <cstring>

namespace flowbase::detail {

namespace {
typedef float Vec __attribute__((vector_size(32))); // eight floats
constexpr std::size_t kLanes = 8;

__attribute__((always_inline)) inline void copyVec(const float* from, float* to)
{
    Vec v;
    std::memcpy(&v, from, sizeof v);
    std::memcpy(to, &v, sizeof v);
}

// Vector k of each stream.
template <std::size_t Streams>
__attribute__((always_inline)) inline void copyVecs(float* const* to, const float* const* from, std::size_t k)
{
    for (std::size_t s = 0; s < Streams; ++s)
        copyVec(from[s] + k * kLanes, to[s] + k * kLanes);
}

// Up to 16 whole vectors of each stream, falling through from the last one to the first: one
// jump in place of a loop's steps for the columns of a cycle (a hundred samples or so).
template <std::size_t Streams>
__attribute__((always_inline)) inline void copyVectors(float* const* to, const float* const* from, std::size_t n)
{
    switch (n) {
    case 16: copyVecs<Streams>(to, from, 15); [[fallthrough]];
    case 15: copyVecs<Streams>(to, from, 14); [[fallthrough]];
    case 14: copyVecs<Streams>(to, from, 13); [[fallthrough]];
    case 13: copyVecs<Streams>(to, from, 12); [[fallthrough]];
    case 12: copyVecs<Streams>(to, from, 11); [[fallthrough]];
    case 11: copyVecs<Streams>(to, from, 10); [[fallthrough]];
    case 10: copyVecs<Streams>(to, from, 9); [[fallthrough]];
    case 9: copyVecs<Streams>(to, from, 8); [[fallthrough]];
    case 8: copyVecs<Streams>(to, from, 7); [[fallthrough]];
    case 7: copyVecs<Streams>(to, from, 6); [[fallthrough]];
    case 6: copyVecs<Streams>(to, from, 5); [[fallthrough]];
    case 5: copyVecs<Streams>(to, from, 4); [[fallthrough]];
    case 4: copyVecs<Streams>(to, from, 3); [[fallthrough]];
    case 3: copyVecs<Streams>(to, from, 2); [[fallthrough]];
    case 2: copyVecs<Streams>(to, from, 1); [[fallthrough]];
    case 1: copyVecs<Streams>(to, from, 0); [[fallthrough]];
    default: break;
    }
}

// One column of rows >= kLanes floats in each stream (each from and to places of its own): four
// vectors at a time down to the last 16 or fewer, those, and a last vector that ends with the
// column (it may write again what the vectors before it wrote, with the same values).
template <std::size_t Streams>
__attribute__((always_inline)) inline void copyColumn(float* const* to, const float* const* from, std::size_t rows)
{
    float* t[Streams];
    const float* f[Streams];
    for (std::size_t s = 0; s < Streams; ++s) {
        t[s] = to[s];
        f[s] = from[s];
    }
    std::size_t left = rows;
    for (; left > 16 * kLanes; left -= 4 * kLanes) {
        for (std::size_t s = 0; s < Streams; ++s) {
            copyVec(f[s], t[s]);
            copyVec(f[s] + kLanes, t[s] + kLanes);
            copyVec(f[s] + 2 * kLanes, t[s] + 2 * kLanes);
            copyVec(f[s] + 3 * kLanes, t[s] + 3 * kLanes);
            t[s] += 4 * kLanes;
            f[s] += 4 * kLanes;
        }
    }
    copyVectors<Streams>(t, f, left / kLanes);
    if (left % kLanes != 0)
        for (std::size_t s = 0; s < Streams; ++s)
            copyVec(from[s] + rows - kLanes, to[s] + rows - kLanes);
}
} // namespace

// A column of a cycle (about a hundred samples) costs a fraction of a library call's set-up.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) VX_VECTOR_CLONES_AVX2 void
copyColumns(float* to, std::size_t toRows, const float* from, std::size_t rows, std::size_t cols)
{
    if (rows < kLanes) {
        for (std::size_t c = 0; c < cols; ++c, to += toRows, from += rows)
            for (std::size_t i = 0; i < rows; ++i)
                to[i] = from[i];
        return;
    }
    for (std::size_t c = 0; c < cols; ++c, to += toRows, from += rows) {
        float* const t[] = {to};
        const float* const f[] = {from};
        copyColumn<1>(t, f, rows);
    }
}

__attribute__((optimize("no-tree-loop-distribute-patterns"))) VX_VECTOR_CLONES_AVX2 void
copyColumnPairs(float* to, float* to2, std::size_t toRows, const float* from, const float* from2, std::size_t rows,
                std::size_t cols)
{
    if (rows < kLanes) {
        for (std::size_t c = 0; c < cols; ++c, to += toRows, to2 += toRows, from += rows, from2 += rows)
            for (std::size_t i = 0; i < rows; ++i) {
                to[i] = from[i];
                to2[i] = from2[i];
            }
        return;
    }
    for (std::size_t c = 0; c < cols; ++c, to += toRows, to2 += toRows, from += rows, from2 += rows) {
        float* const t[] = {to, to2};
        const float* const f[] = {from, from2};
        copyColumn<2>(t, f, rows);
    }
}

VX_VECTOR_CLONES_AVX2 void fillFloats(float* to, std::size_t n, float value)
{
    Vec v;
    for (std::size_t l = 0; l < kLanes; ++l)
        v[l] = value;
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        std::memcpy(to + i, &v, sizeof v);
    for (; i < n; ++i)
        to[i] = value;
}

} // namespace flowbase::detail
