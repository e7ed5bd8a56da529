// Throughput of the background and spectral plug-ins on a generated implant recording (default
// 24 hours, two channels at 207.03125 Hz in 1.28-s cycles): samples per second and channel of
// each plug-in alone through the processor interface, single-threaded, and of the FIR filter
// and the FFT wrapper on their own, beside scipy on the same samples (run here with
// /usr/bin/python3; a baseline that would take hours runs on the first ten minutes only). Each
// plug-in's run and its baseline's alternate for a number of rounds, both pinned to the same
// processor; the best of each counts.
//
//   BackgroundBench [hours] [plug-in ...] [--rounds=N]   (named plug-ins only; default all; 3 rounds)
#include <ampliband/Ampliband.h>
#include <ampliband/FIRfilter.h>
#include <spectrowork/EigenFFTComplex.h>

#include <flowrunner/VelkProcessorInterface.h>
#include <quilloncommon/VigilarSeg.h>
#include <quillontest/ProcessorRig.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include <sched.h>

using namespace quillontest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSpc = 265;
constexpr double kRate = 265.0 / 1.28;

// Measured with the steady clock, which changes of the system time do not disturb.
double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Recording
{
    // Each channel is one unbroken run of cycles * kSpc samples; cycle k begins at index kSpc * k.
    std::vector<std::vector<float>> x; // per channel
    long long cycles = 0;
};

// One candidate segment per cycle (0.2 s, alternating channels), positioned so that it is due
// in the cycle it arrives.
VigilarSeg candidate(long long k)
{
    // Cycles and channels count from 1, and the sample offset is relative to the cycle, so Begin
    // lies at (k + 1) * 265 - 1500 in the recording. For k = 6 that is sample 355, and End is
    // sample 396: 42 samples, or 0.2 s. In the first cycles the position lies before the recording
    // starts. runCleanwaveLoop repeats this arithmetic and has to change together with it.
    VigilarSeg s;
    s.Begin = s_Cyple{static_cast<std::uint32_t>(k + 1), -1500.0, kSpc};
    s.End = s_Cyple{static_cast<std::uint32_t>(k + 1), -1459.0, kSpc};
    s.Id = {static_cast<double>(k + 1)};
    s.channels = {static_cast<double>(k % 2 + 1)};
    s.Amplitude = {50.0};
    return s;
}

