// Opens and reads the generated encrypted implant recording (24 hours unless told) in 10-s
// pages, sequentially and at random, beside the system's EDF library on the plain twin of
// the same recording. The samples of both are compared first. Each figure is the best of five
// runs, ours and the library's taking turns. The library runs in a process of its own that
// starts no thread: in a process with threads glibc locks every stdio call the library makes
// (ours reads with pread and starts its checking threads). Random pages are also set beside
// their floor: reading and hashing every chunk a page touches once and deciphering its bytes,
// the re-check each read of a chunk from disk owes.
//
// Usage: SealportBench [folder] [--hours=H]   (default: a temporary folder)

#include <sealport/Sealport.h>

#include <fixturegen/Fixtures.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <edflib.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr qint64 Page = 2070; // 10 s at 207.03125 Hz
const char* const ChildOption = "--edflib-run";

// First samples of the pages: every page in order, or as many at random.
std::vector<qint64> pageStarts(qint64 samples, bool random)
{
  std::vector<qint64> starts;
  for (qint64 first = 0; first < samples; first += Page)
    starts.push_back(first);
  if (random) {
    std::mt19937_64 gen(7);
    for (qint64& s : starts)
      s = static_cast<qint64>(gen() % static_cast<quint64>(samples - Page));
  }
  return starts;
}

// The EDF library's passes over the pages of signalCount 0 and 1 on an open file.
bool libraryPages(int handle, const std::vector<qint64>& starts, std::vector<int>& buffer)
{
  for (qint64 first : starts)
    for (int c = 0; c < 2; ++c) {
      edfseek(handle, c, first, EDFSEEK_SET);
      if (edfread_digital_samples(handle, c, static_cast<int>(Page), buffer.data()) < 0)
        return false;
    }
  return true;
}

int threadsOfThisProcess()
{
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key)
    if (key == "Threads:") {
      int n = 0;
      status >> n;
      return n;
    }
  return 0;
}

// The baseline process: `SealportBench --edflib-run open|sequential|random <plain> <samples>`
// times one run (a page pass after an untimed one) and prints its seconds and its threads.
int libraryRun(int argc, char** argv)
{
  if (argc != 5)
    return 2;
  const std::string what = argv[2];
  const char* plain = argv[3];
  const qint64 samples = std::atoll(argv[4]);
  edf_hdr_struct h;
  if (what == "open") {
    QElapsedTimer t;
    t.start();
    if (edfopen_file_readonly(plain, &h, EDFLIB_READ_ALL_ANNOTATIONS) != 0 || edfclose_file(h.handle) != 0)
      return 1;
    std::printf("%.9f %d\n", t.nsecsElapsed() / 1e9, threadsOfThisProcess());
    return 0;
  }
  if (samples <= Page || edfopen_file_readonly(plain, &h, EDFLIB_READ_ALL_ANNOTATIONS) != 0)
    return 1;
  const std::vector<qint64> starts = pageStarts(samples, what == "random");
  std::vector<int> buffer(static_cast<size_t>(Page));
  if (!libraryPages(h.handle, starts, buffer))
    return 1;
  QElapsedTimer t;
  t.start();
  if (!libraryPages(h.handle, starts, buffer))
    return 1;
  const double seconds = t.nsecsElapsed() / 1e9;
  edfclose_file(h.handle);
  std::printf("%.9f %d\n", seconds, threadsOfThisProcess());
  return 0;
}

// One timed run of the baseline process; negative when it fails. `threads` gets its count.
double libraryInItsOwnProcess(const QString& what, const QString& plain, qint64 samples, int& threads)
{
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(),
              {QLatin1String(ChildOption), what, plain, QString::number(samples)});
  if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
    std::fprintf(stderr, "the EDF library's run (%s) failed: %s\n", qPrintable(what),
                 child.readAllStandardError().constData());
    return -1.0;
  }
  const QList<QByteArray> parts = child.readAllStandardOutput().simplified().split(' ');
  bool ok = parts.size() == 2;
  const double seconds = ok ? parts[0].toDouble(&ok) : -1.0;
  threads = ok ? parts[1].toInt() : 0;
  return ok ? seconds : -1.0;
}

// Best of five runs of each, in seconds, the two taking turns so that both meet the same
// load of the machine; negative when a run fails. The baseline's run reports its own time.
std::pair<double, double> bestOfTurns(const std::function<bool()>& ours,
                                      const std::function<double()>& base)
{
  double fastest[2] = {1e30, 1e30};
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    if (!ours())
      return {-1.0, -1.0};
    fastest[0] = std::min(fastest[0], t.nsecsElapsed() / 1e9);
    const double b = base();
    if (b < 0)
      return {-1.0, -1.0};
    fastest[1] = std::min(fastest[1], b);
  }
  return {fastest[0], fastest[1]};
}

