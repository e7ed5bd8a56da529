/*
 * Runs the review page, where an EEG plot, a trend or spectrogram view, a global time plot and a
 * marker list work on one recording. init() finds the widgets, connects them and checks the
 * database, and has to succeed before a patient is opened, since later steps use the widgets
 * without null checks. openPatientFiles() notes the patient and files and resets the view; the EEG
 * plot's reset signal then opens the files, and its initialized signal passes the recording on to
 * the other parts. The two view buttons swap which view is wired to the EEG plot and the global
 * plot. unloadRecording() saves the session position before it clears the page.
 */
#include <vireonixviewermainui/ReviewWidget.h>

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include "ReviewPeers.h"

#include <vireonixviewermainui/PatientCommentDialog.h>
#include <vireonixviewermainui/VireonixInitializingScreen.h>
#include <vireonixviewermainuicore/ReviewRules.h>
#include <vireonixviewermainuicore/ViewerStateCache.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBNocturnalSleepsWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <globalmarkerlist/MarkerList.h>
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>
#include <vireonixviewerspectrogram/VireonixSpectrogramWidget.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>

#include <QCoreApplication>
#include <QDebug>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QToolButton>

using boost::posix_time::ptime;

namespace {

// The one place every connection of the page is checked: a failed one is logged with its number.
bool made(const QMetaObject::Connection& connection, int number)
{
    if (!connection)
        qCritical().noquote() << QStringLiteral("ReviewWidget - connection %1 failed.").arg(number);
    return static_cast<bool>(connection);
}

// QObject::disconnect() also returns false when there was no such connection, so a set has to be
// connected before it is dropped, or the switch of views counts as failed.
bool dropped(bool disconnected, const char* what)
{
    if (!disconnected)
        qCritical().noquote() << "ReviewWidget - disconnect failed: " + QString::fromLatin1(what);
    return disconnected;
}

QWidget* mainWindowOf(QWidget* page)
{
    // Climbs exactly three parents from the page and gives null if the chain ends earlier. Placing
    // the page at another depth changes where init() looks for the view buttons and the marker
    // list.
    QWidget* window = page;
    for (int i = 0; i < 3 && window; ++i)
        window = window->parentWidget();
    return window;
}

} // namespace

ReviewWidget::ReviewWidget(QWidget* parent) : QWidget(parent)
{
    // Closed here and again in init(), so that the dialog is not on display before
    // slot_showProgressDialog() asks for it.
    imageSeriesProgressDialog.close();
}

ReviewWidget::~ReviewWidget()
{
    // The screen is a child of this widget, but deleting it here is in order: a destroyed child
    // leaves its parent's list, so QWidget does not delete it a second time. The cache has no
    // parent and is owned by this pointer.
    delete initializingScreen;
    delete viewerStateCache;
}

void ReviewWidget::setDBConnectionArgs(const DBConnectionArgs& args)
{
    // Has to be set before init(), which gives these arguments to the EEG plot and uses them for
    // the database check.
    dbConnectionArgs = args;
}

bool ReviewWidget::init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher)
{
    dbMarkersWatcher = markersWatcher;
    dbNocturnalSleepsWatcher = nocturnalSleepsWatcher;
    // The patients and sessions watchers are taken from the markers watcher, not passed in.
    // Without a sessions watcher, connection 1 in makeConnections() has no sender, so init()
    // fails.
    if (dbMarkersWatcher) {
        dbPatientsWatcher = dbMarkersWatcher->dbPatientsWatcher;
        dbSessionsWorkedUpWatcher = dbMarkersWatcher->dbSessionsWorkedUpWatcher;
    }
    imageSeriesProgressDialog.close();

    QWidget* window = mainWindowOf(this);
    // Lookups run just for pointers that are still null, so widgets found or set earlier are kept.
    // Plots and splitter are searched below the page, the view buttons and the marker list below
    // the main window.
    if (!eegPlotWidget)
        eegPlotWidget = findChild<VireonixEEGPlotWidget*>(QStringLiteral("eegPlotWidget"));
    if (!trendPlotWidget)
        trendPlotWidget = findChild<VireonixTrendingWidget*>(QStringLiteral("trendingWidget"));
    if (!spectrogramWidget)
        spectrogramWidget = findChild<VireonixSpectrogramWidget*>(QStringLiteral("spectrogramWidget"));
    if (!globalTimePlot)
        globalTimePlot = findChild<VireonixPlotGlobalTime*>(QStringLiteral("globalTimePlot"));
    if (!trendingViewBtn && window)
        trendingViewBtn = window->findChild<QToolButton*>(QStringLiteral("trendingViewBtn"));
    if (!spectrogramViewBtn && window)
        spectrogramViewBtn = window->findChild<QToolButton*>(QStringLiteral("spectrogramViewBtn"));
    if (!globalMarkerList && window)
        globalMarkerList = window->findChild<MarkerList*>(QStringLiteral("globalMarkerList"));
    if (!splitter)
        splitter = findChild<QSplitter*>(QStringLiteral("splitter"));

    // Must exist before makeConnections(), which connects signals to and from it.
    if (!initializingScreen)
        initializingScreen = new VireonixInitializingScreen(this);

    // One missing widget is enough to stop here, because makeConnections() and the view switch
    // dereference these pointers unchecked.
    if (!eegPlotWidget || !trendPlotWidget || !spectrogramWidget || !globalTimePlot || !trendingViewBtn
        || !spectrogramViewBtn || !globalMarkerList || !splitter) {
        qCritical() << "ReviewWidget::init() - findChild<Widget*> returned NULL.";
        return false;
    }
    // The page starts in the trend view, which matches the wiring makeConnections() sets up for
    // connections 14, 16 and 17.
    spectrogramWidget->hide();

    // Meant to succeed once per page: a second run would make the same connections again, and Qt
    // calls a slot once for each connection.
    if (!makeConnections()) {
        qCritical() << "ReviewWidget::init() - Function makeConnections() returned with error.";
        return false;
    }

    // The EEG plot gets its database arguments before its own init(). The patient is handed over
    // again when files are opened.
    eegPlotWidget->setPatientAndDatabase(dbConnectionArgs, actualPatientID);
    if (!eegPlotWidget->init(dbMarkersWatcher)) {
        qCritical() << "ReviewWidget::init() - initialization of EEG plot failed.";
        return false;
    }

    // The check that the database opens; the page's parts keep connections of their own.
    DatabaseQueryHandler check;
    check.setConnectionArgs(dbConnectionArgs, QStringLiteral("ReviewWidget"));
    if (!check.init()) {
        qCritical() << "Database connection failed";
        return false;
    }

    // The cache is created once but reloaded from the settings on each init(), and it is loaded
    // before the trend view receives it.
    if (!viewerStateCache)
        viewerStateCache = new ViewerStateCache();
    viewerStateCache->loadFromSettings();
    reviewpeers::trendSetViewerStateCache(trendPlotWidget, viewerStateCache);
    return true;
}

