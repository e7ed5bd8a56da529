/*
 * Checks the Sealport reader against recordings that are built and sealed in a temporary folder.
 * Ready-made kinds come from generate, special cases from an EdfSpec that is changed and passed to
 * seal; both use the default key unless told otherwise. open then runs openFile and keeps gains
 * and offsets in the fixture. The expected values come from EDFlib reading a plain twin, from the
 * ramp formula or from fixed texts. Error texts are mostly compared in full, and several tests
 * also look at the log and at whether the reader was left closed.
 */
#include <sealport/Sealport.h>

#include <commonconfig/CommonConfig.h>
#include <edfseallib/edfseallib.h>
#include <fixturegen/Fixtures.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <edflib.h>

#include <QFile>
#include <QSettings>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

using namespace vx::fixture;
namespace pt = boost::posix_time;

// GoogleTest finds PrintTo through the namespace of the argument type, so it must stand in the
// namespace of QString, which these macros open when Qt was built inside one. With it a failed
// comparison shows readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Expects the form "YYYY-MM-DD hh:mm:ss" with an optional fraction; time_from_string throws on a
// text it cannot parse.
pt::ptime at(const char* text)
{
  return pt::time_from_string(text);
}

// GoogleTest builds a new object for each test, so the folder and both vectors start fresh. Within
// one test the vectors are shared by all readers and hold what the last openFile call left in
// them.
class SealportTest : public ::testing::Test {
protected:
  // A failed ASSERT in here leaves only this helper, not the test that called it. The test then
  // stops at its own ASSERT on the open call.
  void generate(const QStringList& kinds)
  {
    FixtureOptions options;
    options.key = Sealport::defaultKey();
    options.kinds = kinds;
    QStringList written;
    QString error;
    ASSERT_TRUE(generateFixtures(m_folder.root(), options, written, error)) << error.toStdString();
  }

  QString path(const QString& relative) const { return m_folder.filePath(relative); }

  // Uses EXPECT because ASSERT needs a function that returns void. When building or sealing fails,
  // the path is still returned and the open call that follows fails as well.
  QString seal(const EdfSpec& spec, const QString& name, const QByteArray& key = Sealport::defaultKey())
  {
    QString error;
    const QByteArray plain = buildEdf(spec, error);
    EXPECT_FALSE(plain.isEmpty()) << error.toStdString();
    EXPECT_TRUE(sealToFile(plain, key, QByteArray(), path(name), error)) << error.toStdString();
    return path(name);
  }

  // openFile rewrites the name it is given, so it gets a copy and the caller's path stays as it
  // was for later comparisons.
  int open(Sealport& reader, const QString& file, QString& error)
  {
    QString name = file;
    QString message;
    return reader.openFile(name, m_gain, m_offset, error, message);
  }

  // Closing serves as the probe: -1 with this text means that no file was open. On an open reader
  // the call would close it, so it belongs at the end of a check.
  void expectClosed(Sealport& reader)
  {
    QString error;
    EXPECT_EQ(reader.closeFile(error), -1);
    EXPECT_EQ(error, QStringLiteral("Sealport::closeFile: No file is open."));
  }

  vx::test::TempDataFolder m_folder;
  dataif::GainVector m_gain;
  dataif::GainVector m_offset;
};