// Runs the recording through a processor holding `modules`; the seconds spent in the
// processor calls (sending and reading `output` of `outputType`), or -1.
double runProcessor(const Recording& rec, const QString& modules, const QString& output, const QString& outputType,
                    const QString& inputType = QStringLiteral("TSuBM_FC"), bool segments = false)
{
    // The Segments stream is declared only for a plug-in that reads it; it is then configured
    // below and sent in each cycle.
    std::vector<std::pair<QString, QString>> extra;
    if (segments)
        extra.push_back({QStringLiteral("Segments"), QStringLiteral("Bin")});
    // The output is taken from the element named "m", so `modules` must define its plug-in under
    // that id.
    const QByteArray setup = processorSetup(modules, 128, 100, {{output, outputType, "m", "Output"}}, inputType, extra);
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    if (!p)
        return -1;
    const QByteArray block = segmentParamBlock(kSpc, kRate);
    // The inputs are configured and the start time set before velkInit. The || chain stops at the
    // first call that fails, and the processor is destroyed before returning.
    if (configureImplantEeg(p) != 0
        || (segments && velkConfigureInputBF(p, "Segments", "VigilarParamBlockType1", block.size(), block.constData()) != 0)
        || velkSetStartTime(p, "2026-03-14T20:00:00") != 0 || velkInit(p) != 0) {
        velkDestroyVelkProcessor(p);
        return -1;
    }
    const QByteArray out = output.toUtf8();
    // One cycle in column order: channel 0 in the first 265 places, channel 1 in the next 265. The
    // reliabilities stay at 1 throughout.
    std::vector<float> data(2 * kSpc), reliab(2 * kSpc, 1.0f);
    double spent = 0.0;
    for (long long k = 0; k < rec.cycles; ++k) {
        for (int c = 0; c < 2; ++c)
            std::copy_n(rec.x[static_cast<size_t>(c)].begin() + kSpc * k, kSpc, data.begin() + kSpc * c);
        QByteArray segBlock;
        // The segment block is built before the clock starts, so encoding the test input does not
        // count against the plug-in.
        if (segments)
            segments2bin({candidate(k)}, segBlock);
        const int length = segBlock.size();
        const auto t0 = Clock::now();
        // The candidate goes in ahead of the EEG of its cycle. A failed call leaves rc nonzero,
        // which skips the calls after it.
        int rc = segments ? velkSendBF(p, "Segments", 1, &length, segBlock.constData(), 0) : 0;
        rc = rc == 0 ? velkSend(p, "EEG", kSpc, 2, data.data(), reliab.data(), 0) : rc;
        if (rc == 0) {
            // The getter has to suit the output type: binary blocks, a three-dimensional double
            // array, or by default a float matrix. The data is fetched but not looked at, so the
            // time covers the processor calls alone.
            if (outputType == QLatin1String("Bin")) {
                int count = 0;
                const void* bytes = nullptr;
                const int* lengths = nullptr;
                rc = velkGetOutputStreamBF(p, out.constData(), &count, &bytes, &lengths);
            } else if (outputType == QLatin1String("TSVuBM_DC")) {
                const double* d = nullptr;
                const float* r = nullptr;
                int s1 = 0, s2 = 0, s3 = 0;
                rc = velkGetOutputStreamThreeDD(p, out.constData(), &d, &r, &s1, &s2, &s3);
            } else {
                const float* d = nullptr;
                const float* r = nullptr;
                int rows = 0, cols = 0;
                rc = velkGetOutputStream(p, out.constData(), &d, &r, &rows, &cols);
            }
        }
        spent += seconds(t0);
        if (rc != 0) {
            std::fprintf(stderr, "processor failed in cycle %lld\n", k);
            velkDestroyVelkProcessor(p);
            return -1;
        }
    }
    velkDestroyVelkProcessor(p);
    return spent;
}

// The smoothing filter of the aEEG module (2N + 1 raised-cosine taps at 2 Hz) over the
// rectified recording, block by block, every output: the samples rectified straight into the
// filter's lines as the module places them.
double runFirFilter(const Recording& rec)
{
    // floor(207.03125 / 2) = 103, so the filter has 207 taps. The centre tap is 2 / kRate and the
    // outermost ones come close to zero; the script below builds the same kernel for scipy.
    const int N = static_cast<int>(std::floor(kRate / 2.0));
    std::vector<double> h(static_cast<size_t>(2 * N + 1));
    for (int k = -N; k <= N; ++k)
        h[static_cast<size_t>(k + N)] = (0.5 * std::cos(k * M_PI * 2.0 / kRate) + 0.5) * (2.0 / kRate);
    FIRfilter f;
    if (f.init(h.data(), 2 * N + 1, kSpc, 2) != 0)
        return -1;
    std::vector<double> out(2 * kSpc);
    // The kernel and the filter's set-up are done before the clock starts; rectifying is part of
    // the measured work, as it is in the baseline.
    const auto t0 = Clock::now();
    for (long long k = 0; k < rec.cycles; ++k) {
        // Both channels must be written into the filter's own storage before calculatePlaced, and
        // cyclic() then moves on to the next block. blockInput is therefore asked for again in
        // each cycle instead of being kept.
        for (int c = 0; c < 2; ++c)
            ampliband::rectify(rec.x[static_cast<size_t>(c)].data() + kSpc * k, f.blockInput(c), kSpc);
        if (f.calculatePlaced(out.data()) != 0)
            return -1;
        f.cyclic();
    }
    return seconds(t0);
}

