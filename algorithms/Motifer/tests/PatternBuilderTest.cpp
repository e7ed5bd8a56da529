#include "SyntheticEeg.h"

#include <testsupport/LogCapture.h>
#include <brevantcommon/BrevantCommon.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// A builder over n plain waves given as (first sample, length, amplitude).
struct Waves
{
    SyntheticEeg eeg{20};
    PatternBuilder b;

    explicit Waves(std::initializer_list<std::tuple<int, int, double>> list, s_MotiferParams p = s_MotiferParams())
    {
        for (const auto& [first, length, amp] : list)
            eeg.addSegment(first, length, amp);
        configureDefault(b, eeg, p);
        eeg.attach(b);
        b.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256});
        b.waveFree.assign(b.waves.size(), 1);
    }
};

} // namespace

TEST(CandidateSearch, FrequencyBandsIncludeTheirUpperBorder)
{
    PatternBuilder b;
    const std::pair<double, int> cases[] = {{0.5, 1}, {2.0, 1}, {2.0001, 2}, {3.5, 2}, {7.8, 3},
                                            {13.5, 4}, {13.6, 5}, {100, 5}, {0.0, -1}, {-1.0, -1}};
    for (const auto& [f, band] : cases)
        EXPECT_EQ(b.frequencyBand(f), band) << f;
}

TEST(CandidateSearch, PreselectionLimitsDurationRatioBothWaysAndAmplitudeOneWay)
{
    // End wave last: 51 samples, amplitude 50.
    struct Case { int length; double amp; bool taken; };
    const Case cases[] = {{102, 50, false}, {97, 50, true}, {25, 50, false}, {51, 200, false}, {51, 5, true}};
    for (const Case& c : cases) {
        Waves w({{100, c.length, c.amp}, {400, 51, 50}});
        ASSERT_TRUE(w.b.preselectCandidates(2, 1e9, 1e9));
        EXPECT_EQ(w.b.preselected.size(), c.taken ? 2u : 1u) << c.length << " samples, amplitude " << c.amp;
    }
    // Limits changed between two searches of one builder apply to the second.
    {
        Waves w({{100, 97, 200}, {400, 51, 50}});
        const struct
        {
            double durationLimit, amplitudeLimit;
            size_t preselected;
        } steps[] = {{w.b.p.PRESEL_DURLIMIT, 3, 2}, {0.5, 3, 1}, {1, 2, 1}, {1, 3, 2}};
        for (const auto& step : steps) {
            w.b.p.PRESEL_DURLIMIT = step.durationLimit;
            w.b.p.PRESEL_AMPLIMIT = step.amplitudeLimit;
            ASSERT_TRUE(w.b.preselectCandidates(2, 1e9, 1e9));
            EXPECT_EQ(w.b.preselected.size(), step.preselected) << step.durationLimit << " " << step.amplitudeLimit;
        }
    }
    // The end wave itself must pass: too long for the duration limit, or no longer free.
    Waves w({{100, 51, 50}, {400, 51, 50}});
    EXPECT_FALSE(w.b.preselectCandidates(2, 1e9, 0.1));
    w.b.waveFree[1] = 0;
    EXPECT_FALSE(w.b.preselectCandidates(2, 1e9, 1e9));
}

TEST(CandidateSearch, OppositePolarityGivesNoOverlap)
{
    Waves w({{100, 51, 50}, {200, 51, 50}, {400, 51, 50}});
    w.b.waves[0].signedAmp = {-50, -40, -5};
    w.b.findElectrodeOverlaps(3, {0, 1, 2});
    EXPECT_EQ(w.b.overlapping, (std::vector<int>{1}));
    ASSERT_EQ(w.b.electrodeBits.size(), 3u);
    EXPECT_EQ(w.b.electrodeBits[2], std::vector<std::uint64_t>{3}); // the end wave keeps its own bits
    EXPECT_EQ(w.b.electrodeBits[0], std::vector<std::uint64_t>{0});
}

TEST(CandidateSearch, OverlapsLieOnElectrodesStrongInBothWaves)
{
    // The end wave is weak on electrode 1; the middle wave has fewer electrodes than the others.
    Waves w({{100, 51, 50}, {200, 51, 50}, {400, 51, 50}});
    for (s_Wave& x : w.b.waves) {
        x.segment.TransMtx = {1.0, 1.0, 1.0};
        x.signedAmp = {50, 50, 50};
        x.absAmp = {50, 50, 50};
        x.overlapLimit = {10, 10, 10};
        x.strongElectrodes = {1, 1, 1};
    }
    w.b.waves[2].strongElectrodes = {1, 0, 1};
    w.b.waves[1].signedAmp = {50};
    w.b.waves[1].absAmp = {50};
    w.b.waves[1].strongElectrodes = {1};
    w.b.waves[0].absAmp = {50, 50, 10}; // not above the end wave's limit on electrode 2
    w.b.findElectrodeOverlaps(3, {0, 1, 2});
    EXPECT_EQ(w.b.overlapping, (std::vector<int>{0, 1}));
    ASSERT_EQ(w.b.electrodeBits.size(), 3u);
    EXPECT_EQ(w.b.electrodeBits[0], std::vector<std::uint64_t>{1});
    EXPECT_EQ(w.b.electrodeBits[1], std::vector<std::uint64_t>{1});
    EXPECT_EQ(w.b.electrodeBits[2], std::vector<std::uint64_t>{5});
}

