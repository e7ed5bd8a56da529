/*
 * Draws a series of EEG pictures around a marker on a hidden copy of the plot, its time line and
 * its legend. Opening files sends an initial request; its answer sets up the plot and asks for a
 * first page, and once that page is drawn the generator reports itself ready and works off the
 * waiting series one at a time. Within a series the pages form a loop: a request goes out,
 * slot_getData draws the answer, capturePage grabs the picture and asks for the next page. The
 * data object runs in its own thread and answers by signal, so flags for the active request, the
 * pending reset and the chain's readiness decide what may be sent.
 */
#include <vireonixviewereegpage/VireonixEEGImageGenerator.h>

#include <vireonixviewereegpage/ChannelSetupCompare.h>

#include "InitialPlotSetup.h"

#include <dbwatcher/DBMarkersWatcher.h>

#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include <cmath>
#include <limits>

namespace pt = boost::posix_time;
using vx::eegpage::microsecondsOf;

namespace {

// Seconds per centimetre on the time axis and microvolts per centimetre on the amplitude axis, as
// startSeries writes them on the pictures.
constexpr double ImageXResolution = 0.65;
constexpr double ImageYResolution = 140.0;
// Three comma-separated parts in a fixed order: notch, low pass, high pass. startSeries reads them
// by position.
const QString DefaultFilters = QStringLiteral("notch_50,lowpass_None,highpass_None");
const QString RecordedMontage = QStringLiteral("NONE");

} // namespace

VireonixEEGImageGenerator::VireonixEEGImageGenerator(QWidget* parent, quint64 plotID_)
    : QWidget(parent), plotID(plotID_)
{
    // The data object answers from another thread, and Qt can queue signal arguments of custom
    // types only when those types are registered.
    registerEEGImageSeriesMetaType();
    registerDataObjectChainMetaTypes();
}

VireonixEEGImageGenerator::~VireonixEEGImageGenerator()
{
    // The thread has to end before its object is deleted: exit() leaves the event loop and wait()
    // blocks until run() has returned. Destroying a QThread that still runs aborts the program.
    isRequestActive = false;
    if (dataObject) {
        if (dataObject->isRunning()) {
            dataObject->exit(0);
            dataObject->wait();
        }
        delete dataObject;
        dataObject = nullptr;
    }
    // The container has no parent widget, so nothing else deletes it; its child widgets, the plot
    // among them, go with it.
    delete container;
}

QString VireonixEEGImageGenerator::notchText(const QString& item)
{
    // Any notch part other than notch_50 reads as Off, for example notch_raw.
    return item == QLatin1String("notch_50") ? tr("On") : tr("Off");
}

QString VireonixEEGImageGenerator::highPassText(const QString& item)
{
    if (item == QLatin1String("highpass_1"))
        return tr("1.0 Hz");
    if (item == QLatin1String("highpass_2"))
        return tr("2.0 Hz");
    if (item == QLatin1String("highpass_5"))
        return tr("5.0 Hz");
    // An unlisted part, highpass_None included, is labelled 0.5 Hz, so a picture names a limit
    // even when no high pass was chosen.
    return tr("0.5 Hz");
}

QString VireonixEEGImageGenerator::lowPassText(const QString& item)
{
    static const char* const items[][2] = {{"lowpass_10", "10.0 Hz"}, {"lowpass_15", "15.0 Hz"}, {"lowpass_20", "20.0 Hz"},
                                           {"lowpass_30", "30.0 Hz"}, {"lowpass_45", "45.0 Hz"}};
    for (const auto& i : items)
        if (item == QLatin1String(i[0]))
            return tr(i[1]);
    // As with the high pass, lowpass_None and unknown parts fall through to a fixed label.
    return tr("48.0 Hz");
}

QString VireonixEEGImageGenerator::montageText(const QString& montageName)
{
    // Requests use the name NONE for the recorded channels; a picture shows the word Recorded
    // instead.
    return montageName.compare(RecordedMontage, Qt::CaseInsensitive) == 0 ? QStringLiteral("Recorded") : montageName;
}

