/*
 * Checks the module directly, without an engine, through a harness that fills the input connector
 * and runs single cycles. The cases follow the module's life: init with its window and its
 * refusals, an idle cycle, grouping over many cycles, the order of the work list and a segment
 * that arrives too late. They also read the public work lists and limits, not just the output. The
 * last case loads the built plug-in and checks its exported functions.
 */
#include <acnsverdict/AcnsVerdict.h>

#include <quilloncommon/ParamBlock.h>
#include <quillontest/PluginExports.h>
#include <quillontest/SegmentPluginRun.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QCoreApplication>
#include <QLibrary>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The module fed directly through its input connector; 256 samples per one-second cycle.
struct Harness
{
    // The defaults give a delay of 512 and a longest segment of 7680 samples. Tests change block,
    // subType or rawBlock before calling init, which is when they are read.
    Harness()
        : module(std::make_unique<AcnsVerdict>("verdict", std::map<QString, QString>(), std::map<QString, s_connect>(),
                                               std::map<QString, s_connect>()))
    {
        block.samplesPerCycle = 256;
        block.samplesPerSecond = 256;
        block.maxSegmentDelay = 2.0;
        block.maxSegmentLength = 30.0;
        block.channelPairs = {s_Channel{"F3", "C3"}};
    }

    int init()
    {
        QByteArray xml;
        param2xml(block, xml);
        // A raw block replaces the generated XML, which lets a test feed malformed text. A null
        // array means that none was given.
        if (!rawBlock.isNull())
            xml = rawBlock;
        // Stands in for the engine's connection step and has to precede initModule, because init
        // reads the sub type and block from the connector.
        module->Input.slot_receive(subType, xml);
        module->Input.setConnected(true);
        return module->initModule(Rational::Rational<int>(1, 1), boost::posix_time::ptime());
    }

    // One engine cycle with the given segments on the input; the output block's segments.
    std::vector<VigilarSeg> cycle(const std::vector<VigilarSeg>& in = {})
    {
        // The limits move before the pass runs, so the first call already works with cycle 1. Both
        // steps must succeed here, so tests that expect a failure call the module themselves.
        EXPECT_EQ(module->cyclicOperation(counter), 0);
        segments2bin(in, module->Input.dataBlock);
        EXPECT_EQ(module->executeModule(counter), 0);
        ++counter;
        // The raw block is kept because an empty block and a block that decodes to no segments
        // look the same in the returned list.
        lastBlock = module->Output.dataBlock;
        std::vector<VigilarSeg> out;
        bin2segments(lastBlock, out);
        return out;
    }

    std::unique_ptr<AcnsVerdict> module;
    s_ParamBlockType1 block;
    QString subType = "VigilarParamBlockType1";
    QByteArray rawBlock;
    QByteArray lastBlock;
    qint64 counter = 0;
};

// A segment from sample `begin` to sample `end` of the stream (cycle 0 based).
VigilarSeg pattern(double begin, double end, const QString& mt2, double id)
{
    VigilarSeg s;
    s.Begin = s_Cyple{0, begin, 256};
    s.End = s_Cyple{0, end, 256};
    s.ACNS_MT2 = mt2;
    s.Id = {id};
    s.Frequency = {2.0};
    s.Amplitude = {30.0};
    s.isNegative = {0.0};
    return s;
}

// Compares the fields one by one, because a plain distance would also accept a different split
// between cycle and offset.
void expectCyple(const s_Cyple& c, std::uint32_t cycle, double offset)
{
    EXPECT_EQ(c.cycleNum, cycle);
    EXPECT_DOUBLE_EQ(c.sampleOffset, offset);
    EXPECT_EQ(c.samplesPerCycle, 256u);
}

} // namespace

// accessBegin is -(256 + 512 + 7680) = -8448, and discardLimit lies another 7680 samples back. The
// announced delay is (16128 - 256) / 256 = 62 s. Moving three cycles may change only the cycle
// number, not the offsets.
TEST(AcnsVerdictModule, InitSetsTheWindowAndAnnouncesTheDelay)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    AcnsVerdict& m = *h.module;
    expectCyple(m.accessEnd, 0, -512);
    expectCyple(m.accessBegin, 0, -8448);
    expectCyple(m.discardLimit, 0, -16128);
    EXPECT_EQ(m.RDA.samplesPerSecond, 256.0);
    EXPECT_EQ(m.SW.maxEpisodeLength, 30.0);

    QString sub;
    QByteArray xml;
    m.Output.getParameter(sub, xml);
    EXPECT_EQ(sub, QStringLiteral("VigilarParamBlockType1"));
    EXPECT_TRUE(xml.contains("62.00000")) << xml.constData();
    s_ParamBlockType1 out;
    ASSERT_EQ(xml2param(QString::fromUtf8(xml), out), 0);
    EXPECT_DOUBLE_EQ(out.maxSegmentDelay, 62.0);
    EXPECT_DOUBLE_EQ(out.maxSegmentLength, 30.0);
    EXPECT_EQ(out.channelPairs.size(), 1u);

    for (qint64 k = 0; k < 3; ++k)
        ASSERT_EQ(m.cyclicOperation(k), 0);
    expectCyple(m.accessEnd, 3, -512);
    expectCyple(m.accessBegin, 3, -8448);
    expectCyple(m.discardLimit, 3, -16128);
}