// Reads the sealed file with Sealport and its unsealed twin with EDFlib, and expects the same
// samples, scaling and annotations from both.
TEST_F(SealportTest, ImplantRecordingReadsLikeItsPlainTwin)
{
  generate({QStringLiteral("implant")});
  Sealport reader;
  QString error;
  ASSERT_EQ(open(reader, path(QStringLiteral("implant/implant_01.edfe")), error), 0) << error.toStdString();

  edf_hdr_struct plain;
  ASSERT_EQ(edfopen_file_readonly(QFile::encodeName(path(QStringLiteral("implant/implant_01.edf"))).constData(),
                                  &plain, EDFLIB_READ_ALL_ANNOTATIONS),
            0);

  int channels = 0;
  EXPECT_EQ(reader.getNumberOfChannels(channels, error), 0);
  EXPECT_EQ(channels, 2);
  Rational::Rational<int> rate;
  EXPECT_EQ(reader.getSamplesPerSecond(rate, error), 0);
  EXPECT_EQ(rate, Rational::Rational<int>(258789, 1250)); // 207.03125 Hz cut to 207.0312
  qint64 samples = 0;
  EXPECT_EQ(reader.getNumberOfSamples(samples, error), 0);
  // The reader multiplies samples per record by records, while EDFlib reports the total of the
  // signal directly.
  EXPECT_EQ(samples, plain.signalparam[0].smp_in_file);
  pt::ptime start;
  EXPECT_EQ(reader.getStartTime(start, error), 0);
  EXPECT_EQ(start, at("2026-03-14 22:00:00"));
  std::vector<QString> labels, references;
  std::vector<ElecType> types;
  EXPECT_EQ(reader.getChannelLabels(labels, error), 0);
  EXPECT_EQ(reader.getReferenceElectrodes(references, error), 0);
  EXPECT_EQ(reader.getChannelTypes(types, error), 0);
  EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("EEG T1"), QStringLiteral("EEG T2")}));
  EXPECT_EQ(references, (std::vector<QString>{QStringLiteral("T2"), QStringLiteral("T3")}));
  EXPECT_EQ(types, (std::vector<ElecType>{ELEC_EEG, ELEC_EEG}));
  // Must hold before the loop, which indexes both vectors up to 1.
  ASSERT_EQ(m_gain.size(), 2u);
  for (int c = 0; c < 2; ++c) {
    const double expectedGain = (plain.signalparam[c].phys_max - plain.signalparam[c].phys_min)
                                / (plain.signalparam[c].dig_max - plain.signalparam[c].dig_min);
    EXPECT_NEAR(m_gain[c], expectedGain, 1e-6);
    // Shows how the pair is meant to be used: physical value = offset + gain * digital value, so
    // the digital minimum must land on the physical minimum.
    EXPECT_NEAR(m_offset[c] + m_gain[c] * plain.signalparam[c].dig_min, plain.signalparam[c].phys_min, 1e-3);
  }

  // Blocks at the start, in the middle across chunk borders, and across the end.
  for (const qint64 first : {qint64(0), qint64(60000), samples - 500}) {
    // The matrices always have 3000 rows. For the last block 500 samples are left, so rows 500 to
    // 2999 must be 0 with reliability 0.
    dataif::MatrixInt16CM data(3000, 2);
    dataif::ReliabilityMatrix reliability(3000, 2);
    const qint64 got = reader.getData(first, 3000, data, reliability, error);
    ASSERT_EQ(got, std::min<qint64>(3000, samples - first)) << error.toStdString();
    for (int c = 0; c < 2; ++c) {
      std::vector<int> expected(3000);
      // EDFlib keeps a read position for each signal, so the twin is positioned anew for every
      // channel and block.
      edfseek(plain.handle, c, first, EDFSEEK_SET);
      ASSERT_EQ(edfread_digital_samples(plain.handle, c, int(got), expected.data()), got);
      for (qint64 i = 0; i < 3000; ++i) {
        ASSERT_EQ(data(i, c), i < got ? expected[size_t(i)] : 0) << "channel " << c << " sample " << first + i;
        ASSERT_EQ(reliability(i, c), i < got ? 1.0f : 0.0f);
      }
    }
  }

  QList<AnnotationFromFile> annotations;
  EXPECT_EQ(reader.getAnnotations(annotations, error), 0);
  // Checked with ASSERT because the loop uses the index for both files.
  ASSERT_EQ(annotations.size(), int(plain.annotations_in_file));
  for (int i = 0; i < annotations.size(); ++i) {
    edf_annotation_struct a;
    ASSERT_EQ(edf_get_annotation(plain.handle, i, &a), 0);
    EXPECT_EQ(annotations[i].text, QString::fromUtf8(a.annotation));
    // EDFlib counts onsets in units of 100 ns, so dividing by 10 gives microseconds.
    EXPECT_EQ(annotations[i].startTime, start + pt::microseconds(a.onset / 10));
    EXPECT_EQ(annotations[i].endTime, annotations[i].startTime);
    EXPECT_EQ(annotations[i].type, QStringLiteral("EDF Annotation"));
  }
  edfclose_file(plain.handle);

  // The other overloads keep the contract's default.
  dataif::MatrixInt32CM wide(10, 2);
  dataif::ReliabilityMatrix reliability(10, 2);
  // A 32-bit matrix selects another overload than the one for 16 bits. It must refuse the call and
  // leave the matrix without rows.
  EXPECT_EQ(reader.getData(0, 10, wide, reliability, error), -1);
  EXPECT_EQ(error, QString::fromLatin1(DataIFCommon::WrongSpecializationText));
  EXPECT_EQ(wide.size1(), 0u);
  // The refused overload must not have closed the file: the first close still succeeds, and only
  // the one inside expectClosed fails.
  EXPECT_EQ(reader.closeFile(error), 0);
  expectClosed(reader);
}

