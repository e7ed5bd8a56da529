/*
 * Drives TermEpisodeBuilder::process() with hand-made segments and checks what it emits to `out`
 * and what it leaves in `work`. pattern() makes a segment from seconds, spansOf() gives the sample
 * spans that go with a list, and builder() sets the rate and the 30 s limit the tests rely on.
 * process() changes `work` and `spans` together, so the spans must be made from the same list that
 * is passed. One test fills episodeMembers directly to check the choice of labels without
 * process().
 */
#include <acnsverdict/TermEpisodeBuilder.h>

#include <gtest/gtest.h>

namespace {

constexpr double kRate = 256.0;

// A pattern segment from begin to end seconds (256 samples per second, one cycle of 256).
VigilarSeg pattern(double begin, double end, const QString& mt2, double id, double frequency = 1.0,
                   double amplitude = 50.0)
{
    VigilarSeg s;
    s.Begin = s_Cyple{0, begin * kRate, 256};
    s.End = s_Cyple{0, end * kRate, 256};
    s.ACNS_MT2 = mt2;
    s.ACNS_MT1 = "Generalized";
    s.Orientation = "Bilateral";
    s.Id = {id};
    s.Frequency = {frequency};
    s.Amplitude = {amplitude};
    s.isNegative = {0.0};
    s.AmplitudeDistribution = {1.0, 2.0};
    return s;
}

// Spans from an accessBegin at 1000 s: every segment before it is due.
std::vector<s_SampleSpan> spansOf(const std::vector<VigilarSeg>& work, double accessBeginSeconds = 1000.0)
{
    // Entry i of the result belongs to segment i of work. With an earlier accessBeginSeconds,
    // segments that begin after it are not yet due.
    const s_Cyple ref{0, accessBeginSeconds * kRate, 256};
    std::vector<s_SampleSpan> spans;
    for (const VigilarSeg& s : work)
        spans.push_back(s_SampleSpan{static_cast<std::int32_t>(sampleDistance(s.Begin, ref)),
                                     static_cast<std::int32_t>(sampleDistance(s.End, ref))});
    return spans;
}

TermEpisodeBuilder builder(const char* term)
{
    TermEpisodeBuilder b(QString::fromLatin1(term));
    b.samplesPerSecond = kRate;
    b.maxEpisodeLength = 30.0;
    return b;
}

} // namespace

