/*
 * Carries a spectrogram request from the page through data loading, montage and analysis and back
 * as a filled container. Opening a patient fetches the recording's rate and channels, derives the
 * montage matrix and initialises the analysis, which replies with lead and trail. A window request
 * is widened by these, sent to the provider, multiplied by the montage and passed to the analysis
 * thread. The first entry of m_pendingRequests is the request being served, and later entries wait
 * behind it. Success and failure both end in serveNextRequest(), which frees the list for the next
 * request.
 */
#include <spectrogramanalysis/VireonixSpectrogramController.h>

#include <applicationpath/ApplicationPath.h>
#include <applicationlogger/Singleton.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <montage/MontageDerivation.h>
#include <montagecommon/MontageReader.h>

#include <QDebug>

using boost::posix_time::ptime;
using VxRational = Rational::Rational<int>;

namespace {

// The analysis' fixed parameters: 0.5 Hz raised by 6.75 octaves, 8 rows per octave, decimation 4.
constexpr float kLowestFrequency = 0.5f;
constexpr float kHighestFrequency = 53.81737f;
constexpr float kFrequenciesPerOctave = 8.0f;
constexpr int kDownSampling = 4;

} // namespace

VireonixSpectrogramController::VireonixSpectrogramController() : QObject(nullptr)
{
    registerCrossThreadTypes();
    m_analysisThread = new QThread(this);
    // Created without a parent, because Qt does not move an object that has a parent to another
    // thread.
    m_spectrogramAnalysis = new SpectrogramAnalysis();
}

VireonixSpectrogramController::~VireonixSpectrogramController()
{
    // quit() ends only the event loop, so an analysis already running finishes first and wait()
    // blocks until then.
    m_analysisThread->quit();
    m_analysisThread->wait();
    // The thread has ended: the analysis is deleted here, and its destroyed() schedules the
    // thread object's deletion, which the controller's children end anyway.
    disconnect(m_spectrogramAnalysis, &QObject::destroyed, m_analysisThread, &QObject::deleteLater);
    delete m_spectrogramAnalysis;
    m_spectrogramAnalysis = nullptr;
}

bool VireonixSpectrogramController::initialize(DBPatientsWatcher* watcher, const DBConnectionArgs& args)
{
    m_patientsWatcher = watcher;
    m_dbConnectionArgs = args;
    // The analysis thread is started only when the provider could be connected.
    return connectEEGProvider() && connectSpectrogramAnalysis();
}

bool VireonixSpectrogramController::connectEEGProvider()
{
    // The provider is a shared instance whose signals reach every connected receiver, so the
    // receiving slots compare the plot id with kPlotId.
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    bool ok = static_cast<bool>(connect(this, &VireonixSpectrogramController::sig_getEEGData, &provider,
                                        &EEGViewerProvider::slot_getData, Qt::QueuedConnection));
    ok = ok
        && static_cast<bool>(connect(&provider, &EEGViewerProvider::sig_sendInitialData, this,
                                     &VireonixSpectrogramController::slot_sendInitialEEGData,
                                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection)));
    ok = ok
        && static_cast<bool>(connect(&provider, &EEGViewerProvider::sig_sendData, this,
                                     &VireonixSpectrogramController::slot_sendEEGData,
                                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection)));
    ok = ok
        && static_cast<bool>(connect(&provider, &EEGViewerProvider::sig_sendError, this,
                                     &VireonixSpectrogramController::slot_providerError,
                                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection)));
    if (!ok)
        qCritical().noquote() << "VireonixSpectrogramController::connectEEGProvider - not able to connect the EEG "
                                 "provider to the controller.";
    return ok;
}

