// Framework overhead per processing cycle: a chain of pass-through plug-ins driven through the
// engine controller with two-channel 207.031 Hz input (207 samples per cycle of 6624/6625 s),
// one cycle per send. Reports cycles per second and recorded hours processed per wall-clock
// second. Run from the build's bin folder, where the plug-ins lie.
#include <flowbase/EngineController.h>

#include <benchmark/benchmark.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QCoreApplication>
#include <QLoggingCategory>

namespace {

const Rational::Rational<int> kSecondsPerCycle(6624, 6625);
const Rational::Rational<int> kSamplesPerSecond(6625, 32); // 207.03125 Hz

Algorithm chain(int n)
{
    Algorithm alg;
    s_connect in;
    in.destination = QStringLiteral("In");
    in.type = QStringLiteral("TSuBM_FC");
    alg.addInput(in);
    for (int i = 1; i <= n; ++i) {
        struct_algmodule m;
        m.name = QStringLiteral("P%1").arg(i);
        m.library = QStringLiteral("PassThrough");
        s_connect c;
        c.destination = QStringLiteral("In");
        c.module = i == 1 ? QStringLiteral("Engine") : QStringLiteral("P%1").arg(i - 1);
        c.source = i == 1 ? QStringLiteral("In") : QStringLiteral("Out");
        m.connections.insert(c.destination, c);
        alg.modules << m;
    }
    s_connect out;
    out.destination = QStringLiteral("Out");
    out.type = QStringLiteral("TSuBM_FC");
    out.module = QStringLiteral("P%1").arg(n);
    out.source = QStringLiteral("Out");
    alg.addOutput(out);
    return alg;
}

void BM_PassThroughChain(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    EngineController ec;
    ec.slot_load(chain(n), kSecondsPerCycle);
    s_ElectrodeSetup setup;
    setup.channels.resize(2);
    ec.slot_setInputStream(QStringLiteral("In"), kSamplesPerSecond, Rational::Rational<int>(0), setup);
    ec.slot_start();
    if (ec.getState() != EngineController::RUNNING) {
        state.SkipWithError("the chain did not start (are the plug-ins beside the benchmark?)");
        return;
    }
    ublas_matrix_fc block(207, 2);
    for (size_t i = 0; i < block.data().size(); ++i)
        block.data()[i] = static_cast<float>(i % 97);
    const boost::posix_time::ptime stamp = boost::posix_time::microsec_clock::local_time();
    for (auto _ : state)
        ec.slot_send(QStringLiteral("In"), block, false, stamp);
    const double cycles = static_cast<double>(state.iterations());
    state.counters["cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["recorded_h_per_s"] =
            benchmark::Counter(cycles * kSecondsPerCycle.toDouble() / 3600.0, benchmark::Counter::kIsRate);
    ec.slot_exit(0);
}
BENCHMARK(BM_PassThroughChain)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // As in normal operation: the per-cycle trace lines are filtered out.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
