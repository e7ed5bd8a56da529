/*
 * Writes a set of deterministic recordings below a folder: small ramp files in the EDF and BDF
 * variants, enciphered copies, and the synthetic implant recording with its event list and truth
 * data. generateFixtures checks the options first and then runs one writing function per chosen
 * kind, each passing its specs to a shared Writer. The Writer builds the bytes, saves or enciphers
 * them and notes each finished path. The first failure ends the run; files finished before it stay
 * on disk and in the list.
 */
#include <fixturegen/Fixtures.h>

#include <fixturegen/ImplantSignal.h>
#include <fixturegen/StagedNight.h>

#include <edfseallib/edfseallib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <cstdio>

namespace vx::fixture {

namespace {

// Each name here needs its entry in the steps of generateFixtures: a name without one would pass
// the check there and write nothing.
const QStringList& kinds()
{
  static const QStringList list = {
      QStringLiteral("implant"),      QStringLiteral("edf"),
      QStringLiteral("edfplus-c"),    QStringLiteral("edfplus-d"),
      QStringLiteral("bdf"),          QStringLiteral("bdfplus"),
      QStringLiteral("mixed-rates"),  QStringLiteral("many-signals"),
      QStringLiteral("odd-dates"),    QStringLiteral("encrypted")};
  return list;
}

// Keeps references to the options and to the list of paths, so both must outlive it. A path enters
// the list only once its file is complete.
class Writer {
public:
  Writer(const QString& folder, const FixtureOptions& options, QStringList& written)
    : m_folder(folder), m_options(options), m_written(written)
  {
  }

  bool edf(const QString& relativePath, const EdfSpec& spec, QString& error)
  {
    QByteArray bytes;
    return build(relativePath, spec, bytes, error) && save(relativePath, bytes, error);
  }

  bool save(const QString& relativePath, const QByteArray& bytes, QString& error)
  {
    const QString path = QDir(m_folder).absoluteFilePath(relativePath);
    if (!writeFileBytes(path, bytes, error))
      return false;
    m_written << path;
    return true;
  }

  // Writes `relativePath` and its enciphered copy `sealedPath` (same plain bytes).
  bool sealed(const QString& sealedPath, const EdfSpec& spec, QString& error)
  {
    // Only the enciphered file reaches the disk here; the plain bytes stay in memory.
    QByteArray bytes;
    return build(sealedPath, spec, bytes, error) && seal(sealedPath, bytes, error);
  }

  // The file's bytes; false with the file named in the error.
  static bool build(const QString& name, const EdfSpec& spec, QByteArray& bytes, QString& error)
  {
    bytes = buildEdf(spec, error);
    // Empty bytes can only mean failure, since a file that was built holds at least its header.
    if (!bytes.isEmpty())
      return true;
    error = QStringLiteral("%1: %2").arg(name, error);
    return false;
  }

  bool seal(const QString& sealedPath, const QByteArray& plain, QString& error)
  {
    // The key is checked here rather than up front, so that kinds which encipher nothing run
    // without one.
    if (m_options.key.size() != EDFSEAL_KEY_BYTES) {
      error = QStringLiteral("%1: an encryption key of %2 bytes is needed")
                  .arg(sealedPath)
                  .arg(EDFSEAL_KEY_BYTES);
      return false;
    }
    const QString path = QDir(m_folder).absoluteFilePath(sealedPath);
    // sealToFile opens the path with fopen, which creates no folders.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
      error = QStringLiteral("cannot create the folder of '%1'").arg(path);
      return false;
    }
    // The nonce comes from the seed and the relative path, not the folder, so the same options
    // give the same bytes wherever the fixtures are written.
    if (!sealToFile(plain, m_options.key, fixtureNonce(m_options.seed, sealedPath), path, error))
      return false;
    m_written << path;
    return true;
  }

