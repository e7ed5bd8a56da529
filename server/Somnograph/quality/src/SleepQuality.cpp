/*
 * Turns a recording and its truth file into agreement figures: measure reads the truth's stages,
 * then the samples, runs the network block by block and counts the epochs into Figures, from which
 * print derives the percentages. The truth is read first, so a recording it does not stage is
 * refused before the long network run. Stage codes 0 to 4 index the confusion matrix on both axes,
 * and 0 alone means awake. The helpers report failure by returning false with a text, which
 * measure passes on unchanged.
 */
#include <sleepquality/SleepQuality.h>

#include "DeepSleepCalculateData.h"
#include "DeepSleepData.h"
#include "TFmodelWrapper.h"

#include <portselect/DataIF.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace vx::sleepquality {

namespace {

constexpr int kEpochSeconds = DeepSleepData::EpochSeconds;
// 3000 / 30 = 100 epochs; stageRecording puts the results of block k at epoch 100 * k and after.
constexpr int kBlockEpochs = DeepSleepData::BlockSeconds / DeepSleepData::EpochSeconds;
// Indexed by stage code, so the order must stay that of the confusion matrix's rows.
const char* const kStageNames[5] = {"W", "N1", "N2", "N3", "REM"};

// The result is false whatever the input, so a caller can set the text and leave in one statement;
// a null error drops the text.
bool fail(QString* error, const QString& text)
{
  if (error)
    *error = text;
  return false;
}

// Sample i of channel c ends up at interleaved[i * 2 + c], scaled with that channel's gain and
// offset. Reading in chunks keeps the integer buffer at 1048576 rows however long the recording
// is.
bool readRecording(const QString& path, std::vector<float>& interleaved, double& rate, QString* error)
{
  DataIF data;
  dataif::GainVector gain, offset;
  QString text, message;
  if (data.openFile(path, gain, offset, text, message) < 0)
    return fail(error, QStringLiteral("cannot open %1: %2").arg(path, text));
  int channels = 0;
  qint64 samples = 0;
  Rational::Rational<int> perSecond;
  if (data.getNumberOfChannels(channels, text) < 0 || data.getNumberOfSamples(samples, text) < 0
      || data.getSamplesPerSecond(perSecond, text) < 0)
    return fail(error, QStringLiteral("cannot read the header of %1: %2").arg(path, text));
  // The buffer's layout and the copying below are written for exactly two channels.
  if (channels != 2)
    return fail(error, QStringLiteral("%1 holds %2 channels; the network takes two").arg(path).arg(channels));
  rate = double(perSecond.numerator()) / perSecond.denominator();
  interleaved.assign(size_t(samples) * 2, 0.0f);
  const qint64 chunk = 1 << 20;
  dataif::MatrixInt32CM block(chunk, 2);
  dataif::ReliabilityMatrix reliability(chunk, 2);
  for (qint64 first = 0; first < samples;) {
    const qint64 n = data.getData(first, std::min(chunk, samples - first), block, reliability, text);
    // A read that brings no samples must end the loop, since first would otherwise never reach the
    // end.
    if (n <= 0)
      return fail(error, QStringLiteral("cannot read %1 at sample %2: %3").arg(path).arg(first).arg(text));
    for (qint64 i = 0; i < n; ++i)
      for (int c = 0; c < 2; ++c)
        interleaved[size_t((first + i) * 2 + c)] = float(block(size_t(i), size_t(c))) * gain(c) + offset(c);
    first += n;
  }
  data.closeFile(text);
  return true;
}

// The network's stage of every 30-s epoch from the recording's start, in blocks as the
// calculator plans them: the first block has zeros as its leading context, the others the
// recording's samples before the block; samples beyond the recording are zeros.
bool stageRecording(const std::vector<float>& interleaved, double rate, const QString& modelPath,
                    std::vector<int>& stages, double& seconds, QString* error)
{
  TFmodelWrapper network;
  // The first value is the one DeepSleepCalculateData::init passes for an implantOrientation of 3.
  int values[2] = {2, 0};
  // Kept in a variable because constData points into it while initialize runs.
  const QByteArray model = modelPath.toUtf8();
  const double netRate = DeepSleepCalculateData::getSampleRate();
  const int context = DeepSleepCalculateData::getModelWindowSamples();
  if (network.initialize(model.constData(), DeepSleepCalculateData::ModelByteSize, float(netRate), values, 2, 1, 2) != 0)
    return fail(error, network.getErrorText());
  const int64_t recorded = int64_t(interleaved.size() / 2);
  const double duration = double(recorded) / rate;
  // Rounded up, so a started epoch counts: 3601 s give 121 epochs, and those need 2 blocks.
  const int epochs = int(std::ceil(duration / kEpochSeconds));
  const int blocks = (epochs + kBlockEpochs - 1) / kBlockEpochs;
  const int blockSamples = int(std::lround(netRate * DeepSleepData::BlockSeconds));
  stages.assign(size_t(epochs), 0);
  std::vector<float> packet;
  std::vector<int> result(kBlockEpochs + 4);
  // Started after initialize, so setting up the network does not count towards its speed.
  QElapsedTimer timer;
  timer.start();
  for (int k = 0; k < blocks; ++k) {
    // Context goes on both sides: 621093 samples for the 3000 s plus twice 55899 make 732891.
    const int count = blockSamples + 2 * context;
    // The first block's leading context is zeros; later blocks start (context - 1) / rate
    // seconds before their own start.
    const int64_t first = k == 0 ? -int64_t(context)
                                 : int64_t(std::llround((double(k) * DeepSleepData::BlockSeconds - (context - 1) / netRate) * rate));
    // Zeroed anew for each block, as places the recording does not cover must not keep samples of
    // the previous block.
    packet.assign(size_t(count) * 2, 0.0f);
    // Clips the packet's range to the recording. In block 0 first is -55899, so from is 0 and the
    // copy starts 55899 samples into the packet, right behind the zeros.
    const int64_t from = std::max<int64_t>(first, 0), to = std::min<int64_t>(first + count, recorded);
    if (to > from)
      std::copy(interleaved.begin() + from * 2, interleaved.begin() + to * 2, packet.begin() + (from - first) * 2);
    int results = 0, groups = 0, outputs = 0;
    if (network.process(packet.data(), count, &results, &groups, &outputs) != 0
        || network.getResultData(result.data(), int(result.size())) != 0)
      return fail(error, network.getErrorText());
    // Results past the block's 100 epochs are dropped, and so are those past the recording's end:
    // 480 epochs fill four blocks and the first 80 places of the fifth.
    for (int j = 0; j < std::min(results, kBlockEpochs); ++j)
      if (k * kBlockEpochs + j < epochs)
        stages[size_t(k * kBlockEpochs + j)] = result[size_t(j)];
  }
  seconds = timer.elapsed() / 1000.0;
  return true;
}

// The truth of one recording: stages by epoch index from the file's start, periods in seconds from
// the same start, with end exclusive.
struct Truth {
  std::vector<int> stages;
  struct Period {
    double begin;
    double end;
    bool nap;
  };
  std::vector<Period> periods;
};

// Takes the entries whose file equals fileName and skips the others. The stages must be read
// before the events, because the naps collected with them decide each period's nap flag.
bool readTruth(const QString& path, const QString& fileName, Truth& truth, QString* error)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
  if (!doc.isObject())
    return fail(error, QStringLiteral("%1 is no truth file: %2").arg(path, parse.errorString()));
  const QJsonObject root = doc.object();
  if (!root.value(QStringLiteral("sleepStages")).isArray())
    return fail(error, QStringLiteral("%1 holds no staged nights").arg(path));
  QJsonArray naps;
  for (const QJsonValue& v : root.value(QStringLiteral("sleepStages")).toArray()) {
    const QJsonObject o = v.toObject();
    if (o.value(QStringLiteral("file")).toString() != fileName)
      continue;
    // A missing length reads as 0 and is refused as well. Index i has to mean the same 30 s in
    // both hypnograms.
    if (o.value(QStringLiteral("epochSeconds")).toDouble() != kEpochSeconds)
      return fail(error, QStringLiteral("%1 stages epochs of another length than 30 s").arg(path));
    for (const QJsonValue& s : o.value(QStringLiteral("stages")).toArray()) {
      // A value that is no integer becomes -1 and is refused like an unknown code; measure uses
      // the codes as matrix rows without checking them again.
      const int code = s.toInt(-1);
      if (code < 0 || code > 4)
        return fail(error, QStringLiteral("%1 holds the unknown stage %2").arg(path).arg(s.toVariant().toString()));
      truth.stages.push_back(code);
    }
    naps = o.value(QStringLiteral("napSecondsInFile")).toArray();
  }
  if (truth.stages.empty())
    return fail(error, QStringLiteral("%1 stages no epoch of %2").arg(path, fileName));
  for (const QJsonValue& v : root.value(QStringLiteral("events")).toArray()) {
    const QJsonObject e = v.toObject();
    if (e.value(QStringLiteral("kind")).toString() != QLatin1String("sleep") || e.value(QStringLiteral("file")).toString() != fileName)
      continue;
    const double begin = e.value(QStringLiteral("beginSecondsInFile")).toDouble();
    bool nap = false;
    // The comparison is exact, so a nap's first number must equal the event's begin to the last
    // digit.
    for (const QJsonValue& n : naps)
      nap = nap || n.toArray().at(0).toDouble() == begin;
    truth.periods.push_back({begin, e.value(QStringLiteral("endSecondsInFile")).toDouble(), nap});
  }
  return true;
}

