/*
 * Checks how DataSet places recorded files on a grid of output cycles. Each test builds its own
 * DataSet, feeds it cycle settings and, where needed, files through the setters and addFiles, then
 * reads the results from the public members. Files are described in input cycles plus a sample
 * offset, while timing records hold an output cycle and a sample index inside it. Status 0 means
 * success and -1 refusal; a zero input cycle gives 1. Cycle lengths are rationals, so the expected
 * values are exact.
 */
#include <recordingdataset/DataSet.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

using vx::test::LogCapture;
using R = DataSet::RationalInt;
using boost::posix_time::microseconds;
using boost::posix_time::milliseconds;
using boost::posix_time::seconds;

namespace {

// The path is built from firstCycle alone, so two files with the same first cycle share a path and
// differ only in their numbers.
s_File file(qint64 firstCycle, qint64 numCycles, qint16 sampleOffset = 0)
{
    s_File f;
    f.path = QStringLiteral("/data/rec%1.edf").arg(firstCycle);
    f.firstCycle = firstCycle;
    f.numCycles = numCycles;
    f.sampleOffset = sampleOffset;
    return f;
}

void expectTiming(const s_FileTimingInfo& t, qint64 startCycle, qint32 startSample, qint64 endCycle, qint32 endSample)
{
    EXPECT_EQ(t.startCycle, startCycle);
    EXPECT_EQ(t.startSample, startSample);
    EXPECT_EQ(t.endCycle, endCycle);
    EXPECT_EQ(t.endSample, endSample);
}

} // namespace

TEST(DataSetTest, OutputSamplesPerCycleFollowTheCycleSettings)
{
    // Expected value is samplesPerCycle / seconds * outSeconds. Third row: 2 samples per 1/128 s
    // is 256 Hz, and 1/64 s of that holds 4 samples.
    const struct {
        int samplesPerCycle;
        R seconds;
        R outSeconds;
        int expected;
    } cases[] = {
        {256, R(1, 1), R(1, 2), 128},
        {1, R(1, 256), R(1, 256), 1},
        {2, R(1, 128), R(1, 64), 4},
        {256, R(1, 1), R(2, 1), 512},
    };
    for (const auto& c : cases) {
        DataSet ds;
        EXPECT_EQ(ds.setSamplesPerCycle(c.samplesPerCycle), 0);
        EXPECT_EQ(ds.setSecondsPerCycle(c.seconds), 0);
        // The output cycle is set last because it must hold a whole number of samples at the
        // current rate: 1/256 s holds one sample at 256 Hz but only a fraction of one at 1 Hz.
        EXPECT_EQ(ds.setOutSecondsPerCycle(c.outSeconds), 0);
        EXPECT_EQ(ds.outSamplesPerCycle, c.expected);
    }
}

TEST(DataSetTest, IncompatibleOutputCycleIsRefusedAndKeepsTheTiming)
{
    DataSet ds;
    ds.name = QStringLiteral("Patient");
    ASSERT_EQ(ds.setSamplesPerCycle(250), 0);
    ASSERT_EQ(ds.addFiles({file(2, 3)}), 0);
    const s_FileTimingInfo before = ds.fileTimingInfo.at(0);
    {
        LogCapture log;
        // With 250 samples in a one-second cycle, 1/256 s would hold 250/256 of a sample, which no
        // whole sample count can express.
        EXPECT_EQ(ds.setOutSecondsPerCycle(R(1, 256)), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("DataSet::updateFileTimingInfo(): The sample rate of DataSet 'Patient' is not "
                                                "compatible with a cycle time of 0.00390625 second(s)."),
                                 QtCriticalMsg))
            << log.joined().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("DataSet::setOutSecondsPerCycle: Failed to set outSecondsPerCycle."), QtCriticalMsg));
    }
    EXPECT_EQ(ds.outSecondsPerCycle, R(1, 256)); // the value stays
    EXPECT_EQ(ds.outSamplesPerCycle, 250);
    expectTiming(ds.fileTimingInfo.at(0), before.startCycle, before.startSample, before.endCycle, before.endSample);

    // Files added meanwhile stay, with zero timing records.
    LogCapture log;
    // The refused output cycle is still stored, so the recomputation that addFiles triggers fails
    // as well, although the file itself is acceptable.
    EXPECT_EQ(ds.addFiles({file(7, 1)}), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("DataSet::addFiles: Failed to add files."), QtWarningMsg));
    ASSERT_EQ(ds.files.size(), 2u);
    ASSERT_EQ(ds.fileTimingInfo.size(), 2u);
    expectTiming(ds.fileTimingInfo.at(1), 0, 0, 0, 0);

    // A zero or negative output cycle is refused the same way instead of dividing by zero.
    EXPECT_EQ(ds.setOutSecondsPerCycle(R(0, 1)), -1);
    EXPECT_EQ(ds.setOutSecondsPerCycle(R(-1, 1)), -1);
    EXPECT_EQ(ds.outSamplesPerCycle, 250);
}