TEST_F(SealportTest, EdfPlusHeaderFieldsAndAnnotations)
{
  generate({QStringLiteral("encrypted")});
  Sealport reader;
  QString error;
  ASSERT_EQ(open(reader, path(QStringLiteral("formats/edfplus_c.edfe")), error), 0) << error.toStdString();
  pt::ptime start;
  EXPECT_EQ(reader.getStartTime(start, error), 0);
  // The quarter second belongs to the start of the recording. The annotations below do not include
  // it.
  EXPECT_EQ(start, at("2026-03-14 22:00:00.250"));

  QList<AnnotationFromFile> annotations;
  annotations.append(AnnotationFromFile()); // appended to, not replaced
  EXPECT_EQ(reader.getAnnotations(annotations, error), 0);
  ASSERT_EQ(annotations.size(), 4);
  // Onsets count from the whole-second start time.
  EXPECT_EQ(annotations[1].startTime, at("2026-03-14 22:00:02.500"));
  EXPECT_EQ(annotations[1].text, QStringLiteral("Spike"));
  EXPECT_EQ(annotations[2].startTime, at("2026-03-14 22:00:05"));
  EXPECT_EQ(annotations[2].endTime, annotations[2].startTime);
  // The escapes are the UTF-8 bytes of an umlaut and of the euro sign, so the check does not
  // depend on the encoding of this source file. Decoding as Latin-1 would fail here.
  EXPECT_EQ(annotations[3].text, QString::fromUtf8("\xC3\x84rger \xE2\x82\xAC"));

  QString name, tail, head, birth, code;
  EXPECT_EQ(reader.getPatientInfo(name, tail, head, birth, error), 0);
  // In an EDF+ header the name is a field of its own and is not split: the tail repeats the whole
  // name and the head stays empty.
  EXPECT_EQ(name, QStringLiteral("Alpha_Beta"));
  EXPECT_EQ(tail, QStringLiteral("Alpha_Beta"));
  EXPECT_EQ(head, QString());
  EXPECT_EQ(birth, QStringLiteral("1951-05-02"));
  EXPECT_EQ(reader.getPatientCode(code, error), 0);
  EXPECT_EQ(code, QStringLiteral("P0042"));
  EXPECT_EQ(reader.getEquipment(), QStringLiteral("Vxrec-1"));
  // One second in units of 100 ns.
  EXPECT_EQ(reader.getDatarecordDuration(), 10000000);
  // The maximum is asked of signal 0 and the minimum of signal 1, so both indexes are used. The
  // digital range of 65535 steps spans 6553.5 physical units, which is a gain of 0.1.
  EXPECT_EQ(reader.getDigMax(0), 32767);
  EXPECT_EQ(reader.getDigMin(1), -32768);
  EXPECT_DOUBLE_EQ(reader.getPhysMax(0), 3276.7);
  EXPECT_DOUBLE_EQ(reader.getPhysMin(1), -3276.8);
  EXPECT_EQ(reader.getPrefilteringValues(),
            (QList<QString>{QStringLiteral("HP:0.5Hz LP:70Hz"), QStringLiteral("HP:0.5Hz LP:70Hz")}));
  EXPECT_EQ(reader.getTransducerTypes().value(1), QStringLiteral("AgAgCl electrode"));

  // A plain EDF header: the local patient field is split.
  Sealport plainReader;
  // The first reader still has its file open; two readers may hold different files at the same
  // time.
  ASSERT_EQ(open(plainReader, path(QStringLiteral("formats/plain.edfe")), error), 0) << error.toStdString();
  EXPECT_EQ(plainReader.getPatientInfo(name, tail, head, birth, error), 0);
  EXPECT_EQ(name, QStringLiteral("P0042"));
  EXPECT_EQ(head, QStringLiteral("Alpha"));
  EXPECT_EQ(tail, QStringLiteral("Beta"));
  EXPECT_EQ(birth, QStringLiteral("1951-05-02"));
  annotations.clear();
  // A file without annotations is a success with an empty list, not an error.
  EXPECT_EQ(plainReader.getAnnotations(annotations, error), 0);
  EXPECT_TRUE(annotations.isEmpty());
}

