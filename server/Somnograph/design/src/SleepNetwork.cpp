#include <sleepdesign/SleepNetwork.h>

#include <calccommon/NetworkModelCipher.h>
#include <tfgraph/GraphBuilder.h>

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace sleepdesign {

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

// The graph without padding, and the padding node appended with `padFloats` values under a
// name of `nameExtra` more characters.
std::string buildGraph(int64_t padFloats, int nameExtra)
{
    const SleepWeights w = sleepWeights();
    const int half = (w.taps - 1) / 2;
    tfgraph::GraphBuilder b;
    b.placeholder("input", TF_FLOAT, {1, -1, 1, 2});
    b.placeholder("input_implant_position", TF_INT32, {1, 1});
    b.placeholder("input_validation_flag", TF_INT32, {1, 1});

    // The two channels side by side in one plane: one filter bank of five bands serves both.
    b.constInt32("bands/planeShape", {4}, {1, -1, 2, 1});
    b.op("bands/plane", "Reshape", {"input", "bands/planeShape"});
    b.attrType("bands/plane", "T", TF_FLOAT);
    b.attrType("bands/plane", "Tshape", TF_INT32);
    b.pool("bands/reduced", "AvgPool", "bands/plane", kDecimation, 1, kDecimation, 1);
    b.constInt32("bands/paddings", {4, 2}, {0, 0, half, half, 0, 0, 0, 0});
    b.op("bands/padded", "Pad", {"bands/reduced", "bands/paddings"});
    b.attrType("bands/padded", "T", TF_FLOAT);
    b.attrType("bands/padded", "Tpaddings", TF_INT32);
    // Filter (taps, 1, 1, 5 bands).
    std::vector<float> filter(static_cast<size_t>(w.taps) * kBands, 0.0f);
    for (int k = 0; k < w.taps; ++k)
        for (int band = 0; band < kBands; ++band)
            filter[static_cast<size_t>(k) * kBands + band] = w.bandTaps[static_cast<size_t>(band)][static_cast<size_t>(k)];
    b.constFloat("bands/taps", {w.taps, 1, 1, kBands}, filter);
    b.conv2d("bands/filtered", "bands/padded", "bands/taps", 1, 1);
    b.op("bands/square", "Mul", {"bands/filtered", "bands/filtered"});
    b.attrType("bands/square", "T", TF_FLOAT);
    b.pool("bands/epoch", "AvgPool", "bands/square", kEpochReduced, 1, kEpochReduced, 1);

    // Scores over both channels (1, 2 channels, 5 bands, 5 stages).
    std::vector<float> stage(static_cast<size_t>(2 * kBands) * kStages);
    for (int c = 0; c < 2; ++c)
        for (int band = 0; band < kBands; ++band)
            for (int s = 0; s < kStages; ++s)
                stage[(static_cast<size_t>(c) * kBands + band) * kStages + s] = w.stageWeights[s][band];
    b.constFloat("stages/w", {1, 2, kBands, kStages}, stage);
    b.conv2d("stages/score", "bands/epoch", "stages/w", 1, 1);
    b.constInt32("stages/shape", {2}, {-1, kStages});
    b.op("stages/rows", "Reshape", {"stages/score", "stages/shape"});
    b.attrType("stages/rows", "T", TF_FLOAT);
    b.attrType("stages/rows", "Tshape", TF_INT32);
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
    const double rate = kRate / kDecimation;
    w.taps = 2 * static_cast<int>(std::lround(rate)) + 1; // two seconds
    const int mid = w.taps / 2;
    for (const BandSpec& band : kBandSpecs) {
        const double low = band.low / rate, high = band.high / rate;
        std::vector<float> taps(static_cast<size_t>(w.taps));
        for (int k = 0; k < w.taps; ++k) {
            const int n = k - mid;
            const double ideal = n == 0 ? 2.0 * (high - low)
                                        : (std::sin(2.0 * kPi * high * n) - std::sin(2.0 * kPi * low * n)) / (kPi * n);
            const double hamming = 0.54 - 0.46 * std::cos(2.0 * kPi * k / (w.taps - 1));
            taps[static_cast<size_t>(k)] = static_cast<float>(ideal * hamming);
        }
        w.bandTaps.push_back(std::move(taps));
    }
    //                    delta   theta  alpha  spindle beta
    w.stageWeights[0] = {{0.00f, 0.10f, 1.00f, 0.00f, 0.50f}};  // Wake: alpha (and beta) lead
    w.stageWeights[1] = {{0.00f, 0.60f, 0.15f, 0.00f, 0.00f}};  // N1: theta over alpha
    w.stageWeights[2] = {{0.08f, 0.00f, 0.00f, 1.50f, 0.00f}};  // N2: spindles over slow waves
    w.stageWeights[3] = {{0.12f, 0.00f, 0.00f, -0.50f, 0.00f}}; // N3: slow waves dominate
    w.stageWeights[4] = {{0.00f, 0.40f, -0.20f, 0.00f, 0.60f}}; // REM: theta and beta, no alpha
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

std::vector<int> referenceStages(const std::vector<float>& interleaved)
{
    const SleepWeights w = sleepWeights();
    const int64_t n = static_cast<int64_t>(interleaved.size() / 2);
    const int64_t reduced = n / kDecimation;
    const int half = (w.taps - 1) / 2;
    std::vector<float> x[2];
    for (int c = 0; c < 2; ++c) {
        x[c].assign(static_cast<size_t>(reduced), 0.0f);
        for (int64_t i = 0; i < reduced; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < kDecimation; ++k)
                sum += interleaved[static_cast<size_t>((i * kDecimation + k) * 2 + c)];
            x[c][static_cast<size_t>(i)] = sum / kDecimation;
        }
    }
    const int64_t epochs = reduced / kEpochReduced;
    std::vector<int> stages(static_cast<size_t>(epochs), 0);
    for (int64_t e = 0; e < epochs; ++e) {
        double power[kBands] = {};
        for (int c = 0; c < 2; ++c)
            for (int band = 0; band < kBands; ++band) {
                const std::vector<float>& taps = w.bandTaps[static_cast<size_t>(band)];
                double sum = 0.0;
                for (int64_t t = e * kEpochReduced; t < (e + 1) * kEpochReduced; ++t) {
                    double y = 0.0;
                    for (int k = 0; k < w.taps; ++k) {
                        const int64_t src = t + k - half;
                        if (src >= 0 && src < reduced)
                            y += taps[static_cast<size_t>(k)] * x[c][static_cast<size_t>(src)];
                    }
                    sum += y * y;
                }
                power[band] += sum / kEpochReduced;
            }
        int best = 0;
        double bestScore = 0.0;
        for (int s = 0; s < kStages; ++s) {
            double score = 0.0;
            for (int band = 0; band < kBands; ++band)
                score += w.stageWeights[s][band] * power[band];
            if (s == 0 || score > bestScore) {
                best = s;
                bestScore = score;
            }
        }
        stages[static_cast<size_t>(e)] = best;
    }
    return stages;
}

} // namespace sleepdesign
