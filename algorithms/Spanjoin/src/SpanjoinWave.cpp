// Common waveform of a combined segment's derivations, channel weights, potential field and the
// emitted segment.
#include <spanjoin/Spanjoin.h>

#include <mkl_orv/velk_lapacke.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace spanjoin {

bool isNegativeDominant(const Eigen::VectorXd& x)
{
    const Eigen::Index n = x.size();
    if (n == 0)
        return true;
    const double x0 = x[0];
    const double r = x[n - 1] - x0;
    const double dn = static_cast<double>(n);
    double hi = 2.2250738585072014e-308;
    double lo = std::numeric_limits<double>::max();
    Eigen::Index k = 1;
#if defined(__SSE2__)
    // Two excursions at a time. A NaN excursion changes neither extreme, and as hi stays above
    // zero and only |lo| is read, the extremes do not depend on the order they are taken in.
    {
        const __m128d vx0 = _mm_set1_pd(x0);
        const __m128d vr = _mm_set1_pd(r);
        const __m128d vn = _mm_set1_pd(dn);
        const __m128d two = _mm_set1_pd(2.0);
        __m128d vk = _mm_set_pd(2.0, 1.0);
        __m128d vhi = _mm_set1_pd(hi);
        __m128d vlo = _mm_set1_pd(lo);
        for (; k + 1 <= n; k += 2) {
            const __m128d line = _mm_add_pd(vx0, _mm_div_pd(_mm_mul_pd(vk, vr), vn));
            const __m128d d = _mm_sub_pd(_mm_loadu_pd(x.data() + k - 1), line);
            vhi = _mm_max_pd(d, vhi); // d > hi ? d : hi
            vlo = _mm_min_pd(d, vlo); // d < lo ? d : lo
            vk = _mm_add_pd(vk, two);
        }
        double h[2], l[2];
        _mm_storeu_pd(h, vhi);
        _mm_storeu_pd(l, vlo);
        hi = std::max(h[0], h[1]);
        lo = std::min(l[0], l[1]);
    }
#endif
    for (; k <= n; ++k) {
        const double d = x[k - 1] - (x0 + static_cast<double>(k) * r / dn);
        hi = std::max(hi, d);
        lo = std::min(lo, d);
    }
    return std::fabs(lo) > hi;
}

namespace {

// Sums of a[i] * b[i] in four interleaved partial sums, added pairwise: a fixed order whatever
// the alignment of the columns.
double columnDot(const double* a, const double* b, Eigen::Index n)
{
    double p0 = 0.0, p1 = 0.0, p2 = 0.0, p3 = 0.0;
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4) {
        p0 += a[i] * b[i];
        p1 += a[i + 1] * b[i + 1];
        p2 += a[i + 2] * b[i + 2];
        p3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        p0 += a[i] * b[i];
    return (p0 + p1) + (p2 + p3);
}

bool normalGram(double g)
{
    return g >= 1e-200 && g <= 1e300; // false for NaN too
}

} // namespace

Eigen::Map<Eigen::MatrixXd> packedMatrix(Eigen::VectorXd& storage, Eigen::Index rows, Eigen::Index cols)
{
    if (storage.size() < rows * cols)
        storage.resize(rows * cols);
    return Eigen::Map<Eigen::MatrixXd>(storage.data(), rows, cols);
}

