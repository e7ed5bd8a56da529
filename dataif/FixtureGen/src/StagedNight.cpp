/*
 * Builds synthetic sleep for a recording plan and gives its signal as a function of time on two
 * channels. apply() makes the random choices once, from the plan's seed: it shifts the edges of
 * long sleep events, may add a nap, then stores for each sleep event a style, a row of stage spans
 * and a list of short transients. The const methods only read that stored state, so after apply()
 * they can be asked for times in any order. value() and stageAt() work from the same spans, so the
 * labels from truth() follow what is rendered.
 */
#include <fixturegen/StagedNight.h>

#include <fixturegen/ImplantSignal.h>

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <random>

namespace vx::fixture {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEpoch = 30.0;
constexpr double kBlend = 5.0; // seconds over which one stage's rhythms give way to the next

// Per stage (Wake, N1, N2, N3, REM): the share of the background's alpha rhythm that stays, and
// of the muscle tone awake.
constexpr double kAlphaKeep[5] = {1.0, 0.35, 0.12, 0.08, 0.22};
// Both tables are indexed by int(SleepStage), so the enum must keep the order Wake, N1, N2, N3,
// REM with values 0 to 4.
constexpr double kMuscle[5] = {1.0, 0.6, 0.4, 0.35, 0.08};

// Peaks at 1 for x = 0.5 and is 0 outside the unit interval, so a shape multiplied by it starts
// and ends without a step.
double hann(double x) { return x <= 0.0 || x >= 1.0 ? 0.0 : 0.5 - 0.5 * std::cos(2.0 * kPi * x); }

// One generator serves the whole of apply(), so a value depends on how many draws came before it.
// Adding, removing or moving a draw changes everything drawn later for the same seed.
class Draw {
public:
  explicit Draw(quint64 seed) : m_random(seed * 0x9E3779B97F4A7C15ULL + 0x51EE9ULL) {}
  double uniform(double low, double high)
  {
    // The top 53 bits times 2^-53 give a double in [0, 1), which is then stretched to the range.
    return low + (high - low) * (double(m_random() >> 11) * (1.0 / 9007199254740992.0));
  }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  // Exponentially distributed wait in seconds, averaging 60 / perMinute: 20 s for a rate of 3. The
  // floor of 1e-12 keeps a draw of zero from giving an infinite wait.
  double waitFor(double perMinute) { return -std::log(std::max(uniform(0.0, 1.0), 1e-12)) * 60.0 / perMinute; }

private:
  std::mt19937_64 m_random;
};

// The interval must lie wholly inside one file; one that crosses a file edge gives null, and
// apply() then leaves that event's edges as they are.
const ImplantFile* fileHolding(const ImplantPlan& plan, double begin, double end)
{
  for (const ImplantFile& f : plan.files)
    if (begin >= f.offset && end <= f.offset + f.duration())
      return &f;
  return nullptr;
}

// Whole epochs of the file from its start.
double onEpoch(double t, double fileOffset) { return fileOffset + std::round((t - fileOffset) / kEpoch) * kEpoch; }

StagedNights::Style drawStyle(Draw& d)
{
  StagedNights::Style s{};
  s.gain[0] = d.uniform(0.7, 1.3);
  s.gain[1] = d.uniform(0.6, 1.2);
  // The four bands meet but do not overlap, so the delta sines stay at separate frequencies and
  // their sum drifts irregularly instead of repeating as one tone.
  const double deltaLow[4] = {0.5, 0.8, 1.2, 1.7}, deltaHigh[4] = {0.8, 1.2, 1.7, 2.6};
  for (int k = 0; k < 4; ++k)
    s.deltaHz[k] = d.uniform(deltaLow[k], deltaHigh[k]);
  for (int k = 0; k < 3; ++k)
    s.thetaHz[k] = d.uniform(4.2 + k, 5.2 + k);
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 4; ++k)
      s.deltaPhase[c][k] = d.uniform(0.0, 2.0 * kPi);
    for (int k = 0; k < 3; ++k)
      s.thetaPhase[c][k] = d.uniform(0.0, 2.0 * kPi);
    for (int k = 0; k < 8; ++k) {
      // Bands 8 Hz wide at 9 Hz steps, from 25-33 up to 88-96, so no two of a channel's
      // frequencies coincide. The scaling in emg() relies on that.
      s.emgHz[c][k] = d.uniform(25.0 + 9.0 * k, 33.0 + 9.0 * k);
      s.emgPhase[c][k] = d.uniform(0.0, 2.0 * kPi);
    }
  }
  s.deltaN3 = d.uniform(55.0, 120.0);
  s.deltaN2 = d.uniform(12.0, 25.0);
  s.theta = d.uniform(9.0, 18.0);
  s.emgWake = d.uniform(2.5, 6.0);
  s.spindleHz = d.uniform(11.8, 14.5);
  return s;
}