TEST(DataSetTest, FileTimingOnTheOutputGrid)
{
    DataSet ds;
    ASSERT_EQ(ds.setSamplesPerCycle(2), 0);
    ASSERT_EQ(ds.setSecondsPerCycle(R(1, 128)), 0);
    ASSERT_EQ(ds.setOutSecondsPerCycle(R(1, 64)), 0);
    ASSERT_EQ(ds.outSamplesPerCycle, 4);
    ASSERT_EQ(ds.addFiles({file(10, 5, 3), file(0, 1), file(0, 0, -3)}), 0);
    ASSERT_EQ(ds.fileTimingInfo.size(), 3u);
    // In samples, the first file starts at 10 * 2 + 3 = 23 and ends 5 * 2 later at 33. With 4
    // samples per output cycle that is cycle 5 sample 3 and cycle 8 sample 1. The third file sits
    // at -3, which rounds down to cycle -1, sample 1.
    expectTiming(ds.fileTimingInfo[0], 5, 3, 8, 1);
    expectTiming(ds.fileTimingInfo[1], 0, 0, 0, 2);
    // A position before the axis start lies in cycle -1; the sample index stays within the cycle.
    expectTiming(ds.fileTimingInfo[2], -1, 1, -1, 1);

    // Changing a setting recomputes every record.
    ASSERT_EQ(ds.setOutSecondsPerCycle(R(1, 128)), 0);
    // The same samples 23 and 33 with 2 samples per output cycle: 11 rest 1 and 16 rest 1.
    expectTiming(ds.fileTimingInfo[0], 11, 1, 16, 1);
}

TEST(DataSetTest, PositionsBeyondThirtyTwoBitsAreExact)
{
    // 100 days at 256 Hz, one sample per input cycle.
    const qint64 first = qint64(100) * 86400 * 256;
    DataSet ds;
    ASSERT_EQ(ds.setSecondsPerCycle(R(1, 256)), 0);
    ASSERT_EQ(ds.setOutSecondsPerCycle(R(1, 2)), 0);
    ASSERT_EQ(ds.outSamplesPerCycle, 128);
    ASSERT_EQ(ds.addFiles({file(first + 5, qint64(3) * 86400 * 256)}), 0);
    // Both the 100 days and the three-day length are multiples of 128 samples, so the extra 5
    // samples show up unchanged as start and end sample.
    expectTiming(ds.fileTimingInfo[0], (first + 5) / 128, 5, (first + 5 + qint64(3) * 86400 * 256) / 128, 5);

    qint64 cycle = 0;
    qint32 sample = 0;
    // Half-second cycles give 17,280,000 cycles in 100 days, and the remaining 250 ms are 64
    // samples at 256 Hz.
    ASSERT_EQ(ds.getCyclePosition(ds.referenceTime + boost::posix_time::hours(24 * 100) + milliseconds(250), cycle, sample), 0);
    EXPECT_EQ(cycle, qint64(100) * 86400 * 2);
    EXPECT_EQ(sample, 64);
}

