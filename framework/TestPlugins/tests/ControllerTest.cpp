/*
 * Drives an EngineController through its slots and checks its state, the signals it sends, the
 * output blocks and the log texts. A typical test loads a small description, describes the input
 * streams, starts and then sends blocks; the order matters, as a slot called in the wrong state
 * may be ignored or end in EXIT. Output can be checked right after a send because the cycles run
 * inside that call. The last tests put a ControllerBase subclass in front, first with direct
 * connections, then with queued ones to a controller in its own thread.
 */
#include "PluginFixture.h"

#include <flowbase/ControllerBase.h>
#include <flowbase/InputBuffer.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QFile>

using namespace fixture;
using boost::posix_time::microsec_clock;
using boost::posix_time::ptime;
using R = Rational::Rational<int>;

namespace {

ptime now()
{
    return microsec_clock::local_time();
}

// A controller with `alg` loaded at 1/2 s per cycle and every time-series input at 250 samples
// per second (125 per cycle) with two channels.
struct Rig
{
    // The recorder is attached before the load, so the loaded event is recorded too. The default
    // for maxTimeLag is the largest int, the same value the controller reports when slot_load gets
    // no lag.
    explicit Rig(const Algorithm& alg, int maxTimeLag = 2147483647) : rec(ec)
    {
        ec.slot_load(alg, R(1, 2), maxTimeLag);
        // Inputs of type Bin or TSuBM_DC are left out; a test that needs a stream description for
        // one has to set it itself.
        for (auto it = alg.inputs.cbegin(); it != alg.inputs.cend(); ++it)
            if (it.value().type == QLatin1String("TSuBM_FC"))
                ec.slot_setInputStream(it.key(), R(250), R(0), channels(2));
    }
    EngineController ec;
    Recorder rec;
};

} // namespace

// Follows one run from load to exit, with block sizes that do not match the cycle length, so the
// rows left over from one send have to be joined with the next.
TEST(Controller, RunsTheDescriptionEndToEnd)
{
    Rig rig(passChain(2, false, QStringLiteral("2")));
    ASSERT_EQ(rig.ec.getState(), EngineController::CONFIGURE_ALGORITHM);
    auto* buffer = static_cast<InputBufferTS*>(rig.ec.getInputBuffer(QStringLiteral("In")));
    EXPECT_EQ(buffer->getSize1(), 125);
    EXPECT_EQ(buffer->getSize2(), 2);
    rig.ec.slot_start();
    ASSERT_EQ(rig.ec.getState(), EngineController::RUNNING);

    rig.ec.slot_send(QStringLiteral("In"), ramp(300, 2), false, now());
    ASSERT_EQ(rig.rec.ts.size(), 2u); // 300 rows make two cycles and keep 50
    // The 50 rows kept from the first send and these 75 make exactly the 125 rows of a third
    // cycle.
    rig.ec.slot_send(QStringLiteral("In"), ramp(75, 2, 600.0f), false, now());
    ASSERT_EQ(rig.rec.ts.size(), 3u);
    const ublas_matrix_fc& third = rig.rec.ts[2].second;
    EXPECT_EQ(rig.rec.ts[2].first, QStringLiteral("Out"));
    ASSERT_EQ(third.size1(), 125u);
    // The ramp counts along the rows, two values per row, so row 250 starts at 500. Two modules
    // with gain 2 each make the factor 4.
    EXPECT_FLOAT_EQ(third(0, 0), 4.0f * 500.0f); // row 250 of the first block
    // Row 124 of the cycle is row 124 - 50 = 74 of the second block: 600 + 148 + 1 = 749, times 4
    // gives 2996.
    EXPECT_FLOAT_EQ(third(124, 1), 4.0f * (600.0f + 74 * 2 + 1));
    EXPECT_EQ(rig.ec.getEngine().getCycleCounter(), 3);

    rig.ec.slot_stop();
    rig.ec.slot_exit(7);
    // The exit finds the engine already stopped, so there is no second stopped event, unlike an
    // exit from RUNNING. The exit code 7 comes back unchanged.
    EXPECT_EQ(rig.rec.events, (QStringList{QStringLiteral("loaded"), QStringLiteral("started"), QStringLiteral("stopped"),
                               QStringLiteral("terminated 7")}));
    EXPECT_EQ(rig.ec.getState(), EngineController::EXIT);
}