// The time-frequency module's input transform: each cycle zero-padded to 1855 samples,
// forward and backward, both channels in one call each.
double runFft(const Recording& rec)
{
    // 1855 is seven cycles of 265 samples, so 1590 of the rows are padding.
    const int n = 1855;
    EigenFFTComplex forward, backward;
    if (forward.init(n, 2, 0) != 0 || backward.init(n, 2, 0) != 0)
        return -1;
    Eigen::MatrixXcd m(n, 2);
    const auto t0 = Clock::now();
    for (long long k = 0; k < rec.cycles; ++k) {
        // The matrix is reused and has been through both transforms, so the padding rows must be
        // cleared again before the next cycle's samples go in.
        m.setZero();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kSpc; ++i)
                m(i, c) = rec.x[static_cast<size_t>(c)][static_cast<size_t>(kSpc * k + i)];
        if (forward.calcForward(m) != 0 || backward.calcBackward(m) != 0)
            return -1;
    }
    return seconds(t0);
}

// The artefact rules written as a direct loop over the whole recording: per candidate the
// energy inside and on both sides and the swing around its centre.
double runCleanwaveLoop(const Recording& rec, long long& kept)
{
    // Nw is the length of the stretch compared on either side of a candidate, Na the number of
    // samples on either side of its centre used for the swing.
    const int Nw = 207, Na = 51;
    kept = 0;
    const auto t0 = Clock::now();
    for (long long k = 0; k < rec.cycles; ++k) {
        // The same positions as in candidate(), with 1 taken off for indices that start at 0: k =
        // 6 gives b = 354 and e = 395.
        const long long b = (k + 1) * kSpc - 1500 - 1;
        const long long e = (k + 1) * kSpc - 1459 - 1;
        // The stretch before the candidate must lie inside the recording. k = 5 gives b = 89, too
        // close to the start, so k = 6 is the first one judged. No test is needed at the other
        // end, since e + Nw stays below (k + 1) * kSpc.
        if (b - Nw < 0)
            continue;
        const std::vector<float>& x = rec.x[static_cast<size_t>(k % 2)];
        // Root mean square over from .. to, both ends included, hence the + 1 in the divisor.
        auto rms = [&](long long from, long long to) {
            double s = 0.0;
            for (long long i = from; i <= to; ++i)
                s += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
            return std::sqrt(s / static_cast<double>(to - from + 1));
        };
        const double eBefore = rms(b - Nw, b - 1), eAfter = rms(e + 1, e + Nw), eSeg = rms(b, e);
        // The two halves meet at the centre without sharing a sample: for k = 6, c = 374 and they
        // cover 324 .. 374 and 375 .. 425, 51 samples each.
        const long long c = (b + e) / 2;
        float mxB = -1e30f, mnB = 1e30f, mxA = -1e30f, mnA = 1e30f;
        for (long long i = c - Na + 1; i <= c; ++i) {
            mxB = std::max(mxB, x[static_cast<size_t>(i)]);
            mnB = std::min(mnB, x[static_cast<size_t>(i)]);
        }
        for (long long i = c + 1; i <= c + Na; ++i) {
            mxA = std::max(mxA, x[static_cast<size_t>(i)]);
            mnA = std::min(mnA, x[static_cast<size_t>(i)]);
        }
        // The larger of the steepest rise and the steepest fall across the centre: highest after
        // less lowest before, or highest before less lowest after.
        const double swing = std::max(mxA - mnB, mxB - mnA);
        // Works out to 15.
        const double limit = 15.0 / 50.0 * 50.0;
        // A candidate is dropped if its own energy reaches the limit, if the swing reaches 300, or
        // if both sides reach the limit; one strong side alone does not drop it. Handing the count
        // back also means that the compiler cannot remove the loop as unused work.
        kept += !(limit <= eSeg || 300.0 <= swing || (limit <= eBefore && limit <= eAfter));
    }
    return seconds(t0);
}

// Pins the process (and the processes it starts) to the processor it runs on; its number.
int pinToThisCpu()
{
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // A pid of 0 means the calling thread. Processes started later inherit the mask, so this has
    // to run before python is started.
    sched_setaffinity(0, sizeof set, &set);
    return cpu;
}

