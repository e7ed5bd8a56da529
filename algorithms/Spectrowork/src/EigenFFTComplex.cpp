/*
 * Runs batches of one-dimensional complex FFTs in place over the columns or rows of an Eigen
 * matrix, through MKL's DFTI interface. init() builds and commits a descriptor for one matrix
 * shape, which calcForward() and calcBackward() then apply to matrices of that shape. A new shape
 * needs another init(), which releases the earlier descriptor first. DFTI results pass through
 * failed(), so the methods themselves report just 0 or -1.
 */
#include <spectrowork/EigenFFTComplex.h>

#include <QDebug>

#include <cmath>

EigenFFTComplex::~EigenFFTComplex()
{
    if (free() != 0)
        qCritical() << "An error occured while cleaning the memory of an MKL DFTI object.";
}

// Returns true for a DFTI error, after storing its code and text and logging it behind the
// caller's prefix. Success leaves status and errorText untouched, so they describe the latest
// failure, not the latest call.
bool EigenFFTComplex::failed(long result, const char* text)
{
    if (result == 0 || Velk_DftiErrorClass(result, DFTI_NO_ERROR))
        return false;
    status = result;
    errorText = QString::fromLatin1(Velk_DftiErrorMessage(result));
    qCritical().noquote() << QString::fromLatin1(text) + errorText;
    return true;
}

int EigenFFTComplex::init(unsigned int r, unsigned int c, int fftDirection)
{
    if (descriptor != nullptr && free() != 0)
        return -1;
    rows = r;
    cols = c;
    const bool byColumns = fftDirection == 0;
    // Eigen stores this matrix column by column, so neighbours in a row lie one column length
    // apart. For 4 x 3, direction 0 gives length 4, stride 1, 3 transforms, distance 4; another
    // direction gives length 3, stride 4, 4 transforms, distance 1.
    const long n = byColumns ? static_cast<long>(rows) : static_cast<long>(cols);
    const long stride = byColumns ? 1 : static_cast<long>(rows);
    const long transforms = byColumns ? static_cast<long>(cols) : static_cast<long>(rows);
    const long distance = byColumns ? static_cast<long>(rows) : 1;
    if (failed(Velk_DftiCreateDescriptor(&descriptor, DFTI_DOUBLE, DFTI_COMPLEX, 1, n),
               "EigenFFTComplex::init, error in Velk_DftiCreateDescriptor(): "))
        return -1;
    // Both directions carry 1/sqrt(n), so forward then backward multiplies to 1/n and restores the
    // input, and each one alone keeps the signal's energy.
    const double scale = 1.0 / std::sqrt(static_cast<double>(n));
    const long strides[2] = {0, stride};
    const char* intText = "EigenFFTComplex::init, error in Velk_DftiSetValueInt(): ";
    const char* doubleText = "EigenFFTComplex::init, error in Velk_DftiSetValueDouble(): ";
    const char* listText = "EigenFFTComplex::init, error in Velk_DftiSetValueLongList(): ";
    const char* longText = "EigenFFTComplex::init, error in Velk_DftiSetValueLong(): ";
    // The chain stops at the first refused setting, so errorText names that one. Input and output
    // layouts must agree because the result overwrites the input.
    if (failed(Velk_DftiSetValueInt(descriptor, DFTI_PLACEMENT, DFTI_INPLACE), intText)
        || failed(Velk_DftiSetValueDouble(descriptor, DFTI_FORWARD_SCALE, scale), doubleText)
        || failed(Velk_DftiSetValueDouble(descriptor, DFTI_BACKWARD_SCALE, scale), doubleText)
        || failed(Velk_DftiSetValueLongList(descriptor, DFTI_INPUT_STRIDES, strides), listText)
        || failed(Velk_DftiSetValueLongList(descriptor, DFTI_OUTPUT_STRIDES, strides), listText)
        || failed(Velk_DftiSetValueLong(descriptor, DFTI_NUMBER_OF_TRANSFORMS, transforms), longText)
        || failed(Velk_DftiSetValueLong(descriptor, DFTI_INPUT_DISTANCE, distance), longText)
        || failed(Velk_DftiSetValueLong(descriptor, DFTI_OUTPUT_DISTANCE, distance), longText)
        || failed(Velk_DftiSetValueInt(descriptor, DFTI_COMPLEX_STORAGE, DFTI_COMPLEX_COMPLEX), intText)
        || failed(Velk_DftiSetValueInt(descriptor, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_COMPLEX_COMPLEX), intText)
        || failed(Velk_DftiSetValueInt(descriptor, DFTI_PACKED_FORMAT, DFTI_CCE_FORMAT), intText))
        return -1;
    if (failed(Velk_DftiCommitDescriptor(descriptor), "EigenFFTComplex::init, error in DftiCommitDescriptor(): "))
        return -1;
    return 0;
}

int EigenFFTComplex::calcForward(Eigen::MatrixXcd& m)
{
    if (rows == 0 || cols == 0)
        return 0;
    // DFTI gets a bare pointer without dimensions, so another shape must be stopped here or the
    // transform would run over the wrong memory.
    if (m.rows() != static_cast<Eigen::Index>(rows) || m.cols() != static_cast<Eigen::Index>(cols)) {
        qCritical() << "EigenFFTComplex::calcForward: invalid size of input or output matrix";
        return -1;
    }
    if (failed(Velk_DftiComputeForward(descriptor, m.data()),
               "EigenFFTComplex::calcForward, error in Velk_DftiComputeForward(): "))
        return -1;
    return 0;
}

int EigenFFTComplex::calcBackward(Eigen::MatrixXcd& m)
{
    if (rows == 0 || cols == 0)
        return 0;
    if (m.rows() != static_cast<Eigen::Index>(rows) || m.cols() != static_cast<Eigen::Index>(cols)) {
        qCritical() << "EigenFFTComplex::calcBackward: invalid size of input or output matrix";
        return -1;
    }
    if (failed(Velk_DftiComputeBackward(descriptor, m.data()),
               "EigenFFTComplex::calcBackward, error in Velk_DftiComputeBackward(): "))
        return -1;
    return 0;
}

int EigenFFTComplex::free()
{
    if (descriptor == nullptr)
        return 0;
    if (failed(Velk_DftiFreeDescriptor(&descriptor), "EigenFFTComplex::free, error in Velk_DftiFreeDescriptor(): "))
        return -1;
    // A null descriptor makes a repeated free() return 0 and lets init() skip the release.
    descriptor = nullptr;
    return 0;
}
