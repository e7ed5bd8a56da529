#include <ictanetdesign/DesignedNetwork.h>

#include <calccommon/NetworkModelCipher.h>
#include <tfgraph/GraphBuilder.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace ictanetdesign {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool writeFile(const QString& path, const QByteArray& bytes, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Linear resampling along time to `size` (samples, 1): sample k of the result lies at input
// position k * (input samples / result samples), the first samples of both coincide.
void resample(tfgraph::GraphBuilder& b, const std::string& name, const std::string& input, const std::string& size)
{
    b.op(name, "ResizeBilinear", {input, size});
    b.attrType(name, "T", TF_FLOAT);
    b.attrBool(name, "align_corners", false);
    b.attrBool(name, "half_pixel_centers", false);
}

// A depthwise convolution of `input` (NHWC, unit strides, no padding of its own).
void depthwise(tfgraph::GraphBuilder& b, const std::string& name, const std::string& input, const std::string& taps)
{
    b.op(name, "DepthwiseConv2dNative", {input, taps});
    b.attrType(name, "T", TF_FLOAT);
    b.attrString(name, "padding", "VALID");
    b.attrString(name, "data_format", "NHWC");
    b.attrInts(name, "strides", {1, 1, 1, 1});
    b.attrInts(name, "dilations", {1, 1, 1, 1});
}

// The mean of a window's units from `first` on, of `input` (1, units, 1, channels): one value per
// window of `window` units, as an average pool of the window would give, but of its newest
// units only.
void newestMean(tfgraph::GraphBuilder& b, const std::string& name, const std::string& input, int window, int first,
                int channels = 2)
{
    std::vector<float> taps(static_cast<size_t>(window) * channels, 0.0f);
    for (int k = first; k < window; ++k)
        for (int c = 0; c < channels; ++c)
            taps[static_cast<size_t>(k) * channels + c] = 1.0f / static_cast<float>(window - first);
    // A convolution flips nothing: tap k weighs unit k of the window.
    b.constFloat(name + "_taps", {window, 1, channels, 1}, taps);
    depthwise(b, name, input, name + "_taps");
}

// `input` padded in front by `front` samples, filtered on both channels by `taps` (in time order;
// a convolution flips nothing, so they go in reversed) into prefix + "/" + filtered, and squared
// into prefix + "/square".
void squaredCausalFilter(tfgraph::GraphBuilder& b, const std::string& prefix, const std::string& input, int front,
                         const std::vector<float>& taps, const std::string& filtered)
{
    b.constInt32(prefix + "/paddings", {4, 2}, {0, 0, front, 0, 0, 0, 0, 0});
    b.op(prefix + "/padded", "Pad", {input, prefix + "/paddings"});
    b.attrType(prefix + "/padded", "T", TF_FLOAT);
    b.attrType(prefix + "/padded", "Tpaddings", TF_INT32);
    const int n = static_cast<int>(taps.size());
    std::vector<float> filter(static_cast<size_t>(n) * 2);
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 2; ++c)
            filter[static_cast<size_t>(k) * 2 + c] = taps[static_cast<size_t>(n - 1 - k)];
    b.constFloat(prefix + "/taps", {n, 1, 2, 1}, filter);
    depthwise(b, prefix + "/" + filtered, prefix + "/padded", prefix + "/taps");
    b.op(prefix + "/square", "Mul", {prefix + "/" + filtered, prefix + "/" + filtered});
    b.attrType(prefix + "/square", "T", TF_FLOAT);
}

// The channel's own background in a session, negated: minus the lowest mean of `floorUnits`
// consecutive units of `units` (1, units, 1, channels), which holds the units' powers negated,
// repeated for each of `windows` windows. Seizures, artefacts and arousals raise a power above
// the background; the quietest stretch of the session stays.
std::string negatedSessionFloor(tfgraph::GraphBuilder& b, const std::string& prefix, const std::string& negatedUnits,
                                int sessionUnits, int floorUnits, int windows)
{
    b.pool(prefix + "/stretch", "AvgPool", negatedUnits, floorUnits, 1, 1, 1);
    const int stretches = sessionUnits - floorUnits + 1;
    b.pool(prefix + "/highest", "MaxPool", prefix + "/stretch", stretches, 1, stretches, 1);
    b.constInt32(prefix + "/size", {2}, {windows, 1});
    resample(b, prefix + "/negated", prefix + "/highest", prefix + "/size");
    return prefix + "/negated";
}

// window - floor: the power above the session's background.
std::string aboveFloor(tfgraph::GraphBuilder& b, const std::string& name, const std::string& window,
                       const std::string& negatedFloor)
{
    b.op(name, "AddV2", {window, negatedFloor});
    b.attrType(name, "T", TF_FLOAT);
    return name;
}

void sigmoid(tfgraph::GraphBuilder& b, const std::string& prefix)
{
    b.op(prefix + "/p", "Sigmoid", {prefix + "/z"});
    b.attrType(prefix + "/p", "T", TF_FLOAT);
}

// A logistic term of two weighted channel sums: prefix + "/p" = sigmoid(first . firstWeights +
// second . secondWeights), each a 1x1 convolution of its input (weights per input channel).
void logisticOfTwo(tfgraph::GraphBuilder& b, const std::string& prefix, const std::string& firstName,
                   const std::string& first, const std::vector<float>& firstWeights, const std::string& secondName,
                   const std::string& second, const std::vector<float>& secondWeights)
{
    const std::string a = prefix + "/" + firstName, c = prefix + "/" + secondName;
    b.constFloat(a + "_w", {1, 1, static_cast<int>(firstWeights.size()), 1}, firstWeights);
    b.constFloat(c + "_w", {1, 1, static_cast<int>(secondWeights.size()), 1}, secondWeights);
    b.conv2d(a, first, a + "_w", 1, 1);
    b.conv2d(c, second, c + "_w", 1, 1);
    b.op(prefix + "/z", "AddV2", {a, c});
    b.attrType(prefix + "/z", "T", TF_FLOAT);
    sigmoid(b, prefix);
}

// A logistic term of one weighted channel sum and a bias: prefix + "/p" = sigmoid(input . weights
// + bias).
void logisticWithBias(tfgraph::GraphBuilder& b, const std::string& prefix, const std::string& input,
                      const std::vector<float>& weights, float bias)
{
    b.constFloat(prefix + "/w", {1, 1, static_cast<int>(weights.size()), 1}, weights);
    b.constFloat(prefix + "/b", {1}, {bias});
    b.conv2d(prefix + "/lin", input, prefix + "/w", 1, 1);
    b.op(prefix + "/z", "BiasAdd", {prefix + "/lin", prefix + "/b"});
    b.attrType(prefix + "/z", "T", TF_FLOAT);
    b.attrString(prefix + "/z", "data_format", "NHWC");
    sigmoid(b, prefix);
}

