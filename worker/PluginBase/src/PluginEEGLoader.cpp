#include <pluginbase/PluginEEGLoader.h>

#include <eegloader/SamplePosition.h>
#include <eegviewerprovider/EEGViewerProvider.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <limits>
#include <new>

namespace {

using boost::posix_time::ptime;

EEGViewerProvider& provider()
{
    return Singleton<EEGViewerProvider>::instance();
}

// "yyyy-mm-dd hh:mm:ss.ffffff" (ISO text with a blank for "T" and "." for ",").
QString timeText(const ptime& t)
{
    if (t.is_special())
        return QString::fromStdString(boost::posix_time::to_simple_string(t));
    const auto tod = t.time_of_day();
    return QString::fromStdString(boost::gregorian::to_iso_extended_string(t.date()))
           + QStringLiteral(" %1:%2:%3.%4")
                 .arg(tod.hours(), 2, 10, QLatin1Char('0'))
                 .arg(tod.minutes(), 2, 10, QLatin1Char('0'))
                 .arg(tod.seconds(), 2, 10, QLatin1Char('0'))
                 .arg(qint64(tod.total_microseconds() % 1000000), 6, 10, QLatin1Char('0'));
}

// A time's tick value: not-a-date-time and +infinity count as later than every time.
qint64 ticks(const ptime& t)
{
    if (t.is_pos_infinity())
        return std::numeric_limits<qint64>::max();
    if (t.is_not_a_date_time())
        return std::numeric_limits<qint64>::max() - 1;
    if (t.is_neg_infinity())
        return std::numeric_limits<qint64>::min();
    static const ptime epoch(boost::gregorian::date(1400, 1, 1));
    return (t - epoch).total_microseconds();
}

} // namespace

PluginEEGLoader::PluginEEGLoader()
{
    requestParams.pluginType = s_viewerparams::SeizureAnalysis;
    requestParams.numberOfSamples = -1;
}

PluginEEGLoader::~PluginEEGLoader()
{
    if (providerThread) {
        // The provider's loader (with its database connection and timer) ends in the provider's
        // thread, and the provider comes back to this one, before that thread stops: the
        // process-wide provider outlives it.
        if (providerThread->isRunning()) {
            EEGViewerProvider& p = provider();
            QThread* home = thread();
            QMetaObject::invokeMethod(
                &p,
                [&p, home] {
                    p.clear();
                    p.moveToThread(home);
                },
                Qt::BlockingQueuedConnection);
        }
        providerThread->exit(0);
        providerThread->wait();
        delete providerThread;
        providerThread = nullptr;
    }
}

bool PluginEEGLoader::init()
{
    registerViewerMetaTypes();
    providerThread = new (std::nothrow) QThread();
    if (!providerThread) {
        qCritical() << "unknownError: PluginEEGLoader::init() - not able to allocate object.";
        return false;
    }
    EEGViewerProvider& p = provider();
    p.moveToThread(providerThread);
    if (!connect(&p, SIGNAL(destroyed()), providerThread, SLOT(deleteLater()))) {
        qCritical() << "unknownError: PluginEEGLoader::init() - not able to connect slot finished of dataProvider thread.";
        return false;
    }
    providerThread->setObjectName(QStringLiteral("DataProvider"));
    providerThread->start(QThread::InheritPriority);

    const Qt::ConnectionType q = Qt::QueuedConnection;
    bool ok = true;
    ok &= bool(connect(&p, SIGNAL(sig_resetFinished(quint64)), this, SLOT(slot_resetFinished(quint64)), q));
    ok &= bool(connect(&p,
                       SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup,
                                                  std::vector<ElecType>, boost::posix_time::ptime,
                                                  boost::posix_time::ptime, FileMontagesMap, quint64)),
                       this,
                       SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup,
                                                 std::vector<ElecType>, boost::posix_time::ptime,
                                                 boost::posix_time::ptime, FileMontagesMap, quint64)),
                       q));
    ok &= bool(connect(&p, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                       this, SLOT(slot_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                       q));
    ok &= bool(connect(&p, SIGNAL(sig_sendError(int, quint64, QString)), this,
                       SLOT(slot_sendError(int, quint64, QString)), q));
    ok &= bool(connect(this, SIGNAL(sig_reset(quint64)), &p, SLOT(slot_reset(quint64)), q));
    ok &= bool(connect(this, SIGNAL(sig_getData(s_viewerparams, quint64)), &p,
                       SLOT(slot_getData(s_viewerparams, quint64)), q));
    if (!ok) {
        qCritical() << "unknownError: PluginEEGLoader::init() - not all signal / slot connections between "
                       "EEGViewerProvider and PluginEEGLoader successful.";
        return false;
    }
    return true;
}

