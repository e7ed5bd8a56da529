/*
 * Filters blocks of samples channel by channel with taps read from a coefficient file, and turns
 * the input reliabilities into 0 or 1 by a moving average over the filter length. After init,
 * calculate places a block behind the history kept for its channel and filters it; cyclic then
 * moves the history on and has to run once per cycle. A second calculate before cyclic overwrites
 * the first block instead of following it. Reliability has its own line and a shortcut for
 * channels whose history is one constant value.
 */
#include <flowbase/VelkFIRFilter.h>

#include <flowbase/LocalClock.h>
#include <flowbase/Profiler.h>

#include <flowbase/FirKernel.h>

#include <mkl_orv/velk_cblas.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
// The average has to exceed this: with 3 taps, two reliable samples of three give 0.667 and pass,
// one gives 0.333 and fails.
constexpr float kReliabThreshold = 0.66f;
// Room behind each channel's window for this many blocks of up to kSpareUpTo samples (one block
// of longer ones): its history moves back once per that many cycles.
constexpr std::uint32_t kSpareBlocks = 4;
constexpr std::uint32_t kSpareUpTo = 4096;
} // namespace

namespace flowbase {
FirKernelCopy::FirKernelCopy() : kernel(std::make_unique<FirKernel>()) {}
// Copies the kernel object, not the pointer, so that two holders never share one kernel. The
// pointer is not tested and must be set.
FirKernelCopy::FirKernelCopy(const FirKernelCopy& other) : kernel(std::make_unique<FirKernel>(*other.kernel)) {}
FirKernelCopy& FirKernelCopy::operator=(const FirKernelCopy& other)
{
    *kernel = *other.kernel;
    return *this;
}
// The unique_ptr needs the complete type to delete its kernel, which FirKernel.h provides here.
FirKernelCopy::~FirKernelCopy() = default;
} // namespace flowbase

VelkFIRFilter::~VelkFIRFilter() = default;

