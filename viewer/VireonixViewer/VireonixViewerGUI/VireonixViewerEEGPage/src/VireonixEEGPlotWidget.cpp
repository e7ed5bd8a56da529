/*
 * Runs the EEG page: it turns user input from buttons, time box, drop-downs, resizing and markers
 * into page requests, and draws the answers on the plot, time line and legend. requestParams
 * describes the page that is wanted; changes to it go through requestPage, which sends at once or
 * queues while an answer is outstanding, and takeAnswer decides whether an answer is drawn or
 * gives way to a newer request. init must come before initSession and openFiles. The initial
 * answer sets up the plot and creates the image generator; the first drawn page then opens the
 * same files in that generator. The data object and the shared provider live in threads of their
 * own and are reached through signals.
 */
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>

#include <vireonixviewereegpage/ChannelSetupCompare.h>

#include "InitialPlotSetup.h"
#include "ShowEventWatcher.h"

#include <applicationpath/ApplicationPath.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <eegviewerprovider/EEGViewerProvider.h>

#include <dbwatcher/WatcherSupport.h>
#include <vireonixviewereegwidget/PlotMarkerEditor.h>
#include <vireonixviewereegwidget/PlotMeasureOverlay.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cmath>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace pt = boost::posix_time;
using vx::eegpage::microsecondsOf;

namespace {

// Must agree with setInitialControlState, which shows the notch button as On.
const QString DefaultFilters = QStringLiteral("notch_50,lowpass_None,highpass_None");

void logDataPathError(int errorVal, const QString& errorMsg)
{
    qCritical().noquote() << QStringLiteral("VireonixEEGPlotWidget::slot_sendError - received error from EEG data thread.\nError code: ")
                                 + QString::number(errorVal) + QStringLiteral(" \nMessage: ") + errorMsg;
}

} // namespace

VireonixEEGPlotWidget::VireonixEEGPlotWidget(QWidget* parent)
    : QWidget(parent)
{
    // Both the page's and the generator's data objects answer from other threads, and queued
    // signals need their argument types registered.
    registerEEGImageSeriesMetaType();
    registerDataObjectChainMetaTypes();
}

VireonixEEGPlotWidget::~VireonixEEGPlotWidget()
{
    // The generator was created without a parent and owns a thread of its own, so it is ended here
    // explicitly, before the page takes down its own chain.
    delete eegImageGenerator;
    eegImageGenerator = nullptr;
    requestQueue.clear();
    isRequestActive = false;
    if (dataObject) {
        // exit() ends the event loop and wait() lets run() return; only then may the thread object
        // be deleted.
        if (dataObject->isRunning()) {
            dataObject->exit(0);
            dataObject->wait();
        }
        delete dataObject;
        dataObject = nullptr;
    }
    // Only the page that created the provider thread ends it; a page that reuses a running one
    // leaves it alone.
    if (plotID == 0 && ownsProviderThread && providerThread && providerThread->isRunning()) {
        // The provider comes back to this thread first, so that a later page can give it a new one;
        // its loader (with its database connection and timer) ends in the thread it lives in.
        EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
        QThread* home = thread();
        // moveToThread() has to be called from the thread an object lives in, hence the detour
        // through the provider's own thread. The call blocks, so the provider has left before
        // exit(0) stops the loop; it also needs that loop to be running, which the condition above
        // checks.
        QMetaObject::invokeMethod(
            &provider,
            [&provider, home] {
                provider.clear();
                provider.moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        providerThread->exit(0);
        providerThread->wait();
        delete providerThread;
        providerThread = nullptr;
    }
}

bool VireonixEEGPlotWidget::init(DBMarkersWatcher* watcher)
{
    // One connection to the watcher, however often init is called.
    if (markersWatcher)
        disconnect(markersWatcher, &DBMarkersWatcher::sig_markerListChanged, this, nullptr);
    markersWatcher = watcher;
    patientsWatcher = watcher ? watcher->dbPatientsWatcher : nullptr;
    if (watcher) {
        connect(
            watcher, &DBMarkersWatcher::sig_markerListChanged, this,
            [this](int) {
                // Markers are redrawn only with a patient open and a first page drawn; before that
                // there is no page to put them on.
                if (patientID != -1 && eegPlot && isDataInitialized)
                    eegPlot->requestPluginUpdate();
            },
            Qt::AutoConnection);
    }
    // initNavigationArea clears isFirstInit at its very end, so after one complete init a further
    // call only exchanges the watcher.
    if (!isFirstInit)
        return true;

    emit sig_sendInitializingStatus(tr("initializing EEG Plot"));
    hide();
    eegPlot = findChild<VireonixEEGPlot*>(QStringLiteral("eegPlot"));
    if (!eegPlot) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - findChild returned NULL.";
        return false;
    }
    eegPlot->connectionArgs = dbConnectionArgs;
    eegPlot->patientID = patientID;
    if (!eegPlot->init()) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - Function eegPlot->init() returned with error.";
        return false;
    }
    // The canvas gets its real width when it is first shown. The watcher reports that moment, and
    // requestAtShownWidth compares the width with the page that was asked for.
    eegPlot->canvas()->installEventFilter(new vx::eegpage::ShowEventWatcher(this, [this] { requestAtShownWidth(); }));
    eegPlotTimeLine = findChild<VireonixEEGPlotTimeLine*>(QStringLiteral("eegPlotTimeLine"));
    if (!eegPlotTimeLine) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - findChild returned NULL.";
        return false;
    }
    if (!eegPlotTimeLine->init()) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - Function eegPlotTimeLine->init() returned with error.";
        return false;
    }
    eegPlotLegend = findChild<VireonixEEGPlotLegend*>(QStringLiteral("eegPlotLegend"));
    if (!eegPlotLegend) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - findChild returned NULL.";
        return false;
    }
    if (!eegPlotLegend->init()) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - Function eegPlotLegend->init() returned with error.";
        return false;
    }
    montageReader.connectionArgs = dbConnectionArgs;
    montageReader.connectionNamePrefix = QString();
    // Read before initNavigationArea, which fills the montage box from these names.
    if (!montageReader.readMontages(true)) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - Function montageReader.readMontages() returned with error.";
        return false;
    }
    // The chain's signals come from another thread and wait in this thread's event queue, so none
    // of them is handled before init has returned to the event loop.
    if (!initDataPipeLine()) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - Function initDataPipeLine() returned with error.";
        return false;
    }
    if (!makeConnections()) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - Function makeConnections() returned with error.";
        return false;
    }
    if (!initNavigationArea()) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - Function initNavigationArea() returned with error.";
        return false;
    }
    return true;
}

bool VireonixEEGPlotWidget::initDataPipeLine()
{
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    QThread* current = provider.thread();
    // The provider is one object for the whole process. If it already lives in a running thread
    // other than the main one, that thread is used and ownsProviderThread stays as it is, so this
    // page will not end it.
    if (current && current != QCoreApplication::instance()->thread() && current->isRunning()) {
        // A provider thread of an earlier page in this process is reused.
        providerThread = current;
    } else {
        providerThread = new (std::nothrow) QThread();
        if (!providerThread) {
            qCritical().noquote() << "VireonixEEGPlotWidget::initDataPipeLine - not able to allocate object.";
            return false;
        }
        // Remembered for the destructor, which stops and deletes the thread only for its creator.
        ownsProviderThread = true;
        provider.moveToThread(providerThread);
        if (provider.thread() != providerThread) {
            qCritical().noquote() << "VireonixEEGPlotWidget::initDataPipeLine - not able to allocate object.";
            return false;
        }
        if (!connect(&provider, SIGNAL(destroyed()), providerThread, SLOT(deleteLater()))) {
            qCritical().noquote() << "VireonixEEGPlotWidget::initDataPipeLine - not able to connect slot finished of dataobject thread.";
            return false;
        }
        providerThread->setObjectName(QStringLiteral("DataProvider"));
        providerThread->start(QThread::InheritPriority);
    }

    dataObject = new (std::nothrow) VireonixEEGPlotDataObject(this, plotID);
    if (!dataObject) {
        qCritical().noquote() << "VireonixEEGPlotWidget::initDataPipeLine - not able to allocate object.";
        return false;
    }
    // Set before start(), because the slot connected to started() runs as soon as the thread does.
    if (!chainFolder.isEmpty())
        dataObject->setConfigurationFolder(chainFolder);
    // The object is itself the thread it is moved into; its slots thus run in its own event loop
    // instead of blocking the user interface.
    dataObject->moveToThread(dataObject);
    bool ok = static_cast<bool>(connect(dataObject, SIGNAL(started()), dataObject, SLOT(slot_checkConnectionFile())));
    ok = static_cast<bool>(connect(dataObject, SIGNAL(sig_initializingFinished(quint64)), this,
                                   SLOT(slot_initializingFinished(quint64))))
         && ok;
    ok = static_cast<bool>(connect(dataObject, SIGNAL(sig_sendError(int,quint64,QString)), this,
                                   SLOT(slot_sendError(int,qulonglong,QString))))
         && ok;
    ok = static_cast<bool>(connect(this, SIGNAL(sig_updateMontageInformation(viewerMontageMap,QString,bool)), dataObject,
                                   SLOT(slot_updateMontageInformation(viewerMontageMap,QString,bool))))
         && ok;
    if (!ok) {
        qCritical().noquote() << "VireonixEEGPlotWidget::initDataPipeLine() -> not all connects of dataobject are sucessful. ";
        return false;
    }
    dataObject->start(QThread::InheritPriority);
    if (!dataObject->isRunning()) {
        qCritical().noquote() << "VireonixEEGPlotWidget::initDataPipeLine - dataobject thread not running.";
        return false;
    }
    return true;
}