  const FixtureOptions& options() const { return m_options; }

private:
  QString m_folder;
  const FixtureOptions& m_options;
  QStringList& m_written;
};

// Leaves the digital and physical ranges at EdfSignal's defaults; rampSpec widens them for BDF.
EdfSignal eegSignal(const QByteArray& label, int samplesPerRecord)
{
  EdfSignal s;
  s.label = label;
  s.transducer = "AgAgCl electrode";
  s.prefilter = "HP:0.5Hz LP:70Hz";
  s.samplesPerRecord = samplesPerRecord;
  return s;
}

// The text in `recording` names a start date of its own, so a caller that sets another startDate
// must change it here as well.
EdfSpec plusHeader(EdfSpec spec)
{
  spec.patient = "P0042 F 02-MAY-1951 Alpha_Beta";
  spec.recording = "Startdate 14-MAR-2026 ADM42 Tech_A Vxrec-1 fixture";
  return spec;
}

bool writeEdfKind(Writer& w, QString& error)
{
  EdfSpec spec = rampSpec(EdfKind::Edf, 2, 256, 10);
  spec.patient = "P0042 F 02-MAY-1951 Alpha_Beta";
  spec.recording = "Fixture recording";
  return w.edf(QStringLiteral("formats/plain.edf"), spec, error);
}

// Shared by the plain and the enciphered edfplus_c fixture, so that both hold the same plain
// bytes.
EdfSpec edfPlusCSpec()
{
  EdfSpec spec = plusHeader(rampSpec(EdfKind::EdfPlusC, 2, 256, 10));
  // Shifts every record: they start at 0.25, 1.25 and so on, and the annotation at 5.0 therefore
  // falls into record 4 (4.25 to 5.25), not record 5.
  spec.startSubsecond = 0.25;
  // The three durations cover the cases of the format: none given (-1), a real one, and an
  // explicit zero.
  spec.annotations = {{2.5, -1.0, "Spike"},
                      {5.0, 1.5, "Seizure onset"},
                      {7.75, 0.0, QByteArray("\xC3\x84rger \xE2\x82\xAC")}}; // UTF-8 text
  return spec;
}

bool writeEdfPlusC(Writer& w, QString& error)
{
  return w.edf(QStringLiteral("formats/edfplus_c.edf"), edfPlusCSpec(), error);
}

bool writeEdfPlusD(Writer& w, QString& error)
{
  EdfSpec spec = plusHeader(rampSpec(EdfKind::EdfPlusD, 2, 256, 4));
  // One onset per record, or buildEdf refuses the file. With 1-s records this leaves a gap from 2
  // to 5 s, and the annotation at 5.0 lands in the first record after it.
  spec.recordOnsets = {0.0, 1.0, 5.0, 6.0};
  spec.annotations = {{5.0, -1.0, "After the gap"}};
  return w.edf(QStringLiteral("formats/edfplus_d.edf"), spec, error);
}

bool writeBdf(Writer& w, QString& error)
{
  EdfSpec spec = rampSpec(EdfKind::Bdf, 2, 256, 10);
  spec.patient = "P0042 F 02-MAY-1951 Alpha_Beta";
  if (!w.edf(QStringLiteral("formats/plain.bdf"), spec, error))
    return false;
  // A BDF whose samples stay within 16 bits (readable also by 16-bit readers).
  EdfSpec narrow = rampSpec(EdfKind::Edf, 2, 256, 10);
  // Changing only the kind after rampSpec keeps the EDF ramp and its ranges: the samples stay
  // between -400 and 699 but are stored in three bytes each. Passing Bdf to rampSpec would scale
  // them by 1000.
  narrow.kind = EdfKind::Bdf;
  return w.edf(QStringLiteral("formats/plain_16bit_range.bdf"), narrow, error);
}

bool writeBdfPlus(Writer& w, QString& error)
{
  EdfSpec spec = plusHeader(rampSpec(EdfKind::BdfPlusC, 2, 256, 10));
  spec.annotations = {{1.0, 2.0, "Artefact"}, {8.5, -1.0, "Spike"}};
  return w.edf(QStringLiteral("formats/bdfplus_c.bdf"), spec, error);
}

bool writeMixedRates(Writer& w, QString& error)
{
  EdfSpec spec = rampSpec(EdfKind::Edf, 3, 256, 10);
  // The ramp runs on the signal's own count: with 64 samples per record, record 3 begins at its
  // sample 192, while the 256-sample signals are at 768.
  spec.signalList[2].samplesPerRecord = 64;
  spec.signalList[2].label = "Resp";
  if (!w.edf(QStringLiteral("formats/mixed_rates.edf"), spec, error))
    return false;
  // A tie (200, 100, 100, 200): the rate that comes first wins.
  EdfSpec tie = rampSpec(EdfKind::Edf, 4, 200, 5);
  tie.signalList[1].samplesPerRecord = 100;
  tie.signalList[2].samplesPerRecord = 100;
  if (!w.edf(QStringLiteral("formats/rate_tie.edf"), tie, error))
    return false;
  // The first signal is the one dropped: it still defines the sample count of the file.
  EdfSpec first = rampSpec(EdfKind::Edf, 3, 256, 10);
  first.signalList[0].samplesPerRecord = 64;
  return w.edf(QStringLiteral("formats/first_signal_dropped.edf"), first, error);
}

bool writeManySignals(Writer& w, QString& error)
{
  // With 262 signals the header takes 256 * 263 = 67328 bytes, more than 16 bits can count, while
  // the three records hold only 3144 bytes.
  return w.edf(QStringLiteral("formats/many_signals.edf"), rampSpec(EdfKind::Edf, 262, 2, 3),
               error);
}

bool writeOddDates(Writer& w, QString& error)
{
  struct Case {
    const char* file;
    EdfKind kind;
    const char* date;
    const char* time;
    const char* recording;
  };
  // buildEdf copies date and time unchecked, so impossible texts reach the file as they stand.
  // Years 85 and 84 sit on both sides of EDF's century split (1985 and 2084); "yy" leaves the year
  // to the Startdate in the recording field.
  const Case cases[] = {
      {"formats/date_31feb.edf", EdfKind::Edf, "31.02.26", "10.00.00", "X"},
      {"formats/date_1985.edf", EdfKind::Edf, "01.01.85", "00.00.00", "X"},
      {"formats/date_2084.edf", EdfKind::Edf, "31.12.84", "23.59.59", "X"},
      {"formats/date_2099_plus.edf", EdfKind::EdfPlusC, "01.06.yy",
       "12.30.15", "Startdate 01-JUN-2099 X X X"},
      {"formats/date_bad_text.edf", EdfKind::Edf, "1x.03.26", "10.00.00", "X"},
  };
  for (const Case& c : cases) {
    EdfSpec spec = rampSpec(c.kind, 1, 16, 2);
    spec.startDate = c.date;
    spec.startTime = c.time;
    spec.recording = c.recording;
    if (!w.edf(QString::fromLatin1(c.file), spec, error))
      return false;
  }
  return true;
}

bool writeEncrypted(Writer& w, QString& error)
{
  // Header texts and ramp match writeEdfKind's, so plain.edfe holds the same plain bytes as
  // plain.edf. The mixed spec below keeps its default label for the third signal and so differs
  // from mixed_rates.edf.
  EdfSpec plain = rampSpec(EdfKind::Edf, 2, 256, 10);
  plain.patient = "P0042 F 02-MAY-1951 Alpha_Beta";
  plain.recording = "Fixture recording";
  EdfSpec mixed = rampSpec(EdfKind::Edf, 3, 256, 10);
  mixed.signalList[2].samplesPerRecord = 64;
  return w.sealed(QStringLiteral("formats/edfplus_c.edfe"), edfPlusCSpec(), error)
         && w.sealed(QStringLiteral("formats/plain.edfe"), plain, error)
         && w.sealed(QStringLiteral("formats/mixed_rates.edfe"), mixed, error)
         && w.sealed(QStringLiteral("formats/plain_24bit.edfe"),
                     rampSpec(EdfKind::Bdf, 2, 256, 10), error);
}

// The variety the options choose; generateFixtures has checked the names.
ImplantVariety implantVariety(const FixtureOptions& o)
{
  ImplantVariety v;
  // Receives parse errors that cannot occur here, as the same texts were parsed before any file
  // was written.
  QString ignored;
  if (!o.implantSeizureForms.isEmpty())
    parseSeizureForms(o.implantSeizureForms, v.seizureForms, ignored);
  if (!o.implantArtefacts.isEmpty())
    parseArtefacts(o.implantArtefacts, v.artefacts, ignored);
  v.seizuresPerDay = o.implantSeizuresPerDay;
  v.artefactsPerDay = o.implantArtefactsPerDay;
  v.draw = o.implantSeizureDraw;
  return v;
}

bool writeImplant(Writer& w, QString& error)
{
  ImplantRecordLayout layout; // generateFixtures has checked the rate
  // A rate of 0 keeps the default layout, the implant's own 265 samples per 1.28 s.
  if (w.options().implantRate != 0.0)
    implantRecordLayout(w.options().implantRate, layout);
  ImplantPlan plan = makeImplantPlan(w.options().implantHours, w.options().seed, layout,
                                     implantVariety(w.options()), w.options().implantDaysApart,
                                     w.options().implantBackground);
  // Must come before the first ImplantSignal, which keeps a reference to the plan and pointers to
  // its events. A nap alone also stages the nights, since apply does both.
  if (w.options().stagedNights || w.options().nap)
    StagedNights::apply(plan, w.options().nap);
  const int perRecord = layout.samplesPerRecord;
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const ImplantFile& file = plan.files[i];
    // One generator per file, as it carries its noise state from sample to sample.
    ImplantSignal signal(plan, i);
    EdfSpec spec;
    spec.kind = EdfKind::EdfPlusC;
    spec.patient = "P7001 X X Implant_Fixture";
    // The C locale: month names and digits must not depend on the machine's language.
    const QLocale c = QLocale::c();
    spec.recording = "Startdate " + c.toString(file.start.date(), QStringLiteral("dd-MMM-yyyy"))
                         .toUpper().toLatin1() + " X X Implant-sim fixture";
    spec.startDate = c.toString(file.start, QStringLiteral("dd.MM.yy")).toLatin1();
    spec.startTime = c.toString(file.start, QStringLiteral("HH.mm.ss")).toLatin1();
    spec.recordDurationText = layout.durationText();
    spec.recordDurationTicks = layout.recordTicks;
    spec.records = file.records;
    const bool referential = w.options().implantReferential;
    // The referential form wins when both options are set; the call of truthJson below applies the
    // same rule, so that the truth describes the columns actually written.
    const bool againstC = !referential && w.options().implantAgainstC;
    if (referential) {
      for (const char* e : kImplantElectrodes)
        spec.signalList.push_back(eegSignal(QByteArray("EEG ") + e + "-" + kImplantCommonElectrode,
                                            perRecord));
    } else if (againstC) {
      spec.signalList = {eegSignal("EEG KX_P-KX_C", perRecord), eegSignal("EEG KX_D-KX_C", perRecord)};
    } else {
      spec.signalList = {eegSignal("EEG T1-T2", perRecord), eegSignal("EEG T2-T3", perRecord)};
    }
    // Takes `signal` by reference, which holds because buildEdf runs within this pass of the loop.
    // The record number becomes a sample position: record 2 at 265 samples starts at 530.
    spec.samples = [&signal, referential, againstC, perRecord](int64_t record, int channel, int* out, int count) {
      if (referential) {
        signal.fillReferential(record * perRecord, channel, out, count);
      } else {
        signal.fill(record * perRecord, channel, out, count);
        // KX_D - KX_C is the negated KX_C - KX_D.
        if (againstC && channel == 1)
          for (int i = 0; i < count; ++i)
            out[i] = std::min(32767, -out[i]);
      }
    };
    spec.annotations = {{0.0, -1.0, "Recording start"}};
    // The whole file is held in memory: a week at the implant's own rate is about 472500 records
    // of 1108 bytes, some 520 MB. Higher rates can reach the 2-GiB limit of buildEdf, which then
    // fails.
    const QByteArray bytes = buildEdf(spec, error);
    if (bytes.isEmpty())
      return false;
    // Both files come from the same bytes, so the enciphered one opens to exactly the plain one.
    // Without a valid key the run ends here with the plain file already written.
    if (!w.save(QStringLiteral("implant/") + file.name, bytes, error)
        || !w.seal(QStringLiteral("implant/") + file.sealedName, bytes, error))
      return false;
  }
  // Written once for the whole plan, after all its files, so these two describe a complete
  // recording.
  return w.save(QStringLiteral("implant/Events.xml"), eventsXml(plan), error)
         && w.save(QStringLiteral("implant/truth.json"), truthJson(plan, w.options().implantReferential, w.options().implantAgainstC && !w.options().implantReferential), error);
}

} // namespace

