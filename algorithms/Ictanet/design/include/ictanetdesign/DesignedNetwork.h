#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// The designed seizure network that stands in for a trained one: the session, at whatever rate
// it comes, resampled to the design's samples per unit; then per unit of the implant's two
// bipolar channels the powers of the rhythm band 2.3-12 Hz (a fixed causal windowed-sinc filter
// of two seconds on means of a few samples; it holds the 3-Hz spike-and-wave's fundamental and
// alpha-range onsets), the broadband, the muscle band (the second difference, mostly above
// 30 Hz) and the slow band below about 1.5 Hz, averaged over the window's newest four units.
// Each recording is judged against its own background: per channel, the powers of the quietest
// stretch of the session (kFloorSeconds) are its background, and the terms weigh what rises
// above it, so that the background's level, 1/f and white noise, hum and muscle tone move no
// threshold. Logistic terms whose product is the probability: the band must carry most of the
// rise (rhythmic activity, not slow artefacts, delta sleep or clipping); it must stay strong,
// as a multiple of its background and in absolute terms (in the sum of both channels, or in the
// one channel where it stands out more against that channel's own background, so that a focal
// seizure is not diluted by the other channel's background), in every unit of the newest
// kSteadySeconds (a seizure's rhythm lasts, the brief rhythmic transients of sleep do not), and
// over kLongSeconds in a session where several bursts begin (the sawtooth trains of REM sleep
// recur, a seizure is one long event; the waxing alpha rhythm, whose first difference is strong,
// begins none; there the band must also be one rhythm over that span, periodic, pure or steady,
// as a chain of overlapping sawtooth trains that start and stop is not), or over kSlowingSeconds
// only where the band's rhythm slows (a short evolving seizure's does, REM sleep's trains' do
// not); any rise of the muscle band must stay a small share of the band's rise (a seizure's rhythm, not
// the strokes of a rhythmic movement with muscle activity on each). Artefact vetoes follow: the
// band must outweigh the slow band's rise (irregular movement deflections hold most of their
// power there, a seizure's rhythm of 2.5 Hz and faster almost none), the band's rhythm must
// carry harmonics or lie above about 3 Hz (its first difference against it: smooth movement
// near 2.5-3 Hz lacks both), and the broadband power must stay within physiological amplitudes.
// A rhythm that stays strong over kRhythmSeconds eases the slow-band and harmonics vetoes (a
// slow spike-and-wave, whose spikes lie mostly above the band, narrowly fails both; movements are
// brief or fail them by far). A building fast onset is a second way to a seizure, before its
// slower rhythm has lasted: the fast band (about 15-27 Hz) risen above its background in every
// unit of the newest kFastSeconds while the muscle band stays quiet.
namespace ictanetdesign {

struct DesignOptions
{
    int samplesPerUnit = 265;    // the implant's 1.28-s data record at 207.03125 Hz
    double timeUnit = 1.28;      // seconds per unit
    int unitsPerWindow = 8;
    int delayUnits = 4;
    // Units per model run: the graph gives one value per window of a session of this many
    // units, at any number of samples per unit ("UnitsPerTFSession" of the module must match).
    int unitsPerSession = 128;
};

// The resampled session's length is bounded so that its sample positions stay exact in float.
inline constexpr int64_t kMaxSessionSamples = int64_t(1) << 24;

// Fixed weights of the network, for the graph and for a reference computation of it.
struct DesignWeights
{
    int decimation = 1;           // the band filter runs on means of this many samples
    std::vector<float> bandTaps;  // causal FIR taps (time order, at the reduced rate), both channels
    float shareScale = 0.01f;     // z1 = shareScale * (band rise - shareRatio * broadband rise)
    float shareRatio = 0.4f;
    // Where the broadband's summed rise stays below calmLevel (uV^2), far below a large
    // movement's, the ratio is lower by calmEasing times sigmoid(broadScale * (calmLevel - rise)):
    // a slow spike-and-wave of 2.5 Hz keeps part of its rise below the band, the more so beside
    // deep sleep's delta; the tail of a large movement still rises well above calmLevel.
    float calmLevel = 10000.0f;
    float calmEasing = 0.1f;
    // z2 = powerScale * (steady band - powerRatio * background band - powerLevel), the steady
    // band the lowest summed band power of the window's newest steadyUnits units.
    float powerScale = 1.0f / 150.0f;
    float powerRatio = 4.5f;
    float powerLevel = 500.0f;    // summed band power of both channels, uV^2
    // Each channel against its own background, over the same span as the sum:
    // powerScale * (lowest - channelRatio * background - channelLevel) of the channel whose band
    // stands out more replaces the summed argument where it is higher.
    float channelRatio = 5.5f;
    float channelLevel = 500.0f;  // one channel's band power, uV^2
    // A channel's background: the lowest mean of this many consecutive units of the session
    // (kFloorSeconds); the steady band: the lowest of this many newest units (kSteadySeconds).
    int floorUnits = 12;
    int steadyUnits = 6;
    // Recurring bursts: a unit bursts where its summed band exceeds burstRatio times the
    // summed background and burstLevel (uV^2); bursts apart by fewer than burstGapUnits units are
    // one. Where more than recurCount begin in the session, the band must stay strong over
    // the window's newest longUnits units: sigmoid(recurScale * (onsets - recurCount)).
    float burstRatio = 3.5f;
    float burstLevel = 350.0f;
    // A burst's rhythm is slower than the alpha range: its band's first difference stays below
    // burstSlopeRatio times the band (the difference's power gain at kBurstTrainHz),
    // sigmoid(burstSlopeScale * (burstSlopeRatio * band - slope)), so that the waxing and waning
    // of an alpha rhythm begins no burst.
    float burstSlopeRatio = 0.675f;
    float burstSlopeScale = 1.0f / 40.0f;
    int burstGapUnits = 4;
    float recurScale = 8.0f;
    float recurCount = 1.5f;
    int longUnits = 8;
    // A chain of REM sleep's trains: where bursts recur, the rhythm is kept where the band over
    // the long span (both channels) is one rhythm: periodic, the highest of its autocorrelations
    // at chainShortLag to chainLongLag reduced samples (a cycle of kBurstTrainHz to kBandLowHz)
    // against its power, sigmoid(chainPeriodicScale * (correlation - chainPeriodic)); or pure,
    // sigmoid(chainSpreadScale * (1 + chainSpread - m0 m4 / m2^2)) of the powers of the band and
    // its first and second differences; or steady, sigmoid(chainScale * (chainSteadyRatio -
    // highest / lowest unit)). The kept share: 1 - recur (1 - any of them).
    int chainShortLag = 6;
    int chainLongLag = 18;
    float chainPeriodic = 0.75f;
    float chainPeriodicScale = 20.0f;
    float chainSpread = 0.4f;
    float chainSpreadScale = 20.0f;
    float chainSteadyRatio = 1.8f;
    float chainScale = 4.0f;
    // A rhythm whose summed band stays above the power term's threshold over the window's newest
    // rhythmUnits units (kRhythmSeconds), sigmoid(powerScale * (lowest - powerRatio * background
    // - powerLevel)), adds rhythmMargin times that to the slow-band and harmonics vetoes'
    // arguments.
    int rhythmUnits = 8;
    float rhythmMargin = 10.0f;
    // A slowing rhythm: where, over the newest slowingUnits units, the first two units' ratio of
    // the band's first difference to the band exceeds slowingRatio times the last two units'
    // (as products of their sums, sigmoid(slowingScale * (early slope * late band -
    // slowingRatio * late slope * early band))), the slow band's rise stays below
    // slowingSlowRatio times the band in each of those units (sigmoid(slowScale * ...)), and the
    // last two units' rhythm keeps its harmonics (their slope above slowingLateRatio times their
    // band, sigmoid(slopeScale * ...)), the band need stay strong over these units only: a short
    // seizure's evolving rhythm slows, REM sleep's trains do not, and a large movement whose
    // component near 2.5 Hz outgrows the alpha rhythm ends in a pure slow sine.
    int slowingUnits = 5;
    float slowingRatio = 1.3f;
    float slowingScale = 1.0f / 200000.0f;
    float slowingSlowRatio = 0.35f;
    float slowingLateRatio = 0.2f;
    // A unit of a channel is flat where its broadband power lies well below flatLevel (uV^2):
    // sigmoid(flatSteepness * (1 - broadband / flatLevel)).
    float flatLevel = 1.0f;
    float flatSteepness = 10.0f;
    std::vector<float> highTaps;  // high-pass taps (time order, at the design's rate, symmetric)
    // z3 = vetoScale * (vetoRatio * band rise - muscle rise + toneTolerance * background muscle)
    float vetoScale = 0.2f;
    float vetoRatio = 0.01f;
    float toneTolerance = 0.15f;
    int recentUnits = 4;          // the powers are means over the window's newest units
    // Artefact vetoes. The slow band: means of a whole unit's fifth (about 3.9 Hz), then a causal
    // low-pass of four seconds below about 1.5 Hz: irregular movement and other slow deflections
    // hold most of their power there, a seizure's rhythm (2.5 Hz and faster) almost none.
    int slowDecimation = 1;       // the slow band's samples are means of this many input samples
    std::vector<float> slowTaps;  // causal FIR taps (time order, at the slow rate)
    float slowScale = 0.01f;      // z4 = slowScale * (slowRatio * band - slow band rise)
    float slowRatio = 0.35f;
    // Rhythm with harmonics: the power of the band's first difference (at the reduced rate)
    // against the band's, z6 = slopeScale * (slope - slopeRatio * band). A seizure's rhythm
    // carries harmonics or lies above 3 Hz; a smooth slow deflection near 2.5-3 Hz does neither.
    // slopeRatio: the first difference's power gain at kSlopeHz at the band's reduced rate.
    float slopeScale = 0.05f;
    float slopeRatio = 0.14f;
    // Deflections beyond physiological amplitude: z5 = broadScale * (broadLevel - broadband).
    float broadScale = 1.0f / 10000.0f;
    float broadLevel = 60000.0f; // summed broadband power of both channels, uV^2
    // A building fast onset. The fast band: the band filter's reduced samples above kFastLowHz
    // (a causal windowed-sinc high-pass of kFastFilterSeconds); at the implant's rate the means of
    // five samples fold 21-27 Hz into it beside 14.5-20.7 Hz, the alpha rhythm stays out. Per unit
    // the fast band of both channels summed, less fastMuscleRatio times each channel's rise of
    // the muscle band above its background (a fall counts as none), must stay above fastRatio
    // times the fast band's background plus fastLevel (uV^2) in every unit of the window's newest
    // fastUnits units (kFastSeconds): sigmoid(fastScale * (lowest - fastRatio * background -
    // fastLevel)). Muscle and movement artefacts are broadband and raise the muscle band beyond
    // that; a fast onset's rhythm raises the fast band alone. Its probability joins the rhythm's
    // as either of two (p + q - p q), under the broadband veto.
    std::vector<float> fastTaps; // causal FIR taps (time order, at the band's reduced rate)
    int fastUnits = 3;
    float fastScale = 1.0f / 15.0f;
    float fastRatio = 4.0f;
    float fastLevel = 60.0f;
    float fastMuscleRatio = 3.0f;
};

// The rhythm band and the band filter's length.
inline constexpr double kBandLowHz = 2.3;
inline constexpr double kBandHighHz = 12.0;
inline constexpr double kBandFilterSeconds = 2.0;
// The slow band of the artefact veto and its filter's length.
inline constexpr double kSlowHighHz = 1.5;
inline constexpr double kSlowFilterSeconds = 4.0;
// The background's stretch, the steady band's span and the rhythm whose first difference the
// band's must exceed (a pure rhythm below it carries too little of its own harmonics).
inline constexpr double kFloorSeconds = 12.0;
inline constexpr double kSteadySeconds = 6.0;
// The span over which the band must stay strong where bursts recur in the session.
inline constexpr double kLongSeconds = 8.0;
inline constexpr double kSlopeHz = 3.12;
// The span over which a rhythm eases the slow-band and harmonics vetoes.
inline constexpr double kRhythmSeconds = 10.0;
// The span over which a slowing rhythm must stay strong.
inline constexpr double kSlowingSeconds = 5.0;
// The fastest rhythm of a recurring burst: the sawtooth trains of REM sleep are slower, the
// alpha rhythm faster.
inline constexpr double kBurstTrainHz = 7.0;
// The fast band's lower edge, its filter's length and the span over which it must stay strong.
inline constexpr double kFastLowHz = 14.5;
inline constexpr double kFastFilterSeconds = 0.75;
inline constexpr double kFastSeconds = 3.84;
// What a flat unit adds to its channel's powers for the floors (uV^2).
inline constexpr float kFlatPenalty = 1.0e6f;
// A window's value is that of its newest units: a seizure is marked sooner after its onset and
// its marker ends sooner after it.
inline constexpr int kRecentUnits = 4;

DesignWeights designWeights(const DesignOptions& options);

// The frozen graph: inputs "input1" (float [1, samples, 1, 2]: a session of unitsPerSession
// units of any number of samples), "input_samples_unit1" (int32 [1, 1]) and
// "input_seconds_unit1" (float [1, 1]), output "Identity" (float [unitsPerSession -
// unitsPerWindow + 1], one value per window).
std::string designedGraph(const DesignOptions& options);

// The model parameter file (montage over the implant's electrodes KX_P, KX_C, KX_D).
QByteArray modelParameterJson(const DesignOptions& options);

// File names in the resource folder.
inline constexpr const char kGraphFile[] = "Ictanet_designed.pb";
inline constexpr const char kSealedGraphFile[] = "Ictanet_designed.dat";
inline constexpr const char kParameterFile[] = "Ictanet_designed.json";

// Writes the three files into folder (the ".dat" form with the network-model key); byteSize
// receives the graph's length (the "ModelByteSize" of the ".dat" form). 0, or -1 with error.
int writeDesignedModel(const QString& folder, const DesignOptions& options, int& byteSize, QString& error);

} // namespace ictanetdesign
