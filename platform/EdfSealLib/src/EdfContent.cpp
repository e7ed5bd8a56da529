/*
 * Interprets the deciphered bytes of an EDF, EDF+, BDF or BDF+ recording and reads its samples.
 * parse() must succeed first: it reads the header into the caller's struct and the layout members,
 * has the SealedReader check the chunks and, for the plus formats, gathers and parses the
 * annotation signals on the way. seek(), readDigital() and readBlock() turn sample numbers into
 * byte offsets with that layout. They share one position per signal and one reusable read buffer,
 * so calls on one object must not overlap.
 */
#include "EdfContent.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <charconv>
#include <cstring>

namespace edfseal {

namespace {

constexpr int64_t kTicksPerSecond = 10000000; // 100 ns units

// The caller must make sure that the range lies inside h.
std::string field(const std::vector<unsigned char>& h, size_t offset, size_t length)
{
  return std::string(reinterpret_cast<const char*>(h.data() + offset), length);
}

// Removes blanks and no other white space; a field of blanks gives an empty string.
std::string trim(const std::string& s)
{
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos)
    return std::string();
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool printable(const std::vector<unsigned char>& h, size_t from, size_t to)
{
  for (size_t i = from; i < to; ++i)
    if (h[i] < 32 || h[i] > 126)
      return false;
  return true;
}

// Text that does not fit is cut to size - 1 bytes, so the result is NUL-terminated in each case.
void copyText(char* destination, size_t size, const std::string& text)
{
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(destination, text.data(), n);
  destination[n] = '\0';
}

// A whole header field as a number (surrounding blanks and a leading '+' allowed).
template <typename T>
bool parseNumber(const std::string& raw, T& value)
{
  const std::string s = trim(raw);
  if (s.empty())
    return false;
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  const char* end = s.data() + s.size();
  const auto r = std::from_chars(begin, end, value);
  // The whole field has to be used up: "12a" fails at the letter, and a value too large for T
  // fails with an error code.
  return r.ec == std::errc() && r.ptr == end;
}

// Unsigned decimal text ("1.28", "30", "0.5") to 100 ns units, without rounding error.
// Digits beyond the seventh decimal are cut off.
bool parseTicks(const char* s, size_t length, int64_t& ticks)
{
  int64_t whole = 0;
  int64_t fraction = 0;
  size_t i = 0;
  size_t digits = 0;
  while (i < length && s[i] >= '0' && s[i] <= '9') {
    if (whole > 100000000000LL)
      return false;
    whole = whole * 10 + (s[i] - '0');
    ++i;
    ++digits;
  }
  if (i < length && s[i] == '.') {
    ++i;
    // The first decimal is worth 1,000,000 ticks. "1.28" gives 10,000,000 + 2,000,000 + 800,000 =
    // 12,800,000. After seven decimals the scale is 0, so further digits add nothing.
    int64_t scale = kTicksPerSecond / 10;
    size_t fractionDigits = 0;
    while (i < length && s[i] >= '0' && s[i] <= '9') {
      fraction += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
      ++fractionDigits;
    }
    digits += fractionDigits;
  }
  // Signs, blanks or other leftovers are refused, so callers strip them first. Digits are needed
  // on at least one side of the point: ".5" and "5." pass, "." does not.
  if (i != length || digits == 0)
    return false;
  ticks = whole * kTicksPerSecond + fraction;
  return true;
}

// The string must reach at least to at + 1. On failure `value` is left unset.
bool twoDigits(const std::string& s, size_t at, int& value)
{
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
    return false;
  value = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

std::vector<std::string> splitSpaces(const std::string& text, size_t parts)
{
  // The first parts-1 subfields separated by single spaces, the rest as the last one.
  std::vector<std::string> out;
  // With 5 parts, "A B C D E F" gives A, B, C, D and "E F". Two blanks in a row give an empty
  // subfield, and a short text gives fewer entries, so callers check the size.
  size_t position = 0;
  const std::string s = trim(text);
  while (out.size() + 1 < parts && position < s.size()) {
    const size_t space = s.find(' ', position);
    if (space == std::string::npos)
      break;
    out.push_back(s.substr(position, space - position));
    position = space + 1;
  }
  if (position < s.size())
    out.push_back(trim(s.substr(position)));
  return out;
}

// Knows the upper-case English abbreviations; others give 0, which equals no valid month.
int monthNumber(const std::string& abbreviation)
{
  static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int i = 0; i < 12; ++i)
    if (abbreviation == kMonths[i])
      return i + 1;
  return 0;
}

// Little-endian 16-bit samples to int, eight at a time where the host is little-endian too
// (the copy then runs on vector registers).
void decode16(const unsigned char* b, int64_t n, int* o)
{
  // Shared by both loops: of 19 samples the first takes 0 to 15 and the second 16 to 18. On other
  // hosts the second loop does all the work.
  int64_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 8 <= n; i += 8) {
    int16_t w[8];
    // Copied because the sample bytes need not be aligned for 16-bit access.
    std::memcpy(w, b + 2 * i, sizeof w);
    for (int j = 0; j < 8; ++j)
      o[i + j] = w[j];
  }
#endif
  for (; i < n; ++i)
    o[i] = static_cast<int16_t>(uint16_t(b[2 * i]) | (uint16_t(b[2 * i + 1]) << 8));
}

// One TAL list of an annotation signal of one data record. The first TAL of the record's
// first annotation signal keeps the record's time; its further texts are annotations.
int parseTals(const unsigned char* data, size_t length, bool timeKeepingSignal,
              int64_t& recordOnset, bool collect, std::vector<Annotation>& out)
{
  // A TAL is a signed onset, optionally 0x15 and a duration, then 0x14, texts that each end in
  // 0x14, and a closing 0. "+12.5", 0x15, "2", 0x14, "Spike", 0x14, 0 gives onset 125,000,000,
  // duration 20,000,000 and one text.
  size_t p = 0;
  bool first = true;
  // A 0 where a TAL would begin ends the list; the rest of the signal's room is padding.
  while (p < length && data[p] != 0) {
    // The sign is mandatory and is consumed here, since parseTicks() takes unsigned text.
    if (data[p] != '+' && data[p] != '-')
      return EDFSEAL_FORMAT_ERRORS;
    const bool negative = data[p] == '-';
    size_t start = ++p;
    while (p < length && data[p] != 0x14 && data[p] != 0x15)
      ++p;
    int64_t onset = 0;
    // The bounds test comes first because data[p] is read again below.
    if (p >= length || !parseTicks(reinterpret_cast<const char*>(data + start), p - start, onset))
      return EDFSEAL_FORMAT_ERRORS;
    if (negative)
      onset = -onset;
    int64_t duration = -1;
    if (data[p] == 0x15) {
      start = ++p;
      while (p < length && data[p] != 0x14)
        ++p;
      if (p >= length
          || !parseTicks(reinterpret_cast<const char*>(data + start), p - start, duration))
        return EDFSEAL_FORMAT_ERRORS;
    }
    ++p; // the 0x14 after onset and duration
    bool firstText = true;
    for (;;) {
      start = p;
      while (p < length && data[p] != 0x14 && data[p] != 0)
        ++p;
      // A text that runs into a 0 or the end of the signal lacks its 0x14 and makes the list
      // invalid.
      if (p >= length || data[p] != 0x14)
        return EDFSEAL_FORMAT_ERRORS;
      std::string text(reinterpret_cast<const char*>(data + start), p - start);
      ++p;
      // The time-keeping TAL starts with an empty text, as in "+0", 0x14, 0x14, 0. Its onset
      // becomes the record's time. This is checked even when annotations are not collected.
      if (first && timeKeepingSignal && firstText) {
        if (!text.empty())
          return EDFSEAL_FORMAT_ERRORS;
        recordOnset = onset;
      } else if (collect && !text.empty()) {
        if (text.size() >= EDFSEAL_ANNOTATION_TEXT_BYTES) {
          // The limit includes the NUL, so 512 bytes remain. text[cut] is the first byte dropped;
          // while it is a UTF-8 continuation byte, the cut moves back to the start of that
          // character.
          size_t cut = EDFSEAL_ANNOTATION_TEXT_BYTES - 1;
          while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // keep whole UTF-8 sequences
          text.resize(cut);
        }
        out.push_back(Annotation{onset, duration, text});
      }
      firstText = false;
      // The last text may also end exactly at the end of the signal, without a closing 0; p then
      // lies past the end and the outer loop stops.
      if (p >= length || data[p] == 0) {
        ++p; // end of this TAL
        break;
      }
    }
    first = false;
  }
  if (timeKeepingSignal && first)
    return EDFSEAL_FORMAT_ERRORS; // the record has no time-keeping TAL
  return 0;
}

} // namespace

