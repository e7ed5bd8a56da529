#pragma once

// Recording doubles of the trend view, the global time plot and the marker list, with the
// operations and signals the review page uses, for the tests and the benchmark.

#include <vireonixviewermainuicore/ViewerStateCache.h>

#include <commonconfig/DBConnectionArgs.h>
#include <flowbase/MetaTypes.h>
#include <globalmarkerlist/MarkerList.h>
#include <markerrecords/MarkerRecords.h>
#include <viewerrecords/EEGImageSeries.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QPixmap>
#include <QStringList>

#include <utility>

class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;

using boost::posix_time::ptime;

class TrendDouble : public VireonixTrendingWidget
{
    Q_OBJECT
public:
    explicit TrendDouble(QWidget* parent) : VireonixTrendingWidget(parent) { setObjectName("trendingWidget"); }
    QStringList calls;
    bool initResult = true;
    int patient = -2;
    ptime shownBegin{boost::posix_time::not_a_date_time}, shownEnd{boost::posix_time::not_a_date_time};
    ptime eegBegin{boost::posix_time::not_a_date_time}, eegEnd{boost::posix_time::not_a_date_time};
    ViewerStateCache* cache = nullptr;
    int selectionsReceived = 0;
    Q_INVOKABLE bool init(DBMarkersWatcher*, DBNocturnalSleepsWatcher*)
    {
        calls << "init";
        return initResult;
    }
    Q_INVOKABLE void setReviewPatient(DBConnectionArgs, int id) { patient = id; }
    Q_INVOKABLE void setReviewRecording(boost::posix_time::ptime, boost::posix_time::ptime) {}
    Q_INVOKABLE void setReviewSamplingRate(Rational::Rational<int>) {}
    Q_INVOKABLE void setReviewEEGSelection(boost::posix_time::ptime b, boost::posix_time::ptime e)
    {
        eegBegin = b;
        eegEnd = e;
    }
    Q_INVOKABLE void setViewerStateCache(ViewerStateCache* c) { cache = c; }
    Q_INVOKABLE boost::posix_time::ptime shownBeginTime() { return shownBegin; }
    Q_INVOKABLE boost::posix_time::ptime shownEndTime() { return shownEnd; }
    Q_INVOKABLE void resetPlots() { calls << "resetPlots"; }
    Q_INVOKABLE void requestPluginUpdate() { calls << "requestPluginUpdate"; }
    Q_INVOKABLE void setMarkerTimePointToSelect(QString t) { calls << "select " + t; }
signals:
    void sig_sendGUIError();
    void sig_closeAllOverlays();
    void sig_updateEEGPlotPosition(boost::posix_time::ptime position);
    void sig_sendInitializingStatus(QString status);
    void sig_selectMarker(int markerPrimID);
public slots:
    void slot_updateSelection(boost::posix_time::ptime, boost::posix_time::ptime) { ++selectionsReceived; }
    void slot_updateEEGSelection(boost::posix_time::ptime, boost::posix_time::ptime) { calls << "eegSelection"; }
    void slot_updateTrendingSelectionForFirstData(boost::posix_time::ptime, boost::posix_time::ptime) {}
    void slot_ratingFilterChanged() { calls << "ratingFilter"; }
};

class GlobalTimeDouble : public VireonixPlotGlobalTime
{
    Q_OBJECT
public:
    explicit GlobalTimeDouble(QWidget* parent) : VireonixPlotGlobalTime(parent) { setObjectName("globalTimePlot"); }
    QList<std::pair<ptime, ptime>> selections;
    Q_INVOKABLE void setEditorSelection(boost::posix_time::ptime b, boost::posix_time::ptime e, bool emitSelection)
    {
        selections << std::make_pair(b, e);
        if (emitSelection)
            emit sig_updateSelection(b, e);
    }
signals:
    void sig_updateSelection(boost::posix_time::ptime selBeginTime, boost::posix_time::ptime selEndTime);
public slots:
    bool slot_loadResults(int) { return true; }
    void slot_updateProgressRange() {}
};

class MarkerListDouble : public MarkerList
{
    Q_OBJECT
public:
    explicit MarkerListDouble(QWidget* parent) : MarkerList(parent) { setObjectName("globalMarkerList"); }
    int selected = -1;
    QStringList calls;
    Q_INVOKABLE int selectedMarkerId() { return selected; }
    Q_INVOKABLE void updateFileInformations(int patient, int session, int workUp, boost::posix_time::ptime,
                                            boost::posix_time::ptime, QString ref)
    {
        calls << QStringLiteral("files %1 %2 %3 %4").arg(patient).arg(session).arg(workUp).arg(ref);
    }
signals:
    void sig_jumpToEEG(QString markerTimePoint);
    void sig_terminate();
    void sig_closeRecording();
    void sig_ratingFilterChanged();
    void sig_updateTypeFilter(QStringList typeFilters, bool resetModel);
    void sig_generateEEGImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                    double secondsImageLength);
    void sig_updateCompleterListInPlot(QStringList autoCompleterList);
    void sig_eegImageSeriesResult(s_EEGImageSeries eegImageSeries);
    void sig_spectrogramImageResult(int markerID, QPixmap spectrogramImage);
    void sig_currentEEGStorageCancelled();
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_scrollToThisMarker(int markerPrimID);
};

