// A whole seizure worker run over a generated 24-hour implant recording (207.03125 Hz, one
// file, registered in an embedded Firebird database): the program loads it in 250-s blocks,
// runs the shipped description and stores every result. Beside it, the same description
// driven straight through the processor interface in this process, on the same blocks read
// from the same file. Prints recorded hours per wall-clock second and peak memory.
//
// Usage: VireonixPluginBench [hours]   (default 24)

#include "../tests/SeizureWorker.h"

#include <vireonixplugin/VireonixPlugin.h>

#include <flowrunner/VelkProcessorInterface.h>
#include <portselect/DataIF.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <vector>

using namespace vxseiz;

namespace {

void print(const char* what, double hours, double seconds, double peak)
{
    std::printf("%-52s %8.3f recorded h/s  (%.1f s)  peak memory %7.1f MB\n", what, hours / seconds, seconds, peak);
}

// The processor's modules log every cycle at debug level: only failures are shown here, as
// the worker's own log does not slow the worker down either.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double hours = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 24.0;
    ImplantDatabase db;
    QString error;
    if (!(hours > 0) || !db.prepare(&error, hours) || !db.registerFiles(db.files())) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return 1;
    }
    const QString path = db.files().front();
    std::printf("recording %s: %.1f h, 2 channels at 207.03125 Hz, blocks of 250 s\n", qPrintable(path), hours);

    // The worker program, as the distributor drives it.
    {
        SeizureWorker worker;
        if (!worker.start()) {
            std::fprintf(stderr, "the worker does not start\n");
            return 1;
        }
        InitialConfig config;
        config.database = db.args();
        config.begin = db.firstStart();
        QElapsedTimer t;
        t.start();
        worker.write(config.message());
        if (!worker.waitForOutput(ack("pluginSpecificMessage"), 60000)) {
            std::fprintf(stderr, "no configuration: %s\n", worker.output().constData());
            return 1;
        }
        worker.write(beginTimeConfig(config.begin.toUtf8()));
        double peak = -1;
        QElapsedTimer poll;
        poll.start();
        while (!worker.waitForOutput("RequestExit;-;", 500)) {
            peak = std::max(peak, vx::test::peakMemoryMb(worker.pid()));
            if (t.elapsed() > 3600 * 1000 || worker.output().contains("Error: ")) {
                std::fprintf(stderr, "the run did not finish: %s\n", worker.output().right(500).constData());
                return 1;
            }
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        peak = std::max(peak, vx::test::peakMemoryMb(worker.pid()));
        worker.write(command("exitPlugin"));
        worker.waitForExit(30000);
        print("VireonixPlugin, whole run (load, analyse, store)", hours, seconds, peak);
    }

    // The same description through the processor interface, the same 250-s blocks of the file.
    {
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
        clearRefs.close();
        const Rational::Rational<int> rate(26500, 128);
        const Rational::Rational<int> spc = VireonixPlugin::cycleLength(rate);
        QElapsedTimer t;
        t.start();
        const QByteArray setup = VireonixPlugin::processorSetupText(spc).toUtf8();
        void* p = velkCreateVelkProcessor(setup.constData(), false);
        char pos0[] = "__TesselHalden__KX_P", pos1[] = "__TesselHalden__KX_D", neg[] = "__TesselHalden__KX_C",
             eeg[] = "EEG";
        char* pos[] = {pos0, pos1};
        char* negs[] = {neg, neg};
        char* types[] = {eeg, eeg};
        const int sps[2] = {26500, 128};
        const QByteArray begin = db.firstStart().toUtf8();
        if (!p || velkConfigureInput(p, "EEG", sps, 2, pos, negs, types, nullptr) != 0
            || velkSetStartTime(p, begin.constData()) != 0 || velkInit(p) != 0) {
            std::fprintf(stderr, "the processor does not start\n");
            return 1;
        }
        DataIF data;
        dataif::GainVector gain, offset;
        QString message;
        if (data.openFile(path, gain, offset, error, message) < 0) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        qint64 samples = 0;
        data.getNumberOfSamples(samples, error);
        const int blockSamples = 51757; // 250 s
        dataif::MatrixInt32CM block(blockSamples, 2);
        dataif::ReliabilityMatrix reliab(blockSamples, 2);
        std::vector<float> values(size_t(blockSamples) * 2);
        long long outputs = 0;
        for (qint64 first = 0; first < samples; first += blockSamples) {
            const qint64 n = data.getData(first, blockSamples, block, reliab, error);
            if (n <= 0)
                break;
            for (int c = 0; c < 2; ++c)
                for (qint64 i = 0; i < n; ++i)
                    values[size_t(c * n + i)] = float(block(size_t(i), size_t(c))) * gain(c) + offset(c);
            if (velkSend(p, "EEG", int(n), 2, values.data(), nullptr, 0) != 0) {
                std::fprintf(stderr, "send failed\n");
                return 1;
            }
            int count = 0;
            const void* bytes = nullptr;
            const int* lengths = nullptr;
            for (const char* out : {"Output", "Output2", "Output4"})
                if (velkGetOutputStreamBF(p, out, &count, &bytes, &lengths) == 0)
                    outputs += count;
            const float* a = nullptr;
            const float* r = nullptr;
            int rows = 0, cols = 0;
            if (velkGetOutputStream(p, "Output3", &a, &r, &rows, &cols) == 0)
                outputs += rows;
        }
        velkDestroyVelkProcessor(p);
        print("the description through the processor interface", hours, t.nsecsElapsed() / 1e9, vx::test::peakMemoryMb(0));
        std::printf("(%lld output blocks and aEEG rows read)\n", outputs);
    }
    return 0;
}
