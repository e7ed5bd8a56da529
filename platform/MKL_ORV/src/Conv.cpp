// 1-D convolution tasks. Direct evaluation sums in double; FFT evaluation transforms both
// zero-padded operands in double with plans made once per task (under the planner lock)
// and keeps its buffers with the task, so an exec allocates nothing.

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

struct Velk_ConvTask {
    ~Velk_ConvTask()
    {
        mklorv::Fftw<double>::destroy(forwardX);
        mklorv::Fftw<double>::destroy(forwardY);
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
    // Direct evaluation: x and y reversed, in double, contiguous.
    std::vector<double> xDirect, yReversed;
    // FFT evaluation
    long fftLength = 0;
    mklorv::FftwArray<double, double> xTime, yTime;
    mklorv::FftwArray<fftw_complex, double> xFreq, yFreq;
    fftw_plan forwardX = nullptr;
    fftw_plan forwardY = nullptr;
    fftw_plan backward = nullptr; // yFreq -> yTime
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

bool preferFft(long xShape, long yShape, long zShape)
{
    const double shortest = double(std::min(xShape, yShape));
    if (shortest < 64)
        return false;
    const double n = double(smoothLength(xShape + yShape - 1));
    const double direct = double(zShape) * shortest;
    const double fft = 3.0 * n * std::log2(n) + 4.0 * n;
    return direct > 4.0 * fft;
}

int setUpFft(Velk_ConvTask& t)
{
    const long n = smoothLength(t.xShape + t.yShape - 1);
    if (n > INT_MAX)
        return VSL_CC_ERROR_NOT_IMPLEMENTED;
    t.fftLength = n;
    const size_t bins = size_t(n / 2 + 1);
    if (!t.xTime.allocate(size_t(n)) || !t.yTime.allocate(size_t(n)) || !t.xFreq.allocate(bins) ||
        !t.yFreq.allocate(bins))
        return VSL_CC_ERROR_ALLOCATION_FAILURE;
    std::lock_guard<std::mutex> lock(mklorv::fftwPlannerMutex());
    t.forwardX = fftw_plan_dft_r2c_1d(int(n), t.xTime.data(), t.xFreq.data(), FFTW_ESTIMATE);
    t.forwardY = fftw_plan_dft_r2c_1d(int(n), t.yTime.data(), t.yFreq.data(), FFTW_ESTIMATE);
    t.backward = fftw_plan_dft_c2r_1d(int(n), t.yFreq.data(), t.yTime.data(), FFTW_ESTIMATE);
    return t.forwardX && t.forwardY && t.backward ? VSL_STATUS_OK : VSL_CC_ERROR_INTERNAL;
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
        t->useFft = mode == VSL_CONV_MODE_FFT ||
                    (mode == VSL_CONV_MODE_AUTO && preferFft(xShape, yShape, zShape));
        if (t->useFft) {
            const int status = setUpFft(*t);
            if (status != VSL_STATUS_OK)
                return status;
        } else {
            t->xDirect.resize(size_t(xShape));
            t->yReversed.resize(size_t(yShape));
        }
        *task = static_cast<VSLConvTaskPtr>(tasks().add(t));
        return VSL_STATUS_OK;
    } catch (...) {
        return VSL_CC_ERROR_ALLOCATION_FAILURE;
    }
}

// sum of a[i] * b[i] for i < n, with four partial sums.
double dot(const double* a, const double* b, long n)
{
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    long i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

template <typename T>
void execDirect(Velk_ConvTask& t, const T* x, long xs, const T* y, long ys, T* z, long zs)
{
    const long nx = t.xShape, ny = t.yShape, full = nx + ny - 1;
    double* xd = t.xDirect.data();
    double* yr = t.yReversed.data();
    for (long i = 0; i < nx; ++i)
        xd[i] = double(x[i * xs]);
    for (long i = 0; i < ny; ++i)
        yr[ny - 1 - i] = double(y[i * ys]);
    // w[j] = sum_i x[i] y[j - i] = sum_i xd[i] yr[i + ny - 1 - j]
    for (long k = 0; k < t.zShape; ++k) {
        const long j = k + t.start;
        double sum = 0.0;
        if (j >= 0 && j < full) {
            const long iLow = std::max(0L, j - (ny - 1));
            const long iHigh = std::min(nx - 1, j);
            sum = dot(xd + iLow, yr + iLow + ny - 1 - j, iHigh - iLow + 1);
        }
        z[k * zs] = T(sum);
    }
}

template <typename T>
void execFft(Velk_ConvTask& t, const T* x, long xs, const T* y, long ys, T* z, long zs)
{
    const long n = t.fftLength;
    double* xt = t.xTime.data();
    double* yt = t.yTime.data();
    std::fill(xt, xt + n, 0.0);
    std::fill(yt, yt + n, 0.0);
    for (long i = 0; i < t.xShape; ++i)
        xt[i] = double(x[i * xs]);
    for (long i = 0; i < t.yShape; ++i)
        yt[i] = double(y[i * ys]);
    fftw_execute(t.forwardX);
    fftw_execute(t.forwardY);
    auto* xf = reinterpret_cast<std::complex<double>*>(t.xFreq.data());
    auto* yf = reinterpret_cast<std::complex<double>*>(t.yFreq.data());
    const double scale = 1.0 / double(n);
    for (long b = 0; b < n / 2 + 1; ++b)
        yf[b] *= xf[b] * scale;
    fftw_execute(t.backward);
    const long full = t.xShape + t.yShape - 1;
    for (long k = 0; k < t.zShape; ++k) {
        const long j = k + t.start;
        z[k * zs] = (j >= 0 && j < full) ? T(yt[j]) : T(0);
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