void VelkFIRFilter::init(const QString& coeffFilePath, const QString& filterType, unsigned int samplesPerCycle_,
                         Rational::Rational<int> secondsPerCycle, unsigned int channels_, bool skipReliability_)
{
    enabled = true;
    // Reset before the file is read: an init that throws or is switched off leaves no sizes from
    // an earlier one behind.
    length = 1;
    samplesPerCycle = channels = 0;
    convLength = lineStride = 0;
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
    h.resize(length, 1, false);
    for (std::uint32_t k = 0; k < length; ++k)
        h(k, 0) = numerator[k];
    samplesPerCycle = samplesPerCycle_;
    channels = channels_;
    convLength = length + samplesPerCycle - 1;
    // With the taps reversed, a product along the window, oldest sample first, is the convolution:
    // for 3 taps, x[n-2], x[n-1], x[n] meet h[2], h[1], h[0].
    const std::vector<float> reversedTaps(numerator.rbegin(), numerator.rend());
    kernel->prepare(reversedTaps.data(), static_cast<int>(length), static_cast<int>(samplesPerCycle));
    // The window length the kernel asks for. calculate clears from the end of the block up to
    // here, so it must be at least length - 1 + samplesPerCycle.
    lineSpan = static_cast<std::uint32_t>(kernel->lineSize());
    // Blocks of 1000 samples get 4000 spare places per channel, blocks of 5000 get 5000.
    lineStride = lineSpan + (samplesPerCycle <= kSpareUpTo ? kSpareBlocks : 1) * samplesPerCycle;
    lineStart = 0;
    blockGiven = false;
    line.assign(static_cast<std::size_t>(lineStride) * channels, 0.0f);
    reliabLine.assign(static_cast<std::size_t>(convLength) * channels, 0.0f);
    // The zeroed line is a constant history of 0, but with a single tap there is no history to be
    // constant.
    reliabState.assign(channels, ChannelReliab{length > 1, false, 0.0f});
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
    // A rejected block leaves the output as it was, and since blockGiven stays unset, cyclic
    // counts the cycle as one of zeros.
    if (!shapeOk) {
        qCritical().noquote() << QStringLiteral("VelkFIRFilter::calculate: block of %1 x %2 does not match %3 x %4; not filtered.")
                                     .arg(input.size1()).arg(input.size2()).arg(samplesPerCycle).arg(channels);
        return;
    }
    const boost::posix_time::ptime start =
        profiler && profiler->isActive() ? flowbase::localTimeNow() : boost::posix_time::ptime();
    // Each channel's window holds the last L-1 inputs, then this block, then zeros: L products
    // per output.
    const std::size_t N = samplesPerCycle;
    const std::size_t L = length;
    const std::size_t filled = L - 1 + N;
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* x = line.data() + static_cast<std::size_t>(c) * lineStride + lineStart;
        const float* in = &input.data()[c * input.size1()];
        flowbase::copyFloats(in, static_cast<int>(N), x + L - 1);
        // After a move back to the start, older blocks still lie behind this one and would
        // otherwise be read as part of the window.
        std::fill(x + filled, x + lineSpan, 0.0f);
        kernel->run(x, &output.data()[c * output.size1()]);
    }
    blockGiven = true;
    if (!skipReliability) {
        // The moving average as a sliding window sum (exact in double for the usual 0/1
        // values), scaled by the single-precision 1/L.
        const double weight = static_cast<double>(1.0f / static_cast<float>(length));
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* r = reliabLine.data() + c * convLength;
            const float* in = &inputReliab.data()[c * inputReliab.size1()];
            float* out = &outputReliab.data()[c * outputReliab.size1()];
            ChannelReliab& state = reliabState[c];
            state.given = true;
            if (state.constant) {
                // History all `held`: a block of the same 0 or 1 keeps every window sum at L or 0.
                const float held = state.held;
                // The reliability line is neither read nor written here, so it goes stale for as
                // long as the channel stays on this path.
                if ((held == 1.0f || held == 0.0f) && flowbase::allEqual(in, static_cast<int>(N), held)) {
                    const float average = static_cast<float>(weight * (held == 1.0f ? double(L) : 0.0));
                    flowbase::fillWith(out, static_cast<int>(N), average - kReliabThreshold > 0.0f ? 1.0f : 0.0f);
                    continue;
                }
                // The line may be stale, so the history is restored from the held value before the
                // sums below read it.
                flowbase::fillWith(r, static_cast<int>(L - 1), held);
                state.constant = false;
            }
            std::copy(in, in + N, r + L - 1);
            // All 1 (or all 0): every window sum is L (or 0), the same value the sliding sum gives.
            const float first = r[0];
            if ((first == 1.0f || first == 0.0f) && flowbase::allEqual(r, static_cast<int>(convLength), first)) {
                const float average = static_cast<float>(weight * (first == 1.0f ? double(L) : 0.0));
                flowbase::fillWith(out, static_cast<int>(N), average - kReliabThreshold > 0.0f ? 1.0f : 0.0f);
                continue;
            }
            // Starts with the L-1 history values; each step adds the newest value and, after its
            // output, drops the oldest. For L = 3, history 1, 1 and block 0, 0 the sums are 2 and
            // 1, giving 1 and 0.
            double window = 0.0;
            for (std::size_t j = 0; j + 1 < L; ++j)
                window += r[j];
            for (std::size_t i = 0; i < N; ++i) {
                window += r[i + L - 1];
                const float average = static_cast<float>(weight * window);
                out[i] = average - kReliabThreshold > 0.0f ? 1.0f : 0.0f;
                window -= r[i];
            }
        }
    }
    if (profiler && profiler->isActive())
        profiler->addDuration(timedStep(QStringLiteral("---Filter---"), QStringLiteral("Convolution-Part!")),
                              flowbase::localTimeNow() - start);
}

