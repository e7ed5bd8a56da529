#include <sleepdesign/SleepNetwork.h>

#include <calccommon/NetworkModelCipher.h>
#include <tfgraph/GraphBuilder.h>

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>

namespace sleepdesign {

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr int kPowers = 11; // the five bands, the muscle tone, the bands' strongest 1.3 s
// Above any muscle tone the noise estimate takes (uV^2): the tone's running lowest is taken as
// the running highest of this less the tone.
constexpr float kNoiseBias = 10000.0f;
// A flat epoch (no tone at all: the zeros before a recording, in a gap, after its end) is no
// noise floor: sigmoid(kFlatSteepness * (1 - tone / kFlatTone)) times kFlatPenalty is taken off
// it for the running highest.
constexpr float kFlatTone = 0.5f;
constexpr float kFlatSteepness = 10.0f;
constexpr float kFlatPenalty = 1.0e6f;

double flatness(double tone)
{
    return 1.0 / (1.0 + std::exp(-kFlatSteepness * (1.0 - tone / kFlatTone)));
}

double hamming(int k, int taps) { return 0.54 - 0.46 * std::cos(2.0 * kPi * k / (taps - 1)); }

// Feature k = log(powers[kPlus[k]]) - log(powers[kMinus[k]]) (index kPowers: the bands' sum),
// floored at the prototypes' lower bound: below it a feature tells nothing more (an epoch without
// any muscle tone is not less awake than one with a little).
// Capped at the upper bound: beyond it a feature tells nothing more either (alpha far above
// theta is not more awake than alpha well above it).
constexpr int kPlus[kFeatures] = {0, 1, 2, 3, 4, 5, 10, 6, 3};
constexpr int kMinus[kFeatures] = {kPowers, kPowers, kPowers, kPowers, kPowers, kPowers, 4, 0, 2};

// The features as a linear layer over the logarithms of the 11 powers and of the five bands'
// sum; the prototypes' weighted closeness as a second one over the floored features: score =
// sum over features of weight * (2 * prototype * feature - prototype^2), the features' common
// square dropping out of the argmax.
struct Layers
{
    std::vector<float> features; // (kPowers + 1) x kFeatures, row-major
    std::vector<float> lift;     // kFeatures: minus the lower bounds
    std::vector<float> span;     // kFeatures: upper less lower bounds
    std::vector<float> scores;   // kFeatures x kStages, over feature - lower bound
    std::vector<float> bias;     // kStages
};

Layers layers(const SleepWeights& w)
{
    Layers l;
    l.features.assign(static_cast<size_t>(kPowers + 1) * kFeatures, 0.0f);
    for (int k = 0; k < kFeatures; ++k) {
        l.features[static_cast<size_t>(kPlus[k]) * kFeatures + k] += 1.0f;
        l.features[static_cast<size_t>(kMinus[k]) * kFeatures + k] -= 1.0f;
        l.lift.push_back(-w.lower[static_cast<size_t>(k)]);
        l.span.push_back(w.upper[static_cast<size_t>(k)] - w.lower[static_cast<size_t>(k)]);
    }
    std::vector<double> scores(static_cast<size_t>(kFeatures) * kStages, 0.0), bias(kStages, 0.0);
    for (int s = 0; s < kStages; ++s)
        for (int k = 0; k < kFeatures; ++k) {
            const double low = w.lower[static_cast<size_t>(k)];
            const double p = std::clamp<double>(w.prototype[static_cast<size_t>(s)][static_cast<size_t>(k)], low,
                                                w.upper[static_cast<size_t>(k)]);
            const double weight = w.weight[static_cast<size_t>(k)];
            scores[static_cast<size_t>(k) * kStages + s] = 2.0 * weight * p;
            bias[static_cast<size_t>(s)] += weight * (2.0 * p * low - p * p);
        }
    l.scores.assign(scores.begin(), scores.end());
    l.bias.assign(bias.begin(), bias.end());
    return l;
}

std::vector<double> means(const std::vector<double>& x, int group)
{
    std::vector<double> out(x.size() / static_cast<size_t>(group));
    for (size_t i = 0; i < out.size(); ++i) {
        double sum = 0.0;
        for (int k = 0; k < group; ++k)
            sum += x[i * static_cast<size_t>(group) + static_cast<size_t>(k)];
        out[i] = sum / group;
    }
    return out;
}

std::vector<double> filtered(const std::vector<double>& x, const std::vector<float>& taps)
{
    const int64_t half = static_cast<int64_t>(taps.size() / 2), n = static_cast<int64_t>(x.size());
    std::vector<double> out(x.size(), 0.0);
    for (int64_t i = 0; i < n; ++i) {
        double y = 0.0;
        for (size_t k = 0; k < taps.size(); ++k) {
            const int64_t src = i + static_cast<int64_t>(k) - half;
            if (src >= 0 && src < n)
                y += taps[k] * x[static_cast<size_t>(src)];
        }
        out[static_cast<size_t>(i)] = y;
    }
    return out;
}

std::vector<double> squared(std::vector<double> x)
{
    for (double& v : x)
        v *= v;
    return x;
}

double mean(const std::vector<double>& x, int64_t from, int64_t count)
{
    double sum = 0.0;
    for (int64_t i = from; i < from + count; ++i)
        sum += x[static_cast<size_t>(i)];
    return sum / static_cast<double>(count);
}

// The strongest 1.3 s of the epoch (mean power of each).
double strongest(const std::vector<double>& x, int64_t from)
{
    double best = 0.0;
    for (int k = 0; k < kEpochSlow / kBurstSamples; ++k)
        best = std::max(best, mean(x, from + k * kBurstSamples, kBurstSamples));
    return best;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::vector<float> bandPass(double low, double high, double rate, int taps)
{
    const int mid = taps / 2;
    std::vector<float> out(static_cast<size_t>(taps));
    for (int k = 0; k < taps; ++k) {
        const int n = k - mid;
        const double lo = low / rate, hi = high / rate;
        const double ideal = n == 0 ? 2.0 * (hi - lo) : (std::sin(2.0 * kPi * hi * n) - std::sin(2.0 * kPi * lo * n)) / (kPi * n);
        out[static_cast<size_t>(k)] = static_cast<float>(ideal * hamming(k, taps));
    }
    return out;
}

void floatOp(tfgraph::GraphBuilder& b, const std::string& name, const std::string& type, const std::vector<std::string>& inputs)
{
    b.op(name, type, inputs);
    b.attrType(name, "T", TF_FLOAT);
}

void reshape(tfgraph::GraphBuilder& b, const std::string& name, const std::string& input, const std::vector<int32_t>& shape)
{
    b.constInt32(name + "/shape", {static_cast<int64_t>(shape.size())}, shape);
    b.op(name, "Reshape", {input, name + "/shape"});
    b.attrType(name, "T", TF_FLOAT);
    b.attrType(name, "Tshape", TF_INT32);
}

void padTime(tfgraph::GraphBuilder& b, const std::string& name, const std::string& input, int before, int after)
{
    b.constInt32(name + "/paddings", {4, 2}, {0, 0, before, after, 0, 0, 0, 0});
    b.op(name, "Pad", {input, name + "/paddings"});
    b.attrType(name, "T", TF_FLOAT);
    b.attrType(name, "Tpaddings", TF_INT32);
}

// A bank of centred filters over the plane (1, time, 2 channels, 1): (1, time, 2, bands).
void filterBank(tfgraph::GraphBuilder& b, const std::string& name, const std::string& plane,
                const std::vector<std::vector<float>>& bank)
{
    const int taps = static_cast<int>(bank.front().size()), bands = static_cast<int>(bank.size());
    padTime(b, name + "/padded", plane, taps / 2, taps / 2);
    std::vector<float> filter(static_cast<size_t>(taps) * bands);
    for (int k = 0; k < taps; ++k)
        for (int band = 0; band < bands; ++band)
            filter[static_cast<size_t>(k) * bands + band] = bank[static_cast<size_t>(band)][static_cast<size_t>(k)];
    b.constFloat(name + "/taps", {taps, 1, 1, bands}, filter);
    b.conv2d(name + "/filtered", name + "/padded", name + "/taps", 1, 1);
    floatOp(b, name + "/square", "Mul", {name + "/filtered", name + "/filtered"});
}

// Mean over the two channels: (1, epochs, 2, k) to (1, epochs, 1, k).
std::string bothChannels(tfgraph::GraphBuilder& b, const std::string& name, const std::string& input)
{
    b.pool(name, "AvgPool", input, 1, 2, 1, 2);
    return name;
}

// The graph without padding, and the padding node appended with `padFloats` values under a
// name of `nameExtra` more characters.
std::string buildGraph(int64_t padFloats, int nameExtra)
{
    const SleepWeights w = sleepWeights();
    tfgraph::GraphBuilder b;
    b.placeholder("input", TF_FLOAT, {1, -1, 1, 2});
    b.placeholder("input_implant_position", TF_INT32, {1, 1});
    b.placeholder("input_validation_flag", TF_INT32, {1, 1});

    // The two channels side by side in one plane: one filter bank serves both.
    reshape(b, "plane", "input", {1, -1, 2, 1});
    // Muscle tone: the epoch's power less that of its means of three samples.
    floatOp(b, "muscle/square", "Mul", {"plane", "plane"});
    b.pool("muscle/full", "AvgPool", "muscle/square", kEpochSamples, 1, kEpochSamples, 1);
    b.pool("reduced", "AvgPool", "plane", kDecimation, 1, kDecimation, 1);
    floatOp(b, "muscle/reducedSquare", "Mul", {"reduced", "reduced"});
    b.pool("muscle/kept", "AvgPool", "muscle/reducedSquare", kEpochReduced, 1, kEpochReduced, 1);
    floatOp(b, "muscle/epoch", "Sub", {"muscle/full", "muscle/kept"});
    bothChannels(b, "muscle/both", "muscle/epoch");
    // The five bands at about 34.5 Hz: each epoch's mean power and its strongest 1.3 s.
    b.pool("slow", "AvgPool", "reduced", kSlowDecimation, 1, kSlowDecimation, 1);
    filterBank(b, "bands", "slow", w.bandTaps);
    b.pool("bands/epoch", "AvgPool", "bands/square", kEpochSlow, 1, kEpochSlow, 1);
    bothChannels(b, "bands/both", "bands/epoch");
    b.pool("bands/bursts", "AvgPool", "bands/square", kBurstSamples, 1, kBurstSamples, 1);
    b.pool("bands/strongest", "MaxPool", "bands/bursts", kEpochSlow / kBurstSamples, 1, kEpochSlow / kBurstSamples, 1);
    bothChannels(b, "bands/strongestBoth", "bands/strongest");

    // Powers (1, epochs, 1, 11): the five bands, the muscle tone, the bands' strongest 1.3 s; then
    // their logarithms beside the logarithm of the five bands' sum.
    b.constInt32("powers/axis", {}, {3});
    b.op("powers/joined", "ConcatV2", {"bands/both", "muscle/both", "bands/strongestBoth", "powers/axis"});
    b.attrType("powers/joined", "T", TF_FLOAT);
    b.attrInt("powers/joined", "N", 3);
    b.attrType("powers/joined", "Tidx", TF_INT32);
    // The recording's noise: kNoiseBias less the muscle tone, its running highest over the epochs
    // within noiseEpochs (the zeros padded at the ends lie below it), capped; white noise's share
    // of it off each band's powers.
    std::vector<float> tone(kPowers, 0.0f);
    tone[kBands] = -1.0f;
    b.constFloat("noise/tone_w", {1, 1, kPowers, 1}, tone);
    b.conv2d("noise/toneLess", "powers/joined", "noise/tone_w", 1, 1);
    b.constFloat("noise/bias", {1}, {kNoiseBias});
    floatOp(b, "noise/unflat", "BiasAdd", {"noise/toneLess", "noise/bias"});
    b.attrString("noise/unflat", "data_format", "NHWC");
    std::vector<float> flatTone(kPowers, 0.0f);
    flatTone[kBands] = -kFlatSteepness / kFlatTone;
    b.constFloat("noise/flat_w", {1, 1, kPowers, 1}, flatTone);
    b.conv2d("noise/flat_lin", "powers/joined", "noise/flat_w", 1, 1);
    b.constFloat("noise/flat_b", {1}, {kFlatSteepness});
    floatOp(b, "noise/flat_z", "BiasAdd", {"noise/flat_lin", "noise/flat_b"});
    b.attrString("noise/flat_z", "data_format", "NHWC");
    b.op("noise/flat", "Sigmoid", {"noise/flat_z"});
    b.attrType("noise/flat", "T", TF_FLOAT);
    b.constFloat("noise/penalty", {}, {-kFlatPenalty});
    floatOp(b, "noise/penalised", "Mul", {"noise/flat", "noise/penalty"});
    floatOp(b, "noise/below", "AddV2", {"noise/unflat", "noise/penalised"});
    padTime(b, "noise/padded", "noise/below", w.noiseEpochs, w.noiseEpochs);
    b.pool("noise/highest", "MaxPool", "noise/padded", 2 * w.noiseEpochs + 1, 1, 1, 1);
    std::vector<float> share(kPowers, 0.0f);
    for (int k = 0; k < kBands; ++k)
        share[static_cast<size_t>(k)] = share[static_cast<size_t>(kBands + 1 + k)] = w.noiseShare[static_cast<size_t>(k)];
    // The noise beyond what a clean recording holds: relu(min(bias - highest, cap) - free)
    // = relu(cap - free - relu(highest - bias + cap)); minus its share of each power.
    b.constFloat("noise/lift", {1}, {w.noiseCap - kNoiseBias});
    floatOp(b, "noise/lifted", "BiasAdd", {"noise/highest", "noise/lift"});
    b.attrString("noise/lifted", "data_format", "NHWC");
    floatOp(b, "noise/over", "Relu", {"noise/lifted"});
    b.constFloat("noise/negate_w", {1, 1, 1, 1}, {-1.0f});
    b.conv2d("noise/under", "noise/over", "noise/negate_w", 1, 1);
    b.constFloat("noise/room", {1}, {w.noiseCap - w.noiseFree});
    floatOp(b, "noise/excess_z", "BiasAdd", {"noise/under", "noise/room"});
    b.attrString("noise/excess_z", "data_format", "NHWC");
    floatOp(b, "noise/excess", "Relu", {"noise/excess_z"});
    for (float& v : share)
        v = -v;
    b.constFloat("noise/share_w", {1, 1, 1, kPowers}, share);
    b.conv2d("noise/taken", "noise/excess", "noise/share_w", 1, 1);
    // At least noiseKeep of each power stays: max(power - noise, keep * power).
    b.constFloat("noise/reducible_share", {}, {1.0f - w.noiseKeep});
    floatOp(b, "noise/reducible", "Mul", {"powers/joined", "noise/reducible_share"});
    floatOp(b, "noise/reduced", "AddV2", {"noise/reducible", "noise/taken"});
    floatOp(b, "noise/over_kept", "Relu", {"noise/reduced"});
    b.constFloat("noise/keep", {}, {w.noiseKeep});
    floatOp(b, "noise/kept", "Mul", {"powers/joined", "noise/keep"});
    floatOp(b, "noise/clean", "AddV2", {"noise/kept", "noise/over_kept"});
    b.constFloat("powers/floor", {}, {w.floorPower});
    floatOp(b, "powers/floored", "AddV2", {"noise/clean", "powers/floor"});
    std::vector<float> sum(kPowers, 0.0f);
    for (int k = 0; k < kBands; ++k)
        sum[static_cast<size_t>(k)] = 1.0f;
    b.constFloat("powers/sumWeights", {1, 1, kPowers, 1}, sum);
    b.conv2d("powers/sum", "powers/floored", "powers/sumWeights", 1, 1);
    floatOp(b, "logs/powers", "Log", {"powers/floored"});
    floatOp(b, "logs/sum", "Log", {"powers/sum"});
    b.op("logs/all", "ConcatV2", {"logs/powers", "logs/sum", "powers/axis"});
    b.attrType("logs/all", "T", TF_FLOAT);
    b.attrInt("logs/all", "N", 2);
    b.attrType("logs/all", "Tidx", TF_INT32);

    // Features, floored at their lower bounds; scores: each stage's weighted closeness to its
    // prototype.
    const Layers l = layers(w);
    b.constFloat("features/w", {1, 1, kPowers + 1, kFeatures}, l.features);
    b.conv2d("features/raw", "logs/all", "features/w", 1, 1);
    b.constFloat("features/lift", {kFeatures}, l.lift);
    floatOp(b, "features/lifted", "BiasAdd", {"features/raw", "features/lift"});
    b.attrString("features/lifted", "data_format", "NHWC");
    floatOp(b, "features/floored", "Relu", {"features/lifted"});
    // Capped: min(x, span) = span - relu(span - x), so the scores weigh relu(span - x) with the
    // opposite sign, their bias taking the span's share.
    std::vector<float> negate(static_cast<size_t>(kFeatures) * kFeatures, 0.0f);
    for (int k = 0; k < kFeatures; ++k)
        negate[static_cast<size_t>(k) * kFeatures + k] = -1.0f;
    b.constFloat("features/negate", {1, 1, kFeatures, kFeatures}, negate);
    b.conv2d("features/negated", "features/floored", "features/negate", 1, 1);
    b.constFloat("features/span", {kFeatures}, l.span);
    floatOp(b, "features/room", "BiasAdd", {"features/negated", "features/span"});
    b.attrString("features/room", "data_format", "NHWC");
    floatOp(b, "features/below", "Relu", {"features/room"});
    std::vector<float> belowScores(l.scores.size());
    std::vector<float> belowBias(l.bias);
    for (int k = 0; k < kFeatures; ++k)
        for (int s = 0; s < kStages; ++s) {
            const float weight = l.scores[static_cast<size_t>(k) * kStages + s];
            belowScores[static_cast<size_t>(k) * kStages + s] = -weight;
            belowBias[static_cast<size_t>(s)] += weight * l.span[static_cast<size_t>(k)];
        }
    b.constFloat("stages/w", {1, 1, kFeatures, kStages}, belowScores);
    b.constFloat("stages/b", {kStages}, belowBias);
    b.conv2d("stages/lin", "features/below", "stages/w", 1, 1);
    floatOp(b, "stages/score", "BiasAdd", {"stages/lin", "stages/b"});
    b.attrString("stages/score", "data_format", "NHWC");
    // Relative to the epoch's best and floored: (1, epochs, 1, 5) in [0, scoreFloor].
    reshape(b, "stages/row", "stages/score", {1, -1, kStages, 1});
    b.pool("stages/bestOne", "MaxPool", "stages/row", 1, kStages, 1, kStages);
    b.constFloat("stages/spread", {1, 1, 1, kStages}, std::vector<float>(kStages, 1.0f));
    b.conv2d("stages/best", "stages/bestOne", "stages/spread", 1, 1);
    floatOp(b, "stages/relative", "Sub", {"stages/score", "stages/best"});
    b.constFloat("stages/floor", {}, {w.scoreFloor});
    floatOp(b, "stages/lifted", "AddV2", {"stages/relative", "stages/floor"});
    floatOp(b, "stages/floored", "Relu", {"stages/lifted"});
    // Smoothed over five epochs.
    padTime(b, "stages/padded", "stages/floored", 2, 2);
    std::vector<float> smooth(static_cast<size_t>(5) * kStages * kStages, 0.0f);
    for (int k = 0; k < 5; ++k)
        for (int s = 0; s < kStages; ++s)
            smooth[(static_cast<size_t>(k) * kStages + s) * kStages + s] = w.smoothing[static_cast<size_t>(k)];
    b.constFloat("stages/smoothing", {5, 1, kStages, kStages}, smooth);
    b.conv2d("stages/smoothed", "stages/padded", "stages/smoothing", 1, 1);
    reshape(b, "stages/rows", "stages/smoothed", {-1, kStages});
    b.constInt32("stages/axis", {}, {1});
    b.op("stages/argmax", "ArgMax", {"stages/rows", "stages/axis"});
    b.attrType("stages/argmax", "T", TF_FLOAT);
    b.attrType("stages/argmax", "Tidx", TF_INT32);
    b.attrType("stages/argmax", "output_type", TF_INT64);
    b.op("Identity", "Identity", {"stages/argmax"});
    b.attrType("Identity", "T", TF_INT64);

    if (padFloats > 0) {
        const std::string name = "unused/padding" + std::string(static_cast<size_t>(nameExtra), 'x');
        b.constFloat(name, {padFloats}, std::vector<float>(static_cast<size_t>(padFloats), 0.0f));
    }
    return b.serialize();
}

} // namespace

SleepWeights sleepWeights()
{
    SleepWeights w;
    const double rate = kRate / (kDecimation * kSlowDecimation);
    w.taps = 2 * static_cast<int>(std::lround(2.0 * rate)) + 1; // four seconds
    for (const BandSpec& band : kBandSpecs)
        w.bandTaps.push_back(bandPass(band.low, band.high, rate, w.taps));
    w.floorPower = 0.025f;
    // White noise through the means of six samples and each band filter, against its power lost
    // by the means of three samples.
    w.noiseShare = {{0.0141f, 0.0196f, 0.0413f, 0.0303f, 0.0525f}};
    // Prototypes, as natural logarithms: the shares of delta, slow theta, theta, alpha and sigma
    // in the epoch's power and of the muscle tone beside them, sigma's strongest 1.3 s against its
    // epoch (spindles), delta's strongest 1.3 s against its epoch (K-complexes), alpha against
    // theta. Read off by tools/fit_sleep_prototypes.py from the features of the robustness
    // sweep's design corners (tools/SleepDesignSurvey): each stage's medians, then the weights and
    // prototypes searched for the best worst corner. Only the shapes of the spectrum decide: awake
    // by alpha's share well above theta's whatever the muscle tone (weighed little: it ranges
    // from 1 to 20 uV between recordings), N1 by theta over fading alpha, N2 by spindles and
    // K-complexes, N3 by the delta share, REM by theta without spindles.
    //                delta  slowTh theta  alpha  sigma  muscle spindle kcompl a/theta
    w.prototype[0] = {{-1.08f, -2.09f, -2.53f, -2.24f, -3.13f, -1.31f, 0.64f, 0.99f, 0.79f}}; // Wake
    w.prototype[1] = {{0.23f, -2.78f, -0.96f, -3.39f, -3.46f, -1.71f, 0.64f, 1.06f, -1.98f}}; // N1
    w.prototype[2] = {{-0.96f, -2.08f, -2.30f, -4.17f, -3.35f, -2.34f, 1.78f, 1.25f, -1.86f}}; // N2
    w.prototype[3] = {{-0.58f, -1.70f, -5.34f, -6.60f, -6.28f, -4.51f, 0.71f, 0.84f, -1.54f}}; // N3
    w.prototype[4] = {{-0.90f, -1.38f, -0.89f, -2.77f, -3.14f, -1.67f, 0.61f, 1.57f, -2.05f}}; // REM
    w.weight = {{1.960f, 0.384f, 0.637f, 0.247f, 0.186f, 0.041f, 1.417f, 1.246f, 0.000f}};
    w.lower = {{-6.0f, -6.0f, -6.0f, -6.0f, -6.0f, -5.5f, 0.0f, 0.0f, -4.0f}};
    w.upper = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.11f, 6.0f, 6.0f, 0.79f}};
    w.scoreFloor = 6.0f;
    w.smoothing = {{0.15f, 0.2f, 0.3f, 0.2f, 0.15f}};
    return w;
}