// Resetting an input leaves the engine in RUNNING; giving it a new stream is what stops the
// engine, and it takes an explicit slot_start to run again.
TEST(Controller, ResetInputCanBeConfiguredAgainWhileRunning)
{
    Rig rig(passChain(1));
    rig.ec.slot_start();
    rig.ec.slot_send(QStringLiteral("In"), ramp(200, 2), false, now()); // one cycle, 75 rows queued
    ASSERT_EQ(rig.rec.ts.size(), 1u);
    rig.ec.slot_resetInputStream(QStringLiteral("In"));
    EXPECT_EQ(rig.ec.getState(), EngineController::RUNNING);
    // A new rate: the running engine stops, the input and the fresh modules take 50 rows per cycle.
    rig.ec.slot_setInputStream(QStringLiteral("In"), R(100), R(0), channels(2));
    ASSERT_EQ(rig.ec.getState(), EngineController::CONFIGURE_ALGORITHM);
    rig.ec.slot_start();
    ASSERT_EQ(rig.ec.getState(), EngineController::RUNNING);
    rig.ec.slot_send(QStringLiteral("In"), ramp(50, 2, 1.0f), false, now());
    ASSERT_EQ(rig.rec.ts.size(), 2u);
    EXPECT_EQ(rig.rec.ts[1].second.size1(), 50u);
    // Had the 75 queued rows survived, the first value would be that of row 125 of the old ramp,
    // 250.
    EXPECT_FLOAT_EQ(rig.rec.ts[1].second(0, 0), 1.0f); // nothing left over from before the reset
}

TEST(Controller, CyclesRunOnlyWhenEveryInputHasData)
{
    Algorithm alg;
    addInput(alg, QStringLiteral("A"), QStringLiteral("TSuBM_FC"));
    addInput(alg, QStringLiteral("B"), QStringLiteral("TSuBM_FC"));
    alg.modules << module(QStringLiteral("PA"), QStringLiteral("PassThrough"), {},
                          {{QStringLiteral("In"), QStringLiteral("Engine"), QStringLiteral("A")}});
    alg.modules << module(QStringLiteral("PB"), QStringLiteral("PassThrough"), {},
                          {{QStringLiteral("In"), QStringLiteral("Engine"), QStringLiteral("B")}});
    addOutput(alg, QStringLiteral("OA"), QStringLiteral("TSuBM_FC"), QStringLiteral("PA"), QStringLiteral("Out"));
    addOutput(alg, QStringLiteral("OB"), QStringLiteral("TSuBM_FC"), QStringLiteral("PB"), QStringLiteral("Out"));
    Rig rig(alg);
    rig.ec.slot_start();
    // 300 rows would do for two cycles of A, but B has nothing yet, so no cycle may run.
    rig.ec.slot_send(QStringLiteral("A"), ramp(300, 2), false, now());
    EXPECT_TRUE(rig.rec.ts.empty());
    rig.ec.slot_send(QStringLiteral("B"), ramp(250, 2), false, now());
    EXPECT_EQ(rig.rec.ts.size(), 4u); // two cycles, two outputs each
    EXPECT_EQ(rig.ec.getEngine().getCycleCounter(), 2);
    // Two cycles took 250 of the 300 rows. The 50 left are less than a cycle, which does not count
    // as available data.
    EXPECT_TRUE(rig.ec.getInputBuffer(QStringLiteral("A"))->isDataAvailable() == false);
}

// A binary input takes part in the decision whether a cycle can run even though no module is
// connected to it. Both sample types are tried, with a float matrix sent in either case.
TEST(Controller, BinaryBlockCompletesTheCycleOfEitherPrecision)
{
    for (const QString& type : {QStringLiteral("TSuBM_FC"), QStringLiteral("TSuBM_DC")}) {
        SCOPED_TRACE(type.toStdString());
        Algorithm alg;
        addInput(alg, QStringLiteral("In"), type);
        addInput(alg, QStringLiteral("Seg"), QStringLiteral("Bin"));
        alg.modules << module(QStringLiteral("P1"), QStringLiteral("PassThrough"), {},
                              {{QStringLiteral("In"), QStringLiteral("Engine"), QStringLiteral("In")}});
        addOutput(alg, QStringLiteral("Out"), QStringLiteral("TSuBM_FC"), QStringLiteral("P1"), QStringLiteral("Out"));
        Rig rig(alg);
        if (type == QLatin1String("TSuBM_DC")) // the rig configures the float inputs
            rig.ec.slot_setInputStream(QStringLiteral("In"), R(250), R(0), channels(2));
        rig.ec.slot_start();
        rig.ec.slot_send(QStringLiteral("In"), ramp(125, 2, 1.0f), false, now());
        EXPECT_TRUE(rig.rec.ts.empty());
        // The binary block completes the cycle; the time-series input is fed by its own type.
        rig.ec.slot_send(QStringLiteral("Seg"), QByteArray("abc"), QList<int>{3}, false, now());
        EXPECT_EQ(rig.ec.getState(), EngineController::RUNNING);
        ASSERT_EQ(rig.rec.ts.size(), 1u);
        EXPECT_FLOAT_EQ(rig.rec.ts[0].second(0, 0), 1.0f);
    }
}