TEST(CandidateSearch, BackgroundRangeLeavesOutTheOuterSevenths)
{
    std::vector<double> y(20, 0.0);
    y[3] = 100;  // before start + 2w (start 0, length 14, w 2: windows [4,6) [6,8) [8,10) [10,12))
    y[12] = 100; // the last seventh
    y[5] = 8;    // inside the first window
    EXPECT_DOUBLE_EQ(PatternBuilder::backgroundRange(y, 0, 14), 2.0);
    // Shorter spans use their whole range.
    EXPECT_DOUBLE_EQ(PatternBuilder::backgroundRange(y, 0, 13), 100.0);
    EXPECT_DOUBLE_EQ(PatternBuilder::backgroundRange(y, 0, 0), 0.0);
}

TEST(PeriodicChain, DurationSimilarityIsFlatToHalfAndFallsToZero)
{
    EXPECT_DOUBLE_EQ(PatternBuilder::durationSimilarity(0.2, 50, 100, 0.25), 1.0);
    EXPECT_DOUBLE_EQ(PatternBuilder::durationSimilarity(0.2, 50, 100, 0.1), 1.0);
    EXPECT_NEAR(PatternBuilder::durationSimilarity(0.2, 50, 100, 0.35), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(PatternBuilder::durationSimilarity(0.2, 50, 100, 0.4), 0.0);
    EXPECT_DOUBLE_EQ(PatternBuilder::durationSimilarity(0.2, 50, 100, 1.0), 0.0);
}

TEST(PeriodicChain, IrregularLastIntervalIsTrimmed)
{
    // Members newest first, centres 100 samples apart and then 400: the sixth interval
    // exceeds 1.5 x mean, the chain keeps its first 6 members.
    Waves w({{2000, 11, 50}, {1900, 11, 50}, {1800, 11, 50}, {1700, 11, 50}, {1600, 11, 50}, {1500, 11, 50},
             {1100, 11, 50}});
    w.b.members = {0, 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(w.b.minGroupMembers, 6);
    w.b.trimIrregularIntervals();
    EXPECT_EQ(w.b.members, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(w.b.intervals, (std::vector<int>{100, 100, 100, 100, 100, 400}));

    // A chain that fails at the first test loses every member.
    Waves v({{2000, 11, 50}, {1900, 11, 50}, {1500, 11, 50}, {1400, 11, 50}, {1300, 11, 50}, {1200, 11, 50}});
    v.b.members = {0, 1, 2, 3, 4, 5};
    v.b.trimIrregularIntervals();
    EXPECT_TRUE(v.b.members.empty());
}

TEST(WaveList, MinimumDurationAndPruning)
{
    SyntheticEeg eeg(20);
    eeg.addSegment(100, 10, 50).Duration = {0.04 - 1e-9};
    eeg.addSegment(200, 10, 50).Duration = {0.04};
    eeg.addSegment(300, 20, 50);
    PatternBuilder b;
    configureDefault(b, eeg);
    eeg.attach(b);
    EXPECT_EQ(b.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256}), 0);
    ASSERT_EQ(b.waves.size(), 2u);
    EXPECT_EQ(b.waves[0].beginIdx, 201);
    EXPECT_EQ(b.waves[0].endIdx, 210);
    EXPECT_EQ(b.waves[0].strongElectrodes, (std::vector<int>{1, 1, 0}));
    EXPECT_DOUBLE_EQ(b.waves[0].minInterval, 256 * 0.3);
    // The reference moves 250 samples on: the wave at 201 leaves the history.
    EXPECT_EQ(b.updateWaves({}, s_Cyple{0, 250.0, 256}), 1);
    EXPECT_EQ(b.waves[0].beginIdx, 51);
}

TEST(WaveList, WavesLeavingTheFrontLeaveTheOthersInPlaceAndInOrder)
{
    // One wave arrives every 10 samples and the reference moves 10 samples a cycle, so that
    // one wave leaves at the front each cycle; wave 7 reaches back before wave 6 and so leaves
    // before it, from the middle of the list. Over 120 cycles the list must hold the waves whose
    // Begin and End lie in the history, in arrival order.
    SyntheticEeg eeg(20);
    PatternBuilder b;
    configureDefault(b, eeg);
    eeg.attach(b);
    std::vector<std::pair<int, int>> all; // first sample, length
    int frontDepartures = 0;
    int moved = 0;
    for (int cycle = 0; cycle < 120; ++cycle) {
        const double reference = 10.0 * cycle;
        SyntheticEeg arrivals(20);
        const int first = 200 + 10 * cycle - (cycle == 7 ? 25 : 0);
        arrivals.addSegment(first, 15, 50).Id = {static_cast<double>(cycle)};
        all.emplace_back(first, 15);
        const s_Wave* survivor = b.waves.size() > 3 ? &b.waves[3] : nullptr;
        const double survivorId = survivor ? survivor->segment.Id[0] : -1.0;
        b.updateWaves(arrivals.segments, s_Cyple{0, reference, 256});

        std::vector<double> expected;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].first + 1 - reference >= 0 && all[i].first + all[i].second - reference >= 0)
                expected.push_back(static_cast<double>(i));
        std::vector<double> ids;
        for (const s_Wave& w : b.waves)
            ids.push_back(w.segment.Id[0]);
        ASSERT_EQ(ids, expected) << "cycle " << cycle;
        // A wave behind one that left at the front keeps its place, but for the rare moment the
        // list gives back the places in front of it.
        if (survivor && b.waves[2].segment.Id[0] == survivorId) {
            ++frontDepartures;
            moved += &b.waves[2] != survivor ? 1 : 0;
        }
    }
    EXPECT_GT(frontDepartures, 90);
    EXPECT_LT(moved, frontDepartures / 8);
}