std::string sleepGraph()
{
    // The padding's length is found by steps of four bytes, the last bytes by its name.
    int64_t floats = std::max<int64_t>(1, (kModelByteSize - static_cast<int64_t>(buildGraph(1, 0).size())) / 4);
    for (int round = 0; round < 16; ++round) {
        const int64_t size = static_cast<int64_t>(buildGraph(floats, 0).size());
        const int64_t rest = kModelByteSize - size;
        if (rest >= 0 && rest < 8) {
            for (int extra = 0; extra < 12; ++extra) {
                std::string graph = buildGraph(floats, extra);
                if (static_cast<int64_t>(graph.size()) == kModelByteSize)
                    return graph;
            }
            --floats;
            continue;
        }
        floats += rest / 4 - (rest < 0 ? 1 : 0);
    }
    return std::string();
}

int writeSleepModel(const QString& folder, bool plainCopy, QString& error)
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
        return -1;
    }
    const std::string graph = sleepGraph();
    if (static_cast<int64_t>(graph.size()) != kModelByteSize) {
        error = QStringLiteral("the graph could not be padded to %1 bytes").arg(kModelByteSize);
        return -1;
    }
    const QByteArray bytes(graph.data(), static_cast<int>(graph.size()));
    const QByteArray sealed = encipherNetworkModel(bytes, networkModelKey());
    if (sealed.isEmpty()) {
        error = QStringLiteral("the network-model key is not usable");
        return -1;
    }
    const QDir dir(folder);
    if (!writeFile(dir.filePath(QLatin1String(kSealedGraphFile)), sealed, error))
        return -1;
    if (plainCopy && !writeFile(dir.filePath(QStringLiteral("deep_sleep_c_api.pb")), bytes, error))
        return -1;
    return 0;
}

