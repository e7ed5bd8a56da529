#pragma once

#include <flowbase/api.h>

#include <cstddef>
#include <new>
#include <vector>

namespace flowbase {

// Storage on 64-byte boundaries (whole vectors of the kernel, also in copies).
template <typename T>
struct VectorAllocator {
    using value_type = T;
    VectorAllocator() = default;
    template <typename U>
    VectorAllocator(const VectorAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(64)); }
    template <typename U>
    bool operator==(const VectorAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const VectorAllocator<U>&) const noexcept { return false; }
};
using AlignedFloats = std::vector<float, VectorAllocator<float>>;

// The n outputs of a block, y[i] = sum over m < L of g[m] * x[i + m], prepared once for the
// taps and the block length. x is a line of lineSize() values: the n + L - 1 of the signal,
// then zeros. Long filters run as three half-length correlations of the line's even and odd
// samples (3/4 of the products; the outputs within single-precision rounding of the direct
// sums), or, with symmetric taps unless AVX2 is the widest vector unit, folded (half the
// products, each after the sum of the two inputs its tap meets; also within rounding); short
// ones directly, every output summed in the same order on every processor with fused
// multiply-adds. The processor's widest suitable vector unit is picked at run time.
class FLOWBASE_API FirKernel
{
public:
    void prepare(const float* g, int L, int n);
    int lineSize() const { return lineLength; }
    void run(const float* x, float* y);

private:
    void prepare(const float* g, int L, int n, bool inner);

    int taps = 0;
    int outputs = 0;
    int lineLength = 0;
    bool split = false;
    bool folded = false; // symmetric taps, the first half stored (the middle one halved)
    int rows = 4;        // of the direct form's tiles: 4, or 2 in a correlation of the phases
    int paddedTaps = 0;  // taps of the direct or folded form, a multiple of the tap block
    int phaseLength = 0; // values of each phase line
    AlignedFloats direct;                     // g, zero-padded, each tap as a vector
    std::vector<FirKernel> parts;             // the correlations of the phases, each of half the taps
    std::vector<float> evenLine, oddLine, sumLine; // x[2j], x[2j+1], x[2j+1] + x[2j+2]; a vector spare
    std::vector<float> evenOut, oddOut, sumOut;
    std::vector<float> scratch; // the last tile of outputs

    template <int kMax, int kMaxTwoRows, int kFoldedMax, bool kPinned>
    friend void runKernel(FirKernel& k, const float* x, float* y, void (*self)(FirKernel&, const float*, float*));
};

// Copies n values (the two ranges apart), in vectors of eight.
FLOWBASE_API void copyFloats(const float* from, int n, float* to);

// Converts n floats to doubles (the two ranges apart), in vectors of eight.
FLOWBASE_API void widenFloats(const float* from, int n, double* to);

// Sets the n values at p to v.
FLOWBASE_API void fillWith(float* p, int n, float v);

// Whether all n values at p are v.
FLOWBASE_API bool allEqual(const float* p, int n, float v);

} // namespace flowbase
