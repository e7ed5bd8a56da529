/*
 * Serves one block of scaled samples at a time from a row of files laid on a common sample axis.
 * init must run before getData, because it sets the block length, the buffers, the channel counts
 * and the reference time that getData relies on. getData picks the files by their
 * overlap-corrected spans, then for each one opens it, reads into the native buffers, refreshes
 * the end time of a growing recording and converts into the output. One data interface holds at
 * most one open file, and fileOpen, currentFileIndex, currentFilePath, gain and offset describe
 * it, so whatever switches files must keep them in step.
 */
#include <eegloader/DataSetHandlerViewer.h>
#include <eegloader/SamplePosition.h>

#include <portselect/DataIF.h>

#include <QDebug>
#include <QFileInfo>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

namespace pt = boost::posix_time;

constexpr unsigned long RetryWaitMs = 1000;

qint64 roundHalfAway(double v)
{
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, whatever the
    // floating-point rounding mode.
    return static_cast<qint64>(std::round(v));
}

// out[j] = float(in[j]) * gain + offset for j < n, the product rounded before the sum (as the
// plain expression without contraction), four samples at a time where the CPU has SSE2.
template <class Native>
void scaleColumn(const Native* in, qint64 n, float gain, float offset, float* out)
{
    qint64 j = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    const __m128 o = _mm_set1_ps(offset);
    // The loop stops while four whole samples remain, so it does not touch memory past n. For n =
    // 10 it handles 0 to 7 and the plain loop below finishes 8 and 9.
    for (; j + 4 <= n; j += 4) {
        __m128i v;
        if constexpr (sizeof(Native) == 4) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
        } else {
            // Loads just the 8 bytes of four 16-bit samples. Unpacking h with itself puts each
            // sample in both halves of a 32-bit lane, and the arithmetic shift by 16 then leaves
            // it sign-extended: 0xFFFE becomes 0xFFFEFFFE and then -2.
            const __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + j));
            v = _mm_srai_epi32(_mm_unpacklo_epi16(h, h), 16);
        }
        // The unaligned store is needed because out starts at an arbitrary row of the output
        // column.
        _mm_storeu_ps(out + j, _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(v), g), o));
    }
#endif
    // Finishes the last samples, or all of them without SSE2. The product goes through its own
    // float variable so that both paths give the same values.
    for (; j < n; ++j) {
        const float product = static_cast<float>(in[j]) * gain;
        out[j] = product + offset;
    }
}

bool exists(const QString& path)
{
    // Asks the disk anew on each call. The open and close paths use it to tell a missing file (-2)
    // from one that is there but fails (-1).
    return QFileInfo::exists(path);
}

} // namespace

// The data set is not owned and must outlive the handler. It is also written to: updateEndTime
// replaces its last file and its end time. The data interface is owned and deleted in the
// destructor.
template <class L, class T>
DataSetHandlerViewer<L, T>::DataSetHandlerViewer(DataSet* set) : dataSet(set), dataIF(new DataIF)
{
}

template <class L, class T>
DataSetHandlerViewer<L, T>::~DataSetHandlerViewer()
{
    // A destructor can report nothing, so the close is tried once, without the waits and retries
    // of closeFile, and its result is dropped.
    if (fileOpen) {
        QString ignored;
        dataIF->closeFile(ignored);
        fileOpen = false;
    }
    delete dataIF;
}

// Sums the overlaps of files 0 to lastIndex, that file's own included. Rounding happens once, on
// the total, so fractions do not get lost file by file: three overlaps of 0.4 give 1, while
// rounding each would give 0.
template <class L, class T>
qint64 DataSetHandlerViewer<L, T>::overlapSum(int lastIndex) const
{
    double sum = 0;
    for (int i = 0; i <= lastIndex && i < static_cast<int>(dataSet->files.size()); ++i)
        sum += dataSet->files[static_cast<size_t>(i)].overlapSamples;
    return roundHalfAway(sum);
}

// Position of file k's sample 0 on the data-set axis once the overlaps are taken out. With file 0
// holding 1000 samples and file 1 having firstCycle 1000 and overlap 100, file 1 starts at 900, so
// its first 100 samples lie over the end of file 0.
template <class L, class T>
qint64 DataSetHandlerViewer<L, T>::correctedStart(int k) const
{
    return dataSet->files[static_cast<size_t>(k)].firstCycle - overlapSum(k);
}

