#include <fixturegen/ImplantSignal.h>

#include <fixturegen/Fixtures.h>
#include <fixturegen/StagedNight.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace vx::fixture {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCycle = 1800.0; // the event pattern repeats every 30 minutes

double hann(double x) // x in [0, 1]
{
  return x <= 0.0 || x >= 1.0 ? 0.0 : 0.5 - 0.5 * std::cos(2.0 * kPi * x);
}

double ramp(double x) { return std::clamp(x, 0.0, 1.0); }

double uniform(std::mt19937_64& random)
{
  return double(random() >> 11) * (1.0 / 9007199254740992.0);
}

double gaussian(std::mt19937_64& random)
{
  const double u1 = std::max(uniform(random), 1e-300);
  const double u2 = uniform(random);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

void addIfInside(ImplantPlan& plan, EventKind kind, double begin, double end, int mask)
{
  for (const ImplantFile& f : plan.files)
    if (begin >= f.offset && end <= f.offset + f.duration()) {
      plan.events.push_back(ImplantEvent{kind, begin, end, mask});
      return;
    }
}

const ImplantFile* fileOf(const ImplantPlan& plan, const ImplantEvent& e)
{
  for (const ImplantFile& f : plan.files)
    if (e.begin >= f.offset && e.end <= f.offset + f.duration())
      return &f;
  return nullptr;
}

QString seconds(double value)
{
  return QString::number(value, 'f', 3);
}

} // namespace

int64_t ImplantFile::samples() const
{
  return records * samplesPerRecord;
}

double ImplantFile::duration() const
{
  return double(records) * (recordTicks / 1e7);
}

double ImplantRecordLayout::rate() const
{
  if (samplesPerRecord == kImplantSamplesPerRecord && recordTicks == kImplantRecordTicks)
    return kImplantRate;
  return samplesPerRecord / (recordTicks / 1e7);
}

QByteArray ImplantRecordLayout::durationText() const
{
  if (recordTicks == kImplantRecordTicks)
    return QByteArray(kImplantRecordDurationText);
  return QByteArray::number(recordTicks / 1e7, 'g', 8);
}

bool implantRecordLayout(double rate, ImplantRecordLayout& layout)
{
  if (!(rate >= 1.0 && rate <= 100000.0))
    return false;
  for (const int64_t ticks : {kImplantRecordTicks, int64_t(10000000)}) {
    const double samples = rate * (ticks / 1e7);
    if (std::fabs(samples - std::round(samples)) < 1e-9 * samples) {
      layout.samplesPerRecord = int(std::lround(samples));
      layout.recordTicks = ticks;
      return true;
    }
  }
  return false;
}

const char* eventKindName(EventKind kind)
{
  switch (kind) {
  case EventKind::Sleep: return "sleep";
  case EventKind::Seizure: return "seizure";
  case EventKind::Spike: return "spike";
  case EventKind::MovementArtefact: return "movementArtefact";
  case EventKind::FlatLine: return "flatLine";
  case EventKind::Clipping: return "clipping";
  }
  return "";
}

