/*
 * Builds synthetic EEG recordings with known wave trains, runs a PatternBuilder over them and
 * compares the pattern labels and summary fields with the expected ones. Most tests follow one
 * order: add the train, set flags on its segments, configure the builder, scan, then read the
 * returned labels and the builder's outputSegments. The sharpness and background tests skip the
 * scan and attach the signal to the builder themselves before they call its methods. A fresh
 * builder is made for each case, because noted background levels and output segments stay in it.
 */
#include "SyntheticEeg.h"

#include <gtest/gtest.h>

#include <QDebug>

#include <functional>

namespace {

void dump(const PatternBuilder& b)
{
    // Prints one line per found pattern to help with a failing case. front() needs at least one
    // entry in Nwaves, Frequency and Amplitude.
    for (const VigilarSeg& s : b.outputSegments)
        qDebug() << s.ACNS_MT2 << s.ACNS_MOD_FREQ << "n=" << s.Nwaves.front() << "f=" << s.Frequency.front()
                 << "amp=" << s.Amplitude.front() << "begin" << s.Begin.sampleOffset << "end" << s.End.sampleOffset;
}

} // namespace

TEST(Classification, PlainTrainsGetTheirMainTerm)
{
    struct Case
    {
        const char* what;
        std::function<void(SyntheticEeg&)> train;
        const char* label;
    };
    const Case cases[] = {
        {"rhythmic delta", [](SyntheticEeg& eeg) { eeg.addRhythmicTrain(512, 1.5, 10, 50); }, "RDA"},
        {"rhythmic theta", [](SyntheticEeg& eeg) { eeg.addRhythmicTrain(512, 5.0, 16, 40); }, "RTA"},
        {"periodic discharges",
         [](SyntheticEeg& eeg) {
             eeg.addPeriodicTrain(512, 1.0, 10, 38, 60);
             eeg.segments.front().isNegative = {0};
         },
         "PD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticEeg eeg(20);
        c.train(eeg);
        PatternBuilder b;
        configureDefault(b, eeg);
        const auto labels = scanAll(b, eeg);
        dump(b);
        // Without this stop an empty result would pass, since the loop below would then check
        // nothing.
        ASSERT_FALSE(labels.empty());
        for (const QString& l : labels)
            EXPECT_EQ(l, c.label);
    }
}

TEST(Classification, SpikeFlagsTurnRhythmicDeltaIntoRdaPlusSOrSw)
{
    struct Case { int spikes; int plusWaves; const char* label; };
    // 10 members: round(10 * 30 %) = 3 spikes make "+S"; one plus wave (SWCOUNT 1) makes "SW".
    const Case cases[] = {{2, 0, "RDA"}, {3, 0, "RDA+S"}, {3, 1, "SW"}, {0, 0, "RDA"}};
    for (const Case& c : cases) {
        SyntheticEeg eeg(20);
        eeg.addRhythmicTrain(512, 1.5, 10, 50);
        // Flags go to the odd segments 1, 3, 5, so flagged waves are never neighbours. Both loops
        // start at segment 1: in the case {3, 1} the single plus wave therefore sits on a wave
        // that is a spike as well.
        for (int i = 0; i < c.spikes; ++i)
            eeg.segments[static_cast<std::size_t>(2 * i + 1)].isSpike = {1};
        for (int i = 0; i < c.plusWaves; ++i)
            eeg.segments[static_cast<std::size_t>(2 * i + 1)].plusWave = {1};
        PatternBuilder b;
        configureDefault(b, eeg);
        const auto labels = scanAll(b, eeg);
        ASSERT_EQ(labels.size(), 1u) << c.label;
        EXPECT_EQ(labels.front(), c.label) << c.spikes << " spikes, " << c.plusWaves << " plus waves";
    }
}

TEST(Classification, SpikeAndWaveAtThreeHertzIsSw)
{
    SyntheticEeg eeg(20);
    eeg.addRhythmicTrain(512, 3.0, 12, 50);
    for (VigilarSeg& s : eeg.segments) {
        s.isSpike = {1};
        s.plusWave = {1};
    }
    PatternBuilder b;
    configureDefault(b, eeg);
    const auto labels = scanAll(b, eeg);
    dump(b);
    ASSERT_FALSE(labels.empty());
    for (const QString& l : labels)
        EXPECT_EQ(l, "SW");
    EXPECT_EQ(b.outputSegments.front().ACNS_MOD_FREQ, "3.0/s");
}

TEST(Classification, PeriodicSpikeAndPlusWavesMakeSwOnlyFromTheFrequencyLimit)
{
    // 10 discharges, 3 of them spike and plus wave: "SW" at 1.5/s, "PD" at 1.0/s.
    for (double freq : {1.5, 1.0}) {
        SyntheticEeg eeg(20);
        eeg.addPeriodicTrain(512, freq, 10, 26, 60);
        eeg.segments.front().isNegative = {0};
        // Three of ten discharges carry both flags, the same 30 % that is enough for "+S" in a
        // rhythmic train. The flags are equal at both rates, so only the rate can change the
        // label.
        for (int i : {2, 5, 8}) {
            eeg.segments[static_cast<std::size_t>(i)].isSpike = {1};
            eeg.segments[static_cast<std::size_t>(i)].plusWave = {1};
        }
        PatternBuilder b;
        configureDefault(b, eeg);
        const auto labels = scanAll(b, eeg);
        dump(b);
        ASSERT_EQ(labels.size(), 1u) << freq;
        EXPECT_EQ(labels.front(), freq >= 1.25 ? "SW" : "PD") << freq;
        EXPECT_EQ(b.outputSegments.front().Nwaves.front(), 10);
    }
}

TEST(Classification, NoPatternFromNoiseShortTrainsOrFastRhythms)
{
    struct Case { const char* what; double freq; int count; };
    const Case cases[] = {
        {"five delta waves (MINELEMENTS 6)", 1.5, 5},
        {"alpha above 13.5 Hz", 16.0, 40},
    };
    for (const Case& c : cases) {
        SyntheticEeg eeg(20);
        eeg.addRhythmicTrain(512, c.freq, c.count, 50);
        PatternBuilder b;
        configureDefault(b, eeg);
        EXPECT_TRUE(scanAll(b, eeg).empty()) << c.what;
    }
    SyntheticEeg noise(20, 20.0);
    // The values come from modulo terms instead of a random generator, so each run sees the same
    // segments: the second argument stays within 40 to 99 and the third within 20 to 59. The last
    // start is 300 + 39 * 97 = 4083, well inside the 5120 samples of 20 s.
    for (int i = 0; i < 40; ++i)
        noise.addSegment(300 + i * 97, 40 + (i * 37) % 60, 20 + (i * 13) % 40);
    PatternBuilder b;
    configureDefault(b, noise);
    EXPECT_TRUE(scanAll(b, noise).empty());
}

TEST(Classification, PatternSegmentCarriesTheChainSummary)
{
    SyntheticEeg eeg(20);
    eeg.addRhythmicTrain(512, 1.5, 8, 50);
    PatternBuilder b;
    configureDefault(b, eeg);
    ASSERT_EQ(scanAll(b, eeg).size(), 1u);
    const VigilarSeg& p = b.outputSegments.front();
    EXPECT_EQ(p.Begin.sampleOffset, eeg.segments.front().Begin.sampleOffset);
    EXPECT_EQ(p.End.sampleOffset, eeg.segments.back().End.sampleOffset);
    EXPECT_EQ(p.Id, eeg.segments.back().Id);
    // Members are listed from the newest back to the oldest, and the pattern takes over the Id of
    // its last wave, not of its first.
    EXPECT_EQ(p.MembersIndizes, (std::vector<double>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(p.channels, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(p.Nwaves, std::vector<double>{8});
    EXPECT_TRUE(p.ACNS_MT1.isEmpty());
    EXPECT_TRUE(p.Orientation.isEmpty());
    EXPECT_EQ(p.isNegative, std::vector<double>{0});
    EXPECT_EQ(p.ACNS_MOD_FREQ, "1.5/s");
}

TEST(Classification, MinimumGroupLengthRejectsShortChains)
{
    // Six delta waves of 2/3 s (MINELEMENTS 6) span 4 s.
    for (double minLength : {3.9, 4.1}) {
        s_MotiferParams p;
        // The two limits lie 0.1 s either side of the span. One wave is 256 / 1.5 = 170.67
        // samples, so a limit of exactly 4 s would leave the result to rounding.
        p.MINGROUPLENGTH = minLength;
        SyntheticEeg eeg(20);
        eeg.addRhythmicTrain(512, 1.5, 6, 50);
        PatternBuilder b;
        configureDefault(b, eeg, p);
        EXPECT_EQ(scanAll(b, eeg).size(), minLength < 4 ? 1u : 0u) << minLength;
    }
}

TEST(Classification, PeakSharpnessSeparatesOneRhythmFromDiffuseTheta)
{
    struct Case
    {
        const char* what;
        std::function<double(double)> signal; // uV at t s
        bool sharp;
    };
    const Case cases[] = {
        {"6 Hz", [](double t) { return 30.0 * std::sin(2.0 * M_PI * 6.0 * t); }, true},
        {"5 Hz with harmonics",
         [](double t) { return 30.0 * (std::sin(2.0 * M_PI * 5.0 * t) + 0.45 * std::sin(4.0 * M_PI * 5.0 * t)); }, true},
        {"6 Hz beside 10 Hz",
         [](double t) { return 30.0 * (std::sin(2.0 * M_PI * 6.0 * t) + std::sin(2.0 * M_PI * 10.0 * t)); }, true},
        {"three theta components",
         [](double t) {
             // The parts are 0.9 to 1.9 Hz apart and equally strong. Whichever becomes the peak,
             // the other two fall inside the 2 Hz counted around it but outside the 0.5 Hz counted
             // as near, so the share is roughly a third. In the cases above, the 10 Hz parts lie
             // more than 2 Hz from the peak and do not count.
             return 20.0 * (std::sin(2.0 * M_PI * 4.6 * t) + std::sin(2.0 * M_PI * 5.6 * t + 1.0)
                            + std::sin(2.0 * M_PI * 6.5 * t + 2.0));
         },
         false},
    };
    for (const Case& c : cases) {
        SyntheticEeg eeg(10, 0.0);
        for (int h = 0; h < eeg.rows; ++h)
            eeg.signal[static_cast<std::size_t>(h)] = c.signal(h / eeg.rate);
        PatternBuilder b;
        configureDefault(b, eeg);
        eeg.attach(b);
        // A 2-s span, widened to 4 s.
        const double share = b.peakSharpness(0, 5.6, 1024, 1535);
        EXPECT_EQ(share >= PatternBuilder::kPeakSharpness, c.sharp) << c.what << ": " << share;
    }
}

namespace {

// The sharpness as the plain recursion gives it, one frequency after another, over history
// rows [first, last] (at least the minimum window, inside the history).
double plainPeakSharpness(const SyntheticEeg& eeg, const PatternBuilder& b, int e, double f, int first, int last)
{
    // The window includes both ends: rows 100 to 1123 are 1024 samples, or 4 s at 256 per second.
    const int n = last - first + 1;
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += b.eegCAVG.at(first + i, e);
    mean /= n;
    std::vector<double> x(static_cast<std::size_t>(n)), power(61, 0.0);
    // Taking off the mean keeps a constant offset from leaking into the low frequencies. The Hann
    // weights fall to 0 at both ends, which is why the divisor is n - 1.
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = (b.eegCAVG.at(first + i, e) - mean) * 0.5 * (1.0 - std::cos(2.0 * M_PI * i / (n - 1)));
    for (int k = 0; k < 61; ++k) {
        const double nu = f - 3.0 + 0.1 * k;
        // Grid points at or below 0 Hz, or from half the rate upwards, keep the power 0.0 set
        // above. For f = 2.0 the grid starts at -1.0 Hz; for f = 127.0 it runs up to 130 Hz, past
        // the limit of 128.
        if (nu <= 0.0 || nu >= 0.5 * eeg.rate)
            continue;
        // Goertzel recursion: one pass over the samples gives the power at nu from the last two
        // states, without a full transform.
        const double c = 2.0 * std::cos(2.0 * M_PI * nu / eeg.rate);
        double s1 = 0.0, s2 = 0.0;
        for (double v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Rounding can push a power near zero slightly below it; the clamp keeps the sums and the
        // share from going negative.
        power[static_cast<std::size_t>(k)] = std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0);
    }
    // The peak is sought only within 1 Hz of f, bins 20 to 40. That also keeps peak - 20 and peak
    // + 20 inside the 61 bins. On equal powers the lower frequency stays.
    int peak = 20;
    for (int k = 20; k <= 40; ++k)
        if (power[static_cast<std::size_t>(k)] > power[static_cast<std::size_t>(peak)])
            peak = k;
    double near = 0.0, around = 0.0;
    for (int k = peak - 20; k <= peak + 20; ++k) {
        around += power[static_cast<std::size_t>(k)];
        // Near means five bins, 0.5 Hz, to either side: 11 of the 41 bins summed in around.
        near += std::abs(k - peak) <= 5 ? power[static_cast<std::size_t>(k)] : 0.0;
    }
    return around > 0.0 ? near / around : 0.0;
}

} // namespace

TEST(Classification, PeakSharpnessHasThePlainRecursionsBits)
{
    SyntheticEeg eeg(12);
    eeg.addRhythmicTrain(256, 5.0, 30, 40);
    PatternBuilder b;
    configureDefault(b, eeg);
    eeg.attach(b);
    // Frequencies whose grid reaches below 0 Hz and beyond half the rate; windows of two
    // lengths, the first again after the second.
    const struct
    {
        double f;
        // Each window has at least 1024 samples, so no widening takes place and both sides work on
        // the same rows. The comparison below is exact, so even a changed order of additions in
        // either function can break it.
        int first, last;
    } cases[] = {{2.0, 100, 1123}, {5.6, 100, 1123}, {127.0, 300, 1400}, {5.6, 300, 1400}, {9.3, 0, 1023}};
    for (const auto& c : cases)
        for (int e = 0; e < 2; ++e)
            EXPECT_EQ(b.peakSharpness(e, c.f, c.first, c.last), plainPeakSharpness(eeg, b, e, c.f, c.first, c.last))
                << c.f << " Hz over " << c.first << ".." << c.last << ", electrode " << e;
}

TEST(Classification, BackgroundLevelIsKnownAfterItsFirstSecondsAndForgetsTheOldest)
{
    SyntheticEeg eeg(8, 0.0);
    PatternBuilder b;
    configureDefault(b, eeg);
    auto note = [&](double level, double seconds) {
        // rms of a square wave of +-level over the newest 4 s
        for (int h = eeg.rows - 1024; h < eeg.rows; ++h)
            eeg.signal[static_cast<std::size_t>(h)] = h % 2 ? level : -level;
        eeg.attach(b);
        b.noteBackground(1024, seconds);
    };
    note(10.0, 4.0);
    EXPECT_EQ(b.backgroundLevel(0), -1.0); // 4 s: not known yet
    for (int i = 0; i < 4; ++i)
        note(i % 2 ? 30.0 : 10.0, 4.0);
    EXPECT_NEAR(b.backgroundLevel(0), 10.0, 1e-6); // median of 10, 10, 30, 10, 30
    EXPECT_NEAR(b.backgroundLevel(1), 8.0, 1e-6);  // the second electrode's gain 0.8
    EXPECT_EQ(b.backgroundLevel(3), -1.0);         // no such electrode
    // 150 notes of 4 s make up the full 600 s.
    for (int i = 0; i < 150; ++i)
        note(30.0, 4.0);
    EXPECT_NEAR(b.backgroundLevel(0), 30.0, 1e-6); // the last 600 s only
}

TEST(Classification, RhythmicThetaIsJudgedAgainstTheRecordingsBackground)
{
    struct Case
    {
        const char* what;
        double backgroundUv; // the noted background: a 5-Hz rhythm of this amplitude; 0: none noted
        double trainUv;
        double goesOn; // the rhythm goes on for 8 s after the train at this factor of its amplitude
        bool pattern;
    };
    const Case cases[] = {
        {"no background known yet", 0.0, 40.0, 0.0, true},
        {"a rhythm at the background's level", 40.0, 40.0, 1.0, false},
        {"a rhythm of 1.5 times the background", 13.0, 20.0, 1.0, false},
        {"a brief train of three times the background", 13.0, 40.0, 0.0, false},
        {"a rhythm of three times the background", 13.0, 40.0, 1.0, true},
        {"a train of 1.5 times the background that grows", 13.0, 20.0, 4.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticEeg eeg(20);
        const int end = eeg.addRhythmicTrain(512, 5.0, 16, c.trainUv);
        // Continues the rhythm with a period of 51 samples, 256 / 5 = 51.2 cut to a whole number,
        // and counts the phase from the train's start at 512. A factor of 0.0 adds nothing, so the
        // train then ends at end.
        for (int h = end; h < end + 8 * 256; ++h)
            eeg.signal[static_cast<std::size_t>(h)] += c.goesOn * c.trainUv * std::cos(2.0 * M_PI * (h - 512) / 51.0);
        PatternBuilder b;
        configureDefault(b, eeg);
        // The background comes from a second recording, noted before the scan of the first. Ten
        // notes of 4 s give 40 s, more than the 20 s after which the background test above finds a
        // level known.
        if (c.backgroundUv > 0.0) {
            SyntheticEeg background(20, 0.0);
            background.addRhythmicTrain(0, 5.0, 100, c.backgroundUv);
            background.attach(b);
            for (int i = 0; i < 10; ++i)
                b.noteBackground(1024, 4.0);
        }
        const auto labels = scanAll(b, eeg);
        dump(b);
        // An expected rejection leaves labels empty, so this line alone decides such a case and
        // the loop below does not run.
        EXPECT_EQ(!labels.empty(), c.pattern);
        for (const QString& l : labels)
            EXPECT_EQ(l, "RTA");
    }
}
