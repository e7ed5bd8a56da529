// Throughput of Ictanet with the designed network through the processor interface on a
// generated implant recording (default 24 hours, the electrodes KX_P, KX_C, KX_D against a
// common electrode at 207.03125 Hz, 1.28-s cycles), single-threaded: samples per second per
// channel, beside the same network computed with scipy and numpy on the same data by this
// program (through /usr/bin/python3), and the largest difference of the two probability series.
//
//   IctanetBench [hours]
#include "IctanetRig.h"

#include <fixturegen/ImplantSignal.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <ictanetdesign/DesignedNetwork.h>
#include <platform/Folders.h>
#include <quillontest/ProcessorRig.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Samples per record and electrode, and per send to the processor: 265 samples in 1.28 s are the
// 207.03125 Hz of the recording. It equals the default samplesPerUnit of DesignOptions, which the
// script receives as spu, so one send is one unit of the network; changing one without the other
// shifts the two probability series against each other.
constexpr int kSpc = 265;
// Goes to the module as UnitsPerTFSession and to the script as U, so both cut the stream into the
// same sessions. With the default 128 units and windows of 8, a session yields 128 - 7 = 121
// windows and the next one starts 121 units later, so the windows of successive sessions join
// without gap or overlap.
const int kUnits = ictanetdesign::DesignOptions().unitsPerSession; // the network's session
// The network this design replaced, as its generator wrote it (copied into Resources by the build).
const char kFormerGraphFile[] = "IctanetBench_former.pb";
// The network of the graph, session by session as the module feeds it: sessions of U units
// starting every N units of the stream (D zero units in front), the band filter on means of
// `dec` samples starting from zeros at each session's start, the broadband power and the muscle
// band (the second difference) at the full rate over the unit and the filter's memory, the slow
// band (means of a fifth of a unit, a causal low-pass) over the unit and its filter's memory, the
// band's first and second differences and its products at a cycle's lags, the fast band (the
// band's reduced samples high-passed) per unit; each power is the mean of the window's newest R
// units.
const char* const kNumpyScript = R"PY(
import sys, time
import numpy as np
from scipy.signal import lfilter
data, taps_file, out_file = sys.argv[1], sys.argv[2], sys.argv[3]
spu, W, D, U = (int(v) for v in sys.argv[4:8])
share_scale, share_ratio, power_scale, power_level = (float(v) for v in sys.argv[8:12])
dec = int(sys.argv[12])
high_taps = np.fromfile(sys.argv[13], dtype=np.float32).astype(np.float64)
veto_scale, veto_ratio = float(sys.argv[14]), float(sys.argv[15])
R = int(sys.argv[16])
slow_taps = np.fromfile(sys.argv[17], dtype=np.float32).astype(np.float64)
sd = int(sys.argv[18])
slow_scale, slow_ratio, broad_scale, broad_level, slope_scale, slope_ratio = (float(v) for v in sys.argv[19:25])
power_ratio, tone_tolerance = float(sys.argv[25]), float(sys.argv[26])
floor_units, steady_units = int(sys.argv[27]), int(sys.argv[28])
flat_level, flat_steep = float(sys.argv[29]), float(sys.argv[30])
burst_ratio, burst_level, recur_scale, recur_count = (float(v) for v in sys.argv[31:35])
burst_gap, long_units = int(sys.argv[35]), int(sys.argv[36])
burst_slope_ratio, burst_slope_scale = float(sys.argv[37]), float(sys.argv[38])
slowing_units = int(sys.argv[39])
slowing_ratio, slowing_scale, slowing_slow_ratio, slowing_late_ratio = (float(v) for v in sys.argv[40:44])
rhythm_units, rhythm_margin = int(sys.argv[44]), float(sys.argv[45])
fast_taps = np.fromfile(sys.argv[46], dtype=np.float32).astype(np.float64)
fast_units = int(sys.argv[47])
fast_scale, fast_ratio, fast_level, fast_muscle = (float(v) for v in sys.argv[48:52])
channel_ratio, channel_level = float(sys.argv[52]), float(sys.argv[53])
calm_level, calm_easing = float(sys.argv[54]), float(sys.argv[55])
chain_short_lag, chain_long_lag = int(sys.argv[56]), int(sys.argv[57])
chain_periodic, chain_periodic_scale, chain_spread, chain_spread_scale, chain_steady_ratio, chain_scale = (
    float(v) for v in sys.argv[58:64])
