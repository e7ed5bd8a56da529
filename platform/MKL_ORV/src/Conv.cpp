// 1-D convolution tasks. Direct evaluation sums in double; FFT evaluation transforms in
// double, in overlap-add blocks for a long operand, with plans made once per task (under the
// planner lock) and the shorter operand's spectrum kept until its values change; the buffers
// stay with the task, so an exec allocates nothing.

#include <mkl_orv/velk_vsl.h>

#include "FftwPlanner.h"
#include "Registry.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <complex>
#include <mutex>
#include <new>
#include <vector>

#include <vectorclones/VectorClones.h>

struct Velk_ConvTask {
    ~Velk_ConvTask()
    {
        mklorv::Fftw<double>::destroy(forward);
        mklorv::Fftw<double>::destroy(backward);
    }

    std::mutex mutex;
    bool singlePrecision = false;
    int mode = VSL_CONV_MODE_AUTO;
    long xShape = 0;
    long yShape = 0;
    long zShape = 0;
    long start = 0;
    bool useFft = false;
    // The longer operand ("signal", x on a tie) and the shorter one ("kernel").
    bool kernelIsX = false;
    long signalLength = 0;
    long kernelLength = 0;
    // Direct evaluation, in double: a window of the signal and room for its results, the
    // whole signal for the edge sums, the kernel reversed.
    std::vector<double> signal, edgeSignal, kernelReversed;
    // FFT evaluation: transforms of fftLength, blockLength signal values per block.
    long fftLength = 0;
    long blockLength = 0;
    mklorv::FftwArray<double, double> time;
    mklorv::FftwArray<fftw_complex, double> freq, kernelFreq;
    std::vector<double> kernelValues; // the values kernelFreq was made from
    bool kernelKnown = false;
    std::vector<double> tail;         // overlap carried to the next block
    fftw_plan forward = nullptr;      // time -> freq
    fftw_plan backward = nullptr;     // freq -> time
};

