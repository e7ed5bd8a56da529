/*
 * Turns blocks of EEG samples into one frequency-by-time matrix per channel by feeding a
 * signal-processing engine in cycles of about 16 seconds. Initialisation loads the algorithm,
 * fixes the cycle length and derives the lead, the trail and the frequency labels that callers
 * need before they can ask for data. A run cuts its block into cycles, passes each through the
 * input connector, executes the engine and collects the wanted columns from the output connector.
 * Initialisation must have succeeded before a run, and the channel count must be the same in both.
 * A run is answered by either a result signal or an error signal.
 */
#include <spectrogramanalysis/SpectrogramAnalysis.h>

#include <algorithm/Algorithm.h>
#include <applicationpath/ApplicationPath.h>
#include <platform/Folders.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <new>

using VxRational = Rational::Rational<int>;

namespace {

const char* const kModule = "Spectrogram";

// Decimal text in the shortest form with at most six significant digits.
QString parameterText(float value)
{
    return QString::number(static_cast<double>(value), 'g', 6);
}

// Adding a half and truncating rounds to nearest for values from zero upwards, so 1601.6 becomes
// 1602. Negative values move towards zero (-1.2 gives 0) and never turn positive, which the clamp
// of the column count in doTheAnalysis() relies on.
int roundedToInt(double value)
{
    return static_cast<int>(value + 0.5);
}

// Releases the analysis permit on every way out of a run.
struct PermitGuard
{
    PermitGuard() { spectrogramAnalysisSemaphore.acquire(); }
    ~PermitGuard() { spectrogramAnalysisSemaphore.release(); }
    // A copy would release a permit that it never acquired.
    PermitGuard(const PermitGuard&) = delete;
    PermitGuard& operator=(const PermitGuard&) = delete;
};

} // namespace

// Writes one cycle into the newest rows of the connector's matrix. Row 0 stands for time index
// lBound[0] and the last row for index 0, so with lBound[0] = -9 and 4 samples per cycle the block
// goes to rows 6 to 9. With the layout set by initializeAnalysis(), lBound[0] is 1 -
// samplesPerCycle and the block covers rows 0 to samplesPerCycle - 1.
void ConnectorTSuBMfc_plus::slot_receive(Eigen::MatrixXf r_data)
{
    const TimeSeriesInfo<2>& info = getTSInfo();
    const int firstRow = 1 - info.samplesPerCycle - info.lBound[0];
    const int endRow = 1 - info.lBound[0];
    const int columns = info.uBound[1] - info.lBound[1] + 1;
    // The block must match the cycle exactly and the target must be large enough, because the copy
    // below relies on these bounds. A block that does not fit leaves data as it was.
    if (r_data.rows() != endRow - firstRow || r_data.cols() != columns || firstRow < 0
        || static_cast<int>(data.size1()) < endRow || static_cast<int>(data.size2()) < columns) {
        qCritical().noquote() << QStringLiteral("ConnectorTSuBMfc_plus::slot_receive - a block of %1 x %2 does not fit "
                                                "the cycle of %3 x %4.")
                                         .arg(r_data.rows())
                                         .arg(r_data.cols())
                                         .arg(endRow - firstRow)
                                         .arg(columns);
        return;
    }
    for (int c = 0; c < columns; ++c)
        for (int r = firstRow; r < endRow; ++r)
            data(static_cast<std::size_t>(r), static_cast<std::size_t>(c)) = r_data(r - firstRow, c);
}

SpectrogramAnalysis::SpectrogramAnalysis() : QObject(nullptr)
{
    registerCrossThreadTypes();
}

SpectrogramAnalysis::~SpectrogramAnalysis()
{
    // The engine was handed both connector pointers, so it has to exit before they are deleted.
    m_engine.exit();
    delete m_inputConnector;
    delete m_outputConnector;
}

