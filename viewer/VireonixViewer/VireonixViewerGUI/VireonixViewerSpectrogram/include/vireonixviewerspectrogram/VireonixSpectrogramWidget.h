#pragma once

// The spectrogram view of the review page. So far it keeps the patient, the recording's period,
// the EEG selection and its own shown window, finds its controls, and answers the review page's
// calls and signals; it computes and draws no spectrogram yet.

#include <commonconfig/DBConnectionArgs.h>
#include <markerrecords/MarkerRecords.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QPixmap>
#include <QStringList>
#include <QWidget>

class DBPatientsWatcher;

class VireonixSpectrogramWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixSpectrogramWidget(QWidget* parent);

    // Finds the view's controls for the patient set before; false (logged) when one is missing.
    bool init(DBPatientsWatcher* patientsWatcher);
    void setPatient(const DBConnectionArgs& args, int patientID);
    void setFilesToOpen(QStringList files);
    void setRecordingBeginTime(boost::posix_time::ptime time);
    void setRecordingEndTime(boost::posix_time::ptime time);
    void setEEGSelBeginTime(boost::posix_time::ptime time);
    void setEEGSelEndTime(boost::posix_time::ptime time);
    void setSelBeginTime(boost::posix_time::ptime time);
    void setSelEndTime(boost::posix_time::ptime time);
    boost::posix_time::ptime getSelBeginTime() const;
    boost::posix_time::ptime getSelEndTime() const;
    // Only while set do EEG selection and montage changes ask for new spectrograms.
    void setSpectrogramViewActive(bool active);
    bool isSpectrogramViewActive() const { return viewActive; }
    // Closes the patient on the view and clears the view-active flag.
    void resetWidget();
    void slot_leftBtnPressed();
    void slot_rightBtnPressed();
    void move30SecondsBack();
    void move30SecondsForward();

    DBConnectionArgs dbConnectionArgs;
    int patientID = -1;
    QStringList filesToOpen;
    DBPatientsWatcher* patientsWatcher = nullptr;
    boost::posix_time::ptime recordingBeginTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEndTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime eegSelBeginTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime eegSelEndTime{boost::posix_time::not_a_date_time};
    QString montageName;

signals:
    void sig_spectrogramImageResult(int markerID, QPixmap spectrogramImage);
    void sig_sendGUIError();
    void sig_sendError(int errorVal, QString strID, QString errorMsg = QString());
    void sig_openPatientCompleted();
    void sig_updateEEGPlotPosition(boost::posix_time::ptime position);

public slots:
    void slot_updateEEGSelection(boost::posix_time::ptime eegSelBeginTime, boost::posix_time::ptime eegSelEndTime);
    void slot_updateSelection(boost::posix_time::ptime selBeginTime, boost::posix_time::ptime selEndTime);
    void slot_updateResizeSpectrogramWidget(boost::posix_time::ptime selBeginTime,
                                            boost::posix_time::ptime selEndTime);
    // Without the analysis there is no picture: the request is refused at once (error 910).
    void slot_generateSpectrogramImage(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                       double secondsImageLength);
    void slot_onMontageChange(QString montageName);

private:
    void moveWindowBy(boost::posix_time::time_duration step);

    boost::posix_time::ptime selBeginTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime selEndTime{boost::posix_time::not_a_date_time};
    bool viewActive = false;
};
