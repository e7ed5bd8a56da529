#pragma once

// Connects the EEG data provider, the spectrogram analysis (in its worker thread
// "SpectrogramAnalysis") and the spectrogram page with its report renderer: asks for raw data of
// a window plus the analysis' lead and trail under plot id 42, applies the montage, keeps one
// run in flight and serves the newest waiting request next. Lives in the GUI thread; one per
// opened patient.

#include <spectrogramanalysis/SpectrogramAnalysis.h>
#include <spectrogramanalysis/VireonixSpectrogramContainer.h>

#include <commonconfig/DBConnectionArgs.h>
#include <flowbase/MetaTypes.h>
#include <viewerrecords/ViewerParams.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <Eigen/Dense>

#include <QObject>
#include <QStringList>
#include <QThread>

#include <utility>
#include <vector>

class DBPatientsWatcher;

class VireonixSpectrogramController : public QObject
{
    Q_OBJECT

public:
    // The controller's plot id towards the provider.
    static constexpr qulonglong kPlotId = 42;

    VireonixSpectrogramController();
    ~VireonixSpectrogramController() override;

    bool initialize(DBPatientsWatcher* watcher, const DBConnectionArgs& args);
    void setFilesToOpen(QStringList files) { m_filesToOpen = std::move(files); }
    void setMontageName(QString name) { m_montageName = std::move(name); }
    double getOutputSamplingRate() const { return m_outputSamplingRate; }
    // The labels of the montage's output channels ("P-D", ...).
    const std::vector<QString>& montageChannels() const { return m_montageChannels; }
    QString montageName() const { return m_montageName; }

signals:
    void sig_sendSpectrogramData(VireonixSpectrogramContainer& spectrogramData);
    void sig_getEEGData(s_viewerparams params, qulonglong plotId);
    void sig_initSAAnalysis(Rational::Rational<int> samplingRate, int numChannels, float f_lower, float f_upper,
                            float freqPerOctave, int downSampling);
    void sig_startAnalysis(Eigen::MatrixXf inputData);
    void sig_patientInitCompleted(std::vector<QString>& montageChannels);
    void sig_saInitIncomplete();
    void sig_sendSpectrogramAnalysisErrorMsg(QString errorMsg);
    void sig_openPatientCompleted();

public slots:
    void slot_handleSpectrogramRequest(boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime);
    void slot_handleNewPatientSpectrogramRequest(int patientId);
    void slot_sendInitialEEGData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                                 std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                                 boost::posix_time::ptime endTime, FileMontagesMap patientMontages, qulonglong plotID);
    void slot_sendEEGData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                          qulonglong plotID);
    void slot_getInitSAResult(double outputSamplingRate, QStringList freqAxis, int leadingSamples, int trailingSamples);
    void slot_getSAAnalysisResult(spectrogramResultTemplate spectrograms);
    // A provider failure for plot id 42 ends the request in flight.
    void slot_providerError(int errorVal, qulonglong plotID, QString errorMsg);
    // An analysis failure ends the request in flight and is passed on.
    void slot_analysisError(QString errorMsg);

private:
    bool connectEEGProvider();
    bool connectSpectrogramAnalysis();
    bool initializeMontage();
    // Ends the request in flight without a result and serves the newest waiting one.
    void failRequest(const QString& errorMsg);
    // Drops the request in flight and handles the newest one that waited, if any.
    void serveNextRequest();
    // Handles the newest entry of the list in place of all of them.
    void serveNewestRequest();

    QThread* m_analysisThread = nullptr;
    s_viewerparams m_viewerParams;
    QStringList m_filesToOpen;
    DBConnectionArgs m_dbConnectionArgs;
    int m_patientId = -1;
    double m_samplingRate = 0.0;
    // The recording's exact rate; the analysis is initialised with it.
    Rational::Rational<int> m_exactSamplingRate{0, 1};
    SpectrogramAnalysis* m_spectrogramAnalysis = nullptr;
    QString m_montageName;
    Eigen::MatrixXf m_montageMatrix;
    int m_leadingSamples = 0;
    int m_trailingSamples = 0;
    std::vector<QString> m_montageChannels;
    bool m_initResultReceived = false;
    QString m_currentMontageName;
    boost::posix_time::ptime m_requestBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_requestEnd{boost::posix_time::not_a_date_time};
    double m_outputSamplingRate = 0.0;
    QStringList m_freqAxis;
    s_channelSetup m_channelSetup;
    std::vector<std::pair<boost::posix_time::ptime, boost::posix_time::ptime>> m_pendingRequests;
    DBPatientsWatcher* m_patientsWatcher = nullptr;
    // The analysis was asked to initialise; its result has not come yet while m_initResultReceived
    // is false.
    bool m_analysisInitRequested = false;
    // The recording's initial data have been asked for and not come yet.
    bool m_initialDataPending = false;
    // A request waits for the initialisation result.
    bool m_waitingForInitResult = false;
};