T = len(slow_taps)
sp = spu // sd
x = np.fromfile(data, dtype=np.float32).reshape(2, -1)
taps = np.fromfile(taps_file, dtype=np.float32).astype(np.float64)
t0 = time.perf_counter()
N = U - (W - 1)
units = x.shape[1] // spu
xs = np.concatenate([np.zeros((2, D * spu)), x[:, :units * spu].astype(np.float64)], axis=1)
total = xs.shape[1] // spu
m = (len(taps) - 1) * dec
red = spu // dec
def window_mean(p):
    c = np.cumsum(np.concatenate([np.zeros((2, 1)), p], axis=1), axis=1)
    return (c[:, W:] - c[:, W - R:-R]) / R
def floor(p):
    c = np.cumsum(np.concatenate([np.zeros((2, 1)), p], axis=1), axis=1)
    f = floor_units
    return ((c[:, f:] - c[:, :-f]) / f).min(axis=1, keepdims=True)
def unit_power(signal):
    sq = np.concatenate([np.zeros((2, m)), signal], axis=1) ** 2
    c = np.concatenate([np.zeros((2, 1)), np.cumsum(sq, axis=1)], axis=1)
    begin = np.arange(U) * spu
    return (c[:, begin + spu + m] - c[:, begin]) / (spu + m)
