// Throughput of the kit's transforms, products and convolutions at the sizes the algorithm
// modules use.
#include <mkl_orv/mkl_orv.h>

#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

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

BENCHMARK_MAIN();
