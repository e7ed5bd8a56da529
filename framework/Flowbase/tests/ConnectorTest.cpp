/*
 * Checks how connectors pass time series, markers and bytes from a source to fed connectors and to
 * an engine's controller. Most tests follow the same course: connect, describe and initialise the
 * source, send the description with transmitParam(), adopt or set one on the fed side and
 * initialise it. A cycle then calls cyclicOperation() on both sides, writes the newest samples and
 * calls transmit(). Results are read from the fed connector, from spied signals or from the
 * captured log, where a refusal must leave its message beside the -1.
 */
#include "Descriptions.h"
#include "TestController.h"

#include <flowbase/ConnectorMarker.h>
#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSVuBMdc.h>
#include <flowbase/ConnectorTSVuBMfc.h>
#include <flowbase/ConnectorTSuBMdc.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/LocalClock.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Argument 0 of these signals is the data, 1 the reliabilities, 2 the connector's name and 3 the
// time stamp. The text must spell the signature exactly as it was declared, since overloads of
// sig_transmit are told apart by it.
const char* kData2fc = SIGNAL(sig_transmit(ublas_matrix_fc,ublas_matrix_fc,QString,boost::posix_time::ptime));
const char* kData3fc = SIGNAL(sig_transmit(boost::circular_buffer<ublas_matrix_fc>,boost::circular_buffer<ublas_matrix_fc>,QString,boost::posix_time::ptime));

// Source and fed connector with the protocol's set-up: describe and initialise the source,
// transmit the description, let the fed side adopt or set its own, initialise it.
template <typename Src, typename Dst>
void wire(Src& src, Dst& dst, const TimeSeriesInfo<2>& srcInfo, const TimeSeriesInfo<2>* own = nullptr)
{
    // An ASSERT in here leaves wire() alone; the calling test runs on. The fed side is described
    // after transmitParam() because autoInit() and the compatibility check in initialize() work
    // with the source's description.
    ASSERT_EQ(src.connect(&dst), 0);
    ASSERT_EQ(src.setTSInfo(srcInfo), 0);
    ASSERT_EQ(src.initialize(), 0);
    ASSERT_EQ(src.transmitParam(), 0);
    if (own)
        ASSERT_EQ(dst.setTSInfo(*own), 0);
    else
        ASSERT_EQ(dst.autoInit(), 0);
    ASSERT_EQ(dst.initialize(), 0);
}

} // namespace

// The expected address comes from a static_cast, so the test also holds when the time-series base
// does not start at the object's own address.
TEST(Connector, DefaultConstructedHasEmptyNameAndReliability)
{
    ConnectorTSuBMfc fc;
    ConnectorTSVuBMdc vdc;
    ConnectorMarker marker;
    ConnectorBin bin;
    for (ConnectorBase* c : std::initializer_list<ConnectorBase*>{&fc, &vdc, &marker, &bin}) {
        EXPECT_TRUE(c->getName().isEmpty());
        EXPECT_TRUE(c->isReliabilityOn());
        EXPECT_FALSE(c->isConnected());
        EXPECT_TRUE(c->getModuleName().isEmpty());
    }
    // The time-series base answers by the name that the meta-object protocol knows it by.
    EXPECT_EQ(fc.qt_metacast("TimeSeriesUBM<float,ublas::column_major>"),
              static_cast<void*>(static_cast<TimeSeriesUBM<float, ublas::column_major>*>(&fc)));
    EXPECT_NE(vdc.qt_metacast("TimeSeriesVUBM<double,ublas::column_major>"), nullptr);
}

// Float and double connectors of the same kind accept each other, but a single matrix, a buffer of
// matrices, markers and bytes do not mix. The connectors are used in several rows of the table, so
// flags from earlier rows have to be dealt with.
TEST(Connector, ConnectsBySignatureWithinAFamilyOnly)
{
    ConnectorTSuBMfc fc2("fc2");
    ConnectorTSuBMdc dc2("dc2");
    ConnectorTSVuBMfc fc3("fc3");
    ConnectorTSVuBMdc dc3("dc3");
    ConnectorMarker marker("m");
    ConnectorBin bin("b");

    struct Case { ConnectorBase* from; ConnectorBase* to; bool ok; };
    const std::vector<Case> cases = {
        {&fc2, &dc2, true}, {&dc2, &fc2, true}, {&fc3, &dc3, true}, {&dc3, &fc3, true},
        {&marker, &marker, true}, {&bin, &bin, true},
        {&fc2, &fc3, false}, {&dc3, &dc2, false}, {&fc2, &bin, false}, {&fc2, &marker, false},
        {&marker, &bin, false}, {&bin, &fc2, false},
    };
    for (const Case& c : cases) {
        const bool before = c.from->isConnected();
        // fc2 becomes a target in the second row and again in the last, refused one, so its flag
        // must be cleared for the check of isConnected() to mean anything.
        c.to->setConnected(false);
        vx::test::LogCapture log;
        EXPECT_EQ(c.from->connect(c.to), c.ok ? 0 : -1) << c.from->getName().toStdString() << " -> " << c.to->getName().toStdString();
        EXPECT_EQ(c.to->isConnected(), c.ok);
        // The marker and bin rows connect an object to itself, where the target's flag and the
        // source's flag are the same one.
        if (c.from != c.to) {
            EXPECT_EQ(c.from->isConnected(), before); // the source's own flag is untouched
        }
        if (!c.ok) {
            EXPECT_TRUE(log.contains("connect", QtCriticalMsg) && log.contains("failed", QtCriticalMsg)) << log.joined().toStdString();
        }
    }
}

// connect() makes two connections, data and description. HalfTarget accepts the first and fails
// the second, so both the flag and a later block show whether the first was taken back.
TEST(Connector, RefusedConnectionLeavesNothingHalfMade)
{
    vx::test::LogCapture log;
    ConnectorTSuBMfc out("out");
    HalfTarget half; // has the data slot, lacks the description slot
    EXPECT_EQ(out.connect(&half), -1);
    EXPECT_FALSE(half.isConnected());
    EXPECT_TRUE(log.contains("ConnectorTSuBMfc::connect failed.", QtCriticalMsg));

    ASSERT_EQ(out.setTSInfo(eeg(2, -1, 1)), 0);
    ASSERT_EQ(out.initialize(), 0);
    ASSERT_EQ(out.transmit(), 0);
    EXPECT_EQ(half.received, 0); // the data connection made first was undone

    // A plain QObject lacks the signals a controller needs for results.
    QObject noSignals;
    EXPECT_EQ(out.connectEngine(&noSignals), -1);
    EXPECT_TRUE(log.contains("QObject::connectEngine failed.", QtCriticalMsg));
}

