#pragma once

// The trend view of the review page: the marker, aEEG, background-frequency and hypnogram plots
// and the time line of the form kept on one time window (the trend window), moved, paged and
// zoomed together; the global time plot's selection window kept on it; a cursor box over the
// plots at the EEG page; EEG page and trend window kept in step both ways. The first trend
// window of a patient may restore the patient's last position from the last-session cache.
// GUI thread only.

#include <commonconfig/DBConnectionArgs.h>
#include <flowbase/MetaTypes.h>
#include <flowbase/Rational.h>
#include <vireonixviewermainuicore/ViewerStateCache.h>

#include <QPointF>
#include <QString>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;
class QComboBox;
class QPushButton;
class QToolButton;
class VireonixAEEGPlot;
class VireonixFreqtrendPlot;
class VireonixHypnogram;
class VireonixMarkerPlot;
class VireonixPlotBase;
class VireonixPlotCursor;
class VireonixPlotGlobalTime;
class VireonixPlotTimeLine;

class VireonixTrendingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixTrendingWidget(QWidget* parent);
    ~VireonixTrendingWidget() override;

    // The review page sets connectionArgs, patientID, the recording and EEG times and the cache
    // before. Stops after sizing the plots while the recording times are not-a-date-time.
    Q_INVOKABLE bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher);
    Q_INVOKABLE bool resetPlots();
    Q_INVOKABLE void requestPluginUpdate();
    // "clear" clears the marker plot's highlight at once; another time is selected when the next
    // EEG page arrives that does not page the trend window.
    Q_INVOKABLE void setMarkerTimePointToSelect(QString markerTimePoint);
    void move30SecondsBack();
    void move30SecondsForward();

    bool movePlots(double seconds, bool refresh);
    bool rescalePlots(int zoomIndex, double anchor);
    void updateCurrentTimeLabel();

    // The review page's settings of the members below.
    Q_INVOKABLE void setReviewPatient(const DBConnectionArgs& args, int patient);
    Q_INVOKABLE void setReviewRecording(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    Q_INVOKABLE void setReviewSamplingRate(Rational::Rational<int> rate);
    Q_INVOKABLE void setReviewEEGSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    Q_INVOKABLE void setViewerStateCache(ViewerStateCache* cache);
    Q_INVOKABLE boost::posix_time::ptime shownBeginTime() const { return selectionBegin; }
    Q_INVOKABLE boost::posix_time::ptime shownEndTime() const { return selectionEnd; }

    VireonixPlotGlobalTime* globalTimePlot = nullptr;
    VireonixMarkerPlot* markerPlot = nullptr;
    VireonixAEEGPlot* aEEGPlot = nullptr;
    VireonixFreqtrendPlot* freqtrendPlot = nullptr;
    VireonixHypnogram* hypnogramPlot = nullptr;
    VireonixPlotTimeLine* plotTimeLine = nullptr;
    QToolButton* collapseAEEGBtn = nullptr;
    QToolButton* collapseFreqtrendBtn = nullptr;
    QToolButton* collapseHypnogramBtn = nullptr;
    VireonixPlotCursor* cursor = nullptr;
    QComboBox* zoomDropDown = nullptr;
    QPushButton* trendLeftBtn = nullptr;
    QPushButton* trendRightBtn = nullptr;

    DBConnectionArgs connectionArgs;
    int patientID = -1;
    boost::posix_time::ptime recordingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime selectionBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime selectionEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime eegSelectionBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime eegSelectionEnd{boost::posix_time::not_a_date_time};
    // The recording's sampling rate, handed over by the review page.
    Rational::Rational<int> samplingRate;
    QString markerTimePointToSelect;
    QPointF lastMousePos{0, 0};
    bool hasDragged = false;
    bool isFirstInit = true;
    bool firstDataPending = false;
    ViewerStateCache* sessionCache = nullptr;

public slots:
    void slot_updateSelection(boost::posix_time::ptime selBeginTime, boost::posix_time::ptime selEndTime);
    void slot_updateEEGSelection(boost::posix_time::ptime eegSelBeginTime, boost::posix_time::ptime eegSelEndTime);
    void slot_updateTrendingSelectionForFirstData(boost::posix_time::ptime eegSelBeginTime,
                                                  boost::posix_time::ptime eegSelEndTime);
    void slot_moveDueToMarkerSelection(boost::posix_time::ptime timeToMove);
    void slot_ratingFilterChanged();
    void slot_rightBtnPressed();
    void slot_leftBtnPressed();

private slots:
    void slot_zoomValueChanged(int index);
    void slot_toggleAEEGPlotVisibility(bool toggle);
    void slot_toggleFreqtrendPlotVisibility(bool toggle);
    void slot_toggleHypnogramPlotVisibility(bool toggle);

signals:
    void sig_updateEEGPlotPosition(boost::posix_time::ptime position);
    void sig_sendGUIError();
    void sig_updateCursorTime(QString time);
    void sig_sendInitializingStatus(QString status);
    void sig_selectMarker(int markerPrimID);
    void sig_closeAllOverlays();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Marker, aEEG, background-frequency, hypnogram and time-line plot (those found).
    QList<VireonixPlotBase*> plots() const;
    // refreshDataForCurrentSelection of the five plots in order; false at the first failure.
    bool refreshPlots();
    // Paging by the user's percentage of the visible width; where names the slot in the log.
    void page(bool right, const char* where);
    // The EEG page of length L centred on t.
    void centreEEGPage(const boost::posix_time::ptime& t);
    bool anyControlUnderMouse() const;
    void toggle(QToolButton* button, QWidget* plot, bool shown);
};
