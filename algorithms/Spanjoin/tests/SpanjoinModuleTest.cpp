/*
 * Drives the whole module through its life cycle: init, then for each pass cyclicOperation
 * followed by executeModule, and cleanUpModule before another init. Input segments are serialised
 * into the input block and EEG samples are written straight into the connector histories; results
 * come back from the output block. Failures are checked twice, by the return value -1 and by the
 * captured log message with its severity. The samples are filled after cyclicOperation, because
 * that call shifts the history.
 */
#include "SpanjoinFixture.h"

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

namespace {

void expectCyple(const s_Cyple& c, std::uint32_t cycle, double offset, std::uint32_t spc)
{
    EXPECT_EQ(c.cycleNum, cycle);
    EXPECT_DOUBLE_EQ(c.sampleOffset, offset);
    EXPECT_EQ(c.samplesPerCycle, spc);
}

// Sample (row, column) of a connector's history window (column-major).
float& sample(ConnectorTSuBMfc& c, int row, int column)
{
    // The row count comes from the connector, so init must have set its size first. With 896 rows,
    // row 150 of column 2 is element 2 * 896 + 150 = 1942.
    const auto rows = static_cast<std::size_t>(c.getTSInfo().extent(0));
    return c.getDataPtr()[static_cast<std::size_t>(column) * rows + static_cast<std::size_t>(row)];
}

} // namespace

TEST(SpanjoinModule, InitDerivesWindowPositionsAndOutputBlock)
{
    SpanjoinHarness h;
    h.eegInfo.effDelay = Rational::Rational<int>(3, 2);
    h.refInfo.effDelay = Rational::Rational<int>(3, 2);
    ASSERT_EQ(h.init(), 0);
    Spanjoin& m = *h.module;
    EXPECT_DOUBLE_EQ(m.sampleRate, 256.0);
    EXPECT_EQ(m.windowLength, 896);
    // At 256 samples per second, -512 is two seconds before the cycle start; the window begins 384
    // samples, or 1.5 s, earlier, at -896.
    expectCyple(m.accessEnd, 0, -512, 256);
    expectCyple(m.accessBegin, 0, -896, 256);
    expectCyple(m.accessEEG, 0, -898, 256);
    EXPECT_EQ(m.EEG.getTSInfo().extent(0), 896);
    EXPECT_EQ(m.EEG.getTSInfo().extent(1), 4);
    EXPECT_EQ(m.EEGref.getTSInfo().extent(1), 6);
    EXPECT_EQ(m.eegChannelCount, 4);
    EXPECT_EQ(m.refChannelCount, 6);

    const s_ParamBlockType1 out = h.outputBlock();
    EXPECT_DOUBLE_EQ(out.maxSegmentDelay, 2.5);
    EXPECT_DOUBLE_EQ(out.maxSegmentLength, 0.5);
    EXPECT_EQ(out.referenceElectrode, QStringLiteral("Cz"));
    EXPECT_EQ(out.electrodeLabels, (std::vector<QString>{"F3", "C3", "P3", "F4", "C4", "P4"}));
    EXPECT_EQ(out.channelPairs.size(), 4u);

    // Each call moves the access positions on by one cycle, the first call included: after three
    // calls the cycle number is 3 and the offsets are unchanged.
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(m.cyclicOperation(k), 0);
    expectCyple(m.accessEnd, 3, -512, 256);
    expectCyple(m.accessBegin, 3, -896, 256);
    expectCyple(m.accessEEG, 3, -898, 256);
}

