#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <string>
#include <vector>

// The designed sleep-staging network that stands in for a trained one. Per 30-s epoch it
// measures, on both channels, the power of five bands (fixed band-pass filters on means of three
// samples): delta 0.5-4 Hz, theta 4-8 Hz, alpha 8-11 Hz, spindle 11-16 Hz, beta 16-30 Hz. A fixed
// layer turns the ten powers into one score per stage (homogeneous linear tests: only ratios of
// band powers decide, not the amplitude), and an argmax gives the stage code of each epoch:
// 0 Wake, 1 N1, 2 N2, 3 N3, 4 REM.
namespace sleepdesign {

inline constexpr int kBands = 5;
inline constexpr int kStages = 5;
inline constexpr int kDecimation = 3;          // means of three samples (about 69 Hz)
inline constexpr int kEpochReduced = 2070;     // reduced samples per epoch window
inline constexpr int kEpochSamples = kEpochReduced * kDecimation; // 6210 input samples
inline constexpr double kRate = 207.031;
inline constexpr int kModelByteSize = 17330836; // the graph's length once deciphered
inline constexpr const char kSealedGraphFile[] = "deep_sleep_c_api.dat";

struct BandSpec
{
    const char* name;
    double low;
    double high;
};
inline constexpr std::array<BandSpec, kBands> kBandSpecs{{{"delta", 0.5, 4.0},
                                                          {"theta", 4.0, 8.0},
                                                          {"alpha", 8.0, 11.0},
                                                          {"spindle", 11.0, 16.0},
                                                          {"beta", 16.0, 30.0}}};

struct SleepWeights
{
    int taps = 0;                                  // odd; centred (zero-phase) filters
    std::vector<std::vector<float>> bandTaps;      // per band, time order, at the reduced rate
    // score[stage] = sum over bands of stageWeights[stage][band] * (power of both channels)
    std::array<std::array<float, kBands>, kStages> stageWeights{};
};

SleepWeights sleepWeights();

// The frozen graph: inputs "input" (float [1, n, 1, 2]), "input_implant_position" and
// "input_validation_flag" (int32 [1, 1], no effect), output "Identity" (int64
// [floor(n / 6210)], one stage per epoch window), padded by an unused constant to
// kModelByteSize bytes.
std::string sleepGraph();

// Writes the enciphered graph (network-model key) as folder/deep_sleep_c_api.dat, and with
// plainCopy the graph itself as folder/deep_sleep_c_api.pb. 0, or -1 with error.
int writeSleepModel(const QString& folder, bool plainCopy, QString& error);

// The same computation in plain C++ (tests): stage per epoch window of interleaved samples.
std::vector<int> referenceStages(const std::vector<float>& interleaved);

} // namespace sleepdesign
