/*
 * Drives Velkengine without a controller. EngineRig owns the input and output connectors and
 * carries out the steps in order: set the connectors, load, set the seconds per cycle, pass on the
 * input parameters, start, initialise the output, then fill the input and execute once per cycle.
 * The tests read return codes, the cycle counter, the output block and the captured log. Toward
 * the end they also look at the profile and, from outside the engine, at the symbols and threads
 * of built plug-in libraries.
 */
#include "PluginFixture.h"

#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Velkengine.h>

#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QProcess>

using namespace fixture;

namespace {

// An engine with one float input "In" of `channels` channels at `spc` samples per cycle and
// one float output "Out", driven the way the engine controller drives it.
struct EngineRig
{
    explicit EngineRig(int spc_ = 4, int channels_ = 2) : spc(spc_), channelCount(channels_)
    {
        // Comes before load, which looks the connectors up by these names and fails if one that a
        // connection uses is not set.
        engine.setInput(QStringLiteral("In"), &in);
        engine.setOutput(QStringLiteral("Out"), &out);
        TimeSeriesInfo<2> tsi;
        tsi.timeDim = 0;
        tsi.samplesPerCycle = spc;
        // The newest sample has index 0, so 4 samples per cycle run from -3 to 0; 2 channels run
        // from 0 to 1.
        tsi.lBound = {1 - spc, 0};
        tsi.uBound = {0, channelCount - 1};
        tsi.effDelay = Rational::Rational<int>(0);
        tsi.electrodeSetup = channels(channelCount);
        in.setTSInfo(tsi);
        in.initialize();
    }
    int load(const Algorithm& alg)
    {
        const int rc = engine.load(alg);
        engine.setSPC(Rational::Rational<int>(1, 2));
        return rc;
    }
    int start()
    {
        // The input's description has to reach the modules before start, as their init depends on
        // it.
        in.transmitParam();
        const int rc = engine.start();
        // The output takes its layout from the module feeding it, which is known once the modules
        // are initialised, so it is set up after a successful start and not at all after a failed
        // one.
        if (rc == 0) {
            out.autoInit();
            out.initialize();
        }
        return rc;
    }
    int cycle(float start, bool skip = false)
    {
        in.data = ramp(spc, channelCount, start);
        in.reliab = ublas::scalar_matrix<float>(spc, channelCount, 1.0f);
        return engine.execute(skip);
    }

    int spc;
    int channelCount;
    ConnectorTSuBMfc in{QStringLiteral("In"), true, true};
    ConnectorTSuBMfc out{QStringLiteral("Out"), true, true};
    // Declared last and so destroyed first: the engine was given pointers to the connectors above,
    // which must outlive it.
    Velkengine engine;
};

} // namespace

// Three modules with gain 2 multiply by 8. The input changes in every cycle, so a module that ran
// before its upstream one would show values of the cycle before.
TEST(Engine, ChainRunsCycleByCycleInDescriptionOrder)
{
    EngineRig rig;
    Algorithm alg = passChain(3, false, QStringLiteral("2"));
    ASSERT_EQ(rig.load(alg), 0);
    ASSERT_EQ(rig.start(), 0);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(rig.cycle(10.0f * k), 0);
        ASSERT_EQ(rig.out.data.size1(), 4u);
        // Every module ran after its upstream one within the same cycle: gain 2 three times.
        EXPECT_FLOAT_EQ(rig.out.data(0, 0), 8.0f * (10.0f * k));
        EXPECT_FLOAT_EQ(rig.out.data(3, 1), 8.0f * (10.0f * k + 7.0f));
    }
    EXPECT_EQ(rig.engine.getCycleCounter(), 3);
}

// In the first cycle the last value is 5 + 7 = 12. The skipped one is given a ramp from 100, whose
// last value 107 must not appear.
TEST(Engine, SkippedCycleShiftsAndCountsButCalculatesNothing)
{
    EngineRig rig;
    ASSERT_EQ(rig.load(passChain(1)), 0);
    ASSERT_EQ(rig.start(), 0);
    ASSERT_EQ(rig.cycle(5.0f), 0);
    EXPECT_FLOAT_EQ(rig.out.data(3, 1), 12.0f);
    ASSERT_EQ(rig.cycle(100.0f, true), 0);
    EXPECT_EQ(rig.engine.getCycleCounter(), 2);
    // The whole history moved out and no new block came in.
    EXPECT_FLOAT_EQ(rig.out.data(3, 1), 0.0f);
}

