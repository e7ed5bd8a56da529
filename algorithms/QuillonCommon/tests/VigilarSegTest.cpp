/*
 * Tests the binary form of segment lists against a stored golden block, against blocks built by
 * hand and by encoding and decoding again. A block is a four-byte segment count followed by the
 * records, and inside a record each text or list has its own four-byte byte count in front. Many
 * tests compare re-encoded bytes instead of fields, so a difference in whatever is encoded shows
 * up. Tests of failing input also check the captured log, because the messages name the field and
 * the byte position where decoding stopped.
 */
#include <quilloncommon/VigilarSeg.h>
#include <quilloncommon/helper.h>
#include <testsupport/LogCapture.h>

#include <QFile>
#include <gtest/gtest.h>
#include <cstring>
#include <malloc.h>

namespace {

// Reads a whole file from the fixture folder. A file that cannot be opened is recorded as a
// failure but does not end the test; the result is then empty, so the comparisons that follow fail
// as well.
QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(QUILLON_FIXTURE_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The two records of segment_block_two.bin.
std::vector<VigilarSeg> goldenSegments()
{
    // The values sit on purpose at the edges of their types: a fractional and a negative sample
    // offset, the largest uint32 as cycle number, both int16 limits and a non-ASCII text. Fields
    // not set here stay empty, so the block also covers zero-length fields. A change here no
    // longer matches the stored file or the offsets the damage tests use.
    VigilarSeg a;
    a.Begin = {5, 1.5, 256};
    a.End = {6, 0.25, 256};
    a.Id = {7.0};
    a.channels = {0.0, 1.0};
    a.Amplitude = {12.5, -3.25};
    a.isSpike = {1.0};
    a.ACNS_MT2 = QStringLiteral("RDA");
    a.ACNS_MOD_FREQ = QStringLiteral("1-2/s");
    a.Orientation = QString::fromUtf8("m\xc3\xbcnster");
    a.PotentialField = {0.1, 0.2, -0.3};
    a.RawEEGofSpike = {-2, 300};
    VigilarSeg b;
    b.Begin = {4294967295u, 0.0, 128};
    b.End = {0, -0.5, 128};
    b.VaziVOZofSpike = {32767, -32768};
    return {a, b};
}

// Compares field by field, so that a failure names the field that differs, which a comparison of
// encoded bytes could not do.
void expectEqual(const VigilarSeg& x, const VigilarSeg& y)
{
    EXPECT_EQ(x.Begin.cycleNum, y.Begin.cycleNum);
    EXPECT_EQ(x.Begin.sampleOffset, y.Begin.sampleOffset);
    EXPECT_EQ(x.End.samplesPerCycle, y.End.samplesPerCycle);
    EXPECT_EQ(x.End.sampleOffset, y.End.sampleOffset);
    EXPECT_EQ(x.Id, y.Id);
    EXPECT_EQ(x.channels, y.channels);
    EXPECT_EQ(x.Amplitude, y.Amplitude);
    EXPECT_EQ(x.isSpike, y.isSpike);
    EXPECT_EQ(x.ACNS_MT1, y.ACNS_MT1);
    EXPECT_EQ(x.ACNS_MT2, y.ACNS_MT2);
    EXPECT_EQ(x.ACNS_MOD_FREQ, y.ACNS_MOD_FREQ);
    EXPECT_EQ(x.Orientation, y.Orientation);
    EXPECT_EQ(x.PotentialField, y.PotentialField);
    EXPECT_EQ(x.PeaktimeOffset, y.PeaktimeOffset);
    EXPECT_EQ(x.RawEEGofSpike, y.RawEEGofSpike);
    EXPECT_EQ(x.VaziVOZofSpike, y.VaziVOZofSpike);
}

// Builds a four-byte count with the library's own encoder, for blocks and fields put together by
// hand.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    char* c = b.data();
    encodeUint32(c, v);
    return b;
}

} // namespace