// The next line python writes (null when it ends or says nothing for two hours).
QString readLine(QProcess& python)
{
    // A line that is already buffered is returned without waiting. The two hours apply to each
    // wait for more output, and the null string lets the caller tell a dead or silent process from
    // an answer.
    while (!python.canReadLine())
        if (!python.waitForReadyRead(2 * 3600 * 1000))
            return QString();
    return QString::fromUtf8(python.readLine()).trimmed();
}

// Gets the data file, the samples per channel and the rate as arguments, loads the recording once
// and then serves requests from standard input. Each baseline returns the samples per channel it
// went through, so a run on ten minutes still gives a proper rate. Output is flushed line by line,
// as it would otherwise sit in the pipe's buffer while main waits for it. The keys of `baselines`
// must equal the names in main's `runs`; Cleanwave has no entry and is not requested.
const char kPython[] = R"PY(
import os, sys, time
import numpy as np
from scipy import signal, fft

path, n, fs = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
x = np.fromfile(path, dtype=np.float32).reshape(2, n).astype(np.float64)
spc = 265
ten_minutes = min(n, int(600 * fs))

# aEEG: the rectified signal smoothed by the raised-cosine kernel (oaconvolve), then the
# minimum and maximum of each half-second window.
N = int(np.floor(fs / 2)); k = np.arange(-N, N + 1)
h = (0.5 * np.cos(k * np.pi * 2 / fs) + 0.5) * (2 / fs)
ws = int(np.ceil(0.5 * fs))

