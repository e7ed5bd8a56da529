// Runs the test worker over a generated 24-hour two-channel implant recording (207.03125 Hz):
// once loading it itself through the EEG loader and the data provider in 250-s blocks, once
// receiving the same blocks as data messages on its standard input, beside a plain DataIF read
// of the file in the same blocks. Prints recorded hours per wall-clock second and peak memory.
//
// Usage: PluginBaseBench [folder]   (default: a temporary folder, removed afterwards)

#include "WorkerProcess.h"

#include <fixturegen/EdfWriter.h>
#include <portselect/DataIF.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace vx::test;

namespace {

const int kSamplesPerRecord = 265; // per 1.28 s
const int kRecords = 67500;        // 24 h
const double kHours = 24.0;
const int kBlockSamples = 51757;   // 250 s at 207.03125 Hz, truncated

bool writeRecording(const QString& path)
{
    vx::fixture::EdfSpec spec;
    spec.startDate = "01.01.26";
    spec.startTime = "00.00.00";
    spec.recordDurationText = "1.28";
    spec.recordDurationTicks = 12800000;
    spec.records = kRecords;
    for (const char* label : {"EEG Ch1-Ref", "EEG Ch2-Ref"}) {
        vx::fixture::EdfSignal s;
        s.label = label;
        s.samplesPerRecord = kSamplesPerRecord;
        spec.signalList.push_back(s);
    }
    spec.samples = [](int64_t record, int signal, int* samples, int count) {
        for (int i = 0; i < count; ++i)
            samples[i] = int(((record * count + i) * (signal + 3)) % 60000 - 30000);
    };
    QString error;
    const QByteArray bytes = vx::fixture::buildEdf(spec, error);
    return !bytes.isEmpty() && vx::fixture::writeFileBytes(path, bytes, error);
}

void print(const char* what, double seconds, double peak)
{
    std::printf("%-44s %8.1f recorded h/s  (%.2f s)  peak memory %7.1f MB\n", what, kHours / seconds, seconds, peak);
}

QByteArray initialConfig(const QString& path, bool loadItself)
{
    QByteArray body = "<PatientSourceDataInformation><SamplesPerSecond>6625/32</SamplesPerSecond>"
                      "</PatientSourceDataInformation>";
    if (loadItself)
        body += "<PluginControl><EEGDataTransferFromOutside>off</EEGDataTransferFromOutside></PluginControl>"
                "<File modality=\"EEG\">"
                + path.toUtf8() + "</File>";
    return configMessage("pluginConfig", document("InitialConfig", body));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString path = folder + "/worker24h.edf";
    if (!QFile::exists(path) && !writeRecording(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("recording %s: 24 h, 2 channels at 207.03125 Hz, blocks of 250 s (%d samples)\n", qPrintable(path),
                kBlockSamples);

    // Baseline: DataIF reads the file in the same blocks, in this process (its peak memory
    // counted from here: writing the recording held the whole file).
    QList<QByteArray> messages;
    {
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
        clearRefs.close();
        DataIF data;
        dataif::GainVector gain, offset;
        QString error, message;
        if (data.openFile(path, gain, offset, error, message) < 0) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        qint64 samples = 0;
        data.getNumberOfSamples(samples, error);
        dataif::MatrixInt32CM block(kBlockSamples, 2); // the reader's native type
        dataif::ReliabilityMatrix reliab(kBlockSamples, 2);
        QElapsedTimer t;
        t.start();
        for (qint64 first = 0; first < samples; first += kBlockSamples) {
            const qint64 n = data.getData(first, kBlockSamples, block, reliab, error);
            if (n < 0) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        print("plain DataIF read, 250-s blocks", t.nsecsElapsed() / 1e9, peakMemoryMb(0));

        // The data messages of the second run, prepared outside its timing.
        for (qint64 first = 0; first < samples; first += kBlockSamples) {
            const qint64 n = data.getData(first, kBlockSamples, block, reliab, error);
            if (n <= 0)
                break;
            QByteArray bytes(int(n * 2 * 4), Qt::Uninitialized);
            float* out = reinterpret_cast<float*>(bytes.data());
            for (int c = 0; c < 2; ++c)
                for (qint64 i = 0; i < n; ++i)
                    *out++ = float(block(i, c)) * gain(c) + offset(c);
            messages << dataMessage("float", {int(n), 2}, bytes);
        }
        data.closeFile(error);
    }

    // The worker loads the recording itself.
    {
        WorkerProcess worker;
        worker.setEnv("VX_TESTWORKER_QUIET_BLOCKS", "1");
        worker.setEnv("VX_TESTWORKER_BLOCK_SECONDS", "250");
        if (!worker.start())
            return 1;
        worker.write(initialConfig(path, true));
        if (!worker.waitForOutput("pluginSpecificMessageAck"))
            return 1;
        QElapsedTimer t;
        t.start();
        worker.write(configMessage("pluginBeginTimeConfig",
                                   document("BeginTimeConfig", "<BeginTime>2026-01-01 00:00:00</BeginTime>")));
        if (!worker.waitForOutput("RequestExit", 600000)) {
            std::fprintf(stderr, "the worker did not finish: %s\n", worker.output().right(500).constData());
            return 1;
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        print("worker loading through loader and provider", seconds, peakMemoryMb(worker.pid()));
        worker.write(command("exitPlugin"));
        worker.waitForExit(10000);
    }

    // The worker receives the blocks as data messages, one in flight.
    {
        WorkerProcess worker;
        worker.setEnv("VX_TESTWORKER_QUIET_BLOCKS", "1");
        if (!worker.start())
            return 1;
        worker.write(initialConfig(path, false));
        if (!worker.waitForOutput("pluginSpecificMessageAck"))
            return 1;
        const QByteArray ack = "sendDataAck;-;";
        QElapsedTimer t;
        t.start();
        for (const QByteArray& m : qAsConst(messages)) {
            const int from = worker.output().size();
            worker.write(m);
            if (!worker.waitForOutput(ack, 60000, from)) {
                std::fprintf(stderr, "no acknowledgement: %s\n", worker.output().right(500).constData());
                return 1;
            }
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        print("worker receiving data messages on stdin", seconds, peakMemoryMb(worker.pid()));
        worker.write(command("exitPlugin"));
        worker.waitForExit(10000);
    }
    return 0;
}
