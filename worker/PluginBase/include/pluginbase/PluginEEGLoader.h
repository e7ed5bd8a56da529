#pragma once

#include <viewerrecords/ViewerParams.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <deque>

class QThread;

// Loads a worker's EEG through the process's EEG data provider, one block per request: first
// the data set is opened (initializeDataSet), then each loadNextDataChunk asks for the block at
// requestParams.startTime. The provider runs in the thread "DataProvider"; the loader lives in
// the worker's main thread and talks to it only through queued connections, with plot id 0.
//
// Order of use: init, reset; files, setDatabaseParameters, blockDuration,
// setMaximumRecordingLength; analysisBegin, initializeDataSet, loadNextDataChunk; then one
// loadNextDataChunk per processed block.
//
// With blocksAhead > 0 the loader reads ahead: up to 1 + blocksAhead blocks are requested or
// passed on without being acknowledged, each passed on as soon as it arrives, so that the
// calculation finds its next block waiting while the main thread is busy. Each
// loadNextDataChunk then acknowledges the oldest block passed on and tops the blocks up; it
// returns 1 once every block up to the end of the data has been acknowledged. The blocks and
// their order are the same as without reading ahead, and so is the moment a failure of the
// provider is passed on: after the blocks before the failed one.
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
    // End of the block that the next loadNextDataChunk acknowledges: the oldest block passed on
    // while reading ahead, else requestParams.startTime.
    boost::posix_time::ptime acknowledgedEnd() const;

    QThread* providerThread = nullptr;
    QStringList files;
    boost::posix_time::ptime analysisBegin{boost::posix_time::not_a_date_time};
    // The sampling rate analysisBegin was counted in from the data set's begin (0: the data
    // set's own). The provider's rate may differ from it in the last digits (a file's header
    // holds an approximation); the begin is then the same sample on the provider's grid.
    Rational::Rational<int> analysisBeginRate{0, 1};
    boost::posix_time::ptime analysisEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::time_duration blockDuration{boost::posix_time::seconds(10)};
    boost::posix_time::time_duration endTolerance{boost::posix_time::seconds(0)};
    // Blocks read beyond the one being calculated (0: one request per loadNextDataChunk).
    int blocksAhead = 0;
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
    void slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                       const std::vector<ElecType>& channelTypes, quint64 plotID);
    void slot_sendError(int errorVal, quint64 plotID, QString errorMsg = QString());

private:
    // Reading ahead for this data set: blocksAhead set and the block times known.
    bool readsAhead() const;
    // Requests blocks until 1 + blocksAhead are on their way or passed on, or the data end.
    void requestAhead();
    // Forgets the blocks on their way and passed on.
    void clearAhead();
    // Begin of the block `samples` samples after the first one.
    boost::posix_time::ptime blockBegin(qint64 samples) const;
    // Samples of a block that begins at `start`: up to the next whole block counted from the
    // data set's begin, so that an analysis begun anywhere reads the same blocks from there on
    // and ends with the same last block.
    int samplesFrom(const boost::posix_time::ptime& start) const;
    // sig_sendError now, or, while blocks read ahead wait, once they are acknowledged.
    void passError(const QString& text);

    // Begin of the first block and the samples of the blocks passed on since.
    boost::posix_time::ptime blocksBegin{boost::posix_time::not_a_date_time};
    qint64 samplesPassed = 0;
    // Reading ahead: samples of the blocks requested, requests not yet answered, and the ends
    // of the blocks passed on and not yet acknowledged (oldest first).
    qint64 samplesRequested = 0;
    int requestsOnTheirWay = 0;
    std::deque<boost::posix_time::ptime> unacknowledgedEnds;
    // The provider's failure of a block read ahead, held until the blocks before it are done.
    bool errorHeld = false;
    QString heldError;
};
