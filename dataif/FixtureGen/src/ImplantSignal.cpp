/*
 * Builds synthetic two-channel EEG-like recordings whose events are known exactly.
 * makeImplantPlan() lays files and events on one axis of seconds, counted from the first file's
 * start. An ImplantSignal made for one file of that plan computes microvolts from time plus
 * running noise, then turns them into 16-bit digits in fill() or fillReferential(). eventsXml()
 * and truthJson() describe the same plan without computing samples, so the shapes in value() and
 * the numbers written in truthJson() have to agree. Everything random comes from the plan's seed,
 * which makes the number and order of draws part of the output.
 */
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
#include <limits>

namespace vx::fixture {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCycle = 1800.0; // the event pattern repeats every 30 minutes
// An event shapes the signal from this long before its begin to this long after its end.
constexpr double kEventReachBefore = 0.2;
// The spike is what needs the margin: its slow wave is centred 0.09 s in with a spread of 0.06 s,
// so its flank starts before the event's begin. Other kinds check tau themselves or have ramps
// that are zero outside.
constexpr double kEventReachAfter = 0.5;

// Slots are one minute long. Floor, not truncation, puts a slightly negative time in slot -1
// instead of slot 0. An event from 200 to 240 s, widened to 199.8 and 240.5, touches slots 3 and
// 4.
int64_t eventSlot(double t) { return int64_t(std::floor(t / 60.0)); }

// Zero outside the interval, which callers use as a gate: the sleep spindles and the chewing
// bursts pass values beyond 1 to get silence.
double hann(double x) // x in [0, 1]
{
  return x <= 0.0 || x >= 1.0 ? 0.0 : 0.5 - 0.5 * std::cos(2.0 * kPi * x);
}

// The product of a rising and a falling ramp makes an event's envelope; ramp(tau / 12) is 0.5 at 6
// s and stays at 1 from 12 s on.
double ramp(double x) { return std::clamp(x, 0.0, 1.0); }

double uniform(std::mt19937_64& random)
{
  // The top 53 bits times 2^-53 give an exact double in [0, 1). The standard fixes the engine's
  // output but not that of its distributions, so std::uniform_real_distribution could give other
  // values with another library.
  return double(random() >> 11) * (1.0 / 9007199254740992.0);
}

double gaussian(std::mt19937_64& random)
{
  // Box-Muller, cosine half only, so each value costs two draws. The floor keeps log() away from
  // zero, and separate statements fix which draw becomes u1.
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

// Null means the event lies in a gap or crosses a file's edge. truthJson() uses the result without
// a check, so an event may enter the plan only if it passes this test. The pointer is valid as
// long as plan.files is not changed.
const ImplantFile* fileOf(const ImplantPlan& plan, const ImplantEvent& e)
{
  for (const ImplantFile& f : plan.files)
    if (e.begin >= f.offset && e.end <= f.offset + f.duration())
      return &f;
  return nullptr;
}

QString seconds(double value)
{
  // QString::number() ignores the user's locale, so the XML gets a decimal point everywhere: 200
  // becomes "200.000".
  return QString::number(value, 'f', 3);
}

// A stateless mixer: close inputs give unrelated outputs, and the same input gives the same
// output. Event shapes use it to recompute their draws at each sample instead of storing them. The
// arithmetic wraps modulo 2^64, which is well defined for unsigned values.
quint64 splitmix(quint64 x)
{
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Takes exactly one draw whatever the range. Adding, removing or reordering a call changes
// everything drawn later from that engine.
double between(std::mt19937_64& random, double low, double high)
{
  return low + (high - low) * uniform(random);
}

// Phase in radians of a rhythm gliding linearly from f0 to f1 Hz over `length` seconds.
double glide(double f0, double f1, double length, double tau)
{
  // This is the integral of the changing frequency; multiplying the current frequency by tau would
  // sweep too far. From 5 to 3 Hz over 40 s it reaches 5 * 40 - 2 * 1600 / 80 = 160 cycles, an
  // average of 4 Hz.
  return 2.0 * kPi * (f0 * tau + (f1 - f0) * tau * tau / (2.0 * length));
}

// Muscle-like broadband activity of 20-90 Hz: twelve sines of drawn frequencies and phases,
// unit RMS.
double muscle(quint64 salt, double tau)
{
  double sum = 0.0;
  for (int k = 0; k < 12; ++k) {
    // One hash gives the frequency and a hash of that hash the phase, so the two are not tied to
    // each other. The channel is not an input, hence both channels see the same waveform.
    const quint64 h = splitmix(salt * 31 + quint64(k));
    const double f = 20.0 + 70.0 * double(h >> 11) * (1.0 / 9007199254740992.0);
    const double phase = 2.0 * kPi * double(splitmix(h) >> 11) * (1.0 / 9007199254740992.0);
    sum += std::sin(2.0 * kPi * f * tau + phase);
  }
  // Each unit sine has a mean square of 1/2, so twelve of them add up to 6.
  return sum / std::sqrt(6.0);
}

// One step of a 1/f filter (sums of first-order sections an octave or so apart) on white noise.
double pinkStep(double (&b)[7], double white)
{
  // The array is the filter's memory and has to be kept between the samples of one channel. The
  // coefficients apply per sample, so the corner frequencies move with the sampling rate.
  b[0] = 0.99886 * b[0] + white * 0.0555179;
  b[1] = 0.99332 * b[1] + white * 0.0750759;
  b[2] = 0.96900 * b[2] + white * 0.1538520;
  b[3] = 0.86650 * b[3] + white * 0.3104856;
  b[4] = 0.55000 * b[4] + white * 0.5329522;
  b[5] = -0.7616 * b[5] - white * 0.0168980;
  const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
  // Set after the sum, so b[6] adds the previous sample's white value and not the current one.
  b[6] = white * 0.115926;
  return pink;
}

// A large movement artefact: irregular slow components of 0.2-3 Hz drawn by the salt, with
// weights summing to one, under a Hann window.
double largeMovement(const ImplantEvent& e, double tau)
{
  // Only the sum is formed here; value() applies the window. Dividing by the weights keeps the
  // result between -1 and 1, so the event's amplitude is an upper bound for this part.
  double sum = 0.0, weights = 0.0;
  for (int k = 0; k < e.components; ++k) {
    const quint64 h = splitmix(e.salt * 17 + quint64(k));
    const double f = 0.2 + 2.8 * double(h >> 11) * (1.0 / 9007199254740992.0);
    const double phase = 2.0 * kPi * double(splitmix(h) >> 11) * (1.0 / 9007199254740992.0);
    const double w = 0.3 + double(splitmix(h + 1) >> 11) * (1.0 / 9007199254740992.0);
    sum += w * std::sin(2.0 * kPi * f * tau + phase);
    weights += w;
  }
  // Without components there is no weight to divide by, and the result is zero.
  return weights > 0.0 ? sum / weights : 0.0;
}

// An entry with inAll false is skipped by the word "all" and has to be named explicitly.
struct Named { const char* name; int value; bool inAll = true; };

// Used in both directions, for parsing and by seizureFormName(). A form missing here cannot be
// requested and is written as an empty name.
const Named kFormNames[] = {{"burst", int(SeizureForm::Burst)},
                            {"focalEvolving", int(SeizureForm::FocalEvolving)},
                            {"spikeWave", int(SeizureForm::SpikeWave)},
                            {"alphaTheta", int(SeizureForm::AlphaTheta)},
                            {"lowVoltageFast", int(SeizureForm::LowVoltageFast)},
                            {"generalisedSpikeWave", int(SeizureForm::GeneralisedSpikeWave), false},
                            {"fastOnset", int(SeizureForm::FastOnset), false}};
// These are the names accepted as input. The JSON uses those of eventKindName(), which are longer:
// "movement" here is "movementArtefact" there.
const Named kArtefactNames[] = {{"movement", int(EventKind::MovementArtefact)},
                                {"chewing", int(EventKind::ChewingArtefact)},
                                {"pop", int(EventKind::ElectrodePop)},
                                {"flat", int(EventKind::FlatLine)},
                                {"clipping", int(EventKind::Clipping)},
                                {"rhythmic", int(EventKind::RhythmicArtefact)}};

// Keeps the order of first mention and drops duplicates: "burst, all, fastOnset" gives burst, the
// other four forms of "all", then fastOnset. The order matters, because addVariedEvents() picks by
// index and the same set in another order gives another recording. On failure `out` may be partly
// filled.
template <size_t N>
bool parseNames(const QString& text, const Named (&table)[N], std::vector<int>& out, const char* what, QString& error)
{
  out.clear();
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString name = part.trimmed();
    if (name == QLatin1String("all")) {
      for (const Named& n : table)
        if (n.inAll && std::find(out.begin(), out.end(), n.value) == out.end())
          out.push_back(n.value);
      continue;
    }
    const Named* found = nullptr;
    for (const Named& n : table)
      if (name == QLatin1String(n.name))
        found = &n;
    if (!found) {
      QStringList known;
      for (const Named& n : table)
        known << QLatin1String(n.name);
      // The list shows every name, also those that "all" leaves out. The three-argument arg()
      // substitutes in one pass, so a percent sequence inside the user's text is not expanded.
      error = QStringLiteral("unknown %1 '%2' (known: all, %3)").arg(QLatin1String(what), name, known.join(QStringLiteral(", ")));
      return false;
    }
    if (std::find(out.begin(), out.end(), found->value) == out.end())
      out.push_back(found->value);
  }
  // Reached with an empty text or one of commas only. A blank between commas is not an empty part;
  // it is trimmed to '' and reported above as unknown.
  if (out.empty()) {
    error = QStringLiteral("no %1 named").arg(QLatin1String(what));
    return false;
  }
  return true;
}

// The drawn events of a varied recording. Per half hour: a seizure starting 100-500 s into it,
// its post-ictal slowing after it, and artefacts starting 800-1150 s and 1300-1650 s into it.
void addVariedEvents(ImplantPlan& plan, double total)
{
  const ImplantVariety& v = plan.variety;
  // This engine's sequence decides the events, so below, draws are often made even where their
  // result goes unused: that keeps later events the same.
  std::mt19937_64 random(splitmix(plan.seed ^ 0x7661726965747931ULL));
  plan.backgroundGain = between(random, 0.7, 1.4);
  // A day has 48 half hours with one seizure chance each and two artefact chances each. 12
  // seizures per day give 0.25 per half hour; more than 48 still give one in each.
  const double seizureChance = std::clamp(v.seizuresPerDay / 48.0, 0.0, 1.0);
  const double artefactChance = std::clamp(v.artefactsPerDay / 96.0, 0.0, 1.0);
  quint64 salt = plan.seed;
  // Kept apart from `random`, so drawing the swept movement artefacts does not shift any other
  // event.
  std::mt19937_64 sweep(splitmix(plan.seed ^ 0x7377656570303031ULL)); // the swept background's draws
  for (double base = 0.0; base < total; base += kCycle) {
    // With no forms given the test stops before the draw, so the artefacts then follow another
    // sequence than in a plan with seizures.
    if (!v.seizureForms.empty() && uniform(random) < seizureChance) {
      ImplantEvent e{EventKind::Seizure};
      e.form = v.seizureForms[size_t(random() % v.seizureForms.size())];
      const SeizureDraw& d = v.draw;
      // An upper limit of zero means the range is not set, and the default range is used.
      const bool drawnLength = d.lengthHigh > 0.0, drawnAmplitude = d.amplitudeHigh > 0.0;
      const double length = between(random, drawnLength ? d.lengthLow : 10.0, drawnLength ? d.lengthHigh : 120.0);
      // With the default length the seizure ends by 620 s and its slowing by 710 s, before the
      // first artefact at 800 s. A longer range in SeizureDraw can make them overlap; value() then
      // adds both up.
      e.begin = base + between(random, 100.0, 500.0);
      e.end = e.begin + length;
      e.amplitude = between(random, drawnAmplitude ? d.amplitudeLow : 40.0, drawnAmplitude ? d.amplitudeHigh : 250.0);
      // The draw stands before the `generalised` test, so it is taken either way and the sequence
      // does not depend on that flag.
      const bool focal = uniform(random) < 0.5 && !d.generalised;
      const int strong = int(random() % 2);
      // Only the weaker channel's gain is set; the stronger one keeps the event's default. The
      // ranges stay clear of 0.6, the limit by which truthJson() tells focal seizures from the
      // others.
      e.gain[1 - strong] = focal ? between(random, 0.15, 0.5) : d.generalised ? between(random, 0.8, 1.0) : between(random, 0.7, 1.0);
      switch (e.form) {
      case SeizureForm::Burst:
        e.startHz = between(random, 4.5, 5.5);
        e.endHz = between(random, 2.8, 3.3);
        break;
      case SeizureForm::FocalEvolving:
        e.onsetHz = between(random, 14.0, 20.0);
        // The cap leaves at least 70 % of the seizure to the slower rhythm: in a 10 s seizure the
        // onset lasts at most 3 s.
        e.onsetSeconds = std::min(between(random, 3.0, 8.0), 0.3 * length);
        e.startHz = between(random, 6.0, 8.0);
        e.endHz = between(random, 2.8, 3.3);
        break;
      case SeizureForm::SpikeWave:
        e.startHz = between(random, 3.2, 3.8);
        e.endHz = between(random, 2.5, 3.0);
        break;
      case SeizureForm::AlphaTheta:
        e.startHz = between(random, 8.0, 11.0);
        e.endHz = between(random, 4.0, 6.0);
        break;
      case SeizureForm::LowVoltageFast:
        e.onsetHz = between(random, 25.0, 35.0);
        e.onsetSeconds = std::min(between(random, 3.0, 10.0), 0.3 * length);
        e.startHz = between(random, 9.0, 12.0);
        e.endHz = between(random, 3.5, 5.0);
        break;
      case SeizureForm::GeneralisedSpikeWave:
        e.startHz = between(random, 2.5, 4.0);
        e.endHz = e.startHz - between(random, 0.0, 0.3);
        // A value above zero also makes truthJson() write the spike's width and the slow wave's
        // share.
        e.spikeSeconds = between(random, 0.005, 0.012);
        e.waveShare = between(random, 0.5, 0.9);
        break;
      case SeizureForm::FastOnset:
        e.onsetHz = between(random, 15.0, 30.0);
        e.onsetSeconds = std::min(between(random, 4.0, 12.0), 0.5 * length);
        e.onsetShare = between(random, 0.4, 0.8);
        e.startHz = between(random, 8.0, 12.0);
        e.endHz = between(random, 3.0, 5.0);
        break;
      }
      e.salt = splitmix(++salt);
      ImplantEvent after{EventKind::PostIctal, e.end, e.end + between(random, 30.0, 90.0), 3};
      // A 100 uV seizure leaves 35 uV of slowing; from 200 uV on the limit of 70 uV holds.
      after.amplitude = std::min(0.35 * e.amplitude, 70.0);
      after.gain[0] = e.gain[0];
      after.gain[1] = e.gain[1];
      after.startHz = between(random, 1.0, 2.0);
      // Seizure and slowing are tested as one span, so either both enter the plan or neither does.
      // Their draws are already spent, so a dropped pair does not change what follows.
      const ImplantEvent whole{EventKind::Seizure, e.begin, after.end};
      if (fileOf(plan, whole)) {
        plan.events.push_back(e);
        plan.events.push_back(after);
      }
    }
    // The longest artefact lasts 120 s, so one from the first window ends by 1270 s and one from
    // the second by 1770 s, inside the same half hour.
    for (const double from : {800.0, 1300.0}) {
      if (v.artefacts.empty() || !(uniform(random) < artefactChance))
        continue;
      ImplantEvent e{v.artefacts[size_t(random() % v.artefacts.size())]};
      e.begin = base + between(random, from, from + 350.0);
      e.salt = splitmix(++salt);
      double length = 1.0;
      // Drawn for every kind, though only flat lines and clipping use it. Bit 0 is channel 0 and
      // bit 1 is channel 1, so 1 to 3 mean the first, the second or both.
      const int mask = int(random() % 3) + 1;
      switch (e.kind) {
      case EventKind::MovementArtefact:
        length = between(random, 2.0, 10.0);
        e.amplitude = between(random, 200.0, 800.0);
        e.startHz = between(random, 0.5, 1.2);
        // The ordinary values above are drawn first and then replaced from `sweep`, so switching
        // the sweep on leaves the main sequence as it was.
        if (plan.background.set && plan.background.largeMovement) {
          length = between(sweep, 1.0, 15.0);
          e.amplitude = between(sweep, 150.0, 1000.0);
          // Two to four components. A count above zero is what makes value() choose the
          // largeMovement() shape.
          e.components = 2 + int(sweep() % 3);
          e.muscleUv = uniform(sweep) < 0.5 ? between(sweep, 20.0, 80.0) : 0.0;
        }
        break;
      case EventKind::ChewingArtefact:
        length = between(random, 5.0, 30.0);
        e.amplitude = between(random, 40.0, 200.0);
        e.startHz = between(random, 1.0, 1.8); // bites per second
        e.gain[int(random() % 2)] = between(random, 0.5, 1.0);
        break;
      case EventKind::ElectrodePop:
        length = between(random, 1.0, 3.0);
        e.amplitude = between(random, 200.0, 1000.0) * (uniform(random) < 0.5 ? -1.0 : 1.0);
        e.channelMask = 1 + int(random() % 2);
        break;
      case EventKind::FlatLine:
        length = between(random, 2.0, 30.0);
        e.amplitude = 1.0; // drawn (the value stays 0)
        e.channelMask = mask;
        break;
      case EventKind::Clipping:
        length = between(random, 1.0, 10.0);
        e.amplitude = 1.0;
        e.channelMask = mask;
        break;
      case EventKind::RhythmicArtefact:
        length = between(random, 60.0, 120.0);
        e.amplitude = between(random, 40.0, 200.0);
        e.startHz = between(random, 3.0, 5.0);
        e.gain[int(random() % 2)] = between(random, 0.5, 1.0);
        break;
      default:
        break;
      }
      e.end = e.begin + length;
      if (fileOf(plan, e))
        plan.events.push_back(e);
    }
  }
}

} // namespace

// Gives a string literal that the caller must not free, or an empty string for a form missing from
// the table.
const char* seizureFormName(SeizureForm form)
{
  for (const Named& n : kFormNames)
    if (n.value == int(form))
      return n.name;
  return "";
}

bool parseSeizureForms(const QString& text, std::vector<SeizureForm>& forms, QString& error)
{
  // Parsed into a local list first, so on failure `forms` keeps its old content and only `error`
  // is set.
  std::vector<int> values;
  if (!parseNames(text, kFormNames, values, "seizure form", error))
    return false;
  forms.clear();
  for (int v : values)
    forms.push_back(SeizureForm(v));
  return true;
}

bool parseArtefacts(const QString& text, std::vector<EventKind>& kinds, QString& error)
{
  // As with the seizure forms, `kinds` changes only when the whole text was understood.
  std::vector<int> values;
  if (!parseNames(text, kArtefactNames, values, "artefact", error))
    return false;
  kinds.clear();
  for (int v : values)
    kinds.push_back(EventKind(v));
  return true;
}

int64_t ImplantFile::samples() const
{
  return records * samplesPerRecord;
}

double ImplantFile::duration() const
{
  // Ticks are 100 ns long, ten million to the second: 600 records of 10000000 ticks last 600 s.
  return double(records) * (recordTicks / 1e7);
}

double ImplantRecordLayout::rate() const
{
  // Returns the constant itself, because the division could differ from it in the last bits and
  // ImplantSignal compares the rate with kImplantRate exactly.
  if (samplesPerRecord == kImplantSamplesPerRecord && recordTicks == kImplantRecordTicks)
    return kImplantRate;
  return samplesPerRecord / (recordTicks / 1e7);
}

QByteArray ImplantRecordLayout::durationText() const
{
  // The implant's own duration is written as its fixed text; any other with up to eight
  // significant digits, so 10000000 ticks become "1".
  if (recordTicks == kImplantRecordTicks)
    return QByteArray(kImplantRecordDurationText);
  return QByteArray::number(recordTicks / 1e7, 'g', 8);
}

// Looks for a record that holds a whole number of samples, first with the implant's record
// duration and then with one second. A rate that fits neither, such as one with a fraction no
// record evens out, is refused and `layout` stays untouched.
bool implantRecordLayout(double rate, ImplantRecordLayout& layout)
{
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(rate >= 1.0 && rate <= 100000.0))
    return false;
  for (const int64_t ticks : {kImplantRecordTicks, int64_t(10000000)}) {
    const double samples = rate * (ticks / 1e7);
    // The tolerance is relative, so a count that rounds to zero can never pass.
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
  // Without a default case, compilers that check enum switches can point at a kind that has no
  // name yet.
  switch (kind) {
  case EventKind::Sleep: return "sleep";
  case EventKind::Seizure: return "seizure";
  case EventKind::Spike: return "spike";
  case EventKind::MovementArtefact: return "movementArtefact";
  case EventKind::FlatLine: return "flatLine";
  case EventKind::Clipping: return "clipping";
  case EventKind::PostIctal: return "postIctal";
  case EventKind::ChewingArtefact: return "chewingArtefact";
  case EventKind::ElectrodePop: return "electrodePop";
  case EventKind::RhythmicArtefact: return "rhythmicArtefact";
  }
  return "";
}

ImplantPlan makeImplantPlan(double hours, quint64 seed, const ImplantRecordLayout& layout,
                            const ImplantVariety& variety, int daysApart, const ImplantBackground& background)
{
  // With hours at or below zero the plan has two short files with a gap; otherwise one long file.
  // Files come first, then their layout, then the events, since placing an event needs each file's
  // duration.
  ImplantPlan plan;
  plan.seed = seed;
  plan.layout = layout;
  plan.variety = variety;
  plan.background = background;
  const double recordSeconds = layout.recordTicks / 1e7;
  // Whole days keep the second file's place in the half-hour event pattern.
  const double shift = hours <= 0.0 ? 86400.0 * std::max(daysApart, 0) : 0.0;
  if (hours <= 0.0) {
    const QDateTime start(QDate(2026, 3, 14), QTime(22, 0, 0), Qt::UTC); // wall clock, no DST
    // Rounding up to whole records can make a file slightly longer than 600 s, and the gap before
    // the second file shorter by as much.
    plan.files.push_back({QStringLiteral("implant_01.edf"), QStringLiteral("implant_01.edfe"),
                          start, 0.0, int64_t(std::ceil(600.0 / recordSeconds))});
    // The wall-clock start and the offset have to move together. With one day apart both are 87120
    // s after the first file's start.
    plan.files.push_back({QStringLiteral("implant_02.edf"), QStringLiteral("implant_02.edfe"),
                          start.addSecs(qint64(720 + shift)), 720.0 + shift,
                          int64_t(std::ceil(600.0 / recordSeconds))});
  } else {
    const QDateTime start(QDate(2026, 3, 14), QTime(20, 0, 0), Qt::UTC);
    plan.files.push_back({QStringLiteral("implant_long.edf"), QStringLiteral("implant_long.edfe"),
                          start, 0.0, int64_t(std::ceil(hours * 3600.0 / recordSeconds))});
  }
  // Must come before the first addIfInside(): duration() multiplies by recordTicks, and a wrong
  // duration would drop or misplace events.
  for (ImplantFile& f : plan.files) {
    f.samplesPerRecord = layout.samplesPerRecord;
    f.recordTicks = layout.recordTicks;
  }
  if (hours <= 0.0) {
    addIfInside(plan, EventKind::Sleep, 780.0 + shift, 1080.0 + shift, 3);
  } else {
    // Night sleep from 23:00 to 06:30, as far as the recording reaches.
    const double end = plan.files[0].duration();
    const double sleepBegin = 3 * 3600.0;
    const double sleepEnd = std::min(10.5 * 3600.0, end);
    // Sleep shorter than a minute is left out, as two ramps of 15 s would take up much of it. A
    // recording of 3.01 hours ends 36 s after 23:00 and gets none.
    if (sleepEnd > sleepBegin + 60.0)
      addIfInside(plan, EventKind::Sleep, sleepBegin, sleepEnd, 3);
  }
  const ImplantFile& last = plan.files.back();
  // The pattern runs over the whole axis, gaps included; events that fall into a gap are sorted
  // out one by one when they are added.
  const double total = last.offset + last.duration();
  struct Spike { double at; int mask; };
  const Spike spikes[] = {{60.0, 1}, {61.5, 1}, {180.25, 2}, {300.7, 3},
                          {900.0, 1}, {1300.4, 2}, {1650.0, 3}};
  if (variety.varied())
    addVariedEvents(plan, total);
  for (double base = 0.0; base < total && !variety.varied(); base += kCycle) {
    // addIfInside() sets no amplitude. value() and truthJson() take an amplitude above zero as the
    // sign of a drawn event and otherwise use the fixed shape.
    addIfInside(plan, EventKind::Seizure, base + 200.0, base + 240.0, 3);
    for (const Spike& s : spikes)
      addIfInside(plan, EventKind::Spike, base + s.at, base + s.at + 0.25, s.mask);
    addIfInside(plan, EventKind::MovementArtefact, base + 400.0, base + 405.0, 3);
    addIfInside(plan, EventKind::FlatLine, base + 500.0, base + 508.0, 3);
    addIfInside(plan, EventKind::Clipping, base + 1100.0, base + 1103.0, 1);
  }
  // eventsXml() takes the first seizure and spike it meets, which this order makes the earliest.
  // Events with the same begin keep the order in which they were added.
  std::stable_sort(plan.events.begin(), plan.events.end(),
                   [](const ImplantEvent& a, const ImplantEvent& b) { return a.begin < b.begin; });
  return plan;
}

ImplantSignal::ImplantSignal(const ImplantPlan& plan, size_t fileIndex)
  : m_plan(plan), m_file(plan.files[fileIndex])
{
  // The pointers lead into the caller's plan, so its event list has to outlive this object and
  // must not be changed or sorted again meanwhile.
  std::vector<const ImplantEvent*> events;
  for (const ImplantEvent& e : plan.events)
    if (e.end > m_file.offset && e.begin < m_file.offset + m_file.duration())
      events.push_back(&e);
  if (!events.empty()) {
    int64_t last = 0;
    m_firstSlot = std::numeric_limits<int64_t>::max();
    for (const ImplantEvent* e : events) {
      m_firstSlot = std::min(m_firstSlot, eventSlot(e->begin - kEventReachBefore));
      last = std::max(last, eventSlot(e->end + kEventReachAfter));
    }
    // One entry per minute between the first and the last event. In the first short file of the
    // fixed pattern that is slot 0 (spike at 60 s, from 59.8) to slot 8 (flat line, to 508.5),
    // nine slots.
    m_eventSlots.resize(size_t(last - m_firstSlot + 1));
    // An event is listed in each minute it touches, so value() needs to look at one slot only,
    // even in the middle of a long night.
    for (const ImplantEvent* e : events)
      for (int64_t s = eventSlot(e->begin - kEventReachBefore); s <= eventSlot(e->end + kEventReachAfter); ++s)
        m_eventSlots[size_t(s - m_firstSlot)].push_back(e);
  }
  // Each file and channel has its own stream, so the channels can be read independently of each
  // other.
  for (int c = 0; c < 2; ++c)
    m_random[c].seed(plan.seed * 1000003ULL + fileIndex * 2 + c);
  m_rate = plan.layout.rate();
  if (m_rate != kImplantRate) {
    // The same decay per second and the same variance as at the implant's rate.
    m_brownKeep = std::pow(0.985, kImplantRate / m_rate);
    // A filter x = keep * x + step * n settles at the variance step^2 / (1 - keep^2). At half the
    // implant's rate keep becomes 0.970225 and step about 2.246.
    m_brownStep = 1.6 * std::sqrt((1.0 - m_brownKeep * m_brownKeep) / (1.0 - 0.985 * 0.985));
  }
  if (plan.background.set) {
    const ImplantBackground& b = plan.background;
    for (int c = 0; c < 2; ++c) {
      m_sweepRandom[c].seed(splitmix(plan.seed * 1000003ULL + fileIndex * 2 + c) ^ 0x70696e6b6e6f6973ULL);
      // Seeded without the file index, unlike the noise above: alpha rhythm and slow drifts run on
      // unbroken from one file to the next.
      std::mt19937_64 draw(splitmix(plan.seed ^ (0x616c706861ULL + quint64(c))));
      m_alphaHz[c] = between(draw, b.alphaLowHz, b.alphaHighHz);
      m_alphaPhase[c] = between(draw, 0.0, 2.0 * kPi);
      m_waxPeriod[c] = between(draw, 3.0, 10.0);
      m_driftPeriod[c] = between(draw, 60.0, 300.0);
    }
    // One phase for both channels. It is the first draw from channel 0's sweep engine, so it has
    // to stay ahead of the noise draws.
    m_humPhase = between(m_sweepRandom[0], 0.0, 2.0 * kPi);
    // The pink filter's rms for unit white noise, from its impulse response.
    double state[7] = {}, energy = 0.0;
    // For white input the output's variance is the sum of the squared impulse response. The
    // slowest section fades by a factor e in about 880 samples, so 200000 steps cover all that
    // matters.
    for (int i = 0; i < 200000; ++i)
      energy += std::pow(pinkStep(state, i == 0 ? 1.0 : 0.0), 2.0);
    m_pinkGain = 1.0 / std::sqrt(energy);
  }
}

// A varied seizure's wave on its stronger channel, uV, tau seconds into it.
double ImplantSignal::seizureWave(const ImplantEvent& e, double tau) const
{
  // Expects tau between 0 and the length, which value() checks, and leaves the channel's gain to
  // the caller.
  const double length = e.end - e.begin;
  const double a = e.amplitude;
  switch (e.form) {
  case SeizureForm::Burst: {
    const double p = glide(e.startHz, e.endHz, length, tau);
    // A 40 s burst rises over 12 s and falls over 4 s; in a 20 s one the shares apply instead,
    // giving 6 s and 2 s.
    const double envelope = ramp(tau / std::min(12.0, 0.3 * length)) * ramp((length - tau) / std::min(4.0, 0.1 * length));
    return a * envelope * (std::sin(p) + 0.45 * std::sin(2.0 * p) + 0.2 * std::sin(3.0 * p));
  }
  case SeizureForm::FocalEvolving:
  case SeizureForm::LowVoltageFast: {
    const bool fast = e.form == SeizureForm::LowVoltageFast;
    const double onsetShare = fast ? 0.15 : 0.35;
    double v = 0.0;
    // The fast onset fades over two seconds once the slower rhythm has begun.
    if (tau < e.onsetSeconds + 2.0)
      v += onsetShare * a * ramp(tau / 1.0) * ramp((e.onsetSeconds + 2.0 - tau) / 2.0) * std::sin(2.0 * kPi * e.onsetHz * tau);
    if (tau >= e.onsetSeconds) {
      // The slower rhythm counts from its own start, so phase and envelope begin at zero and it
      // joins the fading onset without a jump.
      const double s = tau - e.onsetSeconds;
      const double rest = length - e.onsetSeconds;
      const double p = glide(e.startHz, e.endHz, rest, s);
      const double envelope = ramp(s / std::min(6.0, 0.3 * rest)) * ramp((length - tau) / 2.0);
      v += a * envelope * (std::sin(p) + (fast ? 0.4 : 0.3) * std::sin(2.0 * p) + (fast ? 0.2 : 0.0) * std::sin(3.0 * p));
    }
    return v;
  }
  case SeizureForm::SpikeWave: {
    // Per cycle a sharp negative spike followed by the slow wave.
    const double p = glide(e.startHz, e.endHz, length, tau) / (2.0 * kPi);
    // The position within the cycle, 0 to 1; glide() gives radians, hence the division above.
    const double phi = p - std::floor(p);
    const double d = (phi - 0.08) / 0.045; // a spike of about 60 ms at 3 Hz
    // The slow wave is near its trough when the spike comes, which deepens the peak to about -1.6
    // times the amplitude.
    const double wave = -std::exp(-0.5 * d * d) + 0.6 * std::cos(2.0 * kPi * (phi - 0.55));
    return a * ramp(tau / 1.0) * ramp((length - tau) / 0.5) * wave;
  }
  case SeizureForm::GeneralisedSpikeWave: {
    // Abrupt; each cycle a sharp negative spike, then the slow wave.
    const double p = glide(e.startHz, e.endHz, length, tau) / (2.0 * kPi);
    const double phi = p - std::floor(p);
    const double hz = e.startHz + (e.endHz - e.startHz) * tau / length;
    // The width is turned from seconds into a share of the current cycle, so the spike lasts
    // equally long while the rhythm slows: 0.01 s at 3 Hz is 0.03 of a cycle. In the SpikeWave
    // form the share is fixed and the spike widens.
    const double d = (phi - 0.1) / (e.spikeSeconds * hz);
    const double wave = -std::exp(-0.5 * d * d) + e.waveShare * std::cos(2.0 * kPi * (phi - 0.6));
    return a * ramp(tau / 0.3) * ramp((length - tau) / 0.3) * wave;
  }
  case SeizureForm::FastOnset: {
    // The fast onset grows from a tenth of the peak to onsetShare of it, slowing by a fifth,
    // then gives way over two seconds.
    double v = 0.0;
    if (tau < e.onsetSeconds + 2.0) {
      const double grow = 0.1 + (e.onsetShare - 0.1) * std::min(tau / e.onsetSeconds, 1.0);
      // The glide spans the two seconds of fading as well, so the drop to 0.8 of the onset
      // frequency is complete only when the onset has gone.
      const double p = glide(e.onsetHz, 0.8 * e.onsetHz, e.onsetSeconds + 2.0, tau);
      v += grow * a * ramp(tau / 0.5) * ramp((e.onsetSeconds + 2.0 - tau) / 2.0) * std::sin(p);
    }
    if (tau >= e.onsetSeconds) {
      const double s = tau - e.onsetSeconds;
      const double rest = length - e.onsetSeconds;
      const double p = glide(e.startHz, e.endHz, rest, s);
      const double envelope = ramp(s / std::min(4.0, 0.3 * rest)) * ramp((length - tau) / 2.0);
      v += a * envelope * (std::sin(p) + 0.35 * std::sin(2.0 * p) + 0.15 * std::sin(3.0 * p));
    }
    return v;
  }
  case SeizureForm::AlphaTheta: {
    const double p = glide(e.startHz, e.endHz, length, tau);
    const double envelope = ramp(tau / std::min(8.0, 0.3 * length)) * ramp((length - tau) / 2.0);
    return a * envelope * (std::sin(p) + 0.25 * std::sin(2.0 * p));
  }
  }
  // Reached only by a value that is none of the enumerators.
  return 0.0;
}

// The swept background's alpha (waxing and waning, drowsy bouts weakening it) and the drowsy
// bouts' theta; `tone` is weakened in a drowsy bout too.
double ImplantSignal::sweptBackground(int channel, double g, double& alpha, double& tone)
{
  // Replaces the caller's alpha, lowers `tone` during a bout, and returns the theta to add. Wax
  // runs from 0.2 to 1 and drift from 0.6 to 1, so alphaUv is the highest amplitude.
  const ImplantBackground& b = m_plan.background;
  const double wax = 0.6 + 0.4 * std::sin(2.0 * kPi * g / m_waxPeriod[channel] + m_alphaPhase[channel]);
  const double drift = 0.8 + 0.2 * std::sin(2.0 * kPi * g / m_driftPeriod[channel]);
  alpha = b.alphaUv * wax * drift * std::sin(2.0 * kPi * m_alphaHz[channel] * g + m_alphaPhase[channel]);
  if (b.drowsyShare <= 0.0)
    return 0.0;
  // No bout within five minutes of a staged night; the alpha set above still holds.
  if (m_plan.stagedNights)
    for (const StagedNights::Night& n : m_plan.stagedNights->nights())
      if (g >= n.begin - 300.0 && g < n.end + 300.0)
        return 0.0;
  // Per 10-min slot, a drowsy bout of 2-8 min drawn from the slot's number.
  const double slot = std::floor(g / 600.0);
  // Hashing the slot's number makes the bout the same for every sample and both channels, with
  // nothing to store between calls.
  const quint64 h = splitmix(m_plan.seed ^ (quint64(slot) * 0x9e3779b97f4a7c15ULL + 0x64726f7779ULL));
  if (double(h >> 11) * (1.0 / 9007199254740992.0) >= b.drowsyShare)
    return 0.0;
  // Starts one minute into the slot and ends by 540 s at the latest, so a bout never crosses into
  // the next slot and can be judged from one slot alone.
  const double from = slot * 600.0 + 60.0, length = 120.0 + 360.0 * double(splitmix(h) >> 11) * (1.0 / 9007199254740992.0);
  const double w = ramp((g - from) / 10.0) * ramp((from + length - g) / 10.0);
  alpha *= 1.0 - 0.35 * w;
  tone *= 1.0 - 0.4 * w;
  const double thetaHz = 4.5 + 2.0 * double(splitmix(h + 7) >> 11) * (1.0 / 9007199254740992.0);
  return w * 0.4 * b.alphaUv * std::sin(2.0 * kPi * thetaHz * g + channel);
}

// Gives microvolts at plan time g. With a swept background it also advances the pink filter and
// the sweep engine, so the samples of a channel have to be computed in order.
double ImplantSignal::value(int channel, double g, double noise)
{
  const double phase = channel == 0 ? 0.0 : 1.1;
  const double alphaHz = channel == 0 ? 9.6 : 10.1;
  double alpha = (18.0 + 6.0 * std::sin(2.0 * kPi * g / 37.0)) * std::sin(2.0 * kPi * alphaHz * g + phase);
  const bool swept = m_plan.background.set;
  double tone = m_plan.stagedNights ? m_plan.stagedNights->wakeTone(channel, g) : 0.0;
  double drowsy = 0.0, night = 0.0;
  if (swept)
    drowsy = sweptBackground(channel, g, alpha, tone);
  // Applied before the events, which then damp the already scaled alpha. Event waves themselves
  // are not scaled.
  if (m_plan.variety.varied()) {
    alpha *= m_plan.backgroundGain;
    noise *= m_plan.backgroundGain;
  }
  // `extra` collects tone, staged sleep and events alike; `tone` and `night` are also kept
  // separately so that the last line can take them out again.
  double extra = tone;
  const int64_t slot = eventSlot(g) - m_firstSlot;
  // An empty list to bind the reference to when the time lies outside the slots or the file has no
  // events.
  static const std::vector<const ImplantEvent*> none;
  const std::vector<const ImplantEvent*>& near =
      slot >= 0 && slot < int64_t(m_eventSlots.size()) ? m_eventSlots[size_t(slot)] : none;
  for (const ImplantEvent* e : near) {
    if (g < e->begin - kEventReachBefore || g > e->end + kEventReachAfter)
      continue;
    const double tau = g - e->begin;
    const double length = e->end - e->begin;
    const bool onChannel = (e->channelMask >> channel) & 1;
    switch (e->kind) {
    case EventKind::Sleep: {
      // A staged night takes the place of the simple sleep below and is counted in `night` too, so
      // a swept background scales it with the other brain signals.
      if (const StagedNights::Night* staged = m_plan.stagedNights ? m_plan.stagedNights->nightOf(*e) : nullptr) {
        const double v = m_plan.stagedNights->value(*staged, channel, g, alpha);
        extra += v;
        night += v;
        break;
      }
      const double envelope = ramp(tau / 15.0) * ramp((e->end - g) / 15.0);
      alpha *= 1.0 - 0.85 * envelope;
      extra += envelope * (55.0 * std::sin(2.0 * kPi * 1.1 * g + phase)
                           + 30.0 * std::sin(2.0 * kPi * 0.6 * g + 2.0 * phase));
      // The subtraction puts the spindle in the sixth second of each 11 s; elsewhere hann() gives
      // zero. At tau = 16.5 the remainder is 5.5, the argument 0.5, and the spindle is at its full
      // 25 uV.
      const double inSpindle = std::fmod(std::max(tau, 0.0), 11.0) - 5.0; // 1-s spindle each 11 s
      extra += envelope * 25.0 * hann(inSpindle) * std::sin(2.0 * kPi * 12.5 * g);
      break;
    }
    case EventKind::Seizure: {
      if (tau < 0.0 || tau > length)
        break;
      if (e->amplitude > 0.0) {
        extra += e->gain[channel] * seizureWave(*e, tau);
        alpha *= e->form == SeizureForm::LowVoltageFast || e->form == SeizureForm::FastOnset ? 0.3 : 0.5;
        break;
      }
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
      // No check for negative tau: the sharp peak sits exactly at the event's begin, so half of
      // its flank comes before it.
      const double d = tau;
      extra += -120.0 * std::exp(-d * d / (2.0 * 0.012 * 0.012))
               + 40.0 * std::exp(-(d - 0.09) * (d - 0.09) / (2.0 * 0.06 * 0.06));
      break;
    }
    case EventKind::MovementArtefact: {
      if (tau < 0.0 || tau > length)
        break;
      const double w = hann(tau / length);
      // Tested before the amplitude, because a swept artefact has one too and would otherwise get
      // the two-sine shape.
      if (e->components > 0) {
        extra += (channel == 0 ? 1.0 : 0.8) * w * (e->amplitude * largeMovement(*e, tau) + e->muscleUv * muscle(e->salt, tau));
        break;
      }
      if (e->amplitude > 0.0) {
        const double f = e->startHz;
        // 650 is the sum of the two sine weights, 450 and 200, so the amplitude bounds the sum:
        // 325 uV gives weights of 225 and 100.
        extra += (channel == 0 ? 1.0 : 0.8) * e->amplitude / 650.0
                 * (450.0 * w * std::sin(2.0 * kPi * f * tau) + 200.0 * w * std::sin(2.0 * kPi * 2.9 * f * tau + 1.0));
        break;
      }
      extra += (channel == 0 ? 1.0 : 0.8)
               * (450.0 * w * std::sin(2.0 * kPi * 0.8 * tau) + 200.0 * w * std::sin(2.0 * kPi * 2.3 * tau + 1.0));
      break;
    }
    case EventKind::FlatLine:
      // Returning at once discards background, noise, hum and overlapping events, so the value is
      // exactly zero.
      if (onChannel && tau >= 0.0 && tau < length)
        return 0.0;
      break;
    case EventKind::Clipping:
      // 5000 uV would be 50000 digits, beyond 16 bits, so fill() cuts it to 32767 or -32768, the
      // 3276.7 and -3276.8 uV that truthJson() states. The square wave runs at 2 Hz.
      if (onChannel && tau >= 0.0 && tau < length)
        return 5000.0 * (std::sin(2.0 * kPi * 2.0 * tau) >= 0.0 ? 1.0 : -1.0);
      break;
    case EventKind::PostIctal: {
      if (tau < 0.0 || tau > length)
        break;
      // Suppressed background and irregular delta, fading out.
      const double envelope = ramp(tau / 2.0) * (1.0 - tau / length);
      alpha *= 1.0 - 0.7 * envelope;
      extra += e->gain[channel] * e->amplitude * envelope
               * (std::sin(2.0 * kPi * e->startHz * tau) + 0.5 * std::sin(2.0 * kPi * 0.7 * tau + 0.5));
      break;
    }
    case EventKind::ChewingArtefact: {
      if (tau < 0.0 || tau > length)
        break;
      // Bursts of muscle activity, one per bite.
      const double bite = e->startHz * tau;
      // Muscle activity fills the first half of each bite; in the second half the argument is
      // above 1 and hann() gives silence.
      const double inBite = (bite - std::floor(bite)) / 0.5;
      extra += e->gain[channel] * e->amplitude * hann(inBite) * ramp(tau / 0.5) * ramp((length - tau) / 0.5)
               * muscle(e->salt, tau);
      break;
    }
    case EventKind::ElectrodePop:
      if (onChannel && tau >= 0.0 && tau < length)
        extra += e->amplitude * std::exp(-tau / 0.25) * (1.0 - std::exp(-tau / 0.01));
      break;
    case EventKind::RhythmicArtefact: {
      if (tau < 0.0 || tau > length)
        break;
      // Tooth-brushing-like: a 3-5 Hz stroke rhythm that wobbles, with muscle activity on each
      // stroke.
      const double p = 2.0 * kPi * e->startHz * tau + 1.5 * std::sin(2.0 * kPi * 0.07 * tau);
      const double envelope = ramp(tau / 3.0) * ramp((length - tau) / 3.0);
      const double stroke = 0.6 + 0.4 * std::sin(p);
      extra += e->gain[channel] * e->amplitude * envelope
               * (std::sin(p) + 0.3 * std::sin(2.0 * p + 0.4) + 0.35 * stroke * muscle(e->salt, tau));
      break;
    }
    }
  }
  if (!swept)
    return alpha + extra + noise;
  // The brain's signals scaled; the events as drawn; then 1/f background, white noise and hum.
  const ImplantBackground& b = m_plan.background;
  // m_pinkGain brings the filter to unit RMS, so pinkUv is an RMS value in microvolts before
  // b.scale.
  const double pink = b.pinkUv * m_pinkGain * pinkStep(m_pink[channel], gaussian(m_sweepRandom[channel]));
  const double white = b.whiteUv * gaussian(m_sweepRandom[channel]);
  const double hum = b.humUv * std::sin(2.0 * kPi * 50.0 * g + m_humPhase + 0.3 * channel);
  // `extra` without tone and night is the events alone. With a scale of 0.5 the background halves
  // while a seizure keeps its drawn amplitude.
  return b.scale * (alpha + noise + tone + night + drowsy + pink) + (extra - tone - night) + white + hum;
}

// firstSample sets only the time; noise continues from wherever the last call for this channel
// ended. Blocks must therefore follow each other without gaps or repeats, or the noise will differ
// from that of one straight pass.
void ImplantSignal::fill(int64_t firstSample, int channel, int* out, int count)
{
  for (int i = 0; i < count; ++i) {
    // Computed from the index and not by adding up steps, so no rounding error builds up over a
    // long recording.
    const double g = m_file.offset + double(firstSample + i) / m_rate;
    // Brown-ish background noise plus a little white noise; drawn for every sample so
    // that the content outside an event does not depend on the events.
    m_brown[channel] = m_brownKeep * m_brown[channel] + m_brownStep * gaussian(m_random[channel]);
    const double noise = m_brown[channel] + 2.0 * gaussian(m_random[channel]);
    const double microvolts = value(channel, g, noise);
    // One digit is 0.1 uV, so 12.34 uV becomes 123. The limits are long because lround() returns
    // long and clamp() needs a single type.
    out[i] = static_cast<int>(std::clamp(std::lround(microvolts * 10.0), -32768L, 32767L));
  }
}

// Electrode 0 is channel 0 plus a common signal, electrode 1 the common signal alone, and
// electrode 2 the common signal minus channel 1. So 0 minus 1 gives channel 0 and 1 minus 2 gives
// channel 1. Each channel is read by one electrode only; calling fill() on the same object as well
// would advance its noise twice.
void ImplantSignal::fillReferential(int64_t firstSample, int electrode, int* out, int count)
{
  std::vector<int> bipolar(static_cast<size_t>(count), 0);
  if (electrode == 0 || electrode == 2)
    fill(firstSample, electrode == 0 ? 0 : 1, bipolar.data(), count);
  for (int i = 0; i < count; ++i) {
    const double g = m_file.offset + double(firstSample + i) / m_rate;
    // Depends on time alone and is rounded on its own, so separate calls for the electrodes get
    // the same integer and it cancels exactly in their difference.
    const long common = std::lround(10.0 * (8.0 * std::sin(2.0 * kPi * 0.3 * g) + 3.0 * std::sin(2.0 * kPi * 0.07 * g + 0.4)));
    const long v = electrode == 0 ? bipolar[size_t(i)] + common : electrode == 1 ? common : common - bipolar[size_t(i)];
    // Clamped again, since the common signal adds up to 110 digits to a value that may already be
    // at the limit. There the difference no longer gives the exact channel.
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
  // This entry and the button press are written for every plan; seizure and spike only if the
  // first file has one.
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
    // The C locale keeps the digits the same on every machine, and the quotes make T a literal
    // character.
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
  // Pairs each file with the one before it, so a single file gives an empty list. The short plan
  // with one-second records gives one gap from 600 to 720 s.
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
    // Rounding up makes firstSample the first one at or after the begin and endSample the first
    // one past the event, so the range is half-open: 60.001 s at 256 Hz is 15360.256 and gives
    // 15361.
    QJsonObject o{{"kind", eventKindName(e.kind)},
                  {"file", f->name},
                  {"beginSecondsInFile", begin},
                  {"endSecondsInFile", end},
                  {"firstSample", double(std::ceil(begin * plan.layout.rate()))},
                  {"endSample", double(std::ceil(end * plan.layout.rate()))},
                  {"begin", iso(f->start.addMSecs(qint64(std::llround(begin * 1000))))},
                  {"end", iso(f->start.addMSecs(qint64(std::llround(end * 1000))))},
                  {"channels", channels}};
    // For events of the fixed pattern these numbers repeat constants from value(), so a change to
    // a shape there has to be made here as well.
    switch (e.kind) {
    case EventKind::Sleep:
      o["deltaHz"] = QJsonArray{1.1, 0.6};
      o["spindleHz"] = 12.5;
      o["note"] = QStringLiteral("15-s ramps at both ends; alpha reduced by 85 %; a 1-s spindle every 11 s");
      break;
    case EventKind::Seizure:
      if (e.amplitude > 0.0) {
        o["form"] = seizureFormName(e.form);
        o["frequencyStartHz"] = e.startHz;
        o["frequencyEndHz"] = e.endHz;
        // Written only for forms with a separate onset, so a reader has to expect the keys to be
        // absent.
        if (e.onsetSeconds > 0.0) {
          o["onsetHz"] = e.onsetHz;
          o["onsetSeconds"] = e.onsetSeconds;
        }
        if (e.spikeSeconds > 0.0) {
          o["spikeHalfWidthSeconds"] = e.spikeSeconds;
          o["slowWaveShare"] = e.waveShare;
        }
        if (e.onsetShare > 0.0)
          o["onsetShare"] = e.onsetShare;
        o["peakAmplitudeUv"] = e.amplitude;
        o["channelGain"] = QJsonArray{e.gain[0], e.gain[1]};
        o["focal"] = std::min(e.gain[0], e.gain[1]) < 0.6;
        o["strongerChannel"] = e.gain[0] >= e.gain[1] ? 0 : 1;
        break;
      }
      o["frequencyStartHz"] = 5.0;
      o["frequencyEndHz"] = 3.0;
      o["peakAmplitudeUv"] = 180.0;
      break;
    case EventKind::PostIctal:
      o["deltaHz"] = e.startHz;
      o["peakAmplitudeUv"] = e.amplitude;
      o["channelGain"] = QJsonArray{e.gain[0], e.gain[1]};
      break;
    case EventKind::ChewingArtefact:
      o["bitesPerSecond"] = e.startHz;
      o["peakAmplitudeUv"] = e.amplitude;
      o["channelGain"] = QJsonArray{e.gain[0], e.gain[1]};
      break;
    case EventKind::ElectrodePop:
      o["stepUv"] = e.amplitude;
      break;
    case EventKind::RhythmicArtefact:
      o["frequencyHz"] = e.startHz;
      o["peakAmplitudeUv"] = e.amplitude;
      o["channelGain"] = QJsonArray{e.gain[0], e.gain[1]};
      break;
    case EventKind::Spike:
      o["peakSeconds"] = begin;
      o["peakAmplitudeUv"] = -120.0;
      break;
    case EventKind::MovementArtefact:
      // 650 uV is the bound of the fixed shape, whose two sines weigh 450 and 200.
      o["peakAmplitudeUv"] = e.amplitude > 0.0 ? e.amplitude : 650.0;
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
  // The seed is written as text because a JSON number read as a double is exact only up to 2^53,
  // and the seed has 64 bits.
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
  if (plan.variety.varied()) {
    QJsonArray forms, artefacts;
    for (SeizureForm f : plan.variety.seizureForms)
      forms.append(seizureFormName(f));
    // Written with the names used in the events above, not with those accepted by
    // parseArtefacts().
    for (EventKind k : plan.variety.artefacts)
      artefacts.append(eventKindName(k));
    root["variety"] = QJsonObject{{"seizureForms", forms},
                                  {"artefacts", artefacts},
                                  {"seizuresPerDay", plan.variety.seizuresPerDay},
                                  {"artefactsPerDay", plan.variety.artefactsPerDay},
                                  {"backgroundGain", plan.backgroundGain}};
  }
  // QJsonObject keeps its keys sorted, so their order in the output is alphabetical and not that
  // of the code.
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace vx::fixture
