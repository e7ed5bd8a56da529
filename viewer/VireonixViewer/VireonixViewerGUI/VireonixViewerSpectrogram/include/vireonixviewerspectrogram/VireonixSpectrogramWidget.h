/*
 * Declares the page that turns mouse, wheel, button, slider and drop-down input into time windows,
 * sends them out by signal and takes the analysis result back in a slot. Input arrives in the
 * event handlers and slots; the private helpers for moving, rescaling and requesting work on state
 * they share: the selection, the zoom level and the pending flag. The page also stands between its
 * callers and the report renderer, with one set of signals and slots for marker requests and
 * another for pictures and failures. The child pointers start as nullptr, so init() comes before
 * any real use.
 */
#pragma once

// The spectrogram page of the review screen: one time-frequency plot per montage channel over a
// time line, an intensity slider with its legend, a zoom drop-down, page buttons and an info
// overlay. Owns the controller (one per opened patient) and a hidden report renderer fed by the
// same controller. Every change of the shown window ends in one request; while a request is
// pending, user actions are stored and the newest is replayed when the data arrive.

#include <vireonixviewerspectrogram/VireonixSpectrogramReporting.h>
#include <vireonixviewerspectrogram/VireonixTFPlotTimeLine.h>
#include <vireonixviewerspectrogram/VireonixTFPlotWidget.h>

#include <spectrogramanalysis/VireonixSpectrogramContainer.h>
#include <spectrogramanalysis/VireonixSpectrogramController.h>
#include <spectrogramanalysis/VireonixSpectrogramEventCache.h>

#include <commonconfig/DBConnectionArgs.h>
#include <markerrecords/MarkerRecords.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

// These types appear here only as pointers, so forward declarations are enough and their headers
// stay out of this one.
class DBPatientsWatcher;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class VireonixPlotGlobalTime;

namespace Ui {
class spectrogramOverlayWidget;
class SpectrogramGeneratorWidget;
} // namespace Ui

class VireonixSpectrogramWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixSpectrogramWidget(QWidget* parent);
    // Has to be defined where both Ui classes are complete: the unique_ptr members cannot delete
    // an incomplete type, so a destructor defaulted in this header would not compile for its
    // users.
    ~VireonixSpectrogramWidget() override;

    bool init(DBPatientsWatcher* patientsWatcher);
    void setPatient(const DBConnectionArgs& args, int patientID);
    // Only stores the list; nothing is opened by this call.
    void setFilesToOpen(QStringList files) { m_filesToOpen = std::move(files); }
    // The setters from here to setSelEndTime only store the time. They do not check that begin
    // lies before end and emit no signal, so calling them alone requests no new data.
    void setRecordingBeginTime(boost::posix_time::ptime time) { m_recordingBegin = time; }
    void setRecordingEndTime(boost::posix_time::ptime time) { m_recordingEnd = time; }
    void setEEGSelBeginTime(boost::posix_time::ptime time) { m_eegSelBegin = time; }
    void setEEGSelEndTime(boost::posix_time::ptime time) { m_eegSelEnd = time; }
    void setSelBeginTime(boost::posix_time::ptime time) { m_selBegin = time; }
    void setSelEndTime(boost::posix_time::ptime time) { m_selEnd = time; }
    boost::posix_time::ptime getSelBeginTime() const { return m_selBegin; }
    boost::posix_time::ptime getSelEndTime() const { return m_selEnd; }
    void setSpectrogramViewActive(bool active) { m_spectrogramViewActive = active; }
    bool isSpectrogramViewActive() const { return m_spectrogramViewActive; }
    void resetWidget();
    void move30SecondsBack();
    void move30SecondsForward();

    // Read access for the review page and the tests.
    boost::posix_time::ptime eegSelBegin() const { return m_eegSelBegin; }
    boost::posix_time::ptime eegSelEnd() const { return m_eegSelEnd; }
    bool isRequestPending() const { return m_requestPending; }
    // Returns a reference to the member, so it follows later changes of the levels and must not
    // outlive the widget.
    const std::map<int, double>& zoomLevels() const { return m_zoomLevels; }
    int zoomIndex() const { return m_zoomIndex; }
    // The pointer getters can return nullptr as long as the member has not been set, so callers
    // test the result first.
    VireonixSpectrogramController* controller() const { return m_controller; }
    VireonixSpectrogramReporting* reporting() const { return m_reporting; }
    VireonixTFPlotCursor* plotCursor() const { return m_plotCursor; }
    QWidget* overlayWidget() const { return m_overlayWidget; }
    QPushButton* overlayInfoButton() const { return m_overlayInfoBtn; }
    // The title under the plots that names the montage they show.
    QLabel* montageTitle() const { return m_montageLbl; }

signals:
    void sig_updateEEGPlotPosition(boost::posix_time::ptime position);
    void sig_sendGUIError();
    // Has the signature of the renderer's signal of the same name. Over a queued connection Qt can
    // deliver the times only if their type is registered as a meta type.
    void sig_updateSpectrogram(boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime);
    void sig_newPatientUpdateSpectrogram(int patientId);
    void sig_spectrogramImageResult(int markerID, QPixmap spectrogramImage);
    void sig_generateSpectrogramImage(s_marker marker);
    void sig_openPatientCompleted();
    // The renderer's failures, passed on to the review page.
    void sig_sendError(int errorVal, QString strID, QString errorMsg = QString());

