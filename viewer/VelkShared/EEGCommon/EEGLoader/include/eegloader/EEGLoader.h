#pragma once

// Turns a list of recording files, or a patient or analysis session of the database, into
// one readable data set and serves blocks of samples at any time within it.
//
// Results: 0 or positive for success, negative for distinct failures (see each operation);
// texts through the QString references. Not thread-safe: its owner serialises the calls.

#include <viewerrecords/ViewerParams.h>

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <dataif_common/DataIFTypes.h>
#include <recordingdataset/DataSet.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

class DataIF;
class DBPatientsWatcher;
template <class Layout, class T>
class DataSetHandlerViewer;

// One file of the recording set.
struct s_fileEntry
{
    QString filePath;
    qint64 numberOfSamples = 0;
    std::vector<QString> channelLabels;
    std::vector<QString> referenceLabels;
    std::vector<ElecType> channelTypes;
    boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
    Rational::Rational<int> samplingRate{0, 1};
    QMap<QString, QString> montages;
    bool isDiscontinuous = false;
    QList<AnnotationFromFile> annotations;
    QList<VideoInformation> videoInformation;
    QList<ImpedanceFromFile> impedances;
    // false: the database marks the file as not to be used; removed from the data set.
    bool usable = true;
};

class EEGLoader : public QObject
{
    Q_OBJECT

public:
    using Handler = DataSetHandlerViewer<boost::numeric::ublas::column_major, float>;

    // Results of initSources / initSourcesCore.
    static constexpr int Success = 0;
    static constexpr int SuccessWithWarning = 1;
    static constexpr int BlockingWarning = 2;
    static constexpr int Failure = -1;
    static constexpr int FailureForUser = -2;
    static constexpr int SyntheticLabels = -3; // initSourcesCore: metadata could not be read
    static constexpr int DifferentRates = -4;
    static constexpr int TooManyChannels = -6;
    static constexpr int Paused = -7;
    static constexpr int MaximumChannels = 260;

    EEGLoader();
    ~EEGLoader() override;

    // Opens a recording set and fills every output; the outputs describe the data set that
    // is read afterwards (files that the database marks as unusable removed).
    int initSources(QList<QString> files, s_viewerparams::PluginType pluginType,
                    Rational::Rational<int>& samplingRate, std::vector<QString>& channelLabels,
                    std::vector<QString>& referenceLabels, std::vector<ElecType>& channelTypes,
                    boost::posix_time::ptime& startTime, boost::posix_time::ptime& endTime,
                    QMap<QString, QString>& montages, bool keepFileOpen, int retries,
                    bool followGrowingFile, QString& error, QString& warning,
                    const DBConnectionArgs& connection, int sessionID, int patientID,
                    DBPatientsWatcher* patientsWatcher);
    // Finds the files (database when useDatabase and the information is complete, else
    // the files themselves), reads their metadata and builds the data set.
    int initSourcesCore(DataIF* dataIF, bool useDatabase, QList<QString> files,
                        s_viewerparams::PluginType pluginType, Rational::Rational<int>& samplingRate,
                        std::vector<QString>& channelLabels, std::vector<QString>& referenceLabels,
                        std::vector<ElecType>& channelTypes, boost::posix_time::ptime& startTime,
                        boost::posix_time::ptime& endTime, QMap<QString, QString>& montages,
                        QString& error, QString& warning);

    // numberOfSamples rows x channel count columns from `begin`; rows before the data set
    // repeat its first sample, rows after its end are 0. 0 without data and outputs
    // untouched before a successful initialisation; negative on failure.
    int getData(ublas_matrix_fc& data, ublas_matrix_fc& reliability, boost::posix_time::ptime& begin,
                int numberOfSamples, QString& error);

    // "MOBERG" only: the end of the growing recording, else not-a-date-time.
    boost::posix_time::ptime getCurrentDataSetEndTime();
    // "MOBERG" only: 1 paused, 0 not paused or not applicable, negative on failure.
    int checkForPaused(QString& error);

    bool connectToDatabase();
    void setFileMetaData(QList<QString> allFiles, QList<QString> modalities);

    // The lists of all files in data-set order ("XLTEK": annotations of the first file only)
    // and the interface type as the current data format. 0.
    int getFileAnnotations(QList<AnnotationFromFile>& annotations, QString& currentDataFormat);
    int getFileImpedances(QList<ImpedanceFromFile>& impedances, QString& currentDataFormat);
    int getFileVideoInformation(QList<VideoInformation>& videos, QString& currentDataFormat);

    // Empties both lists; then, when a data set is open, puts into `files` the paths of the
    // files whose span overlaps data-set samples firstSample..lastSample.
    void getFilesOfSampleRange(quint64 firstSample, quint64 lastSample, QStringList& files,
                               QStringList& second, bool flag = false);

    // Closes and forgets everything.
    void reset();

    // Read access for the owner and tests.
    const DataSet& getDataSet() const { return dataSet; }
    const std::map<int, s_fileEntry>& getFileEntries() const { return files; }
    QString getInterfaceType() const { return interfaceType; }
    bool hasDataSetHandler() const { return dataSetHandler != nullptr; }

private:
    int readFilesDirectly(DataIF* dataIF, const QList<QString>& paths, QString& error,
                          QString& warning, int& result);
    bool readFilesFromWatcher();
    int readFilesFromDatabase(s_viewerparams::PluginType pluginType, QString& error);
    bool databaseInformationComplete() const;
    void orderAndDropDuplicates();
    int buildDataSet();
    void mergeChannels(const s_fileEntry& entry);
    static QString channelKey(const QString& label, const QString& reference);
    boost::posix_time::ptime dataSetEndTime() const;
    int checkPausedAtOpen(QString& error);

    Handler* dataSetHandler = nullptr;
    DataIF* dataIF = nullptr;
    DataIF* pauseCheckDataIF = nullptr;
    DataIF* endTimeDataIF = nullptr;
    dataif::GainVector gain;
    dataif::GainVector offset;
    dataif::MatrixInt16CM int16Scratch;
    dataif::MatrixFloatCM floatScratch;
    int channelCount = 0;
    bool syntheticLabels = false;
    std::map<int, s_fileEntry> files;
    std::vector<QString> channelLabels;
    std::vector<QString> referenceLabels;
    QMap<QString, int> channelIndex;
    std::vector<ElecType> channelTypes;
    QMap<QString, QString> montages;
    QString interfaceType;
    DataSet dataSet;
    bool patientFinished = false;
    int pauseCheckCountdown = 0;
    qint64 pauseCheckSampleCount = 0;
    bool keepFileOpen = true;
    int retries = 0;
    bool followGrowingFile = false;
    DBConnectionArgs dbConnectionArgs;
    int sessionID = -1;
    int patientID = -1;
    DatabaseConn database;
    DBPatientsWatcher* patientsWatcher = nullptr;
    QList<QString> allFiles;
    QList<QString> modalities;
};