// The stage sequence of one night or nap, on whole epochs from `begin` up to `end`.
void drawSpans(StagedNights::Night& n, Draw& d)
{
  double t = n.begin;
  // Appends a stage of at least one epoch, rounded to whole epochs and cut at the night's end: 1.2
  // minutes becomes 2 epochs, 60 s. Once t has reached the end it adds nothing. A repeat of the
  // last stage lengthens that span, so neighbouring spans always differ in stage.
  auto add = [&](SleepStage stage, double minutes) {
    const double end = std::min(n.end, t + std::max(1.0, std::round(minutes * 2.0)) * kEpoch);
    if (end <= t)
      return;
    if (!n.spans.empty() && n.spans.back().stage == stage)
      n.spans.back().end = end;
    else
      n.spans.push_back({t, end, stage});
    t = end;
  };
  add(SleepStage::N1, d.uniform(1.5, 7.0));
  if (n.nap) {
    add(SleepStage::N2, d.uniform(8.0, 25.0));
    if (n.end - t > 1800.0 && d.chance(0.6))
      add(SleepStage::N3, d.uniform(5.0, 20.0));
    add(SleepStage::N2, d.uniform(3.0, 10.0));
    if (n.end - t > 600.0)
      add(SleepStage::REM, d.uniform(4.0, 12.0));
    // Fills what is left of the nap with N2; it adds nothing if the earlier stages already reached
    // the end.
    add(SleepStage::N2, (n.end - t) / 60.0);
    return;
  }
  // One pass is one sleep cycle. It always adds some N2, so t advances and the loop ends.
  for (int k = 0; t < n.end; ++k) {
    const double length = d.uniform(80.0, 110.0);
    // Deep sleep shrinks over the first three cycles, by factors 1.0, 0.7 and 0.4; later cycles
    // have a short N3 one time in four. REM grows with k instead, up to 45 minutes.
    const double n3 = k < 3 ? d.uniform(15.0, 40.0) * (1.0 - 0.3 * k) : (d.chance(0.25) ? d.uniform(3.0, 10.0) : 0.0);
    const double rem = std::min(45.0, d.uniform(4.0, 12.0) + k * d.uniform(5.0, 9.0));
    const double n2b = d.uniform(4.0, 12.0);
    // The first N2 takes what the other parts leave of the cycle, but at least 8 to 15 minutes, so
    // a cycle with long N3 and REM can run past its drawn length.
    const double n2a = std::max(length - n3 - rem - n2b, d.uniform(8.0, 15.0));
    if (d.chance(0.3)) { // an awakening inside the first N2
      const double first = n2a * d.uniform(0.3, 0.7);
      add(SleepStage::N2, first);
      add(SleepStage::Wake, d.uniform(0.5, 2.0));
      add(SleepStage::N1, d.uniform(0.5, 2.0));
      add(SleepStage::N2, n2a - first);
    } else {
      add(SleepStage::N2, n2a);
    }
    if (n3 > 0.0)
      add(SleepStage::N3, n3);
    add(SleepStage::N2, n2b);
    add(SleepStage::REM, rem);
    if (d.chance(0.5)) {
      add(SleepStage::Wake, d.uniform(0.5, 3.0));
      add(SleepStage::N1, d.uniform(1.0, 4.0));
    } else if (d.chance(0.5)) {
      add(SleepStage::N1, d.uniform(0.5, 2.0));
    }
  }
}