struct Weighted
{
    std::string name;
    std::string input;
    std::vector<float> weights; // per input channel
};

// A logistic term of weighted channel sums and a bias: prefix + "/p" = sigmoid(sum of input .
// weights + bias), each sum a 1x1 convolution of its input.
void logistic(tfgraph::GraphBuilder& b, const std::string& prefix, const std::vector<Weighted>& terms, float bias)
{
    std::string sum;
    for (size_t i = 0; i < terms.size(); ++i) {
        const Weighted& t = terms[i];
        const std::string a = prefix + "/" + t.name;
        b.constFloat(a + "_w", {1, 1, static_cast<int>(t.weights.size()), 1}, t.weights);
        b.conv2d(a, t.input, a + "_w", 1, 1);
        if (sum.empty()) {
            sum = a;
            continue;
        }
        // Without a bias the last sum is the term's argument.
        const std::string name = bias == 0.0f && i + 1 == terms.size() ? prefix + "/z" : a + "_sum";
        b.op(name, "AddV2", {sum, a});
        b.attrType(name, "T", TF_FLOAT);
        sum = name;
    }
    if (sum == prefix + "/z") {
        sigmoid(b, prefix);
        return;
    }
    b.constFloat(prefix + "/b", {1}, {bias});
    b.op(prefix + "/z", "BiasAdd", {sum, prefix + "/b"});
    b.attrType(prefix + "/z", "T", TF_FLOAT);
    b.attrString(prefix + "/z", "data_format", "NHWC");
    sigmoid(b, prefix);
}

// The negated lowest of `negatedUnits` over the `span` units that end with each window's newest
// unit. The span may reach before the window: the session's first windows, whose earlier units
// lie in the former session, count those as empty.
std::string spanLowest(tfgraph::GraphBuilder& b, const std::string& prefix, const std::string& negatedUnits, int span,
                       int unitsPerWindow, int channels = 1)
{
    std::string input = negatedUnits;
    if (span > unitsPerWindow) {
        b.constInt32(prefix + "/paddings", {4, 2}, {0, 0, span - unitsPerWindow, 0, 0, 0, 0, 0});
        input = b.op(prefix + "/padded", "Pad", {negatedUnits, prefix + "/paddings"});
        b.attrType(prefix + "/padded", "T", TF_FLOAT);
        b.attrType(prefix + "/padded", "Tpaddings", TF_INT32);
    }
    const std::string highest = b.pool(prefix + "/highest", "MaxPool", input, span, 1, 1, 1);
    if (span >= unitsPerWindow)
        return highest;
    std::vector<float> pick(static_cast<size_t>(unitsPerWindow - span + 1) * channels, 0.0f);
    std::fill(pick.end() - channels, pick.end(), 1.0f);
    b.constFloat(prefix + "/pick", {unitsPerWindow - span + 1, 1, channels, 1}, pick);
    depthwise(b, prefix + "/window", highest, prefix + "/pick");
    return prefix + "/window";
}

// A building fast onset's probability joined to `rhythm`'s (p + q - p q), the joined name
// returned: per unit the fast band of both channels summed, less fastMuscleRatio times each
// channel's rise of the muscle band ("power/unit" channels 2 and 3) above its background, its
// lowest over the window's newest fastUnits units against the fast band's background; under the
// broadband veto.
std::string fastOnset(tfgraph::GraphBuilder& b, const DesignWeights& w, const DesignOptions& o, int windows,
                      const std::string& rhythm)
{
    const int reduced = o.samplesPerUnit / w.decimation;
    const std::string source = w.decimation > 1 ? "band/reduced" : "rate/signal";
    squaredCausalFilter(b, "fast", source, static_cast<int>(w.fastTaps.size()) - 1, w.fastTaps, "filtered");
    b.pool("fast/unit", "AvgPool", "fast/square", reduced, 1, reduced, 1);
    b.op("fast/kept", "Sub", {"flatness/two", "fast/unit"});
    b.attrType("fast/kept", "T", TF_FLOAT);
    const std::string fastFloor = negatedSessionFloor(b, "fast/background", "fast/kept", o.unitsPerSession,
                                                      std::min(w.floorUnits, o.unitsPerSession), windows);
    // The negated unit: -(fast - ratio * muscle rise), summed over both channels.
    const float m = w.fastMuscleRatio;
    b.constFloat("fast/negate_w", {1, 1, 2, 1}, {-1.0f, -1.0f});
    b.conv2d("fast/negated_band", "fast/unit", "fast/negate_w", 1, 1);
    // Each channel's muscle band above its own background, a fall (a flat line) counted as none.
    b.constInt32("fast/units", {2}, {o.unitsPerSession, 1});
    resample(b, "fast/muscle_floor", "power/background/highest", "fast/units");
    b.op("fast/muscle_above", "AddV2", {"power/unit", "fast/muscle_floor"});
    b.attrType("fast/muscle_above", "T", TF_FLOAT);
    b.op("fast/muscle_rise", "Relu", {"fast/muscle_above"});
    b.attrType("fast/muscle_rise", "T", TF_FLOAT);
    b.constFloat("fast/muscle_w", {1, 1, 4, 1}, {0.0f, 0.0f, m, m});
    b.conv2d("fast/muscle", "fast/muscle_rise", "fast/muscle_w", 1, 1);
    b.op("fast/negated", "AddV2", {"fast/negated_band", "fast/muscle"});
    b.attrType("fast/negated", "T", TF_FLOAT);
    const std::string lowest = spanLowest(b, "fast/span", "fast/negated", w.fastUnits, o.unitsPerWindow);
    const float fs = w.fastScale;
    logistic(b, "fast",
             {{"lowest", lowest, {-fs}},
              {"background", fastFloor, {fs * w.fastRatio, fs * w.fastRatio}}},
             -fs * w.fastLevel);
    b.op("fast/kept_p", "Mul", {"fast/p", "bigveto/p"});
    b.attrType("fast/kept_p", "T", TF_FLOAT);
    b.op("fast/both", "Mul", {rhythm, "fast/kept_p"});
    b.attrType("fast/both", "T", TF_FLOAT);
    b.op("fast/either", "AddV2", {rhythm, "fast/kept_p"});
    b.attrType("fast/either", "T", TF_FLOAT);
    b.op("fast/joined", "Sub", {"fast/either", "fast/both"});
    b.attrType("fast/joined", "T", TF_FLOAT);
    return "fast/joined";
}

