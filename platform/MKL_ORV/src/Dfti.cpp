// FFT descriptors on FFTW. A committed descriptor owns aligned work buffers and runs the
// process's shared plans of its shape (made once per shape, see sharedPlan); complex lengths
// of a prime factor from 17 to 127 run FFTW's transforms of the rest and the prime's own
// transforms in code of ours (see primePassFactor). A call on
// contiguous FFTW-aligned arrays runs the plan on the caller's arrays and scales them; any
// other call gathers the caller's strided data into the work buffer, runs the plan, scales and
// scatters the result, which serves in-place and not-in-place calls, any strides and the
// packed formats alike.

#include <mkl_orv/velk_dfti.h>

#include "FftwPlanner.h"
#include "Registry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Element i of transform t lies at offset + t * distance + i * stride, counted in elements of the
// array (real or complex), not bytes. With offset 2, stride 3 and distance 10, element 1 of
// transform 2 is at 2 + 20 + 3 = 25.
struct Layout {
    long offset = 0;
    long stride = 1;
    long distance = 0;
};

// The setters store values here one by one, so a combination may be inconsistent between calls;
// checkConfig judges the whole at commit, and setUp then copies what the engine needs.
struct Config {
    int precision = DFTI_DOUBLE;
    int domain = DFTI_COMPLEX;
    long length = 1;
    // FFTW's transforms are unnormalised, so with both scales at 1 a forward and a backward call
    // of length 8 return 8 times the input; a backward scale of 1/8 undoes that.
    double forwardScale = 1.0;
    double backwardScale = 1.0;
    long numberOfTransforms = 1;
    int complexStorage = DFTI_COMPLEX_COMPLEX;
    int realStorage = DFTI_REAL_REAL;
    // This default pairs with the CCE packed format below. For real transforms checkConfig refuses
    // a commit where only one of the two was changed.
    int conjugateEvenStorage = DFTI_COMPLEX_COMPLEX;
    int placement = DFTI_INPLACE;
    int packedFormat = DFTI_CCE_FORMAT;
    // Element 0 is the offset of the first value, element 1 the step between values.
    long inputStrides[2] = {0, 1};
    long outputStrides[2] = {0, 1};
    // Zero will do for a single transform; for more than one, checkConfig demands a distance set
    // by the caller.
    long inputDistance = 0;
    long outputDistance = 0;
};

// Hides the precision, so that a descriptor can hold a float or a double engine behind one
// pointer. The void pointers must address elements of the type that the committed precision,
// domain and format imply.
class Engine {
public:
    virtual ~Engine() = default;
    virtual long compute(bool forward, void* in, void* out) = 0;
};

// Smallest index that a layout reaches for count elements in each of howMany transforms.
long lowestIndex(const Layout& l, long count, long howMany)
{
    // The index is linear in both counters, so its minimum lies at an end of each range, and a
    // positive step adds nothing. For 8 elements of stride -1, offset 7 gives 7 - 7 = 0, while
    // offset 6 gives -1, which checkConfig rejects.
    long low = l.offset;
    if (l.stride < 0)
        low += (count - 1) * l.stride;
    if (l.distance < 0)
        low += (howMany - 1) * l.distance;
    return low;
}

#include <vectorclones/VectorClones.h>

// Largest prime factor of n (1 for n = 1).
long largestPrimeFactor(long n)
{
    // Factors are divided out in rising order, so the last one found is the largest so far. What
    // remains above 1 after the loop is itself prime: 12 leaves 3 after two divisions by 2, and
    // the result is 3.
    long largest = 1;
    for (long p = 2; p * p <= n; ++p)
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    return n > 1 ? std::max(largest, n) : largest;
}

// FFTW's passes for a prime factor above 13 are generic and slow. A complex length n = m p
// with such a prime p (up to 127) and m of prime factors up to 13 (m at least 4) is computed
// in two steps: FFTW's transforms of length m over the p columns, then the twiddles and the p
// point transforms, folded over the pairs j, p - j (a quarter of the products of the plain sums)
// and vectorised over the m columns. Returns p, or 0 where FFTW's own plan serves.
long primePassFactor(long n)
{
    // For example 68 = 4 * 17 returns 17, while 34 = 2 * 17 returns 0 because m is 2, and 289 = 17
    // * 17 returns 0 because the rest still holds a prime above 13.
    const long p = largestPrimeFactor(n);
    if (p < 17 || p > 127 || n / p < 4 || largestPrimeFactor(n / p) > 13)
        return 0;
    return p;
}

// Vectors of 32 bytes: the columns k1 lie in the lanes (passed between inlined functions only).
#pragma GCC diagnostic ignored "-Wpsabi"
template <typename T>
struct Lanes {
    // Four doubles or eight floats; kCount is also the unit to which PrimePass pads its rows.
    typedef T Vec __attribute__((vector_size(32)));
    static constexpr int kCount = int(32 / sizeof(T));
};