probs = []
start = 0
while start + U <= total:
    seg = xs[:, start * spu:(start + U) * spu]
    reduced = seg.reshape(2, -1, dec).mean(axis=2)
    band = lfilter(taps, [1.0], reduced, axis=1)
    band_unit = (band * band).reshape(2, U, red).mean(axis=2)
    slope = np.diff(band, axis=1, prepend=0.0)
    slope_unit = (slope * slope).reshape(2, U, red).mean(axis=2)
    curve = lfilter([1.0, -2.0, 1.0], [1.0], band, axis=1)
    curve_unit = (curve * curve).reshape(2, U, red).mean(axis=2)
    broad_unit = unit_power(seg)
    high = lfilter(high_taps, [1.0], seg, axis=1)
    high_unit = unit_power(high)
    slow = lfilter(slow_taps, [1.0], np.concatenate([np.zeros((2, T - 1)), seg.reshape(2, -1, sd).mean(axis=2)], axis=1), axis=1)
    sc = np.concatenate([np.zeros((2, 1)), np.cumsum(slow * slow, axis=1)], axis=1)
    sbegin = np.arange(U) * sp
    slow_unit = (sc[:, sbegin + sp + T - 1] - sc[:, sbegin]) / (sp + T - 1)
    bw, aw, hw, sw = window_mean(band_unit), window_mean(broad_unit), window_mean(high_unit), window_mean(slow_unit)
    dw = window_mean(slope_unit)
    # flat units (no broadband power) are no background
    pen = 1e6 / (1.0 + np.exp(np.clip(-flat_steep * (1.0 - broad_unit / flat_level), -80, 80)))
    bf, af, hf, sf = floor(band_unit + pen), floor(broad_unit + pen), floor(high_unit + pen), floor(slow_unit + pen)
    fast = lfilter(fast_taps, [1.0], reduced, axis=1)
    fast_unit = (fast * fast).reshape(2, U, red).mean(axis=2)
    ff = floor(fast_unit + pen)
    b_sum = band_unit.sum(axis=0)
    steady = np.stack([b_sum[k:k + N] for k in range(W - steady_units, W)]).min(axis=0)
    rise = (aw - af).sum(axis=0)
    # a calm broadband (no large movement) eases the share's ratio
    calm = 1.0 / (1.0 + np.exp(-np.clip(broad_scale * (calm_level - rise), -80, 80)))
    z1 = share_scale * (bw - bf).sum(axis=0) - share_scale * (share_ratio - calm_easing * calm) * rise
    # the span may reach before the session: units there count as empty
    b_long = np.concatenate([np.zeros(max(0, long_units - W)), b_sum])
    lw = max(W, long_units)
    longest = np.stack([b_long[k:k + N] for k in range(lw - long_units, lw)]).min(axis=0)
    # recurring bursts: onsets of the units above the burst level, short gaps closed
    burst = 1.0 / (1.0 + np.exp(-power_scale * (b_sum - burst_ratio * bf.sum() - burst_level)))
    # of a rhythm slower than the alpha range: the band's first difference weak against it
    rhythm = np.clip(burst_slope_scale * (burst_slope_ratio * b_sum - slope_unit.sum(axis=0)), -80, 80)
    burst = burst / (1.0 + np.exp(-rhythm))
    closed = np.stack([burst[k:U - burst_gap + 1 + k] for k in range(burst_gap)]).max(axis=0)
    onsets = np.maximum(np.diff(closed), 0.0).sum()
    recur = 1.0 / (1.0 + np.exp(-recur_scale * (onsets - recur_count)))
    lowest = steady + recur * (longest - steady)
    if 4 <= slowing_units < steady_units:
        # a slowing rhythm: the span's early slope-to-band ratio against its late one, the slow
        # band's share in each unit of it and the late rhythm's harmonics
        S = slowing_units
        s_sum = slope_unit.sum(axis=0)
        two = lambda v, k: v[k:k + N] + v[k + 1:k + 1 + N]
        be, bl, se, sl = two(b_sum, W - S), two(b_sum, W - 2), two(s_sum, W - S), two(s_sum, W - 2)
        short = np.stack([b_sum[k:k + N] for k in range(W - S, W)]).min(axis=0)
        q = slowing_slow_ratio * b_sum - slow_unit.sum(axis=0)
        qmin = np.stack([q[k:k + N] for k in range(W - S, W)]).min(axis=0)
        zr = np.clip(slowing_scale * (se * bl - slowing_ratio * sl * be), -80, 80)
        zs = np.clip(slow_scale * (qmin + sf.sum()), -80, 80)
        zl = np.clip(slope_scale * (sl - slowing_late_ratio * bl), -80, 80)
        ps = 1.0 / (1.0 + np.exp(-zr)) / (1.0 + np.exp(-zs)) / (1.0 + np.exp(-zl))
        lowest = lowest + ps * (short - lowest)
    z2 = power_scale * (lowest - power_ratio * bf.sum(axis=0) - power_level)
    # each channel against its own background, over the steady span or where bursts recur the long one
    steady_c = np.stack([band_unit[:, k:k + N] for k in range(W - steady_units, W)]).min(axis=0)
    long_c = np.concatenate([np.zeros((2, max(0, long_units - W))), band_unit], axis=1)
    long_c = np.stack([long_c[:, k:k + N] for k in range(lw - long_units, lw)]).min(axis=0)
    lowest_c = steady_c + recur * (long_c - steady_c)
    z2 = np.maximum(z2, (power_scale * (lowest_c - channel_ratio * bf - channel_level)).max(axis=0))
    # a rhythm strong over rhythm_units eases the slow-band and harmonics vetoes
    b_rhythm = np.concatenate([np.zeros(max(0, rhythm_units - W)), b_sum])
    rw = max(W, rhythm_units)
    rhythm_low = np.stack([b_rhythm[k:k + N] for k in range(rw - rhythm_units, rw)]).min(axis=0)
    lift = 1.0 / (1.0 + np.exp(-power_scale * (rhythm_low - power_ratio * bf.sum(axis=0) - power_level)))
    z3 = veto_scale * (veto_ratio * (bw - bf).sum(axis=0) - (hw - hf).sum(axis=0) + tone_tolerance * hf.sum(axis=0))
    z4 = slow_scale * slow_ratio * bw.sum(axis=0) - slow_scale * (sw - sf).sum(axis=0)
    z5 = broad_scale * broad_level - broad_scale * aw.sum(axis=0)
    z6 = slope_scale * dw.sum(axis=0) - slope_scale * slope_ratio * bw.sum(axis=0)
    z4 = z4 + rhythm_margin * lift
    z6 = z6 + rhythm_margin * lift
    p = (1.0 / (1.0 + np.exp(-z1)) / (1.0 + np.exp(-z2)) / (1.0 + np.exp(-z3)) / (1.0 + np.exp(-z4))
         / (1.0 + np.exp(-z5)) / (1.0 + np.exp(-z6)))
    # a chain of REM trains: where bursts recur, the long span's band must be one rhythm, periodic
    # (its highest autocorrelation over a cycle's lags), pure (little spectral spread) or steady
    span = min(long_units, W)
    cspan = lambda v: np.stack([v[k:k + N] for k in range(W - span, W)]).sum(axis=0)
    m0, m2, m4 = (cspan(u.sum(axis=0)) for u in (band_unit, slope_unit, curve_unit))
    m0 = m0 + 1.0
    corr = np.full(N, -np.inf)
    for lag in range(chain_short_lag, chain_long_lag + 1):
        product = np.zeros_like(band)
        product[:, lag:] = band[:, lag:] * band[:, :-lag]
        corr = np.maximum(corr, cspan(product.reshape(2, U, red).mean(axis=2).sum(axis=0)))
    sg = lambda z: 1.0 / (1.0 + np.exp(-np.clip(z, -80, 80)))
    periodic = sg(chain_periodic_scale * (corr / m0 - chain_periodic))
    pure = sg(chain_spread_scale * (1.0 + chain_spread - m0 * m4 / (m2 * m2 + 1.0)))
    top = np.stack([b_sum[k:k + N] for k in range(W - span, W)]).max(axis=0)
    low = np.stack([b_sum[k:k + N] for k in range(W - span, W)]).min(axis=0)
    steady_c = sg(chain_scale * (chain_steady_ratio - top / (low + 1.0)))
    one = periodic + pure - periodic * pure
    one = one + steady_c - one * steady_c
    p = p * (1.0 - recur * (1.0 - one))
    # a building fast onset: the fast band less the muscle band, its lowest over the newest units,
    # joined as either of two under the broadband veto
    q = fast_unit.sum(axis=0) - fast_muscle * np.maximum(high_unit - hf, 0.0).sum(axis=0)
    qmin = np.stack([q[k:k + N] for k in range(W - fast_units, W)]).min(axis=0)
    z7 = fast_scale * (qmin - fast_ratio * ff.sum() - fast_level)
    f = 1.0 / (1.0 + np.exp(-np.clip(z7, -80, 80))) / (1.0 + np.exp(-z5))
    probs.append(p + f - p * f)
    start += N