public slots:
    void slot_updateSelection(boost::posix_time::ptime selBeginTime, boost::posix_time::ptime selEndTime);
    void slot_updateEEGSelection(boost::posix_time::ptime eegSelBeginTime, boost::posix_time::ptime eegSelEndTime);
    void slot_updateResizeSpectrogramWidget(boost::posix_time::ptime selBeginTime,
                                            boost::posix_time::ptime selEndTime);
    void slot_leftBtnPressed();
    void slot_rightBtnPressed();
    void slot_zoomValueChanged(int comboboxIndex);
    // The container comes by non-const reference, as in the renderer's slot. With a direct
    // connection it belongs to the emitter, so whatever is needed after the call must be copied.
    void slot_handleSpectrogramData(VireonixSpectrogramContainer& spectrogramData);
    void slot_ControllerInitialized(std::vector<QString>& montageChannels);
    void slot_saInitIncomplete();
    void slot_maxIntensitySliderChanged(int intensityVal);
    void slot_onMontageChange(QString montageName);
    void slot_errorFromSpectrogramAnalysis(QString errorMsg);
    // Takes three lengths in seconds besides the marker, whereas the renderer's slot takes the
    // marker alone and uses a fixed window of 30 s before to 150 s after it.
    void slot_generateSpectrogramImage(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                       double secondsImageLength);
    // Matches the renderer's result signal, which delivers a null pixmap when the analysis failed
    // for the marker, so the pixmap has to be tested before use.
    void slot_spectrogramImageResult(int markerId, QPixmap scaledPixmap);

private slots:
    void slot_overlayInfoWidgetBtnPressed();
    void slot_closeInfoWidgetBtnPressed();

protected:
    // A child widget that accepts a mouse event keeps it from the page, and without mouse tracking
    // move events arrive only while a button is held down.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool startControllerLogic(DBPatientsWatcher* watcher);
    bool initializeWidgets();
    bool makeConnections();
    bool initializeReportingWidget();
    bool initializeOverlayInformationWidget();
    void requestUpdate();
    void buttonPressed(int direction, int eventKind);
    bool movePlots(double deltaSec, bool updateCursorPosition);
    // The anchor is the fraction of the shown range that stays in place, as in
    // VireonixTFPlotMagnifier. With 0.25, going from 180 s to 60 s keeps the point at 45 s, which
    // then lies 15 s into the new window; the window thus starts 30 s later, unless a limit
    // intervenes.
    bool rescalePlots(int zoomIndex, double anchor);
    void updateZoomLevels();
    void updateZoomDropDown();
    void updatePlotCursor();
    void performWheelEvent(QWheelEvent* event);
    double currentWindowLength() const;
    bool isOverControls(const QPoint& pos, bool legendOnly) const;
    bool isOverCanvas(const QPoint& pos) const;
    void placeOverlay();
    void placeMontageTitle();

    int m_patientId = -1;
    VireonixTFPlotCursor* m_plotCursor = nullptr;
    VireonixPlotGlobalTime* m_globalTimePlot = nullptr;
    // Times start as not_a_date_time. Arithmetic with such a value gives a special value again, so
    // is_special() has to be tested before a difference is turned into seconds.
    boost::posix_time::ptime m_recordingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_recordingEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_selBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_selEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_eegSelBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_eegSelEnd{boost::posix_time::not_a_date_time};
    double m_lastMouseX = 0.0;
    double m_lastMouseY = 0.0;
    bool m_mouseDragged = false;
    QStringList m_filesToOpen;
    VireonixTFPlotWidget* m_tfPlotWidget = nullptr;
    VireonixSpectrogramController* m_controller = nullptr;
    DBConnectionArgs m_dbConnectionArgs;
    VireonixTFPlotTimeLine* m_timeLine = nullptr;
    QSlider* m_maxIntensitySlider = nullptr;
    QWidget* m_maxIntensityColorWidget = nullptr;
    QLabel* m_minIntensityColorLbl = nullptr;
    QLabel* m_maxIntensityColorLbl = nullptr;
    QLabel* m_minIntensityColorLbl2 = nullptr;
    QLabel* m_maxIntensityColorLbl2 = nullptr;
    // Level number to window length in seconds. The map is ordered by number, and vxtf::panStep
    // takes the last entry as the shortest window, so added levels have to keep that order.
    std::map<int, double> m_zoomLevels;
    int m_numColumns = 0;
    QPushButton* m_overlayInfoBtn = nullptr;
    QWidget* m_overlayWidget = nullptr;
    QWidget* m_overlayParent = nullptr;
    // The Ui objects only point to the widgets they set up; those widgets are deleted by their Qt
    // parents, not by these pointers.
    std::unique_ptr<Ui::spectrogramOverlayWidget> m_overlayUi;
    std::unique_ptr<Ui::SpectrogramGeneratorWidget> m_generatorUi;
    VireonixSpectrogramReporting* m_reporting = nullptr;
    VireonixSpectrogramEventCache* m_eventCache = nullptr;
    QComboBox* m_zoomDropDown = nullptr;
    QPushButton* m_leftBtn = nullptr;
    QPushButton* m_rightBtn = nullptr;
    QLabel* m_montageLbl = nullptr;
    int m_zoomIndex = -1;
    bool m_forceUpdate = false;
    // A real time never equals not_a_date_time, so before the first request no window can pass for
    // one already requested.
    boost::posix_time::ptime m_lastRequestedBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_lastRequestedEnd{boost::posix_time::not_a_date_time};
    bool m_connectionsPending = true;
    bool m_spectrogramViewActive = false;
    bool m_requestPending = false;
    bool m_firstSelection = true;
    bool m_imageGenerationActive = false;
};