ImplantPlan makeImplantPlan(double hours, quint64 seed, const ImplantRecordLayout& layout)
{
  ImplantPlan plan;
  plan.seed = seed;
  plan.layout = layout;
  const double recordSeconds = layout.recordTicks / 1e7;
  if (hours <= 0.0) {
    const QDateTime start(QDate(2026, 3, 14), QTime(22, 0, 0), Qt::UTC); // wall clock, no DST
    plan.files.push_back({QStringLiteral("implant_01.edf"), QStringLiteral("implant_01.edfe"),
                          start, 0.0, int64_t(std::ceil(600.0 / recordSeconds))});
    plan.files.push_back({QStringLiteral("implant_02.edf"), QStringLiteral("implant_02.edfe"),
                          start.addSecs(720), 720.0, int64_t(std::ceil(600.0 / recordSeconds))});
  } else {
    const QDateTime start(QDate(2026, 3, 14), QTime(20, 0, 0), Qt::UTC);
    plan.files.push_back({QStringLiteral("implant_long.edf"), QStringLiteral("implant_long.edfe"),
                          start, 0.0, int64_t(std::ceil(hours * 3600.0 / recordSeconds))});
  }
  for (ImplantFile& f : plan.files) {
    f.samplesPerRecord = layout.samplesPerRecord;
    f.recordTicks = layout.recordTicks;
  }
  if (hours <= 0.0) {
    addIfInside(plan, EventKind::Sleep, 780.0, 1080.0, 3);
  } else {
    // Night sleep from 23:00 to 06:30, as far as the recording reaches.
    const double end = plan.files[0].duration();
    const double sleepBegin = 3 * 3600.0;
    const double sleepEnd = std::min(10.5 * 3600.0, end);
    if (sleepEnd > sleepBegin + 60.0)
      addIfInside(plan, EventKind::Sleep, sleepBegin, sleepEnd, 3);
  }
  const ImplantFile& last = plan.files.back();
  const double total = last.offset + last.duration();
  struct Spike { double at; int mask; };
  const Spike spikes[] = {{60.0, 1}, {61.5, 1}, {180.25, 2}, {300.7, 3},
                          {900.0, 1}, {1300.4, 2}, {1650.0, 3}};
  for (double base = 0.0; base < total; base += kCycle) {
    addIfInside(plan, EventKind::Seizure, base + 200.0, base + 240.0, 3);
    for (const Spike& s : spikes)
      addIfInside(plan, EventKind::Spike, base + s.at, base + s.at + 0.25, s.mask);
    addIfInside(plan, EventKind::MovementArtefact, base + 400.0, base + 405.0, 3);
    addIfInside(plan, EventKind::FlatLine, base + 500.0, base + 508.0, 3);
    addIfInside(plan, EventKind::Clipping, base + 1100.0, base + 1103.0, 1);
  }
  std::stable_sort(plan.events.begin(), plan.events.end(),
                   [](const ImplantEvent& a, const ImplantEvent& b) { return a.begin < b.begin; });
  return plan;
}

ImplantSignal::ImplantSignal(const ImplantPlan& plan, size_t fileIndex)
  : m_plan(plan), m_file(plan.files[fileIndex])
{
  for (const ImplantEvent& e : plan.events)
    if (e.end > m_file.offset && e.begin < m_file.offset + m_file.duration())
      m_events.push_back(&e);
  for (int c = 0; c < 2; ++c)
    m_random[c].seed(plan.seed * 1000003ULL + fileIndex * 2 + c);
  m_rate = plan.layout.rate();
  if (m_rate != kImplantRate) {
    // The same decay per second and the same variance as at the implant's rate.
    m_brownKeep = std::pow(0.985, kImplantRate / m_rate);
    m_brownStep = 1.6 * std::sqrt((1.0 - m_brownKeep * m_brownKeep) / (1.0 - 0.985 * 0.985));
  }
}

double ImplantSignal::value(int channel, double g, double noise) const
{
  const double phase = channel == 0 ? 0.0 : 1.1;
  const double alphaHz = channel == 0 ? 9.6 : 10.1;
  double alpha = (18.0 + 6.0 * std::sin(2.0 * kPi * g / 37.0)) * std::sin(2.0 * kPi * alphaHz * g + phase);
  double extra = m_plan.stagedNights ? m_plan.stagedNights->wakeTone(channel, g) : 0.0;
  for (const ImplantEvent* e : m_events) {
    if (g < e->begin - 0.2 || g > e->end + 0.5)
      continue;
    const double tau = g - e->begin;
    const double length = e->end - e->begin;
    const bool onChannel = (e->channelMask >> channel) & 1;
    switch (e->kind) {
    case EventKind::Sleep: {
      if (const StagedNights::Night* night = m_plan.stagedNights ? m_plan.stagedNights->nightOf(*e) : nullptr) {
        extra += m_plan.stagedNights->value(*night, channel, g, alpha);
        break;
      }
      const double envelope = ramp(tau / 15.0) * ramp((e->end - g) / 15.0);
      alpha *= 1.0 - 0.85 * envelope;
      extra += envelope * (55.0 * std::sin(2.0 * kPi * 1.1 * g + phase)
                           + 30.0 * std::sin(2.0 * kPi * 0.6 * g + 2.0 * phase));
      const double inSpindle = std::fmod(std::max(tau, 0.0), 11.0) - 5.0; // 1-s spindle each 11 s
      extra += envelope * 25.0 * hann(inSpindle) * std::sin(2.0 * kPi * 12.5 * g);
      break;
    }
    case EventKind::Seizure: {
      if (tau < 0.0 || tau > length)
        break;
      // 5 Hz slowing to 3 Hz, amplitude rising to 180 uV, spike-wave-like harmonics.
      const double p = 2.0 * kPi * (5.0 * tau - tau * tau / length);
      const double amplitude = 180.0 * ramp(tau / 12.0) * ramp((length - tau) / 4.0);
      const double wave = std::sin(p) + 0.45 * std::sin(2.0 * p) + 0.2 * std::sin(3.0 * p);
      extra += (channel == 0 ? 1.0 : 0.7) * amplitude * wave;
      alpha *= 0.5;
      break;
    }
    case EventKind::Spike: {
      if (!onChannel)
        break;
      const double d = tau;
      extra += -120.0 * std::exp(-d * d / (2.0 * 0.012 * 0.012))
               + 40.0 * std::exp(-(d - 0.09) * (d - 0.09) / (2.0 * 0.06 * 0.06));
      break;
    }
    case EventKind::MovementArtefact: {
      if (tau < 0.0 || tau > length)
        break;
      const double w = hann(tau / length);
      extra += (channel == 0 ? 1.0 : 0.8)
               * (450.0 * w * std::sin(2.0 * kPi * 0.8 * tau) + 200.0 * w * std::sin(2.0 * kPi * 2.3 * tau + 1.0));
      break;
    }
    case EventKind::FlatLine:
      if (tau >= 0.0 && tau < length)
        return 0.0;
      break;
    case EventKind::Clipping:
      if (onChannel && tau >= 0.0 && tau < length)
        return 5000.0 * (std::sin(2.0 * kPi * 2.0 * tau) >= 0.0 ? 1.0 : -1.0);
      break;
    }
  }
  return alpha + extra + noise;
}

