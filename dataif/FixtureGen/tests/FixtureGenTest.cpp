#include <fixturegen/Fixtures.h>

#include <edfseallib/edfseallib.h>
#include <platform/Folders.h>
#include <sealport/Sealport.h>
#include <testsupport/TempDataFolder.h>

#include <edflib.h>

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

using namespace vx::fixture;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QStringList relativeFiles(const QString& root)
{
  QStringList files;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << QDir(root).relativeFilePath(it.next());
  files.sort();
  return files;
}

class FixtureGenTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    s_folder = new vx::test::TempDataFolder;
    FixtureOptions options;
    options.key = Sealport::defaultKey();
    QStringList written;
    QString error;
    s_ok = generateFixtures(s_folder->root(), options, written, error);
    s_error = error;
  }
  static void TearDownTestSuite()
  {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_ok) << s_error.toStdString(); }

  static QString path(const QString& relative) { return s_folder->filePath(relative); }

  static vx::test::TempDataFolder* s_folder;
  static bool s_ok;
  static QString s_error;
};

vx::test::TempDataFolder* FixtureGenTest::s_folder = nullptr;
bool FixtureGenTest::s_ok = false;
QString FixtureGenTest::s_error;

// An EDF file opened with the system's EDF library, an independent reader.
struct PlainFile {
  explicit PlainFile(const QString& path)
  {
    rc = edfopen_file_readonly(QFile::encodeName(path).constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS);
  }
  ~PlainFile()
  {
    if (rc == 0)
      edfclose_file(hdr.handle);
  }
  std::vector<int> read(int signal, qint64 first, qint64 count)
  {
    std::vector<int> samples(static_cast<size_t>(count), 0);
    edfseek(hdr.handle, signal, first, EDFSEEK_SET);
    EXPECT_EQ(edfread_digital_samples(hdr.handle, signal, int(count), samples.data()), count);
    return samples;
  }
  edf_hdr_struct hdr{};
  int rc = -1;
};

double rms(const std::vector<int>& v)
{
  double sum = 0.0;
  for (int x : v)
    sum += double(x) * x;
  return std::sqrt(sum / double(v.size()));
}

TEST_F(FixtureGenTest, EveryKindIsWrittenAndTheBytesRepeat)
{
  const QStringList files = relativeFiles(s_folder->root());
  for (const char* expected :
       {"implant/implant_01.edf", "implant/implant_02.edfe", "implant/Events.xml", "implant/truth.json",
        "formats/plain.edf", "formats/edfplus_c.edf", "formats/edfplus_d.edf", "formats/plain.bdf",
        "formats/bdfplus_c.bdf", "formats/mixed_rates.edf", "formats/rate_tie.edf", "formats/many_signals.edf",
        "formats/date_31feb.edf", "formats/date_2084.edf", "formats/edfplus_c.edfe", "formats/plain_24bit.edfe"})
    EXPECT_TRUE(files.contains(QString::fromLatin1(expected))) << expected;

  vx::test::TempDataFolder again;
  FixtureOptions options;
  options.key = Sealport::defaultKey();
  QStringList written;
  QString error;
  ASSERT_TRUE(generateFixtures(again.root(), options, written, error)) << error.toStdString();
  EXPECT_EQ(relativeFiles(again.root()), files);
  EXPECT_EQ(written.size(), files.size());
  for (const QString& f : files)
    EXPECT_EQ(vx::test::readFile(again.filePath(f)), vx::test::readFile(path(f))) << f.toStdString();

  // Another seed changes the noise, not the layout.
  vx::test::TempDataFolder seeded;
  options.seed = 7;
  options.kinds = QStringList{QStringLiteral("implant")};
  ASSERT_TRUE(generateFixtures(seeded.root(), options, written, error));
  const QByteArray a = vx::test::readFile(seeded.filePath(QStringLiteral("implant/implant_01.edf")));
  const QByteArray b = vx::test::readFile(path(QStringLiteral("implant/implant_01.edf")));
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(a.left(256), b.left(256));
  EXPECT_NE(a, b);
}