TEST(VigilarSeg, EncodesGoldenBlockByteForByte)
{
    QByteArray block;
    segments2bin(goldenSegments(), block);
    EXPECT_EQ(block, fixture("segment_block_two.bin"));
    // 148 bytes of an empty record plus 92 of content: 56 for the seven doubles in Id, channels,
    // Amplitude, isSpike and so on up to 72 with all nine counted as lists, hence 48 + 24 for the
    // potential field, 16 for the texts (3 + 5 + 8) and 4 for the two int16 samples.
    EXPECT_EQ(goldenSegments()[0].encodedSize(), 240);
}

TEST(VigilarSeg, DecodesGoldenBlock)
{
    std::vector<VigilarSeg> segs;
    ASSERT_EQ(bin2segments(fixture("segment_block_two.bin"), segs), 0);
    ASSERT_EQ(segs.size(), 2u);
    const auto golden = goldenSegments();
    expectEqual(segs[0], golden[0]);
    expectEqual(segs[1], golden[1]);
    EXPECT_EQ(segs[0].Orientation.toUtf8().size(), 8); // byte count of the UTF-8 form
}

TEST(VigilarSeg, SwapExchangesEveryField)
{
    std::vector<VigilarSeg> golden = goldenSegments();
    // The golden records leave these three fields empty on both sides, where a swap that forgot
    // them would go unnoticed. Filling them in one record makes each show in the encoded bytes.
    golden[1].ACNS_MT1 = QStringLiteral("LPD");
    golden[1].TransMtx = {1, 2, 3, 4};
    golden[1].PeaktimeOffset = {9};
    QByteArray before, after;
    // The expected bytes are encoded in exchanged order before the swap, since the swap changes
    // the records themselves.
    segments2bin({golden[1], golden[0]}, before);
    using std::swap;
    swap(golden[0], golden[1]); // the record's own swap, found by argument lookup
    segments2bin(golden, after);
    EXPECT_EQ(after, before);
}

TEST(VigilarSeg, EmptyRecordSizesAndEmptyBlocks)
{
    EXPECT_EQ(VigilarSeg().encodedSize(), 148);
    QByteArray block;
    segments2bin({VigilarSeg()}, block);
    // Four bytes of segment count plus the 148 of the empty record. With no segments the block has
    // no bytes at all, not even a count of zero.
    EXPECT_EQ(block.size(), 152);
    segments2bin({}, block);
    EXPECT_TRUE(block.isEmpty());

    // The list starts with three records to show that decoding an empty block clears what the
    // caller passed in.
    std::vector<VigilarSeg> segs(3);
    EXPECT_EQ(bin2segments(QByteArray(), segs), 0);
    EXPECT_TRUE(segs.empty());
    EXPECT_EQ(bin2segments(le32(5), segs), 0); // a count alone holds no segments
    EXPECT_TRUE(segs.empty());
}

TEST(VigilarSeg, SelectionWritesOnlyFlaggedSegments)
{
    std::vector<VigilarSeg> segs(3);
    segs[0].Id = {1};
    segs[1].Id = {2};
    segs[2].Id = {3};
    const std::vector<bool> selection{false, true, false};
    QByteArray block;
    segments2bin(segs, block, &selection);
    std::vector<VigilarSeg> back;
    ASSERT_EQ(bin2segments(block, back), 0);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Id, std::vector<double>{2});
    // Selecting nothing gives the same empty block as passing no segments.
    const std::vector<bool> none{false, false, false};
    segments2bin(segs, block, &none);
    EXPECT_TRUE(block.isEmpty());
    const std::vector<bool> shortSelection{true}; // missing flags count as not selected
    segments2bin(segs, block, &shortSelection);
    ASSERT_EQ(bin2segments(block, back), 0);
    EXPECT_EQ(back.size(), 1u);
}

