#pragma once

// The synthetic implant recording: two EEG channels at 207.03125 Hz (or another rate) with
// known content (background rhythm, sleep-like slow waves, a rhythmic seizure-like burst,
// spikes, artefacts) spread over one or more files with gaps between them.

#include <fixturegen/Fixtures.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace vx::fixture {

class StagedNights;

struct ImplantFile {
  QString name;        // "implant_01.edf"
  QString sealedName;  // "implant_01.edfe"
  QDateTime start;     // wall-clock time (held as UTC, so no DST shift), whole seconds
  double offset = 0.0; // seconds from the first file's start
  int64_t records = 0;
  int samplesPerRecord = kImplantSamplesPerRecord;
  int64_t recordTicks = kImplantRecordTicks; // record duration in 100 ns
  int64_t samples() const;
  double duration() const;
};

enum class EventKind {
  Sleep, Seizure, Spike, MovementArtefact, FlatLine, Clipping,
  PostIctal, ChewingArtefact, ElectrodePop, RhythmicArtefact
};

// The seizure forms of the varied recordings.
enum class SeizureForm {
  Burst,          // rhythmic 5 Hz slowing to 3 Hz with harmonics (the default recording's burst)
  FocalEvolving,  // 14-20 Hz onset, then 6-8 Hz slowing to 3 Hz
  SpikeWave,      // 3-Hz spike-and-wave
  AlphaTheta,     // alpha-range onset slowing to theta
  LowVoltageFast, // low-voltage 25-35 Hz onset over a suppressed background, then 9-12 Hz slowing
  // Not among "all":
  GeneralisedSpikeWave, // 2.5-4 Hz, abrupt, little evolution, a sharp spike and a slow wave a cycle
  FastOnset             // a 15-30 Hz onset building up before a 8-12 Hz rhythm slowing to 3-5 Hz
};

struct ImplantEvent {
  EventKind kind;
  double begin = 0.0; // seconds from the first file's start
  double end = 0.0;
  int channelMask = 3; // bit 0: channel 0, bit 1: channel 1
  // The drawn parameters of a varied event; amplitude 0 marks the default recording's fixed
  // events, which keep their fixed shapes.
  SeizureForm form = SeizureForm::Burst;
  double amplitude = 0.0;          // uV: a seizure's or artefact's peak, on its stronger channel
  double gain[2] = {1.0, 1.0};     // per channel, the stronger channel 1
  double startHz = 0.0;            // main rhythm at the start and at the end
  double endHz = 0.0;
  double onsetHz = 0.0;            // the onset's rhythm and length, where the form has one
  double onsetSeconds = 0.0;
  double onsetShare = 0.0;         // a fast onset's last amplitude against the peak
  double spikeSeconds = 0.0;       // a generalised spike-and-wave's spike, half width
  double waveShare = 0.0;          // and its slow wave against the spike
  quint64 salt = 0;                // draws of the event's muscle-like noise
  int components = 0;              // a large movement artefact's slow components (0: two sines)
  double muscleUv = 0.0;           // and its muscle burst
};

// Which events a varied recording holds, each drawn by the seed; none set: the default events.
struct ImplantVariety {
  std::vector<SeizureForm> seizureForms; // the forms drawn from, evenly
  std::vector<EventKind> artefacts;      // of MovementArtefact, ChewingArtefact, ElectrodePop,
                                         // FlatLine, Clipping, RhythmicArtefact
  double seizuresPerDay = 48.0;          // at most 48 (one per half hour)
  double artefactsPerDay = 48.0;         // at most 96 (two per half hour)
  SeizureDraw draw;
  bool varied() const { return !seizureForms.empty() || !artefacts.empty(); }
};

// Option text: "all" or names separated by commas ("burst,focalEvolving,spikeWave,alphaTheta,
// lowVoltageFast", which "all" means, and "generalisedSpikeWave,fastOnset";
// "movement,chewing,pop,flat,clipping,rhythmic"). False with error on an unknown name.
bool parseSeizureForms(const QString& text, std::vector<SeizureForm>& forms, QString& error);
bool parseArtefacts(const QString& text, std::vector<EventKind>& kinds, QString& error);
const char* seizureFormName(SeizureForm form);