// Covers a clear majority, a tie and a dropped first signal, and separates the queries about
// delivered channels from those about every signal in the file.
TEST_F(SealportTest, OnlySignalsAtTheMostFrequentRateAreDelivered)
{
  generate({QStringLiteral("encrypted")});
  Sealport reader;
  QString error;
  ASSERT_EQ(open(reader, path(QStringLiteral("formats/mixed_rates.edfe")), error), 0) << error.toStdString();
  int channels = 0;
  reader.getNumberOfChannels(channels, error);
  EXPECT_EQ(channels, 2);
  Rational::Rational<int> rate;
  reader.getSamplesPerSecond(rate, error);
  EXPECT_EQ(rate, Rational::Rational<int>(256));
  // This list still has the rate of the dropped signal, while the channel count above is 2.
  EXPECT_EQ(reader.getAllChannelsSamplingRates(), (QList<double>{256.0, 256.0, 64.0}));
  EXPECT_EQ(reader.getAllChannelLabels().size(), 3);
  EXPECT_EQ(reader.getPrefilteringValues().size(), 3); // the dropped signal too
  EXPECT_EQ(m_gain.size(), 2u);

  // Tie 200, 100, 100, 200: the first rate wins; the dropped first signal of another file
  // still defines the sample count.
  EdfSpec tie = rampSpec(EdfKind::Edf, 4, 200, 5);
  // Signals 0 and 3 keep 200 samples per record. Both rates occur twice, so the count cannot
  // decide and the rate met first is taken.
  tie.signalList[1].samplesPerRecord = 100;
  tie.signalList[2].samplesPerRecord = 100;
  Sealport tieReader;
  ASSERT_EQ(open(tieReader, seal(tie, QStringLiteral("tie.edfe")), error), 0) << error.toStdString();
  std::vector<QString> labels;
  tieReader.getChannelLabels(labels, error);
  EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("EEG C1"), QStringLiteral("EEG C4")}));
  dataif::MatrixInt16CM data(1000, 2);
  dataif::ReliabilityMatrix reliability(1000, 2);
  // Five records of 200 samples make 1000, and 990 of them are left from sample 10 on.
  EXPECT_EQ(tieReader.getData(10, 1000, data, reliability, error), 990);
  // Column 1 is signal 3, because the two signals between were dropped, and row 0 is sample 10. A
  // mix-up of column and signal index would show here.
  EXPECT_EQ(data(0, 1), rampValue(EdfKind::Edf, 3, 10));

  EdfSpec firstDropped = rampSpec(EdfKind::Edf, 3, 256, 10);
  firstDropped.signalList[0].samplesPerRecord = 64;
  Sealport droppedReader;
  ASSERT_EQ(open(droppedReader, seal(firstDropped, QStringLiteral("dropped.edfe")), error), 0);
  qint64 samples = 0;
  droppedReader.getNumberOfSamples(samples, error);
  // The dropped first signal has 64 samples in each of 10 records, which makes 640, although the
  // delivered signals have 256 per record.
  EXPECT_EQ(samples, 640);
}

TEST_F(SealportTest, PhysicalRangeTextsOfEverySignalAreCheckedBeforeTheDigitalRange)
{
  // Signals 0 and 1 are delivered and 24-bit; the dropped signal 2 has a physical maximum
  // that is a number for the library but none for single precision. The text check over
  // all signals comes first.
  EdfSpec spec = rampSpec(EdfKind::Bdf, 3, 16, 2);
  spec.signalList[2].samplesPerRecord = 8;
  spec.signalList[2].physicalMaximumText = QByteArray("1e39");
  Sealport reader;
  QString error;
  // Created before the open call so that it sees the message logged there.
  vx::test::LogCapture log;
  EXPECT_EQ(open(reader, seal(spec, QStringLiteral("badphys.edfe")), error), -1);
  EXPECT_EQ(error, QStringLiteral("Sealport::openFile: unable to understand phys_max and phys_min values being "
                                  "in header."));
  EXPECT_TRUE(log.contains(error, QtCriticalMsg));
  expectClosed(reader);
}

