/*
 * Connector pairs are linked directly and driven by hand, with no module around them. The sending
 * side gets its rate or sub type and hands it over with transmitParam; after that each transmit
 * carries one marker list or data block, and cyclicOperation clears what the last cycle left. A
 * signal spy counts what really went out. The marker times need no connectors: they follow from
 * cycle index, sample offset, samples per cycle and seconds per cycle.
 */
#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorMarker.h>
#include <flowbase/VelkMarker.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;
using R = Rational::Rational<int>;

// The id counter is common to a and b, so markers made earlier in the same process could have
// moved it; the leading reset makes the expected 0, 1, 2 independent of test order. The reset
// through b restarts the ids for a as well, whose kept list then holds id 0 twice, for ch1 and x.
TEST(ConnectorMarker, IdsAreSharedByAllMarkerConnectorsUntilAReset)
{
    ConnectorMarker a("a");
    ConnectorMarker b("b");
    a.reset();
    EXPECT_EQ(a.makeNewMarker("ch1").markerId, 0);
    EXPECT_EQ(a.makeNewMarker("ch2").markerId, 1);
    const VelkMarker& m = b.makeNewMarker("ch3");
    EXPECT_EQ(m.markerId, 2);
    EXPECT_EQ(m.samplesPerCycle, -1); // the rate was never set
    EXPECT_EQ(m.channelLabel, QStringLiteral("ch3"));
    EXPECT_EQ(m.markerType, 1);
    EXPECT_EQ(m.closedState, 0);
    b.reset();
    EXPECT_EQ(a.makeNewMarker("x").markerId, 0);
    EXPECT_EQ(a.getMarkers().size(), 3u); // reset keeps the list
}

TEST(ConnectorMarker, RateHandshakeAndCycles)
{
    vx::test::LogCapture log;
    ConnectorMarker out("out");
    ConnectorMarker in("in");
    // Refused because no rate is set yet; the same call succeeds after setSamplesPerCycle(250).
    EXPECT_EQ(out.initialize(), -1);
    EXPECT_TRUE(log.contains("ConnectorMarker::initialize: SamplesPerCycle must be greater than 0.", QtCriticalMsg));
    ASSERT_EQ(out.connect(&in), 0);
    EXPECT_TRUE(in.isConnected());
    out.setSamplesPerCycle(250);
    ASSERT_EQ(out.initialize(), 0);
    ASSERT_EQ(out.transmitParam(), 0);
    EXPECT_EQ(in.getSamplesPerCycle(), 250);
    // The receiving side takes its rate from what transmitParam delivered, so autoInit has to come
    // after it.
    ASSERT_EQ(in.autoInit(), 0);

    QSignalSpy spy(&out, SIGNAL(sig_transmit(std::list<VelkMarker>,QString,boost::posix_time::ptime)));
    ASSERT_EQ(out.cyclicOperation(), 0);
    out.makeNewMarker("old");
    ASSERT_EQ(out.transmit(), 0);
    ASSERT_EQ(in.cyclicOperation(), 0);
    // Empties the sender's list. Without this step "old" would still be in it and the next
    // transmit would carry four markers instead of three.
    ASSERT_EQ(out.cyclicOperation(), 0);
    // makeNewMarker returns a reference, so the new marker can be completed in the same statement.
    for (const char* ch : {"c1", "c2", "c3"})
        out.makeNewMarker(ch).sampleOffset = 7;
    ASSERT_EQ(out.transmit(), 0);
    ASSERT_EQ(spy.count(), 2);
    ASSERT_EQ(in.getMarkers().size(), 3u); // replaced, not appended
    EXPECT_EQ(in.getMarkers().front().channelLabel, QStringLiteral("c1"));
    EXPECT_EQ(in.getMarkers().front().samplesPerCycle, 250);
    EXPECT_EQ(in.getMarkers().back().markerId, out.getMarkers().back().markerId); // ids travel unchanged

    // A cycle without markers sends nothing; the fed list is empty after its cyclic step.
    ASSERT_EQ(out.cyclicOperation(), 0);
    ASSERT_EQ(in.cyclicOperation(), 0);
    EXPECT_EQ(out.transmit(), 0);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(in.getMarkers().empty());
}

TEST(VelkMarker, BeginAndEndTimesFromCyclePosition)
{
    const pt::ptime start(boost::gregorian::date(2024, 1, 1), pt::time_duration(0, 0, 0));
    VelkMarker m;
    // One sample lasts 1/4 s / 64 = 1/256 s. The begin is 10 * 1/4 s = 2500 ms plus the offset of
    // 3 samples; the end lies 128/256 s = 500 ms after it.
    m.cycleIndex = 10;
    m.sampleOffset = 3;
    m.samplesPerCycle = 64;
    m.durationSamples = 128;
    EXPECT_EQ(m.getBeginTime(start, R(1, 4)), start + pt::milliseconds(2511)); // 3/256 s adds 11 ms, not 12
    EXPECT_EQ(m.getEndTime(start, R(1, 4)), start + pt::milliseconds(3011));

    VelkMarker fresh;
    fresh.samplesPerCycle = 64;
    EXPECT_EQ(fresh.getBeginTime(start, R(1, 4)), start);
    EXPECT_EQ(fresh.getEndTime(start, R(1, 4)), start);

    VelkMarker early; // 1 cycle and 1 sample back: -1/4 - 1/256 s, remainder truncated toward zero
    early.cycleIndex = -1;
    early.sampleOffset = -1;
    early.samplesPerCycle = 64;
    // The sum is -65/256 s = -253.9 ms; rounding down would give -254 instead.
    EXPECT_EQ(early.getBeginTime(start, R(1, 4)), start - pt::milliseconds(253));

    // An undefined start time is passed on as undefined, not raised as an error.
    EXPECT_TRUE(m.getBeginTime(pt::not_a_date_time, R(1, 4)).is_not_a_date_time());

    vx::test::LogCapture log;
    // samplesPerCycle keeps its default here, which gives the sample length a zero denominator.
    // The exception does not reach the caller: it is logged, and the result is not_a_date_time, so
    // that is what callers have to check for.
    VelkMarker zero;
    EXPECT_TRUE(zero.getBeginTime(start, R(1, 4)).is_not_a_date_time());
    EXPECT_TRUE(zero.getEndTime(start, R(1, 4)).is_not_a_date_time());
    EXPECT_TRUE(log.contains("Exception catched in Marker::getBeginTime. Rational: zero denominator", QtCriticalMsg));
    EXPECT_TRUE(log.contains("Exception catched in Marker::getEndTime. ", QtCriticalMsg));
}

