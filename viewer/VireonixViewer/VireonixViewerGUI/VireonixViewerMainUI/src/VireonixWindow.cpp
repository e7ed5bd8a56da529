/*
 * Runs the main window: it starts the database watchers, opens or reconfigures the database,
 * switches between the patient manager, recording and report pages, and handles keys, errors, host
 * status and log uploads. init has to succeed before the window is used; it creates the watchers,
 * checks the database, connects the signals and then hands watchers and connection data to the
 * pages. Opening a patient passes the ID to the sessions watcher and blocks until the markers
 * watcher reports it back through currentPatientID. Serious errors lead to slot_exit, which saves
 * the window state and leaves through endProcess.
 */
#include <vireonixviewermainui/VireonixWindow.h>

#include <vireonixviewerpatientmanager/PatientManagerResources.h>

#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixAboutWindow.h>
#include <vireonixviewermainuicore/LogPacking.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>
#include <databasetools/DatabasePreparation.h>
#include <dbwatcher/DBMarkerTypesWatcher.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBNocturnalSleepsWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/WatcherSupport.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <generalsettings/DisplayCalibration.h>
#include <generalsettings/InitialConfigDialog.h>
#include <generalsettings/SettingsDialog.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <globalmarkerlist/MarkerList.h>
#include <platform/DetachedProcess.h>
#include <platform/Folders.h>
#include <platform/LocalPipe.h>
#include <transactionlogger/TransactionLogger.h>
#include <viewercommon/ErrorCodesMsg.h>
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>
#include <vireonixviewerpatientmanager/PatientManagerWidget.h>
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>
#include <vireonixviewerreporting/ReportWidget.h>
#include <vireonixviewerspectrogram/VireonixSpectrogramWidget.h>
#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <QtDebug>

#include <cstdio>
#include <unistd.h>

// Stands outside the namespaces because Q_INIT_RESOURCE declares an external function and does not
// work inside one.
static void initMainWindowResources()
{
    Q_INIT_RESOURCE(VireonixViewerMainUI);
    // The form shows the patient manager's implant pictures.
    initPatientManagerResources();
}

namespace {

const char kClosePatientIcon[] = ":/file_/Resources/VireonixViewer/PatientManagement/closePatientIcon.png";
const char kHostIconFolder[] = ":file_/Resources/VireonixViewer/PatientManagement/";
const char kDefaultMontages[] = "VireonixDefaultMontages.xml";
const char kViewerSettings[] = "Vireonix_Viewer_V2_2";
const char kTestConnectionName[] = "TestingInitialConnection";
const QChar kTradeMark(0x2122);

// A static inside a function is built on first use, so setProcessEnd can be called at any time. An
// empty function means that endProcess really ends the process.
std::function<void(int)>& processEnd()
{
    static std::function<void(int)> end;
    return end;
}

// One value for the whole process, in milliseconds; switchWatchersToPatient reads it on each pass
// of its wait.
int& patientSwitchTimeoutMs()
{
    static int ms = 30000;
    return ms;
}

// Empty means no override, and taskwardenProgram then gives the installed program.
QString& taskwardenProgramOverride()
{
    static QString path;
    return path;
}

// The calculation manager writes its handshake within this time after its start.
constexpr int kHandshakeWaitMs = 5000;

// The six information buttons and their overlays, in the order the first kept pair is chosen.
const char* const kOverlayButtonNames[6] = {"overlayInfoWidgetMarkerBtn",   "overlayInfoWidgetFreqtrendBtn",
                                            "overlayInfoWidgetAEEGBtn",     "overlayInfoWidgetHypnogramBtn",
                                            "overlayInfoWidgetEEGBtn",      "overlayInfoWidgetSpectrogramBtn"};
// Index i links a button, its overlay and the cache entries overlayButtons[i] and overlays[i]:
// index 4 pairs overlayInfoWidgetEEGBtn with EEGOverlayWidget. A change of order or number has to
// be made in both tables and in the loops that run to 6.
const char* const kOverlayNames[6] = {"seizureOverlayWidget",   "freqtrendOverlayWidget", "aEEGOverlayWidget",
                                      "hypnogramOverlayWidget", "EEGOverlayWidget",       "spectrogramOverlayWidget"};

QString commonName()
{
    return QString::fromLatin1(kCommonConfigName);
}

QString viewerSettingsPath()
{
    return userSettingsFilePath(QString::fromLatin1(kViewerSettings));
}

QIcon hostIcon(const char* file)
{
    return QIcon(QString::fromLatin1(kHostIconFolder) + QString::fromLatin1(file));
}

// Logs one critical line and gives false, for the steps of init.
bool fail(const char* message)
{
    qCritical().noquote() << QString::fromUtf8(message);
    return false;
}

} // namespace

// An empty function brings back the real process end.
void VireonixWindow::setProcessEnd(std::function<void(int)> end)
{
    processEnd() = std::move(end);
}

// With a replacement set, control comes back to the caller, so code after a call still has to
// return properly. Without one the call does not come back: _exit runs no destructors and does not
// flush the stdio streams, which is why fflush stands before it.
void VireonixWindow::endProcess(int code)
{
    if (processEnd()) {
        processEnd()(code);
        return;
    }
    // Ends as the server programs do: no static destructors beside live watcher threads.
    std::fflush(nullptr);
    _exit(code);
}

void VireonixWindow::setPatientSwitchTimeoutMs(int ms)
{
    patientSwitchTimeoutMs() = ms;
}

void VireonixWindow::setTaskwardenProgram(const QString& path)
{
    taskwardenProgramOverride() = path;
}

// Both the start of the program and the pipe server take the path from here, so an override
// reaches the two alike.
QString VireonixWindow::taskwardenProgram()
{
    const QString path = taskwardenProgramOverride();
    return path.isEmpty() ? vx::programFilePath(QStringLiteral("Taskwarden")) : path;
}

// Sets up the form and its look; watchers, database connection and pages follow in init, whose
// result tells whether the window can be used.
VireonixWindow::VireonixWindow(QString configurationFolder, QWidget* parent)
    : QMainWindow(parent), configurationFolder(std::move(configurationFolder))
{
    // Inside this body configurationFolder names the parameter, which has already been moved from;
    // the member would need this->.
    setupUi(this);
    toolBar->addWidget(menuVireonixWidget);
    // Moving the menu bar into the tool bar puts its buttons at the end of the focus chain; the two
    // buttons the form's tab order leaves out go back to their place after the chain's last widget.
    QWidget::setTabOrder(notchFilterCheckBox, editCommentBtn);
    QWidget::setTabOrder(editCommentBtn, haldenHostToolBtn);
    // QMainWindow otherwise offers its own right-click menu for hiding tool bars, and the tool bar
    // now holds the menu buttons.
    setContextMenuPolicy(Qt::NoContextMenu);

    initMainWindowResources();

    // An unreadable style sheet leaves the default look.
    setStyleSheet(readStyleSheet(QStringLiteral(":file_/qss/stylesheet.qss")));

    globalMarkerList->hide();
    setWindowTitle(titleWithoutPatient());

    closePatientIcon = QIcon(QString::fromLatin1(kClosePatientIcon));
    closeReportIcon = QIcon(QString::fromLatin1(kClosePatientIcon));
    hospitalName = tr("Unknown");
    isProvisioned = false;
    hostReachable = false;
    actionSend_log_files->setEnabled(false);
    // The test-setting lookup reads the common configuration "VireonixCommonConfig_V2_2" itself.
}

// The order counts: the stop message needs the pipe server, the provider is cleared before the
// connection goes, and the watchers that use others are deleted before those they use.
VireonixWindow::~VireonixWindow()
{
    // The calculation manager this window started ends with it.
    if (pipeServer && pipeServer->isListening()) {
        qInfo().noquote() << "VireonixWindow - the viewer ends: stop pipe message sent to the calculation manager.";
        sendStopMessage();
    }
    // These objects are children of the window as well. Deleting them here takes them off its
    // child list, so Qt does not delete them a second time.
    delete errorResetTimer;
    errorResetTimer = nullptr;
    delete helpMenu;
    delete settingsMenu;
    delete errorCodesMsg;
    delete hostClient;
    // The provider's loader (its database connection and timer) lives in the provider's thread
    // while the EEG page runs it there: it is released in that thread.
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    QThread* providerThread = provider.thread();
    // A blocking queued call waits until the other thread's event loop has run it. To the current
    // thread it would deadlock, and to a stopped thread it would wait for ever, so both of these
    // cases clear the provider directly.
    if (providerThread && providerThread != QThread::currentThread() && providerThread->isRunning())
        QMetaObject::invokeMethod(&provider, [&provider] { provider.clear(); }, Qt::BlockingQueuedConnection);
    else
        provider.clear();
    delete databaseConn;
    // The markers and nocturnal-sleeps watchers use the other three: they stop first.
    delete nocturnalSleepsWatcherThread;
    delete markersWatcherThread;
    delete patientsWatcherThread;
    delete sessionsWatcherThread;
    delete markerTypesWatcherThread;
}

QString VireonixWindow::readStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString VireonixWindow::titleWithoutPatient()
{
    return QStringLiteral("Halden Vireonix Vovozede ") + QStringLiteral(VX_VERSION_TEXT)
           + tr(" - not for clinical use");
}

// ---- init -------------------------------------------------------------------------------------