// Hamming-windowed sinc taps of a band-pass from low to high Hz at `rate`, about `seconds` long
// (an odd count, symmetric).
std::vector<float> bandPassTaps(double lowHz, double highHz, double rate, double seconds)
{
    const int taps = 2 * static_cast<int>(std::lround(rate * seconds / 2.0)) + 1;
    const double low = lowHz / rate, high = highHz / rate; // cycles per sample
    const int mid = taps / 2;
    std::vector<float> out(static_cast<size_t>(taps));
    for (int k = 0; k < taps; ++k) {
        const int n = k - mid;
        const double ideal = n == 0 ? 2.0 * (high - low)
                                    : (std::sin(2.0 * kPi * high * n) - std::sin(2.0 * kPi * low * n)) / (kPi * n);
        const double hamming = 0.54 - 0.46 * std::cos(2.0 * kPi * k / (taps - 1));
        out[static_cast<size_t>(k)] = static_cast<float>(ideal * hamming);
    }
    return out;
}


// max(a, c) = a + relu(c - a), as stem + "_max" (the graph's maximum is not among its layers).
std::string maximum(tfgraph::GraphBuilder& b, const std::string& stem, const std::string& a, const std::string& c)
{
    b.op(stem + "_over", "Sub", {c, a});
    b.attrType(stem + "_over", "T", TF_FLOAT);
    b.op(stem + "_excess", "Relu", {stem + "_over"});
    b.attrType(stem + "_excess", "T", TF_FLOAT);
    b.op(stem + "_max", "AddV2", {a, stem + "_excess"});
    b.attrType(stem + "_max", "T", TF_FLOAT);
    return stem + "_max";
}

// Each channel judged against its own background: the power term's argument for the channel
// whose band stands out more (a focal seizure on one channel is diluted by the other channel's
// background in the sum). The lowest band of each channel over the steady span, or where bursts
// recur (`recur`, empty when there is none) over the long one, weighed as the sum is by the
// channel's own background with channelRatio and channelLevel; the result prefix + "/p" is the
// sigmoid of the highest of the summed argument `summed` and the two channels'.
std::string judgedPerChannel(tfgraph::GraphBuilder& b, const std::string& prefix, const DesignWeights& w,
                             const std::string& summed, const std::string& bandFloor, const std::string& recur,
                             int steady, int longUnits, int unitsPerWindow)
{
    const float ps = w.powerScale;
    b.constFloat(prefix + "/negate_w", {1, 1, 2, 2}, {-1.0f, 0.0f, 0.0f, -1.0f});
    b.conv2d(prefix + "/negated", "band/unit", prefix + "/negate_w", 1, 1);
    std::string lowest = spanLowest(b, prefix + "/steady", prefix + "/negated", steady, unitsPerWindow, 2);
    if (!recur.empty()) {
        const std::string longWindow = spanLowest(b, prefix + "/long", prefix + "/negated", longUnits, unitsPerWindow, 2);
        b.constFloat(prefix + "/recur_w", {1, 1, 1, 2}, {1.0f, 1.0f});
        b.conv2d(prefix + "/recur", recur, prefix + "/recur_w", 1, 1);
        b.op(prefix + "/gain", "Sub", {longWindow, lowest});
        b.attrType(prefix + "/gain", "T", TF_FLOAT);
        b.op(prefix + "/scaled", "Mul", {prefix + "/gain", prefix + "/recur"});
        b.attrType(prefix + "/scaled", "T", TF_FLOAT);
        b.op(prefix + "/lowest", "AddV2", {lowest, prefix + "/scaled"});
        b.attrType(prefix + "/lowest", "T", TF_FLOAT);
        lowest = prefix + "/lowest";
    }
    // Per channel: powerScale * (lowest - channelRatio * background - channelLevel).
    const float cr = ps * w.channelRatio;
    b.constFloat(prefix + "/lowest_w", {1, 1, 2, 2}, {-ps, 0.0f, 0.0f, -ps});
    b.conv2d(prefix + "/band", lowest, prefix + "/lowest_w", 1, 1);
    b.constFloat(prefix + "/floor_w", {1, 1, 2, 2}, {cr, 0.0f, 0.0f, cr});
    b.conv2d(prefix + "/floor", bandFloor, prefix + "/floor_w", 1, 1);
    b.op(prefix + "/lin", "AddV2", {prefix + "/band", prefix + "/floor"});
    b.attrType(prefix + "/lin", "T", TF_FLOAT);
    b.constFloat(prefix + "/b", {2}, {-ps * w.channelLevel, -ps * w.channelLevel});
    b.op(prefix + "/channels", "BiasAdd", {prefix + "/lin", prefix + "/b"});
    b.attrType(prefix + "/channels", "T", TF_FLOAT);
    b.attrString(prefix + "/channels", "data_format", "NHWC");
    std::string highest = summed;
    for (int c = 0; c < 2; ++c) {
        const std::string one = prefix + "/channel" + std::to_string(c);
        b.constFloat(one + "_w", {1, 1, 2, 1}, {c == 0 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f});
        b.conv2d(one, prefix + "/channels", one + "_w", 1, 1);
        highest = maximum(b, one, highest, one);
    }
    b.op(prefix + "/z", "Identity", {highest});
    b.attrType(prefix + "/z", "T", TF_FLOAT);
    sigmoid(b, prefix);
    return prefix + "/p";
}

