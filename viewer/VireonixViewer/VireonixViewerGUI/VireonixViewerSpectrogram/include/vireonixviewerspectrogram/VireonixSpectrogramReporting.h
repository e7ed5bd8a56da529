#pragma once

// The off-screen renderer of report images: on request the spectrogram of marker begin - 30 s to
// + 150 s through the page's controller, the marker's first minute (- 10 s to + 50 s) marked by
// a cursor band, rendered into 1000 x imageHeight (at twice that resolution) between a title
// that names the montage and the colour scale.

#include <vireonixviewerspectrogram/VireonixTFPlotTimeLine.h>
#include <vireonixviewerspectrogram/VireonixTFPlotWidget.h>

#include <spectrogramanalysis/VireonixSpectrogramContainer.h>

#include <markerrecords/MarkerRecords.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QPixmap>
#include <QWidget>

#include <map>
#include <vector>

class VireonixSpectrogramReporting : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixSpectrogramReporting(QWidget* parent);

    void setRecordingBeginTime(boost::posix_time::ptime time) { recordingBegin = time; }
    void setRecordingEndTime(boost::posix_time::ptime time) { recordingEnd = time; }
    void setPatientId(int id) { patientId = id; }
    bool init();
    bool initializeWidgets();
    // "Three channels": 450 pixels high, images of 1000 x 500; "Bipolar": 300 and 1000 x 350.
    void adjustToMontage(QString montageName);
    bool isBusy() const { return busy; }

    int patientId = -1;
    VireonixTFPlotCursor* cursor = nullptr;
    boost::posix_time::ptime recordingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime windowBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime windowEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime highlightBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime highlightEnd{boost::posix_time::not_a_date_time};
    VireonixTFPlotWidget* plotWidget = nullptr;
    VireonixTFPlotTimeLine* timeLine = nullptr;
    std::map<int, double> zoomLevels;
    int zoomIndex = -1;
    int markerId = -1;
    bool busy = false;
    bool firstRenderPending = true;
    int imageHeight = 350;
    QString montageName;
    // The grid row that the time line's spacer holds; the time line itself is placed by
    // alignTimeLine (-1: left to the grid).
    int timeLineRow = -1;

signals:
    void sig_sendError(int errorVal, QString strID, QString errorMsg = QString());
    void sig_updateSpectrogram(boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime);
    void sig_spectrogramImageResult(int markerID, QPixmap spectrogramImage);

public slots:
    void slot_handleSpectrogramData(VireonixSpectrogramContainer& spectrogramData);
    void slot_ControllerInitialized(std::vector<QString>& montageChannels);
    void slot_saInitIncomplete();
    void slot_errorFromSpectrogramAnalysis(QString errorMsg);
    void slot_generateSpectrogramImage(s_marker marker);

private:
    QPixmap renderImage();
    // The report's picture: title and montage, the plots, the colour scale.
    QPixmap reportImage();
    // Channel titles that fit their plots' height, frequency labels inside the plots.
    void fitLabels();
    // Places the time line's axis under the plots' canvas.
    void alignTimeLine();
};