TEST_F(FixtureGenTest, WrittenFilesHaveValidHeaders)
{
  struct Case {
    const char* file;
    int filetype, signalCount, samplesPerRecord;
    long long records, recordDuration, annotations;
  };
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
    ASSERT_EQ(f.rc, 0) << f.hdr.filetype;
    EXPECT_EQ(f.hdr.filetype, c.filetype);
    EXPECT_EQ(f.hdr.edfsignals, c.signalCount);
    EXPECT_EQ(f.hdr.signalparam[0].smp_in_datarecord, c.samplesPerRecord);
    EXPECT_EQ(f.hdr.datarecords_in_file, c.records);
    EXPECT_EQ(f.hdr.datarecord_duration, c.recordDuration);
    EXPECT_EQ(f.hdr.annotations_in_file, c.annotations);
  }

  PlainFile implant(path(QStringLiteral("implant/implant_01.edf")));
  EXPECT_EQ(implant.hdr.startdate_year, 2026);
  EXPECT_EQ(implant.hdr.startdate_month, 3);
  EXPECT_EQ(implant.hdr.starttime_hour, 22);
  EXPECT_EQ(QByteArray(implant.hdr.signalparam[1].label).trimmed(), QByteArray("EEG T2-T3"));
  EXPECT_DOUBLE_EQ(implant.hdr.signalparam[0].phys_max, 3276.7);
  EXPECT_DOUBLE_EQ(double(implant.hdr.signalparam[0].smp_in_datarecord) * 1e7 / double(implant.hdr.datarecord_duration),
                   207.03125);
  PlainFile plus(path(QStringLiteral("formats/edfplus_c.edf")));
  EXPECT_EQ(plus.hdr.starttime_subsecond, 2500000);
  EXPECT_STREQ(plus.hdr.patientcode, "P0042");

  // Raw fields, also of the deliberately odd headers that a strict reader refuses.
  struct Raw {
    const char* file;
    int offset, length;
    const char* text;
  };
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
    const QByteArray bytes = vx::test::readFile(path(QString::fromLatin1(r.file)));
    EXPECT_EQ(bytes.mid(r.offset, r.length), QByteArray(r.text)) << r.file << " at " << r.offset;
  }
  EXPECT_EQ(vx::test::readFile(path(QStringLiteral("formats/plain.bdf"))).at(0), '\xFF');
}

TEST_F(FixtureGenTest, EncryptedFilesHoldThePlainBytes)
{
  const QByteArray key = Sealport::defaultKey();
  for (const char* name : {"implant/implant_01", "implant/implant_02"}) {
    const QString sealed = path(QString::fromLatin1(name) + QStringLiteral(".edfe"));
    const QString back = path(QString::fromLatin1(name) + QStringLiteral(".back"));
    ASSERT_EQ(edfseal_unseal_file(QFile::encodeName(sealed).constData(), QFile::encodeName(back).constData(),
                                  reinterpret_cast<const unsigned char*>(key.constData())),
              0);
    EXPECT_EQ(vx::test::readFile(back), vx::test::readFile(path(QString::fromLatin1(name) + QStringLiteral(".edf"))));
    QFile::remove(back);
  }
}

