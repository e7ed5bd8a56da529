#pragma once

// Staged sleep for the implant recording: each sleep event of a plan becomes a night of 90-min
// cycles (N1, N2 with spindles and K-complexes, N3 delta, REM with sawtooth theta and low muscle
// tone, brief arousals and awakenings), or a daytime nap. Everything is drawn from the plan's
// seed: the night's edges, the cycle lengths, the stage lengths, each night's rhythms, amplitudes
// and channel gains, and every transient.

#include <QJsonArray>

#include <cstdint>
#include <memory>
#include <vector>

namespace vx::fixture {

struct ImplantPlan;
struct ImplantEvent;

// Stage codes as the hypnogram holds them.
enum class SleepStage : int { Wake = 0, N1 = 1, N2 = 2, N3 = 3, REM = 4 };

class StagedNights {
public:
  struct Span {
    double begin;
    double end;
    SleepStage stage;
  };
  enum class TransientKind { Spindle, KComplex, VertexWave, Sawtooth, EyeMovement, Arousal };
  struct Transient {
    double begin;
    double end;
    TransientKind kind;
    double hz;
    double amplitude; // uV
    double gain[2];   // per channel
  };
  // The rhythms of one night, drawn per night.
  struct Style {
    double gain[2];     // channel gains
    double deltaHz[4];
    double deltaPhase[2][4];
    double thetaHz[3];
    double thetaPhase[2][3];
    double emgHz[2][8];
    double emgPhase[2][8];
    double deltaN3;     // uV
    double deltaN2;
    double theta;
    double emgWake;     // uV of the muscle tone awake
    double spindleHz;
  };
  struct Night {
    double begin = 0.0;
    double end = 0.0;
    bool nap = false;
    Style style{};
    std::vector<Span> spans;           // gap-free from begin to end, on 30-s epochs of the file
    std::vector<Transient> transients; // sorted by begin
  };

  // Draws a staged night for every sleep event of the plan (edges moved by the draw, kept on the
  // 30-s epochs of their file), and with `nap` adds a daytime nap where the recording holds one
  // (two 10-minute files hold none). Sets plan.stagedNights.
  static void apply(ImplantPlan& plan, bool nap);

  const std::vector<Night>& nights() const { return m_nights; }
  // The night of a sleep event (matched by its begin), or null.
  const Night* nightOf(const ImplantEvent& event) const;
  // The staged sleep of `night` at time t on `channel`, in uV; scales `alpha` (the background's
  // alpha rhythm) by the stage's share.
  double value(const Night& night, int channel, double t, double& alpha) const;
  // The muscle tone awake, outside every night (the nights carry their own).
  double wakeTone(int channel, double t) const;
  // The stage at time t: Wake outside the nights.
  SleepStage stageAt(double t) const;
  // Per file of the plan: its name, 30 s per epoch and the stage code of each epoch (the stage at
  // the epoch's middle) from the file's start.
  QJsonArray truth(const ImplantPlan& plan) const;

private:
  double emg(const Style& style, int channel, double t) const;
  std::vector<Night> m_nights;
  Style m_dayStyle{};
  // A swept background's factors on theta, delta, spindles and K-complexes.
  double m_theta = 1.0, m_delta = 1.0, m_spindle = 1.0, m_kComplex = 1.0;
};

} // namespace vx::fixture