seconds = time.perf_counter() - t0
np.concatenate(probs).astype(np.float64).tofile(out_file)
print(seconds)
)PY";

} // namespace

// Works in steps that build on each other: the recording is generated into three columns, both
// networks are timed on it through the processor, the script computes the reference from the same
// columns, and the two probability series are aligned and compared. Returns 2 for an unusable
// duration, 1 when a processor run or the baseline fails, and 0 otherwise, however large the
// difference is.
int main(int argc, char** argv)
{
    // One thread for the network layer, as for numpy below.
    unsetenv("OPENCV_FOR_THREADS_NUM");
    // Both variables go before the first processor is created. The Python process starts from a
    // copy of this environment, which is why OMP_NUM_THREADS is set again for it below.
    unsetenv("OMP_NUM_THREADS");
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    // Written as a negation so that NaN is refused along with zero and negative durations; atof
    // returns 0 for text that is no number, so such an argument ends here too.
    if (!(hours > 0.0)) {
        std::fprintf(stderr, "usage: IctanetBench [hours]\n");
        return 2;
    }
    quillontest::installQuietMessageHandler();

    // The recording, generated before anything is timed: the fixture tool's implant signal in
    // chunks of 2800 records (each chunk looks only at its own events).
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(hours, 20260314);
    // Has to be read before plan.files is cleared below, since the first file entry holds the
    // length of the recording. 24 hours of 1.28-s records are 86400 / 1.28 = 67500 records.
    const int64_t totalRecords = plan.files.front().records;
    // Counted for the printed summary only; neither the processor nor the script is told where the
    // events lie.
    int seizures = 0;
    for (const auto& e : plan.events)
        seizures += e.kind == vx::fixture::EventKind::Seizure ? 1 : 0;
    constexpr int64_t kChunkRecords = 2800;
    // The planned files give way to chunks that cover the same records, while plan.events stays as
    // it was. Each offset is in seconds from the start of the recording. 67500 records make 24
    // chunks of 2800 and a last one of 300, which is what the minimum below is for.
    plan.files.clear();
    for (int64_t r = 0; r < totalRecords; r += kChunkRecords) {
        vx::fixture::ImplantFile f;
        f.offset = static_cast<double>(r) * 1.28;
        f.records = std::min(kChunkRecords, totalRecords - r);
        plan.files.push_back(f);
    }
    // Samples per electrode, and also per bipolar channel. At 67500 records this is 17,887,500, so
    // the three float columns hold about 215 MB for the whole run of the program.
    const size_t n = static_cast<size_t>(totalRecords) * kSpc;
    std::vector<float> columns[3];
    for (auto& c : columns)
        c.resize(n);
    // Scratch space for one record of one electrode, overwritten by each fillReferential call and
    // converted to float before the next.
    std::vector<int> digital(kSpc);
    // Position in the columns of the current record's first sample. It runs on across the chunks,
    // whereas rec starts again at zero in each, so the chunks end up as one continuous recording.
    size_t at = 0;
    for (size_t fi = 0; fi < plan.files.size(); ++fi) {
        // Built from the plan with its replaced file list, so the chunks must be complete before
        // this loop; fi selects the chunk.
        vx::fixture::ImplantSignal signal(plan, fi);
        for (int64_t rec = 0; rec < plan.files[fi].records; ++rec, at += kSpc)
            for (int e = 0; e < 3; ++e) {
                // The sample position counts from the start of the chunk, not of the recording:
                // record 2 of any chunk begins at sample 530.
                signal.fillReferential(rec * kSpc, e, digital.data(), kSpc);
                // A tenth per digital step, so 1234 becomes 123.4f. The processor and the script
                // both work from these floats, which keeps the conversion out of the comparison.
                for (int i = 0; i < kSpc; ++i)
                    columns[e][at + static_cast<size_t>(i)] = 0.1f * static_cast<float>(digital[static_cast<size_t>(i)]);
            }
    }

    // The processor with Ictanet and a network from Resources: the probability of the last
    // window of each send, the markers, the seconds spent in the sends. False when it fails.
    auto run = [&](const QString& modelFile, qint64 byteSize, std::vector<float>& prob, int& markers, double& seconds) {
        // Both rates are given as fractions, so that no rounding enters: 128 / 100 is the 1.28-s
        // cycle and 26500 / 128 is 207.03125 Hz, together exactly 265 samples per cycle.
        ictanetrig::RunSpec spec;
        spec.secondsPerCycle[0] = 128;
        spec.secondsPerCycle[1] = 100;
        spec.samplesPerSecond[0] = 26500;
        spec.samplesPerSecond[1] = 128;
        spec.parameters = {{"ModelFile", modelFile},
                           {"ModelByteSize", QString::number(byteSize)},
                           {"ModelParameterFile", QLatin1String(ictanetdesign::kParameterFile)},
                           {"UnitsPerTFSession", QString::number(kUnits)}};
        const QByteArray setup = ictanetrig::setupDocument(spec);
        void* p = velkCreateVelkProcessor(setup.constData(), false);
        // These byte arrays own the text that the char pointer arrays below point into, so they
        // must stay alive and unmodified while velkConfigureInput reads the labels. The three
        // reference and type entries share one string each.
        QByteArray names[3], ref("Ref"), type("EEG");
        char* labels[3];
        char* refs[3];
        char* types[3];
        for (int e = 0; e < 3; ++e) {
            names[e] = QByteArray("__TesselHalden__") + vx::fixture::kImplantElectrodes[e];
            labels[e] = names[e].data();
            refs[e] = ref.data();
            types[e] = type.data();
        }
        // The order matters: input, then start time, then init. The chain stops at the first step
        // that does not return 0, and a null processor is caught before any of them is called.
        if (!p || velkConfigureInput(p, "EEG", spec.samplesPerSecond, 3, labels, refs, types, nullptr) != 0
            || velkSetStartTime(p, "2026-03-14T20:00:00") != 0 || velkInit(p) != 0) {
            std::fprintf(stderr, "processor set-up failed (is %s in Resources?)\n", qPrintable(modelFile));
            velkDestroyVelkProcessor(p);
            return false;
        }
        // One send's samples, electrode after electrode: electrode e fills positions e * 265 to e
        // * 265 + 264, so the third starts at 530. The reliabilities have the same size and stay
        // at 1 for the whole run.
        std::vector<float> block(3 * kSpc), reliab(3 * kSpc, 1.0f);
        // The caller passes the same vector and counters in every round, so they start afresh
        // here; after the last round they hold that round's results alone.
        prob.clear();
        prob.reserve(static_cast<size_t>(totalRecords));
        markers = 0;
        seconds = 0.0;
        // One send per record, each adding exactly one value to prob, so that prob[c] belongs to
        // send c. The alignment with the script's windows at the end rests on this.
        for (int64_t c = 0; c < totalRecords; ++c) {
            for (int e = 0; e < 3; ++e)
                std::copy_n(columns[e].begin() + static_cast<std::ptrdiff_t>(c * kSpc), kSpc, block.begin() + e * kSpc);
            // The clock spans the send and the fetching of both outputs. Copying the samples into
            // the block before it and decoding the markers after it are left out of the measured
            // time.
            const auto t0 = std::chrono::steady_clock::now();
            const int rc = velkSend(p, "EEG", kSpc, 3, block.data(), reliab.data(), 0);
            const float* data = nullptr;
            const float* rel = nullptr;
            int rows = 0, cols = 0;
            int blockCount = 0;
            const void* bytes = nullptr;
            const int* lengths = nullptr;
            // Evaluated from left to right: the outputs are asked for only after a send that
            // returned 0, and rows > 0 must hold because the last row is read below.
            const bool got = rc == 0 && velkGetOutputStream(p, "Prob", &data, &rel, &rows, &cols) == 0 && rows > 0
                && velkGetOutputStreamBF(p, "Markers", &blockCount, &bytes, &lengths) == 0;
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!got) {
                std::fprintf(stderr, "send %lld failed\n", static_cast<long long>(c));
                velkDestroyVelkProcessor(p);
                return false;
            }
            // A send can return several rows; the newest is kept.
            prob.push_back(data[rows - 1]);
            const char* b = static_cast<const char*>(bytes);
            // The marker blocks lie one behind the other in a single buffer without separators, so
            // b has to advance by each block's own length. With lengths 40 and 60 the second block
            // is read from byte 40. The segments of all blocks are added up.
            for (int k = 0; k < blockCount; ++k) {
                std::vector<VigilarSeg> segs;
                bin2segments(QByteArray(b, lengths[k]), segs);
                markers += static_cast<int>(segs.size());
                b += lengths[k];
            }
        }
        velkDestroyVelkProcessor(p);
        return true;
    };

    // The designed network in its enciphered form, and the network this design replaced (its
    // graph as the generator wrote it, kept beside this program), in turns; the best of three
    // runs of each.
    const QString resources = vx::programFolder() + "/Resources/";
    // The size of the plain graph, although the run loads the enciphered file: ModelByteSize is
    // the length of the graph itself. The plain file must therefore lie in Resources as well. The
    // former network is loaded as a plain graph, so its size is that of the very file it is loaded
    // from.
    const qint64 byteSize = QFile(resources + QLatin1String(ictanetdesign::kGraphFile)).size();
    const qint64 formerSize = QFile(resources + QLatin1String(kFormerGraphFile)).size();
    std::vector<float> prob, formerProb;
    int markers = 0, formerMarkers = 0;
    // Larger than any real run time, so the first round always replaces them.
    double seconds = 1e300, formerSeconds = 1e300;
    // Taking turns spreads slow changes in the machine's load or clock over both networks, and the
    // minimum keeps the round least disturbed by other work. A failure in any round ends the
    // program, so the times printed later always rest on three complete rounds.
    for (int round = 0; round < 3; ++round) {
        double s = 0.0;
        if (!run(QLatin1String(ictanetdesign::kSealedGraphFile), byteSize, prob, markers, s))
            return 1;
        seconds = std::min(seconds, s);
        if (!run(QLatin1String(kFormerGraphFile), formerSize, formerProb, formerMarkers, s))
            return 1;
        formerSeconds = std::min(formerSeconds, s);
    }

    // The same network with scipy and numpy on the same bipolar channels (the module's float
    // differences of the columns).
    QTemporaryDir dir;
    // Everything the script reads or writes lives in this temporary folder, which is deleted when
    // dir goes out of scope at the end of main, after the result has been read.
    QFile data(dir.filePath("bipolar.f32")), taps(dir.filePath("taps.f32")), highTaps(dir.filePath("high.f32")),
        script(dir.filePath("net.py")), slowTaps(dir.filePath("slow.f32")), fastTaps(dir.filePath("fast.f32"));
    // The reference uses the weights of the default options, not anything read from the model
    // files. A model in Resources that was written with other options or older weights therefore
    // shows up as a larger probability difference.
    const ictanetdesign::DesignOptions design;
    const ictanetdesign::DesignWeights w = ictanetdesign::designWeights(design);
    if (!data.open(QIODevice::WriteOnly) || !taps.open(QIODevice::WriteOnly) || !highTaps.open(QIODevice::WriteOnly)
        || !script.open(QIODevice::WriteOnly) || !slowTaps.open(QIODevice::WriteOnly)
        || !fastTaps.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the baseline's files\n");
        return 1;
    }
    // One buffer serves both channels in turn: first electrode 0 minus 1, then 1 minus 2, which
    // cancels the common electrode. They are written one behind the other, the layout that the
    // script's reshape(2, -1) expects; interleaved samples would be split wrongly.
    std::vector<float> bipolar(n);
    for (int ch = 0; ch < 2; ++ch) {
        for (size_t i = 0; i < n; ++i)
            bipolar[i] = columns[ch][i] - columns[ch + 1][i];
        data.write(reinterpret_cast<const char*>(bipolar.data()), static_cast<qint64>(n * sizeof(float)));
    }
    // The taps are raw 32-bit floats without a header. The script takes their number from the file
    // size and derives the filters' memory from it, for instance m = (taps - 1) * dec samples for
    // the band filter.
    taps.write(reinterpret_cast<const char*>(w.bandTaps.data()), static_cast<qint64>(w.bandTaps.size() * sizeof(float)));
    highTaps.write(reinterpret_cast<const char*>(w.highTaps.data()), static_cast<qint64>(w.highTaps.size() * sizeof(float)));
    slowTaps.write(reinterpret_cast<const char*>(w.slowTaps.data()), static_cast<qint64>(w.slowTaps.size() * sizeof(float)));
    slowTaps.close();
    fastTaps.write(reinterpret_cast<const char*>(w.fastTaps.data()), static_cast<qint64>(w.fastTaps.size() * sizeof(float)));
    fastTaps.close();
    script.write(kNumpyScript);
    // Closing writes out what QFile still buffers. All six files must be closed before Python
    // starts, or the script could read a truncated recording or filter; fileName() stays valid
    // afterwards.
    data.close();
    taps.close();
    highTaps.close();
    script.close();
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the baseline to one thread like the processor, for numerical libraries that use OpenMP
    // or OpenBLAS. Only the child's copy of the environment is changed.
    env.insert("OMP_NUM_THREADS", "1");
    env.insert("OPENBLAS_NUM_THREADS", "1");
    python.setProcessEnvironment(env);
    const QString out = dir.filePath("prob.f64");
    // The script reads its 63 arguments by position, from sys.argv[1] to sys.argv[63], so a value
    // inserted or moved here needs the same change at the script's head. Nine significant digits
    // bring a float back unchanged. The slowing span is limited to the window because the script
    // slices from W - S, which must not become negative; with the defaults, 8 - 5 = 3.
    python.start("/usr/bin/python3",
                 {script.fileName(), data.fileName(), taps.fileName(), out, QString::number(design.samplesPerUnit),
                  QString::number(design.unitsPerWindow), QString::number(design.delayUnits), QString::number(kUnits),
                  QString::number(w.shareScale, 'g', 9), QString::number(w.shareRatio, 'g', 9),
                  QString::number(w.powerScale, 'g', 9), QString::number(w.powerLevel, 'g', 9),
                  QString::number(w.decimation), highTaps.fileName(), QString::number(w.vetoScale, 'g', 9),
                  QString::number(w.vetoRatio, 'g', 9), QString::number(w.recentUnits), slowTaps.fileName(),
                  QString::number(w.slowDecimation), QString::number(w.slowScale, 'g', 9),
                  QString::number(w.slowRatio, 'g', 9), QString::number(w.broadScale, 'g', 9),
                  QString::number(w.broadLevel, 'g', 9), QString::number(w.slopeScale, 'g', 9),
                  QString::number(w.slopeRatio, 'g', 9), QString::number(w.powerRatio, 'g', 9),
                  QString::number(w.toneTolerance, 'g', 9), QString::number(w.floorUnits),
                  QString::number(w.steadyUnits), QString::number(w.flatLevel, 'g', 9),
                  QString::number(w.flatSteepness, 'g', 9), QString::number(w.burstRatio, 'g', 9),
                  QString::number(w.burstLevel, 'g', 9), QString::number(w.recurScale, 'g', 9),
                  QString::number(w.recurCount, 'g', 9), QString::number(w.burstGapUnits), QString::number(w.longUnits),
                  QString::number(w.burstSlopeRatio, 'g', 9), QString::number(w.burstSlopeScale, 'g', 9),
                  QString::number(std::min(w.slowingUnits, design.unitsPerWindow)), QString::number(w.slowingRatio, 'g', 9),
                  QString::number(w.slowingScale, 'g', 9), QString::number(w.slowingSlowRatio, 'g', 9),
                  QString::number(w.slowingLateRatio, 'g', 9), QString::number(w.rhythmUnits),
                  QString::number(w.rhythmMargin, 'g', 9), fastTaps.fileName(), QString::number(w.fastUnits),
                  QString::number(w.fastScale, 'g', 9), QString::number(w.fastRatio, 'g', 9),
                  QString::number(w.fastLevel, 'g', 9), QString::number(w.fastMuscleRatio, 'g', 9),
                  QString::number(w.channelRatio, 'g', 9), QString::number(w.channelLevel, 'g', 9),
                  QString::number(w.calmLevel, 'g', 9), QString::number(w.calmEasing, 'g', 9),
                  QString::number(w.chainShortLag), QString::number(w.chainLongLag),
                  QString::number(w.chainPeriodic, 'g', 9), QString::number(w.chainPeriodicScale, 'g', 9),
                  QString::number(w.chainSpread, 'g', 9), QString::number(w.chainSpreadScale, 'g', 9),
                  QString::number(w.chainSteadyRatio, 'g', 9), QString::number(w.chainScale, 'g', 9)});
    // No time limit, since a day of signal can take longer than the 30 seconds waitForFinished
    // allows by default. An interpreter that cannot be started and an error inside the script,
    // such as a missing scipy, both end here. So does a recording too short for one session: with
    // 4 zero units in front it needs 124 records, about 159 s, else the script has nothing to
    // concatenate.
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "python3 baseline failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    // The script prints nothing but its seconds. They run from after its input is loaded to the
    // end of the last session, so interpreter start, imports and file access are not counted, just
    // as the processor's set-up is not.
    const double numpySeconds = python.readAllStandardOutput().trimmed().toDouble();
    QFile result(out);
    result.open(QIODevice::ReadOnly);
    const QByteArray raw = result.readAll();
    // Points into raw, which must stay alive and unchanged until the comparison is done. The
    // script writes 64-bit floats, eight bytes per window.
    const auto* ref64 = reinterpret_cast<const double*>(raw.constData());
    const size_t refCount = static_cast<size_t>(raw.size()) / sizeof(double);

    // Window w is visible at send (U - D - 1) + G + w.
    const int gap = static_cast<int>(std::floor(40.0 / design.timeUnit + 0.5));
    const size_t first = static_cast<size_t>(kUnits - design.delayUnits - 1 + gap);
    double largest = 0.0;
    size_t compared = 0;
    // Stops at the end of the shorter series. For 67500 records the script yields 557 sessions of
    // 121 windows, 67397 values, but only 67500 - 154 = 67346 sends remain from the first visible
    // window on, so the last windows have no counterpart. The processor's values are those of the
    // third round.
    for (size_t wi = 0; first + wi < prob.size() && wi < refCount; ++wi, ++compared)
        largest = std::max(largest, std::fabs(static_cast<double>(prob[first + wi]) - ref64[wi]));

    // Every rate below divides this same count by its own time. Samples are counted once, not per
    // electrode or bipolar channel, so the figures can be compared directly.
    const double perChannel = static_cast<double>(n);
    std::printf("recording: %.1f h, %zu samples per channel, %d seizure-like bursts\n", hours, n, seizures);
    std::printf("Ictanet (processor, single thread): %.0f samples/s per channel (%.2f s), %d markers\n",
                perChannel / seconds, seconds, markers);
    // The percentage is relative to the former network's best time: 9 s against 10 s prints -10.0
    // %, and a positive value means that the designed network is slower.
    std::printf("former network (same processor):    %.0f samples/s per channel (%.2f s), %d markers; "
                "the designed network takes %+.1f %% of its time\n",
                perChannel / formerSeconds, formerSeconds, formerMarkers, 100.0 * (seconds / formerSeconds - 1.0));
    std::printf("scipy/numpy baseline:               %.0f samples/s per channel (%.2f s)\n",
                perChannel / numpySeconds, numpySeconds);
    // The number of windows belongs to the result: when none could be compared, the difference
    // stays at its starting value of 0 and says nothing about agreement.
    std::printf("largest probability difference:     %.3g over %zu windows\n", largest, compared);
    return 0;
}
