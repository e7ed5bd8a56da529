/*
 * Pins down the byte layout of an encoded SegmentBGV1 and the way decoding fails. The helpers
 * build one known record and its bytes. The tests then pass these through encode and decode for a
 * single record, and through segments2bin and bin2segments for a block, which is a 4-byte count
 * followed by the records back to back. Damaged input is derived from a good record, so each
 * failure can be tied to an exact byte position and log message.
 */
#include <brevantcommon/SegmentBGV1.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

namespace {

// The buffer is pre-filled with 0xee so that a byte encode skips shows up in comparisons instead
// of passing as zero. The cursor check ties encodedSize to what encode really writes.
QByteArray encoded(const SegmentBGV1& s)
{
    QByteArray b(s.encodedSize(), '\xee');
    char* cursor = b.data();
    s.encode(cursor);
    EXPECT_EQ(cursor, b.data() + b.size());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    char* c = b.data();
    encodeUint32(c, v);
    return b;
}

// Voltage stays empty, so with one Id and eight FreqDist values the record takes 52 + 8 + 64 = 124
// bytes. The offsets in DecoderFailures depend on this shape.
SegmentBGV1 backgroundRecord(double id)
{
    SegmentBGV1 s;
    s.Id = {id};
    s.Begin = s_Cyple{3, 0.0, 256};
    s.End = s_Cyple{3, 3840.0, 256};
    s.FreqDist = {40, 30, 20, 10, 1, 2, 0, 4};
    return s;
}

} // namespace

TEST(SegmentBGV1, EmptyRecordIsFiftyTwoZeroBytes)
{
    const QByteArray b = encoded(SegmentBGV1());
    EXPECT_EQ(b, QByteArray(52, '\0'));
    SegmentBGV1 back;
    int pos = 0;
    ASSERT_EQ(back.decode(b, pos), 0);
    EXPECT_EQ(pos, 52);
    EXPECT_TRUE(back.Id.empty());
    vx::test::LogCapture log;
    // Decoding succeeds on a record that isValid rejects, so a decode result of 0 says nothing
    // about validity.
    EXPECT_EQ(back.isValid(), -1);
    EXPECT_TRUE(log.contains("Segment without Id", QtWarningMsg));
}

TEST(SegmentBGV1, BlockBytesOfTheExampleAndRoundTrip)
{
    SegmentBGV1 s = backgroundRecord(7.0);
    EXPECT_EQ(s.encodedSize(), 124);
    QByteArray block;
    segments2bin(std::vector<SegmentBGV1>{s}, block);
    ASSERT_EQ(block.size(), 128);
    // Little-endian: count 1, Id length 8 (bytes, not elements), 7.0, then Begin and End as cycle
    // 3, offset 0.0 or 3840.0, and 256 samples per cycle.
    const QByteArray head = QByteArray::fromHex("01000000"
                                                "08000000" "0000000000001c40"
                                                "03000000" "0000000000000000" "00010000"
                                                "03000000" "000000000000ae40" "00010000");
    EXPECT_EQ(block.left(head.size()).toHex(), head.toHex());

    // Offsets below zero or past End must survive unchanged. The second pass reuses block, so
    // segments2bin has to replace its content, not append.
    for (double offset : {-3840.0, 5000.0}) {
        s.Begin.sampleOffset = offset;
        std::vector<SegmentBGV1> back;
        segments2bin(std::vector<SegmentBGV1>{s, backgroundRecord(8.0)}, block);
        ASSERT_EQ(bin2segments(block, back), 0);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].Begin.sampleOffset, offset);
        EXPECT_EQ(back[0].Begin.samplesPerCycle, 256u);
        EXPECT_EQ(back[0].FreqDist, s.FreqDist);
        EXPECT_EQ(back[1].Id, std::vector<double>{8.0});
        EXPECT_EQ(back[1].isValid(), 0);
    }
    // Decoding the two records one after the other ends at the block's end.
    int pos = 4;
    SegmentBGV1 a, b;
    ASSERT_EQ(a.decode(block, pos), 0);
    ASSERT_EQ(b.decode(block, pos), 0);
    EXPECT_EQ(pos, block.size());
}