// Exclusive end: the first position after the file's last sample.
template <class L, class T>
qint64 DataSetHandlerViewer<L, T>::correctedEnd(int k) const
{
    return correctedStart(k) + dataSet->files[static_cast<size_t>(k)].numCycles;
}

// Fills g and o with the file's conversion factors and leaves fileOpen and the current-file
// members to the caller. The database is configured before each open attempt.
template <class L, class T>
int DataSetHandlerViewer<L, T>::openFile(const QString& path, dataif::GainVector& g, dataif::GainVector& o)
{
    if (!exists(path))
        return -2;
    QString error;
    QString message;
    if (dataIF->configureDatabase(path, connectionArgs, error) < 0) {
        qCritical() << "DataSetHandlerViewer::openFile -> unable to configure database for data interface.";
        return -1;
    }
    int rc = dataIF->openFile(path, g, o, error, message);
    if (rc >= 0)
        return rc;
    // The file may have vanished since the first check, and then waiting for it would be
    // pointless.
    if (!exists(path))
        return -2;
    // These attempts come on top of the first one, and the first of them does not wait. With
    // retries = 2 the file is tried four times in all, with two pauses of one second that block
    // the calling thread.
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (attempt > 0)
            QThread::msleep(RetryWaitMs);
        if (dataIF->configureDatabase(path, connectionArgs, error) < 0) {
            qCritical() << "DataSetHandlerViewer::openFile -> unable to configure database for data interface.";
            return -1;
        }
        rc = dataIF->openFile(path, g, o, error, message);
        if (rc >= 0)
            return rc;
    }
    qCritical().noquote() << "DataSetHandlerViewer::openFile -> unable to open file: " + path;
    return -1;
}

template <class L, class T>
int DataSetHandlerViewer<L, T>::closeFile(const QString& path)
{
    QString error;
    if (dataIF->closeFile(error) == 0)
        return 0;
    if (!exists(path))
        return -2;
    // At least one more attempt is made after a pause, even with retries = 0. With retries = 2
    // there are two more, each after one second.
    int attempt = 0;
    do {
        QThread::msleep(RetryWaitMs);
        if (dataIF->closeFile(error) == 0)
            return 0;
        ++attempt;
    } while (attempt < retries);
    qCritical().noquote() << "DataSetHandlerViewer::openFile -> unable to close file: " + path;
    return -1;
}

// Closes the current file; afterwards no file is current. error (when given) receives
// "fileReadingError:<path>" on failure.
template <class L, class T>
int DataSetHandlerViewer<L, T>::closeCurrentFile(QString* error)
{
    if (fileOpen) {
        const int rc = closeFile(currentFilePath);
        if (rc < 0) {
            if (rc == -1)
                qCritical().noquote() << "DataSetHandlerViewer::getData() - calling openFile() failed to close "
                        + currentFilePath + ".";
            if (error)
                *error = QStringLiteral("fileReadingError:%1").arg(currentFilePath);
            currentFileIndex = -1;
            return rc;
        }
        fileOpen = false;
    }
    currentFileIndex = -1;
    currentFilePath.clear();
    return 0;
}

// Makes file k the current one and loads its factors into gain and offset. With keepFileOpen a
// file that is already current is used as it stands, so consecutive blocks from one file cost no
// reopening; without it, an open file is closed first in any case.
template <class L, class T>
int DataSetHandlerViewer<L, T>::openNextFile(int k)
{
    const QString path = dataSet->files[static_cast<size_t>(k)].path;
    if (keepFileOpen) {
        if (currentFileIndex != k && currentFileIndex != -1) {
            const int rc = closeCurrentFile(nullptr);
            if (rc < 0)
                return rc;
        }
        if (currentFileIndex == k)
            return 0;
    } else {
        const int rc = closeCurrentFile(nullptr);
        if (rc < 0)
            return rc;
    }
    if (!fileOpen) {
        const int rc = openFile(path, gain, offset);
        if (rc < 0) {
            if (rc == -1)
                qCritical().noquote() << "DataSetHanderViewer::openNextFile() - calling dataIF.openFile() failed to open "
                        + path + ".";
            currentFileIndex = -1;
            return rc;
        }
        fileOpen = true;
    }
    currentFilePath = path;
    currentFileIndex = k;
    Rational::Rational<int> rate;
    QString error;
    if (dataIF->getSamplesPerSecond(rate, error) != 0) {
        qCritical() << "DataSetHanderViewer::openNextFile() - failed: getSamplesPerSecond failed";
        return -1;
    }
    return 0;
}