bool PluginEEGLoader::reset()
{
    emit sig_reset(0);
    files.clear();
    analysisBegin = ptime(boost::posix_time::not_a_date_time);
    analysisEnd = ptime(boost::posix_time::not_a_date_time);
    blockDuration = boost::posix_time::seconds(10);
    endTolerance = boost::posix_time::seconds(0);
    return true;
}

void PluginEEGLoader::setDatabaseParameters(const DBConnectionArgs& connection, int sessionID, int patientID)
{
    requestParams.dbConnectionArgs = connection;
    requestParams.sessionID = sessionID;
    requestParams.patientID = patientID;
}

void PluginEEGLoader::setMaximumRecordingLength(const boost::posix_time::time_duration& length)
{
    provider().setMaximumRecordingLength(length);
}

void PluginEEGLoader::getFilesOfSampleRange(quint64 firstSample, quint64 lastSample, QStringList& first,
                                            QStringList& second)
{
    provider().getFilesOfSampleRange(firstSample, lastSample, first, second);
}

bool PluginEEGLoader::initializeDataSet()
{
    clearAhead();
    requestParams.numberOfSamples = -1;
    requestParams.isInitialized = false;
    requestParams.startTime = ptime(boost::posix_time::not_a_date_time);
    blocksBegin = ptime(boost::posix_time::not_a_date_time);
    samplesPassed = 0;
    requestParams.files = files;
    requestParams.pluginType = s_viewerparams::SeizureAnalysis;

    QMap<QString, QStringList> byFolder;
    for (const QString& file : qAsConst(files)) {
        const QFileInfo info(file);
        byFolder[info.path()].append(info.fileName());
    }

    // A file counts as found when its folder lists it, whatever the order of the list.
    QStringList found;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const QDir folder(it.key());
        if (!folder.exists()) {
            qCritical().noquote() << "fileReadingError: PluginEEGLoader::initializeDataSet() - can't find the directory: "
                                         + it.key();
            return false;
        }
        const QStringList listing = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        const QSet<QString> present(listing.cbegin(), listing.cend());
        for (const QString& name : it.value()) {
            const QString path = folder.filePath(name);
            if (!present.contains(name)) {
                qCritical().noquote() << "fileReadingError: PluginEEGLoader::initializeDataSet() - can't find the file: "
                                             + path;
                return false;
            }
            found.append(path);
        }
    }

    qint64 bytes = 0;
    for (const QString& path : qAsConst(found))
        bytes += path.toUtf8().size() + 2;
    const qint64 limit = 100000;
    if (bytes <= limit) {
        qInfo().noquote() << "PluginEEGLoader::initializeDataSet - dataset is initialized with file list: "
                                 + found.join(QStringLiteral("; "));
    } else {
        const QString folders = QStringList(byFolder.keys()).join(QStringLiteral("; "));
        const qint64 chunks = (bytes + limit - 1) / limit;
        const int perChunk = std::max(1, int(found.size() / chunks));
        auto logChunk = [&folders](const QStringList& names) {
            qInfo().noquote() << QStringLiteral("PluginEEGLoader::initializeDataSet - dataset is initialized in "
                                                "directories %1 with file list: %2")
                                     .arg(folders, names.join(QStringLiteral("; ")));
        };
        QStringList names;
        for (const QString& path : qAsConst(found)) {
            names.append(QFileInfo(path).fileName());
            if (names.size() == perChunk) {
                logChunk(names);
                names.clear();
            }
        }
        logChunk(names);
    }

    emit sig_getData(requestParams, 0);
    return true;
}