TEST_F(FixtureGenTest, TruthFileDescribesTheContent)
{
  QJsonParseError parseError;
  const QJsonObject truth =
      QJsonDocument::fromJson(vx::test::readFile(path(QStringLiteral("implant/truth.json"))), &parseError).object();
  ASSERT_EQ(parseError.error, QJsonParseError::NoError);
  EXPECT_DOUBLE_EQ(truth[QStringLiteral("samplingRateHz")].toDouble(), 207.03125);
  const QJsonArray files = truth[QStringLiteral("files")].toArray();
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(files[1].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2026-03-14T22:12:00.000"));
  const QJsonArray gaps = truth[QStringLiteral("gaps")].toArray();
  ASSERT_EQ(gaps.size(), 1);
  EXPECT_NEAR(gaps[0].toObject()[QStringLiteral("durationSeconds")].toDouble(), 119.68, 1e-6);

  // Background level of channel 0: a quiet stretch of the first file.
  PlainFile first(path(QStringLiteral("implant/implant_01.edf")));
  PlainFile second(path(QStringLiteral("implant/implant_02.edf")));
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(second.rc, 0);
  for (const QJsonValue& f : files)
    EXPECT_EQ(f.toObject()[QStringLiteral("samples")].toDouble(), double(first.hdr.signalparam[0].smp_in_file));
  const double background = rms(first.read(0, 100 * 207, 30 * 207));

  QSet<QString> kinds;
  for (const QJsonValue& value : truth[QStringLiteral("events")].toArray()) {
    const QJsonObject e = value.toObject();
    const QString kind = e[QStringLiteral("kind")].toString();
    kinds.insert(kind);
    PlainFile& file = e[QStringLiteral("file")].toString() == QLatin1String("implant_01.edf") ? first : second;
    const qint64 begin = qint64(e[QStringLiteral("firstSample")].toDouble());
    const qint64 end = qint64(e[QStringLiteral("endSample")].toDouble());
    const int channel = e[QStringLiteral("channels")].toArray().first().toInt();
    SCOPED_TRACE(kind.toStdString() + " at " + std::to_string(begin));
    ASSERT_GT(end, begin);
    const std::vector<int> samples = file.read(channel, begin, end - begin);
    if (kind == QLatin1String("flatLine")) {
      EXPECT_EQ(rms(samples), 0.0);
    } else if (kind == QLatin1String("clipping")) {
      for (int s : samples)
        ASSERT_TRUE(s == 32767 || s == -32768) << s;
    } else if (kind == QLatin1String("spike")) {
      EXPECT_LT(*std::min_element(samples.begin(), samples.begin() + 8), -700); // about -120 uV at the peak
    } else if (kind == QLatin1String("seizure")) {
      const std::vector<int> plateau = file.read(channel, begin + 15 * 207, 20 * 207);
      EXPECT_GT(rms(plateau), 4.0 * background);
    } else if (kind == QLatin1String("sleep") || kind == QLatin1String("movementArtefact")) {
      EXPECT_GT(rms(samples), 1.5 * background);
    }
  }
  EXPECT_EQ(kinds, (QSet<QString>{QStringLiteral("sleep"), QStringLiteral("seizure"), QStringLiteral("spike"),
                                  QStringLiteral("movementArtefact"), QStringLiteral("flatLine"),
                                  QStringLiteral("clipping")}));
}

TEST_F(FixtureGenTest, EventsXmlLiesBesideTheRecording)
{
  QXmlStreamReader xml(vx::test::readFile(path(QStringLiteral("implant/Events.xml"))));
  QStringList seen;
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement
        && (xml.name() == QLatin1String("Evt") || xml.name() == QLatin1String("Sample"))) {
      const auto a = xml.attributes();
      seen << xml.name().toString() + QLatin1Char('|') + a.value(QLatin1String("tS")).toString() + QLatin1Char('|')
                  + a.value(QLatin1String(xml.name() == QLatin1String("Evt") ? "t" : "st")).toString();
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Evt|0|BS:Params"), QStringLiteral("Evt|10.5|Button"),
                               QStringLiteral("Evt|200.000|Seizure"), QStringLiteral("Sample|60.000|Spike")}));
}

struct ProgramRun {
  int exitCode = -1;
  QString out;
  QString err;
};