bool VireonixEEGPlotWidget::makeConnections()
{
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    bool ok = static_cast<bool>(connect(eegPlotLegend, SIGNAL(sig_isChannelEnabled(int,int,bool)), eegPlot,
                                        SLOT(slot_isChannelEnabled(int,int,bool))));
    // Dragging in the plot comes back here as a shift in seconds and ends in a normal page
    // request.
    ok = static_cast<bool>(connect(eegPlot, SIGNAL(sig_moveInTime(double)), this, SLOT(slot_movePlotInTime(double)))) && ok;
    ok = static_cast<bool>(connect(this, SIGNAL(sig_getUpdatedFileEndTime()), &provider, SLOT(slot_sendUpdateFileEndTime())))
         && ok;
    ok = static_cast<bool>(connect(this, SIGNAL(sig_updateCompleterListInPlot(QStringList)), eegPlot,
                                   SLOT(slot_updateCompleterListInPlot(QStringList))))
         && ok;
    ok = static_cast<bool>(connect(eegPlot, &VireonixEEGPlot::sig_moveToTime, this,
                                   &VireonixEEGPlotWidget::slot_updateEEGPlotPosition))
         && ok;
    // The plot is told of each change of the request state, so it can tell whether an answer is
    // still outstanding.
    ok = static_cast<bool>(connect(this, &VireonixEEGPlotWidget::sig_isRequestActive, eegPlot,
                                   &VireonixEEGPlot::slot_setIsRequestActive))
         && ok;
    return ok;
}

void VireonixEEGPlotWidget::setPatientAndDatabase(DBConnectionArgs args, int patient)
{
    dbConnectionArgs = args;
    patientID = patient;
    // requestParams keeps its own copy of both values, because the chain receives them with the
    // request and not from the widget.
    requestParams.dbConnectionArgs = args;
    requestParams.patientID = patient;
}

bool VireonixEEGPlotWidget::initSession()
{
    if (eegPlot) {
        // The plot was initialized with the values known at that time, so it gets the current
        // patient before its session starts.
        eegPlot->connectionArgs = dbConnectionArgs;
        eegPlot->patientID = patientID;
    }
    if (!eegPlot || !eegPlot->initSession(markersWatcher)) {
        qCritical().noquote() << "VireonixEEGPlotWidget::initSession() - Function eegPlot->initSession() returned with error.";
        return false;
    }
    return true;
}

void VireonixEEGPlotWidget::setRequestActive(bool active)
{
    // Flag and signal change together here, so the plot's copy of the state does not drift from
    // the page's.
    isRequestActive = active;
    emit sig_isRequestActive(active);
}

int VireonixEEGPlotWidget::pageSampleCount() const
{
    if (!eegPlot)
        return 0;
    // The page length in whole samples, for example 10 s at 256 per second gives 2560. Resizing
    // and a change of the time scale compare or store this number to decide whether other data is
    // needed.
    return static_cast<int>(std::lround(eegPlot->getVisibleSeconds() * eegPlot->samplesPerSecond));
}

double VireonixEEGPlotWidget::visibleSeconds() const
{
    // The page length after rounding to whole samples, so it can differ slightly from the plot's
    // own value. Without a known sampling rate it is 0, which avoids a division by zero.
    return samplesPerSecond > 0.0 ? pageSampleCount() / samplesPerSecond : 0.0;
}

void VireonixEEGPlotWidget::requestPage()
{
    // Only one request is in flight at a time. Later ones wait in the queue, so fast key presses
    // do not flood the chain, and takeAnswer sends them on.
    if (isRequestActive) {
        enqueuePageRequest(requestQueue, requestParams);
        return;
    }
    setRequestActive(true);
    // Moved to the begin and sent: the page never stays busy with nothing in flight.
    if (!recordingBegin.is_not_a_date_time() && requestParams.startTime < recordingBegin)
        requestParams.startTime = recordingBegin;
    sendRequest(requestParams);
}

void VireonixEEGPlotWidget::sendRequest(s_viewerparams request)
{
    if (isResetPending)
        return;
    // The request is a copy, so adding the watcher leaves requestParams and the queued requests as
    // they were. The current watcher is used even for a request that waited.
    request.patientsWatcher = patientsWatcher;
    emit sig_getData(request, plotID);
}

bool VireonixEEGPlotWidget::takeAnswer()
{
    // A waiting request means the user has moved on. The queue is compressed, its first entry is
    // sent, and false tells the caller not to draw the answer it holds, since the page it shows is
    // out of date.
    if (!requestQueue.empty()) {
        setRequestActive(true);
        compressRequestQueue(requestQueue);
        emit sig_isRequestActive(true);
        const s_viewerparams next = requestQueue.front();
        requestQueue.pop_front();
        sendRequest(next);
        return false;
    }
    // With nothing waiting the page becomes idle and the caller may draw. requestParams then
    // describes the page that the answer belongs to.
    setRequestActive(false);
    return true;
}

void VireonixEEGPlotWidget::requestAtShownWidth()
{
    // Only the first show after opening counts; showing the plot again later, for example on a
    // change of tab, asks for nothing.
    if (!isPlotShowPending)
        return;
    isPlotShowPending = false;
    const int n = pageSampleCount();
    // If the hidden plot already had the right width, the page in flight or on screen fits and a
    // second request would only repeat it. A count of 0 means there is no usable width or rate
    // yet.
    if (isResetPending || !requestParams.isInitialized || n <= 0 || n == requestParams.numberOfSamples)
        return;
    requestParams.numberOfSamples = n;
    requestPage();
}

void VireonixEEGPlotWidget::openFiles(QStringList list)
{
    emit sig_sendInitializingStatus(tr("Loading patient EEG"));
    files = list;
    requestParams.files = list;
    // No start time, -1 samples and isInitialized = false mark the initial request, which fetches
    // the recording's setup and time range. slot_sendInitialData replaces these values with those
    // of the first page.
    requestParams.isInitialized = false;
    requestParams.filterSettings = QStringLiteral("notch_raw,lowpass_None,highpass_None");
    requestParams.montageName = QStringLiteral("NONE");
    requestParams.downSamplingFactor = QStringLiteral("1");
    requestParams.processingOptions = QStringLiteral("off,no");
    requestParams.startTime = pt::ptime(pt::not_a_date_time);
    requestParams.numberOfSamples = -1;
    isPlotShowPending = false;
    setRequestActive(true);
    sendRequest(requestParams);
}

void VireonixEEGPlotWidget::slot_initializingFinished(quint64)
{
    // Whether the chain applies montages itself is known only once it has been set up. If it does
    // not, slot_getData computes the montage channels here in the widget.
    chainAppliesMontages = dataObject && dataObject->appliesMontages();
    fillMontageBox();
    emit sig_updateMontageInformation(montageReader.montages, QStringLiteral("Bipolar"), true);
    emit sig_sendInitializingStatus(tr("User interface initialized"));
}

