// Throughput of the FirDesign module on a generated two-channel recording (default 24 hours in
// cycles of 1.28 s, and in the seizure worker's cycles of 104 samples at 207.03125 Hz), at 31,
// 255, 415 and 829 taps with each method (0 matrix product, 1 convolution, 2 automatic), and
// a filter of magnitudes all 0; beside scipy's firwin2 of the
// same taps and oaconvolve of each channel on the same samples (run here with
// /usr/bin/python3, single-threaded). Samples per second and channel, best of the repeats.
//
//   FirDesignBench [hours] [repeats] [taps]   (taps: only the filters of that length)
#include <firdesign/FirDesign.h>

#include <quillontest/ProcessorRig.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

using Clock = std::chrono::steady_clock;

namespace {

// One row of the result table. Rows that omit the last two members get cycles of 32 / 25 = 1.28 s.
struct Config
{
    int taps;
    int spc;      // samples per cycle
    bool allZero; // magnitudes all 0
    // Kept as a fraction because the module takes its cycle length as a rational. 13312 / 26500 s
    // with 104 samples gives exactly 207.03125 Hz, the same rate as 265 samples in 1.28 s.
    int cycleNum = 32, cycleDen = 25; // seconds per cycle
};

double cycleSeconds(const Config& c)
{
    return static_cast<double>(c.cycleNum) / c.cycleDen;
}

double rate(const Config& c)
{
    return c.spc / cycleSeconds(c);
}

// A delay that gives the wanted taps (order = taps - 1, even).
double delayFor(const Config& c)
{
    // Twice the delay times the rate comes to taps - 0.5, for example 414.5 for 415 taps. The
    // extra half keeps the value clear of 414, so rounding in the division or in the 12-digit text
    // cannot push it below.
    return (c.taps - 1 + 0.5) / (2.0 * rate(c));
}

// The low pass at about 30 and 40 Hz for 207 Hz, scaled with the rate.
double edge(const Config& c, double f207)
{
    // Keeps the edge at the same fraction of the sampling rate: at 25 Hz (32 samples per cycle)
    // the 30 Hz edge becomes about 3.62 Hz.
    return f207 / 207.03125 * rate(c);
}

// Seconds the module spends in its cycles over x (both channels), or -1.
double runModule(const Config& c, int method, const std::vector<std::vector<float>>& x, long long n)
{
    const std::map<QString, QString> parameters = {
        {"DelaySec", QString::number(delayFor(c), 'g', 12)},
        {"FrequPoints", QStringLiteral("0,%1,%2,-1").arg(edge(c, 30.0), 0, 'g', 12).arg(edge(c, 40.0), 0, 'g', 12)},
        {"Magnitudes", c.allZero ? QStringLiteral("0,0,0,0") : QStringLiteral("1,1,0,0")},
        {"Method", QString::number(method)}};
    auto module = std::make_unique<FirDesign>("fir", parameters, std::map<QString, s_connect>(),
                                              std::map<QString, s_connect>());
    // Describes one cycle of input: time is the first dimension, with samples from 1 - spc to 0,
    // and the second holds channels 0 and 1.
    TimeSeriesInfo<2> info;
    info.timeDim = 0;
    info.samplesPerCycle = c.spc;
    info.lBound = {1 - c.spc, 0};
    info.uBound = {0, 1};
    info.electrodeSetup.channels.resize(2);
    module->Input.slot_receive(info);
    module->Input.setConnected(true);
    if (module->initModule(Rational::Rational<int>(c.cycleNum, c.cycleDen), boost::posix_time::ptime()) != 0)
        return -1;
    // The tap count follows from the delay inside the module, so it is checked here; otherwise a
    // row could be labelled with a length that was not measured.
    if (static_cast<int>(module->coefficients().size()) != c.taps) {
        std::fprintf(stderr, "%d taps instead of %d\n", static_cast<int>(module->coefficients().size()), c.taps);
        return -1;
    }
    const long long cycles = n / c.spc;
    double spent = 0.0;
    // Only the two module calls are timed. Copying the new samples in between stands for the
    // upstream source and stays out of the sum, as does initModule.
    for (long long k = 0; k < cycles; ++k) {
        const auto t0 = Clock::now();
        if (module->cyclicOperation(k) != 0)
            return -1;
        spent += std::chrono::duration<double>(Clock::now() - t0).count();
        // Extent and pointers are fetched anew after cyclicOperation in each cycle, not kept from
        // the one before.
        const auto rows = static_cast<size_t>(module->Input.getTSInfo().extent(0));
        float* data = module->Input.getDataPtr();
        float* rel = module->Input.getReliabPtr();
        // Each channel is a contiguous run of rows values, and the new samples go into its last
        // spc places. With 300 rows and spc = 265, channel 1 is written from index 300 + 35 = 335.
        for (int ch = 0; ch < 2; ++ch) {
            std::copy_n(x[static_cast<size_t>(ch)].begin() + k * c.spc, c.spc, data + ch * rows + rows - c.spc);
            std::fill_n(rel + ch * rows + rows - c.spc, c.spc, 1.0f);
        }
        const auto t1 = Clock::now();
        if (module->executeModule(k) != 0)
            return -1;
        spent += std::chrono::duration<double>(Clock::now() - t1).count();
    }
    return spent;
}

// Baseline script. Loading and widening to double happen before the clock starts, while the
// firwin2 design is inside the timed span. Slicing to n drops the tail of the full convolution.
// Standard output carries only the best time, because main parses all of it as one number.
const char kPython[] = R"PY(
import sys, time
import numpy as np
from scipy import signal

path, n, fs, taps, f1, f2, zero, repeats = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), \
    float(sys.argv[5]), float(sys.argv[6]), sys.argv[7] == "1", int(sys.argv[8])