// An algorithm without modules or connectors is valid, and exit may be called a second time.
TEST(Engine, EmptyEngineCountsCycles)
{
    Velkengine engine;
    EXPECT_EQ(engine.load(Algorithm()), 0);
    EXPECT_EQ(engine.start(), 0);
    EXPECT_EQ(engine.execute(false), 0);
    EXPECT_EQ(engine.getCycleCounter(), 1);
    EXPECT_EQ(engine.exit(), 0);
    EXPECT_EQ(engine.exit(), 0);
}

// A null connector gets through load and start because no connection refers to X; it is execute
// that finds it. The failed cycle is not counted, so the counter stays at 0.
TEST(Engine, NullAlgorithmConnectorFailsTheCycle)
{
    const struct
    {
        bool input;
        const char* text;
    } cases[] = {{false, "cyclicOperation failed for Algorithm output connector X."},
                 {true, "transmit failed for Algorithm input connector X."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        vx::test::LogCapture log;
        Velkengine engine;
        if (c.input)
            engine.setInput(QStringLiteral("X"), nullptr);
        else
            engine.setOutput(QStringLiteral("X"), nullptr);
        ASSERT_EQ(engine.load(Algorithm()), 0); // named by no connection
        ASSERT_EQ(engine.start(), 0);
        EXPECT_EQ(engine.execute(false), -1);
        EXPECT_EQ(engine.getCycleCounter(), 0);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.text), QtCriticalMsg));
    }
}

// start goes over the modules in description order and repeats for those that are not ready, up to
// 10 passes. Listed upstream first, 11 modules stay within that limit, as each finds its source
// ready. Listed downstream first, a pass completes just one more module.
TEST(Engine, InitialisationPasses)
{
    struct Case
    {
        int chain;
        bool downstreamFirst;
        int rc;
    };
    // Each module waits for its upstream one: listed downstream first, a chain of n needs n passes.
    for (const Case& c : {Case{11, false, 0}, Case{10, true, 0}, Case{11, true, -1}}) {
        SCOPED_TRACE(c.chain);
        vx::test::LogCapture log;
        EngineRig rig;
        ASSERT_EQ(rig.load(passChain(c.chain, c.downstreamFirst)), 0);
        EXPECT_EQ(rig.start(), c.rc);
        if (c.rc != 0) {
            // Pass k completes Pk, so ten passes leave P11 as the one name in the message.
            EXPECT_TRUE(log.contains(QStringLiteral("Modules not initialized after 10 passes: \"P11\"."), QtCriticalMsg))
                    << log.joined().toStdString();
        }
    }
}

// With Passes at its default 2, T needs a second init call. With MaxInitCalls at 2 that is
// allowed; at 1 the second call is refused and start fails.
TEST(Engine, TwoPassModuleNeedsItsAllowanceOfInitCalls)
{
    for (const QString& maxCalls : {QStringLiteral("2"), QStringLiteral("1")}) {
        SCOPED_TRACE(maxCalls.toStdString());
        vx::test::LogCapture log;
        EngineRig rig;
        Algorithm alg = passChain(1);
        alg.modules << module(QStringLiteral("T"), QStringLiteral("TwoPassInit"), {{QStringLiteral("MaxInitCalls"), maxCalls}},
                              {{QStringLiteral("In"), QStringLiteral("P1"), QStringLiteral("Out")}});
        alg.outputs.clear();
        addOutput(alg, QStringLiteral("Out"), QStringLiteral("TSuBM_FC"), QStringLiteral("T"), QStringLiteral("Out"));
        ASSERT_EQ(rig.load(alg), 0);
        if (maxCalls == QLatin1String("2")) {
            ASSERT_EQ(rig.start(), 0);
            ASSERT_EQ(rig.cycle(1.0f), 0);
            EXPECT_FLOAT_EQ(rig.out.data(0, 0), 1.0f);
        } else {
            EXPECT_EQ(rig.start(), -1);
            EXPECT_TRUE(log.contains(QStringLiteral("number of calls of initModule() must not exceed maxNumInitCalls, which "
                                                    "is 1 for this module."),
                                     QtCriticalMsg));
            EXPECT_TRUE(log.contains(QStringLiteral("Initialization of module \"T\"  failed.")));
        }
    }
}

