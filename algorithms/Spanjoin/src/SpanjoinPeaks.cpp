// Peak time of every segment from a least-squares cubic, and the pairwise peak distances.
#include <spanjoin/Spanjoin.h>

#include <quilloncommon/QuillonCommon.h>

#include <mkl_orv/velk_lapacke.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <complex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SPANJOIN_AVX2 1
#endif

namespace spanjoin {

double cubicPeakAbscissa(double a, double b, double c)
{
    double t = 0.0;
    if (a != 0.0) {
        const double disc = 4.0 * b * b - 12.0 * a * c;
        const std::complex<double> s = std::sqrt(std::complex<double>(disc, 0.0));
        const std::complex<double> r1 = (-2.0 * b - s) / (6.0 * a);
        const std::complex<double> r2 = (-2.0 * b + s) / (6.0 * a);
        const std::complex<double> r = std::abs(r2) > std::abs(r1) ? r1 : r2;
        t = r.imag() == 0.0 ? r.real() : 0.0;
    } else if (b != 0.0) {
        t = -c / (2.0 * b);
    }
    return std::isfinite(t) ? t : 0.0;
}

double peakPairValue(int firstA, int lastA, int firstB, int lastB, double peakA, double peakB, double minRelOverlap)
{
    const int span = std::max(std::max(lastA, lastB) - std::min(firstA, firstB), 1);
    const int overlap = std::max(std::min(lastA, lastB) - std::max(firstA, firstB), 0);
    if (static_cast<double>(overlap) / static_cast<double>(span) >= minRelOverlap)
        return std::fabs(peakA - peakB) / span;
    return 1000000.0;
}

} // namespace spanjoin

#if defined(SPANJOIN_AVX2)
namespace {

// The fit's four sums side by side in one register.
__attribute__((target("avx2"))) void fitSumsAvx2(const double* op, const double* x, int m, double* c)
{
    __m256d acc = _mm256_setzero_pd();
    int k = 0;
    for (; k + 2 <= m; k += 2, op += 8) {
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(op), _mm256_set1_pd(x[k])));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(op + 4), _mm256_set1_pd(x[k + 1])));
    }
    if (k < m)
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(op), _mm256_set1_pd(x[k])));
    _mm256_storeu_pd(c, acc);
}

} // namespace
#endif

std::vector<int> Spanjoin::fitOperatorLengths() const
{
    std::vector<int> lengths;
    for (size_t m = 0; m < fitOperators.size(); ++m)
        if (m > 0 && fitOperators[m].cols() == static_cast<Eigen::Index>(m))
            lengths.push_back(static_cast<int>(m));
    return lengths;
}

const Eigen::Matrix<double, 4, Eigen::Dynamic>* Spanjoin::fitOperator(int m)
{
    if (m < 1 || m > kMaxCachedFitLength)
        return nullptr;
    if (fitOperators.size() <= static_cast<size_t>(m))
        fitOperators.resize(static_cast<size_t>(kMaxCachedFitLength) + 1);
    Eigen::Matrix<double, 4, Eigen::Dynamic>& kept = fitOperators[static_cast<size_t>(m)];
    if (kept.cols() == m)
        return &kept;
    // With the Householder factorisation design = Q1 R (Q1 m x 4), the least-squares solutions
    // for the m unit vectors, the columns of the operator, are R^-1 Q1^T: the same reflections
    // as the kit's solution, at 4 m rather than m^2 per reflection.
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(designMatrix);
    const Eigen::Matrix4d r = qr.matrixQR().topRows(4).triangularView<Eigen::Upper>();
    for (int k = 0; k < 4; ++k)
        if (!(std::fabs(r(k, k)) > 0.0) || !std::isfinite(r(k, k)))
            return nullptr; // the kit refuses a design without full rank
    const Eigen::MatrixXd q1 = qr.householderQ() * Eigen::MatrixXd::Identity(m, 4);
    kept = r.triangularView<Eigen::Upper>().solve(q1.transpose());
    return &kept;
}

