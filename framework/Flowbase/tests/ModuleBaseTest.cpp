/*
 * Runs ModuleBase through a small derived module whose answers and exceptions the tests choose,
 * fed by a connector that has already announced its data layout. Problems during construction show
 * in the constructorOk flag, while failures of later steps come back as -1 with a logged message.
 * The usual order is construction, connecting the source, initModule, then executeModule and
 * cyclicOperation, and at the end cleanUpModule. Return values and log texts are both checked,
 * because exceptions of the derived module reach the caller only in that form.
 */
#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/ModuleBase.h>
#include <flowbase/Parameter.h>
#include <flowbase/TimeSeriesUBM.h>

#include <testsupport/LogCapture.h>

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

s_connect dyn(const char* type, bool reliability = true)
{
    s_connect c;
    c.type = QString::fromUtf8(type);
    c.reliabilityOn = reliability;
    return c;
}

// A parameter whose set throws once armed: a standard exception, or an int when `plain`.
struct ThrowingParameter : ParameterBase
{
    ThrowingParameter() : ParameterBase(QStringLiteral("Thrower")) {}
    // Unarmed it accepts any text, so Probe's constructor can register it with "0"; a test arms it
    // afterwards. Setting plain without armed has no effect.
    int set(QString) override
    {
        if (armed && plain)
            throw 1;
        if (armed)
            throw std::runtime_error("boom");
        return 0;
    }
    bool armed = false;
    bool plain = false;
};

// A module with one static float input and output, a gain and a list parameter; its init
// answers what `initAnswer` holds; calculate can throw, and each of its operations throws
// when `throwIn` names it (an int when `throwPlain`).
class Probe : public ModuleBase
{
public:
    // The base constructor makes the dynamic connectors first; the static ones are registered in
    // the body, once the members they point to exist. That is why a static input can collide with
    // a dynamic one of the same name, and staticInput lets a caller choose that name.
    Probe(std::map<QString, QString> params = {}, std::map<QString, s_connect> dynIn = {},
          std::map<QString, s_connect> dynOut = {}, QString staticInput = QStringLiteral("In"))
        : ModuleBase(QStringLiteral("probe"), dynIn, dynOut), in(staticInput, true, true), out(QStringLiteral("Out"), true, true),
          gain(QStringLiteral("Gain")), list(QStringLiteral("List"))
    {
        registerInput(&in);
        registerOutput(&out);
        // The text given here is the default. An entry for the parameter in params wins: {"Gain",
        // "2.5"} gives 2.5, not 1.
        registerParameter(&gain, QStringLiteral("1"), params);
        registerParameter(&list, QStringLiteral("1,2"), params);
        registerParameter(&thrower, QStringLiteral("0"), params);
    }
    using ModuleBase::getInputs;
    using ModuleBase::registerParameter;
    using ModuleBase::registerTimeSeries;
    int initAnswer = 0;
    bool throwInCalculate = false;
    std::string throwIn;
    bool throwPlain = false;
    int initCalls = 0;
    // The limit is 1 unless raised. A module whose init() first answers 1 and is called again
    // needs at least 2.
    void allowInitCalls(int n) { maxNumInitCalls = n; }
    bool changed() const { return parameterChanged; }

    ConnectorTSuBMfc in;
    ConnectorTSuBMfc out;
    Parameter<double> gain;
    Parameter<std::vector<double>> list;
    ThrowingParameter thrower;

protected:
    // With initAnswer 0 the layout travels through the module: the input takes it from its source,
    // then the output copies it from the input, so the input must be set up first. With another
    // answer the connectors stay as they are, like in a module that is not ready yet.
    int init() override
    {
        // Comes first, so a throwing init neither counts as a call nor touches the connectors.
        maybeThrow("init");
        ++initCalls;
        if (initAnswer == 0) {
            in.autoInit();
            in.initialize();
            out.setTSInfo(in.getTSInfo());
            out.initialize();
        }
        return initAnswer;
    }
    int calculate() override
    {
        // A separate switch that throws the same standard exception as throwIn set to "calculate"
        // with throwPlain off.
        if (throwInCalculate)
            throw std::runtime_error("boom");
        maybeThrow("calculate");
        return 0;
    }
    int cyclic() override { return maybeThrow("cyclic"); }
    int cleanUp() override { return maybeThrow("cleanUp"); }

private:
    // Throws when throwIn equals op and otherwise returns 0, which cyclic and cleanUp pass on as
    // success. The int is not derived from std::exception, so it passes a handler for standard
    // exceptions and needs a catch-all.
    int maybeThrow(const char* op) const
    {
        if (throwIn == op && throwPlain)
            throw 1;
        if (throwIn == op)
            throw std::runtime_error("boom");
        return 0;
    }
};

