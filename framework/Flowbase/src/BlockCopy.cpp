#include "ConnectorLogic.h"

#include <vectorclones/VectorClones.h>

#include <cstring>

namespace flowbase::detail {

namespace {
typedef float Vec __attribute__((vector_size(32))); // eight floats
constexpr std::size_t kLanes = 8;

inline Vec loadVec(const float* from)
{
    Vec v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

inline void storeVec(float* to, Vec v)
{
    std::memcpy(to, &v, sizeof v);
}

// One column of rows >= kLanes floats: whole vectors, four at a time, and a last vector that
// ends with the column (it may write again what the vectors before it wrote, with the same values).
inline void copyColumn(float* to, const float* from, std::size_t rows)
{
    std::size_t i = 0;
    for (; i + 4 * kLanes <= rows; i += 4 * kLanes) {
        const Vec a = loadVec(from + i);
        const Vec b = loadVec(from + i + kLanes);
        const Vec d = loadVec(from + i + 2 * kLanes);
        const Vec e = loadVec(from + i + 3 * kLanes);
        storeVec(to + i, a);
        storeVec(to + i + kLanes, b);
        storeVec(to + i + 2 * kLanes, d);
        storeVec(to + i + 3 * kLanes, e);
    }
    for (; i + kLanes <= rows; i += kLanes)
        storeVec(to + i, loadVec(from + i));
    if (i < rows)
        storeVec(to + rows - kLanes, loadVec(from + rows - kLanes));
}

// The same for two columns at once, each from and to places of its own.
inline void copyColumnTwice(float* to, float* to2, const float* from, const float* from2, std::size_t rows)
{
    std::size_t i = 0;
    for (; i + 4 * kLanes <= rows; i += 4 * kLanes) {
        const Vec a0 = loadVec(from + i);
        const Vec a1 = loadVec(from + i + kLanes);
        const Vec a2 = loadVec(from + i + 2 * kLanes);
        const Vec a3 = loadVec(from + i + 3 * kLanes);
        const Vec b0 = loadVec(from2 + i);
        const Vec b1 = loadVec(from2 + i + kLanes);
        const Vec b2 = loadVec(from2 + i + 2 * kLanes);
        const Vec b3 = loadVec(from2 + i + 3 * kLanes);
        storeVec(to + i, a0);
        storeVec(to + i + kLanes, a1);
        storeVec(to + i + 2 * kLanes, a2);
        storeVec(to + i + 3 * kLanes, a3);
        storeVec(to2 + i, b0);
        storeVec(to2 + i + kLanes, b1);
        storeVec(to2 + i + 2 * kLanes, b2);
        storeVec(to2 + i + 3 * kLanes, b3);
    }
    for (; i + kLanes <= rows; i += kLanes) {
        storeVec(to + i, loadVec(from + i));
        storeVec(to2 + i, loadVec(from2 + i));
    }
    if (i < rows) {
        const std::size_t last = rows - kLanes;
        const Vec a = loadVec(from + last);
        const Vec d = loadVec(from2 + last);
        storeVec(to + last, a);
        storeVec(to2 + last, d);
    }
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
    for (std::size_t c = 0; c < cols; ++c, to += toRows, from += rows)
        copyColumn(to, from, rows);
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
    for (std::size_t c = 0; c < cols; ++c, to += toRows, to2 += toRows, from += rows, from2 += rows)
        copyColumnTwice(to, to2, from, from2, rows);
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
