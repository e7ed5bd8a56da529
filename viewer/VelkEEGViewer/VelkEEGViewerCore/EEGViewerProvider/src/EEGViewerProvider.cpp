/*
 * Serves EEG blocks and recording metadata from one EEGLoader and answers by signals that carry
 * the plot id of the request. An initial request opens the files, reports problems and metadata,
 * builds the channel setup and sends the first block; later data requests only read and reuse that
 * setup. The initialized flag holds back the two polling slots from a main page reset or an
 * initial request until the next data request. Many signals are emitted with the mutex held, so a
 * directly connected receiver must not call back into a method that locks it.
 */
#include <eegviewerprovider/EEGViewerProvider.h>

#include <eegloader/EEGLoader.h>

#include <QDebug>
#include <QMutexLocker>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <new>

namespace {

namespace pt = boost::posix_time;

// Log lines that are needed in more than one place.
const char* const InitFailedLine = "EEGViewerProvider::slot_getData -> initSources() failed";
const char* const GetDataFailedLine = "EEGViewerProvider::slot_getData -> getData() failed";
const char* const PausedLine =
    "EEGViewerProvider::slot_getData -> initSources() should have failed because because it seems that the only written moberg file was paused which is not supported by Corvane.";

} // namespace

// Not recursive. initialRequest, dataRequest, ensureLoader, readFailed and buildChannelSetup run
// with it already held and must not lock it again.
QMutex EEGViewerProvider::s_mutex;

// The default limit is 10 x 86400 s = 864000000000 us. The types are registered here, so they are
// known as soon as there is an instance to connect to.
EEGViewerProvider::EEGViewerProvider()
    : maximumRecordingLength(pt::microseconds(864000000000LL))
{
    registerViewerMetaTypes();
}

// Takes no lock, so no request may still be running in another thread.
EEGViewerProvider::~EEGViewerProvider()
{
    delete loader;
    loader = nullptr;
}

// Afterwards data requests are answered with an empty block until an initial request or
// slot_sendMetaData creates a new loader.
void EEGViewerProvider::clear()
{
    QMutexLocker lock(&s_mutex);
    delete loader;
    loader = nullptr;
    channelLabels.clear();
    referenceElectrodes.clear();
    channelTypes.clear();
}

void EEGViewerProvider::setMaximumRecordingLength(const pt::time_duration& length)
{
    QMutexLocker lock(&s_mutex);
    maximumRecordingLength = length;
}

pt::time_duration EEGViewerProvider::getMaximumRecordingLength() const
{
    QMutexLocker lock(&s_mutex);
    return maximumRecordingLength;
}

void EEGViewerProvider::getFilesOfSampleRange(quint64 firstSample, quint64 lastSample, QStringList& files,
                                              QStringList& second, bool flag)
{
    QMutexLocker lock(&s_mutex);
    if (loader)
        loader->getFilesOfSampleRange(firstSample, lastSample, files, second, flag);
}

// The copy is made before the lock is released, so a running initial request cannot change it
// halfway.
s_channelSetup EEGViewerProvider::getChannelSetup() const
{
    QMutexLocker lock(&s_mutex);
    return channelSetup;
}

// Only the main page resets the loader; a reset from another plot leaves the open recording alone.
// Each call is answered, with or without a loader, so the requester can wait for
// sig_resetFinished.
void EEGViewerProvider::slot_reset(quint64 plotID)
{
    QMutexLocker lock(&s_mutex);
    if (plotID == viewerplot::EEGPage) {
        initialized = false;
        if (loader)
            loader->reset();
    }
    emit sig_resetFinished(plotID);
}

// This slot and the next two pass an answer on unchanged as the matching signal. They touch no
// member and therefore take no lock.
void EEGViewerProvider::slot_resetFinished(quint64 plotID)
{
    emit sig_resetFinished(plotID);
}

void EEGViewerProvider::slot_sendData(ublas_matrix_fc data, s_channelSetup setup, std::vector<ElecType> types,
                                      quint64 plotID)
{
    emit sig_sendData(data, setup, types, plotID);
}

