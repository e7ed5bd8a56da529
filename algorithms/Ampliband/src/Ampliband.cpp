/*
 * Turns each cycle of EEG into lower and upper margins for two channel groups. init() derives the
 * filter taps, the window layout, the channel weights and the groups, and sizes every buffer for
 * them. Each cycle, calculate() scales the input and groupMargins() rectifies one group into its
 * filter's lines, takes each window's extremes and writes their calibrated means to Output. The
 * extremes come from boundedMargins(), which computes only the outputs that can be one, or else
 * from the full filter. The two groups share the work buffers and must run one after the other,
 * and cyclic() then turns the block into filter history.
 */
#include <ampliband/Ampliband.h>

#include <applicationpath/ApplicationPath.h>
#include <calccommon/HeadModelCommon.h>
#include <flowbase/Trace.h>

#include <vectorclones/VectorClones.h>

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;

// The midline electrodes (NZ to IZ) stand in both lists. A channel such as C2-CZ therefore matches
// list 1 only, while FZ-CZ matches both and selectChannels() puts it in neither group. Blanks
// between the entries do no harm, because the text is split at commas and white space.
const char kDefaultLabels1[] = "FP2,F2,F4,F6,F8,F10,AF4,AF8,AF10,FC2,FC4,FC6,FT8,FT10,C2,C4,C6,T2,T4,T6,T8,T10,TP8,"
                               "TP10,O2,P2,P4,P6,P8,P10,CP2,CP4,CP6,PO4,PO8,PO10,NZ,FPZ,FZ,AFZ,FCZ,CZ,CPZ,OZ,PZ,POZ,IZ";
const char kDefaultLabels2[] = "FP1,F1,F3,F5,F7, F9,AF3,AF7, AF9,FC1,FC3,FC5,FT7, FT9,C1,C3,C5,T1,T3,T5,T7, T9,TP7, "
                               "TP9,O1,P1,P3,P5,P7, P9,CP1,CP3,CP5,PO3,PO7, PO9,NZ,FPZ,FZ,AFZ,FCZ,CZ,CPZ,OZ,PZ,POZ,IZ";

// Whether list holds an entry equal (ignoring case) to the channel label and one equal to the
// reference label.
void findBoth(const QStringList& list, const QString& label, const QString& reference, bool& a, bool& b)
{
    a = false;
    b = false;
    for (const QString& entry : list) {
        const QString e = entry.trimmed();
        a = a || e.compare(label, Qt::CaseInsensitive) == 0;
        b = b || e.compare(reference, Qt::CaseInsensitive) == 0;
        if (a && b)
            return;
    }
}

} // namespace

