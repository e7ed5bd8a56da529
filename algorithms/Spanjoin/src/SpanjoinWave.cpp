// Common waveform of a combined segment's derivations, channel weights, potential field and the
// emitted segment.
#include <spanjoin/Spanjoin.h>

#include <quilloncommon/QuillonCommon.h>

#include <mkl_orv/velk_lapacke.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SPANJOIN_AVX2 1
#endif

namespace spanjoin {

namespace {

bool& wideFlag()
{
#if defined(SPANJOIN_AVX2)
    static bool wide = __builtin_cpu_supports("avx2");
#else
    static bool wide = false;
#endif
    return wide;
}

#if defined(SPANJOIN_AVX2)
// isNegativeDominant's excursions from k on, four at a time.
__attribute__((target("avx2"))) void excursionExtremesAvx2(const double* x, Eigen::Index n, Eigen::Index& k, double x0,
                                                           double r, double& hi, double& lo)
{
    const __m256d vx0 = _mm256_set1_pd(x0);
    const __m256d vr = _mm256_set1_pd(r);
    const __m256d vn = _mm256_set1_pd(static_cast<double>(n));
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d vk = _mm256_set_pd(static_cast<double>(k + 3), static_cast<double>(k + 2), static_cast<double>(k + 1),
                               static_cast<double>(k));
    __m256d vhi = _mm256_set1_pd(hi);
    __m256d vlo = _mm256_set1_pd(lo);
    for (; k + 3 <= n; k += 4) {
        const __m256d line = _mm256_add_pd(vx0, _mm256_div_pd(_mm256_mul_pd(vk, vr), vn));
        const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(x + k - 1), line);
        vhi = _mm256_max_pd(d, vhi);
        vlo = _mm256_min_pd(d, vlo);
        vk = _mm256_add_pd(vk, four);
    }
    double h[4], l[4];
    _mm256_storeu_pd(h, vhi);
    _mm256_storeu_pd(l, vlo);
    hi = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
    lo = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
}
#endif

} // namespace

bool wideSums()
{
    return wideFlag();
}

void setWideSums(bool wide)
{
#if defined(SPANJOIN_AVX2)
    wideFlag() = wide && __builtin_cpu_supports("avx2");
#else
    (void)wide;
#endif
}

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
#if defined(SPANJOIN_AVX2)
    if (wideSums() && n >= 4)
        excursionExtremesAvx2(x.data(), n, k, x0, r, hi, lo);
#endif
#if defined(__SSE2__)
    // Two excursions at a time. A NaN excursion changes neither extreme, and as hi stays above
    // zero and only |lo| is read, the extremes do not depend on the order they are taken in.
    {
        const __m128d vx0 = _mm_set1_pd(x0);
        const __m128d vr = _mm_set1_pd(r);
        const __m128d vn = _mm_set1_pd(dn);
        const __m128d two = _mm_set1_pd(2.0);
        __m128d vk = _mm_set_pd(static_cast<double>(k + 1), static_cast<double>(k));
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

#if defined(__SSE2__)
double lanesSum(__m128d p)
{
    return _mm_cvtsd_f64(_mm_add_sd(p, _mm_unpackhi_pd(p, p)));
}
#endif

#if defined(SPANJOIN_AVX2)
// columnDot's four partial sums in one register.
__attribute__((target("avx2"))) double columnDotAvx2(const double* a, const double* b, Eigen::Index n)
{
    __m256d p = _mm256_setzero_pd();
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        p = _mm256_add_pd(p, _mm256_mul_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    double q[4];
    _mm256_storeu_pd(q, p);
    for (; i < n; ++i)
        q[0] += a[i] * b[i];
    return (q[0] + q[1]) + (q[2] + q[3]);
}

// The triplet's vector loops four at a time; each returns where it stopped.
// u[i] = a[i] * x / s.
__attribute__((target("avx2"))) Eigen::Index scaledQuotientAvx2(const double* a, double x, double s, double* u, Eigen::Index n)
{
    const __m256d vx = _mm256_set1_pd(x), vs = _mm256_set1_pd(s);
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(u + i, _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(a + i), vx), vs));
    return i;
}

