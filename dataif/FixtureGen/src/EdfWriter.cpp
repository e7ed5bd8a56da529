/*
 * Turns an EdfSpec into the complete bytes of an EDF or BDF file, held in memory, and puts such
 * bytes on disk. buildEdf settles the annotation texts first, because the longest list fixes the
 * size of the annotation signal that the header must declare. It then writes the header and after
 * it the records, pulling the samples from the spec's callback. Failure shows as an empty array or
 * false, with the reason in `error`.
 */
#include <fixturegen/EdfWriter.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace vx::fixture {

bool isBdf(EdfKind kind)
{
  return kind == EdfKind::Bdf || kind == EdfKind::BdfPlusC || kind == EdfKind::BdfPlusD;
}

// Defined by exclusion: a kind added to the enum counts as a plus kind here until it is named.
bool isPlus(EdfKind kind)
{
  return kind != EdfKind::Edf && kind != EdfKind::Bdf;
}

namespace {

// Header fields have fixed widths, so longer text is cut and shorter text filled with spaces; a
// field of another length would shift everything behind it.
QByteArray padded(const QByteArray& text, int width)
{
  QByteArray out = text.left(width);
  out.append(QByteArray(width - out.size(), ' '));
  return out;
}

// Seconds as TAL text: sign, digits, up to seven decimals without trailing zeros.
QByteArray talNumber(double seconds, bool withSign)
{
  const bool negative = seconds < 0;
  // Whole 100-ns ticks keep binary rounding out of the text: 0.25 s gives 2500000 ticks, hence "0"
  // and then ".25".
  const int64_t ticks = static_cast<int64_t>(std::llround(std::fabs(seconds) * 1e7));
  QByteArray out = withSign ? (negative ? "-" : "+") : QByteArray();
  out += QByteArray::number(static_cast<qlonglong>(ticks / 10000000));
  int64_t fraction = ticks % 10000000;
  if (fraction != 0) {
    // The leading zeros must come back: 0.05 s leaves 500000, which becomes "0500000" and then
    // "05".
    QByteArray digits = QByteArray::number(static_cast<qlonglong>(fraction)).rightJustified(7, '0');
    while (digits.endsWith('0'))
      digits.chop(1);
    out += '.' + digits;
  }
  return out;
}

// The entry that opens a record's annotation list: the record's onset with an empty text. The
// closing NUL is appended as an array of one byte, since a string literal would end before it.
QByteArray timeKeepingTal(double onset)
{
  return talNumber(onset, true) + "\x14\x14" + QByteArray(1, '\0');
}

QByteArray annotationTal(const EdfAnnotation& a)
{
  QByteArray tal = talNumber(a.onset, true);
  // A negative duration means that none is given; zero is written out as a duration of 0.
  if (a.duration >= 0)
    tal += "\x15" + talNumber(a.duration, false);
  tal += "\x14" + a.text + "\x14" + QByteArray(1, '\0');
  return tal;
}

} // namespace

// Takes the most digits that fit a header field of 8 characters without an exponent. For
// -838860.8, eight and seven digits both need nine characters, so six digits give "-838861";
// 838860.7 fits as it is.
QByteArray edfNumber(double value)
{
  for (int digits = 8; digits >= 1; --digits) {
    const QByteArray text = QByteArray::number(value, 'g', digits);
    if (text.size() <= 8 && !text.contains('e'))
      return text;
  }
  return QByteArray::number(static_cast<qlonglong>(std::llround(value))).left(8);
}