namespace ampliband {

void windowExtremes(const double* values, int n, double& lowest, double& highest)
{
    if (n < 1)
        return;
    double lo = values[0], hi = values[0];
    // Only a NaN differs from itself. The flag is gathered without leaving the loop, and the
    // result of the scan is replaced when it is set, because what the comparisons below keep then
    // depends on where the NaN stands. For equal values, {-0.0, 0.0} gives lowest -0.0 and highest
    // 0.0.
    bool unordered = values[0] != values[0];
    for (int i = 1; i < n; ++i) {
        const double v = values[i];
        unordered |= v != v;
        lo = v < lo ? v : lo; // the first of equal smallest values
        hi = v < hi ? hi : v; // the last of equal largest values
    }
    if (unordered) {
        // Not a number orders nothing: the values std::minmax_element picks then.
        const auto [mn, mx] = std::minmax_element(values, values + n);
        lo = *mn;
        hi = *mx;
    }
    lowest = lo;
    highest = hi;
}

// Prepares the split that makes sliding sums possible. Output i weights line position l with
// cos((l - i - N) theta), which equals cos(l theta) cos((i + N) theta) + sin(l theta) sin((i + N)
// theta). The line's part and the output's part separate, so three window sums serve all outputs.
// The tables are cleared first, and an empty m_cosOutput is how estimate() knows that there is no
// bound.
void RaisedCosineBounds::init(int halfTaps, double ratio, int blockLength)
{
    m_half = halfTaps;
    m_block = blockLength;
    m_ratio = ratio;
    m_cosLine.clear();
    m_sinLine.clear();
    m_cosOutput.clear();
    m_sinOutput.clear();
    m_scratch.clear();
    m_factor = 0.0;
    // Long lines (a very low cut-off) keep to the direct sums: no tables for them.
    constexpr int kLongestLine = 1 << 16;
    // The length is added up in long long so that it cannot overflow an int, and the negated
    // comparison also turns away a NaN ratio. After this return estimate() gives false and the
    // module filters the whole block.
    if (halfTaps < 1 || blockLength < 1 || 2 * static_cast<long long>(halfTaps) + blockLength > kLongestLine
        || !(ratio > 0.0))
        return;
    const double theta = kPi * ratio;
    const int n = 2 * halfTaps + blockLength;
    m_cosLine.resize(static_cast<size_t>(n));
    m_sinLine.resize(static_cast<size_t>(n));
    // Each phase is computed from l itself and not by rotating the one before, so errors do not
    // pile up along the line. The slack below counts on tables that are accurate entry by entry.
    for (int l = 0; l < n; ++l) {
        m_cosLine[static_cast<size_t>(l)] = std::cos(l * theta);
        m_sinLine[static_cast<size_t>(l)] = std::sin(l * theta);
    }
    m_cosOutput.resize(static_cast<size_t>(blockLength));
    m_sinOutput.resize(static_cast<size_t>(blockLength));
    for (int i = 0; i < blockLength; ++i) {
        m_cosOutput[static_cast<size_t>(i)] = std::cos((i + halfTaps) * theta);
        m_sinOutput[static_cast<size_t>(i)] = std::sin((i + halfTaps) * theta);
    }
    m_scratch.assign(2 * static_cast<size_t>(n), 0.0);
    // In units of u = 2^-53, ratio and A (the line's sum; every sample is >= 0): the three window
    // sums are sums (in any order, each term through at most n + 3 roundings) of terms whose
    // magnitudes add up to at most 3 A (each sample enters and leaves once), so each is within
    // (3 (n + 3) + 3 T) A of its exact value, T = 4 n theta + 1 bounding the phase tables' errors
    // (arguments within 4 u l theta, cos and sin within an ulp); the estimate 0.5 ratio (W + c C +
    // s S) adds 4 T + 6 (so 4.5 n + 16 n theta + 36 in all); the taps the module computes differ
    // from the ideal ones by at most (2 N theta + 4) ratio u each, and the filter's own sum of
    // N + 2 non-negative roundings by (N + 3) ratio u A. Eight times that sum is the slack.
    const double nTheta = n * theta;
    // For 256 samples per second and cycle and a cut-off of 2, N = 128, n = 512 and ratio = 1/128.
    // That gives nTheta = 12.57, terms of about 2682 and a factor of about 1.9e-14, so the slack
    // is tiny beside the sum of the line. A change to the order or number of operations in the
    // estimate or the filter has to be carried into this formula.
    const double terms = 4.5 * n + 16.0 * nTheta + 36.0 + 2.0 * halfTaps * theta + 4.0 + halfTaps + 3.0;
    m_factor = 8.0 * terms * std::ldexp(1.0, -53) * ratio;
}

namespace {

typedef double Quad __attribute__((vector_size(32))); // four doubles
// A comparison of two Quads gives all one bits in a lane where it holds and 0 elsewhere. Masks can
// therefore be joined with & and |, and select lanes with ?:.
typedef decltype(Quad{} >= 0.0) QuadMask;

// memcpy puts no demand on alignment, which matters because the windows start at arbitrary
// samples.
__attribute__((always_inline)) inline Quad loadQuad(const double* p)
{
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void storeQuad(double* p, Quad v)
{
    std::memcpy(p, &v, sizeof v);
}

__attribute__((always_inline)) inline double total(Quad a)
{
    return (a[0] + a[1]) + (a[2] + a[3]);
}

// The sum of the line x[0, n) and the first window's sums of x, xc = x cl and xs = x sl (over
// [0, span), span <= n); false when a sample is not a number >= 0.
VX_VECTOR_CLONES bool phaseProducts(const double* __restrict x, const double* __restrict cl,
                                    const double* __restrict sl, int n, int span, double& sum, double& w, double& c,
                                    double& s)
{
    Quad w4 = {}, c4 = {}, s4 = {};
    // Zero equals zero, so every lane starts as true. The checks are only gathered in the loops
    // and read once at the end, which keeps branches out of them.
    QuadMask ok = w4 == w4;
    int l = 0;
    // The line is read in two parts: the first window needs all three sums, the rest only the
    // plain one. With N = 128 the span is 257, so 64 steps of four cover samples 0 to 255 and the
    // scalar loop takes sample 256. The span is odd, so that loop has at least one sample to do.
    for (; l + 4 <= span; l += 4) {
        const Quad a = loadQuad(x + l);
        ok &= a >= 0.0; // false for not a number
        w4 += a;
        c4 += a * loadQuad(cl + l);
        s4 += a * loadQuad(sl + l);
    }
    bool good = true;
    double ww = total(w4), cc = total(c4), ss = total(s4);
    for (; l < span; ++l) {
        good &= x[l] >= 0.0;
        ww += x[l];
        cc += x[l] * cl[l];
        ss += x[l] * sl[l];
    }
    // The samples behind the first window count for the sum of the line, from which the slack is
    // made, and must pass the same check, since later windows reach them.
    Quad q = {};
    for (; l + 4 <= n; l += 4) {
        const Quad a = loadQuad(x + l);
        ok &= a >= 0.0;
        q += a;
    }
    double rest = total(q);
    for (; l < n; ++l) {
        good &= x[l] >= 0.0;
        rest += x[l];
    }
    good &= ((ok[0] & ok[1]) & (ok[2] & ok[3])) != 0;
    sum = ww + rest;
    w = ww;
    c = cc;
    s = ss;
    return good;
}

// The running sums of four steps after carry (carry in every lane).
__attribute__((always_inline)) inline Quad runningSums(Quad carry, Quad step)
{
    // Two shifted additions give the prefix sums. Steps {1, 2, 3, 4} plus {0, 1, 2, 3} are {1, 3,
    // 5, 7}, and adding {0, 0, 1, 3} gives {1, 3, 6, 10}. With a carry of 100 the lanes become
    // 101, 103, 106 and 110.
    typedef long long Lanes __attribute__((vector_size(32)));
    const Quad zero = {};
    step += __builtin_shuffle(zero, step, Lanes{0, 4, 5, 6});
    step += __builtin_shuffle(zero, step, Lanes{0, 1, 4, 5});
    return carry + step;
}

// The last lane holds the sum of the latest output, which is the carry for the next four.
__attribute__((always_inline)) inline Quad lastLane(Quad v)
{
    typedef long long Lanes __attribute__((vector_size(32)));
    return __builtin_shuffle(v, Lanes{3, 3, 3, 3});
}

// The steps of the window sums of x, xc = x cl and xs = x sl for four outputs: sample at + span
// enters, sample at leaves.
__attribute__((always_inline)) inline void windowSteps(const double* __restrict x, const double* __restrict cl,
                                                       const double* __restrict sl, int span, int at, Quad& dw,
                                                       Quad& dc, Quad& ds)
{
    // Lane k is the step from output at + k to output at + k + 1. The products use the phase of
    // the line position, which does not change as the window slides, so a sample leaves with the
    // same product it entered with.
    const Quad enter = loadQuad(x + at + span), leave = loadQuad(x + at);
    dw = enter - leave;
    dc = enter * loadQuad(cl + at + span) - leave * loadQuad(cl + at);
    ds = enter * loadQuad(sl + at + span) - leave * loadQuad(sl + at);
}

// The estimates e[0, block) from the line and its phase tables: the window sums of x, xc = x cl
// and xs = x sl over [i, i + span), given at output 0 (w, cc, ss), moved on output by output
// (each step the sample that enters less the one that leaves, the products formed where they
// are read; four outputs' steps summed side by side), combined with the output's phase.
VX_VECTOR_CLONES void slideEstimates(const double* __restrict x, const double* __restrict cl,
                                     const double* __restrict sl, const double* __restrict co,
                                     const double* __restrict so, int span, int block, double half, double w,
                                     double cc, double ss, double* __restrict e)
{
    const Quad h = {half, half, half, half};
    int i = 0;
    if (block >= 4) {
        // Outputs 0 to 3: no step to output 0.
        typedef long long Lanes __attribute__((vector_size(32)));
        const Quad zero = {};
        // Moves the steps up by one lane: {d0, d1, d2, d3} becomes {0, d0, d1, d2}. Output 0 then
        // keeps the sums passed in, output 1 adds d0, and d3 is dropped here because it belongs to
        // output 4.
        const Lanes later = {0, 4, 5, 6};
        Quad dw, dc, ds;
        windowSteps(x, cl, sl, span, 0, dw, dc, ds);
        Quad wq = runningSums(Quad{w, w, w, w}, __builtin_shuffle(zero, dw, later));
        Quad cq = runningSums(Quad{cc, cc, cc, cc}, __builtin_shuffle(zero, dc, later));
        Quad sq = runningSums(Quad{ss, ss, ss, ss}, __builtin_shuffle(zero, ds, later));
        storeQuad(e, h * (wq + loadQuad(co) * cq + loadQuad(so) * sq));
        for (i = 4; i + 4 <= block; i += 4) {
            // The carry belongs to output i - 1, so the steps start there. For i = 4, samples 3 to
            // 6 leave and samples span + 3 to span + 6 enter.
            windowSteps(x, cl, sl, span, i - 1, dw, dc, ds);
            wq = runningSums(lastLane(wq), dw);
            cq = runningSums(lastLane(cq), dc);
            sq = runningSums(lastLane(sq), ds);
            storeQuad(e + i, h * (wq + loadQuad(co + i) * cq + loadQuad(so + i) * sq));
        }
        // Hands the sums of the last finished output to the scalar loop below, which goes on from
        // output i - 1.
        w = wq[3];
        cc = cq[3];
        ss = sq[3];
    } else {
        e[0] = half * (w + co[0] * cc + so[0] * ss);
        i = 1;
    }
    // Here the three sums still belong to output i - 1 and must be moved on before e[i] is formed.
    for (; i < block; ++i) {
        const double enter = x[i - 1 + span], leave = x[i - 1];
        w += enter - leave;
        cc += enter * cl[i - 1 + span] - leave * cl[i - 1];
        ss += enter * sl[i - 1 + span] - leave * sl[i - 1];
        e[i] = half * (w + co[i] * cc + so[i] * ss);
    }
}

// Notes in positions, from count on, the outputs of the window e[from, to) whose estimate lies
// within twice the slack d of the window's smallest or largest estimate (every other output is
// larger than the smallest one's upper bound, or smaller than the largest one's lower bound);
// chosen marks the outputs noted, so that each is noted once. The new count.
VX_VECTOR_CLONES int noteCandidates(const double* e, int from, int to, double d, unsigned char* chosen, int* positions,
                                    int count)
{
    // An empty window adds nothing, and this return also keeps e[from] from being read.
    if (to <= from)
        return count;
    // min(e + d) is min(e) + d (adding d keeps the order), likewise for the largest.
    double lo = e[from], hi = e[from];
    int i = from + 1;
    if (to - from >= 8) {
        Quad lo4 = loadQuad(e + from), hi4 = lo4;
        for (i = from + 4; i + 4 <= to; i += 4) {
            const Quad v = loadQuad(e + i);
            lo4 = v < lo4 ? v : lo4;
            hi4 = hi4 < v ? v : hi4;
        }
        // Across the lanes in registers (the estimates are finite: any order gives the same
        // value, up to the sign of a zero, which lo + d and hi - d lose).
        typedef long long Lanes __attribute__((vector_size(32)));
        Quad t = __builtin_shuffle(lo4, Lanes{2, 3, 0, 1});
        lo4 = t < lo4 ? t : lo4;
        t = __builtin_shuffle(lo4, Lanes{1, 0, 3, 2});
        lo4 = t < lo4 ? t : lo4;
        t = __builtin_shuffle(hi4, Lanes{2, 3, 0, 1});
        hi4 = hi4 < t ? t : hi4;
        t = __builtin_shuffle(hi4, Lanes{1, 0, 3, 2});
        hi4 = hi4 < t ? t : hi4;
        lo = lo4[0];
        hi = hi4[0];
    }
    for (; i < to; ++i) {
        lo = std::min(lo, e[i]);
        hi = std::max(hi, e[i]);
    }
    // With estimates 1.0, 1.05, 2.0 and 3.0 and d = 0.1 the limits are 1.1 and 2.9. The first two
    // can still be the smallest (0.9 and 0.95 are not above 1.1), the last can be the largest, and
    // 2.0 is neither (1.9 > 1.1 and 2.1 < 2.9), so it need not be computed.
    const double lowestTop = lo + d, highestBottom = hi - d;
    const Quad dq = {d, d, d, d};
    const Quad top = {lowestTop, lowestTop, lowestTop, lowestTop};
    const Quad bottom = {highestBottom, highestBottom, highestBottom, highestBottom};
    // The tests of up to 64 estimates gathered in the bits of one word (few are near), then those
    // near noted from it, in order.
    typedef unsigned long long Bits __attribute__((vector_size(32)));
    for (int base = from; base < to; base += 64) {
        const int end = std::min(to, base + 64);
        // The four lanes own bits 0 to 3 in the first round, 4 to 7 in the second and so on, so
        // the test of e[k] ends in bit k - base. Sixteen rounds fill the 64 bits, which is why a
        // stretch is at most 64 long.
        Bits near = {}, bit = {1, 2, 4, 8};
        int k = base;
        for (; k + 4 <= end; k += 4) {
            const Quad v = loadQuad(e + k);
            near |= reinterpret_cast<Bits>((v - dq <= top) | (v + dq >= bottom)) & bit;
            bit <<= 4;
        }
        // Joins the two halves and then the two neighbours, after which lane 0 holds the bits of
        // all four.
        near |= __builtin_shuffle(near, Bits{2, 3, 0, 1});
        near |= __builtin_shuffle(near, Bits{1, 0, 3, 2});
        unsigned long long bits = near[0];
        for (; k < end; ++k)
            if (e[k] - d <= lowestTop || e[k] + d >= highestBottom)
                bits |= 1ULL << (k - base);
        // Each round takes the lowest set bit and then clears it: bits 10010 give base + 1 and
        // then base + 4. The loop condition also keeps zero away from __builtin_ctzll, whose
        // result is undefined for it.
        for (; bits != 0; bits &= bits - 1) {
            const int at = base + __builtin_ctzll(bits);
            // Windows can overlap, and an output near the extremes of both is noted for the first
            // only. This keeps count within the block length, the size of the caller's positions
            // array.
            if (!chosen[at]) {
                chosen[at] = 1;
                positions[count++] = at;
            }
        }
    }
    return count;
}

} // namespace

// |in[i]| in double (not a number too loses its sign).
VX_VECTOR_CLONES void rectify(const float* __restrict in, double* __restrict out, int n)
{
    typedef float Floats __attribute__((vector_size(16)));
    typedef long long Bits __attribute__((vector_size(32)));
    // All bits but the sign bit. Clearing that bit turns -0.0 into 0.0 as well, just as std::fabs
    // does for the last samples.
    const Bits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Floats f;
        std::memcpy(&f, in + i, sizeof f);
        const Quad v = __builtin_convertvector(f, Quad);
        Bits b;
        std::memcpy(&b, &v, sizeof b);
        b &= magnitude;
        std::memcpy(out + i, &b, sizeof b);
    }
    for (; i < n; ++i)
        out[i] = std::fabs(static_cast<double>(in[i]));
}

bool RaisedCosineBounds::estimate(const double* line, double* estimates, double& slack) const
{
    // Empty tables mean that init() set no bound for this line length or ratio.
    if (m_cosOutput.empty())
        return false;
    const int n = 2 * m_half + m_block;
    const int span = 2 * m_half + 1;
    double sum = 0.0, w = 0.0, c = 0.0, s = 0.0;
    // The negated test refuses an infinite sum too. A false here is no error: the caller computes
    // every output instead.
    if (!phaseProducts(line, m_cosLine.data(), m_sinLine.data(), n, span, sum, w, c, s)
        || !(sum <= 1e290))
        return false;
    // The samples are known to be non-negative at this point, so a sum of zero means that all of
    // them are zero. boundedMargins() reads a slack of 0 as such a line and skips its outputs.
    if (sum == 0.0) {
        // Every output is +0 exactly.
        std::fill(estimates, estimates + m_block, 0.0);
        slack = 0.0;
        return true;
    }
    slideEstimates(line, m_cosLine.data(), m_sinLine.data(), m_cosOutput.data(), m_sinOutput.data(), span, m_block, 0.5 * m_ratio, w, c, s,
                   estimates);
    slack = m_factor * sum;
    return true;
}

} // namespace ampliband