void EEGViewerProvider::slot_sendInitialData(ublas_matrix_fc data, const Rational::Rational<int>& sps,
                                             const s_channelSetup& setup, const std::vector<ElecType>& types,
                                             const pt::ptime& startTime, const pt::ptime& endTime,
                                             const FileMontagesMap& patientMontages, quint64 plotID)
{
    emit sig_sendInitialData(data, sps, setup, types, startTime, endTime, patientMontages, plotID);
}

// On true the error has already been sent, so the caller must return without sending data.
bool EEGViewerProvider::readFailed(int got, const QString& error, quint64 plotID)
{
    // Compared by value before the sign test, so a pause keeps its own error code even if its
    // value is negative.
    if (got == EEGLoader::Paused) {
        qCritical() << PausedLine;
        emit sig_sendError(ErrorPaused, plotID, error);
        return true;
    }
    if (got < 0) {
        qCritical() << GetDataFailedLine;
        emit sig_sendError(ErrorGeneral, plotID, error);
        return true;
    }
    return false;
}

// Keeps an existing loader, including one made by slot_sendMetaData. On false the error is already
// sent and the caller only has to return.
bool EEGViewerProvider::ensureLoader(const char* failureLine, quint64 plotID)
{
    if (loader)
        return true;
    loader = new (std::nothrow) EEGLoader;
    if (loader)
        return true;
    qCritical() << failureLine;
    emit sig_sendError(ErrorGeneral, plotID, QString());
    return false;
}

// The requester's flag alone picks the path; the provider's own state is not consulted. The mutex
// is held for the whole request, so a call from another thread waits until the read is done and
// the answer emitted.
void EEGViewerProvider::slot_getData(s_viewerparams params, quint64 plotID)
{
    QMutexLocker lock(&s_mutex);
    if (!params.isInitialized)
        initialRequest(params, plotID);
    else
        dataRequest(params, plotID);
}