void ImplantSignal::fill(int64_t firstSample, int channel, int* out, int count)
{
  for (int i = 0; i < count; ++i) {
    const double g = m_file.offset + double(firstSample + i) / m_rate;
    // Brown-ish background noise plus a little white noise; drawn for every sample so
    // that the content outside an event does not depend on the events.
    m_brown[channel] = m_brownKeep * m_brown[channel] + m_brownStep * gaussian(m_random[channel]);
    const double noise = m_brown[channel] + 2.0 * gaussian(m_random[channel]);
    const double microvolts = value(channel, g, noise);
    out[i] = static_cast<int>(std::clamp(std::lround(microvolts * 10.0), -32768L, 32767L));
  }
}

void ImplantSignal::fillReferential(int64_t firstSample, int electrode, int* out, int count)
{
  std::vector<int> bipolar(static_cast<size_t>(count), 0);
  if (electrode == 0 || electrode == 2)
    fill(firstSample, electrode == 0 ? 0 : 1, bipolar.data(), count);
  for (int i = 0; i < count; ++i) {
    const double g = m_file.offset + double(firstSample + i) / m_rate;
    const long common = std::lround(10.0 * (8.0 * std::sin(2.0 * kPi * 0.3 * g) + 3.0 * std::sin(2.0 * kPi * 0.07 * g + 0.4)));
    const long v = electrode == 0 ? bipolar[size_t(i)] + common : electrode == 1 ? common : common - bipolar[size_t(i)];
    out[i] = static_cast<int>(std::clamp(v, -32768L, 32767L));
  }
}