bool VireonixWindow::init(const DBConnectionArgs& args)
{
    // The type, session and patient watchers come first because the markers and nocturnal-sleeps
    // watchers receive pointers to them on construction. When a later step fails, init just
    // returns false and leaves what it has created to the destructor.
    markerTypesWatcherThread = new ThreadObject<DBMarkerTypesWatcher>(this, QStringLiteral("DBMarkerTypesWatcher"));
    sessionsWatcherThread =
        new ThreadObject<DBSessionsWorkedUpWatcher>(this, QStringLiteral("DBSessionsWorkedUpWatcher"));
    patientsWatcherThread = new ThreadObject<DBPatientsWatcher>(this, QStringLiteral("DBPatientsWatcher"));
    DBMarkerTypesWatcher* markerTypes = markerTypesWatcherThread->getObject();
    DBSessionsWorkedUpWatcher* sessions = sessionsWatcherThread->getObject();
    DBPatientsWatcher* patients = patientsWatcherThread->getObject();
    markersWatcherThread =
        new ThreadObject<DBMarkersWatcher, DBPatientsWatcher*, DBMarkerTypesWatcher*, DBSessionsWorkedUpWatcher*>(
            this, QStringLiteral("DBMarkersWatcher"), patients, markerTypes, sessions);
    nocturnalSleepsWatcherThread = new ThreadObject<DBNocturnalSleepsWatcher, DBPatientsWatcher*,
                                                    DBSessionsWorkedUpWatcher*>(
        this, QStringLiteral("DBNocturnalSleepsWatcher"), patients, sessions);
    DBMarkersWatcher* markers = markersWatcherThread->getObject();
    DBNocturnalSleepsWatcher* sleeps = nocturnalSleepsWatcherThread->getObject();

    errorResetTimer = new QTimer(this);

    if (!markerTypes || !sessions || !patients || !markers || !sleeps)
        return fail("VireonixWindow::init() - dbWatcherThread not able to init.");

    actionMarker_List->setChecked(false);
    actionMarker_List->setEnabled(false);
    // These four stay hidden until a page needs them: slot_openFilesFromPatient shows them all,
    // slot_openPatientReportView just the first.
    for (QWidget* w : {static_cast<QWidget*>(openPatientManagementViewBtn), static_cast<QWidget*>(trendingViewBtn),
                       static_cast<QWidget*>(spectrogramViewBtn), static_cast<QWidget*>(editCommentBtn)}) {
        w->hide();
        w->setEnabled(false);
    }
    globalMarkerList->hide();
    menuVireonixWidget->hide();

    if (!makeConnections())
        return fail("VireonixWindow::init() - Function makeConnections() returned with error.");
    // This step can put questions to the user and end the process. With a replacement for the
    // process end set, askForSetupdeskTool throws, and the exception passes through init to its
    // caller.
    if (!initialConfiguration())
        return fail("VireonixWindow::init() - Function initialConfiguration() returned with error.");

    if (!HTTPErrorSender::getInstance(false))
        qWarning().noquote() << "VireonixWindow::init() - configuration of HTTPErrorSender failed. Maybe no Halden host "
                                "is configured so no error will be sent to Halden. Proceed without error.";

    if (!initHelpMenu())
        return fail("VireonixWindow::init() - Function initHelpMenu() returned with error.");
    if (!initSettingsMenu())
        return fail("VireonixWindow::init() - Function initSettingsMenu() returned with error.");

    delete databaseConn;
    databaseConn = new DatabaseConn();

    {
        auto common = openCommonSettings(commonName());
        maxServerRequestSize = getMaxServerRequestSize(*common);
        // Arguments passed in and marked valid win. Otherwise the configuration is read again,
        // since reconfigureDatabase may have changed it after tryOpenOfConfiguredDatabase filled
        // dbConnectionArgs.
        if (args.valid)
            dbConnectionArgs = args;
        else
            dbConnectionArgs = readDBConnectionArgs(*common);
    }

    // The two calls report differently: createDatabase gives 0 on success, openDatabase gives
    // true.
    if (databaseConn->createDatabase(dbConnectionArgs, QString::fromLatin1(kDefaultMontages)) != 0)
        return fail("VireonixWindow::init: Vireonix database create failed.");
    if (!databaseConn->openDatabase(dbConnectionArgs, QStringLiteral("VireonixWindow"), false))
        return fail("Could not initialize database connection");
    // Only the check that the database opens: the window reads and writes through its parts'
    // connections, and an embedded attachment kept idle would hold megabytes.
    databaseConn->closeDatabase();

    // With &= a failed connect does not skip the following ones. As each group returns when ok is
    // false, the message logged names the group in which the connect failed.
    bool ok = true;
    // Queued, so the slot with its message box runs in the window's thread and not in the
    // watcher's.
    ok &= bool(connect(sessions, SIGNAL(sig_dbError()), this, SLOT(slot_terminateApplicationDueCriticalError()),
                       Qt::QueuedConnection));
    // Has to stay direct: the slot then runs in the thread that emits and sets the atomic ID at
    // once. switchWatchersToPatient blocks the window's thread without handling events, so a
    // queued call would not arrive before the timeout.
    ok &= bool(connect(sessions, &DBSessionsWorkedUpWatcher::sig_PatientIDChanged, this,
                       &VireonixWindow::slot_currentPatientIDChanging, Qt::DirectConnection));
    if (!ok)
        return fail("VireonixWindow::init() - SIGNAL/SLOT connection to DBSessionsWorkedUpWatcher failed.");
    ok &= bool(connect(markers, SIGNAL(sig_dbError()), this, SLOT(slot_terminateApplicationDueCriticalError()),
                       Qt::QueuedConnection));
    ok &= bool(connect(markers, SIGNAL(sig_writeFailed(QString)), this, SLOT(slot_reportMarkerWriteFailure(QString)),
                       Qt::QueuedConnection));
    // Direct for the same reason. This signal completes a patient switch: the sessions watcher's
    // signal sets currentPatientID to -2, and this one sets it to the new patient.
    ok &= bool(connect(markers, &DBMarkersWatcher::sig_markerListChanged, this,
                       &VireonixWindow::slot_currentPatientIDChanged, Qt::DirectConnection));
    if (!ok)
        return fail("VireonixWindow::init() - SIGNAL/SLOT connection to DBMarkersWatcher failed.");
    ok &= bool(connect(sleeps, SIGNAL(sig_dbError()), this, SLOT(slot_terminateApplicationDueCriticalError()),
                       Qt::QueuedConnection));
    if (!ok)
        return fail("VireonixWindow::init() - SIGNAL/SLOT connection to DBNocturnalSleepsWatcher failed.");
    ok &= bool(connect(markerTypes, SIGNAL(sig_dbError()), this, SLOT(slot_terminateApplicationDueCriticalError()),
                       Qt::QueuedConnection));
    if (!ok)
        return fail("VireonixWindow::init() - SIGNAL/SLOT connection to DBMarkerTypesWatcher failed.");
    // Queued connections store copies of their arguments, for which Qt must know the type
    // QSet<int> by name.
    qRegisterMetaType<QSet<int>>("QSet<int>");
    ok &= bool(connect(patients, SIGNAL(sig_dbError()), this, SLOT(slot_terminateApplicationDueCriticalError()),
                       Qt::QueuedConnection));
    ok &= bool(connect(patients, &DBPatientsWatcher::sig_patientTableChanged, this,
                       &VireonixWindow::slot_handlePatientModifications, Qt::QueuedConnection));
    ok &= bool(connect(patients, &DBPatientsWatcher::sig_patientFilesChanged, this,
                       &VireonixWindow::slot_handlePatientFileModifications, Qt::QueuedConnection));
    // The handle is kept so that the slot can remove this connection after the first delivery. The
    // queued connection to the same signal above stays and serves later changes.
    firstDataConnection = connect(patients, &DBPatientsWatcher::sig_patientFilesChanged, this,
                                  &VireonixWindow::slot_patientWatcherFirstTimeDataLoaded, Qt::DirectConnection);
    ok &= bool(firstDataConnection);
    if (!ok)
        return fail("VireonixWindow::init() - SIGNAL/SLOT connection DBPatientsWatcher failed.");

    // The watchers are told to connect only after their signals are wired up. Sent earlier, the
    // first patient data could go by unseen, and slot_openPatientMangementView would wait for it
    // without end. The list type is written out because the pointers have different classes.
    for (DBWatcher* watcher : std::initializer_list<DBWatcher*>{markerTypes, sessions, patients, markers, sleeps})
        emit watcher->sig_connectToDatabase(dbConnectionArgs);

    patientManagerWidget->setDBConnectionArgs(dbConnectionArgs);
    if (!patientManagerWidget->init(markers))
        return fail("VireonixWindow::init() - initialization of patientManagerWidget widget failed.");

    // Comes after the database check, since host name, port and user are read from the database,
    // and before the provision timer, which uses hostClient.
    if (!initHaldenHostClient())
        return fail("VireonixWindow::init() - could not initialize the halden host client.");

    reviewWidget->setDBConnectionArgs(dbConnectionArgs);
    if (!reviewWidget->init(markers, sleeps))
        return fail("VireonixWindow::init() - initialization of review widget failed.");
    reviewWidget->initInitializingScreen();

    reportingWidget->dbConnectionArgs = dbConnectionArgs;
    if (!findChild<QToolButton*>(QStringLiteral("generateReportBtn")))
        return fail("VireonixWindow::init() - Unable to find child QToolButton* with name 'generateReportBtn'.");
    if (!connect(patientManagerWidget, SIGNAL(sig_openReportView(int)), this, SLOT(slot_openPatientReportView(int))))
        return fail("VireonixWindow::init() - SIGNAL/SLOT connection to report tool Button failed.");
    if (!reportingWidget->init(markers, sleeps))
        return fail("VireonixWindow::init() - initialization of reportingWidget widget failed.");

    // With a host configured, its status is asked for at once and then every 15 s, and the
    // calculation manager is not started from here.
    if (patientManagerWidget->isHostConfigured()) {
        haldenHostToolBtn->setEnabled(true);
        haldenHostToolBtn->setIcon(hostIcon("haldenHostDisconnected.png"));
        provisionTimer.setInterval(15000);
        if (!connect(&provisionTimer, SIGNAL(timeout()), this, SLOT(slot_requestProvisionStatus())))
            return fail("VireonixWindow::init() - not all signal/slot connections successful.");
        provisionTimer.start();
        hostClient->requestProvisionStatus();
    } else {
        // Started from the event loop because slot_startUpTaskwarden may block for up to 5 s while
        // it waits for the handshake; init can finish first.
        QTimer::singleShot(100, this, &VireonixWindow::slot_startUpTaskwarden);
        haldenHostToolBtn->setEnabled(false);
        actionSend_log_files->setVisible(false);
    }

    // Stands near the end because filters are put on the widgets that exist at this moment.
    installEventFilters();

    emit sig_sendStartScreenHaldenInit();
    return true;
}

