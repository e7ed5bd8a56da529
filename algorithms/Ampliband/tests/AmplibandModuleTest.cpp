/*
 * Runs the Ampliband module without a processor around it and checks its kernel, channel grouping,
 * output margins, head-model weights and start-up errors. A test builds a Harness, which turns a
 * list of derivations into a time series description; init() hands this to the EEG connector and
 * starts the module, and cycle() then pushes one second of constant samples through it and returns
 * the output rows. A test that wants a different description must change `info` before init().
 * Tests that expect a refusal start capturing the log before they build the module, so that the
 * message can be checked along with the return code.
 */
#include <ampliband/Ampliband.h>

#include <calccommon/HeadModelGenerator.h>
#include <platform/Folders.h>
#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

namespace {

// An Ampliband module fed directly through "EEG": 256 samples per one-second cycle.
struct Harness
{
    // An empty parameter map leaves the module on its defaults. The two default derivations fill
    // one channel into each group: F4-CZ goes to the first and F3-CZ to the second.
    explicit Harness(std::map<QString, QString> parameters = {},
                     std::vector<std::pair<QString, QString>> derivations = {{"F4", "CZ"}, {"F3", "CZ"}})
        : module(std::make_unique<Ampliband>("aeeg", std::move(parameters), std::map<QString, s_connect>(),
                                             std::map<QString, s_connect>()))
    {
        info.timeDim = 0;
        info.samplesPerCycle = 256;
        // Bounds are inclusive, with time first: -255 .. 0 makes 256 samples, and 0 .. n - 1 makes
        // n channels, so two derivations end at 1.
        info.lBound = {-255, 0};
        info.uBound = {0, static_cast<int>(derivations.size()) - 1};
        info.effDelay = Rational::Rational<int>(0);
        for (const auto& [label, reference] : derivations) {
            s_ElectrodeChannel ch;
            ch.label = label;
            ch.reference = reference;
            info.electrodeSetup.channels.push_back(ch);
        }
    }

    int init()
    {
        // The connector needs its description before initModule, which checks the time dimension
        // and the channel count it finds there.
        module->EEG.slot_receive(info);
        module->EEG.setConnected(true);
        return module->initModule(Rational::Rational<int>(1, 1), boost::posix_time::ptime());
    }

    // One cycle with the given value of every sample of each channel; the output rows.
    std::vector<std::vector<float>> cycle(const std::vector<float>& values)
    {
        EXPECT_EQ(module->cyclicOperation(counter), 0);
        // The pointer is fetched again in each cycle, after cyclicOperation, and the samples must
        // be in place before executeModule works on them.
        float* eeg = module->EEG.getDataPtr(); // column-major, 256 rows
        // `values` may be shorter than the channel list but not longer, because c * 256 + r would
        // then run past the last channel's column.
        for (size_t c = 0; c < values.size(); ++c)
            for (size_t r = 0; r < 256; ++r)
                eeg[c * 256 + r] = values[c];
        EXPECT_EQ(module->executeModule(counter), 0);
        ++counter;
        std::vector<std::vector<float>> rows;
        // A row is one window. Its four columns are the minimum and maximum of the first group,
        // then those of the second.
        for (size_t r = 0; r < module->Output.data.size1(); ++r) {
            rows.emplace_back();
            for (size_t c = 0; c < 4; ++c)
                rows.back().push_back(module->Output.data(r, c));
        }
        return rows;
    }

    QStringList outputNames() const
    {
        QStringList names;
        for (const s_ElectrodeChannel& ch : module->Output.getTSInfo().electrodeSetup.channels)
            names << ch.label;
        return names;
    }

    std::unique_ptr<Ampliband> module;
    TimeSeriesInfo<2> info;
    qint64 counter = 0;
};

} // namespace