std::vector<std::array<double, kFeatures>> referenceFeatures(const std::vector<float>& interleaved)
{
    const SleepWeights w = sleepWeights();
    const int64_t n = static_cast<int64_t>(interleaved.size() / 2);
    const int64_t epochs = n / kEpochSamples;
    std::vector<std::array<double, kPowers>> powers(static_cast<size_t>(epochs));
    for (auto& p : powers)
        p.fill(0.0);
    for (int c = 0; c < 2; ++c) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * 2 + c)];
        const std::vector<double> reduced = means(x, kDecimation), slow = means(reduced, kSlowDecimation);
        const std::vector<double> full = squared(x), kept = squared(reduced);
        for (int64_t e = 0; e < epochs; ++e)
            powers[static_cast<size_t>(e)][kBands] +=
                0.5 * (mean(full, e * kEpochSamples, kEpochSamples) - mean(kept, e * kEpochReduced, kEpochReduced));
        for (int band = 0; band < kBands; ++band) {
            const std::vector<double> s = squared(filtered(slow, w.bandTaps[static_cast<size_t>(band)]));
            for (int64_t e = 0; e < epochs; ++e) {
                auto& p = powers[static_cast<size_t>(e)];
                p[static_cast<size_t>(band)] += 0.5 * mean(s, e * kEpochSlow, kEpochSlow);
                p[static_cast<size_t>(kBands + 1 + band)] += 0.5 * strongest(s, e * kEpochSlow);
            }
        }
    }
    std::vector<std::array<double, kFeatures>> features(static_cast<size_t>(epochs));
    for (int64_t e = 0; e < epochs; ++e) {
        // The recording's noise around the epoch (the padded ends count as no tone above the bias,
        // flat epochs as none).
        double highest = -1e300;
        for (int64_t j = e - w.noiseEpochs; j <= e + w.noiseEpochs; ++j)
            if (j < 0 || j >= epochs)
                highest = std::max(highest, 0.0);
            else {
                const double tone = powers[static_cast<size_t>(j)][kBands];
                highest = std::max(highest, kNoiseBias - tone - kFlatPenalty * flatness(tone));
            }
        const double noise = std::max(0.0, std::min<double>(kNoiseBias - highest, w.noiseCap) - w.noiseFree);
        std::array<double, kPowers + 1> logs{};
        double sum = 0.0;
        for (int k = 0; k < kPowers; ++k) {
            const double share = k < kBands ? w.noiseShare[static_cast<size_t>(k)]
                                 : k > kBands ? w.noiseShare[static_cast<size_t>(k - kBands - 1)] : 0.0;
            const double raw = powers[static_cast<size_t>(e)][static_cast<size_t>(k)];
            const double p = std::max(raw - share * noise, w.noiseKeep * raw) + w.floorPower;
            logs[static_cast<size_t>(k)] = std::log(p);
            if (k < kBands)
                sum += p;
        }
        logs[kPowers] = std::log(sum);
        for (int k = 0; k < kFeatures; ++k)
            features[static_cast<size_t>(e)][static_cast<size_t>(k)] =
                logs[static_cast<size_t>(kPlus[k])] - logs[static_cast<size_t>(kMinus[k])];
    }
    return features;
}

