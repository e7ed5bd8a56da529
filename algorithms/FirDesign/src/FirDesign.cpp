#include <firdesign/FirDesign.h>

#include <fir2common/Fir2Common.h>
#include <mkl_orv/velk_cblas.h>

#include <QDebug>
#include <QElapsedTimer>

#include <cmath>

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

FirDesign::~FirDesign()
{
    termConvolution();
}

int FirDesign::init()
{
    const QString head = QStringLiteral("Module ") + name;
    auto fail = [&](const QString& text) {
        qCritical().noquote() << head + text;
        return -1;
    };
    m_delaySec = pDelaySec.value;
    m_frequencies = pFrequPoints.value;
    m_magnitudes = pMagnitudes.value;
    m_method = pMethod.value;

    TimeSeriesInfo<2> request = Input.getSrcTSInfo();
    TimeSeriesInfo<2> output = request;
    if (request.timeDim != 0)
        return fail(QStringLiteral(": Input connector time-dimension must be 0."));
    m_numChannels = request.extent(1);
    m_spc = request.samplesPerCycle;
    m_fs = m_spc / (static_cast<double>(secondsPerCycle.numerator()) / secondsPerCycle.denominator());
    const double order = std::floor(2.0 * m_fs * m_delaySec);
    // An order beyond an int, or a stream without samples, gives no filter.
    if (!(m_spc >= 1) || !(order < 1e7))
        return fail(QStringLiteral(": Parameter \"DelaySec\" gives no usable filter order at ") + QString::number(m_fs)
                    + " Hz.");
    m_filterOrder = static_cast<int>(order);
    if (m_filterOrder % 2 != 0)
        ++m_filterOrder;
    const double nyquist = 0.5 * m_fs;

    if (m_frequencies.size() == m_magnitudes.size() && !m_frequencies.empty()) {
        std::vector<double> f, m;
        for (size_t i = 0; i < m_frequencies.size(); ++i) {
            const bool last = i + 1 == m_frequencies.size();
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
    for (size_t k = 1; k + 1 < count; ++k)
        if (m_frequencies[k - 1] >= m_frequencies[k])
            return fail(QStringLiteral(": Parameter \"FrequPoints\": FrequPoints must contain a strictly monotonically "
                                       "increasing sequense (except the last point, which must be always -1)!"));
    if (m_frequencies[count - 2] >= nyquist)
        return fail(QStringLiteral(": Parameter \"FrequPoints\": all frequency points must be less then the "
                                   "Nyquist-freq = fs/2 =")
                    + QString::number(nyquist) + "Hz! (Except the last point, which must be always -1)");

    m_normalized.assign(count, 1.0);
    for (size_t k = 0; k + 1 < count; ++k)
        m_normalized[k] = m_frequencies[k] / nyquist;
    QString error;
    if (Fir2Common::fir2(m_filterOrder, m_normalized, m_magnitudes, m_coefficients, error) != 0)
        return fail(QStringLiteral(": init(): Fir2Common::fir2() call returned with error. Err=\"") + error + "\"");
    const int numTaps = static_cast<int>(m_coefficients.size());

    m_useConvolution = m_method == 1 || (m_method == 2 && !(m_spc < m_filterOrder && m_spc < 512));
    m_inputLength = m_useConvolution ? numTaps + m_spc : numTaps + m_spc - 1;
    request.lBound[0] = 1 - m_inputLength;
    request.uBound[0] = 0;
    if (Input.setTSInfo(request) != 0)
        return fail(QStringLiteral(": init(): setTSInfo() call for connector \"Input\" returned error."));
    if (Input.initialize() != 0)
        return fail(QStringLiteral(": init(): initialize() call for connector \"Input\" returned error."));
    output.effDelay = output.effDelay + Rational::Rational<int>(numTaps - 1, 2);
    output.lBound[0] = 1 - m_spc;
    output.uBound[0] = 0;
    if (Output.setTSInfo(output) != 0)
        return fail(QStringLiteral(": init(): setTSInfo() call for connector \"Output\" returned error."));
    if (Output.initialize() != 0)
        return fail(QStringLiteral(": init(): initialize() call for connector \"Output\" returned error."));
    m_halfLength = numTaps / 2;

    termConvolution();
    m_result.clear();
    m_toeplitz.clear();
    if (m_useConvolution) {
        m_result.assign(static_cast<size_t>(m_inputLength), 0.0f);
        if (initConvolution() != 0)
            return fail(QStringLiteral(": init(): initConvolution() failed."));
    } else {
        m_toeplitz.assign(static_cast<size_t>(m_spc) * static_cast<size_t>(m_inputLength), 0.0f);
        for (int mRow = 0; mRow < m_spc; ++mRow)
            for (int k = 0; k < numTaps; ++k)
                m_toeplitz[static_cast<size_t>(mRow) + static_cast<size_t>(mRow + k) * static_cast<size_t>(m_spc)] =
                    m_coefficients[static_cast<size_t>(k)];
    }
    m_totalTime = 0.0;
    return 0;
}

int FirDesign::initConvolution()
{
    const int numTaps = static_cast<int>(m_coefficients.size());
    int status = Velk_vslsConvNewTask1D(&m_task, VSL_CONV_MODE_DIRECT, numTaps, m_inputLength, m_inputLength);
    if (status != VSL_STATUS_OK) {
        qCritical().noquote() << "Module " + name + ": vslsConvNewTask1D failed. status=" + QString::number(status);
        return -1;
    }
    const int start = 0;
    status = Velk_vslConvSetStart(m_task, &start);
    if (status != VSL_STATUS_OK) {
        qCritical().noquote() << "Module " + name + ": vslConvSetStart failed. status=" + QString::number(status);
        return -1;
    }
    return 0;
}

int FirDesign::termConvolution()
{
    if (m_task == nullptr)
        return 0;
    const int status = Velk_vslConvDeleteTask(&m_task);
    if (status != VSL_STATUS_OK) {
        qCritical().noquote() << "Module " + name + ": vslConvDeleteTask failed. status=" + QString::number(status);
        return -1;
    }
    m_task = nullptr;
    return 0;
}

int FirDesign::calculate()
{
    const QString head = QStringLiteral("Module ") + name;
    qDebug().noquote() << head + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    QElapsedTimer timer;
    timer.start();
    const int numTaps = static_cast<int>(m_coefficients.size());
    const float* in = Input.getDataPtr();
    float* out = Output.getDataPtr();
    if (m_useConvolution) {
        for (int c = 0; c < m_numChannels; ++c) {
            const int status = Velk_vslsConvExec1D(m_task, m_coefficients.data(), 1,
                                                   in + static_cast<size_t>(c) * static_cast<size_t>(m_inputLength), 1,
                                                   m_result.data(), 1);
            if (status != VSL_STATUS_OK) {
                qCritical().noquote() << head + ": vslsConvExec1D failed. status=" + QString::number(status);
                return -1;
            }
            float* col = out + static_cast<size_t>(c) * static_cast<size_t>(m_spc);
            for (int j = 0; j < m_spc; ++j)
                col[j] = m_result[static_cast<size_t>(numTaps + j)];
        }
    } else {
        Velk_cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m_spc, m_numChannels, m_inputLength, 1.0f,
                         m_toeplitz.data(), m_spc, in, m_inputLength, 0.0f, out, m_spc);
    }
    const float* inRel = Input.getReliabPtr();
    float* outRel = Output.getReliabPtr();
    if (inRel != nullptr && outRel != nullptr)
        for (int c = 0; c < m_numChannels; ++c)
            for (int j = 0; j < m_spc; ++j)
                outRel[static_cast<size_t>(c) * static_cast<size_t>(m_spc) + static_cast<size_t>(j)] =
                    inRel[static_cast<size_t>(c) * static_cast<size_t>(m_inputLength) + static_cast<size_t>(j + m_halfLength)];

    const qint64 ms = timer.elapsed();
    m_totalTime += static_cast<double>(ms);
    const double avg = m_totalTime / static_cast<double>(cylceCounter + 1);
    const int cycleMs = secondsPerCycle.numerator() * 1000 / secondsPerCycle.denominator();
    qDebug().noquote() << head + ": CALCULATE end, duration: " + QString::number(ms) + " millisec, avg="
            + QString::number(avg) + ", (=" + QString::number(cycleMs ? avg * 100 / cycleMs : 0.0) + "% real time)";
    return 0;
}

int FirDesign::cleanUp()
{
    if (m_useConvolution && termConvolution() != 0) {
        qCritical().noquote() << "Module " + name + ": cleanUp(): Error: function termConvolution() returned with error.";
        return -1;
    }
    m_frequencies.clear();
    m_magnitudes.clear();
    m_normalized.clear();
    m_coefficients.clear();
    m_result.clear();
    m_result.shrink_to_fit();
    m_toeplitz.clear();
    m_toeplitz.shrink_to_fit();
    return 0;
}