template <class L, class T>
qint64 DataSetHandlerViewer<L, T>::readData(const std::vector<int>& channelNumbers, int k, qint64 first,
                                            qint64 count)
{
    const QString path = dataSet->files[static_cast<size_t>(k)].path;
    QString error;
    int n = 0;
    if (dataIF->getNumberOfChannels(n, error) != 0) {
        qCritical().noquote() << "DataSetHanderViewer::readData() - Failure in function getNumberOfChannels for file "
                + path + ".";
        return -1;
    }
    // A file may have more channels than the data set lists for it, but not fewer: getData uses
    // positions in channelNumbers as buffer columns, so each position needs a column.
    if (n < static_cast<int>(channelNumbers.size())) {
        qCritical().noquote() << QStringLiteral("DataSetHanderViewer::readData() - The number of channels in file %1 must be >= %2.")
                                     .arg(path)
                                     .arg(channelNumbers.size());
        return -1;
    }
    currentInterfaceType = dataIF->getInterfaceType();
    // The interface delivers all n channels of the file, which can differ from the count init
    // shaped the buffers for. Testing one buffer is enough because the three are resized together.
    if (static_cast<int>(int32Buffer.size2()) != n) {
        int32Buffer.resize(static_cast<size_t>(blockLength), static_cast<size_t>(n), false);
        int16Buffer.resize(static_cast<size_t>(blockLength), static_cast<size_t>(n), false);
        reliabilityBuffer.resize(static_cast<size_t>(blockLength), static_cast<size_t>(n), false);
    }
    qint64 rc;
    // The type decides which buffer gets the samples: int32 for EDF, int16 for EDFE. getData looks
    // at currentInterfaceType again to convert from the same one, so a new type needs a branch in
    // both places.
    if (currentInterfaceType == QLatin1String("EDF")) {
        rc = dataIF->getData(first, count, int32Buffer, reliabilityBuffer, error);
    } else if (currentInterfaceType == QLatin1String("EDFE")) {
        rc = dataIF->getData(first, count, int16Buffer, reliabilityBuffer, error);
    } else {
        qCritical() << "DataSetHanderViewer::readData() - Failed to read data from unknown data interface.";
        return -1;
    }
    if (rc < 0) {
        qCritical() << "DataSetHanderViewer::readData() - Failed to read data from data interface.";
        return -1;
    }
    // Number of rows read. They begin at row 0 of the buffers, wherever they belong in the output
    // block.
    return rc;
}

template <class L, class T>
int DataSetHandlerViewer<L, T>::init(qint64 length, bool keepOpen, int retryCount, bool followGrowing,
                                     QString& error, const DBConnectionArgs& connection)
{
    keepFileOpen = keepOpen;
    retries = retryCount;
    followGrowingFile = followGrowing;
    connectionArgs = connection;
    blockLength = length;
    dataSetChannelCount = static_cast<int>(dataSet->dataSetInfo.channels.size());
    outputChannelCount = static_cast<int>(dataSet->outputInfo.channels.size());

    // The read buffers are zeroed when they take a new shape; a read writes every row it
    // reports, and only those rows are converted, so buffers of the same shape are reused as
    // they are (init runs before every block).
    const size_t rows = static_cast<size_t>(qMax<qint64>(0, blockLength));
    const size_t cols = static_cast<size_t>(dataSetChannelCount);
    const auto shape = [rows, cols](auto& buffer) {
        if (buffer.size1() == rows && buffer.size2() == cols)
            return;
        buffer.resize(rows, cols, false);
        buffer.clear();
    };
    shape(int32Buffer);
    shape(int16Buffer);
    shape(reliabilityBuffer);

    if (dataSet->files.empty()) {
        qCritical() << "DataSetHandlerViewer::init() - no file to open.";
        return -1;
    }
    // A file left open by the previous block stays current; the first file is opened just when
    // none is open.
    if (!fileOpen) {
        const QString path = dataSet->files.front().path;
        const int rc = openFile(path, gain, offset);
        if (rc < 0) {
            if (rc == -1)
                qCritical().noquote() << "DataSetHandlerViewer::init() - calling openFile() failed to open " + path + ".";
            currentFileIndex = -1;
            error = QStringLiteral("fileReadingError:%1").arg(path);
            return rc;
        }
        currentFilePath = path;
        fileOpen = true;
        currentFileIndex = 0;
    }
    // Without keepFileOpen the open above serves as a test that the first file can be opened, and
    // getData opens what it needs by itself.
    if (!keepFileOpen && fileOpen) {
        const int rc = closeCurrentFile(nullptr);
        if (rc < 0)
            return rc;
    }
    // Sample 0 of the output grid; getData measures its start time from here.
    referenceTime = dataSet->dataSetInfo.startTime;
    return 0;
}

