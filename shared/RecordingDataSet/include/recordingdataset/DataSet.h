#pragma once

#include <flowbasetypes/Rational.h>

#include <QString>
#include <QtGlobal>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

// One recording file of a data set.
struct s_File
{
    qint32 index = 0;          // set by the loader, not used by the data set
    QString path;              // the file's path
    qint64 firstCycle = 0;     // first sample, in input cycles from the start of the time axis
    qint64 numCycles = 0;      // length in input cycles
    qint16 sampleOffset = 0;   // further offset of the first sample, in samples
    double overlapSamples = 0; // recorded by the loader, not used by the data set
    std::vector<int> channels; // channel numbers selected from the file (1-based)
};

// Position of one file on the output-cycle grid.
struct s_FileTimingInfo
{
    qint64 startCycle = 0;  // output cycle that holds the file's first sample
    qint64 endCycle = 0;    // output cycle that holds the sample just after the file's last one
    qint32 startSample = 0; // index of the first sample within startCycle, 0 <= . < outSamplesPerCycle
    qint32 endSample = 0;   // index within endCycle
};

// Descriptive record of a data set or of its output.
struct s_DataSetInfo
{
    int id = 0;
    QString name;
    boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTime{boost::posix_time::not_a_date_time};
    int type = 0;
    std::vector<int> channels;
};

// A set of recording files laid out on one time axis. Each file occupies a stretch of input
// cycles (secondsPerCycle long, samplesPerCycle samples); readers consume the set in output
// cycles of outSecondsPerCycle. The timing of every file on the output grid is kept current
// whenever the files or cycle settings change. Positions are 64-bit.
//
// Every operation returns 0, or -1 when the timing cannot be brought up to date (logged); a
// failed update keeps the change that caused it, and outSamplesPerCycle and fileTimingInfo
// keep their previous values (0 for the records of newly added files).
class DataSet
{
public:
    using RationalInt = Rational::Rational<int>;

    DataSet();

    int addFiles(const std::vector<s_File>& newFiles);
    int removeFile(int index);
    int setSamplesPerCycle(int value);
    // A zero value is ignored and gives 1.
    int setSecondsPerCycle(const RationalInt& value);
    int setOutSecondsPerCycle(const RationalInt& value);
    void setDataSetInfo(const s_DataSetInfo& info) { dataSetInfo = info; }
    void setOutputInfo(const s_DataSetInfo& info) { outputInfo = info; }

    // Recomputes outSamplesPerCycle and fileTimingInfo.
    int updateFileTimingInfo();

    // Position of `t` on the output-cycle grid: cycle = floor(T / outSecondsPerCycle) with T
    // the seconds since referenceTime, sample = the whole samples into that cycle. -1 when the
    // output cycle length is not positive or a time is not a valid date.
    int getCyclePosition(const boost::posix_time::ptime& t, qint64& cycle, qint32& sample) const;

    // Descriptive fields, filled by the loaders; the timing does not depend on them.
    int id = 0;
    s_DataSetInfo dataSetInfo;
    s_DataSetInfo outputInfo;
    QString folder;
    QString interfaceType;

    // Timing.
    QString name;
    qint32 samplesPerCycle = 1;
    RationalInt secondsPerCycle{1, 1};
    boost::posix_time::ptime referenceTime; // start of the time axis (output cycle 0)
    std::vector<s_File> files;
    qint32 outSamplesPerCycle = 1; // derived
    RationalInt outSecondsPerCycle{1, 1};
    std::vector<s_FileTimingInfo> fileTimingInfo; // one per file, same index

private:
    // updateFileTimingInfo; on failure logs `failureText` at `level` and gives -1.
    int updateOrLog(QtMsgType level, const char* failureText);
};