// Counts the set flags of a window. The window is cut off at the end of flags, so an offset test
// takes what lies beyond as awake.
int asleep(const std::vector<int>& flags, int from, int length)
{
  int n = 0;
  for (int i = from; i < from + length && i < int(flags.size()); ++i)
    n += flags[size_t(i)];
  return n;
}

// An empty whole gives 0 instead of a division by zero, as for a stage the truth does not contain.
double percent(long part, long whole) { return whole > 0 ? 100.0 * double(part) / double(whole) : 0.0; }

} // namespace

// Adds raw counts, so percentages of the sum weigh each epoch equally: 90 of 100 and 10 of 20 give
// 83.3 %, not the mean of 70 %.
void Figures::add(const Figures& other)
{
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      confusion[size_t(r)][size_t(c)] += other.confusion[size_t(r)][size_t(c)];
  epochs += other.epochs;
  wakeSleepAgree += other.wakeSleepAgree;
  edges.insert(edges.end(), other.edges.begin(), other.edges.end());
  networkSeconds += other.networkSeconds;
  recordedSeconds += other.recordedSeconds;
}

// Alternates the two searches, each starting where the other stopped. An onset epoch is asleep and
// an offset epoch awake, so off lies after on and the loop moves forward.
std::vector<std::pair<int, int>> sleepPeriods(const std::vector<int>& stages)
{
  std::vector<int> flags;
  for (const int s : stages)
    flags.push_back(s > 0 ? 1 : 0);
  // Awake epochs after the end close a period that is still running there: 90 asleep epochs give
  // [0, 90), as the windows at 90 find 40 of 40 and 120 of 120 awake.
  flags.insert(flags.end(), 122, 0);
  const int n = int(flags.size());
  auto onset = [&](int from) {
    for (int i = from; i < n; ++i)
      if ((i == 0 || flags[size_t(i - 1)] == 0) && flags[size_t(i)] != 0 && asleep(flags, i, 20) >= 14
          && asleep(flags, i, 80) >= 40)
        return i;
    return -1;
  };
  // Twenty awake epochs between long stretches of sleep fail the first window, 20 of 40 where 27
  // are needed, so the period goes on.
  auto offset = [&](int from) {
    for (int i = from; i < n; ++i)
      if ((i == 0 || flags[size_t(i - 1)] != 0) && flags[size_t(i)] == 0 && 40 - asleep(flags, i, 40) >= 27
          && 120 - asleep(flags, i, 120) >= 60)
        return i;
    return -1;
  };
  std::vector<std::pair<int, int>> periods;
  for (int i = 0; i < n;) {
    const int on = onset(i);
    if (on < 0)
      break;
    const int off = offset(on);
    if (off < 0)
      break;
    periods.emplace_back(on, off);
    i = off;
  }
  return periods;
}

