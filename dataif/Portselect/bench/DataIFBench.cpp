// Reads the generated 24-hour two-channel implant recording (EDF+C, 207.03125 Hz, 1.28-s
// records) through DataIF in 10-s pages, sequentially and at random, opens it
// with all its annotations, and sweeps it once. Beside each figure the same work done by
// the system's EDF library, by a plain read() of the file and by a raw reader (one pread per
// page, decoded straight into doubles). The pages of DataIF and the EDF library are compared
// sample for sample first.
//
// Usage: PortselectBench [folder]   (default: a temporary folder, removed afterwards)

#include <fixturegen/Fixtures.h>
#include <portselect/DataIF.h>
#include <sealport/Sealport.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <edflib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <functional>
#include <random>
#include <vector>

namespace {

// 1.28 s at 207.03125 Hz is exactly 265 samples, so records hold whole numbers of samples.
constexpr int Spr = 265;                         // per 1.28-s record
constexpr int Records = 24 * 3600 * 100 / 128;   // 67500 records = 24 h
// 10 s would be 2070.3 samples, so the page is cut to 2070. It is no multiple of Spr (7 records
// are 1855 samples), so a page touches 8 records when it starts within the first 51 samples of a
// record and 9 otherwise.
constexpr qint64 Page = 2070;                    // 10 s at 207.03125 Hz
constexpr qint64 Samples = static_cast<qint64>(Records) * Spr;

double mb(qint64 bytes) { return bytes / (1024.0 * 1024.0); }

// Best of three runs, in seconds.
double best(const std::function<bool()>& run)
{
    double fastest = 1e30;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        // One failed run ends the measurement with -1.0, which no elapsed time can equal; main
        // tests openOurs for it before comparing the annotation texts.
        if (!run())
            return -1.0;
        fastest = std::min(fastest, t.nsecsElapsed() / 1e9);
    }
    return fastest;
}

// Both orders give 8642 starts. In sequence the last page begins at 17886870 and has only 630
// samples left, so page readers must accept a short last page. At random each start leaves room
// for a full page.
std::vector<qint64> pageStarts(bool random)
{
    std::vector<qint64> starts;
    for (qint64 first = 0; first < Samples; first += Page)
        starts.push_back(first);
    if (random) {
        // The fixed seed makes every call return the same random pages, so the comparison and the
        // timed readers all work on one list.
        std::mt19937_64 gen(7);
        for (qint64& s : starts)
            s = static_cast<qint64>(gen() % static_cast<quint64>(Samples - Page));
    }
    return starts;
}

// One pread per page, decoded straight into doubles.
struct RawReader {
    // Opened and closed by main, not by this struct. main must also set headerBytes and
    // recordBytes before the first page().
    int fd = -1;
    long long headerBytes = 0;
    long long recordBytes = 0;
    std::vector<unsigned char> bytes;
    // Channel 0 fills the first Page values and channel 1 the next Page values, even when a short
    // page leaves a gap between them.
    std::vector<double> out = std::vector<double>(static_cast<size_t>(2 * Page));

    // Reads the whole records that cover the page in one call, then picks both channels out of
    // them. For first = 2070, r0 is 7 and r1 is 4139 / 265 = 15, so nine records are read and the
    // first sample is number 215 of record 7.
    bool page(qint64 first)
    {
        const qint64 count = std::min(Page, Samples - first);
        const long long r0 = first / Spr;
        const long long r1 = (first + count - 1) / Spr;
        const long long n = (r1 - r0 + 1) * recordBytes;
        bytes.resize(static_cast<size_t>(n));
        // pread takes its own offset, so no seek is needed. A short read counts as a failure,
        // because the decoding below relies on all n bytes.
        if (pread(fd, bytes.data(), static_cast<size_t>(n), headerBytes + r0 * recordBytes) != n)
            return false;
        for (int c = 0; c < 2; ++c) {
            double* o = out.data() + c * Page;
            for (qint64 k = 0; k < count; ++k) {
                const qint64 s = first + k;
                // Within a record channel 1 follows channel 0 after Spr two-byte samples, that is
                // 530 bytes on.
                const unsigned char* b =
                    bytes.data() + (s / Spr - r0) * recordBytes + c * Spr * 2 + (s % Spr) * 2;
                // Samples are little-endian 16-bit two's complement. Going through uint16_t and
                // int16_t restores the sign: bytes FF FF give 65535 and then -1.
                o[k] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
            }
        }
        return true;
    }
};

