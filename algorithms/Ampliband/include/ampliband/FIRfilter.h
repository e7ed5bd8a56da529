#pragma once

#include <cstddef>
#include <vector>

// One FIR filter applied block by block to several channels. Each channel keeps the last
// `order` samples of its signal, so successive blocks are filtered as one continuous signal
// per channel (zero history before the first block). Every output is the direct sum over the
// taps in double, symmetric taps folded (each pair of samples a tap meets is added first).
class FIRfilter
{
public:
    FIRfilter();
    ~FIRfilter();
    FIRfilter(const FIRfilter&) = delete;
    FIRfilter& operator=(const FIRfilter&) = delete;

    // Configures the filter (an earlier configuration is released first). inputStrides and
    // outputStrides are optional pairs {stride, distance}: the step between successive samples
    // of one channel and between the first samples of successive channels; absent: {1,
    // blockLength}. 0, or -1 (logged).
    int init(const double* coefficients, int numTaps, int blockLength, int numChannels, const int* inputStrides = nullptr,
             const int* outputStrides = nullptr);
    // Filters one block of numChannels x blockLength samples; 0.
    int calculate(const double* input, double* output);
    // Where the block's blockLength samples of a channel go when the caller writes them itself
    // (contiguous; nullptr for a channel that does not exist or before init); then
    // calculatePlaced() filters them as calculate() would.
    double* blockInput(int channel);
    int calculatePlaced(double* output);
    // The placed samples become this block's input without filtering them all; outputsAt()
    // then gives single outputs.
    void keepPlaced();
    // The outputs at the given positions of the current block of one channel, each the same
    // double as calculate() gives it; 0, or -1 for a channel or position that does not exist.
    int outputsAt(int channel, const int* positions, int count, double* out) const;
    // One channel's history (order samples) followed by the current block; nullptr for a
    // channel that does not exist.
    const double* lineData(int channel) const;
    int filterOrder() const { return order; }
    // Ends a block: its samples become the history of the next one (a block that was not
    // filtered counts as zeros).
    void cyclic();
    // Releases the buffers.
    void cleanUp();

private:
    void filterLines(double* output);
    double* alignedScratch();

    std::vector<double> coefficients; // the taps; folded: the first half, the middle tap last
    bool symmetric = false;
    bool configured = false;
    int order = 0;
    int blockLength = 0;
    int numChannels = 0;
    // Per channel stride values: from offset on the line, order samples of history, then the block.
    std::vector<double> lines;
    size_t stride = 0;
    size_t offset = 0;
    std::vector<double> gathered; // one channel's outputs before a strided output
    std::vector<double> scratch;  // the folded full output's lane-major line and sums
    bool filled = false;       // the blocks hold this cycle's input
    int inputStride = 1;
    int inputDistance = 0;
    int outputStride = 1;
    int outputDistance = 0;
};
