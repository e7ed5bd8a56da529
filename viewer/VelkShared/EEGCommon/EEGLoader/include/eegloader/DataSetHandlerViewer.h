#pragma once

// Reads blocks of physical samples across the files of a data set: which files a block
// touches, each file's part read in its native integer type through the handler's own data
// interface and converted with that file's gain and offset. Samples no file supplies keep
// the output's values with reliability 0.
//
// Results: 0 or a non-negative count on success, -1 on failure, -2 when a file that had to
// be opened or closed is missing on disk. The caller's error text receives only
// "fileReadingError:<path>".

#include <commonconfig/DBConnectionArgs.h>
#include <dataif_common/DataIFTypes.h>
#include <recordingdataset/DataSet.h>

#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/ublas/matrix.hpp>

#include <vector>

class DataIF;

template <class Layout, class T>
class DataSetHandlerViewer
{
public:
    using Matrix = boost::numeric::ublas::matrix<T, Layout>;

    explicit DataSetHandlerViewer(DataSet* dataSet);
    ~DataSetHandlerViewer();
    DataSetHandlerViewer(const DataSetHandlerViewer&) = delete;
    DataSetHandlerViewer& operator=(const DataSetHandlerViewer&) = delete;

    int init(qint64 blockLength, bool keepFileOpen, int retries, bool followGrowingFile,
             QString& error, const DBConnectionArgs& connection);
    int setMetaData(FileMetaData metaData);
    int getData(Matrix& data, Matrix& reliab, boost::posix_time::ptime startTime, QString& error);
    int updateEndTime();

    int getCurrentFileIndex() const { return currentFileIndex; }

private:
    int openFile(const QString& path, dataif::GainVector& gain, dataif::GainVector& offset);
    int closeFile(const QString& path);
    int closeCurrentFile(QString* error);
    int openNextFile(int fileIndex);
    qint64 readData(const std::vector<int>& channelNumbers, int fileIndex, qint64 firstSample,
                    qint64 sampleCount);
    qint64 overlapSum(int lastIndex) const;
    qint64 correctedStart(int k) const;
    qint64 correctedEnd(int k) const;

    DataSet* dataSet;
    int currentFileIndex = -1;
    DataIF* dataIF;
    DBConnectionArgs connectionArgs;
    dataif::MatrixInt16CM int16Buffer;
    dataif::MatrixInt32CM int32Buffer;
    dataif::GainVector gain;
    dataif::GainVector offset;
    dataif::ReliabilityMatrix reliabilityBuffer;
    int dataSetChannelCount = 0;
    int outputChannelCount = 0;
    bool fileOpen = false;
    qint64 blockLength = 0;
    boost::posix_time::ptime referenceTime{boost::posix_time::not_a_date_time};
    bool keepFileOpen = true;
    int retries = 0;
    QString currentFilePath;
    QString currentInterfaceType;
    bool followGrowingFile = false;
};
