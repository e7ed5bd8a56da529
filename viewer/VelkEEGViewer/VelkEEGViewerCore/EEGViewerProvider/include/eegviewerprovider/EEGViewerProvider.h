#pragma once

// The one source of EEG samples and recording metadata in a process.
//
// Thread model: the only instance is Singleton<EEGViewerProvider>::instance(). Its user
// creates a QThread named "DataProvider", moves the provider into it, connects the
// provider's destroyed() to the thread's deleteLater() and starts the thread; from then on
// consumers reach the slots only through queued connections (string-based, with the
// registered type names of registerViewerMetaTypes()). Every answer carries the requester's
// plot id. All slots that touch the loader take one process-wide mutex, so a direct call
// from another thread (setMaximumRecordingLength, getFilesOfSampleRange) cannot overlap a
// queued one.
//
// Error codes of sig_sendError: 100 loader creation, initialisation or reading failed;
// 101 files of different sampling rates; 103 a file with more than 260 channels; 104 the
// only file of a paused recording is paused; 820 initialisation failed with a text for the
// user, or a blocking warning; 821 made-up channel labels (the data still follow); 822 the
// recording is longer than the maximum recording length.

#include <viewerrecords/ViewerParams.h>

#include <applicationlogger/Singleton.h>

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class EEGLoader;

class EEGViewerProvider : public QObject, public Singleton<EEGViewerProvider>
{
    Q_OBJECT

public:
    // Error codes sent with sig_sendError.
    static constexpr int ErrorGeneral = 100;
    static constexpr int ErrorSamplingRates = 101;
    static constexpr int ErrorTooManyChannels = 103;
    static constexpr int ErrorPaused = 104;
    static constexpr int ErrorForUser = 820;
    static constexpr int ErrorSyntheticLabels = 821;
    static constexpr int ErrorTooLong = 822;

    ~EEGViewerProvider() override;

    // Deletes the loader and empties the channel labels, references and types (the channel
    // setup and the standard electrodes stay). The next request creates a new loader.
    void clear();

    // Recordings whose end minus start exceeds it are refused (822); 10 days by default.
    // Both take the provider's mutex.
    void setMaximumRecordingLength(const boost::posix_time::time_duration& length);
    boost::posix_time::time_duration getMaximumRecordingLength() const;

    // Under the mutex: the paths of the data set's files whose span overlaps the data-set
    // samples firstSample to lastSample (both counted from the data set's start at its
    // sampling rate) into `files`; `second` is emptied. Both lists stay empty when no data
    // set is open; nothing happens without a loader. The flag is not used.
    void getFilesOfSampleRange(quint64 firstSample, quint64 lastSample, QStringList& files,
                               QStringList& second, bool flag = false);

    // The channel setup of the last successful initial request (copy).
    s_channelSetup getChannelSetup() const;

signals:
    void done();
    void sig_reset(quint64 plotID);
    void sig_resetFinished(quint64 plotID);
    void sig_getData(s_viewerparams params, quint64 plotID);
    void sig_sendData(ublas_matrix_fc data, s_channelSetup channelSetup,
                      std::vector<ElecType> channelTypes, quint64 plotID);
    void sig_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps,
                             s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                             boost::posix_time::ptime startTime, boost::posix_time::ptime endTime,
                             FileMontagesMap patientMontages, quint64 plotID);
    void sig_sendError(int errorVal, quint64 plotID, QString errorMsg = QString());
    void sig_sendUpdateFileEndTime(boost::posix_time::ptime endTime);
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_impedanceMeasurements(impedanceMeasurementsVector impedanceMeasurements);
    void sig_showWarning(QString text);
    void sig_patientVideoInformation(viewerVideoInfoVector videoInfos);

public slots:
    void slot_reset(quint64 plotID);
    void slot_resetFinished(quint64 plotID);
    void slot_sendData(ublas_matrix_fc data, s_channelSetup channelSetup,
                       std::vector<ElecType> channelTypes, quint64 plotID);
    void slot_sendInitialData(ublas_matrix_fc data, const Rational::Rational<int>& sps,
                              const s_channelSetup& channelSetup,
                              const std::vector<ElecType>& channelTypes,
                              const boost::posix_time::ptime& startTime,
                              const boost::posix_time::ptime& endTime,
                              const FileMontagesMap& patientMontages, quint64 plotID);
    void slot_getData(s_viewerparams params, quint64 plotID);
    void slot_sendUpdateFileEndTime();
    void slot_checkForPaused();
    void slot_getClarivoInformation(std::vector<QString> standardElectrodes, const void* unused);
    void slot_sendMetaData(QStringList allFiles, QStringList modalities);

protected:
    EEGViewerProvider();

private:
    void initialRequest(const s_viewerparams& params, quint64 plotID);
    void dataRequest(const s_viewerparams& params, quint64 plotID);
    bool ensureLoader(const char* failureLine, quint64 plotID);
    // A read's result: a pause or a failure is logged and sent as the error; true for those.
    bool readFailed(int got, const QString& error, quint64 plotID);
    void buildChannelSetup();

    EEGLoader* loader = nullptr;
    bool initialized = true;
    int initialSampleCount = 0;
    std::vector<QString> channelLabels;
    std::vector<QString> referenceElectrodes;
    std::vector<ElecType> channelTypes;
    s_channelSetup channelSetup;
    std::vector<QString> standardElectrodes;
    boost::posix_time::time_duration maximumRecordingLength;

    static QMutex s_mutex;
};