void VireonixEEGPlotWidget::slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int> sps, s_channelSetup setup,
                                                 std::vector<ElecType>, pt::ptime startTime, pt::ptime endTime,
                                                 FileMontagesMap, qulonglong id)
{
    if (id != plotID || !eegPlot)
        return;
    // Checked before anything is taken over from the answer, so a recording with unknown labels
    // leaves the plot and its setup unchanged. The queue is emptied too, because its requests are
    // for that recording.
    if (!checkChannelLabels(setup)) {
        const QString text = tr("The EEG data contains channel labels which are not known by Vireonix.\nThe patient cannot be opened.");
        qWarning().noquote() << text;
        requestQueue.clear();
        setRequestActive(false);
        logDataPathError(900, text);
        emit sig_sendError(900, QString::number(plotID), text);
        return;
    }
    if (!takeAnswer())
        return;
    recordingBegin = startTime;
    recordingEnd = endTime;
    eegPlotTimeLine->beginTime = startTime;
    channelSetup = setup;
    samplingRate = sps;
    // The rate arrives as a fraction and is kept as a floating-point number for the conversions
    // between samples and seconds.
    samplesPerSecond = vx::eegpage::samplesPerSecondOf(sps);
    if (!vx::eegpage::prepareInitialPlot(QStringLiteral("VireonixEEGPlotWidget::slot_sendInitialData() - "), eegPlot,
                                         eegPlotLegend, setup, sps, startTime, endTime,
                                         QStringLiteral("Function eegPlotLegend->initLegend() returned with error."))) {
        emit sig_sendGUIError();
        return;
    }
    eegPlotTimeLine->updateTimeLine(recordingBegin, visibleSeconds());
    emit sig_updateMontageInformation(montageReader.montages, QStringLiteral("Bipolar"), true);

    // The page length can be computed only now, as it needs the rate that prepareInitialPlot has
    // been given.
    requestParams.numberOfSamples = pageSampleCount();
    requestParams.isInitialized = true;
    requestParams.startTime = startTime;
    requestParams.filterSettings = DefaultFilters;
    requestParams.montageName = firstPageMontage();
    // The reference of the recording is appended as the third part of the options.
    requestParams.processingOptions = QStringLiteral("off,no,") + setup.reference;
    if (montageComboBox) {
        // The box names the montage of the page.
        const QSignalBlocker block(montageComboBox);
        const int shown = montageComboBox->findText(requestParams.montageName, Qt::MatchFixedString);
        montageComboBox->setCurrentIndex(shown < 0 ? 0 : shown);
    }
    setRequestActive(true);
    sendRequest(requestParams);
    // A hidden plot has not been laid out yet: its first show asks again at the real width.
    isPlotShowPending = !eegPlot->canvas()->isVisible();

    show();
    displayedBegin = eegPlot->beginTime;
    displayedEnd = eegPlot->getEndTime();

    // The generator is created with the first recording and kept for later ones; resetSession and
    // openFiles bring it to the next patient.
    if (eegImageGenerator)
        return;
    // It gets its own plot number, so that its answers can be told from those of this page.
    eegImageGenerator = new (std::nothrow) VireonixEEGImageGenerator(nullptr, 2);
    if (!eegImageGenerator) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - initialization of VireonixEEGImageGenerator failed.";
        emit sig_sendGUIError();
        return;
    }
    // These values are read when the generator starts its data object, so they must be set before
    // init().
    eegImageGenerator->standardElectrodes = standardElectrodes;
    eegImageGenerator->mainInitAlgHandle = mainInitAlgHandle;
    eegImageGenerator->initDSHandle = initDSHandle;
    if (!eegImageGenerator->init()) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - initialization of VireonixEEGImageGenerator failed.";
        emit sig_sendGUIError();
        return;
    }
    eegImageGenerator->setApplyableMontages(applyableMontages);
    // Results and errors of the generator are passed on as signals of this widget, so listeners
    // need to know only the page.
    bool ok = static_cast<bool>(connect(eegImageGenerator, SIGNAL(sig_eegImageSeriesResult(s_EEGImageSeries)), this,
                                        SIGNAL(sig_eegImageSeriesResult(s_EEGImageSeries))));
    ok = static_cast<bool>(connect(eegImageGenerator, SIGNAL(sig_EEGImageGeneratorInitialized()), this,
                                   SLOT(slot_EEGImageGeneratorInitialized())))
         && ok;
    ok = static_cast<bool>(connect(eegImageGenerator, SIGNAL(sig_resetFinished(qulonglong)), this,
                                   SLOT(slot_EEGImageGeneratorResetFinished(qulonglong))))
         && ok;
    ok = static_cast<bool>(connect(eegImageGenerator, SIGNAL(sig_sendError(int,QString,QString)), this,
                                   SIGNAL(sig_sendError(int,QString,QString))))
         && ok;
    ok = static_cast<bool>(connect(eegImageGenerator, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError()))) && ok;
    if (!ok) {
        qCritical().noquote() << "VireonixEEGPlotWidget::init() - initialization of VireonixEEGImageGenerator failed.";
        emit sig_sendGUIError();
    }
}

void VireonixEEGPlotWidget::slot_getData(ublas_matrix_fc data, s_channelSetup setup, std::vector<ElecType>, qulonglong id)
{
    if (id != plotID || !eegPlot)
        return;
    // resetSession holds the reset back while a page is in flight. Its answer is here now, so the
    // waiting requests are dropped and the reset goes out.
    if (isResetPending) {
        requestQueue.clear();
        setRequestActive(false);
        emit sig_reset(plotID);
        patientID = -1;
        markerToHighlight.clear();
        recordingPeriods.clear();
        eegPlot->updateMeasureOverlay();
        if (eegImageGenerator) {
            isImageGeneratorResetFinished = false;
            eegImageGenerator->resetSession();
        }
    }
    // A newer request was waiting and has been sent; drawing this older page would only make the
    // plot flicker back.
    if (!takeAnswer())
        return;
    if (data.size1() == 0)
        return;
    // Needed only when the chain delivers recorded channels. On failure data and setup are
    // untouched, so the recorded channels can be drawn; the name goes back to NONE so that
    // requests, box and listeners agree with the page.
    if (!chainAppliesMontages && requestParams.montageName != QLatin1String("NONE") && !deriveMontageChannels(data, setup)) {
        // The recorded channels stay on the page, and the box says so.
        requestParams.montageName = QStringLiteral("NONE");
        if (montageComboBox) {
            const QSignalBlocker block(montageComboBox);
            montageComboBox->setCurrentIndex(0);
        }
        emit sig_onMontageChange(requestParams.montageName);
    }
    // Legend and curves are rebuilt only when the channels have changed. It has to happen before
    // showData(), which puts the data columns on the existing curves.
    if (!(setup.groups.size() == channelSetup.groups.size() && isSameChannelSetup(setup, channelSetup))) {
        if (!eegPlotLegend->initLegend(setup)) {
            qCritical().noquote() << "VireonixEEGPlotWidget::slot_getData() - Function eegPlot->initLegend() returned with error.";
            emit sig_sendGUIError();
            return;
        }
        channelSetup = setup;
        eegPlot->channelSetup = setup;
        eegPlot->initializeCurves();
    }
    eegPlot->beginTime = requestParams.startTime;
    eegPlot->showData(data);
    eegPlotTimeLine->updateTimeLine(requestParams.startTime, visibleSeconds());
    displayedBegin = eegPlot->beginTime;
    displayedEnd = eegPlot->getEndTime();

    // Normally filled once per recording; resetSession clears the list so that the next patient's
    // files are read.
    if (recordingPeriods.empty())
        loadRecordingPeriods();
    bool available = false;
    // The page needs to overlap a period by more than an edge: a period from 0 to 60 s does not
    // cover a page that begins at 60 s. Without an overlap showCurves(false) is called.
    for (const auto& period : recordingPeriods)
        available = available || (period.first < displayedEnd && displayedBegin < period.second);
    eegPlot->showCurves(available);

    if (!eegPlot->loadResultsForSelection(eegPlot->beginTime, eegPlot->getEndTime())) {
        qCritical().noquote() << "VireonixEEGPlotWidget::slot_getData() - Function eegPlot->refreshResults() returned with error.";
        emit sig_sendGUIError();
        return;
    }
    // A highlight asked for during a jump waited for this page; it is applied after the markers
    // are loaded and then forgotten, so later pages are not highlighted again.
    if (!markerToHighlight.isEmpty()) {
        eegPlot->highlightMarkerAt(markerToHighlight);
        markerToHighlight.clear();
    }
    // Listeners are told of the new range only after a move by the user. Reloads for other
    // reasons, such as a filter change, leave their selection as it is.
    if (isUserMove) {
        emit sig_updateEEGSelection(displayedBegin, displayedEnd);
        isUserMove = false;
    }
    emit sig_updatePlotMarkers();
    // The time box shows the middle of the page. For a page of 15 s that is 7 s after its begin,
    // as the half is cut to whole seconds; applyTimeBox subtracts the same amount again.
    showTimeBoxAt(displayedBegin + pt::seconds(static_cast<long>(std::trunc(eegPlot->getVisibleSeconds() / 2.0))));

    // Runs with the first drawn page of a recording; slot_resetFinished clears the flag for the
    // next one.
    if (!isDataInitialized) {
        if (timeBoxHelper) {
            // The first 19 characters of the extended ISO text are date and time down to the
            // second, so fractions are cut off.
            timeBoxHelper->setMinimumDateTime(QDateTime::fromString(
                QString::fromStdString(pt::to_iso_extended_string(recordingBegin)).left(19), Qt::ISODate));
            // The 60 months match the range that moveToTime accepts.
            timeBoxHelper->setMaximumDateTime(QDateTime::fromString(
                QString::fromStdString(pt::to_iso_extended_string(recordingBegin + boost::gregorian::months(60))).left(19),
                Qt::ISODate));
            showTimeBoxAt(recordingBegin + pt::seconds(static_cast<long>(std::trunc(eegPlot->getVisibleSeconds() / 2.0))));
        }
        loadRecordingPeriods();
        hasShownFirstPage = true;
        if (!isImageGeneratorInitialized && eegImageGenerator) {
            // The order matters: patient and database first, as initSession hands them to the
            // generator's plot, and openFiles last, as it sends the first request.
            eegImageGenerator->setPatientAndDatabase(dbConnectionArgs, patientID);
            eegImageGenerator->setApplyableMontages(applyableMontages);
            eegImageGenerator->setRecordingPeriods(recordingPeriods);
            if (!eegImageGenerator->initSession(markersWatcher)) {
                qCritical().noquote() << "VireonixEEGPlotWidget::initSession() - Function eegImageGenerator->initSession() returned with error.";
                return;
            }
            eegImageGenerator->openFiles(files);
        }
        isDataInitialized = true;
    }
    // Once the generator is running, each drawn page hands it the present montages and periods,
    // since both can change while a recording is open.
    if (isImageGeneratorInitialized && eegImageGenerator) {
        eegImageGenerator->setApplyableMontages(applyableMontages);
        eegImageGenerator->setRecordingPeriods(recordingPeriods);
    }
}

