#pragma once

#include <flowbase/VelkFilterCommon.h>
#include <flowbase/api.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <cstdint>
#include <vector>

// Infinite-impulse-response filter for sample blocks: the direct-form-I recursion
// y(n) = sum b(k) x(n-k) - sum den(i) y(n-i), i >= 1 (den(0) is taken as 1), in double
// precision, channel by channel, with its histories kept across blocks. The output
// reliability is the input reliability.
class FLOWBASE_API VelkIIRFilter : public VelkFilterCommon
{
public:
    VelkIIRFilter() = default;
    VelkIIRFilter(const VelkIIRFilter&) = default;
    VelkIIRFilter& operator=(const VelkIIRFilter&) = default;
    ~VelkIIRFilter() override;

    // Filter type "off" passes blocks through unchanged. Throws std::logic_error on failure.
    void init(const QString& coeffFilePath, const QString& filterType, unsigned int samplesPerCycle,
              Rational::Rational<int> secondsPerCycle, unsigned int channels, bool skipReliability) override;
    // Any number of rows; the output blocks must have the input's shape.
    void calculate(const ublas_matrix_fc& input, ublas_matrix_fc& output, const ublas_matrix_fc& inputReliab,
                   ublas_matrix_fc& outputReliab) override;
    // Closes the cycle; a cycle without a block advances the filter by one cycle of zeros.
    void cyclic() override;
    void cleanUp();

private:
    using RowMatrix = boost::numeric::ublas::matrix<double>;
    void step(const double* x); // one sample of every channel (x == nullptr: zeros)

    std::int32_t nb = 0;
    std::int32_t na = 0;
    bool enabled = true;
    std::uint32_t samplesPerCycle = 0;
    std::uint32_t channels = 0;
    bool calculated = false;
    bool skipReliability = false;
    RowMatrix b;
    RowMatrix a;
    RowMatrix inputHistory;
    RowMatrix outputHistory;
    RowMatrix result;
    std::vector<double> sampleRow; // one input row, kept to avoid a per-block allocation
};
