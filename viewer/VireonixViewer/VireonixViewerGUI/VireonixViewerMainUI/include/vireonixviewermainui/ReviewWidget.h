#pragma once

// The review page: global time plot, trend or spectrogram view and the EEG page, with the
// marker-list dock of the main window beside it. It wires them, covers itself with the
// initializing screen while the interface starts and while a recording loads, sequences opening
// and closing, switches the upper view, relays keys, marker jumps and report pictures, and edits
// the patient comment.

#include <vireonixviewermainui/ImageSeriesProgressDialog.h>

#include <commonconfig/DBConnectionArgs.h>
#include <markerrecords/MarkerRecords.h>
#include <viewerrecords/EEGImageSeries.h>

#include <QPixmap>
#include <QSet>
#include <QStringList>
#include <QWidget>

class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;
class DBPatientsWatcher;
class DBSessionsWorkedUpWatcher;
class MarkerList;
class QSplitter;
class QToolButton;
class ViewerStateCache;
class VireonixEEGPlotWidget;
class VireonixInitializingScreen;
class VireonixPlotGlobalTime;
class VireonixSpectrogramWidget;
class VireonixTrendingWidget;

class ReviewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReviewWidget(QWidget* parent);
    ~ReviewWidget() override;

    void setDBConnectionArgs(const DBConnectionArgs& args);
    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher);
    bool initInitializingScreen();
    // Prepares the page for the patient's recording; the reference electrode is not used.
    bool openPatientFiles(int patientID, int sessionWorkUpID, QString refElec, QStringList files);
    void unloadRecording();
    void resetView();
    void editPatientComment();
    void handlePatientsChanged(QSet<int> added, QSet<int> updated, QSet<int> removed);
    // Only with a recording open.
    void movePageBackward();
    void movePageForward();
    void stepBackward();
    void stepForward();
    void moveToBegin();
    void moveToEnd();

    DBConnectionArgs dbConnectionArgs;
    DBSessionsWorkedUpWatcher* dbSessionsWorkedUpWatcher = nullptr;
    DBMarkersWatcher* dbMarkersWatcher = nullptr;
    DBNocturnalSleepsWatcher* dbNocturnalSleepsWatcher = nullptr;
    DBPatientsWatcher* dbPatientsWatcher = nullptr;
    VireonixInitializingScreen* initializingScreen = nullptr;
    bool isGuiInitialized = false;
    bool isHostInitialized = false;
    bool isRecordingOpen = false;
    bool isSpectrogramWindowPending = true;
    int actualPatientID = -1;
    int actualSessionWorkUpID = -1;
    QStringList filesToOpen;
    QStringList openedFiles;
    VireonixEEGPlotWidget* eegPlotWidget = nullptr;
    VireonixTrendingWidget* trendPlotWidget = nullptr;
    VireonixSpectrogramWidget* spectrogramWidget = nullptr;
    VireonixPlotGlobalTime* globalTimePlot = nullptr;
    QToolButton* trendingViewBtn = nullptr;
    QToolButton* spectrogramViewBtn = nullptr;
    ViewerStateCache* viewerStateCache = nullptr;
    MarkerList* globalMarkerList = nullptr;
    QSplitter* splitter = nullptr;
    ImageSeriesProgressDialog imageSeriesProgressDialog;
    bool isEEGImageSeriesReceived = false;
    bool isSpectrogramImageReceived = false;

signals:
    void sig_sendGUIError();
    void sig_enableMenuButtonsAfterOpen();
    void sig_enableMenuButtonsBeforeOpen();
    void sig_openPatientMangementView();
    void sig_abort(QString errorMsg);
    void sig_sendError(int errorVal, QString strID, QString errorMsg = QString());
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_patientCommentEditingFinished();
    void sig_isHaldenInitialized();
    void sig_isGuiInitialized();
    void sig_receiveHaldenInitializedTimeout();
    void sig_escPressed();
    void sig_zoomOneStepIn();
    void sig_zoomOneStepOut();
    void sig_defaultZoom();
    void sig_closeAllOverlays();

public slots:
    void slot_sendInitializingStatus(QString status);
    void slot_sendStartScreenHaldenInit();
    void slot_resetEEGFinished(qulonglong plotID);
    void slot_EEGPlotInitialized();
    void slot_updateScrenCalibration();
    void slot_gotGUIError();
    void slot_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void slot_moveAndSelectMarker(QString markerTimePoint);
    void slot_requestPluginUpdateTimeOut();
    void slot_trendingViewBtnToggled(bool isChecked);
    void slot_spectrogramViewBtnToggled(bool isChecked);
    void slot_showProgressDialog(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                 double secondsImageLength);
    void slot_hideProgressDialogSuccess(s_EEGImageSeries eegImageSeries);
    void slot_hideProgressDialogSpectrogram(int markerID, QPixmap image);
    void slot_hideProgressDialogDueToError(int, QString, QString);
    void slot_openPatientCompleted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool makeConnections();
    // Connects or disconnects one of the two switched sets; false when any step failed.
    bool connectTrendSet();
    bool connectSpectrogramSet();
    bool disconnectTrendSet();
    bool disconnectSpectrogramSet();
    void adjustSplitterSizes();
    void coverWithScreen();
    QString welcomeText() const;
};