// Returns 0 or a negative code. The header comes first because the layout it gives tells the
// visitor where the annotation bytes lie.
int EdfContent::parse(SealedReader& source, bool readAnnotations, edf_hdr_struct_decrypt& hdr)
{
  const int rc = parseHeader(source, hdr);
  if (rc != 0) {
    // A damaged container is told before a content error.
    const int verified = source.verifyAll(nullptr);
    return verified != 0 ? verified : rc;
  }
  // Plain EDF and BDF have no annotation signals to gather, so checking the chunks is all that is
  // left.
  if (!m_plus)
    return source.verifyAll(nullptr);
  // The annotation signals' bytes of every record (or the first) are deciphered out of the
  // chunks as they are checked, so that no chunk is read twice.
  const int64_t records = readAnnotations ? m_records : 1;
  // The annotation bytes of one record, its signals back to back. Record r starts at r * perRecord
  // in the collected buffer.
  int64_t perRecord = 0;
  for (int bytes : m_annotationBytes)
    perRecord += bytes;
  // Not cleared first: when every chunk has been checked, the pieces have covered every byte,
  // and the pages are first touched by the checking threads.
  const size_t collectedBytes = static_cast<size_t>(records * perRecord);
  std::unique_ptr<unsigned char[]> collected(new unsigned char[collectedBytes]);
  // Called with a chunk's index and length; `piece` delivers a part of that chunk. Chunks cover
  // separate byte ranges, so their calls write to separate places in the buffer and need no lock.
  const SealedReader::ChunkVisitor visitor = [&](int64_t index, int length,
                                                 const SealedReader::ChunkPiece& piece) {
    const int64_t begin = index * int64_t(kChunkBytes);
    const int64_t end = begin + length;
    // The record in which the chunk begins. With a 512-byte header and 1000-byte records, a chunk
    // starting at byte 10,000 begins in record 9, which covers 9,512 to 10,511. The maximum
    // handles the first chunk, which starts before the records do.
    const int64_t firstRecord = std::max<int64_t>(0, (begin - m_headerBytes) / m_recordBytes);
    for (int64_t r = firstRecord; r < records; ++r) {
      const int64_t recordStart = m_headerBytes + r * m_recordBytes;
      if (recordStart >= end)
        break;
      int64_t into = r * perRecord;
      for (size_t a = 0; a < m_annotationSignals.size(); ++a) {
        const int64_t from = recordStart + m_annotationSignals[a].recordOffset;
        const int64_t to = from + m_annotationBytes[a];
        // An annotation signal may cross a chunk border. Each chunk delivers its overlap, placed
        // by its distance from the signal's start, so the pieces join without gaps.
        const int64_t lo = std::max(from, begin);
        const int64_t hi = std::min(to, end);
        if (lo < hi)
          piece(lo - begin, hi - lo, collected.get() + into + (lo - from));
        // Advances without an overlap too, so that each signal keeps its fixed place within the
        // record.
        into += m_annotationBytes[a];
      }
    }
  };
  int result = source.verifyAll(&visitor);
  if (result == 0)
    result = parseAnnotations(collected.get(), records, readAnnotations, hdr); // wipes them
  else
    OPENSSL_cleanse(collected.get(), collectedBytes);
  return result;
}