// A description with bounds -9 to 0 means 10 rows, of which the newest four belong to the current
// cycle; the fed side asks for 20 rows. Just the newest four travel, and the fed side builds its
// longer history by shifting four rows per cycle.
TEST(Connector, TransmitsNewestCycleAndFedConnectorKeepsLongerHistory)
{
    ConnectorTSuBMfc out("out");
    ConnectorTSuBMfc in("in");
    const TimeSeriesInfo<2> longer = eeg(4, -19, 2);
    wire(out, in, eeg(4, -9, 2), &longer);
    ASSERT_EQ(out.data.size1(), 10u);
    ASSERT_EQ(in.data.size1(), 20u);

    QSignalSpy spy(&out, kData2fc);
    // Three cycles, each writing its cycle number + row into the newest four rows.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        // Both sides shift before the source writes; a shift between writing and sending would
        // move the new samples away from the newest rows.
        ASSERT_EQ(out.cyclicOperation(), 0);
        ASSERT_EQ(in.cyclicOperation(), 0);
        for (int r = 6; r < 10; ++r)
            for (int c = 0; c < 2; ++c)
                out.data(r, c) = float(100 * cycle + 10 * c + r);
        ASSERT_EQ(out.transmit(), 0);
    }
    ASSERT_EQ(spy.count(), 3);
    const auto block = qvariant_cast<ublas_matrix_fc>(spy.last().at(0));
    ASSERT_EQ(block.size1(), 4u);
    ASSERT_EQ(block.size2(), 2u);
    // The block starts at the source's row 6, so its first value is 300 + 0 + 6 and its last, row
    // 9 of column 1, is 300 + 10 + 9.
    EXPECT_EQ(block(0, 0), 306.0f);
    EXPECT_EQ(block(3, 1), 319.0f);
    EXPECT_EQ(spy.last().at(2).toString(), QStringLiteral("out"));

    // The fed history holds the three cycles in order in rows 8..19, older rows still zero.
    for (int cycle = 1; cycle <= 3; ++cycle)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(in.data(8 + 4 * (cycle - 1) + r, 1), float(100 * cycle + 10 + 6 + r)) << cycle << "/" << r;
    // Three cycles of four rows fill 12 of the 20 rows, which leaves row 7 as the last untouched
    // one.
    EXPECT_EQ(in.data(7, 0), 0.0f);
}

// Connectors fed directly get each cycle's block before transmit returns, in the order of the
// cycles, a float and a double input alike, and the data signal still reaches its other
// receivers. A fed or a feeding connector that is destroyed leaves the connection: its storage
// is never touched again (the storage is filled with a pattern that must stay as it is).
TEST(Connector, FedConnectorsGetEveryBlockAndOutliveNoPartner)
{
    ConnectorTSuBMfc out("out");
    ConnectorTSuBMfc fc("fc");
    ConnectorTSuBMdc dc("dc");
    // Raw storage with placement new lets the test end the object's life and still look at its
    // bytes afterwards. A late write by the source would show as a break in the 0xA5 pattern.
    alignas(ConnectorTSuBMfc) unsigned char goneStorage[sizeof(ConnectorTSuBMfc)];
    auto* gone = new (goneStorage) ConnectorTSuBMfc("gone");
    for (ConnectorBase* in : std::initializer_list<ConnectorBase*>{gone, &fc, &dc})
        ASSERT_EQ(out.connect(in), 0);
    ASSERT_EQ(out.setTSInfo(eeg(4, -3, 2)), 0);
    ASSERT_EQ(out.initialize(), 0);
    ASSERT_EQ(out.transmitParam(), 0);
    for (ConnectorBase* in : std::initializer_list<ConnectorBase*>{&fc, &dc}) {
        ASSERT_EQ(in->autoInit(), 0);
        ASSERT_EQ(in->initialize(), 0);
    }
    // The connector goes after it has received the description and before the first block, so out
    // has to drop it from a connection that is already in use.
    gone->~ConnectorTSuBMfc();
    std::memset(goneStorage, 0xA5, sizeof(goneStorage));

    ConnectorBin bytesOut("bo");
    alignas(ConnectorBin) unsigned char binStorage[sizeof(ConnectorBin)];
    auto* bytesGone = new (binStorage) ConnectorBin("bg");
    ConnectorBin bytesIn("bi");
    ASSERT_EQ(bytesOut.connect(bytesGone), 0);
    ASSERT_EQ(bytesOut.connect(&bytesIn), 0);
    bytesGone->~ConnectorBin();
    std::memset(binStorage, 0xA5, sizeof(binStorage));

    QSignalSpy spy(&out, kData2fc);
    for (int cycle = 1; cycle <= 3; ++cycle) {
        for (ConnectorBase* c : std::initializer_list<ConnectorBase*>{&out, &fc, &dc, &bytesOut, &bytesIn})
            ASSERT_EQ(c->cyclicOperation(), 0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 2; ++c)
                out.data(r, c) = float(100 * cycle + 10 * c + r);
        bytesOut.dataBlock = QByteArray::number(cycle);
        ASSERT_EQ(out.transmit(), 0);
        ASSERT_EQ(bytesOut.transmit(), 0);
        // Read straight after transmit() with no event loop run, so the delivery must have been
        // direct.
        EXPECT_EQ(fc.data(3, 1), float(100 * cycle + 13)) << cycle;
        EXPECT_EQ(dc.data(0, 0), double(100 * cycle)) << cycle;
        EXPECT_EQ(bytesIn.dataBlock, QByteArray::number(cycle));
        ASSERT_EQ(spy.count(), cycle);
        EXPECT_EQ(qvariant_cast<ublas_matrix_fc>(spy.last().at(0))(3, 1), float(100 * cycle + 13));
    }
    for (unsigned char b : goneStorage)
        ASSERT_EQ(b, 0xA5);
    for (unsigned char b : binStorage)
        ASSERT_EQ(b, 0xA5);

    // The feeding side destroyed first: the fed one's destruction must not reach back into it.
    alignas(ConnectorTSuBMfc) unsigned char sourceStorage[sizeof(ConnectorTSuBMfc)];
    // fed is destroyed at the end of the inner block, after the source's bytes were overwritten.
    // If its destructor tried to sign off at the source, it would work on the pattern.
    auto* source = new (sourceStorage) ConnectorTSuBMfc("source");
    {
        ConnectorTSuBMfc fed("fed");
        ASSERT_EQ(source->connect(&fed), 0);
        source->~ConnectorTSuBMfc();
        std::memset(sourceStorage, 0xA5, sizeof(sourceStorage));
    }
    for (unsigned char b : sourceStorage)
        ASSERT_EQ(b, 0xA5);
}