// Takes seconds and prints milliseconds. The ratio is base over ours, so above 1 means DataIF is
// faster: 2 ms against 5 ms prints 2.50x.
void line(const char* what, double ours, double base, const char* baseName)
{
    std::printf("%-28s %9.3f ms   %-22s %9.3f ms   ratio %6.2fx\n", what, ours * 1e3, baseName,
                base * 1e3, base / ours);
}

} // namespace

// Returns 1 if the recording cannot be written or opened, a sample differs or an annotation text
// of the EDF library is missing in DataIF's, so a run is a correctness check as well.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString path = folder + "/implant/implant_long.edf";
    const QByteArray path8 = path.toLocal8Bit();

    // A recording already in the given folder is used as it is, which spares later runs the
    // generation. It has to be the 24-hour one, since Records and Samples are constants and not
    // read from the file.
    if (!QFile::exists(path)) {
        vx::fixture::FixtureOptions options;
        options.key = Sealport::configuredKey();
        options.implantHours = 24;
        options.kinds = QStringList{QStringLiteral("implant")};
        QStringList written;
        QString error;
        if (!vx::fixture::generateFixtures(folder, options, written, error)) {
            std::fprintf(stderr, "cannot write the recording: %s\n", qPrintable(error));
            return 1;
        }
    }
    const qint64 fileBytes = QFile(path).size();
    std::printf("file %s: %.1f MB, 2 channels x %lld samples, 10-s pages of %lld samples\n",
                qPrintable(path), mb(fileBytes), static_cast<long long>(Samples),
                static_cast<long long>(Page));

    // Plain read() of the whole file (also warms the page cache).
    const double plain = best([&] {
        // Opening and closing are part of the timed work. A read error ends the loop like the end
        // of the file does, and the total then falls short of fileBytes, which fails the run.
        const int fd = open(path8.constData(), O_RDONLY);
        std::vector<char> buf(1 << 20);
        qint64 total = 0;
        for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;)
            total += n;
        close(fd);
        return total == fileBytes;
    });

    // The system's EDF library.
    edf_hdr_struct libHdr;
    // With this flag the library collects the annotations while opening, so their number is known
    // right afterwards and openLib below times the same work.
    if (edfopen_file_readonly(path8.constData(), &libHdr, EDFLIB_READ_ALL_ANNOTATIONS) < 0) {
        std::fprintf(stderr, "the EDF library cannot open the file (%d)\n", libHdr.filetype);
        return 1;
    }
    const long long libAnnotations = libHdr.annotations_in_file;
    QStringList libTexts;
    for (long long i = 0; i < libAnnotations; ++i) {
        edf_annotation_struct a;
        if (edf_get_annotation(libHdr.handle, static_cast<int>(i), &a) == 0)
            libTexts.append(QString::fromUtf8(a.annotation));
    }
    std::vector<int> libBuf(static_cast<size_t>(Page));
    // The library keeps a read position per signal, so each channel is positioned and read on its
    // own. Both go into the same buffer, as only the time matters here. On the last sequential
    // page 630 samples are expected, not 2070.
    auto libPage = [&](qint64 first) {
        for (int c = 0; c < 2; ++c) {
            edfseek(libHdr.handle, c, first, EDFSEEK_SET);
            if (edfread_digital_samples(libHdr.handle, c, static_cast<int>(Page), libBuf.data())
                != std::min(Page, Samples - first))
                return false;
        }
        return true;
    };

    // This object stays open for the comparison and all paged timings, so these contain no opening
    // cost.
    DataIF data;
    dataif::GainVector gain, offset;
    QString error, message;
    if (data.openFile(path, gain, offset, error, message) < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // 32-bit integers are the native type of the "EDF" reader and also what the library's digital
    // read delivers, so the values can be compared exactly, without scaling.
    dataif::MatrixInt32CM block(Page, 2);
    dataif::ReliabilityMatrix reliab(Page, 2);

    // The same samples from both readers.
    for (qint64 first : pageStarts(true)) {
        // Random starts leave room for a full page, so anything but Page samples is an error here,
        // while dataPage below must allow for the short last page.
        if (data.getData(first, Page, block, reliab, error) != Page) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        for (int c = 0; c < 2; ++c) {
            edfseek(libHdr.handle, c, first, EDFSEEK_SET);
            edfread_digital_samples(libHdr.handle, c, static_cast<int>(Page), libBuf.data());
            for (qint64 k = 0; k < Page; ++k)
                if (block(static_cast<size_t>(k), static_cast<size_t>(c)) != libBuf[static_cast<size_t>(k)]) {
                    std::fprintf(stderr, "sample %lld of channel %d differs\n",
                                 static_cast<long long>(first + k), c);
                    return 1;
                }
        }
    }

    RawReader raw;
    raw.fd = open(path8.constData(), O_RDONLY);
    {
        // The header size, and the two EEG signals first in every record.
        char fixed[256];
        if (pread(raw.fd, fixed, sizeof fixed, 0) != 256)
            return 1;
        // The header size stands as eight ASCII characters at byte 184 without a terminating zero,
        // hence the bounded copy before atoll.
        raw.headerBytes = std::atoll(std::string(fixed + 184, 8).c_str());
        // The record length comes from the file size, so it includes whatever a record holds after
        // the 1060 bytes of the two EEG signals. page() needs it as the stride from record to
        // record.
        raw.recordBytes = (fileBytes - raw.headerBytes) / Records;
    }

    auto dataPage = [&](qint64 first) {
        return data.getData(first, Page, block, reliab, error) == std::min(Page, Samples - first);
    };
    for (bool random : {false, true}) {
        const std::vector<qint64> starts = pageStarts(random);
        // One timed run walks through all starts and stops at the first page that fails. The list
        // is built beforehand and so stays out of the time.
        auto pages = [&](const std::function<bool(qint64)>& one) {
            return best([&] {
                for (qint64 first : starts)
                    if (!one(first))
                        return false;
                return true;
            });
        };
        const double ours = pages(dataPage);
        const double lib = pages(libPage);
        const double rawTime = pages([&](qint64 first) { return raw.page(first); });
        const char* kind = random ? "random" : "sequential";
        std::printf("\n10-s pages, %s (%zu pages): DataIF %.0f pages/s\n", kind, starts.size(),
                    starts.size() / ours);
        line("  DataIF", ours, lib, "EDF library");
        line("  DataIF", ours, rawTime, "raw pread reader");
    }
    std::printf("  (plain read() of the whole file: %.3f ms, %.0f MB/s)\n", plain * 1e3,
                mb(fileBytes) / plain);
    // Both must be closed before the next part: the EDF library refuses to open a path that it
    // already has open.
    data.closeFile(error);
    edfclose_file(libHdr.handle);

    // Open with all annotations.
    int annotationCount = 0;
    QStringList ourTexts;
    // A new DataIF per run makes reading the configuration and choosing the reader part of the
    // figure.
    const double openOurs = best([&] {
        DataIF d;
        QList<AnnotationFromFile> annotations;
        if (d.openFile(path, gain, offset, error, message) < 0
            || d.getAnnotations(annotations, error) < 0)
            return false;
        annotationCount = annotations.size();
        // Without clearing, the texts of the three runs would pile up.
        ourTexts.clear();
        for (const AnnotationFromFile& a : annotations)
            ourTexts.append(a.text);
        return d.closeFile(error) == 0;
    });
    const double openLib = best([&] {
        edf_hdr_struct h;
        if (edfopen_file_readonly(path8.constData(), &h, EDFLIB_READ_ALL_ANNOTATIONS) < 0)
            return false;
        return edfclose_file(h.handle) == 0;
    });
    std::printf("\nopen with all annotations (%d with Events.xml; the EDF library %lld):\n",
                annotationCount, libAnnotations);
    line("  DataIF", openOurs, openLib, "EDF library");
    line("  DataIF", openOurs, plain, "plain read()");

    // One sweep of the whole recording.
    {
        // Opening and allocating stay outside the timing. The sample matrix alone takes about 143
        // MB (17887500 x 2 x 4 bytes), and one getData call fills it.
        DataIF d;
        d.openFile(path, gain, offset, error, message);
        dataif::MatrixInt32CM all(Samples, 2);
        dataif::ReliabilityMatrix allReliab(Samples, 2);
        const double sweep = best([&] { return d.getData(0, Samples, all, allReliab, error) == Samples; });
        std::printf("\none sweep of the whole recording:\n");
        line("  DataIF", sweep, plain, "plain read()");
        d.closeFile(error);
    }
    close(raw.fd);
    // Checked in one direction only: DataIF's list also has the entries of Events.xml, so it may
    // be longer than the library's.
    bool sameTexts = openOurs >= 0;
    for (const QString& t : libTexts)
        sameTexts = sameTexts && ourTexts.contains(t);
    if (!sameTexts) {
        std::fprintf(stderr, "annotations differ from the EDF library's\n");
        return 1;
    }
    return 0;
}