// Each case spoils a file in one way and expects its own text, a log entry where one is due, a
// closed reader and a working open afterwards.
TEST_F(SealportTest, BadFilesFailWithClearTextsAndLeaveNoFileOpen)
{
  generate({QStringLiteral("edf"), QStringLiteral("encrypted")});
  const QByteArray good = vx::test::readFile(path(QStringLiteral("formats/plain.edfe")));
  QByteArray flipped = good;
  // Changes a single bit in the middle and keeps the file size, so the damage must be found by the
  // integrity check and not by the length.
  flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x40);
  ASSERT_TRUE(vx::test::writeFile(path(QStringLiteral("flipped.edfe")), flipped));
  ASSERT_TRUE(vx::test::writeFile(path(QStringLiteral("truncated.edfe")), good.left(good.size() - 10)));
  // A plain EDF under the sealed file's extension: the content decides, not the name.
  ASSERT_TRUE(vx::test::writeFile(path(QStringLiteral("foreign.edfe")),
                                  vx::test::readFile(path(QStringLiteral("formats/plain.edf")))));
  // Has the right length of 32 bytes, so the file is sealed correctly and only the key differs.
  QByteArray otherKey(32, 'k');
  const QString otherKeyFile = seal(rampSpec(EdfKind::Edf, 1, 8, 2), QStringLiteral("otherkey.edfe"), otherKey);
  EdfSpec discontinuous = rampSpec(EdfKind::EdfPlusD, 1, 8, 2);
  // The second record starts at 3 seconds, which leaves a gap after the first one and makes the
  // recording discontinuous.
  discontinuous.recordOnsets = {0.0, 3.0};
  const QString edfD = seal(discontinuous, QStringLiteral("d.edfe"));
  const EdfSpec noSignals = rampSpec(EdfKind::EdfPlusC, 0, 8, 2); // only the annotation signal
  const QString annotationsOnly = seal(noSignals, QStringLiteral("annotations_only.edfe"));

  const QString missing = path(QStringLiteral("missing.edfe"));
  struct Case {
    QString file;
    QString text;
    // False for the missing file: that branch of openFile sets the text itself, while the others
    // go through a call that also writes to the log.
    bool logged;
  };
  const Case cases[] = {
      {missing, QStringLiteral("Sealport::openFile: the file") + missing + QStringLiteral(" does not exist."), false},
      {path(QStringLiteral("foreign.edfe")),
       QStringLiteral("Sealport: the file '") + path(QStringLiteral("foreign.edfe"))
           + QStringLiteral("' is not an encrypted EDF file."),
       true},
      {path(QStringLiteral("flipped.edfe")),
       QStringLiteral("Sealport: the file '") + path(QStringLiteral("flipped.edfe"))
           + QStringLiteral("' is damaged or truncated: its integrity check failed."),
       true},
      {path(QStringLiteral("truncated.edfe")),
       QStringLiteral("Sealport: the file '") + path(QStringLiteral("truncated.edfe"))
           + QStringLiteral("' is damaged or truncated: its integrity check failed."),
       true},
      {otherKeyFile,
       QStringLiteral("Sealport: the file '") + otherKeyFile
           + QStringLiteral("' cannot be decrypted with the configured key (setting Security/EdfSealKey)."),
       true},
      {edfD,
       QStringLiteral("Sealport: '") + edfD
           + QStringLiteral("' is an EDF+D (EDF+ discontinuous) file. This application is not designed to open "
                            "EDF+D files. Please convert it to another format, e.g. standard EDF or EDF+C (EDF+ "
                            "continuous) file!"),
       true},
      {annotationsOnly,
       QStringLiteral("Sealport::openFile: allowed channel list is empty. Please check the electrodes of input file."),
       true},
      {path(QStringLiteral("formats/plain_24bit.edfe")),
       QStringLiteral("Sealport::openFile: the digital range -8388608 to 8388607 of signal 0 ('EEG C1-Ref') does not "
                      "fit into 16 bits; the file cannot be read as 16-bit samples."),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    // A new reader for each case keeps the state of one failure away from the next. The log
    // capture is also made per case and stands before the open call.
    Sealport reader;
    QString error;
    vx::test::LogCapture log;
    EXPECT_EQ(open(reader, c.file, error), -1);
    EXPECT_EQ(error, c.text);
    EXPECT_EQ(log.contains(c.text, QtCriticalMsg), c.logged) << log.joined().toStdString();
    expectClosed(reader);
    // The reader is usable again afterwards.
    EXPECT_EQ(open(reader, path(QStringLiteral("formats/plain.edfe")), error), 0) << error.toStdString();
  }
}

