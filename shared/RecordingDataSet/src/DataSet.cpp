/*
 * Lays recording files out on a grid of output cycles, using exact integer arithmetic instead of
 * floating point. Changes to the files or cycle settings are stored first, then
 * updateFileTimingInfo recalculates the grid for all files. It works on local copies and takes
 * them over only once every file has passed, so a failure leaves the previous grid in place.
 * getCyclePosition places a point in time on the same grid and uses the samples per output cycle
 * that the last successful update left.
 */
#include <recordingdataset/DataSet.h>

#include <QDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <limits>

namespace {

using Int128 = __int128;

// Typed as Int128 so that products formed with it are calculated in 128 bits.
constexpr Int128 kMicrosecondsPerSecond = 1000000;

// Division rounding toward minus infinity; d > 0.
Int128 floorDiv(Int128 n, Int128 d)
{
    // C++ division cuts toward zero, so a negative quotient with a remainder is one too high: -5 /
    // 4 gives -1, and the correction makes it -2.
    Int128 q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

bool fitsInt64(Int128 v)
{
    return v >= std::numeric_limits<qint64>::min() && v <= std::numeric_limits<qint64>::max();
}

// Output cycle and sample index within it of sample position p, outSpc > 0.
void toCycle(Int128 p, qint32 outSpc, qint64& cycle, qint32& sample)
{
    // Rounding down keeps the sample within 0 to outSpc - 1 even before the reference time: p = -3
    // with 200 samples per cycle gives cycle -1, sample 197.
    const Int128 c = floorDiv(p, outSpc);
    cycle = static_cast<qint64>(c);
    sample = static_cast<qint32>(p - c * outSpc);
}

} // namespace

// The update has already logged the cause; this adds which operation failed. Any level other than
// QtWarningMsg is logged as critical.
int DataSet::updateOrLog(QtMsgType level, const char* failureText)
{
    if (updateFileTimingInfo() == 0)
        return 0;
    if (level == QtWarningMsg)
        qWarning() << failureText;
    else
        qCritical() << failureText;
    return -1;
}

// second_clock counts whole seconds, so the default axis starts on a full second of local time.
DataSet::DataSet()
    : referenceTime(boost::posix_time::second_clock::local_time())
{
}

int DataSet::addFiles(const std::vector<s_File>& newFiles)
{
    files.insert(files.end(), newFiles.begin(), newFiles.end());
    // Keeps one record per file even if the update fails.
    fileTimingInfo.resize(files.size());
    return updateOrLog(QtWarningMsg, "DataSet::addFiles: Failed to add files.");
}

int DataSet::removeFile(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= files.size()) {
        qCritical().noquote() << QStringLiteral("DataSet::removeFile: No file with index %1 (the data set has %2).")
                                     .arg(index)
                                     .arg(files.size());
        qCritical() << "DataSet::removeFile: Failed to remove file.";
        return -1;
    }
    files.erase(files.begin() + index);
    // Erasing the same index keeps the remaining records with their files should the update fail.
    // Both vectors are public and may differ in length, hence the check here and the resize after
    // it.
    if (static_cast<size_t>(index) < fileTimingInfo.size())
        fileTimingInfo.erase(fileTimingInfo.begin() + index);
    fileTimingInfo.resize(files.size());
    return updateOrLog(QtCriticalMsg, "DataSet::removeFile: Failed to remove file.");
}

int DataSet::setSamplesPerCycle(int value)
{
    samplesPerCycle = value;
    return updateOrLog(QtCriticalMsg, "DataSet::setSamplesPerCycle: Failed to set samplesPerCycle.");
}

int DataSet::setSecondsPerCycle(const RationalInt& value)
{
    // The value is a divisor in the rate calculation, so zero is turned away before it replaces
    // the current one.
    if (value.numerator() == 0)
        return 1;
    secondsPerCycle = value;
    return updateOrLog(QtWarningMsg, "DataSet::setSecondsPerCycle: Failed to set secondsPerCycle.");
}

int DataSet::setOutSecondsPerCycle(const RationalInt& value)
{
    outSecondsPerCycle = value;
    return updateOrLog(QtCriticalMsg, "DataSet::setOutSecondsPerCycle: Failed to set outSecondsPerCycle.");
}