void drawTransients(StagedNights::Night& n, Draw& d)
{
  const StagedNights::Style& s = n.style;
  const double spindleRate = d.uniform(3.0, 8.0), kRate = d.uniform(0.5, 2.5), vertexRate = d.uniform(1.0, 3.0);
  const double sawRate = d.uniform(1.0, 4.0), eyeRate = d.uniform(2.0, 8.0), arousalRate = d.uniform(0.05, 0.15);
  using K = StagedNights::TransientKind;
  // The style's channel gain is folded in here, so value() must not apply it to transients again.
  auto put = [&](double begin, double length, K kind, double hz, double amplitude, double g0, double g1) {
    n.transients.push_back({begin, begin + length, kind, hz, amplitude, {g0 * s.gain[0], g1 * s.gain[1]}});
  };
  // Random arrivals at the given mean rate. Only the start has to lie in the span; a transient
  // begun near its end runs on into the next stage.
  auto each = [&](const StagedNights::Span& span, double perMinute, const auto& make) {
    for (double t = span.begin + d.waitFor(perMinute); t < span.end; t += d.waitFor(perMinute))
      make(t);
  };
  for (const StagedNights::Span& span : n.spans) {
    switch (span.stage) {
    case SleepStage::N1:
      each(span, vertexRate, [&](double t) { put(t, d.uniform(0.25, 0.4), K::VertexWave, 0.0, d.uniform(35.0, 75.0), 1.0, d.uniform(0.5, 1.0)); });
      break;
    case SleepStage::N2:
    case SleepStage::N3: {
      const bool n2 = span.stage == SleepStage::N2;
      each(span, n2 ? spindleRate : 1.0, [&](double t) {
        put(t, d.uniform(0.5, 2.0), K::Spindle, s.spindleHz + d.uniform(-0.5, 0.5), d.uniform(12.0, 35.0) * (n2 ? 1.0 : 0.7),
             1.0, d.uniform(0.6, 1.1));
      });
      if (n2)
        each(span, kRate, [&](double t) { put(t, d.uniform(0.8, 1.2), K::KComplex, 0.0, d.uniform(70.0, 150.0), 1.0, d.uniform(0.6, 1.0)); });
      break;
    }
    case SleepStage::REM:
      each(span, sawRate, [&](double t) { put(t, d.uniform(2.0, 8.0), K::Sawtooth, d.uniform(2.5, 5.0), d.uniform(20.0, 45.0), 1.0, d.uniform(0.6, 1.0)); });
      // The negative second gain gives the deflection opposite signs on the two channels.
      each(span, eyeRate, [&](double t) { put(t, d.uniform(0.4, 1.0), K::EyeMovement, 0.0, d.uniform(30.0, 80.0), 1.0, -d.uniform(0.3, 0.7)); });
      break;
    case SleepStage::Wake:
      break;
    }
    // The amplitude is 0 because an arousal adds no wave of its own; value() uses it to raise
    // alpha and muscle tone. Its 12 s upper limit is the longest of all transients and sets the
    // search window there.
    if (span.stage != SleepStage::Wake && span.stage != SleepStage::N3)
      each(span, arousalRate, [&](double t) { put(t, d.uniform(3.0, 12.0), K::Arousal, 0.0, 0.0, 1.0, 1.0); });
  }
  // value() finds transients by binary search on begin and stops at the first later one, so this
  // order is required.
  std::sort(n.transients.begin(), n.transients.end(),
            [](const StagedNights::Transient& a, const StagedNights::Transient& b) { return a.begin < b.begin; });
}

} // namespace