bool VireonixSpectrogramController::connectSpectrogramAnalysis()
{
    // The analysis is moved only after all its connections succeeded, so its thread tells whether
    // this work has already been done.
    if (m_spectrogramAnalysis->thread() == m_analysisThread)
        return true;
    SpectrogramAnalysis* a = m_spectrogramAnalysis;
    bool ok = static_cast<bool>(connect(a, &QObject::destroyed, m_analysisThread, &QObject::deleteLater));
    // The connection type is left automatic and is decided at each emission. Once the analysis
    // lives in its own thread, calls in both directions are queued.
    ok = ok && static_cast<bool>(connect(this, &VireonixSpectrogramController::sig_initSAAnalysis, a,
                                         &SpectrogramAnalysis::slot_initSpectrogramAnalysis));
    ok = ok && static_cast<bool>(connect(this, &VireonixSpectrogramController::sig_startAnalysis, a,
                                         &SpectrogramAnalysis::slot_startSpectrogramAnalysis));
    ok = ok && static_cast<bool>(connect(a, &SpectrogramAnalysis::sig_sendInitResult, this,
                                         &VireonixSpectrogramController::slot_getInitSAResult));
    ok = ok && static_cast<bool>(connect(a, &SpectrogramAnalysis::sig_sendAnalysisResult, this,
                                         &VireonixSpectrogramController::slot_getSAAnalysisResult));
    ok = ok && static_cast<bool>(connect(a, &SpectrogramAnalysis::sig_sendErrorMsg, this,
                                         &VireonixSpectrogramController::slot_analysisError));
    if (!ok) {
        qCritical().noquote() << "VireonixSpectrogramController::connectSpectrogramAnalysis - not able to connect the "
                                 "Spectrogram Analysis module to the controller.";
        return false;
    }
    a->moveToThread(m_analysisThread);
    m_analysisThread->setObjectName(QStringLiteral("SpectrogramAnalysis"));
    m_analysisThread->start(QThread::InheritPriority);
    return true;
}

// Asks the provider for the recording's initial data. Files, connection arguments and watcher must
// have been set before. Montage NONE and downsampling factor 1 are requested because the montage
// matrix is applied here, to the recorded channels.
void VireonixSpectrogramController::slot_handleNewPatientSpectrogramRequest(int patientId)
{
    m_patientId = patientId;
    m_viewerParams.files = m_filesToOpen;
    m_viewerParams.isInitialized = false;
    m_viewerParams.filterSettings = QStringLiteral("notch_raw,lowpass_None,highpass_None");
    m_viewerParams.montageName = QStringLiteral("NONE");
    m_viewerParams.downSamplingFactor = QStringLiteral("1");
    m_viewerParams.processingOptions = QStringLiteral("off,no");
    m_viewerParams.startTime = ptime(boost::posix_time::not_a_date_time);
    m_viewerParams.numberOfSamples = -1;
    m_viewerParams.dbConnectionArgs = m_dbConnectionArgs;
    m_viewerParams.patientID = patientId;
    m_viewerParams.patientsWatcher = m_patientsWatcher;
    // Set before the signal, so that a window request arriving in the meantime waits for the
    // initialisation.
    m_initialDataPending = true;
    emit sig_getEEGData(m_viewerParams, kPlotId);
}

// Only the rate and the channel setup are used; the samples themselves are not needed for the
// initialisation.
void VireonixSpectrogramController::slot_sendInitialEEGData(ublas_matrix_fc, VxRational sps,
                                                            s_channelSetup channelSetup, std::vector<ElecType>, ptime,
                                                            ptime, FileMontagesMap, qulonglong plotID)
{
    if (plotID != kPlotId)
        return;
    m_initialDataPending = false;
    m_samplingRate = sps.toDouble();
    m_exactSamplingRate = sps;
    m_channelSetup = channelSetup;
    if (!initializeMontage()) {
        qCritical().noquote() << "VireonixSpectrogramController::slot_sendInitialData - not initialize the montage.";
        emit sig_sendSpectrogramAnalysisErrorMsg(tr("The montage of the spectrogram could not be set up."));
        return;
    }
    m_analysisInitRequested = true;
    // The analysis sees the data after the montage, so its channel count is the number of matrix
    // columns. The matrix rows stand for the recorded channels.
    emit sig_initSAAnalysis(sps, static_cast<int>(m_montageMatrix.cols()), kLowestFrequency, kHighestFrequency,
                            kFrequenciesPerOctave, kDownSampling);
    emit sig_patientInitCompleted(m_montageChannels);
    emit sig_openPatientCompleted();
}