ProgramRun runFixtureGen(const QStringList& arguments)
{
  QProcess process;
  process.start(vx::programFilePath(QStringLiteral("FixtureGen")), arguments);
  ProgramRun run;
  if (!process.waitForFinished(60000))
    return run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(FixtureGenProgram, CommandLine)
{
  vx::test::TempDataFolder folder;
  const QString out = folder.filePath(QStringLiteral("out"));
  struct Case {
    QStringList arguments;
    int exitCode;
    const char* fragment; // in stderr, or in stdout for success
  };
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
      {{QStringLiteral("--help")}, 0, "--hours"},
      {{QStringLiteral("--out"), out, QStringLiteral("--kind"), QStringLiteral("edf,bdf")}, 0, "plain.bdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const ProgramRun run = runFixtureGen(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE((c.exitCode == 0 ? run.out : run.err).contains(QString::fromLatin1(c.fragment)))
        << run.out.toStdString() << run.err.toStdString();
  }
  EXPECT_EQ(relativeFiles(out), (QStringList{QStringLiteral("formats/plain.bdf"), QStringLiteral("formats/plain.edf"),
                                             QStringLiteral("formats/plain_16bit_range.bdf")}));
}

TEST(FixtureGenProgram, LongImplantRecordingOnDemand)
{
  vx::test::TempDataFolder folder;
  const QString keyFile = folder.filePath(QStringLiteral("key.txt"));
  const QByteArray key(32, '\x5A');
  ASSERT_TRUE(vx::test::writeFile(keyFile, key.toHex() + "\n"));
  const ProgramRun run = runFixtureGen({QStringLiteral("--out"), folder.root(), QStringLiteral("--kind"), QStringLiteral("implant"),
                                 QStringLiteral("--hours"), QStringLiteral("0.05"), QStringLiteral("--key-file"), keyFile});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  PlainFile f(folder.filePath(QStringLiteral("implant/implant_long.edf")));
  ASSERT_EQ(f.rc, 0);
  EXPECT_EQ(f.hdr.datarecords_in_file, 141); // 180 s in records of 1.28 s
  const QString back = folder.filePath(QStringLiteral("back.edf"));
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
  const Case cases[] = {{"300", 384, "1.28    ", 469}, {"256", 256, "1       ", 600}, {"200", 256, "1.28    ", 469}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    vx::test::TempDataFolder folder;
    const ProgramRun run = runFixtureGen({QStringLiteral("--out"), folder.root(), QStringLiteral("--kind"), QStringLiteral("implant"),
                                          QStringLiteral("--rate"), QLatin1String(c.rate)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const double rate = QByteArray(c.rate).toDouble();
    const QString edf = folder.filePath(QStringLiteral("implant/implant_01.edf"));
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
    bool found = false;
    for (const QJsonValue& value : truth[QStringLiteral("events")].toArray()) {
      const QJsonObject e = value.toObject();
      if (e[QStringLiteral("kind")].toString() != QLatin1String("seizure"))
        continue;
      found = true;
      EXPECT_EQ(e[QStringLiteral("firstSample")].toDouble(), std::ceil(200.0 * rate));
      const std::vector<int> plateau = file.read(0, qint64(215 * rate), qint64(20 * rate));
      EXPECT_GT(rms(plateau), 4.0 * background);
    }
    EXPECT_TRUE(found);
  }
}

// The implant fixtures written twice: by default into "bipolar", and with `variant` set into `name`.
void writeImplantPair(vx::test::TempDataFolder& folder, bool FixtureOptions::*variant, const QString& name)
{
  FixtureOptions options;
  options.key = Sealport::defaultKey();
  options.kinds = QStringList{QStringLiteral("implant")};
  QStringList written;
  QString error;
  ASSERT_TRUE(generateFixtures(folder.filePath(QStringLiteral("bipolar")), options, written, error)) << error.toStdString();
  options.*variant = true;
  ASSERT_TRUE(generateFixtures(folder.filePath(name), options, written, error)) << error.toStdString();
}

} // namespace

// The referential option: three electrodes against one common electrode whose differences are
// the two bipolar channels of the default output (which stays as it was).
TEST(FixtureGenReferential, ElectrodesAgainstACommonElectrode)
{
  vx::test::TempDataFolder folder;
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

  const qint64 n = 265 * 469;
  const std::vector<int> t12 = bipolar.read(0, 0, n), t23 = bipolar.read(1, 0, n);
  const std::vector<int> p = referential.read(0, 0, n), c = referential.read(1, 0, n), d = referential.read(2, 0, n);
  qint64 mismatches = 0, clamped = 0;
  for (qint64 k = 0; k < n; ++k) {
    const size_t i = size_t(k);
    if (std::abs(p[i]) == 32767 || p[i] == -32768 || std::abs(d[i]) == 32767 || d[i] == -32768) {
      ++clamped; // the clipping stretch: 16 bits hold the bipolar extreme but not the sum
      continue;
    }
    if (p[i] - c[i] != t12[i] || c[i] - d[i] != t23[i])
      ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_LT(clamped, qint64(4 * 265)); // at most the 3-s clipping stretch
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
  const qint64 n = 265 * 100;
  const std::vector<int> t12 = bipolar.read(0, 0, n), t23 = bipolar.read(1, 0, n);
  const std::vector<int> pc = againstC.read(0, 0, n), dc = againstC.read(1, 0, n);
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
