// The numerical steps of the spike-segment evaluation on small hand-made signals.

#include "PeakprobeEval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace peakprobe;

namespace {

// A V-shaped trough: flat 0, linear descent to -depth at `peak`, linear ascent, flat 0.
std::vector<float> trough(int L, int peak, int halfWidth, float depth)
{
    std::vector<float> v(static_cast<size_t>(L), 0.0f);
    for (int p = 1; p <= L; ++p) {
        const int d = std::abs(p - peak);
        if (d < halfWidth)
            v[static_cast<size_t>(p - 1)] = -depth * (1.0f - static_cast<float>(d) / halfWidth);
    }
    return v;
}

} // namespace

TEST(PeakprobeLocate, FindsTroughAndTheTurningPointsOfItsFlanks)
{
    // The trough reaches from 11 to 29; the flat parts around it start the flanks.
    std::vector<float> v = trough(40, 20, 10, 100.0f);
    v[4] = 5.0f; // a bump further out is not reached
    SpikeLocation loc;
    locateSpike(v.data(), 40, 11, 30, loc);
    EXPECT_TRUE(loc.found);
    EXPECT_EQ(loc.peak, 20);
    // Going left from the 2/3 level the signal rises until the flat part: the first sample whose
    // left neighbour is not higher is the begin; on the right the first sample whose right
    // neighbour is not higher is the end.
    EXPECT_EQ(loc.begin, 10);
    EXPECT_EQ(loc.end, 30);
}

