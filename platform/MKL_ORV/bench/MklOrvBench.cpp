// The kit's whole-signal convolution beside scipy's best on the same signal and taps, and its
// FFT beside scipy.fft on the time-frequency module's blocks, its singular value decomposition
// beside the system's LAPACKE on the spike chain's small matrices; with
// --details, the throughput of the kit's transforms, products and convolutions at the sizes the algorithm
// modules use.
#include <mkl_orv/mkl_orv.h>

#include "ScipyBaseline.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include <dlfcn.h>

static void BM_ComplexFftInPlaceBatched(benchmark::State& state)
{
    const long n = state.range(0), channels = 2;
    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    Velk_DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_COMPLEX, 1, n);
    Velk_DftiSetValueLong(h, DFTI_NUMBER_OF_TRANSFORMS, channels);
    Velk_DftiSetValueLong(h, DFTI_INPUT_DISTANCE, n);
    Velk_DftiSetValueLong(h, DFTI_OUTPUT_DISTANCE, n);
    Velk_DftiCommitDescriptor(h);
    std::vector<std::complex<double>> data(size_t(n * channels), {1.0, 0.5});
    for (auto _ : state) {
        Velk_DftiComputeForward(h, data.data());
        benchmark::DoNotOptimize(data.data());
    }
    Velk_DftiFreeDescriptor(&h);
    state.SetItemsProcessed(state.iterations() * n * channels);
}
BENCHMARK(BM_ComplexFftInPlaceBatched)->Arg(256)->Arg(1000)->Arg(4096)->Arg(65536);

static void BM_Sgemm(benchmark::State& state)
{
    // Toeplitz filtering of one cycle: (spc x len) * (len x channels).
    const int spc = int(state.range(0)), len = spc + 512, channels = 2;
    std::vector<float> t(size_t(spc) * len, 0.25f), x(size_t(len) * channels, 1.0f),
        y(size_t(spc) * channels);
    for (auto _ : state) {
        Velk_cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, spc, channels, len, 1.0f,
                         t.data(), spc, x.data(), len, 0.0f, y.data(), spc);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_Sgemm)->Arg(128)->Arg(256)->Arg(512);

static void BM_ConvExec(benchmark::State& state)
{
    const int mode = int(state.range(0)), taps = 1537, rows = 4096;
    VSLConvTaskPtr task = nullptr;
    Velk_vslsConvNewTask1D(&task, mode, taps, rows, rows);
    const int start = (taps - 1) / 2;
    Velk_vslConvSetStart(task, &start);
    std::vector<float> c(taps, 0.001f), in(rows, 1.0f), out(rows);
    for (auto _ : state) {
        Velk_vslsConvExec1D(task, c.data(), 1, in.data(), 1, out.data(), 1);
        benchmark::DoNotOptimize(out.data());
    }
    Velk_vslConvDeleteTask(&task);
}
BENCHMARK(BM_ConvExec)->Arg(VSL_CONV_MODE_DIRECT)->Arg(VSL_CONV_MODE_FFT)->Arg(VSL_CONV_MODE_AUTO);

namespace {

// One hour of one channel at 207 Hz convolved with 31 and 255 taps (automatic mode, the full
// result), in single and double precision, the best of seven.
template <typename T>
double kitSeconds(const std::vector<double>& x, const std::vector<double>& h)
{
    const std::vector<T> xs(x.begin(), x.end()), hs(h.begin(), h.end());
    const int nx = int(x.size()), nh = int(h.size());
    std::vector<T> z(size_t(nx + nh - 1));
    double best = 1e30;
    VSLConvTaskPtr task = nullptr;
    const bool single = sizeof(T) == sizeof(float);
    if ((single ? Velk_vslsConvNewTask1D(&task, VSL_CONV_MODE_AUTO, nh, nx, nx + nh - 1)
                : Velk_vsldConvNewTask1D(&task, VSL_CONV_MODE_AUTO, nh, nx, nx + nh - 1))
        != VSL_STATUS_OK)
        return -1.0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        int status;
        if constexpr (sizeof(T) == sizeof(float))
            status = Velk_vslsConvExec1D(task, hs.data(), 1, xs.data(), 1, z.data(), 1);
        else
            status = Velk_vsldConvExec1D(task, hs.data(), 1, xs.data(), 1, z.data(), 1);
        if (status != VSL_STATUS_OK)
            return -1.0;
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    Velk_vslConvDeleteTask(&task);
    return best;
}

void compareWithScipy()
{
    const size_t total = size_t(207) * 3600;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    std::vector<double> x(total);
    for (double& v : x)
        v = u(rng);
    std::printf("whole-signal convolution, 1 h of one channel at 207 Hz (%zu samples), best of 7 "
                "(scipy best of 3), Msamples/s:\n", total);
    for (const int length : {31, 255}) {
        std::vector<double> h(static_cast<size_t>(length));
        for (int k = 0; k < length; ++k)
            h[size_t(k)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (k + 1) / (length + 1))) / float(length);
        for (const bool single : {true, false}) {
            const double ours = single ? kitSeconds<float>(x, h) : kitSeconds<double>(x, h);
            const char* dtype = single ? "float32" : "float64";
            const benchsupport::ScipyResult base = benchsupport::scipyBest(x, h, dtype);
            const double a = ours > 0 ? total / ours / 1e6 : 0.0;
            const double b = base.seconds > 0 ? total / base.seconds / 1e6 : 0.0;
            std::printf("  %3d taps %s: kit %8.1f   scipy best (%s) %8.1f   ratio %5.2fx\n", length,
                        dtype, a, qPrintable(base.way), b, b > 0 ? a / b : 0.0);
        }
    }
    std::fflush(stdout);
}

