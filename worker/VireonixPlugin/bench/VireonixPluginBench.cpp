// A whole seizure worker run over a generated 24-hour implant recording (207.03125 Hz, one
// file, registered in an embedded Firebird database): the program loads it in 250-s blocks,
// runs the shipped description and stores every result. Beside it, the same description
// driven straight through the processor interface in this process, on the same blocks read
// from the same file. Prints recorded hours per wall-clock second and peak memory, then the
// split of the description's time by module from the engine's profiler (a run of its own over
// the first hours, at most 4, in a child process started with "profiler <report>"), each
// module's cyclic operation (its window shifts and cyclic()) beside its whole time. Each run's
// CPU seconds stand beside its wall-clock time; for the worker also its calculation thread's,
// whose share of the run shows how long the calculation waited for blocks, and every thread's
// by name; the worker's own CPU beside the detector runs', and the figure with the detector's
// starts at 15 ms each.
//
// Usage: VireonixPluginBench [hours]   (default 24)
//        VireonixPluginBench --split-run <edf> "<yyyy-MM-dd HH:mm:ss>" <hours>   (the description
//        alone on that file: its seconds, and its outputs' digest on the error channel)

#include "../tests/SeizureWorker.h"

#include <commonconfig/CommonConfig.h>
#include <testdatabase/CommonConfigWriter.h>

#include <vireonixplugin/VireonixPlugin.h>

#include <flowrunner/VelkProcessorInterface.h>
#include <portselect/DataIF.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

using namespace vxseiz;

namespace {

void print(const char* what, double hours, double seconds, double peak)
{
    std::printf("%-52s %8.3f recorded h/s  (%.1f s)  peak memory %7.1f MB\n", what, hours / seconds, seconds, peak);
}

// CPU seconds (user and system) of a /proc stat line: its own, and with the children it has
// waited for when `children` is set.
double statSeconds(const QByteArray& stat, bool children)
{
    // The fields after the command's closing parenthesis: utime is the 12th, then stime,
    // cutime and cstime.
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 15)
        return 0;
    double ticks = f[11].toDouble() + f[12].toDouble();
    if (children)
        ticks += f[13].toDouble() + f[14].toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of process `pid` (with the children it has waited for, such as the detector
// runs) and of its thread named `threadName`; `threads` (when given) receives the seconds of
// every thread by name, `own` the process's seconds without its children.
void cpuSeconds(qint64 pid, const char* threadName, double& process, double& thread,
                std::map<QByteArray, double>* threads = nullptr, double* own = nullptr)
{
    process = thread = 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        process = statSeconds(line, true);
        if (own)
            *own = statSeconds(line, false);
    }
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile taskStat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || !taskStat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        const double seconds = statSeconds(taskStat.readAll(), false);
        if (name == threadName)
            thread = seconds;
        if (threads)
            (*threads)[name] += seconds;
    }
}

// The processor's modules log every cycle at debug level: debug output is filtered out as the
// worker's logger does (so that the lines' texts are not built), and of the rest only failures
// are shown here.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// The shipped description through the processor interface over the first `hours` of the
// file, in 250-s blocks; counts the output blocks and aEEG rows read after each send.
// FNV-1a over bytes, continued from `h`: the digest of a run's outputs.
std::uint64_t digestOf(const void* bytes, std::size_t n, std::uint64_t h)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The description over the file's first `hours` in 250-s blocks; `outputs` counts the blocks and
// rows read, `digest` (when given) is continued over every output's bytes.
bool runDescription(const QString& path, const QString& firstStart, double hours, long long& outputs, QString& error,
                    std::uint64_t* digest = nullptr)
{
    const Rational::Rational<int> rate(26500, 128);
    const Rational::Rational<int> spc = VireonixPlugin::cycleLength(rate);
    const QByteArray setup = VireonixPlugin::processorSetupText(spc).toUtf8();
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    char pos0[] = "__TesselHalden__KX_P", pos1[] = "__TesselHalden__KX_D", neg[] = "__TesselHalden__KX_C", eeg[] = "EEG";
    char* pos[] = {pos0, pos1};
    char* negs[] = {neg, neg};
    char* types[] = {eeg, eeg};
    const int sps[2] = {26500, 128};
    const QByteArray begin = firstStart.toUtf8();
    if (!p || velkConfigureInput(p, "EEG", sps, 2, pos, negs, types, nullptr) != 0
        || velkSetStartTime(p, begin.constData()) != 0 || velkInit(p) != 0) {
        error = QStringLiteral("the processor does not start");
        if (p)
            velkDestroyVelkProcessor(p);
        return false;
    }
    DataIF data;
    dataif::GainVector gain, offset;
    QString message;
    if (data.openFile(path, gain, offset, error, message) < 0) {
        velkDestroyVelkProcessor(p);
        return false;
    }
    qint64 samples = 0;
    data.getNumberOfSamples(samples, error);
    samples = std::min<qint64>(samples, qint64(hours * 3600.0 * 26500.0 / 128.0));
    const int blockSamples = 51757; // 250 s
    dataif::MatrixInt32CM block(blockSamples, 2);
    dataif::ReliabilityMatrix reliab(blockSamples, 2);
    std::vector<float> values(size_t(blockSamples) * 2);
    bool ok = true;
    for (qint64 first = 0; first < samples; first += blockSamples) {
        const qint64 n = data.getData(first, std::min<qint64>(blockSamples, samples - first), block, reliab, error);
        if (n <= 0)
            break;
        for (int c = 0; c < 2; ++c)
            for (qint64 i = 0; i < n; ++i)
                values[size_t(c * n + i)] = float(block(size_t(i), size_t(c))) * gain(c) + offset(c);
        if (velkSend(p, "EEG", int(n), 2, values.data(), nullptr, 0) != 0) {
            error = QStringLiteral("send failed");
            ok = false;
            break;
        }
        int count = 0;
        const void* bytes = nullptr;
        const int* lengths = nullptr;
        for (const char* out : {"Output", "Output2", "Output4"})
            if (velkGetOutputStreamBF(p, out, &count, &bytes, &lengths) == 0) {
                outputs += count;
                if (digest && bytes && lengths)
                    for (int k = 0, at = 0; k < count; at += lengths[k], ++k)
                        *digest = digestOf(static_cast<const char*>(bytes) + at, static_cast<std::size_t>(lengths[k]), *digest);
            }
        const float* a = nullptr;
        const float* r = nullptr;
        int rows = 0, cols = 0;
        if (velkGetOutputStream(p, "Output3", &a, &r, &rows, &cols) == 0) {
            outputs += rows;
            const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * sizeof(float);
            if (digest && a)
                *digest = digestOf(a, n, *digest);
            if (digest && r)
                *digest = digestOf(r, n, *digest);
        }
    }
    velkDestroyVelkProcessor(p);
    return ok;
}