void VireonixEEGPlotWidget::loadRecordingPeriods()
{
    recordingPeriods.clear();
    if (!patientsWatcher)
        return;
    for (const s_fileInfo& f : patientsWatcher->getPatientFileList(patientID, true, false)) {
        // A file without a usable rate has no length that can be computed, and the division below
        // would be by zero.
        if (f.samplingRate.numerator() == 0 || f.samplingRate.denominator() == 0)
            continue;
        // Samples divided by the rate, with the rate as a fraction: 153600 samples at 256/1 give
        // 600 s.
        const double seconds = double(f.numberOfSamples) * f.samplingRate.denominator() / f.samplingRate.numerator();
        recordingPeriods.emplace_back(f.startTime, f.startTime + microsecondsOf(seconds));
    }
}

void VireonixEEGPlotWidget::slot_sendError(int errorVal, qulonglong, QString errorMsg)
{
    // After these codes no answer is expected here: the queue is emptied and the page becomes
    // idle, so that the next request is sent instead of queued. Other codes are only logged and
    // passed on, and an outstanding request stays active.
    if (errorVal < 800 || errorVal == 820 || errorVal == 822 || errorVal == 840 || errorVal == 900) {
        requestQueue.clear();
        setRequestActive(false);
        isPlotShowPending = false;
    }
    logDataPathError(errorVal, errorMsg);
    emit sig_sendError(errorVal, QString::number(plotID), errorMsg);
}

void VireonixEEGPlotWidget::slot_sendError(int errorVal, qulonglong id)
{
    // Errors that come without a text take the same path with an empty message.
    slot_sendError(errorVal, id, QString());
}

void VireonixEEGPlotWidget::resetSession()
{
    // Set first, because from here on sendRequest drops new requests until slot_resetFinished
    // clears the flag.
    isResetPending = true;
    // An idle page resets the chain at once. With a page in flight, slot_getData sends the reset
    // when the answer arrives.
    if (!isRequestActive) {
        requestQueue.clear();
        emit sig_isRequestActive(false);
        emit sig_reset(plotID);
    }
    // A patient of -1 means none is open; the marker updates connected in init() check for it.
    patientID = -1;
    markerToHighlight.clear();
    recordingPeriods.clear();
    if (eegPlot)
        eegPlot->updateMeasureOverlay();
    if (eegImageGenerator) {
        // The generator has its own chain and finishes its reset at its own time;
        // slot_resetFinished looks at this flag to see whether it is done.
        isImageGeneratorResetFinished = false;
        eegImageGenerator->resetSession();
    }
}

void VireonixEEGPlotWidget::slot_resetFinished(qulonglong id)
{
    if (id != plotID)
        return;
    isResetPending = false;
    isDataInitialized = false;
    isImageGeneratorInitialized = false;
    isPlotShowPending = false;
    requestQueue.clear();
    setRequestActive(false);
    files.clear();
    requestParams.isInitialized = false;
    requestParams.filterSettings = DefaultFilters;
    requestParams.montageName = QStringLiteral("NONE");
    requestParams.downSamplingFactor = QStringLiteral("1");
    requestParams.processingOptions = QStringLiteral("off,no");
    // The controls go back to the same defaults as the request above, without asking for a page.
    setInitialControlState();
    if (eegPlot) {
        eegPlot->resetPlot();
        eegPlot->replot();
    }
    // Page and generator finish in either order, and the later one reports. If the generator is
    // still busy here, slot_EEGImageGeneratorResetFinished reports, as isDataInitialized is false
    // by then.
    if (isImageGeneratorResetFinished)
        emit sig_resetFinished(plotID);
    // Before a first page was ever drawn, the generator has been given no files, so the page does
    // not wait for it.
    if (!hasShownFirstPage)
        emit sig_resetFinished(plotID);
}

void VireonixEEGPlotWidget::slot_EEGImageGeneratorResetFinished(qulonglong id)
{
    isImageGeneratorResetFinished = true;
    // While the page's own reset is still running isDataInitialized is true, and the report is
    // left to slot_resetFinished.
    if (!isDataInitialized)
        emit sig_resetFinished(id);
}

void VireonixEEGPlotWidget::slot_EEGImageGeneratorInitialized()
{
    isImageGeneratorInitialized = true;
    // The page counts as initialized only when the generator has drawn its first page too, which
    // is later than the first page on screen.
    emit sig_EEGPlotInitialized();
}

void VireonixEEGPlotWidget::slot_generateEEGImageSeries(s_marker marker, double secondsBeforeMarker,
                                                        double secondsAfterMarker, double secondsImageLength)
{
    if (eegImageGenerator) {
        // The pictures use the filters and the montage of the page as it is set now. Changes made
        // while the series waits do not affect it.
        eegImageGenerator->generateImageSeries(marker, secondsBeforeMarker, secondsAfterMarker, secondsImageLength,
                                               requestParams.filterSettings, requestParams.montageName);
        return;
    }
    const QString text = tr("The EEG images of marker %1 were not generated: no recording is open.").arg(marker.markerId);
    qCritical().noquote() << QStringLiteral("VireonixEEGPlotWidget::slot_generateEEGImageSeries() - ") + text;
    emit sig_sendError(VireonixEEGImageGenerator::ImageSeriesNotGenerated, QString::number(plotID), text);
}