QString VireonixEEGImageGenerator::montageServed(const QString& montageName) const
{
    // When the chain does not apply montages it delivers the recorded channels, so both the
    // request and the label must name those and not the montage that was asked for.
    return chainAppliesMontages ? montageName : RecordedMontage;
}

bool VireonixEEGImageGenerator::init()
{
    // A repeated init starts from a fresh container. The pointers to the plot, time line and
    // legend are looked up again below because the old ones die with the old container.
    delete container;
    container = new (std::nothrow) QWidget(nullptr);
    if (!container) {
        qCritical().noquote() << "VireonixEEGImageGenerator::initLayout() - allocation of new object failed.";
        return false;
    }
    setupUi(container);
    container->hide();

    eegPlot = container->findChild<VireonixEEGPlot*>(QStringLiteral("eegPlot"));
    if (!eegPlot) {
        qCritical().noquote() << "VireonixEEGImageGenerator::init() - findChild returned NULL.";
        return false;
    }
    // Plot 0 is the one exception; the generator that the plot widget creates has the number 2 and
    // is therefore marked as an image plot.
    eegPlot->isImageGeneratorPlot = plotID != 0;
    eegPlot->connectionArgs = dbConnectionArgs;
    eegPlot->patientID = patientID;
    eegPlot->xResolution = ImageXResolution;
    eegPlot->yResolution = ImageYResolution;
    eegPlot->yAxisUnitsPerCm = ImageYResolution;
    if (!eegPlot->init()) {
        qCritical().noquote() << "VireonixEEGImageGenerator::init() - Function eegPlot->init() returned with error.";
        return false;
    }
    eegPlotTimeLine = container->findChild<VireonixEEGPlotTimeLine*>(QStringLiteral("eegPlotTimeLine"));
    if (!eegPlotTimeLine) {
        qCritical().noquote() << "VireonixEEGImageGenerator::init() - findChild returned NULL.";
        return false;
    }
    eegPlotTimeLine->imageMode = true;
    if (!eegPlotTimeLine->init()) {
        qCritical().noquote() << "VireonixEEGImageGenerator::init() - Function eegPlotTimeLine->init() returned with error.";
        return false;
    }
    eegPlotLegend = container->findChild<VireonixEEGPlotLegend*>(QStringLiteral("eegPlotLegend"));
    if (!eegPlotLegend) {
        qCritical().noquote() << "VireonixEEGImageGenerator::init() - findChild returned NULL.";
        return false;
    }
    eegPlotLegend->imageMode = true;
    if (!eegPlotLegend->init()) {
        qCritical().noquote() << "VireonixEEGImageGenerator::init() - Function eegPlotLegend->init() returned with error.";
        return false;
    }
    // Started last, because the answers of the chain are drawn on the three widgets prepared
    // above.
    if (!initDataPipeLine()) {
        qCritical().noquote() << "VireonixEEGImageGenerator::init() - Function initDataPipeLine() returned with error.";
        return false;
    }
    container->hide();
    return true;
}

bool VireonixEEGImageGenerator::initDataPipeLine()
{
    dataObject = new (std::nothrow) EEGImageGeneratorDataObject(this, plotID);
    if (!dataObject) {
        qCritical().noquote() << "VireonixEEGImageGenerator::initDataPipeLine - not able to allocate object.";
        return false;
    }
    // The handles and electrodes are passed before start(), while no other thread is using the
    // object yet.
    dataObject->setMainInitAlgHandle(mainInitAlgHandle);
    dataObject->setStandardElectrodes(standardElectrodes);
    dataObject->setInitDSHandle(initDSHandle);
    // The object is a thread that is moved into itself, so its slots and queued calls run in its
    // own event loop and not in the thread that created it.
    dataObject->moveToThread(dataObject);
    bool ok = static_cast<bool>(connect(dataObject, SIGNAL(started()), dataObject, SLOT(slot_checkConnectionFile())));
    ok = static_cast<bool>(connect(dataObject, SIGNAL(sig_sendError(int,quint64,QString)), this,
                                   SLOT(slot_sendError(int,qulonglong,QString))))
         && ok;
    // Requests and resets made before the chain is wired would be lost; they wait for it.
    ok = static_cast<bool>(connect(dataObject, SIGNAL(sig_initializingFinished(quint64)), this,
                                   SLOT(slot_chainInitialized())))
         && ok;
    if (!ok) {
        qCritical().noquote() << "VireonixEEGImageGenerator::initDataPipeLine() -> not all connects of dataobject are sucessful. ";
        return false;
    }
    dataObject->start(QThread::InheritPriority);
    if (!dataObject->isRunning()) {
        qCritical().noquote() << "VireonixEEGImageGenerator::initDataPipeLine - dataobject thread not running.";
        return false;
    }
    return true;
}