bool leadingSingularTriplet(const Eigen::Ref<const Eigen::MatrixXd>& a, double& s1, Eigen::VectorXd& u1,
                            Eigen::VectorXd& v1)
{
    const Eigen::Index n = a.rows();
    const Eigen::Index m = a.cols();
    if (m < 1 || m > 2 || n < m)
        return false;
    const double* c1 = a.data();
    if (m == 1) {
        const double tail = columnDot(c1 + 1, c1 + 1, n - 1);
        const double g = c1[0] * c1[0] + tail;
        if (!normalGram(g) || !std::isfinite(tail))
            return false;
        // The sign the Householder reduction gives: v1 = -sign(a[0]), +sign(a[0]) when the rest
        // of the column is zero.
        const bool negative = tail == 0.0 ? std::signbit(c1[0]) : !std::signbit(c1[0]);
        v1.resize(1);
        v1[0] = negative ? -1.0 : 1.0;
        s1 = std::sqrt(g);
        u1.resize(n);
        for (Eigen::Index i = 0; i < n; ++i)
            u1[i] = c1[i] * v1[0] / s1;
        return true;
    }
    const double* c2 = c1 + a.outerStride();
    const double g11 = columnDot(c1, c1, n);
    const double g22 = columnDot(c2, c2, n);
    const double g12 = columnDot(c1, c2, n);
    if (!normalGram(g11 + g22) || !std::isfinite(g11) || !std::isfinite(g22) || !std::isfinite(g12))
        return false;
    double x = 1.0, y = 0.0; // v1
    if (g12 != 0.0) {
        // The rotation by the smaller angle that diagonalises [g11 g12; g12 g22].
        const double zeta = (g22 - g11) / (2.0 * g12);
        const double t = (zeta >= 0.0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::hypot(1.0, zeta));
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = c * t;
        if (g11 - t * g12 >= g22 + t * g12) {
            x = c;
            y = -s;
        } else {
            x = s;
            y = c;
        }
    } else if (g22 > g11) {
        x = 0.0;
        y = 1.0;
    }
    u1.resize(n);
    for (Eigen::Index i = 0; i < n; ++i)
        u1[i] = c1[i] * x + c2[i] * y;
    const double w = columnDot(u1.data(), u1.data(), n);
    if (!normalGram(w))
        return false;
    s1 = std::sqrt(w);
    for (Eigen::Index i = 0; i < n; ++i)
        u1[i] /= s1;
    v1.resize(2);
    v1[0] = x;
    v1[1] = y;
    return true;
}

} // namespace spanjoin

int Spanjoin::processCombinedSegments()
{
    if (clusterCount < 1)
        return 0;
    for (int k : processingOrder) {
        // The combined segments are cleared after the pass: each goes out by a move.
        VigilarSeg_Combined& s = combinedSegments[static_cast<size_t>(k)];
        // Rows outside the window are not read; a stretch of fewer than two rows carries no wave.
        const int first = std::max(s.firstSample - 1, 0);
        const int last = std::min(s.lastSample - 1, windowLength - 1);
        const int rows = last - first + 1;
        processedFlags[k] = 1;
        ++processedCount;
        if (rows < 2) {
            qWarning().noquote() << "Module " + name + ": Spanjoin::processCombinedSegments(): combined segment of "
                    + QString::number(rows) + " rows inside the window skipped.";
            continue;
        }
        Eigen::Map<Eigen::MatrixXd> combinedExcerpt = spanjoin::packedMatrix(combinedStorage, rows, eegWindow.cols());
        combinedExcerpt = eegWindow.middleRows(first, rows);
        const int rc = calcCommonWave(s, combinedExcerpt);
        if (rc < 0) {
            qCritical().noquote() << "Module " + name + ": arror calling Spanjoin::calcCommonWave()";
            return -1;
        }
        if (rc > 0) {
            qWarning().noquote() << "Module " + name
                    + ": Spanjoin::processCombinedSegments(): combined segment with constant EEG on its own channels skipped.";
            continue;
        }
        calcPotentialField(s, first, last);
        fillCombinedSegment(s);
        outputSegments.push_back(std::move(s.segment));
    }
    return 0;
}

void Spanjoin::setChannelMask(const VigilarSeg_Combined& segment)
{
    channelMask.assign(static_cast<size_t>(eegChannelCount), false);
    for (double ch : segment.segment.channels) {
        const int c = static_cast<int>(ch) - 1;
        if (c >= 0 && c < eegChannelCount)
            channelMask[static_cast<size_t>(c)] = true;
    }
}