// A chain of REM sleep's sawtooth trains. Where bursts recur in the session (`recur`), the
// rhythm's probability `rhythm` is kept only where the band over the window's newest `span` units
// (both channels) is one rhythm: periodic, its autocorrelation at some lag of chainShortLag to
// chainLongLag reduced samples (one cycle of about 2.3-7 Hz) above chainPeriodic times its power;
// or pure, the spectral spread m0 m4 / m2^2 - 1 of the band's powers and those of its first and
// second differences below chainSpread; or steady, its highest unit within chainSteadyRatio
// times its lowest. Overlapping trains of their own rhythms, starting and stopping, are none of
// these; a seizure's rhythm, building or gliding, repeats cycle by cycle. The kept share
// 1 - recur (1 - any of the three); the gated name returned.
std::string trainChain(tfgraph::GraphBuilder& b, const DesignWeights& w, const DesignOptions& o, int span,
                       const std::string& recur, const std::string& rhythm)
{
    const int reduced = o.samplesPerUnit / w.decimation, windowUnits = o.unitsPerWindow;
    // Sums of both channels over the span's units, of (1, units, 1, 2) powers.
    std::vector<float> sumTaps(static_cast<size_t>(windowUnits) * 2, 0.0f);
    std::fill(sumTaps.end() - 2 * std::min(span, windowUnits), sumTaps.end(), 1.0f);
    b.constFloat("chain/sum_w", {windowUnits, 1, 2, 1}, sumTaps);
    auto spanSum = [&](const std::string& name, const std::string& units) { return b.conv2d(name, units, "chain/sum_w", 1, 1); };
    auto plusOne = [&b](const std::string& name, const std::string& input) {
        b.constFloat(name + "/one", {1}, {1.0f});
        b.op(name, "BiasAdd", {input, name + "/one"});
        b.attrType(name, "T", TF_FLOAT);
        b.attrString(name, "data_format", "NHWC");
        return name;
    };
    auto mul = [&b](const std::string& name, const std::string& x, const std::string& y) {
        b.op(name, "Mul", {x, y});
        b.attrType(name, "T", TF_FLOAT);
        return name;
    };
    // A flat span (no band at all) divides by one, not by zero.
    const std::string m0 = plusOne("chain/m0_kept", spanSum("chain/m0", "band/unit"));

    // Periodic: per lag the products x[n] x[n - lag] (the band padded behind by the longest lag
    // against the band shifted by the lag, alike in length), per unit, over the span; the highest
    // against the power. The units' pooling leaves the padded tail out.
    auto pad = [&b](const std::string& name, int front, int back) {
        b.constInt32(name + "_p", {4, 2}, {0, 0, front, back, 0, 0, 0, 0});
        b.op(name, "Pad", {"band/filtered", name + "_p"});
        b.attrType(name, "T", TF_FLOAT);
        b.attrType(name, "Tpaddings", TF_INT32);
        return name;
    };
    const std::string unshifted = pad("chain/unshifted", 0, w.chainLongLag);
    std::string highest;
    for (int lag = w.chainShortLag; lag <= w.chainLongLag; ++lag) {
        const std::string at = "chain/lag" + std::to_string(lag);
        mul(at + "/product", pad(at + "/shifted", lag, w.chainLongLag - lag), unshifted);
        b.pool(at + "/unit", "AvgPool", at + "/product", reduced, 1, reduced, 1);
        const std::string sum = spanSum(at + "/span", at + "/unit");
        if (highest.empty()) {
            highest = sum;
            continue;
        }
        highest = maximum(b, at, highest, sum);
    }
    b.op("chain/correlation", "RealDiv", {highest, m0});
    b.attrType("chain/correlation", "T", TF_FLOAT);
    const float pc = w.chainPeriodicScale;
    logisticWithBias(b, "chain/periodic", "chain/correlation", {pc}, -pc * w.chainPeriodic);

    // Pure: m0 m4 against m2^2.
    squaredCausalFilter(b, "chain/curve", "band/filtered", 2, {1.0f, -2.0f, 1.0f}, "diff");
    b.pool("chain/curve/unit", "AvgPool", "chain/curve/square", reduced, 1, reduced, 1);
    const std::string m2 = spanSum("chain/m2", "slope/unit");
    mul("chain/m0m4", m0, spanSum("chain/m4", "chain/curve/unit"));
    b.op("chain/spread", "RealDiv", {"chain/m0m4", plusOne("chain/m2m2_kept", mul("chain/m2m2", m2, m2))});
    b.attrType("chain/spread", "T", TF_FLOAT);
    const float ss = w.chainSpreadScale;
    logisticWithBias(b, "chain/pure", "chain/spread", {-ss}, ss * (1.0f + w.chainSpread));

    // Steady: the span's highest summed band against its lowest ("steady/negated" holds it
    // negated).
    b.constFloat("chain/band_w", {1, 1, 2, 1}, {1.0f, 1.0f});
    b.conv2d("chain/band", "band/unit", "chain/band_w", 1, 1);
    const std::string top = spanLowest(b, "chain/high", "chain/band", span, windowUnits);
    const std::string negatedLowest = spanLowest(b, "chain/low", "steady/negated", span, windowUnits);
    b.constFloat("chain/negate_w", {1, 1, 1, 1}, {-1.0f});
    b.conv2d("chain/lowest", negatedLowest, "chain/negate_w", 1, 1);
    b.op("chain/ratio", "RealDiv", {top, plusOne("chain/lowest_kept", "chain/lowest")});
    b.attrType("chain/ratio", "T", TF_FLOAT);
    const float cs = w.chainScale;
    logisticWithBias(b, "chain/steady", "chain/ratio", {-cs}, cs * w.chainSteadyRatio);

    // Any of the three (p + q - p q, twice); its complement weighed by recur; that complement
    // keeps the rhythm.
    auto either = [&](const std::string& name, const std::string& p, const std::string& q) {
        b.op(name + "/any", "AddV2", {p, q});
        b.attrType(name + "/any", "T", TF_FLOAT);
        b.op(name, "Sub", {name + "/any", mul(name + "/both", p, q)});
        b.attrType(name, "T", TF_FLOAT);
        return name;
    };
    const std::string one = either("chain/one", either("chain/shaped", "chain/periodic/p", "chain/pure/p"), "chain/steady/p");
    b.conv2d("chain/negated_one", one, "chain/negate_w", 1, 1);
    mul("chain/shut", plusOne("chain/none", "chain/negated_one"), recur);
    b.conv2d("chain/negated_shut", "chain/shut", "chain/negate_w", 1, 1);
    return mul("chain/kept", rhythm, plusOne("chain/keep", "chain/negated_shut"));
}
} // namespace