Ampliband::Ampliband(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                     std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs)),
      EEG(QStringLiteral("EEG"), true, true),
      Output(QStringLiteral("Output"), true, true),
      pFcLp(QStringLiteral("fc_lp")),
      pWindowLength(QStringLiteral("WindowLength")),
      pElecLabels1(QStringLiteral("ElecLabels1")),
      pElecLabels2(QStringLiteral("ElecLabels2")),
      pTraceLabel1(QStringLiteral("TraceLabel1")),
      pTraceLabel2(QStringLiteral("TraceLabel2")),
      pCalibrationFactor(QStringLiteral("calibrationFactor")),
      pHeadModelFile(QStringLiteral("headModelFile")),
      pRegExpMode(QStringLiteral("RegExpMode"))
{
    maxNumInitCalls = 1;
    registerInput(&EEG);
    registerOutput(&Output);
    registerParameter(&pFcLp, QStringLiteral("2"), parameters);
    registerParameter(&pWindowLength, QStringLiteral("0.5"), parameters);
    registerParameter(&pElecLabels1, QString::fromLatin1(kDefaultLabels1), parameters);
    registerParameter(&pElecLabels2, QString::fromLatin1(kDefaultLabels2), parameters);
    registerParameter(&pTraceLabel1, QStringLiteral("Right"), parameters);
    registerParameter(&pTraceLabel2, QStringLiteral("Left"), parameters);
    registerParameter(&pCalibrationFactor, QStringLiteral("1"), parameters);
    registerParameter(&pHeadModelFile, QString(), parameters);
    registerParameter(&pRegExpMode, QStringLiteral("0"), parameters);
}