TEST(WaveList, SegmentsWithInvalidPositionsAreIgnoredWithAWarning)
{
    SyntheticEeg eeg(20);
    eeg.addSegment(100, 50, 50).Begin.sampleOffset = std::nan("");
    eeg.addSegment(200, 50, 50).End.sampleOffset = std::numeric_limits<double>::infinity();
    eeg.addSegment(300, 50, 50).Begin.cycleNum = 9000000; // far behind its End: no int index
    eeg.addSegment(400, 50, 50);
    PatternBuilder b;
    configureDefault(b, eeg);
    eeg.attach(b);
    vx::test::LogCapture log;
    EXPECT_EQ(b.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256}), 0);
    ASSERT_EQ(b.waves.size(), 1u);
    EXPECT_EQ(b.waves[0].beginIdx, 401);
    EXPECT_TRUE(log.contains("invalid positions", QtWarningMsg)) << log.joined().toStdString();
}

TEST(WaveList, ElectrodeNumbersOutOfRangeAreIgnoredWithAWarning)
{
    SyntheticEeg eeg(20);
    eeg.addSegment(100, 50, 50).channels = {9};
    VigilarSeg& shortList = eeg.addSegment(300, 50, 50);
    shortList.channels = {1, 3};
    shortList.TransMtx = {1.0};
    PatternBuilder b;
    configureDefault(b, eeg);
    eeg.attach(b);
    vx::test::LogCapture log;
    b.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256});
    ASSERT_EQ(b.waves.size(), 2u);
    EXPECT_EQ(b.waves[0].maxAbsAmp, 0.0);
    EXPECT_TRUE(log.contains("out of range", QtWarningMsg)) << log.joined().toStdString();
    b.projectWaveSignal(b.eeg, 1, 300, 350, b.projectedSignal);
    EXPECT_EQ(b.projectedSignal.size(), 51u);
    b.waveFree.assign(2, 1);
    b.scanForPatterns(0); // must not read outside any list
    EXPECT_TRUE(b.outputSegments.empty());
}

TEST(WaveList, ProjectionAddsTheChannelsTermsInTheirOrder)
{
    // The definition: 0.0 plus each valid channel's term weight * sample, one after the other, a
    // row outside the history or a column outside the view reading 0.
    Waves w({{100, 51, 50}});
    PatternBuilder& b = w.b;
    const int rows = 40;
    const int cols = 3;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<float> samples(static_cast<std::size_t>(rows * cols));
    for (float& v : samples)
        v = value(gen);
    b.channelCount = 4; // electrode 4 is valid but lies outside the view
    const s_EegView view{samples.data(), rows, cols};
    const std::vector<std::vector<double>> channelLists = {
        {1}, {1, 2}, {2, 1, 3}, {3, 4, 1}, {4, 2, 3}, {1, 5, 2}, {2, 3, 1, 1}, {}};
    const std::vector<double> weights = {0.37, -1.9, -0.0, 2.5e-3};
    const std::pair<int, int> ranges[] = {{10, 30}, {-6, 12}, {30, 48}, {-3, 45}};
    s_Wave& wave = b.waves[0];
    wave.segment.TransMtx = weights;
    std::vector<double> out;
    for (const auto& channels : channelLists) {
        wave.segment.channels = channels;
        for (const auto& [from, to] : ranges) {
            b.projectWaveSignal(view, 0, from, to, out);
            ASSERT_EQ(out.size(), static_cast<std::size_t>(to - from + 1));
            for (int i = 0; i < to - from + 1; ++i) {
                double expected = 0.0;
                bool any = false;
                for (double c : channels) {
                    const int ch = static_cast<int>(c);
                    if (ch < 1 || ch > 4)
                        continue;
                    const double term = view.at(from - 1 + i, ch - 1) * weights[static_cast<std::size_t>(ch - 1)];
                    expected = any ? expected + term : 0.0 + term;
                    any = true;
                }
                EXPECT_EQ(std::signbit(out[static_cast<std::size_t>(i)]), std::signbit(expected));
                EXPECT_EQ(out[static_cast<std::size_t>(i)], expected)
                    << channels.size() << " channels, rows " << from << ".." << to << ", sample " << i;
            }
        }
    }
}

