#include <fixturegen/Sweep.h>

#include <functional>

namespace vx::fixture {

namespace {

// The middle of the grid, changed by `set`: alpha of 8-12 Hz at 15 uV, 4 uV of muscle tone,
// 8 uV of 1/f background, 2 uV of white noise, large movement artefacts.
ImplantBackground swept(const std::function<void(ImplantBackground&)>& set)
{
  ImplantBackground b;
  b.set = true;
  b.largeMovement = true;
  b.alphaLowHz = 8.0;
  b.alphaHighHz = 12.0;
  b.alphaUv = 15.0;
  b.muscleUv = 4.0;
  b.pinkUv = 8.0;
  b.whiteUv = 2.0;
  set(b);
  return b;
}

} // namespace

std::vector<SweepCorner> sweepCorners()
{
  using B = ImplantBackground;
  auto stages = [](B& b, double f) { b.theta = b.delta = b.spindle = b.kComplex = f; };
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
  };
}

} // namespace vx::fixture
