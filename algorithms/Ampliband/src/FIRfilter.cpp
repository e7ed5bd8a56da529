#include <ampliband/FIRfilter.h>

#include <QDebug>

#include <algorithm>
#include <new>

FIRfilter::FIRfilter() = default;

FIRfilter::~FIRfilter()
{
    cleanUp();
}

int FIRfilter::init(const double* coeffs, int numTaps, int blockLen, int channels, const int* inputStrides,
                    const int* outputStrides)
{
    cleanUp();
    if (coeffs == nullptr || numTaps < 1 || blockLen < 1 || channels < 0) {
        qCritical().nospace() << "FIRfilter::init(): invalid configuration (" << numTaps << " taps, block length "
                              << blockLen << ", " << channels << " channels).";
        return -1;
    }
    coefficients = new (std::nothrow) double[static_cast<size_t>(numTaps)];
    if (coefficients == nullptr) {
        qCritical() << "FIRfilter::init(): failed to allocate memory.";
        return -1;
    }
    std::copy(coeffs, coeffs + numTaps, coefficients);
    order = numTaps - 1;
    blockLength = blockLen;
    numChannels = channels;
    inputStride = inputStrides ? inputStrides[0] : 1;
    inputDistance = inputStrides ? inputStrides[1] : blockLength;
    outputStride = outputStrides ? outputStrides[0] : 1;
    outputDistance = outputStrides ? outputStrides[1] : blockLength;
    if (inputStride < 1 || outputStride < 1) {
        qCritical().nospace() << "FIRfilter::init(): invalid strides (" << inputStride << ", " << outputStride << ").";
        return -1;
    }

    const size_t span = static_cast<size_t>(order) + static_cast<size_t>(blockLength);
    state = new (std::nothrow) double[std::max<size_t>(1, static_cast<size_t>(numChannels) * span)];
    scratch = new (std::nothrow) double[span];
    if (state == nullptr || scratch == nullptr) {
        qCritical() << "FIRfilter::init(): failed to allocate memory.";
        return -1;
    }
    std::fill(state, state + static_cast<size_t>(numChannels) * span, 0.0);

    // The task reads blockLength samples of a channel; a stride above 1 is passed to each run.
    if (Velk_vsldConvNewTask1D(&task, VSL_CONV_MODE_AUTO, blockLength, numTaps, order + blockLength) != VSL_STATUS_OK) {
        qCritical() << "FIRfilter::init(): failed to create vslConvTask Pointer.";
        return -1;
    }
    return 0;
}

int FIRfilter::calculate(const double* input, double* output)
{
    if (numChannels < 1)
        return 0;
    const int span = order + blockLength;
    for (int c = 0; c < numChannels; ++c) {
        const int status = Velk_vsldConvExec1D(task, input + static_cast<ptrdiff_t>(c) * inputDistance, inputStride,
                                               coefficients, 1, scratch, 1);
        if (status != VSL_STATUS_OK) {
            qCritical().nospace() << "FIRfilter::calculate(): error calling mkl function Velk_vsldConvExec1D(). status="
                                  << status;
            return -1;
        }
        double* s = state + static_cast<ptrdiff_t>(c) * span;
        for (int i = 0; i < span; ++i)
            s[i] += scratch[i];
        double* out = output + static_cast<ptrdiff_t>(c) * outputDistance;
        for (int i = 0; i < blockLength; ++i)
            out[static_cast<ptrdiff_t>(i) * outputStride] = s[i];
    }
    return 0;
}

void FIRfilter::cyclic()
{
    if (state == nullptr)
        return;
    const int span = order + blockLength;
    for (int c = 0; c < numChannels; ++c) {
        double* s = state + static_cast<ptrdiff_t>(c) * span;
        for (int i = 0; i < order; ++i)
            s[i] = s[i + blockLength];
        std::fill(s + order, s + span, 0.0);
    }
}

void FIRfilter::cleanUp()
{
    delete[] coefficients;
    coefficients = nullptr;
    delete[] state;
    state = nullptr;
    delete[] scratch;
    scratch = nullptr;
    if (task != nullptr) {
        const int status = Velk_vslConvDeleteTask(&task);
        if (status != VSL_STATUS_OK)
            qCritical().nospace()
                << "FIRfilter::cleanUp(): error calling mkl function Velk_vslConvDeleteTask(). error=" << status;
        task = nullptr;
    }
}
