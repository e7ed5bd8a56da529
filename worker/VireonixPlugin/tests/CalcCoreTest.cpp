// The calculation core's result extraction, begin times, cycle lengths and configuration
// parsing, in the test process.
#include <vireonixplugin/TimeText.h>
#include <vireonixplugin/VireonixCalcCore.h>
#include <vireonixplugin/VireonixPlugin.h>

#include <brevantcommon/SegmentBGV1.h>
#include <pluginbase/PluginXMLParserBase.h>
#include <quilloncommon/SegmentBlock.h>
#include <quilloncommon/VigilarSeg.h>
#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

namespace {

// One segment with a single Id entry and the given term. With the 1/2 second per cycle that Core
// sets, Begin is cycle 2, thus 1 s after the begin time. End is cycle 4 plus 52 of 104 samples,
// half a cycle, thus 2 + 0.25 = 2.25 s.
VigilarSeg acns(const QString& term, int id = 1)
{
    VigilarSeg s;
    s.Id = {double(id)};
    s.Begin = s_Cyple{2, 0.0, 104};
    s.End = s_Cyple{4, 52.0, 104};
    s.ACNS_MT2 = term;
    return s;
}

// The blocks back to back with their lengths, as a binary output stream hands them out.
struct Stream
{
    // Bytes and lengths belong together: lengths[i] is the only mark of where block i ends. Take
    // the raw pointers for a decode call after the last add(), since appending may move both
    // buffers.
    QByteArray bytes;
    std::vector<int> lengths;
    void add(const QByteArray& block)
    {
        bytes += block;
        lengths.push_back(block.size());
    }
    int count() const { return int(lengths.size()); }
};

// Serialises the segments into a fresh array. The tests below rely on the segment count standing
// at the front of the block, low byte first.
QByteArray block(const std::vector<VigilarSeg>& segments)
{
    QByteArray b;
    segments2bin(segments, b);
    return b;
}

// A core built without a worker process, so that its decoding methods can be called directly.
struct Core
{
    Core()
    {
        config.beginTime = QStringLiteral("2024-01-01T10:00:00");
        config.samplingRate = Rational::Rational<int>(256, 1);
        core = std::make_unique<VireonixCalcCore>(QString(), &config);
        // Set by hand here, as no configuration is parsed: the times expected below all assume
        // cycles of half a second.
        core->secondsPerCycle = Rational::Rational<int>(1, 2);
    }
    // Declared before core, so it is destroyed after it: the core is constructed with a pointer to
    // this object.
    PluginXMLParserBase config;
    std::unique_ptr<VireonixCalcCore> core;
};

pt::ptime at(const char* text)
{
    return pt::time_from_string(text);
}

} // namespace

TEST(CalcCoreResults, PositionsBecomeTimesFromTheReferenceTime)
{
    Core c;
    // A position is a cycle number plus an offset in samples, with the samples per cycle as the
    // third argument. Cycle 4 gives 2 s, and 64 of 256 samples are a quarter of a cycle, 0.125 s.
    // A negative offset reaches back before the reference time.
    EXPECT_EQ(c.core->positionToTime(4, 64.0, 256), at("2024-01-01 10:00:02.125"));
    EXPECT_EQ(c.core->positionToTime(0, -64.0, 256), at("2024-01-01 09:59:59.875"));
    // Without a reference time the result is not a time either, so callers can test for it instead
    // of getting a wrong date.
    c.core->referenceTime = pt::ptime(pt::not_a_date_time);
    EXPECT_TRUE(c.core->positionToTime(4, 0.0, 256).is_not_a_date_time());
}