QStringList fixtureKinds()
{
  return kinds();
}

// Sample 1250 of signal 1 gives 200 + 250 - 500 = -50, and -50000 in a BDF kind. The ramp repeats
// after 1000 samples, so a value fixes a position only within such a stretch.
int rampValue(EdfKind kind, int signal, int64_t k)
{
  const int value = (signal + 1) * 100 + int(k % 1000) - 500;
  return isBdf(kind) ? value * 1000 : value;
}

EdfSpec rampSpec(EdfKind kind, int signalCount, int samplesPerRecord, int64_t records)
{
  EdfSpec spec;
  spec.kind = kind;
  spec.records = records;
  for (int s = 0; s < signalCount; ++s) {
    EdfSignal signal = eegSignal("EEG C" + QByteArray::number(s + 1) + "-Ref", samplesPerRecord);
    if (isBdf(kind)) {
      // The full 24-bit range, with physical limits at a tenth of it. The scaled ramp needs it:
      // signal 0 alone runs from -400000 to 599000.
      signal.digitalMinimum = -8388608;
      signal.digitalMaximum = 8388607;
      signal.physicalMinimum = -838860.8;
      signal.physicalMaximum = 838860.7;
    }
    spec.signalList.push_back(signal);
  }
  // Holds `kind` by value, since the spec outlives this call; changing spec.kind later therefore
  // leaves the ramp as it was. `count` is the signal's samples per record, which lets callers
  // change a signal's rate afterwards and still get an unbroken ramp.
  spec.samples = [kind](int64_t record, int s, int* out, int count) {
    for (int i = 0; i < count; ++i)
      out[i] = rampValue(kind, s, record * count + i);
  };
  return spec;
}