int DataSet::updateFileTimingInfo()
{
    // Without a positive samplesPerCycle the current value stays in use and the rate calculation
    // is skipped.
    qint32 outSpc = outSamplesPerCycle;
    if (samplesPerCycle > 0) {
        if (secondsPerCycle.numerator() == 0) {
            qCritical().noquote() << QStringLiteral("DataSet::updateFileTimingInfo(): secondsPerCycle of DataSet '") + name
                    + QStringLiteral("' is zero.");
            return -1;
        }
        // samplesPerCycle * outSecondsPerCycle / secondsPerCycle, exactly.
        Int128 num = Int128(samplesPerCycle) * outSecondsPerCycle.numerator() * secondsPerCycle.denominator();
        // With 200 samples per 1 s and an output cycle of 1/2 s, num is 200 and den is 2, giving
        // 100 samples. An output cycle of 1/3 s makes den 3, and the remainder of 2 refuses it.
        Int128 den = Int128(outSecondsPerCycle.denominator()) * secondsPerCycle.numerator();
        if (den < 0) {
            num = -num;
            den = -den;
        }
        // A whole, positive number of samples per output cycle, or the output grid is unusable.
        if (num % den != 0 || num / den <= 0 || num / den > std::numeric_limits<qint32>::max()) {
            qCritical().noquote() << QStringLiteral("DataSet::updateFileTimingInfo(): The sample rate of DataSet '") + name
                    + QStringLiteral("' is not compatible with a cycle time of ")
                    + QString::number(outSecondsPerCycle.toDouble(), 'g', 6) + QStringLiteral(" second(s).");
            return -1;
        }
        outSpc = static_cast<qint32>(num / den);
    }
    // toCycle divides by this number and needs it positive.
    if (outSpc <= 0) {
        qCritical().noquote() << QStringLiteral("DataSet::updateFileTimingInfo(): DataSet '") + name
                + QStringLiteral("' has no samples per output cycle.");
        return -1;
    }

    // The reference time is output cycle 0, sample 0.
    std::vector<s_FileTimingInfo> timing(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const s_File& f = files[i];
        // With 100 samples per cycle, offset 30, first cycle 2 and length 3, start is 230 and end
        // 530. On a grid of 200 that is cycle 1, sample 30 to cycle 2, sample 130.
        const Int128 start = Int128(f.sampleOffset) + Int128(f.firstCycle) * samplesPerCycle;
        const Int128 end = start + Int128(f.numCycles) * samplesPerCycle;
        if (!fitsInt64(start) || !fitsInt64(end)) {
            qCritical().noquote() << QStringLiteral("DataSet::updateFileTimingInfo(): The position of file '") + f.path
                    + QStringLiteral("' in DataSet '") + name + QStringLiteral("' is out of range.");
            return -1;
        }
        toCycle(start, outSpc, timing[i].startCycle, timing[i].startSample);
        toCycle(end, outSpc, timing[i].endCycle, timing[i].endSample);
    }
    outSamplesPerCycle = outSpc;
    fileTimingInfo = std::move(timing);
    return 0;
}

int DataSet::getCyclePosition(const boost::posix_time::ptime& t, qint64& cycle, qint32& sample) const
{
    if (outSecondsPerCycle.numerator() <= 0 || outSecondsPerCycle.denominator() <= 0 || outSamplesPerCycle <= 0) {
        qCritical().noquote() << QStringLiteral("DataSet::getCyclePosition: Invalid output cycle of DataSet '") + name
                + QStringLiteral("'.");
        return -1;
    }
    // Special values such as not_a_date_time have no usable distance in microseconds.
    if (t.is_special() || referenceTime.is_special()) {
        qCritical().noquote() << QStringLiteral("DataSet::getCyclePosition: Invalid time point for DataSet '") + name
                + QStringLiteral("'.");
        return -1;
    }
    // T / r = d * den / (1e6 * num), with d the microseconds since the reference time.
    const Int128 d = (t - referenceTime).total_microseconds();
    // For a time 0.25 s before the reference, with 1 s cycles of 200 samples, n is -250000 and m
    // is 1000000. The cycle becomes -1, the remainder 750000 and the sample 150.
    const Int128 n = d * outSecondsPerCycle.denominator();
    const Int128 m = kMicrosecondsPerSecond * outSecondsPerCycle.numerator();
    const Int128 c = floorDiv(n, m);
    if (!fitsInt64(c)) {
        qCritical().noquote() << QStringLiteral("DataSet::getCyclePosition: Time point out of range for DataSet '") + name
                + QStringLiteral("'.");
        return -1;
    }
    // The results are written only after all checks, so a failed call leaves the caller's
    // variables untouched.
    cycle = static_cast<qint64>(c);
    sample = static_cast<qint32>(floorDiv((n - c * m) * outSamplesPerCycle, m));
    return 0;
}
