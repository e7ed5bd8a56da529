// Opens and reads the generated encrypted implant recording (24 hours unless told) in 10-s
// pages, sequentially and at random, beside the system's EDF library on the plain twin of
// the same recording. The samples of both are compared first. Each figure is the best of five
// runs, ours and the library's taking turns.
//
// Usage: SealportBench [folder] [--hours=H]   (default: a temporary folder)

#include <sealport/Sealport.h>

#include <fixturegen/Fixtures.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <edflib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr qint64 Page = 2070; // 10 s at 207.03125 Hz

// Best of five runs of each, in seconds, the two taking turns so that both meet the same
// load of the machine; negative when a run fails.
std::pair<double, double> bestOfTurns(const std::function<bool()>& ours,
                                      const std::function<bool()>& base)
{
  double fastest[2] = {1e30, 1e30};
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 2; ++k) {
      QElapsedTimer t;
      t.start();
      if (!(k == 0 ? ours : base)())
        return {-1.0, -1.0};
      fastest[k] = std::min(fastest[k], t.nsecsElapsed() / 1e9);
    }
  }
  return {fastest[0], fastest[1]};
}

void line(const char* what, double ours, double base)
{
  std::printf("%-34s Sealport %9.3f ms   EDF library (plain twin) %9.3f ms   ratio %6.2fx\n", what,
              ours * 1e3, base * 1e3, base / ours);
}

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  qInstallMessageHandler(quietHandler); // the file-type line of every open is a warning
  double hours = 24.0;
  QString folder;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--hours=", 8) == 0)
      hours = std::atof(argv[i] + 8);
    else
      folder = QString::fromLocal8Bit(argv[i]);
  }
  QTemporaryDir tmp;
  if (folder.isEmpty())
    folder = tmp.path();
  const QString sealed = folder + "/implant/implant_long.edfe";
  const QString plain = folder + "/implant/implant_long.edf";
  if (!QFile::exists(sealed) || !QFile::exists(plain)) {
    vx::fixture::FixtureOptions options;
    options.key = Sealport::configuredKey();
    options.implantHours = hours;
    options.kinds = QStringList{QStringLiteral("implant")};
    QStringList written;
    QString error;
    if (!vx::fixture::generateFixtures(folder, options, written, error)) {
      std::fprintf(stderr, "cannot write the recording: %s\n", qPrintable(error));
      return 1;
    }
  }
  const QByteArray plain8 = QFile::encodeName(plain);
  std::printf("%s: %.1f MB\n", qPrintable(sealed), QFile(sealed).size() / 1048576.0);

  dataif::GainVector gain, offset;
  QString error, message;
  auto openSealed = [&](Sealport& reader) {
    QString name = sealed;
    return reader.openFile(name, gain, offset, error, message) == 0;
  };

  // Open: the container, every chunk and all annotations.
  const auto [openOurs, openLib] = bestOfTurns(
      [&] {
        Sealport reader;
        return openSealed(reader) && reader.closeFile(error) == 0;
      },
      [&] {
        edf_hdr_struct h;
        return edfopen_file_readonly(plain8.constData(), &h, EDFLIB_READ_ALL_ANNOTATIONS) == 0
               && edfclose_file(h.handle) == 0;
      });
  if (openOurs < 0 || openLib < 0) {
    std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
    return 1;
  }
  line("open with all annotations", openOurs, openLib);

  Sealport reader;
  edf_hdr_struct lib;
  if (!openSealed(reader)
      || edfopen_file_readonly(plain8.constData(), &lib, EDFLIB_READ_ALL_ANNOTATIONS) != 0)
    return 1;
  qint64 samples = 0;
  reader.getNumberOfSamples(samples, error);
  dataif::MatrixInt16CM block(Page, 2);
  dataif::ReliabilityMatrix reliab(Page, 2);
  std::vector<int> libBuf(static_cast<size_t>(Page));

  for (bool random : {false, true}) {
    std::vector<qint64> starts;
    for (qint64 first = 0; first < samples; first += Page)
      starts.push_back(first);
    if (random) {
      std::mt19937_64 gen(7);
      for (qint64& s : starts)
        s = static_cast<qint64>(gen() % static_cast<quint64>(samples - Page));
    }
    // The same samples from both.
    for (qint64 first : starts) {
      const qint64 n = reader.getData(first, Page, block, reliab, error);
      if (n != std::min(Page, samples - first)) {
        std::fprintf(stderr, "page at %lld: %s\n", static_cast<long long>(first), qPrintable(error));
        return 1;
      }
      for (int c = 0; c < 2; ++c) {
        edfseek(lib.handle, c, first, EDFSEEK_SET);
        if (edfread_digital_samples(lib.handle, c, static_cast<int>(n), libBuf.data()) != n)
          return 1;
        for (qint64 k = 0; k < n; ++k)
          if (block(size_t(k), size_t(c)) != libBuf[size_t(k)]) {
            std::fprintf(stderr, "sample %lld of channel %d differs\n",
                         static_cast<long long>(first + k), c);
            return 1;
          }
      }
    }
    const auto [ours, base] = bestOfTurns(
        [&] {
          for (qint64 first : starts)
            if (reader.getData(first, Page, block, reliab, error) < 0)
              return false;
          return true;
        },
        [&] {
          for (qint64 first : starts)
            for (int c = 0; c < 2; ++c) {
              edfseek(lib.handle, c, first, EDFSEEK_SET);
              if (edfread_digital_samples(lib.handle, c, static_cast<int>(Page), libBuf.data()) < 0)
                return false;
            }
          return true;
        });
    char what[64];
    std::snprintf(what, sizeof what, "%zu 10-s pages, %s", starts.size(),
                  random ? "random" : "sequential");
    line(what, ours, base);
  }
  reader.closeFile(error);
  edfclose_file(lib.handle);
  return 0;
}