// Derives output labels and matrix from the recorded channels and the montage chosen by name. It
// reads the montages anew on each call and needs the channel setup from the initial data.
bool VireonixSpectrogramController::initializeMontage()
{
    m_montageChannels.clear();
    if (m_channelSetup.groups.size() != 1) {
        qCritical().noquote() << "VireonixSpectrogramController::initializeMontage() - the montage on the data does not "
                                 "correspond to raw data.";
        return false;
    }
    MontageReader reader;
    reader.connectionArgs = m_dbConnectionArgs;
    reader.connectionNamePrefix = QStringLiteral("SpectrogramController");
    if (!reader.readMontages(true)) {
        qCritical().noquote() << "VireonixSpectrogramController::initializeMontage() - not able to read montages.";
        return false;
    }
    // Without a chosen name the montage listed directly after "Recorded" is taken: from the names
    // "Recorded", "A", "B" this is "A". The name stays empty when "Recorded" is absent or last.
    if (m_montageName.isEmpty()) {
        const QStringList names = reader.getMontageNames();
        const int recorded = names.indexOf(QStringLiteral("Recorded"));
        if (recorded >= 0 && recorded + 1 < names.size())
            m_montageName = names.at(recorded + 1);
    }
    const auto stored = reader.montages.find(m_montageName);
    // A name that is not among the stored montages goes to deriveMontage() with an empty
    // description, and that function decides whether it can be derived.
    const QString description = stored != reader.montages.end() ? stored->second.xml : QString();
    s_derivedMontage derived;
    QString error;
    if (!deriveMontage(m_channelSetup.groups.front().channels, m_montageName, description,
                       resolveApplicationPath(QStringLiteral("/Resources/")), derived, error)) {
        qCritical().noquote() << "VireonixSpectrogramController::initializeMontage() - " + error;
        return false;
    }
    m_montageChannels = std::move(derived.labels);
    m_montageMatrix = std::move(derived.matrix);
    return true;
}

void VireonixSpectrogramController::slot_handleSpectrogramRequest(ptime beginTime, ptime endTime)
{
    // The request stays in the list while it is served, which makes later ones wait. If A is being
    // served and B and C arrive, C follows A and B is dropped.
    m_pendingRequests.emplace_back(beginTime, endTime);
    if (m_pendingRequests.size() > 1)
        return;
    if (!m_initResultReceived) {
        emit sig_saInitIncomplete();
        // Lead and trail come with the initialisation result (after the recording's initial
        // data): the request waits for it, or its columns would be shifted by the lead and cut
        // by lead and trail.
        if (m_analysisInitRequested || m_initialDataPending) {
            // slot_getInitSAResult() picks the request up again. It remains in the list, so
            // requests arriving until then queue behind it and the newest one is served.
            m_waitingForInitResult = true;
            return;
        }
    }
    // The first request always comes through here, since opening a patient does not set
    // m_currentMontageName. If the parameters have not changed, the analysis just repeats its
    // stored init result. After a change of montage the init signal is queued ahead of the data,
    // so the analysis has the new channel count before the block arrives.
    if (m_currentMontageName != m_montageName || m_currentMontageName.isEmpty()) {
        if (!initializeMontage()) {
            qCritical().noquote() << "VireonixSpectrogramController::slot_sendInitialData - not initialize the montage.";
            failRequest(tr("The montage of the spectrogram could not be set up."));
            return;
        }
        m_currentMontageName = m_montageName;
        // The exact rate: a whole-hertz rate misplaces every column in time and frequency.
        emit sig_initSAAnalysis(m_exactSamplingRate, static_cast<int>(m_montageMatrix.cols()), kLowestFrequency,
                                kHighestFrequency, kFrequenciesPerOctave, kDownSampling);
        emit sig_patientInitCompleted(m_montageChannels);
    }
    m_currentMontageName = m_montageName;
    // The analysis result carries no times, so the window is remembered here for labelling it.
    // This works because a second request never gets this far while one is being served.
    m_requestBegin = beginTime;
    m_requestEnd = endTime;

    // The rate is the divisor in the lead computation below.
    if (m_samplingRate <= 0.0) {
        failRequest(tr("The recording of the spectrogram has no sampling rate."));
        return;
    }
    if (!beginTime.is_special()) {
        // The data must start earlier by the lead, in whole milliseconds: 402 samples at 256 Hz
        // are 1570.3 ms and become 1570.
        const qint64 leadMs = static_cast<qint64>(m_leadingSamples * 1000.0 / m_samplingRate);
        m_viewerParams.startTime = beginTime - boost::posix_time::milliseconds(leadMs);
    } else {
        m_viewerParams.startTime = beginTime;
    }
    m_viewerParams.isInitialized = true;
    // A window with a special begin or end has length 0, so only lead and trail are requested and
    // the result has no columns.
    qint64 windowMs = 0;
    if (!beginTime.is_special() && !endTime.is_special())
        windowMs = (endTime - beginTime).total_milliseconds();
    // With a lead and trail of 402 samples each, a 10 s window at 256 Hz needs 804 + 2560 = 3364
    // samples.
    m_viewerParams.numberOfSamples = m_leadingSamples + m_trailingSamples
        + static_cast<qint32>(static_cast<double>(windowMs) * m_samplingRate / 1000.0);
    emit sig_getEEGData(m_viewerParams, kPlotId);
}