TEST(VigilarSeg, SegmentCountLimit)
{
    QByteArray empty;
    segments2bin({VigilarSeg()}, empty);
    // Skipping the four count bytes leaves one bare encoded record, which can be repeated behind
    // any count.
    const QByteArray record = empty.mid(4);
    // Both blocks really contain as many records as their count says, so 1001 is refused for the
    // count itself and not because data runs out.
    for (quint32 count : {1000u, 1001u}) {
        QByteArray block = le32(count);
        for (quint32 i = 0; i < count; ++i)
            block += record;
        vx::test::LogCapture log;
        std::vector<VigilarSeg> segs;
        if (count == 1000u) {
            EXPECT_EQ(bin2segments(block, segs), 0);
            EXPECT_EQ(segs.size(), 1000u);
        } else {
            EXPECT_EQ(bin2segments(block, segs), -1);
            // The message is matched exactly as it is logged, spelling included; changing the
            // logged text means changing it here too.
            EXPECT_TRUE(log.contains(QStringLiteral("invalid segmant count in data block, nSegCount=1001"),
                                     QtCriticalMsg));
        }
    }
}

TEST(VigilarSeg, WriterBlocksStayWithinTheLimitAndCarryTheRestInOrder)
{
    // Consecutive numbers in Id make the order visible after decoding: the first and last number
    // of a block show which segments it took.
    auto numbered = [](int from, int count) {
        std::vector<VigilarSeg> segs(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            segs[static_cast<size_t>(i)].Id = {static_cast<double>(from + i)};
        return segs;
    };
    // Decodes a block and returns the numbers put in by numbered().
    auto ids = [](const QByteArray& block) {
        std::vector<VigilarSeg> segs;
        EXPECT_EQ(bin2segments(block, segs), 0);
        std::vector<int> out;
        for (const VigilarSeg& s : segs)
            out.push_back(static_cast<int>(s.Id[0]));
        return out;
    };
    vx::test::LogCapture log;
    std::vector<VigilarSeg> outgoing = numbered(1, 1200);
    QByteArray block;
    // The return value is how many segments still wait: 1200 - 1000 = 200. The written ones are
    // removed from outgoing, which then holds 1001 to 1200.
    EXPECT_EQ(writeSegmentBlock(outgoing, block, QStringLiteral("Module w")), 200);
    const std::vector<int> first = ids(block);
    ASSERT_EQ(first.size(), 1000u);
    EXPECT_EQ(first.front(), 1);
    EXPECT_EQ(first.back(), 1000);
    EXPECT_TRUE(log.contains(QStringLiteral("Module w: 1200 segments are due, a block holds at most 1000; 200 wait "
                                            "for the next cycle's block."),
                             QtWarningMsg))
        << log.joined().toStdString();

    // The next cycle: the carried segments go before that cycle's own.
    const std::vector<VigilarSeg> next = numbered(1201, 5);
    // Appending behind the carried segments keeps them in order: 200 left over plus 5 new ones
    // give 205, numbered 1001 to 1205.
    outgoing.insert(outgoing.end(), next.begin(), next.end());
    log.clear();
    EXPECT_EQ(writeSegmentBlock(outgoing, block, QStringLiteral("Module w")), 0);
    const std::vector<int> second = ids(block);
    ASSERT_EQ(second.size(), 205u);
    EXPECT_EQ(second.front(), 1001);
    EXPECT_EQ(second.back(), 1205);
    EXPECT_TRUE(outgoing.empty());
    EXPECT_EQ(log.count(QStringLiteral("wait for the next")), 0);

    EXPECT_EQ(writeSegmentBlock(outgoing, block, QStringLiteral("Module w")), 0);
    EXPECT_TRUE(block.isEmpty()) << "nothing due: an empty block";

    // Segments that begin before the oldest position the next module accepts are dropped.
    outgoing = numbered(1, 3);
    outgoing[0].Begin = s_Cyple{2, 10.0, 100};
    // With 100 samples per cycle, cycle 1 offset 99 lies one sample before the limit at cycle 2
    // offset 0, so segment 2 is dropped. Segments 1 and 3 begin after the limit and are written.
    // The result is 0 because a dropped segment does not count as waiting.
    outgoing[1].Begin = s_Cyple{1, 99.0, 100};
    outgoing[2].Begin = s_Cyple{3, 0.0, 100};
    const s_Cyple oldest{2, 0.0, 100};
    log.clear();
    EXPECT_EQ(writeSegmentBlock(outgoing, block, QStringLiteral("Module w"), &oldest), 0);
    EXPECT_EQ(ids(block), (std::vector<int>{1, 3}));
    EXPECT_TRUE(log.contains(QStringLiteral("Module w: 1 segments waited too long for a block and are dropped"),
                             QtCriticalMsg))
        << log.joined().toStdString();
}

// Damaged blocks: each case patches or cuts the golden block and names the expected messages.
TEST(VigilarSeg, DamagedBlocksFailWithFieldAndPosition)
{
    const QByteArray golden = fixture("segment_block_two.bin");
    struct Case {
        const char* what;
        QByteArray block;
        std::vector<const char*> messages;
        size_t decodedBefore;
    };
    // Offsets in record 1 (at 4): Begin 4..19, End 20..35, Id count at 36.
    QByteArray idNotMultiple = golden;
    idNotMultiple.replace(36, 4, le32(12));
    QByteArray idPastEnd = golden;
    // 0x7ffffff0 is a multiple of 8, so it passes the element size check and has to be refused for
    // its length. Added to the position after the count, 40, it exceeds the largest 32-bit int, so
    // a bounds check that sums the two in int would overflow.
    idPastEnd.replace(36, 4, le32(0x7ffffff0u));
    QByteArray idHuge = golden;
    idHuge.replace(36, 4, le32(0x7ffffffeu));
    // Record 2 starts at 244; its RawEEGofSpike count is the second last field.
    const int rec2 = 4 + 240;
    QByteArray rawOdd = golden;
    // The last two fields of record 2 are its int16 lists. In an empty record each is just a
    // four-byte count, so the first of them sits 8 bytes before offset 148, at 140. Record 2 has
    // content in its very last list alone, which leaves that offset unchanged. A byte count of 3
    // cannot hold whole int16 values.
    rawOdd.replace(rec2 + 148 - 8, 4, le32(3));
    // The cuts follow from the offsets: End.cycleNum takes bytes 20 to 23, so a block of 22 bytes
    // holds half of it, and the reader, the field and the record each log position 20. The same
    // reasoning gives 24 for a cut at 30 and 32 for a cut at 34.
    const std::vector<Case> cases = {
        {"cut inside End.cycleNum of record 1", golden.left(22),
         {"decode uint32 failed, pos=20", "decode End.cycleNum failed, pos=20", "decodeSeg() failed at position 20"}, 0},
        {"cut inside End.sampleOffset", golden.left(30), {"decode End.sampleOffset failed, pos=24"}, 0},
        {"cut inside End.samplesPerCycle", golden.left(34), {"decode End.samplesPerCycle failed, pos=32"}, 0},
        {"Id byte count 12", idNotMultiple, {"len is not multiple of 8, len-in-block=12", "decode Id failed, pos=36"}, 0},
        {"Id runs past the end", idPastEnd, {"decode Id failed, pos=36"}, 0},
        {"Id byte count 0x7FFFFFFE", idHuge, {"decode vector failed, pos=36, len-in-block=2147483646"}, 0},
        {"int16 byte count 3 in record 2", rawOdd, {"len is not multiple of 2, len-in-block=3", "decode RawEEGofSpike failed"}, 1},
        {"record 2 cut short", golden.left(golden.size() - 1), {"decode VaziVOZofSpike failed"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vx::test::LogCapture log;
        std::vector<VigilarSeg> segs;
        EXPECT_EQ(bin2segments(c.block, segs), -1);
        // A failure in record 2 still leaves record 1 in the list, so callers must look at the
        // status and not at the size.
        EXPECT_EQ(segs.size(), c.decodedBefore);
        for (const char* m : c.messages)
            EXPECT_TRUE(log.contains(QLatin1String(m), QtCriticalMsg)) << m << "\n" << log.joined().toStdString();
    }
}

TEST(VigilarSeg, ABlockCutAnywhereKeepsTheWholeRecordsBeforeTheCut)
{
    // Records with lists, texts and excerpts, decoded over records that hold other values.
    std::vector<VigilarSeg> written(2);
    written[0].Begin = {3, 2.5, 104};
    written[0].Id = {1};
    written[0].PotentialField.assign(32, 0.5);
    written[0].ACNS_MT1 = QStringLiteral("PD");
    written[0].RawEEGofSpike.assign(5, std::int16_t(9));
    written[1].Id = {2, 3};
    written[1].Orientation = QStringLiteral("N");
    written[1].VaziVOZofSpike = {4, 5};
    QByteArray block;
    segments2bin(written, block);
    // Record 1 ends here, after the four count bytes. A cut below this offset leaves no whole
    // record; a cut exactly on it leaves one.
    const int firstEnd = 4 + written[0].encodedSize();
    // Starts at 5 because a block that is empty or holds just the count decodes successfully to no
    // segments, while from the fifth byte on an incomplete record is an error.
    for (int cut = 5; cut < block.size(); ++cut) {
        SCOPED_TRACE(cut);
        vx::test::LogCapture log;
        std::vector<VigilarSeg> read(2, written[1]);
        // The held record has 40 excerpt samples where the block has 5, so samples left over from
        // before would show in the re-encoded bytes.
        read[0].RawEEGofSpike.assign(40, std::int16_t(1));
        EXPECT_EQ(bin2segments(block.left(cut), read, true), -1);
        ASSERT_EQ(read.size(), cut < firstEnd ? 0u : 1u);
        if (!read.empty()) {
            QByteArray again, want;
            segments2bin(read, again);
            segments2bin({written[0]}, want);
            EXPECT_EQ(again, want);
        }
        EXPECT_TRUE(log.contains(QLatin1String("decodeSeg() failed at position"), QtCriticalMsg));
    }
}

// Checks the limit of 1000 bytes per text and what happens to the read position: after success it
// stands behind the field, 4 + 1000 = 1004, and after the refused length it is still at the
// field's count.
TEST(VigilarSeg, StringLengthLimitAndEmbeddedZero)
{
    for (int len : {1000, 1001}) {
        QByteArray field = le32(static_cast<quint32>(len)) + QByteArray(len, 'x');
        int pos = 0;
        QString text;
        vx::test::LogCapture log;
        const int rc = VigilarSeg::decodeString(field, pos, text);
        if (len == 1000) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(text.size(), 1000);
            EXPECT_EQ(pos, 1004);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(log.contains(QStringLiteral("decode string failed, pos=0, len-in-block=1001")));
            EXPECT_EQ(pos, 0);
        }
    }
    // The length is given explicitly because a QByteArray made from a plain C string would end at
    // the zero byte. The text stops at that byte and is "a", yet the position moves over all 4 + 3
    // = 7 bytes, as the next field would otherwise be read from the wrong place.
    QByteArray zero = le32(3) + QByteArray("a\0b", 3);
    int pos = 0;
    QString text;
    ASSERT_EQ(VigilarSeg::decodeString(zero, pos, text), 0);
    EXPECT_EQ(text, QStringLiteral("a"));
    EXPECT_EQ(pos, 7);

    vx::test::LogCapture log;
    QByteArray cut = le32(10) + "abc";
    pos = 0;
    EXPECT_EQ(VigilarSeg::decodeString(cut, pos, text), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("decode string failed, pos=0, DataBlock.size()=7, len-in-block=10")));
}

// Four bytes are needed from the position on: at 1 just three of the four remain, and -1 lies
// before the data.
TEST(VigilarSeg, Uint32ReaderRefusesNegativeAndShortPositions)
{
    vx::test::LogCapture log;
    std::uint32_t v = 0;
    int pos = -1;
    EXPECT_EQ(decodeUint32(le32(1), pos, v), -1);
    pos = 1;
    EXPECT_EQ(decodeUint32(le32(1), pos, v), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("decode uint32 failed, pos=1, DataBlock.size()=4")));
    pos = 0;
    // Four different byte values, so that an encoder and a reader that disagree on byte order
    // cannot match.
    EXPECT_EQ(decodeUint32(le32(0x01020304u), pos, v), 0);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(pos, 4);
}

