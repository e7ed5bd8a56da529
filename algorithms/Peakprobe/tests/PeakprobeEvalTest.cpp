// The numerical steps of the spike-segment evaluation on small hand-made signals.

#include "PeakprobeEval.h"

#include <gtest/gtest.h>

#include <quilloncommon/QuillonCommon.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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

// Straight from the history, the waveform and the projections are those of the window bit for
// bit: window lengths odd and even around the packet steps (columns of either alignment), any
// channel as the waveform's, a constant channel, and a waveform of zeros.
TEST(PeakprobeProjection, HistoryProjectionsAreTheWindowsBitForBit)
{
    const int rows = 97;
    const int channels = 3;
    std::vector<float> history(static_cast<size_t>(rows) * channels);
    unsigned state = 777u;
    for (float& v : history) {
        state = state * 1664525u + 1013904223u;
        // Magnitudes far apart, so that the order of the sums shows in their rounding.
        v = std::ldexp(static_cast<float>(static_cast<int>(state >> 9) % 4001 - 2000), static_cast<int>(state % 81) - 40);
    }
    for (int i = 0; i < rows; ++i)
        history[static_cast<size_t>(rows) + i] = i >= 60 && i < 70 ? 0.0f : history[static_cast<size_t>(rows) + i];
    for (int i = 0; i < rows; ++i)
        history[2 * static_cast<size_t>(rows) + i] = i >= 80 ? 3.25f : history[2 * static_cast<size_t>(rows) + i];
    std::vector<double> window, wave, projections, directWave, direct;
    for (int N : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 31, 40})
        for (int first : {0, 3, 60, 80})
            for (int m = 0; m < channels; ++m) {
                if (first + N > rows)
                    continue;
                std::vector<double>().swap(window); // a fresh allocation, as the module's first
                fillSpikeWindow(history.data(), rows, first, N, channels, m, window, wave);
                projectChannels(Eigen::Map<const Eigen::MatrixXd>(window.data(), N, channels), wave, projections);
                projectHistory(history.data(), rows, first, N, channels, m, directWave, direct);
                ASSERT_EQ(direct.size(), projections.size());
                EXPECT_EQ(0, std::memcmp(directWave.data(), wave.data(), wave.size() * sizeof(double)));
                EXPECT_EQ(0, std::memcmp(direct.data(), projections.data(), direct.size() * sizeof(double)))
                    << "N " << N << ", first " << first << ", channel " << m;
            }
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

