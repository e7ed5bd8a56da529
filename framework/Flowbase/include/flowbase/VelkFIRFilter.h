#pragma once

#include <flowbase/VelkFilterCommon.h>
#include <flowbase/api.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace flowbase {
class FirKernel;

// A prepared filter kernel, copied whole with its owner.
class FLOWBASE_API FirKernelCopy
{
public:
    FirKernelCopy();
    FirKernelCopy(const FirKernelCopy& other);
    FirKernelCopy& operator=(const FirKernelCopy& other);
    ~FirKernelCopy();
    FirKernel& operator*() const { return *kernel; }
    FirKernel* operator->() const { return kernel.get(); }

private:
    std::unique_ptr<FirKernel> kernel;
};
} // namespace flowbase

// Finite-impulse-response filter for sample blocks, continuous across blocks (overlap-add).
// Output sample n = sum over k < L of h(k) x(n - k), input before the first block taken as 0.
// The output reliability is 1 where the moving average of the input reliability over the
// filter length exceeds 0.66, else 0.
class FLOWBASE_API VelkFIRFilter : public VelkFilterCommon
{
public:
    VelkFIRFilter() = default;
    VelkFIRFilter(const VelkFIRFilter&) = default;
    VelkFIRFilter& operator=(const VelkFIRFilter&) = default;
    ~VelkFIRFilter() override;

    // Filter type "off" passes blocks through unchanged. Throws std::logic_error on failure.
    void init(const QString& coeffFilePath, const QString& filterType, unsigned int samplesPerCycle,
              Rational::Rational<int> secondsPerCycle, unsigned int channels, bool skipReliability) override;
    // All four blocks must be samplesPerCycle x channels already.
    void calculate(const ublas_matrix_fc& input, ublas_matrix_fc& output, const ublas_matrix_fc& inputReliab,
                   ublas_matrix_fc& outputReliab) override;
    void cyclic() override;
    void cleanUp();

    std::uint32_t getLength() const { return length; }

protected:
    // Direct full convolution of one channel; throws std::logic_error unless nh + nx == ny + 1.
    static void calc_convolution(const float* h, const float* x, float* y, int nh, int nx, int ny);
    // accumulator += H * input.
    static void calc_convolution_fast(const ublas_matrix_fc& H, const ublas_matrix_fc& input, ublas_matrix_fc& accumulator);
    // (i, j) = kernel(i - j) when 0 <= i - j < L, else 0; rows L+N-1, columns N.
    static void fill_h_helper(ublas_matrix_fc& m, const float* kernel, int L, int N, int convLength);

private:
    void shiftReliab();

    struct ChannelReliab {
        bool constant; // every value of the history is `held`; the line's history is not written
        bool given;    // a block came this cycle
        float held;
    };

    std::uint32_t length = 1;
    std::uint32_t samplesPerCycle = 0;
    std::uint32_t channels = 0;
    std::uint32_t convLength = 0;
    bool enabled = true;
    bool skipReliability = false;
    std::uint32_t lineStride = 0;
    std::uint32_t lineSpan = 0;  // values of the window the kernel reads
    std::uint32_t lineStart = 0; // where the window starts in each channel's line
    bool blockGiven = false;     // calculate came this cycle
    ublas_matrix_fc h;
    flowbase::FirKernelCopy kernel;
    // Per channel (lineStride values each), from lineStart on: the last L-1 inputs, the block
    // of the cycle, zeros up to lineSpan; then room for the window to move on.
    std::vector<float> line;
    // Per channel (L-1+N values each): the last L-1 input reliabilities, then the block's.
    std::vector<float> reliabLine;
    std::vector<ChannelReliab> reliabState;
};