void VireonixEEGImageGenerator::setPatientAndDatabase(DBConnectionArgs args, int patient)
{
    dbConnectionArgs = args;
    patientID = patient;
    requestParams.dbConnectionArgs = args;
    requestParams.patientID = patient;
}

void VireonixEEGImageGenerator::setApplyableMontages(viewerapplyableMontages montages)
{
    applyableMontages = montages;
    if (!dataObject)
        return;
    // The setter is queued to run in the chain's thread, since the chain may be working with its
    // montages at this moment. The lambda holds a copy of the list, so a later change of the
    // member does not reach it.
    EEGImageGeneratorDataObject* chain = dataObject;
    QMetaObject::invokeMethod(
        chain, [chain, montages] { chain->setApplyableMontages(montages); }, Qt::QueuedConnection);
}

void VireonixEEGImageGenerator::setRecordingPeriods(const RecordingPeriods& periods)
{
    recordingPeriods = periods;
}

bool VireonixEEGImageGenerator::initSession(DBMarkersWatcher* markersWatcher)
{
    patientsWatcher = markersWatcher ? markersWatcher->dbPatientsWatcher : nullptr;
    if (!eegPlot)
        return false;
    // The patient may have changed since init(), so the plot gets the current connection and
    // patient before it opens its session.
    eegPlot->connectionArgs = dbConnectionArgs;
    eegPlot->patientID = patientID;
    if (!eegPlot->initSession(markersWatcher)) {
        qCritical().noquote() << "VireonixEEGImageGenerator::initSession() - Function eegPlot->initSession() returned with error.";
        return false;
    }
    return true;
}

void VireonixEEGImageGenerator::openFiles(QStringList list)
{
    files = list;
    requestParams.files = list;
    // isInitialized = false together with no start time and -1 samples marks the initial request.
    // Its answer brings the channel setup, the sampling rate and the time range, from which
    // slot_sendInitialData builds the first real page request.
    requestParams.isInitialized = false;
    requestParams.filterSettings = QStringLiteral("notch_raw,lowpass_None,highpass_None");
    requestParams.montageName = QStringLiteral("NONE");
    requestParams.downSamplingFactor = QStringLiteral("1");
    requestParams.processingOptions = QStringLiteral("off,no");
    requestParams.startTime = pt::ptime(pt::not_a_date_time);
    requestParams.numberOfSamples = -1;
    isRequestActive = true;
    sendRequest();
}

void VireonixEEGImageGenerator::resetSession()
{
    // The running series and the waiting ones are refused with a message each, so that whoever
    // asked for them is not left waiting for a result.
    abandonSeries(tr("the recording was closed"), true);
    isResetPending = true;
    // With a page still in flight the reset is held back; slot_getData sends it when that answer
    // arrives.
    if (!isRequestActive)
        emitReset();
    recordingPeriods.clear();
    patientID = -1;
}

double VireonixEEGImageGenerator::timeLineSeconds() const
{
    if (samplesPerSecond <= 0.0)
        return 0.0;
    // The plot's visible time is rounded to whole samples and turned back into seconds, so the
    // time line covers just what the page holds. With 9.999 s at 256 samples per second, 2559.7
    // becomes 2560 samples and thus 10 s.
    return std::round(eegPlot->getVisibleSeconds() * eegPlot->samplesPerSecond) / samplesPerSecond;
}