// u[i] = a[i] * x + b[i] * y.
__attribute__((target("avx2"))) Eigen::Index combinationAvx2(const double* a, const double* b, double x, double y, double* u,
                                                             Eigen::Index n)
{
    const __m256d vx = _mm256_set1_pd(x), vy = _mm256_set1_pd(y);
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(u + i, _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(a + i), vx),
                                              _mm256_mul_pd(_mm256_loadu_pd(b + i), vy)));
    return i;
}

// u[i] /= s.
__attribute__((target("avx2"))) Eigen::Index quotientAvx2(double* u, double s, Eigen::Index n)
{
    const __m256d vs = _mm256_set1_pd(s);
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(u + i, _mm256_div_pd(_mm256_loadu_pd(u + i), vs));
    return i;
}

// The lowest of w * x[i] from x[0] on, four at a time as _mm_min_pd takes two; returns where it stopped.
__attribute__((target("avx2"))) Eigen::Index lowestProductAvx2(const double* x, Eigen::Index n, double w, double& lowest)
{
    __m256d lo = _mm256_set1_pd(lowest);
    const __m256d vw = _mm256_set1_pd(w);
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        lo = _mm256_min_pd(_mm256_mul_pd(vw, _mm256_loadu_pd(x + i)), lo); // x < lo ? x : lo
    double l[4];
    _mm256_storeu_pd(l, lo);
    lowest = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
    return i;
}
#endif

// Sums of a[i] * b[i] in four interleaved partial sums, added pairwise: a fixed order whatever
// the alignment of the columns.
double columnDot(const double* a, const double* b, Eigen::Index n)
{
    Eigen::Index i = 0;
#if defined(SPANJOIN_AVX2)
    if (wideSums() && n >= 4)
        return columnDotAvx2(a, b, n);
#endif
#if defined(__SSE2__)
    // The partial sums (p0, p1) and (p2, p3) as two pairs.
    __m128d p01 = _mm_setzero_pd();
    __m128d p23 = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        p01 = _mm_add_pd(p01, _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
        p23 = _mm_add_pd(p23, _mm_mul_pd(_mm_loadu_pd(a + i + 2), _mm_loadu_pd(b + i + 2)));
    }
    double p0 = _mm_cvtsd_f64(p01), p1 = _mm_cvtsd_f64(_mm_unpackhi_pd(p01, p01));
    const double p2 = _mm_cvtsd_f64(p23), p3 = _mm_cvtsd_f64(_mm_unpackhi_pd(p23, p23));
#else
    double p0 = 0.0, p1 = 0.0, p2 = 0.0, p3 = 0.0;
    for (; i + 4 <= n; i += 4) {
        p0 += a[i] * b[i];
        p1 += a[i + 1] * b[i + 1];
        p2 += a[i + 2] * b[i + 2];
        p3 += a[i + 3] * b[i + 3];
    }
#endif
    for (; i < n; ++i)
        p0 += a[i] * b[i];
    return (p0 + p1) + (p2 + p3);
}

#if defined(__SSE2__)
// The sums below take their terms in the order Eigen's reductions take them with two-double
// packets, so that they give the results of the expressions they replace bit for bit.

// A vector reduction: the packets from `start` (the first element on a 16-byte boundary of a
// stored vector, 0 for an expression of two operands) in two alternating partial sums, these
// added, then the packet left over, the two halves, and the terms before `start` and after the
// last packet one by one. Fewer than two terms after `start`: all terms one by one.
template <typename Packet, typename Term>
double linearSum(Eigen::Index n, Eigen::Index start, Packet packet, Term term)
{
    if (n <= 0)
        return 0.0;
    start = std::min(start, n);
    const Eigen::Index end = start + (n - start) / 2 * 2;
    const Eigen::Index end2 = start + (n - start) / 4 * 4;
    double res = 0.0;
    if (end == start) {
        res = term(0);
        for (Eigen::Index i = 1; i < n; ++i)
            res += term(i);
        return res;
    }
    __m128d r0 = packet(start);
    if (end - start > 2) {
        __m128d r1 = packet(start + 2);
        for (Eigen::Index i = start + 4; i < end2; i += 4) {
            r0 = _mm_add_pd(r0, packet(i));
            r1 = _mm_add_pd(r1, packet(i + 2));
        }
        r0 = _mm_add_pd(r0, r1);
        if (end > end2)
            r0 = _mm_add_pd(r0, packet(end2));
    }
    res = lanesSum(r0);
    for (Eigen::Index i = 0; i < start; ++i)
        res += term(i);
    for (Eigen::Index i = end; i < n; ++i)
        res += term(i);
    return res;
}