// The hash runs over the seed's decimal digits and then the name, cut to the length of a nonce, so
// the same pair gives the same nonce on every machine.
QByteArray fixtureNonce(quint64 seed, const QString& name)
{
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray::number(seed));
  hash.addData(name.toUtf8());
  return hash.result().left(EDFSEAL_NONCE_BYTES);
}

bool sealToFile(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce,
                const QString& path, QString& error)
{
  error.clear();
  // An empty nonce is allowed and reaches the library as null; any other length than the full one
  // is refused.
  if (key.size() != EDFSEAL_KEY_BYTES || (!nonce.isEmpty() && nonce.size() != EDFSEAL_NONCE_BYTES)) {
    error = QStringLiteral("sealToFile: the key must have 32 bytes and the nonce 16 or none");
    return false;
  }
  FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!out) {
    error = QStringLiteral("sealToFile: cannot create '%1'").arg(path);
    return false;
  }
  int rc = edfseal_write_stream(reinterpret_cast<const unsigned char*>(plain.constData()),
                                plain.size(), reinterpret_cast<const unsigned char*>(key.constData()),
                                nonce.isEmpty() ? nullptr
                                                : reinterpret_cast<const unsigned char*>(nonce.constData()),
                                out);
  // fclose stands first in the condition so that it runs in every case. It flushes the last
  // buffered bytes, so its failure is a write error too, but it does not replace an earlier code.
  if (std::fclose(out) != 0 && rc == 0)
    rc = EDFSEAL_WRITE_ERROR;
  if (rc != 0) {
    // Removes the partial file, after the close, because some platforms do not delete an open
    // file.
    QFile::remove(path);
    error = QStringLiteral("sealToFile: cannot write '%1': %2")
                .arg(path, QString::fromLatin1(edfseal_error_text(rc)));
    return false;
  }
  return true;
}