// Compares two ways to change a parameter: online, the running modules take the value for the next
// cycle; offline, the engine goes back to CONFIGURE_ALGORITHM and has to be started again.
TEST(Controller, ParametersWhileRunning)
{
    Rig rig(passChain(1));
    rig.ec.slot_start();
    // The ramp starts at 1, so the first output value is the gain itself: 1 by default, then 3,
    // then 5.
    rig.ec.slot_send(QStringLiteral("In"), ramp(125, 2, 1.0f), false, now());
    rig.ec.slot_setOnlineParameter(QStringLiteral("Engine"), QStringLiteral("Gain"), QStringLiteral("3"));
    EXPECT_EQ(rig.ec.getState(), EngineController::RUNNING);
    rig.ec.slot_send(QStringLiteral("In"), ramp(125, 2, 1.0f), false, now());
    ASSERT_EQ(rig.rec.ts.size(), 2u);
    EXPECT_FLOAT_EQ(rig.rec.ts[0].second(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(rig.rec.ts[1].second(0, 0), 3.0f);

    // Offline: the engine stops, the value lands in fresh modules and counts after the restart.
    rig.ec.slot_setOfflineParameter(QStringLiteral("P1"), QStringLiteral("Gain"), QStringLiteral("5"));
    EXPECT_EQ(rig.ec.getState(), EngineController::CONFIGURE_ALGORITHM);
    rig.ec.slot_start();
    ASSERT_EQ(rig.ec.getState(), EngineController::RUNNING);
    rig.ec.slot_send(QStringLiteral("In"), ramp(125, 2, 1.0f), false, now());
    ASSERT_EQ(rig.rec.ts.size(), 3u);
    EXPECT_FLOAT_EQ(rig.rec.ts[2].second(0, 0), 5.0f);
    EXPECT_TRUE(rig.rec.events.contains(QStringLiteral("stopped")));
}

// Covers two reasons for skipping: a block older than the allowed lag and a block without a usable
// stamp. A skipped cycle still sends an output block, but with zeros where a calculated one would
// hold data.
TEST(Controller, LateOrUndatedBlocksAreSkipped)
{
    // The first round pairs a lag of 1000 with a stamp 5 s old. The second keeps the largest int
    // as lag and sends a default-constructed ptime, which is not_a_date_time, so there the lag
    // limit is not what causes the skip.
    for (int lag : {1000, 2147483647}) {
        SCOPED_TRACE(lag);
        // Declared before the rig and so destroyed after it: the engine writes its profile into
        // this folder on destruction.
        vx::test::TempDataFolder tmp;
        Rig rig(passChain(1), lag);
        rig.ec.getEngine().getProfiler().setFileName(tmp.filePath(QStringLiteral("Profiler.log")));
        rig.ec.getEngine().getProfiler().setActive();
        rig.ec.slot_start();
        const ptime stamp = lag == 1000 ? now() - boost::posix_time::seconds(5) : ptime();
        rig.ec.slot_send(QStringLiteral("In"), ramp(250, 2, 1.0f), false, stamp);
        ASSERT_EQ(rig.rec.ts.size(), 2u);
        // Row 125 of the ramp would give 1 + 250 = 251 here if the cycle had been calculated.
        EXPECT_FLOAT_EQ(rig.rec.ts[1].second(0, 0), 0.0f); // nothing calculated
        const auto skipped = rig.ec.getEngine().getProfiler().durationsMs(QStringLiteral("SkippedRealTime"));
        // One entry for each skipped cycle, 1/2 s = 500 ms.
        EXPECT_EQ(skipped, (std::vector<int>{500, 500}));
        // A fresh block with the default lag runs normally.
        if (lag != 1000) {
            rig.ec.slot_send(QStringLiteral("In"), ramp(125, 2, 1.0f), false, now());
            EXPECT_FLOAT_EQ(rig.rec.ts[2].second(0, 0), 1.0f);
        }
    }
}

// The lag limit works in one direction: with 1000 allowed, a stamp 5 s ahead is still calculated.
// pos_infin is a special value like the undated stamp, yet it has to count as future and not as
// undated.
TEST(Controller, FutureStampsNeverSkip)
{
    const ptime stamps[] = {now() + boost::posix_time::seconds(5), ptime(boost::posix_time::pos_infin)};
    for (const ptime& stamp : stamps) {
        SCOPED_TRACE(boost::posix_time::to_simple_string(stamp));
        Rig rig(passChain(1), 1000);
        rig.ec.slot_start();
        rig.ec.slot_send(QStringLiteral("In"), ramp(125, 2, 1.0f), false, stamp);
        ASSERT_EQ(rig.rec.ts.size(), 1u);
        EXPECT_FLOAT_EQ(rig.rec.ts[0].second(0, 0), 1.0f);
    }
}

// A block sent before the start is announced by sig_received but not queued, so it cannot turn up
// in a later cycle. With the autostart flag the block itself starts the engine and is calculated
// at once.
TEST(Controller, DataBeforeStartIsDroppedUnlessAutostart)
{
    Rig rig(passChain(1));
    int received = 0;
    QObject::connect(&rig.ec,
                     QOverload<QString, ublas_matrix_fc, ublas_matrix_fc, bool, ptime>::of(&EngineController::sig_received),
                     [&](QString, ublas_matrix_fc, ublas_matrix_fc, bool, ptime) { ++received; });
    rig.ec.slot_send(QStringLiteral("In"), ramp(125, 2), false, now());
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(rig.rec.ts.empty());
    // 125 rows are a full cycle, so false means the block was dropped, not that rows are still
    // missing.
    EXPECT_FALSE(rig.ec.getInputBuffer(QStringLiteral("In"))->isDataAvailable());
    rig.ec.slot_setAutostartFlag(true);
    rig.ec.slot_send(QStringLiteral("In"), ramp(125, 2), false, now());
    EXPECT_EQ(rig.ec.getState(), EngineController::RUNNING);
    EXPECT_EQ(rig.rec.ts.size(), 1u);
    EXPECT_EQ(received, 2);
}

// Without a sample input the binary blocks alone set the pace, one cycle for each.
TEST(Controller, BinaryChainEchoesEveryBlock)
{
    Algorithm alg;
    addInput(alg, QStringLiteral("Seg"), QStringLiteral("Bin"));
    alg.modules << module(QStringLiteral("E"), QStringLiteral("BinEcho"), {{QStringLiteral("Prefix"), QStringLiteral(">")}},
                          {{QStringLiteral("In"), QStringLiteral("Engine"), QStringLiteral("Seg")}});
    addOutput(alg, QStringLiteral("Echo"), QStringLiteral("Bin"), QStringLiteral("E"), QStringLiteral("Out"));
    Rig rig(alg);
    // Comes before the start: the subtype and parameter block travel through the echo module to
    // the output, where the Recorder notes them as Echo:TestSegments:P.
    rig.ec.slot_setInputStream(QStringLiteral("Seg"), QStringLiteral("TestSegments"), QByteArray("P"));
    rig.ec.slot_start();
    ASSERT_EQ(rig.ec.getState(), EngineController::RUNNING);
    EXPECT_TRUE(rig.rec.params.contains(QStringLiteral("Echo:TestSegments:P")));
    // The list cuts the bytes into blocks: 3 bytes abc, then 5 bytes defgh. The sizes add up to
    // the 8 bytes sent.
    rig.ec.slot_send(QStringLiteral("Seg"), QByteArray("abcdefgh"), QList<int>{3, 5}, false, now());
    ASSERT_EQ(rig.rec.bin.size(), 2u);
    EXPECT_EQ(rig.rec.bin[0].second, QByteArray(">abc"));
    EXPECT_EQ(rig.rec.bin[1].second, QByteArray(">defgh"));
}

// SegmentReplay has no input, so an unconnected sample input serves as a clock: 500 rows at 125
// per cycle let it run four times.
TEST(Controller, SegmentReplayFeedsTheEcho)
{
    Algorithm alg;
    addInput(alg, QStringLiteral("Clock"), QStringLiteral("TSuBM_FC"));
    alg.modules << module(QStringLiteral("S"), QStringLiteral("SegmentReplay"),
                          {{QStringLiteral("Blocks"), QStringLiteral("0102;;ff")}, {QStringLiteral("Hex"), QStringLiteral("1")}});
    alg.modules << module(QStringLiteral("E"), QStringLiteral("BinEcho"), {},
                          {{QStringLiteral("In"), QStringLiteral("S"), QStringLiteral("Out")}});
    addOutput(alg, QStringLiteral("Echo"), QStringLiteral("Bin"), QStringLiteral("E"), QStringLiteral("Out"));
    Rig rig(alg);
    rig.ec.slot_start();
    rig.ec.slot_send(QStringLiteral("Clock"), ramp(500, 2), false, now());
    ASSERT_EQ(rig.rec.bin.size(), 4u);
    EXPECT_EQ(rig.rec.bin[0].second, QByteArray::fromHex("0102"));
    EXPECT_TRUE(rig.rec.bin[1].second.isEmpty());
    EXPECT_EQ(rig.rec.bin[2].second, QByteArray::fromHex("ff"));
    // The list is used up after three cycles and Repeat is left at 0, hence an empty block; with
    // Repeat set, 0102 would come again.
    EXPECT_TRUE(rig.rec.bin[3].second.isEmpty());
}

// Runs a table of failing calls, each on a controller of its own, and expects the same end for
// all: state EXIT, one terminated event with -1 and a critical log entry with the given text.
TEST(Controller, FailuresEndInExitWithMinusOne)
{
    struct Case
    {
        const char* label;
        std::function<void(EngineController&)> act;
        const char* message;
    };
    Algorithm failing = passChain(1);
    failing.modules[0].library = QStringLiteral("FailingModule");
    // Cycles count from 0, so with FailAtCycle at 1 the first cycle passes and the second fails;
    // the case therefore sends 250 rows, two cycles.
    failing.modules[0].parameters = {{QStringLiteral("FailIn"), QStringLiteral("calculate")},
                                     {QStringLiteral("FailAtCycle"), QStringLiteral("1")}};
    Algorithm missing = passChain(1);
    missing.modules[0].library = QStringLiteral("NoSuchModuleLib");
    Algorithm markerInput = passChain(1);
    addInput(markerInput, QStringLiteral("M"), QStringLiteral("Marker"));
    // A loaded, configured and started one-module chain with the input "In".
    const auto running = [](EngineController& ec) {
        ec.slot_load(passChain(1), R(1, 2));
        ec.slot_setInputStream(QStringLiteral("In"), R(250), R(0), channels(2));
        ec.slot_start();
    };
    const std::vector<Case> cases = {
        {"failing module",
         [&](EngineController& ec) {
             ec.slot_load(failing, R(1, 2));
             ec.slot_setInputStream(QStringLiteral("In"), R(250), R(0), channels(2));
             ec.slot_start();
             ec.slot_send(QStringLiteral("In"), ramp(250, 2), false, now());
         },
         "Module P1 (FailingModule): Execution Failed."},
        {"missing library", [&](EngineController& ec) { ec.slot_load(missing, R(1, 2)); },
         "EngineController::slot_load: engine.load(alg): failed."},
        {"marker input", [&](EngineController& ec) { ec.slot_load(markerInput, R(1, 2)); },
         "Invalid type string Marker in the definition of algorithm input connector M."},
        {"stream before load",
         [&](EngineController& ec) { ec.slot_setInputStream(QStringLiteral("In"), R(250), R(0), channels(2)); },
         "received slot_setInputStream but is in state INIT. Exit."},
        {"invalid data rate",
         [&](EngineController& ec) {
             // 256 samples per second times 1/3 s is 85.33 rows, and a cycle needs a whole number
             // of them.
             ec.slot_load(passChain(1), R(1, 3));
             ec.slot_setInputStream(QStringLiteral("In"), R(256), R(0), channels(2));
         },
         "Invalid data rate 256 for 0 seconds per cycle."},
        {"wrong column count",
         [&](EngineController& ec) {
             running(ec);
             ec.slot_send(QStringLiteral("In"), ramp(10, 3), false, now());
         },
         "Inserting data to input buffer failed for In"},
        {"binary input with a sample rate",
         [&](EngineController& ec) {
             Algorithm a;
             addInput(a, QStringLiteral("Seg"), QStringLiteral("Bin"));
             ec.slot_load(a, R(1, 2));
             ec.slot_setInputStream(QStringLiteral("Seg"), R(250), R(0), channels(2));
         },
         "type is not TSuBM_FC for input Seg. Found type Bin. Not yet implemented. Exit."},
        {"online parameter before load",
         [&](EngineController& ec) { ec.slot_setOnlineParameter(QStringLiteral("Engine"), QStringLiteral("Gain"), QStringLiteral("1")); },
         "received slot_setOnlineParameter but is in state INIT. Exit"},
        {"send after reset",
         [&](EngineController& ec) {
             running(ec);
             // The reset alone leaves the controller in RUNNING, but the input takes no data until
             // it has a new stream, so the send is what fails.
             ec.slot_resetInputStream(QStringLiteral("In"));
             ec.slot_send(QStringLiteral("In"), ramp(10, 2), false, now());
         },
         "Inserting data to input buffer failed for In"},
        // Likewise the two slot_setInputStream forms.
        {"samples stream for an unknown input",
         [&](EngineController& ec) {
             ec.slot_load(passChain(1), R(1, 2));
             ec.slot_setInputStream(QStringLiteral("Nope"), R(250), R(0), channels(2));
         },
         "EngineController::slot_setInputStream: Invalid inputName Nope. setInputStream failed."},
        {"binary stream for an unknown input",
         [&](EngineController& ec) {
             ec.slot_load(passChain(1), R(1, 2));
             ec.slot_setInputStream(QStringLiteral("Nope"), QStringLiteral("Seg"), QByteArray("p"));
         },
         "EngineController::slot_setInputStream: Invalid inputName Nope. slot_setInputStream failed."},
        // The two slot_send forms share their steps but not their texts.
        {"bytes before load",
         [&](EngineController& ec) { ec.slot_send(QStringLiteral("In"), QByteArray("x"), QList<int>{1}, false, now()); },
         "EngineController::slot_send: EngineController received slot_send but is in state INIT. Exit."},
        {"samples for an unknown input",
         [&](EngineController& ec) {
             running(ec);
             ec.slot_send(QStringLiteral("Nope"), ramp(10, 2), false, now());
         },
         "EngineController::slot_send: Inserting Data to input Buffer failed: there is no InputBuffer with inputName 'Nope'."},
        {"bytes for an unknown input",
         [&](EngineController& ec) {
             running(ec);
             ec.slot_send(QStringLiteral("Nope"), QByteArray("x"), QList<int>{1}, false, now());
         },
         "EngineController::slot_send: Inserting data to input buffer failed: there is no InputBuffer with inputName 'Nope'."},
        {"bytes for a sample input",
         [&](EngineController& ec) {
             running(ec);
             ec.slot_send(QStringLiteral("In"), QByteArray("x"), QList<int>{1}, false, now());
         },
         "EngineController::slot_send: slot_send() with binary-format signature received input name (= 'In') which has "
         "time-series data."},
        {"samples for a binary input",
         [&](EngineController& ec) {
             Algorithm a;
             addInput(a, QStringLiteral("Seg"), QStringLiteral("Bin"));
             ec.slot_load(a, R(1, 2));
             ec.slot_start();
             ec.slot_send(QStringLiteral("Seg"), ramp(10, 2), false, now());
         },
         "EngineController::slot_send: Program error: slot_send() with time series signature received a BF-input name "
         "(= 'Seg')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vx::test::LogCapture log;
        EngineController ec;
        Recorder rec(ec);
        c.act(ec);
        EXPECT_EQ(ec.getState(), EngineController::EXIT);
        // Comparing the whole filtered list also rules out a second terminated event.
        EXPECT_EQ(rec.events.filter(QStringLiteral("terminated")), QStringList{QStringLiteral("terminated -1")});
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.message), QtCriticalMsg)) << log.joined().toStdString();
    }
}