Ampliband::~Ampliband() = default;

// Columns out of range give 0, and so does every column before init() has filled the weights.
double Ampliband::channelWeight(int column) const
{
    return column >= 0 && column < static_cast<int>(m_weights.size()) ? m_weights[static_cast<size_t>(column)] : 0.0;
}

int Ampliband::init()
{
    const QString head = QStringLiteral("Module ") + name;
    qDebug().noquote() << head + ": init() start";
    m_cutOff = pFcLp.value;
    m_windowLength = pWindowLength.value;
    m_labels1 = pElecLabels1.value;
    m_labels2 = pElecLabels2.value;
    m_traceLabel1 = pTraceLabel1.value;
    m_traceLabel2 = pTraceLabel2.value;
    m_calibration = pCalibrationFactor.value;
    // Any value other than exactly 1 selects the comparison with label lists.
    m_regExpMode = pRegExpMode.value == 1.0;

    // Each label parameter must arrive as one string, which selectChannels() later splits or uses
    // as a pattern. A missing one becomes an empty string, so front() is valid there. As a list
    // the empty string matches no channel, as a pattern it matches every one.
    if (m_labels1.size() > 1) {
        qCritical().noquote() << head + ": parameter ElecLabels1 has invalid value! m_ElecLabels1.size()="
                + QString::number(m_labels1.size());
        return -1;
    }
    if (m_labels1.empty())
        m_labels1.push_back(QString());
    if (m_labels2.size() > 1) {
        qCritical().noquote() << head + ": parameter ElecLabels2 has invalid value! m_ElecLabels2.size()="
                + QString::number(m_labels2.size());
        return -1;
    }
    if (m_labels2.empty())
        m_labels2.push_back(QString());
    // A cut-off or window of no positive length gives no filter and no window.
    if (!(m_cutOff > 0.0)) {
        qCritical().noquote() << head + ": Module parameter \"fc_lp\" out of range.";
        return -1;
    }
    if (!(m_windowLength > 0.0)) {
        qCritical().noquote() << head + ": Module parameter \"WindowLength\" out of range.";
        return -1;
    }

    TimeSeriesInfo<2> info = EEG.getSrcTSInfo();
    if (info.timeDim != 0) {
        qCritical().noquote() << head + ": Invalid time dimension (=" + QString::number(info.timeDim)
                + ") for connector \"EEG\"";
        return -1;
    }
    m_samplesPerCycle = info.samplesPerCycle;
    const int num = secondsPerCycle.numerator();
    const int den = secondsPerCycle.denominator();
    // secondsPerCycle is a fraction, so 256 samples in a cycle of 1/2 s give 256 x 2 / 1 = 512
    // samples per second.
    const double fs = static_cast<double>(m_samplesPerCycle) * den / num;
    const double n = std::floor(fs / m_cutOff);
    // Must come before the conversion to int, which is undefined for values that do not fit. The
    // test also catches an infinity and a NaN.
    if (!(n < 1e7)) {
        qCritical().noquote() << head + ": Module parameter \"fc_lp\" out of range.";
        return -1;
    }
    const int N = static_cast<int>(n);
    // For fs = 256 and a cut-off of 2, N = 128 and there are 257 taps. The middle tap is 1/128,
    // the outermost ones fall to 0, and the taps add up to 1, so a constant signal keeps its
    // level.
    m_kernel.assign(static_cast<size_t>(2 * N + 1), 0.0);
    for (int k = -N; k <= N; ++k)
        m_kernel[static_cast<size_t>(k + N)] = (0.5 * std::cos(k * kPi * m_cutOff / fs) + 0.5) * (m_cutOff / fs);

    const double ws = std::ceil(m_windowLength * fs);
    m_windowSamples = ws > m_samplesPerCycle ? m_samplesPerCycle : static_cast<int>(ws);
    // A window of 0.5 s in a cycle of 1 s at 256 samples gives two windows of 128 samples. With
    // 0.4 s the size is rounded up to 103 and the count 2.5 to 3, so three windows have to fit
    // into 256 samples and the last two overlap. A window longer than the cycle is cut to it and
    // gives one value per cycle.
    m_windowsPerCycle = std::max(1, static_cast<int>(std::floor(static_cast<double>(num) / den / m_windowLength + 0.5)));

    // Asks for the current cycle only, since the filters keep the earlier samples they need.
    info.lBound[0] = 1 - m_samplesPerCycle;
    info.uBound[0] = 0;
    if (EEG.setTSInfo(info) != 0) {
        qCritical().noquote() << head + ": setTSInfo() call for connector \"EEG\" returned error.";
        return -1;
    }
    EEG.setSlidingWindow(true); // read through getDataPtr() only
    if (EEG.initialize() != 0) {
        qCritical().noquote() << head + ": initialize() call for connector \"EEG\" returned error.";
        return -1;
    }
    const int channelCount = info.extent(1);
    // An index in the electrode setup is used as a column of the input throughout, so the two
    // counts must agree.
    if (static_cast<int>(info.electrodeSetup.channels.size()) != channelCount) {
        qCritical().noquote() << head + ": the electrode setup of connector \"EEG\" has "
                + QString::number(info.electrodeSetup.channels.size()) + " entries for "
                + QString::number(channelCount) + " channels.";
        return -1;
    }
    if (computeChannelWeights(info) != 0 || selectChannels(info) != 0)
        return -1;

    // Has to run before the output channels get their labels below. One channel alone gives its
    // own name to the trace, such as "C4-CZ", an empty group turns "Right" into "_NODATA_Right",
    // and a larger group keeps the parameter's text.
    const auto settle = [&](const std::vector<int>& group, QString& trace) {
        if (group.size() == 1) {
            const s_ElectrodeChannel& ch = info.electrodeSetup.channels[static_cast<size_t>(group.front())];
            trace = ch.label + QStringLiteral("-") + ch.reference;
        } else if (group.empty()) {
            trace = QStringLiteral("_NODATA_") + trace;
        }
    };
    settle(m_channels1, m_traceLabel1);
    settle(m_channels2, m_traceLabel2);

    TimeSeriesInfo<2> out;
    out.timeDim = 0;
    out.samplesPerCycle = m_windowsPerCycle;
    out.lBound = {1 - m_windowsPerCycle, 0};
    out.uBound = {0, 3};
    // The delay is added up in input samples, half a window plus the N samples of the symmetric
    // filter, and then scaled to output samples. With N = 128, windows of 128 and two windows in
    // 256 samples, the module adds (63.5 + 128) x 2 / 256 = 1.496.
    out.effDelay = (info.effDelay + Rational::Rational<int>(m_windowSamples - 1, 2) + Rational::Rational<int>(N))
        * Rational::Rational<int>(m_windowsPerCycle, m_samplesPerCycle);
    for (const QString& label : {m_traceLabel1 + "_min", m_traceLabel1 + "_max", m_traceLabel2 + "_min",
                                 m_traceLabel2 + "_max"}) {
        s_ElectrodeChannel ch;
        ch.label = label;
        ch.type = static_cast<ElecType>(2);
        out.electrodeSetup.channels.push_back(ch);
    }
    if (Output.setTSInfo(out) != 0) {
        qCritical().noquote() << head + ": setTSInfo() call for connector \"Output\" returned error.";
        return -1;
    }
    if (Output.initialize() != 0) {
        qCritical().noquote() << head + ": initialize() call for connector \"Output\" returned error.";
        return -1;
    }

    // The groups take turns in these buffers, so the larger one sets their size.
    const size_t widest = std::max(m_channels1.size(), m_channels2.size());
    m_filtered.assign(static_cast<size_t>(m_samplesPerCycle) * widest, 0.0);
    m_estimates.assign(m_filtered.size(), 0.0);
    m_windowMinima.assign(static_cast<size_t>(m_windowsPerCycle) * widest, 0.0);
    m_windowMaxima.assign(m_windowMinima.size(), 0.0);
    m_positions.assign(static_cast<size_t>(m_samplesPerCycle), 0);
    m_exact.assign(static_cast<size_t>(m_samplesPerCycle), 0.0);
    m_chosen.assign(static_cast<size_t>(m_samplesPerCycle), 0);
    m_slacks.assign(widest, 0.0);
    // Must get the same N and ratio as the taps above. With other values the estimates would
    // describe another filter, and boundedMargins() could pass over the true extremes.
    m_bounds.init(N, m_cutOff / fs, m_samplesPerCycle);
    m_minima1.assign(m_channels1.size(), 0.0);
    m_maxima1.assign(m_channels1.size(), 0.0);
    m_minima2.assign(m_channels2.size(), 0.0);
    m_maxima2.assign(m_channels2.size(), 0.0);
    const int taps = 2 * N + 1;
    // Each group has its own filter because the filter holds the history of its channels from
    // cycle to cycle.
    if (m_filter1.init(m_kernel.data(), taps, m_samplesPerCycle, static_cast<int>(m_channels1.size())) != 0
        || m_filter2.init(m_kernel.data(), taps, m_samplesPerCycle, static_cast<int>(m_channels2.size())) != 0) {
        qCritical().noquote() << head + ": firFilter.init(): FIRfilter object could not be initialized.";
        return -1;
    }
    qDebug().noquote() << head + ": init() end OK";
    return 0;
}