bool ReviewWidget::makeConnections()
{
    VireonixEEGPlotWidget* eeg = eegPlotWidget;
    VireonixSpectrogramWidget* spectrogram = spectrogramWidget;
    // Plain QWidget pointers are enough for the trend view and the marker list: their connections
    // are made by signature text and looked up at run time.
    QWidget* trend = trendPlotWidget;
    QWidget* list = globalMarkerList;
    VireonixInitializingScreen* screen = initializingScreen;
    bool ok = true;

    // The connect() stands to the left of && ok throughout, so a failure does not stop the later
    // connections from being tried, and the log names each one that failed.
    ok = made(connect(dbSessionsWorkedUpWatcher, &DBSessionsWorkedUpWatcher::sig_lastResultTimeChanged, this,
                      &ReviewWidget::slot_requestPluginUpdateTimeOut), 1) && ok;
    ok = made(connect(eeg, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())), 2) && ok;
    ok = made(connect(eeg, SIGNAL(sig_resetFinished(qulonglong)), this, SLOT(slot_resetEEGFinished(qulonglong))), 3) && ok;
    ok = made(connect(eeg, SIGNAL(sig_EEGPlotInitialized()), this, SLOT(slot_EEGPlotInitialized())), 4) && ok;
    ok = made(connect(eeg, SIGNAL(sig_sendInitializingStatus(QString)), this, SLOT(slot_sendInitializingStatus(QString))), 5) && ok;
    // The image results go to the page, which closes the progress dialog, and to the marker list.
    // Connecting to a signal of the list, as in 7 and 9, makes the list emit that signal again to
    // its own receivers.
    ok = made(connect(eeg, SIGNAL(sig_eegImageSeriesResult(s_EEGImageSeries)), this,
                      SLOT(slot_hideProgressDialogSuccess(s_EEGImageSeries))), 6) && ok;
    ok = made(connect(eeg, SIGNAL(sig_eegImageSeriesResult(s_EEGImageSeries)), list,
                      SIGNAL(sig_eegImageSeriesResult(s_EEGImageSeries))), 7) && ok;
    ok = made(connect(spectrogram, SIGNAL(sig_spectrogramImageResult(int,QPixmap)), this,
                      SLOT(slot_hideProgressDialogSpectrogram(int,QPixmap))), 8) && ok;
    ok = made(connect(spectrogram, SIGNAL(sig_spectrogramImageResult(int,QPixmap)), list,
                      SIGNAL(sig_spectrogramImageResult(int,QPixmap))), 9) && ok;
    // The marker list does not declare its signals in C++ yet: by signature until it does.
    ok = made(connect(&imageSeriesProgressDialog, SIGNAL(sig_dialogCancelled()), list,
                      SIGNAL(sig_currentEEGStorageCancelled())), 10) && ok;
    ok = made(connect(spectrogram, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())), 11) && ok;
    ok = made(connect(trend, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())), 12) && ok;
    ok = made(connect(trend, SIGNAL(sig_closeAllOverlays()), this, SIGNAL(sig_closeAllOverlays())), 13) && ok;
    // Connections 14, 16 and 17 are the trend view's share of the time navigation.
    // connectTrendSet() and disconnectTrendSet() repeat the same three pairs, so a change here has
    // to be made there too.
    ok = made(connect(eeg, SIGNAL(sig_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime)), trend,
                      SLOT(slot_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime))), 14) && ok;
    ok = made(connect(eeg, SIGNAL(sig_updateTrendingSelectionForFirstData(boost::posix_time::ptime,boost::posix_time::ptime)),
                      trend, SLOT(slot_updateTrendingSelectionForFirstData(boost::posix_time::ptime,boost::posix_time::ptime))),
              15) && ok;
    ok = made(connect(trend, SIGNAL(sig_updateEEGPlotPosition(boost::posix_time::ptime)), eeg,
                      SLOT(slot_updateEEGPlotPosition(boost::posix_time::ptime))), 16) && ok;
    ok = made(connect(globalTimePlot, SIGNAL(sig_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime)), trend,
                      SLOT(slot_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime))), 17) && ok;
    ok = made(connect(trend, SIGNAL(sig_sendInitializingStatus(QString)), this, SLOT(slot_sendInitializingStatus(QString))), 18) && ok;
    ok = made(connect(eeg, SIGNAL(sig_patientMarkers(viewerMarkerVector,QString)), this,
                      SLOT(slot_patientMarkers(viewerMarkerVector,QString))), 19) && ok;
    // Qt calls directly connected slots in the order they were connected, so 20 closes the
    // progress dialog before 21 passes the error out of the page. The spectrogram's pair, 22 and
    // 23, follows the same order.
    ok = made(connect(eeg, SIGNAL(sig_sendError(int,QString,QString)), this,
                      SLOT(slot_hideProgressDialogDueToError(int,QString,QString))), 20) && ok;
    ok = made(connect(eeg, SIGNAL(sig_sendError(int,QString,QString)), this, SIGNAL(sig_sendError(int,QString,QString))), 21) && ok;
    ok = made(connect(spectrogram, SIGNAL(sig_sendError(int,QString,QString)), this,
                      SLOT(slot_hideProgressDialogDueToError(int,QString,QString))), 22) && ok;
    ok = made(connect(spectrogram, SIGNAL(sig_sendError(int,QString,QString)), this,
                      SIGNAL(sig_sendError(int,QString,QString))), 23) && ok;
    ok = made(connect(spectrogram, &VireonixSpectrogramWidget::sig_openPatientCompleted, this,
                      &ReviewWidget::slot_openPatientCompleted), 24) && ok;
    // Connections 25 and 26 tell the initializing screen that the host and the user interface are
    // ready; 27 carries the screen's own signal back out through the page.
    ok = made(connect(this, &ReviewWidget::sig_isHaldenInitialized, screen,
                      &VireonixInitializingScreen::slot_isHaldenInitialized), 25) && ok;
    ok = made(connect(this, &ReviewWidget::sig_isGuiInitialized, screen, &VireonixInitializingScreen::slot_isGuiInitialized),
              26) && ok;
    ok = made(connect(screen, &VireonixInitializingScreen::sig_sendHaldenInitialized, this,
                      &ReviewWidget::sig_receiveHaldenInitializedTimeout), 27) && ok;
    ok = made(connect(this, &ReviewWidget::sig_escPressed, eeg, &VireonixEEGPlotWidget::slot_escPressed), 28) && ok;
    ok = made(connect(this, &ReviewWidget::sig_zoomOneStepIn, eeg, &VireonixEEGPlotWidget::slot_zoomOneStepIn), 29) && ok;
    ok = made(connect(this, &ReviewWidget::sig_zoomOneStepOut, eeg, &VireonixEEGPlotWidget::slot_zoomOneStepOut), 30) && ok;
    ok = made(connect(this, &ReviewWidget::sig_defaultZoom, eeg, &VireonixEEGPlotWidget::slot_resetZoomBtnPressed), 31) && ok;
    ok = made(connect(list, SIGNAL(sig_terminate()), this, SLOT(slot_gotGUIError())), 32) && ok;
    ok = made(connect(list, SIGNAL(sig_closeRecording()), this, SLOT(slot_gotGUIError())), 33) && ok;
    // The page's signal carries the list already reduced by slot_patientMarkers(), not the raw
    // annotations that arrive through connection 19.
    ok = made(connect(this, SIGNAL(sig_patientMarkers(viewerMarkerVector,QString)), list,
                      SIGNAL(sig_patientMarkers(viewerMarkerVector,QString))), 34) && ok;
    ok = made(connect(list, SIGNAL(sig_ratingFilterChanged()), trend, SLOT(slot_ratingFilterChanged())), 35) && ok;
    ok = made(connect(list, SIGNAL(sig_ratingFilterChanged()), eeg, SLOT(slot_ratingFilterChanged())), 36) && ok;
    // A changed type filter ends in the same slot as a changed rating filter. The slot takes no
    // arguments, and Qt lets a slot ignore those that the signal carries.
    ok = made(connect(list, SIGNAL(sig_updateTypeFilter(QStringList,bool)), trend, SLOT(slot_ratingFilterChanged())), 37) && ok;
    ok = made(connect(list, SIGNAL(sig_updateTypeFilter(QStringList,bool)), eeg, SLOT(slot_ratingFilterChanged())), 38) && ok;
    ok = made(connect(list, SIGNAL(sig_updateCompleterListInPlot(QStringList)), eeg,
                      SIGNAL(sig_updateCompleterListInPlot(QStringList))), 39) && ok;
    // Connected ahead of 41 and 42, so the progress dialog is on screen before the EEG plot and
    // the spectrogram start on the images for the same request.
    ok = made(connect(list, SIGNAL(sig_generateEEGImageSeries(s_marker,double,double,double)), this,
                      SLOT(slot_showProgressDialog(s_marker,double,double,double))), 40) && ok;
    ok = made(connect(list, SIGNAL(sig_generateEEGImageSeries(s_marker,double,double,double)), eeg,
                      SLOT(slot_generateEEGImageSeries(s_marker,double,double,double))), 41) && ok;
    ok = made(connect(list, SIGNAL(sig_generateEEGImageSeries(s_marker,double,double,double)), spectrogram,
                      SLOT(slot_generateSpectrogramImage(s_marker,double,double,double))), 42) && ok;
    ok = made(connect(trend, SIGNAL(sig_selectMarker(int)), list, SIGNAL(sig_scrollToThisMarker(int))), 43) && ok;
    ok = made(connect(eeg, SIGNAL(sig_selectMarker(int)), list, SIGNAL(sig_scrollToThisMarker(int))), 44) && ok;
    ok = made(connect(eeg, SIGNAL(sig_onMontageChange(QString)), spectrogram, SLOT(slot_onMontageChange(QString))), 45) && ok;

    if (!ok)
        qCritical() << "ReviewWidget::makeConnections - not all signal/slot connections successful.";
    return ok;
}