// Cycles of lengths around the copy's vector widths (8 and 32 samples) land whole and in place
// in a fed history, a fed sliding window and a fed connector that holds just the newest cycle,
// data and reliabilities, for one and for three channels.
TEST(Connector, BlocksOfEveryLengthLandInTheirRows)
{
    // 41 is 32 + 8 + 1 and 104 is 3 * 32 + 8, so one copy needs both widths, with and without a
    // remainder.
    for (const int spc : {1, 7, 8, 9, 31, 32, 33, 41, 104}) {
        for (const int channels : {1, 3}) {
            SCOPED_TRACE("cycle of " + std::to_string(spc) + ", " + std::to_string(channels) + " channels");
            // For cycles of 7 samples this gives 17 rows, so the oldest three rows hold the end of
            // a third cycle. The lower bound 1 - rows is then -16.
            const int rows = 2 * spc + 3; // the fed histories: two cycles and a part of one more
            ConnectorTSuBMfc out("out"), history("history"), sliding("sliding"), newest("newest");
            ConnectorTSuBMfc plain("plain", true, false); // a sliding window without reliabilities
            const TimeSeriesInfo<2> longer = eeg(spc, 1 - rows, channels);
            // These are connected before wire(), whose transmitParam() then reaches all four fed
            // connectors.
            ASSERT_EQ(out.connect(&sliding), 0);
            ASSERT_EQ(out.connect(&newest), 0);
            ASSERT_EQ(out.connect(&plain), 0);
            wire(out, history, eeg(spc, 1 - spc, channels), &longer);
            for (ConnectorTSuBMfc* k : {&sliding, &plain}) {
                // The layout is chosen before initialize(), which sets up the storage for it.
                k->setSlidingWindow(true);
                ASSERT_EQ(k->setTSInfo(longer), 0);
                ASSERT_EQ(k->initialize(), 0);
                ASSERT_TRUE(k->isSlidingWindow());
            }
            ASSERT_EQ(newest.autoInit(), 0);
            ASSERT_EQ(newest.initialize(), 0);
            // Each cycle, column and row has a value of its own, so a misplaced sample cannot pass
            // for the right one. The values stay small enough for a float to hold them and their
            // quarters exactly.
            const auto value = [](int cycle, int c, int r) { return float(10000 * cycle + 1000 * c + r); };
            for (int cycle = 1; cycle <= 4; ++cycle) {
                for (ConnectorTSuBMfc* k : {&out, &history, &sliding, &newest, &plain})
                    ASSERT_EQ(k->cyclicOperation(), 0);
                for (int c = 0; c < channels; ++c)
                    for (int r = 0; r < spc; ++r) {
                        out.data(r, c) = value(cycle, c, r);
                        out.reliab(r, c) = value(cycle, c, r) / 4.0f;
                    }
                ASSERT_EQ(out.transmit(), 0);
                const float* w = sliding.getDataPtr();
                const float* wr = sliding.getReliabPtr();
                const float* wp = plain.getDataPtr();
                for (int c = 0; c < channels; ++c) {
                    for (int r = 0; r < rows; ++r) {
                        // Row r holds sample (r - rows + 1) of the newest cycle's end.
                        const int back = rows - 1 - r;
                        // back counts samples from the newest one. With 7-sample cycles, 17 rows
                        // and cycle 2, row 9 has back 7: it comes from cycle 2 - 1 = 1 and is that
                        // cycle's sample 7 - 1 - 0 = 6, its last. Row 2 has back 14 and would come
                        // from cycle 0, so zero is expected.
                        const int fromCycle = cycle - back / spc;
                        const float want = fromCycle >= 1 ? value(fromCycle, c, spc - 1 - back % spc) : 0.0f;
                        ASSERT_EQ(history.data(r, c), want) << "history row " << r << " column " << c << " cycle " << cycle;
                        ASSERT_EQ(history.reliab(r, c), want / 4.0f) << "history row " << r;
                        // Matrices are stored column by column, so column c starts at c * rows.
                        ASSERT_EQ(w[c * rows + r], want) << "sliding row " << r << " column " << c << " cycle " << cycle;
                        ASSERT_EQ(wr[c * rows + r], want / 4.0f) << "sliding row " << r;
                        ASSERT_EQ(wp[c * rows + r], want) << "plain row " << r << " column " << c << " cycle " << cycle;
                    }
                    for (int r = 0; r < spc; ++r) {
                        ASSERT_EQ(newest.data(r, c), value(cycle, c, r)) << "newest row " << r;
                        ASSERT_EQ(newest.reliab(r, c), value(cycle, c, r) / 4.0f) << "newest row " << r;
                    }
                }
            }
        }
    }
}