int PluginEEGLoader::loadNextDataChunk()
{
    if (!dataSetInitialised) {
        if (blockRequestPending) {
            qCritical() << "unknownError: PluginEEGLoader::loadNextDataChunk() - Function was called on "
                           "uninitialized EEG data set.";
            return -1;
        }
        blockRequestPending = true;
        return 0;
    }
    bool finished = false;
    if (readsAhead()) {
        if (!unacknowledgedEnds.empty())
            unacknowledgedEnds.pop_front();
        if (errorHeld) {
            // Nothing more is asked for; the failure comes once its block is next.
            if (unacknowledgedEnds.empty()) {
                errorHeld = false;
                emit sig_sendError(heldError);
            }
            return 0;
        }
        requestAhead();
        finished = requestsOnTheirWay == 0 && unacknowledgedEnds.empty();
    } else {
        finished = ticks(dataEnd + endTolerance) < ticks(requestParams.startTime);
    }
    if (finished) {
        qInfo().noquote() << "PluginEEGLoader::loadNextDataChunk - the analysis has been finished because we are "
                             "at the end of available data. params.requestedDataBegin = "
                                 + timeText(requestParams.startTime);
        return 1;
    }
    if (!readsAhead()) {
        s_viewerparams params = requestParams;
        params.numberOfSamples = samplesFrom(params.startTime);
        emit sig_getData(params, 0);
    }
    return 0;
}

bool PluginEEGLoader::readsAhead() const
{
    return blocksAhead > 0 && samplingRateRational.numerator() > 0 && samplingRateRational.denominator() > 0
        && !blocksBegin.is_special() && requestParams.numberOfSamples > 0;
}

boost::posix_time::ptime PluginEEGLoader::blockBegin(qint64 samples) const
{
    const Rational::Rational<int> secondsPerSample(samplingRateRational.denominator(), samplingRateRational.numerator());
    return blocksBegin + eegloader::sampleOffset(samples, secondsPerSample);
}

int PluginEEGLoader::samplesFrom(const boost::posix_time::ptime& start) const
{
    const qint64 n = requestParams.numberOfSamples;
    if (n <= 0 || samplingRateRational.numerator() <= 0 || dataSetBegin.is_special() || start.is_special())
        return int(n);
    const Rational::Rational<int> secondsPerSample(samplingRateRational.denominator(), samplingRateRational.numerator());
    const qint64 at = eegloader::nearestSample(start - dataSetBegin, secondsPerSample);
    return int(n - ((at % n) + n) % n);
}

void PluginEEGLoader::requestAhead()
{
    while (requestsOnTheirWay + qint64(unacknowledgedEnds.size()) < 1 + qint64(blocksAhead)) {
        s_viewerparams params = requestParams;
        params.startTime = blockBegin(samplesRequested);
        if (ticks(dataEnd + endTolerance) < ticks(params.startTime))
            return;
        params.numberOfSamples = samplesFrom(params.startTime);
        emit sig_getData(params, 0);
        samplesRequested += params.numberOfSamples;
        ++requestsOnTheirWay;
    }
}

void PluginEEGLoader::clearAhead()
{
    errorHeld = false;
    heldError.clear();
    samplesRequested = 0;
    requestsOnTheirWay = 0;
    unacknowledgedEnds.clear();
}

boost::posix_time::ptime PluginEEGLoader::acknowledgedEnd() const
{
    return readsAhead() && !unacknowledgedEnds.empty() ? unacknowledgedEnds.front() : requestParams.startTime;
}

