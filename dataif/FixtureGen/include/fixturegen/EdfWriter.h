#pragma once

// Writes EDF, EDF+, BDF and BDF+ bytes directly, so that tests can also make deliberately
// odd headers: every header field can be given as raw text.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vx::fixture {

enum class EdfKind { Edf, EdfPlusC, EdfPlusD, Bdf, BdfPlusC, BdfPlusD };

bool isBdf(EdfKind kind);
bool isPlus(EdfKind kind);

struct EdfSignal {
  QByteArray label;            // up to 16 characters
  QByteArray transducer;
  QByteArray physicalDimension = "uV";
  double physicalMinimum = -3276.8;
  double physicalMaximum = 3276.7;
  int digitalMinimum = -32768;
  int digitalMaximum = 32767;
  QByteArray prefilter;
  int samplesPerRecord = 256;
  // Raw header texts that replace the formatted numbers when set (odd headers).
  std::optional<QByteArray> physicalMinimumText;
  std::optional<QByteArray> physicalMaximumText;
};

struct EdfAnnotation {
  double onset = 0.0;     // seconds from the header's (whole-second) start time
  double duration = -1.0; // seconds; negative: none
  QByteArray text;        // UTF-8
};

// Fills `count` digital samples of one signal of one data record. Called in file order:
// record by record, signal by signal.
using SampleSource = std::function<void(int64_t record, int signal, int* samples, int count)>;

struct EdfSpec {
  EdfKind kind = EdfKind::Edf;
  QByteArray patient = "X X X X";                             // local patient field
  QByteArray recording = "Startdate X X X X";                 // local recording field
  QByteArray startDate = "14.03.26";                          // dd.mm.yy
  QByteArray startTime = "22.00.00";                          // hh.mm.ss
  QByteArray recordDurationText = "1";                        // seconds as written
  int64_t recordDurationTicks = 10000000;                     // the same in 100 ns units
  int64_t records = 1;
  std::vector<EdfSignal> signalList;
  SampleSource samples;                                       // null: all samples 0
  std::vector<EdfAnnotation> annotations;                     // EDF+/BDF+ only
  double startSubsecond = 0.0;                                // onset of the first record
  std::vector<double> recordOnsets;                           // EDF+D: onset per record (s)
  std::optional<QByteArray> versionText;                      // replaces "0" / "\xFFBIOSEMI"
  std::optional<QByteArray> reservedText;                     // replaces the 44-byte field
  bool clampSamples = true; // false: samples beyond the digital range are written as given
};

// The file's bytes, or an empty array with `error` set.
QByteArray buildEdf(const EdfSpec& spec, QString& error);

// Writes bytes to a file (creating its folder); false with `error` on failure.
bool writeFileBytes(const QString& path, const QByteArray& bytes, QString& error);

// A number as EDF header text of at most 8 characters.
QByteArray edfNumber(double value);

} // namespace vx::fixture