void VireonixEEGImageGenerator::slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int> sps, s_channelSetup setup,
                                                     std::vector<ElecType> types, pt::ptime startTime, pt::ptime endTime,
                                                     FileMontagesMap, qulonglong id)
{
    // Answers carry the number of the plot they belong to; those for another plot are ignored.
    if (id != plotID || !eegPlot)
        return;
    isRequestActive = false;
    // The initial request has cleared the modules' error stop.
    isDataPathStopped = false;
    recordingBegin = startTime;
    recordingEnd = endTime;
    eegPlotTimeLine->beginTime = startTime;
    channelSetup = setup;
    channelTypes = types;
    samplingRate = sps;
    samplesPerSecond = vx::eegpage::samplesPerSecondOf(sps);
    // The labels are kept as one flat list in group order, the order in which the groups list
    // their channels.
    channelLabels.clear();
    for (const s_channelGroup& g : setup.groups)
        channelLabels.insert(channelLabels.end(), g.channels.begin(), g.channels.end());

    if (!vx::eegpage::prepareInitialPlot(QStringLiteral("VireonixEEGImageGenerator::slot_sendInitialData() - "), eegPlot,
                                         eegPlotLegend, setup, sps, startTime, endTime,
                                         QStringLiteral("Function eegPlot->initializeCurves() returned with error."))) {
        emit sig_sendGUIError();
        return;
    }
    eegPlotTimeLine->updateTimeLine(startTime, timeLineSeconds());

    // The first page spans ten seconds, for example 2560 samples at 256 per second. It is not
    // captured; drawing it shows that the chain delivers, and only then may a series start.
    requestParams.numberOfSamples = static_cast<qint32>(samplesPerSecond * 10);
    requestParams.isInitialized = true;
    requestParams.startTime = startTime;
    requestParams.filterSettings = DefaultFilters;
    requestParams.montageName = montageServed(QStringLiteral("Bipolar"));
    requestParams.processingOptions = QStringLiteral("off,no,") + setup.reference;
    isRequestActive = true;
    sendRequest();
}

void VireonixEEGImageGenerator::slot_getData(ublas_matrix_fc data, s_channelSetup setup, std::vector<ElecType> types,
                                             qulonglong id)
{
    if (id != plotID || !eegPlot)
        return;
    // The page that held back the reset has arrived, so the reset can go out now.
    if (isResetPending) {
        isRequestActive = false;
        emitReset();
        patientID = -1;
        recordingPeriods.clear();
    }
    isRequestActive = false;
    // Without samples there is nothing to draw. Only the running series is given up; the waiting
    // ones get their turn.
    if (data.size1() == 0) {
        abandonSeries(tr("the recording holds no EEG for a picture"), false);
        startNextSeries();
        return;
    }
    // Legend and curves are rebuilt only when the channels differ from those on the plot, for
    // example after a change of montage. This must come before showData(), which needs curves that
    // match the columns of the data.
    if (!(setup.groups.size() == channelSetup.groups.size() && isSameChannelSetup(setup, channelSetup))) {
        if (!eegPlotLegend->initLegend(setup)) {
            qCritical().noquote() << "VireonixEEGImageGenerator::slot_getData() - Function eegPlot->initLegend() returned with error.";
            abandonSeries(tr("the channels of a picture could not be labelled"), false);
            emit sig_sendGUIError();
            return;
        }
        channelLabels.clear();
        for (const s_channelGroup& g : setup.groups)
            channelLabels.insert(channelLabels.end(), g.channels.begin(), g.channels.end());
        channelTypes = types;
        channelSetup = setup;
        eegPlot->channelSetup = setup;
        eegPlot->initializeCurves();
    }
    // requestParams still holds the request being answered, because the generator sends one
    // request at a time.
    eegPlot->beginTime = requestParams.startTime;
    eegPlot->showData(data);
    eegPlotTimeLine->updateTimeLine(requestParams.startTime, timeLineSeconds());

    const pt::ptime begin = eegPlot->beginTime;
    const pt::ptime end = begin + pt::microseconds(static_cast<int64_t>(eegPlot->getVisibleSeconds() * 1000000.0));
    bool available = false;
    // The page counts as recorded when it overlaps at least one period. Touching is not enough: a
    // period that ends at second 60 does not cover a page that begins at second 60.
    for (const auto& period : recordingPeriods)
        available = available || (period.first < end && period.second > begin);
    eegPlot->showCurves(available);

    // The markers are loaded before capturePage() grabs the widget, so that they appear in the
    // picture. The first page that gets this far also reports the generator as initialized, which
    // isReadyForSeries() waits for.
    if (eegPlot->loadResultsForSelection(begin, end)) {
        if (!isInitializedReported)
            emit sig_EEGImageGeneratorInitialized();
        isInitializedReported = true;
        capturePage();
    } else {
        qCritical().noquote() << "VireonixEEGImageGenerator::slot_getData() - Function eegPlot->refreshResults() returned with error.";
        abandonSeries(tr("the markers of a picture could not be loaded"), false);
        emit sig_sendGUIError();
    }
    // Does nothing while capturePage() has a further page in flight; after the end of a series it
    // starts the next one.
    startNextSeries();
}