TEST(SpanjoinModule, InitRefusals)
{
    struct Case
    {
        const char* what;
        std::function<void(SpanjoinHarness&)> change;
        const char* message;
    };
    // Each entry makes one change to a harness that would otherwise initialise, so the expected
    // message can only stem from that change.
    const std::vector<Case> cases = {
        {"other sub type", [](SpanjoinHarness& h) { h.subType = "VigilarParamBlockType2"; },
         "Module join: Invalid SubType of connector 'Input':VigilarParamBlockType2, expected: VigilarParamBlockType1"},
        {"bad XML", [](SpanjoinHarness& h) { h.rawBlock = "<ParamBlock><oops>"; },
         "Module joininit(): xml2param() call returned error."},
        {"EEG without time dimension", [](SpanjoinHarness& h) { h.eegInfo.timeDim = -1; },
         "Module join: Invalid time dimension (=-1) for connector \"EEG\""},
        {"EEGref without time dimension", [](SpanjoinHarness& h) { h.refInfo.timeDim = -1; },
         "Module join: Invalid time dimension (=-1) for connector \"EEGref\""},
        {"no reference channels",
         [](SpanjoinHarness& h) {
             // The channel list and the upper bound of the channel dimension are emptied together
             // so that the two descriptions agree.
             h.refInfo.electrodeSetup.channels.clear();
             h.refInfo.uBound[1] = -1;
         },
         "Module join: The tsiEEGref.electrodeSetup.channels is empty(). No EEG channels available for calculation."},
        {"mixed references", [](SpanjoinHarness& h) { h.refInfo.electrodeSetup.channels[3].reference = "Pz"; },
         "Module join: The reference electrodes have to be equal for all channels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh harness per case keeps one change from leaking into the next. The change has to
        // come before init, which is where the settings are read and refused.
        SpanjoinHarness h;
        c.change(h);
        vx::test::LogCapture log;
        EXPECT_EQ(h.init(), -1);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message), QtCriticalMsg)) << log.joined().toStdString();
    }
}

TEST(SpanjoinModule, InitAcceptsLowerCaseSubTypeAndReferencesInAnyCase)
{
    SpanjoinHarness h;
    h.subType = "vigilarparamblocktype1";
    // One label differs from the others only in case and is accepted, whereas "Pz" among them is
    // refused above.
    h.refInfo.electrodeSetup.channels[2].reference = "cz";
    EXPECT_EQ(h.init(), 0);
}

TEST(SpanjoinModule, ParameterRangeIsCheckedAtInit)
{
    {
        // The upper limit itself is allowed: 1 passes, 1.5 below does not.
        SpanjoinHarness h(std::map<QString, QString>{{"clusterCutOffTime", "1"}});
        EXPECT_EQ(h.init(), 0);
        EXPECT_DOUBLE_EQ(h.module->cutOffTimeValue, 1.0);
    }
    // Two parameters are out of range at once, and both must be reported: the check goes on after
    // the first refusal. Construction itself still succeeds; only init returns -1.
    SpanjoinHarness h(std::map<QString, QString>{{"clusterCutOffTime", "1.5"}, {"minRelOverlap", "-0.1"}});
    vx::test::LogCapture log;
    EXPECT_EQ(h.init(), -1);
    EXPECT_TRUE(log.contains("\"clusterCutOffTime\" out of range", QtCriticalMsg)) << log.joined().toStdString();
    EXPECT_TRUE(log.contains("\"minRelOverlap\" out of range", QtCriticalMsg));
}

TEST(SpanjoinModule, SecondInitAfterCleanUpGivesTheSameBlocks)
{
    SpanjoinHarness h;
    ASSERT_EQ(h.init(), 0);
    QString sub1;
    QByteArray out1;
    h.module->Output.getParameter(sub1, out1);
    // Copied before the clean-up, so that the comparison below does not depend on what the
    // clean-up does to the module's own block.
    const s_ParamBlockType1 first = h.module->paramBlock;
    ASSERT_EQ(h.module->cleanUpModule(), 0);
    EXPECT_EQ(h.module->windowLength, 0);
    ASSERT_EQ(h.init(), 0);
    QString sub2;
    QByteArray out2;
    h.module->Output.getParameter(sub2, out2);
    EXPECT_EQ(out1, out2);
    EXPECT_EQ(h.module->paramBlock.electrodeLabels, first.electrodeLabels);
    // Lists that init appends to without clearing would hold 8 and 12 labels after the second run.
    EXPECT_EQ(h.module->eegLabels.size(), 4u);
    EXPECT_EQ(h.module->refLabels.size(), 6u);
}