// Changes a working one-module chain in one respect per case and checks that load returns -1 and
// logs the specific cause as critical. exit must still return 0 after the failed load.
TEST(Engine, LoadFailuresNameTheirCause)
{
    struct Case
    {
        const char* label;
        Algorithm alg;
        const char* message;
    };
    auto single = [](const QString& lib, QMap<QString, QString> params = {}) {
        Algorithm a = passChain(1);
        a.modules[0].library = lib;
        a.modules[0].parameters = std::move(params);
        return a;
    };
    Algorithm unknownSource = passChain(1);
    unknownSource.modules[0].connections[QStringLiteral("In")].source = QStringLiteral("Missing");
    Algorithm lowerEngine = passChain(1);
    // Connections compare the name Engine with its capital letter, so engine is taken as the name
    // of a module. setParameter, tested further down, ignores case.
    lowerEngine.modules[0].connections[QStringLiteral("In")].module = QStringLiteral("engine");
    Algorithm badOutput = passChain(1);
    badOutput.outputs[QStringLiteral("Out")].source = QStringLiteral("Nope");
    Algorithm unsetOutput = passChain(1); // the rig sets only the engine output "Out"
    unsetOutput.outputs[QStringLiteral("Other")] = unsetOutput.outputs.take(QStringLiteral("Out"));
    unsetOutput.outputs[QStringLiteral("Other")].destination = QStringLiteral("Other");
    Algorithm badInput = passChain(1);
    badInput.modules[0].connections[QStringLiteral("Nope")] = badInput.modules[0].connections.take(QStringLiteral("In"));
    badInput.modules[0].connections[QStringLiteral("Nope")].destination = QStringLiteral("Nope");
    const std::vector<Case> cases = {
        {"missing library", single(QStringLiteral("NoSuchModuleLib")), "Error: Cannot create module P1 from library "},
        {"path in name", single(QStringLiteral("../bin/PassThrough")), "Invalid module library name '../bin/PassThrough'"},
        {"dot in name", single(QStringLiteral("PassThrough.so")), "Invalid module library name"},
        {"no create", single(QStringLiteral("Flowbase")), "Cannot find symbol \"create\". Exit."},
        {"no destroy", single(QStringLiteral("CreateOnly")), "Can not find symbol \"destroy\". Exit."},
        {"unregistered parameter", single(QStringLiteral("PassThrough"), {{QStringLiteral("Gian"), QStringLiteral("2")}}),
         "Module 'P1' does not have a registered parameter with name 'Gian'."},
        {"constructor failure", single(QStringLiteral("FailingModule"), {{QStringLiteral("FailIn"), QStringLiteral("constructor")}}),
         "Instantiation of module P1 failed with an error in the constructor."},
        {"unset engine input", unknownSource, "Invalid algorithm output connector name 'Missing'."},
        {"engine in small letters", lowerEngine, "There is no module with name engine."},
        {"unknown module output", badOutput, "does not have an output connector 'Nope'."},
        {"unset engine output", unsetOutput, "Invalid algorithm input connector name 'Other'."},
        {"unknown module input", badInput, "does not have an input connector 'Nope'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vx::test::LogCapture log;
        EngineRig rig;
        EXPECT_EQ(rig.engine.load(c.alg), -1);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.message), QtCriticalMsg)) << log.joined().toStdString();
        EXPECT_EQ(rig.engine.exit(), 0);
    }
}