void VireonixEEGImageGenerator::generateImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                                    double secondsImageLength, QString filterSettings, QString montageName)
{
    if (filterSettings.split(QLatin1Char(','), Qt::KeepEmptyParts).size() != 3) {
        qCritical().noquote() << "VireonixEEGImageGenerator::generateImageSeries() - the filter parameter string does not "
                                 "contain three values. Parameter string received: "
                                     + filterSettings;
        emit sig_sendGUIError();
        return;
    }
    // What no page can serve is refused now, so that it holds up no later series.
    QString reason;
    if (marker.beginTimePoint.is_special()) {
        reason = tr("the marker has no begin time");
    } else if (!std::isfinite(secondsBeforeMarker) || !std::isfinite(secondsAfterMarker) || secondsBeforeMarker < 0.0
               || secondsAfterMarker < 0.0) {
        reason = tr("the seconds before and after the marker must be 0 or more");
    } else if (!std::isfinite(secondsImageLength) || secondsImageLength <= 0.0) {
        reason = tr("a picture must be longer than 0 seconds");
    } else {
        // The same rounding as in startSeries, so the number checked here is the number drawn. For
        // 10 s before, 20 s after and pictures of 10 s it is 3.
        const double count = std::round((secondsBeforeMarker + secondsAfterMarker) / secondsImageLength);
        // Written as a negated comparison so that a count that is not a number is refused as well
        // as one that is too large.
        if (!(count <= MaximumImagesPerSeries))
            reason = tr("a series holds at most %1 pictures, %2 were asked for")
                         .arg(MaximumImagesPerSeries)
                         .arg(QString::number(count, 'g', 12));
    }
    if (!reason.isEmpty()) {
        refuseSeries(marker.markerId, reason);
        return;
    }
    // The series is stored even when it could start at once; startNextSeries alone decides when
    // one begins.
    waiting.push_back({marker, secondsBeforeMarker, secondsAfterMarker, secondsImageLength, filterSettings, montageName});
    startNextSeries();
}

bool VireonixEEGImageGenerator::isReadyForSeries() const
{
    return chainReady && isInitializedReported && !isGenerating && !isRequestActive && !isResetPending
           && samplesPerSecond > 0.0;
}

void VireonixEEGImageGenerator::startNextSeries()
{
    if (isDataPathStopped) {
        abandonSeries(tr("the EEG could not be loaded; open the recording again"), true);
        return;
    }
    // The loop ends as soon as a series has started, because that sets isGenerating. A series that
    // startSeries refuses changes no flag, so the next one is tried straight away.
    while (!waiting.empty() && isReadyForSeries()) {
        const PendingSeries next = waiting.front();
        waiting.erase(waiting.begin());
        startSeries(next);
    }
}