// A pass with nothing to combine is a success with an empty block, not an error.
TEST(SpanjoinModule, PassWithoutSegmentsSendsAnEmptyBlock)
{
    SpanjoinHarness h;
    ASSERT_EQ(h.init(), 0);
    ASSERT_EQ(h.module->cyclicOperation(0), 0);
    ASSERT_EQ(h.module->executeModule(0), 0);
    EXPECT_TRUE(h.module->Output.dataBlock.isEmpty());
}

// One event on F3-C3 and C3-P3 (same spike, the second inverted) and an unrelated slow wave on
// F4-C4 later in the window: two combined segments, numbered on from one pass to the next.
TEST(SpanjoinModule, CombinesSegmentsOfOneEventAcrossDerivations)
{
    SpanjoinHarness h;
    ASSERT_EQ(h.init(), 0);
    Spanjoin& m = *h.module;
    ASSERT_EQ(m.cyclicOperation(0), 0);

    // Window rows are the connector history rows; fill the history after the shift.
    auto spike = [](int k) { return -40.0 * std::exp(-0.5 * std::pow((k - 12) / 3.0, 2)) + 2.0 * std::sin(k * 0.3); };
    // The spike is a dip of about -40 at k = 12 with a small ripple. The second derivation is the
    // same curve times -0.8, so the two correlate perfectly apart from the sign and have to end up
    // in one group.
    for (int k = 0; k < 30; ++k) {
        sample(m.EEG, 150 + k, 0) = static_cast<float>(spike(k));
        sample(m.EEG, 150 + k, 1) = static_cast<float>(-0.8 * spike(k));
        sample(m.EEGref, 150 + k, 0) = static_cast<float>(spike(k));
        sample(m.EEGref, 150 + k, 2) = static_cast<float>(-0.5 * spike(k));
    }
    // Half a sine period, reaching zero at both ends (k = 0 and 59), on rows that do not overlap
    // those of the spike.
    for (int k = 0; k < 60; ++k)
        sample(m.EEG, 250 + k, 2) = static_cast<float>(-10.0 * std::sin(k * M_PI / 59.0));

    // Rows below about 383 have ended before accessEnd and are due in this pass.
    std::vector<VigilarSeg> in = {h.segment(150, 179, 1, 40.0, 11), h.segment(150, 179, 2, 32.0, 12),
                                  h.segment(250, 309, 3, 10.0, 13)};
    // Only the first segment carries this text, so finding it in the output shows which member's
    // fields were kept.
    in[0].ACNS_MT2 = "spike";
    segments2bin(in, m.Input.dataBlock);
    ASSERT_EQ(m.executeModule(0), 0);

    std::vector<VigilarSeg> out;
    ASSERT_EQ(bin2segments(m.Output.dataBlock, out), 0);
    // The output is ordered by time: the group on rows 150 to 179 comes before the one on rows 250
    // to 309.
    ASSERT_EQ(out.size(), 2u);
    const VigilarSeg& a = out[0];
    EXPECT_EQ(a.channels, (std::vector<double>{1, 2}));
    // Output identifiers are numbered afresh from 1; the input's 11 to 13 do not come through.
    EXPECT_EQ(a.Id, std::vector<double>{1});
    EXPECT_EQ(a.ACNS_MT2, QStringLiteral("spike")); // fields of the group's first segment
    EXPECT_EQ(a.PrincipalComponent.size(), 30u);
    // There is one weight per EEG derivation, also for those outside the group. The signs of the
    // first two differ because the second waveform is inverted.
    ASSERT_EQ(a.TransMtx.size(), 4u);
    EXPECT_GT(a.TransMtx[0], 0.0);
    EXPECT_LT(a.TransMtx[1], 0.0);
    EXPECT_EQ(a.TransMtx[3], 0.0); // flat foreign derivation
    // One value per reference electrode, in the order F3, C3, P3, F4, C4, P4: the spike was
    // written to F3 and, inverted, to P3.
    ASSERT_EQ(a.PotentialField.size(), 6u);
    EXPECT_LT(a.PotentialField[0], 0.0);
    EXPECT_GT(a.PotentialField[2], 0.0);
    ASSERT_EQ(a.Amplitude.size(), 1u);
    EXPECT_GT(a.Amplitude[0], 30.0);
    // Both end rows count: 179 - 150 + 1 = 30 samples at 256 per second.
    EXPECT_EQ(a.Duration, std::vector<double>{30.0 / 256.0});
    EXPECT_EQ(a.isNegative, std::vector<double>{0.0});

    const VigilarSeg& b = out[1];
    EXPECT_EQ(b.channels, std::vector<double>{3});
    EXPECT_EQ(b.Id, std::vector<double>{2});
    // The working list is emptied once its segments are sent, so nothing is carried into the next
    // pass except the numbering.
    EXPECT_TRUE(m.combinedSegments.empty());

    // Next pass: one more segment continues the numbering.
    ASSERT_EQ(m.cyclicOperation(1), 0);
    // The preceding call has shifted the history, so the rows have to be written again.
    for (int k = 0; k < 30; ++k)
        sample(m.EEG, 150 + k, 0) = static_cast<float>(spike(k));
    std::vector<VigilarSeg> next = {h.segment(150, 179, 1, 40.0, 14)};
    segments2bin(next, m.Input.dataBlock);
    ASSERT_EQ(m.executeModule(1), 0);
    ASSERT_EQ(bin2segments(m.Output.dataBlock, out), 0);
    // The list still held the two segments of the first pass; a size of 1 shows that reading a
    // block replaces the contents.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Id, std::vector<double>{3});
}

