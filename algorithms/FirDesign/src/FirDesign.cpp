/*
 * Turns frequency points and magnitudes into filter taps and runs them over a sliding input window
 * once a cycle. init() checks the parameters, designs the taps, sizes the connector windows and
 * prepares the direct sums, adding the transforms where they pay. calculate() offers the channels
 * to the transforms first and gives those they decline to the direct sums, then passes the
 * reliability on with a matching shift. It relies on the buffers init() sized and on the input
 * history kept from the call before, so a successful init() has to come first; cleanUp() releases
 * the buffers.
 */
#include <firdesign/FirDesign.h>

#include "PartitionedCorrelation.h"

#include <fir2common/Fir2Common.h>
#include <flowbase/Trace.h>
#include <vectorclones/VectorClones.h>

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Whether all n values are +0 (every bit clear): 64 values at a time, in vectors of eight.
typedef std::uint32_t Bits __attribute__((vector_size(32)));

// The bits are compared, not the values: -0 has its sign bit set and gives false, because the kept
// response was computed from +0 values. An empty range gives true.
VX_VECTOR_CLONES_AVX2 bool allPositiveZeros(const float* p, int n)
{
    int at = 0;
    for (; at + 64 <= n; at += 64) {
        Bits any = {};
        for (int k = 0; k < 64; k += 8) {
            Bits b;
            // The copy allows any float address: the convolution's window starts one row into its
            // column, so it need not lie on a vector boundary.
            std::memcpy(&b, p + at + k, sizeof b);
            any |= b;
        }
        std::uint32_t lanes = 0;
        for (int l = 0; l < 8; ++l)
            lanes |= any[l];
        // Tested once a block, so a window with a signal in its first 64 values is left after one
        // block.
        if (lanes != 0)
            return false;
    }
    // Up to 63 values remain: of 1050, sixteen blocks take 1024 and this loop the last 26.
    std::uint32_t rest = 0;
    for (; at < n; ++at) {
        std::uint32_t b;
        std::memcpy(&b, p + at, sizeof b);
        rest |= b;
    }
    return rest == 0;
}

} // namespace

FirDesign::FirDesign(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                     std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs)),
      Input(QStringLiteral("Input"), true, true),
      Output(QStringLiteral("Output"), true, true),
      pDelaySec(QStringLiteral("DelaySec")),
      pFrequPoints(QStringLiteral("FrequPoints")),
      pMagnitudes(QStringLiteral("Magnitudes")),
      pMethod(QStringLiteral("Method"))
{
    registerParameter(&pDelaySec, QStringLiteral("1.0"), parameters);
    registerParameter(&pFrequPoints, QString(), parameters);
    registerParameter(&pMagnitudes, QString(), parameters);
    registerParameter(&pMethod, QStringLiteral("0"), parameters);
    registerInput(&Input);
    registerOutput(&Output);
}

// Defined here because the header only forward-declares PartitionedCorrelation, and the unique_ptr
// needs the complete type to delete it.
FirDesign::~FirDesign() = default;

