#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <string>
#include <vector>

// The designed sleep-staging network that stands in for a trained one. Per 30-s epoch window it
// measures, on both channels, the power of five bands by centred (zero-phase) 4-s band-pass
// filters on means of six samples (about 34.5 Hz): delta 0.5-2 Hz, slow theta 2-4 Hz, theta
// 4-8 Hz, alpha 8-11 Hz, sigma 11-16 Hz; the muscle tone as the power that means of three samples
// do not keep (above about 25 Hz); and each band's strongest 1.3 s. The features are logarithms
// of ratios, so only the shape of the spectrum decides, not the amplitude: each band's share of
// the epoch's power, the muscle tone's share, sigma's strongest 1.3 s against its epoch
// (spindles) and delta's (K-complexes), each floored at a lower bound below which it tells
// nothing more. Each stage has a prototype in that feature space; an epoch's score per stage is
// its weighted closeness to the prototype (linear layers over the logarithms). The scores are
// taken relative to the epoch's best and floored, smoothed over five epochs (so that one
// disturbed epoch cannot outvote its neighbours), and an argmax gives the stage code of each
// epoch: 0 Wake, 1 N1, 2 N2, 3 N3, 4 REM. Each recording is judged against its own noise: the
// lowest muscle tone around each epoch (white noise and hum stay in it through the night) gives
// the white noise each band holds, which is taken off the band's powers before the ratios.
namespace sleepdesign {

inline constexpr int kStages = 5;
inline constexpr int kDecimation = 3;          // means of three samples (about 69 Hz)
inline constexpr int kSlowDecimation = 2;      // and of two of those (about 34.5 Hz)
inline constexpr int kEpochReduced = 2070;     // samples per epoch window at about 69 Hz
inline constexpr int kEpochSlow = kEpochReduced / kSlowDecimation; // 1035 at about 34.5 Hz
inline constexpr int kEpochSamples = kEpochReduced * kDecimation; // 6210 input samples
inline constexpr int kBurstSamples = 45;       // 1.3 s at about 34.5 Hz, 23 per epoch
inline constexpr double kRate = 207.031;
inline constexpr int kModelByteSize = 17330836; // the graph's length once deciphered
inline constexpr const char kSealedGraphFile[] = "deep_sleep_c_api.dat";

struct BandSpec
{
    const char* name;
    double low;
    double high;
};
inline constexpr int kBands = 5;
inline constexpr std::array<BandSpec, kBands> kBandSpecs{{{"delta", 0.5, 2.0},
                                                          {"slowTheta", 2.0, 4.0},
                                                          {"theta", 4.0, 8.0},
                                                          {"alpha", 8.0, 11.0},
                                                          {"sigma", 11.0, 16.0}}};

// Features per epoch: the five bands' shares of the epoch's power, the muscle tone's share,
// sigma's strongest 1.3 s against its epoch, delta's strongest 1.3 s against its epoch, alpha
// against theta.
inline constexpr int kFeatures = 9;

struct SleepWeights
{
    int taps = 0;                              // odd; 4 s at about 34.5 Hz
    std::vector<std::vector<float>> bandTaps;  // per band, time order
    float floorPower = 0.0f;                   // uV^2 added to every power before the logarithm
    // The recording's own noise: the lowest muscle tone of the epochs within noiseEpochs of each
    // (white noise and hum lie there throughout, the tone of sleep is low), capped at noiseCap;
    // what exceeds noiseFree (a clean recording's), times noiseShare[k], is taken off each
    // band's powers (white noise's share in the band against its share in the muscle tone's),
    // keeping at least noiseKeep of each.
    int noiseEpochs = 240;
    float noiseCap = 200.0f;
    float noiseFree = 8.0f;
    float noiseKeep = 0.3f;
    std::array<float, kBands> noiseShare{};
    std::array<std::array<float, kFeatures>, kStages> prototype{};
    std::array<float, kFeatures> weight{};
    std::array<float, kFeatures> lower{};      // features (and prototypes) are floored here
    std::array<float, kFeatures> upper{};      // and capped here
    float scoreFloor = 0.0f;                   // scores below the epoch's best by more are floored
    std::array<float, 5> smoothing{};          // over epochs e-2 .. e+2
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

// The same computation in plain C++ (tests, the design survey): the features of each epoch
// window of interleaved samples before they are floored, and the stage of each.
std::vector<std::array<double, kFeatures>> referenceFeatures(const std::vector<float>& interleaved);
std::vector<int> referenceStages(const std::vector<float>& interleaved);

} // namespace sleepdesign