x = np.fromfile(path, dtype=np.float32).reshape(2, n).astype(np.float64)
m = [0, 0, 0, 0] if zero else [1, 1, 0, 0]
best = None
for r in range(repeats):
    t0 = time.perf_counter()
    h = signal.firwin2(taps, [0, f1, f2, fs / 2], m, fs=fs)
    for c in range(2):
        signal.oaconvolve(x[c], h)[:n]
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
print("%.9g" % best, flush=True)
)PY";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    // atof and atoi return 0 for text that is not a number, so such an argument for hours or
    // repeats ends here as well.
    if (!(hours > 0.0) || repeats < 1) {
        std::fprintf(stderr, "usage: FirDesignBench [hours] [repeats]\n");
        return 2;
    }
    quillontest::installQuietMessageHandler();
    // As the application logger does: per-cycle trace lines off.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    QTemporaryDir dir;
    const QString scriptPath = dir.path() + QStringLiteral("/baseline.py");
    {
        // The inner scope closes the file, so the script is fully written before Python opens it.
        QFile script(scriptPath);
        if (!script.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(dir.path()));
            return 1;
        }
        script.write(kPython);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the environment of the child process because the numeric libraries read these limits
    // when they load.
    for (const char* v : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
        env.insert(QString::fromLatin1(v), QStringLiteral("1"));

    // The worker's cycle: 104 samples at 207.03125 Hz.
    const std::vector<Config> configs = {{31, 32, false},          {255, 265, false},
                                         {415, 265, false},        {829, 265, false},
                                         {415, 265, true},         {415, 104, false, 13312, 26500},
                                         {829, 104, false, 13312, 26500}, {415, 104, true, 13312, 26500}};
    std::printf("FirDesign, %.3g h per figure, samples per second and channel, single-threaded, best of %d\n", hours,
                repeats);
    std::printf("%5s %5s %8s %5s %14s %14s %14s %14s   %-30s %8s\n", "taps", "spc", "rate", "zero", "method 0",
                "method 1", "auto", "baseline", "", "worst/bl");
    for (const Config& c : configs) {
        if (only > 0 && c.taps != only)
            continue;
        // Rounded down to whole cycles so that module and baseline work on the same n samples: 24
        // h at 1.28 s are 67500 cycles, or 17887500 samples per channel at spc = 265.
        const long long cycles = static_cast<long long>(std::floor(hours * 3600.0 / cycleSeconds(c)));
        const long long n = cycles * c.spc;
        const std::vector<std::vector<float>> x = quillontest::implantEeg(n);
        const QString dataPath = dir.path() + QStringLiteral("/x%1.f32").arg(c.spc);
        {
            // Raw floats, one whole channel after the other, matching the reshape(2, n) in the
            // script. Leaving the scope closes the file before Python starts.
            QFile data(dataPath);
            if (!data.open(QIODevice::WriteOnly))
                return 1;
            for (const auto& ch : x)
                data.write(reinterpret_cast<const char*>(ch.data()), static_cast<qint64>(ch.size() * sizeof(float)));
        }
        double result[3];
        for (int method = 0; method < 3; ++method) {
            double best = -1;
            for (int r = 0; r < repeats; ++r) {
                const double s = runModule(c, method, x, n);
                // Catches the -1 of a failed run and also a time of 0, which is what a duration
                // shorter than one cycle gives and which would otherwise be divided by below.
                if (s <= 0) {
                    std::fprintf(stderr, "FirDesign failed at %d taps, method %d\n", c.taps, method);
                    return 1;
                }
                best = best < 0 ? s : std::min(best, s);
            }
            // n counts the samples of one channel while the time covers both, so this is the rate
            // per channel with two channels processed.
            result[method] = n / best;
        }
        QProcess python;
        python.setProcessEnvironment(env);
        // The arguments must keep the order in which the script unpacks sys.argv.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {scriptPath, dataPath, QString::number(n), QString::number(rate(c), 'g', 12),
                      QString::number(c.taps), QString::number(edge(c, 30.0), 'g', 12),
                      QString::number(edge(c, 40.0), 'g', 12), c.allZero ? "1" : "0", QString::number(repeats)});
        // Stays 0 when Python cannot start, fails or takes over an hour. The row is then still
        // printed, with a ratio of 0, and the run goes on.
        double base = 0.0;
        if (!python.waitForFinished(3600 * 1000) || python.exitCode() != 0)
            std::fprintf(stderr, "scipy baseline failed: %s\n", python.readAllStandardError().constData());
        else
            base = n / QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble();
        // The slowest of the three methods is compared, so a ratio above 1 means that every method
        // beat the baseline.
        const double worst = std::min({result[0], result[1], result[2]});
        std::printf("%5d %5d %8.3f %5s %14.4g %14.4g %14.4g %14.4g   %-30s %8.2f\n", c.taps, c.spc, rate(c),
                    c.allZero ? "yes" : "no",
                    result[0], result[1], result[2], base, "scipy firwin2 + oaconvolve", base > 0 ? worst / base : 0.0);
        // Makes each row visible as soon as it is done, even when the output goes to a file or
        // pipe.
        std::fflush(stdout);
    }
    std::printf("warnings or errors logged: %d\n", quillontest::loggedWarnings());
    return 0;
}