// Runs the description in a child process whose command line switches the engine's profiler
// on, reads its report and prints the seconds of each module (its cyclic operation and its
// execution), the engine's own steps and what lies outside the engine, against the child's
// wall-clock time of the run.
void printSplit(const QString& path, const QString& firstStart, double hours)
{
    QTemporaryDir folder;
    const QString report = folder.path() + QStringLiteral("/profile.txt");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--split-run"), path, firstStart, QString::number(hours), QStringLiteral("profiler"), report});
    if (!child.waitForFinished(3600 * 1000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the profiled run failed: %s\n", child.readAllStandardOutput().constData());
        return;
    }
    const double wall = child.readAllStandardOutput().trimmed().toDouble();
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly) || !(wall > 0)) {
        std::fprintf(stderr, "no profiler report\n");
        return;
    }
    // "Task <name>" lines, each followed by "<percent> % ( <duration> ) ...", tabs for depth.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    const QRegularExpression durationText(QStringLiteral("\\( ([-0-9:.]+) \\)"));
    std::map<QString, double> modules;
    std::map<QString, double> cyclic; // of each module: its cyclic operation (window shifts, cyclic())
    double execute = 0, executeParts = 0, controller = 0;
    QString top;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines[i];
        const int depth = int(line.size() - QString(line).remove(QLatin1Char('\t')).size());
        const QString text = line.trimmed();
        if (!text.startsWith(QLatin1String("Task ")))
            continue;
        const QString name = text.mid(5);
        const auto m = durationText.match(lines[i + 1]);
        if (!m.hasMatch())
            continue;
        const double seconds = boost::posix_time::duration_from_string(m.captured(1).toStdString()).total_microseconds() / 1e6;
        if (depth == 0)
            top = name;
        if (depth == 0 && name == QLatin1String("Velkengine::execute()")) {
            execute = seconds;
        } else if (depth == 0 && name.startsWith(QLatin1String("EngineController::send() MINUS"))) {
            controller = seconds;
        } else if (depth == 1 && top == QLatin1String("Velkengine::execute()")) {
            const int cut = name.indexOf(QLatin1String(" - "));
            const QString module = name.startsWith(QLatin1String("Engine ")) ? QStringLiteral("(engine: connectors)")
                                                                            : name.left(cut);
            modules[module] += seconds;
            if (name.endsWith(QLatin1String(" - ModuleBase::cyclicOperation")))
                cyclic[module] += seconds;
            executeParts += seconds;
        }
    }
    std::vector<std::pair<double, QString>> rows;
    for (const auto& [name, seconds] : modules)
        rows.emplace_back(seconds, name);
    rows.emplace_back(std::max(0.0, execute - executeParts), QStringLiteral("(engine: output transmission, rest of the cycle)"));
    rows.emplace_back(controller, QStringLiteral("(controller: input buffers between cycles)"));
    rows.emplace_back(std::max(0.0, wall - execute - controller),
                      QStringLiteral("(outside the engine: setup, delivery, file reading)"));
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("split of the description by module (engine's profiler, first %.1f h, %.1f s with the profiler on):\n",
                hours, wall);
    for (const auto& [seconds, name] : rows) {
        const auto c = cyclic.find(name);
        if (c == cyclic.end())
            std::printf("  %-52s %8.2f s  %5.1f %%\n", qPrintable(name), seconds, 100.0 * seconds / wall);
        else
            std::printf("  %-52s %8.2f s  %5.1f %%   (cyclic operation %.2f s)\n", qPrintable(name), seconds,
                        100.0 * seconds / wall, c->second);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The profiled run of printSplit (also the description alone on a given file): prints its
    // wall-clock seconds, and on the error channel the digest of every output's bytes, which
    // shows whether two builds compute the same results.
    if (argc > 4 && QByteArray(argv[1]) == "--split-run") {
        QString error;
        long long outputs = 0;
        std::uint64_t digest = 14695981039346656037ull;
        QElapsedTimer t;
        t.start();
        if (!runDescription(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                            QString::fromLocal8Bit(argv[4]).toDouble(), outputs, error, &digest)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%.3f\n", t.nsecsElapsed() / 1e9);
        std::fprintf(stderr, "outputs %lld, digest %016llx\n", outputs, static_cast<unsigned long long>(digest));
        return 0;
    }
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
        // The sleep-marker detector the worker starts for each stored marker finds the database
        // in the common settings, as on a server.
        if (!vx::test::writeConfigFile(worker.dataFolder() + QStringLiteral("/Velk/") + QLatin1String(kCommonConfigName)
                                           + QStringLiteral(".ini"),
                                       [&](QSettings& s) { vx::test::writeDatabaseConfig(s, db.args(), true); }, &error)) {
            std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
            return 1;
        }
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
        double cpu = 0, calculation = 0, own = 0;
        std::map<QByteArray, double> threads;
        cpuSeconds(worker.pid(), "VireonixCalcCor", cpu, calculation, &threads, &own);
        worker.write(command("exitPlugin"));
        worker.waitForExit(30000);
        // The detector's own log lines, in the same folder.
        const QString log = worker.log();
        const int detectorStarts = log.count(QStringLiteral("NoctiscanApp::init - started application with parameters"));
        const int withoutDatabase = log.count(QStringLiteral("Unable to read database settings"));
        const int withoutHypnogram = log.count(QStringLiteral("Loading of hypnogram data failed"));
        print("VireonixPlugin, whole run (load, analyse, store)", hours, seconds, peak);
        std::printf("  CPU %.1f s (its threads and the detector runs): %.2f recorded h per CPU-second; the calculation "
                    "thread %.1f s: busy %.0f %% of the run\n",
                    cpu, hours / cpu, calculation, 100.0 * calculation / seconds);
        std::printf("  the sleep-marker detector: %d starts, %d without the database, %d found no hypnogram (the bench "
                    "stores no sleep staging)\n",
                    detectorStarts, withoutDatabase, withoutHypnogram);
        std::printf("  threads:");
        for (const auto& [name, threadSeconds] : threads)
            std::printf(" %s %.2f s", name.constData(), threadSeconds);
        std::printf("\n");
        // The worker's own CPU beside its children's (the detector runs), and the figure with
        // the detector's starts at the start-cost goal instead.
        const double detector = std::max(0.0, cpu - own);
        const double goalStart = 0.015;
        std::printf("  the worker itself %.2f s (outside the calculation thread %.2f s); the detector runs %.2f s "
                    "(%.1f ms CPU per start); with starts of %.0f ms: %.2f recorded h per CPU-second\n",
                    own, own - calculation, detector, detectorStarts > 0 ? 1000.0 * detector / detectorStarts : 0.0,
                    1000.0 * goalStart, hours / (own + goalStart * detectorStarts));
    }

    // The same description through the processor interface, the same 250-s blocks of the file.
    {
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
        clearRefs.close();
        long long outputs = 0;
        double cpuBefore = 0, unused = 0;
        cpuSeconds(QCoreApplication::applicationPid(), "", cpuBefore, unused);
        QElapsedTimer t;
        t.start();
        if (!runDescription(path, db.firstStart(), hours, outputs, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        double cpuAfter = 0;
        cpuSeconds(QCoreApplication::applicationPid(), "", cpuAfter, unused);
        print("the description through the processor interface", hours, seconds, vx::test::peakMemoryMb(0));
        std::printf("  CPU %.1f s: %.2f recorded h per CPU-second\n", cpuAfter - cpuBefore, hours / (cpuAfter - cpuBefore));
        std::printf("(%lld output blocks and aEEG rows read)\n", outputs);
    }

    // Where the description's time goes, from the engine's profiler in a run of its own.
    printSplit(path, db.firstStart(), std::min(hours, 4.0));
    return 0;
}