// A connector holds two pairs of sub type and bytes: its own, and the one its source announced
// through transmitParam. setParameter or setParameterFromSrc fills its own pair, and both refuse a
// sub type that differs from an announced one.
TEST(ConnectorBin, SubTypeHandshake)
{
    vx::test::LogCapture log;
    ConnectorBin out("o");
    ConnectorBin in("i");
    out.setModuleName("Src");
    in.setModuleName("Dst");
    ASSERT_EQ(out.connect(&in), 0);
    EXPECT_TRUE(in.isConnected());

    EXPECT_EQ(in.setParameterFromSrc("A"), -1);
    EXPECT_TRUE(log.contains("ConnectorBin::setParameterFromSrc(): Failed for connector \"Dst/i\". Source is not initialized.", QtCriticalMsg));
    EXPECT_EQ(out.initialize(), -1);
    EXPECT_TRUE(log.contains("ConnectorBin::initialize(): Failed for connector \"Src/o\". setParameter() or setParameterFromSrc() must be called before", QtCriticalMsg));

    ASSERT_EQ(out.setParameter("A", QByteArray("params")), 0);
    // A successful setParameter already counts as initialised, so the second one is refused even
    // though initialize has not been called yet.
    EXPECT_EQ(out.setParameter("A", QByteArray("again")), -1);
    EXPECT_TRUE(log.contains("ConnectorBin::setParameter(): Connector \"Src/o\" is already initialized.", QtCriticalMsg));
    ASSERT_EQ(out.initialize(), 0);
    ASSERT_EQ(out.transmitParam(), 0);

    QString st;
    QByteArray pb;
    in.getSrcParameter(st, pb);
    EXPECT_EQ(st, QStringLiteral("A"));
    EXPECT_EQ(pb, QByteArray("params"));
    EXPECT_EQ(in.initialize(), -1); // a source pair alone does not initialise
    EXPECT_EQ(in.setParameter("B", QByteArray()), -1);
    EXPECT_TRUE(log.contains("ConnectorBin::setParameter(): Failed for connector \"Dst/i\". connected with an other SubType. (Type-Src=\"A\", Type-Con=\"B\")", QtCriticalMsg));
    EXPECT_EQ(in.setParameterFromSrc("a"), -1); // case-sensitive
    EXPECT_FALSE(in.isInitialized());
    ASSERT_EQ(in.setParameterFromSrc("A"), 0);
    EXPECT_TRUE(in.isInitialized());
    in.getParameter(st, pb);
    EXPECT_EQ(pb, QByteArray("params"));
    EXPECT_EQ(in.initialize(), 0);

    // A later parameter signal of another sub type makes initialize refuse.
    ConnectorBin other("x");
    // The input now has two sources. The pair sent last replaces the announced "A", so the input's
    // own "A" no longer fits the announced "C".
    ASSERT_EQ(other.connect(&in), 0);
    ASSERT_EQ(other.setParameter("C", QByteArray()), 0);
    ASSERT_EQ(other.transmitParam(), 0);
    EXPECT_EQ(in.initialize(), -1);
    EXPECT_TRUE(log.contains("(Type-Src=C, Type-Con=A)", QtCriticalMsg));

    ASSERT_EQ(in.reset(), 0);
    EXPECT_FALSE(in.isInitialized());
    EXPECT_EQ(in.setParameter("B", QByteArray()), 0); // the source pair went with the reset
}

TEST(ConnectorBin, DataBlockPerCycle)
{
    ConnectorBin out("o");
    ConnectorBin in("i");
    ASSERT_EQ(out.connect(&in), 0);
    QSignalSpy spy(&out, SIGNAL(sig_transmit(QByteArray,QString,boost::posix_time::ptime)));
    out.dataBlock = QByteArray("segment");
    // Neither side has a sub type or was initialised; the data block still arrives.
    ASSERT_EQ(out.transmit(), 0);
    EXPECT_EQ(in.dataBlock, QByteArray("segment"));
    ASSERT_EQ(out.cyclicOperation(), 0);
    ASSERT_EQ(in.cyclicOperation(), 0);
    EXPECT_TRUE(out.dataBlock.isNull());
    EXPECT_TRUE(in.dataBlock.isNull());
    out.dataBlock = QByteArray(""); // empty but not null: emptied the same way
    ASSERT_EQ(out.cyclicOperation(), 0);
    EXPECT_TRUE(out.dataBlock.isNull());
    // The block is null after the cyclic step, yet the signal goes out. A marker connector with an
    // empty list stays silent instead.
    ASSERT_EQ(out.transmit(), 0); // an empty block is still sent
    EXPECT_EQ(spy.count(), 2);
    in.receive(QByteArray("direct"));
    EXPECT_EQ(in.dataBlock, QByteArray("direct"));
    ASSERT_EQ(in.autoInit(), 0); // the source announced nothing: stays uninitialised
    EXPECT_FALSE(in.isInitialized());
}