TEST(PeakprobeLocate, TroughAtTheSegmentEdgeOrNoneGivesTheSegmentItself)
{
    struct Case
    {
        const char* what;
        std::vector<float> v;
    };
    std::vector<float> falling(30);
    for (int i = 0; i < 30; ++i)
        falling[static_cast<size_t>(i)] = static_cast<float>(-i);
    const Case cases[] = {
        {"trough at the segment's begin", trough(30, 8, 6, 50.0f)},
        {"monotonic signal", falling},
        {"flat signal", std::vector<float>(30, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpikeLocation loc;
        locateSpike(c.v.data(), 30, 8, 22, loc);
        EXPECT_FALSE(loc.found);
        EXPECT_EQ(loc.peak, 8);
    }
}

TEST(PeakprobeLocate, EqualTroughsTakeTheEarlier)
{
    std::vector<float> v(40, 0.0f);
    for (int p : {15, 25}) {
        v[static_cast<size_t>(p - 2)] = -30.0f;
        v[static_cast<size_t>(p - 1)] = -60.0f;
        v[static_cast<size_t>(p)] = -30.0f;
    }
    SpikeLocation loc;
    locateSpike(v.data(), 40, 11, 30, loc);
    EXPECT_EQ(loc.peak, 15);
}

TEST(PeakprobeWaveform, TriangleGivesItsTimes)
{
    // Rise 0..10 over positions 1..11, fall back to 0 at 21; 1000 samples per second.
    std::vector<double> x;
    for (int p = 1; p <= 21; ++p)
        x.push_back(p <= 11 ? p - 1 : 21 - p);
    WaveformSettings s;
    s.sampleRate = 1000.0;
    WaveformMeasures m;
    measureWaveform(x, s, m);
    ASSERT_TRUE(m.valid);
    EXPECT_DOUBLE_EQ(m.intLength, 20.0);
    EXPECT_DOUBLE_EQ(m.ampl, 10.0);
    EXPECT_NEAR(m.riseTime, 6.0, 1e-12); // 2.5 crossed at 3.5, 8.5 at 9.5
    EXPECT_NEAR(m.fallTime, 6.0, 1e-12); // 8.5 at 12.5, 2.5 at 18.5
    EXPECT_NEAR(m.peakTime, 3.0, 1e-12);
    EXPECT_NEAR(m.rpfTime, 15.0, 1e-12);
    EXPECT_NEAR(m.sharpness, 10.0 / 15.0, 1e-12);
}

TEST(PeakprobeWaveform, UnmeasurableWaveformsKeepTheDefaults)
{
    struct Case
    {
        const char* what;
        std::vector<double> x;
    };
    std::vector<double> lastHigh = {0, 2, 5, 2, 1, 6};
    const Case cases[] = {
        {"two samples", {1.0, 2.0}},
        {"first sample as high as the peak", {5, 1, 5, 2, 0}},
        {"last sample as high as the peak", lastHigh},
        {"flat", std::vector<double>(9, 3.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> x = c.x;
        WaveformMeasures m;
        measureWaveform(x, WaveformSettings(), m);
        EXPECT_FALSE(m.valid);
        for (double v : {m.intLength, m.ampl, m.riseTime, m.fallTime, m.peakTime, m.rpfTime, m.sharpness})
            EXPECT_EQ(v, -1.0);
    }
}

TEST(PeakprobeWaveform, PeakIsSearchedInTheCentralPartOnly)
{
    // N = 51, MaxSearchInt 0.8: positions 6 .. 46. The highest sample at 47 lies outside; the
    // one at 46 is taken, so the last sample (lower) still lets the measuring go on.
    std::vector<double> x(51, 0.0);
    for (int p = 2; p <= 46; ++p)
        x[static_cast<size_t>(p - 1)] = p;
    x[46] = 100.0; // position 47
    x[50] = 1.0;
    std::vector<double> y = x;
    WaveformMeasures m;
    WaveformSettings s;
    s.sampleRate = 100.0;
    measureWaveform(y, s, m);
    EXPECT_DOUBLE_EQ(m.ampl, 46.0 - 1.0); // X = 46 against x(N) = 1 (x(1) = 0)

    // Moving the high sample to 46 makes it the peak.
    x[46] = 0.0;
    x[45] = 100.0;
    y = x;
    measureWaveform(y, s, m);
    EXPECT_DOUBLE_EQ(m.ampl, 99.0);
}

TEST(PeakprobeProjection, ChannelsProjectOnTheNormalisedWaveform)
{
    Eigen::MatrixXd w(4, 3);
    w << 0, 0, 5, 1, 2, 5, 0, 0, 5, -1, -2, 5;
    std::vector<double> x = {0, 1, 0, -1}; // norm sqrt(2)
    std::vector<double> p;
    projectChannels(w, x, p);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 2.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(p[1], 4.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(p[2], 0.0, 1e-12); // constant channel
    projectChannels(w, std::vector<double>(4, 0.0), p);
    EXPECT_EQ(p, std::vector<double>(3, 0.0));
}

namespace {

// Artefact streams of `channels` channels and `rows` samples, constant per channel.
struct Streams
{
    int rows = 21;
    int channels;
    std::vector<float> stdA, eye, clean;
    explicit Streams(int n) : channels(n), stdA(static_cast<size_t>(21 * n), 0.0f), eye(stdA), clean(stdA) {}
    void set(std::vector<float>& s, int c, float v) { std::fill_n(s.begin() + c * rows, rows, v); }
    ArtefactStreams view() const { return {stdA.data(), eye.data(), clean.data(), rows, channels}; }
};

Eigen::MatrixXd lineDistances(int n, double step)
{
    Eigen::MatrixXd d(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            d(i, j) = std::abs(i - j) * step;
    return d;
}

ArtefactSettings smallWindows()
{
    ArtefactSettings s;
    s.surSamplesStd = 5;
    s.surSamplesEye = 5;
    return s;
}

} // namespace

TEST(PeakprobeArtefacts, StandardArtefactFlagsAgainstTheClearShare)
{
    // Four neighbours (distance 10 apart, limit 80), clean signal 10 on each.
    struct Case
    {
        const char* what;
        std::vector<int> noisy; // channels with a standard artefact of amplitude 30
        int spikeChannel;
        bool passes;
    };
    const Case cases[] = {
        {"all clear", {}, 0, true},
        {"one of four unclear: mean 0.75", {2}, 0, true},
        {"two of four unclear", {2, 3}, 0, false},
        {"the spike channel itself unclear", {1}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Streams st(4);
        for (int ch = 0; ch < 4; ++ch) {
            st.set(st.clean, ch, 10.0f);
            st.set(st.eye, ch, 0.0f);
        }
        for (int ch : c.noisy) {
            st.set(st.stdA, ch, 30.0f);
            st.set(st.eye, ch, 30.0f); // the eye stream carries the standard artefacts too
        }
        ArtefactResult r;
        checkArtefacts(st.view(), 10, c.spikeChannel, lineDistances(4, 10.0), FrontalElectrodes(), smallWindows(), r);
        ASSERT_TRUE(r.inside);
        EXPECT_EQ(r.neighbours.size(), 4u);
        EXPECT_EQ(artefactCheckPasses(r, 0.75), c.passes);
    }
}

TEST(PeakprobeArtefacts, WindowOutsideTheHistorySkipsTheCheck)
{
    Streams st(2);
    st.set(st.stdA, 0, 300.0f);
    ArtefactResult r;
    checkArtefacts(st.view(), 3, 0, lineDistances(2, 10.0), FrontalElectrodes(), smallWindows(), r);
    EXPECT_FALSE(r.inside);
    EXPECT_TRUE(artefactCheckPasses(r, 0.75));
}

TEST(PeakprobeArtefacts, EyePattern)
{
    // Channels: 0 FP1, 1 FP2, 2 F3, 3 F4, 4 C3. Clean EEG 10; eye artefact R per channel.
    struct Case
    {
        const char* what;
        float fp1, fp2, f3, f4;
        bool withF3, withF4;
        bool eyeOn;
        bool eyeArtefact;
    };
    const Case cases[] = {
        {"only FP1 and FP2, symmetric", 100, 100, 0, 0, false, false, true, true},
        {"check switched off", 100, 100, 0, 0, false, false, false, false},
        {"FP1 1.5 times FP2", 150, 100, 0, 0, false, false, true, false},
        {"FP1 1.4 times FP2", 140, 100, 0, 0, false, false, true, true},
        {"F3 but no F4: unequal lists", 100, 100, 10, 0, true, false, true, false},
        {"F3 and F4 well below", 100, 100, 10, 10, true, true, true, true},
        {"F3 nearly as large as FP1", 100, 100, 80, 10, true, true, true, false},
        {"amplitude not above 40", 40, 40, 0, 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Streams st(5);
        for (int ch = 0; ch < 5; ++ch)
            st.set(st.clean, ch, 10.0f);
        st.set(st.eye, 0, c.fp1);
        st.set(st.eye, 1, c.fp2);
        st.set(st.eye, 2, c.f3);
        st.set(st.eye, 3, c.f4);
        FrontalElectrodes fe;
        fe.fp1 = 0;
        fe.fp2 = 1;
        if (c.withF3)
            fe.f3 = 2;
        if (c.withF4)
            fe.f4 = 3;
        ArtefactSettings s = smallWindows();
        s.eyeCheckOn = c.eyeOn;
        s.maxClarivoAmp = 1000.0;
        ArtefactResult r;
        checkArtefacts(st.view(), 10, 4, lineDistances(5, 10.0), fe, s, r);
        EXPECT_EQ(r.noEyeArtefact, !c.eyeArtefact);
        EXPECT_EQ(artefactCheckPasses(r, 0.75), !c.eyeArtefact);
    }
}

TEST(PeakprobeField, CorrelationWithTheModelAndWithOneElectrode)
{
    Eigen::MatrixXd model(4, 4);
    model.setZero();
    model.col(1) << 0.5, 1.0, 0.5, 0.1;
    const Eigen::MatrixXd d = lineDistances(4, 10.0);

    FieldResult r;
    checkField({-0.5, -1.0, -0.5, -0.1}, 1, d, model, 100.0, r); // measured = model
    ASSERT_TRUE(r.applicable);
    EXPECT_NEAR(r.modelCorrelation, 1.0, 1e-12);
    EXPECT_LT(r.oneElectrodeCorrelation, 1.0);
    EXPECT_TRUE(fieldCheckPasses(r, 0.9, 0.0));

    checkField({0.5, 1.0, 0.5, 0.1}, 1, d, model, 100.0, r); // opposite sign
    EXPECT_NEAR(r.modelCorrelation, -1.0, 1e-12);
    EXPECT_FALSE(fieldCheckPasses(r, 0.0, 0.0));

    checkField({0.5, 1.0, 0.5, 0.1}, 0, d, model, 10.0, r); // two neighbours only
    EXPECT_FALSE(r.applicable);
    EXPECT_TRUE(fieldCheckPasses(r, 1.0, 1.0));
}

TEST(PeakprobeModelField, DepthPlacesTheDipole)
{
    // Two electrodes on the x axis, three voxels: the centre and one near each electrode. Only
    // the x components are non-zero: 1 at channel 0 and v + 1 at channel 1 for voxel v, so a
    // column tells the voxel taken.
    Eigen::MatrixXd positions(2, 3);
    positions << -90, 0, 0, 90, 0, 0;
    Eigen::MatrixXd centre = Eigen::MatrixXd::Zero(1, 3);
    Eigen::MatrixXd sources(3, 3);
    sources << 0, 0, 0, -80, 0, 0, 80, 0, 0;
    Eigen::MatrixXd lead = Eigen::MatrixXd::Zero(2, 9);
    for (int v = 0; v < 3; ++v) {
        lead(0, 3 * v) = 1.0;
        lead(1, 3 * v) = v + 1.0;
    }
    const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(2, 2);
    Eigen::MatrixXd field;
    computeModelField(centre, positions, sources, lead, identity, 100.0, field);
    // Channel 0: voxel 1, direction -x: (-1, -2) / -1. Channel 1: voxel 2, +x: (1, 3) / 3.
    EXPECT_NEAR(field(0, 0), 1.0, 1e-12);
    EXPECT_NEAR(field(1, 0), 2.0, 1e-12);
    EXPECT_NEAR(field(0, 1), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(field(1, 1), 1.0, 1e-12);

    // Depth 0: both dipoles in the centre voxel.
    computeModelField(centre, positions, sources, lead, identity, 0.0, field);
    EXPECT_NEAR(field(1, 0), 1.0, 1e-12);
    EXPECT_NEAR(field(0, 1), 1.0, 1e-12);

    // The re-referencing matrix is applied last.
    Eigen::MatrixXd avg(2, 2);
    avg << 0.5, -0.5, -0.5, 0.5;
    computeModelField(centre, positions, sources, lead, avg, 100.0, field);
    EXPECT_NEAR(field(0, 0), -0.5, 1e-12);
    EXPECT_NEAR(field(1, 0), 0.5, 1e-12);
}