TEST(AcnsVerdictModule, InitChecksTheInputBlock)
{
    {
        Harness h;
        // The sub type is accepted in any letter case; only a different name is refused.
        h.subType = "vigilarparamblocktype1";
        EXPECT_EQ(h.init(), 0);
    }
    // The last two fields have defaults, so that just the window cases need to set them.
    struct Case
    {
        const char* what;
        const char* subType;
        QByteArray raw;
        int samplesPerCycle;
        const char* message;
        double maxSegmentDelay = 2.0;
        double maxSegmentLength = 30.0;
    };
    const Case cases[] = {
        {"other sub type", "VigilarParamBlockType", QByteArray(), 256,
         "Module verdictinit(): Invalid SubType of connector 'InputA':VigilarParamBlockType, expected: VigilarParamBlockType1"},
        {"bad XML", "VigilarParamBlockType1", QByteArray("<a><b></a>"), 256,
         "Module verdictinit(): xml2param() call returned error."},
        {"no samples per cycle", "VigilarParamBlockType1", QByteArray(), 0, "gives 0 samples per cycle"},
        {"delay beyond any window", "VigilarParamBlockType1", QByteArray(), 256,
         "Module verdict: init(): the parameter block's maxSegmentDelay 1e+12 and maxSegmentLength 30 give no usable window.",
         1e12},
        {"length not a number", "VigilarParamBlockType1", QByteArray(), 256, "and maxSegmentLength nan give no usable window",
         2.0, std::nan("")},
    };
    // Each case gets a new module and its own log, so that a message from an earlier case cannot
    // satisfy a later one.
    for (const Case& c : cases) {
        Harness h;
        h.subType = c.subType;
        h.rawBlock = c.raw;
        h.block.samplesPerCycle = c.samplesPerCycle;
        h.block.maxSegmentDelay = c.maxSegmentDelay;
        h.block.maxSegmentLength = c.maxSegmentLength;
        vx::test::LogCapture log;
        EXPECT_EQ(h.init(), -1) << c.what;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message), QtCriticalMsg)) << c.what << log.joined().toStdString();
    }
}

TEST(AcnsVerdictModule, CycleWithoutEpisodesSendsAnEmptyBlock)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    EXPECT_TRUE(h.cycle().empty());
    EXPECT_TRUE(h.lastBlock.isEmpty());
}

// maxSegmentDelay 0 and maxSegmentLength 4 s: a segment is ready once it ends before the cycle
// start, due 1280 samples later, and discarded 2304 samples after the cycle start.
TEST(AcnsVerdictModule, GroupsEachTermIntoEpisodesOverCycles)
{
    Harness h;
    h.block.maxSegmentDelay = 0.0;
    h.block.maxSegmentLength = 4.0;
    ASSERT_EQ(h.init(), 0);

    // "LRDA" is refused because RDA does not start with it, whereas "rt" is a prefix of RTA when
    // case is ignored.
    const std::vector<VigilarSeg> in = {
        pattern(0, 512, "PD", 1),      pattern(256, 768, "PD", 2), // one PD episode, 3 s
        pattern(100, 600, "RDA+S", 3),                              // a lone RDA episode
        pattern(50, 150, "LRDA", 4),                                // no term: never emitted
        pattern(300, 900, "rt", 5),                                 // RTA by its first letters
    };
    // Twelve calls are enough for the unmatched segment at 50 to leave. In call 9 the discard
    // limit lies at 10 * 256 - 2304 = 256, and in call 8 it was still at 0.
    std::vector<std::vector<VigilarSeg>> outputs;
    outputs.push_back(h.cycle(in));
    for (int k = 1; k < 12; ++k)
        outputs.push_back(h.cycle());

    // In call k the positions refer to cycle k + 1: a segment is due once it begins before
    // (k + 1) * 256 - 1280.
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(outputs[static_cast<size_t>(k)].empty()) << k;
    // Call 5: A (begin 0) is due and joins B, whose joined entry waits; the RDA is due alone.
    ASSERT_EQ(outputs[5].size(), 1u);
    EXPECT_EQ(outputs[5][0].ACNS_MT2, QStringLiteral("RDA+S"));
    EXPECT_EQ(outputs[5][0].ACNS_MOD_FREQ, QStringLiteral("2.0/s"));
    // Call 6: the joined PD entry closes the episode from 0 to 768; the RTA follows in builder order.
    ASSERT_EQ(outputs[6].size(), 2u);
    const VigilarSeg& pd = outputs[6][0];
    EXPECT_EQ(pd.ACNS_MT2, QStringLiteral("PD"));
    EXPECT_DOUBLE_EQ(sampleDistance(pd.Begin, s_Cyple{0, 0, 256}), 0.0);
    EXPECT_DOUBLE_EQ(sampleDistance(pd.End, s_Cyple{0, 768, 256}), 0.0);
    // The joined entry is the second segment grown backwards, so the episode carries Id 2 and not
    // 1.
    EXPECT_EQ(pd.Id, std::vector<double>{2});
    EXPECT_EQ(outputs[6][1].Id, std::vector<double>{5});
    for (int k = 7; k < 12; ++k)
        EXPECT_TRUE(outputs[static_cast<size_t>(k)].empty()) << k;

    // The unlabelled segment left the work list once its Begin fell behind the discard limit.
    EXPECT_TRUE(h.module->workSegments.empty());
}

