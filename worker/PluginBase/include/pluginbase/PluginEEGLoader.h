#pragma once

#include <viewerrecords/ViewerParams.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class QThread;

// Loads a worker's EEG through the process's EEG data provider, one block per request: first
// the data set is opened (initializeDataSet), then each loadNextDataChunk asks for the block at
// requestParams.startTime. The provider runs in the thread "DataProvider"; the loader lives in
// the worker's main thread and talks to it only through queued connections, with plot id 0.
//
// Order of use: init, reset; files, setDatabaseParameters, blockDuration,
// setMaximumRecordingLength; analysisBegin, initializeDataSet, loadNextDataChunk; then one
// loadNextDataChunk per processed block.
class PluginEEGLoader : public QObject
{
    Q_OBJECT

public:
    PluginEEGLoader();
    ~PluginEEGLoader() override;

    // Provider thread and connections; false on any failure (logged).
    bool init();
    // Asks the provider to reset, empties files and times; blocks of 10 s, no tolerance.
    bool reset();
    // Checks that every file exists in its folder and asks the provider to open the data set;
    // false (logged) when a folder or file is missing.
    bool initializeDataSet();
    // 0 block requested (or remembered until the data set is open), 1 end of data, -1 error.
    int loadNextDataChunk();
    void setDatabaseParameters(const DBConnectionArgs& connection, int sessionID, int patientID);
    void setMaximumRecordingLength(const boost::posix_time::time_duration& length);
    void getFilesOfSampleRange(quint64 firstSample, quint64 lastSample, QStringList& files,
                               QStringList& second);

    QThread* providerThread = nullptr;
    QStringList files;
    boost::posix_time::ptime analysisBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime analysisEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::time_duration blockDuration{boost::posix_time::seconds(10)};
    boost::posix_time::time_duration endTolerance{boost::posix_time::seconds(0)};
    // startTime: begin of the next block; numberOfSamples: samples per block;
    // isInitialized: false for the opening request, true for block requests.
    s_viewerparams requestParams;
    bool dataSetInitialised = false;
    bool blockRequestPending = false;
    boost::posix_time::ptime dataSetBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime dataEnd{boost::posix_time::not_a_date_time};
    double samplingRate = 0;
    Rational::Rational<int> samplingRateRational{0, 1};
    s_channelSetup channelSetup;

signals:
    void sig_reset(quint64 plotID);
    void sig_getData(s_viewerparams params, quint64 plotID);
    // samples x channels 32-bit floats, column-major (all samples of channel 1 first).
    void sig_dataToPlugin(int samples, int channels, QByteArray data);
    void sig_sendError(QString errorMsg);
    void sig_requestPluginExit();

public slots:
    void slot_resetFinished(quint64 plotID);
    void slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                              std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                              boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void slot_sendData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                       quint64 plotID);
    void slot_sendError(int errorVal, quint64 plotID, QString errorMsg = QString());

private:
    // Begin of the first block and the samples of the blocks passed on since.
    boost::posix_time::ptime blocksBegin{boost::posix_time::not_a_date_time};
    qint64 samplesPassed = 0;
};