// The sum of a matrix block's column: one packet partial sum from the first term, its two
// halves, then the odd term.
double blockColumnSum(const double* x, Eigen::Index n)
{
    if (n <= 0)
        return 0.0;
    const Eigen::Index end = n / 2 * 2;
    double res = 0.0;
    if (end == 0) {
        res = x[0];
        for (Eigen::Index i = 1; i < n; ++i)
            res += x[i];
        return res;
    }
    __m128d r = _mm_loadu_pd(x);
    for (Eigen::Index i = 2; i < end; i += 2)
        r = _mm_add_pd(r, _mm_loadu_pd(x + i));
    res = lanesSum(r);
    for (Eigen::Index i = end; i < n; ++i)
        res += x[i];
    return res;
}

double linearSum(const double* x, Eigen::Index n, Eigen::Index start)
{
    return linearSum(
            n, start, [x](Eigen::Index i) { return _mm_loadu_pd(x + i); }, [x](Eigen::Index i) { return x[i]; });
}

double linearDot(const double* a, const double* b, Eigen::Index n)
{
    return linearSum(
            n, 0, [a, b](Eigen::Index i) { return _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)); },
            [a, b](Eigen::Index i) { return a[i] * b[i]; });
}

double linearSquares(const double* a, Eigen::Index n)
{
    return linearSum(
            n, 0,
            [a](Eigen::Index i) {
                const __m128d v = _mm_loadu_pd(a + i);
                return _mm_mul_pd(v, v);
            },
            [a](Eigen::Index i) { return a[i] * a[i]; });
}

// One row of a row-major matrix-vector product (the transposed matrix's column a): one packet
// partial sum from zero, its halves, the odd term, added to the zeroed result.
double productRow(const double* a, const double* b, Eigen::Index n)
{
    __m128d c = _mm_setzero_pd();
    Eigen::Index j = 0;
    for (; j + 2 <= n; j += 2)
        c = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(a + j), _mm_loadu_pd(b + j)), c);
    double cc = lanesSum(c);
    for (; j < n; ++j)
        cc += a[j] * b[j];
    return 0.0 + cc;
}
#endif

#if defined(SPANJOIN_AVX2)
// The kernels below give the sums above, four doubles a step: the two alternating packet sums
// of linearSum as the halves of one register, productRow's single packet sum fed one half after
// the other. They need at least four terms after `start`.

__attribute__((target("avx2"))) double linearSumAvx2(const double* x, Eigen::Index n, Eigen::Index start)
{
    const Eigen::Index end = start + (n - start) / 2 * 2;
    const Eigen::Index end2 = start + (n - start) / 4 * 4;
    __m256d r = _mm256_loadu_pd(x + start);
    for (Eigen::Index i = start + 4; i < end2; i += 4)
        r = _mm256_add_pd(r, _mm256_loadu_pd(x + i));
    __m128d r0 = _mm_add_pd(_mm256_castpd256_pd128(r), _mm256_extractf128_pd(r, 1));
    if (end > end2)
        r0 = _mm_add_pd(r0, _mm_loadu_pd(x + end2));
    double res = _mm_cvtsd_f64(_mm_add_sd(r0, _mm_unpackhi_pd(r0, r0)));
    for (Eigen::Index i = 0; i < start; ++i)
        res += x[i];
    for (Eigen::Index i = end; i < n; ++i)
        res += x[i];
    return res;
}