TEST(AmplibandModule, DefaultsAt256HzGiveTheKernelWindowsAndDelay)
{
    Harness h;
    ASSERT_EQ(h.init(), 0);
    const std::vector<double>& k = h.module->kernel();
    // 257 taps are 128 on either side of the centre tap k[128]. A raised cosine of height 2/256
    // over this span sums to 1, so a steady input keeps its level.
    ASSERT_EQ(k.size(), 257u);
    EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-3);
    EXPECT_DOUBLE_EQ(k[128], 2.0 / 256.0);
    EXPECT_NEAR(k[0], 0.0, 1e-18); // the bell ends at zero
    // Half of the 256-sample cycle, hence two windows and two output samples per cycle.
    EXPECT_EQ(h.module->windowSamples(), 128);
    EXPECT_EQ(h.module->windowsPerCycle(), 2);
    const TimeSeriesInfo<2>& out = h.module->Output.getTSInfo();
    EXPECT_EQ(out.samplesPerCycle, 2);
    EXPECT_EQ(out.lBound, (std::vector<int>{-1, 0}));
    EXPECT_EQ(out.uBound, (std::vector<int>{0, 3}));
    // The harness declares an input delay of 0, so the whole 383/256 is added by the module.
    EXPECT_EQ(out.effDelay, Rational::Rational<int>(383, 256));
    EXPECT_EQ(h.outputNames(), (QStringList{"F4-CZ_min", "F4-CZ_max", "F3-CZ_min", "F3-CZ_max"}));
    for (const s_ElectrodeChannel& ch : out.electrodeSetup.channels) {
        // The derivation is already part of the label, as in "F4-CZ_min", so the output channels
        // carry no reference of their own.
        EXPECT_TRUE(ch.reference.isEmpty());
        EXPECT_EQ(ch.type, ELEC_EEG);
    }
}

// A derivation joins a group when both its electrodes match that group's list or expression, and
// drops out when it matches both groups. The number of channels left decides the trace name: none
// gives the _NODATA_ prefix, one gives the derivation itself, and two or more give the trace
// label.
TEST(AmplibandModule, ChannelGroupsByLabelListAndExpression)
{
    struct Case
    {
        const char* what;
        std::map<QString, QString> params;
        std::vector<std::pair<QString, QString>> derivations;
        std::vector<int> group1, group2;
        QStringList names;
    };
    // In the expression case "^(F4|CZ)$" takes F4-CZ but not F3-CZ, whose first electrode fails.
    // With "." on both sides the two channels match both groups, so both groups end up empty.
    const std::vector<Case> cases = {
        {"two right and one left channel keep the trace names", {},
         {{"F4", "C4"}, {"F3", "C3"}, {"T4", "CZ"}}, {0, 2}, {1}, {"Right_min", "Right_max", "F3-C3_min", "F3-C3_max"}},
        {"no matching channel", {}, {{"sp1", "A1"}, {"sp2", "A1"}}, {}, {}, {"_NODATA_Right_min", "_NODATA_Right_max",
                                                                            "_NODATA_Left_min", "_NODATA_Left_max"}},
        {"midline derivation in both lists", {}, {{"FZ", "CZ"}, {"F4", "CZ"}}, {1}, {}, {"F4-CZ_min", "F4-CZ_max",
                                                                                      "_NODATA_Left_min", "_NODATA_Left_max"}},
        {"case and blanks ignored", {}, {{" f4 ", "cz"}}, {0}, {}, {" f4 -cz_min", " f4 -cz_max", "_NODATA_Left_min",
                                                                     "_NODATA_Left_max"}},
        {"expression mode", {{"RegExpMode", "1"}, {"ElecLabels1", "^(F4|CZ)$"}}, {{"F4", "CZ"}, {"F3", "CZ"}}, {0}, {},
         {"F4-CZ_min", "F4-CZ_max", "_NODATA_Left_min", "_NODATA_Left_max"}},
        {"expressions matching everything", {{"RegExpMode", "1"}, {"ElecLabels1", "."}, {"ElecLabels2", "."}},
         {{"F4", "CZ"}, {"F3", "CZ"}}, {}, {}, {"_NODATA_Right_min", "_NODATA_Right_max", "_NODATA_Left_min",
                                               "_NODATA_Left_max"}},
        {"custom trace labels with two channels each", {{"TraceLabel1", "R"}, {"TraceLabel2", "L"}},
         {{"F4", "C4"}, {"F8", "T4"}, {"F3", "C3"}, {"F7", "T3"}}, {0, 1}, {2, 3}, {"R_min", "R_max", "L_min", "L_max"}},
    };
    for (const Case& c : cases) {
        Harness h(c.params, c.derivations);
        ASSERT_EQ(h.init(), 0) << c.what;
        EXPECT_EQ(h.module->channels1(), c.group1) << c.what;
        EXPECT_EQ(h.module->channels2(), c.group2) << c.what;
        EXPECT_EQ(h.outputNames(), c.names) << c.what;
    }
}

