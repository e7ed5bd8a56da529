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

enum class EventKind { Sleep, Seizure, Spike, MovementArtefact, FlatLine, Clipping };

struct ImplantEvent {
  EventKind kind;
  double begin = 0.0; // seconds from the first file's start
  double end = 0.0;
  int channelMask = 3; // bit 0: channel 0, bit 1: channel 1
};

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
  std::vector<ImplantFile> files;
  std::vector<ImplantEvent> events;
  std::shared_ptr<const StagedNights> stagedNights; // staged sleep events (StagedNights::apply)
};

// Two 10-minute files with a gap of about two minutes (hours == 0), or one file of `hours`; the
// events lie at the same times at every rate.
ImplantPlan makeImplantPlan(double hours, quint64 seed, const ImplantRecordLayout& layout = {});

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
  double value(int channel, double t, double noise) const;

  const ImplantPlan& m_plan;
  const ImplantFile& m_file;
  std::vector<const ImplantEvent*> m_events;
  std::mt19937_64 m_random[2];
  double m_brown[2] = {0.0, 0.0};
  double m_rate = kImplantRate;
  double m_brownKeep = 0.985; // the background noise's spectrum is the same at every rate
  double m_brownStep = 1.6;
};

} // namespace vx::fixture