void StagedNights::apply(ImplantPlan& plan, bool nap)
{
  auto staged = std::make_shared<StagedNights>();
  Draw d(plan.seed);
  staged->m_dayStyle = drawStyle(d);
  // The nights' edges move by the draw; a nap lies in the afternoon, at least an hour after the
  // night and before the recording's end.
  for (ImplantEvent& e : plan.events) {
    if (e.kind != EventKind::Sleep)
      continue;
    const ImplantFile* f = fileHolding(plan, e.begin, e.end);
    if (!f)
      continue;
    // Only events over three hours have their edges moved; shorter ones keep their times.
    if (e.end - e.begin > 3 * 3600.0) {
      const double fileEnd = f->offset + f->duration();
      const double begin = onEpoch(e.begin + d.uniform(-40.0, 40.0) * 60.0, f->offset);
      const double end = onEpoch(e.end + d.uniform(-40.0, 25.0) * 60.0, f->offset);
      e.begin = std::max(begin, f->offset);
      // The end is held to the last whole epoch in the file: a 100 s file allows at most 90 s.
      e.end = std::min(end, std::floor((fileEnd - f->offset) / kEpoch) * kEpoch + f->offset);
    }
  }
  if (nap && plan.files.size() == 1) {
    const ImplantFile& f = plan.files.front();
    double nightEnd = 0.0;
    for (const ImplantEvent& e : plan.events)
      if (e.kind == EventKind::Sleep)
        nightEnd = std::max(nightEnd, e.end);
    // Seconds from the file's start to the next 14:00. A start at 22:00 gives -28800 + 86400 =
    // 57600, or 16 hours; a start at exactly 14:00 means the next day.
    const double afternoon = f.start.time().secsTo(QTime(14, 0)) + (f.start.time() >= QTime(14, 0) ? 86400.0 : 0.0);
    const double begin = onEpoch(afternoon + d.uniform(-60.0, 60.0) * 60.0, f.offset);
    const double end = onEpoch(begin + d.uniform(20.0, 80.0) * 60.0, f.offset);
    // If the drawn nap does not fit, none is added and there is no second try.
    if (begin >= nightEnd + 3600.0 && end <= f.offset + f.duration())
      plan.events.push_back(ImplantEvent{EventKind::Sleep, begin, end, 3});
    std::stable_sort(plan.events.begin(), plan.events.end(),
                     [](const ImplantEvent& a, const ImplantEvent& b) { return a.begin < b.begin; });
  }
  for (const ImplantEvent& e : plan.events) {
    if (e.kind != EventKind::Sleep || e.end <= e.begin)
      continue;
    Night n;
    n.begin = e.begin;
    n.end = e.end;
    // Judged by the length after the edges have moved, and it decides which stage pattern
    // drawSpans() uses.
    n.nap = e.end - e.begin <= 3 * 3600.0;
    n.style = drawStyle(d);
    drawSpans(n, d);
    drawTransients(n, d);
    staged->m_nights.push_back(std::move(n));
  }
  if (plan.background.set) {
    const ImplantBackground& b = plan.background;
    staged->m_theta = b.theta;
    staged->m_delta = b.delta;
    staged->m_spindle = b.spindle;
    staged->m_kComplex = b.kComplex;
    // A negative value keeps the drawn muscle level. The override comes after all the drawing, so
    // it leaves the spans and transients unchanged.
    if (b.muscleUv >= 0.0) {
      staged->m_dayStyle.emgWake = b.muscleUv;
      for (Night& n : staged->m_nights)
        n.style.emgWake = b.muscleUv;
    }
  }
  plan.stagedNights = staged;
}

const StagedNights::Night* StagedNights::nightOf(const ImplantEvent& event) const
{
  // Exact comparison works because apply() copied begin from the event; an event whose begin is
  // changed afterwards is no longer found.
  for (const Night& n : m_nights)
    if (n.begin == event.begin)
      return &n;
  return nullptr;
}