void PluginEEGLoader::slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int> sps, s_channelSetup setup,
                                           std::vector<ElecType>, boost::posix_time::ptime startTime,
                                           boost::posix_time::ptime endTime, FileMontagesMap, quint64 plotID)
{
    if (plotID != 0)
        return;
    samplingRateRational = sps;
    samplingRate = sps.toDouble();
    dataSetBegin = startTime;
    channelSetup = setup;
    dataEnd = analysisEnd.is_not_a_date_time() ? endTime : analysisEnd;
    qInfo().noquote() << "PluginEEGLoader::slot_sendInitialData - dataSetBeginTime = " + timeText(startTime)
                             + "; dataSetEndTime = " + timeText(endTime);

    const qint64 seconds = blockDuration.total_seconds();
    requestParams.numberOfSamples =
        sps.denominator() > 0 ? int(seconds * qint64(sps.numerator()) / qint64(sps.denominator())) : 0;
    requestParams.startTime = analysisBegin.is_not_a_date_time() ? dataSetBegin : analysisBegin;
    if (!analysisBegin.is_special() && !dataSetBegin.is_special() && analysisBeginRate.numerator() > 0
        && analysisBeginRate.denominator() > 0 && sps.numerator() > 0 && sps.denominator() > 0
        && !(analysisBeginRate == sps)) {
        const qint64 sample = eegloader::nearestSample(
            analysisBegin - dataSetBegin,
            Rational::Rational<int>(analysisBeginRate.denominator(), analysisBeginRate.numerator()));
        requestParams.startTime =
            dataSetBegin + eegloader::sampleOffset(sample, Rational::Rational<int>(sps.denominator(), sps.numerator()));
    }
    blocksBegin = requestParams.startTime;
    samplesPassed = 0;
    clearAhead();
    qInfo().noquote() << "PluginEEGLoader::slot_sendInitialData - requestedDataBegin = "
                             + timeText(requestParams.startTime);
    dataSetInitialised = true;
    requestParams.isInitialized = true;

    if (blockRequestPending) {
        const int result = loadNextDataChunk();
        if (result < 0) {
            emit sig_sendError(
                QStringLiteral("fileReadingError: PluginEEGLoader::slot_sendInitialData - Loading of EEG data failed."));
        } else if (result == 1) {
            emit sig_requestPluginExit();
            qInfo() << "PluginEEGLoader::slot_sendInitialData - request plugin exit.";
        }
    }
}

void PluginEEGLoader::slot_sendData(const ublas_matrix_fc& data, const s_channelSetup&, const std::vector<ElecType>&,
                                    quint64 plotID)
{
    if (plotID != 0)
        return;
    // The begin moves by whole blocks from the first block's begin, on the exact time of the
    // samples passed: truncated time steps would add up and shift later blocks.
    if (samplingRateRational.numerator() > 0 && !blocksBegin.is_special()) {
        samplesPassed += samplesFrom(requestParams.startTime);
        const Rational::Rational<int> secondsPerSample(samplingRateRational.denominator(),
                                                       samplingRateRational.numerator());
        requestParams.startTime = blocksBegin + eegloader::sampleOffset(samplesPassed, secondsPerSample);
    }
    if (readsAhead()) {
        if (requestsOnTheirWay > 0)
            --requestsOnTheirWay;
        if (errorHeld)
            return; // a block after the failed one: never asked for without reading ahead
        unacknowledgedEnds.push_back(requestParams.startTime);
    }
    const int samples = int(data.size1());
    const int channels = int(data.size2());
    QByteArray bytes;
    if (samples > 0 && channels > 0)
        bytes = QByteArray(reinterpret_cast<const char*>(&data.data()[0]),
                           int(size_t(samples) * size_t(channels) * sizeof(float)));
    emit sig_dataToPlugin(samples, channels, bytes);
}

void PluginEEGLoader::slot_sendError(int errorVal, quint64 plotID, QString errorMsg)
{
    if (plotID != 0)
        return;
    if (errorVal < 800) {
        // Some failures come without a text: the code then names them.
        passError(errorMsg.isEmpty() ? QStringLiteral("fileReadingError: PluginEEGLoader::slot_sendError - the data "
                                                      "provider reported error %1.")
                                           .arg(errorVal)
                                     : errorMsg);
    } else if (errorVal == EEGViewerProvider::ErrorForUser || errorVal == EEGViewerProvider::ErrorTooLong) {
        // No data follow these: the worker would wait for ever.
        passError(QStringLiteral("fileReadingError: ") + errorMsg);
    } else {
        qWarning().noquote() << QStringLiteral("PluginEEGLoader::slot_sendError - notice %1 of the data provider: ")
                                        .arg(errorVal)
                                    + errorMsg;
    }
}

void PluginEEGLoader::passError(const QString& text)
{
    // A failure of a block read ahead waits for the blocks before it: they are calculated and
    // acknowledged first, as without reading ahead.
    if (readsAhead() && !unacknowledgedEnds.empty()) {
        if (!errorHeld) {
            errorHeld = true;
            heldError = text;
        }
        return;
    }
    emit sig_sendError(text);
}

void PluginEEGLoader::slot_resetFinished(quint64 plotID)
{
    if (plotID == 0) {
        dataSetInitialised = false;
        clearAhead();
    }
}