// Expects a fresh Figures: counts and edges are added to what it holds, while the two durations
// are overwritten. Several recordings are summed with Figures::add.
bool measure(const QString& edfPath, const QString& truthPath, const QString& modelPath, Figures& figures,
             QString* error)
{
  Truth truth;
  std::vector<float> samples;
  double rate = 0.0;
  std::vector<int> stages;
  if (!readTruth(truthPath, QFileInfo(edfPath).fileName(), truth, error) || !readRecording(edfPath, samples, rate, error)
      || !stageRecording(samples, rate, modelPath, stages, figures.networkSeconds, error))
    return false;
  figures.recordedSeconds = double(samples.size() / 2) / rate;
  const size_t epochs = std::min(stages.size(), truth.stages.size());
  for (size_t i = 0; i < epochs; ++i) {
    // The clamp keeps the column inside the matrix. sleepPeriods gets the unclamped stages but
    // splits wake and sleep alike: negative is awake, above 4 asleep.
    const int t = truth.stages[i], s = std::clamp(stages[i], 0, 4);
    ++figures.epochs;
    if ((t == 0) == (s == 0))
      ++figures.wakeSleepAgree;
    // An epoch belongs to the period that holds its middle: with a begin of 10800 s, epoch 360
    // (middle 10815) counts and epoch 359 (10785) does not.
    const double middle = (double(i) + 0.5) * kEpochSeconds;
    for (const Truth::Period& p : truth.periods)
      if (middle >= p.begin && middle < p.end)
        ++figures.confusion[size_t(t)][size_t(s)];
  }
  // Each true period against the detected period whose onset lies nearest to its own.
  const std::vector<std::pair<int, int>> detected = sleepPeriods(std::vector<int>(stages.begin(), stages.begin() + long(epochs)));
  for (const Truth::Period& p : truth.periods) {
    Figures::Edge edge;
    edge.nap = p.nap;
    // An onset must lie less than an hour from the true one to match; without such an onset the
    // edge keeps found at false. The offset has no limit of its own.
    double best = 3600.0;
    for (const auto& d : detected) {
      const double onsetError = d.first * double(kEpochSeconds) - p.begin;
      if (std::fabs(onsetError) < best) {
        best = std::fabs(onsetError);
        edge.found = true;
        edge.onsetError = onsetError;
        edge.offsetError = d.second * double(kEpochSeconds) - p.end;
      }
    }
    figures.edges.push_back(edge);
  }
  return true;
}