double StagedNights::emg(const Style& style, int channel, double t) const
{
  double sum = 0.0;
  for (int k = 0; k < 8; ++k)
    sum += std::sin(2.0 * kPi * style.emgHz[channel][k] * t + style.emgPhase[channel][k]);
  // Eight unit sines at different frequencies each have power 0.5, together 4, so their rms is 2
  // and half of that is 1.
  return 0.5 * sum; // unit rms
}

// Silent inside a night because value() adds the muscle tone there, and summing both would count
// it twice.
double StagedNights::wakeTone(int channel, double t) const
{
  for (const Night& n : m_nights)
    if (t >= n.begin && t < n.end)
      return 0.0;
  return m_dayStyle.emgWake * m_dayStyle.gain[channel] * emg(m_dayStyle, channel, t);
}

// Returns what sleep adds to the channel and scales the caller's alpha in place. Outside the night
// it returns 0 and leaves alpha untouched.
double StagedNights::value(const Night& n, int channel, double t, double& alpha) const
{
  if (t < n.begin || t >= n.end || n.spans.empty())
    return 0.0;
  const Style& s = n.style;
  // Stage shares: the span's stage, blended with its neighbours (and with waking at the edges)
  // over kBlend seconds.
  double share[5] = {};
  // Finds the first span ending after t, so a time on a boundary belongs to the later span. The
  // last span serves if t lies beyond them all.
  const auto at = std::upper_bound(n.spans.begin(), n.spans.end(), t, [](double v, const Span& sp) { return v < sp.end; });
  const Span& span = at == n.spans.end() ? n.spans.back() : *at;
  const size_t i = size_t(&span - n.spans.data());
  const SleepStage before = i > 0 ? n.spans[i - 1].stage : SleepStage::Wake;
  const SleepStage after = i + 1 < n.spans.size() ? n.spans[i + 1].stage : SleepStage::Wake;
  // Runs from 0.5 at the boundary to 1 at 2.5 s inside, so the blend is centred on the boundary.
  // At 1 s in it is 0.7: 0.3 goes to the stage before and 0.7 stays. Both sides reach one half at
  // the boundary, so there is no jump, and the shares sum to 1.
  const double fromBegin = std::clamp((t - span.begin) / kBlend + 0.5, 0.5, 1.0);
  const double toEnd = std::clamp((span.end - t) / kBlend + 0.5, 0.5, 1.0);
  double own = 1.0;
  if (fromBegin < 1.0) {
    share[int(before)] += 1.0 - fromBegin;
    own -= 1.0 - fromBegin;
  }
  if (toEnd < 1.0) {
    share[int(after)] += 1.0 - toEnd;
    own -= 1.0 - toEnd;
  }
  share[int(span.stage)] += own;

  double alphaKeep = 0.0, muscle = 0.0, theta = 0.0, delta = 0.0;
  const double th = m_theta * s.theta, n2 = m_delta * s.deltaN2;
  const double thetaAmp[5] = {2.0, th, 0.6 * th, 0.4 * th, 0.9 * th};
  const double deltaAmp[5] = {0.0, 0.15 * n2, n2, m_delta * s.deltaN3, 0.2 * n2};
  for (int k = 0; k < 5; ++k) {
    alphaKeep += share[k] * kAlphaKeep[k];
    muscle += share[k] * kMuscle[k];
    theta += share[k] * thetaAmp[k];
    delta += share[k] * deltaAmp[k];
  }

  double out = 0.0;
  // Transients: none is longer than 12 s.
  const auto first = std::lower_bound(n.transients.begin(), n.transients.end(), t - 12.0,
                                      [](const Transient& tr, double v) { return tr.begin < v; });
  for (auto it = first; it != n.transients.end() && it->begin <= t; ++it) {
    if (t >= it->end)
      continue;
    const double tau = t - it->begin, length = it->end - it->begin, x = tau / length;
    const double a = it->amplitude * it->gain[channel];
    switch (it->kind) {
    case TransientKind::Spindle:
      out += m_spindle * a * hann(x) * std::sin(2.0 * kPi * it->hz * tau);
      break;
    case TransientKind::KComplex: // a sharp negative wave, then a slower positive one
      // Both halves are zero at x = 0.35, so they join without a step. With a = 100 and a length
      // of 1 s the wave reaches -100 at 0.175 s and +60 at 0.675 s.
      out += m_kComplex * (x < 0.35 ? -a * std::sin(kPi * x / 0.35) : 0.6 * a * std::sin(kPi * (x - 0.35) / 0.65));
      break;
    case TransientKind::VertexWave:
      out -= a * hann(x);
      break;
    case TransientKind::Sawtooth: { // slow rise, fast fall
      const double p = 2.0 * kPi * it->hz * tau;
      const double envelope = std::clamp(tau / 0.5, 0.0, 1.0) * std::clamp((length - tau) / 0.5, 0.0, 1.0);
      out += a * envelope * 0.6 * (std::sin(p) - std::sin(2.0 * p) / 2.0 + std::sin(3.0 * p) / 3.0);
      break;
    }
    case TransientKind::EyeMovement:
      out += a * hann(x);
      break;
    case TransientKind::Arousal: {
      const double w = hann(x);
      // Moves alpha towards its full waking share and muscle towards twice the waking tone. In N2
      // with w = 0.5, alpha goes from 0.12 to 0.56 and muscle from 0.4 to 1.2. This has to happen
      // before both are used below the loop.
      alphaKeep += (1.0 - alphaKeep) * w;
      muscle += (2.0 - muscle) * w;
      break;
    }
    }
  }
  alpha *= alphaKeep;
  const double g = s.gain[channel];
  double deltaWave = 0.0, thetaWave = 0.0;
  for (int k = 0; k < 4; ++k)
    deltaWave += std::sin(2.0 * kPi * s.deltaHz[k] * t + s.deltaPhase[channel][k]);
  for (int k = 0; k < 3; ++k)
    thetaWave += std::sin(2.0 * kPi * s.thetaHz[k] * t + s.thetaPhase[channel][k]);
  // The delta waves grow and shrink by 30 percent over 53 s, with the second channel one radian
  // ahead.
  const double swell = 1.0 + 0.3 * std::sin(2.0 * kPi * t / 53.0 + channel);
  // Only the background takes the gain g here, as transients already carry theirs.
  out += g * (0.5 * delta * swell * deltaWave + 0.45 * theta * thetaWave + s.emgWake * muscle * emg(s, channel, t));
  return out;
}