// Shows where a bad description is caught: a reference to an unknown module passes the reader and
// fails in slot_load, while XML that is not well-formed fails in the reader itself.
TEST(Controller, MalformedDescriptionFileIsRefused)
{
    vx::test::TempDataFolder tmp;
    // Well-formed and valid, but the module input names a module that does not exist.
    const QString dangling = tmp.root() + QStringLiteral("/dangling.xml");
    QFile f(dangling);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?>\n<Algorithm>\n <Module name=\"P1\" library=\"PassThrough\">\n"
            "  <Connect module=\"Ghost\" source=\"Out\" destination=\"In\" ReliabilityOn=\"true\"/>\n </Module>\n"
            "</Algorithm>\n");
    f.close();
    Algorithm alg;
    ASSERT_EQ(alg.readFromXMLfile(dangling), 0);
    {
        vx::test::LogCapture log;
        EngineController ec;
        ec.slot_load(alg, R(1, 2));
        EXPECT_EQ(ec.getState(), EngineController::EXIT);
        EXPECT_TRUE(log.contains(QStringLiteral("There is no module with name Ghost.")));
    }
    const QString broken = tmp.root() + QStringLiteral("/broken.xml");
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("<Algorithm><Module name=\"P1\" library=\"PassThrough\"></Algorithm>");
    b.close();
    vx::test::LogCapture log;
    Algorithm alg2;
    EXPECT_NE(alg2.readFromXMLfile(broken), 0);
}