// Wires the widgets and actions that come from the form. It needs nothing from the watchers, whose
// signals init connects itself.
bool VireonixWindow::makeConnections()
{
    bool ok = true;
    // The argument, and with it the connect, is evaluated before the lambda runs, so one failure
    // does not keep the later connections from being made. Once false, ok stays false.
    auto check = [&ok](const QMetaObject::Connection& c) { ok = bool(c) && ok; };
    check(connect(actionDirection_of_use, &QAction::triggered, this, &VireonixWindow::slot_showDirectionOfUse));
    check(connect(actionAtlas_eeg, &QAction::triggered, this, &VireonixWindow::slot_showAtlas));
    check(connect(actionSend_log_files, &QAction::triggered, this, &VireonixWindow::slot_sendLogFileToHalden));
    check(connect(actionHelp_Topics, &QAction::triggered, this, &VireonixWindow::slot_showHelp));
    check(connect(actionAbout, &QAction::triggered, this, &VireonixWindow::slot_openAboutDialog));
    check(connect(actionDisplay_calibration, &QAction::triggered, this,
                  &VireonixWindow::slot_openDisplayCalibrationDialog));
    check(connect(actionUser_settings, &QAction::triggered, this, &VireonixWindow::slot_openSettings));
    check(connect(haldenHostToolBtn, &QToolButton::released, this, &VireonixWindow::slot_haldenHostToolBtn_Released));
    check(connect(reviewWidget, &ReviewWidget::sig_enableMenuButtonsAfterOpen, this,
                  &VireonixWindow::slot_enableMenuButtonsAfterOpen));
    check(connect(reviewWidget, &ReviewWidget::sig_enableMenuButtonsBeforeOpen, this,
                  &VireonixWindow::slot_enableMenuButtonsBeforeOpen));
    check(connect(trendingViewBtn, &QToolButton::toggled, reviewWidget, &ReviewWidget::slot_trendingViewBtnToggled));
    check(connect(spectrogramViewBtn, &QToolButton::toggled, reviewWidget,
                  &ReviewWidget::slot_spectrogramViewBtnToggled));
    check(connect(openPatientManagementViewBtn, &QToolButton::released, this,
                  &VireonixWindow::slot_openPatientMangementView));
    check(connect(reviewWidget, &ReviewWidget::sig_openPatientMangementView, this,
                  &VireonixWindow::slot_openPatientMangementView));
    check(connect(reviewWidget, SIGNAL(sig_sendError(int, QString, QString)), this,
                  SLOT(slot_gotError(int, QString, QString))));
    check(connect(reviewWidget, SIGNAL(sig_sendGUIError()), this, SLOT(slot_terminateApplicationDueCriticalError())));
    check(connect(reviewWidget, &ReviewWidget::sig_abort, this, &VireonixWindow::slot_handleChildWidgetAbort));
    check(connect(reportingWidget, SIGNAL(sig_sendGUIError()), this,
                  SLOT(slot_terminateApplicationDueCriticalError())));
    check(connect(reportingWidget, &ReportWidget::sig_abort, this, &VireonixWindow::slot_handleChildWidgetAbort));
    // Only checking starts the editing. Unchecking does nothing here, so the reset by the next
    // connection, when the editing is finished, causes no further call.
    check(connect(editCommentBtn, &QToolButton::toggled, this, [this](bool checked) {
        if (checked)
            reviewWidget->editPatientComment();
    }));
    check(connect(reviewWidget, &ReviewWidget::sig_patientCommentEditingFinished, this,
                  [this]() { editCommentBtn->setChecked(false); }));
    check(connect(this, &VireonixWindow::sig_sendStartScreenHaldenInit, reviewWidget,
                  &ReviewWidget::slot_sendStartScreenHaldenInit));
    check(connect(reviewWidget, &ReviewWidget::sig_receiveHaldenInitializedTimeout, this,
                  &VireonixWindow::slot_receiveHaldenInitializedTimeout));
    // This and the next three join signal to signal: applyKeyAction emits them on the window, and
    // reviewWidget passes them on to its own listeners.
    check(connect(this, &VireonixWindow::sig_escPressed, reviewWidget, &ReviewWidget::sig_escPressed));
    check(connect(this, &VireonixWindow::sig_zoomOneStepIn, reviewWidget, &ReviewWidget::sig_zoomOneStepIn));
    check(connect(this, &VireonixWindow::sig_zoomOneStepOut, reviewWidget, &ReviewWidget::sig_zoomOneStepOut));
    check(connect(this, &VireonixWindow::sig_defaultZoom, reviewWidget, &ReviewWidget::sig_defaultZoom));
    check(connect(reviewWidget, &ReviewWidget::sig_closeAllOverlays, this, &VireonixWindow::slot_closeAllOverlays));
    check(connect(patientManagerWidget, SIGNAL(sig_sendGUIError()), this,
                  SLOT(slot_terminateApplicationDueCriticalError())));
    check(connect(patientManagerWidget, SIGNAL(sig_sendErrorCode(int, QString, QString)), this,
                  SLOT(slot_gotError(int, QString, QString))));
    check(connect(patientManagerWidget, &PatientManagerWidget::sig_openFilesFromPatient, this,
                  &VireonixWindow::slot_openFilesFromPatient));
    // toggled fires for changes made by code as well as by the user. Places that want to set the
    // check mark without showing or hiding the list block the action's signals first.
    check(connect(actionMarker_List, &QAction::toggled, this, &VireonixWindow::slot_showMarkerList));
    check(connect(globalMarkerList, SIGNAL(sig_jumpToEEG(QString)), reviewWidget,
                  SLOT(slot_moveAndSelectMarker(QString))));
    check(connect(globalMarkerList, SIGNAL(sig_setMarkerWindowUnchecked()), this,
                  SLOT(slot_setMarkerWindowUnchecked())));
    check(connect(this, SIGNAL(sig_sendUpdateInfoForSession(int, int, int, QString)), globalMarkerList,
                  SIGNAL(sig_sendUpdateInfoForSession(int, int, int, QString))));
    return ok;
}

// Makes sure that a configuration exists, restores the window's place and then opens the database,
// which may involve the user.
bool VireonixWindow::initialConfiguration()
{
    {
        auto common = openCommonSettings(commonName());
        // An empty storage mode is taken as "not configured yet". The settings object is let go
        // before the dialog works on the same configuration.
        if (getStorageMode(*common).isEmpty()) {
            common.reset();
            InitialConfigDialog dialog(commonName(), QString::fromLatin1(kViewerSettings), nullptr);
            if (!dialog.init(QString::fromLatin1(kDefaultMontages))) {
                qCritical().noquote()
                    << tr("VireonixWindow::initialConfiguration() - initialization of initial config dialog failed.");
                return false;
            }
            // The dialog is not shown: its OK slot is called directly and works with what init has
            // put into the fields.
            dialog.slot_okPressed();
        }
    }
    restoreWindowState();
    if (!tryOpenOfConfiguredDatabase())
        return fail("VireonixWindow::initialConfiguration() - Function tryOpenOfConfiguredDatabase() returned with "
                    "error.");
    return true;
}

// Needs dbConnectionArgs and a database that opens, as host, port and user name are stored there.
// hostClient stays set even when a step fails, and the destructor deletes it.
bool VireonixWindow::initHaldenHostClient()
{
    hostClient = new HaldenHostClient(nullptr);
    const bool connected =
        connect(hostClient, &HaldenHostClient::sig_sendRequestSuccessLogResult, this,
                &VireonixWindow::slot_sendLogResult)
        && connect(hostClient, &HaldenHostClient::sig_sendError, this, &VireonixWindow::slot_gotErrorFromHaldenHostClient)
        && connect(hostClient, &HaldenHostClient::sig_sendSuccessProvisionStatus, this,
                   &VireonixWindow::slot_updateHostReachability);
    if (!connected) {
        qWarning().noquote() << "VireonixWindow::initHaldenHostClient(): Could not connect the HaldenHostClient signal.";
        return false;
    }
    DatabaseQueryHandler handler;
    handler.setConnectionArgs(dbConnectionArgs, QStringLiteral("PatientManagerWidgetOpen"));
    if (!handler.init())
        return fail("VireonixWindow::initHaldenHostClient(): Function databaseQueryHandler.init() returned with error.");
    QString host;
    QString port;
    if (!handler.selectHaldenHostConfiguration(host, port))
        return fail("VireonixWindow::initHaldenHostClient(): Function "
                    "databaseQueryHandler.selectHaldenHostConfiguration() returned with error.");
    QString storedUser;
    if (!handler.selectHaldenHostViewerUserName(storedUser))
        return fail("VireonixWindow::initHaldenHostClient() : Function "
                    "databaseQueryHandler.selectHaldenHostViewerUserName() returned with error.");
    // Host "srv" and port "8080" give "srv:8080"; if either is missing the URL is empty, not half
    // an address.
    hostClient->setHostURL(!host.isEmpty() && !port.isEmpty() ? host + QLatin1Char(':') + port : QString());
    hostClient->setUserName(decryptStoredPassword(storedUser));
    if (!hostClient->init())
        return fail("VireonixWindow::init() - could not initialize the halden host client.");
    return true;
}

bool VireonixWindow::initHelpMenu()
{
    helpMenu = new QMenu(this);
    helpMenu->addAction(actionDirection_of_use);
    helpMenu->addAction(actionHelp_Topics);
    helpMenu->addSeparator();
    helpMenu->addAction(actionAtlas_eeg);
    helpMenu->addSeparator();
    helpMenu->addAction(actionSend_log_files);
    helpMenu->addSeparator();
    helpMenu->addAction(actionAbout);
    helpToolBtn->setMenu(helpMenu);
    return true;
}

bool VireonixWindow::initSettingsMenu()
{
    settingsMenu = new QMenu(this);
    settingsMenu->addAction(actionUser_settings);
    settingsMenu->addAction(actionDisplay_calibration);
    settingsMenu->addAction(actionMarker_List);
    settingsToolBtn->setMenu(settingsMenu);
    return true;
}

// ---- database opening at start ----------------------------------------------------------------