// Checks the header completely and fills hdr and the layout members. Field offsets are those of
// the EDF header: 256 fixed bytes, then 256 bytes per signal.
int EdfContent::parseHeader(SealedReader& source, edf_hdr_struct_decrypt& hdr)
{
  // The smallest header: the fixed part and one signal.
  if (source.plainSize() < 512)
    return EDFSEAL_FORMAT_ERRORS;
  std::vector<unsigned char> h(256);
  int rc = source.read(0, h.data(), 256);
  if (rc != 0)
    return rc;

  if (h[0] == 0xFF && field(h, 1, 7) == "BIOSEMI")
    m_bdf = true;
  else if (field(h, 0, 8) == "0       ")
    m_bdf = false;
  else
    return EDFSEAL_FORMAT_ERRORS;
  // Starts at 8 because the BDF mark begins with 0xFF, which is not printable.
  if (!printable(h, 8, 256))
    return EDFSEAL_FORMAT_ERRORS;
  m_bytesPerSample = m_bdf ? 3 : 2;

  const std::string reserved = field(h, 192, 44);
  const std::string plusMark = m_bdf ? "BDF+" : "EDF+";
  m_plus = reserved.compare(0, 4, plusMark) == 0;
  // Records with gaps between them get their own code, so that the caller can tell them from a
  // malformed file.
  if (m_plus && reserved[4] == 'D')
    return EDFSEAL_DISCONTINUOUS;
  if (m_plus && reserved[4] != 'C')
    return EDFSEAL_FORMAT_ERRORS;

  const std::string date = field(h, 168, 8);
  const std::string time = field(h, 176, 8);
  int day, month, year, hour, minute, second;
  // EDF+ writes "yy" for years after 2084 and gives the year in the recording field only.
  const bool yearInRecordingOnly = m_plus && date.compare(6, 2, "yy") == 0;
  // 0 stands for "not known yet"; the recording field has to supply the year further down.
  if (yearInRecordingOnly)
    year = 0;
  if (date[2] != '.' || date[5] != '.' || time[2] != '.' || time[5] != '.'
      || !twoDigits(date, 0, day) || !twoDigits(date, 3, month)
      || (!yearInRecordingOnly && !twoDigits(date, 6, year))
      || !twoDigits(time, 0, hour) || !twoDigits(time, 3, minute) || !twoDigits(time, 6, second)
      || day < 1 || day > 31 || month < 1 || month > 12 || hour > 23 || minute > 59
      || second > 59)
    return EDFSEAL_FORMAT_ERRORS;
  // Two-digit years 85 to 99 mean 1985 to 1999, and 00 to 84 mean 2000 to 2084.
  if (!yearInRecordingOnly)
    year += year >= 85 ? 1900 : 2000;

  int64_t headerBytes, records, signalCount;
  if (!parseNumber(field(h, 184, 8), headerBytes) || !parseNumber(field(h, 236, 8), records)
      || !parseNumber(field(h, 252, 4), signalCount))
    return EDFSEAL_FORMAT_ERRORS;
  const std::string durationText = trim(field(h, 244, 8));
  if (!parseTicks(durationText.data(), durationText.size(), m_recordDuration))
    return EDFSEAL_FORMAT_ERRORS;
  // The stated header size must agree with the signal count, 1024 bytes for three signals. This
  // also bounds the buffer that is resized to it below.
  if (signalCount < 1 || signalCount > EDFSEAL_MAX_SIGNALS || records < 1
      || headerBytes != 256 * (signalCount + 1) || source.plainSize() < headerBytes)
    return EDFSEAL_FORMAT_ERRORS;
  m_headerBytes = headerBytes;
  m_records = records;

  const int ns = static_cast<int>(signalCount);
  h.resize(static_cast<size_t>(headerBytes));
  rc = source.read(256, h.data() + 256, headerBytes - 256);
  if (rc != 0)
    return rc;
  if (!printable(h, 256, h.size()))
    return EDFSEAL_FORMAT_ERRORS;

  // The header stores signal fields by column: all labels, then all transducers, and so on. `base`
  // is the summed width of the columns before. For three signals, the physical minimum of signal 2
  // (base 104, width 8) stands at 256 + 312 + 16 = 584.
  auto sigField = [&](size_t base, size_t width, int i) {
    return field(h, 256 + base * ns + width * static_cast<size_t>(i), width);
  };
  const std::string annotationLabel = m_bdf ? "BDF Annotations " : "EDF Annotations ";
  m_signals.clear();
  m_samplesPerRecord.clear();
  m_annotationSignals.clear();
  m_annotationBytes.clear();
  int normal = 0;
  int64_t recordOffset = 0;
  // The range of a signed 24-bit or 16-bit sample; the largest allowed maximum is one less.
  const int64_t digitalLimit = m_bdf ? 8388608 : 32768;
  for (int i = 0; i < ns; ++i) {
    const std::string label = sigField(0, 16, i);
    int64_t samples, digMin, digMax;
    // The sample count stands behind columns of 216 bytes per signal. Its upper limit keeps a
    // signal's bytes per record, at most 30,000,000, within an int.
    if (!parseNumber(sigField(16 * 1 + 80 + 8 * 5 + 80, 8, i), samples) || samples < 1
        || samples > 10000000)
      return EDFSEAL_FORMAT_ERRORS;
    // Compared untrimmed, with all 16 characters. In a plain EDF or BDF file a signal of this name
    // counts as an ordinary one.
    const bool annotation = m_plus && label == annotationLabel;
    if (annotation) {
      m_annotationSignals.push_back(SignalLayout{i, recordOffset});
      m_annotationBytes.push_back(static_cast<int>(samples * m_bytesPerSample));
    } else {
      // Parsed as a check; the struct keeps the header's own text. A minimum above the maximum is
      // accepted, equal values are not.
      double physMin, physMax;
      const std::string physMinText = sigField(16 + 80 + 8, 8, i);
      const std::string physMaxText = sigField(16 + 80 + 16, 8, i);
      if (!parseNumber(physMinText, physMin) || !parseNumber(physMaxText, physMax)
          || physMin == physMax || !parseNumber(sigField(16 + 80 + 24, 8, i), digMin)
          || !parseNumber(sigField(16 + 80 + 32, 8, i), digMax) || digMin >= digMax
          || digMin < -digitalLimit || digMax > digitalLimit - 1)
        return EDFSEAL_FORMAT_ERRORS;
      // `normal` skips annotation signals, so signalparam, m_signals and m_samplesPerRecord share
      // one index, the signal number that callers use.
      edf_param_struct_decrypt& p = hdr.signalparam[normal];
      copyText(p.label, sizeof p.label, trim(label));
      copyText(p.transducer, sizeof p.transducer, trim(sigField(16, 80, i)));
      copyText(p.physdimension, sizeof p.physdimension, trim(sigField(16 + 80, 8, i)));
      copyText(p.phys_min, sizeof p.phys_min, trim(physMinText));
      copyText(p.phys_max, sizeof p.phys_max, trim(physMaxText));
      p.dig_min = static_cast<int32_t>(digMin);
      p.dig_max = static_cast<int32_t>(digMax);
      copyText(p.prefilter, sizeof p.prefilter, trim(sigField(16 + 80 + 8 * 5, 80, i)));
      p.smp_in_datarecord = static_cast<int32_t>(samples);
      p.smp_in_file = samples * records;
      m_signals.push_back(SignalLayout{i, recordOffset});
      m_samplesPerRecord.push_back(static_cast<int>(samples));
      ++normal;
    }
    // Annotation signals take up room in the record too, so the offset advances for both kinds.
    recordOffset += samples * m_bytesPerSample;
  }
  // Without an annotation signal a plus file could not state the times of its records.
  if (m_plus && m_annotationSignals.empty())
    return EDFSEAL_FORMAT_ERRORS;
  // A record duration of 0 is accepted for files that hold nothing but annotations.
  if (m_recordDuration == 0 && normal > 0)
    return EDFSEAL_FORMAT_ERRORS;
  m_recordBytes = recordOffset;
  // Dividing the limit tests the product before it is formed; the divisor is at least 2, as each
  // signal has a sample. The content must then have exactly the computed size, with no missing or
  // extra bytes.
  if (m_recordBytes > (int64_t(1) << 30) || records > (int64_t(1) << 40) / m_recordBytes
      || source.plainSize() != headerBytes + records * m_recordBytes)
    return EDFSEAL_FORMAT_ERRORS;

  // A later check can still fail after these fields are set, so callers must go by the returned
  // code.
  hdr.edfsignals = normal;
  hdr.annotation_signals = static_cast<int32_t>(m_annotationSignals.size());
  hdr.filetype = m_bdf ? (m_plus ? EDFSEAL_FILETYPE_BDFPLUS : EDFSEAL_FILETYPE_BDF)
                       : (m_plus ? EDFSEAL_FILETYPE_EDFPLUS : EDFSEAL_FILETYPE_EDF);
  hdr.datarecord_duration = m_recordDuration;
  hdr.datarecords_in_file = records;
  hdr.file_duration = m_recordDuration * records;
  hdr.startdate_day = day;
  hdr.startdate_month = month;
  hdr.starttime_hour = hour;
  hdr.starttime_minute = minute;
  hdr.starttime_second = second;

  const std::string patient = field(h, 8, 80);
  const std::string recording = field(h, 88, 80);
  if (!m_plus) {
    copyText(hdr.patient, sizeof hdr.patient, trim(patient));
    copyText(hdr.recording, sizeof hdr.recording, trim(recording));
  } else {
    // EDF+ subfields: "code sex birthdate name additional" and
    // "Startdate dd-MMM-yyyy admincode technician equipment additional".
    const std::vector<std::string> p = splitSpaces(patient, 5);
    // Targets and sizes are matched by index. Subfields that the text lacks leave their targets as
    // the caller passed them.
    char* targets[] = {hdr.patientcode, hdr.gender, hdr.birthdate, hdr.patient_name,
                       hdr.patient_additional};
    const size_t sizes[] = {sizeof hdr.patientcode, sizeof hdr.gender, sizeof hdr.birthdate,
                            sizeof hdr.patient_name, sizeof hdr.patient_additional};
    for (size_t i = 0; i < p.size() && i < 5; ++i)
      copyText(targets[i], sizes[i], p[i]);
    const std::vector<std::string> r = splitSpaces(recording, 6);
    // The subfields after the date are taken over just when the field begins with this word and a
    // date follows.
    if (!r.empty() && r[0] == "Startdate" && r.size() >= 2) {
      const std::string& d = r[1];
      int dd, yyHigh, yyLow;
      // The length is tested first, which makes the fixed positions valid. Day and month must
      // match the start date, and so must the last two year digits if it has them. "02-MAR-2091"
      // with "02.03.yy" gives 2091; on a mismatch the year found above stays.
      if (d.size() == 11 && d[2] == '-' && d[6] == '-' && twoDigits(d, 0, dd)
          && monthNumber(d.substr(3, 3)) == month && dd == day && twoDigits(d, 7, yyHigh)
          && twoDigits(d, 9, yyLow)
          && (yearInRecordingOnly ? yyHigh * 100 + yyLow > 2084 : yyLow == year % 100))
        year = yyHigh * 100 + yyLow; // the four-digit year of the recording field wins
      char* recTargets[] = {hdr.admincode, hdr.technician, hdr.equipment,
                            hdr.recording_additional};
      const size_t recSizes[] = {sizeof hdr.admincode, sizeof hdr.technician,
                                 sizeof hdr.equipment, sizeof hdr.recording_additional};
      // The first two entries are the word and the date, hence the shift by 2.
      for (size_t i = 2; i < r.size() && i < 6; ++i)
        copyText(recTargets[i - 2], recSizes[i - 2], r[i]);
    }
  }
  if (yearInRecordingOnly && year == 0)
    return EDFSEAL_FORMAT_ERRORS;
  hdr.startdate_year = year;

  // One position per ordinary signal, each at its first sample.
  m_positions.assign(m_signals.size(), 0);
  return 0;
}