// Walks one controller through its states, including calls that do not fit them. Such a call
// repeats a signal, writes a log entry or does nothing, but leaves the state as it was.
TEST(Controller, StateRules)
{
    vx::test::LogCapture log;
    EngineController ec;
    Recorder rec(ec);
    ec.slot_stop(); // INIT: ignored
    EXPECT_TRUE(rec.events.isEmpty());
    ec.slot_load(passChain(1), R(1, 2));
    ec.slot_stop(); // CONFIGURE_ALGORITHM: only the signal
    ec.slot_setInputStream(QStringLiteral("In"), R(250), R(0), channels(2));
    ec.slot_start();
    ec.slot_start(); // RUNNING: the signal again, no restart
    // Leaving from RUNNING stops the engine first, so stopped precedes terminated 3 in the list
    // below; the second exit and the last start add no event.
    ec.slot_exit(3);
    ec.slot_exit(4); // EXIT: logs only
    ec.slot_start();
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("loaded"), QStringLiteral("stopped"), QStringLiteral("started"),
                                       QStringLiteral("started"), QStringLiteral("stopped"), QStringLiteral("terminated 3")}));
    EXPECT_TRUE(log.contains(QStringLiteral("already in EXIT state. Nothing to do.")));
    EXPECT_TRUE(log.contains(QStringLiteral("slot_start but is in state EXIT. Staying in the same state."), QtWarningMsg));
}