// A record layout of the implant recording: samples per record and the record's duration.
struct ImplantRecordLayout {
  int samplesPerRecord = kImplantSamplesPerRecord;
  int64_t recordTicks = kImplantRecordTicks; // 100 ns
  double rate() const;                       // samples per second
  QByteArray durationText() const;           // the EDF header's record duration
};

// The layout for `rate` samples per second: records of 1.28 s where they hold a whole number of
// samples, else of 1 s; false when neither does (or the rate is not between 1 and 100000).
bool implantRecordLayout(double rate, ImplantRecordLayout& layout);

struct ImplantPlan {
  quint64 seed = 0;
  ImplantRecordLayout layout;
  ImplantVariety variety;
  double backgroundGain = 1.0; // a varied recording's background level
  ImplantBackground background;
  std::vector<ImplantFile> files;
  std::vector<ImplantEvent> events;
  std::shared_ptr<const StagedNights> stagedNights; // staged sleep events (StagedNights::apply)
};

// Two 10-minute files with a gap of about two minutes (hours == 0; `daysApart` days more before
// the second file), or one file of `hours`; the events lie at the same times at every rate. A varied recording replaces the fixed seizures,
// spikes and artefacts by drawn ones: per half hour at most one seizure (10-120 s, 40-250 uV,
// focal or on both channels, followed by post-ictal slowing) and two artefacts; the night stays.
ImplantPlan makeImplantPlan(double hours, quint64 seed, const ImplantRecordLayout& layout = {},
                            const ImplantVariety& variety = {}, int daysApart = 0,
                            const ImplantBackground& background = {});

QByteArray eventsXml(const ImplantPlan& plan);
QByteArray truthJson(const ImplantPlan& plan, bool referential = false, bool againstC = false);
const char* eventKindName(EventKind kind);

// The implant's electrodes and the common electrode of the referential form.
inline constexpr const char* kImplantElectrodes[3] = {"KX_P", "KX_C", "KX_D"};
inline constexpr const char kImplantCommonElectrode[] = "Ref";

// Digital samples (0.1 uV per step) of one file, produced in file order.
class ImplantSignal {
public:
  ImplantSignal(const ImplantPlan& plan, size_t fileIndex);
  void fill(int64_t firstSample, int channel, int* out, int count);
  // Electrode e (0 KX_P, 1 KX_C, 2 KX_D) against the common electrode: KX_C carries a slow
  // common signal c, KX_P = channel 0 + c, KX_D = c - channel 1 (clamped to 16 bits). Each
  // electrode is produced in file order, as fill's channels are.
  void fillReferential(int64_t firstSample, int electrode, int* out, int count);

private:
  double value(int channel, double t, double noise);
  double sweptBackground(int channel, double t, double& alpha, double& tone);
  double seizureWave(const ImplantEvent& e, double tau) const;

  const ImplantPlan& m_plan;
  const ImplantFile& m_file;
  // The file's events by time: per minute from m_firstSlot, in plan order, those whose reach
  // (from 0.2 s before to 0.5 s after them) overlaps that minute.
  std::vector<std::vector<const ImplantEvent*>> m_eventSlots;
  int64_t m_firstSlot = 0;
  std::mt19937_64 m_random[2];
  double m_brown[2] = {0.0, 0.0};
  double m_rate = kImplantRate;
  double m_brownKeep = 0.985; // the background noise's spectrum is the same at every rate
  double m_brownStep = 1.6;
  // The swept background's own draws, apart from the default streams.
  std::mt19937_64 m_sweepRandom[2];
  double m_pink[2][7] = {};
  double m_pinkGain = 1.0;
  double m_alphaHz[2] = {0.0, 0.0};
  double m_alphaPhase[2] = {0.0, 0.0};
  double m_waxPeriod[2] = {0.0, 0.0};
  double m_driftPeriod[2] = {0.0, 0.0};
  double m_humPhase = 0.0;
};

} // namespace vx::fixture