// Parses ranges of records independently and joins the results in range order, so annotations keep
// file order whichever range finishes first. `collected` must hold the annotation bytes of
// `records` records.
int EdfContent::parseAnnotations(unsigned char* collected, int64_t records,
                                 bool readAll, edf_hdr_struct_decrypt& hdr)
{
  m_annotations.clear();
  int64_t perRecord = 0;
  for (int bytes : m_annotationBytes)
    perRecord += bytes;
  // Ranges of records parsed side by side; their borders are checked after.
  struct Part {
    // The result of one range. Its first and last onset are kept so that it can be compared with
    // its neighbours.
    int rc = 0;
    int64_t firstOnset = 0;
    int64_t lastOnset = 0;
    std::vector<Annotation> found;
  };
  constexpr int64_t kRecordsPerTask = 4096;
  // 10,000 records give two ranges of 5,000; below 8,192 records there is a single range.
  const int64_t tasks = std::max<int64_t>(1, records / kRecordsPerTask);
  std::vector<Part> parts(static_cast<size_t>(tasks));
  const std::function<void(int64_t)> work = [&](int64_t t) {
    Part& part = parts[size_t(t)];
    // One range ends where the next begins, so each record is parsed exactly once, even if the
    // division leaves a remainder.
    const int64_t from = records * t / tasks;
    const int64_t to = records * (t + 1) / tasks;
    // Running out of memory becomes the range's result code instead of leaving the task as an
    // exception.
    try {
      int64_t previousOnset = 0;
      for (int64_t r = from; r < to; ++r) {
        int64_t onset = 0;
        const unsigned char* at = collected + r * perRecord;
        for (size_t a = 0; a < m_annotationSignals.size(); ++a) {
          // The first annotation signal is the time-keeping one and sets `onset`; further signals
          // just add annotations.
          part.rc = parseTals(at, static_cast<size_t>(m_annotationBytes[a]), a == 0, onset, readAll,
                              part.found);
          if (part.rc != 0)
            return;
          at += m_annotationBytes[a];
        }
        // The first record of a range has no predecessor here; it is compared with the range
        // before once all are done.
        if (r == from) {
          part.firstOnset = onset;
        } else if (onset - previousOnset != m_recordDuration) {
          part.rc = EDFSEAL_FORMAT_ERRORS; // EDF+C whose records do not follow each other
          return;
        }
        previousOnset = onset;
      }
      part.lastOnset = previousOnset;
    } catch (const std::bad_alloc&) {
      part.rc = EDFSEAL_MALLOC_ERROR;
    }
    // The range's plaintext is wiped here, beside the other ranges.
    OPENSSL_cleanse(collected + from * perRecord, static_cast<size_t>((to - from) * perRecord));
  };
  // A single range runs on the calling thread.
  if (tasks == 1)
    work(0);
  else
    runOnCheckingThreads(tasks, work);
  size_t total = 0;
  for (size_t t = 0; t < parts.size(); ++t) {
    // Ranges are examined in file order, so the earliest failing range decides the code.
    if (parts[t].rc != 0)
      return parts[t].rc;
    // Across a border the onsets must also lie exactly one record duration apart.
    if (t > 0 && parts[t].firstOnset - parts[t - 1].lastOnset != m_recordDuration)
      return EDFSEAL_FORMAT_ERRORS;
    total += parts[t].found.size();
  }
  // The first record's onset carries the fraction of the start time: +0.25 gives 2,500,000. It is
  // needed even when annotations are not wanted, which is why parse() then still gathers one
  // record.
  hdr.starttime_subsecond = parts[0].firstOnset >= 0 ? parts[0].firstOnset % kTicksPerSecond : 0;
  m_annotations.reserve(total);
  for (Part& part : parts)
    std::move(part.found.begin(), part.found.end(), std::back_inserter(m_annotations));
  hdr.annotations_in_file = static_cast<int64_t>(m_annotations.size());
  return 0;
}