TEST(Scan, PatternsAfterDeparturesAreThoseOfAFreshList)
{
    // Waves of opposite polarity and other durations leave the list from before the first waves
    // of a rhythmic train; the rest of the train and a periodic train arrive. The scan reads the
    // waves' values kept beside the list, which must have followed the waves that stayed: it
    // finds what a list that never held the departed waves finds. Three electrodes, and six
    // (more strong electrodes than the list keeps beside it).
    const std::vector<std::vector<double>> gainSets{{1.0, 0.8, 0.1}, {1.0, 0.9, 0.8, 0.7, 0.6, 0.1}};
    for (const std::vector<double>& gains : gainSets) {
        const double shift = 3000.0;
        SyntheticEeg eeg(40);
        eeg.gains = gains;
        eeg.addRhythmicTrain(512, 1.5, 10, 50);
        eeg.addPeriodicTrain(4000, 1.0, 10, 26, 60);
        for (VigilarSeg& s : eeg.segments) {
            s.Begin.sampleOffset += shift;
            s.End.sampleOffset += shift;
        }
        const std::vector<VigilarSeg> head(eeg.segments.begin(), eeg.segments.begin() + 5);
        const std::vector<VigilarSeg> rest(eeg.segments.begin() + 5, eeg.segments.end());
        SyntheticEeg departing(40);
        for (double& g : departing.gains)
            g = -g;
        for (int i = 0; i < 40; ++i)
            departing.addSegment(50 * i, 20, 300 + i);
        std::vector<VigilarSeg> first = departing.segments;
        first.insert(first.end(), head.begin(), head.end());
        const s_Cyple later{0, shift, 256};

        PatternBuilder reused;
        configureDefault(reused, eeg);
        eeg.attach(reused);
        reused.updateWaves(first, s_Cyple{0, 0.0, 256});
        const int firstNew = reused.updateWaves(rest, later);
        EXPECT_EQ(firstNew, 5);
        reused.scanForPatterns(firstNew);

        PatternBuilder fresh;
        configureDefault(fresh, eeg);
        eeg.attach(fresh);
        fresh.updateWaves(head, later);
        fresh.scanForPatterns(fresh.updateWaves(rest, later));

        ASSERT_FALSE(fresh.outputSegments.empty()) << gains.size() << " electrodes";
        QByteArray a, b;
        segments2bin(reused.outputSegments, a);
        segments2bin(fresh.outputSegments, b);
        EXPECT_EQ(a, b) << gains.size() << " electrodes";
    }
}

TEST(Scan, NoNewWavesRunsNoChainBuilder)
{
    SyntheticEeg eeg(20);
    eeg.addRhythmicTrain(512, 1.5, 10, 50);
    PatternBuilder b;
    configureDefault(b, eeg);
    eeg.attach(b);
    b.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256});
    const int firstNew = b.updateWaves({}, s_Cyple{0, 0.0, 256});
    b.scanForPatterns(firstNew);
    EXPECT_TRUE(b.outputSegments.empty());
    b.scanForPatterns(0);
    EXPECT_EQ(b.outputSegments.size(), 1u);
}

TEST(Scan, RhythmicScanRunsOnlyWhenSwitchedOnExactly)
{
    s_MotiferParams p;
    p.SCANRHYTHMIC = 0.5;
    SyntheticEeg eeg(20);
    eeg.addRhythmicTrain(512, 1.5, 10, 50);
    PatternBuilder b;
    configureDefault(b, eeg, p);
    EXPECT_TRUE(scanAll(b, eeg).empty());
}

TEST(Scan, EyeMovementTestRejectsFrontalPositivePeriodicPatterns)
{
    // Frontal electrode 0 carries the largest field; c members with isNegative < 0.5.
    for (int c : {8, 7}) {
        s_MotiferParams p;
        p.MINOKULARDUR = 0.05;
        p.MINOKULARAMP = 0;
        SyntheticEeg eeg(20);
        eeg.addPeriodicTrain(512, 1.0, 10, 26, 60);
        for (int i = 0; i < c; ++i)
            eeg.segments[static_cast<std::size_t>(i)].isNegative = {0};
        PatternBuilder b;
        b.configure(p, eeg.rate, 3, eeg.rows - 1, {0}, QStringLiteral("Motifer"));
        eeg.attach(b);
        b.scanForPatterns(b.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256}));
        EXPECT_EQ(b.outputSegments.size(), c == 8 ? 0u : 1u) << c << " of 10 frontal positive members";
    }
}

TEST(RhythmicChain, GapAndExpectedWaveCountFollowTheEndWave)
{
    // 0.6 s end wave (band 1): nExp = ceil(1.1 * 6) = 7, skips = 1; a predecessor 1.5 gaps
    // away is reached only through the skip tolerance.
    SyntheticEeg eeg(20);
    eeg.addRhythmicTrain(512, 1.0 / 0.6, 10, 50);
    PatternBuilder b;
    configureDefault(b, eeg);
    eeg.attach(b);
    b.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256});
    b.waveFree.assign(b.waves.size(), 1);
    b.buildRhythmicChain(10);
    EXPECT_GE(b.members.size(), 7u);
    EXPECT_EQ(b.members.front(), 9);
    for (std::size_t i = 1; i < b.members.size(); ++i)
        EXPECT_EQ(b.members[i], b.members[i - 1] - 1);
}

TEST(Scan, FrequencyBelowTheFirstBorderGivesNoPatternAndAWarning)
{
    s_MotiferParams p;
    p.FREQBORDERS = {1.6, 2, 3.5, 7.8, 13.5, -1};
    SyntheticEeg eeg(20);
    eeg.addRhythmicTrain(512, 1.5, 10, 50);
    PatternBuilder b;
    configureDefault(b, eeg, p);
    vx::test::LogCapture log;
    EXPECT_TRUE(scanAll(b, eeg).empty());
    EXPECT_TRUE(log.contains("lies in no band", QtWarningMsg));
}