TEST(Connector, SlidingWindowHoldsWhatTheCopyingWindowHolds)
{
    // One source feeds a copying and a sliding window of the same history (7 rows of 3-sample
    // cycles: the sliding one goes back to its buffer's start every few cycles); a second,
    // sliding source written through getDataPtr() sends the same blocks as the first.
    for (const bool sourceReliab : {true, false}) {
        // With the third argument false the source sends no reliabilities, and both windows must
        // then fill in the same values.
        ConnectorTSuBMfc out("out", true, sourceReliab), out2("out2", true, sourceReliab);
        ConnectorTSuBMfc copying("copying"), sliding("sliding"), fed2("fed2");
        const TimeSeriesInfo<2> history = eeg(3, -6, 2);
        ASSERT_EQ(out.connect(&sliding), 0);
        sliding.setSlidingWindow(true);
        wire(out, copying, eeg(3, -4, 2), &history);
        ASSERT_EQ(sliding.setTSInfo(history), 0);
        ASSERT_EQ(sliding.initialize(), 0);
        ASSERT_TRUE(sliding.isSlidingWindow());
        // A sliding window keeps its samples outside data and reliab, so both matrices are empty
        // and access goes through getDataPtr() and getReliabPtr().
        EXPECT_EQ(sliding.data.size1() + sliding.reliab.size1(), 0u);
        out2.setSlidingWindow(true);
        wire(out2, fed2, eeg(3, -4, 2));
        ASSERT_TRUE(out2.isSlidingWindow());

        QSignalSpy spy(&out, kData2fc), spy2(&out2, kData2fc);
        for (int cycle = 1; cycle <= 23; ++cycle) {
            for (ConnectorTSuBMfc* c : {&out, &out2, &copying, &sliding, &fed2})
                ASSERT_EQ(c->cyclicOperation(), 0);
            // Cycles 5, 10, 15 and 20 send nothing, so each source sends 19 blocks. Index 6 is the
            // newest row of column 0, which the shift must have cleared.
            if (cycle % 5 == 0) { // a cycle without a block: the newest rows stay zero
                EXPECT_EQ(sliding.getDataPtr()[6], 0.0f);
                continue;
            }
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 2; ++c) {
                    // Rows 2 to 4 are the newest cycle of the source's five; the two older rows
                    // are set to zero.
                    const float v = r < 2 ? 0.0f : float(100 * cycle + 10 * c + r);
                    // This compares what the shift left behind in the two source layouts, before
                    // the new values overwrite it.
                    EXPECT_EQ(out.data(r, c), out2.getDataPtr()[c * 5 + r]) << cycle << "/" << r << "/" << c;
                    out.data(r, c) = out2.getDataPtr()[c * 5 + r] = v;
                    if (sourceReliab)
                        out.reliab(r, c) = out2.getReliabPtr()[c * 5 + r] = v / 1000.0f;
                }
            ASSERT_EQ(out.transmit(), 0);
            ASSERT_EQ(out2.transmit(), 0);
            const float* w = sliding.getDataPtr();
            const float* wr = sliding.getReliabPtr();
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 7; ++r) {
                    EXPECT_EQ(w[c * 7 + r], copying.data(r, c)) << cycle << "/" << r << "/" << c;
                    EXPECT_EQ(wr[c * 7 + r], copying.reliab(r, c)) << cycle << "/" << r << "/" << c;
                }
            // fed2 adopted one cycle of three rows, so its row 2 is the source's row 4: 100 *
            // cycle + 10 + 4.
            EXPECT_EQ(fed2.data(2, 1), float(100 * cycle + 14));
        }
        ASSERT_EQ(spy.count(), spy2.count());
        for (int i = 0; i < spy.count(); ++i) {
            const auto a = qvariant_cast<ublas_matrix_fc>(spy.at(i).at(0));
            const auto b = qvariant_cast<ublas_matrix_fc>(spy2.at(i).at(0));
            ASSERT_EQ(a.size1(), 3u);
            EXPECT_TRUE(std::equal(a.data().begin(), a.data().end(), b.data().begin(), b.data().end())) << i;
        }
        // reset() also drops the sliding layout, so it has to be asked for again before the next
        // initialize().
        EXPECT_EQ(sliding.reset(), 0);
        EXPECT_FALSE(sliding.isSlidingWindow());
        EXPECT_EQ(sliding.getDataPtr(), nullptr);
    }
}

// Blocks are handed straight to slot_receive(), without a source, so sizes can be sent that a
// compatible source would not produce. A data block must be 3 by 2 here; if it is not, the newest
// rows keep the zeros of the shift for data and reliabilities alike.
TEST(Connector, SlidingWindowZeroesTheNewestRowsThatNoFittingBlockWrites)
{
    // 7 rows of 3-sample cycles, 2 columns; each step: the shift, then the block received.
    ConnectorTSuBMfc in("in");
    in.setSlidingWindow(true);
    ASSERT_EQ(in.setTSInfo(eeg(3, -6, 2)), 0);
    ASSERT_EQ(in.initialize(), 0);
    ASSERT_TRUE(in.isSlidingWindow());
    const auto filled = [](std::size_t rows, std::size_t cols, float v) {
        ublas_matrix_fc m(rows, cols);
        std::fill(m.data().begin(), m.data().end(), v);
        return m;
    };
    // An empty matrix stands for a sender without reliabilities.
    const ublas_matrix_fc none;
    struct Step
    {
        ublas_matrix_fc data, reliab;
        float newest, newestReliab; // expected in the newest three rows of both columns
    };
    const Step steps[] = {
        {filled(3, 2, 5.0f), filled(3, 2, 0.5f), 5.0f, 0.5f},
        {filled(2, 2, 6.0f), filled(2, 2, 0.5f), 0.0f, 0.0f}, // does not fit: nothing written
        {filled(3, 2, 7.0f), none, 7.0f, 1.0f},               // without reliability: all ones
        {filled(3, 2, 8.0f), filled(3, 1, 0.5f), 8.0f, 0.0f}, // the reliability block does not fit
        {filled(3, 3, 9.0f), none, 0.0f, 0.0f},
    };
    vx::test::LogCapture log;
    float previous = 0.0f, previousReliab = 0.0f;
    int k = 0;
    for (const Step& step : steps) {
        ASSERT_EQ(in.cyclicOperation(), 0);
        in.slot_receive(step.data, step.reliab);
        const float* w = in.getDataPtr();
        const float* wr = in.getReliabPtr();
        for (int c = 0; c < 2; ++c) {
            for (int r = 4; r < 7; ++r) {
                EXPECT_EQ(w[c * 7 + r], step.newest) << k << "/" << r << "/" << c;
                EXPECT_EQ(wr[c * 7 + r], step.newestReliab) << k << "/" << r << "/" << c;
            }
            // The shift by three moves the last value of the previous step from row 6 to row 3,
            // the row just before the newest cycle.
            EXPECT_EQ(w[c * 7 + 3], previous) << k;
            // Ones of a block without reliability reach back over the whole window.
            EXPECT_EQ(wr[c * 7 + 3], step.reliab.size1() == 0 && step.data.size2() == 2 ? 1.0f : previousReliab) << k;
        }
        previous = step.newest;
        // Row 4 of column 0 stands for the newest reliabilities, which were just checked to be
        // equal in all three rows and both columns.
        previousReliab = wr[4];
        ++k;
    }
    EXPECT_TRUE(log.contains("does not fit the newest cycle of connector in; ignored.", QtWarningMsg));
    EXPECT_TRUE(log.contains("reliability block does not fit connector in; ignored.", QtWarningMsg));
}