TEST(AmplibandModule, MarginsOfASteadyInputAndTheirClamping)
{
    struct Case
    {
        const char* calibration;
        float value;
        float expected;
    };
    // The three cases show the order of effects: -40 is rectified to 40, 25 is scaled by 2 to 50,
    // and 30 scaled by -1 would be -30 but is held at 0.
    for (const Case& c : {Case{"1", -40.0f, 40.0f}, Case{"2", 25.0f, 50.0f}, Case{"-1", 30.0f, 0.0f}}) {
        Harness h(std::map<QString, QString>{{"calibrationFactor", c.calibration}});
        ASSERT_EQ(h.init(), 0);
        std::vector<std::vector<float>> rows;
        // `rows` is overwritten in each pass, so just the third cycle is checked. Its outputs
        // reach back at most 256 samples, well clear of the start.
        for (int k = 0; k < 3; ++k)
            rows = h.cycle({c.value, 0.0f}); // the filter has settled after its 257 taps
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            // The tolerance is 5 % of the expected margin; the added 1e-6 keeps it above zero for
            // the case that expects 0.
            EXPECT_NEAR(row[0], c.expected, 0.05 * std::fabs(c.expected) + 1e-6) << c.calibration;
            EXPECT_NEAR(row[1], c.expected, 0.05 * std::fabs(c.expected) + 1e-6) << c.calibration;
            EXPECT_EQ(row[2], 0.0f); // a zero channel
            EXPECT_EQ(row[3], 0.0f);
        }
    }
    // A group without channels gives 0 in its columns.
    Harness none({}, {{"F4", "CZ"}});
    ASSERT_EQ(none.init(), 0);
    const auto rows = none.cycle({100.0f});
    // One cycle is enough here: the filter need not have settled for the maximum of the second
    // window to be above zero.
    EXPECT_GT(rows[1][1], 0.0f);
    EXPECT_EQ(rows[1][2], 0.0f);
    EXPECT_EQ(rows[1][3], 0.0f);
}

TEST(AmplibandModule, WindowLongerThanTheCycleIsTheWholeCycle)
{
    Harness h(std::map<QString, QString>{{"WindowLength", "2"}});
    ASSERT_EQ(h.init(), 0);
    // The two seconds asked for are cut to the one-second cycle: 256 samples, one window, one
    // output sample.
    EXPECT_EQ(h.module->windowsPerCycle(), 1);
    EXPECT_EQ(h.module->windowSamples(), 256);
    EXPECT_EQ(h.module->Output.getTSInfo().samplesPerCycle, 1);
}