// A pass converts only the window rows of its segments: rows left from earlier passes (here
// NaN) take no part, so two passes over changing EEG give the blocks of a module whose windows
// were never touched. Members begin on different rows and at fractions of a sample, so the
// combined segments' median ends differ from every member's.
TEST(SpanjoinModule, APassReadsOnlyTheRowsOfItsSegments)
{
    // Runs two passes on a new module and returns both output blocks. When poisoned, the module's
    // own windows are filled with NaN between the shift and the calculation.
    auto pass = [](bool poisoned) {
        SpanjoinHarness h;
        EXPECT_EQ(h.init(), 0);
        Spanjoin& m = *h.module;
        std::vector<QByteArray> blocks;
        for (int cycle = 0; cycle < 2; ++cycle) {
            EXPECT_EQ(m.cyclicOperation(cycle), 0);
            if (poisoned) {
                // NaN spreads through every sum it enters, so a single row read without having
                // been converted in this pass would show up in the output.
                m.eegWindow.setConstant(std::nan(""));
                m.refWindow.setConstant(std::nan(""));
            }
            // The second pass uses other values than the first, so rows left over from the first
            // would change its result even without the poisoning.
            const double scale = cycle == 0 ? 1.0 : -0.7;
            for (int row = 0; row < 896; ++row)
                for (int c = 0; c < 4; ++c)
                    sample(m.EEG, row, c) = static_cast<float>(scale * (std::sin(0.21 * row + c) + 0.3 * c));
            for (int row = 0; row < 896; ++row)
                for (int c = 0; c < 6; ++c)
                    sample(m.EEGref, row, c) = static_cast<float>(scale * std::cos(0.17 * row + c));
            std::vector<VigilarSeg> in = {h.segment(152, 181, 1, 40.0, 11), h.segment(150, 183, 2, 36.0, 12),
                                          h.segment(155, 178, 3, 30.0, 13), h.segment(300, 340, 4, 10.0, 14)};
            // The three members begin at rows 152, 150.5 and 155 and end at 181, 183 and 177.6.
            in[1].Begin.sampleOffset += 0.5;
            in[2].End.sampleOffset -= 0.4;
            segments2bin(in, m.Input.dataBlock);
            EXPECT_EQ(m.executeModule(cycle), 0);
            blocks.push_back(m.Output.dataBlock);
        }
        return blocks;
    };
    const std::vector<QByteArray> fresh = pass(false);
    ASSERT_EQ(fresh.size(), 2u);
    std::vector<VigilarSeg> out;
    ASSERT_EQ(bin2segments(fresh[1], out), 0);
    // Guards against a comparison of two empty results, which would be equal without showing
    // anything.
    EXPECT_GE(out.size(), 2u);
    EXPECT_EQ(pass(true), fresh);
}