TEST(CalcCoreResults, PatternMarkersTheirTypesAndSkippedIds)
{
    Core c;
    Stream s;
    // The terms are matched regardless of case, but the marker keeps the spelling it came with, as
    // "rta" shows. An unknown term such as "xyz" still makes a marker, with an empty type name.
    s.add(block({acns("rta"), acns("RDA"), acns("RAA"), acns("xyz"), acns("RDA+S")}));
    const vigilarMarkerMap m = c.core->decodeACNSMarkers(s.count(), s.bytes.constData(), s.lengths.data());
    // Five segments use up ids 0 to 4, and four markers remain because id 1 is left out.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m.at(0).markerTypeName, "Pattern-Rhythmic-Theta");
    EXPECT_EQ(m.at(0).patternTerm, "rta");
    EXPECT_EQ(m.count(1), 0u) << "RDA makes no marker but takes its id";
    EXPECT_EQ(m.at(2).markerTypeName, "Pattern-Rhythmic-Alpha");
    EXPECT_EQ(m.at(3).markerTypeName, "");
    EXPECT_EQ(m.at(3).patternTerm, "xyz");
    EXPECT_EQ(m.at(4).markerTypeName, "Pattern-Rhythmic-Delta-SW");
    EXPECT_EQ(m.at(0).beginTime, at("2024-01-01 10:00:01"));
    EXPECT_EQ(m.at(0).endTime, at("2024-01-01 10:00:02.25"));
}

TEST(CalcCoreResults, DamagedBlocksAreSkippedWholeAndTheOthersStillCount)
{
    Core c;
    vx::test::LogCapture log;
    Stream s;
    s.add(QByteArray("\0\0\0\0", 4));                          // no segments
    QByteArray tooMany = block({acns("RTA")});
    // The count is read low byte first: 0xE9 + 0x03 * 256 = 233 + 768 = 1001, while the block
    // holds a single segment.
    tooMany[0] = char(0xE9);                                    // 1001
    tooMany[1] = char(0x03);
    s.add(tooMany);
    // The first segment is still complete here, yet it must not appear in the result: a block that
    // fails part way gives no markers at all.
    QByteArray cut = block({acns("RTA"), acns("RTA")});
    cut.chop(10);                                               // second segment damaged
    s.add(cut);
    // This block itself is intact, so only the segment without Id drops out and the RAA segment
    // after it is kept.
    VigilarSeg noId = acns("RTA");
    noId.Id.clear();
    s.add(block({noId, acns("RAA")}));
    const vigilarMarkerMap m = c.core->decodeACNSMarkers(s.count(), s.bytes.constData(), s.lengths.data());
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->second.markerTypeName, "Pattern-Rhythmic-Alpha");
    // Id 0 also shows that the three rejected blocks before it used up no ids.
    EXPECT_EQ(m.begin()->first, 0) << "a segment without Id takes no id";
    EXPECT_TRUE(log.contains("invalid segmant count in data block, nSegCount=1001")) << log.joined().toStdString();
}

TEST(CalcCoreResults, SeizureAndBackgroundRecordsShareTheCounter)
{
    Core c;
    Stream seizure;
    seizure.add(block({acns(""), acns("")}));
    const vigilarSeizureMap sm = c.core->decodeSeizureMarkers(seizure.count(), seizure.bytes.constData(),
                                                              seizure.lengths.data(), true);
    ASSERT_EQ(sm.size(), 2u);
    EXPECT_EQ(sm.at(1).markerTypeName, "Seizure-Vireonix");
    // Decoding the same bytes again makes new records: the first call took ids 0 and 1, this one
    // takes 2 and 3. The last argument decides the type name, "unknown" when it is false.
    EXPECT_EQ(c.core->decodeSeizureMarkers(seizure.count(), seizure.bytes.constData(), seizure.lengths.data(), false)
                  .at(2)
                  .markerTypeName,
              "unknown");

    SegmentBGV1 bg;
    bg.Id = {7};
    bg.Begin = s_Cyple{0, 0.0, 128};
    bg.End = s_Cyple{30, 0.0, 128};
    // The first four values are the band shares, and the band classes follow. Only two of the four
    // classes are given, to show what happens to the rest.
    bg.FreqDist = {10.0, 20.0, 30.0, 40.0, 2.9, -1.7};
    std::vector<SegmentBGV1> rows{bg};
    QByteArray b;
    segments2bin(rows, b);
    Stream s;
    s.add(b);
    const vigilarBGEEGMap m = c.core->decodeBGEEGMarkers(s.count(), s.bytes.constData(), s.lengths.data());
    ASSERT_EQ(m.size(), 1u);
    // The key is the shared counter, now at 4 after two calls with two seizure records each, and
    // not the segment's own Id of 7.
    const s_BGEEGMarker& r = m.at(4);
    EXPECT_FLOAT_EQ(r.bandShares[3], 40.f);
    // Classes are cut towards zero, not rounded: 2.9 becomes 2 and -1.7 becomes -1. Classes absent
    // from the input read as 0.
    EXPECT_EQ(r.bandClasses[0], 2);
    EXPECT_EQ(r.bandClasses[1], -1);
    EXPECT_EQ(r.bandClasses[2], 0);
    EXPECT_EQ(r.bandClasses[3], 0);
    // Cycle 30 at half a second per cycle is 15 s.
    EXPECT_EQ(r.endTime, at("2024-01-01 10:00:15"));
}