TEST(TermEpisodeBuilder, LoneSegmentIsEmittedWithItsOwnStatistics)
{
    auto pd = builder("PD");
    VigilarSeg s = pattern(10, 15, "PD", 1, 1.6, 80.0);
    s.isNegative = {0.7};
    std::vector<VigilarSeg> work = {s}, out;
    auto spans = spansOf(work);
    pd.process(work, spans, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(work.empty());
    EXPECT_TRUE(spans.empty());
    const VigilarSeg& e = out[0];
    EXPECT_DOUBLE_EQ(e.Begin.sampleOffset, 10 * kRate);
    EXPECT_DOUBLE_EQ(e.End.sampleOffset, 15 * kRate);
    // The lone segment's amplitude, frequency and isNegative each appear twice in the episode, and
    // 1.6 falls into the class "1.5/s".
    EXPECT_EQ(e.Amplitude, (std::vector<double>{80.0, 80.0}));
    EXPECT_EQ(e.Frequency, (std::vector<double>{1.6, 1.6}));
    EXPECT_EQ(e.isNegative, (std::vector<double>{0.7, 0.7}));
    EXPECT_EQ(e.Nwaves, std::vector<double>{0.0});
    EXPECT_EQ(e.AmplitudeDistribution, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(e.ACNS_MOD_FREQ, QStringLiteral("1.5/s"));
    EXPECT_EQ(e.ACNS_MT1, QStringLiteral("Generalized"));
    EXPECT_EQ(e.Orientation, QStringLiteral("Bilateral"));
    EXPECT_EQ(e.ACNS_MT2, QStringLiteral("PD"));
    EXPECT_TRUE(pd.episodeMembers.empty());
}

TEST(TermEpisodeBuilder, OverlappingSegmentsJoinIntoOneEpisode)
{
    auto rda = builder("RDA");
    VigilarSeg a = pattern(0, 4, "RDA", 1, 1.0, 40.0);
    VigilarSeg b = pattern(3, 8, "RDA+S", 2, 3.0, 90.0);
    a.AmplitudeDistribution = {2.0, 4.0};
    b.AmplitudeDistribution = {4.0, 8.0};
    std::vector<VigilarSeg> work = {a, b}, out;
    auto spans = spansOf(work);
    rda.process(work, spans, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(work.empty());
    const VigilarSeg& e = out[0];
    EXPECT_DOUBLE_EQ(e.Begin.sampleOffset, 0.0);
    EXPECT_DOUBLE_EQ(e.End.sampleOffset, 8 * kRate);
    EXPECT_EQ(e.Id, std::vector<double>{2}); // the joined segment carries B's fields
    ASSERT_EQ(e.Frequency.size(), 2u);
    // The mean frequency is weighted by length: (4 s x 1.0 + 5 s x 3.0) / 9 s = 2.11. The overlap
    // from 3 to 4 s counts for both segments.
    EXPECT_DOUBLE_EQ(e.Frequency[1], (4 * 1.0 + 5 * 3.0) / 9);
    EXPECT_EQ(e.ACNS_MOD_FREQ, QStringLiteral("3.0/s")); // class of B's own first frequency
    EXPECT_EQ(e.Amplitude.back(), 90.0);
    // This is the plain mean per entry, (2 + 4) / 2 = 3 and (4 + 8) / 2 = 6; weighting by length
    // would give 3.11 for the first.
    EXPECT_EQ(e.AmplitudeDistribution, (std::vector<double>{3.0, 6.0}));
    EXPECT_EQ(e.ACNS_MT2, QStringLiteral("RDA+S")); // B covers more samples
}

TEST(TermEpisodeBuilder, JoinThatWouldBeTooLongEmitsAloneAndMovesTheRest)
{
    auto rda = builder("RDA");
    std::vector<VigilarSeg> work = {pattern(0, 20, "RDA", 1), pattern(15, 40, "RDA", 2)}, out;
    auto spans = spansOf(work, 10.0); // only the first is due
    rda.process(work, spans, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].End.sampleOffset, 20 * kRate);
    ASSERT_EQ(work.size(), 1u);
    // Joined, the two would last 40 s, above the limit of 30 s. The first is emitted as it is, and
    // the second now begins one sample after its end, at 20 x 256 + 1 = 5121.
    EXPECT_DOUBLE_EQ(work[0].Begin.sampleOffset, 20 * kRate + 1);
    EXPECT_DOUBLE_EQ(work[0].End.sampleOffset, 40 * kRate);
    EXPECT_EQ(spans.size(), 1u);
}

TEST(TermEpisodeBuilder, SegmentInsideALongOneIsDropped)
{
    auto rda = builder("RDA");
    // The limit stops joins but does not cut: a single segment of 35 s comes out whole. The second
    // segment ends at 5 s, so nothing of it would remain after the first.
    std::vector<VigilarSeg> work = {pattern(0, 35, "RDA", 1), pattern(2, 5, "RDA", 2)}, out;
    auto spans = spansOf(work);
    rda.process(work, spans, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].End.sampleOffset, 35 * kRate);
    EXPECT_TRUE(work.empty());
}

TEST(TermEpisodeBuilder, SameIdentifierIsNeitherMovedNorDropped)
{
    auto rda = builder("RDA");
    // 4 and 4.6 count as the same identifier, so the fraction is cut off; rounding would turn 4.6
    // into 5.
    std::vector<VigilarSeg> work = {pattern(0, 35, "RDA", 4), pattern(2, 5, "RDA", 4.6)}, out;
    auto spans = spansOf(work);
    rda.process(work, spans, out);
    ASSERT_EQ(out.size(), 2u); // the inner one stays open and is decided on its own turn
    EXPECT_DOUBLE_EQ(out[1].Begin.sampleOffset, 2 * kRate);
}

TEST(TermEpisodeBuilder, TermMembershipAndBuilderOrder)
{
    struct Case
    {
        const char* label;
        const char* taker; // nullptr: none
    };
    // A label is matched without regard to case and without its part from "+" on, and it fits a
    // term that begins with it. So "r" fits RDA, RTA and RAA, an empty label fits every term, and
    // the first builder in order takes the segment. "LPD" and "RDAX" are the beginning of no term.
    const Case cases[] = {
        {"PD", "PD"},   {"RDA+S", "RDA"}, {"RDA", "RDA"}, {"rta", "RTA"}, {"RAA", "RAA"}, {"SW", "SW"},
        {"RDAX", nullptr}, {"r", "RDA"}, {"rt", "RTA"}, {"", "PD"}, {"+S", "PD"}, {"s", "SW"}, {"LPD", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<TermEpisodeBuilder> builders;
        for (const char* t : {"PD", "RDA", "RTA", "RAA", "SW"})
            builders.push_back(builder(t));
        std::vector<VigilarSeg> work = {pattern(1, 3, QString::fromLatin1(c.label), 1)}, out;
        auto spans = spansOf(work);
        QString taker;
        // The builders share work and spans, so a segment taken by one is gone for those after it.
        for (TermEpisodeBuilder& b : builders) {
            const size_t before = out.size();
            b.process(work, spans, out);
            if (out.size() > before)
                taker = b.termName;
        }
        EXPECT_EQ(taker, c.taker ? QString::fromLatin1(c.taker) : QString()) << c.label;
        EXPECT_EQ(work.size(), c.taker ? 0u : 1u) << c.label;
    }
}

TEST(TermEpisodeBuilder, SegmentsWithoutLengthOrNotDueAreNotEmitted)
{
    auto pd = builder("PD");
    VigilarSeg flat = pattern(5, 5, "PD", 1);
    VigilarSeg backwards = pattern(6, 4, "PD", 2);
    VigilarSeg later = pattern(2000, 2003, "PD", 3); // begins after accessBegin
    std::vector<VigilarSeg> work = {flat, backwards, later}, out;
    auto spans = spansOf(work);
    pd.process(work, spans, out);
    // The segment without length and the reversed one leave work without any output; the third
    // stays open for a later cycle.
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].Id, std::vector<double>{3});
}