TEST(PeriodicChain, WavesInTheMiddleOfTheGapDecideDominance)
{
    // Discharges at 100 and 500 (20 samples each); the gap's middle three sevenths are
    // [~234, ~385]. Between them: nothing, a small wave, a large wave, a large wave outside.
    struct Case { const char* what; int first; double amp; bool dominate; };
    const Case cases[] = {{"empty gap", -1, 0, true}, {"small wave", 300, 20, true},
                          {"large wave", 300, 60, false}, {"large wave near a discharge", 140, 60, true}};
    for (const Case& c : cases) {
        Waves w({{100, 20, 60}, {500, 20, 60}});
        if (c.first >= 0) {
            w.eeg.addSegment(c.first, 20, c.amp);
            std::swap(w.eeg.segments[1], w.eeg.segments[2]); // keep time order
            w.b.waves.clear();
            w.b.updateWaves(w.eeg.segments, s_Cyple{0, 0.0, 256});
            w.b.waveFree.assign(w.b.waves.size(), 1);
        }
        const int k = static_cast<int>(w.b.waves.size());
        w.b.findElectrodeOverlaps(k, {0, k - 1});
        EXPECT_EQ(w.b.dischargesDominate(k, k - 1, 0), c.dominate) << c.what;
    }
}

// The preselection's duration and amplitude tests decide every ratio as the logarithm does:
// ratios at and around 2^limit (within a few units of rounding and well beyond), zero, infinity,
// NaN and negative ratios, limits of zero, whole and fractional powers, and limits too large for
// the comparison.
TEST(Preselection, LogRatioTestsDecideAsTheLogarithm)
{
    const double kLn2 = 0.6931471805599453;
    const double inf = std::numeric_limits<double>::infinity();
    for (const double limit : {0.0, 0.5, 1.0, 2.0, 3.7, 600.0}) {
        const double power = std::exp2(limit);
        std::vector<double> ratios = {0.0, -1.0, inf, -inf, std::nan(""), 1.0, 1e-300, 1e300};
        for (const double border : {power, 1.0 / power})
            for (const double rel : {-1e-9, -1e-12, -4e-16, -2e-16, 0.0, 2e-16, 4e-16, 1e-12, 1e-9, 0.3, -0.3}) {
                ratios.push_back(border * (1.0 + rel));
                ratios.push_back(std::nextafter(border, 0.0));
                ratios.push_back(std::nextafter(border, inf));
            }
        for (const double r : ratios) {
            EXPECT_EQ(motifer::log2AtLeast(r, limit, power), std::log(r) / kLn2 >= limit) << r << " " << limit;
            EXPECT_EQ(motifer::absLog2AtLeast(r, limit, power), std::fabs(std::log(r) / kLn2) >= limit)
                << r << " " << limit;
        }
    }
}

TEST(Preselection, FourWavesAtATimePassTheTestsOfTheirDefinition)
{
    // Ratios at and beside the borders, not-a-number, zero, negative and infinite values, free
    // flags other than 1 and begins around the span's end, in lists whose length and start are
    // no multiple of four; what passes must be what the tests' definition lets pass, in order.
    const double kLn2 = 0.6931471805599453;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    std::mt19937 random(7);
    for (const auto& [durationLimit, amplitudeLimit] :
         std::vector<std::pair<double, double>>{{1, 2}, {0.5, 0.0}, {-1, 3.7}, {600, 2}, {1, nan}}) {
        motifer::PreselectTests t;
        t.endIdx = 1000;
        t.maxSpan = 300;
        t.maxDuration = durationLimit == 0.5 ? 0.4 : 2147483647.0;
        t.d = 0.25;
        t.a = 80;
        t.durationLimit = durationLimit;
        t.durationPower = std::exp2(durationLimit);
        t.amplitudeLimit = amplitudeLimit;
        t.amplitudePower = std::exp2(amplitudeLimit);
        std::vector<double> ratioPool = {0.0, -1.0, inf, -inf, nan, 1.0, 0.7, 1.3};
        for (const double border : {t.durationPower, 1.0 / t.durationPower, t.amplitudePower})
            for (const double rel : {-1e-9, -1e-12, -2e-16, 0.0, 2e-16, 1e-12, 1e-9}) {
                ratioPool.push_back(border * (1.0 + rel));
                ratioPool.push_back(std::nextafter(border, 0.0));
                ratioPool.push_back(std::nextafter(border, inf));
            }
        const double beginPool[] = {699, 700, 700.5, 701, 950, 1000, nan, -inf};
        const int freePool[] = {1, 1, 1, 0, 2};
        const auto pick = [&random](const auto& pool) {
            return pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(random)];
        };
        const int n = 203;
        std::vector<int> free(n);
        std::vector<double> begin(n), duration(n), amplitude(n);
        for (int i = 0; i < n; ++i) {
            free[static_cast<std::size_t>(i)] = pick(freePool);
            begin[static_cast<std::size_t>(i)] = pick(beginPool);
            duration[static_cast<std::size_t>(i)] = t.d * pick(ratioPool);
            amplitude[static_cast<std::size_t>(i)] = t.a * pick(ratioPool);
        }
        for (const int from : {0, 1, 3, 6}) {
            std::vector<int> expected;
            for (int i = from; i < n; ++i) {
                const std::size_t u = static_cast<std::size_t>(i);
                const bool passes = free[u] == 1 && !(t.endIdx - begin[u] >= t.maxSpan)
                    && !(duration[u] > t.maxDuration)
                    && !(std::fabs(std::log(duration[u] / t.d) / kLn2) >= t.durationLimit)
                    && !(std::log(amplitude[u] / t.a) / kLn2 >= t.amplitudeLimit);
                if (passes)
                    expected.push_back(i);
            }
            std::vector<int> got = {-1};
            motifer::preselectRange(t, free.data(), begin.data(), duration.data(), amplitude.data(), from, n, got);
            got.erase(got.begin()); // appended behind what the list held
            EXPECT_EQ(got, expected) << "limits " << durationLimit << ", " << amplitudeLimit << " from " << from;
            EXPECT_FALSE(expected.empty());
        }
    }
}