bool ReviewWidget::connectTrendSet()
{
    // Uses the numbers that makeConnections() gave these three connections, so the log entries
    // stay comparable. To be called when the set is not connected, as a second copy would deliver
    // each signal twice.
    bool ok = made(connect(eegPlotWidget, SIGNAL(sig_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime)),
                           trendPlotWidget, SLOT(slot_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime))),
                   14);
    ok = made(connect(trendPlotWidget, SIGNAL(sig_updateEEGPlotPosition(boost::posix_time::ptime)), eegPlotWidget,
                      SLOT(slot_updateEEGPlotPosition(boost::posix_time::ptime))), 16) && ok;
    ok = made(connect(globalTimePlot, SIGNAL(sig_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime)),
                      trendPlotWidget, SLOT(slot_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime))), 17) && ok;
    return ok;
}

bool ReviewWidget::disconnectTrendSet()
{
    // dropped() is evaluated before && ok, so all three disconnects are tried even if the first
    // one fails. The signatures must be the same as in connectTrendSet(), otherwise Qt finds
    // nothing to disconnect.
    bool ok = dropped(disconnect(eegPlotWidget, SIGNAL(sig_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime)),
                                 trendPlotWidget, SLOT(slot_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime))),
                      "EEG selection to the trend view");
    ok = dropped(disconnect(trendPlotWidget, SIGNAL(sig_updateEEGPlotPosition(boost::posix_time::ptime)), eegPlotWidget,
                            SLOT(slot_updateEEGPlotPosition(boost::posix_time::ptime))),
                 "trend view position to the EEG page") && ok;
    ok = dropped(disconnect(globalTimePlot, SIGNAL(sig_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime)),
                            trendPlotWidget, SLOT(slot_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime))),
                 "global selection to the trend view") && ok;
    return ok;
}