// The log has to lead from the cause to the caller: the missing connector, the connection that
// wanted it and the step of load that gave up.
TEST(Engine, UnsetEngineInputAlsoNamesTheFailedConnection)
{
    vx::test::LogCapture log;
    Velkengine engine; // "In" never set with setInput
    EXPECT_EQ(engine.load(passChain(1)), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid algorithm output connector name 'In'.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error connecting module P1:In with Engine:In.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Velkengine::load: connectAllModules(...) failed.")));
}

// The path returned has neither the lib prefix nor the .so suffix, which QLibrary can add; an
// empty path means that the name or the folder is refused.
TEST(Engine, LibrariesComeOnlyFromTheProgramFolder)
{
    Velkengine engine;
    QString err;
    const QString folder = vx::programFolder();
    EXPECT_EQ(engine.libraryPath(QStringLiteral("PassThrough"), err), folder + QStringLiteral("/PassThrough"));
    EXPECT_EQ(engine.libraryPath(QStringLiteral("@spectral"), err), folder + QStringLiteral("/Flowscript"));
    EXPECT_TRUE(engine.libraryPath(QStringLiteral("@a/b"), err).isEmpty());
    engine.setFilePathRoot(folder + QStringLiteral("/"));
    EXPECT_EQ(engine.libraryPath(QStringLiteral("PassThrough"), err), folder + QStringLiteral("/PassThrough"));
    engine.setFilePathRoot(QStringLiteral("/tmp/"));
    EXPECT_TRUE(engine.libraryPath(QStringLiteral("PassThrough"), err).isEmpty());
    EXPECT_TRUE(err.contains(QStringLiteral("is not the program's plug-in folder"))) << err.toStdString();
    // This path begins with the program folder but means its parent, so comparing the beginnings
    // of the texts would not be enough.
    engine.setFilePathRoot(folder + QStringLiteral("/../"));
    EXPECT_TRUE(engine.libraryPath(QStringLiteral("PassThrough"), err).isEmpty());
}

TEST(Engine, SetParameterByModuleAndEngineWide)
{
    EngineRig rig;
    ASSERT_EQ(rig.load(passChain(2)), 0);
    ASSERT_EQ(rig.start(), 0);
    vx::test::LogCapture log;
    // Module and parameter names are matched without regard to case. P1 keeps gain 1 and P2 gets
    // 3, so the output is 1 * 1 * 3 = 3.
    EXPECT_EQ(rig.engine.setParameter(QStringLiteral("p2"), QStringLiteral("gain"), QStringLiteral("3")), 0);
    ASSERT_EQ(rig.cycle(1.0f), 0);
    EXPECT_FLOAT_EQ(rig.out.data(0, 0), 3.0f);
    // Engine-wide, both modules get 2, which replaces the 3 of P2: 2 * 2 = 4.
    EXPECT_EQ(rig.engine.setParameter(QStringLiteral("ENGINE"), QStringLiteral("Gain"), QStringLiteral("2")), 0);
    ASSERT_EQ(rig.cycle(1.0f), 0);
    EXPECT_FLOAT_EQ(rig.out.data(0, 0), 4.0f);
    // An engine-wide name that is not known gives a warning and 0, while an unknown module or an
    // unknown parameter of a named module gives -1.
    EXPECT_EQ(rig.engine.setParameter(QStringLiteral("Engine"), QStringLiteral("Nothing"), QStringLiteral("1")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Engine parameter named \"Nothing\" cannot be configured"), QtWarningMsg));
    EXPECT_EQ(rig.engine.setParameter(QStringLiteral("P9"), QStringLiteral("Gain"), QStringLiteral("1")), -1);
    EXPECT_EQ(rig.engine.setParameter(QStringLiteral("P1"), QStringLiteral("Nothing"), QStringLiteral("1")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("setParameter() failed for parameter \"Nothing\" in module \"P1\"."), QtCriticalMsg));
}

TEST(Engine, StopGivesFreshModulesThatStartAgain)
{
    EngineRig rig;
    ASSERT_EQ(rig.load(passChain(2)), 0);
    ASSERT_EQ(rig.start(), 0);
    ASSERT_EQ(rig.engine.setParameter(QStringLiteral("P1"), QStringLiteral("Gain"), QStringLiteral("5")), 0);
    ModuleBase* before = rig.engine.getModule(QStringLiteral("P1"));
    EXPECT_EQ(rig.engine.stop(), 0);
    EXPECT_EQ(rig.engine.moduleCount(), 2);
    // stop leaves modules behind that are present but not initialised, so the next cycle needs
    // another start.
    EXPECT_FALSE(rig.engine.getModule(QStringLiteral("P1"))->isInitialized());
    (void)before;
    ASSERT_EQ(rig.start(), 0);
    // A gain of 5 kept from before the stop would give 10 instead of 2.
    ASSERT_EQ(rig.cycle(2.0f), 0);
    // The description's gain again: values set before the stop do not survive it.
    EXPECT_FLOAT_EQ(rig.out.data(0, 0), 2.0f);
}