// The cycle difference is multiplied by the left operand's samples per cycle, so exchanging the
// operands does not simply flip the sign: (10 - 9) * 256 - 200 = 56, but (9 - 10) * 128 + 200 =
// 72. In the last line the cycle difference must be taken in a signed or floating type, since in
// uint32 0 - 4294967295 wraps to 1.
TEST(VigilarSeg, SampleDistanceUsesLeftSamplesPerCycle)
{
    const s_Cyple a{10, 0.0, 256};
    const s_Cyple b{9, 200.0, 128};
    EXPECT_DOUBLE_EQ(sampleDistance(a, b), 56.0);
    EXPECT_DOUBLE_EQ(sampleDistance(b, a), 200.0 - 128.0);
    EXPECT_DOUBLE_EQ(sampleDistance(s_Cyple{0, 0, 256}, s_Cyple{4294967295u, 0, 256}), -4294967295.0 * 256);
}

// A text decoded over a field that already holds one: the field ends with the block's text
// whatever it held (the same text is kept, not decoded anew).
TEST(VigilarSeg, TextsDecodedOverHeldTextsAreTheBlocksTexts)
{
    struct Case
    {
        QString held;
        QByteArray bytes;
        QString expected;
    };
    // The pairs are close to equal on purpose: same length with another letter, a held text that
    // is a prefix of the new one or the reverse, and a zero byte in place of the last letter. In
    // the last pair the byte 0xE4 has the same value as the held character's code point but is not
    // valid UTF-8 by itself, so comparing bytes with character codes would wrongly keep the held
    // text.
    const Case cases[] = {
        {QStringLiteral("RDA"), "RDA", QStringLiteral("RDA")},
        {QStringLiteral("RDA"), "RTA", QStringLiteral("RTA")},
        {QStringLiteral("RD"), "RDA", QStringLiteral("RDA")},
        {QStringLiteral("RDA"), "", QString()},
        {QString::fromUtf8("\xc3\xa4x"), "\xc3\xa4", QString::fromUtf8("\xc3\xa4")},
        {QStringLiteral("ab"), QByteArray("a\0", 2), QStringLiteral("a")},
        {QStringLiteral("a\u00e4"), "a\xe4", QString::fromUtf8("a\xe4")},
    };
    for (const Case& c : cases) {
        const QByteArray field = le32(static_cast<quint32>(c.bytes.size())) + c.bytes;
        int pos = 0;
        QString text = c.held;
        ASSERT_EQ(VigilarSeg::decodeString(field, pos, text), 0) << c.bytes.toStdString();
        EXPECT_EQ(text, c.expected) << c.bytes.toStdString();
        EXPECT_EQ(pos, field.size());
    }
}