TEST(SpanjoinModule, BadSegmentChannelsFailThePass)
{
    struct Case
    {
        std::vector<double> channels;
        const char* message;
    };
    // With four derivations the valid channel numbers are 1 to 4, so 5 and 0 are the nearest
    // values outside. NaN compares false with both limits, so the refusal must not depend on a
    // comparison with them being true.
    const std::vector<Case> cases = {
        {{1, 2}, "Input segments must contain exacty 1 channel."},
        {{}, "Input segments must contain exacty 1 channel."},
        {{5}, "lies outside"},
        {{0}, "lies outside"},
        {{std::nan("")}, "lies outside"},
    };
    for (const Case& c : cases) {
        SpanjoinHarness h;
        ASSERT_EQ(h.init(), 0);
        Spanjoin& m = *h.module;
        ASSERT_EQ(m.cyclicOperation(0), 0);
        VigilarSeg s = h.segment(150, 179, 1);
        s.channels = c.channels;
        segments2bin({s}, m.Input.dataBlock);
        vx::test::LogCapture log;
        EXPECT_EQ(m.executeModule(0), -1);
        // The cause is logged as a warning by the inner step; the caller then adds its own
        // critical message. Both must appear, and no partial result may be sent.
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message), QtWarningMsg)) << log.joined().toStdString();
        EXPECT_TRUE(log.contains("Module join: Spanjoin::calculate(): error calling polyMaxDistance()", QtCriticalMsg));
        EXPECT_TRUE(m.Output.dataBlock.isEmpty());
    }
}

TEST(SpanjoinModule, PositionThatIsNotANumberFailsThePass)
{
    SpanjoinHarness h;
    ASSERT_EQ(h.init(), 0);
    Spanjoin& m = *h.module;
    ASSERT_EQ(m.cyclicOperation(0), 0);
    VigilarSeg s = h.segment(150, 179, 1);
    // A NaN position cannot be turned into a row number, so it has to be caught before any
    // conversion to an integer.
    s.Begin.sampleOffset = std::nan("");
    segments2bin({s}, m.Input.dataBlock);
    vx::test::LogCapture log;
    EXPECT_EQ(m.executeModule(0), -1);
    EXPECT_TRUE(log.contains("has a position that is not a number", QtWarningMsg)) << log.joined().toStdString();
}

TEST(SpanjoinModule, DerivationMissingFromTheEegFailsThePass)
{
    SpanjoinHarness h;
    // Turns the second pair into C3-O1, which the EEG stream does not have. Init still succeeds;
    // the pass fails once a segment on channel 2 asks for that pair.
    h.block.channelPairs[1].Neg = "O1";
    ASSERT_EQ(h.init(), 0);
    Spanjoin& m = *h.module;
    ASSERT_EQ(m.cyclicOperation(0), 0);
    segments2bin({h.segment(150, 179, 2)}, m.Input.dataBlock);
    vx::test::LogCapture log;
    EXPECT_EQ(m.executeModule(0), -1);
    EXPECT_TRUE(log.contains("derivation C3-O1 is not among the EEG channels", QtWarningMsg)) << log.joined().toStdString();
}

#include <QCoreApplication>
#include <QLibrary>
#include <quillontest/PluginExports.h>
#include <quillontest/SegmentPluginRun.h>

