#pragma once

// Deterministic recordings for tests and for checking the analysis against known truth.

#include <fixturegen/EdfWriter.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vx::fixture {

// The implant's rate: 265 samples per 1.28 s data record = 207.03125 Hz.
constexpr int kImplantSamplesPerRecord = 265;
constexpr int64_t kImplantRecordTicks = 12800000;
inline constexpr const char kImplantRecordDurationText[] = "1.28";
constexpr double kImplantRate = 265.0 / 1.28;

// A varied background for robustness sweeps of the implant recording; `set` false: the recording
// as without it, byte for byte. Only the brain's signals (background, nights) are scaled; seizures
// and artefacts keep their drawn amplitudes.
struct ImplantBackground {
  bool set = false;
  double scale = 1.0;        // the brain's background and nights
  double pinkUv = 0.0;       // rms of an added 1/f background
  double whiteUv = 0.0;      // rms of added white noise
  double humUv = 0.0;        // amplitude of 50-Hz mains hum
  // The awake alpha rhythm: a frequency drawn per channel in [alphaLowHz, alphaHighHz], waxing
  // and waning around alphaUv (peak amplitude), in place of the fixed 9.6/10.1-Hz rhythm.
  double alphaLowHz = 9.6;
  double alphaHighHz = 10.1;
  double alphaUv = 18.0;
  double muscleUv = -1.0;    // rms of the muscle tone awake (above 25 Hz); < 0: as drawn
  double drowsyShare = 0.0;  // share of the day's 10-min slots with a drowsy bout (awake)
  // Stage levels in the nights: factors on theta, delta, spindles and K-complexes.
  double theta = 1.0;
  double delta = 1.0;
  double spindle = 1.0;
  double kComplex = 1.0;
  // Movement artefacts as 2-4 irregular components of 0.2-3 Hz, 150-1000 uV, 1-15 s, half of
  // them with a muscle burst (in place of the two-sine artefacts of 2-10 s).
  bool largeMovement = false;
};

// A varied recording's own draw of its seizures; zero ranges keep the default draws (40-250 uV,
// 10-120 s, focal or on both channels), byte for byte.
struct SeizureDraw {
  double amplitudeLow = 0.0;  // uV, the peak on the stronger channel
  double amplitudeHigh = 0.0;
  double lengthLow = 0.0;     // s
  double lengthHigh = 0.0;
  bool generalised = false;   // every seizure on both channels (the weaker at 0.8-1.0)
};

struct FixtureOptions {
  QByteArray key;                 // 32 bytes; needed by the kinds that write ".edfe" files
  quint64 seed = 20260314;
  double implantHours = 0.0;      // 0: two 10-minute files with a gap; > 0: one long file
  // The two-file form only: the second file starts this many days later than by default (same
  // content, its events and the night's sleep moved along), so the recording spans that many
  // more calendar days.
  int implantDaysApart = 0;
  // The implant's electrodes KX_P, KX_C, KX_D each against one common electrode ("EEG KX_P-Ref",
  // ...) in place of the two bipolar channels "EEG T1-T2" (KX_P - KX_C) and "EEG T2-T3"
  // (KX_C - KX_D); the differences of the columns give the bipolar channels.
  bool implantReferential = false;
  // The implant's two channels as its electrodes KX_P and KX_D against KX_C ("EEG KX_P-KX_C",
  // "EEG KX_D-KX_C"): the first equals "EEG T1-T2", the second is "EEG T2-T3" negated.
  bool implantAgainstC = false;
  // Samples per second of the implant recording; 0: the implant's own rate. Records of 1.28 s
  // where they hold a whole number of samples, else of 1 s.
  double implantRate = 0.0;
  // Staged nights in the implant recording (StagedNight.h), and a daytime nap beside them.
  bool stagedNights = false;
  bool nap = false;
  // Drawn seizures and artefacts in place of the fixed ones: "all" or names separated by
  // commas (see parseSeizureForms, parseArtefacts); both empty: the fixed ones.
  QString implantSeizureForms;
  QString implantArtefacts;
  double implantSeizuresPerDay = 48.0;
  double implantArtefactsPerDay = 48.0;
  SeizureDraw implantSeizureDraw;
  ImplantBackground implantBackground;
  QStringList kinds;              // empty: every kind
};

// The kinds that generateFixtures knows, in the order it writes them.
QStringList fixtureKinds();

// Writes the chosen kinds below `folder` (implant/ and formats/). `written` receives the
// absolute paths of the files written. False with `error` on an unknown kind, a missing key
// or a write failure.
bool generateFixtures(const QString& folder, const FixtureOptions& options,
                      QStringList& written, QString& error);

// One long implant recording of `hours` (its two channels against KX_C, as the seizure worker
// and the viewer take them) written below `folder`; the path of its plain ".edf" file, or empty
// with `error`.
QString generateImplantEdf(const QString& folder, double hours, QString& error);

// Building blocks for tests that make fixtures in-process.

// A small file of the given kind: `signalCount` signals with `samplesPerRecord` samples per
// 1-s record, `records` records. Sample k of signal s is (s + 1) * 100 + k % 1000 - 500
// (a ramp that tells signals and positions apart); BDF kinds scale by 1000 to use 24 bits.
EdfSpec rampSpec(EdfKind kind, int signalCount, int samplesPerRecord, int64_t records);
// The ramp's digital value of sample `k` of signal `s`.
int rampValue(EdfKind kind, int signal, int64_t k);

// Enciphers `plain` into the file `path` (nonce: 16 bytes for a reproducible file, empty
// for a random one).
bool sealToFile(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce,
                const QString& path, QString& error);

// A nonce derived from a seed and a name, so that every fixture file has its own.
QByteArray fixtureNonce(quint64 seed, const QString& name);

} // namespace vx::fixture