// Returns the new position, or -1 with the position unchanged.
int64_t EdfContent::seek(int signal, int64_t offset, int whence)
{
  if (!validSignal(signal))
    return -1;
  const int64_t length = int64_t(m_samplesPerRecord[size_t(signal)]) * m_records;
  int64_t base = 0;
  if (whence == 1)
    base = m_positions[size_t(signal)];
  else if (whence == 2)
    base = length;
  else if (whence != 0)
    return -1;
  // On a signal of 1000 samples, whence 2 with offset -100 gives 900 and with offset 5 gives 1000.
  const int64_t target = std::clamp<int64_t>(base + offset, 0, length);
  m_positions[size_t(signal)] = target;
  return target;
}

namespace {

// Wipes all the room of a buffer, beyond its size too.
void wipeRoom(std::vector<unsigned char>& buffer)
{
  // Growing to the capacity does not reallocate, so it brings remains of earlier, longer reads
  // into the range that is wiped.
  buffer.resize(buffer.capacity());
  if (!buffer.empty())
    OPENSSL_cleanse(buffer.data(), buffer.size());
}

} // namespace

EdfContent::~EdfContent()
{
  wipeRoom(m_readBuffer);
}

// Returns room for `bytes` bytes; the pointer holds until the next call.
unsigned char* EdfContent::readBuffer(int64_t bytes)
{
  const size_t n = static_cast<size_t>(bytes);
  // Grown by hand because a vector that reallocates itself would release the old block with
  // plaintext still in it. At least doubling the room keeps such moves rare.
  if (n > m_readBuffer.capacity()) {
    std::vector<unsigned char> bigger;
    bigger.reserve(std::max(n, 2 * m_readBuffer.capacity()));
    wipeRoom(m_readBuffer);
    m_readBuffer.swap(bigger);
  }
  // The capacity suffices by now, so this does not reallocate.
  m_readBuffer.resize(n);
  return m_readBuffer.data();
}

