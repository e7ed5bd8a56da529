#pragma once

// The marker-list dock of the main window; it stays in the right dock area.

#include <markerrecords/MarkerRecords.h>
#include <viewerrecords/EEGImageSeries.h>

#include <QDockWidget>
#include <QPixmap>
#include <QString>
#include <QStringList>

class MarkerList : public QDockWidget
{
    Q_OBJECT

public:
    // No window flags; the dock may only sit at the right.
    explicit MarkerList(QWidget* parent);

    // Called by name by the review page. The dock lists no markers yet: nothing is selected.
    Q_INVOKABLE int selectedMarkerId() const { return -1; }
    Q_INVOKABLE void updateFileInformations(int patientID, int sessionID, int sessionWorkUpID,
                                            boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                            QString refElectrode)
    {
        Q_UNUSED(patientID) Q_UNUSED(sessionID) Q_UNUSED(sessionWorkUpID) Q_UNUSED(begin) Q_UNUSED(end)
        Q_UNUSED(refElectrode)
    }

signals:
    void sig_jumpToEEG(QString markerTimePoint);
    void sig_setMarkerWindowUnchecked();
    void sig_sendUpdateInfoForSession(int patientID, int sessionID, int sessionWorkUpID, QString refElec);
    void sig_terminate();
    void sig_closeRecording();
    void sig_ratingFilterChanged();
    void sig_updateTypeFilter(QStringList typeFilters, bool resetModel);
    void sig_generateEEGImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                    double secondsImageLength);
    void sig_updateCompleterListInPlot(QStringList autoCompleterList);
    // Relayed to the list by the review page.
    void sig_eegImageSeriesResult(s_EEGImageSeries eegImageSeries);
    void sig_spectrogramImageResult(int markerID, QPixmap spectrogramImage);
    void sig_currentEEGStorageCancelled();
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_scrollToThisMarker(int markerPrimID);
};