bool VireonixWindow::tryOpenOfConfiguredDatabase()
{
    // Goes from the quiet ways to the loud ones: open as configured, then on a server machine
    // offer the administration tool, which does not come back here, else prepare or migrate the
    // database, and last ask the user. Yes leads to reconfigureDatabase, No ends the process.
    auto common = openCommonSettings(commonName());
    // Any mode other than "singleuser", in whatever case, is treated as a network database.
    const bool databaseFile = getStorageMode(*common).compare(QLatin1String("singleuser"), Qt::CaseInsensitive) == 0;
    const bool machineIsServer = getIsThisMachineServer(*common);

    // After a migration the configuration is read from disk again, since the data may now belong
    // to another driver or place. dbConnectionArgs is replaced even when the test open then fails.
    auto rereadAfterMigration = [&]() {
        common->sync();
        DBConnectionArgs a;
        const QString driver = getDatabaseDriver(*common).trimmed();
        // For the QIBASE driver the host field carries the database folder; for other drivers it
        // carries the server name.
        a.host = driver.compare(QLatin1String("QIBASE"), Qt::CaseInsensitive) == 0
                     ? getDatabaseLocation(*common).trimmed()
                     : getDatabaseHostname(*common).trimmed();
        a.databaseName = getDatabaseName(*common).trimmed();
        a.port = getDatabasePort(*common).trimmed();
        a.user = decryptStoredPassword(getDatabaseUser(*common).trimmed());
        a.password = decryptStoredPassword(getDatabasePassword(*common).trimmed());
        a.trustServerCertificate = getTrustServerCertificate(*common);
        a.windowsAuthenticationFallback = true;
        a.valid = !a.host.isEmpty();
        dbConnectionArgs = a;
        DatabaseConn test;
        const bool opened = test.openDatabase(dbConnectionArgs, QString::fromLatin1(kTestConnectionName), false);
        test.closeDatabase();
        return opened;
    };
    // Why the database did not open, for the question below: the server's or the engine's text.
    QString reason;
    // Tests dbConnectionArgs with a connection of its own and closes it again. reason is filled
    // only when the opening fails; a database that opens but fails checkDB leaves it empty.
    auto testOpens = [this, &reason](bool checkLayout) {
        DatabaseConn test;
        bool usable = test.openDatabase(dbConnectionArgs, QString::fromLatin1(kTestConnectionName), false);
        if (!usable)
            reason = test.lastErrorText();
        if (usable && checkLayout)
            usable = test.checkDB() == 0;
        test.closeDatabase();
        return usable;
    };

    QString prefix;
    QString question;
    if (databaseFile) {
        // Location "/data" and name "eeg.fdb" give the folder "/data/" and the file "eeg.fdb". A
        // relative location becomes an absolute one, which is also what the user gets to see.
        const QFileInfo path(getDatabaseLocation(*common) + QLatin1Char('/') + getDatabaseName(*common));
        const QString folder = path.absolutePath() + QLatin1Char('/');
        const QString file = path.fileName();
        DBConnectionArgs a;
        a.host = folder;
        a.databaseName = file;
        a.windowsAuthenticationFallback = true;
        a.valid = !folder.isEmpty();
        dbConnectionArgs = a;
        const bool exists = path.exists();
        // A missing file is not tried at all, so reason stays empty and the question below carries
        // no reason line.
        if (exists && testOpens(true))
            return true;
        // Ends the process or throws, so the preparation below runs only on machines that are not
        // configured as server.
        if (machineIsServer)
            askForSetupdeskTool(folder, file, false);
        if (exists) {
            QString schema;
            const int prepared = DatabasePreparation::prepareAndVerifyDatabase(dbConnectionArgs, QString(), schema, true);
            if (prepared == 0)
                return true;
            // A migrated database counts as usable only if it also opens with the arguments read
            // anew.
            if (prepared == DatabasePreparation::Migrated && rereadAfterMigration())
                return true;
            // This result just adds a first line to the question; other failures are asked about
            // without one.
            if (prepared == DatabasePreparation::LayoutMismatch)
                prefix = tr("Not the current database schema version.") + QLatin1Char('\n');
        }
        question = prefix
                   + tr("Unable to open database.\nDatabase at location: %1 \n\nDo you want to reconfigure the "
                        "database? If no the viewer will exit.")
                         .arg(folder + file);
    } else {
        // There is no file to look for here, so the connection is tried directly. An empty host
        // name leaves the arguments marked as not valid.
        DBConnectionArgs a;
        a.host = getDatabaseHostname(*common);
        a.databaseName = getDatabaseName(*common);
        a.port = getDatabasePort(*common);
        a.user = decryptStoredPassword(getDatabaseUser(*common)).trimmed();
        a.password = decryptStoredPassword(getDatabasePassword(*common)).trimmed();
        a.trustServerCertificate = getTrustServerCertificate(*common);
        a.windowsAuthenticationFallback = true;
        a.valid = !a.host.isEmpty();
        dbConnectionArgs = a;
        if (testOpens(true))
            return true;
        // A plain user name connects as the system's user: that is the reason to give.
        for (const char* key : {"DatabaseConfig/DatabaseUser", "DatabaseConfig/DatabasePassword"})
            if (!isStoredForm(common->value(QLatin1String(key)).toString()))
                reason = storedFormRefusal(QLatin1String(key));
        // As in the file branch, this call does not return, so a server machine does not get to
        // the migration below.
        if (machineIsServer)
            askForSetupdeskTool(a.host, a.databaseName, true);
        QString schema;
        const int prepared = DatabasePreparation::prepareAndVerifyDatabase(dbConnectionArgs, QString(), schema, true);
        if (prepared == 0)
            return true;
        if (prepared == DatabasePreparation::Migrated && rereadAfterMigration())
            return true;
        if (prepared == DatabasePreparation::LayoutMismatch)
            prefix = tr("Not the current database schema version.") + QLatin1Char('\n');
        else if (prepared == DatabasePreparation::UntrustedCertificate)
            prefix = tr("Untrusted or self-signed server certificate.") + QLatin1Char('\n');
        question = prefix
                   + tr("Unable to open database.\nLocation for patient database: %1 \n\nDo you want to reconfigure "
                        "the database location? If no the viewer will exit.")
                         .arg(QStringLiteral("\nServer: ") + a.host + QStringLiteral("\nDatabase name: ")
                              + a.databaseName + QStringLiteral("\n"));
    }
    // Released before reconfigureDatabase opens its dialog on the same configuration.
    common.reset();
    if (!reason.isEmpty())
        question += QStringLiteral("\n\n") + tr("Reason: %1").arg(reason);

    const auto answer = QMessageBox::warning(this, tr("Unable to open database"), question,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        qWarning().noquote()
            << "VireonixWindow::tryOpenOfConfiguredDatabase - unable to open patient database, user decided to abort.";
        // The process may end through _exit, which skips the usual writing of settings at
        // shutdown, so pending changes are written now.
        QSettings(viewerSettingsPath(), QSettings::IniFormat).sync();
        endProcess(0);
        // Reached only when a replacement for the process end returns; init then stops with false.
        return false;
    }
    return reconfigureDatabase();
}

// True means that the dialog was run, not that the database opens now or that the user changed
// anything. init reads the configuration again afterwards and makes its own opening test.
bool VireonixWindow::reconfigureDatabase()
{
    InitialConfigDialog dialog(commonName(), QString::fromLatin1(kViewerSettings), nullptr);
    if (!connect(&dialog, &InitialConfigDialog::sig_terminateApplicationDueCriticalError, this,
                 &VireonixWindow::slot_exit))
        return fail("VireonixWindow::tryOpenOfConfiguredDatabase() - connection with "
                    "sig_terminateApplicationDueCriticalError() of initConfDiag failed.");
    dialog.setModal(true);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!dialog.init(QString::fromLatin1(kDefaultMontages)))
        return fail("VireonixWindow::tryOpenOfConfiguredDatabase() - initialization of initial config dialog failed.");
    // The result is not looked at: a cancelled dialog also leads on to the test in init.
    dialog.exec();
    return true;
}

// Does not return to its caller: both answers reach endProcess, and if a replacement comes back
// the throw leaves the function.
void VireonixWindow::askForSetupdeskTool(QString server, QString databaseName, bool networkDatabase)
{
    // For a file database the folder is taken from dbConnectionArgs and not from the server
    // parameter, so the caller has to fill the arguments first.
    const QString location = networkDatabase ? QStringLiteral("\nServer: ") + server + tr("\nDatabase name: ")
                                                   + databaseName + QStringLiteral("\n")
                                             : dbConnectionArgs.host + databaseName;
    const QString message = tr("Unable to open database") + QStringLiteral(".\n") + tr("Database at location")
                            + QStringLiteral(": ") + location + QStringLiteral("\n\n")
                            + tr("A Halden Vireonix Server is configured, do you want to reconfigure the database "
                                 "using the server administration tool?");
    const auto answer = QMessageBox::warning(this, tr("Unable to open database"), message,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes) {
        runSetupdeskTool();
    } else {
        qWarning().noquote()
            << "VireonixWindow::tryOpenOfConfiguredDatabase - unable to open patient database, user decided to abort.";
    }
    endProcess(0);
    // Only a test's replacement returns; the window is then never shown.
    throw std::runtime_error("viewer ended");
}

// Starts the tool detached, so that it lives on when this process ends right afterwards.
void VireonixWindow::runSetupdeskTool()
{
    const QString program = vx::programFilePath(QStringLiteral("Setupdesk"));
    const QFileInfo info(program);
    // Missing counts as "file not found" (2), not executable as "access denied" (5), which is
    // not an error.
    int result = 33;
    if (!info.exists())
        result = 2;
    else if (!info.isExecutable())
        result = 5;
    else if (!vx::startDetachedClean(program, {}, vx::programFolder()))
        result = 2;
    // Values above 32 mean success, as with ShellExecute. So 33 passes, 2 (missing or not started)
    // ends the viewer with an error, and 5 is let through without one.
    if (result <= 32 && result != 5) {
        qCritical().noquote() << "VireonixWindow::runSetupdeskTool - ShellExecuteA() returned with error.";
        slot_terminateApplicationDueCriticalError();
    }
}

// ---- page navigation --------------------------------------------------------------------------

bool VireonixWindow::switchWatchersToPatient(int patientID)
{
    // The patient is already current, so nothing is sent; the wait below would otherwise depend on
    // watchers that may have nothing new to report.
    if (currentPatientID.load() == patientID)
        return true;
    emit sessionsWatcherThread->getObject()->sig_setPatientID(patientID);
    QElapsedTimer elapsed;
    elapsed.start();
    // Blocks the window's thread without handling events, looking every 5 ms. The value changes
    // from the watcher threads through the direct connections made in init. A false result does
    // not withdraw the request: the watchers may still arrive at this patient later.
    while (currentPatientID.load() != patientID) {
        if (elapsed.elapsed() > patientSwitchTimeoutMs())
            return false;
        QThread::msleep(5);
    }
    return true;
}