bool ReviewWidget::connectSpectrogramSet()
{
    // The spectrogram takes over the trend view's three roles under the same numbers: it follows
    // the EEG selection and the global selection, and it moves the EEG plot.
    bool ok = made(connect(eegPlotWidget, SIGNAL(sig_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime)),
                           spectrogramWidget, SLOT(slot_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime))),
                   14);
    ok = made(connect(spectrogramWidget, SIGNAL(sig_updateEEGPlotPosition(boost::posix_time::ptime)), eegPlotWidget,
                      SLOT(slot_updateEEGPlotPosition(boost::posix_time::ptime))), 16) && ok;
    ok = made(connect(globalTimePlot, SIGNAL(sig_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime)),
                      spectrogramWidget, SLOT(slot_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime))), 17) && ok;
    // A fourth connection, without a counterpart in the trend set: the resize range from the EEG
    // plot. It is logged as number 0, since makeConnections() has no entry for it.
    ok = made(connect(eegPlotWidget, SIGNAL(sig_updateResizeSpectrogramWidget(boost::posix_time::ptime,boost::posix_time::ptime)),
                      spectrogramWidget,
                      SLOT(slot_updateResizeSpectrogramWidget(boost::posix_time::ptime,boost::posix_time::ptime))), 0) && ok;
    return ok;
}

bool ReviewWidget::disconnectSpectrogramSet()
{
    // Mirrors connectSpectrogramSet() pair by pair, including the resize connection. A pair added
    // there has to be dropped here, or the hidden spectrogram would go on reacting.
    bool ok = dropped(disconnect(eegPlotWidget, SIGNAL(sig_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime)),
                                 spectrogramWidget, SLOT(slot_updateEEGSelection(boost::posix_time::ptime,boost::posix_time::ptime))),
                      "EEG selection to the spectrogram view");
    ok = dropped(disconnect(spectrogramWidget, SIGNAL(sig_updateEEGPlotPosition(boost::posix_time::ptime)), eegPlotWidget,
                            SLOT(slot_updateEEGPlotPosition(boost::posix_time::ptime))),
                 "spectrogram position to the EEG page") && ok;
    ok = dropped(disconnect(globalTimePlot, SIGNAL(sig_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime)),
                            spectrogramWidget, SLOT(slot_updateSelection(boost::posix_time::ptime,boost::posix_time::ptime))),
                 "global selection to the spectrogram view") && ok;
    ok = dropped(disconnect(eegPlotWidget, SIGNAL(sig_updateResizeSpectrogramWidget(boost::posix_time::ptime,boost::posix_time::ptime)),
                            spectrogramWidget,
                            SLOT(slot_updateResizeSpectrogramWidget(boost::posix_time::ptime,boost::posix_time::ptime))),
                 "EEG resize to the spectrogram view") && ok;
    return ok;
}

bool ReviewWidget::initInitializingScreen()
{
    if (!initializingScreen) {
        qCritical() << "ReviewWidget::initInitializingScreen - unable to allocate object VireonixInitializingScreen().";
        return false;
    }
    // The screen learns both flags in either case, but it is put over the page just while the user
    // interface is not yet initialized.
    initializingScreen->setInitializationState(isGuiInitialized, isHostInitialized);
    if (isGuiInitialized)
        return true;
    initializingScreen->setGeometry(0, 0, width(), height());
    initializingScreen->show();
    return true;
}

QString ReviewWidget::welcomeText() const
{
    // The trade mark sign, U+2122, is filled in through %1, and the dots are appended outside
    // tr(), so neither is part of the text to translate.
    return tr("Welcome to Halden%1 Vireonix\n\nWe are preparing the environment").arg(QChar(0x2122))
           + QStringLiteral(" ...");
}

