#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/ModuleBase.h>
#include <flowbase/Parameter.h>
#include <flowbase/TimeSeriesUBM.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

s_connect dyn(const char* type, bool reliability = true)
{
    s_connect c;
    c.type = QString::fromUtf8(type);
    c.reliabilityOn = reliability;
    return c;
}

// A module with one static float input and output, a gain and a list parameter; its init
// answers what `initAnswer` holds and its calculate can throw.
class Probe : public ModuleBase
{
public:
    Probe(std::map<QString, QString> params = {}, std::map<QString, s_connect> dynIn = {},
          std::map<QString, s_connect> dynOut = {}, QString staticInput = QStringLiteral("In"))
        : ModuleBase(QStringLiteral("probe"), dynIn, dynOut), in(staticInput, true, true), out(QStringLiteral("Out"), true, true),
          gain(QStringLiteral("Gain")), list(QStringLiteral("List"))
    {
        registerInput(&in);
        registerOutput(&out);
        registerParameter(&gain, QStringLiteral("1"), params);
        registerParameter(&list, QStringLiteral("1,2"), params);
    }
    using ModuleBase::getInputs;
    using ModuleBase::registerParameter;
    using ModuleBase::registerTimeSeries;
    int initAnswer = 0;
    bool throwInCalculate = false;
    int initCalls = 0;
    void allowInitCalls(int n) { maxNumInitCalls = n; }
    bool changed() const { return parameterChanged; }

    ConnectorTSuBMfc in;
    ConnectorTSuBMfc out;
    Parameter<double> gain;
    Parameter<std::vector<double>> list;

protected:
    int init() override
    {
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
        if (throwInCalculate)
            throw std::runtime_error("boom");
        return 0;
    }
};

// A feeding connector that has sent its description to the probe's input.
struct Source
{
    explicit Source(Probe& p)
    {
        TimeSeriesInfo<2> tsi;
        tsi.timeDim = 0;
        tsi.samplesPerCycle = 2;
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

TEST(ModuleBase, DynamicConnectorsByTypeText)
{
    vx::test::LogCapture log;
    Probe ok({}, {{QStringLiteral("a"), dyn("TSuBM_FC")}, {QStringLiteral("b"), dyn("Bin")}, {QStringLiteral("c"), dyn("Bin_MX")}},
             {{QStringLiteral("o"), dyn("TSVuBM_DC", false)}, {QStringLiteral("m"), dyn("TSuBM_MX")}});
    EXPECT_TRUE(ok.constructorOk);
    EXPECT_EQ(ok.getDynInputs().tsubmFC.size(), 1u);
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
    EXPECT_TRUE(p.changed());
    EXPECT_EQ(p.setParameter(QStringLiteral("none"), QStringLiteral("1")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::setParameter: Parameter \"none\" not found in module \"probe\". Exit.")));
    EXPECT_EQ(p.setParameter(QStringLiteral("List"), QStringLiteral("1;2")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::setParameter: Invalid value \"1;2\" for Parameter \"List\"")));

    Parameter<int> twin(QStringLiteral("gAIN"));
    EXPECT_EQ(p.registerParameter(&twin, QStringLiteral("1"), {}), -1);
    EXPECT_FALSE(p.constructorOk);

    Probe refused(std::map<QString, QString>{{QStringLiteral("List"), QStringLiteral("1,,2")}});
    EXPECT_FALSE(refused.constructorOk);
}

TEST(ModuleBase, InitialisationRules)
{
    vx::test::LogCapture log;
    Probe p;
    const Rational::Rational<int> spc(1, 2);
    EXPECT_EQ(p.initModule(spc, boost::posix_time::ptime()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::initModule: Module probe: connector In not connected. (A connection is "
                                            "always required.)")));

    Probe q;
    Source qs(q);
    q.initAnswer = 1;
    EXPECT_EQ(q.initModule(spc, boost::posix_time::ptime()), 1);
    EXPECT_EQ(q.initModule(spc, boost::posix_time::ptime()), -1); // one call allowed by default
    Probe r;
    Source rs(r);
    r.initAnswer = 1;
    r.allowInitCalls(2);
    EXPECT_EQ(r.initModule(spc, boost::posix_time::ptime()), 1);
    EXPECT_EQ(r.getSecondsPerCycle(), spc);
    r.initAnswer = 0;
    EXPECT_EQ(r.initModule(spc, boost::posix_time::ptime()), 0);
    EXPECT_TRUE(r.isInitialized());
    EXPECT_EQ(r.initModule(spc, boost::posix_time::ptime()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("must not exceed maxNumInitCalls, which is 2 for this module.")));
    EXPECT_EQ(r.cleanUpModule(), 0);
    EXPECT_FALSE(r.isInitialized());
    EXPECT_EQ(r.initModule(spc, boost::posix_time::ptime()), 0);

    Probe s;
    Source ss(s);
    s.initAnswer = 7;
    EXPECT_EQ(s.initModule(spc, boost::posix_time::ptime()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::initModule: Invalid return value 7 from init() of module 'probe'.")));

    // init() answered 0 but a registered time series was never initialised.
    Probe t;
    Source ts(t);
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
    EXPECT_EQ(p.getCylceCounter(), 3);
    p.throwInCalculate = true;
    EXPECT_EQ(p.executeModule(4), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleBase::executeModule: Standard exception: boom in calculate() of Module 'probe.")));
    EXPECT_EQ(p.cyclicOperation(5), 0);
}
