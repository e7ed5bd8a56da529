#include <ictanetdesign/DesignedNetwork.h>

#include <calccommon/NetworkModelCipher.h>
#include <tfgraph/GraphBuilder.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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

} // namespace

DesignWeights designWeights(const DesignOptions& o)
{
    DesignWeights w;
    w.decimation = 1;
    for (int f : {5, 4, 3, 2})
        if (o.samplesPerUnit % f == 0 && o.samplesPerUnit / o.timeUnit / f >= 40.0) {
            w.decimation = f;
            break;
        }
    const double rate = o.samplesPerUnit / o.timeUnit / w.decimation;
    const int taps = 2 * static_cast<int>(std::lround(rate)) + 1; // two seconds
    const double low = 2.8 / rate, high = 7.5 / rate;             // cycles per sample
    const int mid = taps / 2;
    w.bandTaps.resize(static_cast<size_t>(taps));
    for (int k = 0; k < taps; ++k) {
        const int n = k - mid;
        const double ideal = n == 0 ? 2.0 * (high - low)
                                    : (std::sin(2.0 * kPi * high * n) - std::sin(2.0 * kPi * low * n)) / (kPi * n);
        const double hamming = 0.54 - 0.46 * std::cos(2.0 * kPi * k / (taps - 1));
        w.bandTaps[static_cast<size_t>(k)] = static_cast<float>(ideal * hamming);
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
    b.constInt32("band/paddings", {4, 2}, {0, 0, taps - 1, 0, 0, 0, 0, 0});
    b.op("band/padded", "Pad", {source, "band/paddings"});
    b.attrType("band/padded", "T", TF_FLOAT);
    b.attrType("band/padded", "Tpaddings", TF_INT32);
    // Depthwise filter (height, width, channels, 1); a convolution flips nothing, so the taps
    // go in reverse time order.
    std::vector<float> filter(static_cast<size_t>(taps) * 2);
    for (int k = 0; k < taps; ++k)
        for (int c = 0; c < 2; ++c)
            filter[static_cast<size_t>(k) * 2 + c] = w.bandTaps[static_cast<size_t>(taps - 1 - k)];
    b.constFloat("band/taps", {taps, 1, 2, 1}, filter);
    b.op("band/filtered", "DepthwiseConv2dNative", {"band/padded", "band/taps"});
    b.attrType("band/filtered", "T", TF_FLOAT);
    b.attrString("band/filtered", "padding", "VALID");
    b.attrString("band/filtered", "data_format", "NHWC");
    b.attrInts("band/filtered", "strides", {1, 1, 1, 1});
    b.attrInts("band/filtered", "dilations", {1, 1, 1, 1});
    b.op("band/square", "Mul", {"band/filtered", "band/filtered"});
    b.attrType("band/square", "T", TF_FLOAT);
    b.pool("band/unit", "AvgPool", "band/square", reduced, 1, reduced, 1);
    b.pool("band/window", "AvgPool", "band/unit", o.unitsPerWindow, 1, 1, 1);

    // The broadband power of a unit, at the full rate, spans the filter's memory too (the unit
    // and the memory's samples before it), so that an artefact that still rings in the band
    // after it has passed is weighed against its own power. The squares are resampled, not the
    // signal, so that the power keeps its mean at any rate.
    const int memory = (taps - 1) * w.decimation;
    b.op("broad/square", "Mul", {"input1", "input1"});
    b.attrType("broad/square", "T", TF_FLOAT);
    resample(b, "broad/resampled", "broad/square", "rate/size");
    b.constInt32("broad/paddings", {4, 2}, {0, 0, memory, 0, 0, 0, 0, 0});
    b.op("broad/padded", "Pad", {"broad/resampled", "broad/paddings"});
    b.attrType("broad/padded", "T", TF_FLOAT);
    b.attrType("broad/padded", "Tpaddings", TF_INT32);
    b.pool("broad/unit", "AvgPool", "broad/padded", spu + memory, 1, spu, 1);
    b.pool("broad/window", "AvgPool", "broad/unit", o.unitsPerWindow, 1, 1, 1);

    // The two logistic terms, each a weighted sum over both channels of both powers.
    b.constFloat("share/band_w", {1, 1, 2, 1}, {w.shareScale, w.shareScale});
    b.constFloat("share/broad_w", {1, 1, 2, 1}, {-w.shareScale * w.shareRatio, -w.shareScale * w.shareRatio});
    b.conv2d("share/band", "band/window", "share/band_w", 1, 1);
    b.conv2d("share/broad", "broad/window", "share/broad_w", 1, 1);
    b.op("share/z", "AddV2", {"share/band", "share/broad"});
    b.attrType("share/z", "T", TF_FLOAT);
    b.op("share/p", "Sigmoid", {"share/z"});
    b.attrType("share/p", "T", TF_FLOAT);

    b.constFloat("power/w", {1, 1, 2, 1}, {w.powerScale, w.powerScale});
    b.constFloat("power/b", {1}, {-w.powerScale * w.powerLevel});
    b.conv2d("power/lin", "band/window", "power/w", 1, 1);
    b.op("power/z", "BiasAdd", {"power/lin", "power/b"});
    b.attrType("power/z", "T", TF_FLOAT);
    b.attrString("power/z", "data_format", "NHWC");
    b.op("power/p", "Sigmoid", {"power/z"});
    b.attrType("power/p", "T", TF_FLOAT);

    b.op("prob", "Mul", {"share/p", "power/p"});
    b.attrType("prob", "T", TF_FLOAT);
    b.constInt32("flat/shape", {1}, {-1});
    b.op("flat", "Reshape", {"prob", "flat/shape"});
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
