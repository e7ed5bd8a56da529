// The FIR filter beside scipy's best on one hour of signal (in alternating rounds, on one
// processor), and the limit that this processor's multiply-add peak sets on direct sums; with
// --details, the throughput of the FIR filter (as the framework runs it) against a direct
// convolution loop and an FFT overlap-add through the maths kit, in samples per second per channel,
// for two channels at 207.031 Hz (207 samples per 1-s cycle) and 256 Hz (256 samples per cycle);
// and the cost of one connector transmit (newest-cycle copy out, copy into the fed history) per
// block.
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/VelkFIRFilter.h>

#include "ScipyBaseline.h"

#include <benchmark/benchmark.h>
#include <mkl_orv/velk_dfti.h>

#include <QElapsedTimer>

#include <immintrin.h>

#include <cstdio>
#include <cstring>

#include <sched.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kChannels = 2;

struct Rate { int samplesPerCycle; Rational::Rational<int> secondsPerCycle; double hz; };
// 207.03125 Hz is the recorder's 207.031 Hz: 207 samples per cycle of 6624/6625 s.
const Rate kRates[] = {{207, Rational::Rational<int>(6624, 6625), 207.03125}, {256, Rational::Rational<int>(1), 256.0}};

std::vector<float> taps(int length)
{
    std::vector<float> h(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) // Hann-windowed low pass
        h[static_cast<std::size_t>(k)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (k + 1) / (length + 1))) / float(length);
    return h;
}

ublas_matrix_fc randomBlock(int rows)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    ublas_matrix_fc m(static_cast<std::size_t>(rows), kChannels);
    for (auto& v : m.data())
        v = u(rng);
    return m;
}