TEST(WaveList, WavesBuiltOverTheRecordsOfDepartedWavesEqualNewOnes)
{
    // Loud three-electrode waves with their scratch set leave the list; the next waves are built
    // over their records and must come out as a fresh builder builds them.
    SyntheticEeg old(20);
    for (int i = 0; i < 6; ++i)
        old.addSegment(100 + 60 * i, 40, 900).TransMtx = {0.2, 5.0, -3.0};
    SyntheticEeg next(20);
    for (int i = 0; i < 6; ++i) {
        VigilarSeg& s = next.addSegment(1100 + 70 * i, 30 + 5 * i, 20 + i);
        s.TransMtx = {1.0, 0.5 - 0.2 * i};
        s.channels = {1, 2};
    }
    const s_Cyple later{0, 1000.0, 256};

    PatternBuilder reused;
    configureDefault(reused, old);
    reused.updateWaves(old.segments, s_Cyple{0, 0.0, 256});
    for (s_Wave& w : reused.waves) {
        w.durationScore = 0.7;
        w.commonCount = 3;
        w.ampDistance = 12.0;
        w.fieldScale = 0.25;
        w.fieldScaleKnown = true;
    }
    EXPECT_EQ(reused.updateWaves(next.segments, later), 0);
    PatternBuilder fresh;
    configureDefault(fresh, next);
    fresh.updateWaves(next.segments, later);

    ASSERT_EQ(reused.waves.size(), fresh.waves.size());
    for (std::size_t i = 0; i < fresh.waves.size(); ++i) {
        const s_Wave& a = reused.waves[i];
        const s_Wave& b = fresh.waves[i];
        EXPECT_EQ(a.beginIdx, b.beginIdx) << i;
        EXPECT_EQ(a.endIdx, b.endIdx) << i;
        EXPECT_EQ(a.signedAmp, b.signedAmp) << i;
        EXPECT_EQ(a.absAmp, b.absAmp) << i;
        EXPECT_EQ(a.overlapLimit, b.overlapLimit) << i;
        EXPECT_EQ(a.maxAbsAmp, b.maxAbsAmp) << i;
        EXPECT_EQ(a.strongElectrodes, b.strongElectrodes) << i;
        EXPECT_EQ(a.minInterval, b.minInterval) << i;
        EXPECT_EQ(a.durationScore, b.durationScore) << i;
        EXPECT_EQ(a.commonCount, b.commonCount) << i;
        EXPECT_EQ(a.ampDistance, b.ampDistance) << i;
        EXPECT_EQ(a.fieldScale, b.fieldScale) << i;
        EXPECT_EQ(a.fieldScaleKnown, b.fieldScaleKnown) << i;
        QByteArray ea, eb;
        segments2bin({a.segment}, ea);
        segments2bin({b.segment}, eb);
        EXPECT_EQ(ea, eb) << i;
    }
    // The departed waves' segments wait as spare records for the module's next decoding.
    EXPECT_EQ(reused.spareSegments.size(), old.segments.size());
}

TEST(Evaluation, HarmonicRatioIsTheSameWithTablesKeptFromOtherLengths)
{
    // Reference waves of 20 .. 99 samples (more lengths than the builder keeps tables for),
    // twice over: each ratio must be what a builder that never saw another length computes.
    SyntheticEeg eeg(30, 4.0);
    for (int i = 0; i < 80; ++i) {
        eeg.addSegment(50 + 90 * i, 20 + i, 30);
        eeg.addSegment(90 + 90 * i, 15, 30);
    }
    PatternBuilder warm;
    configureDefault(warm, eeg);
    eeg.attach(warm);
    warm.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256});
    ASSERT_EQ(warm.waves.size(), eeg.segments.size());
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 80; ++i) {
            // waves are sorted by end: the long wave of pair i and its short neighbour
            const std::vector<int> members{2 * i + 1, 2 * i};
            double warmRatio = -1.0;
            const double warmConsistency = warm.waveformConsistency(members, 0, warmRatio, true);
            PatternBuilder cold;
            configureDefault(cold, eeg);
            eeg.attach(cold);
            cold.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256});
            double coldRatio = -2.0;
            const double coldConsistency = cold.waveformConsistency(members, 0, coldRatio, true);
            EXPECT_EQ(warmRatio, coldRatio) << "length " << 20 + i << ", round " << round;
            EXPECT_EQ(warmConsistency, coldConsistency);
        }
    }
}