TEST(DataSetTest, ZeroSecondsPerCycleIsIgnored)
{
    DataSet ds;
    ASSERT_EQ(ds.setSecondsPerCycle(R(1, 4)), 0);
    // Status 1 sets the ignored value apart from a failure (-1): the former 1/4 s stays in force.
    EXPECT_EQ(ds.setSecondsPerCycle(R(0, 1)), 1);
    EXPECT_EQ(ds.secondsPerCycle, R(1, 4));
}

TEST(DataSetTest, RemovingAFileRecomputesTheRest)
{
    DataSet ds;
    ASSERT_EQ(ds.addFiles({file(0, 10), file(10, 10), file(20, 10)}), 0);
    EXPECT_EQ(ds.removeFile(1), 0);
    ASSERT_EQ(ds.files.size(), 2u);
    ASSERT_EQ(ds.fileTimingInfo.size(), 2u);
    EXPECT_EQ(ds.files[1].firstCycle, 20);
    // Record 1 now belongs to the file starting at cycle 20, which moved down one place; files and
    // records must stay parallel by index.
    expectTiming(ds.fileTimingInfo[1], 20, 0, 30, 0);

    // With two files left the valid indices are 0 and 1, so these are the nearest values outside
    // the range.
    for (int bad : {-1, 2}) {
        LogCapture log;
        EXPECT_EQ(ds.removeFile(bad), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("DataSet::removeFile: Failed to remove file."), QtCriticalMsg));
    }
    EXPECT_EQ(ds.files.size(), 2u);
}

TEST(DataSetTest, EmptyDataSetUpdatesWithoutRecords)
{
    DataSet ds;
    EXPECT_EQ(ds.updateFileTimingInfo(), 0);
    EXPECT_TRUE(ds.fileTimingInfo.empty());
    EXPECT_EQ(ds.referenceTime.time_of_day().fractional_seconds(), 0);
}

TEST(DataSetTest, CyclePositionOfATimePoint)
{
    DataSet ds;
    ASSERT_EQ(ds.setSamplesPerCycle(3), 0);
    ASSERT_EQ(ds.setSecondsPerCycle(R(1, 3)), 0); // 9 Hz
    ASSERT_EQ(ds.setOutSecondsPerCycle(R(1, 3)), 0);
    ASSERT_EQ(ds.outSamplesPerCycle, 3);
    // At 9 Hz a time is rounded down to a sample, then split by 3. 500 ms is 4.5, so sample 4,
    // which is cycle 1 sample 1; -100 ms is -0.9, so sample -1, which is cycle -1 sample 2.
    const struct {
        boost::posix_time::time_duration offset;
        qint64 cycle;
        qint32 sample;
    } cases[] = {
        {seconds(0), 0, 0},
        {seconds(1), 3, 0}, // exact: no rounding below the cycle border
        {milliseconds(500), 1, 1},
        {microseconds(333333), 0, 2},
        {milliseconds(-100), -1, 2},
        {seconds(-1), -3, 0},
    };
    for (const auto& c : cases) {
        // No case expects 99, so an output that was never written shows up as a mismatch.
        qint64 cycle = 99;
        qint32 sample = 99;
        ASSERT_EQ(ds.getCyclePosition(ds.referenceTime + c.offset, cycle, sample), 0);
        EXPECT_EQ(cycle, c.cycle) << boost::posix_time::to_simple_string(c.offset);
        EXPECT_EQ(sample, c.sample) << boost::posix_time::to_simple_string(c.offset);
    }

    qint64 cycle = 0;
    qint32 sample = 0;
    LogCapture log;
    EXPECT_EQ(ds.getCyclePosition(boost::posix_time::ptime(boost::posix_time::not_a_date_time), cycle, sample), -1);
    // Written straight to the member, past the setter, so that getCyclePosition itself meets the
    // zero cycle length.
    ds.outSecondsPerCycle = R(0, 1);
    EXPECT_EQ(ds.getCyclePosition(ds.referenceTime, cycle, sample), -1);
}
