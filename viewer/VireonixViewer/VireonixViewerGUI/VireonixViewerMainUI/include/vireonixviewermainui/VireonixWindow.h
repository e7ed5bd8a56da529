#pragma once

// The viewer's main window: the generated form with its three pages and the marker-list dock,
// under the window-wide style sheet. init() starts the five database watchers, opens the
// configured database and ties the pages to them.

#include <commonconfig/DBConnectionArgs.h>
#include <dbwatcher/ThreadObject.h>
#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>
#include <vireonixviewermainuicore/KeyRules.h>
#include <vireonixviewermainuicore/WindowRules.h>

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include "ui_VireonixWindow.h"

class DatabaseConn;
class DBMarkerTypesWatcher;
class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;
class DBPatientsWatcher;
class DBSessionsWorkedUpWatcher;
class ErrorCodesMsg;
class QMenu;
class VireonixAboutWindow;

namespace vx {
class ControlPipeServer;
}

class VireonixWindow : public QMainWindow, public Ui::VireonixWindow
{
    Q_OBJECT

public:
    // configurationFolder: absolute folder of the viewer configuration file.
    VireonixWindow(QString configurationFolder, QWidget* parent);
    ~VireonixWindow() override;

    // True when the window is ready to be shown. A valid `args` is used as it is; otherwise the
    // configured database of the common configuration is opened (asking when it cannot be).
    bool init(const DBConnectionArgs& args);

    // The connection the window works on (after init).
    const DBConnectionArgs& connectionArgs() const { return dbConnectionArgs; }

    // The title while no recording is open.
    static QString titleWithoutPatient();
    // The style sheet at a resource or file path, decoded as UTF-8; empty when it cannot be read.
    static QString readStyleSheet(const QString& path);

    // How the process ends at once (settings synced, log flushed); tests replace it.
    static void setProcessEnd(std::function<void(int)> end);
    static void endProcess(int code);

    // Waits at most this long for the watchers to take over a patient (tests shorten it).
    static void setPatientSwitchTimeoutMs(int ms);
    // The calculation manager started without a host service: the program folder's Taskwarden
    // unless tests name another.
    static void setTaskwardenProgram(const QString& path);
    static QString taskwardenProgram();

    // The end of a close that was confirmed: window state saved, window hidden, event loop left.
    // Also the end on a termination signal.
    void closeConfirmed();

    // The key table and the overlays' closing; installed on every widget of the window by init.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void installEventFilters();
    // The state of the named widgets the key table is decided on.
    KeyContext keyContext();

signals:
    void sig_sendStartScreenHaldenInit();
    void sig_escPressed();
    void sig_zoomOneStepIn();
    void sig_zoomOneStepOut();
    void sig_defaultZoom();
    void sig_sendUpdateInfoForSession(int, int, int, QString);

public slots:
    void slot_gotError(int errorVal, QString IDStr, QString errorMsg);
    void slot_gotError(int errorVal, QString IDStr);
    void slot_gotErrorFromHaldenHostClient(RequestTypes requestType, QString errorMsg);
    void slot_terminateApplicationDueCriticalError();
    // A marker write the database refused: a warning naming the database and the reason.
    void slot_reportMarkerWriteFailure(QString reason);
    void slot_exit();
    void slot_openPatientMangementView();
    void slot_openPatientReportView(int patientID);
    void slot_unloadPatientRecording();
    void slot_enableMenuButtonsBeforeOpen();
    void slot_enableMenuButtonsAfterOpen();
    void slot_showMarkerList(bool isChecked);
    void slot_setMarkerWindowUnchecked();
    void slot_receiveHaldenInitializedTimeout();

private slots:
    void slot_resetErrorCodes();
    void slot_handleChildWidgetAbort(QString errorMsg);
    void slot_openFilesFromPatient(QStringList filesToOpen, int _actualPatientID, int _actualSessionWorkUpID,
                                   QString refElec, QString patientWindowTitleAppendix);
    void slot_handlePatientModifications(QSet<int> added, QSet<int> updated, QSet<int> removed);
    void slot_handlePatientFileModifications(QSet<int> added, QSet<int> updated);
    void slot_patientWatcherFirstTimeDataLoaded();
    void slot_currentPatientIDChanged(int patientID);
    void slot_currentPatientIDChanging();
    void slot_openSettings();
    void slot_openDisplayCalibrationDialog();
    void slot_showHelp();
    void slot_showDirectionOfUse();
    void slot_showAtlas();
    void slot_requestProvisionStatus();
    void slot_updateHostReachability(s_ProvisionStatus provisionStatus);
    void slot_haldenHostToolBtn_Released();
    void slot_startUpTaskwarden();
    void slot_databaseSettingsChanged();
    void slot_openAboutDialog();
    void slot_sendLogFileToHalden();
    void slot_sendLogResult(QString result);

public slots:
    void slot_closeAllOverlays();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool makeConnections();
    bool initialConfiguration();
    bool initHaldenHostClient();
    bool initHelpMenu();
    bool initSettingsMenu();
    bool tryOpenOfConfiguredDatabase();
    bool reconfigureDatabase();
    [[noreturn]] void askForSetupdeskTool(QString server, QString databaseName, bool networkDatabase);
    void runSetupdeskTool();
    void resetPatientView();
    void updateWindowTitle(bool withoutPatient);
    void restoreWindowState();
    // The default size, made smaller where the screen is smaller (the first start's window).
    void fitIntoScreen();
    void saveWindowState();
    // Asks the sessions watcher for the patient and waits until the watchers report it; false
    // after the time limit.
    bool switchWatchersToPatient(int patientID);
    void openManual(const QString& fileName);
    bool verifyPipeCommunication();
    void hideOverlaysExcept(QWidget* keep);
    bool firstFilteredReceiver(QObject* watched) const;
    // A widget the filter looks at by name: found once; a miss is looked up again only after a
    // child was added somewhere under the filtered widgets.
    struct NamedWidget
    {
        QPointer<QWidget> widget;
        quint64 missedAt = ~quint64(0);
    };
    QWidget* namedDescendant(NamedWidget& entry, const char* name);
    void applyKeyAction(KeyAction action);
    void handleMousePress();
    bool encodeFileData(const QString& path, QByteArray& data);
    // One answer (or failure) of a log upload; the box once the last one arrived.
    void countLogAnswer(const QString& result);
    void finishLogSending();

