#include "ConnectorLogic.h"

#include <vectorclones/VectorClones.h>

#include <cstring>

namespace flowbase::detail {

namespace {
typedef float Vec __attribute__((vector_size(32))); // eight floats
constexpr std::size_t kLanes = 8;

inline void copyVec(const float* from, float* to)
{
    Vec v;
    std::memcpy(&v, from, sizeof v);
    std::memcpy(to, &v, sizeof v);
}
} // namespace

// Whole vectors, four at a time: a column of a cycle (about a hundred samples) costs a fraction
// of a library call's set-up.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) VX_VECTOR_CLONES_AVX2 void
copyColumns(float* to, std::size_t toRows, const float* from, std::size_t rows, std::size_t cols)
{
    for (std::size_t c = 0; c < cols; ++c, to += toRows, from += rows) {
        std::size_t i = 0;
        for (; i + 4 * kLanes <= rows; i += 4 * kLanes) {
            Vec a, b, d, e;
            std::memcpy(&a, from + i, sizeof a);
            std::memcpy(&b, from + i + kLanes, sizeof b);
            std::memcpy(&d, from + i + 2 * kLanes, sizeof d);
            std::memcpy(&e, from + i + 3 * kLanes, sizeof e);
            std::memcpy(to + i, &a, sizeof a);
            std::memcpy(to + i + kLanes, &b, sizeof b);
            std::memcpy(to + i + 2 * kLanes, &d, sizeof d);
            std::memcpy(to + i + 3 * kLanes, &e, sizeof e);
        }
        for (; i + kLanes <= rows; i += kLanes)
            copyVec(from + i, to + i);
        for (; i < rows; ++i)
            to[i] = from[i];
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