template <typename T>
__attribute__((always_inline)) inline typename Lanes<T>::Vec loadVec(const T* p)
{
    // The copy through memcpy sets no alignment demand on p, which matters for the offsets into
    // the cosine and sine tables and avoids aliasing trouble between T and the vector type.
    typename Lanes<T>::Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
__attribute__((always_inline)) inline void storeVec(T* p, typename Lanes<T>::Vec v)
{
    std::memcpy(p, &v, sizeof v);
}

// The p point transforms of one transform's planes (real plane yr, imaginary plane yi; row j
// holds column values k1 at j * row + k1), each value first times its twiddle (tr, ti); the
// results into the planes xr, xi (row k2). cs and sn hold cos and sin of 2 pi j k / p for
// j, k = 1 .. h (h = (p - 1) / 2) as cs[(j - 1) * kPad + k - 1], zero for k > h; sums holds
// 4 h vectors.
template <typename T>
VX_VECTOR_CLONES void primeTransforms(int p, int row, const T* __restrict yr, const T* __restrict yi,
                                      const T* __restrict tr, const T* __restrict ti, const T* __restrict cs,
                                      const T* __restrict sn, int kPad, T* __restrict xr, T* __restrict xi,
                                      T* __restrict sums)
{
    using V = typename Lanes<T>::Vec;
    // The caller must pass a row that is a multiple of L, and planes that do not overlap, as the
    // __restrict pointers promise.
    constexpr int L = Lanes<T>::kCount;
    constexpr int kTile = 4;
    const int h = (p - 1) / 2;
    // The scratch is cut into four runs of h vectors: real and imaginary parts of the pair sums,
    // then of the pair differences.
    T* sr = sums;
    T* si = sums + h * L;
    T* dr = sums + 2 * h * L;
    T* di = sums + 3 * h * L;
    // Each pass handles L columns at once. There is no scalar tail, so the padding columns past m
    // are computed too and their results are ignored by the caller.
    for (int b = 0; b < row; b += L) {
        // Row 0 skips the multiplication because its twiddles are all 1 (j = 0).
        const V x0r = loadVec(yr + b), x0i = loadVec(yi + b);
        V totalR = x0r, totalI = x0i;
        for (int j = 1; j <= h; ++j) {
            // Rows j and p - j are folded together: cos(2 pi j k / p) is the same for both and the
            // sine changes sign, so the sums need the cosines and the differences need the sines.
            const size_t a = size_t(j) * size_t(row) + size_t(b), c = size_t(p - j) * size_t(row) + size_t(b);
            const V ar = loadVec(yr + a), ai = loadVec(yi + a), atr = loadVec(tr + a), ati = loadVec(ti + a);
            const V cr = loadVec(yr + c), ci = loadVec(yi + c), ctr = loadVec(tr + c), cti = loadVec(ti + c);
            const V ur = ar * atr - ai * ati, ui = ar * ati + ai * atr;
            const V vr = cr * ctr - ci * cti, vi = cr * cti + ci * ctr;
            const V s1 = ur + vr, s2 = ui + vi;
            storeVec(sr + (j - 1) * L, s1);
            storeVec(si + (j - 1) * L, s2);
            storeVec(dr + (j - 1) * L, ur - vr);
            storeVec(di + (j - 1) * L, ui - vi);
            // Output 0 is the plain sum of all p inputs, so it is gathered here along with the
            // pairs and needs no table.
            totalR += s1;
            totalI += s2;
        }
        storeVec(xr + b, totalR);
        storeVec(xi + b, totalI);
        // Four outputs k are accumulated side by side in one sweep over the pairs, so the sums and
        // differences are loaded once per four outputs. The last tile may run past h. For p = 19,
        // h is 9, and the tile at k0 = 8 has one real output and three spare ones.
        for (int k0 = 0; k0 < h; k0 += kTile) {
            V Ar[kTile], Ai[kTile], Br[kTile], Bi[kTile];
#pragma GCC unroll 4
            for (int q = 0; q < kTile; ++q) {
                Ar[q] = x0r;
                Ai[q] = x0i;
                Br[q] = V{};
                Bi[q] = V{};
            }
            for (int j = 0; j < h; ++j) {
                // The tables are padded to a multiple of four columns, so reading c[q] and s[q]
                // for the spare outputs stays inside the row and yields zeros.
                const T* c = cs + size_t(j) * size_t(kPad) + k0;
                const T* s = sn + size_t(j) * size_t(kPad) + k0;
                const V vsr = loadVec(sr + j * L), vsi = loadVec(si + j * L);
                const V vdr = loadVec(dr + j * L), vdi = loadVec(di + j * L);
#pragma GCC unroll 4
                for (int q = 0; q < kTile; ++q) {
                    // c[q] and s[q] are scalars spread over all lanes, since the same factor
                    // applies to each column k1.
                    Ar[q] += vsr * c[q];
                    Ai[q] += vsi * c[q];
                    Br[q] += vdr * s[q];
                    Bi[q] += vdi * s[q];
                }
            }
            // X[k] = A - i B, X[p - k] = A + i B.
            for (int q = 0; q < kTile && k0 + q < h; ++q) {
                const int k = k0 + q + 1;
                const size_t lo = size_t(k) * size_t(row) + size_t(b), hi = size_t(p - k) * size_t(row) + size_t(b);
                // Multiplying B by -i turns (Br, Bi) into (Bi, -Br), which is why the real parts
                // take Bi and the imaginary parts take Br.
                storeVec(xr + lo, Ar[q] + Bi[q]);
                storeVec(xi + lo, Ai[q] - Br[q]);
                storeVec(xr + hi, Ar[q] - Bi[q]);
                storeVec(xi + hi, Ai[q] + Br[q]);
            }
        }
    }
}

// The two-step transform of one complex length n = m p (see primePassFactor) for howMany
// transforms of a committed descriptor: forward in the sign of FFTW_FORWARD; backward
// transforms are the conjugates of forward ones of the conjugate input.
template <typename T>
class PrimePass {
public:
    using C = std::complex<T>;
    using F = mklorv::Fftw<T>;

    // The column plan belongs to this object, unlike the shared plans in EngineT. The destructor
    // body runs before the members go, so the plan is destroyed while its arrays still exist.
    ~PrimePass() { F::destroy(m_columns); }

    // Must succeed before compute is called. The arrays are allocated first because the plan is
    // made for their addresses; false means that an allocation or the planning failed.
    bool setUp(long n, long p, long howMany)
    {
        constexpr int L = Lanes<T>::kCount;
        m_n = n;
        m_p = p;
        m_m = n / p;
        m_howMany = howMany;
        // Rounds the row up to whole vectors: m = 6 in double precision (4 lanes) gives a row of
        // 8.
        m_row = int((m_m + L - 1) / L * L);
        const int h = int((p - 1) / 2);
        // Rounds h up to the four outputs that primeTransforms handles per tile: p = 17 has h = 8
        // and keeps 8, p = 19 has h = 9 and gets 12.
        m_kPad = (h + 3) / 4 * 4;
        const size_t plane = size_t(p) * size_t(m_row);
        // Sizes count real numbers, two per complex value. The planes hold all transforms at once,
        // but the results hold a single one, since compute scatters each before starting the next.
        if (!m_input.allocate(size_t(2 * n * howMany)) || !m_planes.allocate(2 * plane * size_t(howMany))
            || !m_results.allocate(2 * plane) || !m_twiddles.allocate(2 * plane))
            return false;
        // The padding columns are read by primeTransforms, so they need defined values; zeros keep
        // the spare lanes free of stray numbers.
        std::fill(m_planes.data(), m_planes.data() + m_planes.size(), T(0));
        std::fill(m_twiddles.data(), m_twiddles.data() + m_twiddles.size(), T(0));
        const long double pi = 3.141592653589793238462643383279502884L;
        T* tr = m_twiddles.data();
        T* ti = tr + plane;
        for (long j = 0; j < p; ++j)
            for (long k = 0; k < m_m; ++k) {
                // The angle stays within one turn, since j * k is at most (p - 1)(m - 1), below n.
                // It is worked out in long double and rounded to T only at the end.
                const long double a = -2 * pi * (long double)((j * k) % n) / (long double)n;
                tr[size_t(j) * size_t(m_row) + size_t(k)] = T(std::cos(a));
                ti[size_t(j) * size_t(m_row) + size_t(k)] = T(std::sin(a));
            }
        m_cos.assign(size_t(h) * size_t(m_kPad), T(0));
        m_sin.assign(m_cos.size(), T(0));
        for (long j = 1; j <= h; ++j)
            for (long k = 1; k <= h; ++k) {
                // Here the reduction does matter: for p = 17 and j = k = 8 the product 64 becomes
                // 13, which keeps the angle below one turn and the rounding error small.
                const long double a = 2 * pi * (long double)((j * k) % p) / (long double)p;
                m_cos[size_t(j - 1) * size_t(m_kPad) + size_t(k - 1)] = T(std::cos(a));
                m_sin[size_t(j - 1) * size_t(m_kPad) + size_t(k - 1)] = T(std::sin(a));
            }
        if (!m_sums.allocate(size_t(4 * h * L)))
            return false;
        // Columns j2 (stride p in the input) into rows j2 of the planes; the input interleaved.
        const int loops[2][3] = {{int(p), 2, m_row}, {int(howMany), int(2 * n), int(2 * plane)}};
        T* in = m_input.data();
        T* out = m_planes.data();
        m_columns = F::splitColumns(int(m_m), int(2 * p), 1, loops, in, in + 1, out, out + plane);
        return m_columns != nullptr;
    }

    // src and dst in the descriptor's layouts (read whole before any write).
    void compute(bool forward, const C* src, C* dst, T scaleBy, const Layout& from, const Layout& to)
    {
        const auto inIndex = [&](long t, long i) { return from.offset + t * from.distance + i * from.stride; };
        const auto outIndex = [&](long t, long i) { return to.offset + t * to.distance + i * to.stride; };
        C* in = reinterpret_cast<C*>(m_input.data());
        // All transforms are copied before anything is written, so src and dst may be the same
        // array. The conjugate taken here for a backward call is matched by the sign applied to
        // the imaginary parts at the end.
        for (long t = 0; t < m_howMany; ++t)
            for (long i = 0; i < m_n; ++i) {
                const C v = src[inIndex(t, i)];
                in[t * m_n + i] = forward ? v : std::conj(v);
            }
        // Runs the length m transforms of all columns and all howMany transforms in one go, on the
        // arrays bound in setUp.
        F::execute(m_columns);
        const size_t plane = size_t(m_p) * size_t(m_row);
        const T* tr = m_twiddles.data();
        const T* ti = tr + plane;
        T* xr = m_results.data();
        T* xi = xr + plane;
        const T sign = forward ? T(1) : T(-1);
        for (long t = 0; t < m_howMany; ++t) {
            const T* yr = m_planes.data() + size_t(t) * 2 * plane;
            primeTransforms<T>(int(m_p), m_row, yr, yr + plane, tr, ti, m_cos.data(), m_sin.data(), m_kPad, xr, xi,
                               m_sums.data());
            for (long k2 = 0; k2 < m_p; ++k2) {
                const T* r = xr + size_t(k2) * size_t(m_row);
                const T* q = xi + size_t(k2) * size_t(m_row);
                // Row k2 and column k1 hold output k1 + m * k2, so with m = 4, row 5 and column 2
                // go to output 22. The loop stops at m_m, not m_row, which leaves out the padding
                // columns.
                for (long k1 = 0; k1 < m_m; ++k1)
                    dst[outIndex(t, k1 + m_m * k2)] = C(r[k1] * scaleBy, sign * q[k1] * scaleBy);
            }
        }
    }

private:
    // setUp keeps m_n = m_p * m_m. The row m_row is m_m with its padding, so planes must be
    // stepped through with m_row and results counted with m_m.
    long m_n = 0, m_p = 0, m_m = 0, m_howMany = 0;
    int m_row = 0, m_kPad = 0;
    mklorv::FftwArray<T, T> m_input;    // the transforms' inputs, interleaved
    mklorv::FftwArray<T, T> m_planes;   // per transform: real, then imaginary plane of p rows
    mklorv::FftwArray<T, T> m_results;  // one transform's results, planes of p rows k2
    mklorv::FftwArray<T, T> m_twiddles; // exp(-2 pi i j2 k1 / n), planes as the others
    // Tables of h rows by m_kPad columns for j, k = 1 .. h, laid out as primeTransforms reads
    // them.
    std::vector<T> m_cos, m_sin;
    // Scratch for the pair sums and differences. Like the other arrays it is rewritten by each
    // call, so one object cannot serve two calls at a time; the descriptor's mutex sees to that.
    mklorv::FftwArray<T, T> m_sums;
    typename F::Plan m_columns = nullptr;
};

// setUp picks one of three routes (prime pass, complex plan, real plan) and decides whether the
// caller's arrays may be used directly. compute then follows that choice and must be called only
// after setUp returned DFTI_NO_ERROR.
template <typename T>
class EngineT : public Engine {
public:
    using C = std::complex<T>;
    using F = mklorv::Fftw<T>;

    long setUp(const Config& c)
    {
        m_n = c.length;
        m_howMany = c.numberOfTransforms;
        m_complex = c.domain == DFTI_COMPLEX;
        m_inPlace = c.placement == DFTI_INPLACE;
        m_format = c.packedFormat;
        m_forwardScale = static_cast<T>(c.forwardScale);
        m_backwardScale = static_cast<T>(c.backwardScale);
        m_in = {c.inputStrides[0], c.inputStrides[1], c.inputDistance};
        m_out = {c.outputStrides[0], c.outputStrides[1], c.outputDistance};
        // A complex transform in place has one layout, so the output strides and distance are
        // ignored, as checkConfig also assumes. Real transforms in place keep both layouts,
        // because the two sides differ in element type and count.
        if (m_complex && m_inPlace)
            m_out = m_in;

        const size_t n = static_cast<size_t>(m_n);
        const size_t howMany = static_cast<size_t>(m_howMany);
        const size_t half = n / 2 + 1;
        // The plans take int counts, and 2 * n * howMany real numbers must fit size_t. The
        // division avoids the overflow that the product could have; howMany is at least 1, as
        // setInteger ensures.
        if (howMany > static_cast<size_t>(INT_MAX) || n > static_cast<size_t>(-1) / 2 / howMany)
            return DFTI_MEMORY_ERROR;
        using mklorv::PlanKind;
        const int ni = int(m_n), hm = int(m_howMany);
        if (m_complex) {
            // This route returns early and leaves m_buffer, both shared plans and the direct flags
            // unset, so compute has to test m_primePass before anything else.
            if (const long p = primePassFactor(m_n)) {
                m_primePass = std::make_unique<PrimePass<T>>();
                return m_primePass->setUp(m_n, p, m_howMany) ? DFTI_NO_ERROR : DFTI_MEMORY_ERROR;
            }
            if (!m_buffer.allocate(n * howMany))
                return DFTI_MEMORY_ERROR;
            m_forward = mklorv::sharedPlan<T>(PlanKind::ComplexForward, ni, hm, true);
            m_backward = mklorv::sharedPlan<T>(PlanKind::ComplexBackward, ni, hm, true);
            // Both sides must be contiguous, because the direct way copies the input to the output
            // as one block and transforms it there.
            m_directIn = contiguous(m_in, m_n) && contiguous(m_out, m_n);
        } else {
            // A real transform of length n has n / 2 + 1 independent complex outputs, 5 for n = 8
            // and 4 for n = 7; the rest follow by conjugate symmetry.
            if (!m_buffer.allocate(half * howMany) || !m_real.allocate(n * howMany))
                return DFTI_MEMORY_ERROR;
            m_forward = mklorv::sharedPlan<T>(PlanKind::RealForward, ni, hm, false);
            m_backward = mklorv::sharedPlan<T>(PlanKind::RealBackward, ni, hm, false);
            // The real transforms run on the caller's arrays only apart and in the
            // conjugate-even storage: the time side contiguous in the input of a forward call
            // and in the output of a backward call.
            const bool cce = m_format == DFTI_CCE_FORMAT && !m_inPlace;
            m_directIn = cce && contiguous(m_in, m_n) && contiguous(m_out, long(half));
            // The packed format does not matter here: a backward call unpacks its input into
            // m_buffer in any case, so only the layout of the real output counts.
            m_directOut = !m_inPlace && contiguous(m_out, m_n);
        }
        return m_forward && m_backward ? DFTI_NO_ERROR : DFTI_MKL_INTERNAL_ERROR;
    }

    long compute(bool forward, void* in, void* out) override
    {
        // In place, the out argument is ignored and may be null.
        void* target = m_inPlace ? in : out;
        if (m_primePass) {
            m_primePass->compute(forward, static_cast<const C*>(in), static_cast<C*>(target),
                                 forward ? m_forwardScale : m_backwardScale, m_in, m_out);
        } else if (m_complex)
            computeComplex(forward, static_cast<C*>(in), static_cast<C*>(target));
        else if (forward)
            computeRealForward(static_cast<const T*>(in), target);
        else
            computeRealBackward(in, static_cast<T*>(target));
        return DFTI_NO_ERROR;
    }

private:
    // std::complex<T> is laid out as two consecutive T, the same as FFTW's complex type, so the
    // buffer can be viewed as either.
    C* work() const { return reinterpret_cast<C*>(m_buffer.data()); }

    static long at(const Layout& l, long t, long i) { return l.offset + t * l.distance + i * l.stride; }

    // True when the layout holds the transforms one after another without gaps.
    bool contiguous(const Layout& l, long count) const
    {
        // The distance is irrelevant for a single transform, which lets the default of 0 pass.
        return l.offset == 0 && l.stride == 1 && (m_howMany == 1 || l.distance == count);
    }

    // FFTW lets a plan run on other arrays only if they are aligned like those it was planned for.
    // Arrays that fail this test take the way through the work buffers.
    static bool aligned(const void* p) { return F::alignmentOf(p) == 0; }

    template <typename E>
    void scale(E* data, long count, T s) const
    {
        // The exact comparison is meant: a scale of 1 would change nothing, so the pass over the
        // data is saved.
        if (s == T(1))
            return;
        for (long i = 0; i < count; ++i)
            data[i] *= s;
    }

    void computeComplex(bool forward, const C* src, C* dst)
    {
        const T scaleBy = forward ? m_forwardScale : m_backwardScale;
        // Only dst is tested, since the plan runs on dst alone; the input is merely copied and may
        // have any alignment.
        if (m_directIn && aligned(dst)) {
            // Apart, the input goes to the output first: the one plan in place serves both
            // placements (and computes what the work buffer's way computes).
            if (src != dst)
                std::memcpy(static_cast<void*>(dst), src, sizeof(C) * size_t(m_n * m_howMany));
            auto* data = reinterpret_cast<typename F::Complex*>(dst);
            F::executeDft(forward ? m_forward : m_backward, data, data);
            scale(dst, m_n * m_howMany, scaleBy);
            return;
        }
        // The input is gathered in full before the first output is written, so strided calls in
        // place do not overwrite values still to be read.
        C* w = work();
        for (long t = 0; t < m_howMany; ++t)
            for (long i = 0; i < m_n; ++i)
                w[t * m_n + i] = src[at(m_in, t, i)];
        F::executeDft(forward ? m_forward : m_backward, m_buffer.data(), m_buffer.data());
        for (long t = 0; t < m_howMany; ++t)
            for (long i = 0; i < m_n; ++i)
                dst[at(m_out, t, i)] = w[t * m_n + i] * scaleBy;
    }

    void computeRealForward(const T* src, void* target)
    {
        const long half = m_n / 2 + 1;
        // The plan runs from src straight into target, so both must be aligned, unlike in the
        // complex case.
        if (m_directIn && aligned(src) && aligned(target)) {
            auto* out = static_cast<typename F::Complex*>(target);
            // FFTW's r2c takes a non-const input pointer, hence the cast.
            F::executeR2c(m_forward, const_cast<T*>(src), out);
            scale(static_cast<C*>(target), half * m_howMany, m_forwardScale);
            return;
        }
        T* r = m_real.data();
        for (long t = 0; t < m_howMany; ++t)
            for (long i = 0; i < m_n; ++i)
                r[t * m_n + i] = src[at(m_in, t, i)];
        F::executeR2c(m_forward, r, m_buffer.data());
        const T s = m_forwardScale;
        const C* w = work();
        // In this format the output layout counts complex elements; in the packed formats below it
        // counts real ones.
        if (m_format == DFTI_CCE_FORMAT) {
            C* dst = static_cast<C*>(target);
            for (long t = 0; t < m_howMany; ++t)
                for (long k = 0; k < half; ++k)
                    dst[at(m_out, t, k)] = w[t * half + k] * s;
            return;
        }
        T* dst = static_cast<T*>(target);
        for (long t = 0; t < m_howMany; ++t) {
            const C* c = w + t * half;
            auto put = [&](long i, T v) { dst[at(m_out, t, i)] = v * s; };
            // CCS stores all half values as pairs, including the zero imaginary parts: n = 8 takes
            // 10 real numbers, n = 5 takes 6.
            if (m_format == DFTI_CCS_FORMAT) {
                for (long k = 0; k < half; ++k) {
                    put(2 * k, c[k].real());
                    put(2 * k + 1, c[k].imag());
                }
                continue;
            }
            const bool even = m_n % 2 == 0;
            const long pairs = (m_n - 1) / 2; // k = 1 .. pairs carry real and imaginary parts
            put(0, c[0].real());
            // For n = 8, PACK gives R0 R1 I1 R2 I2 R3 I3 R4 and PERM gives R0 R4 R1 I1 R2 I2 R3
            // I3, so PERM starts its pairs at index 2. For odd n there is no middle value and both
            // formats agree.
            const long first = (m_format == DFTI_PERM_FORMAT && even) ? 2 : 1;
            for (long k = 1; k <= pairs; ++k) {
                put(first + 2 * (k - 1), c[k].real());
                put(first + 2 * (k - 1) + 1, c[k].imag());
            }
            // For even n the value at n / 2 is real, so it takes one slot: the last in PACK, index
            // 1 in PERM.
            if (even)
                put(m_format == DFTI_PERM_FORMAT ? 1 : m_n - 1, c[m_n / 2].real());
        }
    }

    void computeRealBackward(const void* source, T* dst)
    {
        const long half = m_n / 2 + 1;
        const bool even = m_n % 2 == 0;
        // The spectrum is first brought into the work buffer whatever its format. FFTW's c2r may
        // overwrite its input, so this also spares the caller's input when the call is not in
        // place.
        C* w = work();
        if (m_format == DFTI_CCE_FORMAT && contiguous(m_in, half)) {
            std::memcpy(static_cast<void*>(w), source, sizeof(C) * size_t(half * m_howMany));
        } else if (m_format == DFTI_CCE_FORMAT) {
            const C* src = static_cast<const C*>(source);
            for (long t = 0; t < m_howMany; ++t)
                for (long k = 0; k < half; ++k)
                    w[t * half + k] = src[at(m_in, t, k)];
        } else {
            const T* src = static_cast<const T*>(source);
            for (long t = 0; t < m_howMany; ++t) {
                C* c = w + t * half;
                auto get = [&](long i) { return src[at(m_in, t, i)]; };
                // The unpacking below must mirror the index rules of computeRealForward; a change
                // to one side needs the same change on the other.
                if (m_format == DFTI_CCS_FORMAT) {
                    for (long k = 0; k < half; ++k)
                        c[k] = C(get(2 * k), get(2 * k + 1));
                    continue;
                }
                const long pairs = (m_n - 1) / 2;
                const long first = (m_format == DFTI_PERM_FORMAT && even) ? 2 : 1;
                // PACK and PERM do not store the imaginary parts of the real ends, so zeros are
                // put in for them.
                c[0] = C(get(0), 0);
                for (long k = 1; k <= pairs; ++k)
                    c[k] = C(get(first + 2 * (k - 1)), get(first + 2 * (k - 1) + 1));
                if (even)
                    c[m_n / 2] = C(get(m_format == DFTI_PERM_FORMAT ? 1 : m_n - 1), 0);
            }
        }
        // The conjugate-even sequence has real ends; FFTW's c2r would otherwise use their
        // imaginary parts inconsistently.
        for (long t = 0; t < m_howMany; ++t) {
            w[t * half] = C(w[t * half].real(), 0);
            // Index half - 1 equals n / 2 and is real only for even n; for odd n the last stored
            // value is an ordinary complex one and must keep its imaginary part.
            if (even)
                w[t * half + half - 1] = C(w[t * half + half - 1].real(), 0);
        }
        if (m_directOut && aligned(dst)) {
            F::executeC2r(m_backward, m_buffer.data(), dst);
            scale(dst, m_n * m_howMany, m_backwardScale);
            return;
        }
        // m_real takes the result when the output is strided, misaligned or in place, and the loop
        // below scales it on the way out.
        F::executeC2r(m_backward, m_buffer.data(), m_real.data());
        const T* r = m_real.data();
        for (long t = 0; t < m_howMany; ++t)
            for (long i = 0; i < m_n; ++i)
                dst[at(m_out, t, i)] = r[t * m_n + i] * m_backwardScale;
    }

    long m_n = 0;
    long m_howMany = 0;
    bool m_complex = true;
    bool m_inPlace = true;
    int m_format = DFTI_CCE_FORMAT;
    T m_forwardScale = 1;
    T m_backwardScale = 1;
    // m_in describes what a call reads and m_out what it writes, in either direction. For real
    // transforms m_in therefore covers the time values of a forward call but the spectrum of a
    // backward one.
    Layout m_in;
    Layout m_out;
    // Holds n values per transform for complex lengths and n / 2 + 1 for real ones; it stays
    // unallocated with a prime pass. m_real is used for the real domain alone.
    mklorv::FftwArray<typename F::Complex, T> m_buffer;
    mklorv::FftwArray<T, T> m_real;
    // Shared plans of the process, not owned: in place (complex) or apart (real).
    typename F::Plan m_forward = nullptr;
    typename F::Plan m_backward = nullptr;
    std::unique_ptr<PrimePass<T>> m_primePass; // lengths of a large prime factor
    bool m_directIn = false;  // the caller's arrays can serve the plans (when aligned)
    bool m_directOut = false; // a real backward call can write the caller's output
};

} // namespace