void VireonixWindow::slot_openPatientMangementView()
{
    // Waits for the first patient data and for the end of the host start phase. Events must be
    // handled in the loop, because hostInitializedTimeoutReceived is set by a slot of this same
    // thread; with a plain sleep the loop would not end.
    while (!patientWatcherFirstTimeDataLoaded.load() || !hostInitializedTimeoutReceived.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    for (QWidget* w : {static_cast<QWidget*>(openPatientManagementViewBtn), static_cast<QWidget*>(trendingViewBtn),
                       static_cast<QWidget*>(spectrogramViewBtn), static_cast<QWidget*>(editCommentBtn)}) {
        w->setVisible(false);
        w->setEnabled(false);
    }
    reviewWidget->hide();
    // The pointer may still be null at this point, so it is tested first; scrolling must not go on
    // behind the hidden page.
    if (reviewWidget->eegPlotWidget)
        reviewWidget->eegPlotWidget->stopAutoScroll();
    reportingWidget->hide();
    globalMarkerList->hide();
    // setChecked reaches slot_showMarkerList only if the state changes, so the list is also hidden
    // directly.
    actionMarker_List->setChecked(false);
    globalMarkerList->hide();
    patientManagerWidget->show();
    // Unloading sets actualPatientID to -1, which slot_openDisplayCalibrationDialog uses to see
    // whether a patient is open.
    slot_unloadPatientRecording();
}

void VireonixWindow::slot_openFilesFromPatient(QStringList files, int _actualPatientID, int _actualSessionWorkUpID,
                                               QString _refElec, QString appendix)
{
    QString missingList;
    QString missingText;
    // Tested before anything is changed: when files are missing, the patient manager stays as it
    // is and the patient open so far is not touched.
    if (!checkFilesExist(files, missingList, missingText)) {
        qCritical().noquote() << "PatientManagerWidget::slot_openPatient(): can't find the files: " + missingList;
        QMessageBox::critical(this, tr("Missing files or directories"),
                              tr("The following EEG files are registered to this patient, but these files physically "
                                 "do not exits. Please restore them, otherwise the patient cannot be open")
                                  + QStringLiteral(":\n") + missingText,
                              QMessageBox::Ok);
        return;
    }
    patientWindowTitleAppendix = appendix;
    openPatientManagementViewBtn->setVisible(true);
    openPatientManagementViewBtn->setEnabled(true);
    openPatientManagementViewBtn->setText(tr("Return to database"));
    openPatientManagementViewBtn->setIcon(closePatientIcon);
    for (QWidget* w : {static_cast<QWidget*>(trendingViewBtn), static_cast<QWidget*>(spectrogramViewBtn),
                       static_cast<QWidget*>(editCommentBtn)}) {
        w->setVisible(true);
        w->setEnabled(true);
    }
    // The pages exchange places before the watchers have switched, so a failed switch below finds
    // the recording page already on screen.
    reviewWidget->show();
    reportingWidget->hide();
    patientManagerWidget->hide();
    patientManagerWidget->disconnectDataOverview();
    filesToOpen = files;
    actualPatientID = _actualPatientID;
    sessionWorkUpID = _actualSessionWorkUpID;
    refElec = _refElec;
    // Still sees the openedFiles of the previous patient and uses them to decide whether the
    // marker list needs a reset. It also disables the buttons enabled above, until
    // slot_enableMenuButtonsAfterOpen frees them.
    resetPatientView();
    // After the reset, which has put the title without a patient in place.
    updateWindowTitle(false);
    // Set only now because resetPatientView clears it.
    openedFiles = filesToOpen;
    // The marker list and the recording page work on the watchers' data, so they are connected
    // only once the watchers have arrived at this patient.
    if (!switchWatchersToPatient(actualPatientID)) {
        qCritical().noquote() << "VireonixWindow::slot_openFilesFromPatient - the database watchers did not take over "
                                 "patient "
                                     + QString::number(actualPatientID) + " within 30 s.";
        slot_gotError(900, QStringLiteral("PatientSwitchTimeout"),
                      tr("The patient could not be opened: the database did not answer in time."));
        return;
    }
    globalMarkerList->dataFormat = QStringLiteral("EDF");
    // Connecting comes before filling the list with initMarkerList; both give 0 on success, and
    // any other value ends the viewer.
    if (globalMarkerList->connectToSessionDB(markersWatcherThread->getObject(), actualPatientID, -1, sessionWorkUpID,
                                             QStringLiteral("Vireonix_Viewer_V2_2"), true)
        != 0) {
        slot_terminateApplicationDueCriticalError();
        return;
    }
    globalMarkerList->resetMarkerListView();
    globalMarkerList->patientWindowTitleAppendix = patientWindowTitleAppendix;
    if (globalMarkerList->initMarkerList(actualPatientID, -1, sessionWorkUpID, true) != 0) {
        qCritical().noquote() << "VireonixWindow::openPatient() -> function call markerList->initMarkerList() failed. ";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    reviewWidget->openPatientFiles(actualPatientID, sessionWorkUpID, refElec, filesToOpen);
    TransactionLogger::getInstance(dbConnectionArgs)
        ->log(actualPatientID, QStringLiteral("Opening patient: patientID: %1, SessionWorkUp: %2")
                                   .arg(actualPatientID)
                                   .arg(sessionWorkUpID));
}

void VireonixWindow::slot_openPatientReportView(int patientID)
{
    // Unlike the opening of a recording, the switch comes before the pages change, so after a
    // timeout the user still sees the page he came from.
    if (!switchWatchersToPatient(patientID)) {
        qCritical().noquote() << "VireonixWindow::slot_openPatientReportView - the database watchers did not take over "
                                 "patient "
                                     + QString::number(patientID) + " within 30 s.";
        slot_gotError(900, QStringLiteral("PatientSwitchTimeout"),
                      tr("The patient could not be opened: the database did not answer in time."));
        return;
    }
    openPatientManagementViewBtn->setVisible(true);
    openPatientManagementViewBtn->setEnabled(true);
    openPatientManagementViewBtn->setText(tr("Return to database"));
    openPatientManagementViewBtn->setIcon(closeReportIcon);
    // These three act on an open recording, so the report page leaves only the way back to the
    // database.
    for (QWidget* w : {static_cast<QWidget*>(trendingViewBtn), static_cast<QWidget*>(spectrogramViewBtn),
                       static_cast<QWidget*>(editCommentBtn)}) {
        w->setVisible(false);
        w->setEnabled(false);
    }
    reviewWidget->hide();
    patientManagerWidget->hide();
    globalMarkerList->hide();
    actionMarker_List->setChecked(false);
    globalMarkerList->hide();
    reportingWidget->show();
    reportingWidget->refreshView(patientID);
}

// Used both before a recording is opened and when one is unloaded. Callers have to set openedFiles
// and the patient title after it, as both are cleared here.
void VireonixWindow::resetPatientView()
{
    // With its signals blocked the action gets its check mark without slot_showMarkerList showing
    // the list.
    actionMarker_List->blockSignals(true);
    actionMarker_List->setChecked(true);
    actionMarker_List->blockSignals(false);
    actionMarker_List->setEnabled(false);
    openPatientManagementViewBtn->setEnabled(false);
    trendingViewBtn->setEnabled(false);
    spectrogramViewBtn->setEnabled(false);
    editCommentBtn->setEnabled(false);
    reviewWidget->unloadRecording();
    if (!openedFiles.isEmpty())
        globalMarkerList->resetMarkerListView();
    refElec.clear();
    openedFiles.clear();
    updateWindowTitle(true);
}

void VireonixWindow::slot_unloadPatientRecording()
{
    filesToOpen.clear();
    actualPatientID = -1;
    sessionWorkUpID = -1;
    // Patient -1 detaches the list from the patient. This has to come before resetPatientView,
    // which empties openedFiles; a second unload in a row therefore skips it.
    if (!openedFiles.isEmpty() && markersWatcherThread)
        globalMarkerList->connectToSessionDB(markersWatcherThread->getObject(), -1, -1, -1,
                                             QStringLiteral("Vireonix_Viewer_V2_2"), true);
    resetPatientView();
}

// Despite the name this disables the buttons, so that the user can neither leave the page nor
// change the view while the files are loading. slot_enableMenuButtonsAfterOpen is the counterpart.
void VireonixWindow::slot_enableMenuButtonsBeforeOpen()
{
    actionMarker_List->blockSignals(true);
    actionMarker_List->setChecked(true);
    actionMarker_List->blockSignals(false);
    actionMarker_List->setEnabled(false);
    openPatientManagementViewBtn->setEnabled(false);
    trendingViewBtn->setEnabled(false);
    spectrogramViewBtn->setEnabled(false);
    editCommentBtn->setEnabled(false);
}

void VireonixWindow::slot_enableMenuButtonsAfterOpen()
{
    actionMarker_List->setChecked(true);
    actionMarker_List->setEnabled(true);
    openPatientManagementViewBtn->setEnabled(true);
    trendingViewBtn->setEnabled(true);
    editCommentBtn->setEnabled(true);
    spectrogramViewBtn->setEnabled(false);
}

// Called through toggled, setChecked finds the state already set and emits nothing, so there is no
// loop.
void VireonixWindow::slot_showMarkerList(bool isChecked)
{
    actionMarker_List->setChecked(isChecked);
    globalMarkerList->setVisible(isChecked);
}

void VireonixWindow::slot_setMarkerWindowUnchecked()
{
    blockSignals(true);
    actionMarker_List->setChecked(false);
    blockSignals(false);
}

void VireonixWindow::slot_handlePatientModifications(QSet<int> added, QSet<int> updated, QSet<int> removed)
{
    patientManagerWidget->handlePatientsChanged(added, updated, removed);
    reviewWidget->handlePatientsChanged(added, updated, removed);
    // Changed patients are not passed on here: the report page learns of added and removed ones
    // only.
    reportingWidget->handlePatientsChanged(added, QSet<int>(), removed);
}

// A change in a patient's files is passed on as an update of that patient, and to the patient
// manager alone.
void VireonixWindow::slot_handlePatientFileModifications(QSet<int>, QSet<int> updated)
{
    patientManagerWidget->handlePatientsChanged(QSet<int>(), updated, QSet<int>());
}

// Runs in the emitting thread through a direct connection, hence the atomic flag. Dropping the
// connection first makes it a one-time event.
void VireonixWindow::slot_patientWatcherFirstTimeDataLoaded()
{
    disconnect(firstDataConnection);
    patientWatcherFirstTimeDataLoaded.store(true);
}

// Runs outside the window's thread as well, so it does no more than store the atomic value that
// switchWatchersToPatient polls.
void VireonixWindow::slot_currentPatientIDChanged(int patientID)
{
    currentPatientID.store(patientID);
}

// -2 matches no patient, so while a switch is under way neither the early return nor the end of
// the wait can take the former ID for the current one.
void VireonixWindow::slot_currentPatientIDChanging()
{
    currentPatientID.store(-2);
}

// Second of the two conditions for opening the patient manager page.
void VireonixWindow::slot_receiveHaldenInitializedTimeout()
{
    hostInitializedTimeoutReceived.store(true);
}

void VireonixWindow::slot_openSettings()
{
    SettingsDialog dialog(this, QString::fromLatin1(kViewerSettings), commonName());
    if (!dialog.init(QString::fromLatin1(kDefaultMontages))) {
        qCritical().noquote() << tr("VireonixWindow::slot_openSettings - initialization of settingsDialog failed.");
        slot_terminateApplicationDueCriticalError();
        return;
    }
    if (!dialog.initFromUserSettings()) {
        qCritical().noquote()
            << "VireonixWindow::slot_openSettings - function settingsDialog->initFromUserSettings() returned with error.";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    dialog.hide();
    dialog.setWindowIcon(QApplication::windowIcon());
    // Changed database settings lead to slot_databaseSettingsChanged, which tells the calculation
    // manager to stop. The dialog lives on the stack, and Qt drops both connections with it.
    const bool connected = connect(&dialog, &SettingsDialog::sig_terminateApplicationDueCriticalError, this,
                                   &VireonixWindow::slot_terminateApplicationDueCriticalError)
                           && connect(&dialog, &SettingsDialog::sig_databaseSettingsChanged, this,
                                      &VireonixWindow::slot_databaseSettingsChanged);
    if (!connected) {
        qCritical().noquote() << "VireonixWindow::slot_openSettings - not able to allocate object.";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    dialog.exec();
}

void VireonixWindow::slot_openDisplayCalibrationDialog()
{
    // -1 stands for no open patient. Any other answer than Yes, closing the box included, leaves
    // the patient open and the calibration undone.
    if (actualPatientID >= 0) {
        const auto answer = QMessageBox::question(
            this, tr("Patient is open"),
            tr("The patient you want to edit is currently opened. It need to be closed before proceeding.\n\nDo you "
               "want to close it?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;
        // Unloads the recording as its last step, so no patient is open when the dialog starts.
        slot_openPatientMangementView();
    }
    DisplayCalibration dialog(nullptr);
    if (!dialog.init()) {
        qCritical().noquote()
            << "VireonixWindow::slot_openDisplayCalibrationDialog() - Function displayCalibrationDlg.init() returned "
               "with error.";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    const bool connected = connect(&dialog, &DisplayCalibration::sig_updateScrenCalibration, reviewWidget,
                                   &ReviewWidget::slot_updateScrenCalibration);
    dialog.setWindowIcon(QApplication::windowIcon());
    if (!connected) {
        qCritical().noquote() << " VireonixWindow::slot_openDisplayCalibrationDialog() - Not all connects successful.";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    dialog.setModal(true);
    dialog.exec();
}

// The manuals are expected in the folder of the program itself, not in the working folder.
void VireonixWindow::openManual(const QString& fileName)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName));
}

void VireonixWindow::slot_showHelp()
{
    openManual(QStringLiteral("CorvaneVireonixHelp.pdf"));
}

void VireonixWindow::slot_showDirectionOfUse()
{
    // Asks for the language alone, so German of any country, such as Austria or Switzerland, gets
    // the German text.
    openManual(QLocale().language() == QLocale::German ? QStringLiteral("Gebrauchsinformation.pdf")
                                                       : QStringLiteral("Instructions_for_use.pdf"));
}

void VireonixWindow::slot_showAtlas()
{
    openManual(QStringLiteral("Atlas_of_EEG.pdf"));
}

// ---- errors -----------------------------------------------------------------------------------

void VireonixWindow::slot_gotError(int errorVal, QString IDStr)
{
    slot_gotError(errorVal, IDStr, QString());
}

// Two separate decisions: errorSuppression settles whether a message is shown, errorConsequence
// what happens next. A repeated error is thus silent but still has its consequence.
void VireonixWindow::slot_gotError(int errorVal, QString IDStr, QString errorMsg)
{
    if (errorSuppression.admit(errorVal, IDStr)) {
        lastErrorValue = errorSuppression.lastValue();
        lastErrorID = errorSuppression.lastId();
        delete errorCodesMsg;
        errorCodesMsg = new ErrorCodesMsg();
        if (!connect(errorCodesMsg, &ErrorCodesMsg::sig_resetErrorCodes, this, &VireonixWindow::slot_resetErrorCodes)) {
            qCritical().noquote() << "VireonixWindow::slot_gotError -> not all connects are sucessful. ";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        // 900 is raised by this class when the watchers do not reach a patient in time; its text
        // is complete and goes into a plain box.
        if (errorVal == 900)
            QMessageBox::warning(this, tr("Cannot open patient"), errorMsg, QMessageBox::Ok);
        else
            errorCodesMsg->showErrorMessage(errorVal, this, errorMsg);
    }
    // Ten seconds later the suppression forgets the error, so the same one can be shown again.
    if (errorResetTimer && !errorResetTimer->isActive())
        QTimer::singleShot(10000, this, &VireonixWindow::slot_resetErrorCodes);
    switch (errorConsequence(errorVal)) {
    case ErrorConsequence::ReturnToPatientManager:
        // Unloads before the page change, which may first wait in its loop. The second unload at
        // the end of that change finds openedFiles empty and leaves the marker list connection
        // alone.
        slot_unloadPatientRecording();
        slot_openPatientMangementView();
        break;
    case ErrorConsequence::EndViewer:
        slot_exit();
        break;
    case ErrorConsequence::Nothing:
        break;
    }
}

void VireonixWindow::slot_resetErrorCodes()
{
    errorSuppression.reset();
    lastErrorValue = 0;
    lastErrorID.clear();
}

void VireonixWindow::slot_gotErrorFromHaldenHostClient(RequestTypes requestType, QString errorMsg)
{
    if (requestType == REQUEST_SENDLOGS) {
        // A failed upload is one of the answers the result box waits for.
        if (logSendingInProgress) {
            qWarning().noquote() << "Log result sending was not successful. Result:" + errorMsg;
            // An upload without an error text still needs a non-empty result, since countLogAnswer
            // takes an empty firstLogFailure as "no failure so far".
            countLogAnswer(errorMsg.isEmpty() ? tr("The upload failed.") : errorMsg);
        }
        return;
    }
    // Failures of other request types say nothing about whether the host can be reached, so they
    // leave the state alone.
    if (requestType != REQUEST_PROVISIONSTATUS && requestType != REQUEST_DISCONNECTGUID)
        return;
    // Not final: the provision timer goes on asking, and the next answer turns everything back on
    // in slot_updateHostReachability.
    hostReachable = false;
    haldenHostToolBtn->setIcon(hostIcon("haldenHostDisconnected.png"));
    qWarning().noquote() << errorMsg;
    actionSend_log_files->setEnabled(false);
    patientManagerWidget->setHostAvailable(false);
}

// Goes back to the patient manager first, so the recording is already unloaded while the box waits
// for an answer.
void VireonixWindow::slot_handleChildWidgetAbort(QString errorMsg)
{
    slot_openPatientMangementView();
    QMessageBox::warning(this, tr("Warning"), errorMsg, QMessageBox::Ok);
}

// Gives the file path for a Firebird database and otherwise a text such as "patients on srv1", for
// the error boxes.
QString VireonixWindow::databaseDescription() const
{
    if (dbConnectionArgs.isFirebird())
        return QDir::toNativeSeparators(dbConnectionArgs.firebirdFilePath());
    return tr("%1 on %2").arg(dbConnectionArgs.databaseName, dbConnectionArgs.host);
}

void VireonixWindow::slot_terminateApplicationDueCriticalError()
{
    // Reports that arrive while the box is open (queued from the watchers, taken by the box's own
    // event loop) or after it was answered end nothing a second time.
    if (terminating)
        return;
    terminating = true;
    // The cast gives null when the signal came from a widget or dialog, and the reason then points
    // to the log file. Only watchers bring a failure text of their own.
    const auto* watcher = qobject_cast<const DBWatcher*>(sender());
    QString reason = watcher ? watcher->lastFailure().trimmed() : QString();
    if (reason.isEmpty())
        reason = tr("see the log file");
    QMessageBox::critical(this, tr("Critical error"),
                          tr("An internal error occured within the Vireonix. The application has to be closed.")
                              + tr("\n\nDatabase: %1\nReason: %2").arg(databaseDescription(), reason),
                          QMessageBox::Ok);
    qCritical().noquote() << "VireonixWindow::slot_terminateApplicationDueCriticalError - An internal error occured "
                             "within the Vireonix. The application has to be closed.";
    slot_exit();
}

// Not fatal, unlike sig_dbError: the viewer goes on. Once the end has begun, no further box is put
// in front of the user.
void VireonixWindow::slot_reportMarkerWriteFailure(QString reason)
{
    if (terminating)
        return;
    QMessageBox::warning(this, tr("Marker not stored"),
                         tr("The change of the markers could not be stored in the database %1.\n\nReason: %2\n\n"
                            "The marker list shows what the database holds.")
                             .arg(databaseDescription(), reason.trimmed()),
                         QMessageBox::Ok);
}

// The state is saved before the end because endProcess may leave through _exit, after which
// neither closeEvent nor the destructor runs.
void VireonixWindow::slot_exit()
{
    setWindowTitle(QStringLiteral("Halden Vireonix Vovozede ") + QStringLiteral(VX_VERSION_TEXT)
                   + tr(" - not for clinical use - Closing..."));
    saveWindowState();
    endProcess(0);
}

// ---- window state and title -------------------------------------------------------------------

void VireonixWindow::fitIntoScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Room for the frame and title bar a window manager adds.
    const QRect available = screen->availableGeometry();
    // With 1920x1080 available the room is 1904x1032. A window of 2000x900 becomes 1904x900, as
    // each side is limited on its own, and moves to the top left corner; one that fits keeps its
    // place.
    const QSize room = available.size() - QSize(16, 48);
    if (width() <= room.width() && height() <= room.height())
        return;
    resize(size().boundedTo(room));
    move(available.topLeft());
}

void VireonixWindow::restoreWindowState()
{
    QSettings settings(viewerSettingsPath(), QSettings::IniFormat);
    // On a first start the value is missing, so restoreGeometry gets an empty array, gives false
    // and the form's size is fitted to the screen instead.
    if (!restoreGeometry(QByteArray::fromBase64(settings.value(QStringLiteral("UserSettings/geometry")).toByteArray()))) {
        qWarning().noquote() << "VireonixWindow::initialConfiguration() - Warning: geometry of windows could not "
                                "restored successfully. Default Values are used.";
        fitIntoScreen();
    }
    // The 0 must equal the version given to saveState. Raising both makes Qt reject a state saved
    // with an older layout of the tool bars.
    if (!restoreState(QByteArray::fromBase64(settings.value(QStringLiteral("UserSettings/windowState")).toByteArray()),
                      0))
        qWarning().noquote() << "VireonixWindow::initialConfiguration() - Warning: state of windows could not restored "
                                "successfully. Default Values are used.";
}

// Base64 keeps the binary data as plain text in the INI file; restoreWindowState decodes it under
// the same two keys.
void VireonixWindow::saveWindowState()
{
    QSettings settings(viewerSettingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("UserSettings/geometry"), saveGeometry().toBase64());
    settings.setValue(QStringLiteral("UserSettings/windowState"), saveState(0).toBase64());
    // Written at once, since slot_exit may end the process without the settings' usual delayed
    // write.
    settings.sync();
}

void VireonixWindow::closeEvent(QCloseEvent* event)
{
    // Ignored before the question, so the window stays open whatever the answer; a Yes leaves
    // through closeConfirmed and not through this event.
    event->ignore();
    QMessageBox box(QMessageBox::Question, tr("Close application"), tr("Do you really want to exit the application?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setButtonText(QMessageBox::Yes, tr("Yes"));
    box.setButtonText(QMessageBox::No, tr("No"));
    if (box.exec() != QMessageBox::Yes)
        return;
    closeConfirmed();
}

// Leaves by ending the event loop instead of calling endProcess, so ordinary clean-up after the
// loop is still possible.
void VireonixWindow::closeConfirmed()
{
    saveWindowState();
    hide();
    QCoreApplication::quit();
}

void VireonixWindow::showEvent(QShowEvent* event)
{
    // Later shows, for instance after the window was hidden, leave the marker list as the user set
    // it.
    if (firstShow) {
        globalMarkerList->hide();
        firstShow = false;
    }
    QMainWindow::showEvent(event);
}

void VireonixWindow::updateWindowTitle(bool withoutPatient)
{
    if (withoutPatient) {
        setWindowTitle(titleWithoutPatient());
        return;
    }
    const QString patient = patientTitleText(patientWindowTitleAppendix, tr("Patient: "), tr("Patient ID: "));
    // The marker text for a deleted patient does not go into the title; the present one stays.
    if (patient.compare(QLatin1String("DELETED"), Qt::CaseInsensitive) == 0)
        return;
    setWindowTitle(QStringLiteral("Halden Vireonix Vovozede ") + QStringLiteral(VX_VERSION_TEXT)
                   + tr(" - not for clinical use - ") + patient);
}

void VireonixWindow::slot_requestProvisionStatus()
{
    if (hostClient)
        hostClient->requestProvisionStatus();
}

// An answer of any kind shows that the host is reachable, but sending logs also needs it to be
// provisioned.
void VireonixWindow::slot_updateHostReachability(s_ProvisionStatus provisionStatus)
{
    hospitalName = provisionStatus.hospitalName;
    isProvisioned = provisionStatus.isProvisioned;
    hostReachable = true;
    patientManagerWidget->setHostAvailable(true);
    if (isProvisioned) {
        // Sent again with each poll while the host is provisioned, so the receiver has to cope
        // with repeats.
        emit sig_sendStartScreenHaldenInit();
        haldenHostToolBtn->setIcon(hostIcon("haldenHostConnected.png"));
        actionSend_log_files->setEnabled(true);
    } else {
        haldenHostToolBtn->setIcon(hostIcon("haldenHostUnprovisioned.png"));
        actionSend_log_files->setEnabled(false);
    }
}

void VireonixWindow::slot_haldenHostToolBtn_Released()
{
    if (hostReachable) {
        // The name and the status go in with one arg call, so a percent sign with a digit in the
        // hospital name is not taken for a place marker.
        QMessageBox::information(this, tr("Halden%1 Nimbra - Provision Status").arg(kTradeMark),
                                 tr("Provision for hospital %1 \nProvision status: %2")
                                     .arg(hospitalName, isProvisioned ? tr("provisioned") : tr("not provisioned")),
                                 QMessageBox::Ok);
    } else {
        QMessageBox::information(this, tr("Halden%1 Nimbra not reachable").arg(kTradeMark),
                                 tr("We are unable to reach the Halden%1 Nimbra").arg(kTradeMark), QMessageBox::Ok);
    }
}

// ---- calculation manager and control pipe -----------------------------------------------------

void VireonixWindow::slot_startUpTaskwarden()
{
    // Neither a failed start nor a missing handshake stops the viewer. The pipe is tried even
    // after a failed start, and both outcomes are just logged.
    const QString program = taskwardenProgram();
    if (!vx::startDetachedClean(program, {}, QFileInfo(program).absolutePath()))
        qWarning().noquote() << "VireonixWindow::slot_startUpTaskwarden - automated start up of Taskwarden failed. "
                                "Taskwarden tried to startup: "
                                    + program;
    if (!verifyPipeCommunication())
        qWarning().noquote()
            << "VireonixWindow::slot_startUpTaskwarden - could not verify the pipe communication with the Taskwarden.";
}

bool VireonixWindow::verifyPipeCommunication()
{
    // Made on the first call and then kept, as sendStopMessage later writes to the peers through
    // the same server.
    if (!pipeServer) {
        pipeServer = std::make_unique<vx::ControlPipeServer>(QString::fromLatin1(vx::pipe::TaskwardenPipeName),
                                                             taskwardenProgram());
        pipeServer->listen();
    }
    if (!pipeServer->isListening())
        return false;
    // The window does not react meanwhile: the calculation manager, just started, greets in
    // this time. The wait ends as soon as the greeting is complete (its NUL, or the handshake
    // itself, has arrived); the text read so far is the one read of at most 1023 bytes.
    const QByteArray handshake(vx::pipe::HandshakeToken, vx::pipe::TokenLength);
    constexpr int kMaxText = 1023;
    QByteArray text;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const qint64 left = kHandshakeWaitMs - waited.elapsed();
        // Waits in slices of at most 20 ms, so a complete greeting is noticed soon. With 7 ms left
        // the slice is 7 ms, and a negative rest becomes 0.
        pipeServer->acceptFor(int(qBound<qint64>(0, left, 20)));
        // Asks only for what still fits: after 1000 bytes, for 23 more.
        if (text.size() < kMaxText)
            text += pipeServer->readOnce(kMaxText - text.size());
        const int nul = text.indexOf('\0');
        if (nul >= 0) {
            // What follows the NUL does not belong to the greeting and must not count in the
            // search for the token.
            text.truncate(nul);
            break;
        }
        // Tested after the reading, so bytes that arrive in the last slice still count. A full
        // buffer ends the wait as well, since nothing more would be read.
        if (text.contains(handshake) || text.size() >= kMaxText || left <= 0)
            break;
    }
    return text.contains(handshake);
}

void VireonixWindow::slot_databaseSettingsChanged()
{
    // init starts the calculation manager, and with it the pipe, only when no host is configured;
    // otherwise there is nobody to tell.
    if (!pipeServer || !pipeServer->isListening())
        return;
    qInfo().noquote() << "VireonixWindow::slot_databaseSettingsChanged() - Stop pipe message sent.";
    sendStopMessage();
}

// pipeServer must exist and be listening, which both callers test.
void VireonixWindow::sendStopMessage()
{
    QByteArray stop(vx::pipe::StopToken, vx::pipe::TokenLength);
    // The token's length does not include the NUL, so it is added; verifyPipeCommunication treats
    // the same byte as the end of a greeting.
    stop.append('\0');
    pipeServer->writeToPeers(stop);
}

// ---- about window -----------------------------------------------------------------------------

void VireonixWindow::slot_openAboutDialog()
{
    // Created on first use and then reused: closing the about window only hides it, and as its
    // parent this window deletes it.
    if (!aboutWindow) {
        aboutWindow = new (std::nothrow) VireonixAboutWindow(this);
        if (!aboutWindow) {
            qCritical().noquote() << "VireonixWindow::slot_openAboutDialog - not able to allocate object.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
    }
    // Shown before it is moved, so that its geometry already has the final size.
    aboutWindow->show();
    const QRect main = geometry();
    const QRect about = aboutWindow->geometry();
    // A main window at x 100 with width 1000 and an about window of width 400 give 100 + 500 - 200
    // = 400.
    aboutWindow->move(main.x() + main.width() / 2 - about.width() / 2, main.y() + main.height() / 2 - about.height() / 2);
}

// ---- log sending ------------------------------------------------------------------------------

void VireonixWindow::slot_sendLogFileToHalden()
{
    TransactionLogger::getInstance(dbConnectionArgs)->log(-1, QStringLiteral("Sending log files to Halden was triggered"));
    const QString dataFolder = vx::machineDataFolder() + QStringLiteral("/Velk");
    const QString logFolder = dataFolder + QStringLiteral("/Log");
    const QString archiveTemplate = dataFolder + QStringLiteral("/ViewerLog.zip");

    QMessageBox question(QMessageBox::Question, tr("Send log files..."),
                         tr("Sending the Vireonix log files to Halden%1 Nimbra:\nThe content of %2/Log will be send to "
                            "Halden%1 Nimbra. Do you want to proceed?")
                             .arg(kTradeMark)
                             .arg(configurationFolder),
                         QMessageBox::Yes | QMessageBox::No, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    question.setButtonText(QMessageBox::Yes, tr("Yes"));
    question.setButtonText(QMessageBox::No, tr("No"));
    if (question.exec() != QMessageBox::Yes)
        return;
    qInfo().noquote() << tr("Sending the Vireonix log files to Halden%1 Nimbra:\nThe content of %2/Log will be send to "
                            "Halden%1 Nimbra.Do you want to proceed?")
                             .arg(kTradeMark)
                             .arg(configurationFolder);

    // 10LL makes the product 64 bits wide: a request size of 300000000 gives 3000000000, more than
    // a 32-bit int holds.
    const std::vector<QString> archives = zipLogFolder(logFolder, archiveTemplate, 10LL * maxServerRequestSize);
    // Flag and counters are set before the first request, because answers can already arrive while
    // the loop below handles events.
    logSendingInProgress = true;
    requestedLogUploads = 0;
    answeredLogUploads = 0;
    firstLogFailure.clear();
    // Holds back the result box while requests are still going out. If the first of three archives
    // were answered before the second is requested, 1 of 1 would look like the end.
    issuingLogUploads = true;
    for (const QString& archive : archives) {
        QByteArray body;
        encodeFileData(archive, body);
        // Lets waiting host answers in, so that hostReachable is up to date for this archive.
        QCoreApplication::processEvents();
        if (!hostReachable) {
            QMessageBox::information(this, tr("Halden%1 Nimbra not reachable").arg(kTradeMark),
                                     tr("Can't send the log files because Halden%1 Nimbra is not reachable").arg(kTradeMark),
                                     QMessageBox::Ok);
            break;
        }
        ++requestedLogUploads;
        hostClient->requestSendLogFiles(body);
        // The request has been given the contents as a byte array, so the archive on disk is no
        // longer needed.
        if (QFileInfo::exists(archive))
            QFile::remove(archive);
    }
    issuingLogUploads = false;
    // Everything was answered while the loop ran, and countLogAnswer left the end to this place.
    // With no request made there is no result to show, so only the flag is cleared. Otherwise the
    // last answer finishes the job.
    if (answeredLogUploads >= requestedLogUploads) {
        if (requestedLogUploads > 0)
            finishLogSending();
        else
            logSendingInProgress = false;
    }
}

bool VireonixWindow::encodeFileData(const QString& path, QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        qWarning().noquote() << "VireonixWindow::encodeFileData(): Could not open the file.";
        data.clear();
        return false;
    }
    // Base64 turns 3 bytes into 4 characters, so the body is about a third larger than the
    // archive, and it is held in memory as a whole.
    data = file.readAll().toBase64();
    return true;
}

void VireonixWindow::slot_sendLogResult(QString resultString)
{
    // Answers that come after the result box was started belong to no sending and are dropped.
    if (!logSendingInProgress)
        return;
    // An empty text from the host counts as success.
    const QString result = resultString.isEmpty() ? QStringLiteral("OK") : resultString;
    if (result != QLatin1String("OK"))
        qWarning().noquote() << "Log result sending was not successful. Result:" + result;
    countLogAnswer(result);
}

// Takes successes and failures alike, so that one failed upload does not leave the sending open
// for ever.
void VireonixWindow::countLogAnswer(const QString& result)
{
    ++answeredLogUploads;
    // Only the first failure is kept, and it alone appears in the box: "OK", "timeout", "full"
    // ends with "timeout".
    if (firstLogFailure.isEmpty() && result != QLatin1String("OK"))
        firstLogFailure = result;
    if (!issuingLogUploads && answeredLogUploads >= requestedLogUploads)
        finishLogSending();
}

void VireonixWindow::finishLogSending()
{
    // Cleared before the box opens, since the box runs an event loop in which further answers may
    // arrive.
    logSendingInProgress = false;
    const QString result = firstLogFailure.isEmpty() ? QStringLiteral("OK") : firstLogFailure;
    QMessageBox::information(this, tr("Log Sending"), tr("The sending of the logs ended with the following result: ") + result,
                             QMessageBox::Ok);
}

// ---- keys and overlays ------------------------------------------------------------------------

QWidget* VireonixWindow::namedDescendant(NamedWidget& entry, const char* name)
{
    // Finds a widget by name once and remembers it, as keys and mouse presses ask often. The
    // entry's guarded pointer turns null when the widget is deleted, which leads to a new search.
    if (entry.widget)
        return entry.widget.data();
    // The last search failed and no child has been reported since, so another one would fail too.
    // eventFilter raises childGeneration on ChildAdded and thereby allows a new try.
    if (entry.missedAt == childGeneration)
        return nullptr;
    entry.widget = findChild<QWidget*>(QString::fromLatin1(name));
    // The largest 64-bit value stands for "no miss noted". Should the found widget be deleted
    // later, the test above then does not match and the search runs again.
    entry.missedAt = entry.widget ? ~quint64(0) : childGeneration;
    return entry.widget.data();
}

KeyContext VireonixWindow::keyContext()
{
    // A snapshot of what decideKeyPress needs, taken anew for each key that is decided, so the
    // decision itself does not touch widgets.
    KeyContext c;
    c.trendVisible = trendingWidget->isVisible();
    c.spectrogramVisible = spectrogramWidget->isVisible();
    c.reviewVisible = reviewWidget->isVisible();
    QWidget* editor = namedDescendant(ratingCommentEditor, "ratingCommentTextEdit");
    // The name alone is not enough: a widget of another class with this name does not count as the
    // editor. A missing editor gives false.
    c.commentEditorFocused = editor && qobject_cast<QTextEdit*>(editor) && editor->hasFocus();
    QWidget* timeBox = namedDescendant(timeBoxEdit, "timeBox");
    c.timeBoxFocused = timeBox && qobject_cast<QLineEdit*>(timeBox) && timeBox->hasFocus();
    c.spectrogramButtonEnabled = spectrogramViewBtn->isEnabled();
    c.trendButtonEnabled = trendingViewBtn->isEnabled();
    c.editCommentEnabled = editCommentBtn->isEnabled();
    c.editCommentChecked = editCommentBtn->isChecked();
    return c;
}

void VireonixWindow::applyKeyAction(KeyAction action)
{
    switch (action) {
    // Nothing to do here; whether the key is still kept from the widget depends on the decision's
    // consumed flag.
    case KeyAction::None:
        break;
    case KeyAction::TrendBack30s:
        trendingWidget->move30SecondsBack();
        break;
    case KeyAction::TrendForward30s:
        trendingWidget->move30SecondsForward();
        break;
    case KeyAction::TrendPageBack:
        trendingWidget->slot_leftBtnPressed();
        break;
    case KeyAction::TrendPageForward:
        trendingWidget->slot_rightBtnPressed();
        break;
    case KeyAction::SpectrogramBack30s:
        spectrogramWidget->move30SecondsBack();
        break;
    case KeyAction::SpectrogramForward30s:
        spectrogramWidget->move30SecondsForward();
        break;
    case KeyAction::SpectrogramPageBack:
        spectrogramWidget->slot_leftBtnPressed();
        break;
    case KeyAction::SpectrogramPageForward:
        spectrogramWidget->slot_rightBtnPressed();
        break;
    case KeyAction::StepBackward:
        reviewWidget->stepBackward();
        break;
    case KeyAction::StepForward:
        reviewWidget->stepForward();
        break;
    case KeyAction::CheckSpectrogramView:
        // Checking the button emits toggled and so takes the same way as a mouse click. If it is
        // already checked, nothing happens; the same holds for the two other buttons below.
        spectrogramViewBtn->setChecked(true);
        break;
    case KeyAction::CheckEditComment:
        editCommentBtn->setChecked(true);
        break;
    case KeyAction::CheckTrendView:
        trendingViewBtn->setChecked(true);
        break;
    case KeyAction::RateApproved:
    case KeyAction::RateRejected:
    case KeyAction::RateUncertain:
        // The three ratings share one call, and ratingCode turns the action into the value the
        // marker list expects.
        globalMarkerList->rateByKey(ratingCode(action));
        break;
    case KeyAction::PageBackward:
        reviewWidget->movePageBackward();
        break;
    case KeyAction::PageForward:
        reviewWidget->movePageForward();
        break;
    case KeyAction::MoveToBegin:
        reviewWidget->moveToBegin();
        break;
    case KeyAction::MoveToEnd:
        reviewWidget->moveToEnd();
        break;
    case KeyAction::Escape:
        // Reaches the listeners of reviewWidget through the signal connections of makeConnections,
        // as do the zoom signals below.
        emit sig_escPressed();
        break;
    case KeyAction::ZoomIn:
        emit sig_zoomOneStepIn();
        break;
    case KeyAction::ZoomOut:
        emit sig_zoomOneStepOut();
        break;
    case KeyAction::DefaultZoom:
        emit sig_defaultZoom();
        break;
    }
}

// Closes the overlays unless the press hit one of them or its button. A press that travels up
// through several filtered parents may run this repeatedly, with the same outcome.
void VireonixWindow::handleMousePress()
{
    QWidget* keep = nullptr;
    for (int i = 0; i < 6 && !keep; ++i) {
        QWidget* button = namedDescendant(overlayButtons[i], kOverlayButtonNames[i]);
        QWidget* overlay = namedDescendant(overlays[i], kOverlayNames[i]);
        // The button counts as well as the overlay: otherwise the press would hide the overlay
        // before the button's own click is handled.
        if (button && overlay && (button->testAttribute(Qt::WA_UnderMouse) || overlay->testAttribute(Qt::WA_UnderMouse)))
            keep = overlay;
    }
    hideOverlaysExcept(keep);
    QWidget* editor = namedDescendant(ratingCommentEditor, "ratingCommentTextEdit");
    // A press outside the comment editor takes the focus from it, so keyContext no longer reports
    // it as focused and the next key is judged without it.
    if (editor && qobject_cast<QTextEdit*>(editor) && !editor->testAttribute(Qt::WA_UnderMouse) && editor->hasFocus())
        editor->clearFocus();
}

bool VireonixWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The same press can arrive here several times on its way up the parents. Acting on each
        // arrival would, for example, turn several pages for one key.
        if (!firstFilteredReceiver(watched))
            return false;
        const KeyDecision decision = decideKeyPress(key->key(), key->modifiers(), keyContext());
        applyKeyAction(decision.action);
        // True keeps the key from the widget, false lets the widget handle it in addition to the
        // action taken.
        return decision.consumed;
    }
    case QEvent::MouseButtonPress:
        handleMousePress();
        // Only watched: the press still goes on to its widget.
        return false;
    case QEvent::ChildAdded:
        // A new child may be a widget that namedDescendant has missed before.
        ++childGeneration;
        return false;
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

// Covers the descendants that exist now, at any depth, but not the window itself. filteredWidgets
// notes them for firstFilteredReceiver, so a widget filtered elsewhere would have to be entered
// there too.
void VireonixWindow::installEventFilters()
{
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
        filteredWidgets.insert(child);
    }
}

// A key its receiver leaves unaccepted travels up the parents, each filtered: only the first
// filtered widget on the way from the focus widget decides it.
bool VireonixWindow::firstFilteredReceiver(QObject* watched) const
{
    QWidget* focus = QApplication::focusWidget();
    // These cases have no path from a focus widget to compare with, so the receiver decides. The
    // focus widget itself also ends here, as a widget is not its own ancestor.
    if (!focus || !watched->isWidgetType() || !static_cast<QWidget*>(watched)->isAncestorOf(focus))
        return true;
    // Take focus widget A in B in C. If all are filtered, A decides, and for B and C the walk
    // meets A and gives false. If A is not filtered, B decides and C is refused because of B.
    for (QWidget* w = focus; w && w != watched; w = w->parentWidget())
        if (filteredWidgets.contains(w))
            return false;
    return true;
}

// A null argument hides them all; overlays that have not been created yet are passed over.
void VireonixWindow::hideOverlaysExcept(QWidget* keep)
{
    for (int i = 0; i < 6; ++i) {
        QWidget* overlay = namedDescendant(overlays[i], kOverlayNames[i]);
        if (overlay && overlay != keep)
            overlay->hide();
    }
}

void VireonixWindow::slot_closeAllOverlays()
{
    hideOverlaysExcept(nullptr);
}

// eventFilter looks at presses only, so releases come here without passing through decideKeyPress.
void VireonixWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_F11)
        return;
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}
