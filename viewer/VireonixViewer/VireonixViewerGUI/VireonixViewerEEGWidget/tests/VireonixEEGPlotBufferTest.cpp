/*
 * Checks how the plot buffer sizes its rows, stores samples and derives times, scaled values and
 * curve positions from them. A buffer needs its sampling rate and then initializeData() before it
 * can be filled; the fill helper sets the counts and calls fillData(). Samples arrive as a matrix
 * with one row per sample and one column per channel, and are kept negated, one array per channel.
 * The generated samples encode their own row and column, so a value in the wrong place shows up in
 * the comparisons.
 */
#include <vireonixviewereegwidget/VireonixEEGPlotBuffer.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

namespace {

// Sample r of channel c is value + r + 1000 * c, for example 12.5 + 3 + 1000 = 1015.5 for row 3,
// column 1.
ublas_matrix_fc block(int rows, int cols, float value = 0.0f)
{
    ublas_matrix_fc m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = value + r + 1000.0f * c;
    return m;
}

// The counts must match the matrix before fillData() is called, so they are taken from its
// dimensions here.
bool fill(VireonixEEGPlotBuffer& b, const ublas_matrix_fc& m)
{
    b.sampleCount = static_cast<int>(m.size1());
    b.channelCount = static_cast<int>(m.size2());
    return b.fillData(0, m);
}

} // namespace

TEST(VireonixEEGPlotBuffer, InitializeDataRefusesCountsOutOfRange)
{
    struct Case { int samples; int channels; const char* message; };
    const Case cases[] = {
        {0, 10, "maxSamplesThatCanBeShowed seems to be invalid. maxSamplesThatCanBeShowed = 0"},
        {16777216, 10, "maxSamplesThatCanBeShowed seems to be invalid. maxSamplesThatCanBeShowed = 16777216"},
        {1000, 65536, "maxChannelsThatCanBeShowed seems to be invalid. maxChannelsThatCanBeShowed = 65536"},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        VireonixEEGPlotBuffer b;
        b.samplingRate = 250;
        EXPECT_FALSE(b.initializeData(c.samples, c.channels));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message), QtCriticalMsg)) << log.joined().toStdString();
    }
}

TEST(VireonixEEGPlotBuffer, InitialTimeValuesAndZeroRows)
{
    VireonixEEGPlotBuffer b;
    b.samplingRate = 250;
    ASSERT_TRUE(b.initializeData(1000, 10));
    // Entry k holds (k + 1) / 250 seconds: the first sample is at 0.004 s, not 0, and entry 999 is
    // at 1000 / 250 = 4 s.
    EXPECT_DOUBLE_EQ(b.timeValues[0], 0.004);
    EXPECT_DOUBLE_EQ(b.timeValues[1], 0.008);
    EXPECT_DOUBLE_EQ(b.timeValues[999], 4.0);
    for (int c = 0; c < 10; ++c)
        for (int k = 0; k < 1000; ++k) {
            ASSERT_EQ(b.dataRows[c][k], 0.0);
            ASSERT_EQ(b.curveRows[c][k], 0.0);
        }
    EXPECT_DOUBLE_EQ(b.timeValueAt(-1), 0.0);
}

TEST(VireonixEEGPlotBuffer, StoresNegatedSamplesAndRewritesTimes)
{
    VireonixEEGPlotBuffer b;
    b.samplingRate = 250;
    ASSERT_TRUE(b.initializeData(1000, 10));
    const double* rowBefore = b.dataRows[0].get();
    b.timeOffset = 0.25;
    ublas_matrix_fc m = block(500, 2, 12.5f);
    ASSERT_TRUE(fill(b, m));
    EXPECT_EQ(b.dataRows[0].get(), rowBefore); // no reallocation
    EXPECT_EQ(b.getSampleCapacity(), 1000);
    EXPECT_DOUBLE_EQ(b.dataRows[0][0], -12.5);
    EXPECT_DOUBLE_EQ(b.dataRows[1][3], -(12.5 + 3 + 1000));
    // Only 500 samples were written, so the row is still zero from here on.
    EXPECT_DOUBLE_EQ(b.dataRows[0][500], 0.0);
    // The offset is added to each time: 0.004 + 0.25 at the start and 4.0 + 0.25 at the end, which
    // lies beyond the filled samples.
    EXPECT_DOUBLE_EQ(b.timeValues[0], 0.254);
    EXPECT_DOUBLE_EQ(b.timeValues[999], 4.25);
    EXPECT_TRUE(b.checkBuffer());
}