def ampliband():
    for c in range(2):
        y = signal.oaconvolve(np.abs(x[c]), h)[:n]
        m = (n // ws) * ws
        yy = y[:m].reshape(-1, ws)
        lo, hi = yy.min(axis=1), yy.max(axis=1)
    return n

def firfilter():
    for c in range(2):
        signal.oaconvolve(np.abs(x[c]), h)[:n]
    return n

# FIR design: firwin2 of order 2 fs (one second of delay), then oaconvolve.
def firdesign():
    order = int(np.floor(2 * fs)); order += order % 2
    taps = signal.firwin2(order + 1, [0, 30, 40, fs / 2], [1, 1, 0, 0], fs=fs)
    for c in range(2):
        signal.oaconvolve(x[c], taps)[:n]
    return n

# Background frequency: per 3-s sub-segment and band (four bands: the same samples here) the
# extreme points (argrelextrema) and their percentiles (numpy.percentile).
def freqtrend():
    U = int(np.floor(fs * 3))
    for band in range(4):
        for c in range(2):
            xc = x[c]
            for s in range(0, n - U + 1, U):
                w = xc[s:s + U]
                e = np.concatenate((w[signal.argrelextrema(w, np.greater)[0]], w[signal.argrelextrema(w, np.less)[0]]))
                if e.size >= 2:
                    np.percentile(e, [15, 85])
    return n

# Segmentation: peaks and troughs with a prominence (find_peaks).
def epocher():
    for c in range(2):
        signal.find_peaks(x[c], prominence=20)
        signal.find_peaks(-x[c], prominence=20)
    return n

# Time-frequency map: cwt with morlet2 on the module's grid (40 frequencies from 1 to 30 Hz,
# envelope exp(-t^2 / (2 / f)^2)), on the first ten minutes (the whole day would take hours).
def spectrowork():
    freqs = np.exp(np.linspace(np.log(1.0), np.log(30.0), 40))
    widths = np.sqrt(2.0) * fs / freqs
    for c in range(2):
        signal.cwt(x[c, :ten_minutes], signal.morlet2, widths, w=2 * np.pi * np.sqrt(2.0))
    return ten_minutes

# FFT: each cycle zero-padded to 1855 samples, forward and backward (scipy.fft, ortho).
def transforms():
    cycles = n // spc
    for first in range(0, cycles, 1000):
        last = min(cycles, first + 1000)
        blocks = np.zeros((2, last - first, 1855), dtype=np.complex128)
        blocks[:, :, :spc] = x[:, first * spc:last * spc].reshape(2, last - first, spc)
        fft.ifft(fft.fft(blocks, axis=2, norm="ortho"), axis=2, norm="ortho")
    return cycles * spc

baselines = {"Ampliband": ampliband, "FIRfilter": firfilter, "FirDesign": firdesign, "Freqtrend": freqtrend,
             "Epocher": epocher, "Spectrowork": spectrowork, "FFT": transforms}

# One line of names a request: each baseline run once, "name samples/s samples" each, then "end".
print("ready", flush=True)
for line in sys.stdin:
    for name in line.split():
        t0 = time.perf_counter()
        samples = baselines[name]()
        print("%s %.6g %d" % (name, samples / (time.perf_counter() - t0), samples), flush=True)
    print("end", flush=True)
)PY";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    std::vector<const char*> positional;
    for (int a = 1; a < argc; ++a) {
        // 9 is the length of "--rounds=". A value that is not a number becomes 0 and is refused
        // below.
        if (std::strncmp(argv[a], "--rounds=", 9) == 0)
            rounds = std::atoi(argv[a] + 9);
        else
            positional.push_back(argv[a]);
    }
    // The first positional argument is the length in hours, so plug-in names can follow only after
    // it; a name in its place reads as 0 and leads to the usage line.
    const double hours = !positional.empty() ? std::atof(positional[0]) : 24.0;
    // Written as a negation so that a NaN is refused too.
    if (!(hours > 0.0) || rounds < 1) {
        std::fprintf(stderr, "usage: BackgroundBench [hours] [plug-in ...] [--rounds=N]\n");
        return 2;
    }
    // An empty list stands for all plug-ins. Names are compared exactly with those in `runs`.
    QStringList only;
    for (size_t a = 1; a < positional.size(); ++a)
        only << QString::fromLocal8Bit(positional[a]);
    // Ours and scipy (started from here) on the same processor, so that both meet the same load.
    const int cpu = pinToThisCpu();
    quillontest::installQuietMessageHandler();
    // As in normal operation (the application logger's rules): the per-cycle trace lines are
    // filtered out, not built and then dropped.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qputenv("OPENBLAS_NUM_THREADS", "1");

    Recording rec;
    // Whole cycles only: 24 hours give 86400 / 1.28 = 67500 cycles, or 17887500 samples per
    // channel.
    rec.cycles = static_cast<long long>(std::floor(hours * 3600.0 / 1.28));
    const long long n = rec.cycles * kSpc;
    auto t0 = Clock::now();
    rec.x = implantEeg(n);
    std::printf("recording: %.3f h, %lld samples per channel at %.5f Hz (generated in %.1f s)\n", n / kRate / 3600.0, n,
                kRate, seconds(t0));

    // Removes itself and both files when main returns, so it has to outlive the python process
    // that reads them.
    QTemporaryDir dir;
    const QString dataPath = dir.path() + QStringLiteral("/recording.f32");
    const QString scriptPath = dir.path() + QStringLiteral("/baseline.py");
    {
        // The inner block closes both files at its end, which puts their contents on disk before
        // python opens them.
        QFile data(dataPath);
        QFile script(scriptPath);
        if (!data.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(dir.path()));
            return 1;
        }
        // One channel after the other as raw floats, the layout the script's reshape(2, n)
        // expects.
        for (const auto& ch : rec.x)
            data.write(reinterpret_cast<const char*>(ch.data()), static_cast<qint64>(ch.size() * sizeof(float)));
        script.write(kPython);
    }

    const QString eeg = QStringLiteral("Engine");
    // The order here is the order of running and of the result table. A name is also the key into
    // the script's baselines and the table of descriptions below, so a new entry needs its
    // counterpart there.
    const std::vector<std::pair<QString, std::function<double()>>> runs = {
        {"Ampliband", [&] {
             // Derivations of sp1 and sp2 against A1 match neither of the module's default lists,
             // which would leave both traces without data. A1 stands in both lists because a
             // derivation needs both its electrodes in one.
             return runProcessor(rec, moduleElement("m", "Ampliband", {{"ElecLabels1", "sp2,A1"}, {"ElecLabels2", "sp1,A1"}},
                                                    {{eeg, "EEG", "EEG"}}),
                                 "Out", "TSuBM_FC");
         }},
        {"FIRfilter", [&] { return runFirFilter(rec); }},
        {"FirDesign", [&] {
             // The same breakpoints and gains as the script's firwin2 call: 1 up to 30 Hz, falling
             // to 0 at 40 Hz.
             return runProcessor(rec, moduleElement("m", "FirDesign", {{"FrequPoints", "0,30,40,-1"}, {"Magnitudes", "1,1,0,0"},
                                                                        {"Method", "2"}},
                                                    {{eeg, "EEG", "Input"}}),
                                 "Out", "TSuBM_FC");
         }},
        {"Freqtrend", [&] {
             // One signal feeds all four band inputs; the baseline goes over the same samples four
             // times to match.
             return runProcessor(rec, moduleElement("m", "Freqtrend", {},
                                                    {{eeg, "EEG", "Delta"}, {eeg, "EEG", "Theta"}, {eeg, "EEG", "Alpha"},
                                                     {eeg, "EEG", "Beta"}}),
                                 "Out", "Bin");
         }},
        {"Epocher", [&] { return runProcessor(rec, moduleElement("m", "Epocher", {}, {{eeg, "EEG", "Input"}}), "Out", "Bin"); }},
        {"Spectrowork", [&] {
             // The frequency limits match the 1 to 30 Hz grid of the script. This is the one run
             // with a double input type and a three-dimensional output.
             return runProcessor(rec, moduleElement("m", "Spectrowork", {{"MINFREQUENCY", "1"}, {"MAXFREQUENCY", "30"}},
                                                    {{eeg, "EEG", "Input"}}),
                                 "Out", "TSVuBM_DC", "TSuBM_DC");
         }},
        {"FFT", [&] { return runFft(rec); }},
        {"Cleanwave", [&] {
             // The one run that needs the Segments stream, hence the final `true`; the unfiltered
             // EEG serves both artefact inputs.
             return runProcessor(rec, moduleElement("m", "Cleanwave", {},
                                                    {{eeg, "Segments", "Input"}, {eeg, "EEG", "ArtifactsOriginal"},
                                                     {eeg, "EEG", "ArtifactsHF"}}),
                                 "Out", "Bin", "TSuBM_FC", true);
         }},
    };
    // scipy on the same samples, single-threaded, in one process that keeps the recording and
    // runs a baseline on each request; ours and scipy's runs alternate, the best of each counts.
    QProcess python;
    // The numeric libraries read these variables when they load, so they must be in the
    // environment before the process starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
        env.insert(QString::fromLatin1(v), QStringLiteral("1"));
    python.setProcessEnvironment(env);
    // Twelve digits carry 207.03125 over in full; the default of six would pass 207.031 and shift
    // the script's window lengths and kernel away from ours.
    python.start(QStringLiteral("/usr/bin/python3"), {scriptPath, dataPath, QString::number(n), QString::number(kRate, 'g', 12)});
    // Waiting for "ready" keeps the import and the loading of the recording out of the first
    // measured round. If scipy does not come up, our own runs go on without it.
    bool scipyOk = readLine(python) == QLatin1String("ready");
    if (!scipyOk)
        std::fprintf(stderr, "scipy baseline failed: %s\n", python.readAllStandardError().constData());
    std::map<QString, double> ours;
    std::map<QString, std::pair<double, long long>> scipy;
    long long kept = 0;
    double loop = 0.0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [name, run] : runs) {
            if (!only.isEmpty() && !only.contains(name))
                continue;
            const double s = run();
            // Catches the -1 of a failed run and also a zero time, which could not be divided by.
            if (s <= 0) {
                std::fprintf(stderr, "%s failed\n", qPrintable(name));
                return 1;
            }
            // A name not seen before starts at 0 in the map, so the first rate wins. n counts one
            // channel, so the rate is per channel although both were processed.
            ours[name] = std::max(ours[name], n / s);
            std::fprintf(stderr, "%s: %.3f s\n", qPrintable(name), s);
            if (name == QLatin1String("Cleanwave")) {
                const double l = runCleanwaveLoop(rec, kept);
                // 0 marks that there is no time yet; after that the shortest one is kept, which
                // amounts to the highest rate.
                loop = loop > 0 ? std::min(loop, l) : l;
                continue;
            }
            if (!scipyOk)
                continue;
            // The newline completes the line that the script's loop waits for. One name is sent at
            // a time, so that our run and its baseline stay next to each other in time.
            python.write((name + QLatin1Char('\n')).toUtf8());
            // Reads up to the closing "end". A null line differs from "end" and so enters the
            // body, where it is treated as a failure.
            for (QString line = readLine(python); line != QLatin1String("end"); line = readLine(python)) {
                const QStringList f = line.split(' ');
                if (line.isNull() || f.size() != 3) {
                    std::fprintf(stderr, "scipy baseline failed: %s\n", python.readAllStandardError().constData());
                    // Stops further requests, while rates gained in earlier rounds stay in the
                    // table.
                    scipyOk = false;
                    break;
                }
                // Fields are name, rate and sample count. The best rate is kept; the count is the
                // same in each round.
                auto& best = scipy[f[0]];
                best = {std::max(best.first, f[1].toDouble()), f[2].toLongLong()};
            }
        }
    }
    // End of input finishes the script's loop over standard input, so python leaves by itself; the
    // wait is limited to one minute.
    python.closeWriteChannel();
    python.waitForFinished(60 * 1000);

    std::printf("\nsamples per second and channel, single-threaded on CPU %d, best of %d alternating rounds"
                " (%lld samples per channel)\n",
                cpu, rounds, n);
    std::printf("%-12s %14s   %-44s %14s\n", "plug-in", "ours", "baseline", "baseline");
    const std::map<QString, QString> baselines = {
        {"Ampliband", "scipy oaconvolve of |x| + window min/max"},
        {"FIRfilter", "scipy oaconvolve, same 207 taps"},
        {"FirDesign", "scipy firwin2 + oaconvolve"},
        {"Freqtrend", "scipy argrelextrema + numpy.percentile"},
        {"Epocher", "scipy find_peaks with prominence"},
        {"Spectrowork", "scipy cwt with morlet2, same grid"},
        {"FFT", "scipy.fft fft + ifft, same blocks"},
        {"Cleanwave", "direct C++ loop of the same rules"}};
    // Goes through `runs` instead of the map so that the rows keep their order; plug-ins that were
    // not asked for are left out.
    for (const auto& [name, run] : runs) {
        (void)run;
        if (!ours.count(name))
            continue;
        // Stays 0 in the table when there was no answer from scipy.
        double base = 0;
        QString note;
        if (name == QLatin1String("Cleanwave")) {
            // Counted on all n samples like the plug-in's own rate, although the loop touches just
            // the stretches around its candidates.
            base = n / loop;
        } else if (scipy.count(name)) {
            base = scipy[name].first;
            // Marks a baseline that covered less than the recording: ten minutes are int(600 *
            // 207.03125) = 124218 samples.
            if (scipy[name].second != n)
                note = QStringLiteral(" (on %1 samples)").arg(scipy[name].second);
        }
        std::printf("%-12s %14.4g   %-44s %14.4g%s\n", qPrintable(name), ours[name],
                    qPrintable(baselines.at(name)), base, qPrintable(note));
    }
    // The total includes the first six candidates, which the loop passes over for lack of samples
    // before them.
    if (ours.count(QStringLiteral("Cleanwave")))
        std::printf("\nCleanwave direct loop kept %lld of %lld candidates\n", kept, rec.cycles);
    std::printf("warnings or errors logged: %d\n", quillontest::loggedWarnings());
    // Rules from this variable take precedence over setFilterRules and could switch the trace
    // lines back on, so its value is printed with the results.
    const QByteArray rules = qgetenv("QT_LOGGING_RULES");
    std::printf("QT_LOGGING_RULES: %s\n", rules.isEmpty() ? "(not set)" : rules.constData());
    return 0;
}