// 0.1 as a double lies between two floats and is rounded when received. Every float is also a
// double, so the way back loses nothing.
TEST(Connector, ConvertsBetweenFloatAndDouble)
{
    ConnectorTSuBMdc dout("dout");
    ConnectorTSuBMfc fin("fin");
    wire(dout, fin, eeg(1, 0, 1));
    dout.data(0, 0) = 0.1; // not a float
    ASSERT_EQ(dout.transmit(), 0);
    EXPECT_EQ(fin.data(0, 0), 0.1f); // nearest float

    ConnectorTSuBMfc fout("fout");
    ConnectorTSuBMdc din("din");
    wire(fout, din, eeg(1, 0, 1));
    fout.data(0, 0) = 0.1f;
    ASSERT_EQ(fout.transmit(), 0);
    EXPECT_EQ(din.data(0, 0), double(0.1f)); // exact
}

TEST(Connector, ReliabilityFillAndIgnore)
{
    // Sender without reliabilities: the receiver holds all ones of the data matrix's shape.
    ConnectorTSuBMfc out("out", true, false);
    ConnectorTSuBMfc in("in");
    wire(out, in, eeg(2, -1, 3));
    QSignalSpy spy(&out, kData2fc);
    ASSERT_EQ(out.transmit(), 0);
    const auto sentReliab = qvariant_cast<ublas_matrix_fc>(spy.at(0).at(1));
    // The missing reliabilities travel as an empty matrix; it is the receiver that makes the ones,
    // 2 by 3 like the data.
    EXPECT_EQ(sentReliab.size1() + sentReliab.size2(), 0u);
    ASSERT_EQ(in.reliab.size1(), 2u);
    ASSERT_EQ(in.reliab.size2(), 3u);
    for (float v : in.reliab.data())
        EXPECT_EQ(v, 1.0f);

    // Receiver without reliabilities ignores what arrives.
    ConnectorTSuBMfc out2("out2");
    ConnectorTSuBMfc in2("in2", true, false);
    wire(out2, in2, eeg(2, -1, 3));
    std::fill(out2.reliab.data().begin(), out2.reliab.data().end(), 0.5f);
    ASSERT_EQ(out2.transmit(), 0);
    EXPECT_EQ(in2.reliab.size1() + in2.reliab.size2(), 0u);
}

// A description can be changed until initialize() and again after reset(). In between setTSInfo()
// refuses and the old one stays, here with 4 samples per cycle.
TEST(Connector, DescriptionLifecycle)
{
    vx::test::LogCapture log;
    ConnectorTSuBMfc c("c");
    EXPECT_EQ(c.transmit(), -1); // never initialised
    EXPECT_TRUE(log.contains("ConnectorTSuBMfc::transmit: data matrix is too small.", QtCriticalMsg));

    EXPECT_EQ(c.setTSInfo(eeg(0, 0, 1)), -1);
    EXPECT_TRUE(log.contains("ConnectorTSuBMfc::setTSInfo: ConnectorTSuBMfc::setTSInfo: invalid time series info."));
    ASSERT_EQ(c.setTSInfo(eeg(4, -3, 2)), 0);
    ASSERT_EQ(c.initialize(), 0);
    EXPECT_EQ(c.setTSInfo(eeg(8, -7, 2)), -1);
    EXPECT_TRUE(log.contains("ConnectorTSuBMfc::setTSInfo: Connector c is already initialized.", QtCriticalMsg));
    EXPECT_EQ(c.getTSInfo().samplesPerCycle, 4);
    ASSERT_EQ(c.reset(), 0);
    EXPECT_FALSE(c.isInitialized());
    EXPECT_EQ(c.setTSInfo(eeg(8, -7, 2)), 0);
}

// A description changed after initialisation, by the container's own setTSInfo or by autoInit of
// a changed source description, is what the next shift checks the storage against and what the
// next block is received into, in either window layout.
TEST(Connector, ChangedDescriptionRulesTheNextShiftAndReceive)
{
    using Container = TimeSeriesUBM<float, ublas::column_major>;
    for (const bool sliding : {false, true}) {
        SCOPED_TRACE(sliding);
        ConnectorTSuBMfc out("out");
        ConnectorTSuBMfc in("in");
        in.setSlidingWindow(sliding);
        const TimeSeriesInfo<2> own = eeg(4, -7, 2);
        wire(out, in, eeg(4, -3, 2), &own);
        ASSERT_EQ(in.cyclicShift(), 0);
        vx::test::LogCapture log;
        // The qualified call goes past the connector's own setTSInfo(), which would refuse after
        // initialize(). The description now asks for 12 rows while the storage has 8, and the
        // shift must notice.
        ASSERT_EQ(in.Container::setTSInfo(eeg(4, -11, 2)), 0);
        EXPECT_EQ(in.cyclicShift(), -1);
        EXPECT_TRUE(log.contains("invalid matrix dimensions of data or reliab.", QtCriticalMsg));
        ASSERT_EQ(in.Container::setTSInfo(own), 0);
        ASSERT_EQ(in.cyclicShift(), 0);

        // The source now sends cycles of two rows; the fed side adopts them as they are.
        ASSERT_EQ(out.reset(), 0);
        ASSERT_EQ(out.setTSInfo(eeg(2, -1, 2)), 0);
        ASSERT_EQ(out.initialize(), 0);
        ASSERT_EQ(out.transmitParam(), 0);
        // autoInit() without initialize() changes the description to two rows and leaves the
        // storage at 8 rows, so shifting is refused but receiving still works.
        ASSERT_EQ(in.autoInit(), 0);
        EXPECT_EQ(in.cyclicShift(), -1);
        const auto window = in.dataColumns();
        ASSERT_EQ(window.rows, 8u);
        for (std::size_t i = 0; i < window.rows * window.cols; ++i)
            window.p[i] = 0.0f;
        out.data(0, 0) = 1.0f;
        out.data(1, 1) = 2.0f;
        ASSERT_EQ(out.transmit(), 0);
        EXPECT_FALSE(log.contains("does not fit", QtWarningMsg)) << log.joined().toStdString();
        const auto after = in.dataColumns();
        EXPECT_EQ(after.p[0], 1.0f); // rows 0 and 1: the new description's newest cycle
        // With 8 rows per column, index 9 is row 1 of column 1.
        EXPECT_EQ(after.p[after.rows + 1], 2.0f);
    }
}