TEST(VireonixEEGPlotBuffer, CapacityGrowsForLongPagesAndReturns)
{
    VireonixEEGPlotBuffer b;
    b.samplingRate = 250;
    ASSERT_TRUE(b.initializeData(1000, 10));
    ASSERT_TRUE(fill(b, block(1000, 2)));
    // A page as long as the capacity already triggers growth, to the sample count plus 10: 1000
    // gives 1010 and 2500 gives 2510.
    EXPECT_EQ(b.getSampleCapacity(), 1010);
    EXPECT_EQ(b.getChannelCapacity(), 10);
    EXPECT_EQ(b.sampleCount, 1000);
    EXPECT_EQ(b.channelCount, 2);
    EXPECT_DOUBLE_EQ(b.dataRows[1][999], -(999.0 + 1000.0));
    ASSERT_TRUE(fill(b, block(2500, 2)));
    EXPECT_EQ(b.getSampleCapacity(), 2510);
    // Taken after the growth, since growing may move the rows. The shorter page that follows must
    // neither shrink nor move them; only resizeBuffer() returns to the initial 1000.
    const double* row = b.dataRows[0].get();
    ASSERT_TRUE(fill(b, block(500, 2)));
    EXPECT_EQ(b.getSampleCapacity(), 2510);
    EXPECT_EQ(b.dataRows[0].get(), row);
    ASSERT_TRUE(b.resizeBuffer(500, 2));
    EXPECT_EQ(b.getSampleCapacity(), 1000);
    EXPECT_EQ(b.getChannelCapacity(), 10);
}

TEST(VireonixEEGPlotBuffer, TenChannelsAreStoredMoreAreRefused)
{
    VireonixEEGPlotBuffer b;
    b.samplingRate = 250;
    ASSERT_TRUE(b.initializeData(1000, 10));
    ASSERT_TRUE(fill(b, block(100, 10, 1.0f)));
    // Ten channels fill the channel capacity exactly and are accepted, unlike samples, where an
    // exact fit makes the buffer grow.
    EXPECT_DOUBLE_EQ(b.dataRows[9][0], -(1.0 + 9000.0));
    vx::test::LogCapture log;
    EXPECT_FALSE(fill(b, block(100, 11)));
    EXPECT_TRUE(log.contains(QStringLiteral("exceeds the channel capacity"), QtCriticalMsg));
    // A start position that would run past the rows is refused too.
    b.sampleCount = 100;
    b.channelCount = 2;
    // 950 + 100 = 1050 samples would not fit into rows of 1000.
    EXPECT_FALSE(b.fillData(950, block(100, 2)));
}

TEST(VireonixEEGPlotBuffer, ScaleFactorsAfterReallocationAndTwice)
{
    // 500 samples fit the initial rows, while 1000 make them grow, so scaling is checked with and
    // without a reallocation.
    for (int samples : {500, 1000}) {
        VireonixEEGPlotBuffer b;
        b.samplingRate = 250;
        ASSERT_TRUE(b.initializeData(1000, 10));
        ublas_matrix_fc m = block(samples, 2, 10.0f);
        b.setScaleFactors({1.0, 1.0});
        ASSERT_TRUE(fill(b, m));
        b.applyScaleFactors({2.0, 0.5});
        EXPECT_DOUBLE_EQ(b.dataRows[0][4], -(10.0 + 4) * 2.0) << samples;
        EXPECT_DOUBLE_EQ(b.dataRows[1][4], -(10.0 + 4 + 1000) * 0.5) << samples;
        // Factors are absolute, not cumulative: sample 4 of channel 0 goes from -14 to -28 and
        // must stay there on the second call, not become -56.
        b.applyScaleFactors({2.0, 0.5});
        EXPECT_NEAR(b.dataRows[0][4], -(10.0 + 4) * 2.0, 1e-9);
        EXPECT_EQ(b.targetScaleFactors, (std::vector<double>{2.0, 0.5}));
    }
}

TEST(VireonixEEGPlotBuffer, CurveBaselinesFromTheTop)
{
    VireonixEEGPlotBuffer b;
    b.samplingRate = 250;
    ASSERT_TRUE(b.initializeData(1000, 10));
    ASSERT_TRUE(fill(b, block(5, 2, 1.0f)));
    b.updateCurveData(10.0, 5, {0, 0});
    // With two channels 10 apart, channel 0 has its baseline at 20 and channel 1 at 10. Sample 2
    // of channel 0 is stored as -3 and so lands at 17.
    EXPECT_DOUBLE_EQ(b.curveRows[0][2], -3.0 + 20.0);
    EXPECT_DOUBLE_EQ(b.curveRows[1][2], -1003.0 + 10.0);
    b.updateCurveData(10.0, 5, {1, 0}); // the bottom channel in the second group
    // The group list runs from the bottom channel upwards, so its first entry belongs to channel
    // 1, which moves down by 1.
    EXPECT_DOUBLE_EQ(b.curveRows[1][2], -1003.0 + 10.0 - 1.0);
}

TEST(VireonixEEGPlotBuffer, CheckBufferOnAnUninitialisedBuffer)
{
    vx::test::LogCapture log;
    VireonixEEGPlotBuffer b;
    EXPECT_FALSE(b.checkBuffer());
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGPlotBuffer::checkBuffer() - Buffer is invalid. Returned false."),
                             QtCriticalMsg));
}