// productRow(y, u1), linearDot(y, u) and linearSquares(y) in one pass.
__attribute__((target("avx2"))) void channelSumsAvx2(const double* y, const double* u1, const double* u, Eigen::Index n,
                                                     double& row, double& dot, double& squares)
{
    const Eigen::Index end = n / 2 * 2;
    const Eigen::Index end2 = n / 4 * 4;
    __m256d y4 = _mm256_loadu_pd(y);
    __m256d d = _mm256_mul_pd(y4, _mm256_loadu_pd(u));
    __m256d s = _mm256_mul_pd(y4, y4);
    __m256d p = _mm256_mul_pd(y4, _mm256_loadu_pd(u1));
    __m128d c = _mm_add_pd(_mm256_castpd256_pd128(p), _mm_setzero_pd());
    c = _mm_add_pd(_mm256_extractf128_pd(p, 1), c);
    for (Eigen::Index i = 4; i < end2; i += 4) {
        y4 = _mm256_loadu_pd(y + i);
        d = _mm256_add_pd(d, _mm256_mul_pd(y4, _mm256_loadu_pd(u + i)));
        s = _mm256_add_pd(s, _mm256_mul_pd(y4, y4));
        p = _mm256_mul_pd(y4, _mm256_loadu_pd(u1 + i));
        c = _mm_add_pd(_mm256_castpd256_pd128(p), c);
        c = _mm_add_pd(_mm256_extractf128_pd(p, 1), c);
    }
    __m128d d0 = _mm_add_pd(_mm256_castpd256_pd128(d), _mm256_extractf128_pd(d, 1));
    __m128d s0 = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    if (end > end2) {
        const __m128d y2 = _mm_loadu_pd(y + end2);
        d0 = _mm_add_pd(d0, _mm_mul_pd(y2, _mm_loadu_pd(u + end2)));
        s0 = _mm_add_pd(s0, _mm_mul_pd(y2, y2));
        c = _mm_add_pd(_mm_mul_pd(y2, _mm_loadu_pd(u1 + end2)), c);
    }
    double dd = _mm_cvtsd_f64(_mm_add_sd(d0, _mm_unpackhi_pd(d0, d0)));
    double ss = _mm_cvtsd_f64(_mm_add_sd(s0, _mm_unpackhi_pd(s0, s0)));
    double cc = _mm_cvtsd_f64(_mm_add_sd(c, _mm_unpackhi_pd(c, c)));
    for (Eigen::Index i = end; i < n; ++i) {
        dd += y[i] * u[i];
        ss += y[i] * y[i];
        cc += y[i] * u1[i];
    }
    row = 0.0 + cc;
    dot = dd;
    squares = ss;
}

__attribute__((target("avx2"))) double linearSquaresAvx2(const double* a, Eigen::Index n)
{
    const Eigen::Index end = n / 2 * 2;
    const Eigen::Index end2 = n / 4 * 4;
    __m256d v = _mm256_loadu_pd(a);
    __m256d r = _mm256_mul_pd(v, v);
    for (Eigen::Index i = 4; i < end2; i += 4) {
        v = _mm256_loadu_pd(a + i);
        r = _mm256_add_pd(r, _mm256_mul_pd(v, v));
    }
    __m128d r0 = _mm_add_pd(_mm256_castpd256_pd128(r), _mm256_extractf128_pd(r, 1));
    if (end > end2) {
        const __m128d w = _mm_loadu_pd(a + end2);
        r0 = _mm_add_pd(r0, _mm_mul_pd(w, w));
    }
    double res = _mm_cvtsd_f64(_mm_add_sd(r0, _mm_unpackhi_pd(r0, r0)));
    for (Eigen::Index i = end; i < n; ++i)
        res += a[i] * a[i];
    return res;
}

// blockColumnSum of two columns side by side, a register half each.
__attribute__((target("avx2"))) void blockColumnSumsAvx2(const double* x, const double* y, Eigen::Index n, double& sx,
                                                         double& sy)
{
    const Eigen::Index end = n / 2 * 2;
    __m256d r = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(x)), _mm_loadu_pd(y), 1);
    for (Eigen::Index i = 2; i < end; i += 2)
        r = _mm256_add_pd(r, _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(x + i)), _mm_loadu_pd(y + i), 1));
    const __m128d rx = _mm256_castpd256_pd128(r), ry = _mm256_extractf128_pd(r, 1);
    sx = _mm_cvtsd_f64(_mm_add_sd(rx, _mm_unpackhi_pd(rx, rx)));
    sy = _mm_cvtsd_f64(_mm_add_sd(ry, _mm_unpackhi_pd(ry, ry)));
    for (Eigen::Index i = end; i < n; ++i) {
        sx += x[i];
        sy += y[i];
    }
}