std::vector<int> referenceStages(const std::vector<float>& interleaved)
{
    const SleepWeights w = sleepWeights();
    const std::vector<std::array<double, kFeatures>> features = referenceFeatures(interleaved);
    const int64_t epochs = static_cast<int64_t>(features.size());
    const Layers l = layers(w);
    std::vector<std::array<double, kStages>> floored(static_cast<size_t>(epochs));
    for (int64_t e = 0; e < epochs; ++e) {
        std::array<double, kStages> score{};
        for (int s = 0; s < kStages; ++s)
            score[static_cast<size_t>(s)] = l.bias[static_cast<size_t>(s)];
        for (int k = 0; k < kFeatures; ++k) {
            const double lifted = features[static_cast<size_t>(e)][static_cast<size_t>(k)] + l.lift[static_cast<size_t>(k)];
            for (int s = 0; s < kStages; ++s)
                score[static_cast<size_t>(s)] += l.scores[static_cast<size_t>(k) * kStages + s]
                                                 * std::min<double>(std::max(0.0, lifted), l.span[static_cast<size_t>(k)]);
        }
        const double best = *std::max_element(score.begin(), score.end());
        for (int s = 0; s < kStages; ++s)
            floored[static_cast<size_t>(e)][static_cast<size_t>(s)] = std::max(0.0, score[static_cast<size_t>(s)] - best + w.scoreFloor);
    }
    std::vector<int> stages(static_cast<size_t>(epochs), 0);
    for (int64_t e = 0; e < epochs; ++e) {
        std::array<double, kStages> smooth{};
        for (int k = 0; k < 5; ++k) {
            const int64_t j = e + k - 2;
            if (j >= 0 && j < epochs)
                for (int s = 0; s < kStages; ++s)
                    smooth[static_cast<size_t>(s)] += w.smoothing[static_cast<size_t>(k)] * floored[static_cast<size_t>(j)][static_cast<size_t>(s)];
        }
        stages[static_cast<size_t>(e)] = static_cast<int>(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    }
    return stages;
}

} // namespace sleepdesign