void VireonixEEGPlotWidget::slot_getClarivoInformation(std::vector<QString> electrodes, const void* handle)
{
    // Only stored here; the generator receives these values when slot_sendInitialData creates it.
    standardElectrodes = electrodes;
    mainInitAlgHandle = handle;
}

void VireonixEEGPlotWidget::slot_sendInitDSObj(const void* handle) { initDSHandle = handle; }

void VireonixEEGPlotWidget::slot_sendApplyableMontages(viewerapplyableMontages montages) { applyableMontages = montages; }

void VireonixEEGPlotWidget::slot_vaziVOZInitialized() {}



void VireonixEEGPlotWidget::slot_sendSelectMarker(int markerID)
{
    // A marker picked in the plot is already on the page. The flag makes the next jumpToMarkerTime
    // reload that page instead of moving it.
    isSelectFromPlot = true;
    emit sig_selectMarker(markerID);
}

void VireonixEEGPlotWidget::jumpToMarkerTime(QString timePoint)
{
    if (isSelectFromPlot) {
        isSelectFromPlot = false;
        // Counts as a user move, so that the listeners still receive the displayed range when the
        // reload is drawn.
        isUserMove = true;
        requestPage();
        return;
    }
    if (timePoint == QLatin1String("clear") || !timeBox)
        return;
    // The time box knows whole seconds only, so the fraction is cut off: 12:30:05.250 becomes
    // 12:30:05. applyTimeBox then centres the page on that time.
    timeBox->setText(timePoint.section(QLatin1Char('.'), 0, 0));
    applyTimeBox();
}

void VireonixEEGPlotWidget::updateScreenCalibration()
{
    if (eegPlot)
        eegPlot->updateScrenCalibration();
}

void VireonixEEGPlotWidget::highlightMarkerAt(QString timeText)
{
    // Clearing works at once on the page shown, while a time is kept until the next page has been
    // drawn, as the marker may not be on the present one.
    if (timeText == QLatin1String("clear")) {
        markerToHighlight.clear();
        if (eegPlot)
            eegPlot->highlightMarkerAt(timeText);
        return;
    }
    markerToHighlight = timeText;
}

bool VireonixEEGPlotWidget::initNavigationArea()
{
    xAxisResolutionDropDown = findChild<QComboBox*>(QStringLiteral("xAxisResolutionDropDown"));
    yAxisResolutionDropDown = findChild<QComboBox*>(QStringLiteral("yAxisResolutionDropDown"));
    timeBox = findChild<QLineEdit*>(QStringLiteral("timeBox"));
    timeBoxHelper = findChild<QDateTimeEdit*>(QStringLiteral("timeBoxHelper"));
    montageComboBox = findChild<QComboBox*>(QStringLiteral("montageComboBox"));
    filterHighPass = findChild<QComboBox*>(QStringLiteral("filterHighPass"));
    filterLowPass = findChild<QComboBox*>(QStringLiteral("filterLowPass"));
    notchFilterCheckBox = findChild<QToolButton*>(QStringLiteral("notchFilterCheckBox"));
    leftBtn = findChild<QPushButton*>(QStringLiteral("leftBtn"));
    rightBtn = findChild<QPushButton*>(QStringLiteral("rightBtn"));
    autoScrollBtn = findChild<QPushButton*>(QStringLiteral("autoScrollBtn"));
    autoScrollFastBtn = findChild<QPushButton*>(QStringLiteral("autoScrollFastBtn"));
    defaultZoomBtn = findChild<QPushButton*>(QStringLiteral("defaultZoomBtn"));
    zoomBtn = findChild<QPushButton*>(QStringLiteral("zoomBtn"));
    measureBtn = findChild<QPushButton*>(QStringLiteral("measureBtn"));
    if (!xAxisResolutionDropDown || !yAxisResolutionDropDown || !timeBox || !timeBoxHelper || !montageComboBox
        || !filterHighPass || !filterLowPass || !notchFilterCheckBox || !leftBtn || !rightBtn || !autoScrollBtn
        || !autoScrollFastBtn || !defaultZoomBtn || !zoomBtn || !measureBtn) {
        qCritical().noquote() << "VireonixEEGPlotWidget::initNavigationArea() - findChild() returned NULL.";
        return false;
    }
    // The button's normal colour is kept so that leaving zoom or measure mode can restore it.
    buttonColour = zoomBtn->palette().color(QPalette::Button);
    autoScrollActive = false;
    autoScrollTimer = new QTimer(this);
    bool ok = static_cast<bool>(connect(xAxisResolutionDropDown, SIGNAL(currentIndexChanged(int)), this,
                                        SLOT(slot_xResolutionChanged(int))));
    ok = static_cast<bool>(connect(yAxisResolutionDropDown, SIGNAL(currentIndexChanged(int)), this,
                                   SLOT(slot_yResolutionChanged(int))))
         && ok;
    ok = static_cast<bool>(connect(timeBox, SIGNAL(editingFinished()), this, SLOT(slot_timeBoxEdited()))) && ok;
    ok = static_cast<bool>(connect(notchFilterCheckBox, SIGNAL(toggled(bool)), this, SLOT(slot_notchFilterStateChanged(bool))))
         && ok;
    ok = static_cast<bool>(connect(filterHighPass, SIGNAL(currentIndexChanged(int)), this,
                                   SLOT(slot_filterHighPassIndexChanged(int))))
         && ok;
    ok = static_cast<bool>(connect(filterLowPass, SIGNAL(currentIndexChanged(int)), this,
                                   SLOT(slot_filterLowPassIndexChanged(int))))
         && ok;
    ok = static_cast<bool>(connect(montageComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(slot_montageIndexChanged(int))))
         && ok;
    ok = static_cast<bool>(connect(leftBtn, SIGNAL(clicked()), this, SLOT(slot_leftBtnPressed()))) && ok;
    ok = static_cast<bool>(connect(rightBtn, SIGNAL(clicked()), this, SLOT(slot_rightBtnPressed()))) && ok;
    ok = static_cast<bool>(connect(autoScrollBtn, &QPushButton::clicked, this, &VireonixEEGPlotWidget::slot_autoScrollBtnPressed))
         && ok;
    ok = static_cast<bool>(connect(autoScrollFastBtn, &QPushButton::clicked, this,
                                   &VireonixEEGPlotWidget::slot_autoScrollFastBtnPressed))
         && ok;
    ok = static_cast<bool>(connect(autoScrollTimer, &QTimer::timeout, this, &VireonixEEGPlotWidget::slot_moveAutoscrollPage))
         && ok;
    ok = static_cast<bool>(connect(eegPlot, &VireonixEEGPlot::sig_selectMarker, this, &VireonixEEGPlotWidget::slot_sendSelectMarker))
         && ok;
    ok = static_cast<bool>(connect(defaultZoomBtn, &QPushButton::clicked, this, &VireonixEEGPlotWidget::slot_resetZoomBtnPressed))
         && ok;
    ok = static_cast<bool>(connect(zoomBtn, &QPushButton::clicked, this, &VireonixEEGPlotWidget::slot_zoomBtnPressed)) && ok;
    ok = static_cast<bool>(connect(measureBtn, &QPushButton::clicked, this, &VireonixEEGPlotWidget::slot_measureBtnPressed)) && ok;
    timeBoxHelper->hide();
    if (!ok) {
        qCritical().noquote() << "VireonixEEGPlotWidget::initNavigationArea() - not all connects successful.";
        return false;
    }
    // The values are set after the connections are made, so setInitialControlState blocks the
    // signals itself.
    setInitialControlState();
    isFirstInit = false;
    return true;
}

void VireonixEEGPlotWidget::setInitialControlState()
{
    if (!montageComboBox)
        return;
    fillMontageBox();
    {
        const QSignalBlocker block(notchFilterCheckBox);
        notchFilterCheckBox->setText(tr("On"));
        notchFilterCheckBox->setChecked(true);
    }
    // No recording may be open at this point, and each changed index would otherwise ask for a
    // page. The blockers end with the function.
    const QSignalBlocker b1(filterHighPass), b2(filterLowPass), b3(xAxisResolutionDropDown), b4(yAxisResolutionDropDown);
    filterHighPass->setCurrentIndex(0);
    filterLowPass->setCurrentIndex(5);
    xAxisResolutionDropDown->setCurrentIndex(4);
    yAxisResolutionDropDown->setCurrentIndex(4);
}