int FirDesign::init()
{
    const QString head = QStringLiteral("Module ") + name;
    auto fail = [&](const QString& text) {
        qCritical().noquote() << head + text;
        return -1;
    };
    // Working copies: the frequency points and magnitudes are thinned out below, while the
    // parameters keep their values for another init().
    m_delaySec = pDelaySec.value;
    m_frequencies = pFrequPoints.value;
    m_magnitudes = pMagnitudes.value;
    m_method = pMethod.value;

    TimeSeriesInfo<2> request = Input.getSrcTSInfo();
    TimeSeriesInfo<2> output = request;
    // calculate() addresses a channel as one contiguous run of samples, which needs time as the
    // first dimension.
    if (request.timeDim != 0)
        return fail(QStringLiteral(": Input connector time-dimension must be 0."));
    m_numChannels = request.extent(1);
    m_spc = request.samplesPerCycle;
    // The cast keeps a cycle below one second from becoming 0 in an integer division: 50 samples
    // in 1/10 sec give 500 Hz.
    m_fs = m_spc / (static_cast<double>(secondsPerCycle.numerator()) / secondsPerCycle.denominator());
    // At 500 Hz a delay of 1.0 sec gives order 1000. The negated comparison below also turns away
    // an order that is NaN.
    const double order = std::floor(2.0 * m_fs * m_delaySec);
    // An order beyond an int, or a stream without samples, gives no filter.
    if (!(m_spc >= 1) || !(order < 1e7))
        return fail(QStringLiteral(": Parameter \"DelaySec\" gives no usable filter order at ") + QString::number(m_fs)
                    + " Hz.");
    // An odd order is raised by one, so that half of it, the filter's delay, is a whole number of
    // samples: 375 becomes 376.
    m_filterOrder = static_cast<int>(order);
    if (m_filterOrder % 2 != 0)
        ++m_filterOrder;
    const double nyquist = 0.5 * m_fs;

    // Points above the Nyquist frequency are dropped together with their magnitudes: at 500 Hz, 0,
    // 40, 300, -1 becomes 0, 40, -1. Lists of unequal size are left alone for the size check below
    // to report.
    if (m_frequencies.size() == m_magnitudes.size() && !m_frequencies.empty()) {
        std::vector<double> f, m;
        for (size_t i = 0; i < m_frequencies.size(); ++i) {
            const bool last = i + 1 == m_frequencies.size();
            // The last point is kept whatever its value, since it is the end marker checked below.
            // A point exactly at the Nyquist frequency also stays here, and is rejected later.
            if (!last && (std::isnan(m_frequencies[i]) || m_frequencies[i] > nyquist))
                continue;
            f.push_back(m_frequencies[i]);
            m.push_back(m_magnitudes[i]);
        }
        m_frequencies = f;
        m_magnitudes = m;
    }
    if (m_delaySec < 0.5)
        return fail(QStringLiteral(": Parameter \"DelaySec\" must be at least 0.5 sec for good filter quality."));
    if (m_method < 0 || m_method > 2)
        return fail(QStringLiteral(
            ": Parameter \"Method\" must be 0 (=mkl-matrix-mult) or 1 (=mkl-vsl-conv) or 2 (=auto)."));
    if (m_frequencies.size() != m_magnitudes.size())
        return fail(QStringLiteral(
            ": Array-Parameters \"FrequPoints\" and \"Magnitudes\" must have the same element count."));
    const size_t count = m_frequencies.size();
    if (count < 2)
        return fail(QStringLiteral(": Parameters \"FrequPoints\": at least 2 frequency points must be defined."));
    if (m_frequencies.front() != 0.0 || m_frequencies.back() != -1.0)
        return fail(QStringLiteral(
            ": Parameter \"FrequPoints\": first frequncy point must be 0, last frequency point must be -1!"));
    // The loop stops before the last point, whose -1 would break the increasing order.
    for (size_t k = 1; k + 1 < count; ++k)
        if (m_frequencies[k - 1] >= m_frequencies[k])
            return fail(QStringLiteral(": Parameter \"FrequPoints\": FrequPoints must contain a strictly monotonically "
                                       "increasing sequense (except the last point, which must be always -1)!"));
    // The points increase, so testing the highest one before the end marker covers the others.
    if (m_frequencies[count - 2] >= nyquist)
        return fail(QStringLiteral(": Parameter \"FrequPoints\": all frequency points must be less then the "
                                   "Nyquist-freq = fs/2 =")
                    + QString::number(nyquist) + "Hz! (Except the last point, which must be always -1)");

    // The last entry keeps the 1.0, the Nyquist frequency, in place of the marker -1; the others
    // become fractions of it, such as 40 / 250 = 0.16.
    m_normalized.assign(count, 1.0);
    for (size_t k = 0; k + 1 < count; ++k)
        m_normalized[k] = m_frequencies[k] / nyquist;
    QString error;
    if (Fir2Common::fir2(m_filterOrder, m_normalized, m_magnitudes, m_coefficients, error) != 0)
        return fail(QStringLiteral(": init(): Fir2Common::fir2() call returned with error. Err=\"") + error + "\"");
    const int numTaps = static_cast<int>(m_coefficients.size());

    // Method 2 takes the matrix form only for cycles shorter than both the order and 512 samples:
    // 50 samples at order 1000 do, 512 samples do not.
    m_useConvolution = m_method == 1 || (m_method == 2 && !(m_spc < m_filterOrder && m_spc < 512));
    // With 1001 taps and 50 samples the window has 1051 rows for the convolution, whose row 0 is
    // not used, and 1050 for the matrix form.
    m_inputLength = m_useConvolution ? numTaps + m_spc : numTaps + m_spc - 1;
    request.lBound[0] = 1 - m_inputLength;
    request.uBound[0] = 0;
    if (Input.setTSInfo(request) != 0)
        return fail(QStringLiteral(": init(): setTSInfo() call for connector \"Input\" returned error."));
    Input.setSlidingWindow(true); // read through getDataPtr()/getReliabPtr() only
    if (Input.initialize() != 0)
        return fail(QStringLiteral(": init(): initialize() call for connector \"Input\" returned error."));
    // The delay grows by half the taps' span, in samples: 500 for 1001 taps.
    output.effDelay = output.effDelay + Rational::Rational<int>(numTaps - 1, 2);
    output.lBound[0] = 1 - m_spc;
    output.uBound[0] = 0;
    if (Output.setTSInfo(output) != 0)
        return fail(QStringLiteral(": init(): setTSInfo() call for connector \"Output\" returned error."));
    if (Output.initialize() != 0)
        return fail(QStringLiteral(": init(): initialize() call for connector \"Output\" returned error."));
    m_halfLength = numTaps / 2;

    // The convolution's output j is sum over k of h[k] x[j + numTaps - k] (window rows j + 1 ..
    // j + numTaps), the matrix product's sum over k of h[k] x[j + k]: one correlation, with the
    // taps reversed for the convolution, one row further on.
    std::vector<float> taps = m_coefficients;
    // Only the copy is reversed; coefficients() still returns the taps as designed.
    if (m_useConvolution)
        std::reverse(taps.begin(), taps.end());
    m_windowOffset = m_useConvolution ? 1 : 0;
    m_allZero = std::all_of(taps.begin(), taps.end(), [](float v) { return v == 0.0f; });
    // Cleared before the test for zero taps, so that a repeated init() keeps nothing of the
    // previous filter. With all taps 0 these stay empty, and calculate() does not touch them.
    m_kernel = flowbase::FirKernel();
    m_line.clear();
    m_zeroResponse.clear();
    m_transforms.reset();
    if (!m_allZero) {
        m_kernel.prepare(taps.data(), numTaps, m_spc);
        // calculate() overwrites only the window's part of this line, so the zeros behind it must
        // be set here.
        m_line.assign(static_cast<size_t>(m_kernel.lineSize()), 0.0f);
        // What the direct sums give for a window of zeros (a flat stretch, a stream's padding).
        m_zeroResponse.assign(static_cast<size_t>(m_spc), 0.0f);
        // Needs the prepared kernel and a line still all zero; using the same kernel makes the
        // kept outputs those a full run would give.
        m_kernel.run(m_line.data(), m_zeroResponse.data());
        // A null m_transforms is the sign for direct sums alone, so a failed prepare() has to
        // reset it.
        if (PartitionedCorrelation::pays(numTaps, m_spc)) {
            m_transforms = std::make_unique<PartitionedCorrelation>();
            if (!m_transforms->prepare(taps.data(), numTaps, m_spc, m_numChannels))
                m_transforms.reset(); // out of its range: the direct sums
        }
    }
    // Makes the first calculate() treat its window as unknown instead of as a continuation.
    m_inputRead = false;
    m_totalTime = 0.0;
    return 0;
}