// -(x - mean).dot(w) in linearSum's order.
__attribute__((target("avx2"))) double fieldDotAvx2(const double* x, double mean, const double* w, Eigen::Index n)
{
    const Eigen::Index end = n / 2 * 2;
    const Eigen::Index end2 = n / 4 * 4;
    const __m256d vm = _mm256_set1_pd(mean);
    __m256d r = _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(x), vm), _mm256_loadu_pd(w));
    for (Eigen::Index i = 4; i < end2; i += 4)
        r = _mm256_add_pd(r, _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(x + i), vm), _mm256_loadu_pd(w + i)));
    __m128d r0 = _mm_add_pd(_mm256_castpd256_pd128(r), _mm256_extractf128_pd(r, 1));
    if (end > end2)
        r0 = _mm_add_pd(r0, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(x + end2), _mm_set1_pd(mean)), _mm_loadu_pd(w + end2)));
    double res = _mm_cvtsd_f64(_mm_add_sd(r0, _mm_unpackhi_pd(r0, r0)));
    for (Eigen::Index i = end; i < n; ++i)
        res += (x[i] - mean) * w[i];
    return -res;
}

// y = x - mean.
__attribute__((target("avx2"))) void centreAvx2(const double* x, Eigen::Index n, double mean, double* y)
{
    const __m256d vm = _mm256_set1_pd(mean);
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, _mm256_sub_pd(_mm256_loadu_pd(x + i), vm));
    for (; i < n; ++i)
        y[i] = x[i] - mean;
}

// u[i] = ((sum over j of own(i, j) v[j], from zero) + 0) / s1.
__attribute__((target("avx2"))) void unitWaveAvx2(const double* own, Eigen::Index n, int m, const double* v, double s1,
                                                  double* u)
{
    const __m256d vs = _mm256_set1_pd(s1);
    const __m256d zero = _mm256_setzero_pd();
    Eigen::Index i = 0;
    // One or two own channels (the usual) without the loop over them.
    if (m == 1) {
        const __m256d v0 = _mm256_set1_pd(v[0]);
        for (; i + 4 <= n; i += 4) {
            const __m256d acc = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(own + i), v0), zero);
            _mm256_storeu_pd(u + i, _mm256_div_pd(_mm256_add_pd(acc, zero), vs));
        }
    } else if (m == 2) {
        const __m256d v0 = _mm256_set1_pd(v[0]), v1 = _mm256_set1_pd(v[1]);
        for (; i + 4 <= n; i += 4) {
            __m256d acc = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(own + i), v0), zero);
            acc = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(own + n + i), v1), acc);
            _mm256_storeu_pd(u + i, _mm256_div_pd(_mm256_add_pd(acc, zero), vs));
        }
    }
    for (; i + 4 <= n; i += 4) {
        __m256d acc = _mm256_setzero_pd();
        for (int j = 0; j < m; ++j)
            acc = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(own + j * n + i), _mm256_set1_pd(v[j])), acc);
        _mm256_storeu_pd(u + i, _mm256_div_pd(_mm256_add_pd(acc, _mm256_setzero_pd()), vs));
    }
    for (; i < n; ++i) {
        double acc = 0.0;
        for (int j = 0; j < m; ++j)
            acc = own[j * n + i] * v[j] + acc;
        u[i] = (acc + 0.0) / s1;
    }
}

// w = u * s1.
__attribute__((target("avx2"))) void scaledAvx2(const double* u, Eigen::Index n, double s1, double* w)
{
    const __m256d vs = _mm256_set1_pd(s1);
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(w + i, _mm256_mul_pd(_mm256_loadu_pd(u + i), vs));
    for (; i < n; ++i)
        w[i] = u[i] * s1;
}
#endif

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
        const double v = v1[0];
        double* u = u1.data();
        Eigen::Index i = 0;
#if defined(SPANJOIN_AVX2)
        if (wideSums())
            i = scaledQuotientAvx2(c1, v, s1, u, n);
#endif
#if defined(__SSE2__)
        for (; i + 2 <= n; i += 2)
            _mm_storeu_pd(u + i, _mm_div_pd(_mm_mul_pd(_mm_loadu_pd(c1 + i), _mm_set1_pd(v)), _mm_set1_pd(s1)));
#endif
        for (; i < n; ++i)
            u[i] = c1[i] * v / s1;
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
    double* u = u1.data();
    Eigen::Index i = 0;
#if defined(SPANJOIN_AVX2)
    if (wideSums())
        i = combinationAvx2(c1, c2, x, y, u, n);