void VireonixEEGPlotWidget::fillMontageBox()
{
    if (!montageComboBox)
        return;
    // Clearing and filling the box changes its index several times; blocked, none of these steps
    // counts as a choice of the user.
    const QSignalBlocker block(montageComboBox);
    montageComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    montageComboBox->clear();
    const QStringList names = montageReader.getMontageNames();
    montageComboBox->addItems(names);
    montageComboBox->setCurrentIndex(0);
}

bool VireonixEEGPlotWidget::deriveMontageChannels(ublas_matrix_fc& data, s_channelSetup& setup)
{
    // The labels in group order stand for the columns of the data block, so this list decides
    // which recorded channel each row of the montage matrix belongs to.
    std::vector<QString> recorded;
    for (const s_channelGroup& group : setup.groups)
        recorded.insert(recorded.end(), group.channels.begin(), group.channels.end());
    const QString& name = requestParams.montageName;
    // The matrix is computed again only when the montage or the recorded channels change; paging
    // through a recording reuses it.
    if (name != derivedMontageName || recorded != derivedMontageRecorded) {
        // Cleared before the attempt, so that after a failure the next page does not take a
        // half-finished result for a valid one.
        derivedMontageName.clear();
        const auto stored = montageReader.montages.find(name);
        QString error;
        if (stored == montageReader.montages.end()) {
            qCritical().noquote() << "VireonixEEGPlotWidget::deriveMontageChannels() - the montage " + name
                                         + " is not among the database's montages.";
            return false;
        }
        if (!deriveMontage(recorded, name, stored->second.xml, resolveApplicationPath(QStringLiteral("/Resources/")),
                           derivedMontage, error)) {
            qCritical().noquote() << "VireonixEEGPlotWidget::deriveMontageChannels() - the montage " + name
                                         + " does not fit the recording: " + error;
            return false;
        }
        derivedMontageName = name;
        derivedMontageRecorded = recorded;
    }
    const auto rows = static_cast<Eigen::Index>(data.size1());
    const auto cols = static_cast<Eigen::Index>(data.size2());
    // The block has one column per recorded channel and the matrix one row per recorded channel. A
    // product of other sizes is not defined, so the page falls back to the recorded channels.
    if (cols != derivedMontage.matrix.rows()) {
        qCritical().noquote() << QStringLiteral("VireonixEEGPlotWidget::deriveMontageChannels() - a block of %1 "
                                                "channels does not fit the montage %2 of %3 recorded channels.")
                                         .arg(cols)
                                         .arg(name)
                                         .arg(derivedMontage.matrix.rows());
        return false;
    }
    // Samples by recorded channels times recorded by derived channels: 2560 x 21 times 21 x 18
    // gives 2560 x 18. The map reads the block in place, so the product is stored in its own
    // matrix before the block is resized.
    const Eigen::MatrixXf derived = Eigen::Map<const Eigen::MatrixXf>(&data.data()[0], rows, cols) * derivedMontage.matrix;
    // Both are column-major: the derived samples are copied as they lie.
    data.resize(static_cast<std::size_t>(rows), static_cast<std::size_t>(derived.cols()), false);
    std::copy(derived.data(), derived.data() + derived.size(), &data.data()[0]);
    s_channelGroup group;
    group.name = name;
    // The derived channels form a single group named after the montage, with the colour and
    // electrode type of the first recorded group.
    if (!setup.groups.empty()) {
        group.color = setup.groups.front().color;
        group.electrodeType = setup.groups.front().electrodeType;
    }
    group.channels = derivedMontage.labels;
    // Setup and data change together: the labels now match the new columns, and the comparison in
    // slot_getData sees the changed channels and rebuilds the curves.
    setup.groups.assign(1, group);
    return true;
}

QString VireonixEEGPlotWidget::firstPageMontage() const
{
    const QString bipolar = QStringLiteral("Bipolar");
    // A database without this montage opens with the recorded channels.
    if (montageReader.getMontageNames().contains(bipolar, Qt::CaseInsensitive))
        return bipolar;
    return QStringLiteral("NONE");
}

namespace {

// A value of the user's viewer configuration. The values read are kept while the file stays as
// it was (same modification time and size): a key press asks for the page movement, and a
// settings object per press parsed and checked the file every time.
QVariant userSettingValue(const char* key)
{
    // The values read so far, together with the state of the file they came from. The starting
    // values equal those of a missing file.
    struct Kept
    {
        QDateTime modified;
        qint64 size = -1;
        QHash<QByteArray, QVariant> values;
    };
    static Kept kept;
    const QString path = userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2"));
    const QFileInfo file(path);
    const QDateTime modified = file.exists() ? file.lastModified() : QDateTime();
    const qint64 size = file.exists() ? file.size() : -1;
    // Either difference drops all kept values. A file that appears or disappears is noticed too,
    // because a missing one counts as size -1 with no date.
    if (modified != kept.modified || size != kept.size) {
        kept.values.clear();
        kept.modified = modified;
        kept.size = size;
    }
    const QByteArray name(key);
    auto it = kept.values.constFind(name);
    if (it == kept.values.constEnd()) {
        QSettings settings(path, QSettings::IniFormat);
        // A key that is not in the file gives 0, and that default is kept as well until the file
        // changes.
        it = kept.values.insert(name, settings.value(QLatin1String(key), 0));
    }
    return *it;
}

int userSetting(const char* key)
{
    return userSettingValue(key).toInt();
}

double userSettingDouble(const char* key)
{
    return userSettingValue(key).toDouble();
}

} // namespace

int VireonixEEGPlotWidget::pageMoveSeconds() const
{
    // A percentage of the visible page: 50 on a page of 10 s moves by 5 s.
    const int p = userSetting("UserSettings/PageMovementSettings/eegAreaPercentMovementValue");
    const int s = static_cast<int>(std::lround(p / 100.0 * (eegPlot ? eegPlot->getVisibleSeconds() : 0.0)));
    // The step is at least one second. 3 percent of 10 s rounds to 0, as does a missing setting,
    // and the buttons and the auto scroll would otherwise stand still.
    return s == 0 ? 1 : s;
}

void VireonixEEGPlotWidget::moveBySeconds(double seconds)
{
    const pt::time_duration d = microsecondsOf(std::fabs(seconds));
    // Steps count from the page last asked for, not the one on screen, so several quick presses
    // add up while answers are outstanding.
    const pt::ptime target = seconds < 0 ? requestParams.startTime - d : requestParams.startTime + d;
    isUserMove = true;
    moveToTime(target);
}

void VireonixEEGPlotWidget::moveToTime(pt::ptime t)
{
    if (t.is_not_a_date_time() || recordingBegin.is_not_a_date_time())
        return;
    pt::ptime start;
    // Accepts a begin within 60 months of the recording's begin. The page and 3 s more must fit
    // before the end of that range, so with a 10 s page the last valid begin is 13 s before it;
    // later times are ignored.
    if (t >= recordingBegin) {
        const double visible = eegPlot ? eegPlot->getVisibleSeconds() : 0.0;
        const pt::ptime limit = recordingBegin + boost::gregorian::months(60) - (microsecondsOf(visible) + pt::seconds(3));
        if (limit < t)
            return;
        start = t;
    } else {
        // A time before the recording is moved to its begin. If the page is already there nothing
        // is sent, so going left at the start does not reload.
        if (requestParams.startTime == recordingBegin)
            return;
        start = recordingBegin;
    }
    requestParams.startTime = start;
    if (eegPlot)
        eegPlot->updateMeasureOverlay();
    requestPage();
}

void VireonixEEGPlotWidget::slot_leftBtnPressed() { moveBySeconds(-pageMoveSeconds()); }

void VireonixEEGPlotWidget::slot_rightBtnPressed() { moveBySeconds(pageMoveSeconds()); }

void VireonixEEGPlotWidget::stepBackward() { moveBySeconds(-1.0); }

void VireonixEEGPlotWidget::stepForward() { moveBySeconds(1.0); }

void VireonixEEGPlotWidget::moveToBegin()
{
    isUserMove = true;
    moveToTime(recordingBegin);
}