// The order matters to receivers: warnings and errors first, then markers, impedances and videos,
// and the initial block last. If the final read fails, the metadata has already gone out.
void EEGViewerProvider::initialRequest(const s_viewerparams& params, quint64 plotID)
{
    initialized = false;
    if (!ensureLoader(InitFailedLine, plotID))
        return;

    // A rate of 0/1 keeps the later division by the denominator defined if the loader leaves it
    // untouched.
    Rational::Rational<int> sps(0, 1);
    pt::ptime startTime(pt::not_a_date_time);
    pt::ptime endTime(pt::not_a_date_time);
    FileMontagesMap montages;
    QString error;
    QString warning;
    // Fills the label, reference and type members with the values from the files.
    // buildChannelSetup later turns them into the names that are shown.
    const int rc = loader->initSources(params.files, params.pluginType, sps, channelLabels, referenceElectrodes,
                                       channelTypes, startTime, endTime, montages, true, 0, params.updateEndTime,
                                       error, warning, params.dbConnectionArgs, params.sessionID, params.patientID,
                                       params.patientsWatcher);
    if (rc == EEGLoader::SuccessWithWarning)
        emit sig_showWarning(warning);
    // Ends the load, unlike SuccessWithWarning above, so its text goes out as an error for the
    // requester.
    if (rc == EEGLoader::BlockingWarning) {
        emit sig_sendError(ErrorForUser, plotID, warning);
        return;
    }
    // The loader's failures and notices: the log line, its level, the error sent with the
    // loader's text, and whether the load ends there.
    struct Outcome
    {
        int code;
        QtMsgType level;
        const char* line;
        int error;
        bool ends;
    };
    // Results without a row, such as SuccessWithWarning, simply continue below. SyntheticLabels is
    // the only row that does not end the load, so a receiver must not take its error as the last
    // answer: the data still follow.
    static const Outcome outcomes[] = {
        {EEGLoader::Failure, QtCriticalMsg, InitFailedLine, ErrorGeneral, true},
        {EEGLoader::FailureForUser, QtCriticalMsg,
         "EEGViewerProvider::slot_getData -> initSources() failed, user was informed about it.", ErrorForUser, true},
        {EEGLoader::SyntheticLabels, QtWarningMsg,
         "EEGViewerProvider::slot_getData -> initSources() should have failed because loaded file was a BSF Version below 1.04, but that was handled by EEGLoader which created syntetic Labels. The User gets informed about this.",
         ErrorSyntheticLabels, false},
        {EEGLoader::DifferentRates, QtCriticalMsg,
         "EEGViewerProvider::slot_getData -> initSources() should have failed because because it seems that the files which should be loaded for this patient have different sampling rates. Consistency Check failed.",
         ErrorSamplingRates, true},
        {EEGLoader::TooManyChannels, QtCriticalMsg,
         "EEGViewerProvider::slot_getData -> initSources() should have failed because because it seems that the files which should be loaded for this patient have more than 128 channels.",
         ErrorTooManyChannels, true},
        {EEGLoader::Paused, QtCriticalMsg, PausedLine, ErrorPaused, true},
    };
    for (const Outcome& outcome : outcomes) {
        if (outcome.code != rc)
            continue;
        if (outcome.level == QtWarningMsg)
            qWarning() << outcome.line;
        else
            qCritical() << outcome.line;
        emit sig_sendError(outcome.error, plotID, error);
        if (outcome.ends)
            return;
        break;
    }

    // Unknown times skip the check, and a recording of exactly the maximum length is accepted.
    if (!startTime.is_special() && !endTime.is_special() && endTime - startTime > maximumRecordingLength) {
        // Whole days, rounded down: the default gives 240 / 24 = 10, a limit of 36 hours would
        // read as 1.
        const int days = static_cast<int>(maximumRecordingLength.hours() / 24);
        const QString text = QStringLiteral("The recording you try to open is longer than %1 days. This is too long to be displayed properly.")
                                 .arg(days);
        qCritical().noquote() << "EEGViewerProvider::slot_getData -> initSources() - " + text;
        emit sig_sendError(ErrorTooLong, plotID, text);
        return;
    }

    viewerMarkerVector markers;
    QList<AnnotationFromFile> annotations;
    QString currentDataFormat;
    loader->getFileAnnotations(annotations, currentDataFormat);
    for (const AnnotationFromFile& a : annotations) {
        s_marker m;
        // Annotations and impedances all get this same id, so it cannot tell two file markers
        // apart.
        m.markerId = -2;
        m.beginTimePoint = a.startTime;
        m.endTimePoint = a.endTime;
        // With an unknown start or end the marker keeps its default duration.
        if (!a.startTime.is_special() && !a.endTime.is_special()) {
            const pt::time_duration d = a.endTime - a.startTime;
            // Whole seconds plus the microsecond part: 2.5 s is 2 + 500000 / 1000000. The sum is
            // in single precision, so for a marker of a full day the steps are about 8 ms.
            const float seconds = static_cast<float>(d.total_seconds())
                + static_cast<float>(d.fractional_seconds()) / 1000000.0f;
            m.durationSeconds = static_cast<double>(seconds);
        }
        m.comment = a.text;
        m.markerTypeName = a.type;
        m.isFromFile = true;
        markers.push_back(m);
    }
    impedanceMeasurementsVector impedances;
    QList<ImpedanceFromFile> fileImpedances;
    loader->getFileImpedances(fileImpedances, currentDataFormat);
    for (const ImpedanceFromFile& f : fileImpedances) {
        s_impedanceMeasurement i;
        i.electrodes = f.electrodes;
        i.numericValues = f.values;
        i.values = f.valueTexts;
        i.time = f.time;
        impedances.push_back(i);
        // Each measurement also becomes a marker of zero length at its own time. The type name is
        // fixed while the comment is translated, so code should compare the type and not the
        // comment.
        s_marker m;
        m.markerId = -2;
        m.markerTypeName = QStringLiteral("Impedance");
        m.comment = tr("Impedance");
        m.beginTimePoint = f.time;
        m.endTimePoint = f.time;
        m.durationSeconds = 0;
        m.isFromFile = true;
        markers.push_back(m);
    }
    // Sent only after both loops, because the impedances add to the same marker list. Requests
    // from other plots do not send the metadata again. Empty lists are not sent, so a receiver
    // gets no signal from here that would clear older entries.
    if (plotID == viewerplot::EEGPage) {
        if (!markers.empty())
            emit sig_patientMarkers(markers, currentDataFormat);
        if (!impedances.empty())
            emit sig_impedanceMeasurements(impedances);
    }
    viewerVideoInfoVector videos;
    QList<VideoInformation> fileVideos;
    loader->getFileVideoInformation(fileVideos, currentDataFormat);
    for (const VideoInformation& v : fileVideos) {
        s_videoInfo info;
        info.fileName = v.fileName;
        info.description = v.description;
        info.startTime = v.startTime;
        info.endTime = v.endTime;
        videos.push_back(info);
    }
    if (plotID == viewerplot::EEGPage && !videos.empty())
        emit sig_patientVideoInformation(videos);

    // Has to follow initSources and come before the answer that carries the setup. From here on
    // the new setup is in place, even if the read below fails.
    buildChannelSetup();

    ublas_matrix_fc data;
    ublas_matrix_fc reliability;
    if (params.numberOfSamples == -1) {
        // Five seconds of samples: 6625/32 Hz gives 33125 / 32 = 1035. Multiplying first keeps the
        // fraction of the rate, since 1/2 Hz gives 5 / 2 = 2 and not 0, and 64 bits keep the
        // product from overflowing.
        initialSampleCount = static_cast<int>((static_cast<qint64>(sps.numerator()) * 5) / sps.denominator());
        pt::ptime begin = startTime;
        if (loader->getData(data, reliability, begin, initialSampleCount, error) < 0) {
            qCritical() << GetDataFailedLine;
            emit sig_sendError(ErrorGeneral, plotID, QString());
            return;
        }
    } else {
        pt::ptime begin = params.startTime;
        const int got = loader->getData(data, reliability, begin, params.numberOfSamples, error);
        if (readFailed(got, error, plotID))
            return;
    }
    // The times are those of the whole recording, not of the block. A requester that asked for its
    // own start time has to remember where the block begins.
    emit sig_sendInitialData(data, sps, channelSetup, channelTypes, startTime, endTime, montages, plotID);
}

