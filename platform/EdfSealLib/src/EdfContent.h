#pragma once

// Parsing of the deciphered EDF/EDF+/BDF/BDF+ content of a sealed file.

#include "SealContainer.h"

#include <edfseallib/edfseallib.h>

#include <string>
#include <vector>

namespace edfseal {

struct Annotation {
  int64_t onset = 0;     // 100 ns units
  int64_t duration = -1; // 100 ns units, -1 when none
  std::string text;
};

struct SignalLayout {
  int fileIndex = 0;        // index among all signals of the file
  int64_t recordOffset = 0; // byte offset of its samples inside a data record
};

class EdfContent {
public:
  EdfContent() = default;
  ~EdfContent();
  EdfContent(const EdfContent&) = delete;
  EdfContent& operator=(const EdfContent&) = delete;

  // Parses the header (and, when asked, every annotation) into `hdr`. 0 or a negative code.
  int parse(SealedReader& source, bool readAnnotations, edf_hdr_struct_decrypt& hdr);

  int readDigital(SealedReader& source, int signal, int count, int* buffer);
  // Up to count samples of each of the k signals (equal samples per record) from `first` on
  // (clamped to the signal) into out[j]; positions end behind them. The count or -1.
  int64_t readBlock(SealedReader& source, const int* signalList, int k, int64_t first,
                    int64_t count, int* const* out);
  int64_t seek(int signal, int64_t offset, int whence);
  bool validSignal(int signal) const { return signal >= 0 && signal < int(m_signals.size()); }

  const std::vector<Annotation>& annotations() const { return m_annotations; }

private:
  int parseHeader(SealedReader& source, edf_hdr_struct_decrypt& hdr);
  // The annotation signals' bytes of `records` records, one record after the other; wipes
  // them once parsed.
  int parseAnnotations(unsigned char* collected, int64_t records, bool readAll,
                       edf_hdr_struct_decrypt& hdr);

  bool m_bdf = false;
  bool m_plus = false;
  int m_bytesPerSample = 2;
  int64_t m_headerBytes = 0;
  int64_t m_recordBytes = 0;
  int64_t m_records = 0;
  int64_t m_recordDuration = 0;
  std::vector<SignalLayout> m_signals;
  std::vector<int> m_samplesPerRecord;   // per delivered signal
  std::vector<int64_t> m_positions;      // sample position per delivered signal
  std::vector<SignalLayout> m_annotationSignals;
  std::vector<int> m_annotationBytes;
  std::vector<Annotation> m_annotations;
  // Deciphered samples on their way out; grows without leaving copies behind, wiped at the end.
  std::vector<unsigned char> m_readBuffer;
  unsigned char* readBuffer(int64_t bytes);
};

} // namespace edfseal