namespace {

// waveformConsistency as its definition reads, one sample after the other.
double plainConsistency(const PatternBuilder& b, const Eigen::MatrixXf& history, const std::vector<int>& mem, int e,
                        double& harmonicRatio)
{
    const auto span = [&](std::size_t i) {
        const s_Wave& w = b.waves[static_cast<std::size_t>(mem[i])];
        return std::max(1, static_cast<int>(w.endIdx - w.beginIdx + 1));
    };
    const auto signal = [&](std::size_t i) {
        const int first = static_cast<int>(b.waves[static_cast<std::size_t>(mem[i])].beginIdx) - 1;
        std::vector<double> x(static_cast<std::size_t>(span(i)));
        for (std::size_t t = 0; t < x.size(); ++t)
            x[t] = static_cast<double>(history(first + static_cast<int>(t), e));
        return x;
    };
    std::size_t ref = 0;
    for (std::size_t i = 1; i < mem.size(); ++i)
        if (span(i) > span(ref))
            ref = i;
    const std::vector<double> r = signal(ref);
    const std::size_t L = r.size();
    const double rmax = *std::max_element(r.begin(), r.end());
    const double rmin = *std::min_element(r.begin(), r.end());
    std::vector<double> tmpl(L, 0.0), variances;
    for (std::size_t i = 0; i < mem.size(); ++i) {
        std::vector<double> form = r;
        if (i != ref) {
            const std::vector<double> x = signal(i);
            const std::size_t n = x.size();
            const double xmax = *std::max_element(x.begin(), x.end());
            const double xmin = *std::min_element(x.begin(), x.end());
            const double a = xmax != xmin ? (rmax - rmin) / (xmax - xmin) : 0.0;
            const double c = rmax - a * xmax;
            const double step = L > 1 ? static_cast<double>(n - 1) / static_cast<double>(L - 1) : 0.0;
            for (std::size_t t = 0; t < L; ++t) {
                const double pos = static_cast<double>(t) * step;
                const auto j = static_cast<std::size_t>(pos);
                const double frac = pos - static_cast<double>(j);
                form[t] = j + 1 >= n ? a * x[n - 1] + c : a * (x[j] * (1.0 - frac) + x[j + 1] * frac) + c;
            }
        }
        double sum = 0.0;
        for (std::size_t t = 0; t < L; ++t) {
            tmpl[t] += form[t] / static_cast<double>(mem.size());
            sum += form[t];
        }
        double sq = 0.0;
        for (double v : form)
            sq += (v - sum / static_cast<double>(L)) * (v - sum / static_cast<double>(L));
        variances.push_back(L < 2 ? 0.0 : sq / static_cast<double>(L - 1));
    }
    const double meanVar = meanOf(variances);
    double c[4];
    for (int k = 0; k < 4; ++k) {
        double s = 0.0;
        for (std::size_t t = 0; t < L; ++t)
            s += std::cos(2.0 * 3.1415927410125732 * static_cast<double>(t) * (k + 1) / static_cast<double>(L)) * tmpl[t];
        c[k] = std::fabs(s);
    }
    harmonicRatio = (c[1] + c[2] + c[3]) / (c[0] + c[1] + c[2] + c[3] + 1e-5);
    return meanVar > 0.0 ? sampleVariance(tmpl) / meanVar : 0.0;
}

} // namespace

TEST(Evaluation, WaveformConsistencyIsItsDefinitionSampleForSample)
{
    // Members of every length below, at and just under a reference of 1 .. 70 samples (the
    // resampling's positions reach the last sample at the end, or earlier for short members).
    SyntheticEeg eeg(140, 4.0);
    std::vector<std::vector<int>> chains;
    int at = 10;
    for (int L = 1; L <= 70; ++L) {
        for (int n : {1, 2, 3, L / 3, L / 2, L - 1, L}) {
            if (n < 1 || n > L)
                continue;
            eeg.addSegment(at, L, 30);
            eeg.addSegment(at + L + 3, n, 20);
            eeg.addSegment(at + L + n + 9, std::max(1, n - 1), 25);
            const int k = static_cast<int>(eeg.segments.size());
            chains.push_back({k - 2, k - 3});
            chains.push_back({k - 1, k - 3, k - 2});
            at += L + n + 20;
        }
    }
    ASSERT_LT(at, eeg.rows);
    s_MotiferParams p;
    p.MINDUR = 0.0; // every segment becomes a wave
    PatternBuilder b;
    configureDefault(b, eeg, p);
    eeg.attach(b);
    b.updateWaves(eeg.segments, s_Cyple{0, 0.0, 256});
    ASSERT_EQ(b.waves.size(), eeg.segments.size());
    for (const std::vector<int>& members : chains) {
        double ratio = -1.0, plainRatio = -2.0;
        const double consistency = b.waveformConsistency(members, 0, ratio, true);
        EXPECT_EQ(consistency, plainConsistency(b, eeg.matrix, members, 0, plainRatio)) << members[0];
        EXPECT_EQ(ratio, plainRatio) << members[0];
    }
}