void VireonixEEGPlotWidget::moveToEnd()
{
    if (recordingEnd.is_not_a_date_time() || !eegPlot)
        return;
    isUserMove = true;
    // For a recording shorter than a page the result lies before its begin, and moveToTime puts it
    // there: 6 s of data on a 10 s page would give -4 s.
    moveToTime(recordingEnd - microsecondsOf(eegPlot->getVisibleSeconds()));
}

void VireonixEEGPlotWidget::slot_movePlotInTime(double deltaSeconds)
{
    const pt::time_duration d = microsecondsOf(std::fabs(deltaSeconds));
    isUserMove = true;
    moveToTime(deltaSeconds < 0 ? requestParams.startTime - d : requestParams.startTime + d);
}

void VireonixEEGPlotWidget::slot_updateEEGPlotPosition(pt::ptime position) { moveToTime(position); }

void VireonixEEGPlotWidget::slot_sendUpdateFileEndTime(pt::ptime endTime)
{
    if (endTime.is_not_a_date_time())
        return;
    // The recording can grow while it is open. The new end goes to the plot as well, and the page
    // jumps so that it closes with the latest data.
    recordingEnd = endTime;
    if (eegPlot)
        eegPlot->dataEndTime = endTime;
    isUserMove = true;
    emit sig_updatePatEndTime(endTime);
    moveToTime(endTime - microsecondsOf(eegPlot ? eegPlot->getVisibleSeconds() : 0.0));
}

void VireonixEEGPlotWidget::slot_autoScrollBtnPressed()
{
    const double x = userSettingDouble("UserSettings/PageMovementSettings/autoScrollSecondsValue");
    // Both auto scroll buttons share one timer and one flag. The button that started the scrolling
    // stops it, since the other one is disabled meanwhile.
    if (autoScrollActive) {
        autoScrollTimer->stop();
        autoScrollFastBtn->setEnabled(true);
        autoScrollActive = false;
    } else {
        autoScrollTimer->start(static_cast<int>(x * 1000));
        autoScrollFastBtn->setEnabled(false);
        autoScrollActive = true;
    }
}

void VireonixEEGPlotWidget::slot_autoScrollFastBtnPressed()
{
    const double x = userSettingDouble("UserSettings/PageMovementSettings/autoScrollSecondsValue");
    if (autoScrollActive) {
        autoScrollTimer->stop();
        autoScrollBtn->setEnabled(true);
        autoScrollActive = false;
    } else {
        // Half the interval of the normal scrolling: a setting of 4 s gives 2000 ms here and 4000
        // ms there.
        autoScrollTimer->start(static_cast<int>(x * 0.5 * 1000));
        autoScrollBtn->setEnabled(false);
        autoScrollActive = true;
    }
}

void VireonixEEGPlotWidget::slot_moveAutoscrollPage()
{
    // A tick is skipped while a page is outstanding, so a chain slower than the timer does not
    // build up a queue of pages.
    if (!isRequestActive)
        moveBySeconds(pageMoveSeconds());
}

void VireonixEEGPlotWidget::stopRunningAutoScroll()
{
    autoScrollTimer->stop();
    // The running mode is recognised by the button it disabled: if the fast button is enabled, the
    // fast scrolling was running. The test must therefore come before either button is enabled
    // again.
    if (autoScrollFastBtn->isEnabled()) {
        autoScrollBtn->setEnabled(true);
        autoScrollFastBtn->setChecked(false);
    } else {
        autoScrollFastBtn->setEnabled(true);
        autoScrollBtn->setChecked(false);
    }
    autoScrollActive = false;
}

void VireonixEEGPlotWidget::setAutoScrollEnabled(bool enable)
{
    if (!autoScrollBtn)
        return;
    // Stopped first, as stopping reads the enabled state of the buttons and enables one of them;
    // the two calls below then set the final state.
    if (!enable && autoScrollActive)
        stopRunningAutoScroll();
    autoScrollBtn->setEnabled(enable);
    autoScrollFastBtn->setEnabled(enable);
}

void VireonixEEGPlotWidget::stopAutoScroll()
{
    if (autoScrollActive)
        stopRunningAutoScroll();
}

void VireonixEEGPlotWidget::slot_timeBoxEdited()
{
    // editingFinished also comes when the box merely loses the focus. The helper holds the time
    // last applied, so an unchanged text causes no reload.
    if (timeBoxHelper->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) != timeBox->text())
        applyTimeBox();
}