DesignWeights designWeights(const DesignOptions& o)
{
    DesignWeights w;
    w.recentUnits = std::min(o.unitsPerWindow, kRecentUnits);
    w.decimation = 1;
    for (int f : {5, 4, 3, 2})
        if (o.samplesPerUnit % f == 0 && o.samplesPerUnit / o.timeUnit / f >= 40.0) {
            w.decimation = f;
            break;
        }
    const double rate = o.samplesPerUnit / o.timeUnit / w.decimation;
    w.floorUnits = std::clamp(static_cast<int>(std::lround(kFloorSeconds / o.timeUnit)), 1, o.unitsPerSession);
    w.steadyUnits = std::clamp(static_cast<int>(std::lround(kSteadySeconds / o.timeUnit)), 1, o.unitsPerWindow);
    w.slowingUnits = std::clamp(static_cast<int>(std::lround(kSlowingSeconds / o.timeUnit)), 4, std::max(4, w.steadyUnits));
    w.longUnits = std::clamp(static_cast<int>(std::lround(kLongSeconds / o.timeUnit)), w.steadyUnits, o.unitsPerSession / 2);
    w.rhythmUnits = std::max(static_cast<int>(std::lround(kRhythmSeconds / o.timeUnit)), w.steadyUnits);
    const double slopeGain = 2.0 * std::sin(kPi * kSlopeHz / rate);
    w.slopeRatio = static_cast<float>(slopeGain * slopeGain);
    w.chainShortLag = std::max(1, static_cast<int>(std::lround(rate / kBurstTrainHz)));
    w.chainLongLag = std::max(w.chainShortLag, static_cast<int>(std::lround(rate / kBandLowHz)));
    const double trainGain = 2.0 * std::sin(kPi * kBurstTrainHz / rate);
    w.burstSlopeRatio = static_cast<float>(trainGain * trainGain);
    w.bandTaps = bandPassTaps(kBandLowHz, kBandHighHz, rate, kBandFilterSeconds);
    w.fastTaps = bandPassTaps(std::min(kFastLowHz, 0.4 * rate), 0.5 * rate, rate, kFastFilterSeconds);
    w.fastUnits = std::clamp(static_cast<int>(std::lround(kFastSeconds / o.timeUnit)), 1, o.unitsPerWindow);
    // The muscle band: the second difference, whose power gain sin^4(pi f / rate) keeps the
    // rhythm band out (below 0.2 % up to 12 Hz) and passes most of 40-100 Hz.
    w.highTaps = {-0.25f, 0.5f, -0.25f};
    // The slow band: a fifth of a unit per sample where the unit divides so (else a unit).
    w.slowDecimation = o.samplesPerUnit % 5 == 0 ? o.samplesPerUnit / 5 : o.samplesPerUnit;
    const double slowRate = o.samplesPerUnit / o.timeUnit / w.slowDecimation;
    const int slowTaps = std::max(3, 2 * static_cast<int>(std::lround(slowRate * kSlowFilterSeconds / 2.0)) + 1);
    const double cut = std::min(kSlowHighHz / slowRate, 0.45);
    w.slowTaps.resize(static_cast<size_t>(slowTaps));
    for (int k = 0; k < slowTaps; ++k) {
        const int n = k - slowTaps / 2;
        const double ideal = n == 0 ? 2.0 * cut : std::sin(2.0 * kPi * cut * n) / (kPi * n);
        const double hamming = 0.54 - 0.46 * std::cos(2.0 * kPi * k / (slowTaps - 1));
        w.slowTaps[static_cast<size_t>(k)] = static_cast<float>(ideal * hamming);
    }
    return w;
}

