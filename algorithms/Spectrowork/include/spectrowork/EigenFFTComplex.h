#pragma once

#include <mkl_orv/velk_dfti.h>

#include <Eigen/Dense>
#include <QString>

#include <cstdint>

// One DFT descriptor of the maths kit for batched, in-place, double-precision complex
// transforms over the columns (direction 0) or the rows (any other direction) of a column-major
// complex matrix. Both scales are 1/sqrt(n): forward then backward gives the input back.
class EigenFFTComplex
{
public:
    EigenFFTComplex() = default;
    ~EigenFFTComplex();
    EigenFFTComplex(const EigenFFTComplex&) = delete;
    EigenFFTComplex& operator=(const EigenFFTComplex&) = delete;

    // Commits a descriptor for rows x cols matrices (an earlier one is released first). 0, or -1
    // (logged with the kit's message).
    int init(unsigned int rows, unsigned int cols, int fftDirection);
    // In place; 0 without a descriptor (nothing changes), -1 for a matrix of another shape or a
    // failing transform.
    int calcForward(Eigen::MatrixXcd& matrix);
    int calcBackward(Eigen::MatrixXcd& matrix);
    // Releases the descriptor: 0, or -1 (the handle stays) when the kit refuses.
    int free();

    const QString& lastError() const { return errorText; }

private:
    bool failed(long result, const char* text);

    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    DFTI_DESCRIPTOR_HANDLE descriptor = nullptr;
    long status = 0;
    QString errorText;
};