void ReviewWidget::showEvent(QShowEvent* event)
{
    // Until the user interface is initialized, showing the page also brings up the screen, sized
    // to cover it. Afterwards the page appears without it.
    if (!isGuiInitialized && initializingScreen) {
        initializingScreen->setGeometry(0, 0, width(), height());
        initializingScreen->show();
        initializingScreen->setStatusText(welcomeText(), false);
    }
    QWidget::showEvent(event);
}

void ReviewWidget::resizeEvent(QResizeEvent* event)
{
    if (initializingScreen) {
        // While either the user interface or the host is not ready, a resize also shows the screen
        // and restores the welcome text. Once both are ready it just follows the page's size, so a
        // hidden screen stays hidden. The size comes from the event.
        if (!isGuiInitialized || !isHostInitialized) {
            initializingScreen->setGeometry(0, 0, event->size().width(), event->size().height());
            initializingScreen->show();
            initializingScreen->setStatusText(welcomeText(), false);
        } else {
            initializingScreen->setGeometry(0, 0, event->size().width(), event->size().height());
        }
    }
    QWidget::resizeEvent(event);
}

void ReviewWidget::slot_sendInitializingStatus(QString status)
{
    // Two status texts act as commands and change the page's state. They are compared in
    // translated form, ignoring case, so a sender has to deliver the same translation as tr()
    // gives here; otherwise the text is just displayed.
    if (status.compare(tr("User interface initialized"), Qt::CaseInsensitive) == 0) {
        if (initializingScreen)
            initializingScreen->setStatusText(tr("Open a patient for review"), false);
        // The flag is set before the signals go out, so a directly connected receiver that causes
        // a show or resize already meets the new state.
        isGuiInitialized = true;
        emit sig_isGuiInitialized();
        emit sig_enableMenuButtonsBeforeOpen();
        emit sig_openPatientMangementView();
    } else if (status.compare(tr("Initialization finished"), Qt::CaseInsensitive) == 0) {
        // slot_EEGPlotInitialized() comes through here when a recording is ready. Without a screen
        // the status cannot be completed and is reported as a GUI error.
        if (initializingScreen) {
            emit sig_isGuiInitialized();
            isGuiInitialized = true;
        } else {
            qCritical() << "ReviewWidget::slot_sendInitializingStatus - Object 'initializingScreen' is not initialized.";
            emit sig_sendGUIError();
        }
    } else if (initializingScreen) {
        // Any other text is progress news. It passes true where the fixed prompts and the welcome
        // text pass false.
        initializingScreen->setStatusText(status, true);
    }
}

void ReviewWidget::slot_sendStartScreenHaldenInit()
{
    // The flag is stored for initInitializingScreen() and resizeEvent(), while the signal tells an
    // existing screen at once through connection 25.
    isHostInitialized = true;
    emit sig_isHaldenInitialized();
}

void ReviewWidget::coverWithScreen()
{
    if (!initializingScreen)
        return;
    // raise() is needed because the screen shares its parent with other widgets of the page and
    // could otherwise lie beneath them.
    initializingScreen->setGeometry(0, 0, width(), height());
    initializingScreen->show();
    initializingScreen->raise();
}

void ReviewWidget::resetView()
{
    // Returns the page to the state without a recording. The next switch to the spectrogram then
    // takes its window from the EEG plot. filesToOpen and actualPatientID are left alone, because
    // openPatientFiles() sets them before calling this.
    isSpectrogramWindowPending = true;
    if (globalMarkerList)
        globalMarkerList->hide();
    coverWithScreen();
    if (initializingScreen)
        initializingScreen->setStatusText(tr("Open a patient for review"), false);
    // Cleared before the plots are reset, so the navigation methods already do nothing while the
    // EEG plot drops its session.
    isRecordingOpen = false;
    openedFiles.clear();
    if (eegPlotWidget)
        eegPlotWidget->resetSession();
    reviewpeers::trendResetPlots(trendPlotWidget);
    if (spectrogramWidget)
        spectrogramWidget->resetWidget();
    // The view goes back through the button, not by showing and hiding widgets here. setChecked()
    // emits toggled() just on a change, so a page already in the trend view keeps its wiring.
    if (trendingViewBtn)
        trendingViewBtn->setChecked(true);
}

void ReviewWidget::unloadRecording()
{
    // The marker and the EEG position are read first, because resetView() resets the plot and the
    // patient number is overwritten below. -1 stands for no patient, in which case nothing is
    // stored.
    if (actualPatientID != -1 && viewerStateCache) {
        const int markerID = reviewpeers::markerListSelectedMarkerId(globalMarkerList);
        const ptime eegBegin = eegPlotWidget ? eegPlotWidget->displayedBegin : ptime(boost::posix_time::not_a_date_time);
        viewerStateCache->storeSessionState(actualPatientID, markerID, eegBegin);
    }
    openedFiles.clear();
    // Emptied before resetView(): when the EEG plot reports its reset, slot_resetEEGFinished()
    // finds no files and does not reopen the recording.
    filesToOpen.clear();
    actualPatientID = -1;
    actualSessionWorkUpID = -1;
    resetView();
    // The results of these disconnects are ignored, unlike those in the view switch: false may
    // simply mean that there was no connection to remove.
    if (dbMarkersWatcher && globalTimePlot)
        disconnect(dbMarkersWatcher, SIGNAL(sig_markerListChanged(int)), globalTimePlot, SLOT(slot_loadResults(int)));
    if (dbSessionsWorkedUpWatcher && globalTimePlot)
        disconnect(dbSessionsWorkedUpWatcher, SIGNAL(sig_processedEndTimeChanged()), globalTimePlot,
                   SLOT(slot_updateProgressRange()));
}