// Most records carry empty texts. Decoded, an empty text is empty and not null (as a text of
// no bytes always was), and it takes no heap memory: decoding empty texts into fresh records
// leaves the bytes in use where they were, in the whole-record reading and in the field reader.
TEST(VigilarSeg, EmptyTextsAreDecodedWithoutAllocating)
{
    std::vector<VigilarSeg> written(50);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i].Id = {static_cast<double>(i)};
    written[7].Orientation = QString(QChar(0)) + QStringLiteral("x"); // read as empty too
    QByteArray block;
    segments2bin(written, block);
    std::vector<VigilarSeg> read;
    ASSERT_EQ(bin2segments(block, read, true), 0); // the records' vectors get their storage
    // Setting the texts back to null makes the later check meaningful: a text that is not null
    // afterwards was set by the second decoding.
    for (VigilarSeg& r : read)
        r.ACNS_MT1 = r.ACNS_MT2 = r.ACNS_MOD_FREQ = r.Orientation = QString();
    // Created before the measurement, because building the field allocates memory itself.
    const QByteArray emptyField = le32(0);
    QString fieldText;

    // uordblks is glibc's count of allocated heap bytes. Between the two readings there should be
    // nothing but decoding; any allocation added there that stays alive would change the
    // difference.
    const std::size_t before = mallinfo2().uordblks;
    ASSERT_EQ(bin2segments(block, read, true), 0);
    int pos = 0;
    ASSERT_EQ(VigilarSeg::decodeString(emptyField, pos, fieldText), 0);
    const std::size_t after = mallinfo2().uordblks;

    EXPECT_EQ(after, before);
    ASSERT_EQ(read.size(), written.size());
    for (const VigilarSeg& r : read)
        for (const QString* t : {&r.ACNS_MT1, &r.ACNS_MT2, &r.ACNS_MOD_FREQ, &r.Orientation}) {
            EXPECT_TRUE(t->isEmpty());
            EXPECT_FALSE(t->isNull());
        }
    EXPECT_TRUE(fieldText.isEmpty());
    EXPECT_FALSE(fieldText.isNull());
}