template <class L, class T>
int DataSetHandlerViewer<L, T>::setMetaData(FileMetaData metaData)
{
    QString error;
    if (dataIF->sendMetaData(metaData, error) != 0) {
        qCritical().noquote() << "DatasetHandlerViewer::setMetaData() function sendMetaData() from DataIF returned with error. Error message from DataIF: "
                + error;
        return -1;
    }
    return 0;
}

template <class L, class T>
int DataSetHandlerViewer<L, T>::getData(Matrix& data, Matrix& reliab, pt::ptime startTime, QString& error)
{
    // Larger matrices are accepted. Rows and columns of data beyond the block and the output
    // channels are left alone.
    if (static_cast<qint64>(data.size1()) < blockLength) {
        qCritical() << "Error calling DataSetHandlerViewer::getData(): invalid number of rows of matrix data.";
        return -1;
    }
    if (static_cast<int>(data.size2()) < outputChannelCount) {
        qCritical() << "Error calling DataSetHandlerViewer::getData(): invalid number of columns of matrix data.";
        return -1;
    }
    if (static_cast<qint64>(reliab.size1()) < blockLength) {
        qCritical() << "Error calling DataSetHandlerViewer::getData(): invalid number of rows of matrix reliab.";
        return -1;
    }
    if (static_cast<int>(reliab.size2()) < outputChannelCount) {
        qCritical() << "Error calling DataSetHandlerViewer::getData(): invalid number of columns of matrix reliab.";
        return -1;
    }

    // Start sample on the output grid: the sample nearest to startTime, from exact time.
    const qint64 startSample = eegloader::nearestSample(startTime - referenceTime, dataSet->outSecondsPerCycle);
    // Exclusive end of the block.
    const qint64 blockEnd = startSample + blockLength;

    // Files the block touches. A file that overlaps the block keeps its place even when a
    // later one covers the block start: the overlap rows are the earlier file's.
    std::vector<int> indexOfFilesToOpen;
    const int fileCount = static_cast<int>(dataSet->files.size());
    for (int k = 0; k < fileCount; ++k) {
        const qint64 ck = correctedStart(k);
        const qint64 ek = ck + dataSet->files[static_cast<size_t>(k)].numCycles;
        // The block lies wholly in the gap before file k, for example 1200 to 1300 when one file
        // ends at 1000 and the next starts at 2000. The list stays empty and is dealt with below.
        if (k > 0 && startSample >= correctedEnd(k - 1) && blockEnd < ck) {
            indexOfFilesToOpen.clear();
            break;
        }
        // Both spans are half-open, so a file ending exactly at startSample does not count as
        // touched.
        if (ck < blockEnd && ek > startSample) {
            indexOfFilesToOpen.push_back(k);
            // This file reaches the end of the block, so a later one could add only rows that
            // overlap it.
            if (ek >= blockEnd)
                break;
        }
    }

    // Unlike data, reliab is cut to exactly blockLength rows and zeroed, so rows and channels that
    // no file fills report 0.
    reliab.resize(static_cast<size_t>(blockLength), reliab.size2(), false);
    reliab.clear();

    // A start strictly inside the recording means a gap, which is a success with data unchanged
    // and reliability 0. A start at or outside its limits is a failure, and the open file is
    // closed.
    if (indexOfFilesToOpen.empty()) {
        if (dataSet->dataSetInfo.startTime < startTime && startTime < dataSet->dataSetInfo.endTime)
            return static_cast<int>(blockLength);
        if (fileOpen) {
            const int rc = closeCurrentFile(&error);
            if (rc < 0)
                return rc;
        }
        qCritical() << "DataSetHandlerViewer::getData -> indexOfFilesToOpen is empty.";
        return -1;
    }

    qint64 n = 0;
    for (const int k : indexOfFilesToOpen) {
        const s_File& file = dataSet->files[static_cast<size_t>(k)];
        const QString path = file.path;
        if (openNextFile(k) < 0) {
            qCritical() << "DataSetHanderViewer::getData - openNextFile() failed.";
            error = QStringLiteral("fileReadingError:%1").arg(path);
            return -1;
        }
        // m is the block start as a sample number within this file, negative when the file begins
        // later. For a block of 100 from 950 over the files of 1000 samples with overlap 100, file
        // 0 gets m = 950 and file 1 gets m = 50.
        qint64 m = startSample - file.firstCycle + overlapSum(k);
        const qint64 o = static_cast<qint64>(file.overlapSamples);
        qint64 t = 0;
        qint64 u = blockLength;
        // The file's first o samples belong to the earlier file, so reading starts at o and the
        // output at row t. In that example file 1 has m = 50 and o = 100, which gives t = 50, m =
        // 100 and u = 50.
        if (m < o) {
            t = o - m;
            m = o;
            u = blockLength - t;
        }
        // Cuts the read at the end of the file: file 0 with m = 950 and u = 100 is left with u =
        // 50.
        if (m + u > file.numCycles)
            u = file.numCycles - m;
        if (u < 0)
            return 0;
        // Copied, because updateEndTime below removes and re-adds the last file, after which the
        // reference file may no longer be valid. Use only copies from there on.
        const std::vector<int> channels = file.channels;
        const qint64 w = readData(channels, k, m, u);
        if (w < 0) {
            qCritical() << "DataSetHanderViewer::getData - readData() failed.";
            return -1;
        }
        // A later file sets the count to its own first row, so a gap inside the block is counted
        // too: 30 rows, a gap of 20 and then 50 rows give 50 + 50 = 100.
        if (n != 0 && t > 0 && t < blockLength)
            n = t;
        n += w;
        // This file's own conversion: closing it or following the last file may reopen
        // another one.
        const dataif::GainVector fileGain = gain;
        const dataif::GainVector fileOffset = offset;
        const bool edf = currentInterfaceType == QLatin1String("EDF");
        // The samples are already in the buffers, so the conversion below does not need the file
        // open.
        if (!keepFileOpen) {
            const int rc = closeCurrentFile(nullptr);
            if (rc < 0)
                return rc;
        }
        const int rc = updateEndTime();
        if (rc < 0) {
            currentFileIndex = -1;
            return rc;
        }
        for (int e = 0; e < outputChannelCount; ++e) {
            // Output channels are matched by channel number, not by position. With file channels
            // 3, 7, 9, output channel 7 is read from buffer column 1.
            const int q = dataSet->outputInfo.channels[static_cast<size_t>(e)];
            int i = -1;
            for (size_t c = 0; c < channels.size(); ++c) {
                if (channels[c] == q) {
                    i = static_cast<int>(c);
                    break;
                }
            }
            // A channel this file lacks keeps the output's values with reliability 0 for these
            // rows.
            if (i < 0)
                continue;
            const size_t col = static_cast<size_t>(i);
            // A column without an entry in the factors passes through unscaled.
            const float g = col < fileGain.size() ? fileGain[col] : 1.0f;
            const float off = col < fileOffset.size() ? fileOffset[col] : 0.0f;
            if constexpr (std::is_same_v<L, boost::numeric::ublas::column_major> && std::is_same_v<T, float>) {
                // Columns are contiguous: converted column to column.
                float* out = &data.data()[static_cast<size_t>(e) * data.size1() + static_cast<size_t>(t)];
                // Each matrix is indexed with its own row count, since data may have more rows
                // than reliab.
                float* outReliability = &reliab.data()[static_cast<size_t>(e) * reliab.size1() + static_cast<size_t>(t)];
                if (edf)
                    scaleColumn(&int32Buffer.data()[col * int32Buffer.size1()], w, g, off, out);
                else
                    scaleColumn(&int16Buffer.data()[col * int16Buffer.size1()], w, g, off, out);
                const float* in = &reliabilityBuffer.data()[col * reliabilityBuffer.size1()];
                std::copy(in, in + w, outReliability);
            } else {
                for (qint64 j = 0; j < w; ++j) {
                    const size_t row = static_cast<size_t>(t + j);
                    const float native = edf ? static_cast<float>(int32Buffer(static_cast<size_t>(j), col))
                                             : static_cast<float>(int16Buffer(static_cast<size_t>(j), col));
                    data(row, static_cast<size_t>(e)) = static_cast<T>(native * g + off);
                    reliab(row, static_cast<size_t>(e)) = static_cast<T>(reliabilityBuffer(static_cast<size_t>(j), col));
                }
            }
        }
    }
    return static_cast<int>(n);
}