// Reads record by record, since a signal's samples are contiguous just within one record. Returns
// the number read, 0 at the end of the signal.
int EdfContent::readDigital(SealedReader& source, int signal, int count, int* buffer)
{
  if (!validSignal(signal) || count < 0 || (!buffer && count > 0))
    return -1;
  const int64_t spr = m_samplesPerRecord[size_t(signal)];
  const int64_t length = spr * m_records;
  // A reference, so the stored position advances with each piece. If a later piece fails, the
  // result is -1 and the position stays behind the pieces already read.
  int64_t& position = m_positions[size_t(signal)];
  const int64_t total = std::min<int64_t>(count, length - position);
  int64_t done = 0;
  while (done < total) {
    const int64_t record = position / spr;
    const int64_t within = position % spr;
    // With 256 samples per record, position 250 and 20 wanted, the first pass takes 6 samples and
    // the second 14.
    const int64_t take = std::min(spr - within, total - done);
    const int64_t bytes = take * m_bytesPerSample;
    unsigned char* b = readBuffer(bytes);
    const int64_t offset = m_headerBytes + record * m_recordBytes
                           + m_signals[size_t(signal)].recordOffset + within * m_bytesPerSample;
    if (source.read(offset, b, bytes) != 0)
      return -1;
    for (int64_t i = 0; i < take; ++i) {
      int value;
      if (m_bdf) {
        // Three bytes, lowest first. If bit 23 is set, the top byte is filled with ones: FE FF FF
        // becomes 0xFFFFFFFE, which is -2.
        const uint32_t u = uint32_t(b[3 * i]) | (uint32_t(b[3 * i + 1]) << 8)
                           | (uint32_t(b[3 * i + 2]) << 16);
        value = static_cast<int>(u & 0x800000 ? u | 0xFF000000u : u);
      } else {
        value = static_cast<int16_t>(uint16_t(b[2 * i]) | (uint16_t(b[2 * i + 1]) << 8));
      }
      buffer[done + i] = value;
    }
    done += take;
    position += take;
  }
  return static_cast<int>(total);
}

} // namespace edfseal