TEST(CalcCoreResults, AEEGStartUpSkipCountsDownOverBlocks)
{
    Core c;
    // Counted in rows, not in values, and spread over calls: 10 falls to 6, then 2, then 0.
    c.core->aEEGSamplesToSkip = 10;
    c.core->outConfAEEG.channelNames = {{0, "A"}, {1, "B"}};
    // Stored column by column: the lower values of all rows come first, then the upper ones.
    const float data[8] = {1, 2, 3, 4, 11, 12, 13, 14}; // 4 rows, column 0 lower, column 1 upper
    std::vector<size_t> rows;
    for (int i = 0; i < 4; ++i) {
        s_AEEGMarker m;
        // A block swallowed whole by the skip returns false and is noted as 0 rows.
        rows.push_back(c.core->aeegBlock(data, 4, 2, m) ? m.values.size1() : 0);
        if (i == 2) {
            // The third block still loses its first two rows, so output row 0 is input row 2 (3
            // and 13) and output row 1 is input row 3 (4 and 14).
            EXPECT_DOUBLE_EQ(m.values(0, 0), 3.0);
            EXPECT_DOUBLE_EQ(m.values(1, 1), 14.0);
            EXPECT_EQ(m.values.size2(), 2u);
        }
    }
    EXPECT_EQ(rows, (std::vector<size_t>{0, 0, 2, 4}));
    // At least two columns even when the configuration names fewer traces.
    c.core->outConfAEEG.channelNames = {{0, "A"}};
    s_AEEGMarker m;
    // The skip is used up by now, so this block comes through at once.
    ASSERT_TRUE(c.core->aeegBlock(data, 4, 2, m));
    EXPECT_EQ(m.values.size2(), 2u);
}

TEST(CalcCoreConfig, ParameterBlocksAndTheAEEGConfiguration)
{
    Core c;
    double delay = 0, length = 0, sps = 0;
    QString labels, unused;
    // A value that is not a number does not fail the parse: the result is still 0 and the length
    // reads 0.
    EXPECT_EQ(c.core->parseParamBlock("<ParameterBlock><maxSegmentDelay Value=\"12.2\"/><maxSegmentLength Value=\"x\"/>"
                                      "<Electrode Label=\"A\"/><Electrode Label=\"B\"/><samplesPerSecond Value=\"256\"/>"
                                      "</ParameterBlock>",
                                      delay, length, labels, unused, sps),
              0);
    EXPECT_DOUBLE_EQ(delay, 12.2);
    EXPECT_DOUBLE_EQ(length, 0.0);
    // Each label is followed by a comma, the last one included.
    EXPECT_EQ(labels, "A,B,");
    EXPECT_DOUBLE_EQ(sps, 256.0);
    // XML that breaks off is an error, unlike an unreadable value within a complete block.
    EXPECT_EQ(c.core->parseParamBlock("<ParameterBlock><maxSegmentDelay", delay, length, labels, unused, sps), -1);

    struct Case
    {
        const char* xml;
        int result;
    };
    // A zero or non-numeric denominator is rejected, while a missing one is accepted.
    const Case cases[] = {
        {"<C><SamplesPerSecond num=\"512\" den=\"2\"/><Channel Pos=\"A_min\"/><Channel Pos=\"A_max\"/></C>", 0},
        {"<C><SamplesPerSecond num=\"512\" den=\"0\"/></C>", -1},
        {"<C><EffectiveDelay num=\"1\" den=\"x\"/></C>", -1},
        {"<C><SamplesPerSecond num=\"2\"/></C>", 0},
    };
    for (const Case& k : cases) {
        vx::test::LogCapture log;
        s_OutputConfig out;
        EXPECT_EQ(parseAEEGOutputConfig(QString::fromLatin1(k.xml), out), k.result) << k.xml;
        if (k.result < 0) {
            EXPECT_TRUE(log.contains("undefinedError: PluginXMLParser::parseOutputConfigAEEG")) << k.xml;
        }
    }
    s_OutputConfig out;
    ASSERT_EQ(parseAEEGOutputConfig(QString::fromLatin1(cases[0].xml), out), 0);
    // The fraction is reduced: 512/2 is held as 256/1.
    EXPECT_EQ(out.samplesPerSecond.numerator(), 256);
    EXPECT_EQ(out.samplesPerSecond.denominator(), 1);
    EXPECT_EQ(out.channelNames.at(0), "A");
}