namespace {

// Records the callbacks it overrides as text, in order of arrival. Because Q_OBJECT stands in a
// source file, the moc output has to be included at the end; without it this class and QueuedFront
// would not link.
class Front : public ControllerBase
{
    Q_OBJECT

public:
    QStringList seen;
    void slot_algLoaded(Rational::Rational<int> spc) override { seen << QStringLiteral("loaded %1/%2").arg(spc.numerator()).arg(spc.denominator()); }
    void slot_r_message(QString k, QString v) override { seen << k + QLatin1Char('=') + v; }
    void slot_terminated(int v) override { seen << QStringLiteral("terminated %1").arg(v); }
};

} // namespace

// SIGNAL and SLOT compare signatures as text at run time, so a changed parameter type still
// compiles but makes connect return false; that is why its result is asserted. The types must be
// spelled as in the class declarations: the aliases R and ptime would not match.
TEST(Controller, ControllerBaseTalksBySignatureText)
{
    EngineController ec;
    Front front;
    // The slot is connected in its two-argument form; the lag then takes its default, checked
    // below as 2147483647.
    ASSERT_TRUE(QObject::connect(&front, SIGNAL(sig_load(Algorithm, Rational::Rational<int>)), &ec,
                                 SLOT(slot_load(Algorithm, Rational::Rational<int>))));
    ASSERT_TRUE(QObject::connect(&front, SIGNAL(sig_t_message(QString, QString)), &ec, SLOT(slot_t_message(QString, QString))));
    ASSERT_TRUE(QObject::connect(&front, SIGNAL(sig_exit(int)), &ec, SLOT(slot_exit(int))));
    ASSERT_TRUE(QObject::connect(&front, SIGNAL(sig_setInputStream(QString, Rational::Rational<int>, Rational::Rational<int>, s_ElectrodeSetup)),
                                 &ec, SLOT(slot_setInputStream(QString, Rational::Rational<int>, Rational::Rational<int>, s_ElectrodeSetup))));
    ASSERT_TRUE(QObject::connect(&ec, SIGNAL(sig_algLoaded(Rational::Rational<int>)), &front, SLOT(slot_algLoaded(Rational::Rational<int>))));
    ASSERT_TRUE(QObject::connect(&ec, SIGNAL(sig_r_message(QString, QString)), &front, SLOT(slot_r_message(QString, QString))));
    ASSERT_TRUE(QObject::connect(&ec, SIGNAL(sig_terminated(int)), &front, SLOT(slot_terminated(int))));
    ASSERT_TRUE(QObject::connect(&ec, SIGNAL(sig_result(ublas_matrix_fc, ublas_matrix_fc, QString, boost::posix_time::ptime)),
                                 &front, SLOT(slot_result(ublas_matrix_fc, ublas_matrix_fc, QString, boost::posix_time::ptime))));
    // The argument-less exit form has no counterpart.
    EXPECT_FALSE(QObject::connect(&front, SIGNAL(sig_exit()), &ec, SLOT(slot_exit(int))));

    // Sender and receiver live in the same thread, so these emits call the slots directly and the
    // answers are in seen when the emit returns.
    emit front.sig_load(passChain(1), R(1, 2));
    EXPECT_EQ(ec.getMaxTimeLag(), 2147483647);
    emit front.sig_t_message(QStringLiteral("key"), QStringLiteral("value"));
    emit front.sig_exit(5);
    EXPECT_EQ(front.seen, (QStringList{QStringLiteral("loaded 1/2"), QStringLiteral("key=value"), QStringLiteral("terminated 5")}));
}

