#pragma once

// The corners of the detection robustness sweep: generated days, each on a background of its
// own and drawn by its own seed. The held-out corners and their seeds are fixed apart: the
// detection designs are made on the other corners only, and their figures are reported apart.

#include <fixturegen/Fixtures.h>

#include <vector>

namespace vx::fixture {

struct SweepCorner {
  const char* name;
  bool heldOut;
  quint64 seed;
  ImplantBackground background;
};

std::vector<SweepCorner> sweepCorners();

} // namespace vx::fixture