TEST(CalcCoreConfig, CycleLengthIsTheWholeNumberOfSamplesNearestHalfASecond)
{
    // At 207 Hz half a second is 103.5 samples, taken up to 104, so a cycle lasts 104/207 s. At
    // 26500/128 Hz it is 103.52 samples, again 104, and 104 * 128 / 26500 reduces to 3328/6625.
    // Even rates give exactly 1/2.
    const std::pair<Rational::Rational<int>, std::pair<int, int>> cases[] = {
        {{207, 1}, {104, 207}}, {{256, 1}, {1, 2}}, {{250, 1}, {1, 2}}, {{255, 1}, {128, 255}}, {{26500, 128}, {3328, 6625}}};
    for (const auto& [rate, expected] : cases) {
        const auto spc = VireonixPlugin::cycleLength(rate);
        EXPECT_EQ(spc.numerator(), expected.first) << rate.numerator() << "/" << rate.denominator();
        EXPECT_EQ(spc.denominator(), expected.second);
    }
}

TEST(CalcCoreConfig, BeginTimeTexts)
{
    EXPECT_EQ(vireonix::parseBeginTime("2024-01-01T12:00:00"), at("2024-01-01 12:00:00"));
    EXPECT_EQ(vireonix::parseBeginTime("2024-01-01 12:00:00.25"), at("2024-01-01 12:00:00.25"));
    // An hour or day that does not exist, another date order, an empty text and a time without
    // seconds all give not_a_date_time rather than an exception or a guess.
    for (const char* bad : {"2024-01-01 25:00:00", "2024-02-30 12:00:00", "14.03.2026 22:00", "", "2024-01-01 12:00"})
        EXPECT_TRUE(vireonix::parseBeginTime(QString::fromLatin1(bad)).is_not_a_date_time()) << bad;
    EXPECT_EQ(vireonix::timeText(at("2024-01-01 12:00:00.125")), "2024-01-01 12:00:00.125000");
    EXPECT_DOUBLE_EQ(vireonix::secondsBetween(at("2024-01-01 12:00:00"), at("2024-01-01 12:00:02.5")), 2.5);
}

// Blocks read ahead that arrive after a failure are not calculated: after the core's own
// failure (here: no processor) and after one the worker reported, a block is neither counted,
// acknowledged nor failed again.
TEST(CalcCoreBlocks, BlocksAfterAFailureAreNotCalculated)
{
    vx::test::LogCapture log;
    for (const bool workerFailed : {false, true}) {
        Core c;
        QSignalSpy errors(c.core.get(), SIGNAL(sig_SendError(QString)));
        QSignalSpy acks(c.core.get(), SIGNAL(sig_SendAcknowledge(QString)));
        QSignalSpy ranges(c.core.get(), SIGNAL(sig_currentlyCalculatedRange(quint64, quint64)));
        // 256 samples of 2 channels at 4 bytes each.
        const QByteArray samples(256 * 2 * 4, '\0');
        if (workerFailed)
            c.core->halted = true;
        else
            c.core->slot_sendData(256, 2, samples);
        // Taken after the failure has been set up, so that the next call alone is measured.
        const int errorsBefore = errors.size();
        c.core->slot_sendData(256, 2, samples);
        EXPECT_EQ(errors.size(), errorsBefore) << workerFailed;
        EXPECT_EQ(errors.size(), workerFailed ? 0 : 1);
        EXPECT_EQ(acks.size(), 0);
        // In the core's own failure the first block was announced and counted before it failed,
        // hence one range and 256 samples. The second block must add nothing to either.
        EXPECT_EQ(ranges.size(), workerFailed ? 0 : 1);
        EXPECT_EQ(c.core->sampleCounter, workerFailed ? 0u : 256u);
    }
}