// The header promises 16 bits but one sample breaks the promise. openFile cannot see this, so
// getData has to refuse the block.
TEST_F(SealportTest, SampleBeyondSixteenBitsIsRefusedNotCut)
{
  // A BDF with a 16-bit digital range whose sample 70000 lies outside it.
  EdfSpec spec = rampSpec(EdfKind::Edf, 1, 16, 2);
  // The specification is made as EDF and only then switched to BDF. The digital range stays at 16
  // bits and passes openFile, while the samples are stored in 24 bits and can hold 70000.
  spec.kind = EdfKind::Bdf;
  // Without this the generator would cut the sample to the digital range and nothing would be left
  // to find.
  spec.clampSamples = false;
  spec.samples = [](int64_t record, int, int* out, int count) {
    for (int i = 0; i < count; ++i)
      out[i] = record == 1 && i == 3 ? 70000 : i;
  };
  Sealport reader;
  QString error;
  ASSERT_EQ(open(reader, seal(spec, QStringLiteral("wide.edfe")), error), 0) << error.toStdString();
  dataif::MatrixInt16CM data(32, 1);
  dataif::ReliabilityMatrix reliability(32, 1);
  EXPECT_EQ(reader.getData(0, 16, data, reliability, error), 16); // the first record is fine
  vx::test::LogCapture log;
  EXPECT_EQ(reader.getData(0, 32, data, reliability, error), -1);
  EXPECT_TRUE(error.startsWith(QStringLiteral("Sealport::getData: the sample 70000 of signal 0"))) << error.toStdString();
  EXPECT_TRUE(log.contains(error, QtCriticalMsg));
}

// Calls the queries on a reader that never opened a file. The ones that report errors must return
// -1 with their text, and the list getters must return nothing.
TEST_F(SealportTest, QueriesWithoutAnOpenFileFail)
{
  Sealport reader;
  struct Case {
    std::function<int(QString&)> call;
    QString text;
  };
  pt::ptime start;
  qint64 samples = 0;
  int count = 0;
  Rational::Rational<int> rate;
  std::vector<QString> texts;
  std::vector<ElecType> types;
  dataif::MatrixInt16CM data(4, 1);
  dataif::ReliabilityMatrix reliability(4, 1);
  QList<AnnotationFromFile> annotations;
  // The lambdas refer to the variables above, which only serve as targets. The cases for
  // references and types expect the texts of getChannelLabels and getNumberOfChannels.
  const Case cases[] = {
      {[&](QString& e) { return reader.getStartTime(start, e); },
       QStringLiteral("Sealport::getStartTime() failed. No file is currently open.")},
      {[&](QString& e) { return reader.getNumberOfSamples(samples, e); },
       QStringLiteral("Sealport::getNumberOfRecords() failed. No file is currently open.")},
      {[&](QString& e) { return reader.getNumberOfChannels(count, e); },
       QStringLiteral("Sealport::getNumberOfChannels() failed. No file is currently open.")},
      {[&](QString& e) { return reader.getSamplesPerSecond(rate, e); },
       QStringLiteral("Sealport::getSamplesPerSecond() failed: no file is currently open.")},
      {[&](QString& e) { return reader.getChannelLabels(texts, e); },
       QStringLiteral("Sealport::getChannelLabels() failed. No file is currently open.")},
      {[&](QString& e) { return reader.getReferenceElectrodes(texts, e); },
       QStringLiteral("Sealport::getChannelLabels() failed. No file is currently open.")},
      {[&](QString& e) { return reader.getChannelTypes(types, e); },
       QStringLiteral("Sealport::getNumberOfChannels() failed. No file is currently open.")},
      {[&](QString& e) { return int(reader.getData(0, 4, data, reliability, e)); },
       QStringLiteral("Sealport::getData: Error: no file is open.")},
      {[&](QString& e) { return reader.getAnnotations(annotations, e); },
       QStringLiteral("Sealport::getAnnotations() failed. No file is currently open.")},
      {[&](QString& e) { return reader.closeFile(e); }, QStringLiteral("Sealport::closeFile: No file is open.")},
  };
  for (const Case& c : cases) {
    // The old text must be gone afterwards, which shows that the methods replace error and do not
    // append to it.
    QString error = QStringLiteral("old");
    EXPECT_EQ(c.call(error), -1);
    EXPECT_EQ(error, c.text);
  }
  EXPECT_TRUE(reader.getAllChannelLabels().isEmpty());
  EXPECT_TRUE(reader.getPrefilteringValues().isEmpty());
}

