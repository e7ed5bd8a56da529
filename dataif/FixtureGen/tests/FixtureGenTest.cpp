/*
 * Checks the fixture generator from its written files, through its command line, down to the
 * planned events and the synthesised samples. One group shares a folder generated once and reads
 * it back through an independent EDF library, raw header bytes and the truth file. Others start
 * the built program as a child process, or call the generator, the planner and the signal
 * directly. Recorded hashes hold the default recordings still, while drawn events and backgrounds
 * are judged by ranges and by power at chosen frequencies. Comparisons between runs rely on equal
 * options and seeds giving equal output.
 */
#include <fixturegen/Fixtures.h>
#include <fixturegen/ImplantSignal.h>
#include <fixturegen/Sweep.h>

#include <edfseallib/edfseallib.h>
#include <platform/Folders.h>
#include <sealport/Sealport.h>
#include <testsupport/TempDataFolder.h>

#include <edflib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace vx::fixture;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to lie in the namespace of
// QString. The macros open that namespace where Qt was built with one and otherwise expand to
// nothing.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Paths relative to the root let the listings of two folders be compared directly.
QStringList relativeFiles(const QString& root)
{
  QStringList files;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << QDir(root).relativeFilePath(it.next());
  // QDirIterator promises no order, and the lists are compared element by element.
  files.sort();
  return files;
}

// The default fixtures are generated once for the whole suite because each test only reads them. A
// test that puts a file into the shared folder has to remove it again, or the listing in
// EveryKindIsWrittenAndTheBytesRepeat depends on the order of the tests.
class FixtureGenTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // Held by pointer so that the folder is created and destroyed with the suite and not with the
    // program's static objects.
    s_folder = new vx::test::TempDataFolder;
    FixtureOptions options;
    // The fixed default key rather than the configured one, so the encrypted files do not depend
    // on the machine's settings.
    options.key = Sealport::defaultKey();
    QStringList written;
    QString error;
    // The outcome is only stored here; SetUp asserts it, so that every test of the suite reports
    // the generator's message.
    s_ok = generateFixtures(s_folder->root(), options, written, error);
    s_error = error;
  }
  static void TearDownTestSuite()
  {
    delete s_folder;
    s_folder = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to read files
  // that were never written.
  void SetUp() override { ASSERT_TRUE(s_ok) << s_error.toStdString(); }

  static QString path(const QString& relative) { return s_folder->filePath(relative); }

  static vx::test::TempDataFolder* s_folder;
  // Starts as false, so the tests fail also when the suite's set-up did not reach the generator's
  // result.
  static bool s_ok;
  static QString s_error;
};

vx::test::TempDataFolder* FixtureGenTest::s_folder = nullptr;
bool FixtureGenTest::s_ok = false;
QString FixtureGenTest::s_error;

// An EDF file opened with the system's EDF library, an independent reader.
struct PlainFile {
  // Opening cannot report a failure other than through `rc`: zero means open, and callers check it
  // before they use `hdr` or `read`.
  explicit PlainFile(const QString& path)
  {
    // Reading the annotations at opening is what fills `annotations_in_file`, which the header
    // test compares.
    rc = edfopen_file_readonly(QFile::encodeName(path).constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS);
  }
  ~PlainFile()
  {
    // The handle is valid only after a successful opening. Closing matters beyond the resource,
    // since EDFlib refuses to open a file that it still holds open.
    if (rc == 0)
      edfclose_file(hdr.handle);
  }
  // Reads `count` digital values of one signal from sample `first`, counted from the start of the
  // file. After a short read the test is marked as failed, but the result still has `count`
  // entries with zeros in the rest.
  std::vector<int> read(int signal, qint64 first, qint64 count)
  {
    std::vector<int> samples(static_cast<size_t>(count), 0);
    edfseek(hdr.handle, signal, first, EDFSEEK_SET);
    // A function with a return value cannot use ASSERT_EQ, which returns without one.
    EXPECT_EQ(edfread_digital_samples(hdr.handle, signal, int(count), samples.data()), count);
    return samples;
  }
  edf_hdr_struct hdr{};
  int rc = -1;
};

// Root mean square in digital steps, with the mean left in; at the implant's 0.1 uV per step a
// result of 100 is 10 uV. The sum is kept in double because three squares of 32767 already exceed
// a 32-bit int. The vector must not be empty, as the size is the divisor.
double rms(const std::vector<int>& v)
{
  double sum = 0.0;
  for (int x : v)
    sum += double(x) * x;
  return std::sqrt(sum / double(v.size()));
}

// The list of names is a lower bound on what is written; the second run below then compares the
// complete listings and the bytes of each file.
TEST_F(FixtureGenTest, EveryKindIsWrittenAndTheBytesRepeat)
{
  const QStringList files = relativeFiles(s_folder->root());
  for (const char* expected :
       {"implant/implant_01.edf", "implant/implant_02.edfe", "implant/Events.xml", "implant/truth.json",
        "formats/plain.edf", "formats/edfplus_c.edf", "formats/edfplus_d.edf", "formats/plain.bdf",
        "formats/bdfplus_c.bdf", "formats/mixed_rates.edf", "formats/rate_tie.edf", "formats/many_signals.edf",
        "formats/date_31feb.edf", "formats/date_2084.edf", "formats/edfplus_c.edfe", "formats/plain_24bit.edfe"})
    EXPECT_TRUE(files.contains(QString::fromLatin1(expected))) << expected;

  // A second folder with the same options shows that neither clock, path nor random state leaks
  // into the files. This includes the .edfe files, so sealing has to give the same bytes each time
  // too.
  vx::test::TempDataFolder again;
  FixtureOptions options;
  options.key = Sealport::defaultKey();
  QStringList written;
  QString error;
  ASSERT_TRUE(generateFixtures(again.root(), options, written, error)) << error.toStdString();
  EXPECT_EQ(relativeFiles(again.root()), files);
  // The generator's report has as many entries as there are files on disk.
  EXPECT_EQ(written.size(), files.size());
  for (const QString& f : files)
    EXPECT_EQ(vx::test::readFile(again.filePath(f)), vx::test::readFile(path(f))) << f.toStdString();

  // Another seed changes the noise, not the layout.
  vx::test::TempDataFolder seeded;
  // Only the seed and the kinds change here, so a difference in the samples comes from the seed.
  options.seed = 7;
  options.kinds = QStringList{QStringLiteral("implant")};
  ASSERT_TRUE(generateFixtures(seeded.root(), options, written, error));
  const QByteArray a = vx::test::readFile(seeded.filePath(QStringLiteral("implant/implant_01.edf")));
  const QByteArray b = vx::test::readFile(path(QStringLiteral("implant/implant_01.edf")));
  EXPECT_EQ(a.size(), b.size());
  // The first 256 bytes are the fixed part of the EDF header: start time, number of records and
  // record length must not depend on the seed.
  EXPECT_EQ(a.left(256), b.left(256));
  EXPECT_NE(a, b);
}