// A feeding connector that has sent its description to the probe's input.
struct Source
{
    // The layout must be set and the connector initialised before it is announced, and
    // transmitParam has to follow connect, or the probe's input would receive nothing. initModule
    // on the probe comes after this, since its init() reads the announced layout.
    explicit Source(Probe& p)
    {
        TimeSeriesInfo<2> tsi;
        tsi.timeDim = 0;
        tsi.samplesPerCycle = 2;
        // Time is dimension 0 and runs from -1 to 0, two indices, in line with samplesPerCycle =
        // 2. The other dimension has the single index 0.
        tsi.lBound = {-1, 0};
        tsi.uBound = {0, 0};
        c.setTSInfo(tsi);
        c.initialize();
        c.connect(&p.in);
        c.transmitParam();
    }
    ConnectorTSuBMfc c{QStringLiteral("src"), true, true};
};

} // namespace

// The constructor cannot return an error, so a wrong type text or a name used twice only clears
// constructorOk. The object still exists afterwards, and its maker has to look at the flag.
TEST(ModuleBase, DynamicConnectorsByTypeText)
{
    vx::test::LogCapture log;
    Probe ok({}, {{QStringLiteral("a"), dyn("TSuBM_FC")}, {QStringLiteral("b"), dyn("Bin")}, {QStringLiteral("c"), dyn("Bin_MX")}},
             {{QStringLiteral("o"), dyn("TSVuBM_DC", false)}, {QStringLiteral("m"), dyn("TSuBM_MX")}});
    EXPECT_TRUE(ok.constructorOk);
    EXPECT_EQ(ok.getDynInputs().tsubmFC.size(), 1u);
    // Two inputs have a type text starting with "Bin", but only "b" gets a connector. "Bin_MX" is
    // accepted without making one, so looking up "c" gives a null pointer although constructorOk
    // is true.
    EXPECT_EQ(ok.getDynInputs().bin.size(), 1u);
    EXPECT_EQ(ok.getDynOutputs().tsvubmDC.size(), 1u);
    EXPECT_FALSE(ok.getOutputPtr(QStringLiteral("o"))->isReliabilityOn());
    EXPECT_NE(ok.getInputPtr(QStringLiteral("b")), nullptr);
    EXPECT_EQ(ok.getInputPtr(QStringLiteral("c")), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::getInputPtr: Module 'probe' does not have an input connector 'c'.")));

    // Letter case counts in type texts: the constructor stops and makes no outputs.
    Probe bad({}, {{QStringLiteral("a"), dyn("tsubm_fc")}}, {{QStringLiteral("o"), dyn("Bin")}});
    EXPECT_FALSE(bad.constructorOk);
    EXPECT_TRUE(bad.getDynOutputs().bin.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::ModuleBase: Unknown connector type tsubm_fc.")));

    // A static input registered under a dynamic input's name.
    Probe clash({}, {{QStringLiteral("In"), dyn("TSuBM_FC")}});
    EXPECT_FALSE(clash.constructorOk);
    EXPECT_TRUE(log.contains(QStringLiteral("There is already an input with name 'In' in module 'probe'.")));
}

TEST(ModuleBase, ParametersAreFoundWithoutLetterCase)
{
    vx::test::LogCapture log;
    Probe p(std::map<QString, QString>{{QStringLiteral("Gain"), QStringLiteral("2.5")}});
    EXPECT_DOUBLE_EQ(p.gain.value, 2.5);
    EXPECT_TRUE(p.hasParameter(QStringLiteral("gain")));
    EXPECT_EQ(p.setParameter(QStringLiteral("GAIN"), QStringLiteral("4")), 0);
    EXPECT_DOUBLE_EQ(p.gain.value, 4.0);
    // The flag tells the module that a value was changed through setParameter.
    EXPECT_TRUE(p.changed());
    EXPECT_EQ(p.setParameter(QStringLiteral("none"), QStringLiteral("1")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::setParameter: Parameter \"none\" not found in module \"probe\". Exit.")));
    EXPECT_EQ(p.setParameter(QStringLiteral("List"), QStringLiteral("1;2")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::setParameter: Invalid value \"1;2\" for Parameter \"List\"")));

    // Differs from "Gain" in letter case only, which counts as the same name. The late
    // registration fails and clears constructorOk, although the constructor itself had succeeded.
    Parameter<int> twin(QStringLiteral("gAIN"));
    EXPECT_EQ(p.registerParameter(&twin, QStringLiteral("1"), {}), -1);
    EXPECT_FALSE(p.constructorOk);

    // A value refused while registering shows up in the flag, whereas setParameter reports the
    // same kind of failure by its return value.
    Probe refused(std::map<QString, QString>{{QStringLiteral("List"), QStringLiteral("1,,2")}});
    EXPECT_FALSE(refused.constructorOk);
}