void SpectrogramAnalysis::slot_initSpectrogramAnalysis(VxRational samplingRate, int numChannels, float f_lower,
                                                       float f_upper, float freqPerOctave, int downSampling)
{
    // The connectors are created and the algorithm is loaded once; later calls reuse them and
    // change only the parameters.
    if (!m_inputConnector && !m_outputConnector) {
        m_inputConnector = new (std::nothrow) ConnectorTSuBMfc_plus(QStringLiteral("Input"), true, false);
        m_outputConnector = new (std::nothrow) ConnectorTSVuBMdc(QStringLiteral("Output"), true, false);
        if (!m_inputConnector || !m_outputConnector) {
            qCritical().noquote() << "SpectrogramAnalysis::slot_initSpectrogramAnalysis() - allocation of Connector "
                                     "objects failed.";
            emit sig_sendErrorMsg(tr("Preparation of spectrogram algorithm connectors failed."));
            return;
        }
        if (!prepareEngine()) {
            qCritical().noquote() << "SpectrogramAnalysis::slot_initSpectrogramAnalysis() - Function prepareEngine() "
                                     "returned with error.";
            emit sig_sendErrorMsg(tr("Preparation of spectrogram analysis failed."));
            return;
        }
    }
    // Reached with a null pointer when an earlier call obtained just one of the two connectors,
    // since the block above runs only while both are null.
    if (!m_inputConnector || !m_outputConnector) {
        emit sig_sendErrorMsg(tr("Preparation of spectrogram algorithm connectors failed."));
        return;
    }
    // Unchanged parameters are answered from the stored results without restarting the engine. The
    // signal is still sent, because the caller may be waiting for it. After a failed attempt
    // m_initialized is false, so the same parameters are tried again.
    if (m_initialized && samplingRate.numerator() == m_samplingRate.numerator()
        && samplingRate.denominator() == m_samplingRate.denominator() && numChannels == m_numChannels
        && f_lower == m_fLower && f_upper == m_fUpper && freqPerOctave == m_freqPerOctave
        && downSampling == m_downSampling) {
        emit sig_sendInitResult(m_outputSamplingRate, m_freqAxis, m_leadingSamples, m_trailingSamples);
        return;
    }
    m_samplingRate = samplingRate;
    m_numChannels = numChannels;
    m_fLower = f_lower;
    m_fUpper = f_upper;
    m_freqPerOctave = freqPerOctave;
    m_downSampling = downSampling;
    m_initialized = initializeAnalysis();
    if (!m_initialized) {
        qCritical().noquote() << "SpectrogramAnalysis::slot_initSpectrogramAnalysis() - Function initializeAnalysis() "
                                 "returned with error.";
        emit sig_sendErrorMsg(tr("Initialization of spectrogram analysis failed."));
    }
}

// Reads the algorithm description, ties the connectors to the engine's input and output and loads
// the result. A description path set beforehand takes precedence over the one in the resources
// folder.
bool SpectrogramAnalysis::prepareEngine()
{
    Algorithm algorithm;
    const QString file = m_descriptionPath.isEmpty()
        ? resolveApplicationPath(QStringLiteral("/Resources/")) + QStringLiteral("spectrogram_algorithm.xml")
        : m_descriptionPath;
    if (algorithm.readFromXMLfile(file) < 0) {
        qCritical().noquote() << "SpectrogramAnalysis::prepareEngine() - Failed to read algorithm definition file.";
        return false;
    }
    // The plug-ins lie beside the program.
    m_engine.setFilePathRoot(vx::programFolder() + QLatin1Char('/'));
    m_engine.setInput(QStringLiteral("EEG"), m_inputConnector);
    m_engine.setOutput(QStringLiteral("Output"), m_outputConnector);
    s_connect output;
    output.module = QString::fromLatin1(kModule);
    output.source = QStringLiteral("Output");
    output.destination = QStringLiteral("Output");
    output.reliabilityOn = true;
    // The destination named here is the output that was registered with the engine above. The
    // connection has to be part of the algorithm before load() receives it.
    algorithm.addOutput(output);
    if (m_engine.load(algorithm) < 0) {
        qCritical().noquote() << "SpectrogramAnalysis::prepareEngine() - Failed to load algorithm.";
        return false;
    }
    return true;
}