// 0 done, -1 failed decomposition, 1 no wave (the own excerpt is zero after centring).
int Spanjoin::calcCommonWave(VigilarSeg_Combined& segment, const Eigen::Ref<const Eigen::MatrixXd>& combinedExcerpt)
{
    const Eigen::Index L = combinedExcerpt.rows();
    const int C = eegChannelCount;
    setChannelMask(segment);
    const int m = static_cast<int>(std::count(channelMask.begin(), channelMask.end(), true));
    if (m < 1)
        return 1;

    channelMeans.assign(static_cast<size_t>(C), 0.0);
    Eigen::Map<Eigen::MatrixXd> centredExcerpt = spanjoin::packedMatrix(centredStorage, L, C);
    for (int c = 0; c < C; ++c) {
        channelMeans[static_cast<size_t>(c)] = combinedExcerpt.col(c).sum() / static_cast<double>(L);
        centredExcerpt.col(c) = combinedExcerpt.col(c).array() - channelMeans[static_cast<size_t>(c)];
    }
    // All channels own: the same matrix.
    Eigen::Map<Eigen::MatrixXd> centredOwnExcerpt
            = m == C ? centredExcerpt : spanjoin::packedMatrix(centredOwnStorage, L, m);
    if (m != C)
        for (int c = 0, j = 0; c < C; ++c)
            if (channelMask[static_cast<size_t>(c)])
                centredOwnExcerpt.col(j++) = centredExcerpt.col(c);

    // Only s1, u1 and v1 are read: one or two own channels take them directly, more channels or a
    // matrix out of range the full decomposition.
    if (!spanjoin::leadingSingularTriplet(centredOwnExcerpt, firstSingularValue, unitWave, firstRightVector)) {
        svdInput = centredOwnExcerpt;
        if (svds() != 0) {
            qCritical().noquote() << "Module " + name + ": arror calling Spanjoin::svds()";
            return -1;
        }
    }
    const double s1 = firstSingularValue;
    if (!(s1 > 0.0) || !std::isfinite(s1))
        return 1;

    // The products go straight into their results (the same sums as through a temporary).
    channelWeights.noalias() = centredExcerpt.transpose() * unitWave;
    channelWeights /= s1;
    unitWave.noalias() = centredOwnExcerpt * firstRightVector;
    unitWave /= s1;

    const double q = std::max(static_cast<double>(L - 1), 1.0);
    const double varU = unitWave.squaredNorm() / q;
    covariances.resize(1, C);
    channelCorrelations.assign(static_cast<size_t>(C), 0.0);
    for (int c = 0; c < C; ++c) {
        covariances(0, c) = centredExcerpt.col(c).dot(unitWave) / q;
        const double varC = centredExcerpt.col(c).squaredNorm() / q;
        channelCorrelations[static_cast<size_t>(c)] = covariances(0, c) / std::sqrt(varC * varU);
    }

    double limit = std::numeric_limits<double>::max();
    for (double ch : segment.segment.channels) {
        const double r = channelCorrelations[static_cast<size_t>(static_cast<int>(ch) - 1)];
        if (!std::isnan(r))
            limit = std::min(limit, std::fabs(r));
    }
    limit = std::min(limit, 0.8);
    for (int c = 0; c < C; ++c)
        if (!channelMask[static_cast<size_t>(c)] && std::fabs(channelCorrelations[static_cast<size_t>(c)]) < limit)
            channelWeights(c, 0) = 0.0;

    if (!spanjoin::isNegativeDominant(unitWave)) {
        unitWave = -unitWave;
        channelWeights = -channelWeights;
    }
    commonWave.assign(unitWave.data(), unitWave.data() + unitWave.size());
    for (double& v : commonWave)
        v *= s1;
    return 0;
}