// FailingModule fails in the method named by FailIn, by its return value or, with Throw at 1, by
// an exception. The engine turns both into -1 and logs them with different texts.
TEST(Engine, FailingModuleStopsTheCycle)
{
    struct Case
    {
        const char* where;
        const char* thrown;
        const char* message;
    };
    for (const Case& c : {Case{"calculate", "0", "Module P1 (FailingModule): Execution Failed."},
                          Case{"calculate", "1", "Standard exception: failure requested in calculate() of Module 'P1."},
                          Case{"cyclic", "0", "cyclicOperation() of module 'P1' failed."},
                          Case{"init", "1", "Standard exception: failure requested in init() of Module 'P1."}}) {
        SCOPED_TRACE(std::string(c.where) + c.thrown);
        vx::test::LogCapture log;
        EngineRig rig;
        Algorithm alg = passChain(1);
        alg.modules[0].library = QStringLiteral("FailingModule");
        alg.modules[0].parameters = {{QStringLiteral("FailIn"), QString::fromUtf8(c.where)},
                                     {QStringLiteral("FailAtCycle"), QStringLiteral("1")},
                                     {QStringLiteral("Throw"), QString::fromUtf8(c.thrown)}};
        ASSERT_EQ(rig.load(alg), 0);
        if (QLatin1String(c.where) == QLatin1String("init")) {
            EXPECT_EQ(rig.start(), -1);
        } else {
            ASSERT_EQ(rig.start(), 0);
            // FailAtCycle is 1 and cycles count from 0: the first passes, the second fails and is
            // not added to the counter.
            EXPECT_EQ(rig.cycle(0.0f), 0);
            EXPECT_EQ(rig.cycle(0.0f), -1);
            EXPECT_EQ(rig.engine.getCycleCounter(), 1);
        }
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.message), QtCriticalMsg)) << log.joined().toStdString();
    }
}

// Collects three cycles per run, 3 * 256 * 2 = 1536 values, and compares them exactly: equal seeds
// must reproduce each float, different seeds must not give the same list.
TEST(Engine, ReplayedEEGIsDeterministicAndSeedDependent)
{
    auto run = [](const QString& seed) {
        Algorithm alg;
        alg.modules << module(QStringLiteral("R"), QStringLiteral("EEGReplay"), {{QStringLiteral("Seed"), seed}});
        addOutput(alg, QStringLiteral("Out"), QStringLiteral("TSuBM_FC"), QStringLiteral("R"), QStringLiteral("Out"));
        ConnectorTSuBMfc out(QStringLiteral("Out"), true, true);
        Velkengine engine;
        engine.setOutput(QStringLiteral("Out"), &out);
        EXPECT_EQ(engine.load(alg), 0);
        // 256 samples per cycle at 207.03125 samples per second.
        engine.setSPC(Rational::Rational<int>(8192, 6625));
        EXPECT_EQ(engine.start(), 0);
        out.autoInit();
        out.initialize();
        std::vector<float> values;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(engine.execute(false), 0);
            values.insert(values.end(), out.data.data().begin(), out.data.data().end());
        }
        EXPECT_EQ(out.data.size1(), 256u);
        EXPECT_EQ(out.data.size2(), 2u);
        EXPECT_EQ(out.getTSInfo().electrodeSetup.channels.size(), 2u);
        return values;
    };
    const std::vector<float> a = run(QStringLiteral("1"));
    EXPECT_EQ(a, run(QStringLiteral("1")));
    EXPECT_NE(a, run(QStringLiteral("2")));
    float peak = 0.0f;
    for (float v : a)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 10.0f);
    EXPECT_LE(peak, 50.0f);
}