// Records decoded over records that hold other contents (as the segment lists reuse them) read
// back as they were written: re-encoded, the same bytes (a text ends at a zero byte); texts
// plain, non-ASCII and with a zero byte, vectors empty, short and long.
TEST(VigilarSeg, RecordsDecodedOverOthersReadBackAsWritten)
{
    std::vector<VigilarSeg> written(3);
    written[0].Begin = {7, 1.5, 104};
    written[0].End = {9, 100.25, 104};
    written[0].Id = {42};
    written[0].Amplitude = {1.0, -2.5, 3e300};
    written[0].ACNS_MT2 = QStringLiteral("RDA");
    written[0].Orientation = QString::fromUtf8("n\xc3\xb6rd");
    written[0].RawEEGofSpike.assign(300, std::int16_t(-7));
    written[1].Id = {43, 44};
    written[1].ACNS_MT1 = QString(QChar(0)) + QStringLiteral("x");
    written[1].PeaktimeOffset.assign(50, 0.125);
    written[2].ACNS_MT2 = QStringLiteral("RTA");
    written[2].VaziVOZofSpike = {1, 2, 3};
    QByteArray block;
    segments2bin(written, block);
    std::vector<VigilarSeg> read(3);
    // Each record is read over the contents of another one, so long lists meet short or empty ones
    // and the reverse. The third already holds the text "RTA" that the block brings, next to 300
    // excerpt samples that must disappear.
    read[0] = written[1];
    read[1] = written[0];
    read[2] = written[0];
    read[2].ACNS_MT2 = QStringLiteral("RTA");
    ASSERT_EQ(bin2segments(block, read, true), 0);
    ASSERT_EQ(read.size(), 3u);
    // Re-encoded: the written bytes, but for the text cut at its zero byte.
    std::vector<VigilarSeg> expected = written;
    expected[1].ACNS_MT1.clear();
    QByteArray again, want;
    segments2bin(read, again);
    segments2bin(expected, want);
    EXPECT_EQ(again, want);
    EXPECT_EQ(read[0].Orientation, written[0].Orientation);
    EXPECT_EQ(read[1].ACNS_MT1, QString()); // the zero byte ends the text
    EXPECT_EQ(read[2].ACNS_MT2, QStringLiteral("RTA"));
}