QByteArray eventsXml(const ImplantPlan& plan)
{
  // Times relative to the first file's start; only events of the first file.
  const ImplantFile& first = plan.files.front();
  const ImplantEvent* seizure = nullptr;
  const ImplantEvent* spike = nullptr;
  for (const ImplantEvent& e : plan.events) {
    if (fileOf(plan, e) != &first)
      continue;
    if (e.kind == EventKind::Seizure && !seizure)
      seizure = &e;
    if (e.kind == EventKind::Spike && !spike)
      spike = &e;
  }
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("Events"));
  auto evt = [&xml](const QString& tS, const QString& tD, const QString& t, const QString& text) {
    xml.writeStartElement(QStringLiteral("Evt"));
    xml.writeAttribute(QStringLiteral("tS"), tS);
    xml.writeAttribute(QStringLiteral("tD"), tD);
    xml.writeAttribute(QStringLiteral("t"), t);
    xml.writeCharacters(text);
    xml.writeEndElement();
  };
  evt(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("BS:Params"),
      QStringLiteral("device parameters"));
  evt(QStringLiteral("10.5"), QStringLiteral("2"), QStringLiteral("Button"),
      QStringLiteral("Patient button"));
  if (seizure)
    evt(seconds(seizure->begin - first.offset), seconds(seizure->end - seizure->begin),
        QStringLiteral("Seizure"), QStringLiteral("Seizure (reviewed)"));
  if (spike) {
    xml.writeStartElement(QStringLiteral("Sample"));
    xml.writeAttribute(QStringLiteral("tS"), seconds(spike->begin - first.offset));
    xml.writeAttribute(QStringLiteral("st"), QStringLiteral("Spike"));
    xml.writeAttribute(QStringLiteral("ns"), QStringLiteral("1"));
    xml.writeCharacters(QStringLiteral("T1-T2"));
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

QByteArray truthJson(const ImplantPlan& plan, bool referential, bool againstC)
{
  // Local wall-clock time without a zone, as in the EDF header.
  auto iso = [](const QDateTime& t) {
    return QLocale::c().toString(t, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
  };
  QJsonArray files;
  for (const ImplantFile& f : plan.files)
    files.append(QJsonObject{{"name", f.name},
                             {"sealedName", f.sealedName},
                             {"start", iso(f.start)},
                             {"offsetSeconds", f.offset},
                             {"records", double(f.records)},
                             {"samples", double(f.samples())},
                             {"durationSeconds", f.duration()}});
  QJsonArray gaps;
  for (size_t i = 1; i < plan.files.size(); ++i) {
    const ImplantFile& a = plan.files[i - 1];
    const ImplantFile& b = plan.files[i];
    gaps.append(QJsonObject{{"afterFile", a.name},
                            {"beforeFile", b.name},
                            {"startSeconds", a.offset + a.duration()},
                            {"endSeconds", b.offset},
                            {"durationSeconds", b.offset - a.offset - a.duration()}});
  }
  QJsonArray events;
  for (const ImplantEvent& e : plan.events) {
    const ImplantFile* f = fileOf(plan, e);
    const double begin = e.begin - f->offset;
    const double end = e.end - f->offset;
    QJsonArray channels;
    for (int c = 0; c < 2; ++c)
      if ((e.channelMask >> c) & 1)
        channels.append(c);
    QJsonObject o{{"kind", eventKindName(e.kind)},
                  {"file", f->name},
                  {"beginSecondsInFile", begin},
                  {"endSecondsInFile", end},
                  {"firstSample", double(std::ceil(begin * plan.layout.rate()))},
                  {"endSample", double(std::ceil(end * plan.layout.rate()))},
                  {"begin", iso(f->start.addMSecs(qint64(std::llround(begin * 1000))))},
                  {"end", iso(f->start.addMSecs(qint64(std::llround(end * 1000))))},
                  {"channels", channels}};
    switch (e.kind) {
    case EventKind::Sleep:
      o["deltaHz"] = QJsonArray{1.1, 0.6};
      o["spindleHz"] = 12.5;
      o["note"] = QStringLiteral("15-s ramps at both ends; alpha reduced by 85 %; a 1-s spindle every 11 s");
      break;
    case EventKind::Seizure:
      o["frequencyStartHz"] = 5.0;
      o["frequencyEndHz"] = 3.0;
      o["peakAmplitudeUv"] = 180.0;
      break;
    case EventKind::Spike:
      o["peakSeconds"] = begin;
      o["peakAmplitudeUv"] = -120.0;
      break;
    case EventKind::MovementArtefact:
      o["peakAmplitudeUv"] = 650.0;
      break;
    case EventKind::FlatLine:
      o["valueUv"] = 0.0;
      break;
    case EventKind::Clipping:
      o["valueUv"] = QJsonArray{-3276.8, 3276.7};
      break;
    }
    events.append(o);
  }
  QJsonObject root{
      {"generator", "FixtureGen"},
      {"truthVersion", 1},
      {"seed", QString::number(plan.seed)},
      {"samplingRateHz", plan.layout.rate()},
      {"samplesPerRecord", plan.layout.samplesPerRecord},
      {"recordDurationSeconds", plan.layout.recordTicks / 1e7},
      {"physicalUnit", "uV"},
      {"microvoltsPerDigit", 0.1},
      {"channels", referential ? QJsonArray{"EEG KX_P-Ref", "EEG KX_C-Ref", "EEG KX_D-Ref"}
                   : againstC  ? QJsonArray{"EEG KX_P-KX_C", "EEG KX_D-KX_C"}
                               : QJsonArray{"EEG T1-T2", "EEG T2-T3"}},
      {"background", QJsonObject{{"alphaHz", QJsonArray{9.6, 10.1}},
                                 {"alphaAmplitudeUv", QJsonArray{12.0, 24.0}}}},
      {"eventsXmlRelativeTo", plan.files.front().name},
      {"files", files},
      {"gaps", gaps},
      {"events", events}};
  if (plan.stagedNights)
    root["sleepStages"] = plan.stagedNights->truth(plan);
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace vx::fixture