TEST(TermEpisodeBuilder, PrevalentLabelByCoveredSamples)
{
    auto pd = builder("PD");
    VigilarSeg a = pattern(0, 10, "PD", 1);
    VigilarSeg b = pattern(5, 20, "PD", 2);
    b.ACNS_MT1 = "Lateralized";
    b.Orientation = "Left";
    pd.episodeMembers = {a, b};
    // Coverage counts both end samples: 10 s gives 10 x 256 + 1 = 2561 and 15 s gives 3841. The
    // key is in lower case, ACNS_MT1 followed by Orientation, or ACNS_MT2 when the flag is false.
    // Both members share ACNS_MT2, and their overlap counts once: 0 to 20 s gives 5121, not 6402.
    EXPECT_EQ(pd.labelCoverage("generalizedbilateral", true), 2561);
    EXPECT_EQ(pd.labelCoverage("lateralizedleft", true), 3841);
    EXPECT_EQ(pd.labelCoverage("pd", false), 5121);
    EXPECT_EQ(pd.labelCoverage("absent", true), 0);
    QString first, second;
    pd.findPrevalentLabel(first, second, true);
    EXPECT_EQ(first, QStringLiteral("Lateralized"));
    EXPECT_EQ(second, QStringLiteral("Left"));

    // Equal coverage: the member that joined first decides.
    b = pattern(20, 30, "PD", 2);
    b.ACNS_MT1 = "Lateralized";
    pd.episodeMembers = {a, b};
    pd.findPrevalentLabel(first, second, true);
    EXPECT_EQ(first, QStringLiteral("Generalized"));

    // Union of a label's members: [0, 5] and [10, 20] samples give 6 + 11.
    VigilarSeg c = pattern(0, 0, "PD", 1), d = pattern(0, 0, "pd", 2);
    c.End.sampleOffset = 5;
    d.Begin.sampleOffset = 10;
    d.End.sampleOffset = 20;
    pd.episodeMembers = {c, d};
    EXPECT_EQ(pd.labelCoverage("pd", false), 17);
    pd.episodeMembers.clear();
    EXPECT_EQ(pd.labelCoverage("pd", false), 0);
}

// Every term's builder passes the open segments on each cycle: they are handed on, not copied.
TEST(TermEpisodeBuilder, OpenSegmentsAreHandedOnWithoutCopies)
{
    auto pd = builder("PD");
    VigilarSeg later = pattern(2000, 2003, "PD", 3);
    later.PrincipalComponent.assign(500, 1.0);
    std::vector<VigilarSeg> work = {later}, out;
    auto spans = spansOf(work);
    // Moving a vector keeps its buffer while a copy gets a new one, so the address tells the two
    // apart.
    const double* storage = work[0].PrincipalComponent.data();
    pd.process(work, spans, out);
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].PrincipalComponent.data(), storage);
    EXPECT_EQ(work[0].PrincipalComponent.size(), 500u);
}