// Restarts the engine for the current parameters and derives everything that doTheAnalysis() works
// with. The input side is described completely before the start, and the output side is read back
// after it. On success the init result is emitted from here; on failure the caller reports the
// error.
bool SpectrogramAnalysis::initializeAnalysis()
{
    // A rate of 0 gives no cycle length, and a block needs at least one channel.
    if (m_samplingRate.numerator() <= 0 || m_numChannels < 1) {
        qCritical().noquote() << QStringLiteral("SpectrogramAnalysis::initializeAnalysis() - sampling rate %1/%2 or "
                                                "channel count %3 refused.")
                                         .arg(m_samplingRate.numerator())
                                         .arg(m_samplingRate.denominator())
                                         .arg(m_numChannels);
        return false;
    }
    m_inputConnector->reset();
    m_outputConnector->reset();
    m_engine.stop();

    // The cycle is a whole number of samples, and its duration is then computed back from that
    // number so that both agree exactly. At 256 Hz this gives 4096 samples and 16 s; at 100.1 Hz
    // the 1601.6 samples become 1602 and the cycle lasts about 16.004 s.
    m_inputSamplesPerCycle = roundedToInt((VxRational(16) * m_samplingRate).toDouble());
    const VxRational secondsPerCycle = VxRational(m_inputSamplesPerCycle) / m_samplingRate;
    m_engine.setSPC(secondsPerCycle);

    TimeSeriesInfo<2> info;
    // Dimension 0 is time, counted back from the newest sample at index 0, and dimension 1 is the
    // channel. The bounds span exactly one cycle, so the input connector keeps no history.
    info.timeDim = 0;
    info.samplesPerCycle = m_inputSamplesPerCycle;
    info.lBound = {1 - m_inputSamplesPerCycle, 0};
    info.uBound = {0, m_numChannels - 1};
    info.effDelay = VxRational(1, 2);
    info.electrodeSetup.setupId = -1;
    for (int i = 0; i < m_numChannels; ++i) {
        s_ElectrodeChannel channel;
        channel.label = QStringLiteral("CH_") + QString::number(i);
        channel.reference = QStringLiteral("REF");
        channel.type = static_cast<ElecType>(0);
        info.electrodeSetup.channels.push_back(channel);
    }
    if (m_inputConnector->setTSInfo(info) != 0) {
        qCritical().noquote() << "SpectrogramAnalysis::initializeAnalysis() - TimeSeriesInfo of input connector not yet "
                                 "complete.";
        return false;
    }
    if (m_inputConnector->initialize() != 0) {
        qCritical().noquote() << "SpectrogramAnalysis::initializeAnalysis() - Failed to initialize input connector.";
        return false;
    }
    if (m_inputConnector->transmitParam() != 0) {
        qCritical().noquote() << "SpectrogramAnalysis::initializeAnalysis() - Failure in transmitParam() of input "
                                 "connector.";
        return false;
    }
    const QString module = QString::fromLatin1(kModule);
    // The values travel as text with six significant digits, so an upper limit of 53.81737 reaches
    // the module as 53.8174.
    if (m_engine.setParameter(module, QStringLiteral("MINFREQUENCY"), parameterText(m_fLower)) < 0
        || m_engine.setParameter(module, QStringLiteral("MAXFREQUENCY"), parameterText(m_fUpper)) < 0
        || m_engine.setParameter(module, QStringLiteral("FREQPEROCTAVE"), parameterText(m_freqPerOctave)) < 0
        || m_engine.setParameter(module, QStringLiteral("DOWNSAMPLING"), QString::number(m_downSampling)) < 0) {
        qCritical().noquote() << "Setting parameters failed.";
        return false;
    }
    if (m_engine.start() < 0) {
        qCritical().noquote() << "SpectrogramAnalysis::initializeAnalysis() - Initialization of engine failed.";
        return false;
    }
    if (m_outputConnector->autoInit() != 0 || m_outputConnector->initialize() != 0) {
        qCritical().noquote() << "SpectrogramAnalysis::initializeAnalysis() - Failed to initialize output connector.";
        return false;
    }
    // The number of time points and the frequencies come from the started module and are not
    // computed here. The output's channel list holds the frequencies, whose labels become the axis
    // in the order of the matrix rows.
    const TimeSeriesInfo<3>& out = m_outputConnector->getTSInfo();
    m_outputSamplesPerCycle = out.samplesPerCycle;
    m_numFrequencies = static_cast<int>(out.electrodeSetup.channels.size());
    m_freqAxis.clear();
    for (const s_ElectrodeChannel& channel : out.electrodeSetup.channels)
        m_freqAxis.append(channel.label);
    if (m_outputSamplesPerCycle < 1) {
        qCritical().noquote() << "SpectrogramAnalysis::initializeAnalysis() - the module delivers no time point per cycle.";
        return false;
    }
    m_outputSamplingRate = m_outputSamplesPerCycle / secondsPerCycle.toDouble();
    // The delay is counted in output points and converted to input samples. With 4096 samples in,
    // 1024 points out and a delay of 100.5 points, the lead is 402 samples, and the trail is the
    // same.
    const VxRational lead = out.effDelay * VxRational(m_inputSamplesPerCycle, m_outputSamplesPerCycle);
    m_leadingSamples = roundedToInt(lead.toDouble());
    m_trailingSamples = m_leadingSamples;
    // Lead and trail together, expressed in output columns, are dropped at the start of a run. In
    // the example above this is 2 * 402 * 1024 / 4096 = 201 columns.
    m_outputSkip = roundedToInt(static_cast<double>(2 * m_leadingSamples) * m_outputSamplesPerCycle
                                / m_inputSamplesPerCycle);
    m_cycleBlock.resize(m_inputSamplesPerCycle, m_numChannels);

    // One empty matrix per channel; doTheAnalysis() takes the number of result matrices from the
    // size of this list.
    m_spectrograms.clear();
    for (int c = 0; c < m_numChannels; ++c)
        m_spectrograms.append(spectrogramResultMatrix());
    // This is emitted before the caller sets m_initialized. The controller receives it in another
    // thread, and its start signal comes back through this thread's event queue, so the flag is
    // set by then.
    emit sig_sendInitResult(m_outputSamplingRate, m_freqAxis, m_leadingSamples, m_trailingSamples);
    return true;
}