std::string designedGraph(const DesignOptions& o)
{
    const DesignWeights w = designWeights(o);
    const int taps = static_cast<int>(w.bandTaps.size());
    tfgraph::GraphBuilder b;
    b.placeholder("input1", TF_FLOAT, {1, -1, 1, 2});
    b.placeholder("input_samples_unit1", TF_INT32, {1, 1});
    b.placeholder("input_seconds_unit1", TF_FLOAT, {1, 1});

    // The network follows the rate it is given: the session's samples, however many a unit
    // holds, are resampled linearly to the design's samples per unit (the session length is
    // the design's, so its sample count fixes the rate). At the design's own rate this is an
    // exact copy.
    const int spu = o.samplesPerUnit;
    const int reduced = spu / w.decimation;
    b.constInt32("rate/size", {2}, {o.unitsPerSession * spu, 1});
    resample(b, "rate/signal", "input1", "rate/size");

    // The band filter runs at a reduced rate: means of `decimation` samples (the unit holds a
    // whole number of them), then a causal filter of two seconds, padded in front.
    std::string source = "rate/signal";
    if (w.decimation > 1)
        source = b.pool("band/reduced", "AvgPool", source, w.decimation, 1, w.decimation, 1);
    squaredCausalFilter(b, "band", source, taps - 1, w.bandTaps, "filtered");
    b.pool("band/unit", "AvgPool", "band/square", reduced, 1, reduced, 1);
    newestMean(b, "band/window", "band/unit", o.unitsPerWindow, o.unitsPerWindow - w.recentUnits);

    // The broadband and muscle powers of a unit, at the full rate, span the band filter's
    // memory too (the unit and the memory's samples before it), so that an artefact that still
    // rings in the band after it has passed is weighed against its own power. One convolution
    // gives both of both channels: output channels 0 and 1 the channels as they are, 2 and 3
    // their second differences.
    const int memory = (taps - 1) * w.decimation;
    const int highTaps = static_cast<int>(w.highTaps.size());
    b.constInt32("power/paddings", {4, 2}, {0, 0, memory + highTaps - 1, 0, 0, 0, 0, 0});
    b.op("power/padded", "Pad", {"rate/signal", "power/paddings"});
    b.attrType("power/padded", "T", TF_FLOAT);
    b.attrType("power/padded", "Tpaddings", TF_INT32);
    std::vector<float> split(static_cast<size_t>(highTaps) * 2 * 4, 0.0f); // (taps, 1, 2 in, 4 out)
    for (int k = 0; k < highTaps; ++k)
        for (int c = 0; c < 2; ++c) {
            const size_t at = (static_cast<size_t>(k) * 2 + c) * 4;
            split[at + c] = k == highTaps - 1 ? 1.0f : 0.0f;
            split[at + 2 + c] = w.highTaps[static_cast<size_t>(k)];
        }
    b.constFloat("power/split_w", {highTaps, 1, 2, 4}, split);
    b.conv2d("power/split", "power/padded", "power/split_w", 1, 1);
    b.op("power/square", "Mul", {"power/split", "power/split"});
    b.attrType("power/square", "T", TF_FLOAT);
    b.pool("power/unit", "AvgPool", "power/square", spu + memory, 1, spu, 1);
    newestMean(b, "power/window", "power/unit", o.unitsPerWindow, o.unitsPerWindow - w.recentUnits, 4);

    // Each channel's background in the session: the band, broadband, muscle and slow powers of
    // its quietest stretch. What a term weighs is the power that rises above it, so that a
    // strong or noisy background, muscle tone or hum moves no threshold.
    const int windows = o.unitsPerSession - o.unitsPerWindow + 1;
    const int floorUnits = std::min(w.floorUnits, o.unitsPerSession);
    // A flat unit of a channel (no broadband power: a flat line, the zeros before the first
    // data) is no background: its powers are raised by kFlatPenalty for the floors, so that no
    // stretch holding it is the quietest. Flatness: sigmoid(steepness * (1 - broadband / level)).
    const float fs = w.flatSteepness, fl = -w.flatSteepness / w.flatLevel;
    b.constFloat("flatness/w", {1, 1, 4, 2}, {fl, 0.0f, 0.0f, fl, 0.0f, 0.0f, 0.0f, 0.0f});
    b.constFloat("flatness/b", {2}, {fs, fs});
    b.conv2d("flatness/lin", "power/unit", "flatness/w", 1, 1);
    b.op("flatness/z", "BiasAdd", {"flatness/lin", "flatness/b"});
    b.attrType("flatness/z", "T", TF_FLOAT);
    b.attrString("flatness/z", "data_format", "NHWC");
    sigmoid(b, "flatness");
    // The penalty of each channel, negated, for two channels and for the four power channels.
    const float np = -kFlatPenalty;
    b.constFloat("flatness/two_w", {1, 1, 2, 2}, {np, 0.0f, 0.0f, np});
    b.conv2d("flatness/two", "flatness/p", "flatness/two_w", 1, 1);
    b.constFloat("flatness/four_w", {1, 1, 2, 4}, {np, 0.0f, np, 0.0f, 0.0f, np, 0.0f, np});
    b.conv2d("flatness/four", "flatness/p", "flatness/four_w", 1, 1);
    // -(units + penalty), the form the floor takes.
    auto negatedKept = [&](const std::string& name, const std::string& units, const std::string& negatedPenalty) {
        b.op(name, "Sub", {negatedPenalty, units});
        b.attrType(name, "T", TF_FLOAT);
        return name;
    };
    const std::string bandFloor = negatedSessionFloor(b, "band/background", negatedKept("band/kept", "band/unit", "flatness/two"),
                                                      o.unitsPerSession, floorUnits, windows);
    const std::string powerFloor = negatedSessionFloor(
        b, "power/background", negatedKept("power/kept", "power/unit", "flatness/four"), o.unitsPerSession, floorUnits, windows);
    const std::string bandAbove = aboveFloor(b, "band/above", "band/window", bandFloor);
    const std::string powerAbove = aboveFloor(b, "power/above", "power/window", powerFloor);

    // The rise must be mostly the band's (rhythmic activity, not slow artefacts, delta or
    // clipping); the band must stay strong against the background, both in absolute terms and
    // as a multiple of it, in each of the window's newest `steadyUnits` units (a seizure's
    // rhythm lasts, the brief rhythmic transients of sleep do not); any rise of the muscle band
    // must stay a small share of the band's rise beyond a tolerance of the tone's own
    // fluctuation (a seizure's rhythm, not the strokes of a rhythmic movement with muscle
    // activity on each).
    const float ss = w.shareScale, ps = w.powerScale, vs = w.vetoScale;
    // A calm broadband lowers the ratio: the summed rise, sigmoid(broadScale * (calmLevel -
    // rise)), and the rise times that, weighed by calmEasing.
    b.constFloat("calm/rise_w", {1, 1, 4, 1}, {1.0f, 1.0f, 0.0f, 0.0f});
    b.conv2d("calm/rise", powerAbove, "calm/rise_w", 1, 1);
    logisticWithBias(b, "calm", "calm/rise", {-w.broadScale}, w.broadScale * w.calmLevel);
    b.op("calm/eased", "Mul", {"calm/rise", "calm/p"});
    b.attrType("calm/eased", "T", TF_FLOAT);
    logistic(b, "share",
             {{"band", bandAbove, {ss, ss}},
              {"broad", powerAbove, {-ss * w.shareRatio, -ss * w.shareRatio, 0.0f, 0.0f}},
              {"calm", "calm/eased", {ss * w.calmEasing}}},
             0.0f);
    // The lowest unit of the newest ones: the negated sum of both channels, its running highest
    // over steadyUnits units, and for each window the run that ends with its newest unit.
    const int steady = std::clamp(w.steadyUnits, 1, o.unitsPerWindow);
    b.constFloat("steady/negate_w", {1, 1, 2, 1}, {-1.0f, -1.0f});
    b.conv2d("steady/negated", "band/unit", "steady/negate_w", 1, 1);
    b.pool("steady/highest", "MaxPool", "steady/negated", steady, 1, 1, 1);
    std::vector<float> pick(static_cast<size_t>(o.unitsPerWindow - steady + 1), 0.0f);
    pick.back() = 1.0f;
    b.constFloat("steady/pick", {static_cast<int>(pick.size()), 1, 1, 1}, pick);
    depthwise(b, "steady/window", "steady/highest", "steady/pick");

    // The band's first difference per unit (x[n] - x[n-1]: taps 1, -1 in time order), its power
    // against the band's: the band's rhythm the faster, the stronger it is.
    squaredCausalFilter(b, "slope", "band/filtered", 1, {1.0f, -1.0f}, "diff");
    b.pool("slope/unit", "AvgPool", "slope/square", reduced, 1, reduced, 1);
    newestMean(b, "slope/window", "slope/unit", o.unitsPerWindow, o.unitsPerWindow - w.recentUnits);

    // Recurring trains: the session's bursts (units whose band exceeds burstRatio times the
    // background and burstLevel, of a rhythm slower than the alpha range), gaps of less than
    // burstGapUnits closed, counted by their onsets. Where more than one begins in the session
    // (the sawtooth trains of REM sleep recur every minute or so, a seizure is one long event;
    // the waxing and waning of an alpha rhythm begins none), the band must stay strong over
    // longUnits. (A session of one unit holds no onset.)
    std::string lowest = "steady/window";
    if (o.unitsPerSession > 1) {
        const int gap = std::clamp(w.burstGapUnits, 1, o.unitsPerSession - 1);
        b.constFloat("burst/unit_w", {1, 1, 1, 1}, {-ps});
        b.conv2d("burst/unit", "steady/negated", "burst/unit_w", 1, 1);
        b.constFloat("burst/floor_w", {1, 1, 2, 1}, {ps * w.burstRatio, ps * w.burstRatio});
        b.conv2d("burst/floor", "band/background/highest", "burst/floor_w", 1, 1);
        b.op("burst/lin", "AddV2", {"burst/unit", "burst/floor"});
        b.attrType("burst/lin", "T", TF_FLOAT);
        b.constFloat("burst/b", {1}, {-ps * w.burstLevel});
        b.op("burst/z", "BiasAdd", {"burst/lin", "burst/b"});
        b.attrType("burst/z", "T", TF_FLOAT);
        b.attrString("burst/z", "data_format", "NHWC");
        sigmoid(b, "burst");
        // Of a rhythm slower than the alpha range: the band's first difference weak against the
        // band (the negated band weighs minus the ratio).
        const float qs = w.burstSlopeScale;
        logistic(b, "burst/rhythm",
                 {{"slope", "slope/unit", {-qs, -qs}}, {"band", "steady/negated", {-qs * w.burstSlopeRatio}}}, 0.0f);
        b.op("burst/slow", "Mul", {"burst/p", "burst/rhythm/p"});
        b.attrType("burst/slow", "T", TF_FLOAT);
        b.pool("burst/closed", "MaxPool", "burst/slow", gap, 1, 1, 1);
        b.constFloat("burst/onset_taps", {2, 1, 1, 1}, {-1.0f, 1.0f});
        depthwise(b, "burst/rise", "burst/closed", "burst/onset_taps");
        b.op("burst/onset", "Relu", {"burst/rise"});
        b.attrType("burst/onset", "T", TF_FLOAT);
        const int rises = o.unitsPerSession - gap;
        b.pool("burst/count", "AvgPool", "burst/onset", rises, 1, rises, 1);
        // sigmoid(recurScale * (rises * mean onset - recurCount))
        b.constFloat("recur/w", {1, 1, 1, 1}, {w.recurScale * static_cast<float>(rises)});
        b.conv2d("recur/lin", "burst/count", "recur/w", 1, 1);
        b.constFloat("recur/b", {1}, {-w.recurScale * w.recurCount});
        b.op("recur/z", "BiasAdd", {"recur/lin", "recur/b"});
        b.attrType("recur/z", "T", TF_FLOAT);
        b.attrString("recur/z", "data_format", "NHWC");
        sigmoid(b, "recur");
        const int longUnits = std::clamp(w.longUnits, steady, o.unitsPerSession / 2);
        const std::string longWindow = spanLowest(b, "long", "steady/negated", longUnits, o.unitsPerWindow);
        // The lowest band the term weighs: over the steady span, or where bursts recur over the long
        // one (the negated lowest: steady + recur * (long - steady)).
        b.op("persist/gain", "Sub", {longWindow, "steady/window"});
        b.attrType("persist/gain", "T", TF_FLOAT);
        b.op("persist/scaled", "Mul", {"persist/gain", "recur/p"});
        b.attrType("persist/scaled", "T", TF_FLOAT);
        b.op("persist/lowest", "AddV2", {"steady/window", "persist/scaled"});
        b.attrType("persist/lowest", "T", TF_FLOAT);
        lowest = "persist/lowest";
    }
    logistic(b, "veto",
             {{"band", bandAbove, {vs * w.vetoRatio, vs * w.vetoRatio}},
              {"high", powerAbove, {0.0f, 0.0f, -vs, -vs}},
              {"tone", powerFloor, {0.0f, 0.0f, -vs * w.toneTolerance, -vs * w.toneTolerance}}},
             0.0f);

    // The slow band of both channels: means of a fifth of a unit, a causal low-pass, its power
    // per unit (the unit and the filter's memory before it) and over the window's newest units;
    // its rise above the session's background (the night's delta stays there) must stay below
    // the band's.
    const int slowTaps = static_cast<int>(w.slowTaps.size());
    const int slowPerUnit = spu / w.slowDecimation;
    b.pool("slow/reduced", "AvgPool", "rate/signal", w.slowDecimation, 1, w.slowDecimation, 1);
    squaredCausalFilter(b, "slow", "slow/reduced", 2 * (slowTaps - 1), w.slowTaps, "filtered");
    b.pool("slow/unit", "AvgPool", "slow/square", slowPerUnit + slowTaps - 1, 1, slowPerUnit, 1);
    newestMean(b, "slow/window", "slow/unit", o.unitsPerWindow, o.unitsPerWindow - w.recentUnits);
    const std::string slowFloor = negatedSessionFloor(b, "slow/background", negatedKept("slow/kept", "slow/unit", "flatness/two"),
                                                      o.unitsPerSession, floorUnits, windows);
    const std::string slowAbove = aboveFloor(b, "slow/above", "slow/window", slowFloor);
    const float ls = w.slowScale;
    // A rhythm that stays strong over rhythmUnits eases the slow-band and harmonics vetoes by
    // rhythmMargin: a spike-and-wave of 2.5-3 Hz, whose spikes lie mostly above the band, leaves a
    // near-pure slow rhythm in it that the slow band's reduced rate partly folds below 1.5 Hz;
    // the smooth movements those vetoes are for are brief or fail them by far more.
    const int rhythm = std::max(w.rhythmUnits, 1);
    logistic(b, "rhythm", {{"span", spanLowest(b, "rhythm", "steady/negated", rhythm, o.unitsPerWindow), {-ps}},
                           {"background", bandFloor, {ps * w.powerRatio, ps * w.powerRatio}}},
             -ps * w.powerLevel);
    const Weighted eased{"rhythm", "rhythm/p", {w.rhythmMargin}};
    logistic(b, "slowveto",
             {{"band", "band/window", {ls * w.slowRatio, ls * w.slowRatio}}, {"slow", slowAbove, {-ls, -ls}}, eased}, 0.0f);

    // A slowing rhythm needs to stay strong over slowingUnits only: the negated lowest band over
    // them, the ratio of the first two units' slope to band against the last two's as products
    // of their sums (early slope * late band against slowingRatio * late slope * early band),
    // and the slow band's share in each of them.
    const int slowing = std::min(w.slowingUnits, o.unitsPerWindow);
    if (slowing >= 4 && slowing < steady) {
        const std::string shortWindow = "slowing/window";
        b.pool("slowing/highest", "MaxPool", "steady/negated", slowing, 1, 1, 1);
        std::vector<float> shortPick(static_cast<size_t>(o.unitsPerWindow - slowing + 1), 0.0f);
        shortPick.back() = 1.0f;
        b.constFloat("slowing/pick", {static_cast<int>(shortPick.size()), 1, 1, 1}, shortPick);
        depthwise(b, shortWindow, "slowing/highest", "slowing/pick");
        // Sums of both channels over the span's first and last two units: the band's as (late,
        // early), the slope's as (early, late), so that their product pairs them crosswise.
        const int W = o.unitsPerWindow, first = W - slowing;
        std::vector<float> bandTaps(static_cast<size_t>(W) * 2 * 2, 0.0f), slopeTaps(bandTaps.size(), 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int k : {first, first + 1, W - 2, W - 1}) {
                const int out = k < first + 2 ? 1 : 0; // band: early -> output 1, late -> 0
                bandTaps[(static_cast<size_t>(k) * 2 + c) * 2 + out] = 1.0f;
                slopeTaps[(static_cast<size_t>(k) * 2 + c) * 2 + (1 - out)] = 1.0f;
            }
        b.constFloat("slowing/band_w", {W, 1, 2, 2}, bandTaps);
        b.conv2d("slowing/band", "band/unit", "slowing/band_w", 1, 1);
        b.constFloat("slowing/slope_w", {W, 1, 2, 2}, slopeTaps);
        b.conv2d("slowing/slope", "slope/unit", "slowing/slope_w", 1, 1);
        b.op("slowing/cross", "Mul", {"slowing/slope", "slowing/band"});
        b.attrType("slowing/cross", "T", TF_FLOAT);
        logisticWithBias(b, "slowing/rhythm", "slowing/cross", {w.slowingScale, -w.slowingScale * w.slowingRatio}, 0.0f);
        // The slow band's share in every unit of the span: the lowest of slowRatio * band - slow
        // per unit (negated, its running highest), against the slow band's background.
        b.constFloat("slowing/share_band_w", {1, 1, 2, 1}, {-w.slowingSlowRatio, -w.slowingSlowRatio});
        b.conv2d("slowing/share_band", "band/unit", "slowing/share_band_w", 1, 1);
        b.constFloat("slowing/share_slow_w", {1, 1, 2, 1}, {1.0f, 1.0f});
        b.conv2d("slowing/share_slow", "slow/unit", "slowing/share_slow_w", 1, 1);
        b.op("slowing/share_negated", "AddV2", {"slowing/share_band", "slowing/share_slow"});
        b.attrType("slowing/share_negated", "T", TF_FLOAT);
        b.pool("slowing/share_highest", "MaxPool", "slowing/share_negated", slowing, 1, 1, 1);
        depthwise(b, "slowing/share_window", "slowing/share_highest", "slowing/pick");
        logistic(b, "slowing/share", {{"unit", "slowing/share_window", {-w.slowScale}}, {"floor", slowFloor, {-w.slowScale, -w.slowScale}}},
                 0.0f);
        logisticOfTwo(b, "slowing/late", "slope", "slowing/slope", {0.0f, w.slopeScale}, "band", "slowing/band",
                      {-w.slopeScale * w.slowingLateRatio, 0.0f});
        b.op("slowing/shared", "Mul", {"slowing/rhythm/p", "slowing/share/p"});
        b.attrType("slowing/shared", "T", TF_FLOAT);
        b.op("slowing/p", "Mul", {"slowing/shared", "slowing/late/p"});
        b.attrType("slowing/p", "T", TF_FLOAT);
        // lowest + p * (span - lowest)
        b.op("slowing/gain", "Sub", {shortWindow, lowest});
        b.attrType("slowing/gain", "T", TF_FLOAT);
        b.op("slowing/scaled", "Mul", {"slowing/gain", "slowing/p"});
        b.attrType("slowing/scaled", "T", TF_FLOAT);
        b.op("slowing/lowest", "AddV2", {lowest, "slowing/scaled"});
        b.attrType("slowing/lowest", "T", TF_FLOAT);
        lowest = "slowing/lowest";
    }
    logistic(b, "power", {{"steady", lowest, {-ps}}, {"background", bandFloor, {ps * w.powerRatio, ps * w.powerRatio}}},
             -ps * w.powerLevel);
    const std::string power = judgedPerChannel(b, "channel", w, "power/z", bandFloor, o.unitsPerSession > 1 ? "recur/p" : "",
                                               steady, std::clamp(w.longUnits, steady, std::max(steady, o.unitsPerSession / 2)),
                                               o.unitsPerWindow);

    logisticWithBias(b, "bigveto", "power/window", {-w.broadScale, -w.broadScale, 0.0f, 0.0f}, w.broadScale * w.broadLevel);

    // The band's first difference against the band's.
    logistic(b, "slopeveto",
             {{"slope", "slope/window", {w.slopeScale, w.slopeScale}},
              {"band", "band/window", {-w.slopeScale * w.slopeRatio, -w.slopeScale * w.slopeRatio}}, eased},
             0.0f);

    b.op("prob/kept", "Mul", {"share/p", power});
    b.attrType("prob/kept", "T", TF_FLOAT);
    b.op("prob/vetoed", "Mul", {"prob/kept", "veto/p"});
    b.attrType("prob/vetoed", "T", TF_FLOAT);
    b.op("prob/slow", "Mul", {"prob/vetoed", "slowveto/p"});
    b.attrType("prob/slow", "T", TF_FLOAT);
    b.op("prob/big", "Mul", {"prob/slow", "bigveto/p"});
    b.attrType("prob/big", "T", TF_FLOAT);
    b.op("prob/rhythm", "Mul", {"prob/big", "slopeveto/p"});
    b.attrType("prob/rhythm", "T", TF_FLOAT);
    const std::string rhythmKept
        = o.unitsPerSession > 1
              ? trainChain(b, w, o, std::clamp(w.longUnits, steady, o.unitsPerSession / 2), "recur/p", "prob/rhythm")
              : "prob/rhythm";
    const std::string prob = fastOnset(b, w, o, windows, rhythmKept);
    b.constInt32("flat/shape", {1}, {-1});
    b.op("flat", "Reshape", {prob, "flat/shape"});
    b.attrType("flat", "T", TF_FLOAT);
    b.attrType("flat", "Tshape", TF_INT32);
    b.op("Identity", "Identity", {"flat"});
    b.attrType("Identity", "T", TF_FLOAT);
    return b.serialize();
}

