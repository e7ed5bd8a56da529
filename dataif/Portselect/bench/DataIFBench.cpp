// Reads a generated 24-hour two-channel implant recording (207.03125 Hz, 1.28-s records)
// through DataIF page by page (10-s pages) and in one sweep, beside a plain sequential read
// of the same file, and prints MB/s and pages/s.
//
// Usage: PortselectBench [folder]   (default: a temporary folder, removed afterwards)

#include "EdfTestFile.h"

#include <portselect/DataIF.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double mb(qint64 bytes) { return bytes / (1024.0 * 1024.0); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString path = folder + "/bench24h.edf";

    const int spr = 265;               // per 1.28-s record
    const int records = 24 * 3600 * 100 / 128; // 67500 records = 24 h
    if (!QFile::exists(path)) {
        edftest::Spec spec;
        spec.records = records;
        spec.duration = "1.28";
        spec.signalList = {{"EEG Ch1-Ref", spr}, {"EEG Ch2-Ref", spr}};
        spec.value = [](int s, long long i) { return static_cast<int>((i * (s + 3)) % 60000 - 30000); };
        if (!edftest::writeFile(path, edftest::build(spec))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const qint64 fileBytes = QFile(path).size();
    const qint64 dataBytes = static_cast<qint64>(records) * spr * 2 * 2;
    std::printf("file %s: %.1f MB, 2 channels x %lld samples\n", qPrintable(path), mb(fileBytes),
                static_cast<long long>(records) * spr);

    // Plain sequential read of the same file.
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        QByteArray buf(1 << 20, 0);
        QElapsedTimer t;
        t.start();
        qint64 total = 0;
        for (qint64 n; (n = f.read(buf.data(), buf.size())) > 0;)
            total += n;
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("plain sequential read : %8.1f MB/s (%.3f s)\n", mb(total) / s, s);
    }

    DataIF data;
    dataif::GainVector gain, offset;
    QString error, message;
    if (data.openFile(path, gain, offset, error, message) < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qint64 samples = 0;
    data.getNumberOfSamples(samples, error);

    // 10-s pages.
    {
        const qint64 page = 2070; // 10 s at 207.03125 Hz
        dataif::MatrixInt32CM block(page, 2);
        dataif::ReliabilityMatrix reliab(page, 2);
        QElapsedTimer t;
        t.start();
        qint64 pages = 0, read = 0;
        for (qint64 first = 0; first < samples; first += page, ++pages) {
            const qint64 n = data.getData(first, page, block, reliab, error);
            if (n < 0) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            read += n;
        }
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("DataIF 10-s pages     : %8.1f MB/s %10.0f pages/s (%lld pages, %.3f s)\n",
                    mb(read * 2 * 2) / s, pages / s, static_cast<long long>(pages), s);
    }

    // One sweep of the whole recording.
    {
        dataif::MatrixInt32CM block(samples, 2);
        dataif::ReliabilityMatrix reliab(samples, 2);
        QElapsedTimer t;
        t.start();
        const qint64 n = data.getData(0, samples, block, reliab, error);
        const double s = t.nsecsElapsed() / 1e9;
        if (n != samples) {
            std::fprintf(stderr, "sweep read %lld of %lld: %s\n", static_cast<long long>(n),
                         static_cast<long long>(samples), qPrintable(error));
            return 1;
        }
        std::printf("DataIF one sweep      : %8.1f MB/s (%.3f s)\n", mb(dataBytes) / s, s);
    }
    data.closeFile(error);
    return 0;
}