// The time-frequency module's transforms: each cycle of 265 samples of both channels
// zero-padded to n, forward and backward with 1/sqrt(n), both channels in one call each, beside
// scipy.fft on the same blocks (1000 cycles a call, as numpy code would batch them).
const char* const kScipyFftScript = R"PY(
import sys, time
import numpy as np
from scipy import fft
x = np.fromfile(sys.argv[1], dtype=np.float64).reshape(2, -1)
n, spc = int(sys.argv[2]), int(sys.argv[3])
cycles = x.shape[1] // spc
best = 1e30
for _ in range(5):
    t0 = time.perf_counter()
    for first in range(0, cycles, 1000):
        last = min(cycles, first + 1000)
        blocks = np.zeros((2, last - first, n), dtype=np.complex128)
        blocks[:, :, :spc] = x[:, first * spc:last * spc].reshape(2, last - first, spc)
        fft.ifft(fft.fft(blocks, axis=2, norm="ortho"), axis=2, norm="ortho")
    best = min(best, time.perf_counter() - t0)
print(best)
)PY";

double kitFftSeconds(const std::vector<double>& x, long n, long spc)
{
    const long cycles = long(x.size() / 2) / spc;
    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    const double scale = 1.0 / std::sqrt(double(n));
    if (Velk_DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_COMPLEX, 1, n) != DFTI_NO_ERROR
        || Velk_DftiSetValueLong(h, DFTI_NUMBER_OF_TRANSFORMS, 2) != DFTI_NO_ERROR
        || Velk_DftiSetValueLong(h, DFTI_INPUT_DISTANCE, n) != DFTI_NO_ERROR
        || Velk_DftiSetValueLong(h, DFTI_OUTPUT_DISTANCE, n) != DFTI_NO_ERROR
        || Velk_DftiSetValueDouble(h, DFTI_FORWARD_SCALE, scale) != DFTI_NO_ERROR
        || Velk_DftiSetValueDouble(h, DFTI_BACKWARD_SCALE, scale) != DFTI_NO_ERROR
        || Velk_DftiCommitDescriptor(h) != DFTI_NO_ERROR) {
        Velk_DftiFreeDescriptor(&h);
        return -1.0;
    }
    std::vector<std::complex<double>> m(size_t(2 * n)); // column-major n x 2, as Eigen holds it
    const long total = long(x.size() / 2);
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        for (long k = 0; k < cycles; ++k) {
            std::fill(m.begin(), m.end(), std::complex<double>());
            for (long c = 0; c < 2; ++c)
                for (long i = 0; i < spc; ++i)
                    m[size_t(c * n + i)] = x[size_t(c * total + k * spc + i)];
            if (Velk_DftiComputeForward(h, m.data()) != DFTI_NO_ERROR
                || Velk_DftiComputeBackward(h, m.data()) != DFTI_NO_ERROR) {
                Velk_DftiFreeDescriptor(&h);
                return -1.0;
            }
        }
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    Velk_DftiFreeDescriptor(&h);
    return best;
}

double scipyFftSeconds(const std::vector<double>& x, long n, long spc)
{
    QTemporaryDir dir;
    QFile data(dir.filePath(QStringLiteral("x.f64"))), script(dir.filePath(QStringLiteral("fft.py")));
    if (!data.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly))
        return -1.0;
    data.write(reinterpret_cast<const char*>(x.data()), qint64(x.size() * sizeof(double)));
    script.write(kScipyFftScript);
    data.close();
    script.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {script.fileName(), data.fileName(), QString::number(n), QString::number(spc)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1.0;
    bool ok = false;
    const double seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1.0;
}

void compareFftWithScipy()
{
    const long spc = 265, cycles = 2000;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    std::vector<double> x(size_t(2 * cycles * spc));
    for (double& v : x)
        v = u(rng);
    std::printf("FFT, %ld cycles of %ld samples of 2 channels zero-padded, forward and backward "
                "(1/sqrt(n)), best of 5, cycles/s:\n", cycles, spc);
    for (const long n : {1855L, 2048L}) {
        const double ours = kitFftSeconds(x, n, spc);
        const double base = scipyFftSeconds(x, n, spc);
        const double a = ours > 0 ? cycles / ours : 0.0;
        const double b = base > 0 ? cycles / base : 0.0;
        std::printf("  n %5ld: kit %9.0f   scipy.fft %9.0f   ratio %5.2fx\n", n, a, b, b > 0 ? a / b : 0.0);
    }
    std::fflush(stdout);
}