bool ReviewWidget::openPatientFiles(int patientID, int sessionWorkUpID, QString, QStringList files)
{
    // Patient and files are noted before resetView(), since slot_resetEEGFinished() reads them
    // once the EEG plot reports its reset. The return value true therefore means that opening has
    // begun, not that the recording is loaded.
    actualPatientID = patientID;
    actualSessionWorkUpID = sessionWorkUpID;
    filesToOpen = files;

    eegPlotWidget->setPatientAndDatabase(dbConnectionArgs, actualPatientID);
    eegPlotWidget->initSession();

    // The trend view gets the new patient with an empty time range, as the recording's bounds are
    // not known yet. The result of this trendInit() is ignored; the one in
    // slot_EEGPlotInitialized(), with the real bounds, is checked.
    reviewpeers::trendSetPatient(trendPlotWidget, dbConnectionArgs, actualPatientID);
    reviewpeers::trendSetRecording(trendPlotWidget, ptime(boost::posix_time::not_a_date_time),
                                   ptime(boost::posix_time::not_a_date_time));
    reviewpeers::trendInit(trendPlotWidget, dbMarkersWatcher, dbNocturnalSleepsWatcher);

    resetView();
    // Set after resetView(), which has just written the prompt to open a patient on the screen.
    if (initializingScreen)
        initializingScreen->setStatusText(tr("Loading recording"), true);

    // Handed over again because resetView() has reset the EEG plot's session in the meantime.
    eegPlotWidget->setPatientAndDatabase(dbConnectionArgs, actualPatientID);
    return true;
}

void ReviewWidget::slot_resetEEGFinished(qulonglong)
{
    isSpectrogramWindowPending = true;
    // An empty list means that the reset came from unloading or from a plain reset, so there is
    // nothing to open.
    if (filesToOpen.isEmpty())
        return;
    eegPlotWidget->setPatientAndDatabase(dbConnectionArgs, actualPatientID);
    // A copy is opened, and filesToOpen keeps its content, because slot_EEGPlotInitialized() still
    // passes it to the spectrogram.
    openedFiles = filesToOpen;
    if (!openedFiles.isEmpty())
        eegPlotWidget->openFiles(openedFiles);
}

void ReviewWidget::slot_EEGPlotInitialized()
{
    // From here on the navigation methods reach the EEG plot. The times and the sampling rate are
    // read from the plot, which has just reported that it is initialized, and feed the other parts
    // of the page.
    isRecordingOpen = true;
    const ptime recordingBegin = eegPlotWidget->recordingBegin;
    const ptime recordingEnd = eegPlotWidget->recordingEnd;
    const Rational::Rational<int> samplingRate = eegPlotWidget->samplingRate;
    const ptime selectionBegin = eegPlotWidget->displayedBegin;
    const ptime selectionEnd = eegPlotWidget->displayedEnd;

    // The session number is passed as -1 and the reference electrode as "Unknown"; the work-up
    // number is the one given to openPatientFiles().
    reviewpeers::markerListUpdateFileInformations(globalMarkerList, actualPatientID, -1, actualSessionWorkUpID,
                                                  recordingBegin, recordingEnd, QStringLiteral("Unknown"));

    // Patient, time range, sampling rate and selection go in before trendInit(), so the view has
    // them when it starts. This replaces the empty range set by openPatientFiles().
    reviewpeers::trendSetPatient(trendPlotWidget, dbConnectionArgs, actualPatientID);
    reviewpeers::trendSetRecording(trendPlotWidget, recordingBegin, recordingEnd);
    reviewpeers::trendSetSamplingRate(trendPlotWidget, samplingRate);
    reviewpeers::trendSetEEGSelection(trendPlotWidget, selectionBegin, selectionEnd);
    slot_sendInitializingStatus(tr("Loading Data to Trend Plots"));
    // A failure ends the sequence: the screen is not hidden, the marker list stays hidden and the
    // menu buttons are not enabled. The GUI error signal is what tells the rest of the program.
    if (!reviewpeers::trendInit(trendPlotWidget, dbMarkersWatcher, dbNocturnalSleepsWatcher)) {
        qCritical() << "ReviewWidget::slot_EEGPlotInitialized() -> Function trendPlotWidget->init() returned with error. ";
        emit sig_sendGUIError();
        return;
    }

    // Same pattern as for the trend view: values first, then init(), which here takes the patients
    // watcher. A failure stops before the page is uncovered.
    spectrogramWidget->setPatient(dbConnectionArgs, actualPatientID);
    spectrogramWidget->setRecordingBeginTime(recordingBegin);
    spectrogramWidget->setRecordingEndTime(recordingEnd);
    spectrogramWidget->setEEGSelBeginTime(selectionBegin);
    spectrogramWidget->setEEGSelEndTime(selectionEnd);
    spectrogramWidget->setFilesToOpen(filesToOpen);
    if (!spectrogramWidget->init(dbPatientsWatcher)) {
        qCritical() << "ReviewWidget::slot_EEGPlotInitialized() -> Function spectrogramWidget->init() returned with error. ";
        emit sig_sendGUIError();
        return;
    }

    // This text sets isGuiInitialized by way of the status slot. It comes before hide(), because
    // with the flag still false the next showEvent() would bring the screen back.
    slot_sendInitializingStatus(tr("Initialization finished"));
    if (initializingScreen)
        initializingScreen->hide();
    globalMarkerList->show();
    eegPlotWidget->slot_resetZoomBtnPressed();
    emit sig_enableMenuButtonsAfterOpen();
}