bool VireonixEEGImageGenerator::startSeries(const PendingSeries& series)
{
    // A page of the picture's length at the recording's rate: at least one sample.
    const double samples = std::floor(series.length * samplesPerSecond);
    // For example 10 s at 256 samples per second gives 2560 samples, while 0.001 s gives 0.256,
    // rounded down to 0, and is refused. The upper limit keeps the conversion to qint32 below in
    // range.
    if (!(samples >= 1.0 && samples <= static_cast<double>(std::numeric_limits<qint32>::max()))) {
        refuseSeries(series.marker.markerId, tr("a picture of %1 seconds cannot be drawn at %2 samples per second")
                                                 .arg(series.length)
                                                 .arg(samplesPerSecond));
        return false;
    }
    currentSeries = s_EEGImageSeries();
    currentSeries.markerID = series.marker.markerId;
    imageSeconds = series.length;
    isGenerating = true;

    eegPlot->xResolution = ImageXResolution;
    eegPlot->yResolution = ImageYResolution;
    eegPlot->yAxisUnitsPerCm = ImageYResolution;
    currentSeries.xEEGResolution = QString::number(ImageXResolution, 'g', 2) + tr(" sec/cm");
    currentSeries.yEEGResolution = QString::number(ImageYResolution) + tr(" %1V / cm").arg(QChar(0x03BC));
    eegPlot->imageSeconds = series.length;
    // The width must fit the picture's length before the first page is drawn, since later steps
    // read the visible seconds from the plot.
    fitPlotToScale(series.length);

    requestParams.filterSettings = series.filter;
    const QStringList items = series.filter.split(QLatin1Char(','), Qt::KeepEmptyParts);
    currentSeries.filterNotch = notchText(items.value(0));
    currentSeries.filterLP = lowPassText(items.value(1));
    currentSeries.filterHP = highPassText(items.value(2));
    // The pictures say what the chain draws.
    const QString served = montageServed(series.montage);
    requestParams.montageName = served;
    currentSeries.montageName = montageText(served);

    // The first picture begins the given seconds before the marker. With 10 s before, 20 s after
    // and pictures of 10 s, the pages begin at -10, 0 and +10 s relative to the marker.
    requestParams.startTime = series.marker.beginTimePoint - microsecondsOf(series.before);
    requestParams.numberOfSamples = static_cast<qint32>(samples);
    imageCounter = 0;
    // May be 0 when the span is less than half a picture; the first answer then ends the series
    // with no picture in it.
    imageCount = static_cast<int>(std::round((series.before + series.after) / series.length));
    isRequestActive = true;
    sendRequest();
    return true;
}

void VireonixEEGImageGenerator::fitPlotToScale(double seconds)
{
    // The canvas holds the picture's seconds at the labelled time scale, at the plot's dots per
    // centimetre, so that a picture printed at those dots measures what its label says; the
    // legend keeps its width.
    const int canvas = static_cast<int>(std::lround(seconds / ImageXResolution * eegPlot->dotsPerCmX));
    const int frame = eegPlot->width() - eegPlot->canvas()->width();
    const int legend = container->width() - eegPlot->width();
    // A width that Qt cannot give a widget is not set; the plot then keeps the width it has.
    if (canvas <= 0 || canvas + frame + legend > QWIDGETSIZE_MAX)
        return;
    eegPlot->setFixedWidth(canvas + frame);
    container->setFixedWidth(legend + canvas + frame);
    // Activating the layout applies the new widths at once instead of on a later pass of the event
    // loop.
    if (container->layout())
        container->layout()->activate();
}

void VireonixEEGImageGenerator::refuseSeries(int markerID, const QString& reason)
{
    const QString text = tr("The EEG images of marker %1 were not generated: %2.").arg(markerID).arg(reason);
    qCritical().noquote() << QStringLiteral("VireonixEEGImageGenerator::generateImageSeries() - ") + text;
    emit sig_sendError(ImageSeriesNotGenerated, QString::number(plotID), text);
}

void VireonixEEGImageGenerator::abandonSeries(const QString& reason, bool withWaiting)
{
    if (isGenerating) {
        // Cleared before the message goes out, so a receiver that reacts to it already finds the
        // series ended.
        isGenerating = false;
        refuseSeries(currentSeries.markerID, reason);
    }
    if (!withWaiting)
        return;
    // The list is emptied before the first message is emitted: a receiver may ask for a new series
    // from within the signal, which would change the list while it is being walked.
    const std::vector<PendingSeries> refused = std::move(waiting);
    waiting.clear();
    for (const PendingSeries& series : refused)
        refuseSeries(series.marker.markerId, reason);
}

