#include <flowbase/VelkFIRFilter.h>

#include <flowbase/Profiler.h>

#include <mkl_orv/velk_cblas.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <stdexcept>

namespace {
constexpr float kReliabThreshold = 0.66f;

// Overlap-add step: rows n.. move to the top, the rest becomes zero.
void shiftAccumulator(ublas_matrix_fc& acc, std::size_t n)
{
    const std::size_t rows = acc.size1();
    if (rows == 0 || acc.size2() == 0)
        return;
    n = std::min(n, rows);
    float* p = &acc.data()[0];
    for (std::size_t c = 0; c < acc.size2(); ++c) {
        float* col = p + c * rows;
        std::copy(col + n, col + rows, col);
        std::fill(col + rows - n, col + rows, 0.0f);
    }
}
} // namespace

VelkFIRFilter::~VelkFIRFilter() = default;

void VelkFIRFilter::init(const QString& coeffFilePath, const QString& filterType, unsigned int samplesPerCycle_,
                         Rational::Rational<int> secondsPerCycle, unsigned int channels_, bool skipReliability_)
{
    enabled = true;
    length = 1;
    samplesPerCycle = channels = 0;
    convLength = 0;
    skipReliability = skipReliability_;
    if (filterType == QLatin1String("off")) {
        enabled = false;
        return;
    }
    const double rate = samplingRate(samplesPerCycle_, secondsPerCycle);
    std::vector<float> numerator;
    std::vector<float> denominator;
    if (!ReadFilterCoeffFromXml<float>(coeffFilePath, FIR, filterType, rate, numerator, denominator)) {
        const QString text = QStringLiteral("VelkFIRFilter::init: error reading data from filter-coefficient file \"%1\". (filter-class=FIR, filter-type=\"%2\", sampling-rate=%3)")
                                 .arg(coeffFilePath, filterType, QString::number(rate, 'g', QLocale::FloatingPointShortest));
        qCritical().noquote() << text;
        throw std::logic_error(text.toStdString());
    }
    length = static_cast<std::uint32_t>(numerator.size());
    if (length == 0) {
        qCritical() << "VelkFIRFilter::init: filter length is zero. Not allowed.";
        throw std::logic_error("VelkFIRFilter: Filter length is zero. Not allowed.");
    }
    const int L = static_cast<int>(length);
    h.resize(length, 1, false);
    averagingKernel.resize(length, 1, false);
    for (std::uint32_t k = 0; k < length; ++k) {
        h(k, 0) = numerator[k];
        averagingKernel(k, 0) = 1.0f / static_cast<float>(length);
    }
    samplesPerCycle = samplesPerCycle_;
    channels = channels_;
    convLength = length + samplesPerCycle - 1;
    accumulator.resize(convLength, channels, false);
    reliabAccumulator.resize(convLength, channels, false);
    std::fill(accumulator.data().begin(), accumulator.data().end(), 0.0f);
    std::fill(reliabAccumulator.data().begin(), reliabAccumulator.data().end(), 0.0f);
    reliabThreshold.resize(samplesPerCycle, channels, false);
    std::fill(reliabThreshold.data().begin(), reliabThreshold.data().end(), kReliabThreshold);
    fill_h_helper(H, &h.data()[0], L, static_cast<int>(samplesPerCycle), static_cast<int>(convLength));
    fill_h_helper(averagingMatrix, &averagingKernel.data()[0], L, static_cast<int>(samplesPerCycle),
                  static_cast<int>(convLength));
}

void VelkFIRFilter::calculate(const ublas_matrix_fc& input, ublas_matrix_fc& output, const ublas_matrix_fc& inputReliab,
                              ublas_matrix_fc& outputReliab)
{
    if (!enabled) {
        passThrough(input, output, inputReliab, outputReliab, skipReliability);
        return;
    }
    // A block of another shape would make the product read or write outside the matrices.
    const bool shapeOk = input.size1() == samplesPerCycle && input.size2() == channels
        && output.size1() >= samplesPerCycle && output.size2() >= channels
        && (skipReliability
            || (inputReliab.size1() == samplesPerCycle && inputReliab.size2() == channels
                && outputReliab.size1() >= samplesPerCycle && outputReliab.size2() >= channels));
    if (!shapeOk) {
        qCritical().noquote() << QStringLiteral("VelkFIRFilter::calculate: block of %1 x %2 does not match %3 x %4; not filtered.")
                                     .arg(input.size1()).arg(input.size2()).arg(samplesPerCycle).arg(channels);
        return;
    }
    const boost::posix_time::ptime start = boost::posix_time::microsec_clock::local_time();
    calc_convolution_fast(H, input, accumulator);
    if (!skipReliability)
        calc_convolution_fast(averagingMatrix, inputReliab, reliabAccumulator);
    if (profiler)
        profiler->addDuration(QStringLiteral("---Filter---"), QStringLiteral("Convolution-Part!"),
                              boost::posix_time::microsec_clock::local_time() - start);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < samplesPerCycle; ++i)
            output(i, c) = accumulator(i, c);
    if (!skipReliability) {
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < samplesPerCycle; ++i)
                outputReliab(i, c) = (reliabAccumulator(i, c) - reliabThreshold(i, c) > 0.0f) ? 1.0f : 0.0f;
    }
}

void VelkFIRFilter::cyclic()
{
    if (!enabled)
        return;
    shiftAccumulator(accumulator, samplesPerCycle);
    if (!skipReliability)
        shiftAccumulator(reliabAccumulator, samplesPerCycle);
}

void VelkFIRFilter::cleanUp()
{
    std::fill(accumulator.data().begin(), accumulator.data().end(), 0.0f);
    std::fill(reliabAccumulator.data().begin(), reliabAccumulator.data().end(), 0.0f);
    length = 1;
    samplesPerCycle = channels = 0;
    convLength = 0;
    enabled = true;
}

void VelkFIRFilter::calc_convolution(const float* h_, const float* x, float* y, int nh, int nx, int ny)
{
    if (nh + nx != ny + 1) {
        const QString text = QStringLiteral("calc_convolution(): Convolution failed with wrong parameters :nh=%1, nx=%2, ny=%3")
                                 .arg(nh).arg(nx).arg(ny);
        qCritical() << "VelkFIRFilter::calc_convolution: Convolution failed with wrong parameters.";
        throw std::logic_error(text.toStdString());
    }
    for (int i = 0; i < ny; ++i) {
        float sum = 0.0f;
        for (int j = std::max(0, i - nh + 1); j < nx && j <= i; ++j)
            sum += x[j] * h_[i - j];
        y[i] = sum;
    }
}

void VelkFIRFilter::calc_convolution_fast(const ublas_matrix_fc& H_, const ublas_matrix_fc& input, ublas_matrix_fc& acc)
{
    const int m = static_cast<int>(H_.size1());
    const int k = static_cast<int>(H_.size2());
    const int n = static_cast<int>(input.size2());
    if (m == 0 || k == 0 || n == 0)
        return;
    // beta 1: the product adds to the running sums.
    Velk_cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, &H_.data()[0], m, &input.data()[0],
                     static_cast<int>(input.size1()), 1.0f, &acc.data()[0], static_cast<int>(acc.size1()));
}

void VelkFIRFilter::fill_h_helper(ublas_matrix_fc& m, const float* kernel, int L, int N, int convLength_)
{
    m.resize(static_cast<std::size_t>(convLength_), static_cast<std::size_t>(N), false);
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < convLength_; ++i) {
            const int d = i - j;
            m(i, j) = (d >= 0 && d < L) ? kernel[d] : 0.0f;
        }
}