void VelkFIRFilter::cyclic()
{
    if (!enabled)
        return;
    // The window moves on by a block, its last L-1 inputs becoming the next one's history; a
    // cycle without a block adds zeros. Where the window would run past the spare room, its
    // history moves back to the start.
    const std::size_t keep = length - 1;
    // If lineSpan is 1010 for blocks of 1000, lineStride is 5010: the window starts at 0, 1000,
    // 2000, 3000 and 4000, then returns to 0. All channels share lineStart, so they move back
    // together.
    const bool wrap = lineStart + samplesPerCycle + lineSpan > lineStride;
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* base = line.data() + static_cast<std::size_t>(c) * lineStride;
        float* x = base + lineStart;
        // The place of the missing block can still hold samples from before the last move back.
        if (!blockGiven)
            std::fill(x + keep, x + keep + samplesPerCycle, 0.0f);
        // Source and target overlap when the history is longer than the distance moved, hence
        // memmove.
        if (wrap)
            std::memmove(base, x + samplesPerCycle, keep * sizeof(float));
    }
    lineStart = wrap ? 0 : lineStart + samplesPerCycle;
    blockGiven = false;
    if (!skipReliability)
        shiftReliab();
}

void VelkFIRFilter::shiftReliab()
{
    // A constant history is not kept in the line while blocks of its value come; it is written
    // out when another block comes.
    const std::size_t keep = length - 1;
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* r = reliabLine.data() + c * convLength;
        ChannelReliab& state = reliabState[c];
        const bool given = state.given;
        state.given = false;
        if (state.constant) {
            // calculate clears the constant flag for a block that differs from the held value, so
            // the block was equal to it and the history stays as it is.
            if (given)
                continue;
            // With 5 taps the history is 4 values: 100 zeros replace it whole, while 2 zeros leave
            // two held values before them and the line has to be written out.
            if (samplesPerCycle >= keep) { // the history becomes the block's zeros
                state.held = 0.0f;
                continue;
            }
            flowbase::fillWith(r, static_cast<int>(keep), state.held);
            std::fill(r + keep, r + convLength, 0.0f);
            state.constant = false;
        }
        std::copy(r + convLength - keep, r + convLength, r);
        // The zeros stand in for the next block if none arrives, so the next shift moves correct
        // values.
        std::fill(r + keep, r + convLength, 0.0f);
        // A history of 0.5 throughout is constant too; calculate writes it out again, as its
        // shortcut takes only 0 and 1.
        if (keep > 0 && flowbase::allEqual(r, static_cast<int>(keep), r[0])) {
            state.constant = true;
            state.held = r[0];
        }
    }
}

void VelkFIRFilter::cleanUp()
{
    // With the sizes at zero, calculate accepts only 0 x 0 blocks until init runs again. The
    // cleared reliabState is not indexed meanwhile, as its loops run over zero channels.
    std::fill(line.begin(), line.end(), 0.0f);
    std::fill(reliabLine.begin(), reliabLine.end(), 0.0f);
    reliabState.clear();
    lineStart = 0;
    blockGiven = false;
    length = 1;
    samplesPerCycle = channels = 0;
    convLength = lineStride = 0;
    enabled = true;
}

// Full convolution, including run-in and run-out, so ny must be nh + nx - 1. For nh = 3 and nx = 4
// there are 6 outputs, the last being x[3] * h_[2]; the bounds of j keep both indexes inside their
// arrays.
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

// Adds H_ * input to acc, so the caller clears acc for a fresh result. input needs as many rows as
// H_ has columns, and acc at least the rows of H_ and the columns of input.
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

// Builds the matrix whose product with a block of N samples is their full convolution: column j
// holds the taps from row j down. For L = 2, N = 3 and 4 rows, column 1 is 0, kernel[0],
// kernel[1], 0.
void VelkFIRFilter::fill_h_helper(ublas_matrix_fc& m, const float* kernel, int L, int N, int convLength_)
{
    m.resize(static_cast<std::size_t>(convLength_), static_cast<std::size_t>(N), false);
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < convLength_; ++i) {
            const int d = i - j;
            m(i, j) = (d >= 0 && d < L) ? kernel[d] : 0.0f;
        }
}