void ReviewWidget::slot_openPatientCompleted()
{
    // The button is enabled when the spectrogram reports that its patient is open, which may be
    // later than the end of slot_EEGPlotInitialized().
    if (spectrogramViewBtn)
        spectrogramViewBtn->setEnabled(true);
}

void ReviewWidget::adjustSplitterSizes()
{
    // Reads the present sizes and writes them back with collapsed panes filled in, so a view that
    // is about to appear does not start at zero height or width.
    if (splitter)
        splitter->setSizes(adjustedSplitterSizes(splitter->sizes()));
}

void ReviewWidget::slot_trendingViewBtnToggled(bool isChecked)
{
    adjustSplitterSizes();
    if (!isChecked) {
        // One of the two views has to stay selected. If the other button is off as well, this one
        // is switched on again, with its signals blocked so that the correction does not run this
        // slot a second time. The earlier blocking state is then restored.
        if (!spectrogramViewBtn->isChecked()) {
            const bool blocked = trendingViewBtn->blockSignals(true);
            trendingViewBtn->setChecked(true);
            trendingViewBtn->blockSignals(blocked);
        }
        return;
    }
    spectrogramWidget->hide();
    trendPlotWidget->show();
    // This button is checked by now, so if the change reaches the other button's slot, that slot
    // finds a view selected and returns before touching any connection.
    spectrogramViewBtn->setChecked(false);

    // The two results are kept in separate variables so that the trend set is connected even if a
    // disconnect failed; a single && expression would skip it.
    const bool disconnected = disconnectSpectrogramSet();
    const bool connected = connectTrendSet();
    if (!disconnected || !connected) {
        qCritical() << "ReviewWidget::slot_trendingViewBtnToggled - not all signal/slot connects and disconnects successful.";
        emit sig_sendGUIError();
        return;
    }
    const ptime selectionBegin = eegPlotWidget->displayedBegin;
    const ptime selectionEnd = eegPlotWidget->displayedEnd;
    // While hidden, the trend view was cut off from the EEG selection signal, so the present
    // selection is handed over by a direct call.
    reviewpeers::trendSetEEGSelection(trendPlotWidget, selectionBegin, selectionEnd);
    // The trend view keeps the width of its window and is moved to the middle of the EEG
    // selection. The request to emit the selection comes after connectTrendSet(), because the
    // global plot reaches the trend view through that connection.
    const auto shown = reviewpeers::trendShownWindow(trendPlotWidget);
    const auto window = recentredWindow(selectionBegin, selectionEnd, shown.first, shown.second);
    reviewpeers::globalSetEditorSelection(globalTimePlot, window.first, window.second, true);
    spectrogramWidget->setSpectrogramViewActive(false);
}

void ReviewWidget::slot_spectrogramViewBtnToggled(bool isChecked)
{
    adjustSplitterSizes();
    // The same guard as in the trend slot, with the buttons exchanged: switching off the last
    // active view is undone without a signal.
    if (!isChecked) {
        if (!trendingViewBtn->isChecked()) {
            const bool blocked = spectrogramViewBtn->blockSignals(true);
            spectrogramViewBtn->setChecked(true);
            spectrogramViewBtn->blockSignals(blocked);
        }
        return;
    }
    trendPlotWidget->hide();
    spectrogramWidget->show();
    trendingViewBtn->setChecked(false);

    // The trend set is released before the spectrogram set is made, so the EEG plot and the global
    // plot drive one view at a time.
    const bool disconnected = disconnectTrendSet();
    const bool connected = connectSpectrogramSet();
    if (!disconnected || !connected) {
        qCritical() << "ReviewWidget::slot_spectrogramViewBtnToggled - not all signal/slot connects and disconnects successful.";
        emit sig_sendGUIError();
        return;
    }
    const ptime selectionBegin = eegPlotWidget->displayedBegin;
    const ptime selectionEnd = eegPlotWidget->displayedEnd;
    spectrogramWidget->setEEGSelBeginTime(selectionBegin);
    spectrogramWidget->setEEGSelEndTime(selectionEnd);
    // On the first switch after a reset the spectrogram has no window for this recording, so it
    // takes the EEG selection as its own. Later switches keep the window it had and mark the view
    // as active instead.
    if (isSpectrogramWindowPending) {
        spectrogramWidget->setSelBeginTime(selectionBegin);
        spectrogramWidget->setSelEndTime(selectionEnd);
        isSpectrogramWindowPending = false;
    } else {
        spectrogramWidget->setSpectrogramViewActive(true);
    }
    // After a first switch the window equals the selection and comes back unchanged: 10:00:00 to
    // 10:00:20 has centre 10:00:10 and half width 10 seconds. Otherwise the spectrogram's own
    // width is kept around the new centre.
    const auto window = recentredWindow(selectionBegin, selectionEnd, spectrogramWidget->getSelBeginTime(),
                                        spectrogramWidget->getSelEndTime());
    reviewpeers::globalSetEditorSelection(globalTimePlot, window.first, window.second, true);
}

void ReviewWidget::slot_moveAndSelectMarker(QString markerTimePoint)
{
    reviewpeers::trendSetMarkerTimePointToSelect(trendPlotWidget, markerTimePoint);
    // The plot jumps first and highlights second, so the marker's time is on the displayed page
    // when the highlight is set.
    eegPlotWidget->jumpToMarkerTime(markerTimePoint);
    eegPlotWidget->highlightMarkerAt(markerTimePoint);
}

void ReviewWidget::slot_updateScrenCalibration()
{
    eegPlotWidget->updateScreenCalibration();
}