#endif
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(u + i, _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(c1 + i), _mm_set1_pd(x)),
                                        _mm_mul_pd(_mm_loadu_pd(c2 + i), _mm_set1_pd(y))));
#endif
    for (; i < n; ++i)
        u[i] = c1[i] * x + c2[i] * y;
    const double w = columnDot(u, u, n);
    if (!normalGram(w))
        return false;
    s1 = std::sqrt(w);
    i = 0;
#if defined(SPANJOIN_AVX2)
    if (wideSums())
        i = quotientAvx2(u, s1, n);
#endif
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(u + i, _mm_div_pd(_mm_loadu_pd(u + i), _mm_set1_pd(s1)));
#endif
    for (; i < n; ++i)
        u[i] /= s1;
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
        const int rc = calcCommonWave(s, eegWindow.middleRows(first, rows));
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
//
// The sums are those of the Eigen expressions
//   mean(c) = excerpt.col(c).sum() / L over the excerpt packed column after column,
//   centred = excerpt - mean, own = the centred columns of the segment's channels,
//   weights = centred.transpose() * u1 / s1, unitWave = own * v1 / s1,
//   covariance(c) = centred.col(c).dot(unitWave) / q, variances by squaredNorm() / q,
// taken in the order these give them, so that the results are theirs bit for bit.
int Spanjoin::calcCommonWave(VigilarSeg_Combined& segment, const Eigen::Ref<const Eigen::MatrixXd>& combinedExcerpt)
{
    const Eigen::Index L = combinedExcerpt.rows();
    const int C = eegChannelCount;
    setChannelMask(segment);
    ownColumns.clear();
    for (int c = 0; c < C; ++c)
        if (channelMask[static_cast<size_t>(c)])
            ownColumns.push_back(c);
    const int m = static_cast<int>(ownColumns.size());
    if (m < 1)
        return 1;

    // Four doubles a step need four terms (five for a sum from the second).
    const bool wide = spanjoin::wideSums() && L >= 5;
    channelMeans.assign(static_cast<size_t>(C), 0.0);
    Eigen::Map<Eigen::MatrixXd> centredExcerpt = spanjoin::packedMatrix(centredStorage, L, C);
    for (int c = 0; c < C; ++c) {
        const double* x = combinedExcerpt.col(c).data();
        double* y = centredExcerpt.col(c).data();
#if defined(SPANJOIN_AVX2)
        if (wide) {
            const double mean = spanjoin::linearSumAvx2(x, L, (static_cast<Eigen::Index>(c) * L) & 1) / static_cast<double>(L);
            spanjoin::centreAvx2(x, L, mean, y);
            channelMeans[static_cast<size_t>(c)] = mean;
            continue;
        }
#endif
#if defined(__SSE2__)
        // Packed, column c would begin at element c * L of aligned storage.
        const double mean = spanjoin::linearSum(x, L, (static_cast<Eigen::Index>(c) * L) & 1) / static_cast<double>(L);
        Eigen::Index i = 0;
        for (; i + 2 <= L; i += 2)
            _mm_storeu_pd(y + i, _mm_sub_pd(_mm_loadu_pd(x + i), _mm_set1_pd(mean)));
        for (; i < L; ++i)
            y[i] = x[i] - mean;
#else
        Eigen::Map<Eigen::VectorXd> packed(y, L);
        packed = combinedExcerpt.col(c);
        const double mean = packed.sum() / static_cast<double>(L);
        packed.array() -= mean;
#endif
        channelMeans[static_cast<size_t>(c)] = mean;
    }
    // The own channels' centred columns, packed: all channels or one of them lie so in the
    // centred excerpt, others are gathered.
    const double* ownData = centredExcerpt.data();
    if (m == 1) {
        ownData = centredExcerpt.col(ownColumns.front()).data();
    } else if (m != C) {
        Eigen::Map<Eigen::MatrixXd> gathered = spanjoin::packedMatrix(centredOwnStorage, L, m);
        for (int j = 0; j < m; ++j)
            gathered.col(j) = centredExcerpt.col(ownColumns[static_cast<size_t>(j)]);
        ownData = gathered.data();
    }
    const Eigen::Map<const Eigen::MatrixXd> centredOwnExcerpt(ownData, L, m);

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

    const double q = std::max(static_cast<double>(L - 1), 1.0);
    covariances.resize(1, C);
    channelCorrelations.assign(static_cast<size_t>(C), 0.0);
#if defined(__SSE2__)
    // A product with a single row or column is an inner product to Eigen: those shapes take its
    // expressions below.
    const bool ordered = L >= 2 && C >= 2;
#else
    const bool ordered = false;
#endif
    if (ordered && wide) {
#if defined(SPANJOIN_AVX2)
        // The own weights' sums read u1 before unitWave takes its place.
        channelWeights.resize(C, 1);
        if (unitWaveStorage.size() < L)
            unitWaveStorage.resize(L);
        spanjoin::unitWaveAvx2(ownData, L, m, firstRightVector.data(), s1, unitWaveStorage.data());
        const double varU = spanjoin::linearSquaresAvx2(unitWaveStorage.data(), L) / q;
        for (int c = 0; c < C; ++c) {
            double row = 0.0, dot = 0.0, squares = 0.0;
            spanjoin::channelSumsAvx2(centredExcerpt.col(c).data(), unitWave.data(), unitWaveStorage.data(), L, row, dot,
                                      squares);
            channelWeights(c, 0) = row / s1;
            covariances(0, c) = dot / q;
            const double varC = squares / q;
            channelCorrelations[static_cast<size_t>(c)] = covariances(0, c) / std::sqrt(varC * varU);
        }
        unitWave = unitWaveStorage.head(L);
#endif
    } else if (ordered) {
#if defined(__SSE2__)
        channelWeights.resize(C, 1);
        for (int c = 0; c < C; ++c)
            channelWeights(c, 0) = spanjoin::productRow(centredExcerpt.col(c).data(), unitWave.data(), L) / s1;
        // unitWave[i] = (sum over j of own(i, j) * v1[j], from zero) + 0, divided by s1.
        double* u = unitWave.data();
        const double* v = firstRightVector.data();
        Eigen::Index i = 0;
        for (; i + 2 <= L; i += 2) {
            __m128d acc = _mm_setzero_pd();
            for (int j = 0; j < m; ++j)
                acc = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(ownData + j * L + i), _mm_set1_pd(v[j])), acc);
            _mm_storeu_pd(u + i, _mm_div_pd(_mm_add_pd(acc, _mm_setzero_pd()), _mm_set1_pd(s1)));
        }
        for (; i < L; ++i) {
            double acc = 0.0;
            for (int j = 0; j < m; ++j)
                acc = ownData[j * L + i] * v[j] + acc;
            u[i] = (acc + 0.0) / s1;
        }
        const double varU = spanjoin::linearSquares(u, L) / q;
        for (int c = 0; c < C; ++c) {
            const double* y = centredExcerpt.col(c).data();
            covariances(0, c) = spanjoin::linearDot(y, u, L) / q;
            const double varC = spanjoin::linearSquares(y, L) / q;
            channelCorrelations[static_cast<size_t>(c)] = covariances(0, c) / std::sqrt(varC * varU);
        }