    QString configurationFolder;
    int lastErrorValue = 0;
    // The critical-error box is up or its end has begun: later fatal reports add nothing.
    bool terminating = false;
    QTimer* errorResetTimer = nullptr;
    QString lastErrorID;
    ErrorSuppression errorSuppression;
    ErrorCodesMsg* errorCodesMsg = nullptr;
    QMenu* helpMenu = nullptr;
    QMenu* settingsMenu = nullptr;
    DBConnectionArgs dbConnectionArgs;
    // The database of dbConnectionArgs as the user knows it: the file, or the name on its server.
    QString databaseDescription() const;
    int actualPatientID = -1;
    std::atomic<int> currentPatientID{-2};
    int sessionWorkUpID = -1;
    QStringList openedFiles;
    QString patientWindowTitleAppendix;
    QStringList filesToOpen;
    QString refElec;
    QIcon closePatientIcon;
    QIcon closeReportIcon;
    bool firstShow = true;
    HaldenHostClient* hostClient = nullptr;
    QTimer provisionTimer;
    QString hospitalName;
    bool isProvisioned = false;
    bool hostReachable = false;
    std::atomic<bool> hostInitializedTimeoutReceived{false};
    DatabaseConn* databaseConn = nullptr;
    ThreadObject<DBMarkerTypesWatcher>* markerTypesWatcherThread = nullptr;
    ThreadObject<DBPatientsWatcher>* patientsWatcherThread = nullptr;
    ThreadObject<DBSessionsWorkedUpWatcher>* sessionsWatcherThread = nullptr;
    ThreadObject<DBMarkersWatcher, DBPatientsWatcher*, DBMarkerTypesWatcher*, DBSessionsWorkedUpWatcher*>*
        markersWatcherThread = nullptr;
    ThreadObject<DBNocturnalSleepsWatcher, DBPatientsWatcher*, DBSessionsWorkedUpWatcher*>*
        nocturnalSleepsWatcherThread = nullptr;
    int maxServerRequestSize = 0;
    bool logSendingInProgress = false;
    int requestedLogUploads = 0;
    int answeredLogUploads = 0;
    bool issuingLogUploads = false;
    QString firstLogFailure;
    std::unique_ptr<vx::ControlPipeServer> pipeServer;
    // Writes the stop message to the calculation manager on the pipe (the pipe exists).
    void sendStopMessage();
    VireonixAboutWindow* aboutWindow = nullptr;
    NamedWidget ratingCommentEditor;
    NamedWidget timeBoxEdit;
    NamedWidget overlayButtons[6];
    NamedWidget overlays[6];
    quint64 childGeneration = 0;
    QSet<const QObject*> filteredWidgets;
    std::atomic<bool> patientWatcherFirstTimeDataLoaded{false};
    QMetaObject::Connection firstDataConnection;
};