int Ampliband::computeChannelWeights(const TimeSeriesInfo<2>& info)
{
    const auto& setup = info.electrodeSetup.channels;
    m_weights.assign(setup.size(), 1.0);
    // Without a head model every weight stays 1 and calculate() leaves the samples as they are.
    if (pHeadModelFile.value.isEmpty())
        return 0;

    const QString head = QStringLiteral("Module ") + name;
    // The head model is a file of the Resources folder: a plain name, never a path.
    const QString& file = pHeadModelFile.value;
    if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file == QLatin1String(".")
        || file == QLatin1String("..")) {
        qCritical().noquote() << head + ": init(): parameter headModelFile must name a file of the Resources folder, not "
                + file + ".";
        return -1;
    }
    const QString path = resolveApplicationPath(QStringLiteral("/Resources/")) + file;
    std::vector<QString> labels;
    Eigen::MatrixXd data, sourceSpace, positions;
    HeadModelCommon model;
    // Row i of data belongs to label i, so a different number of rows counts as a failed read.
    if (model.readHeadModelXmlFile(QStringLiteral("Quillon"), QString(), path, labels, data, sourceSpace, positions,
                                   false)
            != 0
        || data.rows() != static_cast<Eigen::Index>(labels.size())) {
        qCritical().noquote() << head + ": init(): the head model " + path + " cannot be read.";
        return -1;
    }
    for (QString& l : labels)
        l = l.toLower();
    // Gives the first row with this label, ignoring case, or -1.
    const auto indexOf = [&](const QString& label) {
        const auto it = std::find(labels.begin(), labels.end(), label.toLower());
        return it == labels.end() ? -1 : static_cast<int>(it - labels.begin());
    };
    // Every input channel needs a weight, also one that ends up in no group, so a single electrode
    // missing from the model makes init() fail.
    for (size_t j = 0; j < setup.size(); ++j) {
        const int i = indexOf(setup[j].label);
        const int r = indexOf(setup[j].reference);
        if (i < 0 || r < 0) {
            qCritical().noquote() << head + ": init(): the head model has no electrode "
                    + (i < 0 ? setup[j].label : setup[j].reference) + " (channel " + QString::number(j + 1) + ").";
            return -1;
        }
        const double norm = (data.row(i) - data.row(r)).norm();
        if (!(norm > 0.0) || !std::isfinite(norm)) {
            qCritical().noquote() << head + ": init(): the electrodes " + setup[j].label + " and " + setup[j].reference
                    + " of channel " + QString::number(j + 1) + " coincide in the head model.";
            return -1;
        }
        // The weight falls with the distance between the two rows: a norm of 90 gives 0.5 and a
        // norm of 30 gives 1.5. The check above keeps zero and non-finite norms out of the
        // division.
        m_weights[j] = 1.0 / (norm / 45.0);
    }
    return 0;
}

