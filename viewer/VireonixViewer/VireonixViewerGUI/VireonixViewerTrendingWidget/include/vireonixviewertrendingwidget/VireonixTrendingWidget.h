#pragma once

// The trend view of the review page.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QString>
#include <QWidget>

class ViewerStateCache;

class VireonixTrendingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixTrendingWidget(QWidget* parent);

    // Called by name by the review page: its state cache at its initialisation, the reset as it
    // leaves a recording. No plots are drawn yet, so there is nothing to reset.
    Q_INVOKABLE void setViewerStateCache(ViewerStateCache* cache);
    Q_INVOKABLE bool resetPlots();

public slots:
    // Not wired to plots yet: the review page's connections reach them.
    void slot_updateSelection(boost::posix_time::ptime selBeginTime, boost::posix_time::ptime selEndTime);
    void slot_updateEEGSelection(boost::posix_time::ptime eegSelBeginTime, boost::posix_time::ptime eegSelEndTime);
    void slot_updateTrendingSelectionForFirstData(boost::posix_time::ptime selBeginTime,
                                                  boost::posix_time::ptime selEndTime);
    void slot_ratingFilterChanged();

signals:
    void sig_sendGUIError();
    void sig_closeAllOverlays();
    void sig_updateEEGPlotPosition(boost::posix_time::ptime position);
    void sig_sendInitializingStatus(QString status);
    void sig_selectMarker(int markerPrimID);
};