TEST(PeakprobeArtefacts, AResultCheckedBeforeIsReplacedWhole)
{
    // The module checks every segment into the same result: nothing of an earlier check
    // (an eye artefact, a window outside the history, more neighbours) may remain.
    Streams eye(5);
    for (int ch = 0; ch < 5; ++ch)
        eye.set(eye.clean, ch, 10.0f);
    eye.set(eye.eye, 0, 100.0f);
    eye.set(eye.eye, 1, 100.0f);
    FrontalElectrodes fe;
    fe.fp1 = 0;
    fe.fp2 = 1;
    ArtefactSettings s = smallWindows();
    s.eyeCheckOn = true;
    s.maxClarivoAmp = 1000.0;
    Streams clean(2);
    for (int ch = 0; ch < 2; ++ch)
        clean.set(clean.clean, ch, 10.0f);
    clean.set(clean.stdA, 1, 30.0f);
    clean.set(clean.eye, 1, 30.0f);

    ArtefactResult fresh;
    checkArtefacts(clean.view(), 10, 0, lineDistances(2, 10.0), FrontalElectrodes(), smallWindows(), fresh);
    ASSERT_TRUE(fresh.inside);

    ArtefactResult reused;
    checkArtefacts(eye.view(), 10, 4, lineDistances(5, 10.0), fe, s, reused);
    ASSERT_FALSE(reused.noEyeArtefact);
    checkArtefacts(clean.view(), 10, 0, lineDistances(2, 10.0), FrontalElectrodes(), smallWindows(), reused);
    checkArtefacts(eye.view(), 3, 4, lineDistances(5, 10.0), fe, s, reused);
    ASSERT_FALSE(reused.inside);
    checkArtefacts(clean.view(), 10, 0, lineDistances(2, 10.0), FrontalElectrodes(), smallWindows(), reused);
    EXPECT_EQ(reused.neighbours, fresh.neighbours);
    EXPECT_EQ(reused.snrFlags, fresh.snrFlags);
    EXPECT_EQ(reused.artefactAmpFlags, fresh.artefactAmpFlags);
    EXPECT_EQ(reused.cleanAmpFlags, fresh.cleanAmpFlags);
    EXPECT_EQ(reused.selfPosition, fresh.selfPosition);
    EXPECT_EQ(reused.noEyeArtefact, fresh.noEyeArtefact);
    EXPECT_EQ(reused.inside, fresh.inside);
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

namespace {

// The searches as the steps state them, over every difference of the window.
SpikeLocation plainLocate(const std::vector<float>& v, int L, int bw, int ew)
{
    SpikeLocation out;
    auto val = [&](int p) { return static_cast<double>(v[static_cast<size_t>(p - 1)]); };
    std::vector<double> d(static_cast<size_t>(L + 1), 0.0);
    for (int j = 1; j < L; ++j)
        d[static_cast<size_t>(j)] = val(j + 1) - val(j);
    auto diff = [&](int j) { return j >= 1 && j <= L ? d[static_cast<size_t>(j)] : 0.0; };
    std::vector<int> sg;
    for (int j = bw - 1; j <= ew + 1; ++j)
        sg.push_back(diff(j) > 0 ? 1 : (diff(j) < 0 ? -1 : 0));
    int peak = -1;
    for (size_t k = 0; k + 1 < sg.size(); ++k) {
        const int p = bw + static_cast<int>(k);
        if (sg[k + 1] > sg[k] && p <= L && (peak < 0 || val(p) < val(peak)))
            peak = p;
    }
    if (peak < 0 || peak == bw || peak == ew) {
        out.peak = bw;
        return out;
    }
    out.peak = peak;
    const float vp = v[static_cast<size_t>(peak - 1)];
    const double left = vp + static_cast<double>(std::fabs(vp - v[static_cast<size_t>(bw - 1)])) * 2.0 / 3.0;
    const double right = vp + static_cast<double>(std::fabs(vp - v[static_cast<size_t>(ew - 1)])) * 2.0 / 3.0;
    int q = -1, r = -1, begin = -1, end = -1;
    for (int p = peak - 1; p >= 1 && q < 0; --p)
        if (val(p) >= left)
            q = p;
    for (int p = peak + 1; p <= L && r < 0; ++p)
        if (val(p) >= right)
            r = p;
    if (q < 0 || r < 0)
        return out;
    for (int p = q; p >= 2 && begin < 0; --p)
        if (val(p - 1) <= val(p))
            begin = p;
    if (begin < 0 || r >= L)
        return out;
    for (int p = r + 1; p <= L && end < 0; ++p)
        if (diff(p) <= 0)
            end = p;
    if (end < 0)
        return out;
    out.begin = begin;
    out.end = end;
    out.found = true;
    return out;
}

// The waveform measures with every range searched from its start.
WaveformMeasures plainMeasures(std::vector<double> x, const WaveformSettings& s)
{
    WaveformMeasures out;
    const int N = static_cast<int>(x.size());
    if (N < 3)
        return out;
    const double minimum = *std::min_element(x.begin(), x.end());
    for (double& e : x)
        e -= minimum;
    auto at = [&](int p) { return x[static_cast<size_t>(p - 1)]; };
    const int centre = N / 2 + 1;
    const int from = std::max(1, centre + static_cast<int>(roundHalfAway(-s.maxSearchInt * N / 2.0)));
    const int to = std::min(N, centre + static_cast<int>(roundHalfAway(s.maxSearchInt * N / 2.0)));
    if (from > to)
        return out;
    int k = from;
    for (int p = from + 1; p <= to; ++p)
        if (at(p) > at(k))
            k = p;
    const double X = at(k);
    if (at(1) >= X || at(N) >= X)
        return out;
    out.intLength = (N - 1) / s.sampleRate * 1000.0;
    out.ampl = std::min(X - at(1), X - at(N));
    const double A1 = std::fabs(X - at(1));
    const double riseLow = X - (1.0 - s.riseInt) * A1, riseHigh = X - (1.0 - s.peakInt) * A1;
    int i = -1, j = -1;
    for (int p = 1; p <= k; ++p) {
        if (i < 0 && at(p) > riseHigh)
            i = p;
        if (j < 0 && at(p) > riseLow)
            j = p;
    }
    if (i < 0)
        return out;
    auto before = [&](int p, double level) { return p <= 1 ? 1.0 : (p - 1) + (level - at(p - 1)) / (at(p) - at(p - 1)); };
    const double tLow = j < 0 ? 1.0 : before(j, riseLow), tHigh = before(i, riseHigh);
    out.riseTime = (tHigh - tLow) / s.sampleRate * 1000.0;
    const double A2 = std::fabs(X - at(N));
    const double fallHigh = X - (1.0 - s.peakInt) * A2, fallLow = X - (1.0 - s.fallInt) * A2;
    int i2 = -1, j2 = -1;
    for (int p = k; p <= N; ++p) {
        if (at(p) > fallHigh)
            i2 = p;
        if (at(p) > fallLow)
            j2 = p;
    }
    if (i2 < 0 || j2 < 0 || i2 >= N || j2 >= N)
        return out;
    const double uHigh = i2 + (fallHigh - at(i2)) / (at(i2 + 1) - at(i2));
    const double uLow = j2 + (fallLow - at(j2)) / (at(j2 + 1) - at(j2));
    out.fallTime = (uLow - uHigh) / s.sampleRate * 1000.0;
    out.peakTime = (uHigh - tHigh) / s.sampleRate * 1000.0;
    out.rpfTime = out.riseTime + out.peakTime + out.fallTime;
    out.sharpness = out.rpfTime == 0.0 ? -1.0 : out.ampl / out.rpfTime;
    out.valid = true;
    return out;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(PeakprobeLocate, AgreesWithTheStepsOnRandomWindows)
{
    // Coarse random values give plateaus and equal troughs; the segment lies anywhere in the
    // window, its edges included.
    std::mt19937 rng(7);
    int found = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const int L = 2 + static_cast<int>(rng() % 60);
        std::vector<float> v(static_cast<size_t>(L));
        for (float& x : v)
            x = static_cast<float>(static_cast<int>(rng() % 9) - 4) * (trial % 2 ? 0.5f : 1.25f);
        // Every third window holds NaN and infinite samples: they neither rise nor fall.
        if (trial % 3 == 0)
            for (float& x : v) {
                const unsigned r = rng() % 16;
                if (r == 0)
                    x = std::numeric_limits<float>::quiet_NaN();
                else if (r == 1)
                    x = (rng() % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
            }
        const int bw = 1 + static_cast<int>(rng() % static_cast<unsigned>(L));
        const int ew = bw + static_cast<int>(rng() % static_cast<unsigned>(L - bw + 1));
        SpikeLocation got;
        locateSpike(v.data(), L, bw, ew, got);
        const SpikeLocation want = plainLocate(v, L, bw, ew);
        ASSERT_EQ(got.found, want.found) << trial;
        ASSERT_EQ(got.peak, want.peak) << trial;
        ASSERT_EQ(got.begin, want.begin) << trial;
        ASSERT_EQ(got.end, want.end) << trial;
        found += got.found ? 1 : 0;
    }
    EXPECT_GT(found, 400);
}

TEST(PeakprobeWaveform, AgreesWithTheStepsOnRandomWaveforms)
{
    std::mt19937 rng(11);
    int valid = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const int N = 1 + static_cast<int>(rng() % 40);
        std::vector<double> x(static_cast<size_t>(N));
        // A bump with coarse noise, so that levels are met exactly now and then.
        for (int p = 0; p < N; ++p)
            x[static_cast<size_t>(p)] = 8.0 * std::sin(M_PI * (p + 0.5) / N) + static_cast<int>(rng() % 5) - 2;
        WaveformSettings s;
        s.sampleRate = 207.03125;
        s.riseInt = (trial % 3) * 0.25;
        s.fallInt = trial % 2 ? 0.25 : 0.6;
        // Now and then the peak level lies below the rise's and the fall's.
        s.peakInt = trial % 7 == 0 ? 0.1 : trial % 5 ? 0.85 : 1.0;
        const WaveformMeasures want = plainMeasures(x, s);
        WaveformMeasures got;
        measureWaveform(x, s, got);
        ASSERT_EQ(got.valid, want.valid) << trial;
        const double g[] = {got.intLength, got.ampl, got.riseTime, got.fallTime, got.peakTime, got.rpfTime, got.sharpness};
        const double w[] = {want.intLength, want.ampl, want.riseTime, want.fallTime, want.peakTime, want.rpfTime, want.sharpness};
        for (int m = 0; m < 7; ++m)
            ASSERT_TRUE(sameBits(g[m], w[m])) << trial << " measure " << m << ": " << g[m] << " vs " << w[m];
        valid += got.valid ? 1 : 0;
    }
    EXPECT_GT(valid, 1000);
}

TEST(PeakprobeWaveform, WaveformIsShiftedByItsFirstSmallestSample)
{
    // The waveform is left shifted by *min_element: a NaN is passed over (first: it is the
    // minimum), of zeros of either sign the first decides.
    std::mt19937 rng(5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 3000; ++trial) {
        const int N = 3 + static_cast<int>(rng() % 60);
        std::vector<double> x(static_cast<size_t>(N));
        const int kind = trial % 4;
        for (double& v : x)
            v = kind == 0 ? static_cast<double>(static_cast<int>(rng() % 9)) - 4.0 // repeated values
                          : 1.0 + static_cast<double>(rng() % 1000) / 7.0;
        if (kind >= 2) // zeros of both signs at the bottom
            for (int z = 0; z < 3; ++z)
                x[rng() % static_cast<unsigned>(N)] = (rng() & 1) ? -0.0 : 0.0;
        if (kind == 3 || trial % 5 == 0)
            x[rng() % static_cast<unsigned>(N)] = nan;
        std::vector<double> want = x;
        const double minimum = *std::min_element(want.begin(), want.end());
        for (double& v : want)
            v -= minimum;
        WaveformMeasures m;
        measureWaveform(x, WaveformSettings(), m);
        for (int i = 0; i < N; ++i)
            ASSERT_TRUE(sameBits(x[static_cast<size_t>(i)], want[static_cast<size_t>(i)]))
                << trial << " sample " << i << ": " << x[static_cast<size_t>(i)] << " vs " << want[static_cast<size_t>(i)];
    }
}

TEST(PeakprobeBuffer, LeftOutCallsLeaveTheListsAsTheBufferWouldWriteThem)
{
    // Two sets of lists over 400 cycles of random arrivals: one calls the segment buffer every
    // cycle, the other, without the buffered copy, leaves the call out when it is said to change
    // nothing. Both must hold the same segments, byte for byte, after every cycle (the buffered
    // copy aside), and the call must be left out often.
    struct Lists
    {
        std::vector<VigilarSeg> fresh, buffered, ready, pending;
        std::vector<int> states;
    } always, skipping;
    auto encoded = [](const std::vector<VigilarSeg>& list) {
        QByteArray b;
        segments2bin(list, b);
        return b;
    };
    constexpr std::uint32_t spc = 104;
    std::mt19937 rng(3);
    int left = 0;
    int delivered = 0;
    for (std::uint32_t cycle = 10; cycle < 410; ++cycle) {
        const s_Cyple begin{cycle - 6, 0.0, spc};
        const s_Cyple end{cycle - 2, static_cast<double>(rng() % 3) * 0.5, spc};
        std::vector<VigilarSeg> arriving;
        if (rng() % 4 == 0) {
            for (unsigned n = 1 + rng() % 3; n > 0; --n) {
                VigilarSeg s;
                s.Begin = s_Cyple{cycle - 4, static_cast<double>(rng() % 104), spc};
                s.End = s_Cyple{cycle - 3 + static_cast<std::uint32_t>(rng() % 3), static_cast<double>(rng() % 8) * 0.5, spc};
                s.Id = {static_cast<double>(cycle * 10 + n)};
                s.PotentialField = {1.0 * n, -2.0};
                arriving.push_back(s);
            }
        }
        QByteArray block;
        segments2bin(arriving, block);
        ASSERT_EQ(segmentBuffer(block, begin, end, always.fresh, always.buffered, always.states, always.ready,
                                always.pending),
                  0);
        skipping.ready.clear();
        if (segmentBufferUnchanged(block, begin, end, skipping.fresh, skipping.states, skipping.ready,
                                   skipping.pending))
            ++left;
        else
            ASSERT_EQ(segmentBuffer(block, begin, end, skipping.fresh, skipping.buffered, skipping.states,
                                    skipping.ready, skipping.pending, SegmentLists::Unbuffered),
                      0);
        ASSERT_EQ(encoded(skipping.fresh), encoded(always.fresh)) << cycle;
        ASSERT_TRUE(skipping.buffered.empty()) << cycle;
        ASSERT_EQ(skipping.states, always.states) << cycle;
        ASSERT_EQ(encoded(skipping.ready), encoded(always.ready)) << cycle;
        ASSERT_EQ(encoded(skipping.pending), encoded(always.pending)) << cycle;
        delivered += static_cast<int>(always.ready.size());
        // The module empties its ready list by sending it.
        always.ready.clear();
    }
    EXPECT_GT(left, 60);
    EXPECT_GT(delivered, 100);
}
