// Exports a generated encrypted two-channel recording (24 hours unless told) as plain EDF+
// and prints MB/s of the written file, beside the same samples read through Sealport in one
// block per record and written with the system's EDF library directly, in the same run.
//
// Usage: EEG2EDFConverterBench [folder] [--hours=H]   (default: a temporary folder)

#include <eeg2edfconverter/EEG2EDFConverter.h>

#include <fixturegen/Fixtures.h>
#include <sealport/Sealport.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <edflib.h>

#include <cstdio>
#include <vector>

namespace {

// The baseline: Sealport's block reads and the library's writer, no steps of the converter.
bool plainCopy(const QString& source, const QString& target, QString& error)
{
    Sealport reader;
    QString name = source, message;
    dataif::GainVector gain, offset;
    if (reader.openFile(name, gain, offset, error, message) < 0)
        return false;
    int channels = 0;
    qint64 samples = 0;
    reader.getNumberOfChannels(channels, error);
    reader.getNumberOfSamples(samples, error);
    // The record length comes from the fixture generator, so this copy suits only recordings made
    // by it.
    const int perRecord = vx::fixture::kImplantSamplesPerRecord;
    const int h = edfopen_file_writeonly(target.toUtf8().constData(), EDFLIB_FILETYPE_EDFPLUS, channels);
    if (h < 0)
        return false;
    // The library counts in units of 10 us, so 128000 is a data record of 1.28 s.
    edf_set_datarecord_duration(h, 128000);
    for (int s = 0; s < channels; ++s) {
        edf_set_samplefrequency(h, s, perRecord);
        edf_set_physical_maximum(h, s, reader.getPhysMax(s));
        edf_set_physical_minimum(h, s, reader.getPhysMin(s));
        edf_set_digital_maximum(h, s, reader.getDigMax(s));
        edf_set_digital_minimum(h, s, reader.getDigMin(s));
        edf_set_label(h, s, "EEG");
    }
    // The start time is a constant: the baseline copies samples and value ranges, not the source's
    // other header data.
    edf_set_startdatetime(h, 2026, 3, 14, 22, 0, 0);
    dataif::MatrixInt16CM block(perRecord, channels);
    dataif::ReliabilityMatrix reliability(perRecord, channels);
    std::vector<double> buffer(perRecord);
    // The step is a whole record, so the last read may reach past the final sample; the reader
    // fills that rest with zeros.
    for (qint64 first = 0; first < samples; first += perRecord) {
        if (reader.getData(first, perRecord, block, reliability, error) < 0)
            return false;
        // EDF stores a data record signal by signal, so one write per channel, in channel order,
        // completes the record.
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < perRecord; ++i)
                buffer[i] = double(gain[c]) * block(i, c) + double(offset[c]);
            if (edfwrite_physical_samples(h, buffer.data()) != 0)
                return false;
        }
    }
    reader.closeFile(error);
    return edfclose_file(h) == 0;
}

// Megabytes are 10^6 bytes: a file of 500,000,000 bytes in 2000 ms gives 500 / 2 = 250 MB/s.
double megabytesPerSecond(const QString& file, qint64 ms)
{
    return QFileInfo(file).size() / 1e6 / (ms / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double hours = 24.0;
    QString folder;
    for (const QString& arg : app.arguments().mid(1)) {
        // The prefix is 8 characters long, so "--hours=0.5" leaves "0.5"; text that is no number
        // gives 0 hours. Any other argument is taken as the folder, and the last one wins.
        if (arg.startsWith(QStringLiteral("--hours=")))
            hours = arg.mid(8).toDouble();
        else
            folder = arg;
    }
    // The directory is deleted when main returns, so the written files outlast the run only in a
    // folder named by the caller.
    QTemporaryDir temp;
    if (folder.isEmpty())
        folder = temp.path();

    vx::fixture::FixtureOptions options;
    options.key = Sealport::configuredKey();
    options.implantHours = hours;
    options.kinds = QStringList{QStringLiteral("implant")};
    QStringList written;
    QString error;
    if (!vx::fixture::generateFixtures(folder + "/gen", options, written, error)) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return 1;
    }
    // value(0) gives an empty string instead of failing when the list holds no ".edfe" file.
    const QString source = written.filter(QStringLiteral(".edfe")).value(0);
    std::printf("source: %s (%.1f h, %.1f MB)\n", qPrintable(source), hours, QFileInfo(source).size() / 1e6);

    const QString exported = folder + "/exported.edf";
    const QString baseline = folder + "/baseline.edf";
    for (int run = 0; run < 2; ++run) {
        // The converter does not replace an existing target, so the export of the previous run has
        // to go before the next one starts.
        QFile::remove(exported);
        QFile::remove(baseline);
        EEG2EDFConverter converter;
        QString in = source, out = exported;
        QElapsedTimer t;
        t.start();
        if (!converter.convertToEDF(in, out, error)) {
            std::fprintf(stderr, "export: %s\n", qPrintable(error));
            return 1;
        }
        // This time covers the whole conversion, including the read-back of the finished file that
        // the baseline does not do.
        const qint64 exportMs = t.elapsed();
        t.restart();
        if (!plainCopy(source, baseline, error)) {
            std::fprintf(stderr, "baseline: %s\n", qPrintable(error));
            return 1;
        }
        const qint64 baselineMs = t.elapsed();
        std::printf("run %d: EEG2EDFConverter %lld ms, %.1f MB/s; Sealport read + libedf write %lld ms, %.1f MB/s\n",
                    run + 1, static_cast<long long>(exportMs), megabytesPerSecond(exported, exportMs),
                    static_cast<long long>(baselineMs), megabytesPerSecond(baseline, baselineMs));
    }
    return 0;
}