namespace {

// Collects the callbacks that arrive through queued connections and ends its event loop at
// the terminated callback.
class QueuedFront : public ControllerBase
{
    Q_OBJECT

public:
    QStringList seen;
    // Runs in the thread that owns the front. Queued callbacks are delivered while it runs, so
    // quit cannot come before exec has begun.
    QEventLoop loop;
    void slot_algLoaded(Rational::Rational<int> spc) override { seen << QStringLiteral("loaded %1").arg(spc.denominator()); }
    void slot_started() override { seen << QStringLiteral("started"); }
    void slot_result(ublas_matrix_fc d, ublas_matrix_fc, QString name, boost::posix_time::ptime) override
    {
        seen << QStringLiteral("%1 %2x%3 %4").arg(name).arg(d.size1()).arg(d.size2()).arg(d(0, 0));
    }
    void slot_terminated(int v) override
    {
        seen << QStringLiteral("terminated %1").arg(v);
        loop.quit();
    }
};

} // namespace

TEST(Controller, RunsInItsOwnThreadThroughQueuedConnections)
{
    QThread thread;
    // On the heap because deleteLater ends in a delete, and without a parent because moveToThread
    // refuses objects that have one.
    auto* ec = new EngineController();
    ec->moveToThread(&thread);
    // The controller is deleted in its own thread as that ends, not from the test thread.
    QObject::connect(&thread, &QThread::finished, ec, &QObject::deleteLater);
    thread.start();
    QueuedFront front;
    const struct
    {
        const char* signal;
        const char* slot;
    } requests[] = {
        {SIGNAL(sig_load(Algorithm, Rational::Rational<int>)), SLOT(slot_load(Algorithm, Rational::Rational<int>))},
        {SIGNAL(sig_setInputStream(QString, Rational::Rational<int>, Rational::Rational<int>, s_ElectrodeSetup)),
         SLOT(slot_setInputStream(QString, Rational::Rational<int>, Rational::Rational<int>, s_ElectrodeSetup))},
        {SIGNAL(sig_start()), SLOT(slot_start())},
        {SIGNAL(sig_send(QString, ublas_matrix_fc, bool, boost::posix_time::ptime)),
         SLOT(slot_send(QString, ublas_matrix_fc, bool, boost::posix_time::ptime))},
        {SIGNAL(sig_exit(int)), SLOT(slot_exit(int))},
    };
    // A queued connection copies the arguments into an event, so Qt must know each argument type
    // as a meta-type; if not, connect returns false, and the failing signal is printed.
    for (const auto& r : requests)
        ASSERT_TRUE(QObject::connect(&front, r.signal, ec, r.slot, Qt::QueuedConnection)) << r.signal;
    const struct
    {
        const char* signal;
        const char* slot;
    } notes[] = {
        {SIGNAL(sig_algLoaded(Rational::Rational<int>)), SLOT(slot_algLoaded(Rational::Rational<int>))},
        {SIGNAL(sig_started()), SLOT(slot_started())},
        {SIGNAL(sig_result(ublas_matrix_fc, ublas_matrix_fc, QString, boost::posix_time::ptime)),
         SLOT(slot_result(ublas_matrix_fc, ublas_matrix_fc, QString, boost::posix_time::ptime))},
        {SIGNAL(sig_terminated(int)), SLOT(slot_terminated(int))},
    };
    for (const auto& n : notes)
        ASSERT_TRUE(QObject::connect(ec, n.signal, &front, n.slot, Qt::QueuedConnection)) << n.signal;

    // Events from one thread to an object are handled in the order they were posted, so load,
    // stream, start, send and exit need no waiting in between.
    emit front.sig_load(passChain(1, false, QStringLiteral("2")), R(1, 2));
    emit front.sig_setInputStream(QStringLiteral("In"), R(250), R(0), channels(2));
    emit front.sig_start();
    emit front.sig_send(QStringLiteral("In"), ramp(125, 2, 1.0f), false, now());
    emit front.sig_exit(0);
    // Ends the wait after 20 s if no terminated callback comes; the comparison at the end then
    // fails instead of the test hanging.
    QTimer::singleShot(20000, &front.loop, &QEventLoop::quit);
    front.loop.exec();
    thread.quit();
    // quit only asks the thread to end. A QThread must not be destroyed while it is running, so
    // wait has to come before the end of the scope.
    thread.wait();
    EXPECT_EQ(front.seen, (QStringList{QStringLiteral("loaded 2"), QStringLiteral("started"), QStringLiteral("Out 125x2 2"),
                                       QStringLiteral("terminated 0")}));
}

#include "ControllerTest.moc"