QByteArray buildEdf(const EdfSpec& spec, QString& error)
{
  error.clear();
  const bool bdf = isBdf(spec.kind);
  const bool plus = isPlus(spec.kind);
  const int bytesPerSample = bdf ? 3 : 2;
  // A plus kind may come without signals, as its annotation signal is added below.
  if ((spec.signalList.empty() && !plus) || spec.records < 1) {
    error = QStringLiteral("buildEdf: a file needs at least one signal and one data record");
    return QByteArray();
  }
  if (spec.kind == EdfKind::EdfPlusD || spec.kind == EdfKind::BdfPlusD) {
    if (spec.recordOnsets.size() != static_cast<size_t>(spec.records)) {
      error = QStringLiteral("buildEdf: a discontinuous file needs one onset per data record");
      return QByteArray();
    }
  }
  const double recordSeconds = spec.recordDurationTicks / 1e7;
  // Onsets in seconds: the listed ones, else evenly spaced from the subsecond start, so a start of
  // 0.25 with 1-s records puts record 2 at 2.25.
  auto recordOnset = [&](int64_t r) {
    return spec.recordOnsets.empty() ? spec.startSubsecond + r * recordSeconds
                                     : spec.recordOnsets[size_t(r)];
  };

  // Annotation lists per record: each annotation goes into the record that holds its onset.
  std::vector<QByteArray> tals;
  int annotationSamples = 0;
  if (plus) {
    tals.resize(size_t(spec.records));
    for (int64_t r = 0; r < spec.records; ++r)
      tals[size_t(r)] = timeKeepingTal(recordOnset(r));
    for (const EdfAnnotation& a : spec.annotations) {
      int64_t r = 0;
      // Relies on ascending onsets. An annotation before the first record goes into record 0, one
      // in a gap into the record before the gap, one past the end into the last record.
      while (r + 1 < spec.records && recordOnset(r + 1) <= a.onset)
        ++r;
      tals[size_t(r)] += annotationTal(a);
    }
    int longest = 0;
    for (const QByteArray& t : tals)
      longest = std::max(longest, int(t.size()));
    // The header holds one count for all records, so each gets room for the longest list, at least
    // 48 bytes, rounded up to whole samples: 49 bytes take 25 samples in EDF and 17 in BDF.
    annotationSamples = (std::max(longest, 48) + bytesPerSample - 1) / bytesPerSample;
  }

  const int signalTotal = int(spec.signalList.size()) + (plus ? 1 : 0);
  QByteArray out;
  // The BDF literal is split because "B" is a hex digit and would otherwise be read as part of the
  // \xFF escape.
  out += spec.versionText ? padded(*spec.versionText, 8)
                          : (bdf ? QByteArray("\xFF" "BIOSEMI") : padded("0", 8));
  out += padded(spec.patient, 80);
  out += padded(spec.recording, 80);
  out += padded(spec.startDate, 8);
  out += padded(spec.startTime, 8);
  // One block of 256 bytes for the file and one per signal, the annotation signal included: two
  // signals in a plus file give 1024.
  out += padded(QByteArray::number(256 * (signalTotal + 1)), 8);
  QByteArray reserved;
  if (spec.reservedText)
    reserved = *spec.reservedText;
  else if (plus)
    reserved = QByteArray(bdf ? "BDF+" : "EDF+")
               + ((spec.kind == EdfKind::EdfPlusD || spec.kind == EdfKind::BdfPlusD) ? "D" : "C");
  else if (bdf)
    reserved = "24BIT";
  out += padded(reserved, 44);
  out += padded(QByteArray::number(static_cast<qlonglong>(spec.records)), 8);
  out += padded(spec.recordDurationText, 8);
  out += padded(QByteArray::number(signalTotal), 4);

  const QByteArray annotationLabel = bdf ? "BDF Annotations" : "EDF Annotations";
  // The header runs field by field, not signal by signal: all labels, then all transducers, and so
  // on. The annotation signal comes last in each field, as it does in each record.
  auto each = [&](auto field, auto annotationField, int width) {
    for (const EdfSignal& s : spec.signalList)
      out += padded(field(s), width);
    if (plus)
      out += padded(annotationField, width);
  };
  const int digMaxAnn = bdf ? 8388607 : 32767;
  const int digMinAnn = bdf ? -8388608 : -32768;
  each([](const EdfSignal& s) { return s.label; }, annotationLabel, 16);
  each([](const EdfSignal& s) { return s.transducer; }, QByteArray(), 80);
  each([](const EdfSignal& s) { return s.physicalDimension; }, QByteArray(), 8);
  each([](const EdfSignal& s) {
    return s.physicalMinimumText ? *s.physicalMinimumText : edfNumber(s.physicalMinimum);
  }, QByteArray("-1"), 8);
  each([](const EdfSignal& s) {
    return s.physicalMaximumText ? *s.physicalMaximumText : edfNumber(s.physicalMaximum);
  }, QByteArray("1"), 8);
  each([](const EdfSignal& s) { return QByteArray::number(s.digitalMinimum); },
       QByteArray::number(digMinAnn), 8);
  each([](const EdfSignal& s) { return QByteArray::number(s.digitalMaximum); },
       QByteArray::number(digMaxAnn), 8);
  each([](const EdfSignal& s) { return s.prefilter; }, QByteArray(), 80);
  each([](const EdfSignal& s) { return QByteArray::number(s.samplesPerRecord); },
       QByteArray::number(annotationSamples), 8);
  each([](const EdfSignal&) { return QByteArray(); }, QByteArray(), 32);

  int64_t recordBytes = int64_t(annotationSamples) * bytesPerSample;
  for (const EdfSignal& s : spec.signalList)
    recordBytes += int64_t(s.samplesPerRecord) * bytesPerSample;
  const int64_t total = out.size() + recordBytes * spec.records;
  // The limit also keeps `total` within the int that reserve is given.
  if (total > (int64_t(1) << 31) - 1) {
    error = QStringLiteral("buildEdf: the file would exceed 2 GiB");
    return QByteArray();
  }
  out.reserve(static_cast<int>(total));

  std::vector<int> buffer;
  // Samples are asked for in ascending records, so a source that carries state from one sample to
  // the next gets each signal in file order.
  for (int64_t r = 0; r < spec.records; ++r) {
    for (size_t i = 0; i < spec.signalList.size(); ++i) {
      const EdfSignal& s = spec.signalList[i];
      buffer.assign(size_t(s.samplesPerRecord), 0);
      if (spec.samples)
        spec.samples(r, int(i), buffer.data(), s.samplesPerRecord);
      for (int v : buffer) {
        if (spec.clampSamples)
          v = std::clamp(v, s.digitalMinimum, s.digitalMaximum);
        // Little-endian two's complement: -400 goes out as 70 FE, and BDF adds FF.
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
        if (bdf)
          out += char((v >> 16) & 0xFF);
      }
    }
    // Filled up with NUL bytes; the cut cannot strike, since the room was sized by the longest
    // list.
    if (plus)
      out += tals[size_t(r)].leftJustified(annotationSamples * bytesPerSample, '\0', true);
  }
  return out;
}

bool writeFileBytes(const QString& path, const QByteArray& bytes, QString& error)
{
  error.clear();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    error = QStringLiteral("cannot create the folder of '%1'").arg(path);
    return false;
  }
  // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file of that
  // name as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    error = QStringLiteral("cannot write '%1': %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

} // namespace vx::fixture