TEST(SegmentBGV1, BlocksWithoutRecords)
{
    std::vector<SegmentBGV1> out{backgroundRecord(1)};
    EXPECT_EQ(bin2segments(QByteArray(), out), 0);
    EXPECT_TRUE(out.empty());
    // A count of 3 with no bytes behind it yields an empty list, not an error.
    EXPECT_EQ(bin2segments(le32(3), out), 0);
    EXPECT_TRUE(out.empty());
    QByteArray block("x");
    segments2bin(std::vector<SegmentBGV1>(), block);
    EXPECT_TRUE(block.isEmpty());

    vx::test::LogCapture log;
    EXPECT_EQ(bin2segments(le32(1001) + encoded(backgroundRecord(1)), out), -1);
    EXPECT_TRUE(log.contains("invalid segmant count in data block, nSegCount=1001", QtCriticalMsg));
}

TEST(SegmentBGV1, DecoderFailures)
{
    // Offsets of the vector length fields in a record with one Id and eight FreqDist values.
    const QByteArray good = encoded(backgroundRecord(2));
    // Id takes 4 length bytes plus one 8-byte double; Begin and End take 16 bytes each.
    const int voltage = 12 + 32;
    const int freqDist = voltage + 4;
    struct Case
    {
        const char* what;
        QByteArray record;
        QStringList expected;
        QStringList absent;
    };
    // Overwrites four bytes with four in a copy, so all later offsets stay put.
    auto withLength = [&](int at, quint32 len) {
        QByteArray r = good;
        r.replace(at, 4, le32(len));
        return r;
    };
    // Reported positions are those of the length field, or of the scalar that failed. The second
    // case has only 8 bytes behind a length of 12, so it fails without the multiple-of-8 message.
    // 4294967288 is a multiple of 8 but would be -8 as a signed 32-bit value. Cutting at 12 + 6
    // leaves Begin's 4-byte cycle whole and 2 bytes of sampleOffset, hence pos=16.
    const std::vector<Case> cases = {
        {"length 12 with enough bytes behind", withLength(freqDist, 12),
         {"len is not multiple of 8, len-in-block=12", "decode FreqDist failed, pos=" + QString::number(freqDist)}, {}},
        {"length 12 near the end", good.left(freqDist) + le32(12) + QByteArray(8, 0),
         {"decode FreqDist failed, pos=" + QString::number(freqDist)}, {"len is not multiple"}},
        {"length 4294967288", withLength(voltage, 4294967288u),
         {"decode vector failed, pos=" + QString::number(voltage) + ", len-in-block=4294967288",
          "decode Voltage failed"}, {}},
        {"cut inside FreqDist", good.left(freqDist + 4 + 20),
         {"QuillonCommon / decodeSeg => decode FreqDist failed, pos=" + QString::number(freqDist)},
         {"decode vector failed", "decode double failed"}},
        {"cut inside Begin", good.left(12 + 6), {"decode Begin.sampleOffset failed, pos=16"}, {}},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        SegmentBGV1 s;
        int pos = 0;
        EXPECT_EQ(s.decode(c.record, pos), -1) << c.what;
        for (const QString& e : c.expected)
            EXPECT_TRUE(log.contains(e, QtCriticalMsg)) << c.what << "\n" << log.joined().toStdString();
        for (const QString& a : c.absent)
            EXPECT_FALSE(log.contains(a)) << c.what << "\n" << log.joined().toStdString();
        // Holds for each case because the earliest damage lies behind the Id, which ends at byte
        // 12.
        EXPECT_EQ(s.Id, std::vector<double>{2}) << c.what; // fields before the failure stay
        std::vector<SegmentBGV1> list;
        EXPECT_EQ(bin2segments(le32(1) + c.record, list), -1) << c.what;
    }
}
