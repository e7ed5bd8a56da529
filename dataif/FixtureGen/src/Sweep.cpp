/*
 * Lays out a fixed table of scenarios for a day-long synthetic implant recording and turns each
 * into the settings the generator takes. Each row starts from one middle background and overrides
 * a few of its fields; some rows add forms, amplitudes and lengths for the seizures to be drawn.
 * One conversion yields the input for planning events in memory, the other the options for writing
 * the same scenario to files. Both read the same row, so forms, draw ranges and artefact rate have
 * to be kept equal in the two. Rows flagged as held out have their own seeds and are otherwise
 * built alike.
 */
#include <fixturegen/Sweep.h>

#include <functional>

namespace vx::fixture {

namespace {

// The middle of the grid, changed by `set`: alpha of 8-12 Hz at 15 uV, 4 uV of muscle tone,
// 8 uV of 1/f background, 2 uV of white noise, large movement artefacts.
ImplantBackground swept(const std::function<void(ImplantBackground&)>& set)
{
  // The middle values go in first and `set` runs last, so a corner names only what differs: a
  // setter with `pinkUv = 20.0` still has alpha at 15 uV and white noise at 2 uV. Fields not
  // assigned here, such as `scale`, `humUv` and the sleep stage factors, keep the defaults of
  // ImplantBackground.
  ImplantBackground b;
  // Marks the background as a chosen one. The recordings whose bytes are pinned by the tests are
  // made without it, so the default signal stays as it was.
  b.set = true;
  // No setter in the table below clears this, so it holds for all the corners.
  b.largeMovement = true;
  // The two limits are a pair, and a setter may move just one: `alphaLowHz = 11.0` gives 11-12 Hz
  // and `alphaHighHz = 9.0` gives 8-9 Hz. A new corner must keep the low limit below the high one
  // it inherits.
  b.alphaLowHz = 8.0;
  b.alphaHighHz = 12.0;
  b.alphaUv = 15.0;
  b.muscleUv = 4.0;
  b.pinkUv = 8.0;
  b.whiteUv = 2.0;
  set(b);
  return b;
}

// Seizures of `forms` at amplitudes and lengths of their own.
SweepCorner seizures(const char* name, bool heldOut, quint64 seed, ImplantBackground background, const char* forms,
                     double amplitudeLow, double amplitudeHigh, double lengthLow, double lengthHigh,
                     bool generalised = false)
{
  // The braces fill the members by position, the inner ones those of the draw ranges. Four of
  // these are doubles in a row, so swapping members in the declaration would still compile and
  // exchange amplitudes with lengths.
  return {name, heldOut, seed, background, forms, {amplitudeLow, amplitudeHigh, lengthLow, lengthHigh, generalised}};
}

// "all" stands for five forms and leaves these two out, so they have to be named beside it.
constexpr char kEveryForm[] = "all,generalisedSpikeWave,fastOnset";

} // namespace

// Gives the input for makeImplantPlan, with the forms parsed into a list. The plan also needs the
// corner's seed and background, which the caller passes separately. The number of seizures per day
// is not set here and keeps its default.
ImplantVariety sweepVariety(const SweepCorner& corner)
{
  ImplantVariety variety;
  QString ignored;
  parseSeizureForms(QString::fromLatin1(corner.seizureForms), variety.seizureForms, ignored);
  parseArtefacts(QStringLiteral("all"), variety.artefacts, ignored);
  // Has to equal implantArtefactsPerDay in sweepOptions, or a plan made in memory would differ
  // from the recording written for the same corner.
  variety.artefactsPerDay = 64.0;
  // For a corner that gives no ranges of its own this copies the default draw, whose upper
  // amplitude is not above zero; the sweep test tells such corners apart by that.
  variety.draw = corner.draw;
  return variety;
}

// Gives the same scenario as options for generateFixtures, which parses the forms and artefacts
// from text itself. No key is set here, so a caller that wants a particular one for the encrypted
// files fills it in afterwards.
FixtureOptions sweepOptions(const SweepCorner& corner)
{
  FixtureOptions options;
  options.kinds = QStringList{QStringLiteral("implant")};
  // A length above zero asks for one long file in place of the two 10-minute files.
  options.implantHours = 24.0;
  options.seed = corner.seed;
  options.stagedNights = true;
  // The seed decides this too: 9101 is odd and gets a nap, 9102 is even and gets none. Moving a
  // corner to a seed of other parity therefore changes its sleep as well as its noise.
  options.nap = corner.seed % 2 == 1;
  options.implantSeizureForms = QString::fromLatin1(corner.seizureForms);
  options.implantArtefacts = QStringLiteral("all");
  options.implantArtefactsPerDay = 64.0;
  options.implantSeizureDraw = corner.draw;
  options.implantBackground = corner.background;
  return options;
}

// Builds the table anew on each call. No two rows share a seed, and a new row should keep it so,
// since equal seeds would tie the random draws of two corners together. The order of the rows does
// not follow the seeds.
std::vector<SweepCorner> sweepCorners()
{
  using B = ImplantBackground;
  // Sets four factors at once and so overwrites earlier values; a setter that mixes this with
  // single stages has to call it first. Capturing it by reference is fine because `swept` runs the
  // setter before it returns.
  auto stages = [](B& b, double f) { b.theta = b.delta = b.spindle = b.kComplex = f; };
  // A design corner of every form at 40-80 uV of 10-90 s on a scaled background with 1/f, white
  // noise and hum.
  auto hard = [](const char* name, quint64 seed, double scale, double pink, double white, double hum) {
    // Fixes `heldOut` to false, so it serves design corners only; the held-out hard corner spells
    // out its values through `seizures`.
    return seizures(name, false, seed, swept([=](B& b) {
                      // With 1.6, 11.0, 7.0 and 5.0 the corner gets scale 1.6, 1/f 11 uV, white
                      // noise 7 uV and hum 5 uV, while the alpha and muscle settings stay at 15
                      // and 4 uV.
                      b.scale = scale;
                      b.pinkUv = pink;
                      b.whiteUv = white;
                      b.humUv = hum;
                    }),
                    kEveryForm, 40.0, 80.0, 10.0, 90.0);
  };
  // Rows in plain braces stop after the background, so their forms and draw ranges keep the
  // defaults. Rows through `seizures` give amplitudes in uV first and lengths in seconds second,
  // the reverse of many of their names: "spike-wave 25-40 s 80-110 uV" passes 80, 110, 25, 40. A
  // trailing `true` asks for seizures strong on both channels, which the tests check as a gain of
  // at least 0.8 on each.
  return {
      {"middle", false, 9101, swept([](B&) {})},
      {"scale x0.5", false, 9102, swept([](B& b) { b.scale = 0.5; })},
      {"scale x2", false, 9103, swept([](B& b) { b.scale = 2.0; })},
      {"1/f 20 uV", false, 9104, swept([](B& b) { b.pinkUv = 20.0; })},
      {"1/f 5 uV", false, 9105, swept([](B& b) { b.pinkUv = 5.0; })},
      {"white 8 uV", false, 9106, swept([](B& b) { b.whiteUv = 8.0; })},
      {"hum 5 uV", false, 9107, swept([](B& b) { b.humUv = 5.0; })},
      {"alpha 3 uV, tone 1 uV", false, 9108, swept([](B& b) { b.alphaUv = 3.0; b.muscleUv = 1.0; })},
      {"alpha 30 uV 11-12 Hz", false, 9109, swept([](B& b) { b.alphaUv = 30.0; b.alphaLowHz = 11.0; })},
      {"alpha 8-9 Hz, tone 20 uV", false, 9110, swept([](B& b) { b.alphaHighHz = 9.0; b.muscleUv = 20.0; })},
      {"drowsy wake", false, 9111, swept([](B& b) { b.drowsyShare = 0.4; b.muscleUv = 2.0; })},
      {"stages x0.5", false, 9112, swept([&](B& b) { stages(b, 0.5); })},
      {"stages x1.5", false, 9113, swept([&](B& b) { stages(b, 1.5); })},
      {"theta x1.5, spindles x0.5", false, 9114, swept([](B& b) { b.theta = 1.5; b.spindle = 0.5; b.delta = 0.7; })},
      // The forms and backgrounds a day of every form rarely draws.
      seizures("spike-wave 25-40 s 80-110 uV", false, 9115, swept([](B&) {}), "generalisedSpikeWave", 80.0, 110.0,
               25.0, 40.0, true),
      seizures("spike-wave 10-40 s 60-110 uV, tone 10", false, 9116, swept([](B& b) { b.muscleUv = 10.0; }),
               "generalisedSpikeWave", 60.0, 110.0, 10.0, 40.0, true),
      seizures("fast onset 60-210 uV", false, 9117, swept([](B&) {}), "fastOnset,lowVoltageFast", 60.0, 210.0, 15.0, 90.0),
      seizures("short 10-20 s, every form", false, 9118, swept([](B&) {}), kEveryForm, 60.0, 150.0, 10.0, 20.0),
      seizures("focal evolving 14-16 s 70-76 uV", false, 9119, swept([](B&) {}), "focalEvolving", 70.0, 76.0, 14.0, 16.0),
      seizures("hard: 40-80 uV, x1.5, 1/f 14, white 6, hum 4", false, 9120,
               swept([](B& b) { b.scale = 1.5; b.pinkUv = 14.0; b.whiteUv = 6.0; b.humUv = 4.0; }), kEveryForm, 40.0, 80.0,
               10.0, 120.0),
      // A stronger background still, whose REM-sleep trains rise to a weak seizure's power.
      seizures("hard: 40-80 uV, x1.8, 1/f 10, white 7, hum 5", false, 9140,
               swept([](B& b) { b.scale = 1.8; b.pinkUv = 10.0; b.whiteUv = 7.0; b.humUv = 5.0; }), kEveryForm, 40.0, 80.0,
               10.0, 100.0),
      // Hard backgrounds between those, where REM sleep's chained sawtooth trains rise furthest.
      hard("hard: 40-80 uV, x1.6, 1/f 11, white 7, hum 5", 9145, 1.6, 11.0, 7.0, 5.0),
      hard("hard: 40-80 uV, x1.9, 1/f 13, white 9, hum 7", 9146, 1.9, 13.0, 9.0, 7.0),
      hard("hard: 40-80 uV, x1.7, 1/f 10, white 9, hum 5", 9147, 1.7, 10.0, 9.0, 5.0),
      hard("hard: 40-80 uV, x1.8, 1/f 13, white 7, hum 7", 9148, 1.8, 13.0, 7.0, 7.0),
      {"noisy nights: white 16, hum 8", false, 9121, swept([](B& b) { b.whiteUv = 16.0; b.humUv = 8.0; })},
      {"noisy nights: white 10, hum 15, stages x1.3", false, 9122,
       swept([&](B& b) { stages(b, 1.3); b.whiteUv = 10.0; b.humUv = 15.0; })},
      // Short generalised spike-and-wave and fast onsets on other backgrounds.
      seizures("spike-wave 10-25 s 60-100 uV", false, 9141, swept([](B&) {}), "generalisedSpikeWave", 60.0, 100.0, 10.0,
               25.0, true),
      seizures("spike-wave 10-20 s 60-90 uV, drowsy, white 5", false, 9142,
               swept([](B& b) { b.drowsyShare = 0.3; b.whiteUv = 5.0; }), "generalisedSpikeWave", 60.0, 90.0, 10.0, 20.0,
               true),
      seizures("spike-wave 10-25 s 60-100 uV, alpha 10 uV, tone 1", false, 9144,
               swept([](B& b) { b.alphaUv = 10.0; b.muscleUv = 1.0; }), "generalisedSpikeWave", 60.0, 100.0, 10.0, 25.0,
               true),
      seizures("fast onset 60-150 uV, tone 12, 1/f 14", false, 9143, swept([](B& b) { b.muscleUv = 12.0; b.pinkUv = 14.0; }),
               "fastOnset", 60.0, 150.0, 12.0, 60.0),
      // Short slow spike-and-wave under deep sleep's delta, and spike-and-wave and short seizures on
      // strong, noisy backgrounds.
      seizures("spike-wave 12-20 s 75-95 uV, delta x1.7", false, 9149,
               swept([](B& b) { b.delta = 1.7; b.kComplex = 1.4; b.theta = 1.2; }), "generalisedSpikeWave", 75.0, 95.0,
               12.0, 20.0, true),
      seizures("hard: spike-wave 10-40 s 50-85 uV, x1.6, 1/f 13, white 7, hum 5", false, 9150,
               swept([](B& b) { b.scale = 1.6; b.pinkUv = 13.0; b.whiteUv = 7.0; b.humUv = 5.0; }), "generalisedSpikeWave",
               50.0, 85.0, 10.0, 40.0, true),
      seizures("hard: short 10-20 s 50-85 uV, x1.9, 1/f 9, white 9, hum 7", false, 9151,
               swept([](B& b) { b.scale = 1.9; b.pinkUv = 9.0; b.whiteUv = 9.0; b.humUv = 7.0; }), kEveryForm, 50.0, 85.0,
               10.0, 20.0),
      // Held out: other seeds, other combinations.
      {"H hard (1/f 16, white 6, hum 3)", true, 70001, swept([](B& b) { b.pinkUv = 16.0; b.whiteUv = 6.0; b.humUv = 3.0; })},
      {"H relaxed wake 8.5-11.5 Hz, tone 1.5", true, 70002,
       swept([](B& b) { b.alphaLowHz = 8.5; b.alphaHighHz = 11.5; b.alphaUv = 12.0; b.muscleUv = 1.5; })},
      {"H scale x0.7, alpha 6 uV, drowsy", true, 70003,
       swept([](B& b) { b.scale = 0.7; b.alphaUv = 6.0; b.drowsyShare = 0.3; })},
      {"H scale x1.6, tone 10, stages mixed", true, 70004,
       swept([](B& b) { b.scale = 1.6; b.muscleUv = 10.0; b.theta = 0.6; b.delta = 1.4; b.spindle = 1.3; b.kComplex = 0.6; })},
      {"H alpha 25 uV 10-12 Hz, 1/f 12", true, 70005,
       swept([](B& b) { b.alphaUv = 25.0; b.alphaLowHz = 10.0; b.pinkUv = 12.0; b.whiteUv = 3.0; b.humUv = 1.0; })},
      {"H stages x0.6, tone 2, white 5", true, 70006,
       swept([&](B& b) { stages(b, 0.6); b.muscleUv = 2.0; b.whiteUv = 5.0; })},
      seizures("H spike-wave 30-40 s 85-105 uV, 1/f 12", true, 70007, swept([](B& b) { b.pinkUv = 12.0; }),
               "generalisedSpikeWave", 85.0, 105.0, 30.0, 40.0, true),
      seizures("H spike-wave 10-25 s 60-100 uV, relaxed", true, 70008,
               swept([](B& b) { b.alphaLowHz = 8.5; b.alphaHighHz = 11.5; b.alphaUv = 12.0; b.muscleUv = 1.5; }),
               "generalisedSpikeWave", 60.0, 100.0, 10.0, 25.0, true),
      seizures("H fast onset 100-210 uV, scale x1.3", true, 70009, swept([](B& b) { b.scale = 1.3; }),
               "fastOnset,lowVoltageFast", 100.0, 210.0, 12.0, 80.0),
      seizures("H short 10-20 s every form, white 4, hum 2", true, 70010,
               swept([](B& b) { b.whiteUv = 4.0; b.humUv = 2.0; }), kEveryForm, 60.0, 120.0, 10.0, 20.0),
      seizures("H focal evolving 13-17 s 65-80 uV, drowsy", true, 70011, swept([](B& b) { b.drowsyShare = 0.3; }),
               "focalEvolving", 65.0, 80.0, 13.0, 17.0),
      seizures("H hard: 40-80 uV, x1.7, 1/f 12, white 8, hum 6", true, 70012,
               swept([](B& b) { b.scale = 1.7; b.pinkUv = 12.0; b.whiteUv = 8.0; b.humUv = 6.0; }), kEveryForm, 40.0,
               80.0, 10.0, 90.0),
      {"H noisy nights: white 14, hum 5", true, 70013, swept([](B& b) { b.whiteUv = 14.0; b.humUv = 5.0; })},
      {"H noisy nights: white 6, hum 12, stages x0.7", true, 70014,
       swept([&](B& b) { stages(b, 0.7); b.whiteUv = 6.0; b.humUv = 12.0; })},
  };
}

} // namespace vx::fixture