namespace {

mklorv::Registry<Velk_ConvTask>& tasks()
{
    static mklorv::Registry<Velk_ConvTask> registry;
    return registry;
}

// Smallest length >= n whose only prime factors are 2, 3, 5 and 7.
long smoothLength(long n)
{
    for (long m = std::max(1L, n);; ++m) {
        long r = m;
        for (long p : {2L, 3L, 5L, 7L})
            while (r % p == 0)
                r /= p;
        if (r == 1)
            return m;
    }
}

// The transform length for a kernel of k values and a signal of s: one transform of the
// whole result when that is short, else blocks of a power of two about sixteen kernels long.
long fftLengthFor(long s, long k)
{
    const long full = s + k - 1;
    long block = 64;
    while (block < 16 * k)
        block *= 2;
    return full <= block ? smoothLength(full) : block;
}

bool preferFft(long xShape, long yShape, long zShape)
{
    const long k = std::min(xShape, yShape);
    if (k < 64)
        return false;
    const long s = std::max(xShape, yShape);
    const double n = double(fftLengthFor(s, k));
    const double perBlock = n - double(k) + 1.0;
    const double blocks = std::ceil(double(std::min(double(zShape), double(s + k - 1))) / perBlock);
    const double fft = blocks * (5.0 * n * std::log2(n) + 4.0 * n);
    const double direct = double(zShape) * double(k);
    return direct > fft;
}

int setUpFft(Velk_ConvTask& t)
{
    const long n = fftLengthFor(t.signalLength, t.kernelLength);
    if (n > INT_MAX)
        return VSL_CC_ERROR_NOT_IMPLEMENTED;
    t.fftLength = n;
    t.blockLength = n - t.kernelLength + 1;
    const size_t bins = size_t(n / 2 + 1);
    if (!t.time.allocate(size_t(n)) || !t.freq.allocate(bins) || !t.kernelFreq.allocate(bins))
        return VSL_CC_ERROR_ALLOCATION_FAILURE;
    t.kernelValues.assign(size_t(t.kernelLength), 0.0);
    t.tail.assign(size_t(t.kernelLength), 0.0);
    std::lock_guard<std::mutex> lock(mklorv::fftwPlannerMutex());
    t.forward = fftw_plan_dft_r2c_1d(int(n), t.time.data(), t.freq.data(), FFTW_ESTIMATE);
    t.backward = fftw_plan_dft_c2r_1d(int(n), t.freq.data(), t.time.data(), FFTW_ESTIMATE);
    return t.forward && t.backward ? VSL_STATUS_OK : VSL_CC_ERROR_INTERNAL;
}

int newTask(VSLConvTaskPtr* task, bool single, int mode, int xShape, int yShape, int zShape)
{
    if (!task)
        return VSL_CC_ERROR_NULL_PTR;
    *task = nullptr;
    if (mode != VSL_CONV_MODE_AUTO && mode != VSL_CONV_MODE_DIRECT && mode != VSL_CONV_MODE_FFT)
        return VSL_CC_ERROR_MODE;
    if (xShape < 1)
        return VSL_CC_ERROR_XSHAPE;
    if (yShape < 1)
        return VSL_CC_ERROR_YSHAPE;
    if (zShape < 1)
        return VSL_CC_ERROR_ZSHAPE;
    try {
        auto t = std::make_shared<Velk_ConvTask>();
        t->singlePrecision = single;
        t->mode = mode;
        t->xShape = xShape;
        t->yShape = yShape;
        t->zShape = zShape;
        t->kernelIsX = xShape < yShape;
        t->signalLength = std::max(xShape, yShape);
        t->kernelLength = std::min(xShape, yShape);
        t->useFft = mode == VSL_CONV_MODE_FFT ||
                    (mode == VSL_CONV_MODE_AUTO && preferFft(xShape, yShape, zShape));
        if (t->useFft) {
            const int status = setUpFft(*t);
            if (status != VSL_STATUS_OK)
                return status;
        } else {
            t->signal.resize(size_t(2 * 1024 + t->kernelLength));
            t->edgeSignal.resize(size_t(t->signalLength));
            t->kernelReversed.resize(size_t(t->kernelLength));
        }
        *task = static_cast<VSLConvTaskPtr>(tasks().add(t));
        return VSL_STATUS_OK;
    } catch (...) {
        return VSL_CC_ERROR_ALLOCATION_FAILURE;
    }
}

// sum of a[i] * b[i] for i < n, in order.
double dot(const double* a, const double* b, long n)
{
    double s = 0.0;
    for (long i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// Outputs [i, i + W) of y[i] = sum over m < L of g[m] * x[i + m], each summed over m in
// order (as dot() does), so any W gives the same values.
template <int W>
inline void correlate(const double* __restrict g, long L, const double* __restrict x,
                      double* __restrict y, long i)
{
    double s[W] = {};
    for (long m = 0; m < L; ++m) {
        const double gm = g[m];
        const double* p = x + i + m;
        for (int u = 0; u < W; ++u)
            s[u] += gm * p[u];
    }
    for (int u = 0; u < W; ++u)
        y[i + u] = s[u];
}

VX_VECTOR_CLONES_AVX2
void correlateBlock(const double* __restrict g, long L, const double* __restrict x,
                    double* __restrict y, long n)
{
    long i = 0;
    for (; i + 32 <= n; i += 32)
        correlate<32>(g, L, x, y, i);
    for (; i + 4 <= n; i += 4)
        correlate<4>(g, L, x, y, i);
    for (; i < n; ++i)
        correlate<1>(g, L, x, y, i);
}

// a[q] *= b[q] for complex values, written out (no special handling of infinities).
VX_VECTOR_CLONES_AVX2
void multiplySpectra(fftw_complex* __restrict a, const fftw_complex* __restrict b, size_t n)
{
    for (size_t q = 0; q < n; ++q) {
        const double re = a[q][0] * b[q][0] - a[q][1] * b[q][1];
        const double im = a[q][0] * b[q][1] + a[q][1] * b[q][0];
        a[q][0] = re;
        a[q][1] = im;
    }
}

// to[i] = double(from[i * stride]) for i < n; contiguous sources in a loop the compiler
// vectorises.
template <typename T>
void widen(const T* from, long stride, long n, double* to)
{
    if (stride == 1) {
        for (long i = 0; i < n; ++i)
            to[i] = double(from[i]);
    } else {
        for (long i = 0; i < n; ++i)
            to[i] = double(from[i * stride]);
    }
}

// to[i * stride] = T(from[i]) for i < n.
template <typename T>
void narrow(const double* from, long n, T* to, long stride)
{
    if (stride == 1) {
        for (long i = 0; i < n; ++i)
            to[i] = T(from[i]);
    } else {
        for (long i = 0; i < n; ++i)
            to[i * stride] = T(from[i]);
    }
}

template <typename T>
void operands(const Velk_ConvTask& t, const T* x, long xs, const T* y, long ys, const T*& sig,
              long& ss, const T*& ker, long& ks)
{
    sig = t.kernelIsX ? y : x;
    ss = t.kernelIsX ? ys : xs;
    ker = t.kernelIsX ? x : y;
    ks = t.kernelIsX ? xs : ys;
}

template <typename T>
void execDirect(Velk_ConvTask& t, const T* x, long xs, const T* y, long ys, T* z, long zs)
{
    const T* sig;
    const T* ker;
    long ss, ks;
    operands(t, x, xs, y, ys, sig, ss, ker, ks);
    const long ns = t.signalLength, nk = t.kernelLength, full = ns + nk - 1;
    double* kr = t.kernelReversed.data();
    for (long i = 0; i < nk; ++i)
        kr[nk - 1 - i] = double(ker[i * ks]);
    // w[j] = sum_i s[i] k[j - i] = sum_i s[i] kr[i + nk - 1 - j]; j in [nk-1, ns-1] has the
    // whole kernel: w[j] = sum_m kr[m] s[j - nk + 1 + m], taken in pieces of `piece` outputs
    // from a double copy of the signal values they need. The edges use dot() on a full copy
    // made only when there are edge outputs.
    constexpr long piece = 1024;
    double* window = t.signal.data();      // piece + nk - 1 values
    double* result = window + piece + nk - 1; // piece values
    bool edgeCopy = false;
    std::vector<double>& sd = t.edgeSignal;
    long k = 0;
    while (k < t.zShape) {
        const long j = k + t.start;
        if (j >= nk - 1 && j <= ns - 1) {
            const long count = std::min({t.zShape - k, ns - j, piece});
            const long from = j - nk + 1;
            widen(sig + from * ss, ss, count + nk - 1, window);
            correlateBlock(kr, nk, window, result, count);
            narrow(result, count, z + k * zs, zs);
            k += count;
            continue;
        }
        double sum = 0.0;
        if (j >= 0 && j < full) {
            if (!edgeCopy) {
                for (long i = 0; i < ns; ++i)
                    sd[size_t(i)] = double(sig[i * ss]);
                edgeCopy = true;
            }
            const long iLow = std::max(0L, j - (nk - 1));
            const long iHigh = std::min(ns - 1, j);
            sum = dot(sd.data() + iLow, kr + iLow + nk - 1 - j, iHigh - iLow + 1);
        }
        z[k * zs] = T(sum);
        ++k;
    }
}

template <typename T>
void execFft(Velk_ConvTask& t, const T* x, long xs, const T* y, long ys, T* z, long zs)
{
    const T* sig;
    const T* ker;
    long ss, ks;
    operands(t, x, xs, y, ys, sig, ss, ker, ks);
    const long n = t.fftLength, nk = t.kernelLength, ns = t.signalLength;
    const long block = t.blockLength, full = ns + nk - 1;
    const size_t bins = size_t(n / 2 + 1);
    double* time = t.time.data();
    auto* freq = reinterpret_cast<std::complex<double>*>(t.freq.data());
    auto* kernelFreq = reinterpret_cast<std::complex<double>*>(t.kernelFreq.data());

    // The kernel's spectrum (scaled for the inverse) is made again only for other values.
    bool same = t.kernelKnown;
    for (long i = 0; i < nk && same; ++i)
        same = t.kernelValues[size_t(i)] == double(ker[i * ks]);
    if (!same) {
        std::fill(time, time + n, 0.0);
        for (long i = 0; i < nk; ++i)
            time[i] = t.kernelValues[size_t(i)] = double(ker[i * ks]);
        fftw_execute(t.forward);
        const double scale = 1.0 / double(n);
        for (size_t b = 0; b < bins; ++b)
            kernelFreq[b] = freq[b] * scale;
        t.kernelKnown = true;
    }

    // Requested outputs [j0, j1) of the full result; block b gives w[b*block, b*block + n)
    // of which the first `block` are complete once the previous blocks' tails are added.
    const long j0 = std::max(0L, t.start);
    const long j1 = std::min(full, t.start + t.zShape);
    if (j0 >= j1) {
        for (long k = 0; k < t.zShape; ++k)
            z[k * zs] = T(0);
        return;
    }
    for (long k = 0; k < j0 - t.start; ++k) // outputs before the result
        z[k * zs] = T(0);
    for (long k = j1 - t.start; k < t.zShape; ++k) // and after it
        z[k * zs] = T(0);
    const long carry = (nk - 1 + block - 1) / block; // blocks whose tails reach a block
    const long first = std::max(0L, j0 / block - carry);
    const long last = (j1 - 1) / block;
    double* tail = t.tail.data();
    std::fill(tail, tail + nk, 0.0);
    for (long b = first; b <= last; ++b) {
        const long from = b * block;
        const long count = std::max(0L, std::min(block, ns - from));
        widen(sig + from * ss, ss, count, time);
        std::fill(time + count, time + n, 0.0);
        fftw_execute(t.forward);
        multiplySpectra(t.freq.data(), t.kernelFreq.data(), bins);
        fftw_execute(t.backward);
        for (long i = 0; i < nk - 1; ++i)
            time[i] += tail[i];
        const long lo = std::max(from, j0), hi = std::min(from + block, j1);
        if (lo < hi)
            narrow(time + (lo - from), hi - lo, z + (lo - t.start) * zs, zs);
        std::copy(time + block, time + block + nk - 1, tail);
    }
}

template <typename T>
int exec(VSLConvTaskPtr task, bool single, const T* x, int xs, const T* y, int ys, T* z, int zs)
{
    std::shared_ptr<Velk_ConvTask> t = tasks().find(task);
    if (!t)
        return VSL_CC_ERROR_BAD_DESCRIPTOR;
    std::lock_guard<std::mutex> lock(t->mutex);
    if (t->singlePrecision != single)
        return VSL_CC_ERROR_PRECISION;
    if (!x)
        return VSL_CC_ERROR_X;
    if (!y)
        return VSL_CC_ERROR_Y;
    if (!z)
        return VSL_CC_ERROR_Z;
    if (xs < 1)
        return VSL_CC_ERROR_XSTRIDE;
    if (ys < 1)
        return VSL_CC_ERROR_YSTRIDE;
    if (zs < 1)
        return VSL_CC_ERROR_ZSTRIDE;
    if (t->useFft)
        execFft(*t, x, xs, y, ys, z, zs);
    else
        execDirect(*t, x, xs, y, ys, z, zs);
    return VSL_STATUS_OK;
}

} // namespace

extern "C" {

int Velk_vslsConvNewTask1D(VSLConvTaskPtr* task, int mode, int xshape, int yshape, int zshape)
{
    return newTask(task, true, mode, xshape, yshape, zshape);
}

int Velk_vsldConvNewTask1D(VSLConvTaskPtr* task, int mode, int xshape, int yshape, int zshape)
{
    return newTask(task, false, mode, xshape, yshape, zshape);
}

int Velk_vslConvSetStart(VSLConvTaskPtr task, const int* start)
{
    std::shared_ptr<Velk_ConvTask> t = tasks().find(task);
    if (!t)
        return VSL_CC_ERROR_BAD_DESCRIPTOR;
    if (!start)
        return VSL_CC_ERROR_START;
    std::lock_guard<std::mutex> lock(t->mutex);
    t->start = start[0];
    return VSL_STATUS_OK;
}

int Velk_vslsConvExec1D(VSLConvTaskPtr task, const float* x, int xstride, const float* y,
                        int ystride, float* z, int zstride)
{
    return exec<float>(task, true, x, xstride, y, ystride, z, zstride);
}

int Velk_vsldConvExec1D(VSLConvTaskPtr task, const double* x, int xstride, const double* y,
                        int ystride, double* z, int zstride)
{
    return exec<double>(task, false, x, xstride, y, ystride, z, zstride);
}

int Velk_vslConvDeleteTask(VSLConvTaskPtr* task)
{
    if (!task)
        return VSL_CC_ERROR_NULL_PTR;
    if (!*task)
        return VSL_STATUS_OK;
    std::shared_ptr<Velk_ConvTask> t = tasks().remove(*task);
    if (!t)
        return VSL_CC_ERROR_BAD_DESCRIPTOR;
    *task = nullptr;
    std::lock_guard<std::mutex> lock(t->mutex); // let a running exec finish
    return VSL_STATUS_OK;
}

} // extern "C"
