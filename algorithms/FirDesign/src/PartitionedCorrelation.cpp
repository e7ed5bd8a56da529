#include "PartitionedCorrelation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VX_VECTOR_CLONES
#endif

namespace {

constexpr int kPad = 16; // floats: split spectra start on 64-byte boundaries
constexpr int kLongRun = 16; // zeros in a row that make a flat stretch

// The smallest power of two of at least 2n - 1: each transform gives at least n outputs of a
// partition of n taps.
int shortestLength(int n)
{
    int length = 2;
    while (length < 2 * n - 1)
        length *= 2;
    return length;
}

// The partition length for a transform of N: the most whole cycles whose outputs one transform
// gives (N - n + 1 taps each), but no more than the taps need.
int spanFor(int L, int n, int N)
{
    const int most = (N - n + 1) / n * n;
    const int need = (L + n - 1) / n * n;
    return std::min(most, need);
}

int partitionsFor(int L, int span)
{
    return (L + span - 1) / span;
}

// Estimated nanoseconds a cycle of one channel takes, as measured on an AMD EPYC (Zen 4) with
// AVX2: the transforms (M log M), their unpacking and packing, the products, the window's
// comparison and copies.
double transformCost(int L, int n, int N)
{
    const int half = N / 2;
    const int P = partitionsFor(L, spanFor(L, n, N));
    return 2 * 0.12 * half * std::log2(double(half)) + 2 * 0.6 * (half + 1) + 0.15 * P * (half + 1)
           + (P > 1 ? 0.1 * L : 0.0) + 0.05 * (N + n) + 60.0;
}

// The direct sums: about 0.16 ns a vector of eight outputs and a tap (padded to 32).
double directCost(int L, int n)
{
    return 0.16 * ((n + 7) / 8) * ((L + 31) / 32 * 32);
}

// The cheapest transform length for L taps and n outputs (0: none of at most 2^20).
int bestLength(int L, int n)
{
    int best = 0;
    double bestCost = 0.0;
    for (int N = shortestLength(n); N <= (1 << 20); N *= 2) {
        const double cost = transformCost(L, n, N);
        if (best == 0 || cost < bestCost) {
            best = N;
            bestCost = cost;
        }
        if (spanFor(L, n, N) >= L) // one partition: longer ones only cost more
            break;
    }
    return best;
}

// Whether every value is finite and not zero.
VX_VECTOR_CLONES bool allOrdinary(const float* __restrict p, int count)
{
    std::uint32_t any = 0;
    for (int i = 0; i < count; ++i) {
        std::uint32_t b;
        std::memcpy(&b, p + i, sizeof b);
        any |= static_cast<std::uint32_t>((b & 0x7f800000u) == 0x7f800000u) | static_cast<std::uint32_t>((b & 0x7fffffffu) == 0);
    }
    return any == 0;
}

typedef float Vec __attribute__((vector_size(32)));  // eight floats

template <typename V>
__attribute__((always_inline)) inline V load(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
__attribute__((always_inline)) inline void store(float* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// sum = the sum over p < P of g_p * x_p, complex values split in real parts (at 0) and
// imaginary parts (at stride, a multiple of 8), g_p at g + 2 p stride; each bin's products
// summed in the order of p.
VX_VECTOR_CLONES void multiplySum(const float* __restrict g, const float* const* x, int P, int stride,
                                  float* __restrict sum)
{
    for (int k = 0; k < stride; k += 8) {
        Vec sr = {}, si = {};
        for (int p = 0; p < P; ++p) {
            const float* gp = g + 2 * static_cast<size_t>(stride) * static_cast<size_t>(p);
            const Vec gr = load<Vec>(gp + k), gi = load<Vec>(gp + stride + k);
            const Vec xr = load<Vec>(x[p] + k), xi = load<Vec>(x[p] + stride + k);
            sr += gr * xr - gi * xi;
            si += gr * xi + gi * xr;
        }
        store(sum + k, sr);
        store(sum + stride + k, si);
    }
}

// The spectrum X[0 .. M] of a real sequence x of length N = 2M, times 2, from the complex
// transform Z of z[j] = x[2j] + i x[2j+1]: with a = Z[k], b = conj(Z[M-k]) and w = e^(-2 pi i k / N),
// 2X[k] = (a + b) - i w (a - b) and 2X[M-k] = conj((a + b) + i w (a - b)); k and M - k
// together. Computed in double, stored in single precision.
VX_VECTOR_CLONES void unpack(const double* __restrict z, const double* __restrict twiddle, int half, float* __restrict re,
                             float* __restrict im)
{
    const double* wr = twiddle;
    const double* wi = twiddle + (half / 2 + 1);
    re[0] = static_cast<float>(2.0 * (z[0] + z[1]));
    im[0] = 0.0f;
    re[half] = static_cast<float>(2.0 * (z[0] - z[1]));
    im[half] = 0.0f;
    for (int k = 1; k <= half / 2; ++k) {
        const int m = half - k;
        const double ar = z[2 * k], ai = z[2 * k + 1];
        const double br = z[2 * m], bi = -z[2 * m + 1];
        const double er = ar + br, ei = ai + bi;
        const double dr = ar - br, di = ai - bi;
        const double tr = wr[k] * dr - wi[k] * di, ti = wr[k] * di + wi[k] * dr; // w (a - b)
        re[k] = static_cast<float>(er + ti);
        im[k] = static_cast<float>(ei - tr);
        re[m] = static_cast<float>(er - ti);
        im[m] = static_cast<float>(-(ei + tr));
    }
}

// The inverse of unpack for the half spectrum A[0 .. M] of a real sequence: the complex
// sequence whose backward transform holds the real one's backward transform, times 2, in
// its real and imaginary parts: Z[k] = (A[k] + conj(A[M-k])) + i conj(w) (A[k] - conj(A[M-k])).
VX_VECTOR_CLONES void pack(const float* __restrict re, const float* __restrict im, const double* __restrict twiddle,
                           int half, double* __restrict z)
{
    const double* wr = twiddle;
    const double* wi = twiddle + (half / 2 + 1);
    z[0] = double(re[0]) + double(re[half]);
    z[1] = double(re[0]) - double(re[half]);
    for (int k = 1; k <= half / 2; ++k) {
        const int m = half - k;
        const double fr = double(re[k]) + re[m], fi = double(im[k]) - im[m];
        const double gr = double(re[k]) - re[m], gi = double(im[k]) + im[m];
        const double tr = wr[k] * gr + wi[k] * gi, ti = wr[k] * gi - wi[k] * gr; // conj(w) G
        z[2 * k] = fr - ti;
        z[2 * k + 1] = fi + tr;
        z[2 * m] = fr + ti;
        z[2 * m + 1] = tr - fi;
    }
}

VX_VECTOR_CLONES void narrow(const double* __restrict from, int n, float* __restrict to)
{
    for (int i = 0; i < n; ++i)
        to[i] = static_cast<float>(from[i]);
}

} // namespace

bool PartitionedCorrelation::pays(int L, int n)
{
    if (L < 2 || n < 1)
        return false;
    const int N = bestLength(L, n);
    return N > 0 && transformCost(L, n, N) < 0.8 * directCost(L, n);
}

bool PartitionedCorrelation::prepare(const float* g, int L, int n, int channels)
{
    *this = PartitionedCorrelation();
    if (L < 1 || n < 1 || channels < 0)
        return false;
    const int N = bestLength(L, n);
    if (N == 0 || !m_fft.prepare(N / 2))
        return false;
    m_taps = L;
    m_span = spanFor(L, n, N);
    m_partitions = partitionsFor(L, m_span);
    m_front = m_partitions * m_span - L;
    m_slots = (m_partitions - 1) * (m_span / n) + 1;
    m_half = N / 2;
    m_stride = (m_half + 1 + kPad - 1) / kPad * kPad;
    m_n = n;

    const int quarter = m_half / 2 + 1;
    m_twiddle.assign(static_cast<size_t>(2 * quarter), 0.0);
    for (int k = 0; k < quarter; ++k) {
        const double angle = 2.0 * M_PI * k / N;
        const bool right = 4 * k == N; // exactly -i
        m_twiddle[static_cast<size_t>(k)] = right ? 0.0 : std::cos(angle);
        m_twiddle[static_cast<size_t>(quarter + k)] = right ? -1.0 : -std::sin(angle);
    }
    m_line.assign(static_cast<size_t>(N), 0.0);
    m_work.assign(static_cast<size_t>(N), 0.0);
    m_back.assign(static_cast<size_t>(N), 0.0);
    m_sum.assign(static_cast<size_t>(2 * m_stride), 0.0f);

    // Partition p holds the taps p S - front .. (p + 1) S - front - 1; its spectrum is stored
    // conjugated (a correlation) and scaled by 1 / 4N (both transforms' factor 2, the
    // backward transform's N; powers of two, so exactly).
    const int slot = 2 * m_stride;
    m_tapSpectra.assign(static_cast<size_t>(m_partitions) * static_cast<size_t>(slot), 0.0f);
    const float scale = 1.0f / (4.0f * static_cast<float>(N));
    std::vector<float> part(static_cast<size_t>(m_span));
    for (int p = 0; p < m_partitions; ++p) {
        for (int r = 0; r < m_span; ++r) {
            const int m = p * m_span + r - m_front;
            part[static_cast<size_t>(r)] = m >= 0 ? g[m] : 0.0f;
        }
        std::fill(m_line.begin(), m_line.end(), 0.0);
        std::copy(part.begin(), part.end(), m_line.begin());
        float* spectrum = m_tapSpectra.data() + static_cast<size_t>(p) * static_cast<size_t>(slot);
        m_fft.forward(m_line.data(), m_work.data());
        unpack(m_work.data(), m_twiddle.data(), m_half, spectrum, spectrum + m_stride);
        for (int k = 0; k <= m_half; ++k) {
            spectrum[k] *= scale;
            spectrum[m_stride + k] *= -scale;
        }
    }
    std::fill(m_line.begin(), m_line.end(), 0.0);

    m_segments.assign(static_cast<size_t>(m_partitions), nullptr);
    m_channels.assign(static_cast<size_t>(channels), Channel());
    for (Channel& ch : m_channels) {
        ch.spectra.assign(static_cast<size_t>(m_slots) * static_cast<size_t>(slot), 0.0f);
        if (m_partitions > 1)
            ch.previous.assign(static_cast<size_t>(L - 1), 0.0f);
    }
    return true;
}

// The spectrum of the segment of n + S - 1 window samples from `begin` on (before the window:
// zeros, which meet the first partition's zero taps only).
void PartitionedCorrelation::transform(const float* w, int begin, float* spectrum)
{
    const int length = m_n + m_span - 1;
    double* line = m_line.data();
    if (begin >= 0) {
        flowbase::widenFloats(w + begin, length, line);
    } else {
        std::fill(line, line - begin, 0.0);
        flowbase::widenFloats(w, length + begin, line - begin);
    }
    m_fft.forward(line, m_work.data());
    unpack(m_work.data(), m_twiddle.data(), m_half, spectrum, spectrum + m_stride);
}

// The spectra of the segments of the last R cycles as far as this window holds them (slot j:
// the newest segment of R - 1 - j cycles ago).
void PartitionedCorrelation::rebuild(Channel& ch, const float* w)
{
    const size_t slot = 2 * static_cast<size_t>(m_stride);
    for (int j = 0; j < m_slots; ++j)
        transform(w, m_taps - m_span - (m_slots - 1 - j) * m_n, ch.spectra.data() + static_cast<size_t>(j) * slot);
    ch.newest = m_slots - 1;
    ch.valid = true;
}

// Follows the samples of a window's newest part: runs of zeros and values that are not finite.
void PartitionedCorrelation::follow(Channel& ch, const float* p, int count)
{
    constexpr int kFar = 1 << 30;
    if (allOrdinary(p, count)) {
        ch.zeros = 0;
        ch.sinceLongRun = std::min(ch.sinceLongRun, kFar) + count;
        ch.sinceNonFinite = std::min(ch.sinceNonFinite, kFar) + count;
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::uint32_t b;
        std::memcpy(&b, p + i, sizeof b);
        ch.sinceLongRun = std::min(ch.sinceLongRun, kFar) + 1;
        ch.sinceNonFinite = std::min(ch.sinceNonFinite, kFar) + 1;
        if ((b & 0x7f800000u) == 0x7f800000u) {
            ch.sinceNonFinite = 0;
            ch.zeros = 0;
        } else if ((b & 0x7fffffffu) == 0) {
            if (++ch.zeros >= kLongRun)
                ch.sinceLongRun = 0;
        } else {
            ch.zeros = 0;
        }
    }
}

bool PartitionedCorrelation::run(int channel, const float* w, float* y)
{
    Channel& ch = m_channels[static_cast<size_t>(channel)];
    const int window = m_n + m_taps - 1;
    const size_t slot = 2 * static_cast<size_t>(m_stride);
    const int P = m_partitions;
    const size_t kept = sizeof(float) * static_cast<size_t>(m_taps - 1);
    // The window before, moved on by n: only the newest n samples are new (one partition keeps
    // no spectra: its window is looked at whole).
    const bool moved = P > 1 && ch.valid && std::memcmp(w, ch.previous.data(), kept) == 0;
    if (P > 1)
        std::memcpy(ch.previous.data(), w + m_n, kept);
    if (moved) {
        follow(ch, w + window - m_n, m_n);
    } else {
        ch.zeros = 0;
        ch.sinceLongRun = ch.sinceNonFinite = 1 << 30;
        follow(ch, w, window);
    }
    if (ch.sinceNonFinite < window) { // in the window: its spectrum would be NaN throughout
        ch.valid = false;
        return false;
    }
    if (!moved) {
        rebuild(ch, w);
    } else {
        ch.newest = (ch.newest + 1) % m_slots;
        transform(w, m_taps - m_span, ch.spectra.data() + static_cast<size_t>(ch.newest) * slot);
    }
    // A long run of zeros in the window: outputs that meet only zeros must be exactly 0.
    if (ch.sinceLongRun + kLongRun <= window)
        return false;
    // Partition p meets the segment that was the newest (P - 1 - p) S / n cycles ago.
    const int step = m_span / m_n;
    for (int p = 0; p < P; ++p)
        m_segments[static_cast<size_t>(p)] =
            ch.spectra.data() + static_cast<size_t>((ch.newest + m_slots - (P - 1 - p) * step) % m_slots) * slot;
    multiplySum(m_tapSpectra.data(), m_segments.data(), P, m_stride, m_sum.data());
    pack(m_sum.data(), m_sum.data() + m_stride, m_twiddle.data(), m_half, m_work.data());
    m_fft.backward(m_work.data(), m_back.data());
    narrow(m_back.data(), m_n, y);
    return true;
}