TEST(SpanjoinPlugin, ExportsOnlyItsEntryPointsAndCreatesTheModule)
{
    // The library is expected in the directory of the test executable.
    const QString path = QCoreApplication::applicationDirPath() + "/libSpanjoin.so";
    QLibrary lib(path);
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto create = reinterpret_cast<VelkCreateModuleFn>(lib.resolve("create"));
    auto destroy = reinterpret_cast<VelkDestroyModuleFn>(lib.resolve("destroy"));
    // QLibrary returns null for a symbol it cannot find, so both pointers are checked before
    // either is called.
    ASSERT_TRUE(create && destroy);
    ModuleBase* module = create("join", {{"minRelOverlap", "0.25"}}, {}, {});
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->constructorOk);
    // Names are matched regardless of case, and a parameter that was not passed to create, such as
    // clusterCutOffCorr, is known all the same.
    EXPECT_TRUE(module->hasParameter("CLUSTERCUTOFFTIME"));
    EXPECT_TRUE(module->hasParameter("clusterCutOffCorr"));
    EXPECT_FALSE(module->hasParameter("other"));
    for (const char* in : {"Input", "EEG", "EEGref"})
        EXPECT_NE(module->getInputPtr(in), nullptr) << in;
    EXPECT_NE(module->getOutputPtr("Output"), nullptr);
    destroy(module);
    // Destroying null has to be accepted without effect.
    destroy(nullptr);

    quillontest::expectOnlyEntryPoints("Spanjoin");
}

// "EEGref" with the floats of "EEG" over a pass's rows is read from the EEG window: the fields
// are those of a converted reference window bit for bit (here one with a fifth channel, which
// is never shared), and a reference differing in one sample of a segment is not taken for EEG.
TEST(SpanjoinModule, ReferenceEqualToEegGivesTheFieldsOfItsOwnConversion)
{
    // Returns the first four potential field values of each output segment. refChannels chooses a
    // reference of four or five channels, and changedRow names the row of one altered sample, with
    // -1 for none.
    auto fields = [](int refChannels, int changedRow) {
        SpanjoinHarness h;
        h.refInfo = SpanjoinHarness::streamInfo();
        const char* electrodes[] = {"F3", "C3", "P3", "F4", "C4"};
        for (int c = 0; c < refChannels; ++c)
            SpanjoinHarness::addChannel(h.refInfo, QString::fromLatin1(electrodes[c]), QStringLiteral("Cz"));
        EXPECT_EQ(h.init(), 0);
        Spanjoin& m = *h.module;
        EXPECT_EQ(m.cyclicOperation(0), 0);
        for (int row = 0; row < 896; ++row)
            for (int c = 0; c < 4; ++c) {
                const auto v = static_cast<float>(std::sin(0.19 * row + c) + 0.25 * c);
                sample(m.EEG, row, c) = v;
                sample(m.EEGref, row, c) = v;
            }
        // The channel count is part of the loop condition, so a four-channel reference, which has
        // no column 4, is not written beyond its end.
        for (int row = 0; row < 896 && refChannels > 4; ++row)
            sample(m.EEGref, row, 4) = static_cast<float>(std::cos(0.13 * row));
        if (changedRow >= 0)
            sample(m.EEGref, changedRow, 0) += 0.5f;
        segments2bin({h.segment(150, 181, 1, 40.0, 1), h.segment(152, 183, 2, 30.0, 2), h.segment(300, 331, 4, 20.0, 3)},
                     m.Input.dataBlock);
        EXPECT_EQ(m.executeModule(0), 0);
        std::vector<VigilarSeg> out;
        EXPECT_EQ(bin2segments(m.Output.dataBlock, out), 0);
        std::vector<std::vector<double>> result;
        // Cut to four values so that the results with four and with five reference channels have
        // the same shape.
        for (const VigilarSeg& s : out)
            result.emplace_back(s.PotentialField.begin(), s.PotentialField.begin() + 4);
        return result;
    };
    const auto shared = fields(4, -1);
    ASSERT_GE(shared.size(), 2u);
    EXPECT_EQ(shared, fields(5, -1));
    // Row 160 lies within the first two segments (150 to 181 and 152 to 183), so the altered
    // sample takes part in their fields.
    const auto changed = fields(4, 160);
    ASSERT_EQ(changed.size(), shared.size());
    EXPECT_NE(changed[0][0], shared[0][0]);
    // With the altered sample, the four-channel reference must be converted on its own, and so
    // agrees exactly with the five-channel one again.
    EXPECT_EQ(changed, fields(5, 160));
}