// 100 rows with 8 samples per cycle shrink to the bounds -7 to 0; delay and channel bounds are
// taken over as they are. getSrcTSInfo() still gives the source's full bounds.
TEST(Connector, AutoInitNarrowsTimeDimensionToOneCycle)
{
    ConnectorTSuBMfc out("out");
    ConnectorTSuBMdc in("in");
    TimeSeriesInfo<2> src = eeg(8, -99, 2);
    src.effDelay = Rational::Rational<int>(3, 2);
    wire(out, in, src);
    EXPECT_EQ(in.getTSInfo().lBound[0], -7);
    EXPECT_EQ(in.getTSInfo().uBound[0], 0);
    EXPECT_EQ(in.getTSInfo().uBound[1], 1);
    EXPECT_EQ(in.getTSInfo().effDelay, src.effDelay);
    EXPECT_EQ(in.getSrcTSInfo().lBound[0], -99);
}

// Each case departs from the source in one respect and has to produce its own message. setTSInfo()
// accepts all of them, even the missing time dimension; the comparison with the source happens in
// initialize().
TEST(Connector, InitializeRefusesIncompatibleSource)
{
    struct Case { const char* what; TimeSeriesInfo<2> own; const char* message; };
    TimeSeriesInfo<2> delayed = eeg(4, -3, 2);
    delayed.effDelay = Rational::Rational<int>(1, 2);
    TimeSeriesInfo<2> moreChannels = eeg(4, -3, 3);
    // Channels 1 to 2 are as many as 0 to 1, but the bounds themselves are compared and not just
    // their number.
    TimeSeriesInfo<2> otherChannelBase = eeg(4, -3, 2);
    otherChannelBase.lBound[1] = 1;
    otherChannelBase.uBound[1] = 2;
    TimeSeriesInfo<2> noTime = eeg(4, 0, 2);
    noTime.timeDim = -1;
    const std::vector<Case> cases = {
        {"delay", delayed, "ConnectorTSuBMdc::sourceCompatibility: Unequal effective delay values."},
        {"spc", eeg(2, -3, 2), "ConnectorTSuBMdc::sourceCompatibility: Incompatible numbers of samples per cycle."},
        {"channels", moreChannels, "ConnectorTSuBMdc::sourceCompatibility: Incompatible upper bounds."},
        {"channel base", otherChannelBase, "ConnectorTSuBMdc::sourceCompatibility: Incompatible lower bounds."},
        {"time dim", noTime, "ConnectorTSuBMdc::sourceCompatibility: Incompatible time dimension."},
    };
    for (const Case& c : cases) {
        ConnectorTSuBMfc out("out");
        ConnectorTSuBMdc in("in");
        ASSERT_EQ(out.connect(&in), 0);
        ASSERT_EQ(out.setTSInfo(eeg(4, -3, 2)), 0);
        ASSERT_EQ(out.initialize(), 0);
        ASSERT_EQ(out.transmitParam(), 0);
        ASSERT_EQ(in.setTSInfo(c.own), 0) << c.what;
        // Started after the set-up, so it holds just what initialize() logs.
        vx::test::LogCapture log;
        EXPECT_EQ(in.initialize(), -1) << c.what;
        EXPECT_TRUE(log.contains(c.message, QtCriticalMsg)) << c.what << ": " << log.joined().toStdString();
        EXPECT_TRUE(log.contains("ConnectorTSuBMdc::initialize: Source is incompatible.", QtCriticalMsg));
        EXPECT_FALSE(in.isInitialized());
    }
    // Only the time dimension's own bounds are free.
    ConnectorTSuBMfc out("out");
    ConnectorTSuBMdc in("in");
    const TimeSeriesInfo<2> longer = eeg(4, -40, 2);
    wire(out, in, eeg(4, -3, 2), &longer);
}

// Inside a cycle's scope every block sent carries the cycle's one stamp, the matrix block and
// the byte block alike (a scope without a time takes its first reading); outside, each send
// reads the clock.
TEST(Connector, BlocksSentInACycleCarryItsStamp)
{
    using boost::posix_time::ptime;
    TestController ctrl;
    ConnectorTSuBMfc out("result");
    ConnectorBin bin("bytes");
    ASSERT_EQ(out.connectEngine(&ctrl), 0);
    ASSERT_EQ(bin.connectEngine(&ctrl), 0);
    ASSERT_EQ(out.setTSInfo(eeg(2, -1, 1)), 0);
    ASSERT_EQ(out.initialize(), 0);
    QSignalSpy blocks(&ctrl, SIGNAL(sig_result(ublas_matrix_fc,ublas_matrix_fc,QString,boost::posix_time::ptime)));
    QSignalSpy bytes(&ctrl, SIGNAL(sig_result(QByteArray,QString,boost::posix_time::ptime)));
    // The time stamp is the last argument of both signals, at position 3 for matrices and 2 for
    // bytes.
    const auto stampOf = [](const QSignalSpy& spy, int i) { return qvariant_cast<ptime>(spy.at(i).at(spy.at(i).size() - 1)); };

    const ptime given = boost::posix_time::time_from_string("2026-03-14 20:00:00.000001");
    {
        // The stamp applies for the lifetime of this object.
        const flowbase::CycleTime cycle(given);
        ASSERT_EQ(out.transmit(), 0);
        ASSERT_EQ(bin.transmit(), 0);
    }
    ASSERT_EQ(blocks.count(), 1);
    ASSERT_EQ(bytes.count(), 1);
    EXPECT_EQ(stampOf(blocks, 0), given);
    EXPECT_EQ(stampOf(bytes, 0), given);
    {
        const flowbase::CycleTime cycle;
        ASSERT_EQ(out.transmit(), 0);
        const ptime first = stampOf(blocks, 1);
        // Waits for the clock to move on, so that a second reading would differ from the first and
        // could not hide.
        while (flowbase::localTimeNow() == first) {
        }
        ASSERT_EQ(bin.transmit(), 0);
        EXPECT_FALSE(first.is_special());
        EXPECT_EQ(stampOf(bytes, 1), first);
    }
    const ptime before = flowbase::localTimeNow();
    // The strict comparison below needs the clock to have moved past before.
    while (flowbase::localTimeNow() == before) {
    }
    ASSERT_EQ(bin.transmit(), 0);
    EXPECT_LT(before, stampOf(bytes, 2));
}

