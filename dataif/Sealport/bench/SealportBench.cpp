// Opening and reading an encrypted implant recording (FixtureGen's long recording).
// Run: SealportBench [--hours=H] [benchmark options]; the default is a 2-hour file.

#include <sealport/Sealport.h>

#include <fixturegen/Fixtures.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

QString g_file;

void openFile(Sealport& reader, dataif::GainVector& gain, dataif::GainVector& offset)
{
  QString name = g_file;
  QString error;
  QString message;
  if (reader.openFile(name, gain, offset, error, message) != 0)
    qFatal("%s", qPrintable(error));
}

void BM_OpenAndClose(benchmark::State& state)
{
  dataif::GainVector gain, offset;
  for (auto _ : state) {
    Sealport reader;
    openFile(reader, gain, offset); // checks every chunk of the file
    QString error;
    reader.closeFile(error);
  }
}
BENCHMARK(BM_OpenAndClose)->Unit(benchmark::kMillisecond);

void BM_RandomPages(benchmark::State& state)
{
  const qint64 pageSamples = state.range(0);
  dataif::GainVector gain, offset;
  Sealport reader;
  openFile(reader, gain, offset);
  qint64 samples = 0;
  QString error;
  reader.getNumberOfSamples(samples, error);
  dataif::MatrixInt16CM data(pageSamples, 2);
  dataif::ReliabilityMatrix reliability(pageSamples, 2);
  std::mt19937_64 random(1);
  for (auto _ : state) {
    const qint64 first = qint64(random() % quint64(samples - pageSamples));
    benchmark::DoNotOptimize(reader.getData(first, pageSamples, data, reliability, error));
  }
  state.SetItemsProcessed(state.iterations() * pageSamples * 2);
}
// A 30-s page, a 10-minute block and an hour.
BENCHMARK(BM_RandomPages)->Arg(6211)->Arg(124219)->Arg(745313)->Unit(benchmark::kMillisecond);

} // namespace

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
  if (type == QtCriticalMsg || type == QtFatalMsg)
    fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  qInstallMessageHandler(quietHandler); // the file-type line of every open is a warning
  double hours = 2.0;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--hours=", 8) == 0)
      hours = std::atof(argv[i] + 8);
  QTemporaryDir folder;
  vx::fixture::FixtureOptions options;
  options.key = Sealport::configuredKey();
  options.implantHours = hours;
  options.kinds = QStringList{QStringLiteral("implant")};
  QStringList written;
  QString error;
  if (!folder.isValid() || !vx::fixture::generateFixtures(folder.path(), options, written, error))
    qFatal("cannot write the recording: %s", qPrintable(error));
  g_file = folder.filePath(QStringLiteral("implant/implant_long.edfe"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
