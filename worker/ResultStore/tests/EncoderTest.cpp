/*
 * Checks the two byte encoders of the result store against tables of inputs and expected outputs,
 * without a database. Amplitudes go straight into aeegCode and are compared as integers.
 * Background epochs are built by epoch, encoded into 20-byte records and compared as hex text with
 * the records that runs spells out.
 */
#include <resultstore/VireonixResultDBManager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(AEEGCode, AmplitudesMapOntoTheSixteenBitRange)
{
    // Up to 10 the code is linear and above it logarithmic, on one scale where 30 is 65535: 7.5
    // gives 7.5 / 30 * 65535 = 16383.75, cut to 16383, and 100 gives 10 * log10(100) / 30 * 65535
    // = 43690.
    const struct
    {
        double amplitude;
        int code;
    } cases[] = {{7.5, 16383},   {10, 21845},  {100, 43690},       {1000, 65535}, {1e9, 65535}, {0, 0},
                 {-3, 0},        {3, 6553},    {10.0001, 21845},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 65535}, {-std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VireonixResultDBManager::aeegCode(c.amplitude), c.code) << c.amplitude;
}

namespace {

s_BGEEGMarker epoch(float p1, float p2, float p3, float p4, std::int16_t s1 = 0, std::int16_t s2 = 0,
                    std::int16_t s3 = 0, std::int16_t s4 = 0)
{
    s_BGEEGMarker m;
    const float shares[4] = {p1, p2, p3, p4};
    const std::int16_t classes[4] = {s1, s2, s3, s4};
    for (int i = 0; i < 4; ++i) {
        m.bandShares[i] = shares[i];
        m.bandClasses[i] = classes[i];
    }
    return m;
}

// The record as runs of (count, byte value).
QByteArray runs(std::initializer_list<std::pair<int, int>> parts)
{
    QByteArray out;
    for (const auto& part : parts)
        out.append(QByteArray(part.first, static_cast<char>(part.second)));
    return out;
}

} // namespace

TEST(BackgroundRecord, StackedBarsOfFivePercentCells)
{
    // A cell holds 5 * band + class + 1, the band counted from 0, and a positive share takes its
    // cells rounded up until 20 are filled. In "rounded up" the shares 12, 13 and 37 take 3, 3 and
    // 8 cells, which leaves 6 for the last band.
    const struct
    {
        const char* name;
        s_BGEEGMarker in;
        QByteArray out;
    } cases[] = {
        {"no data", epoch(0, 0, 0, 0, 3, 3, 3, 3), QByteArray(20, '\0')},
        {"band 1 only", epoch(100, 0, 0, 0, 2), runs({{20, 3}})},
        {"two halves", epoch(50, 50, 0, 0, 1, 2), runs({{10, 2}, {10, 8}})},
        {"rounded up", epoch(12, 13, 37, 38), runs({{3, 1}, {3, 6}, {8, 11}, {6, 16}})},
        {"five each", epoch(5, 5, 5, 85, 4, 4, 4, 4), runs({{1, 5}, {1, 10}, {1, 15}, {17, 20}})},
        {"band 4 only", epoch(0, 0, 0, 100, 0, 0, 0, 1), runs({{20, 17}})},
        {"5.1 takes two cells", epoch(5.1f, 0, 0, 94.9f), runs({{2, 1}, {18, 16}})},
        {"sub-codes wrap at 8 bits", epoch(100, 0, 0, 0, 255), runs({{20, 0}})},
        {"overflow keeps the first 20 cells", epoch(33, 33, 33, 1), runs({{7, 1}, {7, 6}, {6, 11}})},
        {"negative share gets no cell", epoch(-10, 50, 0, 0), runs({{10, 6}, {10, 16}})},
        {"huge share ends", epoch(1e30f, 0, 0, 0), runs({{20, 1}})},
    };
    for (const auto& c : cases) {
        const QByteArray record = VireonixResultDBManager::backgroundRecord(c.in);
        EXPECT_EQ(record.toHex(), c.out.toHex()) << c.name;
    }
}