// Rereads the length of the last file, which may still be growing, and moves the end of the data
// set accordingly. If another file is current, it is closed for the query and reopened afterwards,
// because the data interface holds one file at a time.
template <class L, class T>
int DataSetHandlerViewer<L, T>::updateEndTime()
{
    if (!followGrowingFile)
        return 0;
    const int last = static_cast<int>(dataSet->files.size()) - 1;
    if (last < 0)
        return 0;
    const QString lastPath = dataSet->files[static_cast<size_t>(last)].path;
    const bool otherCurrent = currentFileIndex != last;
    const bool reopen = otherCurrent && fileOpen;
    // Local factors, so that opening the last file does not overwrite those of the current one.
    dataif::GainVector lastGain;
    dataif::GainVector lastOffset;
    QString error;
    // A failed open or close leaves no file current.
    const auto failed = [this](int rc, const QString& path) {
        if (rc == -1)
            qCritical().noquote() << "DataSetHanderViewer::getData() - calling dataIF.openFile() failed to open " + path
                    + ".";
        currentFileIndex = -1;
        fileOpen = false;
        return rc;
    };
    if (otherCurrent) {
        if (fileOpen)
            dataIF->closeFile(error);
        const int rc = openFile(lastPath, lastGain, lastOffset);
        if (rc < 0)
            return failed(rc, lastPath);
    }
    pt::ptime start;
    if (dataIF->getStartTime(start, error) != 0) {
        qCritical() << "DataSetHanderViewer::getData() - calling dataIF.getStartTime() failed.";
        return -1;
    }
    qint64 count = 0;
    if (dataIF->getNumberOfSamples(count, error) != 0) {
        qCritical() << "DataSetHanderViewer::getData() - calling dataIF.getNumberOfSamples() failed.";
        return -1;
    }

    double overlap = 0;
    for (const s_File& f : dataSet->files)
        overlap += f.overlapSamples;
    // The entry is copied before removeFile drops it, then added again with the new length.
    s_File copy = dataSet->files[static_cast<size_t>(last)];
    copy.numCycles = count;
    dataSet->removeFile(last);
    dataSet->addFiles({copy});

    // End of the last file on the real time line (overlap sum not rounded).
    const double r = 1.0 / dataSet->secondsPerCycle.toDouble();
    // End = start + hr + nr - sr, in seconds. At 256 samples per second, firstCycle 2560, count
    // 1408 and overlap 192 give 10 + 5.5 - 0.75 = 14.75. Whole seconds and fractions are summed
    // apart: 15 s and 500000 - 750000 = -250000 microseconds. The microseconds may thus be
    // negative or exceed a million, which the time addition handles.
    const double hr = static_cast<double>(copy.firstCycle) / r;
    const double nr = static_cast<double>(count) / r;
    const double sr = overlap / r;
    const qint64 seconds = static_cast<qint64>(std::trunc(hr)) + static_cast<qint64>(std::trunc(nr))
        - static_cast<qint64>(std::trunc(sr));
    const qint64 micros = static_cast<qint64>(std::trunc((nr - std::trunc(nr)) * 1e6 + (hr - std::trunc(hr)) * 1e6
                                                         - (sr - std::trunc(sr)) * 1e6));
    s_DataSetInfo info = dataSet->dataSetInfo;
    info.endTime = info.startTime + pt::seconds(static_cast<long>(seconds)) + pt::microseconds(micros);
    dataSet->setDataSetInfo(info);

    if (otherCurrent) {
        const int rc = closeFile(lastPath);
        if (rc < 0)
            return failed(rc, lastPath);
        // currentFilePath and currentFileIndex were not changed by the detour, so they still name
        // the file to restore; its factors are loaded into the members again.
        if (reopen && keepFileOpen) {
            const int ro = openFile(currentFilePath, gain, offset);
            if (ro < 0)
                return failed(ro, currentFilePath);
        } else if (reopen) {
            // The earlier file was closed for the detour and is not reopened, so the state must
            // say that none is current.
            fileOpen = false;
            currentFileIndex = -1;
            currentFilePath.clear();
        }
    }
    return 0;
}

// The member functions are defined in this source file, so every layout and element type used
// elsewhere needs an instantiation here, or linking fails.
template class DataSetHandlerViewer<boost::numeric::ublas::column_major, float>;
