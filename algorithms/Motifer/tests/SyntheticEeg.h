#pragma once

#include <motifer/PatternBuilder.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdint>
#include <vector>

// Deterministic synthetic EEG with the candidate waves an upstream segment module would
// report: one signal, spread over the electrodes with fixed gains, identical in the plain,
// high-pass and common-average views.
struct SyntheticEeg
{
    double rate = 256.0;
    int rows = 0;
    std::vector<double> gains{1.0, 0.8, 0.1};
    std::vector<double> signal;
    std::vector<VigilarSeg> segments;
    std::uint32_t samplesPerCycle = 256;
    Eigen::MatrixXf matrix;

    SyntheticEeg(double seconds, double noise = 0.5)
    {
        rows = static_cast<int>(seconds * rate);
        signal.assign(static_cast<std::size_t>(rows), 0.0);
        std::uint32_t s = 12345u;
        for (double& v : signal) {
            s = s * 1664525u + 1013904223u;
            v = noise * ((s >> 8) / 16777216.0 - 0.5);
        }
    }

    // A segment over history samples [first, first + length - 1] (position indices first + 1 ..
    // first + length against a reference at offset 0).
    VigilarSeg& addSegment(int first, int length, double amplitude)
    {
        VigilarSeg seg;
        seg.Begin = s_Cyple{0, static_cast<double>(first + 1), samplesPerCycle};
        seg.End = s_Cyple{0, static_cast<double>(first + length), samplesPerCycle};
        seg.Id = {static_cast<double>(segments.size() + 1)};
        seg.channels = {1, 2};
        seg.PrincipalComponent = {1, -1, 1};
        seg.Amplitude = {amplitude};
        seg.Duration = {length / rate};
        seg.TransMtx = gains;
        seg.isNegative = {0};
        seg.isSpike = {0};
        seg.plusWave = {0};
        seg.PotentialField = {50, 40, 5};
        segments.push_back(seg);
        return segments.back();
    }

    // count full periods of a cosine at freq Hz from history sample first; each period, from
    // peak to peak, is one wave. Returns the first sample after the train.
    int addRhythmicTrain(int first, double freq, int count, double amplitude)
    {
        const int period = static_cast<int>(std::lround(rate / freq));
        for (int h = first; h < first + period * count && h < rows; ++h)
            signal[static_cast<std::size_t>(h)] += amplitude * std::cos(2.0 * M_PI * (h - first) / period);
        for (int i = 0; i < count; ++i)
            addSegment(first + i * period, period, 2.0 * amplitude);
        return first + period * count;
    }

    // count negative half-sine discharges of the given length, one every rate / freq samples.
    void addPeriodicTrain(int first, double freq, int count, int length, double amplitude)
    {
        const double period = rate / freq;
        for (int i = 0; i < count; ++i) {
            const int b = first + static_cast<int>(std::lround(i * period));
            for (int t = 0; t < length && b + t < rows; ++t)
                signal[static_cast<std::size_t>(b + t)] -= amplitude * std::sin(M_PI * t / (length - 1));
            VigilarSeg& seg = addSegment(b, length, amplitude);
            seg.isNegative = {1};
        }
    }

    // Fills the history matrix (rows x electrodes, column-major) and points the builder at it.
    void attach(PatternBuilder& b)
    {
        matrix.resize(rows, static_cast<int>(gains.size()));
        for (int c = 0; c < matrix.cols(); ++c)
            for (int h = 0; h < rows; ++h)
                matrix(h, c) = static_cast<float>(gains[static_cast<std::size_t>(c)] * signal[static_cast<std::size_t>(h)]);
        s_EegView v;
        v.data = matrix.data();
        v.rows = rows;
        v.cols = static_cast<int>(matrix.cols());
        b.eeg = b.eegHP = b.eegCAVG = v;
    }
};

// Builder configured as the module's init leaves it with default parameters.
inline void configureDefault(PatternBuilder& b, const SyntheticEeg& eeg, s_MotiferParams p = s_MotiferParams())
{
    b.configure(p, eeg.rate, static_cast<int>(eeg.gains.size()), eeg.rows - 1, {}, QStringLiteral("Motifer"));
}

// Runs one scan over every segment; returns the labels of the patterns found.
inline std::vector<QString> scanAll(PatternBuilder& b, SyntheticEeg& eeg)
{
    eeg.attach(b);
    const int firstNew = b.updateWaves(eeg.segments, s_Cyple{0, 0.0, eeg.samplesPerCycle});
    b.scanForPatterns(firstNew);
    std::vector<QString> labels;
    for (const VigilarSeg& s : b.outputSegments)
        labels.push_back(s.ACNS_MT2);
    return labels;
}
