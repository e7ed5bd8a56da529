#pragma once

// The corners of the detection robustness sweep: generated days, each on a background of its
// own and drawn by its own seed. The held-out corners and their seeds are fixed apart: the
// detection designs are made on the other corners only, and their figures are reported apart.

#include <fixturegen/Fixtures.h>
#include <fixturegen/ImplantSignal.h>

#include <vector>

namespace vx::fixture {

struct SweepCorner {
  SweepCorner(const char* name, bool heldOut, quint64 seed, const ImplantBackground& background,
              const char* seizureForms = "all", const SeizureDraw& draw = {})
      : name(name), heldOut(heldOut), seed(seed), background(background), seizureForms(seizureForms), draw(draw) {}
  const char* name;
  bool heldOut;
  quint64 seed;
  ImplantBackground background;
  // The seizures of the corner's day: forms (parseSeizureForms) and their draw.
  const char* seizureForms;
  SeizureDraw draw;
};

std::vector<SweepCorner> sweepCorners();

// A corner's day: its seizures, every artefact kind at 64 a day.
ImplantVariety sweepVariety(const SweepCorner& corner);
// The same day as fixture options (its staged nights, every second with a nap).
FixtureOptions sweepOptions(const SweepCorner& corner);

} // namespace vx::fixture