int Spanjoin::svds()
{
    const int L = static_cast<int>(svdInput.rows());
    const int m = static_cast<int>(svdInput.cols());
    // Only u1 and v1 are read: U holds the min(L, m) left vectors that belong to singular values
    // (an L x L basis would cost L^2 per segment for columns nobody reads).
    const int k = std::min(L, m);
    svdWork.resize(std::max(k - 1, 0));
    singularValues.resize(std::max(m, k));
    svdU.resize(L, std::max(k, 1));
    svdVT.resize(m, m);
    const int rc = Velk_LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'S', 'A', L, m, svdInput.data(), std::max(L, 1),
                                       singularValues.data(), svdU.data(), std::max(L, 1), svdVT.data(),
                                       std::max(m, 1), svdWork.size() ? svdWork.data() : nullptr);
    // A refused argument (negative result, e.g. a non-finite sample) fails like a missed convergence.
    if (rc != 0) {
        qCritical().noquote() << "Module " + name + ": Velk_LAPACKE_dgesvd() returned err=" + QString::number(rc);
        return -1;
    }
    firstSingularValue = singularValues[0];
    unitWave = svdU.col(0);
    firstRightVector = svdVT.row(0).transpose();
    return 0;
}

void Spanjoin::calcPotentialField(const VigilarSeg_Combined& /*segment*/, int first, int last)
{
    const int len = last - first + 1;
    const int R = refChannelCount;
    potentialField.assign(refLabels.size(), 0.0);
    refMeans.assign(static_cast<size_t>(R), 0.0);
    for (int j = 0; j < R; ++j)
        refMeans[static_cast<size_t>(j)] = refWindow.block(first, j, len, 1).sum() / len;
    if (commonWave.empty())
        return;
    // The centred samples enter the products as they are formed: a vector expression without
    // direct access, whose sum runs in the same order as over a stored column.
    const Eigen::Map<const Eigen::VectorXd> wave(commonWave.data(), static_cast<Eigen::Index>(commonWave.size()));
    for (size_t j = 0; j < potentialField.size() && static_cast<int>(j) < R; ++j) {
        const auto rows = refWindow.col(static_cast<Eigen::Index>(j)).segment(first, len);
        potentialField[j] = -(rows.array() - refMeans[j]).matrix().dot(wave);
    }
}

void Spanjoin::fillCombinedSegment(VigilarSeg_Combined& segment)
{
    VigilarSeg& s = segment.segment;
    s.PrincipalComponent = commonWave;
    s.TransMtx.assign(channelWeights.data(), channelWeights.data() + channelWeights.size());
    s.PotentialField = potentialField;
    ++segmentCounter;
    s.Id.assign(1, static_cast<double>(segmentCounter));
    const double length = (static_cast<double>(s.End.cycleNum) - static_cast<double>(s.Begin.cycleNum))
            * s.End.samplesPerCycle
        + (s.End.sampleOffset - s.Begin.sampleOffset) + 1.0;
    s.Duration.assign(1, length / sampleRate);
    s.Amplitude.assign(1, calcAmplitude(segment));
    s.isSpike.assign(1, 0.0);
    s.spikeType.assign(1, 0.0);
    s.plusWave.assign(1, 0.0);
    s.isNegative.assign(1, 0.0);
}

double Spanjoin::calcAmplitude(const VigilarSeg_Combined& segment)
{
    setChannelMask(segment);
    const VigilarSeg& s = segment.segment;
    double w = 0.0;
    for (int c = 0; c < eegChannelCount && static_cast<size_t>(c) < s.TransMtx.size(); ++c)
        if (channelMask[static_cast<size_t>(c)])
            w = std::max(w, std::fabs(s.TransMtx[static_cast<size_t>(c)]));
    const std::vector<double>& pc = s.PrincipalComponent;
    if (pc.empty())
        return -std::numeric_limits<double>::max();
    double lowest = std::numeric_limits<double>::max();
    for (double v : pc)
        lowest = std::min(lowest, w * v);
    return std::min(w * pc.front(), w * pc.back()) - lowest;
}