void EEGViewerProvider::dataRequest(const s_viewerparams& params, quint64 plotID)
{
    // Set before the read, so even a failed or empty request lets the polling slots work again.
    initialized = true;
    ublas_matrix_fc data;
    // Before any loader there is nothing to read: an empty block.
    if (loader && params.numberOfSamples != 0) {
        ublas_matrix_fc reliability;
        QString error;
        pt::ptime begin = params.startTime;
        const int got = loader->getData(data, reliability, begin, params.numberOfSamples, error);
        if (readFailed(got, error, plotID))
            return;
    }
    // The answer holds neither start time nor rate; the receiver has to match it to its request by
    // plot id and order.
    emit sig_sendData(data, channelSetup, channelTypes, plotID);
}

void EEGViewerProvider::slot_sendUpdateFileEndTime()
{
    // A quick exit that does not wait for a running request. The loader is tested again under the
    // mutex, because clear() may delete it in between.
    if (!initialized || !loader)
        return;
    QMutexLocker lock(&s_mutex);
    if (!loader)
        return;
    const pt::ptime end = loader->getCurrentDataSetEndTime();
    if (!end.is_special())
        emit sig_sendUpdateFileEndTime(end);
}

// No plot asked for this check, so its errors go to the main page.
void EEGViewerProvider::slot_checkForPaused()
{
    if (!initialized || !loader)
        return;
    QMutexLocker lock(&s_mutex);
    if (!loader)
        return;
    QString error;
    // Negative is a failure, positive a pause, and 0 means there is nothing to report.
    const int rc = loader->checkForPaused(error);
    if (rc < 0) {
        qCritical().noquote() << "EEGViewerProvider::slot_checkForPaused: Error message from EEGLoader: " + error;
        emit sig_sendError(ErrorGeneral, viewerplot::EEGPage, error);
    } else if (rc > 0) {
        qCritical() << "EEGViewerProvider::slot_pauseDetected -> initSources() should have failed because because it seems that the only written moberg file was paused which is not supported by Corvane.";
        emit sig_sendError(ErrorPaused, viewerplot::EEGPage, QString());
    }
}