// The first part passes matrices of the wrong shape, the second reads at and beyond the end of the
// recording.
TEST_F(SealportTest, GetDataChecksMatricesAndHandlesTheEnd)
{
  generate({QStringLiteral("encrypted")});
  Sealport reader;
  QString error;
  ASSERT_EQ(open(reader, path(QStringLiteral("formats/plain.edfe")), error), 0); // 2 x 2560 samples
  struct Case {
    int dataRows, dataColumns, reliabilityRows, reliabilityColumns;
    qint64 count;
    const char* text;
  };
  // Rows may exceed count but must not be fewer, while columns must match the 2 delivered channels
  // exactly. A negative count is answered with the text for too few rows.
  const Case cases[] = {
      {9, 2, 10, 2, 10, "Sealport::getData: Matrix 'inputData' has a too low number of rows."},
      {10, 2, 10, 2, -1, "Sealport::getData: Matrix 'inputData' has a too low number of rows."},
      {10, 3, 10, 2, 10, "Sealport::getData: Matrix 'inputData' has an invalid number of columns."},
      {10, 2, 9, 2, 10, "Sealport::getData: Matrix 'inputReliab' has a too low number of rows."},
      {10, 2, 10, 1, 10, "Sealport::getData: Matrix 'inputReliab' has an invalid number of columns."},
  };
  for (const Case& c : cases) {
    dataif::MatrixInt16CM data(c.dataRows, c.dataColumns);
    dataif::ReliabilityMatrix reliability(c.reliabilityRows, c.reliabilityColumns);
    EXPECT_EQ(reader.getData(0, c.count, data, reliability, error), -1);
    EXPECT_EQ(error, QString::fromLatin1(c.text));
  }
  dataif::MatrixInt16CM data(20, 2);
  dataif::ReliabilityMatrix reliability(20, 2);
  // Puts a value other than 0 into the matrix, so the check below proves that a read beyond the
  // end clears it. Such a read returns 0 samples and is no error.
  data(0, 0) = 5;
  EXPECT_EQ(reader.getData(5000, 20, data, reliability, error), 0); // beyond the end
  EXPECT_EQ(data(0, 0), 0);
  EXPECT_EQ(reliability(0, 0), 0.0f);
  // The file ends after sample 2559, so 10 samples are left from 2550 on. Row 9 holds the last
  // one, and row 10 is already marked as not reliable.
  EXPECT_EQ(reader.getData(2550, 20, data, reliability, error), 10); // across the end
  EXPECT_EQ(data(9, 1), rampValue(EdfKind::Edf, 1, 2559));
  EXPECT_EQ(reliability(9, 1), 1.0f);
  EXPECT_EQ(reliability(10, 1), 0.0f);
}

// Walks one reader through a repeated open, a refused open of another file and a normal one, then
// lets a second reader compete for the same file.
TEST_F(SealportTest, SecondOpenAndCloseFollowTheFileState)
{
  generate({QStringLiteral("encrypted")});
  Sealport reader;
  QString error;
  const QString file = path(QStringLiteral("formats/plain.edfe"));
  ASSERT_EQ(open(reader, file, error), 0);
  // Emptied so that the size of 2 below can come only from the repeated open.
  m_gain.clear();
  EXPECT_EQ(open(reader, file, error), 0); // the same file: gains again
  EXPECT_EQ(m_gain.size(), 2u);
  const QString other = path(QStringLiteral("formats/mixed_rates.edfe"));
  // The refusal also closes the file that was open, so expectClosed passes without a close in
  // between and the next open can succeed.
  EXPECT_EQ(open(reader, other, error), -1);
  EXPECT_EQ(error, QStringLiteral("Sealport: file '") + file + QStringLiteral("' has already been opened."))
      << "names the open file";
  expectClosed(reader);
  ASSERT_EQ(open(reader, other, error), 0);
  Sealport second; // one file is open once per process
  EXPECT_EQ(open(second, other, error), -1);
  EXPECT_EQ(error, QStringLiteral("Sealport: file '") + other + QStringLiteral("' has already been opened."));
  // The failed attempt of the second reader must not have touched the first one, whose file is
  // still open here. Closing it frees the file for the second reader.
  EXPECT_EQ(reader.closeFile(error), 0);
  EXPECT_EQ(open(second, other, error), 0);
  expectClosed(reader);
}