// The mutex is held for the whole of a call, the transform included, because the engine's buffers
// are shared by all calls on the descriptor. Threads that want to transform in parallel need a
// descriptor each.
struct Velk_DftiDescriptor {
    std::mutex mutex;
    Config config;
    std::unique_ptr<Engine> engine; // present while committed
};

namespace {

mklorv::Registry<Velk_DftiDescriptor>& descriptors()
{
    // Built on first use, and the language makes that initialisation thread-safe.
    static mklorv::Registry<Velk_DftiDescriptor> registry;
    return registry;
}

bool isIntegerParam(int param)
{
    // Must list the same parameters as the switch in setInteger: one added there but not here is
    // refused by Velk_DftiSetValueLong before it gets that far.
    switch (param) {
    case DFTI_PLACEMENT:
    case DFTI_NUMBER_OF_TRANSFORMS:
    case DFTI_INPUT_DISTANCE:
    case DFTI_OUTPUT_DISTANCE:
    case DFTI_COMPLEX_STORAGE:
    case DFTI_REAL_STORAGE:
    case DFTI_CONJUGATE_EVEN_STORAGE:
    case DFTI_PACKED_FORMAT:
        return true;
    default:
        return false;
    }
}

// Checks each value by itself and stores it only if it is acceptable, so a refused value leaves
// the configuration as it was. Rules that join several settings are left to checkConfig.
long setInteger(Config& c, int param, long value)
{
    switch (param) {
    case DFTI_PLACEMENT:
        if (value != DFTI_INPLACE && value != DFTI_NOT_INPLACE)
            return DFTI_INVALID_CONFIGURATION;
        c.placement = int(value);
        return DFTI_NO_ERROR;
    case DFTI_NUMBER_OF_TRANSFORMS:
        if (value < 1)
            return DFTI_INVALID_CONFIGURATION;
        c.numberOfTransforms = value;
        return DFTI_NO_ERROR;
    case DFTI_INPUT_DISTANCE:
        // Any distance is taken here, zero and negative ones included; whether it fits depends on
        // the number of transforms and the strides.
        c.inputDistance = value;
        return DFTI_NO_ERROR;
    case DFTI_OUTPUT_DISTANCE:
        c.outputDistance = value;
        return DFTI_NO_ERROR;
    case DFTI_COMPLEX_STORAGE:
        // DFTI_REAL_REAL can be stored, but committing a complex descriptor with it returns
        // DFTI_UNIMPLEMENTED.
        if (value != DFTI_COMPLEX_COMPLEX && value != DFTI_REAL_REAL)
            return DFTI_INVALID_CONFIGURATION;
        c.complexStorage = int(value);
        return DFTI_NO_ERROR;
    case DFTI_REAL_STORAGE:
        if (value != DFTI_REAL_REAL)
            return DFTI_INVALID_CONFIGURATION;
        c.realStorage = int(value);
        return DFTI_NO_ERROR;
    case DFTI_CONJUGATE_EVEN_STORAGE:
        if (value != DFTI_COMPLEX_COMPLEX && value != DFTI_COMPLEX_REAL)
            return DFTI_INVALID_CONFIGURATION;
        c.conjugateEvenStorage = int(value);
        return DFTI_NO_ERROR;
    case DFTI_PACKED_FORMAT:
        if (value != DFTI_CCE_FORMAT && value != DFTI_CCS_FORMAT && value != DFTI_PACK_FORMAT &&
            value != DFTI_PERM_FORMAT)
            return DFTI_INVALID_CONFIGURATION;
        c.packedFormat = int(value);
        return DFTI_NO_ERROR;
    default:
        return DFTI_INVALID_CONFIGURATION;
    }
}

long getInteger(const Velk_DftiDescriptor& d, int param, long& value)
{
    // Besides the settable integers this answers parameters fixed at creation. For an unknown
    // parameter, value is left untouched.
    const Config& c = d.config;
    switch (param) {
    case DFTI_PLACEMENT: value = c.placement; break;
    case DFTI_NUMBER_OF_TRANSFORMS: value = c.numberOfTransforms; break;
    case DFTI_INPUT_DISTANCE: value = c.inputDistance; break;
    case DFTI_OUTPUT_DISTANCE: value = c.outputDistance; break;
    case DFTI_COMPLEX_STORAGE: value = c.complexStorage; break;
    case DFTI_REAL_STORAGE: value = c.realStorage; break;
    case DFTI_CONJUGATE_EVEN_STORAGE: value = c.conjugateEvenStorage; break;
    case DFTI_PACKED_FORMAT: value = c.packedFormat; break;
    case DFTI_PRECISION: value = c.precision; break;
    case DFTI_FORWARD_DOMAIN: value = c.domain; break;
    case DFTI_DIMENSION: value = 1; break;
    case DFTI_LENGTHS: value = c.length; break;
    // The commit status is derived from the engine's presence, so there is no separate flag to
    // keep in step.
    case DFTI_COMMIT_STATUS: value = d.engine ? DFTI_COMMITTED : DFTI_UNCOMMITTED; break;
    default: return DFTI_INVALID_CONFIGURATION;
    }
    return DFTI_NO_ERROR;
}

// Checks what only the whole configuration can tell.
long checkConfig(const Config& c)
{
    const bool complex = c.domain == DFTI_COMPLEX;
    if (complex && c.complexStorage != DFTI_COMPLEX_COMPLEX)
        return DFTI_UNIMPLEMENTED;
    if (!complex) {
        const bool cce = c.packedFormat == DFTI_CCE_FORMAT;
        // CCE goes with DFTI_COMPLEX_COMPLEX, and the three packed formats go with
        // DFTI_COMPLEX_REAL. Setting PACK alone therefore fails at commit until the storage is
        // changed as well.
        if (cce != (c.conjugateEvenStorage == DFTI_COMPLEX_COMPLEX))
            return DFTI_INCONSISTENT_CONFIGURATION;
    }
    // In place, a complex transform uses the input layout for both sides, so a leftover output
    // layout must not cause a refusal.
    const bool outputSeparate = !(complex && c.placement == DFTI_INPLACE);
    const long howMany = c.numberOfTransforms;
    // With a distance of 0 all transforms would start at the same element and overwrite each
    // other.
    if (howMany > 1 && (c.inputDistance == 0 || (outputSeparate && c.outputDistance == 0)))
        return DFTI_INCONSISTENT_CONFIGURATION;

    // Element counts of the input and output arrays, forward and backward.
    const long n = c.length;
    // Counts are in elements of each array: for n = 8 the forward output has 5 complex values in
    // CCE, 10 real ones in CCS and 8 real ones in PACK and PERM.
    long forwardIn = n, forwardOut = n;
    if (!complex) {
        switch (c.packedFormat) {
        case DFTI_CCE_FORMAT: forwardOut = n / 2 + 1; break;
        case DFTI_CCS_FORMAT: forwardOut = 2 * (n / 2 + 1); break;
        default: forwardOut = n; break;
        }
    }
    // The input strides serve the input of either direction, so they must fit both counts.
    const long counts[2] = {forwardIn, forwardOut};
    for (long count : counts) {
        const Layout in{c.inputStrides[0], c.inputStrides[1], c.inputDistance};
        // A stride of 0 is accepted for a single element, where it is never applied. Only the
        // lower end can be tested, since the array sizes are not known here; the caller must
        // provide enough room at the upper end.
        if ((count > 1 && in.stride == 0) || lowestIndex(in, count, howMany) < 0)
            return DFTI_INCONSISTENT_CONFIGURATION;
        if (outputSeparate) {
            const Layout out{c.outputStrides[0], c.outputStrides[1], c.outputDistance};
            if ((count > 1 && out.stride == 0) || lowestIndex(out, count, howMany) < 0)
                return DFTI_INCONSISTENT_CONFIGURATION;
        }
    }
    return DFTI_NO_ERROR;
}

template <typename Fn>
long withDescriptor(DFTI_DESCRIPTOR_HANDLE handle, Fn&& fn)
{
    // The shared pointer keeps the descriptor alive even if another thread frees its handle
    // meanwhile. It is declared before the lock, so the mutex is released before the descriptor
    // can go.
    std::shared_ptr<Velk_DftiDescriptor> d = descriptors().find(handle);
    if (!d)
        return DFTI_BAD_DESCRIPTOR;
    std::lock_guard<std::mutex> lock(d->mutex);
    // Callers come in through C functions, so exceptions from the work are turned into status
    // codes here.
    try {
        return fn(*d);
    } catch (const std::bad_alloc&) {
        return DFTI_MEMORY_ERROR;
    } catch (...) {
        return DFTI_MKL_INTERNAL_ERROR;
    }
}

long compute(DFTI_DESCRIPTOR_HANDLE handle, bool forward, void* in, void* out)
{
    return withDescriptor(handle, [&](Velk_DftiDescriptor& d) -> long {
        // Reached when the descriptor was never committed, was changed since its commit, or was
        // freed by another thread while this call waited for the mutex.
        if (!d.engine)
            return DFTI_BAD_DESCRIPTOR;
        // The output pointer is required only for separate arrays; a call in place may leave it
        // null.
        if (!in || (d.config.placement == DFTI_NOT_INPLACE && !out))
            return DFTI_INVALID_CONFIGURATION;
        return d.engine->compute(forward, in, out);
    });
}

} // namespace