// Looks at the headers twice: as EDFlib understands them, and as raw bytes for files that the
// library may refuse.
TEST_F(FixtureGenTest, WrittenFilesHaveValidHeaders)
{
  // EDFlib counts time in units of 100 ns, so a `recordDuration` of 10000000 is one second and
  // 12800000 is 1.28 s.
  struct Case {
    const char* file;
    int filetype, signalCount, samplesPerRecord;
    long long records, recordDuration, annotations;
  };
  // The implant row follows from its rate: 265 samples in 1.28 s are 207.03125 Hz, and 469 records
  // last 600.32 s, the first whole number of records to cover ten minutes (468 give 599.04 s).
  const Case cases[] = {
      {"formats/plain.edf", EDFLIB_FILETYPE_EDF, 2, 256, 10, 10000000, 0},
      {"formats/edfplus_c.edf", EDFLIB_FILETYPE_EDFPLUS, 2, 256, 10, 10000000, 3},
      {"formats/plain.bdf", EDFLIB_FILETYPE_BDF, 2, 256, 10, 10000000, 0},
      {"formats/bdfplus_c.bdf", EDFLIB_FILETYPE_BDFPLUS, 2, 256, 10, 10000000, 2},
      {"formats/mixed_rates.edf", EDFLIB_FILETYPE_EDF, 3, 256, 10, 10000000, 0},
      {"formats/many_signals.edf", EDFLIB_FILETYPE_EDF, 262, 2, 3, 10000000, 0},
      {"implant/implant_01.edf", EDFLIB_FILETYPE_EDFPLUS, 2, 265, 469, 12800000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PlainFile f(path(QString::fromLatin1(c.file)));
    // Stops at the first file that does not open, as its other fields would mean nothing. EDFlib
    // leaves its error code in `filetype`, which the message prints.
    ASSERT_EQ(f.rc, 0) << f.hdr.filetype;
    EXPECT_EQ(f.hdr.filetype, c.filetype);
    EXPECT_EQ(f.hdr.edfsignals, c.signalCount);
    // Only the first signal is compared, so for mixed_rates.edf this says nothing of the other
    // signals' rates.
    EXPECT_EQ(f.hdr.signalparam[0].smp_in_datarecord, c.samplesPerRecord);
    EXPECT_EQ(f.hdr.datarecords_in_file, c.records);
    EXPECT_EQ(f.hdr.datarecord_duration, c.recordDuration);
    EXPECT_EQ(f.hdr.annotations_in_file, c.annotations);
  }

  PlainFile implant(path(QStringLiteral("implant/implant_01.edf")));
  EXPECT_EQ(implant.hdr.startdate_year, 2026);
  EXPECT_EQ(implant.hdr.startdate_month, 3);
  EXPECT_EQ(implant.hdr.starttime_hour, 22);
  // Trimmed because label fields are padded with blanks to their fixed width.
  EXPECT_EQ(QByteArray(implant.hdr.signalparam[1].label).trimmed(), QByteArray("EEG T2-T3"));
  // With a digital maximum of 32767 this makes one step 0.1 uV, the factor the signal tests below
  // use to get from samples to uV.
  EXPECT_DOUBLE_EQ(implant.hdr.signalparam[0].phys_max, 3276.7);
  // Samples per record divided by the record length: 265 * 1e7 / 12800000 = 207.03125.
  EXPECT_DOUBLE_EQ(double(implant.hdr.signalparam[0].smp_in_datarecord) * 1e7 / double(implant.hdr.datarecord_duration),
                   207.03125);
  PlainFile plus(path(QStringLiteral("formats/edfplus_c.edf")));
  // Again in units of 100 ns: the recording starts a quarter of a second after the full second.
  EXPECT_EQ(plus.hdr.starttime_subsecond, 2500000);
  EXPECT_STREQ(plus.hdr.patientcode, "P0042");

  // Raw fields, also of the deliberately odd headers that a strict reader refuses.
  struct Raw {
    const char* file;
    int offset, length;
    const char* text;
  };
  // Offsets into the fixed 256-byte header: 88 recording field, 168 date, 176 time, 184 header
  // size, 192 reserved field, 244 record length, 252 number of signals. The header size of 768 is
  // 256 bytes plus 256 for each of two signals. A length of 16 at 168 takes in date and time
  // together, as in "31.12.8423.59.59".
  const Raw raws[] = {
      {"formats/plain.edf", 0, 8, "0       "},
      {"formats/plain.edf", 184, 8, "768     "},
      {"formats/plain.edf", 192, 5, "     "},
      {"formats/edfplus_c.edf", 192, 5, "EDF+C"},
      {"formats/edfplus_d.edf", 192, 5, "EDF+D"},
      {"formats/plain.bdf", 1, 7, "BIOSEMI"},
      {"formats/plain.bdf", 192, 5, "24BIT"},
      {"formats/bdfplus_c.bdf", 192, 5, "BDF+C"},
      {"implant/implant_01.edf", 244, 8, "1.28    "},
      {"formats/date_31feb.edf", 168, 8, "31.02.26"},
      {"formats/date_1985.edf", 168, 8, "01.01.85"},
      {"formats/date_2084.edf", 168, 16, "31.12.8423.59.59"},
      {"formats/date_bad_text.edf", 168, 8, "1x.03.26"},
      {"formats/date_2099_plus.edf", 88, 21, "Startdate 01-JUN-2099"},
      {"formats/date_2099_plus.edf", 168, 8, "01.06.yy"},
      {"formats/many_signals.edf", 252, 4, "262 "},
  };
  for (const Raw& r : raws) {
    // The expected texts include their padding, so a field filled up with anything but blanks
    // fails as well.
    const QByteArray bytes = vx::test::readFile(path(QString::fromLatin1(r.file)));
    EXPECT_EQ(bytes.mid(r.offset, r.length), QByteArray(r.text)) << r.file << " at " << r.offset;
  }
  // The marker byte of a BDF file is no text, so it is checked apart from the table, whose BDF row
  // starts at offset 1.
  EXPECT_EQ(vx::test::readFile(path(QStringLiteral("formats/plain.bdf"))).at(0), '\xFF');
}

// Unseals each encrypted implant file and compares it with the plain file of the same name, so
// header and samples are both covered.
TEST_F(FixtureGenTest, EncryptedFilesHoldThePlainBytes)
{
  // Has to be the key the suite generated with.
  const QByteArray key = Sealport::defaultKey();
  for (const char* name : {"implant/implant_01", "implant/implant_02"}) {
    const QString sealed = path(QString::fromLatin1(name) + QStringLiteral(".edfe"));
    const QString back = path(QString::fromLatin1(name) + QStringLiteral(".back"));
    ASSERT_EQ(edfseal_unseal_file(QFile::encodeName(sealed).constData(), QFile::encodeName(back).constData(),
                                  reinterpret_cast<const unsigned char*>(key.constData())),
              0);
    EXPECT_EQ(vx::test::readFile(back), vx::test::readFile(path(QString::fromLatin1(name) + QStringLiteral(".edf"))));
    // The unsealed copy lies in the shared folder and must go, as other tests list that folder.
    QFile::remove(back);
  }
}

namespace {

// Every event of the truth file shows in the samples where it says, each kind by its mark.
void expectEventsInTheSignal(const QString& implant, const QJsonObject& truth)
{
  // Expects the two-file form of the recording at the default rate. `implant` is the folder that
  // holds both files, and `truth` is the parsed truth file that belongs to them.
  const QJsonArray files = truth[QStringLiteral("files")].toArray();
  // Background level of channel 0: a quiet stretch of the first file.
  PlainFile first(implant + QStringLiteral("/implant_01.edf"));
  // Both files stay open through the loop, since events refer to either one.
  PlainFile second(implant + QStringLiteral("/implant_02.edf"));
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(second.rc, 0);
  for (const QJsonValue& f : files)
    EXPECT_EQ(f.toObject()[QStringLiteral("samples")].toDouble(), double(first.hdr.signalparam[0].smp_in_file));
  // From 100 s on for 30 s, clear of the seizure at 200 s. The rate is rounded down to 207, which
  // shifts the stretch by a few samples only. The level is in digital steps, like the values it is
  // compared with.
  const double background = rms(first.read(0, 100 * 207, 30 * 207));

  QSet<QString> kinds;
  for (const QJsonValue& value : truth[QStringLiteral("events")].toArray()) {
    const QJsonObject e = value.toObject();
    const QString kind = e[QStringLiteral("kind")].toString();
    kinds.insert(kind);
    // The truth file gives sample numbers within the event's own file, not within the whole
    // recording, so the right file has to be chosen first.
    PlainFile& file = e[QStringLiteral("file")].toString() == QLatin1String("implant_01.edf") ? first : second;
    // JSON numbers come as doubles, which hold sample numbers of this size exactly.
    const qint64 begin = qint64(e[QStringLiteral("firstSample")].toDouble());
    const qint64 end = qint64(e[QStringLiteral("endSample")].toDouble());
    // An event on both channels is checked on the first one listed.
    const int channel = e[QStringLiteral("channels")].toArray().first().toInt();
    SCOPED_TRACE(kind.toStdString() + " at " + std::to_string(begin));
    // Fatal, because the difference becomes the size of a vector in `read`, where a negative count
    // would turn into a huge one.
    ASSERT_GT(end, begin);
    const std::vector<int> samples = file.read(channel, begin, end - begin);
    if (kind == QLatin1String("flatLine")) {
      // Exactly zero: no noise may remain on a flat line.
      EXPECT_EQ(rms(samples), 0.0);
    } else if (kind == QLatin1String("clipping")) {
      // Each sample must sit at one end of the 16-bit range; a single value in between fails.
      for (int s : samples)
        ASSERT_TRUE(s == 32767 || s == -32768) << s;
    } else if (kind == QLatin1String("spike")) {
      // The peak has to come within the first 8 samples, about 39 ms. The limit of -700 steps is
      // -70 uV, well short of the peak so that the background on top of it does no harm.
      EXPECT_LT(*std::min_element(samples.begin(), samples.begin() + 8), -700); // about -120 uV at the peak
    } else if (kind == QLatin1String("seizure")) {
      // The 20 s from 15 s after the onset leave out the rise and the end of the seizure; for one
      // from 200 to 240 s this is 215 to 235 s.
      const std::vector<int> plateau = file.read(channel, begin + 15 * 207, 20 * 207);
      EXPECT_GT(rms(plateau), 4.0 * background);
    } else if (kind == QLatin1String("sleep") || kind == QLatin1String("movementArtefact")) {
      // These rise less clearly above the background than a seizure, hence the lower factor.
      EXPECT_GT(rms(samples), 1.5 * background);
    }
  }
  // Compares the complete set, so the loop cannot pass by finding no events, and a kind without a
  // check above is noticed.
  EXPECT_EQ(kinds, (QSet<QString>{QStringLiteral("sleep"), QStringLiteral("seizure"), QStringLiteral("spike"),
                                  QStringLiteral("movementArtefact"), QStringLiteral("flatLine"),
                                  QStringLiteral("clipping")}));
}

} // namespace

TEST_F(FixtureGenTest, TruthFileDescribesTheContent)
{
  QJsonParseError parseError;
  // Goes on with an empty object if the text does not parse, which the assertion after it catches.
  const QJsonObject truth =
      QJsonDocument::fromJson(vx::test::readFile(path(QStringLiteral("implant/truth.json"))), &parseError).object();
  ASSERT_EQ(parseError.error, QJsonParseError::NoError);
  EXPECT_DOUBLE_EQ(truth[QStringLiteral("samplingRateHz")].toDouble(), 207.03125);
  const QJsonArray files = truth[QStringLiteral("files")].toArray();
  ASSERT_EQ(files.size(), 2);
  // Twelve minutes after the recording's start at 22:00.
  EXPECT_EQ(files[1].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2026-03-14T22:12:00.000"));
  const QJsonArray gaps = truth[QStringLiteral("gaps")].toArray();
  ASSERT_EQ(gaps.size(), 1);
  // The first file runs for 469 * 1.28 = 600.32 s and the second starts after 720 s, which leaves
  // 119.68 s.
  EXPECT_NEAR(gaps[0].toObject()[QStringLiteral("durationSeconds")].toDouble(), 119.68, 1e-6);

  expectEventsInTheSignal(path(QStringLiteral("implant")), truth);
}

// Reads the event list beside the recording and reduces it to "element|time|type" strings in
// document order.
TEST_F(FixtureGenTest, EventsXmlLiesBesideTheRecording)
{
  QXmlStreamReader xml(vx::test::readFile(path(QStringLiteral("implant/Events.xml"))));
  QStringList seen;
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement
        && (xml.name() == QLatin1String("Evt") || xml.name() == QLatin1String("Sample"))) {
      // The type sits in attribute `t` of an Evt but in `st` of a Sample. Times are kept as text,
      // so "10.5" and "200.000" have to appear in just that notation.
      const auto a = xml.attributes();
      seen << xml.name().toString() + QLatin1Char('|') + a.value(QLatin1String("tS")).toString() + QLatin1Char('|')
                  + a.value(QLatin1String(xml.name() == QLatin1String("Evt") ? "t" : "st")).toString();
    }
  }
  // Checked after the loop, because atEnd() is also true once the reader has met an error.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Evt|0|BS:Params"), QStringLiteral("Evt|10.5|Button"),
                               QStringLiteral("Evt|200.000|Seizure"), QStringLiteral("Sample|60.000|Spike")}));
}