// Applies the montage to the loaded samples and starts the analysis. Data that arrive when no
// request is listed are dropped.
void VireonixSpectrogramController::slot_sendEEGData(ublas_matrix_fc data, s_channelSetup, std::vector<ElecType>,
                                                     qulonglong plotID)
{
    if (plotID != kPlotId || m_pendingRequests.empty())
        return;
    const auto rows = static_cast<Eigen::Index>(data.size1());
    const auto cols = static_cast<Eigen::Index>(data.size2());
    // The product below needs as many data columns as the matrix has rows. An empty montage would
    // leave nothing to analyse.
    if (cols != m_montageMatrix.rows() || m_montageMatrix.cols() == 0) {
        qCritical().noquote() << QStringLiteral("VireonixSpectrogramController::slot_sendEEGData - a block of %1 "
                                                "channels does not fit the montage of %2 recorded channels.")
                                         .arg(cols)
                                         .arg(m_montageMatrix.rows());
        failRequest(tr("The EEG data do not fit the montage of the spectrogram."));
        return;
    }
    // The map reads the samples in place, one whole channel after the other, which is Eigen's
    // default column order. An empty block is left out because it has no first element whose
    // address could be taken.
    Eigen::MatrixXf block(rows, cols);
    if (rows > 0 && cols > 0)
        block = Eigen::Map<const Eigen::MatrixXf>(&data.data()[0], rows, cols);
    // Rows stay time points and the columns become montage channels: 3364 x 21 times 21 x 18 gives
    // 3364 x 18.
    emit sig_startAnalysis(block * m_montageMatrix);
}

void VireonixSpectrogramController::slot_getInitSAResult(double outputSamplingRate, QStringList freqAxis,
                                                         int leadingSamples, int trailingSamples)
{
    m_outputSamplingRate = outputSamplingRate;
    m_freqAxis = std::move(freqAxis);
    m_leadingSamples = leadingSamples;
    m_trailingSamples = trailingSamples;
    // Set before the waiting request is served, which would otherwise start waiting again.
    m_initResultReceived = true;
    if (m_waitingForInitResult) {
        m_waitingForInitResult = false;
        // The waiting request has not been served yet. serveNextRequest() would take a single
        // entry for a finished one and discard it.
        serveNewestRequest();
    }
}

void VireonixSpectrogramController::slot_getSAAnalysisResult(spectrogramResultTemplate spectrograms)
{
    VireonixSpectrogramContainer container(m_patientId, m_outputSamplingRate, m_freqAxis, m_montageChannels);
    container.setSpectrograms(m_requestBegin, m_requestEnd, std::move(spectrograms));
    // The container is a local object passed by reference, so receivers must be called directly
    // and copy what they want to keep. It is sent before the next request is served, because that
    // overwrites the remembered window.
    emit sig_sendSpectrogramData(container);
    serveNextRequest();
}

void VireonixSpectrogramController::slot_providerError(int errorVal, qulonglong plotID, QString errorMsg)
{
    if (plotID != kPlotId)
        return;
    qCritical().noquote() << QStringLiteral("VireonixSpectrogramController::slot_providerError - the EEG provider "
                                            "reported error %1: %2")
                                     .arg(errorVal)
                                     .arg(errorMsg);
    // The failure may concern the initial data, which then will not come; later requests must not
    // wait for them.
    m_initialDataPending = false;
    failRequest(errorMsg.isEmpty() ? tr("The EEG data of the spectrogram could not be read.") : errorMsg);
}

void VireonixSpectrogramController::slot_analysisError(QString errorMsg)
{
    failRequest(errorMsg);
}

// The message goes out before the next request starts, so that request's own signals follow it.
void VireonixSpectrogramController::failRequest(const QString& errorMsg)
{
    emit sig_sendSpectrogramAnalysisErrorMsg(errorMsg);
    serveNextRequest();
}

void VireonixSpectrogramController::serveNextRequest()
{
    // Cleared so that a late init result does not serve a request that has already ended. It has
    // to happen first, as the request served next may set the flag again.
    m_waitingForInitResult = false;
    // The first entry is the request that just ended, so only a second one means that something is
    // waiting.
    if (m_pendingRequests.size() >= 2)
        serveNewestRequest();
    else
        m_pendingRequests.clear();
}

void VireonixSpectrogramController::serveNewestRequest()
{
    if (m_pendingRequests.empty())
        return;
    const auto newest = m_pendingRequests.back();
    // The newest entry is copied first, and the list is emptied so that the handler finds its
    // request alone there and does not treat it as waiting. If that request fails at once,
    // serveNextRequest() sees a single entry and clears it, which ends the nested calls.
    m_pendingRequests.clear();
    slot_handleSpectrogramRequest(newest.first, newest.second);
}
