#pragma once

#include <mkl_orv/velk_vsl.h>

// One FIR filter applied block by block to several channels. The convolution tail of each
// block is carried into the next by overlap-add, so successive blocks are filtered as one
// continuous signal per channel (zero history before the first block).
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
    // Filters one block of numChannels x blockLength samples. 0, or -1 (logged) when a
    // convolution run fails; the channels before it keep what this call added to their state.
    int calculate(const double* input, double* output);
    // Ends a block: the tail that reaches into the next block moves to the front.
    void cyclic();
    // Releases the buffers and the task.
    void cleanUp();

private:
    double* coefficients = nullptr;
    int order = 0;
    int blockLength = 0;
    int numChannels = 0;
    double* state = nullptr;
    double* scratch = nullptr;
    int inputStride = 1;
    int inputDistance = 0;
    int outputStride = 1;
    int outputDistance = 0;
    VSLConvTaskPtr task = nullptr;
};