QByteArray modelParameterJson(const DesignOptions& o)
{
    const QJsonArray montage{QJsonArray{QStringLiteral("KX_P-KX_C"), QStringLiteral("KX_C-KX_D")}};
    const QJsonObject root{{"delay_units", o.delayUnits},
                           {"units_per_window", o.unitsPerWindow},
                           {"model_type", QStringLiteral("designed")},
                           {"time_unit", o.timeUnit},
                           {"full_model", QStringLiteral("false")},
                           {"input_montage", montage},
                           {"detection_montage", montage}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

int writeDesignedModel(const QString& folder, const DesignOptions& options, int& byteSize, QString& error)
{
    if (options.samplesPerUnit < 1 || !(options.timeUnit > 0.0) || options.unitsPerWindow < 1 || options.delayUnits < 0
        || options.unitsPerSession < options.unitsPerWindow || options.delayUnits >= options.unitsPerSession
        || static_cast<int64_t>(options.unitsPerSession) * options.samplesPerUnit > kMaxSessionSamples) {
        error = QStringLiteral("invalid design options");
        return -1;
    }
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
        return -1;
    }
    const std::string graph = designedGraph(options);
    const QByteArray bytes(graph.data(), static_cast<int>(graph.size()));
    const QByteArray sealed = encipherNetworkModel(bytes, networkModelKey());
    if (sealed.isEmpty()) {
        error = QStringLiteral("the network-model key is not usable");
        return -1;
    }
    const QDir dir(folder);
    if (!writeFile(dir.filePath(QLatin1String(kGraphFile)), bytes, error)
        || !writeFile(dir.filePath(QLatin1String(kSealedGraphFile)), sealed, error)
        || !writeFile(dir.filePath(QLatin1String(kParameterFile)), modelParameterJson(options), error))
        return -1;
    byteSize = bytes.size();
    return 0;
}

} // namespace ictanetdesign