// Id 7 begins first. The other three share Begin 10, so the order from the sort by end decides: 8
// ends at 50, and 3 and 9 both end at 100 and follow by Id. The label X fits no term, which keeps
// all four in the list for inspection.
TEST(AcnsVerdictModule, WorkOrderByEndThenIdThenStableByBegin)
{
    Harness h;
    h.block.maxSegmentDelay = 0.0;
    h.block.maxSegmentLength = 4.0;
    ASSERT_EQ(h.init(), 0);
    h.cycle({pattern(10, 100, "X", 9), pattern(10, 100, "X", 3), pattern(5, 200, "X", 7), pattern(10, 50, "X", 8)});
    // A second, empty cycle shows that the order survives when nothing new arrives.
    h.cycle();
    const auto& w = h.module->workSegments;
    ASSERT_EQ(w.size(), 4u);
    std::vector<double> ids;
    for (const VigilarSeg& s : w)
        ids.push_back(s.Id[0]);
    EXPECT_EQ(ids, (std::vector<double>{7, 8, 3, 9}));
    EXPECT_EQ(h.module->workSpans.size(), 4u);
    // After two cycles accessBegin lies at 2 * 256 - 1280 = -768, so the span begins at 773.
    EXPECT_EQ(h.module->workSpans[0].begin, 5 - (2 * 256 - 1280));
}

// After one cyclicOperation accessBegin lies at 256 - 8448 = -8192, and the segment begins before
// it at -9000. The pass must report this as an error and not drop the segment silently.
TEST(AcnsVerdictModule, LateSegmentFailsThePass)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    ASSERT_EQ(h.module->cyclicOperation(0), 0);
    segments2bin({pattern(-9000, -8000, "PD", 1)}, h.module->Input.dataBlock);
    vx::test::LogCapture log;
    EXPECT_EQ(h.module->executeModule(0), -1);
    EXPECT_TRUE(log.contains("Module verdict: calculate(): segmentBuffer() call (for InputA connector) returned with error.",
                             QtCriticalMsg))
        << log.joined().toStdString();
}

// Goes through the shared library as a loader would, resolving the entry points by name. The
// library is expected beside the test program.
TEST(AcnsVerdictPlugin, ExportsOnlyItsEntryPointsAndCreatesTheModule)
{
    const QString path = QCoreApplication::applicationDirPath() + "/libAcnsVerdict.so";
    QLibrary lib(path);
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto create = reinterpret_cast<VelkCreateModuleFn>(lib.resolve("create"));
    auto destroy = reinterpret_cast<VelkDestroyModuleFn>(lib.resolve("destroy"));
    ASSERT_TRUE(create && destroy);
    ModuleBase* module = create("verdict", {}, {}, {});
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->constructorOk);
    EXPECT_NE(module->getInputPtr("Input"), nullptr);
    EXPECT_NE(module->getOutputPtr("Output"), nullptr);
    // The module goes back through the plug-in's own destroy, which must also accept a null
    // pointer.
    destroy(module);
    destroy(nullptr);

    quillontest::expectOnlyEntryPoints("AcnsVerdict");
}