// connectEngine() ties a connector's signals to the controller's, so a test can watch the
// controller alone. Blocks come out as sig_result and descriptions as sig_transmitTSI.
TEST(Connector, EngineBindingReemitsBlocksAndTimeStamp)
{
    TestController ctrl;
    ConnectorTSuBMdc out("result");
    ASSERT_EQ(out.connectEngine(&ctrl), 0);
    QSignalSpy results(&ctrl, SIGNAL(sig_result(ublas_matrix_dc,ublas_matrix_fc,QString,boost::posix_time::ptime)));
    QSignalSpy tsis(&ctrl, SIGNAL(sig_transmitTSI(TimeSeriesInfo<2>,QString)));
    ASSERT_EQ(out.setTSInfo(eeg(2, -1, 1)), 0);
    ASSERT_EQ(out.initialize(), 0);
    ASSERT_EQ(out.transmitParam(), 0);
    ASSERT_EQ(tsis.count(), 1);
    EXPECT_EQ(qvariant_cast<TimeSeriesInfo<2>>(tsis.at(0).at(0)).samplesPerCycle, 2);

    // Two clock readings around the call enclose the stamp, since no cycle scope supplies one
    // here.
    const auto before = boost::posix_time::microsec_clock::local_time();
    ASSERT_EQ(out.transmit(), 0);
    const auto after = boost::posix_time::microsec_clock::local_time();
    ASSERT_EQ(results.count(), 1);
    const auto stamp = qvariant_cast<boost::posix_time::ptime>(results.at(0).at(3));
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(results.at(0).at(2).toString(), QStringLiteral("result"));

    ConnectorTSVuBMfc out3("r3");
    ConnectorMarker marker("m");
    ConnectorBin bin("b");
    EXPECT_EQ(out3.connectEngine(&ctrl), 0);
    EXPECT_EQ(marker.connectEngine(&ctrl), 0);
    EXPECT_EQ(bin.connectEngine(&ctrl), 0);
    QObject plain;
    vx::test::LogCapture log;
    EXPECT_EQ(out3.connectEngine(&plain), -1);
    EXPECT_EQ(marker.connectEngine(&plain), -1);
    EXPECT_EQ(bin.connectEngine(&plain), -1);
    EXPECT_TRUE(log.contains("ConnectorTSVuBMfc::connectEngine failed.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("ConnectorMarker::connectEngine failed.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("QObject::connectEngine() failed. (step 1) Connector: \"/b\"", QtCriticalMsg));
}

// The arguments give time dimension 1, three samples per cycle and the bounds: two matrices of 64
// rows and 10 columns, with time running along the columns. Each send takes the newest three
// columns of both matrices, 7 to 9.
TEST(Connector3D, TransmitsNewestColumnsOfEveryMatrix)
{
    ConnectorTSVuBMfc out("out");
    ConnectorTSVuBMfc in("in");
    const auto info = info3(1, 3, {0, -9, 0}, {63, 0, 1});
    ASSERT_EQ(out.connect(&in), 0);
    ASSERT_EQ(out.setTSInfo(info), 0);
    ASSERT_EQ(out.initialize(), 0);
    ASSERT_EQ(out.transmitParam(), 0);
    ASSERT_EQ(in.autoInit(), 0);
    EXPECT_EQ(in.getTSInfo().lBound[1], -2);
    ASSERT_EQ(in.initialize(), 0);
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t c = 0; c < 10; ++c)
            out.data[k](5, c) = float(100 * k + c);

    QSignalSpy spy(&out, kData3fc);
    ASSERT_EQ(out.transmit(), 0);
    ASSERT_EQ(spy.count(), 1);
    const auto sent = qvariant_cast<boost::circular_buffer<ublas_matrix_fc>>(spy.at(0).at(0));
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[1].size1(), 64u);
    ASSERT_EQ(sent[1].size2(), 3u);
    // Column 0 of the block is column 7 of the source, and column 2 of the second matrix is 100 +
    // 9.
    EXPECT_EQ(sent[0](5, 0), 7.0f);
    EXPECT_EQ(sent[1](5, 2), 109.0f);
    EXPECT_EQ(in.data[1](5, 2), 109.0f);
}

// Time runs over the matrices here: five of 10 by 2, of which two are new in each cycle. The
// receiver also holds five, puts the two received ones at 3 and 4 and leaves the others alone.
TEST(Connector3D, TimeDimensionTwoReplacesNewestMatrices)
{
    ConnectorTSVuBMfc out("out", true, false); // sends no reliabilities
    ConnectorTSVuBMdc in("in");
    const auto info = info3(2, 2, {0, 0, -4}, {9, 1, 0});
    ASSERT_EQ(out.connect(&in), 0);
    ASSERT_EQ(out.setTSInfo(info), 0);
    ASSERT_EQ(out.initialize(), 0);
    ASSERT_EQ(out.transmitParam(), 0);
    ASSERT_EQ(in.autoInit(), 0);
    EXPECT_EQ(in.getTSInfo().lBound[2], -4); // time dimension 2 is adopted unchanged
    ASSERT_EQ(in.initialize(), 0);
    for (std::size_t k = 0; k < 5; ++k)
        out.data[k](9, 1) = float(k) + 0.1f;

    QSignalSpy spy(&out, kData3fc);
    ASSERT_EQ(out.transmit(), 0);
    const auto sent = qvariant_cast<boost::circular_buffer<ublas_matrix_fc>>(spy.at(0).at(0));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0](9, 1), 3.1f);
    EXPECT_TRUE(qvariant_cast<boost::circular_buffer<ublas_matrix_fc>>(spy.at(0).at(1)).empty());
    EXPECT_EQ(in.data[3](9, 1), double(3.1f)); // float converted exactly to double
    EXPECT_EQ(in.data[4](9, 1), double(4.1f));
    EXPECT_EQ(in.data[2](9, 1), 0.0);
    // One all-ones reliability matrix per received matrix, sized like it.
    ASSERT_EQ(in.reliab.size(), 2u);
    // in.data has five matrices but in.reliab just these two, and cyclicOperation() at the end
    // must cope with that.
    EXPECT_EQ(in.reliab[0].size1(), 10u);
    EXPECT_EQ(in.reliab[1](9, 1), 1.0f);
    EXPECT_EQ(in.cyclicOperation(), 0);
}