TEST(Engine, TimeAxisAndProfileReachTheModules)
{
    vx::test::TempDataFolder tmp;
    const QString report = tmp.filePath(QStringLiteral("profile.log"));
    {
        // The inner block ends the rig's life before the report is read below.
        EngineRig rig;
        Profiler& profiler = rig.engine.getProfiler();
        profiler.setFileName(report);
        profiler.setActive();
        ASSERT_EQ(rig.load(passChain(2)), 0);
        // Modules not yet initialised do not take the counter: P1 stays at 0 instead of 40.
        rig.engine.setTimeAxis(boost::posix_time::ptime(), 40); // no module initialised yet
        EXPECT_EQ(rig.engine.getModule(QStringLiteral("P1"))->getCylceCounter(), 0);
        ASSERT_EQ(rig.start(), 0);
        rig.engine.setTimeAxis(boost::posix_time::ptime(), 100);
        EXPECT_EQ(rig.engine.getModule(QStringLiteral("P2"))->getCylceCounter(), 100);
        ASSERT_EQ(rig.cycle(0.0f), 0);
        ASSERT_EQ(rig.cycle(0.0f, true), 0);
        // 100 from setTimeAxis plus the two cycles, the skipped one included.
        EXPECT_EQ(rig.engine.getCycleCounter(), 102);
        const QString exec = QStringLiteral("Velkengine::execute()/");
        // The skipped cycle shows in the entry counts: calculate and the input transmit ran once,
        // the cyclic steps twice.
        EXPECT_EQ(profiler.durationsMs(exec + QStringLiteral("P2 - ModuleBase::executeModule/calculate()")).size(), 1u);
        EXPECT_EQ(profiler.durationsMs(exec + QStringLiteral("P1 - ModuleBase::cyclicOperation/cyclic()")).size(), 2u);
        EXPECT_EQ(profiler.durationsMs(exec + QStringLiteral("Engine inputs - transmit")).size(), 1u);
        EXPECT_EQ(profiler.durationsMs(exec + QStringLiteral("Engine outputs - cyclicOperation")).size(), 2u);
    }
    // The engine writes its profile when it is destroyed.
    EXPECT_TRUE(QString::fromUtf8(vx::test::readFile(report)).contains(QStringLiteral("Task P1 - ModuleBase::executeModule")));
}

// Reads the dynamic symbol table of each library with nm, which must be on the search path. The
// list has to be exactly create and destroy, so one further exported symbol fails the test.
TEST(Plugins, ExportOnlyTheirEntryPoints)
{
    for (const char* lib : {"PassThrough", "BinEcho", "TwoPassInit", "FailingModule", "EEGReplay", "SegmentReplay"}) {
        SCOPED_TRACE(lib);
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                        QCoreApplication::applicationDirPath() + QStringLiteral("/lib%1.so").arg(QLatin1String(lib))});
        ASSERT_TRUE(nm.waitForFinished(10000));
        ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
        QStringList names;
        for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << line.section(QLatin1Char(' '), -1);
        names.sort();
        EXPECT_EQ(names, (QStringList{QStringLiteral("create"), QStringLiteral("destroy")})) << names.join(' ').toStdString();
    }
}

// /proc/self/task entries: the threads of this process.
static int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A module whose libraries bring in a threaded BLAS loads it with one thread, unless the
// user chose a count, and the environment stays as it was.
TEST(Engine, ModuleBringingInABlasLoadsItSingleThreaded)
{
    if (qEnvironmentVariableIsSet("OPENBLAS_NUM_THREADS") || qEnvironmentVariableIsSet("OMP_NUM_THREADS"))
        GTEST_SKIP() << "a thread count is chosen";
    EngineRig rig;
    Algorithm alg = passChain(1);
    alg.modules[0].library = QStringLiteral("BlasUser");
    const int before = threadCount();
    // BLAS libraries with a thread pool can start it while being loaded, so the threads are
    // counted on both sides of load.
    ASSERT_EQ(rig.load(alg), 0);
    EXPECT_EQ(threadCount(), before);
    // A variable set for the time of loading must be removed again, or child processes started
    // later would inherit it.
    EXPECT_FALSE(qEnvironmentVariableIsSet("OPENBLAS_NUM_THREADS"));
    // Opening the same path again gives the copy already in the process, so the count asked for is
    // that of the BLAS the module uses.
    QLibrary lib(vx::programFolder() + QStringLiteral("/BlasUser"));
    auto count = reinterpret_cast<int (*)()>(lib.resolve("blasUserThreadCount"));
    ASSERT_NE(count, nullptr) << lib.errorString().toStdString();
    EXPECT_EQ(count(), 1);
    ASSERT_EQ(rig.start(), 0);
    ASSERT_EQ(rig.cycle(1.0f), 0);
    EXPECT_FLOAT_EQ(rig.out.data(0, 0), 1.0f);
}