void VireonixEEGPlotWidget::applyTimeBox()
{
    if (!timeBox || !timeBoxHelper)
        return;
    const QDateTime entered = QDateTime::fromString(timeBox->text(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // An entry that cannot be read leaves the helper at its last time, and the box is set back to
    // that below. The helper also keeps a valid entry within the minimum and maximum set with the
    // first page.
    if (entered.isValid())
        timeBoxHelper->setDateTime(entered);
    const QString text = timeBoxHelper->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    {
        const QSignalBlocker block(timeBox);
        timeBox->setText(text);
    }
    const QStringList parts = text.split(QLatin1Char(' '));
    const QDate date = QDate::fromString(parts.value(0), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(parts.value(1), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return;
    const pt::ptime t(boost::gregorian::date(date.year(), date.month(), date.day()),
                      pt::hours(time.hour()) + pt::minutes(time.minute()) + pt::seconds(time.second()));
    const double half = eegPlot ? eegPlot->getVisibleSeconds() / 2.0 : 0.0;
    // The entered time becomes the middle of the page: on a 10 s page, 12:00:05 makes it begin at
    // 12:00:00.
    moveToTime(t - pt::seconds(static_cast<long>(std::trunc(half))));
    isUserMove = true;
    // moveToTime may return without asking, for example when the page already stands at the begin;
    // this request reloads the page even then.
    requestPage();
}

void VireonixEEGPlotWidget::showTimeBoxAt(pt::ptime middle)
{
    if (!timeBox || !timeBoxHelper || middle.is_not_a_date_time())
        return;
    QString iso = QString::fromStdString(pt::to_iso_extended_string(middle));
    iso.replace(QLatin1Char('T'), QLatin1Char(' '));
    iso = iso.left(19);
    // The helper is set first and the box is filled from it, so both hold the same time and
    // slot_timeBoxEdited finds nothing to apply.
    timeBoxHelper->setDateTime(QDateTime::fromString(iso, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QSignalBlocker block(timeBox);
    timeBox->setText(timeBoxHelper->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

namespace {

QString lowPassPart(const QString& text)
{
    static const char* const items[][2] = {{"10.0 Hz", "lowpass_10"}, {"15.0 Hz", "lowpass_15"}, {"20.0 Hz", "lowpass_20"},
                                           {"30.0 Hz", "lowpass_30"}, {"45.0 Hz", "lowpass_45"}};
    for (const auto& i : items)
        if (text == QLatin1String(i[0]))
            return QLatin1String(i[1]);
    // An entry without a listed limit means no low pass.
    return QStringLiteral("lowpass_None");
}

QString highPassPart(const QString& text)
{
    static const char* const items[][2] = {{"1.0 Hz", "highpass_1"}, {"2.0 Hz", "highpass_2"}, {"5.0 Hz", "highpass_5"}};
    for (const auto& i : items)
        if (text == QLatin1String(i[0]))
            return QLatin1String(i[1]);
    // Likewise an unlisted entry means no high pass.
    return QStringLiteral("highpass_None");
}

} // namespace

void VireonixEEGPlotWidget::setFilterPart(int part, const QString& text)
{
    // Position 0 is the notch, 1 the low pass and 2 the high pass. Part 1 set to lowpass_30 turns
    // notch_50,lowpass_None,highpass_None into notch_50,lowpass_30,highpass_None.
    QStringList parts = requestParams.filterSettings.split(QLatin1Char(','), Qt::KeepEmptyParts);
    while (parts.size() < 3)
        parts << QString();
    parts[part] = text;
    const QString joined = QStringList{parts[0], parts[1], parts[2]}.join(QLatin1Char(','));
    // The same filters again would only fetch the same page.
    if (joined.compare(requestParams.filterSettings, Qt::CaseInsensitive) == 0)
        return;
    requestParams.filterSettings = joined;
    requestPage();
}

void VireonixEEGPlotWidget::slot_notchFilterStateChanged(bool checked)
{
    notchFilterCheckBox->setText(checked ? tr("On") : tr("Off"));
    setFilterPart(0, checked ? QStringLiteral("notch_50") : QStringLiteral("notch_raw"));
}

void VireonixEEGPlotWidget::slot_filterLowPassIndexChanged(int) { setFilterPart(1, lowPassPart(filterLowPass->currentText())); }

void VireonixEEGPlotWidget::slot_filterHighPassIndexChanged(int) { setFilterPart(2, highPassPart(filterHighPass->currentText())); }

void VireonixEEGPlotWidget::slot_montageIndexChanged(int index)
{
    const QString text = montageComboBox->itemText(index);
    // An index of -1, as for an empty box, gives an empty text and is no choice.
    if (text.isEmpty())
        return;
    // The box says Recorded where requests say NONE.
    const QString name = text.compare(QLatin1String("Recorded"), Qt::CaseInsensitive) == 0 ? QStringLiteral("NONE") : text;
    if (name.compare(requestParams.montageName, Qt::CaseInsensitive) == 0)
        return;
    requestParams.montageName = name;
    emit sig_onMontageChange(name);
    requestPage();
    if (eegPlot)
        eegPlot->updateMeasureOverlay();
}

void VireonixEEGPlotWidget::slot_xResolutionChanged(int index)
{
    const double v = xAxisResolutionDropDown->itemText(index).toDouble();
    // The tolerance treats values that differ by rounding as equal, so selecting the current scale
    // asks for nothing.
    if (!eegPlot || std::fabs(v - eegPlot->xResolution) <= 0.01)
        return;
    isUserMove = true;
    // The scale must be set before the samples are counted, because the visible seconds depend on
    // it. Another time scale needs another amount of data, hence the request.
    eegPlot->xResolution = v;
    requestParams.numberOfSamples = pageSampleCount();
    requestPage();
    eegPlot->updateMeasureOverlay();
}

void VireonixEEGPlotWidget::slot_yResolutionChanged(int index)
{
    const double v = yAxisResolutionDropDown->itemText(index).toDouble();
    if (!eegPlot || std::fabs(v - eegPlot->yResolution) <= 0.01)
        return;
    eegPlot->yResolution = v;
    // The amplitude scale changes only how the samples are drawn; the data on the page stays and
    // no request is sent.
    eegPlot->rescaleCurves();
}

void VireonixEEGPlotWidget::slot_zoomOneStepIn()
{
    // Both axes step together or not at all, so the zoom stops as soon as one of them reaches its
    // first entry.
    if (xAxisResolutionDropDown->currentIndex() > 0 && yAxisResolutionDropDown->currentIndex() > 0) {
        yAxisResolutionDropDown->setCurrentIndex(yAxisResolutionDropDown->currentIndex() - 1);
        xAxisResolutionDropDown->setCurrentIndex(xAxisResolutionDropDown->currentIndex() - 1);
    }
}

void VireonixEEGPlotWidget::slot_zoomOneStepOut()
{
    // The same rule at the other end: both lists need a further entry.
    if (yAxisResolutionDropDown->currentIndex() < yAxisResolutionDropDown->count() - 1
        && xAxisResolutionDropDown->currentIndex() < xAxisResolutionDropDown->count() - 1) {
        yAxisResolutionDropDown->setCurrentIndex(yAxisResolutionDropDown->currentIndex() + 1);
        xAxisResolutionDropDown->setCurrentIndex(xAxisResolutionDropDown->currentIndex() + 1);
    }
}

namespace {

void paintButton(QPushButton* button, const QColor& colour, bool highlighted)
{
    QPalette palette = button->palette();
    // The colour is set for all three states, so that the button looks the same when the window
    // loses the focus or the button is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(g, QPalette::Button, colour);
    button->setPalette(palette);
    button->setAutoFillBackground(highlighted);
    button->setFlat(highlighted);
}

const QColor ModeColour(135, 205, 250, 255);

} // namespace

void VireonixEEGPlotWidget::slot_zoomBtnPressed()
{
    if (!eegPlot || !zoomBtn)
        return;
    const bool was = eegPlot->zoomMode;
    if (was) {
        setCursor(Qt::ArrowCursor);
        eegPlot->canvas()->setCursor(Qt::CrossCursor);
    } else {
        // Zooming and measuring exclude each other. The measure mode is left first; its slot
        // enables the auto scroll buttons, which the call below then disables again for zooming.
        if (eegPlot->measureOverlay && eegPlot->measureOverlay->isActive())
            slot_measureBtnPressed();
        setCursor(Qt::PointingHandCursor);
        if (eegPlot->canvas()->cursor().shape() != Qt::PointingHandCursor)
            eegPlot->canvas()->setCursor(Qt::PointingHandCursor);
    }
    // While zooming the page must not move away and markers cannot be edited; leaving the mode
    // enables both again.
    setAutoScrollEnabled(was);
    paintButton(zoomBtn, was ? buttonColour : ModeColour, !was);
    eegPlot->zoomMode = !was;
    if (eegPlot->markerEditor)
        eegPlot->markerEditor->setEditorEnabled(was);
}

void VireonixEEGPlotWidget::slot_measureBtnPressed()
{
    if (!eegPlot || !measureBtn)
        return;
    // An overlay that does not exist yet counts as switched off, so the first press turns
    // measuring on.
    const bool on = !eegPlot->measureOverlay || !eegPlot->measureOverlay->isActive();
    // Here zoomMode is true, so the other slot takes its leaving branch and does not call back
    // into this one.
    if (on && eegPlot->zoomMode)
        slot_zoomBtnPressed();
    setAutoScrollEnabled(!on);
    paintButton(measureBtn, on ? ModeColour : buttonColour, on);
    eegPlot->setMeasureMode(on);
}

void VireonixEEGPlotWidget::slot_escPressed()
{
    if (!eegPlot)
        return;
    // Each slot toggles its mode, so it is called only when that mode is on; otherwise Esc would
    // switch it on.
    if (eegPlot->zoomMode)
        slot_zoomBtnPressed();
    if (eegPlot->measureOverlay && eegPlot->measureOverlay->isActive())
        slot_measureBtnPressed();
}

void VireonixEEGPlotWidget::slot_resetZoomBtnPressed()
{
    slot_escPressed();
    // A changed index runs the resolution slots, which adjust the plot and ask for the page where
    // needed. An index equal to the present one emits no signal.
    xAxisResolutionDropDown->setCurrentIndex(userSetting("UserSettings/General/xAxisResolutionIndex"));
    yAxisResolutionDropDown->setCurrentIndex(userSetting("UserSettings/General/yAxisResolutionIndex"));
}

void VireonixEEGPlotWidget::slot_ratingFilterChanged()
{
    // Only the markers are loaded again for the range on screen; the EEG itself does not depend on
    // the rating filter.
    if (eegPlot && isDataInitialized && !eegPlot->loadResultsForSelection(eegPlot->beginTime, eegPlot->getEndTime())) {
        qCritical().noquote() << "VireonixEEGPlotWidget::slot_ratingFilterChanged() - Function eegPlot->refreshResults() returned with error.";
        emit sig_sendGUIError();
    }
}

void VireonixEEGPlotWidget::resizeEvent(QResizeEvent* event)
{
    if (isDataInitialized && samplesPerSecond > 0.0) {
        const int n = pageSampleCount();
        // If the page still holds the same number of samples, for example when only the height
        // changed, the curves are just fitted to the new size.
        if (n == requestParams.numberOfSamples) {
            eegPlot->rescaleCurves();
            eegPlot->requestPluginUpdate();
        } else {
            requestParams.numberOfSamples = n;
            // The new end comes from the sample count: 2560 samples at 256 per second reach 10 s
            // past the start. Listeners can follow before the new page arrives.
            emit sig_updateResizeSpectrogramWidget(requestParams.startTime,
                                                   requestParams.startTime + microsecondsOf(n / samplesPerSecond));
            requestPage();
        }
    }
    QWidget::resizeEvent(event);
    // Done after the base class has handled the event, and also before a first page exists, since
    // the info widgets and the overlay depend on the size alone.
    if (eegPlot) {
        eegPlot->positionInfoWidgets();
        eegPlot->updateMeasureOverlay();
    }
    emit sig_updateRightSideWigets();
}