// Singular value decompositions of the shapes the spike chain asks for (L x 1 and L x 2,
// column-major, the left vectors of the singular values and all right vectors), beside the
// system's LAPACKE on the same matrices: its high-level call (workspace query, allocation and
// NaN check on every call) and its work routine with the workspace sizes asked and the storage allocated once.
void compareSvdWithLapacke()
{
    using HighLevel = int (*)(int, char, char, int, int, double*, int, double*, double*, int,
                              double*, int, double*);
    using Work = int (*)(int, char, char, int, int, double*, int, double*, double*, int,
                         double*, int, double*, int);
    // The kit loads LAPACKE with a single-threaded BLAS: load it through the kit first, so that
    // both ways run on the same library the same way.
    double one = 1, sv = 0, left = 0, right = 0;
    Velk_LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'S', 'A', 1, 1, &one, 1, &sv, &left, 1, &right, 1, nullptr);
    void* lib = dlopen("liblapacke.so.3", RTLD_NOW | RTLD_LOCAL);
    const auto highLevel = lib ? reinterpret_cast<HighLevel>(dlsym(lib, "LAPACKE_dgesvd")) : nullptr;
    const auto work = lib ? reinterpret_cast<Work>(dlsym(lib, "LAPACKE_dgesvd_work")) : nullptr;
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 30.0);
    const int calls = 20000;
    std::printf("SVD of L x m matrices (L 24..151 in turn), 'S' and 'A', %d calls, best of 9 rounds taken in turn, "
                "calls/s:\n", calls);
    for (const int m : {1, 2}) {
        std::vector<std::vector<double>> inputs(128);
        for (size_t k = 0; k < inputs.size(); ++k) {
            inputs[k].resize(size_t(24 + k) * size_t(m));
            for (double& v : inputs[k])
                v = g(rng);
        }
        std::vector<double> a, s(2), u(size_t(151) * 2), vt(4), superb(2),
            scratch(size_t(64) * 1024);
        // The work routine's workspace size for each shape, asked before the clock runs.
        std::vector<int> lworks(inputs.size(), 0);
        for (size_t k = 0; k < inputs.size() && work; ++k) {
            const int L = int(inputs[k].size()) / m;
            double query = 0;
            a = inputs[k];
            work(LAPACK_COL_MAJOR, 'S', 'A', L, m, a.data(), L, s.data(), u.data(), L, vt.data(),
                 m, &query, -1);
            lworks[k] = std::max(int(query), 5 * m);
        }
        // One round of calls in one way, in seconds (negative when a call failed).
        auto round = [&](int way) {
            QElapsedTimer t;
            t.start();
            for (int c = 0; c < calls; ++c) {
                const std::vector<double>& in = inputs[size_t(c) % inputs.size()];
                const int L = int(in.size()) / m;
                a = in;
                int rc = 0;
                if (way == 0)
                    rc = Velk_LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'S', 'A', L, m, a.data(), L,
                                             s.data(), u.data(), L, vt.data(), m, superb.data());
                else if (way == 1)
                    rc = highLevel(LAPACK_COL_MAJOR, 'S', 'A', L, m, a.data(), L, s.data(),
                                   u.data(), L, vt.data(), m, superb.data());
                else
                    rc = work(LAPACK_COL_MAJOR, 'S', 'A', L, m, a.data(), L, s.data(), u.data(),
                              L, vt.data(), m, scratch.data(), lworks[size_t(c) % inputs.size()]);
                if (rc != 0)
                    return -1.0;
            }
            return t.nsecsElapsed() / 1e9;
        };
        // The ways take turns round by round, so that a change of the machine's load meets all.
        double best[3] = {1e30, 1e30, 1e30};
        const bool available[3] = {true, highLevel != nullptr, work != nullptr};
        for (int r = 0; r < 9; ++r)
            for (int way = 0; way < 3; ++way)
                if (available[way]) {
                    const double seconds = round(way);
                    best[way] = seconds < 0 ? -1.0 : std::min(best[way], seconds);
                }
        const double kit = best[0] > 0 ? calls / best[0] : 0.0;
        const double high = available[1] && best[1] > 0 ? calls / best[1] : 0.0;
        const double low = available[2] && best[2] > 0 ? calls / best[2] : 0.0;
        std::printf("  m %d: kit %9.0f   LAPACKE_dgesvd %9.0f (ratio %5.2fx)   "
                    "LAPACKE_dgesvd_work, workspace kept %9.0f (ratio %5.2fx)\n", m, kit, high,
                    high > 0 ? kit / high : 0.0, low, low > 0 ? kit / low : 0.0);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    compareWithScipy();
    compareFftWithScipy();
    compareSvdWithLapacke();
    bool details = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--details") == 0)
            details = true;
    if (!details)
        return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