// The transforms decline a channel before writing its outputs, so the direct sums can fill the
// column afterwards.
int FirDesign::calculate()
{
    // Timed only for the trace lines.
    const bool tracing = QLoggingCategory::defaultCategory()->isDebugEnabled();
    VX_TRACE().noquote() << "Module " + name + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    QElapsedTimer timer;
    if (tracing)
        timer.start();
    // The input is the window read last moved on by one cycle, only its newest rows written: what
    // the transforms made of it holds without comparing it.
    const ConnectorTSuBMfc::DataHistory history = Input.dataHistory();
    // All three conditions are needed. After a skipped cycle, for example, shifts has grown by 2
    // and the hint is false; the transforms then examine the window themselves.
    const bool movedOn = m_inputRead && history.shifts == m_inputSeen.shifts + 1
                         && history.olderWrites == m_inputSeen.olderWrites
                         && history.shiftRows == static_cast<size_t>(m_spc);
    // Replaced only after the comparison above, which needs the history of the previous call.
    m_inputSeen = history;
    m_inputRead = true;
    const float* in = Input.dataToRead();
    float* out = Output.getDataPtr();
    const int windowLength = m_spc + static_cast<int>(m_coefficients.size()) - 1;
    auto column = [&](int c) { return out + static_cast<size_t>(c) * static_cast<size_t>(m_spc); };
    // For channel 2 of a convolution with 1051 rows the window starts at 2 * 1051 + 1 = 2103.
    auto windowOf = [&](int c) {
        return in + static_cast<size_t>(c) * static_cast<size_t>(m_inputLength) + m_windowOffset;
    };
    auto direct = [&](int c) {
        if (allPositiveZeros(windowOf(c), windowLength)) {
            std::memcpy(column(c), m_zeroResponse.data(), sizeof(float) * static_cast<size_t>(m_spc));
            return;
        }
        // The kernel reads past the window, where the connector's memory goes on with other data;
        // the copy has zeros there.
        flowbase::copyFloats(windowOf(c), windowLength, m_line.data());
        m_kernel.run(m_line.data(), column(c));
    };
    int c = 0;
    // The first two channels together: the taps' spectra read once for both.
    if (!m_allZero && m_transforms && m_numChannels >= 2) {
        // Bit c of the result is set when channel c is done: 1 means that channel 1 still needs
        // the direct sums. The counter ends at 2, where the next loop goes on.
        const int done = m_transforms->runPair(windowOf(0), windowOf(1), column(0), column(1), movedOn);
        for (; c < 2; ++c)
            if ((done & (1 << c)) == 0)
                direct(c);
    }
    for (; c < m_numChannels; ++c) {
        if (m_allZero) {
            flowbase::fillWith(column(c), m_spc, 0.0f);
            continue;
        }
        if (m_transforms && m_transforms->run(c, windowOf(c), column(c), movedOn))
            continue;
        direct(c);
    }
    // Reliability is shifted, not filtered: with 1001 taps output row 0 takes input row 500.
    // Without a pointer on either side the step is skipped.
    const float* inRel = Input.getReliabPtr();
    float* outRel = Output.getReliabPtr();
    // By the C library's copy: for a cycle's few hundred bytes fewer instructions than the vector
    // loop with its element-wise tail.
    if (inRel != nullptr && outRel != nullptr)
        for (int c = 0; c < m_numChannels; ++c)
            std::memcpy(outRel + static_cast<size_t>(c) * static_cast<size_t>(m_spc),
                        inRel + static_cast<size_t>(c) * static_cast<size_t>(m_inputLength) + m_halfLength,
                        sizeof(float) * static_cast<size_t>(m_spc));

    if (!tracing)
        return 0;
    const qint64 ms = timer.elapsed();
    m_totalTime += static_cast<double>(ms);
    const double avg = m_totalTime / static_cast<double>(cylceCounter + 1);
    // Multiplied before dividing, so 1/10 sec gives 100 ms; a cycle below 1 ms gives 0, which the
    // output below guards against as a divisor.
    const int cycleMs = secondsPerCycle.numerator() * 1000 / secondsPerCycle.denominator();
    VX_TRACE().noquote() << "Module " + name + ": CALCULATE end, duration: " + QString::number(ms) + " millisec, avg="
            + QString::number(avg) + ", (=" + QString::number(cycleMs ? avg * 100 / cycleMs : 0.0) + "% real time)";
    return 0;
}

int FirDesign::cleanUp()
{
    m_frequencies.clear();
    m_magnitudes.clear();
    m_normalized.clear();
    m_coefficients.clear();
    m_kernel = flowbase::FirKernel();
    // Also gives up the channels' shares in the thread's stored segments, whose storage other
    // filters can then take over.
    m_transforms.reset();
    m_line.clear();
    m_line.shrink_to_fit();
    m_zeroResponse.clear();
    return 0;
}