TEST(ModuleBase, InitialisationRules)
{
    vx::test::LogCapture log;
    Probe p;
    const Rational::Rational<int> spc(1, 2);
    // No source is connected, and the input was made with a required connection.
    EXPECT_EQ(p.initModule(spc, boost::posix_time::ptime()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::initModule: Module probe: connector In not connected. (A connection is "
                                            "always required.)")));

    Probe q;
    Source qs(q);
    // An answer of 1 is passed on to the caller and leaves the module uninitialised, but it uses
    // up one permitted call.
    q.initAnswer = 1;
    EXPECT_EQ(q.initModule(spc, boost::posix_time::ptime()), 1);
    EXPECT_EQ(q.initModule(spc, boost::posix_time::ptime()), -1); // one call allowed by default
    Probe r;
    Source rs(r);
    r.initAnswer = 1;
    r.allowInitCalls(2);
    EXPECT_EQ(r.initModule(spc, boost::posix_time::ptime()), 1);
    // The cycle length is already stored after the first, unfinished call.
    EXPECT_EQ(r.getSecondsPerCycle(), spc);
    r.initAnswer = 0;
    EXPECT_EQ(r.initModule(spc, boost::posix_time::ptime()), 0);
    EXPECT_TRUE(r.isInitialized());
    // Third call with a limit of 2: refused before init() can matter.
    EXPECT_EQ(r.initModule(spc, boost::posix_time::ptime()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("must not exceed maxNumInitCalls, which is 2 for this module.")));
    // Cleaning up also starts the count of init calls anew; otherwise the next initModule would be
    // the fourth and be refused too.
    EXPECT_EQ(r.cleanUpModule(), 0);
    EXPECT_FALSE(r.isInitialized());
    EXPECT_EQ(r.initModule(spc, boost::posix_time::ptime()), 0);

    Probe s;
    Source ss(s);
    // Only 0 and 1 are passed through here; 7 becomes -1.
    s.initAnswer = 7;
    EXPECT_EQ(s.initModule(spc, boost::posix_time::ptime()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::initModule: Invalid return value 7 from init() of module 'probe'.")));

    // init() answered 0 but a registered time series was never initialised.
    Probe t;
    Source ts(t);
    // Registered but never set up by init(), so the module may not count as initialised even
    // though init() answered 0.
    TimeSeriesUBM<float, ublas::column_major> series;
    t.registerTimeSeries(&series);
    EXPECT_EQ(t.initModule(spc, boost::posix_time::ptime()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::initModule: A registered time series is not initialized.")));
}

TEST(ModuleBase, ExceptionsOfTheModuleBecomeFailures)
{
    vx::test::LogCapture log;
    Probe p;
    Source src(p);
    ASSERT_EQ(p.initModule(Rational::Rational<int>(1, 2), boost::posix_time::ptime()), 0);
    EXPECT_EQ(p.executeModule(3), 0);
    // The counter is the number handed in by the caller, not a count of executions: one call with
    // 3 gives 3.
    EXPECT_EQ(p.getCylceCounter(), 3);
    p.throwInCalculate = true;
    EXPECT_EQ(p.executeModule(4), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::executeModule: Standard exception: boom in calculate() of Module 'probe.")));
    // A failed calculate does not block the module; the next cyclic step still succeeds.
    EXPECT_EQ(p.cyclicOperation(5), 0);
}

TEST(ModuleBase, EveryStepNamesTheExceptionOfItsOperation)
{
    // One step with one kind of exception, and the log text it must leave. The standard exception
    // from calculate() is not in the table because ExceptionsOfTheModuleBecomeFailures covers it.
    // The texts are compared literally, so a reworded message in ModuleBase needs the same change
    // here.
    struct Case
    {
        const char* op;
        bool plain;
        const char* message;
    };
    const Case cases[] = {
        {"init", false, "ModuleBase::initModule: Standard exception: boom in init() of Module 'probe."},
        {"init", true, "ModuleBase::initModule: Caugth exception when calling init() of module \"probe\". Exit."},
        {"calculate", true, "ModuleBase::executeModule: Unknown exception in calculate() of module probe."},
        {"cyclic", false, "ModuleBase::cyclicOperation: Standard exception: boom in cyclic() of Module 'probe."},
        {"cyclic", true, "ModuleBase::cyclicOperation: Caugth exception when calling cyclic() of module \"probe\". Exit."},
        {"cleanUp", false, "ModuleBase::cleanUpModule: Standard exception: boom in cleanUp() of Module 'probe."},
        {"cleanUp", true, "ModuleBase::cleanUpModule: Caugth exception when calling cleanUp() of module \"probe\". Exit."},
        {"setParameter", false, "ModuleBase::setParameter: Standard exception: boom in setParameter() of Module 'probe."},
        {"setParameter", true,
         "ModuleBase::setParameter: Caugth exception when setting value \"7\" for Parameter \"Thrower\" in module "
         "\"probe\". Exit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + (c.plain ? " (int)" : " (standard)"));
        vx::test::LogCapture log;
        Probe p;
        Source src(p);
        const std::string op = c.op;
        // The other steps start from an initialised module. The init case must skip this, because
        // by default the single permitted call would already be used up.
        if (op != "init") {
            ASSERT_EQ(p.initModule(Rational::Rational<int>(1, 2), boost::posix_time::ptime()), 0);
        }
        p.throwIn = op;
        p.throwPlain = c.plain;
        // Armed in each case but felt only by setParameter, the one step here that sets the
        // parameter. "setParameter" as throwIn matches no operation of Probe, so there the
        // exception comes from the parameter.
        p.thrower.armed = true;
        p.thrower.plain = c.plain;
        int rc = 0;
        if (op == "init")
            rc = p.initModule(Rational::Rational<int>(1, 2), boost::posix_time::ptime());
        else if (op == "calculate")
            rc = p.executeModule(1);
        else if (op == "cyclic")
            rc = p.cyclicOperation(1);
        else if (op == "cleanUp")
            rc = p.cleanUpModule();
        else
            rc = p.setParameter(QStringLiteral("Thrower"), QStringLiteral("7"));
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.message), QtCriticalMsg)) << log.joined().toStdString();
    }
}

// The per-cycle trace lines follow the filter rules as they are when each line is reached.
TEST(ModuleBase, TraceLinesFollowTheFilterRulesOfTheMoment)
{
    vx::test::LogCapture log;
    Probe p;
    Source src(p);
    ASSERT_EQ(p.initModule(Rational::Rational<int>(1, 2), boost::posix_time::ptime()), 0);
    const QString line = QStringLiteral("calculate() of module 'probe'...");
    // Each setting occurs twice, so a decision remembered from the first call would fail in a
    // later round.
    for (const bool on : {true, false, true, false}) {
        SCOPED_TRACE(on ? "debug on" : "debug off");
        QLoggingCategory::setFilterRules(on ? QStringLiteral("*.debug=true") : QStringLiteral("*.debug=false"));
        // Drops the lines of the round before, so the count is 0 or 1 and not a running sum.
        log.clear();
        EXPECT_EQ(p.executeModule(1), 0);
        EXPECT_EQ(log.count(line), on ? 1 : 0) << log.joined().toStdString();
    }
    // Filter rules hold for the whole process; this keeps the last setting from reaching later
    // tests.
    QLoggingCategory::setFilterRules(QString());
}