QString coefficientFile(QTemporaryDir& dir, const std::vector<float>& h, double hz)
{
    QString xml = QStringLiteral("<FilterCoefficients><FIR FilterType=\"bench\"><S SamplingRate=\"%1\"><Numerator>").arg(hz, 0, 'g', 17);
    for (std::size_t k = 0; k < h.size(); ++k)
        xml += QStringLiteral("<c Idx=\"%1\">%2</c>").arg(k + 1).arg(double(h[k]), 0, 'g', 9);
    xml += QStringLiteral("</Numerator></S></FIR></FilterCoefficients>");
    const QString path = dir.filePath(QStringLiteral("bench.xml"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(xml.toUtf8());
    return path;
}

void setRate(benchmark::State& state, int samplesPerCycle)
{
    state.counters["samples/s/channel"] =
        benchmark::Counter(double(samplesPerCycle) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FIRFilter(benchmark::State& state)
{
    const Rate& rate = kRates[state.range(0)];
    const int length = static_cast<int>(state.range(1));
    QTemporaryDir dir;
    VelkFIRFilter fir;
    try {
        fir.init(coefficientFile(dir, taps(length), rate.hz), "bench", static_cast<unsigned>(rate.samplesPerCycle),
                 rate.secondsPerCycle, kChannels, false);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const ublas_matrix_fc in = randomBlock(rate.samplesPerCycle);
    const ublas_matrix_fc rin(static_cast<std::size_t>(rate.samplesPerCycle), kChannels, 1.0f);
    ublas_matrix_fc out(in.size1(), kChannels), rout(in.size1(), kChannels);
    for (auto _ : state) {
        fir.calculate(in, out, rin, rout);
        fir.cyclic();
        benchmark::DoNotOptimize(out.data().begin());
    }
    setRate(state, rate.samplesPerCycle);
}

// Direct form: each channel keeps its last L-1 inputs and sums L products per output sample.
void BM_DirectConvolution(benchmark::State& state)
{
    const Rate& rate = kRates[state.range(0)];
    const int length = static_cast<int>(state.range(1));
    const int n = rate.samplesPerCycle;
    const std::vector<float> h = taps(length);
    const ublas_matrix_fc in = randomBlock(n);
    ublas_matrix_fc out(in.size1(), kChannels);
    std::vector<float> line(static_cast<std::size_t>(length - 1 + n) * kChannels, 0.0f);
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            float* x = &line[static_cast<std::size_t>(c) * (length - 1 + n)];
            std::copy(x + n, x + n + length - 1, x); // history of the previous block
            for (int i = 0; i < n; ++i)
                x[length - 1 + i] = in(i, c);
            for (int i = 0; i < n; ++i) {
                float s = 0.0f;
                const float* xi = x + length - 1 + i;
                for (int k = 0; k < length; ++k)
                    s += h[static_cast<std::size_t>(k)] * xi[-k];
                out(i, c) = s;
            }
        }
        benchmark::DoNotOptimize(out.data().begin());
    }
    setRate(state, n);
}

// FFT overlap-add through the maths kit: one real forward and one inverse transform of the
// next power of two >= N + L - 1 per channel and block, the filter's spectrum computed once.
void BM_FFTConvolution(benchmark::State& state)
{
    const Rate& rate = kRates[state.range(0)];
    const int length = static_cast<int>(state.range(1));
    const int n = rate.samplesPerCycle;
    int nfft = 1;
    while (nfft < n + length - 1)
        nfft *= 2;
    const int bins = nfft / 2 + 1;
    DFTI_DESCRIPTOR_HANDLE dft = nullptr;
    long status = Velk_DftiCreateDescriptor(&dft, DFTI_SINGLE, DFTI_REAL, 1, nfft);
    if (status == DFTI_NO_ERROR)
        status = Velk_DftiSetValueInt(dft, DFTI_PLACEMENT, DFTI_NOT_INPLACE);
    if (status == DFTI_NO_ERROR)
        status = Velk_DftiSetValueDouble(dft, DFTI_BACKWARD_SCALE, 1.0 / nfft);
    if (status == DFTI_NO_ERROR)
        status = Velk_DftiCommitDescriptor(dft);
    if (status != DFTI_NO_ERROR) {
        state.SkipWithError(Velk_DftiErrorMessage(status));
        Velk_DftiFreeDescriptor(&dft);
        return;
    }
    std::vector<float> time(static_cast<std::size_t>(nfft), 0.0f);
    std::vector<std::complex<float>> freq(static_cast<std::size_t>(bins));
    std::vector<std::complex<float>> H(static_cast<std::size_t>(bins));
    const std::vector<float> h = taps(length);
    std::copy(h.begin(), h.end(), time.begin());
    Velk_DftiComputeForward(dft, time.data(), H.data());

    const ublas_matrix_fc in = randomBlock(n);
    ublas_matrix_fc out(in.size1(), kChannels);
    std::vector<float> tail(static_cast<std::size_t>(nfft) * kChannels, 0.0f); // overlap of each channel
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            std::fill(time.begin(), time.end(), 0.0f);
            for (int i = 0; i < n; ++i)
                time[static_cast<std::size_t>(i)] = in(i, c);
            Velk_DftiComputeForward(dft, time.data(), freq.data());
            for (int k = 0; k < bins; ++k)
                freq[static_cast<std::size_t>(k)] *= H[static_cast<std::size_t>(k)];
            Velk_DftiComputeBackward(dft, freq.data(), time.data());
            float* t = &tail[static_cast<std::size_t>(c) * nfft];
            for (int i = 0; i < n + length - 1; ++i)
                t[i] += time[static_cast<std::size_t>(i)];
            for (int i = 0; i < n; ++i)
                out(i, c) = t[i];
            std::copy(t + n, t + nfft, t);
            std::fill(t + nfft - n, t + nfft, 0.0f);
        }
        benchmark::DoNotOptimize(out.data().begin());
    }
    setRate(state, n);
    Velk_DftiFreeDescriptor(&dft);
}

// One cycle of a connection: shift both histories, transmit the newest block, receive it.
void BM_ConnectorTransmit(benchmark::State& state)
{
    const Rate& rate = kRates[state.range(0)];
    const int historyCycles = static_cast<int>(state.range(1));
    const int n = rate.samplesPerCycle;
    TimeSeriesInfo<2> info;
    info.timeDim = 0;
    info.samplesPerCycle = n;
    info.lBound = {1 - n, 0};
    info.uBound = {0, kChannels - 1};
    TimeSeriesInfo<2> fed = info;
    fed.lBound[0] = 1 - n * historyCycles;
    ConnectorTSuBMfc out("out");
    ConnectorTSuBMfc in("in");
    if (out.connect(&in) != 0 || out.setTSInfo(info) != 0 || out.initialize() != 0 || out.transmitParam() != 0
        || in.setTSInfo(fed) != 0 || in.initialize() != 0) {
        state.SkipWithError("connection set-up failed");
        return;
    }
    for (auto _ : state) {
        out.cyclicOperation();
        in.cyclicOperation();
        out.transmit();
        benchmark::DoNotOptimize(in.data.data().begin());
    }
    setRate(state, n);
}

void filterArgs(benchmark::internal::Benchmark* b)
{
    for (int r = 0; r < 2; ++r)
        for (int length : {4, 10, 31, 101, 255})
            b->Args({r, length});
    b->ArgNames({"rate(0=207Hz,1=256Hz)", "L"});
}

// One hour of one channel at 207 Hz through VelkFIRFilter (1-s cycles of 207 samples, with

// This processor's peak of single-precision multiply-adds per second: twelve independent chains of
// 8-lane fused multiply-adds, no loads. A direct FIR filter cannot pass it: at L taps it gives at
// most peak / L samples a second.
__attribute__((target("avx2,fma"))) double multiplyAddPeak()
{
    __m256 acc[12];
    for (int i = 0; i < 12; ++i)
        acc[i] = _mm256_set1_ps(float(i));
    const __m256 b = _mm256_set1_ps(0.999999f), c = _mm256_set1_ps(1e-7f);
    const long n = 50000000L;
    QElapsedTimer t;
    t.start();
    for (long k = 0; k < n; ++k) {
#pragma GCC unroll 12
        for (int i = 0; i < 12; ++i)
            acc[i] = _mm256_fmadd_ps(acc[i], b, c);
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    float sink = 0;
    for (const __m256& a : acc)
        sink += _mm256_cvtss_f32(a);
    benchmark::DoNotOptimize(sink);
    return n * 12.0 * 8.0 / seconds;
}

// and without the reliability), beside scipy's best on the same signal and taps: five rounds in
// which three runs of ours and three of each of scipy's ways (float32 and float64) alternate,
// all pinned to the processor the benchmark started on; the best of each counts.
void compareWithScipy()
{
    const int n = 207;
    const std::size_t total = std::size_t(n) * 3600;
    const int rounds = 5;
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set); // the scipy processes started below inherit it
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    std::vector<double> x(total);
    for (double& v : x)
        v = u(rng);
    // In single precision before the clock starts, as scipy's float32 input is.
    const std::vector<float> xf(x.begin(), x.end());
    std::printf("FIR filter, 1 h of one channel at 207 Hz (%zu samples), on CPU %d, best of %d alternating rounds, "
                "Msamples/s:\n",
                total, cpu, rounds);
    const double peak = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? multiplyAddPeak() : 0.0;
    if (peak > 0)
        std::printf("  this processor's peak: %.1f G single-precision multiply-adds/s\n", peak / 1e9);
    for (const int length : {31, 255}) {
        const std::vector<float> hf = taps(length);
        const std::vector<double> hd(hf.begin(), hf.end());
        QTemporaryDir dir;
        const QString file = coefficientFile(dir, hf, 207.0);
        const char* const dtypes[2] = {"float32", "float64"};
        std::unique_ptr<benchsupport::ScipyRounds> scipy[2];
        for (int d = 0; d < 2; ++d)
            scipy[d] = std::make_unique<benchsupport::ScipyRounds>(x, hd, dtypes[d]);
        benchsupport::ScipyResult base[2];
        double fastest[2] = {1e30, 1e30};
        for (int round = 0; round < rounds; ++round) {
            for (int run = 0; run < 6; ++run) {
                const int withReliability = run % 2;
                VelkFIRFilter fir;
                fir.init(file, "bench", n, Rational::Rational<int>(1), 1, withReliability == 0);
                ublas_matrix_fc in(n, 1), out(n, 1), rin(n, 1, 1.0f), rout(n, 1);
                QElapsedTimer t;
                t.start();
                for (std::size_t b = 0; b < total; b += n) {
                    std::copy(xf.begin() + long(b), xf.begin() + long(b) + n, in.data().begin());
                    fir.calculate(in, out, rin, rout);
                    fir.cyclic();
                }
                fastest[withReliability] = std::min(fastest[withReliability], t.nsecsElapsed() / 1e9);
            }
            for (int d = 0; d < 2; ++d)
                base[d] = scipy[d]->round();
        }
        const double ours = total / fastest[0] / 1e6;
        const double oursReliab = total / fastest[1] / 1e6;
        for (int d = 0; d < 2; ++d) {
            const double theirs = base[d].seconds > 0 ? total / base[d].seconds / 1e6 : 0.0;
            std::printf("  %3d taps: VelkFIRFilter %8.1f (with reliability %8.1f)   scipy %s best (%s) %8.1f"
                        "   ratio %5.2fx (%5.2fx)\n",
                        length, ours, oursReliab, dtypes[d], qPrintable(base[d].way), theirs,
                        theirs > 0 ? ours / theirs : 0.0, theirs > 0 ? oursReliab / theirs : 0.0);
        }
        if (peak > 0)
            std::printf("  %3d taps: this processor's multiply-add peak allows at most %.1f Msamples/s to direct "
                        "sums; ours use %.0f %% of it\n",
                        length, peak / length / 1e6, 100.0 * ours * 1e6 * length / peak);
    }
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_FIRFilter)->Apply(filterArgs);
BENCHMARK(BM_DirectConvolution)->Apply(filterArgs);
BENCHMARK(BM_FFTConvolution)->Apply(filterArgs);
BENCHMARK(BM_ConnectorTransmit)->Args({0, 1})->Args({1, 1})->Args({0, 10})->Args({1, 10})->ArgNames({"rate", "historyCycles"});

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    compareWithScipy();
    // The per-block figures of the filter forms and the connector follow with --details.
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