TEST(AmplibandModule, HeadModelWeightsAndItsFailures)
{
    SyntheticHeadModelOptions options;
    HeadModelData model;
    QString error;
    ASSERT_EQ(makeSyntheticHeadModel(options, model, error), 0) << error.toStdString();
    // The process number keeps test programs that run at the same time from writing the same file
    // in the shared Resources folder.
    const QString file = QStringLiteral("Ampliband_%1.xml").arg(QCoreApplication::applicationPid());
    const QString path = vx::programFolder() + "/Resources/" + file;
    ASSERT_EQ(writeHeadModelFile(model, path, error), 0) << error.toStdString();
    // The destructor deletes the file on every way out of the test, including the early return of
    // a failed ASSERT.
    struct Remove { QString p; ~Remove() { QFile::remove(p); } } remove{path};

    // Looks a label up as the module does, ignoring case, so "Cz" and "fp1" find their electrodes.
    // The result is the row in the lead field, or -1 for an unknown label.
    auto row = [&](const QString& label) {
        for (size_t i = 0; i < model.labels.size(); ++i)
            if (model.labels[i].compare(label, Qt::CaseInsensitive) == 0)
                return static_cast<Eigen::Index>(i);
        return Eigen::Index(-1);
    };
    Harness h({{"headModelFile", file}}, {{"F4", "Cz"}, {"fp1", "O1"}});
    ASSERT_EQ(h.init(), 0);
    for (int j = 0; j < 2; ++j) {
        const auto& ch = h.info.electrodeSetup.channels[static_cast<size_t>(j)];
        ASSERT_GE(row(ch.label), 0);
        // The sensitivity of a derivation is the difference of its two electrodes' lead field
        // rows; the weight is 45 divided by the length of that difference.
        const double norm = (model.leadField.row(row(ch.label)) - model.leadField.row(row(ch.reference))).norm();
        EXPECT_NEAR(h.module->channelWeight(j), 45.0 / norm, 1e-9 * 45.0 / norm) << j;
    }
    // Without a head model the weighting leaves the input unchanged.
    Harness plain;
    ASSERT_EQ(plain.init(), 0);
    EXPECT_EQ(plain.module->channelWeight(0), 1.0);

    struct Failure
    {
        std::map<QString, QString> params;
        std::vector<std::pair<QString, QString>> derivations;
        QString message;
    };
    // F4 against f4 is one electrode twice, so the difference would have length 0 and the weight
    // no finite value. The last entry leads to the file that does exist, which shows that the
    // folder part of the name is what gets refused.
    const std::vector<Failure> failures = {
        {{{"headModelFile", "missing.xml"}}, {{"F4", "CZ"}}, "cannot be read"},
        {{{"headModelFile", file}}, {{"F4", "XX9"}}, "has no electrode XX9"},
        {{{"headModelFile", file}}, {{"F4", "f4"}}, "coincide in the head model"},
        {{{"headModelFile", "../Resources/" + file}}, {{"F4", "CZ"}}, "must name a file of the Resources folder"},
    };
    for (const Failure& f : failures) {
        // Declared before the module, so that messages from its construction and its init are both
        // captured.
        vx::test::LogCapture log;
        Harness bad(f.params, f.derivations);
        EXPECT_EQ(bad.init(), -1) << f.message.toStdString();
        EXPECT_TRUE(log.contains(f.message, QtCriticalMsg)) << log.joined().toStdString();
    }
}

TEST(AmplibandModule, InitRefusesWhatGivesNoFilter)
{
    struct Failure
    {
        std::map<QString, QString> params;
        QString message;
    };
    // Zero and negative numbers are refused as out of range, and "(F4" fails because its bracket
    // is not closed.
    const std::vector<Failure> failures = {
        {{{"fc_lp", "0"}}, "Module aeeg: Module parameter \"fc_lp\" out of range."},
        {{{"WindowLength", "-1"}}, "Module aeeg: Module parameter \"WindowLength\" out of range."},
        {{{"RegExpMode", "1"}, {"ElecLabels1", "(F4"}}, "invalid regular expression"},
    };
    for (const Failure& f : failures) {
        vx::test::LogCapture log;
        Harness h(f.params);
        EXPECT_EQ(h.init(), -1);
        EXPECT_TRUE(log.contains(f.message, QtCriticalMsg)) << log.joined().toStdString();
    }
    {
        vx::test::LogCapture log;
        Harness h;
        // The harness puts time in dimension 0; moving it to 1 has to happen before init() passes
        // `info` on.
        h.info.timeDim = 1;
        EXPECT_EQ(h.init(), -1);
        EXPECT_TRUE(log.contains("Module aeeg: Invalid time dimension (=1) for connector \"EEG\"", QtCriticalMsg));
    }
    {
        vx::test::LogCapture log;
        Harness h;
        h.info.uBound[1] = 2; // three channels, two electrode entries
        EXPECT_EQ(h.init(), -1);
        EXPECT_TRUE(log.contains("electrode setup of connector \"EEG\" has 2 entries for 3 channels", QtCriticalMsg))
            << log.joined().toStdString();
    }
}