int Spanjoin::polyMaxDistance()
{
    const int n = static_cast<int>(readySegments.size());
    firstRow.resize(n);
    lastRow.resize(n);
    eegColumn.resize(n);
    peakPositions.resize(n);
    if (n < 1) {
        peakDistances.clear();
        return 0;
    }
    // Built only for a warning.
    const auto prefix = [this] { return "Module " + name + ": Spanjoin::polyMaxDistance(): "; };

    for (int i = 0; i < n; ++i) {
        const VigilarSeg& seg = readySegments[static_cast<size_t>(i)];
        const double begin = sampleDistance(seg.Begin, accessEEG);
        const double end = sampleDistance(seg.End, accessEEG);
        if (!std::isfinite(begin) || !std::isfinite(end)) {
            qWarning().noquote() << prefix() + "segment " + QString::number(i) + " has a position that is not a number.";
            return -1;
        }
        const int b = spanjoin::toRowIndex(roundHalfAway(begin - 1.0));
        firstRow[i] = std::max(b, 0);
        const int e = spanjoin::toRowIndex(roundHalfAway(end - 1.0));
        lastRow[i] = std::min(e, windowLength - 1);
        if (seg.channels.size() != 1) {
            qWarning().noquote() << prefix() + "Input segments must contain exacty 1 channel.";
            return -1;
        }
        // The channel number names a derivation of the block and, as the grouping reads it, an
        // "EEG" column; both must exist.
        const double ch = seg.channels.front();
        const int pairCount = static_cast<int>(paramBlock.channelPairs.size());
        if (!(ch >= 1.0 && ch < static_cast<double>(pairCount) + 1.0 && ch < eegChannelCount + 1.0)) {
            qWarning().noquote() << prefix() + "channel " + QString::number(ch) + " of segment " + QString::number(i)
                    + " lies outside the " + QString::number(pairCount) + " derivations of the block or the "
                    + QString::number(eegChannelCount) + " EEG channels.";
            return -1;
        }
        const auto pairIndex = static_cast<size_t>(static_cast<int>(ch) - 1);
        const s_Channel& pair = paramBlock.channelPairs[pairIndex];
        const int column = pairIndex < pairColumns.size() ? pairColumns[pairIndex] : -1;
        if (column < 0) {
            qWarning().noquote() << prefix() + "derivation " + pair.Pos + "-" + pair.Neg
                    + " is not among the EEG channels.";
            return -1;
        }
        eegColumn[i] = column;
    }

    for (int i = 0; i < n; ++i) {
        const int L = lastRow[i] - firstRow[i];
        const int m = L + 1;
        if (m < 4) {
            // The kit refuses a right-hand side whose leading dimension is below the four
            // columns (argument 9); refuse before sizing anything.
            qWarning().noquote() << prefix() + "error calculating least squares solution. Error=" + QString::number(-9);
            return -1;
        }
        coefficients.resize(4);
        const double* column = eegWindow.col(eegColumn[i]).data() + firstRow[i];
        const double step = 2.0 / L;
        const auto fillDesign = [&] {
            abscissae.resize(m);
            designMatrix.resize(m, 4);
            for (int k = 0; k < m; ++k) {
                const double x = k * step - 1.0;
                abscissae[k] = x;
                designMatrix(k, 0) = x * x * x;
                designMatrix(k, 1) = x * x;
                designMatrix(k, 2) = x;
                designMatrix(k, 3) = 1.0;
            }
        };
        const auto allFinite = [column, m] {
            bool finite = true;
            for (int k = 0; k < m; ++k)
                finite &= std::isfinite(column[k]);
            return finite;
        };
        // The design matrix depends only on the length: its least-squares solution operator
        // (made once per length, from samples that are all finite) turns the samples into the
        // coefficients. Samples that are not all finite go to the kit as they stand, which
        // refuses them.
        const Eigen::Matrix<double, 4, Eigen::Dynamic>* solution = nullptr;
        const bool made = static_cast<size_t>(m) < fitOperators.size() && fitOperators[static_cast<size_t>(m)].cols() == m;
        if (made) {
            solution = &fitOperators[static_cast<size_t>(m)];
        } else if (allFinite()) {
            fillDesign();
            solution = fitOperator(m);
        }
        if (solution) {
            // Each coefficient summed over the samples in order, one product and one sum at a
            // time, as Eigen's coefficient-wise product of these shapes sums it. The four sums
            // advance side by side (one column of the operator a step), two to a register.
            const double* op = solution->data();
            double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
#if defined(SPANJOIN_AVX2)
            if (spanjoin::wideSums()) {
                double c[4];
                fitSumsAvx2(op, column, m, c);
                c0 = c[0];
                c1 = c[1];
                c2 = c[2];
                c3 = c[3];
            } else
#endif
#if defined(__SSE2__)
            {
                __m128d c01 = _mm_setzero_pd();
                __m128d c23 = _mm_setzero_pd();
                for (int k = 0; k < m; ++k, op += 4) {
                    const __m128d v = _mm_set1_pd(column[k]);
                    c01 = _mm_add_pd(c01, _mm_mul_pd(_mm_loadu_pd(op), v));
                    c23 = _mm_add_pd(c23, _mm_mul_pd(_mm_loadu_pd(op + 2), v));
                }
                c0 = _mm_cvtsd_f64(c01);
                c1 = _mm_cvtsd_f64(_mm_unpackhi_pd(c01, c01));
                c2 = _mm_cvtsd_f64(c23);
                c3 = _mm_cvtsd_f64(_mm_unpackhi_pd(c23, c23));
            }
#else
            for (int k = 0; k < m; ++k, op += 4) {
                const double v = column[k];
                c0 += op[0] * v;
                c1 += op[1] * v;
                c2 += op[2] * v;
                c3 += op[3] * v;
            }
#endif
            // A sample that is not finite leaves every sum not finite (a product with it is
            // infinite or not a number, and so is every sum after it); only then are the samples
            // looked at.
            if (made && !std::isfinite(c0) && !allFinite())
                solution = nullptr;
            coefficients[0] = c0;
            coefficients[1] = c1;
            coefficients[2] = c2;
            coefficients[3] = c3;
        }
        if (!solution) {
            if (fitSamples.size() < static_cast<size_t>(m))
                fitSamples.resize(static_cast<size_t>(m));
            std::copy(column, column + m, fitSamples.begin());
            fillDesign();
            const int rc = Velk_LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', m, 4, 1, designMatrix.data(), m,
                                              fitSamples.data(), m);
            if (rc != 0) {
                qWarning().noquote() << prefix() + "error calculating least squares solution. Error=" + QString::number(rc);
                return -1;
            }
            coefficients = Eigen::Map<const Eigen::VectorXd>(fitSamples.data(), 4);
        }
        const double t = spanjoin::cubicPeakAbscissa(coefficients[0], coefficients[1], coefficients[2]);
        peakPositions[i] = t * L * 0.5 + L * 0.5 + firstRow[i] + 1;
    }

    peakDistances.clear();
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            peakDistances.push_back(spanjoin::peakPairValue(firstRow[i], lastRow[i], firstRow[j], lastRow[j],
                                                            peakPositions[i], peakPositions[j], minRelOverlapValue));
    return 0;
}