void VireonixEEGImageGenerator::capturePage()
{
    if (!isGenerating)
        return;
    // The counter runs one past the last picture: with three pictures the fourth answer ends the
    // series and sends the result. Grabs therefore use the indexes 0 to imageCount - 1.
    ++imageCounter;
    if (imageCounter > imageCount) {
        isGenerating = false;
        emit sig_eegImageSeriesResult(currentSeries);
        return;
    }
    if (container->layout())
        container->layout()->activate();
    const QPixmap grabbed = container->grab(QRect(QPoint(0, 0), QSize(-1, -1)));
    // The screen's width in device-independent pixels over its width in physical pixels.
    QScreen* screen = QGuiApplication::primaryScreen();
    const float f = screen && screen->devicePixelRatio() > 0 ? static_cast<float>(1.0 / screen->devicePixelRatio()) : 1.0f;
    // With a device pixel ratio of 2 the factor is 0.5, and a grab 1600 pixels wide is stored 800
    // wide.
    const int w = static_cast<int>(static_cast<float>(grabbed.width()) * f);
    const int h = static_cast<int>(static_cast<float>(grabbed.height()) * f);
    currentSeries.images[imageCounter - 1] = grabbed.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Pages follow each other without gap or overlap, each one picture length after the last. The
    // active flag is set again here, so the startNextSeries() that follows in slot_getData leaves
    // the series alone.
    requestParams.startTime += microsecondsOf(imageSeconds);
    isRequestActive = true;
    sendRequest();
}

void VireonixEEGImageGenerator::slot_resetFinished(qulonglong id)
{
    if (id != plotID)
        return;
    // Only now may requests go out again; sendRequest() drops them while the reset is pending. The
    // next recording must draw its own first page before a series can start, hence the cleared
    // isInitializedReported.
    isResetPending = false;
    isInitializedReported = false;
    isRequestActive = false;
    files.clear();
    requestParams.isInitialized = false;
    requestParams.filterSettings = DefaultFilters;
    requestParams.montageName = QStringLiteral("NONE");
    requestParams.downSamplingFactor = QStringLiteral("1");
    requestParams.processingOptions = QStringLiteral("off,no");
    if (eegPlot) {
        eegPlot->resetPlot();
        eegPlot->replot();
    }
    emit sig_resetFinished(plotID);
}

void VireonixEEGImageGenerator::slot_sendError(int errorVal, qulonglong id, QString errorMsg)
{
    // Codes below 800 end the data path here. Others are only logged and passed on, and the
    // running request stays active.
    const bool stops = errorVal < 800;
    if (stops) {
        isRequestActive = false;
        // The running series ends with this error; the stopped modules serve no later page.
        isGenerating = false;
        isDataPathStopped = true;
    }
    qCritical().noquote() << QStringLiteral("VireonixEEGImageGenerator::slot_sendError - received error from EEG data thread.\nError code: ")
                                 + QString::number(errorVal) + QStringLiteral(" \nMessage: ") + errorMsg;
    emit sig_sendError(errorVal, QString::number(id), errorMsg);
    // With the data path marked as stopped, this call refuses every waiting series. The running
    // one was already cleared above, so it is not reported a second time.
    if (stops)
        startNextSeries();
}

void VireonixEEGImageGenerator::slot_vaziVOZInitialized() {}

void VireonixEEGImageGenerator::slot_chainInitialized()
{
    // From here on signals reach a chain that is wired. A held reset or request is sent now; the
    // request is sent with the parameters as they are at this moment.
    chainReady = true;
    chainAppliesMontages = dataObject && dataObject->appliesMontages();
    if (heldReset) {
        heldReset = false;
        emit sig_reset(plotID);
    }
    if (heldRequest) {
        heldRequest = false;
        sendRequest();
    }
}

void VireonixEEGImageGenerator::emitReset()
{
    if (!chainReady) {
        heldReset = true;
        // A request held from before the reset belongs to the recording being closed and is
        // dropped.
        heldRequest = false;
        return;
    }
    emit sig_reset(plotID);
}

void VireonixEEGImageGenerator::sendRequest()
{
    // While a reset is pending no request may reach the chain.
    if (isResetPending)
        return;
    if (!chainReady) {
        heldRequest = true;
        return;
    }
    // The watcher is filled in at the last moment, so a request that was held uses the current
    // one.
    requestParams.patientsWatcher = patientsWatcher;
    emit sig_getData(requestParams, plotID);
}