// Without a description a 3-D connector's transmit() succeeds and sends nothing, whereas the
// single-matrix one in DescriptionLifecycle fails. Afterwards, one sample per cycle is valid and
// zero is not.
TEST(Connector3D, UnsetTimeDimensionSendsNothing)
{
    vx::test::LogCapture log;
    ConnectorTSVuBMdc c("c");
    QSignalSpy spy(&c, SIGNAL(sig_transmit(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>,QString,boost::posix_time::ptime)));
    EXPECT_EQ(c.transmit(), 0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(c.setTSInfo(info3(0, 1, {0, 0, 0}, {0, 0, 0})), 0);
    ASSERT_EQ(c.initialize(), 0);
    EXPECT_EQ(c.setTSInfo(info3(0, 1, {0, 0, 0}, {0, 0, 0})), -1);
    EXPECT_TRUE(log.contains("ConnectorTSVuBMdc::setTSInfo: Connector c is already initialized.", QtCriticalMsg));
    EXPECT_EQ(c.reset(), 0);
    EXPECT_EQ(c.setTSInfo(info3(0, 0, {0, 0, 0}, {0, 0, 0})), -1);
    EXPECT_TRUE(log.contains("ConnectorTSVuBMdc::setTSInfo: invalid time series info.", QtCriticalMsg));
}

// Time runs along the rows, with one sample per cycle. The input's bounds -5 to 0 give six rows,
// so the newest is row 5, and the final cyclicOperation() moves the value to row 4.
TEST(Connector3D, DoubleSourceFeedsFloatInput)
{
    ConnectorTSVuBMdc out("out");
    ConnectorTSVuBMfc in("in");
    const auto info = info3(0, 1, {0, 0, 0}, {0, 1, 2});
    ASSERT_EQ(out.connect(&in), 0);
    ASSERT_EQ(out.setTSInfo(info), 0);
    ASSERT_EQ(out.initialize(), 0);
    ASSERT_EQ(out.transmitParam(), 0);
    TimeSeriesInfo<3> own = info;
    own.lBound[0] = -5; // a longer history than the source is compatible
    ASSERT_EQ(in.setTSInfo(own), 0);
    ASSERT_EQ(in.initialize(), 0);
    out.data[2](0, 1) = 0.1;
    out.reliab[2](0, 1) = 0.25f;
    ASSERT_EQ(out.transmit(), 0);
    EXPECT_EQ(in.data[2](5, 1), 0.1f);
    EXPECT_EQ(in.reliab[2](5, 1), 0.25f);
    EXPECT_EQ(in.cyclicOperation(), 0);
    EXPECT_EQ(in.data[2](4, 1), 0.1f);
}

// connect() with a queued connection returns false when an argument type is not registered, so the
// table alone tests the names. The last two rows link a signal to a signal, as for results passed
// on by a controller.
TEST(Connector, QueuedDeliveryCopiesEveryRegisteredType)
{
    // Results may cross threads: every signal must connect queued (its argument types are
    // registered under the names the signatures spell) and deliver copies later.
    ConnectorTSuBMfc out2("o2");
    ConnectorTSuBMdc in2("i2");
    ConnectorTSVuBMdc out3("o3");
    ConnectorTSVuBMfc in3("i3");
    ConnectorMarker outM("om");
    ConnectorMarker inM("im");
    ConnectorBin outB("ob");
    ConnectorBin inB("ib");
    TestController ctrl;
    struct Link { QObject* from; const char* signal; QObject* to; const char* member; };
    const std::vector<Link> links = {
        {&out2, kData2fc, &in2, SLOT(slot_receive(ublas_matrix_fc,ublas_matrix_fc))},
        {&out2, SIGNAL(sig_transmit(TimeSeriesInfo<2>,QString)), &in2, SLOT(slot_receive(TimeSeriesInfo<2>))},
        {&out3, SIGNAL(sig_transmit(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>,QString,boost::posix_time::ptime)),
         &in3, SLOT(slot_receive(boost::circular_buffer<ublas_matrix_dc>,boost::circular_buffer<ublas_matrix_fc>))},
        {&out3, SIGNAL(sig_transmit(TimeSeriesInfo<3>,QString)), &in3, SLOT(slot_receive(TimeSeriesInfo<3>))},
        {&outM, SIGNAL(sig_transmit(std::list<VelkMarker>,QString,boost::posix_time::ptime)), &inM, SLOT(slot_receive(std::list<VelkMarker>))},
        {&outM, SIGNAL(sig_transmit(int,QString)), &inM, SLOT(slot_receive(int))},
        {&outB, SIGNAL(sig_transmit(QByteArray,QString,boost::posix_time::ptime)), &inB, SLOT(slot_receive(QByteArray))},
        {&outB, SIGNAL(sig_transmit(QString,QByteArray,QString)), &inB, SLOT(slot_receive(QString,QByteArray))},
        {&out2, kData2fc, &ctrl, SIGNAL(sig_result(ublas_matrix_fc,ublas_matrix_fc,QString,boost::posix_time::ptime))},
        {&out3, SIGNAL(sig_transmit(TimeSeriesInfo<3>,QString)), &ctrl, SIGNAL(sig_transmitTSI(TimeSeriesInfo<3>,QString))},
    };
    for (const Link& l : links)
        EXPECT_TRUE(QObject::connect(l.from, l.signal, l.to, l.member, Qt::QueuedConnection)) << l.signal;

    TimeSeriesInfo<3> info;
    info.timeDim = 2;
    info.samplesPerCycle = 1;
    info.lBound = {0, 0, -1};
    info.uBound = {1, 1, 0};
    ASSERT_EQ(out3.setTSInfo(info), 0);
    ASSERT_EQ(out3.initialize(), 0);
    ASSERT_EQ(out3.transmitParam(), 0);
    outM.setSamplesPerCycle(16);
    outM.makeNewMarker("ch");
    ASSERT_EQ(outM.transmit(), 0);
    EXPECT_TRUE(inM.getMarkers().empty()); // not before the event loop ran
    // Queued calls wait for the event loop, so this line delivers the marker and the description
    // sent above together.
    QCoreApplication::processEvents();
    EXPECT_EQ(inM.getMarkers().size(), 1u);
    // The lower bound -1 comes from info, which shows that the description arrived too.
    EXPECT_EQ(in3.getSrcTSInfo().lBound[2], -1);
}
