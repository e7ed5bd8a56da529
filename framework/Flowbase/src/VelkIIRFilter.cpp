/*
 * Runs a recursive filter in double precision, one row of samples at a time for all channels. init
 * loads the coefficients and clears the histories, calculate passes each row of a block to step,
 * and cyclic feeds zeros for a cycle that had no block. The histories move on inside step, so
 * calculating a block twice filters it as two successive blocks.
 */
#include <flowbase/VelkIIRFilter.h>

#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <stdexcept>

namespace {
// Row k-1 moves to row k from the bottom up; row 0 is then free for the newest values.
void shiftDown(boost::numeric::ublas::matrix<double>& m)
{
    const std::size_t rows = m.size1();
    const std::size_t cols = m.size2();
    // Going top down would spread row 0 over the whole matrix. With three rows, row 1 goes to row
    // 2, then row 0 to row 1; with one row or none nothing moves.
    for (std::size_t k = rows; k-- > 1;)
        for (std::size_t c = 0; c < cols; ++c)
            m(k, c) = m(k - 1, c);
}
} // namespace

VelkIIRFilter::~VelkIIRFilter() = default;

void VelkIIRFilter::init(const QString& coeffFilePath, const QString& filterType, unsigned int samplesPerCycle_,
                         Rational::Rational<int> secondsPerCycle, unsigned int channels_, bool skipReliability_)
{
    enabled = true;
    skipReliability = skipReliability_;
    if (filterType == QLatin1String("off")) {
        enabled = false;
        return;
    }
    const double rate = samplingRate(samplesPerCycle_, secondsPerCycle);
    const QString details = QStringLiteral("\"%1\". (filter-class=IIR, filter-type=\"%2\", sampling-rate=%3)")
                                .arg(coeffFilePath, filterType, QString::number(rate, 'g', QLocale::FloatingPointShortest));
    std::vector<double> numerator;
    std::vector<double> denominator;
    if (!ReadFilterCoeffFromXml<double>(coeffFilePath, IIR, filterType, rate, numerator, denominator)) {
        const QString text = QStringLiteral("VelkIIRFilter: error reading data from filter-coefficient file ") + details;
        qCritical().noquote() << text;
        throw std::logic_error(text.toStdString());
    }
    // The recursion needs at least one denominator value after the leading one.
    if (numerator.empty() || denominator.size() < 2) {
        const QString text = QStringLiteral("VelkIIRFilter: no numarator/denominator data found in filter-coefficient file ") + details;
        qCritical().noquote() << text;
        throw std::logic_error(text.toStdString());
    }
    nb = static_cast<std::int32_t>(numerator.size());
    na = static_cast<std::int32_t>(denominator.size()) - 1;
    b.resize(1, static_cast<std::size_t>(nb), false);
    a.resize(1, static_cast<std::size_t>(na), false);
    for (std::int32_t k = 0; k < nb; ++k)
        b(0, k) = numerator[static_cast<std::size_t>(k)];
    // The leading value is skipped and step does not divide by it, so the coefficients must be
    // scaled for a leading 1. Negated here, the others can simply be added: denominator 1, -0.9
    // gives y[n] = ... + 0.9 * y[n-1].
    for (std::int32_t i = 0; i < na; ++i)
        a(0, i) = -denominator[static_cast<std::size_t>(i) + 1];
    inputHistory = RowMatrix(static_cast<std::size_t>(nb), channels_, 0.0);
    outputHistory = RowMatrix(static_cast<std::size_t>(na), channels_, 0.0);
    result = RowMatrix(1, channels_, 0.0);
    samplesPerCycle = samplesPerCycle_;
    channels = channels_;
}

// Advances all channels by one sample and leaves the outputs in result; a null x stands for a row
// of zeros.
void VelkIIRFilter::step(const double* x)
{
    shiftDown(inputHistory);
    for (std::uint32_t c = 0; c < channels; ++c)
        inputHistory(0, c) = x ? x[c] : 0.0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        double s = 0.0;
        for (std::int32_t k = 0; k < nb; ++k)
            s += b(0, k) * inputHistory(k, c);
        double y = 0.0;
        // Row i still holds the output of i + 1 samples ago, because the output history is shifted
        // only after the results are formed.
        for (std::int32_t i = 0; i < na; ++i)
            y += a(0, i) * outputHistory(i, c);
        result(0, c) = y + s;
    }
    shiftDown(outputHistory);
    if (na > 0)
        for (std::uint32_t c = 0; c < channels; ++c)
            outputHistory(0, c) = result(0, c);
}

void VelkIIRFilter::calculate(const ublas_matrix_fc& input, ublas_matrix_fc& output, const ublas_matrix_fc& inputReliab,
                              ublas_matrix_fc& outputReliab)
{
    if (!enabled) {
        passThrough(input, output, inputReliab, outputReliab, skipReliability);
        return;
    }
    // The number of rows is free as long as the output has room for them; only the channel count
    // has to match.
    if (input.size2() != channels || output.size1() < input.size1() || output.size2() < channels) {
        qCritical().noquote() << QStringLiteral("VelkIIRFilter::calculate: block of %1 x %2 does not match %3 channels; not filtered.")
                                     .arg(input.size1()).arg(input.size2()).arg(channels);
        return;
    }
    calculated = true;
    std::vector<double>& x = sampleRow;
    x.resize(channels);
    for (std::size_t n = 0; n < input.size1(); ++n) {
        for (std::uint32_t c = 0; c < channels; ++c)
            x[c] = static_cast<double>(input(n, c));
        step(x.data());
        // Only the copy handed out is rounded to float; the recursion goes on with the double
        // values.
        for (std::uint32_t c = 0; c < channels; ++c)
            output(n, c) = static_cast<float>(result(0, c));
    }
    if (!skipReliability)
        copyBlock(inputReliab, outputReliab);
}

void VelkIIRFilter::cyclic()
{
    if (!enabled)
        return;
    // calculate has already moved the histories on for this cycle, so zeros here would count it
    // twice.
    if (calculated) {
        calculated = false;
        return;
    }
    for (std::uint32_t n = 0; n < samplesPerCycle; ++n)
        step(nullptr);
}

void VelkIIRFilter::cleanUp()
{
    std::fill(inputHistory.data().begin(), inputHistory.data().end(), 0.0);
    std::fill(outputHistory.data().begin(), outputHistory.data().end(), 0.0);
    // With no channels and no samples, cyclic takes no steps until init sets the sizes again.
    nb = na = 0;
    samplesPerCycle = channels = 0;
    enabled = true;
    calculated = false;
}