void SpectrogramAnalysis::slot_startSpectrogramAnalysis(Eigen::MatrixXf inputData)
{
    bool ok = false;
    {
        // The permit covers the run and the emission of its result. It is returned at the end of
        // this scope, before a failure is reported.
        PermitGuard permit;
        m_inputData = std::move(inputData);
        ok = doTheAnalysis();
    }
    if (!ok) {
        qCritical().noquote() << "SpectrogramAnalysis::slot_startSpectrogramAnalysis() - Function doTheAnalysis() "
                                 "returned with error.";
        emit sig_sendErrorMsg(tr("An error occured during spectrogram analysis."));
    }
}

bool SpectrogramAnalysis::doTheAnalysis()
{
    if (!m_initialized) {
        qCritical().noquote() << "SpectrogramAnalysis::doTheAnalysis() - the analysis is not initialised.";
        return false;
    }
    const int N = static_cast<int>(m_inputData.rows());
    // An empty block passes this check whatever its column count and ends in matrices without
    // columns.
    if (N > 0 && m_inputData.cols() != m_numChannels) {
        qCritical().noquote() << QStringLiteral("SpectrogramAnalysis::doTheAnalysis() - a block of %1 channels for an "
                                                "analysis of %2.")
                                         .arg(m_inputData.cols())
                                         .arg(m_numChannels);
        return false;
    }
    const int S = m_inputSamplesPerCycle;
    const int T = m_outputSamplesPerCycle;
    const int F = m_numFrequencies;
    // Fewer rows than lead and trail leave no column.
    const int C = std::max(0, roundedToInt(static_cast<double>(N - m_trailingSamples - m_leadingSamples) * T / S));
    // Fresh matrices: the last result may still be shared with its receivers, and resizing
    // the shared list in place would first copy all of it.
    spectrogramResultTemplate spectrograms;
    spectrograms.reserve(m_spectrograms.size());
    for (int c = 0; c < m_spectrograms.size(); ++c)
        spectrograms.append(spectrogramResultMatrix::Zero(F, C));
    m_spectrograms = std::move(spectrograms);

    // Rounded up, so a last partial cycle is executed too.
    const int K = (N + S - 1) / S;
    // d is the result column at which the current cycle's first output point falls; it starts
    // negative because of the skipped columns.
    int d = -m_outputSkip;
    int f = 0;
    for (int k = 0; k < K && C > 0; ++k) {
        const int available = std::min(S, N - f);
        m_cycleBlock.topRows(available) = m_inputData.middleRows(f, available);
        // The block is reused between cycles, so without the zeros the tail of a short last cycle
        // would repeat samples of the cycle before.
        if (available < S)
            m_cycleBlock.bottomRows(S - available).setZero();
        m_inputConnector->slot_receive(m_cycleBlock);
        if (m_engine.execute(false) < 0) {
            qCritical().noquote() << "SpectrogramAnalysis::doTheAnalysis() - Engine execute failed.";
            return false;
        }
        // Columns t to v of the result take points w to u of the cycle, ends excluded, and both
        // ranges have the same length. Continuing the example, a 20 s window has 5120 + 804 = 5924
        // rows, two cycles and 1280 columns. The first cycle has d = -201 and fills columns 0 to
        // 822 from points 201 to 1023; the second has d = 823 and fills columns 823 to 1279 from
        // points 0 to 456.
        const int t = std::max(d, 0);
        const int v = std::min(C, d + T);
        const int w = std::max(-d, 0);
        const int u = d + T > C ? C - d : T;
        // False for a cycle that lies wholly in the skipped part or wholly behind the last column.
        if (u > w) {
            // A channel for which the output holds no matrix keeps its zeros.
            for (int c = 0; c < m_numChannels && c < static_cast<int>(m_outputConnector->data.size()); ++c) {
                const auto& cycle = m_outputConnector->data[static_cast<std::size_t>(c)];
                spectrogramResultMatrix& result = m_spectrograms[c];
                for (int r = 0; r < F; ++r)
                    for (int i = 0; i < v - t; ++i)
                        result(r, t + i) = cycle(static_cast<std::size_t>(r), static_cast<std::size_t>(w + i));
            }
        }
        f += S;
        d += T;
    }
    emit sig_sendAnalysisResult(m_spectrograms);
    return true;
}