// Replaces the list for the next initial request; a channel setup that is already built does not
// change.
void EEGViewerProvider::slot_getClarivoInformation(std::vector<QString> electrodes, const void*)
{
    standardElectrodes = electrodes;
}

// May arrive before the first initial request and then creates the loader itself. The initial
// request keeps that loader, so the metadata reach the object that opens the files.
void EEGViewerProvider::slot_sendMetaData(QStringList allFiles, QStringList modalities)
{
    QMutexLocker lock(&s_mutex);
    if (!loader) {
        loader = new (std::nothrow) EEGLoader;
        if (!loader) {
            qCritical() << "EEGViewerProvider::slot_sendMetaData -> creation of EEGLoader object failed";
            emit sig_sendError(ErrorGeneral, viewerplot::EEGPage, QString());
            return;
        }
    }
    loader->setFileMetaData(allFiles, modalities);
}

// Must run once after each successful initSources: it consumes the raw labels and references and
// leaves the reference list empty. A second run would find lists of different length and build a
// group without channels.
void EEGViewerProvider::buildChannelSetup()
{
    // The references of the channels whose label is a standard electrode, ignoring case, in
    // channel order. A missing reference counts as an empty entry.
    std::vector<QString> found;
    for (size_t i = 0; i < channelLabels.size(); ++i)
        for (const QString& standard : standardElectrodes)
            if (channelLabels[i].compare(standard, Qt::CaseInsensitive) == 0)
                found.push_back(i < referenceElectrodes.size() ? referenceElectrodes[i] : QString());

    QString reference = QStringLiteral("Unknown");
    // A single match is not enough to name a common reference and stays "Unknown".
    if (found.size() >= 2) {
        QString held;
        bool different = false;
        // Compares neighbours while held keeps the reference seen so far. {A1, A1} and {A1, empty}
        // give A1, {A1, A2} gives BIPOLAR, and only empty entries stay "Unknown". An empty entry
        // before the first reference, as in {empty, A1}, also gives BIPOLAR, because A1 is then
        // compared with an empty held.
        for (size_t i = 1; i < found.size(); ++i) {
            const QString& entry = found[i];
            const QString& previous = found[i - 1];
            if (!entry.isEmpty() || !previous.isEmpty()) {
                if (!previous.isEmpty() && held.isEmpty())
                    held = previous;
                if (!entry.isEmpty() && entry.compare(held, Qt::CaseInsensitive) != 0) {
                    held.clear();
                    different = true;
                }
            }
        }
        if (different)
            reference = QStringLiteral("BIPOLAR");
        else if (!held.isEmpty())
            reference = held;
    }
    channelSetup.reference = reference;

    s_channelGroup group;
    group.electrodeType = QStringLiteral("EEG");
    channelSetup.groups.clear();

    std::vector<QString> labels;
    std::vector<QString> refs;
    // Takes the raw values out and leaves the members empty, so channelLabels can be refilled with
    // the composed names below.
    labels.swap(channelLabels);
    refs.swap(referenceElectrodes);
    channelTypes.clear();
    // If the counts differ, labels and references cannot be paired; the setup then gets its one
    // group without channels.
    if (labels.size() == refs.size()) {
        // Shared by both naming branches, so a number is not used twice. Label P with reference C
        // becomes P-C; a blank label with reference A1 becomes Unknown0-A1 if it is the first
        // unnamed channel.
        int unnamed = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            QString name;
            if (!refs[i].isEmpty()) {
                if (labels[i].trimmed().isEmpty())
                    name = QStringLiteral("Unknown%1").arg(unnamed++);
                else
                    name = labels[i];
                name += QLatin1Char('-') + refs[i];
            } else {
                name = labels[i];
            }
            // The types read from the files were dropped above; each channel is reported as EEG,
            // one entry per name.
            channelTypes.push_back(ELEC_EEG);
            if (name.trimmed().isEmpty())
                name = QStringLiteral("Unkown%1").arg(unnamed++);
            group.channels.push_back(name);
            channelLabels.push_back(name);
        }
    }
    channelSetup.groups.push_back(group);
}