extern "C" {

long Velk_DftiCreateDescriptor(DFTI_DESCRIPTOR_HANDLE* handle, int precision,
                               int forwardDomain, long dimension, long length)
{
    if (!handle)
        return DFTI_INVALID_CONFIGURATION;
    *handle = nullptr;
    if ((precision != DFTI_SINGLE && precision != DFTI_DOUBLE) ||
        (forwardDomain != DFTI_COMPLEX && forwardDomain != DFTI_REAL) || dimension < 1 ||
        length < 1)
        return DFTI_INVALID_CONFIGURATION;
    // Tested after the general argument checks, so a dimension below 1 counts as invalid and one
    // above 1 as unimplemented.
    if (dimension > 1)
        return DFTI_UNIMPLEMENTED;
    // The engine passes the length to its plans as an int.
    if (length > INT_MAX)
        return DFTI_1D_LENGTH_EXCEEDS_INT32;
    try {
        // The new descriptor starts with the defaults of Config and without an engine, so it must
        // be committed before it can compute.
        auto d = std::make_shared<Velk_DftiDescriptor>();
        d->config.precision = precision;
        d->config.domain = forwardDomain;
        d->config.length = length;
        *handle = static_cast<DFTI_DESCRIPTOR_HANDLE>(descriptors().add(d));
        return DFTI_NO_ERROR;
    } catch (...) {
        return DFTI_MEMORY_ERROR;
    }
}

long Velk_DftiSetValueInt(DFTI_DESCRIPTOR_HANDLE handle, int param, int value)
{
    // The int widens to long without loss, so both setters share one set of checks.
    return Velk_DftiSetValueLong(handle, param, value);
}

long Velk_DftiSetValueLong(DFTI_DESCRIPTOR_HANDLE handle, int param, long value)
{
    return withDescriptor(handle, [&](Velk_DftiDescriptor& d) -> long {
        if (!isIntegerParam(param))
            return DFTI_INVALID_CONFIGURATION;
        const long status = setInteger(d.config, param, value);
        // The engine holds copies of the settings, so a successful change drops it and the
        // descriptor must be committed again, even if the value was the same. A refused value
        // leaves the commit in force.
        if (status == DFTI_NO_ERROR)
            d.engine.reset();
        return status;
    });
}

long Velk_DftiSetValueDouble(DFTI_DESCRIPTOR_HANDLE handle, int param,
                             double value)
{
    return withDescriptor(handle, [&](Velk_DftiDescriptor& d) -> long {
        if (param == DFTI_FORWARD_SCALE)
            d.config.forwardScale = value;
        else if (param == DFTI_BACKWARD_SCALE)
            d.config.backwardScale = value;
        else
            return DFTI_INVALID_CONFIGURATION;
        // The scales are copied into the engine as well, so changing one also requires a new
        // commit.
        d.engine.reset();
        return DFTI_NO_ERROR;
    });
}

long Velk_DftiSetValueLongList(DFTI_DESCRIPTOR_HANDLE handle, int param,
                               const long* values)
{
    return withDescriptor(handle, [&](Velk_DftiDescriptor& d) -> long {
        if (!values)
            return DFTI_INVALID_CONFIGURATION;
        // Both lists hold two values, the offset and the stride, so values must point to at least
        // two longs. They are stored unchecked and judged by checkConfig at commit.
        long* target = param == DFTI_INPUT_STRIDES    ? d.config.inputStrides
                       : param == DFTI_OUTPUT_STRIDES ? d.config.outputStrides
                                                      : nullptr;
        if (!target)
            return DFTI_INVALID_CONFIGURATION;
        target[0] = values[0];
        target[1] = values[1];
        d.engine.reset();
        return DFTI_NO_ERROR;
    });
}

long Velk_DftiGetValueInt(DFTI_DESCRIPTOR_HANDLE handle, int param, int* value)
{
    if (!value)
        return DFTI_INVALID_CONFIGURATION;
    long v = 0;
    const long status = Velk_DftiGetValueLong(handle, param, &v);
    if (status != DFTI_NO_ERROR)
        return status;
    // Where long has 64 bits, a distance such as 3000000000 can be set through the long setter but
    // does not fit here; the call then fails and leaves the caller's value unchanged.
    if (v < INT_MIN || v > INT_MAX)
        return DFTI_INVALID_CONFIGURATION;
    *value = int(v);
    return DFTI_NO_ERROR;
}

long Velk_DftiGetValueLong(DFTI_DESCRIPTOR_HANDLE handle, int param, long* value)
{
    if (!value)
        return DFTI_INVALID_CONFIGURATION;
    // The lambda writes straight into the caller's variable while the descriptor is locked, so the
    // value is not torn by a concurrent setter.
    return withDescriptor(handle,
                          [&](Velk_DftiDescriptor& d) { return getInteger(d, param, *value); });
}

long Velk_DftiGetValueDouble(DFTI_DESCRIPTOR_HANDLE handle, int param,
                             double* value)
{
    if (!value)
        return DFTI_INVALID_CONFIGURATION;
    return withDescriptor(handle, [&](Velk_DftiDescriptor& d) -> long {
        if (param == DFTI_FORWARD_SCALE)
            *value = d.config.forwardScale;
        else if (param == DFTI_BACKWARD_SCALE)
            *value = d.config.backwardScale;
        else
            return DFTI_INVALID_CONFIGURATION;
        return DFTI_NO_ERROR;
    });
}

long Velk_DftiGetValueLongList(DFTI_DESCRIPTOR_HANDLE handle, int param,
                               long* values)
{
    if (!values)
        return DFTI_INVALID_CONFIGURATION;
    return withDescriptor(handle, [&](Velk_DftiDescriptor& d) -> long {
        // The lengths fill one element, as there is one dimension, while the strides below fill
        // two; the caller's array must have room accordingly.
        if (param == DFTI_LENGTHS) {
            values[0] = d.config.length;
            return DFTI_NO_ERROR;
        }
        const long* source = param == DFTI_INPUT_STRIDES    ? d.config.inputStrides
                             : param == DFTI_OUTPUT_STRIDES ? d.config.outputStrides
                                                            : nullptr;
        if (!source)
            return DFTI_INVALID_CONFIGURATION;
        values[0] = source[0];
        values[1] = source[1];
        return DFTI_NO_ERROR;
    });
}

long Velk_DftiCommitDescriptor(DFTI_DESCRIPTOR_HANDLE handle)
{
    return withDescriptor(handle, [&](Velk_DftiDescriptor& d) -> long {
        // Dropping the old engine first means that a failed commit leaves the descriptor
        // uncommitted, and that the old buffers are released before new ones are allocated.
        d.engine.reset();
        const long check = checkConfig(d.config);
        if (check != DFTI_NO_ERROR)
            return check;
        long status = DFTI_NO_ERROR;
        // The engine is built in a local and handed to the descriptor only after setUp succeeded,
        // so a half-built one is never visible to compute, also when setUp throws.
        std::unique_ptr<Engine> engine;
        if (d.config.precision == DFTI_DOUBLE) {
            // The concrete type is kept until setUp has run, because the Engine interface offers
            // only compute.
            auto e = std::make_unique<EngineT<double>>();
            status = e->setUp(d.config);
            engine = std::move(e);
        } else {
            auto e = std::make_unique<EngineT<float>>();
            status = e->setUp(d.config);
            engine = std::move(e);
        }
        if (status == DFTI_NO_ERROR)
            d.engine = std::move(engine);
        return status;
    });
}

long Velk_DftiComputeForward(DFTI_DESCRIPTOR_HANDLE handle, void* in, void* out)
{
    return compute(handle, true, in, out);
}

long Velk_DftiComputeBackward(DFTI_DESCRIPTOR_HANDLE handle, void* in, void* out)
{
    return compute(handle, false, in, out);
}

long Velk_DftiFreeDescriptor(DFTI_DESCRIPTOR_HANDLE* handle)
{
    if (!handle)
        return DFTI_INVALID_CONFIGURATION;
    // The handle is taken out of the registry before the lock is sought. Calls that already hold
    // the descriptor finish or find no engine, and an unknown handle yields DFTI_BAD_DESCRIPTOR
    // with the caller's variable unchanged.
    std::shared_ptr<Velk_DftiDescriptor> d = descriptors().remove(*handle);
    if (!d)
        return DFTI_BAD_DESCRIPTOR;
    *handle = nullptr;
    {
        // Wait for a call still running on it; the plans go with the last reference.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->engine.reset();
    }
    return DFTI_NO_ERROR;
}

long Velk_DftiErrorClass(long status, long errorClass)
{
    // An exact match of the two codes, so success is recognised by passing DFTI_NO_ERROR as the
    // class.
    return status == errorClass ? 1 : 0;
}

const char* Velk_DftiErrorMessage(long status)
{
    // The texts are string literals that live as long as the program, so the caller must not free
    // them, and an unknown code still gets a valid string.
    switch (status) {
    case DFTI_NO_ERROR: return "No error";
    case DFTI_MEMORY_ERROR: return "Not enough memory for the transform";
    case DFTI_INVALID_CONFIGURATION:
        return "Invalid configuration: unknown parameter or value, wrong value type, or a "
               "missing argument";
    case DFTI_INCONSISTENT_CONFIGURATION:
        return "Inconsistent configuration: the values set do not fit together";
    case DFTI_MULTITHREADED_ERROR: return "Error in a parallel region";
    case DFTI_BAD_DESCRIPTOR: return "Bad descriptor: null, freed or not committed";
    case DFTI_UNIMPLEMENTED: return "Not implemented in this maths kit";
    case DFTI_MKL_INTERNAL_ERROR: return "Internal error of the FFT back end";
    case DFTI_NUMBER_OF_THREADS_ERROR: return "Invalid number of threads";
    case DFTI_1D_LENGTH_EXCEEDS_INT32: return "One-dimensional length exceeds the 32-bit range";
    default: return "Unknown status";
    }
}

} // extern "C"