void print(const Figures& f, QTextStream& out)
{
  long night = 0, agree = 0, rows[5] = {}, columns[5] = {};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const long n = f.confusion[size_t(r)][size_t(c)];
      night += n;
      rows[r] += n;
      columns[c] += n;
      if (r == c)
        agree += n;
    }
  // Agreement expected by chance, from the row and column sums. With rows 50 and 50, columns 60
  // and 40 and 80 of 100 agreeing, chance is 0.5 and kappa (0.8 - 0.5) / 0.5 = 0.6.
  double chance = 0.0;
  for (int k = 0; k < 5; ++k)
    chance += night > 0 ? double(rows[k]) * double(columns[k]) / (double(night) * double(night)) : 0.0;
  const double observed = night > 0 ? double(agree) / double(night) : 0.0;
  // Chance is 1 when truth and network both give one and the same stage throughout; kappa is then
  // printed as 0, since its divisor would be zero.
  out << QStringLiteral("five-stage agreement within sleep periods: %1 % of %2 epochs (kappa %3)\n")
             .arg(percent(agree, night), 0, 'f', 1)
             .arg(night)
             .arg(chance < 1.0 ? (observed - chance) / (1.0 - chance) : 0.0, 0, 'f', 3);
  out << QStringLiteral("  truth \\ network       W      N1      N2      N3     REM   recall\n");
  for (int r = 0; r < 5; ++r) {
    out << QStringLiteral("  %1").arg(QLatin1String(kStageNames[r]), -18);
    for (int c = 0; c < 5; ++c)
      out << QStringLiteral("%1").arg(f.confusion[size_t(r)][size_t(c)], 8);
    out << QStringLiteral("  %1 %\n").arg(percent(f.confusion[size_t(r)][size_t(r)], rows[r]), 6, 'f', 1);
  }
  out << QStringLiteral("REM recall: %1 %\n").arg(percent(f.confusion[4][4], rows[4]), 0, 'f', 1);
  out << QStringLiteral("wake/sleep agreement: %1 % of %2 epochs\n").arg(percent(f.wakeSleepAgree, f.epochs), 0, 'f', 2).arg(f.epochs);
  double worst = 0.0;
  int missed = 0;
  for (const Figures::Edge& e : f.edges) {
    if (!e.found) {
      ++missed;
      out << QStringLiteral("  %1: not detected\n").arg(e.nap ? QStringLiteral("nap") : QStringLiteral("night"));
      continue;
    }
    // Periods not detected never get here, so the largest error has to be read together with their
    // count.
    worst = std::max({worst, std::fabs(e.onsetError), std::fabs(e.offsetError)});
    out << QStringLiteral("  %1 edges: onset %2 s, offset %3 s\n")
               .arg(e.nap ? QStringLiteral("nap  ") : QStringLiteral("night"))
               .arg(e.onsetError, 0, 'f', 0)
               .arg(e.offsetError, 0, 'f', 0);
  }
  out << QStringLiteral("night edges: largest error %1 s over %2 periods, %3 not detected\n")
             .arg(worst, 0, 'f', 0)
             .arg(f.edges.size())
             .arg(missed);
  if (f.networkSeconds > 0.0)
    out << QStringLiteral("network: %1 recorded h per s\n").arg(f.recordedSeconds / 3600.0 / f.networkSeconds, 0, 'f', 2);
}

// Nothing is written to out when measure fails; the reason is in error.
bool report(const QString& edfPath, const QString& truthPath, const QString& modelPath, QTextStream& out,
            QString* error)
{
  Figures figures;
  if (!measure(edfPath, truthPath, modelPath, figures, error))
    return false;
  print(figures, out);
  return true;
}

} // namespace vx::sleepquality