void ReviewWidget::slot_requestPluginUpdateTimeOut()
{
    // Connected to the sessions watcher's signal for a changed last result time, so a new result
    // leads to an update request to the trend view.
    reviewpeers::trendRequestPluginUpdate(trendPlotWidget);
}

void ReviewWidget::slot_gotGUIError()
{
    // The progress dialog is application modal and would block input to whatever the error brings
    // up, so it goes before the signal is emitted.
    imageSeriesProgressDialog.hide();
    emit sig_sendGUIError();
}

void ReviewWidget::slot_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat)
{
    // Annotations other than the two button texts are dropped on the way, so the marker list may
    // receive an empty list.
    emit sig_patientMarkers(patientButtonEvents(patientMarkers), currentDataFormat);
}

void ReviewWidget::slot_showProgressDialog(s_marker, double, double, double)
{
    imageSeriesProgressDialog.setLabelText(tr("Generating EEG images..."));
    // Minimum and maximum both at 0 give a busy indicator without a percentage, since the progress
    // of the image generation is not reported here.
    imageSeriesProgressDialog.setMinimum(0);
    imageSeriesProgressDialog.setMaximum(0);
    imageSeriesProgressDialog.setCancelButton(nullptr);
    imageSeriesProgressDialog.setWindowModality(Qt::ApplicationModal);
    imageSeriesProgressDialog.setWindowFlag(Qt::FramelessWindowHint, true);
    imageSeriesProgressDialog.setWindowFlag(Qt::Dialog, true);
    imageSeriesProgressDialog.setStyleSheet(QStringLiteral("border: 0px solid grey"));
    imageSeriesProgressDialog.show();
    // Lets the dialog be painted now. The generating slots, connected after this one, may occupy
    // the event loop.
    QCoreApplication::processEvents();
}

void ReviewWidget::slot_hideProgressDialogSuccess(s_EEGImageSeries)
{
    // One request yields an EEG series and a spectrogram image, in either order. The first to
    // arrive sets its flag; the second finds it, clears both for the next request and closes the
    // dialog.
    isEEGImageSeriesReceived = true;
    if (isSpectrogramImageReceived) {
        isEEGImageSeriesReceived = false;
        isSpectrogramImageReceived = false;
        imageSeriesProgressDialog.close();
    }
}

void ReviewWidget::slot_hideProgressDialogSpectrogram(int, QPixmap)
{
    // Counterpart of slot_hideProgressDialogSuccess(): if the spectrogram image comes first, just
    // its flag is set and the EEG series closes the dialog.
    isSpectrogramImageReceived = true;
    if (isEEGImageSeriesReceived) {
        isEEGImageSeriesReceived = false;
        isSpectrogramImageReceived = false;
        imageSeriesProgressDialog.close();
    }
}

void ReviewWidget::slot_hideProgressDialogDueToError(int, QString, QString)
{
    // An error from the EEG plot or the spectrogram closes the dialog at once, without waiting for
    // the other result.
    imageSeriesProgressDialog.close();
}

void ReviewWidget::editPatientComment()
{
    if (!dbPatientsWatcher) {
        qCritical() << "ReviewWidget::editPatientComment - dbPatientsWatcher is NULL.";
        return;
    }
    // The record is fetched before the dialog opens and is used afterwards for comparison and
    // saving; exec() runs its own event loop in between.
    s_patientGUIData patient = dbPatientsWatcher->getPatient(actualPatientID);
    PatientCommentDialog dialog(patient.comment, this);
    const int result = dialog.exec();
    // Emitted for accepted and cancelled dialogs alike, and before anything is saved, so it marks
    // the end of editing and not a change.
    emit sig_patientCommentEditingFinished();
    if (result == QDialog::Accepted) {
        const QString comment = dialog.getComment();
        // An accepted but unchanged comment causes no write. A changed one is sent through the
        // watcher's signal as the complete patient record, in which just the comment differs.
        if (comment != patient.comment) {
            patient.comment = comment;
            emit dbPatientsWatcher->sig_setPatientMetaInfo(patient);
        }
    }
}

void ReviewWidget::handlePatientsChanged(QSet<int>, QSet<int>, QSet<int> removed)
{
    // The abort concerns a visible page whose own patient was removed. Deleting another patient,
    // or this one while the page is hidden, has no effect here.
    if (isVisible() && removed.contains(actualPatientID))
        emit sig_abort(tr("The patient review was aborted because the current patient was deleted by another user"));
}

void ReviewWidget::movePageBackward()
{
    // The navigation methods share this condition. isRecordingOpen becomes true in
    // slot_EEGPlotInitialized() and false in resetView(), so input that arrives while a recording
    // is loading or after it was unloaded does nothing.
    if (isRecordingOpen)
        eegPlotWidget->slot_leftBtnPressed();
}

void ReviewWidget::movePageForward()
{
    if (isRecordingOpen)
        eegPlotWidget->slot_rightBtnPressed();
}

void ReviewWidget::stepBackward()
{
    // Steps go to the plot's own step methods, whereas turning a page uses the slots of its left
    // and right buttons.
    if (isRecordingOpen)
        eegPlotWidget->stepBackward();
}

void ReviewWidget::stepForward()
{
    if (isRecordingOpen)
        eegPlotWidget->stepForward();
}

void ReviewWidget::moveToBegin()
{
    // The jumps to the ends carry no times: the EEG plot holds the recording's bounds itself, and
    // they are usable once it has reported that it is initialized.
    if (isRecordingOpen)
        eegPlotWidget->moveToBegin();
}

void ReviewWidget::moveToEnd()
{
    if (isRecordingOpen)
        eegPlotWidget->moveToEnd();
}