int Ampliband::selectChannels(const TimeSeriesInfo<2>& info)
{
    m_channels1.clear();
    m_channels2.clear();
    const auto& setup = info.electrodeSetup.channels;
    if (m_regExpMode) {
        const QRegularExpression e1(m_labels1.front(), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpression e2(m_labels2.front(), QRegularExpression::CaseInsensitiveOption);
        // An invalid pattern matches nothing, so without this check both groups could end up empty
        // with no message.
        for (const QRegularExpression* e : {&e1, &e2}) {
            if (!e->isValid()) {
                qCritical().noquote() << "Module " + name + ": init(): invalid regular expression \"" + e->pattern()
                        + "\": " + e->errorString();
                return -1;
            }
        }
        for (size_t j = 0; j < setup.size(); ++j) {
            const QString label = setup[j].label.trimmed();
            const QString reference = setup[j].reference.trimmed();
            // A match anywhere in the text is enough: the pattern "C1" also finds "FC1" unless it
            // is anchored. Label and reference must both match.
            const bool in1 = e1.match(label).hasMatch() && e1.match(reference).hasMatch();
            const bool in2 = e2.match(label).hasMatch() && e2.match(reference).hasMatch();
            if (in1 && !in2)
                m_channels1.push_back(static_cast<int>(j));
            else if (in2 && !in1)
                m_channels2.push_back(static_cast<int>(j));
        }
        return 0;
    }
    const QRegularExpression split(QStringLiteral("[,\\s]"));
    const QStringList list1 = m_labels1.front().split(split, Qt::SkipEmptyParts);
    const QStringList list2 = m_labels2.front().split(split, Qt::SkipEmptyParts);
    for (size_t j = 0; j < setup.size(); ++j) {
        const QString label = setup[j].label.trimmed();
        const QString reference = setup[j].reference.trimmed();
        bool a1, b1, a2, b2;
        findBoth(list1, label, reference, a1, b1);
        findBoth(list2, label, reference, a2, b2);
        const bool in1 = a1 && b1;
        const bool in2 = a2 && b2;
        // A channel that fits both lists or neither is left out, so no channel is in two groups.
        if (in1 && !in2)
            m_channels1.push_back(static_cast<int>(j));
        else if (in2 && !in1)
            m_channels2.push_back(static_cast<int>(j));
    }
    return 0;
}

// Computes one group's margins and writes them to columns firstColumn and firstColumn + 1 of
// Output. status is touched only on failure, so the caller sets it to 0 beforehand. Within the
// group buffers, window w of channel j is stored at w * g + j, an index that boundedMargins() has
// to share.
void Ampliband::groupMargins(const std::vector<int>& channels, FIRfilter& filter, std::vector<double>& minima,
                             std::vector<double>& maxima, int firstColumn, int& status)
{
    const int spc = m_samplesPerCycle;
    const float* in = EEG.getDataPtr();
    const size_t g = channels.size();
    // The rectified samples go straight into the filter's lines.
    for (size_t j = 0; j < g; ++j) {
        const float* col = in + static_cast<ptrdiff_t>(channels[j]) * spc;
        // All channels must be placed before boundedMargins() runs, because it reads the filter's
        // lines, history and new block together.
        double* r = filter.blockInput(static_cast<int>(j));
        if (r == nullptr) {
            status = -1;
            return;
        }
        ampliband::rectify(col, r, spc);
    }
    // Each window's extremes per channel: from the few outputs that can be one, or from all.
    if (!boundedMargins(g, filter)) {
        // boundedMargins() may give up after it has stored extremes for some channels. The loops
        // below then write every window of every channel anew, so results of the two ways never
        // mix within a group.
        if (filter.calculatePlaced(m_filtered.data()) != 0) {
            status = -1;
            return;
        }
        for (int w = 0; w < m_windowsPerCycle; ++w) {
            // The last windows are moved back so that they end within the block. With three
            // windows of 103 samples in 256, the starts are 0, 103 and 153 instead of 206.
            const int start = std::min(spc - m_windowSamples, w * m_windowSamples);
            for (size_t j = 0; j < g; ++j)
                ampliband::windowExtremes(m_filtered.data() + j * static_cast<size_t>(spc) + start, m_windowSamples,
                                          m_windowMinima[static_cast<size_t>(w) * g + j],
                                          m_windowMaxima[static_cast<size_t>(w) * g + j]);
        }
    }
    // Group 1 starts the list and group 2 appends to it, so the call with firstColumn 0 has to
    // come first.
    if (firstColumn == 0)
        m_lastExtremes.clear();
    for (int w = 0; w < m_windowsPerCycle; ++w) {
        // An empty group still writes its two columns, as zeros.
        double lower = 0.0, upper = 0.0;
        if (g > 0) {
            for (size_t j = 0; j < g; ++j) {
                minima[j] = m_windowMinima[static_cast<size_t>(w) * g + j];
                maxima[j] = m_windowMaxima[static_cast<size_t>(w) * g + j];
                m_lastExtremes.push_back(minima[j]);
                m_lastExtremes.push_back(maxima[j]);
            }
            double sumMin = 0.0, sumMax = 0.0;
            for (size_t j = 0; j < g; ++j) {
                sumMin += minima[j];
                sumMax += maxima[j];
            }
            // The mean over the channels is calibrated and then cut at 0: minima of 2 and 4 with a
            // factor of 1.5 give 4.5, and a negative factor would give 0.
            lower = std::max(sumMin / static_cast<double>(g) * m_calibration, 0.0);
            upper = std::max(sumMax / static_cast<double>(g) * m_calibration, 0.0);
        }
        Output.data(static_cast<size_t>(w), static_cast<size_t>(firstColumn)) = static_cast<float>(lower);
        Output.data(static_cast<size_t>(w), static_cast<size_t>(firstColumn + 1)) = static_cast<float>(upper);
    }
}

// Fills the window extremes from as few exact outputs as possible. Returns true only when every
// window of every channel has its values; on false the caller has to filter the whole block. An
// empty group has nothing to fill and succeeds at once.
bool Ampliband::boundedMargins(size_t channels, FIRfilter& filter)
{
    const int spc = m_samplesPerCycle;
    if (channels == 0)
        return true;
    if (channels > m_slacks.size())
        return false;
    // All channels are estimated before any output is computed, so one channel without a bound,
    // for example with a NaN, sends the whole group to the full filter early.
    for (size_t j = 0; j < channels; ++j) {
        const double* line = filter.lineData(static_cast<int>(j));
        if (line == nullptr
            || !m_bounds.estimate(line, m_estimates.data() + j * static_cast<size_t>(spc), m_slacks[j]))
            return false;
    }
    // A window's smallest and largest outputs are among those whose estimates lie near the
    // smallest and largest estimate; only those are computed. Many of them (a nearly constant
    // stretch) take the whole block in vectors instead.
    const int limit = std::max(8, spc / 4);
    for (size_t j = 0; j < channels; ++j) {
        const double* e = m_estimates.data() + j * static_cast<size_t>(spc);
        const double d = m_slacks[j];
        if (d == 0.0) {
            // A line of zeros: every output is +0.
            for (int w = 0; w < m_windowsPerCycle; ++w) {
                m_windowMinima[static_cast<size_t>(w) * channels + j] = 0.0;
                m_windowMaxima[static_cast<size_t>(w) * channels + j] = 0.0;
            }
            continue;
        }
        int count = 0;
        for (int w = 0; w < m_windowsPerCycle; ++w) {
            const int start = std::min(spc - m_windowSamples, w * m_windowSamples);
            // The estimates only choose positions. The margins themselves come from outputsAt(),
            // so they are exact filter outputs and the slack does not enter them.
            count = ampliband::noteCandidates(e, start, start + m_windowSamples, d, m_chosen.data(), m_positions.data(),
                                              count);
        }
        // Clears the marks before any of the returns below, because the next channel and the next
        // cycle expect m_chosen to be all 0. Going by the noted positions avoids a pass over the
        // whole array.
        for (int k = 0; k < count; ++k)
            m_chosen[static_cast<size_t>(m_positions[static_cast<size_t>(k)])] = 0;
        // The count covers all windows of the channel. With 256 samples the limit is 64 outputs.
        if (count > limit)
            return false;
        if (filter.outputsAt(static_cast<int>(j), m_positions.data(), count, m_exact.data()) != 0)
            return false;
        for (int w = 0; w < m_windowsPerCycle; ++w) {
            const int start = std::min(spc - m_windowSamples, w * m_windowSamples);
            // These start values do not survive: the smallest estimate of a window always passes
            // its own test, so each window has at least one computed output.
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (int k = 0; k < count; ++k) {
                const int i = m_positions[static_cast<size_t>(k)];
                // Goes through all noted positions, not just those noted for this window, because
                // an output in an overlap was noted once, for the earlier window. Further outputs
                // that fall inside do no harm, as they are exact values of this window.
                if (i >= start && i < start + m_windowSamples) {
                    lo = std::min(lo, m_exact[static_cast<size_t>(k)]);
                    hi = std::max(hi, m_exact[static_cast<size_t>(k)]);
                }
            }
            m_windowMinima[static_cast<size_t>(w) * channels + j] = lo;
            m_windowMaxima[static_cast<size_t>(w) * channels + j] = hi;
        }
    }
    // Needed because nothing filtered the whole block: without it the block would count as zeros
    // when cyclic() makes it history, and the next cycle's outputs would be wrong.
    filter.keepPlaced();
    ++m_boundedGroups;
    return true;
}

int Ampliband::calculate()
{
    VX_TRACE().noquote() << "Module " + name + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    // The weights are applied in the input buffer itself, so this must happen once per cycle and
    // before either group reads its columns. Channels that belong to no group are scaled too.
    float* in = EEG.getDataPtr();
    const int spc = m_samplesPerCycle;
    for (size_t c = 0; c < m_weights.size(); ++c) {
        const double w = m_weights[c];
        if (w == 1.0)
            continue;
        float* col = in + c * static_cast<size_t>(spc);
        for (int i = 0; i < spc; ++i)
            col[i] = static_cast<float>(col[i] * w);
    }
    int status = 0;
    // Group 1 goes first. Its results are already in Output when group 2 reuses the shared
    // buffers, and a failure here ends the cycle before group 2 is filtered.
    groupMargins(m_channels1, m_filter1, m_minima1, m_maxima1, 0, status);
    if (status != 0) {
        qCritical().noquote() << "Module " + name + ": error in firFilter1.calculate().";
        return -1;
    }
    groupMargins(m_channels2, m_filter2, m_minima2, m_maxima2, 2, status);
    if (status != 0) {
        qCritical().noquote() << "Module " + name + ": error in firFilter2.calculate().";
        return -1;
    }
    return 0;
}

int Ampliband::cyclic()
{
    VX_TRACE().noquote() << QStringLiteral("Module ") + name + ": cyclic() begins. (cycle=" + QString::number(cylceCounter)
            + ")";
    // Has to follow calculate() in each cycle. It makes the present block the history of the next,
    // so that the filtered signal runs on without a break at the cycle border.
    m_filter1.cyclic();
    m_filter2.cyclic();
    return 0;
}

int Ampliband::cleanUp()
{
    qDebug().noquote() << QStringLiteral("Module ") + name + ": cleanUp() start";
    // Only the filters release their memory here; the module's own buffers stay until init() sizes
    // them anew or the object goes.
    m_filter1.cleanUp();
    m_filter2.cleanUp();
    return 0;
}