SleepStage StagedNights::stageAt(double t) const
{
  for (const Night& n : m_nights) {
    if (t < n.begin || t >= n.end)
      continue;
    for (const Span& sp : n.spans)
      if (t >= sp.begin && t < sp.end)
        return sp.stage;
  }
  return SleepStage::Wake;
}

QJsonArray StagedNights::truth(const ImplantPlan& plan) const
{
  QJsonArray files;
  for (const ImplantFile& f : plan.files) {
    QJsonArray stages;
    // Rounding up gives a partial last epoch its own label: 100 s yields 4 epochs. Each is
    // labelled by the stage at its middle, well away from stage edges that fall on epoch
    // boundaries.
    const int64_t epochs = int64_t(std::ceil(f.duration() / kEpoch));
    for (int64_t i = 0; i < epochs; ++i)
      stages.append(int(stageAt(f.offset + kEpoch * double(i) + kEpoch / 2)));
    QJsonArray naps;
    for (const Night& n : m_nights)
      if (n.nap && n.begin >= f.offset && n.end <= f.offset + f.duration())
        naps.append(QJsonArray{n.begin - f.offset, n.end - f.offset});
    files.append(QJsonObject{{"file", f.name}, {"epochSeconds", kEpoch}, {"stages", stages}, {"napSecondsInFile", naps}});
  }
  return files;
}

} // namespace vx::fixture