bool generateFixtures(const QString& folder, const FixtureOptions& options,
                      QStringList& written, QString& error)
{
  error.clear();
  const QStringList chosen = options.kinds.isEmpty() ? kinds() : options.kinds;
  // The checks on kinds, rates and ranges all come before the first write, so a refused option
  // leaves the folder untouched. The implant's options are checked even when its kind is not
  // chosen.
  for (const QString& kind : chosen) {
    if (!kinds().contains(kind)) {
      error = QStringLiteral("unknown fixture kind '%1' (known: %2)")
                  .arg(kind, kinds().join(QStringLiteral(", ")));
      return false;
    }
  }
  if (options.implantHours < 0 || options.implantHours > 24 * 7) {
    error = QStringLiteral("the implant recording must last 0 to 168 hours");
    return false;
  }
  if (options.implantDaysApart < 0 || options.implantDaysApart > 366) {
    error = QStringLiteral("the implant's second file must start 0 to 366 days after the first");
    return false;
  }
  if (options.implantDaysApart > 0 && options.implantHours > 0) {
    error = QStringLiteral("days between the implant's files need its two-file form, not one file of hours");
    return false;
  }
  ImplantRecordLayout layout;
  if (options.implantRate != 0.0 && !implantRecordLayout(options.implantRate, layout)) {
    error = QStringLiteral("the implant rate %1 Hz gives no whole number of samples per record of 1.28 s or 1 s")
                .arg(options.implantRate, 0, 'g', 12);
    return false;
  }
  // Parsed only to report a bad name early; the results are dropped and implantVariety parses the
  // texts again.
  std::vector<SeizureForm> forms;
  std::vector<EventKind> artefacts;
  if ((!options.implantSeizureForms.isEmpty() && !parseSeizureForms(options.implantSeizureForms, forms, error))
      || (!options.implantArtefacts.isEmpty() && !parseArtefacts(options.implantArtefacts, artefacts, error)))
    return false;
  // Phrased as "not within the range" so that NaN, which fails every comparison, is refused as
  // well.
  if (!(options.implantSeizuresPerDay >= 0.0 && options.implantSeizuresPerDay <= 48.0)
      || !(options.implantArtefactsPerDay >= 0.0 && options.implantArtefactsPerDay <= 96.0)) {
    error = QStringLiteral("seizures per day must lie between 0 and 48, artefacts per day between 0 and 96");
    return false;
  }
  Writer w(folder, options, written);
  using Step = bool (*)(Writer&, QString&);
  const QList<QPair<QString, Step>> steps = {
      {QStringLiteral("implant"), writeImplant},        {QStringLiteral("edf"), writeEdfKind},
      {QStringLiteral("edfplus-c"), writeEdfPlusC},     {QStringLiteral("edfplus-d"), writeEdfPlusD},
      {QStringLiteral("bdf"), writeBdf},                {QStringLiteral("bdfplus"), writeBdfPlus},
      {QStringLiteral("mixed-rates"), writeMixedRates}, {QStringLiteral("many-signals"), writeManySignals},
      {QStringLiteral("odd-dates"), writeOddDates},     {QStringLiteral("encrypted"), writeEncrypted}};
  // Walks the steps, not the chosen names: files come in this fixed order, and a kind named twice
  // is written once.
  for (const auto& step : steps) {
    if (chosen.contains(step.first) && !step.second(w, error))
      return false;
  }
  return true;
}

// Runs the implant kind alone and returns its plain file. The enciphered copy, Events.xml and
// truth.json are written beside it.
QString generateImplantEdf(const QString& folder, double hours, QString& error)
{
  // The negated comparison also refuses NaN. Zero must not pass, as it would select the form of
  // two 10-minute files.
  if (!(hours > 0)) {
    error = QStringLiteral("one long implant recording needs a length in hours");
    return QString();
  }
  FixtureOptions options;
  options.implantHours = hours;
  options.implantAgainstC = true;
  options.kinds = QStringList{QStringLiteral("implant")};
  // The implant kind enciphers a copy of its file and fails without a key of 32 bytes, so one has
  // to be set although only the plain path is returned.
  options.key = QByteArray(32, '\x5a');
  QStringList written;
  if (!generateFixtures(folder, options, written, error))
    return QString();
  // The ending ".edf" does not match ".edfe", and a length above 0 gives a single file, so the
  // first match is the whole recording.
  for (const QString& w : written)
    if (w.endsWith(QLatin1String(".edf")))
      return w;
  error = QStringLiteral("no .edf file was written");
  return QString();
}

} // namespace vx::fixture