// Seals one file with the default key and one with another key, then changes the setting and
// checks which key the reader takes.
TEST_F(SealportTest, KeyComesFromTheCommonConfiguration)
{
  // 64 hex digits make the 32 bytes of a key.
  const QByteArray other = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  const QString withDefault = seal(rampSpec(EdfKind::Edf, 1, 8, 2), QStringLiteral("default.edfe"));
  const QString withOther = seal(rampSpec(EdfKind::Edf, 1, 8, 2), QStringLiteral("other.edfe"), other);
  auto setKey = [](const QString& value) {
    auto settings = openCommonSettings();
    settings->setValue(QString::fromLatin1(Sealport::KeySetting), value);
    // sync writes the value out at once, so that the settings object opened later by the reader
    // finds it.
    settings->sync();
  };
  QString error;
  {
    Sealport reader;
    EXPECT_EQ(open(reader, withDefault, error), 0) << error.toStdString();
    EXPECT_EQ(open(reader, withOther, error), -1);
  }
  // From here on the setting holds the other key as hex text, and the two files swap roles: the
  // one sealed with the default key can no longer be opened.
  setKey(QString::fromLatin1(other.toHex()));
  EXPECT_EQ(Sealport::configuredKey(), other);
  {
    Sealport reader;
    EXPECT_EQ(open(reader, withOther, error), 0) << error.toStdString();
    Sealport second;
    EXPECT_EQ(open(second, withDefault, error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be decrypted with the configured key")));
  }
  // Starts before the bad value is stored, so that it covers the whole time in which the value
  // could reach the log.
  vx::test::LogCapture log;
  setKey(QStringLiteral("not hex"));
  EXPECT_EQ(Sealport::configuredKey(), Sealport::defaultKey());
  EXPECT_FALSE(log.joined().contains(QStringLiteral("not hex"))); // the value is never logged
}

// A date that does not exist must not block the recording: the open succeeds and only the question
// for the start time fails.
TEST_F(SealportTest, StartDateThatIsNoCalendarDateFails)
{
  EdfSpec spec = rampSpec(EdfKind::Edf, 1, 8, 2);
  spec.startDate = "31.02.26";
  Sealport reader;
  QString error;
  ASSERT_EQ(open(reader, seal(spec, QStringLiteral("feb.edfe")), error), 0) << error.toStdString();
  // Starts with a valid time, so the check below proves that the failed call overwrites it with
  // not_a_date_time.
  pt::ptime start = at("2000-01-01 00:00:00");
  EXPECT_EQ(reader.getStartTime(start, error), -1);
  EXPECT_TRUE(start.is_not_a_date_time());
  EXPECT_EQ(error, QStringLiteral("Sealport::getStartTime() - Error in function readHeader: starting time could "
                                  "not be interpreted as a valid date-time."));
}

// Header numbers use a point as the decimal sign. A conversion that follows the C locale would
// stop at the point under a comma locale and give a wrong gain.
TEST_F(SealportTest, HeaderNumbersAreReadWithoutTheLocale)
{
  // The files are written before the locale changes, so only the reading is put to the test.
  generate({QStringLiteral("encrypted")});
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "no comma-decimal locale installed";
  Sealport reader;
  QString error;
  const int rc = open(reader, path(QStringLiteral("formats/plain.edfe")), error);
  // Restored before the ASSERT, which would otherwise leave the test early and pass the comma
  // locale on to the tests that follow.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_EQ(rc, 0) << error.toStdString();
  // 6553.5 physical units over 65535 digital steps give 0.1. Had the fractions been lost, the
  // quotient would be off by more than the tolerance.
  EXPECT_NEAR(m_gain[0], 0.1f, 1e-6);
  EXPECT_DOUBLE_EQ(reader.getPhysMax(0), 3276.7);
}

} // namespace