#endif
    } else {
        channelWeights.noalias() = centredExcerpt.transpose() * unitWave;
        channelWeights /= s1;
        unitWave.noalias() = centredOwnExcerpt * firstRightVector;
        unitWave /= s1;
        const double varU = unitWave.squaredNorm() / q;
        for (int c = 0; c < C; ++c) {
            covariances(0, c) = centredExcerpt.col(c).dot(unitWave) / q;
            const double varC = centredExcerpt.col(c).squaredNorm() / q;
            channelCorrelations[static_cast<size_t>(c)] = covariances(0, c) / std::sqrt(varC * varU);
        }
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
    commonWave.resize(static_cast<size_t>(L));
    {
        const double* u = unitWave.data();
        double* w = commonWave.data();
        Eigen::Index i = 0;
#if defined(SPANJOIN_AVX2)
        if (wide) {
            spanjoin::scaledAvx2(u, L, s1, w);
            i = L;
        }
#endif
#if defined(__SSE2__)
        for (; i + 2 <= L; i += 2)
            _mm_storeu_pd(w + i, _mm_mul_pd(_mm_loadu_pd(u + i), _mm_set1_pd(s1)));
#endif
        for (; i < L; ++i)
            w[i] = u[i] * s1;
    }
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

// The sums of the expressions refWindow.block(first, j, len, 1).sum() for the means and
// -(rows - mean).dot(wave) for the field, in their order.
void Spanjoin::calcPotentialField(const VigilarSeg_Combined& /*segment*/, int first, int last)
{
    const int len = last - first + 1;
    const int R = refChannelCount;
    const Eigen::MatrixXd& refWindow = referenceWindow();
    potentialField.assign(refLabels.size(), 0.0);
    refMeans.assign(static_cast<size_t>(R), 0.0);
    int j = 0;
#if defined(SPANJOIN_AVX2)
    if (spanjoin::wideSums() && len >= 2)
        for (; j + 2 <= R; j += 2) {
            double a = 0.0, b = 0.0;
            spanjoin::blockColumnSumsAvx2(refWindow.col(j).data() + first, refWindow.col(j + 1).data() + first, len, a, b);
            refMeans[static_cast<size_t>(j)] = a / len;
            refMeans[static_cast<size_t>(j) + 1] = b / len;
        }
#endif
    for (; j < R; ++j) {
#if defined(__SSE2__)
        refMeans[static_cast<size_t>(j)] = spanjoin::blockColumnSum(refWindow.col(j).data() + first, len) / len;
#else
        refMeans[static_cast<size_t>(j)] = refWindow.block(first, j, len, 1).sum() / len;
#endif
    }
    if (commonWave.empty())
        return;
    const Eigen::Map<const Eigen::VectorXd> wave(commonWave.data(), static_cast<Eigen::Index>(commonWave.size()));
    for (size_t j = 0; j < potentialField.size() && static_cast<int>(j) < R; ++j) {
#if defined(SPANJOIN_AVX2)
        if (wave.size() == len && len >= 4 && spanjoin::wideSums()) {
            potentialField[j] = spanjoin::fieldDotAvx2(refWindow.col(static_cast<Eigen::Index>(j)).data() + first,
                                                       refMeans[j], wave.data(), len);
            continue;
        }
#endif
#if defined(__SSE2__)
        if (wave.size() == len) {
            const double* x = refWindow.col(static_cast<Eigen::Index>(j)).data() + first;
            const double* w = wave.data();
            const double mean = refMeans[j];
            const __m128d vm = _mm_set1_pd(mean);
            potentialField[j] = -spanjoin::linearSum(
                    len, 0, [x, w, vm](Eigen::Index i) { return _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(x + i), vm), _mm_loadu_pd(w + i)); },
                    [x, w, mean](Eigen::Index i) { return (x[i] - mean) * w[i]; });
            continue;
        }
#endif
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
    assignSingle(s.Id, static_cast<double>(segmentCounter));
    const double length = (static_cast<double>(s.End.cycleNum) - static_cast<double>(s.Begin.cycleNum))
            * s.End.samplesPerCycle
        + (s.End.sampleOffset - s.Begin.sampleOffset) + 1.0;
    assignSingle(s.Duration, length / sampleRate);
    assignSingle(s.Amplitude, calcAmplitude(segment));
    assignSingle(s.isSpike, 0.0);
    assignSingle(s.spikeType, 0.0);
    assignSingle(s.plusWave, 0.0);
    assignSingle(s.isNegative, 0.0);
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
    const size_t n = pc.size();
    size_t i = 0;
#if defined(__SSE2__)
    // Two lanes at a time: NaN products are passed over and equal non-zero minima are the same
    // number, as one by one; only a zero minimum (whose sign is the first zero's) is taken again
    // in order.
    if (n >= 2) {
#if defined(SPANJOIN_AVX2)
        if (spanjoin::wideSums())
            i = static_cast<size_t>(spanjoin::lowestProductAvx2(pc.data(), static_cast<Eigen::Index>(n), w, lowest));
#endif
        __m128d lo = _mm_set1_pd(lowest);
        const __m128d vw = _mm_set1_pd(w);
        for (; i + 2 <= n; i += 2)
            lo = _mm_min_pd(_mm_mul_pd(vw, _mm_loadu_pd(pc.data() + i)), lo); // x < lo ? x : lo
        lowest = std::min(_mm_cvtsd_f64(lo), _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
        if (lowest == 0.0) {
            lowest = std::numeric_limits<double>::max();
            i = 0;
        }
    }
#endif
    for (; i < n; ++i)
        lowest = std::min(lowest, w * pc[i]);
    return std::min(w * pc.front(), w * pc.back()) - lowest;
}