// The floor of random pages in the sealed file: per page, every chunk its data records touch
// read with pread and hashed once with SHA-256 (an HMAC-SHA256 tag costs that pass and two
// blocks more), and the page's bytes deciphered with AES-256-CTR; no chunk is kept between
// pages. Seconds of the pass, negative on failure.
class ChunkFloor
{
public:
  // The plain twin's layout: header bytes and bytes per data record (16-bit samples), and the
  // samples per record of signal 0.
  bool layout(const QString& plain)
  {
    QFile f(plain);
    if (!f.open(QIODevice::ReadOnly))
      return false;
    const QByteArray head = f.read(256);
    if (head.size() != 256)
      return false;
    m_headerBytes = head.mid(184, 8).trimmed().toLongLong();
    const int signalCount = head.mid(252, 4).trimmed().toInt();
    if (signalCount < 1)
      return false;
    f.seek(256 + qint64(signalCount) * 216);
    const QByteArray counts = f.read(qint64(signalCount) * 8);
    if (counts.size() != signalCount * 8)
      return false;
    m_recordBytes = 0;
    for (int i = 0; i < signalCount; ++i)
      m_recordBytes += counts.mid(i * 8, 8).trimmed().toLongLong() * 2;
    m_perRecord = counts.mid(0, 8).trimmed().toLongLong();
    return m_headerBytes > 0 && m_recordBytes > 0 && m_perRecord > 0;
  }

  double run(const QString& sealed, const std::vector<qint64>& starts)
  {
    constexpr qint64 Chunk = 65536, Tag = 32, Container = 128;
    const int fd = ::open(QFile::encodeName(sealed).constData(), O_RDONLY);
    if (fd < 0)
      return -1.0;
    std::vector<unsigned char> buffer(size_t(Chunk + Tag)), plain(size_t(Chunk * 2));
    const unsigned char key[32] = {1}, iv[16] = {2};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    bool ok = md && cipher && EVP_EncryptInit_ex(cipher, EVP_aes_256_ctr(), nullptr, key, iv) == 1;
    QElapsedTimer t;
    t.start();
    for (size_t p = 0; ok && p < starts.size(); ++p) {
      const qint64 from = m_headerBytes + starts[p] / m_perRecord * m_recordBytes;
      const qint64 to = m_headerBytes + ((starts[p] + Page - 1) / m_perRecord + 1) * m_recordBytes;
      for (qint64 c = from / Chunk; ok && c <= (to - 1) / Chunk; ++c) {
        ok = ::pread(fd, buffer.data(), buffer.size(), Container + c * (Chunk + Tag)) > 0
             && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1
             && EVP_DigestUpdate(md, buffer.data(), size_t(Chunk)) == 1
             && EVP_DigestFinal_ex(md, digest, &digestLength) == 1;
      }
      int written = 0;
      ok = ok && EVP_EncryptInit_ex(cipher, nullptr, nullptr, nullptr, iv) == 1
           && EVP_EncryptUpdate(cipher, plain.data(), &written, buffer.data(), int(std::min(to - from, Chunk)))
                  == 1;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    EVP_MD_CTX_free(md);
    EVP_CIPHER_CTX_free(cipher);
    ::close(fd);
    return ok ? seconds : -1.0;
  }

private:
  qint64 m_headerBytes = 0;
  qint64 m_recordBytes = 0;
  qint64 m_perRecord = 0;
};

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
  if (argc > 1 && std::strcmp(argv[1], ChildOption) == 0)
    return libraryRun(argc, argv); // before anything that could start a thread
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
  int libraryThreads = 0;
  const auto [openOurs, openLib] = bestOfTurns(
      [&] {
        Sealport reader;
        return openSealed(reader) && reader.closeFile(error) == 0;
      },
      [&] { return libraryInItsOwnProcess(QStringLiteral("open"), plain, 0, libraryThreads); });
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
    const std::vector<qint64> starts = pageStarts(samples, random);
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
          return libraryInItsOwnProcess(random ? QStringLiteral("random") : QStringLiteral("sequential"),
                                        plain, samples, libraryThreads);
        });
    if (ours < 0 || base < 0)
      return 1;
    char what[64];
    std::snprintf(what, sizeof what, "%zu 10-s pages, %s", starts.size(),
                  random ? "random" : "sequential");
    line(what, ours, base);
    if (random) {
      ChunkFloor floor;
      double fastest = 1e30;
      for (int i = 0; i < 5 && floor.layout(plain); ++i)
        fastest = std::min(fastest, floor.run(sealed, starts));
      if (fastest > 0 && fastest < 1e30)
        std::printf("%-34s floor    %9.3f ms   Sealport at %4.2fx its floor   floor beside the EDF library "
                    "%6.2fx\n",
                    "  chunk re-check alone", fastest * 1e3, ours / fastest, base / fastest);
    }
  }
  std::printf("threads of the EDF library's process: %d\n", libraryThreads);
  reader.closeFile(error);
  edfclose_file(lib.handle);
  return 0;
}