TEST(Evaluation, MeasuresOfWavesReachingPastTheHistoryReadZerosThere)
{
    // The same waves in a history and in that history with zeros on both sides: a wave that
    // starts one sample before the history or runs past its end gives the same measures.
    constexpr int kPad = 64;
    SyntheticEeg inner(2.0, 4.0);
    SyntheticEeg padded(2.0, 4.0);
    padded.rows = inner.rows + 2 * kPad;
    padded.signal.assign(static_cast<std::size_t>(kPad), 0.0);
    padded.signal.insert(padded.signal.end(), inner.signal.begin(), inner.signal.end());
    padded.signal.resize(static_cast<std::size_t>(padded.rows), 0.0);
    const int firsts[] = {-1, 60, 130, 200, inner.rows - 90, inner.rows - 25};
    for (int first : firsts) {
        inner.addSegment(first, 50, 30);
        padded.addSegment(first + kPad, 50, 30);
    }
    PatternBuilder a, b;
    configureDefault(a, inner);
    configureDefault(b, padded);
    inner.attach(a);
    padded.attach(b);
    a.updateWaves(inner.segments, s_Cyple{0, 0.0, 256});
    b.updateWaves(padded.segments, s_Cyple{0, 0.0, 256});
    ASSERT_EQ(a.waves.size(), std::size(firsts));
    ASSERT_EQ(b.waves.size(), std::size(firsts));
    const std::vector<int> chains[] = {{5, 4, 3, 2, 1, 0}, {1, 0}, {5, 4}};
    for (const std::vector<int>& members : chains) {
        for (const bool positive : {true, false}) {
            const s_RegularityMeasures ra = a.computeRegularity(members, 1, positive);
            const s_RegularityMeasures rb = b.computeRegularity(members, 1, positive);
            EXPECT_EQ(ra.plateauFraction, rb.plateauFraction) << members.size() << positive;
            EXPECT_EQ(ra.heightRegularity, rb.heightRegularity) << members.size() << positive;
            EXPECT_EQ(ra.gapRatio, rb.gapRatio) << members.size() << positive;
            EXPECT_EQ(ra.peakRegularity, rb.peakRegularity) << members.size() << positive;
            EXPECT_EQ(ra.meanHeight, rb.meanHeight) << members.size() << positive;
        }
        double ratioA = -1.0, ratioB = -2.0;
        EXPECT_EQ(a.waveformConsistency(members, 1, ratioA, true), b.waveformConsistency(members, 1, ratioB, true))
            << members.size();
        EXPECT_EQ(ratioA, ratioB) << members.size();
    }
}

TEST(SampleFolds, LaneFoldsGiveTheOrderedFoldsResults)
{
    // Values drawn from a few, zeros of both signs among them, NaNs in some runs, every length
    // around the lanes' steps: each fold must give the ordered fold's number, sign of zero and
    // NaN included.
    auto same = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pool[] = {-2.0, -1.0, -0.0, 0.0, 0.0, -0.0, 0.5, 1.0};
    const double starts[] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max(), 0.0, -0.0, 0.5, nan};
    std::mt19937 random(37);
    std::vector<double> x;
    std::vector<float> f;
    for (int n = 1; n <= 48; ++n) {
        for (int trial = 0; trial < 300; ++trial) {
            const int mode = trial % 4; // 0: any pool value, 1: zeros and negatives, 2: zeros only, 3: with NaNs
            x.resize(static_cast<std::size_t>(n));
            for (double& v : x) {
                v = pool[random() % (mode == 2 ? 2 : mode == 1 ? 6 : 8) + (mode == 2 ? 2 : 0)];
                if (mode == 3 && random() % 9 == 0)
                    v = nan;
            }
            f.assign(x.begin(), x.end());
            const std::string where = "n " + std::to_string(n) + " trial " + std::to_string(trial);

            const double mx = *std::max_element(x.begin(), x.end());
            const double mn = *std::min_element(x.begin(), x.end());
            ASSERT_TRUE(same(motifer::maxOf(x.data(), x.size()), mx)) << where;
            ASSERT_TRUE(same(motifer::minOf(x.data(), x.size()), mn)) << where;

            double lo = x[0], hi = lo;
            bool hasNan = false;
            for (double v : x) {
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
                hasNan = hasNan || std::isnan(v);
            }
            double flo = 0.0, fhi = 0.0;
            ASSERT_EQ(motifer::extremesWithoutNan(x.data(), n, flo, fhi), !hasNan) << where;
            if (!hasNan) {
                ASSERT_TRUE(same(flo, lo)) << where;
                ASSERT_TRUE(same(fhi, hi)) << where;
            }

            for (double sign : {1.0, -1.0}) {
                for (double acc : starts) {
                    double rmax = acc, rmin = acc;
                    for (float v : f) {
                        rmax = std::max(rmax, sign * static_cast<double>(v));
                        rmin = std::min(rmin, sign * static_cast<double>(v));
                    }
                    ASSERT_TRUE(same(motifer::maxScaled(f.data(), n, sign, acc), rmax)) << where << " sign " << sign;
                    ASSERT_TRUE(same(motifer::minScaled(f.data(), n, sign, acc), rmin)) << where << " sign " << sign;
                    int count = 0;
                    for (float v : f)
                        count += sign * static_cast<double>(v) >= acc ? 1 : 0;
                    ASSERT_EQ(motifer::countScaledAtLeast(f.data(), n, sign, acc), count) << where;
                }
            }
        }
    }
}