namespace edfseal {

// Reads whole records and picks all requested signals out of each, so the file is passed through
// once rather than once per signal.
int64_t EdfContent::readBlock(SealedReader& source, const int* signalList, int k, int64_t first,
                              int64_t count, int* const* out)
{
  if (k < 1 || count < 0 || !signalList || !out)
    return -1;
  int64_t spr = -1;
  // All signals need the same samples per record, because one sample range is turned into one
  // record range for all of them. Output pointers may be null when count is 0.
  for (int j = 0; j < k; ++j) {
    if (!validSignal(signalList[j]) || (count > 0 && !out[j]))
      return -1;
    const int64_t s = m_samplesPerRecord[size_t(signalList[j])];
    if (spr >= 0 && s != spr)
      return -1;
    spr = s;
  }
  const int64_t length = spr * m_records;
  // `first` is clamped but `count` is not raised in return: the first output value belongs to the
  // clamped start.
  const int64_t start = std::clamp<int64_t>(first, 0, length);
  const int64_t total = std::min(count, length - start);
  // Whole records, up to about a chunk's worth per read.
  const int64_t perRead = std::max<int64_t>(1, kChunkBytes / m_recordBytes);
  const int64_t end = start + total;
  int64_t position = start;
  while (position < end) {
    const int64_t r0 = position / spr;
    // Counts up to the record that holds the last wanted sample. With 100 samples per record and
    // samples 250 to 479 wanted, r0 is 2 and the last record 4, so three are read.
    const int64_t records = std::min((end - 1) / spr - r0 + 1, perRead);
    unsigned char* buffer = readBuffer(records * m_recordBytes);
    if (source.read(m_headerBytes + r0 * m_recordBytes, buffer, records * m_recordBytes) != 0)
      return -1;
    for (int64_t r = 0; r < records; ++r) {
      const int64_t recordStart = (r0 + r) * spr;
      // The wanted part of this record. In that example record 2 gives 50 to 100 and record 4
      // gives 0 to 80, the upper bound excluded.
      const int64_t lo = std::max(position, recordStart) - recordStart;
      const int64_t hi = std::min(end, recordStart + spr) - recordStart;
      const unsigned char* record = buffer + r * m_recordBytes;
      for (int j = 0; j < k; ++j) {
        const unsigned char* b =
            record + m_signals[size_t(signalList[j])].recordOffset + lo * m_bytesPerSample;
        // Output is indexed from `start`: record 2 begins at 0 and record 4 at 400 - 250 = 150.
        int* o = out[j] + (recordStart + lo - start);
        if (m_bdf) {
          for (int64_t i = 0; i < hi - lo; ++i) {
            const uint32_t u = uint32_t(b[3 * i]) | (uint32_t(b[3 * i + 1]) << 8)
                               | (uint32_t(b[3 * i + 2]) << 16);
            o[i] = static_cast<int>(u & 0x800000 ? u | 0xFF000000u : u);
          }
        } else {
          decode16(b, hi - lo, o);
        }
      }
    }
    // Continues at the next record border, so passes after the first start with a whole record.
    position = std::min(end, (r0 + records) * spr);
  }
  // Positions move after all reads have succeeded; on failure they stay where they were, though
  // output may be partly filled.
  for (int j = 0; j < k; ++j)
    m_positions[size_t(signalList[j])] = start + total;
  return total;
}

} // namespace edfseal