struct ProgramRun {
  // The value -1 stands for a run without a usable exit code: not started, not finished in time,
  // or crashed. The program itself returns 0, 1 or 2, so no expected code can match it.
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs the built program and collects its output once it has ended. A run over 60 s returns with
// empty output, and the QProcess destructor then kills the child.
ProgramRun runFixtureGen(const QStringList& arguments)
{
  QProcess process;
  process.start(vx::programFilePath(QStringLiteral("FixtureGen")), arguments);
  ProgramRun run;
  if (!process.waitForFinished(60000))
    return run;
  // After a crash the number from exitCode() means nothing, so it is replaced.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// Goes through the refusals and ends with runs that succeed. Code 2 cases are caught while the
// command line is read, code 1 cases come from the generator, and the fragments show that the
// right check answered.
TEST(FixtureGenProgram, CommandLine)
{
  vx::test::TempDataFolder folder;
  const QString out = folder.filePath(QStringLiteral("out"));
  struct Case {
    QStringList arguments;
    int exitCode;
    const char* fragment; // in stderr, or in stdout for success
  };
  // The cases share one output folder, and the last one is the one that writes into it. A further
  // successful case would have to be added to the listing checked after the loop.
  const Case cases[] = {
      {{}, 2, "the option --out is required"},
      {{QStringLiteral("--out"), out, QStringLiteral("--kind"), QStringLiteral("nonsense")}, 1,
       "unknown fixture kind 'nonsense'"},
      {{QStringLiteral("--out"), out, QStringLiteral("--hours"), QStringLiteral("x")}, 2, "--hours needs a positive number"},
      {{QStringLiteral("--out"), out, QStringLiteral("--seed"), QStringLiteral("-3")}, 2, "--seed needs a whole number"},
      {{QStringLiteral("--out"), out, QStringLiteral("--rate"), QStringLiteral("0")}, 2, "--rate needs a positive number"},
      {{QStringLiteral("--out"), out, QStringLiteral("--rate"), QStringLiteral("207.5")}, 1,
       "the implant rate 207.5 Hz gives no whole number of samples per record of 1.28 s or 1 s"},
      {{QStringLiteral("--out"), out, QStringLiteral("--key-file"), folder.filePath(QStringLiteral("none"))}, 2,
       "cannot read the key file"},
      {{QStringLiteral("--bogus")}, 2, "Unknown option 'bogus'"},
      {{QStringLiteral("--out"), QStringLiteral("/proc/no/such"), QStringLiteral("--kind"), QStringLiteral("edf")}, 1,
       "cannot create the folder"},
      {{QStringLiteral("--out"), out, QStringLiteral("--seizures"), QStringLiteral("burst,nonsense")}, 1,
       "unknown seizure form 'nonsense'"},
      {{QStringLiteral("--out"), out, QStringLiteral("--artefacts-per-day"), QStringLiteral("200")}, 1,
       "artefacts per day between 0 and 96"},
      {{QStringLiteral("--out"), out, QStringLiteral("--seizures-per-day"), QStringLiteral("x")}, 2,
       "--seizures-per-day needs a number"},
      {{QStringLiteral("--out"), out, QStringLiteral("--days-apart"), QStringLiteral("1.5")}, 2,
       "--days-apart needs a whole number"},
      {{QStringLiteral("--out"), out, QStringLiteral("--days-apart"), QStringLiteral("-1")}, 1,
       "must start 0 to 366 days after the first"},
      {{QStringLiteral("--out"), out, QStringLiteral("--days-apart"), QStringLiteral("3"), QStringLiteral("--hours"),
        QStringLiteral("2")},
       1, "days between the implant's files need its two-file form"},
      {{QStringLiteral("--help")}, 0, "--hours"},
      {{QStringLiteral("--out"), out, QStringLiteral("--kind"), QStringLiteral("edf,bdf")}, 0, "plain.bdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const ProgramRun run = runFixtureGen(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    // Errors are looked for in stderr and results in stdout, so a message on the wrong stream
    // fails too.
    EXPECT_TRUE((c.exitCode == 0 ? run.out : run.err).contains(QString::fromLatin1(c.fragment)))
        << run.out.toStdString() << run.err.toStdString();
  }
  // Shows two things at once: the combined kinds wrote just these files, and none of the refused
  // runs before left anything in the folder.
  EXPECT_EQ(relativeFiles(out), (QStringList{QStringLiteral("formats/plain.bdf"), QStringLiteral("formats/plain.edf"),
                                             QStringLiteral("formats/plain_16bit_range.bdf")}));
}

// The one-file form of the recording with a key from a file, kept short by asking for a fraction
// of an hour.
TEST(FixtureGenProgram, LongImplantRecordingOnDemand)
{
  vx::test::TempDataFolder folder;
  const QString keyFile = folder.filePath(QStringLiteral("key.txt"));
  // 32 bytes make the 64 hex digits the program wants. The newline written after them makes sure
  // that a key file ending in one is accepted.
  const QByteArray key(32, '\x5A');
  ASSERT_TRUE(vx::test::writeFile(keyFile, key.toHex() + "\n"));
  const ProgramRun run = runFixtureGen({QStringLiteral("--out"), folder.root(), QStringLiteral("--kind"), QStringLiteral("implant"),
                                 QStringLiteral("--hours"), QStringLiteral("0.05"), QStringLiteral("--key-file"), keyFile});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  PlainFile f(folder.filePath(QStringLiteral("implant/implant_long.edf")));
  ASSERT_EQ(f.rc, 0);
  // 180 / 1.28 is 140.625, rounded up to whole records, so the file lasts 180.48 s.
  EXPECT_EQ(f.hdr.datarecords_in_file, 141); // 180 s in records of 1.28 s
  const QString back = folder.filePath(QStringLiteral("back.edf"));
  // Unsealing with this key shows that the program used the key file and not its configured key.
  EXPECT_EQ(edfseal_unseal_file(QFile::encodeName(folder.filePath(QStringLiteral("implant/implant_long.edfe"))).constData(),
                                QFile::encodeName(back).constData(),
                                reinterpret_cast<const unsigned char*>(key.constData())),
            0);
}

// The implant recording at other rates: records of 1.28 s where they hold a whole number of
// samples, else of 1 s; the events at the same times, with the same content.
TEST(FixtureGenProgram, ImplantRecordingAtAnotherRate)
{
  struct Case {
    const char* rate;
    int samplesPerRecord;
    const char* duration; // header text
    int records;          // of the first file
  };
  // 300 * 1.28 = 384 and 200 * 1.28 = 256 are whole, so those rates keep the 1.28-s records, 469
  // of them for ten minutes. 256 * 1.28 = 327.68 is not, so that rate gets 600 records of 1 s.
  const Case cases[] = {{"300", 384, "1.28    ", 469}, {"256", 256, "1       ", 600}, {"200", 256, "1.28    ", 469}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    vx::test::TempDataFolder folder;
    const ProgramRun run = runFixtureGen({QStringLiteral("--out"), folder.root(), QStringLiteral("--kind"), QStringLiteral("implant"),
                                          QStringLiteral("--rate"), QLatin1String(c.rate)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const double rate = QByteArray(c.rate).toDouble();
    const QString edf = folder.filePath(QStringLiteral("implant/implant_01.edf"));
    // The raw text of the record length, since the library would show only its parsed value.
    EXPECT_EQ(vx::test::readFile(edf).mid(244, 8), QByteArray(c.duration));
    PlainFile file(edf);
    ASSERT_EQ(file.rc, 0);
    EXPECT_EQ(file.hdr.datarecords_in_file, c.records);
    EXPECT_EQ(file.hdr.signalparam[0].smp_in_datarecord, c.samplesPerRecord);
    const QJsonObject truth =
        QJsonDocument::fromJson(vx::test::readFile(folder.filePath(QStringLiteral("implant/truth.json")))).object();
    EXPECT_DOUBLE_EQ(truth[QStringLiteral("samplingRateHz")].toDouble(), rate);
    EXPECT_EQ(truth[QStringLiteral("samplesPerRecord")].toInt(), c.samplesPerRecord);
    // The burst at 200 .. 240 s stands out of the background as at the implant's rate.
    const double background = rms(file.read(0, qint64(100 * rate), qint64(30 * rate)));
    // Without this flag a truth file that names no seizure would pass the loop unnoticed.
    bool found = false;
    for (const QJsonValue& value : truth[QStringLiteral("events")].toArray()) {
      const QJsonObject e = value.toObject();
      if (e[QStringLiteral("kind")].toString() != QLatin1String("seizure"))
        continue;
      found = true;
      // An event's first sample is the first one at or after its start time. At 300 Hz that is
      // sample 60000; the rounding up matters at rates where the product is not whole.
      EXPECT_EQ(e[QStringLiteral("firstSample")].toDouble(), std::ceil(200.0 * rate));
      // The middle of the seizure, 215 to 235 s, away from its rise and end.
      const std::vector<int> plateau = file.read(0, qint64(215 * rate), qint64(20 * rate));
      EXPECT_GT(rms(plateau), 4.0 * background);
    }
    EXPECT_TRUE(found);
  }
}

// Days between the implant's two files: the second starts that much later with the same
// events at the same places in it; the truth file, Events.xml and the samples agree.
TEST(FixtureGenProgram, SecondImplantFileDaysLater)
{
  // One recording comes from the program with --days-apart, the other from the library with
  // default options. The two may be sealed with different keys, so only plain files and texts are
  // compared.
  vx::test::TempDataFolder folder;
  const QString later = folder.filePath(QStringLiteral("later"));
  const ProgramRun run = runFixtureGen({QStringLiteral("--out"), later, QStringLiteral("--kind"), QStringLiteral("implant"),
                                        QStringLiteral("--days-apart"), QStringLiteral("3")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  FixtureOptions options;
  options.key = Sealport::defaultKey();
  options.kinds = QStringList{QStringLiteral("implant")};
  QStringList written;
  QString error;
  const QString usual = folder.filePath(QStringLiteral("usual"));
  ASSERT_TRUE(generateFixtures(usual, options, written, error)) << error.toStdString();

  // Date and time fields of the second file: 14 March plus three days, at the usual 22:12.
  EXPECT_EQ(vx::test::readFile(later + QStringLiteral("/implant/implant_02.edf")).mid(168, 16),
            QByteArray("17.03.2622.12.00"));
  // For the first file only the fixed header is compared here, not its samples.
  EXPECT_EQ(vx::test::readFile(later + QStringLiteral("/implant/implant_01.edf")).left(256),
            vx::test::readFile(usual + QStringLiteral("/implant/implant_01.edf")).left(256));
  // Event times in this file do not move with the second file, so the bytes stay equal.
  EXPECT_EQ(vx::test::readFile(later + QStringLiteral("/implant/Events.xml")),
            vx::test::readFile(usual + QStringLiteral("/implant/Events.xml")));

  auto truthOf = [](const QString& root) {
    return QJsonDocument::fromJson(vx::test::readFile(root + QStringLiteral("/implant/truth.json"))).object();
  };
  const QJsonObject truth = truthOf(later);
  const QJsonObject file2 = truth[QStringLiteral("files")].toArray().at(1).toObject();
  EXPECT_EQ(file2[QStringLiteral("start")].toString(), QStringLiteral("2026-03-17T22:12:00.000"));
  // Three days plus the usual twelve minutes: 259200 + 720 = 259920 s.
  EXPECT_DOUBLE_EQ(file2[QStringLiteral("offsetSeconds")].toDouble(), 3 * 86400.0 + 720.0);
  // The usual gap of 119.68 s grows by the full three days.
  EXPECT_NEAR(truth[QStringLiteral("gaps")].toArray().at(0).toObject()[QStringLiteral("durationSeconds")].toDouble(),
              3 * 86400.0 + 119.68, 1e-6);
  // The same events in the same files at the same samples, the night's sleep in the second file.
  auto placesOf = [](const QJsonObject& t) {
    // One line per event with file, kind and sample range, so that a mismatch can be read in the
    // test's output. QString::number writes six significant digits by default, which is enough
    // here: a file has 469 * 265 = 124285 samples per channel.
    QStringList places;
    for (const QJsonValue& v : t[QStringLiteral("events")].toArray()) {
      const QJsonObject e = v.toObject();
      places << e[QStringLiteral("file")].toString() + QLatin1Char(' ') + e[QStringLiteral("kind")].toString()
                    + QLatin1Char(' ') + QString::number(e[QStringLiteral("firstSample")].toDouble())
                    + QLatin1Char('-') + QString::number(e[QStringLiteral("endSample")].toDouble());
    }
    return places;
  };
  const QStringList places = placesOf(truth);
  EXPECT_EQ(places, placesOf(truthOf(usual)));
  // The second file must hold a single sleep event, so the night has moved along with it and was
  // neither lost nor split.
  EXPECT_EQ(places.filter(QStringLiteral("implant_02.edf sleep")).size(), 1) << places.join(QLatin1Char('\n')).toStdString();
  // Equal places in the truth file prove little if the signal did not follow, so the samples are
  // checked against it as well.
  expectEventsInTheSignal(later + QStringLiteral("/implant"), truth);
}

// The implant fixtures written twice: by default into "bipolar", and with `variant` set into `name`.
void writeImplantPair(vx::test::TempDataFolder& folder, bool FixtureOptions::*variant, const QString& name)
{
  // The variant is a pointer to one of the bool members of FixtureOptions, which lets the two
  // tests below share this helper.
  FixtureOptions options;
  options.key = Sealport::defaultKey();
  options.kinds = QStringList{QStringLiteral("implant")};
  QStringList written;
  QString error;
  ASSERT_TRUE(generateFixtures(folder.filePath(QStringLiteral("bipolar")), options, written, error)) << error.toStdString();
  // Set only after the default form has been written. Seed, key and kinds stay the same, so the
  // two outputs can be compared sample by sample.
  options.*variant = true;
  ASSERT_TRUE(generateFixtures(folder.filePath(name), options, written, error)) << error.toStdString();
}

} // namespace

// The referential option: three electrodes against one common electrode whose differences are
// the two bipolar channels of the default output (which stays as it was).
TEST(FixtureGenReferential, ElectrodesAgainstACommonElectrode)
{
  vx::test::TempDataFolder folder;
  // A failed ASSERT inside the helper returns from the helper alone; this wrapper ends the test
  // too.
  ASSERT_NO_FATAL_FAILURE(writeImplantPair(folder, &FixtureOptions::implantReferential, QStringLiteral("referential")));

  PlainFile bipolar(folder.filePath(QStringLiteral("bipolar/implant/implant_01.edf")));
  PlainFile referential(folder.filePath(QStringLiteral("referential/implant/implant_01.edf")));
  ASSERT_EQ(bipolar.rc, 0);
  ASSERT_EQ(referential.rc, 0);
  ASSERT_EQ(bipolar.hdr.edfsignals, 2);
  ASSERT_EQ(referential.hdr.edfsignals, 3);
  const char* labels[3] = {"EEG KX_P-Ref", "EEG KX_C-Ref", "EEG KX_D-Ref"};
  for (int s = 0; s < 3; ++s)
    EXPECT_EQ(QString::fromLatin1(referential.hdr.signalparam[s].label).trimmed(), QLatin1String(labels[s]));
  EXPECT_EQ(QString::fromLatin1(bipolar.hdr.signalparam[0].label).trimmed(), QLatin1String("EEG T1-T2"));

  // The whole first file: 265 samples in each of 469 records.
  const qint64 n = 265 * 469;
  const std::vector<int> t12 = bipolar.read(0, 0, n), t23 = bipolar.read(1, 0, n);
  const std::vector<int> p = referential.read(0, 0, n), c = referential.read(1, 0, n), d = referential.read(2, 0, n);
  qint64 mismatches = 0, clamped = 0;
  for (qint64 k = 0; k < n; ++k) {
    const size_t i = size_t(k);
    // An electrode's value is the bipolar value plus the common part, and it stops at the 16-bit
    // limits. With 32767 between P and C and 100 on C, P would need 32867. Such samples cannot
    // give the difference back and are counted, not compared.
    if (std::abs(p[i]) == 32767 || p[i] == -32768 || std::abs(d[i]) == 32767 || d[i] == -32768) {
      ++clamped; // the clipping stretch: 16 bits hold the bipolar extreme but not the sum
      continue;
    }
    // P minus C must give the first bipolar channel and C minus D the second, to the digital step
    // and without a tolerance.
    if (p[i] - c[i] != t12[i] || c[i] - d[i] != t23[i])
      ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  // 1060 samples are about 5 s. The limit keeps the exclusion above from swallowing the comparison
  // if the values were clamped in many places.
  EXPECT_LT(clamped, qint64(4 * 265)); // at most the 3-s clipping stretch
  // More than 1 uV; with a silent common electrode the differences would hold trivially.
  EXPECT_GT(rms(c), 10.0);             // the common electrode is no flat line

  QFile truth(folder.filePath(QStringLiteral("referential/implant/truth.json")));
  ASSERT_TRUE(truth.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(truth.readAll()).object()["channels"].toArray().size(), 3);
}

// The implant's electrodes P and D against C: the same signal as the bipolar default, the
// second channel negated.
TEST(FixtureGenReferential, ElectrodesPAndDAgainstC)
{
  vx::test::TempDataFolder folder;
  ASSERT_NO_FATAL_FAILURE(writeImplantPair(folder, &FixtureOptions::implantAgainstC, QStringLiteral("againstc")));
  PlainFile bipolar(folder.filePath(QStringLiteral("bipolar/implant/implant_01.edf")));
  PlainFile againstC(folder.filePath(QStringLiteral("againstc/implant/implant_01.edf")));
  ASSERT_EQ(againstC.rc, 0);
  ASSERT_EQ(againstC.hdr.edfsignals, 2);
  EXPECT_EQ(QString::fromLatin1(againstC.hdr.signalparam[0].label).trimmed(), QLatin1String("EEG KX_P-KX_C"));
  EXPECT_EQ(QString::fromLatin1(againstC.hdr.signalparam[1].label).trimmed(), QLatin1String("EEG KX_D-KX_C"));
  // A hundred records, 128 s, are compared here.
  const qint64 n = 265 * 100;
  const std::vector<int> t12 = bipolar.read(0, 0, n), t23 = bipolar.read(1, 0, n);
  const std::vector<int> pc = againstC.read(0, 0, n), dc = againstC.read(1, 0, n);
  // The default's second channel is C minus D, so D minus C is its negative. The lowest value
  // -32768 has no positive counterpart in 16 bits and ends at 32767, hence the minimum in the
  // comparison.
  qint64 mismatches = 0;
  for (size_t i = 0; i < size_t(n); ++i)
    if (pc[i] != t12[i] || dc[i] != std::min(32767, -t23[i]))
      ++mismatches;
  EXPECT_EQ(mismatches, 0);
  QFile truth(folder.filePath(QStringLiteral("againstc/implant/truth.json")));
  ASSERT_TRUE(truth.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(truth.readAll()).object()["channels"].toArray().at(1).toString(),
            QStringLiteral("EEG KX_D-KX_C"));
}

// The default recordings are what the landed tests rely on: their bytes are those written before
// the drawn events existed (SHA-256 of each file).
TEST(FixtureGenDefaults, RecordingsStayByteIdentical)
{
  // In these cases 0.0 hours means the two-file form, 0.0 as rate means the implant's own rate,
  // and an empty list of kinds means all kinds.
  struct Case {
    const char* folder;
    QStringList kinds;
    double hours;
    bool referential;
    bool againstC;
    double rate;
  };
  const Case cases[] = {{"def", {}, 0.0, false, false, 0.0},
                        {"h6", {QStringLiteral("implant")}, 6.0, false, false, 0.0},
                        {"ref", {QStringLiteral("implant")}, 0.0, true, false, 0.0},
                        {"ac", {QStringLiteral("implant")}, 0.0, false, true, 256.0}};
  // Keys are the case's folder plus the path below it. Events.xml has the same hash in all four
  // folders, so neither length, montage nor rate may change it. A hash here changes only together
  // with a deliberate change of the default output, and other tests that use these recordings are
  // then affected too.
  const std::map<QString, QByteArray> expected = {
      {"ac/implant/Events.xml", "cab92d0045e7cdc984a34792ee3d095a227dec86b38a19a1e03180958b2dfdc2"},
      {"ac/implant/implant_01.edf", "27e9cb78b5c0765b64f0e168babc9433bc4875679d3827711e2aeeba5e90c262"},
      {"ac/implant/implant_01.edfe", "373676149f98724ed07a86581bec2a3e96ce86bbca1b2f63b59f06379545f328"},
      {"ac/implant/implant_02.edf", "c4d60a896a7833c92fad1130454eb91a627a43f495c2f6b8ed67c080ee9ececb"},
      {"ac/implant/implant_02.edfe", "68d760fd6474a5f77a89e3f368c8b35ef6b352d7198b835fa3fb10ab61d048ec"},
      {"ac/implant/truth.json", "0c380a489066c80e3a4185c39c978025f299e0322e5ded8bb5415b4d382cc15f"},
      {"def/formats/bdfplus_c.bdf", "d51c56f991cecb7a90885799aa9e07d01c80712f949aae20d8d055fb338a0561"},
      {"def/formats/date_1985.edf", "e0aa2d2029d3162b296ef225a0029dfe810608a46622b320ef73fa8dd127b68a"},
      {"def/formats/date_2084.edf", "7d418a6ae01326ec459429166d823c122cf4eee28e4e93747a192025487f4743"},
      {"def/formats/date_2099_plus.edf", "5f336d476f4facaea37d92b90916b3fee7f65af3310b62a1552738b19a00fadd"},
      {"def/formats/date_31feb.edf", "8c5108e658903eb306a09876e92913a9ecb82b8f709375b4c251b4e22974ddcd"},
      {"def/formats/date_bad_text.edf", "7b9a6eb232c604364b0415173c7568bf9bebdf4bfbf8d09d2167416f7104c6f2"},
      {"def/formats/edfplus_c.edf", "0e55240e2cc68af608c40fc844ed6e5bff10a8471e14e343959ecb0c9d6f4cbc"},
      {"def/formats/edfplus_c.edfe", "a60fc1708ae4f26018ff01338de3ed0622019d7db5f2bb2e1c85da23dca2f600"},
      {"def/formats/edfplus_d.edf", "20021a02c369f3552c4027b1828c261f67c05615449dd1438936d82e7e8fdecb"},
      {"def/formats/first_signal_dropped.edf", "8ac2fd841b961b309928f34f9242f200266bbc728d33ba9eedf16c961e44d9bb"},
      {"def/formats/many_signals.edf", "28c366765052facb7d5d13b53c5a0d8724ab0e5d739715993352a15d3462f5ba"},
      {"def/formats/mixed_rates.edf", "6a1778d65262c0eb89b05de03d420ff53d56c395bab9d20c6badfc1885055c13"},
      {"def/formats/mixed_rates.edfe", "04975fdf4664178450abb9ef69d9ad925d9d5f55dc43a034f798a3bcb3ad9c0e"},
      {"def/formats/plain.bdf", "ab4315548634b19353408c1f9cc94ce5cd3901a9b27cfa65ab333a787ee111e7"},
      {"def/formats/plain.edf", "b099c5bdb76722d6ac5606e5e0dc3590951193d02e30206ba20a6cdb8675bcce"},
      {"def/formats/plain.edfe", "6a8236e26b411adfdeeca813f7987e43e6267f43d6badd135aa8d5536ccda7ac"},
      {"def/formats/plain_16bit_range.bdf", "c6278c55ba9d6da72023f883dd1eecbd8aa5827ffee24b6f8b3ca9f889e5d7ce"},
      {"def/formats/plain_24bit.edfe", "69ff791a22e6d5a587b0d227ba1dacf243802d7714da111f0f3224e30a0fbe04"},
      {"def/formats/rate_tie.edf", "f03c6921a3bc7568947b85a31d09b708178f05fadd23e95c05a327d7e865aa30"},
      {"def/implant/Events.xml", "cab92d0045e7cdc984a34792ee3d095a227dec86b38a19a1e03180958b2dfdc2"},
      {"def/implant/implant_01.edf", "6b2a4ba4cff45a7b78d5ac877258acefd6cda99f2d64420683d276ae7b73261a"},
      {"def/implant/implant_01.edfe", "4d31143cdf94a5f570b0fc3d1d5d858e79c1af77e99cd78bc82bd25c9f78e020"},
      {"def/implant/implant_02.edf", "e003fe63bd75398d7f8221c2383993aa257b8ebc5b25386668a0f6d00c2b1ec0"},
      {"def/implant/implant_02.edfe", "11cad5b7461759a06fb469bc09b9583b683967cd71d4fcebe3eaf29de0869635"},
      {"def/implant/truth.json", "861a71f89175a7f1eebc82545adf8c2ed7afc019f68f04253462a6f512c4f50a"},
      {"h6/implant/Events.xml", "cab92d0045e7cdc984a34792ee3d095a227dec86b38a19a1e03180958b2dfdc2"},
      {"h6/implant/implant_long.edf", "29ef8dbc80cf10f4fa9b93453eb59f8d9c3f1bc3a27b3a860e8ecf66c2f2f9bd"},
      {"h6/implant/implant_long.edfe", "fc180efa4b9e113dbbdfc2c69509ea9dea605f771848d39e636c8f4803020272"},
      {"h6/implant/truth.json", "38cd9fc7b8d9de13cec35ba7a476e99e7af8c31935be76091be55994b02b9a9c"},
      {"ref/implant/Events.xml", "cab92d0045e7cdc984a34792ee3d095a227dec86b38a19a1e03180958b2dfdc2"},
      {"ref/implant/implant_01.edf", "30ac98ae123ebdea1df9b3fd0d478334bb1b95754d8cd28a024f9b00259823cc"},
      {"ref/implant/implant_01.edfe", "6b891cd7f0ba4f5a440b35d9dd18657b600cc4cb064f1cf1d4846b96e43fb941"},
      {"ref/implant/implant_02.edf", "7a66aed38991350b69710bcd0c3c4b5a621a0d9bcadb4e46f486b6efa3dba2e3"},
      {"ref/implant/implant_02.edfe", "14ed5933e16c29532ea7088d06bc8326f8145d5217884896ccceba9447dd3072"},
      {"ref/implant/truth.json", "1d371f834d26944ed72d14af3b2b95cee88fb19d4f2d0387f5b95be937d89421"},
  };
  vx::test::TempDataFolder folder;
  std::map<QString, QByteArray> got;
  for (const Case& c : cases) {
    FixtureOptions options;
    // The hashes cover encrypted files as well, so the key has to be fixed.
    options.key = Sealport::defaultKey();
    options.kinds = c.kinds;
    options.implantHours = c.hours;
    options.implantReferential = c.referential;
    options.implantAgainstC = c.againstC;
    options.implantRate = c.rate;
    const QString root = folder.filePath(QLatin1String(c.folder));
    QStringList written;
    QString error;
    ASSERT_TRUE(generateFixtures(root, options, written, error)) << c.folder << ": " << error.toStdString();
    // Hashes whatever was written, not just the expected names, so that surplus files are noticed
    // at the end.
    for (const QString& f : relativeFiles(root))
      got[QLatin1String(c.folder) + "/" + f] =
          QCryptographicHash::hash(vx::test::readFile(QDir(root).filePath(f)), QCryptographicHash::Sha256).toHex();
  }
  // Driven by the expected names, so a missing file is reported by name before its hash is asked
  // for.
  for (const auto& [name, hash] : expected) {
    const auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name.toStdString();
    EXPECT_EQ(it->second, hash) << name.toStdString();
  }
  // The loop above cannot see a file the table does not list; the equal count rules that out.
  EXPECT_EQ(got.size(), expected.size());
}

namespace {

// All the forms that "all" stands for and all artefact kinds, at the default rates per day.
ImplantVariety everything()
{
  ImplantVariety v;
  QString error;
  EXPECT_TRUE(parseSeizureForms(QStringLiteral("all"), v.seizureForms, error));
  EXPECT_TRUE(parseArtefacts(QStringLiteral("all"), v.artefacts, error));
  return v;
}

} // namespace

// Drawn events: every seizure 10-120 s and 40-250 uV with its post-ictal slowing right after it,
// every form and artefact kind over a few days, only the chosen ones, the same plan from the
// same seed.
TEST(FixtureGenVariety, DrawnEventsFollowTheSeedAndTheirRanges)
{
  std::set<int> forms, artefacts;
  int seizures = 0;
  // Three days with different seeds, since a single day might by chance leave out a form or an
  // artefact kind.
  for (quint64 seed : {11u, 12u, 13u}) {
    const ImplantPlan plan = makeImplantPlan(24.0, seed, {}, everything());
    EXPECT_GE(plan.backgroundGain, 0.7);
    EXPECT_LE(plan.backgroundGain, 1.4);
    for (size_t i = 0; i < plan.events.size(); ++i) {
      const ImplantEvent& e = plan.events[i];
      // Spikes belong to the fixed events, which the drawn ones replace.
      EXPECT_NE(e.kind, EventKind::Spike);
      if (e.kind == EventKind::Seizure) {
        ++seizures;
        forms.insert(int(e.form));
        EXPECT_GE(e.end - e.begin, 10.0);
        EXPECT_LE(e.end - e.begin, 120.0);
        EXPECT_GE(e.amplitude, 40.0);
        EXPECT_LE(e.amplitude, 250.0);
        // The gains are relative to the stronger channel, which has exactly 1, so `amplitude` is
        // the true peak on that channel.
        EXPECT_EQ(std::max(e.gain[0], e.gain[1]), 1.0);
        // Guards the access to the next event, and at the same time demands that a seizure is
        // never the last one.
        ASSERT_LT(i + 1, plan.events.size());
        EXPECT_EQ(plan.events[i + 1].kind, EventKind::PostIctal);
        // Compared exactly: the slowing takes over the seizure's end time as it is, with no gap
        // and no rounding.
        EXPECT_EQ(plan.events[i + 1].begin, e.end);
      } else if (e.kind != EventKind::Sleep && e.kind != EventKind::PostIctal) {
        artefacts.insert(int(e.kind));
        if (e.kind == EventKind::RhythmicArtefact) {
          EXPECT_GE(e.end - e.begin, 60.0);
          EXPECT_LE(e.end - e.begin, 120.0);
          EXPECT_GE(e.startHz, 3.0);
          EXPECT_LE(e.startHz, 5.0);
        }
      }
    }
  }
  EXPECT_EQ(forms.size(), 5u);
  EXPECT_EQ(artefacts.size(), 6u);
  // Three days ask for 3 * 48 = 144 seizures. The bound of 120 leaves room for some that find no
  // place.
  EXPECT_GT(seizures, 3 * 40); // 48 a day

  const ImplantPlan a = makeImplantPlan(24.0, 11, {}, everything());
  const ImplantPlan b = makeImplantPlan(24.0, 11, {}, everything());
  const ImplantPlan c = makeImplantPlan(24.0, 12, {}, everything());
  // Fatal, because the loop indexes both plans with the same number.
  ASSERT_EQ(a.events.size(), b.events.size());
  for (size_t i = 0; i < a.events.size(); ++i)
    EXPECT_EQ(a.events[i].begin, b.events[i].begin);
  EXPECT_NE(truthJson(a), truthJson(c));
  // The truth text covers the fields that the comparison of start times leaves out.
  EXPECT_EQ(truthJson(a), truthJson(b));

  ImplantVariety only;
  QString error;
  ASSERT_TRUE(parseSeizureForms(QStringLiteral("spikeWave"), only.seizureForms, error));
  // Half the default rate. The count is checked loosely below, between 12 and 36, as the plan need
  // not hit the rate exactly. No artefact kinds are chosen, so none may appear.
  only.seizuresPerDay = 24;
  const ImplantPlan s = makeImplantPlan(24.0, 11, {}, only);
  int count = 0;
  for (const ImplantEvent& e : s.events) {
    EXPECT_TRUE(e.kind == EventKind::Seizure || e.kind == EventKind::PostIctal || e.kind == EventKind::Sleep);
    if (e.kind == EventKind::Seizure) {
      EXPECT_EQ(e.form, SeizureForm::SpikeWave);
      ++count;
    }
  }
  EXPECT_GT(count, 12);
  EXPECT_LT(count, 36);

  // The expected result is computed in the same line: true for "burst,", whose trailing comma is
  // allowed, and false for the others.
  for (const char* bad : {"nonsense", "", "burst,"}) {
    std::vector<SeizureForm> f;
    EXPECT_EQ(parseSeizureForms(QLatin1String(bad), f, error), QByteArray(bad) == "burst,") << bad;
  }
  std::vector<EventKind> k;
  // One unknown name spoils the whole list even after a valid one, and the message has to name it.
  EXPECT_FALSE(parseArtefacts(QStringLiteral("movement,teeth"), k, error));
  EXPECT_TRUE(error.contains(QStringLiteral("unknown artefact 'teeth'"))) << error.toStdString();
}

namespace {

// Power of x at f Hz (a single DFT bin over the whole stretch), per sample.
double powerAt(const std::vector<double>& x, double f, double rate)
{
  // Correlates the stretch with a cosine and a sine, so the phase of the rhythm does not matter. A
  // sine of amplitude A that fills the stretch gives A * A / 4 whatever its length, which makes
  // stretches of different length comparable. The resolution is one over the length: 30 s tell
  // apart lines about 0.03 Hz away from each other.
  double re = 0.0, im = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    re += x[i] * std::cos(2.0 * M_PI * f * double(i) / rate);
    im += x[i] * std::sin(2.0 * M_PI * f * double(i) / rate);
  }
  return (re * re + im * im) / double(x.size() * x.size());
}

double meanSquare(const std::vector<double>& x)
{
  // Unlike `powerAt` this takes in all frequencies. The stretch must not be empty.
  double s = 0.0;
  for (double v : x)
    s += v * v;
  return s / double(x.size());
}

} // namespace

// The signal carries each drawn event as the truth file describes it.
TEST(FixtureGenVariety, SignalCarriesTheDrawnEvents)
{
  // The drawn plan is wanted for its background and settings only. Its events are cleared and
  // replaced by hand-made ones at known times, so each check below knows where to look.
  ImplantPlan plan = makeImplantPlan(1.0, 5, {}, everything());
  plan.events.clear();
  auto add = [&plan](ImplantEvent e) { plan.events.push_back(e); return e; };
  ImplantEvent focal{EventKind::Seizure, 100.0, 160.0};
  focal.form = SeizureForm::AlphaTheta;
  focal.amplitude = 150.0;
  // The second channel gets a fifth of the amplitude and so a 25th of the power; the first keeps
  // full gain.
  focal.gain[1] = 0.2;
  focal.startHz = 9.0;
  focal.endHz = 5.0;
  add(focal);
  ImplantEvent wave{EventKind::Seizure, 300.0, 340.0};
  wave.form = SeizureForm::SpikeWave;
  wave.amplitude = 120.0;
  wave.startHz = wave.endHz = 3.0;
  add(wave);
  ImplantEvent brushing{EventKind::RhythmicArtefact, 500.0, 580.0};
  brushing.amplitude = 100.0;
  brushing.startHz = 4.0;
  brushing.salt = 77;
  add(brushing);
  // The fourth value chooses the channel: 2 puts the event on channel 1 and the 1 of the pop below
  // puts it on channel 0. Events made without it are checked on both.
  ImplantEvent flat{EventKind::FlatLine, 700.0, 710.0, 2};
  flat.amplitude = 1.0;
  add(flat);
  ImplantEvent chewing{EventKind::ChewingArtefact, 800.0, 820.0};
  chewing.amplitude = 150.0;
  chewing.startHz = 1.5;
  chewing.salt = 78;
  add(chewing);
  ImplantEvent pop{EventKind::ElectrodePop, 900.0, 902.0, 1};
  // The sign gives the direction of the step, here downwards.
  pop.amplitude = -800.0;
  add(pop);

  const double rate = kImplantRate;
  std::vector<double> ch[2];
  ImplantSignal signal(plan, 0);
  // 1000 s reach past the last event, which ends at 902 s.
  const int n = int(1000.0 * rate);
  std::vector<int> digital(size_t(n), 0);
  for (int c = 0; c < 2; ++c) {
    // Each call starts at sample 0 and fills the whole buffer, so the two channels can share it.
    signal.fill(0, c, digital.data(), n);
    for (int v : digital)
      ch[c].push_back(v * 0.1);
  }
  // Cuts out a stretch given in seconds; the limits are rounded down to samples.
  auto part = [&](int c, double from, double to) {
    return std::vector<double>(ch[c].begin() + std::ptrdiff_t(from * rate), ch[c].begin() + std::ptrdiff_t(to * rate));
  };
  // Ends before the first event at 100 s, so it holds background alone.
  const double background = meanSquare(part(0, 20.0, 80.0));
  // Focal: strong on its channel, weak on the other; the rhythm starts at 9 Hz.
  EXPECT_GT(meanSquare(part(0, 120.0, 150.0)), 10.0 * background);
  // The gain alone would give a ratio of 25. The background on the weak channel lowers it, hence
  // the factor of 8.
  EXPECT_GT(meanSquare(part(0, 120.0, 150.0)), 8.0 * meanSquare(part(1, 120.0, 150.0)));
  // A steady glide from 9 to 5 Hz over 60 s is at about 8.6 to 8.3 Hz in these four seconds. Power
  // near 8.5 Hz and little at 5.5 Hz shows that the rhythm runs from `startHz` down and not the
  // other way.
  EXPECT_GT(powerAt(part(0, 106.0, 110.0), 8.5, rate), 5.0 * powerAt(part(0, 106.0, 110.0), 5.5, rate));
  // Spike-and-wave: the 3-Hz fundamental and its harmonic, on both channels; the post-ictal
  // slowing is an event of its own and not drawn here.
  for (int c = 0; c < 2; ++c) {
    const std::vector<double> sw = part(c, 305.0, 335.0);
    // 4.5 Hz lies midway between the fundamental and the second harmonic, where a regular 3-Hz
    // pattern has next to nothing.
    EXPECT_GT(powerAt(sw, 3.0, rate), 50.0 * powerAt(sw, 4.5, rate)) << c;
    EXPECT_GT(powerAt(sw, 6.0, rate), 50.0 * powerAt(sw, 4.5, rate)) << c;
  }
  // Tooth brushing: the 4-Hz stroke rhythm with muscle activity above 20 Hz.
  const std::vector<double> brush = part(0, 510.0, 570.0);
  EXPECT_GT(powerAt(brush, 4.0, rate), 20.0 * powerAt(brush, 6.0, rate));
  // Flat on channel 1 only.
  for (double v : part(1, 700.1, 709.9))
    ASSERT_EQ(v, 0.0);
  // The other channel goes on, so the flat line is not a gap in the whole recording.
  EXPECT_GT(meanSquare(part(0, 700.1, 709.9)), 0.0);
  // Chewing: far above the background; the pop: a step of -800 uV on channel 0 decaying.
  EXPECT_GT(meanSquare(part(0, 801.0, 819.0)), 20.0 * background);
  // 20 ms after the step most of the 800 uV must still be there, and after 1.5 s less than 100 uV.
  // Each stretch is a few samples long and only its first one is used.
  EXPECT_LT(part(0, 900.02, 900.03).front(), -500.0);
  EXPECT_GT(part(0, 901.5, 901.6).front(), -100.0);
  EXPECT_LT(std::fabs(part(1, 900.02, 900.03).front()), 100.0);

  // The truth file names the drawn parameters.
  const QJsonObject truth = QJsonDocument::fromJson(truthJson(plan)).object();
  ASSERT_TRUE(truth.contains(QStringLiteral("variety")));
  // The events keep the order in which they were added, so the first one is the focal seizure.
  const QJsonObject first = truth.value(QStringLiteral("events")).toArray().at(0).toObject();
  EXPECT_EQ(first.value(QStringLiteral("form")).toString(), QStringLiteral("alphaTheta"));
  EXPECT_EQ(first.value(QStringLiteral("peakAmplitudeUv")).toDouble(), 150.0);
  EXPECT_TRUE(first.value(QStringLiteral("focal")).toBool());
  EXPECT_EQ(first.value(QStringLiteral("strongerChannel")).toInt(), 0);
}

// The sweep's corners draw their seizures as they say: forms, amplitudes, lengths and both
// channels; "all" leaves the forms of those corners out. The generalised spike-and-wave carries
// its spikes' harmonics far above its fundamental; the fast onset holds its fast rhythm before
// the slower one.
TEST(FixtureGenVariety, SweepCornersDrawTheirOwnSeizures)
{
  std::vector<SeizureForm> all;
  QString error;
  ASSERT_TRUE(parseSeizureForms(QStringLiteral("all"), all, error));
  // The forms of the sweep stay outside "all", so adding one to it would change what existing uses
  // of "all" draw.
  EXPECT_EQ(all.size(), 5u);
  int drawn = 0;
  for (const SweepCorner& c : sweepCorners()) {
    // Corners without ranges of their own have nothing to compare the draws with.
    if (c.draw.amplitudeHigh <= 0.0)
      continue;
    const ImplantVariety v = sweepVariety(c);
    // Planned for a whole day with the corner's own seed and background, as sweepOptions asks for
    // it in a written recording.
    const ImplantPlan plan = makeImplantPlan(24.0, c.seed, {}, v, 0, c.background);
    for (const ImplantEvent& e : plan.events) {
      if (e.kind != EventKind::Seizure)
        continue;
      ++drawn;
      EXPECT_NE(std::find(v.seizureForms.begin(), v.seizureForms.end(), e.form), v.seizureForms.end()) << c.name;
      EXPECT_GE(e.amplitude, c.draw.amplitudeLow) << c.name;
      EXPECT_LE(e.amplitude, c.draw.amplitudeHigh) << c.name;
      EXPECT_GE(e.end - e.begin, c.draw.lengthLow) << c.name;
      EXPECT_LE(e.end - e.begin, c.draw.lengthHigh) << c.name;
      // A generalised seizure has to be strong on both channels: the weaker one keeps at least 80
      // % of the amplitude.
      if (c.draw.generalised)
        EXPECT_GE(std::min(e.gain[0], e.gain[1]), 0.8) << c.name;
    }
  }
  // Makes sure that the checks in the loop really ran, as they would also pass on empty plans.
  EXPECT_GT(drawn, 200);

  ImplantPlan plan = makeImplantPlan(0.0, 5, {}, everything());
  plan.events.clear();
  ImplantEvent wave{EventKind::Seizure, 100.0, 130.0};
  wave.form = SeizureForm::GeneralisedSpikeWave;
  wave.amplitude = 100.0;
  wave.startHz = wave.endHz = 2.5;
  // Spikes this short against a period of 0.4 s spread their power over many harmonics, which the
  // check at 15 Hz relies on.
  wave.spikeSeconds = 0.006;
  wave.waveShare = 0.8;
  plan.events.push_back(wave);
  ImplantEvent fast{EventKind::Seizure, 300.0, 340.0};
  fast.form = SeizureForm::FastOnset;
  fast.amplitude = 150.0;
  // A fast rhythm from 25 Hz fills the first 10 s, then the seizure goes on at 9 Hz. The two
  // stretches measured below lie on either side of that change at 310 s.
  fast.onsetHz = 25.0;
  fast.onsetSeconds = 10.0;
  fast.onsetShare = 0.6;
  fast.startHz = fast.endHz = 9.0;
  plan.events.push_back(fast);
  ImplantSignal signal(plan, 0);
  const double rate = kImplantRate;
  const int n = int(400.0 * rate);
  std::vector<int> digital(size_t(n), 0);
  signal.fill(0, 0, digital.data(), n);
  // The values stay in digital steps here, since only ratios of power are compared.
  auto part = [&](double from, double to) {
    return std::vector<double>(digital.begin() + std::ptrdiff_t(from * rate), digital.begin() + std::ptrdiff_t(to * rate));
  };
  const std::vector<double> sw = part(105.0, 125.0);
  // 3.75 Hz is one and a half times the fundamental and so falls between two harmonics; 16.25 Hz
  // below does the same next to the sixth.
  EXPECT_GT(powerAt(sw, 2.5, rate), 20.0 * powerAt(sw, 3.75, rate));
  EXPECT_GT(powerAt(sw, 15.0, rate), 20.0 * powerAt(sw, 16.25, rate)); // the sixth harmonic
  const std::vector<double> onset = part(305.0, 309.0), after = part(320.0, 330.0);
  EXPECT_GT(powerAt(onset, 22.0, rate), 10.0 * powerAt(onset, 9.0, rate)); // slowing from 25 Hz
  EXPECT_GT(powerAt(after, 9.0, rate), 10.0 * powerAt(after, 22.0, rate));
}

// The swept background: its alpha rhythm lies in the chosen range, the scale multiplies the
// brain's background, hum and white noise are added, and large movement artefacts follow
// their ranges; without `set` nothing changes (the byte tests above).
TEST(FixtureGenBackground, SweptBackgroundShowsInTheSignal)
{
  // Returns the background of one channel in uV with all events removed. The seed is the same on
  // each call, so two results differ by the chosen settings and not by chance, which allows the
  // narrow tolerances below.
  auto channel = [](const ImplantBackground& b, int c, double seconds) {
    ImplantPlan plan = makeImplantPlan(1.0, 11, {}, {}, 0, b);
    plan.events.clear();
    ImplantSignal signal(plan, 0);
    const int n = int(seconds * kImplantRate);
    std::vector<int> digital(size_t(n), 0);
    signal.fill(0, c, digital.data(), n);
    std::vector<double> out;
    for (int v : digital)
      out.push_back(v * 0.1);
    return out;
  };
  ImplantBackground alpha;
  alpha.set = true;
  alpha.alphaLowHz = 11.0;
  alpha.alphaHighHz = 12.0;
  alpha.alphaUv = 20.0;
  // The strongest line of a range, in steps finer than the 120 s resolve.
  auto strongest = [](const std::vector<double>& x, double from, double to) {
    // Takes the highest single line in a range, because the rhythm may lie anywhere within its
    // limits and its exact frequency is not known here. A length of 120 s resolves about 0.008 Hz,
    // so steps of 0.002 Hz do not miss a peak.
    double best = 0.0;
    for (double f = from; f <= to; f += 0.002)
      best = std::max(best, powerAt(x, f, kImplantRate));
    return best;
  };
  for (int c = 0; c < 2; ++c) {
    const std::vector<double> x = channel(alpha, c, 120.0);
    // The stretch from 10.5 to 11 Hz is left out, as it borders on the chosen range.
    EXPECT_GT(strongest(x, 11.0, 12.0), 10.0 * strongest(x, 8.0, 10.5)) << c;
  }
  ImplantBackground doubled = alpha;
  doubled.scale = 2.0;
  // Twice the amplitude is four times the power. The tolerance leaves room for rounding to digital
  // steps.
  EXPECT_NEAR(meanSquare(channel(doubled, 0, 60.0)) / meanSquare(channel(alpha, 0, 60.0)), 4.0, 0.05);
  ImplantBackground hum = alpha;
  hum.humUv = 5.0;
  hum.whiteUv = 8.0;
  const std::vector<double> withHum = channel(hum, 0, 60.0), without = channel(alpha, 0, 60.0);
  EXPECT_GT(powerAt(withHum, 50.0, kImplantRate), 100.0 * powerAt(without, 50.0, kImplantRate));
  // Independent parts add in power. A hum of 5 uV amplitude has 5 * 5 / 2 = 12.5, white noise of 8
  // uV rms has 64, so 76.5 uV squared are expected on top, within 6.
  EXPECT_NEAR(meanSquare(withHum) - meanSquare(without), 12.5 + 64.0, 6.0);

  ImplantVariety variety;
  variety.artefacts = {EventKind::MovementArtefact};
  // The highest rate the generator accepts, to get many artefacts from one day.
  variety.artefactsPerDay = 96.0;
  ImplantBackground large;
  large.set = true;
  large.largeMovement = true;
  const ImplantPlan plan = makeImplantPlan(24.0, 12, {}, variety, 0, large);
  int count = 0, withMuscle = 0;
  for (const ImplantEvent& e : plan.events) {
    if (e.kind != EventKind::MovementArtefact)
      continue;
    ++count;
    // Counts the artefacts that carry muscle activity as well.
    withMuscle += e.muscleUv > 0.0 ? 1 : 0;
    EXPECT_GE(e.end - e.begin, 1.0);
    EXPECT_LE(e.end - e.begin, 15.0);
    EXPECT_GE(e.amplitude, 150.0);
    EXPECT_LE(e.amplitude, 1000.0);
    EXPECT_GE(e.components, 2);
    EXPECT_LE(e.components, 4);
  }
  // Of the 96 asked for, some may find no place in the day.
  EXPECT_GT(count, 60);
  // Between a quarter and three quarters must carry muscle activity, so both sorts really occur in
  // a drawn day.
  EXPECT_GT(withMuscle, count / 4);
  EXPECT_LT(withMuscle, 3 * count / 4);
}
